// What the playlist view's benchmarks share: an instance with the playout and playlist modules,
// playback control 0 filled in one update with dummy items ("Title i", "Artist i", 180 s), and a
// pump that runs the event loop until no work is in flight. Link velora_playout_ui.
#pragma once

#include <QApplication>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "bench_instance.h"
#include "framework/update_object.h"
#include "model/simple_items.h"
#include "playout/playback_control.h"
#include "playout/playout_module.h"

namespace velora::bench {

inline void PumpUntilSettled() {
  if (!WaitForNoWorkInFlight(std::chrono::seconds(30),
                             [] { QApplication::processEvents(QEventLoop::AllEvents, 5); }))
    throw std::runtime_error("the view did not settle");
}

inline TBenchInstanceOptions PlaylistViewInstanceOptions() {
  TBenchInstanceOptions options;
  options.modules = {&TPlayoutModule::ModuleClass(), &TPlaylistModule::ModuleClass()};
  return options;
}

class TPlaylistViewBench {
public:
  explicit TPlaylistViewBench(int count) : bench(PlaylistViewInstanceOptions()) {
    control = TPlaybackControl::Create(bench.instance, 0);
    TUpdateScope update(*control);
    for (int i = 0; i < count; ++i) {
      items.push_back(DummyItem(i));
      control->Add(items.back());
    }
  }
  ~TPlaylistViewBench() { control->Finalize(); }
  TPlaylistViewBench(const TPlaylistViewBench&) = delete;
  TPlaylistViewBench& operator=(const TPlaylistViewBench&) = delete;

  Ref<IPlaylistItem> DummyItem(int i) {
    Ref<IPlaylistItem> item = bench.instance->GetFactory()->CreateDummyPlaylistItem();
    item->SetTitle(QStringLiteral("Title %1").arg(i));
    item->SetArtist(QStringLiteral("Artist %1").arg(i));
    item->SetDuration(180);
    return item;
  }

  TBenchInstance bench;
  Ref<TPlaybackControl> control;
  // The items as added, in the list's order.
  std::vector<Ref<IPlaylistItem>> items;
};

}  // namespace velora::bench
