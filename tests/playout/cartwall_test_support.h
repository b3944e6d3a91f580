// The cart wall on the no-audio output rendered offline: an instance with the core, audio and
// cart wall modules, its cart wall control, ramp-file carts placed on the active page, and a
// consent stand-in module that answers for the user.
#pragma once

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <functional>

#include "application/external_code.h"
#include "playout/cartwall_control.h"
#include "playout/cartwall_module.h"
#include "playout_test_support.h"

namespace velora::test {

inline const TModuleClassList& CartwallModuleClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TCartwallModule::ModuleClass()};
  return classes;
}

class TCartwallEnv {
public:
  // Settings ("Velora"/"Cartwall") are written before Start.
  TCartwallEnv() : s(false) {}
  ~TCartwallEnv() {
    if (control) {
      control->Finalize();
      TPlayoutEnv::Settle();
      control.reset();
    }
  }
  void Setting(const QString& key, const QString& value) {
    s.env.WriteSetting(QStringLiteral("Velora"), QStringLiteral("Cartwall"), key, value);
  }
  void Start(const TModuleClassList& classes = CartwallModuleClasses()) {
    s.env.instance = TInstanceData::Create(s.env.root.path(), {}, {}, {}, &classes);
    s.env.instance->Initialize();
    s.env.module = std::dynamic_pointer_cast<TBassAudioModule>(GetBassAudioModule(s.env.instance));
    s.device = NoAudioDevice(s.env);
    s.Services().SetDefaultFadeDuration(3);
    control = TCartwallControl::Create(s.env.instance);
  }
  Ref<ICartwallPageControl> Page() { return control->GetActivePage(); }

  // A cart for a ramp file of `seconds` at the cell, its players loaded once Settle has run.
  Ref<TAudioCartwallItem> Cart(const std::string& name, double seconds, QPoint cell, QSize size = {1, 1},
                               const Ref<ICartwallPageControl>& onPage = nullptr) {
    auto cart = NewCart(name, seconds, cell, size);
    (onPage ? onPage : Page())->GetItems()->Add(cart);
    TPlayoutEnv::Settle();
    return cart;
  }
  Ref<TAudioCartwallItem> NewCart(const std::string& name, double seconds, QPoint cell, QSize size = {1, 1}) {
    auto cart = CreateObject<TAudioCartwallItem>(s.env.instance, s.Ramp(name, seconds));
    cart->SetRect(QRect(cell, size));
    return cart;
  }
  Ref<ICartPlayerControl> Player(const Ref<ICartwallItem>& cart, const Ref<ICartwallPageControl>& onPage = nullptr) {
    return (onPage ? onPage : Page())->GetPlayerControlOfItem(cart);
  }
  // A trigger on `from` acting on `to`.
  static Ref<TCartwallTrigger> Trigger(const Ref<ICartwallItem>& from, TCartwallTriggerCondition condition,
                                       TCartwallTriggerAction action, const Ref<ICartwallItem>& to) {
    auto trigger = CreateObject<TCartwallTrigger>(dynamic_cast<TInstanceObject&>(*from).GetInstance());
    trigger->SetCondition(condition);
    trigger->SetAction(action);
    if (to) trigger->SetOtherItem(to->GetID());
    from->GetTriggers()->Add(trigger);
    return trigger;
  }
  void SendCommand(const QString& command) { s.env.instance->GetRemoteController()->ExecuteCommand(command); }
  // The file's text, and whether xmllint finds it well-formed.
  static QByteArray FileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  TPlayoutEnv s;
  Ref<TCartwallControl> control;
};

// A cart wall of `width` x `height` carts, started.
inline void StartGrid(TCartwallEnv& w, int width, int height) {
  w.Setting(QStringLiteral("PlayerCountX"), QString::number(width));
  w.Setting(QStringLiteral("PlayerCountY"), QString::number(height));
  w.Start();
}

// How often `command` reached the remote controller to be executed while the page's first cart
// played from its start to its stop.
inline int CommandsWhilePlaying(TCartwallEnv& w, const Ref<ICartwallPageControl>& page, const QString& command) {
  TRecorder commands(w.s.env, w.s.env.instance->GetRemoteController());
  page->GetPlayerControl(0)->Play();
  TPlayoutEnv::Settle();
  page->GetPlayerControl(0)->Stop();
  TPlayoutEnv::Settle();
  int count = 0;
  for (const TSeen& m : commands.Seen({QStringLiteral("EXECUTE")})) count += m.data.value(0).toString() == command ? 1 : 0;
  return count;
}

// Answers the questions about code and actions from elsewhere like a user would, counting them.
class TConsentModule : public TModule, public virtual IExternalActionsConsent {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TConsentModule>({ClassIDAttribute(QStringLiteral("TestConsent"))});
    return info;
  }
  static const TModuleClass& ModuleClass() {
    static const TModuleClass cls = TModuleClass::Declare<TConsentModule>({});
    return cls;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  bool AllowExternalActions(const QString& iSource, const QStringList& iActions) override {
    if (onAsk) onAsk();
    std::lock_guard lock(mutex_);
    asked << iSource + QStringLiteral(": ") + iActions.join(QStringLiteral(", "));
    return answer;
  }
  static inline std::mutex mutex_;
  static inline QStringList asked;
  static inline bool answer = false;
  // Runs while the user "thinks", before the answer.
  static inline std::function<void()> onAsk;
};

}  // namespace velora::test
