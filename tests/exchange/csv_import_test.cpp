// CSV schedules: what each line gives, the fixed start of each hour, the hour filter and where
// relative audio paths lead.
#include <gtest/gtest.h>

#include <QDir>

#include "application/database_list.h"
#include "exchange/csv_playlists.h"
#include "exchange_test_support.h"
#include "framework/time_values.h"
#include "item_database.h"
#include "model/simple_items.h"

namespace velora {
namespace {

using namespace velora::test;

// Each test gets its own instance with one database, "music", in its list, and a CSV path inside
// logs/ rather than in the root, so a path resolved against the file's folder can be told from one
// resolved against the root.
struct CSVImport : ::testing::Test {
  CSVImport() {
    // The connection kind is needed because the external ID cases look items up through
    // CreatePlaylistItemEx(), which the plain test database lacks.
    database = CreateObject<TItemDBConnection>(f.instance);
    // Set before Stock(), because Put() stamps uniqueID on every item as its database.
    database->uniqueID = QStringLiteral("music");
    Stock();
    f.instance->GetDatabases()->Add(std::dynamic_pointer_cast<IDatabase>(database));
    // WriteFile() only opens the file and throws if that fails; it creates no folder.
    QDir(f.root.path()).mkpath(QStringLiteral("logs"));
    file = f.Path(QStringLiteral("logs/day.csv"));
    importer = f.CreateStorage<IPlaylistImporter>(QStringLiteral("CSV"));
  }
  // Fresh items: the test database hands out the objects it holds, and a load changes the timing
  // of the first item of each hour.
  void Stock() {
    // Put() replaces the entry under the same ID, so a repeated call still leaves two items, both
    // new objects without earlier timing.
    database->Put(QStringLiteral("4711"), QStringLiteral("EXT1"), QStringLiteral("Song 4711"));
    database->Put(QStringLiteral("4712"), QStringLiteral("EXT9"), QStringLiteral("Song EXT9"));
  }
  // One line per item: kind, title, artist when set, file location relative to the root, and
  // the fixed start when the item is hard-timed.
  QStringList Describe(const Ref<IPlaylist>& list) {
    QStringList lines;
    for (int i = 0; i < list->GetCount(); ++i) {
      Ref<IPlaylistItem> item = list->GetItem(i);
      // The error kind is asked first, so an item offering both interfaces is listed as Error.
      QString line = Supports<IErrorPlaylistItem>(item)  ? QStringLiteral("Error")
                     : Supports<IFilePlaylistItem>(item) ? QStringLiteral("File")
                                                          : QStringLiteral("Item");
      line += QStringLiteral(" [%1]").arg(item->GetTitle());
      if (!item->GetArtist().isEmpty()) line += QStringLiteral(" by ") + item->GetArtist();
      if (auto location = Supports<IFilePlaylistItem>(item))
        line += QStringLiteral(" @") + QDir(f.root.path()).relativeFilePath(location->GetFilename());
      // Any other timing adds nothing, so an expected line without "fixed" also checks that the
      // item is not hard-timed.
      if (item->GetTiming() == timHard)
        line += QStringLiteral(" fixed ") + FormatDateTimeEx(QStringLiteral("hh:nn:ss"), item->GetFixTime()) +
                (item->GetCustomized() ? QStringLiteral(" customized") : QString());
      lines << line;
    }
    return lines;
  }

