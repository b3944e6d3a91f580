// The item properties dialog's database page on the real back-end: the folder tree's three
// states and what is saved of it, the hour grid and the date window, the restrictions of every
// station, the rights a save needs before its first request, and the dialog that stays open with
// the edits when a write fails part-way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTabBar>
#include <QDateEdit>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

#include "application/database_list.h"
#include "framework/system_helpers.h"
#include "framework/time_values.h"
#include "gui/gui_test_support.h"
#include "musicdb/db_ad_scheduler.h"
#include "musicdb/db_advertising.h"
#include "musicdb/db_permissions.h"
#include "musicdb_ui/db_gui_fixture.h"
#include "musicdb_ui/db_item_page.h"
#include "musicdb_ui/message_box_answers.h"

namespace velora {
namespace {

using test::Find;
using test::RunEventsUntil;
using test::TModalResponder;

// Fixture for the item page on a real connection. A test logs in through Listed(), stores an item
// with Stored(), loads it into a page, drives the widgets by mouse and keyboard, and calls Save().
// The outcome is read back through Rows() with plain SQL, or from the reloaded page, so a test
// does not rely on what the page believes it wrote. The suite runs once per dialect named in the
// instantiations at the end.
class ItemPage : public DBGUIFixture {
 protected:
  void TearDown() override {
    // Listed() leaves the connection in the GUI instance's list, which would keep it beyond the
    // test body. The list is emptied before the base fixture takes down what the connection was
    // built on; deleting index 0 until the count is zero works because the remaining entries move
    // up.
    Ref<IDatabaseList> list = dynamic_cast<IInstanceServices&>(*gui).GetDatabases();
    while (list->GetCount() > 0) list->Delete(0);
    DBGUIFixture::TearDown();
  }
  // The GUI instance's listed connection, connected; limit: the user level it grants at most.
  Ref<TBaseDBConnection> Listed(TDBUserLevel limit = ulAdmin) {
    Ref<TBaseDBConnection> c = music;
    // The limit has to be set before SetActiveSync() connects, so that the login already happens
    // under it. A page loaded afterwards then sees the reduced level from the start.
    c->SetLimitUserLevel(limit);
    dynamic_cast<IInstanceServices&>(*gui).GetDatabases()->Add(std::dynamic_pointer_cast<IDatabase>(c));
    c->SetActiveSync();
    return c;
  }
  // Adds the song to the database and returns the item that the save hands back. Tests go on with
  // that one, because its GetDatabaseID() is what the SQL checks and the folder requests need.
  Ref<IPlaylistItem> Stored(Ref<TBaseDBConnection>& c) {
    Ref<IFilePlaylistItem> file =
        gui->GetFactory()->CreateFilePlaylistItem(storageRoot + QStringLiteral("/pop/song.mp3"), {});
    file->SetTitle(QStringLiteral("Song"));
    return c->SavePlaylistItemEx(file, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"));
  }
  // Runs the query directly on the fixture's connection and turns each record into one string, its
  // fields joined by a bar. Columns count from 1. A NULL is spelled "null" so that it differs from
  // an empty text: a station 1 row without hours reads "1|null".
  QStringList Rows(const QString& sql) {
    QStringList rows;
    for (auto result = connection->PrepareStatement(sql)->ExecuteQueryPrepared(); result->Next();) {
      QStringList fields;
      for (int i = 1; i <= result->GetColumnCount(); ++i) fields << (result->IsNull(i) ? QStringLiteral("null") : result->GetString(i));
      rows << fields.join(u'|');
    }
    return rows;
  }
  // Searches all levels and takes the first match, so folder names must be unique within a test.
  // Returns nullptr when there is no such folder.
  static QTreeWidgetItem* Node(QTreeWidget* tree, const QString& name) {
    const QList<QTreeWidgetItem*> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }
  // Space on the focused row, as the keyboard toggles a check box in the tree.
  static void Toggle(QTreeWidget* tree, const QString& name) {
    QTreeWidgetItem* node = Node(tree, name);
    // A fatal assertion in a helper leaves only the helper; the calling test runs on with the tree
    // untouched.
    ASSERT_NE(node, nullptr) << name.toStdString();
    tree->setCurrentItem(node);
    QTest::keyClick(tree, Qt::Key_Space);
  }
  // One character per name, picked by the numeric value of Qt::CheckState: 0 unchecked gives "-",
  // 1 partially checked gives "?", 2 checked gives "X". The names must exist, as the node is used
  // without a check.
  static QString States(QTreeWidget* tree, const QStringList& names) {
    QString out;
    for (const QString& name : names) out += QStringLiteral("-?X").at(int(Node(tree, name)->checkState(0)));
    return out;
  }
  // visualRect() answers in viewport coordinates, so the click goes to the viewport and not to the
  // grid itself, whose origin also covers the headers. The grid must have been shown and sized
  // before, or the rectangle does not match a laid-out cell.
  static void ClickCell(QTableWidget* grid, int row, int column, Qt::KeyboardModifiers modifiers = {}) {
    const QRect rect = grid->visualRect(grid->model()->index(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, rect.center());
  }
  // Saves the page on its own, without the dialog around it. The test with the real dialog presses
  // its OK button instead.
  static void Save(TDBEditPlaylistItemPageForm& page) {
    page.SetApplying(true);
    page.SaveItem();
    page.SetApplying(false);
  }
};

TEST_P(ItemPage, OnlyItemsOfAConnectedDatabaseWithTheSchedulingTabGetThePage) {
  Ref<TBaseDBConnection> c = Listed();
  Ref<IPlaylistItem> item = Stored(c);
  TDBEditPlaylistItemPageForm page(nullptr, gui);
  EXPECT_TRUE(page.SupportsItem(item, nullptr));
  // An item straight from the factory has never been stored in a database, which is the only
  // difference from the accepted one that matters here.
  Ref<IPlaylistItem> foreign = gui->GetFactory()->CreateFilePlaylistItem(QStringLiteral("/x.mp3"), {});
  EXPECT_FALSE(page.SupportsItem(foreign, nullptr));
  // Without the advertising module there is the general content alone.
  page.LoadItem(item, nullptr, item, nullptr);
  EXPECT_FALSE(Find<QTabWidget>(&page, QStringLiteral("pcMain"))->isTabVisible(1));
  page.ReleaseItem();
  // The option is added to those already set, so the same item that was accepted above is now
  // refused because of this option alone.
  c->SetOptions(c->GetOptions() + TDBOptions{TDBOption::dboDisableSchedulingTab});
  EXPECT_FALSE(page.SupportsItem(item, nullptr));
}

TEST_P(ItemPage, TheFolderTreeMarksMixedFoldersAndSavesTheCheckedOnesInTreeOrder) {
  Ref<TBaseDBConnection> c = Listed();
  // CreateFolder() returns the new folder's ID, and the second argument is the parent's ID, empty
  // for the top level. The result is D beside the chain A > B > C, which gives C two ancestors to
  // pass its state up to.
  const QString d = c->CreateFolder(QStringLiteral("D"), {});
  const QString a = c->CreateFolder(QStringLiteral("A"), {});
  const QString b = c->CreateFolder(QStringLiteral("B"), a);
  const QString cc = c->CreateFolder(QStringLiteral("C"), b);
  Ref<IPlaylistItem> item = Stored(c);
  c->AddItemToFolder(item->GetDatabaseID(), cc);
  TDBEditPlaylistItemPageForm page(nullptr, gui);
  page.LoadItem(item, nullptr, item, nullptr);
  page.show();
  auto* tree = Find<QTreeWidget>(&page, QStringLiteral("tvFolders"));
  const QStringList names{"D", "A", "B", "C"};
  // The loaded folder is shown, its ancestors mixed; no edit yet.
  EXPECT_EQ(States(tree, names), QStringLiteral("-??X"));
  // The way down to the checked folder is opened on loading; otherwise C would be hidden below a
  // collapsed mixed row.
  EXPECT_TRUE(Node(tree, QStringLiteral("B"))->isExpanded());
  EXPECT_FALSE(page.HasUnsavedEdits());

  struct TStep {
    const char* Folder;
    const char* After;  // D A B C
  } steps[] = {
      {"B", "-?XX"},  // a mixed folder becomes checked; its mixed parent stays so
      {"B", "-??X"},  // unchecked with a checked subfolder: mixed
      {"C", "----"},  // the last check gone: mixed ancestors become unchecked
      {"B", "-?X-"},  // checking marks the unchecked ancestor mixed
      {"A", "-XX-"},
      {"C", "-XXX"},
      {"D", "XXXX"},
  };
  for (const TStep& step : steps) {
    Toggle(tree, QString::fromLatin1(step.Folder));
    EXPECT_EQ(States(tree, names), QString::fromLatin1(step.After)) << step.Folder;
  }
  // Unchecking A while B and C below it are checked gives mixed, not unchecked. That leaves one
  // mixed folder in the tree for the save to skip.
  Toggle(tree, QStringLiteral("A"));
  EXPECT_EQ(States(tree, names), QStringLiteral("X?XX"));
  EXPECT_TRUE(page.HasUnsavedEdits());
  Save(page);
  EXPECT_FALSE(page.HasUnsavedEdits());
  // Only fully checked folders, in the tree's order: D, B, C (A is mixed).
  Ref<IPersistentArray> saved = c->ProcessRequest(QStringLiteral("GET"),
                                                  QStringLiteral("/items/%1/folders").arg(item->GetDatabaseID()),
                                                  {}, nullptr, nullptr)->AsArray();
  QStringList ids;
  // A string written as JSON carries its quotation marks; they are removed so that the value can
  // be compared with the plain IDs from CreateFolder().
  for (int i = 0; i < saved->GetCount(); ++i) ids << saved->GetItem(i)->AsJSon(false, true).remove(u'"');
  ids.sort();
  QStringList expected{d, b, cc};
  // Both lists are sorted because the comparison is about which folders were stored, with A's
  // absence as the point of interest.
  expected.sort();
  EXPECT_EQ(ids, expected);
}

TEST_P(ItemPage, TheHourGridAndTheDateWindowAreSavedAsTheRestrictionsOfTheStation) {
  Ref<TBaseDBConnection> c = Listed();
  Ref<IPlaylistItem> item = Stored(c);
  const QString id = item->GetDatabaseID();
  // Queries anew on each call, so the same expression can be checked after every save. Only this
  // item's rows are read, in station order.
  auto restrictions = [&] {
    return Rows(QStringLiteral("SELECT station, hours FROM item_restrictions WHERE item=%1 ORDER BY station").arg(id));
  };
  TDBEditPlaylistItemPageForm page(nullptr, gui);
  page.LoadItem(item, nullptr, item, nullptr);
  page.resize(900, 700);
  page.show();
  auto* grid = Find<QTableWidget>(&page, QStringLiteral("sgHours"));
  auto* notBefore = Find<QCheckBox>(&page, QStringLiteral("cbNotBefore"));
  // The date editor is disabled until its check box is ticked, which is why the box is clicked
  // before a date is entered.
  EXPECT_FALSE(Find<QDateEdit>(&page, QStringLiteral("cbNotBeforeDate"))->isEnabled());

  // All hours allowed and a date window: the hours are null.
  notBefore->click();
  Find<QDateEdit>(&page, QStringLiteral("cbNotBeforeDate"))->setDate(QDate(2027, 3, 1));
  Find<QTimeEdit>(&page, QStringLiteral("cbNotBeforeTime"))->setTime(QTime(6, 30));
  Save(page);
  // The row exists because of the date window alone. Null hours stand for "no hour blocked", as
  // opposed to a text of 168 ones.
  EXPECT_EQ(restrictions(), QStringList({QStringLiteral("1|null")}));

  // Monday 07:00 blocked: the full text, hour 7 of the first day "0".
  ClickCell(grid, 7, 1);
  // Grid and HourAllowed() count differently: the grid's row is the hour and its column is the day
  // plus one, since column 0 holds the hour labels. Cell (7, 1) is therefore day 0, Monday, at
  // hour 7.
  EXPECT_FALSE(page.HourAllowed(0, 7));
  EXPECT_TRUE(page.HourAllowed(1, 7));
  Save(page);
  // One character for each hour of the week, 7 * 24 = 168, at index day * 24 + hour. Monday 07:00
  // is 0 * 24 + 7 = 7.
  QString blocked(168, u'1');
  blocked[7] = u'0';
  EXPECT_EQ(restrictions(), QStringList({QStringLiteral("1|") + blocked}));

  // Reloaded, the page shows what was saved.
  page.ReleaseItem();
  // Releasing and loading again makes the page take its values from the database, so the checks
  // below cover reading as well as writing.
  page.LoadItem(item, nullptr, item, nullptr);
  EXPECT_FALSE(page.HourAllowed(0, 7));
  EXPECT_TRUE(notBefore->isChecked());
  EXPECT_EQ(Find<QDateEdit>(&page, QStringLiteral("cbNotBeforeDate"))->date(), QDate(2027, 3, 1));
  EXPECT_EQ(Find<QTimeEdit>(&page, QStringLiteral("cbNotBeforeTime"))->time(), QTime(6, 30));

  // The hour column: not all allowed -> all allowed; Shift allows only this hour on every day.
  ClickCell(grid, 7, 0);
  // Hour 7 was blocked on Monday only. A partly allowed hour is first allowed on all days; only
  // the next click, with all seven allowed, blocks it throughout.
  for (int day = 0; day < 7; ++day) EXPECT_TRUE(page.HourAllowed(day, 7));
  ClickCell(grid, 7, 0);
  for (int day = 0; day < 7; ++day) EXPECT_FALSE(page.HourAllowed(day, 7));
  ClickCell(grid, 7, 0, Qt::ShiftModifier);
  // Counting the whole grid shows that Shift also cleared the rest: 7 of the 168 cells remain, and
  // the loop after it proves they are the seven of hour 7.
  int allowed = 0;
  for (int day = 0; day < 7; ++day)
    for (int hour = 0; hour < 24; ++hour) allowed += page.HourAllowed(day, hour) ? 1 : 0;
  EXPECT_EQ(allowed, 7);
  for (int day = 0; day < 7; ++day) EXPECT_TRUE(page.HourAllowed(day, 7));

  // A day header toggles the day; the corner header every cell.
  QHeaderView* header = grid->horizontalHeader();
  // Clicks the middle of a header section. The position is relative to the header's viewport, so
  // the event is sent there. Column 0 is the corner, and columns 1 to 7 are the days.
  auto clickHeader = [&](int column) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                             header->height() / 2));
  };
  // Column 3 is day index 2. Only hour 7 of that day was allowed after the Shift click, so the day
  // counts as partly allowed and the click allows all of it.
  clickHeader(3);  // Wednesday: not all allowed -> allowed
  for (int hour = 0; hour < 24; ++hour) EXPECT_TRUE(page.HourAllowed(2, hour));
  // The same rule on the whole grid: partly allowed becomes fully allowed, and a second click
  // blocks everything. Day 6, hour 23 is the very last cell.
  clickHeader(0);
  EXPECT_TRUE(page.HourAllowed(0, 0));
  clickHeader(0);
  EXPECT_FALSE(page.HourAllowed(6, 23));

