// The script plug-in of the shared API: adds the declaration units of the system's interfaces and
// declares the global routines whose headers name them (the playlists, playback controls and cart
// wall of a playout instance, the databases, the factory, the configuration, the instance, serial
// ports, mixers, regular expressions, file search, HTTP with headers) and the level conversions.
#pragma once

#include "application/factory_class.h"
#include "script/velora_script.h"

namespace velora {

class IFactory;
class IPlaybackControl;

namespace scripting {

class TSharedApiScriptPlugin : public TBaseScriptPlugin {
public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  static const TClassInfo& ClassInfo();
  void OnCreate(const Ref<IScript>& iScript) override;
  void OnCompile(const Ref<IScript>& iScript) override;
  void Finalize() override {}

private:
  // Set by SelectPlaylist; null until then (playback control 0 stands for it).
  Ref<IPlaybackControl> fSelectedPlaybackControl;
};

// Registers the plug-in with the instance's factory, so every script of the instance gets it.
void RegisterSharedScriptApi(IFactory& iFactory);

}  // namespace scripting
}  // namespace velora
