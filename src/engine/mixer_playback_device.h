// The logical output players are assigned to: a group of consecutive channels (offset, count) of
// a physical output's mixer, divided into equal regions. It carves its own sub-mixer out of the
// parent's mixer when first used and frees it when the last user is gone, so an output costs
// nothing while nobody plays on it. Each source gets a slave mixer from GetMixer, which keeps the
// device open for the source's life and reports its activity up the mixer chain.
#pragma once

#include "engine/audio_device_base.h"
#include "engine/bass_mixer.h"
#include "engine/level_info.h"
#include "framework/byte_set.h"
#include "framework/time_values.h"

namespace velora {

class IBassAudioModule;
class IRecordDevice;
class IMultiPlaylist;

// Implemented by physical outputs: the mixer of a sub-device.
class IBassMixerProvider : public virtual IInterface {
public:
  static constexpr const char* IID = "{2B7E9C51-0D4A-4F3E-8C62-91A7E5D3B048}";
  virtual Ref<IBassMixer> GetMixer(int subDevice) = 0;
  virtual bool IsMixerMuted(int subDevice) = 0;
};

class IPlaybackDeviceAccess : public virtual IInterface {
public:
  static constexpr const char* IID = "{5D0A3E7F-1C2B-4A96-B8E4-63F0C9D12A7B}";
  // Opens the device (first user) and gives its mixer channel.
  virtual audio::Handle AcquirePlaybackDevice(int subDevice) = 0;
  virtual void ReleasePlaybackDevice(int subDevice) = 0;
  // The meter over the device's channels while it is open; empty while closed.
  virtual Ref<ILevelInfo> GetPlaybackLevelInfo(int subDevice) = 0;
};

class IBassMixerPlaybackDevice : public virtual IPlaybackDevice {
public:
  static constexpr const char* IID = "{A1E6F3C8-4B27-4D90-9E15-7C8B2F0D6E34}";
  // A new slave mixer that keeps the device open while it lives.
  virtual Ref<IBassMixer> GetMixer(int subDevice) = 0;
  // The stream, record-input and multi-item builders are IPlaybackDevice's.
};

// Holds a device open: acquires on creation, releases on destruction when the acquisition worked.
class TPlaybackDeviceAccessLocker final : public IInterface {
public:
  TPlaybackDeviceAccessLocker(Ref<IPlaybackDeviceAccess> device, int subDevice);
  ~TPlaybackDeviceAccessLocker() override;

private:
  bool fSuccess = false;
  Ref<IPlaybackDeviceAccess> fDevice;
  int fSubDevice;
};

class TBassMixerPlaybackDevice : public TBasePlaybackDevice,
                                 public virtual IBassMixerPlaybackDevice,
                                 public virtual IPlaybackDeviceAccess {
public:
  // The channel count must be a multiple of the region count (EAssertionFailed otherwise).
  TBassMixerPlaybackDevice(const Ref<IInstanceData>& instance, Ref<IBassMixerProvider> parentDevice,
                           int parentSubDevice, int channelOffset, int channelCount, int regionCount,
                           QString deviceClass, QString id, QString displayName, QString summary);
  ~TBassMixerPlaybackDevice() override;

  QString GetID() override { return fID; }
  QString GetDisplayName() override { return fDisplayName; }
  QString GetSummary() override { return fSummary; }
  QString GetDeviceClass() override { return fDeviceClass; }
  TPlaybackDeviceCapabilities GetCapabilities() override;
  bool IsMuted() override;

  audio::Handle AcquirePlaybackDevice(int subDevice) override;
  void ReleasePlaybackDevice(int subDevice) override;
  Ref<ILevelInfo> GetPlaybackLevelInfo(int subDevice) override;
  Ref<IBassMixer> GetMixer(int subDevice) override;

  // Source builders: each takes a slave mixer of its own and builds outside the device's lock.
  Ref<IAudioSource> BuildFileSource(const Ref<IPlaylistItem>& item, const QString& url) override;
  Ref<IAudioSource> BuildFileDataSource(const Ref<IPlaylistItem>& item, const Ref<IFileData>& data) override;
  Ref<IAudioSource> BuildNetworkStreamSource(const Ref<IPlaylistItem>& item, const QString& url, TTimeValue delay,
                                             TTimeValue fadeIn, int timeout) override;
  Ref<IAudioSource> BuildRecordDeviceSource(const Ref<IPlaylistItem>& item, const Ref<IRecordDevice>& device,
                                            TTimeValue delay, TTimeValue fadeIn, int timeout) override;
  Ref<IAudioSource> BuildMultiSource(const Ref<IPlaylistItem>& item, const Ref<IMultiPlaylist>& items,
                                     const TSetOfByte& regions, bool failsafe) override;
  // Every region; only devices of several regions (EAssertionFailed otherwise).
  Ref<IAudioSource> BuildMultiRegionSource(const Ref<IPlaylistItem>& item, const Ref<IMultiPlaylist>& items,
                                           bool failsafe) override;

  int GetRegionCount() const { return fRegionCount; }
  // The physical output whose mixer this device carves its channels from.
  Ref<IBassMixerProvider> GetParentDevice() const { return fParentDevice; }
  int GetChannelCount() const { return fChannelCount; }
  // The open sub-mixer's channel, 0 while closed (tests and diagnostics).
  audio::Handle MixerChannel();

protected:
  Ref<IInterface> CreateLocker() override;

private:
  Ref<IBassMixerProvider> fParentDevice;
  int fParentSubDevice, fChannelOffset, fChannelCount, fRegionCount;
  QString fDeviceClass, fID, fDisplayName, fSummary;
  Ref<IBassMixer> fParentMixer;
  std::shared_ptr<audio::Mixer> fMixerChannel;
  Ref<IBassMixer> fMixerInterface;
  int fMixerUseCount = 0;
  Ref<ILevelInfo> fLevelInfo;
};

}  // namespace velora
