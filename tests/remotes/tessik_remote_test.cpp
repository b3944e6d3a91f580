// The Tessik and Dovrane remotes over the stand-in console library
// (tests/remotes/stand_in/tessik_stand_in.c): the connection they open, module, cue, button and
// contact reports from the library's own thread turned into commands, the track state, and on an
// offline playout instance the cart wall on the buttons.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "playout/cartwall_items.h"
#include "playout_instance_test_support.h"
#include "remote_test_support.h"
#include "remotes/tessik.h"

namespace velora {
namespace {

using test::Joined;

// Drives Tessik and Dovrane remotes from the library's side and checks what comes out: commands,
// log lines and calls back into the library. TTessikStandIn looks up the test hooks; dlopen of a
// library already loaded gives the same object, so the hooks and the remote share one log,
// callback and open handle. The fixture's tests load a remote with Start and send reports through
// Ran, while the two TessikPlayout tests connect a remote to a playout instance with its own
// players. The library's state can outlast a test, so the log is cleared and the handle set before
// they are relied on.
struct TTessikStandIn {
  TTessikStandIn() {
    handle = dlopen("libtessik.so", RTLD_NOW);
    // The hooks stay null after a failure, so Ready() is false and the tests can print dlerror().
    if (!handle) return;
    log = reinterpret_cast<const char* (*)()>(dlsym(handle, "standIn_CallLog"));
    clearLog = reinterpret_cast<void (*)()>(dlsym(handle, "standIn_ClearCallLog"));
    setOpenHandle = reinterpret_cast<void (*)(int)>(dlsym(handle, "standIn_SetOpenHandle"));
    report = reinterpret_cast<void (*)(int, int, const void*)>(dlsym(handle, "standIn_Report"));
  }
  ~TTessikStandIn() {
    if (handle) dlclose(handle);
  }
  bool Ready() const { return handle && log && clearLog && setOpenHandle && report; }
  // Record ends its lines with a newline, so without SkipEmptyParts the list would end in an empty
  // entry.
  QStringList Log() const { return QString::fromLatin1(log()).split(u'\n', Qt::SkipEmptyParts); }
  // A report of eight (or more) Booleans, 1-based positions listed as on.
  void Flags(int id, std::initializer_list<int> on, int count = 8) const {
    std::vector<int32_t> values(size_t(count), 0);
    // Position 5 sets values[4]; positions must lie in 1..count.
    for (int i : on) values[size_t(i - 1)] = 1;
    report(id, 0, values.data());
  }
  // Bit 0 is the first button of row A and bit 8 the first of row B, so 0x0102 holds 2A and 1B.
  void Buttons(uint16_t bits) const { report(34, 0, &bits); }
  // The address of a parameter is enough, as the report hook returns only after the callback has.
  void Contact(int id, int value) const { report(id, 0, &value); }

