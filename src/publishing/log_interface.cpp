#include "publishing/log_interface.h"

#include "application/instance_services.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "framework/error_log.h"
#include "framework/translate.h"
#include "model/logging_items.h"
#include "model/playlist_item.h"

namespace velora {

namespace {
const QString kIncludeItemTypes = QStringLiteral("IncludeItemTypes");
const QString kOptions = QStringLiteral("Options");
const QString kDelay = QStringLiteral("Delay");
const QString kDelayMilliseconds = QStringLiteral("DelayMilliseconds");
const QString kRegions = QStringLiteral("Regions");
}  // namespace

// --- ordered worker ---

TOrderedWorker::TOrderedWorker(QString name, std::function<void(const QString& error)> onError)
    : queue_(std::make_shared<TQueue>()) {
  queue_->onError = std::move(onError);
  // The thread holds the queue itself, not this object.
  thread_ = std::make_unique<TSimpleThread>(
      true, [queue = queue_](TThreadControl& thread) { Body(*queue, thread); }, std::move(name));
  thread_->Start();
}

TOrderedWorker::~TOrderedWorker() { thread_.reset(); }

void TOrderedWorker::Post(TJob job) {
  // Not counted as work in flight: an offline render must not wait for a stalled database.
  {
    std::lock_guard lock(queue_->mutex);
    queue_->jobs.push_back(std::move(job));
  }
  thread_->SignalEvent();
}

int TOrderedWorker::Pending() {
  std::lock_guard lock(queue_->mutex);
  return int(queue_->jobs.size()) + queue_->running;
}

void TOrderedWorker::Body(TQueue& queue, TThreadControl& thread) {
  for (;;) {
    TJob job;
    {
      std::lock_guard lock(queue.mutex);
      if (!queue.jobs.empty()) {
        job = std::move(queue.jobs.front());
        queue.jobs.pop_front();
        queue.running = 1;
      }
    }
    if (!job) {
      // Jobs handed over before the end are still run: a stop report is not lost at shutdown.
      if (thread.Terminated()) return;
      thread.WaitForEvent(INFINITE_TIMEOUT);
      continue;
    }
    QString error;
    try {
      job();
    } catch (const std::exception& e) {
      error = ErrorText(e);
    } catch (...) {
      error = QStringLiteral("Unknown error");
    }
    job = nullptr;
    if (!error.isEmpty() && queue.onError) {
      try {
        queue.onError(error);
      } catch (...) {
      }
    }
    {
      std::lock_guard lock(queue.mutex);
      queue.running = 0;
    }
  }
}

// --- base ---

TBaseLogInterface::TBaseLogInterface(Ref<IInstanceData> instance)
    : TConfigObject(std::move(instance)),
      fIncludeItemTypes(TEnumSet<TPlaylistItemTypes>::AllValues()),
      fOptions(TEnumSet<TLogInterfaceOptions>::AllValues()),
      fRegions(ByteSet({0})) {}

TBaseLogInterface::~TBaseLogInterface() {
  StopBeforeDestruction();
  std::unique_ptr<TOrderedWorker> worker;
  {
    std::lock_guard lock(fWorkerMutex);
    worker = std::move(fWorker);
  }
  worker.reset();
}

const TClassInfo& TBaseLogInterface::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseLogInterface>(
      {ClassDescriptionAttribute(QStringLiteral("Logging interface"))});
  return info;
}

const TPersistentClass& TBaseLogInterface::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseLogInterface>(
      &TConfigObject::PersistentClass(),
      [](TFieldTable<TBaseLogInterface>& f) { f.XMLNodeName(QStringLiteral("LogInterface")); });
  return cls;
}

void TBaseLogInterface::SettingChanged() { fChanged |= cdCOGeneral | cdCORestartCritical; }

TPlaylistItemTypes TBaseLogInterface::GetIncludeItemTypes() { return GetLocked(fIncludeItemTypes); }

void TBaseLogInterface::SetIncludeItemTypes(TPlaylistItemTypes iValue) {
  ChangeSetting(fIncludeItemTypes, iValue);
}

TSetOfByte TBaseLogInterface::GetRegions() { return GetLocked(fRegions); }

void TBaseLogInterface::SetRegions(const TSetOfByte& iValue) { ChangeSetting(fRegions, iValue); }

TLogInterfaceOptions TBaseLogInterface::GetOptions() { return GetLocked(fOptions); }

void TBaseLogInterface::SetOptions(TLogInterfaceOptions iValue) { ChangeSetting(fOptions, iValue); }

int32_t TBaseLogInterface::GetDelay() { return GetLocked(fDelay); }

void TBaseLogInterface::SetDelay(int32_t iValue) { ChangeSetting(fDelay, iValue); }

bool TBaseLogInterface::GetDelayMilliseconds() { return GetLocked(fDelayMilliseconds); }

void TBaseLogInterface::SetDelayMilliseconds(bool iValue) {
  ChangeSetting(fDelayMilliseconds, iValue);
}

int64_t TBaseLogInterface::GetDelayInMilliseconds() {
  TReadScope read(*this);
  return fDelayMilliseconds ? int64_t(fDelay) : int64_t(fDelay) * 1000;
}

