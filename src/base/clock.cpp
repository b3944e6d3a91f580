#include "base/clock.h"

#include <atomic>

namespace velora {

namespace {
std::atomic<Clock*> gCurrent{nullptr};
}

uint32_t Clock::TickCount() const {
  return static_cast<uint32_t>(static_cast<uint64_t>(MonotonicMs()));
}

int64_t Clock::MonotonicMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Monotonic()).count();
}

void Clock::SleepFor(Nanoseconds d) {
  std::mutex m;
  ClockCondition never;
  std::unique_lock lock(m);
  never.WaitFor(lock, d, [] { return false; });
}

Clock& Clock::Current() {
  Clock* c = gCurrent.load(std::memory_order_acquire);
  return c ? *c : RealClock::Instance();
}

void Clock::SetCurrent(Clock* clock) { gCurrent.store(clock, std::memory_order_release); }

// ---- RealClock

RealClock& RealClock::Instance() {
  // Never destroyed: threads still running while the process exits (message threads, detached
  // workers) read the clock after the static destructors have begun.
  static RealClock& instance = *new RealClock;
  return instance;
}

Nanoseconds RealClock::Monotonic() const {
  return std::chrono::steady_clock::now().time_since_epoch();
}

SystemTimePoint RealClock::SystemNow() const { return std::chrono::system_clock::now(); }

void RealClock::WaitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                       Nanoseconds deadline) {
  RunWhenWaiting();
  if (deadline == Nanoseconds::max()) {
    cv.wait(lock);
    return;
  }
  cv.wait_until(lock, std::chrono::steady_clock::time_point(deadline));
}

// ---- VirtualClock

VirtualClock::VirtualClock(SystemTimePoint systemStart) : systemStart_(systemStart) {}

Nanoseconds VirtualClock::Monotonic() const {
  std::lock_guard g(mutex_);
  return now_;
}

SystemTimePoint VirtualClock::SystemNow() const {
  std::lock_guard g(mutex_);
  return systemStart_ + std::chrono::duration_cast<SystemTimePoint::duration>(now_);
}

void VirtualClock::Advance(Nanoseconds d) {
  if (d.count() <= 0) return;
  std::lock_guard g(mutex_);
  now_ += d;
  WakeDueWaiters();
}

void VirtualClock::AdvanceTo(Nanoseconds monotonic) {
  std::lock_guard g(mutex_);
  if (monotonic <= now_) return;
  now_ = monotonic;
  WakeDueWaiters();
}

// Only waiters whose deadline has come are woken by time: a waiter woken early would drop its
// deadline for a moment, and whoever steps the clock by NextDeadline could step past it.
void VirtualClock::WakeDueWaiters() {
  if (deadlines_.empty() || deadlines_.begin()->first > now_) return;
  for (auto it = deadlines_.begin(); it != deadlines_.end() && it->first <= now_; ++it)
    if (it->second == 0) {
      it->second = 1;
      ++*dueAwake_;
    }
  ++generation_;
  changed_.notify_all();
}

Nanoseconds VirtualClock::NextDeadline() const {
  std::lock_guard g(mutex_);
  return deadlines_.empty() ? Nanoseconds::max() : deadlines_.begin()->first;
}

int VirtualClock::WaiterCount() const {
  std::lock_guard g(mutex_);
  return waiters_;
}

int VirtualClock::IdleWaiterCount() const {
  std::lock_guard g(mutex_);
  return waiters_ - lockWaiters_;
}

bool VirtualClock::WaitForWaiters(int n, std::chrono::milliseconds realTimeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, realTimeout, [&] { return waiters_ >= n; });
}

