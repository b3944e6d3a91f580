#include "framework/mutex.h"

#include "framework/exception.h"

namespace velora {

bool TMutex::TryAcquire() {
  const auto self = std::this_thread::get_id();
  if (depth_ == 0) {
    owner_ = self;
    depth_ = 1;
    return true;
  }
  if (owner_ == self) {
    ++depth_;
    return true;
  }
  return false;
}

void TMutex::Lock() { LockWithTimeout(INFINITE_TIMEOUT); }

bool TMutex::LockWithTimeout(uint32_t timeoutMs) {
  std::unique_lock lock(state_);
  if (TryAcquire()) return true;
  if (timeoutMs == 0) return false;
  const Nanoseconds timeout =
      timeoutMs == INFINITE_TIMEOUT ? Nanoseconds(-1) : Nanoseconds(std::chrono::milliseconds(timeoutMs));
  ++waiters_;
  const bool got = released_.WaitFor(lock, timeout, [this] { return TryAcquire(); });
  --waiters_;
  return got;
}

bool TMutex::TryLock() {
  std::lock_guard lock(state_);
  return TryAcquire();
}

void TMutex::Unlock() {
  bool wake = false;
  {
    std::lock_guard lock(state_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id())
      throw EAssertionFailed(QStringLiteral("Lock released by a thread that does not hold it"));
    if (--depth_ == 0) {
      owner_ = std::thread::id();
      wake = waiters_ > 0;
    }
  }
  // Every waiter retries; the ones that lose the race wait again until their own deadline.
  if (wake) released_.NotifyAll();
}

bool TMutex::IsHeldByCurrentThread() {
  std::lock_guard lock(state_);
  return depth_ > 0 && owner_ == std::this_thread::get_id();
}

Ref<IMutex> NewMutex() { return std::make_shared<TMutex>(); }

}  // namespace velora
