/*
 * Builds a fixed graph of mixers for streaming and recording, then steers it through settings,
 * volume slides and instance messages. AfterConstruction reads the configuration first, since
 * sample rate and channel counts shape every mixer, and then wires mixers, inputs, DSP chains, the
 * local output and record sources. Setters and HandleMessage apply volume changes at once, but
 * only flag device and tap changes in fChanged, which DoUpdate turns into a rebuild. The rendering
 * thread shares just the atomics in fSilenceInfo with the rest. The destructor stops messages
 * before it takes the graph apart.
 */
#include "streaming/streaming_encoder.h"

#include <cmath>

#include "application/audio_device_config.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/remote_controller.h"
#include "application/text_format.h"
#include "audiolib/mixer.h"
#include "audiolib/split_stream.h"
#include "base/clock.h"
#include "engine/audio_device_base.h"
#include "engine/bass_audio_module.h"
#include "engine/bass_helpers.h"
#include "engine/level_info.h"
#include "engine/mix_sources.h"
#include "engine/record_device.h"
#include "engine/record_stream_data.h"
#include "application/factory.h"
#include "model/playlist_item.h"
#include "model/simple_items.h"
#include "model/playout_instance.h"

namespace velora {

namespace {

const QString kCategory = QStringLiteral("encoder");

// The mixer each mixer input plays into.
TBassStreamingMixer InputTarget(TEncoderInput input) {
  switch (input) {
    // High priority enters one mixer after the reader that SetPlayerLineMicMuted fades, so it
    // stays audible while everything before it goes down. It still passes through the master DSP
    // chain.
    case TEncoderInput::eiHighPriority:
      return TBassStreamingMixer::smMasterPreDSP;
    case TEncoderInput::eiMic:
      return TBassStreamingMixer::smPlayerLineMic;
    default:
      return TBassStreamingMixer::smPlayerLine;
  }
}

// These inputs have no mixer of their own: TInputInfo::Channel stays empty and their source plugs
// straight into the mixer that InputTarget names.
constexpr TEncoderInput kRecordInputs[] = {TEncoderInput::eiMic, TEncoderInput::eiLine, TEncoderInput::eiAux};

// The only options that decide which mixer the local output reads. SetOptions and SetUpLocalOutput
// mask with this set, so that changing another option does not rebuild the monitor.
constexpr TEncoderOptions kLocalOutputTapOptions =
    EncoderOption(TEncoderOption::eoNoMicPlayback) | EncoderOption(TEncoderOption::eoPreDSPPlayback);

// Valid indexes run from 0 to count - 1: with a count of 3, sub-devices 0, 1 and 2 pass, while -1
// and 3 throw.
void CheckSubDevice(int subDevice, int count) {
  if (subDevice < 0 || subDevice >= count) throw EAssertionFailed(QStringLiteral("Invalid sub-device"));
}

}  // namespace

TBassStreamingEncoder::TBassStreamingEncoder(Ref<IInstanceData> instance) : TUpdateObject(std::move(instance)) {
  fChangeMessage = ENCODER_CHANGE;
}

float TBassStreamingEncoder::DbToLinear(int32_t db) {
  // Amplitude ratio, hence the division by 20: 0 dB gives 1.0 and -12 dB gives 10^-0.6, about
  // 0.251. Values of -999 and below give exactly 0, which the formula itself would never quite
  // reach.
  return db <= -999 ? 0.0f : float(std::pow(10.0, double(db) / 20.0));
}

std::shared_ptr<audio::Mixer> TBassStreamingEncoder::NewMixerChannel() const {
  return BassCall("BASS_Mixer_StreamCreate", [&] {
    // Every region has its own full set of channels in one stream. Two configured regions make
    // three effective ones, so with stereo the mixer has 3 * 2 = 6 channels. ReadSettings must
    // have run before.
    return audio::Mixer::Create(fSamplerate, fEffectiveRegionCount * fEffectiveChannelCount);
  });
}

void TBassStreamingEncoder::ReadSettings() {
  Ref<IConfiguration> config = Supports<IInstanceServices>(GetInstance())->GetConfig();
  const QString general = QStringLiteral("General");
  fSamplerate = config->ReadInteger(kCategory, general, QStringLiteral("SampleRate"), 44100);
  fEffectiveChannelCount = std::max(1, config->ReadInteger(kCategory, general, QStringLiteral("ChannelCount"), 2));
  fDuckLevel = config->ReadInteger(kCategory, general, QStringLiteral("DuckLevel"), -12);
  fDuckSpeed = config->ReadInteger(kCategory, general, QStringLiteral("DuckSpeed"), 200);
  fHighPriorityFadeDuration = config->ReadInteger(kCategory, general, QStringLiteral("HighPriorityFadeDuration"), 200);
  fSilenceLevel = config->ReadInteger(kCategory, general, QStringLiteral("SilenceLevel"), -12);
  // A negative count is treated as 0. The effective count adds one, so that even a configuration
  // without regions gives a mixer with one region instead of zero channels.
  fRegionCount = std::max(0, config->ReadInteger(kCategory, general, QStringLiteral("RegionCount"), 0));
  fEffectiveRegionCount = fRegionCount + 1;
  // The member starts out with the default options, so it is cleared first; otherwise an option
  // switched off in the configuration would stay set. The defaults come in again per option, as
  // the value used when its key is absent.
  fOptions = 0;
  for (int o = 0; o < kEncoderOptionCount; ++o) {
    const auto option = TEncoderOption(o);
    if (config->ReadOnOff(kCategory, QStringLiteral("Options"), EncoderOptionKey(option),
                          HasOption(kDefaultEncoderOptions, option)))
      fOptions |= EncoderOption(option);
  }
}

void TBassStreamingEncoder::AfterConstruction() {
  TUpdateObject::AfterConstruction();
  Ref<IConfiguration> config = Supports<IInstanceServices>(GetInstance())->GetConfig();
  const bool playout = Supports<IPlayoutInstance>(GetInstance()) != nullptr;
  // Setup runs inside one update scope, and fChanged is cleared at the end of it, so that building
  // the graph does not count as a change to the settings.
  TUpdateScope update(*this);

  fConnections = CreateObject<TEncoderConnectionList>(GetInstance());
  // The connection list and the DSP chains share this object's mutex, so work on them and on the
  // encoder is serialized by one lock. Code holding it must not wait for another thread that needs
  // any of them.
  fConnections->SetSharedLock(GetMutex());
  ReadSettings();

  // Creates a chain from its configuration sections without attaching it, as the channel it will
  // process does not exist yet. Chains are active only in a playout instance.
  auto newChain = [&](const QString& prefix) {
    Ref<IBassStreamDSPPluginList> chain = CreateObject<TBassStreamDSPPluginList>(GetInstance());
    chain->SetSharedLock(GetMutex());
    chain->SetConfig(config->ReadMultiSectionValues(kCategory, prefix));
    chain->SetActive(playout);
    return chain;
  };
  fDSPPlugins = newChain(QStringLiteral("MasterDSPPlugin"));
  for (int i = 0; i < kEncoderInputCount; ++i)
    fInputInfo[size_t(i)].DSPPlugins = newChain(EncoderInputKey(TEncoderInput(i)) + QStringLiteral("InputDSPPlugin"));

  Ref<IBassMixerPlaybackDevice> noAudio =
      Supports<IBassMixerPlaybackDevice>(GetBassAudioModule(GetInstance())->GetNoPlaybackDevice());
  // The whole graph is pulled by this mixer and the local output falls back to it, so construction
  // cannot go on without it.
  if (!noAudio) throw EAssertionFailed(QStringLiteral("The no-audio output is not a mixer device"));
  fNoAudioMixer = noAudio->GetMixer(0);

  for (auto& mixer : fMixers) {
    mixer.Channel = NewMixerChannel();
    // The next mixer reads through this split rather than from the channel itself, because the
    // local output may need to read the same mixer at the same time through a second split.
    mixer.PullChannel = audio::SplitSource::Of(mixer.Channel)->CreateSplit();
    mixer.MixerInterface = CreateObject<TBassMixer>(GetInstance(), mixer.Channel, fEffectiveRegionCount);
  }
  auto& master = fMixers[size_t(TBassStreamingMixer::smMaster)];
  // The silent device's clock drives the whole mix.
  master.PullChannel->SetAttribute(audio::Attribute::Volume, 0.0f);
  fNoAudioMixer->GetMixerChannel()->AddSource(master.PullChannel);
  // Relies on the enum order, in which each mixer feeds the one with the next higher value. The
  // loop links pre-DSP master to master first and works back to the player and line mixer at index
  // 0.
  for (int m = int(TBassStreamingMixer::smMasterPreDSP); m >= 0; --m)
    fMixers[size_t(m) + 1].Channel->AddSource(fMixers[size_t(m)].PullChannel);

  // Covers the player, secondary and high-priority inputs (0 to 2). Record inputs get their
  // sources later, in SetUpRecordInputs.
  for (int i = 0; i <= int(TEncoderInput::eiHighPriority); ++i) {
    auto& input = fInputInfo[size_t(i)];
    input.Channel = NewMixerChannel();
    fMixers[size_t(InputTarget(TEncoderInput(i)))].Channel->AddSource(input.Channel);
    input.MixerInterface = CreateObject<TBassMixer>(GetInstance(), input.Channel, fEffectiveRegionCount);
    input.DSPPlugins->Attach(input.Channel->GetHandle());
  }

  fConnections->SetConfig(config->ReadMultiSectionValues(kCategory, fConnections->GetSectionPrefix()));
  fConnections->SetEncoderStream(master.MixerInterface);
  fDSPPlugins->Attach(master.Channel->GetHandle());

  // Silence detector, after the master chain. It runs on the rendering thread: atomics only.
  fSilenceInfo->Threshold.store(DbToLinear(fSilenceLevel));
  // Starts the count at the present moment; with the initial 0, GetSilenceDuration would report
  // the clock's whole running time as silence until the first loud block.
  fSilenceInfo->LastOverTickCount.store(Clock::Current().MonotonicMs());
  // One sample above the threshold is enough to mark the block as sound: at -12 dB the limit is
  // about 0.251, so a sample of -0.3 counts through its absolute value. The lambda holds its own
  // shared pointer to the silence data, so the data lives as long as the callback does.
  fSilenceDsp = master.Channel->SetDsp(
      [info = fSilenceInfo](float* samples, int frames, int channels) {
        const int count = frames * channels;
        if (count < 1) return;
        float peak = 0.0f;
        for (int k = 0; k < count; ++k) peak = std::max(peak, std::fabs(samples[k]));
        if (peak > info->Threshold.load(std::memory_order_relaxed))
          info->LastOverTickCount.store(Clock::Current().MonotonicMs(), std::memory_order_relaxed);
      },
      -999);

  // Forced, because there is no earlier device or tap to compare with; both halves of the setup
  // have to run.
  SetUpLocalOutput(true);
  SetUpRecordInputs();

  if (TMessageQueue* queue = GetMessageQueue()) {
    for (const char* type : {"INSTANCE_ONAIRCHANGE", "INSTANCE_SHUTDOWN", "INSTANCE_PFLON", "INSTANCE_PFLOFF",
                             "ITEM_START", "ITEM_CURRENTTITLE", "AUDIODEVICECONFIG_CHANGE"})
      queue->SubscribeToMessage(QString::fromLatin1(type));
    fConnections->AddObserver(GetMessageHandle());
    fInputInfo[size_t(TEncoderInput::eiHighPriority)].MixerInterface->AddObserver(GetMessageHandle());
    if (auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get()))
      if (Ref<IRemoteController> remotes = services->GetRemoteController()) {
        remotes->AddObserver(GetMessageHandle());
        // Remembers that the registration took place, so that the destructor withdraws it only
        // then.
        fObservingRemotes = true;
      }
  }
  fChanged = 0;
}

