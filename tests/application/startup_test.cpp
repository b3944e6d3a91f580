/*
 * Checks how the program starts, from the raw command line to the process's exit code, in three
 * layers. The first calls the tokenizer, the switch parser, the root folder lookup and the
 * configuration helpers directly. The second runs the start-up routine in this process with a fake
 * main window that leaves what it saw in one shared record. The third launches the built program
 * as a child and judges it by exit code, standard error and the folders it made. Local settings,
 * crash reporter settings and the environment belong to the whole process, so the fixtures that
 * change them put them back; paths come from a temporary folder per test.
 */
#include "application/startup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <thread>

#include "app_test_support.h"
#include "application/audio_device_config.h"
#include "application/crash_report.h"
#include "application/device_lists.h"
#include "application/ini_configuration.h"
#include "application/module.h"
#include "base/clock.h"
#include "common/test_paths.h"
#include "device_fixtures.h"
#include "framework/local_settings.h"
#include "framework/strings.h"
#include "framework/version.h"

namespace velora {
namespace {

// A null list gives an empty result, because the loop tests the reference before it asks for the
// count. Tests can therefore compare the result without a null check of their own.
QStringList Items(const Ref<IStrings>& strings) {
  QStringList items;
  for (int i = 0; strings && i < strings->GetCount(); ++i) items << strings->GetItem(i);
  return items;
}

// Replaces the whole content of an existing file; the parent folder must exist. The bytes go out
// untranslated, so "\r\n" stays as written. The file is closed when the function returns, so code
// that runs next reads the complete content. A failed open ends this helper and marks the test as
// failed, but the calling test goes on.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

// ---- tokenizer

TEST(CommandLineTokenizer, SplitsByTheProgramsOwnRules) {
  struct Case {
    QString text;
    QStringList params;
  };
  // Backslashes count only in a run that ends at a quote: each pair gives one backslash, and an
  // odd one left over makes the quote literal. Three backslashes and a quote thus give one
  // backslash and a quote character. With two and a quote, the quote still opens a group, which is
  // why the blank in "a b" survives.
  const Case cases[] = {
      {R"(a.exe "C:\Program Files\x" y)", {"a.exe", R"(C:\Program Files\x)", "y"}},
      {R"(a \\"a b")", {"a", R"(\a b)"}},  // two backslashes before a quote give one
      {R"(a \"a)", {"a", R"("a)"}},        // an odd run gives a literal quote
      {R"(a a\\b)", {"a", R"(a\\b)"}},     // backslashes not before a quote stay
      {R"(a \\\")", {"a", R"(\")"}},
      {R"(a "" b)", {"a", "", "b"}},  // an empty parameter counts
      {"a b   ", {"a", "b"}},         // trailing blanks give nothing more
      {QStringLiteral(u"a\tb\u0001c\u001fd"),
       {"a", "b", "c", "d"}},            // every character from 1 to 32 separates
      {R"(a x"y z"w)", {"a", "xy zw"}},  // quotes group inside a parameter
      // The backslash makes the closing quote literal: the rest of the line is one parameter.
      {R"(a -rootfolder "D:\Radio\" -mode db)", {"a", "-rootfolder", R"(D:\Radio" -mode db)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.text), c.params) << c.text.toStdString();
}

// The position is carried from call to call, so each call goes on where the last one stopped. The
// first call passes no text target and still gets the length and the advance. Lengths count the
// resulting characters: "d e" with its quotes takes five places in the line but reports 3.
TEST(CommandLineTokenizer, ReportsTheLengthAndStopsWhenOnlyBlanksRemain) {
  const QString text = QStringLiteral("  abc \"d e\"   ");
  int position = 0;
  int length = 99;
  ASSERT_TRUE(NextCommandLineParam(text, position, nullptr, &length));
  EXPECT_EQ(length, 3);
  QString param;
  ASSERT_TRUE(NextCommandLineParam(text, position, &param, &length));
  EXPECT_EQ(param, QStringLiteral("d e"));
  EXPECT_EQ(length, 3);
  // A value no call here would produce, so that the 0 below proves the failing call wrote the
  // length itself and did not just leave the 3 from before.
  length = 99;
  EXPECT_FALSE(NextCommandLineParam(text, position, &param, &length));
  EXPECT_EQ(length, 0);
}

// Quoting must be the exact inverse of splitting, also when the parts are joined into one line.
// The hard cases are the empty argument, which would vanish without quotes, and a backslash at the
// end, which would turn an added closing quote into a literal one and swallow the arguments after
// it.
TEST(CommandLineTokenizer, EveryArgumentSurvivesQuotingWhole) {
  const QStringList arguments = {"plain",        "",          "with blank", R"(ends\)",
                                 R"(D:\Radio\)", R"(x"y)",    R"(\\")",     "tab\there",
                                 R"(\)",         R"(a\\b c)", "-mode",      "Ünïcode ✓"};
  QStringList quoted;
  for (const QString& argument : arguments) quoted << QuoteCommandLineParam(argument);
  EXPECT_EQ(SplitCommandLine(quoted.join(' ')), arguments);
}

// The count leaves out the program itself, hence the minus one. Parameter 0 is compared with the
// target of the executable link and not with the first word of the command line, which may be a
// relative name. An index past the end gives an empty text, not an error.
TEST(CommandLineTokenizer, TheProcessCommandLineHoldsThisProgramsArguments) {
  const QStringList params = SplitCommandLine(ProcessCommandLine());
  ASSERT_FALSE(params.isEmpty());
  EXPECT_EQ(CommandLineParamCount(), params.size() - 1);
  EXPECT_EQ(CommandLineParamStr(0), QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
  EXPECT_EQ(CommandLineParamStr(static_cast<int>(params.size()) + 5), QString());
}

// ---- parser

TEST(CommandLineSwitches, AreMatchedExactlyAndTakeTheNextParameter) {
  struct Case {
    QStringList params;
    QString mode, instance, icon;
    int sleep;
    QStringList others;
  };
  // The parameters here come without the program name. Whatever is not a known switch, or the
  // value of one, lands in the other arguments in its original order. A sleep that is no number or
  // is negative counts as 0 without a warning, and 2147483 is the largest value taken unchanged.
  const Case cases[] = {
      {{"-mode", "db", "-instancename", "Studio 2", "-icontext", "S2", "list.vrp"},
       "db",
       "Studio 2",
       "S2",
       0,
       {"list.vrp"}},
      {{"-ROOTFOLDER", "x", "-Mode", "db"}, "", "", "", 0, {"-ROOTFOLDER", "x", "-Mode", "db"}},
      {{"a", "-mode"}, "", "", "", 0, {"a"}},  // a switch at the end takes the empty text
      {{"-mode", "db", "-mode", "vt", "f.vrp"}, "vt", "", "", 0, {"f.vrp"}},  // the last one wins
      {{"-mode", "-sleep", "3"}, "-sleep", "", "", 0, {"3"}},  // the value is whatever follows
      {{"-sleep", "5"}, "", "", "", 5, {}},
      {{"-sleep", "x"}, "", "", "", 0, {}},
      {{"-sleep", "-4"}, "", "", "", 0, {}},
      {{"-sleep", "2147483"}, "", "", "", kMaxStartupSleepSeconds, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.join(' ').toStdString());
    // Fresh values per case, because the parser writes into the object it is given and a switch
    // absent from this case would keep the value of the case before.
    TStartupValues values;
    QStringList warnings;
    ParseCommandLine(c.params, values, [&](const QString& text) { warnings << text; });
    EXPECT_EQ(values.Mode, c.mode);
    EXPECT_EQ(values.InstanceName, c.instance);
    EXPECT_EQ(values.IconText, c.icon);
    EXPECT_EQ(values.Sleep, c.sleep);
    EXPECT_EQ(Items(values.OtherArguments), c.others);
    EXPECT_TRUE(warnings.isEmpty());
  }
}

TEST(CommandLineSwitches, OutOfRangeSleepIsCutToTheLongestWaitWithAWarning) {
  // One second above the limit, a number too large for 32 bits and one too large for 64 bits. The
  // last must not be mistaken for text that is no number, which would give 0 and no warning.
  for (const char* value : {"2147484", "99999999999", "99999999999999999999999"}) {
    TStartupValues values;
    QStringList warnings;
    ParseCommandLine({"-sleep", value}, values, [&](const QString& text) { warnings << text; });
    EXPECT_EQ(values.Sleep, kMaxStartupSleepSeconds) << value;
    ASSERT_EQ(warnings.size(), 1) << value;
    EXPECT_EQ(
        warnings[0],
        QStringLiteral("Warning: -sleep %1 is out of range; 2147483 seconds are used.").arg(value));
  }
  // Its millisecond count still fits the 32-bit range.
  EXPECT_LE(qint64(kMaxStartupSleepSeconds) * 1000, qint64(INT32_MAX));
}

TEST(CommandLineSwitches, RootFolderIsMadeAbsoluteAgainstTheCurrentFolder) {
  TStartupValues values;
  ParseCommandLine({"-rootfolder", "radio/root"}, values);
  EXPECT_EQ(values.RootFolder, QDir::current().absoluteFilePath(QStringLiteral("radio/root")));
  // Parsed into the same values on purpose: a switch without a value clears the folder set before.
  // The empty text is not made absolute, since that would name the current folder, whereas an
  // empty folder tells the root lookup that nothing was given.
  ParseCommandLine({"-rootfolder"}, values);
  EXPECT_EQ(values.RootFolder, QString());
}

// ---- root folder

class RootFolderResolution : public ::testing::Test {
 protected:
  // Points the data folder into the temporary folder, so that the fallback root is predictable and
  // the user's own data folder plays no part. The program folder starts without "config", because
  // the presence of that folder alone changes the result.
  void SetUp() override {
    savedXdg_ = qgetenv("XDG_DATA_HOME");
    hadXdg_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("xdg"))));
    QDir().mkpath(dir_.filePath(QStringLiteral("program")));
  }
  void TearDown() override {
    // The settings opened by the test are shared by the whole process and name a file that goes
    // away with the temporary folder, so they are closed here for the tests that follow.
    CloseLocalSettings();
    if (hadXdg_)
      qputenv("XDG_DATA_HOME", savedXdg_);
    else
      qunsetenv("XDG_DATA_HOME");
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
  QByteArray savedXdg_;
  // Tells an unset variable from one set to the empty text; the saved bytes look the same for
  // both, and restoring the wrong state would alter the environment for later tests.
  bool hadXdg_ = false;
};

// The sources are added from the weakest to the strongest while the weaker ones stay in place.
// Each expectation thus shows that the new source wins over those before it, which separate
// set-ups would not prove. The results end in a slash whichever source they come from.
TEST_F(RootFolderResolution, FirstHitWinsEndingInTheCommonApplicationDataFolder) {
  const QString program = Path("program");
  const QString release = GetProgramVersionString(false, false);
  // Nothing given: the XDG data folder, the maker's folder and the release.
  EXPECT_EQ(ResolveRootFolder(QString(), program), Path("xdg") + "/T&B ZENTARO/" + release + "/");
  // A "config" folder next to the program makes the program's folder the root.
  QDir().mkpath(program + "/config");
  EXPECT_EQ(ResolveRootFolder(QString(), program), program + "/");
  // The local setting comes before it.
  WriteFile(Path("LocalSettings.ini"),
            "[All]\r\nRootFolder=" + QFile::encodeName(Path("fromsettings")) + "\r\n");
  OpenLocalSettings(Path("LocalSettings.ini"));
  EXPECT_EQ(ResolveRootFolder(QString(), program), Path("fromsettings") + "/");
  // The product's own section comes before "All"; the section name is the product name.
  WriteFile(Path("LocalSettings.ini"), "[All]\r\nRootFolder=/srv/all\r\n[T&B ZENTARO]\r\nRootFolder=/srv/x\r\n");
  EXPECT_EQ(ResolveRootFolder(QString(), program), "/srv/x/");
  // And the command line before everything.
  EXPECT_EQ(ResolveRootFolder(Path("given"), program), Path("given") + "/");
}

// ---- the start-up routine, in this process

// What the test main windows saw.
struct WindowRecord {
  // Carries data both ways: the test sets the last three fields before the start to steer the
  // window, and the window fills the others. It has to live outside the window, which is already
  // destroyed when the start-up returns.
  QString rootFolder, mode, iconText, instanceName, windowClass;
  QStringList arguments;
  bool destroyed = false;
  bool throwInRun = false;
  QString endMessage;  // what Run leaves to say
  int exitCode = 0;    // what Run leaves as the process's exit code
};
// One record for the process, so whatever a start left behind stays until it is replaced by a
// fresh one. The fixture does that before each test; a test with several starts has to do it
// itself where old values could hide a missing window.
WindowRecord& Record() {
  static WindowRecord record;
  return record;
}

class TRecordingWindow final : public TBaseMainWindow {
 public:
  TRecordingWindow(const QString& className, QString root, QString mode, QString icon, QString name)
      : TBaseMainWindow(std::move(root), std::move(mode), std::move(icon), std::move(name)) {
    // Read from the base class's fields and not from the parameters, which were moved from just
    // above. This also shows that the base class kept the values it was handed.
    Record().rootFolder = fRootFolder;
    Record().mode = fMode;
    Record().iconText = fIconText;
    Record().instanceName = fInstanceName;
    Record().windowClass = className;
  }
  ~TRecordingWindow() override { Record().destroyed = true; }
  // The arguments are recorded before the throw, so they are known even for a failing role. With
  // the throw, the end message and exit code keep what the base class gave them.
  void Run(const Ref<IStrings>& arguments) override {
    Record().arguments = Items(arguments);
    if (Record().throwInRun) throw EMessage(QStringLiteral("The role failed"));
    fEndMessage = Record().endMessage;
    fExitCode = Record().exitCode;
  }
};

// The name is captured by value because the factory is called long after this function has
// returned. The window passes it on to the record, which is how a test learns which of the two
// classes was created.
TMainWindowClass RecordingWindowClass(const QString& name) {
  TMainWindowClass cls{name};
  cls.Create = [name](const QString& root, const QString& mode, const QString& icon,
                      const QString& instance) {
    return std::make_unique<TRecordingWindow>(name, root, mode, icon, instance);
  };
  return cls;
}
const TMainWindowClass kPlayoutWindow = RecordingWindowClass(QStringLiteral("TPlayoutMainWindow"));
const TMainWindowClass kDBWindow = RecordingWindowClass(QStringLiteral("TDBMainWindow"));

// A module with nothing but its class identity. The main windows are attached where the class is
// declared for the list, so one module can offer several modes.
class TStartupTestModule final : public TModule {
 public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TStartupTestModule>(
        {ClassIDAttribute(QStringLiteral("StartupTestRoles"))});
    return info;
  }
};

// Offers "playout" with 100 and "db" with 99, so a start without a mode has one clear winner. The
// one listed first has the lower number, which rules out that mere order decides. The list is
// static because the start-up environment holds a pointer to it.
const TModuleClassList& RoleModules() {
  static const TModuleClass roles = TModuleClass::Declare<TStartupTestModule>(
      {ProvidesMainWindowAttribute(QStringLiteral("db"), kDBWindow, 99),
       ProvidesMainWindowAttribute(QStringLiteral("playout"), kPlayoutWindow, 100)});
  static TModuleClassList list;
  // The initialiser of a static runs once, so later calls do not register the module again. The
  // comma expression turns the registration into the value the static needs.
  static const bool registered = (list.Register(roles), true);
  (void)registered;
  return list;
}

class StartApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Record() = WindowRecord();
    // A start redirects the crash reporter to its own root folder. Without the restore in
    // TearDown, later tests would report into a temporary folder that no longer exists.
    savedReporter_ = GetCrashReportSettings();
    QDir().mkpath(Path("program"));
  }
  void TearDown() override { SetCrashReportSettings(savedReporter_); }

  QString Path(const QString& name) const { return dir_.filePath(name); }
  // Takes the full command line, whose first word stands for the program. Messages are collected
  // instead of shown and add up over several starts in one test, so a test either clears them or
  // expects the whole sequence.
  int Start(const QString& commandLine, const TModuleClassList& classes) {
    TStartupEnvironment environment;
    environment.CommandLine = commandLine;
    environment.ProgramFolder = Path("program");
    environment.Classes = &classes;
    environment.ShowMessage = [this](const QString& text) { messages_ << text; };
    return StartApplication(environment);
  }

  QTemporaryDir dir_;
  QStringList messages_;
  TCrashReportSettings savedReporter_;
};

