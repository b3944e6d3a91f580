#include "framework/message_queue.h"

#include "base/thread_name.h"
#include "common/test_paths.h"
#include "core_probe.h"
#include "framework/exception.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <future>

using namespace std::chrono_literals;

namespace velora {
namespace {

using test::PumpUntil;
using test::TQueueKind;
using test::TQueueProbe;

Ref<IBaseMessage> Msg(const QString& type, int n = 0) { return NewMessage(7, type, {n}); }

// A handler that blocks the consumer until the test opens it.
struct TGate {
  std::promise<void> entered, open;
  std::shared_future<void> opened = open.get_future().share();
  void Block() {
    entered.set_value();
    opened.wait();
  }
};

class QueueKinds : public ::testing::TestWithParam<TQueueKind> {
protected:
  std::shared_ptr<test::TTestInstance> instance = test::NewTestInstance();
  IMessageDispatcher& dispatcher = instance->Dispatcher();

  std::shared_ptr<TQueueProbe> NewProbe() { return CreateObject<TQueueProbe>(instance, GetParam()); }
  // GUI-thread queues deliver only while the main thread serves its events: the test posts a
  // burst first and then serves them. The other kinds are held at a gate inside the first message
  // while the burst goes in.
  bool NeedsGate() const { return GetParam() != TQueueKind::GUI; }
};

TEST_P(QueueKinds, BurstMarksIsLastEveryThousandInARowAndAtTheEnd) {
  auto probe = NewProbe();
  TGate gate;
  probe->onHandle = [&](const Ref<IBaseMessage>& m) {
    if (m->GetMessageType() == "GATE") gate.Block();
  };
  const size_t first = NeedsGate() ? 1 : 0;  // the gate message comes before the burst
  if (NeedsGate()) {
    dispatcher.PostMessage(probe->GetMessageHandle(), Msg("GATE"));
    gate.entered.get_future().wait();
  }
  for (int i = 1; i <= 2500; ++i) dispatcher.PostMessage(probe->GetMessageHandle(), Msg("BURST", i));
  if (NeedsGate()) gate.open.set_value();
  ASSERT_TRUE(PumpUntil([&] { return probe->handledEx->Count() == first + 2500; }));
  const auto seen = probe->handledEx->Seen();
  if (NeedsGate()) { EXPECT_TRUE(seen[0].isLast); }  // it emptied the queue when it was taken
  std::vector<int> lastAt;
  for (int i = 1; i <= 2500; ++i) {
    const auto& s = seen[first + i - 1];
    ASSERT_EQ(s.message->GetData(0).toInt(), i);
    EXPECT_EQ(s.remaining, 2500 - i);
    if (s.isLast) lastAt.push_back(i);
  }
  EXPECT_EQ(lastAt, (std::vector<int>{1000, 2000, 2500}));
  EXPECT_EQ(probe->batches->load(), static_cast<int>(first) + 3);
  EXPECT_EQ(probe->handled->Count(), first + 2500);  // both handlers see every message
}

// Every kind reports a failing handler the same way (GUI-thread queues included) and goes on.
TEST_P(QueueKinds, ThrowingHandlerIsLoggedAndTheQueueGoesOn) {
  test::TErrorLogCapture log;
  auto probe = NewProbe();
  probe->onHandle = [](const Ref<IBaseMessage>& m) {
    if (m->GetMessageType() == "BAD") throw std::runtime_error("disk full");
    if (m->GetMessageType() == "REFUSED") throw EMessage(QStringLiteral("Playlist 2 is locked."));
    if (m->GetMessageType() == "ODD") throw 42;
  };
  const TMessageHandle h = probe->GetMessageHandle();
  for (const char* type : {"BAD", "REFUSED", "ODD", "GOOD"}) dispatcher.PostMessage(h, Msg(type, 1));
  ASSERT_TRUE(PumpUntil([&] { return probe->handledEx->Count() == 1; }));
  EXPECT_EQ(probe->handledEx->Names(), QStringList{"GOOD:1"});
  EXPECT_EQ(log.Lines(), (QStringList{
                             "Exception in passing BAD 0000000000000007 00000001 to TQueueProbe: disk full",
                             "Playlist 2 is locked.",
                             "Exception in passing ODD 0000000000000007 00000001 to TQueueProbe: unknown error",
                         }));
  // The failed handlers did not leave the object's update open. The queue's thread may still be
  // releasing it after the last handler returned, so wait for it (a lock left open never comes).
  ASSERT_TRUE(probe->BeginUpdateWithTimeout(30000));
  probe->EndUpdate();
}

TEST_P(QueueKinds, DeliversOnTheThreadOfItsKind) {
  auto probe = NewProbe();
  std::promise<std::string> name;
  probe->onHandle = [&](const Ref<IBaseMessage>&) { name.set_value(CurrentThreadName()); };
  dispatcher.PostMessage(probe->GetMessageHandle(), Msg("WHERE"));
  auto future = name.get_future();
  ASSERT_TRUE(PumpUntil([&] { return future.wait_for(0s) == std::future_status::ready; }));
  const std::string thread = future.get();
  const auto seen = probe->handled->Seen();
  switch (GetParam()) {
    case TQueueKind::Default: EXPECT_EQ(thread, "DispatchThread"); break;
    case TQueueKind::Thread: EXPECT_EQ(thread, std::string("MessageThread TQueueProbe").substr(0, 15)); break;
    case TQueueKind::GUI: EXPECT_EQ(seen[0].thread, std::this_thread::get_id()); break;  // the Qt main thread
  }
}

// The handler frees the queue that is calling it: the queue stops taking messages and the
// consumer carries on with the other queues instead of crashing or asserting.
TEST_P(QueueKinds, QueueDestroyedByItsOwnHandler) {
  std::unique_ptr<TMessageQueue> queue = test::NewQueue(GetParam(), dispatcher, "TSelfFreeing");
  test::TMessageRecorder seen;
  queue->SetHandlers(
      [&](const Ref<IBaseMessage>& m) {
        seen.Add(m);
        if (m->GetMessageType() == "FREE") queue.reset();
      },
      nullptr);
  const TMessageHandle h = queue->GetHandle();
  dispatcher.PostMessage(h, Msg("FIRST"));
  dispatcher.PostMessage(h, Msg("FREE"));
  dispatcher.PostMessage(h, Msg("AFTER"));
  ASSERT_TRUE(PumpUntil([&] { return seen.Count() >= 2; }));
  // Another queue of the same kind still works (the shared dispatch thread is alive).
  auto other = NewProbe();
  dispatcher.PostMessage(other->GetMessageHandle(), Msg("OTHER"));
  ASSERT_TRUE(PumpUntil([&] { return other->handled->Count() == 1; }));
  EXPECT_EQ(seen.Names(), (QStringList{"FIRST:0", "FREE:0"}));
  EXPECT_FALSE(dispatcher.PostMessage(h, Msg("LATE")));
}

// The last reference to an object goes inside its own handler: the object, and with it its
// queue, is destroyed on the consumer's thread.
TEST_P(QueueKinds, ObjectReleasedByItsOwnHandler) {
  auto probe = NewProbe();
  auto holder = std::make_shared<std::shared_ptr<TQueueProbe>>(probe);
  auto handled = probe->handled;
  auto destroyed = probe->destroyed;
  const TMessageHandle h = probe->GetMessageHandle();
  probe->onHandle = [holder](const Ref<IBaseMessage>& m) {
    if (m->GetMessageType() == "RELEASE") holder->reset();
  };
  probe.reset();
  dispatcher.PostMessage(h, Msg("RELEASE"));
  dispatcher.PostMessage(h, Msg("AFTER"));
  ASSERT_TRUE(PumpUntil([&] { return destroyed->load(); }));
  // The queue goes with the object, right after the object's own part.
  ASSERT_TRUE(PumpUntil([&] { return !dispatcher.PostMessage(h, Msg("LATE")); }));
  EXPECT_EQ(handled->Names(), QStringList{"RELEASE:0"});
}

INSTANTIATE_TEST_SUITE_P(All, QueueKinds, ::testing::Values(TQueueKind::Default, TQueueKind::Thread, TQueueKind::GUI),
                         [](const auto& info) {
                           switch (info.param) {
                             case TQueueKind::Default: return std::string("Default");
                             case TQueueKind::Thread: return std::string("Thread");
                             case TQueueKind::GUI: return std::string("GUI");
                           }
                           return std::string();
                         });

TEST(DefaultQueue, QueuesAreServedInGlobalArrivalOrder) {
  auto instance = test::NewTestInstance();
  auto& dispatcher = instance->Dispatcher();
  auto gateProbe = CreateObject<TQueueProbe>(instance, TQueueKind::Default);
  TGate gate;
  gateProbe->onHandle = [&](const Ref<IBaseMessage>&) { gate.Block(); };
  test::TMessageRecorder order;
  TDefaultMessageQueue a(dispatcher, "A"), b(dispatcher, "B");
  a.SetHandlers([&](const Ref<IBaseMessage>& m) { order.Add(NewMessage(0, "A", {m->GetData(0)})); }, nullptr);
  b.SetHandlers([&](const Ref<IBaseMessage>& m) { order.Add(NewMessage(0, "B", {m->GetData(0)})); }, nullptr);
  dispatcher.PostMessage(gateProbe->GetMessageHandle(), Msg("GATE"));
  gate.entered.get_future().wait();  // the dispatch thread is busy: everything below queues up
  dispatcher.PostMessage(a.GetHandle(), Msg("X", 1));
  dispatcher.PostMessage(b.GetHandle(), Msg("X", 1));
  dispatcher.PostMessage(a.GetHandle(), Msg("X", 2));
  dispatcher.PostMessage(b.GetHandle(), Msg("X", 2));
  dispatcher.PostMessage(a.GetHandle(), Msg("X", 3));
  gate.open.set_value();
  ASSERT_TRUE(order.WaitFor(5));
  EXPECT_EQ(order.Names(), (QStringList{"A:1", "B:1", "A:2", "B:2", "A:3"}));
}

// The dispatch thread's sleep is no 10 s poll: a message posted while it sleeps goes out at once.
TEST(DefaultQueue, MessagePostedWhileTheWorkerSleepsIsDeliveredAtOnce) {
  VirtualClock clock;
  ScopedClock scope(clock);
  auto instance = test::NewTestInstance();
  auto probe = CreateObject<TQueueProbe>(instance, TQueueKind::Default);
  std::this_thread::sleep_for(20ms);  // the worker has nothing to do and sleeps
  instance->Dispatcher().PostMessage(probe->GetMessageHandle(), Msg("NOW"));
  ASSERT_TRUE(probe->handled->WaitFor(1));
  EXPECT_EQ(clock.MonotonicMs(), 0);
  probe.reset();
  EXPECT_TRUE(test::AwaitSoleOwner(instance));
}

// Freeing a queue on another thread while the dispatch thread is inside its handler waits until
// the handler has returned.
TEST(DefaultQueue, DestroyingAQueueWaitsForItsRunningHandler) {
  auto instance = test::NewTestInstance();
  auto queue = std::make_unique<TDefaultMessageQueue>(instance->Dispatcher(), "TBusy");
  TGate gate;
  std::atomic<bool> handlerDone{false};
  queue->SetHandlers(
      [&](const Ref<IBaseMessage>&) {
        gate.Block();
        handlerDone = true;
      },
      nullptr);
  instance->Dispatcher().PostMessage(queue->GetHandle(), Msg("WORK"));
  gate.entered.get_future().wait();
  auto destroyed = std::async(std::launch::async, [&] {
    queue.reset();
    return handlerDone.load();
  });
  EXPECT_EQ(destroyed.wait_for(100ms), std::future_status::timeout);
  gate.open.set_value();
  EXPECT_TRUE(destroyed.get());
}

// A message for an object whose update lock is held elsewhere: the consumer tries the lock for
// 100 ms at a time (steps of the process clock, exact under the virtual clock) until it is free,
// or drops the message once the object starts being destroyed.
class BusyObjectDelivery : public ::testing::Test {
protected:
  ~BusyObjectDelivery() override { EXPECT_TRUE(test::AwaitSoleOwner(instance)); }

