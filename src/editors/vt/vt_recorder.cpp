/*
 * Runs one voice-track session: it plays the end of item A, records the microphone into memory,
 * lets the operator start item B over it and turns each finished recording into a take. Open
 * acquires the devices, players, cartwall and message queue, and Close gives them back; a recorder
 * opens once. Button presses and remote commands both end in ExecuteAction, which starts and stops
 * the recording. While it runs, fader levels are gathered as envelope points and operator actions
 * as millisecond stamps. StopRecording converts both into envelopes and cue positions on fresh
 * clones, so the items handed in stay as they were.
 */
#include "editors/vt/vt_recorder.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "application/audio_device_config.h"
#include "application/file_manager_stores.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/module.h"
#include "application/remote_controller.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "application/virtual_wav.h"
#include "base/clock.h"
#include "engine/dsp/dsp_plugin.h"
#include "engine/file_recorder.h"
#include "engine/record_device.h"
#include "framework/conversions.h"
#include "framework/exception.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/progress_indicator.h"
#include "framework/translate.h"
#include "framework/update_object.h"
#include "model/container_items.h"
#include "model/item_helpers.h"
#include "model/multi_playlist.h"
#include "model/simple_items.h"
#include "playout/cartwall_items.h"
#include "playout/cartwall_player.h"
#include "playout/playout_instance.h"
#include "playout/vt_cartwall_module.h"

