// The encoder module's script API: the types and interfaces of the streaming mixer and its
// connections, the routine "Encoder" that hands a script the instance's mixer, and for background
// scripts the event procedure "ONENCODERINPUTTOGGLE" (input, new state) after every input switch.
#pragma once

#include <memory>

#include "application/factory_class.h"
#include "scripting/notification_scripts.h"

namespace velora {

struct TPSImport_EncoderTypes {
  static std::shared_ptr<const script::Unit> Get();
};
struct TPSImport_EncoderInterfaces {
  static std::shared_ptr<const script::Unit> Get();
};

class TEncoderScriptPlugin : public TBaseScriptPlugin {
public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  static const TClassInfo& ClassInfo();
  void OnCreate(const Ref<IScript>& iScript) override;
  void OnCompile(const Ref<IScript>& iScript) override;
  void Finalize() override {}
};

class TEncoderNotificationScriptPlugin : public scripting::TEventNotificationScriptPlugin {
public:
  using TEventNotificationScriptPlugin::TEventNotificationScriptPlugin;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  std::vector<TEvent> Events() const override;
};

}  // namespace velora
