#include "framework/threads.h"

#include "base/thread_name.h"
#include "framework/error_log.h"
#include "framework/exception.h"

#include <condition_variable>
#include <mutex>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velora {

void TThreadControl::WaitForEvent(uint32_t timeoutMs) {
  if (Terminated()) return;
  const Nanoseconds timeout = timeoutMs == INFINITE_TIMEOUT
                                  ? Nanoseconds(-1)
                                  : Nanoseconds(std::chrono::milliseconds(timeoutMs));
  event_.Wait(timeout);
  event_.Reset();
}

void TThreadControl::Terminate() {
  terminated_.store(true, std::memory_order_release);
  event_.Set();
}

void ApplyCurrentThreadPriority(int priority) {
  int raise = 0;
  switch (priority) {
    case tpIdle:
      raise = 19;
      break;
    case tpLowest:
      raise = 10;
      break;
    case tpLower:
      raise = 5;
      break;
    default:
      return;
  }
  // Linux keeps a nice value per thread; it is relative to the process's own, so that the
  // process priority the instance sets still counts.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, tid);
  if (current == -1 && errno != 0) return;
  ::setpriority(PRIO_PROCESS, tid, std::min(19, current + raise));
}

TSimpleThread::TSimpleThread(bool createSuspended, TThreadProc proc, QString name)
    : control_(new TThreadControl(std::move(name))), proc_(std::move(proc)), mutex_(NewMutex()) {
  if (!createSuspended) Start();
}

void TSimpleThread::Start() {
  if (started_.exchange(true)) return;
  // The body holds the control block and its own copy of the procedure, so that it may run on
  // after this object was destroyed from inside it. A joiner on another thread waits until the
  // thread object is stored.
  std::lock_guard joining(joinMutex_);
  std::lock_guard published(control_->startMutex_);
  thread_ = std::thread([control = control_, proc = proc_, priority = priority_] {
    // Wait until the creator has stored the thread object: the body may destroy its owner.
    { std::lock_guard wait(control->startMutex_); }
    if (!control->Name().isEmpty()) SetCurrentThreadName(control->Name().toStdString());
    ApplyCurrentThreadPriority(priority);
    try {
      if (proc) proc(*control);
    } catch (const std::exception& e) {
      LogFrameworkError(QStringLiteral("%1: Exception in %2: %3")
                            .arg(QStringLiteral("TSimpleThread"), control->Name(), ErrorText(e)));
    } catch (...) {
      LogFrameworkError(QStringLiteral("%1: Exception in %2: %3")
                            .arg(QStringLiteral("TSimpleThread"), control->Name(),
                                 QStringLiteral("unknown error")));
    }
  });
  threadId_ = thread_.get_id();
}

bool TSimpleThread::IsCurrentThread() const {
  return started_.load() && threadId_.load() == std::this_thread::get_id();
}

void TSimpleThread::Join() {
  control_->Terminate();
  if (IsCurrentThread()) return;
  std::lock_guard lock(joinMutex_);
  if (thread_.joinable()) thread_.join();
}

TSimpleThread::~TSimpleThread() {
  control_->Terminate();
  std::lock_guard lock(joinMutex_);
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

namespace {

// How many threads TAsyncThread started are still running their closure. Never destroyed: a thread
// that outlives a timed-out WaitForAll must not meet a destroyed mutex when the process exits.
struct TAsyncThreads {
  std::mutex Mutex;
  std::condition_variable Ended;
  int Running = 0;

  static TAsyncThreads& Get() {
    static TAsyncThreads* threads = new TAsyncThreads;
    return *threads;
  }
};

}  // namespace

void TAsyncThread::Run(TAsyncProc proc, const QString& name) {
  TAsyncThreads& threads = TAsyncThreads::Get();
  {
    std::lock_guard lock(threads.Mutex);
    ++threads.Running;
  }
  try {
    std::thread([proc = std::move(proc), name, &threads]() mutable {
      if (!name.isEmpty()) SetCurrentThreadName(name.toStdString());
      try {
        if (proc) proc();
      } catch (const EMessage& e) {
        LogFrameworkError(e.Message());
      } catch (const std::exception& e) {
        LogFrameworkError(QStringLiteral("%1: Exception in %2: %3")
                              .arg(QStringLiteral("TAsyncThread"), name, ErrorText(e)));
      } catch (...) {
        LogFrameworkError(
            QStringLiteral("%1: Exception in %2: %3")
                .arg(QStringLiteral("TAsyncThread"), name, QStringLiteral("unknown error")));
      }
      // What the closure holds (an instance, a player's job) is let go here, before the thread
      // counts as ended, so that a waiter knows it is gone.
      proc = nullptr;
      std::lock_guard lock(threads.Mutex);
      --threads.Running;
      threads.Ended.notify_all();
    }).detach();
  } catch (...) {
    std::lock_guard lock(threads.Mutex);
    --threads.Running;  // no thread: nothing to wait for
    threads.Ended.notify_all();
    throw;
  }
}

bool TAsyncThread::WaitForAll(std::chrono::milliseconds realTimeout) {
  TAsyncThreads& threads = TAsyncThreads::Get();
  std::unique_lock lock(threads.Mutex);
  return threads.Ended.wait_for(lock, realTimeout, [&] { return threads.Running == 0; });
}

}  // namespace velora
