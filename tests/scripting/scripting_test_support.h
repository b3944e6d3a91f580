// What the scripting module's tests share: the playout role's module classes with the scripting
// module, a routine Print that scripts on any thread write lines with, script files, and the
// system log's lines.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <string>

#include "application/factory.h"
#include "application/factory_class.h"
#include "application/instance_services_double.h"
#include "framework/class_attributes.h"
#include "playout_instance_test_support.h"
#include "script/velora_script.h"
#include "scripting/scripting_module.h"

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

inline const TModuleClassList& ScriptingClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &scripting::TScriptingModule::ModuleClass(), &TPlayoutModule::ModuleClass(),
                                        &TPlaylistModule::ModuleClass(), &TCartwallModule::ModuleClass()};
  return classes;
}

// Writes the text (UTF-8) to the file, making its folder; returns the file name.
inline QString WriteText(const QString& file, const QString& text) {
  QDir().mkpath(QFileInfo(file).absolutePath());
  QFile out(file);
  if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(text.toUtf8());
  return file;
}

inline QStringList LogLines(const Ref<IInstanceData>& instance) {
  return LogEntryTexts(*dynamic_cast<IInstanceServices&>(*instance).GetLogger());
}

}  // namespace velora::test
