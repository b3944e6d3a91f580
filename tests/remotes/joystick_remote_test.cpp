// The joystick remote on a described 12-button pad whose events the test writes into a pipe, as
// the kernel delivers them from /dev/input/event*.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include "pipe_pad.h"
#include "module_script_support.h"
#include "remote_test_support.h"
#include "remotes/core_remote_module.h"
#include "remotes/joystick.h"
#include "scripting/shared_api_plugin.h"

namespace velora {
namespace {

constexpr int kSynDropped = -1;

class JoystickRemoteTest : public ::testing::Test {
protected:
  JoystickRemoteTest() { SetJoystickSystem(&pad_); }
  ~JoystickRemoteTest() override {
    t_.controller->Clear();
    SetJoystickSystem(nullptr);
  }
  Ref<TJoystickRemote> Start(const QStringList& extra = {}) {
    QStringList section{"Type=Joystick", "Down1=PLAYER 1-1 START", "Up1=PLAYER 1-1 STOP", "Down12=LAST",
                        "Down3=THIRD"};
    t_.LoadRemotes({section + extra});
    t_.controller->SetActive(true);
    return std::dynamic_pointer_cast<TJoystickRemote>(t_.controller->GetItem(0));
  }
  // Writes the records, then button 12 down and up as a marker; what ran before the marker.
  QStringList Run(std::initializer_list<std::pair<int, int>> keys) {
    const qsizetype before = t_.Executed().size();
    pad_.Write(keys);
    pad_.Write({{BTN_TRIGGER + 11, 1}});
    EXPECT_TRUE(t_.WaitForCommand(QStringLiteral("LAST"), std::chrono::seconds(20)));
    pad_.Write({{BTN_TRIGGER + 11, 0}});
    test::PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    QStringList ran = t_.Executed().mid(before);
    ran.removeAll(QStringLiteral("LAST"));
    return ran;
  }

