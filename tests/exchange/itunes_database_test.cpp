// The iTunes library as a database, over small library files written here in the player's format:
// locations as paths, the browse tree, items, the search, the hour playlist and the faults of a
// library that is not one.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "exchange/database_test_support.h"
#include "exchange/exchange_test_support.h"
#include "exchange/itunes_database.h"
#include "framework/config_string_list.h"
#include "framework/time_values.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "model/playlist_item.h"

namespace velora {
namespace {

using namespace itunes;

// Its tables can be looked at.
class TTestiTunesDatabase final : public TiTunesDatabase {
 public:
  using TiTunesDatabase::TiTunesDatabase;
  // Shuts down here, while the derived object is still whole, so the work is finished before any
  // base part is destroyed.
  ~TTestiTunesDatabase() override { ShutDownDatabase(); }
  const TTrackTable& Tracks() const { return fTracks; }
  // Builds by playlist ID directly, without the name pattern that GetPlaylist goes through. The
  // update scope is held until the result is built, so BuildLibraryPlaylist runs inside it.
  Ref<IPlaylist> Build(int32_t iID) {
    TUpdateScope update(*this);
    return BuildLibraryPlaylist(iID);
  }
};

// Stops before the plist element, so the fault tests can follow the same valid head with a wrong
// or empty body.
const char* const kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

// One track's dictionary under its ID (or under iKey); an empty album or genre is left out.
QString Track(int id, const char* name, const char* artist, const char* album, const char* genre, int disc,
              int number, int ms, const char* location, int iKey = 0) {
  // iKey makes the dictionary's key differ from the Track ID inside it: Track(7, ..., 8) gives key
  // 8 holding Track ID 7, which is how one ID can occur twice. Only the name is escaped here, so
  // artist, album, genre and location must hold no XML markup characters.
  QString text = QStringLiteral("<key>%1</key><dict><key>Track ID</key><integer>%2</integer>"
                                "<key>Name</key><string>%3</string><key>Artist</key><string>%4</string>")
                     .arg(iKey ? iKey : id)
                     .arg(id)
                     .arg(QString::fromUtf8(name).toHtmlEscaped(), QString::fromUtf8(artist));
  if (*album) text += QStringLiteral("<key>Album</key><string>%1</string>").arg(QString::fromUtf8(album));
  if (*genre) text += QStringLiteral("<key>Genre</key><string>%1</string>").arg(QString::fromUtf8(genre));
  // A disc or track number of 0 leaves its key out altogether, so the reader meets a missing
  // number and not a written zero.
  if (disc) text += QStringLiteral("<key>Disc Number</key><integer>%1</integer>").arg(disc);
  if (number) text += QStringLiteral("<key>Track Number</key><integer>%1</integer>").arg(number);
  text += QStringLiteral("<key>Total Time</key><integer>%1</integer>").arg(ms);
  // Each piece is formatted on its own and then appended. A location such as "a%20b.mp3" therefore
  // never passes through a later arg(), which would take %20 for a place marker.
  text += QStringLiteral("<key>Location</key><string>%1</string><key>Kind</key><string>MPEG audio file</string>"
                         "</dict>\n")
              .arg(QString::fromUtf8(location));
  return text;
}

// The name is escaped because the hour playlists contain "&", which would otherwise break the XML.
// An empty track list writes no "Playlist Items" key at all, so the playlist named "Empty" covers
// the missing key and not an empty array.
QString Playlist(int id, const char* name, std::initializer_list<int> tracks) {
  QString text = QStringLiteral("<dict><key>Name</key><string>%1</string><key>Playlist ID</key><integer>%2</integer>")
                     .arg(QString::fromUtf8(name).toHtmlEscaped())
                     .arg(id);
  if (tracks.size() > 0) {
    text += QStringLiteral("<key>Playlist Items</key><array>");
    for (int track : tracks) text += QStringLiteral("<dict><key>Track ID</key><integer>%1</integer></dict>").arg(track);
    text += QStringLiteral("</array>");
  }
  return text + QStringLiteral("</dict>\n");
}

// Writes the tracks before the playlists. With no playlists the text holds the key, a line break,
// "<array>", a line break and "</array>"; AConnectThatFailsHalfWayKeepsNoTracks cuts out exactly
// that text, so a change of the line breaks here must be made there too.
QString Library(const QString& tracks, const QString& playlists) {
  return QString::fromUtf8(kHead) +
         QStringLiteral("<plist version=\"1.0\">\n<dict>\n<key>Major Version</key><integer>1</integer>\n"
                        "<key>Music Folder</key><string>file://localhost/C:/Music/</string>\n"
                        "<key>Tracks</key>\n<dict>\n") +
         tracks + QStringLiteral("</dict>\n<key>Playlists</key>\n<array>\n") + playlists +
         QStringLiteral("</array>\n</dict>\n</plist>\n");
}

// ABBA's tracks under two spellings, one track without a file, one track ID twice.
QString MainLibrary() {
  // Playlist 10 names track 4, the stream, so a list built from it shows whether entries without a
  // stored track are skipped. Playlists 20 and 21 share one name but hold different tracks, which
  // tells which of them a lookup by name has picked.
  return Library(Track(1, "Song B", "ABBA", "Gold Hits", "Pop", 1, 2, 200500, "file://localhost/C:/Music/a%20b.mp3") +
                     Track(2, "Intro", "Abba", "Gold Hits", "pop", 1, 0, 10000, "file:///media/music/c.mp3") +
                     Track(3, "Song A", "ABBA", "Gold Hits", "Pop", 1, 1, 180000, "file:///media/music/d.mp3") +
                     Track(4, "Radio", "Stream", "", "", 0, 0, 0, "http://radio.example/stream") +
                     Track(5, "Zulu", "Beck", "Odelay", "Rock", 2, 1, 60000, "file:///media/music/e.mp3") +
                     Track(6, "Alpha", "Beck", "Odelay", "Rock", 1, 5, 60000, "file:///media/music/f.mp3") +
                     Track(7, "Seven", "Zed", "", "", 0, 0, 1000, "file:///media/music/g.mp3") +
                     Track(7, "Other Seven", "Zed", "", "", 0, 0, 1000, "file:///media/music/h.mp3", 8),
                 Playlist(10, "Library", {1, 2, 3, 4, 5, 6, 7}) + Playlist(20, "T&B ZENTARO-2021-12-20-14", {3, 1}) +
                     Playlist(21, "T&B ZENTARO-2021-12-20-14", {5}) + Playlist(30, "Empty", {}));
}

// Write puts a library file into the environment's folder, Make creates an unconnected database on
// a file, and Open does both and connects. env is declared before db, so it outlives the database.
class iTunesDatabase : public ::testing::Test {
 protected:
  void TearDown() override { db.reset(); }

