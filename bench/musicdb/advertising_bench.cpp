// The advertising scheduler and the database copy on a library of studio size: 20,000 items, 500
// campaigns of which 50 are booked into each block of a Monday, 30 days of hour playlists and play
// history. Printed:
// - GetAdBlock for 24 hours x 4 blocks of one date: time, and the campaign requests sent (one per
//   date is the goal);
// - UpdateAdvertising over a day of 96 advertising containers: time;
// - CloneDatabase of the whole library, SQLite to PostgreSQL (with VELORA_TEST_PG): rows per
// second. Wall time, medians of VELORA_BENCH_ROUNDS rounds.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>
#include <vector>

#include "application/database_list.h"
#include "application/factory.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "bench_support.h"
#include "framework/exception.h"
#include "framework/sql_access.h"
#include "model/core_module.h"
#include "model/playlist.h"
#include "musicdb/db_ad_scheduler.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_schema.h"
#include "musicdb/db_tools.h"

using namespace velora;

namespace {

// Campaign k hangs on item k, so kCampaigns must not exceed kItems. The printed "50 per block" is
// fixed text that holds for 500 campaigns only, as one in ten is booked into a block.
constexpr int kItems = 20000, kCampaigns = 500, kDays = 30;

void Exec(const Ref<ISQLConnection>& c, const QString& sql) {
  c->PrepareStatement(sql)->ExecuteUpdatePrepared();
}

// Statements of many rows each.
void InsertRows(const Ref<ISQLConnection>& c, const QString& head, const QStringList& rows) {
  // The last slice may be shorter, and an empty list runs no statement. 20,000 items go in as 40
  // statements. The head has to end in VALUES, since the joined tuples follow it directly.
  for (qsizetype i = 0; i < rows.size(); i += 500) Exec(c, head + rows.mid(i, 500).join(u','));
}

// A Monday: every campaign runs on Mondays; campaign k is booked into (hour, block) when
// (k + hour * 4 + block) % 10 == 0, which books 50 campaigns into every block.
const QDate kMonday(2024, 5, 6);

void BuildLibrary(const Ref<ISQLConnection>& c) {
  // One transaction spans the whole build; otherwise SQLite would commit each INSERT on its own,
  // which is far slower.
  c->BeginTransaction();
  Exec(c,
       QStringLiteral("INSERT INTO storages (name, defaultLocation) VALUES ('Music', '/music')"));
  QStringList rows;
  // The idx is written explicitly from 1, because campaigns, playlists and history below refer to
  // items by that number. The remainder by 977 gives 977 different artists.
  for (int i = 1; i <= kItems; ++i)
    rows << QStringLiteral(
                "(%1, 'Title %1', 'Artist %2', 'Music', 'TFilePlaylistItem', 1, "
                "'/storages/1/files/%1.mp3', 180.0, '2024-01-01 00:00:00.000')")
                .arg(i)
                .arg(i % 977);
  InsertRows(
      c,
      QStringLiteral("INSERT INTO items (idx, title, artist, type, xmltype, storage, filename, "
                     "duration, created) VALUES "),
      rows);
  QStringList campaigns, stations, entries;
  for (int k = 1; k <= kCampaigns; ++k) {
    // Each campaign is number 1 of its own item, with priorities cycling from 0 to 6.
    campaigns << QStringLiteral("(%1, 1, 'Campaign %1', 'Anywhere', %2, 1)").arg(k).arg(k % 7);
    stations << QStringLiteral("(%1, 1, 1)").arg(k);
    // hour * 4 + block runs through 1 to 96 without repeats, so a campaign gets 9 or 10 blocks of
    // the day. Campaign 1 first matches at hour 2, block 1: 1 + 8 + 1 = 10.
    for (int hour = 0; hour < 24; ++hour)
      for (int block = 1; block <= 4; ++block)
        if ((k + hour * 4 + block) % 10 == 0)
          entries << QStringLiteral("(%1, 1, 1, %2, %3)").arg(k).arg(hour).arg(block);
  }
  InsertRows(
      c,
      QStringLiteral("INSERT INTO item_campaigns (item, campaign, description, pos, priority, "
                     "enabled) VALUES "),
      campaigns);
  InsertRows(c,
             QStringLiteral("INSERT INTO item_campaign_stations (item, campaign, station) VALUES "),
             stations);
  InsertRows(
      c,
      QStringLiteral("INSERT INTO item_campaign_entries (item, campaign, weekday, hour, block) "
                     "VALUES "),
      entries);
  QStringList playlist, info, history;
  // Days count backwards from the Monday, so the playlists and history end with the day being
  // scheduled.
  for (int day = 0; day < kDays; ++day)
    for (int hour = 0; hour < 24; ++hour) {
      const QString slot = kMonday.addDays(-day).toString(QStringLiteral("yyyy-MM-dd")) +
                           QStringLiteral(" %1:00:00.000").arg(hour, 2, 10, QLatin1Char('0'));
      info << QStringLiteral("(1, 0, '%1', 1)").arg(slot);
      for (int pos = 0; pos < 15; ++pos) {
        // The position counted over all days, hours and places: 30 x 24 x 15 = 10,800 entries,
        // fewer than kItems, so the remainder never wraps and no item is used twice. Day 1, hour
        // 2, pos 3 gives 360 + 30 + 3 + 1 = item 394.
        const int item = (day * 24 * 15 + hour * 15 + pos) % kItems + 1;
        playlist << QStringLiteral("(1, 0, '%1', %2, %3, 180.0)").arg(slot).arg(pos).arg(item);
        // Plays start five minutes apart, so only 12 fit the hour; pos 12 would give the invalid
        // minute 60. The first 14 characters of the slot keep the date and the hour with its
        // colon, as in "2024-05-06 07:".
        if (pos < 12)
          history << QStringLiteral("('%1', 1, %2, 180.0)")
                         .arg(slot.left(14) +
                              QStringLiteral("%1:00.000").arg(pos * 5, 2, 10, QLatin1Char('0')))
                         .arg(item);
      }
    }
  InsertRows(
      c, QStringLiteral("INSERT INTO playlist_info (station, subplaylist, slot, version) VALUES "),
      info);
  InsertRows(c,
             QStringLiteral(
                 "INSERT INTO playlist (station, subplaylist, slot, pos, item, duration) VALUES "),
             playlist);
  InsertRows(c,
             QStringLiteral("INSERT INTO playlistlog (starttime, station, item, duration) VALUES "),
             history);
  c->CommitTransaction();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 3);
  std::printf("Processor: %s\n", bench::ProcessorModel().c_str());
  QTemporaryDir root;
  TModuleClassList classes{&TCoreModule::ModuleClass()};
  // The directory and the class list are declared before the instance and so outlive it; the class
  // list is handed over by address.
  auto instance =
      TInstanceData::Create(root.filePath(QStringLiteral("root")), {}, {}, {}, &classes);
  instance->Initialize();
  try {
    const QString file = root.filePath(QStringLiteral("library.vrdb"));
    Ref<ISQLConnection> sql =
        CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(file));
    const QString dbid = CreateMusicDatabase(sql, kDialectSQLite).DatabaseID;
    BuildLibrary(sql);
    // Lets go of this connection before the same file is opened again through TDBConnectionLite.
    sql.reset();
    auto db = CreateObject<TDBConnectionLite>(instance);
    db->SetFilename(file);
    db->SetDatabaseID(dbid);
    instance->GetDatabases()->Add(db);
    db->SetActiveSync();
    const TDateTime day = EncodeDate(kMonday);

