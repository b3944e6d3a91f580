// The Brenvo console's script API: its colours, blink speeds, player options, layouts and signal
// numbers, the remote's interface, and "BrenvoRemote" handing a script a configured Brenvo remote
// by its place among the Brenvo remotes.
#pragma once

#include <memory>

#include "application/factory_class.h"
#include "remotes/brenvo_types.h"
#include "script/velora_script.h"
#include "scripting/api_binding.h"

namespace velora {

struct TPSImport_BrenvoTypes {
  static std::shared_ptr<const script::Unit> Get();
};
struct TPSImport_BrenvoInterfaces {
  static std::shared_ptr<const script::Unit> Get();
};

// The four LED settings of a player state are one record natively; scripts of both consoles read
// and change them one by one, through the remote I's Get/SetCartwallLEDConfig.
template <class I, class Field>
void BindConsoleLEDField(const char* iInterface, const char* iGetter, const char* iSetter, Field TBrenvoLEDConfig::*iField) {
  scripting::BindCode<I>(iInterface, iGetter, [iField](I& o, script::NativeCall& c) {
    scripting::TApiConv<Field>::Return(c, o.GetCartwallLEDConfig(static_cast<TPlayerState>(c.Int(0))).*iField);
  });
  scripting::BindCode<I>(iInterface, iSetter, [iField](I& o, script::NativeCall& c) {
    const auto state = static_cast<TPlayerState>(c.Int(0));
    TBrenvoLEDConfig config = o.GetCartwallLEDConfig(state);
    config.*iField = scripting::TApiConv<Field>::From(c, 1);
    o.SetCartwallLEDConfig(state, config);
  });
}

// The getters are spelled with one "l" before "LED", as scripts know them.
template <class I>
void BindConsoleLEDConfig(const char* iInterface) {
  BindConsoleLEDField<I>(iInterface, "GetCartwalLEDColor", "SetCartwallLEDColor", &TBrenvoLEDConfig::Color);
  BindConsoleLEDField<I>(iInterface, "GetCartwalLEDBlink", "SetCartwallLEDBlink", &TBrenvoLEDConfig::Blink);
  BindConsoleLEDField<I>(iInterface, "GetCartwalLEDBlinkSpeed", "SetCartwallLEDBlinkSpeed", &TBrenvoLEDConfig::BlinkSpeed);
  BindConsoleLEDField<I>(iInterface, "GetCartwalLEDBlinkColor", "SetCartwallLEDBlinkColor", &TBrenvoLEDConfig::BlinkColor);
}

class TBrenvoScriptPlugin : public TBaseScriptPlugin {
public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  static const TClassInfo& ClassInfo();
  void OnCreate(const Ref<IScript>& iScript) override;
  void OnCompile(const Ref<IScript>& iScript) override;
  void Finalize() override {}
};

}  // namespace velora
