// A record input as live stream data: every listener (a live-feed item on the air, an encoder, the
// aircheck recorder) gets a split of the input of its own, started with the module's recording
// pre-buffer. The input stays acquired for the object's whole life, so it keeps running between
// items.
#pragma once

#include "engine/record_device.h"
#include "engine/stream_data.h"

namespace velora {

class IBassAudioModule;

class TBassRecordStreamData : public TUpdateObject, public virtual IBassStreamData {
public:
  TBassRecordStreamData(const Ref<IInstanceData>& instance, Ref<IBassRecordDevice> device);
  ~TBassRecordStreamData() override;

  QString GetDescription() override;
  audio::Handle GetClientStream(unsigned flags) override;
  void FreeClientStream(audio::Handle handle) override;
  bool HasDynamicTitle() override { return false; }
  QString GetDynamicTitle() override { return {}; }

private:
  Ref<IBassRecordDevice> fDevice;
  bool fSuccess = false;
  Ref<IBassAudioModule> fModule;
};

}  // namespace velora
