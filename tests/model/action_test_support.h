// Small action kinds and an instance for the action tests: an action that records its
// runs (and can be held until the test lets it go), one that fails, an emergency action, and one
// registered under the encoder kind's identifier that remembers the identifier it was stored under.
#pragma once

#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "application/instance_services_double.h"
#include "application/logger.h"
#include "model/playout_instance.h"
#include "framework/core_test_support.h"
#include "framework/exception.h"
#include "model/action.h"
#include "model/action_list.h"
#include "model_test_support.h"

namespace velora::test {

// One run of a test action.
struct TActionRun {
  QString name;
  int playlist = 0;
  int timeOffset = 0;
  std::thread::id thread;
};

// What the test actions did, process-wide; the fixture clears it.
class TActionRecorder {
public:
  static TActionRecorder& Get() {
    static TActionRecorder recorder;
    return recorder;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    runs_.clear();
    heldOpen_ = true;
    holding_ = 0;
  }
  void Record(TActionRun run) {
    std::lock_guard lock(mutex_);
    runs_.push_back(std::move(run));
    changed_.notify_all();
  }
  // Waits (generously) until at least n runs were recorded.
  bool WaitForRuns(size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(2), [&] { return runs_.size() >= n; });
  }
  std::vector<TActionRun> Runs() {
    std::lock_guard lock(mutex_);
    return runs_;
  }
  QStringList Names() {
    QStringList names;
    for (const TActionRun& run : Runs()) names << run.name;
    return names;
  }
  // A held action waits here until Release; the test learns that it waits with WaitUntilHeld.
  void Hold() {
    std::unique_lock lock(mutex_);
    ++holding_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !heldOpen_; });
    --holding_;
  }
  bool WaitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(2), [&] { return holding_ > 0; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    heldOpen_ = false;
    changed_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TActionRun> runs_;
  bool heldOpen_ = true;
  int holding_ = 0;
};