TBassStreamingEncoder::~TBassStreamingEncoder() {
  MarkDeletingInDestructor();
  // The handle is withdrawn before FreeMessageQueue, while the queue behind it still exists.
  // Exceptions are swallowed here and around Disconnect because one leaving a destructor would end
  // the program.
  if (fObservingRemotes) try {
      if (auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get()))
        if (Ref<IRemoteController> remotes = services->GetRemoteController()) remotes->RemoveObserver(GetMessageHandle());
    } catch (...) {
    }
  FreeMessageQueue();
  try {
    Disconnect();
  } catch (...) {
  }
  fConnections->SetEncoderStream(nullptr);
  fConnections->Clear();
  for (auto& input : fInputInfo) {
    DropRecordSource(input);
    input.LevelInfo.reset();
    if (input.DSPPlugins) input.DSPPlugins->Detach();
    if (input.Channel) {
      // The input's position in the array, found by pointer subtraction, is its TEncoderInput
      // value and so leads to the mixer it was plugged into.
      const auto& target = fMixers[size_t(InputTarget(TEncoderInput(&input - fInputInfo.data())))].Channel;
      if (target && target->HasSource(*input.Channel)) target->RemoveSource(*input.Channel);
    }
  }
  if (fDSPPlugins) fDSPPlugins->Detach();
  for (auto& mixer : fMixers) mixer.LevelInfo.reset();
  auto& master = fMixers[size_t(TBassStreamingMixer::smMaster)];
  if (master.Channel && fSilenceDsp) DropDsp(master.Channel.get(), fSilenceDsp);
  if (fPlaybackChannel && fPlaybackMixer) {
    const auto mixer = fPlaybackMixer->GetMixerChannel();
    if (mixer->HasSource(*fPlaybackChannel)) mixer->RemoveSource(*fPlaybackChannel);
  }
  // The no-audio mixer belongs to the device, not to this object, so the master's reader has to be
  // taken out of it explicitly.
  if (master.PullChannel && fNoAudioMixer && fNoAudioMixer->GetMixerChannel()->HasSource(*master.PullChannel))
    fNoAudioMixer->GetMixerChannel()->RemoveSource(*master.PullChannel);
}

