// The database tree and its browser panel: top nodes following the database list and the
// databases' states, levels asked for on a worker when opened and freed when closed, the items of
// the selection, the drag source, the context menu and the hand-over to playlists; once on the
// SQLite music database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>

#include "application/base_database.h"
#include "application/database_list.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "editors/browsers/database_browsers.h"
#include "editors/browsers/database_tree_view.h"
#include "editors/item/edit_playlist_item_form.h"
#include "database_test_support.h"
#include "editors_test_support.h"
#include "framework/exception.h"
#include "framework/sql_access.h"
#include "gui/gui_instance.h"
#include "gui/gui_test_support.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "model/playlist_item.h"
#include "model/simple_items.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_schema.h"

namespace velora {
namespace {

using test::RunEventsUntil;
using test::Titles;
using test::TTreeTestDatabase;

// Takes the first column of the direct children in tree order, so comparing it with a full list
// checks number, order and captions at once. A node without children gives an empty list.
QStringList ChildCaptions(QTreeWidgetItem* node) {
  QStringList captions;
  for (int i = 0; i < node->childCount(); ++i) captions << node->child(i)->text(0);
  return captions;
}

// Looks at direct children only and returns the first match by caption, or nullptr. Where a test
// uses the result unchecked, it relies on the node being there from an earlier step.
QTreeWidgetItem* Child(QTreeWidgetItem* node, const QString& caption) {
  for (int i = 0; i < node->childCount(); ++i)
    if (node->child(i)->text(0) == caption) return node->child(i);
  return nullptr;
}

// Holds one GUI instance on a temporary directory and at most one open panel. Tests add their
// databases, open the panel, then drive the tree by keys and clicks, so that the real event
// handling is covered and not just the tree's own methods.
class DatabaseBrowser : public ::testing::Test {
 protected:
  DatabaseBrowser() : gui(dir.path() + QStringLiteral("/root")) {}
  // The panel goes first, so the tree is no longer there when the databases leave the list. Remove
  // also runs for a database that a test has already taken out itself, because that one is still
  // in added.
  ~DatabaseBrowser() override {
    browser.reset();
    for (const Ref<IDatabase>& database : added) Databases()->Remove(std::dynamic_pointer_cast<IInterface>(database));
  }
  Ref<IDatabaseList> Databases() { return GuiServices(gui.instance)->GetDatabases(); }
  // The name is set before Add, because the tree may build its top node from the list straight
  // away. Activation and the enabled flag follow, so an open tree sees them as changes. The entry
  // in added is what the destructor uses to take the database out again.
  Ref<TTreeTestDatabase> AddDatabase(const QString& name, bool connected, bool enabled = true) {
    auto database = CreateObject<TTreeTestDatabase>(gui.instance);
    database->name = name;
    Databases()->Add(std::dynamic_pointer_cast<IDatabase>(database));
    if (connected) database->SetActiveSync();
    database->SetEnabled(enabled);
    added.push_back(database);
    return database;
  }
  // The returned tree belongs to the panel and is valid until browser is reset. The check is an
  // EXPECT because a function with a return value cannot use ASSERT.
  TDatabaseTreeView* Open() {
    browser = std::make_unique<TDatabaseBrowserForm>(nullptr, gui.instance, TBrowserParams{});
    browser->resize(400, 600);
    browser->show();
    // The clicks in the tests aim at item rectangles, so the window has to be on screen and laid
    // out first.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(browser.get()));
    return browser->Tree();
  }
  // Opens a node with the keyboard and waits for its database's answer.
  static bool Expand(TDatabaseTreeView* tree, QTreeWidgetItem* node) {
    tree->setFocus();
    tree->setCurrentItem(node);
    // The right arrow opens the current node if it is closed. On a node that is already open the
    // key would not ask for its level again.
    QTest::keyClick(tree, Qt::Key_Right);
    // True means that no request is pending for the node, not that it has children: a database
    // that failed has answered too, and a node that started no request passes at once. The tests
    // therefore check the children separately.
    return RunEventsUntil([&] { return !tree->IsLoading(node); }, 10000);
  }
  // Opens the first database's node and then the named nodes below it in turn; the last one, or
  // nullptr when one is missing or does not answer.
  static QTreeWidgetItem* OpenPath(TDatabaseTreeView* tree, std::initializer_list<const char*> path) {
    // The walk starts at index 0 whatever the database is called, so the database to be walked has
    // to be added first.
    QTreeWidgetItem* node = tree->topLevelItem(0);
    if (!node || !Expand(tree, node)) return nullptr;
    // With the path Folders, A the database node, then Folders, then A are opened in turn and A is
    // returned. When a step fails, the nodes opened before it stay open.
    for (const char* caption : path)
      if (!(node = Child(node, QString::fromLatin1(caption))) || !Expand(tree, node)) return nullptr;
    return node;
  }
  static void Collapse(TDatabaseTreeView* tree, QTreeWidgetItem* node) {
    tree->setFocus();
    tree->setCurrentItem(node);
    // The left arrow closes an open node; on a closed one it would move to the parent instead.
    // Nothing is waited for here, since the callers expect the children to be gone as soon as the
    // key is handled.
    QTest::keyClick(tree, Qt::Key_Left);
  }
  static void Select(TDatabaseTreeView* tree, std::initializer_list<QTreeWidgetItem*> nodes) {
    // A Ctrl click toggles a node, so the selection has to start out empty: a node still selected
    // from before would be switched off.
    tree->clearSelection();
    for (QTreeWidgetItem* node : nodes) {
      // The item's rectangle is in viewport coordinates, and a click only reaches a node that is
      // scrolled into view.
      tree->scrollToItem(node);
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ControlModifier, tree->visualItemRect(node).center());
    }
  }

