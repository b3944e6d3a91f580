// The database manager on a seeded SQLite music database: its title and station choice, the
// command table's rules per user level, the storages offered for synchronisation, the status bar's
// progress, the remote "DB EDIT" command, stepping through hours, the save question on leaving and
// the sub-window opened for a connection from another window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QProgressBar>
#include <QProcess>
#include <QStatusBar>
#include <QTabWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "application/database_list.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/standard_actions.h"
#include "editors/item/edit_playlist_item_form.h"
#include "exchange/db_filters.h"
#include "exchange/db_storage.h"
#include "exchange/file_storage.h"
#include "framework/message.h"
#include "framework/progress_indicator.h"
#include "framework/time_values.h"
#include "framework/version.h"
#include "gui/database_window.h"
#include "gui/gui_test_support.h"
#include "gui/gui_instance.h"
#include "gui/progress_form.h"
#include "gui/system_log_viewer.h"
#include "application/text_format.h"
#include "model/simple_items.h"
#include "musicdb/db_templates.h"
#include "musicdb_ui/db_admin_template_grid.h"
#include "musicdb_ui/db_import_select_files_form.h"
#include "musicdb_ui/db_import_files_form.h"
#include "model/playlist_storage.h"
#include <QComboBox>
#include "musicdb_ui/db_scheduler_forms.h"
#include "musicdb_ui/worker_progress.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/db_permissions.h"
#include "message_box_answers.h"
#include "musicdb_ui/db_admin_forms.h"
#include "musicdb_ui/db_browser_tree_view.h"
#include "musicdb_ui/db_item_tree_view.h"
#include "musicdb_ui/db_main_form.h"
#include "musicdb_ui/db_select_playlist_form.h"
#include "musicdb_ui/db_playlist_views.h"
#include "scripting/scripting_module.h"
#include "engine/bass_audio_module.h"
#include "editors/item/mix_editor_form.h"
#include "musicdb/database_playlist.h"
#include "application/builtin_kinds.h"

namespace velora {
namespace {

using test::RunEventsUntil;
using test::TModalResponder;

// Base of the window tests in this file. It holds one main window at a time in `form`, and its
// helpers drive that window with real mouse and key events. The optional module list goes through
// to the connection fixture, so a derived fixture can run the same helpers on an instance with
// further modules. The helpers that use `form` need a call of Open first.
class DBMainFormTest : public DBConnectionFixture {
 protected:
  explicit DBMainFormTest(const TModuleClassList* modules = nullptr) : DBConnectionFixture(false, modules) {}
  // The window goes first, while the connection and the instance it works on still exist. The two
  // defaults are static and would outlive this test, so they are cleared before the base fixture
  // takes its database down; otherwise the next window could start on a connection of a finished
  // test.
  void TearDown() override {
    form.reset();
    TDBMainForm::SetDefaultConnection(nullptr);
    TDBMainForm::SetDefaultInstance(nullptr);
    DBConnectionFixture::TearDown();
  }
  // Opens a second kind of connection, one capped at `level`. The cap is set before SetActiveSync
  // connects, so the connection is already limited when a window first asks for its permissions.
  // ConnectedAs(ulDJ), for example, gives a window that may edit playlists but may not create
  // folders.
  Ref<TBaseDBConnection> ConnectedAs(TDBUserLevel level) {
    auto c = NewConnection(dbid);
    c->SetLimitUserLevel(level);
    c->SetActiveSync();
    return c;
  }
  // Shows a new main window on `c`. The constructor is handed no more than a parent, so instance
  // and connection reach it through the static defaults, which must be set before it runs. The
  // window is shown and exposed before returning because the click helpers need laid-out widgets.
  // The returned reference dies with the next reset of `form`; loops therefore reset it themselves
  // before opening again, as make_unique would build the new window while the old one still
  // stands.
  TDBMainForm& Open(const Ref<TBaseDBConnection>& c) {
    TDBMainForm::SetDefaultInstance(instance);
    TDBMainForm::SetDefaultConnection(c);
    form = std::make_unique<TDBMainForm>(nullptr);
    form->resize(1280, 720);
    form->show();
    // EXPECT and not ASSERT: the fatal form returns without a value and so cannot be used in a
    // function that returns a reference.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return *form;
  }
  // Stores a file item in the "unsorted" folder and returns its database ID, which the tests also
  // use as `items.idx` in SQL. The path is built from the title, so "Tone 1" becomes
  // <storageRoot>/pop/Tone 1.mp3; two items of one title would name the same file. Tests that need
  // the file on disk write it themselves.
  QString NewItem(const Ref<TBaseDBConnection>& c, const QString& title) {
    Ref<IPlaylistItem> item = FileItem(storageRoot + QStringLiteral("/pop/%1.mp3").arg(title), title);
    return c->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))->GetDatabaseID();
  }
  // Clicks a category node as the operator does.
  void ClickNode(QStandardItem* node) {
    // Works on `form`, so a window must be open, and the node's parents must be expanded, since a
    // row inside a collapsed branch has an empty rectangle.
    TDBBrowserTreeView* tree = form->BrowserTree();
    // visualRect is relative to the viewport, so the row is scrolled into view first; without that
    // the centre of a far row would lie outside the viewport and the click would hit nothing.
    tree->scrollTo(node->index());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(node->index()).center());
  }
  // Finds the "Unsorted" node by opening the tree from the outside in: the database root, then the
  // folder root, then a search among its children by caption. A missing node is reported here, but
  // null is still returned, and ClickNode would then dereference it.
  static QStandardItem* Unsorted(TDBMainForm& f) {
    f.BrowserTree()->Expand(f.BrowserTree()->DBRoot());
    f.BrowserTree()->Expand(f.BrowserTree()->FolderRoot());
    QStandardItem* node = TDBBrowserTreeView::ChildByCaption(f.BrowserTree()->FolderRoot(), QStringLiteral("Unsorted"));
    EXPECT_NE(node, nullptr);
    return node;
  }
  // Clicks the toolbar button of an action.
  static void ClickAction(QToolBar* bar, QAction* action) {
    // widgetForAction gives null for an action that is not on this bar. The ASSERT leaves this
    // helper alone and not the calling test, which goes on with its next line. A disabled button
    // ignores the click, so tests call UpdateActions beforehand where the last step changed what
    // is allowed.
    QWidget* button = bar->widgetForAction(action);
    ASSERT_NE(button, nullptr) << action->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // Chooses a menu entry with the mouse: the menu bar's title, then the entry in each sub-menu.
  // The last click may open a modal window, which a responder answers.
  static void ChooseMenu(TDBMainForm& f, const QStringList& path) {
    // Walks the path one level per click. For {"Database", "Export", "Clone database..."} the
    // bar's title opens the first menu, the pass with i = 1 opens the Export sub-menu and the pass
    // with i = 2 triggers the command. A command that runs a modal window blocks inside that last
    // click, so its responder has to exist before this helper is called.
    auto* bar = f.findChild<QMenuBar*>(QStringLiteral("mmMain"));
    ASSERT_NE(bar, nullptr);
    // Compares texts without the mnemonic marker, so "&Help" matches "Help". The first match wins
    // and a missing entry gives null, which the callers below turn into a failure naming the path
    // element.
    const auto entry = [](const QList<QAction*>& actions, const QString& text) -> QAction* {
      for (QAction* a : actions)
        if (a->text().remove(u'&') == text) return a;
      return nullptr;
    };
    QAction* top = entry(bar->actions(), path[0]);
    ASSERT_NE(top, nullptr) << path[0].toStdString();
    // The titles in a menu bar are not widgets of their own; the place to click comes from
    // actionGeometry, in the bar's coordinates.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
    QMenu* menu = top->menu();
    for (qsizetype i = 1; i < path.size(); ++i) {
      // The menu pops up through the event loop, so its geometry can be used only once it is
      // visible. The failure text names the entry that should have opened it, hence i - 1.
      ASSERT_TRUE(RunEventsUntil([&] { return menu->isVisible(); }, 5000)) << path[i - 1].toStdString();
      QAction* a = entry(menu->actions(), path[i]);
      ASSERT_NE(a, nullptr) << path[i].toStdString();
      // A hidden or disabled entry would swallow the click silently and the test would fail much
      // later, at a wait for a window. The check turns this into a failure that names the entry.
      ASSERT_TRUE(a->isVisible() && a->isEnabled()) << path[i].toStdString();
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
      // Descends when the clicked entry carries a sub-menu. For the last path element there is
      // usually none, and the loop ends with `menu` left as it was.
      if (a->menu()) menu = a->menu();
    }
  }
  // Owns the shown window. It is null before the first Open and after a reset, and TearDown
  // empties it before the connection goes away.
  std::unique_ptr<TDBMainForm> form;
};

// Chooses entries of the popup menus a click opens, each by its text in the menu open at that
// moment (an entry with a sub-menu opens it); with no entries left the open menu is closed with
// Escape. `firstEntries` gets the texts of the first menu's entries.
class TPopupChooser {
 public:
  // Has to be constructed before the click that opens the menu: a popup runs its own event loop
  // inside that click, and from there only the timer can still reach the test. Polling every 5 ms
  // works in such nested loops as well. The timer is a member, so it stops together with the
  // chooser and no poll can arrive on a destroyed object.
  explicit TPopupChooser(QStringList path, QStringList* firstEntries = nullptr)
      : path_(std::move(path)), firstEntries_(firstEntries) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(5);
  }
  // Tells that the last entry has been picked, not that its command has ended: the flag is raised
  // just before the final click. Callers therefore also wait until no popup or modal window is
  // left, or for the responder that answers the command's windows.
  bool Done() const { return done_; }

 private:
  // One tick: looks at the popup that is active right now and makes at most one choice in it. With
  // the path {"Morning", "Pop"}, one tick clicks "Morning" in the first menu, a later one finds
  // the sub-menu active and clicks "Pop" there.
  void Poll() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // The comparison with `last_` keeps a menu from being handled twice. After a click on an entry
    // with a sub-menu the parent stays the active popup for a moment, and without the check the
    // next path element would be looked up in the wrong menu.
    if (done_ || !menu || !menu->isVisible() || menu == last_) return;
    last_ = menu;
    // Records the texts of the first menu and then drops the pointer, so the entries of sub-menus
    // are not mixed in. A separator is noted as "-", which lets a test compare the layout as well
    // as the texts.
    if (firstEntries_) {
      for (QAction* a : menu->actions()) *firstEntries_ << (a->isSeparator() ? QStringLiteral("-") : a->text());
      firstEntries_ = nullptr;
    }
    if (path_.isEmpty()) {
      done_ = true;
      // `done_` is already set when Escape is sent, as closing the menu lets the blocked opener
      // continue and the test may ask Done at once.
      QTest::keyClick(menu, Qt::Key_Escape);
      return;
    }
    const QString text = path_.takeFirst();
    for (QAction* a : menu->actions())
      if (a->text() == text) {
        // Set before the click because the click may run the whole command, modal windows
        // included, before it returns. The timer keeps firing during that time, and the guard at
        // the top of Poll then ends those ticks at once.
        if (path_.isEmpty()) done_ = true;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        return;
      }
    // Without closing the menu its event loop would go on and the test would hang in the opening
    // click. Failing, marking the work as done and closing lets the test reach its own checks.
    ADD_FAILURE() << "no entry " << text.toStdString();
    done_ = true;
    menu->close();
  }
  // Entries still to choose, taken from the front. The texts are compared as they stand, without
  // removing a mnemonic marker as ChooseMenu does.
  QStringList path_;
  QStringList* firstEntries_;
  QTimer timer_;
  // A QPointer turns null when the menu is deleted, so a later menu that happens to get the same
  // address is not taken for the one already handled.
  QPointer<QMenu> last_;
  bool done_ = false;
};

// Follows one index through three places: entry 1 of the connection's station list, tab 1 and
// entry 1 of the station menu. A click on the tab must change the connection's station, the title
// and the check mark together. In the list the name is what GetStation returns, and the value is
// the text the title shows.
TEST_P(DBMainFormTest, TitleAndStationChoiceFollowTheConnectionsStations) {
  auto c = Connected();
  TDBMainForm& f = Open(c);
  Ref<IStrings> stations = c->GetStations();
  ASSERT_EQ(stations->GetCount(), 2);
  const QString caption = c->GetCaption();
  EXPECT_EQ(f.windowTitle(), QStringLiteral("ZENTARO DB - %1 - %2").arg(caption, stations->GetValueFromIndex(0)));
  // The visibility of a menu in the bar is that of its menuAction; the QMenu itself is a popup and
  // is hidden while it is closed.
  EXPECT_TRUE(f.mnuStation->menuAction()->isVisible());
  ASSERT_TRUE(f.tsStation->isVisible());
  ASSERT_EQ(f.tsStation->count(), 2);
  QTest::mouseClick(f.tsStation, Qt::LeftButton, {}, f.tsStation->tabRect(1).center());
  EXPECT_EQ(c->GetStation(), stations->GetName(1));
  EXPECT_EQ(f.windowTitle(), QStringLiteral("ZENTARO DB - %1 - %2").arg(caption, stations->GetValueFromIndex(1)));
  EXPECT_TRUE(f.mnuStation->actions().at(1)->isChecked());
  EXPECT_FALSE(f.mnuStation->actions().at(0)->isChecked());

  // A sub-window leaves the station to its owner.
  QWidget owner;
  // The sub-window is created but not shown here. isVisible would thus be false whatever its tabs
  // were set to; isVisibleTo(sub) answers whether the tabs would show if the window did.
  TDBMainForm* sub = TDBMainForm::CreateAsSubWindow(&owner, c, instance);
  EXPECT_FALSE(sub->mnuStation->menuAction()->isVisible());
  EXPECT_FALSE(sub->tsStation->isVisibleTo(sub));
  EXPECT_TRUE(sub->IsSubWindow());
}

// Removes one of the fixture's two stations before the connection is made and the window opened.
// With a single station there is nothing to choose, so the tabs and the menu are hidden, and the
// title ends after the caption instead of adding " - " and the station.
TEST_P(DBMainFormTest, OneStationShowsNeitherStationMenuNorTabs) {
  Exec(QStringLiteral("DELETE FROM stations WHERE idx=3"));
  auto c = Connected();
  TDBMainForm& f = Open(c);
  EXPECT_EQ(f.windowTitle(), QStringLiteral("ZENTARO DB - ") + c->GetCaption());
  EXPECT_FALSE(f.mnuStation->menuAction()->isVisible());
  EXPECT_FALSE(f.tsStation->isVisible());
}

// What one user level may do. `readOnlyPlaylist` describes the list itself, the other flags the
// enabled state of commands.
struct TLevelCase {
  TDBUserLevel level;
  bool newFolder, playlistEdits, synchronize, readOnlyPlaylist;
};

