#include "playout_ui/layout/layout_skin_module.h"

#include "application/ini_configuration.h"
#include "gui/ui_startup_values.h"
#include "playout_ui/main/playout_main_window.h"

namespace velora {

const TClassInfo& TLayoutSkinModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TLayoutSkinModule>({ClassIDAttribute(QStringLiteral("LayoutSkin"))});
  return info;
}

const TModuleClass& TLayoutSkinModule::ModuleClass() {
  static const TModuleClass cls = TModuleClass::Declare<TLayoutSkinModule>(
      {ProvidesMainWindowAttribute(QStringLiteral("designer"), TDesignerMainWindow::WindowClass(), 0)});
  return cls;
}

void TLayoutSkinModule::Initialize() {
  TModule::Initialize();
  // Modules initialise before any window is made, so every window reads its skin from here on.
  SetSkinCategory(ccSkin);
}

}  // namespace velora