  // Declared before gui, which is built on a path below it; members are destroyed in reverse
  // order, so the directory is removed after the instance has gone.
  QTemporaryDir dir;
  test::TGUIInstance gui;
  std::vector<Ref<IDatabase>> added;
  // Reset by the destructor explicitly: its body runs before any member is destroyed, so the
  // position as last member would not get the panel out of the way in time.
  std::unique_ptr<TDatabaseBrowserForm> browser;
};

// Sets up three databases in different states, one connected, one connected but not enabled and
// one not connected, then changes each of them while the tree is open and waits for the matching
// node to follow.
TEST_F(DatabaseBrowser, TopNodesFollowTheListTheEnabledFlagAndTheStates) {
  auto first = AddDatabase(QStringLiteral("First"), true);
  auto hidden = AddDatabase(QStringLiteral("Hidden"), true, false);
  auto offline = AddDatabase(QStringLiteral("Offline"), false);
  TDatabaseTreeView* tree = Open();
  EXPECT_EQ(tree->headerItem()->text(0), QStringLiteral("Item"));
  EXPECT_EQ(tree->headerItem()->text(1), QStringLiteral("Duration"));
  EXPECT_EQ(tree->header()->sectionSize(0), 190);
  EXPECT_EQ(tree->header()->sectionSize(1), 54);
  // The disabled database counts as well: its node exists and is merely hidden, so the indexes
  // below match the order of adding. An ASSERT, because topLevelItem gives nullptr beyond the end.
  ASSERT_EQ(tree->topLevelItemCount(), 3);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("First"));
  EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("Hidden"));
  EXPECT_EQ(tree->topLevelItem(2)->text(0), QStringLiteral("Offline"));
  EXPECT_FALSE(tree->topLevelItem(0)->isHidden());
  EXPECT_TRUE(tree->topLevelItem(1)->isHidden());
  // The role holds the image's name, which can be compared; the icon itself can only be checked
  // for being there.
  EXPECT_EQ(tree->topLevelItem(0)->data(0, TDatabaseTreeView::kImageRole).toString(), QStringLiteral("dbicon_database"));
  EXPECT_EQ(tree->topLevelItem(2)->data(0, TDatabaseTreeView::kImageRole).toString(), QStringLiteral("dbicon_disabled"));
  EXPECT_FALSE(tree->topLevelItem(0)->icon(0).isNull());
  EXPECT_FALSE(tree->topLevelItem(2)->icon(0).isNull());
  EXPECT_EQ(tree->topLevelItem(2)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);

  // Enabling shows the very node that was there.
  QTreeWidgetItem* node = tree->topLevelItem(1);
  hidden->SetEnabled(true);
  EXPECT_TRUE(RunEventsUntil([&] { return !node->isHidden(); }, 5000));
  // Comparing the pointers shows that the node was not replaced by a new one with the same
  // caption.
  EXPECT_EQ(tree->topLevelItem(1), node);

  // A database that goes offline loses its children and cannot open.
  QTreeWidgetItem* top = tree->topLevelItem(0);
  // The level has to be loaded first, or the wait for zero children below would pass without
  // anything having been removed.
  ASSERT_TRUE(Expand(tree, top));
  EXPECT_EQ(ChildCaptions(top), QStringList({"Folders", "Artists"}));
  first->SetActive(false);
  EXPECT_TRUE(RunEventsUntil([&] { return top->childCount() == 0; }, 5000));
  EXPECT_EQ(top->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
  EXPECT_EQ(top->data(0, TDatabaseTreeView::kImageRole).toString(), QStringLiteral("dbicon_disabled"));

  // The list changes: a new database is added at the end, a removed one goes.
  AddDatabase(QStringLiteral("Late"), false);
  EXPECT_TRUE(RunEventsUntil([&] { return tree->topLevelItemCount() == 4; }, 5000));
  EXPECT_EQ(tree->topLevelItem(3)->text(0), QStringLiteral("Late"));
  Databases()->Remove(std::dynamic_pointer_cast<IInterface>(offline));
  EXPECT_TRUE(RunEventsUntil([&] { return tree->topLevelItemCount() == 3; }, 5000));
  // With Offline gone from index 2, Late moves up from 3 to 2.
  EXPECT_EQ(tree->topLevelItem(2)->text(0), QStringLiteral("Late"));
  // The remaining nodes are kept across both changes of the list, so what was open or loaded below
  // them does not have to be lost.
  EXPECT_EQ(tree->topLevelItem(1), node);
}