namespace velora {

namespace {

// Gives null for a null instance as well as for one that does not offer the services, so callers
// test the result once.
IInstanceServices* VTServices(const Ref<IInstanceData>& instance) {
  return dynamic_cast<IInstanceServices*>(instance.get());
}

Ref<IPlaylistItem> CloneVTItem(const Ref<IPlaylistItem>& item) {
  return item ? std::dynamic_pointer_cast<IPlaylistItem>(item->Clone()) : nullptr;
}

// The item's volume envelope becomes its merge with the recorder's envelope of the slot.
void MergeVTEnvelope(const Ref<IPlaylistItem>& item, const Ref<IEnvelope>& recorded) {
  // Merge works over the item's whole duration, and its result is written back into the item's own
  // envelope object. With either envelope absent the item keeps what it has.
  Ref<IEnvelope> own = item->GetVolumeEnvelope();
  if (!own || !recorded) return;
  own->Assign(own->Merge(recorded, item->GetDuration()));
}

// Items ignore a change of a cue position by 0.001 s or less; a position that must be exactly this
// value (the 0.001 that marks "at the very start") goes by way of another one.
void SetExactCuePosition(const Ref<IPlaylistItem>& item, TCuePositionType type, TTimeValue value) {
  // With the position at 0 and a wanted value of 0.001 the first call is ignored. The detour sets
  // 1.001 and then 0.001, two steps that are both large enough to be taken.
  item->SetCuePosition(type, value);
  if (item->GetCuePosition(type) != value) {
    item->SetCuePosition(type, value + 1);
    item->SetCuePosition(type, value);
  }
}

void ClearVTEnvelope(const Ref<IEnvelope>& envelope) {
  if (envelope) envelope->Clear();
}

}  // namespace

// Without an instance or a configuration the answer is the same 10 seconds that a missing key
// gives.
int ReadVTPreroll(const Ref<IInstanceData>& instance) {
  IInstanceServices* services = VTServices(instance);
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  if (!config) return 10;
  return config->ReadInteger(QStringLiteral("VoiceTracking"), QStringLiteral("Recorder"), QStringLiteral("Preroll"), 10);
}

// ExecuteCommand compares incoming commands with these same strings, so changing one here also
// changes the remote command that triggers the action.
QString VTRecorderActionCommand(TVTRecorderAction action) {
  switch (action) {
    case vtraPlayerAStart: return QStringLiteral("VT PLAYER A START");
    case vtraPlayerAFadeOut: return QStringLiteral("VT PLAYER A FADEOUT");
    case vtraPlayerAStop: return QStringLiteral("VT PLAYER A STOP");
    case vtraPlayerBStart: return QStringLiteral("VT PLAYER B START");
    case vtraPlayerBFadeOut: return QStringLiteral("VT PLAYER B FADEOUT");
    case vtraPlayerBStop: return QStringLiteral("VT PLAYER B STOP");
    case vtraRecordStart: return QStringLiteral("VT RECORD START");
    case vtraRecordStop: return QStringLiteral("VT RECORD STOP");
    case vtraRecordCancel: return QStringLiteral("VT RECORD CANCEL");
  }
  return {};
}

// A voice track touches the end of item A and the beginning of item B. The tag marks the points
// added for it, which lets the constructor remove exactly those when the item is recorded over
// again.
QString VTSlotTag(TVTSlot slot) { return slot == slotA ? kVTEndTag : kVTBeginTag; }

QString VTVolumeHint(float decibels) { return QString::number(double(decibels), 'f', 1) + QStringLiteral(" dB"); }

// The fader is upside down: full scale sits at 0 and silence at maximum. With a maximum of 100 a
// scale of 0.25 gives 75. Levels above unity would come out negative and are clamped to 0.
int VTFaderPosition(float decibels, int maximum) {
  const long position = std::lround((1.0 - double(DBToScale(decibels, 0))) * maximum);
  return int(std::clamp<long>(position, 0, maximum));
}

// Removes each point whose value equals both neighbours, since it changes nothing in the curve. A
// missing neighbour counts as 0 dB, so an envelope of nothing but zeros ends up empty. For example
// 0, 0, -3, -3, -3, 0 becomes 0, -3, -3, 0: the corner points stay.
void ThinVTEnvelope(const Ref<IEnvelope>& envelope) {
  if (!envelope) return;
  int index = 0;
  while (index < envelope->GetCount()) {
    // The count is read afresh on each pass because a deletion shortens the envelope. After a
    // deletion the index stays put, as the following point has moved into its place.
    const int count = envelope->GetCount();
    const float value = envelope->GetValue(index);
    const float before = index > 0 ? envelope->GetValue(index - 1) : 0.0f;
    const float after = index + 1 < count ? envelope->GetValue(index + 1) : 0.0f;
    if (value == before && value == after) {
      // GetValue counts in position order; the point to delete is found among the points as
      // inserted.
      const TTimeValue position = envelope->GetPosition(index);
      for (int i = 0; i < count; ++i) {
        Ref<IEnvelopePoint> point = envelope->GetItem(i);
        if (point->GetPosition() == position && point->GetValue() == value) {
          envelope->Delete(i);
          break;
        }
      }
    } else {
      ++index;
    }
  }
}

bool HasVTCartwallModule(const Ref<IInstanceData>& instance) {
  return GetModule<IVTCartwallModule>(instance, false) != nullptr;
}

// --- the sample buffer --------------------------------------------------------------------------

TVTMemoryStreamAdapter::TVTMemoryStreamAdapter(TFeed feed)
    : fData(std::make_shared<TMemoryFileData>()), fFeed(std::move(feed)) {}

int64_t TVTMemoryStreamAdapter::GetSize() { return fData->GetSize(); }

int TVTMemoryStreamAdapter::Read(int64_t iOffset, void* iBuffer, int iCount) {
  return fData->Read(iOffset, iBuffer, iCount);
}

// The feed runs inside this call, on the thread that appends, and gets only the bytes that were
// really stored. A listener must therefore cope with being called from the recording thread.
int TVTMemoryStreamAdapter::Append(const void* iBuffer, int iCount) {
  const int added = fData->Append(iBuffer, iCount);
  if (fFeed && added > 0) fFeed(iBuffer, added);
  return added;
}

// --- the recorder ------------------------------------------------------------------------------

TVTRecorder::TVTRecorder(Ref<IInstanceData> instance, const Ref<IPlaylistItem>& itemA,
                         const Ref<IPlaylistItem>& itemB, TVTOptions options)
    : fInstance(std::move(instance)), fOptions(std::move(options)) {
  // The array is indexed by slot, so its order must follow the values of slotA and slotB.
  const std::array<Ref<IPlaylistItem>, 2> items{itemA, itemB};
  for (TVTSlot slot : {slotA, slotB}) {
    const Ref<IPlaylistItem>& item = items[size_t(slot)];
    // A missing item or one that cannot be cued leaves its slot empty. Such a slot gets no clone
    // and no player, which is why later code tests both before using them.
    if (!item || !item->IsCueable()) continue;
    TVTSlotData& data = fSlots[size_t(slot)];
    data.OriginalItem = item;
    data.ClonedItem = CloneVTItem(item);
    // A voice track recorded again replaces the fader moves of the earlier one.
    if (Ref<IEnvelope> envelope = data.ClonedItem ? data.ClonedItem->GetVolumeEnvelope() : nullptr)
      envelope->RemoveByTag(VTSlotTag(slot));
  }
}

// Close does nothing when the recorder was not opened or is already closed, so an explicit Close
// beforehand does no harm.
TVTRecorder::~TVTRecorder() { Close(); }

int64_t TVTRecorder::Now() const {
  // Stamps start at 1, so that 0 and -1 stay free to mean "not set"; only differences count.
  return Clock::Current().MonotonicMs() + 1;
}

void TVTRecorder::Error(const QString& text) {
  if (OnError) OnError(text);
}

void TVTRecorder::UpdateControls() {
  if (OnUpdateControls) OnUpdateControls();
}

// The steps build on each other: the queue comes first because the players, the remote controller
// and the cartwall are observed through it. A device or player that fails is reported through
// Error and the rest still opens, so a session may run without item A, item B or the monitor.
void TVTRecorder::Open() {
  if (fOpened) return;
  fOpened = true;
  fPreroll = fOptions.Preroll;
  IInstanceServices* services = VTServices(fInstance);
  // Without a dispatcher there is no queue. The recorder then still works from direct calls but
  // receives no messages, so each use of fQueue is guarded.
  if (IMessageDispatcher* dispatcher = fInstance ? fInstance->GetMessageDispatcher() : nullptr) {
    fQueue = std::make_unique<TVCLMessageQueue>(*dispatcher, QStringLiteral("TVTRecorderForm"));
    fQueue->SetHandlers([this](const Ref<IBaseMessage>& message) { HandleMessage(message); }, {});
  }
  // Both slots get an envelope, even an empty one, so that code which adds points need not test
  // for it.
  for (TVTSlotData& slot : fSlots) slot.VolumeEnvelope = CreateObject<TEnvelope>(fInstance);
  if (Ref<IAudioDeviceConfig> config = services ? services->GetDeviceConfig() : nullptr) {
    fRecordDevice = config->GetRecordDevice(kVTMicNode);
    fMonitorDevice = config->GetPlaybackDevice(kVTMicNode);
  }
  OpenPlayer(slotA);
  OpenPlayer(slotB);
  try {
    // The cast gives null both for a missing device and for one of another kind; both end in the
    // same error text.
    auto device = std::dynamic_pointer_cast<IBassRecordDevice>(fRecordDevice);
    if (!device) throw Exception(Tr("No record device assigned"));
    device->Acquire();
    // Set only once Acquire has returned. It decides whether recording may start and whether Close
    // has something to release.
    fRecordDeviceAcquired = true;
  } catch (const std::exception& e) {
    Error(FillS(Tr("Error opening record device %s: %s"),
                {fRecordDevice ? fRecordDevice->GetID() : kVTMicNode, QString::fromUtf8(e.what())}));
  }
  // Monitoring needs the acquired record device. If only the monitor fails, recording stays
  // possible and the operator merely does not hear the microphone.
  if (fRecordDeviceAcquired) {
    try {
      if (!fMonitorDevice) throw Exception(Tr("No playback device assigned"));
      fMonitorSource = fMonitorDevice->BuildRecordDeviceSource(CreateObject<TDummyPlaylistItem>(fInstance),
                                                               fRecordDevice, 0, 0, 0);
      fMonitorSource->Start();
    } catch (const std::exception& e) {
      fMonitorSource.reset();
      Error(FillS(Tr("Error setting up monitoring on device %s: %s"),
                  {fMonitorDevice ? fMonitorDevice->GetID() : kVTMicNode, QString::fromUtf8(e.what())}));
    }
  }
  if (fQueue && services)
    if (auto remote = std::dynamic_pointer_cast<IObservable>(services->GetRemoteController())) fQueue->BeginObserve(remote);
  // Brings both slots to 0 dB once the players exist, so that they receive the level too. The GUI
  // source keeps OnMoveFader from being called, while the hint and the broadcast still go out.
  SetVolume(slotA, kVTSourceGUI, 0);
  SetVolume(slotB, kVTSourceGUI, 0);
  OpenCartwall();
}

void TVTRecorder::OpenPlayer(TVTSlot slot) {
  TVTSlotData& data = fSlots[size_t(slot)];
  if (!data.ClonedItem) return;
  try {
    IInstanceServices* services = VTServices(fInstance);
    Ref<IAudioDeviceConfig> config = services ? services->GetDeviceConfig() : nullptr;
    if (!config) throw Exception(Tr("No audio device configuration"));
    const TRegionPlaybackDevices found = config->GetPlaybackDevices(slot == slotA ? kVTPlayerANode : kVTPlayerBNode);
    Ref<ISourceControl> control = TBaseSourceControl::Create<TVTPlayerSourceControl>(
        fInstance, data.ClonedItem, TPlaybackDeviceArray(found.begin(), found.end()));
    TSourceControlOptions options{scoAutoCueOut};
    if (slot == slotA) {
      // Item A is cued so that the preroll remains before its end, but not ahead of its cue-in. An
      // end at 200 s with a preroll of 10 gives 190; if the cue-in lies at 195, playback starts
      // there.
      const TTimeValue preroll = data.ClonedItem->GetEffectivePlaybackEnd() - fPreroll;
      control->SetPosition(std::max(preroll, data.ClonedItem->GetCuePosition(ptCueIn)));
      if (fOptions.AutoFadeOutPlayerA) options.Include(scoAutoFadeOut);
    }
    control->SetOptions(options);
    data.SourceControl = control;
    data.Source = control->GetSource();
    if (fQueue) fQueue->BeginObserve(std::dynamic_pointer_cast<IObservable>(control));
  } catch (const std::exception& e) {
    // The control may already be stored when a later step throws. Clearing both members makes the
    // slot count as having no player.
    data.SourceControl.reset();
    data.Source.reset();
    Error(FillS(Tr("Error opening %s: %s"), {data.ClonedItem->GetSummary(), QString::fromUtf8(e.what())}));
  }
}

// Needs a playout instance, the option and the cartwall module; if one is absent, voice tracking
// goes on without carts.
void TVTRecorder::OpenCartwall() {
  auto playout = std::dynamic_pointer_cast<TPlayoutInstance>(fInstance);
  if (!playout || !fOptions.Cartwall || !HasVTCartwallModule(fInstance)) return;
  fCartwallControl = playout->GetCartwallControl();
  if (!fCartwallControl) return;
  // The mode must be read before it is switched, because Close puts this value back.
  fCartwallLastOnAirMode = fCartwallControl->GetOnAirMode();
  fCartwallControl->SetOnAirMode(oamVT);
  if (fQueue) {
    fQueue->BeginObserve(std::dynamic_pointer_cast<IObservable>(fCartwallControl));
    // These three messages lead to CartStarted and CartStopped, the source of the cart times in a
    // take.
    for (const QString& type : {MSG_CARTPLAYERCONTROL_START, MSG_CARTPLAYERCONTROL_FADEOUT, MSG_CARTPLAYERCONTROL_STOP})
      fQueue->SubscribeToMessage(type);
  }
}

// A recording still running is dropped without a take and without OnRecordingStopped. Finished
// takes stay in fTakes.
void TVTRecorder::Close() {
  if (!fOpened || fClosed) return;
  fClosed = true;
  // No more messages: the queue goes before what its handler uses.
  fQueue.reset();
  // The recorder goes before the record device is released further down, because it is still
  // capturing from it.
  fRecorder.reset();
  fIsRecording = false;
  if (fMonitorSource) {
    try {
      fMonitorSource->Stop();
    } catch (const std::exception&) {
      // The monitor goes anyway.
    }
    fMonitorSource.reset();
  }
  if (fCartwallControl) {
    fCartwallControl->SetOnAirModeEx(fCartwallLastOnAirMode, true);
    fCartwallControl.reset();
  }
  if (fRecordDeviceAcquired) {
    if (auto device = std::dynamic_pointer_cast<IBassRecordDevice>(fRecordDevice)) device->Release();
    fRecordDeviceAcquired = false;
  }
  for (TVTSlotData& slot : fSlots) {
    if (slot.SourceControl && slot.SourceControl->IsPlaying()) slot.SourceControl->Stop();
    slot.Source.reset();
    slot.SourceControl.reset();
  }
  fCartItems.clear();
}

// An action that does not fit the current state is silently skipped. The controls are refreshed in
// either case, so a button that was pressed in vain shows the true state again.
void TVTRecorder::ExecuteAction(TVTRecorderAction action) {
  const Ref<ISourceControl>& a = fSlots[slotA].SourceControl;
  const Ref<ISourceControl>& b = fSlots[slotB].SourceControl;
  switch (action) {
    case vtraPlayerAStart:
      if (!a) break;
      // Remembered so that a later stop can return A to this place. During a recording A is not
      // started again, because the recording start already set it playing.
      fItemAStartPos = a->GetPosition();
      if (!fIsRecording) a->Play();
      break;
    case vtraPlayerAFadeOut:
      if (!a || a->GetState() != scsPlaying) break;
      a->FadeOut();
      // The stamp becomes the fade-out position of item A in the take. Since only a playing A gets
      // this far, a second press during the fade does not move it.
      if (fIsRecording) fFadeOutTime = Now();
      break;
    case vtraPlayerAStop: {
      if (!a) break;
      const TSourceControlState state = a->GetState();
      // A stop is also accepted while A is fading. In a recording its stamp becomes the cue-out of
      // item A in the take.
      if (state != scsPlaying && state != scsFading) break;
      a->Stop();
      a->SetPosition(fItemAStartPos);
      if (fIsRecording) fStopTime = Now();
      break;
    }
    case vtraPlayerBStart:
      if (!b) break;
      if (fIsRecording) {
        // B can be started once per recording, and that first stamp decides where B begins in the
        // finished transition. Later presses are ignored, as are fade-out and stop of B until the
        // recording ends.
        if (fPlayerBStartTime > 0) break;
        fPlayerBStartTime = Now();
      }
      b->Play();
      break;
    case vtraPlayerBFadeOut:
      if (b && !fIsRecording) b->FadeOut();
      break;
    case vtraPlayerBStop:
      if (b && !fIsRecording) b->Stop();
      break;
    case vtraRecordStart:
      if (fIsRecording || !fRecordDeviceAcquired) break;
      // Carts are silenced first, so that the take contains only those started after the recording
      // began.
      if (fCartwallControl) fCartwallControl->StopAllPlayers();
      fIsRecordingWithPlayback = bool(a);
      // A must be started before StartRecording, which reads its position as the reference for the
      // cue positions of the take.
      if (a) a->Play();
      StartRecording();
      break;
    case vtraRecordStop:
      if (fIsRecording) StopRecording(true);
      break;
    case vtraRecordCancel:
      if (fIsRecording) StopRecording(false);
      break;
  }
  UpdateControls();
}

void TVTRecorder::StartRecording() {
  if (OnRecordingStarted) OnRecordingStarted();
  fCartItems.clear();
  TVTSlotData& slotDataB = fSlots[slotB];
  ClearVTEnvelope(slotDataB.VolumeEnvelope);
  if (slotDataB.SourceControl) {
    slotDataB.SourceControl->Stop();
    // A point is needed only if the fader is off 0 dB, the level without any envelope. The same
    // test guards the points for A below.
    if (slotDataB.Volume != 0) slotDataB.VolumeEnvelope->AddPoint(0, slotDataB.Volume, kVTBeginTag);
  }
  TVTSlotData& slotDataA = fSlots[slotA];
  ClearVTEnvelope(slotDataA.VolumeEnvelope);
  if (slotDataA.SourceControl) {
    // Lies on item A's own time axis. Stamps are later converted to positions in A by adding their
    // distance from the recording start to this value; -1 says there is no A to convert for.
    fRecordStartPos = slotDataA.SourceControl->GetPosition();
    if (slotDataA.Volume != 0) {
      // The fader's level takes effect 10 ms after the voice track starts.
      slotDataA.VolumeEnvelope->AddPoint(fRecordStartPos, 0, kVTEndTag);
      slotDataA.VolumeEnvelope->AddPoint(fRecordStartPos + 0.01, slotDataA.Volume, kVTEndTag);
    }
  } else {
    fRecordStartPos = -1.0;
  }
  auto device = std::dynamic_pointer_cast<IBassRecordDevice>(fRecordDevice);
  try {
    if (!device) throw Exception(Tr("No record device assigned"));
    // Forwards each stored block of samples while recording, for instance to a live display.
    fSampleData = std::make_shared<TVTMemoryStreamAdapter>([this](const void* data, int count) {
      if (OnSampleData) OnSampleData(data, count);
    });
    fRecorder = device->RecordToFileData(fSampleData);
  } catch (const std::exception& e) {
    fSampleData.reset();
    fRecorder.reset();
    Error(QString::fromUtf8(e.what()));
    return;
  }
  // The stamps are reset only after the device has begun to deliver, so time zero of the voice
  // track lies as close as possible to its first sample. Now returns at least 1, hence both 0 and
  // -1 fail the later tests for a value above 0.
  fRecordStartTime = Now();
  fPlayerBStartTime = 0;
  fFadeOutTime = -1;
  fStopTime = -1;
  fIsRecording = true;
}

// To be called regularly while recording; each call notes the current level at the current
// position of each playing player. A player that is fading or stopped gets no point. The many
// equal points this leaves are thinned out when the take is built.
void TVTRecorder::EnvelopeTick() {
  if (!fIsRecording) return;
  for (TVTSlot slot : {slotA, slotB}) {
    TVTSlotData& data = fSlots[size_t(slot)];
    if (data.SourceControl && data.SourceControl->GetState() == scsPlaying)
      data.VolumeEnvelope->AddPoint(data.SourceControl->GetPosition(), data.Volume, VTSlotTag(slot));
  }
}

// With buildTake false the recording is thrown away, but the players are stopped and reset in the
// same way.
void TVTRecorder::StopRecording(bool buildTake) {
  TVTSlotData& slotDataA = fSlots[slotA];
  if (const Ref<ISourceControl>& a = slotDataA.SourceControl) {
    a->Stop();
    // The level holds to the end of A.
    if (slotDataA.Volume != 0) slotDataA.VolumeEnvelope->AddPoint(a->GetDuration(), slotDataA.Volume, kVTEndTag);
    // Puts A back to where this recording began, so the next attempt starts from the same spot.
    if (fRecordStartPos >= 0) a->SetPosition(fRecordStartPos);
  }
  TVTSlotData& slotDataB = fSlots[slotB];
  if (const Ref<ISourceControl>& b = slotDataB.SourceControl) {
    // B returns to unity where the recording ended.
    if (slotDataB.Volume != 0) slotDataB.VolumeEnvelope->AddPoint(b->GetPosition(), 0, kVTBeginTag);
    // Stopped only now, because the envelope point above needs the position B had reached.
    b->Stop();
  }
  int rate = 44100, channels = 2;
  TSampleFormat format = sfFloat;
  if (fRecorder) {
    // The format has to be read before the recorder is released below, since the raw samples carry
    // no description of themselves.
    rate = fRecorder->GetSamplerate();
    channels = fRecorder->GetChannelCount();
    format = fRecorder->GetSampleFormat();
  }
  // Releasing the recorder ends its thread: the samples are complete from here on.
  fRecorder.reset();
  fIsRecording = false;
  Ref<IWritableFileData> samples = std::move(fSampleData);
  fSampleData.reset();
  if (buildTake && samples) {
    // Thinning comes before the merge, so the envelopes in the take receive only the points that
    // shape the curve.
    ThinVTEnvelope(slotDataA.VolumeEnvelope);
    ThinVTEnvelope(slotDataB.VolumeEnvelope);
    Ref<IFileData> wav = CreateObject<TVirtualWAVFile>(fInstance, rate, channels, format, samples);
    wav = ProcessEffects(wav);
    fTakes.push_back(std::make_unique<TVTTake>());
    // The list holds pointers, so this reference and the one given to OnTakeAdded stay valid when
    // further takes are added.
    TVTTake& take = *fTakes.back();
    // Counted only for takes really built; a cancelled recording uses up no number.
    take.TakeNo = ++fTakeCounter;
    if (slotDataA.ClonedItem) {
      take.ItemA = CloneVTItem(slotDataA.ClonedItem);
      if (fRecordStartPos >= 0) {
        MergeVTEnvelope(take.ItemA, slotDataA.VolumeEnvelope);
        // 0 would mean "not set".
        SetExactCuePosition(take.ItemA, ptStartNext, std::max(fRecordStartPos, 0.001));
        // With the recording begun at 190 s in A and the fade pressed 4000 ms later, the fade-out
        // lands at 194 s. Without a press the item's own fade-out is cleared, unless the automatic
        // fade is on and A was heard fading there.
        if (fFadeOutTime > 0)
          take.ItemA->SetCuePosition(ptFadeOut, fRecordStartPos + double(fFadeOutTime - fRecordStartTime) / 1000.0);
        else if (!fOptions.AutoFadeOutPlayerA)
          take.ItemA->SetCuePosition(ptFadeOut, 0);
        // Computed like the fade-out: a stop 6000 ms into the recording gives a cue-out of 196 s.
        // Without a stop A keeps its own cue-out.
        if (fStopTime > 0)
          take.ItemA->SetCuePosition(ptCueOut, fRecordStartPos + double(fStopTime - fRecordStartTime) / 1000.0);
      }
    }
    auto mic = CreateObject<TFilePlaylistItem>(fInstance);
    {
      // The scope ends at the closing brace, so the type, name and data are in place and the
      // update is finished before the duration is read.
      TUpdateScope update(*mic);
      mic->SetTitle(Tr("Voice Track"));
      mic->SetItemType(pitVoice);
      // The fresh GUID gives each recording its own name, although no file on disk stands behind
      // it.
      mic->SetFilename(QStringLiteral("ram:VoiceTrack-") + CreateGUIDString() + QStringLiteral(".wav"));
      mic->SetRAMFileData(wav);
    }
    try {
      // A duration that cannot be read is reported, but the take is still added so the recording
      // is not lost.
      if (Ref<IFileTypeHandler> handler = mic->GetFileTypeHandler()) handler->ReadDuration();
    } catch (const std::exception& e) {
      Error(QString::fromUtf8(e.what()));
    }
    take.ItemMic = mic;
    if (slotDataB.ClonedItem) {
      take.ItemB = CloneVTItem(slotDataB.ClonedItem);
      MergeVTEnvelope(take.ItemB, slotDataB.VolumeEnvelope);
    }
    take.ItemVT = BuildItemVT(mic);
    // Item B starts where the operator started it.
    if (fPlayerBStartTime > 0)
      take.ItemVT->SetCuePosition(ptStartNext, double(fPlayerBStartTime - fRecordStartTime) / 1000.0);
    // Called last, when the listener can find all items and cue positions filled in.
    if (OnTakeAdded) OnTakeAdded(take);
  }
  // Also called after a cancel, with false, so a listener can leave its recording state either
  // way.
  if (OnRecordingStopped) OnRecordingStopped(buildTake);
}

// The caller gets usable data on each path: without effects, after a cancel, after an error or on
// an empty result it is the untouched recording. A handler in OnProcessEffects takes over the
// processing, for example to show progress; otherwise the chain runs here directly. Cancelling is
// caught apart from other exceptions because it must not show up as an error.
Ref<IFileData> TVTRecorder::ProcessEffects(const Ref<IFileData>& data) {
  if (!fOptions.EffectChain || fOptions.EffectChain->GetCount() == 0) return data;
  try {
    Ref<IFileData> processed = OnProcessEffects
                                   ? OnProcessEffects(fOptions.EffectChain, data)
                                   : fOptions.EffectChain->ProcessFile(data, std::make_shared<TDummyProgressIndicator>());
    return processed ? processed : data;
  } catch (const EAbort&) {
    // A cancel keeps the recording as it was.
  } catch (const std::exception& e) {
    Error(QString::fromUtf8(e.what()));
  }
  return data;
}

// Without carts the voice track is the microphone item itself. With carts it is a container that
// holds the microphone at 0 and each cart at the moment it was started.
Ref<IPlaylistItem> TVTRecorder::BuildItemVT(const Ref<IFilePlaylistItem>& itemMic) {
  if (fCartItems.empty()) return itemMic;
  auto container = CreateObject<TMultiTrackContainerPlaylistItem>(fInstance);
  container->SetTitle(itemMic->GetTitle());
  Ref<IMultiPlaylist> tracks = container->GetPlaylist();
  tracks->AddItem(itemMic, 0, false, 0, 0, nullptr);
  for (const TVTCartInfo& cart : fCartItems) {
    Ref<IPlaylistItem> clone = CloneVTItem(cart.Item);
    if (!clone) continue;
    const TTimeValue cueIn = clone->GetCuePosition(ptCueIn);
    // A stop stamp of 0 means the cart was still playing when the recording ended; it then keeps
    // its own cue positions.
    if (cart.StopTS != 0) {
      clone->SetCuePosition(ptStartNext, 0);
      const double played = double(cart.StopTS - cart.StartTS) / 1000.0;
      // A cart stopped within 0.1 s of its natural end keeps its own end. The cart played from its
      // cue-in, so where it was stopped lies that far after the cue-in.
      if (played + 0.1 < clone->GetAudibleDuration()) {
        // A cart with cue-in 2 s stopped after 3 s gets the position 5 s, as fade-out if it was
        // faded and as cue-out if it was cut. The other of the two is set to 0, which means not
        // set.
        clone->SetCuePosition(ptFadeOut, cart.FadeOut ? cueIn + played : 0);
        clone->SetCuePosition(ptCueOut, cart.FadeOut ? 0 : cueIn + played);
      }
    }
    // The offset refers to the start of the cart's file, so the cue-in is subtracted. A cart
    // started 5 s into the recording with cue-in 2 s is placed at 3 s and is heard from 5 s on.
    tracks->AddItem(clone, double(cart.StartTS - fRecordStartTime) / 1000.0 - cueIn, false, 0, 0, nullptr);
  }
  return container;
}

// Each start adds an entry of its own, so a cart played twice in one recording appears twice in
// the voice track.
void TVTRecorder::CartStarted(const Ref<IAudioCartwallItem>& cart) {
  if (!fIsRecording || !cart) return;
  Ref<IPlaylistItem> item = cart->GetPlaylistItem();
  if (!item || !item->IsCueable()) return;
  TVTCartInfo info;
  info.CartwallItem = cart;
  info.Item = item;
  info.StartTS = Now();
  fCartItems.push_back(info);
}

void TVTRecorder::CartStopped(const Ref<IAudioCartwallItem>& cart, bool fadeOut) {
  if (!fIsRecording || !cart) return;
  const int64_t now = Now();
  // Only entries still open are closed. When a stop follows a fade-out of the same cart, the entry
  // keeps the time and kind of the fade-out.
  for (TVTCartInfo& info : fCartItems)
    if (info.CartwallItem == cart && info.StopTS == 0) {
      info.StopTS = now;
      info.FadeOut = fadeOut;
    }
}

// Faders and remote commands both come through here. The level is stored even if the player's
// volume is not to be adjusted, so it still reaches the envelope of the take.
void TVTRecorder::SetVolume(TVTSlot slot, const QString& source, float decibels) {
  if (fNoFeedback) return;
  TVTSlotData& data = fSlots[size_t(slot)];
  data.Volume = decibels;
  if (data.SourceControl && fOptions.AdjustPlayerVolume) data.SourceControl->SetVolume(decibels);
  if (source != kVTSourceGUI && OnMoveFader) {
    // The fader's own change handler comes back here and must change nothing.
    fNoFeedback = true;
    try {
      OnMoveFader(slot, decibels);
    } catch (...) {
      fNoFeedback = false;
      throw;
    }
    fNoFeedback = false;
  }
  if (OnFaderHint) OnFaderHint(slot, VTVolumeHint(decibels));
  // The sender is the handle of the recorder's own queue, or 0 without one. The source goes along
  // so that receivers can tell a fader move from a remote command.
  if (IMessageDispatcher* dispatcher = fInstance ? fInstance->GetMessageDispatcher() : nullptr)
    dispatcher->BroadcastMessage(NewMessage(fQueue ? TObjectID(fQueue->GetHandle()) : 0, MSG_VT_VOLUME,
                                            {slot == slotA ? QStringLiteral("A") : QStringLiteral("B"), double(decibels), source}));
}

// The result says whether the command was recognised, not whether it had an effect: an action
// refused in the current state still gives true.
bool TVTRecorder::ExecuteCommand(const QString& command) {
  // Relies on the actions being numbered without gaps from 0 and on vtraRecordCancel being the
  // last. A new action placed after it would not be found here.
  for (int i = 0; i <= int(vtraRecordCancel); ++i)
    if (command == VTRecorderActionCommand(TVTRecorderAction(i))) {
      ExecuteAction(TVTRecorderAction(i));
      return true;
    }
  for (const char* word : {"VT SAVE", "VT CANCEL", "VT EDIT"})
    if (command == QLatin1String(word)) {
      if (OnWindowCommand) OnWindowCommand(command);
      return true;
    }
  // Volume comes as decibels, such as "VT PLAYER A VOLUME -6.5", or as a fraction of full scale,
  // such as "VT PLAYER B VOLUME 1/2". The first pattern must reach the end of the text right after
  // the number, so a fraction falls through to the second.
  static const QRegularExpression decibels(QStringLiteral("VT PLAYER (A|B) VOLUME\\s+((\\-)?\\d+(\\.\\d+)?)$"));
  static const QRegularExpression fraction(QStringLiteral("VT PLAYER (A|B) VOLUME\\s+(\\d+)/(\\d+)$"));
  if (const QRegularExpressionMatch m = decibels.match(command); m.hasMatch()) {
    SetVolume(m.captured(1) == QLatin1String("A") ? slotA : slotB, kVTSourceRemote, m.captured(2).toFloat());
    return true;
  }
  if (const QRegularExpressionMatch m = fraction.match(command); m.hasMatch()) {
    const double denominator = m.captured(3).toDouble();
    // A denominator of 0 leaves the level alone, yet the command still counts as recognised.
    if (denominator != 0)
      SetVolume(m.captured(1) == QLatin1String("A") ? slotA : slotB, kVTSourceRemote,
                ScaleToDB(float(m.captured(2).toDouble() / denominator), 0));
    return true;
  }
  return false;
}

void TVTRecorder::HandleMessage(const Ref<IBaseMessage>& message) {
  if (!message) return;
  const QString type = message->GetMessageType();
  // A message without data gives an invalid value here, which turns into a null cart or an empty
  // command further down; both are ignored.
  const QVariant first = message->GetDataCount() > 0 ? message->GetData(0) : QVariant();
  if (type == QLatin1String("PLAYLISTITEM_CHANGE")) {
    UpdateControls();
  } else if (type == MSG_SOURCECONTROL_CHANGE) {
    // A volume change alone posts the flags 1: nothing to show.
    if (!(first.isValid() && first.toLongLong() == 1)) UpdateControls();
  } else if (type == MSG_CARTPLAYERCONTROL_START) {
    CartStarted(std::dynamic_pointer_cast<IAudioCartwallItem>(VariantToInterface(first)));
  } else if (type == MSG_CARTPLAYERCONTROL_FADEOUT || type == MSG_CARTPLAYERCONTROL_STOP) {
    CartStopped(std::dynamic_pointer_cast<IAudioCartwallItem>(VariantToInterface(first)),
                type == MSG_CARTPLAYERCONTROL_FADEOUT);
  } else if (type == QLatin1String("EXECUTE")) {
    ExecuteCommand(first.toString());
  }
}

// Falls back to 0 as soon as the recording ends, because the recorder is released then.
double TVTRecorder::RecordedDuration() const { return fRecorder ? fRecorder->GetDuration() : 0.0; }

// Adds up the microphone recordings held in memory, after any effects. A negative size counts as
// 0, so it cannot reduce the sum.
int64_t TVTRecorder::TakesMemory() const {
  int64_t bytes = 0;
  for (const auto& take : fTakes)
    if (take->ItemMic)
      if (Ref<IFileData> data = take->ItemMic->GetRAMFileData()) bytes += std::max<int64_t>(0, data->GetSize());
  return bytes;
}

}  // namespace velora
