// The playlist's time calculation, SkipToTime and BalanceFixTimes.
//
// The calculation makes one pass over the list; a fixed-time entry adds a walk upward that stops at
// the first entry that starts in time, so a list of fixed blocks stays linear. It runs under the
// list's update (the records share the list's lock) and brackets every record in one update of its
// own, so each record whose times or status flags moved tells the list once, with bit 0x40 only:
// that produces a "PLAYLIST_METADATACHANGE" but never a second calculation.
#include "model/playlist_time.h"

#include <algorithm>
#include <cmath>

#include "application/instance_services.h"
#include "model/playlist.h"
#include "model/simple_items.h"

namespace velora {

namespace {

constexpr uint32_t CHANGE_TIMES_RECALCULATED = 0x2;
constexpr double kHour = 1.0 / 24;

double Trunc(double value) { return std::trunc(value); }
double Frac(double value) { return value - std::trunc(value); }

bool IsHistory(TPlaylistItemState state) { return state == pisPlayed || state == pisSkipped; }

void ChangeStatusFlags(IPlaylistItemMetadata& metadata, TPlaylistItemStatusFlags add,
                       TPlaylistItemStatusFlags remove) {
  metadata.SetStatusFlags((metadata.GetStatusFlags() - remove) + add);
}

const TPlaylistItemStatusFlags kFixedTimeMarks{pisfFixedStart, pisfFixedStartWait, pisfOverflow};

// An entry passed over by a fixed time: it will not start before it.
void MarkOverflow(IPlaylistItemMetadata& metadata) {
  ChangeStatusFlags(metadata, {pisfOverflow}, {pisfFixedStart});
  metadata.SetCalculatedDuration(cdtUnderrun, 0);
}

}  // namespace

// Both rules compare in whole milliseconds: a date-time of this century carries about a
// microsecond of rounding noise, which must decide neither an exact tie nor whether the candidate
// lies before or after the reference.
static int64_t Milliseconds(double days) { return std::llround(days * 86400000.0); }

// `candidate` lies `offset` after the reference (negative: before it); a period later or earlier
// when the next occurrence going forward is more than half a period away, or not.
static TDateTime Nearest(TDateTime candidate, double offset, double period) {
  const int64_t diff = Milliseconds(offset);
  const int64_t length = Milliseconds(period);
  const int64_t forward = diff >= 0 ? diff : diff + length;
  if (forward * 2 > length) return diff > 0 ? candidate - period : candidate;
  return diff < 0 ? candidate + period : candidate;
}

TDateTime NearestDayOccurrence(TDateTime tod, TDateTime ref) {
  return Nearest(Trunc(ref) + tod, tod - Frac(ref), 1);
}

TDateTime NearestHourOccurrence(TDateTime tod, TDateTime ref) {
  const double inHour = Frac(tod * 24) / 24;
  return Nearest(Trunc(ref * 24) / 24 + inHour, inHour - Frac(ref * 24) / 24, kHour);
}

TItemPlaybackInfo TPlaylist::GetItemPlaybackInfo(int) { return {}; }

TBacktimingOptions TPlaylist::GetTimeCalculationFlags() { return {btoWaitHard}; }

TDateTime TPlaylist::GetTimeBase() { return fBaseTime; }

bool TPlaylist::IsSkippedInTiming(const Ref<IPlaylistItem>&) { return false; }

void TPlaylist::CalculateTimes(TDateTime iTimeBase) {
  TUpdateScope update(*this);
  const TBacktimingOptions options = GetTimeCalculationFlags();
  auto* services = InterfaceCast<IInstanceServices>(GetInstance().get());
  const TDateTime now = services ? services->FakeNow() : LocalNow();

  TDateTime t = 0;  // the running time
  bool known = false;  // t is a date-time, not a time from the list's start
  if (iTimeBase <= 0) {
    fBacktimingBaseTime = 0;
  } else {
    fBacktimingBaseTime = NearestDayOccurrence(Frac(iTimeBase), now);
    t = fBacktimingBaseTime;
    known = true;
  }
  TTimeValue offsetSum = 0;
  bool valid = true;  // the end of the entries so far is known
  TDateTime lastBreak = -1;
  fFixedTime = -1;
  fFixedTimeItem = nullptr;
  fDuration = 0;
  fEffectiveDuration = 0;
  fActiveDuration = 0;
  fRemainingCount = 0;

  const int count = int(fItems.size());
  std::vector<Ref<IPlaylistItemMetadata>> records;
  records.reserve(size_t(count));
  for (int i = 0; i < count; ++i) records.push_back(DoGetPlaylistItemMetadata(i));
  size_t opened = 0;
  auto closeRecords = [&] {
    for (size_t r = 0; r < opened; ++r) records[r]->EndUpdate();
    opened = 0;
  };

  try {
    for (; opened < records.size(); ++opened) records[opened]->BeginUpdate();

    for (int i = 0; i < count; ++i) {
      const Ref<IPlaylistItem> item = DoGetPlaylistItem(i);
      IPlaylistItemMetadata& m = *records[size_t(i)];
      const TTimeValue epd = item->GetEffectivePlaybackDuration();
      fEffectiveDuration += epd;
      fDuration += i == count - 1 ? item->GetAudibleDuration() : epd;
      const TPlaylistItemState state = m.GetState();
      if (state == pisNormal || state == pisPlaying) {
        ++fRemainingCount;
        fActiveDuration += epd;
      }
      // Padded entries lie on the multi-track timeline after the unpadded entries above them.
      const TTimeValue padding = item->GetPadding();
      m.SetCalculatedDuration(cdtOffset, padding + offsetSum);
      if (padding == 0) offsetSum += epd;

      const TItemPlaybackInfo playback = GetItemPlaybackInfo(i);
      m.SetCalculatedDuration(cdtUnderrun, 0);
      m.SetCalculatedDuration(cdtRemaining, item->GetDuration());
      ChangeStatusFlags(m, {}, kFixedTimeMarks);
      m.SetStartTime(sttSinceLastBreak, lastBreak == -1 ? -1 : t - lastBreak);
      if (Supports<IBreakPlaylistItem>(item)) lastBreak = t;

      const TTiming timing = item->GetTiming();
      const TPlaylistItemCapabilities caps = item->GetCapabilities();
      valid = valid || timing == timHard || timing == timSoft || (playback.playing && caps.Contains(picCueable));

      if (state == pisPlaying) {
        const TDateTime started = m.GetStartTime(sttStarted);
        const TTimeValue left = item->GetEffectivePlaybackEnd() - playback.startPosition;
        m.SetStartTime(sttCalculated, started);
        t = started + TimeValueToDateTime(left);
        known = true;
        if (options.Contains(btoLiveRemaining)) m.SetCalculatedDuration(cdtRemaining, left);
        // Whatever waits above the entry on air has been passed over.
        for (int k = 0; k < i; ++k)
          if (records[size_t(k)]->GetState() == pisNormal) MarkOverflow(*records[size_t(k)]);
      } else if (IsHistory(state)) {
        m.SetStartTime(sttCalculated, m.GetStartTime(sttStarted));
      } else if (!valid) {
        m.SetStartTime(sttCalculated, -1);
      } else {
        const TTiming effective = padding > 0 || IsSkippedInTiming(item) ? timExcluded : timing;
        switch (effective) {
          case timHard:
          case timSoft: {
            // The fixed-time block: this entry with the backtimed entries directly above it.
            const TDateTime reference = known ? t : now + t;
            const TDateTime fixTime = item->GetFixTime();
            TDateTime target = item->GetOptions().Contains(pioHourlyFixTime) ? NearestHourOccurrence(fixTime, reference)
                                                                             : NearestDayOccurrence(fixTime, reference);
            // The anchor is what must be heard at the fixed time; the item is heard from its cue-in,
            // so only the part of the anchor behind the cue-in moves the start.
            if (caps.Contains(picCueable)) {
              const TTimeValue anchor = item->GetEffectiveCuePosition(ptAnchor);
              const TTimeValue cueIn = item->GetEffectiveCuePosition(ptCueIn);
              if (anchor > 0 && anchor > cueIn) target -= TimeValueToDateTime(anchor - cueIn);
            }
            const int frame = item->GetFixTimeFrame();
            const bool wait = (timing == timHard && options.Contains(btoWaitHard)) ||
                              (timing == timSoft && options.Contains(btoWaitSoft));

            // Of several consecutive entries with the same fixed time only the last is placed on it.
            int k = i - 1;
            for (; k >= 0; --k) {
              const Ref<IPlaylistItem> above = DoGetPlaylistItem(k);
              if (above->GetTiming() != timing || above->GetFixTime() != fixTime ||
                  (timing == timSoft && above->GetFixTimeFrame() != frame))
                break;
              MarkOverflow(*records[size_t(k)]);
            }

            int first = i;
            TDateTime f = target;
            bool collecting = true;
            for (;; --k) {
              if (k < 0) {
                if (known)
                  records[size_t(first)]->SetCalculatedDuration(
                      cdtUnderrun, std::max(0.0, DateTimeToTimeValue(f - fBacktimingBaseTime)));
                break;
              }
              IPlaylistItemMetadata& above = *records[size_t(k)];
              if (IsHistory(above.GetState())) continue;
              if (!above.GetStatusFlags().Contains(pisfRealtime)) break;
              const bool abovePlaying = GetItemPlaybackInfo(k).playing;
              const Ref<IPlaylistItem> aboveItem = DoGetPlaylistItem(k);
              const TPlaylistItemCapabilities aboveCaps = aboveItem->GetCapabilities();
              if (collecting && !abovePlaying && aboveItem->GetTiming() == timBacktimed && !IsOpenEnded(aboveCaps)) {
                f -= TimeValueToDateTime(aboveItem->GetEffectivePlaybackDuration());
                first = k;
                continue;
              }
              collecting = false;
              const TDateTime aboveStart = above.GetStartTime(sttCalculated);
              if (!abovePlaying && (aboveStart == -1 || aboveStart > f)) {
                MarkOverflow(above);
                continue;
              }
              // Entry k starts in time: is there a gap after it, or does it run past the fixed time?
              if (IsOpenEnded(aboveCaps)) {
                records[size_t(first)]->SetCalculatedDuration(cdtUnderrun, 0);
                break;
              }
              const TDateTime end = aboveStart + TimeValueToDateTime(aboveItem->GetEffectivePlaybackDuration());
              if (known && end < f) {
                records[size_t(first)]->SetCalculatedDuration(cdtUnderrun, DateTimeToTimeValue(f - end));
                if (!wait) f = end;
              } else if (timing == timSoft) {
                // A soft fixed time waits for the entry above, at most for its frame.
                f = known && frame > 0 ? std::min(f + TimeValueToDateTime(frame), end) : end;
              }
              break;
            }

            for (int b = first; b <= i; ++b) {
              IPlaylistItemMetadata& placed = *records[size_t(b)];
              placed.SetStartTime(sttCalculated, f);
              if (b == first) {
                TPlaylistItemStatusFlags add{pisfFixedStart};
                if (wait) add.Include(pisfFixedStartWait);
                ChangeStatusFlags(placed, add, kFixedTimeMarks);
              } else {
                ChangeStatusFlags(placed, {pisfFixedStartWait}, {});
              }
              f += TimeValueToDateTime(DoGetPlaylistItem(b)->GetEffectivePlaybackDuration());
            }
            t = m.GetStartTime(sttCalculated) + TimeValueToDateTime(epd);
            known = true;
            break;
          }
          case timExcluded:
            m.SetStartTime(sttCalculated, -1);
            ChangeStatusFlags(m, {}, {pisfFixedStart});
            break;
          default:
            m.SetStartTime(sttCalculated, t);
            t += TimeValueToDateTime(epd);
            break;
        }
      }

      ChangeStatusFlags(m, known ? TPlaylistItemStatusFlags{pisfRealtime} : TPlaylistItemStatusFlags{},
                        known ? TPlaylistItemStatusFlags{} : TPlaylistItemStatusFlags{pisfRealtime});
      // After a stream of open length nothing is known until a fixed time or a playing entry.
      if (IsOpenEnded(caps) && !IsHistory(state)) valid = false;
    }

    for (int i = 0; i < count; ++i) {
      if (records[size_t(i)]->GetStatusFlags().Contains(pisfFixedStart)) {
        fFixedTime = records[size_t(i)]->GetStartTime(sttCalculated);
        fFixedTimeItem = DoGetPlaylistItem(i);
        break;
      }
    }
    if (valid) {
      fEndTime = t;
      fRemainingDuration = DateTimeToTimeValue(fEndTime - (known ? now : fBacktimingBaseTime));
    } else {
      fEndTime = -1;
      fRemainingDuration = -1;
    }
  } catch (...) {
    // Every record is closed, so each reports what changed before the failure, once.
    closeRecords();
    throw;
  }
  closeRecords();
  fChanged |= CHANGE_TIMES_RECALCULATED;
}

void TPlaylist::SkipToTime(TDateTime iTime) {
  TUpdateScope update(*this);
  CalculateTimes(fBaseTime);
  int target = int(fItems.size()) - 1;
  TDateTime start = -1;
  for (; target >= 0; --target) {
    start = DoGetPlaylistItemMetadata(target)->GetStartTime(sttCalculated);
    if (start <= iTime) break;  // an unknown start (-1) counts as earlier
  }
  if (target < 0) return;
  const bool absolute = DoGetPlaylistItemMetadata(target)->GetStatusFlags().Contains(pisfRealtime);
  for (int k = 0; k < target; ++k) Delete(0);
  // Only a known date-time says how much of the item would have played by now; an unknown or a
  // relative start would move the cue-in by days.
  Ref<IPlaylistItem> item = DoGetPlaylistItem(0);
  if (item->IsCueable() && start >= 0 && absolute)
    item->SetCuePosition(ptCueIn, item->GetCuePosition(ptCueIn) + DateTimeToTimeValue(iTime - start));
}

void TPlaylist::BalanceFixTimes() {
  TUpdateScope update(*this);
  auto isFloating = [this](int index) {
    return DoGetPlaylistItemMetadata(index)->GetState() == pisNormal && DoGetPlaylistItem(index)->GetTiming() == timNormal;
  };
  auto preventsFloat = [this](int index) { return DoGetPlaylistItem(index)->GetOptions().Contains(pioPreventFloat); };

  // Fills the first gap before a fixed time with the first normal entry below it.
  auto fillGap = [&] {
    const int count = int(fItems.size());
    for (int i = 0; i < count; ++i) {
      auto m = DoGetPlaylistItemMetadata(i);
      if (m->GetState() != pisNormal || m->GetCalculatedDuration(cdtUnderrun) <= 0) continue;
      for (int j = i + 1; j < count; ++j) {
        if (preventsFloat(j)) break;
        if (isFloating(j)) {
          Move(j, i);
          return true;
        }
      }
    }
    return false;
  };
  // Moves the lowest entry a fixed time passes over below the next entry that starts in time.
  auto relieveOverflow = [&] {
    const int count = int(fItems.size());
    for (int i = count - 1; i >= 0; --i) {
      if (!isFloating(i) || !DoGetPlaylistItemMetadata(i)->GetStatusFlags().Contains(pisfOverflow)) continue;
      int to = count - 1;
      bool blocked = false;
      for (int j = i + 1; j < count; ++j) {
        if (preventsFloat(j)) {
          blocked = true;
          break;
        }
        if (isFloating(j) && !DoGetPlaylistItemMetadata(j)->GetStatusFlags().Contains(pisfOverflow)) {
          to = j;
          break;
        }
      }
      if (blocked || to == i) continue;
      Move(i, to);
      return true;
    }
    return false;
  };

  // Every move takes an entry across a fixed time for good; the bound only guards against lists
  // whose entries change under the calculation's feet (a hook of a descendant) from cycling forever.
  const size_t maxMoves = 4 * fItems.size() + 16;
  for (size_t moves = 0; moves <= maxMoves; ++moves) {
    CalculateTimes(fBaseTime);
    if (!fillGap() && !relieveOverflow()) break;
  }
}

}  // namespace velora
