// The standard action lists page on a real instance: the ten lists in their fixed order, each
// loaded from its file (a missing one empty), edits of every list kept while switching, and Save
// writing all ten files.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "application/factory.h"
#include "editors/actions/standard_actions_page.h"
#include "editors_test_support.h"
#include "gui/gui_test_support.h"

namespace velora {
namespace {

using test::Find;
using test::TGUIInstance;
using test::TModalResponder;

// Gives null when the created object is not an action, since the cast then fails.
Ref<IAction> NewStandardPageAction(const Ref<TInstanceData>& instance, const char* id) {
  return std::dynamic_pointer_cast<IAction>(
      instance->GetFactory()->CreateObjectByClassID(QString::fromLatin1(IAction::IID), id));
}

TEST(StandardActionsPage, ListsInFixedOrderEditsSurviveSwitchingAndSaveWritesAllTen) {
  QTemporaryDir root;
  {
    // A first instance stores two actions for the ON AIR list and ends with this block. The second
    // instance on the same root then finds one list with a file and the others without.
    TGUIInstance first(root.path());
    Ref<IActionList> onAir = FactoryOf(first.instance).CreateActionList();
    onAir->Add(NewStandardPageAction(first.instance, "AutomationOn"));
    onAir->Add(NewStandardPageAction(first.instance, "AutomationOff"));
    SaveStandardActionList(first.instance, salOnAir, onAir);
  }
  TGUIInstance gui(root.path());
  auto form = std::make_unique<TStandardActionsConfigPageForm>(nullptr, gui.instance, true);
  form->resize(500, 400);
  form->show();
  auto* combo = Find<QComboBox>(form.get(), QStringLiteral("cbActionList"));
  ASSERT_NE(combo, nullptr);
  QStringList captions;
  for (int i = 0; i < combo->count(); ++i) captions << combo->itemText(i);
  EXPECT_EQ(captions,
            (QStringList{"Action Menu", "After Startup", "Before Shutdown",
                         "When playlist runs empty during automation", "When entering ON AIR mode",
                         "When entering OFF AIR mode", "When PFL output is started",
                         "When PFL output is stopped", "When non-player PFL output is started",
                         "When non-player PFL output is stopped"}));
  EXPECT_EQ(combo->currentIndex(), 0);
  // Compares the list objects themselves, not their contents: the page must be editing the very
  // list it keeps for this kind.
  EXPECT_EQ(form->ActionList(), form->StandardList(salMenu));
  EXPECT_EQ(form->ActionList()->GetCount(), 0) << "no file: an empty list";

  // An action added to the menu list by the tool bar.
  Ref<IFactoryClass> automation;
  // The class is taken from those the page offers, so the test also fails if this action cannot be
  // added here.
  for (const auto& cls : form->AddClasses())
    if (cls->GetClassID() == QStringLiteral("AutomationOn")) automation = cls;
  ASSERT_TRUE(automation);
  // With a single class left to offer, the click on the add button can only mean this one.
  form->SetAddClasses({automation});
  {
    // Set up before the click so that the new action's form finds its answer waiting; the action
    // counts as added once OK is pressed there.
    TModalResponder responder({[](QWidget* modal) {
      QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnOK")), Qt::LeftButton);
    }});
    QTest::mouseClick(Find<QToolButton>(form.get(), QStringLiteral("tbAdd")), Qt::LeftButton);
    ASSERT_TRUE(test::RunEventsUntil([&] { return responder.Done(); }));
  }
  ASSERT_EQ(form->StandardList(salMenu)->GetCount(), 1);

  // Down to "When entering ON AIR mode" by keys: its stored list; back up: the unsaved edit is
  // there.
  combo->setFocus();
  // The ON AIR list is at index 4, so four key presses lead to it, and the page switches through
  // the three lists between on the way.
  for (int i = 0; i < int(salOnAir); ++i) QTest::keyClick(combo, Qt::Key_Down);
  ASSERT_EQ(combo->currentIndex(), int(salOnAir));
  EXPECT_EQ(form->ActionList(), form->StandardList(salOnAir));
  EXPECT_EQ(form->ActionList()->GetCount(), 2);
  // Removes the second of the two stored actions and leaves one, an edit made while this list is
  // the one shown.
  form->ActionList()->Delete(1);
  for (int i = 0; i < int(salOnAir); ++i) QTest::keyClick(combo, Qt::Key_Up);
  EXPECT_EQ(form->ActionList(), form->StandardList(salMenu));
  EXPECT_EQ(form->ActionList()->GetCount(), 1);
  // The ON AIR list is no longer shown, yet it still holds its edit: 2 - 1 = 1 action.
  EXPECT_EQ(form->StandardList(salOnAir)->GetCount(), 1);

  form->Save();
  // Save() covers the lists that were never shown or changed too, so an empty list also gets its
  // file.
  for (int i = 0; i < TEnum<TStandardActionList>::Count(); ++i) {
    const auto kind = TStandardActionList(i);
    SCOPED_TRACE(TEnum<TStandardActionList>::ToKey(kind).toStdString());
    EXPECT_TRUE(QFile::exists(StandardActionListFileName(gui.instance, kind)));
    // One action was added to the menu list and one of two was deleted from the ON AIR list; the
    // other eight stay empty.
    const int expected = kind == salMenu || kind == salOnAir ? 1 : 0;
    // Loads each list again from its file, so the count comes from what was written and not from
    // the page's own lists.
    EXPECT_EQ(LoadStandardActionList(gui.instance, kind)->GetCount(), expected);
  }
}

}  // namespace
}  // namespace velora