// ---- settings

int32_t TBassStreamingEncoder::GetSamplerate() { return GetLocked(fSamplerate); }
void TBassStreamingEncoder::SetSamplerate(int32_t iValue) { SetLocked(fSamplerate, iValue, cdEncSettings); }
int32_t TBassStreamingEncoder::GetDuckLevel() { return GetLocked(fDuckLevel); }

void TBassStreamingEncoder::SetDuckLevel(int32_t iValue) {
  TUpdateScope update(*this);
  if (fDuckLevel == iValue) return;
  fDuckLevel = iValue;
  fChanged |= cdEncSettings;
  // With the microphone already open the players are ducked now, so the new level is applied with
  // a slide time of 0. fDuckSpeed is for the moment the microphone is switched.
  if (MicOn() && HasOption(fOptions, TEncoderOption::eoDuckPlayerVolumeMic)) SetPlayerVolumes(DbToLinear(fDuckLevel), 0);
}

int32_t TBassStreamingEncoder::GetDuckSpeed() { return GetLocked(fDuckSpeed); }
void TBassStreamingEncoder::SetDuckSpeed(int32_t iValue) { SetLocked(fDuckSpeed, iValue, cdEncSettings); }
int32_t TBassStreamingEncoder::GetSilenceLevel() { return GetLocked(fSilenceLevel); }

