// Hours of the music database on the playout instance, on each dialect: stored hours loaded at the
// top of the hour play on the no-audio output rendered offline and reach the database's play log
// with their played durations; the server kinds keep the next hours in their playlist cache, from
// which an hour loads while the connection is down; the advertising block of an hour is refilled
// with the current bookings as it loads, and saved back on request; a copy of the database into a
// new single file loads the same hour.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "db_on_air_fixture.h"
#include "musicdb/db_ad_scheduler.h"
#include "musicdb/db_advertising.h"
#include "musicdb/db_tools.h"

namespace velora {
namespace {

class DatabaseOnAir : public DBOnAir {
 protected:
  // An hour of these library items, stored as the slot's master playlist.
  void StoreHour(TDateTime iSlot, const QStringList& iIDs) {
    db->SavePlaylist(iSlot, 0, db->CreatePlaylistItemMulti(iIDs, false, nullptr));
  }
  // The play log as "title duration" lines, in the order the items went on air, once iCount
  // rows have their duration.
  QStringList PlayedDurations(int iCount) {
    const QString sql = QStringLiteral(
        "SELECT i.title FROM playlistlog l JOIN items i ON i.idx = l.item "
        "WHERE l.duration IS NOT NULL ORDER BY l.starttime, l.item");
    WaitFor([&] { return Column(sql).size() >= iCount; });
    const QStringList titles = Column(sql);
    const QStringList durations = Column(QStringLiteral(
        "SELECT duration FROM playlistlog WHERE duration IS NOT NULL ORDER BY starttime, item"));
    QStringList lines;
    for (qsizetype i = 0; i < titles.size() && i < durations.size(); ++i)
      lines << titles[i] + u' ' + durations[i];
    return lines;
  }
  // Each line's duration is iSeconds within one frame of the output.
  static void ExpectDurations(const QStringList& iLines, const QList<double>& iSeconds) {
    ASSERT_EQ(iLines.size(), iSeconds.size()) << iLines.join(u'|').toStdString();
    for (qsizetype i = 0; i < iLines.size(); ++i)
      EXPECT_NEAR(iLines[i].section(u' ', -1).toDouble(), iSeconds[i], 1.0 / double(test::kRate))
          << iLines[i].toStdString();
  }
  static QStringList Titles(const Ref<IPlaylist>& iPlaylist) {
    QStringList titles;
    for (int i = 0; i < iPlaylist->GetCount(); ++i) titles << iPlaylist->GetItem(i)->GetTitle();
    return titles;
  }
  static QStringList Titles(const QStringList& iLines) {
    QStringList titles;
    for (const QString& line : iLines) titles << line.section(u' ', 0, -2);
    return titles;
  }
};

TEST_P(DatabaseOnAir, StoredHoursPlayAreLoggedAndComeFromTheCacheWhileDisconnected) {
  const QString a = Song({}, QStringLiteral("A"), 5), b = Song({}, QStringLiteral("B"), 5),
                c = Song({}, QStringLiteral("C"), 5);
  StoreHour(slot, {a, b, c});
  StoreHour(slot + hour, {c, b, a});

  // 09:59:50: the server kinds cache the coming hours (a pass of the cache thread).
  SetNow(slot - 10.0 / 86400);
  const bool caching = db->GetDBCapabilities().Contains(TDBCapability::dbcPlaylistCaching);
  if (caching) {
    db->CachePlaylists(TruncateToHour(slot - 10.0 / 86400));
    for (TDateTime h : {slot, slot + hour})
      EXPECT_TRUE(QFile::exists(db->PlaylistCacheFilename(h)))
          << db->PlaylistCacheFilename(h).toStdString();
  }

  SetNow(slot + 1.0 / 86400);
  PlayTheHour(20);
  ExpectDurations(PlayedDurations(3), {5.0, 5.0, 5.0});
  EXPECT_EQ(Titles(PlayedDurations(3)), (QStringList{"A", "B", "C"}));

  // The connection goes down: the 11:00 hour comes from its cache file, or not at all.
  db->SetActive(false);
  ASSERT_EQ(db->GetState(), TDatabaseState::dsDisconnected);
  SetNow(slot + hour + 1.0 / 86400);
  if (caching) {
    EXPECT_EQ(Titles(db->GetPlaylist(slot + hour, 0)), (QStringList{"C", "B", "A"}));
  } else {
    EXPECT_EQ(Failure([&] { db->GetPlaylist(slot + hour, 0); }), QStringLiteral("Not connected."));
  }
  db->SetActiveSync();
  EXPECT_EQ(db->GetState(), TDatabaseState::dsConnected);
}

TEST_P(DatabaseOnAir, TheAdvertisingBlockGetsTheCurrentBookingsAsTheHourLoads) {
  const QString a = Song({}, QStringLiteral("A"), 5), s1 = Song({}, QStringLiteral("S1"), 3),
                s2 = Song({}, QStringLiteral("S2"), 3);
  TDBAdvertisingConfig config(onAir, {});
  config.SetBlockCount(1);
  config.Blocks[1].AlwaysContainer = true;
  db->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/stations/1/config/AdvertisingConfig"),
                     {}, CreatePersistentString(config.Save()->AsJSon(false, false)), nullptr);
  auto book = [&](const QString& iSpot, TDBCampaignPosition iPosition) {
    TDBCampaign campaign(onAir);
    campaign.fStations->Add(QStringLiteral("1"));
    campaign.fPosition = iPosition;
    campaign.SetEntry(1, 10, 1, true);
    Ref<IPersistentArray> upload = CreatePersistentArray();
    upload->Add(campaign.Save(false));
    db->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/items/%1/campaigns").arg(iSpot), {},
                       upload, nullptr);
  };
  book(s1, cpAnywhere);
  Ref<IPlaylist> hour10 = db->CreatePlaylistItemMulti({a}, false, nullptr);
  {
    TDBAdvertisingScheduler scheduler(onAir, db);
    Ref<IPlaylist> block;
    scheduler.GetAdBlock(1, block, slot);
    ASSERT_EQ(block->GetCount(), 1);
    hour10->Append(block, false);
  }
  db->SavePlaylist(slot, 0, hour10);
  // Before 10:00 a second spot is booked at the beginning of the block.
  SetNow(slot - 10.0 / 86400);
  book(s2, cpBeginning);

