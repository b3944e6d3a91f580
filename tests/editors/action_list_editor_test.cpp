// The action list editor on a real instance (the core module's action kinds): rows in list order
// under one hidden column, renaming in place sets the title, Load and Save through the file
// dialogs with the action-list filter, and the add button's choice between one class and a menu.
#include <gtest/gtest.h>

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QPushButton>
#include <QToolButton>

#include "application/factory.h"
#include "editors/actions/action_list_editor.h"
#include "editors_test_support.h"
#include "framework/exception.h"
#include "framework/instance_object.h"
#include "gui/gui_test_support.h"
#include "model/standard_action_kinds.h"

namespace velora {
namespace {

using test::Find;
using test::TGUIInstance;
using test::TModalResponder;

// Drives the action list form against a live instance built in a temporary folder. Each test fills
// an IActionList, hands it to the form with SetActionList, works the form through its view, its
// named QActions or its click methods, and compares the rows of the view's model with the list.
// Members are destroyed in reverse order, so the form goes before the instance it was given, and
// the instance before the folder it was built on.
class ActionListEditor : public ::testing::Test {
 protected:
  ActionListEditor() : gui_(root_.path()) {
    form_ = std::make_unique<TEditActionListForm>(nullptr, gui_.instance);
    form_->resize(400, 300);
  }
  Ref<IAction> NewAction(const char* id, const QString& data = {}) {
    // A kind that is not a string action fails the cast below, so its data argument is dropped
    // silently; that is why "AutomationOn" can be made without one.
    auto action = std::dynamic_pointer_cast<IAction>(
        gui_.instance->GetFactory()->CreateObjectByClassID(QString::fromLatin1(IAction::IID), id));
    if (auto text = std::dynamic_pointer_cast<IBaseStringAction>(action)) text->SetData(data);
    return action;
  }
  Ref<IActionList> NewList() { return FactoryOf(gui_.instance).CreateActionList(); }
  QStringList Rows() {
    QStringList rows;
    // Reading the model instead of the painted view lets this work on a form that was never shown.
    auto& model = form_->TreeView()->Model();
    for (int i = 0; i < model.rowCount(); ++i) rows << model.data(model.index(i, 0), Qt::DisplayRole).toString();
    return rows;
  }
  // Runs the GUI thread until the view shows what the list holds.
  void Settle(int rows) {
    // The assertion leaves only this helper: after five seconds without the expected count the
    // failure is recorded and the calling test goes on.
    ASSERT_TRUE(test::RunEventsUntil([&] { return form_->TreeView()->Model().rowCount() == rows; }, 5000));
  }
  // Gives null for an unknown object name, and the callers dereference the result at once, so the
  // names must match those set in the form.
  QAction* Action(const char* name) { return form_->findChild<QAction*>(QString::fromLatin1(name)); }

