/*
 * Exercises message delivery by handle, by subscription and after a delay. Direct posts and
 * broadcasts are checked right after the call, because the queue's procedure has run by then.
 * Delayed messages are handed over by a separate thread, which the tests control through a virtual
 * clock: they wait until the thread sleeps toward a known deadline, advance the time, and then
 * look at what was recorded.
 */
#include "framework/message_dispatcher.h"

#include "core_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <deque>
#include <functional>

using namespace std::chrono_literals;

namespace velora {
namespace {

using test::TMessageRecorder;
using test::ThreadNames;

// The number is the message's single data value; recorders list it after the type, as in "X:1".
Ref<IBaseMessage> Msg(const QString& type, int n = 0) { return NewMessage(1, type, {n}); }

TEST(MessageDispatcher, PostReachesOnlyAKnownHandle) {
  TMessageDispatcher dispatcher;
  TMessageRecorder a, b;
  const TMessageHandle ha = dispatcher.CreateQueue(a.Proc(), false);
  const TMessageHandle hb = dispatcher.CreateQueue(b.Proc(), false);
  EXPECT_NE(ha, hb);
  EXPECT_GT(ha, 0u);
  EXPECT_LE(ha, 2147483646u);
  EXPECT_TRUE(dispatcher.PostMessage(ha, Msg("X", 1)));
  dispatcher.DeleteQueue(hb);
  // The return value tells the sender that the handle has no queue any more.
  EXPECT_FALSE(dispatcher.PostMessage(hb, Msg("X", 2)));
  EXPECT_EQ(a.Names(), QStringList{"X:1"});
  EXPECT_EQ(b.Count(), 0u);
}

TEST(MessageDispatcher, BroadcastReachesSubscribersInOrderThenCatchAllQueues) {
  TMessageDispatcher dispatcher;
  std::vector<QString> order;
  auto proc = [&order](QString name) {
    return [&order, name](const Ref<IBaseMessage>& m) { order.push_back(name + ":" + m->GetMessageType()); };
  };
  const TMessageHandle all1 = dispatcher.CreateQueue(proc("all1"), true);
  const TMessageHandle s1 = dispatcher.CreateQueue(proc("s1"), false);
  const TMessageHandle s2 = dispatcher.CreateQueue(proc("s2"), false);
  dispatcher.CreateQueue(proc("all2"), true);
  // s2 subscribes first although s1 was created first, so the expected order shows that
  // subscription order counts. Catch-all queues follow in order of creation, even all1, which is
  // older than both subscribers.
  dispatcher.SubscribeToMessage(s2, "CHANGE");
  dispatcher.SubscribeToMessage(s1, "CHANGE");
  dispatcher.SubscribeToMessage(s1, "CHANGE");  // twice: still one delivery
  dispatcher.SubscribeToMessage(s1, "change");  // types are compared exactly
  dispatcher.BroadcastMessage(Msg("CHANGE"));
  dispatcher.BroadcastMessage(Msg("NOBODY"));
  const std::vector<QString> expected = {"s2:CHANGE",   "s1:CHANGE",   "all1:CHANGE", "all2:CHANGE",
                                         "all1:NOBODY", "all2:NOBODY"};
  EXPECT_EQ(order, expected);
  order.clear();
  dispatcher.DeleteQueue(all1);  // a deleted catch-all queue is gone at once
  dispatcher.BroadcastMessage(Msg("NOBODY"));
  EXPECT_EQ(order, std::vector<QString>{"all2:NOBODY"});
}

// Hands out the handles a test asks for, so that a deleted handle can be drawn again.
// Whether a broadcast of a type would reach anyone: the queues subscribed to that type and every
// catch-all queue, as queues come and go; among many types, each asked after every step.
TEST(MessageDispatcher, BroadcastReceiversAreTheTypesSubscribersAndTheCatchAllQueues) {
  TMessageDispatcher dispatcher;
  // Some names are endings of others, such as LIST_CHANGE and PLAYLIST_CHANGE, so a match on part
  // of a name would show. T7 and T8, used below, come from the generated names.
  QStringList types = {"", "CHANGE", "PLAYLIST_CHANGE", "PLAYLISTITEM_CHANGE", "ENVELOPE_CHANGE", "LIST_CHANGE"};
  for (int i = 0; i < 200; ++i) types << QStringLiteral("T%1").arg(i);
  TMessageRecorder a, b, c;
  TMessageHandle ha = 0, hb = 0, hc = 0;
  // The steps run in order on one dispatcher, each building on the state the previous one left.
  // The list holds all types that have a receiver after the step, not just the change. T7 stays
  // listed when the first queue goes, because the second also subscribed to it.
  const struct {
    const char* what;
    std::function<void()> step;
    QStringList receiving;  // "*": every type
  } steps[] = {
      {"no queue", [] {}, {}},
      {"a queue", [&] { ha = dispatcher.CreateQueue(a.Proc(), false); }, {}},
      {"its subscription", [&] { dispatcher.SubscribeToMessage(ha, "T7"); }, {"T7"}},
      {"another queue's two", [&] {
         hb = dispatcher.CreateQueue(b.Proc(), false);
         dispatcher.SubscribeToMessage(hb, "T7");
         dispatcher.SubscribeToMessage(hb, "PLAYLIST_CHANGE");
       }, {"T7", "PLAYLIST_CHANGE"}},
      {"the first queue gone", [&] { dispatcher.DeleteQueue(ha); }, {"T7", "PLAYLIST_CHANGE"}},
      {"a subscription of no queue", [&] { dispatcher.SubscribeToMessage(ha, "T8"); }, {"T7", "PLAYLIST_CHANGE"}},
      {"the second queue gone", [&] { dispatcher.DeleteQueue(hb); }, {}},
      {"a catch-all queue", [&] { hc = dispatcher.CreateQueue(c.Proc(), true); }, {"*"}},
      {"the catch-all queue gone", [&] { dispatcher.DeleteQueue(hc); }, {}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.step();
    for (const QString& type : types) {
      const bool expected = s.receiving.contains("*") || s.receiving.contains(type);
      EXPECT_EQ(dispatcher.HasBroadcastReceivers(type), expected) << type.toStdString();
    }
  }
}

// Replaces the drawing of handles with a list given by the test, and falls back to the normal draw
// once that list is used up. The checks on a drawn handle stay in the base class, so the tests
// exercise the real ones.
class TScriptedDispatcher : public TMessageDispatcher {
public:
  std::deque<TMessageHandle> next;

protected:
  TMessageHandle DrawHandle() override {
    if (next.empty()) return TMessageDispatcher::DrawHandle();
    TMessageHandle h = next.front();
    next.pop_front();
    return h;
  }
};

TEST(MessageDispatcher, HandlesInUseAreDrawnAgainAndZeroIsNeverGiven) {
  TScriptedDispatcher dispatcher;
  TMessageRecorder r;
  // The first queue takes 7. The second draws 0, which is not a valid handle, then 7, which is in
  // use, and finally gets 8.
  dispatcher.next = {7, 0, 7, 8};
  EXPECT_EQ(dispatcher.CreateQueue(r.Proc(), false), 7u);
  EXPECT_EQ(dispatcher.CreateQueue(r.Proc(), false), 8u);
}

// A deleted queue keeps no subscription, so a later queue that draws the same handle does not
// receive what the old queue's subscriptions asked for, nor its delayed messages.
TEST(MessageDispatcher, ReusedHandleReceivesNothingMeantForTheDeletedQueue) {
  VirtualClock clock;
  // The clock must be in place before the dispatcher is created, since its delay thread runs on
  // the process clock from the start.
  ScopedClock scope(clock);
  TScriptedDispatcher dispatcher;
  TMessageRecorder old, reused, other;
  // One draw each for the old queue, the queue reusing its handle, and the other queue.
  dispatcher.next = {42, 42, 43};
  const TMessageHandle h = dispatcher.CreateQueue(old.Proc(), false);
  dispatcher.SubscribeToMessage(h, "PLAYLIST_CHANGE");
  dispatcher.PostMessageDelayed(h, 500, Msg("LATE"));
  dispatcher.DeleteQueue(h);
  // Deleting the queue also removes its waiting message; otherwise the new owner of the handle
  // would receive it at 500 ms.
  EXPECT_EQ(dispatcher.DelayedCount(), 0);
  ASSERT_EQ(dispatcher.CreateQueue(reused.Proc(), false), h);
  const TMessageHandle ho = dispatcher.CreateQueue(other.Proc(), false);
  // The other queue subscribes to the same type as a control: it shows that the broadcast did go
  // out, so the silence of the reused queue means something.
  dispatcher.SubscribeToMessage(ho, "PLAYLIST_CHANGE");
  dispatcher.BroadcastMessage(Msg("PLAYLIST_CHANGE"));
  clock.Advance(1000ms);
  ASSERT_TRUE(test::WaitForDeadline(clock, 2000ms));  // the delay thread looked and went back to sleep
  dispatcher.PostMessage(ho, Msg("SYNC"));
  EXPECT_EQ(other.Names(), (QStringList{"PLAYLIST_CHANGE:0", "SYNC:0"}));
  EXPECT_EQ(reused.Count(), 0u);
  EXPECT_EQ(old.Count(), 0u);
}

// The "DelayThread" runs on the process clock: the test steps virtual time and sees each message
// handed over exactly when due.
class DelayedPost : public ::testing::Test {
protected:
  // The order of these members matters: the clock is installed before the dispatcher starts its
  // thread, and the handle's initializer needs both the dispatcher and the recorder.
  VirtualClock clock;
  ScopedClock scope{clock};
  TMessageDispatcher dispatcher;
  TMessageRecorder recorder;
  TMessageHandle handle = dispatcher.CreateQueue(recorder.Proc(), false);
};

TEST_F(DelayedPost, EqualDueTimesKeepPostingOrder) {
  dispatcher.PostMessageDelayed(handle, 500, Msg("A"));
  // Posted second but due first, so the thread's deadline has to move forward from 500 to 300 ms.
  dispatcher.PostMessageDelayed(handle, 300, Msg("C"));
  dispatcher.PostMessageDelayed(handle, 500, Msg("B"));
  dispatcher.PostMessageDelayed(handle, 500, Msg("D"));
  ASSERT_TRUE(test::WaitForDeadline(clock, 300ms));
  clock.Advance(299ms);
  // At 299 ms the deadline is still 300, so nothing may have been delivered yet.
  ASSERT_TRUE(test::WaitForDeadline(clock, 300ms));
  EXPECT_EQ(recorder.Count(), 0u);
  clock.Advance(1ms);
  ASSERT_TRUE(recorder.WaitFor(1));
  // Time may move on only when the thread sleeps toward 500 ms; the step of 200 from 300 then
  // makes A, B and D due together.
  ASSERT_TRUE(test::WaitForDeadline(clock, 500ms));
  EXPECT_EQ(recorder.Names(), QStringList{"C:0"});
  clock.Advance(200ms);
  ASSERT_TRUE(recorder.WaitFor(4));
  EXPECT_EQ(recorder.Names(), (QStringList{"C:0", "A:0", "B:0", "D:0"}));
}

TEST_F(DelayedPost, IdleDelayThreadSleepsAtMostOneSecond) {
  ASSERT_TRUE(test::WaitForDeadline(clock, 1000ms));
  clock.Advance(1000ms);
  ASSERT_TRUE(test::WaitForDeadline(clock, 2000ms));
  dispatcher.PostMessageDelayed(handle, 5000, Msg("LATER"));
  // Woken by the post, it sleeps toward the due time, but never more than a second at a time.
  ASSERT_TRUE(test::WaitForDeadline(clock, 2000ms));
  // The variable names the end of the next sleep, one second ahead of the clock: the first pass
  // advances to 2000 ms and expects a deadline of 3000, the last advances to 5000 and expects
  // 6000.
  for (int second = 3; second <= 6; ++second) {
    clock.Advance(1000ms);
    ASSERT_TRUE(test::WaitForDeadline(clock, std::chrono::milliseconds(second * 1000))) << second;
    EXPECT_EQ(recorder.Count(), 0u);
  }
  clock.Advance(1000ms);  // posted at 1000 ms with 5000 ms delay: due now, at 6000 ms
  ASSERT_TRUE(recorder.WaitFor(1));
}

TEST_F(DelayedPost, NegativeDelayGoesOutAtOnce) {
  dispatcher.PostMessageDelayed(handle, -50, Msg("NOW"));
  ASSERT_TRUE(recorder.WaitFor(1));
  // The clock never moved, so the message did not wait for any virtual time to pass.
  EXPECT_EQ(clock.MonotonicMs(), 0);
}

TEST_F(DelayedPost, DeletedQueuesDelayedMessageIsDropped) {
  TMessageRecorder keep;
  const TMessageHandle kept = dispatcher.CreateQueue(keep.Proc(), false);
  dispatcher.PostMessageDelayed(handle, 200, Msg("GONE"));
  dispatcher.PostMessageDelayed(kept, 200, Msg("KEPT"));
  dispatcher.DeleteQueue(handle);
  dispatcher.PostMessageDelayed(handle, 100, Msg("NEVER"));  // posted to a handle no queue has
  // Only KEPT is left: GONE went with its queue, and NEVER was not accepted for a handle without
  // one.
  EXPECT_EQ(dispatcher.DelayedCount(), 1);
  // 200 ms covers the due times of all three messages, so a wrongly kept one would be due as well.
  clock.Advance(200ms);
  ASSERT_TRUE(keep.WaitFor(1));
  EXPECT_EQ(recorder.Count(), 0u);
}

TEST(MessageDispatcher, RunsItsNamedDelayThreadForItsWholeLife) {
  // Other dispatchers in the process may have threads of the same name, so the test counts
  // relative to the number at the start.
  const int before = static_cast<int>(ThreadNames().count("DelayThread"));
  {
    TMessageDispatcher dispatcher;
    EXPECT_TRUE(test::PumpUntil([&] { return ThreadNames().count("DelayThread") == before + 1; }));
  }
  // There is no waiting here, unlike at the start: the destructor must not return before its
  // thread has ended.
  EXPECT_EQ(ThreadNames().count("DelayThread"), before);
}

TEST(MessageDispatcher, DestroyingTheDispatcherDropsPendingDelayedMessages) {
  VirtualClock clock;
  ScopedClock scope(clock);
  TMessageRecorder recorder;
  {
    TMessageDispatcher dispatcher;
    dispatcher.PostMessageDelayed(dispatcher.CreateQueue(recorder.Proc(), false), 60000, Msg("LATE"));
    // Makes sure that the thread is asleep when the dispatcher goes. Nobody advances the clock, so
    // the destructor itself has to wake it, or the test would hang.
    ASSERT_TRUE(test::WaitForDeadline(clock, 1000ms));
  }
  EXPECT_EQ(recorder.Count(), 0u);
  EXPECT_EQ(clock.MonotonicMs(), 0);
}

}  // namespace
}  // namespace velora
