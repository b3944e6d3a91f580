/*
 * Builds the module attributes that announce the screen objects and their settings dialogs. Window
 * classes are wrapped here in an attribute pairing the IToolWindow id with a factory function,
 * while dialog classes go through ConfigFormAttribute. Both kinds sit in one ordered table that is
 * appended to the caller's vector, so a new class needs its own row there.
 */
#include "editors/tools/tool_window_classes.h"

#include "editors/tools/button_tool_windows.h"
#include "editors/tools/led_clock.h"
#include "editors/tools/text_tool_windows.h"
#include "editors/tools/time_tool_windows.h"
#include "gui/config_form.h"
#include "gui/core_config_pages.h"
#include "gui/tool_window.h"

namespace velora {

namespace {

template <class T>
TModuleAttribute ToolWindowClass() {
  // The adapter is created inside the lambda, anew on each call, not while the arguments are
  // built. The lambda captures nothing, so it stays valid after this function returns.
  return ProvidesFormAttribute(
      QString::fromLatin1(IToolWindow::IID),
      [] { return Ref<IFactoryClass>(CreateToolWindowAdapter<T>()); }, 0);
}

}  // namespace

// Entries go behind whatever the vector already holds, with no check for duplicates: a second call
// on the same vector adds the whole table again. The temporary table lives until the loop ends and
// its elements are not const, so each can be moved from.
void AppendToolWindowAttributes(std::vector<TModuleAttribute>& attributes) {
  // Menu order of the screen objects, then their dialogs.
  for (TModuleAttribute& attribute : std::vector<TModuleAttribute>{
           ToolWindowClass<TTimeToolWindowForm>(),
           ToolWindowClass<TLEDClockToolWindowForm>(),
           ToolWindowClass<THourCountdownToolWindowForm>(),
           ToolWindowClass<TPlayerCountdownToolWindowForm>(),
           ToolWindowClass<TCommentViewerToolWindowForm>(),
           ToolWindowClass<TOnAirStatusToolWindowForm>(),
           ToolWindowClass<TOnAirSwitchToolWindowForm>(),
           ToolWindowClass<TButtonToolWindowForm>(),
           ToolWindowClass<TALButtonToolWindowForm>(),
           ToolWindowClass<TStaticTextToolWindowForm>(),
           ToolWindowClass<TImageToolWindowForm>(),
           ToolWindowClass<TTalkTimerToolWindowForm>(),
           ToolWindowClass<TNextEventToolWindowForm>(),
           ToolWindowClass<TEventCountdownToolWindowForm>(),
           ConfigFormAttribute<TBaseTimeToolWindowConfigForm>(),
           ConfigFormAttribute<TBaseTextToolWindowConfigForm>(),
           ConfigFormAttribute<TCommentViewerToolWindowConfigForm>(),
           ConfigFormAttribute<TImageToolWindowConfigForm>(),
           ConfigFormAttribute<TLEDClockToolWindowConfigForm>(),
           ConfigFormAttribute<TOnAirStatusToolWindowConfigForm>(),
           ConfigFormAttribute<TPlayerCountdownToolWindowConfigForm>(),
           ConfigFormAttribute<TStaticTextToolWindowConfigForm>(),
           ConfigFormAttribute<TButtonToolWindowConfigForm>(),
           ConfigFormAttribute<TALButtonToolWindowConfigForm>(),
       })
    attributes.push_back(std::move(attribute));
}

}  // namespace velora
