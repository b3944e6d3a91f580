// The one clock that every timed thing in Velora reads: the millisecond tick, wall time, due
// times, thread waits and sleeps. The real clock is the default; tests install a VirtualClock that
// moves only when told, so hours of automation can run in seconds with exact timing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace velora {

using Nanoseconds = std::chrono::nanoseconds;
using SystemTimePoint = std::chrono::system_clock::time_point;

class Clock {
public:
  virtual ~Clock() = default;

  // Time since an arbitrary fixed start; never goes backwards.
  virtual Nanoseconds Monotonic() const = 0;
  // Wall-clock time (UTC).
  virtual SystemTimePoint SystemNow() const = 0;
  virtual bool IsVirtual() const { return false; }

  // Milliseconds of the monotonic time, wrapping like a 32-bit tick counter.
  uint32_t TickCount() const;
  // The monotonic time in whole milliseconds, without wrapping.
  int64_t MonotonicMs() const;

  void SleepFor(Nanoseconds d);

  // The process-wide clock (the real one unless a test installed another).
  static Clock& Current();
  // Installs `clock` as the process-wide clock; nullptr restores the real one.
  static void SetCurrent(Clock* clock);
  // Runs `fn` once, as soon as the calling thread waits on the clock next (its wait is then
  // registered: a virtual clock counts it and knows its deadline). Whoever hands a thread work
  // and must know when the thread has taken it in uses it.
  static void CallWhenWaiting(std::function<void()> fn);

  // Marks the calling thread's waits, while it lives, as waits for a lock: the thread has work in
  // hand and is not at rest. A virtual clock counts them apart (see IdleWaiterCount).
  class LockWaitScope {
  public:
    LockWaitScope();
    ~LockWaitScope();
    LockWaitScope(const LockWaitScope&) = delete;
    LockWaitScope& operator=(const LockWaitScope&) = delete;

  private:
    bool previous_;
  };

protected:
  friend class ClockCondition;
  // Called with `lock` held and the caller's predicate false: blocks until `cv` is notified, the
  // deadline (monotonic) passes, or spuriously. The lock is held again on return.
  virtual void WaitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                      Nanoseconds deadline) = 0;
  // Called after `cv` was notified.
  virtual void Notified() {}
  // Runs what CallWhenWaiting left for this thread (the wait is registered).
  static void RunWhenWaiting();
};

// The system's steady and wall clocks.
class RealClock final : public Clock {
public:
  Nanoseconds Monotonic() const override;
  SystemTimePoint SystemNow() const override;
  static RealClock& Instance();

protected:
  void WaitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
              Nanoseconds deadline) override;
};

// A clock that advances only through Advance/AdvanceTo. Threads waiting on it with a deadline wake
// when the time passes the deadline; NextDeadline tells a test (or an offline render) where the
// next timed wake-up lies, so it can step exactly from one due time to the next.
class VirtualClock final : public Clock {
public:
  explicit VirtualClock(SystemTimePoint systemStart = SystemTimePoint(std::chrono::hours(24 * 365 * 56)));

  Nanoseconds Monotonic() const override;
  SystemTimePoint SystemNow() const override;
  bool IsVirtual() const override { return true; }

  void Advance(Nanoseconds d);
  void AdvanceTo(Nanoseconds monotonic);
  // Earliest deadline of a thread now waiting on this clock; Nanoseconds::max() when none.
  Nanoseconds NextDeadline() const;
  // How many threads are waiting on this clock right now (with or without a deadline).
  int WaiterCount() const;
  // The waiters at rest: those not waiting for a lock (Clock::LockWaitScope). A thread that waits
  // for a lock runs on once it has it, and may then end or block elsewhere; whoever waits until
  // the woken threads are back at rest compares this count, which such a thread never inflates.
  int IdleWaiterCount() const;
  // Blocks in real time until at least `n` threads wait on this clock; false after `realTimeout`.
  bool WaitForWaiters(int n, std::chrono::milliseconds realTimeout = std::chrono::seconds(10)) const;
  // How many threads the passing of their deadline woke that have not waited on this clock again
  // (nor ended) since: whoever steps the clock knows from it that they are still at work.
  int DueAwakeCount() const { return dueAwake_->load(); }

protected:
  void WaitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
              Nanoseconds deadline) override;
  void Notified() override;

private:
  void WakeDueWaiters();  // with mutex_ held

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Nanoseconds now_{0};
  SystemTimePoint systemStart_;
  uint64_t generation_ = 0;
  int waiters_ = 0;
  int lockWaiters_ = 0;  // of waiters_
  // Deadline -> 1 once the time passed it (the waiter is counted in dueAwake_).
  std::multimap<Nanoseconds, int> deadlines_;
  // Shared with the woken threads, which may end after the clock.
  std::shared_ptr<std::atomic<int>> dueAwake_ = std::make_shared<std::atomic<int>>(0);
};

// Installs a clock for the lifetime of the object (tests).
class ScopedClock {
public:
  explicit ScopedClock(Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

private:
  Clock* previous_;
};

// A condition variable whose timed waits run on the current clock. State guarded by the mutex
// must be changed under it, as with std::condition_variable.
class ClockCondition {
public:
  // Waits until `pred` holds or the monotonic deadline passes; returns pred().
  template <class Pred>
  bool WaitUntil(std::unique_lock<std::mutex>& lock, Nanoseconds deadline, Pred pred) {
    Clock& clock = Clock::Current();
    if (pred()) return true;
    // The waiters are counted under `lock`, which every waiter of this condition holds.
    if (waiters_++ == 0) waitClock_.store(&clock, std::memory_order_release);
    struct Leave {
      ClockCondition& c;
      ~Leave() {
        if (--c.waiters_ == 0) c.waitClock_.store(nullptr, std::memory_order_release);
      }
    } leave{*this};
    while (!pred()) {
      if (clock.Monotonic() >= deadline) return pred();
      clock.WaitOn(cv_, lock, deadline);
    }
    return true;
  }
  // Negative timeout = wait without limit.
  template <class Pred>
  bool WaitFor(std::unique_lock<std::mutex>& lock, Nanoseconds timeout, Pred pred) {
    Nanoseconds deadline = timeout.count() < 0 ? Nanoseconds::max()
                                               : Clock::Current().Monotonic() + timeout;
    return WaitUntil(lock, deadline, pred);
  }
  void NotifyOne();
  void NotifyAll();

private:
  // Tells the current clock, and the clock the waiters began on where that is another one.
  void NotifyClocks();

  std::condition_variable cv_;
  // A wait stays on the clock it began under. A test that installs a clock and removes it again
  // can leave a thread waiting on its clock (a worker of an object released late): a notification
  // given under the clock current by then must still reach that thread, or it waits for ever.
  std::atomic<Clock*> waitClock_{nullptr};
  int waiters_ = 0;
};

// A wake-up event in the manner of the system's thread classes: Set wakes one waiter (auto
// reset) or all of them until Reset (manual reset).
class ClockEvent {
public:
  explicit ClockEvent(bool manualReset = false, bool initiallySet = false);
  void Set();
  void Reset();
  // Negative timeout = wait without limit. True when the event was set.
  bool Wait(Nanoseconds timeout);
  bool WaitMs(int64_t ms) { return Wait(std::chrono::milliseconds(ms)); }

private:
  std::mutex mutex_;
  ClockCondition cond_;
  bool manualReset_;
  bool set_;
};

}  // namespace velora
