// The playlist view's input on a 3000-item playlist (offscreen): a drag move of 200 selected
// items to the settled view, a paste of 1000 items in the playlist format, and the context menu's
// opening step with every row selected. Medians of VELORA_BENCH_ROUNDS (default 20) rounds;
// goals: move under 50 ms, paste under 150 ms, menu under 20 ms.
#include <QApplication>
#include <QItemSelection>
#include <cstdio>
#include <vector>

#include "bench_instance.h"
#include "framework/update_object.h"
#include "gui/clipboard.h"
#include "model/simple_items.h"
#include "playout/playback_control.h"
#include "playout/playout_module.h"
#include "playout_ui/playback_tree_view.h"

using namespace velora;

namespace {

void Pump() {
  if (!WaitForNoWorkInFlight(std::chrono::seconds(30),
                             [] { QApplication::processEvents(QEventLoop::AllEvents, 5); }))
    throw std::runtime_error("the view did not settle");
}

Ref<IPlaylistItem> Item(bench::TBenchInstance& b, int i) {
  Ref<IPlaylistItem> item = b.instance->GetFactory()->CreateDummyPlaylistItem();
  item->SetTitle(QStringLiteral("Title %1").arg(i));
  item->SetArtist(QStringLiteral("Artist %1").arg(i));
  item->SetDuration(180);
  return item;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 20);
  bench::TBenchInstanceOptions options;
  options.modules = {&TPlayoutModule::ModuleClass(), &TPlaylistModule::ModuleClass()};
  bench::TBenchInstance b(options);
  Ref<TPlaybackControl> control = TPlaybackControl::Create(b.instance, 0);
  {
    TUpdateScope update(*control);
    for (int i = 0; i < 3000; ++i) control->Add(Item(b, i));
  }
  // The clipboard holds 1000 items in the playlist format.
  {
    Ref<IPlaylist> thousand = b.instance->GetFactory()->CreatePlaylist();
    for (int i = 0; i < 1000; ++i) thousand->Add(Item(b, 10000 + i));
    if (!CopyListToClipboard(thousand, {}, false)) throw std::runtime_error("no clipboard");
  }
  {
    TPlaybackTreeView view(nullptr, b.instance, control);
    view.resize(1280, 720);
    view.show();
    view.ContextMenu();
    Pump();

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
      Pump();
      move.push_back(bench::WallSeconds() - start);

      view.selectionModel()->clear();
      view.setCurrentIndex({});
      start = bench::WallSeconds();
      view.PasteFromClipboard();
      Pump();
      paste.push_back(bench::WallSeconds() - start);
      {
        TUpdateScope update(*control);
        while (control->GetCount() > 3000) control->Delete(control->GetCount() - 1);
      }
      Pump();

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
  control->Finalize();
  return 0;
}