    std::vector<double> blockTimes, updateTimes;
    int requests = 0;
    // Despite its name this list collects the whole day. It is shared by the rounds, and what the
    // last one leaves in it is the input of UpdateAdvertising below.
    Ref<IPlaylist> hour = instance->GetFactory()->CreatePlaylist();
    for (int round = 0; round < rounds; ++round) {
      // A new scheduler for each round, so that none starts with what an earlier one had already
      // loaded. Making it and emptying the list stay outside the measured time.
      TDBAdvertisingScheduler scheduler(instance, db);
      hour->Clear();
      const double start = bench::WallSeconds();
      for (int h = 0; h < 24; ++h)
        for (int b = 1; b <= 4; ++b) {
          Ref<IPlaylist> block;
          // Times are in days, so h / 24.0 selects the hour: 6 adds 0.25. Blocks count from 1, as
          // in the booked entries.
          scheduler.GetAdBlock(b, block, day + h / 24.0);
          hour->Append(block, false);
        }
      blockTimes.push_back(bench::WallSeconds() - start);
      requests = scheduler.GetCampaignRequestCount();
    }
    std::printf(
        "GetAdBlock, 24 hours x 4 blocks, %d campaigns (50 per block): %.1f ms, "
        "%d campaign request(s) for the date (goal: 1)\n",
        kCampaigns, bench::Median(blockTimes) * 1000, requests);
    for (int round = 0; round < rounds; ++round) {
      const double start = bench::WallSeconds();
      // Every round takes the same list, as the previous call left it.
      const TAdvertisingUpdate update = UpdateAdvertising(instance, hour, db, nullptr);
      updateTimes.push_back(bench::WallSeconds() - start);
      // 24 hours x 4 blocks make 96 containers. A different count is reported, but the round's
      // time still enters the median.
      if (update.Inspected != 96)
        std::printf("unexpected: %d containers inspected\n", update.Inspected);
    }
    std::printf("UpdateAdvertising, a day of 96 advertising containers: %.1f ms\n",
                bench::Median(updateTimes) * 1000);