// The folder name holds a blank, so it has to be quoted to stay one parameter. The unknown switch
// is no error: it reaches the role as an argument behind "a.vrp".
TEST_F(StartApplicationTest, CreatesTheFoldersAndHandsTheValuesToTheChosenRole) {
  const QString root = Path("studio root");
  const QString command =
      QStringLiteral(
          "velora -rootfolder %1 -icontext ST -mode db -instancename \"Studio 2\" "
          "a.vrp -unknown")
          .arg(QuoteCommandLineParam(root));
  EXPECT_EQ(Start(command, RoleModules()), 0);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
  EXPECT_EQ(Record().windowClass, QStringLiteral("TDBMainWindow"));
  EXPECT_EQ(Record().rootFolder, root + "/");
  EXPECT_EQ(Record().mode, QStringLiteral("db"));
  EXPECT_EQ(Record().iconText, QStringLiteral("ST"));
  EXPECT_EQ(Record().instanceName, QStringLiteral("Studio 2"));
  EXPECT_EQ(Record().arguments, QStringList({"a.vrp", "-unknown"}));
  EXPECT_TRUE(Record().destroyed);
  EXPECT_TRUE(QFileInfo(root + "/config").isDir());
  // The configuration folder must not be readable for the group or for others, so neither of the
  // two permission bits may remain after the mask.
  EXPECT_EQ(QFileInfo(root + "/config").permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
  // From the start-up on, a crash is reported in the root folder.
  EXPECT_EQ(GetBugReportFile(), root + "/bugreport.txt");
  EXPECT_FALSE(QFileInfo::exists(root + "/bugreport.txt"));
}

TEST_F(StartApplicationTest, WithoutModeTheHighestPriorityRoleStartsAndAModeIsMatchedExactly) {
  EXPECT_EQ(Start(QStringLiteral("velora -rootfolder ") + Path("r"), RoleModules()), 0);
  EXPECT_EQ(Record().windowClass, QStringLiteral("TPlayoutMainWindow"));

  // Without the reset, the class name from the first start would still be there and the check for
  // "no window created" would fail. The mode below differs from the offered one in its first
  // letter's case alone.
  Record() = WindowRecord();
  EXPECT_EQ(
      Start(QStringLiteral("velora -rootfolder ") + Path("r") + " -mode Playout", RoleModules()),
      1);
  EXPECT_EQ(Record().windowClass, QString());
  EXPECT_EQ(messages_,
            QStringList({"Unknown mode \"Playout\": no module offers a main window for it."}));
}

TEST_F(StartApplicationTest, FoldersThatCannotBeMadeEndTheStartWithTheirMessage) {
  // A plain file in the middle of the path, so no folder can be made below it. The second half
  // moves the obstacle one level down: the root exists, but "config" is taken by a file.
  WriteFile(Path("file"), "x");
  EXPECT_EQ(Start(QStringLiteral("velora -rootfolder ") + Path("file") + "/sub", RoleModules()), 1);
  EXPECT_EQ(messages_,
            QStringList({"Fatal: Unable to create root folder " + Path("file") + "/sub/"}));

  messages_.clear();
  QDir().mkpath(Path("root"));
  WriteFile(Path("root/config"), "a file where the folder belongs");
  EXPECT_EQ(Start(QStringLiteral("velora -rootfolder ") + Path("root"), RoleModules()), 1);
  EXPECT_EQ(messages_,
            QStringList({"Fatal: Unable to create config folder " + Path("root") + "/config"}));
  EXPECT_EQ(Record().windowClass, QString());
}

TEST_F(StartApplicationTest, AnErrorOfTheRoleLeavesAfterTheMainWindowWasFreed) {
  Record().throwInRun = true;
  // Caught by hand because two things are checked at the moment the error arrives: its text, and
  // that unwinding has already destroyed the window. The failure after the start covers a start-up
  // that swallows the error and returns.
  try {
    Start(QStringLiteral("velora -rootfolder ") + Path("r"), RoleModules());
    ADD_FAILURE() << "the error did not leave the start-up";
  } catch (const EMessage& error) {
    EXPECT_EQ(error.Message(), QStringLiteral("The role failed"));
    EXPECT_TRUE(Record().destroyed);
  }
}

TEST_F(StartApplicationTest, ARoleThatEndsWithAMessageHasItShownOnceTheMainWindowIsGone) {
  Record().endMessage = QStringLiteral("No module offers a main window.");
  TStartupEnvironment environment;
  environment.CommandLine = QStringLiteral("velora -rootfolder ") + Path("r");
  environment.ProgramFolder = Path("program");
  environment.Classes = &RoleModules();
  // The order can be seen only from inside the callback. After the start has returned the window
  // is gone in either case, so the flag is copied at the moment the message is shown.
  bool destroyedFirst = false;
  environment.ShowMessage = [&](const QString& text) {
    messages_ << text;
    destroyedFirst = Record().destroyed;
  };
  EXPECT_EQ(StartApplication(environment), 1);
  EXPECT_EQ(Record().windowClass, QStringLiteral("TPlayoutMainWindow"));
  EXPECT_EQ(messages_, QStringList({"No module offers a main window."}));
  EXPECT_TRUE(destroyedFirst);
}

TEST_F(StartApplicationTest, TheRolesOwnExitCodeEndsTheProcessUnlessAnEndMessageOverridesIt) {
  struct Case {
    int exitCode;
    QString endMessage;
    int expected;
  };
  // Without a message the role's code passes through, as 3 does. With a message the result is 1,
  // even though the role had asked for 3.
  for (const Case& c : {Case{0, {}, 0}, Case{1, {}, 1}, Case{3, {}, 3}, Case{3, QStringLiteral("Stopped."), 1}}) {
    SCOPED_TRACE(c.exitCode);
    // Reset first and filled afterwards; the other way round the reset would wipe the code and
    // message this case has just set.
    Record() = WindowRecord();
    Record().exitCode = c.exitCode;
    Record().endMessage = c.endMessage;
    messages_.clear();
    EXPECT_EQ(Start(QStringLiteral("velora -rootfolder ") + Path("r"), RoleModules()), c.expected);
    EXPECT_EQ(messages_, c.endMessage.isEmpty() ? QStringList() : QStringList{c.endMessage});
  }
}

// A virtual clock makes even the longest wait, nearly 25 days, testable at once. The start-up
// blocks while it sleeps, so it runs in a second thread and this one moves the time.
TEST_F(StartApplicationTest, SleepWaitsOnTheProcessClockBeforeTheRootFolderIsMade) {
  struct Case {
    const char* value;
    int seconds;
  };
  for (const Case& c : {Case{"5", 5}, Case{"99999999999", kMaxStartupSleepSeconds}}) {
    SCOPED_TRACE(c.value);
    VirtualClock clock;
    ScopedClock scoped(clock);
    // A folder of its own per case, "slept5" and "slept2147483", because the check during the wait
    // needs a root that does not exist yet.
    const QString root = Path(QStringLiteral("slept%1").arg(c.seconds));
    int exitCode = -1;
    std::thread start([&] {
      exitCode = Start(QStringLiteral("velora -sleep %1 -rootfolder %2").arg(c.value, root),
                       RoleModules());
    });
    // Holds until the start-up has really begun to wait. Reading the deadline or moving the clock
    // earlier would race with the other thread.
    ASSERT_TRUE(clock.WaitForWaiters(1));
    EXPECT_EQ(clock.NextDeadline(), std::chrono::seconds(c.seconds));
    EXPECT_FALSE(QFileInfo::exists(root));
    clock.Advance(std::chrono::seconds(c.seconds));
    // The exit code and the messages are written by the other thread, so they may be read only
    // after the join.
    start.join();
    // An out-of-range value is cut, not a failed start.
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(QFileInfo(root + "/config").isDir());
  }
  EXPECT_EQ(
      messages_,
      QStringList({"Warning: -sleep 99999999999 is out of range; 2147483 seconds are used."}));
}

// An empty list fails with or without a mode, but with different texts: a given mode is named, a
// missing one is not. The two messages are compared in the order of the starts.
TEST_F(StartApplicationTest, WithoutRolesTheStartEndsWithTheMessageThatNamesTheMode) {
  const TModuleClassList none;
  EXPECT_EQ(Start(QStringLiteral("velora -rootfolder ") + Path("r") + " -mode foo", none), 1);
  EXPECT_EQ(Start(QStringLiteral("velora -rootfolder ") + Path("r"), none), 1);
  EXPECT_EQ(messages_, QStringList({"Unknown mode \"foo\": no module offers a main window for it.",
                                    "No module offers a main window."}));
}

// ---- crash reporter settings and the audio description

class CrashReporterSettings : public ::testing::Test {
 protected:
  // The settings the tests change are global to the process, so the earlier ones are kept here and
  // put back afterwards, also when a test fails.
  void SetUp() override { saved_ = GetCrashReportSettings(); }
  void TearDown() override { SetCrashReportSettings(saved_); }
  test::TAppTestEnvironment env_;
  TCrashReportSettings saved_;
};

TEST_F(CrashReporterSettings, AreReadFromTheOptionsWithTheirDefaults) {
  IConfiguration& config = env_.instance->Configuration();
  QStringList warnings;
  auto warn = [&](const QString& text) { warnings << text; };
  // Nothing is stored yet, so this call shows the defaults. The timeout is stored in seconds and
  // handed to the reporter in milliseconds: the default gives 60000, and the 15 stored further
  // down gives 15000.
  ConfigureCrashReporter(config, "/radio/", "Playback Assignment:", warn);
  TCrashReportSettings settings = GetCrashReportSettings();
  EXPECT_EQ(settings.ReportFile, QStringLiteral("/radio/bugreport.txt"));
  EXPECT_TRUE(settings.AutoSave);
  EXPECT_TRUE(settings.AutoSaveIfNotSent);
  EXPECT_EQ(settings.FreezeTimeoutMs, 60000);
  EXPECT_TRUE(warnings.isEmpty());
  const QString report = BuildBugReportText(QString());
  EXPECT_TRUE(report.contains("ProgramVersion: v" + GetProgramVersionString(true, true) + "\n"));
  EXPECT_TRUE(report.contains("\n[audio]\nPlayback Assignment:\n"));

  config.WriteString(ccMain, "Options", "BugReportFile", "/var/log/studio.txt");
  config.WriteOnOff(ccMain, "Options", "AutoSaveBugReport", false);
  config.WriteOnOff(ccMain, "Options", "AutoSaveBugReportIfNotSent", false);
  config.WriteInteger(ccMain, "Options", "FreezeTimeout", 15);
  // A second call replaces the settings of the first. The stored report file is an absolute path
  // and is taken as it is, not placed below the root folder.
  ConfigureCrashReporter(config, "/radio/", QString(), warn);
  settings = GetCrashReportSettings();
  EXPECT_EQ(settings.ReportFile, QStringLiteral("/var/log/studio.txt"));
  EXPECT_FALSE(settings.AutoSave);
  EXPECT_FALSE(settings.AutoSaveIfNotSent);
  EXPECT_EQ(settings.FreezeTimeoutMs, 15000);
  EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(CrashReporterSettings, OutOfRangeFreezeTimeoutIsCutWithAWarning) {
  IConfiguration& config = env_.instance->Configuration();
  struct Case {
    int stored;
    int milliseconds;
  };
  // The bounds are 0 and 2147483 seconds. One second more would be 2147484000 milliseconds, above
  // the 32-bit maximum of 2147483647, so the value is cut before it is multiplied. The warning
  // names the stored number and the seconds used instead.
  for (const Case& c : {Case{-5, 0}, Case{2147484, 2147483000}, Case{INT32_MAX, 2147483000}}) {
    QStringList warnings;
    config.WriteInteger(ccMain, "Options", "FreezeTimeout", c.stored);
    ConfigureCrashReporter(config, "/radio/", QString(),
                           [&](const QString& text) { warnings << text; });
    EXPECT_EQ(GetCrashReportSettings().FreezeTimeoutMs, c.milliseconds) << c.stored;
    EXPECT_EQ(warnings,
              QStringList(
                  {QStringLiteral("Warning: FreezeTimeout %1 is out of range; %2 seconds are used.")
                       .arg(c.stored)
                       .arg(c.milliseconds / 1000)}));
  }
}

TEST(AudioDeviceDescription, ListsAssignmentsAndDevicesOfBothSides) {
  test::TAppTestEnvironment env;
  IConfiguration& configuration = env.instance->Configuration();
  // Stored before the device configuration is created, so that the node added for "Player1" is
  // listed with "card2" and not with the default device.
  configuration.WriteString(ccDevices, "Playback", "Player1", "card2");
  Ref<TPlaybackDeviceList> playback = CreateObject<TPlaybackDeviceList>(env.instance, true);
  Ref<TRecordDeviceList> record = CreateObject<TRecordDeviceList>(env.instance, true);
  playback->Add(test::NoAudioPlaybackDevice());
  playback->Add(test::PlaybackDevice("card1", "Card 1"));
  playback->Add(test::PlaybackDevice("card2", "Card 2"));
  record->Add(std::make_shared<test::TTestRecordDevice>("mic", "Microphone"));
  Ref<TAudioDeviceConfig> config = CreateObject<TAudioDeviceConfig>(
      env.instance, configuration, playback, record, QStringList());
  config->AddNode(adtPlayback, 10, "Player1", kDefaultDeviceNode, "Players\\Player1",
                  QString::fromLatin1(IPlaybackDevice::IID), false, false);
  // The default devices are asked for rather than written into the expected text, so the test pins
  // the layout and does not depend on which device is picked as default.
  const QString defaultPlayback = config->GetDefaultDevice(adtPlayback)->GetID();
  const QString defaultRecord = config->GetDefaultDevice(adtRecording)->GetID();
  // The layout is compared to the character: "\r\n" line ends, one blank line after a heading, two
  // between sections and no line end after the last device.
  const QString expected =
      "Playback Assignment:\r\n\r\ndefault=" + defaultPlayback +
      "\r\nPlayer1=card2\r\n\r\n\r\nPlayback Devices:\r\n\r\n"
      "NOAUDIO: NOAUDIO: No audio output\r\ncard1: card1: Card 1\r\ncard2: card2: Card 2\r\n"
      "\r\n\r\nRecord Assignment:\r\n\r\ndefault=" +
      defaultRecord + "\r\n\r\n\r\nRecord Devices:\r\n\r\nmic: mic";
  EXPECT_EQ(DescribeAudioDeviceAssignment(*config, *playback, *record), expected);
}

// ---- the velora program itself

struct ProgramRun {
  int exitCode = -1;
  QProcess::ExitStatus status = QProcess::CrashExit;
  QString errors;
};

// Runs the program to its end and returns what it wrote to standard error, where its messages
// appear. The data folder is redirected, so a run without a root folder switch does not touch the
// user's own files.
ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                      const QString& xdgDataHome) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_DATA_HOME"), xdgDataHome);
  // The machine's own language settings stay out of the messages.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
    environment.remove(QString::fromLatin1(name));
  environment.insert(QStringLiteral("LANG"), QStringLiteral("C"));
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  // False after two minutes, and also when the program could not be started at all.
  EXPECT_TRUE(process.waitForFinished(120000));
  return {process.exitCode(), process.exitStatus(),
          QString::fromLocal8Bit(process.readAllStandardError())};
}

