// "Encoder": the streaming module. It gives the factory the kinds of encoder connection.
#pragma once

#include "application/module.h"
#include "application/streaming_services.h"

namespace velora {

class TEncoderModule : public TModule, public virtual IEncoderModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass();

  // The streaming mixer is not built by this module yet: none.
  Ref<IBassStreamingEncoder> GetEncoder() override { return nullptr; }
};

}  // namespace velora
