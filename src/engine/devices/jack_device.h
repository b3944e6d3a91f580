// The JACK server as a multi-channel device: its system ports are the device's channels. The
// object reads its settings (category "bass", section "ASIO Device %d"), splits the outputs and the
// inputs into channel groups by two group texts, and registers one mixer playback device per
// output group ("ASIO:%d:1/2") and one record device per input group. While any of them is used,
// the device runs: one mixer feeds every enabled output port (playback sub-device 0), and one
// recording of every enabled input port (record sub-device 1) feeds the record devices' readers.
// The first user of either direction starts both.
//
// A JACK server runs at its own rate; the device plays and records at that rate whatever the
// configured one, with a warning when they differ.
//
// Loss: when the server goes while the device runs, the device says so once in the system log,
// tells its observers (device_loss.h) and lets its clients go; its sources stay where they are,
// silent, its record devices' readers get nothing, and both directions open again on the same
// mixer and recording as soon as a server is back.
#pragma once

#include <QList>
#include <QStringList>
#include <memory>

#include "audiolib/devices/sound_card.h"
#include "engine/devices/physical_output_device.h"
#include "engine/mixer_playback_device.h"
#include "engine/no_audio_device.h"
#include "framework/enum_helpers.h"

namespace velora::audio {
class Mixer;
class SoundCardOutput;
class SoundCardInput;
class SplitSource;
}  // namespace velora::audio

namespace velora {

VELORA_ENUM(TBassASIODeviceOption, "bado", (badoIgnoreDevice, badoSampleFloat, badoSeparateThread),
            ("Ignore this device", "Use floating point data (32-bit float samples)", "Use a separate thread for processing."))
using TBassASIODeviceOptions = TSet<TBassASIODeviceOption>;

inline constexpr int ASIO_SUBDEVICE_PLAYBACK = 0;
inline constexpr int ASIO_SUBDEVICE_RECORD = 1;

// The 0-based channels of a group text over `channelCount` channels, in group order, checked:
// an empty text is consecutive pairs (an odd last channel in none), "-" no group. A channel used
// twice raises "Channel %d is used twice in %s configuration", one outside 1 .. channelCount
// "Invalid channel %d in %s configuration" (`direction` "output" or "input"; the channel as
// written).
QList<QList<int>> CheckedChannelGroups(const QString& text, int channelCount, const QString& direction);

class IBassASIOPhysicalDevice : public virtual IInterface {
public:
  static constexpr const char* IID = "{B5D17E3A-2C96-4F48-9A0B-7E63C1D8F254}";
  virtual int GetDeviceIndex() = 0;
  virtual QString GetDeviceName() = 0;
  virtual QString GetSummary() = 0;
  virtual bool IsIgnored() = 0;
  virtual int GetSampleRate() = 0;
  virtual void SetSampleRate(int value) = 0;
  virtual int GetBufferSize() = 0;
  virtual void SetBufferSize(int value) = 0;
  virtual TBassASIODeviceOptions GetOptions() = 0;
  virtual void SetOptions(TBassASIODeviceOptions value) = 0;
  virtual QString GetOutputChannelGroups() = 0;
  virtual void SetOutputChannelGroups(const QString& value) = 0;
  virtual QString GetInputChannelGroups() = 0;
  virtual void SetInputChannelGroups(const QString& value) = 0;
  virtual QStringList GetOutputChannelNames() = 0;
  virtual QStringList GetInputChannelNames() = 0;
  virtual void InitDevice() = 0;
  virtual void FreeDevice() = 0;
  virtual void Acquire() = 0;
  virtual void Release() = 0;
};

class TBassASIOPhysicalDevice : public TBassPhysicalOutputDevice,
                                public virtual IBassASIOPhysicalDevice,
                                public virtual IRecordDeviceAccess {
public:
  TBassASIOPhysicalDevice(const Ref<IInstanceData>& instance, int deviceIndex, audio::SoundCardInfo card);
  ~TBassASIOPhysicalDevice() override;
  // Registers the logical devices (unless ignored); failures are logged
  // ("Error initializing ASIO device %d: %s") and keep the devices registered before them.
  void AfterConstruction() override;

  int GetDeviceIndex() override { return fDeviceIndex; }
  QString GetDeviceName() override { return fDeviceName; }
  QString GetSummary() override;
  bool IsIgnored() override { return fIsIgnored; }
  int GetSampleRate() override;
  void SetSampleRate(int value) override;
  int GetBufferSize() override;
  void SetBufferSize(int value) override;
  TBassASIODeviceOptions GetOptions() override;
  void SetOptions(TBassASIODeviceOptions value) override;
  QString GetOutputChannelGroups() override;
  void SetOutputChannelGroups(const QString& value) override;
  QString GetInputChannelGroups() override;
  void SetInputChannelGroups(const QString& value) override;
  QStringList GetOutputChannelNames() override;
  QStringList GetInputChannelNames() override;
  void InitDevice() override;
  void FreeDevice() override;
  void Acquire() override;
  void Release() override;

  audio::Handle AcquirePlaybackDevice(int subDevice) override;
  void ReleasePlaybackDevice(int subDevice) override;
  audio::Handle AcquireRecordDevice(int subDevice) override;
  void ReleaseRecordDevice(int subDevice) override;
  Ref<ILevelInfo> GetRecordLevelInfo(int subDevice) override;

  // 0-based device channels in use, in group order (tests and diagnostics).
  QList<int> EnabledOutputChannels();
  QList<int> EnabledInputChannels();
  int UseCount();
  // The server as listed at start (name, port counts, rate, period); fixed for the object's life.
  const audio::SoundCardInfo& CardInfo() const { return fCard; }
  // Both directions' clients are open (false while the server is away).
  bool IsRunning();
  // The server went while the device ran and has not come back yet.
  bool IsLost();

protected:
  // A server that went is noticed (logged once) and the clients open again once it is back.
  bool CardGone() override;
  void DropCard() override;
  bool ReopenCard() override;
  QString LossName() override { return fDeviceName; }

private:
  void Shutdown();
  // Opens what is enabled and not open yet (the first time, and again after a loss).
  void OpenClients();

  int fDeviceIndex;
  audio::SoundCardInfo fCard;
  QString fDeviceName, fDriverName;
  bool fIsIgnored = false;
  int fSampleRate = 44100;
  int fBufferSize = 0;  // frames; 0 = the server's own period
  TBassASIODeviceOptions fOptions{badoIgnoreDevice, badoSampleFloat};
  QStringList fOutputChannelNames, fInputChannelNames;
  QList<int> fEnabledOutputChannels, fEnabledInputChannels;
  QString fOutputChannelGroups, fInputChannelGroups;
  int fInitCount = 0;
  int fUseCount = 0;
  std::unique_ptr<audio::SoundCardOutput> fOutput;
  std::unique_ptr<audio::SoundCardInput> fInput;
  // The buffer the inputs record into, kept while the device runs (also across a loss).
  std::shared_ptr<audio::SplitSource> fRecordBuffer;
  // Stands for the recording towards the record devices: their readers are splits of it.
  std::shared_ptr<audio::Channel> fRecordChannel;
  int fRate = 0;
  int fBufferMs = 0;
  Ref<ILevelInfo> fRecordLevelInfo;
};

}  // namespace velora
