#include "framework/instance_object.h"

#include "framework/exception.h"
#include "framework/message_queue.h"

#include <typeinfo>

namespace velora {

void TInstanceObject::AfterConstruction() {
  if (constructed_) return;
  constructed_ = true;
  if (!fLazyMessageQueue) InstallMessageQueue();
}

TMessageQueue* TInstanceObject::EnsureMessageQueue() const {
  if (TMessageQueue* queue = queue_.load(std::memory_order_acquire)) return queue;
  if (!fLazyMessageQueue || !constructed_ || IsDeleting()) return nullptr;
  std::lock_guard lock(queueMutex_);
  if (!fMessageQueue && !IsDeleting()) const_cast<TInstanceObject*>(this)->InstallMessageQueue();
  return queue_.load(std::memory_order_acquire);
}

void TInstanceObject::InstallMessageQueue() {
  fMessageQueue = CreateMessageQueue();
  if (!fMessageQueue) return;
  BindQueueHandlers();
  queue_.store(fMessageQueue.get(), std::memory_order_release);
}

void TInstanceObject::BindQueueHandlers() {
  std::weak_ptr<TInstanceObject> weak = weak_from_this();
  if (weak.expired()) {
    // Not shared: the owner frees the object explicitly and frees its queue first.
    fMessageQueue->SetHandlers([this](const Ref<IBaseMessage>& m) { ProcessMessage(m); },
                               [this](const Ref<IBaseMessage>& m, int remaining, bool isLast) {
                                 ProcessMessageEx(m, remaining, isLast);
                               });
    return;
  }
  // The consumer holds the object only for one try at a time: when the last other reference goes
  // while the object's lock is busy, the object is destroyed and the message dropped.
  fMessageQueue->SetHandlers(
      [weak](const Ref<IBaseMessage>& m) {
        for (;;) {
          auto self = weak.lock();
          if (!self || self->IsDeleting()) return;
          if (self->TryDeliver(m, nullptr)) return;
        }
      },
      [weak](const Ref<IBaseMessage>& m, int remaining, bool isLast) {
        const TBatchPosition position{remaining, isLast};
        for (;;) {
          auto self = weak.lock();
          if (!self || self->IsDeleting()) return;
          if (self->TryDeliver(m, &position)) return;
        }
      });
}

bool TInstanceObject::TryDeliver(const Ref<IBaseMessage>& message, const TBatchPosition* position) {
  if (!TryLockForMessage()) return false;
  try {
    if (!IsDeleting()) {
      if (position) {
        HandleMessageEx(message, position->remaining, position->isLast);
        if (position->isLast) MessagesProcessed();
      } else {
        HandleMessage(message);
      }
    }
  } catch (...) {
    try {
      UnlockAfterMessage();
    } catch (...) {
    }
    throw;
  }
  UnlockAfterMessage();
  return true;
}

void TInstanceObject::ProcessMessage(const Ref<IBaseMessage>& message) {
  while (!IsDeleting()) {
    if (TryDeliver(message, nullptr)) return;
  }
}

void TInstanceObject::ProcessMessageEx(const Ref<IBaseMessage>& message, int remaining, bool isLast) {
  const TBatchPosition position{remaining, isLast};
  while (!IsDeleting()) {
    if (TryDeliver(message, &position)) return;
  }
}

IMessageDispatcher* TInstanceObject::GetMessageDispatcher() const {
  return fInstance ? fInstance->GetMessageDispatcher() : nullptr;
}

QString TInstanceObject::ClassName() const {
  // Computed on first use, when the object is complete ("TPlaylist", not the base under
  // construction).
  // Not std::call_once: its first call on every new object wakes waiters with a system call, and
  // objects are made by the ten thousand when a playlist loads. One lock for all objects does, as
  // it is taken only until an object knows its name.
  if (!classNameKnown_.load(std::memory_order_acquire)) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!classNameKnown_.load(std::memory_order_relaxed)) {
      className_ = TClassInfo::ClassNameOf(typeid(*this));
      classNameKnown_.store(true, std::memory_order_release);
    }
  }
  return className_;
}

const TClassInfo* TInstanceObject::OwnClassInfo() const {
  const TClassInfo* info = GetClassInfo();
  if (!info) return nullptr;
  // Every item asks for its class description when it is made: a descriptor that knows its type
  // answers without the object's class name.
  if (const std::type_info* type = info->Type()) return *type == typeid(*this) ? info : nullptr;
  return info->ClassName() == ClassName() ? info : nullptr;
}

QString TInstanceObject::GetObjectClassID() const {
  const TClassInfo* info = OwnClassInfo();
  return info ? info->GetClassID() : ClassName();
}

QString TInstanceObject::GetObjectClassDescription() const {
  const TClassInfo* info = OwnClassInfo();
  return info ? info->GetClassDescription() : ClassName();
}

TColor TInstanceObject::GetObjectClassColor() const {
  const TClassInfo* info = OwnClassInfo();
  return info ? info->GetClassColor() : clNoColor;
}

TMessageHandle TInstanceObject::GetMessageHandle() const {
  TMessageQueue* queue = EnsureMessageQueue();
  if (!queue) throw EAssertionFailed(ClassName() + QStringLiteral(" has no message queue"));
  return queue->GetHandle();
}

namespace {

IMessageDispatcher& RequireDispatcher(const TInstanceObject& object) {
  IMessageDispatcher* dispatcher = object.GetMessageDispatcher();
  if (!dispatcher)
    throw EAssertionFailed(object.ClassName() + QStringLiteral(" has no instance with a message dispatcher"));
  return *dispatcher;
}

}  // namespace

std::unique_ptr<TMessageQueue> TInstanceObject::NewDefaultQueue(bool catchAll) const {
  return std::make_unique<TDefaultMessageQueue>(RequireDispatcher(*this), ClassName(), catchAll);
}

std::unique_ptr<TMessageQueue> TInstanceObject::NewThreadQueue(int priority, bool catchAll) const {
  return std::make_unique<TThreadMessageQueue>(RequireDispatcher(*this), ClassName(), catchAll, priority);
}

std::unique_ptr<TMessageQueue> TInstanceObject::NewGUIThreadQueue(bool polling, bool catchAll) const {
  return std::make_unique<TVCLMessageQueue>(RequireDispatcher(*this), ClassName(), catchAll, polling);
}

void TInstanceObject::FreeMessageQueue() {
  fDeleting.store(true, std::memory_order_release);
  std::unique_ptr<TMessageQueue> queue;
  {
    // Only destructors call it, and an object made by CreateObject is destroyed when its last
    // reference went: no other thread can be making its queue then, and the guard is not needed.
    std::unique_lock lock(queueMutex_, std::defer_lock);
    if (!madeShared_) lock.lock();
    queue_.store(nullptr, std::memory_order_release);
    queue = std::move(fMessageQueue);
  }
  // Freed outside the lock: a queue's destructor may wait for its running handler.
}

}  // namespace velora