  void* handle = nullptr;
  const char* (*log)() = nullptr;
  void (*clearLog)() = nullptr;
  void (*setOpenHandle)(int) = nullptr;
  void (*report)(int, int, const void*) = nullptr;
};

constexpr int kNonStop = 101, kModules = 106, kCues = 97, kSources = 100;

class TessikRemoteTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(library_.Ready()) << dlerror();
    // A test that stopped early may have left another handle or old calls in the library.
    library_.setOpenHandle(7);
    library_.clearLog();
    t_.env.instance->playout = TPlayoutConfig{2, {2, 3}, 0};
  }
  void TearDown() override {
    t_.controller->SetActive(false);
    t_.controller->Clear();
    library_.setOpenHandle(7);
  }
  // Replaces the loaded remotes by one of `type` and tries to connect it. The NonStop switch gets
  // the command MARK, which Ran depends on, so `section` must not set that switch to something
  // else. A remote whose start failed is still returned, so callers check IsStarted(); null means
  // the item is no Tessik remote.
  Ref<TBaseTessikRemote> Start(const char* type, const QStringList& section) {
    t_.controller->Clear();
    t_.LoadRemotes({QStringList{QStringLiteral("Type=") + QLatin1String(type), "Switch_NonStop_On=MARK"} + section});
    t_.controller->SetActive(true);
    return std::dynamic_pointer_cast<TBaseTessikRemote>(t_.controller->GetItem(0));
  }
  // What ran for one report of the library's thread (the mark left out).
  template <class Fire>
  QStringList Ran(Fire fire) {
    // Reports arrive on another thread and their commands run while the test pumps messages, so
    // "nothing ran" cannot be told by looking at once. A marker contact therefore follows the
    // report: when its MARK has run, the commands queued before it have run too. With 4 commands
    // executed so far, a report that runs two brings the list to 7, and mid(4) without the MARK
    // leaves those two.
    const qsizetype before = t_.Executed().size();
    const qsizetype marks = t_.Executed().count(QStringLiteral("MARK"));
    fire();
    // Sent as 1 time after time with no 0 between, so this depends on the remote running MARK for
    // each report of 1, not just for a change.
    library_.Contact(kNonStop, 1);
    EXPECT_TRUE(test::PumpUntil([&] { return t_.Executed().count(QStringLiteral("MARK")) > marks; }));
    QStringList ran = t_.Executed().mid(before);
    ran.removeAll(QStringLiteral("MARK"));
    return ran;
  }

  // Declared before t_ and so destroyed after it: the library stays loaded while the environment
  // goes away.
  TTessikStandIn library_;
  test::TRemoteTestEnvironment t_{&TTessikModule::ModuleClass()};
};

TEST_F(TessikRemoteTest, BothModelsOpenTheirPortsAndCloseAgain) {
  struct Case {
    const char* type;
    QStringList section;
    const char* open;
  };
  for (const Case& c : {Case{"Tessik", {}, "open 127.0.0.1 19550 19551"}, Case{"Dovrane", {}, "open 127.0.0.1 18152 18153"},
                        Case{"Dovrane", {"Host=192.0.2.9", "ReceivePort=1000", "SendPort=1001"}, "open 192.0.2.9 1000 1001"}}) {
    SCOPED_TRACE(c.open);
    library_.clearLog();
    auto remote = Start(c.type, c.section);
    ASSERT_TRUE(remote && remote->IsStarted()) << t_.errors.Lines().join('\n').toStdString();
    // The callback is registered before the state is requested, so the answers find a receiver.
    EXPECT_EQ(Joined(library_.Log()), Joined({c.open, "register 7", "request 7 100", "led 7 255 0"}));
    library_.clearLog();
    // The log was cleared to see the calls of closing alone. The LEDs go first, as they need the
    // open handle, and the callback is taken off before the close.
    t_.controller->SetActive(false);
    EXPECT_EQ(Joined(library_.Log()), "led 7 255 0 | unregister 7 | close 7");
  }
}

// A connection that did not open (a handle of 0 or below) and a port beyond 65535 fail the start.
TEST_F(TessikRemoteTest, ABadHandleOrPortFailsTheStart) {
  struct Case {
    int handle;
    QStringList section;
    const char* error;
    const char* calls;
  };
  // A failed open must be followed by no register or close, as there is no handle to use them on.
  // The port is checked before the open, so 70000 leaves the log empty.
  for (const Case& c : {Case{0, {}, "tessik_open: error 0", "open 127.0.0.1 19550 19551"},
                        Case{-3, {}, "tessik_open: error -3", "open 127.0.0.1 19550 19551"},
                        Case{7, {"SendPort=70000"}, "Send port 70000 out of range (0..65535)", ""}}) {
    SCOPED_TRACE(c.error);
    library_.clearLog();
    library_.setOpenHandle(c.handle);
    auto remote = Start("Tessik", c.section);
    ASSERT_TRUE(remote);
    EXPECT_FALSE(remote->IsStarted());
    EXPECT_TRUE(test::PumpUntil([&] { return !t_.errors.Lines().filter(QLatin1String(c.error)).isEmpty(); }))
        << t_.errors.Lines().join('\n').toStdString();
    EXPECT_EQ(Joined(library_.Log()), c.calls);
  }
}

