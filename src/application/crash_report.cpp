#include "application/crash_report.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/clock.h"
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

const char* Publish(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

bool SavesToFile(const TCrashReportSettings& settings) {
  return !settings.ReportFile.isEmpty() && (settings.AutoSave || settings.AutoSaveIfNotSent);
}

// With gMutex held: renders the texts the handler writes.
void PublishLocked() {
  gReportPath.store(Publish(SavesToFile(gSettings) ? QFile::encodeName(gSettings.ReportFile).toStdString() : ""));
  std::string fields;
  for (const auto& [name, value] : gFields) fields += (name + QStringLiteral(": ") + value + QLatin1Char('\n')).toStdString();
  gPreparedText.store(Publish(fields));
  std::string sections;
  for (const auto& [name, text] : gSections) {
    sections += (QStringLiteral("\n[%1]\n").arg(name) + text).toStdString();
    if (!sections.empty() && sections.back() != '\n') sections += '\n';
  }
  gSectionsText.store(Publish(sections));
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

// The symbolised form of frames, "#n address function + offset (module)". Not async-signal-safe:
// it allocates (dladdr, the demangler).
std::string SymboliseFrames(void* const* frames, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    Dl_info info{};
    std::string line = "#" + std::to_string(i) + " ";
    char address[32];
    std::snprintf(address, sizeof address, "%p", frames[i]);
    line += address;
    if (::dladdr(frames[i], &info) != 0) {
      if (info.dli_sname != nullptr) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        line += " ";
        line += status == 0 && demangled != nullptr ? demangled : info.dli_sname;
        std::free(demangled);
        char offset[32];
        std::snprintf(offset, sizeof offset, " + 0x%zx",
                      static_cast<size_t>(static_cast<const char*>(frames[i]) -
                                          static_cast<const char*>(info.dli_saddr)));
        line += offset;
      }
      if (info.dli_fname != nullptr) {
        char offset[32];
        std::snprintf(offset, sizeof offset, "+0x%zx",
                      static_cast<size_t>(static_cast<const char*>(frames[i]) -
                                          static_cast<const char*>(info.dli_fbase)));
        line += std::string(" (") + info.dli_fname + offset + ")";
      }
    }
    text += line + "\n";
  }
  return text;
}

// Writes the demangled frames from a child process: the child may hang on a lock the crashed
// process held (the allocator's, the loader's), so the parent waits a few seconds at most and then
// kills it. Only async-signal-safe calls on the parent's side.
void WriteSymbolisedInChild(int fd, void* const* frames, int count) {
  pid_t child = ::_Fork();
  if (child == 0) {
    std::string text = "\nbacktrace:\n" + SymboliseFrames(frames, count);
    WriteAll(fd, text.data(), text.size());
    ::_exit(0);
  }
  if (child < 0) return;
  for (int waited = 0; waited < 500; ++waited) {
    int status = 0;
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) return;
    // A plain sleep: the process clock may be a test's virtual clock, and this is a handler.
    struct timespec step{0, 10 * 1000 * 1000};
    ::nanosleep(&step, nullptr);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  WriteText(fd, "(naming the frames did not finish in time)\n");
}

void WriteSignalReport(int fd, int signal, const siginfo_t* info, void* const* frames, int count, int first) {
  WriteText(fd, "\n==== ");
  WriteText(fd, "Velora bug report ====\n");
  struct timespec now{};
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
  WriteSymbolisedInChild(fd, frames + first, count - first);
  WriteText(fd, gSectionsText.load());
  WriteText(fd, "==== end of report ====\n");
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
  int first = 0;
  auto* uc = static_cast<ucontext_t*>(context);
  if (uc != nullptr) {
    void* pc = reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
    for (int i = 0; i < count; ++i) {
      if (frames[i] == pc) {
        first = i;
        break;
      }
    }
  }
  const char* path = gReportPath.load();
  int fd = -1;
  if (path != nullptr && *path != '\0') fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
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

QString ExceptionDescription(const std::exception_ptr& error) {
  if (!error) return QString();
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return QStringLiteral("%1: %2").arg(e.ClassName(), e.Message());
  } catch (const std::exception& e) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    QString text = QStringLiteral("%1: %2").arg(QString::fromUtf8(status == 0 && name ? name : typeid(e).name()),
                                                QString::fromUtf8(e.what()));
    std::free(name);
    return text;
  } catch (...) {
    std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return QStringLiteral("unknown exception");
    int status = 0;
    char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    QString text = QStringLiteral("exception of type %1").arg(QString::fromUtf8(status == 0 && name ? name : type->name()));
    std::free(name);
    return text;
  }
}

QString CurrentThreadName() {
  char name[17] = {};
  ::prctl(PR_GET_NAME, name, 0, 0, 0);
  return QString::fromUtf8(name);
}

// `skip` frames of the reporter itself are left out.
QString BuildReport(const QString& exception, const QString& reason, int skip) {
  void* frames[kMaxFrames];
  int count = ::backtrace(frames, kMaxFrames);
  skip = std::min(skip, count);
  QString text = QStringLiteral("\n==== Velora bug report ====\n");
  text += QStringLiteral("date/time: %1\n")
              .arg(QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      Clock::Current().SystemNow().time_since_epoch())
                                                      .count(),
                                                  Qt::UTC)
                       .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss 'UTC'")));
  if (!exception.isEmpty()) text += QStringLiteral("exception: %1\n").arg(exception);
  if (!reason.isEmpty()) text += QStringLiteral("reason: %1\n").arg(reason);
  text += QStringLiteral("process id: %1\nthread: %2 \"%3\"\n").arg(::getpid()).arg(::gettid()).arg(CurrentThreadName());
  std::lock_guard lock(gMutex);
  for (const auto& [name, value] : gFields) text += QStringLiteral("%1: %2\n").arg(name, value);
  text += QStringLiteral("\nbacktrace:\n") + QString::fromStdString(SymboliseFrames(frames + skip, count - skip));
  for (const auto& [name, section] : gSections) {
    text += QStringLiteral("\n[%1]\n").arg(name) + section;
    if (!text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
  }
  text += QStringLiteral("==== end of report ====\n");
  return text;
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
    QString what = error ? ExceptionDescription(error) : QStringLiteral("std::terminate called without an exception");
    QString text = BuildReport(QStringLiteral("Uncaught exception: ") + what, QString(), 2);
    if (WriteReport(text)) std::fprintf(stderr, "A bug report was saved as %s\n", qUtf8Printable(GetBugReportFile()));
  }
  std::abort();
}

}  // namespace

void InstallCrashReporter() { InstallCrashReporter(GetProgramFolder()); }

void InstallCrashReporter(const QString& programFolder) {
  if (gInstalled.load() || gPaused.load()) return;
  if (!programFolder.isEmpty() && QFileInfo::exists(QDir(programFolder).filePath(QString::fromLatin1(kCrashReporterOffMarker)))) {
    gPaused.store(true);
    return;
  }
  {
    std::lock_guard lock(gMutex);
    PublishLocked();
  }
  // The first backtrace loads the unwinder library; a handler must not be the one to load it.
  void* warm[2];
  ::backtrace(warm, 2);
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
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) ::sigaction(kFatalSignals[i], &gPreviousActions[i], nullptr);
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
void SetEntry(std::vector<std::pair<QString, QString>>& entries, const QString& name, const QString& value) {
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

void SetCrashReportField(const QString& name, const QString& value) { SetEntry(gFields, name, value); }
void SetCrashReportSection(const QString& name, const QString& text) { SetEntry(gSections, name, text); }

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

}  // namespace velora
