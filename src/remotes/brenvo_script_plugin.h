// The Brenvo console's script API: its colours, blink speeds, player options, layouts and signal
// numbers, the remote's interface, and "BrenvoRemote" handing a script a configured Brenvo remote
// by its place among the Brenvo remotes.
#pragma once

#include <memory>

#include "application/factory_class.h"
#include "script/velora_script.h"

namespace velora {

struct TPSImport_BrenvoTypes {
  static std::shared_ptr<const script::Unit> Get();
};
struct TPSImport_BrenvoInterfaces {
  static std::shared_ptr<const script::Unit> Get();
};

class TBrenvoScriptPlugin : public TBaseScriptPlugin {
public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  static const TClassInfo& ClassInfo();
  void OnCreate(const Ref<IScript>& iScript) override;
  void OnCompile(const Ref<IScript>& iScript) override;
  void Finalize() override {}
};

}  // namespace velora
