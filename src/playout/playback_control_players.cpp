// The playback control's hold on its players: the three handlers every player asks (command,
// can-open, open), automatic loading, assist next, swapping, and playback without a player.
#include "application/factory.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "framework/error_log.h"
#include "framework/exception.h"
#include "framework/translate.h"
#include "model/container_items.h"
#include "playout/playback_control.h"

namespace velora {

namespace {

bool OneOf(TPlayerState state, std::initializer_list<TPlayerState> states) {
  for (TPlayerState s : states)
    if (s == state) return true;
  return false;
}

}  // namespace

void TPlaybackControl::InstallHandlers(const TPlayer& iPlayer) {
  // The players never outlive the handlers' target: Finalize takes the handlers away first.
  iPlayer->SetOnPlayerCommand([this](IPlayerControl* sender, TPlayerCommand command) { OnPlayerCommand(sender, command); });
  iPlayer->SetOnCanOpen(
      [this](IPlayerControl* sender, const Ref<IPlaylistItem>& item, bool& accept) { OnCanOpen(sender, item, accept); });
  // The source control handed in is dropped. OnOpen gets only the item and its metadata, and
  // OpenInPlayer passes on whatever DoPrebuffered yields for that item.
  iPlayer->SetOnOpen([this](IPlayerControl* sender, const Ref<IPlaylistItem>& item, const Ref<ISourceControl>&,
                            const Ref<IPlaylistItemMetadata>& metadata) { OnOpen(sender, item, metadata); });
}

// Turns the bare sender pointer of a handler back into the held player by comparing addresses. A
// sender that is not in fPlayer gives null: OnPlayerCommand then does nothing, OnCanOpen refuses
// and OnOpen throws.
Ref<TOrdinaryPlayerControl> TPlaybackControl::PlayerOf(IPlayerControl* iSender) {
  for (const TPlayer& player : fPlayer)
    if (static_cast<IPlayerControl*>(player.get()) == iSender) return player;
  return nullptr;
}

// Records a start in the item's metadata; an item without metadata is left alone. Callers run it
// only after DoStart has returned true.
void TPlaybackControl::MarkStarted(const Ref<IPlaylistItem>& iItem) {
  auto metadata = DoMetadataOfItem(iItem);
  if (!metadata) return;
  TUpdateScope update(*metadata);
  metadata->SetState(pisPlaying);
  IInstanceServices* services = Services();
  metadata->SetStartTime(sttStarted, services ? services->FakeNow() : LocalNow());
  TPlaylistItemStatusFlags flags = metadata->GetStatusFlags();
  flags.Include(pisfWasStarted);
  metadata->SetStatusFlags(flags);
}

void TPlaybackControl::AddBackgroundSourceControl(const Ref<ISourceControl>& iControl) {
  if (!iControl) return;
  if (GetMessageQueue()) iControl->AddObserver(GetMessageHandle());
  // DropEndedBackgroundSources lets go of a control only once it is neither playing nor fading. A
  // looping source would not reach that point by itself, so the loop is taken off before the
  // control joins the list.
  TSourceControlOptions options = iControl->GetOptions();
  options.Exclude(scoLoop);
  iControl->SetOptions(options);
  fBackgroundSourceControls.push_back(iControl);
}

void TPlaybackControl::PlayItemDetached(const Ref<IPlaylistItem>& iItem, const TPlaybackDeviceArray& iDevices) {
  if (!iItem || !iItem->IsPlayable()) throw EMessage(Tr("Item is not playable."));
  Ref<ISourceControl> control = TBaseSourceControl::Create<TOnAirSourceControl>(GetInstance(), iItem, iDevices);
  // Play comes before the control joins the list, because an update drops listed controls that are
  // neither playing nor fading, and one added while still stopped could be dropped at once.
  control->Play();
  TUpdateScope update(*this);
  AddBackgroundSourceControl(control);
}

void TPlaybackControl::ReleaseBackgroundSources() {
  // Declared outside the scope so that the list is emptied under it, while the observers are
  // removed and these references released after it has closed.
  std::vector<Ref<ISourceControl>> released;
  {
    TUpdateScope update(*this);
    released.swap(fBackgroundSourceControls);
  }
  for (const Ref<ISourceControl>& control : released) control->RemoveObserver(GetMessageHandle());
}

// Plays a clone inside a fresh container on the devices of the given player, while the original
// stays in the list. The original is marked played last, so if the detached start throws, its
// state is unchanged.
void TPlaybackControl::PlayDetachedCopy(const Ref<IPlaylistItem>& iItem, int iPlayer) {
  Ref<IContainerPlaylistItem> container = FactoryOf(GetInstance()).CreateContainerPlaylistItem();
  container->GetPlaylist()->Add(Supports<IPlaylistItem>(iItem->Clone()));
  PlayItemDetached(container, DevicesOfPlayer(iPlayer));
  SetItemState(iItem, pisPlayed);
}

// Looks up metadata and prebuffered source at the moment of opening, so the item should already be
// in the list. With iAsync false the caller can read the outcome from the player's state on
// return, as PlayerAutoLoad does.
void TPlaybackControl::OpenInPlayer(const TPlayer& iPlayer, const Ref<IPlaylistItem>& iItem, bool iAsync) {
  const Ref<IPlaylistItemMetadata> metadata = DoMetadataOfItem(iItem);
  iPlayer->DoOpen(iItem, metadata, iAsync, DoPrebuffered(iItem));
}

// Runs the start and stop actions but leaves the item's state alone. The callers set pisPlayed
// themselves; without that, RuleNonPlayables would find the same item again on its next pass.
void TPlaybackControl::RunNonPlayable(const Ref<IPlaylistItem>& iItem) {
  if (fOptions.Contains(plcoLogNonPlayables))
    if (IInstanceServices* services = Services())
      if (Ref<ILogger> logger = services->GetLogger()) {
        // The ticket marks start and stop at once: such an item has no length.
        Ref<ILoggingTicket> ticket = logger->StartLog(iItem, 0, fFirstPlayerDeviceID);
        ticket.reset();
      }
  iItem->GetStartActions()->ExecuteAsync(fIndex, 0);
  iItem->GetStopActions()->ExecuteAsync(fIndex, 0);
}

// --- the handlers ------------------------------------------------------------------------------

void TPlaybackControl::OnPlayerCommand(IPlayerControl* iSender, TPlayerCommand iCommand) {
  TUpdateScope update(*this);
  TPlayer player = PlayerOf(iSender);
  if (!player) return;
  const TPlayerControlOptions options = player->GetOptions();
  if (iCommand == pcPFLOn) {
    if (!options.Contains(poIndependentPFL) && fAutomation) return;
    // The load is synchronous so that the item is in the player before PFL goes on. PFL is
    // switched on even when nothing could be loaded.
    if (!fAutomation && player->GetState() == psEmpty && options.Contains(poAutoLoadOnDemand))
      PlayerAutoLoad(player, false);
    player->DoSetPFL(true);
    return;
  }
  if (iCommand == pcPFLOff) {
    player->DoSetPFL(false);
    return;
  }
  // Both PFL commands are dealt with above this check, so PFL can be switched off during
  // automation too. The commands below belong to assist mode only.
  if (fAutomation) return;
  switch (iCommand) {
    case pcStart: {
      if (options.Contains(poAutoPFLOff)) player->DoSetPFL(false);
      if (player->GetState() == psEmpty && options.Contains(poAutoLoadOnDemand)) PlayerAutoLoad(player, false);
      if (!player->DoStart()) break;
      const Ref<IPlaylistItem> item = player->GetItem();
      MarkStarted(item);
      // Padded link slaves directly above the started item sound with it, detached.
      int index = DoIndexOf(item) - 1;
      // Walks upwards and stops at the first entry that is not a padded slave. With the started
      // item at 5 and padded slaves at 3 and 4, it plays 4, then 3, and ends at 2. For an item
      // outside the list the index is negative and nothing is played.
      for (; index >= 0; --index) {
        auto metadata = DoMetadataOf(index);
        if (!metadata || !metadata->GetStatusFlags().Contains(pisfLinkSlavePadded)) break;
        PlayDetachedCopy(DoGetPlaylistItem(index), player->GetIndex());
      }
      break;
    }
    case pcPause:
      if (player->DoPause()) DoSetState(player->GetItem(), pisNormal);
      break;
    case pcStop: {
      const Ref<IPlaylistItem> item = player->GetItem();
      Ref<ISourceControl> control = player->GetOnAirSourceControl();
      // A grace period of zero or less turns the rewind off, and the limit itself is outside it:
      // with a period of 3, a stop at 2 rewinds and a stop at 3 is an ordinary one.
      if (fGracePeriod > 0 && item && item->IsCueable() && control && control->GetSource() &&
          control->GetPlaybackDuration() < fGracePeriod) {
        // A stop right after the start was a mistake: the item rewinds and counts as unplayed.
        player->DoPause();
        player->DoReset();
        DoSetState(item, pisNormal);
      } else if (item && item->GetOptions().Contains(pioFadeOnStop)) {
        player->DoFadeOut();
      } else {
        // If this leaves the player in psStopped, RulePlayerEndStates takes it from there:
        // unloaded with poAutoUnloadSTOP, otherwise reset.
        player->DoStop();
      }
      break;
    }
    case pcFadeOut: player->DoFadeOut(); break;
    case pcReset: player->DoReset(); break;
    case pcClose: {
      // State and item are read before DoClose, since the history decision depends on what the
      // player held and how far it had got.
      const TPlayerState state = player->GetState();
      if (!OneOf(state, {psLoaded, psEOF, psError, psPaused, psStopped})) break;
      const Ref<IPlaylistItem> item = player->GetItem();
      player->DoClose();
      const bool history = state == psLoaded ? options.Contains(poHistoryOnCloseLoaded) : options.Contains(poHistoryOnClose);
      if (history && item) {
        // Only psLoaded and psStopped remain for pisSkipped. A paused player closed with
        // poHistoryOnClose leaves its item played, while a loaded one closed with
        // poHistoryOnCloseLoaded leaves it skipped.
        const TPlaylistItemState final = OneOf(state, {psEOF, psError, psPaused}) ? pisPlayed : pisSkipped;
        SetItemState(item, final);
      }
      break;
    }
    default: break;
  }
}

void TPlaybackControl::OnCanOpen(IPlayerControl* iSender, const Ref<IPlaylistItem>& iItem, bool& ioAccept) {
  // Refusal is the default, so each early return below is a no.
  ioAccept = false;
  TReadScope read(*this);
  TPlayer sender = PlayerOf(iSender);
  if (!sender || !iItem) return;
  const TPlayerState state = sender->GetState();
  if (OneOf(state, {psPlaying, psFading}) || fAutomation || !iItem->IsPlayable()) return;
  const int index = DoIndexOf(iItem);
  if (index < 0) {
    // An item from outside the list has no holder to ask, so the sender's own state decides.
    // OnOpen will insert a clone of it.
    ioAccept = OneOf(state, {psEmpty, psLoaded, psError, psPaused});
    return;
  }
  if (DoMetadataOf(index)->GetStatusFlags().Contains(pisfLinkSlave)) return;
  const int holder = DoPlayerOfItem(iItem, true);
  if (holder < 0) {
    ioAccept = true;
    return;
  }
  const TPlayer& other = fPlayer[size_t(holder)];
  if (other == sender) return;
  // The item may be taken from another player only in these states; OnOpen then closes that
  // player. An item already in the sender was refused above.
  ioAccept = OneOf(other->GetState(), {psLoaded, psError, psPaused});
}

void TPlaybackControl::OnOpen(IPlayerControl* iSender, const Ref<IPlaylistItem>& iItem,
                              const Ref<IPlaylistItemMetadata>& iMetadata) {
  TUpdateScope update(*this);
  TPlayer sender = PlayerOf(iSender);
  bool accept = false;
  // Asked again under the update scope, because list and players may have changed since the player
  // last asked.
  OnCanOpen(iSender, iItem, accept);
  if (!accept || !sender) throw EMessage(Tr("Cannot open item."));
  Ref<IPlaylistItem> item = iItem;
  if (DoIndexOf(item) < 0) {
    // The list gets a clone as its own entry, and from here on the clone is what is opened. A
    // negative next index becomes 0, the top of the list.
    item = Supports<IPlaylistItem>(iItem->Clone());
    InsertWithMetadata(std::max(GetNextIndex(), 0), item, iMetadata);
  } else {
    const int holder = DoPlayerOfItem(item);
    // The holder is emptied before the sender opens the item, so that one entry is not in two
    // players.
    if (holder >= 0) fPlayer[size_t(holder)]->DoClose();
  }
  DoSetState(item, pisNormal);
  if (sender->GetState() != psEmpty) sender->DoClose();
  OpenInPlayer(sender, item, true);
}

// --- the playback control's own player operations ----------------------------------------------

Ref<IPlaylistItem> TPlaybackControl::FindItem(const TItemFilter& iFilter) {
  for (int i = 0; i < int(fItems.size()); ++i) {
    auto metadata = DoMetadataOf(i);
    if (!metadata || IsFinished(i)) continue;
    const TPlaylistItemStatusFlags status = metadata->GetStatusFlags();
    // Applies whatever the filter says, and PlayerAutoLoad relies on it to get past items that
    // failed.
    if (status.Contains(pisfError)) continue;
    const Ref<IPlaylistItem> item = DoGetPlaylistItem(i);
    if (DoPlayerOfItem(item) >= 0) continue;
    // One shared capability is enough, and an empty filter set accepts all items. The exclusions
    // below work the other way: a single match rejects the item.
    if (!iFilter.capabilities.IsEmpty() && (item->GetCapabilities() * iFilter.capabilities).IsEmpty()) continue;
    if (!iFilter.anyType && !iFilter.itemTypes.Contains(item->GetItemType())) continue;
    if (!(item->GetOptions() * iFilter.excludedOptions).IsEmpty()) continue;
    if (!(status * iFilter.excludedStatusFlags).IsEmpty()) continue;
    return item;
  }
  return nullptr;
}

bool TPlaybackControl::PlayerAutoLoad(const TPlayer& iPlayer, bool iAsync) {
  TUpdateScope update(*this);
  if (!iPlayer || iPlayer->GetState() != psEmpty) return false;
  TItemFilter filter;
  filter.capabilities = {picPlayable};
  filter.itemTypes = iPlayer->GetAutoLoadItemTypes();
  // With anyType off, a player whose set of auto-load types is empty finds nothing.
  filter.anyType = false;
  filter.excludedStatusFlags = {pisfLinkSlave};
  // Each failed round flags its item, so the search ends with an opened item or with none left. If
  // the first two candidates fail and the third opens, the loop runs three times.
  for (;;) {
    const Ref<IPlaylistItem> item = FindItem(filter);
    if (!item) return false;
    // The item stays in the list and is passed over by the next searches.
    auto flagError = [&](const QString& error) {
      LogLine(lcWarning, FillS(Tr("Skipping erroneous item \"%s\": %s"), {item->GetTitle(), error}));
      if (auto metadata = DoMetadataOfItem(item)) {
        TPlaylistItemStatusFlags flags = metadata->GetStatusFlags();
        flags.Include(pisfError);
        metadata->SetStatusFlags(flags);
      }
    };
    try {
      OpenInPlayer(iPlayer, item, iAsync);
    } catch (const std::exception& e) {
      flagError(ErrorText(e));
      // The next round needs an empty player, and a failed open may have left it in another state.
      if (iPlayer->GetState() != psEmpty) iPlayer->DoClose();
      continue;
    }
    // For an asynchronous load, true means only that the open was begun. A later failure shows as
    // psError, which RulePlayerEndStates handles.
    if (iAsync) return true;
    if (iPlayer->GetState() != psError) return true;
    // The message is fetched before DoClose, while the player is still in its error state.
    flagError(iPlayer->GetErrorMessage());
    iPlayer->DoClose();
  }
}

void TPlaybackControl::AssistNext() {
  TUpdateScope update(*this);
  // An armed start is either disarmed or, if it can no longer be, carried out as a real start, so
  // the player states read below are current.
  SettlePreparedStart();
  if (fAutomation) return;
  TPlayer first;
  int firstIndex = -1;
  for (const TPlayer& player : fPlayer) {
    if (player->GetState() != psLoaded) continue;
    const int index = DoIndexOf(player->GetItem());
    // The lowest list index wins, and a loaded item outside the list is only a fallback. With
    // indexes -1, 7 and 4 the choice moves from the first player to the second and ends at the
    // third.
    if (!first || (index >= 0 && (firstIndex < 0 || index < firstIndex))) {
      first = player;
      firstIndex = index;
    }
  }
  if (!first) return;
  for (const TPlayer& player : fPlayer)
    if (player != first && player->GetState() == psPlaying) player->DoFadeOut();
  first->Start();
}

void TPlaybackControl::SwapPlayers(int iPlayer1, int iPlayer2) {
  TUpdateScope update(*this);
  // Settled before the check for playing players, since a prepared start that can no longer be
  // disarmed turns its player into a started one.
  SettlePreparedStart();
  const int count = int(fPlayer.size());
  if (iPlayer1 < 0 || iPlayer2 < 0 || iPlayer1 >= count || iPlayer2 >= count || iPlayer1 == iPlayer2) return;
  const TPlayer& one = fPlayer[size_t(iPlayer1)];
  const TPlayer& two = fPlayer[size_t(iPlayer2)];
  if (one->GetState() == psPlaying || two->GetState() == psPlaying) return;
  // The items are held here because both players are closed before either opens again, which keeps
  // an item from being in two players at once.
  const Ref<IPlaylistItem> item1 = one->GetItem(), item2 = two->GetItem();
  one->DoClose();
  two->DoClose();
  // A player that was empty passes nothing on, so swapping a loaded player with an empty one
  // simply moves the item across.
  if (item2) OpenInPlayer(one, item2, false);
  if (item1) OpenInPlayer(two, item1, false);
}

}  // namespace velora
