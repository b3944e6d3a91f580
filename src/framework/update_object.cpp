#include "framework/update_object.h"

#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/strings.h"

#include <algorithm>

namespace velora {

// ---- TBaseMutexInstanceObject

Ref<IMutex> TBaseMutexInstanceObject::GetMutex() const {
  std::lock_guard guard(mutexRef_);
  return fMutex;
}

void TBaseMutexInstanceObject::ReplaceMutex(Ref<IMutex> lock) {
  {
    std::lock_guard guard(mutexRef_);
    std::swap(fMutex, lock);
  }
  // The old lock (now in `lock`) is let go outside the guard.
}

bool TBaseMutexInstanceObject::LockObject(uint32_t timeoutMs) {
  {
    // The usual case costs no reference count: a free (or own) lock is taken while the reference
    // cannot change.
    std::lock_guard guard(mutexRef_);
    if (fMutex->TryLock()) return true;
  }
  for (;;) {
    Ref<IMutex> lock = GetMutex();  // kept alive while this thread waits for it
    if (!lock->LockWithTimeout(timeoutMs)) return false;
    {
      std::lock_guard guard(mutexRef_);
      if (lock == fMutex) return true;
    }
    lock->Unlock();  // the object moved to another lock while this thread waited
  }
}

void TBaseMutexInstanceObject::UnlockObject() {
  Ref<IMutex> lock;
  {
    // The caller holds the lock, so it cannot be replaced (that needs it) before Unlock below. The
    // reference is held through Unlock: the moment the lock is free, a thread waiting in
    // SetSharedLock can take it, move the object to another lock and drop the object's reference,
    // while this thread is still inside Unlock.
    std::lock_guard guard(mutexRef_);
    lock = fMutex;
  }
  lock->Unlock();
}

// ---- TUpdateObject

TUpdateObject::TRarelyUsed& TUpdateObject::EnsureRarelyUsed() {
  if (TRarelyUsed* made = RarelyUsedIfMade()) return *made;
  auto fresh = std::make_unique<TRarelyUsed>();
  TRarelyUsed* expected = nullptr;
  // Two threads asking first make one each; the one stored first is kept by both.
  if (rarelyUsed_.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel,
                                          std::memory_order_acquire))
    return *fresh.release();
  return *expected;
}

TObjectID TUpdateObject::GetObjectID() const {
  TObjectID id = fObjectID.load(std::memory_order_acquire);
  if (id != 0) return id;
  TObjectID drawn;
  do drawn = NewObjectID();
  while (drawn == 0);
  // Two threads asking first draw one each; both answer with the one stored first.
  if (fObjectID.compare_exchange_strong(id, drawn, std::memory_order_acq_rel,
                                        std::memory_order_acquire))
    return drawn;
  return id;
}

void TUpdateObject::AddObserver(TMessageHandle handle) {
  TRarelyUsed& rare = EnsureRarelyUsed();
  std::lock_guard guard(rare.observersMutex);
  std::vector<TMessageHandle>& observers = rare.observers;
  if (std::find(observers.begin(), observers.end(), handle) == observers.end())
    observers.push_back(handle);
  hasObservers_.store(true, std::memory_order_release);
}

void TUpdateObject::RemoveObserver(TMessageHandle handle) {
  TRarelyUsed* rare = RarelyUsedIfMade();
  if (!rare) return;  // no observer was ever added
  std::lock_guard guard(rare->observersMutex);
  std::vector<TMessageHandle>& observers = rare->observers;
  observers.erase(std::remove(observers.begin(), observers.end(), handle), observers.end());
  hasObservers_.store(!observers.empty(), std::memory_order_release);
}

std::vector<TMessageHandle> TUpdateObject::GetObservers() const {
  TRarelyUsed* rare = RarelyUsedIfMade();
  if (!rare) return {};
  std::lock_guard guard(rare->observersMutex);
  return rare->observers;
}

void TUpdateObject::BeginRead() { LockObject(INFINITE_TIMEOUT); }

void TUpdateObject::EndRead() { UnlockObject(); }

void TUpdateObject::BeginUpdate() { BeginUpdateWithTimeout(INFINITE_TIMEOUT); }

bool TUpdateObject::BeginUpdateWithTimeout(uint32_t timeoutMs) {
  if (!LockObject(timeoutMs)) return false;
  if (fUpdateCount++ == 0) {
    try {
      FirstBeginUpdate();
    } catch (...) {
      --fUpdateCount;
      UnlockObject();
      throw;
    }
  }
  return true;
}