  SetNow(slot + 1.0 / 86400);
  PlayTheHour(20, {paoUpdateAdvertising});
  const QStringList played = PlayedDurations(3);
  EXPECT_EQ(Titles(played), (QStringList{"A", "S2", "S1"}));
  ExpectDurations(played, {5.0, 3.0, 3.0});
  // Played without saving: the stored hour keeps its block as it was.
  auto storedBlock = [&](const Ref<TBaseDBConnection>& iDB) {
    Ref<IPlaylist> stored = iDB->GetPlaylist(slot, 0);
    EXPECT_EQ(stored->GetCount(), 2);
    auto container = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(
        stored->GetItem(stored->GetCount() - 1));
    return container ? Titles(container->GetPlaylist()) : QStringList{};
  };
  EXPECT_EQ(storedBlock(db), QStringList{"S1"});

  auto load = playout.NewAction<TDatabaseLoadPlaylistAction>();
  load->SetPlaylistOptions({paoUpdateAdvertising, paoUpdateAdvertisingSave});
  load->Execute(0, 0);
  EXPECT_EQ(storedBlock(db), (QStringList{"S2", "S1"}));

  // A copy of the database into a new single file holds the same hour.
  QTemporaryDir copyDir;
  const QString copy = copyDir.filePath(QStringLiteral("copy.vrdb"));
  EXPECT_TRUE(CloneDatabase(db, kDialectSQLite, {}, copy, {}, {}, true, true, 0, true, 0, {},
                            nullptr)
                  .startsWith(QStringLiteral("Dump successful")));
  auto lite = CreateObject<TDBConnectionLite>(onAir);
  lite->SetFilename(copy);
  lite->SetDatabaseID(dbid);
  lite->SetActiveSync();
  EXPECT_EQ(storedBlock(lite), (QStringList{"S2", "S1"}));
  EXPECT_EQ(Titles(lite->GetPlaylist(slot, 0)).first(), QStringLiteral("A"));
}

INSTANTIATE_TEST_SUITE_P(Dialects, DatabaseOnAir, ::testing::ValuesIn(kTestDialects),
                         DialectCaseName);

}  // namespace
}  // namespace velora
