#include "base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using velora::ClockEvent;
using velora::ScopedClock;
using velora::VirtualClock;

TEST(VirtualClockTest, TimeMovesOnlyWhenAdvanced) {
  VirtualClock clock;
  auto t0 = clock.Monotonic();
  auto s0 = clock.SystemNow();
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(clock.Monotonic(), t0);
  clock.Advance(1500ms);
  EXPECT_EQ(clock.Monotonic() - t0, 1500ms);
  EXPECT_EQ(clock.SystemNow() - s0, 1500ms);
  EXPECT_EQ(clock.MonotonicMs(), 1500);
  clock.AdvanceTo(1000ms);  // never backwards
  EXPECT_EQ(clock.MonotonicMs(), 1500);
}

TEST(VirtualClockTest, TimedWaitEndsExactlyAtItsDeadline) {
  VirtualClock clock;
  ScopedClock scope(clock);
  ClockEvent event;
  std::atomic<bool> done{false};
  std::atomic<int64_t> wokeAt{-1};
  std::thread t([&] {
    bool set = event.Wait(250ms);
    wokeAt = clock.MonotonicMs();
    done = !set;
  });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(clock.NextDeadline(), 250ms);
  clock.Advance(249ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(done.load());
  clock.Advance(1ms);
  t.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(wokeAt.load(), 250);
  EXPECT_EQ(clock.NextDeadline(), velora::Nanoseconds::max());
}

TEST(VirtualClockTest, SetEventWakesWithoutTimeMoving) {
  VirtualClock clock;
  ScopedClock scope(clock);
  ClockEvent event;
  std::atomic<bool> got{false};
  std::thread t([&] { got = event.Wait(-1ns); });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  event.Set();
  t.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(clock.MonotonicMs(), 0);
}

// A worker released after its test's clock was removed still waits on that clock: setting its
// event under the clock current by then must wake it, or joining the worker hangs.
TEST(VirtualClockTest, AWaitBegunUnderARemovedClockEndsWhenItsEventIsSet) {
  VirtualClock clock;
  for (const bool timed : {false, true}) {
    SCOPED_TRACE(timed ? "with a deadline" : "without a deadline");
    ClockEvent event;
    std::atomic<bool> got{false};
    std::thread t;
    {
      ScopedClock scope(clock);
      t = std::thread([&] { got = event.Wait(timed ? std::chrono::nanoseconds(10s) : -1ns); });
      EXPECT_TRUE(clock.WaitForWaiters(1));
      EXPECT_EQ(clock.IdleWaiterCount(), 1);  // waiting for its event: at rest
    }
    event.Set();
    // Wall time bounds only the failure here: the wake-up itself needs no time to pass.
    for (int i = 0; i < 1000 && !got.load(); ++i) std::this_thread::sleep_for(5ms);
    const bool woke = got.load();
    if (!woke) {
      ScopedClock again(clock);  // lets the thread end, so that the failure does not hang
      event.Set();
    }
    t.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(clock.WaiterCount(), 0);
  }
}

TEST(VirtualClockTest, SleepForFollowsVirtualTime) {
  VirtualClock clock;
  ScopedClock scope(clock);
  std::atomic<bool> slept{false};
  std::thread t([&] {
    velora::Clock::Current().SleepFor(10s);
    slept = true;
  });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.Advance(10s);
  t.join();
  EXPECT_TRUE(slept.load());
}

TEST(ClockEventTest, RealClockTimesOutAndAutoResets) {
  ClockEvent event;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.Wait(30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 30ms);
  event.Set();
  EXPECT_TRUE(event.Wait(0ms));
  EXPECT_FALSE(event.Wait(0ms));  // auto reset consumed it

  ClockEvent manual(true);
  manual.Set();
  EXPECT_TRUE(manual.Wait(0ms));
  EXPECT_TRUE(manual.Wait(0ms));
  manual.Reset();
  EXPECT_FALSE(manual.Wait(0ms));
}

// A thread its deadline woke counts as at work until it waits on the clock again or ends, so whoever
// steps the clock can wait for it; a thread woken by a signal before its deadline does not count.
TEST(VirtualClockTest, AThreadWokenByItsDeadlineCountsUntilItWaitsAgain) {
  VirtualClock clock;
  ScopedClock scope(clock);
  ClockEvent first, second, released;
  std::atomic<int> stage{0};
  std::atomic<bool> goOn{false};
  std::thread t([&] {
    first.Wait(100ms);  // woken by the time
    stage = 1;
    // Busy outside the clock until told: still counted, however the threads are scheduled.
    while (!goOn.load()) std::this_thread::yield();
    released.Wait(-1ns);  // waits again: no longer counted
    stage = 2;
    second.Wait(100ms);  // woken by the signal below, before its deadline
    stage = 3;
  });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(clock.DueAwakeCount(), 0);
  clock.Advance(100ms);
  EXPECT_EQ(clock.DueAwakeCount(), 1);  // counted from the moment the time passed the deadline
  while (stage.load() < 1) std::this_thread::yield();
  EXPECT_EQ(clock.DueAwakeCount(), 1);
  goOn = true;
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(clock.DueAwakeCount(), 0);
  released.Set();
  while (stage.load() < 2) std::this_thread::yield();
  ASSERT_TRUE(clock.WaitForWaiters(1));
  second.Set();
  t.join();
  EXPECT_EQ(stage.load(), 3);
  EXPECT_EQ(clock.DueAwakeCount(), 0);
}
