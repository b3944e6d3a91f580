// Voice tracking's events for background scripts: "ONVTON" when the first recorder opens,
// "ONVTOFF" when the last closes, and "ONVTVOLUME" (player "A" or "B", the volume in decibels, the
// source "GUI" or "REMOTE") when a recorder's player volume moves.
#pragma once

#include "application/factory_class.h"
#include "scripting/notification_scripts.h"

namespace velora {

class TVTNotificationScriptPlugin : public scripting::TEventNotificationScriptPlugin {
public:
  using TEventNotificationScriptPlugin::TEventNotificationScriptPlugin;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  std::vector<TEvent> Events() const override;
};

}  // namespace velora
