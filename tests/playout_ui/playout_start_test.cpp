// The playout role's start: which window the roles run, one process per root folder (in-process and
// with the real program), the splash screen, the application icon and the end on SIGTERM/SIGINT.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "audiolib/fixtures.h"
#include "common/test_paths.h"
#include "engine/bass_audio_module.h"
#include "exchange/exchange_module.h"
#include "framework/core_test_support.h"
#include "framework/strings.h"
#include "gui/ui_startup_values.h"
#include "model/core_module.h"
#include "model/playout_instance.h"
#include "playout/playout_module.h"
#include "playout_ui/layout/layout_main_form.h"
#include "playout_ui/layout/layout_skin_module.h"
#include "playout_ui/main/main_form.h"
#include "playout_ui/main/playout_main_window.h"
#include "playout_ui/program/single_process.h"
#include "playout_ui/program/splash_form.h"
#include "studio_fixture.h"

namespace velora {
namespace {

using test::PumpUntil;

// The fixtures' items are made by sox (a missing sox fails the test where everything must be there).
bool HaveSox() { return audio::fixtures::HaveProgram("sox"); }

#define REQUIRE_SOX()                                \
  do {                                               \
    if (!HaveSox()) GTEST_SKIP() << "sox is missing"; \
  } while (0)

// The module classes the in-process role runs load: the playout engine's and the layout module.
void RegisterPlayoutModules() {
  static const bool registered = [] {
    for (const TModuleClass* moduleClass :
         {&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(), &TLayoutSkinModule::ModuleClass(),
          &TPlayoutModule::ModuleClass(), &TPlaylistModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass()})
      RegisterModuleClass(*moduleClass);
    return true;
  }();
  (void)registered;
}

// Lock files and sockets go to a folder of the test's own.
class PlayoutStart : public ::testing::Test {
protected:
  void SetUp() override {
    savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
  }
  void TearDown() override { qputenv("XDG_RUNTIME_DIR", savedRuntime_); }
  QString Path(const QString& name) const { return dir_.filePath(name); }

