/*
 * Builds the dialogs for one cart and its triggers, and the item page that names a page file.
 * Controls are created in the constructors; the cart and trigger forms fill them in DoLoad and
 * write them back in DoSave, with the base class going first each time. A TCartwallConfigData
 * record travels as an untyped pointer from the cart form through the trigger list form to its
 * tree view, and the trigger form reads the same record type from its own data pointer, so that
 * cart identifiers can be turned into captions. Trigger changes go from the trigger form into the
 * trigger, and from the cloned list into the cart when the cart form saves.
 */
#include "playout_ui/cartwall/cart_settings_forms.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "application/factory.h"
#include "editors/actions/action_list_editor.h"
#include "editors/item/editor_file_dialogs.h"
#include "framework/exception.h"
#include "framework/translate.h"
#include "gui/check_list_sets.h"
#include "model/simple_items.h"
#include "playout/cartwall_page.h"
#include "playout_ui/cartwall/cart_player_panel.h"

namespace velora {

namespace {

template <class E>
void FillCaptions(QComboBox* box) {
  box->clear();
  // A row's index is its position in Captions(); UpdateControls relies on that when it compares
  // the action's row with 2.
  box->addItems(TEnum<E>::Captions());
}

// The cart of the page with this identifier; none for an empty or unknown one.
Ref<ICartwallItem> PageCart(const TCartwallConfigData* data, const QString& id) {
  // A trigger without a target and one whose cart is no longer on the page both end as null, so
  // callers must test the result.
  if (!data || !data->Page || id.isEmpty()) return nullptr;
  Ref<ICartwallItemList> items = data->Page->GetItems();
  return items ? items->FindByUniqueID(id) : nullptr;
}

}  // namespace

QString CartwallPageFileFilter() {
  // Caption and pattern alternate between the bars, and patterns within one entry are split by
  // semicolons. The whole string is translated as one text, so a translation has to keep the bars
  // and the patterns intact.
  return Tr("All supported files|*.vcp;*.vrc|Cartwall Page|*.vcp|Cart Set|*.vrc|All Files|*.*");
}

// --- Cart Settings -----------------------------------------------------------------------------

const TClassInfo& TBaseCartwallItemConfigForm::ClassInfo() {
  // Built on the first call and then shared. The constructor's default argument calls this
  // function, so the description must not depend on the start-up order of globals.
  static const TClassInfo info = TClassInfo::Make<TBaseCartwallItemConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<ICartwallItem>(),
       ClassDescriptionAttribute(QStringLiteral("Cart Settings"))});
  return info;
}

TBaseCartwallItemConfigForm::TBaseCartwallItemConfigForm(QWidget* owner,
                                                         Ref<IInstanceData> instance,
                                                         Ref<IInterface> object, void* data,
                                                         const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // Reads fObject because the parameter was moved into the base constructor. An object of another
  // kind gives null here, which DoLoad and DoSave both allow for.
  fCartwallItem = std::dynamic_pointer_cast<ICartwallItem>(fObject);
  setObjectName(QStringLiteral("CartwallItemConfigForm"));
  setWindowTitle(Tr("Cart Settings"));
  // A member and not a local, because the audio form's constructor adds its own tab behind
  // "General".
  pcMain = new QTabWidget(MainPanel());
  pcMain->setObjectName(QStringLiteral("pcMain"));
  MainLayout()->addWidget(pcMain);
  auto* general = new QWidget(pcMain);
  general->setObjectName(QStringLiteral("tsGeneral"));
  pcMain->addTab(general, Tr("General"));
  auto* generalLayout = new QVBoxLayout(general);
  auto* options = new QGroupBox(Tr("Options"), general);
  options->setObjectName(QStringLiteral("gbOptions"));
  auto* optionsLayout = new QVBoxLayout(options);
  clbOptions = new QListWidget(options);
  clbOptions->setObjectName(QStringLiteral("clbOptions"));
  optionsLayout->addWidget(clbOptions);
  generalLayout->addWidget(options);
  resize(460, 360);
}

TCartwallConfigData* TBaseCartwallItemConfigForm::ConfigData() const {
  // The cast checks nothing: whoever opens the form must pass a TCartwallConfigData or null as its
  // data.
  return static_cast<TCartwallConfigData*>(fData);
}

void TBaseCartwallItemConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  // Without a cart the list box is given an empty option set, and DoSave then writes no options.
  TGUIEnumSet<TCartwallItemOption>::ToCheckListBox(
      clbOptions, fCartwallItem ? fCartwallItem->GetOptions() : TCartwallItemOptions{});
}

void TBaseCartwallItemConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  if (fCartwallItem)
    fCartwallItem->SetOptions(TGUIEnumSet<TCartwallItemOption>::FromCheckListBox(clbOptions));
}

