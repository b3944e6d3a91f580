// The Brenvo remote over the stand-in console library (tests/remotes/stand_in/brenvo_stand_in.c):
// the calls it makes and in which order, switch and encoder events from the library's own thread
// turned into commands, and, on an offline playout instance, the cart wall's players on the LEDs
// and the LED buttons starting carts.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "playout/cartwall_items.h"
#include "playout_instance_test_support.h"
#include "remote_test_support.h"
#include "remotes/brenvo.h"

namespace velora {
namespace {

using test::Joined;

struct TBrenvoStandIn {
  TBrenvoStandIn() {
    handle = dlopen("libbrenvo.so", RTLD_NOW);
    if (!handle) return;
    log = reinterpret_cast<const char* (*)()>(dlsym(handle, "standIn_CallLog"));
    clearLog = reinterpret_cast<void (*)()>(dlsym(handle, "standIn_ClearCallLog"));
    setOpenStatus = reinterpret_cast<void (*)(int)>(dlsym(handle, "standIn_SetOpenStatus"));
    fireSwitch = reinterpret_cast<void (*)(int, unsigned char)>(dlsym(handle, "standIn_FireSwitch"));
    fireEncoder = reinterpret_cast<void (*)(int, unsigned char)>(dlsym(handle, "standIn_FireEncoder"));
  }
  ~TBrenvoStandIn() {
    if (handle) dlclose(handle);
  }
  bool Ready() const { return handle && log && clearLog && setOpenStatus && fireSwitch && fireEncoder; }
  QStringList Log() const { return QString::fromLatin1(log()).split(u'\n', Qt::SkipEmptyParts); }
  // The log from now on.
  void Clear() const { clearLog(); }

  void* handle = nullptr;
  const char* (*log)() = nullptr;
  void (*clearLog)() = nullptr;
  void (*setOpenStatus)(int) = nullptr;
  void (*fireSwitch)(int, unsigned char) = nullptr;
  void (*fireEncoder)(int, unsigned char) = nullptr;
};

// The non-stop switch runs "MARK": an event fired before it has been handled once it ran.
constexpr int kMarkSignal = 26;

class BrenvoRemoteTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(library_.Ready()) << dlerror();
    library_.setOpenStatus(0);
    library_.Clear();
    // Two playlists: two players and three.
    t_.env.instance->playout = TPlayoutConfig{2, {2, 3}, 0};
  }
  void TearDown() override {
    t_.controller->SetActive(false);
    t_.controller->Clear();
    library_.setOpenStatus(0);
  }
  Ref<TBrenvoRemote> Start(const QStringList& section) {
    t_.controller->Clear();
    t_.LoadRemotes({QStringList{"Type=Brenvo", QStringLiteral("Switch_%1_On=MARK").arg(kMarkSignal)} + section});
    t_.controller->SetActive(true);
    return std::dynamic_pointer_cast<TBrenvoRemote>(t_.controller->GetItem(0));
  }
  // What ran for one event of the library's thread (the mark left out).
  template <class Fire>
  QStringList Ran(Fire fire) {
    const qsizetype before = t_.Executed().size();
    const qsizetype marks = t_.Executed().count(QStringLiteral("MARK"));
    fire();
    library_.fireSwitch(kMarkSignal, 1);
    EXPECT_TRUE(test::PumpUntil([&] { return t_.Executed().count(QStringLiteral("MARK")) > marks; }));
    QStringList ran = t_.Executed().mid(before);
    ran.removeAll(QStringLiteral("MARK"));
    return ran;
  }
  QStringList Switch(int signal, bool on) {
    return Ran([&] { library_.fireSwitch(signal, on ? 1 : 0); });
  }

  TBrenvoStandIn library_;
  test::TRemoteTestEnvironment t_{&TBrenvoModule::ModuleClass()};
};

TEST_F(BrenvoRemoteTest, ActivationAndDeactivationCallTheLibraryInOrder) {
  auto remote = Start({"EnableLogging=on", "ReadMode=-1"});
  ASSERT_TRUE(remote && remote->IsStarted()) << t_.errors.Lines().join('\n').toStdString();
  EXPECT_EQ(library_.Log(), (QStringList{"Open", "EnableLogging 1", "SetReadMode -1", "SetControlSignalChangeCB",
                                         "SetEncoderChangeCB", "SetLed 255 0"}));
  library_.Clear();
  t_.controller->SetActive(false);
  EXPECT_FALSE(remote->IsStarted());
  EXPECT_EQ(library_.Log(),
            (QStringList{"SetLed 255 0", "ClearControlSignalChangeCB", "ClearEncoderChangeCB", "Close"}));
}

