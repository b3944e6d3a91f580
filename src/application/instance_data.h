// The hub of one running process: every domain object is made with the instance and reaches the
// shared services through it. The instance owns the configuration, the class factory, the module
// list, the logger, the message dispatcher with two queues of its own, the remote controller, the
// database list, the file manager, the serial ports, the audio device lists and the device
// configuration; it keeps the global options, the on-air state, the PFL counters, the region
// names, the runtime data and a time correction; it runs code one piece after the other on a
// thread of its own; and it sends instance-wide events to its observers.
//
// Lifecycle: TInstanceData::Create makes and builds the instance; the owner (the main window)
// calls Initialize, and Finalize at the end. The reference Create returns is the owner's: when
// its last copy goes, the instance is finalized if the owner did not do so. The objects of the
// instance hold it by references of their own, so the instance itself goes when the last of them
// is released; Finalize lets go of everything the instance holds, which ends those cycles.
#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "application/factory.h"
#include "application/instance_services.h"
#include "framework/instance_data.h"
#include "framework/mutex.h"
#include "framework/serializable_list.h"
#include "framework/update_object.h"

namespace velora {

class TMessageDispatcher;
class TMessageQueue;
class TModuleList;

// The instance's observer list: the instance's events are posted to every observer's queue and
// then broadcast through the dispatcher, like the change messages of update objects.
class IObserveAdapter : public virtual IObservable {
public:
  static constexpr const char* IID = "{A6D5F0AE-F940-4F89-9AA5-66FE4AFA69C8}";
  virtual void BroadcastMessage(const Ref<IBaseMessage>& iMessage) = 0;
};

class TObserveAdapter final : public TUpdateObject, public virtual IObserveAdapter {
public:
  using TUpdateObject::TUpdateObject;
  ~TObserveAdapter() override { MarkDeleting(); }
  void BroadcastMessage(const Ref<IBaseMessage>& iMessage) override { NotifyObservers(iMessage); }
};

class TInstanceData : public virtual IInstanceData,
                      public virtual IInstanceServices,
                      public virtual IFactoryHolder,
                      public virtual IInstanceStorageOptions,
                      public virtual ISerializableClassSource,
                      public virtual IObservable,
                      public std::enable_shared_from_this<TInstanceData> {
public:
  // Makes an instance of class T (TInstanceData or a descendant) over `rootFolder` and builds it
  // (Construct). Settings that are out of range are corrected and reported in the system log; a
  // failure to build (an unusable configuration folder, for one) finalizes what was made and
  // raises. See the header comment for the returned reference.
  // `moduleClasses` (kept by the caller) are the module classes the instance is made of: its
  // factory's built-in kinds come from them while it is built, and Initialize loads them; null
  // (the default) means the classes the program registered (ModuleClasses()).
  template <class T = TInstanceData>
  static Ref<T> Create(const QString& rootFolder, TInstanceConfigParts configParts = kAllInstanceConfigParts,
                       const QString& iconText = {}, const QString& instanceName = {},
                       const TModuleClassList* moduleClasses = nullptr) {
    auto instance = std::make_shared<T>(rootFolder, configParts, iconText, instanceName);
    static_cast<TInstanceData&>(*instance).fModuleClasses = moduleClasses;
    instance->BuildOrFinalize();
    auto owner = std::make_shared<TOwnerReference>(instance);
    return Ref<T>(owner, instance.get());
  }

  // Use Create; the object is not usable before Construct has run.
  TInstanceData(const QString& rootFolder, TInstanceConfigParts configParts, const QString& iconText,
                const QString& instanceName);
  ~TInstanceData() override;
  TInstanceData(const TInstanceData&) = delete;
  TInstanceData& operator=(const TInstanceData&) = delete;

  // IInstanceData
  IMessageDispatcher* GetMessageDispatcher() override;
  IInstanceStorageOptions* GetStorageOptions() override { return this; }

  // IObservable (the observe adapter's list)
  void AddObserver(TMessageHandle handle) override;
  void RemoveObserver(TMessageHandle handle) override;
  TObjectID GetObjectID() const override { return fObjectID; }

  // IInstanceStorageOptions
  // Read without the instance lock: objects ask it for every stored time value, under locks of their own.
  bool GetCompat3x() override { return fCompat3x.load(std::memory_order_relaxed); }

  // ISerializableClassSource: the factory's classes of the kind that make serializable objects.
  TSerializableItemClasses GetSerializableItemClasses(const QString& iInterfaceGUID) override;

  // IInstanceServices
  QString GetProductName() override;
  void GetProductVersion(int& oMajor, int& oMinor, int& oRelease, int& oBuild, QString& oBetaName) override;
  QString GetName() override;
  void SetName(const QString& iValue) override;
  QString GetDescription() override;
  void SetDescription(const QString& iValue) override;
  TInstanceConfigParts GetConfigParts() override { return fConfigParts; }
  QString GetRootFolder() override { return fRootFolder; }
  QString GetConfigFolder() override { return fConfigFolder; }
  QString GetInstanceName() override { return fInstanceName; }
  QString GetIconText() override { return fIconText; }
  QString GetIconFolder() override { return fIconFolder; }
  QString GetTempDir() override { return fTempDir; }
  QString GetTempFilename(const QString& iExtension) override;

  Ref<IConfiguration> GetConfig() override;
  IFactory* GetFactory() override;
  IModuleList* GetModules() override;
  Ref<ILogger> GetLogger() override;
  Ref<IRemoteController> GetRemoteController() override;
  Ref<IDatabaseList> GetDatabases() override;
  Ref<IFileManager> GetFileManager() override;
  Ref<ISerialPortManager> GetSerialPortManager() override;
  Ref<IRecycleBinPlaylist> GetRecycleBin() override;
  Ref<IStandardAttributeList> GetStandardAttributes() override;
  Ref<IPlaylistItem> GetRepositoryItem(TRepositoryItem iItem) override;

  Ref<IAudioDeviceList> GetAudioDevices(TAudioDeviceType iDeviceType) override;
  Ref<IPlaybackDeviceList> GetPlaybackDevices() override;
  Ref<IRecordDeviceList> GetRecordDevices() override;
  Ref<IAudioDeviceConfig> GetDeviceConfig() override;
  bool FindPlaybackDevice(const QString& iDeviceID, bool& iMuted) override;
  void UpdateDevices() override;

  int GetActiveRegionCount() override { return fActiveRegionCount; }
  Ref<IStrings> GetRegionNames() override;
  Ref<IStrings> GetEffectiveRegionNames(bool iAll) override;

  TGlobalOptions GetOptions() override;
  void SetOptions(TGlobalOptions iValue) override;
  TVeloraFeatures GetFeatures() override;
  double GetDefaultFadeDuration() override;
  void SetDefaultFadeDuration(double iValue) override;
  double GetEndMonDuration() override;
  void SetEndMonDuration(double iValue) override;
  TPlayoutConfig GetPlayoutConfig() override;

  bool GetOnAir() override;
  void SetOnAir(bool iValue) override { SetOnAirEx(iValue, QString()); }
  void SetOnAirEx(bool iValue, const QString& iSource) override;

  int IncPFLCount() override;
  int DecPFLCount() override;
  int GetPFLCount() override;
  int IncExtPFLCount() override;
  int DecExtPFLCount() override;
  int GetExtPFLCount() override;

  QString GetRuntimeData(const QString& iKey) override;
  void SetRuntimeData(const QString& iKey, const QString& iValue) override;

  TDateTime GetTimeCorrection() override;
  void SetTimeCorrection(TDateTime iValue) override;
  TDateTime FakeNow() override;

  Ref<IStrings> GetCommandList() override;

  void Initialize() override;
  void Finalize() override;
  void Startup() override;
  void Shutdown() override;
  void ExecuteAsync(const Ref<IRunnable>& iCode) override;
  void SendNetworkMessage(const QString& iType, const Ref<IPersistentStorage>& iData) override;
  void NotifyInstanceObservers(const QString& iMessageType, const QVariantList& iData) override;
  // Posts a message without data and without sender (ID 0) to the instance's observers, then
  // broadcasts it.
  void NotifyInstanceObserversAnonymously(const QString& iMessageType);

  // True once Finalize has begun.
  bool IsFinalized();
  // The instance's lock (re-entrant) guarding its changeable state; descendants guard theirs with
  // it, and diagnostics can see whether another thread holds it.
  IMutex& Mutex() { return *fMutex; }

protected:
  // Builds the instance in the order its services depend on each other. Descendants that build
  // more call the inherited step first.
  virtual void Construct();
  // Messages to the instance (commands of the remote controller, network messages), on the shared
  // "DispatchThread".
  virtual void DoProcessMessage(const Ref<IBaseMessage>& iMessage);
  // "EXECUTE_ASYNC" on the execution thread: runs the carried code.
  virtual void HandleExecuteAsync(const Ref<IBaseMessage>& iMessage);
  // Releases what descendants hold before the instance takes itself apart; they call the
  // inherited step last.
  virtual void DoFinalize();

  // The message queue of the shared dispatch thread (empty once finalized).
  TMessageQueue* DefaultQueue() { return fMessageQueue.get(); }

private:
  // What the owner's references share: the last of them finalizes the instance.
  struct TOwnerReference {
    explicit TOwnerReference(Ref<TInstanceData> instance) : Instance(std::move(instance)) {}
    ~TOwnerReference() { Instance->Finalize(); }
    Ref<TInstanceData> Instance;
  };

  void BuildOrFinalize();
  // Logs a line of category `category` (TLogCategory) in the system log, or in the framework's
  // error log while there is no logger.
  void Log(int category, const QString& text);
  // Starts the standard action list of `list` (TStandardActionList) on the execution thread; a
  // list that cannot be made is logged.
  void StartStandardActionList(int list);
  int ChangeCounter(int& counter, int step, const char* onMessage, const char* offMessage, int onList, int offList);
  void ReadConfiguration();
  void ReadRegions();
  // Makes the standard attribute list through the factory's built-in kinds; when they make none
  // the instance has none, and a warning says so.
  void CreateRecycleBin();
  void CreateStandardAttributes();
  void InstallErrorLogSink();
  // The module classes given to Create, or the program's.
  const TModuleClassList& ModuleClassesInUse() const;

  // A field of the instance's state, read or written under the instance lock.
  template <class T>
  T Locked(const T& field) {
    TMutexLocker lock(*fMutex);
    return field;
  }
  template <class T>
  void SetUnderLock(T& field, const T& value) {
    TMutexLocker lock(*fMutex);
    field = value;
  }
  template <class T>
  T Service(const T& field) {
    std::lock_guard lock(fServicesMutex);
    return field;
  }
  // Sets a service while the instance is built (its threads may already ask for services).
  template <class T, class V>
  void Publish(Ref<T>& field, V&& value) {
    Ref<T> service = std::forward<V>(value);
    std::lock_guard lock(fServicesMutex);
    field = std::move(service);
  }

  // Fixed at construction.
  const TInstanceConfigParts fConfigParts;
  QString fRootFolder;
  QString fConfigFolder;
  QString fInstanceName;
  QString fIconText;
  QString fIconFolder;
  QString fTempDir;
  int fActiveRegionCount = 255;
  TObjectID fObjectID = 0;

  // Taken before fMutex by the on-air and PFL changes and held until their action list is started
  // (read from disk without fMutex), so that the lists start in the order of the changes.
  Ref<IMutex> fStateChangeOrder;
  // Guarded by fMutex.
  Ref<IMutex> fMutex;
  QString fName;
  QString fDescription;
  TGlobalOptions fOptions;
  std::atomic<bool> fCompat3x{false};  // goCompat3x of fOptions
  TVeloraFeatures fFeatures;
  double fDefaultFadeDuration = 5.0;
  double fEndMonDuration = 10.0;
  bool fOnAir = false;
  int fPFLCount = 0;
  int fExtPFLCount = 0;
  Ref<IStrings> fRuntimeData;
  Ref<IStrings> fRegionNames;

  std::mutex fTimeCorrectionMutex;
  TDateTime fTimeCorrection = 0;

  // The services: set while the instance is built, emptied by Finalize; read under
  // fServicesMutex, which is never held while other code runs.
  std::mutex fServicesMutex;
  bool fInitialized = false;
  bool fFinalized = false;
  Ref<IConfiguration> fConfig;
  Ref<TObserveAdapter> fObserveAdapter;
  Ref<ISerialPortManager> fSerialPortManager;
  Ref<ILogger> fLogger;
  Ref<IRemoteController> fRemoteController;
  Ref<IDatabaseList> fDatabases;
  Ref<IFileManager> fFileManager;
  Ref<IRecycleBinPlaylist> fRecycleBin;
  Ref<IStandardAttributeList> fStandardAttributes;
  Ref<IPlaybackDeviceList> fPlaybackDevices;
  Ref<IRecordDeviceList> fRecordDevices;
  Ref<IAudioDeviceConfig> fDeviceConfig;
  Ref<INetworkSyncModule> fNetworkSyncModule;

  // Owned for the whole life of the object, so that the plain pointers handed out stay valid.
  std::unique_ptr<TMessageDispatcher> fMessageDispatcher;
  std::unique_ptr<TFactory> fFactory;
  std::unique_ptr<TModuleList> fModules;
  // Freed by Finalize, before the dispatcher.
  std::unique_ptr<TMessageQueue> fMessageQueue;
  std::unique_ptr<TMessageQueue> fAsyncExecutionMessageQueue;

  const TModuleClassList* fModuleClasses = nullptr;
  // Problems met while the instance was built, logged once the logger exists.
  QStringList fStartWarnings;
};

}  // namespace velora
