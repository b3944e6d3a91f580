// The item properties dialog's play history page on the SQLite fixture (plays written into the
// play log), the period dialog's calendar ranges and the report's text.
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "application/database_list.h"
#include "framework/system_helpers.h"
#include "framework/time_values.h"
#include "gui/gui_test_support.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb_ui/db_history_page.h"

namespace velora {
namespace {

// Covers the play history in three layers: the page that lists and exports an item's plays, the
// dialog that picks a period, and the function that turns plays and a period into text. The page
// tests write rows straight into the play log, load the item into the page and read the list or
// the exported file. For them the connection is put into the instance's database list, which must
// be emptied again before the fixture goes down. The period and report tests use fixed dates and
// need no database.
TDateTime At(int year, int month, int day, int hour, int minute) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDateTime(year, month, day, hour, minute, 0, 0, value));
  return value;
}

using test::Find;
using test::RunEventsUntil;
using test::TModalResponder;

class HistoryPage : public DBConnectionFixture {
 protected:
  void TearDown() override {
    // The list still holds the connection added by Listed(), so it is emptied before the base
    // fixture tears down the rest.
    Ref<IDatabaseList> list = dynamic_cast<IInstanceServices&>(*instance).GetDatabases();
    while (list->GetCount() > 0) list->Delete(0);
    DBConnectionFixture::TearDown();
  }
  Ref<TBaseDBConnection> Listed() {
    Ref<TBaseDBConnection> c = NewConnection(dbid);
    connectionObject.reset();  // the list holds it
    dynamic_cast<IInstanceServices&>(*instance).GetDatabases()->Add(std::dynamic_pointer_cast<IDatabase>(c));
    // Activated after it was added, so the connection becomes active as a member of the list.
    c->SetActiveSync();
    return c;
  }
  // Returns the item as saved, because its database ID is what the rows of the play log refer to.
  Ref<IPlaylistItem> Stored(Ref<TBaseDBConnection>& c) {
    Ref<IPlaylistItem> item = FileItem(storageRoot + QStringLiteral("/pop/song.mp3"), QStringLiteral("Song"));
    return c->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"));
  }
  // Item and duration stand unquoted in the statement and have to be plain numbers; the duration
  // is in seconds. The station is fixed at 1.
  void Play(const QString& item, const QString& time, const QString& duration, const QString& studio) {
    Exec(QStringLiteral("INSERT INTO playlistlog (starttime, station, studio, item, duration) VALUES ('%1', 1, '%2', %3, %4)")
             .arg(time, studio, item, duration));
  }
  // Reads the rows from top to bottom as displayed, so the result shows the current sort order.
  static QStringList Column(QTreeWidget* view, int column) {
    QStringList texts;
    for (int i = 0; i < view->topLevelItemCount(); ++i) texts << view->topLevelItem(i)->text(column);
    return texts;
  }
};

