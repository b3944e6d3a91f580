#include "framework/threads.h"

#include "base/thread_name.h"
#include "core_test_support.h"
#include "framework/exception.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <future>

using namespace std::chrono_literals;

namespace velora {
namespace {

// Under a virtual clock, "at once" and "promptly" are exact: the virtual time must not move.
class SimpleThreadTest : public ::testing::Test {
protected:
  VirtualClock clock;
  ScopedClock scope{clock};
};

TEST_F(SimpleThreadTest, WakeUpGivenWhileBusyEndsTheNextWaitAtOnce) {
  std::promise<void> busy, goOn;
  std::atomic<int> rounds{0};
  std::atomic<int64_t> wokeAt{-1};
  auto thread = std::make_unique<TSimpleThread>(
      false,
      [&, goOnFuture = goOn.get_future().share()](TThreadControl& t) {
        busy.set_value();
        goOnFuture.wait();  // busy while the wake-up arrives
        t.WaitForEvent(10000);
        wokeAt = clock.MonotonicMs();
        ++rounds;
        while (!t.Terminated()) t.WaitForEvent(10000);
      },
      QStringLiteral("Worker"));
  busy.get_future().wait();
  thread->SignalEvent();
  thread->SignalEvent();  // several wake-ups during one round: still one
  goOn.set_value();
  ASSERT_TRUE(test::PumpUntil([&] { return rounds.load() == 1; }));
  EXPECT_EQ(wokeAt.load(), 0);
  // The second wake-up was absorbed: the body now sleeps its full 10 s.
  ASSERT_TRUE(test::WaitForDeadline(clock, 10000ms));
  thread.reset();
  EXPECT_EQ(clock.MonotonicMs(), 0);
}

TEST_F(SimpleThreadTest, WaitAfterTerminateReturnsAtOnce) {
  std::atomic<int> waits{0};
  std::promise<void> terminated;
  auto thread = std::make_unique<TSimpleThread>(
      false,
      [&, f = terminated.get_future().share()](TThreadControl& t) {
        f.wait();
        t.WaitForEvent(INFINITE_TIMEOUT);
        t.WaitForEvent(10000);
        ++waits;
      },
      QString());
  thread->Terminate();
  EXPECT_TRUE(thread->Terminated());
  terminated.set_value();
  thread.reset();
  EXPECT_EQ(waits.load(), 1);
  EXPECT_EQ(clock.MonotonicMs(), 0);
}

TEST_F(SimpleThreadTest, DestroyingASleepingThreadEndsItPromptly) {
  std::atomic<int> rounds{0};
  auto thread = std::make_unique<TSimpleThread>(
      false,
      [&](TThreadControl& t) {
        while (!t.Terminated()) {
          ++rounds;
          t.WaitForEvent(10000);
        }
      },
      QStringLiteral("Sleeper"));
  ASSERT_TRUE(test::WaitForDeadline(clock, 10000ms));
  thread.reset();  // joins
  EXPECT_EQ(rounds.load(), 1);
  EXPECT_EQ(clock.MonotonicMs(), 0);
}

TEST_F(SimpleThreadTest, SuspendedThreadRunsNamedWithItsPriorityOnceStarted) {
  std::promise<std::pair<std::string, int>> seen;
  std::atomic<bool> ran{false};
  const auto tid = [] { return static_cast<id_t>(::syscall(SYS_gettid)); };
  const int baseNice = ::getpriority(PRIO_PROCESS, tid());
  TSimpleThread thread(
      true,
      [&](TThreadControl&) {
        ran = true;
        seen.set_value({CurrentThreadName(), ::getpriority(PRIO_PROCESS, tid())});
      },
      QStringLiteral("MessageThread TLogger"));
  thread.SetPriority(tpLower);
  EXPECT_FALSE(ran.load());
  thread.Start();
  auto [name, nice] = seen.get_future().get();
  EXPECT_EQ(name, "MessageThread T");  // Linux keeps 15 bytes of a name
  EXPECT_GT(nice, baseNice);
}

TEST_F(SimpleThreadTest, ThreadDestroyedByItsOwnBodyEndsCleanly) {
  std::promise<void> done;
  auto holder = std::make_shared<std::unique_ptr<TSimpleThread>>();
  std::promise<void> stored;
  *holder = std::make_unique<TSimpleThread>(
      true,
      [holder, &done, s = stored.get_future().share()](TThreadControl& t) {
        s.wait();
        holder->reset();  // frees its own thread object: must neither wait for itself nor crash
        EXPECT_TRUE(t.Terminated());
        t.WaitForEvent(10000);  // returns at once
        done.set_value();
      },
      QStringLiteral("SelfFreeing"));
  (*holder)->Start();
  stored.set_value();
  done.get_future().wait();
}

TEST(AsyncThread, RunsTheClosureOnANamedThreadOfItsOwn) {
  std::promise<std::pair<std::string, std::thread::id>> seen;
  TAsyncThread::Run([&] { seen.set_value({CurrentThreadName(), std::this_thread::get_id()}); },
                    QStringLiteral("HTTP POST x"));
  auto [name, id] = seen.get_future().get();
  EXPECT_EQ(name, "HTTP POST x");
  EXPECT_NE(id, std::this_thread::get_id());
}

// A failing one-shot call is logged like a failing message handler, instead of vanishing.
TEST(AsyncThread, ErrorOfTheClosureIsLoggedAndGoesNoFurther) {
  struct Case {
    std::function<void()> fail;
    QString expected;
  };
  const std::vector<Case> cases = {
      {[] { throw EMessage(QStringLiteral("Server not reachable.")); }, QStringLiteral("Server not reachable.")},
      {[] { throw std::runtime_error("boom"); }, QStringLiteral("TAsyncThread: Exception in Upload: boom")},
  };
  for (const auto& c : cases) {
    test::TErrorLogCapture log;
    TAsyncThread::Run(c.fail, QStringLiteral("Upload"));
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(log.Lines(), QStringList{c.expected});
  }
}

// Ending a role waits for these threads: one still running when the process leaves main() reaches
// registries the exit has destroyed. What a closure holds is let go before the wait returns.
TEST(AsyncThread, WaitForAllWaitsForRunningClosuresAndTheyHaveLetGoOfWhatTheyHeld) {
  auto held = std::make_shared<int>(7);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  TAsyncThread::Run(
      [held, released, &started] {
        started.set_value();
        released.wait();
      },
      QStringLiteral("Build"));
  started.get_future().wait();
  EXPECT_FALSE(TAsyncThread::WaitForAll(std::chrono::milliseconds(20)));
  EXPECT_EQ(held.use_count(), 2);
  release.set_value();
  EXPECT_TRUE(TAsyncThread::WaitForAll(std::chrono::seconds(30)));
  EXPECT_EQ(held.use_count(), 1);
  // Nothing left: the next wait returns at once.
  EXPECT_TRUE(TAsyncThread::WaitForAll(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace velora
