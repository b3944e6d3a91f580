// Loading a playlist file of containers, from the file to the laid-out parts of each container:
// 1,000 containers of 10 parts side by side, and 64 containers nested one in the other with 10
// parts on each level, as native files and as M3U files. After the table the time per item of each
// (containers and parts alike) is printed: a load linear in the items gives figures of the same
// order for both.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "application/factory.h"
#include "application/instance_data.h"
#include "bench_figures.h"
#include "exchange/exchange_module.h"
#include "exchange/nested_playlists.h"
#include "model/core_module.h"
#include "model/playlist.h"

namespace velora {
namespace {

constexpr int kWideContainers = 1000;
constexpr int kDepth = 64;
constexpr int kParts = 10;

struct TBench {
  TBench() {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &classes);
    instance->Initialize();
    Write(wide, test::WidePlaylistFile(kWideContainers, kParts, "Silence"));
    Write(deep, test::NestedPlaylistFile(kDepth, kParts, "Silence"));
    Write(wideM3U, test::WideM3UFile(kWideContainers, kParts));
    Write(deepM3U, test::NestedM3UFile("container", kDepth, kParts));
  }
  ~TBench() { instance->Finalize(); }
  static void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) std::abort();
  }

  QTemporaryDir root;
  TModuleClassList classes{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass()};
  Ref<TInstanceData> instance;
  const QString wide = root.filePath(QStringLiteral("wide.vrp"));
  const QString deep = root.filePath(QStringLiteral("deep.vrp"));
  const QString wideM3U = root.filePath(QStringLiteral("wide.m3u"));
  const QString deepM3U = root.filePath(QStringLiteral("deep.m3u"));
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

// Items in each file: the containers and their parts.
constexpr int64_t kWideItems = int64_t(kWideContainers) * (kParts + 1);
constexpr int64_t kDeepItems = int64_t(kDepth) * (kParts + 1);

void Load(benchmark::State& state, const QString& file, int64_t items) {
  IFactory& factory = *Bench().instance->GetFactory();
  for (auto _ : state) {
    Ref<IPlaylist> list = factory.CreatePlaylist();
    list->LoadFromFile(file);
    benchmark::DoNotOptimize(list->GetCount());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * items);
}

void BM_LoadWide(benchmark::State& state) { Load(state, Bench().wide, kWideItems); }
void BM_LoadNested(benchmark::State& state) { Load(state, Bench().deep, kDeepItems); }
void BM_LoadWideM3U(benchmark::State& state) { Load(state, Bench().wideM3U, kWideItems); }
void BM_LoadNestedM3U(benchmark::State& state) { Load(state, Bench().deepM3U, kDeepItems); }

BENCHMARK(BM_LoadWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadNested)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWideM3U)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadNestedM3U)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velora

int main(int argc, char** argv) {
  return velora::bench::RunBenchmarks(argc, argv, [](const velora::bench::TFigureReporter& r) {
    for (const char* format : {"", "M3U"}) {
      const double wide = r.CpuTime(std::string("BM_LoadWide") + format) / double(velora::kWideItems);
      const double deep = r.CpuTime(std::string("BM_LoadNested") + format) / double(velora::kDeepItems);
      if (wide <= 0 || deep <= 0) continue;
      std::printf("Time per item%s: %.2f us wide (%lld items), %.2f us nested %d deep (%lld items), nested / wide %.1f\n",
                  *format ? " of M3U" : "", wide * 1e3, static_cast<long long>(velora::kWideItems), deep * 1e3,
                  velora::kDepth, static_cast<long long>(velora::kDeepItems), deep / wide);
    }
  });
}