TEST_F(BrenvoRemoteTest, AConsoleThatDoesNotOpenFailsTheStartWithItsStatus) {
  library_.setOpenStatus(5);
  auto remote = Start({});
  ASSERT_TRUE(remote);
  EXPECT_FALSE(remote->IsStarted());
  ASSERT_TRUE(t_.errors.WaitFor(1));
  EXPECT_EQ(t_.errors.Lines().filter(QStringLiteral("brenvoOpen: error 5")).size(), 1)
      << t_.errors.Lines().join('\n').toStdString();
  EXPECT_EQ(library_.Log(), QStringList{"Open"});  // nothing registered on a closed console
}

// The channel strips: player 1-2 and 2-1 on USB 2 (2-1 without PAUSE/STOP), 2-3 on USB 3 without
// the automatic PFL; one event after the other.
TEST_F(BrenvoRemoteTest, SwitchesAndChannelStripsRunTheirCommands) {
  Start({"Switch_5_On=FIVE ON", "Switch_30_On=USB2 FADER", "Switch_37_Off=USB4 ON OFF", "Player_0_1_USBChannel=2",
         "Player_1_0_USBChannel=2", "Player_1_0_UsePause=off", "Player_1_2_USBChannel=3", "Player_1_2_PFL=off"});
  struct Step {
    int signal;
    bool on;
    QStringList expected;
  };
  const Step steps[] = {
      {5, true, {"FIVE ON", "CARTWALL 3 CLICK"}},  // an "A" button too
      {5, false, {}},
      // The cue alone: pre-listen on both players of the strip.
      {32, true, {"PLAYER 1-2 PFL ON", "PLAYER 2-1 PFL ON"}},
      // The fader start: its own command first, then the players in playlist, then player order;
      // never a PFL command in the same event, though the cue is on.
      {30, true, {"USB2 FADER", "PLAYER 1-2 START", "PLAYER 2-1 START"}},
      {30, true, {"USB2 FADER"}},  // no change of the contact
      {31, true, {}},              // the on contact starts nothing
      {32, false, {"PLAYER 1-2 PFL OFF", "PLAYER 2-1 PFL OFF"}},
      {30, false, {"PLAYER 1-2 PAUSE/STOP", "PLAYER 2-1 STOP"}},
      {35, true, {}},  // USB 3's player has no automatic PFL
      {33, true, {"PLAYER 2-3 START"}},
      {37, false, {"USB4 ON OFF"}},
      {40, true, {}},
      {0, true, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.signal << (step.on ? " on" : " off"));
    EXPECT_EQ(Joined(Switch(step.signal, step.on)), Joined(step.expected));
  }
}

