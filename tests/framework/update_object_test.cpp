#include "framework/update_object.h"

#include "core_probe.h"
#include "framework/exception.h"
#include "framework/strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <vector>

using namespace std::chrono_literals;

namespace velora {
namespace {

using test::NewTestInstance;
using test::TMessageRecorder;

// An update object that counts its hooks and can be told to fail in one of them.
class THookProbe : public TUpdateObject {
 public:
  using TUpdateObject::TUpdateObject;
  int value = 0;
  double seconds = 0;
  int firstBegins = 0, befores = 0, sends = 0, updates = 0;
  bool failInDoUpdate = false;

  void SetValue(int v, uint32_t bits) { SetLocked(value, v, bits); }
  void SetValue(int v) { SetLocked(value, v); }
  void SetSeconds(double v, uint32_t bits = 0x4) { SetFloatValue(seconds, v, 0.001, bits); }
  void SetUpdateState(int32_t state) { fUpdateState = state; }
  void AutoObserveOwner() { fAutoObserveOwner = true; }
  void AddChange(uint32_t bits) {
    TUpdateScope update(*this);
    fChanged |= bits;
  }
  using TUpdateObject::GetLocked;

 protected:
  void FirstBeginUpdate() override { ++firstBegins; }
  void BeforeChangeNotification() override { ++befores; }
  void SendChangeNotification() override {
    ++sends;
    TUpdateObject::SendChangeNotification();
  }
  void DoUpdate() override {
    ++updates;
    if (failInDoUpdate) throw EMessage(QStringLiteral("recalculation failed"));
    TUpdateObject::DoUpdate();
  }
};

// An update object observed by a recording dispatcher procedure (delivery at once, no thread).
class UpdateObjectTest : public ::testing::Test {
 protected:
  std::shared_ptr<test::TTestInstance> instance = NewTestInstance();
  TMessageRecorder recorder;
  TMessageHandle observer = instance->Dispatcher().CreateQueue(recorder.Proc(), false);
  std::shared_ptr<THookProbe> probe = Observed(CreateObject<THookProbe>(instance));

