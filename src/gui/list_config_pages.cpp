/*
 * Builds configuration pages that show a list in a tree view under a tool bar and edit the list
 * from there. The list is held by the view, so GetList and SetList go through it, and a descendant
 * has to call InitTreeView before the page can show one. Signals of the model and the selection,
 * as well as SetList, SetReadOnly and SetAddClasses, end in UpdateActions, which sets the buttons;
 * the tool bar's click handlers for adding, removing, importing and exporting call it again before
 * they act. The page for configuration objects asks the factory for its addable classes and
 * carries items to and from ini text.
 */
#include "gui/list_config_pages.h"

#include <QFileDialog>
#include <QHash>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "application/config_object_list.h"
#include "application/external_code.h"
#include "application/factory.h"
#include "framework/config_string_list.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "gui/config_form.h"
#include "gui/gui_dialogs.h"
#include "gui/list_tree_views.h"

namespace velora {

namespace {

// Qt menus read a single & as the mark of a shortcut letter, so "Q&A" has to go in as "Q&&A" to
// appear as written.
QString DoubledAmpersands(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

const QString kIniFilter = QStringLiteral("Configuration files (*.ini)");

}  // namespace

// ---------------------------------------------------------------------------------------------
// TBaseListConfigPageForm

const TClassInfo& TBaseListConfigPageForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseListConfigPageForm, TBaseConfigPageForm>();
  return info;
}

// Builds everything but the list view: the tool bar on top and an empty panel that takes the
// remaining height (stretch 1). Which view goes into the panel is up to the descendant, so
// fTreeView stays null until InitTreeView and the methods here check for that.
TBaseListConfigPageForm::TBaseListConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime,
                                                 const TClassInfo& info)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, info) {
  tbToolbar_ = new QToolBar(MainPanel());
  tbToolbar_->setObjectName(QStringLiteral("tbToolbar"));
  tbToolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  acAdd_ = AddToolbarAction("Add...", "acAdd", "tbAdd");
  acRemove_ = AddToolbarAction("Remove", "acRemove", "tbRemove");
  acConfigure_ = AddToolbarAction("Configure", "acConfigure", "tbEdit");
  tbAdd_ = qobject_cast<QToolButton*>(tbToolbar_->widgetForAction(acAdd_));
  mnuAdd_ = new QMenu(this);
  mnuAdd_->setObjectName(QStringLiteral("mnuAdd"));
  connect(acAdd_, &QAction::triggered, this, [this] { AddClick(); });
  connect(acRemove_, &QAction::triggered, this, [this] { RemoveClick(); });
  connect(acConfigure_, &QAction::triggered, this, [this] { ConfigureFocusedItem(); });
  MainLayout()->setContentsMargins(0, 0, 0, 0);
  MainLayout()->addWidget(tbToolbar_);
  pnlTreeView_ = new QWidget(MainPanel());
  pnlTreeView_->setObjectName(QStringLiteral("pnlTreeView"));
  auto* treeLayout = new QVBoxLayout(pnlTreeView_);
  treeLayout->setContentsMargins(0, 0, 0, 0);
  MainLayout()->addWidget(pnlTreeView_, 1);
}

// Takes over a finished view: the panel becomes its parent and so its owner, and it receives a
// read-only state that may have been set before it existed. UpdateActions is virtual and runs from
// here, so whatever a descendant's override touches must exist before this call.
void TBaseListConfigPageForm::InitTreeView(TBaseListTreeView* view) {
  fTreeView = view;
  view->setParent(pnlTreeView_);
  pnlTreeView_->layout()->addWidget(view);
  view->SetDeleteConfirmation(true);
  view->SetReadOnly(fReadOnly);
  connect(view, &QAbstractItemView::doubleClicked, this, [this] { ConfigureFocusedItem(); });
  auto update = [this] { UpdateActions(); };
  connect(&view->Model(), &QAbstractItemModel::rowsInserted, this, update);
  connect(&view->Model(), &QAbstractItemModel::rowsRemoved, this, update);
  connect(&view->Model(), &QAbstractItemModel::modelReset, this, update);
  // The current row can change while the selection stays, and the other way round, so both signals
  // are needed. They are tied to the selection model the view has now; setting another model on
  // the view would replace it and leave the buttons without updates.
  connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, update);
  connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, update);
  UpdateAddMenu();
  UpdateActions();
}

