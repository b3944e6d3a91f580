// The cart settings, trigger list and trigger forms over a real cart wall on the no-audio output
// rendered offline, the item dialog's page of cart wall page items, and the module that registers
// them only beside the cart wall module.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "editors/actions/action_list_editor.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_test_support.h"
#include "main_form_test_support.h"
#include "model/simple_items.h"
#include "model/standard_action_kinds.h"
#include "playout/cartwall_test_support.h"
#include "playout/vt_cartwall_module.h"
#include "playout_ui/cartwall/cart_player_panel.h"
#include "playout_ui/cartwall/cart_settings_forms.h"
#include "playout_ui/cartwall/cartwall_form.h"
#include "playout_ui/cartwall/cartwall_gui_module.h"
#include "playout_ui/cartwall/cartwall_page_view.h"

namespace velora::test {
namespace {

// The list is a function-local static, so it is built once and outlives the fixtures that pass it
// by reference. It holds both cart wall modules next to the forms' module; the registrations test
// builds a shorter list without those two to see the forms' registrations disappear.
const TModuleClassList& CartwallGUIClasses() {
  static const TModuleClassList classes{
      &TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
      &TVTCartwallModule::ModuleClass(), &TCartwallModule::ModuleClass(),
      &TCartwallGUIModule::ModuleClass()};
  return classes;
}

// A started cart wall with three carts on its page (cells 0 to 2), the forms' module loaded.
class TCartsFixture {
 public:
  // The environment is started before the carts are made on its page. The index ties the names
  // together: carts[1] is "c1.wav" in cell {1, 0}.
  TCartsFixture() {
    w.Start(CartwallGUIClasses());
    for (int i = 0; i < 3; ++i)
      carts.push_back(w.Cart("c" + std::to_string(i) + ".wav", 2, {i, 0}));
  }
  // The destructor body runs before the members are destroyed, so whatever is still pending
  // settles while the environment and the carts exist.
  ~TCartsFixture() { Settle(); }
  Ref<IInstanceData> Instance() { return w.s.env.instance; }
  // The result is a value, and the tests hand its address to the forms. Keep it in a local
  // declared before the form, so that the form is destroyed first. The index is not range checked:
  // 0 to 2 are valid.
  TCartwallConfigData Data(int cart) { return {w.control, w.Page(), carts[size_t(cart)]}; }
  // The condition stays at its default, which the tests read back as "When item is started"; a
  // test that needs another one sets it afterwards. The trigger is in no list until the caller
  // adds it.
  Ref<TCartwallTrigger> NewTrigger(TCartwallTriggerAction action, const QString& other) {
    auto trigger = CreateObject<TCartwallTrigger>(Instance());
    trigger->SetAction(action);
    trigger->SetOtherItem(other);
    return trigger;
  }
  Ref<IAction> Command(const QString& text) {
    auto action = CreateObject<TExecuteCommandAction>(Instance());
    action->SetCommand(text);
    return action;
  }

