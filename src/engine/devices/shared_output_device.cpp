/*
 * Opens a shared sound card on demand and offers it in one of two ways, chosen by the mode. In
 * hardware mixing, direct devices each put their own stereo layer on the card's device mixer;
 * otherwise the logical devices share one sub-mixer of it. Both ways count their use through
 * Acquire and Release, which open the card for the first user and close it after the last unless
 * it is to be kept open. The device mixer outlives a lost card, so the sources stay attached until
 * the watch opens the card again.
 */
#include "engine/devices/shared_output_device.h"

#include <algorithm>

#include "application/device_lists.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "audiolib/library.h"
#include "audiolib/mixer.h"
#include "engine/bass_helpers.h"
#include "framework/exception.h"
#include "framework/translate.h"

namespace velora {

namespace {

// The library's smallest update period: halving below it is not possible.
constexpr int kSmallestUpdatePeriodMs = 5;
constexpr int kLargestUpdatePeriodMs = 100;

// Holds one acquisition of a shared output for its lifetime.
class TNativeDeviceLocker final : public IInterface {
public:
  // If Acquire throws, construction fails and the destructor does not run, so a failed acquisition
  // is not released.
  TNativeDeviceLocker(Ref<IBassNativePhysicalPlaybackDevice> device, uint32_t extraFlags) : fDevice(std::move(device)) {
    fDevice->Acquire(extraFlags);
    fSuccess = true;
  }
  ~TNativeDeviceLocker() override {
    if (fSuccess) fDevice->Release();
  }

private:
  bool fSuccess = false;
  Ref<IBassNativePhysicalPlaybackDevice> fDevice;
};

// A direct layer: a stereo mixer on the output's device mixer that holds the output open.
class TBassNativeDirectPlaybackDeviceMixer final : public TBassMixer {
public:
  TBassNativeDirectPlaybackDeviceMixer(const Ref<IInstanceData>& instance, std::shared_ptr<audio::Mixer> channel,
                                       std::shared_ptr<audio::Mixer> deviceMixer, Ref<IInterface> locker)
      : TBassMixer(instance, std::move(channel), 1), fDeviceMixer(std::move(deviceMixer)), fDeviceLocker(std::move(locker)) {}
  ~TBassNativeDirectPlaybackDeviceMixer() override {
    MarkDeleting();
    // An exception leaving a destructor would end the program, so the library's error stops here.
    try {
      fDeviceMixer->RemoveSource(*fChannel);
    } catch (const audio::AudioError&) {
      // Gone with the device mixer already.
    }
    // The locker goes after the layer left the device mixer: the card may close then.
  }

private:
  // Members are destroyed in reverse order: the locker below releases the output first, while this
  // reference still keeps the device mixer alive.
  std::shared_ptr<audio::Mixer> fDeviceMixer;
  Ref<IInterface> fDeviceLocker;
};

}  // namespace

// The update period belongs to the library as a whole, not to one device, and must be shorter than
// the buffer. With a period of 100 ms, a buffer of 60 ms sets it to 30 ms and one of 8 ms to 5 ms,
// the lower limit; a buffer of exactly 100 ms also counts as too small and gives 50 ms.
int UseBufferSizeFor(const Ref<IInstanceData>& instance, int deviceNumber, int sizeMs) {
  const int period = audio::UpdatePeriodMs();
  if (sizeMs > period) return sizeMs;
  EngineSystemLog(instance, lcWarning,
                  FillS(QStringLiteral("BASS update period (%d) is too large for buffer size (%d) for device (%d) - decreasing"),
                        {QString::number(period), QString::number(sizeMs), QString::number(deviceNumber)}));
  audio::SetUpdatePeriodMs(std::clamp(sizeMs / 2, kSmallestUpdatePeriodMs, kLargestUpdatePeriodMs));
  // The requested length is what the device is opened with: halving the period only makes it
  // workable, it must not leave the device with some earlier length.
  return sizeMs;
}

// ---- the physical output

TBassNativePhysicalPlaybackDevice::TBassNativePhysicalPlaybackDevice(const Ref<IInstanceData>& instance,
                                                                     int deviceIndex, audio::SoundCardInfo card)
    : TBassPhysicalOutputDevice(instance, 0, QStringLiteral("Shared outputs have sub-device 0 only")),
      fDeviceIndex(deviceIndex),
      fCard(std::move(card)) {
  // An instance without services raises here, so construction fails instead of going on with
  // defaults.
  Ref<IConfiguration> config = SoundCardServicesOf(instance)->GetConfig();
  const QString section = QStringLiteral("Device %1").arg(deviceIndex);
  fSampleRate = config->ReadInteger(ccBASS, section, QStringLiteral("Samplerate"), kDefaultSharedSampleRate);
  if (fSampleRate <= 0) fSampleRate = kDefaultSharedSampleRate;
  fBufferSize = config->ReadInteger(ccBASS, section, QStringLiteral("BufferSize"), kDefaultSharedBufferSize);
  if (fBufferSize <= 0) fBufferSize = kDefaultSharedBufferSize;
  // 0 (or less) is no mixer buffer the library could work with: it means the default.
  fMixerBufferSize = config->ReadInteger(ccBASS, section, QStringLiteral("MixerBufferSize"), kDefaultSharedMixerBufferSize);
  if (fMixerBufferSize <= 0) fMixerBufferSize = kDefaultSharedMixerBufferSize;
  // Hardware mixing is the fallback handed over for the mode, so a section without one gets direct
  // devices.
  fMode = TEnum<TBassNativePlaybackDeviceMode>::FromKey(config->ReadString(ccBASS, section, QStringLiteral("Mode"), QString()),
                                                        bndmHardwareMixing);
  fOptions = TEnumSet<TBassNativePlaybackDeviceOptions>::FromConfig(*config, ccBASS, section,
                                                                     TBassNativePlaybackDeviceOptions{bnpdoSampleFloat});
  fDeviceName = QString::fromStdString(fCard.name);
  fDriverName = QString::fromStdString(fCard.hostApi);
}

// The watch stops first, since its check uses fOutput and this class's overrides. The card then
// goes before the device mixer it plays.
TBassNativePhysicalPlaybackDevice::~TBassNativePhysicalPlaybackDevice() {
  MarkDeleting();
  StopWatch();
  FreeOutputMixer();
  fOutput.reset();
  fDeviceMixer.reset();
}

// Checks the card and the rate before anything is registered, so an unsuitable device is logged
// and offers no logical device. The object itself stays, and its settings can still be read and
// changed.
void TBassNativePhysicalPlaybackDevice::AfterConstruction() {
  TUpdateObject::AfterConstruction();
  const Ref<IInstanceData> instance = GetInstance();
  try {
    if (fCard.outputChannels <= 0) RaiseBassError(QStringLiteral("BASS_Init"), int(audio::ErrorCode::IllegalDevice));
    if (fSampleRate < fCard.minSampleRate || fSampleRate > fCard.maxSampleRate)
      RaiseBassError(QStringLiteral("BASS_Init"), int(audio::ErrorCode::IllegalSampleRate));
    // OpenCard later creates the device mixer with this many channels. A card with 10 outputs
    // gives 8 when multichannel is forced and 2 otherwise; a mono card gives 1 either way.
    fSpeakers = fOptions.Contains(bnpdoForceMultichannel) ? std::min(fCard.outputChannels, 8) : std::min(fCard.outputChannels, 2);
    if (fMode == bndmHardwareMixing) {
      Ref<IPlaybackDeviceList> list = SoundCardServicesOf(instance)->GetPlaybackDevices();
      auto self = std::dynamic_pointer_cast<TBassNativePhysicalPlaybackDevice>(shared_from_this());
      // Number 0 is the default placement and the pairs count from 1. Six speakers give the
      // devices 0 to 3, two speakers only device 0.
      const int pairs = fSpeakers > 2 ? fSpeakers / 2 : 0;
      for (int s = 0; s <= pairs; ++s)
        list->Add(CreateObject<TBassNativeDirectPlaybackDevice>(instance, self, s, fSpeakers));
      return;
    }
    RegisterChannelPairDevices(QStringLiteral("BASS"), QStringLiteral("DirectSound"),
                               QStringLiteral("BASS:%1").arg(fDeviceIndex), fDeviceName, fSpeakers, GetSummary());
  } catch (const Exception& e) {
    EngineSystemLog(instance, lcError,
                    FillS(Tr("Initializing audio device %d failed: %s"), {QString::number(fDeviceIndex), e.Message()}));
  }
}

QString TBassNativePhysicalPlaybackDevice::GetSummary() {
  TReadScope scope(*this);
  return FillS(QStringLiteral("%s, SampleRate=%d, BufferSize=%d, MixerBufferSize=%d, Options=%s"),
               {fDeviceName, QString::number(fSampleRate), QString::number(fBufferSize), QString::number(fMixerBufferSize),
                TEnumSet<TBassNativePlaybackDeviceOptions>::ToString(fOptions)});
}

// The setters below store the value and leave an open card as it is; OpenCard reads rate, mode and
// buffer sizes when the card is next opened.
TBassNativePlaybackDeviceMode TBassNativePhysicalPlaybackDevice::GetMode() { return GetLocked(fMode); }
void TBassNativePhysicalPlaybackDevice::SetMode(TBassNativePlaybackDeviceMode value) { SetLocked(fMode, value); }
int TBassNativePhysicalPlaybackDevice::GetSampleRate() { return GetLocked(fSampleRate); }
void TBassNativePhysicalPlaybackDevice::SetSampleRate(int value) { SetLocked(fSampleRate, value); }
int TBassNativePhysicalPlaybackDevice::GetBufferSize() { return GetLocked(fBufferSize); }
void TBassNativePhysicalPlaybackDevice::SetBufferSize(int value) { SetLocked(fBufferSize, value); }
int TBassNativePhysicalPlaybackDevice::GetMixerBufferSize() { return GetLocked(fMixerBufferSize); }
void TBassNativePhysicalPlaybackDevice::SetMixerBufferSize(int value) { SetLocked(fMixerBufferSize, value); }
TBassNativePlaybackDeviceOptions TBassNativePhysicalPlaybackDevice::GetOptions() { return GetLocked(fOptions); }
void TBassNativePhysicalPlaybackDevice::SetOptions(TBassNativePlaybackDeviceOptions value) { SetLocked(fOptions, value); }

// Opens the card on a new device mixer. Called under the update lock by Acquire.
void TBassNativePhysicalPlaybackDevice::OpenCard() {
  const Ref<IInstanceData> instance = GetInstance();
  audio::SoundCardOptions options;
  // The card's buffer: the shared mixer's in software mixing, the direct streams' otherwise.
  options.bufferMs =
      UseBufferSizeFor(instance, fDeviceIndex, fMode == bndmSoftwareMixing ? fMixerBufferSize : fBufferSize);
  const QString call = QStringLiteral("BASS_Init(%1,%2)").arg(fDeviceIndex).arg(fSampleRate);
  try {
    // The mixer stays local until the card has opened: if either step throws, fDeviceMixer is not
    // replaced by a mixer without a card.
    auto mixer = audio::Mixer::Create(fSampleRate, fSpeakers);
    fOutput = audio::SoundCardOutput::Open(fCard.id, mixer, options);
    fDeviceMixer = mixer;
  } catch (const audio::AudioError& e) {
    RaiseBassError(call, e.CodeValue());
  }
  // Started last, when fOutput is there for the check to look at.
  WatchCard();
}

// Stopping the watch also clears a loss, so a card closed while it was away is not opened again
// behind its users' backs.
void TBassNativePhysicalPlaybackDevice::CloseCard() {
  StopWatch();
  fOutput.reset();
  fDeviceMixer.reset();
}

// An output that was closed or already dropped is null and does not count as gone; only one that
// is still held but no longer started does.
bool TBassNativePhysicalPlaybackDevice::CardGone() { return fOutput && !fOutput->IsStarted(); }

// The device mixer is kept on purpose: CanReopen tests for it, and ReopenCard plays it again with
// its sources.
void TBassNativePhysicalPlaybackDevice::DropCard() { fOutput.reset(); }

bool TBassNativePhysicalPlaybackDevice::CanReopen() { return fDeviceMixer != nullptr; }

// The existing mixer keeps its sample rate, while the buffer size is read anew. The size is used
// directly, without UseBufferSizeFor, so repeated tries neither log its warning nor change the
// update period.
bool TBassNativePhysicalPlaybackDevice::ReopenCard() {
  audio::SoundCardOptions options;
  options.bufferMs = fMode == bndmSoftwareMixing ? fMixerBufferSize : fBufferSize;
  try {
    fOutput = audio::SoundCardOutput::Open(fCard.id, fDeviceMixer, options);
    return true;
  } catch (const audio::AudioError&) {
    return false;  // still away: the next round tries again
  }
}

// With bnpdoKeepOpen the card can still be open at count 0 and is then reused. If it was lost in
// that state, fOutput is null, and OpenCard starts over with a new device mixer and clears the
// loss. While the count is above 0, a lost card is left to the watch.
void TBassNativePhysicalPlaybackDevice::Acquire(uint32_t) {
  TUpdateScope scope(*this);
  if (fUseCount == 0 && !fOutput) {
    // A failed open leaves the count where it was, so that the next acquisition tries again.
    OpenCard();
  }
  ++fUseCount;
}

void TBassNativePhysicalPlaybackDevice::Release() {
  TUpdateScope scope(*this);
  if (fUseCount <= 0) throw EAssertionFailed(QStringLiteral("Audio device released more often than acquired"));
  if (--fUseCount > 0) return;
  // A card kept open also keeps its device mixer and its watch. The option is read at this moment,
  // so a change made during use counts.
  if (!fOptions.Contains(bnpdoKeepOpen)) CloseCard();
}

// The locker acquires in its constructor, so a card that cannot be opened raises here and no
// locker is returned.
Ref<IInterface> TBassNativePhysicalPlaybackDevice::CreateLocker(uint32_t extraFlags) {
  return std::make_shared<TNativeDeviceLocker>(
      std::dynamic_pointer_cast<IBassNativePhysicalPlaybackDevice>(shared_from_this()), extraFlags);
}

// The shared sub-mixer exists from the first AcquirePlaybackDevice to the last
// ReleasePlaybackDevice; a card held open by direct layers alone has none.
audio::Handle TBassNativePhysicalPlaybackDevice::GetMixerChannel() {
  TReadScope scope(*this);
  if (!fMixerChannel) throw EAssertionFailed(QStringLiteral("The output has no mixer stream"));
  return fMixerChannel->GetHandle();
}

// All users of the shared sub-mixer together hold one acquisition of the card. Two of them and one
// direct layer make fMixerUseCount 2 and fUseCount 2.
audio::Handle TBassNativePhysicalPlaybackDevice::AcquirePlaybackDevice(int subDevice) {
  CheckPlaybackSubDevice(subDevice);
  TUpdateScope scope(*this);
  if (fMixerUseCount == 0) {
    Acquire(0);
    try {
      SetOutputMixer(velora::CreateSubMixer(fDeviceMixer, 0, fSpeakers));
    } catch (...) {
      // The sub-mixer goes before Release, which may close the card and drop the device mixer. The
      // count is still 0, so the next call starts afresh.
      FreeOutputMixer();
      Release();
      throw;
    }
  }
  ++fMixerUseCount;
  return fMixerChannel->GetHandle();
}

// Takes the steps of AcquirePlaybackDevice back in reverse. The device mixer can outlive the
// sub-mixer, through direct layers or bnpdoKeepOpen, so the sub-mixer is removed from it
// explicitly, and Release comes last because it may close the card.
void TBassNativePhysicalPlaybackDevice::ReleasePlaybackDevice(int subDevice) {
  CheckPlaybackSubDevice(subDevice);
  TUpdateScope scope(*this);
  if (fMixerUseCount <= 0) throw EAssertionFailed(QStringLiteral("Playback device released more often than acquired"));
  if (--fMixerUseCount > 0) return;
  fLevelInfo.reset();
  fMixerInterface.reset();
  if (fDeviceMixer && fMixerChannel) {
    try {
      fDeviceMixer->RemoveSource(*fMixerChannel);
    } catch (const audio::AudioError&) {
      // Not in the device mixer any more.
    }
  }
  fMixerChannel.reset();
  Release();
}

// Null while the card is closed, but still set during a loss. The returned pointer keeps the mixer
// alive, not the card; that takes a locker.
std::shared_ptr<audio::Mixer> TBassNativePhysicalPlaybackDevice::DeviceMixer() { return GetLocked(fDeviceMixer); }

int TBassNativePhysicalPlaybackDevice::UseCount() { return GetLocked(fUseCount); }

// False during a loss too, even though UseCount stays above 0.
bool TBassNativePhysicalPlaybackDevice::IsCardOpen() {
  TReadScope scope(*this);
  return fOutput != nullptr;
}

int TBassNativePhysicalPlaybackDevice::LatencyMs() {
  TReadScope scope(*this);
  if (!fOutput || !fDeviceMixer) return 0;
  const int rate = fDeviceMixer->SampleRate();
  // Frames become whole milliseconds, rounded down: 2205 frames at 44100 Hz are 50 ms.
  return rate > 0 ? int(fOutput->LatencyFrames() * 1000 / rate) : 0;
}

// ---- direct playback devices

TBassNativeDirectPlaybackDevice::TBassNativeDirectPlaybackDevice(const Ref<IInstanceData>& instance,
                                                                 Ref<TBassNativePhysicalPlaybackDevice> physicalDevice,
                                                                 int speakers, int speakersCount)
    : TBassMixerSourceDevice(instance),
      fPhysicalDevice(std::move(physicalDevice)),
      fSpeakers(speakers),
      fSpeakersCount(speakersCount) {}

TBassNativeDirectPlaybackDevice::~TBassNativeDirectPlaybackDevice() { MarkDeleting(); }

// The placement number is part of the identifier even on a stereo card: device 1 gives "BASS:1:0"
// there, and its second pair on a larger card "BASS:1:2".
QString TBassNativeDirectPlaybackDevice::GetID() {
  return QStringLiteral("BASS:%1:%2").arg(fPhysicalDevice->GetDeviceIndex()).arg(fSpeakers);
}

QString TBassNativeDirectPlaybackDevice::GetDisplayName() {
  const QString directSound = QStringLiteral("DirectSound");
  if (fSpeakersCount > 2)
    return FillS(QStringLiteral("%s: %s - %s"), {directSound, fPhysicalDevice->GetDeviceName(), SpeakerPairCaption(fSpeakers)});
  return FillS(QStringLiteral("%s: %s"), {directSound, fPhysicalDevice->GetDeviceName()});
}

QString TBassNativeDirectPlaybackDevice::GetSummary() { return fPhysicalDevice->GetSummary(); }

Ref<IInterface> TBassNativeDirectPlaybackDevice::CreateLocker() { return fPhysicalDevice->CreateLocker(0); }

// Builds a new layer for each call, and the layer takes over the locker, so the card stays open as
// long as the layer lives.
Ref<IBassMixer> TBassNativeDirectPlaybackDevice::GetMixer(int) {
  // Comes before DeviceMixer, because the acquisition may be what creates that mixer. If a later
  // step throws, the local locker releases the card again.
  Ref<IInterface> locker = fPhysicalDevice->CreateLocker(0);
  std::shared_ptr<audio::Mixer> deviceMixer = fPhysicalDevice->DeviceMixer();
  if (!deviceMixer) RaiseBassError(QStringLiteral("BASS_Mixer_StreamCreate"), int(audio::ErrorCode::NotInitialized));
  const int speakers = fPhysicalDevice->GetSpeakers();
  // The default placement and every pair when speakers are ignored: the first two speakers.
  const int pair = fPhysicalDevice->GetOptions().Contains(bnpdoIgnoreSpeakers) ? 0 : fSpeakers;
  // Pair 3 of six speakers starts at channel 4, and pair 0 at channel 0. The inner limit keeps a
  // pair on the card: pair 3 with four speakers would start at 4 and is moved back to 2.
  const int offset = pair > 0 ? std::min(2 * (pair - 1), std::max(0, speakers - 2)) : 0;
  // A mono card leaves one channel for the layer instead of two.
  const int count = std::min(2, speakers - offset);
  auto channel = velora::CreateSubMixer(deviceMixer, offset, count);
  return CreateObject<TBassNativeDirectPlaybackDeviceMixer>(GetInstance(), channel, deviceMixer, locker);
}

}  // namespace velora
