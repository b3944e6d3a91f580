// Hardware and loopback inputs, as endpoints with a mode:
// - an ALSA hardware device ("hw:"), recorded in shared mode in the device's own format, or in
//   exclusive mode in the configured rate and channel count (refused by the card when it cannot
//   do them);
// - the monitor source of a sound server's output (PulseAudio or PipeWire), a loopback input that
//   records what that output plays.
// The endpoint identifier stays the same from run to run and when other cards come or go:
// "CARD=<ALSA card ID>,DEV=<device>" for hardware, the monitor source's name
// ("<sink>.monitor") for loopback. It gives the logical device's identifier "WASAPI:%s" and the
// settings section "WASAPI Record Device %s" of category "bass".
#pragma once

#include <QString>

#include "audiolib/devices/sound_card.h"
#include "engine/devices/hardware_output_device.h"
#include "engine/devices/sound_card_input.h"

namespace velora {

class IBassWASAPIPhysicalRecordDevice : public virtual IUpdateObject {
 public:
  static constexpr const char* IID = "{8A1E4C7B-3D95-4F20-B6E8-C2D7A9F05B14}";
};

// The endpoint identifier and the name of a hardware or loopback input ("" for other cards).
QString HardwareInputEndpointID(const audio::SoundCardInfo& card);
QString HardwareInputName(const audio::SoundCardInfo& card);

// The settings are those of the hardware outputs (IBassWASAPIPhysicalDevice), so that one page
// edits both; like theirs, mode, rate and channel count take effect at the next start.
class TBassWASAPIPhysicalRecordDevice : public TBaseSoundCardInput,
                                        public virtual IBassWASAPIPhysicalRecordDevice,
                                        public virtual IBassWASAPIPhysicalDevice {
 public:
  // Reads the section "WASAPI Record Device <endpoint>"; EAssertionFailed for a card that is
  // neither a hardware nor a loopback input.
  TBassWASAPIPhysicalRecordDevice(const Ref<IInstanceData>& instance, int deviceIndex,
                                  audio::SoundCardInfo card);
  ~TBassWASAPIPhysicalRecordDevice() override;
  // Registers the logical record device "WASAPI:%s".
  void AfterConstruction() override;

  int GetDeviceIndex() override { return fDeviceIndex; }
  QString GetDeviceName() override { return fDeviceName; }
  QString GetDeviceID() override { return fDeviceID; }
  bool GetIsDefault() override { return fCard.isDefaultInput; }
  int GetSharedSampleRate() override { return fSharedSampleRate; }
  int GetSharedChannels() override { return fSharedChannels; }
  QString GetConfigSectionName() override;
  // "%s, Mode=%s, SampleRate=%d, Channels=%d, BufferSize=%d, Options=%s".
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

  bool IsExclusive() const { return fEffectiveExclusive; }
  int GetEffectiveSampleRate() const { return fEffectiveSampleRate; }
  int GetEffectiveChannels() const { return fEffectiveChannels; }

 protected:
  TOpenRequest OpenRequest() override;

 private:
  int fDeviceIndex;
  audio::SoundCardInfo fCard;
  QString fDeviceName, fDeviceID;
  int fSharedSampleRate = 0, fSharedChannels = 0;
  TWASAPIMode fMode = wmShared;  // "Mode": "Shared" or "Exclusive"
  int fSampleRate = 0, fChannels = 0;
  int fBufferSize = 1000;  // inputs keep a longer buffer than outputs
  int fUpdatePeriod = 0;
  TWASAPIOptions fOptions;
  bool fEffectiveExclusive = false;
  int fEffectiveSampleRate = 0, fEffectiveChannels = 0;
};

}  // namespace velora
