/*
 * Offers a record device as live stream data. The device is acquired in the constructor and
 * released in the destructor, so listeners come and go on an open input. GetClientStream takes a
 * new split from the device and resets it to begin with the module's pre-buffer.
 */
#include "engine/record_stream_data.h"

#include "audiolib/split_stream.h"
#include "engine/bass_audio_module.h"
#include "engine/bass_helpers.h"

namespace velora {

TBassRecordStreamData::TBassRecordStreamData(const Ref<IInstanceData>& instance, Ref<IBassRecordDevice> device)
    : TUpdateObject(instance), fDevice(std::move(device)) {
  fDevice->Acquire();
  fSuccess = true;
  fModule = GetBassAudioModule(instance);
}

TBassRecordStreamData::~TBassRecordStreamData() {
  MarkDeleting();
  if (fSuccess) fDevice->Release();
}

QString TBassRecordStreamData::GetDescription() { return fDevice->GetDisplayName(); }

audio::Handle TBassRecordStreamData::GetClientStream(unsigned flags) {
  const audio::Handle handle = fDevice->CreateClientStream(flags);
  try {
    auto split = std::dynamic_pointer_cast<audio::SplitChannel>(audio::Channel::FromHandle(handle));
    // The reset works on splits only; for another kind of channel the error leads to the catch
    // below.
    if (!split) RaiseBassError(QStringLiteral("BASS_Split_StreamReset"), int(audio::ErrorCode::InvalidHandle));
    const int prebuffer = fModule->GetDefaultRecordingPrebufferLength();
    BassCall("BASS_Split_StreamResetEx", [&] { return audio::ResetSplitWithPrebuffer(*split, prebuffer); });
  } catch (...) {
    // The caller never learns this handle, so it has to be freed here.
    fDevice->FreeClientStream(handle);
    throw;
  }
  return handle;
}

void TBassRecordStreamData::FreeClientStream(audio::Handle handle) { fDevice->FreeClientStream(handle); }

}  // namespace velora