// Opens a window for each level and compares its commands with the table. The rights grow from row
// to row: playlist edits begin at ulDJ, new folders at ulFolderManager, synchronising at
// ulManager, and cloning and the console at ulAdmin. The playlist is read-only exactly in the rows
// without playlist edits.
TEST_P(DBMainFormTest, CommandStateFollowsTheUserLevel) {
  static const TLevelCase cases[] = {
      {ulReadOnly, false, false, false, true}, {ulStudio, false, false, false, true},
      {ulDJ, false, true, false, false},       {ulFolderManager, true, true, false, false},
      {ulManager, true, true, true, false},    {ulAdmin, true, true, true, false},
  };
  for (const TLevelCase& k : cases) {
    SCOPED_TRACE(int(k.level));
    // Destroys the window of the previous level first, so that two windows on different rights do
    // not overlap while the new one is built.
    form.reset();
    TDBMainForm& f = Open(ConnectedAs(k.level));
    f.BrowserTree()->Expand(f.BrowserTree()->DBRoot());
    // The library commands depend on the selected node as well as on the level, so a known node is
    // clicked before looking. On the Folders node a new folder can be allowed while deleting it or
    // adding an item is not, whatever the level.
    ClickNode(f.BrowserTree()->FolderRoot());
    // Brings the enabled states up to date at this point; the checks below read them directly,
    // without running the event loop in between.
    f.UpdateActions();
    EXPECT_EQ(f.acLibraryNewFolder->isEnabled(), k.newFolder);
    EXPECT_FALSE(f.acLibraryDeleteFolder->isEnabled());
    EXPECT_FALSE(f.acLibraryNewItem->isEnabled());  // the Folders node takes no items
    EXPECT_FALSE(f.acLibraryDeleteItem->isEnabled());
    EXPECT_EQ(f.acLibrarySynchronize->isEnabled(), k.synchronize);
    EXPECT_FALSE(f.acPlaylistSave->isEnabled());   // nothing changed
    EXPECT_FALSE(f.acPlaylistClear->isEnabled());  // nothing to clear
    for (QAction* a : {f.acPlaylistInsert, f.acPlaylistGenerate, f.acPlaylistImport})
      EXPECT_EQ(a->isEnabled(), k.playlistEdits) << a->objectName().toStdString();
    EXPECT_EQ(f.btnPlaylistAttributes->isEnabled(), k.playlistEdits);
    EXPECT_EQ(f.PlaylistView()->ReadOnly(), k.readOnlyPlaylist);
    // Clone, console and scripts are the administrator's.
    EXPECT_EQ(f.acLibraryCloneDatabase->isEnabled(), k.level == ulAdmin);
    // The console has the same threshold as cloning, so both are compared with the level itself
    // and not with a column of the table.
    EXPECT_EQ(f.acSQLConsole->isEnabled(), k.level == ulAdmin);
    // The "Unsorted" node takes new items from a manager on.
    ClickNode(Unsorted(f));
    f.UpdateActions();
    // New items share their threshold with synchronising, a manager, so the `synchronize` column
    // serves for both. A change to one of the two rules would need a column of its own.
    EXPECT_EQ(f.acLibraryNewItem->isEnabled(), k.synchronize);
  }
}

// The user level alone does not allow deleting: the general permission gpDeleteFiles has to be
// there too. The same administrator connection is used for both passes, and the sole difference
// between them is that one permission.
TEST_P(DBMainFormTest, DeleteItemNeedsTheDeletePermissionEvenForAnAdministrator) {
  auto c = Connected();
  NewItem(c, QStringLiteral("Tone 1"));
  for (bool permitted : {true, false}) {
    SCOPED_TRACE(permitted);
    form.reset();
    TDBMainForm& f = Open(c);
    ASSERT_EQ(f.Permissions()->GetUserLevel(), ulAdmin);
    // Set on the permissions of this window after it was opened, and before the item is selected
    // and the commands are updated. The next pass opens a new window and sets its own.
    f.Permissions()->SetGeneralPermissions(permitted ? TDBGeneralPermissions{gpDownloadFiles, gpDeleteFiles}
                                                     : TDBGeneralPermissions{gpDownloadFiles});
    ClickNode(Unsorted(f));
    // The list fills while events run, so the row has to be waited for before its rectangle is
    // asked for; the rectangle of a missing row is empty.
    ASSERT_TRUE(RunEventsUntil([&] { return f.ItemList()->RowCount() == 1; }, 5000));
    TDBItemTreeView* list = f.ItemList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    f.UpdateActions();
    EXPECT_EQ(f.acLibraryDeleteItem->isEnabled(), permitted);
    // The status line counts the listed and the selected items and adds the length of the
    // selection. The word "items" is the same for one as for many, and the expected length of this
    // selection is zero.
    EXPECT_EQ(f.lblStatus->text(), QStringLiteral("1 items, 1 items selected, 00:00:00"));
  }
}

// Moves the storage "Three" to a location of the form "dbserver:...", which this machine cannot
// reach as a folder. The menu still lists it, by its bare name and disabled, while a local storage
// shows its location in brackets and can be chosen.
TEST_P(DBMainFormTest, SynchronizeOffersEachLocalStorageAndDisablesOthers) {
  Exec(QStringLiteral("UPDATE storages SET defaultLocation='dbserver:elsewhere' WHERE name='Three'"));
  auto c = Connected();
  TDBMainForm& f = Open(c);
  const QList<QAction*> entries = f.mnuSynchronize->actions();
  ASSERT_EQ(entries.size(), 3);
  // An entry's data is the key of its storage; handing it back to the connection gives the
  // location that the text must contain.
  EXPECT_EQ(entries[0]->text(), QStringLiteral("One (%1)").arg(c->GetStorageLocation(entries[0]->data().toString())));
  EXPECT_TRUE(entries[0]->isEnabled());
  EXPECT_TRUE(entries[1]->isEnabled());
  EXPECT_EQ(entries[2]->text(), QStringLiteral("Three"));
  EXPECT_FALSE(entries[2]->isEnabled());
  // The toolbar button shares the menu object itself, so the entries checked above are the ones it
  // offers as well.
  EXPECT_EQ(f.btnSynchronize->menu(), f.mnuSynchronize);

  form.reset();
  // The window is gone before the storages are deleted, and the next one opens on a connection of
  // its own. With no storage left the menu holds one disabled entry as an explanation and does not
  // come up empty.
  Exec(QStringLiteral("DELETE FROM storages"));
  TDBMainForm& empty = Open(Connected());
  ASSERT_EQ(empty.mnuSynchronize->actions().size(), 1);
  EXPECT_EQ(empty.mnuSynchronize->actions()[0]->text(), QStringLiteral("No storages"));
  EXPECT_FALSE(empty.mnuSynchronize->actions()[0]->isEnabled());
}

// QProgressBar counts in int, while the indicator takes 64-bit values. The window divides a large
// maximum and the positions by one common factor. The test also follows the status label, which
// shows the current item during the work and must get its former text back afterwards.
TEST_P(DBMainFormTest, StatusBarProgressScalesLargeMaximaAndRestoresTheStatusText) {
  TDBMainForm& f = Open(Connected());
  const QString before = f.lblStatus->text();
  Ref<IProgressIndicator> progress = f.ProgressIndicator();
  progress->StartProgress();
  EXPECT_TRUE(f.pbProgress->isVisible());
  // 2^33 is 8589934592. Divided by 4 it is 2147483648, one more than an int can hold, so 5 is the
  // smallest whole factor that fits. The bar's maximum is then 1717986918, and half the work,
  // 4294967296, stands at 858993459.
  const int64_t max = int64_t(1) << 33;
  progress->SetMax(max);
  EXPECT_EQ(f.ProgressFactor(), 5);
  EXPECT_EQ(f.pbProgress->maximum(), int(max / 5));
  progress->SetPosition(max / 2);
  EXPECT_EQ(f.pbProgress->value(), int((max / 2) / 5));
  // A small maximum after a large one: the text must show the plain counts 3 and 10, not values
  // divided by the earlier factor of 5.
  progress->SetMax(10);
  progress->SetPosition(3);
  progress->SetCurrentItem(QStringLiteral("Tone"));
  EXPECT_EQ(f.lblStatus->text(), QStringLiteral("(3/10) Tone"));
  // The cancel flag stays readable while the work is still running and is cleared by StopProgress,
  // so a cancelled run does not stop the next one before it starts.
  progress->Cancel();
  EXPECT_TRUE(progress->WasCanceled());
  progress->StopProgress();
  EXPECT_FALSE(progress->WasCanceled());
  EXPECT_FALSE(f.pbProgress->isVisible());
  EXPECT_EQ(f.lblStatus->text(), before);
}

// Sends the command as a message, the way it arrives from outside the window. Three rules are
// followed: a longer word such as EDITX is not taken for EDIT, the first command opens a window,
// and a repeated command for the same item brings that window back instead of opening a second.
TEST_P(DBMainFormTest, RemoteEditCommandOpensOneWindowPerItem) {
  auto c = Connected();
  const QString id = NewItem(c, QStringLiteral("Tone 2"));
  TDBMainForm& f = Open(c);
  f.HandleMessage(NewMessage(0, QStringLiteral("EXECUTE"), {QStringLiteral("DB EDITX %1").arg(id)}));
  EXPECT_TRUE(f.EditItemForms().empty());
  f.HandleMessage(NewMessage(0, QStringLiteral("EXECUTE"), {QStringLiteral("DB EDIT %1").arg(id)}));
  ASSERT_EQ(f.EditItemForms().size(), 1u);
  // A borrowed pointer; the form keeps the window in its own list. After the click on OK it is not
  // used again, and the result is read from the database instead.
  TEditPlaylistItemForm* window = f.EditItemForms().front();
  EXPECT_EQ(window->Item()->GetTitle(), QStringLiteral("Tone 2"));
  // OK stores the edit in the database (this instance registers no item pages: the edit is made
  // on the window's working copy).
  window->ClonedItem()->SetTitle(QStringLiteral("Tone Two"));
  // Minimised so that the next command has something visible to do: the window count must stay at
  // one while the existing window is restored.
  window->showMinimized();
  f.HandleMessage(NewMessage(0, QStringLiteral("EXECUTE"), {QStringLiteral("DB EDIT %1").arg(id)}));
  ASSERT_EQ(f.EditItemForms().size(), 1u);
  EXPECT_FALSE(window->isMinimized());
  auto* ok = window->findChild<QPushButton*>(QStringLiteral("btnOk"));
  ASSERT_NE(ok, nullptr);
  QTest::mouseClick(ok, Qt::LeftButton);
  // Creates the item afresh from its ID, so the title comes from what was stored and not from the
  // object the window was editing.
  EXPECT_EQ(c->CreatePlaylistItem(id)->GetTitle(), QStringLiteral("Tone Two"));
}

// "Go To..." opens the week of the shown hour; a double-clicked hour of another day is loaded.
TEST_P(DBMainFormTest, GoToLoadsTheHourChosenInTheWeek) {
  // The window opens on the hourly playlist of the present; the second tab is selected first
  // because the toolbar clicked below belongs to that page.
  TDBMainForm& f = Open(Connected());
  QTest::mouseClick(f.pcMain->tabBar(), Qt::LeftButton, {}, f.pcMain->tabBar()->tabRect(1).center());
  ASSERT_EQ(f.pcMain->currentIndex(), 1);
  f.UpdateActions();
  // Remembered before the dialog opens, to check that the dialog starts in the week containing
  // this hour.
  const TDateTime shown = f.PlaylistSlot();
  TDateTime weekStart = 0;
  {
    // The dialog runs inside the click on the toolbar button, so the answer has to be queued
    // before that click. What the checks need later is copied out here, as the dialog is gone by
    // then.
    TModalResponder responder({[&](QWidget* modal) {
      auto* select = dynamic_cast<TDBSelectPlaylistForm*>(modal);
      ASSERT_NE(select, nullptr) << modal->objectName().toStdString();
      weekStart = select->WeekStart();
      auto* grid = select->findChild<QTableWidget*>(QStringLiteral("grdSlots"));
      ASSERT_NE(grid, nullptr);
      // Rows are the hours; the first column names them, then the days from Monday: Wednesday, 17:00.
      const QPoint cell = grid->visualItemRect(grid->item(17, 3)).center();
      // The first click selects the cell, the double click chooses it and ends the dialog. Row 17
      // is 17:00; column 0 holds the hour names, so Monday is column 1 and column 3 is Wednesday,
      // two days after the start of the week.
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
      QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell);
    }});
    ClickAction(f.tbPlaylist, f.acPlaylistSelect);
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }, 10000));
  }
  // Together the two checks place the shown hour in the half-open week from `weekStart` to
  // `weekStart` + 7. A TDateTime counts days, so 7 is a week, and 17:00 on Wednesday is weekStart
  // + 2 + 17/24. The tolerance of 1e-6 days is less than a tenth of a second.
  EXPECT_LE(weekStart, shown);
  EXPECT_GT(weekStart + 7, shown);
  EXPECT_NEAR(f.PlaylistSlot(), weekStart + 2 + 17 / 24.0, 1e-6);
  EXPECT_EQ(f.cbPlaylistHour->currentIndex(), 17);
}

// Steps from 23:00 over midnight and back. The day part and the hour box must move together:
// forward gives hour 0 of the next day, back gives hour 23 of the first one.
TEST_P(DBMainFormTest, NextAndPreviousStepWholeHoursAcrossMidnight) {
  TDBMainForm& f = Open(Connected());
  QTest::mouseClick(f.pcMain->tabBar(), Qt::LeftButton, {}, f.pcMain->tabBar()->tabRect(1).center());
  ASSERT_EQ(f.pcMain->currentIndex(), 1);
  f.cbPlaylistHour->setCurrentIndex(23);
  // setCurrentIndex does not emit `activated`, which a combo box sends for a choice made by the
  // user. The signal is emitted by hand, and it is what makes the window load the hour.
  emit f.cbPlaylistHour->activated(23);
  // The slot is day + 23/24, so rounding down leaves the day. The small addend keeps a value a
  // hair below a whole day from falling into the day before.
  const TDateTime day = std::floor(f.PlaylistSlot() + 1e-9);
  f.UpdateActions();
  ClickAction(f.tbPlaylist, f.acPlaylistNext);
  // Compared for exact equality, although these are floating-point days. Going to the next hour
  // must land on the same value that the whole hour has when computed directly; a slot that
  // gathers rounding errors from repeated additions of 1/24 would fail here.
  EXPECT_EQ(f.PlaylistSlot(), day + 1.0);
  EXPECT_EQ(f.cbPlaylistHour->currentIndex(), 0);
  ClickAction(f.tbPlaylist, f.acPlaylistPrevious);
  EXPECT_EQ(f.cbPlaylistHour->currentIndex(), 23);
  EXPECT_EQ(f.PlaylistSlot(), day + 23 / 24.0);
  EXPECT_EQ(f.lblStatus->text(), QStringLiteral("0 items, total 00:00:00"));
  EXPECT_EQ(f.edPlaylistAttributes->text(), QString());
  // The hour's attributes show in the attribute line once it is loaded, in the database's order.
  Ref<IStrings> attributes = instance->GetFactory()->CreateStrings();
  attributes->Add(QStringLiteral("Show=Morning"));
  attributes->Add(QStringLiteral("Host=Ann"));
  // Written through another connection while the window shows 23:00. The window learns of the
  // attributes when it loads hour 0 again with the next click.
  Connected()->SavePlaylistAttributes(day + 1.0, attributes);
  ClickAction(f.tbPlaylist, f.acPlaylistNext);
  // The line joins "name: value" pairs with a comma. "Show" was added first but "Host" comes first
  // here, so the order is that of the loaded attributes and not that of the list saved above.
  EXPECT_EQ(f.edPlaylistAttributes->text(), QStringLiteral("Host: Ann, Show: Morning"));
}

// Covers both ways out of a changed hour: Cancel must keep the window and its edits, and after a
// save the same close goes through without a question.
TEST_P(DBMainFormTest, LeavingAChangedPlaylistAsksAndCancelKeepsIt) {
  auto c = Connected();
  TDBMainForm& f = Open(c);
  // Changes the content directly, without a command of the window. The change reaches the window
  // through events, so Changed is waited for before the commands are updated.
  f.PlaylistInfo().Content->Add(FileItem(storageRoot + QStringLiteral("/pop/a.mp3"), QStringLiteral("A")));
  ASSERT_TRUE(RunEventsUntil([&] { return f.PlaylistInfo().Changed(); }, 5000));
  f.UpdateActions();
  EXPECT_TRUE(f.acPlaylistSave->isEnabled());
  QStringList asked;
  {
    // Queued before close, which asks its question in a modal box and returns only when that is
    // answered. Every modal window would be noted by its text, so the comparison below also proves
    // that there was just one question.
    TModalResponder responder({[&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      asked << (box ? box->text() : modal->windowTitle());
      if (box) box->button(QMessageBox::Cancel)->click();
    }});
    f.close();
    RunEventsUntil([&] { return responder.Done(); }, 5000);
  }
  EXPECT_EQ(asked, QStringList{QStringLiteral("Playlist has been modified. Save it?")});
  EXPECT_TRUE(f.isVisible());
  // Saved, the next close asks nothing and the hour holds the entry.
  f.UpdateActions();
  // Saving clears the changed state, and reading the hour back through the connection shows one
  // entry in it.
  ClickAction(f.tbPlaylist, f.acPlaylistSave);
  EXPECT_FALSE(f.PlaylistInfo().Changed());
  Ref<IPlaylistVersionInfo> version;
  EXPECT_EQ(c->GetPlaylistEx(f.PlaylistSlot(), c->GetStation(), 0, version)->GetCount(), 1);
  EXPECT_TRUE(f.close());
}

