// The playlist's time calculation over 1,000 and 10,000 entries of three kinds of list: all normal;
// a hard fixed entry every 60 entries with two backtimed entries before each; and one hard entry at
// the end whose fixed time comes early, so that it passes over most of the list. Also one edit of
// the list (an entry moved) up to the end of its EndUpdate, which recalculates once. After the table
// the 10,000-entry time of each is printed as a multiple of its 1,000-entry time: a linear
// calculation gives about 10. There is no target yet.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <string>

#include "bench_figures.h"
#include "application/instance_data.h"
#include "model/core_module.h"
#include "model/playlist.h"
#include "model/simple_items.h"

namespace velora {
namespace {

enum TShape { kAllNormal, kFixedBlocks, kOverflowAtEnd };

constexpr double kTen = 10.0 / 24;  // 10:00:00 as a time of day

struct TBench {
  TBench() {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &classes);
    instance->Initialize();
  }
  ~TBench() {
    lists.clear();
    instance->Finalize();
  }

  Ref<IPlaylistItem> Entry(TTimeValue duration, TTiming timing, TDateTime fixTime) {
    auto item = CreateObject<TDummyPlaylistItem>(instance);
    item->SetDuration(duration);
    item->SetTiming(timing);
    item->SetFixTime(fixTime);
    return item;
  }

  Ref<TPlaylist> Build(TShape shape, int count) {
    auto list = CreateObject<TPlaylist>(instance);
    list->SetBaseTime(kTen);
    TUpdateScope update(*list);
    for (int i = 0; i < count; ++i) {
      // A fixed time of day reaches back at most twelve hours: to pass over most of the list, the
      // list must play for less (11.1 hours at any length).
      const TTimeValue duration = shape == kOverflowAtEnd ? 40000.0 / count : 150 + i % 90;
      TTiming timing = timNormal;
      TDateTime fixTime = 0;
      if (shape == kFixedBlocks && i % 60 == 59) {
        timing = timHard;
        // A block of 60 entries plays for about 3.2 hours: some blocks leave a gap, some are cut.
        fixTime = kTen + (i / 60 + 1) * 3.2 / 24;
        fixTime -= std::floor(fixTime);
      } else if (shape == kFixedBlocks && i % 60 >= 57) {
        timing = timBacktimed;
      } else if (shape == kOverflowAtEnd && i == count - 1) {
        timing = timHard;
        fixTime = kTen + 0.5 / 24;  // 10:30:00: nearly everything above starts later
      }
      list->Add(Entry(duration, timing, fixTime));
    }
    return list;
  }

  TPlaylist& List(TShape shape, int count) {
    auto& list = lists[{shape, count}];
    if (!list) list = Build(shape, count);
    return *list;
  }

  QTemporaryDir root;
  TModuleClassList classes{&TCoreModule::ModuleClass()};
  Ref<TInstanceData> instance;
  std::map<std::pair<TShape, int>, Ref<TPlaylist>> lists;
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

// One calculation: Invalidate runs the list's recalculation at the end of its update.
void Calculate(benchmark::State& state, TShape shape) {
  TPlaylist& list = Bench().List(shape, int(state.range(0)));
  list.Invalidate();  // the first run marks the entries; the timed ones find them unchanged
  for (auto _ : state) list.Invalidate();
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  int overflowing = 0;
  for (int i = 0; i < list.GetCount(); ++i)
    if (list.GetMetadata(i)->GetStatusFlags().Contains(pisfOverflow)) ++overflowing;
  state.counters["overflowing"] = overflowing;
}

void BM_CalculateAllNormal(benchmark::State& state) { Calculate(state, kAllNormal); }
void BM_CalculateFixedBlocks(benchmark::State& state) { Calculate(state, kFixedBlocks); }
void BM_CalculateOverflowAtEnd(benchmark::State& state) { Calculate(state, kOverflowAtEnd); }

// An entry near the top moved down by one and back: each move is one update, one calculation, and
// new times for the two entries involved.
void BM_EditUpToEndUpdate(benchmark::State& state) {
  TPlaylist& list = Bench().List(kFixedBlocks, int(state.range(0)));
  bool down = true;
  for (auto _ : state) {
    list.Move(down ? 10 : 11, down ? 11 : 10);
    down = !down;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_CalculateAllNormal)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalculateFixedBlocks)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalculateOverflowAtEnd)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditUpToEndUpdate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velora

int main(int argc, char** argv) {
  // Each run's time per calculation, then the 10,000-entry time as a multiple of the 1,000-entry one.
  return velora::bench::RunBenchmarks(argc, argv, [](const velora::bench::TFigureReporter& r) {
    for (const char* name :
         {"BM_CalculateAllNormal", "BM_CalculateFixedBlocks", "BM_CalculateOverflowAtEnd", "BM_EditUpToEndUpdate"}) {
      const double small = r.CpuTime(std::string(name) + "/1000");
      const double large = r.CpuTime(std::string(name) + "/10000");
      if (small <= 0 || large <= 0) continue;
      std::printf("%s: %.3f ms per run over 10,000 entries, %.1f x the time over 1,000 (linear: about 10)\n", name,
                  large, large / small);
    }
  });
}
