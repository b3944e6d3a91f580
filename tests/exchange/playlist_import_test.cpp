// Import profiles and the import manager: the profile's stored form and change messages, the file
// each slot, block and region reads, the load call each import style makes, and that a day file
// is read and split once for all its blocks, and again when it was rewritten.
#include <gtest/gtest.h>

#include <QDir>
#include <utime.h>

#include "exchange/csv_playlists.h"
#include "exchange/playlist_import.h"
#include "exchange_test_support.h"
#include "framework/config_string_list.h"
#include "framework/time_values.h"

namespace velora {
namespace {

using namespace velora::test;

// What the recording format was asked, outermost calls only, and how often it read a whole file.
struct TRecord {
  QStringList calls;
  int wholeFileReads = 0;
};
// The manager gets the importer by class ID, so a test has no pointer to it; this process-wide
// record lets the test see what it did. It outlives the test, so it is cleared before each
// measurement.
TRecord& Record() {
  static TRecord record;
  return record;
}

// The CSV format, recording what it is asked.
class TRecordingCSVImporter : public TCSVPlaylistImporter {
public:
  using TCSVPlaylistImporter::TCSVPlaylistImporter;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TRecordingCSVImporter, TCSVPlaylistImporter>(
        {ClassIDAttribute(QStringLiteral("RecordingCSV")), SupportsHourFilterAttribute()});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  // Logs the call only when no other load is running on this object, then hands over to the base
  // class. If the base comes back here through virtual dispatch, depth_ is above 0 and nothing is
  // added.
  Ref<IPlaylist> LoadPlaylist(const QString& iFilename, const Ref<IDatabase>& iReferenceDatabase,
                              TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) override {
    if (depth_ == 0) Record().calls << QStringLiteral("LoadPlaylist %1").arg(QFileInfo(iFilename).fileName());
    // The guard follows the check because it raises depth_, which would make each call look
    // nested. It needs a name: an unnamed temporary would lower the count again before the base
    // class runs.
    TDepth depth(depth_);
    return TCSVPlaylistImporter::LoadPlaylist(iFilename, iReferenceDatabase, iTasks, iProgressIndicator);
  }
  Ref<IPlaylist> LoadPlaylistBlock(const QString& iFilename, int iHour, int iBlock, TPlaylistSplitMode iHourSplitMode,
                                   const QString& iHourSplitParameter, TPlaylistSplitMode iBlockSplitMode,
                                   const QString& iBlockSplitParameter, const Ref<IDatabase>& iReferenceDatabase,
                                   TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) override {
    // arg() fills the lowest marker still left, so the calls follow the order of the text: name
    // %1, hour %2, block %3, the four strings %4 to %7 in one step, task bits %8.
    // EachStyleMakesItsLoadCall compares this wording literally.
    if (depth_ == 0)
      Record().calls << QStringLiteral("LoadPlaylistBlock %1 hour %2 block %3 %4 '%5' %6 '%7' tasks %8")
                            .arg(QFileInfo(iFilename).fileName())
                            .arg(iHour)
                            .arg(iBlock)
                            .arg(TEnum<TPlaylistSplitMode>::ToKey(iHourSplitMode), iHourSplitParameter,
                                 TEnum<TPlaylistSplitMode>::ToKey(iBlockSplitMode),
                                 iBlockSplitParameter)
                            .arg(iTasks.Bits());
    TDepth depth(depth_);
    return TCSVPlaylistImporter::LoadPlaylistBlock(iFilename, iHour, iBlock, iHourSplitMode, iHourSplitParameter,
                                                   iBlockSplitMode, iBlockSplitParameter, iReferenceDatabase, iTasks,
                                                   iProgressIndicator);
  }

protected:
  // Counts at any depth, unlike the call list, because a whole-file read made inside
  // LoadPlaylistBlock has to show up too. The count goes up before the read, so a read that throws
  // is included.
  Ref<IPlaylist> DoLoadPlaylist(const QString& iFilename, const Ref<IDatabase>& iReferenceDatabase,
                                TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) override {
    ++Record().wholeFileReads;
    return TCSVPlaylistImporter::DoLoadPlaylist(iFilename, iReferenceDatabase, iTasks, iProgressIndicator);
  }

private:
  // Lowers the count in its destructor, so depth_ returns to its former value even when the base
  // class throws; otherwise later calls on the same importer would go unlogged.
  struct TDepth {
    explicit TDepth(int& d) : d_(d) { ++d_; }
    ~TDepth() { --d_; }
    int& d_;
  };
  int depth_ = 0;
};

class TImportTestModule final : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TImportTestModule>({ClassIDAttribute("ImportTest")});
    return info;
  }
  static const TModuleClass& ModuleClass() {
    static const TModuleClass cls = TModuleClass::Declare<TImportTestModule>(
        {ProvidesFileStorageAttribute<TRecordingCSVImporter>(QString::fromLatin1(IPlaylistImporter::IID))});
    return cls;
  }
};

