// A shared output: one of the system's shared sound devices (ALSA "default", "pulse", "pipewire",
// "dmix"), which mixes us with other programs. The object reads the output's settings (category
// "bass", section "Device %d"), registers the logical devices the rest of the program plays on,
// and keeps the sound card open while anything plays:
// - in software-mixing mode, mixer playback devices that all feed one shared mixer of the output,
//   one over all speakers and one per speaker pair;
// - in hardware-mixing mode (direct access), direct playback devices: each source gets a layer of
//   its own on the output, placed on the device's speaker pair.
// Under both lies the device mixer: the card's own mixer at the output's rate and speaker count,
// played by the card while the output is acquired (or, with KeepOpen, from the first acquisition
// on). The shared mixer and the direct layers are sub-mixers of it.
//
// Loss: when the card stops (its sound server went away) the output says so once in the system
// log and lets the card go; its sources stay where they are, silent, and the card is opened again
// on the same mixer as soon as it is back.
//
// Speakers: a shared device takes any channel count it is given, so its channel count says nothing
// about the speakers; the output plays stereo (mono on a one-channel device), or with
// ForceMultichannel as many channels as the device offers, up to 8.
#pragma once

#include <memory>

#include "audiolib/devices/sound_card.h"
#include "engine/devices/physical_output_device.h"
#include "engine/mixer_playback_device.h"
#include "framework/enum_helpers.h"

namespace velora::audio {
class Mixer;
class SoundCardOutput;
}  // namespace velora::audio