// A database window asked for by another window goes through ShowSubWindow. A connection that is
// not active gets a message and no window; two requests for the same active database end in one
// window.
TEST_P(DBMainFormTest, AnotherWindowOpensOneSubWindowPerConnectedDatabase) {
  auto c = Connected();
  QWidget owner;
  QStringList shown;
  {
    TModalResponder responder({[&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      shown << (box ? box->text() : modal->windowTitle());
      modal->close();
    }});
    // Created but not connected, which is the case the message is for.
    auto idle = NewConnection(dbid);
    TDBMainForm::ShowSubWindow(&owner, idle, instance);
    RunEventsUntil([&] { return responder.Done(); }, 5000);
  }
  EXPECT_EQ(shown, QStringList{QStringLiteral("The database is not connected.")});
  c = Connected();
  // The opener is a global hook, so code outside this library can ask for a database window
  // without knowing the form. It is replaced by an empty one after use, as it would otherwise stay
  // in force for later tests.
  SetDatabaseWindowOpener([](QWidget* o, const Ref<IDatabase>& d, const Ref<IInstanceData>& i) {
    TDBMainForm::ShowSubWindow(o, d, i);
  });
  ASSERT_TRUE(OpenDatabaseWindow(&owner, c, instance));
  ASSERT_TRUE(OpenDatabaseWindow(&owner, c, instance));
  SetDatabaseWindowOpener({});
  std::vector<TDBMainForm*> windows;
  // The sub-window is a child of the owner and at the same time a window of its own, as the checks
  // below state. Only direct children are searched, so widgets inside the sub-window do not count.
  for (QWidget* child : owner.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (auto* window = dynamic_cast<TDBMainForm*>(child)) windows.push_back(window);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_TRUE(windows[0]->isVisible());
  EXPECT_TRUE(windows[0]->isWindow());
  // With the hook emptied the call reports false and opens nothing.
  EXPECT_FALSE(OpenDatabaseWindow(&owner, c, instance));
  // Deleting a child takes it off its parent's list, so the owner does not delete it a second time
  // when the test ends.
  delete windows[0];
}

// The click gives the box the keyboard focus, the text is typed key by key and Return starts the
// search. "Tone" matches two of the three titles; "Other" must stay out, and the status line must
// follow the new list.
TEST_P(DBMainFormTest, EnterInTheSearchBoxListsTheMatchingItems) {
  auto c = Connected();
  NewItem(c, QStringLiteral("Tone 1"));
  NewItem(c, QStringLiteral("Tone 2"));
  NewItem(c, QStringLiteral("Other"));
  TDBMainForm& f = Open(c);
  QTest::mouseClick(f.edSearch, Qt::LeftButton);
  QTest::keyClicks(f.edSearch, QStringLiteral("Tone"));
  QTest::keyClick(f.edSearch, Qt::Key_Return);
  ASSERT_TRUE(RunEventsUntil([&] { return f.ItemList()->RowCount() == 2; }, 5000)) << f.ItemList()->RowCount();
  EXPECT_EQ(f.lblStatus->text(), QStringLiteral("2 items"));
}

// The administration entries open their windows, made by the classes registered under their
// names, on the window's own connection; an entry whose window no module offers says so.
TEST_P(DBMainFormTest, AdministrationEntriesOpenTheirRegisteredWindowsOnTheConnection) {
  // One window is used for the whole test. It is opened before the forms are registered, so the
  // first command finds nothing and the later ones succeed without reopening the window: the class
  // is looked up when the command runs.
  auto c = ConnectedAs(ulAdmin);
  TDBMainForm& f = Open(c);
  f.UpdateActions();
  QStringList texts;
  {
    // Nothing registered yet: the entry says so.
    TModalResponder responder(test::AnswerMessageBoxes(texts, {}, 1));
    ChooseMenu(f, {QStringLiteral("Administration"), QStringLiteral("Manage Templates...")});
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done(); }, 5000));
  }
  EXPECT_EQ(texts, QStringList{QStringLiteral("\"Manage Templates\" is not available in this installation.")});
  RegisterDBAdminForms(FactoryOf(instance));

  // A menu path and the object name of the window it has to open.
  struct TEntryCase {
    QStringList path;
    const char* window;
  };
  const TEntryCase cases[] = {
      {{QStringLiteral("Administration"), QStringLiteral("Manage Templates...")}, "TDBAdminTemplatesForm"},
      {{QStringLiteral("Database"), QStringLiteral("Export"), QStringLiteral("Clone database...")}, "DBAdminDumpForm"},
      {{QStringLiteral("Help"), QStringLiteral("SQL Console")}, "SimpleSQLConsoleForm"},
      {{QStringLiteral("Administration"), QStringLiteral("Configuration...")}, "DBAdminConfigForm"},
      {{QStringLiteral("Administration"), QStringLiteral("Template Assignments...")}, "TDBAdminTemplateGridForm"},
  };
  for (const TEntryCase& k : cases) {
    SCOPED_TRACE(k.window);
    QString opened, consoleStatus;
    Ref<TBaseDBConnection> formConnection;
    {
      // Runs inside the opened window's event loop: it takes down the name and the connection,
      // tries the console if this is the console, and closes the window so that the menu click can
      // return.
      TModalResponder responder({[&](QWidget* modal) {
        opened = modal->objectName();
        // Forms built on TBaseDBForm give away their connection. For others the variable keeps the
        // null it has been given at the start of this pass.
        if (auto* dbForm = dynamic_cast<TBaseDBForm*>(modal)) formConnection = dbForm->Database();
        if (opened == QStringLiteral("SimpleSQLConsoleForm")) {
          // A query on the window's connection: the fixture's two stations.
          auto* memo = test::Find<QPlainTextEdit>(modal, QStringLiteral("memQuery"));
          QTest::keyClicks(memo, QStringLiteral("SELECT idx FROM stations"));
          QTest::mouseClick(test::Find<QPushButton>(modal, QStringLiteral("btnExecute")), Qt::LeftButton);
          // Read right after the click, so the query has to be finished when the click returns.
          // The text is copied since the window closes a moment later.
          consoleStatus = test::Find<QStatusBar>(modal, QStringLiteral("sbStatus"))->currentMessage();
        }
        modal->close();
      }});
      ChooseMenu(f, k.path);
      ASSERT_TRUE(RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }, 10000));
    }
    EXPECT_EQ(opened, QString::fromLatin1(k.window));
    if (opened == QStringLiteral("TDBAdminTemplatesForm") || opened == QStringLiteral("DBAdminConfigForm") ||
        opened == QStringLiteral("TDBAdminTemplateGridForm")) {
      // Compares the connection objects themselves: the window works on the main window's
      // connection and not on a second one to the same database. The console is checked through
      // the result of its query, the clone window by its name alone.
      EXPECT_EQ(formConnection, c);
    }
    if (opened == QStringLiteral("SimpleSQLConsoleForm")) { EXPECT_EQ(consoleStatus, QStringLiteral("2 rows")); }
  }
  // The window is freed once closed.
  EXPECT_EQ(f.findChildren<QDialog*>().size(), 0);
}


// "Duplicate" in the item list's menu stores a copy of an item without audio file into the shown
// folder; an item with a file of its own is refused.
TEST_P(DBMainFormTest, DuplicateCopiesItemsWithoutAFileOfTheirOwn) {
  // Two items are listed, a dummy without a file and a file item. Each is chosen in turn and
  // duplicated through the context menu; one attempt is refused, the other adds a row.
  auto c = Connected();
  Ref<IPlaylistItem> dummy = instance->GetFactory()->CreateDummyPlaylistItem();
  dummy->SetTitle(QStringLiteral("Station ID"));
  c->SavePlaylistItemEx(dummy, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"));
  NewItem(c, QStringLiteral("Tone 1"));
  TDBMainForm& f = Open(c);
  ClickNode(Unsorted(f));
  TDBItemTreeView* list = f.ItemList();
  ASSERT_TRUE(RunEventsUntil([&] { return list->RowCount() == 2; }, 5000));
  QStringList texts;
  {
    // One responder serves both passes and expects a single box. The file item comes first and
    // uses it up; the dummy must be copied without any question.
    TModalResponder responder(test::AnswerMessageBoxes(texts, {}, 1));
    for (const QString& title : {QStringLiteral("Tone 1"), QStringLiteral("Station ID")}) {
      // The order of the rows is not assumed. The title is looked up in its column, and the row
      // found is then clicked in column 0.
      const QModelIndexList found = list->model()->match(list->model()->index(0, TDBItemTreeView::colTitle), Qt::DisplayRole, title, 1,
                                                         Qt::MatchExactly);
      ASSERT_EQ(found.size(), 1) << title.toStdString();
      const QModelIndex at = list->model()->index(found[0].row(), 0);
      const QRect cell = list->visualRect(at);
      // Selects the row first, since the command works on the selection.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
      TPopupChooser chooser({QStringLiteral("Duplicate")});
      // A context menu event is sent directly, with the local position for finding the row and the
      // global one for placing the menu. The menu blocks inside sendEvent, so the chooser is
      // created before it.
      QContextMenuEvent menu(QContextMenuEvent::Mouse, cell.center(), list->viewport()->mapToGlobal(cell.center()));
      QApplication::sendEvent(list->viewport(), &menu);
      ASSERT_TRUE(RunEventsUntil([&] { return chooser.Done() && !QApplication::activePopupWidget() &&
                                              !QApplication::activeModalWidget(); }, 5000));
    }
  }
  // One text for two attempts: the file item was refused and the dummy raised no message.
  EXPECT_EQ(texts, QStringList{QStringLiteral("File items cannot be duplicated.")});
  // Two rows and the copy make three. The list is expected to show the copy by itself, without
  // another click on the folder.
  ASSERT_TRUE(RunEventsUntil([&] { return list->RowCount() == 3; }, 5000)) << list->RowCount();
  EXPECT_EQ(Column(QStringLiteral("SELECT COUNT(*) FROM items WHERE title='Station ID'")), QStringList{"2"});
  EXPECT_EQ(Column(QStringLiteral("SELECT COUNT(*) FROM items WHERE title='Tone 1'")), QStringList{"1"});
}

// ---- deleting items ------------------------------------------------------------------------

// Answers a message box by the text of one of its buttons, noting the box's texts.
TModalResponder::TAction Press(QStringList& texts, const QString& button) {
  // Makes a responder action. The button text is copied into it, but `texts` is held by reference,
  // so the list has to live longer than the responder. Used in sequence, such actions record the
  // questions in the order they were asked.
  return [&texts, button](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr) << modal->objectName().toStdString();
    // A box with an informative text carries its real question there, under a heading; for other
    // boxes the main text is the question.
    texts << (box->informativeText().isEmpty() ? box->text() : box->informativeText());
    for (QAbstractButton* b : box->buttons())
      if (b->text().remove(u'&') == button) {
        // Returns right after the click, which closes the box; neither the buttons nor the box are
        // touched afterwards.
        b->click();
        return;
      }
    // Closing the box lets the blocked command go on, so a missing button costs a failure and not
    // a test that hangs.
    ADD_FAILURE() << "no button " << button.toStdString();
    box->close();
  };
}

// One run of the deletion test. The answer in `answer` goes to the failing second item; the two
// vectors hold the expected state of the rows and files by position. `fileAnswers` may be shorter
// than the number of deleted items, since an answer ending in "to All" settles the remaining
// files.
struct TDeleteCase {
  const char* name;
  const char* answer;              // to the failure of the second item
  QStringList fileAnswers;         // to the file questions, in order
  std::vector<bool> itemsLeft;     // of the three
  std::vector<bool> filesLeft;
};

// Three items whose second cannot be deleted at first: Abort, Retry and Ignore decide what goes;
// then each file deleted or kept as answered.
TEST_P(DBMainFormTest, DeletingItemsAsksOnAFailureAndForEachFile) {
  // Ignore deletes items 1 and 3 and asks for their files one by one: yes for the first, no for
  // the third. Abort stops at item 2, so only item 1 is gone and a single question keeps its file.
  // Retry succeeds on the second attempt, and one "Yes to All" removes the three files. A file
  // whose item stays is not asked about.
  const TDeleteCase cases[] = {
      {"ignore", "Ignore", {"Yes", "No"}, {false, true, false}, {false, true, true}},
      {"abort", "Abort", {"No to All"}, {false, true, true}, {true, true, true}},
      {"retry", "Retry", {"Yes to All"}, {false, false, false}, {false, false, false}},
  };
  for (const TDeleteCase& k : cases) {
    SCOPED_TRACE(k.name);
    form.reset();
    // The trigger of the previous case may still be there, and it would stop the clean-up below if
    // it matched a row. It therefore goes before the old items are deleted.
    Exec(QStringLiteral("DROP TRIGGER IF EXISTS keep_second"));
    auto c = Connected();
    for (const QString& id : Column(QStringLiteral("SELECT idx FROM items"))) c->DeleteItemByID(id);
    QStringList ids, files;
    // Real files are written, since the test checks the disk afterwards. The case name is part of
    // the title, so the files that one case leaves behind do not meet those of the next.
    for (int i = 1; i <= 3; ++i) {
      const QString title = QStringLiteral("%1 %2").arg(QLatin1String(k.name)).arg(i);
      files << storageRoot + QStringLiteral("/pop/%1.mp3").arg(title);
      QFile out(files.last());
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write("data");
      out.close();
      ids << NewItem(c, title);
    }
    // A trigger that raises an abort when the second item's row is deleted. The database itself
    // thus refuses, and its message "item is locked" must come through in the question shown to
    // the operator.
    Exec(QStringLiteral("CREATE TRIGGER keep_second BEFORE DELETE ON items WHEN old.idx=%1 "
                        "BEGIN SELECT RAISE(ABORT, 'item is locked'); END").arg(ids[1]));
    TDBMainForm& f = Open(c);
    ClickNode(Unsorted(f));
    TDBItemTreeView* list = f.ItemList();
    ASSERT_TRUE(RunEventsUntil([&] { return list->RowCount() == 3; }, 5000));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    // The click before it gives the list the focus; Ctrl+A then selects the rows. That the
    // selection has the order of `ids` is asserted, because the texts checked below depend on
    // which item is tried second.
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(list->GetSelectedIDs(), ids);
    f.UpdateActions();
    QStringList texts;
    // The answers are used up in the order in which the windows appear: the confirmation, the
    // failure of item 2, then the questions about files.
    std::deque<TModalResponder::TAction> answers{Press(texts, QStringLiteral("Yes"))};
    // For Retry the trigger has to be dropped before the button is pressed, since the press starts
    // the second attempt. With the two steps exchanged, the retry would fail again and its
    // question would take an answer meant for a file.
    answers.push_back([&texts, &k, this](QWidget* modal) {
      if (QString::fromLatin1(k.answer) == QStringLiteral("Retry")) Exec(QStringLiteral("DROP TRIGGER keep_second"));
      Press(texts, QString::fromLatin1(k.answer))(modal);
    });
    for (const QString& a : k.fileAnswers) answers.push_back(Press(texts, a));
    {
      TModalResponder responder(std::move(answers));
      QTest::keyClick(list, Qt::Key_Delete);
      ASSERT_TRUE(RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }, 10000));
    }
    // Guards the indexed reads below. Item 1 is deleted in each of the cases, so there is at least
    // the confirmation, the failure and one file question.
    ASSERT_GE(texts.size(), 3);
    EXPECT_EQ(texts[0], QStringLiteral("Delete selected items from database? This cannot be undone."));
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("Error deleting item %1: ").arg(ids[1]))) << texts[1].toStdString();
    EXPECT_TRUE(texts[1].contains(QStringLiteral("item is locked"))) << texts[1].toStdString();
    EXPECT_EQ(texts[2], QStringLiteral("Delete file \"%1\" from disk?").arg(files[0]));
    // Two questions come before the files: ignore gives four texts in total, abort and retry
    // three.
    EXPECT_EQ(texts.size(), 2 + k.fileAnswers.size());
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Count(QStringLiteral("items WHERE idx=") + ids[i]) == 1, k.itemsLeft[size_t(i)]);
      EXPECT_EQ(QFileInfo::exists(files[i]), k.filesLeft[size_t(i)]);
    }
    // The list must have dropped the deleted rows by itself and kept the others; for the abort
    // case that leaves two.
    int left = 0;
    for (bool l : k.itemsLeft) left += l ? 1 : 0;
    EXPECT_EQ(list->RowCount(), left);
  }
}