Ref<IBaseList> TBaseListConfigPageForm::GetList() const { return fTreeView ? fTreeView->GetList() : nullptr; }

void TBaseListConfigPageForm::SetList(const Ref<IBaseList>& list) {
  if (fTreeView) fTreeView->SetList(list);
  UpdateActions();
}

void TBaseListConfigPageForm::SetReadOnly(bool value) {
  fReadOnly = value;
  if (fTreeView) fTreeView->SetReadOnly(value);
  UpdateActions();
}

void TBaseListConfigPageForm::SetAddClasses(std::vector<Ref<IFactoryClass>> classes) {
  fAddClasses = std::move(classes);
  UpdateAddMenu();
  UpdateActions();
}

// Rebuilds the menu from fAddClasses. With fewer than two classes there is nothing to choose, so
// the button loses its menu; otherwise MenuButtonPopup gives it an arrow beside the part that
// triggers acAdd_.
void TBaseListConfigPageForm::UpdateAddMenu() {
  mnuAdd_->clear();
  if (fAddClasses.size() < 2) {
    tbAdd_->setMenu(nullptr);
    tbAdd_->setPopupMode(QToolButton::DelayedPopup);
    return;
  }
  tbAdd_->setMenu(mnuAdd_);
  tbAdd_->setPopupMode(QToolButton::MenuButtonPopup);
  // Categories first, one sub-menu each, then the classes in order under theirs.
  QHash<QString, QMenu*> categories;
  // For classes A (no category), B (category X), C (none) and D (X), this pass makes one sub-menu
  // X and the next fills it, so the menu reads X with B and D inside, then A, then C.
  for (const Ref<IFactoryClass>& cls : fAddClasses) {
    const QString category = cls->GetClassCategory();
    if (category.isEmpty() || categories.contains(category)) continue;
    QMenu* sub = mnuAdd_->addMenu(DoubledAmpersands(category));
    // -1 tells a category entry from a class entry, whose data is its index in fAddClasses and so
    // 0 or more.
    sub->menuAction()->setData(-1);
    categories.insert(category, sub);
  }
  for (size_t i = 0; i < fAddClasses.size(); ++i) {
    const Ref<IFactoryClass>& cls = fAddClasses[i];
    QMenu* parent = cls->GetClassCategory().isEmpty() ? mnuAdd_ : categories.value(cls->GetClassCategory());
    QAction* item = parent->addAction(DoubledAmpersands(cls->GetClassDescription()));
    item->setData(static_cast<int>(i));
    // The class is captured by value, so the entry holds its own reference whatever happens to the
    // vector. The object is made at the click, a new one each time.
    connect(item, &QAction::triggered, this, [this, cls] { AddItem(cls->CreateInstance(Instance())); });
  }
}

void TBaseListConfigPageForm::AddClick() {
  // The refreshed button state is the guard here. An empty class list leaves acAdd_ disabled, so
  // showMenu below is reached with two or more classes, when the button does have its menu.
  UpdateActions();
  if (!acAdd_->isEnabled()) return;
  if (fAddClasses.size() == 1) {
    AddItem(fAddClasses.front()->CreateInstance(Instance()));
    return;
  }
  tbAdd_->showMenu();
}

QAction* TBaseListConfigPageForm::AddToolbarAction(const char* caption, const char* name, const char* button) {
  QAction* action = tbToolbar_->addAction(Tr(caption));
  action->setObjectName(QString::fromLatin1(name));
  tbToolbar_->widgetForAction(action)->setObjectName(QString::fromLatin1(button));
  return action;
}