TEST_F(BrenvoRemoteTest, LEDButtonsClickCartPlayersOfTheirLayout) {
  struct Case {
    const char* layout;
    int led;
    bool on;
    QStringList expected;
  };
  const Case cases[] = {
      {"AandBButtonsVertical", 8, true, {"LED 8", "CARTWALL 12 CLICK"}},
      {"AandBButtonsVertical", 7, true, {"LED 7", "CARTWALL 4 CLICK"}},
      {"AandBButtonsVertical", 17, true, {"CARTWALL 17 CLICK"}},
      {"AandBButtonsVertical", 8, false, {}},
      {"AButtons", 8, true, {"LED 8"}},  // an even LED: its own command only
      {"AButtons", 7, true, {"LED 7", "CARTWALL 4 CLICK"}},
      {"BButtons", 8, true, {"LED 8", "CARTWALL 4 CLICK"}},
      {"AandBButtonsHorizontal", 20, true, {"CARTWALL 20 CLICK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.layout << " LED " << c.led);
    Start({QStringLiteral("CartwallButtons=") + QLatin1String(c.layout), "Switch_7_On=LED 7", "Switch_8_On=LED 8"});
    EXPECT_EQ(Joined(Switch(c.led, c.on)), Joined(c.expected));
  }
  // A cart wall switched off for the console clicks nothing.
  Start({"CartwallEnabled=off", "CartwallButtons=AandBButtonsHorizontal"});
  EXPECT_EQ(Switch(3, true), QStringList{});
}

TEST_F(BrenvoRemoteTest, EncoderStepsPostTheirCommandWithTheValue) {
  auto remote = Start({"Switch_39_Off=X $VALUE $VALUE", "Switch_39_On=UP $VALUE"});
  test::TMessageRecorder posted;
  const TMessageHandle handle = t_.env.instance->GetMessageDispatcher()->CreateQueue(posted.Proc(), false);
  remote->AddObserver(handle);
  // The encoder's commands take the remote's own message, so they are waited for by themselves
  // (a switch's command, run directly, may overtake them).
  library_.fireEncoder(-1, 3);
  library_.fireEncoder(1, 255);
  library_.fireEncoder(2, 4);  // no direction: nothing
  library_.fireEncoder(1, 0);
  EXPECT_TRUE(t_.WaitForCommand(QStringLiteral("UP 0")));
  EXPECT_TRUE(test::PumpUntil([&] { return posted.DataOf(QStringLiteral("REMOTE_COMMAND")).size() >= 3; }));
  remote->RemoveObserver(handle);
  t_.env.instance->GetMessageDispatcher()->DeleteQueue(handle);
  // They went through the remote's own message.
  QStringList commands;
  for (const QVariant& value : posted.DataOf(QStringLiteral("REMOTE_COMMAND"))) commands << value.toString();
  EXPECT_EQ(Joined(commands), "X 3 3 | UP 255 | UP 0");
  EXPECT_EQ(Joined(t_.Executed()), "X 3 3 | UP 255 | UP 0");
}

TEST_F(BrenvoRemoteTest, SignalsAreLoggedOnlyInDebugMode) {
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "debug" : "normal");
    TGlobalOptions options = t_.env.instance->GetOptions();
    if (debug) {
      options.Include(goDebugMode);
    } else {
      options.Exclude(goDebugMode);
    }
    t_.env.instance->SetOptions(options);
    Start({});
    Switch(5, true);
    Switch(5, false);
    const QStringList lines = t_.errors.Lines();
    EXPECT_EQ(lines.contains(QStringLiteral("Brenvo: signal 5 is now on")), debug) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.contains(QStringLiteral("Brenvo: signal 5 is now off")), debug);
  }
}

TEST_F(BrenvoRemoteTest, TheSectionLoadsAndSavesBack) {
  const QStringList section{"Switch_5_On=A", "Switch_39_Off=B $VALUE", "Player_1_2_USBChannel=4", "Player_1_2_PFL=off",
                            "CartwallEnabled=off", "CartwallButtons=BButtons", "CartwallErrorColor=Green",
                            "CartwallErrorBlink=off", "CartwallPausedBlinkSpeed=Slow", "CartwallLoadingColor=Purple",
                            "ReadMode=0", "EnableLogging=on"};
  auto remote = Start(section);
  EXPECT_EQ(remote->GetSwitchOnCommand(5), QStringLiteral("A"));
  EXPECT_EQ(remote->GetSwitchOffCommand(5), QString());
  EXPECT_EQ(remote->GetPlayerUSBChannel(1, 2), 4);
  EXPECT_EQ(remote->GetPlayerOptions(1, 2), TBrenvoPlayerOptions{bpoUsePause});
  EXPECT_EQ(remote->GetPlayerOptions(0, 0), (TBrenvoPlayerOptions{bpoPFL, bpoUsePause}));
  EXPECT_EQ(remote->GetCartwallButtons(), bcbBButtons);
  EXPECT_EQ(remote->GetCartwallLEDConfig(psError), (TBrenvoLEDConfig{bcGreen, false, bcYellow, bbsFast}));
  EXPECT_EQ(remote->GetCartwallLEDConfig(psLoading).Color, bcYellow);  // an unknown key keeps the default
  EXPECT_EQ(remote->GetReadMode(), 0);
  EXPECT_THROW(remote->GetPlayerUSBChannel(1, 3), ERangeError);
  EXPECT_THROW(remote->GetSwitchOnCommand(40), ERangeError);

  Ref<IConfigValues> config = remote->GetConfig();
  QStringList saved;
  for (int i = 0; i < config->GetCount(); ++i) saved << config->GetItem(i);
  for (const char* line : {"Switch_5_On=A", "Switch_39_Off=B $VALUE", "Player_1_2_USBChannel=4", "Player_1_2_PFL=off",
                           "Player_1_2_UsePause=on", "Player_0_0_USBChannel=0", "CartwallEnabled=off",
                           "CartwallButtons=BButtons", "CartwallErrorColor=Green", "CartwallErrorBlink=off",
                           "CartwallErrorBlinkColor=Yellow", "CartwallPausedBlinkSpeed=Slow",
                           "CartwallLoadingColor=Yellow", "CartwallEmptyColor=None", "ReadMode=0", "EnableLogging=on"}) {
    EXPECT_TRUE(saved.contains(QLatin1String(line))) << line << "\n" << saved.join('\n').toStdString();
  }
  EXPECT_TRUE(saved.filter(QStringLiteral("Switch_5_Off")).isEmpty());
  EXPECT_TRUE(saved.filter(QStringLiteral("Player_2_")).isEmpty());
}