// A row naming a file outside the storages: the connection refuses to delete it, and says so.
TEST_P(DBMainFormTest, AFileOutsideTheStoragesIsNotDeleted) {
  // Deleting an item and deleting its file are separate steps. The item's row can go while the
  // connection refuses the file because it lies outside the registered storages.
  auto c = Connected();
  const QString id = NewItem(c, QStringLiteral("Stray"));
  const QString outside = QDir(root.path()).filePath(QStringLiteral("outside.mp3"));
  QFile out(outside);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  // An empty file is enough; what matters is whether it still exists at the end.
  out.close();
  // The row climbs out of its storage.
  Exec(QStringLiteral("UPDATE items SET filename='../outside.mp3' WHERE idx=%1").arg(id));
  TDBMainForm& f = Open(c);
  ClickNode(Unsorted(f));
  TDBItemTreeView* list = f.ItemList();
  ASSERT_TRUE(RunEventsUntil([&] { return list->RowCount() == 1; }, 5000));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
  f.UpdateActions();
  QStringList texts;
  {
    // Yes to deleting the item, yes to deleting the file, then OK for the error that follows the
    // refusal.
    TModalResponder responder({Press(texts, QStringLiteral("Yes")), Press(texts, QStringLiteral("Yes")),
                               Press(texts, QStringLiteral("OK"))});
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }, 10000));
  }
  ASSERT_EQ(texts.size(), 3);
  EXPECT_TRUE(texts[1].startsWith(QStringLiteral("Delete file \""))) << texts[1].toStdString();
  // The path in the question still contains the "..", as it is put together from the storage and
  // the stored name. It shows that the stored row, changed by the SQL above, is what reached the
  // command.
  EXPECT_TRUE(texts[1].endsWith(QStringLiteral("/../outside.mp3\" from disk?"))) << texts[1].toStdString();
  EXPECT_TRUE(texts[2].startsWith(QStringLiteral("Error deleting \""))) << texts[2].toStdString();
  EXPECT_TRUE(texts[2].contains(QStringLiteral("registered storages"))) << texts[2].toStdString();
  EXPECT_TRUE(QFileInfo::exists(outside));
  // The refusal concerns the file alone: the item has already left the library by then.
  EXPECT_EQ(Count(QStringLiteral("items WHERE idx=") + id), 0);
}

// In a folder the operator chooses: "Remove from folder" keeps the items in the library.
TEST_P(DBMainFormTest, RemoveFromFolderKeepsTheItems) {
  auto c = Connected();
  // An ordinary folder, unlike "Unsorted", gives the delete command a second meaning: to take the
  // item out of this folder.
  const QString folder = c->CreateFolder(QStringLiteral("Jingles"), {});
  Ref<IPlaylistItem> item = FileItem(storageRoot + QStringLiteral("/pop/j.mp3"), QStringLiteral("Jingle"));
  const QString id = c->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, folder)->GetDatabaseID();
  TDBMainForm& f = Open(c);
  f.BrowserTree()->Expand(f.BrowserTree()->DBRoot());
  f.BrowserTree()->Expand(f.BrowserTree()->FolderRoot());
  // The node is looked up after both levels of the tree have been expanded, and asserted before it
  // is clicked, as ClickNode uses it without a check.
  QStandardItem* node = TDBBrowserTreeView::ChildByCaption(f.BrowserTree()->FolderRoot(), QStringLiteral("Jingles"));
  ASSERT_NE(node, nullptr);
  ClickNode(node);
  TDBItemTreeView* list = f.ItemList();
  ASSERT_TRUE(RunEventsUntil([&] { return list->RowCount() == 1; }, 5000));
  EXPECT_EQ(f.lblStatus->text(), QStringLiteral("1 items")) << "the count follows the clicked node's list";
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
  f.UpdateActions();
  QStringList texts;
  {
    // One question with its own button for this choice. No question about the file may follow,
    // because the item stays; a further box would be left without an answer and the wait below
    // would time out.
    TModalResponder responder({Press(texts, QStringLiteral("Remove from folder"))});
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }, 10000));
  }
  EXPECT_EQ(texts, QStringList{QStringLiteral(
                       "Do you want to delete the selected items from the database or remove them from this folder only?")});
  EXPECT_EQ(list->RowCount(), 0);
  EXPECT_EQ(f.lblStatus->text(), QStringLiteral("0 items"));
  // The row is still in the database; the item has merely lost its folder and so appears under
  // "Unsorted".
  EXPECT_EQ(Count(QStringLiteral("items WHERE idx=") + id), 1);
  ClickNode(Unsorted(f));
  EXPECT_TRUE(RunEventsUntil([&] { return list->RowCount() == 1; }, 5000)) << "back among the unsorted items";
  EXPECT_EQ(f.lblStatus->text(), QStringLiteral("1 items"));
}

// The View menu's fixed-time options time the shown hour and are kept for the next window.
TEST_P(DBMainFormTest, FixedTimeOptionsTimeTheHourAndAreKeptAtClose) {
  auto c = Connected();
  // Reads the timing options from the playlist itself and not from the menu, so the checks show
  // that a choice takes effect on the shown hour. For content that is no database playlist it
  // reports a failure and returns an empty set.
  const auto options = [](TDBMainForm& f) {
    auto playlist = std::dynamic_pointer_cast<IDatabasePlaylist>(f.PlaylistInfo().Content);
    EXPECT_TRUE(playlist);
    return playlist ? playlist->GetBacktimingOptions() : TBacktimingOptions{};
  };
  {
    TDBMainForm& f = Open(c);
    // The default, waiting for hard fixed times alone. The two choices below each switch one
    // option over: hard goes off and soft goes on, which leaves soft alone.
    EXPECT_EQ(options(f), TBacktimingOptions{btoWaitHard});
    ChooseMenu(f, {QStringLiteral("View"), QStringLiteral("Wait for hard fixed time items")});
    ChooseMenu(f, {QStringLiteral("View"), QStringLiteral("Wait for soft fixed time items")});
    EXPECT_EQ(options(f), TBacktimingOptions{btoWaitSoft});
    f.UpdateActions();
    EXPECT_FALSE(f.acFixedTimeWaitHard->isChecked());
    EXPECT_TRUE(f.acFixedTimeWaitSoft->isChecked());
    // Closing the window is the step that has to leave the options in the configuration read
    // below.
    form.reset();
  }
  IConfiguration& config = *dynamic_cast<IInstanceServices&>(*instance).GetConfig();
  // The section name contains the unique ID of the connection, so the options are kept separately
  // for each database. They are written as "0" and "1".
  const QString section = QStringLiteral("DBMain ") + c->GetUniqueID();
  EXPECT_EQ(config.ReadString(QStringLiteral("preferences"), section, QStringLiteral("FixedTimeHardWait"), {}), QStringLiteral("0"));
  EXPECT_EQ(config.ReadString(QStringLiteral("preferences"), section, QStringLiteral("FixedTimeSoftWait"), {}), QStringLiteral("1"));
  TDBMainForm& again = Open(c);
  // A new window on the same database starts with soft waiting, not with the default seen above.
  EXPECT_EQ(options(again), TBacktimingOptions{btoWaitSoft});
}

// "Library Columns" and "Playlist Columns" list each list's columns, checked while shown; an
// entry hides or shows its column.
TEST_P(DBMainFormTest, ColumnMenusShowAndHideTheListsColumns) {
  auto c = Connected();
  TDBMainForm& f = Open(c);
  struct TCase {
    const char* menu;
    QTreeView* view;
    const char* column;
  };
  // Both menus are tested with a column of the same name, on different views. A menu bound to the
  // wrong list would hide the column of the other view and fail the check.
  for (const TCase& k : {TCase{"Library Columns", f.ItemList(), "Title"}, TCase{"Playlist Columns", f.PlaylistView(), "Title"}}) {
    SCOPED_TRACE(k.menu);
    int index = -1;
    // Finds the column by its heading, so the test does not depend on the position of the columns.
    // The value -1 stays if no heading matches, and is caught by the ASSERT.
    for (int i = 0; i < k.view->model()->columnCount(); ++i)
      if (k.view->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString() == QLatin1String(k.column)) index = i;
    ASSERT_GE(index, 0);
    ASSERT_FALSE(k.view->isColumnHidden(index));
    ChooseMenu(f, {QStringLiteral("View"), QString::fromLatin1(k.menu), QString::fromLatin1(k.column)});
    EXPECT_TRUE(k.view->isColumnHidden(index));
    // Converted to std::string for the comparison, since comparing two `const char*` would compare
    // addresses.
    auto* menu = f.findChild<QMenu*>(k.menu == std::string("Library Columns") ? QStringLiteral("mnuLibraryColumns")
                                                                              : QStringLiteral("mnuPlaylistColumns"));
    ASSERT_NE(menu, nullptr);
    // One entry for each column of the model, hidden ones included; a hidden column could not be
    // brought back otherwise. The same entry chosen again shows the column.
    EXPECT_EQ(menu->actions().size(), k.view->model()->columnCount());
    ChooseMenu(f, {QStringLiteral("View"), QString::fromLatin1(k.menu), QString::fromLatin1(k.column)});
    EXPECT_FALSE(k.view->isColumnHidden(index));
  }
}

// Runs the suite on the first of the test dialects. googletest puts tests and instantiations
// together at start-up, so the tests of this suite that stand further down run as well.
INSTANTIATE_TEST_SUITE_P(SQLite, DBMainFormTest, ::testing::Values(kTestDialects[0]), DialectCaseName);

// The library's export and import go through the file classes registered in the factory: none
// gives a message saying so, the CSV classes write the library and read changes back through the
// preview, which saves the changed item.
TEST_P(DBMainFormTest, LibraryExportAndImportGoThroughTheRegisteredFileClasses) {
  // One window goes through the three stages: no class registered, an export to CSV, and an import
  // of a changed CSV. The registrations in between take effect without reopening it.
  auto c = ConnectedAs(ulAdmin);
  const QString id = NewItem(c, QStringLiteral("Tone 1"));
  TDBMainForm& f = Open(c);
  f.UpdateActions();
  ASSERT_TRUE(f.acLibraryExportLibrary->isEnabled());
  const QStringList exportEntry{QStringLiteral("Database"), QStringLiteral("Export"),
                                QStringLiteral("Export Entire Library...")};
  const QStringList importEntry{QStringLiteral("Database"), QStringLiteral("Import...")};
  // ChooseMenu returns when the command has ended, message included, so the texts can be compared
  // without waiting.
  for (const auto& [entry, text] : {std::pair{exportEntry, "There aren't any database export filters available."},
                                    std::pair{importEntry, "There aren't any database import filters available."}}) {
    QStringList texts;
    TModalResponder responder(test::AnswerMessageBoxes(texts, {}, 1));
    ChooseMenu(f, entry);
    EXPECT_EQ(texts, QStringList{QString::fromLatin1(text)});
  }
  IFactory& factory = FactoryOf(instance);
  // The classes are registered under the interface IDs by which the commands look for them. With
  // one class for each direction, the export offers a single kind of file.
  factory.RegisterClass(QString::fromLatin1(IDBExporter::IID), CreateFileStorageAdapter<TCSVDBExporter>(), 0);
  factory.RegisterClass(QString::fromLatin1(IDBImporter::IID), CreateFileStorageAdapter<TCSVDBImporter>(), 0);
  // Answers the file dialog of that object name with the file.
  const auto choose = [](const char* name, const QString& file) {
    return [name, file](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->objectName(), QString::fromLatin1(name));
      // QFileDialog::accept is protected, so it is called through the meta-object. The answers
      // capture name and path by value, as they run after this lambda has returned.
      dialog->selectFile(file);
      QMetaObject::invokeMethod(dialog, "accept");
    };
  };

  // Given without an extension; the export must add the one of its file type, which the test reads
  // as "library.csv" below.
  const QString exported = QDir(root.path()).filePath(QStringLiteral("library"));
  {
    TModalResponder responder({choose("sdExportDatabase", exported)});
    ChooseMenu(f, exportEntry);
  }
  // The folder chosen is on disk at once, for the next export even after a crash.
  {
    const QString folder = dynamic_cast<IInstanceServices&>(*instance).GetConfigFolder();
    // Reads the configuration folder with a second configuration object. The instance's own object
    // would answer from memory and could not show that the values have reached the disk.
    Ref<IConfiguration> onDisk = CreateIniFileConfiguration(folder + u'/');
    EXPECT_EQ(onDisk->ReadString(ccDefaultDirectories, QStringLiteral("DefaultDirectories"),
                                 TEnum<TDefaultDirectory>::ToKey(ddExportDatabase), QString()),
              QFileInfo(exported).absolutePath());
    EXPECT_EQ(onDisk->ReadString(ccPreferences, QStringLiteral("ExportDatabase"), QStringLiteral("FilterIndex"), QString()),
              QStringLiteral("1"));
  }
  // The CSV entry's extension is added; the export ran to its end on the worker.
  QFile out(exported + QStringLiteral(".csv"));
  // The file is opened right after the menu command has returned, so the export has to be complete
  // by then, although a worker does it.
  ASSERT_TRUE(out.open(QIODevice::ReadOnly)) << out.fileName().toStdString();
  const QString csv = QString::fromUtf8(out.readAll());
  EXPECT_TRUE(csv.contains(QStringLiteral("Tone 1"))) << csv.toStdString();
  EXPECT_TRUE(csv.contains(id));

  // A changed title comes back as a modified item; the preview's OK saves it.
  const QString changes = QDir(root.path()).filePath(QStringLiteral("changes.csv"));
  QFile in(changes);
  ASSERT_TRUE(in.open(QIODevice::WriteOnly));
  // A minimal change file: the ID names the item and the title is the sole other column. The
  // importer thus finds an existing item with one changed field.
  in.write(QStringLiteral("ID,Title\r\n%1,Tone One\r\n").arg(id).toUtf8());
  in.close();
  QString previewName;
  {
    // Two modal windows in a row: the file dialog, then the preview of the changes. Accepting the
    // preview is what writes to the database.
    TModalResponder responder({choose("odImportDatabase", changes), [&](QWidget* modal) {
                                 previewName = modal->objectName();
                                 QMetaObject::invokeMethod(modal, "accept");
                               }});
    ChooseMenu(f, importEntry);
  }
  EXPECT_EQ(previewName, QStringLiteral("DBImportPreviewForm"));
  EXPECT_EQ(c->CreatePlaylistItem(id)->GetTitle(), QStringLiteral("Tone One"));
}

