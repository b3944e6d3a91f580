/*
 * Brings the playout engine up, routes its messages while it runs and takes it down again.
 * Start-up builds the event list, then the playlists with their players, then the cart wall, and
 * has the default message queue observe each of them. Messages coming back through that queue keep
 * the list of active players up to date and run the actions of events that fall due. One mutex
 * guards the shared members and the started and finalized flags. Finalizing may overtake start-up,
 * so every step that stores an object first checks the finalized flag under that mutex.
 */
#include "playout/playout_instance.h"

#include <QFileInfo>
#include <algorithm>

#include "application/database_list.h"
#include "application/ini_configuration.h"
#include "application/logger.h"
#include "application/remote_controller.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/document_files.h"
#include "framework/error_log.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/paths.h"
#include "framework/translate.h"
#include "playout/cartwall_module.h"
#include "playout/playout_module.h"

namespace velora {

namespace {

const QString kEventListFile = QStringLiteral("events.vre");

}  // namespace

// --- start -------------------------------------------------------------------------------------

void TPlayoutInstance::InitializePlayout() {
  {
    // The lock covers only the flags, because the steps below take the same mutex themselves. A
    // second call, or a call after finalizing, does nothing.
    std::lock_guard lock(fPlayoutMutex);
    if (fPlayoutStarted || fPlayoutFinalized) return;
    fPlayoutStarted = true;
  }
  StatusLine(Tr("Starting Engine..."));
  if (Ref<ILogger> logger = GetLogger()) logger->GetLogInterfaces()->SetActive(true);
  CreateEventList();
  StatusLine(Tr("Initializing Players..."));
  CreatePlaybackControls();
  InitializeCartwall();
  // Remote control goes active only once the playlists and the cart wall have been set up.
  if (Ref<IRemoteController> remotes = GetRemoteController()) remotes->SetActive(true);
  if (Ref<IDatabaseList> databases = GetDatabases()) databases->ConnectAllSync();
}

// The order is the preference: the list in the configuration folder, which is also where
// SaveEventList writes, wins over the two standard lists in the root folder.
QStringList TPlayoutInstance::EventListFiles() {
  const QString root = IncludeTrailingDelimiterNonEmpty(GetRootFolder());
  return {IncludeTrailingDelimiterNonEmpty(GetConfigFolder()) + kEventListFile, root + QStringLiteral("standard0.vre"),
          root + QStringLiteral("standard.vre")};
}

void TPlayoutInstance::CreateEventList() {
  Ref<IEventList> list = GetFactory()->CreateEventList();
  // A new list is enabled; it stays quiet until the instance listens, so that no event falls due
  // unheard while the file is read.
  list->SetEnabled(false);
  for (const QString& file : EventListFiles()) {
    // What a save killed half-way left beside the list goes before the list is read.
    RemoveSaveLeftovers(file);
    if (!QFileInfo::exists(file)) continue;
    try {
      list->LoadStationFile(file);
    } catch (const std::exception& e) {
      // A failed load is only logged. The break below still ends the search, so a damaged first
      // file does not bring in a standard list; the instance goes on with the list as the load
      // left it.
      LogLine(lcError, FillS(Tr("Error loading event list: %s"), {ErrorText(e)}));
    }
    break;
  }
  {
    // If finalizing came while the file was being read, the list is dropped here and never
    // enabled.
    std::lock_guard lock(fPlayoutMutex);
    if (fPlayoutFinalized) return;
    fEventList = list;
  }
  Observe(list);
  list->SetEnabled(true);
}

void TPlayoutInstance::CreatePlaybackControls() {
  auto self = std::dynamic_pointer_cast<IInstanceData>(shared_from_this());
  // Without the playlist module, or without a configuration, the instance simply has no playlists.
  if (!GetModule<IPlaylistModule>(self, false)) return;
  Ref<IConfiguration> config = GetConfig();
  if (!config) return;
  // A missing setting gives one playlist; zero or a negative number gives none.
  const int count = config->ReadInteger(ccMain, QStringLiteral("General"), QStringLiteral("PlaylistCount"), 1);
  for (int i = 0; i < count; ++i) {
    // Index i is also the control's position in fPlaybackControls, and player messages are
    // resolved through that position. With a PlaylistCount of 3, the controls 0, 1 and 2 land at
    // positions 0, 1 and 2.
    Ref<TPlaybackControl> control = TPlaybackControl::Create(self, i);
    {
      std::lock_guard lock(fPlayoutMutex);
      if (fPlayoutFinalized) {
        // DoFinalize has already emptied the vector and will not see this control, so it has to be
        // finalized here.
        control->Finalize();
        return;
      }
      fPlaybackControls.push_back(control);
    }
    Observe(control);
    // Players announce their starts and stops themselves, so observing the playlist control alone
    // is not relied on for them.
    for (int p = 0; p < control->GetPlayerCount(); ++p) Observe(control->GetPlayer(p));
  }
}

void TPlayoutInstance::InitializeCartwall() {
  auto self = std::dynamic_pointer_cast<IInstanceData>(shared_from_this());
  if (!FindCartwallModule(self)) return;
  Ref<IConfiguration> config = GetConfig();
  // The cart wall is on unless switched off: a missing setting, or no configuration at all, counts
  // as enabled.
  if (config && !config->ReadOnOff(ccMain, QStringLiteral("Cartwall"), QStringLiteral("Enabled"), true)) return;
  StatusLine(Tr("Initializing Cartwall..."));
  Ref<TCartwallControl> control = TCartwallControl::Create(self);
  {
    std::lock_guard lock(fPlayoutMutex);
    if (fPlayoutFinalized) {
      control->Finalize();
      return;
    }
    fCartwallControl = control;
  }
  Observe(control);
}

void TPlayoutInstance::Observe(const Ref<IObservable>& iObject) {
  TMessageQueue* queue = DefaultQueue();
  if (!queue || !iObject) return;
  {
    std::lock_guard lock(fPlayoutMutex);
    if (fPlayoutFinalized) return;
    // Remembered so that DoFinalize can end the observation of this object.
    fObserved.push_back(iObject);
  }
  queue->BeginObserve(iObject);
}

// --- access ------------------------------------------------------------------------------------

int TPlayoutInstance::GetPlaybackControlCount() {
  std::lock_guard lock(fPlayoutMutex);
  return int(fPlaybackControls.size());
}

Ref<IPlaybackControl> TPlayoutInstance::GetPlaybackControl(int iIndex) {
  std::lock_guard lock(fPlayoutMutex);
  // After finalizing the vector is empty, so every index throws.
  if (iIndex < 0 || iIndex >= int(fPlaybackControls.size())) throw ERangeError();
  return fPlaybackControls[size_t(iIndex)];
}

Ref<IEventList> TPlayoutInstance::GetEventList() {
  std::lock_guard lock(fPlayoutMutex);
  return fEventList;
}

std::vector<Ref<IPlayerControl>> TPlayoutInstance::GetActivePlayers() {
  // Returns a copy, ordered with the latest start first; later starts and stops do not change it.
  std::lock_guard lock(fPlayoutMutex);
  return fActivePlayers;
}

Ref<ICartwallControl> TPlayoutInstance::GetCartwallControl() {
  std::lock_guard lock(fPlayoutMutex);
  return fCartwallControl;
}

void TPlayoutInstance::SaveEventList() {
  Ref<IEventList> list = GetEventList();
  if (!list) return;
  try {
    // The list writes a temporary file beside the old one and renames it over it only once it is
    // complete: a failed save leaves the old list whole.
    list->SaveToFile(IncludeTrailingDelimiterNonEmpty(GetConfigFolder()) + kEventListFile);
  } catch (const std::exception& e) {
    LogLine(lcError, FillS(Tr("Error saving event list: %s"), {ErrorText(e)}));
  }
}

// --- messages ----------------------------------------------------------------------------------

void TPlayoutInstance::DoProcessMessage(const Ref<IBaseMessage>& iMessage) {
  TInstanceData::DoProcessMessage(iMessage);
  const QString type = iMessage->GetMessageType();
  if (type == MSG_PLAYERCONTROL_START) {
    HandlePlayerStart(iMessage);
  } else if (type == MSG_PLAYERCONTROL_STOP) {
    HandlePlayerStop(iMessage);
  } else if (type == QStringLiteral("EVENTLIST_EVENT")) {
    HandleEvent(iMessage);
  }
}

Ref<IPlayerControl> TPlayoutInstance::PlayerOfMessage(const Ref<IBaseMessage>& iMessage) {
  // Player messages begin with player type, playlist index and player index. For example
  // ptOrdinaryPlayer, 1, 2 means player 2 of playlist 1. Other player types and shorter messages
  // throw, as does a playlist index out of range.
  if (iMessage->GetDataCount() < 3 || iMessage->GetData(0).toInt() != int(ptOrdinaryPlayer))
    throw EMessage(QStringLiteral("Invalid sender"));
  auto control = std::dynamic_pointer_cast<TPlaybackControl>(GetPlaybackControl(iMessage->GetData(1).toInt()));
  if (!control) throw EMessage(QStringLiteral("Invalid sender"));
  return control->GetPlayer(iMessage->GetData(2).toInt());
}

void TPlayoutInstance::HandlePlayerStart(const Ref<IBaseMessage>& iMessage) {
  // Resolved before locking, because the lookup takes fPlayoutMutex itself.
  Ref<IPlayerControl> player = PlayerOfMessage(iMessage);
  std::lock_guard lock(fPlayoutMutex);
  if (fPlayoutFinalized) return;
  // The newest goes to the front: after A and then B start, the list is B, A.
  fActivePlayers.insert(fActivePlayers.begin(), player);
}

void TPlayoutInstance::HandlePlayerStop(const Ref<IBaseMessage>& iMessage) {
  Ref<IPlayerControl> player = PlayerOfMessage(iMessage);
  std::lock_guard lock(fPlayoutMutex);
  auto found = std::find(fActivePlayers.begin(), fActivePlayers.end(), player);
  // A stop for a player that is not in the list is ignored.
  if (found != fActivePlayers.end()) fActivePlayers.erase(found);
}

void TPlayoutInstance::HandleEvent(const Ref<IBaseMessage>& iMessage) {
  Ref<IEventList> list = GetEventList();
  if (!list || iMessage->GetDataCount() < 1) return;
  // The message carries only the event's ID, so an event no longer found in the list is dropped
  // silently.
  auto event = std::dynamic_pointer_cast<IEventListItem>(list->FindByID(iMessage->GetData(0).value<qint64>()));
  if (!event) return;
  const int playlist = event->GetPlaylist();
  // An optional second value of true makes the event run whatever the playlist's mode.
  const bool always = iMessage->GetDataCount() > 1 && iMessage->GetData(1).toBool();
  if (!always) {
    Ref<IPlaybackControl> control;
    {
      std::lock_guard lock(fPlayoutMutex);
      if (playlist >= 0 && playlist < int(fPlaybackControls.size())) control = fPlaybackControls[size_t(playlist)];
    }
    if (control) {
      const bool automation = control->GetAutomation();
      // The event must be allowed in the playlist's current mode: one marked only for assist is
      // skipped while its playlist is in automation. When the playlist number matches no control,
      // this check is passed over and the event runs.
      if (!((event->GetRunInAutomation() && automation) || (event->GetRunInAssist() && !automation))) return;
    }
  }
  try {
    if (!event->GetNoLogging()) LogLine(lcInfo, FillS(Tr("Executing event %s"), {event->GetDescription()}));
    event->GetActions()->ExecuteAsync(playlist, 0);
  } catch (const std::exception& e) {
    LogLine(lcError, ErrorText(e));
    CreateBugReport(std::dynamic_pointer_cast<IInstanceData>(shared_from_this()));
  }
}

// --- the end -----------------------------------------------------------------------------------

void TPlayoutInstance::DoFinalize() {
  std::vector<Ref<IPlayerControl>> activePlayers;
  Ref<TCartwallControl> cartwall;
  Ref<IEventList> eventList;
  std::vector<Ref<TPlaybackControl>> controls;
  std::vector<Ref<IObservable>> observed;
  {
    // Setting the flag and taking the objects out happen under one lock, so a start-up step still
    // running either stored its object in time for it to be taken here or sees the flag. The
    // objects are then finalized from the locals, without holding the mutex.
    std::lock_guard lock(fPlayoutMutex);
    fPlayoutFinalized = true;
    activePlayers.swap(fActivePlayers);
    cartwall = std::move(fCartwallControl);
    eventList = std::move(fEventList);
    controls.swap(fPlaybackControls);
    observed.swap(fObserved);
  }
  // No more messages from the engine objects while they go.
  if (TMessageQueue* queue = DefaultQueue())
    for (const Ref<IObservable>& object : observed) queue->EndObserve(object);
  observed.clear();
  activePlayers.clear();
  if (cartwall) {
    try {
      cartwall->Finalize();
    } catch (const std::exception& e) {
      // Failures are caught for each object separately, so that one of them does not keep the rest
      // from being finalized.
      LogFrameworkError(QStringLiteral("Error finalizing the cart wall: %1").arg(ErrorText(e)));
    }
  }
  cartwall.reset();
  // Disabled before the playlists go, since its events act on them.
  if (eventList) eventList->SetEnabled(false);
  eventList.reset();
  for (const Ref<TPlaybackControl>& control : controls) {
    try {
      control->Finalize();
    } catch (const std::exception& e) {
      LogFrameworkError(QStringLiteral("Error finalizing playlist %1: %2").arg(control->GetIndex()).arg(ErrorText(e)));
    }
  }
  controls.clear();
  // The base class finalizes last, once the playout objects have been let go.
  TInstanceData::DoFinalize();
}

// --- helpers -----------------------------------------------------------------------------------

void TPlayoutInstance::StatusLine(const QString& iText) { LogLine(lcStatus, iText); }

void TPlayoutInstance::LogLine(TLogCategory iCategory, const QString& iText) {
  // Without a logger the line is dropped.
  if (Ref<ILogger> logger = GetLogger()) logger->SystemLog(iCategory, iText);
}

}  // namespace velora
