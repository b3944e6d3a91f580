#include "framework/mutex.h"

#include "framework/exception.h"

namespace velora {

bool TMutex::TryLock() {
  const auto self = std::this_thread::get_id();
  // Only this thread stores itself as the owner, so a relaxed read that finds it is exact.
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++depth_;
    return true;
  }
  std::thread::id none;
  if (!owner_.compare_exchange_strong(none, self, std::memory_order_seq_cst, std::memory_order_relaxed)) return false;
  depth_ = 1;
  return true;
}

void TMutex::Lock() { LockWithTimeout(INFINITE_TIMEOUT); }

bool TMutex::LockWithTimeout(uint32_t timeoutMs) {
  if (TryLock()) return true;
  if (timeoutMs == 0) return false;
  const Nanoseconds timeout =
      timeoutMs == INFINITE_TIMEOUT ? Nanoseconds(-1) : Nanoseconds(std::chrono::milliseconds(timeoutMs));
  TWaitState& wait = EnsureWaitState();
  const Clock::LockWaitScope lockWait;
  std::unique_lock lock(wait.state);
  waiters_.fetch_add(1, std::memory_order_seq_cst);
  bool got = false;
  try {
    got = wait.released.WaitFor(lock, timeout, [this] { return TryLock(); });
  } catch (...) {
    waiters_.fetch_sub(1, std::memory_order_seq_cst);
    throw;
  }
  waiters_.fetch_sub(1, std::memory_order_seq_cst);
  return got;
}

void TMutex::Unlock() {
  if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id() || depth_ == 0)
    throw EAssertionFailed(QStringLiteral("Lock released by a thread that does not hold it"));
  if (--depth_ > 0) return;
  owner_.store(std::thread::id(), std::memory_order_seq_cst);
  if (waiters_.load(std::memory_order_seq_cst) == 0) return;
  // Every waiter retries; the ones that lose the race wait again until their own deadline. The
  // notification is sent under the wait state's mutex, so that a waiter between its test and its
  // sleep hears it.
  TWaitState& wait = *waitState_.load(std::memory_order_acquire);
  std::lock_guard lock(wait.state);
  wait.released.NotifyAll();
}

TMutex::TWaitState& TMutex::EnsureWaitState() {
  if (TWaitState* made = waitState_.load(std::memory_order_acquire)) return *made;
  auto fresh = std::make_unique<TWaitState>();
  TWaitState* expected = nullptr;
  // Two threads that must wait first make one each; the one stored first is used by both.
  if (waitState_.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire))
    return *fresh.release();
  return *expected;
}

bool TMutex::IsHeldByCurrentThread() { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

Ref<IMutex> NewMutex() { return std::make_shared<TMutex>(); }

}  // namespace velora