  test::TPipePad pad_;
  test::TRemoteTestEnvironment t_{&TCoreRemoteModule::ModuleClass()};
};

TEST_F(JoystickRemoteTest, ButtonsRunTheirPressedAndReleasedCommands) {
  auto remote = Start();
  ASSERT_TRUE(remote->IsStarted());
  EXPECT_EQ(remote->GetPollInterval(), 10);
  EXPECT_EQ(Run({{BTN_TRIGGER, 1}}), QStringList{"PLAYER 1-1 START"});
  EXPECT_EQ(Run({{BTN_TRIGGER, 0}}), QStringList{"PLAYER 1-1 STOP"});
  // Down and up between two polls: nothing.
  EXPECT_EQ(Run({{BTN_TRIGGER + 2, 1}, {-2, 0}, {BTN_TRIGGER + 2, 0}}), QStringList{});
  // Records after a drop are not trusted: the state is read from the device at the next report.
  pad_.held = {BTN_TRIGGER + 2};
  EXPECT_EQ(Run({{kSynDropped, 0}, {BTN_TRIGGER, 1}}), QStringList{"THIRD"});
  pad_.held.clear();
}

TEST_F(JoystickRemoteTest, AButtonHeldAtTheStartFiresOnce) {
  pad_.held = {BTN_TRIGGER};
  Start();
  EXPECT_EQ(Run({}), QStringList{"PLAYER 1-1 START"});
  EXPECT_EQ(Run({}), QStringList{});
}

TEST_F(JoystickRemoteTest, ActivationErrors) {
  pad_.Unplug();
  Start();
  pad_.Plug();
  auto other = Start({"JoystickID={00000000-1111-2222-3333-444444444444}"});
  EXPECT_FALSE(other->IsStarted());
  const QStringList errors = t_.errors.Lines().filter("(de-)activating");
  ASSERT_EQ(errors.size(), 2);
  EXPECT_EQ(errors[0], "Error (de-)activating object \"Joystick/Gamepad\": No joystick found");
  EXPECT_TRUE(errors[1].startsWith("Error (de-)activating object \"Joystick/Gamepad\": Create: ")) << errors[1].toStdString();
}

// A controller that cannot be read any more is logged once and looked for again; after a re-plug
// its buttons work again.
TEST_F(JoystickRemoteTest, AReadErrorIsLoggedOnceAndTheControllerReopened) {
  Start({"JoystickID=" + pad_.pad.guid});
  EXPECT_EQ(Run({{BTN_TRIGGER, 1}}), QStringList{"PLAYER 1-1 START"});
  pad_.Unplug();
  ASSERT_TRUE(test::PumpUntil([&] { return !t_.errors.Lines().filter("could not be read").isEmpty(); }));
  pad_.Plug();
  test::PumpUntil([] { return false; }, std::chrono::milliseconds(2500));
  // The reopened controller starts from the buttons held then (none).
  EXPECT_EQ(Run({{BTN_TRIGGER + 2, 1}}), QStringList{"THIRD"});
  EXPECT_EQ(t_.errors.Lines().filter("could not be read").size(), 1);
}

// A script holding the joystick remote reaches all six declared methods: the product name of the
// controller the remote uses (chosen by it, too), and the released and pressed command lines.
TEST_F(JoystickRemoteTest, ScriptsReachTheProductNameAndTheCommandLines) {
  test::RegisterPrint(t_.env.instance);
  scripting::RegisterSharedScriptApi(*dynamic_cast<IInstanceServices&>(*t_.env.instance).GetFactory());
  t_.LoadRemotes({{"Type=Joystick", "Down1=PLAYER 1-1 START", "Up1=PLAYER 1-1 STOP", "Down3=THIRD"}});
  const std::string unknown = "{00000000-1111-2222-3333-444444444444}";
  EXPECT_EQ(test::RunWithPlugins(
                t_.env.instance,
                "var j: IJoystickRemote;\nbegin\n  j := Instance.GetRemoteController.GetListItem(0) as IJoystickRemote;\n"
                "  Print(j.GetProductName);\n  Print(j.GetButtonDown.Count);\n  Print(j.GetButtonUp.Count);\n"
                "  Print(j.GetButtonDown.Strings(0));\n  Print(j.GetButtonUp.Strings(0));\n  Print(j.GetButtonDown.Strings(2));\n"
                "  Print(j.GetButtonUp.Strings(2) = '');\n  j.SetProductName('Test pad');\n  Print(j.GetGUID);\n"
                "  try j.SetProductName('Other pad'); except on E: Exception do Print(E.Message); end;\n"
                "  j.SetGUID('" + unknown + "');\n  Print(j.GetProductName = '');\nend.\n"),
            "Test pad\n256\n256\nPLAYER 1-1 START\nPLAYER 1-1 STOP\nTHIRD\nTRUE\n" + pad_.pad.guid.toStdString() +
                "\nNo attached joystick is named \"Other pad\"\nTRUE\n");
  auto remote = std::dynamic_pointer_cast<TJoystickRemote>(t_.controller->GetItem(0));
  EXPECT_EQ(remote->GetGUID().toStdString(), unknown);
  pad_.Unplug();
  remote->SetGUID(QString());
  EXPECT_EQ(remote->GetProductName(), "");
}

TEST(JoystickRemoteSettings, OnlyCommandsThatAreSetAreStored) {
  test::TRemoteTestEnvironment t{&TCoreRemoteModule::ModuleClass()};
  t.LoadRemotes({{"Type=Joystick", "Down1=A", "Up256=B", "PollInterval=25"}});
  auto remote = std::dynamic_pointer_cast<TJoystickRemote>(t.controller->GetItem(0));
  EXPECT_EQ(remote->GetCommands()[255][0], "B");
  EXPECT_EQ(remote->GetPollInterval(), 25);
  EXPECT_EQ(t.controller->GetConfig()->GetItem(0)->GetCommaText(),
            "Type=Joystick,Enabled=on,JoystickID=,PollInterval=25,Down1=A,Up256=B");
}

}  // namespace
}  // namespace velora