class ProgramStart : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  // The program copied into a folder of its own, so that its neighbours can be chosen.
  QString CopyProgram(const QString& folder) {
    // The copy does not create missing folders, and it refuses to replace an existing file, so
    // each folder can take the program once.
    QDir().mkpath(folder);
    const QString copy = folder + "/velora";
    EXPECT_TRUE(QFile::copy(QString::fromUtf8(test::paths::kProgram), copy));
    return copy;
  }
  QTemporaryDir dir_;
};

TEST_F(ProgramStart, EndsCleanlyWithTheMessageThatNoModuleOffersTheMode) {
  struct Case {
    QStringList extra;
    QString message;
  };
  const Case cases[] = {
      {{"-mode", "foo"}, "Unknown mode \"foo\": no module offers a main window for it.\n"},
      // Modes are matched exactly: the configuration role is "config".
      {{"-mode", "Config"}, "Unknown mode \"Config\": no module offers a main window for it.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.join(' ').toStdString());
    // Both cases use the same root: the first run has to create it, parents included, and the
    // second finds it there. The blank in the name is no problem, since arguments are passed as a
    // list.
    const QString root = Path("new/root folder");
    const ProgramRun run =
        RunProgram(QString::fromUtf8(test::paths::kProgram), QStringList{"-rootfolder", root} + c.extra, Path("xdg"));
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, c.message);
    EXPECT_TRUE(QFileInfo(root + "/config").isDir());
    EXPECT_FALSE(QFileInfo::exists(root + "/bugreport.txt"));
    // With a root given on the command line, the data folder must not even be created.
    EXPECT_FALSE(QFileInfo::exists(Path("xdg")));
  }
}