    const QString server = QString::fromUtf8(qgetenv("VELORA_TEST_PG"));
    if (server.isEmpty()) {
      std::printf("CloneDatabase to PostgreSQL: no server (VELORA_TEST_PG), skipped\n");
    } else {
      // Reads one setting from the connection string, up to the next semicolon or the end; a
      // missing one gives an empty string.
      const auto value = [&](const char* name) {
        return QRegularExpression(QStringLiteral("%1=([^;]*)").arg(QLatin1String(name)),
                                  QRegularExpression::CaseInsensitiveOption)
            .match(server)
            .captured(1);
      };
      std::vector<double> rates;
      for (int round = 0; round < rounds; ++round) {
        // A schema of the round's own, first on the search path of the copy's connection.
        const QString schema = QStringLiteral("velora_test_bench_") +
                               QUuid::createUuid().toString(QUuid::Id128).left(8);
        // The schema must exist before the copy creates its tables in it. This connection is a
        // temporary of its own, opened before PGOPTIONS is set.
        Exec(CreateSQLConnection(server), QStringLiteral("CREATE SCHEMA ") + schema);
        // The PostgreSQL client library reads this variable when it opens a connection, which
        // directs the copy's tables into the schema without changing CloneDatabase's arguments.
        qputenv("PGOPTIONS", QStringLiteral("-c search_path=%1").arg(schema).toUtf8());
        const double start = bench::WallSeconds();
        const QString report = CloneDatabase(
            db, kDialectPG, value("Server") + u':' + value("Port"), value("Database"),
            value("User_Name"), value("Password"), true, true, 0, true, 0, {}, nullptr);
        const double seconds = bench::WallSeconds() - start;
        qunsetenv("PGOPTIONS");
        Exec(CreateSQLConnection(server), QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema));
        // The row count comes from the first "<number> rows" in the report's text; without a match
        // it is 0, and so is the rate.
        const int rows =
            QRegularExpression(QStringLiteral("(\\d+) rows")).match(report).captured(1).toInt();
        rates.push_back(rows / seconds);
        if (round == 0) std::printf("CloneDatabase: %s\n", report.toUtf8().constData());
      }
      std::printf("CloneDatabase, SQLite to PostgreSQL: %.0f rows/s\n", bench::Median(rates));
    }
  } catch (const Exception& e) {
    std::printf("failed: %s\n", e.what());
  }
  // Reached after a failure too. The lists and the database reference made in the try block are
  // gone by now, before the instance is finalized.
  instance->GetDatabases()->Clear();
  instance->Finalize();
  return 0;
}
