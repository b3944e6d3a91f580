// Helpers for tests of objects that send and receive messages: an instance that is nothing but a
// message dispatcher, a thread-safe recorder of delivered messages, and a capture of the error
// lines the object core writes.
#pragma once

#include "base/clock.h"
#include "framework/error_log.h"
#include "framework/instance_data.h"
#include "framework/message.h"
#include "framework/message_dispatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velora::test {

// How long a test waits for something that must happen before it calls it a hang. Generous on
// purpose: it only bounds a failing run, and a loaded two-core machine under ThreadSanitizer (which
// also writes bug reports with full symbolised backtraces) can take many seconds for a step.
inline constexpr std::chrono::milliseconds kHangLimit = std::chrono::minutes(2);

// An instance that offers only its dispatcher (the "DelayThread" runs on the clock current when
// the instance is made).
class TTestInstance final : public IInstanceData {
public:
  TTestInstance() : dispatcher_(std::make_unique<TMessageDispatcher>()) {}
  IMessageDispatcher* GetMessageDispatcher() override { return dispatcher_.get(); }
  TMessageDispatcher& Dispatcher() { return *dispatcher_; }

private:
  std::unique_ptr<TMessageDispatcher> dispatcher_;
};

inline std::shared_ptr<TTestInstance> NewTestInstance() { return std::make_shared<TTestInstance>(); }

// What a handler saw of one message.
struct TSeenMessage {
  Ref<IBaseMessage> message;
  int remaining = 0;
  bool isLast = false;
  std::thread::id thread;
};

// Records messages from any thread; tests wait in real time with generous limits.
class TMessageRecorder {
public:
  void Add(const Ref<IBaseMessage>& message, int remaining = 0, bool isLast = false) {
    // Notified under the lock: a waiter may destroy the recorder as soon as it sees the message.
    std::lock_guard lock(mutex_);
    seen_.push_back({message, remaining, isLast, std::this_thread::get_id()});
    changed_.notify_all();
  }
  // True when at least `count` messages arrived within `limit`.
  bool WaitFor(size_t count, std::chrono::milliseconds limit = kHangLimit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return seen_.size() >= count; });
  }
  std::vector<TSeenMessage> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }
  // The message types, or for messages with data, "TYPE:first value".
  QStringList Names() {
    QStringList names;
    for (const auto& s : Seen()) {
      QString name = s.message->GetMessageType();
      if (s.message->GetDataCount() > 0) name += QLatin1Char(':') + s.message->GetData(0).toString();
      names << name;
    }
    return names;
  }
  // The first data value of each message of `type` (an empty value for one without data), in
  // the order they came.
  std::vector<QVariant> DataOf(const QString& type) {
    std::vector<QVariant> values;
    for (const auto& s : Seen())
      if (s.message->GetMessageType() == type)
        values.push_back(s.message->GetDataCount() > 0 ? s.message->GetData(0) : QVariant());
    return values;
  }
  // Whether a message of `type` with that first data value came.
  bool Has(const QString& type, const QVariant& value) {
    const auto values = DataOf(type);
    return std::find(values.begin(), values.end(), value) != values.end();
  }
  // A dispatcher procedure that records every message handed to it.
  TMessageProc Proc() {
    return [this](const Ref<IBaseMessage>& m) { Add(m); };
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TSeenMessage> seen_;
};

// Collects the error lines of the object core while it lives.
class TErrorLogCapture {
public:
  TErrorLogCapture() {
    SetErrorLogSink([this](const QString& line) {
      std::lock_guard lock(mutex_);
      lines_ << line;
      changed_.notify_all();
    });
  }
  ~TErrorLogCapture() { SetErrorLogSink(nullptr); }
  QStringList Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool WaitFor(int count, std::chrono::milliseconds limit = kHangLimit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return lines_.size() >= count; });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  QStringList lines_;
};

// The names of the process's threads as the kernel shows them (`top -H`, debuggers): the first
// 15 bytes of each.
inline QStringList ThreadNames() {
  QStringList names;
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    if (comm.open(QIODevice::ReadOnly)) names << QString::fromUtf8(comm.readAll()).trimmed();
  }
  return names;
}

// Runs the Qt events of the calling (main) thread until `done` holds; false after `limit` of real
// time. Tests of GUI-thread queues wait with it; it serves the other queue kinds as well.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = kHangLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Objects may be destroyed on a consumer thread, right after the handler a test waited for; the
// last of them may hold the last reference to the instance. A test that installed a virtual
// clock waits with this until it holds the only reference, so that the instance's delay thread
// never outlives the clock it waits on.
template <class T>
bool AwaitSoleOwner(const std::shared_ptr<T>& p, std::chrono::milliseconds limit = kHangLimit) {
  return PumpUntil([&] { return p.use_count() == 1; }, limit);
}

// Waits in real time until the earliest timed wait on `clock` is due at `deadline` (a thread has
// gone to sleep until then); false after `limit`.
inline bool WaitForDeadline(const VirtualClock& clock, Nanoseconds deadline,
                            std::chrono::milliseconds limit = kHangLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (clock.NextDeadline() != deadline) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs a test in a given time zone and restores the previous one.
class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadOld_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

private:
  bool hadOld_ = false;
  std::string old_;
};

}  // namespace velora::test