// The whole of standard error is compared, so the fatal message has to be the last and only
// output; no message about modes may follow it.
TEST_F(ProgramStart, RootFolderThatCannotBeMadeIsFatal) {
  const QString blocked = Path("blocked");
  WriteFile(blocked, "a file, not a folder");
  const ProgramRun run = RunProgram(QString::fromUtf8(test::paths::kProgram), {"-rootfolder", blocked + "/x"}, Path("xdg"));
  EXPECT_EQ(run.status, QProcess::NormalExit);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, "Fatal: Unable to create root folder " + blocked + "/x/\n");
}

// Repeats the lookup order with real runs. A different data folder per run makes its absence
// meaningful: it shows that the fallback was not used as well as the root that won.
TEST_F(ProgramStart,
       WithoutRootFolderSwitchTheRootIsFoundNextToTheProgramInTheSettingsOrInTheDataFolder) {
  const QString release = GetProgramVersionString(false, false);
  // Each run names a mode no module offers, so that the program ends once its root is made.
  const QStringList noWindow{"-mode", "none"};
  // A program folder without "config" and without settings: the XDG data folder.
  const QString plain = CopyProgram(Path("plain"));
  EXPECT_EQ(RunProgram(plain, noWindow, Path("xdg")).exitCode, 1);
  EXPECT_TRUE(QFileInfo(Path("xdg") + "/T&B ZENTARO/" + release + "/config").isDir());

  // A program folder that holds "config" is the root itself.
  const QString portable = CopyProgram(Path("portable"));
  QDir().mkpath(Path("portable/config"));
  EXPECT_EQ(RunProgram(portable, noWindow, Path("xdg2")).exitCode, 1);
  EXPECT_FALSE(QFileInfo::exists(Path("xdg2")));

  // "RootFolder" in the local settings next to the program.
  const QString set = CopyProgram(Path("set"));
  WriteFile(Path("set/LocalSettings.ini"),
            "[All]\r\nRootFolder=" + QFile::encodeName(Path("chosen")) + "\r\n");
  EXPECT_EQ(RunProgram(set, noWindow, Path("xdg3")).exitCode, 1);
  EXPECT_TRUE(QFileInfo(Path("chosen/config")).isDir());
  EXPECT_FALSE(QFileInfo::exists(Path("xdg3")));
}

