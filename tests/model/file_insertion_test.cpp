// Files becoming playlist entries: the playlist's file insertion on real files (folders expanded,
// every file imported before the list is touched, a cancel or a failure inserting nothing), the
// databases' part in the file import (their own items, the dates of their files), and what the
// items give the "%" placeholders.
#include <gtest/gtest.h>

#include <QDir>
#include <map>
#include <thread>

#include "application/config_object.h"
#include "application/database.h"
#include "application/database_list.h"
#include "application/database_location.h"
#include "application/placeholders.h"
#include "audio_file_support.h"
#include "framework/time_values.h"
#include "model/playlist.h"
#include "model/simple_items.h"

namespace velora {
namespace {

using namespace velora::test;

QStringList Titles(const Ref<IPlaylist>& list) {
  QStringList titles;
  for (int i = 0; i < list->GetCount(); ++i) titles << list->GetItem(i)->GetTitle();
  return titles;
}

// Records what an insertion shows; at every file it lets another thread into the target list and
// notes how many entries that thread saw there. Can cancel at a given file.
class TInsertIndicator : public TDummyProgressIndicator {
public:
  void StartProgress() override { ++started; }
  void StopProgress() override { ++stopped; }
  void SetMax(int64_t value) override { max = value; }
  void StepIt() override { ++steps; }
  void SetCurrentItem(const QString& value) override {
    items << value;
    if (items.size() == cancelAt) Cancel();
    if (!target) return;
    int seen = -1;
    std::thread reader([&] {
      if (target->BeginUpdateWithTimeout(uint32_t(kHangLimit.count()))) {
        seen = target->GetCount();
        target->EndUpdate();
      }
    });
    reader.join();
    countsSeen.push_back(seen);
  }
  int started = 0, stopped = 0, steps = 0, cancelAt = -1;
  int64_t max = -1;
  QStringList items;
  std::vector<int> countsSeen;
  Ref<IPlaylist> target;
};

struct TInsertFixture : TAudioFileFixture {
  TInsertFixture() {
    for (const char* extension : {"wav", "mp3", "flac"}) Factory().RegisterAudioFileExtension(QLatin1String(extension));
    target = Factory().CreatePlaylist();
    for (const char* title : {"X", "Y"}) {
      Ref<IPlaylistItem> item = Factory().CreateBreakPlaylistItem();
      item->SetTitle(QLatin1String(title));
      target->Add(item);
    }
  }
  Ref<IStrings> Paths(const QStringList& paths) {
    Ref<IStrings> list = Factory().CreateStrings();
    for (const QString& path : paths) list->Add(path);
    return list;
  }
  // A folder "crate" with b.flac, notes.txt and sub/a.wav.
  QString MakeCrate() {
    EXPECT_TRUE(QDir(files.path()).mkpath(QStringLiteral("crate/sub")));
    Make(QStringLiteral("crate/b.flac"), 3);
    Make(QStringLiteral("crate/sub/a.wav"), 1.5);
    QFile notes(Path(QStringLiteral("crate/notes.txt")));
    EXPECT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("#TITLE Notes\n#DURATION 0:45\nRead slowly.\n");
    notes.close();
    return Path(QStringLiteral("crate"));
  }
  Ref<IPlaylist> target;
};

TEST(FileInsertion, FilesAreImportedWithoutTheListsLockAndInsertedAtOnce) {
  if (!HaveAudioTools()) GTEST_SKIP();
  TInsertFixture f;
  const QString one = f.Make(QStringLiteral("one.wav"), 1);
  const QString two = f.Make(QStringLiteral("two.mp3"), 2);
  const QString crate = f.MakeCrate();
  auto indicator = std::make_shared<TInsertIndicator>();
  indicator->target = f.target;

  // A folder stands for the audio files below it (its own files first, then those one level
  // down); the note beside them is no audio file and stays out.
  EXPECT_EQ(f.target->InsertFilesEx(1, f.Paths({one, crate, two}), {fitDuration}, indicator), 4);
  const QStringList paths{one, crate + QStringLiteral("/b.flac"), crate + QStringLiteral("/sub/a.wav"), two};
  EXPECT_EQ(indicator->items, paths);
  EXPECT_EQ(indicator->max, 4);
  EXPECT_EQ(indicator->steps, 4);
  EXPECT_EQ(indicator->started, 1);
  EXPECT_EQ(indicator->stopped, 1);
  // Another thread got into the list at every file, and found it as it was.
  EXPECT_EQ(indicator->countsSeen, std::vector<int>(4, 2));

  EXPECT_EQ(Titles(f.target), QStringList({"X", "one", "b", "a", "two", "Y"}));
  for (int i = 1; i <= 4; ++i) {
    auto file = f.target->GetItem(i)->AsFile();
    ASSERT_NE(file, nullptr) << i;
    EXPECT_EQ(file->GetFilename(), paths[i - 1]);
    // An MP3's container duration counts the encoder's padding frames that the decoder drops.
    EXPECT_NEAR(file->GetDuration(), ProbeSeconds(paths[i - 1]), 0.06) << paths[i - 1].toStdString();
    EXPECT_FALSE(f.target->GetMetadata(i)->GetUniqueID().isEmpty());
  }
  EXPECT_NEAR(f.target->GetItem(3)->GetDuration(), 1.5, 0.001);

  // Without an indicator; a path that is no folder is taken as it is, the note file included.
  EXPECT_EQ(f.target->InsertFiles(0, f.Paths({crate + QStringLiteral("/notes.txt")}), {}), 1);
  EXPECT_EQ(f.target->GetItem(0)->GetTitle(), QStringLiteral("Notes"));
  EXPECT_DOUBLE_EQ(f.target->GetItem(0)->GetDuration(), 45);
}

TEST(FileInsertion, OneFileAndAFoldersEntries) {
  if (!HaveAudioTools()) GTEST_SKIP();
  TInsertFixture f;
  const QString one = f.Make(QStringLiteral("one.wav"), 1);
  const QString crate = f.MakeCrate();
  EXPECT_EQ(f.target->InsertFile(2, one, {fitDuration}), 1);
  EXPECT_EQ(Titles(f.target), QStringList({"X", "Y", "one"}));
  EXPECT_NEAR(f.target->GetItem(2)->GetDuration(), 1, 0.001);

  // The folder's entries sorted, files and subfolders alike; a subfolder brings its audio files,
  // a file is taken whatever its kind.
  EXPECT_EQ(f.target->InsertDirectory(1, crate, {fitDuration}), 3);
  EXPECT_EQ(Titles(f.target), QStringList({"X", "b", "Notes", "a", "Y", "one"}));
}

TEST(FileInsertion, ACancelOrAFailedFileInsertsNothing) {
  if (!HaveAudioTools()) GTEST_SKIP();
  TInsertFixture f;
  const QString one = f.Make(QStringLiteral("one.wav"), 1);
  const QString two = f.Make(QStringLiteral("two.wav"), 1);
  auto indicator = std::make_shared<TInsertIndicator>();
  indicator->cancelAt = 1;
  EXPECT_THROW(f.target->InsertFilesEx(0, f.Paths({one, two}), {}, indicator), EAbort);
  EXPECT_EQ(indicator->items, QStringList({one}));  // nothing more after the cancel
  EXPECT_EQ(indicator->stopped, 1);
  EXPECT_EQ(Titles(f.target), QStringList({"X", "Y"}));

  // A note file that cannot be read fails the whole insertion, after the files before it were read.
  indicator = std::make_shared<TInsertIndicator>();
  const QString missing = f.Path(QStringLiteral("missing.txt"));
  EXPECT_THROW(f.target->InsertFilesEx(0, f.Paths({one, missing, two}), {}, indicator), Exception);
  EXPECT_EQ(indicator->items, QStringList({one, missing}));
  EXPECT_EQ(indicator->stopped, 1);
  EXPECT_EQ(Titles(f.target), QStringList({"X", "Y"}));
}

// A database kind of the tests: with "Lookup" it looks files up (its items are titled "<Name>
// item"), a file it was told to answer with another kind gives a break; it serves the files named
// "dbserver:<Name>:<storage>:<path>" with the date 2024-05-01 12:00.
class TFileDatabase final : public TConfigObject, public virtual IDatabase, public virtual IDBClientDatabase {
public:
  explicit TFileDatabase(Ref<IInstanceData> instance) : TConfigObject(std::move(instance)) {}
  ~TFileDatabase() override { StopBeforeDestruction(); }
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TFileDatabase>({ClassIDAttribute("TestFileDatabase")});
    return info;
  }
  QString GetObjectClassID() const override { return ClassInfo().GetClassID(); }
  QString GetUniqueID() override { return name; }
  void SetActiveSync() override {}
  TDatabaseCapabilities GetCapabilities() override {
    return lookup ? TDatabaseCapabilities{dcUpdateItem, dcReverseLookup} : TDatabaseCapabilities{dcUpdateItem};
  }
  Ref<IPlaylistItem> ReverseLookup(const QString& iFilename) override {
    asked << iFilename;
    if (breaks.contains(iFilename)) return FactoryOf(GetInstance()).CreateBreakPlaylistItem();
    if (!known.contains(iFilename)) return nullptr;
    auto item = CreateObject<TFilePlaylistItem>(GetInstance());
    item->SetFilename(iFilename);
    item->SetTitle(name + QStringLiteral(" item"));
    return item;
  }
  bool ResolveDBUrl(const QString&, QString&) override { return false; }
  bool GetFileDate(const QString& iURL, TDateTime& oDate) override {
    if (!iURL.startsWith(QStringLiteral("dbserver:") + name + u':')) return false;
    oDate = Date();
    return true;
  }
  static TDateTime Date() {
    TDateTime date = 0;
    TryEncodeDateTime(2024, 5, 1, 12, 0, 0, 0, date);
    return date;
  }

