/*
 * Plays files and live streams as sources of a mixer. A file source sits in the mixer only while
 * it plays or waits behind a start gate: PlugIn adds it, Unplug removes it, and start, pause,
 * stop, fade end and device change go through these two. A live source joins the mixer once,
 * muted, when it opens; starting and stopping move its volume and notify the mixer object. Heard
 * time is counted in frames the mixer has mixed, so it is read before a source leaves.
 * HandleMessage lets the shared stream data end a live play or log its title.
 */
#include "engine/mix_sources.h"

#include <algorithm>
#include <cmath>

#include "application/file_data.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "audiolib/decode_channel.h"
#include "audiolib/effects/dsp_effects.h"
#include "audiolib/mixer.h"
#include "audiolib/net/network_stream.h"
#include "audiolib/tempo_channel.h"
#include "engine/bass_audio_module.h"
#include "engine/bass_helpers.h"
#include "engine/mixer_playback_device.h"
#include "framework/paths.h"
#include "model/item_helpers.h"
#include "model/playlist_item.h"

namespace velora {

namespace {

// Both texts must equal the message types the stream data sends, since HandleMessage compares them
// as strings.
const QString kConnectionLost = QStringLiteral("STREAMDATA_CONNECTIONLOST");
const QString kSongTitle = QStringLiteral("STREAMDATA_SONGTITLE");

audio::StreamOptions StreamOptionsOf(uint32_t flags) {
  audio::StreamOptions options;
  options.prescan = (flags & BASS_STREAM_PRESCAN) != 0;
  options.asyncRead = (flags & BASS_ASYNCFILE) != 0;
  return options;
}

// Only the first device counts. An empty list throws, while a first device that is not a mixer
// device gives null, so CanChangeDevices answers false for the latter but raises for the former.
Ref<IBassMixerPlaybackDevice> FirstMixerDevice(const TPlaybackDeviceArray& devices) {
  if (devices.empty()) throw ERangeError();
  return std::dynamic_pointer_cast<IBassMixerPlaybackDevice>(devices.front());
}

}  // namespace

audio::FileProcs FileDataProcs(const Ref<IFileData>& data) {
  // Read and seek share this position, and every call of FileDataProcs makes a new one, so two
  // channels opened on the same data do not move each other's place. The lambdas also hold the
  // data itself for as long as the procs exist.
  auto position = std::make_shared<int64_t>(0);
  audio::FileProcs procs;
  procs.length = [data] { return uint64_t(std::max<int64_t>(0, data->GetSize())); };
  procs.read = [data, position](void* buffer, int64_t bytes) -> int64_t {
    try {
      // One read is capped at 1 MiB, which keeps the count within int: a request for 3000000 bytes
      // asks for 1048576 and returns what came. The position moves by the bytes really read, so a
      // failed read leaves it alone.
      const int n = data->Read(*position, buffer, int(std::min<int64_t>(bytes, 1 << 20)));
      if (n > 0) *position += n;
      return n;
    } catch (...) {
      // No exception leaves the callback; the reader sees -1 instead.
      return -1;
    }
  };
  // Seeking only records the offset. It succeeds for any value, and a bad one shows up at the next
  // read.
  procs.seek = [position](uint64_t offset) {
    *position = int64_t(offset);
    return true;
  };
  return procs;
}

void AddToMixerLogged(const Ref<IInstanceData>& instance, const Ref<IPlaylistItem>& item, audio::Mixer& mixer,
                      const std::shared_ptr<audio::Channel>& channel, uint32_t flags, const std::vector<float>& matrix) {
  try {
    AddSourceWithFlags(mixer, channel, flags, matrix);
  } catch (const std::exception& e) {
    // The play goes on as if it had worked (its removal is harmless), but never silently.
    EngineSystemLog(instance, lcError,
                    QStringLiteral("Cannot add \"%1\" to the mixer: %2")
                        .arg(item ? GetItemDisplayName(item) : QString(), QString::fromUtf8(e.what())));
  }
}

// SourceAdded is called even when the add failed and was merely logged. Unplug calls SourceRemoved
// whether or not the mixer still had the source, so the two notifications stay paired.
void PlugIntoMixer(const Ref<IInstanceData>& instance, const Ref<IPlaylistItem>& item, IBassMixer& mixer,
                   const std::shared_ptr<audio::Channel>& channel, uint32_t flags, const std::vector<float>& matrix) {
  AddToMixerLogged(instance, item, *mixer.GetMixerChannel(), channel, flags, matrix);
  mixer.SourceAdded(channel->GetHandle());
}

// --- file sources ----------------------------------------------------------------------------

TBassMixCueableSource::TBassMixCueableSource(Ref<IInstanceData> instance, Ref<IPlaylistItem> item,
                                             QString playbackDeviceID, Ref<IBassMixer> mixer)
    : TBaseBassCueableSource(std::move(instance), std::move(item), std::move(playbackDeviceID)),
      fMixer(std::move(mixer)) {
  fMixed = true;
}

TBassMixCueableSource::~TBassMixCueableSource() {
  MarkDeleting();
  // Unplugging comes first because it needs the living channel and adds the last stretch to the
  // heard time, which the tickets released next report.
  if (fChannel) Unplug();
  // A play ended by the source's end: its tickets report what was heard up to here.
  LetTicketsGo();
  FreeChannel();
}

void TBassMixCueableSource::OpenURL(const QString& url) {
  TUpdateScope update(*this);
  fFlags = fModule->GetCreateFlags(fItem);
  switch (GetFileLocationType(url)) {
    case fltLocal:
      fChannel = BassCall("BASS_StreamCreateFile",
                          [&] { return audio::DecodeChannel::OpenFile(url.toStdString(), StreamOptionsOf(fFlags)); });
      fFileSizeFilename = url;
      break;
    case fltNetwork: {
      fChannel = BassCall("BASS_StreamCreateURL", [&] {
        return audio::OpenRemoteFileChannel(url.toStdString(), StreamOptionsOf(fFlags));
      });
      // A remote file must have a known length; a URL that cannot tell it is refused here as a
      // file source.
      if (fChannel->LengthBytes() < 0)
        throw EBassAudio(QStringLiteral("BASS_ChannelGetLength: error %1").arg(int(audio::ErrorCode::DataNotAvailable)),
                         int(audio::ErrorCode::DataNotAvailable));
      break;
    }
    default:
      throw Exception(QStringLiteral("Invalid file location type"));
  }
  PrepareChannel();
}

void TBassMixCueableSource::OpenFileData(const Ref<IFileData>& data) {
  TUpdateScope update(*this);
  fFlags = fModule->GetCreateFlags(fItem);
  audio::StreamOptions options = StreamOptionsOf(fFlags);
  // Data still arriving is read ahead into a buffer when remote files are cached.
  if (data->GetDownloadPosition() != data->GetSize() && fModule->GetOptions().Contains(boCacheRemoteFiles))
    options.asyncRead = true;
  fChannel = BassCall("BASS_StreamCreateFileUser", [&] { return audio::DecodeChannel::OpenUser(FileDataProcs(data), options); });
  PrepareChannel();
}

// The matrix is computed for the handle fChannel has now, so a subclass that wraps the channel
// must do so before calling this.
void TBassMixCueableSource::PrepareChannel() {
  TBaseBassCueableSource::PrepareChannel();
  GetMixerMatrix(*fMixer, fChannel->GetHandle(), 0, fMatrixFlags, fMatrix);
}

bool TBassMixCueableSource::GetIsPlaying() {
  TReadScope read(*this);
  // A prepared start is not a play until Start() takes it.
  return fPluggedIn && !fGate;
}

bool TBassMixCueableSource::PluggedIn() { return GetIsPlaying(); }

Ref<IBassMixer> TBassMixCueableSource::Mixer() {
  TReadScope read(*this);
  return fMixer;
}

// Ends with the source in the mixer and without a gate. If a start was prepared, the gate is
// opened or found already begun, and nothing is added again. If it had been disarmed, the source
// is taken out and falls through to the plain start. Calling it on a source that is already
// playing changes nothing.
void TBassMixCueableSource::PlugIn() {
  if (fGate) {
    // Prepared: begun at the previous source's start-next frame already, or begun now.
    fChannel->SetAttribute(audio::Attribute::Volume, DBToLinear(fVolume));
    bool begun = false;
    try {
      begun = fMixer->GetMixerChannel()->OpenSourceGate(*fChannel);
    } catch (const audio::AudioError&) {
      // The mixer let it go: it plays no more than a source whose add failed.
      begun = true;
    }
    fGateOpener->ClearNextGate(fGate);
    fGate.reset();
    fGateOpener.reset();
    if (begun) return;
    // Taken back meanwhile (the point it waited for moved): never heard, started the plain way.
    Unplug();
  }
  if (fPluggedIn) return;
  // The volume is set before the mixer gets the channel, so the first mixed block already has the
  // right level.
  fChannel->SetAttribute(audio::Attribute::Volume, DBToLinear(fVolume));
  if (fChannel->IsActive() != audio::PlayState::Playing) fChannel->Play();
  PlugIntoMixer(GetInstance(), fItem, *fMixer, fChannel, fMatrixFlags, fMatrix);
  fPluggedIn = true;
}

// Safe to repeat: without a gate and with fPluggedIn false it does nothing. The gate is withdrawn
// from the previous source first, so that source can no longer open it.
void TBassMixCueableSource::Unplug() {
  if (fGate) {
    // A prepared start not yet committed is never heard; a committed one is stopped as any play.
    fGate->Disarm();
    fGateOpener->ClearNextGate(fGate);
    fGate.reset();
    fGateOpener.reset();
  }
  if (!fPluggedIn) return;
  // This must precede RemoveSource, because the frame count comes from the mixer's entry for this
  // source, and it must precede the reset of the fade fields, which limit that count.
  fHeardBefore += PluggedInHeardSeconds();
  fFadeEndMixed = -1;
  fFadeEnded = false;
  try {
    fMixer->GetMixerChannel()->RemoveSource(*fChannel);
  } catch (const audio::AudioError&) {
    // The mixer let it go already.
  }
  fMixer->SourceRemoved(fChannel->GetHandle());
  fPluggedIn = false;
}

// Puts this source into the mixer behind a closed gate and gives the gate to the previous source's
// callback info, to be opened at its start-next point. It returns false, leaving an ordinary start
// to the caller, unless the previous source is really playing in the same real-time mixer and this
// one is idle.
bool TBassMixCueableSource::ArmStartAfter(const Ref<IAudioSource>& previous) {
  auto before = std::dynamic_pointer_cast<TBassMixCueableSource>(previous);
  if (!before || before.get() == this) return false;
  std::shared_ptr<audio::Mixer> beforeMixer;
  std::shared_ptr<TBassCallbackInfo> opener;
  {
    // The previous source is read in a scope of its own, which ends before this object's update
    // lock is taken. Two sources arming after each other therefore never wait with one lock held
    // for the other.
    TReadScope other(*before);
    if (!before->fPluggedIn || before->fGate || !before->fMixer) return false;
    beforeMixer = before->fMixer->GetMixerChannel();
    opener = before->CallbackInfo();
  }
  TUpdateScope update(*this);
  // A gate that was disarmed earlier still leaves the source plugged in; it is cleared away here
  // so that a new start can be prepared.
  if (fGate && fGate->GetPhase() == audio::StartGate::Phase::Disarmed) Unplug();
  if (fPluggedIn || fGate || !fChannel || !fMixer) return false;
  const std::shared_ptr<audio::Mixer> mixer = fMixer->GetMixerChannel();
  if (!mixer || mixer != beforeMixer || !mixer->IsRealtime() || !opener) return false;
  auto gate = std::make_shared<audio::StartGate>();
  fChannel->SetAttribute(audio::Attribute::Volume, DBToLinear(fVolume));
  try {
    if (fChannel->IsActive() != audio::PlayState::Playing) fChannel->Play();
    AddSourceWithFlags(*mixer, fChannel, fMatrixFlags, fMatrix, gate);
  } catch (const std::exception&) {
    // Not prepared: the start goes the ordinary way.
    return false;
  }
  fMixer->SourceAdded(fChannel->GetHandle());
  fPluggedIn = true;
  fGate = gate;
  fGateOpener = opener;
  // Handing over the gate comes last, once the source is in the mixer and this object's state
  // describes it.
  opener->SetNextGate(std::move(gate));
  return true;
}

// True for a committed start as well, since only a disarmed gate is excluded. IsStartCommitted
// tells the two apart.
bool TBassMixCueableSource::IsStartArmed() {
  TReadScope read(*this);
  return fGate && fGate->GetPhase() != audio::StartGate::Phase::Disarmed;
}

bool TBassMixCueableSource::IsStartCommitted() {
  TReadScope read(*this);
  return fGate && fGate->GetPhase() == audio::StartGate::Phase::Committed;
}

// Turns a span from now into a point on the monotonic clock, so a change of the system time does
// not shift it; 0.25 s becomes 250000000 ns. The mixer is copied under the read lock and called
// after it is released.
bool TBassMixCueableSource::HoldStartsUntil(TTimeValue secondsAhead, TTimeValue maxAhead) {
  std::shared_ptr<audio::Mixer> mixer;
  {
    TReadScope read(*this);
    if (!fMixer) return false;
    mixer = fMixer->GetMixerChannel();
  }
  if (!mixer) return false;
  const auto toNs = [](TTimeValue seconds) { return Nanoseconds(int64_t(std::llround(seconds * 1e9))); };
  return mixer->HoldStartsUntilTime(Clock::Current().Monotonic() + toNs(secondsAhead), toNs(maxAhead));
}

// True means that no start is pending any more, including when none was prepared. False means the
// start stands: the gate stays in place and the caller must treat the source as playing, as
// ChangeDevices does by calling PlugIn.
bool TBassMixCueableSource::DisarmStart() {
  TUpdateScope update(*this);
  if (!fGate) return true;
  // The one decision the mixer shares: once it has rendered the point's block the start stands.
  if (!fGate->Disarm()) return false;
  Unplug();  // never pulled: it stands where it was prepared
  return true;
}

void TBassMixCueableSource::DoStart() {
  // A fresh play counts anew; resuming from a pause adds to it.
  if (PlayState() == psStopped) fHeardBefore = 0;
  PlugIn();
}

void TBassMixCueableSource::DoPause() { Unplug(); }

void TBassMixCueableSource::DoStop() {
  Unplug();
  CancelFade();
  // The count moves on with every stop, so what was posted under the old value can be told from
  // the next play.
  fCallbackInfo->PlayEpoch.fetch_add(1);
  try {
    // A channel that cannot be rewound does not make the stop fail.
    fChannel->SetPositionBytes(0);
  } catch (const audio::AudioError&) {
  }
}

// The order matters. fFadeEnded must be set before Unplug, which then credits the whole fade as
// heard and clears the flag. The volume is restored only once the source is out of the mixer, so
// the jump from the faded level is not audible.
void TBassMixCueableSource::EndOfFadeCallback() {
  fFadeEnded = true;
  Unplug();
  fChannel->SetAttribute(audio::Attribute::Volume, DBToLinear(fVolume));
  DoEndOfFade();
}

// Returns -1, not 0, when there is no count: not plugged in, or dropped by the mixer. Callers test
// this before using rate, which is set only when a mixer is there.
int64_t TBassMixCueableSource::MixedFrames(int& rate) {
  const std::shared_ptr<audio::Mixer> mixer = fPluggedIn && fMixer ? fMixer->GetMixerChannel() : nullptr;
  if (!mixer) return -1;
  rate = mixer->SampleRate();
  try {
    return mixer->SourceMixedFrames(*fChannel);
  } catch (const audio::AudioError&) {
    return -1;  // the mixer let it go
  }
}

double TBassMixCueableSource::PluggedInHeardSeconds() {
  int rate = 0;
  int64_t frames = MixedFrames(rate);
  if (frames < 0) return 0;
  // The end of the fade is handled after it was heard: offline with the block that holds it
  // still being rendered, in real time after more blocks mixed it silent. It was heard to its end.
  if (fFadeEndMixed >= 0) frames = fFadeEnded ? fFadeEndMixed : std::min(frames, fFadeEndMixed);
  return double(frames) / double(rate);
}

// Adds the stretches closed by Unplug to the running one: 10 s played, a pause and 5 s more give
// 15 s.
TTimeValue TBassMixCueableSource::DoGetHeardDuration() { return fHeardBefore + PluggedInHeardSeconds(); }

void TBassMixCueableSource::DoFadeOut(TTimeValue seconds) {
  TBaseBassCueableSource::DoFadeOut(seconds);
  int rate = 0;
  // The slide (whole milliseconds) runs from the next frame the mixer mixes.
  if (const int64_t frames = MixedFrames(rate); frames >= 0)
    fFadeEndMixed = frames + std::llround(std::trunc(seconds * 1000) * rate / 1000.0);
}

// The mixer is asked while the source is plugged in. If it has dropped the source, the channel's
// own position is the answer.
int64_t TBassMixCueableSource::ChannelPositionBytes() {
  if (fPluggedIn) {
    try {
      return fMixer->GetMixerChannel()->SourcePositionBytes(*fChannel);
    } catch (const audio::AudioError&) {
    }
  }
  return fChannel->PositionBytes();
}

// Unlike reading, a seek on a plugged-in source has no fallback to the channel.
void TBassMixCueableSource::SetChannelPositionBytes(int64_t bytes) {
  if (fPluggedIn) {
    BassCall("BASS_Mixer_ChannelSetPosition", [&] { fMixer->GetMixerChannel()->SetSourcePositionBytes(*fChannel, bytes); });
    return;
  }
  TBaseBassCueableSource::SetChannelPositionBytes(bytes);
}

bool TBassMixCueableSource::CanChangeDevices(const TPlaybackDeviceArray& devices) {
  return FirstMixerDevice(devices) != nullptr;
}

void TBassMixCueableSource::ChangeDevices(const TPlaybackDeviceArray& devices) {
  Ref<IBassMixerPlaybackDevice> device = FirstMixerDevice(devices);
  if (!device) throw Exception(QStringLiteral("ChangeDevices: not supported"));
  // The new mixer is fetched before the lock is taken and before anything changes, so a failure
  // here leaves the source in its old device.
  Ref<IBassMixer> mixer = device->GetMixer(0);
  TUpdateScope update(*this);
  // Prepared in the old device's mixer: taken back, or, when the mixer has begun it, a play.
  if (!DisarmStart()) PlugIn();
  const bool wasPlugged = fPluggedIn;
  // The position is read while the old mixer still has the source. After the move it is set
  // directly on the channel, which is in no mixer at that moment. A source that was not playing is
  // moved without a seek.
  const int64_t position = ChannelPositionBytes();
  Unplug();
  fPlaybackDeviceID = device->GetID();
  fMixer = mixer;
  GetMixerMatrix(*fMixer, fChannel->GetHandle(), 0, fMatrixFlags, fMatrix);
  if (wasPlugged) {
    TBaseBassCueableSource::SetChannelPositionBytes(position);
    PlugIn();
  }
}

bool TBassFxMixCueableSource::HasTempoControl() {
  TReadScope read(*this);
  return std::dynamic_pointer_cast<audio::TempoChannel>(fChannel) != nullptr;
}

void TBassFxMixCueableSource::PrepareChannel() {
  if (!fChannel) RaiseBassError(QStringLiteral("BASS_StreamCreate"), int(audio::ErrorCode::Unknown));
  // Channels with more than two channels of audio stay unwrapped. HasTempoControl then answers
  // false, and DoSetTempo and DoSetPitch do nothing instead of failing.
  if (fChannel->ChannelCount() <= 2)
    fChannel = BassCall("BASS_FX_TempoCreate", [&] { return audio::TempoChannel::Create(fChannel); });
  TBassMixCueableSource::PrepareChannel();
}

void TBassFxMixCueableSource::DoSetTempo() {
  if (std::dynamic_pointer_cast<audio::TempoChannel>(fChannel))
    BassCall("BASS_ChannelSetAttribute", [&] { fChannel->SetAttribute(audio::Attribute::Tempo, fTempo); });
}

void TBassFxMixCueableSource::DoSetPitch() {
  if (std::dynamic_pointer_cast<audio::TempoChannel>(fChannel))
    BassCall("BASS_ChannelSetAttribute", [&] { fChannel->SetAttribute(audio::Attribute::Pitch, fPitch); });
}

// --- live sources ----------------------------------------------------------------------------

TBaseBassStreamDataSource::TBaseBassStreamDataSource(Ref<IInstanceData> instance, Ref<IPlaylistItem> item,
                                                     QString playbackDeviceID, Ref<IBassStreamData> streamData,
                                                     int timeout, TTimeValue delay, TTimeValue fadeIn)
    : TBaseBassSource(std::move(instance), std::move(item), std::move(playbackDeviceID)),
      fStreamData(std::move(streamData)),
      fTimeout(timeout),
      fDelay(delay),
      fFadeIn(fadeIn) {}

TBaseBassStreamDataSource::~TBaseBassStreamDataSource() {
  MarkDeleting();
  ReleaseStream();
}

// Runs once: resetting fStreamData turns later calls into no-ops, so a derived destructor may call
// it before the base destructor does. The client stream is given back while fChannel still
// supplies its handle.
void TBaseBassStreamDataSource::ReleaseStream() {
  if (!fStreamData) return;
  if (GetMessageQueue()) fStreamData->RemoveObserver(GetMessageHandle());
  if (fChannel) {
    Deactivate();
    fStreamData->FreeClientStream(fChannel->GetHandle());
  }
  FreeChannel();
  fStreamData.reset();
}

void TBaseBassStreamDataSource::PrepareChannel() {
  TBaseBassSource::PrepareChannel();
  fStreamData->AddObserver(GetMessageHandle());
  auto info = fCallbackInfo;
  try {
    // The sync captures the callback info and not the source, so a late end event cannot reach a
    // destroyed object. It posts the epoch of the moment the end occurred.
    fChannel->SetSync(audio::SyncKind::End, 0, [info](const audio::SyncEvent&) {
      info->Post(MSG_BASS_EOF, {qint64(info->PlayEpoch.load())});
    });
  } catch (const audio::AudioError& e) {
    throw EBassAudio(QStringLiteral("BASS_ChannelSetSync: error %1").arg(BassErrorText(e.CodeValue())), e.CodeValue());
  }
  // The client stream runs from here on, silent. Starting a play only raises the volume.
  fChannel->SetAttribute(audio::Attribute::Volume, 0.0f);
  fChannel->Play();
  if (fDelay > 0) {
    // A delay line: the listener hears the input fDelay seconds late.
    audio::EchoEffect::Params params;
    // With no dry signal, full wet and no feedback, the echo yields exactly one delayed copy of
    // the input.
    params.dryMix = 0;
    params.wetMix = 1.0f;
    params.feedback = 0;
    params.delay = float(fDelay);
    params.stereo = false;
    auto echo = BassCall("BASS_FXSetParameters", [&] {
      return std::make_shared<audio::EchoEffect>(params, fChannelInfo.sampleRate, fChannelInfo.channels);
    });
    BassCall("BASS_ChannelSetFX", [&] { fChannel->SetEffect(echo, 0); });
  }
}

TAudioSourceCapabilities TBaseBassStreamDataSource::GetCapabilities() {
  TAudioSourceCapabilities capabilities = TBaseBassSource::GetCapabilities();
  if (fStreamData && fStreamData->HasDynamicTitle()) capabilities.Include(ascDynamicTitle);
  return capabilities;
}

QString TBaseBassStreamDataSource::DoGetDynamicTitle() { return fStreamData ? fStreamData->GetDynamicTitle() : QString(); }

void TBaseBassStreamDataSource::DoStart() {
  if (fIsActive) return;
  // A new play may time out again, even if the previous one was ended by a lost connection.
  fTimeoutSent = false;
  fChannel->SetAttribute(audio::Attribute::Volume, 0.0f);
  // The fade-in is cut to whole milliseconds: 0.5 s gives 500.
  fChannel->SlideAttribute(audio::Attribute::Volume, DBToLinear(fVolume), int(std::trunc(fFadeIn * 1000)));
  DoActivate();
  fIsActive = true;
}

// The pending fade-out sync is dropped even when the source is inactive. The fIsActive test keeps
// DoActivate and DoDeactivate paired, so repeated stops do not notify the mixer twice.
void TBaseBassStreamDataSource::Deactivate() {
  DropSync(fChannel.get(), fEndOfFadeOutSync);
  fFadeToken = 0;
  if (!fIsActive) return;
  fChannel->SlideAttribute(audio::Attribute::Volume, 0.0f, 0);
  DoDeactivate();
  fIsActive = false;
}

void TBaseBassStreamDataSource::DoPause() { Deactivate(); }

void TBaseBassStreamDataSource::DoStop() {
  Deactivate();
  fCallbackInfo->PlayEpoch.fetch_add(1);
}

void TBaseBassStreamDataSource::EndOfFadeCallback() {
  // The client stream runs on: the end of the play only mutes it.
  DoEndOfFade();
}

void TBaseBassStreamDataSource::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseBassSource::HandleMessage(message);
  if (!fStreamData || message->GetSender() != fStreamData->GetObjectID()) return;
  const QString type = message->GetMessageType();
  if (type == kConnectionLost) {
    // The loss is reported again with every retry, but a play is ended by it only once.
    if (fTimeoutSent) return;
    const int64_t lostMs = message->GetDataCount() > 0 ? message->GetData(0).toLongLong() : 0;
    // A timeout of -1 ends the play at the first report, 0 never does, and a positive value counts
    // seconds: with 10, a report of 9999 ms is ignored and one of 10000 ms ends it.
    if (fTimeout == -1 || (fTimeout > 0 && lostMs >= int64_t(fTimeout) * 1000)) {
      DoEOF();
      fTimeoutSent = true;
    }
  } else if (type == kSongTitle) {
    // A title is logged only for a playing source with logging on, whose item exists and does not
    // opt out.
    if (PlayState() != psPlaying || !fOptions.Contains(asoLogging) || !fItem ||
        fItem->GetOptions().Contains(pioNoLogging))
      return;
    const QString title = message->GetDataCount() > 0 ? message->GetData(0).toString() : fStreamData->GetDynamicTitle();
    auto services = std::dynamic_pointer_cast<IInstanceServices>(GetInstance());
    if (Ref<ILogger> logger = services ? services->GetLogger() : nullptr)
      logger->CurrentTitleLog(fItem, fPlaybackDeviceID, fRegion, title);
  }
}