const TClassInfo& TAudioCartwallItemConfigForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TAudioCartwallItemConfigForm, TBaseCartwallItemConfigForm>(
          {SupportsObjectAttribute<IAudioCartwallItem>()});
  return info;
}

TAudioCartwallItemConfigForm::TAudioCartwallItemConfigForm(QWidget* owner,
                                                           Ref<IInstanceData> instance,
                                                           Ref<IInterface> object, void* data,
                                                           const TClassInfo& info)
    : TBaseCartwallItemConfigForm(owner, std::move(instance), std::move(object), data, info) {
  auto* tab = new QWidget(pcMain);
  tab->setObjectName(QStringLiteral("tsTriggers"));
  pcMain->addTab(tab, Tr("Triggers"));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(0, 0, 0, 0);
  fTriggersForm = new TEditCartwallTriggersForm(tab, Instance());
  // Handed over before DoLoad sets the list, so the "Other Item" column can already look up
  // captions when the rows appear.
  fTriggersForm->SetConfigData(fData);
  layout->addWidget(fTriggersForm);
  resize(560, 400);
}

void TAudioCartwallItemConfigForm::DoLoad() {
  TBaseCartwallItemConfigForm::DoLoad();
  Ref<ICartwallTriggerList> triggers = fCartwallItem ? fCartwallItem->GetTriggers() : nullptr;
  // Each load makes a new clone, dropping edits held in the previous one. With no cart or no
  // trigger list the clone is null, and the list form is given that null.
  fClonedTriggers =
      triggers ? std::dynamic_pointer_cast<ICartwallTriggerList>(triggers->CloneList()) : nullptr;
  fTriggersForm->SetList(fClonedTriggers);
}

void TAudioCartwallItemConfigForm::DoSave() {
  TBaseCartwallItemConfigForm::DoSave();
  // The cart's own list object stays in place and only its contents are replaced. If either list
  // is missing, the cart's triggers are left as they are.
  Ref<ICartwallTriggerList> triggers = fCartwallItem ? fCartwallItem->GetTriggers() : nullptr;
  // Copies, not the edited objects themselves: after Apply the page goes on editing its own list,
  // and a later Cancel must not reach the cart.
  if (triggers && fClonedTriggers) triggers->AssignCopy(fClonedTriggers);
}

// --- Edit Triggers -----------------------------------------------------------------------------

TCartwallTriggerListTreeView::TCartwallTriggerListTreeView(QWidget* owner,
                                                           Ref<IInstanceData> instance)
    : TSerializableListTreeView(owner, std::move(instance)) {
  setObjectName(QStringLiteral("tvTriggers"));
  // The order fixes the column numbers that GetNodeText switches on: 0 condition, 1 action, 2
  // other item.
  SetColumns({Tr("Condition"), Tr("Action"), Tr("Other Item")});
  // The rows are the order the triggers run in: the header names the columns, it does not sort.
  header()->setVisible(true);
  header()->setSortIndicatorShown(false);
  header()->setSectionsClickable(false);
  // The last column takes the remaining width, so the 120 set for it below gives way to the space
  // that is left.
  header()->setStretchLastSection(true);
  setColumnWidth(0, 150);
  setColumnWidth(1, 150);
  setColumnWidth(2, 120);
  setSelectionBehavior(QAbstractItemView::SelectRows);
}

// Only the pointer is kept, so the record must live as long as the view uses it. Null is allowed
// and makes the column show "?" for actions that need a cart.
void TCartwallTriggerListTreeView::SetConfigData(TCartwallConfigData* data) {
  fConfigData = data;
  // The captions in the last column depend on the record, so rows already on screen have to be
  // painted again.
  viewport()->update();
}

QString TCartwallTriggerListTreeView::GetNodeText(const TListTreeNode& node, int column) const {
  const auto trigger = std::dynamic_pointer_cast<ICartwallTrigger>(node.item);
  if (!trigger) return {};
  switch (column) {
    case 0:
      return TEnum<TCartwallTriggerCondition>::ToCaption(trigger->GetCondition());
    case 1: {
      Ref<IActionList> actions = trigger->GetAdditionalActions();
      // A missing list and an empty one both leave the mark off; one additional action is enough
      // to set it.
      const QString prefix = actions && actions->GetCount() > 0 ? QStringLiteral("* ") : QString();
      return prefix + TEnum<TCartwallTriggerAction>::ToCaption(trigger->GetAction());
    }
    case 2: {
      const TCartwallTriggerAction action = trigger->GetAction();
      // Tested before the record, so these actions show an empty cell even without a page. Without
      // a record, taNothing gives an empty text while an action on a single cart gives "?".
      if (action == taStopAllOnThisPage || action == taFadeOutAllOnThisPage || action == taNothing)
        return {};
      if (!fConfigData) return QStringLiteral("?");
      // With a record present, an empty or unknown identifier gives an empty cell, not "?".
      Ref<ICartwallItem> other = PageCart(fConfigData, trigger->GetOtherItem());
      return other ? other->GetCaption() : QString();
    }
  }
  return {};
}

const TClassInfo& TEditCartwallTriggersForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TEditCartwallTriggersForm, TBaseListConfigPageForm>(
          {ClassDescriptionAttribute(QStringLiteral("Edit Triggers"))});
  return info;
}

QString TEditCartwallTriggersForm::GetPath() { throw Exception(QStringLiteral("Invalid call")); }

TEditCartwallTriggersForm::TEditCartwallTriggersForm(QWidget* owner, Ref<IInstanceData> instance,
                                                     const TClassInfo& info)
    : TBaseListConfigPageForm(owner, std::move(instance), false, info) {
  setObjectName(QStringLiteral("EditCartwallTriggersForm"));
  setWindowTitle(Tr("Edit Triggers"));
  // Asks the factory for the classes registered under the trigger interface, so a newly registered
  // trigger kind is offered without a change here.
  fAddClasses = FactoryOf(Instance()).GetClasses(QString::fromLatin1(ICartwallTrigger::IID));
  InitTreeView(new TCartwallTriggerListTreeView(nullptr, Instance()));
}

void TEditCartwallTriggersForm::SetConfigData(void* value) {
  TBaseListConfigPageForm::SetConfigData(value);
  // The static_cast on the next line relies on the caller passing a TCartwallConfigData. If the
  // list view is of another type, only the base class receives the record.
  if (auto* view = dynamic_cast<TCartwallTriggerListTreeView*>(fTreeView))
    view->SetConfigData(static_cast<TCartwallConfigData*>(value));
}

// --- Edit Trigger ------------------------------------------------------------------------------

const TClassInfo& TCartwallTriggerConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCartwallTriggerConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<ICartwallTrigger>(),
       ClassDescriptionAttribute(QStringLiteral("Edit Trigger"))});
  return info;
}

TCartwallTriggerConfigForm::TCartwallTriggerConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                       Ref<IInterface> object, void* data,
                                                       const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  fTrigger = std::dynamic_pointer_cast<ICartwallTrigger>(fObject);
  setObjectName(QStringLiteral("CartwallTriggerConfigForm"));
  setWindowTitle(Tr("Edit Trigger"));
  // Puts a control into a captioned box on the main panel. Setting the parent gives the control
  // its owner, since combo() creates it without one.
  auto group = [this](const char* caption, const char* name, QWidget* control) {
    auto* box = new QGroupBox(Tr(caption), MainPanel());
    box->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(box);
    control->setParent(box);
    layout->addWidget(control);
    MainLayout()->addWidget(box);
    return box;
  };
  auto combo = [](const char* name) {
    auto* box = new QComboBox;
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(false);
    return box;
  };
  cbCondition = combo("cbCondition");
  cbAction = combo("cbAction");
  cbOtherItem = combo("cbOtherItem");
  group("Condition", "gbCondition", cbCondition);
  group("Primary Action", "gbAction", cbAction);
  group("Other Item", "gbOtherItem", cbOtherItem);
  FillCaptions<TCartwallTriggerCondition>(cbCondition);
  FillCaptions<TCartwallTriggerAction>(cbAction);

  auto* actionsBox = new QGroupBox(Tr("Additional Actions"), MainPanel());
  actionsBox->setObjectName(QStringLiteral("gbAdditionalActions"));
  auto* actionsLayout = new QVBoxLayout(actionsBox);
  fActionsForm = new TEditActionListForm(actionsBox, Instance());
  // The form edits a list of its own. DoLoad copies the trigger's actions into it and DoSave
  // copies them back, so edits do not reach the trigger before saving.
  fActionsForm->SetActionList(FactoryOf(Instance()).CreateActionList());
  actionsLayout->addWidget(fActionsForm);
  MainLayout()->addWidget(actionsBox, 1);

  // The carts this trigger can act on: the page's others, in page order.
  if (auto* config = static_cast<TCartwallConfigData*>(fData);
      config && config->Page && config->Item)
    if (Ref<ICartwallItemList> items = config->Page->GetItems()) {
      // Row i of the box stands for item i of this list, and DoLoad and DoSave both rely on it.
      // Sorting the box or adding a blank row would store the wrong cart. Without a page or a cart
      // the list stays null and the box empty.
      fOtherItems = items->GetOtherItems(config->Item);
      for (int i = 0; i < fOtherItems->GetCount(); ++i)
        cbOtherItem->addItem(fOtherItems->GetItem(i)->GetCaption());
    }
  // The other cart box is left out because the trigger stores a cart identifier, not a row; DoLoad
  // and DoSave translate between the two by hand.
  fLinkedControls = {{cbCondition, QStringLiteral("Condition")},
                     {cbAction, QStringLiteral("Action")}};
  // Connected after the boxes are filled, because adding the first caption already changes the
  // current row and would run UpdateControls during construction.
  connect(cbAction, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
  resize(480, 520);
}

void TCartwallTriggerConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  if (!fTrigger) return;
  const QString id = fTrigger->GetOtherItem();
  int selected = -1;
  // The search stops at the first match. An empty identifier skips the loop and leaves -1, as does
  // a cart that is not in the list.
  for (int i = 0; fOtherItems && !id.isEmpty() && i < fOtherItems->GetCount() && selected < 0; ++i)
    if (fOtherItems->GetItem(i)->GetID() == id) selected = i;
  // Set even when it is -1: filling the box made row 0 current, and that row must not pass for the
  // trigger's stored cart.
  cbOtherItem->setCurrentIndex(selected);
  if (Ref<IActionList> actions = fTrigger->GetAdditionalActions())
    fActionsForm->ActionList()->Copy(actions);
  // Needed besides the signal, which stays silent when the loaded action is already the current
  // row. It must follow the selection above: with action row 1 and no cart found, the box goes
  // from -1 to row 0, while with action row 3 it stays at -1.
  UpdateControls();
}

void TCartwallTriggerConfigForm::UpdateControls() {
  // Rows 0 to 2 are taken as the actions on a single cart, so row 2 enables the box and row 3
  // disables it. Reordering the actions means changing this limit. Disabling keeps the chosen row,
  // so DoSave still stores that cart's identifier.
  if (cbAction->currentIndex() > 2) {
    cbOtherItem->setEnabled(false);
    return;
  }
  cbOtherItem->setEnabled(true);
  if (cbOtherItem->currentIndex() < 0 && cbOtherItem->count() > 0) cbOtherItem->setCurrentIndex(0);
}

void TCartwallTriggerConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  if (!fTrigger) return;
  const int selected = cbOtherItem->currentIndex();
  // No chosen row or no list of carts stores an empty identifier, which PageCart treats as no
  // cart.
  fTrigger->SetOtherItem(selected < 0 || !fOtherItems ? QString()
                                                      : fOtherItems->GetItem(selected)->GetID());
  if (Ref<IActionList> actions = fTrigger->GetAdditionalActions())
    actions->Copy(fActionsForm->ActionList());
}

// --- the item page -----------------------------------------------------------------------------

const TClassInfo& TCartwallPageEditPlaylistItemPageForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TCartwallPageEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm>(
          {ClassIDAttribute(QStringLiteral("CartwallPage")),
           ClassDescriptionAttribute(QStringLiteral("Cartwall Page")), ClassPriorityAttribute(1)});
  return info;
}

TCartwallPageEditPlaylistItemPageForm::TCartwallPageEditPlaylistItemPageForm(
    QWidget* owner, Ref<IInstanceData> instance)
    : TBaseEditPlaylistItemPageForm(owner, std::move(instance), ClassInfo()) {
  setObjectName(QStringLiteral("CartwallPageEditPlaylistItemPageForm"));
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(Tr("Cartwall Page File"), this);
  group->setObjectName(QStringLiteral("gbCartwallPageFile"));
  auto* row = new QHBoxLayout(group);
  edFilename = new QLineEdit(group);
  edFilename->setObjectName(QStringLiteral("edFilename"));
  btnBrowse = new QPushButton(QStringLiteral("..."), group);
  btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
  // The width follows the font: if the dots measure 12 pixels, the button becomes 36 wide.
  btnBrowse->setFixedWidth(btnBrowse->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
  row->addWidget(edFilename, 1);
  row->addWidget(btnBrowse);
  layout->addWidget(group);
  layout->addStretch();
  // Typed and browsed paths both end up in this edit, so one link covers them.
  fLinkedControls = {{edFilename, QStringLiteral("Filename")}};
  connect(btnBrowse, &QPushButton::clicked, this, [this] { BrowseClick(); });
}

bool TCartwallPageEditPlaylistItemPageForm::SupportsItem(const Ref<IPlaylistItem>& item,
                                                         const Ref<ISerializable>&) {
  // A null item fails the cast as well and is not supported; the metadata plays no part.
  return std::dynamic_pointer_cast<ICartwallPagePlaylistItem>(item) != nullptr;
}

void TCartwallPageEditPlaylistItemPageForm::BrowseClick() {
  const QString file = ExecFileDialog(this, {Tr("Open Page"),
                                             CartwallPageFileFilter(),
                                             edFilename->text(),
                                             {},
                                             false,
                                             QStringLiteral("odCartwallPage")});
  // An empty result leaves the present path alone. Only the edit changes here, not the playlist
  // item.
  if (!file.isEmpty()) edFilename->setText(file);
}

}  // namespace velora
