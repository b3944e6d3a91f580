// A hardware output: an ALSA hardware device (a card's PCM device, "hw:PCH,0"), identified by its
// endpoint identifier "<card ID>,<device>" (stable while cards come and go). Settings in category
// "bass", section "WASAPI Playback Device %s". Two modes:
// - shared: the device's own format (its default rate, its channels), ALSA converting for us;
// - exclusive: the configured sample rate and channel count on the hardware as it is, refused
//   ("BASS_WASAPI_Init: unsupported sample format (BASS error 6)") when the card cannot do them.
// Mode, rate and channel count are fixed at creation (the logical devices depend on them); the
// output registers a mixer playback device over all its channels and one per channel pair, and
// plays one mixer while any of them is used.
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

VELORA_ENUM(TWASAPIMode, "wm", (wmShared, wmExclusive), ("Shared", "Exclusive"))
VELORA_ENUM(TWASAPIOption, "wo", (woEventDrivenBuffering), ("Use event-driven buffering"))
using TWASAPIOptions = TSet<TWASAPIOption>;

// Raises EBassAudio "BASS_WASAPI_Init: unsupported sample format" unless the card plays
// `channels` channels at `sampleRate` as it is (exclusive mode).
void CheckExclusiveFormat(const audio::SoundCardInfo& card, int sampleRate, int channels);

class IBassWASAPIPhysicalDevice : public virtual IUpdateObject {
public:
  static constexpr const char* IID = "{D84E1B6F-3A27-4C90-8E5D-2F1B7C6A9E03}";
  virtual int GetDeviceIndex() = 0;
  virtual QString GetDeviceName() = 0;
  virtual QString GetDeviceID() = 0;
  virtual bool GetIsDefault() = 0;
  virtual int GetSharedSampleRate() = 0;
  virtual int GetSharedChannels() = 0;
  virtual QString GetConfigSectionName() = 0;
  virtual QString GetSummary() = 0;
  virtual TWASAPIMode GetMode() = 0;
  virtual void SetMode(TWASAPIMode value) = 0;
  virtual int GetSampleRate() = 0;
  virtual void SetSampleRate(int value) = 0;
  virtual int GetChannels() = 0;
  virtual void SetChannels(int value) = 0;
  virtual int GetBufferSize() = 0;
  virtual void SetBufferSize(int value) = 0;
  virtual int GetUpdatePeriod() = 0;
  virtual void SetUpdatePeriod(int value) = 0;
  virtual TWASAPIOptions GetOptions() = 0;
  virtual void SetOptions(TWASAPIOptions value) = 0;
};

// A hardware endpoint and its settings.
class TBaseBassWASAPIPhysicalDevice : public TBassPhysicalOutputDevice, public virtual IBassWASAPIPhysicalDevice {
public:
  TBaseBassWASAPIPhysicalDevice(const Ref<IInstanceData>& instance, int deviceIndex, QString endpointID,
                                audio::SoundCardInfo card, bool isDefault, int presetBufferSize, int presetChannels);
  // Reads the settings of GetConfigSectionName and fixes the effective values.
  void AfterConstruction() override;

  int GetDeviceIndex() override { return fDeviceIndex; }
  QString GetDeviceName() override { return fDeviceName; }
  QString GetDeviceID() override { return fDeviceID; }
  bool GetIsDefault() override { return fIsDefault; }
  int GetSharedSampleRate() override { return fSharedSampleRate; }
  int GetSharedChannels() override { return fSharedChannels; }
  QString GetSummary() override;
  TWASAPIMode GetMode() override;
  void SetMode(TWASAPIMode value) override;
  int GetSampleRate() override;
  void SetSampleRate(int value) override;
  int GetChannels() override;
  void SetChannels(int value) override;
  int GetBufferSize() override;
  void SetBufferSize(int value) override;
  int GetUpdatePeriod() override;
  void SetUpdatePeriod(int value) override;
  TWASAPIOptions GetOptions() override;
  void SetOptions(TWASAPIOptions value) override;

  TWASAPIMode EffectiveMode() const { return fEffectiveMode; }
  int EffectiveSampleRate() const { return fEffectiveSampleRate; }
  int EffectiveChannels() const { return fEffectiveChannels; }

protected:
  int fDeviceIndex;
  audio::SoundCardInfo fCard;
  QString fDeviceName, fDeviceID;
  bool fIsDefault;
  int fSharedSampleRate = 0, fSharedChannels = 0;
  TWASAPIMode fMode = wmShared;
  int fSampleRate = 0, fChannels = 0, fBufferSize = 0, fUpdatePeriod = 0;
  TWASAPIOptions fOptions;
  TWASAPIMode fEffectiveMode = wmShared;
  int fEffectiveChannels = 0, fEffectiveSampleRate = 0;
};

class TBassWASAPIPhysicalPlaybackDevice : public TBaseBassWASAPIPhysicalDevice {
public:
  TBassWASAPIPhysicalPlaybackDevice(const Ref<IInstanceData>& instance, int deviceIndex, QString endpointID,
                                    audio::SoundCardInfo card);
  ~TBassWASAPIPhysicalPlaybackDevice() override;
  // Registers the logical devices.
  void AfterConstruction() override;

  QString GetConfigSectionName() override;
  audio::Handle AcquirePlaybackDevice(int subDevice) override;
  void ReleasePlaybackDevice(int subDevice) override;

protected:
  // Loss is not watched on hardware outputs: the name is only for the interface.
  QString LossName() override { return fDeviceName; }

private:
  void StopAndFree();

  int fMixerUseCount = 0;
  std::unique_ptr<audio::SoundCardOutput> fOutput;
};

}  // namespace velora
