/*
 * Filters the reports that reach a logging interface and gives its derived classes a background
 * thread for slow work. StartLog, StopLog and SystemLog check the settings and call the matching
 * Do method, which a derived class overrides. That override hands its work to RunOnWorker or
 * SendWebRequest, which queue it on a TOrderedWorker created with the first job. The worker runs
 * jobs one at a time in the order of posting and passes failures to an error target that outlives
 * the interface if need be. The queue has its own mutex, and fWorkerMutex guards the worker
 * pointer.
 */
#include "publishing/log_interface.h"

#include "application/instance_services.h"
#include "application/logger.h"
#include "application/net_clients.h"
#include "application/text_format.h"
#include "base/clock.h"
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
// As the program's other one-shot calls wait for a web service.
constexpr int kWebRequestTimeoutMs = 10000;
}  // namespace

// --- ordered worker ---

TOrderedWorker::TOrderedWorker(QString name, std::function<void(const QString& error)> onError)
    : state_(std::make_shared<TState>()) {
  // The callback must be in place before the thread starts, since Body reads it without taking the
  // mutex. The thread's function holds its own reference to the state.
  state_->onError = std::move(onError);
  thread_ = std::make_unique<TSimpleThread>(
      true, [state = state_](TThreadControl& thread) { Body(*state, thread); }, std::move(name));
  thread_->Start();
}

// What happens to the remaining queue is decided in Body once the thread is terminated: jobs that
// are due still run, those still waiting for their time are dropped.
TOrderedWorker::~TOrderedWorker() { thread_.reset(); }

// The due time is on the scale of Clock::Current().MonotonicMs(), and 0 means at once. The job has
// to be in the queue before the event is signalled, otherwise the worker could wake, find nothing
// and go back to sleep.
void TOrderedWorker::Post(TJob job, int64_t dueMs) {
  // Not counted as work in flight: an offline render must not wait for a stalled database.
  {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back({std::move(job), dueMs});
  }
  thread_->SignalEvent();
}

// Counts the job being run as well as the queued ones: one running and two waiting give 3. Body
// removes a job and sets running under the same lock, so no job goes uncounted in between.
int TOrderedWorker::Pending() {
  std::lock_guard lock(state_->mutex);
  return int(state_->jobs.size()) + state_->running;
}

// Looks only at the due time of the first job, which keeps the order of posting even with mixed
// delays. If the first is due at 5000 and the clock reads 3000, the worker waits 2000 ms, and a
// job behind it that is due at once waits too.
void TOrderedWorker::Body(TState& state, TThreadControl& thread) {
  for (;;) {
    TJob job;
    int64_t waitMs = 0;
    {
      std::lock_guard lock(state.mutex);
      if (!state.jobs.empty()) {
        const int64_t dueIn = state.jobs.front().dueMs - Clock::Current().MonotonicMs();
        if (dueIn > 0 && thread.Terminated()) {
          state.jobs.pop_front();
          continue;
        }
        if (dueIn > 0) {
          waitMs = dueIn;
        } else {
          job = std::move(state.jobs.front().job);
          state.jobs.pop_front();
          state.running = 1;
        }
      }
    }
    if (waitMs > 0) {
      // A job handed over meanwhile wakes the wait early; the loop then looks at the time again.
      thread.WaitForEvent(uint32_t(std::min<int64_t>(waitMs, 0x7FFFFFFF)));
      continue;
    }
    // An empty function stands for "nothing taken from the queue", so posted jobs must be
    // non-empty.
    if (!job) {
      // Jobs handed over before the end are still run: a stop report is not lost at shutdown.
      if (thread.Terminated()) return;
      thread.WaitForEvent(INFINITE_TIMEOUT);
      continue;
    }
    QString error;
    // An exception leaving the thread's function would end the whole program, so failures become
    // text here and the worker goes on with the next job.
    try {
      job();
    } catch (const std::exception& e) {
      error = ErrorText(e);
    } catch (...) {
      error = QStringLiteral("Unknown error");
    }
    // Releases whatever the job captured before the error is reported and before the job stops
    // counting as pending.
    job = nullptr;
    if (!error.isEmpty() && state.onError) {
      try {
        state.onError(error);
      } catch (...) {
      }
    }
    {
      // Cleared only after the error callback, so once Pending() returns 0 the failures of earlier
      // jobs have been reported too.
      std::lock_guard lock(state.mutex);
      state.running = 0;
    }
  }
}

// --- base ---

TBaseLogInterface::TBaseLogInterface(Ref<IInstanceData> instance)
    : TConfigObject(std::move(instance)),
      fIncludeItemTypes(TEnumSet<TPlaylistItemTypes>::AllValues()),
      fOptions(TEnumSet<TLogInterfaceOptions>::AllValues()),
      fRegions(ByteSet({0})) {}

// The derived parts are already gone when this runs, while jobs may still be finishing, so a job
// must not refer to the interface. The worker is taken out under the mutex but destroyed outside
// it, so a stalled request does not block others on the lock.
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
  static const TClassInfo info =
      TClassInfo::Make<TBaseLogInterface>({ClassDescriptionAttribute(QStringLiteral("Logging interface"))});
  return info;
}

