// The locks a script takes through the bound lock methods (an object's read and update locks, a
// mutex, a string list's read and write locks) during one call: an event procedure, a script
// database request, a run. Playout threads wait on these locks, so a lock a script forgets must
// not outlive the call that took it: the scope of the call releases what is left, newest first,
// and says how many there were.
#pragma once

#include <QString>

#include <functional>
#include <vector>

#include "framework/interface.h"

namespace velora {
class IInstanceData;
}

namespace velora::scripting {

enum class TScriptLockKind { ObjectRead, ObjectUpdate, Mutex, StringsRead, StringsWrite };

// One per call, on the thread that runs it; scopes nest (a script run from inside an event keeps
// its own account).
class TScriptLockScope {
public:
  TScriptLockScope();
  ~TScriptLockScope();
  TScriptLockScope(const TScriptLockScope&) = delete;
  TScriptLockScope& operator=(const TScriptLockScope&) = delete;

  // Releases the locks still held, newest first; how many there were.
  int ReleaseAll();
  // Releases them and, when there were any, logs "Script %s left %d locks held" for `iFile`.
  void ReleaseAndReport(const Ref<IInstanceData>& iInstance, const QString& iFile);

  // A lock taken on `iObject` by the running call of this thread (none: nothing is kept); `iRelease`
  // gives it back.
  static void Took(Ref<IInterface> iObject, TScriptLockKind iKind, std::function<void()> iRelease);
  // The newest lock of that kind on that object given back by the script itself.
  static void Gave(const IInterface* iObject, TScriptLockKind iKind);

private:
  struct THeld {
    Ref<IInterface> object;
    TScriptLockKind kind;
    std::function<void()> release;
  };
  std::vector<THeld> fHeld;
  TScriptLockScope* fOuter;
};

// Runs `iRun` in a scope of its own and reports the locks it left, also when it throws.
void RunReleasingLocks(const Ref<IInstanceData>& iInstance, const QString& iFile, const std::function<void()>& iRun);

// Binds the lock methods of IUpdateObject, IMutex and IStrings so that each lock is kept in the
// running call's scope (part of the shared API's tables).
void BindScriptLockMethods();

}  // namespace velora::scripting
