// The database search panel: one or all connected databases searched into one sorted list, "Go"
// turning "Stop" while a database searches in the background, the shortest text, a database that
// refuses, the history with its limit and the settings written when the panel goes.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "application/database_list.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "database_test_support.h"
#include "editors/browsers/database_browsers.h"
#include "editors/tools/text_playlist_view.h"
#include "combo_keys.h"
#include "editors_test_support.h"
#include "gui/gui_instance.h"
#include "framework/update_object.h"
#include "gui/gui_test_support.h"

namespace velora {
namespace {

using test::Find;
using test::RunEventsUntil;
using test::Titles;
using test::TTreeTestDatabase;

// Drives the search panel by keys and clicks against scripted databases, then compares what its
// widgets, its playlist and the configuration hold. A test first writes the settings it needs and
// adds its databases, then calls Open and Search; the databases' switches must be set before
// Search, as SearchItems reads them while it runs. Hits go into the panel's playlist during that
// call, but the tests run events until the view shows them. The widget pointers belong to the form
// and are worthless between its reset and the next Open.
class DatabaseSearch : public ::testing::Test {
 protected:
  DatabaseSearch() : gui(dir.path() + QStringLiteral("/root")) {}
  ~DatabaseSearch() override {
    // The form goes first, so that it is no longer there to follow the databases leaving the list.
    // The reset does nothing when a test has already dropped the form.
    form.reset();
    for (const Ref<IDatabase>& database : added) Databases()->Remove(std::dynamic_pointer_cast<IInterface>(database));
  }
  Ref<IDatabaseList> Databases() { return GuiServices(gui.instance)->GetDatabases(); }
  IConfiguration& Config() { return *GuiServices(gui.instance)->GetConfig(); }
  // The name is set before the list gets the database, because its caption and its unique ID both
  // come from it. The connection is made synchronously, so a connected database is ready when this
  // returns, and the reference kept in added lets the destructor take it off the list again.
  Ref<TTreeTestDatabase> AddDatabase(const QString& name, bool connected, QStringList hits) {
    auto database = CreateObject<TTreeTestDatabase>(gui.instance);
    database->name = name;
    database->hits = std::move(hits);
    Databases()->Add(std::dynamic_pointer_cast<IDatabase>(database));
    if (connected) database->SetActiveSync();
    added.push_back(database);
    return database;
  }
  void Open() {
    form = std::make_unique<TDatabaseSearchBrowserForm>(nullptr, gui.instance, TBrowserParams{});
    form->resize(500, 400);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    request = Find<QComboBox>(form.get(), QStringLiteral("cbRequest"));
    databases = Find<QComboBox>(form.get(), QStringLiteral("cbDatabaseID"));
    go = Find<QPushButton>(form.get(), QStringLiteral("btnSearch"));
    ASSERT_TRUE(request && databases && go);
  }
  // Types the text into the request box and presses Enter.
  void Search(const QString& text) {
    request->setFocus();
    request->lineEdit()->selectAll();
    QTest::keyClick(request->lineEdit(), Qt::Key_Delete);
    QTest::keyClicks(request->lineEdit(), text);
    // Enter as the window system delivers it: to the box, which has the focus.
    QTest::keyClick(request, Qt::Key_Return);
  }
  // The result rows as shown, top to bottom.
  QStringList Shown() {
    QStringList rows;
    QAbstractItemModel* model = form->TreeView()->model();
    for (int r = 0; r < model->rowCount(); ++r) rows << model->index(r, colTitle).data().toString();
    return rows;
  }

