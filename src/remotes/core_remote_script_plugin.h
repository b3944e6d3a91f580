// The core remote module's script API: the interfaces of the joystick, IO-Warrior and K8055 remotes
// and of a hardware I/O port, the routines that hand a script a configured K8055 or IO-Warrior
// remote by its place among the remotes of its kind, and "IOPort" for direct port access.
#pragma once

#include <memory>

#include "application/factory_class.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "framework/base_list.h"
#include "framework/exception.h"
#include "framework/translate.h"
#include "script/velora_script.h"
#include "scripting/script_folders.h"

namespace velora {

struct TPSImport_CoreRemoteInterfaces {
  static std::shared_ptr<const script::Unit> Get();
};

// The iIndex-th remote (from 0) of the kind I in the instance's remote list, disabled and inactive
// ones included; otherwise the script error "Unable to locate remote: " with the list's reason.
template <class I>
Ref<I> FindScriptRemote(const Ref<IInstanceData>& instance, int64_t iIndex) {
  IInstanceServices* services = scripting::ServicesOfInstance(instance);
  Ref<IRemoteController> remotes = services ? services->GetRemoteController() : nullptr;
  try {
    if (!remotes || iIndex < 0 || iIndex > INT32_MAX) throw EListError(QStringLiteral("No such item"));
    return FindListItem<I>(*remotes, int(iIndex));
  } catch (const EListError& e) {
    throw script::NativeError{FillS(Tr("Unable to locate remote: %s"), {e.Message()}).toStdString()};
  }
}

class TCoreRemoteScriptPlugin : public TBaseScriptPlugin {
public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  static const TClassInfo& ClassInfo();
  void OnCreate(const Ref<IScript>& iScript) override;
  void OnCompile(const Ref<IScript>& iScript) override;
  void Finalize() override {}
};

}  // namespace velora
