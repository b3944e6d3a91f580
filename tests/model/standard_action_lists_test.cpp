// The instance's standard action lists in their files below the configuration folder, and the bug
// report a failing action leaves in debug mode.
#include <gtest/gtest.h>

#include <QFile>

#include "application/crash_report.h"
#include "application/standard_actions.h"
#include "model/action_test_support.h"

namespace velora {
namespace {

using test::TActionFixture;
using test::TActionRecorder;

// Checks that standard action lists are kept as one file per list below the config folder, and
// that loading always hands back a usable list. A list is built with the fixture, written by
// SaveStandardActionList and read again by LoadStandardActionList; a missing file gives an empty
// list silently, a broken one an empty list and a warning. The later tests let the instance run
// the lists itself when it goes on or off air, and follow a failing action to its bug report.
void WriteFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

TEST(StandardActionListFiles, AMissingFileGivesAnEmptyListWithoutALogLine) {
  TActionFixture f;
  const QString file = StandardActionListFileName(f.instance, salOnAir);
  EXPECT_TRUE(file.endsWith(QStringLiteral("/config/OnAirActions.vra")));
  // Makes sure that the empty list below really comes from a missing file and not from an empty
  // one.
  ASSERT_FALSE(QFile::exists(file));
  Ref<IActionList> list = LoadStandardActionList(f.instance, salOnAir);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_TRUE(f.LogLinesStartingWith(QStringLiteral("Error loading")).isEmpty());
}

TEST(StandardActionListFiles, ASavedListIsWhatTheNextLoadRuns) {
  TActionFixture f;
  Ref<IActionList> list = f.NewList();
  f.NewRecord(QStringLiteral("jingle"), list)->SetPlaylist(1);
  f.NewRecord(QStringLiteral("automation on"), list);
  SaveStandardActionList(f.instance, salStartup, list);
  // The path is written out by hand instead of asking StandardActionListFileName, so a change of
  // the stored name or folder is noticed.
  EXPECT_TRUE(QFile::exists(f.root.filePath(QStringLiteral("config/StartupActions.vra"))));

  Ref<IActionList> loaded = LoadStandardActionList(f.instance, salStartup);
  ASSERT_EQ(loaded->GetCount(), 2);
  // Equal XML covers the settings too, such as the playlist given to the first action.
  EXPECT_EQ(loaded->GetXML(false), list->GetXML(false));
  loaded->Execute(0, 0);
  EXPECT_EQ(TActionRecorder::Get().Names(), (QStringList{"jingle", "automation on"}));
  // Each list has a file of its own.
  EXPECT_EQ(LoadStandardActionList(f.instance, salShutdown)->GetCount(), 0);
}

TEST(StandardActionListFiles, ABrokenFileIsReportedAsAWarningAndDoesNotStopTheCaller) {
  TActionFixture f;
  const QString file = StandardActionListFileName(f.instance, salOffAir);
  // Well-formed up to the point where it ends, so the first action has already been seen when the
  // parser fails. Nothing of it may be left in the list, which is why the count has to be 0.
  WriteFile(file, "<ActionList><Action Class=\"TestRecord\">");  // cut off
  Ref<IActionList> list = LoadStandardActionList(f.instance, salOffAir);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCount(), 0);
  const QStringList lines = f.LogLinesStartingWith(QStringLiteral("Error loading"));
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Error loading ") + file + QStringLiteral(": "))) << lines[0].toStdString();
  // Something has to follow the prefix: the cause of the failure, whose wording is left open.
  EXPECT_GT(lines[0].size(), (QStringLiteral("Error loading ") + file + QStringLiteral(": ")).size());
  auto entries = f.instance->GetLogger()->GetEntries();
  // Holds the entries for reading during the loop, since the logger may add lines from elsewhere
  // meanwhile.
  TReadScope read(*entries);
  bool warned = false;
  for (int i = 0; i < entries->GetCount(); ++i)
    if (entries->GetItem(i)->GetMessage() == lines[0]) warned = entries->GetItem(i)->GetCategory() == lcWarning;
  EXPECT_TRUE(warned);
}

TEST(StandardActionListFiles, OnAirAndOffAirRunTheirListsOnTheInstancesThread) {
  TActionFixture f;
  // Going on air below is then a real change of state, and nothing is recorded by switching off
  // here.
  if (f.instance->GetOnAir()) f.instance->SetOnAir(false);  // before the lists exist
  for (const auto& [list, name] : {std::pair{salOnAir, "on air"}, std::pair{salOffAir, "off air"}}) {
    Ref<IActionList> actions = f.NewList();
    f.NewRecord(QLatin1String(name), actions);
    SaveStandardActionList(f.instance, list, actions);
  }
  f.instance->SetOnAir(true);
  // Waiting for the first run before switching again fixes the order of the two names; the lists
  // run on another thread, so SetOnAir may return earlier.
  ASSERT_TRUE(TActionRecorder::Get().WaitForRuns(1));
  f.instance->SetOnAir(false);
  ASSERT_TRUE(TActionRecorder::Get().WaitForRuns(2));
  EXPECT_EQ(TActionRecorder::Get().Names(), (QStringList{"on air", "off air"}));
  for (const auto& run : TActionRecorder::Get().Runs()) EXPECT_NE(run.thread, std::this_thread::get_id());
}

TEST(StandardActionListFiles, AFailingActionLeavesABugReportInDebugMode) {
  QTemporaryDir folder;
  // These settings belong to the process and not to the instance, so they are kept here and put
  // back after the checks; other tests would otherwise write their reports into this test's
  // folder.
  const TCrashReportSettings saved = GetCrashReportSettings();
  TCrashReportSettings settings = saved;
  settings.ReportFile = folder.filePath(QStringLiteral("bugreport.txt"));
  SetCrashReportSettings(settings);

  TActionFixture f;
  f.instance->SetOptions(f.instance->GetOptions().Include(goDebugMode));
  Ref<IActionList> list = f.NewList();
  f.NewAction<test::TFailingAction>(list);
  list->Execute(0, 0);
  const QStringList lines = f.LogLines();
  const qsizetype error = lines.indexOf(QStringLiteral("Error executing action Failing step: Device is gone"));
  ASSERT_GE(error, 0);
  // The report line has to follow the error line directly. QStringList::value gives an empty
  // string past the end, so a missing line fails the comparison and does not crash.
  EXPECT_EQ(lines.value(error + 1), QStringLiteral("Bug report saved as ") + settings.ReportFile);
  // While the crash reporter is paused the log line is still expected, but no file is asked for.
  if (!IsCrashReporterPaused()) { EXPECT_TRUE(QFile::exists(settings.ReportFile)); }
  SetCrashReportSettings(saved);
}

}  // namespace
}  // namespace velora
