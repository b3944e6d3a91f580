/*
 * Describes the module and lists the forms it offers: the dialogs of the switch-input action and
 * of the connections, the status tool window with its settings, and the encoder page.
 */
#include "streaming_ui/encoder_gui_module.h"

#include "gui/core_config_pages.h"
#include "gui/tool_window.h"
#include "streaming_ui/connection_forms.h"
#include "streaming_ui/encoder_forms.h"
#include "streaming_ui/encoder_status_window.h"

namespace velora {

const TClassInfo& TEncoderGUIModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEncoderGUIModule>(
      {ClassIDAttribute(QStringLiteral("EncoderGUI")),
       ClassDescriptionAttribute(QStringLiteral("Streaming encoder dialogs"))});
  return info;
}

const TModuleClass& TEncoderGUIModule::ModuleClass() {
  // Built once, on the first call. A new form becomes available through this module only when it
  // is added to this list. The tool window is entered under the ID of IToolWindow, with a callback
  // that makes its adapter.
  static const TModuleClass cls = TModuleClass::Declare<TEncoderGUIModule>(
      {ConfigFormAttribute<TEncoderSwitchInputActionConfigForm>(),
       ConfigFormAttribute<TShoutcastEncoderConnectionConfigForm>(),
       ConfigFormAttribute<TIcecastEncoderConnectionConfigForm>(),
       ConfigFormAttribute<TInternalServerEncoderConnectionConfigForm>(),
       ConfigFormAttribute<TAircheckEncoderConnectionConfigForm>(),
       ConfigFormAttribute<TLocalAudioEncoderConnectionConfigForm>(),
       ConfigFormAttribute<TEncoderStatusToolWindowConfigForm>(),
       ProvidesFormAttribute(
           QString::fromLatin1(IToolWindow::IID),
           [] {
             return Ref<IFactoryClass>(CreateToolWindowAdapter<TEncoderStatusToolWindowForm>());
           },
           0),
       ConfigPageAttribute<TEncoderConfigPageForm>(131)});
  return cls;
}

}  // namespace velora
