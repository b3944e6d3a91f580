// The module classes the model's tests make their instances of: the core module, whose built-in
// kinds give every instance's factory the model's action lists and standard attribute list.
#pragma once

#include "application/module.h"
#include "model/core_module.h"

namespace velora::test {

inline const TModuleClassList& CoreModuleClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass()};
  return classes;
}

}  // namespace velora::test
