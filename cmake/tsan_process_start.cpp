// Linked into every program of a ThreadSanitizer build (see the top-level CMakeLists.txt), never
// into a normal build.
//
// Qt starts child processes (QProcess) with clone(CLONE_VM | CLONE_VFORK): the child borrows the
// parent's memory until it calls exec. The tool's clone hook then runs its after-fork step for the
// child inside that shared memory, on the starting thread's own bookkeeping, and leaves that thread
// marked "ignore synchronisation" (and, until some other hook resets it, "ignore accesses") for good.
// From then on the tool no longer sees that thread take or release a lock, and reports races on
// every value handed over under a mutex, condition-variable waits included.
//
// So here a clone that shares memory for a vfork becomes a plain copy-on-write fork (CLONE_VFORK
// stays: the parent still waits until the child has called exec). The tool models a fork fully; the
// child only sets up its descriptors and calls exec, which needs no shared memory, and the child's
// start failures still come back through Qt's pipe.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
  va_list rest;
  va_start(rest, arg);
  pid_t* parentTid = va_arg(rest, pid_t*);
  void* tls = va_arg(rest, void*);
  pid_t* childTid = va_arg(rest, pid_t*);
  va_end(rest);
  using TClone = int (*)(int (*)(void*), void*, int, void*, ...);
  // The tool's own hook, which models the fork; this program defines the first "clone" in the
  // lookup order, so the next one is the tool's.
  static const auto next = reinterpret_cast<TClone>(dlsym(RTLD_NEXT, "clone"));
  if ((flags & CLONE_VM) != 0 && (flags & CLONE_VFORK) != 0 && (flags & CLONE_THREAD) == 0) flags &= ~CLONE_VM;
  return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