// Records its runs under its "Name"; with "Hold" on it waits for the test first.
class TRecordingAction : public TBaseAction {
public:
  using TBaseAction::TBaseAction;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TRecordingAction, TBaseAction>(
        {ClassIDAttribute(QStringLiteral("TestRecord")), ClassDescriptionAttribute(QStringLiteral("Record run"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TRecordingAction>(
        &TBaseAction::PersistentClass(), [](TFieldTable<TRecordingAction>& f) {
          f.String(QStringLiteral("Name"), &TRecordingAction::fName);
          f.Boolean(QStringLiteral("Hold"), &TRecordingAction::fHold, false);
        });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetCaption() override { return QStringLiteral("Record ") + GetName(); }

  QString GetName() { return GetLocked(fName); }
  void SetName(const QString& name) { SetLocked(fName, name); }
  void SetHold(bool hold) { SetLocked(fHold, hold); }

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override {
    if (fHold) TActionRecorder::Get().Hold();
    TActionRecorder::Get().Record({fName, iDefaultPlaylist, iTimeOffset, std::this_thread::get_id()});
  }

private:
  QString fName;
  bool fHold = false;
};

// A kind that declares no stored form of its own, so it cannot be copied.
class TUncopyableAction final : public TRecordingAction {
public:
  using TRecordingAction::TRecordingAction;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TUncopyableAction, TRecordingAction>(
        {ClassIDAttribute(QStringLiteral("TestUncopyable"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
};

// Always fails with "Device is gone".
class TFailingAction final : public TBaseAction {
public:
  using TBaseAction::TBaseAction;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TFailingAction, TBaseAction>(
        {ClassIDAttribute(QStringLiteral("TestFail")), ClassDescriptionAttribute(QStringLiteral("Failing step"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TFailingAction>(
        &TBaseAction::PersistentClass(), [](TFieldTable<TFailingAction>&) {});
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

protected:
  void DoExecute(int, int) override { throw EMessage(QStringLiteral("Device is gone")); }
};

// Records like TRecordingAction, but only runs after a failure.
class TEmergencyTestAction final : public TRecordingAction, public virtual IEmergencyAction {
public:
  using TRecordingAction::TRecordingAction;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TEmergencyTestAction, TRecordingAction>(
        {ClassIDAttribute(QStringLiteral("TestEmergency")), ClassDescriptionAttribute(QStringLiteral("Emergency"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TEmergencyTestAction>(
        &TRecordingAction::PersistentClass(), [](TFieldTable<TEmergencyTestAction>&) {});
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
};

// Stands for the encoder input switch; remembers the identifier an older file stored it under.
class TEncoderSwitchTestAction final : public TBaseAction {
public:
  using TBaseAction::TBaseAction;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TEncoderSwitchTestAction, TBaseAction>(
        {ClassIDAttribute(QStringLiteral("EncoderSwitchInput")),
         ClassDescriptionAttribute(QStringLiteral("Switch encoder input"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TEncoderSwitchTestAction>(
        &TBaseAction::PersistentClass(), [](TFieldTable<TEncoderSwitchTestAction>&) {});
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void HandleTranslatedClassName(const QString& iClassName) override { storedAs = iClassName; }
  QString storedAs;

protected:
  void DoExecute(int, int) override {}
};

// Addresses the playlist of its run and records that it found one.
class TPlaylistTestAction final : public TBaseAction {
public:
  using TBaseAction::TBaseAction;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TPlaylistTestAction, TBaseAction>(
        {ClassIDAttribute(QStringLiteral("TestPlaylist")), ClassDescriptionAttribute(QStringLiteral("Playlist step"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TPlaylistTestAction>(
        &TBaseAction::PersistentClass(), [](TFieldTable<TPlaylistTestAction>&) {});
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override {
    ResolvePlaybackControl(iDefaultPlaylist);
    TActionRecorder::Get().Record({QStringLiteral("found a playlist"), iDefaultPlaylist, iTimeOffset,
                                   std::this_thread::get_id()});
  }
};

// The core module's action kinds, registered as an initialized instance has them.
inline void RegisterStandardActionKinds(IFactory& factory) {
  for (const TModuleAttribute& attribute : TCoreModule::ModuleClass().Attributes())
    if (attribute.Kind == TModuleAttributeKind::ProvidesClass && attribute.ID == QString::fromLatin1(IAction::IID))
      factory.RegisterClass(attribute.ID, attribute.CreateAdapter(), attribute.Priority);
}

// Registers the test kinds with the instance's factory.
inline void RegisterTestActions(IFactory& factory) {
  const QString kind = QString::fromLatin1(IAction::IID);
  factory.RegisterClass(kind, CreateAdapter<TRecordingAction>(), 0);
  factory.RegisterClass(kind, CreateAdapter<TFailingAction>(), 0);
  factory.RegisterClass(kind, CreateAdapter<TEmergencyTestAction>(), 0);
  factory.RegisterClass(kind, CreateAdapter<TEncoderSwitchTestAction>(), 0);
  factory.RegisterClass(kind, CreateAdapter<TPlaylistTestAction>(), 0);
  factory.RegisterClass(kind, CreateAdapter<TUncopyableAction>(), 0);
}

// One configuration value: section, key, value, in the main category unless another is named.
struct TMainSetting {
  QString section, key, value;
  QString category = ccMain;
};

// A fresh instance in a private root folder, with the model's kinds plugged in and the test actions
// registered. It is not a playout instance: the kinds that drive playlists are tested on the
// playout engine's own instance.
struct TActionFixture {
  // `settings` are written to the main configuration before the instance reads it.
  explicit TActionFixture(const std::vector<TMainSetting>& settings = {}) {
    TActionRecorder::Get().Clear();
    if (!settings.empty()) {
      Ref<IConfiguration> config = CreateIniFileConfiguration(root.path() + QStringLiteral("/config/"));
      for (const TMainSetting& s : settings) config->WriteString(s.category, s.section, s.key, s.value);
      config->Flush();
    }
    const TModuleClassList* classes = &CoreModuleClasses();
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, classes);
    RegisterStandardActionKinds(*instance->GetFactory());
    RegisterTestActions(*instance->GetFactory());
  }
  ~TActionFixture() {
    TActionRecorder::Get().Release();  // nothing stays held if a test failed halfway
    instance.reset();
  }
  Ref<IActionList> NewList() { return instance->GetFactory()->CreateActionList(); }
  // A new action of the test kind, added to `list` when one is given.
  template <class T>
  Ref<T> NewAction(const Ref<IActionList>& list = nullptr) {
    auto action = std::dynamic_pointer_cast<T>(
        instance->GetFactory()->CreateObjectByClassID(QString::fromLatin1(IAction::IID), T::ClassInfo().GetClassID()));
    if (list) list->Add(std::dynamic_pointer_cast<IAction>(action));
    return action;
  }
  Ref<TRecordingAction> NewRecord(const QString& name, const Ref<IActionList>& list = nullptr) {
    auto action = NewAction<TRecordingAction>(list);
    action->SetName(name);
    return action;
  }
  // The texts of the system log, once a marker line logged now has arrived (so every line logged
  // before it is there too).
  QStringList LogLines() {
    const QString marker = QStringLiteral("-- marker %1 --").arg(++markers_);
    Ref<ILogger> logger = instance->GetLogger();
    logger->SystemLog(lcDebug, marker, true);
    QStringList lines;
    PumpUntil([&] {
      lines = LogEntryTexts(*logger);
      return lines.contains(marker);
    });
    lines.removeIf([](const QString& line) { return line.startsWith(QStringLiteral("-- marker ")); });
    return lines;
  }
  QStringList LogLinesStartingWith(const QString& start) {
    QStringList lines = LogLines();
    lines.removeIf([&](const QString& line) { return !line.startsWith(start); });
    return lines;
  }

  QTemporaryDir root;
  Ref<TInstanceData> instance;

private:
  int markers_ = 0;
};

}  // namespace velora::test
