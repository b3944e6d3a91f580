// The voice-tracking cart wall module ("VTCartwall"): it does nothing but be loaded. Its presence
// says that the voice-track recorder may take the cart wall over while it records, and so that
// the cart players get their voice-tracking output nodes.
#pragma once

#include "application/module.h"

namespace velora {

class IVTCartwallModule : public virtual IModule {
 public:
  static constexpr const char* IID = "{D2963290-1A77-45BD-8A08-8525E71B954C}";
};

class TVTCartwallModule : public TModule, public virtual IVTCartwallModule {
 public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
};

}  // namespace velora