// Objects without a form adapter join the list as they are. With an adapter, a false result from
// PreConfigureObject ends the attempt before the list is touched; after that fAddImmediately
// decides whether the object is in the list while its form is open.
void TBaseListConfigPageForm::AddItem(const Ref<IInterface>& object) {
  const Ref<IBaseList> list = GetList();
  if (!object || !list) return;
  const Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(Instance(), object);
  if (!adapter) {
    list->Add(object);
    return;
  }
  if (!adapter->PreConfigureObject(Instance(), object, fConfigData)) return;
  if (fAddImmediately) {
    list->Add(object);
    if (!adapter->ConfigureObject(Instance(), object, fConfigData)) {
      // The index is looked up again because the list may have changed while the form was open; a
      // negative one means the object has already left it.
      const int index = list->IndexOf(object);
      if (index >= 0) list->Delete(index);
    }
  } else if (adapter->ConfigureObject(Instance(), object, fConfigData)) {
    list->Add(object);
  }
}

Ref<IInterface> TBaseListConfigPageForm::FocusedSelectedItem() const {
  if (!fTreeView) return nullptr;
  const QModelIndex current = fTreeView->currentIndex();
  // A row can keep the focus after it was deselected, for instance by Ctrl+click. Such a row does
  // not count, so the form opens only for an item the user sees as selected.
  if (!current.isValid() || !fTreeView->selectionModel()->isRowSelected(current.row(), {})) return nullptr;
  return fTreeView->GetListItemOfNode(current.row());
}

void TBaseListConfigPageForm::ConfigureFocusedItem() {
  // Double-clicks come here directly and not through acConfigure_, so the disabled action alone
  // would not keep a read-only page from opening the form.
  if (fReadOnly) return;
  const Ref<IInterface> item = FocusedSelectedItem();
  if (!item) return;
  if (const Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(Instance(), item))
    adapter->ConfigureObject(Instance(), item, fConfigData);
}

void TBaseListConfigPageForm::RemoveClick() {
  // An enabled acRemove_ also means that a view with a list exists, which is what lets
  // DeleteSelected be called without a further check.
  UpdateActions();
  if (!acRemove_->isEnabled()) return;
  if (!ConfirmYesNo(Tr("Remove selected items?"))) return;
  fTreeView->DeleteSelected();
}

void TBaseListConfigPageForm::UpdateActions() {
  const bool listed = fTreeView && fTreeView->GetList();
  acAdd_->setEnabled(!fReadOnly && listed && !fAddClasses.empty());
  const bool focused = listed && fTreeView->currentIndex().isValid();
  acConfigure_->setEnabled(!fReadOnly && focused);
  acRemove_->setEnabled(!fReadOnly && focused);
}

// ---------------------------------------------------------------------------------------------
// TConfigObjectListConfigPageForm

const TClassInfo& TConfigObjectListConfigPageForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TConfigObjectListConfigPageForm, TBaseListConfigPageForm>();
  return info;
}

TConfigObjectListConfigPageForm::TConfigObjectListConfigPageForm(QWidget* owner, Ref<IInstanceData> instance,
                                                                 bool runtime, const TClassInfo& info,
                                                                 const TCreateView& createView)
    : TBaseListConfigPageForm(owner, std::move(instance), runtime, info) {
  tbToolbar_->addSeparator();
  // Both actions must be made before InitTreeView, which calls UpdateActions; by then the override
  // of this class is in force and uses these two pointers.
  acImport_ = AddToolbarAction("Import", "acImport", "tbImport");
  acExport_ = AddToolbarAction("Export", "acExport", "tbExport");
  connect(acImport_, &QAction::triggered, this, [this] { ImportClick(); });
  connect(acExport_, &QAction::triggered, this, [this] { ExportClick(); });
  // The view is made without an owner, since InitTreeView gives it its parent.
  InitTreeView(createView ? createView(nullptr, Instance(), fRuntime)
                          : new TConfigObjectListTreeView(nullptr, Instance(), fRuntime));
}

void TConfigObjectListConfigPageForm::SetList(const Ref<IBaseList>& list) {
  // The base call updates the buttons while fConfigObjectList still refers to the previous list.
  // SetAddClasses at the end updates them once more with the new one, so it has to stay last.
  TBaseListConfigPageForm::SetList(list);
  fConfigObjectList = std::dynamic_pointer_cast<IConfigObjectList>(list);
  // A list that is null or of another kind leaves this empty, which clears the classes of the
  // previous list and disables "Add...".
  std::vector<Ref<IFactoryClass>> classes;
  if (fConfigObjectList) classes = FactoryOf(Instance()).GetClasses(fConfigObjectList->GetItemGUID());
  SetAddClasses(std::move(classes));
}

