// Automation: the playlist plays itself. The automation rules run inside the rule evaluation;
// the operations below switch automation and steer it.
#include <cmath>

#include "application/instance_services.h"
#include "application/logger.h"
#include "application/remote_controller.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/paths.h"
#include "framework/translate.h"
#include "model/file_item.h"
#include "model/simple_items.h"
#include "playout/playback_control.h"

namespace velora {

QString PlaylistEmptyText(int iIndex) { return FillS(Tr("Playlist %d ran empty."), {QString::number(iIndex)}); }

namespace {

bool OneOf(TPlayerState state, std::initializer_list<TPlayerState> states) {
  for (TPlayerState s : states)
    if (s == state) return true;
  return false;
}

// Whether opening the item may wait on a transfer from another machine (a file fetched over the
// network or from a database server, for up to the HTTP time-out). Automation opens such an item
// on its player's build thread: the playlist's lock, which its windows, commands and threads
// share, is never held across the wait, and the automation step waits for the load.
bool OpensRemotely(const Ref<IPlaylistItem>& iItem) {
  auto file = Supports<IFilePlaylistItem>(iItem);
  if (!file) return false;
  for (const QString& name : {file->GetFilename(), file->GetBackupFilename(), file->GetCacheFilename()}) {
    const TFileLocationType type = GetFileLocationType(name);
    if (type == fltNetwork || type == fltDatabase) return true;
  }
  return false;
}

// A fixed time counts as reached this close before it: the clock and the date-time of the fixed
// time disagree by rounding noise of about a microsecond, far below one sample.
constexpr double kReachedToleranceSeconds = 5e-6;

}  // namespace

// How long before a fixed start it is told to the device: more than the device's period and
// buffer and a late wake-up of the update thread; every start made meanwhile on that device
// waits for the fixed time too, so not more.
const TTimeValue TPlaybackControl::kFixedStartLead = 0.25;

namespace {

}  // namespace

// --- switching and steering --------------------------------------------------------------------

void TPlaybackControl::SetAutomation(bool iValue) {
  TUpdateScope update(*this);
  if (!fOptions.Contains(plcoAllowAutomation) || iValue == fAutomation) return;
  SettlePreparedStart();
  fAutomation = iValue;
  fAutomationPlaying = false;
  fAutomationPlayer = -1;
  fFixedStartDue = fFixedStartAhead = fFixedStartUnheld = -1;
  TTimeValue bestRemaining = -1;
  for (int i = 0; i < int(fPlayer.size()); ++i) {
    const TPlayer& player = fPlayer[size_t(i)];
    if (player->GetPFL() && !player->GetOptions().Contains(poIndependentPFL)) player->DoSetPFL(false);
    player->SetAutoFadeOut(iValue);
    const Ref<IPlaylistItem> item = player->GetItem();
    const TPlayerState state = player->GetState();
    if (item && OneOf(state, {psEOF, psError})) {
      if (state == psError)
        LogLine(lcWarning, FillS(Tr("Skipping erroneous item \"%s\": %s"), {item->GetSummary(), player->GetErrorMessage()}));
      player->DoClose();
      DoSetState(item, pisSkipped);
    } else if (OneOf(state, {psLoaded, psLoading})) {
      // A load still running is as good as done: left alone, it would hand its item to
      // automation in a player the automation rules did not choose.
      player->DoClose();
    } else if (iValue && state == psPlaying) {
      fAutomationPlaying = true;
      if (fOptions.Contains(plcoAutomationSinglePlayer)) {
        TTimeValue remaining = 0;
        Ref<ISourceControl> control = player->GetOnAirSourceControl();
        if (item && item->IsCueable() && control) remaining = item->GetEffectivePlaybackEnd() - control->GetPosition();
        if (fAutomationPlayer < 0 || remaining > bestRemaining) {
          fAutomationPlayer = i;
          bestRemaining = remaining;
        }
      }
    }
  }
  if (fOptions.Contains(plcoAutomationSinglePlayer) && fAutomationPlayer < 0)
    for (int i = 0; i < int(fPlayer.size()); ++i)
      if (fPlayer[size_t(i)]->GetOptions().Contains(poUseInAutomation)) {
        fAutomationPlayer = i;
        break;
      }
  fChanged |= cdAutomationSwitched;
  PostChangeMessage(iValue ? MSG_PLAYBACKCONTROL_AUTOMATIONON : MSG_PLAYBACKCONTROL_AUTOMATIONOFF, {fIndex});
  WakeUpdateThread();
}

void TPlaybackControl::AutomationPlay() {
  TUpdateScope update(*this);
  if (!fAutomation) return;
  fAutomationPlaying = true;
  fChanged |= cdAutomationPlaying;
}

void TPlaybackControl::AutomationStop() {
  TUpdateScope update(*this);
  if (!fAutomation) return;
  SettlePreparedStart();
  fAutomationPlaying = false;
  for (const TPlayer& player : fPlayer)
    if (player->GetState() == psPlaying) player->FadeOut();
  for (const Ref<ISourceControl>& control : fBackgroundSourceControls) control->FadeOut();
  fChanged |= cdAutomationPlaying;
}

void TPlaybackControl::AutomationBreak() {
  TUpdateScope update(*this);
  SettlePreparedStart();
  fAutomationPlaying = false;
}

void TPlaybackControl::DoAutomationNext() {
  SettlePreparedStart();
  fAutomationPlaying = true;
  for (const TPlayer& player : fPlayer) {
    if (player->GetState() != psPlaying) continue;
    const Ref<IPlaylistItem> item = player->GetItem();
    const TPlaylistItemOptions options = item ? item->GetOptions() : TPlaylistItemOptions{};
    if (options.Contains(pioNoFadeOut)) continue;
    if (player->IsAfterStartNext() && options.Contains(pioNoFadeOutAfterStartNext)) continue;
    player->FadeOut();
  }
  for (const Ref<ISourceControl>& control : fBackgroundSourceControls) {
    if (control->GetState() != scsPlaying) continue;
    const Ref<IPlaylistItem> item = control->GetItem();
    const TPlaylistItemOptions options = item ? item->GetOptions() : TPlaylistItemOptions{};
    if (options.Contains(pioNoFadeOut)) continue;
    if (control->IsAfterStartNext() && options.Contains(pioNoFadeOutAfterStartNext)) continue;
    control->FadeOut();
  }
  fChanged |= cdAutomationPlaying;
  // An item pushed aside by a fixed time is played anyway when the operator asks for it.
  ++fIgnoreOverflowCount;
  try {
    DoUpdate();
  } catch (...) {
    --fIgnoreOverflowCount;
    throw;
  }
  --fIgnoreOverflowCount;
}

void TPlaybackControl::AutomationNext() {
  TUpdateScope update(*this);
  if (!fAutomation) return;
  DoAutomationNext();
}

void TPlaybackControl::AutomationForceNext() {
  TUpdateScope update(*this);
  fForceNext = true;
  AutomationNext();
}

void TPlaybackControl::DoAutomationJump(const Ref<IPlaylistItem>& iItem, bool iNext) {
  if (!fAutomation) return;
  const int index = DoIndexOf(iItem);
  if (index < 0) throw EMessage(QStringLiteral("AutomationJump: Invalid item"));
  SettlePreparedStart();
  for (int i = 0; i < index; ++i)
    if (DoMetadataOf(i)->GetState() == pisNormal && DoCanRemove(i)) DoMetadataOf(i)->SetState(pisSkipped);
  if (iNext) DoAutomationNext();
}

void TPlaybackControl::AutomationJump(const Ref<IPlaylistItem>& iItem) {
  TUpdateScope update(*this);
  DoAutomationJump(iItem, true);
}

void TPlaybackControl::AutomationJumpSoft(const Ref<IPlaylistItem>& iItem) {
  TUpdateScope update(*this);
  DoAutomationJump(iItem, false);
}

// --- rules -------------------------------------------------------------------------------------

bool TPlaybackControl::RuleCloseFinishedPlayers() {
  bool fired = false;
  for (const TPlayer& player : fPlayer) {
    const TPlayerState state = player->GetState();
    const Ref<IPlaylistItem> item = player->GetItem();
    if (OneOf(state, {psEOF, psError, psStopped})) {
      if (state == psError && item)
        LogLine(lcWarning, FillS(Tr("Skipping erroneous item \"%s\": %s"), {item->GetTitle(), player->GetErrorMessage()}));
      DoSetState(item, pisPlayed);
      player->DoStop();
      player->DoClose();
      fired = true;
    } else if (state == psLoaded) {
      auto metadata = DoMetadataOfItem(item);
      if (metadata && metadata->GetStatusFlags().Contains(pisfOverflow)) {
        player->DoClose();
        fired = true;
      }
    }
  }
  return fired;
}

void TPlaybackControl::FadeOutAll(const Ref<IPlaylistItem>& iItem, int iExceptPlayer) {
  if (!iItem || !iItem->GetOptions().Contains(pioFadeOutAll)) return;
  for (int i = 0; i < int(fPlayer.size()); ++i)
    if (i != iExceptPlayer && fPlayer[size_t(i)]->GetState() == psPlaying) fPlayer[size_t(i)]->FadeOut();
  for (const Ref<ISourceControl>& control : fBackgroundSourceControls) control->FadeOut();
}

bool TPlaybackControl::AutomationStep() {
  bool anyAutomationPlayer = false, carries = false, overlap = false;
  for (const TPlayer& player : fPlayer) {
    const TPlayerState state = player->GetState();
    if (player->GetOptions().Contains(poUseInAutomation)) anyAutomationPlayer = true;
    if ((state == psPlaying && !player->IsAfterStartNext()) || (state == psFading && player->IsActive())) carries = true;
    if ((state == psPlaying && player->IsAfterStartNext()) || state == psFading) overlap = true;
  }
  bool answer = false;
  IInstanceServices* services = Services();
  // The fixed time the next item's start is told ahead to the device for (-1: none), and whether
  // it must wait for it when the device cannot hold it.
  TDateTime holdUntil = -1;
  bool mustHold = false;
  // An empty list is looked at too: a playlist that is empty when automation starts, or that the
  // clean-up emptied, has run empty as much as one whose items are all finished.
  while (anyAutomationPlayer && fAutomationPlaying && !carries) {
    answer = true;
    for (const TPlayer& player : fPlayer)
      if (player->GetState() == psLoading) return false;

    // The next item.
    bool searchable = true;
    if (fOptions.Contains(plcoAutomationKeepNonPlayables)) {
      searchable = false;
      for (int i = 0; i < int(fItems.size()) && !searchable; ++i) {
        const Ref<IPlaylistItem> item = DoGetPlaylistItem(i);
        searchable = DoMetadataOf(i)->GetState() == pisNormal && item->IsPlayable() &&
                     !item->GetOptions().Contains(pioSkipInAutomation);
      }
    }
    Ref<IPlaylistItem> next;
    for (int i = 0; searchable && i < int(fItems.size()); ++i) {
      if (DoMetadataOf(i)->GetState() != pisNormal) continue;
      const Ref<IPlaylistItem> item = DoGetPlaylistItem(i);
      const int holder = DoPlayerOfItem(item);
      if (holder < 0 || OneOf(fPlayer[size_t(holder)]->GetState(), {psLoaded, psPaused})) {
        next = item;
        break;
      }
    }
    if (!next) {
      if (fPlaylistEmptySent) return false;
      LogLine(lcWarning, PlaylistEmptyText(fIndex));
      fPlaylistEmptySent = true;
      PostChangeMessage(MSG_PLAYBACKCONTROL_PLAYLISTEMPTY, {fIndex});
      LoadStandardActionList(GetInstance(), salPlaylistEmpty)->ExecuteAsync(fIndex, 0);
      return false;
    }
    const Ref<IPlaybackControlItemMetadata> metadata = DoMetadataOfItem(next);
    const TPlaylistItemStatusFlags status = metadata->GetStatusFlags();
    const TPlaylistItemOptions options = next->GetOptions();

    if ((status.Contains(pisfOverflow) && fIgnoreOverflowCount == 0) || options.Contains(pioSkipInAutomation)) {
      const int holder = DoPlayerOfItem(next);
      if (holder >= 0) fPlayer[size_t(holder)]->DoClose();
      metadata->SetState(pisSkipped);
      continue;
    }
    if (options.Contains(pioNoOverlap) && overlap) return false;

    holdUntil = -1;
    mustHold = false;
    if (!fForceNext && status.Contains(pisfFixedStart)) {
      // A start placed on a moment of its own (its fixed time, the start of a backtimed block)
      // that comes now or is near: the device holds it until the sample of that moment, which
      // a start through the update thread's wake-up or the previous item's end messages passes
      // by up to a device period either way.
      const TDateTime due = metadata->GetStartTime(sttCalculated);
      if (due >= 0 && DateTimeToTimeValue(due - ExactNow()) <= kFixedStartLead) holdUntil = due;
    }
    if (!fForceNext && status.Contains(pisfFixedStart) && status.Contains(pisfFixedStartWait)) {
      const TDateTime now = ExactNow();
      const TDateTime due = metadata->GetStartTime(sttCalculated);
      const double wait = DateTimeToTimeValue(due - now);
      if (wait >= 0.5) {
        LogLine(lcDebug, FillS(QStringLiteral("Infinite wait: %s vs. %s"),
                               {FormatDateTimeEx(QStringLiteral("hh:nn:ss.zzz"), due),
                                FormatDateTimeEx(QStringLiteral("hh:nn:ss.zzz"), now)}));
        auto silence = CreateObject<TInfiniteSilencePlaylistItem>(GetInstance());
        Insert(DoIndexOf(next), silence);
        return true;
      }
      if (wait > kReachedToleranceSeconds) {
        if (wait > kFixedStartLead || fFixedStartUnheld == due) {
          // A short wait does not sleep under the lock, which every window, command and player of
          // the playlist shares: the update thread wakes at the due time (and, to tell the
          // device ahead, a little before) and evaluates again.
          fFixedStartDue = due;
          if (fFixedStartUnheld != due) fFixedStartAhead = due - TimeValueToDateTime(kFixedStartLead);
          WakeUpdateThread();
          return false;
        }
        // Started now, held until its time: or else waited for.
        mustHold = true;
      }
    }

    if (!next->IsPlayable()) {
      RunNonPlayable(next);
      if (Supports<IBreakPlaylistItem>(next)) {
        fAutomationPlaying = false;
        FadeOutAll(next, -1);
        metadata->SetState(pisPlayed);
        return true;
      }
      if (auto command = Supports<ICommandPlaylistItem>(next)) {
        // A command from a file from elsewhere runs only once allowed (the load warned about it).
        auto own = std::dynamic_pointer_cast<TCommandPlaylistItem>(next);
        if (services && !(own && own->IsCommandHeld()))
          if (Ref<IRemoteController> remotes = services->GetRemoteController()) remotes->ExecuteCommand(command->GetCommand());
        FadeOutAll(next, -1);
      }
      metadata->SetState(pisPlayed);
      continue;
    }

    if (next->GetPadding() > 0) {
      PlayDetachedCopy(next, fAutomationPlayer < 1 ? 0 : fAutomationPlayer);
      continue;
    }

    // The player.
    int chosen = DoPlayerOfItem(next);
    if (chosen < 0) {
      if (fAutomationPlayer >= 0 && fAutomationPlayer < int(fPlayer.size())) chosen = fAutomationPlayer;
      for (int i = 0; chosen < 0 && i < int(fPlayer.size()); ++i)
        if (fPlayer[size_t(i)]->GetOptions().Contains(poUseInAutomation) && fPlayer[size_t(i)]->GetState() == psEmpty)
          chosen = i;
      for (int i = 0; chosen < 0 && i < int(fItems.size()); ++i) {
        const int holder = DoPlayerOfItem(DoGetPlaylistItem(i));
        if (holder >= 0 && !fPlayer[size_t(holder)]->IsActive()) chosen = holder;
      }
      for (int i = 0; chosen < 0 && i < int(fItems.size()); ++i) {
        const int holder = DoPlayerOfItem(DoGetPlaylistItem(i));
        if (holder >= 0 && OneOf(fPlayer[size_t(holder)]->GetState(), {psLoaded, psPaused})) chosen = holder;
      }
      if (chosen < 0) throw EMessage(QStringLiteral("Fatal error: Did not find a player!"));
      const TPlayer& player = fPlayer[size_t(chosen)];
      if (const Ref<IPlaylistItem> current = player->GetItem()) DoSetState(current, pisPlayed);
      if (OneOf(player->GetState(), {psPlaying, psFading})) AddBackgroundSourceControl(player->GetOnAirSourceControl());
      player->DoClose();
      OpenInPlayer(player, next, OpensRemotely(next));
    }
    const TPlayer& player = fPlayer[size_t(chosen)];
    switch (player->GetState()) {
      case psLoaded:
      case psPaused:
        if (holdUntil >= 0) {
          // Held by the device until the sample of the fixed time, or else waited for.
          const Ref<IAudioSource> source = player->GetSource();
          const double wait = DateTimeToTimeValue(holdUntil - ExactNow());
          const bool held = source && source->HoldStartsUntil(wait, kFixedStartLead);
          if (!held && mustHold && wait > kReachedToleranceSeconds) {
            fFixedStartUnheld = fFixedStartDue = holdUntil;
            WakeUpdateThread();
            return false;
          }
        }
        if (player->DoStart()) MarkStarted(next);
        FadeOutAll(next, chosen);
        return true;
      case psError:
        LogLine(lcWarning, FillS(Tr("Skipping erroneous item \"%s\": %s"), {next->GetTitle(), player->GetErrorMessage()}));
        metadata->SetState(pisSkipped);
        player->DoClose();
        continue;
      default:
        // A player still loading reports its end, which evaluates again; in any other state it
        // cannot take the item now, and trying the same item again would only spin.
        return false;
    }
  }
  return answer;
}

void TPlaybackControl::LoadAutomationPlayers() {
  TItemFilter filter;
  filter.capabilities = {picPlayable};
  filter.excludedOptions = {pioSkipInAutomation};
  filter.excludedStatusFlags = {pisfOverflow};
  do {
    for (int i = 0; i < int(fPlayer.size()); ++i) {
      const TPlayer& player = fPlayer[size_t(i)];
      if (!player->GetOptions().Contains(poUseInAutomation) || player->GetState() != psEmpty) continue;
      if (fAutomationPlayer != i && fAutomationPlayer != -1) continue;
      for (;;) {
        const Ref<IPlaylistItem> item = FindItem(filter);
        if (!item) break;
        OpenInPlayer(player, item, OpensRemotely(item));
        if (player->GetState() != psError) break;
        LogLine(lcWarning, FillS(Tr("Skipping erroneous item \"%s\": %s"), {item->GetTitle(), player->GetErrorMessage()}));
        player->DoClose();
        DoSetState(item, pisSkipped);
      }
    }
  } while (RuleCloseFinishedPlayers());
}

}  // namespace velora
