// The playback control's data, construction, settings, entry operations and list hooks.
#include "playout/playback_control.h"

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/remote_controller.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/translate.h"
#include "model/container_items.h"
#include "model/simple_items.h"

namespace velora {

namespace {

bool IsHistoryState(TPlaylistItemState state) { return state == pisPlayed || state == pisSkipped; }

bool OneOf(TPlayerState state, std::initializer_list<TPlayerState> states) {
  for (TPlayerState s : states)
    if (s == state) return true;
  return false;
}

}  // namespace

const TPersistentClass& TPlaybackControlItemMetadata::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TPlaybackControlItemMetadata>(
      &TPlaylistItemMetadata::PersistentClass(), [](TFieldTable<TPlaybackControlItemMetadata>&) {});
  return cls;
}

TPlaybackControl::TPlaybackControl(Ref<IInstanceData> instance, int iIndex)
    : TPlaylist(std::move(instance)), fIndex(iIndex) {
  // DoIndexOf gives one index for an item, and the state, record and player helpers build on it,
  // so an item must not stand in the list twice.
  fUnique = true;
  fUseItemsIndex = true;
}

Ref<TPlaybackControl> TPlaybackControl::Create(Ref<IInstanceData> instance, int iIndex) {
  return CreateObject<TPlaybackControl>(std::move(instance), iIndex);
}

void TPlaybackControl::AfterConstruction() {
  TPlaylist::AfterConstruction();
  IFactory& factory = FactoryOf(GetInstance());
  fToRecycleBin = factory.CreateTemporaryPlaylist();
  fFixedTime = -1;
  {
    // The block ends the bracket before the threads start, so that the workers find the players
    // created and the settings read.
    TUpdateScope update(*this);
    ReadSettings();
  }
  // The device its first player plays on names the playlist's non-playable items in the log.
  if (IInstanceServices* services = Services())
    if (Ref<IAudioDeviceConfig> config = services->GetDeviceConfig()) {
      const TRegionPlaybackDevices devices = config->GetPlaybackDevices(QStringLiteral("Player%1_0").arg(fIndex));
      if (!devices.empty() && devices.front()) fFirstPlayerDeviceID = devices.front()->GetID();
    }
  StartThreads();
  if (IInstanceServices* services = Services())
    if (Ref<IRemoteController> remotes = services->GetRemoteController()) remotes->AddObserver(GetMessageHandle());
}

TPlaybackControl::~TPlaybackControl() {
  MarkDeleting();
  // Does nothing when the owner has already called Finalize. Otherwise the cleanup happens here,
  // and an exception must not leave the destructor.
  try {
    Finalize();
  } catch (...) {
  }
  FreeMessageQueue();
  fPlayer.clear();
}

void TPlaybackControl::StopThreads() {
  // The prebuffer thread first: it may still hand a built source to an entry.
  if (fPrebufferThread) fPrebufferThread->Join();
  // The request to end is made before the wake-up; the other way round the thread could wake, find
  // no request and go back to sleep, and Join would wait for that sleep too.
  if (fUpdateThread) {
    fUpdateThread->Terminate();
    fUpdateWake.Set();
    fUpdateThread->Join();
  }
}

void TPlaybackControl::Finalize() {
  // The exchange lets one caller through, however often Finalize is called and from whichever
  // thread; a later call returns at once.
  if (fThreadsStopped.exchange(true)) return;
  // Must happen before the bracket below takes the lock: joining a worker that is itself waiting
  // for that lock would never return.
  StopThreads();
  if (IInstanceServices* services = Services())
    if (Ref<IRemoteController> remotes = services->GetRemoteController()) {
      try {
        remotes->RemoveObserver(GetMessageHandle());
      } catch (...) {
      }
    }
  std::vector<TPlayer> players;
  std::vector<Ref<ISourceControl>> background;
  {
    TUpdateScope update(*this);
    players = fPlayer;
    background.swap(fBackgroundSourceControls);
    for (const TPlayer& player : players) {
      // Observer and handlers are detached before the close, so that closing a player does not
      // call back into a control that is being taken down.
      player->RemoveObserver(GetMessageHandle());
      player->SetOnPlayerCommand(nullptr);
      player->SetOnCanOpen(nullptr);
      player->SetOnOpen(nullptr);
      player->DoClose();
    }
    for (int i = 0; i < int(fItems.size()); ++i)
      if (auto metadata = DoMetadataOf(i)) metadata->SetSourceControl(nullptr);
  }
  for (const Ref<ISourceControl>& control : background) control->RemoveObserver(GetMessageHandle());
}

