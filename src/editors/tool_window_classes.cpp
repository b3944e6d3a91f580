/*
 * Appends the form attributes of the time tool windows and their configuration dialogs to a
 * module's attribute list. Each attribute carries a function that creates the adapter, so none is
 * created while the list is built.
 */
#include "editors/tool_window_classes.h"

#include "editors/time_tool_windows.h"
#include "gui/config_form.h"
#include "gui/tool_window.h"

namespace velora {

namespace {

template <class T>
TModuleAttribute ToolWindowClass() {
  return ProvidesFormAttribute(
      QString::fromLatin1(IToolWindow::IID),
      [] { return Ref<IFactoryClass>(CreateToolWindowAdapter<T>()); }, 0);
}

template <class T>
TModuleAttribute ToolWindowForm() {
  return ProvidesFormAttribute(
      IID_IConfigFormAdapter, [] { return Ref<IFactoryClass>(CreateConfigFormAdapter<T>()); }, 0);
}

}  // namespace

void AppendToolWindowAttributes(std::vector<TModuleAttribute>& attributes) {
  // The temporary vector lives until the loop ends, which is what allows its elements to be moved
  // out. Existing entries of the caller's list stay in front.
  for (TModuleAttribute& attribute : std::vector<TModuleAttribute>{
           ToolWindowClass<TTimeToolWindowForm>(),
           ToolWindowClass<THourCountdownToolWindowForm>(),
           ToolWindowClass<TPlayerCountdownToolWindowForm>(),
           ToolWindowClass<TTalkTimerToolWindowForm>(),
           ToolWindowClass<TNextEventToolWindowForm>(),
           ToolWindowClass<TEventCountdownToolWindowForm>(),
           ToolWindowForm<TBaseTimeToolWindowConfigForm>(),
           ToolWindowForm<TBaseTextToolWindowConfigForm>(),
           ToolWindowForm<TPlayerCountdownToolWindowConfigForm>(),
       })
    attributes.push_back(std::move(attribute));
}

}  // namespace velora
