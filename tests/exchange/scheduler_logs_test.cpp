// Other schedulers' text logs read against a music database in an SQLite file holding the items
// 4711 and 4712 (external IDs EXT4711 and EXT4712): what each format makes of its lines, the hour
// and block filters, the fixed starts, the error items of bad lines and the lookup modes.
#include <gtest/gtest.h>

#include <QDir>

#include "common/test_paths.h"
#include "application/ini_configuration.h"
#include "exchange/broadcast_logs.h"
#include "exchange/scheduler_logs.h"
#include "framework/progress_indicator.h"
#include "exchange_test_support.h"
#include "framework/time_values.h"
#include "model/simple_items.h"
#include "musicdb/db_connection_fixture.h"

namespace velora {

// Runs the importers for other schedulers' logs over fixture files and compares the playlists they
// return, item by item, with expected text lines. The SchedulerLogs tests share a database holding
// two saved items; Load picks the importer entry point from hour and block, and Describe flattens
// the playlist to strings. Most tests are tables of cases looped over with a new importer per
// case, so warnings and parser state do not carry over. The SchedulerLogFormats tests at the end
// need no such database: they look at import task options and at which importer a file extension
// selects.
QString test::LogFixture(const char* name) {
  return QDir::cleanPath(QString::fromUtf8(paths::kSourceDir) + QStringLiteral("/../tests/exchange/fixtures/logs/")) +
         u'/' + QString::fromLatin1(name);
}

namespace {

using namespace velora::test;

class SchedulerLogs : public DBConnectionFixture {
 protected:
  // Leaves the connection in db with the items 4711 and 4712 saved; the expected titles and the
  // failed lookups in the tests below rest on exactly these two rows.
  void SetUp() override {
    DBConnectionFixture::SetUp();
    // A skip or a fatal assertion inside the base SetUp returns from that function alone, so it
    // has to be checked here before a connection is asked for.
    if (IsSkipped() || HasFatalFailure()) return;
    db = Connected();
    // The next items get the IDs the logs name.
    if (Exec(QStringLiteral("UPDATE sqlite_sequence SET seq=4710 WHERE name='items'")) == 0)
      Exec(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('items', 4710)"));
    // SQLite hands out the stored seq plus one, so with 4710 the first save gets 4711 and the
    // second 4712; the order of this list must match. The INSERT above covers a table that has no
    // counter row yet, where the UPDATE changes 0 rows.
    for (const char* id : {"4711", "4712"}) {
      Ref<IPlaylistItem> item = FileItem(storageRoot + QStringLiteral("/pop/%1.mp3").arg(QLatin1String(id)),
                                         QStringLiteral("Song ") + QLatin1String(id));
      // Set before the save, so that it is written together with the item; the row check after the
      // loop reads it back.
      item->SetExternalID(QStringLiteral("EXT") + QLatin1String(id));
      ASSERT_EQ(db->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))->GetDatabaseID(),
                QLatin1String(id));
    }
    // Reads the rows themselves rather than the item objects, so a wrong ID or a lost external ID
    // stops the test here and not as a puzzling difference in some log format.
    ASSERT_EQ(Rows(QStringLiteral("SELECT idx, externalid FROM items ORDER BY idx")),
              (QStringList{"4711|EXT4711", "4712|EXT4712"}));
  }
  Ref<IDatabase> Database() { return std::dynamic_pointer_cast<IDatabase>(db); }

  // The whole file (-1, -1), one hour (block -1) or one block, picked out while reading.
  Ref<IPlaylist> Load(IPlaylistImporter& importer, const QString& file, int hour = -1, int block = -1,
                      TFileImportTasks tasks = {}) {
    // The whole file needs both values at -1. An hour of -1 with a block given goes on to
    // LoadPlaylistBlock, which is how the TPI cases ask for a block in whatever hour it lies, for
    // example (-1, 5).
    if (hour == -1 && block == -1) return importer.LoadPlaylist(file, Database(), tasks, nullptr);
    if (block == -1) return importer.LoadPlaylistHour(file, hour, smAutomatic, {}, Database(), tasks, nullptr);
    return importer.LoadPlaylistBlock(file, hour, block, smAutomatic, {}, smAutomatic, {}, Database(), tasks,
                                      nullptr);
  }

