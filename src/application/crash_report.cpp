#include "application/crash_report.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <pthread.h>
#include <sched.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/thread_name.h"
#include "framework/exception.h"
#include "framework/system_helpers.h"
#include "framework/version.h"

namespace velora {

namespace {

constexpr int kMaxFrames = 64;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kAltStackSize = 64 * 1024;

// ---- state read by the signal handler: immutable C texts published through atomics. A text is
// never freed once published (a handler may be reading it), so each change leaks a few hundred
// bytes; changes happen a handful of times per run.
std::atomic<const char*> gReportPath{nullptr};    // empty text: no file
std::atomic<const char*> gPreparedText{nullptr};  // fields, for the report's head
std::atomic<const char*> gSectionsText{nullptr};  // titled sections, for the report's tail
std::atomic<bool> gInstalled{false};
std::atomic<bool> gPaused{false};
std::atomic<pid_t> gHandlingThread{0};

// ---- state of the normal (non-signal) side
std::mutex gMutex;  // settings, fields, sections, writing the file
TCrashReportSettings gSettings;
std::vector<std::pair<QString, QString>> gFields;
std::vector<std::pair<QString, QString>> gSections;
struct sigaction gPreviousActions[sizeof(kFatalSignals) / sizeof(int)];
std::terminate_handler gPreviousTerminate = nullptr;
void* gAltStack = nullptr;
// GCC's own libbacktrace: function names (also of internal functions) and file:line from the
// program's debug information. It allocates with mmap, never malloc, so once its state is made
// and the program's debug information read (at installation), a handler may use it.
std::atomic<backtrace_state*> gBacktraceState{nullptr};

// Texts replaced by a newer one. They stay listed here, so that they are still referenced and a
// leak checker at the program's end sees memory kept on purpose, not memory lost; the list itself
// is never destroyed, for the same reason. With gMutex held.
std::vector<const char*>& gRetiredTexts = *new std::vector<const char*>;

// With gMutex held: publishes a copy of `text` in `slot`, keeping the text it replaces.
void Publish(std::atomic<const char*>& slot, const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  if (const char* previous = slot.exchange(copy)) gRetiredTexts.push_back(previous);
}

bool SavesToFile(const TCrashReportSettings& settings) {
  return !settings.ReportFile.isEmpty() && (settings.AutoSave || settings.AutoSaveIfNotSent);
}

// With gMutex held: renders the texts the handler writes.
void PublishLocked() {
  Publish(gReportPath, SavesToFile(gSettings) ? QFile::encodeName(gSettings.ReportFile).toStdString() : "");
  std::string fields;
  for (const auto& [name, value] : gFields)
    fields += (name + QStringLiteral(": ") + value + QLatin1Char('\n')).toStdString();
  Publish(gPreparedText, fields);
  std::string sections;
  for (const auto& [name, text] : gSections) {
    sections += (QStringLiteral("\n[%1]\n").arg(name) + text).toStdString();
    if (!sections.empty() && sections.back() != '\n') sections += '\n';
  }
  Publish(gSectionsText, sections);
}

// ---- async-signal-safe output

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void WriteText(int fd, const char* text) {
  if (text != nullptr) WriteAll(fd, text, std::strlen(text));
}

void WriteNumber(int fd, unsigned long long value, unsigned base = 10, int minDigits = 1) {
  char buffer[32];
  int n = 0;
  do {
    unsigned digit = static_cast<unsigned>(value % base);
    buffer[n++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    value /= base;
  } while (value != 0 || n < minDigits);
  char out[32];
  for (int i = 0; i < n; ++i) out[i] = buffer[n - 1 - i];
  WriteAll(fd, out, static_cast<size_t>(n));
}

void WriteAddress(int fd, const void* address) {
  WriteText(fd, "0x");
  WriteNumber(fd, reinterpret_cast<uintptr_t>(address), 16, 1);
}

// UTC date and time from the epoch seconds, without the time-zone machinery.
void WriteUtcTime(int fd, long long seconds) {
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
  days += 719468;
  long long era = (days >= 0 ? days : days - 146096) / 146097;
  long long doe = days - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long year = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long day = doy - (153 * mp + 2) / 5 + 1;
  long long month = mp < 10 ? mp + 3 : mp - 9;
  if (month <= 2) ++year;
  WriteNumber(fd, static_cast<unsigned long long>(year), 10, 4);
  WriteText(fd, "-");
  WriteNumber(fd, static_cast<unsigned long long>(month), 10, 2);
  WriteText(fd, "-");
  WriteNumber(fd, static_cast<unsigned long long>(day), 10, 2);
  WriteText(fd, " ");
  WriteNumber(fd, static_cast<unsigned long long>(rest / 3600), 10, 2);
  WriteText(fd, ":");
  WriteNumber(fd, static_cast<unsigned long long>(rest / 60 % 60), 10, 2);
  WriteText(fd, ":");
  WriteNumber(fd, static_cast<unsigned long long>(rest % 60), 10, 2);
  WriteText(fd, " UTC");
}

const char* SignalText(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "Access violation (SIGSEGV)";
    case SIGBUS:
      return "Bus error (SIGBUS)";
    case SIGFPE:
      return "Arithmetic error (SIGFPE)";
    case SIGILL:
      return "Illegal instruction (SIGILL)";
    case SIGABRT:
      return "Program aborted (SIGABRT)";
    default:
      return "Fatal signal";
  }
}

// Where the names of frames go: a text (allocating, with demangled names), or a file descriptor
// (async-signal-safe, names as the program stores them).
struct TFrameSink {
  std::string* text = nullptr;
  int fd = -1;
  bool named = false;
};

void Emit(TFrameSink& sink, const char* text) {
  if (sink.text != nullptr)
    *sink.text += text;
  else
    WriteText(sink.fd, text);
}

void EmitNumber(TFrameSink& sink, unsigned long long value, unsigned base) {
  char digits[32];
  int n = 0;
  do {
    const unsigned digit = static_cast<unsigned>(value % base);
    digits[n++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    value /= base;
  } while (value != 0);
  char out[34];
  int length = 0;
  if (base == 16) {
    out[length++] = '0';
    out[length++] = 'x';
  }
  while (n > 0) out[length++] = digits[--n];
  out[length] = '\0';
  Emit(sink, out);
}

void EmitName(TFrameSink& sink, const char* name) {
  if (sink.text != nullptr && name[0] == '_' && name[1] == 'Z') {
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    *sink.text += status == 0 && demangled != nullptr ? demangled : name;
    std::free(demangled);
    return;
  }
  Emit(sink, name);
}

void IgnoreBacktraceError(void*, const char*, int) {}

// What the lookups tell of one address: the functions there (from the debug information, the
// innermost inlined one first, each with its file and line) and the symbol that holds it. The
// texts belong to the lookup state and live as long as it.
struct TFrameInfo {
  static constexpr int kMaxDepth = 8;
  const char* functions[kMaxDepth] = {};
  const char* files[kMaxDepth] = {};
  int lines[kMaxDepth] = {};
  int depth = 0;
  const char* symbol = nullptr;
  uintptr_t symbolStart = 0;
};

int OnFrameLine(void* data, uintptr_t, const char* filename, int lineno, const char* function) {
  auto& info = *static_cast<TFrameInfo*>(data);
  if (function != nullptr && info.depth < TFrameInfo::kMaxDepth) {
    info.functions[info.depth] = function;
    info.files[info.depth] = filename;
    info.lines[info.depth] = lineno;
    ++info.depth;
  }
  return 0;
}

void OnFrameSymbol(void* data, uintptr_t, const char* symname, uintptr_t symval, uintptr_t) {
  auto& info = *static_cast<TFrameInfo*>(data);
  info.symbol = symname;
  info.symbolStart = symval;
}

bool IsMangled(const char* name) { return name != nullptr && name[0] == '_' && name[1] == 'Z'; }

// One line "#n address function at file:line (module+offset)". A return address is looked up one
// byte earlier, so that the line is the call's, not the next statement's. The module is named
// only when allocating (the loader's lookup is not for handlers).
void NameFrame(TFrameSink& sink, int index, void* frame, bool returnAddress) {
  Emit(sink, "#");
  EmitNumber(sink, static_cast<unsigned long long>(index), 10);
  Emit(sink, " ");
  EmitNumber(sink, reinterpret_cast<uintptr_t>(frame), 16);
  sink.named = false;
  const uintptr_t pc = reinterpret_cast<uintptr_t>(frame) - (returnAddress ? 1 : 0);
  TFrameInfo info;
  if (backtrace_state* state = gBacktraceState.load()) {
    backtrace_pcinfo(state, pc, &OnFrameLine, &IgnoreBacktraceError, &info);
    backtrace_syminfo(state, pc, &OnFrameSymbol, &IgnoreBacktraceError, &info);
  }
  for (int i = 0; i < info.depth; ++i) {
    // The debug information may name a member or an internal function without its scope; the
    // symbol of the containing function carries the full name.
    const char* name = info.functions[i];
    if (i == info.depth - 1 && !IsMangled(name) && IsMangled(info.symbol)) name = info.symbol;
    Emit(sink, i == 0 ? " " : ", inlined in ");
    EmitName(sink, name);
    if (info.files[i] != nullptr) {
      Emit(sink, " at ");
      Emit(sink, info.files[i]);
      Emit(sink, ":");
      EmitNumber(sink, static_cast<unsigned long long>(info.lines[i]), 10);
    }
    sink.named = true;
  }
  if (!sink.named && info.symbol != nullptr) {
    Emit(sink, " ");
    EmitName(sink, info.symbol);
    Emit(sink, " + ");
    EmitNumber(sink, pc + (returnAddress ? 1 : 0) - info.symbolStart, 16);
    sink.named = true;
  }
  if (sink.text != nullptr) {
    Dl_info module{};
    if (::dladdr(frame, &module) != 0) {
      if (!sink.named && module.dli_sname != nullptr) {
        Emit(sink, " ");
        EmitName(sink, module.dli_sname);
        Emit(sink, " + ");
        EmitNumber(
            sink,
            reinterpret_cast<uintptr_t>(frame) - reinterpret_cast<uintptr_t>(module.dli_saddr), 16);
      }
      if (module.dli_fname != nullptr) {
        Emit(sink, " (");
        Emit(sink, module.dli_fname);
        Emit(sink, "+");
        EmitNumber(
            sink,
            reinterpret_cast<uintptr_t>(frame) - reinterpret_cast<uintptr_t>(module.dli_fbase), 16);
        Emit(sink, ")");
      }
    }
  }
  Emit(sink, "\n");
}

// The named form of frames; the first is an exact address when `firstIsExact` (a fault), all
// others are return addresses. Allocates.
std::string SymboliseFrames(void* const* frames, int count, bool firstIsExact = false) {
  std::string text;
  TFrameSink sink;
  sink.text = &text;
  for (int i = 0; i < count; ++i) NameFrame(sink, i, frames[i], !(firstIsExact && i == 0));
  return text;
}

// Writes the named frames. The readable (demangled) names come from a child process: it may hang
// on a lock the crashed process held (the allocator's, the loader's), so the parent waits a few
// seconds at most, kills it and then names the frames itself without allocating. Only
// async-signal-safe calls on the parent's side.
void WriteNamedFrames(int fd, void* const* frames, int count) {
  WriteText(fd, "\nbacktrace:\n");
  pid_t child = ::_Fork();
  if (child == 0) {
    const std::string text = SymboliseFrames(frames, count, true);
    WriteAll(fd, text.data(), text.size());
    ::_exit(0);
  }
  if (child > 0) {
    for (int waited = 0; waited < 500; ++waited) {
      int status = 0;
      const pid_t done = ::waitpid(child, &status, WNOHANG);
      if (done == child) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
        break;
      }
      if (done < 0 && errno != EINTR) break;
      // A plain sleep: the process clock may be a test's virtual clock, and this is a handler.
      struct timespec step {
        0, 10 * 1000 * 1000
      };
      ::nanosleep(&step, nullptr);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  WriteText(fd, "(named without demangling)\n");
  TFrameSink sink;
  sink.fd = fd;
  for (int i = 0; i < count; ++i) NameFrame(sink, i, frames[i], i != 0);
}

void WriteSignalReport(int fd, int signal, const siginfo_t* info, void* const* frames, int count,
                       int first) {
  WriteText(fd, "\n==== Velora bug report ====\n");
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  WriteText(fd, "date/time: ");
  WriteUtcTime(fd, now.tv_sec);
  WriteText(fd, "\nexception: ");
  WriteText(fd, SignalText(signal));
  if (info != nullptr && signal != SIGABRT) {
    WriteText(fd, " at address ");
    WriteAddress(fd, info->si_addr);
  }
  WriteText(fd, "\nprocess id: ");
  WriteNumber(fd, static_cast<unsigned long long>(::getpid()));
  char threadName[17] = {};
  ::prctl(PR_GET_NAME, threadName, 0, 0, 0);
  WriteText(fd, "\nthread: ");
  WriteNumber(fd, static_cast<unsigned long long>(::gettid()));
  WriteText(fd, " \"");
  WriteText(fd, threadName);
  WriteText(fd, "\"\n");
  WriteText(fd, gPreparedText.load());
  WriteText(fd, "\nraw frames:\n");
  ::backtrace_symbols_fd(frames + first, count - first, fd);
  WriteNamedFrames(fd, frames + first, count - first);
  WriteText(fd, gSectionsText.load());
  WriteText(fd, "==== end of report ====\n");
}

// The index of the interrupted instruction among frames taken inside a signal handler: the frames
// before it are the handler and the signal return. 0 when it cannot be told.
int FirstFrameAtInterruption(void* context, void* const* frames, int count) {
#if defined(__x86_64__)
  if (auto* uc = static_cast<ucontext_t*>(context)) {
    void* pc = reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
    for (int i = 0; i < count; ++i) {
      if (frames[i] == pc) return i;
    }
  }
#endif
  return 0;
}

void ResetToDefault(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

void FatalSignalHandler(int signal, siginfo_t* info, void* context) {
  const pid_t self = ::gettid();
  pid_t expected = 0;
  if (!gHandlingThread.compare_exchange_strong(expected, self)) {
    if (expected == self) {  // the report itself crashed: die of the signal
      ResetToDefault(signal);
      ::raise(signal);
      return;
    }
    // Another thread is writing its report and will end the process.
    for (;;) ::pause();
  }
  const int savedErrno = errno;
  void* frames[kMaxFrames];
  int count = ::backtrace(frames, kMaxFrames);
  // Start at the failing instruction: the frames before it are this handler and the signal return.
  const int first = FirstFrameAtInterruption(context, frames, count);
  const char* path = gReportPath.load();
  int fd = -1;
  if (path != nullptr && *path != '\0')
    fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    WriteSignalReport(fd, signal, info, frames, count, first);
    ::fsync(fd);
    ::close(fd);
    WriteText(STDERR_FILENO, "A bug report was saved as ");
    WriteText(STDERR_FILENO, path);
    WriteText(STDERR_FILENO, "\n");
  } else {
    WriteSignalReport(STDERR_FILENO, signal, info, frames, count, first);
  }
  errno = savedErrno;
  // Die of the signal as if no handler had been there.
  ResetToDefault(signal);
  ::raise(signal);
}

// ---- the normal side

// Makes the lookup state and reads the program's debug information, once; without it (no debug
// information, an unreadable program file) frames are named from the exported symbols.
void PrepareFrameNames() {
  static std::once_flag once;
  std::call_once(once, [] {
    backtrace_state* state = backtrace_create_state(nullptr, 1, &IgnoreBacktraceError, nullptr);
    if (state == nullptr) return;
    TFrameInfo info;
    backtrace_pcinfo(state, reinterpret_cast<uintptr_t>(&PrepareFrameNames), &OnFrameLine,
                     &IgnoreBacktraceError, &info);
    backtrace_syminfo(state, reinterpret_cast<uintptr_t>(&PrepareFrameNames), &OnFrameSymbol,
                      &IgnoreBacktraceError, &info);
    gBacktraceState.store(state);
  });
}

QString ExceptionDescription(const std::exception_ptr& error) {
  if (!error) return QString();
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return QStringLiteral("%1: %2").arg(e.ClassName(), e.Message());
  } catch (const std::exception& e) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    QString text = QStringLiteral("%1: %2").arg(
        QString::fromUtf8(status == 0 && name ? name : typeid(e).name()),
        QString::fromUtf8(e.what()));
    std::free(name);
    return text;
  } catch (...) {
    std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return QStringLiteral("unknown exception");
    int status = 0;
    char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    QString text = QStringLiteral("exception of type %1")
                       .arg(QString::fromUtf8(status == 0 && name ? name : type->name()));
    std::free(name);
    return text;
  }
}

QString CurrentThreadName() {
  char name[17] = {};
  ::prctl(PR_GET_NAME, name, 0, 0, 0);
  return QString::fromUtf8(name);
}

// A report: head lines, the named frames (the first an exact address when `firstIsExact`, the
// others return addresses), the fields and the sections.
QString ReportText(const QString& exception, const QString& reason, const QString& threadLine,
                   void* const* frames, int count, bool firstIsExact) {
  PrepareFrameNames();
  QString text = QStringLiteral("\n==== Velora bug report ====\n");
  text +=
      QStringLiteral("date/time: %1\n")
          .arg(QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  Clock::Current().SystemNow().time_since_epoch())
                                                  .count(),
                                              Qt::UTC)
                   .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss 'UTC'")));
  if (!exception.isEmpty()) text += QStringLiteral("exception: %1\n").arg(exception);
  if (!reason.isEmpty()) text += QStringLiteral("reason: %1\n").arg(reason);
  text += QStringLiteral("process id: %1\n").arg(::getpid()) + threadLine;
  const QString backtrace =
      count > 0 ? QString::fromStdString(SymboliseFrames(frames, count, firstIsExact))
                : QStringLiteral("(no frames could be taken)\n");
  std::lock_guard lock(gMutex);
  for (const auto& [name, value] : gFields) text += QStringLiteral("%1: %2\n").arg(name, value);
  text += QStringLiteral("\nbacktrace:\n") + backtrace;
  for (const auto& [name, section] : gSections) {
    text += QStringLiteral("\n[%1]\n").arg(name) + section;
    if (!text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
  }
  text += QStringLiteral("==== end of report ====\n");
  return text;
}

// A report of the calling thread; `skip` frames of the reporter itself are left out.
QString BuildReport(const QString& exception, const QString& reason, int skip) {
  void* frames[kMaxFrames];
  const int count = ::backtrace(frames, kMaxFrames);
  skip = std::min(skip, count);
  return ReportText(exception, reason,
                    QStringLiteral("thread: %1 \"%2\"\n").arg(::gettid()).arg(CurrentThreadName()),
                    frames + skip, count - skip, false);
}

bool WriteReport(const QString& text) {
  std::lock_guard lock(gMutex);
  if (gPaused.load() || !SavesToFile(gSettings)) {
    std::fputs(text.toUtf8().constData(), stderr);
    return false;
  }
  const QByteArray path = QFile::encodeName(gSettings.ReportFile);
  int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fputs(text.toUtf8().constData(), stderr);
    return false;
  }
  const QByteArray bytes = text.toUtf8();
  WriteAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
  bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

[[noreturn]] void TerminateHandler() {
  // One report per death: the abort below must not write a second one.
  for (int signal : kFatalSignals) ResetToDefault(signal);
  pid_t expected = 0;
  if (gHandlingThread.compare_exchange_strong(expected, ::gettid())) {
    std::exception_ptr error = std::current_exception();
    QString what = error ? ExceptionDescription(error)
                         : QStringLiteral("std::terminate called without an exception");
    QString text = BuildReport(QStringLiteral("Uncaught exception: ") + what, QString(), 2);
    if (WriteReport(text))
      std::fprintf(stderr, "A bug report was saved as %s\n", qUtf8Printable(GetBugReportFile()));
  }
  std::abort();
}

}  // namespace

void InstallCrashReporter() { InstallCrashReporter(GetProgramFolder()); }

void InstallCrashReporter(const QString& programFolder) {
  if (gInstalled.load() || gPaused.load()) return;
  if (!programFolder.isEmpty() &&
      QFileInfo::exists(
          QDir(programFolder).filePath(QString::fromLatin1(kCrashReporterOffMarker)))) {
    gPaused.store(true);
    return;
  }
  {
    std::lock_guard lock(gMutex);
    PublishLocked();
  }
  // The first backtrace loads the unwinder library, and the first lookup reads the program's
  // debug information; a handler must not be the one to do either.
  void* warm[2];
  ::backtrace(warm, 2);
  PrepareFrameNames();
  // A stack of its own, so that a stack overflow of the main thread can still be reported.
  if (gAltStack == nullptr) {
    gAltStack = std::malloc(kAltStackSize);
    stack_t stack{};
    stack.ss_sp = gAltStack;
    stack.ss_size = kAltStackSize;
    ::sigaltstack(&stack, nullptr);
  }
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction action {};
    action.sa_sigaction = &FatalSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(kFatalSignals[i], &action, &gPreviousActions[i]);
  }
  gPreviousTerminate = std::set_terminate(&TerminateHandler);
  gInstalled.store(true);
}

