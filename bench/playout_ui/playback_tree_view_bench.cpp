// The playlist view over a 10,000-item playlist on the offscreen platform: the rebuild after one
// insertion at the top (wall and CPU time), a batch of 100 item changes (comments, which
// re-initialise their rows), painting a full 1920x1080 view and one update tick. Medians of
// VELORA_BENCH_ROUNDS (default 20) rounds; goals: sync under 5 ms, viewport under 16 ms, tick under
// 2 ms. The players are idle, so the paint and the tick measure the rows and the players' reads,
// not progress bars.
#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench_playlist_view.h"
#include "playout_ui/playlist/playback_tree_view.h"

using namespace velora;

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 20);
  bench::TPlaylistViewBench b(10000);
  const Ref<TPlaybackControl>& control = b.control;
  const std::vector<Ref<IPlaylistItem>>& items = b.items;
  int result = 0;
  {
    TPlaybackTreeView view(nullptr, b.bench.instance, control);
    view.resize(1920, 1080);
    view.show();
    bench::PumpUntilSettled();

    std::vector<double> sync, syncSettled, syncCpu, batch, paint, tick;
    for (int r = 0; r < rounds; ++r) {
      // Right after the insertion the view may wait for the playlist's lock while the playlist's
      // own prebuffer thread scans the list the insertion woke it for; once that thread is idle
      // again, the wall time is the view's alone (its thread's CPU time is that in either case).
      control->Insert(0, b.bench.instance->GetFactory()->CreateDummyPlaylistItem());
      double start = bench::WallSeconds();
      view.ForceUpdate();
      sync.push_back(bench::WallSeconds() - start);
      control->Delete(0);
      view.ForceUpdate();
      control->Insert(0, b.bench.instance->GetFactory()->CreateDummyPlaylistItem());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      start = bench::WallSeconds();
      const double cpu = bench::ThreadCpuSeconds();
      view.ForceUpdate();
      syncCpu.push_back(bench::ThreadCpuSeconds() - cpu);
      syncSettled.push_back(bench::WallSeconds() - start);
      control->Delete(0);
      view.ForceUpdate();

      {
        TUpdateScope update(*control);
        for (int i = 0; i < 100; ++i)
          items[size_t(i * 97)]->SetComment(QStringLiteral("round %1").arg(r));
      }
      start = bench::WallSeconds();
      bench::PumpUntilSettled();
      batch.push_back(bench::WallSeconds() - start);

      start = bench::WallSeconds();
      const QPixmap picture = view.grab();
      paint.push_back(bench::WallSeconds() - start);

      start = bench::WallSeconds();
      view.UpdateTick();
      tick.push_back(bench::WallSeconds() - start);
    }
    std::printf("playlist view, 10,000 items, %d rounds (medians)\n", rounds);
    std::printf(
        "  sync after one insertion at the top: %8.3f ms wall, %.3f ms once the engine is idle, "
        "%.3f ms CPU (goal < 5)\n",
        bench::Median(sync) * 1000, bench::Median(syncSettled) * 1000,
        bench::Median(syncCpu) * 1000);
    std::printf("  batch of 100 item changes:          %8.3f ms\n", bench::Median(batch) * 1000);
    std::printf("  paint of a 1920x1080 view:          %8.3f ms (goal < 16)\n",
                bench::Median(paint) * 1000);
    std::printf("  one update tick:                    %8.3f ms (goal < 2)\n",
                bench::Median(tick) * 1000);
  }
  return result;
}
