// The playlist generator end to end on the playout instance, on each dialect's music database: at
// 09:50 the generate-playlists action makes the hours 10:00 and 11:00 from a library of 5 s songs;
// loaded at the top of each hour, they play on the no-audio output rendered offline, and the
// database's own play log, written from the players' start messages, holds what went on air.
#include <gtest/gtest.h>

#include <QSet>
#include <QThread>

#include "application/database_list.h"
#include "exchange/exchange_module.h"
#include "model/database_actions.h"
#include "musicdb/db_advertising.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/db_generator_action.h"
#include "musicdb/db_templates.h"
#include "playout_action_test_support.h"

namespace velora {
namespace {

using test::TActionPlayout;

// The playout (and with it the test's clock) comes first and goes last: the database fixture's
// own instance runs its threads on that clock and has ended them before the clock is checked.
struct TOnePlaylistPlayout {
  TActionPlayout playout{1, false};
};

class GeneratorOnAir : protected TOnePlaylistPlayout, public DBConnectionFixture {
 protected:
  ~GeneratorOnAir() override {
    // The connection belongs to the playout instance: it goes before the instance does.
    if (databases) databases->Clear();
    db.reset();
    connectionObject.reset();
  }

  void SetUp() override {
    DBConnectionFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                          &TPlayoutModule::ModuleClass(), &TPlaylistModule::ModuleClass(),
                                          &TPlaylistFilesModule::ModuleClass()};
    playout.Start(classes);
    onAir = playout.env.instance;
    db = NewConnection(dbid, QStringLiteral("1"), onAir);
    db->SetActiveSync();
    databases = dynamic_cast<IInstanceServices&>(*onAir).GetDatabases();
    databases->Add(db);
    // Plays are logged only on air, as the connection's default options ask.
    dynamic_cast<IInstanceServices&>(*onAir).SetOnAir(true);
  }

  // A file of iSeconds in the storage, saved into the library's folder.
  QString Song(const QString& iFolder, const QString& iTitle, double iSeconds,
               TPlaylistItemType iType = pitMusic) {
    const QString path = storageRoot + QStringLiteral("/pop/") + iTitle + QStringLiteral(".wav");
    test::MakeRamp(path.toStdString(), iSeconds);
    Ref<IFilePlaylistItem> file = onAir->GetFactory()->CreateFilePlaylistItem(path, {});
    Ref<IPlaylistItem> item = std::dynamic_pointer_cast<IPlaylistItem>(file);
    item->SetTitle(iTitle);
    item->SetArtist(QStringLiteral("Artist of ") + iTitle);
    item->SetItemType(iType);
    item->SetDuration(iSeconds);  // as the import would have read it
    return db->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, iFolder)->GetDatabaseID();
  }
  QString Create(const QString& iKind, const Ref<IPersistentStorage>& iDocument) {
    return db
        ->ProcessRequest(QStringLiteral("POST"), QStringLiteral("/templates/%1/items").arg(iKind), {},
                         iDocument, nullptr)
        ->AsObject()
        ->FindString(QStringLiteral("ID"), {});
  }
  // iTemplate of kind iKind in the cells Monday 10 and 11.
  void Assign(const QString& iKind, const QString& iTemplate) {
    Ref<IPersistentArray> cells = CreatePersistentArray();
    for (int h : {10, 11}) {
      Ref<IPersistentObject> cell = cells->AddObject();
      cell->SetString(QStringLiteral("Condition"), QStringLiteral("Default"));
      cell->SetInteger(QStringLiteral("Day"), 1);
      cell->SetInteger(QStringLiteral("Hour"), h);
      cell->SetString(QStringLiteral("Template"), iTemplate);
    }
    db->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/templates/%1/assignment/0").arg(iKind), {},
                       cells, nullptr);
  }
  void BookSpotIntoBlockOne(const QString& iSpot) {
    TDBAdvertisingConfig config(onAir, {});
    config.SetBlockCount(1);
    config.Blocks[1].AlwaysContainer = false;
    db->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/stations/1/config/AdvertisingConfig"), {},
                       CreatePersistentString(config.Save()->AsJSon(false, false)), nullptr);
    TDBCampaign campaign(onAir);
    campaign.fStations->Add(QStringLiteral("1"));
    for (int h : {10, 11}) campaign.SetEntry(1, h, 1, true);
    Ref<IPersistentArray> upload = CreatePersistentArray();
    upload->Add(campaign.Save(false));
    db->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/items/%1/campaigns").arg(iSpot), {}, upload,
                       nullptr);
  }
  // The corrected clock reads iNow.
  void SetNow(TDateTime iNow) {
    auto& services = dynamic_cast<IInstanceServices&>(*onAir);
    services.SetTimeCorrection(0);
    services.SetTimeCorrection(iNow - services.FakeNow());
  }
  // Loads the current hour into the playlist and lets automation play it for iSeconds.
  void PlayTheHour(double iSeconds) {
    auto load = playout.NewAction<TDatabaseLoadPlaylistAction>();
    load->Execute(0, 0);
    auto control = playout.Control(0);
    ASSERT_GT(control->GetCount(), 0);
    control->SetAutomation(true);
    playout.Settle();
    control->AutomationPlay();
    playout.Render(iSeconds);
  }
  // The titles of the play log, in the order they went on air.
  QStringList PlayLog() {
    for (int attempt = 0; attempt < 200; ++attempt) {
      // The connection writes the log on its own queue: wait until the last start has arrived.
      const QStringList titles = Column(QStringLiteral(
          "SELECT i.title FROM playlistlog l JOIN items i ON i.idx = l.item ORDER BY l.starttime"));
      if (titles.size() == expectedLogLines) return titles;
      QThread::msleep(20);
    }
    return Column(QStringLiteral(
        "SELECT i.title FROM playlistlog l JOIN items i ON i.idx = l.item ORDER BY l.starttime"));
  }

  const TDateTime slot = EncodeDate(QDate(2024, 5, 6)) + 10 / 24.0;  // a Monday, 10:00
  const TDateTime hour = 1.0 / 24;
  Ref<TInstanceData> onAir;
  Ref<TBaseDBConnection> db;
  Ref<IDatabaseList> databases;
  int expectedLogLines = 0;
};

