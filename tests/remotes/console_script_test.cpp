// The consoles' script API: the Brenvo remote found by its place among the Brenvo remotes, its
// settings read and changed from a script, and its LEDs driven directly over the stand-in console
// library (tests/remotes/stand_in/brenvo_stand_in.c); the Tessik and Dovrane remotes likewise, and
// a script using both consoles' units at once.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "module_script_support.h"
#include "remote_test_support.h"
#include "remotes/brenvo.h"
#include "remotes/tessik.h"
#include "scripting/shared_api_plugin.h"

namespace velora {
namespace {

// GoogleTest builds a new fixture for each test, so remotes and settings changed by one script
// don't carry over to the next test. Tests load remotes through t_, run script text against the
// same instance, then compare what the script printed with what the remote objects report.
class BrenvoScripts : public ::testing::Test {
protected:
  // Print and the shared API are registered on the instance before any script is run, since the
  // scripts call Print and functions such as BrenvoRemote by name. The playout set here decides
  // which playlist and player indexes are valid in the tests.
  BrenvoScripts() {
    test::RegisterPrint(t_.env.instance);
    scripting::RegisterSharedScriptApi(*dynamic_cast<IInstanceServices&>(*t_.env.instance).GetFactory());
    // Two playlists: two players and three.
    t_.env.instance->playout = TPlayoutConfig{2, {2, 3}, 0};
  }
  // Remotes are stopped before they are removed from the controller. This body runs before t_ is
  // destroyed, so the controller is still there for both calls.
  ~BrenvoScripts() override {
    t_.controller->SetActive(false);
    t_.controller->Clear();
  }
  // Returns everything the script printed, one line per Print. If the script fails, the error text
  // follows whatever was printed before it, so one string comparison covers both.
  std::string Run(const std::string& text) { return test::RunWithPlugins(t_.env.instance, text); }
  // The index counts the controller's items of whatever type, whereas a script's BrenvoRemote(i)
  // counts Brenvo remotes alone. The cast gives null for an item of another type, hence the
  // ASSERT_TRUE where the result is kept.
  Ref<IBrenvoRemote> Remote(int i) { return std::dynamic_pointer_cast<IBrenvoRemote>(t_.controller->GetItem(i)); }