// Players 1-1 and 2-1 on USB 2 (module 5; 2-1 without PAUSE/STOP), 1-2 on USB 1 (module 4) locked
// while its module plays a line source; the cart wall on USB 3 (module 6), where no player is.
TEST_F(TessikRemoteTest, ModulesAndCuesDriveTheirPlayersAndTheCartwall) {
  // USB channel n is module n + 3 on a Tessik, so channels 1, 2 and 3 are modules 4, 5 and 6.
  Start("Tessik", {"Player_0_0_USBChannel=2", "Player_1_0_USBChannel=2", "Player_1_0_UsePause=off",
                   "Player_0_1_USBChannel=1", "Player_0_1_DisableLine=on", "CartwallUSBChannel=3"});
  struct Step {
    int id;
    // Holds no copy of its numbers; they live as long as the `steps` array that the braces
    // initialise.
    std::initializer_list<int> on;
    QStringList expected;
  };
  // The steps build on one another, as the remote acts on what changed since the last report with
  // the same id. When the modules go from {1, 2, 3, 5, 8} to {6}, module 5 went off and 6 came on:
  // the players on 5 pause or stop and the cart wall goes on air, while 1, 2, 3 and 8 have nothing
  // bound to them. Moving a step changes what the later ones should expect.
  const Step steps[] = {
      {kModules, {5}, {"PLAYER 1-1 START", "PLAYER 2-1 START"}},
      {kModules, {1, 2, 3, 5, 8}, {}},  // no USB module among them
      {kModules, {1, 2, 3, 4, 5, 8}, {}},  // module 4 plays a line source
      {kCues, {4}, {}},
      {kCues, {5}, {"PLAYER 1-1 PFL ON", "PLAYER 2-1 PFL ON"}},  // module 4's cue going off: locked
      {kSources, {4}, {}},
      {kModules, {1, 2, 3, 5, 8}, {"PLAYER 1-2 PAUSE/STOP"}},  // now a USB source
      {kModules, {6}, {"PLAYER 1-1 PAUSE/STOP", "PLAYER 2-1 STOP", "CARTWALL MODE ON AIR"}},
      {kModules, {}, {"CARTWALL MODE OFF AIR IF ON AIR"}},
      {kCues, {6}, {"PLAYER 1-1 PFL OFF", "PLAYER 2-1 PFL OFF", "CARTWALL MODE PFL IF OFF AIR"}},
      {kCues, {}, {"CARTWALL MODE OFF AIR IF PFL"}},
  };
  for (const Step& step : steps) {
    QStringList on;
    for (int i : step.on) on << QString::number(i);
    SCOPED_TRACE(testing::Message() << step.id << " on: " << on.join(',').toStdString());
    EXPECT_EQ(Joined(Ran([&] { library_.Flags(step.id, step.on, step.id == kCues ? 11 : 8); })), Joined(step.expected));
  }
}

TEST_F(TessikRemoteTest, ButtonsClickCartPlayersInLEDOrderAndRunTheirCommands) {
  Start("Tessik", {"Switch_Button1A_On=B1", "Switch_Button2A_On=B2", "Switch_Button1A_Off=B1 OFF",
                   "Switch_MicOn_On=MIC", "Switch_MicOn_Off=MIC OFF"});
  // Bits 0 and 1 came on. For each button the cart click goes before the command set for its
  // switch.
  EXPECT_EQ(Joined(Ran([&] { library_.Buttons(0x0003); })), "CARTWALL 1 CLICK | B1 | CARTWALL 2 CLICK | B2");
  // Bit 0 went off and bit 1 stayed on: a release runs the Off command but clicks nothing, and a
  // held button does not click again.
  EXPECT_EQ(Joined(Ran([&] { library_.Buttons(0x0002); })), "B1 OFF");
  EXPECT_EQ(Joined(Ran([&] { library_.Buttons(0x0102); })), "");  // row B clicks nothing in "A" layout
  EXPECT_EQ(Joined(Ran([&] { library_.Contact(102, 1); })), "MIC");
  EXPECT_EQ(Joined(Ran([&] { library_.Contact(102, 0); })), "MIC OFF");

  // The Dovrane's rows of six, top to bottom: LED 9 is cart player 7.
  Start("Dovrane", {"CartwallButtons=AandBButtonsVertical"});
  // A first report with no button pressed runs nothing on the new remote.
  EXPECT_EQ(Joined(Ran([&] { library_.Buttons(0x0000); })), "");
  // Bit 8 is the first button of row B; the six of row A take cart players 1 to 6, so 7 comes
  // next.
  EXPECT_EQ(Joined(Ran([&] { library_.Buttons(0x0100); })), "CARTWALL 7 CLICK");
}