  QTemporaryDir dir_;
  QTemporaryDir runtime_;
  QByteArray savedRuntime_;
};

// ---- which window a role runs ------------------------------------------------------------------

TEST_F(PlayoutStart, TheProgramsPlayoutRoleRunsTheOperatorInterfaceAndTheLayoutModuleOffersTheDesigner) {
  const TModuleClassList classes{&TCoreModule::ModuleClass(), &TLayoutSkinModule::ModuleClass(),
                                 &TPlayoutModule::ModuleClass(), &TPlaylistModule::ModuleClass()};
  SetPlayoutRoleWindowClass(TPlayoutEngineMainWindow::WindowClass());
  EXPECT_EQ(FindMainWindowClass(classes, QStringLiteral("playout"))->ClassName,
            QStringLiteral("TPlayoutEngineMainWindow"));
  UsePlayoutOperatorInterface();
  struct TCase {
    QString mode;
    QString windowClass;
  };
  const TCase cases[] = {
      {QString(), QStringLiteral("TPlayoutMainWindow")},
      {QStringLiteral("playout"), QStringLiteral("TPlayoutMainWindow")},
      {QStringLiteral("designer"), QStringLiteral("TDesignerMainWindow")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.mode.toStdString());
    const TMainWindowClass* found = FindMainWindowClass(classes, c.mode);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->ClassName, c.windowClass);
  }
}

// ---- one process per root folder ---------------------------------------------------------------

TEST_F(PlayoutStart, RootFoldersAreOneWhenTheirCanonicalPathsAreEqualWithCaseKept) {
  ASSERT_TRUE(QDir().mkpath(Path("root")));
  ASSERT_TRUE(QDir().mkpath(Path("Root")));
  ASSERT_TRUE(QFile::link(Path("root"), Path("link")));
  ASSERT_TRUE(QDir().mkpath(Path("sub")));
  const QString name = SingleProcessName(Path("root"));
  EXPECT_TRUE(name.startsWith(QStringLiteral("T&B ZENTARO ")));
  EXPECT_EQ(name.size(), 12 + 32);
  struct TCase {
    QString other;
    bool same;
  };
  const TCase cases[] = {
      {Path("root"), true},
      {Path("root") + "/", true},
      {Path("link"), true},
      {Path("sub/../root"), true},
      {Path("Root"), false},
      {Path("sub"), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.other.toStdString());
    EXPECT_EQ(SingleProcessName(c.other) == name, c.same);
  }
}

TEST_F(PlayoutStart, ALaterGuardOnTheFolderAsksTheFirstToComeForwardAndLeftoversBlockNothing) {
  const QString name = SingleProcessName(Path("root"));
  {
    // What a killed process leaves: the lock file (nobody holds its lock) and a socket file nobody
    // listens on.
    TSingleProcessGuard dead(name);
    QFile lock(dead.LockFileName());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    QFile socket(dead.SocketName());
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
  }
  TSingleProcessGuard first(name);
  int requests = 0;
  first.OnRestoreRequest = [&] { ++requests; };
  ASSERT_EQ(first.Acquire(0), TSingleProcessGuard::TResult::First);

  TSingleProcessGuard second(name);
  EXPECT_EQ(second.Acquire(), TSingleProcessGuard::TResult::Running);
  EXPECT_TRUE(PumpUntil([&] { return requests == 1; }));

  // Another folder is not held.
  TSingleProcessGuard other(SingleProcessName(Path("Root")));
  EXPECT_EQ(other.Acquire(0), TSingleProcessGuard::TResult::First);
}

TEST_F(PlayoutStart, AHolderThatDoesNotAnswerEndsTheLaterStartWithoutTakingTheFolder) {
  const QString name = SingleProcessName(Path("root"));
  TSingleProcessGuard first(name);
  ASSERT_EQ(first.Acquire(0), TSingleProcessGuard::TResult::First);
  // The socket goes, the lock stays: the holder hangs or is on its way out.
  QFile::remove(first.SocketName());
  TSingleProcessGuard second(name);
  EXPECT_EQ(second.Acquire(200), TSingleProcessGuard::TResult::NoAnswer);
}

// ---- the real program ---------------------------------------------------------------------------

class PlayoutProgram : public PlayoutStart {
protected:
  void SetUp() override {
    PlayoutStart::SetUp();
    test::TStudioFixtureOptions options;
    options.Playlists = 1;
    options.PlayersPerPlaylist = 2;
    options.ItemsPerDefaultPlaylist = 2;
    options.AudioFiles = 1;
    options.AudioSeconds = 2;
    root_ = Path("studio");
    if (!HaveSox()) return;
    test::MakeStudioFixture(root_, options);
    Ref<IConfiguration> config = CreateIniFileConfiguration(root_ + QStringLiteral("/config/"));
    config->WriteString(ccMain, QStringLiteral("SystemLogFile"), QStringLiteral("Filename"), LogFile());
  }
  QString LogFile() const { return dir_.filePath(QStringLiteral("system.log")); }
  QString Log() const {
    QFile file(LogFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  std::unique_ptr<QProcess> Start(QString root = {}) {
    if (root.isEmpty()) root = root_;
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), Path("xdg"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    process->setProcessEnvironment(environment);
    process->start(QString::fromUtf8(test::paths::kProgram), QStringList{QStringLiteral("-rootfolder"), root});
    EXPECT_TRUE(process->waitForStarted());
    return process;
  }
  // A process holds the folder's lock. (Only the lock is tried, never the socket: a probe that
  // listened could be taken for the holder by a program starting meanwhile; a lock taken for a
  // moment only makes it try again.)
  bool Holds() {
    const QByteArray lockFile = QFile::encodeName(TSingleProcessGuard(SingleProcessName(root_)).LockFileName());
    const int fd = ::open(lockFile.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
  }
  static bool EndsNormally(QProcess& process, int exitCode) {
    if (!process.waitForFinished(120000)) return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == exitCode;
  }

  QString root_;
};

TEST_F(PlayoutProgram, ASecondStartOnTheFolderBringsTheFirstForwardAndEndsWithoutStartingTheEngine) {
  REQUIRE_SOX();
  // The first holder is this test, so that its restore request can be seen.
  TSingleProcessGuard first(SingleProcessName(root_));
  int requests = 0;
  first.OnRestoreRequest = [&] { ++requests; };
  ASSERT_EQ(first.Acquire(0), TSingleProcessGuard::TResult::First);

  // The same folder written with a trailing delimiter.
  std::unique_ptr<QProcess> second = Start(root_ + QLatin1Char('/'));
  ASSERT_TRUE(PumpUntil([&] { return second->state() == QProcess::NotRunning; }));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
  EXPECT_TRUE(PumpUntil([&] { return requests == 1; }));
  EXPECT_FALSE(Log().contains(QStringLiteral("Starting Engine...")));
}

TEST_F(PlayoutProgram, OfTwoSimultaneousStartsOneRunsAndATerminationSignalEndsItWithExitCodeZero) {
  REQUIRE_SOX();
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    QFile::remove(LogFile());
    std::unique_ptr<QProcess> a = Start();
    std::unique_ptr<QProcess> b = Start();
    // One of them ends at once, exit code 0; the other keeps the folder.
    ASSERT_TRUE(PumpUntil([&] { return a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning; }));
    QProcess& ended = a->state() == QProcess::NotRunning ? *a : *b;
    QProcess& running = &ended == a.get() ? *b : *a;
    EXPECT_EQ(ended.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ended.exitCode(), 0) << ended.readAllStandardError().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return Log().contains(QStringLiteral("Initializing Players...")); }));
    EXPECT_EQ(running.state(), QProcess::Running);
    EXPECT_TRUE(Holds());