  std::shared_ptr<THookProbe> Observed(std::shared_ptr<THookProbe> p) {
    p->AddObserver(observer);
    return p;
  }
  uint32_t LastFlags() { return recorder.Seen().back().message->GetData(0).toUInt(); }
};

TEST_F(UpdateObjectTest, NestedUpdatesPostOneChangeWithTheUnionOfFlags) {
  probe->BeginUpdate();
  probe->SetValue(1, 0x10);
  probe->BeginUpdate();
  probe->SetValue(2, 0x20);
  probe->EndUpdate();
  EXPECT_EQ(recorder.Count(), 0u);
  probe->EndUpdate();
  ASSERT_EQ(recorder.Count(), 1u);
  auto m = recorder.Seen()[0].message;
  EXPECT_EQ(m->GetMessageType(), "CHANGE");
  EXPECT_EQ(m->GetSender(), probe->GetObjectID());
  EXPECT_EQ(m->GetData(0).typeId(), QMetaType::UInt);
  EXPECT_EQ(LastFlags(), 0x30u);
  EXPECT_EQ(probe->firstBegins, 1);
  EXPECT_EQ(probe->updates, 1);
  EXPECT_EQ(probe->GetUpdateState(), 1);
}

TEST_F(UpdateObjectTest, UpdateWithoutChangesRunsTheSequenceButPostsNothing) {
  probe->BeginUpdate();
  probe->SetValue(0, 0x10);  // the value it has already
  probe->EndUpdate();
  probe->SetValue(0);
  EXPECT_EQ(recorder.Count(), 0u);
  EXPECT_EQ(probe->updates, 0);
  EXPECT_EQ(probe->befores, 2);
  EXPECT_EQ(probe->sends, 2);
  EXPECT_EQ(probe->GetUpdateState(), 0);
}

TEST_F(UpdateObjectTest, SetterWithoutBitsUsesAllBits) {
  probe->SetValue(5);
  ASSERT_EQ(recorder.Count(), 1u);
  EXPECT_EQ(LastFlags(), 0xFFFFFFFFu);
  EXPECT_EQ(probe->GetLocked(probe->value), 5);
}

TEST_F(UpdateObjectTest, InvalidateRecalculatesAndNotifiesAtOnceOutsideAnUpdate) {
  probe->Invalidate();
  ASSERT_EQ(recorder.Count(), 1u);
  EXPECT_EQ(LastFlags(), CHANGE_RECALCULATE);
  EXPECT_EQ(probe->GetUpdateState(), 1);
  // Inside an update it waits for the outermost end.
  probe->BeginUpdate();
  probe->Invalidate();
  EXPECT_EQ(recorder.Count(), 1u);
  probe->EndUpdate();
  EXPECT_EQ(recorder.Count(), 2u);
  EXPECT_EQ(probe->GetUpdateState(), 2);
}

TEST_F(UpdateObjectTest, UpdateStateWrapsToZeroAfterTheLargestValue) {
  probe->SetUpdateState(2147483646);
  probe->Invalidate();
  EXPECT_EQ(probe->GetUpdateState(), 2147483647);
  probe->Invalidate();
  EXPECT_EQ(probe->GetUpdateState(), 0);
}

TEST_F(UpdateObjectTest, FloatValuesStoreThreeDecimalsBeyondTheEpsilon) {
  struct Case {
    double stored, given, expected;
    bool changed;
  };
  const std::vector<Case> cases = {
      {1.0, 1.0004, 1.0, false},  {1.0, 0.9991, 1.0, false},  {1.0, 1.23456, 1.235, true},
      {0.0, 0.0025, 0.002, true}, {0.0, 0.0035, 0.004, true}, {5.0, -1.0, -1.0, true},
  };
  for (const auto& c : cases) {
    probe->seconds = c.stored;
    const size_t before = recorder.Count();
    probe->SetSeconds(c.given);
    EXPECT_DOUBLE_EQ(probe->seconds, c.expected) << c.given;
    EXPECT_EQ(recorder.Count() - before, c.changed ? 1u : 0u) << c.given;
  }
}

TEST_F(UpdateObjectTest, SetOwnerMarksOnlyARealChangeAndCanObserveTheOwner) {
  auto ownerA = CreateObject<THookProbe>(instance);
  auto ownerB = CreateObject<THookProbe>(instance);
  // An object with a queue that follows its owner.
  class TFollower : public THookProbe {
   public:
    using THookProbe::THookProbe;

   protected:
    std::unique_ptr<TMessageQueue> CreateMessageQueue() override { return NewDefaultQueue(); }
  };
  auto follower = Observed(CreateObject<TFollower>(instance));
  follower->AutoObserveOwner();
  follower->SetOwner(ownerA);
  ASSERT_EQ(recorder.Count(), 1u);
  EXPECT_EQ(LastFlags(), CHANGE_OWNER);
  EXPECT_EQ(follower->GetOwner(), ownerA);
  EXPECT_EQ(ownerA->GetObservers(), std::vector<TMessageHandle>{follower->GetMessageHandle()});
  follower->SetOwner(ownerA);
  EXPECT_EQ(recorder.Count(), 1u);
  follower->SetOwner(ownerB);
  EXPECT_EQ(recorder.Count(), 2u);
  EXPECT_TRUE(ownerA->GetObservers().empty());
  EXPECT_EQ(ownerB->GetObservers(), std::vector<TMessageHandle>{follower->GetMessageHandle()});
  // The owner is not kept alive by the object.
  ownerB.reset();
  EXPECT_EQ(follower->GetOwner(), nullptr);
}

TEST_F(UpdateObjectTest, ObserverWhoseQueueIsGoneIsDroppedAndTheOthersStillHearIt) {
  TMessageRecorder second;
  const TMessageHandle gone =
      instance->Dispatcher().CreateQueue([](const Ref<IBaseMessage>&) {}, false);
  const TMessageHandle kept = instance->Dispatcher().CreateQueue(second.Proc(), false);
  probe->AddObserver(gone);
  probe->AddObserver(kept);
  probe->AddObserver(kept);  // once only
  instance->Dispatcher().DeleteQueue(gone);
  probe->SetValue(3, 0x1);
  EXPECT_EQ(probe->GetObservers(), (std::vector<TMessageHandle>{observer, kept}));
  EXPECT_EQ(recorder.Count(), 1u);
  EXPECT_EQ(second.Count(), 1u);
  probe->RemoveObserver(kept);
  probe->RemoveObserver(kept);  // absent: nothing happens
  EXPECT_EQ(probe->GetObservers(), std::vector<TMessageHandle>{observer});
}

// A change message is built only when someone would receive it: an observer, a subscriber of its
// type or a catch-all queue. Whoever starts listening hears the next change.
TEST_F(UpdateObjectTest, ChangeMessagesAreBuiltOnlyForSomeoneWhoReceivesThem) {
  auto lone = CreateObject<THookProbe>(instance);
  EXPECT_FALSE(lone->HasChangeReceivers(QStringLiteral("CHANGE")));
  lone->SetValue(1, 0x1);
  lone->PostChangeMessage(QStringLiteral("CHANGE"));
  EXPECT_EQ(recorder.Count(), 0u);

  struct Case {
    const char* name;
    std::function<void(THookProbe&, TMessageHandle)> listen;
    bool hearsOtherTypes;
  };
  const std::vector<Case> cases = {
      {"observer", [](THookProbe& p, TMessageHandle h) { p.AddObserver(h); }, true},
      {"subscriber",
       [&](THookProbe&, TMessageHandle h) {
         instance->Dispatcher().SubscribeToMessage(h, "CHANGE");
       },
       false},
      {"catch-all", [](THookProbe&, TMessageHandle) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto probe = CreateObject<THookProbe>(instance);
    TMessageRecorder heard;
    const bool catchAll = std::string(c.name) == "catch-all";
    const TMessageHandle handle = instance->Dispatcher().CreateQueue(heard.Proc(), catchAll);
    c.listen(*probe, handle);
    EXPECT_TRUE(probe->HasChangeReceivers(QStringLiteral("CHANGE")));
    EXPECT_EQ(probe->HasChangeReceivers(QStringLiteral("OTHER")), c.hearsOtherTypes);
    probe->SetValue(2, 0x4);
    ASSERT_EQ(heard.Count(), 1u);
    EXPECT_EQ(heard.Seen().back().message->GetData(0).toUInt(), 0x4u);
    probe->RemoveObserver(handle);
    instance->Dispatcher().DeleteQueue(handle);
    EXPECT_FALSE(probe->HasChangeReceivers(QStringLiteral("OTHER")));
  }
}

TEST_F(UpdateObjectTest, ObserverThatAlsoSubscribedHearsTheChangeTwice) {
  instance->Dispatcher().SubscribeToMessage(observer, "CHANGE");
  probe->SetValue(9, 0x2);
  EXPECT_EQ(recorder.Count(), 2u);
}

TEST_F(UpdateObjectTest, FailingHookReleasesTheLockAndKeepsTheFlagsForNextTime) {
  probe->failInDoUpdate = true;
  probe->BeginUpdate();
  probe->SetValue(1, 0x8);
  EXPECT_THROW(probe->EndUpdate(), EMessage);
  EXPECT_EQ(recorder.Count(), 0u);
  // Neither the lock nor the nesting count stayed raised: the lock is free for another thread,
  // and the next update is an outermost one again.
  EXPECT_TRUE(std::async(std::launch::async, [&] {
                auto lock = probe->GetMutex();
                const bool got = lock->TryLock();
                if (got) lock->Unlock();
                return got;
              }).get());
  probe->failInDoUpdate = false;
  probe->SetValue(2, 0x10);
  ASSERT_EQ(recorder.Count(), 1u);
  EXPECT_EQ(LastFlags(), 0x18u);
}

TEST_F(UpdateObjectTest, ObjectMarkedDeletingSendsNothingMore) {
  probe->MarkDeleting();
  probe->SetValue(4, 0x1);
  probe->Invalidate();
  EXPECT_EQ(recorder.Count(), 0u);
  EXPECT_TRUE(probe->IsDeleting());
}

TEST_F(UpdateObjectTest, ChangeMessageTypeIsTheClasssOwn) {
  class TListLike : public THookProbe {
   public:
    explicit TListLike(Ref<IInstanceData> i) : THookProbe(std::move(i)) {
      fChangeMessage = "LIST_CHANGE";
    }
  };
  auto list = Observed(CreateObject<TListLike>(instance));
  list->SetValue(1, CHANGE_LIST_CONTENT);
  ASSERT_EQ(recorder.Count(), 1u);
  EXPECT_EQ(recorder.Seen()[0].message->GetInfo(),
            QStringLiteral("LIST_CHANGE %1 00000001")
                .arg(QString::number(list->GetObjectID(), 16).toUpper().rightJustified(16, '0')));
}

TEST_F(UpdateObjectTest, TemporaryDataIsMadeOnceAndNotifiesNothing) {
  auto data = probe->GetTempData();
  ASSERT_NE(data, nullptr);
  data->AddValue("Row", "3");
  EXPECT_EQ(probe->GetTempData(), data);
  EXPECT_EQ(probe->GetTempData()->GetValue("Row"), "3");
  EXPECT_EQ(recorder.Count(), 0u);
}

// The first observers of an object may come from several threads at once, with its temporary data.
TEST_F(UpdateObjectTest, FirstObserversFromManyThreadsAreAllKept) {
  auto fresh = CreateObject<THookProbe>(instance);
  fresh->RemoveObserver(observer);  // never observed: nothing happens
  EXPECT_TRUE(fresh->GetObservers().empty());
  std::vector<TMessageHandle> handles;
  std::vector<TMessageRecorder> recorders(8);
  for (auto& r : recorders) handles.push_back(instance->Dispatcher().CreateQueue(r.Proc(), false));
  std::vector<std::future<Ref<IStrings>>> done;
  for (size_t i = 0; i < handles.size(); ++i) {
    done.push_back(std::async(std::launch::async, [&, i] {
      fresh->AddObserver(handles[i]);
      fresh->AddObserver(handles[(i + 1) % handles.size()]);  // one added by two threads
      return fresh->GetTempData();
    }));
  }
  Ref<IStrings> data;
  for (auto& d : done) {
    Ref<IStrings> seen = d.get();
    if (!data) data = seen;
    EXPECT_EQ(seen, data);  // one temporary data for all
  }
  std::vector<TMessageHandle> observers = fresh->GetObservers();
  std::sort(observers.begin(), observers.end());
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(observers, handles);
  fresh->SetValue(5, 0x1);
  for (auto& r : recorders) EXPECT_EQ(r.Count(), 1u);
}

TEST(UpdateObject, ObjectIDsAreRandomAndStayFixed) {
  std::set<TObjectID> ids;
  for (int i = 0; i < 200; ++i) ids.insert(CreateObject<THookProbe>(nullptr)->GetObjectID());
  EXPECT_EQ(ids.size(), 200u);
  auto probe = CreateObject<THookProbe>(nullptr);
  const TObjectID id = probe->GetObjectID();
  probe->SetValue(1, 1);  // without an instance it notifies nobody, and fails nowhere
  EXPECT_EQ(probe->GetObjectID(), id);
}

// A list and its items lock as one when they hold the same lock.
TEST(UpdateObject, SharedLockMakesObjectsLockTogether) {
  auto list = CreateObject<THookProbe>(nullptr);
  auto item = CreateObject<THookProbe>(nullptr, list->GetMutex());
  auto loner = CreateObject<THookProbe>(nullptr);
  auto tryOnOtherThread = [](const std::shared_ptr<THookProbe>& o) {
    return std::async(std::launch::async,
                      [o] {
                        const bool got = o->BeginUpdateWithTimeout(0);
                        if (got) o->EndUpdate();
                        return got;
                      })
        .get();
  };
  list->BeginUpdate();
  EXPECT_FALSE(tryOnOtherThread(item));
  EXPECT_TRUE(tryOnOtherThread(loner));
  item->BeginUpdate();  // the same lock, re-entered by the same thread
  item->EndUpdate();
  list->EndUpdate();
  EXPECT_TRUE(tryOnOtherThread(item));
  // The loner joins the list's lock, and an empty lock gives the item one of its own again.
  loner->SetSharedLock(list->GetMutex());
  item->SetSharedLock(nullptr);
  list->BeginRead();
  EXPECT_FALSE(tryOnOtherThread(loner));
  EXPECT_TRUE(tryOnOtherThread(item));
  list->EndRead();
}

// A thread that waited for an object's old lock while the object moved to another lock takes the
// new one instead, so that it never holds a lock the object no longer uses.
TEST(UpdateObject, WaiterFollowsTheObjectToItsNewLock) {
  auto object = CreateObject<THookProbe>(nullptr);
  auto oldLock = object->GetMutex();
  auto newLock = NewMutex();
  oldLock->Lock();
  std::promise<void> waiting;
  auto reader = std::async(std::launch::async, [&] {
    waiting.set_value();
    object->BeginRead();
    const bool onNew = !std::async(std::launch::async, [&] { return newLock->TryLock(); }).get();
    object->EndRead();
    return onNew;
  });
  waiting.get_future().wait();
  std::this_thread::sleep_for(20ms);
  object->SetSharedLock(newLock);  // takes the old lock again (re-entrant), swaps, releases it
  oldLock->Unlock();
  EXPECT_TRUE(reader.get());
}

// A lock the object lets go of may be freed the moment it is free: a thread that waited for it in
// SetSharedLock takes it, moves the object to a new lock and drops the old one while the thread
// that released it is still inside its Unlock. The object's own Unlock keeps the lock alive until
// it is done (the thread sanitizer reports the old lock's memory used after it was freed).
TEST(UpdateObject, ALockReplacedWhileAnotherThreadReleasesItOutlivesTheRelease) {
  auto object = CreateObject<THookProbe>(nullptr);
  std::atomic<bool> done{false};
  auto user = std::async(std::launch::async, [&] {
    while (!done.load()) object->AddChange(0);
  });
  for (int i = 0; i < 20000; ++i)
    object->SetSharedLock(nullptr);  // a fresh lock of its own each time
  done = true;
  user.get();
}

}  // namespace
}  // namespace velora