// Null when the instance does not offer the services interface, which is why the callers test the
// result before using it.
IInstanceServices* TPlaybackControl::Services() const {
  return dynamic_cast<IInstanceServices*>(GetInstance().get());
}

void TPlaybackControl::LogLine(TLogCategory iCategory, const QString& iText) {
  LogToInstance(GetInstance(), iCategory, iText);
}

std::unique_ptr<TMessageQueue> TPlaybackControl::CreateMessageQueue() { return NewThreadQueue(tpLower); }

// Without a configuration the playlist gets the default options and two players. The section
// counts from 0, so the first playlist reads "Playlist0". The players are created here, through
// SetPlayerCount, and each of them reads its own section.
void TPlaybackControl::ReadSettings() {
  IInstanceServices* services = Services();
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  int players = 2;
  fOptions = kDefaultPlaybackControlOptions;
  if (config) {
    const QString section = QStringLiteral("Playlist%1").arg(fIndex);
    fOptions = TEnumSet<TPlaybackControlOptions>::FromConfig(*config, ccMain, section, kDefaultPlaybackControlOptions);
    fMaxHistoryCount = config->ReadInteger(ccMain, section, QStringLiteral("MaxHistoryCount"), 0);
    fGracePeriod = config->ReadInteger(ccMain, section, QStringLiteral("GracePeriod"), 0);
    fPrebufferCount = config->ReadInteger(ccMain, section, QStringLiteral("PrebufferCount"), 5);
    players = config->ReadInteger(ccMain, section, QStringLiteral("PlayerCount"), 2);
  }
  SetPlayerCount(std::max(0, players));
}

// --- players and simple reads ------------------------------------------------------------------

int TPlaybackControl::GetPlayerCount() {
  TReadScope read(*this);
  return int(fPlayer.size());
}

// Players are removed from the back and added at the back, so those that stay keep their index,
// which is part of their settings section and command ID. Going from 4 to 2 closes player 3, then
// player 2. A negative count or the present one changes nothing.
void TPlaybackControl::SetPlayerCount(int iValue) {
  TUpdateScope update(*this);
  if (iValue < 0 || iValue == int(fPlayer.size())) return;
  SettlePreparedStart();
  while (int(fPlayer.size()) > iValue) {
    TPlayer player = fPlayer.back();
    fPlayer.pop_back();
    player->RemoveObserver(GetMessageHandle());
    player->DoClose();
  }
  for (int i = int(fPlayer.size()); i < iValue; ++i) {
    // The player receives this playlist's own mutex, which is what makes list and players change
    // under one lock.
    TPlayer player = CreateObject<TOrdinaryPlayerControl>(GetInstance(), GetMutex(), i, fIndex);
    InstallHandlers(player);
    player->AddObserver(GetMessageHandle());
    fPlayer.push_back(player);
  }
  fChanged |= cdPlayerCount;
}

Ref<TOrdinaryPlayerControl> TPlaybackControl::GetPlayer(int iIndex) {
  TReadScope read(*this);
  if (iIndex < 0 || iIndex >= int(fPlayer.size()))
    throw ERangeError(QStringLiteral("Player index out of range (%1)").arg(iIndex));
  return fPlayer[size_t(iIndex)];
}

int TPlaybackControl::DoPlayerOfItem(const Ref<IPlaylistItem>& iItem, bool iLast) {
  // Without this test a null item would match the first player that holds nothing, since its
  // GetItem is null too.
  if (!iItem) return -1;
  int found = -1;
  for (int i = 0; i < int(fPlayer.size()); ++i)
    if (fPlayer[size_t(i)]->GetItem() == iItem) {
      // An item can sit in more than one player. The search normally stops at the first; with
      // iLast it runs on, and the highest index remains.
      found = i;
      if (!iLast) break;
    }
  return found;
}

int TPlaybackControl::GetPlayerOfItem(const Ref<IPlaylistItem>& iItem) {
  TReadScope read(*this);
  return DoPlayerOfItem(iItem);
}

