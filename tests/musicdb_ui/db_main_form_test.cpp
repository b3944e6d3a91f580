// The database manager on a seeded SQLite music database: its title and station choice, the
// command table's rules per user level, the storages offered for synchronisation, the status bar's
// progress, the remote "DB EDIT" command, stepping through hours, the save question on leaving and
// the sub-window opened for a connection from another window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QMessageBox>
#include <QProgressBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "editors/item/edit_playlist_item_form.h"
#include "framework/message.h"
#include "framework/progress_indicator.h"
#include "framework/time_values.h"
#include "gui/database_window.h"
#include "gui/gui_test_support.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/db_permissions.h"
#include "musicdb_ui/db_browser_tree_view.h"
#include "musicdb_ui/db_item_tree_view.h"
#include "musicdb_ui/db_main_form.h"
#include "musicdb_ui/db_playlist_views.h"

namespace velora {
namespace {

using test::RunEventsUntil;
using test::TModalResponder;

class DBMainFormTest : public DBConnectionFixture {
 protected:
  void TearDown() override {
    form.reset();
    TDBMainForm::SetDefaultConnection(nullptr);
    TDBMainForm::SetDefaultInstance(nullptr);
    DBConnectionFixture::TearDown();
  }
  Ref<TBaseDBConnection> ConnectedAs(TDBUserLevel level) {
    auto c = NewConnection(dbid);
    c->SetLimitUserLevel(level);
    c->SetActiveSync();
    return c;
  }
  TDBMainForm& Open(const Ref<TBaseDBConnection>& c) {
    TDBMainForm::SetDefaultInstance(instance);
    TDBMainForm::SetDefaultConnection(c);
    form = std::make_unique<TDBMainForm>(nullptr);
    form->resize(1280, 720);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return *form;
  }
  QString NewItem(const Ref<TBaseDBConnection>& c, const QString& title) {
    Ref<IPlaylistItem> item = FileItem(storageRoot + QStringLiteral("/pop/%1.mp3").arg(title), title);
    return c->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))->GetDatabaseID();
  }
  // Clicks a category node as the operator does.
  void ClickNode(QStandardItem* node) {
    TDBBrowserTreeView* tree = form->BrowserTree();
    tree->scrollTo(node->index());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(node->index()).center());
  }
  static QStandardItem* Unsorted(TDBMainForm& f) {
    f.BrowserTree()->Expand(f.BrowserTree()->DBRoot());
    f.BrowserTree()->Expand(f.BrowserTree()->FolderRoot());
    QStandardItem* node = TDBBrowserTreeView::ChildByCaption(f.BrowserTree()->FolderRoot(), QStringLiteral("Unsorted"));
    EXPECT_NE(node, nullptr);
    return node;
  }
  // Clicks the toolbar button of an action.
  static void ClickAction(QToolBar* bar, QAction* action) {
    QWidget* button = bar->widgetForAction(action);
    ASSERT_NE(button, nullptr) << action->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }
  std::unique_ptr<TDBMainForm> form;
};

TEST_P(DBMainFormTest, TitleAndStationChoiceFollowTheConnectionsStations) {
  auto c = Connected();
  TDBMainForm& f = Open(c);
  Ref<IStrings> stations = c->GetStations();
  ASSERT_EQ(stations->GetCount(), 2);
  const QString caption = c->GetCaption();
  EXPECT_EQ(f.windowTitle(), QStringLiteral("ZENTARO DB - %1 - %2").arg(caption, stations->GetValueFromIndex(0)));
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
  TDBMainForm* sub = TDBMainForm::CreateAsSubWindow(&owner, c, instance);
  EXPECT_FALSE(sub->mnuStation->menuAction()->isVisible());
  EXPECT_FALSE(sub->tsStation->isVisibleTo(sub));
  EXPECT_TRUE(sub->IsSubWindow());
}

TEST_P(DBMainFormTest, OneStationShowsNeitherStationMenuNorTabs) {
  Exec(QStringLiteral("DELETE FROM stations WHERE idx=3"));
  auto c = Connected();
  TDBMainForm& f = Open(c);
  EXPECT_EQ(f.windowTitle(), QStringLiteral("ZENTARO DB - ") + c->GetCaption());
  EXPECT_FALSE(f.mnuStation->menuAction()->isVisible());
  EXPECT_FALSE(f.tsStation->isVisible());
}

struct TLevelCase {
  TDBUserLevel level;
  bool newFolder, playlistEdits, synchronize, readOnlyPlaylist;
};