// Scripts drive LEDs directly while the console is open; a closed console takes no call.
TEST_F(BrenvoRemoteTest, LEDsAreDrivenDirectlyWhileOpen) {
  auto remote = Start({});
  library_.Clear();
  remote->SetLED(8, bcRed);
  remote->SetLEDBlink(kBrenvoAllLEDs, bcRed, bcYellow, bbsFast);
  EXPECT_EQ(Joined(library_.Log()), "SetLed 8 1 | SetLedBlink 255 1 3 2");
  t_.controller->SetActive(false);
  library_.Clear();
  remote->SetLED(8, bcGreen);
  EXPECT_EQ(Joined(library_.Log()), "");
}

TEST_F(BrenvoRemoteTest, ASettingChangeRestartsTheRunningRemote) {
  auto remote = Start({});
  library_.Clear();
  remote->SetReadMode(250);
  remote->SetReadMode(250);  // unchanged: no second restart
  EXPECT_EQ(library_.Log().filter(QStringLiteral("Open")).size(), 1) << library_.Log().join('\n').toStdString();
  EXPECT_TRUE(library_.Log().contains(QStringLiteral("SetReadMode 250")));
  EXPECT_TRUE(remote->IsStarted());
}

// An offline playout instance with a cart wall of 4 x 5 players and the console showing them in
// "A" and "B" columns (players 1..8 on the odd LEDs, 9..16 on the even ones).
class BrenvoCartwallTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(library_.Ready()) << dlerror();
    library_.setOpenStatus(0);
    s_.Setting(QStringLiteral("Cartwall"), QStringLiteral("PlayerCountX"), QStringLiteral("4"));
    s_.Setting(QStringLiteral("Cartwall"), QStringLiteral("PlayerCountY"), QStringLiteral("5"));
    s_.Start(classes_);
    cartwall_ = s_.playout->GetCartwallControl();
    ASSERT_TRUE(cartwall_);
    controller_ = std::dynamic_pointer_cast<TRemoteController>(s_.playout->GetRemoteController());
    ASSERT_TRUE(controller_);
  }
  void TearDown() override {
    if (controller_) controller_->Clear();
    test::TPlayoutStart::Settle();
  }
  Ref<TBrenvoRemote> StartRemote() {
    library_.Clear();
    auto list = TConfigStringListList::Create();
    auto values = TConfigStringList::Create();
    for (const char* line : {"Type=Brenvo", "CartwallButtons=AandBButtonsVertical"}) values->Add(QLatin1String(line));
    list->Add(values);
    controller_->SetConfig(list);
    controller_->SetActive(true);
    return std::dynamic_pointer_cast<TBrenvoRemote>(controller_->GetItem(0));
  }
  // A ramp-file cart for cart player `number` (numbered left to right).
  Ref<TAudioCartwallItem> Cart(int number) {
    auto item = CreateObject<TFilePlaylistItem>(s_.env.instance);
    item->SetFilename(QString::fromStdString(test::MakeRamp(s_.env.TempFile("cart" + std::to_string(number) + ".wav"), 30)));
    auto cart = CreateObject<TAudioCartwallItem>(s_.env.instance, item);
    cart->SetRect(QRect(QPoint((number - 1) % 4, (number - 1) / 4), QSize(1, 1)));
    cartwall_->GetActivePage()->GetItems()->Add(cart);
    return cart;
  }
  // Waits until the stand-in's log holds `line`.
  bool Logged(const QString& line) {
    return test::PumpUntil([&] { return library_.Log().contains(line); });
  }
  void Post(const Ref<TBrenvoRemote>& remote, int player, TPlayerState state) {
    s_.env.instance->GetMessageDispatcher()->PostMessage(
        remote->GetMessageHandle(), NewMessage(0, MSG_CARTWALL_PLAYERSTATECHANGE, {player, int(psEmpty), int(state)}));
  }

  inline static const TModuleClassList classes_{&TCoreModule::ModuleClass(),     &TBassAudioModule::ModuleClass(),
                                               &TPlayoutModule::ModuleClass(),  &TPlaylistModule::ModuleClass(),
                                               &TCartwallModule::ModuleClass(), &TBrenvoModule::ModuleClass()};
  TBrenvoStandIn library_;
  test::TPlayoutStart s_;
  Ref<ICartwallControl> cartwall_;
  Ref<TRemoteController> controller_;
};

