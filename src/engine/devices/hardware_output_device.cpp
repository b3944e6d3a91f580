/*
 * Turns one sound-card endpoint and its settings into logical playback devices that share a single
 * mixer and a single card output. The constructor copies the card's own format; AfterConstruction
 * then reads the settings, fixes the effective format and adds the logical devices to the playback
 * list. The card itself is opened by the first AcquirePlaybackDevice and closed by the last
 * ReleasePlaybackDevice, so every acquire needs its release. fMixerChannel doubles as the sign
 * that the output is open, and acquiring and releasing change it inside a TUpdateScope.
 */
#include "engine/devices/hardware_output_device.h"

#include <algorithm>

#include "application/device_lists.h"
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

Ref<IInstanceServices> ServicesOf(const Ref<IInstanceData>& instance) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  if (!services) throw EAssertionFailed(QStringLiteral("Sound-card devices need a full instance"));
  return services;
}

// What the mix format of a hardware device is: at most eight channels (a card offering more
// offers them for special uses, not as speakers).
int SharedChannelsOf(const audio::SoundCardInfo& card) { return std::min(card.outputChannels, 8); }

}  // namespace

// Both ends of the rate range are allowed. The channel limit is the card's full count, not the
// eight of shared mode: with 10 outputs and rates from 44100 to 192000, 10 channels at 48000 pass,
// while 12 channels or a rate of 32000 raise the error.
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
    : TUpdateObject(instance),
      fDeviceIndex(deviceIndex),
      fCard(std::move(card)),
      fDeviceID(std::move(endpointID)),
      fIsDefault(isDefault),
      fChannels(presetChannels),
      fBufferSize(presetBufferSize) {
  // The card was moved into fCard by the initialiser list, so the body must read fCard; the
  // parameter no longer holds the data.
  fDeviceName = QString::fromStdString(fCard.name);
  if (fCard.isLoopback) fDeviceName += QStringLiteral(" (loopback)");
  fSharedSampleRate = int(fCard.defaultSampleRate);
  fSharedChannels = SharedChannelsOf(fCard);
  // The device's own rate is the preset for "SampleRate", so exclusive mode without a configured
  // rate runs at the card's default.
  fSampleRate = fSharedSampleRate;
}