TEST_P(DBMainFormTest, CommandStateFollowsTheUserLevel) {
  static const TLevelCase cases[] = {
      {ulReadOnly, false, false, false, true}, {ulStudio, false, false, false, true},
      {ulDJ, false, true, false, false},       {ulFolderManager, true, true, false, false},
      {ulManager, true, true, true, false},    {ulAdmin, true, true, true, false},
  };
  for (const TLevelCase& k : cases) {
    SCOPED_TRACE(int(k.level));
    form.reset();
    TDBMainForm& f = Open(ConnectedAs(k.level));
    f.BrowserTree()->Expand(f.BrowserTree()->DBRoot());
    ClickNode(f.BrowserTree()->FolderRoot());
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
    EXPECT_EQ(f.acSQLConsole->isEnabled(), k.level == ulAdmin);
    // The "Unsorted" node takes new items from a manager on.
    ClickNode(Unsorted(f));
    f.UpdateActions();
    EXPECT_EQ(f.acLibraryNewItem->isEnabled(), k.synchronize);
  }
}

TEST_P(DBMainFormTest, DeleteItemNeedsTheDeletePermissionEvenForAnAdministrator) {
  auto c = Connected();
  NewItem(c, QStringLiteral("Tone 1"));
  for (bool permitted : {true, false}) {
    SCOPED_TRACE(permitted);
    form.reset();
    TDBMainForm& f = Open(c);
    ASSERT_EQ(f.Permissions()->GetUserLevel(), ulAdmin);
    f.Permissions()->SetGeneralPermissions(permitted ? TDBGeneralPermissions{gpDownloadFiles, gpDeleteFiles}
                                                     : TDBGeneralPermissions{gpDownloadFiles});
    ClickNode(Unsorted(f));
    ASSERT_TRUE(RunEventsUntil([&] { return f.ItemList()->RowCount() == 1; }, 5000));
    TDBItemTreeView* list = f.ItemList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    f.UpdateActions();
    EXPECT_EQ(f.acLibraryDeleteItem->isEnabled(), permitted);
    EXPECT_EQ(f.lblStatus->text(), QStringLiteral("1 items, 1 items selected, 00:00:00"));
  }
}

TEST_P(DBMainFormTest, SynchronizeOffersEachLocalStorageAndDisablesOthers) {
  Exec(QStringLiteral("UPDATE storages SET defaultLocation='dbserver:elsewhere' WHERE name='Three'"));
  auto c = Connected();
  TDBMainForm& f = Open(c);
  const QList<QAction*> entries = f.mnuSynchronize->actions();
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(entries[0]->text(), QStringLiteral("One (%1)").arg(c->GetStorageLocation(entries[0]->data().toString())));
  EXPECT_TRUE(entries[0]->isEnabled());
  EXPECT_TRUE(entries[1]->isEnabled());
  EXPECT_EQ(entries[2]->text(), QStringLiteral("Three"));
  EXPECT_FALSE(entries[2]->isEnabled());
  EXPECT_EQ(f.btnSynchronize->menu(), f.mnuSynchronize);

  form.reset();
  Exec(QStringLiteral("DELETE FROM storages"));
  TDBMainForm& empty = Open(Connected());
  ASSERT_EQ(empty.mnuSynchronize->actions().size(), 1);
  EXPECT_EQ(empty.mnuSynchronize->actions()[0]->text(), QStringLiteral("No storages"));
  EXPECT_FALSE(empty.mnuSynchronize->actions()[0]->isEnabled());
}

TEST_P(DBMainFormTest, StatusBarProgressScalesLargeMaximaAndRestoresTheStatusText) {
  TDBMainForm& f = Open(Connected());
  const QString before = f.lblStatus->text();
  Ref<IProgressIndicator> progress = f.ProgressIndicator();
  progress->StartProgress();
  EXPECT_TRUE(f.pbProgress->isVisible());
  const int64_t max = int64_t(1) << 33;
  progress->SetMax(max);
  EXPECT_EQ(f.ProgressFactor(), 5);
  EXPECT_EQ(f.pbProgress->maximum(), int(max / 5));
  progress->SetPosition(max / 2);
  EXPECT_EQ(f.pbProgress->value(), int((max / 2) / 5));
  progress->SetMax(10);
  progress->SetPosition(3);
  progress->SetCurrentItem(QStringLiteral("Tone"));
  EXPECT_EQ(f.lblStatus->text(), QStringLiteral("(3/10) Tone"));
  progress->Cancel();
  EXPECT_TRUE(progress->WasCanceled());
  progress->StopProgress();
  EXPECT_FALSE(progress->WasCanceled());
  EXPECT_FALSE(f.pbProgress->isVisible());
  EXPECT_EQ(f.lblStatus->text(), before);
}