TBassMixStreamDataSource::TBassMixStreamDataSource(Ref<IInstanceData> instance, Ref<IPlaylistItem> item,
                                                   QString playbackDeviceID, Ref<IBassStreamData> streamData,
                                                   int timeout, TTimeValue delay, TTimeValue fadeIn,
                                                   Ref<IBassMixer> mixer)
    : TBaseBassStreamDataSource(std::move(instance), std::move(item), std::move(playbackDeviceID),
                                std::move(streamData), timeout, delay, fadeIn),
      fMixer(std::move(mixer)) {
  fMixed = true;
}

// Deactivation is done here, not left to the base destructor, because by then a virtual call no
// longer reaches this class's DoDeactivate and the mixer would not be told.
TBassMixStreamDataSource::~TBassMixStreamDataSource() {
  MarkDeleting();
  if (fChannel) {
    Deactivate();
    try {
      fMixer->GetMixerChannel()->RemoveSource(*fChannel);
    } catch (const audio::AudioError&) {
    }
  }
  ReleaseStream();
}

Ref<TBassMixStreamDataSource> TBassMixStreamDataSource::Create(const Ref<IInstanceData>& instance,
                                                               const Ref<IPlaylistItem>& item,
                                                               const QString& playbackDeviceID,
                                                               const Ref<IBassStreamData>& streamData, int timeout,
                                                               TTimeValue delay, TTimeValue fadeIn,
                                                               const Ref<IBassMixer>& mixer) {
  auto source = CreateObject<TBassMixStreamDataSource>(instance, item, playbackDeviceID, streamData, timeout, delay,
                                                       fadeIn, mixer);
  // Opening is a separate step on the finished object, since PrepareChannel registers its message
  // handle as an observer.
  source->Open();
  return source;
}