// Goes down one level at a time, then counts the database's answers to tell a fresh request from a
// level that was merely kept, and ends with a slow and a failing answer.
TEST_F(DatabaseBrowser, OpeningAsksTheDatabaseOnAWorkerAndClosingFreesTheLevel) {
  auto db = AddDatabase(QStringLiteral("Test"), true);
  TDatabaseTreeView* tree = Open();
  QTreeWidgetItem* top = tree->topLevelItem(0);
  ASSERT_TRUE(Expand(tree, top));
  QTreeWidgetItem* root = Child(top, QStringLiteral("Folders"));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->data(0, TDatabaseTreeView::kImageRole).toString(), QStringLiteral("dbicon_folderroot"));
  EXPECT_EQ(Child(top, QStringLiteral("Artists"))->data(0, TDatabaseTreeView::kImageRole).toString(),
            QStringLiteral("dbicon_artists"));
  ASSERT_TRUE(Expand(tree, root));
  EXPECT_EQ(ChildCaptions(root), QStringList({"A", "B"}));
  QTreeWidgetItem* a = Child(root, QStringLiteral("A"));
  ASSERT_TRUE(Expand(tree, a));
  // The order is part of the check: sub-folders, then the note, then the items.
  EXPECT_EQ(ChildCaptions(a), QStringList({"AA", "AB", "note A", "A-0", "A-1"}));
  EXPECT_EQ(a->data(0, TDatabaseTreeView::kImageRole).toString(), QStringLiteral("dbicon_folder"));
  // A note has neither an image name nor an icon, which sets it apart from folders and items.
  EXPECT_EQ(Child(a, "note A")->data(0, TDatabaseTreeView::kImageRole).toString(), QString());
  EXPECT_EQ(Child(a, "A-0")->data(0, TDatabaseTreeView::kImageRole).toString(), QStringLiteral("dbicon_item"));
  EXPECT_FALSE(Child(a, "A-0")->icon(0).isNull());
  EXPECT_TRUE(Child(a, "note A")->icon(0).isNull());
  // Durations: leading zeros cut, none at 0 or for a folder.
  EXPECT_EQ(Child(a, "A-0")->text(1), QStringLiteral("0:05"));
  // 65 seconds: one full minute and 5 seconds, which keep their leading zero.
  EXPECT_EQ(Child(a, "A-1")->text(1), QStringLiteral("1:05"));
  EXPECT_EQ(Child(a, "AA")->text(1), QString());
  // An item has no children, so this policy leaves it without an arrow.
  EXPECT_EQ(Child(a, "A-0")->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);

  // Closed, the level is freed; opened again, the database is asked again.
  const int fills = db->fills;
  Collapse(tree, a);
  EXPECT_EQ(a->childCount(), 0);
  ASSERT_TRUE(Expand(tree, a));
  EXPECT_EQ(db->fills, fills + 1);
  EXPECT_EQ(a->childCount(), 5);

  // A slow answer: "Loading..." meanwhile; closed first, the late answer is dropped.
  QTreeWidgetItem* b = Child(root, QStringLiteral("B"));
  db->slowMs = 300;
  // The key is pressed directly, because Expand would wait until the answer is in and the loading
  // state could not be seen.
  tree->setCurrentItem(b);
  QTest::keyClick(tree, Qt::Key_Right);
  // Checked before any further events are run, so the state has to be set while the key is
  // handled.
  EXPECT_TRUE(tree->IsLoading(b));
  EXPECT_EQ(ChildCaptions(b), QStringList({"Loading..."}));
  Collapse(tree, b);
  EXPECT_FALSE(tree->IsLoading(b));
  // Sleeping for 400 ms outlasts the delay of 300 ms, and this thread handles no events meanwhile,
  // so the answer meets a node that has already been closed.
  QThread::msleep(400);
  // The count shows that the database really was asked for B, so the empty node below comes from a
  // dropped answer and not from a request that was skipped.
  EXPECT_TRUE(RunEventsUntil([&] { return db->fills == fills + 2; }, 5000));
  // Gives a finished answer time to be delivered here; without this wait the check for no children
  // could pass too early.
  QTest::qWait(50);
  EXPECT_EQ(b->childCount(), 0);
  EXPECT_FALSE(b->isExpanded());

  // A database that fails shows the error on the node, no box.
  db->slowMs = 0;
  db->failing = true;
  // Holds for a failed answer too, because the node stops loading either way.
  ASSERT_TRUE(Expand(tree, b));
  EXPECT_EQ(ChildCaptions(b), QStringList({"Error: offline"}));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Both settings are made before the first node is opened, so they apply to every level loaded in