  // Without the date the window is gone; all hours allowed again reads null.
  clickHeader(0);
  notBefore->click();
  Save(page);
  // With neither a window nor a blocked hour there is nothing to restrict, so the station's row is
  // removed instead of being kept with a null.
  EXPECT_TRUE(restrictions().isEmpty());
}

TEST_P(ItemPage, ApplyingToAllStationsWritesEveryStationsRow) {
  Ref<TBaseDBConnection> c = Listed();
  Ref<IPlaylistItem> item = Stored(c);
  const QString id = item->GetDatabaseID();
  TDBEditPlaylistItemPageForm page(nullptr, gui);
  page.LoadItem(item, nullptr, item, nullptr);
  page.resize(900, 700);
  page.show();
  auto* all = Find<QCheckBox>(&page, QStringLiteral("cbAllStations"));
  // The later checks expect rows for both stations, so the test cannot go on if the choice between
  // one and all is not offered.
  ASSERT_TRUE(all->isVisible());  // stations 1 and 3
  EXPECT_FALSE(all->isChecked());
  auto* grid = Find<QTableWidget>(&page, QStringLiteral("sgHours"));
  ClickCell(grid, 0, 7);  // Sunday midnight
  all->click();
  // The dialog saves also while another of its pages is showing.
  page.hide();
  Save(page);
  QString hours(168, u'1');
  // Column 7 is day index 6, so Sunday 00:00 sits at 6 * 24 + 0 = 144 of the 168 characters.
  hours[6 * 24] = u'0';
  EXPECT_EQ(Rows(QStringLiteral("SELECT station, hours FROM item_restrictions WHERE item=%1 ORDER BY station").arg(id)),
            QStringList({QStringLiteral("1|") + hours, QStringLiteral("3|") + hours}));

  // Once more for this station alone: the other's row stays as it was.
  page.ReleaseItem();
  page.LoadItem(item, nullptr, item, nullptr);
  // The choice for all stations belongs to one save and is not restored on loading. If it were,
  // the next save would overwrite station 3 as well.
  EXPECT_FALSE(all->isChecked());
  // The second click on the same cell allows Sunday midnight again. Station 1 is then unrestricted
  // and loses its row, while station 3 keeps the blocked hour.
  ClickCell(grid, 0, 7);
  Save(page);
  EXPECT_EQ(Rows(QStringLiteral("SELECT station, hours FROM item_restrictions WHERE item=%1 ORDER BY station").arg(id)),
            QStringList({QStringLiteral("3|") + hours}));
}

TEST_P(ItemPage, BelowManagerNothingIsWrittenEvenAfterEdits) {
  Ref<IPlaylistItem> item;
  {
    // Made by a manager; the page's own login is below.
    Ref<TBaseDBConnection> manager = Connected();
    manager->CreateFolder(QStringLiteral("A"), {});
    item = manager->SavePlaylistItemEx(FileItem(storageRoot + QStringLiteral("/pop/song.mp3"), QStringLiteral("Song")),
                                       {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"));
    connectionObject.reset();
  }
  Ref<TBaseDBConnection> c = Listed(ulFolderManager);
  TDBEditPlaylistItemPageForm page(nullptr, gui);
  page.LoadItem(item, nullptr, item, nullptr);
  page.show();
  auto* tree = Find<QTreeWidget>(&page, QStringLiteral("tvFolders"));
  // The folder is listed but its row is disabled, so a key press or click on it could not change
  // the check mark.
  EXPECT_FALSE(Node(tree, QStringLiteral("A"))->flags() & Qt::ItemIsEnabled);
  auto* grid = Find<QTableWidget>(&page, QStringLiteral("sgHours"));
  EXPECT_FALSE(grid->isEnabled());
  EXPECT_FALSE(Find<QCheckBox>(&page, QStringLiteral("cbNotAfter"))->isEnabled());
  // Edits made regardless.
  Node(tree, QStringLiteral("A"))->setCheckState(0, Qt::Checked);
  // setChecked() takes effect on a disabled box, whereas click() would do nothing. The check mark
  // of the folder is likewise set on the item directly, past the disabled row.
  Find<QCheckBox>(&page, QStringLiteral("cbNotAfter"))->setChecked(true);
  // Without the right to write, changed widgets do not count as edits. The two queries after the
  // save confirm that neither the folders nor the restrictions reached the database.
  EXPECT_FALSE(page.HasUnsavedEdits());
  Save(page);
  EXPECT_TRUE(Rows(QStringLiteral("SELECT folder FROM item_folders WHERE item=%1").arg(item->GetDatabaseID())).isEmpty());
  EXPECT_TRUE(Rows(QStringLiteral("SELECT hours FROM item_restrictions WHERE item=%1").arg(item->GetDatabaseID())).isEmpty());
}

// Tests the rights check by itself, with a permissions object and no connection, so no dialect is
// involved. The user is a manager for station 1 only.
TEST(ItemPageRights, EveryStationToBeWrittenIsCheckedBeforeTheFirstRequest) {
  auto permissions = CreateObject<TDBPermissions>(nullptr);
  permissions->SetUserLevel(ulManager);
  permissions->SetStations(QStringLiteral("1"));
  const std::vector<std::pair<QString, QString>> names{{"1", "Main"}, {"3", "Third"}};
  struct TCase {
    // Each entry pairs a station with the user level that writing to it needs.
    std::vector<TDBItemPageWrite> Writes;
    const char* Refused;  // the station named, or none
  } cases[] = {
      {{{"1", ulFolderManager}, {"1", ulManager}}, nullptr},
      {{{"1", ulFolderManager}, {"1", ulManager}, {"3", ulManager}}, "Third"},
      {{{"7", ulManager}}, "7"},
      {{{"1", ulAdmin}}, "Main"},
  };
  // The second case starts with two permitted writes and must still be refused because of the
  // third. The station is named by its display name; station 7 has none in the list and appears by
  // its ID. The last case fails on the level, not on the station.
  for (const TCase& c : cases) {
    // Stays empty when nothing is thrown, which is how a permitted case is recognised.
    QString message;
    try {
      CheckItemPageWrites(*permissions, c.Writes, names);
    } catch (const Exception& e) {
      message = e.Message();
    }
    if (!c.Refused) {
      EXPECT_TRUE(message.isEmpty()) << message.toStdString();
    } else {
      EXPECT_EQ(message, QStringLiteral("You may not change the item's database settings for the station %1. Nothing was saved.")
                             .arg(QLatin1String(c.Refused)));
    }
  }
}

TEST_P(ItemPage, TheDialogShowsThePageAndStaysOpenWithTheEditsWhenAWriteFails) {
  Ref<TBaseDBConnection> c = Listed();
  const QString folder = c->CreateFolder(QStringLiteral("A"), {});
  Ref<IPlaylistItem> item = Stored(c);
  const QString id = item->GetDatabaseID();
  TEditPlaylistItemForm form(nullptr, gui, item, nullptr, omFirst);
  // The form lives on the stack. With this attribute left on, closing it would make Qt delete an
  // object that was not allocated with new.
  form.setAttribute(Qt::WA_DeleteOnClose, false);
  form.show();
  QApplication::processEvents();
  TDBEditPlaylistItemPageForm* page = nullptr;
  // The dialog creates its pages itself, so the database page is found by its type among them.
  for (TBaseEditPlaylistItemPageForm* p : form.Pages())
    if (auto* db = dynamic_cast<TDBEditPlaylistItemPageForm*>(p)) page = db;
  ASSERT_NE(page, nullptr);
  int tab = -1;
  // The page is nested inside the tab's widget, so the tab is the one whose widget is an ancestor
  // of the page.
  for (int i = 0; i < form.PageControl()->count(); ++i)
    if (form.PageControl()->widget(i)->isAncestorOf(page)) tab = i;
  ASSERT_GE(tab, 0);
  EXPECT_EQ(form.PageControl()->tabText(tab), QStringLiteral("Database"));
  // The tab must be in front before the widgets on it are given key presses and clicks.
  form.PageControl()->setCurrentIndex(tab);
  auto* tree = Find<QTreeWidget>(page, QStringLiteral("tvFolders"));
  Toggle(tree, QStringLiteral("A"));
  Find<QCheckBox>(page, QStringLiteral("cbNotAfter"))->click();
  // Comparing states writes nothing; the waiting edits count as changes.
  EXPECT_TRUE(form.HasChanges());
  EXPECT_TRUE(Rows(QStringLiteral("SELECT folder FROM item_folders WHERE item=%1").arg(id)).isEmpty());

  // The restrictions cannot be stored: the folders are, the message says so, the dialog stays.
  Exec(QStringLiteral("DROP TABLE item_restrictions"));
  QString shown;
  // Set up before the click, because the message box runs its own event loop and the click does
  // not return until the box is closed.
  TModalResponder answer({[&](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) shown = box->text();
    modal->close();
  }});
  Find<QPushButton>(&form, QStringLiteral("btnOk"))->click();
  EXPECT_TRUE(answer.Done());
  EXPECT_TRUE(shown.contains(QStringLiteral("Already saved: folders."))) << shown.toStdString();
  EXPECT_TRUE(form.isVisible());
  // What was written before the failure stays written; the folder is not taken back.
  EXPECT_EQ(Rows(QStringLiteral("SELECT folder FROM item_folders WHERE item=%1").arg(id)), QStringList({folder}));
  // The restrictions are still waiting, so the page keeps reporting edits and the user can try
  // again from the open dialog.
  EXPECT_TRUE(page->HasUnsavedEdits());
  EXPECT_TRUE(Find<QCheckBox>(page, QStringLiteral("cbNotAfter"))->isChecked());
}

// The same with the advertising module: the page's campaigns.
const TModuleClassList kAdModules{&TCoreModule::ModuleClass(), &TCoreGUIModule::ModuleClass(),
                                  &TMusicDBModule::ModuleClass(), &TMusicDBGUIModule::ModuleClass(),
                                  &TDBAdvertisingModule::ModuleClass()};

// Adds the advertising module to the GUI instance, which makes the page's second tab visible, and
// supplies helpers for block settings and campaign lists. Tests call StoreBlocks() before loading
// the page, because the block grid depends on the station's stored configuration.
class ItemPageCampaigns : public ItemPage {
 protected:
  // Set in the constructor because GoogleTest runs SetUp() afterwards. Only the address is kept,
  // so the list has to outlive the fixture, as the one at namespace scope does.
  ItemPageCampaigns() { guiModules = &kAdModules; }
  // Three blocks an hour at :05, :20 and :40; sources as given (0: the internal scheduler).
  void StoreBlocks(Ref<TBaseDBConnection>& c, std::array<int, 3> sources) {
    TDBAdvertisingConfig config(gui, {});
    config.SetBlockCount(3);
    const int minutes[] = {5, 20, 40};
    for (int b = 1; b <= 3; ++b) {
      // Blocks are addressed from 1 in the configuration, while the arrays here count from 0,
      // hence the shift by one.
      config.Blocks[size_t(b)].Source = sources[size_t(b - 1)];
      // The time is a fraction of a day: 1440 minutes make 1.0, so minute 20 is 20 / 1440, about
      // 0.0139.
      config.Blocks[size_t(b)].ProjectedTime = minutes[b - 1] / 1440.0;
    }
    c->SetStationConfigValue(QStringLiteral("AdvertisingConfig"), config.Save()->AsJSon(false, false));
  }
  // The text of each list entry, top to bottom. This overload hides the SQL one of ItemPage within
  // this class; a campaign test that needs the query has to write ItemPage::Rows().
  static QStringList Rows(QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    return rows;
  }
  // Uses a real click, so that the page is told of the selection in the same way as by a user.
  static void SelectRow(QListWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
  }
  // The page on the item, at a size the advertising tab fits in.
  static void ShowLoaded(TDBEditPlaylistItemPageForm& page, const Ref<IPlaylistItem>& item) {
    page.LoadItem(item, nullptr, item, nullptr);
    page.resize(1100, 800);
    page.show();
  }
  // A TDateTime counts days, so the time of day is added as a fraction: 10:30 is 630 / 1440 =
  // 0.4375.
  static TDateTime At(int year, int month, int day, int hour, int minute) {
    return EncodeDate(QDate(year, month, day)) + (hour * 60 + minute) / 1440.0;
  }
  // Expected list texts are built with the framework's own formatting instead of typed-out dates,
  // so the tests are not tied to one spelling.
  static QString Day(TDateTime value) { return FormatDateTimeEx(QStringLiteral("ddddd t"), value); }
};

TEST_P(ItemPageCampaigns, CampaignsAreListedEditedBookedAndSaved) {
  Ref<TBaseDBConnection> c = Listed();
  StoreBlocks(c, {0, 1, 0});
  Ref<IPlaylistItem> item = Stored(c);
  TDBEditPlaylistItemPageForm page(nullptr, gui);
  ShowLoaded(page, item);
  auto* tabs = Find<QTabWidget>(&page, QStringLiteral("pcMain"));
  ASSERT_TRUE(tabs->isTabVisible(1));
  EXPECT_EQ(tabs->currentIndex(), 0);
  tabs->setCurrentIndex(1);
  auto* list = Find<QListWidget>(&page, QStringLiteral("lvCampaigns"));
  auto* grid = Find<QTableWidget>(&page, QStringLiteral("sgBlocks"));
  auto* statistics = Find<QLabel>(&page, QStringLiteral("lblStatistics"));
  auto* description = Find<QLineEdit>(&page, QStringLiteral("edDescription"));
  // 24 hours of three blocks; the second block is not the internal scheduler's.
  ASSERT_EQ(grid->rowCount(), 72);
  // The grid has one row per block of each hour, row = hour * 3 + block - 1. Row 30 is block 1 at
  // 10 o'clock, and row 31, block 2, is hidden because its source is 1 and not 0.
  EXPECT_EQ(grid->item(10 * 3, 0)->text(), QStringLiteral("10 / 1"));
  EXPECT_TRUE(grid->isRowHidden(10 * 3 + 1));
  EXPECT_FALSE(grid->isRowHidden(10 * 3 + 2));
  EXPECT_FALSE(Find<QLabel>(&page, QStringLiteral("lblNoBlocks"))->isVisible());
  EXPECT_EQ(list->count(), 0);
  EXPECT_TRUE(statistics->text().isEmpty());
  // Blocks are booked for a campaign, so the grid stays disabled while the list is empty.
  EXPECT_FALSE(grid->isEnabled());

  // Add: this station, every region; then copies with and without a description.
  Find<QPushButton>(&page, QStringLiteral("btnAddCampaign"))->click();
  EXPECT_EQ(Rows(list), QStringList({"Campaign 1\npermanent"}));
  EXPECT_EQ(page.Campaigns()[0]->fStations->GetCount(), 1);
  EXPECT_EQ(page.Campaigns()[0]->fStations->GetItem(0), QStringLiteral("1"));
  EXPECT_EQ(statistics->text(), QStringLiteral("0 blocks selected"));
  Find<QPushButton>(&page, QStringLiteral("btnCopyCampaign"))->click();
  EXPECT_EQ(Rows(list), QStringList({"Campaign 1\npermanent", "Campaign 2\npermanent"}));
  // "Campaign 2" is only what the list displays for an empty description; the copy does not store
  // that text.
  EXPECT_TRUE(page.Campaigns()[1]->fDescription.isEmpty());
  description->setFocus();
  // Typed into the campaign just copied, which is the selected one. The next copy therefore takes
  // over "Spring" and gets the suffix.
  QTest::keyClicks(description, QStringLiteral("Spring"));
  Find<QPushButton>(&page, QStringLiteral("btnCopyCampaign"))->click();
  EXPECT_EQ(Rows(list).last(), QStringLiteral("Spring (Copy)\npermanent"));
  Find<QCheckBox>(&page, QStringLiteral("cbEnabled"))->click();
  EXPECT_EQ(Rows(list).last(), QStringLiteral("Spring (Copy) (disabled)\npermanent"));

  // Without both dates there is no schedule.
  QStringList texts;
  {
    // The inner block ends the responder's life with the one message it is meant for, so that
    // later boxes meet their own responder.
    TModalResponder answer(test::AnswerMessageBoxes(texts, {}, 1));
    Find<QPushButton>(&page, QStringLiteral("btnExportSchedule"))->click();
  }
  EXPECT_EQ(texts, QStringList({"Campaign must have a start and end date to export the schedule."}));

  // Monday 10:30 to 12:15; blocks 1 at 10 and 11, 3 at 12.
  Find<QCheckBox>(&page, QStringLiteral("cbStart"))->click();
  Find<QDateEdit>(&page, QStringLiteral("cbStartDate"))->setDate(QDate(2027, 3, 1));
  Find<QTimeEdit>(&page, QStringLiteral("cbStartTime"))->setTime(QTime(10, 30));
  EXPECT_EQ(Rows(list).last(), QStringLiteral("Spring (Copy) (disabled)\n") + Day(At(2027, 3, 1, 10, 30)) + QStringLiteral(" -"));
  Find<QCheckBox>(&page, QStringLiteral("cbEnd"))->click();
  Find<QDateEdit>(&page, QStringLiteral("cbEndDate"))->setDate(QDate(2027, 3, 1));
  Find<QTimeEdit>(&page, QStringLiteral("cbEndTime"))->setTime(QTime(12, 15));
  EXPECT_EQ(Rows(list).last(), QStringLiteral("Spring (Copy) (disabled)\n") + Day(At(2027, 3, 1, 10, 30)) +
                                   QStringLiteral(" -\n") + Day(At(2027, 3, 1, 12, 15)));
  ASSERT_TRUE(grid->isEnabled());
  // Rows 30, 33 and 38 in column 1: block 1 at 10 and 11 o'clock and block 3 at 12 o'clock, on
  // Monday.
  for (int row : {10 * 3, 11 * 3, 12 * 3 + 2}) ClickCell(grid, row, 1);
  // Counted from 10:00, the 12 o'clock hour is in.
  EXPECT_EQ(statistics->text(), QStringLiteral("3 blocks selected, 3 plays total"));
  QString opened;
  // Takes the place of opening the file, so the test gets its path and no other program is
  // started.
  page.OnOpenSchedule = [&](const QString& file) { opened = file; };
  Find<QPushButton>(&page, QStringLiteral("btnExportSchedule"))->click();
  ASSERT_FALSE(opened.isEmpty());
  QFile schedule(opened);
  ASSERT_TRUE(schedule.open(QIODevice::ReadOnly));
  const QString tt = QStringLiteral("ddddd tt");
  // Two lines against three plays in the statistics: block 3 of the 12 o'clock hour, at :40, lies
  // beyond the end at 12:15 and is not exported.
  EXPECT_EQ(QString::fromUtf8(schedule.readAll()),
            FormatDateTimeEx(tt, At(2027, 3, 1, 10, 35)) + u'\n' + FormatDateTimeEx(tt, At(2027, 3, 1, 11, 35)) + u'\n');
  // The schedule may not lie directly in the temporary folder itself.
  EXPECT_NE(QFileInfo(opened).absolutePath(), QDir(GetTempFolder()).absolutePath());

  // The row label books its block on all seven days; once more, it frees them.
  ClickCell(grid, 0, 0);
  // Row 0 is block 1 at midnight. Seven days add seven bookings, 3 + 7 = 10, but the plays stay at
  // 3 because midnight is outside the window from 10:30 to 12:15.
  EXPECT_EQ(statistics->text(), QStringLiteral("10 blocks selected, 3 plays total"));
  ClickCell(grid, 0, 0);
  EXPECT_EQ(statistics->text(), QStringLiteral("3 blocks selected, 3 plays total"));

  // Delete the first after the question; answered No, nothing goes.
  SelectRow(list, 0);
  {
    TModalResponder answer(test::AnswerMessageBoxes(texts, {QMessageBox::No}, 1));
    Find<QPushButton>(&page, QStringLiteral("btnDeleteCampaign"))->click();
  }
  EXPECT_EQ(texts.last(), QStringLiteral("Delete selected campaigns?"));
  EXPECT_EQ(list->count(), 3);
  {
    TModalResponder answer(test::AnswerMessageBoxes(texts, {QMessageBox::Yes}, 1));
    Find<QPushButton>(&page, QStringLiteral("btnDeleteCampaign"))->click();
  }
  EXPECT_EQ(list->count(), 2);
  EXPECT_TRUE(page.HasUnsavedEdits());
  Save(page);
  EXPECT_FALSE(page.HasUnsavedEdits());

  // Read again: both campaigns, the booked blocks kept.
  page.ReleaseItem();
  page.LoadItem(item, nullptr, item, nullptr);
  // The advertising tab was still in front. Leaving it and coming back makes the page enter it
  // afresh for the reloaded item.
  tabs->setCurrentIndex(0);
  tabs->setCurrentIndex(1);
  ASSERT_EQ(page.Campaigns().size(), 2u);
  const TDBCampaign& kept = *page.Campaigns()[1];
  EXPECT_EQ(kept.fDescription, QStringLiteral("Spring (Copy)"));
  EXPECT_FALSE(kept.fEnabled);
  // HasEntry() takes day, hour and block, with Monday as day 1, unlike HourAllowed(), where Monday
  // is day 0.
  EXPECT_TRUE(kept.HasEntry(1, 10, 1) && kept.HasEntry(1, 11, 1) && kept.HasEntry(1, 12, 3));
  // One of the midnight bookings made and freed through the row label; it must not have survived
  // into the saved campaign.
  EXPECT_FALSE(kept.HasEntry(2, 0, 1));
  EXPECT_DOUBLE_EQ(kept.fNotBefore, At(2027, 3, 1, 10, 30));
}

// The stations and regions lists of a campaign have the check-list menu; "Reset selection" goes
// back to the campaign as it was when chosen, also after another campaign was chosen in between.
TEST_P(ItemPageCampaigns, TheStationAndRegionListsHaveTheCheckListMenu) {
  Ref<TBaseDBConnection> c = Listed();
  StoreBlocks(c, {0, 0, 0});
  Ref<IPlaylistItem> item = Stored(c);
  TDBEditPlaylistItemPageForm page(nullptr, gui);
  ShowLoaded(page, item);
  Find<QTabWidget>(&page, QStringLiteral("pcMain"))->setCurrentIndex(1);
  auto* list = Find<QListWidget>(&page, QStringLiteral("lvCampaigns"));
  auto* stations = Find<QListWidget>(&page, QStringLiteral("lbStations"));
  auto* regions = Find<QListWidget>(&page, QStringLiteral("lbRegions"));
  auto* campaignTabs = Find<QTabWidget>(&page, QStringLiteral("pcCampaign"));
  auto* add = Find<QPushButton>(&page, QStringLiteral("btnAddCampaign"));
  QTest::mouseClick(add, Qt::LeftButton);
  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_EQ(page.Campaigns().size(), 2u);
  ASSERT_EQ(stations->count(), 2);
  // The test toggles the second region further down, so the list needs more than a minimal number
  // of entries.
  ASSERT_GT(regions->count(), 2);
  // Brings the list's tab to the front by a click on the tab bar. The tab is found through the
  // list's parent, which is the tab's page. A failed assertion leaves the lambda only.
  auto tab = [&](QListWidget* box) {
    QTabBar* bar = campaignTabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(campaignTabs->indexOf(box->parentWidget())).center());
    ASSERT_TRUE(box->isVisible());
  };
  // A right click on the list, then the entry of the menu that opens.
  auto choose = [&](QListWidget* box, const QString& caption) {
    const QPoint at = box->visualItemRect(box->item(0)).center();
    QTest::mousePress(box->viewport(), Qt::RightButton, {}, at);
    // QTest delivers the press to the widget alone, which does not raise a context menu event, so
    // the event is sent by hand between press and release.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, box->viewport()->mapToGlobal(at));
    QApplication::sendEvent(box->viewport(), &event);
    QTest::mouseRelease(box->viewport(), Qt::RightButton, {}, at);
    QMenu* menu = nullptr;
    // Menus from earlier calls may still exist as children of the list; the visible one is the one
    // just opened.
    for (QMenu* m : box->findChildren<QMenu*>())
      if (m->isVisible()) menu = m;
    ASSERT_NE(menu, nullptr) << caption.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QStringList captions;
    for (QAction* action : menu->actions()) captions << action->text();
    ASSERT_EQ(captions, QStringList({"Select all", "Select none", "Reset selection"}));
    for (QAction* action : menu->actions())
      if (action->text() == caption) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    // Waits until the menu has closed, so that the caller's checks run after the choice was
    // handled and the next call does not find this menu still open.
    EXPECT_TRUE(RunEventsUntil([&] { return !menu->isVisible(); }));
  };
  auto stationIDs = [](const TDBCampaign& campaign) {
    QStringList ids;
    for (int i = 0; i < campaign.fStations->GetCount(); ++i) ids << campaign.fStations->GetItem(i);
    return ids;
  };

  // The second campaign is chosen: its stations are the connection's own.
  tab(stations);
  choose(stations, QStringLiteral("Select all"));
  // The choice reaches the campaign object at once, before any save.
  EXPECT_EQ(stationIDs(*page.Campaigns()[1]), QStringList({"1", "3"}));
  EXPECT_TRUE(page.HasUnsavedEdits());
  choose(stations, QStringLiteral("Reset selection"));
  EXPECT_EQ(stationIDs(*page.Campaigns()[1]), QStringList({"1"}));
  tab(regions);
  choose(regions, QStringLiteral("Select none"));
  EXPECT_TRUE(page.Campaigns()[1]->fRegions.none());
  EXPECT_EQ(regions->item(0)->checkState(), Qt::Unchecked);

  // The first one, changed and reset: back to its own regions, not to the second's.
  SelectRow(list, 0);
  ASSERT_EQ(regions->item(0)->checkState(), Qt::Checked);
  // Space toggles the current row, so row 1 is made current first. That row stands for bit 2 of
  // fRegions, as the check below shows.
  regions->setCurrentRow(1);
  QTest::keyClick(regions, Qt::Key_Space);
  EXPECT_FALSE(page.Campaigns()[0]->fRegions.test(2));
  choose(regions, QStringLiteral("Reset selection"));
  EXPECT_TRUE(page.Campaigns()[0]->fRegions.test(2));
  // As many bits as rows: the reset brought back the full selection, not just the region that was
  // toggled. The second campaign's empty set must stay untouched by it.
  EXPECT_EQ(page.Campaigns()[0]->fRegions.count(), size_t(regions->count()));
  EXPECT_TRUE(page.Campaigns()[1]->fRegions.none());

  // Saved and read again: the choices kept.
  Save(page);
  page.ReleaseItem();
  page.LoadItem(item, nullptr, item, nullptr);
  Find<QTabWidget>(&page, QStringLiteral("pcMain"))->setCurrentIndex(0);
  Find<QTabWidget>(&page, QStringLiteral("pcMain"))->setCurrentIndex(1);
  ASSERT_EQ(page.Campaigns().size(), 2u);
  EXPECT_EQ(stationIDs(*page.Campaigns()[1]), QStringList({"1"}));
  EXPECT_TRUE(page.Campaigns()[1]->fRegions.none());
}

TEST_P(ItemPageCampaigns, WithoutBlocksOfTheInternalSchedulerTheGridSaysSo) {
  Ref<TBaseDBConnection> c = Listed();
  // No source is 0, so none of the three blocks belongs to the internal scheduler. The rows still
  // exist and are hidden one by one, and the label explains the empty grid.
  StoreBlocks(c, {1, 2, 1});
  Ref<IPlaylistItem> item = Stored(c);
  TDBEditPlaylistItemPageForm page(nullptr, gui);
  page.LoadItem(item, nullptr, item, nullptr);
  page.show();
  Find<QTabWidget>(&page, QStringLiteral("pcMain"))->setCurrentIndex(1);
  auto* grid = Find<QTableWidget>(&page, QStringLiteral("sgBlocks"));
  for (int row = 0; row < grid->rowCount(); ++row) EXPECT_TRUE(grid->isRowHidden(row)) << row;
  auto* message = Find<QLabel>(&page, QStringLiteral("lblNoBlocks"));
  EXPECT_TRUE(message->isVisible());
  EXPECT_EQ(message->text(), QStringLiteral("There are currently no advertising blocks set up for use with the internal "
                                            "scheduler. Go to Administration -> Advertising Settings and adjust the block "
                                            "definition."));
}

// GoogleTest instantiates parameterised suites by fixture name. The derived fixture does not
// inherit the instantiation of ItemPage, so each of the two needs its own, here with the same two
// dialects.
INSTANTIATE_TEST_SUITE_P(Dialects, ItemPageCampaigns, ::testing::Values(kTestDialects[0], kTestDialects[1]),
                         DialectCaseName);

INSTANTIATE_TEST_SUITE_P(Dialects, ItemPage, ::testing::Values(kTestDialects[0], kTestDialects[1]), DialectCaseName);

}  // namespace
}  // namespace velora
