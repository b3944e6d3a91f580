// The database over an in-memory playlist: IDs as positions, items handed out and written back,
// the text search and the browse tree.
#include <gtest/gtest.h>

#include <QProcess>
#include <QThread>
#include <sys/stat.h>

#include "application/instance_services.h"
#include "application/logger.h"
#include "model/file_item.h"

#include "exchange/database_test_support.h"
#include "exchange/exchange_test_support.h"
#include "exchange/itunes_database.h"
#include "exchange/playlist_database.h"
#include "framework/strings.h"
#include "model/playlist.h"
#include "model/playlist_item.h"

namespace velora {
namespace {

// Its playlist is what the test puts there.
class TTestPlaylistDatabase final : public TPlaylistDatabase {
 public:
  using TPlaylistDatabase::TPlaylistDatabase;
  // Shuts down while this class is still whole. Once the base destructor runs, virtual calls no
  // longer reach the overrides below.
  ~TTestPlaylistDatabase() override { ShutDownDatabase(); }
  // Items handed out carry this text as their database, which the tests compare.
  QString GetUniqueID() override { return QStringLiteral("Test:1"); }
  // Gives out the live list itself, not a copy, so tests can fill it and see what a save changed.
  Ref<IPlaylist> Playlist() { return fPlaylist; }

 protected:
  // Connecting loads nothing, so the items added before it stay as they are.
  void DoConnect() override {}
};

class PlaylistDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    db = CreateObject<TTestPlaylistDatabase>(env.instance);
    const Ref<IPlaylist> list = db->Playlist();
    // The list is filled before connecting. The position of an item is its ID, so the order of
    // these lines fixes the IDs used in the tests.
    Add(list, "Beatbox", "Zed", 100);                 // 0
    // Neither the title nor the artist contains "beat"; the attribute value does, which makes this
    // the item that proves the search in attributes.
    Add(list, "Calm", "abba", 200)->GetAttributes()->SetValue("Mood", "Offbeat");  // 1
    Add(list, "Dancing Queen", "ABBA", 230);          // 2
    // Title and artist differ from item 2 in case alone, so the tree has to treat both as one
    // while the search still finds two.
    Add(list, "dancing queen", "Abba", 231);          // 3: the same title again
    Add(list, "Lonely", "", 50);                      // 4
    // The database has to be connected before items can be asked for; otherwise the calls fail
    // with "Not connected."
    db->SetActiveSync();
  }
  void TearDown() override { db.reset(); }

  Ref<IPlaylistItem> Add(const Ref<IPlaylist>& list, const char* title, const char* artist, double duration) {
    Ref<IPlaylistItem> item = env.Append(list, QStringLiteral("File"), QString::fromUtf8(title), duration);
    item->SetArtist(QString::fromUtf8(artist));
    return item;
  }
  // Each line reads as node type, colon, caption, equals sign and ID. Nodes that group others have
  // an empty ID.
  QStringList Fill(TDatabaseTreeNodeType type, const QString& caption = {}) {
    return test::FillTree(*db, type, caption).Lines();
  }
  // Returns the class name and the message of the exception, or an empty string if none came, so
  // one comparison checks the kind and the text.
  static QString Failure(const std::function<void()>& f) {
    try {
      f();
    } catch (const Exception& e) {
      return e.ClassName() + u' ' + e.Message();
    }
    return {};
  }

  TExchangeInstance env;
  Ref<TTestPlaylistDatabase> db;
};

TEST_F(PlaylistDatabase, ItemsAreHandedOutAndWrittenBackByPosition) {
  const Ref<IPlaylistItem> item = db->CreatePlaylistItem(QStringLiteral("1"));
  EXPECT_EQ(item->GetTitle(), "Calm");
  EXPECT_EQ(item->GetDatabase(), "Test:1");
  EXPECT_EQ(item->GetDatabaseID(), "1");
  // The item is a copy. Changes to it reach the list through SavePlaylistItem, which finds the
  // place by the item's ID.
  EXPECT_NE(item.get(), db->Playlist()->GetItem(1).get());
  item->SetTitle(QStringLiteral("Calmer"));
  EXPECT_EQ(db->Playlist()->GetItem(1)->GetTitle(), "Calm");
  db->SavePlaylistItem(item);
  EXPECT_EQ(db->Playlist()->GetItem(1)->GetTitle(), "Calmer");

  EXPECT_EQ(Failure([&] { db->CreatePlaylistItem(QStringLiteral("x")); }),
            "EConvertError 'x' is not a valid integer value");
  // With five items the valid positions are 0 to 4. An ID that is a number but lies outside is a
  // different error from one that is no number.
  EXPECT_EQ(Failure([&] { db->CreatePlaylistItem(QStringLiteral("9")); }), "EListError List index out of bounds (9)");
  // The ID on the item can be changed by its holder, so a save has to check the range as well.
  item->SetDatabaseID(QStringLiteral("-1"));
  EXPECT_EQ(Failure([&] { db->SavePlaylistItem(item); }), "EListError List index out of bounds (-1)");
}