void TBassStreamingEncoder::SetSilenceLevel(int32_t iValue) {
  TUpdateScope update(*this);
  fSilenceLevel = iValue;
  fChanged |= cdEncSettings;
  // Hands the level to the detector as a linear value through the atomic, so the rendering thread
  // can pick it up without taking the lock.
  fSilenceInfo->Threshold.store(DbToLinear(iValue));
}

int32_t TBassStreamingEncoder::GetHighPriorityFadeDuration() { return GetLocked(fHighPriorityFadeDuration); }
void TBassStreamingEncoder::SetHighPriorityFadeDuration(int32_t iValue) {
  SetLocked(fHighPriorityFadeDuration, iValue, cdEncSettings);
}

bool TBassStreamingEncoder::GetInputEnabled(TEncoderInput iInput) {
  TReadScope read(*this);
  return fInputInfo[size_t(iInput)].Enabled;
}

// Ducks the player and secondary input mixers only; line, aux and the high-priority input keep
// their level. The time is in milliseconds.
void TBassStreamingEncoder::SetPlayerVolumes(float volume, int ms) {
  for (TEncoderInput input : {TEncoderInput::eiPlayer, TEncoderInput::eiSecondary})
    fInputInfo[size_t(input)].Channel->SlideAttribute(audio::Attribute::Volume, volume, ms);
}

// Only record inputs can have a Source to start or stop; for the others the flag and the message
// are all that changes. The flag outlasts the source, and SetUpRecordInputs uses it to start a new
// one after a device change. Opening the microphone with ducking on slides the players to, say,
// 0.251 over 200 ms, and closing it slides them back to 1.0.
void TBassStreamingEncoder::SetInputEnabled(TEncoderInput iInput, bool iValue) {
  TUpdateScope update(*this);
  auto& input = fInputInfo[size_t(iInput)];
  if (input.Enabled == iValue) return;
  input.Enabled = iValue;
  if (input.Source) {
    if (iValue)
      input.Source->Start();
    else
      input.Source->Stop();
  }
  if (iInput == TEncoderInput::eiMic && HasOption(fOptions, TEncoderOption::eoDuckPlayerVolumeMic))
    SetPlayerVolumes(iValue ? DbToLinear(fDuckLevel) : 1.0f, fDuckSpeed);
  fChanged |= cdEncSettings;
  PostChangeMessage(ENCODER_INPUTTOGGLE, {int(iInput), iValue});
}