bool TPlaybackControl::IsPlaying() {
  TReadScope read(*this);
  for (const TPlayer& player : fPlayer)
    if (player->IsActive()) return true;
  return false;
}

TPlaybackControlOptions TPlaybackControl::GetOptions() { return GetLocked(fOptions); }

void TPlaybackControl::SetOptions(TPlaybackControlOptions iValue) {
  TUpdateScope update(*this);
  if (!(iValue == fOptions)) {
    fOptions = iValue;
    fChanged |= cdPlaybackOptions;
  }
  // Set even when the options are equal, so that each call makes the next evaluation look at the
  // embedded playlists again.
  fEmbeddedPlaylistsCheck = true;
}

TPlaybackDeviceArray TPlaybackControl::DevicesOfPlayer(int iPlayer) {
  IInstanceServices* services = Services();
  Ref<IAudioDeviceConfig> config = services ? services->GetDeviceConfig() : nullptr;
  if (!config) return {};
  const TRegionPlaybackDevices devices = config->GetPlaybackDevices(QStringLiteral("Player%1_%2").arg(fIndex).arg(iPlayer));
  return TPlaybackDeviceArray(devices.begin(), devices.end());
}

// --- entries -----------------------------------------------------------------------------------

int TPlaybackControl::DoIndexOf(const Ref<IPlaylistItem>& iItem) {
  if (!iItem) return -1;
  return IndexOf(Supports<IInterface>(iItem));
}

Ref<IPlaybackControlItemMetadata> TPlaybackControl::DoMetadataOf(int index) const {
  // Accepts the -1 that DoIndexOf gives for an unlisted item and answers null, so the helpers that
  // chain the two calls need only one test.
  if (index < 0 || index >= int(fMetadata.size())) return nullptr;
  return Supports<IPlaybackControlItemMetadata>(fMetadata[size_t(index)]);
}

Ref<IPlaybackControlItemMetadata> TPlaybackControl::DoMetadataOfItem(const Ref<IPlaylistItem>& iItem) {
  return DoMetadataOf(DoIndexOf(iItem));
}

TPlaylistItemState TPlaybackControl::DoStateOf(const Ref<IPlaylistItem>& iItem) {
  auto metadata = DoMetadataOfItem(iItem);
  // An item that is not in the list counts as pisNormal, so this result alone does not prove that
  // it is listed.
  return metadata ? metadata->GetState() : pisNormal;
}

void TPlaybackControl::DoSetState(const Ref<IPlaylistItem>& iItem, TPlaylistItemState iState) {
  if (auto metadata = DoMetadataOfItem(iItem)) metadata->SetState(iState);
}

bool TPlaybackControl::IsFinished(int index) const {
  auto metadata = DoMetadataOf(index);
  return metadata && IsHistoryState(metadata->GetState());
}

Ref<ISourceControl> TPlaybackControl::DoPrebuffered(const Ref<IPlaylistItem>& iItem) {
  auto metadata = DoMetadataOfItem(iItem);
  if (!metadata) return nullptr;
  Ref<ISourceControl> control = metadata->GetSourceControl();
  // The player takes the control over: the entry keeps none, so that it is never handed twice.
  if (control) metadata->SetSourceControl(nullptr);
  return control;
}

// More than a question: the CanRemove hook closes players that hold the entry loaded or paused,
// and refuses while one is playing it. Ask only when the entry is really about to be removed or
// put into the history. The index must be valid, as it is not checked here.
bool TPlaybackControl::DoCanRemove(int index) {
  bool allow = true;
  CanRemove(fItems[size_t(index)], fMetadata[size_t(index)], index, false, allow);
  return allow;
}

int TPlaybackControl::GetNextIndex() {
  TReadScope read(*this);
  // The search starts behind the history, and the players then correct the result in their order.
  // With a history of 2 and a player holding entry 3, the result becomes 4; if a later player
  // marked as next holds entry 6, it becomes 6. After that, a player without the mark can only
  // raise it.
  int result = GetHistoryCount();
  for (const TPlayer& player : fPlayer) {
    Ref<IPlaylistItem> item = player->GetItem();
    const int index = DoIndexOf(item);
    if (player->GetIsNext()) result = index;
    else if (index >= 0) result = std::max(result, index + 1);
  }
  return result;
}

