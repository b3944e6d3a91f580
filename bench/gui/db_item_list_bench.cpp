// The database item list on a library of 20,000 items in an SQLite file, offscreen. Printed:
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
    const QString file = root.filePath(QStringLiteral("library.vrdb"));
    Ref<ISQLConnection> sql = CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(file));
    const QString dbid = CreateMusicDatabase(sql, kDialectSQLite).DatabaseID;
    BuildLibrary(sql);
    sql.reset();
    auto db = CreateObject<TDBConnectionLite>(instance);
    db->SetFilename(file);
    db->SetDatabaseID(dbid);
    instance->GetDatabases()->Add(db);
    db->SetActiveSync();

    TDBItemTreeView view(nullptr, instance, db);
    view.resize(1200, 700);
    view.show();
    std::vector<double> bare, filled, resort, stalls;
    // Once untimed: the backend's prepared statements and the file's pages are warm for both.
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
    const double ratio = bench::Median(filled) / bench::Median(bare);
    std::printf("GET /items (%d items): %.1f ms\n", kItems, bench::Median(bare) * 1000);
    std::printf("SetFilter to the filled, sorted list: %.1f ms, ratio %.2f (goal under 1.5)\n",
                bench::Median(filled) * 1000, ratio);
    std::printf("Re-sort by Duration: %.1f ms\n", bench::Median(resort) * 1000);
    std::printf("Scroll through all rows, Filename shown: longest repaint %.1f ms (goal under 50)\n",
                bench::Median(stalls) * 1000);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "db_item_list_bench: %s\n", e.what());
    exitCode = 1;
  }
  instance->Finalize();
  return exitCode;
}