// "System Log" shows the instance's log modally; closing it returns to the window.
TEST_P(DBMainFormTest, SystemLogOpensTheInstancesLogModally) {
  TDBMainForm& f = Open(Connected());
  // Stays null if another window opens; EXPECT_STREQ copes with null and then prints both values.
  const char* shown = nullptr;
  {
    TModalResponder responder({[&](QWidget* modal) {
      if (dynamic_cast<TSystemLogViewerForm*>(modal)) shown = "log";
      modal->close();
    }});
    ChooseMenu(f, {QStringLiteral("Help"), QStringLiteral("System Log")});
  }
  EXPECT_STREQ(shown, "log");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// "About...": the product in the caption, the version first among the credits, and Close.
TEST_P(DBMainFormTest, AboutShowsTheVersionAndCloses) {
  TDBMainForm& f = Open(Connected());
  QString caption, firstCredit;
  int pages = 0;
  {
    TModalResponder responder({[&](QWidget* modal) {
      // The texts are copied while the window lives, as it is closed by the last step of this
      // action.
      caption = modal->windowTitle();
      auto* credits = test::Find<QListWidget>(modal, QStringLiteral("lbCredits"));
      firstCredit = credits->item(0)->text();
      pages = test::Find<QTabWidget>(modal, QStringLiteral("pcAbout"))->count();
      QTest::mouseClick(test::Find<QPushButton>(modal, QStringLiteral("btnClose")), Qt::LeftButton);
    }});
    ChooseMenu(f, {QStringLiteral("Help"), QStringLiteral("About...")});
  }
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(caption, QStringLiteral("About %1...").arg(GetProductName()));
  // Built from the same version function with the same arguments, so the test does not have to be
  // edited for a new version.
  EXPECT_EQ(firstCredit, QStringLiteral("Version ") + GetProgramVersionString(true, true));
  EXPECT_EQ(pages, 2);
}

// An instance with the scripting module: "Run Script..." runs the chosen file on the edited hour,
// where the script reaches the connection through the database list.
class DBMainFormScripts : public DBMainFormTest {
 protected:
  // The fixture receives the address of the module list. Modules returns a function-local static,
  // which is initialised on first use and lives to the end of the program, so the pointer stays
  // valid.
  DBMainFormScripts() : DBMainFormTest(&Modules()) {}
  static const TModuleClassList& Modules() {
    static const TModuleClassList modules{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(),
                                          &scripting::TScriptingModule::ModuleClass()};
    return modules;
  }
  // Chooses "Run Script..." and the file in its dialog; the texts of the message boxes after it
  // (each answered with OK).
  QStringList RunScript(TDBMainForm& f, const QString& file) {
    // Queues the answer to the file dialog and then up to three OKs for message boxes. A script
    // that runs through shows none, and the answers left over are simply dropped with the
    // responder; that is why nothing waits for it to be done.
    QStringList texts;
    std::deque<TModalResponder::TAction> actions{[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->objectName(), QStringLiteral("odRunScript"));
      dialog->selectFile(file);
      QMetaObject::invokeMethod(dialog, "accept");
    }};
    // Moved out of the temporary list behind the file dialog's answer, which has to come first.
    for (auto& box : test::AnswerMessageBoxes(texts, {}, 3)) actions.push_back(std::move(box));
    TModalResponder responder(std::move(actions));
    // The click returns once the command has ended.
    ChooseMenu(f, {QStringLiteral("Database"), QStringLiteral("Run Script...")});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    return texts;
  }
  // Writes the text to Scripts/<name> below the test's root folder and returns the path. The
  // folder is created first, as opening a file for writing does not create it.
  QString WriteScript(const QString& name, const QString& text) {
    const QString path = QDir(root.path()).filePath(QStringLiteral("Scripts/") + name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
    return path;
  }
};

TEST_P(DBMainFormScripts, RunScriptRunsTheFileOnTheEditedHourAndReportsItsError) {
  auto c = ConnectedAs(ulAdmin);
  const QString id = NewItem(c, QStringLiteral("Tone 1"));
  // Added to the instance's list, which leaves it inactive, then connected again.
  auto databases = dynamic_cast<IInstanceServices&>(*instance).GetDatabases();
  databases->Add(std::dynamic_pointer_cast<IDatabase>(c));
  c->SetActiveSync();
  TDBMainForm& f = Open(c);
  ASSERT_TRUE(f.acDatabaseRunScript->isVisible());
  f.UpdateActions();
  ASSERT_TRUE(f.acDatabaseRunScript->isEnabled());
  const int before = f.PlaylistInfo().Content->GetCount();
  // The script takes the stored item by its ID and adds it to CurrentPlaylist, the hour shown in
  // the window. The added entry must therefore be the last one, at index `before`, and the hour
  // must count as changed but not yet saved.
  const QString adds = WriteScript(QStringLiteral("add.vrs"),
                                   QStringLiteral("begin\n  CurrentPlaylist.Add(DB(0).CreatePlaylistItem('%1'));\nend.\n").arg(id));
  // An empty list: a successful run ends without any message.
  EXPECT_EQ(RunScript(f, adds), QStringList());
  ASSERT_EQ(f.PlaylistInfo().Content->GetCount(), before + 1);
  EXPECT_EQ(f.PlaylistInfo().Content->GetItem(before)->GetTitle(), QStringLiteral("Tone 1"));
  EXPECT_TRUE(f.PlaylistInfo().Changed());
  f.UpdateActions();
  EXPECT_TRUE(f.acPlaylistSave->isEnabled());

  const QString fails = WriteScript(QStringLiteral("fails.vrs"),
                                    QStringLiteral("begin\n  raise Exception.Create('no luck');\nend.\n"));
  // The raised exception ends the script and reaches the operator in one box, with the script's
  // own text in it. The playlist keeps the entry of the first run and gains nothing.
  const QStringList texts = RunScript(f, fails);
  ASSERT_EQ(texts.size(), 1);
  EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Error running script: "))) << texts[0].toStdString();
  EXPECT_TRUE(texts[0].contains(QStringLiteral("no luck"))) << texts[0].toStdString();
  EXPECT_EQ(f.PlaylistInfo().Content->GetCount(), before + 1);
  while (databases->GetCount() > 0) databases->Delete(0);
}

// A derived fixture is a suite of its own and needs its own instantiation. The tests written for
// the base fixture are not run again in it.
INSTANTIATE_TEST_SUITE_P(SQLite, DBMainFormScripts, ::testing::Values(kTestDialects[0]), DialectCaseName);


// ---- saving, importing and exporting hours ---------------------------------------------------

// Two windows on one stored hour of two entries: the second save after the first is refused by
// the database and merged; changes of different entries need no question, changes of the same
// entry ask how to go on.
class DBMainFormConflicts : public DBMainFormTest {
 protected:
  // Stores an hour with the entries A and B before a window opens. The slot is the present hour
  // cut to its start, which is the hour the windows show without further navigation.
  void SetUp() override {
    DBMainFormTest::SetUp();
    c = Connected();
    slot = TruncateToHour(LocalNow());
    Ref<IPlaylist> stored = instance->GetFactory()->CreatePlaylist();
    stored->Add(FileItem(storageRoot + QStringLiteral("/pop/a.mp3"), QStringLiteral("A")));
    stored->Add(FileItem(storageRoot + QStringLiteral("/pop/b.mp3"), QStringLiteral("B")));
    c->SavePlaylist(slot, 0, stored);
  }
  // The second window, on a connection of its own.
  TDBMainForm& OpenSecond() {
    // Created without an owner, so the unique_ptr is its sole owner. The separate connection makes
    // its saves those of another user as far as the first window is concerned.
    other.reset(TDBMainForm::CreateAsSubWindow(nullptr, Connected(), instance));
    other->resize(1280, 720);
    other->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(other.get()));
    return *other;
  }
  static void Retitle(TDBMainForm& f, int entry, const QString& title) {
    // Changes one entry in the window's own copy of the hour and waits until the window counts as
    // changed; without that the Save action would still be disabled when it is clicked.
    f.PlaylistInfo().Content->GetItem(entry)->SetTitle(title);
    EXPECT_TRUE(RunEventsUntil([&] { return f.PlaylistInfo().Changed(); }, 5000));
    f.UpdateActions();
  }
  // Reads the hour from the database, so the result shows what was saved and not what a window
  // displays.
  QStringList StoredTitles() {
    Ref<IPlaylistVersionInfo> version;
    Ref<IPlaylist> p = c->GetPlaylistEx(slot, c->GetStation(), 0, version);
    QStringList titles;
    for (int i = 0; i < p->GetCount(); ++i) titles << p->GetItem(i)->GetTitle();
    return titles;
  }
  void TearDown() override {
    // The second window goes before the base takes down the first one and the database.
    other.reset();
    DBMainFormTest::TearDown();
  }
  Ref<TBaseDBConnection> c;
  TDateTime slot = 0;
  std::unique_ptr<TDBMainForm> other;
};

// The first window changes entry 0, the second entry 1. The second save starts from an older
// version of the hour, but as the edits do not touch the same entry, both can be kept.
TEST_P(DBMainFormConflicts, ChangesOfDifferentEntriesAreMergedWithoutAQuestion) {
  TDBMainForm& first = Open(c);
  TDBMainForm& second = OpenSecond();
  Retitle(first, 0, QStringLiteral("A first"));
  Retitle(second, 1, QStringLiteral("B second"));
  ClickAction(first.tbPlaylist, first.acPlaylistSave);
  // Any question is a failure here. The window is closed all the same, since the save would
  // otherwise wait for an answer.
  TModalResponder responder({[](QWidget* modal) {
    ADD_FAILURE() << "asked: " << modal->windowTitle().toStdString();
    modal->close();
  }});
  ClickAction(second.tbPlaylist, second.acPlaylistSave);
  EXPECT_EQ(responder.Answered(), 0);
  EXPECT_EQ(StoredTitles(), (QStringList{"A first", "B second"}));
  EXPECT_FALSE(second.PlaylistInfo().Changed());
}

// A button of the conflict question, the titles the database must hold at the end, and whether the
// second window's changes are settled by then.
struct TConflictCase {
  const char* button;
  QStringList stored;
  bool saved;
};

// Both windows retitle entry 0, so a merge has to choose. Discarding takes "A first", saving
// anyway takes "A second", and keeping both makes two entries out of one, with B after them.
// Cancel leaves the first save in the database and the second window still changed.
TEST_P(DBMainFormConflicts, ChangesOfOneEntryAskHowToGoOn) {
  const TConflictCase cases[] = {
      {"Discard my changes", {"A first", "B"}, true},
      {"Save anyway (discard changes from other person)", {"A second", "B"}, true},
      {"Keep both changes", {"A second", "A first", "B"}, true},  // ours, then theirs
      {"Cancel", {"A first", "B"}, false},
  };
  for (const TConflictCase& k : cases) {
    SCOPED_TRACE(k.button);
    form.reset();
    other.reset();
    Ref<IPlaylist> fresh = instance->GetFactory()->CreatePlaylist();
    fresh->Add(FileItem(storageRoot + QStringLiteral("/pop/a.mp3"), QStringLiteral("A")));
    fresh->Add(FileItem(storageRoot + QStringLiteral("/pop/b.mp3"), QStringLiteral("B")));
    // Brings the stored hour back to A and B, whatever the previous case has left in it, before
    // the two windows load it.
    c->SavePlaylistEx(slot, 0, fresh, nullptr, true);
    TDBMainForm& first = Open(c);
    TDBMainForm& second = OpenSecond();
    Retitle(first, 0, QStringLiteral("A first"));
    Retitle(second, 0, QStringLiteral("A second"));
    QString instruction, content;
    // Filled twice: first with the texts of the five buttons, then Press adds the text of the
    // question. That is why the comparison further down takes the first five elements.
    QStringList buttons;
    // The first save is announced: the second window merges it at once and asks there.
    {
      TModalResponder responder({[&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        instruction = box->text();
        content = box->informativeText();
        for (QAbstractButton* b : box->buttons()) buttons << b->text();
        Press(buttons, QString::fromLatin1(k.button))(modal);
      }});
      // The question appears in the second window although the first one is clicked, because the
      // announcement of the save reaches the second window while events run.
      ClickAction(first.tbPlaylist, first.acPlaylistSave);
      EXPECT_TRUE(RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }, 5000));
    }
    // The second window saves what it holds now; after a cancelled merge its save is refused
    // and asks again.
    {
      QStringList again;
      TModalResponder responder({Press(again, QStringLiteral("Cancel"))});
      second.UpdateActions();
      ClickAction(second.tbPlaylist, second.acPlaylistSave);
      // After one of the three real choices the second save has nothing left to ask. After Cancel
      // the conflict still exists, so the save asks once more and is cancelled again.
      EXPECT_EQ(responder.Answered(), k.saved ? 0 : 1);
    }
    EXPECT_EQ(instruction, QStringLiteral("Conflict detected"));
    EXPECT_TRUE(content.startsWith(QStringLiteral("The playlist was modified by another user.\r\r"))) << content.toStdString();
    EXPECT_TRUE(content.endsWith(QStringLiteral("How do you want to handle these changes?"))) << content.toStdString();
    EXPECT_EQ(buttons.mid(0, 5), (QStringList{"Save anyway (discard changes from other person)", "Discard my changes",
                                               "Keep both changes", "View changes and resolve manually", "Cancel"}));
    EXPECT_EQ(StoredTitles(), k.stored);
    EXPECT_EQ(second.PlaylistInfo().Changed(), !k.saved);
  }
}

// Another window's save of the shown hour is announced and merged at once: an unchanged window
// shows the stored version and stays unchanged; edits of other entries stay and the next save
// carries both without a question. The status line says who saved.
TEST_P(DBMainFormConflicts, AnotherUsersAnnouncedSaveIsMergedIntoTheWindow) {
  TDBMainForm& first = Open(c);
  TDBMainForm& second = OpenSecond();
  // The titles as the window shows them, to be compared with what StoredTitles finds in the
  // database.
  const auto titles = [](TDBMainForm& f) {
    QStringList t;
    for (int i = 0; i < f.PlaylistInfo().Content->GetCount(); ++i) t << f.PlaylistInfo().Content->GetItem(i)->GetTitle();
    return t;
  };
  first.pcMain->setCurrentIndex(1);
  Retitle(second, 1, QStringLiteral("B second"));
  ClickAction(second.tbPlaylist, second.acPlaylistSave);
  // Nothing is clicked in the first window; it has to pick up the other window's save from the
  // announcement alone, within five seconds.
  ASSERT_TRUE(RunEventsUntil([&] { return titles(first) == QStringList{"A", "B second"}; }, 5000)) << titles(first).join(u',').toStdString();
  EXPECT_FALSE(first.PlaylistInfo().Changed());
  const QString status = first.findChild<QLabel*>(QStringLiteral("lblStatus"))->text();
  EXPECT_TRUE(status.contains(QStringLiteral("saved this playlist at"))) << status.toStdString();
  EXPECT_TRUE(status.endsWith(QStringLiteral("the changes were merged."))) << status.toStdString();
  // Taking over the stored content also takes over its version. With the old version the next save
  // of this window would be seen as a conflict.
  EXPECT_EQ(first.PlaylistInfo().VersionInfo->GetVersion(), second.PlaylistInfo().VersionInfo->GetVersion());

  // Now both windows hold an edit. The first must end up with its own "A first" and the other's "B
  // again", and it stays changed because its own edit is not in the database yet.
  Retitle(first, 0, QStringLiteral("A first"));
  Retitle(second, 1, QStringLiteral("B again"));
  ClickAction(second.tbPlaylist, second.acPlaylistSave);
  ASSERT_TRUE(RunEventsUntil([&] { return titles(first) == QStringList{"A first", "B again"}; }, 5000))
      << titles(first).join(u',').toStdString();
  EXPECT_TRUE(first.PlaylistInfo().Changed());
  TModalResponder responder({[](QWidget* modal) {
    ADD_FAILURE() << "asked: " << modal->windowTitle().toStdString();
    modal->close();
  }});
  ClickAction(first.tbPlaylist, first.acPlaylistSave);
  // The merge has already brought this window to the latest version, so its save goes straight
  // through.
  EXPECT_EQ(responder.Answered(), 0);
  EXPECT_EQ(StoredTitles(), (QStringList{"A first", "B again"}));
  EXPECT_FALSE(first.PlaylistInfo().Changed());
  // The first window's own save is no news to it; the second merges it.
  ASSERT_TRUE(RunEventsUntil([&] { return titles(second) == QStringList{"A first", "B again"}; }, 5000));
  EXPECT_FALSE(second.PlaylistInfo().Changed());
}

