// The re-entrant lock of every lockable object and of the message layer. Objects that hold the same
// TMutex reference lock as one (a list and its items, list metadata and its list).
#pragma once

#include "base/clock.h"
#include "framework/interface.h"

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
// whose timed waits read the wall clock.
class TMutex final : public IMutex {
public:
  TMutex() = default;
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
  bool TryAcquire();  // with state_ held

  std::mutex state_;
  ClockCondition released_;
  std::thread::id owner_;
  uint32_t depth_ = 0;
  int waiters_ = 0;
};

Ref<IMutex> NewMutex();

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
