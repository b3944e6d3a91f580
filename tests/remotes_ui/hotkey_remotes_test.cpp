// The hot-key remotes: the local kind on the offscreen platform with real key events sent to a
// window of the test, the system-wide kind on an Xvfb display of the test's own, where xdotool
// presses the keys while another X client has the focus.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "common/require_all.h"
#include "gui/xvfb_test_support.h"
#include "remotes/remote_test_support.h"
#include "remotes_ui/hotkey_remotes.h"
#include "remotes_ui/remotes_gui_module.h"
#include "x_client.h"

namespace velora {
namespace {

// These tests load remotes from numbered Key and Action lines, press keys and compare the list of
// executed commands with the expected one. A shortcut is a single number, modifier bits plus a key
// code, and the same numbers appear as text in the sections. The local tests send events straight
// to a widget. The system-wide ones build on the same fixture but go through a real X server, so
// DISPLAY has to point to it before the remotes start.
constexpr int kCtrlF1 = 16496;  // 16384 (Ctrl) + 0x70 (F1)
constexpr int kCtrlF2 = 16497;
// 32768 is Alt, 8192 is Shift and 0x41 is the letter A, 41025 in all.
constexpr int kAltShiftA = 32768 + 8192 + 0x41;

class HotkeyRemotes : public ::testing::Test {
protected:
  HotkeyRemotes() : t_({&TRemotesGUIModule::ModuleClass()}) {}

  Ref<IRemote> Remote(int index) { return t_.controller->GetItem(index); }
  void Press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(target, key, modifiers);
    // Lets work that the key press queued run before the next step.
    QCoreApplication::processEvents();
  }
  // Waits for `count` commands, and a moment longer when none more are expected.
  QStringList ExecutedAfter(int count) {
    // Returns as soon as enough commands are there. To show that nothing more comes, a test asks
    // for one too many: ExecutedAfter(3) with two expected waits the full three seconds and then
    // finds two.
    test::PumpUntil([&] { return t_.Executed().size() >= count; }, std::chrono::milliseconds(3000));
    return t_.Executed();
  }