TEST_P(HistoryPage, ThePlaysAreListedNewestFirstAndSortByTheClickedColumn) {
  Ref<TBaseDBConnection> c = Listed();
  Ref<IPlaylistItem> item = Stored(c);
  const QString id = item->GetDatabaseID();
  // The plays go in as 12, 14 and 13 May: neither the order of insertion nor its reverse gives the
  // expected newest-first list.
  Play(id, QStringLiteral("2026-05-12 10:30:00"), QStringLiteral("185.25"), QStringLiteral("Studio B"));
  Play(id, QStringLiteral("2026-05-14 08:00:00"), QStringLiteral("0"), QStringLiteral("Studio A"));
  Play(id, QStringLiteral("2026-05-13 23:00:00"), QStringLiteral("3725.5"), QStringLiteral("studio c"));
  TDBHistoryEditPlaylistItemPageForm page(nullptr, instance);
  ASSERT_TRUE(page.SupportsItem(item, nullptr));
  page.LoadItem(item, nullptr, item, nullptr);
  page.show();
  auto* view = Find<QTreeWidget>(&page, QStringLiteral("lvHistory"));
  ASSERT_EQ(view->topLevelItemCount(), 3);
  EXPECT_EQ(view->headerItem()->text(0), QStringLiteral("Date/Time"));
  EXPECT_EQ(Column(view, 2), QStringList({"Studio A", "studio c", "Studio B"}));
  // 3725.5 seconds are 3600 + 120 + 5.5, shown as 1:02:05.500, and 185.25 are 3 minutes and 5.25
  // seconds. A duration of 0 shows as an empty cell.
  EXPECT_EQ(Column(view, 1), QStringList({"", "1:02:05.500", "3:05.250"}));
  // The expected text comes from the same formatter, so the check doesn't depend on the regional
  // date format.
  EXPECT_EQ(view->topLevelItem(0)->text(0),
            FormatDateTimeEx(QStringLiteral("ddddd tt"), At(2026, 5, 14, 8, 0)));
  auto clickHeader = [&](int column) {
    // The click goes to the header's viewport, 5 pixels right of the section's left edge, so that
    // it lands inside the wanted column.
    QHeaderView* header = view->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
  };
  clickHeader(2);
  EXPECT_EQ(Column(view, 2), QStringList({"Studio A", "Studio B", "studio c"}));
  // A second click on the same column reverses the order.
  clickHeader(2);
  EXPECT_EQ(Column(view, 2), QStringList({"studio c", "Studio B", "Studio A"}));
  // Another column starts ascending again, by the number and not the text: 0, 185.25, 3725.5.
  // Sorted as text, "1:02:05.500" would come before "3:05.250" and studio c before Studio B.
  clickHeader(1);
  EXPECT_EQ(Column(view, 2), QStringList({"Studio A", "Studio B", "studio c"}));

  // Released, the list is empty; an item never played shows none.
  page.ReleaseItem();
  EXPECT_EQ(view->topLevelItemCount(), 0);
  // Saves the same file again with soAddItem; the test relies on this giving an item of its own,
  // without the three plays above.
  Ref<IPlaylistItem> other = Stored(c);
  page.LoadItem(other, nullptr, other, nullptr);
  EXPECT_EQ(view->topLevelItemCount(), 0);
}

TEST_P(HistoryPage, OnlyItemsOfAConnectedDatabaseWithTheTabGetThePage) {
  Ref<TBaseDBConnection> c = Listed();
  Ref<IPlaylistItem> item = Stored(c);
  TDBHistoryEditPlaylistItemPageForm page(nullptr, instance);
  EXPECT_TRUE(page.SupportsItem(item, nullptr));
  // This item was never saved, so it belongs to no database.
  Ref<IPlaylistItem> foreign = FileItem(QStringLiteral("/x.mp3"), QStringLiteral("x"));
  EXPECT_FALSE(page.SupportsItem(foreign, nullptr));
  // The option is added to those already set, and the same page object must then refuse the item
  // it accepted before.
  c->SetOptions(c->GetOptions() + TDBOptions{TDBOption::dboDisableHistoryTab});
  EXPECT_FALSE(page.SupportsItem(item, nullptr));
}

