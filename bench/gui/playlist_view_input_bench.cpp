// The playlist view's input on a 3000-item playlist (offscreen): a drag move of 200 selected
// items to the settled view, a paste of 1000 items in the playlist format, and the context menu's
// opening step with every row selected. Medians of VELORA_BENCH_ROUNDS (default 20) rounds;
// goals: move under 50 ms, paste under 150 ms, menu under 20 ms.
#include <QApplication>
#include <QItemSelection>
#include <cstdio>
#include <vector>

#include "bench_playlist_view.h"
#include "gui/clipboard.h"
#include "playout_ui/playlist/playback_tree_view.h"

using namespace velora;

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 20);
  bench::TPlaylistViewBench b(3000);
  const Ref<TPlaybackControl>& control = b.control;
  // The clipboard holds 1000 items in the playlist format.
  {
    Ref<IPlaylist> thousand = b.bench.instance->GetFactory()->CreatePlaylist();
    for (int i = 0; i < 1000; ++i) thousand->Add(b.DummyItem(10000 + i));
    if (!CopyListToClipboard(thousand, {}, false)) throw std::runtime_error("no clipboard");
  }
  {
    TPlaybackTreeView view(nullptr, b.bench.instance, control);
    view.resize(1280, 720);
    view.show();
    view.ContextMenu();
    bench::PumpUntilSettled();

    std::vector<double> move, paste, menu;
    for (int r = 0; r < rounds; ++r) {
      // 200 rows spread over the list, dropped below row 2500.
      QItemSelection selection;
      auto& rows = view.Model().Root()->Children;
      for (int i = 0; i < 200; ++i) {
        const QModelIndex index = view.Model().IndexOf(rows[size_t(i * 12)].get());
        selection.select(index, index);
      }
      view.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      TPlaylistNode* target = rows[2500].get();
      double start = bench::WallSeconds();
      view.DropOn(&view, target, TDropMode::Below, {}, nullptr);
      bench::PumpUntilSettled();
      move.push_back(bench::WallSeconds() - start);

      view.selectionModel()->clear();
      view.setCurrentIndex({});
      start = bench::WallSeconds();
      view.PasteFromClipboard();
      bench::PumpUntilSettled();
      paste.push_back(bench::WallSeconds() - start);
      {
        TUpdateScope update(*control);
        while (control->GetCount() > 3000) control->Delete(control->GetCount() - 1);
      }
      bench::PumpUntilSettled();

      view.selectAll();
      start = bench::WallSeconds();
      view.PopupMenuPopup();
      menu.push_back(bench::WallSeconds() - start);
      view.selectionModel()->clear();
    }
    std::printf("playlist view input, 3,000 items, %d rounds (medians)\n", rounds);
    std::printf("  drag move of 200 selected items: %8.3f ms (goal < 50)\n", bench::Median(move) * 1000);
    std::printf("  paste of 1000 items:             %8.3f ms (goal < 150)\n", bench::Median(paste) * 1000);
    std::printf("  context menu, all rows selected: %8.3f ms (goal < 20)\n", bench::Median(menu) * 1000);
  }
  return 0;
}
