/*
 * Describes the scripting dialogs through two static descriptors: the module's identity, and a
 * list holding the form adapter for background scripts, a configuration page and a database form.
 */
#include "scripting_ui/scripting_gui_module.h"

#include "gui/core_config_pages.h"
#include "scripting_ui/notification_script_forms.h"
#include "scripting_ui/script_database_form.h"

namespace velora {

const TClassInfo& TScriptingGUIModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TScriptingGUIModule>(
      {ClassIDAttribute(QStringLiteral("ScriptingGUI")), ClassDescriptionAttribute(QStringLiteral("Scripting dialogs"))});
  return info;
}

const TModuleClass& TScriptingGUIModule::ModuleClass() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const TModuleClass cls = TModuleClass::Declare<TScriptingGUIModule>(
      {// A new background script asks for its file before its form opens.
       ProvidesFormAttribute(
           IID_IConfigFormAdapter,
           [] {
             return Ref<IFactoryClass>(CreateConfigFormAdapter<TNotificationScriptConfigForm>(
                 &TNotificationScriptConfigForm::PreConfigureObject));
           },
           0),
       ConfigPageAttribute<TNotificationScriptsConfigPageForm>(110), ConfigFormAttribute<TScriptDatabaseConfigForm>()});
  return cls;
}

}  // namespace velora