  // One line per item: "Error [message]" or the title, the item type and file (relative to the
  // log folder) of file items, and the timing other than normal with its fixed time.
  static QStringList Describe(const Ref<IPlaylist>& list, const QString& folder = {}) {
    // Builds each line from left to right, for instance "Title" + " by Artist" + " @music/a.mp3" +
    // " Music" + " Hard 08:00:30" + " customized". Parts that do not apply are left out, so a
    // plain database item is just "Song 4711 by Artist".
    QStringList lines;
    for (int i = 0; i < list->GetCount(); ++i) {
      Ref<IPlaylistItem> item = list->GetItem(i);
      // An error item carries its message as its title, so an error without a message reads "Error
      // []".
      QString line = Supports<IErrorPlaylistItem>(item) ? QStringLiteral("Error [%1]").arg(item->GetTitle())
                                                        : item->GetTitle();
      if (!item->GetArtist().isEmpty() && !Supports<IErrorPlaylistItem>(item))
        line += QStringLiteral(" by ") + item->GetArtist();
      // The file part needs a folder from the caller and an item without a database ID. Items
      // found in the database therefore show no path, even in the TPI test, which does pass a
      // folder.
      if (auto file = Supports<IFilePlaylistItem>(item); file && !folder.isEmpty() && item->GetDatabaseID().isEmpty()) {
        // Relative to the log's folder, so the expected text does not depend on where the source
        // tree lies.
        line += QStringLiteral(" @") + QDir(folder).relativeFilePath(file->GetFilename());
        line += u' ' + TEnum<TPlaylistItemType>::ToKey(item->GetItemType());
      }
      // Normal timing adds nothing, which is how the cases with an hour filter show that no fixed
      // start was set.
      if (item->GetTiming() != timNormal)
        line += u' ' + TEnum<TTiming>::ToKey(item->GetTiming()) + u' ' +
                FormatDateTimeEx(QStringLiteral("hh:nn:ss"), item->GetFixTime()) +
                (item->GetCustomized() ? QStringLiteral(" customized") : QString());
      lines << line;
    }
    return lines;
  }