TEST_F(ProgramStart, CataloguesComeFromTheLocaleSettingAndTheLanguageFromTheGUIConfiguration) {
  // A catalogue of the program's domain in the folder the local setting "Locale" names.
  const QString program = CopyProgram(Path("program"));
  const QString catalogues = Path("catalogues");
  QDir().mkpath(catalogues + "/de/LC_MESSAGES");
  // The message identifier contains the mode name already filled in, so this catalogue translates
  // the text for "foo" and for no other mode. The empty first entry is the header, which declares
  // the encoding.
  WriteFile(Path("de.po"),
            "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
            "msgid \"Unknown mode \\\"foo\\\": no module offers a main window for it.\"\n"
            "msgstr \"Unbekannter Modus \\\"foo\\\": kein Modul bietet ein Hauptfenster dazu an.\"\n");
  // Needs the gettext tool "msgfmt" on the machine. A tool that cannot be started gives a negative
  // result, so that case stops the test here too.
  ASSERT_EQ(
      QProcess::execute("msgfmt", {"-o", catalogues + "/de/LC_MESSAGES/Velora.mo", Path("de.po")}),
      0);
  WriteFile(Path("program/LocalSettings.ini"),
            "[All]\r\nLocale=" + QFile::encodeName(catalogues) + "\r\n");

  // Without a language in the configuration the user's own settings hold (here: none).
  const QString root = Path("root");
  // The catalogue is already in place, so the English text shows that finding one is not enough
  // without a language. The run also creates the root's "config" folder, which the configuration
  // below is written to.
  EXPECT_EQ(RunProgram(program, {"-rootfolder", root, "-mode", "foo"}, Path("xdg")).errors,
            "Unknown mode \"foo\": no module offers a main window for it.\n");

  // The interface language chosen in the GUI configuration.
  {
    // Held in a block of its own, so the test drops its reference to the configuration before the
    // program reads the same folder.
    Ref<IConfiguration> config = CreateIniFileConfiguration(root + "/config/");
    config->WriteString(ccGUI, "General", "Locale", "de");
  }
  EXPECT_EQ(RunProgram(program, {"-rootfolder", root, "-mode", "foo"}, Path("xdg")).errors,
            "Unbekannter Modus \"foo\": kein Modul bietet ein Hauptfenster dazu an.\n");
}

TEST_F(ProgramStart, OutOfRangeSleepDoesNotFailTheStart) {
  // The value is cut and warned about; "-sleep 0" given later means no wait at all.
  const ProgramRun run =
      RunProgram(QString::fromUtf8(test::paths::kProgram),
                 {"-sleep", "99999999999", "-rootfolder", Path("r"), "-sleep", "0", "-mode", "foo"},
                 Path("xdg"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors,
            "Warning: -sleep 99999999999 is out of range; 2147483 seconds are used.\n"
            "Unknown mode \"foo\": no module offers a main window for it.\n");
  EXPECT_TRUE(QFileInfo(Path("r/config")).isDir());
}

}  // namespace
}  // namespace velora