  // With the default name, a second call overwrites the file that an existing database already
  // points to; this is how a test repairs a broken library between two connects. The file is
  // closed when out goes out of scope, so its text is complete on disk when the caller reads it.
  QString Write(const QString& text, const QString& name = QStringLiteral("iTunes Music Library.xml")) {
    const QString file = env.Path(name);
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(text.toUtf8());
    return file;
  }
  // Leaves the database unconnected so that a test can set the path prefixes or the playlist
  // pattern before the library is read.
  Ref<TTestiTunesDatabase> Make(const QString& file) {
    db = CreateObject<TTestiTunesDatabase>(env.instance);
    db->SetFilename(file);
    return db;
  }
  // Connects synchronously, so the tables can be inspected as soon as this returns.
  Ref<TTestiTunesDatabase> Open(const QString& text) {
    Make(Write(text));
    db->SetActiveSync();
    return db;
  }
  // Takes the data before the caption, while FillTree wants the caption first. Each resulting line
  // reads "type:caption=data", so "1:ABBA - Song A=3" is a node of type 1 for track 3.
  QStringList Fill(TDatabaseTreeNodeType type, const QString& data = {}, const QString& caption = {}) {
    return test::FillTree(*db, type, caption, data).Lines();
  }
  // Gives "ID=title" per item in playlist order, for example "3=Song A", so a comparison covers
  // identity, text and order together.
  static QStringList Titles(const Ref<IPlaylist>& list) {
    QStringList titles;
    for (int i = 0; i < list->GetCount(); ++i)
      titles << list->GetItem(i)->GetDatabaseID() + u'=' + list->GetItem(i)->GetTitle();
    return titles;
  }
  // Returns the message of the exception thrown by f, or an empty text when nothing was thrown.
  // Exceptions of other types pass through and fail the test.
  static QString Failure(const std::function<void()>& f) {
    try {
      f();
    } catch (const Exception& e) {
      return e.Message();
    }
    return {};
  }

