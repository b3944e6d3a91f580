/*
 * Checks what a TInstanceObject reports about its own class and how it gets and serves a message
 * queue. Small subclasses override the hooks a test needs, and CreateObject builds them with a
 * null or a test instance. In the message test the dispatcher posts to the object's handle and the
 * queue's thread runs the handlers, each between TryLockForMessage and UnlockAfterMessage. The
 * test waits on the recorder, the log and the counters before it reads them.
 */
#include "framework/instance_object.h"

#include "core_probe.h"
#include "framework/exception.h"

#include <gtest/gtest.h>

namespace velora {
namespace {

class TPlainObject : public TInstanceObject {
public:
  using TInstanceObject::TInstanceObject;
};

TEST(InstanceObject, DescribesItselfByItsClassName) {
  auto object = CreateObject<TPlainObject>(nullptr);
  EXPECT_EQ(object->ClassName(), "TPlainObject");
  EXPECT_EQ(object->GetObjectInfo(), "TPlainObject");
  EXPECT_EQ(object->GetObjectClassID(), "TPlainObject");
  EXPECT_EQ(object->GetObjectClassDescription(), "TPlainObject");
  EXPECT_EQ(object->GetObjectClassColor(), clNoColor);
  EXPECT_FALSE(object->IsDeleting());
}

// A class with attributes of its own, and a descendant that declares none.
class TDescribed : public TInstanceObject {
public:
  using TInstanceObject::TInstanceObject;
  // The function-local static is built once, on first use, and lives until the program ends, so
  // GetClassInfo can hand out its address.
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TDescribed>(
        {ClassIDAttribute("Described"), ClassDescriptionAttribute("Described object"), ClassColorAttribute(0x00FF00)});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
};

// Inherits the GetClassInfo override too, so it returns the info made for TDescribed. The object
// must therefore tell whose info it got before it uses the attributes.
class TUndescribedChild : public TDescribed {
public:
  using TDescribed::TDescribed;
};

TEST(InstanceObject, ClassIdentityComesFromTheClassesOwnAttributesOnly) {
  auto described = CreateObject<TDescribed>(nullptr);
  EXPECT_EQ(described->GetObjectClassID(), "Described");
  EXPECT_EQ(described->GetObjectClassDescription(), "Described object");
  EXPECT_EQ(described->GetObjectClassColor(), 0x00FF00);
  EXPECT_EQ(described->GetObjectInfo(), "TDescribed");
  auto child = CreateObject<TUndescribedChild>(nullptr);
  EXPECT_EQ(child->GetObjectClassID(), "TUndescribedChild");
  EXPECT_EQ(child->GetObjectClassDescription(), "TUndescribedChild");
  EXPECT_EQ(child->GetObjectClassColor(), clNoColor);
}

TEST(InstanceObject, HandleOfAnObjectWithoutQueueIsAnAssertionError) {
  // A test instance is passed, so the missing queue comes from the class alone, which does not
  // override CreateMessageQueue.
  auto object = CreateObject<TPlainObject>(test::NewTestInstance());
  EXPECT_EQ(object->GetMessageQueue(), nullptr);
  EXPECT_THROW(object->GetMessageHandle(), EAssertionFailed);
}

// Both handlers run for every message; the base HandleMessageEx does not call HandleMessage.
class TOnlyHandleMessage : public TInstanceObject {
public:
  using TInstanceObject::TInstanceObject;
  test::TMessageRecorder handled;
  std::atomic<int> locks{0}, unlocks{0};

protected:
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override { return NewThreadQueue(tpNormal); }
  bool TryLockForMessage() override {
    ++locks;
    return true;
  }
  void UnlockAfterMessage() override { ++unlocks; }
  void HandleMessage(const Ref<IBaseMessage>& m) override {
    // Throws before handled.Add, so only "A" can satisfy WaitFor(1) in the test below.
    if (m->GetMessageType() == "FAIL") throw std::runtime_error("no");
    handled.Add(m);
  }
};

TEST(InstanceObject, EveryMessageRunsBothHandlersEachUnderTheMessageLock) {
  auto instance = test::NewTestInstance();
  test::TErrorLogCapture log;
  auto object = CreateObject<TOnlyHandleMessage>(instance);
  instance->Dispatcher().PostMessage(object->GetMessageHandle(), NewMessage(1, "FAIL"));
  instance->Dispatcher().PostMessage(object->GetMessageHandle(), NewMessage(1, "A"));
  ASSERT_TRUE(object->handled.WaitFor(1));
  ASSERT_TRUE(log.WaitFor(1));
  EXPECT_EQ(log.Lines()[0], "Exception in passing FAIL 0000000000000001 to TOnlyHandleMessage: no");
  // "FAIL" took and released the lock once (its error skipped the second handler); "A" twice.
  ASSERT_TRUE(test::PumpUntil([&] { return object->unlocks.load() == 3; }));
  // Each lock is counted before its unlock, so after three unlocks this count is settled too. The
  // recorder alone is not enough: it is filled while the lock is still held.
  EXPECT_EQ(object->locks.load(), 3);
  EXPECT_EQ(object->handled.Names(), QStringList{"A"});
}

TEST(InstanceObject, ObjectWithoutDispatcherCannotMakeAQueue) {
  class TNeedsQueue : public TInstanceObject {
  public:
    using TInstanceObject::TInstanceObject;

  protected:
    std::unique_ptr<TMessageQueue> CreateMessageQueue() override { return NewDefaultQueue(); }
  };
  // The exception leaves CreateObject itself: the queue is made during creation, not at the first
  // request for a handle.
  EXPECT_THROW(CreateObject<TNeedsQueue>(nullptr), EAssertionFailed);
}

}  // namespace
}  // namespace velora