TEST_P(HistoryPage, TheExportWritesTheReportOfTheChosenPeriod) {
  Ref<TBaseDBConnection> c = Listed();
  Ref<IPlaylistItem> item = Stored(c);
  const QString id = item->GetDatabaseID();
  // The "today" period follows the clock, so this play needs the current date; the one from 2001
  // lies outside.
  const QString today = QDate::currentDate().toString(Qt::ISODate);
  Play(id, today + QStringLiteral(" 10:30:00"), QStringLiteral("65"), QStringLiteral("Studio B"));
  Play(id, QStringLiteral("2001-01-01 10:00:00"), QStringLiteral("60"), QStringLiteral("Old"));
  TDBHistoryEditPlaylistItemPageForm page(nullptr, instance);
  page.LoadItem(item, nullptr, item, nullptr);
  page.show();
  QString opened;
  // Hands the report's path to the test, which also uses it as the sign that the export has
  // finished.
  page.OnOpenReport = [&](const QString& file) { opened = file; };
  TModalResponder answers({[](QWidget* modal) {
    auto* list = Find<QListWidget>(modal, QStringLiteral("lbPeriod"));
    // The period's enum value serves as its row number in the list.
    list->setCurrentRow(TSelectPeriodForm::pToday);
    QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnOk")), Qt::LeftButton);
  }});
  QTest::mouseClick(Find<QPushButton>(&page, QStringLiteral("btnExport")), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return !opened.isEmpty(); }));
  EXPECT_TRUE(opened.endsWith(QStringLiteral("/logexport.txt")));
  // A folder of the run's own, not the shared temporary folder.
  EXPECT_TRUE(QFileInfo(opened).dir().dirName().startsWith(QStringLiteral("velora-")));
  EXPECT_NE(QFileInfo(opened).absolutePath(), QDir(GetTempFolder()).absolutePath());
  QFile file(opened);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("Studio B"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("Old")));
  EXPECT_TRUE(text.contains(QStringLiteral("Total plays:    1\n")));
  // Only the 65 seconds of today's play count; with the 60 of the old one the total would be
  // 00:02:05.
  EXPECT_TRUE(text.contains(QStringLiteral("Total duration: 00:01:05\n")));
}

TEST(SelectPeriod, TheCalendarRangesFromAGivenDay) {
  const QDate today(2026, 5, 13);  // a Wednesday
  // The day is passed in, so the expected ranges don't depend on the clock. Weeks run from Monday
  // to Sunday, and both ends belong to the range: 13 May gives 11 to 17 May, and its quarter is
  // April to June.
  const struct {
    TSelectPeriodForm::TPeriod Period;
    QDate First, Last;
  } cases[] = {
      {TSelectPeriodForm::pToday, today, today},
      {TSelectPeriodForm::pThisWeek, QDate(2026, 5, 11), QDate(2026, 5, 17)},
      {TSelectPeriodForm::pThisMonth, QDate(2026, 5, 1), QDate(2026, 5, 31)},
      {TSelectPeriodForm::pThisQuarter, QDate(2026, 4, 1), QDate(2026, 6, 30)},
      {TSelectPeriodForm::pThisYear, QDate(2026, 1, 1), QDate(2026, 12, 31)},
      {TSelectPeriodForm::pYesterday, QDate(2026, 5, 12), QDate(2026, 5, 12)},
      {TSelectPeriodForm::pLastWeek, QDate(2026, 5, 4), QDate(2026, 5, 10)},
      {TSelectPeriodForm::pLastMonth, QDate(2026, 4, 1), QDate(2026, 4, 30)},
      {TSelectPeriodForm::pLastQuarter, QDate(2026, 1, 1), QDate(2026, 3, 31)},
      {TSelectPeriodForm::pLastYear, QDate(2025, 1, 1), QDate(2025, 12, 31)},
  };
  for (const auto& c : cases) {
    // All cases fail on the same lines, so the trace adds the number of the period concerned.
    SCOPED_TRACE(int(c.Period));
    QDate first, last;
    ASSERT_TRUE(TSelectPeriodForm::PeriodRange(c.Period, today, first, last));
    EXPECT_EQ(first, c.First);
    EXPECT_EQ(last, c.Last);
  }
  QDate first, last;
  // The entire period has no first or last day, which the function reports by returning false.
  EXPECT_FALSE(TSelectPeriodForm::PeriodRange(TSelectPeriodForm::pAll, today, first, last));
  // January: the last quarter is the previous year's fourth.
  ASSERT_TRUE(TSelectPeriodForm::PeriodRange(TSelectPeriodForm::pLastQuarter, QDate(2026, 1, 20), first, last));
  EXPECT_EQ(first, QDate(2025, 10, 1));
  EXPECT_EQ(last, QDate(2025, 12, 31));
}

