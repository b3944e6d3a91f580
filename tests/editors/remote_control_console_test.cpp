// The helper windows the main window makes and the remote control console among them: typed
// lines run through the instance's remote controller, and the console logs every command executed,
// whoever sent it, keeping the last 50; closed it only hides, and it reopens where it was.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "application/factory.h"
#include "application/remote_controller.h"
#include "base/clock.h"
#include "editors/tools/helper_window.h"
#include "editors/tools/remote_control_console.h"
#include "editors_test_support.h"
#include "framework/time_values.h"
#include "gui/gui_test_support.h"

namespace velora {
namespace {

using test::Find;
using test::TGUIInstance;

// The console of a fresh instance, as the main window makes it, on a clock that stands still so
// that every logged time is known.
class Console : public ::testing::Test {
 protected:
  // The fixed time is 24 * 365 * 56 + 12 = 490572 hours after the clock's epoch, or 20440 whole
  // days and 12 hours. The clock is put in place before Start(), so the instance and its console
  // live on it from the beginning.
  Console() : clock_(SystemTimePoint(std::chrono::hours(24 * 365 * 56 + 12))), scoped_(clock_) { Start(); }
  ~Console() override { Stop(); }

  // Also called after Stop() within a test to play a second program run: the root folder stays the
  // same, so whatever the first run stored there is found again.
  void Start() {
    gui_ = std::make_unique<TGUIInstance>(root_.path());
    owner_ = std::make_unique<QWidget>();
    windows_ = CreateHelperWindows(gui_->instance, owner_.get());
    // Picks the console out by its type, so its place in the list does not matter. With no console
    // among the windows console_ stays null.
    for (const THelperWindow& w : windows_)
      if (auto* console = dynamic_cast<TRemoteControlConsoleForm*>(w.Window)) console_ = console;
  }
  void Stop() {
    // The owner goes first, while the instance that the helper windows were made for still exists.
    owner_.reset();  // the helper windows go with it
    gui_.reset();
  }
  // Splitting an empty text would otherwise give one empty line; skipping empty parts makes an
  // empty log an empty list.
  QStringList Lines() { return Find<QPlainTextEdit>(console_, "memLog")->toPlainText().split(u'\n', Qt::SkipEmptyParts); }
  // Builds the line the log should hold for text at the current time of the virtual clock. Once
  // the clock has been advanced, it no longer matches lines logged earlier.
  QString Stamp(const QString& text) { return FormatDateTimeEx(QStringLiteral("tt.zzz"), LocalNow()) + ": " + text; }
  // Runs events until the newest line matches or the time limit is reached, so a caller need not
  // know when a command gets executed. The empty test comes first because last() must not be
  // called on an empty list.
  bool LogEndsWith(const QString& text) {
    return test::RunEventsUntil([&] { return !Lines().isEmpty() && Lines().last() == Stamp(text); }, 10000);
  }

  // Declared before scoped_, which refers to it, and therefore destroyed after it.
  VirtualClock clock_;
  ScopedClock scoped_;
  QTemporaryDir root_;
  std::unique_ptr<TGUIInstance> gui_;
  std::unique_ptr<QWidget> owner_;
  std::vector<THelperWindow> windows_;
  // A QPointer turns null when the window is deleted, which is how the tests tell a destroyed
  // console from a hidden one.
  QPointer<TRemoteControlConsoleForm> console_;
};

TEST_F(Console, IsTheCoreModulesHelperWindowMadeHiddenWithoutParent) {
  ASSERT_EQ(windows_.size(), 1u);
  EXPECT_EQ(windows_[0].Description, QStringLiteral("Remote Control Console"));
  ASSERT_TRUE(console_);
  EXPECT_FALSE(console_->isVisible());
  // The owner is not its parent widget, yet the window is deleted along with the owner, as the end
  // of this test shows.
  EXPECT_EQ(console_->parentWidget(), nullptr);
  EXPECT_TRUE(console_->isWindow());
  EXPECT_EQ(console_->windowTitle(), QStringLiteral("Remote Control Console"));
  auto classes = gui_->instance->GetFactory()->GetClasses(QString::fromLatin1(HelperWindowFormKind));
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0]->GetClassID(), QStringLiteral("RemoteControlConsole"));
  EXPECT_EQ(classes[0]->GetClassTypeDescription(), QStringLiteral("Helper window"));
  auto adapter = std::dynamic_pointer_cast<IHelperFormAdapter>(classes[0]);
  ASSERT_TRUE(adapter);
  EXPECT_TRUE(adapter->IsAvailable(gui_->instance));
  // The suggestions are the instance's command list.
  auto* combo = Find<QComboBox>(console_, "cbCommand");
  EXPECT_EQ(combo->count(), gui_->instance->GetCommandList()->GetCount());
  EXPECT_GE(combo->findText(QStringLiteral("BROWSER TOGGLE SELECT")), 0);
  EXPECT_EQ(combo->maxVisibleItems(), 24);
  EXPECT_TRUE(combo->currentText().isEmpty());
  for (const char* name : {"memLog", "pnlInput", "btnExecute"}) EXPECT_TRUE(Find<QWidget>(console_, name)) << name;
  // Going with the owner, the window goes too.
  owner_.reset();
  EXPECT_FALSE(console_);
}

