// "ScriptingGUI": gives the factory the background scripts' configuration form and their page
// "Background Scripts" of the configuration dialog.
#pragma once

#include "application/module.h"

namespace velora {

class TScriptingGUIModule : public TModule {
 public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass();
};

}  // namespace velora
