/*
 * Gives each consumer of a physical input its own split of the recording, cut down to this
 * device's channel range. A use count ties the parts together: the first Acquire opens the parent
 * and caches its channel, format and level info, the last Release drops them, and a client stream
 * holds one use of its own. The map of streams keeps them referenced until FreeClientStream or the
 * destructor. Sample rate and format queries throw while the input is closed, whereas the levels
 * just come back empty.
 */
#include "engine/record_device.h"

#include "audiolib/split_stream.h"
#include "engine/bass_helpers.h"
#include "engine/file_recorder.h"
#include "framework/exception.h"

namespace velora {

// A split is traced back to the source it was cut from, so a new client stream becomes its sibling
// and not a split of a split.
std::shared_ptr<audio::SplitSource> RecordingSplitSource(const std::shared_ptr<audio::Channel>& channel) {
  if (auto split = std::dynamic_pointer_cast<audio::SplitChannel>(channel)) return split->Source();
  return audio::SplitSource::Of(channel);
}

TBassRecordDevice::TBassRecordDevice(const Ref<IInstanceData>& instance, Ref<IRecordDeviceAccess> parentDevice,
                                     int parentSubDevice, int channelOffset, int channelCount, int regionCount,
                                     bool slaveMode, QString deviceClass, QString id, QString displayName,
                                     QString summary)
    : TBaseAudioDevice(instance),
      fParentDevice(std::move(parentDevice)),
      fParentSubDevice(parentSubDevice),
      fChannelOffset(channelOffset),
      fChannelCount(channelCount),
      fRegionCount(regionCount),
      fSlaveMode(slaveMode),
      fDeviceClass(std::move(deviceClass)),
      fID(std::move(id)),
      fDisplayName(std::move(displayName)),
      fSummary(std::move(summary)) {
  CheckRegionCount(channelCount, regionCount);
}

TBassRecordDevice::~TBassRecordDevice() {
  MarkDeleting();
  // Counted before the map is emptied, because each stream took one use in CreateClientStream. The
  // test of fUseCount below keeps Release from throwing in the destructor.
  const int streams = fClientStreams.size();
  fClientStreams.clear();
  for (int i = 0; i < streams && fUseCount > 0; ++i) Release();
}

void TBassRecordDevice::Acquire() {
  TUpdateScope scope(*this);
  if (fUseCount == 0) {
    const audio::Handle handle = fParentDevice->AcquireRecordDevice(fParentSubDevice);
    auto channel = audio::Channel::FromHandle(handle);
    // The parent gets its device back before the error is raised. The count is still 0 here, so a
    // later Acquire tries to open the input again.
    if (!channel) {
      fParentDevice->ReleaseRecordDevice(fParentSubDevice);
      RaiseBassError(QStringLiteral("BASS_ChannelGetInfo"), int(audio::ErrorCode::InvalidHandle));
    }
    fParentChannel = channel;
    fParentChannelInfo = channel->Info();
    fParentLevelInfo = fParentDevice->GetRecordLevelInfo(fParentSubDevice);
  }
  ++fUseCount;
}

void TBassRecordDevice::Release() {
  TUpdateScope scope(*this);
  if (fUseCount <= 0) throw EAssertionFailed(QStringLiteral("Record device released more often than acquired"));
  if (--fUseCount > 0) return;
  // Only the last release gets here: with a count of 2, the first call returns above and the
  // second closes the input.
  fParentDevice->ReleaseRecordDevice(fParentSubDevice);
  fParentChannel.reset();
  fParentChannelInfo = {};
  fParentLevelInfo.reset();
}

int TBassRecordDevice::UseCount() {
  TReadScope scope(*this);
  return fUseCount;
}

int TBassRecordDevice::GetSamplerate() {
  TReadScope scope(*this);
  if (!fParentChannel) throw Exception(QStringLiteral("Device is not open"));
  return fParentChannelInfo.sampleRate;
}

TSampleFormat TBassRecordDevice::GetSampleFormat() {
  TReadScope scope(*this);
  if (!fParentChannel) throw Exception(QStringLiteral("Device is not open"));
  return sfFloat;  // the library carries float samples throughout
}

audio::Handle TBassRecordDevice::CreateClientStream(uint32_t) {
  TUpdateScope scope(*this);
  // Takes the stream's own use and opens the input if needed, which fills fParentChannelInfo
  // before the test below reads it.
  Acquire();
  try {
    audio::SplitOptions options;
    // Only a part of the parent needs a map: offset 2 with 2 channels gives the map 2, 3, while
    // offset 0 with all channels leaves it empty.
    if (fChannelOffset != 0 || fChannelCount != fParentChannelInfo.channels)
      for (int c = fChannelOffset; c < fChannelOffset + fChannelCount; ++c) options.channelMap.push_back(c);
    options.slave = fSlaveMode;
    std::shared_ptr<audio::Channel> split = BassCall("BASS_Split_StreamCreate", [&] {
      return std::shared_ptr<audio::Channel>(RecordingSplitSource(fParentChannel)->CreateSplit(options));
    });
    fClientStreams.insert(split->GetHandle(), split);
    return split->GetHandle();
  } catch (...) {
    Release();
    throw;
  }
}

void TBassRecordDevice::FreeClientStream(audio::Handle stream) {
  TUpdateScope scope(*this);
  // Returning before Release means that freeing a handle twice cannot take away the use of another
  // stream.
  if (!fClientStreams.contains(stream)) return;
  fClientStreams.remove(stream);
  Release();
}

Ref<IFileDataRecorder> TBassRecordDevice::RecordToFileData(const Ref<IWritableFileData>& fileData) {
  // The recorder gets a shared reference to this device, so the device must itself be held by a
  // shared pointer.
  return CreateObject<TBassFileDataRecorder>(GetInstance(), std::dynamic_pointer_cast<IBassRecordDevice>(shared_from_this()),
                                             fileData);
}

void TBassRecordDevice::GetLevels(TLevelArray& levels) {
  TReadScope scope(*this);
  if (!fParentLevelInfo) {
    levels.clear();
    return;
  }
  TLevelArray parent;
  fParentLevelInfo->GetLevels(parent);
  if (int(parent.size()) == fChannelCount) {
    levels = parent;
    return;
  }
  levels = TLevelArray(fChannelCount, 0.0f);
  // Channels past the end of the parent's array keep level 0: with offset 2, two channels and
  // three parent levels, the first takes parent[2] and the second stays 0.
  for (int c = 0; c < fChannelCount && fChannelOffset + c < int(parent.size()); ++c) levels[c] = parent[fChannelOffset + c];
}

}  // namespace velora
