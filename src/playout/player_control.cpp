/*
 * Runs one player: it loads an item into an on-air source control, takes it through playing,
 * pausing, fading and stopping, and keeps a second source control for pre-listen. Commands from
 * text or from the PFL property are reduced to plain ones and handed to the owner's handler, while
 * the Do methods change the sources and the state. Results come back as messages: HandleMessage
 * turns a finished build, an end of file, an automatic fade or a lost device into the next state.
 * Changes gather as bits in fChanged, from which DoUpdate refreshes the source controls and
 * SendChangeNotification tells the views.
 */
#include "playout/player_control.h"

#include <algorithm>
#include <mutex>

#include "application/audio_device_config.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/redaction.h"
#include "application/remote_controller.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "engine/devices/device_loss.h"
#include "framework/error_log.h"
#include "framework/message.h"
#include "framework/message_dispatcher.h"
#include "framework/regexpr.h"
#include "framework/threads.h"
#include "framework/translate.h"
#include "framework/work_in_flight.h"
#include "playout/player_commands.h"

namespace velora {

// One asynchronous open, shared by the player and its build thread through a shared_ptr, so it
// outlives whichever of them lets go first. The inputs are filled in before the thread starts and
// not written afterwards; the results are guarded by ResultMutex.
struct TPlayerControl::TBuildJob {
  uint64_t Generation = 0;
  Ref<IPlaylistItem> Item;
  Ref<IPlaylistItemMetadata> Metadata;
  TPlaybackDeviceArray Devices;
  // Written by the build thread before it posts its message, read by the player after it.
  std::mutex ResultMutex;
  Ref<ISourceControl> SourceControl;
  bool Success = false;
  QString Error;
};

namespace {

bool OneOf(TPlayerState state, std::initializer_list<TPlayerState> states) {
  for (TPlayerState s : states)
    if (s == state) return true;
  return false;
}

}  // namespace

// Takes one locker per distinct device, compared by pointer, and skips null entries: the array A,
// A, null, B gives two lockers. The devices are held for as long as the returned vector lives.
std::vector<Ref<IInterface>> LockersFor(const TPlaybackDeviceArray& devices) {
  std::vector<Ref<IInterface>> lockers;
  std::vector<IPlaybackDevice*> seen;
  for (const Ref<IPlaybackDevice>& device : devices) {
    if (!device || std::find(seen.begin(), seen.end(), device.get()) != seen.end()) continue;
    seen.push_back(device.get());
    lockers.push_back(device->GetLocker());
  }
  return lockers;
}

TPlayerControl::TPlayerControl(Ref<IInstanceData> instance, int iIndex)
    : TUpdateObject(std::move(instance)), fIndex(iIndex) {}

// Registers for remote control and device configuration messages, which needs a message queue to
// deliver them to, and then loads the first set of devices. Without services or a queue the player
// observes neither.
void TPlayerControl::AfterConstruction() {
  TUpdateObject::AfterConstruction();
  RegisterDeviceConfig();
  if (IInstanceServices* services = Services(); services && GetMessageQueue()) {
    if (Ref<IRemoteController> remotes = services->GetRemoteController())
      remotes->AddObserver(GetMessageHandle());
    if (Ref<IAudioDeviceConfig> config = services->GetDeviceConfig())
      config->AddObserver(GetMessageHandle());
    // Remembered so that the destructor removes only observers that were really added.
    fObservingServices = true;
  }
  TUpdateScope update(*this);
  UpdateDevices();
}

// Takes the player down in a fixed order. MarkDeleting comes first, so that HandleMessage ignores
// whatever still arrives; the observers go while the message queue and its handle still exist; the
// item is closed last. Each step catches its own exceptions, because a failure in one must not
// skip the next or leave the destructor.
TPlayerControl::~TPlayerControl() {
  MarkDeleting();
  IInstanceServices* services = Services();
  QString deviceConfigID;
  try {
    if (fObservingServices && services) {
      const TMessageHandle handle = GetMessageHandle();
      if (Ref<IRemoteController> remotes = services->GetRemoteController())
        remotes->RemoveObserver(handle);
      if (Ref<IAudioDeviceConfig> config = services->GetDeviceConfig())
        config->RemoveObserver(handle);
    }
  } catch (...) {
  }
  try {
    ObserveOutputs({});
  } catch (...) {
  }
  FreeMessageQueue();
  try {
    DoClose();
  } catch (const std::exception& e) {
    LogFrameworkError(ErrorText(e));
  }
}

// Null when the instance does not offer the services interface, so callers test the result before
// using it.
IInstanceServices* TPlayerControl::Services() const {
  return dynamic_cast<IInstanceServices*>(GetInstance().get());
}

// Builds the common head of the player's messages: player type, parent index and own index. Extra
// values therefore start at position 3, and receivers depend on that order.
QVariantList TPlayerControl::MessageData(QVariantList iMore) const {
  QVariantList data{int(uint8_t(fPlayerType)), fParentIndex, fIndex};
  data.append(iMore);
  return data;
}

QString TPlayerControl::GetDeviceConfigID() {
  TReadScope read(*this);
  return DoGetDeviceConfigID();
}

// --- devices -----------------------------------------------------------------------------------

void TPlayerControl::UpdateDevices() {
  // Rereads the assignment of both device nodes and moves open sources over to it. Without a
  // device configuration the present devices stay as they are.
  IInstanceServices* services = Services();
  Ref<IAudioDeviceConfig> config = services ? services->GetDeviceConfig() : nullptr;
  if (!config) return;
  const QString id = DoGetDeviceConfigID();
  const auto toArray = [](const TRegionPlaybackDevices& devices) {
    return TPlaybackDeviceArray(devices.begin(), devices.end());
  };
  const TPlaybackDeviceArray onAir = toArray(config->GetPlaybackDevices(id));
  // The pre-listen node is named after the on-air one: the node "A" has its pre-listen devices
  // under "A_PFL".
  const TPlaybackDeviceArray pfl = toArray(config->GetPlaybackDevices(id + QStringLiteral("_PFL")));
  // Compared before the members are overwritten below; afterwards both sides would be equal and no
  // source would ever move.
  const bool onAirMoved = !SamePlaybackDeviceArrays(onAir, fOnAirDevices);
  const bool pflMoved = !SamePlaybackDeviceArrays(pfl, fPFLDevices);
  // The new lockers are taken before the old ones go, so that a device used before and after
  // stays open in between.
  auto onAirLockers = LockersFor(onAir);
  auto pflLockers = LockersFor(pfl);
  fOnAirDevices = onAir;
  fPFLDevices = pfl;
  // After the swap the local vectors hold the old lockers until the method returns, so the old
  // devices are still held while the sources change over.
  fOnAirDeviceLockers.swap(onAirLockers);
  fPFLDeviceLockers.swap(pflLockers);
  ObserveOutputs(fOnAirDevices);
  // A source that cannot change to the new devices is left alone and keeps the ones it was opened
  // with.
  const auto move = [](const Ref<ISourceControl>& control, const TPlaybackDeviceArray& devices) {
    if (!control) return;
    Ref<IAudioSource> source = control->GetSource();
    if (source && source->CanChangeDevices(devices)) source->ChangeDevices(devices);
  };
  if (onAirMoved) move(fOnAirSourceControl, fOnAirDevices);
  if (pflMoved) move(fPFLSourceControl, fPFLDevices);
}

// Brings the observed physical outputs in line with the devices by difference. With A and B
// observed and devices now on B and C, A is dropped, C is added and B is not touched. Several
// devices on one physical output count once, so one loss is not reported twice. An empty array
// ends all observation.
void TPlayerControl::ObserveOutputs(const TPlaybackDeviceArray& devices) {
  std::vector<Ref<IObservable>> outputs;
  for (const Ref<IPlaybackDevice>& device : devices) {
    Ref<IObservable> output = device ? PhysicalOutputOf(device) : nullptr;
    if (output && std::find(outputs.begin(), outputs.end(), output) == outputs.end())
      outputs.push_back(output);
  }
  for (const Ref<IObservable>& old : fObservedOutputs)
    if (std::find(outputs.begin(), outputs.end(), old) == outputs.end()) StopObserving(old);
  for (const Ref<IObservable>& output : outputs)
    if (std::find(fObservedOutputs.begin(), fObservedOutputs.end(), output) ==
        fObservedOutputs.end())
      Observe(output);
  fObservedOutputs = std::move(outputs);
}

// The item can no longer be heard: it stops where it is, as if stopped by hand, and the player
// says why. What is done with the item is its owner's business, as with an item that failed to
// open.
void TPlayerControl::DoLoseDevice(const QString& iReason) {
  TUpdateScope update(*this);
  if (!OneOf(fState, {psPlaying, psFading})) return;
  // Read before Stop, so that the reported duration is that of the playback being cut off.
  const TTimeValue played = fOnAirSourceControl ? fOnAirSourceControl->GetPlaybackDuration() : 0;
  if (fOnAirSourceControl) fOnAirSourceControl->Stop();
  fErrorMessage = iReason;
  // Posted before the state change, so receivers get the end of playback first and the error state
  // after it, as with an ordinary stop.
  PostChangeMessage(MSG_PLAYERCONTROL_STOP, MessageData({played, InterfaceToVariant(fItem)}));
  NotifyStateChange(psError);
}

// --- properties --------------------------------------------------------------------------------

void TPlayerControl::SetPFL(bool iValue) {
  TUpdateScope update(*this);
  if (iValue && !fPFL)
    ExecutePlayerCommand(pcPFLOn);
  else if (!iValue && fPFL)
    ExecutePlayerCommand(pcPFLOff);
}

TTimeValue TPlayerControl::GetPosition() {
  TReadScope read(*this);
  return fOnAirSourceControl ? fOnAirSourceControl->GetPosition() : 0;
}

Ref<IAudioSource> TPlayerControl::GetSource() {
  TReadScope read(*this);
  return fOnAirSourceControl ? fOnAirSourceControl->GetSource() : nullptr;
}

// Not a plain getter: the first call opens the pre-listen source, and it throws EMessage when
// there is no item or the source cannot be opened.
Ref<ISourceControl> TPlayerControl::GetPFLSourceControl() { return EnsurePFLSourceControl(); }

Ref<IAudioSource> TPlayerControl::GetPFLSource() { return EnsurePFLSourceControl()->GetSource(); }

// Creates the pre-listen control on first use and returns the same one until it is released. It
// takes over the player's volume, fade duration and loop setting at once, since ApplySettings
// could not reach it before it existed.
Ref<ISourceControl> TPlayerControl::EnsurePFLSourceControl() {
  TUpdateScope update(*this);
  if (fPFLSourceControl) return fPFLSourceControl;
  if (!fItem) throw EMessage(Tr("No item"));
  try {
    // The devices are chosen here, at creation, from the state of the moment. With
    // poPFLOutputPlayback a loaded player pre-listens on its on-air devices, while a playing or
    // fading one uses the pre-listen devices so as not to mix into its own output.
    const bool onAirDevices = fOptions.Contains(poPFLOutputPlayback) &&
                              OneOf(fState, {psLoaded, psEOF, psPaused, psStopped});
    fPFLSourceControl = TBaseSourceControl::Create<TPFLSourceControl>(
        GetInstance(), fItem, onAirDevices ? fOnAirDevices : fPFLDevices);
    Observe(fPFLSourceControl);
    fPFLSourceControl->BeginUpdate();
    fPFLSourceControl->SetVolume(fVolume);
    fPFLSourceControl->SetFadeDuration(fFadeDuration);
    TSourceControlOptions options = fPFLSourceControl->GetOptions();
    if (fOptions.Contains(poLoopAudio))
      options.Include(scoLoop);
    else
      options.Exclude(scoLoop);
    fPFLSourceControl->SetOptions(options);
    fPFLSourceControl->EndUpdate();
  } catch (const std::exception& e) {
    // The half-prepared control is dropped, so that the next call tries again from the start
    // instead of returning it.
    if (fPFLSourceControl) StopObserving(fPFLSourceControl);
    fPFLSourceControl.reset();
    throw EMessage(FillS(Tr("Error opening PFL source: %s"), {ErrorText(e)}));
  }
  return fPFLSourceControl;
}

// Tells whether the player still carries the programme. A playing item does until its start-next
// point has passed. A fading one does only if the fade was automatic and the item has a start-next
// position above 0 still ahead; a fade by hand gives up the programme at once.
bool TPlayerControl::IsActive() {
  TReadScope read(*this);
  if (!fOnAirSourceControl) return false;
  if (fState == psPlaying) return !fOnAirSourceControl->IsAfterStartNext();
  if (fState == psFading)
    return !fWasManualFade && fItem && fItem->IsCueable() &&
           fItem->GetEffectiveCuePosition(ptStartNext) > 0 &&
           !fOnAirSourceControl->IsAfterStartNext();
  return false;
}

bool TPlayerControl::IsAfterStartNext() {
  TReadScope read(*this);
  return fOnAirSourceControl && fOnAirSourceControl->IsAfterStartNext();
}

// Looks at the on-air control while it is playing or fading, otherwise at the pre-listen control
// if pre-listen is on. With a display end of 180 and a warning of 10 the answer turns true above
// 170, not at 170 itself.
bool TPlayerControl::IsAfterEOFWarning() {
  TReadScope read(*this);
  if (!fItem || !fItem->IsCueable()) return false;
  Ref<ISourceControl> control;
  if (OneOf(fState, {psPlaying, psFading}))
    control = fOnAirSourceControl;
  else if (fPFL)
    control = fPFLSourceControl;
  if (!control) return false;
  return control->GetPosition() > fItem->GetEffectiveDisplayEnd() - fEOFWarning;
}

// Pre-listen takes precedence over the on-air source. With no control the vector comes back empty,
// so old levels do not linger.
void TPlayerControl::GetLevels(std::vector<float>& oLevels) {
  TReadScope read(*this);
  oLevels.clear();
  const Ref<ISourceControl>& control = fPFL ? fPFLSourceControl : fOnAirSourceControl;
  if (control) control->GetLevels(oLevels);
}

// --- handlers ----------------------------------------------------------------------------------

void TPlayerControl::SetOnPlayerCommand(TPlayerCommandHandler iHandler) {
  TUpdateScope update(*this);
  fOnPlayerCommand = std::move(iHandler);
}

void TPlayerControl::SetOnCanOpen(TPlayerCanOpenHandler iHandler) {
  TUpdateScope update(*this);
  fOnCanOpen = std::move(iHandler);
}

void TPlayerControl::SetOnOpen(TPlayerOpenHandler iHandler) {
  TUpdateScope update(*this);
  fOnOpen = std::move(iHandler);
}

// Only passes the request to the owner's handler, and does nothing without one. The loading itself
// is done by DoOpen.
void TPlayerControl::Open(const Ref<IPlaylistItem>& iItem,
                          const Ref<IPlaylistItemMetadata>& iMetadata,
                          const Ref<ISourceControl>& iSourceControl) {
  TUpdateScope update(*this);
  if (fOnOpen) fOnOpen(this, iItem, iSourceControl, iMetadata);
}

// Without a handler ioAccept keeps the value the caller put in, which is then the answer.
void TPlayerControl::CanOpen(const Ref<IPlaylistItem>& iItem, bool& ioAccept) {
  TUpdateScope update(*this);
  if (fOnCanOpen) fOnCanOpen(this, iItem, ioAccept);
}

// Asks the owner to act and does not change the player itself. Toggles are resolved against the
// current state first, so pcStartPause reaches the handler as pcPause while playing and as pcStart
// when loaded.
void TPlayerControl::ExecutePlayerCommand(TPlayerCommand iCommand) {
  TUpdateScope update(*this);
  if (!fOnPlayerCommand) return;
  fOnPlayerCommand(this, ResolvePlayerCommand(iCommand, fState, fPFL));
}

// --- text commands -----------------------------------------------------------------------------

void TPlayerControl::ExecuteCommandString(const QString& iText) {
  // Tries the volume forms, then OPTION, then the command captions; the first match ends the
  // search, and text that fits none is ignored.
  TUpdateScope update(*this);
  bool matched = false;
  const std::optional<float> volume = ParseVolumeCommand(fCommandID, iText, fVolume, matched);
  if (matched) {
    // A volume form without a value, such as one with a zero denominator, changes nothing but
    // still counts as handled.
    if (volume) SetVolume(*volume);
    return;
  }
  TVeloraRegExpr re;
  re.SetInputString(iText);
  // The command ID goes in as a regular expression, not as literal text, so one ID may stand for
  // several spellings. The captions further down are escaped and match literally.
  const QString head = QStringLiteral("^") + fCommandID;
  if (re.Matches(head + QStringLiteral(" OPTION\\s+(.*)\\s+(ON|OFF|ON/OFF)$"))) {
    const QString key = re.Match(1);
    const QString action = re.Match(2);
    TPlayerControlOptions options = fOptions;
    for (int i = 0; i < TEnum<TPlayerControlOption>::Count(); ++i) {
      const auto option = TPlayerControlOption(i);
      // Text commands can switch only the options released in fRuntimeOptions; a key outside that
      // set, or an unknown one, leaves the options as they were.
      if (!fRuntimeOptions.Contains(option)) continue;
      if (TEnum<TPlayerControlOption>::ToKey(option).compare(key, Qt::CaseInsensitive) != 0)
        continue;
      if (action == QStringLiteral("ON"))
        options.Include(option);
      else if (action == QStringLiteral("OFF"))
        options.Exclude(option);
      else if (options.Contains(option))
        options.Exclude(option);
      else
        options.Include(option);
    }
    SetOptions(options);
    return;
  }
  // Relies on the order of the enumeration: commands declared after pcClose cannot be reached by
  // text.
  for (int i = 0; i <= int(pcClose); ++i) {
    const auto command = TPlayerCommand(i);
    if (re.Matches(head + QStringLiteral(" ") +
                   QRegularExpression::escape(PlayerCommandToCaption(command)) +
                   QStringLiteral("$"))) {
      ExecutePlayerCommand(command);
      return;
    }
  }
}

// --- settings to the source controls -----------------------------------------------------------

void TPlayerControl::ApplySettings() {
  // Copies the player's settings into whichever controls exist. The pre-listen control gets only
  // volume, fade duration and looping; logging, automatic fade-out and the end warning belong to
  // the on-air one.
  if (fOnAirSourceControl) {
    TUpdateScope control(*fOnAirSourceControl);
    fOnAirSourceControl->SetVolume(fVolume);
    fOnAirSourceControl->SetEOFWarning(fEOFWarning);
    fOnAirSourceControl->SetFadeDuration(fFadeDuration);
    // Starts from the control's own options so that those not set here survive. Automatic fade-out
    // is on if either fAutoFadeOut or the option poAutoFadeOut asks for it.
    TSourceControlOptions options = fOnAirSourceControl->GetOptions();
    const auto set = [&options](TSourceControlOption option, bool on) {
      if (on)
        options.Include(option);
      else
        options.Exclude(option);
    };
    set(scoLogging, fOptions.Contains(poLogging));
    set(scoAutoFadeOut, fAutoFadeOut || fOptions.Contains(poAutoFadeOut));
    set(scoLoop, fOptions.Contains(poLoopAudio));
    fOnAirSourceControl->SetOptions(options);
  }
  if (fPFLSourceControl) {
    TUpdateScope control(*fPFLSourceControl);
    fPFLSourceControl->SetVolume(fVolume);
    fPFLSourceControl->SetFadeDuration(fFadeDuration);
    TSourceControlOptions options = fPFLSourceControl->GetOptions();
    if (fOptions.Contains(poLoopAudio))
      options.Include(scoLoop);
    else
      options.Exclude(scoLoop);
    fPFLSourceControl->SetOptions(options);
  }
}

void TPlayerControl::DoUpdate() {
  TUpdateObject::DoUpdate();
  // Only volume and option changes touch the sources; a state or level change alone does not write
  // the settings again.
  if (fChanged & (cdPlayerVolume | cdPlayerOptions)) ApplySettings();
}

void TPlayerControl::SendChangeNotification() {
  TUpdateObject::SendChangeNotification();
  if (fChanged == 0) return;
  // The change flags go last, so that a view can tell a volume-only change (flags 2) from others.
  PostChangeMessage(MSG_PLAYERCONTROL_CHANGE, MessageData({fChanged}));
  if (fChanged & cdPlayerLevels) NotifyObservers(NewMessage(GetObjectID(), MSG_LEVELINFO_CHANGE));
}

// The one place that changes fState, so each real change is announced once and a repeated state is
// silent. After the common head the message carries the old state, the new state and the item, at
// positions 3, 4 and 5.
void TPlayerControl::NotifyStateChange(TPlayerState iState) {
  if (fState == iState) return;
  const TPlayerState old = fState;
  fState = iState;
  fChanged |= cdPlayerState;
  PostChangeMessage(MSG_PLAYERCONTROL_STATECHANGE,
                    MessageData({int(old), int(iState), InterfaceToVariant(fItem)}));
}

// Does nothing for a null object or without a message queue, so callers need not check.
// StopObserving follows the same rule.
void TPlayerControl::Observe(const Ref<IObservable>& iObject) {
  if (iObject && GetMessageQueue()) iObject->AddObserver(GetMessageHandle());
}

void TPlayerControl::StopObserving(const Ref<IObservable>& iObject) {
  if (iObject && GetMessageQueue()) iObject->RemoveObserver(GetMessageHandle());
}

// --- open and close ----------------------------------------------------------------------------

QString TPlayerControl::BuildThreadName(const Ref<IPlaylistItem>& iItem) {
  // The summary passes through RedactSecrets before it becomes part of a thread name. A null item
  // gives an empty summary.
  return QStringLiteral("PlayerControl BuildThread %1")
      .arg(RedactSecrets(iItem ? iItem->GetSummary() : QString()));
}

void TPlayerControl::DoOpen(const Ref<IPlaylistItem>& iItem,
                            const Ref<IPlaylistItemMetadata>& iMetadata, bool iAsync,
                            const Ref<ISourceControl>& iPrebufferSourceControl) {
  TUpdateScope update(*this);
  // Opening is accepted only in an empty or failed player with pre-listen off; otherwise the call
  // is silently ignored and the loaded item stays.
  if (fPFL || !OneOf(fState, {psEmpty, psError})) return;
  try {
    // Set before the checks and kept when the open fails, so the message about the error state
    // still carries the item concerned.
    fItem = iItem;
    fMetadata = iMetadata;
    if (!fItem) throw EMessage(Tr("No item"));
    fItem->CheckMaxAge();
    if (iPrebufferSourceControl) {
      try {
        Ref<IAudioSource> source = iPrebufferSourceControl->GetSource();
        if (source && source->CanChangeDevices(fOnAirDevices)) {
          source->ChangeDevices(fOnAirDevices);
          iPrebufferSourceControl->Stop();
          DoInheritSourceControl(iPrebufferSourceControl);
          return;
        }
      } catch (...) {
        // A prebuffered source that cannot be taken over is only a missed shortcut: the player
        // builds its own below.
      }
    }
    if (iAsync) {
      // The state must be psLoading before the result is handled, because HandleBuildReady
      // discards it in any other state. If the thread cannot be started, the catch below turns
      // psLoading into psError.
      NotifyStateChange(psLoading);
      StartBuild(iItem, iMetadata);
    } else {
      DoInheritSourceControl(
          TBaseSourceControl::Create<TOnAirSourceControl>(GetInstance(), iItem, fOnAirDevices));
    }
  } catch (const std::exception& e) {
    fErrorMessage = ErrorText(e);
    NotifyStateChange(psError);
  }
}

void TPlayerControl::StartBuild(const Ref<IPlaylistItem>& iItem,
                                const Ref<IPlaylistItemMetadata>& iMetadata) {
  auto job = std::make_shared<TBuildJob>();
  // The number ties the result to this open. If this is build 4, a close raises the count to 5 and
  // the next open builds as 6; a late message with 4 then matches nothing.
  job->Generation = ++fBuildGeneration;
  job->Item = iItem;
  job->Metadata = iMetadata;
  // A copy, so that a change of devices on the player does not disturb the running build.
  job->Devices = fOnAirDevices;
  fBuildJob = job;
  // The thread gets the handle, sender ID and instance by value and never the player itself, so
  // the player may be destroyed while the build is still running.
  const TMessageHandle handle = GetMessageHandle();
  const TObjectID sender = GetObjectID();
  Ref<IInstanceData> instance = GetInstance();
  // The build is work in flight until its message is queued, so that an offline render does not
  // run past the moment the player is loaded.
  BeginWorkInFlight();
  try {
    TAsyncThread::Run(
        [job, handle, sender, instance] {
          // Opened before the opening thread's share is ended on the next line, so that there is
          // no gap in which no work seems to be in flight.
          TWorkInFlightScope work;
          EndWorkInFlight();  // handed over from the opening thread to this scope
          Ref<ISourceControl> control;
          QString error;
          try {
            control =
                TBaseSourceControl::Create<TOnAirSourceControl>(instance, job->Item, job->Devices);
          } catch (const std::exception& e) {
            error = ErrorText(e);
          } catch (...) {
            error = QStringLiteral("unknown error");
          }
          {
            std::lock_guard lock(job->ResultMutex);
            job->SourceControl = control;
            job->Success = control != nullptr;
            job->Error = error;
          }
          // Drops this thread's own reference before the message goes out. The job then holds the
          // control until the player moves it out.
          control.reset();
          if (IMessageDispatcher* dispatcher =
                  instance ? instance->GetMessageDispatcher() : nullptr)
            dispatcher->PostMessage(handle,
                                    NewMessage(sender, MSG_PLAYERCONTROL_BUILDREADY,
                                               {QVariant::fromValue<qulonglong>(job->Generation)}));
        },
        BuildThreadName(iItem));
  } catch (...) {
    // The thread did not start and cannot take over the work begun above, so it is ended here;
    // otherwise it would count as in flight for good.
    EndWorkInFlight();
    throw;
  }
}

// Accepts a result only while the player is loading and the generation is that of the current job.
// Results of closed or replaced opens end here.
void TPlayerControl::HandleBuildReady(const Ref<IBaseMessage>& message) {
  const uint64_t generation = message->GetDataCount() > 0 ? message->GetData(0).toULongLong() : 0;
  if (fState != psLoading || !fBuildJob || fBuildJob->Generation != generation) return;
  // Moving the job out leaves fBuildJob empty, so a repeated message for the same build is
  // ignored.
  std::shared_ptr<TBuildJob> job = std::move(fBuildJob);
  Ref<ISourceControl> control;
  bool success;
  QString error;
  {
    std::lock_guard lock(job->ResultMutex);
    control = std::move(job->SourceControl);
    success = job->Success;
    error = job->Error;
  }
  if (!success) {
    fErrorMessage = error;
    NotifyStateChange(psError);
    return;
  }
  try {
    DoInheritSourceControl(control);
  } catch (const std::exception& e) {
    fErrorMessage = ErrorText(e);
    NotifyStateChange(psError);
  }
}

// The common end of successful opens, whether prebuffered, built directly or built by the thread.
// The settings are applied here and not left to DoUpdate, which acts only when volume or options
// have changed; the control has them before psLoaded is announced.
void TPlayerControl::DoInheritSourceControl(const Ref<ISourceControl>& iSourceControl) {
  TUpdateScope update(*this);
  fItem = iSourceControl->GetItem();
  fOnAirSourceControl = iSourceControl;
  ApplySettings();
  Observe(fOnAirSourceControl);
  Observe(fItem);
  NotifyStateChange(psLoaded);
  fChanged |= cdPlayerLevels;
}

void TPlayerControl::ReleaseItem() {
  TUpdateScope update(*this);
  StopObserving(fItem);
  fItem.reset();
  fMetadata.reset();
}

void TPlayerControl::DoClose() {
  TUpdateScope update(*this);
  // A build still running belongs to this open: its result is dropped when it arrives.
  fBuildJob.reset();
  ++fBuildGeneration;
  // Pre-listen is ended first, while the item, its control and the state are still there; DoSetPFL
  // does nothing once the state is psEmpty. It may already release the pre-listen control, which
  // the calls below accept as null.
  if (fPFL) DoSetPFL(false);
  StopObserving(fOnAirSourceControl);
  StopObserving(fPFLSourceControl);
  fOnAirSourceControl.reset();
  fPFLSourceControl.reset();
  ReleaseItem();
  NotifyStateChange(psEmpty);
  // With poResetLoop, looping holds for one item only: closing switches it off, and the change bit
  // lets views follow.
  if (fOptions.Contains(poResetLoop) && fOptions.Contains(poLoopAudio)) {
    fOptions.Exclude(poLoopAudio);
    fChanged |= cdPlayerOptions;
  }
  fChanged |= cdPlayerLevels;
}

// --- playing -----------------------------------------------------------------------------------

bool TPlayerControl::DoStart() {
  TUpdateScope update(*this);
  // Pre-listen blocks the start unless the two may run independently. The result tells the caller
  // whether playback really began.
  if (fPFL && !fOptions.Contains(poIndependentPFL)) return false;
  if (!OneOf(fState, {psLoaded, psPaused}) || !fOnAirSourceControl) return false;
  fOnAirSourceControl->Play();
  NotifyStateChange(psPlaying);
  PostChangeMessage(MSG_PLAYERCONTROL_START, MessageData({InterfaceToVariant(fItem)}));
  return true;
}

void TPlayerControl::DoStop() {
  TUpdateScope update(*this);
  if (!OneOf(fState, {psPlaying, psFading, psEOF, psPaused}) || !fOnAirSourceControl) return;
  const TTimeValue played = fOnAirSourceControl->GetPlaybackDuration();
  fOnAirSourceControl->Stop();
  // Stop messages pair with start messages. Coming from psPaused or psEOF one has already been
  // posted on entering that state, so a second would report the same playback twice.
  if (OneOf(fState, {psPlaying, psFading}))
    PostChangeMessage(MSG_PLAYERCONTROL_STOP, MessageData({played, InterfaceToVariant(fItem)}));
  NotifyStateChange(psStopped);
}

// A pause counts as the end of a stretch of playback and posts a stop message; resuming goes
// through DoStart, which posts a new start message.
bool TPlayerControl::DoPause() {
  TUpdateScope update(*this);
  if (!OneOf(fState, {psPlaying, psFading}) || !fOnAirSourceControl) return false;
  const TTimeValue played = fOnAirSourceControl->GetPlaybackDuration();
  fOnAirSourceControl->Pause();
  PostChangeMessage(MSG_PLAYERCONTROL_STOP, MessageData({played, InterfaceToVariant(fItem)}));
  NotifyStateChange(psPaused);
  return true;
}

// Makes an ended or stopped item playable again, since DoStart accepts only psLoaded and psPaused.
// A playing or fading item is not affected and must be stopped first.
void TPlayerControl::DoReset() {
  TUpdateScope update(*this);
  if (!OneOf(fState, {psLoaded, psEOF, psPaused, psStopped}) || !fOnAirSourceControl) return;
  fOnAirSourceControl->Stop();
  NotifyStateChange(psLoaded);
}

void TPlayerControl::DoFadeOut() {
  TUpdateScope update(*this);
  if (fState != psPlaying || !fOnAirSourceControl) return;
  fOnAirSourceControl->FadeOut();
  // Marks the fade as made by hand, which IsActive takes into account. The state leaves psPlaying
  // right here, so a fade message from the source handled later no longer matches in HandleMessage
  // and cannot clear the mark.
  fWasManualFade = true;
  NotifyStateChange(psFading);
}

bool TPlayerControl::DoHasPFLOutput() const {
  // Pre-listen on the on-air devices by choice: the option plays it there while the player is idle.
  if (!fPFLSourceControl && fOptions.Contains(poPFLOutputPlayback) && OneOf(fState, {psLoaded, psEOF, psPaused, psStopped}))
    return true;
  // Only an output that is not the player's own on-air output: a pre-listen node assigned no
  // device of its own falls back to the default output, which is the air. The no-audio output
  // plays into nothing, so nothing of it reaches the air.
  // The programme's output (region 0), where pre-listen plays; a regional split's nodes fall back
  // to the regions' own defaults whatever the player is assigned, and are not judged here.
  if (fPFLDevices.empty() || !fPFLDevices[0]) return false;
  const Ref<IPlaybackDevice>& pfl = fPFLDevices[0];
  if (pfl->GetID() == kNoAudioDeviceID) return true;
  // Compared by device ID, not by object. Pre-listen on "X" with on air also on "X" is refused;
  // with on air on "Y", or with no on-air device at all, it is allowed.
  return fOnAirDevices.empty() || !fOnAirDevices[0] || fOnAirDevices[0]->GetID() != pfl->GetID();
}

void TPlayerControl::DoSetPFL(bool iValue) {
  TUpdateScope update(*this);
  if (iValue == fPFL || OneOf(fState, {psEmpty, psError})) return;
  if (iValue && !DoHasPFLOutput()) {
    // Refused, so that nothing the operator only meant to hear goes on air.
    const QString node = DoGetDeviceConfigID() + QStringLiteral("_PFL");
    LogToInstance(GetInstance(), lcWarning,
                  FillS(Tr("Pre-listen refused: \"%s\" has no output of its own and would play on air. "
                           "Assign it a device in the audio device settings."),
                        {node}));
    return;
  }
  Ref<ISourceControl> control = EnsurePFLSourceControl();
  // Taken before the pcReset below, which may change the state.
  const bool idle = OneOf(fState, {psLoaded, psPaused, psStopped});
  if (iValue) {
    // Without poIndependentPFL, pre-listen starts only in an idle player. Otherwise fPFL stays
    // false and no message is posted.
    if (fOptions.Contains(poIndependentPFL) || idle) {
      ExecutePlayerCommand(pcReset);
      if (fOptions.Contains(poIndependentPFLEndMon) && !idle)
        control->EndMon(-1);
      else
        control->Play();
      fPFL = true;
      if (IInstanceServices* services = Services())
        if (Ref<IRemoteController> remotes = services->GetRemoteController()) remotes->BeginPFL();
      PostChangeMessage(MSG_PLAYERCONTROL_PFLON, MessageData());
    }
  } else {
    control->Stop();
    if (Ref<IAudioSource> source = control->GetSource();
        source && source->GetCapabilities().Contains(ascCueMode))
      source->CueModeOff();
    // The control is released because its devices were chosen when it was created; the next
    // pre-listen may begin in another state and need the other set.
    if (fOptions.Contains(poPFLOutputPlayback)) {
      StopObserving(fPFLSourceControl);
      fPFLSourceControl.reset();
    }
    fPFL = false;
    if (IInstanceServices* services = Services())
      if (Ref<IRemoteController> remotes = services->GetRemoteController()) remotes->EndPFL();
    PostChangeMessage(MSG_PLAYERCONTROL_PFLOFF, MessageData());
  }
  fChanged |= cdPlayerState | cdPlayerLevels;
}

// --- messages ----------------------------------------------------------------------------------

void TPlayerControl::HandleMessage(const Ref<IBaseMessage>& message) {
  TUpdateObject::HandleMessage(message);
  if (IsDeleting()) return;
  const QString type = message->GetMessageType();
  const TObjectID sender = message->GetSender();
  // Comparing with the current controls filters out messages still queued from a control that has
  // since been released.
  const bool fromOnAir = fOnAirSourceControl && sender == fOnAirSourceControl->GetObjectID();
  const bool fromPFL = fPFLSourceControl && sender == fPFLSourceControl->GetObjectID();
  if (type == QStringLiteral("EXECUTE")) {
    ExecuteCommandString(message->GetDataCount() > 0 ? message->GetData(0).toString() : QString());
  } else if (type == MSG_PLAYERCONTROL_BUILDREADY) {
    HandleBuildReady(message);
  } else if (type == MSG_SOURCECONTROL_EOF && fromOnAir && OneOf(fState, {psPlaying, psFading})) {
    // The duration comes with the message, as the source has already reached its end by the time
    // this is handled.
    const double played = message->GetDataCount() > 0 ? message->GetData(0).toDouble() : 0;
    PostChangeMessage(MSG_PLAYERCONTROL_STOP, MessageData({played, InterfaceToVariant(fItem)}));
    NotifyStateChange(psEOF);
  } else if ((type == MSG_SOURCECONTROL_STARTNEXT || type == MSG_SOURCECONTROL_ENDAHEAD) && fromOnAir &&
             OneOf(fState, {psPlaying, psFading})) {
    // Passing these points changes what IsActive and IsAfterStartNext answer without changing
    // fState, so all bits are set to make views reread everything. This includes the volume and
    // option bits, so the settings are applied again too.
    fChanged |= 0xFFFFFFFFu;
  } else if (type == MSG_SOURCECONTROL_FADE && fromOnAir && fState == psPlaying) {
    // A fade reported while the state is still psPlaying did not come from DoFadeOut, which would
    // already have set psFading; it is therefore an automatic one.
    fWasManualFade = false;
    NotifyStateChange(psFading);
  } else if (type == MSG_SOURCECONTROL_EOFWARNING && fromOnAir) {
    PostChangeMessage(MSG_PLAYERCONTROL_EOFWARNING, MessageData());
  } else if (type == MSG_SOURCECONTROL_EOF && fromPFL && fOptions.Contains(poAutoStopPFL)) {
    DoSetPFL(false);
  } else if (type == QStringLiteral("PLAYLISTITEM_CHANGE")) {
    NotifyObservers(NewMessage(GetObjectID(), MSG_PLAYERCONTROL_ITEMCHANGE));
  } else if (type == QStringLiteral("AUDIODEVICECONFIG_CHANGE")) {
    UpdateDevices();
  } else if (type == MSG_AUDIODEVICE_LOST) {
    // Only a loss of an output observed for the on-air devices concerns the player. The first data
    // value is the reason that it then shows as its error.
    for (const Ref<IObservable>& output : fObservedOutputs) {
      if (output->GetObjectID() != sender) continue;
      DoLoseDevice(message->GetDataCount() > 0 ? message->GetData(0).toString() : QString());
      break;
    }
  }
}

}  // namespace velora
