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
#include "engine/devices/sound_card_input.h"

namespace velora {

class IBassWASAPIPhysicalRecordDevice : public virtual IUpdateObject {
 public:
  static constexpr const char* IID = "{8A1E4C7B-3D95-4F20-B6E8-C2D7A9F05B14}";
};

// The endpoint identifier and the name of a hardware or loopback input ("" for other cards).
QString HardwareInputEndpointID(const audio::SoundCardInfo& card);
QString HardwareInputName(const audio::SoundCardInfo& card);

class TBassWASAPIPhysicalRecordDevice : public TBaseSoundCardInput,
                                        public virtual IBassWASAPIPhysicalRecordDevice {
 public:
  // Reads the section "WASAPI Record Device <endpoint>"; EAssertionFailed for a card that is
  // neither a hardware nor a loopback input.
  TBassWASAPIPhysicalRecordDevice(const Ref<IInstanceData>& instance, int deviceIndex,
                                  audio::SoundCardInfo card);
  ~TBassWASAPIPhysicalRecordDevice() override;
  // Registers the logical record device "WASAPI:%s".
  void AfterConstruction() override;

  int GetDeviceIndex() const { return fDeviceIndex; }
  QString GetDeviceName() const { return fDeviceName; }
  QString GetDeviceID() const { return fDeviceID; }
  QString GetConfigSectionName() const;
  bool IsExclusive() const { return fEffectiveExclusive; }
  int GetEffectiveSampleRate() const { return fEffectiveSampleRate; }
  int GetEffectiveChannels() const { return fEffectiveChannels; }
  // "%s, Mode=%s, SampleRate=%d, Channels=%d, BufferSize=%d, Options=%s".
  QString GetSummary();

 protected:
  TOpenRequest OpenRequest() override;

 private:
  int fDeviceIndex;
  audio::SoundCardInfo fCard;
  QString fDeviceName, fDeviceID;
  int fSharedSampleRate = 0, fSharedChannels = 0;
  bool fExclusive = false;  // "Mode": "Shared" or "Exclusive"
  int fSampleRate = 0, fChannels = 0;
  int fBufferSize = 1000;  // inputs keep a longer buffer than outputs
  int fUpdatePeriod = 0;
  bool fEventDriven = false;
  bool fEffectiveExclusive = false;
  int fEffectiveSampleRate = 0, fEffectiveChannels = 0;
};

}  // namespace velora