bool TBassStreamingEncoder::GetLocalOutputEnabled() { return GetLocked(fLocalOutputEnabled); }

void TBassStreamingEncoder::SetLocalOutputEnabled(bool iValue) {
  TUpdateScope update(*this);
  if (fLocalOutputEnabled == iValue) return;
  fLocalOutputEnabled = iValue;
  // Switches by volume and leaves the reader plugged in. It has to keep reading, because the
  // tapped mixer's own pull reader is a slave and does not drive that mixer.
  if (fPlaybackChannel) fPlaybackChannel->SetAttribute(audio::Attribute::Volume, iValue ? 1.0f : 0.0f);
  fChanged |= cdEncSettings;
}

TEncoderOptions TBassStreamingEncoder::GetOptions() { return GetLocked(fOptions); }

void TBassStreamingEncoder::SetOptions(TEncoderOptions iValue) {
  TUpdateScope update(*this);
  if (fOptions == iValue) return;
  // XOR leaves just the options that differ: 0101 against 0110 gives 0011. Ducking toggled while
  // the microphone is open takes effect immediately, and a changed tap option is left for
  // DoUpdate.
  const TEncoderOptions changed = TEncoderOptions(fOptions ^ iValue);
  if (MicOn() && (changed & EncoderOption(TEncoderOption::eoDuckPlayerVolumeMic)))
    SetPlayerVolumes(HasOption(iValue, TEncoderOption::eoDuckPlayerVolumeMic) ? DbToLinear(fDuckLevel) : 1.0f, 0);
  if (changed & kLocalOutputTapOptions) fChanged |= cdEncLocalOutput;
  fOptions = iValue;
  fChanged |= cdEncSettings;
}

TEncoderState TBassStreamingEncoder::GetState() { return GetLocked(fState); }

void TBassStreamingEncoder::Connect(bool) {
  TUpdateScope update(*this);
  if (fState != TEncoderState::esDisconnected) return;
  fConnections->SetActive(true);
  // The state is set before SetOnAir. If both on-air links are enabled, the resulting on-air
  // message calls Connect again, and the state check above ends that round trip. Disconnect keeps
  // the same order.
  fState = TEncoderState::esConnected;
  fChanged |= cdEncState;
  if (HasOption(fOptions, TEncoderOption::eoLinkOnAirReverse))
    Supports<IInstanceServices>(GetInstance())->SetOnAir(true);
}

void TBassStreamingEncoder::Disconnect() {
  TUpdateScope update(*this);
  if (fState != TEncoderState::esConnected) return;
  fConnections->SetActive(false);
  fState = TEncoderState::esDisconnected;
  fChanged |= cdEncState;
  if (HasOption(fOptions, TEncoderOption::eoLinkOnAirReverse))
    Supports<IInstanceServices>(GetInstance())->SetOnAir(false);
}

Ref<IBassMixer> TBassStreamingEncoder::GetMixerInterface(TBassStreamingMixer iMixer) {
  return fMixers[size_t(iMixer)].MixerInterface;
}

Ref<ILevelInfo> TBassStreamingEncoder::GetMixerLevelInfo(TBassStreamingMixer iMixer) {
  TUpdateScope update(*this);
  auto& mixer = fMixers.at(size_t(iMixer));
  // The meter is created on first request and then shared by later callers. That writes to the
  // mixer's entry, which is why a getter opens an update scope.
  if (!mixer.LevelInfo) mixer.LevelInfo = CreateObject<TBassLevelInfo>(GetInstance(), mixer.Channel->GetHandle(), -999);
  return mixer.LevelInfo;
}

Ref<ILevelInfo> TBassStreamingEncoder::GetInputLevelInfo(TEncoderInput iInput) {
  TUpdateScope update(*this);
  auto& input = fInputInfo.at(size_t(iInput));
  // Record inputs have no Channel to measure, so asking for their meter throws.
  if (!input.Channel) throw EAssertionFailed(QStringLiteral("Only the mixer inputs have a level meter"));
  if (!input.LevelInfo) input.LevelInfo = CreateObject<TBassLevelInfo>(GetInstance(), input.Channel->GetHandle(), -999);
  return input.LevelInfo;
}

Ref<ILevelInfo> TBassStreamingEncoder::GetPlaybackLevelInfo(int subDevice) {
  CheckSubDevice(subDevice, 3);
  return GetInputLevelInfo(TEncoderInput(subDevice));
}