// Unloads what automatic loading may have placed at or behind the index, so that the next
// evaluation can choose again. Playing, fading and pre-listening players are spared, and outside
// automation so are players without poAutoLoad. With index 3, a player holding entry 5 is closed
// and one holding entry 2 stays; an unlisted item has index -1 and stays as well.
void TPlaybackControl::CloseAutomaticPlayersFrom(int index) {
  SettlePreparedStart();
  for (const TPlayer& player : fPlayer) {
    Ref<IPlaylistItem> item = player->GetItem();
    if (!item || player->GetPFL()) continue;
    if (OneOf(player->GetState(), {psPlaying, psFading})) continue;
    if (!fAutomation && !player->GetOptions().Contains(poAutoLoad)) continue;
    const int at = DoIndexOf(item);
    if (at >= index) player->DoClose();
  }
}

void TPlaybackControl::SetItemState(const Ref<IPlaylistItem>& iItem, TPlaylistItemState iState) {
  TUpdateScope update(*this);
  const int index = DoIndexOf(iItem);
  if (index < 0) return;
  auto metadata = DoMetadataOf(index);
  if (metadata->GetState() == iState) return;
  // Moving an entry into the history counts as a removal: players that merely have it loaded are
  // closed, and an entry that is playing keeps its state.
  if (IsHistoryState(iState) && !DoCanRemove(index)) return;
  metadata->SetState(iState);
  // An entry that can play again may now come before what the players have loaded, so the
  // automatic ones from here on are emptied and filled afresh.
  if (iState == pisNormal) CloseAutomaticPlayersFrom(index);
}

void TPlaybackControl::SkipTo(const Ref<IPlaylistItem>& iItem) {
  TUpdateScope update(*this);
  SettlePreparedStart();
  const int index = DoIndexOf(iItem);
  // The target itself is not touched, and entries that DoCanRemove refuses keep their state. For
  // an unlisted item the index is -1 and the loop does not run.
  for (int i = 0; i < index; ++i)
    if (DoCanRemove(i)) DoMetadataOf(i)->SetState(pisSkipped);
}

void TPlaybackControl::RecycleFrom(const Ref<IPlaylistItem>& iItem) {
  TUpdateScope update(*this);
  const int index = DoIndexOf(iItem);
  if (index < 0) return;
  // SetItemState opens a bracket of its own for each entry, but only the outermost one evaluates,
  // so the rules run once, after the last entry has been reset.
  for (int i = index; i < int(fItems.size()); ++i) SetItemState(DoGetPlaylistItem(i), pisNormal);
}

void TPlaybackControl::UnpackEmbeddedPlaylist(const Ref<IPlaylistItem>& iItem) {
  TUpdateScope update(*this);
  auto embedded = Supports<IEmbeddedPlaylistPlaylistItem>(iItem);
  if (!embedded) throw EMessage(Tr("Invalid item"));
  const int index = DoIndexOf(iItem);
  if (index < 0) throw EListError(Tr("Invalid item"));
  // The record and a copy of the contents are fetched before Delete, because afterwards the entry
  // can no longer be reached through its index.
  Ref<IPlaylistItemMetadata> former = DoMetadataOf(index);
  Ref<IPlaylist> copy = Supports<IPlaylist>(embedded->GetPlaylist()->CloneList());
  // Delete can be refused, for instance while a player is playing the entry; the list then stays
  // as it is and nothing is inserted.
  if (!Delete(index)) return;
  InsertList(index, copy, true);
  if (fOptions.Contains(plcoUnpackEmbeddedPlaylistsDummy)) {
    Ref<IDummyPlaylistItem> dummy = FactoryOf(GetInstance()).CreateDummyPlaylistItem();
    dummy->Assign(iItem);
    // Inserted last and at the same index, the dummy ends up in front of the unpacked items. Three
    // items unpacked at 4 first stand at 4 to 6, then at 5 to 7 with the dummy at 4. It carries on
    // the record of the entry it replaces.
    InsertWithMetadata(index, dummy, former);
  }
}

