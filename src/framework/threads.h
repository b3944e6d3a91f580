// The two thread classes of the system: TSimpleThread, a named worker that loops until told to end
// and sleeps between rounds on a wake event; TAsyncThread, a one-shot call on a thread of its own.
// Every wait runs on the process clock (base/clock.h).
#pragma once

#include "framework/interface.h"
#include "framework/mutex.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace velora {

// A piece of work handed to another thread (the instance's execution thread runs them in order).
class IRunnable : public virtual IInterface {
public:
  static constexpr const char* IID = "{5D0A3E52-7C21-4F0B-9E7A-2B8F61C4D9A3}";
  virtual void Run() = 0;
};

// Thread priorities as the configuration gives them.
enum TThreadPriority : int {
  tpIdle = 0,
  tpLowest = 1,
  tpLower = 2,
  tpNormal = 3,
  tpHigher = 4,
  tpHighest = 5,
  tpTimeCritical = 6,
};

// What a worker body sees of its thread. It stays valid for as long as the body runs, even when
// the TSimpleThread object was destroyed meanwhile (a worker that frees its own owner).
class TThreadControl {
public:
  // True once the thread was told to end.
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  // Sleeps until woken or `timeoutMs` have passed (INFINITE_TIMEOUT: until woken); returns at once
  // when the thread was told to end. A wake-up given while the body was busy makes the next wait
  // return at once, so none is lost; several during one round cause one extra round.
  void WaitForEvent(uint32_t timeoutMs);
  // Wakes the body; any thread may call it.
  void SignalEvent() { event_.Set(); }
  void Terminate();
  const QString& Name() const { return name_; }

private:
  friend class TSimpleThread;
  explicit TThreadControl(QString name) : name_(std::move(name)) {}

  const QString name_;
  std::mutex startMutex_;  // held by Start until the thread object is published
  std::atomic<bool> terminated_{false};
  ClockEvent event_{true, false};  // manual reset: reset only after a wait has ended
};

using TThreadProc = std::function<void(TThreadControl& thread)>;

class TSimpleThread {
public:
  // Creates the thread, running at once unless `createSuspended`; a non-empty name is given to the
  // thread for debuggers and `top -H` (Linux keeps its first 15 bytes).
  TSimpleThread(bool createSuspended, TThreadProc proc, QString name);
  // Tells the body to end, wakes it and waits for its end. Called on the thread itself (an owner
  // freed by its own worker), it does not wait: the body ends on its own once it sees the flag.
  ~TSimpleThread();
  TSimpleThread(const TSimpleThread&) = delete;
  TSimpleThread& operator=(const TSimpleThread&) = delete;

  // Before Start: the priority the thread takes when it starts (TThreadPriority). Priorities below
  // normal raise the thread's nice value; normal and above leave it as it is, since raising it
  // needs privileges that a studio machine should not hand to the program.
  void SetPriority(int priority) { priority_ = priority; }
  void Start();

  void SignalEvent() { control_->SignalEvent(); }
  void Terminate() { control_->Terminate(); }
  // Tells the body to end, wakes it and waits for its end, as the destructor does; on the thread
  // itself it only tells. Any thread may call it, also several at once.
  void Join();
  bool Terminated() const { return control_->Terminated(); }
  void WaitForEvent(uint32_t timeoutMs) { control_->WaitForEvent(timeoutMs); }
  // True on the thread itself.
  bool IsCurrentThread() const;
  // A lock made with the thread for its users; the thread itself does not take it.
  const Ref<IMutex>& GetMutex() const { return mutex_; }

private:
  std::shared_ptr<TThreadControl> control_;
  TThreadProc proc_;
  Ref<IMutex> mutex_;
  int priority_ = tpNormal;
  std::mutex joinMutex_;  // one joiner at a time
  std::thread thread_;
  std::atomic<std::thread::id> threadId_{};  // read by Join on any thread
  std::atomic<bool> started_{false};
};

// Applies a TThreadPriority to the calling thread (see TSimpleThread::SetPriority).
void ApplyCurrentThreadPriority(int priority);

using TAsyncProc = std::function<void()>;

// Fire and forget: Run starts a named thread that calls the closure once and ends. An error
// escaping the closure is logged (an EMessage with its text unchanged, another error as
// "%s: Exception in %s: %s" with the class, the thread name and the error) and never reaches the
// caller or other threads.
//
// A process must not leave main() while one of the closures runs, since it may reach objects and
// registries that the exit then destroys under it: whoever ends a role calls WaitForAll once it has
// let go of what it owns.
class TAsyncThread {
public:
  static void Run(TAsyncProc proc, const QString& name);
  // Waits until every closure Run started has ended and let go of what it held; false if one still
  // runs after `realTimeout` (a download stuck on a dead server, say), which is left to end on its own.
  static bool WaitForAll(std::chrono::milliseconds realTimeout);
};

}  // namespace velora