Ref<ILevelInfo> TBassStreamingEncoder::GetRecordLevelInfo(int subDevice) {
  CheckSubDevice(subDevice, kStreamingMixerCount);
  return GetMixerLevelInfo(TBassStreamingMixer(subDevice));
}

// There is a single master chain, returned whatever hook is asked for.
Ref<IBassDSPPluginList> TBassStreamingEncoder::GetDSPPlugins(TEncoderDSPHook) { return fDSPPlugins; }

Ref<IBassDSPPluginList> TBassStreamingEncoder::GetInputDSPPlugins(TEncoderInput iInput) {
  return fInputInfo[size_t(iInput)].DSPPlugins;
}

int32_t TBassStreamingEncoder::GetListeners() {
  TReadScope read(*this);
  int32_t sum = 0;
  for (int i = 0; i < fConnections->GetCount(); ++i) sum += fConnections->GetItem(i)->GetListeners();
  return sum;
}

TTimeValue TBassStreamingEncoder::GetSilenceDuration() {
  // Seconds since the last block whose peak exceeded the threshold: a mark at 10000 ms read at
  // 12500 ms gives 2.5. Needs no lock, as the mark is atomic.
  return double(Clock::Current().MonotonicMs() - fSilenceInfo->LastOverTickCount.load()) / 1000.0;
}

// ---- devices

Ref<IBassMixer> TBassStreamingEncoder::GetMixer(int subDevice) {
  CheckSubDevice(subDevice, 3);
  return fInputInfo[size_t(subDevice)].MixerInterface;
}

bool TBassStreamingEncoder::IsMixerMuted(int subDevice) {
  TReadScope read(*this);
  // Only player and secondary (0 and 1) lie behind the faded reader; high priority (2) is what
  // causes the fade. The flag changes when the fade begins, not when it ends.
  return subDevice < 2 && fPlayerLineMicMuted;
}

audio::Handle TBassStreamingEncoder::AcquirePlaybackDevice(int subDevice) {
  CheckSubDevice(subDevice, 3);
  return fInputInfo[size_t(subDevice)].Channel->GetHandle();
}

audio::Handle TBassStreamingEncoder::AcquireRecordDevice(int subDevice) {
  CheckSubDevice(subDevice, kStreamingMixerCount);
  return fMixers[size_t(subDevice)].Channel->GetHandle();
}

std::shared_ptr<audio::SplitChannel> TBassStreamingEncoder::LocalOutputChannel() { return GetLocked(fPlaybackChannel); }

std::shared_ptr<audio::Mixer> TBassStreamingEncoder::InputMixerChannel(TEncoderInput input) {
  return fInputInfo[size_t(input)].Channel;
}

// ---- local output

Ref<IAudioDeviceConfig> TBassStreamingEncoder::EncoderDeviceConfig() {
  const Ref<IInstanceServices> services = Supports<IInstanceServices>(GetInstance());
  return services ? services->GetDeviceConfig() : nullptr;
}

