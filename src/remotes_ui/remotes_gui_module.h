// "RemotesGUI": gives the factory the hot-key remote kinds and the configuration forms of the
// remote kinds, which the "Remote Control" page opens.
#pragma once

#include "application/module.h"

namespace velora {

class TRemotesGUIModule : public TModule {
 public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass();
};

}  // namespace velora