void UninstallCrashReporter() {
  if (!gInstalled.exchange(false)) return;
  for (size_t i = 0; i < std::size(kFatalSignals); ++i)
    ::sigaction(kFatalSignals[i], &gPreviousActions[i], nullptr);
  std::set_terminate(gPreviousTerminate);
}

bool IsCrashReporterPaused() { return gPaused.load(); }
bool IsCrashReporterInstalled() { return gInstalled.load(); }

void SetCrashReportSettings(const TCrashReportSettings& settings) {
  std::lock_guard lock(gMutex);
  gSettings = settings;
  PublishLocked();
}

TCrashReportSettings GetCrashReportSettings() {
  std::lock_guard lock(gMutex);
  return gSettings;
}

QString GetBugReportFile() {
  std::lock_guard lock(gMutex);
  return gSettings.ReportFile;
}

namespace {
void SetEntry(std::vector<std::pair<QString, QString>>& entries, const QString& name,
              const QString& value) {
  std::lock_guard lock(gMutex);
  for (auto& entry : entries) {
    if (entry.first == name) {
      entry.second = value;
      PublishLocked();
      return;
    }
  }
  entries.emplace_back(name, value);
  PublishLocked();
}
}  // namespace

void SetCrashReportField(const QString& name, const QString& value) {
  SetEntry(gFields, name, value);
}
void SetCrashReportSection(const QString& name, const QString& text) {
  SetEntry(gSections, name, text);
}

