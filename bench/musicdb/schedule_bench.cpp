// What the scheduling routes cost, on SQLite and, with VELORA_TEST_PG, PostgreSQL (median of the
// rounds, wall time; the hour loads also in CPU time of the thread):
// - 1,000 hour playlists of 20 entries (18 library entries, 2 of them customized, a container of
//   5 silences and an entry of no library) saved through "PUT /playlists/..." and loaded through
//   "GET", against plain statements with the same rows (DELETE and INSERTs per hour) and the same
//   data read: per hour one SELECT of the rows joined with their items and one of the slot's
//   version, each value the answer carries fetched. The answer of an entry carries its item's
//   class (column "xmltype"), type and whole duration ("totalduration"), which the plain SELECT
//   must read to have its effect; the effective duration ("duration"), artist and the item's XML
//   reach no answer here and are not read;
// - the time calculation of an hour template of 200 positions after one duration changed;
// - "GET /campaigns" over 2,000 campaigns, each with stations, regions and entries.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>
#include <functional>
#include <vector>

#include "application/factory.h"
#include "application/instance_data.h"
#include "bench_database.h"
#include "bench_support.h"
#include "framework/exception.h"
#include "framework/persistent_storage.h"
#include "framework/sql_access.h"
#include "framework/strings.h"
#include "model/core_module.h"
#include "model/item_metadata.h"
#include "model/playlist.h"
#include "model/playlist_item.h"
#include "musicdb/db_permissions.h"
#include "musicdb/db_schema.h"
#include "musicdb/db_templates.h"
#include "musicdb/sql_backend.h"

using namespace velora;