  VirtualClock clock;
  ScopedClock scope{clock};
  std::shared_ptr<test::TTestInstance> instance = test::NewTestInstance();
  IMessageDispatcher& dispatcher = instance->Dispatcher();

  // Another default queue's message has come through: the dispatch thread is past the busy one.
  void DrainDispatchThread() {
    auto sentinel = CreateObject<TQueueProbe>(instance, TQueueKind::Default);
    dispatcher.PostMessage(sentinel->GetMessageHandle(), Msg("SYNC"));
    ASSERT_TRUE(sentinel->handled->WaitFor(1));
  }
};

TEST_F(BusyObjectDelivery, WaitsInHundredMillisecondStepsUntilTheUpdateEnds) {
  auto probe = CreateObject<TQueueProbe>(instance, TQueueKind::Default);
  probe->BeginUpdate();
  dispatcher.PostMessage(probe->GetMessageHandle(), Msg("WAIT"));
  for (int step = 1; step <= 3; ++step) {
    ASSERT_TRUE(test::WaitForDeadline(clock, std::chrono::milliseconds(step * 100))) << step;
    EXPECT_EQ(probe->handled->Count(), 0u);
    clock.Advance(100ms);
  }
  ASSERT_TRUE(test::WaitForDeadline(clock, 400ms));
  probe->EndUpdate();  // the waiting try takes the lock at once
  ASSERT_TRUE(probe->handled->WaitFor(1));
  EXPECT_EQ(clock.MonotonicMs(), 300);
}

TEST_F(BusyObjectDelivery, DroppedWhenTheObjectIsMarkedForDestruction) {
  auto probe = CreateObject<TQueueProbe>(instance, TQueueKind::Default);
  probe->BeginUpdate();
  dispatcher.PostMessage(probe->GetMessageHandle(), Msg("WAIT"));
  ASSERT_TRUE(test::WaitForDeadline(clock, 100ms));
  probe->MarkDeleting();
  probe->EndUpdate();
  DrainDispatchThread();
  EXPECT_EQ(probe->handled->Count(), 0u);
  EXPECT_EQ(probe->handledEx->Count(), 0u);
}

TEST_F(BusyObjectDelivery, DroppedWhenTheLastReferenceGoesWhileTheSharedLockIsHeld) {
  auto lock = NewMutex();
  auto probe = CreateObject<TQueueProbe>(instance, TQueueKind::Default, lock);
  auto handled = probe->handled;
  auto destroyed = probe->destroyed;
  std::weak_ptr<TQueueProbe> watch = probe;
  lock->Lock();  // e.g. the list that shares its lock with this item is being updated
  dispatcher.PostMessage(probe->GetMessageHandle(), Msg("WAIT"));
  ASSERT_TRUE(test::WaitForDeadline(clock, 100ms));
  probe.reset();
  EXPECT_FALSE(destroyed->load());  // the consumer holds it during its try
  clock.Advance(100ms);
  // The try ran out; the consumer let the object go, and its destruction waits for the lock.
  ASSERT_TRUE(PumpUntil([&] { return watch.expired(); }));
  lock->Unlock();
  ASSERT_TRUE(PumpUntil([&] { return destroyed->load(); }));
  DrainDispatchThread();
  EXPECT_EQ(handled->Count(), 0u);
}

// With "MessageQueuePolling" on, the GUI-thread queue is also drained every second, so a lost
// wake-up delays a message by about a second instead of holding it.
TEST(GUIThreadQueue, PollingDeliversAfterALostWakeUp) {
  auto instance = test::NewTestInstance();
  TVCLMessageQueue queue(instance->Dispatcher(), "TPolled", false, true);
  test::TMessageRecorder seen;
  queue.SetHandlers([&](const Ref<IBaseMessage>& m) { seen.Add(m); }, nullptr);
  instance->Dispatcher().PostMessage(queue.GetHandle(), Msg("LOST"));
  QCoreApplication::removePostedEvents(nullptr, TVCLMessageQueue::WakeEventType());
  ASSERT_TRUE(PumpUntil([&] { return seen.Count() == 1; }, 10s));
  // The next wake-up works again.
  instance->Dispatcher().PostMessage(queue.GetHandle(), Msg("NEXT"));
  ASSERT_TRUE(PumpUntil([&] { return seen.Count() == 2; }, 10s));
}

// Freeing a GUI-thread queue on another thread while the main thread is inside its handler waits
// until the handler has returned, as the other kinds do: the owner (a form) must not go while its
// handler still uses it.
TEST(GUIThreadQueue, DestroyingAQueueOnAnotherThreadWaitsForItsRunningHandler) {
  auto instance = test::NewTestInstance();
  auto queue = std::make_unique<TVCLMessageQueue>(instance->Dispatcher(), "TForm");
  std::atomic<bool> handlerDone{false};
  std::future<bool> destroyed;
  queue->SetHandlers(
      [&](const Ref<IBaseMessage>&) {
        destroyed = std::async(std::launch::async, [&] {
          queue.reset();
          return handlerDone.load();
        });
        // Without the wait the queue (and its owner) would be gone while this still runs.
        EXPECT_EQ(destroyed.wait_for(200ms), std::future_status::timeout);
        handlerDone = true;
      },
      nullptr);
  instance->Dispatcher().PostMessage(queue->GetHandle(), Msg("WORK"));
  ASSERT_TRUE(PumpUntil([&] { return handlerDone.load(); }));
  ASSERT_TRUE(destroyed.valid());
  EXPECT_TRUE(destroyed.get());
  // The receiver it leaves behind goes with the next round of events, without a delivery.
  PumpUntil([] { return false; }, 100ms);
}

TEST(GUIThreadQueue, QueueMadeOnAnotherThreadStillDeliversOnTheMainThread) {
  auto instance = test::NewTestInstance();
  auto queue = std::async(std::launch::async, [&] {
                 return std::make_unique<TVCLMessageQueue>(instance->Dispatcher(), "TForm");
               }).get();
  test::TMessageRecorder seen;
  queue->SetHandlers([&](const Ref<IBaseMessage>& m) { seen.Add(m); }, nullptr);
  std::thread([&] { instance->Dispatcher().PostMessage(queue->GetHandle(), Msg("X")); }).join();
  ASSERT_TRUE(PumpUntil([&] { return seen.Count() == 1; }));
  EXPECT_EQ(seen.Seen()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
}

// A process that ends while a message thread is inside its handler: the exit stops message
// delivery and joins the threads before anything they use goes, so the handler finishes and still
// finds the dispatch layer (it was freed under it, and the exit did not wait). A handler that
// ends the process itself is not waited for by its own thread.
TEST(ProcessExit, WaitsForTheRunningHandlerAndKeepsTheDispatchLayer) {
  struct Case {
    const char* mode;
    int exitCode;
  } cases[] = {{"exit-during-handler", 0}, {"exit-in-handler", 3}};
  for (const Case& c : cases) {
    QProcess helper;
    helper.start(QString::fromUtf8(test::paths::kExitHelper), {QString::fromLatin1(c.mode)});
    ASSERT_TRUE(helper.waitForFinished(60000)) << c.mode;
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit) << c.mode;
    EXPECT_EQ(helper.exitCode(), c.exitCode) << c.mode << " " << helper.readAllStandardError().toStdString();
    EXPECT_EQ(helper.readAllStandardOutput(), QByteArray("handler finished\n")) << c.mode;
  }
}

}  // namespace
}  // namespace velora
