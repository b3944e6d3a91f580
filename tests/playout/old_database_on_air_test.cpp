// A station's music database of an older program (schema version 16, a single file) on the
// playout instance: the connection refuses it and keeps trying; the upgrade of the database tools
// brings it to the current version over a connection of its own, after which the playout's
// connection comes up by itself on its next round. The routes then list the old library, its
// folders and its hour template; the generate-playlists action makes the hour from that template
// and the hour plays on the no-audio output rendered offline.
#include <gtest/gtest.h>

#include <QDir>
#include <QSet>
#include <map>

#include "audiolib/fixtures.h"
#include "db_on_air_fixture.h"
#include "musicdb/db_generator_action.h"
#include "musicdb/db_templates.h"
#include "musicdb/db_upgrade.h"
#include "musicdb/old_schema_scripts.h"

namespace velora {
namespace {

namespace fx = audio::fixtures;

// A song of the old library: its folder, title, mood and length. Each song's file holds one
// level of its own (a multiple of 1/16, exact in every sample format on the way), so every
// output frame tells which song it played.
struct TOldSong {
  int Folder;  // 1 "Rock", 2 "Pop"
  const char* Title;
  const char* Mood;
  double Seconds;
};
// Lengths of whole seconds and 0.3, so that no start of an hour made of them meets a full second
// of the clock, where the play log's times are cut.
const TOldSong kOldSongs[] = {
    {1, "Calm One", "calm", 2.3},  {1, "Calm Two", "calm", 3.3}, {1, "Calm Three", "calm", 2.3},
    {1, "Loud One", "loud", 2.3},  {2, "Pop One", nullptr, 3.3}, {2, "Pop Two", nullptr, 2.3},
    {2, "Pop Three", nullptr, 3.3},
};
float LevelOf(int iSong) { return float(iSong + 1) / 16.0f; }

class OldStationDatabaseOnAir : public DBOnAir {
 protected:
  // The layout an older program left, with its own database ID.
  QString CreateDatabase() override {
    RunScript(test::kMusicDBVersion16SQLite);
    return Column(QStringLiteral("SELECT value FROM config WHERE name='dbid'")).value(0);
  }
  // The program reaches the database only once the database list connects it.
  void ConnectAtStart() override {}

  void SetUp() override {
    DBOnAir::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!fx::HaveProgram("sox")) GTEST_SKIP() << "sox missing";
    ASSERT_EQ(ReadDBSchemaVersion(connection), 16);
    // Two folders of songs in the first storage, a mood on each rock song, and an hour template
    // of the old layout: rock and pop in turn, the rock songs calm ones, assigned to Mondays at
    // 10:00.
    Exec(QStringLiteral("INSERT INTO folders (parent, station, name) VALUES (NULL, NULL, 'Rock')"));
    Exec(QStringLiteral("INSERT INTO folders (parent, station, name) VALUES (NULL, NULL, 'Pop')"));
    for (int i = 0; i < int(std::size(kOldSongs)); ++i) {
      const TOldSong& song = kOldSongs[i];
      const QString title = QString::fromLatin1(song.Title);
      const QString file = (song.Folder == 1 ? QStringLiteral("rock/") : QStringLiteral("pop/")) +
                           title + QStringLiteral(".wav");
      QDir().mkpath(QFileInfo(storageRoot + u'/' + file).path());
      const fx::ProcessResult made = fx::Run(
          "sox", {"-D", "-r", "44100", "-c", "2", "-n", "-e", "floating-point", "-b", "32",
                  (storageRoot + u'/' + file).toStdString(), "synth",
                  QString::number(song.Seconds).toStdString(), "square", "0.1", "vol",
                  QString::number(double(LevelOf(i))).toStdString()});
      ASSERT_EQ(made.exitCode, 0) << made.err;
      const int id = i + 1;
      Exec(QStringLiteral("INSERT INTO items (idx, title, artists, type, duration, totalduration, "
                          "xmltype, created) VALUES (%1, '%2', 'Artist of %2', 'Music', %3, %3, "
                          "'File', '2009-03-02 08:00:00')")
               .arg(id)
               .arg(title)
               .arg(song.Seconds));
      Exec(QStringLiteral("INSERT INTO item_filenames VALUES (%1, 1, '%2')").arg(id).arg(file));
      Exec(QStringLiteral("INSERT INTO item_folders VALUES (%1, %2, 0)").arg(id).arg(song.Folder));
      if (song.Mood)
        Exec(QStringLiteral("INSERT INTO item_attributes VALUES (%1, 0, 'Mood', '%2')")
                 .arg(id)
                 .arg(QLatin1String(song.Mood)));
      titleOfLevel[LevelOf(i)] = title;
      folderOf[title] = song.Folder;
      framesOf[title] = test::Frames(song.Seconds);
    }
    for (const char* sql : {
             "INSERT INTO templates (name, description) VALUES ('Morning', 'Rock and pop')",
             "INSERT INTO templateitems VALUES (1, 0, '1', 'Music')",
             "INSERT INTO templateitems VALUES (1, 1, '2', 'Music')",
             "INSERT INTO templateitems VALUES (1, 2, '1', 'Music')",
             "INSERT INTO templateitems VALUES (1, 3, '2', 'Music')",
             "INSERT INTO templateitem_attributes VALUES (1, 0, 'Mood', 'calm')",
             "INSERT INTO templateitem_attributes VALUES (1, 2, 'Mood', 'calm')",
             "INSERT INTO template_assignment VALUES (1, 1, 10, 1)",
         })
      Exec(QString::fromLatin1(sql));
  }