void TPlaybackControl::GetItemPlaybackState(int iIndex, TPlaybackState& oState, int& oPlayerIndex,
                                            TTimeValue& oPosition) {
  TReadScope read(*this);
  // These values stand for an entry that no player holds, and they are also the answer to an index
  // outside the list.
  oState = pbsNone;
  oPlayerIndex = -1;
  oPosition = -1;
  if (iIndex < 0 || iIndex >= int(fItems.size())) return;
  const int player = DoPlayerOfItem(DoGetPlaylistItem(iIndex));
  if (player < 0) return;
  const TPlayer& p = fPlayer[size_t(player)];
  TReadScope playerRead(*p);
  oPlayerIndex = player;
  switch (p->GetState()) {
    case psLoaded:
    case psStopped: oState = pbsBuffered; break;
    case psPlaying: oState = pbsPlaying; break;
    case psFading: oState = pbsFading; break;
    case psEOF: oState = pbsEOF; break;
    case psError: oState = pbsError; break;
    case psPaused: oState = pbsPaused; break;
    default: oState = pbsNone; break;
  }
  Ref<ISourceControl> control = p->GetOnAirSourceControl();
  // A source that cannot be cued has no position to report, so oPosition stays -1 even while it
  // plays.
  if (control && control->GetSource() && control->IsCueable()) oPosition = control->GetPosition();
}

Ref<ISourceControl> TPlaybackControl::GetSourceControl(int iIndex) {
  TReadScope read(*this);
  auto metadata = DoMetadataOf(iIndex);
  return metadata ? metadata->GetSourceControl() : nullptr;
}

Ref<IPlaybackControlItemMetadata> TPlaybackControl::GetActivePlaylistItemMetadata(int iIndex) {
  TReadScope read(*this);
  return DoMetadataOf(iIndex);
}

// --- list hooks --------------------------------------------------------------------------------

void TPlaybackControl::CreateMetadata(const Ref<IInterface>&, Ref<IInterface>& metadata) {
  metadata = CreateObject<TPlaybackControlItemMetadata>(GetInstance(), this);
}

void TPlaybackControl::BeforeInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) {
  // Runs before the insertion, while the indexes still describe the old list: whatever is loaded
  // from this position on will no longer be next in line.
  CloseAutomaticPlayersFrom(index);
  TPlaylist::BeforeInsert(item, metadata, index);
}

void TPlaybackControl::AfterInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) {
  TPlaylist::AfterInsert(item, metadata, index);
  // An item that returns from the recycle bin leaves it, so that it is not kept in both places.
  if (fToRecycleBin && fToRecycleBin->Contains(item)) fToRecycleBin->Remove(item);
  // An entry may arrive with a record from an earlier run; its former start time must not count
  // for the new one.
  if (auto entry = Supports<IPlaylistItemMetadata>(metadata)) entry->SetStartTime(sttStarted, -1);
  // The list has something in it again, so the warning about an empty playlist may be given once
  // more.
  fPlaylistEmptySent = false;
  if (Supports<IEmbeddedPlaylistPlaylistItem>(item)) fEmbeddedPlaylistsCheck = true;
}

void TPlaybackControl::CanRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index,
                                 bool clearing, bool& allow) {
  TPlaylist::CanRemove(item, metadata, index, clearing, allow);
  if (IsDeleting()) return;
  SettlePreparedStart();
  auto entry = Supports<IPlaylistItem>(item);
  for (const TPlayer& player : fPlayer) {
    if (player->GetItem() != entry) continue;
    // In these states nothing is being heard, so the player can give the entry up. Any other
    // state, such as playing, fading, stopped or at its end, blocks the removal.
    if (OneOf(player->GetState(), {psEmpty, psLoaded, psError, psPaused})) {
      player->DoClose();
    } else {
      allow = false;
      return;
    }
  }
  if (fAutomation) return;
  // A link that passes over the removed entry is recomputed at the next evaluation: the follower
  // loaded as the end of that link is unloaded. Without a loaded player there is none to unload,
  // and the walks over the list below are spared.
  bool anyLoaded = false;
  for (const TPlayer& player : fPlayer)
    if (player->GetState() == psLoaded && player->GetItem()) anyLoaded = true;
  if (!anyLoaded) return;
  auto unfinishedPlayable = [this](int i) { return !IsFinished(i) && DoGetPlaylistItem(i)->IsPlayable(); };
  // Looks for the neighbours that a link would join once the entry is gone, passing over finished
  // and non-playable entries. If entry 4 is removed, entry 3 is linked and entry 5 is not
  // playable, the new follower is 6, and a player that only has 6 loaded is closed.
  int before = index - 1;
  while (before >= 0 && !unfinishedPlayable(before)) --before;
  if (before < 0 || !DoGetPlaylistItem(before)->GetOptions().Contains(pioLinked)) return;
  int after = index + 1;
  while (after < int(fItems.size()) && !unfinishedPlayable(after)) ++after;
  if (after >= int(fItems.size())) return;
  const Ref<IPlaylistItem> follower = DoGetPlaylistItem(after);
  for (const TPlayer& player : fPlayer)
    if (player->GetItem() == follower && player->GetState() == psLoaded) player->DoClose();
}