  test::TRemoteTestEnvironment t_;
};

TEST_F(HotkeyRemotes, ShortcutValuesMapToQtKeysAndBack) {
  struct Case {
    int value;
    QString text;
  };
  const Case cases[] = {{kCtrlF1, QStringLiteral("Ctrl+F1")},
                        {kAltShiftA, QStringLiteral("Alt+Shift+A")},
                        {0x60 + 5, QStringLiteral("Num+5")},
                        {0x35, QStringLiteral("5")},
                        {kShortcutCtrl + 0x0D, QStringLiteral("Ctrl+Return")},
                        {0xFF, QString()}};
  for (const Case& c : cases) {
    EXPECT_EQ(ShortcutToText(c.value), c.text) << c.value;
    // 0xFF has no text and so no key to try, which leaves nothing to check on the way back.
    if (c.text.isEmpty()) continue;
    const int qt = QtKeyOfShortcut(c.value);
    // The number from QtKeyOfShortcut holds key and modifiers together, while an event takes them
    // apart, hence the two masks. Qt counts the keypad flag among the modifiers, so it goes with
    // them.
    QKeyEvent event(QEvent::KeyPress, qt & ~Qt::KeyboardModifierMask,
                    Qt::KeyboardModifiers(qt & Qt::KeyboardModifierMask));
    EXPECT_EQ(ShortcutOfKeyEvent(event), c.value) << c.value;
  }
}

TEST_F(HotkeyRemotes, StoredEntriesRoundTripAndABadKeyFailsTheLoad) {
  t_.LoadRemotes({{QStringLiteral("Type=Hotkeys"), QStringLiteral("Key0=16496"), QStringLiteral("Action0=PLAYER 1-1 START"),
                   QStringLiteral("Key1=16497"), QStringLiteral("Action1="), QStringLiteral("Key3=1")},
                  {QStringLiteral("Type=Hotkeys"), QStringLiteral("Key0=abc"), QStringLiteral("Action0=X")}});
  // The second section fails on "abc" and adds no remote, while the first one still loads.
  ASSERT_EQ(t_.controller->GetCount(), 1);
  auto remote = std::dynamic_pointer_cast<IBaseHotkeyRemote>(Remote(0));
  Ref<IStrings> entries = remote->GetShortcuts();
  ASSERT_EQ(entries->GetCount(), 2);  // reading stops at the first missing "Key%d"
  // Each entry carries the shortcut as its data and the command as its text. An empty command, as
  // for Key1, still makes an entry.
  EXPECT_EQ(entries->GetData(0), uint32_t(kCtrlF1));
  EXPECT_EQ(entries->GetItem(0), QStringLiteral("PLAYER 1-1 START"));
  EXPECT_EQ(entries->GetItem(1), QString());
  EXPECT_TRUE(t_.errors.Lines().join(u'\n').contains(QStringLiteral("'abc' is not a valid integer value")))
      << t_.errors.Lines().join(u'\n').toStdString();
  Ref<IConfigValues> config = Remote(0)->GetConfig();
  EXPECT_EQ(config->ReadString(QStringLiteral("Key1"), QString()), QStringLiteral("16497"));
  // The entry under Key3 was not read, so it must not come back renumbered as Key2 either.
  EXPECT_EQ(config->IndexOfName(QStringLiteral("Key2")), -1);
}

TEST_F(HotkeyRemotes, LocalKeysFireBeforeTheFocusedControlExactlyForTheirCombination) {
  t_.LoadRemotes({{QStringLiteral("Type=Hotkeys"), QStringLiteral("Key0=16496"), QStringLiteral("Action0=FIRST"),
                   QStringLiteral("Key1=16497"), QStringLiteral("Action1="), QStringLiteral("Key2=16496"),
                   QStringLiteral("Action2=SECOND")}});
  t_.controller->SetActive(true);
  QLineEdit edit;
  edit.show();
  edit.setFocus();
  // Neither press may fire: one has Shift too many, the other lacks Ctrl.
  Press(&edit, Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
  Press(&edit, Qt::Key_F1, Qt::NoModifier);
  // The empty command still takes its key: "x" after Ctrl+F2 would show whether it came through.
  Press(&edit, Qt::Key_F2, Qt::ControlModifier);
  Press(&edit, Qt::Key_F1, Qt::ControlModifier);
  // Two entries share Ctrl+F1 and both fire, in the order they are listed. The empty command of
  // Ctrl+F2 adds nothing to the list.
  EXPECT_EQ(ExecutedAfter(2), (QStringList{QStringLiteral("FIRST"), QStringLiteral("SECOND")}));
  // A key that belongs to no entry has to reach the edit as usual. The event carries its text
  // because that is what the edit inserts.
  QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(&edit, &typed);
  EXPECT_EQ(edit.text(), QStringLiteral("a"));

  Remote(0)->SetActive(false);
  Press(&edit, Qt::Key_F1, Qt::ControlModifier);
  EXPECT_EQ(ExecutedAfter(3).size(), 2);
}

TEST_F(HotkeyRemotes, EveryRunningLocalRemoteHandlesKeysAndStoppingOneLeavesTheOthers) {
  t_.LoadRemotes({{QStringLiteral("Type=Hotkeys"), QStringLiteral("Key0=16496"), QStringLiteral("Action0=A")},
                  {QStringLiteral("Type=Hotkeys"), QStringLiteral("Key0=16496"), QStringLiteral("Action0=B"),
                   QStringLiteral("Key1=16497"), QStringLiteral("Action1=C")}});
  t_.controller->SetActive(true);
  QLineEdit edit;
  edit.show();
  edit.setFocus();
  Press(&edit, Qt::Key_F1, Qt::ControlModifier);
  EXPECT_EQ(ExecutedAfter(2), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
  // From here Ctrl+F1 adds just the first remote's A, and Ctrl+F2, which only the second one
  // knows, adds nothing. That makes three commands in all.
  Remote(1)->SetEnabled(false);
  Press(&edit, Qt::Key_F1, Qt::ControlModifier);
  Press(&edit, Qt::Key_F2, Qt::ControlModifier);
  EXPECT_EQ(ExecutedAfter(4), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")}));
}

// --- system-wide ---------------------------------------------------------------------------------

class SystemHotkeys : public HotkeyRemotes {
protected:
  void SetUp() override {
    QString error;
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // server or xdotool.
    if (!xvfb_.Start(error)) FAIL() << error.toStdString();
    oldDisplay_ = qgetenv("DISPLAY");
    // The remotes run in this process and find their X server through this variable. The old value
    // is kept for TearDown to put back.
    qputenv("DISPLAY", xvfb_.Display().toLocal8Bit());
    xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool_.isEmpty()) FAIL() << "xdotool is not installed (scripts/setup installs it)";
  }
  void TearDown() override { qputenv("DISPLAY", oldDisplay_); }
  void Key(const QString& keys) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // xdotool is a process of its own and must press its keys on the test's server, so it is given
    // that display by name.
    env.insert(QStringLiteral("DISPLAY"), xvfb_.Display());
    tool.setProcessEnvironment(env);
    tool.start(xdotool_, {QStringLiteral("key"), keys});
    ASSERT_TRUE(tool.waitForFinished(10000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  }

  test::TXvfb xvfb_;
  QByteArray oldDisplay_;
  QString xdotool_;
};

TEST_F(SystemHotkeys, GrabbedKeysFireWhileAnotherProgramHasTheFocusWhateverTheLocks) {
  test::TXClient other(xvfb_.Display().toStdString());
  ASSERT_TRUE(other.Open());
  // With the focus in another client, a key reaches the remote only through its grab.
  other.FocusOwnWindow();
  // X lets one client at a time grab a given key combination, so the remote's own request for
  // Ctrl+F3 will be refused.
  other.GrabWithCtrl("F3");  // the other program was first
  t_.LoadRemotes({{QStringLiteral("Type=SystemHotkeys"), QStringLiteral("Key0=16496"), QStringLiteral("Action0=ONE"),
                   QStringLiteral("Key1=16498"), QStringLiteral("Action1=THREE"), QStringLiteral("Key2=16497"),
                   QStringLiteral("Action2=TWO")}});
  t_.controller->SetActive(true);
  auto remote = std::dynamic_pointer_cast<TSystemHotkeyRemote>(Remote(0));
  ASSERT_TRUE(remote->IsStarted()) << t_.errors.Lines().join(u'\n').toStdString();
  // One flag for each entry, in the order listed: F1, F3, F2. A refused key costs only its own
  // entry, and the remote still starts.
  EXPECT_EQ(remote->Registered(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(t_.errors.Lines().filter(QStringLiteral("system-wide hot key Ctrl+F3 could not be registered")).size(), 1)
      << t_.errors.Lines().join(u'\n').toStdString();

  Key(QStringLiteral("ctrl+F1"));
  Key(QStringLiteral("ctrl+F3"));
  // Ctrl+F3 belongs to the other client and Shift makes this a different combination, so ONE from
  // the first press is all that may arrive.
  Key(QStringLiteral("ctrl+shift+F1"));
  EXPECT_EQ(ExecutedAfter(1), QStringList{QStringLiteral("ONE")});
  // X reports Num Lock and Caps Lock as modifiers too, so a grab for Ctrl alone would miss these
  // presses. Both locks stay on for the two keys that follow.
  Key(QStringLiteral("Num_Lock"));
  Key(QStringLiteral("Caps_Lock"));
  Key(QStringLiteral("ctrl+F2"));
  Key(QStringLiteral("ctrl+F1"));
  EXPECT_EQ(ExecutedAfter(3), (QStringList{QStringLiteral("ONE"), QStringLiteral("TWO"), QStringLiteral("ONE")}));

  t_.controller->SetActive(false);
  Key(QStringLiteral("ctrl+F1"));
  // Stopping has to end the grabs: the wait for a fourth command runs out with three.
  EXPECT_EQ(ExecutedAfter(4).size(), 3);
}

TEST_F(SystemHotkeys, WithoutAnXDisplayTheStartFailsSayingSo) {
  // SetUp has just set the variable, and TearDown sets it again afterwards.
  qunsetenv("DISPLAY");
  t_.LoadRemotes({{QStringLiteral("Type=SystemHotkeys"), QStringLiteral("Key0=16496"), QStringLiteral("Action0=ONE")}});
  t_.controller->SetActive(true);
  // The remote still loads and stays in the controller. Only its start fails, and the error is
  // reported once.
  EXPECT_FALSE(std::dynamic_pointer_cast<TSystemHotkeyRemote>(Remote(0))->IsStarted());
  EXPECT_EQ(t_.errors.Lines().filter(QStringLiteral("need an X11 display")).size(), 1)
      << t_.errors.Lines().join(u'\n').toStdString();
}

}  // namespace
}  // namespace velora
