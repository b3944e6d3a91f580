// "MusicDBGUI": the operator interface's side of the music database. With the music database
// module loaded it gives the factory the connection set-up forms and adds the database window's
// pre-listen output to the audio device configuration; without it, none of them.
#pragma once

#include "application/module.h"

namespace velora {

class TMusicDBGUIModule : public TModule {
 public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass();
  void Initialize() override;
};

}  // namespace velora