QString BuildBugReportText(const QString& reason) {
  return BuildReport(ExceptionDescription(std::current_exception()), reason, 2);
}

bool SaveBugReport(const QString& reason) {
  try {
    if (gPaused.load()) return false;
    return WriteReport(BuildReport(ExceptionDescription(std::current_exception()), reason, 2));
  } catch (...) {
    return false;
  }
}

bool SaveExceptionReport(const std::exception_ptr& error, const QString& where) {
  try {
    if (gPaused.load()) return false;
    return WriteReport(BuildReport(ExceptionDescription(error), where, 2));
  } catch (...) {
    return false;
  }
}

// ---- freeze detection

namespace {

// The watched thread's stack is taken by interrupting it with this signal: its handler copies
// the frames into the buffer below and says so through gSampleCount.
int SampleSignal() { return SIGRTMIN + 4; }
void* gSampleFrames[kMaxFrames];
std::atomic<int> gSampleCount{-1};

void SampleHandler(int, siginfo_t*, void* context) {
  // The interrupted code may be about to read errno, and backtrace() can change it.
  const int savedErrno = errno;
  void* frames[kMaxFrames];
  const int count = ::backtrace(frames, kMaxFrames);
  const int first = FirstFrameAtInterruption(context, frames, count);
  for (int i = first; i < count; ++i) gSampleFrames[i - first] = frames[i];
  gSampleCount.store(count - first);
  errno = savedErrno;
}

struct TFreezeCheck {
  std::mutex mutex;
  ClockCondition changed;
  std::thread thread;
  bool stop = false;
  bool watching = false;
  pthread_t watched{};
  // Read without the lock by signs of life from work that may run on any thread; 0 while none is
  // watched.
  std::atomic<pid_t> watchedID{0};
  std::atomic<int64_t> lastAlive{0};
  std::atomic<bool> reported{false};
};

// Never destroyed: a check still running at the program's end simply ends with the process.
TFreezeCheck& FreezeCheck() {
  static TFreezeCheck& check = *new TFreezeCheck;
  return check;
}

int FreezeTimeoutMs() {
  std::lock_guard lock(gMutex);
  return gSettings.FreezeTimeoutMs;
}

// The watched thread's frames, or none when it does not answer in time.
std::vector<void*> SampleThread(pthread_t thread) {
  gSampleCount.store(-1);
  if (::pthread_kill(thread, SampleSignal()) != 0) return {};
  // The handler answers within microseconds unless the thread is stopped outright; no clock here,
  // since a test's virtual clock does not move while it waits.
  for (int spin = 0; spin < 2000000 && gSampleCount.load() < 0; ++spin) ::sched_yield();
  const int count = gSampleCount.load();
  if (count < 0) return {};
  return std::vector<void*>(gSampleFrames, gSampleFrames + count);
}

void SaveFreezeReport(pthread_t thread, pid_t threadID, int timeoutMs) {
  const std::vector<void*> frames = SampleThread(thread);
  WriteReport(
      ReportText(QStringLiteral("Program frozen: thread %1 gave no sign of life for %2 seconds")
                     .arg(threadID)
                     .arg(timeoutMs / 1000.0),
                 QString(), QStringLiteral("thread: %1\n").arg(threadID), frames.data(),
                 static_cast<int>(frames.size()), true));
}

void FreezeCheckLoop() {
  SetCurrentThreadName("FreezeCheck");
  TFreezeCheck& check = FreezeCheck();
  std::unique_lock lock(check.mutex);
  while (!check.stop) {
    const int timeoutMs = FreezeTimeoutMs();
    if (!check.watching || timeoutMs <= 0 || check.reported.load()) {
      // Nothing to look for until the settings change, the thread lives again or the check ends.
      check.changed.WaitFor(lock, std::chrono::seconds(1), [&] { return check.stop; });
      continue;
    }
    const Nanoseconds deadline = std::chrono::milliseconds(check.lastAlive.load() + timeoutMs);
    if (Clock::Current().Monotonic() < deadline) {
      check.changed.WaitUntil(lock, deadline, [&] { return check.stop; });
      continue;
    }
    check.reported.store(true);
    const pthread_t thread = check.watched;
    const pid_t threadID = check.watchedID.load();
    lock.unlock();
    SaveFreezeReport(thread, threadID, timeoutMs);
    lock.lock();
  }
}

}  // namespace

