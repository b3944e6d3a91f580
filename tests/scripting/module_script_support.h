// The test routine Print, which scripts on any thread write lines with, and scripts compiled with
// every script plug-in an instance's modules provide, run to their end: what they printed and then
// their error when one ended them.
#pragma once

#include <QFile>

#include <mutex>
#include <sstream>
#include <string>

#include "application/factory.h"
#include "application/factory_class.h"
#include "application/instance_services.h"
#include "framework/class_attributes.h"
#include "framework/exception.h"
#include "scripting/api_binding.h"
#include "scripting/api_units.h"
#include "script/velora_script.h"

namespace velora::test {

inline std::mutex& PrintedLock() {
  static std::mutex lock;
  return lock;
}
inline std::string& PrintedText() {
  static std::string printed;
  return printed;
}
// What the scripts printed so far (one line per Print), read and cleared under the lock.
struct TPrintedAccess {
  operator std::string() const {
    std::lock_guard lock(PrintedLock());
    return PrintedText();
  }
  bool operator==(const std::string& other) const { return std::string(*this) == other; }
  bool empty() const { return std::string(*this).empty(); }
  void clear() const {
    std::lock_guard lock(PrintedLock());
    PrintedText().clear();
  }
};
inline TPrintedAccess ScriptOutput() { return {}; }
inline std::ostream& operator<<(std::ostream& out, const TPrintedAccess& p) { return out << std::string(p); }

class TPrintRoutine : public TBaseScriptPlugin {
public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info =
        TClassInfo::Make<TPrintRoutine>({ClassIDAttribute("PrintRoutine"), ClassDescriptionAttribute("Test")});
    return info;
  }
  void OnCreate(const Ref<IScript>&) override {}
  void OnCompile(const Ref<IScript>& iScript) override {
    iScript->AddFunction(
        [](script::NativeCall& c) {
          std::lock_guard lock(PrintedLock());
          PrintedText() += c.Text(0) + "\n";
        },
        "procedure Print(const s);");
  }
  void Finalize() override {}
};

inline void RegisterPrint(const Ref<IInstanceData>& instance) {
  dynamic_cast<IInstanceServices&>(*instance).GetFactory()->RegisterClass(QString::fromLatin1(IScriptPlugin::IID),
                                                                          CreateAdapter<TPrintRoutine>(), 0);
}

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

// The declared methods of the units whose names start with `prefix` that have no native entry, one
// "unit interface.method" line each (the units must have been parsed); and the lines of the reviewed
// list of entries without one (`listFile`) for those units.
inline std::string UnboundMethods(const std::string& prefix) {
  std::string unbound;
  for (const auto& m : scripting::DeclaredMethods())
    if (m.unit.rfind(prefix, 0) == 0 && !scripting::TApiTables::Get().HasMethod(m.interfaceName, m.method))
      unbound += m.unit + " " + m.interfaceName + "." + m.method + "\n";
  return unbound;
}
inline std::string ReviewedUnbound(const char* listFile, const std::string& prefix) {
  QFile file(QString::fromUtf8(listFile));
  if (!file.open(QIODevice::ReadOnly)) return "cannot read " + std::string(listFile);
  std::istringstream lines(file.readAll().toStdString());
  std::string reviewed;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) == 0) reviewed += line + "\n";
  return reviewed;
}

}  // namespace velora::test