// this test.
TEST_F(DatabaseBrowser, NeverOpenedAndPreloadedTypes) {
  auto db = AddDatabase(QStringLiteral("Test"), true);
  TDatabaseTreeView* tree = Open();
  tree->SetDontExpandTypes({dbtree::ntArtistRoot});
  tree->SetAlwaysPreloadTypes({dbtree::ntFolder});
  QTreeWidgetItem* top = tree->topLevelItem(0);
  ASSERT_TRUE(Expand(tree, top));
  QTreeWidgetItem* artists = Child(top, QStringLiteral("Artists"));
  EXPECT_EQ(artists->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
  const int fills = db->fills;
  tree->setCurrentItem(artists);
  QTest::keyClick(tree, Qt::Key_Right);
  // There is no event to wait for when nothing should happen, so a wrong request gets a short time
  // to show itself.
  QTest::qWait(50);
  EXPECT_FALSE(artists->isExpanded());
  EXPECT_EQ(db->fills, fills);

  // The folders come with their children (two levels deep), loaded with the folder root.
  QTreeWidgetItem* root = Child(top, QStringLiteral("Folders"));
  ASSERT_TRUE(Expand(tree, root));
  QTreeWidgetItem* a = Child(root, QStringLiteral("A"));
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->isExpanded());
  EXPECT_EQ(ChildCaptions(a), QStringList({"AA", "AB", "note A", "A-0", "A-1"}));
  EXPECT_EQ(ChildCaptions(Child(a, "AA")), QStringList({"note AA", "AA-0", "AA-1"}));
  // 1 root, 2 folders, 4 sub-folders.
  EXPECT_EQ(db->fills, fills + 7);
}