  QTemporaryDir root_;
  TGUIInstance gui_;
  std::unique_ptr<TEditActionListForm> form_;
};

TEST_F(ActionListEditor, RowsFollowTheListInOrderUnderOneHiddenUnsortedColumn) {
  Ref<IActionList> list = NewList();
  // The paths go in descending order, so a view that sorted by them would show the first two rows
  // the other way round.
  list->Add(NewAction("PlayFile", QStringLiteral("/z.mp3")));
  list->Add(NewAction("PlayFile", QStringLiteral("/a.mp3")));
  list->Add(NewAction("AutomationOn"));
  form_->SetActionList(list);
  form_->show();
  // The captions come from the items themselves, which keeps the test independent of their
  // wording.
  const QStringList expected{list->GetItem(0)->GetCaption(), list->GetItem(1)->GetCaption(),
                             list->GetItem(2)->GetCaption()};
  EXPECT_EQ(Rows(), expected);
  TBaseListTreeView* view = form_->TreeView();
  // A header also counts as invisible while its window is hidden, so this says something only
  // because the form was shown above.
  EXPECT_FALSE(view->header()->isVisible());
  EXPECT_EQ(view->Model().columnCount(), 1);
  EXPECT_EQ(view->Model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Action"));
  // Nothing sorts the rows: they are the order the actions run in.
  EXPECT_FALSE(view->header()->sectionsClickable());
  EXPECT_FALSE(view->IsSorted());
  EXPECT_THROW(TEditActionListForm::GetPath(), Exception);
  // EXPECT_THROW swallows the exception, so a second call is needed to read its message; if that
  // call did not throw, the check above would already have failed.
  try {
    TEditActionListForm::GetPath();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid call"));
  }
}

TEST_F(ActionListEditor, RenamingInPlaceSetsTheTitleAndAnEmptyTextShowsTheCaptionAgain) {
  Ref<IActionList> list = NewList();
  list->Add(NewAction("PlayFile", QStringLiteral("/jingle.mp3")));
  form_->SetActionList(list);
  form_->show();
  // The key presses below need a focused view and a visible editor, so the window has to be on
  // screen first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  // Taken before the first rename, because the second case expects this text back once the title
  // is empty.
  const QString caption = list->GetItem(0)->GetCaption();
  TBaseListTreeView* view = form_->TreeView();
  const QModelIndex row = view->Model().index(0, 0);
  // The cases build on each other: the first gives the row a title, the second opens the same row
  // with that title in place and clears it.
  struct Case {
    QString typed, title, shown;
  } cases[] = {{QStringLiteral("Station jingle"), QStringLiteral("Station jingle"), QStringLiteral("Station jingle")},
               {QString(), QString(), caption}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    view->setCurrentIndex(row);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F2);
    QLineEdit* editor = nullptr;
    // The editor closed in the first round can remain a child of the view until its deferred
    // deletion runs, so only a visible one counts.
    for (QLineEdit* e : view->findChildren<QLineEdit*>())
      if (e->isVisible()) editor = e;
    ASSERT_NE(editor, nullptr) << "F2 edits the row in place";
    editor->selectAll();
    // Typing an empty string would send no keys and leave the old title standing, so the selected
    // text is deleted instead.
    if (c.typed.isEmpty()) QTest::keyClick(editor, Qt::Key_Delete);
    else QTest::keyClicks(editor, c.typed);
    // What Return asks of the delegate (which Qt does from the event loop), done at once.
    QAbstractItemDelegate* delegate = view->itemDelegateForIndex(row);
    // The commit has to come first: it writes the editor's text to the model, while closing gives
    // the editor up.
    emit delegate->commitData(editor);
    emit delegate->closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
    EXPECT_EQ(list->GetItem(0)->GetTitle(), c.title);
    EXPECT_EQ(Rows(), QStringList{c.shown});
  }
}

TEST_F(ActionListEditor, WithoutAListTheViewIsEmptyAndLoadAndSaveAreOff) {
  form_->SetActionList(nullptr);
  EXPECT_EQ(Rows(), QStringList());
  EXPECT_FALSE(Action("acLoad")->isEnabled());
  EXPECT_FALSE(Action("acSave")->isEnabled());
  // Having a list is what counts, not having rows: an empty one already turns both actions on.
  form_->SetActionList(NewList());
  EXPECT_TRUE(Action("acLoad")->isEnabled());
  EXPECT_TRUE(Action("acSave")->isEnabled());
}

TEST_F(ActionListEditor, SaveAddsTheExtensionAndLoadReadsTheFileBackEqual) {
  Ref<IActionList> list = NewList();
  // One item carries data and the other a title, so the round trip covers both.
  list->Add(NewAction("PlayFile", QStringLiteral("/news.mp3")));
  list->Add(NewAction("AutomationOff"));
  list->GetItem(1)->SetTitle(QStringLiteral("Stop the automation"));
  form_->SetActionList(list);
  QStringList filters;
  {
    // The responder must exist before SaveClick, which does not return until the modal dialog has
    // been answered.
    TModalResponder responder({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save Action List"));
      filters = dialog->nameFilters();
      dialog->setDirectory(root_.path());
      dialog->selectFile(QStringLiteral("evening"));
      // QFileDialog declares accept as protected; through QDialog it is public, and the virtual
      // call still runs the file dialog's own version.
      static_cast<QDialog*>(dialog)->accept();
    }});
    form_->SaveClick();
    EXPECT_TRUE(responder.Done());
  }
  const QString file = root_.filePath(QStringLiteral("evening.vra"));
  ASSERT_TRUE(QFile::exists(file)) << "a name typed without extension gets .vra";
  ASSERT_FALSE(filters.isEmpty());
  EXPECT_TRUE(filters.front().contains(QStringLiteral("*.vra"))) << filters.join(QLatin1Char(';')).toStdString();
  // Nothing but the file itself is left in the folder: it was written in one piece.
  QStringList left = QDir(root_.path()).entryList(QDir::Files);
  EXPECT_EQ(left, QStringList{QStringLiteral("evening.vra")});