  // Declared first and so destroyed last: the fixture drops its references to the database and
  // importer before the instance is finalized.
  TExchangeInstance f;
  Ref<TItemDBConnection> database;
  QString file;
  Ref<IPlaylistImporter> importer;
};

TEST_F(CSVImport, LinesGiveItemsErrorsOrNothing) {
  struct TCase {
    const char* name;
    QByteArray csv;
    int hour;  // -1: the whole file; else that hour alone, picked out while reading
    QStringList expected;
    QStringList warnings;
  };
  // In whole-file loads the fixed start is the full hour, not the line's own minute: 07:15 gives
  // 07:00:00, and 07:30 in the same hour gets none. An unknown ID still takes that start, while
  // malformed lines do not. Some cases leave out the last line end on purpose, so the final line
  // must count without it.
  const std::vector<TCase> cases = {
      {"a database ID; the first item of the hour starts it", "07:15,4711\r\n07:30,,EXT9\r\n", -1,
       {"Item [Song 4711] fixed 07:00:00 customized", "Item [Song EXT9]"}, {}},
      {"the same line read as hour 7 alone keeps its timing", "07:15,4711\r\n", 7, {"Item [Song 4711]"}, {}},
      {"an external ID when the database ID is empty", "08:00,,EXT9", -1,
       {"Item [Song EXT9] fixed 08:00:00 customized"}, {}},
      {"a file path when both IDs are empty", "09:00,,,a.mp3", 9, {"File [a] @logs/a.mp3"}, {}},
      {"nothing when all three are empty", "09:00,,,", -1, {}, {}},
      {"malformed lines: empty, the time alone, a one-digit hour", "\r\n10:00\r\n7:15,4711\r\n", -1,
       {"Error [] by ERROR", "Error [] by ERROR", "Error [] by ERROR"}, {}},
      {"an unknown ID: an error item titled with the reason", "11:00,999", -1,
       {"Error [Item 999 not found] by Error fixed 11:00:00 customized"}, {"Item 999 not found"}},
      {"outside quotes a blank separates values", "09:00,,,My Song.mp3", 9, {"File [My] @logs/My"}, {}},
      {"quoted values keep commas and blanks; a doubled quote is one", "09:00,,,\"My, \"\"Song\"\".mp3\"", 9,
       {"File [My, \"Song\"] @logs/My, \"Song\".mp3"}, {}},
      {"the hour filter keeps that hour's lines only", "07:00,4711\r\n08:00,,EXT9\r\n08:30,4711\r\n09:00,4711", 8,
       {"Item [Song EXT9]", "Item [Song 4711]"}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(file, c.csv);
    // The first case leaves its Song 4711 fixed at 07:00:00. Without new items the second case,
    // which expects no fixed start, would be handed that same object.
    Stock();
    // A new importer per case keeps the warnings compared below to this case alone.
    auto fresh = f.CreateStorage<IPlaylistImporter>(QStringLiteral("CSV"));
    Ref<IPlaylist> list = c.hour == -1 ? fresh->LoadPlaylist(file, nullptr, TFileImportTasks{}, nullptr)
                                       : fresh->LoadPlaylistHour(file, c.hour, smAutomatic, {}, nullptr,
                                                                 TFileImportTasks{}, nullptr);
    // Joined into one text, so a mismatch is printed as readable lines.
    EXPECT_EQ(Describe(list).join(u'\n').toStdString(), c.expected.join(u'\n').toStdString());
    EXPECT_EQ(StringsText(fresh->GetWarnings()), c.warnings);
  }
}

TEST_F(CSVImport, RelativePathsFollowTheFileNotTheCurrentFolder) {
  // One relative and one absolute path. Neither audio file is created, as only the resulting
  // locations are compared.
  WriteFile(file, "09:00,,,sub/a.mp3\r\n09:10,,," + f.Path(QStringLiteral("elsewhere/b.mp3")).toUtf8() + "\r\n");
  const QString previous = QDir::currentPath();
  // With the current folder elsewhere, a path resolved against it would not come out as
  // logs/sub/a.mp3. The setting belongs to the whole process, hence the restore after the load.
  QDir::setCurrent(QDir::tempPath());
  Ref<IPlaylist> list = importer->LoadPlaylist(file, nullptr, TFileImportTasks{}, nullptr);
  QDir::setCurrent(previous);
  // Both lines lie in hour 9, so only the first carries the fixed start.
  EXPECT_EQ(Describe(list),
            (QStringList{"File [a] @logs/sub/a.mp3 fixed 09:00:00 customized", "File [b] @elsewhere/b.mp3"}));
}

// The wanted hour is not the first in the file: the 06:00 line has to be passed over without
// leaving an item.
TEST_F(CSVImport, PicksAnHourOutWhileReading) {
  WriteFile(file, "06:00,4711\r\n07:00,,EXT9\r\n");
  EXPECT_EQ(Describe(importer->LoadPlaylistHour(file, 7, smAutomatic, {}, nullptr, TFileImportTasks{}, nullptr)),
            QStringList{"Item [Song EXT9]"});
}

}  // namespace
}  // namespace velora
