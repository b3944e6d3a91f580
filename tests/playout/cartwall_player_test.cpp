// Cart players on the no-audio output rendered offline: loading (and a load that fails), the
// click on looping carts, the OFF mode with and without its automatic switch to ON, stopping from
// pause, the mode changes that stop a cart, the VOLUME forms, and the device nodes of a number.
#include <gtest/gtest.h>

#include "cartwall_test_support.h"

namespace velora {
namespace {

using test::TCartwallEnv;
using test::TPlayoutEnv;
using test::TRecorder;

TEST(CartPlayer, LoadsIntoThreeSourceControlsOnTheCartsNodes) {
  TCartwallEnv w;
  w.Start();
  auto cart = w.Cart("a.wav", 2, {0, 0});
  auto player = std::dynamic_pointer_cast<TCartPlayerControl>(w.Player(cart));
  ASSERT_TRUE(player);
  EXPECT_EQ(player->GetState(), psStopped);
  EXPECT_FALSE(player->IsLoading());
  EXPECT_TRUE(player->GetOnAirSourceControl());
  EXPECT_TRUE(player->GetPFLSourceControl());
  EXPECT_TRUE(player->GetVTSourceControl());
  EXPECT_EQ(player->GetCurrentSourceControl(), player->GetOnAirSourceControl());
  EXPECT_TRUE(player->GetOnAirSourceControl()->GetOptions().Contains(scoAutoRewind));
  EXPECT_TRUE(player->GetOnAirSourceControl()->GetOptions().Contains(scoLogging));
  EXPECT_EQ(TCartPlayerControl::DeviceConfigID(3, QStringLiteral("VT")), QStringLiteral("Cartwall_3_VT"));
  // The module registered the nodes of the three carts of the default grid.
  auto config = std::dynamic_pointer_cast<TAudioDeviceConfig>(w.s.Services().GetDeviceConfig());
  const TDeviceTypeInfo nodes = config->GetTypeDeviceInfo(adtPlayback);
  for (const char* id : {"Cartwall_OnAir", "Cartwall_PFL", "Cartwall_1_OnAir", "Cartwall_3_PFL"})
    EXPECT_TRUE(nodes.Nodes.Contains(QString::fromLatin1(id))) << id;
  EXPECT_FALSE(nodes.Nodes.Contains(QStringLiteral("Cartwall_4_OnAir")));
  // Without the voice-tracking cart wall module the voice-track output has no node of its own and
  // plays on the default output.
  EXPECT_FALSE(nodes.Nodes.Contains(QStringLiteral("Cartwall_3_VT")));
}

TEST(CartPlayer, AFileThatCannotBeLoadedEndsInErrorAndIsLogged) {
  TCartwallEnv w;
  w.Start();
  auto item = CreateObject<TFilePlaylistItem>(w.s.env.instance);
  item->SetFilename(QString::fromStdString(w.s.env.TempFile("missing.wav")));
  auto cart = CreateObject<TAudioCartwallItem>(w.s.env.instance, item);
  w.Page()->GetItems()->Add(cart);
  // The missing file fails at once on the load thread, perhaps before the page hears of the new
  // cart: the cart has its number as it comes, so the error names it.
  EXPECT_EQ(cart->GetIndex(), 1);
  TPlayoutEnv::Settle();
  Ref<ICartPlayerControl> player = w.Player(cart);
  EXPECT_EQ(player->GetState(), psError);
  EXPECT_FALSE(player->GetErrorMessage().isEmpty());
  const QString expected = QStringLiteral("Error loading cart player 1: ") + player->GetErrorMessage();
  EXPECT_TRUE(w.s.env.LogLines().contains(expected)) << w.s.env.LogLines().join(u'\n').toStdString();
  player->Play();
  EXPECT_EQ(player->GetState(), psError);
}

struct TClickCase {
  const char* name;
  TCartwallItemOptions options;
  TPlayerState afterFirst;
  bool loopsAfterFirst;
  TPlayerState afterSecond;
};

TEST(CartPlayer, ClicksOnLoopingCarts) {
  const TClickCase cases[] = {
      {"exit loop", {cioLoop, cioExitLoop}, psPlaying, false, psStopped},
      {"exit loop, fade", {cioLoop, cioExitLoop, cioFadeOnStopCommand}, psPlaying, false, psFading},
      {"loop only", {cioLoop}, psStopped, true, psPlaying},
      {"fade only", {cioFadeOnStopCommand}, psFading, false, psStopped},
  };
  for (const TClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCartwallEnv w;
    w.Start();
    auto cart = w.Cart("loop.wav", 1, {0, 0});
    cart->SetOptions(c.options);
    Ref<ICartPlayerControl> player = w.Player(cart);
    player->Click();
    ASSERT_EQ(player->GetState(), psPlaying);
    EXPECT_EQ(player->GetCurrentSourceControl()->GetOptions().Contains(scoLoop), c.options.Contains(cioLoop));
    w.s.Render(0.5);
    player->Click();
    EXPECT_EQ(player->GetState(), c.afterFirst);
    EXPECT_EQ(player->GetCurrentSourceControl()->GetOptions().Contains(scoLoop), c.loopsAfterFirst);
    player->Click();
    EXPECT_EQ(player->GetState(), c.afterSecond);
  }
}

TEST(CartPlayer, AnExitedLoopPlaysOnToItsEnd) {
  TCartwallEnv w;
  w.Start();
  auto cart = w.Cart("loop.wav", 1, {0, 0});
  cart->SetOptions({cioLoop, cioExitLoop});
  Ref<ICartPlayerControl> player = w.Player(cart);
  player->Click();
  w.s.Render(2.5);  // looped over twice
  EXPECT_EQ(player->GetState(), psPlaying);
  player->Click();
  w.s.Render(1.2);
  EXPECT_EQ(player->GetState(), psStopped);
}

TEST(CartPlayer, PlayInOffModeNeedsTheAutomaticSwitch) {
  for (const bool autoOnAir : {false, true}) {
    SCOPED_TRACE(autoOnAir);
    TCartwallEnv w;
    w.Start();
    auto cart = w.Cart("a.wav", 2, {0, 0});
    if (autoOnAir) w.control->SetOptions(w.control->GetOptions() + TCartwallOptions{coAutoOnAir});
    w.control->SetOnAirMode(oamOffAir);
    TPlayoutEnv::Settle();
    Ref<ICartPlayerControl> player = w.Player(cart);
    player->Play();
    EXPECT_EQ(player->GetState(), autoOnAir ? psPlaying : psStopped);
    EXPECT_EQ(w.control->GetOnAirMode(), autoOnAir ? oamOnAir : oamOffAir);
    // Leaving OFF for ON does not stop the cart.
    w.s.Render(0.2);
    EXPECT_EQ(player->GetState(), autoOnAir ? psPlaying : psStopped);
  }
}

TEST(CartPlayer, StopMessagesAndTriggerConditions) {
  TCartwallEnv w;
  w.Start();
  auto cart = w.Cart("a.wav", 4, {0, 0});
  Ref<ICartPlayerControl> player = w.Player(cart);
  TRecorder recorder(w.s.env, player);
  const QStringList kinds{MSG_CARTPLAYERCONTROL_START, MSG_CARTPLAYERCONTROL_STOP, MSG_CARTPLAYERCONTROL_TRIGGERS,
                          MSG_CARTPLAYERCONTROL_FADEOUT};
  player->Play();
  w.s.Render(1);
  player->Pause();
  TPlayoutEnv::Settle();
  EXPECT_EQ(recorder.Types(kinds), (QStringList{MSG_CARTPLAYERCONTROL_TRIGGERS, MSG_CARTPLAYERCONTROL_START,
                                                MSG_CARTPLAYERCONTROL_TRIGGERS, MSG_CARTPLAYERCONTROL_STOP}));
  const auto stops = recorder.Seen({MSG_CARTPLAYERCONTROL_STOP});
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_NEAR(stops[0].data.value(1).toDouble(), 1.0, 0.01);
  recorder.Clear();
  // From pause: the stop condition, but no stop message (the cart was not playing).
  player->Stop();
  TPlayoutEnv::Settle();
  EXPECT_EQ(recorder.Types(kinds), QStringList{MSG_CARTPLAYERCONTROL_TRIGGERS});
  EXPECT_EQ(recorder.Seen({MSG_CARTPLAYERCONTROL_TRIGGERS})[0].data.value(1).toInt(), int(tcOnStop));
  EXPECT_EQ(player->GetState(), psStopped);
}

TEST(CartPlayer, LeavingAModeOtherThanOffStopsThePlayingCart) {
  struct TCase {
    TCartwallOnAirMode from, to;
    bool stops;
  };
  const TCase cases[] = {{oamOnAir, oamPFL, true}, {oamPFL, oamOnAir, true}, {oamOnAir, oamOffAir, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(TEnum<TCartwallOnAirMode>::ToKey(c.from).toStdString() + " -> " +
                 TEnum<TCartwallOnAirMode>::ToKey(c.to).toStdString());
    TCartwallEnv w;
    w.Start();
    auto cart = w.Cart("a.wav", 4, {0, 0});
    w.control->SetOnAirMode(c.from);
    TPlayoutEnv::Settle();
    Ref<ICartPlayerControl> player = w.Player(cart);
    player->Play();
    ASSERT_EQ(player->GetState(), psPlaying);
    EXPECT_EQ(player->GetCurrentSourceControl(), c.from == oamPFL
                                                     ? std::dynamic_pointer_cast<TCartPlayerControl>(player)->GetPFLSourceControl()
                                                     : std::dynamic_pointer_cast<TCartPlayerControl>(player)->GetOnAirSourceControl());
    w.control->SetOnAirMode(c.to);
    TPlayoutEnv::Settle();
    EXPECT_EQ(player->GetState(), c.stops ? psStopped : psPlaying);
  }
}

struct TVolumeCase {
  float from;
  const char* command;
  float expected;
};

TEST(CartPlayer, VolumeForms) {
  const TVolumeCase cases[] = {
      {0, "VOLUME 50%", -6.0206f},
      {0, "VOLUME 1/2/dB", -30.0f},
      {0, "VOLUME 1/2/%/0/50", -12.0412f},
      {0, "VOLUME -3.5", -3.5f},
      {0, "VOLUME 1/1", 0.0f},
      // The relative forms change the factor; a decrease lowers the cart wherever it stands.
      {0, "VOLUME -10%", -0.9151f},
      {6, "VOLUME -10%", 5.5534f},
      {-20, "VOLUME -20%", -999.0f},  // factor 0.1 - 0.2 is below 0: silence
      {-20, "VOLUME -5%", -26.0206f},
      {-20, "VOLUME +10%", -13.9794f},
      {-6, "VOLUME 1/0", -6.0f},  // a zero denominator changes nothing
      // Bounds at the ends of 64 bits: the loudest a command sets, not an overflow.
      {-6, "VOLUME 1/1/dB/-9223372036854775808/9223372036854775807", 60.0f},
      {-6, "PLAY LOUDER", -6.0f},
  };
  TCartwallEnv w;
  w.Start();
  auto cart = w.Cart("a.wav", 1, {0, 0});
  Ref<ICartPlayerControl> player = w.Player(cart);
  for (const TVolumeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + c.command);
    player->SetVolume(c.from);
    player->ExecuteCommand(QString::fromLatin1(c.command));
    const float expected = c.expected;
    EXPECT_NEAR(player->GetVolume(), expected, 0.001);
    EXPECT_NEAR(player->GetCurrentSourceControl()->GetVolume(), expected, 0.001);
  }
}

TEST(CartPlayer, ARenumberedCartMovesToTheNodesOfItsNewNumber) {
  TCartwallEnv w;
  w.Start();
  auto cart = w.Cart("a.wav", 2, {0, 0});
  auto player = std::dynamic_pointer_cast<TCartPlayerControl>(w.Player(cart));
  ASSERT_EQ(cart->GetIndex(), 1);
  auto source = player->GetOnAirSourceControl()->GetSource();
  // Number 3 sits on a node of its own; its devices are the same no-audio output, so nothing has
  // to move, and the player's sources stay.
  cart->SetLeft(2);
  TPlayoutEnv::Settle();
  EXPECT_EQ(cart->GetIndex(), 3);
  EXPECT_EQ(player->GetOnAirSourceControl()->GetSource(), source);
  EXPECT_EQ(player->GetState(), psStopped);
}

}  // namespace
}  // namespace velora