const TPersistentClass& TBaseLogInterface::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseLogInterface>(
      &TConfigObject::PersistentClass(),
      [](TFieldTable<TBaseLogInterface>& f) { f.XMLNodeName(QStringLiteral("LogInterface")); });
  return cls;
}

TPlaylistItemTypes TBaseLogInterface::GetIncludeItemTypes() { return GetLocked(fIncludeItemTypes); }

void TBaseLogInterface::SetIncludeItemTypes(TPlaylistItemTypes iValue) { ChangeSetting(fIncludeItemTypes, iValue); }

TSetOfByte TBaseLogInterface::GetRegions() { return GetLocked(fRegions); }

void TBaseLogInterface::SetRegions(const TSetOfByte& iValue) { ChangeSetting(fRegions, iValue); }

TLogInterfaceOptions TBaseLogInterface::GetOptions() { return GetLocked(fOptions); }

void TBaseLogInterface::SetOptions(TLogInterfaceOptions iValue) { ChangeSetting(fOptions, iValue); }

int32_t TBaseLogInterface::GetDelay() { return GetLocked(fDelay); }

void TBaseLogInterface::SetDelay(int32_t iValue) { ChangeSetting(fDelay, iValue); }

bool TBaseLogInterface::GetDelayMilliseconds() { return GetLocked(fDelayMilliseconds); }

void TBaseLogInterface::SetDelayMilliseconds(bool iValue) { ChangeSetting(fDelayMilliseconds, iValue); }

int64_t TBaseLogInterface::GetDelayInMilliseconds() {
  TReadScope read(*this);
  // Widened before multiplying: a delay of 3,000,000 seconds is 3,000,000,000 ms, which does not
  // fit in 32 bits.
  return fDelayMilliseconds ? int64_t(fDelay) : int64_t(fDelay) * 1000;
}

Ref<IConfigValues> TBaseLogInterface::DoGetConfig() {
  Ref<IConfigValues> values = TConfigObject::DoGetConfig();
  values->WriteString(kIncludeItemTypes, TEnumSet<TPlaylistItemTypes>::ToString(fIncludeItemTypes));
  values->WriteString(kOptions, TEnumSet<TLogInterfaceOptions>::ToString(fOptions));
  values->WriteInteger(kDelay, fDelay);
  values->WriteOnOff(kDelayMilliseconds, fDelayMilliseconds);
  // The default set, region 0 alone, is left out of the section; DoSetConfig supplies "0" when the
  // key is missing, so the two defaults have to stay equal.
  if (fRegions != ByteSet({0})) values->WriteString(kRegions, ByteSetToText(fRegions));
  return values;
}

void TBaseLogInterface::DoSetConfig(const Ref<IConfigValues>& config) {
  TConfigObject::DoSetConfig(config);
  SetIncludeItemTypes(TEnumSet<TPlaylistItemTypes>::FromString(config->ReadString(kIncludeItemTypes, QString()),
                                                               TEnumSet<TPlaylistItemTypes>::AllValues()));
  SetOptions(TEnumSet<TLogInterfaceOptions>::FromString(config->ReadString(kOptions, QString()),
                                                        TEnumSet<TLogInterfaceOptions>::AllValues()));
  SetDelay(config->ReadInteger(kDelay, 0));
  SetDelayMilliseconds(config->ReadOnOff(kDelayMilliseconds, false));
  SetRegions(TextToByteSet(config->ReadString(kRegions, QStringLiteral("0")), FullByteSet()));
}

// Falls back to the local time when the instance is null or does not offer the services interface.
TDateTime TBaseLogInterface::FakeNow() {
  auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get());
  return services ? services->FakeNow() : LocalNow();
}

// A null item is refused, which covers objects handed to StartLog or StopLog that are not playlist
// items. With regions {0}, a report for region 2 is refused whatever its type. Off-air reports
// pass unless lioDisableOffAir is set.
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
  // The type filter is handed on as well, because the item that passed may lead to a list of items
  // to log.
  DoStartLog(GetLoggingItems(GetInstance(), item, fIncludeItemTypes), iRegion, iUniqueID);
}

void TBaseLogInterface::StopLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir, const QString& iUniqueID,
                                TTimeValue iDuration) {
  TUpdateScope update(*this);
  const Ref<IPlaylistItem> item = Supports<IPlaylistItem>(iItem);
  if (!Passes(item, iRegion, iOnAir)) return;
  DoStopLog(GetLoggingItems(GetInstance(), item, fIncludeItemTypes), iRegion, iDuration, iUniqueID);
}

// System messages have no item, region or on-air flag, so only the switches and the off-air option
// apply. With that option set the instance is asked, and one without services counts as off air.
void TBaseLogInterface::SystemLog(int iCategory, const QString& iMessage) {
  TUpdateScope update(*this);
  if (!GetActive() || !GetEnabled()) return;
  if (fOptions.Contains(lioDisableOffAir)) {
    auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get());
    if (!services || !services->GetOnAir()) return;
  }
  DoSystemLog(iCategory, iMessage);
}

