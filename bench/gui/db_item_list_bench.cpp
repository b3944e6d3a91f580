// The database item list on a library of 20,000 items in an SQLite file, and in a schema of its own
// on the PostgreSQL server named by VELORA_TEST_PG when one is named, offscreen. Printed per dialect:
// - SetFilter to the filled, sorted list, against the bare GET "/items" of the same answer, and
//   the ratio (goal under 1.5);
// - a re-sort by "Duration";
// - a scroll through all rows with the "Filename" column shown: the longest repaint (goal under
//   50 ms). Wall time, medians of VELORA_BENCH_ROUNDS rounds.
#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "application/database_list.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "bench_database.h"
#include "bench_support.h"
#include "framework/exception.h"
#include "framework/sql_access.h"
#include "model/core_module.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_schema.h"
#include "musicdb_ui/db_item_tree_view.h"

using namespace velora;

namespace {

constexpr int kItems = 20000;

void Exec(const Ref<ISQLConnection>& c, const QString& sql) {
  c->PrepareStatement(sql)->ExecuteUpdatePrepared();
}

void BuildLibrary(const Ref<ISQLConnection>& c) {
  c->BeginTransaction();
  Exec(c, QStringLiteral("INSERT INTO storages (name, defaultLocation) VALUES ('Music', '/music')"));
  QStringList rows;
  for (int i = 1; i <= kItems; ++i)
    rows << QStringLiteral(
                "(%1, 'Title %1', 'Artist %2', 'Music', 'File', 1, "
                "'/storages/1/files/pop/%1.mp3', %3, '2024-01-01 00:00:00.000')")
                .arg(i)
                .arg(i % 977)
                .arg(120 + i % 240);
  for (qsizetype i = 0; i < rows.size(); i += 500)
    Exec(c, QStringLiteral("INSERT INTO items (idx, title, artist, type, xmltype, storage, filename, "
                           "duration, created) VALUES ") +
                rows.mid(i, 500).join(u','));
  c->CommitTransaction();
}

// One dialect's figures; false when it needs a server and none is named.
bool RunDialect(const Ref<TInstanceData>& instance, const QString& dialect, int rounds) {
  QTemporaryDir dir;
  bench::TBenchDatabase target{dialect};
  if (!bench::PrepareBenchDatabase(target, dir)) return false;
  Ref<TBaseDBConnection> db;
  try {
    QString dbid;
    {
      Ref<ISQLConnection> sql = bench::ConnectBenchDatabase(target);
      dbid = CreateMusicDatabase(sql, dialect).DatabaseID;
      BuildLibrary(sql);
    }
    db = bench::NewBenchConnection(instance, target, dir, dbid);
    instance->GetDatabases()->Add(db);
    db->SetActiveSync();

    std::vector<double> bare, filled, resort, stalls;
    {
      TDBItemTreeView view(nullptr, instance, db);
      view.resize(1200, 700);
      view.show();
      // Once untimed: the backend's prepared statements and the database's pages are warm for both.
      db->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/items"), {}, nullptr, nullptr);
      view.SetFilter({});
      for (int round = 0; round < rounds; ++round) {
        double start = bench::WallSeconds();
        db->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/items"), {}, nullptr, nullptr);
        bare.push_back(bench::WallSeconds() - start);
        start = bench::WallSeconds();
        view.SetFilter({});
        filled.push_back(bench::WallSeconds() - start);
        if (view.RowCount() != kItems) throw EMessage(QStringLiteral("rows missing"));
        start = bench::WallSeconds();
        view.SetSortColumn(TDBItemTreeView::colDuration, Qt::AscendingOrder);
        resort.push_back(bench::WallSeconds() - start);
        view.SetSortColumn(TDBItemTreeView::colTitle, Qt::AscendingOrder);
        // Page by page through the whole list, each page painted before the next.
        QScrollBar* bar = view.verticalScrollBar();
        double longest = 0;
        for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->pageStep())) {
          start = bench::WallSeconds();
          bar->setValue(value);
          // Renders the rows now on the page, as the screen would.
          (void)view.viewport()->grab();
          longest = std::max(longest, bench::WallSeconds() - start);
        }
        stalls.push_back(longest);
      }
    }
    const double ratio = bench::Median(filled) / bench::Median(bare);
    const QByteArray name = dialect.toUtf8();
    std::printf("%s: GET /items (%d items): %.1f ms\n", name.constData(), kItems, bench::Median(bare) * 1000);
    std::printf("%s: SetFilter to the filled, sorted list: %.1f ms, ratio %.2f (goal under 1.5)\n", name.constData(),
                bench::Median(filled) * 1000, ratio);
    std::printf("%s: Re-sort by Duration: %.1f ms\n", name.constData(), bench::Median(resort) * 1000);
    std::printf("%s: Scroll through all rows, Filename shown: longest repaint %.1f ms (goal under 50)\n",
                name.constData(), bench::Median(stalls) * 1000);
  } catch (...) {
    if (db) instance->GetDatabases()->Remove(db);
    bench::DropBenchDatabase(target);
    throw;
  }
  instance->GetDatabases()->Remove(db);
  db.reset();
  bench::DropBenchDatabase(target);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 3);
  std::printf("Processor: %s\n", bench::ProcessorModel().c_str());
  QTemporaryDir root;
  TModuleClassList classes{&TCoreModule::ModuleClass()};
  auto instance = TInstanceData::Create(root.filePath(QStringLiteral("root")), {}, {}, {}, &classes);
  instance->Initialize();
  int exitCode = 0;
  try {
    RunDialect(instance, QString(kDialectSQLite), rounds);
    if (!RunDialect(instance, QString(kDialectPG), rounds))
      std::printf("PostgreSQL: not run (VELORA_TEST_PG names no server; scripts/test-servers/postgres.sh)\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "db_item_list_bench: %s\n", e.what());
    exitCode = 1;
  }
  instance->Finalize();
  return exitCode;
}
