/*
 * Keeps account of the locks a script takes, so that they can be given back when its call ends.
 * The bound methods made by BindTake and BindGive perform the lock operation on the native object
 * and then tell the innermost scope of the thread through Took and Gave. Whatever is still
 * recorded when the scope reports or is destroyed gets released. Scopes form a chain per thread
 * through fOuter, so they must end in the reverse order of their creation, as local variables do.
 */
#include "scripting/script_locks.h"

#include "application/instance_services.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "framework/mutex.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "framework/update_object.h"
#include "scripting/api_binding.h"

namespace velora::scripting {

namespace {
// One chain for each thread, so scopes need no lock of their own and a script on one thread never
// touches another's account.
thread_local TScriptLockScope* tInnermost = nullptr;
}  // namespace

TScriptLockScope::TScriptLockScope() : fOuter(tInnermost) { tInnermost = this; }

TScriptLockScope::~TScriptLockScope() {
  // Covers the ways out that skip ReleaseAndReport, such as an exception; after a report there is
  // nothing left to release.
  ReleaseAll();
  tInnermost = fOuter;
}

int TScriptLockScope::ReleaseAll() {
  const int count = int(fHeld.size());
  while (!fHeld.empty()) {
    // Taken off the list before it is released: an entry whose release throws is not tried again,
    // and the loop is sure to end. With A locked before B, B goes first, then A, and the count is
    // 2.
    THeld held = std::move(fHeld.back());
    fHeld.pop_back();
    try {
      held.release();
    } catch (const std::exception&) {
      // The object refused (its lock was already gone another way): the others are still released.
    }
  }
  return count;
}

void TScriptLockScope::ReleaseAndReport(const Ref<IInstanceData>& iInstance, const QString& iFile) {
  const int count = ReleaseAll();
  if (count > 0)
    LogToInstance(iInstance, lcWarning, FillS(Tr("Script %s left %d locks held"), {iFile, QString::number(count)}));
}

void RunReleasingLocks(const Ref<IInstanceData>& iInstance, const QString& iFile, const std::function<void()>& iRun) {
  TScriptLockScope locks;
  try {
    iRun();
  } catch (...) {
    // Released before the exception travels on, so no handler further out runs while the script's
    // locks are still held.
    locks.ReleaseAndReport(iInstance, iFile);
    throw;
  }
  locks.ReleaseAndReport(iInstance, iFile);
}

void TScriptLockScope::Took(Ref<IInterface> iObject, TScriptLockKind iKind, std::function<void()> iRelease) {
  // Outside any scope nothing is recorded, and the lock stays until the script gives it back.
  if (tInnermost) tInnermost->fHeld.push_back({std::move(iObject), iKind, std::move(iRelease)});
}

void TScriptLockScope::Gave(const IInterface* iObject, TScriptLockKind iKind) {
  if (!tInnermost) return;
  auto& held = tInnermost->fHeld;
  // Only one entry goes for each release: after Lock, Lock, Unlock on the same mutex one entry
  // remains, and the scope releases it at the end.
  for (auto it = held.rbegin(); it != held.rend(); ++it)
    if (it->object.get() == iObject && it->kind == iKind) {
      // The base of a reverse iterator lies one element further on, hence the extra step: with A,
      // B, C held and B found, the plain base is C and the base of the next one is B.
      held.erase(std::next(it).base());
      return;
    }
}

namespace {

// The native object of the method being called, as a reference the scope can keep.
template <class T>
Ref<T> Self() {
  return std::dynamic_pointer_cast<T>(TApiObject::Callee());
}

// A method that takes a lock (and, for `iConditional`, says whether it did by its boolean result).
template <class T>
void BindTake(const char* iInterface, const char* iMethod, TScriptLockKind iKind, void (T::*iRelease)(),
              std::function<bool(T&, script::NativeCall&)> iTake) {
  BindCode<T>(iInterface, iMethod, [iKind, iRelease, take = std::move(iTake)](T& self, script::NativeCall& c) {
    // A lock that was not obtained must not be recorded, or the scope would later release
    // something the script never held.
    if (!take(self, c)) return;
    Ref<T> object = Self<T>();
    if (!object) return;
    // The release keeps a reference to the object, so the object outlives the script's own
    // variables until its lock is given back. It is recorded as IInterface because Gave compares
    // pointers of that type.
    TScriptLockScope::Took(std::dynamic_pointer_cast<IInterface>(object), iKind, [object, iRelease] { ((*object).*iRelease)(); });
  });
}

template <class T>
void BindGive(const char* iInterface, const char* iMethod, TScriptLockKind iKind, void (T::*iRelease)()) {
  // The lock is released first and struck off afterwards, so a release that throws leaves the
  // entry for the scope to deal with.
  BindCode<T>(iInterface, iMethod, [iKind, iRelease](T& self, script::NativeCall&) {
    (self.*iRelease)();
    if (Ref<IInterface> object = TApiObject::Callee()) TScriptLockScope::Gave(object.get(), iKind);
  });
}

}  // namespace

// A lock method and its release must be bound with the same kind. With different kinds Gave would
// find no entry, and the scope would release the lock a second time.
void BindScriptLockMethods() {
  using K = TScriptLockKind;
  // BeginRead gives no result to test, so the comma expression counts the lock as taken once the
  // call returns.
  BindTake<IUpdateObject>("IUpdateObject", "BeginRead", K::ObjectRead, &IUpdateObject::EndRead,
                          [](IUpdateObject& o, script::NativeCall&) { return o.BeginRead(), true; });
  BindGive<IUpdateObject>("IUpdateObject", "EndRead", K::ObjectRead, &IUpdateObject::EndRead);
  BindTake<IUpdateObject>("IUpdateObject", "BeginUpdate", K::ObjectUpdate, &IUpdateObject::EndUpdate,
                          [](IUpdateObject& o, script::NativeCall&) { return o.BeginUpdate(), true; });
  BindTake<IUpdateObject>("IUpdateObject", "BeginUpdateWithTimeout", K::ObjectUpdate, &IUpdateObject::EndUpdate,
                          [](IUpdateObject& o, script::NativeCall& c) {
                            // The answer goes two ways: to the script as the function's result,
                            // and to BindTake, which records the lock only when it is true.
                            const bool taken = o.BeginUpdateWithTimeout(uint32_t(c.Int(0)));
                            c.ReturnBool(taken);
                            return taken;
                          });
  BindGive<IUpdateObject>("IUpdateObject", "EndUpdate", K::ObjectUpdate, &IUpdateObject::EndUpdate);
  BindTake<IMutex>("IMutex", "Lock", K::Mutex, &IMutex::Unlock, [](IMutex& m, script::NativeCall&) { return m.Lock(), true; });
  BindTake<IMutex>("IMutex", "LockWithTimeout", K::Mutex, &IMutex::Unlock, [](IMutex& m, script::NativeCall& c) {
    const bool taken = m.LockWithTimeout(uint32_t(c.Int(0)));
    c.ReturnBool(taken);
    return taken;
  });
  // Lock, LockWithTimeout and TryLock share one kind, so a single Unlock matches whichever of them
  // took the mutex.
  BindTake<IMutex>("IMutex", "TryLock", K::Mutex, &IMutex::Unlock, [](IMutex& m, script::NativeCall& c) {
    const bool taken = m.TryLock();
    c.ReturnBool(taken);
    return taken;
  });
  BindGive<IMutex>("IMutex", "Unlock", K::Mutex, &IMutex::Unlock);
  BindTake<IStrings>("IStrings", "BeginRead", K::StringsRead, &IStrings::EndRead,
                     [](IStrings& s, script::NativeCall&) { return s.BeginRead(), true; });
  BindGive<IStrings>("IStrings", "EndRead", K::StringsRead, &IStrings::EndRead);
  // Unlike BeginRead on the same interface, BeginWrite reports whether it succeeded, so its result
  // decides whether the lock is recorded.
  BindTake<IStrings>("IStrings", "BeginWrite", K::StringsWrite, &IStrings::EndWrite, [](IStrings& s, script::NativeCall& c) {
    const bool taken = s.BeginWrite();
    c.ReturnBool(taken);
    return taken;
  });
  BindGive<IStrings>("IStrings", "EndWrite", K::StringsWrite, &IStrings::EndWrite);
}

}  // namespace velora::scripting