  TExchangeInstance env;
  Ref<TTestiTunesDatabase> db;
};

TEST_F(iTunesDatabase, LocationsBecomePathsAndOnlyFilesAreTracks) {
  Open(MainLibrary());
  // The host "localhost" is dropped, %20 is decoded to a space and the slashes become backslashes.
  // The table keeps this form whatever the platform; CreatePlaylistItem turns it into a usable
  // path later.
  EXPECT_EQ(db->Tracks().at(1).Filename, "C:\\Music\\a b.mp3");
  EXPECT_EQ(db->Tracks().at(2).Filename, "\\media\\music\\c.mp3");
  // Track 4 has an http location, so it is dropped while reading and its ID stays unknown
  // everywhere else.
  EXPECT_EQ(db->Tracks().count(4), 0u);
  EXPECT_EQ(db->Tracks().at(1).TotalTime, 200500);
  EXPECT_EQ(db->Tracks().at(1).DiscNumber, 1);
  EXPECT_EQ(db->Tracks().at(1).TrackNumber, 2);
  EXPECT_EQ(db->Tracks().at(1).Genre, "Pop");
  // The first of two tracks with one ID stays; the second is reported.
  EXPECT_EQ(db->Tracks().at(7).Name, "Seven");
  EXPECT_TRUE(test::SystemLogHas(env.instance, QStringLiteral("iTunes: duplicate track ID: 7")));
  // The stream is in none of the lists, not even in its playlist.
  EXPECT_EQ(Fill(dbtree::ntPlaylist, QStringLiteral("10")),
            QStringList({"1:ABBA - Song B=1", "1:Abba - Intro=2", "1:ABBA - Song A=3", "1:Beck - Zulu=5",
                         "1:Beck - Alpha=6", "1:Zed - Seven=7"}));
  // The unique ID contains the path of the library file, so the same library at another path
  // counts as another database.
  EXPECT_EQ(db->GetUniqueID(), "iTunes:" + env.Path(QStringLiteral("iTunes Music Library.xml")));
  EXPECT_TRUE(db->GetCapabilities().IsEmpty());
}

TEST_F(iTunesDatabase, APathPrefixIsReplacedAndTheItemIsTheFile) {
  // The track's file, as a real MP3 in the folder the prefix is moved to.
  QTemporaryDir music;
  const QString wav = env.Path(QStringLiteral("tone.wav"));
  // Needs the sox and lame programs. The tone lasts half a second and the tag says "Tag Title";
  // both differ from the library's 200.5 seconds and "Song B", so the checks below can tell which
  // source an item's values came from.
  ASSERT_EQ(QProcess::execute("sox", {"-n", "-r", "44100", "-c", "1", wav, "synth", "0.5", "sine", "440"}), 0);
  ASSERT_EQ(QProcess::execute("lame", {"--quiet", "--tt", "Tag Title", wav, music.filePath("a b.mp3")}), 0);
  Make(Write(MainLibrary()));
  // The prefix is given with a forward slash although the track's path is kept with backslashes,
  // and it must still match. "C:\Music\a b.mp3" then becomes "a b.mp3" in the temporary folder.
  db->SetSubstPathFrom(QStringLiteral("C:/Music"));
  db->SetSubstPathTo(music.path());
  db->SetActiveSync();

  const auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(db->CreatePlaylistItem(QStringLiteral("1")));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->GetFilename(), music.filePath("a b.mp3"));
  EXPECT_TRUE(QFileInfo::exists(item->GetFilename()));
  // The library's texts win over the file's tags.
  EXPECT_EQ(item->GetTitle(), "Song B");
  EXPECT_EQ(item->GetArtist(), "ABBA");
  // The library's 200500 ms as seconds, not the length of the half-second file.
  EXPECT_DOUBLE_EQ(item->GetDuration(), 200.5);
  EXPECT_EQ(item->GetDatabase(), db->GetUniqueID());
  EXPECT_EQ(item->GetDatabaseID(), "1");
  // A prefix that does not begin the path changes nothing.
  EXPECT_EQ(db->Tracks().at(2).Filename, "\\media\\music\\c.mp3");
  EXPECT_EQ(std::dynamic_pointer_cast<IFilePlaylistItem>(db->CreatePlaylistItem(QStringLiteral("2")))->GetFilename(),
            "/media/music/c.mp3");