TEST_F(TessikRemoteTest, ReportsAreLoggedOnlyInDebugMode) {
  // Normal mode has to run first: the error lines are kept across both rounds, so in the other
  // order the debug lines would break the counts of 0.
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "debug" : "normal");
    TGlobalOptions options = t_.env.instance->GetOptions();
    if (debug) {
      options.Include(goDebugMode);
    } else {
      options.Exclude(goDebugMode);
    }
    // The options were changed in a local copy and take effect only when set here, before the
    // remote starts.
    t_.env.instance->SetOptions(options);
    Start("Tessik", {});
    // Ran returns after its marker has been handled, so this report has been handled too when the
    // lines are counted. The marker's own id, 101, matches none of the filters.
    Ran([&] { library_.Flags(kSources, {1}); });
    Ran([&] { library_.report(77, -2, nullptr); });  // no such report: no message
    const QStringList lines = t_.errors.Lines();
    EXPECT_EQ(lines.filter(QStringLiteral("Tessik callback, id 100, type 0, data ptr ")).size(), debug ? 1 : 0) << Joined(lines);
    EXPECT_EQ(lines.filter(QStringLiteral("Tessik callback, id 77, type -2, data ptr 00000000")).size(), debug ? 1 : 0);
    EXPECT_EQ(lines.filter(QStringLiteral("Tessik message TESSIK_CB_STATE_SRC_SEL")).size(), debug ? 1 : 0);
  }
}

// Scripts count LEDs from 1; the library from 0.
TEST_F(TessikRemoteTest, LEDsAreDrivenDirectlyWhileConnected) {
  auto remote = Start("Tessik", {});
  library_.clearLog();
  // LED 1 becomes index 0 and 16 becomes 15, but 255 is passed on unchanged.
  remote->SetLED(1, tessik::tcGreen);
  remote->SetLEDBlink(16, tessik::tcRed, tessik::tcNone, tessik::tbsFast);
  remote->SetLED(255, tessik::tcNone);
  EXPECT_EQ(Joined(library_.Log()), "led 7 0 2 | blink 7 15 1 0 2 | led 7 255 0");
  const TTessikModelConfig model = remote->GetModelConfig();
  EXPECT_EQ(model.USBModuleCount, 4);
  EXPECT_EQ(model.USBModuleOffset, 3);
  EXPECT_EQ(model.ButtonRows, 8);
  EXPECT_TRUE(model.Switches.Contains(tessik::tsSilenceDetection));
  t_.controller->SetActive(false);
  // Deactivating logs calls of its own, which must be gone before the check that a disconnected
  // remote sends nothing.
  library_.clearLog();
  remote->SetLED(1, tessik::tcRed);
  EXPECT_EQ(Joined(library_.Log()), "");
}