TEST_P(GeneratorOnAir, TwoGeneratedHoursPlayTheirTemplateWithoutARepeat) {
  const QString one = db->CreateFolder(QStringLiteral("Folder 1"), {}),
                two = db->CreateFolder(QStringLiteral("Folder 2"), {});
  for (int i = 1; i <= 20; ++i) {
    Song(one, QStringLiteral("One %1").arg(i, 2, 10, QLatin1Char('0')), 5);
    Song(two, QStringLiteral("Two %1").arg(i, 2, 10, QLatin1Char('0')), 5);
  }
  const QString jingle = Song(one, QStringLiteral("Jingle"), 3, pitJingle);
  const QString spot = Song(two, QStringLiteral("Spot"), 4, pitAdvertising);
  BookSpotIntoBlockOne(spot);

  // Jingle at the top of the hour, a 3-song block from folder 1, the advertising block, 30 s of
  // folder 2.
  auto t = CreateObject<TDBTemplate>(onAir);
  t->SetName(QStringLiteral("Hour"));
  {
    auto j = CreateObject<TSpecificDBTemplateItem>(onAir);
    j->SetItem(jingle);
    j->SetTiming(timHard);
    j->SetFixTime(0);
    t->Add(j);
    auto block = CreateObject<TMusicBlockDBTemplateItem>(onAir);
    block->SetField(QStringLiteral("Block"), 1);
    t->Add(block);
    auto ad = CreateObject<TAdvertisingDBTemplateItem>(onAir);
    ad->SetField(QStringLiteral("Block"), 1);
    t->Add(ad);
    auto fill = CreateObject<TRandomFillDBTemplateItem>(onAir);
    fill->SetFolder(two);
    fill->SetInfinite(false);
    fill->SetDuration(30);
    t->Add(fill);
  }
  Assign(QStringLiteral("hour"), Create(QStringLiteral("hour"), t->Save(0)));
  auto m = CreateObject<TDBMusicTemplate>(onAir);
  m->SetField(QStringLiteral("Name"), QStringLiteral("Music"));
  {
    Ref<IDBMusicBlockConfig> block = m->GetBlockConfig(1);
    block->SetField(QStringLiteral("Mode"), int(mbmExact));
    for (int i = 0; i < 3; ++i) {
      auto entry = CreateObject<TDBMusicBlockConfigItem>(nullptr);
      entry->SetField(QStringLiteral("Folder"), one);
      block->Add(entry);
    }
  }
  Assign(QStringLiteral("music"), Create(QStringLiteral("music"), m->Save(0)));

  // 09:50: the action makes the next two hours.
  SetNow(slot - 10.0 / 1440);
  auto generate = CreateObject<TDBGeneratePlaylistsAction>(onAir);
  generate->SetHours(2);
  generate->Execute(-1, 0);
  for (TDateTime h : {slot, slot + hour})
    EXPECT_EQ(db->GetPlaylistVersionInfo(h, 0)->GetVersion(), QStringLiteral("1"));

  // Each hour is loaded as it begins and plays: jingle, block, spot, fill (3 + 15 + 4 + 30 s).
  QStringList log;
  for (TDateTime h : {slot, slot + hour}) {
    SCOPED_TRACE(FormatDateTimeEx(QStringLiteral("hh:nn"), h).toStdString());
    SetNow(h + 1.0 / 86400);
    Ref<IPlaylistVersionInfo> version;
    const Ref<IPlaylist> stored = db->GetPlaylistEx(h, db->GetStation(), 0, version);
    QStringList storedTitles;
    for (int i = 0; i < stored->GetCount(); ++i) storedTitles << stored->GetItem(i)->GetTitle();
    ASSERT_EQ(stored->GetCount(), 11) << (storedTitles.mid(0, 14) + storedTitles.mid(storedTitles.size() - 3)).join(u'|').toStdString();  // jingle, 3 songs, spot, 6 fill songs
    expectedLogLines += stored->GetCount();
    PlayTheHour(60);
    log = PlayLog();
    ASSERT_EQ(log.size(), expectedLogLines) << log.join(u'|').toStdString();
    const QStringList thisHour = log.mid(log.size() - stored->GetCount());
    for (int i = 0; i < stored->GetCount(); ++i)
      EXPECT_EQ(thisHour[i], stored->GetItem(i)->GetTitle()) << i;
    EXPECT_EQ(thisHour[0], QStringLiteral("Jingle"));
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(thisHour[i].startsWith(QStringLiteral("One "))) << i;
    EXPECT_EQ(thisHour[4], QStringLiteral("Spot"));
    for (int i = 5; i < 11; ++i) EXPECT_TRUE(thisHour[i].startsWith(QStringLiteral("Two "))) << i;
  }
  // No song twice within the two hours.
  QStringList songs = log;
  songs.removeAll(QStringLiteral("Jingle"));
  songs.removeAll(QStringLiteral("Spot"));
  EXPECT_EQ(songs.size(), 18);
  EXPECT_EQ(QSet<QString>(songs.begin(), songs.end()).size(), songs.size()) << log.join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Dialects, GeneratorOnAir, ::testing::ValuesIn(kTestDialects), DialectCaseName);

}  // namespace
}  // namespace velora
