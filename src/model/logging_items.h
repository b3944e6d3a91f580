// What the log interfaces report with each play: the logged item followed by the items expected
// to play after it on the playout playlist that holds it, each with its expected start, so that
// "%+a" and the like can name what comes next.
#pragma once

#include <vector>

#include "application/placeholders.h"
#include "model/item_types.h"
#include "model/playlist.h"

namespace velora {

// A new playlist: entry 0 is iItem, then up to "NextLoggingLimit" (section "Options" of the main
// category, default 10; 0 gives iItem alone) upcoming items of the included types from the
// playback control that holds iItem (else the first one), from the entry after the history and
// after the playing entries on, each entry's sttExpected set to the item's calculated start.
// Played, skipped and overflowing entries are passed over. Outside a playout instance the list
// holds iItem alone.
Ref<IPlaylist> GetLoggingItems(const Ref<IInstanceData>& iInstance, const Ref<IPlaylistItem>& iItem,
                               TPlaylistItemTypes iIncludeItemTypes);

// The entries of such a list in the form the log expander takes them: entry 0 without a start
// (the expander gives it the play's own), the others with their expected start.
std::vector<TLoggingItem> LoggingItemsOf(const Ref<IPlaylist>& iItems);

}  // namespace velora