// Joins the mixer at once, still muted, but leaves SourceAdded to DoActivate. Unlike a file
// source, a failed add is raised to the caller, and on each failure path after the handle is
// obtained it is given back to the stream data.
void TBassMixStreamDataSource::Open() {
  TUpdateScope update(*this);
  const audio::Handle handle = fStreamData->GetClientStream(BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  fChannel = audio::Channel::FromHandle(handle);
  if (!fChannel) {
    fStreamData->FreeClientStream(handle);
    RaiseBassError(QStringLiteral("BASS_Split_StreamCreate"), int(audio::ErrorCode::InvalidHandle));
  }
  try {
    PrepareChannel();
    GetMixerMatrix(*fMixer, handle, 0, fMatrixFlags, fMatrix);
    AddSourceWithFlags(*fMixer->GetMixerChannel(), fChannel, fMatrixFlags, fMatrix);
  } catch (...) {
    fStreamData->FreeClientStream(handle);
    FreeChannel();
    throw;
  }
}

Ref<IBassMixer> TBassMixStreamDataSource::Mixer() {
  TReadScope read(*this);
  return fMixer;
}

void TBassMixStreamDataSource::DoActivate() { fMixer->SourceAdded(fChannel->GetHandle()); }
void TBassMixStreamDataSource::DoDeactivate() { fMixer->SourceRemoved(fChannel->GetHandle()); }

bool TBassMixStreamDataSource::CanChangeDevices(const TPlaybackDeviceArray& devices) {
  return FirstMixerDevice(devices) != nullptr;
}

// The channel moves between mixers whether active or not, since it is a member from opening on.
// The notifications go out only for an active source, to the old mixer before fMixer is replaced
// and to the new one after the add. No position is carried over, as the stream is live.
void TBassMixStreamDataSource::ChangeDevices(const TPlaybackDeviceArray& devices) {
  Ref<IBassMixerPlaybackDevice> device = FirstMixerDevice(devices);
  if (!device) throw Exception(QStringLiteral("ChangeDevices: not supported"));
  Ref<IBassMixer> mixer = device->GetMixer(0);
  TUpdateScope update(*this);
  try {
    fMixer->GetMixerChannel()->RemoveSource(*fChannel);
  } catch (const audio::AudioError&) {
  }
  if (fIsActive) fMixer->SourceRemoved(fChannel->GetHandle());
  fPlaybackDeviceID = device->GetID();
  fMixer = mixer;
  GetMixerMatrix(*fMixer, fChannel->GetHandle(), 0, fMatrixFlags, fMatrix);
  AddSourceWithFlags(*fMixer->GetMixerChannel(), fChannel, fMatrixFlags, fMatrix);
  if (fIsActive) fMixer->SourceAdded(fChannel->GetHandle());
}

}  // namespace velora
