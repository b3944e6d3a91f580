// The core remote module's script API: the K8055 and IO-Warrior remotes found by their place among
// the remotes of their kind, the declared interfaces all bound, and direct port access over the
// stand-in port library (tests/remotes/stand_in/inpout_stand_in.c), which the test names: the
// library's own name is missing here, as on a machine without it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <thread>

#include "module_script_support.h"
#include "remote_test_support.h"
#include "remotes/core_remote_module.h"
#include "remotes/io_port.h"
#include "remotes/k8055.h"
#include "scripting/shared_api_plugin.h"

namespace velora {
namespace {

class CoreRemoteScripts : public ::testing::Test {
protected:
  CoreRemoteScripts() {
    test::RegisterPrint(t_.env.instance);
    scripting::RegisterSharedScriptApi(*dynamic_cast<IInstanceServices&>(*t_.env.instance).GetFactory());
  }
  ~CoreRemoteScripts() override { SetIOPortLibraryFile(QStringLiteral("libinpout.so")); }
  std::string Run(const std::string& text) { return test::RunWithPlugins(t_.env.instance, text); }

  test::TRemoteTestEnvironment t_{&TCoreRemoteModule::ModuleClass()};
};

TEST_F(CoreRemoteScripts, RemotesAreFoundByTheirPlaceAmongThoseOfTheirKind) {
  t_.LoadRemotes({{"Type=Joystick"},
                  {"Type=K8055", "Enabled=off", "DeviceAddress=1"},
                  {"Type=IOWarrior", "Serial=S7", "On3=ON3"},
                  {"Type=K8055", "DeviceAddress=2"}});
  EXPECT_EQ(Run("var k: IK8055Remote;\nbegin\n"
                "  Print(K8055Remote(0).GetDeviceAddress);\n  Print(K8055Remote(1).GetDeviceAddress);\n"
                "  try K8055Remote(2); except on E: Exception do Print(E.Message); end;\n"
                "  try K8055Remote(-1); except on E: Exception do Print(E.Message); end;\n"
                "  Print(IOWarriorRemote(0).GetSerial);\n"
                "  Print(IOWarriorRemote(0).GetPortOn.Count);\n  Print(IOWarriorRemote(0).GetPortOn.Strings(3));\n"
                "  Print(IOWarriorRemote(0).GetPortOff.Strings(3) = '');\n"
                "  try IOWarriorRemote(1); except on E: Exception do Print(E.Message); end;\n"
                "  k := K8055Remote(0);\n  k.SetCommand(3, True, 'PLAYER 1-1 START');\n  k.SetUpdateInterval(20);\n"
                "  Print(k.GetCommand(3, True));\n  Print(k.GetUpdateInterval);\n"
                "  Print(IID_IK8055Remote);\n  Print(IID_IIOPort);\n"
                "  k.GetCommand(6, True);\nend.\n"),
            "1\n2\nUnable to locate remote: No such item\nUnable to locate remote: No such item\nS7\n56\nON3\nTRUE\n"
            "Unable to locate remote: No such item\nPLAYER 1-1 START\n20\n{AC12427B-6801-4EEA-8F5B-454FA771182E}\n"
            "{428CE516-C168-4C44-A468-D482D12355CC}\nerror: Runtime error: (19,5) Input 6 out of range (1..5)");
  auto disabled = std::dynamic_pointer_cast<IK8055Remote>(t_.controller->GetItem(1));
  ASSERT_TRUE(disabled);
  EXPECT_EQ(disabled->GetCommand(3, true), "PLAYER 1-1 START");
  EXPECT_EQ(disabled->GetUpdateInterval(), 20);
  // Every declared method has its native entry, and the declarations parse without a message.
  EXPECT_EQ(test::UnboundMethods("TPSImport_CoreRemote"), "");
  std::string messages;
  for (const auto& m : scripting::SharedApiUnitMessages()) messages += m.Text() + "\n";
  EXPECT_EQ(messages, "");
}

// A remote's own range checks reach scripts as range errors, which "on E: ERangeError" catches;
// other failures stay plain exceptions that pass such a handler by.
TEST_F(CoreRemoteScripts, RangeErrorsOfTheRemotesAreRangeErrorsInScripts) {
  t_.LoadRemotes({{"Type=K8055"}, {"Type=IOWarrior", "Serial=S7"}});
  struct Case {
    const char* call;
    const char* printed;
  } cases[] = {
      {"K8055Remote(0).GetCommand(6, True)", "range: Input 6 out of range (1..5)"},
      {"K8055Remote(0).SetCommand(0, False, 'X')", "range: Input 0 out of range (1..5)"},
      {"IOWarriorRemote(0).GetPort(56)", "range: Pin 56 out of range (0..55)"},
      {"IOWarriorRemote(0).SetPort(-1, True)", "range: Pin -1 out of range (0..55)"},
      {"K8055Remote(3).GetCommand(1, True)", "other: Unable to locate remote: No such item"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(std::string("begin\n  try\n    ") + c.call +
                  ";\n  except\n    on E: ERangeError do Print('range: ' + E.Message);\n"
                  "    on E: Exception do Print('other: ' + E.Message);\n  end;\nend.\n"),
              std::string(c.printed) + "\n")
        << c.call;
  }
}

// The stand-in's test hooks, from the same library the port objects load.
struct TPortStandIn {
  TPortStandIn() {
    handle = dlopen("libinpout_stand_in.so", RTLD_NOW);
    if (!handle) return;
    setPort = reinterpret_cast<void (*)(unsigned short, unsigned char)>(dlsym(handle, "standIn_SetPort"));
    port = reinterpret_cast<unsigned char (*)(unsigned short)>(dlsym(handle, "standIn_Port"));
    writes = reinterpret_cast<long (*)(unsigned short)>(dlsym(handle, "standIn_Writes"));
    violations = reinterpret_cast<int (*)()>(dlsym(handle, "standIn_Violations"));
  }
  ~TPortStandIn() {
    if (handle) dlclose(handle);
  }
  bool Ready() const { return handle && setPort && port && writes && violations; }

