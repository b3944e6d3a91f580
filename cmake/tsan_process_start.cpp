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

#include <atomic>
#include <cstdarg>
#include <cstring>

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

// ALSA evaluates the functions in its configuration (environment lookups, card numbers, ...) by
// opening its own library with dlopen and closing it again, thousands of times while PortAudio
// lists the sound cards, which every start of the audio engine does. The tool hooks both calls and
// re-reads the whole list of loaded libraries after each (some 180 here, a few system calls each),
// which made that listing cost about 50 s of CPU time per engine start, against a fraction of a
// second without the tool. The program links libasound (through PortAudio), so those calls load
// and unload nothing: they go straight to the C library. Every other dlopen and dlclose, and a
// dlopen of libasound before it is loaded, still passes through the tool.
namespace {
using TDlopen = void* (*)(const char*, int);
using TDlclose = int (*)(void*);

struct TLoader {
  TDlopen toolOpen;  // the tool's hooks: this program defines the first of each in the lookup order
  TDlclose toolClose;
  TDlopen libcOpen = nullptr;  // the C library's own
  TDlclose libcClose = nullptr;
};

const TLoader& Loader() {
  static const TLoader loader = [] {
    TLoader l{reinterpret_cast<TDlopen>(dlsym(RTLD_NEXT, "dlopen")),
              reinterpret_cast<TDlclose>(dlsym(RTLD_NEXT, "dlclose"))};
    if (void* libc = l.toolOpen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD)) {
      l.libcOpen = reinterpret_cast<TDlopen>(dlsym(libc, "dlopen"));
      l.libcClose = reinterpret_cast<TDlclose>(dlsym(libc, "dlclose"));
      if (!l.libcOpen || !l.libcClose) l.libcOpen = nullptr, l.libcClose = nullptr;
    }
    return l;
  }();
  return loader;
}

// libasound's handle once it has been opened while loaded: the same for every dlopen of it.
std::atomic<void*> gAlsaHandle{nullptr};

bool IsAlsaLibrary(const char* file) {
  if (!file) return false;
  const char* slash = std::strrchr(file, '/');
  return std::strncmp(slash ? slash + 1 : file, "libasound.so", 12) == 0;
}
}  // namespace

extern "C" void* dlopen(const char* file, int mode) {
  const TLoader& l = Loader();
  if (l.libcOpen && IsAlsaLibrary(file)) {
    // Only while it is loaded already: RTLD_NOLOAD opens nothing new.
    if (void* handle = l.libcOpen(file, mode | RTLD_NOLOAD)) {
      gAlsaHandle.store(handle, std::memory_order_relaxed);
      return handle;
    }
  }
  return l.toolOpen(file, mode);
}

extern "C" int dlclose(void* handle) {
  const TLoader& l = Loader();
  if (handle && l.libcClose && handle == gAlsaHandle.load(std::memory_order_relaxed)) return l.libcClose(handle);
  return l.toolClose(handle);
}
