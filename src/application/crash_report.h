// The crash reporter: when the program dies of a fatal signal (a bad memory access, an illegal
// instruction, an arithmetic fault, an abort) or of an exception that nothing caught, it appends a
// report to the configured bug-report file: what happened, the program version, the extra fields
// and sections the program handed it, and a backtrace of the failing thread with function names.
// The program can also save a report of the current state on request (the debug mode's
// "Bug report saved as %s").
//
// A fatal signal is handled with async-signal-safe calls only: the report, including the raw
// frames (module, symbol and offset), is written with plain system calls from texts prepared
// beforehand. Names are demangled afterwards in a throw-away child process, so a crash inside the
// memory allocator can at worst cost the readable names, never the report.
//
// A file "disablemadexcept.txt" in the program's folder pauses the reporter for the whole run: no
// hooks are installed, no report is written and no freeze is looked for.
#pragma once

#include <cstdint>
#include <QString>
#include <exception>

namespace velora {

// Name of the marker file next to the program that switches the reporter off.
inline constexpr const char* kCrashReporterOffMarker = "disablemadexcept.txt";

// How the reporter saves its reports.
struct TCrashReportSettings {
  QString ReportFile;    // absolute path; empty: reports go to standard error only
  bool AutoSave = true;  // "AutoSaveBugReport"
  bool AutoSaveIfNotSent =
      true;  // "AutoSaveBugReportIfNotSent" (reports are never sent, so this saves too)
  int FreezeTimeoutMs = 60000;  // "FreezeTimeout" x 1000
};

// At program start, before anything else runs: pauses the reporter when the marker file exists
// in the program's folder, otherwise installs the handlers for fatal signals and for exceptions
// that reach the top (std::terminate). Later calls do nothing.
void InstallCrashReporter();
// The same with the folder in which the marker file is looked for (tests).
void InstallCrashReporter(const QString& programFolder);
// Removes the handlers again (program end).
void UninstallCrashReporter();

// True when the marker file paused the reporter.
bool IsCrashReporterPaused();
// True while the handlers are installed.
bool IsCrashReporterInstalled();

void SetCrashReportSettings(const TCrashReportSettings& settings);
TCrashReportSettings GetCrashReportSettings();
// The file reports are saved to: the configured file, empty when none is configured.
QString GetBugReportFile();

// An additional field written near the top of every report ("ProgramVersion: v6.0.1 Build 2").
// Setting a field again replaces its value.
void SetCrashReportField(const QString& name, const QString& value);
// A titled section of text appended to every report ("audio": the device assignment).
void SetCrashReportSection(const QString& name, const QString& text);

// Saves a report of the current state: `reason`, the exception being handled when called from a
// catch block, and the calling thread's backtrace. Appends to the bug-report file; returns false
// when the reporter is paused, no file is configured or saving is off, or the file cannot be
// written. Safe to call from any thread; never raises.
bool SaveBugReport(const QString& reason = {});
// Saves a report of an exception caught at the top of a loop (the GUI loop): its class and
// message and the catching thread's backtrace. Returns as SaveBugReport.
bool SaveExceptionReport(const std::exception_ptr& error, const QString& where = {});

// The text of a report of the current state, as SaveBugReport would write it (without saving).
QString BuildBugReportText(const QString& reason);

// ---- freeze detection
// While a thread is watched (the GUI thread once its loop runs), it must give a sign of life at
// least once per freeze timeout (TCrashReportSettings::FreezeTimeoutMs; 0 switches the check
// off). When it does not, a report "Program frozen" with that thread's backtrace is saved, once
// per freeze: the next report comes only after the thread lived again. Long work on the watched
// thread gives signs of life as it goes. The check waits on the process clock.

// Watches the calling thread from now on (another watched thread is let go).
void StartFreezeCheck();
// Ends the check (program end); its thread is stopped.
void StopFreezeCheck();
// A sign of life of the watched thread; cheap enough for every timer tick.
void FreezeCheckSignOfLife();
// A sign of life from work that can run on any thread (the progress callbacks of HTTP and FTP
// transfers, so that a long download on the watched thread is no freeze): it counts only when the
// calling thread is the watched one, so work on other threads never hides a freeze.
void FreezeCheckSignOfLifeIfWatched();
// The process clock's milliseconds (monotonic) of the last sign of life.
int64_t FreezeCheckLastSignOfLifeMs();

}  // namespace velora