  // A second, empty list: two items in it afterwards can only have come from the file, and show
  // that loading fills the list the form was given.
  Ref<IActionList> other = NewList();
  form_->SetActionList(other);
  {
    TModalResponder responder({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Load Action List"));
      dialog->selectFile(file);
      static_cast<QDialog*>(dialog)->accept();
    }});
    form_->LoadClick();
    EXPECT_TRUE(responder.Done());
  }
  ASSERT_EQ(other->GetCount(), 2);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(other->GetItem(i)->Equals(list->GetItem(i))) << i;
  // The rows may follow the list only after some events have run, so their texts are read once
  // there are two.
  Settle(2);
  EXPECT_EQ(Rows(), (QStringList{list->GetItem(0)->GetCaption(), QStringLiteral("Stop the automation")}));

  // Cancelling the dialog leaves the list alone.
  {
    TModalResponder responder({[](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); }});
    form_->LoadClick();
  }
  EXPECT_EQ(other->GetCount(), 2);
}

TEST_F(ActionListEditor, AddOffersTheFactorysActionClassesAndOneClassIsAddedAtOnce) {
  const auto classes = FactoryOf(gui_.instance).GetClasses(QString::fromLatin1(IAction::IID));
  ASSERT_GT(classes.size(), 1u);
  // The sizes must agree before the loop, which uses one index for both lists.
  ASSERT_EQ(form_->AddClasses().size(), classes.size());
  for (size_t i = 0; i < classes.size(); ++i) EXPECT_EQ(form_->AddClasses()[i], classes[i]) << i;
  form_->SetActionList(NewList());
  auto* add = Find<QToolButton>(form_.get(), QStringLiteral("tbAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_NE(add->menu(), nullptr) << "several classes: a menu";

  // One class of a kind without settings of its own: added at once, its form answered with OK.
  Ref<IFactoryClass> automation;
  for (const auto& cls : classes)
    if (cls->GetClassID() == QStringLiteral("AutomationOn")) automation = cls;
  ASSERT_TRUE(automation);
  // With a single class there is nothing to choose, so the button loses its menu and AddClick goes
  // straight to that class.
  form_->SetAddClasses({automation});
  EXPECT_EQ(add->menu(), nullptr);
  TModalResponder responder({[](QWidget* modal) {
    QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnOK")), Qt::LeftButton);
  }});
  form_->AddClick();
  ASSERT_EQ(form_->ActionList()->GetCount(), 1);
  // The class information is asked of the object behind the interface, hence the cast.
  auto added = std::dynamic_pointer_cast<TInstanceObject>(form_->ActionList()->GetItem(0));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->GetClassInfo()->GetClassID(), QStringLiteral("AutomationOn"));
}

}  // namespace
}  // namespace velora
