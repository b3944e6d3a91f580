// The playout instance itself on the no-audio output rendered offline: the module classes of the
// playout role, and a start that writes settings first and hands the instance back to the engine
// fixture in the order the engine needs at the end.
#pragma once

#include "playout/cartwall_module.h"
#include "playout/playback_control.h"
#include "playout/playout_instance.h"
#include "playout/playout_module.h"
#include "playout_test_support.h"

namespace velora::test {

// The playout instance with a way into its own queue, as the engine's objects post to it.
class TTestPlayoutInstance : public TPlayoutInstance {
public:
  using TPlayoutInstance::TPlayoutInstance;
  void Post(const QString& iType, QVariantList iData) {
    GetMessageDispatcher()->PostMessage(DefaultQueue()->GetHandle(), NewMessage(0, iType, std::move(iData)));
  }
};

inline const TModuleClassList& PlayoutClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TPlayoutModule::ModuleClass(), &TPlaylistModule::ModuleClass()};
  return classes;
}

inline const TModuleClassList& ClassesWithCartwall() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TPlayoutModule::ModuleClass(), &TPlaylistModule::ModuleClass(),
                                        &TCartwallModule::ModuleClass()};
  return classes;
}

inline const TModuleClassList& ClassesWithoutPlaylistModule() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TPlayoutModule::ModuleClass()};
  return classes;
}

// The playout instance on the no-audio output rendered offline. Settings are written before Start.
class TPlayoutStart {
public:
  // The engine's objects hold the instance itself, and a message thread that holds one of them for
  // a moment may release it after Finalize: the instance is given back to env only once nothing
  // but env's own reference holds it, so that it goes on this thread, before the test clock.
  ~TPlayoutStart() {
    if (!env.instance) return;
    env.module.reset();
    env.instance->Finalize();
    Settle();
    EXPECT_TRUE(PumpUntil([&] { return instanceItself.use_count() <= 1; }));
  }
  void Setting(const QString& section, const QString& key, const QString& value) {
    env.WriteSetting(ccMain, section, key, value);
  }
  QString Root() const { return env.root.path() + QLatin1Char('/'); }
  void Start(const TModuleClassList& classes = PlayoutClasses()) {
    // The program's start-up has made the configuration folder before any instance exists.
    ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("config")));
    Ref<TTestPlayoutInstance> instance = TInstanceData::Create<TTestPlayoutInstance>(env.root.path(), {}, {}, {}, &classes);
    playout = instance.get();
    instanceItself = playout->shared_from_this();
    env.instance = std::move(instance);
    env.instance->Initialize();
    env.module = std::dynamic_pointer_cast<TBassAudioModule>(GetBassAudioModule(env.instance));
    playout->InitializePlayout();
  }
  Ref<TPlaybackControl> Control(int index) {
    return std::dynamic_pointer_cast<TPlaybackControl>(playout->GetPlaybackControl(index));
  }
  // The instance's queue has handled everything posted so far.
  static void Settle() { TPlayoutEnv::Settle(); }

  TEngineFixture env;
  TTestPlayoutInstance* playout = nullptr;  // the instance env holds
  std::weak_ptr<TInstanceData> instanceItself;
};

}  // namespace velora::test