const TModuleClassList* ImportTestClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(),
                                        &TImportTestModule::ModuleClass()};
  return &classes;
}

TDateTime Day(int year, int month, int day, int hour = 0) {
  TDateTime value = 0;
  TryEncodeDateTime(year, month, day, hour, 0, 0, 0, value);
  return value;
}

// Ties an instance that knows the recording importer to a profile that names it. Building a
// fixture clears the shared record, so a second one in the same test discards what the first
// recorded. The style stays at its default, Day, until a test changes it.
struct ImportFixture {
  ImportFixture() : f(ImportTestClasses()) {
    Record() = {};
    QDir(f.root.path()).mkpath(QStringLiteral("logs"));
    settings = CreateObject<TPlaylistImportSettings>(f.instance);
    settings->SetSourceFolder(f.Path(QStringLiteral("logs")));
    settings->SetFileFormat(QStringLiteral("RecordingCSV"));
    settings->SetFileImportTasks({});
  }
  QString Log(const QString& name) const { return f.Path(QStringLiteral("logs/") + name); }
  TExchangeInstance f;
  Ref<TPlaylistImportSettings> settings;
};

TEST(PlaylistImportSettings, StoresItsKeysWithTheirDefaults) {
  TExchangeInstance f;
  auto settings = CreateObject<TPlaylistImportSettings>(f.instance);
  EXPECT_EQ(StringsText(settings->GetConfig()),
            QStringList({"ImportStyle=Day", "HourSplitMode=None", "HourSplitParameter=", "BlockSplitMode=None",
                         "BlockSplitParameter=", "FileFormat=", "SourceFolder=", "FilenameFormat=",
                         "FileImportTasks=All"}));
  EXPECT_EQ(settings->GetSummary(), QStringLiteral("not configured"));

  // Empty text and "-" mean opposite things: the first gives all tasks, the second none, so an
  // empty set cannot be stored as empty text.
  const std::vector<std::pair<QString, TFileImportTasks>> tasks = {
      {"-", TFileImportTasks{}},
      {"", kAllFileImportTasks},
      {"Tags,Duration", TFileImportTasks{fitTags, fitDuration}},
      {"All", kAllFileImportTasks},
  };
  for (const auto& [text, expected] : tasks) {
    auto values = TConfigStringList::Create();
    values->WriteString(QStringLiteral("FileImportTasks"), text);
    values->WriteString(QStringLiteral("ImportStyle"), QStringLiteral("Block"));
    values->WriteString(QStringLiteral("SourceFolder"), QStringLiteral("/srv/logs"));
    // This value equals none of the expected ones, so a SetConfig that left the old tasks in place
    // would fail in each case.
    settings->SetFileImportTasks(TFileImportTasks{fitVMD});
    settings->SetConfig(values);
    EXPECT_EQ(settings->GetFileImportTasks(), expected) << text.toStdString();
    EXPECT_EQ(settings->GetImportStyle(), isBlock);
    EXPECT_EQ(settings->GetSummary(), QStringLiteral("/srv/logs"));
  }
  // The stored form survives a clone and a round trip through the object tree.
  auto copy = std::dynamic_pointer_cast<IPlaylistImportSettings>(settings->Clone());
  ASSERT_TRUE(copy);
  EXPECT_EQ(StringsText(copy->GetConfig()), StringsText(settings->GetConfig()));
}

