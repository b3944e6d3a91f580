// The main form's item actions: the focus rule, the playlist file questions, the insert actions
// and the Insert menu (new items through the properties dialog), "Delete" and the browser's
// insert request.
#include <gtest/gtest.h>

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "editors/core_gui_module.h"
#include "editors/item/edit_playlist_item_form.h"
#include "framework/work_in_flight.h"
#include "main_form_test_support.h"
#include "model/simple_items.h"
#include "playout_ui/playlist/playback_tree_view.h"

namespace velora {
namespace {

using test::Find;
using test::RunEventsUntil;
using test::TFormStart;
using test::TModalResponder;

using test::EditingClasses;
using test::OnlyItemDialog;

void CloseDialogs() {
  for (const auto& dialog : OpenEditPlaylistItemForms())
    if (dialog) QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([] { return OpenEditPlaylistItemForms().empty(); }));
}

void Press(QWidget* modal, QMessageBox::StandardButton which) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  ASSERT_NE(box, nullptr) << modal->metaObject()->className();
  box->button(which)->click();
}

// Answers a text question; with `prompt`, the question must show that prompt.
auto Answer(const QString& text, const QString& prompt = {}) {
  return [text, prompt](QWidget* modal) {
    auto* dialog = qobject_cast<QInputDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    if (!prompt.isEmpty()) { EXPECT_EQ(dialog->labelText(), prompt); }
    dialog->setTextValue(text);
    dialog->accept();
  };
}

QAction* Action(TMainForm& form, const char* name) { return form.findChild<QAction*>(QString::fromLatin1(name)); }

void AddDummies(IPlaybackControl& control, IFactory& factory, std::initializer_list<const char*> titles) {
  for (const char* title : titles) {
    Ref<IPlaylistItem> item = factory.CreateDummyPlaylistItem();
    item->SetTitle(QString::fromLatin1(title));
    control.Add(item);
  }
}

QStringList Titles(IPlaylist& list) {
  QStringList titles;
  for (int i = 0; i < list.GetCount(); ++i) titles << list.GetItem(i)->GetTitle();
  return titles;
}