namespace {

Ref<IPersistentStorage> Request(TSQLDBBackend& backend, const char* method, const QString& path,
                                const QStringList& parameters,
                                Ref<IPersistentStorage> upload = nullptr) {
  TDBRequest r;
  r.Method = QString::fromLatin1(method);
  r.Document = path;
  r.Station = QStringLiteral("1");
  r.Parameters = TStringsAdapter::Create();
  for (const QString& p : parameters) r.Parameters->Add(p);
  r.UploadDocument = std::move(upload);
  return backend.ProcessRequest(r, nullptr);
}

QString HourPath(int hour) {
  return QStringLiteral("/playlists/2026/%1/%2/%3")
      .arg(hour / 24 / 28 + 1)
      .arg(hour / 24 % 28 + 1)
      .arg(hour % 24);
}

// The two loads compared, each a function of its own so that an instruction count (callgrind's
// inclusive cost) can tell them apart.
[[gnu::noinline]] void LoadHoursByRoute(TSQLDBBackend& backend, int hours) {
  for (int h = 0; h < hours; ++h) Request(backend, "GET", HourPath(h), {});
}
[[gnu::noinline]] void LoadHoursPlain(ISQLConnection& connection, ISQLPreparedStatement& select,
                                      ISQLPreparedStatement& version, int hours) {
  for (int h = 0; h < hours; ++h) {
    connection.BeginTransaction();
    const TDateTime slot = 46000 + h / 24.0;
    select.SetTimestampByName(QStringLiteral("slot"), slot);
    auto rows = select.ExecuteQueryPrepared();
    while (rows->Next()) {
      if (!rows->IsNull(1)) rows->GetInt(1);
      for (int column : {2, 3, 4, 5, 6, 8}) rows->GetString(column);
      rows->GetFloat(7);
    }
    version.SetTimestampByName(QStringLiteral("slot"), slot);
    auto info = version.ExecuteQueryPrepared();
    if (info->Next()) info->GetInt(1);
    connection.CommitTransaction();
  }
}

void Run(const bench::TBenchDatabase& db, const Ref<IInstanceData>& instance, int rounds, int hours) {
  auto connection = ConnectBenchDatabase(db);
  CreateMusicDatabase(connection, db.Dialect);
  Ref<TSQLDBBackend> backend;
  if (db.Dialect == kDialectPG)
    backend = CreateObject<TPostgreSQLDBBackend>(instance, connection, TDBBackendOptions{});
  else
    backend = CreateObject<TSQLiteDBBackend>(instance, connection, TDBBackendOptions{});
  const char* name = db.Dialect == kDialectPG ? "PostgreSQL" : "SQLite";
  IFactory& factory = FactoryOf(instance);

  // 18 library items.
  QStringList ids;
  for (int i = 0; i < 18; ++i) {
    auto item = CreateInstanceByClassID(factory.GetClasses(IID_IPlaylistItem), instance,
                                        QStringLiteral("Dummy"));
    auto entry = std::dynamic_pointer_cast<IPlaylistItem>(item);
    entry->SetTitle(QStringLiteral("Song %1").arg(i));
    entry->SetDuration(180 + i);
    ids << Request(*backend, "POST", QStringLiteral("/items"), {}, entry->Save(0))
               ->AsString()
               ->GetValue();
  }
  auto list = factory.CreatePlaylist();
  for (int i = 0; i < 18; ++i) {
    auto entry = factory.CreatePlaylistItemFromPersistentObject(
        Request(*backend, "GET", QStringLiteral("/items/") + ids[i], {})->AsObject());
    if (i < 2) {
      entry->SetCustomized(true);
      entry->SetTitle(QStringLiteral("Custom %1").arg(i));
    }
    list->Add(entry);
  }
  auto container = std::dynamic_pointer_cast<IPlaylistItem>(CreateInstanceByClassID(
      factory.GetClasses(IID_IPlaylistItem), instance, QStringLiteral("Container")));
  {
    auto tree = container->Save(0)->AsObject();
    auto items =
        tree->CreateObject(QStringLiteral("Playlist"))->CreateArray(QStringLiteral("Items"));
    for (int i = 0; i < 5; ++i) {
      auto e = items->AddObject();
      e->SetString(QStringLiteral("Class"), QStringLiteral("Silence"));
      e->SetString(QStringLiteral("Title"), QStringLiteral("Inner %1").arg(i));
      e->SetNumber(QStringLiteral("Duration"), 30);
    }
    container = factory.CreatePlaylistItemFromPersistentObject(tree);
  }
  list->Add(container);
  auto free = CreateInstanceByClassID(factory.GetClasses(IID_IPlaylistItem), instance,
                                      QStringLiteral("Dummy"));
  list->Add(std::dynamic_pointer_cast<IPlaylistItem>(free));
  const Ref<IPersistentStorage> upload = list->Save(0);

  // The loads are also measured in CPU time of this thread, which other work on a shared machine
  // disturbs less than wall time.
  std::vector<double> saveOurs, savePlain, loadOurs, loadPlain, loadOursCpu, loadPlainCpu;
  for (int round = 0; round < rounds; ++round) {
    double start = bench::WallSeconds();
    for (int h = 0; h < hours; ++h)
      Request(*backend, "PUT", HourPath(h), {QStringLiteral("force=1")}, upload);
    saveOurs.push_back(bench::WallSeconds() - start);
    start = bench::WallSeconds();
    double cpu = bench::ThreadCpuSeconds();
    LoadHoursByRoute(*backend, hours);
    loadOursCpu.push_back(bench::ThreadCpuSeconds() - cpu);
    loadOurs.push_back(bench::WallSeconds() - start);

    // The same rows by plain statements, one transaction per hour as the routes have.
    auto remove = connection->PrepareStatement(
        QStringLiteral("DELETE FROM playlist WHERE station=1 AND subplaylist=1 AND slot=:slot"));
    auto insert = connection->PrepareStatement(
        QStringLiteral("INSERT INTO playlist (station, subplaylist, slot, pos, item, duration, "
                       "xmldata, state, uniqueid) VALUES "
                       "(1, 1, :slot, :pos, :item, :duration, :xmldata, 'Normal', :uniqueid)"));
    auto info = connection->PrepareStatement(QStringLiteral(
        "DELETE FROM playlist_info WHERE station=1 AND subplaylist=1 AND slot=:slot"));
    auto infoInsert = connection->PrepareStatement(QStringLiteral(
        "INSERT INTO playlist_info (station, subplaylist, slot, version) VALUES (1, 1, :slot, 1)"));
    const QString containerXML = container->GetXML(false),
                  customXML = list->GetItem(0)->GetXML(false);
    start = bench::WallSeconds();
    for (int h = 0; h < hours; ++h) {
      const TDateTime slot = 46000 + h / 24.0;
      connection->BeginTransaction();
      remove->SetTimestampByName(QStringLiteral("slot"), slot);
      remove->ExecuteUpdatePrepared();
      for (int i = 0; i < 20; ++i) {
        insert->SetTimestampByName(QStringLiteral("slot"), slot);
        insert->SetIntByName(QStringLiteral("pos"), i);
        if (i < 18)
          insert->SetIntByName(QStringLiteral("item"), ids[i].toLongLong());
        else
          insert->SetNullByName(QStringLiteral("item"), ftInteger);
        insert->SetFloatByName(QStringLiteral("duration"), 180);
        if (i < 2 || i >= 18)
          insert->SetMemoByName(QStringLiteral("xmldata"), i == 18 ? containerXML : customXML);
        else
          insert->SetNullByName(QStringLiteral("xmldata"), ftMemo);
        insert->SetStringByName(QStringLiteral("uniqueid"), QString::number(i));
        insert->ExecuteUpdatePrepared();
      }
      info->SetTimestampByName(QStringLiteral("slot"), slot);
      info->ExecuteUpdatePrepared();
      infoInsert->SetTimestampByName(QStringLiteral("slot"), slot);
      infoInsert->ExecuteUpdatePrepared();
      connection->CommitTransaction();
    }
    savePlain.push_back(bench::WallSeconds() - start);
    // What the answer carries of each entry here: the entry's item, XML (customized and
    // library-less entries), state and unique ID, and its library item's class, title, duration
    // (the column "totalduration") and type; and the slot's version. Timing, fixed time, artist
    // and the item's XML are NULL or empty in these rows and put nothing into the answer.
    auto select = connection->PrepareStatement(
        QStringLiteral("SELECT p.item, p.xmldata, p.state, p.uniqueid, i.xmltype, i.title, "
                       "i.totalduration, i.type FROM playlist p LEFT JOIN items i ON i.idx=p.item "
                       "WHERE p.station=1 AND p.subplaylist=1 AND p.slot=:slot ORDER BY p.pos"));
    auto version = connection->PrepareStatement(
        QStringLiteral("SELECT version FROM playlist_info WHERE station=1 AND subplaylist=1 AND "
                       "slot=:slot"));
    start = bench::WallSeconds();
    cpu = bench::ThreadCpuSeconds();
    LoadHoursPlain(*connection, *select, *version, hours);
    loadPlainCpu.push_back(bench::ThreadCpuSeconds() - cpu);
    loadPlain.push_back(bench::WallSeconds() - start);
  }
  bench::PrintComparison(std::string(name) + ": save hours (route 62)", saveOurs, "plain SQL",
                         savePlain, "goal <= 3");
  bench::PrintComparison(std::string(name) + ": load hours (route 61)", loadOurs, "plain SQL",
                         loadPlain, "goal <= 3");
  bench::PrintComparison(std::string(name) + ": load hours, CPU", loadOursCpu, "plain SQL",
                         loadPlainCpu, "goal <= 3");

  // Campaigns: one per item, 2,000 items.
  connection->BeginTransaction();
  auto item =
      connection->PrepareStatement(QStringLiteral("INSERT INTO items (title) VALUES (:title)"));
  for (int i = 0; i < 2000; ++i) {
    item->SetStringByName(QStringLiteral("title"), QStringLiteral("Spot %1").arg(i));
    item->ExecuteUpdatePrepared();
  }
  connection->CommitTransaction();
  auto first =
      connection
          ->PrepareStatement(QStringLiteral("SELECT MIN(idx) FROM items WHERE title LIKE 'Spot %'"))
          ->ExecuteQueryPrepared();
  first->First();
  const int64_t firstSpot = first->GetInt(1);
  const auto campaign = JSONToPersistentStorage(QStringLiteral(
      R"([{"Description":"c","NotBefore":"2026-01-01T00:00:00","Stations":["1"],"Regions":[1,2],)"
      R"("Entries":[{"Weekday":1,"Hour":7,"Block":1},{"Weekday":2,"Hour":7,"Block":2}]}])"));
  for (int i = 0; i < 2000; ++i)
    Request(*backend, "PUT", QStringLiteral("/items/%1/campaigns").arg(firstSpot + i), {},
            campaign);
  std::vector<double> campaigns;
  int count = 0;
  for (int round = 0; round < rounds; ++round) {
    const double start = bench::WallSeconds();
    count =
        Request(*backend, "GET", QStringLiteral("/campaigns"), {QStringLiteral("date=2026-05-04")})
            ->AsArray()
            ->GetCount();
    campaigns.push_back(bench::WallSeconds() - start);
  }
  std::printf("%s: GET /campaigns of %d campaigns: %.1f ms\n", name, count,
              bench::Median(campaigns) * 1e3);
}

void TimeCalculation(int rounds) {
  auto t = CreateObject<TDBTemplate>(nullptr);
  {
    TUpdateScope update(*t);
    for (int i = 0; i < 200; ++i) {
      auto item = CreateObject<TDummyDBTemplateItem>(nullptr);
      item->SetDuration(15);
      if (i % 25 == 24) {
        item->SetTiming(i % 50 == 49 ? timHard : timSoft);
        item->SetFixTime((i + 1) * 15 / 86400.0);
        item->SetFixTimeFrame(10);
      }
      if (i % 40 == 10) item->SetTiming(timBacktimed);
      t->Add(item);
    }
  }
  std::vector<double> times;
  constexpr int kRepeats = 100;
  for (int round = 0; round < rounds; ++round) {
    const double start = bench::WallSeconds();
    for (int r = 0; r < kRepeats; ++r) {
      t->GetItem(r % 200)->SetDuration(15 + r % 3);
      t->CalculateTimes();
    }
    times.push_back((bench::WallSeconds() - start) / kRepeats);
  }
  std::printf("Time calculation of 200 positions after one change: %.3f ms\n",
              bench::Median(times) * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 5),
            hours = bench::EnvInt("VELORA_BENCH_HOURS", 1000);
  std::printf("Processor: %s\n", bench::ProcessorModel().c_str());
  TimeCalculation(rounds);
  QTemporaryDir root;
  TModuleClassList classes{&TCoreModule::ModuleClass()};
  auto instance =
      TInstanceData::Create(root.filePath(QStringLiteral("root")), {}, {}, {}, &classes);
  instance->Initialize();
  for (const QString& dialect : {kDialectSQLite, kDialectPG}) {
    QTemporaryDir dir;
    bench::TBenchDatabase db{dialect};
    try {
      if (!PrepareBenchDatabase(db, dir)) {
        std::printf("%s: no server (VELORA_TEST_PG), skipped\n", dialect.toUtf8().constData());
        continue;
      }
      Run(db, instance, rounds, hours);
    } catch (const Exception& e) {
      std::printf("%s: %s\n", dialect.toUtf8().constData(), e.what());
    }
    bench::DropBenchDatabase(db);
  }
  instance->Finalize();
  return 0;
}