    ::kill(pid_t(running.processId()), signal);
    EXPECT_TRUE(EndsNormally(running, 0)) << running.readAllStandardError().toStdString();
    // Only one of them started its engine.
    EXPECT_EQ(Log().count(QStringLiteral("Starting Engine...")), 1) << Log().toStdString();
    EXPECT_FALSE(Holds());
  }
}

TEST_F(PlayoutProgram, AKilledProcessDoesNotBlockTheNextStart) {
  REQUIRE_SOX();
  std::unique_ptr<QProcess> killed = Start();
  ASSERT_TRUE(PumpUntil([&] { return Holds(); }));
  killed->kill();
  ASSERT_TRUE(killed->waitForFinished());
  EXPECT_FALSE(Holds());

  QFile::remove(LogFile());
  std::unique_ptr<QProcess> next = Start();
  // Up: it holds the folder and started its engine.
  ASSERT_TRUE(PumpUntil([&] { return Holds() && Log().contains(QStringLiteral("Starting Engine...")); }));
  EXPECT_EQ(next->state(), QProcess::Running);
  ::kill(pid_t(next->processId()), SIGTERM);
  EXPECT_TRUE(EndsNormally(*next, 0)) << next->readAllStandardError().toStdString();
}

// An error logged during the start opens the "Startup Errors" dialog over the new main form, in a
// loop of its own before the program's loop runs; a termination signal while it is open still
// ends the program normally, with exit code 0.
TEST_F(PlayoutProgram, ATerminationSignalEndsTheProgramWhileTheStartupErrorsAreShown) {
  REQUIRE_SOX();
  {
    QFile events(root_ + QStringLiteral("/config/events.vre"));
    ASSERT_TRUE(events.open(QIODevice::WriteOnly));
    events.write("not an event list");
  }
  QFile::remove(LogFile());
  std::unique_ptr<QProcess> program = Start();
  ASSERT_TRUE(PumpUntil([&] { return Log().contains(QStringLiteral("Error loading event list")); }));
  // The form shows and opens the dialog, which waits for an answer that never comes.
  EXPECT_FALSE(PumpUntil([&] { return program->state() == QProcess::NotRunning; }, std::chrono::seconds(3)));
  ::kill(pid_t(program->processId()), SIGTERM);
  EXPECT_TRUE(EndsNormally(*program, 0)) << program->readAllStandardError().toStdString();
  EXPECT_FALSE(Holds());
}

// ---- the role in this process: splash, icon, design mode -----------------------------------------

class PlayoutRoleRun : public PlayoutProgram {
protected:
  void SetUp() override {
    PlayoutProgram::SetUp();
    RegisterPlayoutModules();
  }
  void Setting(const QString& category, const QString& section, const QString& key, const QString& value) {
    CreateIniFileConfiguration(root_ + QStringLiteral("/config/"))->WriteString(category, section, key, value);
  }

  // What the role showed while its main form was made.
  struct TSeen {
    bool formMade = false;
    bool splash = false;
    QString splashStatus;
    QString splashVersion;
    QSize splashSize;
    bool instancePublished = false;
    bool designMode = false;
    QString skinCategory;
    bool layoutForm = false;
  };
  template <class TWindow>
  TSeen Run(const QString& iconText = {}) {
    TSeen seen;
    TWindow window(root_ + QLatin1Char('/'), QString(), iconText, QString());
    window.OnFormCreated = [&](TMainForm& form) {
      seen.formMade = true;
      if (TSplashForm* splash = SplashForm()) {
        seen.splash = true;
        seen.splashStatus = splash->lblStatus->text();
        seen.splashVersion = splash->lblVersion->text();
        seen.splashSize = splash->size();
      }
      seen.instancePublished = CurrentPlayoutInstance() != nullptr;
      seen.designMode = LayoutDesignMode();
      seen.skinCategory = SkinCategory();
      seen.layoutForm = dynamic_cast<TLayoutMainForm*>(&form) != nullptr;
      QTimer::singleShot(0, &form, [&form] { form.CloseWithoutQuestions(); });
    };
    window.Run(TStringsAdapter::Create());
    EXPECT_EQ(CurrentPlayoutInstance(), nullptr);
    EXPECT_EQ(SplashForm(), nullptr);
    return seen;
  }
};

