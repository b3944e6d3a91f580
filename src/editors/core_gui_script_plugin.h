// The cart wall window's events for background scripts: "ONCARTWALLSHOW" and "ONCARTWALLHIDE"
// when the window is shown and hidden ("CARTWALL_SHOW", "CARTWALL_HIDE").
#pragma once

#include "application/factory_class.h"
#include "scripting/notification_scripts.h"

namespace velora {

inline const QString MSG_CARTWALL_SHOW = QStringLiteral("CARTWALL_SHOW");
inline const QString MSG_CARTWALL_HIDE = QStringLiteral("CARTWALL_HIDE");

class TCoreGUINotificationScriptPlugin : public scripting::TEventNotificationScriptPlugin {
public:
  using TEventNotificationScriptPlugin::TEventNotificationScriptPlugin;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  std::vector<TEvent> Events() const override;
};

}  // namespace velora