void TPlaybackControl::AfterRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index,
                                   bool clearing) {
  if (IsDeleting()) return;
  if (!clearing && fOptions.Contains(plcoUseRecycleBin) && fToRecycleBin) {
    // The bin keeps the entry's record, so the prebuffered source is taken out first; otherwise
    // the bin would hold on to it for as long as the item lies there.
    if (auto entry = Supports<IPlaybackControlItemMetadata>(metadata)) entry->SetSourceControl(nullptr);
    fToRecycleBin->AddWithMetadata(item, metadata);
  }
  TPlaylist::AfterRemove(item, metadata, index, clearing);
}

void TPlaybackControl::BeforeMove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int oldIndex,
                                  int newIndex) {
  SettlePreparedStart();
  // Only entries between the two positions change their order. A move from 2 to 5 concerns entries
  // 2 to 5, so a player that has entry 6 loaded keeps it.
  const int low = std::min(oldIndex, newIndex), high = std::max(oldIndex, newIndex);
  for (const TPlayer& player : fPlayer) {
    Ref<IPlaylistItem> held = player->GetItem();
    if (!held || player->GetPFL() || OneOf(player->GetState(), {psPlaying, psFading})) continue;
    if (!fAutomation && !player->GetOptions().Contains(poAutoLoad)) continue;
    const int at = DoIndexOf(held);
    if (at >= low && at <= high) player->DoClose();
  }
  TPlaylist::BeforeMove(item, metadata, oldIndex, newIndex);
}

// --- time calculation hooks --------------------------------------------------------------------

TBacktimingOptions TPlaybackControl::GetTimeCalculationFlags() {
  TBacktimingOptions flags;
  if (fOptions.Contains(plcoFixedTimeWaitHard)) flags.Include(btoWaitHard);
  if (fOptions.Contains(plcoFixedTimeWaitSoft)) flags.Include(btoWaitSoft);
  if (fAutomation || fOptions.Contains(plcoLiveBacktiming)) flags.Include(btoLiveRemaining);
  return flags;
}

TDateTime TPlaybackControl::GetTimeBase() {
  // The same condition sets btoLiveRemaining above, and the two must stay in step. Zero means that
  // the calculation is not tied to the clock.
  if (!fAutomation && !fOptions.Contains(plcoLiveBacktiming)) return 0;
  IInstanceServices* services = Services();
  return services ? services->FakeNow() : LocalNow();
}

bool TPlaybackControl::IsSkippedInTiming(const Ref<IPlaylistItem>& item) {
  return fAutomation && item && item->GetOptions().Contains(pioSkipInAutomation);
}

TItemPlaybackInfo TPlaybackControl::GetItemPlaybackInfo(int index) {
  TItemPlaybackInfo info;
  if (index < 0 || index >= int(fItems.size())) return info;
  const Ref<IPlaylistItem> item = DoGetPlaylistItem(index);
  for (const TPlayer& player : fPlayer) {
    // Only a player that is sounding counts. The item may also sit in another player, so the
    // search goes on past players that are merely loaded or have no source control.
    if (player->GetItem() != item || !OneOf(player->GetState(), {psPlaying, psFading})) continue;
    Ref<ISourceControl> control = player->GetOnAirSourceControl();
    if (!control) continue;
    info.playing = true;
    // A source without a cue position counts as being at 0 here, whereas GetItemPlaybackState
    // reports -1 for it.
    info.position = control->IsCueable() ? control->GetPosition() : 0;
    info.startPosition = control->GetStartPosition();
    info.startTime = control->GetStartTime();
    break;
  }
  return info;
}

}  // namespace velora