Ref<IConfigValues> TBaseLogInterface::DoGetConfig() {
  Ref<IConfigValues> values = TConfigObject::DoGetConfig();
  values->WriteString(kIncludeItemTypes, TEnumSet<TPlaylistItemTypes>::ToString(fIncludeItemTypes));
  values->WriteString(kOptions, TEnumSet<TLogInterfaceOptions>::ToString(fOptions));
  values->WriteInteger(kDelay, fDelay);
  values->WriteOnOff(kDelayMilliseconds, fDelayMilliseconds);
  if (fRegions != ByteSet({0})) values->WriteString(kRegions, ByteSetToText(fRegions));
  return values;
}

void TBaseLogInterface::DoSetConfig(const Ref<IConfigValues>& config) {
  TConfigObject::DoSetConfig(config);
  SetIncludeItemTypes(TEnumSet<TPlaylistItemTypes>::FromString(
      config->ReadString(kIncludeItemTypes, QString()), TEnumSet<TPlaylistItemTypes>::AllValues()));
  SetOptions(TEnumSet<TLogInterfaceOptions>::FromString(
      config->ReadString(kOptions, QString()), TEnumSet<TLogInterfaceOptions>::AllValues()));
  SetDelay(config->ReadInteger(kDelay, 0));
  SetDelayMilliseconds(config->ReadOnOff(kDelayMilliseconds, false));
  SetRegions(TextToByteSet(config->ReadString(kRegions, QStringLiteral("0")), FullByteSet()));
}

TDateTime TBaseLogInterface::FakeNow() {
  auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get());
  return services ? services->FakeNow() : LocalNow();
}

bool TBaseLogInterface::Passes(const Ref<IPlaylistItem>& item, uint8_t region, bool onAir) {
  if (!GetActive() || !GetEnabled() || !item) return false;
  return fIncludeItemTypes.Contains(item->GetItemType()) && fRegions.test(region) &&
         (onAir || !fOptions.Contains(lioDisableOffAir));
}

void TBaseLogInterface::StartLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir,
                                 const QString& iUniqueID) {
  TUpdateScope update(*this);
  const Ref<IPlaylistItem> item = Supports<IPlaylistItem>(iItem);
  if (!Passes(item, iRegion, iOnAir)) return;
  DoStartLog(GetLoggingItems(GetInstance(), item, fIncludeItemTypes), iRegion, iUniqueID);
}

void TBaseLogInterface::StopLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir,
                                const QString& iUniqueID, TTimeValue iDuration) {
  TUpdateScope update(*this);
  const Ref<IPlaylistItem> item = Supports<IPlaylistItem>(iItem);
  if (!Passes(item, iRegion, iOnAir)) return;
  DoStopLog(GetLoggingItems(GetInstance(), item, fIncludeItemTypes), iRegion, iDuration, iUniqueID);
}

void TBaseLogInterface::SystemLog(int iCategory, const QString& iMessage) {
  TUpdateScope update(*this);
  if (!GetActive() || !GetEnabled()) return;
  if (fOptions.Contains(lioDisableOffAir)) {
    auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get());
    if (!services || !services->GetOnAir()) return;
  }
  DoSystemLog(iCategory, iMessage);
}

void TBaseLogInterface::DoStartLog(const Ref<IPlaylist>&, uint8_t, const QString&) {}

void TBaseLogInterface::DoStopLog(const Ref<IPlaylist>&, uint8_t, TTimeValue, const QString&) {}

void TBaseLogInterface::DoSystemLog(int, const QString&) {}

void TBaseLogInterface::ReportWorkerError(const QString& error) {
  QString caption;
  try {
    caption = GetCaption();
  } catch (...) {
    caption = GetObjectClassID();
  }
  const QString line = FillS(Tr("Logging error (%s): %s"), {caption, error});
  auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get());
  if (Ref<ILogger> logger = services ? services->GetLogger() : nullptr)
    logger->SystemLog(lcError, line);
  else
    LogFrameworkError(line);
}

void TBaseLogInterface::RunOnWorker(TOrderedWorker::TJob job) {
  std::lock_guard lock(fWorkerMutex);
  if (!fWorker) {
    // The worker holds the interface weakly: a job still queued when the interface goes reports
    // its error without it.
    std::weak_ptr<IInterface> self = shared_from_this();
    const QString className = GetObjectClassID();
    fWorker = std::make_unique<TOrderedWorker>(
        QStringLiteral("LogInterface %1").arg(className), [self, className](const QString& error) {
          if (auto me = std::dynamic_pointer_cast<TBaseLogInterface>(self.lock()))
            me->ReportWorkerError(error);
          else
            LogFrameworkError(FillS(QStringLiteral("Logging error (%s): %s"), {className, error}));
        });
  }
  fWorker->Post(std::move(job));
}

bool TBaseLogInterface::WaitForWorker(std::chrono::milliseconds realTimeout) {
  const auto until = std::chrono::steady_clock::now() + realTimeout;
  for (;;) {
    {
      std::lock_guard lock(fWorkerMutex);
      if (!fWorker || fWorker->Pending() == 0) return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace velora