// The view gets the keyboard focus with a row focused (-1: none).
void FocusView(TMainForm& form, TPlaybackTreeView* view, int row) {
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  view->ForceUpdate();
  if (row >= 0)
    view->selectionModel()->setCurrentIndex(view->model()->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(RunEventsUntil([&] { return form.GetFocusedTreeView() == view; }));
}

TEST(MainFormActions, ItemActionsFollowTheViewsFocusAndTheLastFocusedViewStays) {
  TFormStart f(2);
  f.FixedPlacement();
  TAutoMainForm& form = f.Show();
  const std::vector<QAction*> focusActions{Action(form, "acDeleteItem"), Action(form, "acProperties"),
                                           Action(form, "acInsertFiles"), Action(form, "acInsertPlaylist"),
                                           Action(form, "acInsertContainer")};
  auto* insert = Find<QToolButton>(&form, QStringLiteral("tbInsert"));
  ASSERT_FALSE(form.AddableItemClasses().empty());
  QMenu* insertMenu = insert->menu();
  auto enabled = [&](bool expected) {
    for (QAction* action : focusActions) EXPECT_EQ(action->isEnabled(), expected) << action->objectName().toStdString();
    EXPECT_EQ(insert->isEnabled(), expected);
    for (QAction* entry : insertMenu->actions())
      if (entry->data().isValid()) { EXPECT_EQ(entry->isEnabled(), expected) << entry->text().toStdString(); }
  };
  form.UpdateActions();
  EXPECT_EQ(form.LastFocusedTreeView(), nullptr);
  enabled(false);
  // The remote file entry is not bound to the focus.
  EXPECT_TRUE(Action(form, "acInsertRemoteFile")->isEnabled());

  TPlaybackTreeView* second = form.PlaybackForm(1)->TreeView();
  FocusView(form, second, -1);
  EXPECT_EQ(form.LastFocusedTreeView(), second);
  enabled(true);
  // The focus goes elsewhere: the actions go off, the view stays the last focused one.
  Find<QToolButton>(&form, QStringLiteral("tbNew"))->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(RunEventsUntil([&] { return form.GetFocusedTreeView() == nullptr; }));
  enabled(false);
  EXPECT_EQ(form.LastFocusedTreeView(), second);
  FocusView(form, form.PlaybackForm(0)->TreeView(), -1);
  EXPECT_EQ(form.LastFocusedTreeView(), form.PlaybackForm(0)->TreeView());
}

TEST(MainFormActions, PlaylistFileQuestionsClearLoadAndSaveOnlyOnTheirAnswers) {
  TFormStart f(1);
  TAutoMainForm& form = f.Show();
  Ref<TPlaybackControl> control = f.s.Control(0);
  auto* newButton = Find<QToolButton>(&form, QStringLiteral("tbNew"));
  {
    // An empty playlist is left alone without a question.
    TModalResponder answers({});
    QTest::mouseClick(newButton, Qt::LeftButton);
    EXPECT_EQ(answers.Answered(), 0);
  }
  AddDummies(*control, *f.s.env.instance->GetFactory(), {"One", "Two"});
  {
    // "Clear playlist contents?": Enter is No.
    TModalResponder answers({[](QWidget* m) { QTest::keyClick(m, Qt::Key_Return); }});
    QTest::mouseClick(newButton, Qt::LeftButton);
    EXPECT_EQ(answers.Seen(), QStringList{"Confirmation"});
    EXPECT_EQ(control->GetCount(), 2);
  }
  // "Save current playlist content as default?": Enter is Yes and writes default0.vrp.
  QMenu* save = Find<QToolButton>(&form, QStringLiteral("tbSave"))->menu();
  QAction* saveDefault = save->actions().last();
  ASSERT_EQ(saveDefault->text(), QStringLiteral("Save Default Playlist"));
  {
    TModalResponder answers({[](QWidget* m) { QTest::keyClick(m, Qt::Key_Return); }});
    saveDefault->trigger();
    EXPECT_EQ(answers.Answered(), 1);
  }
  ASSERT_TRUE(QFile::exists(f.ConfigFolder() + QStringLiteral("/default0.vrp")));
  {
    TModalResponder answers({[](QWidget* m) { Press(m, QMessageBox::Yes); }});
    QTest::mouseClick(newButton, Qt::LeftButton);
    EXPECT_EQ(control->GetCount(), 0);
  }
  // Loading the default into an empty playlist asks nothing.
  QMenu* open = Find<QToolButton>(&form, QStringLiteral("tbOpen"))->menu();
  QAction* openDefault = nullptr;
  for (QAction* entry : open->actions())
    if (entry->text() == QStringLiteral("Open Default Playlist")) openDefault = entry;
  ASSERT_NE(openDefault, nullptr);
  openDefault->trigger();
  EXPECT_EQ(Titles(*control), QStringList({"One", "Two"}));
  {
    // With items: "Discard current playlist contents and load default playlist?", Enter is No.
    control->Delete(0);
    TModalResponder answers({[](QWidget* m) {
      EXPECT_EQ(qobject_cast<QMessageBox*>(m)->text(),
                QStringLiteral("Discard current playlist contents and load default playlist?"));
      QTest::keyClick(m, Qt::Key_Return);
    }});
    openDefault->trigger();
    EXPECT_EQ(answers.Answered(), 1);
    EXPECT_EQ(Titles(*control), QStringList({"Two"}));
  }
}

// Every posted message handled, with the virtual clock stepped meanwhile. A file item in the list
// is loaded by a player at once, and loading a remote file polls its transfer on the clock, which
// in a test moves only when told to: without the steps that load, and the shutdown, never end.
void SettleStepping(VirtualClock& clock) {
  const auto end = std::chrono::steady_clock::now() + test::kHangLimit;
  while (WorkInFlight() > 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "work still in flight";
    clock.Advance(std::chrono::milliseconds(10));
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

TEST(MainFormActions, NewItemsGoThroughThePropertiesDialogToTheInsertionPoint) {
  TFormStart f(1);
  f.FixedPlacement();
  f.StartEngine(EditingClasses());
  Ref<TPlaybackControl> control = f.s.Control(0);
  AddDummies(*control, *f.s.env.instance->GetFactory(), {"One", "Two", "Three"});
  TAutoMainForm& form = f.Show(EditingClasses());
  test::Settle();

  // No view ever had the focus: the remote file's item is dropped without a dialog.
  QAction* remote = Action(form, "acInsertRemoteFile");
  ASSERT_EQ(remote->text(), QStringLiteral("File on HTTP/FTP server..."));
  {
    TModalResponder answers({Answer(QStringLiteral("http://127.0.0.1:9/a.mp3"), QStringLiteral("URL"))});
    remote->trigger();
    EXPECT_EQ(answers.Seen(), QStringList{"Insert remote file"});
  }
  EXPECT_TRUE(OpenEditPlaylistItemForms().empty());

  TPlaybackTreeView* view = form.PlaybackForm(0)->TreeView();
  FocusView(form, view, 1);
  // The remote file: a file item for the address, marked new, inserted before the focused row
  // on OK. Nothing listens on the address, so the player's load fails at once.
  {
    TModalResponder answers({Answer(QStringLiteral("http://127.0.0.1:9/a.mp3"))});
    remote->trigger();
  }
  ASSERT_TRUE(RunEventsUntil([] { return OnlyItemDialog() != nullptr; }));
  TEditPlaylistItemForm* dialog = OnlyItemDialog();
  ASSERT_TRUE(dialog->IsNew());
  auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(dialog->Item());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetFilename(), QStringLiteral("http://127.0.0.1:9/a.mp3"));
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([] { return OpenEditPlaylistItemForms().empty(); }));
  ASSERT_EQ(control->GetCount(), 4);
  EXPECT_EQ(control->IndexOf(file), 1);
  SettleStepping(f.s.env.Clock());

  // An empty answer makes nothing.
  {
    TModalResponder answers({Answer(QString())});
    remote->trigger();
    EXPECT_EQ(answers.Answered(), 1);
  }
  EXPECT_TRUE(OpenEditPlaylistItemForms().empty());

  // The Insert menu: a stream asks for its address; Cancel inserts nothing, OK opens the dialog
  // on a stream item with that address.
  FocusView(form, view, 1);
  QAction* streamEntry = nullptr;
  for (QAction* entry : Find<QToolButton>(&form, QStringLiteral("tbInsert"))->menu()->actions())
    if (!streamEntry && entry->data().isValid() &&
        std::dynamic_pointer_cast<IStreamPlaylistItem>(
            form.AddableItemClasses()[size_t(entry->data().toInt())]->CreateInstance(f.s.env.instance)))
      streamEntry = entry;
  ASSERT_NE(streamEntry, nullptr);
  {
    TModalResponder answers({[](QWidget* m) {
      auto* dialog = qobject_cast<QInputDialog*>(m);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->labelText(), QStringLiteral("Enter URL"));
      dialog->reject();
    }});
    streamEntry->trigger();
    EXPECT_EQ(answers.Seen(), QStringList{"New Stream"});
  }
  EXPECT_TRUE(OpenEditPlaylistItemForms().empty());
  EXPECT_EQ(control->GetCount(), 4);
  FocusView(form, view, 1);
  {
    TModalResponder answers({Answer(QStringLiteral("http://radio.invalid/live"))});
    streamEntry->trigger();
  }
  ASSERT_TRUE(RunEventsUntil([] { return OnlyItemDialog() != nullptr; }));
  auto stream = std::dynamic_pointer_cast<IStreamPlaylistItem>(OnlyItemDialog()->Item());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetURL(), QStringLiteral("http://radio.invalid/live"));
  EXPECT_TRUE(OnlyItemDialog()->IsNew());
  CloseDialogs();
  EXPECT_EQ(control->GetCount(), 4);
}