  test::TRemoteTestEnvironment t_{&TBrenvoModule::ModuleClass()};
};

TEST_F(BrenvoScripts, RemotesAreFoundByTheirPlaceAmongTheBrenvoRemotes) {
  // Each lookup has its own try block, so a failed one prints its message and the next still runs.
  // The same text is run with no remotes loaded and then with two.
  const std::string lookups = "begin\n"
                              "  try Print(BrenvoRemote(0).GetSwitchOnCommand(5)); except on E: Exception do Print(E.Message); end;\n"
                              "  try Print(BrenvoRemote(1).GetSwitchOnCommand(5)); except on E: Exception do Print(E.Message); end;\n"
                              "  try BrenvoRemote(-1); except on E: Exception do Print(E.Message); end;\n"
                              "end.\n";
  EXPECT_EQ(Run(lookups), "Unable to locate remote: No such item\nUnable to locate remote: No such item\n"
                          "Unable to locate remote: No such item\n");
  // The first remote is disabled and still takes place 0, so switching a remote off doesn't shift
  // the places of those after it.
  t_.LoadRemotes({{"Type=Brenvo", "Enabled=off", "Switch_5_On=FIRST"}, {"Type=Brenvo", "Switch_5_On=SECOND"}});
  EXPECT_EQ(Run(lookups), "FIRST\nSECOND\nUnable to locate remote: No such item\n");
}

// Every setting a script can change, read back by the script and seen by the remote itself.
TEST_F(BrenvoScripts, SettingsAreReadAndChangedThroughTheInterface) {
  t_.LoadRemotes({{"Type=Brenvo", "Switch_39_Off=TURNED"}});
  // Playlists and players count from 0 here, so (1, 2) is the third player of the second playlist.
  // Most settings are changed and then read back within the script. The last call asks for switch
  // 40, one past the highest, and ends the script with the error that closes the expected text;
  // (31,5) is the script line and column of that call.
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
  // Player (1, 1) was not touched by the script and still has the default options, which shows
  // that the change to (1, 2) stayed with that one player.
  EXPECT_EQ(remote->GetPlayerOptions(1, 1), (TBrenvoPlayerOptions{bpoPFL, bpoUsePause}));
  EXPECT_EQ(remote->GetSwitchOnCommand(38), "CUE 4");
  EXPECT_EQ(remote->GetSwitchOffCommand(1), "ONE OFF");
  EXPECT_EQ(remote->GetCartwallButtons(), bcbAandBButtonsHorizontal);
  // The fields are colour, blink, blink colour and blink speed, in that order, while the script
  // set the speed before the blink colour.
  EXPECT_EQ(remote->GetCartwallLEDConfig(psPaused), (TBrenvoLEDConfig{bcYellow, true, bcRed, bbsFast}));
  // Changing one of a state's four LED settings keeps the other three.
  EXPECT_EQ(Run("begin\n  BrenvoRemote(0).SetCartwallLEDBlink(psPaused, False);\nend.\n"), "");
  EXPECT_EQ(remote->GetCartwallLEDConfig(psPaused), (TBrenvoLEDConfig{bcYellow, false, bcRed, bbsFast}));
  // The fixture has two playlists, so playlist 2 is one past the last. Just the "error: " prefix
  // is compared, because rfind with position 0 can match only at the start of the text.
  EXPECT_EQ(Run("begin\n  BrenvoRemote(0).GetPlayerUSBChannel(2, 0);\nend.\n").rfind("error: ", 0), 0u);
}

TEST_F(BrenvoScripts, TypesConstantsAndEveryMethodAreDeclared) {
  // Sets print as bit masks with one bit per ordinal. The default options give 3, which is bits 0
  // and 1 (bpoPFL and bpoUsePause). The player states give 475 = 256 + 128 + 64 + 16 + 8 + 2 + 1,
  // so ordinals 2 and 5 are not in that set.
  EXPECT_EQ(Run("begin\n  Print(BRENVO_LED_ALL);\n  Print(BRENVO_SW_LED_24);\n  Print(BRENVO_SW_NONSTOP);\n"
                "  Print(BRENVO_SW_USB1_FADERSTART);\n  Print(BRENVO_SW_USB2_ON);\n  Print(BRENVO_SW_USB4_CUE);\n"
                "  Print(BRENVO_SW_ENCODER_TURN);\n  Print(BRENVO_SW_MIN);\n"
                "  Print(Ord(bcYellow));\n  Print(Ord(bbsFast));\n  Print(Ord(bpoPFL));\n  Print(Ord(bcbAandBButtonsHorizontal));\n"
                "  Print(DefaultBrenvoPlayerOptions);\n  Print(TBrenvoPlayerStates);\n  Print(IID_IBrenvoRemote);\nend.\n"),
            "255\n24\n26\n27\n31\n38\n39\n1\n3\n2\n0\n3\n3\n475\n{2D2E0107-4F01-4E76-8C45-CC13496D765D}\n");
  // An empty result means that each method declared to scripts has a native entry behind it. The
  // loop below collects the messages from parsing the declarations, so a failure shows their text.
  EXPECT_EQ(test::UnboundMethods("TPSImport_Brenvo"), "");
  std::string messages;
  for (const auto& m : scripting::SharedApiUnitMessages()) messages += m.Text() + "\n";
  EXPECT_EQ(messages, "");
}

// The stand-in's call log, from the same library the remote loads.
struct TBrenvoCallLog {
  // Opening a library that is already loaded yields the same copy with one more reference, so this
  // log is the one the remote's calls end up in. If loading or a lookup fails, the pointers stay
  // null and the test has to check them before use.
  TBrenvoCallLog() {
    handle = dlopen("libbrenvo.so", RTLD_NOW);
    if (!handle) return;
    log = reinterpret_cast<const char* (*)()>(dlsym(handle, "standIn_CallLog"));
    clear = reinterpret_cast<void (*)()>(dlsym(handle, "standIn_ClearCallLog"));
  }
  // Gives back this object's reference only; a remote that has loaded the library keeps its own.
  ~TBrenvoCallLog() {
    if (handle) dlclose(handle);
  }
  // Copies the text, so later calls or a clear don't alter the returned list. Empty parts are
  // skipped, which makes an empty log an empty list instead of one blank line. log must not be
  // null.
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
  // Drops anything logged up to now, so the empty list expected below speaks for this script run
  // alone.
  library.clear();
  EXPECT_EQ(Run(leds), "");
  EXPECT_EQ(library.Lines(), QStringList{});
  t_.controller->SetActive(true);
  // Without this check a console that failed to open would show up later as a missing log line;
  // here the logged errors are printed instead.
  ASSERT_TRUE(std::dynamic_pointer_cast<TBrenvoRemote>(Remote(0))->IsStarted()) << t_.errors.Lines().join('\n').toStdString();
  // Starting the remote may log calls of its own, which are removed before the script runs again.
  library.clear();
  EXPECT_EQ(Run(leds), "");
  // The LED number reaches the library unchanged, and colours and speeds arrive as ordinals: green
  // is 2, then red 1, yellow 3 and fast 2.
  EXPECT_EQ(library.Lines(), (QStringList{"SetLed 5 2", "SetLedBlink 255 1 3 2"}));
}

// Registers both console modules, so a test can mix Brenvo, Tessik and Dovrane remotes in one
// controller and use both script units in one script.
class TessikScripts : public ::testing::Test {
protected:
  TessikScripts() {
    test::RegisterPrint(t_.env.instance);
    scripting::RegisterSharedScriptApi(*dynamic_cast<IInstanceServices&>(*t_.env.instance).GetFactory());
    t_.env.instance->playout = TPlayoutConfig{2, {2, 3}, 0};
  }
  ~TessikScripts() override {
    t_.controller->SetActive(false);
    t_.controller->Clear();
  }
  std::string Run(const std::string& text) { return test::RunWithPlugins(t_.env.instance, text); }

