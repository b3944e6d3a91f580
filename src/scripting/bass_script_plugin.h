// The audio engine's script plug-in: the declaration units of the engine's interfaces and of its
// types, constants and exception class. The engine's objects reach scripts only as interface values
// handed out by other routines (the audio module through the module list, record devices through
// the instance). It lives beside the shared API because its interfaces build on the shared API's
// (the engine library sits below the script libraries); the scripting module provides it.
#pragma once

#include <memory>

#include "application/factory_class.h"
#include "script/velora_script.h"

namespace velora::scripting {

// The engine's interfaces. Registered before the types unit, so headers naming the engine's own
// types (or its stream handle type) stay entries without a name: a script calling them gets
// "Unknown identifier".
struct TPSImport_BassInterfaces {
  static std::shared_ptr<const script::Unit> Get();
};
// The engine's types, constants and the exception class EBassAudio.
struct TPSImport_BassTypes {
  static std::shared_ptr<const script::Unit> Get();
};

class TBassAudioScriptPlugin : public TBaseScriptPlugin {
public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  static const TClassInfo& ClassInfo();
  void OnCreate(const Ref<IScript>& iScript) override;
  void OnCompile(const Ref<IScript>&) override {}
  void Finalize() override {}
};

// Adds the native entries of the engine's interfaces to the API tables (once per process).
void RegisterBassApiTables();

}  // namespace velora::scripting
