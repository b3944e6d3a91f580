// The rule evaluation of a playback control and the rules of assist mode. Every change of list or
// players ends in DoUpdate, which repeats passes over the rules until a pass fires none; the first
// rule that fires ends its pass, so each rule sees what the rules before it left.
#include <cmath>

#include "application/instance_services.h"
#include "application/logger.h"
#include "application/standard_actions.h"
#include "model/container_items.h"
#include "model/recycle_bin.h"
#include "playout/playback_control.h"

namespace velora {

namespace {

bool OneOf(TPlayerState state, std::initializer_list<TPlayerState> states) {
  for (TPlayerState s : states)
    if (s == state) return true;
  return false;
}

const TPlaylistItemStatusFlags kLinkFlags{pisfInLinkChain, pisfLinkSlave, pisfLinkSlavePadded};

// A rule that fires always changes something the next pass sees; the bound only stops a fault in
// a rule from hanging the playlist's thread.
constexpr int kMaxPasses = 10000;

}  // namespace

void TPlaybackControl::DoUpdate() {
  TPlaylist::DoUpdate();
  // Once the playlist is being finalized its players close: no rule may start, load or prepare
  // anything in their place (an automation step would start the next item at shutdown).
  if (IsDeleting() || fThreadsStopped.load()) return;
  const TDateTime timeBase = GetTimeBase();
  RecomputeLinkFlags();
  TakeCommittedStarts();
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    bool fired = false;
    if (fAutomation) {
      CalculateTimes(timeBase);
      fired = RuleUnpackEmbedded() || RuleCloseFinishedPlayers() || AutomationStep();
      if (!fired) {
        LoadAutomationPlayers();
        fired = RuleRepeat();
      }
      if (!fired && fOptions.Contains(plcoCleanUpHistory)) fired = RuleCleanUpHistory();
    } else {
      fired = RuleUnpackEmbedded();
      if (!fired) {
        RulePlayerEndStates();
        fired = RuleUpdateLinks() || RuleAutoLoad() || RuleRepeat();
      }
      if (!fired && fOptions.Contains(plcoCleanUpNonPlayables)) fired = RuleNonPlayables();
      if (!fired && fOptions.Contains(plcoCleanUpHistory)) fired = RuleCleanUpHistory();
    }
    if (!fired) break;
  }
  CalculateTimes(timeBase);
  MarkNextPlayer();
  PrepareNextStart();
  if (fOptions.Contains(plcoAutoFloat)) BalanceFixTimes();
  HandOverRecycled();
  DropEndedBackgroundSources();
  fForceNext = false;
  fNextFixedTime.store(DueFixedTime());
}

TDateTime TPlaybackControl::DueFixedTime() {
  if (!fAutomation || !fOptions.Contains(plcoHandleFixedTime) || !fFixedTimeItem || fFixedTime < 0) return -1;
  // A block placed on a moment of its own (its fixed time, the start that backtimes the entries
  // before it, the end of a soft frame) is waited for to the sample. One placed at the end of the
  // entry above starts when that entry stops carrying the programme, and a jump at that moment
  // would only fade the entry above out of its outro. The entry above is the one the time
  // calculation measured the block against: the nearest that is neither finished nor passed over.
  for (int k = DoIndexOf(fFixedTimeItem) - 1; k >= 0; --k) {
    if (IsFinished(k)) continue;
    auto metadata = DoMetadataOf(k);
    const TPlaylistItemStatusFlags status = metadata->GetStatusFlags();
    if (status.Contains(pisfOverflow)) continue;
    const Ref<IPlaylistItem> above = DoGetPlaylistItem(k);
    const TPlaylistItemCapabilities caps = above->GetCapabilities();
    const TDateTime start = metadata->GetStartTime(sttCalculated);
    if (!status.Contains(pisfRealtime) || start < 0 || (caps.Contains(picPlayable) && !caps.Contains(picCueable)))
      break;
    const TDateTime end = start + TimeValueToDateTime(above->GetEffectivePlaybackDuration());
    if (std::abs(DateTimeToTimeValue(end - fFixedTime)) < 0.001) return -1;
    break;
  }
  return fFixedTime;
}