  // Declared before the carts, so it is destroyed after them and the cart references are released
  // while the environment still exists.
  TCartwallEnv w;
  std::vector<Ref<TAudioCartwallItem>> carts;
};

QStringList ItemsOf(QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

void Click(QWidget* button) {
  // ASSERT_NE returns from this helper, not from the test that called it. A missing button is
  // recorded as a failure and the test carries on, so callers check the effect of the click as
  // well.
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
}

// OK, or Cancel after an edit: the question comes and is answered Yes.
void OkOrDiscard(QWidget* form, bool ok) {
  if (ok) {
    Click(form->findChild<QPushButton*>(QStringLiteral("btnOK")));
    return;
  }
  // The comparison is with a list of one, so a missing question fails as well as a second one.
  EXPECT_EQ(CloseAsOperator(form, form, form->findChild<QPushButton*>(QStringLiteral("btnCancel")),
                            QStringLiteral("cancel"), QMessageBox::Yes),
            QStringList{QString::fromLatin1(kDiscardQuestion)});
  // The form is hidden at this point but still owned by the caller, which may go on using the
  // pointer.
  EXPECT_FALSE(form->isVisible());
}

// ---- registrations ----------------------------------------------------------------------------

TEST(CartwallGUIModule, RegistersTheFormsOnlyBesideTheCartwallModule) {
  TCartsFixture f;
  IFactory& factory = FactoryOf(f.Instance());
  QStringList pages;
  // Identifier, description and priority are joined into one text per class, so a single list
  // comparison checks all three and also that one class is registered.
  for (const auto& cls : factory.GetClasses(QString::fromLatin1(IID_IEditPlaylistItemPageAdapter)))
    pages << cls->GetClassID() + "/" + cls->GetClassDescription() + "/" +
                 QString::number(cls->GetClassPriority());
  EXPECT_EQ(pages, QStringList{QStringLiteral("CartwallPage/Cartwall Page/1")});
  // The audio cart scores higher with its own form than with the one of any cart.
  auto adapter = FindConfigFormAdapter(f.Instance(), f.carts[0]);
  ASSERT_TRUE(adapter);
  // The adapter is asked directly for its score, because finding some adapter would not tell the
  // audio cart's form from the general one.
  EXPECT_EQ(adapter->SupportsObject(f.carts[0]), 2);
  EXPECT_TRUE(FindConfigFormAdapter(f.Instance(), f.NewTrigger(taStartItem, {})));

  // A second environment gets an instance whose module list has the forms' module but neither of
  // the cart wall modules.
  TCartwallEnv without;
  static const TModuleClassList noCartwall{&TCoreModule::ModuleClass(),
                                           &TBassAudioModule::ModuleClass(),
                                           &TCartwallGUIModule::ModuleClass()};
  without.s.env.instance =
      TInstanceData::Create(without.s.env.root.path(), {}, {}, {}, &noCartwall);
  without.s.env.instance->Initialize();
  // This is the same cart that found an adapter above, so an empty result here comes from the
  // module list and not from the object.
  EXPECT_FALSE(FindConfigFormAdapter(without.s.env.instance, f.carts[0]));
  EXPECT_TRUE(FactoryOf(without.s.env.instance)
                  .GetClasses(QString::fromLatin1(IID_IEditPlaylistItemPageAdapter))
                  .empty());
}

// ---- the item page ----------------------------------------------------------------------------

TEST(CartwallPageItemPage, OfferedForPageItemsEditsTheFileAndBrowses) {
  TCartsFixture f;
  TCartwallPageEditPlaylistItemPageForm page(nullptr, f.Instance());
  auto item = CreateObject<TCartwallPagePlaylistItem>(f.Instance());
  item->SetFilename(QStringLiteral("/pages/news.vcp"));
  EXPECT_TRUE(page.SupportsItem(item, nullptr));
  // Items of other kinds are refused, so the page is not offered for an ordinary file or for
  // silence.
  EXPECT_FALSE(page.SupportsItem(CreateObject<TFilePlaylistItem>(f.Instance()), nullptr));
  EXPECT_FALSE(page.SupportsItem(CreateObject<TSilencePlaylistItem>(f.Instance()), nullptr));
  EXPECT_EQ(page.findChild<QGroupBox*>()->title(), QStringLiteral("Cartwall Page File"));

  page.LoadItem(item, nullptr, item, nullptr);
  EXPECT_EQ(page.FilenameEdit()->text(), QStringLiteral("/pages/news.vcp"));

  // "..." offers the page files and puts the chosen one into the edit.
  QTemporaryDir dir;
  const QString chosen = dir.filePath(QStringLiteral("sports.vcp"));
  // Opening for writing creates an empty file, and the temporary QFile closes it at the end of the
  // statement. The file has to exist because the dialog runs in ExistingFile mode.
  QFile(chosen).open(QIODevice::WriteOnly);
  // x.vcp is not created; its folder is what counts. The dialog is expected to open in the folder
  // of the path now in the edit.
  page.FilenameEdit()->setText(dir.filePath(QStringLiteral("x.vcp")));
  QString title;
  QStringList filters;
  // The responder has to be in place before the click, since the click does not return until the
  // modal dialog has been closed. An ASSERT inside the lambda leaves the lambda only, hence the
  // checks after the click.
  TModalResponder answers({[&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    filters = dialog->nameFilters();
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());
    dialog->selectFile(chosen);
    // accept() is protected in QFileDialog but public in QDialog. The cast gets past the access
    // check, and as the function is virtual the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
  }});
  Click(page.findChild<QPushButton*>(QStringLiteral("btnBrowse")));
  EXPECT_EQ(answers.Answered(), 1);
  EXPECT_EQ(title, QStringLiteral("Open Page"));
  EXPECT_EQ(
      filters,
      NameFiltersOf(QStringLiteral(
          "All supported files|*.vcp;*.vrc|Cartwall Page|*.vcp|Cart Set|*.vrc|All Files|*.*")));
  EXPECT_EQ(page.FilenameEdit()->text(), chosen);
  // Browsing changed the edit; saving is the step that carries its text into the item, which is
  // compared after it.
  page.SaveItem();
  EXPECT_EQ(item->GetFilename(), chosen);
}

// ---- Cart Settings ----------------------------------------------------------------------------

TEST(CartSettings, OptionsOnTheGeneralTabLoadAndSave) {
  TCartsFixture f;
  // These two options are the first and the last row of the list, which gives the expected ticks
  // true, false, false, true.
  f.carts[0]->SetOptions({cioLoop, cioNoIcon});
  TCartwallConfigData data = f.Data(0);
  auto form =
      std::make_unique<TAudioCartwallItemConfigForm>(nullptr, f.Instance(), f.carts[0], &data);
  form->show();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Cart Settings"));
  QTabWidget* tabs = form->PageControl();
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("General"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("Triggers"));
  QListWidget* box = form->OptionsBox();
  QStringList captions;
  QList<bool> checked;
  for (int i = 0; i < box->count(); ++i) {
    captions << box->item(i)->text();
    checked << (box->item(i)->checkState() == Qt::Checked);
  }
  EXPECT_EQ(captions, QStringList({"Enable loop", "Exit loop on click", "Fade out when stopped",
                                   "Don't use icon"}));
  EXPECT_EQ(checked, QList<bool>({true, false, false, true}));
  // Row 0 goes off and row 2 goes on while row 3 is left alone, so {loop, no icon} becomes {fade
  // out, no icon}. That covers removing, adding and keeping an option in one save.
  box->item(0)->setCheckState(Qt::Unchecked);
  box->item(2)->setCheckState(Qt::Checked);
  Click(form->findChild<QPushButton*>(QStringLiteral("btnOK")));
  EXPECT_EQ(f.carts[0]->GetOptions(), TCartwallItemOptions({cioFadeOnStopCommand, cioNoIcon}));
  Settle();

  // A cart of no particular kind gets the general tab only.
  auto plain = CreateObject<TBaseCartwallItem>(f.Instance());
  // This form is built without config data, so a null pointer has to be accepted here.
  TBaseCartwallItemConfigForm general(nullptr, f.Instance(), plain, nullptr);
  EXPECT_EQ(general.PageControl()->count(), 1);
}

// An option ticked by keyboard is an edit: Escape, Cancel and the close box ask before they drop
// it, and only then.
TEST(CartSettings, GoingWithoutATickedOptionAsksOnlyAfterAChange) {
  TCartsFixture f;
  // The cart starts without options and no case here saves, so the same empty set is expected
  // after each round and the cases can share one cart.
  f.carts[0]->SetOptions({});
  for (const TDiscardCase& c : kDiscardCases) {
    SCOPED_TRACE(c.name);
    TCartwallConfigData data = f.Data(0);
    auto form = std::make_unique<TAudioCartwallItemConfigForm>(nullptr, f.Instance(), f.carts[0], &data);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QListWidget* box = form->OptionsBox();
    if (c.edit) {
      // The click in the middle of the row makes it current and the space bar then ticks it. The
      // assertion below would fail if the click had toggled the box too, because the two toggles
      // would cancel out.
      QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->visualItemRect(box->item(1)).center());
      QTest::keyClick(box, Qt::Key_Space);
      ASSERT_EQ(box->item(1)->checkState(), Qt::Checked);
    }
    EXPECT_EQ(CloseAsOperator(form.get(), box, form->findChild<QPushButton*>(QStringLiteral("btnCancel")),
                              QString::fromLatin1(c.how), c.answer),
              DiscardQuestions(c));
    // A case whose answer keeps the dialog open leaves it visible. The cart's options must be
    // empty either way, since the tick lives in the form until it is saved.
    EXPECT_EQ(form->isVisible(), !c.closed);
    EXPECT_TRUE(f.carts[0]->GetOptions().IsEmpty());
  }
  Settle();
}

// Cancel runs before OK on purpose of the counts: it must leave the cart with its one "stop"
// trigger, so that the OK round starts from the same state. After OK the cart has two triggers,
// the first now "fade out", and the Apply part continues from there.
TEST(CartSettings, TriggersAreEditedOnACopyThatOnlyOKAssigns) {
  TCartsFixture f;
  const QString id2 = f.carts[1]->GetID();
  f.carts[0]->GetTriggers()->Add(f.NewTrigger(taStopItem, id2));
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    TCartwallConfigData data = f.Data(0);
    auto form =
        std::make_unique<TAudioCartwallItemConfigForm>(nullptr, f.Instance(), f.carts[0], &data);
    form->show();
    // The edits come from the operator, after the dialog has shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    Ref<ICartwallTriggerList> clone = form->ClonedTriggers();
    ASSERT_TRUE(clone);
    ASSERT_NE(clone, f.carts[0]->GetTriggers());
    ASSERT_EQ(clone->GetCount(), 1);
    // One edit changes a trigger already in the list and the next adds a new one. A copy of the
    // list that shared its trigger objects with the cart would pass the count but fail on the
    // action.
    clone->GetItem(0)->SetAction(taFadeOutItem);
    clone->Add(f.NewTrigger(taNothing, {}));
    EXPECT_EQ(f.carts[0]->GetTriggers()->GetItem(0)->GetAction(), taStopItem)
        << "the cart's own list is untouched";
    OkOrDiscard(form.get(), ok);
    Settle();
    Ref<ICartwallTriggerList> triggers = f.carts[0]->GetTriggers();
    ASSERT_EQ(triggers->GetCount(), ok ? 2 : 1);
    EXPECT_EQ(triggers->GetItem(0)->GetAction(), ok ? taFadeOutItem : taStopItem);
    // The other cart's identifier was not edited, so it has to survive the copying in both rounds.
    EXPECT_EQ(triggers->GetItem(0)->GetOtherItem(), id2);
  }