void TConfigObjectListConfigPageForm::UpdateActions() {
  TBaseListConfigPageForm::UpdateActions();
  // Import is an edit of the list like Add: a read-only page refuses it too.
  acImport_->setEnabled(fConfigObjectList && !fReadOnly);
  // Export changes nothing, so a read-only page allows it; it needs selected rows because only
  // those are written.
  acExport_->setEnabled(fConfigObjectList && fTreeView && !fTreeView->SelectedRows().empty());
}

void TConfigObjectListConfigPageForm::Export(const QString& fileName) {
  if (!fConfigObjectList) return;
  const auto selection = std::dynamic_pointer_cast<IConfigObjectList>(
      fTreeView->CopyOfItems(fTreeView->GetSelection()));
  if (!selection) return;
  const Ref<IConfigValuesList> config = selection->GetConfig();
  const QString prefix = selection->GetSectionPrefix();
  Ref<IStrings> text = TStringsAdapter::Create();
  for (int i = 0; i < config->GetCount(); ++i) {
    // Numbers count within the selection, not by row: rows 3 and 5 become sections 0 and 1. Import
    // needs this, as it starts at 0 and stops at the first gap.
    text->Add(QStringLiteral("[%1%2]").arg(prefix).arg(i));
    const Ref<IConfigValues> values = config->GetItem(i);
    for (int j = 0; j < values->GetCount(); ++j) text->Add(values->GetItem(j));
  }
  text->SaveToFile(fileName);
}

// Works in two steps: the file is first sorted into sections by name, then the numbered sections
// are picked out and turned into objects in a separate empty list. The page's own list is touched
// only by the final Append.
void TConfigObjectListConfigPageForm::Import(const QString& fileName) {
  if (!fConfigObjectList || fReadOnly) return;
  Ref<IStrings> lines = TStringsAdapter::Create();
  lines->LoadFromFile(fileName);
  // Section names compare without regard to case, like every ini key.
  QHash<QString, Ref<TConfigStringList>> sections;
  Ref<TConfigStringList> current;
  for (int i = 0; i < lines->GetCount(); ++i) {
    const QString line = lines->GetItem(i);
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
      const QString name = trimmed.mid(1, trimmed.size() - 2).trimmed().toLower();
      // A section name that appears twice continues the first section, so the lines of both end up
      // together. Lines ahead of the first header have no section and are dropped.
      current = sections.value(name);
      if (!current) {
        current = TConfigStringList::Create();
        sections.insert(name, current);
      }
    } else if (current && !trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char(';')) &&
               line.contains(QLatin1Char('='))) {
      current->Add(line);
    }
  }
  auto list = std::dynamic_pointer_cast<IConfigObjectList>(fConfigObjectList->CreateEmpty());
  if (!list) return;
  const QString prefix = list->GetSectionPrefix().toLower();
  auto values = TConfigStringListList::Create();
  // Sections are taken by number, not by their order in the file. With sections 0, 1 and 3 present
  // the loop ends at 2, and section 3 is left out.
  for (int i = 0;; ++i) {
    const Ref<TConfigStringList> section = sections.value(prefix + QString::number(i));
    if (!section) break;
    values->Add(section);
  }
  // Members that would load plug-in libraries are made only once the user has seen the files.
  list->SetConfig(ApproveImportedConfig(Instance(), fileName, list, values));
  fConfigObjectList->Append(list, true);
}

void TConfigObjectListConfigPageForm::ExportClick() {
  UpdateActions();
  if (!acExport_->isEnabled()) return;
  const QString fileName = QFileDialog::getSaveFileName(this, Tr("Export"), {}, kIniFilter);
  if (!fileName.isEmpty()) Export(fileName);
}

void TConfigObjectListConfigPageForm::ImportClick() {
  UpdateActions();
  if (!acImport_->isEnabled()) return;
  const QString fileName = QFileDialog::getOpenFileName(this, Tr("Import"), {}, kIniFilter);
  if (!fileName.isEmpty()) Import(fileName);
}

}  // namespace velora
