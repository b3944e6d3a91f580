// "LogInterfacesGUI": gives the factory the configuration forms of the log interface kinds and the
// configuration page "Logging".
#pragma once

#include "application/module.h"

namespace velora {

class TPublishingGUIModule : public TModule {
 public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass();
};

}  // namespace velora
