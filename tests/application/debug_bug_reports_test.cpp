// Debug mode: the three failures that ask for a bug report (a message handler that raised, a
// configuration object that could not be (de)activated, a log interface that failed) each write one
// to the crash reporter's file and log "Bug report saved as", and none without debug mode. The
// message queue lives in the framework, which reaches the report through the hook the instance
// installs.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <stdexcept>

#include "test_log_interface.h"
#include "application/crash_report.h"
#include "application/instance_data.h"
#include "application/instance_services_double.h"
#include "application/logger.h"
#include "config_object_fixtures.h"
#include "framework/core_test_support.h"
#include "framework/message.h"
#include "framework/message_queue.h"

namespace velora {
namespace {

// A log interface whose every call fails.
class TFailingLogInterface final : public test::TTestLogInterfaceBase {
public:
  using TTestLogInterfaceBase::TTestLogInterfaceBase;
  QString GetCaption() override { return QStringLiteral("Failing"); }
  void StartLog(const Ref<IInterface>&, uint8_t, bool, const QString&) override { Fail(); }
  void StopLog(const Ref<IInterface>&, uint8_t, bool, const QString&, TTimeValue) override { Fail(); }
  void SystemLog(int, const QString&) override { Fail(); }

private:
  static void Fail() { throw std::runtime_error("publisher gone"); }
};

class DebugModeBugReports : public ::testing::TestWithParam<bool> {
protected:
  DebugModeBugReports() : saved_(GetCrashReportSettings()), instance_(TInstanceData::Create(root_.path())) {
    TCrashReportSettings settings = saved_;
    settings.ReportFile = ReportFile();
    settings.AutoSave = true;
    SetCrashReportSettings(settings);
    TGlobalOptions options = instance_->GetOptions();
    instance_->SetOptions(GetParam() ? options.Include(goDebugMode) : options.Exclude(goDebugMode));
  }
  ~DebugModeBugReports() override { SetCrashReportSettings(saved_); }

  QString ReportFile() const { return reports_.filePath(QStringLiteral("bugreport.txt")); }

  // The system log's texts once everything logged before has arrived.
  QStringList LogLines() {
    const QString marker = QStringLiteral("-- marker %1 --").arg(++markers_);
    instance_->GetLogger()->SystemLog(lcDebug, marker, true);
    QStringList lines;
    test::PumpUntil([&] {
      lines = test::LogEntryTexts(*instance_->GetLogger());
      return lines.contains(marker);
    });
    return lines;
  }

  // Runs the failure, waits for the line that reports it, and checks the bug report.
  void ExpectReportOnlyInDebugMode(const std::function<void()>& failure, const QString& errorLine) {
    failure();
    ASSERT_TRUE(test::PumpUntil([&] {
      const QStringList lines = LogLines();
      return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(errorLine); });
    })) << errorLine.toStdString();
    const QString saved = QStringLiteral("Bug report saved as ") + ReportFile();
    const bool debug = GetParam();
    if (debug) { ASSERT_TRUE(test::PumpUntil([&] { return LogLines().contains(saved); })); }
    EXPECT_EQ(LogLines().count(saved), debug ? 1 : 0) << LogLines().join(u'\n').toStdString();
    // The report is written after its line is posted, on the failing thread.
    if (!IsCrashReporterPaused()) {
      if (debug) EXPECT_TRUE(test::PumpUntil([&] { return QFile::exists(ReportFile()); }));
      else EXPECT_FALSE(QFile::exists(ReportFile()));
    }
  }

  QTemporaryDir root_, reports_;
  TCrashReportSettings saved_;
  Ref<TInstanceData> instance_;
  int markers_ = 0;
};

TEST_P(DebugModeBugReports, AfterAMessageHandlerRaised) {
  TThreadMessageQueue queue(*instance_->GetMessageDispatcher(), QStringLiteral("TBrokenOwner"));
  queue.SetHandlers([](const Ref<IBaseMessage>&) { throw std::runtime_error("handler broke"); }, nullptr);
  ExpectReportOnlyInDebugMode(
      [&] { instance_->GetMessageDispatcher()->PostMessage(queue.GetHandle(), NewMessage(1, QStringLiteral("WORK"))); },
      QStringLiteral("Exception in passing "));
}

TEST_P(DebugModeBugReports, AfterAFailedActivation) {
  auto remote = CreateObject<test::TTestRemote>(instance_);
  remote->failActivate = QStringLiteral("port busy");
  ExpectReportOnlyInDebugMode([&] { remote->SetActive(true); },
                              QStringLiteral("Error (de-)activating object \"Test remote\": port busy"));
  EXPECT_FALSE(remote->GetActive());
}

TEST_P(DebugModeBugReports, AfterALoggingError) {
  LogLines();  // the instance's start-up lines are through before the failing interface comes
  auto failing = CreateObject<TFailingLogInterface>(instance_);
  instance_->GetLogger()->GetLogInterfaces()->Add(failing);
  ExpectReportOnlyInDebugMode([&] { instance_->GetLogger()->SystemLog(lcInfo, QStringLiteral("on air")); },
                              QStringLiteral("Logging error (Failing): publisher gone"));
  instance_->GetLogger()->GetLogInterfaces()->Remove(failing);
}

INSTANTIATE_TEST_SUITE_P(Modes, DebugModeBugReports, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Debug" : "Normal"; });

}  // namespace
}  // namespace velora
