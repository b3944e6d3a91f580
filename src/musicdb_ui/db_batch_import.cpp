#include "musicdb_ui/db_batch_import.h"

#include <cmath>

#include "application/factory.h"
#include "application/item_types.h"
#include "model/item_metadata.h"
#include "model/playlist.h"
#include "model/playlist_item.h"

namespace velora {

namespace {

int HourOf(TDateTime value) { return DecodeDateTime(value).Hour; }

}  // namespace

TDBSlotPlaylists SplitPlaylists(const std::vector<Ref<IPlaylist>>& inputs, TDateTime firstSlot,
                                TPlaylistSplitMode mode, TTimeValue splitDuration, const QString& splitText,
                                const Ref<IInstanceData>& instance) {
  TDBSlotPlaylists outputs;
  IFactory& factory = FactoryOf(instance);
  auto newOutput = [&](TDateTime slot) {
    Ref<IPlaylist> playlist = factory.CreatePlaylist();
    playlist->SetBaseTime(slot);
    outputs.push_back({slot, playlist});
  };
  // Whole hours are counted in seconds, so that an hour added to a slot stays on the hour.
  TDateTime cursor = firstSlot;
  auto addOutput = [&] {
    newOutput(cursor);
    cursor = TimeValueToDateTime(std::round(DateTimeToTimeValue(cursor)) + 3600);
  };
  auto copyOf = [](const Ref<IPlaylistItem>& item) {
    return std::dynamic_pointer_cast<IPlaylistItem>(item->Clone());
  };

  if (mode == smNone) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      newOutput(TimeValueToDateTime(std::round(DateTimeToTimeValue(firstSlot)) + 3600.0 * double(i)));
      outputs.back().Playlist->Copy(inputs[i]);
      outputs.back().Playlist->SetBaseTime(outputs.back().Slot);
    }
    return outputs;
  }
  if (mode == smAutomatic) return outputs;

  const QString lowerText = splitText.toLower();
  bool startNew = true;
  for (const Ref<IPlaylist>& input : inputs) {
    for (int i = 0; i < input->GetCount(); ++i) {
      const Ref<IPlaylistItem> item = input->GetItem(i);
      switch (mode) {
        case smDuration: {
          if (startNew) addOutput();
          const Ref<IPlaylist>& last = outputs.back().Playlist;
          last->Add(copyOf(item));
          startNew = last->GetDuration() >= splitDuration;
          break;
        }
        case smFixedTime: {
          Ref<IPlaylistItem> copy = copyOf(item);
          const TTiming timing = copy->GetTiming();
          const int seconds = int(std::lround(DateTimeToTimeValue(copy->GetFixTime()))) % 86400;
          if ((timing == timHard || timing == timSoft) && seconds % 3600 == 0) {
            const int hour = seconds / 3600;
            while (HourOf(cursor) != hour) cursor = TimeValueToDateTime(std::round(DateTimeToTimeValue(cursor)) + 3600);
            addOutput();
            copy->SetTiming(timNormal);
            copy->SetFixTime(0);
          } else if (outputs.empty()) {
            addOutput();
          }
          outputs.back().Playlist->AddWithMetadata(copy, input->GetMetadata(i));
          break;
        }
        case smTitle:
        case smExactTitle: {
          const QString title = item->GetTitle();
          const bool match = mode == smTitle ? title.toLower().contains(lowerText) : title == splitText;
          if (match || outputs.empty()) addOutput();
          outputs.back().Playlist->Add(copyOf(item));
          break;
        }
        default: break;
      }
    }
  }
  return outputs;
}

}  // namespace velora