  // Apply hands over copies: what is edited after it and then cancelled stays away from the cart.
  TCartwallConfigData data = f.Data(0);
  auto form = std::make_unique<TAudioCartwallItemConfigForm>(nullptr, f.Instance(), f.carts[0], &data);
  form->show();
  // The edits come from the operator, after the dialog has shown.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  form->ClonedTriggers()->GetItem(0)->SetAction(taStartItem);
  Click(form->findChild<QPushButton*>(QStringLiteral("btnApply")));
  EXPECT_EQ(f.carts[0]->GetTriggers()->GetItem(0)->GetAction(), taStartItem);
  // This edit comes after Apply, so it counts as a new change: the Cancel below is expected to ask
  // its question again.
  form->ClonedTriggers()->GetItem(0)->SetAction(taNothing);
  OkOrDiscard(form.get(), false);
  EXPECT_EQ(f.carts[0]->GetTriggers()->GetItem(0)->GetAction(), taStartItem);
  Settle();
}

// ---- Edit Triggers ----------------------------------------------------------------------------

TEST(EditTriggers, ColumnsAndCellTexts) {
  TCartsFixture f;
  auto list = CreateObject<TCartwallTriggerList>(f.Instance());
  const QString id2 = f.carts[1]->GetID();
  auto withActions = f.NewTrigger(taStartItem, id2);
  // The additional action is what puts the "* " in front of this row's action text below.
  withActions->GetAdditionalActions()->Add(f.Command(QStringLiteral("SYSTEMLOG x")));
  // An identifier that matches no cart: its cell shows "?" while there is no page to search, and
  // turns empty once the page is known.
  auto stopped = f.NewTrigger(taStopItem, QStringLiteral("{no-such-cart}"));
  stopped->SetCondition(tcOnStop);
  // This trigger and the two made in the loop carry a valid identifier, yet their "Other Item"
  // cells stay empty, because their actions concern no single cart.
  auto all = f.NewTrigger(taFadeOutAllOnThisPage, id2);
  all->SetCondition(tcOnStartNext);
  for (const auto& t : {withActions, stopped, all, f.NewTrigger(taStopAllOnThisPage, id2),
                        f.NewTrigger(taNothing, id2)})
    list->Add(t);

  TCartwallConfigData data = f.Data(0);
  TEditCartwallTriggersForm form(nullptr, f.Instance());
  form.resize(600, 300);
  form.SetList(list);
  form.show();
  Settle();
  auto* view = dynamic_cast<TCartwallTriggerListTreeView*>(form.TreeView());
  ASSERT_NE(view, nullptr);
  // The cells are read through the view's model, one row per list entry, so the texts are those
  // the operator sees. Calling it again after a change reads them afresh.
  auto texts = [&](int column) {
    QStringList cells;
    for (int row = 0; row < list->GetCount(); ++row)
      cells << view->model()->index(row, column).data().toString();
    return cells;
  };
  // Without the page to look in, the other cart is unknown.
  EXPECT_EQ(texts(2), QStringList({"?", "?", "", "", ""}));
  // The list is not set again: handing over the page has to be enough to change the cell texts.
  form.SetConfigData(&data);
  EXPECT_EQ(texts(0), QStringList({"When item is started", "When item is stopped",
                                   "When reaching START NEXT marker", "When item is started",
                                   "When item is started"}));
  EXPECT_EQ(texts(1), QStringList({"* Start another item", "Stop another item",
                                   "Fade out all other items on this page",
                                   "Stop all other items on this page",
                                   "Do nothing (only perform additional actions)"}));
  EXPECT_EQ(texts(2), QStringList({f.carts[1]->GetCaption(), "", "", "", ""}));
  // Without this check an empty caption would look just like a cart that was not found, and the
  // comparison above would prove nothing.
  ASSERT_FALSE(f.carts[1]->GetCaption().isEmpty());

  QHeaderView* header = view->header();
  EXPECT_TRUE(header->isVisible());
  EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Condition"));
  EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Action"));
  EXPECT_EQ(view->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Other Item"));
  EXPECT_EQ(header->sectionSize(0), 150);
  EXPECT_EQ(header->sectionSize(1), 150);
  EXPECT_TRUE(header->stretchLastSection());
  // The width is measured rather than fixed, since the space left beside the two 150 pixel columns
  // depends on the frame. Widening the form from 600 to 800 must then add exactly 200 to this
  // column.
  const int before = header->sectionSize(2);
  EXPECT_GE(before, 120);
  form.resize(800, 300);
  Settle();
  EXPECT_EQ(header->sectionSize(2), before + 200) << "the last column takes the added width";

  EXPECT_EQ(form.AddClasses().size(),
            FactoryOf(f.Instance()).GetClasses(QString::fromLatin1(ICartwallTrigger::IID)).size());
  // Equal sizes would also hold if both lists were empty, so the number itself is fixed here.
  ASSERT_EQ(form.AddClasses().size(), 1u);
}

// ---- Edit Trigger -----------------------------------------------------------------------------

TEST(EditTrigger, CaptionsOtherCartsAndTheDisabledBox) {
  TCartsFixture f;
  // The box leaves out the cart being edited, so its entries are carts[1] and carts[2]. The third
  // cart therefore sits at index 1.
  const QString id3 = f.carts[2]->GetID();
  auto trigger = f.NewTrigger(taStartItem, id3);
  TCartwallConfigData data = f.Data(0);
  auto form = std::make_unique<TCartwallTriggerConfigForm>(nullptr, f.Instance(), trigger, &data);
  form->show();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Edit Trigger"));
  EXPECT_EQ(ItemsOf(form->ConditionBox()),
            QStringList({"When item is started", "When item is stopped",
                         "When reaching START NEXT marker"}));
  EXPECT_EQ(
      ItemsOf(form->ActionBox()),
      QStringList({"Start another item", "Stop another item", "Fade out another item",
                   "Stop all other items on this page", "Fade out all other items on this page",
                   "Do nothing (only perform additional actions)"}));
  EXPECT_EQ(ItemsOf(form->OtherItemBox()),
            QStringList({f.carts[1]->GetCaption(), f.carts[2]->GetCaption()}));
  EXPECT_EQ(form->OtherItemBox()->currentIndex(), 1);
  EXPECT_TRUE(form->OtherItemBox()->isEnabled());

  // An action that acts on no single cart disables the box but keeps its choice, which is saved.
  form->ConditionBox()->setCurrentIndex(1);
  // Index 3 is "Stop all other items on this page" in the list checked above.
  form->ActionBox()->setCurrentIndex(3);
  EXPECT_FALSE(form->OtherItemBox()->isEnabled());
  EXPECT_EQ(form->OtherItemBox()->currentIndex(), 1);
  Click(form->findChild<QPushButton*>(QStringLiteral("btnOK")));
  EXPECT_EQ(trigger->GetCondition(), tcOnStop);
  EXPECT_EQ(trigger->GetAction(), taStopAllOnThisPage);
  // The disabled box still supplies its selection on OK, so the identifier is stored even though
  // this action does not use it.
  EXPECT_EQ(trigger->GetOtherItem(), id3);
  Settle();
}

// One row of the table for a trigger whose stored identifier matches no cart on the page. With
// otherCarts false the page is reduced to the edited cart, which leaves the box empty.
struct TRemovedCartCase {
  const char* name;
  TCartwallTriggerAction action;
  bool otherCarts;
  int selected;      // the other cart chosen when the form opens
  bool firstStored;  // OK stores the first other cart's identifier (else the empty text)
};

// For "start" with other carts, "{removed}" is not found, the box falls back to index 0 and OK
// stores the identifier of carts[1]. For "stop all" the box stays at -1 and OK stores an empty
// text. In no case does the old identifier survive OK.
TEST(EditTrigger, ATriggerNamingARemovedCart) {
  const TRemovedCartCase cases[] = {
      {"start", taStartItem, true, 0, true},
      {"fade out", taFadeOutItem, true, 0, true},
      {"stop all", taStopAllOnThisPage, true, -1, false},
      {"nothing", taNothing, true, -1, false},
      {"start, no other carts", taStartItem, false, -1, false},
  };
  for (const TRemovedCartCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per case, because some cases take carts off the page. It is declared before
    // the data and the form, so it is destroyed after them.
    TCartsFixture f;
    if (!c.otherCarts) {
      // The fixture keeps its own references, so the cart objects outlive their removal from the
      // page.
      f.w.Page()->GetItems()->Remove(f.carts[2]);
      f.w.Page()->GetItems()->Remove(f.carts[1]);
      Settle();
    }
    auto trigger = f.NewTrigger(c.action, QStringLiteral("{removed}"));
    TCartwallConfigData data = f.Data(0);
    auto form = std::make_unique<TCartwallTriggerConfigForm>(nullptr, f.Instance(), trigger, &data);
    form->show();
    EXPECT_EQ(form->OtherItemBox()->currentIndex(), c.selected);
    Click(form->findChild<QPushButton*>(QStringLiteral("btnOK")));
    EXPECT_EQ(trigger->GetOtherItem(), c.firstStored ? f.carts[1]->GetID() : QString());
  }
}

TEST(EditTrigger, AdditionalActionsAreEditedOnACopy) {
  TCartsFixture f;
  auto trigger = f.NewTrigger(taNothing, {});
  trigger->GetAdditionalActions()->Add(f.Command(QStringLiteral("SYSTEMLOG one")));
  // Cancel comes first and must leave one action behind, so that OK can then be seen to bring the
  // count from one to two.
  for (bool ok : {false, true}) {
    TCartwallConfigData data = f.Data(0);
    auto form = std::make_unique<TCartwallTriggerConfigForm>(nullptr, f.Instance(), trigger, &data);
    form->show();
    // The edits come from the operator, after the dialog has shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    Ref<IActionList> edited = form->ActionsForm()->ActionList();
    // Different list objects with equal captions show that the form works on a filled copy and not
    // on the trigger's own list.
    ASSERT_NE(edited, trigger->GetAdditionalActions());
    ASSERT_EQ(edited->GetCount(), 1);
    EXPECT_EQ(edited->GetItem(0)->GetCaption(),
              trigger->GetAdditionalActions()->GetItem(0)->GetCaption());
    edited->Add(f.Command(QStringLiteral("SYSTEMLOG two")));
    EXPECT_EQ(trigger->GetAdditionalActions()->GetCount(), 1);
    OkOrDiscard(form.get(), ok);
    EXPECT_EQ(trigger->GetAdditionalActions()->GetCount(), ok ? 2 : 1);
    Settle();
  }
}

// ---- end to end -------------------------------------------------------------------------------

TEST(CartSettings, ATriggerMadeInTheFormsStartsTheOtherCartAndRunsItsAction) {
  // The category is set only if nothing has set it yet, so a value chosen earlier in the same run
  // is kept.
  if (SkinCategory().isEmpty()) SetSkinCategory(QStringLiteral("skin"));
  TCartsFixture f;
  auto cartwall = std::make_unique<TCartwallForm>(nullptr, f.Instance(), false, f.w.control);
  cartwall->resize(900, 420);
  cartwall->show();
  Settle();
  TCartPlayerForm* panel = cartwall->PageForm()->ItemInfos()[0]->Form();
  const QString caption2 = f.carts[1]->GetCaption();

  // Each answer only schedules its clicks, so that the responder can answer the trigger form that
  // opens inside the cart settings, and the settings close after it.
  QPointer<TAudioCartwallItemConfigForm> settings;
  // It stays at -1 if OK on the settings is not reached, which tells that case from an empty list.
  int clonedAtOK = -1;
  // OK on the settings once the trigger form has gone and its trigger joined the list (a few
  // hundred turns of the event loop at most: the test then goes on and fails on the count).
  int turns = 0;
  // A std::function, because the lambda has to name itself to queue itself again. It captures by
  // reference, so the locals it uses must exist for as long as a call may be queued.
  std::function<void()> closeSettings = [&] {
    if (!settings) return;
    // It waits while another dialog is the active modal one or the list is still empty. The
    // counter rises only in those turns: calls 1 to 499 queue another try and the 500th goes ahead
    // regardless, so a failure cannot hang the test.
    if ((QApplication::activeModalWidget() != settings.data() ||
         settings->ClonedTriggers()->GetCount() == 0) &&
        ++turns < 500) {
      QTimer::singleShot(0, closeSettings);
      return;
    }
    // The count is read before the click, because the settings form may be gone once OK has been
    // handled.
    clonedAtOK = settings->ClonedTriggers()->GetCount();
    Click(settings->findChild<QPushButton*>(QStringLiteral("btnOK")));
  };
  TModalResponder answers({
      [&](QWidget* modal) {
        settings = dynamic_cast<TAudioCartwallItemConfigForm*>(modal);
        ASSERT_TRUE(settings);
        // Tab 1 is "Triggers"; it has to be in front before its add button is clicked.
        settings->PageControl()->setCurrentIndex(1);
        // Add opens the next modal dialog. Clicking from a timer lets this answer return first, so
        // the responder is free for the second one.
        QTimer::singleShot(0, [&] {
          Click(settings->TriggersForm()->findChild<QToolButton*>(QStringLiteral("tbAdd")));
        });
      },
      [&](QWidget* modal) {
        auto* trigger = dynamic_cast<TCartwallTriggerConfigForm*>(modal);
        ASSERT_NE(trigger, nullptr);
        trigger->ConditionBox()->setCurrentIndex(0);
        trigger->ActionBox()->setCurrentIndex(0);
        // The cart is picked by its caption, as an operator would, so the test does not depend on
        // its position in the box.
        trigger->OtherItemBox()->setCurrentIndex(trigger->OtherItemBox()->findText(caption2));
        trigger->ActionsForm()->ActionList()->Add(f.Command(QStringLiteral("SYSTEMLOG trigger")));
        // The pointer is captured by value because the local variable is gone by the time the
        // timer fires; the settings pointer lives in the test itself and can be captured by
        // reference.
        QTimer::singleShot(
            0, [trigger] { Click(trigger->findChild<QPushButton*>(QStringLiteral("btnOK"))); });
        // Queued after the click on OK. Should it run while the trigger form is still up, it sees
        // another active modal dialog and queues itself again.
        QTimer::singleShot(0, closeSettings);
      },
  });
  QAction* menu = panel->findChild<QAction*>(QStringLiteral("miCartSettings"));
  ASSERT_NE(menu, nullptr);
  menu->trigger();
  Settle();
  // Two answers mean that both dialogs came up. This is asserted first, as the checks below make
  // no sense if one of them did not open.
  ASSERT_EQ(answers.Answered(), 2);
  EXPECT_EQ(clonedAtOK, 1);
  ASSERT_EQ(f.carts[0]->GetTriggers()->GetCount(), 1);
  Ref<ICartwallTrigger> made = f.carts[0]->GetTriggers()->GetItem(0);
  EXPECT_EQ(made->GetCondition(), tcOnStart);
  EXPECT_EQ(made->GetAction(), taStartItem);
  EXPECT_EQ(made->GetOtherItem(), f.carts[1]->GetID());

  // The click on the cart's title starts it the way an operator does, and its new trigger is
  // expected to start the second cart.
  QTest::mouseClick(panel->TitleBox(), Qt::LeftButton, {}, panel->TitleBox()->rect().center());
  Settle();
  // Output is rendered offline, so playback advances by the frames asked for here and not by
  // waiting.
  RenderFrames(f.w.s.env, Frames(0.5));
  Settle();
  EXPECT_EQ(f.w.Player(f.carts[0])->GetState(), psPlaying);
  EXPECT_EQ(f.w.Player(f.carts[1])->GetState(), psPlaying);
  // The third cart is the control: it is on the same page but the trigger does not name it, so it
  // must stay stopped.
  EXPECT_EQ(f.w.Player(f.carts[2])->GetState(), psStopped);
  // The command's text contains "trigger", so one matching log line shows that the additional
  // action ran, and ran once.
  EXPECT_EQ(f.w.s.env.LogLines().filter(QStringLiteral("trigger")).size(), 1)
      << f.w.s.env.LogLines().join('\n').toStdString();
  cartwall.reset();
}

}  // namespace
}  // namespace velora::test