// Has two independent halves, one for the output device and one for the tapped mixer, each skipped
// when nothing changed. A new device alone keeps the existing reader and moves it; a new tap alone
// keeps the device and makes a new reader. Either way the reader is unplugged first and plugged in
// again once at the end.
void TBassStreamingEncoder::SetUpLocalOutput(bool forced) {
  bool replug = false;
  Ref<IBassMixerPlaybackDevice> device;
  // The device configuration goes before the instance's queues stop: a change announced while the
  // instance shuts down finds none, and the output then goes to no device.
  if (const Ref<IAudioDeviceConfig> config = EncoderDeviceConfig())
    device = Supports<IBassMixerPlaybackDevice>(config->GetPlaybackDevice(QStringLiteral("Encoder")));
  if (forced || !fHaveLocalOutput || device != fLastPlaybackDevice) {
    if (fPlaybackChannel && fPlaybackMixer && fPlaybackMixer->GetMixerChannel()->HasSource(*fPlaybackChannel))
      fPlaybackMixer->GetMixerChannel()->RemoveSource(*fPlaybackChannel);
    fPlaybackMixer.reset();
    try {
      if (device) fPlaybackMixer = device->GetMixer(0);
    } catch (const Exception& e) {
      EngineSystemLog(GetInstance(), lcError,
                      FillS(QStringLiteral("Error starting encoder output on %s: %s"), {device->GetDisplayName(), e.Message()}));
    } catch (const std::exception& e) {
      EngineSystemLog(GetInstance(), lcError,
                      FillS(QStringLiteral("Error starting encoder output on %s: %s"),
                            {device->GetDisplayName(), QString::fromUtf8(e.what())}));
    }
    // Without a usable device the silent one takes over. The reader must still be pulled by
    // something, since it is what drives the tapped mixer.
    if (!fPlaybackMixer) fPlaybackMixer = fNoAudioMixer;
    // Stored even when GetMixer failed, so an unforced call with the same device does not try it
    // again.
    fLastPlaybackDevice = device;
    replug = true;
  }
  const TEncoderOptions tapOptions = TEncoderOptions(fOptions & kLocalOutputTapOptions);
  if (forced || !fHaveLocalOutput || tapOptions != fLastPlaybackOptions) {
    if (fPlaybackChannel && fPlaybackMixer->GetMixerChannel()->HasSource(*fPlaybackChannel))
      fPlaybackMixer->GetMixerChannel()->RemoveSource(*fPlaybackChannel);
    fPlaybackChannel.reset();
    fLastPlaybackOptions = tapOptions;
    // The no-microphone option wins if both are set. Its tap comes before the microphone joins and
    // therefore also lacks the high-priority input, which enters two mixers later.
    TBassStreamingMixer tapped = TBassStreamingMixer::smMaster;
    if (HasOption(fOptions, TEncoderOption::eoNoMicPlayback))
      tapped = TBassStreamingMixer::smPlayerLine;
    else if (HasOption(fOptions, TEncoderOption::eoPreDSPPlayback))
      tapped = TBassStreamingMixer::smMasterPreDSP;
    // Only the monitor's reader drives the tapped mixer, so that it keeps the monitor device's pace.
    for (TBassStreamingMixer m :
         {TBassStreamingMixer::smPlayerLine, TBassStreamingMixer::smMasterPreDSP, TBassStreamingMixer::smMaster})
      fMixers[size_t(m)].PullChannel->SetSlave(m == tapped);
    fPlaybackChannel = audio::SplitSource::Of(fMixers[size_t(tapped)].Channel)->CreateSplit();
    // A monitor switched off stays silent whatever tap it is made for.
    if (!fLocalOutputEnabled) fPlaybackChannel->SetAttribute(audio::Attribute::Volume, 0.0f);
    replug = true;
  }
  fHaveLocalOutput = true;
  if (replug) {
    audio::SourceOptions options;
    // The mix can have more channels than the output, for instance 6 with three stereo regions, so
    // the source is added with down-mixing.
    options.downmix = true;
    fPlaybackMixer->GetMixerChannel()->AddSource(fPlaybackChannel, options);
    // Puts the reader level with its source, so that one moved to another device does not play on
    // from an old position.
    fPlaybackChannel->ResetBehind(0);
  }
}

Ref<IAudioSource> TBassStreamingEncoder::RecordInputSource(TEncoderInput input) {
  TReadScope read(*this);
  return fInputInfo[size_t(input)].Source;
}

// ---- record inputs

void TBassStreamingEncoder::DropRecordSource(TInputInfo& input) {
  if (!input.Source) return;
  // The chain is detached while the source's channel still exists; the chain itself is kept for
  // the next source. SetUp and LastDevice are left alone.
  if (input.DSPPlugins) input.DSPPlugins->Detach();
  input.Source->Stop();
  input.Source.reset();
}

void TBassStreamingEncoder::SetUpRecordInputs() {
  const Ref<IInstanceServices> services = Supports<IInstanceServices>(GetInstance());
  const Ref<IAudioDeviceConfig> config = EncoderDeviceConfig();
  const bool playout = Supports<IPlayoutInstance>(GetInstance()) != nullptr;
  for (TEncoderInput i : kRecordInputs) {
    auto& input = fInputInfo[size_t(i)];
    Ref<IRecordDevice> device;
    if (config) device = config->GetRecordDevice(QStringLiteral("Encoder_") + EncoderInputKey(i));
    // SetUp is needed beside the comparison: before the first pass LastDevice is null, which would
    // look the same as an input that was set up with no device.
    if (input.SetUp && device == input.LastDevice) continue;
    DropRecordSource(input);
    input.SetUp = true;
    // Recorded before the attempt, so a device that fails is logged once and not opened again
    // until the assignment changes.
    input.LastDevice = device;
    if (!device || !playout || device->GetID() == kNoAudioDeviceID) continue;
    try {
      auto bassDevice = std::dynamic_pointer_cast<IBassRecordDevice>(device);
      if (!bassDevice) throw Exception(QStringLiteral("The record device is not compatible with this output device"));
      Ref<IPlaylistItem> item = services->GetFactory()->CreateDummyPlaylistItem();
      auto data = CreateObject<TBassRecordStreamData>(GetInstance(), bassDevice);
      auto source = TBassMixStreamDataSource::Create(GetInstance(), item, QStringLiteral("Encoder"), data, 0, 0, 0,
                                                     fMixers[size_t(InputTarget(i))].MixerInterface);
      if (input.DSPPlugins) input.DSPPlugins->Attach(source->GetChannel());
      input.Source = source;
      if (input.Enabled) source->Start();
    } catch (const std::exception& e) {
      // If Start threw, this detaches the chain and clears the source. If the failure came
      // earlier, Source is still empty and the call returns at once.
      DropRecordSource(input);
      const auto* own = dynamic_cast<const Exception*>(&e);
      EngineSystemLog(GetInstance(), lcError,
                      FillS(QStringLiteral("Unable to start recording on %s: %s"),
                            {device->GetDisplayName(), own ? own->Message() : QString::fromUtf8(e.what())}));
    }
  }
}