  // The songs the output played, each with the output frame it began at and its length in
  // frames: runs of one song's level, silence between them left out.
  struct TPlayed {
    QString Title;
    int64_t Start = 0, Frames = 0;
  };
  std::vector<TPlayed> PlayedSongs() {
    std::vector<TPlayed> played;
    const int64_t frames = int64_t(rendered.size() / 2);
    for (int64_t f = 0; f < frames; ++f) {
      const float left = rendered[size_t(f) * 2], right = rendered[size_t(f) * 2 + 1];
      if (left == 0.0f && right == 0.0f) continue;
      const auto song = titleOfLevel.find(left);
      const QString title = song == titleOfLevel.end() || left != right
                                ? QStringLiteral("?%1|%2").arg(double(left)).arg(double(right))
                                : song->second;
      if (played.empty() || played.back().Title != title ||
          played.back().Start + played.back().Frames != f)
        played.push_back({title, f, 0});
      ++played.back().Frames;
    }
    return played;
  }

  std::map<float, QString> titleOfLevel;
  std::map<QString, int> folderOf;
  std::map<QString, int64_t> framesOf;
};

TEST_P(OldStationDatabaseOnAir, IsUpgradedByTheToolsAndPlaysAnHourOfItsOldTemplate) {
  const QString refused = QStringLiteral(
      "Invalid schema version (found 16, need 24). Please upgrade your database.");
  // The program connects its databases: this one refuses, and the connection goes on trying.
  ASSERT_EQ(db->GetClassInfo()->GetClassID(), QStringLiteral("VeloraDBLite"));
  databases->ConnectAllSync();
  EXPECT_NE(db->GetState(), TDatabaseState::dsConnected);
  EXPECT_TRUE(db->GetActive());
  EXPECT_EQ(db->GetErrorMessage(), refused);
  EXPECT_EQ(Failure([&] { db->GetFolders({}); }), QStringLiteral("Not connected."));
  // Its round in the background has tried again, and is done with the file.
  EXPECT_TRUE(SystemLogHas(QStringLiteral("Error connecting to Database: ") + refused, onAir))
      << SystemLog(onAir).join(u'\n').toStdString();

  // The database tools upgrade the file over a connection of their own, as the set-up form
  // opens it: fully synchronous, foreign keys off while tables are rebuilt.
  {
    Ref<ISQLConnection> setup = CreateSQLConnection(
        QStringLiteral("DriverID=SQLite;Database=%1;Synchronous=FULL").arg(QuoteConnectionValue(file)));
    setup->PrepareStatement(QStringLiteral("PRAGMA foreign_keys=OFF"))->ExecuteUpdatePrepared();
    QList<int> shown;
    const TDBUpgrade upgrade = UpgradeMusicDatabase(setup, kDialectSQLite, [&](int v) { shown << v; });
    EXPECT_EQ(upgrade.Report, QStringLiteral("Upgrade completed successfully."));
    EXPECT_EQ(shown, (QList<int>{17, 18, 19, 20, 21, 22, 23, 24}));
  }
  EXPECT_EQ(ReadDBSchemaVersion(connection), DBSchemaVersion);

  // The connection's next round, five seconds on, finds the database it can use.
  playout.Render(6);
  ASSERT_TRUE(WaitFor([&] { return db->GetState() == TDatabaseState::dsConnected; }))
      << db->GetErrorMessage().toStdString();
  EXPECT_EQ(db->GetErrorMessage(), QString());

  // The old library and its folders, as the routes list them.
  QStringList folders;
  const Ref<IPersistentArray> folderList = db->GetFolders({});
  for (int i = 0; i < folderList->GetCount(); ++i) {
    const Ref<IPersistentObject> folder = folderList->GetItem(i)->AsObject();
    folders << folder->FindString(QStringLiteral("ID"), {}) + u'=' +
                   folder->FindString(QStringLiteral("Name"), {});
  }
  EXPECT_EQ(folders, (QStringList{"2=Pop", "1=Rock"}));  // by name
  for (const QString& folder : {QStringLiteral("1"), QStringLiteral("2")}) {
    SCOPED_TRACE(folder.toStdString());
    const Ref<IPlaylist> content = db->GetFolderContent(folder);
    QStringList titles, expected;
    for (int i = 0; i < content->GetCount(); ++i) {
      const Ref<IPlaylistItem> item = content->GetItem(i);
      titles << item->GetTitle();
      const auto file = Supports<IFilePlaylistItem>(item);
      ASSERT_TRUE(file) << item->GetTitle().toStdString();
      EXPECT_TRUE(QFileInfo::exists(file->GetFilename())) << file->GetFilename().toStdString();
      EXPECT_EQ(item->GetArtist(), QStringLiteral("Artist of ") + item->GetTitle());
      EXPECT_EQ(item->GetItemType(), pitMusic);
      EXPECT_NEAR(item->GetDuration(), double(framesOf[item->GetTitle()]) / test::kRate, 1e-9);
    }
    for (const TOldSong& song : kOldSongs)
      if (QString::number(song.Folder) == folder) expected << QString::fromLatin1(song.Title);
    titles.sort();
    expected.sort();
    EXPECT_EQ(titles, expected);
  }
  EXPECT_EQ(db->CreatePlaylistItem(QStringLiteral("1"))->GetAttributes()->GetValue(QStringLiteral("Mood")),
            QStringLiteral("calm"));

  // The old hour template: one random entry per old row, its folder, type and attributes.
  const Ref<IPersistentArray> templates = db->ProcessRequest(
      QStringLiteral("GET"), QStringLiteral("/templates/hour/items"), {}, nullptr, nullptr)->AsArray();
  ASSERT_EQ(templates->GetCount(), 1);
  EXPECT_EQ(templates->GetItem(0)->AsObject()->FindString(QStringLiteral("Name"), {}),
            QStringLiteral("Morning"));
  const Ref<IDBTemplate> morning = db->LoadTemplate(QStringLiteral("1"));
  EXPECT_EQ(morning->GetName(), QStringLiteral("Morning"));
  EXPECT_EQ(morning->GetDescription(), QStringLiteral("Rock and pop"));
  ASSERT_EQ(morning->GetCount(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto entry = Supports<IRandomDBTemplateItem>(morning->GetItem(i));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->GetFolder(), i % 2 == 0 ? QStringLiteral("1") : QStringLiteral("2"));
    EXPECT_EQ(entry->GetItemType(), pitMusic);
    EXPECT_EQ(entry->GetAttributes()->GetCommaText(),
              i % 2 == 0 ? QStringLiteral("Mood=calm") : QString());
  }
  // Its hour, as the old database assigned it: Mondays at 10:00.
  const Ref<IPersistentArray> cells =
      db->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/templates/hour/assignment/0"), {},
                         nullptr, nullptr)
          ->AsArray();
  ASSERT_EQ(cells->GetCount(), 1);
  const Ref<IPersistentObject> cell = cells->GetItem(0)->AsObject();
  EXPECT_EQ(cell->FindString(QStringLiteral("Condition"), {}), QStringLiteral("Default"));
  EXPECT_EQ(cell->FindInteger(QStringLiteral("Day"), 0), 1);
  EXPECT_EQ(cell->FindInteger(QStringLiteral("Hour"), -1), 10);
  EXPECT_EQ(cell->FindString(QStringLiteral("Template"), {}), QStringLiteral("1"));