TEST_P(DBMainFormTest, RemoteEditCommandOpensOneWindowPerItem) {
  auto c = Connected();
  const QString id = NewItem(c, QStringLiteral("Tone 2"));
  TDBMainForm& f = Open(c);
  f.HandleMessage(NewMessage(0, QStringLiteral("EXECUTE"), {QStringLiteral("DB EDITX %1").arg(id)}));
  EXPECT_TRUE(f.EditItemForms().empty());
  f.HandleMessage(NewMessage(0, QStringLiteral("EXECUTE"), {QStringLiteral("DB EDIT %1").arg(id)}));
  ASSERT_EQ(f.EditItemForms().size(), 1u);
  TEditPlaylistItemForm* window = f.EditItemForms().front();
  EXPECT_EQ(window->Item()->GetTitle(), QStringLiteral("Tone 2"));
  // OK stores the edit in the database (this instance registers no item pages: the edit is made
  // on the window's working copy).
  window->ClonedItem()->SetTitle(QStringLiteral("Tone Two"));
  window->showMinimized();
  f.HandleMessage(NewMessage(0, QStringLiteral("EXECUTE"), {QStringLiteral("DB EDIT %1").arg(id)}));
  ASSERT_EQ(f.EditItemForms().size(), 1u);
  EXPECT_FALSE(window->isMinimized());
  auto* ok = window->findChild<QPushButton*>(QStringLiteral("btnOk"));
  ASSERT_NE(ok, nullptr);
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_EQ(c->CreatePlaylistItem(id)->GetTitle(), QStringLiteral("Tone Two"));
}

TEST_P(DBMainFormTest, NextAndPreviousStepWholeHoursAcrossMidnight) {
  TDBMainForm& f = Open(Connected());
  QTest::mouseClick(f.pcMain->tabBar(), Qt::LeftButton, {}, f.pcMain->tabBar()->tabRect(1).center());
  ASSERT_EQ(f.pcMain->currentIndex(), 1);
  f.cbPlaylistHour->setCurrentIndex(23);
  emit f.cbPlaylistHour->activated(23);
  const TDateTime day = std::floor(f.PlaylistSlot() + 1e-9);
  f.UpdateActions();
  ClickAction(f.tbPlaylist, f.acPlaylistNext);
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
  Connected()->SavePlaylistAttributes(day + 1.0, attributes);
  ClickAction(f.tbPlaylist, f.acPlaylistNext);
  EXPECT_EQ(f.edPlaylistAttributes->text(), QStringLiteral("Host: Ann, Show: Morning"));
}

TEST_P(DBMainFormTest, LeavingAChangedPlaylistAsksAndCancelKeepsIt) {
  auto c = Connected();
  TDBMainForm& f = Open(c);
  f.PlaylistInfo().Content->Add(FileItem(storageRoot + QStringLiteral("/pop/a.mp3"), QStringLiteral("A")));
  ASSERT_TRUE(RunEventsUntil([&] { return f.PlaylistInfo().Changed(); }, 5000));
  f.UpdateActions();
  EXPECT_TRUE(f.acPlaylistSave->isEnabled());
  QStringList asked;
  {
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
  ClickAction(f.tbPlaylist, f.acPlaylistSave);
  EXPECT_FALSE(f.PlaylistInfo().Changed());
  Ref<IPlaylistVersionInfo> version;
  EXPECT_EQ(c->GetPlaylistEx(f.PlaylistSlot(), c->GetStation(), 0, version)->GetCount(), 1);
  EXPECT_TRUE(f.close());
}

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
    auto idle = NewConnection(dbid);
    TDBMainForm::ShowSubWindow(&owner, idle, instance);
    RunEventsUntil([&] { return responder.Done(); }, 5000);
  }
  EXPECT_EQ(shown, QStringList{QStringLiteral("The database is not connected.")});
  c = Connected();
  SetDatabaseWindowOpener([](QWidget* o, const Ref<IDatabase>& d, const Ref<IInstanceData>& i) {
    TDBMainForm::ShowSubWindow(o, d, i);
  });
  ASSERT_TRUE(OpenDatabaseWindow(&owner, c, instance));
  ASSERT_TRUE(OpenDatabaseWindow(&owner, c, instance));
  SetDatabaseWindowOpener({});
  std::vector<TDBMainForm*> windows;
  for (QWidget* child : owner.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (auto* window = dynamic_cast<TDBMainForm*>(child)) windows.push_back(window);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_TRUE(windows[0]->isVisible());
  EXPECT_TRUE(windows[0]->isWindow());
  EXPECT_FALSE(OpenDatabaseWindow(&owner, c, instance));
  delete windows[0];
}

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

INSTANTIATE_TEST_SUITE_P(SQLite, DBMainFormTest, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