TEST_F(PlaylistDatabase, SearchLooksInTitleArtistAndAttributeValues) {
  const auto search = [&](const char* text) {
    Ref<IPlaylist> result = env.Factory().CreatePlaylist();
    // The returned search is no longer active, so the result list is complete and can be read at
    // once.
    EXPECT_FALSE(db->SearchItems(QString::fromUtf8(text), {}, result)->IsActive());
    QStringList found;
    for (int i = 0; i < result->GetCount(); ++i)
      found << result->GetItem(i)->GetDatabaseID() + u'=' + result->GetItem(i)->GetTitle();
    return found;
  };
  // Item 0 matches in the middle of its title, item 1 through its Mood attribute.
  EXPECT_EQ(search("beat"), QStringList({"0=Beatbox", "1=Calm"}));
  // The case of the search text does not matter: the artists abba, ABBA and Abba all match.
  EXPECT_EQ(search("ABBA"), QStringList({"1=Calm", "2=Dancing Queen", "3=dancing queen"}));
  // An empty text matches everything, including the item that the tree would drop as a repeated
  // title.
  EXPECT_EQ(search("").size(), 5);
  EXPECT_EQ(search("nothing"), QStringList());
}

TEST_F(PlaylistDatabase, TheTreeListsArtistsAndAllFiles) {
  EXPECT_EQ(Fill(dbtree::ntRoot), QStringList({"129:Artists=", "130:All Files="}));
  // Artists ignoring case, the first spelling met; the item without artist under "(no artist)".
  EXPECT_EQ(Fill(kPlaylistDBArtists), QStringList({"131:(no artist)=", "131:abba=", "131:Zed="}));
  // Item 3 is absent because its caption equals that of item 2 when case is ignored. The caption
  // joins title and artist, or is the title alone when there is no artist.
  EXPECT_EQ(Fill(kPlaylistDBAllFiles),
            QStringList({"1:Beatbox - Zed=0", "1:Calm - abba=1", "1:Dancing Queen - ABBA=2", "1:Lonely=4"}));
  // Every spelling of the artist; equal titles once, the first met.
  EXPECT_EQ(Fill(kPlaylistDBArtist, QStringLiteral("abba")), QStringList({"1:Calm=1", "1:Dancing Queen=2"}));
  // The caption made up for items without an artist also works as the key that leads back to them.
  EXPECT_EQ(Fill(kPlaylistDBArtist, QStringLiteral("(no artist)")), QStringList({"1:Lonely=4"}));
  EXPECT_EQ(Fill(dbtree::ntFolder), QStringList());
  const test::TRecordingTree tree = test::FillTree(*db, kPlaylistDBArtist, QStringLiteral("Zed"));
  // Stops the test if the count is wrong, as the next lines read the first node.
  ASSERT_EQ(tree.Nodes.size(), 1u);
  EXPECT_DOUBLE_EQ(tree.Nodes[0].Duration, 100);
  EXPECT_FALSE(tree.Nodes[0].ExpectChildren);
}

TEST_F(PlaylistDatabase, DisconnectingEmptiesThePlaylist) {
  // The list is emptied on disconnecting, so position 0 is refused for want of a connection, not
  // for its range.
  db->SetActive(false);
  EXPECT_EQ(db->Playlist()->GetCount(), 0);
  EXPECT_EQ(Failure([&] { db->CreatePlaylistItem(QStringLiteral("0")); }), "EMessage Not connected.");
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

// A folder of real MP3 files made at test time: A.mp3, a/x.mp3, b.mp3 and a text file.
class OnTheFlyDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = env.Path(QStringLiteral("music"));
    QDir().mkpath(folder + QStringLiteral("/a"));
    const QString wav = env.Path(QStringLiteral("tone.wav"));
    // QProcess::execute returns a nonzero value also when the program cannot be started, so a
    // machine without sox or lame stops here.
    ASSERT_EQ(QProcess::execute("sox", {"-n", "-r", "44100", "-c", "1", wav, "synth", "0.5", "sine", "440"}), 0);
    mp3 = env.Path(QStringLiteral("tone.mp3"));
    ASSERT_EQ(QProcess::execute("lame", {"--quiet", wav, mp3}), 0);
    // The audio engine names the audio files; here only MP3s are.
    env.Factory().RegisterAudioFileExtension(QStringLiteral("mp3"));
    for (const char* name : {"A.mp3", "a/x.mp3", "b.mp3"}) AddFile(name);
    QFile notes(folder + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not audio");
  }
  void TearDown() override { db.reset(); }

  // The assertion leaves this helper alone, so a calling test is marked as failed but runs on.
  // QFile::copy does not overwrite, so a name can be added once unless it was removed.
  void AddFile(const char* name) { ASSERT_TRUE(QFile::copy(mp3, folder + u'/' + QLatin1String(name))); }
  Ref<TOnTheFlyDatabase> Open(bool cached, bool autoRescan = false) {
    // The previous database is released before another one is opened on the same folder and cache
    // file.
    db.reset();
    db = CreateObject<TOnTheFlyDatabase>(env.instance);
    // The settings come before the connect, which is the step that reads the folder or the cache.
    db->SetDirectory(folder);
    db->SetCached(cached);
    db->SetAutoRescan(autoRescan);
    db->SetActiveSync();
    return db;
  }
  QStringList Files() {
    QStringList files;
    Ref<IPlaylist> result = env.Factory().CreatePlaylist();
    db->SearchItems({}, {}, result);
    // The empty search returns the items in list order. Cutting the folder and one separator
    // leaves relative names such as a/x.mp3.
    for (int i = 0; i < result->GetCount(); ++i)
      files << std::dynamic_pointer_cast<IFilePlaylistItem>(result->GetItem(i))->GetFilename().mid(folder.size() + 1);
    return files;
  }
  QStringList Log() { return test::SystemLogLines(env.instance); }
  bool LogHas(const QString& line) { return test::SystemLogHas(env.instance, line); }

  TExchangeInstance env;
  QString folder, mp3;
  Ref<TOnTheFlyDatabase> db;
};

