// Cutting loaded playlists into hour playlists for the batch import: the input playlists are one
// continuous run of items, cut by the chosen rule into outputs whose slots follow one another
// hour by hour from the first slot.
#pragma once

#include <vector>

#include "framework/interface.h"
#include "framework/time_values.h"
#include "model/playlist_storage.h"
#include "musicdb/db_tools.h"

namespace velora {

class IInstanceData;
class IPlaylist;

// The outputs, each a new playlist whose base time is its slot. smNone gives one output per input;
// smDuration starts a new output once the last one has reached `splitDuration` (items are never
// cut); smFixedTime starts one at every hard or soft fixed item on a full hour, moving the slot
// forward to that hour (possibly into the next day) and clearing the item's timing; smTitle
// before every item whose title holds `splitText` ignoring case, smExactTitle whose title is
// `splitText`. smAutomatic has no rule here and gives no output.
TDBSlotPlaylists SplitPlaylists(const std::vector<Ref<IPlaylist>>& inputs, TDateTime firstSlot,
                                TPlaylistSplitMode mode, TTimeValue splitDuration, const QString& splitText,
                                const Ref<IInstanceData>& instance);

}  // namespace velora
