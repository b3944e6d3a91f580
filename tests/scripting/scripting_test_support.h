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
#include "module_script_support.h"

namespace velora::test {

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
