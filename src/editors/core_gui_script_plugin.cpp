/*
 * Pairs the cart wall's show and hide messages with the names of their script events for the base
 * class; the function supplied with each pair returns an empty argument list, so neither event
 * carries any values.
 */
#include "editors/core_gui_script_plugin.h"

#include "framework/class_attributes.h"

namespace velora {

const TClassInfo& TCoreGUINotificationScriptPlugin::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCoreGUINotificationScriptPlugin>(
      {ClassIDAttribute(QStringLiteral("CoreGUINotificationScriptPlugin")), ClassDescriptionAttribute(QStringLiteral("Cart wall script events"))});
  return info;
}

std::vector<TCoreGUINotificationScriptPlugin::TEvent> TCoreGUINotificationScriptPlugin::Events() const {
  const auto none = [](const IBaseMessage&) { return std::vector<script::Value>{}; };
  return {{MSG_CARTWALL_SHOW, QStringLiteral("ONCARTWALLSHOW"), none},
          {MSG_CARTWALL_HIDE, QStringLiteral("ONCARTWALLHIDE"), none}};
}

}  // namespace velora
