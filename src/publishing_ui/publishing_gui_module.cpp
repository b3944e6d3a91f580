#include "publishing_ui/publishing_gui_module.h"

#include "gui/core_config_pages.h"
#include "publishing_ui/log_interface_forms.h"
#include "publishing_ui/logging_page.h"

namespace velora {

namespace {

template <class T>
TModuleAttribute Form() {
  return ProvidesFormAttribute(
      IID_IConfigFormAdapter, [] { return Ref<IFactoryClass>(CreateConfigFormAdapter<T>()); }, 0);
}

}  // namespace

const TClassInfo& TPublishingGUIModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPublishingGUIModule>(
      {ClassIDAttribute(QStringLiteral("LogInterfacesGUI")),
       ClassDescriptionAttribute(QStringLiteral("Now-playing publishing dialogs"))});
  return info;
}

const TModuleClass& TPublishingGUIModule::ModuleClass() {
  static const TModuleClass cls = TModuleClass::Declare<TPublishingGUIModule>(
      {Form<TFileLogInterfaceConfigForm>(), Form<TSystemLogFileLogInterfaceConfigForm>(),
       Form<TXMLLogInterfaceConfigForm>(), Form<TDatabaseLogInterfaceConfigForm>(),
       Form<THTTPLogInterfaceConfigForm>(), Form<TBaseStreamingLogInterfaceConfigForm>(),
       Form<TIcecast2LogInterfaceConfigForm>(), Form<TTuneInLogInterfaceConfigForm>(),
       Form<TRadioplayerLogInterfaceConfigForm>(),
       ConfigPageAttribute<TLogInterfacesConfigPageForm>(70)});
  return cls;
}

}  // namespace velora
