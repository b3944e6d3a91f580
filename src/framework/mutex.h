// The re-entrant lock of every lockable object and of the message layer. Objects that hold the same
// TMutex reference lock as one (a list and its items, list metadata and its list).
#pragma once

#include "base/clock.h"
#include "framework/interface.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace velora {

// Timeout value that means "wait as long as needed".
inline constexpr uint32_t INFINITE_TIMEOUT = 0xFFFFFFFFu;

class IMutex : public virtual IInterface {
public:
  static constexpr const char* IID = "{45938332-1313-4397-BFA0-64893252D286}";
  // Acquire, waiting as long as needed.
  virtual void Lock() = 0;
  // Acquire, waiting at most `timeoutMs` milliseconds (INFINITE_TIMEOUT: no limit); false when the
  // time ran out, and then nothing changed.
  virtual bool LockWithTimeout(uint32_t timeoutMs) = 0;
  // Acquire only if free at once or already held by the calling thread.
  virtual bool TryLock() = 0;
  // Release one level.
  virtual void Unlock() = 0;
};

// Re-entrant lock with timed acquisition. Timed waits run on the process clock (base/clock.h), so
// a message delivery that retries a busy object every 100 ms steps in virtual time under a test
// clock. It is built on std::mutex and a ClockCondition rather than std::recursive_timed_mutex,
// whose timed waits read the wall clock. Every object takes its lock many times while it is made,
// loaded and dropped, nearly always free or already its own: taking and releasing it then is one
// atomic step on the owner, and the state mutex is used only by threads that must wait.
class TMutex final : public IMutex {
public:
  TMutex() = default;
  ~TMutex() override { delete waitState_.load(std::memory_order_acquire); }
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  void Lock() override;
  bool LockWithTimeout(uint32_t timeoutMs) override;
  bool TryLock() override;
  // Throws EAssertionFailed when the calling thread does not hold the lock.
  void Unlock() override;

  // True when the calling thread holds the lock (for assertions and tests).
  bool IsHeldByCurrentThread();

private:
  // What only threads that wait need. Made by the first thread that has to wait and kept until
  // the lock goes: nearly every lock is made, taken and dropped with no thread ever waiting, and
  // objects are made by the ten thousand, each with a lock of its own.
  struct TWaitState {
    std::mutex state;
    ClockCondition released;
  };
  TWaitState& EnsureWaitState();

  // The owner (empty when free) changes only by the compare-exchange of TryLock and the release
  // of Unlock; depth_ is touched by the owner alone. A waiter counts itself in waiters_ under
  // the wait state's mutex before it tests the lock again and sleeps, and the releasing thread
  // reads waiters_ after freeing the owner (both sequentially consistent): either the waiter sees
  // the lock free or the releasing thread sees the waiter and wakes it under that mutex. The
  // wait state is published before the waiter counts itself, so a releasing thread that sees a
  // waiter finds it.
  std::atomic<std::thread::id> owner_{};
  uint32_t depth_ = 0;
  std::atomic<int> waiters_{0};
  std::atomic<TWaitState*> waitState_{nullptr};
};

Ref<IMutex> NewMutex();

// A guard for a few instructions of work that is almost never contended (the reference to an
// object's lock, say): taking and releasing it is one atomic step each, where a std::mutex costs
// two library calls. A thread that finds it busy yields until it is free.
class TSpinLock {
public:
  void lock() {
    while (busy_.exchange(true, std::memory_order_acquire))
      while (busy_.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  void unlock() { busy_.store(false, std::memory_order_release); }

private:
  std::atomic<bool> busy_{false};
};

// Holds one level of an IMutex for a scope.
class TMutexLocker {
public:
  explicit TMutexLocker(IMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~TMutexLocker() { mutex_.Unlock(); }
  TMutexLocker(const TMutexLocker&) = delete;
  TMutexLocker& operator=(const TMutexLocker&) = delete;

private:
  IMutex& mutex_;
};

}  // namespace velora
