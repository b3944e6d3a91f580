// "EncoderGUI": gives the factory the streaming mixer's forms (the switch-input action's dialog and
// the configuration page "Encoder"). The streaming library itself stays free of widgets.
#pragma once

#include "application/module.h"

namespace velora {

class TEncoderGUIModule : public TModule {
 public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass();
};

}  // namespace velora