// The waiter's predicate was checked under `lock`, and whoever changes that state notifies
// after changing it; reading the generation before `lock` is released therefore catches every
// notification and every advance that comes later (an event count).
namespace {
// What CallWhenWaiting left; a thread that ends without waiting again runs it as it goes.
struct WhenWaiting {
  std::function<void()> fn;
  ~WhenWaiting() {
    if (fn) fn();
  }
};
thread_local WhenWaiting tWhenWaiting;

// The count of a virtual clock this thread is counted in as woken by its deadline; it leaves the
// count at its next wait on the clock, or as it ends.
struct DueAwake {
  std::shared_ptr<std::atomic<int>> count;
  void Leave() {
    if (count) --*count;
    count.reset();
  }
  ~DueAwake() { Leave(); }
};
thread_local DueAwake tDueAwake;

thread_local bool tLockWait = false;
}  // namespace

Clock::LockWaitScope::LockWaitScope() : previous_(tLockWait) { tLockWait = true; }
Clock::LockWaitScope::~LockWaitScope() { tLockWait = previous_; }

void Clock::CallWhenWaiting(std::function<void()> fn) {
  Clock::RunWhenWaiting();  // one left over from before runs first
  tWhenWaiting.fn = std::move(fn);
}

void Clock::RunWhenWaiting() {
  if (!tWhenWaiting.fn) return;
  std::function<void()> fn = std::move(tWhenWaiting.fn);
  tWhenWaiting.fn = nullptr;
  fn();
}

void VirtualClock::WaitOn(std::condition_variable& /*cv*/, std::unique_lock<std::mutex>& lock,
                          Nanoseconds deadline) {
  std::unique_lock own(mutex_);
  const uint64_t seen = generation_;
  if (now_ >= deadline) return;
  auto it = deadlines_.end();
  if (deadline != Nanoseconds::max()) it = deadlines_.emplace(deadline, 0);
  const bool lockWait = tLockWait;
  ++waiters_;
  if (lockWait) ++lockWaiters_;
  tDueAwake.Leave();
  changed_.notify_all();  // WaitForWaiters
  RunWhenWaiting();
  lock.unlock();
  changed_.wait(own, [&] { return generation_ != seen; });
  --waiters_;
  if (lockWait) --lockWaiters_;
  if (it != deadlines_.end()) {
    if (it->second == 1) tDueAwake.count = dueAwake_;
    deadlines_.erase(it);
  }
  own.unlock();
  lock.lock();
}

void VirtualClock::Notified() {
  std::lock_guard g(mutex_);
  ++generation_;
  changed_.notify_all();
}

// ---- ScopedClock

ScopedClock::ScopedClock(Clock& clock) : previous_(gCurrent.load()) { Clock::SetCurrent(&clock); }
ScopedClock::~ScopedClock() { Clock::SetCurrent(previous_); }

// ---- ClockCondition

void ClockCondition::NotifyOne() {
  cv_.notify_one();
  NotifyClocks();
}

void ClockCondition::NotifyAll() {
  cv_.notify_all();
  NotifyClocks();
}

void ClockCondition::NotifyClocks() {
  Clock& current = Clock::Current();
  current.Notified();
  Clock* waiting = waitClock_.load(std::memory_order_acquire);
  if (waiting && waiting != &current) waiting->Notified();
}

// ---- ClockEvent

ClockEvent::ClockEvent(bool manualReset, bool initiallySet)
    : manualReset_(manualReset), set_(initiallySet) {}

// Notifies while still holding the lock: a waiter that wakes on its own (time-out) and sees the
// event set may return and destroy the event at once, so nothing may touch it after the unlock.
void ClockEvent::Set() {
  std::lock_guard g(mutex_);
  set_ = true;
  if (manualReset_) cond_.NotifyAll();
  else cond_.NotifyOne();
}

void ClockEvent::Reset() {
  std::lock_guard g(mutex_);
  set_ = false;
}

bool ClockEvent::Wait(Nanoseconds timeout) {
  std::unique_lock lock(mutex_);
  bool ok = cond_.WaitFor(lock, timeout, [&] { return set_; });
  if (ok && !manualReset_) set_ = false;
  return ok;
}

}  // namespace velora
