// The category tree beside its item list, on a seeded SQLite music database: the nodes each
// opening reads, what focusing a node lists, and what drops and folder edits change in the
// database (read back through the routes).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QStandardItem>
#include <QTest>

#include "application/item_types.h"
#include "gui/gui_test_support.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/db_permissions.h"
#include "musicdb_ui/db_browser_tree_view.h"
#include "musicdb_ui/db_item_tree_view.h"

namespace velora {
namespace {

using test::TModalResponder;

// Works the category tree and the item list together as a user would: Open() and Focus() expand
// and click nodes, SelectInList() and Drop() drag rows or folders onto them. Children are read
// from the database when a node is expanded, so a parent has to be opened before a child can be
// found. The focused node decides what the list shows and which folder a plain drop takes items
// out of. Results are checked twice, in the widgets and through requests on the connection, since
// a view can look right while the database is not.
class BrowserTree : public DBConnectionFixture {
 protected:
  void SetUp() override {
    DBConnectionFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    // The kind decides how the tree groups the values: a date by year, month and day, a date-time
    // down to the time of day. "Mood", used further down, is not set up here, and its values stand
    // directly below it.
    dynamic_cast<IInstanceServices&>(*instance).GetStandardAttributes()->AddAttribute(QStringLiteral("Recorded"), akDate, {});
    dynamic_cast<IInstanceServices&>(*instance).GetStandardAttributes()->AddAttribute(QStringLiteral("Stamp"), akDateTime, {});
    c = Connected();
    // The list comes first because the tree is given a pointer to it; TearDown() goes the other
    // way round.
    list = std::make_unique<TDBItemTreeView>(nullptr, instance, c);
    tree = std::make_unique<TDBBrowserTreeView>(nullptr, instance, c, list.get());
    // Clicks and drops are aimed at the rectangles of rows, so both views need a size and must be
    // shown.
    tree->resize(300, 600);
    list->resize(600, 600);
    tree->show();
    list->show();
  }
  void TearDown() override {
    tree.reset();
    list.reset();
    c.reset();
    DBConnectionFixture::TearDown();
  }
  // The title also names the file, so each title gives an item of its own. The item is saved
  // without a folder, and the ID is the one of the saved item. Attributes are lines such as
  // "Mood=calm".
  QString NewItem(const QString& title, const QString& artist = QStringLiteral("Artist"),
                  const QStringList& attributes = {}, TPlaylistItemType type = pitMusic) {
    Ref<IPlaylistItem> item = FileItem(storageRoot + QStringLiteral("/pop/%1.mp3").arg(title), title);
    item->SetArtist(artist);
    item->SetItemType(type);
    for (const QString& line : attributes) item->GetAttributes()->Add(line);
    return c->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))
        ->GetDatabaseID();
  }
  // Shows the children loaded so far; a closed or missing node gives an empty list.
  static QStringList Captions(QStandardItem* parent) {
    QStringList captions;
    for (int row = 0; parent && row < parent->rowCount(); ++row) captions << parent->child(row)->text();
    return captions;
  }
  // Gives back the opened node, so that calls can be nested to go down several levels. A missing
  // caption is recorded as a failure.
  QStandardItem* Open(QStandardItem* parent, const QString& caption) {
    QStandardItem* node = TDBBrowserTreeView::ChildByCaption(parent, caption);
    EXPECT_NE(node, nullptr) << caption.toStdString();
    if (node) tree->Expand(node);
    return node;
  }
  // The folder node sits below the database node, so that one is opened first.
  QStandardItem* Folders() {
    tree->Expand(tree->DBRoot());
    tree->Expand(tree->FolderRoot());
    return tree->FolderRoot();
  }
  void Focus(QStandardItem* node) {
    // A row out of sight has its rectangle outside the viewport, and the click would miss it.
    tree->scrollTo(node->index());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(node->index()).center());
    ASSERT_EQ(tree->currentIndex(), node->index());
  }
  // Sorted, because the tests ask which items are listed and not in what order.
  QStringList ListedIDs() {
    QStringList ids;
    for (int row = 0; row < list->RowCount(); ++row) ids << list->GetDatabaseID(row);
    ids.sort();
    return ids;
  }
  // Asks the database by request, past the tree and the list. "unsorted" works in place of a
  // folder ID. The IDs are sorted as text, so an expected list has to be in that order too.
  QStringList FolderItems(const QString& folderID) {
    QStringList ids;
    Ref<IPersistentArray> answer =
        c->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/items"),
                          {QStringLiteral("folder=") + folderID}, nullptr, nullptr)->AsArray();
    for (int i = 0; i < answer->GetCount(); ++i)
      ids << answer->GetItem(i)->AsObject()->FindString(QStringLiteral("DatabaseID"), {});
    ids.sort();
    return ids;
  }
  // Loads the item anew by its ID, so this is the stored type and not what a row shows.
  QString ItemType(const QString& id) {
    return TEnum<TPlaylistItemType>::ToKey(c->CreatePlaylistItem(id)->GetItemType());
  }
  // The rows are added one by one to a cleared selection. An ID has to be in the list at that
  // moment, so the right node must be focused before.
  void SelectInList(const QStringList& ids) {
    list->clearSelection();
    for (const QString& id : ids)
      list->selectionModel()->select(list->model()->index(list->RowOfID(id), 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // The level is the connection's from its log-in on: a new log-in with the level capped.
  void SetLevel(TDBUserLevel level) {
    c->SetActive(false);
    c->SetLimitUserLevel(level);
    c->SetActiveSync();
  }
  // Sends the drag of `data` over `target` and drops it there, as the mouse would; answers
  // whether the tree took it.
  bool Drop(QMimeData* data, QStandardItem* target, Qt::KeyboardModifiers modifiers = {}) {
    // The events only point to the data, so the helper owns it and frees it on every way out.
    std::unique_ptr<QMimeData> owned(data);
    tree->scrollTo(target->index());
    // The middle of the row means a drop onto the node, not between two nodes.
    const QPoint at = tree->visualRect(target->index()).center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(tree->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(tree->viewport(), &move);
    // A drag refused here ends without a drop event, as it does with a real mouse.
    if (!move.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(tree->viewport(), &drop);
    return drop.isAccepted();
  }

  Ref<TBaseDBConnection> c;
  std::unique_ptr<TDBItemTreeView> list;
  // Declared after the list it points to, so it also goes first when the members are destroyed.
  std::unique_ptr<TDBBrowserTreeView> tree;
};

TEST_P(BrowserTree, EachOpeningReadsTheCategoriesOfTheDatabase) {
  // The four items cover the cases: two dates in one year, one in another, a text that is no date,
  // and an item without an artist.
  NewItem(QStringLiteral("A"), QStringLiteral("Band"),
          {QStringLiteral("Recorded=2021-05-17"), QStringLiteral("Stamp=2021-05-17T08:30:00")});
  NewItem(QStringLiteral("B"), QString(), {QStringLiteral("Recorded=2021-06-01")});
  NewItem(QStringLiteral("C"), QStringLiteral("Band"),
          {QStringLiteral("Recorded=2022-01-03"), QStringLiteral("Mood=calm")});
  NewItem(QStringLiteral("D"), QStringLiteral("Other"), {QStringLiteral("Recorded=soon")});
  c->CreateFolder(QStringLiteral("Morning"), QStringLiteral("root"));

  tree->Expand(tree->DBRoot());
  EXPECT_EQ(Captions(tree->DBRoot()),
            QStringList({"Folders", "Artists", "Types", "Attributes", "Storages"}));
  EXPECT_EQ(Captions(Open(tree->DBRoot(), QStringLiteral("Folders"))),
            QStringList({"Morning", "Unsorted"}));
  // "(not set)" comes from item B, which was saved with an empty artist.
  QStringList artists = Captions(Open(tree->DBRoot(), QStringLiteral("Artists")));
  artists.sort();
  EXPECT_EQ(artists, QStringList({"(not set)", "Band", "Other"}));
  QStandardItem* types = Open(tree->DBRoot(), QStringLiteral("Types"));
  // The row number is the value of the type: the other tests find their node with
  // child(int(pitJingle)).
  ASSERT_EQ(types->rowCount(), 32);
  EXPECT_EQ(types->child(0)->text(), QStringLiteral("(not set)"));
  EXPECT_EQ(types->child(8)->text(), QStringLiteral("Jingle"));
  QStringList storages = Captions(Open(tree->DBRoot(), QStringLiteral("Storages")));
  storages.sort();
  EXPECT_EQ(storages, QStringList({"One", "Three", "Two"}));

  QStandardItem* attributes = Open(tree->DBRoot(), QStringLiteral("Attributes"));
  // Only asked for as one of several, since the instance may have more standard attributes.
  EXPECT_TRUE(Captions(attributes).contains(QStringLiteral("Recorded")));
  // Dates: years, the newest first, then the value that is no date.
  QStandardItem* recorded = Open(attributes, QStringLiteral("Recorded"));
  EXPECT_EQ(Captions(recorded), QStringList({"2022", "2021", "soon"}));
  QStandardItem* year = Open(recorded, QStringLiteral("2021"));
  // The newest month comes first here too. Item C is missing because it belongs to 2022.
  EXPECT_EQ(Captions(year), QStringList({"2021-06", "2021-05"}));
  QStandardItem* month = Open(year, QStringLiteral("2021-05"));
  EXPECT_EQ(Captions(month), QStringList({"2021-05-17"}));
  // Date-times down to the time of day.
  QStandardItem* stamp = Open(attributes, QStringLiteral("Stamp"));
  QStandardItem* day = Open(Open(Open(stamp, QStringLiteral("2021")), QStringLiteral("2021-05")),
                            QStringLiteral("2021-05-17"));
  EXPECT_EQ(Captions(day), QStringList({"08:30:00"}));
  // The caption is just the time, but the node keeps the whole stored value, which is what
  // identifies the items.
  EXPECT_EQ(TDBBaseBrowserTreeView::NodeData(day->child(0)->index()).AttributeValue,
            QStringLiteral("2021-05-17T08:30:00"));

  // Closing and opening again reads the folders anew.
  c->CreateFolder(QStringLiteral("Evening"), QStringLiteral("root"));
  tree->Collapse(tree->FolderRoot());
  // Collapsing removes the child rows, so pointers to them must not be used afterwards. That is
  // also what makes the next opening read the folders again.
  EXPECT_EQ(tree->FolderRoot()->rowCount(), 0);
  tree->Expand(tree->FolderRoot());
  EXPECT_EQ(Captions(tree->FolderRoot()), QStringList({"Evening", "Morning", "Unsorted"}));
}

TEST_P(BrowserTree, TheFocusedNodeChoosesTheItemsOfTheList) {
  // The items differ in artist, type, attributes and folder, so that a node listing by the wrong
  // category gives a different set.
  const QString a = NewItem(QStringLiteral("A"), QStringLiteral("Band"),
                            {QStringLiteral("Recorded=2021-05-17")}, pitJingle);
  const QString b = NewItem(QStringLiteral("B"), QString(), {QStringLiteral("Recorded=2021-06-01")});
  const QString d = NewItem(QStringLiteral("D"), QStringLiteral("Other"), {QStringLiteral("Mood=calm")});
  const QString folder = c->CreateFolder(QStringLiteral("Morning"), QStringLiteral("root"));
  // With A in a folder, "Unsorted" is left with B and D.
  c->AddItemToFolder(a, folder);
  Folders();
  QStandardItem* attributes = Open(tree->DBRoot(), QStringLiteral("Attributes"));
  QStandardItem* recorded = Open(attributes, QStringLiteral("Recorded"));
  QStandardItem* year = Open(recorded, QStringLiteral("2021"));
  QStandardItem* may = Open(year, QStringLiteral("2021-05"));
  QStandardItem* mood = Open(attributes, QStringLiteral("Mood"));
  QStandardItem* artists = Open(tree->DBRoot(), QStringLiteral("Artists"));
  QStandardItem* types = Open(tree->DBRoot(), QStringLiteral("Types"));
  QStandardItem* storages = Open(tree->DBRoot(), QStringLiteral("Storages"));
  // The table holds pointers to nodes, so everything is opened before it is built and nothing is
  // collapsed while it is in use.
  const struct {
    const char* Name;
    QStandardItem* Node;
    QStringList IDs;
  } cases[] = {
      {"unsorted", TDBBrowserTreeView::ChildByCaption(tree->FolderRoot(), QStringLiteral("Unsorted")), {b, d}},
      {"folder", TDBBrowserTreeView::ChildByCaption(tree->FolderRoot(), QStringLiteral("Morning")), {a}},
      {"attribute", recorded, {a, b}},
      {"attribute value", TDBBrowserTreeView::ChildByCaption(mood, QStringLiteral("calm")), {d}},
      {"date group", year, {a, b}},
      {"day value", may->child(0), {a}},
      // Every storage of the fixture has the same folder: the files are in the first.
      {"storage", TDBBrowserTreeView::ChildByCaption(storages, QStringLiteral("One")), {a, b, d}},
      {"artist", TDBBrowserTreeView::ChildByCaption(artists, QStringLiteral("Band")), {a}},
      {"artist not set", TDBBrowserTreeView::ChildByCaption(artists, QStringLiteral("(not set)")), {b}},
      {"type", types->child(int(pitJingle)), {a}},
      {"other", tree->DBRoot(), {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    ASSERT_NE(test.Node, nullptr);
    Focus(test.Node);
    QStringList wanted = test.IDs;
    wanted.sort();
    EXPECT_EQ(ListedIDs(), wanted);
  }
  // The focused folder is answered by its ID, not by its caption.
  Focus(TDBBrowserTreeView::ChildByCaption(tree->FolderRoot(), QStringLiteral("Morning")));
  EXPECT_EQ(tree->FocusedFolder(), folder);
  Focus(may->child(0));
  EXPECT_EQ(tree->FocusedAttribute(), QStringLiteral("Recorded"));
  EXPECT_EQ(tree->FocusedAttributeValue(), QStringLiteral("2021-05-17"));
  // Moving the focus to an attribute has to clear the folder; otherwise a later drop could be
  // taken for a move out of "Morning".
  EXPECT_TRUE(tree->FocusedFolder().isEmpty());
  // Nothing to list: the list is empty and asks nothing.
  Focus(tree->DBRoot());
  EXPECT_TRUE(list->URL().isEmpty());
}

TEST_P(BrowserTree, ItemsDroppedFromTheListChangeFoldersAndTypes) {
  const QString a = NewItem(QStringLiteral("A"));
  const QString b = NewItem(QStringLiteral("B"));
  const QString morning = c->CreateFolder(QStringLiteral("Morning"), QStringLiteral("root"));
  const QString evening = c->CreateFolder(QStringLiteral("Evening"), QStringLiteral("root"));
  QStandardItem* folders = Folders();
  QStandardItem* unsorted = TDBBrowserTreeView::ChildByCaption(folders, QStringLiteral("Unsorted"));
  QStandardItem* morningNode = TDBBrowserTreeView::ChildByCaption(folders, QStringLiteral("Morning"));
  QStandardItem* eveningNode = TDBBrowserTreeView::ChildByCaption(folders, QStringLiteral("Evening"));
  QStandardItem* types = Open(tree->DBRoot(), QStringLiteral("Types"));
  QStandardItem* jingle = types->child(int(pitJingle));

  // From "Unsorted" into a folder: the rows leave the list.
  Focus(unsorted);
  SelectInList({a, b});
  // "Unsorted" holds the items that are in no folder, so putting them into one is enough to take
  // them out of it.
  EXPECT_TRUE(Drop(list->CreateDragData(), morningNode));
  EXPECT_EQ(FolderItems(morning), QStringList({a, b}));
  EXPECT_EQ(list->RowCount(), 0);
  EXPECT_TRUE(FolderItems(QStringLiteral("unsorted")).isEmpty());

  // From a folder with Ctrl: added, still in the first folder and in the list.
  Focus(morningNode);
  SelectInList({a});
  EXPECT_TRUE(Drop(list->CreateDragData(), eveningNode, Qt::ControlModifier));
  EXPECT_EQ(FolderItems(evening), QStringList({a}));
  EXPECT_EQ(FolderItems(morning), QStringList({a, b}));
  EXPECT_EQ(list->RowCount(), 2);
  // A row that stays shows what the drop changed.
  const auto cell = [&](const QString& id, int column) {
    return list->model()->index(list->RowOfID(id), column).data().toString();
  };
  EXPECT_EQ(cell(a, TDBItemTreeView::colFolders), QStringLiteral("Evening, Morning"));
  EXPECT_EQ(cell(b, TDBItemTreeView::colFolders), QStringLiteral("Morning"));

  // From a folder without Ctrl: moved out of the focused folder.
  SelectInList({b});
  EXPECT_TRUE(Drop(list->CreateDragData(), eveningNode));
  EXPECT_EQ(FolderItems(evening), QStringList({a, b}));
  EXPECT_EQ(FolderItems(morning), QStringList({a}));
  // "Morning" is still the focused folder, so B leaves the list and A stays.
  EXPECT_EQ(list->RowCount(), 1);

  // Onto the item type.
  SelectInList({a});
  // A new type does not change the folder, so the row stays and only its type cell has to follow.
  EXPECT_TRUE(Drop(list->CreateDragData(), jingle));
  EXPECT_EQ(ItemType(a), QStringLiteral("Jingle"));
  EXPECT_EQ(cell(a, TDBItemTreeView::colType), QStringLiteral("Jingle"));

  // Onto "Unsorted": out of every folder.
  SelectInList({a});
  // A was in "Evening" and "Morning"; both are given up in one drop, and with them its row in the
  // list of "Morning".
  EXPECT_TRUE(Drop(list->CreateDragData(), unsorted));
  EXPECT_EQ(FolderItems(QStringLiteral("unsorted")), QStringList({a}));
  EXPECT_EQ(list->RowCount(), 0);

  // The levels: folders and "Unsorted" need a folder manager, types a manager; the focused node
  // takes no drop.
  Focus(unsorted);
  // B is still in "Evening", so A is the one item listed here.
  SelectInList({a});
  // The rows only ask whether a drop would be taken; nothing is moved. The last two use the
  // highest level tried here, so the target and not the level is the reason for the refusal.
  const struct {
    const char* Name;
    TDBUserLevel Level;
    QStandardItem* Target;
    bool Accepted;
  } levels[] = {
      {"DJ onto a folder", ulDJ, morningNode, false},
      {"folder manager onto a folder", ulFolderManager, morningNode, true},
      {"folder manager onto a type", ulFolderManager, jingle, false},
      {"manager onto a type", ulManager, jingle, true},
      {"onto the focused node", ulAdmin, unsorted, false},
      {"onto a category", ulAdmin, types, false},
  };
  for (const auto& test : levels) {
    SCOPED_TRACE(test.Name);
    SetLevel(test.Level);
    QMimeData* data = list->CreateDragData();
    ASSERT_NE(data, nullptr);
    // No drop event follows, so the drag data is freed here.
    std::unique_ptr<QMimeData> owned(data);
    EXPECT_EQ(tree->AcceptsItems(test.Target), test.Accepted);
  }
}

TEST_P(BrowserTree, FoldersMoveRenameAndGoAsTheTreeAllows) {
  const QString morning = c->CreateFolder(QStringLiteral("Morning"), QStringLiteral("root"));
  const QString news = c->CreateFolder(QStringLiteral("News"), morning);
  const QString alpha = c->CreateFolder(QStringLiteral("Alpha"), QStringLiteral("root"));
  const QString zulu = c->CreateFolder(QStringLiteral("Zulu"), QStringLiteral("root"));
  QStandardItem* folders = Folders();
  QStandardItem* morningNode = TDBBrowserTreeView::ChildByCaption(folders, QStringLiteral("Morning"));
  // "News" is read when its parent is opened and cannot be found before.
  tree->Expand(morningNode);
  QStandardItem* newsNode = TDBBrowserTreeView::ChildByCaption(morningNode, QStringLiteral("News"));
  ASSERT_NE(newsNode, nullptr);

  // Onto itself, its parent or its own sub-folder: refused.
  EXPECT_FALSE(Drop(tree->CreateFolderDragData(morningNode), morningNode));
  EXPECT_FALSE(Drop(tree->CreateFolderDragData(morningNode), newsNode));
  // "News" is already in "Morning", so there is nothing to change.
  EXPECT_FALSE(Drop(tree->CreateFolderDragData(newsNode), morningNode));
  // The route refuses a cycle too, whoever asks.
  Ref<IPersistentObject> upload = CreatePersistentObject();
  // Putting "Morning" below its own sub-folder would cut both off from the top. This request goes
  // past the tree, whose check the drops above have tested.
  upload->SetString(QStringLiteral("Parent"), news);
  EXPECT_TRUE(Failure([&] {
                c->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/folders/") + morning, {},
                                  upload, nullptr);
              }).startsWith(QStringLiteral("400")));

  // To the top: before the first greater caption.
  EXPECT_TRUE(Drop(tree->CreateFolderDragData(newsNode), folders));
  // "News" sorts between "Morning" and "Zulu". "Unsorted" is no real folder: it stays last, and
  // the database counts four folders without it.
  EXPECT_EQ(Captions(folders), QStringList({"Alpha", "Morning", "News", "Zulu", "Unsorted"}));
  EXPECT_EQ(c->GetFolders(QStringLiteral("root"))->GetCount(), 4);
  // Into a closed folder: it goes from sight and the folder can be opened.
  QStandardItem* zuluNode = TDBBrowserTreeView::ChildByCaption(folders, QStringLiteral("Zulu"));
  // Looked up again at its new place; newsNode was found under "Morning" before the move.
  EXPECT_TRUE(Drop(tree->CreateFolderDragData(TDBBrowserTreeView::ChildByCaption(folders, QStringLiteral("News"))),
                   zuluNode));
  EXPECT_EQ(Captions(folders), QStringList({"Alpha", "Morning", "Zulu", "Unsorted"}));
  // Asked before the folder is opened: it has to offer its expander although no child is loaded,
  // or "News" could not be reached.
  EXPECT_TRUE(tree->model()->hasChildren(zuluNode->index()));
  tree->Expand(zuluNode);
  EXPECT_EQ(Captions(zuluNode), QStringList({"News"}));

  // Renaming: only a folder manager gets the editor; the name goes to the database.
  QStandardItem* alphaNode = TDBBrowserTreeView::ChildByCaption(folders, QStringLiteral("Alpha"));
  // Tried on the model itself, where an editor would hand in its text, so the refusal does not
  // depend on whether an editor opens.
  SetLevel(ulDJ);
  EXPECT_FALSE(tree->model()->setData(alphaNode->index(), QStringLiteral("Beta")));
  EXPECT_EQ(alphaNode->text(), QStringLiteral("Alpha"));
  SetLevel(ulAdmin);
  Focus(alphaNode);
  QTest::keyClick(tree.get(), Qt::Key_F2);
  auto* editor = tree->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  // Selects the old name, so that typing replaces it instead of adding to it.
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, QStringLiteral("Beta"));
  QTest::keyClick(editor, Qt::Key_Return);
  // The editor hands its text over once the events have run, and goes.
  QApplication::processEvents();
  // processEvents() does not carry out deferred deletions, so they are sent by hand. Otherwise the
  // search for an editor further down could find this old one.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(alphaNode->text(), QStringLiteral("Beta"));
  bool renamed = false;
  // Asks the database, because the caption alone could have changed in the tree only.
  Ref<IPersistentArray> top = c->GetFolders(QStringLiteral("root"));
  for (int i = 0; i < top->GetCount(); ++i)
    renamed |= top->GetItem(i)->AsObject()->FindString(QStringLiteral("Name"), {}) == QLatin1String("Beta");
  EXPECT_TRUE(renamed);

  // A new folder under a closed folder opens it, with the editor on "New Folder".
  tree->Collapse(zuluNode);
  Focus(zuluNode);
  tree->NewFolder();
  EXPECT_TRUE(tree->isExpanded(zuluNode->index()));
  // A blank sorts before a letter, so "New Folder" stands before "News".
  EXPECT_EQ(Captions(zuluNode), QStringList({"New Folder", "News"}));
  EXPECT_EQ(tree->currentIndex().data().toString(), QStringLiteral("New Folder"));
  auto* nameEditor = tree->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(nameEditor, nullptr);
  EXPECT_EQ(nameEditor->text(), QStringLiteral("New Folder"));
  // Escape drops the edit and not the folder, which is found under its first name just below.
  QTest::keyClick(nameEditor, Qt::Key_Escape);

  // Deleting: the focus goes to the next sibling, else the previous, else the parent; a folder
  // with sub-folders stays, with the database's answer shown.
  Focus(TDBBrowserTreeView::ChildByCaption(zuluNode, QStringLiteral("New Folder")));
  tree->DeleteFolder();
  EXPECT_EQ(tree->currentIndex().data().toString(), QStringLiteral("News"));
  // "News" was the last child left, with no sibling on either side, so the focus goes up to
  // "Zulu".
  tree->DeleteFolder();
  EXPECT_EQ(tree->currentIndex(), zuluNode->index());
  Focus(TDBBrowserTreeView::ChildByCaption(folders, QStringLiteral("Morning")));
  // "Morning" has been empty since "News" moved away, so the database lets it go.
  tree->DeleteFolder();
  EXPECT_EQ(tree->currentIndex().data().toString(), QStringLiteral("Zulu"));
  // Made through the connection, so the tree does not know of it and the refusal must come from
  // the database. The focus is on "Zulu" after the deletion above.
  c->CreateFolder(QStringLiteral("Inner"), zulu);
  EXPECT_TRUE(Failure([&] { tree->DeleteFolder(); }).startsWith(QStringLiteral("409")));
  // The failed deletion must leave the node in the tree.
  EXPECT_EQ(Captions(folders), QStringList({"Beta", "Zulu", "Unsorted"}));
  (void)alpha;
}

// The folder, attribute and type routes behind the tree differ by dialect.
INSTANTIATE_TEST_SUITE_P(Dialects, BrowserTree, ::testing::ValuesIn(kTestDialects), DialectCaseName);

}  // namespace
}  // namespace velora
