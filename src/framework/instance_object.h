// The root of every domain object: bound to the running instance, optionally owning one message
// queue, and describing its class. Objects are shared (std::shared_ptr) and made with CreateObject,
// which runs the construction step that needs the finished object (its queue and its handlers).
#pragma once

#include "framework/class_attributes.h"
#include "framework/color.h"
#include "framework/instance_data.h"
#include "framework/interface.h"
#include "framework/message_dispatcher.h"
#include "framework/message_queue.h"
#include "framework/mutex.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace velora {

// The colour of a class that gives none.
inline constexpr TColor clNoColor = kColorNone;

// Objects that describe themselves for diagnostics.
class IDebugObject : public virtual IInterface {
public:
  static constexpr const char* IID = "{3E66E147-6DE4-4D16-A786-1519A88ED38A}";
  // The class name.
  virtual QString GetObjectInfo() const = 0;
};

class TInstanceObject : public virtual IDebugObject, public std::enable_shared_from_this<TInstanceObject> {
public:
  // `instance` may be empty in tools and tests that need no messages.
  // The constructors and destructors of the object bases down to the item kinds are inlined into
  // the most derived class's, always. Out of line, each level of a class with virtual bases
  // rewrites every table pointer of the object through loads from construction tables, one after
  // the other; inlined into the complete object's constructor, those are constant stores, and the
  // ones a later level overwrites go away. Objects are made and dropped by the ten thousand.
  [[gnu::always_inline]] explicit TInstanceObject(Ref<IInstanceData> instance) : fInstance(std::move(instance)) {}
  [[gnu::always_inline]] ~TInstanceObject() override { FreeMessageQueue(); }
  TInstanceObject(const TInstanceObject&) = delete;
  TInstanceObject& operator=(const TInstanceObject&) = delete;

  // The construction step that needs the finished object; CreateObject calls it once. Creates the
  // object's queue (CreateMessageQueue) and binds its handlers to ProcessMessage and
  // ProcessMessageEx. Descendants that override it call the inherited step first.
  virtual void AfterConstruction();

  const Ref<IInstanceData>& GetInstance() const { return fInstance; }
  // The instance's dispatcher; nullptr without an instance.
  IMessageDispatcher* GetMessageDispatcher() const;

  // The class name without namespace ("TPlaylist").
  QString ClassName() const;
  QString GetObjectInfo() const override { return ClassName(); }
  // The descriptor of the object's class; classes that declare class attributes override it with
  // their static ClassInfo(). A descriptor inherited from an ancestor is not the object's own and
  // is not used below: attributes are not inherited.
  virtual const TClassInfo* GetClassInfo() const { return nullptr; }
  // The class identifier, description and colour from the class's own attributes; without them
  // the class name, the class name and no colour.
  virtual QString GetObjectClassID() const;
  virtual QString GetObjectClassDescription() const;
  virtual TColor GetObjectClassColor() const;

  // The handle of the object's own queue; EAssertionFailed when it has none.
  TMessageHandle GetMessageHandle() const;
  // The object's queue (made now when it is created on first need); nullptr when it has none.
  TMessageQueue* GetMessageQueue() const { return EnsureMessageQueue(); }
  bool IsDeleting() const { return fDeleting.load(std::memory_order_acquire); }

  // Delivery of one message (the queue's consumer calls these): wait for the message lock
  // (TryLockForMessage, retried until it succeeds or the object starts being destroyed), run the
  // handler unless the object is being destroyed, and always release the lock again. A handler's
  // error passes on to the queue, which logs it.
  void ProcessMessage(const Ref<IBaseMessage>& message);
  void ProcessMessageEx(const Ref<IBaseMessage>& message, int remaining, bool isLast);

protected:
  // Creates no queue; lists create a default queue, others a thread or GUI-thread queue (the
  // New...Queue helpers below).
  virtual std::unique_ptr<TMessageQueue> CreateMessageQueue() { return nullptr; }
  // The message lock: taken at once here; update objects try their update lock for 100 ms.
  virtual bool TryLockForMessage() { return true; }
  virtual void UnlockAfterMessage() {}
  virtual void HandleMessage(const Ref<IBaseMessage>& message) {}
  // Called for every message after HandleMessage, with the number still queued and the
  // end-of-batch flag; it does not call HandleMessage.
  virtual void HandleMessageEx(const Ref<IBaseMessage>& message, int remaining, bool isLast) {}
  // Called after HandleMessageEx for the last message of a batch, with the lock still held.
  virtual void MessagesProcessed() {}