TEST_F(BrenvoCartwallTest, CartPlayersShowOnTheirLEDsAndTheButtonsStartThem) {
  Cart(12);
  test::TPlayoutStart::Settle();
  auto remote = StartRemote();
  ASSERT_TRUE(remote && remote->IsStarted()) << library_.Log().join('\n').toStdString();
  // At the start every LED goes off; then the players of the active page show their state: the
  // ready cart 12 (stopped: green) on LED 8, the empty ones off.
  const QStringList start = library_.Log();
  ASSERT_GE(start.size(), 6) << Joined(start);
  SCOPED_TRACE(Joined(start));
  EXPECT_EQ(start[5], QStringLiteral("SetLed 255 0"));
  EXPECT_TRUE(start.contains(QStringLiteral("SetLed 8 2")));
  EXPECT_TRUE(start.contains(QStringLiteral("SetLed 17 0")));  // player 17 on LED 17
  EXPECT_EQ(start.filter(QStringLiteral("SetLed ")).size(), 1 + 20);

  // A cart loaded while the console runs shows on LED 16 (player 16) once ready.
  library_.Clear();
  Cart(16);
  EXPECT_TRUE(Logged(QStringLiteral("SetLed 16 2"))) << library_.Log().join('\n').toStdString();

  // The console's LED 8 starts cart player 12, which shows red.
  test::TRecorder executed(s_.env, controller_);
  library_.Clear();
  library_.fireSwitch(8, 1);
  EXPECT_TRUE(Logged(QStringLiteral("SetLed 8 1"))) << library_.Log().join('\n').toStdString();
  EXPECT_EQ(cartwall_->GetActivePage()->GetPlayerControl(0)->GetState(), psPlaying);
  test::TPlayoutStart::Settle();
  QStringList commands;
  for (const test::TSeen& m : executed.Seen({QStringLiteral("EXECUTE")})) commands << m.data.value(0).toString();
  EXPECT_EQ(Joined(commands), "CARTWALL 12 CLICK");

  // An error blinks red and yellow fast; a state without an LED colour switches it off.
  library_.Clear();
  Post(remote, 12, psError);
  EXPECT_TRUE(Logged(QStringLiteral("SetLedBlink 8 1 3 2")));
  Post(remote, 12, psLoaded);
  EXPECT_TRUE(Logged(QStringLiteral("SetLed 8 0")));
  // Beyond the cart wall's 20 players: no LED.
  Post(remote, 21, psPlaying);
  Post(remote, 1, psPlaying);
  EXPECT_TRUE(Logged(QStringLiteral("SetLed 1 1")));
  EXPECT_TRUE(library_.Log().filter(QStringLiteral("SetLed 21")).isEmpty());

  // Once stopped, the console leaves the cart wall alone.
  controller_->SetActive(false);
  library_.Clear();
  cartwall_->StopAllPlayers();
  test::TPlayoutStart::Settle();
  EXPECT_EQ(library_.Log(), QStringList{});
}

}  // namespace
}  // namespace velora
