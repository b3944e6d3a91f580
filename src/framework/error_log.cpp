/*
 * Keeps two process-wide callbacks, an error sink and a bug report hook, behind one mutex. Each is
 * copied under the lock, called after its release, and whatever it throws is swallowed.
 */
#include "framework/error_log.h"

#include "framework/exception.h"

#include <cstdio>
#include <mutex>

namespace velora {

namespace {

std::mutex gSinkMutex;  // guards both
TErrorLogSink gSink;
TBugReportHook gBugReportHook;

}  // namespace

void SetErrorLogSink(TErrorLogSink sink) {
  std::lock_guard lock(gSinkMutex);
  gSink = std::move(sink);
}

void LogFrameworkError(const QString& text) {
  TErrorLogSink sink;
  {
    // The inner block frees the mutex before the call. It is not recursive, so a sink that logs or
    // replaces the sink would otherwise lock it twice.
    std::lock_guard lock(gSinkMutex);
    sink = gSink;
  }
  try {
    if (sink) {
      sink(text);
      return;
    }
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
  } catch (...) {
  }
}

void SetBugReportHook(TBugReportHook hook) {
  std::lock_guard lock(gSinkMutex);
  gBugReportHook = std::move(hook);
}

void RequestBugReport() {
  TBugReportHook hook;
  {
    std::lock_guard lock(gSinkMutex);
    hook = gBugReportHook;
  }
  try {
    if (hook) hook();
  } catch (...) {
  }
}

QString ErrorText(const std::exception& error) {
  if (auto* own = dynamic_cast<const Exception*>(&error)) return own->Message();
  return QString::fromUtf8(error.what());
}

}  // namespace velora
