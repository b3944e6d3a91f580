// The music database connection on libraries of 5,000, 10,000 and 20,000 items, on SQLite and
// (with VELORA_TEST_PG) PostgreSQL. Printed:
// - CreatePlaylistItemAll without icons: the median of VELORA_BENCH_ROUNDS rounds (5 unless set)
//   and the time per item against the 5,000-item library (goal: linear, within 20 %);
// - on PostgreSQL, at 20,000 items: one playlist cache pass over 24 stored hours of 15 items, and
//   GetPlaylist of one hour while the pass runs against the same call idle (goal: at most twice).
// Wall time: the server's share counts.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "application/factory.h"
#include "application/instance_data.h"
#include "bench_database.h"
#include "bench_support.h"
#include "exchange/exchange_module.h"
#include "framework/exception.h"
#include "framework/time_values.h"
#include "model/core_module.h"
#include "model/playlist.h"
#include "musicdb/db_local_connection.h"

using namespace velora;

namespace {

// Run gives each library size a database of its own, fills it with plain SQL and then opens a
// TBaseDBConnection on it for the timed calls. The sizes go upwards because the smallest one sets
// the time per item that the others are compared with. At 20,000 items on PostgreSQL, StoreDay
// saves a day of playlists, and CacheWhileLoading caches them on a second thread while the main
// thread keeps loading one of them. Both count their hours from midnight of kDay, so the stored
// slots and the cached ones match.
const QDate kDay(2024, 5, 6);

void Exec(const Ref<ISQLConnection>& c, const QString& sql) {
  c->PrepareStatement(sql)->ExecuteUpdatePrepared();
}

void BuildLibrary(const Ref<ISQLConnection>& c, int iItems) {
  c->BeginTransaction();
  Exec(c,
       QStringLiteral("INSERT INTO storages (name, defaultLocation) VALUES ('Music', '/music')"));
  QStringList rows;
  // arg() replaces every occurrence of the lowest marker, so the first call fills number, title
  // and file name together: item 1000 becomes 'Title 1000', 'Artist 23' (1000 % 977) and
  // '1000.mp3'.
  for (int i = 1; i <= iItems; ++i)
    rows << QStringLiteral(
                "(%1, 'Title %1', 'Artist %2', 'Music', 'File', 1, '%1.mp3', 180.0, 180.0, "
                "'2024-01-01 00:00:00.000')")
                .arg(i)
                .arg(i % 977);
  // 500 rows to a statement: 5,000 items take 10 of them. mid() returns what is left when the last
  // batch is shorter.
  for (qsizetype i = 0; i < rows.size(); i += 500)
    Exec(c,
         QStringLiteral("INSERT INTO items (idx, title, artist, type, xmltype, storage, filename, "
                        "duration, totalduration, created) VALUES ") +
             rows.mid(i, 500).join(u','));
  c->CommitTransaction();
}

// 24 hours of 15 library items each, from 00:00 of kDay.
void StoreDay(TBaseDBConnection& db) {
  const TDateTime day = EncodeDate(kDay);
  for (int h = 0; h < 24; ++h) {
    QStringList ids;
    // Each hour gets its own items: hour 0 holds 1 to 15, hour 12 holds 181 to 195, hour 23 ends
    // at 360, well inside the smallest library.
    for (int i = 0; i < 15; ++i) ids << QString::number(h * 15 + i + 1);
    db.SavePlaylist(day + h / 24.0, 0, db.CreatePlaylistItemMulti(ids, false, nullptr));
  }
}

// The cache pass and GetPlaylist during it.
void CacheWhileLoading(TBaseDBConnection& db, int rounds) {
  const TDateTime day = EncodeDate(kDay);
  const TDateTime probe = day + 12 / 24.0;
  std::vector<double> idle;
  // At least 20 idle calls, even with the default of 5 rounds, so that the median the ratio
  // divides by is steadier.
  for (int i = 0; i < std::max(rounds, 20); ++i) {
    const double start = bench::WallSeconds();
    db.GetPlaylist(probe, 0);
    idle.push_back(bench::WallSeconds() - start);
  }
  db.SetPlaylistCacheHours(24);
  std::atomic<bool> done{false};
  double pass = 0;
  std::thread cacher([&] {
    const double start = bench::WallSeconds();
    try {
      db.CachePlaylists(day);
    } catch (const Exception& e) {
      std::printf("cache pass failed: %s\n", e.what());
    }
    pass = bench::WallSeconds() - start;
    // Set after the catch, so a pass that fails with an Exception still ends the loop below. pass
    // is a plain double: it is written before this and read only after join().
    done = true;
  });
  std::vector<double> busy;
  while (!done) {
    const double start = bench::WallSeconds();
    db.GetPlaylist(probe, 0);
    busy.push_back(bench::WallSeconds() - start);
  }
  cacher.join();
  const double idleMedian = bench::Median(idle);
  // Empty when the pass ended before the first check of done; the ratio then prints as 0.
  const double busyMedian = busy.empty() ? 0 : bench::Median(busy);
  std::printf("pg, playlist cache pass over 24 hours of 15 items: %.1f ms; GetPlaylist idle "
              "%.2f ms, during the pass %.2f ms (median of %zu), ratio %.2f (goal <= 2)\n",
              pass * 1000, idleMedian * 1000, busyMedian * 1000, busy.size(),
              idleMedian > 0 ? busyMedian / idleMedian : 0.0);
}

void Run(const Ref<TInstanceData>& instance, const QString& dialect, int rounds) {
  double perItemAt5000 = 0;
  // VELORA_BENCH_MAX_ITEMS leaves the larger libraries out (an instruction count of one size).
  const int maxItems = bench::EnvInt("VELORA_BENCH_MAX_ITEMS", 20000);
  for (int items : {5000, 10000, 20000}) {
    // The sizes ascend, so the first one over the limit ends the loop: a limit of 12000 runs 5,000
    // and 10,000.
    if (items > maxItems) break;
    QTemporaryDir dir;
    bench::TBenchDatabase target{dialect};
    if (!bench::PrepareBenchDatabase(target, dir)) {
      std::printf("%s: no server (VELORA_TEST_PG), skipped\n", qPrintable(dialect));
      return;
    }
    Ref<TBaseDBConnection> db;
    try {
      QString dbid;
      {
        Ref<ISQLConnection> sql = bench::ConnectBenchDatabase(target);
        dbid = CreateMusicDatabase(sql, dialect).DatabaseID;
        BuildLibrary(sql, items);
      }
      db = bench::NewBenchConnection(instance, target, dir, dbid);
      db->SetActiveSync();
      std::vector<double> times;
      int count = 0;
      for (int round = 0; round < rounds; ++round) {
        const double start = bench::WallSeconds();
        count = db->CreatePlaylistItemAll(false, nullptr)->GetCount();
        times.push_back(bench::WallSeconds() - start);
      }
      const double median = bench::Median(times);
      const double perItem = median / items;
      // Stays 0 when the 5,000-item run failed; the larger libraries then print a ratio of 0.00.
      if (items == 5000) perItemAt5000 = perItem;
      std::printf("%s, %d items: CreatePlaylistItemAll %.1f ms (median of %d, %d items made), "
                  "per item %.2f us, %.2f x the 5,000-item library's (goal 0.8 .. 1.2)\n",
                  qPrintable(dialect), items, median * 1000, rounds, count, perItem * 1e6,
                  perItemAt5000 > 0 ? perItem / perItemAt5000 : 0.0);
      if (dialect == kDialectPG && items == 20000) {
        StoreDay(*db);
        CacheWhileLoading(*db, rounds);
      }
    } catch (const Exception& e) {
      std::printf("%s, %d items: failed: %s\n", qPrintable(dialect), items, e.what());
    }
    // Reached after a failure too, so one failed size neither keeps its schema nor stops the next.
    // The connection goes first, because DROP SCHEMA waits for locks that other sessions hold.
    db.reset();
    // NewBenchConnection set this for the whole process; left in place, later connections would
    // start on the search path of a dropped schema.
    qunsetenv("PGOPTIONS");
    bench::DropBenchDatabase(target);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 5);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("Processor: %s\n", bench::ProcessorModel().c_str());
  QTemporaryDir root;
  TModuleClassList classes{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass()};
  auto instance =
      TInstanceData::Create(root.filePath(QStringLiteral("root")), {}, {}, {}, &classes);
  instance->Initialize();
  for (const QString& dialect : {QString(kDialectSQLite), QString(kDialectPG)})
    Run(instance, dialect, rounds);
  instance->Finalize();
  return 0;
}