TEST(SelectPeriod, APickerSelectsCustomAndTheChoiceIsRememberedForTheRun) {
  const QDate today(2026, 5, 13);
  {
    TSelectPeriodForm form(nullptr, today);
    form.show();
    auto* list = Find<QListWidget>(&form, QStringLiteral("lbPeriod"));
    list->setCurrentRow(TSelectPeriodForm::pThisQuarter);
    // Choosing a row sets the dates at once, before OK.
    EXPECT_EQ(form.FirstDay(), QDate(2026, 4, 1));
    auto* first = Find<QDateEdit>(&form, QStringLiteral("dtFirstDay"));
    first->setFocus();
    // The key steps one part of the date, whichever is current. The test therefore reads the new
    // date from the form instead of assuming it.
    QTest::keyClick(first, Qt::Key_Up);
    EXPECT_EQ(list->currentRow(), int(TSelectPeriodForm::pCustom));
    const QDate chosen = form.FirstDay();
    QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnOk")), Qt::LeftButton);
    // OK has stored the choice outside the dialog, so a new one starts with it. The first day is
    // the one picked; the last is still 30 June, the end of the quarter chosen before.
    TSelectPeriodForm again(nullptr, today);
    EXPECT_EQ(Find<QListWidget>(&again, QStringLiteral("lbPeriod"))->currentRow(), int(TSelectPeriodForm::pCustom));
    EXPECT_EQ(again.FirstDay(), chosen);
    EXPECT_EQ(again.LastDay(), QDate(2026, 6, 30));
    EXPECT_FALSE(again.IsAll());
  }
}

TEST(HistoryReport, ListsThePeriodsPlaysAndTotalsThem) {
  // Two plays of 45000 seconds make 90000, which is 86400 + 3600 and so "1 days, 01:00:00" in the
  // total. The play in June lies outside the period, and its 30 seconds would show in that sum.
  const std::vector<TDBHistoryEntry> history = {
      {At(2026, 5, 12, 10, 30), 45000, QStringLiteral("A")},
      {At(2026, 5, 13, 11, 0), 0, QStringLiteral("B")},
      {At(2026, 5, 14, 12, 0), 45000, QStringLiteral("C")},
      {At(2026, 6, 1, 12, 0), 30, QStringLiteral("Later")},
  };
  const QString text = BuildHistoryReport(QStringLiteral("42"), QStringLiteral("Artist"), QStringLiteral("Title"),
                                          history, false, QDate(2026, 5, 1), QDate(2026, 5, 31));
  const QStringList lines = text.split(u'\n');
  EXPECT_EQ(lines[0], QStringLiteral("ID:             42"));
  EXPECT_EQ(lines[1], QStringLiteral("Artist:         Artist"));
  EXPECT_EQ(lines[2], QStringLiteral("Title:          Title"));
  EXPECT_EQ(lines[3], QString());
  const QString day = QStringLiteral("ddddd");
  EXPECT_EQ(lines[4], QStringLiteral("Period:         %1 to %2")
                          .arg(FormatDateTimeEx(day, EncodeDate(QDate(2026, 5, 1))),
                               FormatDateTimeEx(day, EncodeDate(QDate(2026, 5, 31)))));
  EXPECT_EQ(lines[7].left(31), QStringLiteral("Day                            "));
  EXPECT_TRUE(lines[7].contains(QStringLiteral("Start Time      On Air Duration      Studio")));
  // The play without a duration is listed with "?" in its place. It counts among the 3 plays but
  // adds nothing to the total time.
  EXPECT_TRUE(lines[10].contains(QStringLiteral(" ?")) && lines[10].endsWith(QStringLiteral(" B")))
      << lines[10].toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("Later")));
  EXPECT_TRUE(text.contains(QStringLiteral("Total plays:    3\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("Total duration: 1 days, 01:00:00\n"))) << text.toStdString();

  // With the flag for the entire period set, the empty dates aren't needed, and an empty history
  // still gives a report with a total of 0.
  const QString all = BuildHistoryReport(QStringLiteral("42"), {}, {}, {}, true, {}, {});
  EXPECT_TRUE(all.contains(QStringLiteral("Period:         Entire period\n")));
  EXPECT_TRUE(all.contains(QStringLiteral("Total plays:    0\n")));
}

// Only the page tests take a dialect; the period and report tests are plain TEST cases and run
// without this.
INSTANTIATE_TEST_SUITE_P(SQLite, HistoryPage, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
