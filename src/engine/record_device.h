// Logical record devices: one per assignable input, a channel range of a physical input. Every
// consumer gets its own client stream, a split of the recording, so consumers never take data
// from one another. The physical input opens on the first acquisition and closes on the last.
#pragma once

#include <QMap>
#include <memory>

#include "application/virtual_wav.h"
#include "audiolib/split_stream.h"
#include "engine/audio_device_base.h"
#include "engine/level_info.h"
#include "engine/no_audio_device.h"

namespace velora {

class IFileDataRecorder;
class IWritableFileData;

class IBassRecordDevice : public virtual IRecordDevice {
public:
  static constexpr const char* IID = "{9C3F5A1D-2E84-4B76-A0C9-D81E7F2B6A53}";
  virtual void Acquire() = 0;
  virtual void Release() = 0;
  // "Device is not open" while not acquired.
  virtual int GetSamplerate() = 0;
  virtual int GetChannelCount() = 0;
  virtual TSampleFormat GetSampleFormat() = 0;
  // A new split of the recording over the device's channels (the library's stream flags).
  virtual audio::Handle CreateClientStream(uint32_t flags) = 0;
  // Frees a client stream this device made; other handles change nothing.
  virtual void FreeClientStream(audio::Handle stream) = 0;
  // Records this input into `fileData` until the recorder goes.
  virtual Ref<IFileDataRecorder> RecordToFileData(const Ref<IWritableFileData>& fileData) = 0;
};

// The buffer that a recording's client streams split: a recording input hands out a split of its
// fed buffer as its channel (the buffer itself has no handle), anything else is split as it is.
std::shared_ptr<audio::SplitSource> RecordingSplitSource(const std::shared_ptr<audio::Channel>& channel);

class TBassRecordDevice : public TBaseAudioDevice, public virtual IBassRecordDevice, public virtual ILevelInfo {
public:
  // The channel count must be a multiple of the region count (EAssertionFailed otherwise).
  TBassRecordDevice(const Ref<IInstanceData>& instance, Ref<IRecordDeviceAccess> parentDevice, int parentSubDevice,
                    int channelOffset, int channelCount, int regionCount, bool slaveMode, QString deviceClass,
                    QString id, QString displayName, QString summary);
  ~TBassRecordDevice() override;

  QString GetID() override { return fID; }
  QString GetDisplayName() override { return fDisplayName; }
  QString GetSummary() override { return fSummary; }
  QString GetDeviceClass() override { return fDeviceClass; }

  void Acquire() override;
  void Release() override;
  int GetSamplerate() override;
  int GetChannelCount() override { return fChannelCount; }
  TSampleFormat GetSampleFormat() override;
  audio::Handle CreateClientStream(uint32_t flags) override;
  void FreeClientStream(audio::Handle stream) override;
  // The parent's levels of this device's channels; empty while not acquired.
  void GetLevels(TLevelArray& levels) override;
  Ref<IFileDataRecorder> RecordToFileData(const Ref<IWritableFileData>& fileData) override;

  int UseCount();

private:
  Ref<IRecordDeviceAccess> fParentDevice;
  int fParentSubDevice, fChannelOffset, fChannelCount;
  [[maybe_unused]] int fRegionCount;
  bool fSlaveMode;
  QString fDeviceClass, fID, fDisplayName, fSummary;
  int fUseCount = 0;
  std::shared_ptr<audio::Channel> fParentChannel;
  audio::ChannelInfo fParentChannelInfo;
  Ref<ILevelInfo> fParentLevelInfo;
  QMap<audio::Handle, std::shared_ptr<audio::Channel>> fClientStreams;
};

}  // namespace velora
