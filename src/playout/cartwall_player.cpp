/*
 * Plays one cart by holding three source controls for the same item and sending play, pause and
 * fade to the one the cart wall's mode selects. AfterConstruction registers the observers and
 * starts the load thread, which works on a shared job and never touches the player; its posted
 * message leads to HandleLoaded, which takes the controls over. Until then there is no source
 * control, so playback commands do nothing. Playback methods act on the source first, then set
 * fState, then post their messages. Events from the sources return through HandleMessage, which
 * changes state by the same methods.
 */
#include "playout/cartwall_player.h"

#include <mutex>

#include "application/audio_device_config.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/redaction.h"
#include "application/text_format.h"
#include "framework/error_log.h"
#include "framework/message.h"
#include "framework/message_dispatcher.h"
#include "framework/threads.h"
#include "framework/translate.h"
#include "framework/work_in_flight.h"
#include "playout/cartwall_control.h"
#include "playout/player_commands.h"
#include "playout/player_control.h"

namespace velora {

namespace {

// Sent by the load thread and handled only when the sender is this player's own object ID, so
// another cart's load is not mistaken for this one.
const QString kLoadedMessage = QStringLiteral("CARTPLAYERCONTROL_LOADED");

bool OneOf(TPlayerState state, std::initializer_list<TPlayerState> states) {
  for (TPlayerState s : states)
    if (s == state) return true;
  return false;
}

// Gives null when the instance is null or does not offer the services, so callers test the result.
// The raw pointer holds no reference and is good only while the instance lives.
IInstanceServices* ServicesOf(const Ref<IInstanceData>& instance) {
  return dynamic_cast<IInstanceServices*>(instance.get());
}

// The cart's three device arrays, by its number.
struct TCartDevices {
  TPlaybackDeviceArray OnAir, PFL, VT;
};

// Without services or a device configuration all three arrays come back empty; that is not treated
// as an error here.
TCartDevices DevicesOf(const Ref<IInstanceData>& instance, int number) {
  TCartDevices devices;
  IInstanceServices* services = ServicesOf(instance);
  Ref<IAudioDeviceConfig> config = services ? services->GetDeviceConfig() : nullptr;
  if (!config) return devices;
  const auto get = [&](const QString& kind) {
    const TRegionPlaybackDevices found = config->GetPlaybackDevices(TCartPlayerControl::DeviceConfigID(number, kind));
    return TPlaybackDeviceArray(found.begin(), found.end());
  };
  devices.OnAir = get(QStringLiteral("OnAir"));
  devices.PFL = get(QStringLiteral("PFL"));
  devices.VT = get(QStringLiteral("VT"));
  return devices;
}

// Reads the set, adds to it and writes it back, so options the control already has are kept.
void AddOptions(const Ref<ISourceControl>& control, std::initializer_list<TSourceControlOption> options) {
  TSourceControlOptions set = control->GetOptions();
  for (TSourceControlOption option : options) set.Include(option);
  control->SetOptions(set);
}

}  // namespace

// One run of the load thread. The thread fills in the result and posts a message to the player;
// when the player is gone by then, the result goes with the job, on the load thread.
struct TCartPlayerControl::TLoadJob {
  // Item and Devices are filled before the thread starts and only read afterwards, so they need no
  // lock. ResultMutex guards the fields below it.
  Ref<IPlaylistItem> Item;
  TCartDevices Devices;
  std::mutex ResultMutex;
  Ref<ISourceControl> OnAir, PFL, VT;
  bool Success = false;
  QString Error;
};

// Only stores its arguments; observing and loading wait for AfterConstruction. Page and cart wall
// are held weakly, so the player does not keep them alive and must lock the pointer at each use.
// Without a page the cart wall pointer stays empty.
TCartPlayerControl::TCartPlayerControl(Ref<IInstanceData> instance, Ref<IAudioCartwallItem> item, Ref<IMutex> lock,
                                       const Ref<ICartwallPageControl>& page)
    : TUpdateObject(std::move(instance), std::move(lock)), fItem(std::move(item)), fPageControl(page) {
  fChangeMessage = MSG_CARTPLAYERCONTROL_CHANGE;
  if (page) fCartwallControl = page->GetCartwallControl();
}

// Number 3 and kind "PFL" give "Cartwall_3_PFL". The number is part of the key, so a cart whose
// index changes has to look up its devices again.
QString TCartPlayerControl::DeviceConfigID(int iNumber, const QString& iKind) {
  return QStringLiteral("Cartwall_%1_").arg(iNumber) + iKind;
}

void TCartPlayerControl::AfterConstruction() {
  TUpdateObject::AfterConstruction();
  TUpdateScope update(*this);
  if (fItem) {
    // The playlist item is remembered so that the destructor unregisters from the very object
    // observed here, whatever the cart returns by then.
    fObservedPlaylistItem = fItem->GetPlaylistItem();
    Observe(fItem, true);
    Observe(fObservedPlaylistItem, true);
  }
  Observe(fCartwallControl.lock(), true);
  if (IInstanceServices* services = ServicesOf(GetInstance()))
    if (Ref<IAudioDeviceConfig> config = services->GetDeviceConfig()) {
      Observe(config, true);
      // Tells the destructor that there is a registration with the device configuration to undo.
      fObservingServices = true;
    }
  // Comes after the observers are registered, so a change made during the load still reaches the
  // player.
  StartLoad();
}

TCartPlayerControl::~TCartPlayerControl() {
  // Comes first: from here on HandleMessage returns early and does not act on a half-destroyed
  // player.
  MarkDeleting();
  // An exception leaving a destructor would end the program, so a failure to unregister is
  // swallowed and the releases below still run.
  try {
    if (fItem) Observe(fItem, false);
    Observe(fObservedPlaylistItem, false);
    Observe(fCartwallControl.lock(), false);
    if (fObservingServices)
      if (IInstanceServices* services = ServicesOf(GetInstance()))
        if (Ref<IAudioDeviceConfig> config = services->GetDeviceConfig()) Observe(config, false);
  } catch (...) {
  }
  FreeMessageQueue();
  // A load still running belongs to no one now: its result is released on its own thread.
  fLoadJob.reset();
  fOnAirSourceControl.reset();
  fPFLSourceControl.reset();
  fVTSourceControl.reset();
}

// Does nothing for a null object or when there is no message queue, so callers can pass an expired
// cart wall or a missing item unchecked.
void TCartPlayerControl::Observe(const Ref<IObservable>& iObject, bool iStart) {
  if (!iObject || !QueueIfCreated()) return;
  if (iStart) iObject->AddObserver(GetMessageHandle());
  else iObject->RemoveObserver(GetMessageHandle());
}

Ref<ICartwallControl> TCartPlayerControl::GetCartwallControl() { return fCartwallControl.lock(); }

// --- loading -----------------------------------------------------------------------------------

void TCartPlayerControl::StartLoad() {
  // Everything the thread needs is gathered here, on the calling thread. The lambda captures these
  // values and not the player, so the player may be destroyed while the load runs.
  auto job = std::make_shared<TLoadJob>();
  job->Item = fItem ? fItem->GetPlaylistItem() : nullptr;
  job->Devices = DevicesOf(GetInstance(), fItem ? fItem->GetIndex() : 0);
  Ref<ICartwallControl> control = fCartwallControl.lock();
  // Read once per load and given to all three controls; 0 when there is no cart wall.
  const double eofWarning = control ? control->GetEOFWarning() : 0;
  // Must be set before the thread starts, because HandleLoaded ignores a loaded message when no
  // job is pending.
  fLoadJob = job;
  fLoading = true;
  SetState(psLoading);
  const TMessageHandle handle = GetMessageHandle();
  const TObjectID sender = GetObjectID();
  Ref<IInstanceData> instance = GetInstance();
  // The summary becomes part of the thread's name, so it goes through RedactSecrets first.
  const QString summary = RedactSecrets(job->Item ? job->Item->GetSummary() : QString());
  // Work in flight until the result is queued, so that an offline render does not run past the
  // moment the cart is loaded.
  BeginWorkInFlight();
  try {
    TAsyncThread::Run(
        [job, handle, sender, instance, eofWarning] {
          // The scope opens its own count before the creating thread's count is ended. In the
          // reverse order the work could briefly appear finished in between.
          TWorkInFlightScope work;
          EndWorkInFlight();  // handed over from the creating thread to this scope
          Ref<ISourceControl> onAir, pfl, vt;
          QString error;
          try {
            // A missing item takes the same way as any load failure: the text goes into the job
            // and the player ends in psError.
            if (!job->Item) throw EMessage(Tr("No item"));
            onAir = TBaseSourceControl::Create<TOnAirSourceControl>(instance, job->Item, job->Devices.OnAir);
            AddOptions(onAir, {scoAutoFadeOut, scoAutoCueOut, scoAutoRewind});
            pfl = TBaseSourceControl::Create<TPFLSourceControl>(instance, job->Item, job->Devices.PFL);
            AddOptions(pfl, {scoAutoFadeOut, scoAutoCueOut, scoAutoRewind});
            // The voice-track control does not get the automatic fade, cue-out and rewind options
            // that the other two receive.
            vt = TBaseSourceControl::Create<TCartwallVTSourceControl>(instance, job->Item, job->Devices.VT);
            for (const Ref<ISourceControl>& control : {onAir, pfl, vt}) control->SetEOFWarning(eofWarning);
          } catch (const std::exception& e) {
            // No exception may leave the thread function, so each failure is turned into text for
            // the player to show and log.
            error = ErrorText(e);
          } catch (...) {
            error = QStringLiteral("unknown error");
          }
          const bool success = error.isEmpty();
          {
            // The result is complete under the mutex before the message is posted, so HandleLoaded
            // cannot see half of it.
            std::lock_guard lock(job->ResultMutex);
            if (success) {
              job->OnAir = onAir;
              job->PFL = pfl;
              job->VT = vt;
            }
            job->Success = success;
            job->Error = error;
          }
          // Drops the thread's own references before posting. HandleLoaded then moves the controls
          // out of the job, and the thread holds none of them while it winds down.
          onAir.reset();
          pfl.reset();
          vt.reset();
          if (IMessageDispatcher* dispatcher = instance ? instance->GetMessageDispatcher() : nullptr)
            dispatcher->PostMessage(handle, NewMessage(sender, kLoadedMessage));
        },
        QStringLiteral("CartPlayerControl LoadThread %1").arg(summary));
  } catch (...) {
    // The thread did not start, so nobody else will end the count begun above.
    EndWorkInFlight();
    fLoading = false;
    throw;
  }
}

void TCartPlayerControl::HandleLoaded(const Ref<IBaseMessage>&) {
  // Taking the job out of the field makes this a one-time step: a second loaded message finds no
  // job and returns.
  std::shared_ptr<TLoadJob> job = std::move(fLoadJob);
  if (!job) return;
  Ref<ISourceControl> onAir, pfl, vt;
  bool success;
  QString error;
  {
    std::lock_guard lock(job->ResultMutex);
    onAir = std::move(job->OnAir);
    pfl = std::move(job->PFL);
    vt = std::move(job->VT);
    success = job->Success;
    error = job->Error;
  }
  fLoading = false;
  if (!success) {
    fErrorMessage = error;
    if (IInstanceServices* services = ServicesOf(GetInstance()))
      if (Ref<ILogger> logger = services->GetLogger())
        logger->SystemLog(lcError, FillS(Tr("Error loading cart player %d: %s"),
                                         {QString::number(fItem ? fItem->GetIndex() : 0), error}));
    SetState(psError);
    return;
  }
  fOnAirSourceControl = onAir;
  fPFLSourceControl = pfl;
  fVTSourceControl = vt;
  for (const Ref<ISourceControl>& control : {onAir, pfl, vt}) {
    // A volume set during the load reached only fVolume, because there were no controls yet; it is
    // applied here.
    control->SetVolume(fVolume);
    Observe(control, true);
  }
  // Must come before ApplyLoggingOption and RefreshDevices: both return at once unless Loaded()
  // sees a loaded state and an on-air control.
  SetState(psStopped);
  // These are the devices the controls were built with, not necessarily those configured now.
  // RefreshDevices compares against them.
  fLastOnAirDevices = job->Devices.OnAir;
  fLastPFLDevices = job->Devices.PFL;
  fLastVTDevices = job->Devices.VT;
  TPlaybackDeviceArray all = fLastOnAirDevices;
  all.insert(all.end(), fLastPFLDevices.begin(), fLastPFLDevices.end());
  all.insert(all.end(), fLastVTDevices.begin(), fLastVTDevices.end());
  fDeviceLockers = LockersFor(all);
  ApplyLoggingOption();
  NotifyObservers(NewMessage(GetObjectID(), MSG_LEVELINFO_CHANGE));
  // Catches up with device or index changes made during the load, whose messages had no effect
  // because the cart was not loaded.
  RefreshDevices();
}

// False while loading and after an error. Device and logging changes are skipped then.
bool TCartPlayerControl::Loaded() const {
  return OneOf(fState, {psLoaded, psPlaying, psFading, psPaused, psStopped}) && fOnAirSourceControl;
}

// --- state -------------------------------------------------------------------------------------

void TCartPlayerControl::SetState(TPlayerState iState) {
  // Setting the state it already has raises no change flag.
  if (fState == iState) return;
  fState = iState;
  fChanged |= cdCartPlayerState;
}

// The cart is always data value 0 and the extras follow: a stop after 12.5 seconds carries the
// cart, then 12.5.
void TCartPlayerControl::PostCartMessage(const QString& iType, QVariantList iMore) {
  QVariantList data{InterfaceToVariant(fItem)};
  data.append(iMore);
  PostChangeMessage(iType, data);
}

// Takes no lock itself; callers hold a read or update scope. Off air, or without a cart wall, the
// on-air control is chosen. The result is null before the load is done.
Ref<ISourceControl> TCartPlayerControl::CurrentSourceControl() {
  Ref<ICartwallControl> control = fCartwallControl.lock();
  switch (control ? control->GetOnAirMode() : oamOnAir) {
    case oamPFL: return fPFLSourceControl;
    case oamVT: return fVTSourceControl;
    default: return fOnAirSourceControl;
  }
}

Ref<ISourceControl> TCartPlayerControl::GetCurrentSourceControl() {
  TReadScope read(*this);
  return CurrentSourceControl();
}

void TCartPlayerControl::GetLevels(std::vector<float>& oLevels) {
  TReadScope read(*this);
  // Cleared first, so a cart without a source control reports no levels instead of the caller's
  // old values.
  oLevels.clear();
  if (Ref<ISourceControl> control = CurrentSourceControl()) control->GetLevels(oLevels);
}

void TCartPlayerControl::SetVolume(float iValue) {
  TUpdateScope update(*this);
  // An unchanged volume raises no change flag and is not sent to the controls.
  if (iValue == fVolume) return;
  fVolume = iValue;
  for (const Ref<ISourceControl>& control : {fOnAirSourceControl, fPFLSourceControl, fVTSourceControl})
    if (control) control->SetVolume(iValue);
  fChanged |= cdCartPlayerState;
}

// --- playing -----------------------------------------------------------------------------------

void TCartPlayerControl::Play() {
  TUpdateScope update(*this);
  Ref<ICartwallControl> cartwall = fCartwallControl.lock();
  if (cartwall && cartwall->GetOnAirMode() == oamOffAir) {
    // Off air the cart plays only if the cart wall may go on air by itself; otherwise the command
    // is dropped silently.
    if (!cartwall->GetOptions().Contains(coAutoOnAir)) return;
    cartwall->SetOnAirMode(oamOnAir);
  }
  Ref<ISourceControl> control = CurrentSourceControl();
  if (!control) return;
  const TSourceControlState state = control->GetState();
  // The control's own state decides, not fState. Playing or fading audio is left alone; a paused
  // control resumes.
  if (state != scsStopped && state != scsPaused) return;
  TSourceControlOptions options = control->GetOptions();
  // Set anew at each start, because Click may have removed scoLoop from the control to leave the
  // loop, and the cart's option may have changed.
  if (fItem && fItem->GetOptions().Contains(cioLoop)) options.Include(scoLoop);
  else options.Exclude(scoLoop);
  control->SetOptions(options);
  control->Play();
  SetState(psPlaying);
  PostCartMessage(MSG_CARTPLAYERCONTROL_TRIGGERS, {int(tcOnStart)});
  PostCartMessage(MSG_CARTPLAYERCONTROL_START);
}

void TCartPlayerControl::Pause() {
  TUpdateScope update(*this);
  Ref<ISourceControl> control = CurrentSourceControl();
  if (!control) return;
  const TSourceControlState state = control->GetState();
  if (state != scsPlaying && state != scsFading) return;
  // Read before pausing, so the stop message carries the time played up to this point.
  const TTimeValue played = control->GetPlaybackDuration();
  control->Pause();
  SetState(psPaused);
  PostCartMessage(MSG_CARTPLAYERCONTROL_TRIGGERS, {int(tcOnStop)});
  PostCartMessage(MSG_CARTPLAYERCONTROL_STOP, {played});
}

void TCartPlayerControl::Stop() {
  TUpdateScope update(*this);
  if (!OneOf(fState, {psPlaying, psFading, psPaused})) return;
  // Pause has already posted the stop message. Play, pause at 10 s, then stop gives one stop
  // message with 10; the last step posts only the trigger.
  const bool wasActive = OneOf(fState, {psPlaying, psFading});
  Ref<ISourceControl> control = CurrentSourceControl();
  const TTimeValue played = control ? control->GetPlaybackDuration() : 0;
  // All three are stopped, since the cart wall's mode may have changed since the start and the
  // playing control need not be the current one.
  for (const Ref<ISourceControl>& each : {fOnAirSourceControl, fPFLSourceControl, fVTSourceControl})
    if (each) each->Stop();
  SetState(psStopped);
  PostCartMessage(MSG_CARTPLAYERCONTROL_TRIGGERS, {int(tcOnStop)});
  if (wasActive) PostCartMessage(MSG_CARTPLAYERCONTROL_STOP, {played});
}

void TCartPlayerControl::FadeOut() {
  TUpdateScope update(*this);
  Ref<ISourceControl> control = CurrentSourceControl();
  // Only a playing control can fade. A second call during the fade changes nothing and posts no
  // second message.
  if (!control || control->GetState() != scsPlaying) return;
  control->FadeOut();
  SetState(psFading);
  PostCartMessage(MSG_CARTPLAYERCONTROL_FADEOUT);
}

void TCartPlayerControl::StopOrFadeOut() {
  TUpdateScope update(*this);
  if (fItem && fItem->GetOptions().Contains(cioFadeOnStopCommand)) FadeOut();
  else Stop();
}

void TCartPlayerControl::Click() {
  TUpdateScope update(*this);
  switch (fState) {
    case psPlaying: {
      Ref<ISourceControl> control = CurrentSourceControl();
      // With cioExitLoop the first click on a looping cart only removes scoLoop, and the state
      // stays psPlaying. The next click finds no loop and stops or fades the cart.
      if (control && fItem && fItem->GetOptions().Contains(cioExitLoop) && control->GetOptions().Contains(scoLoop)) {
        // The loop ends here; the cart plays on to its end.
        TSourceControlOptions options = control->GetOptions();
        options.Exclude(scoLoop);
        control->SetOptions(options);
      } else {
        StopOrFadeOut();
      }
      break;
    }
    // A click during a fade cuts it short.
    case psFading: Stop(); break;
    case psPaused:
    case psStopped: Play(); break;
    default: break;
  }
}

void TCartPlayerControl::ExecuteItemCommand(TCartwallItemCommand iCommand) {
  TUpdateScope update(*this);
  // Fading counts as active here, so the combined commands pause a fading cart instead of starting
  // it.
  const bool active = OneOf(fState, {psPlaying, psFading});
  switch (iCommand) {
    case cicClick: Click(); break;
    case cicStart: Play(); break;
    case cicPause: Pause(); break;
    case cicStop: StopOrFadeOut(); break;
    case cicFadeOut: FadeOut(); break;
    case cicStartPause: active ? Pause() : Play(); break;
    // When the cart is not paused this goes to Pause, which ignores a control that is neither
    // playing nor fading.
    case cicPauseStop: fState == psPaused ? Stop() : Pause(); break;
    // Repeated presses go round: stopped plays, playing pauses, paused stops.
    case cicStartPauseStop:
      if (active) Pause();
      else if (fState == psPaused) Stop();
      else Play();
      break;
    case cicStartStop:
      // The first press may begin a fade, depending on the cart's options; a second press during
      // that fade stops at once. A paused cart resumes.
      if (fState == psPlaying) StopOrFadeOut();
      else if (fState == psFading) Stop();
      else Play();
      break;
    case cicStartFadeOut: fState == psPlaying ? FadeOut() : Play(); break;
    case cicReset:
      // Only a paused cart is reset; a playing or fading one carries on.
      if (fState == psPaused) Stop();
      break;
    case cicClose: break;  // the cart wall control removes the cart
  }
}

void TCartPlayerControl::ExecuteCommand(const QString& iText) {
  TUpdateScope update(*this);
  // Walks the enum by ordinal, which needs its values to run from 0 without gaps. The comparison
  // is exact, including case.
  for (int i = 0; i < TEnum<TCartwallItemCommand>::Count(); ++i) {
    const auto command = TCartwallItemCommand(i);
    if (iText == CartCommandToString(command)) {
      ExecuteItemCommand(command);
      return;
    }
  }
  // The flag is required by the call but not used: the optional alone tells whether there is a
  // volume to set.
  bool matched = false;
  const std::optional<float> volume = ParseVolumeCommand(QString(), iText, fVolume, matched);
  if (volume) SetVolume(*volume);
}

// --- devices and logging -----------------------------------------------------------------------

void TCartPlayerControl::ApplyLoggingOption() {
  if (!Loaded()) return;
  Ref<ICartwallControl> cartwall = fCartwallControl.lock();
  TSourceControlOptions options = fOnAirSourceControl->GetOptions();
  // Logging is on when there is no cart wall to ask. Only the on-air control is changed;
  // pre-listen and voice-track keep their options.
  if (!cartwall || cartwall->GetOptions().Contains(coLogging)) options.Include(scoLogging);
  else options.Exclude(scoLogging);
  fOnAirSourceControl->SetOptions(options);
}

void TCartPlayerControl::RefreshDevices() {
  if (!Loaded()) return;
  const TCartDevices devices = DevicesOf(GetInstance(), fItem ? fItem->GetIndex() : 0);
  Ref<ILogger> logger;
  if (IInstanceServices* services = ServicesOf(GetInstance())) logger = services->GetLogger();
  bool moved = false;
  const auto refresh = [&](const Ref<ISourceControl>& control, const TPlaybackDeviceArray& now,
                           TPlaybackDeviceArray& last) {
    // Unchanged devices are skipped, so a configuration message about other carts does not disturb
    // this one.
    if (!control || SamePlaybackDeviceArrays(now, last)) return;
    Ref<IAudioSource> source = control->GetSource();
    if (source && source->CanChangeDevices(now)) {
      try {
        source->ChangeDevices(now);
        // Updated only after the change succeeded. After a failure the old list stays, so the next
        // device or index change tries again, and the other two controls are still handled.
        last = now;
        moved = true;
      } catch (const std::exception& e) {
        if (logger)
          logger->SystemLog(lcWarning, FillS(Tr("Unable to change cart player device: %s"), {ErrorText(e)}));
      }
    } else if (logger) {
      logger->SystemLog(lcWarning, Tr("Unable to change cart player device, devices are not compatible"));
    }
  };
  refresh(fOnAirSourceControl, devices.OnAir, fLastOnAirDevices);
  refresh(fPFLSourceControl, devices.PFL, fLastPFLDevices);
  refresh(fVTSourceControl, devices.VT, fLastVTDevices);
  if (moved) {
    // The new lockers are taken before the old ones go: a device used before and after stays open.
    TPlaybackDeviceArray all = fLastOnAirDevices;
    all.insert(all.end(), fLastPFLDevices.begin(), fLastPFLDevices.end());
    all.insert(all.end(), fLastVTDevices.begin(), fLastVTDevices.end());
    auto lockers = LockersFor(all);
    // After the swap the local variable holds the old lockers and releases them at the end of this
    // block.
    fDeviceLockers.swap(lockers);
  }
}

// --- messages ----------------------------------------------------------------------------------

void TCartPlayerControl::HandleMessage(const Ref<IBaseMessage>& message) {
  TUpdateObject::HandleMessage(message);
  if (IsDeleting()) return;
  const QString type = message->GetMessageType();
  const TObjectID sender = message->GetSender();
  // Compares object IDs, skipping controls not yet loaded, so events from sources that are not
  // this cart's are ignored.
  const auto fromSource = [&] {
    for (const Ref<ISourceControl>& control : {fOnAirSourceControl, fPFLSourceControl, fVTSourceControl})
      if (control && control->GetObjectID() == sender) return true;
    return false;
  };
  const bool active = OneOf(fState, {psPlaying, psFading});
  if (type == kLoadedMessage && sender == GetObjectID()) {
    HandleLoaded(message);
  } else if (type == MSG_CARTWALLCONTROL_ONAIRMODECHANGE) {
    // A message without data, or with oamOffAir as its first value, does not stop the cart.
    if (message->GetDataCount() > 0 && message->GetData(0).toInt() != int(oamOffAir)) Stop();
  } else if (type == MSG_SOURCECONTROL_EOF && fromSource()) {
    // Stop sets the state to psStopped, so an end-of-file from another of the three controls
    // afterwards is ignored.
    if (active) Stop();
  } else if (type == MSG_SOURCECONTROL_CHANGE && fromSource()) {
    if (active) fChanged |= 0xFFFFFFFFu;
  } else if (type == MSG_SOURCECONTROL_STARTNEXT && fromSource()) {
    if (active) PostCartMessage(MSG_CARTPLAYERCONTROL_TRIGGERS, {int(tcOnStartNext)});
  } else if (type == MSG_SOURCECONTROL_FADE && fromSource()) {
    // Follows a fade the source began by itself. After FadeOut the state is already psFading and
    // nothing happens here.
    if (fState == psPlaying) SetState(psFading);
  } else if (type == MSG_SOURCECONTROL_EOFWARNING && fromSource()) {
    PostCartMessage(MSG_CARTPLAYERCONTROL_EOFWARNING);
  } else if (type == QStringLiteral("PLAYLISTITEM_CHANGE")) {
    fChanged |= cdCartPlayerItem;
  } else if (type == MSG_CARTWALLITEM_CHANGE && fItem && sender == fItem->GetObjectID()) {
    // A message without data counts as no flags, so neither step below runs.
    const uint32_t flags = message->GetDataCount() > 0 ? message->GetData(0).toUInt() : 0;
    // The index is part of the device key: moving from 3 to 4 switches from Cartwall_3_OnAir to
    // Cartwall_4_OnAir.
    if (flags & cdCartIndex) RefreshDevices();
    if (flags & cdCartOptions) ApplyLoggingOption();
  } else if (type == QStringLiteral("AUDIODEVICECONFIG_CHANGE")) {
    RefreshDevices();
  }
}

}  // namespace velora
