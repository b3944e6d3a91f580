// A small program that the crash reporter tests start: it sets the reporter up as the program
// does and then dies (or not) in the way its first argument names. The functions on the way are
// kept out of line, so that the report's backtrace shows each of them.
//   crash_helper segv|throw|thread-throw|abort|request|clean <report file>
#include <QString>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "application/crash_report.h"
#include "framework/exception.h"

namespace crash_helper {

// The sanitizers' own checks stay out of this store, so that the fault reaches the crash
// reporter as it would in the program, and not a sanitizer's report that ends the process first.
__attribute__((noinline, no_sanitize("address", "thread", "undefined"))) void FaultInDeepFunction(
    int* target) {
  int* volatile at = target;  // volatile: the compiler cannot see that the store goes nowhere
  *at = 42;                   // target is null: a bad memory access
  std::printf("not reached\n");
}

namespace {
// Internal: named from the debug information, not from exported symbols.
__attribute__((noinline)) void PassesThroughAnInternalFunction() {
  FaultInDeepFunction(nullptr);
  std::printf("not reached\n");
}
}  // namespace

__attribute__((noinline)) void CallsTheFaultingFunction() {
  PassesThroughAnInternalFunction();
  std::printf("not reached\n");
}

__attribute__((noinline)) void ThrowFromDeepFunction() {
  throw velora::EMessage(QStringLiteral("The helper gave up on purpose"));
}

__attribute__((noinline)) void CallsTheThrowingFunction() {
  ThrowFromDeepFunction();
  std::printf("not reached\n");
}

__attribute__((noinline)) void ThrowInWorkerThread() {
  std::thread worker([] { throw std::runtime_error("worker failed"); });
  worker.join();
}

__attribute__((noinline)) bool RequestReportOfCurrentState() {
  return velora::SaveBugReport(QStringLiteral("asked for by the operator"));
}

}  // namespace crash_helper

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  velora::InstallCrashReporter();
  velora::TCrashReportSettings settings;
  settings.ReportFile = QString::fromLocal8Bit(argv[2]);
  velora::SetCrashReportSettings(settings);
  velora::SetCrashReportField(QStringLiteral("ProgramVersion"), QStringLiteral("v9.8.7 Build 6"));
  velora::SetCrashReportSection(QStringLiteral("audio"),
                                QStringLiteral("Playback Assignment:\r\n\r\ndefault=nul"));
  const char* mode = argv[1];
  if (std::strcmp(mode, "segv") == 0) crash_helper::CallsTheFaultingFunction();
  if (std::strcmp(mode, "throw") == 0) crash_helper::CallsTheThrowingFunction();
  if (std::strcmp(mode, "thread-throw") == 0) crash_helper::ThrowInWorkerThread();
  if (std::strcmp(mode, "abort") == 0) std::abort();
  if (std::strcmp(mode, "request") == 0) return crash_helper::RequestReportOfCurrentState() ? 0 : 3;
  return 0;
}
