// The layout and skin module ("LayoutSkin"): its presence switches on designed layouts and skins.
// It offers the role "designer" and points every skin read of the process at the category "skin".
#pragma once

#include "application/module.h"

namespace velora {

// Asked for in the module list to learn whether layouts and skins are available.
class ILayoutSkinModule : public virtual IModule {
public:
  static constexpr const char* IID = "{6D1F3C52-8A4E-4B7F-9E21-3C5A7B9D2E14}";
};

class TLayoutSkinModule : public TModule, public virtual ILayoutSkinModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  // Registers nothing of its own; sets the skin category to "skin".
  void Initialize() override;
};

}  // namespace velora
