// The cart wall module ("Cartwall"): its presence says the instance has a cart wall. It gives the
// factory the cart kinds a page file names by class ("Audio") and registers the cart players'
// nodes in the audio device configuration. The playout instance makes the cart wall control when
// this module is loaded and the cart wall is enabled ("Velora"/"Cartwall"/"Enabled").
#pragma once

#include "application/module.h"

namespace velora {

class ICartwallModule : public virtual IModule {
public:
  static constexpr const char* IID = "{D57A3E19-84C6-4B20-9F1E-6A0C2B7D8E45}";
  // Registers the common nodes "Cartwall_OnAir", "Cartwall_PFL", "Cartwall_VT" and, for each cart
  // number n up to iPlayerCount, "Cartwall_<n>_OnAir", "_PFL" and "_VT" (the players' nodes),
  // after removing the ones registered before.
  virtual void RecreateDeviceConfig(int iPlayerCount) = 0;
};

class TCartwallModule : public TModule, public virtual ICartwallModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  // Registers the classes, then the device nodes for the configured cart count.
  void Initialize() override;
  void RecreateDeviceConfig(int iPlayerCount) override;
};

// The instance's cart wall module; nullptr when it is not loaded.
Ref<ICartwallModule> FindCartwallModule(const Ref<IInstanceData>& iInstance);

}  // namespace velora
