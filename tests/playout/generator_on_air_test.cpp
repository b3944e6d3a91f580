// The playlist generator end to end on the playout instance, on each dialect's music database: at
// 09:50 the generate-playlists action makes the hours 10:00 and 11:00 from a library of 5 s songs;
// loaded at the top of each hour, they play on the no-audio output rendered offline, and the
// database's own play log, written from the players' start messages, holds what went on air.
#include <gtest/gtest.h>

#include <QSet>

#include "db_on_air_fixture.h"
#include "musicdb/db_advertising.h"
#include "musicdb/db_generator_action.h"
#include "musicdb/db_templates.h"

namespace velora {
namespace {

class GeneratorOnAir : public DBOnAir {
 protected:
  QString Create(const QString& iKind, const Ref<IPersistentStorage>& iDocument) {
    return db
        ->ProcessRequest(QStringLiteral("POST"), QStringLiteral("/templates/%1/items").arg(iKind), {},
                         iDocument, nullptr)
        ->AsObject()
        ->FindString(QStringLiteral("ID"), {});
  }
  // iTemplate of kind iKind in the cells of Monday's iHours.
  void Assign(const QString& iKind, const QString& iTemplate, std::initializer_list<int> iHours = {10, 11}) {
    Ref<IPersistentArray> cells = CreatePersistentArray();
    for (int h : iHours) {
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

// The program's way: an event of the station's event list holds the action (as stored in the
// events file and read back) and runs it on the playout instance in automation.
TEST_P(GeneratorOnAir, AnEventOfTheStoredEventListGeneratesTheComingHoursFromTheCurrentOne) {
  const QString folder = db->CreateFolder(QStringLiteral("Morning"), {});
  for (int i = 1; i <= 6; ++i) Song(folder, QStringLiteral("Tone %1").arg(i), 5);
  auto t = CreateObject<TDBTemplate>(onAir);
  t->SetName(QStringLiteral("Morning"));
  auto fill = CreateObject<TRandomFillDBTemplateItem>(onAir);
  fill->SetFolder(folder);
  fill->SetInfinite(false);
  fill->SetDuration(10);
  t->Add(fill);
  Assign(QStringLiteral("hour"), Create(QStringLiteral("hour"), t->Save(0)), {10, 11, 12, 13});

  auto event = onAir->GetFactory()->CreateEventListItem();
  event->SetYear(2000);  // falls due only when the test says so
  event->SetDescription(QStringLiteral("Generate"));
  event->SetPlaylist(0);
  event->SetRunInAutomation(true);
  event->SetRunInAssist(false);
  auto generate = CreateObject<TDBGeneratePlaylistsAction>(onAir);
  generate->SetHours(3);
  generate->SetIncludeCurrent(true);
  event->GetActions()->Add(generate);
  Ref<IEventList> events = playout.playout->GetEventList();
  events->Add(event);
  playout.playout->SaveEventList();
  events->Clear();
  events->LoadFromFile(playout.Root() + QStringLiteral("config/events.vre"));
  ASSERT_EQ(events->GetCount(), 1);
  Ref<IEventListItem> stored = events->GetItem(0);
  ASSERT_EQ(stored->GetActions()->GetCount(), 1);
  auto read = std::dynamic_pointer_cast<TDBGeneratePlaylistsAction>(stored->GetActions()->GetItem(0));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetHours(), 3);
  EXPECT_TRUE(read->GetIncludeCurrent());

  // 10:20 with the playlist in automation: 10:00, 11:00 and 12:00 are made, 13:00 is not.
  SetNow(slot + 20.0 / 1440);
  playout.Control(0)->SetAutomation(true);
  playout.Settle();
  playout.playout->Post(QStringLiteral("EVENTLIST_EVENT"),
                        {QVariant::fromValue<qint64>(qint64(stored->GetObjectID())), false});
  const TDateTime madeHours[] = {slot, slot + hour, slot + 2 * hour};
  EXPECT_TRUE(WaitFor([&] {
    for (TDateTime h : madeHours)
      if (db->GetPlaylistVersionInfo(h, 0)->GetVersion() != QStringLiteral("1")) return false;
    return true;
  }));
  EXPECT_TRUE(SystemLogHas(QStringLiteral("Executing event Generate"), onAir));
  EXPECT_NE(db->GetPlaylistVersionInfo(slot + 3 * hour, 0)->GetVersion(), QStringLiteral("1"));

  // The current hour loads from the database and plays the generated items.
  Ref<IPlaylistVersionInfo> version;
  const Ref<IPlaylist> current = db->GetPlaylistEx(slot, db->GetStation(), 0, version);
  ASSERT_GT(current->GetCount(), 0);
  expectedLogLines = current->GetCount();
  PlayTheHour(30);
  QStringList titles;
  for (int i = 0; i < current->GetCount(); ++i) titles << current->GetItem(i)->GetTitle();
  EXPECT_EQ(PlayLog(), titles);
  for (const QString& title : titles) EXPECT_TRUE(title.startsWith(QStringLiteral("Tone "))) << title.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Dialects, GeneratorOnAir, ::testing::ValuesIn(kTestDialects), DialectCaseName);

}  // namespace
}  // namespace velora
