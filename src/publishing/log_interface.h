// The base of every now-playing publisher (log interface): the item-type, region and on-air
// filters, the publishing delay and their settings, and the logging list handed to the kinds'
// hooks. The logger's thread calls StartLog, StopLog and SystemLog one report at a time.
//
// Kinds whose target may be slow (a database, a web service) take what a report says on the
// logger's thread and hand the rest to the interface's own worker (RunOnWorker), which runs the
// jobs one after another in report order: a stalled target then delays only its own interface.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "application/config_object.h"
#include "application/streaming_services.h"
#include "framework/threads.h"
#include "model/playlist.h"

namespace velora {

// A named thread that runs jobs in the order they were handed over, each not before its due time
// (the clock's monotonic milliseconds; 0: at once). A job that raises is reported through
// `onError` and the next job runs. The destructor lets the jobs already due finish; a job whose
// time has not come is dropped (a title meant for later is not sent early).
class TOrderedWorker {
public:
  using TJob = std::function<void()>;
  TOrderedWorker(QString name, std::function<void(const QString& error)> onError);
  ~TOrderedWorker();
  TOrderedWorker(const TOrderedWorker&) = delete;
  TOrderedWorker& operator=(const TOrderedWorker&) = delete;

  void Post(TJob job, int64_t dueMs = 0);
  // Jobs handed over and not yet finished.
  int Pending();

private:
 // What the thread works on. The thread holds it too: a job or an error report may let go of
 // the worker's owner, and so of the worker, on the worker's own thread, and the thread then
 // ends on its own without touching the worker again.
 struct TEntry {
   TJob job;
   int64_t dueMs;
  };
  struct TState {
    std::function<void(const QString&)> onError;
    std::mutex mutex;
    std::deque<TEntry> jobs;
    int running = 0;
  };
  static void Body(TState& state, TThreadControl& thread);

  std::shared_ptr<TState> state_;
  std::unique_ptr<TSimpleThread> thread_;
};

class TBaseLogInterface : public TConfigObject, public virtual ILogInterface {
public:
  explicit TBaseLogInterface(Ref<IInstanceData> instance);
  ~TBaseLogInterface() override;

  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  TPlaylistItemTypes GetIncludeItemTypes() override;
  void SetIncludeItemTypes(TPlaylistItemTypes iValue) override;
  TSetOfByte GetRegions() override;
  void SetRegions(const TSetOfByte& iValue) override;
  TLogInterfaceOptions GetOptions() override;
  void SetOptions(TLogInterfaceOptions iValue) override;
  int32_t GetDelay();
  void SetDelay(int32_t iValue);
  bool GetDelayMilliseconds();
  void SetDelayMilliseconds(bool iValue);

  void StartLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir, const QString& iUniqueID) override;
  void StopLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir, const QString& iUniqueID,
               TTimeValue iDuration) override;
  void SystemLog(int iCategory, const QString& iMessage) override;

  // "Delay" in milliseconds (times 1000 unless "DelayMilliseconds" is on), in 64 bits, so that no
  // stored value overflows.
  int64_t GetDelayInMilliseconds();

  // Waits until the worker has run every job handed to it so far (tests and shutdown).
  bool WaitForWorker(std::chrono::milliseconds realTimeout);

protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;

  virtual void DoStartLog(const Ref<IPlaylist>& iItems, uint8_t iRegion, const QString& iUniqueID);
  virtual void DoStopLog(const Ref<IPlaylist>& iItems, uint8_t iRegion, TTimeValue iDuration,
                         const QString& iUniqueID);
  virtual void DoSystemLog(int iCategory, const QString& iMessage);

  // Runs `job` on the interface's worker after every job handed over before it, and not before
  // `delayMs` of the clock have passed. Its errors are logged as "Logging error (<caption>):
  // <error>".
  void RunOnWorker(TOrderedWorker::TJob job, int64_t delayMs = 0);

  // One HTTP request of a web or streaming publisher. The URL may carry user information: the
  // client sends it as basic authentication, never in the request line.
  struct TWebRequest {
    QString url;
    bool post = false;
    QByteArray body;
    QString contentType;
    // A certificate file trusted for this peer besides the system's store (empty: none).
    QString trustedCertificateFile;
  };
  // Sends the request on the interface's worker after `delayMs` of the clock, in report order. A
  // failure is logged as "HTTP call to %s failed: %s" and not retried; with `raiseErrors` it is
  // raised instead, so that it is logged as "Logging error (<caption>): <error>".
  void SendWebRequest(TWebRequest request, int64_t delayMs, bool raiseErrors = false);
  // The instance's corrected clock.
  TDateTime FakeNow();

private:
  bool Passes(const Ref<IPlaylistItem>& item, uint8_t region, bool onAir);

  // What the worker reports its errors under: the caption as of the last job handed over, and the
  // instance, held weakly. The worker holds this and never the interface itself: an interface let
  // go of on its own worker could not wait for that thread's end, which then ran on unjoined
  // while the station (and the process) went down.
  struct TWorkerErrorTarget {
    std::mutex mutex;
    QString caption;
    std::weak_ptr<IInstanceData> instance;
    void Report(const QString& error);
  };

  TPlaylistItemTypes fIncludeItemTypes;
  TLogInterfaceOptions fOptions;
  int32_t fDelay = 0;
  bool fDelayMilliseconds = false;
  TSetOfByte fRegions;
  std::mutex fWorkerMutex;
  std::unique_ptr<TOrderedWorker> fWorker;
  std::shared_ptr<TWorkerErrorTarget> fWorkerErrorTarget;
};

}  // namespace velora