// Only what is loaded counts: A and its sub-folder AB are opened, while AA and B stay closed.
TEST_F(DatabaseBrowser, SelectionHandsOverTheLoadedItemsAtAnyDepthAsClones) {
  auto db = AddDatabase(QStringLiteral("Test"), true);
  TDatabaseTreeView* tree = Open();
  QTreeWidgetItem* top = tree->topLevelItem(0);
  ASSERT_TRUE(Expand(tree, top));
  QTreeWidgetItem* root = Child(top, QStringLiteral("Folders"));
  ASSERT_TRUE(Expand(tree, root));
  QTreeWidgetItem* a = Child(root, QStringLiteral("A"));
  QTreeWidgetItem* b = Child(root, QStringLiteral("B"));
  ASSERT_TRUE(Expand(tree, a));
  ASSERT_TRUE(Expand(tree, Child(a, "AB")));

  Select(tree, {a});
  Ref<IPlaylist> first = tree->GetSelection();
  // The nodes are taken in tree order, so the items of AB come before those lying directly in A.
  // AA is closed and adds nothing, and neither does the note.
  EXPECT_EQ(Titles(first), QStringList({"AB-0", "AB-1", "A-0", "A-1"}));
  EXPECT_EQ(db->creations, 2) << "the items without one made from their IDs";
  Ref<IPlaylist> second = tree->GetSelection();
  EXPECT_EQ(Titles(second), Titles(first));
  // Same titles but other objects, so a receiver can change its items without touching those of
  // another call.
  EXPECT_NE(second->GetListItem(0).get(), first->GetListItem(0).get());
  EXPECT_EQ(db->creations, 2) << "built once per selection";

  // A closed folder gives nothing; nor does the drag start from it, nor from a folder whose
  // items lie deeper.
  Select(tree, {b});
  // An empty playlist, not nullptr, so callers can ask for the count without a check.
  EXPECT_EQ(tree->GetSelection()->GetCount(), 0);
  EXPECT_FALSE(tree->HasDragData(QString::fromLatin1(IPlaylist::IID)));
  EXPECT_FALSE(tree->CanStartDrag());
  Select(tree, {root});
  // The root has loaded items below it in A and AB but none directly under it, and only direct
  // ones let a drag start from a folder.
  EXPECT_FALSE(tree->CanStartDrag());
  Select(tree, {a});
  EXPECT_TRUE(tree->CanStartDrag());
  Select(tree, {Child(a, "A-1")});
  EXPECT_TRUE(tree->CanStartDrag());
  EXPECT_TRUE(tree->HasDragData(QString::fromLatin1(IPlaylist::IID)));
  EXPECT_EQ(Titles(std::dynamic_pointer_cast<IPlaylist>(tree->GetDragData(QString::fromLatin1(IPlaylist::IID)))),
            QStringList({"A-1"}));
  EXPECT_FALSE(tree->HasDragData(QStringLiteral("{00000000-0000-0000-0000-000000000000}")));
  try {
    tree->GetDragData(QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
    // Reached only when GetDragData returns instead of throwing. HasDragData is the question to
    // ask first, as an unsupported kind ends in an exception and not in an empty result.
    ADD_FAILURE() << "another kind was delivered";
  } catch (const EMessage& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid data type"));
  }
}

// The same menu object is used throughout; what it offers is set anew each time it opens, from the
// node clicked just before.
TEST_F(DatabaseBrowser, TheMenuFollowsTheFocusedAndSelectedNodes) {
  auto online = AddDatabase(QStringLiteral("Online"), true);
  auto offline = AddDatabase(QStringLiteral("Offline"), false);
  TDatabaseTreeView* tree = Open();
  QMenu* menu = tree->ContextMenu();
  // Finds an action by its object name, which stays the same when the visible text changes. An
  // unknown name gives nullptr, and the callers use the result directly.
  auto action = [&](const char* name) { return menu->findChild<QAction*>(QString::fromLatin1(name)); };
  QStringList texts;
  for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(texts, QStringList({"Connect", "Disconnect", "-", "Copy", "-", "PFL", "Properties"}));
  EXPECT_EQ(action("fMICopy")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Insert));

  // The plain click makes the node both the current and the only selected one; the context menu
  // event is then sent to the viewport with the local and the global position of the same point.
  const auto openMenuOn = [&](QTreeWidgetItem* node) {
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
    QContextMenuEvent event(QContextMenuEvent::Mouse, tree->visualItemRect(node).center(),
                            tree->viewport()->mapToGlobal(tree->visualItemRect(node).center()));
    QApplication::sendEvent(tree->viewport(), &event);
    // The menu is visible once the event has been handled, so opening it does not block the
    // caller.
    EXPECT_TRUE(menu->isVisible());
  };
  openMenuOn(tree->topLevelItem(1));
  EXPECT_TRUE(action("fMIConnect")->isVisible());
  EXPECT_FALSE(action("fMIDisconnect")->isVisible());
  EXPECT_FALSE(action("fMICopy")->isEnabled());
  // Closed before the next opening, so that the visibility check there cannot pass on a menu left
  // open.
  menu->hide();
  openMenuOn(tree->topLevelItem(0));
  EXPECT_FALSE(action("fMIConnect")->isVisible());
  EXPECT_TRUE(action("fMIDisconnect")->isVisible());
  menu->hide();

  // Connect from the menu: the database becomes active and its node openable.
  openMenuOn(tree->topLevelItem(1));
  action("fMIConnect")->trigger();
  // Two waits, because the database reaches its state first and the tree learns of it later
  // through the event loop.
  EXPECT_TRUE(RunEventsUntil([&] { return offline->GetState() == TDatabaseState::dsConnected; }, 15000));
  EXPECT_TRUE(RunEventsUntil(
      [&] { return tree->topLevelItem(1)->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator; }, 5000));

  QTreeWidgetItem* a = OpenPath(tree, {"Folders", "A"});
  ASSERT_TRUE(a);
  QTreeWidgetItem* root = a->parent();
  // Folders only: nothing to copy.
  Select(tree, {root});
  openMenuOn(root);
  EXPECT_FALSE(action("fMICopy")->isEnabled());
  EXPECT_FALSE(action("fMIPFL")->isEnabled());
  EXPECT_FALSE(action("fMIProperties")->isEnabled());
  menu->hide();

  openMenuOn(Child(a, "A-1"));
  EXPECT_TRUE(action("fMICopy")->isEnabled());
  EXPECT_TRUE(action("fMIProperties")->isEnabled());
  menu->hide();
  QApplication::clipboard()->clear();
  // The key goes to the tree while the menu is closed, so the shortcut has to work without it. The
  // clipboard was cleared before, so whatever it holds now comes from this key.
  QTest::keyClick(tree, Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_FALSE(QApplication::clipboard()->mimeData()->formats().isEmpty());
  EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("A-1")));

  // Properties open without blocking, for the first selected item.
  const size_t before = OpenEditPlaylistItemForms().size();
  action("fMIProperties")->trigger();
  // Counted right after the trigger, which shows that the call returned with the form still open.
  // The new form is the last in the list.
  ASSERT_EQ(OpenEditPlaylistItemForms().size(), before + 1);
  // The pointer turns null if the form is destroyed on its own, and deleting null does nothing.
  QPointer<TEditPlaylistItemForm> form = OpenEditPlaylistItemForms().back();
  EXPECT_EQ(form->Item()->GetTitle(), QStringLiteral("A-1"));
  EXPECT_FALSE(form->isModal());
  delete form.data();
}