  void* handle = nullptr;
  void (*setPort)(unsigned short, unsigned char) = nullptr;
  unsigned char (*port)(unsigned short) = nullptr;
  long (*writes)(unsigned short) = nullptr;
  int (*violations)() = nullptr;
};

// Without the library every IOPort call raises the loading error, which the script can catch and
// go on; each call tries the load again and logs why it failed. A library without "Out32" fails
// the same way.
TEST_F(CoreRemoteScripts, IOPortWithoutTheLibraryRaisesTheLoadingErrorAtEveryCall) {
  const std::string tries = "begin\n"
                            "  try IOPort($378); except on E: Exception do Print(E.Message); end;\n"
                            "  try IOPort($378).Write(1); except on E: Exception do Print(E.Message); end;\n"
                            "  Print('on');\nend.\n";
  EXPECT_EQ(Run(tries), "Error loading libinpout.so.\nError loading libinpout.so.\non\n");
  ASSERT_TRUE(t_.errors.WaitFor(2));
  EXPECT_EQ(t_.errors.Lines().filter(QStringLiteral("libinpout.so: ")).size(), 2) << t_.errors.Lines().join('\n').toStdString();

  SetIOPortLibraryFile(QStringLiteral("libinpout_partial.so"));
  EXPECT_EQ(Run(tries), "Error loading libinpout_partial.so.\nError loading libinpout_partial.so.\non\n");
  ASSERT_TRUE(t_.errors.WaitFor(4));
  EXPECT_EQ(t_.errors.Lines().filter(QStringLiteral("the entry point Out32 is missing")).size(), 2)
      << t_.errors.Lines().join('\n').toStdString();

  SetIOPortLibraryFile(QStringLiteral("libinpout_stand_in.so"));
  EXPECT_EQ(Run("begin\n  IOPort($378).Write(1);\n  Print(IOPort($378).Read);\nend.\n"), "1\n");
}

TEST_F(CoreRemoteScripts, IOPortReadsWritesAndCombinesTheLowByte) {
  TPortStandIn ports;
  ASSERT_TRUE(ports.Ready()) << dlerror();
  SetIOPortLibraryFile(QStringLiteral("libinpout_stand_in.so"));
  ports.setPort(0x378, 0x80);
  EXPECT_EQ(Run("var p: IIOPort;\nbegin\n  p := IOPort($378);\n"
                "  p.WriteOR(1);\n  Print(p.Read);\n  p.WriteAND($F0);\n  Print(p.Read);\n"
                "  p.WriteXOR($FF);\n  Print(p.Read);\n  p.Write($3C);\n  Print(p.Read);\nend.\n"),
            "129\n128\n127\n60\n");
  EXPECT_EQ(ports.port(0x378), 0x3C);
  EXPECT_EQ(ports.writes(0x378), 4);
  ports.setPort(0xFFFF, 0x01);
  EXPECT_EQ(Run("begin\n  IOPort($FFFF).WriteOR($80);\nend.\n"), "");
  EXPECT_EQ(ports.port(0xFFFF), 0x81);
}

// Two scripts toggling bits of one port at once: every read-modify-write holds the port's lock, so
// no toggle is lost and no access of one falls between the read and write of the other.
TEST_F(CoreRemoteScripts, TwoScriptsCombiningOnePortLoseNoChange) {
  TPortStandIn ports;
  ASSERT_TRUE(ports.Ready()) << dlerror();
  SetIOPortLibraryFile(QStringLiteral("libinpout_stand_in.so"));
  ports.setPort(0x379, 0x00);
  const int violationsBefore = ports.violations();
  auto toggle = [&](int mask, std::string* error) {
    auto script = TVeloraScript::Create(t_.env.instance, nullptr);
    script->Source = QStringLiteral("var p: IIOPort; i: integer;\nbegin\n  p := IOPort($379);\n"
                                    "  for i := 1 to 10000 do p.WriteXOR(%1);\n  for i := 1 to 3 do p.WriteXOR(%1);\nend.\n")
                         .arg(mask);
    try {
      script->Compile();
      script->Execute();
    } catch (const Exception& e) {
      *error = e.Message().toStdString();
    }
  };
  std::string first, second;
  std::thread a(toggle, 1, &first), b(toggle, 2, &second);
  a.join();
  b.join();
  EXPECT_EQ(first, "");
  EXPECT_EQ(second, "");
  // 10,003 toggles of each bit: both end set.
  EXPECT_EQ(ports.port(0x379), 0x03);
  EXPECT_EQ(ports.writes(0x379), 20006);
  EXPECT_EQ(ports.violations(), violationsBefore);
}

}  // namespace
}  // namespace velora
