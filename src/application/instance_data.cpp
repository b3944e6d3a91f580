#include "application/instance_data.h"

#include <QDir>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "application/audio_device_config.h"
#include "application/database_list.h"
#include "application/device_lists.h"
#include "application/file_manager.h"
#include "application/ini_configuration.h"
#include "application/instance_commands.h"
#include "application/logger.h"
#include "application/logger_flush.h"
#include "application/remote_controller.h"
#include "application/serial_ports.h"
#include "application/standard_actions.h"
#include "application/standard_attributes.h"
#include "application/text_format.h"
#include "framework/conversions.h"
#include "framework/error_log.h"
#include "framework/message.h"
#include "framework/message_dispatcher.h"
#include "framework/message_queue.h"
#include "framework/paths.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/system_helpers.h"
#include "framework/threads.h"
#include "framework/translate.h"
#include "framework/version.h"

namespace velora {

namespace {

const QString kOptions = QStringLiteral("Options");
const QString kMsgExecuteAsync = QStringLiteral("EXECUTE_ASYNC");
const QString kClassName = QStringLiteral("TInstanceData");

// Process priority levels run from 0 (real time) to 5 (idle); thread priorities from 0 (idle) to
// 6 (time-critical).
constexpr int kNormalPriorityClass = 3;
constexpr int kHighestThreadPriority = 6;

// A new name in `folder`: "Velora-", a new braced GUID and the extension (given with its dot).
QString TempFileName(const QString& folder, const QString& extension) {
  return IncludeTrailingDelimiterNonEmpty(folder) + QStringLiteral("Velora-") + CreateGUIDString() + extension;
}

// --- the framework's error log while instances live ---------------------------------------------
// The error log sink is one for the whole process. While instances live, their errors go to the
// system log of the instance made last that still lives; once none lives, to standard error.

struct TErrorLogTarget {
  const TInstanceData* Instance;
  std::weak_ptr<ILogger> Logger;
  std::weak_ptr<IInstanceData> Data;  // for the bug reports the framework asks for
};

std::mutex gErrorLogMutex;
std::vector<TErrorLogTarget> gErrorLogTargets;

void WriteToInstanceLog(const QString& text) {
  Ref<ILogger> logger;
  {
    std::lock_guard lock(gErrorLogMutex);
    for (auto it = gErrorLogTargets.rbegin(); it != gErrorLogTargets.rend() && !logger; ++it) logger = it->Logger.lock();
  }
  if (logger)
    logger->SystemLog(lcError, text);
  else
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// The framework's bug reports go the same way: to the instance made last that still lives, whose
// debug mode decides whether a report is written.
void BugReportForInstance() {
  Ref<IInstanceData> instance;
  {
    std::lock_guard lock(gErrorLogMutex);
    for (auto it = gErrorLogTargets.rbegin(); it != gErrorLogTargets.rend() && !instance; ++it) instance = it->Data.lock();
  }
  if (instance) CreateBugReport(instance);
}

void AddErrorLogTarget(const TInstanceData* instance, const Ref<IInstanceData>& data, const Ref<ILogger>& logger) {
  {
    std::lock_guard lock(gErrorLogMutex);
    gErrorLogTargets.push_back({instance, logger, data});
  }
  SetErrorLogSink(&WriteToInstanceLog);
  SetBugReportHook(&BugReportForInstance);
}

void RemoveErrorLogTarget(const TInstanceData* instance) {
  bool last = false;
  {
    std::lock_guard lock(gErrorLogMutex);
    const auto before = gErrorLogTargets.size();
    std::erase_if(gErrorLogTargets, [instance](const TErrorLogTarget& t) { return t.Instance == instance; });
    last = before != gErrorLogTargets.size() && gErrorLogTargets.empty();
  }
  if (last) {
    SetErrorLogSink({});
    SetBugReportHook({});
  }
}

// An integer setting of the main category within [low, high]. A value outside is replaced by
// `replacement` when one is given, else by the nearest bound, and the correction is noted in
// `warnings`: a typing error in one setting must not keep the studio from starting.
int ReadIntegerInRange(IConfiguration& config, const QString& section, const QString& key, int defaultValue, int low,
                       int high, std::optional<int> replacement, QStringList& warnings) {
  const int value = config.ReadInteger(ccMain, section, key, defaultValue);
  if (value >= low && value <= high) return value;
  const int corrected = replacement ? *replacement : std::clamp(value, low, high);
  warnings << FillS(Tr("Setting \"%s\" is out of range (%s); using %s."),
                    {key, QString::number(value), QString::number(corrected)});
  return corrected;
}

// Runs one step of a sequence; its error is reported and the next step runs all the same.
template <class F>
void RunGuarded(const F& step, const std::function<void(const QString&)>& report) {
  try {
    step();
  } catch (const std::exception& e) {
    report(ErrorText(e));
  } catch (...) {
    report(QStringLiteral("unknown error"));
  }
}

}  // namespace

// --- construction -------------------------------------------------------------------------------

TInstanceData::TInstanceData(const QString& rootFolder, TInstanceConfigParts configParts, const QString& iconText,
                             const QString& instanceName)
    : fConfigParts(configParts),
      fRootFolder(IncludeTrailingDelimiterNonEmpty(rootFolder)),
      fInstanceName(instanceName),
      fIconText(iconText) {
  fConfigFolder = fRootFolder + QStringLiteral("config");
}

TInstanceData::~TInstanceData() {
  // The owner's reference finalizes; this covers an instance that was never handed out.
  Finalize();
}

void TInstanceData::BuildOrFinalize() {
  try {
    Construct();
  } catch (...) {
    Finalize();
    throw;
  }
}

void TInstanceData::Construct() {
  auto self = shared_from_this();

  // Configuration, and the names the command line did not give.
  fConfig = CreateIniFileConfiguration(fConfigFolder);
  if (fInstanceName.isEmpty())
    fInstanceName = fConfig->ReadString(ccMain, QStringLiteral("Instance"), QStringLiteral("Name"), QString());
  if (fIconText.isEmpty())
    fIconText = fConfig->ReadString(ccMain, QStringLiteral("Instance"), QStringLiteral("IconText"), QString());

  // The lock, the dispatcher and the instance's two queues.
  fMutex = NewMutex();
  fStateChangeOrder = NewMutex();
  const int dispatchPriority = ReadIntegerInRange(*fConfig, kOptions, QStringLiteral("DispatchThreadPriority"), 2, 0,
                                                  kHighestThreadPriority, std::nullopt, fStartWarnings);
  fMessageDispatcher = std::make_unique<TMessageDispatcher>(uint32_t(dispatchPriority));

  const std::weak_ptr<TInstanceData> weakSelf = self;
  fMessageQueue = std::make_unique<TDefaultMessageQueue>(*fMessageDispatcher, kClassName);
  fMessageQueue->SetHandlers(
      [weakSelf](const Ref<IBaseMessage>& message) {
        // Held for the delivery, so that the instance cannot go while its handler runs.
        if (auto instance = weakSelf.lock()) instance->DoProcessMessage(message);
      },
      nullptr);
  fAsyncExecutionMessageQueue =
      std::make_unique<TThreadMessageQueue>(*fMessageDispatcher, kClassName, false, int(tpLower));
  fAsyncExecutionMessageQueue->SetHandlers(
      [weakSelf](const Ref<IBaseMessage>& message) {
        if (auto instance = weakSelf.lock()) instance->HandleExecuteAsync(message);
      },
      nullptr);

  // Observers, time correction, serial ports.
  Publish(fObserveAdapter, CreateObject<TObserveAdapter>(self));
  fObjectID = fObserveAdapter->GetObjectID();
  Publish(fSerialPortManager, CreateObject<TSerialPortManager>(self, fConfig));

  // The process priority: an unknown level keeps the process at normal priority.
  SetProcessPriorityIndex(ReadIntegerInRange(*fConfig, kOptions, QStringLiteral("PriorityClass"), kNormalPriorityClass,
                                             0, 5, kNormalPriorityClass, fStartWarnings));

  ReadConfiguration();

  // The factory with the built-in kinds of the module classes (the core module's), and the extra
  // audio file extensions.
  fFactory = std::make_unique<TFactory>(self, *fConfig);
  fFactory->SetBuiltInKinds(CreateBuiltInKinds(ModuleClassesInUse()));
  const QStringList extensions = fConfig->ReadString(ccMain, kOptions, QStringLiteral("ExtraFileExtensions"), QString())
                                     .split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (const QString& extension : extensions) fFactory->RegisterAudioFileExtension(extension);

  // The services, in the order they depend on each other.
  fModules = std::make_unique<TModuleList>();
  Publish(fLogger, CreateObject<TLogger>(self, fConfig));
  AddErrorLogTarget(this, self, fLogger);
  Publish(fRemoteController, CreateObject<TRemoteController>(self));
  Publish(fDatabases, CreateObject<TDatabaseList>(self));
  {
    TFileManagerContext context;
    context.Configuration = fConfig;
    // Captures the folder, not the instance: file data may ask while the instance is taken apart.
    context.GetTempFilename = [dir = fTempDir](const QString& extension) { return TempFileName(dir, extension); };
    context.Databases = fDatabases;
    context.Logger = fLogger;
    Publish(fFileManager, CreateFileManager(self, std::move(context)));
  }
  fRegionNames = TStringsAdapter::Create();
  CreateRecycleBin();
  CreateStandardAttributes();
  fRuntimeData = TStringsAdapter::Create();

  ReadRegions();

  Publish(fPlaybackDevices, CreateObject<TPlaybackDeviceList>(self, true));
  Publish(fRecordDevices, CreateObject<TRecordDeviceList>(self, true));
  QStringList regionNames;
  {
    Ref<IStrings> names = GetEffectiveRegionNames(false);
    for (int i = 0; i < names->GetCount(); ++i) regionNames << names->GetItem(i);
  }
  Publish(fDeviceConfig,
          CreateObject<TAudioDeviceConfig>(self, *fConfig, fPlaybackDevices, fRecordDevices, regionNames));

  fFeatures = TEnumSet<TVeloraFeatures>::FromConfig(*fConfig, ccMain, QStringLiteral("EnabledFeatures"),
                                                    kDefaultVeloraFeatures);

  Log(lcInfo, FillS(Tr("%s Version %s is starting..."), {GetProductName(), GetProgramVersionString(true, true)}));
  for (const QString& warning : fStartWarnings) Log(lcWarning, warning);
  fStartWarnings.clear();
}

void TInstanceData::CreateRecycleBin() {
  // The bin's class lives in the playlist model; a tool without it has no playlists to recycle
  // from, so it simply has no bin.
  try {
    Publish(fRecycleBin, fFactory->GetBuiltInKinds()->CreateRecycleBin(shared_from_this()));
  } catch (const EFactoryError&) {
  } catch (const std::exception& e) {
    fStartWarnings << FillS(Tr("The recycle bin cannot be made (%s)."), {ErrorText(e)});
  }
}

void TInstanceData::CreateStandardAttributes() {
  // The list's class lives in the playlist model; a program or tool without it runs on without
  // standard attributes (the item editor then offers none), which is said once.
  try {
    Publish(fStandardAttributes, fFactory->GetBuiltInKinds()->CreateStandardAttributeList(shared_from_this()));
  } catch (const EFactoryError&) {
    fStartWarnings << Tr("No standard attribute list is available; items are edited without standard attributes.");
  } catch (const std::exception& e) {
    fStartWarnings << FillS(Tr("The standard attribute list cannot be made (%s); items are edited without standard "
                               "attributes."),
                            {ErrorText(e)});
  }
}

const TModuleClassList& TInstanceData::ModuleClassesInUse() const {
  return fModuleClasses ? *fModuleClasses : ModuleClasses();
}

void TInstanceData::ReadConfiguration() {
  IConfiguration& config = *fConfig;
  fName = config.ReadString(ccMain, QStringLiteral("General"), QStringLiteral("InstanceName"), GetComputerName());
  fDescription = config.ReadString(ccMain, QStringLiteral("General"), QStringLiteral("Description"), QString());
  fOptions = TEnumSet<TGlobalOptions>::FromConfig(config, ccMain, kOptions, kDefaultGlobalOptions);
  fCompat3x = fOptions.Contains(goCompat3x);
  fIconFolder = config.ReadString(ccMain, kOptions, QStringLiteral("IconFolder"), QString());

  fDefaultFadeDuration = ReadIntegerInRange(config, kOptions, QStringLiteral("FadeOutDuration"), 5000, 0,
                                            std::numeric_limits<int>::max(), std::nullopt, fStartWarnings) /
                         1000.0;

  fTempDir = config.ReadString(ccMain, kOptions, QStringLiteral("TempDir"), QString());
  if (fTempDir.isEmpty()) fTempDir = GetTempFolder();

  // Seconds; values from 1000 on were written as milliseconds.
  int endMon = ReadIntegerInRange(config, kOptions, QStringLiteral("EndMonDuration"), 10, 0,
                                  std::numeric_limits<int>::max(), std::nullopt, fStartWarnings);
  if (endMon >= 1000) endMon /= 1000;
  fEndMonDuration = endMon;
  fOnAir = false;
}

void TInstanceData::ReadRegions() {
  const QString section = QStringLiteral("Regions");
  fActiveRegionCount =
      ReadIntegerInRange(*fConfig, section, QStringLiteral("ActiveCount"), 255, 0, 255, std::nullopt, fStartWarnings);
  for (int i = 1;; ++i) {
    const QString name = fConfig->ReadString(ccMain, section, QStringLiteral("Item%1").arg(i), QString());
    if (name.isEmpty()) break;
    fRegionNames->Add(name);
  }
}

// --- plain getters and setters --------------------------------------------------------------------

IMessageDispatcher* TInstanceData::GetMessageDispatcher() { return fMessageDispatcher.get(); }

void TInstanceData::AddObserver(TMessageHandle handle) {
  if (auto adapter = Service(fObserveAdapter)) adapter->AddObserver(handle);
}

void TInstanceData::RemoveObserver(TMessageHandle handle) {
  if (auto adapter = Service(fObserveAdapter)) adapter->RemoveObserver(handle);
}

TSerializableItemClasses TInstanceData::GetSerializableItemClasses(const QString& iInterfaceGUID) {
  TSerializableItemClasses result;
  IFactory* factory = GetFactory();
  if (!factory) return result;
  for (const Ref<IFactoryClass>& cls : factory->GetClasses(iInterfaceGUID)) {
    auto* described = dynamic_cast<TClassInfoFactoryClass*>(cls.get());
    if (!described) continue;  // lists find their item classes by the class descriptor
    result.push_back({&described->Info(), [cls](const Ref<IInstanceData>& instance) -> Ref<ISerializable> {
                        auto object = Supports<ISerializable>(cls->CreateInstance(instance));
                        if (!object) throw EIntfCastError(QStringLiteral("Interface not supported"));
                        return object;
                      }});
  }
  return result;
}

QString TInstanceData::GetProductName() { return velora::GetProductName(); }

void TInstanceData::GetProductVersion(int& oMajor, int& oMinor, int& oRelease, int& oBuild, QString& oBetaName) {
  GetProgramVersion(oMajor, oMinor, oRelease, oBuild, oBetaName);
}

QString TInstanceData::GetName() { return Locked(fName); }

void TInstanceData::SetName(const QString& iValue) {
  TMutexLocker lock(*fMutex);
  if (fName == iValue) return;
  fName = iValue;
  NotifyInstanceObservers(QStringLiteral("INSTANCE_CHANGE"), {});
}

QString TInstanceData::GetDescription() { return Locked(fDescription); }

void TInstanceData::SetDescription(const QString& iValue) {
  TMutexLocker lock(*fMutex);
  if (fDescription == iValue) return;
  fDescription = iValue;
  NotifyInstanceObservers(QStringLiteral("INSTANCE_CHANGE"), {});
}

QString TInstanceData::GetTempFilename(const QString& iExtension) {
  return TempFileName(fTempDir, iExtension);
}

Ref<IConfiguration> TInstanceData::GetConfig() { return Service(fConfig); }

IFactory* TInstanceData::GetFactory() { return fFactory.get(); }

IModuleList* TInstanceData::GetModules() { return fModules.get(); }

Ref<ILogger> TInstanceData::GetLogger() { return Service(fLogger); }

Ref<IRemoteController> TInstanceData::GetRemoteController() { return Service(fRemoteController); }

Ref<IDatabaseList> TInstanceData::GetDatabases() { return Service(fDatabases); }

Ref<IFileManager> TInstanceData::GetFileManager() { return Service(fFileManager); }

Ref<ISerialPortManager> TInstanceData::GetSerialPortManager() { return Service(fSerialPortManager); }

Ref<IRecycleBinPlaylist> TInstanceData::GetRecycleBin() { return Service(fRecycleBin); }

Ref<IStandardAttributeList> TInstanceData::GetStandardAttributes() { return Service(fStandardAttributes); }

Ref<IPlaylistItem> TInstanceData::GetRepositoryItem(TRepositoryItem iItem) {
  Ref<IConfiguration> config = GetConfig();
  if (!config) return nullptr;
  const QString filename = ExpandDataFolder(
      fRootFolder, config->ReadString(ccMain, QStringLiteral("Repository"), TEnum<TRepositoryItem>::ToKey(iItem), QString()));
  if (filename.isEmpty()) return nullptr;
  IFactory* factory = GetFactory();
  if (!factory) return nullptr;
  return factory->CreatePlaylistItemFromFile(filename, kAllFileImportTasks, nullptr);
}

Ref<IAudioDeviceList> TInstanceData::GetAudioDevices(TAudioDeviceType iDeviceType) {
  if (iDeviceType == adtPlayback) return Service(fPlaybackDevices);
  return Service(fRecordDevices);
}

Ref<IPlaybackDeviceList> TInstanceData::GetPlaybackDevices() { return Service(fPlaybackDevices); }

Ref<IRecordDeviceList> TInstanceData::GetRecordDevices() { return Service(fRecordDevices); }

Ref<IAudioDeviceConfig> TInstanceData::GetDeviceConfig() { return Service(fDeviceConfig); }

bool TInstanceData::FindPlaybackDevice(const QString& iDeviceID, bool& iMuted) {
  Ref<IPlaybackDeviceList> devices = GetPlaybackDevices();
  if (!devices) return false;
  auto device = std::dynamic_pointer_cast<IPlaybackDevice>(devices->FindByID(iDeviceID));
  if (!device) return false;
  iMuted = device->IsMuted();
  return true;
}

void TInstanceData::UpdateDevices() {
  if (Ref<IAudioDeviceConfig> config = GetDeviceConfig()) config->UpdateDevices();
}

Ref<IStrings> TInstanceData::GetRegionNames() {
  TMutexLocker lock(*fMutex);
  return fRegionNames ? fRegionNames->Clone() : TStringsAdapter::Create();
}

Ref<IStrings> TInstanceData::GetEffectiveRegionNames(bool iAll) {
  Ref<IStrings> names = GetRegionNames();
  Ref<IStrings> result = TStringsAdapter::Create();
  const int count = iAll ? 255 : fActiveRegionCount;
  for (int i = 0; i < count; ++i)
    result->Add(i < names->GetCount() ? names->GetItem(i) : QStringLiteral("Region %1").arg(i + 1));
  return result;
}

TGlobalOptions TInstanceData::GetOptions() { return Locked(fOptions); }

void TInstanceData::SetOptions(TGlobalOptions iValue) {
  TMutexLocker lock(*fMutex);
  fOptions = iValue;
  fCompat3x = iValue.Contains(goCompat3x);
}

TVeloraFeatures TInstanceData::GetFeatures() { return Locked(fFeatures); }

double TInstanceData::GetDefaultFadeDuration() { return Locked(fDefaultFadeDuration); }

void TInstanceData::SetDefaultFadeDuration(double iValue) { SetUnderLock(fDefaultFadeDuration, iValue); }

double TInstanceData::GetEndMonDuration() { return Locked(fEndMonDuration); }

void TInstanceData::SetEndMonDuration(double iValue) { SetUnderLock(fEndMonDuration, iValue); }

TPlayoutConfig TInstanceData::GetPlayoutConfig() {
  TPlayoutConfig result;
  Ref<IConfiguration> config = GetConfig();
  if (!config) return result;
  result.PlaybackControlCount =
      std::max(0, config->ReadInteger(ccMain, QStringLiteral("General"), QStringLiteral("PlaylistCount"), 1));
  for (int i = 0; i < result.PlaybackControlCount; ++i)
    result.PlayerCount.push_back(
        config->ReadInteger(ccMain, QStringLiteral("Playlist%1").arg(i), QStringLiteral("PlayerCount"), 2));
  const QString cartwall = QStringLiteral("Cartwall");
  if (config->ReadOnOff(ccMain, cartwall, QStringLiteral("Enabled"), true))
    result.CartPlayerCount = config->ReadInteger(ccMain, cartwall, QStringLiteral("PlayerCountX"), 3) *
                             config->ReadInteger(ccMain, cartwall, QStringLiteral("PlayerCountY"), 1);
  return result;
}

// --- on air, PFL, runtime data, time correction ---------------------------------------------------

bool TInstanceData::GetOnAir() { return Locked(fOnAir); }

// The state changes and their announcements happen under fMutex; the action list of a change is
// read from disk after fMutex is released (readers of the state never wait for the disk), but
// still under fStateChangeOrder, which every state change takes first: so quick switches on two
// threads announce and start their lists in the order they changed the state.
void TInstanceData::SetOnAirEx(bool iValue, const QString& iSource) {
  TMutexLocker order(*fStateChangeOrder);
  {
    TMutexLocker lock(*fMutex);
    if (fOnAir == iValue) return;
    fOnAir = iValue;
    NotifyInstanceObservers(QStringLiteral("INSTANCE_ONAIRCHANGE"), {iValue, iSource});
  }
  StartStandardActionList(iValue ? salOnAir : salOffAir);
}

int TInstanceData::ChangeCounter(int& counter, int step, const char* onMessage, const char* offMessage, int onList,
                                 int offList) {
  TMutexLocker order(*fStateChangeOrder);
  int list = -1;
  int result = 0;
  {
    TMutexLocker lock(*fMutex);
    if (step < 0 && counter < 1)
      throw EAssertionFailed(QStringLiteral("Assertion failure (%1, line %2)").arg(QString::fromLatin1(__FILE__)).arg(__LINE__));
    counter += step;
    result = counter;
    if (step > 0 && counter == 1) {
      NotifyInstanceObservers(QString::fromLatin1(onMessage), {});
      list = onList;
    } else if (step < 0 && counter == 0) {
      NotifyInstanceObservers(QString::fromLatin1(offMessage), {});
      list = offList;
    }
  }
  if (list >= 0) StartStandardActionList(list);
  return result;
}

int TInstanceData::IncPFLCount() {
  return ChangeCounter(fPFLCount, 1, "INSTANCE_PFLON", "INSTANCE_PFLOFF", salPFLOn, salPFLOff);
}

int TInstanceData::DecPFLCount() {
  return ChangeCounter(fPFLCount, -1, "INSTANCE_PFLON", "INSTANCE_PFLOFF", salPFLOn, salPFLOff);
}

int TInstanceData::GetPFLCount() { return Locked(fPFLCount); }

int TInstanceData::IncExtPFLCount() {
  return ChangeCounter(fExtPFLCount, 1, "INSTANCE_EXTPFLON", "INSTANCE_EXTPFLOFF", salExtPFLOn, salExtPFLOff);
}

int TInstanceData::DecExtPFLCount() {
  return ChangeCounter(fExtPFLCount, -1, "INSTANCE_EXTPFLON", "INSTANCE_EXTPFLOFF", salExtPFLOn, salExtPFLOff);
}

int TInstanceData::GetExtPFLCount() { return Locked(fExtPFLCount); }

void TInstanceData::StartStandardActionList(int list) {
  if (IsFinalized()) return;
  try {
    LoadStandardActionList(shared_from_this(), TStandardActionList(list))->ExecuteAsync(0, 0);
  } catch (const std::exception& e) {
    Log(lcError, FillS(Tr("Error running the action list \"%s\": %s"),
                       {TEnum<TStandardActionList>::ToCaption(TStandardActionList(list)), ErrorText(e)}));
  }
}

QString TInstanceData::GetRuntimeData(const QString& iKey) {
  TMutexLocker lock(*fMutex);
  return fRuntimeData ? fRuntimeData->GetValue(iKey) : QString();
}

void TInstanceData::SetRuntimeData(const QString& iKey, const QString& iValue) {
  TMutexLocker lock(*fMutex);
  if (!fRuntimeData || fRuntimeData->GetValue(iKey) == iValue) return;
  fRuntimeData->SetValue(iKey, iValue);
  NotifyInstanceObservers(QStringLiteral("RUNTIMEDATA_CHANGE"), {iKey, iValue});
}

TDateTime TInstanceData::GetTimeCorrection() {
  std::lock_guard lock(fTimeCorrectionMutex);
  return fTimeCorrection;
}

void TInstanceData::SetTimeCorrection(TDateTime iValue) {
  std::lock_guard lock(fTimeCorrectionMutex);
  fTimeCorrection = iValue;
}

TDateTime TInstanceData::FakeNow() { return LocalNow() + GetTimeCorrection(); }

Ref<IStrings> TInstanceData::GetCommandList() {
  TMutexLocker lock(*fMutex);
  return BuildInstanceCommandList(*this);
}

// --- messages and asynchronous execution ----------------------------------------------------------

void TInstanceData::NotifyInstanceObservers(const QString& iMessageType, const QVariantList& iData) {
  if (auto adapter = Service(fObserveAdapter)) adapter->PostChangeMessage(iMessageType, iData);
}

// The start and the end of the instance come from no object: sender 0. The main form announces the
// start a second time, after the start-up actions, in the instance's name, so a receiver can tell
// the two apart.
void TInstanceData::Startup() { NotifyInstanceObserversAnonymously(QStringLiteral("INSTANCE_STARTUP")); }

void TInstanceData::Shutdown() { NotifyInstanceObserversAnonymously(QStringLiteral("INSTANCE_SHUTDOWN")); }

void TInstanceData::NotifyInstanceObserversAnonymously(const QString& iMessageType) {
  if (auto adapter = Service(fObserveAdapter)) adapter->NotifyObservers(NewMessage(0, iMessageType, {}));
}

void TInstanceData::SendNetworkMessage(const QString& iType, const Ref<IPersistentStorage>& iData) {
  NotifyInstanceObservers(QStringLiteral("NETWORKMSG"),
                          {iType, QString(), InterfaceToVariant(iData)});
  if (auto module = Service(fNetworkSyncModule)) module->SendNetworkMessage(iType, iData);
}

void TInstanceData::DoProcessMessage(const Ref<IBaseMessage>& iMessage) { ProcessInstanceMessage(*this, iMessage); }

void TInstanceData::ExecuteAsync(const Ref<IRunnable>& iCode) {
  if (!iCode) return;
  std::lock_guard lock(fServicesMutex);
  // After Finalize there is no execution thread any more, and the code is not run.
  if (!fAsyncExecutionMessageQueue) return;
  fMessageDispatcher->PostMessage(fAsyncExecutionMessageQueue->GetHandle(),
                                  NewMessage(fObjectID, kMsgExecuteAsync, {InterfaceToVariant(iCode)}));
}

void TInstanceData::HandleExecuteAsync(const Ref<IBaseMessage>& iMessage) {
  if (iMessage->GetMessageType() != kMsgExecuteAsync) return;
  // An error of the code reaches the queue, which logs it and goes on with the next request.
  if (auto code = std::dynamic_pointer_cast<IRunnable>(VariantToInterface(iMessage->GetData(0)))) code->Run();
}

// --- lifecycle -------------------------------------------------------------------------------------

void TInstanceData::Log(int category, const QString& text) {
  if (Ref<ILogger> logger = GetLogger())
    logger->SystemLog(TLogCategory(category), text);
  else
    LogFrameworkError(text);
}

void TInstanceData::Initialize() {
  {
    // Once only, and never after the end.
    std::lock_guard lock(fServicesMutex);
    if (fInitialized || fFinalized) return;
    fInitialized = true;
  }
  auto self = shared_from_this();

  // Every registered module, in registration order. A module that cannot be made or initialised
  // is reported and left out; the modules after it still load.
  for (const TModuleClass* moduleClass : ModuleClassesInUse().Classes()) {
    const QString id = moduleClass->ClassID();
    Log(lcStatus, FillS(Tr("Loading module %s..."), {id}));
    Ref<IModule> module;
    RunGuarded(
        [&] {
          module = moduleClass->CreateModule(self);
          module->Initialize();
          fModules->Add(module);
        },
        [&](const QString& error) {
          Log(lcError, FillS(Tr("Error loading module %s: %s"), {id, error}));
          // What the module set up before it failed is taken down again.
          if (module) RunGuarded([&] { module->Finalize(); }, [](const QString&) {});
        });
  }

  TMutexLocker lock(*fMutex);
  const auto report = [this](const QString& what) {
    return [this, what](const QString& error) { Log(lcError, FillS(Tr("Error loading %s: %s"), {what, error})); };
  };
  Ref<IRemoteController> remotes = GetRemoteController();
  Ref<ILogger> logger = GetLogger();
  Ref<IDatabaseList> databases = GetDatabases();
  Ref<IConfiguration> config = GetConfig();
  if (!remotes || !logger || !databases || !config) return;  // finalized meanwhile
  RunGuarded([&] { LoadRemoteSections(self, *remotes, *config); }, report(ccRemote));
  RunGuarded([&] { logger->LoadConfig(); }, report(ccLogging));
  RunGuarded(
      [&] { databases->SetConfig(config->ReadMultiSectionValues(ccDatabase, databases->GetSectionPrefix())); },
      report(ccDatabase));
  if (Ref<IStandardAttributeList> attributes = GetStandardAttributes()) {
    const auto reportAttributes = report(QStringLiteral("standard attributes"));
    RunGuarded([&] { LoadStandardAttributes(attributes, *config, fConfigFolder, reportAttributes); },
               reportAttributes);
  }

  // Commands of the remote controller reach DoProcessMessage.
  std::lock_guard services(fServicesMutex);
  if (fMessageQueue) fMessageQueue->BeginObserve(remotes);
  for (int i = 0; i < fModules->GetCount(); ++i) {
    if (auto sync = std::dynamic_pointer_cast<INetworkSyncModule>(fModules->GetItem(i))) {
      fNetworkSyncModule = sync;
      if (fMessageQueue) fMessageQueue->BeginObserve(sync);
      break;
    }
  }
}

bool TInstanceData::IsFinalized() {
  std::lock_guard lock(fServicesMutex);
  return fFinalized;
}

void TInstanceData::Finalize() {
  {
    std::lock_guard lock(fServicesMutex);
    if (fFinalized) return;
    fFinalized = true;
  }
  DoFinalize();
}

void TInstanceData::DoFinalize() {
  // Every step runs even when one before it fails; failures go to the framework's error log,
  // since the logger is among the things taken down.
  const auto report = [](const QString& error) {
    LogFrameworkError(QStringLiteral("Error finalizing the instance: %1").arg(error));
  };
  Ref<IDatabaseList> databases;
  Ref<IRemoteController> remotes;
  Ref<ILogger> logger;
  std::unique_ptr<TMessageQueue> queue, asyncQueue;
  {
    std::lock_guard lock(fServicesMutex);
    databases = fDatabases;
    remotes = fRemoteController;
    logger = fLogger;
  }

  // 1. Nothing works any more. The publishers first, once the logger has handed them what was
  // reported before (the stops of the last plays, which the playlists reported as they closed),
  // while the databases some of them write to are still there.
  if (logger) {
    RunGuarded([&] { FlushLogger(logger, std::chrono::seconds(10)); }, report);
    RunGuarded([&] { logger->GetLogInterfaces()->SetActive(false); }, report);
  }
  if (databases) RunGuarded([&] { databases->SetActive(false); }, report);
  if (remotes) RunGuarded([&] { remotes->SetActive(false); }, report);

  // 2. No more messages to the instance and no more asynchronous code; the queues' threads stop.
  {
    std::lock_guard lock(fServicesMutex);
    queue = std::move(fMessageQueue);
    asyncQueue = std::move(fAsyncExecutionMessageQueue);
  }
  if (queue && remotes) RunGuarded([&] { queue->EndObserve(remotes); }, report);
  queue.reset();
  asyncQueue.reset();

  // 3. The lists let their members go.
  if (databases) RunGuarded([&] { databases->Clear(); }, report);
  if (remotes) RunGuarded([&] { remotes->Clear(); }, report);
  if (logger) RunGuarded([&] { logger->GetLogInterfaces()->Clear(); }, report);

  // 4, 5. The device configuration and the modules, the last registered first.
  Ref<IAudioDeviceConfig> deviceConfig;
  Ref<INetworkSyncModule> syncModule;
  {
    std::lock_guard lock(fServicesMutex);
    deviceConfig = std::move(fDeviceConfig);
    syncModule = std::move(fNetworkSyncModule);
  }
  deviceConfig.reset();
  syncModule.reset();
  if (fModules) {
    for (int i = fModules->GetCount() - 1; i >= 0; --i)
      RunGuarded([&] { fModules->GetItem(i)->Finalize(); }, report);
    fModules->Clear();
  }

  // 6. Everything else. The references are taken out under the lock and released after it, since
  // the services' destructors may still ask the instance for something. The settings are written
  // now: a window or thread may still hold the configuration for a while, and a finalized
  // instance's changes must be on disk for the next one that starts on this folder.
  RemoveErrorLogTarget(this);
  Ref<IConfiguration> config;
  {
    std::lock_guard lock(fServicesMutex);
    config = fConfig;
  }
  if (config) RunGuarded([&] { config->Flush(); }, report);
  config.reset();
  std::vector<Ref<IInterface>> released;
  Ref<IRecycleBinPlaylist> recycleBin;
  {
    std::unique_ptr<TMutexLocker> instanceLock;
    if (fMutex) instanceLock = std::make_unique<TMutexLocker>(*fMutex);
    std::lock_guard lock(fServicesMutex);
    released = {std::move(fDatabases),     std::move(fRemoteController), std::move(fPlaybackDevices),
                std::move(fRecordDevices), std::move(fFileManager),      std::move(fConfig),
                std::move(fSerialPortManager), std::move(fLogger),       std::move(fObserveAdapter),
                std::move(fStandardAttributes)};
    recycleBin = std::move(fRecycleBin);
  }
  RunGuarded([&] { recycleBin.reset(); }, report);
  databases.reset();
  remotes.reset();
  logger.reset();
  for (Ref<IInterface>& service : released) RunGuarded([&] { service.reset(); }, report);
}

}  // namespace velora