  // An ID that is not a number fails in the conversion. "4" converts, but the stream was never
  // stored, so the lookup itself fails.
  EXPECT_EQ(Failure([&] { db->CreatePlaylistItem(QStringLiteral("x")); }), "'x' is not a valid integer value");
  EXPECT_EQ(Failure([&] { db->CreatePlaylistItem(QStringLiteral("4")); }), "Item not found");
}

TEST_F(iTunesDatabase, TheTreeListsPlaylistsArtistsAlbumsSongsAndGenres) {
  Open(MainLibrary());
  // Inside a comma-separated node value, an album with a space stands in quotes, while "Odelay"
  // needs none. A value made of the album alone, as for ntAlbum, is not quoted.
  const QString gold = QStringLiteral("\"Gold Hits\"");
  struct TCase {
    int Type;
    QString Data;
    QString Caption;
    QStringList Expected;
  };
  // Data holds the node's key parts, such as "Pop,ABBA" for an artist within a genre. A key with a
  // part missing, an unknown album or an unsupported node type gives an empty list, not an error.
  // The "All" nodes may reuse another level's type: under Genres it is 129, the Artists node.
  // Zed's track has no album, so his node offers "All" alone. Genres differing only in case are
  // merged like artists, so "Pop" also lists Intro, whose genre is "pop".
  const std::vector<TCase> cases = {
      {dbtree::ntRoot, {}, {}, {"2:Playlists=", "129:Artists=", "131:Albums=", "133:Songs=", "136:Genres="}},
      {dbtree::ntPlaylistRoot, {}, {}, {"3:Library=10", "3:T&B ZENTARO-2021-12-20-14=20", "3:T&B ZENTARO-2021-12-20-14=21", "3:Empty=30"}},
      {dbtree::ntPlaylist, "20", {}, {"1:ABBA - Song A=3", "1:ABBA - Song B=1"}},
      {dbtree::ntPlaylist, "30", {}, {}},
      // One node for both spellings of ABBA, the first met.
      {ntArtists, {}, {}, {"133:All=", "130:ABBA=ABBA", "130:Beck=Beck", "130:Zed=Zed"}},
      {ntArtist, "ABBA", "ABBA", {"134:All=ABBA", "135:Gold Hits=ABBA," + gold}},
      {ntArtist, "Zed", "Zed", {"134:All=Zed"}},
      // Every spelling of the artist under its node.
      {ntArtistSongs, "ABBA", {}, {"1:Intro=2", "1:Song A=3", "1:Song B=1"}},
      {ntArtistAlbum, "ABBA," + gold, {}, {"1:Intro=2", "1:1 - Song A=3", "1:2 - Song B=1"}},
      {ntArtistAlbum, "ABBA", {}, {}},
      {ntAlbums, {}, {}, {"133:All=", "132:Gold Hits=Gold Hits", "132:Odelay=Odelay"}},
      // Track number 0 by its name, before track 1; disc before track.
      {ntAlbum, "Gold Hits", {}, {"1:Intro=2", "1:1 - Song A=3", "1:2 - Song B=1"}},
      {ntAlbum, "Odelay", {}, {"1:5 - Alpha=6", "1:1 - Zulu=5"}},
      {ntSongs, {}, {}, {"1:Alpha=6", "1:Intro=2", "1:Seven=7", "1:Song A=3", "1:Song B=1", "1:Zulu=5"}},
      {ntGenres, {}, {}, {"129:All=", "137:Pop=Pop", "137:Rock=Rock"}},
      {ntGenre, "Pop", "Pop", {"138:All=Pop", "139:ABBA=Pop,ABBA"}},
      {ntGenreAlbums, "Rock", {}, {"142:All=Rock", "143:Odelay=Rock,Odelay"}},
      {ntGenreArtist, "Pop,ABBA", {}, {"141:All=Pop,ABBA", "140:Gold Hits=Pop,ABBA," + gold}},
      {ntGenreArtist, "Pop", {}, {}},
      {ntGenreArtistAlbum, "Pop,ABBA," + gold, {}, {"1:Intro=2", "1:1 - Song A=3", "1:2 - Song B=1"}},
      {ntGenreArtistAlbum, "Pop,ABBA", {}, {}},
      {ntGenreArtistSongs, "Rock,Beck", {}, {"1:5 - Alpha=6", "1:1 - Zulu=5"}},
      {ntGenreSongs, "Rock", {}, {"1:Alpha=6", "1:Zulu=5"}},
      {ntGenreAlbum, "Pop," + gold, {}, {"1:Intro=2", "1:1 - Song A=3", "1:2 - Song B=1"}},
      {ntGenreAlbum, "Rock,Nothing", {}, {}},
      {dbtree::ntFolder, {}, {}, {}},
  };
  // The type and data are streamed into the message because the cases carry no names.
  for (const TCase& c : cases)
    EXPECT_EQ(Fill(c.Type, c.Data, c.Caption), c.Expected) << c.Type << " " << c.Data.toStdString();

  // Lines leaves out the duration and the expand flag, so these are read from the nodes
  // themselves. Index 2 is Song B, the last of the album, with 200500 ms.
  const test::TRecordingTree songs = test::FillTree(*db, ntAlbum, {}, QStringLiteral("Gold Hits"));
  ASSERT_EQ(songs.Nodes.size(), 3u);
  EXPECT_DOUBLE_EQ(songs.Nodes[2].Duration, 200.5);
  EXPECT_FALSE(songs.Nodes[2].ExpectChildren);
  const test::TRecordingTree root = test::FillTree(*db, dbtree::ntRoot);
  EXPECT_TRUE(root.Nodes[0].ExpectChildren);
  EXPECT_EQ(root.Nodes[0].Duration, 0);
  // Unlike an unknown album, an unknown playlist ID is an error.
  EXPECT_EQ(Failure([&] { Fill(dbtree::ntPlaylist, QStringLiteral("99")); }), "Item not found");
}

TEST_F(iTunesDatabase, SearchAndTheHourPlaylist) {
  Open(MainLibrary());
  // The returned search must already be inactive, which is why the playlist it fills can be read
  // straight away.
  const auto search = [&](const char* text) {
    Ref<IPlaylist> result = env.Factory().CreatePlaylist();
    EXPECT_FALSE(db->SearchItems(QString::fromUtf8(text), {}, result)->IsActive());
    return Titles(result);
  };
  // Case is ignored and the artist is searched as well: "abba" finds Intro, whose title does not
  // contain it. The hits come in ID order, not sorted by title.
  EXPECT_EQ(search("abba"), QStringList({"1=Song B", "2=Intro", "3=Song A"}));
  EXPECT_EQ(search("SONG"), QStringList({"1=Song B", "3=Song A"}));
  // An empty text matches every stored track: seven IDs in the library less the stream.
  EXPECT_EQ(search("").size(), 6);
  EXPECT_EQ(search("radio"), QStringList());

  EXPECT_EQ(db->GetPlaylistPattern(), "T&B ZENTARO-%Y-%M-%D-%h");
  // The slot fills the pattern's markers: 20 December 2021, 14:00 gives "T&B
  // ZENTARO-2021-12-20-14", the name of playlists 20 and 21.
  TDateTime slot = 0;
  ASSERT_TRUE(TryEncodeDateTime(2021, 12, 20, 14, 0, 0, 0, slot));
  // Of the two playlists of that name, the first.
  EXPECT_EQ(Titles(db->GetPlaylist(slot, 0)), QStringList({"3=Song A", "1=Song B"}));
  ASSERT_TRUE(TryEncodeDateTime(2021, 12, 20, 15, 0, 0, 0, slot));
  // An hour without a playlist gives an empty list and no exception, while Build with an unknown
  // ID throws.
  EXPECT_EQ(db->GetPlaylist(slot, 0)->GetCount(), 0);
  EXPECT_EQ(Titles(db->Build(20)), QStringList({"3=Song A", "1=Song B"}));
  EXPECT_EQ(Failure([&] { db->Build(99); }), "Invalid playlist id: 99");

  Make(db->GetFilename());
  // A pattern without markers names the same playlist for any slot, so the 15:00 slot, which found
  // nothing before, now gets playlist 10 without its stream.
  db->SetPlaylistPattern(QStringLiteral("Library"));
  db->SetActiveSync();
  EXPECT_EQ(Titles(db->GetPlaylist(slot, 3)).size(), 6);
}

TEST_F(iTunesDatabase, FilesThatAreNoLibraryFailTheConnect) {
  struct TCase {
    QString Text;
    QString Error;
  };
  // The faults lie one step deeper each time: no plist element, a plist without content, then a
  // dictionary that lacks the Tracks key.
  const std::vector<TCase> cases = {
      {QString::fromUtf8(kHead) + "<dict><key>Tracks</key><dict/></dict>", "Not a property list file"},
      {QString::fromUtf8(kHead) + "<plist version=\"1.0\">\n</plist>", "Property list is empty"},
      {QString::fromUtf8(kHead) + "<plist version=\"1.0\"><dict><key>Playlists</key><array/></dict></plist>",
       "The library has no Tracks."},
  };
  for (const TCase& c : cases) {
    Make(Write(c.Text));
    EXPECT_EQ(Failure([&] { db->SetActiveSync(); }), c.Error);
    // A failed connect must end in the disconnected state and not stay halfway.
    EXPECT_EQ(db->GetState(), TDatabaseState::dsDisconnected);
  }
  Make(env.Path(QStringLiteral("missing.xml")));
  EXPECT_THROW(db->SetActiveSync(), Exception);
  // The connection is checked before the ID is looked up, so the message is not "Item not found".
  EXPECT_EQ(Failure([&] { db->CreatePlaylistItem(QStringLiteral("1")); }), "Not connected.");
}

TEST_F(iTunesDatabase, AConnectThatFailsHalfWayKeepsNoTracks) {
  // The tracks are read, then the playlists are missing.
  const QString tracks = Track(1, "One", "A", "", "", 0, 0, 1000, "file:///m/1.mp3") +
                         Track(2, "Two", "A", "", "", 0, 0, 1000, "file:///m/2.mp3");
  QString broken = Library(tracks, {});
  // Works only while the text matches what Library writes for an empty playlist array. Otherwise
  // nothing is removed and the connect does not fail as expected.
  broken.replace(QStringLiteral("<key>Playlists</key>\n<array>\n</array>"), QString());
  Make(Write(broken));
  EXPECT_EQ(Failure([&] { db->SetActiveSync(); }), "The library has no Playlists.");
  // Both tracks had been read when the missing key was found, so the failure has to clear the
  // table again.
  EXPECT_TRUE(db->Tracks().empty());
  // The connect that follows reads them once, and reports no duplicates.
  Write(Library(tracks, Playlist(5, "P", {2, 1})));
  // The same database object reads the repaired file. Had tracks 1 and 2 been left over from the
  // failed attempt, they would now be logged as duplicates.
  db->SetActiveSync();
  EXPECT_EQ(db->Tracks().size(), 2u);
  EXPECT_EQ(Fill(dbtree::ntPlaylist, QStringLiteral("5")), QStringList({"1:A - Two=2", "1:A - One=1"}));
  for (const QString& line : test::SystemLogLines(env.instance))
    EXPECT_FALSE(line.contains(QStringLiteral("duplicate"))) << line.toStdString();
  // A reconnect replaces the tables.
  db->SetActive(false);
  EXPECT_TRUE(db->Tracks().empty());
}

TEST_F(iTunesDatabase, TheSettingsAreStoredUnderTheirKeys) {
  // The path need not exist, because this test never connects.
  Make(QStringLiteral("/srv/iTunes Music Library.xml"));
  db->SetSubstPathFrom(QStringLiteral("C:/Music"));
  db->SetSubstPathTo(QStringLiteral("/srv/music"));
  const Ref<IConfigValues> values = db->GetConfig();
  EXPECT_EQ(values->ReadString(QStringLiteral("MusicLibrary"), {}), "/srv/iTunes Music Library.xml");
  EXPECT_EQ(values->ReadString(QStringLiteral("SubstPathFrom"), {}), "C:/Music");
  EXPECT_EQ(values->ReadString(QStringLiteral("SubstPathTo"), {}), "/srv/music");
  // The pattern was not set here, so the default is what gets stored.
  EXPECT_EQ(values->ReadString(QStringLiteral("PlaylistPattern"), {}), "T&B ZENTARO-%Y-%M-%D-%h");
  // Changed in the stored values and not through the setter, so the copy can have it only by
  // reading this key.
  values->WriteString(QStringLiteral("PlaylistPattern"), QStringLiteral("Hour %h"));
  const auto copy = CreateObject<TiTunesDatabase>(env.instance);
  copy->SetConfig(values);
  EXPECT_EQ(copy->GetFilename(), "/srv/iTunes Music Library.xml");
  EXPECT_EQ(copy->GetSubstPathTo(), "/srv/music");
  EXPECT_EQ(copy->GetPlaylistPattern(), "Hour %h");
}

TEST(iTunesLibraryFile, TheDefaultIsInTheUsersMusicFolderWhenThere) {
  QTemporaryDir home;
  // The environment belongs to the whole process, so the old values are kept and put back at the
  // end for the tests that follow.
  const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", QFile::encodeName(home.path()));
  // Keeps the settings folder of the user running the test from redirecting the music folder away
  // from the temporary home.
  qunsetenv("XDG_CONFIG_HOME");
  const QString file = home.filePath(QStringLiteral("Music/iTunes/iTunes Music Library.xml"));
  EXPECT_EQ(DefaultiTunesLibraryFile(), QString());
  ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
  // An empty file is enough, since only its presence decides the default path.
  QFile(file).open(QIODevice::WriteOnly);
  EXPECT_EQ(DefaultiTunesLibraryFile(), file);
  {
    // Created while HOME still points to the temporary folder, and gone before HOME is restored.
    TExchangeInstance env;
    EXPECT_EQ(CreateObject<TiTunesDatabase>(env.instance)->GetFilename(), file);
  }
  qputenv("HOME", oldHome);
  if (!oldConfig.isEmpty()) qputenv("XDG_CONFIG_HOME", oldConfig);
}

}  // namespace
}  // namespace velora
