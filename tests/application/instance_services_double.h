// A small instance for tests of the instance's services: a message dispatcher, a configuration
// store in a private folder, a class factory, and the instance state the services ask for (a
// fixed corrected time, the on-air switch, runtime data, playback devices with their mute state,
// the playout layout, the global options and the modules), all set by the test. The services it
// does not have (logger, remote controller and serial ports unless set, databases, files, devices)
// are empty.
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
#include "framework/strings.h"
#include "framework/threads.h"
#include "framework/version.h"

namespace velora::test {

class TServicesTestInstance final : public IInstanceData, public IFactoryHolder, public IInstanceServices {
public:
  // `rootFolder` with a trailing "/"; empty: the configuration folder's parent.
  explicit TServicesTestInstance(const QString& configFolder, const QString& rootFolder = {})
      : dispatcher_(std::make_unique<TMessageDispatcher>()),
        configuration_(CreateIniFileConfiguration(configFolder)),
        rootFolder_(rootFolder.isEmpty() ? configFolder + QStringLiteral("../") : rootFolder),
        configFolder_(configFolder) {
    if (configFolder_.endsWith(QLatin1Char('/'))) configFolder_.chop(1);
  }

  IMessageDispatcher* GetMessageDispatcher() override { return dispatcher_.get(); }
  IFactory* GetFactory() override { return factory_.get(); }

  QString GetProductName() override { return velora::GetProductName(); }
  void GetProductVersion(int& oMajor, int& oMinor, int& oRelease, int& oBuild, QString& oBetaName) override {
    GetProgramVersion(oMajor, oMinor, oRelease, oBuild, oBetaName);
  }
  QString GetName() override { return QStringLiteral("Test"); }
  void SetName(const QString&) override {}
  QString GetDescription() override { return {}; }
  void SetDescription(const QString&) override {}
  TInstanceConfigParts GetConfigParts() override { return kAllInstanceConfigParts; }
  QString GetRootFolder() override { return rootFolder_; }
  QString GetConfigFolder() override { return configFolder_; }
  QString GetInstanceName() override { return {}; }
  QString GetIconText() override { return {}; }
  QString GetIconFolder() override { return {}; }
  QString GetTempDir() override { return rootFolder_; }
  QString GetTempFilename(const QString& iExtension) override {
    return rootFolder_ + QStringLiteral("Velora-") + QString::number(++tempFiles_) + iExtension;
  }

  Ref<IConfiguration> GetConfig() override { return configuration_; }
  Ref<IRemoteController> GetRemoteController() override { return remoteController; }
  Ref<IDatabaseList> GetDatabases() override { return nullptr; }
  Ref<IFileManager> GetFileManager() override { return nullptr; }
  Ref<ISerialPortManager> GetSerialPortManager() override { return serialPorts; }
  Ref<IRecycleBinPlaylist> GetRecycleBin() override { return nullptr; }
  Ref<IStandardAttributeList> GetStandardAttributes() override { return nullptr; }
  Ref<IPlaylistItem> GetRepositoryItem(TRepositoryItem) override { return nullptr; }
  Ref<IAudioDeviceList> GetAudioDevices(TAudioDeviceType) override { return nullptr; }
  Ref<IPlaybackDeviceList> GetPlaybackDevices() override { return nullptr; }
  Ref<IRecordDeviceList> GetRecordDevices() override { return nullptr; }
  Ref<IAudioDeviceConfig> GetDeviceConfig() override { return nullptr; }
  int GetActiveRegionCount() override { return 255; }
  Ref<IStrings> GetRegionNames() override { return TStringsAdapter::Create(); }
  Ref<IStrings> GetEffectiveRegionNames(bool iAll) override {
    Ref<IStrings> names = TStringsAdapter::Create();
    for (int i = 1; i <= 255; ++i) names->Add(QStringLiteral("Region %1").arg(i));
    (void)iAll;
    return names;
  }
  TGlobalOptions GetOptions() override {
    std::lock_guard lock(mutex_);
    return options_;
  }
  void SetOptions(TGlobalOptions iValue) override {
    std::lock_guard lock(mutex_);
    options_ = iValue;
  }
  TVeloraFeatures GetFeatures() override { return kDefaultVeloraFeatures; }
  double GetDefaultFadeDuration() override { return 5; }
  void SetDefaultFadeDuration(double) override {}
  double GetEndMonDuration() override { return 10; }
  void SetEndMonDuration(double) override {}
  void SetOnAirEx(bool iValue, const QString&) override { SetOnAir(iValue); }
  int IncPFLCount() override { return 0; }
  int DecPFLCount() override { return 0; }
  int GetPFLCount() override { return 0; }
  int IncExtPFLCount() override { return 0; }
  int DecExtPFLCount() override { return 0; }
  int GetExtPFLCount() override { return 0; }
  TDateTime GetTimeCorrection() override { return 0; }
  void SetTimeCorrection(TDateTime) override {}
  Ref<IStrings> GetCommandList() override { return TStringsAdapter::Create(); }
  void Initialize() override {}
  void Finalize() override {}
  void Startup() override {}
  void Shutdown() override {}
  void SendNetworkMessage(const QString&, const Ref<IPersistentStorage>&) override {}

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
  // Stores the value without announcing it.
  void SetRuntimeData(const QString& key, const QString& value) override {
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
  // Empty unless the test sets them.
  Ref<IRemoteController> remoteController;
  Ref<ISerialPortManager> serialPorts;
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
  QString rootFolder_;
  QString configFolder_;
  int tempFiles_ = 0;
  TGlobalOptions options_ = kDefaultGlobalOptions;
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
    instance = std::make_shared<TServicesTestInstance>(ConfigFolder(), root.path() + QStringLiteral("/"));
    instance->CreateFactory(instance);
  }
  // A module holds its instance and the instance its modules: the list is emptied at the end, as
  // the real instance does when it is finalized, so that neither outlives the test.
  ~TServicesTestEnvironment() {
    if (instance) instance->Modules().Clear();
  }
  QString RootFolder() const { return root.path(); }
  QString ConfigFolder() const { return root.path() + QStringLiteral("/config/"); }
  QTemporaryDir root;
  std::shared_ptr<TServicesTestInstance> instance;
};

}  // namespace velora::test
