#include "engine/devices/hardware_output_device.h"

#include <algorithm>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "audiolib/mixer.h"
#include "engine/bass_helpers.h"
#include "framework/exception.h"
#include "framework/translate.h"

namespace velora {

namespace {

// What the mix format of a hardware device is: at most eight channels (a card offering more
// offers them for special uses, not as speakers).
int SharedChannelsOf(const audio::SoundCardInfo& card) { return std::min(card.outputChannels, 8); }

}  // namespace

void CheckExclusiveFormat(const audio::SoundCardInfo& card, int sampleRate, int channels) {
  const bool rateOk = sampleRate >= card.minSampleRate && sampleRate <= card.maxSampleRate;
  const bool channelsOk = channels >= 1 && channels <= card.outputChannels;
  if (!rateOk || !channelsOk)
    RaiseBassError(QStringLiteral("BASS_WASAPI_Init"), int(audio::ErrorCode::UnsupportedSampleFormat));
}

// ---- the shared base

TBaseBassWASAPIPhysicalDevice::TBaseBassWASAPIPhysicalDevice(const Ref<IInstanceData>& instance, int deviceIndex,
                                                             QString endpointID, audio::SoundCardInfo card,
                                                             bool isDefault, int presetBufferSize, int presetChannels)
    : TBassPhysicalOutputDevice(instance, 0, QStringLiteral("WASAPI outputs have sub-device 0 only")),
      fDeviceIndex(deviceIndex),
      fCard(std::move(card)),
      fDeviceID(std::move(endpointID)),
      fIsDefault(isDefault),
      fChannels(presetChannels),
      fBufferSize(presetBufferSize) {
  fDeviceName = QString::fromStdString(fCard.name);
  if (fCard.isLoopback) fDeviceName += QStringLiteral(" (loopback)");
  fSharedSampleRate = int(fCard.defaultSampleRate);
  fSharedChannels = SharedChannelsOf(fCard);
  fSampleRate = fSharedSampleRate;
}

void TBaseBassWASAPIPhysicalDevice::AfterConstruction() {
  TBassPhysicalOutputDevice::AfterConstruction();
  Ref<IConfiguration> config = SoundCardServicesOf(GetInstance())->GetConfig();
  const QString section = GetConfigSectionName();
  fMode = TEnum<TWASAPIMode>::FromKey(config->ReadString(ccBASS, section, QStringLiteral("Mode"), QString()), wmShared);
  fSampleRate = config->ReadInteger(ccBASS, section, QStringLiteral("SampleRate"), fSampleRate);
  fChannels = config->ReadInteger(ccBASS, section, QStringLiteral("Channels"), fChannels);
  fBufferSize = config->ReadInteger(ccBASS, section, QStringLiteral("BufferSize"), fBufferSize);
  fUpdatePeriod = config->ReadInteger(ccBASS, section, QStringLiteral("UpdatePeriod"), 0);
  fOptions = TEnumSet<TWASAPIOptions>::FromConfig(*config, ccBASS, section, TWASAPIOptions{});
  fEffectiveMode = fMode;
  if (fMode == wmExclusive) {
    fEffectiveSampleRate = fSampleRate;
    fEffectiveChannels = fChannels;
    if (fEffectiveChannels <= 0) {
      // An exclusive output without a channel count would offer nothing at all and vanish from
      // every assignment that uses it: it keeps the device's own count, and says so.
      fEffectiveChannels = fSharedChannels;
      EngineSystemLog(GetInstance(), lcWarning,
                      FillS(Tr("WASAPI device %s has no channel count for exclusive mode; it uses %d channels"),
                            {fDeviceName, QString::number(fEffectiveChannels)}));
    }
  } else {
    fEffectiveSampleRate = fSharedSampleRate;
    fEffectiveChannels = fSharedChannels;
  }
}

QString TBaseBassWASAPIPhysicalDevice::GetSummary() {
  TReadScope scope(*this);
  return FillS(QStringLiteral("%s, Mode=%s, SampleRate=%d, Channels=%d, BufferSize=%d, Options=%s"),
               {fDeviceName, TEnum<TWASAPIMode>::ToKey(fMode), QString::number(fSampleRate), QString::number(fChannels),
                QString::number(fBufferSize), TEnumSet<TWASAPIOptions>::ToString(fOptions)});
}

TWASAPIMode TBaseBassWASAPIPhysicalDevice::GetMode() { return GetLocked(fMode); }
void TBaseBassWASAPIPhysicalDevice::SetMode(TWASAPIMode value) { SetLocked(fMode, value); }
int TBaseBassWASAPIPhysicalDevice::GetSampleRate() { return GetLocked(fSampleRate); }
void TBaseBassWASAPIPhysicalDevice::SetSampleRate(int value) { SetLocked(fSampleRate, value); }
int TBaseBassWASAPIPhysicalDevice::GetChannels() { return GetLocked(fChannels); }
void TBaseBassWASAPIPhysicalDevice::SetChannels(int value) { SetLocked(fChannels, value); }
int TBaseBassWASAPIPhysicalDevice::GetBufferSize() { return GetLocked(fBufferSize); }
void TBaseBassWASAPIPhysicalDevice::SetBufferSize(int value) { SetLocked(fBufferSize, value); }
int TBaseBassWASAPIPhysicalDevice::GetUpdatePeriod() { return GetLocked(fUpdatePeriod); }
void TBaseBassWASAPIPhysicalDevice::SetUpdatePeriod(int value) { SetLocked(fUpdatePeriod, value); }
TWASAPIOptions TBaseBassWASAPIPhysicalDevice::GetOptions() { return GetLocked(fOptions); }
void TBaseBassWASAPIPhysicalDevice::SetOptions(TWASAPIOptions value) { SetLocked(fOptions, value); }

// ---- the output

TBassWASAPIPhysicalPlaybackDevice::TBassWASAPIPhysicalPlaybackDevice(const Ref<IInstanceData>& instance, int deviceIndex,
                                                                     QString endpointID, audio::SoundCardInfo card)
    : TBaseBassWASAPIPhysicalDevice(instance, deviceIndex, std::move(endpointID), std::move(card), true, 50, 0) {}

TBassWASAPIPhysicalPlaybackDevice::~TBassWASAPIPhysicalPlaybackDevice() {
  MarkDeleting();
  StopAndFree();
}

QString TBassWASAPIPhysicalPlaybackDevice::GetConfigSectionName() {
  return QStringLiteral("WASAPI Playback Device %1").arg(fDeviceID);
}

void TBassWASAPIPhysicalPlaybackDevice::AfterConstruction() {
  TBaseBassWASAPIPhysicalDevice::AfterConstruction();
  if (fEffectiveChannels == 0) return;
  const QString wasapi = QStringLiteral("WASAPI");
  RegisterChannelPairDevices(wasapi, wasapi, QStringLiteral("WASAPI:%1").arg(fDeviceID), fDeviceName, fEffectiveChannels,
                             GetSummary());
}

audio::Handle TBassWASAPIPhysicalPlaybackDevice::AcquirePlaybackDevice(int subDevice) {
  CheckPlaybackSubDevice(subDevice);
  TUpdateScope scope(*this);
  if (!fMixerChannel) {
    if (fEffectiveMode == wmExclusive) CheckExclusiveFormat(fCard, fEffectiveSampleRate, fEffectiveChannels);
    try {
      auto mixer = BassCall("BASS_Mixer_StreamCreate",
                            [&] { return audio::Mixer::Create(fEffectiveSampleRate, fEffectiveChannels); });
      audio::SoundCardOptions options;
      options.bufferMs = fBufferSize;
      // Shared mode plays through ALSA's converting layer ("plughw:"), exclusive mode on the
      // device itself ("hw:"), which takes the configured format only as the card plays it.
      options.convert = fEffectiveMode == wmShared;
      fOutput = BassCall("BASS_WASAPI_Init", [&] { return audio::SoundCardOutput::Open(fCard.id, mixer, options); });
      SetOutputMixer(mixer);
    } catch (...) {
      StopAndFree();
      throw;
    }
  }
  ++fMixerUseCount;
  return fMixerChannel->GetHandle();
}

void TBassWASAPIPhysicalPlaybackDevice::StopAndFree() {
  FreeOutputMixer();
  fOutput.reset();
}

void TBassWASAPIPhysicalPlaybackDevice::ReleasePlaybackDevice(int subDevice) {
  CheckPlaybackSubDevice(subDevice);
  TUpdateScope scope(*this);
  if (fMixerUseCount <= 0) throw EAssertionFailed(QStringLiteral("Playback device released more often than acquired"));
  if (--fMixerUseCount == 0) StopAndFree();
}

}  // namespace velora
