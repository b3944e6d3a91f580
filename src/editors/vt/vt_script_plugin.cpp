/*
 * Maps voice-tracking messages to script event names, each with a function that turns the
 * message's data into the event's arguments; the base class gets the table through Events().
 */
#include "editors/vt/vt_script_plugin.h"

#include "editors/vt/vt_recorder.h"
#include "framework/class_attributes.h"

namespace velora {

const TClassInfo& TVTNotificationScriptPlugin::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TVTNotificationScriptPlugin>(
      {ClassIDAttribute(QStringLiteral("VTNotificationScriptPlugin")), ClassDescriptionAttribute(QStringLiteral("Voice tracking script events"))});
  return info;
}

std::vector<TVTNotificationScriptPlugin::TEvent> TVTNotificationScriptPlugin::Events() const {
  using script::Value;
  // The start and stop events carry no arguments, so they share this converter.
  const auto none = [](const IBaseMessage&) { return std::vector<Value>{}; };
  return {{QStringLiteral("VT_START"), QStringLiteral("ONVTON"), none},
          {QStringLiteral("VT_STOP"), QStringLiteral("ONVTOFF"), none},
          {MSG_VT_VOLUME, QStringLiteral("ONVTVOLUME"), [](const IBaseMessage& m) {
             // The number goes straight into the value's d field, while the player (data 0) and
             // source (data 2) become strings through MakeStr.
             Value volume;
             volume.d = scripting::MessageData(m, 1).toDouble();
             return std::vector<Value>{script::MakeStr(scripting::MessageData(m, 0).toString().toStdString()), volume,
                                       script::MakeStr(scripting::MessageData(m, 2).toString().toStdString())};
           }}};
}

}  // namespace velora
