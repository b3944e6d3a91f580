// The MIDI module's script API: routines that send to the machine's MIDI outputs through the
// process-wide output table, and for background scripts the event procedures "ONMIDIMESSAGE"
// (device, status, data 1, data 2) and "ONMIDISYSEX" (device, the block's bytes) for what the open
// input devices receive.
#pragma once

#include "application/factory_class.h"
#include "scripting/notification_scripts.h"

namespace velora {

class TMidiScriptPlugin : public TBaseScriptPlugin {
public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  static const TClassInfo& ClassInfo();
  void OnCreate(const Ref<IScript>&) override {}
  void OnCompile(const Ref<IScript>& iScript) override;
  void Finalize() override {}
};

class TMidiNotificationScriptPlugin : public scripting::TEventNotificationScriptPlugin {
public:
  using TEventNotificationScriptPlugin::TEventNotificationScriptPlugin;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  std::vector<TEvent> Events() const override;
};

}  // namespace velora