// Does the rebuilds that SetOptions and device configuration messages only flag. Several flags
// raised before one run cost a single rebuild, and both helpers compare with their last state, so
// unaffected devices keep running.
void TBassStreamingEncoder::DoUpdate() {
  TUpdateObject::DoUpdate();
  if (fChanged & cdEncLocalOutput) SetUpLocalOutput(false);
  if (fChanged & cdEncRecordInputs) SetUpRecordInputs();
}

// ---- messages

void TBassStreamingEncoder::SetPlayerLineMicMuted(bool muted) {
  // Fades the reader between the player, line and microphone mixer and the pre-DSP master, which
  // takes the microphone down too. The mixer itself is untouched, so a local output tapping the
  // player and line mixer does not hear the fade.
  fMixers[size_t(TBassStreamingMixer::smPlayerLineMic)].PullChannel->SlideAttribute(
      audio::Attribute::Volume, muted ? 0.0f : 1.0f, fHighPriorityFadeDuration);
  fPlayerLineMicMuted = muted;
}

void TBassStreamingEncoder::HandleMessage(const Ref<IBaseMessage>& message) {
  TUpdateObject::HandleMessage(message);
  const QString type = message->GetMessageType();
  if (type == QLatin1String("INSTANCE_ONAIRCHANGE")) {
    if (HasOption(fOptions, TEncoderOption::eoLinkOnAir)) {
      // A message without data counts as off air and disconnects.
      if (message->GetDataCount() > 0 && message->GetData(0).toBool())
        Connect(false);
      else
        Disconnect();
    }
  } else if (type == QLatin1String("INSTANCE_SHUTDOWN")) {
    Disconnect();
  } else if (type == QLatin1String("INSTANCE_PFLON")) {
    if (HasOption(fOptions, TEncoderOption::eoPFLMute)) SetLocalOutputEnabled(false);
  } else if (type == QLatin1String("INSTANCE_PFLOFF")) {
    if (HasOption(fOptions, TEncoderOption::eoPFLMute)) SetLocalOutputEnabled(true);
  } else if (type == QLatin1String("ITEM_START")) {
    fConnections->ItemStarted(Supports<IPlaylistItem>(VariantToInterface(message->GetData(0))),
                              uint8_t(message->GetData(1).toInt()));
  } else if (type == QLatin1String("ITEM_CURRENTTITLE")) {
    if (HasOption(fOptions, TEncoderOption::eoForwardMetadata) && message->GetDataCount() > 2)
      fConnections->SetStreamTitle(message->GetData(2).toString(), false);
  } else if (message->GetSender() == fConnections->GetObjectID()) {
    fChanged |= cdEncConnections;
  } else if (type == QLatin1String("EXECUTE")) {
    if (message->GetDataCount() > 0) ExecuteCommand(message->GetData(0).toString());
  } else if (type == QLatin1String("AUDIODEVICECONFIG_CHANGE")) {
    fChanged |= cdEncLocalOutput | cdEncRecordInputs;
  } else if (type == MIXER_ACTIVE || type == MIXER_INACTIVE) {
    // Only the high-priority mixer may trigger the fade: it mutes the rest when it becomes active
    // and brings it back when it goes inactive.
    if (message->GetSender() == fInputInfo[size_t(TEncoderInput::eiHighPriority)].MixerInterface->GetObjectID())
      SetPlayerLineMicMuted(type == MIXER_ACTIVE);
  }
}

}  // namespace velora