// "Edit Attributes..." (the button, or a double click on the line) edits the hour's attributes:
// the line shows them, Save stores them with the hour; Cancel changes nothing.
TEST_P(DBMainFormConflicts, EditAttributesChangesTheHoursAttributesUntilSaved) {
  TDBMainForm& f = Open(c);
  f.pcMain->setCurrentIndex(1);
  f.UpdateActions();
  ASSERT_TRUE(f.btnPlaylistAttributes->isEnabled());
  // Makes an answer that writes one name and value into the first row of the grid and presses OK.
  // The grid takes ownership of the items passed to setItem.
  const auto fill = [](const QString& name, const QString& value) {
    return [name, value](QWidget* modal) {
      auto* grid = modal->findChild<QTableWidget*>(QStringLiteral("sgOtherAttributes"));
      ASSERT_NE(grid, nullptr) << modal->objectName().toStdString();
      grid->setItem(0, 0, new QTableWidgetItem(name));
      grid->setItem(0, 1, new QTableWidgetItem(value));
      QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
    };
  };
  {
    TModalResponder responder({[](QWidget* modal) {
      EXPECT_EQ(modal->objectName(), QStringLiteral("EditAttributesForm"));
      QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
    }});
    // The double click on the line is the second way into the same window, used here for the
    // cancelled attempt; the accepted one below uses the button.
    QTest::mouseDClick(f.edPlaylistAttributes, Qt::LeftButton);
    EXPECT_TRUE(RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }, 5000));
  }
  EXPECT_FALSE(f.PlaylistInfo().Changed());
  {
    TModalResponder responder({fill(QStringLiteral("Mood"), QStringLiteral("calm"))});
    QTest::mouseClick(f.btnPlaylistAttributes, Qt::LeftButton);
    EXPECT_TRUE(RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }, 5000));
  }
  EXPECT_EQ(f.edPlaylistAttributes->text(), QStringLiteral("Mood: calm"));
  EXPECT_TRUE(f.PlaylistInfo().Changed());
  // OK in the window changes the hour in memory. The database knows the attribute only after the
  // save that follows.
  EXPECT_EQ(c->GetPlaylistAttributes(slot)->GetValue(QStringLiteral("Mood")), QString());
  f.UpdateActions();
  ClickAction(f.tbPlaylist, f.acPlaylistSave);
  EXPECT_FALSE(f.PlaylistInfo().Changed());
  EXPECT_EQ(c->GetPlaylistAttributes(slot)->GetValue(QStringLiteral("Mood")), QStringLiteral("calm"));
}

// "Insert" offers the addable item kinds; the new item is edited first and goes before the focused
// entry, unsaved. "Mix Editor" opens the window's one editor on the selected entries.
TEST_P(DBMainFormConflicts, InsertAndMixEditorWorkOnTheShownHour) {
  TDBMainForm& f = Open(c);
  f.pcMain->setCurrentIndex(1);
  TDBMainTextPlaylistTreeView* view = f.PlaylistView();
  ASSERT_TRUE(RunEventsUntil([&] { return view->model()->rowCount() == 2; }, 5000));
  // Makes the second entry the focused one, so the new item has to land at index 1 and push B to
  // index 2.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 0)).center());
  f.UpdateActions();
  QStringList kinds, warnings;
  {
    TModalResponder responder({[](QWidget* modal) {
      EXPECT_EQ(modal->objectName(), QStringLiteral("EditPlaylistItemForm"));
      // Clicked once the responder is free again: OK opens a question of its own.
      QPushButton* ok = modal->findChild<QPushButton*>(QStringLiteral("btnOk"));
      // The button is also the context object of the timer, so the click is dropped if the button
      // no longer exists when the timer fires.
      QTimer::singleShot(0, ok, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
    }, Press(warnings, QStringLiteral("Ignore"))});  // a silence without length is warned about
    TPopupChooser chooser({QStringLiteral("Silence")}, &kinds);
    // The click blocks while the menu and the windows behind it are open; both the chooser and the
    // responder are therefore set up before it.
    QTest::mouseClick(f.btnPlaylistInsert, Qt::LeftButton);
    EXPECT_TRUE(RunEventsUntil([&] { return chooser.Done() && responder.Done() && !QApplication::activeModalWidget(); }, 5000));
  }
  EXPECT_TRUE(kinds.contains(QStringLiteral("Stream"))) << kinds.join(u',').toStdString();
  ASSERT_EQ(f.PlaylistInfo().Content->GetCount(), 3);
  EXPECT_TRUE(std::dynamic_pointer_cast<TSilencePlaylistItem>(f.PlaylistInfo().Content->GetItem(1)));
  EXPECT_TRUE(f.PlaylistInfo().Changed());
  // Still two entries in the database: inserting changes the shown hour and does not save it.
  EXPECT_EQ(StoredTitles().size(), 2);

  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
  // A click and a shift-click select rows 0 and 1. The editor must then work on those two and not
  // on the three entries of the hour.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, view->visualRect(view->model()->index(1, 0)).center());
  ClickAction(f.tbPlaylist, f.acPlaylistMixEditor);
  ASSERT_NE(f.MixEditor(), nullptr);
  EXPECT_TRUE(f.MixEditor()->isVisible());
  ASSERT_NE(f.MixEditor()->Playlist(), nullptr);
  EXPECT_EQ(f.MixEditor()->Playlist()->GetCount(), 2);
  EXPECT_TRUE(f.MixEditor()->SetCustomizedFlag());
  TMixEditorForm* editor = f.MixEditor();
  ClickAction(f.tbPlaylist, f.acPlaylistMixEditor);
  // A second click must bring back the same editor; comparing the pointers shows that no other was
  // created.
  EXPECT_EQ(f.MixEditor(), editor);
}

INSTANTIATE_TEST_SUITE_P(SQLite, DBMainFormConflicts, ::testing::Values(kTestDialects[0]), DialectCaseName);

// The Export button writes the shown hour under a name of its slot; the file comes back through
// "Single Playlist..." into the window and through "Multiple Playlists..." into the batch import;
// "Multiple Playlists..." of Export opens the batch export.
TEST_P(DBMainFormTest, ThePlaylistPagesImportAndExportReachTheirWindows) {
  // Uses one window for an export, an import of the same file and the two batch windows. The hour
  // is saved first, so the questions met later come from the changes made further down.
  auto c = Connected();
  TDBMainForm& f = Open(c);
  QTest::mouseClick(f.pcMain->tabBar(), Qt::LeftButton, {}, f.pcMain->tabBar()->tabRect(1).center());
  f.PlaylistInfo().Content->Add(FileItem(storageRoot + QStringLiteral("/pop/a.mp3"), QStringLiteral("A")));
  ASSERT_TRUE(RunEventsUntil([&] { return f.PlaylistInfo().Changed(); }, 5000));
  f.UpdateActions();
  ClickAction(f.tbPlaylist, f.acPlaylistSave);
  ASSERT_FALSE(f.PlaylistInfo().Changed());
  f.UpdateActions();

  // The slot in the form 2026-12-21-10, year to hour, which is the name that the dialog must
  // propose.
  const QString proposed = FormatDateTimeEx(QStringLiteral("yyyy-mm-dd-hh"), f.PlaylistSlot());
  const QString written = QDir(root.path()).filePath(proposed + QStringLiteral(".vrp"));
  QString shownName;
  {
    TModalResponder responder({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      // The proposed name is read before selectFile replaces it with the full path.
      shownName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
      dialog->selectFile(written);
      QMetaObject::invokeMethod(dialog, "accept");
    }});
    // A button with two parts: a click near the left edge exports the shown hour directly, while
    // one near the right edge, as at the end of this test, opens the menu.
    QTest::mouseClick(f.btnPlaylistExport, Qt::LeftButton, {}, QPoint(8, f.btnPlaylistExport->height() / 2));
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }, 10000));
  }
  EXPECT_TRUE(shownName.startsWith(proposed)) << shownName.toStdString();
  ASSERT_TRUE(QFileInfo::exists(written)) << written.toStdString();

  // Selects files the way a user types them: the folder is set, and the names are written in
  // quotes with spaces between them, which is how QFileDialog takes more than one name in its edit
  // field.
  const auto openFiles = [](const QStringList& files) {
    return [files](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      QStringList quoted;
      for (const QString& file : files) quoted << u'"' + QFileInfo(file).fileName() + u'"';
      dialog->setDirectory(QFileInfo(files.first()).absolutePath());
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(quoted.join(u' '));
      QMetaObject::invokeMethod(dialog, "accept");
    };
  };
  // Into the window: the hour holds the file's entry twice over nothing else.
  f.PlaylistInfo().Content->Clear();
  ASSERT_TRUE(RunEventsUntil([&] { return f.PlaylistInfo().Changed(); }, 5000));
  {
    QStringList texts;
    TModalResponder responder({Press(texts, QStringLiteral("No")), openFiles({written})});
    TPopupChooser chooser({QStringLiteral("Single Playlist...")});
    QTest::mouseClick(f.btnPlaylistImport, Qt::LeftButton);
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }, 10000));
    EXPECT_EQ(texts, QStringList{QStringLiteral("Playlist has been modified. Save it?")});
  }
  // One entry: the imported content replaces what the hour held and is not added to the stored
  // entry.
  ASSERT_EQ(f.PlaylistInfo().Content->GetCount(), 1);
  EXPECT_EQ(f.PlaylistInfo().Content->GetItem(0)->GetTitle(), QStringLiteral("A"));

  const QString second = QDir(root.path()).filePath(QStringLiteral("second.vrp"));
  QFile::copy(written, second);
  QString batchTitle;
  {
    QStringList texts;
    // The imported hour equals the stored one unless its loading changed anything.
    std::deque<TModalResponder::TAction> answers;
    // The question about saving appears only if the window counts as changed at this moment. An
    // answer queued for a question that does not come would be used on the file dialog.
    if (f.PlaylistInfo().Changed()) answers.push_back(Press(texts, QStringLiteral("No")));
    answers.push_back(openFiles({written, second}));
    answers.push_back([&](QWidget* modal) {
      batchTitle = modal->windowTitle();
      modal->close();
    });
    TModalResponder responder(std::move(answers));
    TPopupChooser chooser({QStringLiteral("Multiple Playlists...")});
    QTest::mouseClick(f.btnPlaylistImport, Qt::LeftButton);
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }, 10000));
  }
  EXPECT_EQ(batchTitle, QStringLiteral("Playlist Import"));
  EXPECT_FALSE(f.PlaylistInfo().Changed()) << "the shown hour is loaded again";

  QString exportName;
  {
    TModalResponder responder({[&](QWidget* modal) {
      exportName = modal->objectName();
      modal->close();
    }});
    TPopupChooser chooser({QStringLiteral("Multiple Playlists...")});
    // The right edge of the button, its menu part, in contrast to the click at x = 8 above.
    QTest::mouseClick(f.btnPlaylistExport, Qt::LeftButton, {},
                      QPoint(f.btnPlaylistExport->width() - 4, f.btnPlaylistExport->height() / 2));
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }, 10000));
  }
  EXPECT_EQ(exportName, QStringLiteral("DBBatchPlaylistExportForm"));
}


// "Playlist Contents...": a file named by its hour is stored there after the preview; a file whose
// name gives no hour ends the import naming it, and the style
// "One file per block" is refused, storing nothing.
TEST_P(DBMainFormTest, PlaylistContentsImportStoresFilesNamedByTheirHour) {
  // Three attempts with the same dialog: two that are refused with a message and store nothing,
  // and one that goes through the preview.
  auto c = Connected();
  TDBMainForm& f = Open(c);
  QTest::mouseClick(f.pcMain->tabBar(), Qt::LeftButton, {}, f.pcMain->tabBar()->tabRect(1).center());
  f.UpdateActions();
  const QString file = QDir(root.path()).filePath(QStringLiteral("morning.m3u"));
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("tone.mp3\n");
  out.close();
  // The same content under a name that gives year, month, day and hour: 21 December 2026, 10:00.
  // The slot checked at the end is that day plus 10/24.
  const QString dated = QDir(root.path()).filePath(QStringLiteral("2026-12-21-10.m3u"));
  ASSERT_TRUE(QFile::copy(file, dated));
  // Answers the contents dialog: the M3U file chosen, the style picked by the keyboard, OK.
  const auto choose = [](const QString& chosen, TPlaylistImportStyle style) {
    return [chosen, style](QWidget* modal) {
      auto* select = dynamic_cast<TDBPlaylistImportSelectFilesForm*>(modal);
      ASSERT_NE(select, nullptr) << modal->objectName().toStdString();
      // The form's hook for choosing files is replaced, so no file dialog opens. The filter index
      // it returns counts from one, hence the added 1.
      select->OnChooseFiles = [chosen](const QStringList& filters, QStringList& oFiles, int& ioIndex) {
        for (qsizetype i = 0; i < filters.size(); ++i)
          if (filters[i].contains(QStringLiteral("*.m3u"))) ioIndex = int(i) + 1;
        oFiles = {chosen};
        return true;
      };
      QTest::mouseClick(test::Find<QPushButton>(modal, QStringLiteral("btnSelect")), Qt::LeftButton);
      // The position in the box is compared with the number of the style. The arrow keys are
      // pressed until the two agree, from whichever style is preselected.
      auto* box = test::Find<QComboBox>(modal, QStringLiteral("cbFileStyle"));
      box->setFocus();
      while (box->currentIndex() < int(style)) QTest::keyClick(box, Qt::Key_Down);
      while (box->currentIndex() > int(style)) QTest::keyClick(box, Qt::Key_Up);
      QTest::mouseClick(test::Find<QPushButton>(modal, QStringLiteral("btnOK")), Qt::LeftButton);
    };
  };
  // Opens the import menu once and answers the windows that follow. The click blocks until the
  // import has ended, so responder and chooser stand before it.
  const auto run = [&](std::deque<TModalResponder::TAction> answers) {
    TModalResponder responder(std::move(answers));
    TPopupChooser chooser({QStringLiteral("Playlist Contents...")});
    QTest::mouseClick(f.btnPlaylistImport, Qt::LeftButton);
    EXPECT_TRUE(RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }, 10000));
  };
  struct TCase {
    TPlaylistImportStyle style;
    QString text;
  };
  // A file without an hour in its name is refused by its full path; the block style is refused as
  // such, whatever the name.
  const TCase cases[] = {
      {isHour, QStringLiteral("Cannot determine date/time from filename: ") + file},
      {isBlock, QStringLiteral("Block-level import is not supported.")},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(int(k.style));
    QStringList texts;
    std::deque<TModalResponder::TAction> answers{choose(file, k.style)};
    for (auto& box : test::AnswerMessageBoxes(texts, {}, 1)) answers.push_back(std::move(box));
    run(std::move(answers));
    EXPECT_EQ(texts, QStringList{k.text});
  }
  // No playlist row at all: the refusals came before anything was written.
  EXPECT_EQ(Count(QStringLiteral("playlist")), 0);

  // A file named by its hour goes through the preview into that hour.
  int previewSlots = 0;
  run({choose(dated, isHour), [&](QWidget* modal) {
         auto* preview = dynamic_cast<TDBSchedulerPreviewForm*>(modal);
         ASSERT_NE(preview, nullptr) << modal->objectName().toStdString();
         // The preview lists days with their hours below them; the one file must appear as a
         // single hour under the first day.
         previewSlots = preview->Slots()->topLevelItem(0)->childCount();
         QTest::mouseClick(test::Find<QPushButton>(modal, QStringLiteral("btnSave")), Qt::LeftButton);
       }});
  EXPECT_EQ(previewSlots, 1);
  Ref<IPlaylistVersionInfo> version;
  const TDateTime slot = EncodeDate(QDate(2026, 12, 21)) + 10 / 24.0;
  EXPECT_EQ(c->GetPlaylistEx(slot, c->GetStation(), 0, version)->GetCount(), 1);
}

