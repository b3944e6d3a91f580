// The cart wall module ("Cartwall"): its presence says the instance has a cart wall. It gives the
// factory the cart kinds a page file names by class ("Audio"), the trigger kind and the cart wall
// page item as an addable item, registers the cart players' nodes in the audio device
// configuration and lists the cart wall's text commands. The playout instance makes the cart wall
// control when this module is loaded and the cart wall is enabled ("Velora"/"Cartwall"/"Enabled").
// The forms that edit carts and triggers come from the operator interface's companion module.
#pragma once

#include "application/module.h"

namespace velora {

class ICartwallModule : public virtual IModule {
 public:
  static constexpr const char* IID = "{D57A3E19-84C6-4B20-9F1E-6A0C2B7D8E45}";
  // Registers, after removing every node whose identifier starts with "Cartwall", the common nodes
  // "Cartwall_OnAir" and "Cartwall_PFL", for each cart number n up to iPlayerCount
  // "Cartwall_<n>_OnAir" and "_PFL", and "Cartwall_0_OnAir"/"_PFL" for the player without a
  // number; with the voice-tracking cart wall module loaded also the matching "_VT" nodes.
  virtual void RecreateDeviceConfig(int iPlayerCount) = 0;
};

class TCartwallModule : public TModule, public virtual ICartwallModule {
 public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  // Registers the classes, then the device nodes for the grid size ("Velora"/"Cartwall",
  // "PlayerCountX" x "PlayerCountY", 3 x 1 by default).
  void Initialize() override;
  void RecreateDeviceConfig(int iPlayerCount) override;
  // The cart wall control's commands, in the order they are offered.
  Ref<IStrings> GetCommandList() override;
};

// The cart wall commands, in the order the command list offers them.
QStringList CartwallCommandList();

// The instance's cart wall module; nullptr when it is not loaded.
Ref<ICartwallModule> FindCartwallModule(const Ref<IInstanceData>& iInstance);

}  // namespace velora
