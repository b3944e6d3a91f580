// A silence item of the tests: it plays, cues and fits into containers without any audio file.
#pragma once

#include "framework/instance_data.h"
#include "model/simple_items.h"

namespace velora::test {

inline Ref<IPlaylistItem> SilenceItem(const Ref<IInstanceData>& instance, const QString& title,
                                      TTimeValue seconds = 5) {
  auto item = CreateObject<TSilencePlaylistItem>(instance);
  item->SetTitle(title);
  item->SetDuration(seconds);
  return item;
}

}  // namespace velora::test
