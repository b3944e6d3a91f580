// What the playlist's time calculation works with beside the list itself: the wait options a list
// (or the playback control derived from it) hands the calculation, what a player tells it about an
// entry on air, and the two rules that put a time of day on the day or the hour nearest to a
// reference time.
//
// The calculation itself is TPlaylist::CalculateTimes (playlist_time.cpp). It gives every entry its
// expected start, holds entries for hard and soft fixed times, places backtimed entries so that they
// end on the fixed time below them, marks what a fixed time passes over, and reports the gap before
// a fixed time as the entry's underrun.
#pragma once

#include "framework/enum_helpers.h"
#include "framework/time_values.h"

namespace velora {

// btoWaitHard / btoWaitSoft: an entry with a hard / soft fixed time that would start early waits
// for its time (otherwise the gap is only reported). btoLiveRemaining: the playing entry's remaining
// duration counts from where it was started.
VELORA_ENUM(TBacktimingOption, "bto", (btoWaitHard, btoWaitSoft, btoLiveRemaining), ())
using TBacktimingOptions = TSet<TBacktimingOption>;

// What a player knows of an entry on air: whether it plays, its position, the position it was
// started from (seconds within the file) and when it started (date-time).
struct TItemPlaybackInfo {
  bool playing = false;
  TTimeValue position = 0;
  TTimeValue startPosition = 0;
  TDateTime startTime = 0;
};

// The date-time nearest to `ref` whose time of day is `tod`; exactly twelve hours away resolves to
// the later one.
TDateTime NearestDayOccurrence(TDateTime tod, TDateTime ref);
// The date-time nearest to `ref` whose minutes and seconds are those of `tod`; exactly half an hour
// away resolves to the later one.
TDateTime NearestHourOccurrence(TDateTime tod, TDateTime ref);

}  // namespace velora