  QString name;
  bool lookup = false;
  QStringList known, breaks, asked;
};

struct TDatabaseFixture : TAudioFileFixture {
  Ref<TFileDatabase> AddDatabase(const QString& name, bool lookup) {
    auto database = CreateObject<TFileDatabase>(instance);
    database->name = name;
    database->lookup = lookup;
    instance->GetDatabases()->Add(std::dynamic_pointer_cast<IDatabase>(database));
    return database;
  }
};

TEST(FileImport, ADatabasesOwnItemForTheFileIsTakenUnchanged) {
  TDatabaseFixture f;
  const QString song = f.Path(QStringLiteral("song.mp3"));
  const QString jingle = f.Path(QStringLiteral("jingle.mp3"));
  auto plain = f.AddDatabase(QStringLiteral("plain"), false);  // cannot look files up
  plain->known = {song};
  auto breaks = f.AddDatabase(QStringLiteral("breaks"), true);  // answers with another kind
  breaks->breaks = {song};
  auto music = f.AddDatabase(QStringLiteral("music"), true);
  music->known = {song};
  auto more = f.AddDatabase(QStringLiteral("more"), true);
  more->known = {song, jingle};

  Ref<IFilePlaylistItem> item = f.Factory().CreateFilePlaylistItem(song, {fitDatabaseLookup, fitTilde});
  EXPECT_EQ(item->GetTitle(), QStringLiteral("music item"));
  EXPECT_EQ(plain->asked, QStringList());
  EXPECT_EQ(breaks->asked, QStringList({song}));
  EXPECT_EQ(more->asked, QStringList());  // the first file item ends the walk
  // Through the kind chosen by the extension as well.
  EXPECT_EQ(f.Factory().CreatePlaylistItemFromFile(jingle, {fitDatabaseLookup}, nullptr)->GetTitle(),
            QStringLiteral("more item"));
  // Not asked for, or not known: the file's own item.
  EXPECT_EQ(f.Factory().CreateFilePlaylistItem(song, {fitTilde})->GetTitle(), QStringLiteral("song"));
  EXPECT_EQ(f.Factory().CreateFilePlaylistItem(f.Path(QStringLiteral("new.mp3")), {fitDatabaseLookup})->GetTitle(),
            QStringLiteral("new"));
}

TEST(FileItem, DatabaseServerFilesHaveTheDateTheirDatabaseGives) {
  TDatabaseFixture f;
  f.AddDatabase(QStringLiteral("plain"), false);
  f.AddDatabase(QStringLiteral("music"), false);
  const QString local = f.Make(QStringLiteral("cache.wav"), 0.5);
  TDateTime localDate = 0;
  {
    auto probe = f.NewItem(local);
    ASSERT_TRUE(probe->GetFileDate(localDate));
  }
  struct Case {
    QString cache, file, backup;
    bool found;
    TDateTime date;
  } cases[] = {
      {"", "dbserver:music:main:pop/a.mp3", "", true, TFileDatabase::Date()},
      {"", "dbserver:news:main:a.mp3", "", false, 0},  // no database serves it
      {"dbserver:news:main:a.mp3", "/no/such/file.mp3", "dbserver:music:2:b.mp3", true, TFileDatabase::Date()},
      {local, "dbserver:music:main:pop/a.mp3", "", true, localDate},  // the cache is asked first
      {"", "http://example.invalid/a.mp3", "", false, 0},
  };
  for (const Case& c : cases) {
    auto item = f.NewItem(c.file);
    item->SetCacheFilename(c.cache);
    item->SetBackupFilename(c.backup);
    TDateTime date = -1;
    EXPECT_EQ(item->GetFileDate(date), c.found) << c.file.toStdString();
    EXPECT_DOUBLE_EQ(date, c.found ? c.date : -1) << c.file.toStdString();
  }
}

TEST(Placeholders, ItemsAnswerTheItemFileAndCueLetters) {
  TAudioFileFixture f;
  auto file = f.NewItem(QStringLiteral("/music/Band - Song.mp3"));
  file->SetTitle(QStringLiteral("Song"));
  file->SetArtist(QStringLiteral("Band"));
  file->SetItemType(pitMusic);
  file->SetEndType(QStringLiteral("Fade"));
  file->SetDuration(200);
  file->SetCuePosition(ptOutro, 12.5);
  file->GetAttributes()->SetValue(QStringLiteral("Year"), QStringLiteral("1999"));
  file->SetIconFilename(QStringLiteral("icon.png"));
  file->GetIconData()->SetBase64String(QStringLiteral("UE5HIQ=="));
  Ref<IPlaylistItem> note = f.Factory().CreateDummyPlaylistItem();
  note->SetTitle(QStringLiteral("Note"));
  note->SetComment(QStringLiteral("Read slowly."));
  const std::map<QString, std::pair<QString, QString>> cases{
      // template: (file item, note item)
      {"%a - %^b", {"Band - SONG", " - NOTE"}},
      {"%E|%I|%u{Year}|%u{Album}|%k|%K", {"Fade|Music|1999||icon.png|UE5HIQ==", "|Dummy||||"}},
      {"%L|%c{Outro}|%c{outro}", {"00:03:20|12.5|", "00:00:00||"}},
      {"%1|%2|%3|%4", {"/music/Band - Song.mp3|Band - Song.mp3|Band - Song|B", "|||"}},
      {"%C", {"", "Read slowly."}},
  };
  for (const auto& [tmpl, expected] : cases) {
    EXPECT_EQ(ExpandPlaceholders(tmpl, f.instance, file, 0, 0, QString()), expected.first) << tmpl.toStdString();
    EXPECT_EQ(ExpandPlaceholders(tmpl, f.instance, note, 0, 0, QString()), expected.second) << tmpl.toStdString();
  }
}

}  // namespace
}  // namespace velora
