// "CoreRemote": the module of the generic remote kinds (serial line, joystick, the K8055 and
// IO-Warrior I/O boards). It has no code of its own: its class table gives the factory the kinds
// for the remote list and the script plug-in of those remotes and of direct port access.
#pragma once

#include "application/module.h"

namespace velora {

class TCoreRemoteModule : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass();
};

}  // namespace velora