TEST_F(TessikRemoteTest, TheLayoutsMapBothWays) {
  struct Case {
    TTessikCartwallButtons buttons;
    int rows, player, led;
  };
  // Row A has LEDs from 1 and row B from 9, also with only six buttons in a row. The vertical
  // layout fills A and then B: with 6 rows, player 7 is the first of B, 8 + 1 = 9. The horizontal
  // one alternates: player 2 is the first of B, and player 12 the sixth, 8 + 6 = 14.
  for (const Case& c : {Case{bcbAButtons, 8, 3, 3}, Case{bcbBButtons, 8, 3, 11}, Case{bcbAandBButtonsVertical, 6, 7, 9},
                        Case{bcbAandBButtonsVertical, 8, 16, 16}, Case{bcbAandBButtonsHorizontal, 8, 1, 1},
                        Case{bcbAandBButtonsHorizontal, 8, 2, 9}, Case{bcbAandBButtonsHorizontal, 6, 12, 14}}) {
    SCOPED_TRACE(testing::Message() << c.buttons << " " << c.rows << " " << c.player);
    EXPECT_EQ(TessikPlayerToLED(c.buttons, true, c.rows, c.player), c.led);
    EXPECT_EQ(TessikLEDToPlayer(c.buttons, true, c.rows, c.led), c.player);
    // With the second argument false a player has no LED, which is told by 0.
    EXPECT_EQ(TessikPlayerToLED(c.buttons, false, c.rows, c.player), 0);
  }
  // Player 7 has no button in a row of six.
  EXPECT_EQ(TessikPlayerToLED(bcbAButtons, true, 6, 7), 0);
  EXPECT_EQ(TessikLEDToPlayer(bcbBButtons, true, 6, 15), 0);  // beyond the Dovrane's row
}

TEST_F(TessikRemoteTest, TheSectionLoadsAndSavesBack) {
  auto remote = Start("Dovrane", {"Switch_Button6B_Off=X", "Player_1_2_TrackState=on", "CartwallUSBChannel=2",
                                  "CartwallErrorColor=Green", "CartwallLoadingColor=Yellow", "Host=studio"});
  EXPECT_EQ(remote->GetModelConfig().ButtonRows, 6);
  // USB 1 is module 3 on a Dovrane, where a Tessik has it at module 4.
  EXPECT_EQ(remote->GetModelConfig().USBModuleOffset, 2);
  EXPECT_FALSE(remote->GetModelConfig().Switches.Contains(tessik::tsButton7A));
  // PFL and UsePause are defaults: an option missing from the section keeps its default, and the
  // one given is added.
  EXPECT_EQ(remote->GetPlayerOptions(1, 2), (TTessikPlayerOptions{tessik::bpoPFL, tessik::bpoUsePause, tessik::bpoTrackState}));
  // Only the colour was given; the blinking, the second colour and the speed are defaults.
  EXPECT_EQ(remote->GetCartwallLEDConfig(psError), (TBrenvoLEDConfig{tessik::tcGreen, true, tessik::tcNone, tessik::tbsFast}));
  EXPECT_EQ(remote->GetCartwallLEDConfig(psLoading).Color, tessik::tcNone);  // no such colour on this console
  Ref<IConfigValues> config = remote->GetConfig();
  QStringList saved;
  for (int i = 0; i < config->GetCount(); ++i) saved << config->GetItem(i);
  // Options are written out even where the section did not give them, such as SendPort=18153 and
  // Player_0_0_PFL=on.
  for (const char* line : {"Switch_Button6B_Off=X", "Player_1_2_TrackState=on", "Player_1_2_DisableLine=off",
                           "Player_0_0_PFL=on", "CartwallUSBChannel=2", "CartwallButtons=AButtons",
                           "CartwallErrorColor=Green", "CartwallErrorBlinkSpeed=Fast", "Host=studio", "SendPort=18153",
                           "ReceivePort=18152"}) {
    EXPECT_TRUE(saved.contains(QLatin1String(line))) << line << "\n" << Joined(saved);
  }
  // Commands differ from options here: a switch without a command is left out.
  EXPECT_TRUE(saved.filter(QStringLiteral("Switch_Button6B_On")).isEmpty());
}

