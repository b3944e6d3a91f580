/*
 * Opens an output's sub-mixer on demand, counts its users and builds the sources that play into
 * it. Each builder first asks GetMixer for a slave mixer, which carries a locker; creating the
 * locker acquires the device and destroying it releases the device again. The first acquisition
 * carves the sub-mixer out of the parent's mixer and the last release removes it, so the life of
 * the sources decides how long the output is open. The open state (sub-mixer, its interface, the
 * parent's mixer, the meter and the use count) is shared by all users and is touched only under
 * the device's lock.
 */
#include "engine/mixer_playback_device.h"

#include "audiolib/mixer.h"
#include "engine/bass_audio_module.h"
#include "engine/bass_helpers.h"
#include "engine/http_stream_data.h"
#include "engine/mix_sources.h"
#include "engine/record_stream_data.h"
#include "engine/stream_multiplexer.h"
#include "framework/exception.h"

namespace velora {

TPlaybackDeviceAccessLocker::TPlaybackDeviceAccessLocker(Ref<IPlaybackDeviceAccess> device, int subDevice)
    : fDevice(std::move(device)), fSubDevice(subDevice) {
  // Refused before anything is acquired, so there is nothing to give back.
  if (subDevice < 0) throw ERangeError();
  fDevice->AcquirePlaybackDevice(subDevice);
  fSuccess = true;
}

TPlaybackDeviceAccessLocker::~TPlaybackDeviceAccessLocker() {
  // Pairs each successful acquisition with exactly one release. The locker also holds a reference
  // to the device, so the device still exists at this point.
  if (fSuccess) fDevice->ReleasePlaybackDevice(fSubDevice);
}

Ref<IAudioSource> TBassMixerSourceDevice::BuildFileSource(const Ref<IPlaylistItem>& item, const QString& url) {
  // Held in a local until the source has its own reference: if opening the file throws, the slave
  // mixer goes with it and the device is released again.
  Ref<IBassMixer> mixer = GetMixer(0);
  // Read at each build, so the option decides for this source only and leaves the ones already
  // built as they are.
  if (GetBassAudioModule(GetInstance())->GetOptions().Contains(boPitching))
    return TBassMixCueableSource::CreateFromURL<TBassFxMixCueableSource>(GetInstance(), item, GetID(), url, mixer);
  return TBassMixCueableSource::CreateFromURL(GetInstance(), item, GetID(), url, mixer);
}

Ref<IAudioSource> TBassMixerSourceDevice::BuildFileDataSource(const Ref<IPlaylistItem>& item,
                                                              const Ref<IFileData>& data) {
  Ref<IBassMixer> mixer = GetMixer(0);
  if (GetBassAudioModule(GetInstance())->GetOptions().Contains(boPitching))
    return TBassMixCueableSource::CreateFromFileData<TBassFxMixCueableSource>(GetInstance(), item, GetID(), data, mixer);
  return TBassMixCueableSource::CreateFromFileData(GetInstance(), item, GetID(), data, mixer);
}

Ref<IAudioSource> TBassMixerSourceDevice::BuildRecordDeviceSource(const Ref<IPlaylistItem>& item,
                                                                  const Ref<IRecordDevice>& device, TTimeValue delay,
                                                                  TTimeValue fadeIn, int timeout) {
  auto input = std::dynamic_pointer_cast<IBassRecordDevice>(device);
  // Checked before GetMixer, so an unsuitable input does not open the output.
  if (!input) throw Exception(QStringLiteral("The record device is not compatible with this output device"));
  Ref<IBassMixer> mixer = GetMixer(0);
  auto data = CreateObject<TBassRecordStreamData>(GetInstance(), input);
  return TBassMixStreamDataSource::Create(GetInstance(), item, GetID(), data, timeout, delay, fadeIn, mixer);
}

Ref<IAudioSource> TBassMixerSourceDevice::BuildNetworkStreamSource(const Ref<IPlaylistItem>& item, const QString& url,
                                                                   TTimeValue delay, TTimeValue fadeIn, int timeout) {
  // Fetched before the mixer, so a failure here leaves the output unopened.
  Ref<IBassStreamData> data = GetHTTPStreamData(GetInstance(), url);
  Ref<IBassMixer> mixer = GetMixer(0);
  return TBassMixStreamDataSource::Create(GetInstance(), item, GetID(), data, timeout, delay, fadeIn, mixer);
}

Ref<IAudioSource> TBassMixerSourceDevice::BuildMultiSource(const Ref<IPlaylistItem>& item,
                                                           const Ref<IMultiPlaylist>& items, const TSetOfByte& regions,
                                                           bool failsafe) {
  Ref<IBassMixer> mixer = GetMixer(0);
  return TBassMultiAudioSource::CreateWithMixer(GetInstance(), item, GetID(), items, regions, mixer, 0, failsafe);
}

TBassMixerPlaybackDevice::TBassMixerPlaybackDevice(const Ref<IInstanceData>& instance,
                                                   Ref<IBassMixerProvider> parentDevice, int parentSubDevice,
                                                   int channelOffset, int channelCount, int regionCount,
                                                   QString deviceClass, QString id, QString displayName,
                                                   QString summary)
    : TBassMixerSourceDevice(instance),
      fParentDevice(std::move(parentDevice)),
      fParentSubDevice(parentSubDevice),
      fChannelOffset(channelOffset),
      fChannelCount(channelCount),
      fRegionCount(regionCount),
      fDeviceClass(std::move(deviceClass)),
      fID(std::move(id)),
      fDisplayName(std::move(displayName)),
      fSummary(std::move(summary)) {
  // Six channels in two regions pass, with three channels each; five channels in two regions are
  // refused, and the device is never created.
  CheckRegionCount(channelCount, regionCount);
}

TBassMixerPlaybackDevice::~TBassMixerPlaybackDevice() { MarkDeleting(); }

TPlaybackDeviceCapabilities TBassMixerPlaybackDevice::GetCapabilities() {
  // The same limit as in BuildMultiRegionSource: one region alone does not count as multi-region.
  return fRegionCount >= 2 ? TPlaybackDeviceCapabilities{pdcMultiRegion} : TPlaybackDeviceCapabilities{};
}

// Asks the parent device and not the sub-mixer, so it also answers while this device is closed.
bool TBassMixerPlaybackDevice::IsMuted() { return fParentDevice->IsMixerMuted(fParentSubDevice); }

Ref<IInterface> TBassMixerPlaybackDevice::CreateLocker() {
  // Creating the locker already acquires the device. shared_from_this needs the device to be owned
  // by a shared pointer, so this cannot be called from its constructor or destructor.
  return std::make_shared<TPlaybackDeviceAccessLocker>(
      std::dynamic_pointer_cast<IPlaybackDeviceAccess>(shared_from_this()), 0);
}

audio::Handle TBassMixerPlaybackDevice::AcquirePlaybackDevice(int) {
  TUpdateScope scope(*this);
  // Only the first user builds the sub-mixer. The members are set after both creations have
  // succeeded and the count is raised last, so a failure leaves the device closed and the next
  // caller tries afresh.
  if (!fMixerChannel) {
    Ref<IBassMixer> parent = fParentDevice->GetMixer(fParentSubDevice);
    auto channel = velora::CreateSubMixer(parent->GetMixerChannel(), fChannelOffset, fChannelCount);
    fMixerInterface = CreateObject<TBassMixerWithParent>(GetInstance(), parent, channel, fRegionCount);
    fParentMixer = parent;
    fMixerChannel = channel;
  }
  ++fMixerUseCount;
  return fMixerChannel->GetHandle();
}

void TBassMixerPlaybackDevice::ReleasePlaybackDevice(int) {
  TUpdateScope scope(*this);
  // Tested before the decrement, so the count cannot fall below zero.
  if (fMixerUseCount <= 0) throw EAssertionFailed(QStringLiteral("Playback device released more often than acquired"));
  // With two sources the count goes 1, 2 on acquiring; the first release leaves 1 and returns
  // here, the second reaches 0 and closes the device.
  if (--fMixerUseCount > 0) return;
  // The meter was made for the sub-mixer's handle, so it goes before the channel does.
  fLevelInfo.reset();
  fMixerInterface.reset();  // reports itself inactive to the parent when sources were still active
  if (fMixerChannel && fParentMixer) {
    // The parent may have no channel any more, and then there is nothing to remove the sub-mixer
    // from.
    if (auto parent = fParentMixer->GetMixerChannel()) {
      try {
        // Needs the sub-mixer's channel, so it comes before the resets below. A library error is
        // swallowed so that those resets still run and the next acquisition finds a closed device.
        BassCall("BASS_StreamFree", [&] { parent->RemoveSource(*fMixerChannel); });
      } catch (const EBassAudio&) {
        // The parent let it go already.
      }
    }
  }
  fMixerChannel.reset();
  fParentMixer.reset();
}

Ref<ILevelInfo> TBassMixerPlaybackDevice::GetPlaybackLevelInfo(int) {
  TUpdateScope scope(*this);
  // Made on the first request and shared until the device closes; asking for it does not open the
  // device. After a reopening a new meter is made, so callers have to ask again.
  if (!fLevelInfo && fMixerChannel)
    fLevelInfo = CreateObject<TBassLevelInfo>(GetInstance(), fMixerChannel->GetHandle(), -999);
  return fLevelInfo;
}

Ref<IBassMixer> TBassMixerPlaybackDevice::GetMixer(int subDevice) {
  if (subDevice != 0) throw EAssertionFailed(QStringLiteral("Mixer playback devices have sub-device 0 only"));
  TUpdateScope scope(*this);
  // Has to come before the next line: on a closed device this is what creates fMixerInterface. It
  // takes the device's lock again on the same thread, so that lock must allow nesting. If creating
  // the slave mixer fails, the locker's destruction undoes the acquisition.
  Ref<IInterface> locker = CreateLocker();
  return CreateObject<TBassSlaveMixer>(GetInstance(), fMixerInterface, locker);
}

Ref<IAudioSource> TBassMixerPlaybackDevice::BuildMultiRegionSource(const Ref<IPlaylistItem>& item,
                                                                   const Ref<IMultiPlaylist>& items, bool failsafe) {
  if (fRegionCount <= 1) throw EAssertionFailed(QStringLiteral("A multi-region source needs a device of several regions"));
  return BuildMultiSource(item, items, FullByteSet(), failsafe);
}

audio::Handle TBassMixerPlaybackDevice::MixerChannel() {
  TReadScope scope(*this);
  // Only a snapshot: the handle does not keep the device open and may be gone once the lock is
  // released.
  return fMixerChannel ? fMixerChannel->GetHandle() : 0;
}

}  // namespace velora
