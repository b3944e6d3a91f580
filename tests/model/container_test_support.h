// An instance with every item kind of the model registered (the core module loaded), the test
// device and the cueable test kind, for the tests of the playing kinds and the containers; and a
// readable form of a parts list.
#pragma once

#include "audio_file_support.h"
#include "framework/work_in_flight.h"
#include "model/container_items.h"
#include "model/region_container.h"
#include "model/simple_items.h"

namespace velora::test {

struct TKindsFixture : TAudioFileFixture {
  explicit TKindsFixture(const std::vector<TMainSetting>& settings = {}) : TAudioFileFixture(settings) {
    instance->Initialize();
    Factory().RegisterClass(IID_IPlaylistItem, CreateAdapter<TTestCueableItem>(), 0);
  }
  // Containers refresh their parts through a message of their own: the last refresh a test set
  // off is handled before the instance goes, and again before the process may exit.
  ~TKindsFixture() {
    WaitForNoWorkInFlight(std::chrono::minutes(2));
    instance->Finalize();
    WaitForNoWorkInFlight(std::chrono::minutes(2));
  }

  // A cueable part without audio: `duration` long, cued in at `cueIn`.
  Ref<TTestCueableItem> Part(const QString& title, double duration, double cueIn = 0) {
    auto item = CreateObject<TTestCueableItem>(instance);
    item->SetTitle(title);
    item->SetDuration(duration);
    if (cueIn > 0) item->SetCuePosition(ptCueIn, cueIn);
    return item;
  }
  template <class T>
  Ref<T> MakeKind(const QString& classID) {
    return std::dynamic_pointer_cast<T>(Factory().CreateObjectByClassID(IID_IPlaylistItem, classID));
  }
};

// "title@offset r<region> l<level>" of every entry, in order.
inline QStringList PartsText(const Ref<IMultiPlaylist>& parts) {
  QStringList lines;
  if (!parts) return lines;
  for (int i = 0; i < parts->GetCount(); ++i) {
    auto entry = parts->GetMultiMetadata(i);
    lines << QStringLiteral("%1@%2 r%3 l%4")
                 .arg(parts->GetItem(i)->GetTitle())
                 .arg(entry->GetOffset())
                 .arg(entry->GetRegion())
                 .arg(entry->GetLevel());
  }
  return lines;
}

// The item's content changes reach it as messages: waits until the item shows the expected value.
inline bool WaitForDuration(const Ref<IPlaylistItem>& item, double duration) {
  return PumpUntil([&] { return std::abs(item->GetDuration() - duration) < 1e-6; });
}

}  // namespace velora::test
