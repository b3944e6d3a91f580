// The consoles' script API: the Brenvo remote found by its place among the Brenvo remotes, its
// settings read and changed from a script, and its LEDs driven directly over the stand-in console
// library (tests/remotes/stand_in/brenvo_stand_in.c).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "module_script_support.h"
#include "remote_test_support.h"
#include "remotes/brenvo.h"
#include "scripting/shared_api_plugin.h"

namespace velora {
namespace {

class BrenvoScripts : public ::testing::Test {
protected:
  BrenvoScripts() {
    test::RegisterPrint(t_.env.instance);
    scripting::RegisterSharedScriptApi(*dynamic_cast<IInstanceServices&>(*t_.env.instance).GetFactory());
    // Two playlists: two players and three.
    t_.env.instance->playout = TPlayoutConfig{2, {2, 3}, 0};
  }
  ~BrenvoScripts() override {
    t_.controller->SetActive(false);
    t_.controller->Clear();
  }
  std::string Run(const std::string& text) { return test::RunWithPlugins(t_.env.instance, text); }
  Ref<IBrenvoRemote> Remote(int i) { return std::dynamic_pointer_cast<IBrenvoRemote>(t_.controller->GetItem(i)); }

  test::TRemoteTestEnvironment t_{&TBrenvoModule::ModuleClass()};
};

TEST_F(BrenvoScripts, RemotesAreFoundByTheirPlaceAmongTheBrenvoRemotes) {
  const std::string lookups = "begin\n"
                              "  try Print(BrenvoRemote(0).GetSwitchOnCommand(5)); except on E: Exception do Print(E.Message); end;\n"
                              "  try Print(BrenvoRemote(1).GetSwitchOnCommand(5)); except on E: Exception do Print(E.Message); end;\n"
                              "  try BrenvoRemote(-1); except on E: Exception do Print(E.Message); end;\n"
                              "end.\n";
  EXPECT_EQ(Run(lookups), "Unable to locate remote: No such item\nUnable to locate remote: No such item\n"
                          "Unable to locate remote: No such item\n");
  t_.LoadRemotes({{"Type=Brenvo", "Enabled=off", "Switch_5_On=FIRST"}, {"Type=Brenvo", "Switch_5_On=SECOND"}});
  EXPECT_EQ(Run(lookups), "FIRST\nSECOND\nUnable to locate remote: No such item\n");
}

// Every setting a script can change, read back by the script and seen by the remote itself.
TEST_F(BrenvoScripts, SettingsAreReadAndChangedThroughTheInterface) {
  t_.LoadRemotes({{"Type=Brenvo", "Switch_39_Off=TURNED"}});
  EXPECT_EQ(Run("var b: IBrenvoRemote;\nbegin\n  b := BrenvoRemote(0);\n"
                "  Print(b.GetPlayerUSBChannel(1, 2));\n  b.SetPlayerUSBChannel(1, 2, 3);\n  Print(b.GetPlayerUSBChannel(1, 2));\n"
                "  Print(bpoUsePause in b.GetPlayerOptions(1, 2));\n  b.SetPlayerOptions(1, 2, [bpoPFL]);\n"
                "  Print(bpoUsePause in b.GetPlayerOptions(1, 2));\n  Print(bpoPFL in b.GetPlayerOptions(1, 2));\n"
                "  b.SetSwitchOnCommand(BRENVO_SW_USB4_CUE, 'CUE 4');\n  Print(b.GetSwitchOnCommand(38));\n"
                "  Print(b.GetSwitchOffCommand(BRENVO_SW_MAX));\n  b.SetSwitchOffCommand(1, 'ONE OFF');\n"
                "  b.SetReadMode(-1);\n  b.SetEnableLogging(True);\n  Print(b.GetReadMode);\n  Print(b.GetEnableLogging);\n"
                "  b.SetCartwallEnabled(False);\n  Print(b.GetCartwallEnabled);\n"
                "  b.SetCartwallButtons(bcbAandBButtonsHorizontal);\n  Print(b.GetCartwallButtons);\n"
                "  b.SetCartwallLEDColor(psPaused, bcYellow);\n  b.SetCartwallLEDBlink(psPaused, True);\n"
                "  b.SetCartwallLEDBlinkSpeed(psPaused, bbsFast);\n  b.SetCartwallLEDBlinkColor(psPaused, bcRed);\n"
                "  Print(b.GetCartwalLEDColor(psPaused));\n  Print(b.GetCartwalLEDBlink(psPaused));\n"
                "  Print(b.GetCartwalLEDBlinkSpeed(psPaused));\n  Print(b.GetCartwalLEDBlinkColor(psPaused));\n"
                "  b.GetSwitchOnCommand(40);\nend.\n"),
            "0\n3\nTRUE\nFALSE\nTRUE\nCUE 4\nTURNED\n-1\nTRUE\nFALSE\nbcbAandBButtonsHorizontal\n"
            "bcYellow\nTRUE\nbbsFast\nbcRed\n"
            "error: Runtime error: (31,5) Switch 40 out of range (1..39)");
  auto remote = Remote(0);
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->GetPlayerUSBChannel(1, 2), 3);
  EXPECT_EQ(remote->GetPlayerOptions(1, 2), TBrenvoPlayerOptions{bpoPFL});
  EXPECT_EQ(remote->GetPlayerOptions(1, 1), (TBrenvoPlayerOptions{bpoPFL, bpoUsePause}));
  EXPECT_EQ(remote->GetSwitchOnCommand(38), "CUE 4");
  EXPECT_EQ(remote->GetSwitchOffCommand(1), "ONE OFF");
  EXPECT_EQ(remote->GetCartwallButtons(), bcbAandBButtonsHorizontal);
  EXPECT_EQ(remote->GetCartwallLEDConfig(psPaused), (TBrenvoLEDConfig{bcYellow, true, bcRed, bbsFast}));
  // Changing one of a state's four LED settings keeps the other three.
  EXPECT_EQ(Run("begin\n  BrenvoRemote(0).SetCartwallLEDBlink(psPaused, False);\nend.\n"), "");
  EXPECT_EQ(remote->GetCartwallLEDConfig(psPaused), (TBrenvoLEDConfig{bcYellow, false, bcRed, bbsFast}));
  EXPECT_EQ(Run("begin\n  BrenvoRemote(0).GetPlayerUSBChannel(2, 0);\nend.\n").rfind("error: ", 0), 0u);
}

TEST_F(BrenvoScripts, TypesConstantsAndEveryMethodAreDeclared) {
  EXPECT_EQ(Run("begin\n  Print(BRENVO_LED_ALL);\n  Print(BRENVO_SW_LED_24);\n  Print(BRENVO_SW_NONSTOP);\n"
                "  Print(BRENVO_SW_USB1_FADERSTART);\n  Print(BRENVO_SW_USB2_ON);\n  Print(BRENVO_SW_USB4_CUE);\n"
                "  Print(BRENVO_SW_ENCODER_TURN);\n  Print(BRENVO_SW_MIN);\n"
                "  Print(Ord(bcYellow));\n  Print(Ord(bbsFast));\n  Print(Ord(bpoPFL));\n  Print(Ord(bcbAandBButtonsHorizontal));\n"
                "  Print(DefaultBrenvoPlayerOptions);\n  Print(TBrenvoPlayerStates);\n  Print(IID_IBrenvoRemote);\nend.\n"),
            "255\n24\n26\n27\n31\n38\n39\n1\n3\n2\n0\n3\n3\n475\n{2D2E0107-4F01-4E76-8C45-CC13496D765D}\n");
  EXPECT_EQ(test::UnboundMethods("TPSImport_Brenvo"), "");
  std::string messages;
  for (const auto& m : scripting::SharedApiUnitMessages()) messages += m.Text() + "\n";
  EXPECT_EQ(messages, "");
}

// The stand-in's call log, from the same library the remote loads.
struct TBrenvoCallLog {
  TBrenvoCallLog() {
    handle = dlopen("libbrenvo.so", RTLD_NOW);
    if (!handle) return;
    log = reinterpret_cast<const char* (*)()>(dlsym(handle, "standIn_CallLog"));
    clear = reinterpret_cast<void (*)()>(dlsym(handle, "standIn_ClearCallLog"));
  }
  ~TBrenvoCallLog() {
    if (handle) dlclose(handle);
  }
  QStringList Lines() const { return QString::fromLatin1(log()).split(u'\n', Qt::SkipEmptyParts); }

