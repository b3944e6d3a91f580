// The core remote module's script API: the interfaces of the joystick, IO-Warrior and K8055 remotes
// and of a hardware I/O port, the routines that hand a script a configured K8055 or IO-Warrior
// remote by its place among the remotes of its kind, and "IOPort" for direct port access.
#pragma once

#include <memory>

#include "application/factory_class.h"
#include "script/velora_script.h"

namespace velora {

struct TPSImport_CoreRemoteInterfaces {
  static std::shared_ptr<const script::Unit> Get();
};

class TCoreRemoteScriptPlugin : public TBaseScriptPlugin {
public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  static const TClassInfo& ClassInfo();
  void OnCreate(const Ref<IScript>& iScript) override;
  void OnCompile(const Ref<IScript>& iScript) override;
  void Finalize() override {}
};

}  // namespace velora