TEST_F(Console, TwoCommandsOnOneLineSentWithEnterAreLoggedInOrder) {
  console_->show();
  auto* combo = Find<QComboBox>(console_, "cbCommand");
  combo->setFocus();
  QTest::keyClicks(combo, QStringLiteral("A;B"));
  QTest::keyClick(combo, Qt::Key_Return);
  ASSERT_TRUE(LogEndsWith("B"));
  EXPECT_EQ(Lines(), (QStringList{Stamp("A"), Stamp("B")}));
  EXPECT_EQ(combo->currentText(), QStringLiteral("A;B")) << "the typed line stays";

  QTest::mouseClick(Find<QPushButton>(console_, "btnExecute"), Qt::LeftButton);
  // The first run already left "B" with the same time at the end, so waiting for the last line
  // would succeed at once. Waiting for four lines shows that the second run was logged.
  ASSERT_TRUE(test::RunEventsUntil([&] { return Lines().size() == 4; }, 10000));
  EXPECT_EQ(Lines().mid(2), (QStringList{Stamp("A"), Stamp("B")}));
}

TEST_F(Console, CommandsFromElsewhereAreLoggedWhileHiddenAndTheLastFiftyKept) {
  Ref<IRemoteController> controller = gui_->instance->GetRemoteController();
  controller->ExecuteCommand(QStringLiteral("AUTOMATION 1 ON"));
  ASSERT_TRUE(LogEndsWith("AUTOMATION 1 ON"));
  EXPECT_FALSE(console_->isVisible());
  // With the automation command before them, 61 lines are logged and 50 kept. The 11 oldest go,
  // that command and C1 to C10, so C11 comes first.
  for (int i = 1; i <= 60; ++i) {
    // Each line a moment later, so that the times tell the lines apart too.
    clock_.Advance(std::chrono::milliseconds(7));
    controller->ExecuteCommand(QStringLiteral("C%1").arg(i));
    // The expected stamp uses the present time of the clock, so the wait has to come before the
    // next Advance().
    if (i % 20 == 0) {
      ASSERT_TRUE(LogEndsWith(QStringLiteral("C%1").arg(i)));
    }
  }
  const QStringList lines = Lines();
  ASSERT_EQ(lines.size(), TRemoteControlConsoleForm::kLogLines);
  // Only the end is compared, because the clock has moved on by 49 * 7 = 343 ms since C11 was sent
  // and Stamp() can no longer give its time.
  EXPECT_TRUE(lines.first().endsWith(": C11")) << lines.first().toStdString();
  EXPECT_EQ(lines.last(), Stamp("C60"));
  console_->show();
  EXPECT_EQ(Lines(), lines);
}

TEST_F(Console, ClosingHidesTheSameWindowWithItsLog) {
  console_->show();
  gui_->instance->GetRemoteController()->ExecuteCommand(QStringLiteral("X"));
  ASSERT_TRUE(LogEndsWith("X"));
  QPointer<TRemoteControlConsoleForm> shown = console_;
  console_->close();
  // Lets anything that close() left in the event queue happen before the window is tested for
  // still being there.
  QApplication::processEvents();
  ASSERT_TRUE(shown);
  EXPECT_FALSE(shown->isVisible());
  shown->show();
  EXPECT_EQ(Lines(), QStringList{Stamp("X")});
}

TEST_F(Console, ReopensWhereItWasWhenTheProgramLastEnded) {
  console_->show();
  console_->move(123, 145);
  console_->resize(410, 290);
  ASSERT_TRUE(test::RunEventsUntil([&] { return console_->pos() == QPoint(123, 145); }, 5000));
  // pos() includes the window frame and geometry() does not, so the rectangle actually reached is
  // kept for the comparison instead of the numbers passed in.
  const QRect placed = console_->geometry();
  Stop();
  // The old window must be gone, or the checks after Start() could be looking at it instead of the
  // new one.
  ASSERT_FALSE(console_);
  Start();
  ASSERT_TRUE(console_);
  console_->show();
  ASSERT_TRUE(test::RunEventsUntil([&] { return console_->geometry() == placed; }, 5000))
      << console_->geometry().x() << "," << console_->geometry().y();
}

}  // namespace
}  // namespace velora