void TPlaybackControl::RecomputeLinkFlags() {
  bool previousLinked = false;
  bool mark = false;
  for (int i = 0; i < int(fItems.size()); ++i) {
    auto metadata = DoMetadataOf(i);
    if (!metadata) continue;
    TPlaylistItemStatusFlags flags = metadata->GetStatusFlags() - kLinkFlags;
    if (!IsFinished(i)) {
      const Ref<IPlaylistItem> item = DoGetPlaylistItem(i);
      const bool linked = item->GetOptions().Contains(pioLinked);
      const bool padded = item->IsCueable() && item->GetPadding() > 0;
      if (previousLinked) flags.Include(pisfInLinkChain);
      if (linked && padded) flags = flags + TPlaylistItemStatusFlags{pisfLinkSlave, pisfLinkSlavePadded};
      if (mark) flags.Include(pisfLinkSlave);
      mark = linked ? (mark || !padded) : false;
      previousLinked = linked;
    }
    metadata->SetStatusFlags(flags);
  }
}

bool TPlaybackControl::RuleUnpackEmbedded() {
  if (!fEmbeddedPlaylistsCheck) return false;
  fEmbeddedPlaylistsCheck = false;
  if (!fOptions.Contains(plcoAutoUnpackEmbeddedPlaylists)) return false;
  bool fired = false;
  for (bool again = true; again;) {
    again = false;
    for (int i = 0; i < int(fItems.size()); ++i) {
      const Ref<IPlaylistItem> item = DoGetPlaylistItem(i);
      if (!Supports<IEmbeddedPlaylistPlaylistItem>(item)) continue;
      UnpackEmbeddedPlaylist(item);
      // An item whose removal was refused stays; it is not tried again in this pass.
      if (DoIndexOf(item) >= 0) continue;
      fired = again = true;
      break;
    }
  }
  // Unpacking inserted entries, which armed the check again: those are the unpacked ones.
  fEmbeddedPlaylistsCheck = false;
  return fired;
}

void TPlaybackControl::RulePlayerEndStates() {
  for (int i = 0; i < int(fPlayer.size()); ++i) {
    const TPlayer player = fPlayer[size_t(i)];
    const TPlayerControlOptions options = player->GetOptions();
    const Ref<IPlaylistItem> item = player->GetItem();
    switch (player->GetState()) {
      case psEOF:
        if (LinkedItemStart(i)) break;
        if (options.Contains(poAutoUnloadEOF)) {
          DoSetState(item, pisPlayed);
          player->DoClose();
        } else if (options.Contains(poAutoStopOnEOF)) {
          player->DoReset();
        }
        break;
      case psError:
        if (options.Contains(poAutoUnloadError)) {
          DoSetState(item, pisSkipped);
          player->DoClose();
        }
        break;
      case psPaused:
        if (!IsPlaying() || !options.Contains(poAutoReleasePause)) break;
        [[fallthrough]];
      case psStopped:
        if (options.Contains(poAutoUnloadSTOP)) {
          DoSetState(item, pisPlayed);
          player->DoClose();
        } else {
          player->DoReset();
        }
        break;
      case psPlaying:
      case psFading:
        if (!player->IsActive()) LinkedItemStart(i);
        break;
      default: break;
    }
  }
}