  // Queues owned by this object, registered with the instance's dispatcher.
  std::unique_ptr<TMessageQueue> NewDefaultQueue(bool catchAll = false) const;
  std::unique_ptr<TMessageQueue> NewThreadQueue(int priority, bool catchAll = false) const;
  std::unique_ptr<TMessageQueue> NewGUIThreadQueue(bool polling, bool catchAll = false) const;

  // Frees the queue now; objects whose lifetime is not shared call it first in their destructor,
  // so that no delivery runs while their own part is taken apart.
  void FreeMessageQueue();

  // The queue, created now if the object creates it on first need and has none yet; nullptr when
  // the object has no queue or is being destroyed. Any thread may call it.
  TMessageQueue* EnsureMessageQueue() const;
  // The queue if it exists, without creating it.
  TMessageQueue* QueueIfCreated() const { return queue_.load(std::memory_order_acquire); }

  const Ref<IInstanceData> fInstance;
  std::unique_ptr<TMessageQueue> fMessageQueue;

private:
  struct TBatchPosition {
    int remaining;
    bool isLast;
  };
  // One delivery try: false when the message lock was not obtained. With `position` it runs
  // HandleMessageEx (and MessagesProcessed at the end of a batch), else HandleMessage.
  bool TryDeliver(const Ref<IBaseMessage>& message, const TBatchPosition* position);

  const TClassInfo* OwnClassInfo() const;
  // Creates the queue and binds its handlers (queueMutex_ held or the object not yet shared).
  void InstallMessageQueue();
  void BindQueueHandlers();

  std::atomic<TMessageQueue*> queue_{nullptr};
  mutable QString className_;

  // The flags and the queue's guard come last, together in one word that a descendant's first
  // small members may share: items are made by the ten thousand, and an item small enough for
  // the C library's per-thread caches of freed blocks is made and freed far faster.
protected:
  // Objects made by the ten thousand (lists inside every playlist item) set this in their
  // constructor: their queue is then created on first need (EnsureMessageQueue, GetMessageQueue,
  // GetMessageHandle) instead of in AfterConstruction, as most of them never observe anything and
  // never receive a message. Such objects reach their queue only through EnsureMessageQueue or
  // QueueIfCreated, never through fMessageQueue, which may change under other threads.
  bool fLazyMessageQueue = false;
  // Set once when destruction begins (or earlier, through MarkDeleting of update objects); pending
  // messages are then no longer handed to the object.
  std::atomic<bool> fDeleting{false};

  // The object was made by CreateObject, so only shared pointers hold it: once its destructor
  // runs, the last of them is gone and no other thread can reach it any more.
  bool MadeShared() const { return madeShared_; }

private:
  template <class T, class... Args>
  friend std::shared_ptr<T> CreateObject(Args&&... args);

  mutable std::atomic<bool> classNameKnown_{false};
  bool constructed_ = false;
  bool madeShared_ = false;
  // Guards the creation and the freeing of the queue; queue_ publishes it to readers. Held only
  // to make the queue once (objects that make it on first need) and to take it away when the
  // object goes, and hardly ever contended: a spin lock of one byte, not a mutex of forty.
  mutable TSpinLock queueMutex_;
};

// Makes a domain object and runs its construction step (AfterConstruction).
template <class T, class... Args>
std::shared_ptr<T> CreateObject(Args&&... args) {
  auto object = std::make_shared<T>(std::forward<Args>(args)...);
  object->madeShared_ = true;
  object->AfterConstruction();
  return object;
}

}  // namespace velora