// An offline playout instance: one playlist of two players (1-1 on USB 1 reporting its state),
// a cart wall of 4 x 3 shown on the Dovrane's rows top to bottom.
TEST(TessikPlayout, TrackStateAndCartwallLEDs) {
  TTessikStandIn library;
  ASSERT_TRUE(library.Ready()) << dlerror();
  library.setOpenHandle(7);
  static const TModuleClassList classes{&TCoreModule::ModuleClass(),     &TBassAudioModule::ModuleClass(),
                                        &TPlayoutModule::ModuleClass(),  &TPlaylistModule::ModuleClass(),
                                        &TCartwallModule::ModuleClass(), &TTessikModule::ModuleClass()};
  test::TPlayoutStart s;
  // 4 x 3 gives 12 cart players, as many as two rows of six buttons can show.
  s.Setting(QStringLiteral("Cartwall"), QStringLiteral("PlayerCountX"), QStringLiteral("4"));
  s.Setting(QStringLiteral("Cartwall"), QStringLiteral("PlayerCountY"), QStringLiteral("3"));
  s.Start(classes);
  Ref<ICartwallControl> cartwall = s.playout->GetCartwallControl();
  ASSERT_TRUE(cartwall);
  auto item = CreateObject<TFilePlaylistItem>(s.env.instance);
  item->SetFilename(QString::fromStdString(test::MakeRamp(s.env.TempFile("cart7.wav"), 30)));
  auto cart = CreateObject<TAudioCartwallItem>(s.env.instance, item);
  // Column 2 and row 1, counted from 0 on a wall 4 wide: 1 * 4 + 2 + 1 = 7.
  cart->SetRect(QRect(QPoint(2, 1), QSize(1, 1)));  // cart player 7
  cartwall->GetActivePage()->GetItems()->Add(cart);
  // The cart has to be ready before the remote connects, as its green LED is expected among the
  // calls of the start.
  test::TPlayoutStart::Settle();

  auto controller = std::dynamic_pointer_cast<TRemoteController>(s.playout->GetRemoteController());
  ASSERT_TRUE(controller);
  library.clearLog();
  auto list = TConfigStringListList::Create();
  auto values = TConfigStringList::Create();
  for (const char* line : {"Type=Dovrane", "CartwallButtons=AandBButtonsVertical", "Player_0_0_USBChannel=1",
                           "Player_0_0_TrackState=on", "Player_0_1_USBChannel=2"})
    values->Add(QLatin1String(line));
  list->Add(values);
  controller->SetConfig(list);
  controller->SetActive(true);
  auto remote = std::dynamic_pointer_cast<TBaseTessikRemote>(controller->GetItem(0));
  ASSERT_TRUE(remote && remote->IsStarted());
  // Log() copies the text, so this list survives the clearing below.
  const QStringList started = library.Log();
  // Player 1-1 on module 3 (USB 1 + 2) reports "not playing"; 1-2 asks for no track state.
  EXPECT_EQ(started.filter(QStringLiteral("track")), QStringList{"track 7 2 0"});
  // Cart player 7 (ready: green) on LED 9, index 8; the empty ones off.
  EXPECT_TRUE(started.contains(QStringLiteral("led 7 8 2"))) << Joined(started);
  // Index 0 is cart player 1, which has no item.
  EXPECT_TRUE(started.contains(QStringLiteral("led 7 0 0")));

  // Playing, then after its end warning.
  library.clearLog();
  // The change from loaded to playing is posted straight to the remote for player 1-1, so no audio
  // has to run for it.
  s.env.instance->GetMessageDispatcher()->PostMessage(
      remote->GetMessageHandle(), NewMessage(0, MSG_PLAYERCONTROL_STATECHANGE, {int(ptOrdinaryPlayer), 0, 0, int(psLoaded), int(psPlaying)}));
  EXPECT_TRUE(test::PumpUntil([&] { return library.Log().contains(QStringLiteral("track 7 2 1")); })) << Joined(library.Log());

  library.clearLog();
  // Closing reports 0 once more, so the console is not left with a playing track.
  controller->SetActive(false);
  EXPECT_EQ(library.Log().filter(QStringLiteral("track")), QStringList{"track 7 2 0"});
  controller->Clear();
  test::TPlayoutStart::Settle();
}

