// The Tessik and Dovrane consoles' script API: their colours, blink speeds, switches, player
// options, layouts and model constants, the remotes' interface, and "TessikRemote" handing a script
// a configured Tessik or Dovrane remote by its place among those remotes.
#pragma once

#include <memory>

#include "application/factory_class.h"
#include "script/velora_script.h"

namespace velora {

struct TPSImport_TessikTypes {
  static std::shared_ptr<const script::Unit> Get();
};
struct TPSImport_TessikInterfaces {
  static std::shared_ptr<const script::Unit> Get();
};

class TTessikScriptPlugin : public TBaseScriptPlugin {
public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  static const TClassInfo& ClassInfo();
  void OnCreate(const Ref<IScript>& iScript) override;
  void OnCompile(const Ref<IScript>& iScript) override;
  void Finalize() override {}
};

}  // namespace velora