// ---- generation ----------------------------------------------------------------------------

// A library with a folder of songs, an hour template drawing one song from it and a music
// template; the hour template assigned to sub-playlist 0 in the given hours of every day but
// where `except` (day 1 = Monday, hour) says otherwise.
class DBMainFormGeneration : public DBMainFormTest {
 protected:
  // The order matters: the folder is created first because the songs and the template's item refer
  // to it by its ID, and the templates are saved last to get the IDs that Assign uses.
  void SetUp() override {
    DBMainFormTest::SetUp();
    c = Connected();
    const QString songs = c->CreateFolder(QStringLiteral("Songs"), {});
    for (const char* title : {"Song A", "Song B", "Song C"}) {
      Ref<IPlaylistItem> item = FileItem(storageRoot + QStringLiteral("/pop/%1.mp3").arg(QLatin1String(title)),
                                         QString::fromLatin1(title));
      // Length and type are set on each song, 120 seconds and music, before it is stored.
      item->SetDuration(120);
      item->SetItemType(pitMusic);
      c->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, songs);
    }
    auto hour = CreateObject<TDBTemplate>(instance);
    hour->SetName(QStringLiteral("Morning"));
    auto pick = CreateObject<TRandomDBTemplateItem>(instance);
    pick->SetFolder(songs);
    hour->Add(pick);
    // Through the same request interface as in Create; the returned ID is kept for assignments and
    // for the later delete.
    morning = Create(QStringLiteral("hour"), hour->Save(0));
    auto music = CreateObject<TDBMusicTemplate>(instance);
    music->SetField(QStringLiteral("Name"), QStringLiteral("Pop"));
    pop = Create(QStringLiteral("music"), music->Save(0));
  }
  // Posts a template document and returns the ID the answer carries, or an empty string if it has
  // none. `kind` is "hour" or "music" and forms part of the path.
  QString Create(const QString& kind, const Ref<IPersistentStorage>& document) {
    return c->ProcessRequest(QStringLiteral("POST"), QStringLiteral("/templates/%1/items").arg(kind), {}, document,
                             nullptr)
        ->AsObject()
        ->FindString(QStringLiteral("ID"), {});
  }
  // Builds a whole week's grid and sends it for sub-playlist 0. Cells not named in `hours` stay
  // empty, meaning no template. The loop counts days from 0 while `except` counts from 1, so {3,
  // 8} leaves out Wednesday 08:00. The default {0, -1} matches no cell.
  void Assign(const QString& kind, const QString& id, const std::vector<int>& hours,
              std::pair<int, int> except = {0, -1}) {
    TDBTemplateAssignmentGrid grid;
    for (int day = 0; day < 7; ++day)
      for (int h : hours)
        if (!(day + 1 == except.first && h == except.second)) grid[tacDefault][size_t(day)][size_t(h)] = id;
    c->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/templates/%1/assignment/0").arg(kind), {},
                      SaveTemplateAssignments(grid), nullptr);
  }
  // Number of entries the database holds for the slot; 0 where nothing was stored.
  int Stored(TDateTime slot) {
    Ref<IPlaylistVersionInfo> version;
    return c->GetPlaylistEx(slot, c->GetStation(), 0, version)->GetCount();
  }
  // The stored version as text, used to tell an hour saved once from one overwritten. Empty if the
  // read returned no version information.
  QString Version(TDateTime slot) {
    Ref<IPlaylistVersionInfo> version;
    c->GetPlaylistEx(slot, c->GetStation(), 0, version);
    return version ? version->GetVersion() : QString();
  }
  // Opens the Generate button's menu with a click on its arrow.
  static void OpenGenerateMenu(TDBMainForm& f) {
    // A click in the middle would start the scheduler; the place four pixels from the right edge
    // belongs to the arrow.
    QToolButton* button = f.btnPlaylistGenerate;
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() - 4, button->height() / 2));
  }
  Ref<TBaseDBConnection> c;
  QString morning, pop;
};

// Each opening lists the templates anew, once; the hour's assigned templates are the bold
// entries, and a music entry fills the shown hour without saving it.
TEST_P(DBMainFormGeneration, TheGenerateMenuListsTheTemplatesAndFillsTheShownHour) {
  TDBMainForm& f = Open(c);
  QTest::mouseClick(f.pcMain->tabBar(), Qt::LeftButton, {}, f.pcMain->tabBar()->tabRect(1).center());
  f.UpdateActions();
  // The four entries before the templates, separators included. The first template is therefore
  // the menu's action number 4.
  const QStringList fixed{QStringLiteral("Mini Scheduler"), QStringLiteral("-"), QStringLiteral("Update Advertising"),
                          QStringLiteral("-")};
  // Opened twice on purpose: a menu that adds its templates without removing the earlier ones
  // would show "Morning" twice the second time.
  for (int opening = 0; opening < 2; ++opening) {
    QStringList entries;
    TPopupChooser chooser({}, &entries);
    OpenGenerateMenu(f);
    ASSERT_TRUE(RunEventsUntil([&] { return chooser.Done() && !QApplication::activePopupWidget(); }, 5000));
    EXPECT_EQ(entries, fixed + QStringList{QStringLiteral("Morning")}) << opening;
  }
  // Nothing assigned: no bold template, "No music" the bold music entry.
  QAction* hourEntry = f.mnuPlaylistGenerate->actions().value(4);
  ASSERT_NE(hourEntry, nullptr);
  ASSERT_NE(hourEntry->menu(), nullptr);
  EXPECT_FALSE(hourEntry->font().bold());
  // Three entries: "No music" at 0 and the template "Pop" at 2. Exactly one of them is bold, the
  // one that applies to the hour.
  QList<QAction*> music = hourEntry->menu()->actions();
  ASSERT_EQ(music.size(), 3);
  EXPECT_TRUE(music[0]->font().bold());
  EXPECT_FALSE(music[2]->font().bold());

  // Assigned to the shown hour, both are bold.
  const int hour = f.cbPlaylistHour->currentIndex();
  Assign(QStringLiteral("hour"), morning, {hour});
  Assign(QStringLiteral("music"), pop, {hour});
  {
    // Opens the sub-menu of the hour template and picks the music template in it, which starts the
    // generation.
    TPopupChooser chooser({QStringLiteral("Morning"), QStringLiteral("Pop")});
    OpenGenerateMenu(f);
    ASSERT_TRUE(RunEventsUntil([&] { return chooser.Done() && !QApplication::activePopupWidget(); }, 5000));
  }
  // Fetched again, since the opening has rebuilt the entries and the earlier pointers may belong
  // to deleted actions.
  hourEntry = f.mnuPlaylistGenerate->actions().value(4);
  ASSERT_NE(hourEntry, nullptr);
  EXPECT_TRUE(hourEntry->font().bold());
  music = hourEntry->menu()->actions();
  EXPECT_FALSE(music[0]->font().bold());
  EXPECT_TRUE(music[2]->font().bold());
  // The generation fills the hour while events run. Which song is drawn is left to chance, so the
  // check looks at the common start of the titles only.
  ASSERT_TRUE(RunEventsUntil([&] { return f.PlaylistInfo().Content->GetCount() == 1; }, 10000));
  EXPECT_TRUE(f.PlaylistInfo().Content->GetItem(0)->GetTitle().startsWith(QStringLiteral("Song ")));
  EXPECT_TRUE(f.PlaylistInfo().Changed());
  EXPECT_EQ(Stored(f.PlaylistSlot()), 0) << "generated, not saved";

  // Without hour templates the menu says so.
  c->ProcessRequest(QStringLiteral("DELETE"), QStringLiteral("/templates/hour/items/%1").arg(morning), {}, nullptr,
                    nullptr);
  QStringList entries;
  {
    TPopupChooser chooser({}, &entries);
    OpenGenerateMenu(f);
    ASSERT_TRUE(RunEventsUntil([&] { return chooser.Done() && !QApplication::activePopupWidget(); }, 5000));
  }
  EXPECT_EQ(entries, fixed + QStringList{QStringLiteral("No templates available")});
  // The explanation stands where the first template would be and cannot be chosen.
  EXPECT_FALSE(f.mnuPlaylistGenerate->actions().value(4)->isEnabled());
}

// The Generate button runs the mini scheduler: two days of the hours 6 to 9, one hour without a
// template skipped and said so, a stored hour overwritten unasked, the shown hour reloaded; the
// preview's Cancel stores nothing.
TEST_P(DBMainFormGeneration, TheMiniSchedulerStoresTheChosenHoursOfTheDays) {
  // Generates today and tomorrow, hours 6 to 9. That makes eight slots, of which tomorrow's 08:00
  // has no template; seven are stored.
  const QDate today = QDate::currentDate();
  const QDate tomorrow = today.addDays(1);
  Assign(QStringLiteral("hour"), morning, {6, 7, 8, 9}, {tomorrow.dayOfWeek(), 8});
  const TDateTime day1 = EncodeDate(today), day2 = EncodeDate(tomorrow);
  // The hour shown holds an entry already; so does 06:00 of the first day.
  Ref<IPlaylist> existing = instance->GetFactory()->CreatePlaylist();
  existing->Add(FileItem(storageRoot + QStringLiteral("/pop/old.mp3"), QStringLiteral("Old")));
  // This save is the hour's first version. After the scheduler has replaced it the version must be
  // 2, while an hour it creates anew has version 1.
  c->SavePlaylist(day1 + 6 / 24.0, 0, existing);
  // The scheduler's window starts from stored preferences, so period and hours are written before
  // it opens. The section name contains the database and the sub-playlist.
  IConfiguration& config = GuiConfig(instance);
  const QString section = QStringLiteral("DBScheduler %1 SubPlaylist 0").arg(c->GetUniqueID());
  config.WriteString(ccPreferences, section, QStringLiteral("PeriodPreset"), TEnum<TDBSchedulerPeriodPreset>::ToKey(sppToday));
  config.WriteString(ccPreferences, section, QStringLiteral("Hours"), QStringLiteral("6-9"));
  TDBMainForm& f = Open(c);
  QTest::mouseClick(f.pcMain->tabBar(), Qt::LeftButton, {}, f.pcMain->tabBar()->tabRect(1).center());
  f.cbPlaylistHour->setCurrentIndex(6);
  // Emitted by hand, as setting the index does not load the hour. The window must show 06:00 with
  // the old entry, to prove later that it has been loaded again.
  emit f.cbPlaylistHour->activated(6);
  ASSERT_EQ(f.PlaylistInfo().Content->GetCount(), 1);
  f.UpdateActions();

  int64_t steps = 0;
  // Notes the highest position the worker reports. The expected 8 is two days of four hours, so
  // the skipped hour counts as a step too.
  gWorkerProgressStepHook = [&steps](int64_t position, IProgressIndicator&) { steps = std::max(steps, position); };
  QList<int> perDay;
  QDate firstDay, lastDay;
  {
    TModalResponder responder({[&](QWidget* modal) {
                                 auto* form = dynamic_cast<TDBSchedulerParametersForm*>(modal);
                                 ASSERT_NE(form, nullptr) << modal->objectName().toStdString();
                                 // The last day one later, by the keyboard; the prompt before
                                 // overwriting unticked.
                                 auto* last = test::Find<QDateEdit>(modal, QStringLiteral("dtpLastDay"));
                                 last->setFocus(Qt::TabFocusReason);
                                 last->setCurrentSection(QDateTimeEdit::DaySection);
                                 // The arrow key raises the section chosen above, the day, by one:
                                 // the last day moves from today to tomorrow. The result is read
                                 // back from the form and asserted below.
                                 QTest::keyClick(last, Qt::Key_Up);
                                 auto* options = test::Find<QListWidget>(modal, QStringLiteral("clbOptions"));
                                 // The row of an option in the list is its enumerator's number.
                                 // The click makes it current, and the space bar then removes its
                                 // tick.
                                 const QRect prompt = options->visualItemRect(options->item(int(dbsroOverwritePrompt)));
                                 QTest::mouseClick(options->viewport(), Qt::LeftButton, {}, prompt.center());
                                 QTest::keyClick(options->viewport(), Qt::Key_Space);
                                 // Read after the changes and before Start, while the form still
                                 // exists.
                                 firstDay = form->GetParameters().FirstDay;
                                 lastDay = form->GetParameters().LastDay;
                                 QTest::mouseClick(test::Find<QPushButton>(modal, QStringLiteral("btnStart")),
                                                   Qt::LeftButton);
                               },
                               [&](QWidget* modal) {
                                 auto* preview = dynamic_cast<TDBSchedulerPreviewForm*>(modal);
                                 ASSERT_NE(preview, nullptr) << modal->objectName().toStdString();
                                 for (int i = 0; i < preview->Slots()->topLevelItemCount(); ++i)
                                   perDay << preview->Slots()->topLevelItem(i)->childCount();
                                 QTest::mouseClick(test::Find<QPushButton>(modal, QStringLiteral("btnSave")),
                                                   Qt::LeftButton);
                               }});
    // The left part of the button starts the scheduler directly; the second run below uses the
    // menu entry.
    QTest::mouseClick(f.btnPlaylistGenerate, Qt::LeftButton, {}, QPoint(8, f.btnPlaylistGenerate->height() / 2));
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }, 30000));
  }
  // The hook is global and refers to a local variable of this test, so it is taken out as soon as
  // the run has ended.
  gWorkerProgressStepHook = nullptr;
  EXPECT_EQ(firstDay, today);
  ASSERT_EQ(lastDay, tomorrow);
  EXPECT_EQ(steps, 8);
  // Today has four hours in the preview, tomorrow three, as the skipped one is not listed.
  EXPECT_EQ(perDay, (QList<int>{4, 3}));
  for (int hour : {6, 7, 8, 9}) {
    SCOPED_TRACE(hour);
    EXPECT_EQ(Stored(day1 + hour / 24.0), 1);
    EXPECT_EQ(Stored(day2 + hour / 24.0), hour == 8 ? 0 : 1);
  }
  EXPECT_EQ(Version(day1 + 6 / 24.0), QStringLiteral("2")) << "overwritten without a question";
  // The progress window stays open with what it reported.
  QString messages;
  for (QWidget* progress : f.findChildren<QWidget*>(QStringLiteral("ProgressForm")))
    if (auto* memo = progress->findChild<QPlainTextEdit*>(QStringLiteral("memMessages"))) messages += memo->toPlainText();
  // Compared as a whole, so the skipped hour must be the one thing reported; a message about the
  // overwritten hour would fail the test.
  EXPECT_EQ(messages, FillS(QStringLiteral("Skipping %s: no template"),
                            {FormatDateTimeEx(QStringLiteral("dddddd t"), day2 + 8 / 24.0)}));
  // The shown hour is the stored one now.
  EXPECT_NE(f.PlaylistInfo().Content->GetItem(0)->GetTitle(), QStringLiteral("Old"));
  // The window has loaded the generated hour in place of "Old", and loading does not count as a
  // change.
  EXPECT_FALSE(f.PlaylistInfo().Changed());

  // Cancel in the preview stores nothing.
  {
    // The second run is answered with Start and then Cancel. The versions stay at 2 and 1, which
    // shows that the generated hours were not written before the preview was confirmed.
    TModalResponder responder(
        {[&](QWidget* modal) { QTest::mouseClick(test::Find<QPushButton>(modal, QStringLiteral("btnStart")), Qt::LeftButton); },
         [&](QWidget* modal) { QTest::mouseClick(test::Find<QPushButton>(modal, QStringLiteral("btnCancel")), Qt::LeftButton); }});
    TPopupChooser chooser({QStringLiteral("Mini Scheduler")});
    OpenGenerateMenu(f);
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }, 30000));
  }
  EXPECT_EQ(Version(day1 + 6 / 24.0), QStringLiteral("2"));
  EXPECT_EQ(Version(day1 + 7 / 24.0), QStringLiteral("1"));
}

