// Shared inputs: the recording devices that several programs use at once, ALSA's "default",
// "pulse" and "pipewire" devices and its "dsnoop" plug-in. Each has a fixed number by its name,
// so that its identifier "BASS:%d" and its section "Record Device %d" of category "bass" stay the
// same whatever else is plugged in or running:
//   0 "default", 1 "pulse", 2 "pipewire", 3 "dsnoop".
// Each registers one logical record device over all its configured channels.
#pragma once

#include <QString>
#include <vector>

#include "engine/devices/sound_card_input.h"
#include "framework/enum_helpers.h"

namespace velora {

VELORA_ENUM(TBassNativeRecordDeviceOption, "bnrdo", (bnrdoSampleFloat),
            ("Use floating point data (32-bit float samples)"))
using TBassNativeRecordDeviceOptions = TSet<TBassNativeRecordDeviceOption>;

class IBassNativeRecordDevice : public virtual IUpdateObject {
 public:
  static constexpr const char* IID = "{2F6D9B3A-8C41-4E7A-B5D2-70A1E9C43F86}";
  virtual QString GetDeviceName() = 0;
  virtual int GetSampleRate() = 0;
  virtual void SetSampleRate(int value) = 0;
  virtual int GetChannels() = 0;
  virtual void SetChannels(int value) = 0;
  virtual TBassNativeRecordDeviceOptions GetOptions() = 0;
  virtual void SetOptions(TBassNativeRecordDeviceOptions value) = 0;
};

// The ALSA device names of the shared inputs, in number order.
const std::vector<QString>& SharedInputDeviceNames();
// The fixed number of a shared input's ALSA device name; -1 for any other name.
int SharedInputDeviceNumber(const QString& alsaName);

class TBassNativeRecordDevice : public TBaseSoundCardInput, public virtual IBassNativeRecordDevice {
 public:
  // `number` is the device's fixed number, `cardID` the sound card it records from
  // ("ALSA:pulse"), `deviceName` the name the system gives it. Reads section "Record Device %d".
  TBassNativeRecordDevice(const Ref<IInstanceData>& instance, int number, QString cardID,
                          QString deviceName);
  ~TBassNativeRecordDevice() override;
  // Registers the logical record device "BASS:%d" in the instance's record devices.
  void AfterConstruction() override;

  int GetNumber() const { return fDevice; }
  QString GetDeviceName() override { return fDeviceName; }
  int GetSampleRate() override;
  void SetSampleRate(int value) override;
  int GetChannels() override;
  void SetChannels(int value) override;
  TBassNativeRecordDeviceOptions GetOptions() override;
  void SetOptions(TBassNativeRecordDeviceOptions value) override;
  // "<device name>, Options=<options>".
  QString GetSummary();

 protected:
  TOpenRequest OpenRequest() override;

 private:
  int fDevice;
  QString fCardID;
  QString fDeviceName;
  int fSampleRate = 44100;
  int fChannels = 2;
  TBassNativeRecordDeviceOptions fOptions;
};

}  // namespace velora
