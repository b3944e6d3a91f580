// What the scripting benchmarks share: a playout instance with the scripting module, its no-audio
// output rendered offline (nothing plays: what is measured is the scripts' way through the
// messages and the database), a native routine that tells the benchmark when a script got a
// message, and a wait that keeps the Qt event loop turning.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <stdexcept>

#include "application/factory.h"
#include "application/factory_class.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "bench_support.h"
#include "engine/bass_audio_module.h"
#include "engine/no_audio_device.h"
#include "framework/class_attributes.h"
#include "framework/work_in_flight.h"
#include "model/core_module.h"
#include "playout/playout_instance.h"
#include "playout/playout_module.h"
#include "script/velora_script.h"
#include "scripting/script_folders.h"
#include "scripting/scripting_module.h"

namespace velora::bench {

// Turns the event loop (the instance's GUI-thread queues) until the condition holds or `seconds`
// have passed.
inline bool PumpUntil(const std::function<bool()>& condition, double seconds) {
  return SpinUntil(
      [&] {
        QCoreApplication::processEvents();
        return condition();
      },
      seconds);
}

// A routine "procedure Arrived(const id: string; size: integer);" for the benchmark's scripts:
// each call goes to the handler set before the instance starts.
class TArrivedRoutine : public TBaseScriptPlugin {
public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info =
        TClassInfo::Make<TArrivedRoutine>({ClassIDAttribute("BenchArrivedRoutine"), ClassDescriptionAttribute("Bench")});
    return info;
  }
  static std::function<void(const std::string& id, int64_t size)>& Handler() {
    static std::function<void(const std::string&, int64_t)> handler;
    return handler;
  }
  void OnCreate(const Ref<IScript>&) override {}
  void OnCompile(const Ref<IScript>& iScript) override {
    iScript->AddFunction([](script::NativeCall& c) { Handler()(c.Text(0), c.Int(1)); },
                         "procedure Arrived(const id: string; size: integer);");
  }
  void Finalize() override {}
};

class TScriptingBenchInstance {
public:
  // `prepare` writes the configuration and script files into the root folder before the start.
  explicit TScriptingBenchInstance(const std::function<void(const QString& root)>& prepare) {
    classes_.Register(TCoreModule::ModuleClass());
    classes_.Register(TBassAudioModule::ModuleClass());
    classes_.Register(scripting::TScriptingModule::ModuleClass());
    classes_.Register(TPlayoutModule::ModuleClass());
    classes_.Register(TPlaylistModule::ModuleClass());
    SetNoAudioOfflineMode(true);
    root = dir.path() + QStringLiteral("/root/");
    QDir().mkpath(root + QStringLiteral("config"));
    QDir().mkpath(root + QStringLiteral("Scripts"));
    if (prepare) prepare(root);
    instance = TInstanceData::Create<TPlayoutInstance>(dir.path() + QStringLiteral("/root"), {}, {}, {}, &classes_);
    instance->Initialize();
    instance->InitializePlayout();
    Services().GetFactory()->RegisterClass(QString::fromLatin1(IScriptPlugin::IID), CreateAdapter<TArrivedRoutine>(),
                                           0);
  }
  ~TScriptingBenchInstance() {
    instance->Finalize();
    WaitForNoWorkInFlight(std::chrono::seconds(30));
    instance.reset();
    SetNoAudioOfflineMode(false);
  }
  TScriptingBenchInstance(const TScriptingBenchInstance&) = delete;
  TScriptingBenchInstance& operator=(const TScriptingBenchInstance&) = delete;

  IInstanceServices& Services() { return dynamic_cast<IInstanceServices&>(*instance); }
  // The system log's texts so far.
  QStringList LogLines() {
    QStringList texts;
    auto entries = Services().GetLogger()->GetEntries();
    TReadScope read(*entries);
    for (int i = 0; i < entries->GetCount(); ++i) texts << entries->GetItem(i)->GetMessage();
    return texts;
  }

  static void WriteText(const QString& file, const QString& text) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text.toUtf8()) < 0)
      throw std::runtime_error("cannot write " + file.toStdString());
  }

private:
  TModuleClassList classes_;  // before the instance, which keeps a pointer to it

public:
  QTemporaryDir dir;
  QString root;  // with a trailing slash
  Ref<TPlayoutInstance> instance;
};

}  // namespace velora::bench