  // 09:50: the generate-playlists action makes the coming hour from it.
  SetNow(slot - 10.0 / 1440);
  const auto generate = playout.NewKind<TDBGeneratePlaylistsAction>(QStringLiteral("DatabaseGeneratePlaylists"));
  ASSERT_TRUE(generate);
  generate->SetHours(1);
  generate->Execute(-1, 0);
  const Ref<IPlaylist> stored = db->GetPlaylist(slot, 0);
  QStringList hour;
  for (int i = 0; i < stored->GetCount(); ++i) hour << stored->GetItem(i)->GetTitle();
  ASSERT_EQ(hour.size(), 4) << hour.join(u'|').toStdString();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(hour[i].toStdString());
    EXPECT_EQ(folderOf[hour[i]], i % 2 == 0 ? 1 : 2);
    if (i % 2 == 0) { EXPECT_TRUE(hour[i].startsWith(QStringLiteral("Calm "))); }
  }
  EXPECT_EQ(QSet<QString>(hour.begin(), hour.end()).size(), 4) << hour.join(u'|').toStdString();

  // Loaded at 10:00:01.5 it plays through: each song from its first sample to its last, the
  // next one on the frame after.
  const TDateTime start = slot + 1.5 / 86400;
  SetNow(start);
  expectedLogLines = 4;
  int64_t total = 0;
  for (const QString& title : hour) total += framesOf[title];
  PlayTheHour(double(total) / test::kRate + 1);
  const std::vector<TPlayed> played = PlayedSongs();
  QStringList playedTitles;
  for (const TPlayed& p : played) playedTitles << p.Title;
  ASSERT_EQ(playedTitles, hour);
  // The first song on the first frame rendered after the start.
  EXPECT_EQ(played.front().Start, 0);
  for (size_t i = 0; i < played.size(); ++i) {
    SCOPED_TRACE(played[i].Title.toStdString());
    EXPECT_EQ(played[i].Frames, framesOf[played[i].Title]);
    if (i > 0) { EXPECT_EQ(played[i].Start, played[i - 1].Start + played[i - 1].Frames); }
  }

  // The play log: the four songs in order, each with the second it began and its length.
  EXPECT_EQ(PlayLog(), hour);
  ASSERT_TRUE(WaitFor([&] {
    return Column(QStringLiteral("SELECT duration FROM playlistlog WHERE duration IS NOT NULL")).size() == 4;
  }));
  const QStringList rows = Rows(QStringLiteral(
      "SELECT i.title, l.station, l.starttime, l.duration FROM playlistlog l JOIN items i ON "
      "i.idx = l.item ORDER BY l.starttime"));
  ASSERT_EQ(rows.size(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(rows[i].toStdString());
    const QStringList row = rows[i].split(u'|');
    EXPECT_EQ(row[0], hour[i]);
    EXPECT_EQ(row[1], QStringLiteral("1"));
    const TDateTime began = start + double(played[size_t(i)].Start) / test::kRate / 86400;
    EXPECT_EQ(row[2], FormatDateTimeEx(QStringLiteral("yyyy-mm-dd hh:nn:ss"), began));
    EXPECT_NEAR(row[3].toDouble(), double(framesOf[hour[i]]) / test::kRate, 1.0 / test::kRate);
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, OldStationDatabaseOnAir, ::testing::Values(kTestDialects[0]),
                         DialectCaseName);

}  // namespace
}  // namespace velora
