// A plain instance with the core module whose scripts get the shared API's plug-in: what the
// compile and call benchmarks measure against.
#pragma once

#include <QString>

#include "application/factory.h"
#include "application/instance_data.h"
#include "model/core_module.h"
#include "scripting/shared_api_plugin.h"

namespace velora::bench {

inline Ref<TInstanceData> NewSharedApiInstance(const QString& root) {
  static const TModuleClassList modules{&TCoreModule::ModuleClass()};
  Ref<TInstanceData> instance = TInstanceData::Create(root, kAllInstanceConfigParts, {}, {}, &modules);
  instance->Initialize();
  scripting::RegisterSharedScriptApi(*instance->GetFactory());
  return instance;
}

}  // namespace velora::bench