bool TPlaybackControl::LinkedItemStart(int iPlayer) {
  const TPlayer player = fPlayer[size_t(iPlayer)];
  const Ref<IPlaylistItem> item = player->GetItem();
  if (!item || !item->GetOptions().Contains(pioLinked)) return false;
  const int index = DoIndexOf(item);
  if (index < 0) return false;
  Ref<IPlaylistItem> follower;
  for (int i = index + 1; i < int(fItems.size()); ++i) {
    auto metadata = DoMetadataOf(i);
    const TPlaylistItemStatusFlags flags = metadata->GetStatusFlags();
    if (flags.Contains(pisfLinkSlavePadded)) {
      PlayDetachedCopy(DoGetPlaylistItem(i), iPlayer);
      continue;
    }
    if (flags.Contains(pisfLinkSlave)) {
      follower = DoGetPlaylistItem(i);
      break;
    }
  }
  if (!follower) return false;
  if (!follower->IsPlayable()) {
    RunNonPlayable(follower);
    DoSetState(follower, pisPlayed);
    return false;
  }
  const int holder = DoPlayerOfItem(follower);
  if (holder >= 0 && holder != iPlayer) {
    const TPlayer& other = fPlayer[size_t(holder)];
    if (!OneOf(other->GetState(), {psLoaded, psEOF, psError})) return false;
    other->DoClose();
  }
  DoSetState(item, pisPlayed);
  // The ending item sounds on by itself while the follower starts in its player.
  if (OneOf(player->GetState(), {psPlaying, psFading})) AddBackgroundSourceControl(player->GetOnAirSourceControl());
  player->DoClose();
  OpenInPlayer(player, follower, false);
  if (player->DoStart()) MarkStarted(follower);
  return true;
}

bool TPlaybackControl::RuleUpdateLinks() {
  bool fired = false;
  auto isSlave = [this](int i) { return DoMetadataOf(i)->GetStatusFlags().Contains(pisfLinkSlave); };
  auto wasSlave = [this](const Ref<IPlaylistItem>& item) {
    return std::find(fLinkSlaveItems.begin(), fLinkSlaveItems.end(), item) != fLinkSlaveItems.end();
  };
  for (int i = 0; i < int(fItems.size()); ++i) {
    const Ref<IPlaylistItem> item = DoGetPlaylistItem(i);
    if (isSlave(i) && !wasSlave(item)) {
      // A new slave is played by its master: a player that loaded it on its own lets it go.
      for (const TPlayer& player : fPlayer)
        if (player->GetItem() == item && OneOf(player->GetState(), {psLoaded, psError})) player->DoClose();
      fired = true;
    } else if (!isSlave(i) && wasSlave(item)) {
      // A former slave takes its place in the loading order again.
      for (const TPlayer& player : fPlayer) {
        if (!OneOf(player->GetState(), {psLoaded, psError}) || !player->GetOptions().Contains(poAutoLoad)) continue;
        if (DoIndexOf(player->GetItem()) > i) player->DoClose();
      }
    }
  }
  fLinkSlaveItems.clear();
  for (int i = 0; i < int(fItems.size()); ++i)
    if (isSlave(i)) fLinkSlaveItems.push_back(DoGetPlaylistItem(i));
  RecomputeLinkFlags();
  for (const TPlayer& player : fPlayer) {
    const Ref<IPlaylistItem> item = player->GetItem();
    if (item && DoIndexOf(item) >= 0) player->SetAutoFadeOut(item->GetOptions().Contains(pioLinked));
  }
  return fired;
}

bool TPlaybackControl::RuleAutoLoad() {
  for (const TPlayer& player : fPlayer) {
    const TPlayerControlOptions options = player->GetOptions();
    if (player->GetState() != psEmpty || !options.Contains(poAutoLoad)) continue;
    if (options.Contains(poAutoLoadSingle)) {
      bool busy = false;
      for (const TPlayer& other : fPlayer)
        if (other->GetOptions().Contains(poAutoLoad) && OneOf(other->GetState(), {psLoading, psLoaded})) busy = true;
      if (busy) continue;
    }
    if (PlayerAutoLoad(player, true)) return true;
  }
  return false;
}

bool TPlaybackControl::RuleRepeat() {
  if (!fOptions.Contains(plcoRepeatMode)) return false;
  bool moved = false;
  for (int guard = int(fItems.size()); guard > 0 && !fItems.empty() && IsFinished(0); --guard) {
    DoMetadataOf(0)->SetState(pisNormal);
    Move(0, int(fItems.size()) - 1);
    moved = true;
  }
  return moved;
}

