// The CSV library file of a music database of 20,000 items in an SQLite file: its export against
// fetching the items' data alone (the export should add little: goal at most 1.5, which a column
// search per field or a quadratic padding pass would miss), and the import of that file back, in
// which nothing changes (time per line). The ratio is the median of paired rounds of the two.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "application/factory.h"
#include "application/instance_data.h"
#include "bench_figures.h"
#include "bench_support.h"
#include "exchange/db_filters.h"
#include "exchange/exchange_module.h"
#include "framework/persistent_storage.h"
#include "framework/sql_access.h"
#include "model/core_module.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_schema.h"
#include "bench_library.h"

namespace velora {

constexpr int kItems = 20000;

namespace {

struct TBench {
  TBench() {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &classes);
    instance->Initialize();
    database = bench::CreateBenchLibrary(instance, root.path());
    for (int i = 0; i < kItems; ++i) {
      Ref<IFilePlaylistItem> item = instance->GetFactory()->CreateFilePlaylistItem(
          root.filePath(QStringLiteral("song%1.mp3").arg(i)), {});
      item->SetTitle(QStringLiteral("Song %1, take %2").arg(i).arg(i % 7));
      item->SetArtist(QStringLiteral("Artist %1").arg(i % 300));
      item->SetDuration(180 + i % 60 + 0.5);
      item->SetCuePosition(ptRamp1, 5 + i % 10);
      // Attributes first met late in the list: early lines are padded by the post-processing.
      item->GetAttributes()->SetValue(QStringLiteral("Attr%1").arg(i / 2000), QStringLiteral("v%1").arg(i));
      database->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"));
    }
    CreateObject<TCSVDBExporter>(instance)->ExportAll(database, csv, nullptr);
  }
  ~TBench() {
    database.reset();
    instance->Finalize();
  }

  QTemporaryDir root;
  TModuleClassList classes{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass()};
  Ref<TInstanceData> instance;
  Ref<TDBConnectionLite> database;
  const QString csv = root.filePath(QStringLiteral("library.csv"));
  const QString out = root.filePath(QStringLiteral("export.csv"));
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

void BM_FetchAll(benchmark::State& state) {
  TBench& b = Bench();
  for (auto _ : state)
    if (b.database->GetPlaylistItemDataAll(false, nullptr)->GetCount() != kItems)
      state.SkipWithError("not every item was fetched");
}

void BM_CSVExport(benchmark::State& state) {
  TBench& b = Bench();
  for (auto _ : state) CreateObject<TCSVDBExporter>(b.instance)->ExportAll(b.database, b.out, nullptr);
}

void BM_CSVImport(benchmark::State& state) {
  TBench& b = Bench();
  for (auto _ : state) {
    Ref<IPlaylist> modified = b.instance->GetFactory()->CreatePlaylist();
    Ref<IPlaylist> added = b.instance->GetFactory()->CreatePlaylist();
    CreateObject<TCSVDBImporter>(b.instance)->ImportFile(b.database, b.csv, modified, added, nullptr);
    if (modified->GetCount() + added->GetCount() != 0) state.SkipWithError("the import changed items");
  }
}

// The CPU seconds of one fetch of every item's data, or of one export.
double TimedFetch(TBench& b) {
  const double before = bench::ProcessCpuSeconds();
  if (b.database->GetPlaylistItemDataAll(false, nullptr)->GetCount() != kItems) std::abort();
  return bench::ProcessCpuSeconds() - before;
}
double TimedExport(TBench& b) {
  const double before = bench::ProcessCpuSeconds();
  CreateObject<TCSVDBExporter>(b.instance)->ExportAll(b.database, b.out, nullptr);
  return bench::ProcessCpuSeconds() - before;
}

// The export against the fetch as the median of paired rounds, in turn export first and fetch
// first: a change of the machine's load between the two tables' runs would move a ratio of their
// separate times more than the export's own cost does.
double PairedExportRatio(int iRounds) {
  TBench& b = Bench();
  TimedExport(b);
  TimedFetch(b);
  std::vector<double> ratios;
  for (int round = 0; round < iRounds; ++round) {
    double exported = 0, fetched = 0;
    if (round % 2 == 0) {
      exported = TimedExport(b);
      fetched = TimedFetch(b);
    } else {
      fetched = TimedFetch(b);
      exported = TimedExport(b);
    }
    ratios.push_back(fetched > 0 ? exported / fetched : 0);
  }
  return bench::Median(ratios);
}

BENCHMARK(BM_FetchAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CSVExport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CSVImport)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace velora

int main(int argc, char** argv) {
  return velora::bench::RunBenchmarks(argc, argv, [](const velora::bench::TFigureReporter& r) {
    const int rounds = velora::bench::EnvInt("VELORA_BENCH_ROUNDS", 11);
    std::printf("CSV export of 20,000 items / fetching their data: %.2f (median of %d paired rounds of process "
                "CPU time; goal at most 1.5)\n",
                velora::PairedExportRatio(rounds), rounds);
    const double imported = r.CpuTime("BM_CSVImport/iterations:1");
    if (imported > 0)
      std::printf("CSV import of the export back: %.1f us per line\n", imported * 1000.0 / (velora::kItems + 1));
  });
}