// The hooks do nothing by default, so a derived class overrides only the reports it sends.
void TBaseLogInterface::DoStartLog(const Ref<IPlaylist>&, uint8_t, const QString&) {}

void TBaseLogInterface::DoStopLog(const Ref<IPlaylist>&, uint8_t, TTimeValue, const QString&) {}

void TBaseLogInterface::DoSystemLog(int, const QString&) {}

// Runs on the worker's thread. The fields are copied and the mutex released before logging,
// because RunOnWorker takes the same mutex and would otherwise wait for the logger. If the
// instance or its logger is gone, the line goes to the framework's log.
void TBaseLogInterface::TWorkerErrorTarget::Report(const QString& error) {
  QString name;
  std::weak_ptr<IInstanceData> weakInstance;
  {
    std::lock_guard lock(mutex);
    name = caption;
    weakInstance = instance;
  }
  const QString line = FillS(Tr("Logging error (%s): %s"), {name, error});
  const Ref<IInstanceData> owner = weakInstance.lock();
  auto* services = dynamic_cast<IInstanceServices*>(owner.get());
  if (Ref<ILogger> logger = services ? services->GetLogger() : nullptr)
    logger->SystemLog(lcError, line);
  else
    LogFrameworkError(line);
}

// Turns the delay into a due time when the job is posted: 3000 ms at clock 50000 gives 53000,
// while zero or a negative delay gives 0. Time spent behind other jobs therefore counts towards
// the delay.
void TBaseLogInterface::RunOnWorker(TOrderedWorker::TJob job, int64_t delayMs) {
  const int64_t dueMs = delayMs > 0 ? Clock::Current().MonotonicMs() + delayMs : 0;
  QString caption;
  // A caption that cannot be built must not cost the report, so the class ID takes its place. It
  // is fetched before fWorkerMutex is taken, which keeps that lock apart from those GetCaption
  // needs.
  try {
    caption = GetCaption();
  } catch (...) {
    caption = GetObjectClassID();
  }
  std::lock_guard lock(fWorkerMutex);
  if (!fWorker) {
    fWorkerErrorTarget = std::make_shared<TWorkerErrorTarget>();
    fWorkerErrorTarget->instance = GetInstance();
    // The callback captures the shared error target and not this, so a late failure can still be
    // reported while the interface is being destroyed.
    fWorker = std::make_unique<TOrderedWorker>(QStringLiteral("LogInterface %1").arg(GetObjectClassID()),
                                               [target = fWorkerErrorTarget](const QString& error) {
                                                 target->Report(error);
                                               });
  }
  {
    std::lock_guard captionLock(fWorkerErrorTarget->mutex);
    fWorkerErrorTarget->caption = caption;
  }
  fWorker->Post(std::move(job), dueMs);
}

// Queues one request that owns all its data. With raiseErrors the exception goes on to the worker
// and is reported under the caption; otherwise it is logged here with the address. Exceptions not
// derived from std::exception reach the worker in both cases.
void TBaseLogInterface::SendWebRequest(TWebRequest request, int64_t delayMs, bool raiseErrors) {
  std::weak_ptr<IInstanceData> weakInstance = GetInstance();
  RunOnWorker(
      [request = std::move(request), weakInstance, raiseErrors] {
        // The instance is held only while it is asked, not through a request that may stall: the
        // worker must not be the one that lets go of it last.
        Ref<IConfiguration> configuration;
        {
          const Ref<IInstanceData> instance = weakInstance.lock();
          auto* services = dynamic_cast<IInstanceServices*>(instance.get());
          configuration = services ? services->GetConfig() : nullptr;
        }
        try {
          TIdHTTPEx client(configuration.get(), true, kWebRequestTimeoutMs);
          client.SetTrustedCertificateFile(request.trustedCertificateFile);
          if (request.post)
            client.PostRaw(request.url, request.body, request.contentType);
          else
            client.Get(request.url);
        } catch (const std::exception& error) {
          if (raiseErrors) throw;
          // The client's texts name the address without its user information and secrets.
          const QString line =
              FillS(Tr("HTTP call to %s failed: %s"), {UrlForLog(request.url), ErrorText(error)});
          // Locked afresh, since the instance may have gone away during the request.
          const Ref<IInstanceData> instance = weakInstance.lock();
          auto* services = dynamic_cast<IInstanceServices*>(instance.get());
          if (Ref<ILogger> logger = services ? services->GetLogger() : nullptr)
            logger->SystemLog(lcError, line);
          else
            LogFrameworkError(line);
        }
      },
      delayMs);
}

// Polls until nothing is queued or running and returns false on timeout; without a worker it
// returns true at once. Delayed jobs count as pending, so a job due in 5 seconds outlasts a
// timeout of 1 second. The limit uses steady_clock, independently of the Clock::Current() that
// decides when jobs are due.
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