  test::TRemoteTestEnvironment t_{&TBrenvoModule::ModuleClass(), &TTessikModule::ModuleClass()};
};

TEST_F(TessikScripts, TessikAndDovraneRemotesAreFoundAlikeAndTheirSettingsChange) {
  EXPECT_EQ(Run("begin\n  try TessikRemote(0); except on E: Exception do Print(E.Message); end;\nend.\n"),
            "Unable to locate remote: No such item\n");
  // The Brenvo remote comes first on purpose: TessikRemote(0) is controller item 1 and
  // TessikRemote(1), the Dovrane, is item 2. TessikRemote(2) therefore fails although the
  // controller holds three remotes.
  t_.LoadRemotes({{"Type=Brenvo"}, {"Type=Tessik", "Switch_MicOn_On=MIC"}, {"Type=Dovrane"}});
  // SetPlayerOptions replaces the whole set, so bpoPFL is gone from the Dovrane player afterwards.
  // The switch sets print as masks: 524287 is bits 0 to 18 all set, and 474943 is 49344 less,
  // which leaves out bits 6, 7, 14 and 15.
  EXPECT_EQ(Run("var t, d: ITessikRemote; m: TTessikModelConfig;\nbegin\n  t := TessikRemote(0);\n  d := TessikRemote(1);\n"
                "  m := t.GetModelConfig;\n  Print(m.USBModuleCount);\n  Print(m.ButtonRows);\n  Print(tsSilenceDetection in m.Switches);\n"
                "  m := d.GetModelConfig;\n  Print(m.USBModuleCount);\n  Print(m.USBModuleOffset);\n  Print(m.ButtonRows);\n"
                "  Print(tsButton7A in m.Switches);\n  Print(tsButton6B in m.Switches);\n"
                "  Print(t.GetSwitchOnCommand(tsMicOn));\n  d.SetSwitchOffCommand(tsNonStop, 'NS OFF');\n"
                "  d.SetPlayerOptions(1, 2, [bpoTrackState, bpoDisableLine]);\n  Print(bpoPFL in d.GetPlayerOptions(1, 2));\n"
                "  d.SetHost('192.0.2.7');\n  d.SetSendPort(4100);\n  d.SetReceivePort(4101);\n  d.SetCartwallUSBChannel(2);\n"
                "  Print(d.GetHost);\n  Print(d.GetSendPort);\n  Print(d.GetReceivePort);\n  Print(d.GetCartwallUSBChannel);\n"
                "  d.SetCartwallLEDColor(psError, tcGreen);\n  Print(d.GetCartwalLEDColor(psError));\n"
                "  Print(DefaultTessikPlayerOptions);\n  Print(TessikSwitches);\n  Print(DovraneSwitches);\n"
                "  Print(IID_ITessikRemote);\n  try TessikRemote(2); except on E: Exception do Print(E.Message); end;\nend.\n"),
            "4\n8\nTRUE\n3\n2\n6\nFALSE\nTRUE\nMIC\nFALSE\n192.0.2.7\n4100\n4101\n2\ntcGreen\n3\n524287\n474943\n"
            "{C1EB7D3A-DF79-4611-B90A-DCAFB109D219}\nUnable to locate remote: No such item\n");
  auto dovrane = std::dynamic_pointer_cast<TDovraneRemote>(t_.controller->GetItem(2));
  ASSERT_TRUE(dovrane);
  // The tessik:: prefix is needed for names such as bpoPFL that both consoles declare; the
  // unqualified ones in these tests are the Brenvo's.
  EXPECT_EQ(dovrane->GetSwitchOffCommand(tessik::tsNonStop), "NS OFF");
  EXPECT_EQ(dovrane->GetPlayerOptions(1, 2), (TTessikPlayerOptions{tessik::bpoTrackState, tessik::bpoDisableLine}));
  EXPECT_EQ(dovrane->GetHost(), "192.0.2.7");
  EXPECT_EQ(dovrane->GetCartwallLEDConfig(psError).Color, tessik::tcGreen);
  EXPECT_EQ(test::UnboundMethods("TPSImport_Tessik"), "");
  std::string messages;
  for (const auto& m : scripting::SharedApiUnitMessages()) messages += m.Text() + "\n";
  EXPECT_EQ(messages, "");
}

// Both consoles declare the player options bpoPFL and bpoUsePause and the four layouts with the
// same ordinals: a script using both consoles compiles, and either remote takes them.
TEST_F(TessikScripts, AScriptUsingBothConsolesCompiles) {
  t_.LoadRemotes({{"Type=Brenvo"}, {"Type=Tessik"}});
  // An enum member written directly in the call takes the type the parameter expects, so
  // bpoUsePause fits both remotes. Each layout prints under its name after being stored in its own
  // remote.
  EXPECT_EQ(Run("var b: IBrenvoRemote; t: ITessikRemote;\nbegin\n  b := BrenvoRemote(0);\n  t := TessikRemote(0);\n"
                "  Print(Ord(bpoPFL));\n  Print(Ord(bpoUsePause));\n  Print(Ord(bcbAandBButtonsHorizontal));\n"
                "  b.SetPlayerOptions(0, 0, [bpoUsePause]);\n  t.SetPlayerOptions(0, 0, [bpoUsePause]);\n"
                "  b.SetCartwallButtons(bcbBButtons);\n  t.SetCartwallButtons(bcbAandBButtonsVertical);\n"
                "  Print(bpoUsePause in b.GetPlayerOptions(0, 0));\n  Print(bpoPFL in t.GetPlayerOptions(0, 0));\n"
                "  Print(b.GetCartwallButtons);\n  Print(t.GetCartwallButtons);\n"
                "  Print(b.GetCartwallButtons = bcbBButtons);\n  Print(bcbAButtons <> b.GetCartwallButtons);\nend.\n"),
            "0\n1\n3\nTRUE\nFALSE\nbcbBButtons\nbcbAandBButtonsVertical\nTRUE\nTRUE\n");
  // A member of another name at that ordinal is still a mismatch, and so is a variable.
  EXPECT_EQ(Run("begin\n  BrenvoRemote(0).SetLED(1, tcGreen);\nend.\n"),
            "error: [Error] module.vrs(2:29): Type mismatch: TTessikColor where TBrenvoColor is expected\r\n");
  // The variable has a fixed type, so equal names and ordinals don't help it. The script is
  // refused at compile time and none of it runs, which leaves the layout set earlier in place.
  EXPECT_EQ(Run("var l: TTessikCartwallButtons;\nbegin\n  l := bcbBButtons;\n  BrenvoRemote(0).SetCartwallButtons(l);\nend.\n"),
            "error: [Error] module.vrs(4:38): Type mismatch: TTessikCartwallButtons where TBrenvoCartwallButtons is expected\r\n");
  auto brenvo = std::dynamic_pointer_cast<IBrenvoRemote>(t_.controller->GetItem(0));
  auto tessik = std::dynamic_pointer_cast<ITessikRemote>(t_.controller->GetItem(1));
  ASSERT_TRUE(brenvo && tessik);
  EXPECT_EQ(brenvo->GetPlayerOptions(0, 0), TBrenvoPlayerOptions{bpoUsePause});
  EXPECT_EQ(tessik->GetPlayerOptions(0, 0), TTessikPlayerOptions{tessik::bpoUsePause});
}

// The LED numbers count from 1 in scripts; the library counts from 0, and 255 is every LED.
TEST_F(TessikScripts, SetLEDReachesTheConsole) {
  void* handle = dlopen("libtessik.so", RTLD_NOW);
  ASSERT_TRUE(handle) << dlerror();
  auto log = reinterpret_cast<const char* (*)()>(dlsym(handle, "standIn_CallLog"));
  auto clear = reinterpret_cast<void (*)()>(dlsym(handle, "standIn_ClearCallLog"));
  auto setOpenHandle = reinterpret_cast<void (*)(int)>(dlsym(handle, "standIn_SetOpenHandle"));
  ASSERT_TRUE(log && clear && setOpenHandle);
  // Must come before SetActive(true), which opens the console. The 7 then leads each logged call,
  // showing that the remote passes on the handle it was given.
  setOpenHandle(7);
  t_.LoadRemotes({{"Type=Dovrane"}});
  t_.controller->SetActive(true);
  ASSERT_TRUE(std::dynamic_pointer_cast<TBaseTessikRemote>(t_.controller->GetItem(0))->IsStarted())
      << t_.errors.Lines().join('\n').toStdString();
  clear();
  EXPECT_EQ(Run("begin\n  TessikRemote(0).SetLED(3, tcRed);\n  TessikRemote(0).SetLEDBlink(255, tcGreen, tcNone, tbsFast);\nend.\n"), "");
  // LED 3 is logged as 2 because of the shift to counting from 0, while 255 passes through
  // unshifted. The values after it are ordinals: red 1 in the first call, then green 2, none 0 and
  // fast 2.
  EXPECT_EQ(QString::fromLatin1(log()).split(u'\n', Qt::SkipEmptyParts), (QStringList{"led 7 2 1", "blink 7 255 2 0 2"}));
  // The remote is stopped while the test still holds the library, and the test's reference is
  // released last.
  t_.controller->SetActive(false);
  dlclose(handle);
}

}  // namespace
}  // namespace velora