bool TPlaybackControl::RuleNonPlayables() {
  bool fired = false;
  for (int i = GetHistoryCount(); i < int(fItems.size()); ++i) {
    const Ref<IPlaylistItem> item = DoGetPlaylistItem(i);
    if (item->IsPlayable()) break;
    if (item->GetOptions().Contains(pioDontMoveToHistory)) continue;
    RunNonPlayable(item);
    DoMetadataOf(i)->SetState(pisPlayed);
    fired = true;
  }
  return fired;
}

bool TPlaybackControl::RuleCleanUpHistory() {
  if (fOptions.Contains(plcoRepeatMode)) return false;
  bool fired = false;
  int i = 0;
  while (i < int(fItems.size())) {
    if (fMaxHistoryCount > 0 && GetTotalHistoryCount() <= fMaxHistoryCount) break;
    if (IsFinished(i)) {
      if (Delete(i)) fired = true;
      else ++i;
    } else if (fOptions.Contains(plcoCleanUpHistoryTop)) {
      break;
    } else {
      ++i;
    }
  }
  return fired;
}

void TPlaybackControl::MarkNextPlayer() {
  TPlayer next;
  int nextIndex = -1;
  for (const TPlayer& player : fPlayer) {
    if (player->GetState() != psLoaded) continue;
    const int index = DoIndexOf(player->GetItem());
    if (index >= 0 && (nextIndex < 0 || index < nextIndex)) {
      next = player;
      nextIndex = index;
    }
  }
  for (const TPlayer& player : fPlayer) player->SetIsNext(player == next);
}

void TPlaybackControl::HandOverRecycled() {
  if (!fToRecycleBin || fToRecycleBin->GetCount() == 0) return;
  IInstanceServices* services = Services();
  if (Ref<IRecycleBinPlaylist> bin = services ? services->GetRecycleBin() : nullptr) bin->InsertList(0, fToRecycleBin, true);
  fToRecycleBin->Clear();
}

void TPlaybackControl::DropEndedBackgroundSources() {
  std::vector<Ref<ISourceControl>> kept;
  for (const Ref<ISourceControl>& control : fBackgroundSourceControls) {
    const TSourceControlState state = control->GetState();
    if (state == scsPlaying || state == scsFading) kept.push_back(control);
    else if (GetMessageQueue()) control->RemoveObserver(GetMessageHandle());
  }
  fBackgroundSourceControls.swap(kept);
}