TEST_F(OnTheFlyDatabase, ScansAudioFilesInNameOrder) {
  // Opened without the cache, so the database offers no item updates and leaves no cache file
  // behind.
  Open(false);
  ASSERT_EQ(db->GetState(), TDatabaseState::dsConnected) << db->GetErrorMessage().toStdString();
  EXPECT_EQ(Files(), QStringList({"A.mp3", "a/x.mp3", "b.mp3"}));
  EXPECT_EQ(db->GetUniqueID(), "OnTheFly: " + folder);
  EXPECT_EQ(db->GetCaption(), folder + " (on the fly)");
  EXPECT_TRUE(db->GetCapabilities().IsEmpty());
  EXPECT_FALSE(QFileInfo::exists(db->CacheFilename()));
  // The log names a file without its subfolder, hence x.mp3 here and a/x.mp3 in the list.
  for (const char* name : {"A.mp3", "x.mp3", "b.mp3"})
    EXPECT_TRUE(LogHas(QStringLiteral("Adding to database: ") + QLatin1String(name))) << name;
  EXPECT_FALSE(Log().contains(QStringLiteral("Adding to database: notes.txt")));
  // A second connect without the cache starts from an empty list.
  AddFile("c.mp3");
  // One file is added and another removed, so a list kept from the first connect would show either
  // way.
  QFile::remove(folder + QStringLiteral("/b.mp3"));
  db->SetActive(false);
  db->SetActiveSync();
  EXPECT_EQ(Files(), QStringList({"A.mp3", "a/x.mp3", "c.mp3"}));

  auto noFolder = CreateObject<TOnTheFlyDatabase>(env.instance);
  EXPECT_THROW(noFolder->SetActiveSync(), Exception);
  EXPECT_EQ(noFolder->GetErrorMessage(), "Directory not set.");
}

TEST_F(OnTheFlyDatabase, AFileThatCannotBeAddedIsLoggedAndSkipped) {
  // A named pipe under an audio file's name is no file that could be read or played.
  const QString pipe = folder + QStringLiteral("/pipe.mp3");
  // Opening a pipe for reading normally waits until somebody writes to it, so a scan that treated
  // it as a plain file could hang here.
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  Open(false);
  EXPECT_EQ(Files(), QStringList({"A.mp3", "a/x.mp3", "b.mp3"}));
  bool logged = false;
  // The log line may arrive after the connect has returned. The loop waits up to about five
  // seconds, 500 times 10 ms, and ends early once the line is there.
  for (int attempt = 0; attempt < 500 && !logged; ++attempt) {
    for (const QString& line : Log())
      if (line.startsWith(QStringLiteral("Cannot add ") + pipe + QStringLiteral(": "))) logged = true;
    if (!logged) QThread::msleep(10);
  }
  EXPECT_TRUE(logged) << Log().join(u'\n').toStdString();
}

