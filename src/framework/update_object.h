// Lockable, observable domain objects. An update object records what changed while it holds its
// update lock; when the outermost update ends it recalculates if needed and posts one change
// message carrying the union of the change flags, to each observer's queue and then as a broadcast.
#pragma once

#include "framework/instance_object.h"
#include "framework/mutex.h"
#include "framework/nul_characters.h"

#include <QString>
#include <QVariantList>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

namespace velora {

class IStrings;

// Change flags that every update object knows; each class defines its further bits.
inline constexpr uint32_t CHANGE_RECALCULATE = 0x8000000;  // forces DoUpdate (Invalidate)
inline constexpr uint32_t CHANGE_OWNER = 0x4000000;        // SetOwner gave another owner
inline constexpr uint32_t CHANGE_LIST_CONTENT = 0x1;       // a list's content changed

class IObservable : public virtual IInterface {
public:
  static constexpr const char* IID = "{8532953B-320D-418B-A447-AC95DFAC368B}";
  // A queue handle that receives the object's change messages; a handle present already is not
  // added again.
  virtual void AddObserver(TMessageHandle handle) = 0;
  virtual void RemoveObserver(TMessageHandle handle) = 0;
  virtual TObjectID GetObjectID() const = 0;
};

class IUpdateObject : public virtual IObservable {
public:
  static constexpr const char* IID = "{4C481E54-568A-46B4-BAAA-C0071932FDCF}";
  virtual void BeginRead() = 0;
  virtual void EndRead() = 0;
  virtual void BeginUpdate() = 0;
  // False (nothing to end) when the lock was not free within `timeoutMs`.
  virtual bool BeginUpdateWithTimeout(uint32_t timeoutMs) = 0;
  virtual void EndUpdate() = 0;
  // Forces a recalculation and a notification.
  virtual void Invalidate() = 0;
  // Makes the object use `lock` (shared with others); empty gives it a lock of its own. Never
  // called inside a read or update bracket of the object, unless the lock stays the same.
  virtual void SetSharedLock(const Ref<IMutex>& lock) = 0;
  // A counter advanced by every recalculation; observers compare it with a value they kept.
  virtual int32_t GetUpdateState() = 0;
  virtual TMessageHandle GetMessageHandle() const = 0;
  // Temporary name/value data of the object, created empty on first use; never saved.
  virtual Ref<IStrings> GetTempData() = 0;
  virtual Ref<IInterface> GetOwner() = 0;
  virtual void SetOwner(const Ref<IInterface>& owner) = 0;
  virtual QString GetObjectClassID() const = 0;
  virtual QString GetObjectClassDescription() const = 0;
  virtual TColor GetObjectClassColor() const = 0;
};

// Adds the object's lock (own or shared) to an instance object.
class TBaseMutexInstanceObject : public TInstanceObject {
public:
  // Without `sharedLock` the object gets a lock of its own.
  [[gnu::always_inline]] explicit TBaseMutexInstanceObject(Ref<IInstanceData> instance, Ref<IMutex> sharedLock = nullptr)
      : TInstanceObject(std::move(instance)), fMutex(sharedLock ? std::move(sharedLock) : NewMutex()) {}
  [[gnu::always_inline]] ~TBaseMutexInstanceObject() override {}

  // The lock the object uses now.
  Ref<IMutex> GetMutex() const;

protected:
  // Replaces the lock reference (the caller holds the old lock).
  void ReplaceMutex(Ref<IMutex> lock);
  // Takes the object's lock; when it was replaced while this thread waited for the old one, lets
  // the old one go and takes the new one.
  bool LockObject(uint32_t timeoutMs);
  void UnlockObject();
  // The lock the constructor gave the object, read without the guard: for the constructors of
  // descendants, before any other thread can reach the object.
  IMutex& ConstructionMutex() const { return *fMutex; }

private:
  mutable TSpinLock mutexRef_;  // guards fMutex, which SetSharedLock may replace
  Ref<IMutex> fMutex;
};

// An instance object that always starts with a lock of its own.
class TMutexInstanceObject : public TBaseMutexInstanceObject {
public:
  [[gnu::always_inline]] explicit TMutexInstanceObject(Ref<IInstanceData> instance, Ref<IMutex> sharedLock = nullptr)
      : TBaseMutexInstanceObject(std::move(instance), std::move(sharedLock)) {}
  [[gnu::always_inline]] ~TMutexInstanceObject() override {}
};

class TUpdateObject : public TMutexInstanceObject, public virtual IUpdateObject {
public:
  [[gnu::always_inline]] explicit TUpdateObject(Ref<IInstanceData> instance, Ref<IMutex> sharedLock = nullptr)
      : TMutexInstanceObject(std::move(instance), std::move(sharedLock)) {}
  [[gnu::always_inline]] ~TUpdateObject() override { delete rarelyUsed_.load(std::memory_order_acquire); }