TEST_F(PlayoutRoleRun, TheSplashShowsUnlessAnIconTextIsGivenOrTheOptionIsOff) {
  REQUIRE_SOX();
  struct TCase {
    QString iconText;
    QString option;  // "SplashScreen" in the options; empty: the default (on)
    bool splash;
  };
  const TCase cases[] = {
      {QString(), QString(), true},
      {QString(), QStringLiteral("on"), true},
      {QString(), QStringLiteral("off"), false},
      {QStringLiteral("ST"), QString(), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE((c.iconText + "/" + c.option).toStdString());
    if (!c.option.isEmpty()) Setting(ccMain, QStringLiteral("Options"), QStringLiteral("SplashScreen"), c.option);
    const TSeen seen = Run<TPlayoutMainWindow>(c.iconText);
    EXPECT_TRUE(seen.formMade);
    EXPECT_TRUE(seen.instancePublished);
    EXPECT_EQ(seen.splash, c.splash);
    if (c.splash) {
      EXPECT_EQ(seen.splashVersion, QStringLiteral("Version 0.1.0 Build 1"));
      EXPECT_EQ(seen.splashSize, QSize(404, 348));
    }
  }
}

TEST_F(PlayoutRoleRun, TheDesignerRunsInDesignModeAndThePlayoutRoleDoesNot) {
  REQUIRE_SOX();
  // With the layout module loaded the skin category is "skin", and a layout switches design mode
  // off for the playout role.
  Setting(ccLayout, QStringLiteral("General"), QStringLiteral("Version"), QStringLiteral("1"));
  const TSeen designer = Run<TDesignerMainWindow>();
  EXPECT_TRUE(designer.designMode);
  EXPECT_EQ(designer.skinCategory, QStringLiteral("skin"));
  EXPECT_TRUE(designer.layoutForm);
  const TSeen playout = Run<TPlayoutMainWindow>();
  EXPECT_FALSE(playout.designMode);
  EXPECT_TRUE(playout.layoutForm);
  // Without a layout (the designer's "Automatic layout" erased it) the next start is automatic.
  CreateIniFileConfiguration(root_ + QStringLiteral("/config/"))->EraseCategory(ccLayout);
  EXPECT_FALSE(Run<TPlayoutMainWindow>().layoutForm);
  EXPECT_TRUE(Run<TDesignerMainWindow>().layoutForm);
}

// Minimised, or minimised into the notification area (the window hidden, the tray icon showing):
// either way a later start on the folder brings the running main form back.
TEST_F(PlayoutRoleRun, ALaterStartOnTheFolderRestoresTheMainFormFromMinimisedOrTheTray) {
  REQUIRE_SOX();
  for (const bool tray : {false, true}) {
    SCOPED_TRACE(tray ? "in the tray" : "minimised");
    Setting(ccGUI, QStringLiteral("MainWindow"), QStringLiteral("MinimizeToTray"),
            tray ? QStringLiteral("on") : QStringLiteral("off"));
    TPlayoutMainWindow window(root_ + QLatin1Char('/'), QString(), QString(), QString());
    TSingleProcessGuard::TResult later = TSingleProcessGuard::TResult::First;
    bool restored = false;
    bool trayIconGone = false;
    window.OnFormCreated = [&](TMainForm& form) {
      QTimer::singleShot(0, &form, [&] {
        form.showMinimized();
        ASSERT_TRUE(form.isMinimized());
        if (tray) {
          // Where the form goes with a notification area (the offscreen platform has none).
          ASSERT_NE(form.TrayIcon(), nullptr);
          form.TrayIcon()->show();
          form.hide();
        }
        // What a later process on the folder does; the running role serves it in its loop.
        TSingleProcessGuard guard(MainWindowClassName());
        later = guard.Acquire();
        restored = PumpUntil([&] { return !form.isMinimized() && form.isVisible(); }, std::chrono::seconds(10));
        trayIconGone = !form.TrayIcon() || !form.TrayIcon()->isVisible();
        form.CloseWithoutQuestions();
      });
    };
    window.Run(TStringsAdapter::Create());
    EXPECT_EQ(later, TSingleProcessGuard::TResult::Running);
    EXPECT_TRUE(restored);
    EXPECT_TRUE(trayIconGone);
    EXPECT_EQ(MainWindowClassName(), SingleProcessName(root_));
  }
}

TEST_F(PlayoutRoleRun, TheConfiguredIconBecomesTheApplicationsAndAnUnreadableOneEndsTheStart) {
  REQUIRE_SOX();
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(Path("icon.png")));
  Setting(ccGUI, QStringLiteral("Instance"), QStringLiteral("Icon"), Path("icon.png"));
  QApplication::setWindowIcon(QIcon());
  EXPECT_TRUE(Run<TPlayoutMainWindow>().formMade);
  EXPECT_FALSE(QApplication::windowIcon().isNull());

  QFile broken(Path("broken.png"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("no picture");
  broken.close();
  Setting(ccGUI, QStringLiteral("Instance"), QStringLiteral("Icon"), Path("broken.png"));
  TPlayoutMainWindow window(root_ + QLatin1Char('/'), QString(), QString(), QString());
  bool formMade = false;
  window.OnFormCreated = [&](TMainForm&) { formMade = true; };
  EXPECT_THROW(window.Run(TStringsAdapter::Create()), Exception);
  EXPECT_FALSE(formMade);
  // The engine never started.
  EXPECT_EQ(std::dynamic_pointer_cast<IPlayoutInstance>(window.Instance())->GetPlaybackControlCount(), 0);
}

// ---- the splash form -----------------------------------------------------------------------------

TEST_F(PlayoutStart, TheSplashStartsWithItsOwnStatusThenFollowsEachNewStatusLineAndGoesWhenItsTimeIsUp) {
  static const TModuleClassList classes{&TCoreModule::ModuleClass()};
  ASSERT_TRUE(QDir().mkpath(Path("root/config")));
  Ref<TInstanceData> instance = TInstanceData::Create(Path("root"), {}, {}, {}, &classes);
  instance->Initialize();
  Ref<ILogger> logger = instance->GetLogger();
  auto settle = [&] {
    // A marker line logged now arrives after every line before it.
    logger->SystemLog(lcDebug, QStringLiteral("marker"), true);
    return PumpUntil([&] {
      Ref<ILogEntryList> entries = logger->GetEntries();
      TReadScope read(*entries);
      return entries->GetCount() > 0 &&
             entries->GetItem(entries->GetCount() - 1)->GetMessage() == QStringLiteral("marker");
    });
  };
  logger->SystemLog(lcStatus, QStringLiteral("Loading things..."));
  ASSERT_TRUE(settle());

  QPointer<TSplashForm> splash = TSplashForm::Splash(instance);
  ASSERT_EQ(SplashForm(), splash.data());
  EXPECT_TRUE(splash->isVisible());
  // The newest status line was read at creation, and then the splash's own text replaced it.
  EXPECT_EQ(splash->lblStatus->text(), QStringLiteral("Initializing..."));
  EXPECT_EQ(splash->lblVersion->text(), QStringLiteral("Version 0.1.0 Build 1"));

  struct TLine {
    TLogCategory category;
    QString text;
    QString shown;
  };
  const TLine lines[] = {
      {lcStatus, QStringLiteral("Starting Engine..."), QStringLiteral("Starting Engine...")},
      {lcInfo, QStringLiteral("an information"), QStringLiteral("Starting Engine...")},
      {lcError, QStringLiteral("an error"), QStringLiteral("Starting Engine...")},
      {lcStatus, QStringLiteral("Initializing Players..."), QStringLiteral("Initializing Players...")},
  };
  for (const TLine& line : lines) {
    SCOPED_TRACE(line.text.toStdString());
    logger->SystemLog(line.category, line.text);
    ASSERT_TRUE(settle());
    // The splash's queue is served on this thread.
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(splash->lblStatus->text(), line.shown);
  }
  TSplashForm::SetStatus(QStringLiteral("set directly"));
  EXPECT_EQ(splash->lblStatus->text(), QStringLiteral("set directly"));

  // It closes itself 3000 ms after it was made (here made to fire at once).
  EXPECT_EQ(splash->tim_Close->interval(), 3000);
  EXPECT_TRUE(splash->tim_Close->isActive());
  splash->tim_Close->start(0);
  EXPECT_TRUE(PumpUntil([&] { return splash.isNull(); }));
  EXPECT_EQ(SplashForm(), nullptr);
  TSplashForm::SetStatus(QStringLiteral("nobody shows this"));  // nothing to do, nothing breaks

  instance->Finalize();
}

}  // namespace
}  // namespace velora
