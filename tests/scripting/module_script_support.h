// Scripts compiled with every script plug-in an instance's modules provide, run to their end: what
// they printed (routine Print) and then their error when one ended them.
#pragma once

#include <string>

#include "framework/exception.h"
#include "script/velora_script.h"
#include "scripting_test_support.h"

namespace velora::test {

inline std::string RunWithPlugins(const Ref<IInstanceData>& instance, const std::string& text) {
  auto script = TVeloraScript::Create(instance, nullptr);
  script->ScriptFilename = "module.vrs";
  script->Source = QString::fromStdString(text);
  ScriptOutput().clear();
  try {
    script->Compile();
    script->Execute();
  } catch (const Exception& e) {
    return std::string(ScriptOutput()) + "error: " + e.Message().toStdString();
  }
  return ScriptOutput();
}

}  // namespace velora::test
