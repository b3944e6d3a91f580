// A real instance (the core module) over a root folder that outlives it, for the configuration
// pages: a second instance on the same folder stands for the program's next start.
#pragma once

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTemporaryDir>

#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "model/core_module.h"

namespace velora::test {

class TPageInstance {
 public:
  explicit TPageInstance(const QString& root) {
    static const TModuleClassList classes{&TCoreModule::ModuleClass()};
    QDir().mkpath(root + QStringLiteral("/config"));
    instance = TInstanceData::Create(root, kAllInstanceConfigParts, {}, {}, &classes);
    instance->Initialize();
  }
  ~TPageInstance() { instance->Finalize(); }
  TPageInstance(const TPageInstance&) = delete;
  TPageInstance& operator=(const TPageInstance&) = delete;
  IConfiguration& Config() { return *instance->GetConfig(); }

  Ref<TInstanceData> instance;
};

// Writes values into a root folder's configuration before an instance starts on it.
inline void PresetConfig(const QString& root, const std::function<void(IConfiguration&)>& write) {
  QDir().mkpath(root + QStringLiteral("/config"));
  Ref<IConfiguration> config = CreateIniFileConfiguration(root + QStringLiteral("/config/"));
  write(*config);
  config->Flush();
}

// The text of a category's ini file (flushed first).
inline QString IniFileText(TPageInstance& page, const QString& category) {
  page.Config().Flush();
  QFile file(page.instance->GetConfigFolder() + QStringLiteral("/") + category + QStringLiteral(".ini"));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Replaces the field's text by keystrokes, as the user would (a cleared field included).
inline void TypeInto(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  if (!text.isEmpty()) QTest::keyClicks(edit, text);
}

}  // namespace velora::test