  // Declared before gui, whose root lies in it: the instance is built after the directory exists
  // and destroyed before it is deleted.
  QTemporaryDir dir;
  test::TGUIInstance gui;
  std::vector<Ref<IDatabase>> added;
  std::unique_ptr<TDatabaseSearchBrowserForm> form;
  QComboBox* request = nullptr;
  QComboBox* databases = nullptr;
  QPushButton* go = nullptr;
};

TEST_F(DatabaseSearch, AllDatabasesGatherInOneSortedListAndStopShowsWhileOneSearchesOn) {
  auto one = AddDatabase(QStringLiteral("One"), true, {"Zebra song", "Apple song", "Quiet"});
  auto two = AddDatabase(QStringLiteral("Two"), true, {"Mango song"});
  auto three = AddDatabase(QStringLiteral("Three"), false, {"Berry song"});
  // Two hands over its hits at once, but its handler stays active until Finish, which keeps the
  // panel searching.
  two->async = true;
  Open();
  // The entries follow the order of adding and include the unconnected Three. ChooseByKeys below
  // relies on these positions: 0 is all databases, 1 is One.
  EXPECT_EQ(test::ComboItems(databases), QStringList({"(All databases)", "One", "Two", "Three"}));
  EXPECT_TRUE(databases->isVisible());
  EXPECT_EQ(go->text(), QStringLiteral("Go"));

  Search(QStringLiteral("song"));
  EXPECT_EQ(one->searches, 1);
  EXPECT_EQ(two->searches, 1);
  EXPECT_EQ(three->searches, 0) << "not connected";
  EXPECT_TRUE(RunEventsUntil([&] { return Shown().size() == 3; }, 5000));
  EXPECT_EQ(Shown(), QStringList({"Apple song", "Mango song", "Zebra song"}));
  EXPECT_EQ(go->text(), QStringLiteral("Stop"));
  EXPECT_FALSE(request->isEnabled());
  EXPECT_FALSE(databases->isEnabled());
  ASSERT_EQ(two->handlers.size(), 1u);
  two->handlers.back()->Finish();
  EXPECT_TRUE(RunEventsUntil([&] { return go->text() == QStringLiteral("Go"); }, 5000));
  EXPECT_TRUE(request->isEnabled());
  EXPECT_TRUE(databases->isEnabled());

  // One database chosen, which answers at once: "Stop" never shows.
  test::ChooseByKeys(databases, 1);
  Search(QStringLiteral("apple"));
  EXPECT_EQ(one->searches, 2);
  EXPECT_EQ(two->searches, 1);
  // Checked without running events, since One's handler is already inactive when SearchItems
  // returns it.
  EXPECT_FALSE(form->IsActive());
  EXPECT_EQ(go->text(), QStringLiteral("Go"));
  EXPECT_TRUE(RunEventsUntil([&] { return Shown() == QStringList({"Apple song"}); }, 5000));

  // Stop while searching: the handlers go, the results found so far stay; Escape while idle
  // changes nothing.
  test::ChooseByKeys(databases, 0);
  Search(QStringLiteral("mango"));
  EXPECT_EQ(go->text(), QStringLiteral("Stop"));
  QTest::mouseClick(go, Qt::LeftButton);
  EXPECT_EQ(go->text(), QStringLiteral("Go"));
  EXPECT_TRUE(RunEventsUntil([&] { return Shown() == QStringList({"Mango song"}); }, 5000));
  QTest::keyClick(request, Qt::Key_Escape);
  EXPECT_EQ(go->text(), QStringLiteral("Go"));
  EXPECT_EQ(Shown(), QStringList({"Mango song"}));
  EXPECT_EQ(Titles(form->Playlist()), QStringList({"Mango song"}));
}

TEST_F(DatabaseSearch, AShortTextIsRefusedAndARefusingDatabaseIsReportedWhileTheOthersSearch) {
  // The limit is inclusive: with 3 set, "abc" is searched and "ab" is refused.
  Config().WriteInteger(ccGUI, QStringLiteral("DatabaseSearch"), QStringLiteral("MinChars"), 3);
  auto bad = AddDatabase(QStringLiteral("Bad"), true, {"Abc tune"});
  auto good = AddDatabase(QStringLiteral("Good"), true, {"Abc song"});
  bad->searchFails = true;
  Open();
  QString text;
  // Shared by both responders: notes the text of a message box and closes whatever dialog came.
  // The slot is invoked by name because the dialog arrives as a plain QWidget, which has no
  // accept.
  const auto answer = [&](QWidget* modal) {
    if (auto* message = qobject_cast<QMessageBox*>(modal)) text = message->text();
    QMetaObject::invokeMethod(modal, "accept");
  };
  test::TModalResponder report({answer});
  Search(QStringLiteral("abc"));
  EXPECT_EQ(report.Answered(), 1);
  EXPECT_EQ(text, QStringLiteral("Error searching Bad: locked"));
  EXPECT_EQ(good->searches, 1);
  EXPECT_TRUE(RunEventsUntil([&] { return Shown() == QStringList({"Abc song"}); }, 5000));

  test::TModalResponder refuse({answer});
  Search(QStringLiteral("ab"));
  EXPECT_EQ(refuse.Answered(), 1);
  EXPECT_EQ(text, QStringLiteral("Please enter at least 3 characters."));
  EXPECT_EQ(good->searches, 1);
  EXPECT_EQ(Shown(), QStringList({"Abc song"})) << "the previous results stay";
}

TEST_F(DatabaseSearch, TheHistoryKeepsTwentyOneNewTextsAndIsWrittenWithTheFieldsWhenThePanelGoes) {
  // "Top Hits" is a predefined term; searching for it as "top hits" shows below that the
  // comparison ignores case.
  Config().WriteString(ccGUI, QStringLiteral("SearchTerms"), QStringLiteral("Item0"), QStringLiteral("Top Hits"));
  Config().WriteOnOff(ccGUI, QStringLiteral("Browser"), QStringLiteral("SearchHistory"), true);
  AddDatabase(QStringLiteral("One"), true, {});
  Open();
  form->RefreshRequestList();
  EXPECT_EQ(test::ComboItems(request), QStringList({"Top Hits"}));
  Search(QStringLiteral("top hits"));
  EXPECT_TRUE(form->History().isEmpty()) << "a predefined term is not kept";
  // The numbers are padded to two digits, "word 01" to "word 22". That is one more than the 21
  // kept, so the oldest, "word 01", drops out.
  for (int i = 1; i <= 22; ++i) Search(QStringLiteral("word %1").arg(i, 2, 10, QLatin1Char('0')));
  // Differs from the newest entry in case alone and counts as the same text. Taken as new, it
  // would push out "word 02" and become the last entry.
  Search(QStringLiteral("WORD 22"));
  ASSERT_EQ(form->History().size(), 21);
  EXPECT_EQ(form->History().first(), QStringLiteral("word 02"));
  EXPECT_EQ(form->History().last(), QStringLiteral("word 22"));

  // A field unticked in the request box's menu.
  QMenu* fields = Find<QMenu>(form.get(), QStringLiteral("mnuSearchFields"));
  ASSERT_TRUE(fields);
  ASSERT_EQ(fields->actions().size(), 10);
  EXPECT_EQ(fields->actions()[5]->text(), QStringLiteral("External ID"));
  fields->findChild<QAction*>(QStringLiteral("miSearchFieldComment"))->trigger();
  EXPECT_FALSE(form->SearchFields().Contains(dbsfComment));
  form.reset();
  Ref<IStrings> history = Config().ReadSectionItems(ccPreferences, QStringLiteral("SearchHistory"));
  ASSERT_EQ(history->GetCount(), 21);
  EXPECT_EQ(history->GetItem(0), QStringLiteral("word 02"));
  // The defaults passed here and in the next line are the opposite of what is expected, so an
  // entry that was never written fails the test.
  EXPECT_FALSE(Config().ReadOnOff(ccPreferences, QStringLiteral("DatabaseSearch"), QStringLiteral("Comment"), true));
  EXPECT_TRUE(Config().ReadOnOff(ccPreferences, QStringLiteral("DatabaseSearch"), QStringLiteral("Title"), false));

  // Read back: the history comes again and the field stays off.
  Open();
  EXPECT_EQ(form->History().size(), 21);
  EXPECT_FALSE(form->SearchFields().Contains(dbsfComment));
  EXPECT_TRUE(form->SearchFields().Contains(dbsfTitle));
}

// The title takes the room the narrow columns leave; in a narrow panel the artist column gives up
// its default width so that the title keeps at least as much, in a wide one it keeps it.
TEST_F(DatabaseSearch, TheTitleKeepsItsRoomInANarrowPanel) {
  AddDatabase(QStringLiteral("One"), true, {"A rather long title of a song"});
  Open();
  Search(QStringLiteral("song"));
  ASSERT_TRUE(RunEventsUntil([&] { return Shown().size() == 1; }, 5000));
  QHeaderView* header = form->TreeView()->header();
  struct Case {
    int width;
    // The wide case stands between two narrow ones, so the artist column must regain its default
    // width after giving it up, and then give it up again.
    bool artistAtDefault;
  } const cases[] = {{300, false}, {900, true}, {360, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    form->resize(c.width, 400);
    ASSERT_TRUE(RunEventsUntil([&] { return form->TreeView()->width() == c.width; }, 2000));
    // The condition is never true, so this just runs events for 50 ms and lets the column widths
    // settle.
    RunEventsUntil([] { return false; }, 50);
    const int title = header->sectionSize(colTitle), artist = header->sectionSize(colArtist);
    EXPECT_GE(title, artist);
    EXPECT_EQ(artist == 200, c.artistAtDefault) << "artist " << artist;
    EXPECT_LE(header->sectionViewportPosition(colDuration) + header->sectionSize(colDuration),
              form->TreeView()->viewport()->width())
        << "every column within the panel";
  }
}

// Every paint of a widget: the rectangles asked for.
class TPaintLog : public QObject {
 public:
  // The log does not own the widget. Qt drops an event filter when the filter object is destroyed,
  // so recording ends with the log's scope.
  explicit TPaintLog(QWidget* widget) { widget->installEventFilter(this); }
  QRegion painted;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
};

// Results that arrive while the list is shown repaint the shown rows they move or change, and
// nothing when they all sort below the shown page.
TEST_F(DatabaseSearch, ArrivingResultsRepaintTheShownRowsTheyChangeAndNothingBelowThePage) {
  QStringList hits;
  // Titles run from "Title 0000" to "Title 0990" in steps of ten, which leaves gaps to insert
  // into. Four padded digits make the text order equal the numeric order.
  for (int i = 0; i < 100; ++i) hits << QStringLiteral("Title %1").arg(i * 10, 4, 10, QLatin1Char('0'));
  auto one = AddDatabase(QStringLiteral("One"), true, hits);
  one->async = true;
  Open();
  Search(QStringLiteral("Title"));
  ASSERT_TRUE(RunEventsUntil([&] { return Shown().size() == 100; }, 5000));
  TTextPlaylistTreeView* view = form->TreeView();
  RunEventsUntil([] { return false; }, 100);
  const QRect first = view->visualRect(view->model()->index(0, colTitle));
  const QRect second = view->visualRect(view->model()->index(1, colTitle));
  ASSERT_TRUE(first.isValid() && second.top() > first.top());
  const QModelIndex lastShown = view->indexAt(QPoint(1, view->viewport()->height() - 2));
  // At least ten rows must lie below the page, or the titles appended later might be visible.
  ASSERT_TRUE(lastShown.isValid() && lastShown.row() < 90) << "the list is longer than the page";

  // Adds the titles in one update, as a searching database does, and collects what is painted.
  const auto arrive = [&](const QStringList& titles) {
    TPaintLog log(view->viewport());
    {
      TUpdateScope update(*std::dynamic_pointer_cast<IUpdateObject>(form->Playlist()));
      for (const QString& title : titles) form->Playlist()->Add(one->MakeItem(title));
    }
    // Read before events run, while the view still has the old rows: 100 shown and two titles
    // added make 102 to wait for.
    const int expected = Shown().size() + titles.size();
    EXPECT_TRUE(RunEventsUntil([&] { return Shown().size() == expected; }, 5000));
    RunEventsUntil([] { return false; }, 100);
    return log.painted;
  };
  EXPECT_TRUE(arrive({QStringLiteral("Title 5000"), QStringLiteral("Title 6000")}).isEmpty())
      << "below the shown page";
  // Sorts between "Title 0000" and "Title 0010", so it takes row 1 and pushes the rest down by
  // one.
  const QRegion shifted = arrive({QStringLiteral("Title 0005")});
  // One pixel is cut off at the top and bottom, so a repaint that only touches the row's edge does
  // not count.
  EXPECT_FALSE(shifted.intersects(first.adjusted(0, 1, 0, -1))) << "the first row stays as it was";
  EXPECT_TRUE(shifted.contains(second.center()));
  EXPECT_TRUE(shifted.contains(QPoint(second.center().x(), view->viewport()->height() - 2)))
      << "every row below it moved, the last one shown too";
  EXPECT_EQ(Shown().mid(0, 3), QStringList({"Title 0000", "Title 0005", "Title 0010"}));
  // Ends the search that async kept open, before the fixture tears the panel down.
  one->handlers.back()->Finish();
}

}  // namespace
}  // namespace velora
