#include "application/crash_report.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "base/clock.h"
#include "common/test_paths.h"
#include "framework/exception.h"

namespace velora {
namespace {

__attribute__((noinline)) bool SaveFromCatchBlock() {
  try {
    throw EMessage(QStringLiteral("Cannot load the item"));
  } catch (...) {
    return SaveBugReport(QStringLiteral("while loading"));
  }
}

QString ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

struct HelperRun {
  QProcess::ExitStatus status = QProcess::NormalExit;
  int exitCode = -1;
  QString report;
  bool reportExists = false;
};

// Runs the crash helper (`program`: the built one unless given) with a report file in `folder`.
HelperRun RunHelper(const QString& mode, const QString& folder,
                    const QString& program = QString::fromUtf8(test::paths::kCrashHelper)) {
  const QString reportFile = QDir(folder).filePath(QStringLiteral("bugreport.txt"));
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The helper dies on purpose. In a sanitizer build the sanitizer's own fault handler would end it
  // first, so the fault is left to the crash reporter as in the program (handle_segv=0); and the
  // reporter names the frames in a child forked from its handler, which allocates knowingly (the
  // handler kills that child when it hangs), so that is not reported (report_signal_unsafe=0).
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const std::pair<QString, QString> sanitizerOptions[] = {
      {QStringLiteral("TSAN_OPTIONS"), QStringLiteral("handle_segv=0 report_signal_unsafe=0")},
      {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("handle_segv=0")}};
  for (const auto& [name, options] : sanitizerOptions)
    environment.insert(name, (environment.value(name) + QLatin1Char(' ') + options).trimmed());
  process.setProcessEnvironment(environment);
  process.start(program, {mode, reportFile});
  EXPECT_TRUE(process.waitForFinished(120000)) << mode.toStdString();
  HelperRun run;
  run.status = process.exitStatus();
  run.exitCode = process.exitCode();
  run.reportExists = QFileInfo::exists(reportFile);
  run.report = ReadAll(reportFile);
  return run;
}

// The helper copied into a folder of its own, where a marker file can lie next to it.
QString CopyHelperTo(const QString& folder) {
  const QString copy = QDir(folder).filePath(QStringLiteral("velora_crash_helper"));
  EXPECT_TRUE(QFile::copy(QString::fromUtf8(test::paths::kCrashHelper), copy));
  return copy;
}

TEST(CrashReport, FatalSignalsAndUncaughtExceptionsWriteOneReportWithNamedFrames) {
  struct Case {
    const char* mode;
    QString exception;
    QStringList frames;  // function names the backtrace must show, demangled
  };
  const Case cases[] = {
      {"segv",
       "exception: Access violation (SIGSEGV) at address 0x0",
       {"crash_helper::FaultInDeepFunction(int*) at ",
        "crash_helper::(anonymous namespace)::PassesThroughAnInternalFunction()",
        "crash_helper::CallsTheFaultingFunction()", "helpers/crash_helper.cpp:"}},
      {"throw",
       "exception: Uncaught exception: EMessage: The helper gave up on purpose",
       {"crash_helper::ThrowFromDeepFunction()", "crash_helper::CallsTheThrowingFunction()"}},
      {"thread-throw", "exception: Uncaught exception: std::runtime_error: worker failed", {}},
      {"abort", "exception: Program aborted (SIGABRT)", {"main"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    QTemporaryDir folder;
    const HelperRun run = RunHelper(QString::fromLatin1(c.mode), folder.path());
    // The process still dies of its failure: the reporter does not turn a crash into an exit.
    EXPECT_EQ(run.status, QProcess::CrashExit);
    ASSERT_TRUE(run.reportExists);
    EXPECT_EQ(run.report.count(QStringLiteral("==== Velora bug report ====")), 1)
        << run.report.toStdString();
    EXPECT_TRUE(run.report.contains(c.exception)) << run.report.toStdString();
    EXPECT_TRUE(run.report.contains(QStringLiteral("ProgramVersion: v9.8.7 Build 6")));
    EXPECT_TRUE(run.report.contains(
        QStringLiteral("\n[audio]\nPlayback Assignment:\r\n\r\ndefault=nul\n")));
    EXPECT_TRUE(run.report.contains(QStringLiteral("==== end of report ====")));
    const qsizetype backtrace = run.report.indexOf(QStringLiteral("\nbacktrace:\n"));
    ASSERT_GE(backtrace, 0);
    for (const QString& frame : c.frames) {
      EXPECT_GT(run.report.indexOf(frame, backtrace), backtrace) << frame.toStdString();
    }
  }
}

TEST(CrashReport, SignalReportListsRawFramesBeforeTheNamedOnesAndStartsAtTheFault) {
  QTemporaryDir folder;
  const HelperRun run = RunHelper(QStringLiteral("segv"), folder.path());
  ASSERT_TRUE(run.reportExists);
  const qsizetype raw = run.report.indexOf(QStringLiteral("\nraw frames:\n"));
  const qsizetype named = run.report.indexOf(QStringLiteral("\nbacktrace:\n"));
  ASSERT_GE(raw, 0);
  ASSERT_GT(named, raw);
  // The raw frames name the symbols as the program exports them.
  EXPECT_GT(run.report.indexOf(QStringLiteral("_ZN12crash_helper19FaultInDeepFunctionEPi"), raw),
            raw);
  // The first named frame is the faulting function, not the reporter's handler.
  EXPECT_TRUE(run.report.mid(named).startsWith(QStringLiteral("\nbacktrace:\n#0 ")));
  const QString firstFrame = run.report.mid(named + 12).section(QLatin1Char('\n'), 0, 0);
  EXPECT_TRUE(firstFrame.contains(QStringLiteral("FaultInDeepFunction")))
      << firstFrame.toStdString();
}

TEST(CrashReport, ReportsAreAppendedSoAnEarlierOneIsKept) {
  QTemporaryDir folder;
  RunHelper(QStringLiteral("segv"), folder.path());
  const HelperRun second = RunHelper(QStringLiteral("throw"), folder.path());
  EXPECT_EQ(second.report.count(QStringLiteral("==== Velora bug report ====")), 2);
  EXPECT_TRUE(second.report.contains(QStringLiteral("Access violation (SIGSEGV)")));
  EXPECT_TRUE(second.report.contains(QStringLiteral("EMessage: The helper gave up on purpose")));
}

TEST(CrashReport, ReportOfTheCurrentStateOnRequest) {
  QTemporaryDir folder;
  const HelperRun run = RunHelper(QStringLiteral("request"), folder.path());
  EXPECT_EQ(run.status, QProcess::NormalExit);
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_TRUE(run.reportExists);
  EXPECT_TRUE(run.report.contains(QStringLiteral("reason: asked for by the operator")));
  EXPECT_FALSE(run.report.contains(QStringLiteral("exception:")));
  EXPECT_TRUE(run.report.contains(QStringLiteral("crash_helper::RequestReportOfCurrentState()")));
}

TEST(CrashReport, CleanEndWritesNoReport) {
  QTemporaryDir folder;
  const HelperRun run = RunHelper(QStringLiteral("clean"), folder.path());
  EXPECT_EQ(run.status, QProcess::NormalExit);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(run.reportExists);
}

TEST(CrashReport, MarkerFileNextToTheProgramSwitchesTheReporterOff) {
  QTemporaryDir folder;
  const QString helper = CopyHelperTo(folder.path());
  QFile marker(QDir(folder.path()).filePath(QStringLiteral("disablemadexcept.txt")));
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();
  for (const char* mode : {"segv", "throw"}) {
    const HelperRun run = RunHelper(QString::fromLatin1(mode), folder.path(), helper);
    EXPECT_EQ(run.status, QProcess::CrashExit) << mode;
    EXPECT_FALSE(run.reportExists) << mode;
  }
  const HelperRun request = RunHelper(QStringLiteral("request"), folder.path(), helper);
  EXPECT_EQ(request.exitCode, 3);  // SaveBugReport said no
  EXPECT_FALSE(request.reportExists);

  // Without the marker the same copy reports.
  ASSERT_TRUE(marker.remove());
  EXPECT_TRUE(RunHelper(QStringLiteral("segv"), folder.path(), helper).reportExists);
}

// The reporter's settings are process-wide: each test here puts back what it found.
class CrashReportInProcess : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = GetCrashReportSettings(); }
  void TearDown() override { SetCrashReportSettings(saved_); }
  TCrashReportSettings saved_;
};

TEST_F(CrashReportInProcess, ReportFromACatchBlockNamesTheExceptionBeingHandled) {
  QTemporaryDir folder;
  TCrashReportSettings settings;
  settings.ReportFile = QDir(folder.path()).filePath(QStringLiteral("report.txt"));
  SetCrashReportSettings(settings);
  ASSERT_TRUE(SaveFromCatchBlock());
  const QString report = ReadAll(settings.ReportFile);
  EXPECT_TRUE(report.contains(QStringLiteral("exception: EMessage: Cannot load the item")));
  EXPECT_TRUE(report.contains(QStringLiteral("reason: while loading")));
  EXPECT_TRUE(
      report.contains(QStringLiteral("velora::(anonymous namespace)::SaveFromCatchBlock() at ")))
      << report.toStdString();
  EXPECT_EQ(QFileInfo(settings.ReportFile).permissions() & (QFile::ReadOther | QFile::ReadGroup),
            0);
}

TEST_F(CrashReportInProcess, NothingIsSavedWithoutAWritableFileOrWithSavingOff) {
  QTemporaryDir folder;
  struct Case {
    const char* what;
    QString file;
    bool autoSave, ifNotSent;
  };
  const QString good = QDir(folder.path()).filePath(QStringLiteral("r.txt"));
  const Case cases[] = {
      {"no file", QString(), true, true},
      {"folder missing", QDir(folder.path()).filePath(QStringLiteral("missing/r.txt")), true, true},
      {"saving off", good, false, false},
  };
  for (const Case& c : cases) {
    TCrashReportSettings settings;
    settings.ReportFile = c.file;
    settings.AutoSave = c.autoSave;
    settings.AutoSaveIfNotSent = c.ifNotSent;
    SetCrashReportSettings(settings);
    EXPECT_FALSE(SaveBugReport(QStringLiteral("test"))) << c.what;
  }
  EXPECT_FALSE(QFileInfo::exists(good));
  // Either flag alone saves: reports are never sent, so "also when not sent" always applies.
  TCrashReportSettings settings;
  settings.ReportFile = good;
  settings.AutoSave = false;
  settings.AutoSaveIfNotSent = true;
  SetCrashReportSettings(settings);
  EXPECT_TRUE(SaveBugReport(QStringLiteral("test")));
}

// A watched thread that hangs (busy, as a thread in an endless loop does) until released; asked
// to, it gives one sign of life and hangs on.
struct FrozenThreadControl {
  std::atomic<bool> started{false};
  std::atomic<bool> signOfLife{false};
  std::atomic<bool> release{false};
};

__attribute__((noinline)) void StuckInFrozenFunction(FrozenThreadControl& control) {
  control.started = true;
  while (!control.release.load()) {
    // The flag drops only after the sign of life was given, so the test never moves the clock
    // before the check knows of it.
    if (control.signOfLife.load()) {
      FreezeCheckSignOfLife();
      control.signOfLife = false;
    }
    sched_yield();
  }
}

// Waits in real time (generously) until the file holds `count` reports.
bool WaitForReports(const QString& file, int count) {
  for (int i = 0; i < 3000; ++i) {
    if (ReadAll(file).count(QStringLiteral("==== end of report ====")) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(CrashReportInProcess, AWatchedThreadWithoutSignOfLifeIsReportedOncePerFreeze) {
  QTemporaryDir folder;
  TCrashReportSettings settings;
  settings.ReportFile = QDir(folder.path()).filePath(QStringLiteral("report.txt"));
  settings.FreezeTimeoutMs = 5000;
  SetCrashReportSettings(settings);
  VirtualClock clock;
  ScopedClock scoped(clock);
  FrozenThreadControl control;
  std::thread watched([&] {
    StartFreezeCheck();
    StuckInFrozenFunction(control);
  });
  while (!control.started.load()) std::this_thread::yield();
  ASSERT_TRUE(clock.WaitForWaiters(1));  // the check waits for the thread's deadline

  clock.Advance(std::chrono::seconds(6));
  ASSERT_TRUE(WaitForReports(settings.ReportFile, 1));
  QString report = ReadAll(settings.ReportFile);
  EXPECT_TRUE(report.contains(QStringLiteral("exception: Program frozen: thread ")));
  EXPECT_TRUE(report.contains(QStringLiteral(" gave no sign of life for 5 seconds")));
  const qsizetype backtrace = report.indexOf(QStringLiteral("\nbacktrace:\n"));
  EXPECT_GT(report.indexOf(QStringLiteral("StuckInFrozenFunction"), backtrace), backtrace)
      << report.toStdString();

  // The same freeze is not reported again...
  clock.Advance(std::chrono::seconds(20));
  ASSERT_TRUE(clock.WaitForWaiters(1));
  // ...but a new one after the thread lived again is.
  control.signOfLife = true;
  while (control.signOfLife.load()) std::this_thread::yield();
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.Advance(std::chrono::seconds(6));
  EXPECT_TRUE(WaitForReports(settings.ReportFile, 2));

  control.release = true;
  watched.join();
  StopFreezeCheck();
  EXPECT_EQ(ReadAll(settings.ReportFile).count(QStringLiteral("Program frozen")), 2);
}

}  // namespace
}  // namespace velora