// A real player of an offline playout instance on USB 1 of a Dovrane (module index 2): playing
// before its end warning reports 1; once past it a pause reports 0, and playing or fading again
// reports 2; a console connected while the player is past its warning learns 2 at once.
TEST(TessikPlayout, APlayerPastItsEndWarningReportsTwo) {
  TTessikStandIn library;
  ASSERT_TRUE(library.Ready()) << dlerror();
  library.setOpenHandle(7);
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TPlayoutModule::ModuleClass(), &TPlaylistModule::ModuleClass(),
                                        &TTessikModule::ModuleClass()};
  test::TPlayoutStart s;
  s.Start(classes);
  auto player = s.Control(0)->GetPlayer(0);
  // The item is 30 long, so a warning 10 before its end comes at 20.
  player->SetEOFWarning(10);
  auto item = CreateObject<TFilePlaylistItem>(s.env.instance);
  item->SetFilename(QString::fromStdString(test::MakeRamp(s.env.TempFile("thirty.wav"), 30)));
  player->DoOpen(item, nullptr, false, nullptr);
  test::TPlayoutStart::Settle();

  auto controller = std::dynamic_pointer_cast<TRemoteController>(s.playout->GetRemoteController());
  ASSERT_TRUE(controller);
  auto list = TConfigStringListList::Create();
  auto values = TConfigStringList::Create();
  for (const char* line : {"Type=Dovrane", "Player_0_0_USBChannel=1", "Player_0_0_TrackState=on"})
    values->Add(QLatin1String(line));
  list->Add(values);
  const auto Connect = [&] {
    controller->SetConfig(list);
    controller->SetActive(true);
    auto remote = std::dynamic_pointer_cast<TBaseTessikRemote>(controller->GetItem(0));
    return remote && remote->IsStarted();
  };
  const auto Tracks = [&] { return library.Log().filter(QStringLiteral("track")); };
  // Waits until the log holds `count` track states.
  const auto TracksReach = [&](qsizetype count) {
    // This only waits for enough entries; the exact comparison further down catches one too many.
    return test::PumpUntil([&] { return Tracks().size() >= count; });
  };
  library.clearLog();
  ASSERT_TRUE(Connect());
  // Connecting reports the opened but idle player as 0.
  ASSERT_TRUE(TracksReach(1));

  ASSERT_TRUE(player->DoStart());
  // Each change is waited for before the next is made, so the five entries match the steps one to
  // one.
  ASSERT_TRUE(TracksReach(2));
  // 21 is past the warning at 20. Crossing it reports nothing by itself: the third entry is the 0
  // of the pause.
  test::RenderFrames(s.env, test::Frames(21));
  ASSERT_TRUE(player->IsAfterEOFWarning());
  ASSERT_TRUE(player->DoPause());
  ASSERT_TRUE(TracksReach(3));
  ASSERT_TRUE(player->DoStart());
  ASSERT_TRUE(TracksReach(4));
  // Fading is a change of state too, so 2 is sent a second time although the value stays the same.
  player->DoFadeOut();
  ASSERT_TRUE(TracksReach(5));
  EXPECT_EQ(Joined(Tracks()), "track 7 2 0 | track 7 2 1 | track 7 2 0 | track 7 2 2 | track 7 2 2");

  // Connected anew while the player plays past its warning.
  controller->SetActive(false);
  // Pause and start take the player out of its fade and leave it playing, still past the warning,
  // while no remote is connected to report it.
  ASSERT_TRUE(player->DoPause());
  ASSERT_TRUE(player->DoStart());
  test::TPlayoutStart::Settle();
  // Removes the 0 that was sent when the remote closed.
  library.clearLog();
  ASSERT_TRUE(Connect());
  // Read without waiting, unlike the entries above: the state has to be sent within the start
  // itself.
  EXPECT_EQ(Joined(Tracks()), "track 7 2 2");
  controller->SetActive(false);
  controller->Clear();
  player->DoStop();
  test::TPlayoutStart::Settle();
}

}  // namespace
}  // namespace velora
