#include "framework/mutex.h"

#include "core_test_support.h"
#include "framework/exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace velora {
namespace {

// Runs `f` on another thread and returns its result.
template <class F>
auto OnOtherThread(F f) {
  return std::async(std::launch::async, f).get();
}

TEST(Mutex, ReentrantAndFreeOnlyAfterMatchingUnlocks) {
  TMutex m;
  m.Lock();
  EXPECT_TRUE(m.TryLock());
  EXPECT_TRUE(m.LockWithTimeout(0));
  EXPECT_TRUE(m.IsHeldByCurrentThread());
  EXPECT_FALSE(OnOtherThread([&] { return m.TryLock(); }));
  m.Unlock();
  m.Unlock();
  EXPECT_FALSE(OnOtherThread([&] { return m.TryLock(); }));
  m.Unlock();
  EXPECT_FALSE(m.IsHeldByCurrentThread());
  EXPECT_TRUE(OnOtherThread([&] {
    bool got = m.TryLock();
    if (got) m.Unlock();
    return got;
  }));
}

TEST(Mutex, UnlockByAThreadThatDoesNotHoldItIsRefused) {
  TMutex m;
  EXPECT_THROW(m.Unlock(), EAssertionFailed);
  m.Lock();
  EXPECT_TRUE(OnOtherThread([&] {
    try {
      m.Unlock();
      return false;
    } catch (const EAssertionFailed&) {
      return true;
    }
  }));
  EXPECT_TRUE(m.IsHeldByCurrentThread());
  m.Unlock();
}

// The timed wait runs on the process clock: under a virtual clock it ends exactly when the
// virtual time has passed, and not a moment before.
TEST(Mutex, TimedLockRunsOutExactlyOnTheVirtualClock) {
  VirtualClock clock;
  ScopedClock scope(clock);
  TMutex m;
  m.Lock();
  std::atomic<int> result{-1};
  std::thread t([&] { result = m.LockWithTimeout(250) ? 1 : 0; });
  ASSERT_TRUE(test::WaitForDeadline(clock, 250ms));
  clock.Advance(249ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(result.load(), -1);
  clock.Advance(1ms);
  t.join();
  EXPECT_EQ(result.load(), 0);
  m.Unlock();
}

TEST(Mutex, WaiterTakesTheLockAsSoonAsItIsReleased) {
  VirtualClock clock;
  ScopedClock scope(clock);
  TMutex m;
  m.Lock();
  std::atomic<int> result{-1};
  std::thread t([&] {
    result = m.LockWithTimeout(INFINITE_TIMEOUT) ? 1 : 0;
    m.Unlock();
  });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(clock.NextDeadline(), Nanoseconds::max());  // no limit: no deadline
  // Waiting for a lock is not rest: the thread runs on as soon as it has it.
  EXPECT_EQ(clock.IdleWaiterCount(), 0);
  m.Unlock();
  t.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(clock.MonotonicMs(), 0);  // released, not timed out
}

TEST(Mutex, ManyThreadsExcludeEachOther) {
  auto m = NewMutex();
  int counter = 0;  // guarded by m only: ThreadSanitizer checks that it really is
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 2000; ++j) {
        TMutexLocker outer(*m);
        TMutexLocker inner(*m);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
}

}  // namespace
}  // namespace velora
