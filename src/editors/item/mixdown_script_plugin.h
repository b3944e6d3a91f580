// The mixdown's script procedures: "MixdownPlaylist" and "MixdownPlaylistEx" render a playlist into
// a file on the script's thread (the non-interactive mixdown), returning when the file is complete.
#pragma once

#include "application/factory_class.h"
#include "script/velora_script.h"

namespace velora {

class TMixdownScriptPlugin : public TBaseScriptPlugin {
public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  static const TClassInfo& ClassInfo();
  void OnCreate(const Ref<IScript>&) override {}
  void OnCompile(const Ref<IScript>& iScript) override;
  void Finalize() override {}
};

}  // namespace velora