void StartFreezeCheck() {
  if (gPaused.load()) return;
  TFreezeCheck& check = FreezeCheck();
  static std::once_flag handlerOnce;
  std::call_once(handlerOnce, [] {
    // The first backtrace() loads the unwinder (dlopen, malloc), which the handler must not do
    // while the thread it interrupts may hold the allocator's lock: load it here.
    void* warm[2];
    ::backtrace(warm, 2);
    struct sigaction action {};
    action.sa_sigaction = &SampleHandler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SampleSignal(), &action, nullptr);
  });
  std::lock_guard lock(check.mutex);
  check.watched = ::pthread_self();
  check.watchedID = ::gettid();
  check.lastAlive.store(Clock::Current().MonotonicMs());
  check.reported.store(false);
  check.watching = true;
  check.stop = false;
  if (!check.thread.joinable()) check.thread = std::thread(&FreezeCheckLoop);
  check.changed.NotifyAll();
}

void StopFreezeCheck() {
  TFreezeCheck& check = FreezeCheck();
  std::thread thread;
  {
    std::lock_guard lock(check.mutex);
    check.stop = true;
    check.watching = false;
    check.watchedID.store(0);
    check.changed.NotifyAll();
    thread = std::move(check.thread);
  }
  if (thread.joinable()) thread.join();
}

void FreezeCheckSignOfLife() {
  TFreezeCheck& check = FreezeCheck();
  check.lastAlive.store(Clock::Current().MonotonicMs());
  if (check.reported.load()) {
    std::lock_guard lock(check.mutex);
    check.reported.store(false);
    check.changed.NotifyAll();
  }
}

void FreezeCheckSignOfLifeIfWatched() {
  static thread_local const pid_t self = ::gettid();
  if (FreezeCheck().watchedID.load(std::memory_order_relaxed) == self) FreezeCheckSignOfLife();
}

int64_t FreezeCheckLastSignOfLifeMs() { return FreezeCheck().lastAlive.load(); }

}  // namespace velora