TEST(PlaylistImportSettings, AnnouncesAChangeOnlyWhenAValueDiffers) {
  TExchangeInstance f;
  auto settings = CreateObject<TPlaylistImportSettings>(f.instance);
  settings->SetSourceFolder(QStringLiteral("/srv/logs"));
  struct TCase {
    const char* name;
    std::function<void(IPlaylistImportSettings&)> change;
    int messages;
  };
  // The cases share one profile and run in order, each starting from what the one before left. The
  // third differs in case alone only because the second left "/srv/other" behind, and the case
  // with the same import tasks relies on the default, so it has to precede the one that sets
  // fitTags.
  const std::vector<TCase> cases = {
      {"the same folder", [](auto& s) { s.SetSourceFolder(QStringLiteral("/srv/logs")); }, 0},
      {"another folder", [](auto& s) { s.SetSourceFolder(QStringLiteral("/srv/other")); }, 1},
      {"a folder differing in case", [](auto& s) { s.SetSourceFolder(QStringLiteral("/SRV/other")); }, 1},
      {"the same import tasks", [](auto& s) { s.SetFileImportTasks(kAllFileImportTasks); }, 0},
      {"other import tasks", [](auto& s) { s.SetFileImportTasks(TFileImportTasks{fitTags}); }, 1},
      {"the same style", [](auto& s) { s.SetImportStyle(isDay); }, 0},
      {"another block split", [](auto& s) { s.SetBlockSplitMode(smTitle); }, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The change message goes out exactly when an update ends with something changed, which is
    // also when the object's update state moves on.
    const int32_t before = settings->GetUpdateState();
    c.change(*settings);
    EXPECT_EQ(settings->GetUpdateState() - before, c.messages);
  }
}

// Because the manager ignores later changes to the profile, a test that varies the profile has to
// build a new manager after each change, as the tests below do.
TEST(PlaylistImportManager, KeepsItsOwnCopyOfTheProfile) {
  ImportFixture t;
  t.settings->SetFilenameFormat(QStringLiteral("a.csv"));
  TPlaylistImportManager manager(t.f.instance, t.settings, nullptr);
  t.settings->SetFilenameFormat(QStringLiteral("b.csv"));
  EXPECT_EQ(manager.ImportFileName(Day(2026, 12, 15), 1, 0), t.Log("a.csv"));
}

TEST(PlaylistImportManager, NamesTheFileOfTheSlotBlockAndRegion) {
  ImportFixture t;
  struct TCase {
    QString pattern;
    TDateTime slot;
    int block, region;
    QString expected;
  };
  // A digit before the letter sets the least width, filled up with zeros: block 12 gives "12" for
  // %B and "012" for %3B, region 7 gives "7", "07" and "007". The test writes none of these files,
  // so naming one must not depend on its being there.
  const std::vector<TCase> cases = {
      {"Block%2B.txt", Day(2026, 12, 15, 14), 3, 0, "Block03.txt"},
      {"Block%2B.txt", Day(2027, 1, 2, 6), 3, 0, "Block03.txt"},
      {"Block%B-%3B.txt", Day(2027, 1, 2, 6), 12, 0, "Block12-012.txt"},
      {"fixed.txt", Day(2026, 12, 15, 14), 1, 0, "fixed.txt"},
      {"fixed.txt", Day(2026, 12, 15, 14), 2, 0, "fixed.txt"},
      {"%Y-%M-%D.csv", Day(2026, 12, 15, 14), 1, 0, "2026-12-15.csv"},
      {"%N_%2N_%3N.csv", Day(2026, 12, 15), 1, 7, "7_07_007.csv"},
  };
  for (const TCase& c : cases) {
    t.settings->SetFilenameFormat(c.pattern);
    TPlaylistImportManager manager(t.f.instance, t.settings, nullptr);
    EXPECT_EQ(manager.ImportFileName(c.slot, c.block, c.region), t.Log(c.expected)) << c.pattern.toStdString();
  }
}

TEST(PlaylistImportManager, EachStyleMakesItsLoadCall) {
  ImportFixture t;
  WriteFile(t.Log("2026-12-15.csv"), "14:00,,,a.mp3\r\n14:10,,,b.mp3\r\n");
  t.settings->SetFilenameFormat(QStringLiteral("%Y-%M-%D.csv"));
  t.settings->SetHourSplitMode(smAutomatic);
  t.settings->SetHourSplitParameter(QStringLiteral("ignored"));
  t.settings->SetBlockSplitMode(smDuration);
  t.settings->SetBlockSplitParameter(QStringLiteral("20:00"));
  t.settings->SetFileImportTasks(TFileImportTasks{fitTags});
  // Day style passes the slot's hour, 14, and both splits from the profile. Hour style sends hour
  // -1, None and an empty parameter instead of the hour split, so only the block split remains.
  // Block style loads the file whole, with no split at all. The task number 2 is the bit value of
  // fitTags.
  const std::vector<std::pair<TPlaylistImportStyle, QString>> cases = {
      {isDay, "LoadPlaylistBlock 2026-12-15.csv hour 14 block 2 Automatic 'ignored' Duration '20:00' tasks 2"},
      {isHour, "LoadPlaylistBlock 2026-12-15.csv hour -1 block 2 None '' Duration '20:00' tasks 2"},
      {isBlock, "LoadPlaylist 2026-12-15.csv"},
  };
  for (const auto& [style, expected] : cases) {
    Record() = {};
    t.settings->SetImportStyle(style);
    TPlaylistImportManager manager(t.f.instance, t.settings, nullptr);
    manager.GetPlaylist(Day(2026, 12, 15, 14), 2, 0);
    EXPECT_EQ(Record().calls, QStringList{expected});
  }
}

TEST(PlaylistImportManager, ReadsADayFileOnceForAllItsBlocksUntilItIsRewritten) {
  ImportFixture t;
  t.settings->SetFilenameFormat(QStringLiteral("day.csv"));
  t.settings->SetBlockSplitMode(smFixedTime);
  // Whole-file reads fix the first item of each hour, so each hour is one block.
  WriteFile(t.Log("day.csv"), "00:00,,,a.mp3\r\n00:10,,,b.mp3\r\n01:00,,,c.mp3\r\n01:30,,,d.mp3\r\n");
  TPlaylistImportManager manager(t.f.instance, t.settings, nullptr);
  const TDateTime slot = Day(2026, 12, 15);
  // With the default style Day and no hour split, blocks are counted through the whole file: 00:00
  // and 00:10 form block 1, 01:00 and 01:30 form block 2. Block 3 lies past the end and gives no
  // titles rather than an error.
  EXPECT_EQ(Titles(manager.GetPlaylist(slot, 1, 0)), QStringList({"a", "b"}));
  EXPECT_EQ(Titles(manager.GetPlaylist(slot, 2, 0)), QStringList({"c", "d"}));
  EXPECT_EQ(Titles(manager.GetPlaylist(slot, 3, 0)), QStringList());
  EXPECT_EQ(Record().wholeFileReads, 1);

  // The scheduler replaces the file (a new file renamed over the old one).
  WriteFile(t.Log("day.new"), "00:00,,,x.mp3\r\n01:00,,,y.mp3\r\n01:10,,,z.mp3\r\n");
  // QFile::rename does not overwrite an existing file, so the old one is removed first. ASSERT
  // ends the test if either step fails, since the checks that follow depend on the new text.
  ASSERT_TRUE(QFile::remove(t.Log("day.csv")) && QFile::rename(t.Log("day.new"), t.Log("day.csv")));
  EXPECT_EQ(Titles(manager.GetPlaylist(slot, 2, 0)), QStringList({"y", "z"}));
  EXPECT_EQ(Record().wholeFileReads, 2);

  // It rewrites the file in place with text of the same length.
  WriteFile(t.Log("day.csv"), "00:00,,,q.mp3\r\n01:00,,,r.mp3\r\n01:10,,,s.mp3\r\n");
  // The new text is as long as the one before, so the file size cannot reveal the change and the
  // manager has to notice it some other way.
  EXPECT_EQ(Titles(manager.GetPlaylist(slot, 2, 0)), QStringList({"r", "s"}));
  EXPECT_EQ(Record().wholeFileReads, 3);
  EXPECT_EQ(Titles(manager.GetPlaylist(slot, 1, 0)), QStringList({"q"}));
  EXPECT_EQ(Record().wholeFileReads, 3);
}

TEST(PlaylistImportManager, FailuresReachTheCaller) {
  ImportFixture t;
  t.settings->SetFilenameFormat(QStringLiteral("day.csv"));
  WriteFile(t.Log("day.csv"), "00:00,,,a.mp3\r\n");
  struct TCase {
    const char* name;
    std::function<void(TPlaylistImportSettings&)> setUp;
    std::string message;
  };
  // Each case spoils the split or format settings of an otherwise working profile. The title split
  // fails because the hour parameter is empty by default, and it needs the default style Day, as
  // Hour style drops the hour split.
  const std::vector<TCase> cases = {
      {"an unknown format", [](auto& s) { s.SetFileFormat(QStringLiteral("Nope")); }, "Unknown class: Nope"},
      {"a split by a duration of zero",
       [](auto& s) {
         s.SetBlockSplitMode(smDuration);
         s.SetBlockSplitParameter(QStringLiteral("0:00"));
       },
       "When splitting by duration, a valid duration must be specified."},
      {"automatic blocks from a format that cannot pick them", [](auto& s) { s.SetBlockSplitMode(smAutomatic); },
       "Automatic splitting of blocks is not supported for this file type."},
      {"a title split without a title", [](auto& s) { s.SetHourSplitMode(smTitle); }, "Title was not specified."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFixture fresh;
    fresh.settings->SetFilenameFormat(QStringLiteral("day.csv"));
    WriteFile(fresh.Log("day.csv"), "00:00,,,a.mp3\r\n");
    c.setUp(*fresh.settings);
    TPlaylistImportManager manager(fresh.f.instance, fresh.settings, nullptr);
    // The manager is built outside MessageOf, so a bad profile must not make the constructor
    // throw: the error is expected only when a playlist is asked for.
    EXPECT_EQ(MessageOf([&] { manager.GetPlaylist(Day(2026, 12, 15), 1, 0); }), c.message);
  }
  // A missing file: the file system's error.
  t.settings->SetFilenameFormat(QStringLiteral("missing.csv"));
  TPlaylistImportManager manager(t.f.instance, t.settings, nullptr);
  EXPECT_NE(MessageOf([&] { manager.GetPlaylist(Day(2026, 12, 15), 1, 0); }), "<no exception>");
}

}  // namespace
}  // namespace velora