INSTANTIATE_TEST_SUITE_P(SQLite, DBMainFormGeneration, ::testing::Values(kTestDialects[0]), DialectCaseName);


// ---- replacing an item's audio ----------------------------------------------------------------

// The item list's replace commands on a file item of the storage: the new audio is stored before
// the old file goes, so that a cancelled choice leaves the item and its file untouched.
class DBMainFormReplace : public DBMainFormTest {
 protected:
  // With the audio module: the files' lengths are read.
  DBMainFormReplace() : DBMainFormTest(&Modules()) {}
  // Lives until the program ends, since the fixture keeps a pointer to the list and not a copy
  // made here.
  static const TModuleClassList& Modules() {
    static const TModuleClassList modules{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(),
                                          &TBassAudioModule::ModuleClass()};
    return modules;
  }
  void SetUp() override {
    DBMainFormTest::SetUp();
    c = Connected();
    // Names the storage that takes imported files. The upload at the end of the last test needs
    // it, because its file lies outside the storages.
    c->SetConfigValue(QStringLiteral("ImportStorage"), QStringLiteral("1"));
  }
  // A tone written by sox.
  static QString Tone(const QString& path, double seconds) {
    // sox does not create folders, so the path is made first. The arguments ask for a sine of 440
    // Hz from no input file, in stereo with 16 bits at 44100 Hz. A test with a missing sox fails
    // here with a hint and not later with an unreadable file.
    QDir().mkpath(QFileInfo(path).path());
    QProcess sox;
    sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                      QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                      QStringLiteral("16"), path, QStringLiteral("synth"), QString::number(seconds),
                                      QStringLiteral("sine"), QStringLiteral("440")});
    EXPECT_TRUE(sox.waitForFinished(30000)) << "sox did not run (is it installed?)";
    EXPECT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
    return path;
  }
  QString StoreItem(const Ref<IPlaylistItem>& item) {
    return c->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))->GetDatabaseID();
  }
  // Chooses an entry of the item list's menu on the row of `id`; the windows it opens are answered.
  QStringList RunItemCommand(const QString& id, const QString& entry, std::deque<TModalResponder::TAction> answers) {
    // Clicks the row to select it, then opens its context menu at the same place. The window must
    // be open and the item in the shown list. Responder and chooser are created before the event,
    // which blocks until the command has ended.
    TDBItemTreeView* list = form->ItemList();
    const QRect cell = list->visualRect(list->model()->index(list->NodeOfID(id), 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    TModalResponder responder(std::move(answers));
    TPopupChooser chooser({entry});
    QContextMenuEvent menu(QContextMenuEvent::Mouse, cell.center(), list->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(list->viewport(), &menu);
    EXPECT_TRUE(RunEventsUntil([&] { return chooser.Done() && responder.Done() && !QApplication::activeModalWidget(); },
                               20000));
    return responder.Seen();
  }
  // Answers a file dialog with a file, or cancels it for an empty name.
  static TModalResponder::TAction Choose(const char* name, const QString& file) {
    // Checks the object name as well, so that an answer cannot go to the wrong dialog:
    // "odReplaceFile" picks the new audio and "sdArchiveCopy" the place of the copy.
    return [name, file](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
      EXPECT_EQ(dialog->objectName(), QString::fromLatin1(name));
      if (file.isEmpty()) {
        dialog->reject();
        return;
      }
      dialog->selectFile(file);
      QMetaObject::invokeMethod(dialog, "accept");
    };
  }
  Ref<IPlaylistItem> Stored(const QString& id) { return c->CreatePlaylistItem(id); }
  // The whole content, or an empty array if the file cannot be opened. Two unreadable files would
  // therefore compare as equal.
  static QByteArray Bytes(const QString& path) {
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
  }
  // The item's full path on this machine: the stored name is turned into a local one by the
  // connection. Empty for an item without a file, such as a dummy.
  QString StoredFile(const QString& id) {
    auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(Stored(id));
    return file ? c->AdjustSingleFilenameForward(file->GetFilename()) : QString();
  }
  Ref<TBaseDBConnection> c;
};

TEST_P(DBMainFormReplace, ExchangingTheAudioFileStoresTheNewFileBeforeTheOldOneGoes) {
  // Lengths differ on purpose, 0.5 against 1.0 seconds, so the stored duration tells which file
  // the item was measured from.
  const QString old = Tone(storageRoot + QStringLiteral("/pop/take.wav"), 0.5);
  const QString fresh = Tone(storageRoot + QStringLiteral("/pop/fresh.wav"), 1.0);
  Ref<IPlaylistItem> take = FileItem(old, QStringLiteral("Take"));
  take->SetDuration(0.5);
  const QString id = StoreItem(take);
  TDBMainForm& f = Open(c);
  ClickNode(Unsorted(f));
  ASSERT_TRUE(RunEventsUntil([&] { return f.ItemList()->RowCount() == 1; }, 5000));
  QStringList texts;

  // The file dialog cancelled: the item keeps its file, and the file stays.
  RunItemCommand(id, QStringLiteral("Exchange audio file"),
                 {Press(texts, QStringLiteral("No")), Press(texts, QStringLiteral("Yes")), Choose("odReplaceFile", {})});
  // Declining the copy leads to a second question that names the file. Both come before the file
  // dialog, so a cancel there is the last point at which nothing has happened yet.
  EXPECT_EQ(texts.value(0),
            QStringLiteral("This will delete the original audio file from disk. Do you want to save a copy before doing so?"));
  EXPECT_EQ(texts.value(1), QStringLiteral("Really delete %1 without saving a copy first?").arg(old));
  EXPECT_EQ(texts.size(), 2);
  EXPECT_EQ(StoredFile(id), old);
  EXPECT_TRUE(QFileInfo::exists(old));

  // A file of the storage: stored at once as the same item with the new length, then the old file goes.
  texts.clear();
  // The same answers with a file chosen. The item keeps its ID and its title; path and length are
  // those of the new file.
  RunItemCommand(id, QStringLiteral("Exchange audio file"),
                 {Press(texts, QStringLiteral("No")), Press(texts, QStringLiteral("Yes")), Choose("odReplaceFile", fresh)});
  EXPECT_EQ(texts.size(), 2);
  EXPECT_EQ(StoredFile(id), fresh);
  EXPECT_EQ(Stored(id)->GetTitle(), QStringLiteral("Take"));
  // The length is read from the audio data, so a small tolerance is allowed.
  EXPECT_NEAR(Stored(id)->GetDuration(), 1.0, 0.05);
  EXPECT_FALSE(QFileInfo::exists(old));
  EXPECT_TRUE(QFileInfo::exists(fresh));
  EXPECT_EQ(f.ItemList()->RowCount(), 1);

  // A file the library already holds is refused with its ID.
  const QString other = StoreItem(FileItem(Tone(storageRoot + QStringLiteral("/pop/other.wav"), 0.3), QStringLiteral("Other")));
  // The file's item is found through the instance's databases, as the factory looks files up.
  Ref<TBaseDBConnection> lookup = NewConnection(dbid);
  instance->GetDatabases()->Add(std::dynamic_pointer_cast<IDatabase>(lookup));
  lookup->SetActiveSync();
  texts.clear();
  // The chosen file belongs to another item. The command must name that item's ID and leave the
  // item and its present file as they are.
  RunItemCommand(id, QStringLiteral("Exchange audio file"),
                 {Press(texts, QStringLiteral("No")), Press(texts, QStringLiteral("Yes")),
                  Choose("odReplaceFile", storageRoot + QStringLiteral("/pop/other.wav")), Press(texts, QStringLiteral("OK"))});
  // The extra connection is taken out of the instance's list again once the look-up has been
  // tested.
  instance->GetDatabases()->Remove(std::dynamic_pointer_cast<IInterface>(lookup));
  EXPECT_EQ(texts.value(2),
            QStringLiteral("This file cannot be used because it is already contained in the datababase (ID: %1).").arg(other));
  EXPECT_EQ(StoredFile(id), fresh);
  EXPECT_TRUE(QFileInfo::exists(fresh));
}

TEST_P(DBMainFormReplace, AFailedDeleteOfTheOldFileKeepsTheStoredNewOne) {
  // Lies beside the storage and not in it, so the connection will not delete it.
  const QString outside = Tone(root.path() + QStringLiteral("/outside.wav"), 0.3);
  const QString fresh = Tone(storageRoot + QStringLiteral("/pop/fresh.wav"), 1.0);
  const QString id = StoreItem(FileItem(Tone(storageRoot + QStringLiteral("/pop/take.wav"), 0.3), QStringLiteral("Take")));
  // The row climbs out of its storage: the connection refuses to delete that file.
  Exec(QStringLiteral("UPDATE items SET filename='../outside.wav' WHERE idx=%1").arg(id));
  TDBMainForm& f = Open(c);
  ClickNode(Unsorted(f));
  ASSERT_TRUE(RunEventsUntil([&] { return f.ItemList()->RowCount() == 1; }, 5000));
  QStringList texts;
  // The fourth answer is for the message about the old file. The new file is already stored at
  // that time, and the failed delete does not undo it.
  RunItemCommand(id, QStringLiteral("Exchange audio file"),
                 {Press(texts, QStringLiteral("No")), Press(texts, QStringLiteral("Yes")), Choose("odReplaceFile", fresh),
                  Press(texts, QStringLiteral("OK"))});
  ASSERT_EQ(texts.size(), 3);
  EXPECT_TRUE(texts[2].startsWith(QStringLiteral("The new audio file has been stored, but the old file could not be deleted: ")))
      << texts[2].toStdString();
  EXPECT_EQ(StoredFile(id), fresh);
  // The old file is still on disk, and the item points to the new one.
  EXPECT_TRUE(QFileInfo::exists(outside));
}

// Converting into a dummy with an archive copy, twice over the item's life: the attribute named by
// the configuration lists the copies newest first. The dummy then gets a file from outside the
// storages through the import queue, and the chosen original goes on request.
TEST_P(DBMainFormReplace, ArchiveCopiesAreNotedAndADummyGetsAFileThroughTheImportQueue) {
  // Without this setting there is no attribute to note the copies in; its value is the attribute's
  // name.
  c->SetConfigValue(QStringLiteral("ArchivedFilenamesAttribute"), QStringLiteral("Archived"));
  const QString first = Tone(storageRoot + QStringLiteral("/pop/first.wav"), 0.3);
  const QString second = Tone(storageRoot + QStringLiteral("/pop/second.wav"), 0.6);
  // Read now, because both originals are deleted in the course of the test and the copies have to
  // be compared with them.
  const QByteArray firstBytes = Bytes(first), secondBytes = Bytes(second);
  const QString id = StoreItem(FileItem(first, QStringLiteral("Take")));
  const QString archive = root.path() + QStringLiteral("/archive");
  QDir().mkpath(archive);
  TDBMainForm& f = Open(c);
  ClickNode(Unsorted(f));
  ASSERT_TRUE(RunEventsUntil([&] { return f.ItemList()->RowCount() == 1; }, 5000));
  QStringList texts;
  // Exchanges the first file for the second, with a copy this time: a yes to the copy is followed
  // by the save dialog and no further question.
  RunItemCommand(id, QStringLiteral("Exchange audio file"),
                 {Press(texts, QStringLiteral("Yes")),
                  [&](QWidget* modal) {
                    // The item's own file name is proposed, with its extension.
                    auto* dialog = qobject_cast<QFileDialog*>(modal);
                    ASSERT_NE(dialog, nullptr);
                    EXPECT_EQ(QFileInfo(dialog->selectedFiles().value(0)).fileName(), QStringLiteral("first.wav"));
                    Choose("sdArchiveCopy", archive + QStringLiteral("/copy1.wav"))(modal);
                  },
                  Choose("odReplaceFile", second)});
  EXPECT_EQ(StoredFile(id), second);
  EXPECT_FALSE(QFileInfo::exists(first));
  // The second copy, then the item loses its file. It stays the same item under the same ID and
  // title, but is a dummy afterwards.
  RunItemCommand(id, QStringLiteral("Convert into dummy"),
                 {Press(texts, QStringLiteral("Yes")), Choose("sdArchiveCopy", archive + QStringLiteral("/copy2.wav"))});
  // One question for each of the two commands; choosing a copy spares the question about deleting
  // without one.
  EXPECT_EQ(texts.size(), 2);
  Ref<IPlaylistItem> dummy = Stored(id);
  EXPECT_TRUE(std::dynamic_pointer_cast<IDummyPlaylistItem>(dummy));
  EXPECT_EQ(dummy->GetTitle(), QStringLiteral("Take"));
  // The paths are separated by a carriage return, and the newer copy2 stands before copy1.
  EXPECT_EQ(dummy->GetAttributes()->GetValue(QStringLiteral("Archived")),
            archive + QStringLiteral("/copy2.wav\r") + archive + QStringLiteral("/copy1.wav"));
  EXPECT_FALSE(QFileInfo::exists(second));
  EXPECT_EQ(Bytes(archive + QStringLiteral("/copy1.wav")), firstBytes);
  EXPECT_EQ(Bytes(archive + QStringLiteral("/copy2.wav")), secondBytes);

  ASSERT_TRUE(RunEventsUntil([&] { return f.ItemList()->RowCount() == 1; }, 5000));
  // Outside the storages, so the file has to be copied into one through the import queue and
  // cannot just be referred to.
  const QString incoming = Tone(root.path() + QStringLiteral("/incoming/upload.wav"), 0.8);
  texts.clear();
  RunItemCommand(id, QStringLiteral("Upload audio file for dummy"),
                 {Choose("odReplaceFile", incoming),
                  [](QWidget* modal) {
                    auto* queue = dynamic_cast<TDBImportFilesForm*>(modal);
                    ASSERT_NE(queue, nullptr) << modal->metaObject()->className();
                    QTest::mouseClick(queue->findChild<QPushButton*>(QStringLiteral("btnStart")), Qt::LeftButton);
                    // The queue works while events run, so this answer runs them itself and
                    // presses Close only when the work has ended.
                    EXPECT_TRUE(RunEventsUntil([&] { return !queue->Running(); }, 10000));
                    QTest::mouseClick(queue->findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
                  },
                  Press(texts, QStringLiteral("Yes"))});
  EXPECT_EQ(texts, QStringList{QStringLiteral("File was uploaded sucessfully. Do you want to delete the original file %1 now?")
                                   .arg(incoming)});
  // The item now names a file inside the storage, with the length of the uploaded tone. The title
  // is still that of the dummy, not one taken from the file.
  EXPECT_TRUE(StoredFile(id).startsWith(storageRoot)) << StoredFile(id).toStdString();
  EXPECT_NEAR(Stored(id)->GetDuration(), 0.8, 0.05);
  EXPECT_EQ(Stored(id)->GetTitle(), QStringLiteral("Take"));
  // Gone because the last question was answered with yes; it comes after the upload has succeeded.
  EXPECT_FALSE(QFileInfo::exists(incoming));
}

INSTANTIATE_TEST_SUITE_P(SQLite, DBMainFormReplace, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