  // IObservable
  void AddObserver(TMessageHandle handle) override;
  void RemoveObserver(TMessageHandle handle) override;
  // Drawn on first request: objects are made by the ten thousand when a playlist loads, and most
  // are never asked for their identity.
  TObjectID GetObjectID() const override;

  // IUpdateObject
  void BeginRead() override;
  void EndRead() override;
  void BeginUpdate() override;
  bool BeginUpdateWithTimeout(uint32_t timeoutMs) override;
  void EndUpdate() override;
  void Invalidate() override;
  void SetSharedLock(const Ref<IMutex>& lock) override;
  int32_t GetUpdateState() override;
  TMessageHandle GetMessageHandle() const override { return TInstanceObject::GetMessageHandle(); }
  Ref<IStrings> GetTempData() override;
  Ref<IInterface> GetOwner() override;
  void SetOwner(const Ref<IInterface>& owner) override;
  QString GetObjectClassID() const override { return TInstanceObject::GetObjectClassID(); }
  QString GetObjectClassDescription() const override { return TInstanceObject::GetObjectClassDescription(); }
  TColor GetObjectClassColor() const override { return TInstanceObject::GetObjectClassColor(); }

  // Marks the object as being destroyed, under its lock: queued messages are dropped from now on
  // and no more notifications are sent. Descendants call it first in their destructors.
  void MarkDeleting();

  // Builds a message from this object (sender = object ID) and notifies it; nothing is built when
  // no one would receive it (HasChangeReceivers).
  void PostChangeMessage(const QString& messageType, QVariantList data = {});
  // Whether a message of that type from this object would reach anyone now: an observer, or a
  // queue that takes it as a broadcast. Objects are loaded by the ten thousand, and most of them
  // are watched by no one while they load.
  bool HasChangeReceivers(const QString& messageType) const;
  // Posts the message to every observer's queue (dropping observers whose queue is gone), then
  // broadcasts it through the dispatcher.
  void NotifyObservers(const Ref<IBaseMessage>& message);

  // Observer handles in the order they were added (tests and diagnostics).
  std::vector<TMessageHandle> GetObservers() const;

protected:
  // MarkDeleting for destructors. An object made by CreateObject is going because its last
  // reference went, so no other thread is inside it and no lock holder needs waiting for: it is
  // marked without taking the lock (objects are made and dropped by the ten thousand).
  void MarkDeletingInDestructor() {
    if (deletingMarked_) return;
    if (!MadeShared()) {
      MarkDeleting();
      return;
    }
    deletingMarked_ = true;
    fDeleting.store(true, std::memory_order_release);
  }

  bool TryLockForMessage() override { return BeginUpdateWithTimeout(100); }
  void UnlockAfterMessage() override { EndUpdate(); }

  // Hooks of the end-of-update sequence and of the lock, in the order the system defines them.
  virtual void SetMutex(const Ref<IMutex>& lock);
  // Sets `changed` when any change flag is set; descendants may set it in more cases.
  virtual void CheckStateChanged(bool& changed);
  // Posts fChangeMessage with fChanged as its one data value (unsigned 32-bit).
  virtual void SendChangeNotification();
  // Recalculates derived state; the base advances the update state (wrapping to 0 after 2^31-1).
  virtual void DoUpdate();
  // Called when an update is opened while none was open.
  virtual void FirstBeginUpdate() {}
  // The first step of the end-of-update sequence.
  virtual void BeforeChangeNotification() {}

