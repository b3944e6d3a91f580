// Where the object core reports errors it must not let escape (a message handler that threw, a
// one-shot asynchronous call that failed). The instance points the sink at its logger's system log
// (category error); until then, and in tools without an instance, the lines go to standard error.
#pragma once

#include <QString>
#include <functional>

namespace velora {

using TErrorLogSink = std::function<void(const QString& text)>;

// Replaces the sink; an empty function restores the standard-error sink. Any thread may call it.
void SetErrorLogSink(TErrorLogSink sink);

// Writes one error line through the current sink. A sink that throws is ignored: reporting an
// error must never raise another one.
void LogFrameworkError(const QString& text);

// Where the object core asks for a bug report (a message handler that raised an unexpected
// error). The core knows nothing of bug reports: the application points the hook at its own
// routine, which writes one when the instance runs in debug mode. Without a hook nothing happens.
using TBugReportHook = std::function<void()>;

// Replaces the hook; an empty function removes it. Any thread may call it.
void SetBugReportHook(TBugReportHook hook);

// Calls the current hook; called from inside the catch block, so that the report can name the
// error being handled. A hook that throws is ignored.
void RequestBugReport();

// The text of an error caught as std::exception (the message of a velora::Exception, else what()).
QString ErrorText(const std::exception& error);

}  // namespace velora