TEST_F(OnTheFlyDatabase, TheCacheKeepsTheListUntilARescan) {
  Open(true);
  EXPECT_TRUE(db->GetCapabilities().Contains(TDatabaseCapability::dcUpdateItem));
  ASSERT_TRUE(QFileInfo::exists(db->CacheFilename()));
  // xmllint returns 0 when the cache file is well-formed XML.
  EXPECT_EQ(QProcess::execute("xmllint", {"--noout", db->CacheFilename()}), 0);
  AddFile("c.mp3");
  // A new database object on the same folder takes its list from the cache, so c.mp3 is not seen
  // until the rescan.
  Open(true);
  EXPECT_EQ(Files(), QStringList({"A.mp3", "a/x.mp3", "b.mp3"}));
  db->Rescan();
  EXPECT_EQ(Files(), QStringList({"A.mp3", "a/x.mp3", "b.mp3", "c.mp3"}));
  AddFile("d.mp3");
  QFile::remove(folder + QStringLiteral("/A.mp3"));
  // With automatic rescan the connect itself brings the list up to date, for the added file as
  // well as the removed one.
  Open(true, true);
  EXPECT_EQ(Files(), QStringList({"a/x.mp3", "b.mp3", "c.mp3", "d.mp3"}));
}

TEST_F(OnTheFlyDatabase, ASaveAfterARescanThatMovedTheItemChangesNothing) {
  Open(true);
  const Ref<IPlaylistItem> b = db->CreatePlaylistItem(QStringLiteral("2"));
  b->SetTitle(QStringLiteral("Edited"));
  const Ref<IPlaylistItem> x = db->CreatePlaylistItem(QStringLiteral("1"));
  // A.mp3 was at position 0. Without it a/x.mp3 moves from 1 to 0 and b.mp3 from 2 to 1, while the
  // items handed out keep their old IDs.
  QFile::remove(folder + QStringLiteral("/A.mp3"));
  db->Rescan();  // b.mp3 is now at position 1
  const QByteArray cache = [&] {
    QFile f(db->CacheFilename());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  // Position 0 exists but now holds a/x.mp3. A range check would let this save through and
  // overwrite the wrong entry, so the file has to be compared too.
  b->SetDatabaseID(QStringLiteral("0"));
  std::string error;
  try {
    db->SavePlaylistItem(b);
  } catch (const Exception& e) {
    error = e.Message().toStdString();
  }
  EXPECT_EQ(error, "The item has moved; search again.");
  QFile f(db->CacheFilename());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Comparing the bytes shows that the refused save did not write the cache either.
  EXPECT_EQ(f.readAll(), cache);
  // Saved at the position that holds its file, it goes through.
  b->SetDatabaseID(QStringLiteral("1"));
  db->SavePlaylistItem(b);
  EXPECT_EQ(db->CreatePlaylistItem(QStringLiteral("1"))->GetTitle(), "Edited");
  (void)x;
}

TEST_F(OnTheFlyDatabase, AMissingFolderKeepsTheListAndTheCache) {
  Open(true);
  const QByteArray before = [&] {
    QFile f(db->CacheFilename());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  const QString moved = folder + QStringLiteral(".away");
  // The cache file lies inside the folder and moves away with it, which lets the test compare it
  // after moving it back.
  ASSERT_TRUE(QDir().rename(folder, moved));
  std::string error;
  try {
    db->Rescan();
  } catch (const Exception& e) {
    error = e.Message().toStdString();
  }
  EXPECT_EQ(error, "Cannot read the folder " + folder.toStdString() + ".");
  // A folder that cannot be read is not the same as an empty one: the rescan fails before it drops
  // the old list.
  EXPECT_EQ(Files(), QStringList({"A.mp3", "a/x.mp3", "b.mp3"}));
  // A connect fails the same way (the connect thread tries again) and leaves the cache alone.
  const QString cacheFile = db->CacheFilename();
  // Open stores the new database in db before connecting, so its error message can still be read
  // after the exception.
  EXPECT_THROW(Open(true), Exception);
  EXPECT_EQ(db->GetErrorMessage(), "Cannot read the folder " + folder + ".");
  EXPECT_FALSE(QFileInfo::exists(cacheFile));  // it moved away with the folder, nothing new there
  ASSERT_TRUE(QDir().rename(moved, folder));
  QFile f(db->CacheFilename());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
}

TEST(MiscDatabasesModule, RegistersTheDatabaseKinds) {
  // The environment gets the address of this list, which is static and so outlives it.
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(),
                                        &TMiscDatabasesModule::ModuleClass()};
  TExchangeInstance env(&classes);
  const Ref<IInterface> db =
      env.Factory().CreateObjectByClassID(QString::fromLatin1(IDatabase::IID), QStringLiteral("OnTheFly"));
  EXPECT_TRUE(Supports<IOnTheFlyDatabase>(db));
  const auto iTunes = std::dynamic_pointer_cast<IDatabase>(
      env.Factory().CreateObjectByClassID(QString::fromLatin1(IDatabase::IID), QStringLiteral("iTunes")));
  EXPECT_TRUE(Supports<IiTunesDatabase>(iTunes));
  EXPECT_EQ(iTunes->GetCaption(), "iTunes");
}

}  // namespace
}  // namespace velora
