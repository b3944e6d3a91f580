// A small instance for tests of the instance's services: a message dispatcher, a configuration
// store in a private folder, a class factory, and the instance state the services ask for (a
// fixed corrected time, the on-air switch, runtime data, playback devices with their mute state,
// the playout layout and the modules), all set by the test.
#pragma once

#include <QHash>
#include <QTemporaryDir>
#include <memory>
#include <mutex>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/module.h"
#include "framework/instance_data.h"
#include "framework/message_dispatcher.h"
#include "framework/threads.h"

namespace velora::test {

class TServicesTestInstance final : public IInstanceData, public IFactoryHolder, public IInstanceServices {
public:
  explicit TServicesTestInstance(const QString& configFolder)
      : dispatcher_(std::make_unique<TMessageDispatcher>()), configuration_(CreateIniFileConfiguration(configFolder)) {}

  IMessageDispatcher* GetMessageDispatcher() override { return dispatcher_.get(); }
  IFactory* GetFactory() override { return factory_.get(); }

  TDateTime FakeNow() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  bool GetOnAir() override {
    std::lock_guard lock(mutex_);
    return onAir_;
  }
  void SetOnAir(bool iValue) override {
    std::lock_guard lock(mutex_);
    ++onAirCalls;
    onAir_ = iValue;
  }
  QString GetRuntimeData(const QString& iKey) override {
    std::lock_guard lock(mutex_);
    return runtimeData_.value(iKey);
  }
  Ref<ILogger> GetLogger() override { return logger_; }
  IModuleList* GetModules() override { return modules_ ? modules_.get() : nullptr; }
  TPlayoutConfig GetPlayoutConfig() override { return playout; }
  bool FindPlaybackDevice(const QString& iDeviceID, bool& iMuted) override {
    std::lock_guard lock(mutex_);
    if (!devices_.contains(iDeviceID)) return false;
    iMuted = devices_.value(iDeviceID);
    return true;
  }
  void UpdateDevices() override { ++updateDevicesCalls; }
  // Runs the code at once, on the caller's thread.
  void ExecuteAsync(const Ref<IRunnable>& iCode) override {
    if (iCode) iCode->Run();
  }
  void NotifyInstanceObservers(const QString& iMessageType, const QVariantList& iData) override {
    std::lock_guard lock(mutex_);
    notified.append({iMessageType, iData});
  }

  // Set up by the test.
  void SetNow(TDateTime now) {
    std::lock_guard lock(mutex_);
    now_ = now;
  }
  void SetRuntimeData(const QString& key, const QString& value) {
    std::lock_guard lock(mutex_);
    runtimeData_.insert(key, value);
  }
  void AddPlaybackDevice(const QString& id, bool muted) {
    std::lock_guard lock(mutex_);
    devices_.insert(id, muted);
  }
  void SetLogger(Ref<ILogger> logger) { logger_ = std::move(logger); }
  TModuleList& Modules() {
    if (!modules_) modules_ = std::make_unique<TModuleList>();
    return *modules_;
  }
  void CreateFactory(const std::shared_ptr<TServicesTestInstance>& self) {
    factory_ = std::make_unique<TFactory>(self, *configuration_);
  }
  const Ref<IConfiguration>& Configuration() { return configuration_; }
  TFactory& Factory() { return *factory_; }

  TPlayoutConfig playout;
  int onAirCalls = 0;
  int updateDevicesCalls = 0;
  QList<std::pair<QString, QVariantList>> notified;

private:
  std::mutex mutex_;
  std::unique_ptr<TMessageDispatcher> dispatcher_;
  Ref<IConfiguration> configuration_;
  std::unique_ptr<TFactory> factory_;
  std::unique_ptr<TModuleList> modules_;
  Ref<ILogger> logger_;
  TDateTime now_ = 45356.5;  // 2024-03-05 12:00
  bool onAir_ = false;
  QHash<QString, QString> runtimeData_;
  QHash<QString, bool> devices_;
};

// The texts of the logger's in-memory entries, oldest first.
inline QStringList LogEntryTexts(ILogger& logger) {
  QStringList texts;
  auto entries = logger.GetEntries();
  TReadScope read(*entries);
  for (int i = 0; i < entries->GetCount(); ++i) texts << entries->GetItem(i)->GetMessage();
  return texts;
}

// A private root folder and an instance over its "config" folder.
struct TServicesTestEnvironment {
  TServicesTestEnvironment() {
    instance = std::make_shared<TServicesTestInstance>(ConfigFolder());
    instance->CreateFactory(instance);
  }
  QString RootFolder() const { return root.path(); }
  QString ConfigFolder() const { return root.path() + QStringLiteral("/config/"); }
  QTemporaryDir root;
  std::shared_ptr<TServicesTestInstance> instance;
};

}  // namespace velora::test
