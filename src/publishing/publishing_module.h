// "LogInterfaces": the now-playing publishing module. It gives the factory the kinds of log
// interface, which the logger creates from the "logging" configuration by their class identifiers.
#pragma once

#include "application/module.h"

namespace velora {

class TPublishingModule : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass();
};

}  // namespace velora