// The panel itself inserts nothing; it hands the selected items and a position to OnInsert, and
// the handler here records what arrived and how often.
TEST_F(DatabaseBrowser, EnterAndADoubleClickOnAnItemInsertTheSelection) {
  AddDatabase(QStringLiteral("Test"), true);
  TDatabaseTreeView* tree = Open();
  int calls = 0;
  QStringList got;
  // Starts with a value other than the expected one, so ipAuto below can only come from the call.
  TInsertPosition position = ipTop;
  browser->OnInsert = [&](TBaseBrowserForm*, const Ref<IPlaylist>& items, TInsertPosition where) {
    ++calls;
    got = Titles(items);
    position = where;
  };
  QTreeWidgetItem* a = OpenPath(tree, {"Folders", "A"});
  ASSERT_TRUE(a);
  QTreeWidgetItem* root = a->parent();
  Select(tree, {Child(a, "A-0"), Child(a, "A-1")});
  QTest::keyClick(tree, Qt::Key_Return);
  // One call for both items, not one for each.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, QStringList({"A-0", "A-1"}));
  EXPECT_EQ(position, ipAuto);

  // A double click on a folder opens it and inserts nothing; on an item it inserts.
  QTreeWidgetItem* b = Child(root, QStringLiteral("B"));
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(b).center());
  EXPECT_EQ(calls, 1);
  const QRect item = tree->visualItemRect(Child(a, "A-1"));
  // The double click inserts the selection, so a plain click first makes A-1 the only selected
  // item.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, item.center());
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, item.center());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(got, QStringList({"A-1"}));

  // Reload asks again for the level of the focused node.
  tree->setCurrentItem(Child(a, "A-1"));
  browser->Reload();
  // Waits for both conditions: no request pending and all five children of A back. The node A
  // itself is kept by the reload and can be used throughout.
  EXPECT_TRUE(RunEventsUntil([&] { return !tree->IsLoading(a) && a->childCount() == 5; }, 5000));
  EXPECT_EQ(browser->GetImage(), biDatabase);
  EXPECT_EQ(browser->GetCaption(), QStringLiteral("Database"));
}

