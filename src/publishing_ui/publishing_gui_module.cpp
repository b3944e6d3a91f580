/*
 * Declares a module that contributes dialogs: one configuration form for each listed kind of log
 * interface, plus the page that lists them. Both functions build their description on the first
 * call and return the same object afterwards, so callers may keep the references.
 */
#include "publishing_ui/publishing_gui_module.h"

#include "gui/core_config_pages.h"
#include "publishing_ui/log_interface_forms.h"
#include "publishing_ui/logging_page.h"

namespace velora {

const TClassInfo& TPublishingGUIModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPublishingGUIModule>(
      {ClassIDAttribute(QStringLiteral("LogInterfacesGUI")),
       ClassDescriptionAttribute(QStringLiteral("Now-playing publishing dialogs"))});
  return info;
}

const TModuleClass& TPublishingGUIModule::ModuleClass() {
  // The forms are named one by one, so a new kind's form has to be entered here to belong to this
  // module.
  static const TModuleClass cls = TModuleClass::Declare<TPublishingGUIModule>(
      {ConfigFormAttribute<TFileLogInterfaceConfigForm>(),
       ConfigFormAttribute<TSystemLogFileLogInterfaceConfigForm>(),
       ConfigFormAttribute<TXMLLogInterfaceConfigForm>(),
       ConfigFormAttribute<TDatabaseLogInterfaceConfigForm>(),
       ConfigFormAttribute<THTTPLogInterfaceConfigForm>(),
       ConfigFormAttribute<TBaseStreamingLogInterfaceConfigForm>(),
       ConfigFormAttribute<TIcecast2LogInterfaceConfigForm>(),
       ConfigFormAttribute<TTuneInLogInterfaceConfigForm>(),
       ConfigFormAttribute<TRadioplayerLogInterfaceConfigForm>(),
       ConfigPageAttribute<TLogInterfacesConfigPageForm>(70)});
  return cls;
}

}  // namespace velora