  void* handle = nullptr;
  const char* (*log)() = nullptr;
  void (*clear)() = nullptr;
};

// The LEDs are driven while the console is open; on a stopped remote the calls change nothing.
TEST_F(BrenvoScripts, SetLEDReachesTheConsole) {
  TBrenvoCallLog library;
  ASSERT_TRUE(library.log && library.clear) << dlerror();
  t_.LoadRemotes({{"Type=Brenvo"}});
  const std::string leds = "begin\n  BrenvoRemote(0).SetLED(5, bcGreen);\n"
                           "  BrenvoRemote(0).SetLEDBlink(BRENVO_LED_ALL, bcRed, bcYellow, bbsFast);\nend.\n";
  library.clear();
  EXPECT_EQ(Run(leds), "");
  EXPECT_EQ(library.Lines(), QStringList{});
  t_.controller->SetActive(true);
  ASSERT_TRUE(std::dynamic_pointer_cast<TBrenvoRemote>(Remote(0))->IsStarted()) << t_.errors.Lines().join('\n').toStdString();
  library.clear();
  EXPECT_EQ(Run(leds), "");
  EXPECT_EQ(library.Lines(), (QStringList{"SetLed 5 2", "SetLedBlink 255 1 3 2"}));
}

}  // namespace
}  // namespace velora