// Runs the same steps on a real database file, which shows that the tree does not depend on the
// test database's way of answering.
TEST_F(DatabaseBrowser, TheMusicDatabaseListsItsUnsortedItems) {
  auto connection = test::AddMusicDatabase(gui.instance, Databases(), dir.filePath(QStringLiteral("music.vrdb")));
  // Handed to the fixture like the other databases, so that the destructor takes it off the list.
  added.push_back(connection);
  ASSERT_EQ(connection->GetState(), TDatabaseState::dsConnected);
  for (const char* title : {"Morning", "Evening"}) {
    // Kept at a network address: the database takes it without a storage of its own.
    const QString path = QStringLiteral("http://127.0.0.1:9/") + QString::fromLatin1(title) + ".mp3";
    Ref<IFilePlaylistItem> item = FactoryOf(gui.instance).CreateFilePlaylistItem(path, {});
    item->SetTitle(QString::fromLatin1(title));
    item->SetArtist(QStringLiteral("Band"));
    // 125 seconds are 2 times 60 plus 5, shown as 2:05 in the tree.
    item->SetDuration(125);
    connection->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"));
  }
  TDatabaseTreeView* tree = Open();
  QTreeWidgetItem* top = tree->topLevelItem(0);
  ASSERT_TRUE(top);
  ASSERT_TRUE(Expand(tree, top));
  QTreeWidgetItem* folders = Child(top, QStringLiteral("Folders"));
  ASSERT_TRUE(folders) << ChildCaptions(top).join(',').toStdString();
  ASSERT_TRUE(Expand(tree, folders));
  QTreeWidgetItem* unsorted = Child(folders, QStringLiteral("Unsorted"));
  ASSERT_TRUE(unsorted) << ChildCaptions(folders).join(',').toStdString();
  ASSERT_TRUE(Expand(tree, unsorted));
  QStringList captions = ChildCaptions(unsorted);
  // The order in which the database returns the items is not part of this check.
  captions.sort();
  EXPECT_EQ(captions, QStringList({"Band - Evening", "Band - Morning"}));
  EXPECT_EQ(Child(unsorted, "Band - Morning")->text(1), QStringLiteral("2:05"));
  Select(tree, {unsorted});
  Ref<IPlaylist> items = tree->GetSelection();
  ASSERT_EQ(items->GetCount(), 2);
  // The items handed over carry the ID of the database they came from, so a receiver can tell
  // where they belong.
  EXPECT_EQ(std::dynamic_pointer_cast<IPlaylistItem>(items->GetListItem(0))->GetDatabase(), connection->GetUniqueID());
}

}  // namespace
}  // namespace velora
