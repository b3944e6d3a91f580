// "Encoder": the streaming module. It gives the factory the kinds of encoder connection, declares
// the streaming mixer's device slots, and in instances that play audio creates the one streaming
// mixer and registers its inputs as playback devices and its master mixes as record devices
// (device class "Encoder"), so that players and recorders use it like any output or input.
#pragma once

#include "application/module.h"
#include "application/streaming_services.h"

namespace velora {

class TBassStreamingEncoder;

class TEncoderModule : public TModule, public virtual IEncoderModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass();

  void Initialize() override;
  void Finalize() override;
  // None in instances without the audio part.
  Ref<IBassStreamingEncoder> GetEncoder() override;
  Ref<IStrings> GetCommandList() override;

private:
  void DeclareDeviceSlots();
  void RegisterDevices();

  Ref<TBassStreamingEncoder> fEncoder;
};

}  // namespace velora