TPlaybackControl::TPlayer TPlaybackControl::StartNextFollower(TPlayer& carrier) {
  // Only the plain case of the automation step: one item carries the programme and has a
  // start-next point, nothing else fades or loads, and the next item waits loaded in a player of
  // its own with nothing (fixed time, overlap rule, padding, skip) that could hold it back. What
  // the step would do otherwise is left to it.
  if (!fAutomation || !fAutomationPlaying || fForceNext || fOptions.Contains(plcoAutomationKeepNonPlayables))
    return nullptr;
  carrier = nullptr;
  for (const TPlayer& player : fPlayer) {
    const TPlayerState state = player->GetState();
    if (state == psLoading || (state == psFading && player->IsActive())) return nullptr;
    if (state != psPlaying || player->IsAfterStartNext()) continue;
    if (carrier) return nullptr;
    carrier = player;
  }
  if (!carrier) return nullptr;
  const Ref<IPlaylistItem> playing = carrier->GetItem();
  if (!playing || !playing->IsCueable()) return nullptr;
  // The point: the item's start-next point, or the end of an item that hands over there (a loop
  // of the player's own never gets there).
  if (playing->GetEffectiveCuePosition(ptStartNext) <= 0) {
    const Ref<ISourceControl> control = carrier->GetOnAirSourceControl();
    if (!control || control->GetOptions().Contains(scoLoop) ||
        !EndStartsNext(0, playing->GetEffectiveCuePosition(ptCueOut), playing->GetEffectiveCuePosition(ptFadeOut)))
      return nullptr;
  }
  for (int i = 0; i < int(fItems.size()); ++i) {
    const Ref<IPlaybackControlItemMetadata> metadata = DoMetadataOf(i);
    if (metadata->GetState() != pisNormal) continue;
    const Ref<IPlaylistItem> item = DoGetPlaylistItem(i);
    const int holder = DoPlayerOfItem(item);
    if (holder >= 0 && !OneOf(fPlayer[size_t(holder)]->GetState(), {psLoaded, psPaused})) continue;
    // The item the step takes next.
    if (holder < 0 || fPlayer[size_t(holder)]->GetState() != psLoaded || fPlayer[size_t(holder)] == carrier)
      return nullptr;
    const TPlaylistItemStatusFlags status = metadata->GetStatusFlags();
    const TPlaylistItemOptions options = item->GetOptions();
    if (status.Contains(pisfOverflow) || status.Contains(pisfFixedStart) || options.Contains(pioSkipInAutomation) ||
        options.Contains(pioNoOverlap) || !item->IsPlayable() || item->GetPadding() > 0)
      return nullptr;
    return fPlayer[size_t(holder)];
  }
  return nullptr;
}

void TPlaybackControl::PrepareNextStart() {
  TPlayer carrier;
  const TPlayer follower = IsDeleting() ? nullptr : StartNextFollower(carrier);
  const std::vector<TPlayer> players = fPlayer;
  for (const TPlayer& player : players)
    if (player != follower) SettlePreparedStartOf(player);
  if (!follower || !carrier) return;
  const Ref<IAudioSource> source = follower->GetSource();
  const Ref<IAudioSource> previous = carrier->GetSource();
  if (!source || !previous) return;
  if (source->IsStartArmed()) {
    if (fPreparedAfter.lock() == previous) return;
    // Prepared after another item: settled as any change of mind.
    SettlePreparedStartOf(follower);
    if (source->IsStartArmed() || follower->GetState() != psLoaded) return;
  }
  if (source->ArmStartAfter(previous)) fPreparedAfter = previous;
}

void TPlaybackControl::SettlePreparedStart() {
  const std::vector<TPlayer> players = fPlayer;
  for (const TPlayer& player : players) SettlePreparedStartOf(player);
}

void TPlaybackControl::SettlePreparedStartOf(const TPlayer& player) {
  const Ref<IAudioSource> source = player->GetSource();
  if (!source || !source->IsStartArmed()) return;
  if (!source->DisarmStart()) TakePreparedStart(player);
}

void TPlaybackControl::TakeCommittedStarts() {
  const std::vector<TPlayer> players = fPlayer;
  for (const TPlayer& player : players)
    if (const Ref<IAudioSource> source = player->GetSource(); source && source->IsStartCommitted())
      TakePreparedStart(player);
}

void TPlaybackControl::TakePreparedStart(const TPlayer& player) {
  // The point is passed: the item that carried the programme says so, as its marker would.
  if (const Ref<IAudioSource> before = fPreparedAfter.lock())
    for (const TPlayer& carrier : fPlayer)
      if (carrier != player && carrier->GetSource() == before)
        if (const Ref<ISourceControl> control = carrier->GetOnAirSourceControl()) control->PassStartNext();
  // Then the item starts as the automation step starts it (the step's next item: the follower
  // is chosen so), with the start's messages, its played state and the fades it asks for.
  const Ref<IAudioSource> source = player->GetSource();
  if (!source || !source->IsStartArmed() || !OneOf(player->GetState(), {psLoaded, psPaused})) return;
  const Ref<IPlaylistItem> item = player->GetItem();
  if (player->DoStart()) MarkStarted(item);
  FadeOutAll(item, player->GetIndex());
}

}  // namespace velora