  // Stores `value` rounded to 3 decimals (ties to even) and sets `changeBits` when it differs from
  // the stored value by more than `epsilon`; under an update.
  void SetFloatValue(double& field, double value, double epsilon, uint32_t changeBits);
  void SetFloatValue(double& field, double value, double epsilon) {
    SetFloatValue(field, value, epsilon, fDefaultChangedDetails);
  }

  // A member the object makes on first need (most objects never need it): made once, under the
  // object's lock, by whichever thread asks first; every later call returns the same one.
  template <class M, class Make>
  M EnsureLocked(M& member, Make&& make) {
    BeginRead();
    try {
      if (!member) member = make();
    } catch (...) {
      EndRead();
      throw;
    }
    M copy = member;
    EndRead();
    return copy;
  }

  // A field read under the read lock.
  template <class T>
  T GetLocked(const T& field) {
    BeginRead();
    T copy = field;
    EndRead();
    return copy;
  }
  // Stores `value` under an update and sets `changeBits` when it differs from the stored value.
  template <class T, class V>
  void SetLocked(T& field, V&& value, uint32_t changeBits) {
    if constexpr (std::is_same_v<T, QString>) {
      // A text is held as it is saved: without U+0000 (see nul_characters.h).
      if (HasNulCharacter(value)) {
        SetLocked(field, WithoutNulCharacters(value), changeBits);
        return;
      }
    }
    BeginUpdate();
    try {
      if (!(field == value)) {
        field = std::forward<V>(value);
        fChanged |= changeBits;
      }
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
  }
  template <class T, class V>
  void SetLocked(T& field, V&& value) {
    SetLocked(field, std::forward<V>(value), fDefaultChangedDetails);
  }

  // State guarded by the object's lock. (The flags are declared apart, at the end, where they
  // share one word: objects are made by the ten thousand.)
  int32_t fUpdateCount = 0;
  uint32_t fChanged = 0;
  int32_t fUpdateState = 0;
  uint32_t fDefaultChangedDetails = 0xFFFFFFFFu;
  QString fChangeMessage = QStringLiteral("CHANGE");

private:
  // What most objects never get: observers and temporary data. Made on first need, by whichever
  // thread asks first, and kept until the object goes: objects are made by the ten thousand, and
  // a mutex, a list and a reference that stay empty cost each of them eighty bytes.
  struct TRarelyUsed {
    std::mutex observersMutex;  // after the object's lock, before the dispatcher's
    std::vector<TMessageHandle> observers;
    Ref<IStrings> tempData;  // under the object's lock
  };
  TRarelyUsed& EnsureRarelyUsed();
  TRarelyUsed* RarelyUsedIfMade() const { return rarelyUsed_.load(std::memory_order_acquire); }

  // 0 until GetObjectID draws it; an ID is never 0.
  mutable std::atomic<TObjectID> fObjectID{0};
  std::atomic<TRarelyUsed*> rarelyUsed_{nullptr};
  std::weak_ptr<IInterface> fOwner;

protected:
  bool fInUpdateLoop = false;
  bool fAutoObserveOwner = false;

private:
  bool deletingMarked_ = false;  // MarkDeleting ran (destructors only: the destroying thread)
  // Whether the observer list holds any, written under its mutex: most objects have none, and the
  // test before every change notification then takes no lock.
  std::atomic<bool> hasObservers_{false};
};

// Holds a read or an update of an object for a scope.
class TReadScope {
public:
  explicit TReadScope(IUpdateObject& object) : object_(object) { object_.BeginRead(); }
  ~TReadScope() { object_.EndRead(); }
  TReadScope(const TReadScope&) = delete;
  TReadScope& operator=(const TReadScope&) = delete;

private:
  IUpdateObject& object_;
};

// Ends the update when the scope ends; an error of the end-of-update hooks during unwinding is
// dropped, since the lock and the count are already released by then.
class TUpdateScope {
public:
  explicit TUpdateScope(IUpdateObject& object) : object_(object) { object_.BeginUpdate(); }
  ~TUpdateScope() noexcept(false) {
    if (std::uncaught_exceptions() > unwinding_) {
      try {
        object_.EndUpdate();
      } catch (...) {
      }
    } else {
      object_.EndUpdate();
    }
  }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

private:
  IUpdateObject& object_;
  int unwinding_ = std::uncaught_exceptions();
};

}  // namespace velora
