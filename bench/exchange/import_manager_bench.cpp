// The import manager over a day CSV of 2,000 lines: every block of every hour (24 hours x 4 blocks,
// hours split by fixed time, blocks by a duration of 15:00) against one LoadPlaylist of the same
// file. The manager keeps its importer for the file, so the file is read once and each hour split
// once (goal: ratio at most 1.3).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "application/database_list.h"
#include "application/factory.h"
#include "application/instance_data.h"
#include "bench_figures.h"
#include "exchange/exchange_module.h"
#include "exchange/item_database.h"
#include "exchange/playlist_import.h"
#include "framework/time_values.h"
#include "model/core_module.h"
#include "model/playlist.h"

namespace velora {
namespace {

constexpr int kLines = 2000;
constexpr int kItems = 100;
constexpr int kItemSeconds = 43;  // 2,000 items of 43 s fill a day

struct TBench {
  TBench() {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &classes);
    instance->Initialize();
    database = CreateObject<test::TPlainItemDatabase>(instance);
    database->uniqueID = QStringLiteral("bench");
    database->cloneItems = true;
    for (int i = 0; i < kItems; ++i) {
      Ref<IPlaylistItem> item = instance->GetFactory()->CreateDummyPlaylistItem();
      item->SetTitle(QStringLiteral("Item %1").arg(i));
      item->SetDuration(kItemSeconds);
      database->byID[QString::number(i)] = item;
    }
    instance->GetDatabases()->Add(std::dynamic_pointer_cast<IDatabase>(database));
    QByteArray csv;
    for (int i = 0; i < kLines; ++i) {
      const int seconds = i * kItemSeconds;
      csv += QStringLiteral("%1:%2,%3\r\n")
                 .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                 .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                 .arg(i % kItems)
                 .toLatin1();
    }
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(csv) != csv.size()) std::abort();
    out.close();
    settings = CreateObject<TPlaylistImportSettings>(instance);
    settings->SetSourceFolder(root.path());
    settings->SetFilenameFormat(QStringLiteral("day.csv"));
    settings->SetFileFormat(QStringLiteral("CSV"));
    settings->SetHourSplitMode(smFixedTime);
    settings->SetBlockSplitMode(smDuration);
    settings->SetBlockSplitParameter(QStringLiteral("15:00"));
  }
  ~TBench() { instance->Finalize(); }

  QTemporaryDir root;
  TModuleClassList classes{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass()};
  Ref<TInstanceData> instance;
  Ref<test::TPlainItemDatabase> database;
  Ref<TPlaylistImportSettings> settings;
  const QString file = root.filePath(QStringLiteral("day.csv"));
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

// The two runs compared, each a function of its own so that an instruction count (callgrind's
// inclusive cost per call) can tell them apart from the setup.
[[gnu::noinline]] int LoadWholeFileOnce(TBench& b) {
  auto importer = std::dynamic_pointer_cast<IPlaylistImporter>(
      b.instance->GetFactory()->CreateObjectByClassID(QString::fromLatin1(IPlaylistImporter::IID), "CSV"));
  return importer->LoadPlaylist(b.file, nullptr, kAllFileImportTasks, nullptr)->GetCount();
}

[[gnu::noinline]] int64_t EveryBlockOnce(TBench& b, TDateTime day) {
  int64_t items = 0;
  TPlaylistImportManager manager(b.instance, b.settings, nullptr);
  for (int hour = 0; hour < 24; ++hour)
    for (int block = 1; block <= 4; ++block) items += manager.GetPlaylist(day + hour / 24.0, block, 0)->GetCount();
  return items;
}

void BM_LoadWholeFile(benchmark::State& state) {
  TBench& b = Bench();
  for (auto _ : state) benchmark::DoNotOptimize(LoadWholeFileOnce(b));
}

void BM_ManagerEveryBlock(benchmark::State& state) {
  TBench& b = Bench();
  TDateTime day = 0;
  TryEncodeDateTime(2026, 12, 15, 0, 0, 0, 0, day);
  int64_t items = 0;
  for (auto _ : state) items += EveryBlockOnce(b, day);
  // Every item of the day lands in one of the blocks asked for.
  if (items != int64_t(state.iterations()) * kLines)
    state.SkipWithError("the blocks do not hold every item of the day");
}

BENCHMARK(BM_LoadWholeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerEveryBlock)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velora

int main(int argc, char** argv) {
  return velora::bench::RunBenchmarks(argc, argv, [](const velora::bench::TFigureReporter& r) {
    const double whole = r.CpuTime("BM_LoadWholeFile");
    const double blocks = r.CpuTime("BM_ManagerEveryBlock");
    if (whole <= 0 || blocks <= 0) return;
    std::printf("Every block of a day through the import manager / one whole-file load: %.2f (goal at most 1.3)\n",
                blocks / whole);
  });
}