namespace velora {

VELORA_ENUM(TBassNativePlaybackDeviceOption, "bnpdo",
            (bnpdoForceMultichannel, bnpdoIgnoreSpeakers, bnpdoSampleSoftware, bnpdoSampleFloat, bnpdoKeepOpen),
            ("Force multichannel output (requires restart)", "Ignore speaker assignment (requires restart)",
             "Disable hardware mixing (mix in software)", "Use floating point data (32-bit float samples)",
             "Keep device open"))
using TBassNativePlaybackDeviceOptions = TSet<TBassNativePlaybackDeviceOption>;

VELORA_ENUM(TBassNativePlaybackDeviceMode, "bndm", (bndmHardwareMixing, bndmSoftwareMixing),
            ("Direct access (hardware mixing)", "Software mixing"))
using TBassNativePlaybackDeviceModes = TSet<TBassNativePlaybackDeviceMode>;

inline constexpr int kDefaultSharedSampleRate = 44100;
inline constexpr int kDefaultSharedBufferSize = 500;
inline constexpr int kDefaultSharedMixerBufferSize = 100;

// The buffer length to open a device with for a requested `sizeMs`. When the size is not above the
// library's update period, the update period becomes half of it (at least the library's smallest)
// with the warning "BASS update period (%d) is too large for buffer size (%d) for device (%d) -
// decreasing"; the requested size is used either way.
int UseBufferSizeFor(const Ref<IInstanceData>& instance, int deviceNumber, int sizeMs);

class IBassNativePhysicalPlaybackDevice : public virtual IUpdateObject {
public:
  static constexpr const char* IID = "{3F6A9D21-8B4C-4E07-A5D2-1C9E7B0F4A68}";
  virtual int GetDeviceIndex() = 0;
  virtual QString GetDeviceName() = 0;
  virtual QString GetSummary() = 0;
  virtual TBassNativePlaybackDeviceMode GetMode() = 0;
  virtual void SetMode(TBassNativePlaybackDeviceMode value) = 0;
  virtual int GetSampleRate() = 0;
  virtual void SetSampleRate(int value) = 0;
  virtual int GetBufferSize() = 0;
  virtual void SetBufferSize(int value) = 0;
  virtual int GetMixerBufferSize() = 0;
  virtual void SetMixerBufferSize(int value) = 0;
  virtual TBassNativePlaybackDeviceOptions GetOptions() = 0;
  virtual void SetOptions(TBassNativePlaybackDeviceOptions value) = 0;
  // Keep the card open; `extraFlags` are accepted for the callers' sake and change nothing here.
  virtual void Acquire(uint32_t extraFlags) = 0;
  virtual void Release() = 0;
  virtual Ref<IInterface> CreateLocker(uint32_t extraFlags) = 0;
  // The shared mixer's channel (EAssertionFailed while there is none).
  virtual audio::Handle GetMixerChannel() = 0;
  // The mixer the open output plays, for sources that play on the card directly (their own stream
  // on their speaker pair); empty while the output is not open.
  virtual std::shared_ptr<audio::Mixer> GetOutputMixer() = 0;
};

class TBassNativePhysicalPlaybackDevice : public TBassPhysicalOutputDevice,
                                          public virtual IBassNativePhysicalPlaybackDevice {
public:
  // Reads the settings and registers the logical devices with the instance's playback devices.
  // A device that cannot be probed is logged ("Initializing audio device %d failed: %s") and
  // offers no logical devices.
  TBassNativePhysicalPlaybackDevice(const Ref<IInstanceData>& instance, int deviceIndex, audio::SoundCardInfo card);
  ~TBassNativePhysicalPlaybackDevice() override;
  void AfterConstruction() override;

  int GetDeviceIndex() override { return fDeviceIndex; }
  QString GetDeviceName() override { return fDeviceName; }
  QString GetSummary() override;
  TBassNativePlaybackDeviceMode GetMode() override;
  void SetMode(TBassNativePlaybackDeviceMode value) override;
  int GetSampleRate() override;
  void SetSampleRate(int value) override;
  int GetBufferSize() override;
  void SetBufferSize(int value) override;
  int GetMixerBufferSize() override;
  void SetMixerBufferSize(int value) override;
  TBassNativePlaybackDeviceOptions GetOptions() override;
  void SetOptions(TBassNativePlaybackDeviceOptions value) override;
  void Acquire(uint32_t extraFlags) override;
  void Release() override;
  Ref<IInterface> CreateLocker(uint32_t extraFlags) override;
  audio::Handle GetMixerChannel() override;
  std::shared_ptr<audio::Mixer> GetOutputMixer() override { return DeviceMixer(); }

  audio::Handle AcquirePlaybackDevice(int subDevice) override;
  void ReleasePlaybackDevice(int subDevice) override;

  int GetSpeakers() const { return fSpeakers; }
  // The device mixer while the card is open (direct layers are added to it); empty otherwise.
  std::shared_ptr<audio::Mixer> DeviceMixer();
  // Diagnostics and tests.
  int UseCount();
  bool IsCardOpen();
  // The card as listed at start (rates, speakers, smallest buffer); fixed for the object's life.
  const audio::SoundCardInfo& CardInfo() const { return fCard; }
  // The open card's output latency in ms; 0 while it is closed.
  int LatencyMs();

protected:
  // A card that stopped is let go and opened again, on the same device mixer, once it is back.
  bool CardGone() override;
  void DropCard() override;
  bool CanReopen() override;
  bool ReopenCard() override;
  QString LossName() override { return fDeviceName; }

private:
  void OpenCard();
  void CloseCard();

  int fDeviceIndex;
  audio::SoundCardInfo fCard;
  QString fDeviceName, fDriverName;
  int fSpeakers = 2;
  TBassNativePlaybackDeviceMode fMode = bndmHardwareMixing;
  int fSampleRate = kDefaultSharedSampleRate;
  int fBufferSize = kDefaultSharedBufferSize;
  int fMixerBufferSize = kDefaultSharedMixerBufferSize;
  TBassNativePlaybackDeviceOptions fOptions{bnpdoSampleFloat};
  int fUseCount = 0;
  std::shared_ptr<audio::Mixer> fDeviceMixer;
  std::unique_ptr<audio::SoundCardOutput> fOutput;
  int fMixerUseCount = 0;
};

// A logical output of a shared output in hardware-mixing mode: every source plays on a layer of
// its own, a stereo mixer on the output's speaker pair (0 = the default placement, the first two
// speakers; n = speakers 2n-1 and 2n).
class IBassNativeDirectPlaybackDevice : public virtual IPlaybackDevice {
public:
  static constexpr const char* IID = "{8E2C4B70-5A1D-4F93-B6E8-0D7A3C9F1B25}";
  virtual Ref<IBassNativePhysicalPlaybackDevice> GetPhysicalDevice() = 0;
  virtual int GetSpeakers() = 0;
};

class TBassNativeDirectPlaybackDevice : public TBassMixerSourceDevice, public virtual IBassNativeDirectPlaybackDevice {
public:
  TBassNativeDirectPlaybackDevice(const Ref<IInstanceData>& instance,
                                  Ref<TBassNativePhysicalPlaybackDevice> physicalDevice, int speakers,
                                  int speakersCount);
  ~TBassNativeDirectPlaybackDevice() override;

  QString GetID() override;
  QString GetDisplayName() override;
  QString GetSummary() override;
  QString GetDeviceClass() override { return QStringLiteral("BASS"); }
  Ref<IBassNativePhysicalPlaybackDevice> GetPhysicalDevice() override { return fPhysicalDevice; }
  int GetSpeakers() override { return fSpeakers; }
  // A new layer (a stereo mixer on the device's speakers) on every call.
  Ref<IBassMixer> GetMixer(int subDevice) override;

protected:
  Ref<IInterface> CreateLocker() override;

private:
  Ref<TBassNativePhysicalPlaybackDevice> fPhysicalDevice;
  int fSpeakers, fSpeakersCount;
};

}  // namespace velora