TEST(MainFormActions, DeleteRemovesTheSelectedRowsOfTheFocusedView) {
  TFormStart f(1);
  f.FixedPlacement();
  TAutoMainForm& form = f.Show();
  Ref<TPlaybackControl> control = f.s.Control(0);
  AddDummies(*control, *f.s.env.instance->GetFactory(), {"One", "Two", "Three"});
  test::Settle();
  TPlaybackTreeView* view = form.PlaybackForm(0)->TreeView();
  FocusView(form, view, 1);
  QTest::keyClick(view, Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(Titles(*control), QStringList({"One", "Three"}));
}

TEST(MainFormActions, BrowserInsertGoesToPlaylistOneAtTheAskedPosition) {
  struct Case {
    const char* name;
    TInsertPosition position;
    Qt::KeyboardModifiers modifiers;
    int focusedRow;  // of playlist 1's view; -1: none
    QStringList expected;
  };
  const Case cases[] = {
      {"shift: top", ipAuto, Qt::ShiftModifier, 2, {"New", "One", "Two", "Three"}},
      {"ctrl: end", ipAuto, Qt::ControlModifier, 1, {"One", "Two", "Three", "New"}},
      {"cursor", ipAuto, {}, 2, {"One", "Two", "New", "Three"}},
      {"cursor without a focused row: end", ipCursor, {}, -1, {"One", "Two", "Three", "New"}},
      {"next", ipNext, {}, -1, {"New", "One", "Two", "Three"}},
      {"top", ipTop, Qt::ControlModifier, -1, {"New", "One", "Two", "Three"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFormStart f(2);
    f.FixedPlacement();
    TAutoMainForm& form = f.Show();
    Ref<TPlaybackControl> control = f.s.Control(0);
    AddDummies(*control, *f.s.env.instance->GetFactory(), {"One", "Two", "Three"});
    test::Settle();
    TPlaybackTreeView* view = form.PlaybackForm(0)->TreeView();
    view->ForceUpdate();
    if (c.focusedRow >= 0) FocusView(form, view, c.focusedRow);
    // The second playlist's view holds the focus: the items still go to playlist 1.
    FocusView(form, form.PlaybackForm(1)->TreeView(), -1);
    Ref<IPlaylist> items = f.s.env.instance->GetFactory()->CreatePlaylist();
    Ref<IPlaylistItem> item = f.s.env.instance->GetFactory()->CreateDummyPlaylistItem();
    item->SetTitle(QStringLiteral("New"));
    items->Add(item);
    form.BrowserInsert(items, c.position, c.modifiers);
    EXPECT_EQ(Titles(*control), c.expected);
    EXPECT_EQ(f.s.Control(1)->GetCount(), 0);
  }
}

TEST(MainFormActions, ConfirmedMenuActionsRunOnlyAfterYes) {
  TFormStart f;
  f.StartEngine();
  {
    auto actions = std::dynamic_pointer_cast<IActionList>(f.s.env.instance->GetFactory()->CreateActionList());
    auto jingle = CreateObject<TExecuteCommandAction>(f.s.env.instance);
    jingle->SetCommand(QStringLiteral("JINGLE"));
    jingle->SetOptions({aoConfirmationDialog});
    actions->Add(jingle);
    SaveStandardActionList(f.s.env.instance, salMenu, actions);
  }
  TAutoMainForm& form = f.Show();
  QAction* entry = Find<QToolButton>(&form, QStringLiteral("tbActions"))->menu()->actions().at(0);
  test::TBroadcasts seen(*f.s.env.instance, {"EXECUTE"});
  {
    // "Run action "%s"?": No runs nothing.
    TModalResponder answers({[](QWidget* m) {
      EXPECT_TRUE(qobject_cast<QMessageBox*>(m)->text().startsWith(QStringLiteral("Run action \"")));
      Press(m, QMessageBox::No);
    }});
    entry->trigger();
    EXPECT_EQ(answers.Answered(), 1);
  }
  test::Settle();
  EXPECT_TRUE(seen.Seen().isEmpty());
  {
    // Enter is Yes: the action runs on the instance's execution thread.
    TModalResponder answers({[](QWidget* m) { QTest::keyClick(m, Qt::Key_Return); }});
    entry->trigger();
    EXPECT_EQ(answers.Answered(), 1);
  }
  ASSERT_TRUE(RunEventsUntil([&] { return !seen.Seen().isEmpty(); }));
  EXPECT_EQ(seen.Seen(), QStringList({"EXECUTE JINGLE"}));
}

}  // namespace
}  // namespace velora