  Ref<TBaseDBConnection> db;
};

// Instantiated for the first dialect alone: SetUp works on sqlite_sequence, a table that exists
// only in SQLite.
INSTANTIATE_TEST_SUITE_P(SQLite, SchedulerLogs, ::testing::Values(kTestDialects[0]), DialectCaseName);

// Gives every importer class a plain function of the same signature, so that the case tables can
// store it as a TImporterMaker pointer and make a new importer for each case.
template <class T>
Ref<IPlaylistImporter> Importer(const Ref<IInstanceData>& instance) {
  return CreateObject<T>(instance);
}
using TImporterMaker = Ref<IPlaylistImporter> (*)(const Ref<IInstanceData>&);

TEST_P(SchedulerLogs, EachFormatReadsItsLogWithItsFilters) {
  // The message for a database ID without a row. The same text is expected as the error item's
  // title and, further down, as the importer's warning.
  const QString unknown = QStringLiteral("Not found");
  struct TCase {
    const char* name;
    TImporterMaker importer;
    const char* file;
    // -1 means no filter, as in Load.
    int hour, block;
    QStringList expected;
  };
  // The filters treat two kinds of error differently. A line that cannot be read stays in
  // whichever hour or block is asked for, as in "MusicMaster, hour 8" and all the Radiohost
  // filters. A line that was read but whose ID is unknown is filtered by its time: Powergold's
  // "Not found" belongs to hour 8 and is absent from hour 7.
  const std::vector<TCase> cases = {
      {"Powergold, whole file: each hour's first item starts it", &Importer<TPowergoldPlaylistImporter>,
       "powergold.ptm", -1, -1,
       {"Song 4711 by Artist Hard 07:00:00 customized", "Song 4712 by Artist", "Error []",
        "Song 4712 by Artist Hard 08:00:00 customized", "Error [" + unknown + "]"}},
      {"Powergold, hour 7: no fixed start; the bad line stays", &Importer<TPowergoldPlaylistImporter>, "powergold.ptm",
       7, -1, {"Song 4711 by Artist", "Song 4712 by Artist", "Error []"}},
      {"MusicMaster: a tab separates like a comma", &Importer<TMusicMasterPlaylistImporter>, "musicmaster.txt", -1,
       -1,
       {"Song 4711 by Artist Hard 07:00:00 customized", "Song 4712 by Artist", "Error []",
        "Song 4711 by Artist Hard 08:00:00 customized"}},
      {"MusicMaster, hour 8", &Importer<TMusicMasterPlaylistImporter>, "musicmaster.txt", 8, -1,
       {"Error []", "Song 4711 by Artist"}},
      {"MusicGen: blanks or colons in the time", &Importer<TMusicGenPlaylistImporter>, "musicgen.log", -1, -1,
       {"Song 4711 by Artist Hard 07:00:00 customized", "Song 4712 by Artist", "Error []",
        "Song 4712 by Artist Hard 08:00:00 customized"}},
      {"MusicGen, hour 7", &Importer<TMusicGenPlaylistImporter>, "musicgen.log", 7, -1,
       {"Song 4711 by Artist", "Song 4712 by Artist", "Error []"}},
      {"Ukimedia: each new time is a fixed start", &Importer<TUkimediaPlaylistImporter>, "ukimedia.txt", -1, -1,
       {"Song 4711 by Artist Hard 07:15:00 customized", "Song 4712 by Artist",
        "Song 4711 by Artist Hard 07:30:00 customized", "Error []"}},
      {"Ukimedia, hour 7", &Importer<TUkimediaPlaylistImporter>, "ukimedia.txt", 7, -1,
       {"Song 4711 by Artist", "Song 4712 by Artist", "Song 4711 by Artist", "Error []"}},
      {"Radiohost internal, whole file", &Importer<TRadiohostCSCInternalIDPlaylistImporter>, "radiohost.csc", -1, -1,
       {"Song 4711 by Artist", "Song 4712 by Artist", "Error [Unable to parse line]"}},
      {"Radiohost internal, hour 7 block 15", &Importer<TRadiohostCSCInternalIDPlaylistImporter>, "radiohost.csc", 7,
       15, {"Song 4711 by Artist", "Error [Unable to parse line]"}},
      {"Radiohost internal, hour 7 block 30", &Importer<TRadiohostCSCInternalIDPlaylistImporter>, "radiohost.csc", 7,
       30, {"Song 4712 by Artist", "Error [Unable to parse line]"}},
      {"Radiohost internal, hour 8", &Importer<TRadiohostCSCInternalIDPlaylistImporter>, "radiohost.csc", 8, -1,
       {"Error [Unable to parse line]"}},
      {"Radiohost external looks up external IDs", &Importer<TRadiohostCSCExternalIDPlaylistImporter>,
       "radiohost-external.csc", -1, -1, {"Song 4712 by Artist", "Error [External ID 4711 not found]"}},
      {"Natural Log internal: a 20-character ID column", &Importer<TNaturalLogInternalIDPlaylistImporter>,
       "naturallog.log", -1, -1,
       {"Song 4711 by Artist", "Song 4712 by Artist", "Error [Unable to parse line]"}},
      {"Natural Log internal, block 30", &Importer<TNaturalLogInternalIDPlaylistImporter>, "naturallog.log", 7, 30,
       {"Song 4712 by Artist", "Error [Unable to parse line]"}},
      {"Natural Log external", &Importer<TNaturalLogExternalIDPlaylistImporter>, "naturallog-external.log", -1, -1,
       {"Song 4712 by Artist"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IPlaylistImporter> importer = c.importer(instance);
    Ref<IPlaylist> list = Load(*importer, LogFixture(c.file), c.hour, c.block);
    // Joined into one text, so that a missing, extra or misplaced item fails the comparison too
    // and the failure message shows both playlists in full.
    EXPECT_EQ(Describe(list).join(u'\n').toStdString(), c.expected.join(u'\n').toStdString());
    // Each lookup that failed left its reason in the warnings.
    QStringList failed;
    // The expected warnings are derived from the expected items. "Error [" has 7 characters and
    // "]" one, so "Error [Not found]" with its 17 characters gives mid(7, 9), "Not found".
    // Unreadable lines, with an empty message or "Unable to parse line", are left out because they
    // are expected to leave no warning.
    for (const QString& line : c.expected)
      if (line.startsWith(QStringLiteral("Error [")) && line != u"Error []" && line != u"Error [Unable to parse line]")
        failed << line.mid(7, line.size() - 8);
    EXPECT_EQ(StringsText(importer->GetWarnings()), failed);
  }
}

TEST_P(SchedulerLogs, ABadLineBecomesAnErrorItemCommentedWithItsPlace) {
  const QString file = LogFixture("musicmaster.txt");
  Ref<IPlaylist> list = Load(*Importer<TMusicMasterPlaylistImporter>(instance), file);
  // Fatal, because the next line takes the item at index 2.
  ASSERT_EQ(list->GetCount(), 4);
  Ref<IPlaylistItem> error = list->GetItem(2);
  ASSERT_TRUE(Supports<IErrorPlaylistItem>(error));
  // The parts of the comment are separated by carriage returns: the log's path first, the line
  // number third and the text of the line itself last. The second part is not checked.
  const QStringList comment = error->GetComment().split(u'\r');
  ASSERT_EQ(comment.size(), 4);
  EXPECT_EQ(comment[0], file);
  EXPECT_EQ(comment[2], QStringLiteral("Line 2"));
  EXPECT_EQ(comment[3], QStringLiteral("07:12"));
}

// With automatic lookup, the connection's option alone decides what the ID in a log means. The
// same "4711" finds the item with the option off and fails as an unknown external ID with it on;
// there is no falling back from one kind of ID to the other.
TEST_P(SchedulerLogs, AutomaticLookupFollowsTheConnectionsExternalIDOption) {
  struct TCase {
    const char* name;
    TImporterMaker importer;
    const char* line;  // %1: the ID
    bool external;     // the connection's dboUseExternalIDs
    const char* id;
    const char* expected;
  };
  // Powergold and MusicGen IDs are digits: an external ID of letters never reaches the lookup.
  const std::vector<TCase> cases = {
      {"Powergold, database ID", &Importer<TPowergoldPlaylistImporter>, "Song  07:12:30   %1  Artist", false, "4711",
       "Song 4711"},
      {"Powergold, option on: the digits are an external ID", &Importer<TPowergoldPlaylistImporter>,
       "Song  07:12:30   %1  Artist", true, "4711", "Error [External ID 4711 not found]"},
      {"MusicMaster, database ID", &Importer<TMusicMasterPlaylistImporter>, "07:12,%1", false, "4711", "Song 4711"},
      {"MusicMaster, external ID", &Importer<TMusicMasterPlaylistImporter>, "07:12,%1", true, "EXT4711",
       "Song 4711"},
      {"MusicMaster, option off: no external ID", &Importer<TMusicMasterPlaylistImporter>, "07:12,%1", false,
       "EXT4711", "Error [Not found]"},
      {"MusicMaster, option on: no database ID", &Importer<TMusicMasterPlaylistImporter>, "07:12,%1", true, "4711",
       "Error [External ID 4711 not found]"},
      {"MusicGen, database ID", &Importer<TMusicGenPlaylistImporter>, "%1 07:12:30", false, "4711", "Song 4711"},
      {"MusicGen, option on: the digits are an external ID", &Importer<TMusicGenPlaylistImporter>, "%1 07:12:30",
       true, "4711", "Error [External ID 4711 not found]"},
      {"Ukimedia, database ID", &Importer<TUkimediaPlaylistImporter>, "07:15,1,%1,a,b,c", false, "4711",
       "Song 4711"},
      {"Ukimedia, external ID", &Importer<TUkimediaPlaylistImporter>, "07:15,1,%1,a,b,c", true, "EXT4711",
       "Song 4711"},
      {"Ukimedia, option on: no database ID", &Importer<TUkimediaPlaylistImporter>, "07:15,1,%1,a,b,c", true, "4711",
       "Error [External ID 4711 not found]"},
  };
  // One file, written anew for each case with that case's single line.
  const QString file = storageRoot + QStringLiteral("/log.txt");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the current options and changes just this one. It is set or cleared explicitly
    // in each case because the connection is shared by the whole table, and a case would otherwise
    // inherit the setting of the one before it.
    TDBOptions options = db->GetOptions();
    if (c.external)
      options.Include(dboUseExternalIDs);
    else
      options.Exclude(dboUseExternalIDs);
    db->SetOptions(options);
    WriteFile(file, QString::fromLatin1(c.line).arg(QLatin1String(c.id)).toUtf8());
    // Hour 7 holds the time of every line in the table, so the filter lets them all through.
    const QStringList described = Describe(Load(*c.importer(instance), file, 7));
    ASSERT_EQ(described.size(), 1);
    // Cuts the artist off: "Song 4711 by Artist" becomes "Song 4711", which also suits formats
    // whose line gives no artist. An error text contains no " by " and is compared whole.
    EXPECT_EQ(described[0].section(QStringLiteral(" by "), 0, 0), QString::fromLatin1(c.expected));
  }
}

TEST_P(SchedulerLogs, TPILinesOptionsAndBlocks) {
  const QString file = LogFixture("tpi.txt");
  // Base for the paths that Describe prints, the folder in which the log's relative file names are
  // looked up.
  const QString folder = QFileInfo(file).absolutePath();
  struct TCase {
    const char* name;
    int hour, block;
    QStringList expected;
  };
  // The first line's time reads only when the byte-order mark was skipped; "music\a.mp3" names a
  // file beside the log, whatever the process's current folder.
  const QString first = "Title by Artist @music/a.mp3 Music Hard 08:00:30 customized";
  const QString noTime = "Error [Start time must be given if timing is H or S]";
  // Blocks and hours cut the file independently. "Tabbed, with comma" lies in hour 9 but still
  // belongs to block 2, since a block runs on until the next marker, while "Block two, quoted" is
  // in the same block but in hour 8.
  const std::vector<TCase> cases = {
      {"the whole file", -1, -1,
       {first, noTime, "b @b.mp3 Jingle", "c @c.mp3 Unknown", "Error [Unsupported line type: X]",
        "Error [ID field missing]", "Song 4712 by Artist Soft 08:10:00 customized", "Song 4711 by Artist",
        "Block two, quoted", "Tabbed, with comma", "Block five"}},
      {"hour 8", 8, -1,
       {first, noTime, "b @b.mp3 Jingle", "c @c.mp3 Unknown", "Error [Unsupported line type: X]",
        "Error [ID field missing]", "Song 4712 by Artist Soft 08:10:00 customized", "Song 4711 by Artist",
        "Block two, quoted"}},
      {"hour 9: lines without a time stay in it", 9, -1, {"Tabbed, with comma", "Block five"}},
      {"block 1: before any marker and after the first unnumbered one", -1, 1,
       {first, noTime, "b @b.mp3 Jingle", "c @c.mp3 Unknown", "Error [Unsupported line type: X]",
        "Error [ID field missing]", "Song 4712 by Artist Soft 08:10:00 customized", "Song 4711 by Artist"}},
      // The missing start time is found before the block is looked at.
      {"block 2: the next unnumbered marker", -1, 2, {noTime, "Block two, quoted", "Tabbed, with comma"}},
      {"block 5: a numbered marker", -1, 5, {noTime, "Block five"}},
      {"block 3: none", -1, 3, {noTime}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The load runs with the temporary folder as current folder, so a name resolved against the
    // process's folder would miss the files beside the log. The old folder is put back straight
    // after the load, since this setting holds for the whole process and would reach later cases
    // and tests.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(QDir::tempPath());
    Ref<IPlaylist> list = Load(*Importer<TTPIPlaylistImporter>(instance), file, c.hour, c.block);
    QDir::setCurrent(previous);
    EXPECT_EQ(Describe(list, folder).join(u'\n').toStdString(), c.expected.join(u'\n').toStdString());
  }
}

// Counts the steps of a load.
class TStepCounter final : public TDummyProgressIndicator {
public:
  // Counts calls instead of showing progress; the Carmen test compares the total with the number
  // of lines in its file.
  void StepIt() override { ++steps; }
  int steps = 0;
};

TEST_P(SchedulerLogs, CarmenBreaksWholeAndByTheirConfiguredHourAndBlock) {
  // The reference cast throws if the instance lacks the interface, so a wrong setup ends the test
  // here.
  Ref<IConfiguration> config = dynamic_cast<IInstanceServices&>(*instance).GetConfig();
  // Maps a break's name to "hour-block": Break1 and Break2 are blocks 1 and 2 of hour 7, Break3 is
  // block 1 of hour 8. The log holds one more break without an entry, which should turn up only
  // when the whole file is loaded.
  for (const auto& [name, slot] : {std::pair{"Break1", "7-1"}, {"Break2", "7-2"}, {"Break3", "8-1"}})
    config->WriteString(ccMain, QStringLiteral("CarmenCommercialImport"), QString::fromLatin1(name),
                        QString::fromLatin1(slot));
  const QString file = LogFixture("carmen.rec");
  struct TCase {
    const char* name;
    int hour, block;
    QStringList expected;
  };
  // Shared by the whole-file case and the hour 8 case; its second item is the lookup that fails
  // and leaves the warning checked below.
  const QStringList break3 = {"Song 4711 by Artist", "Error [Not found]"};
  const std::vector<TCase> cases = {
      {"every break; the ID 0 and empty IDs skipped", -1, -1,
       QStringList{"Song 4711 by Artist", "Song 4712 by Artist", "Song 4712 by Artist"} + break3 +
           QStringList{"Song 4711 by Artist"}},
      {"hour 7: both of its breaks, never an unconfigured one", 7, -1,
       {"Song 4711 by Artist", "Song 4712 by Artist", "Song 4712 by Artist"}},
      {"hour 7, block 2", 7, 2, {"Song 4712 by Artist"}},
      {"hour 8", 8, -1, break3},
      {"hour 9", 9, -1, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto importer = CreateObject<TCarmenCommercialPlaylistImporter>(instance);
    auto counter = std::make_shared<TStepCounter>();
    // Calls the importer directly instead of through Load, because the counter has to be passed
    // in. An hour without a block also goes to LoadPlaylistBlock here, so a block of -1 must take
    // in all blocks of that hour: hour 7 yields the items of both Break1 and Break2.
    Ref<IPlaylist> list =
        c.hour == -1 ? importer->LoadPlaylist(file, Database(), {}, counter)
                     : importer->LoadPlaylistBlock(file, c.hour, c.block, smAutomatic, {}, smAutomatic, {}, Database(),
                                                   {}, counter);
    EXPECT_EQ(Describe(list).join(u'\n').toStdString(), c.expected.join(u'\n').toStdString());
    EXPECT_EQ(counter->steps, 4);  // once per line, taken or not
    // One warning where the expected items include the failed lookup, in the whole file and in
    // hour 8, and none in the other cases.
    EXPECT_EQ(StringsText(importer->GetWarnings()),
              c.expected.contains(QStringLiteral("Error [Not found]")) ? QStringList{"Not found"} : QStringList{});
  }
  // Without a database to look the IDs up in.
  auto importer = CreateObject<TCarmenCommercialPlaylistImporter>(instance);
  // The load must throw rather than return a playlist of error items. This differs from the TPI
  // importer, which the task test below loads with a null database.
  EXPECT_EQ(MessageOf([&] { importer->LoadPlaylist(file, nullptr, {}, nullptr); }),
            "This import filter needs a working database connection.");
}

// Records the tasks for file items after each line.
class TTPITasksProbe final : public TTPIPlaylistImporter {
public:
  using TTPIPlaylistImporter::TTPIPlaylistImporter;
  // One entry per processed line, in file order, holding the task set as a bit mask.
  std::vector<uint32_t> tasks;

protected:
  void ProcessLine(const QString& iLine, const Ref<IPlaylist>& iResult, int iHour, int iBlock, TFileImportTasks iTasks,
                   const Ref<IProgressIndicator>& iProgressIndicator) override {
    // The base class has to handle the line first: the mask recorded for an option line then
    // already includes that line's own effect.
    TTPIPlaylistImporter::ProcessLine(iLine, iResult, iHour, iBlock, iTasks, iProgressIndicator);
    tasks.push_back(fImportTasks.Bits());
  }
};

TEST(SchedulerLogFormats, TPIImportTaskOptionsApplyToTheLinesAfterThem) {
  TExchangeInstance f;
  const QString file = f.Path(QStringLiteral("tasks.tpi"));
  WriteFile(file, ",N,D,a\r\n,,O,ImportTasks,\r\n,,O,ImportTasks,\"Duration,Tags\"\r\n,,O,ImportTasks,-\r\n"
                  ",,O,Unknown,VMD\r\n");
  auto probe = CreateObject<TTPITasksProbe>(f.instance);
  // Passed to the load as the starting set. It must still be in force at the first line, before
  // any option line has been read.
  TFileImportTasks loadTasks;
  loadTasks.Include(fitVMD);
  probe->LoadPlaylist(file, nullptr, loadTasks, nullptr);
  TFileImportTasks durationAndTags;
  durationAndTags.Include(fitDuration);
  durationAndTags.Include(fitTags);
  // Line by line: the data line sees the tasks given to the load; an empty ImportTasks switches on
  // the ten lowest bits (1023); the quoted list replaces them with two tasks instead of adding to
  // them; "-" clears the set; the unknown option leaves it at 0 although its value names a task.
  EXPECT_EQ(probe->tasks, (std::vector<uint32_t>{loadTasks.Bits(), 1023, durationAndTags.Bits(), 0, 0}));
}

TEST(SchedulerLogFormats, ExtensionsChooseTheFirstRegisteredImporter) {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(),
                                        &TPlaylistImportProModule::ModuleClass()};
  TExchangeInstance f(&classes);
  auto importers = f.Factory().GetClasses(QString::fromLatin1(IPlaylistImporter::IID));
  auto chosen = [&](const QString& extension) {
    for (const auto& cls : importers)
      if (auto storage = Supports<IFileStorageClass>(cls); storage && storage->SupportsExtension(extension))
        return cls->GetClassID();
    return QStringLiteral("<none>");
  };
  // Upper and lower case must choose alike, as "TXT" and "PL1" show. "csc" goes to the internal ID
  // importer, which stands before the external one in the order checked below.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"txt", "TPI"}, {"TXT", "TPI"}, {"tpi", "TPI"}, {"ptm", "Powergold"}, {"log", "MusicGen"},
      {"csc", "RadiohostCSCInternalID"}, {"csv", "CSV"}, {"pl1", "Zillenbiller"}, {"PL1", "Zillenbiller"},
      {"xml", "DigASImport"}, {"rec", "CarmenCommercial"}};
  for (const auto& [extension, classID] : cases)
    EXPECT_EQ(chosen(QString::fromLatin1(extension)), QString::fromLatin1(classID)) << extension;
  // The module's own order.
  QStringList ids;
  for (const auto& cls : importers) ids << cls->GetClassID();
  // Takes twelve entries from TPI onwards, so these must follow each other without a gap; what
  // other modules register before or after them does not matter here.
  EXPECT_EQ(ids.mid(ids.indexOf(QStringLiteral("TPI")), 12),
            (QStringList{"TPI", "Powergold", "MusicMaster", "MusicGen", "Ukimedia", "Zillenbiller", "DigASImport",
                         "CarmenCommercial", "RadiohostCSCInternalID",
                         "RadiohostCSCExternalID", "NaturalLogInternalID", "NaturalLogExternalID"}));
  // Gives the file filter entries of one importer as "description=pattern" texts, or an empty list
  // if no class has that ID.
  auto filter = [&](const QString& classID) {
    for (const auto& cls : importers)
      if (cls->GetClassID() == classID) return StringsText(Supports<IFileStorageClass>(cls)->GetFileFilter());
    return QStringList();
  };
  EXPECT_EQ(filter(QStringLiteral("MusicGen")), QStringList{"MusicGen/NexGen Log (*.log)=*.log"});
  // One entry per extension, with ".txt" first.
  EXPECT_EQ(filter(QStringLiteral("TPI")), (QStringList{"TPI Text Playlist Import File (*.txt)=*.txt",
                                                        "TPI Text Playlist Import File (*.tpi)=*.tpi"}));
  // A ".txt" loaded by extension is read as TPI.
  const QString file = f.Path(QStringLiteral("day.txt"));
  // A line in the TPI layout, with the title in the fourth field. Nothing below names an importer,
  // so the title arrives in the playlist only if the extension led to the TPI one.
  WriteFile(file, ",,D,Read as TPI\r\n");
  Ref<IPlaylist> list = f.Factory().CreatePlaylist();
  list->LoadFromFile(file);
  EXPECT_EQ(Titles(list), QStringList{"Read as TPI"});
}

}  // namespace
}  // namespace velora