void TUpdateObject::EndUpdate() {
  if (!fInUpdateLoop && !IsDeleting() && fUpdateCount == 1) {
    fInUpdateLoop = true;
    try {
      BeforeChangeNotification();
      bool changed = (fChanged & CHANGE_RECALCULATE) != 0;
      CheckStateChanged(changed);
      if (changed) DoUpdate();
      SendChangeNotification();
      fChanged = 0;
    } catch (...) {
      // The flags stay for the next outermost EndUpdate; the lock and the count never stay raised.
      fInUpdateLoop = false;
      --fUpdateCount;
      UnlockObject();
      throw;
    }
    fInUpdateLoop = false;
  }
  --fUpdateCount;
  UnlockObject();
}

void TUpdateObject::Invalidate() {
  BeginUpdate();
  fChanged |= CHANGE_RECALCULATE;
  EndUpdate();
}

void TUpdateObject::SetSharedLock(const Ref<IMutex>& lock) {
  Ref<IMutex> old = GetMutex();
  Ref<IMutex> replacement = lock ? lock : NewMutex();
  old->Lock();
  try {
    SetMutex(replacement);
  } catch (...) {
    old->Unlock();
    throw;
  }
  old->Unlock();
}

void TUpdateObject::SetMutex(const Ref<IMutex>& lock) { ReplaceMutex(lock); }

int32_t TUpdateObject::GetUpdateState() {
  TReadScope read(*this);
  return fUpdateState;
}

Ref<IStrings> TUpdateObject::GetTempData() {
  TUpdateScope update(*this);
  Ref<IStrings>& tempData = EnsureRarelyUsed().tempData;
  if (!tempData) tempData = TStringsAdapter::Create();
  return tempData;
}

Ref<IInterface> TUpdateObject::GetOwner() {
  TReadScope read(*this);
  return fOwner.lock();
}

void TUpdateObject::SetOwner(const Ref<IInterface>& owner) {
  TUpdateScope update(*this);
  Ref<IInterface> old = fOwner.lock();
  if (old == owner) return;
  fOwner = owner;
  TMessageQueue* queue =
      fAutoObserveOwner ? (owner ? EnsureMessageQueue() : QueueIfCreated()) : nullptr;
  if (queue) {
    if (old) queue->EndObserve(Supports<IObservable>(old));
    if (owner) queue->BeginObserve(Supports<IObservable>(owner));
  }
  fChanged |= CHANGE_OWNER;
}

void TUpdateObject::MarkDeleting() {
  // Each level of a class hierarchy calls it from its destructor: the first call waited for the
  // lock already, and the flag is never cleared.
  if (deletingMarked_) return;
  deletingMarked_ = true;
  LockObject(INFINITE_TIMEOUT);
  fDeleting.store(true, std::memory_order_release);
  UnlockObject();
}

void TUpdateObject::CheckStateChanged(bool& changed) {
  if (fChanged != 0) changed = true;
}

void TUpdateObject::SendChangeNotification() {
  if (fChanged != 0 && !fChangeMessage.isEmpty() && HasChangeReceivers(fChangeMessage))
    NotifyObservers(
        NewMessage(GetObjectID(), fChangeMessage, {QVariant::fromValue<uint>(fChanged)}));
}

void TUpdateObject::DoUpdate() { fUpdateState = fUpdateState < 2147483647 ? fUpdateState + 1 : 0; }

void TUpdateObject::PostChangeMessage(const QString& messageType, QVariantList data) {
  if (HasChangeReceivers(messageType))
    NotifyObservers(NewMessage(GetObjectID(), messageType, std::move(data)));
}

bool TUpdateObject::HasChangeReceivers(const QString& messageType) const {
  IMessageDispatcher* dispatcher = GetMessageDispatcher();
  if (!dispatcher) return false;  // NotifyObservers would drop it as well
  if (hasObservers_.load(std::memory_order_acquire)) return true;
  return dispatcher->HasBroadcastReceivers(messageType);
}

void TUpdateObject::NotifyObservers(const Ref<IBaseMessage>& message) {
  IMessageDispatcher* dispatcher = GetMessageDispatcher();
  if (!dispatcher) return;  // an object of a tool or test without messages
  if (TRarelyUsed* rare = RarelyUsedIfMade()) {
    std::lock_guard guard(rare->observersMutex);
    std::vector<TMessageHandle>& observers = rare->observers;
    for (size_t i = 0; i < observers.size();) {
      if (dispatcher->PostMessage(observers[i], message))
        ++i;
      else
        observers.erase(observers.begin() + static_cast<std::ptrdiff_t>(i));  // the queue is gone
    }
    hasObservers_.store(!observers.empty(), std::memory_order_release);
  }
  dispatcher->BroadcastMessage(message);
}

void TUpdateObject::SetFloatValue(double& field, double value, double epsilon,
                                  uint32_t changeBits) {
  TUpdateScope update(*this);
  if (std::fabs(field - value) > epsilon) {
    field = std::nearbyint(value * 1000.0) / 1000.0;  // the default rounding mode: ties to even
    fChanged |= changeBits;
  }
}

}  // namespace velora