// The settings are read here and not in the constructor because GetConfigSectionName is virtual
// and supplied by the derived class, which does not exist yet while the base is being constructed.
void TBaseBassWASAPIPhysicalDevice::AfterConstruction() {
  TUpdateObject::AfterConstruction();
  Ref<IConfiguration> config = ServicesOf(GetInstance())->GetConfig();
  const QString section = GetConfigSectionName();
  fMode = TEnum<TWASAPIMode>::FromKey(config->ReadString(ccBASS, section, QStringLiteral("Mode"), QString()), wmShared);
  fSampleRate = config->ReadInteger(ccBASS, section, QStringLiteral("SampleRate"), fSampleRate);
  fChannels = config->ReadInteger(ccBASS, section, QStringLiteral("Channels"), fChannels);
  fBufferSize = config->ReadInteger(ccBASS, section, QStringLiteral("BufferSize"), fBufferSize);
  fUpdatePeriod = config->ReadInteger(ccBASS, section, QStringLiteral("UpdatePeriod"), 0);
  fOptions = TEnumSet<TWASAPIOptions>::FromConfig(*config, ccBASS, section, TWASAPIOptions{});
  // The effective values are a snapshot. The setters change the plain fields later, but the mixer,
  // the output and the logical devices keep to this snapshot and so agree on one format.
  fEffectiveMode = fMode;
  if (fMode == wmExclusive) {
    fEffectiveSampleRate = fSampleRate;
    fEffectiveChannels = fChannels;
    // This is reached when "Channels" is not configured, since the playback device passes a preset
    // of 0. fChannels keeps its value; only the effective count is replaced, for example by 2 on a
    // stereo card.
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

// Shows the settings as they stand now, not the effective values, so after a setter call the text
// can differ from what the output is running with.
QString TBaseBassWASAPIPhysicalDevice::GetSummary() {
  TReadScope scope(*this);
  return FillS(QStringLiteral("%s, Mode=%s, SampleRate=%d, Channels=%d, BufferSize=%d, Options=%s"),
               {fDeviceName, TEnum<TWASAPIMode>::ToKey(fMode), QString::number(fSampleRate), QString::number(fChannels),
                QString::number(fBufferSize), TEnumSet<TWASAPIOptions>::ToString(fOptions)});
}

TWASAPIMode TBaseBassWASAPIPhysicalDevice::GetMode() { return GetLocked(fMode); }
// The setters leave the fEffective values alone. The buffer size has no such copy:
// AcquirePlaybackDevice reads fBufferSize whenever it opens the output, so a new value counts from
// the next opening.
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

// Frees without looking at fMixerUseCount, so an output that is still acquired is closed here too.
TBassWASAPIPhysicalPlaybackDevice::~TBassWASAPIPhysicalPlaybackDevice() {
  MarkDeleting();
  StopAndFree();
}

QString TBassWASAPIPhysicalPlaybackDevice::GetConfigSectionName() {
  return QStringLiteral("WASAPI Playback Device %1").arg(fDeviceID);
}

void TBassWASAPIPhysicalPlaybackDevice::AfterConstruction() {
  TBaseBassWASAPIPhysicalDevice::AfterConstruction();
  // A count of 0 means that the card itself reports no outputs, as exclusive mode has already
  // fallen back to the card's count. No logical device is registered then.
  if (fEffectiveChannels == 0) return;
  const Ref<IInstanceData> instance = GetInstance();
  Ref<IPlaybackDeviceList> list = ServicesOf(instance)->GetPlaybackDevices();
  // shared_from_this needs an owner that already holds the object, which is another reason to
  // register here and not in the constructor.
  auto self = std::dynamic_pointer_cast<TBassWASAPIPhysicalPlaybackDevice>(shared_from_this());
  const QString summary = GetSummary();
  // The helper takes the channel count before the offset, whereas the constructor call passes the
  // offset first; keep this in mind when adding a call.
  auto add = [&](const QString& id, const QString& name, int count, int offset) {
    list->Add(CreateObject<TBassMixerPlaybackDevice>(instance, self, 0, offset, count, 1, QStringLiteral("WASAPI"), id, name,
                                                     summary));
  };
  if (fEffectiveChannels > 2) {
    // The multi-argument arg() fills its places in one pass, so a percent sign within an
    // identifier is not taken for a place by a later step. The device over all channels has no
    // channel suffix in its identifier.
    add(QStringLiteral("WASAPI:%1").arg(fDeviceID), FillS(QStringLiteral("WASAPI: %s (multichannel)"), {fDeviceName}),
        fEffectiveChannels, 0);
    // Six channels give the pairs 1/2, 3/4 and 5/6 at offsets 0, 2 and 4. With an odd count the
    // division drops the last channel, which is then reachable only through the multichannel
    // device: 5 channels give two pairs.
    for (int p = 0; p < fEffectiveChannels / 2; ++p) {
      const QString first = QString::number(2 * p + 1), second = QString::number(2 * p + 2);
      add(QStringLiteral("WASAPI:%1:%2/%3").arg(fDeviceID, first, second),
          FillS(QStringLiteral("WASAPI: %s (%d/%d)"), {fDeviceName, first, second}), 2, 2 * p);
    }
  } else {
    // One or two channels need no split: a single device covers them, and a mono output gets a
    // count of 1.
    add(QStringLiteral("WASAPI:%1").arg(fDeviceID), FillS(QStringLiteral("WASAPI: %s"), {fDeviceName}), fEffectiveChannels, 0);
  }
}

// Pairs of the same card share this mixer: acquiring 1/2 opens the output, acquiring 3/4
// afterwards only raises the count and returns the same handle.
audio::Handle TBassWASAPIPhysicalPlaybackDevice::AcquirePlaybackDevice(int subDevice) {
  if (subDevice != 0) throw EAssertionFailed(QStringLiteral("WASAPI outputs have sub-device 0 only"));
  TUpdateScope scope(*this);
  if (!fMixerChannel) {
    // The check comes before anything is created, so a refused format leaves nothing to undo.
    if (fEffectiveMode == wmExclusive) CheckExclusiveFormat(fCard, fEffectiveSampleRate, fEffectiveChannels);
    try {
      fMixerChannel = BassCall("BASS_Mixer_StreamCreate",
                               [&] { return audio::Mixer::Create(fEffectiveSampleRate, fEffectiveChannels); });
      audio::SoundCardOptions options;
      options.bufferMs = fBufferSize;
      // Shared mode plays through ALSA's converting layer ("plughw:"), exclusive mode on the
      // device itself ("hw:"), which takes the configured format only as the card plays it.
      options.convert = fEffectiveMode == wmShared;
      fOutput = BassCall("BASS_WASAPI_Init", [&] { return audio::SoundCardOutput::Open(fCard.id, fMixerChannel, options); });
      fMixerInterface = CreateObject<TBassMixer>(GetInstance(), fMixerChannel, 1);
    } catch (...) {
      // A mixer may exist although the card failed to open. Clearing it matters because a
      // remaining fMixerChannel would make the next acquire skip the opening.
      StopAndFree();
      throw;
    }
  }
  // Counted only after success, so a failed acquire must not be followed by a release.
  ++fMixerUseCount;
  return fMixerChannel->GetHandle();
}

// Takes things down in reverse: what was built on the mixer goes first, the mixer last, so the
// output does not outlive our reference to its source. Members that are already empty are no
// problem, which lets the error path call this at any stage.
void TBassWASAPIPhysicalPlaybackDevice::StopAndFree() {
  fLevelInfo.reset();
  fMixerInterface.reset();
  fOutput.reset();
  fMixerChannel.reset();
}

void TBassWASAPIPhysicalPlaybackDevice::ReleasePlaybackDevice(int subDevice) {
  if (subDevice != 0) throw EAssertionFailed(QStringLiteral("WASAPI outputs have sub-device 0 only"));
  TUpdateScope scope(*this);
  if (fMixerUseCount <= 0) throw EAssertionFailed(QStringLiteral("Playback device released more often than acquired"));
  if (--fMixerUseCount == 0) StopAndFree();
}

// Returns null while the output is closed. The object is made on first demand and dropped by
// StopAndFree, because it is tied to the handle of one particular mixer; callers must ask again
// after a reopening.
Ref<ILevelInfo> TBassWASAPIPhysicalPlaybackDevice::GetPlaybackLevelInfo(int subDevice) {
  if (subDevice != 0) throw EAssertionFailed(QStringLiteral("WASAPI outputs have sub-device 0 only"));
  TUpdateScope scope(*this);
  if (!fLevelInfo && fMixerChannel) fLevelInfo = CreateObject<TBassLevelInfo>(GetInstance(), fMixerChannel->GetHandle(), -999);
  return fLevelInfo;
}

Ref<IBassMixer> TBassWASAPIPhysicalPlaybackDevice::GetMixer(int subDevice) {
  if (subDevice != 0) throw EAssertionFailed(QStringLiteral("WASAPI outputs have sub-device 0 only"));
  TUpdateScope scope(*this);
  // The locker carries this device and sub-device 0, and it is handed to the slave mixer together
  // with the shared mixer interface.
  Ref<IInterface> locker = std::make_shared<TPlaybackDeviceAccessLocker>(
      std::dynamic_pointer_cast<IPlaybackDeviceAccess>(shared_from_this()), 0);
  return CreateObject<TBassSlaveMixer>(GetInstance(), fMixerInterface, locker);
}

}  // namespace velora
