// "CartwallGUI": the operator interface's side of the cart wall module. With the cart wall module
// loaded it gives the factory the cart settings forms, the trigger form and the item dialog's page
// of cart wall page items; without it, none of them.
#pragma once

#include "application/module.h"

namespace velora {

class TCartwallGUIModule : public TModule {
 public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass();
  void Initialize() override;
};

}  // namespace velora
