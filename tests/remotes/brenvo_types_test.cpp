// Which LED buttons of the Brenvo console serve which cart players, in each layout, and the LED
// colours a new remote shows per player state.
#include <gtest/gtest.h>

#include "remotes/brenvo_types.h"

namespace velora {
namespace {

TEST(BrenvoCartwallButtons, PlayersAndLEDsMapBothWays) {
  struct Case {
    TBrenvoCartwallButtons buttons;
    int players;
    int player;
    int led;
  };
  const Case cases[] = {
      {bcbAandBButtonsVertical, 20, 12, 8},   {bcbAandBButtonsVertical, 20, 17, 17},
      {bcbAandBButtonsVertical, 20, 1, 1},    {bcbAandBButtonsVertical, 20, 8, 15},
      {bcbAandBButtonsVertical, 20, 9, 2},    {bcbAandBButtonsVertical, 24, 24, 24},
      {bcbAButtons, 8, 1, 1},                 {bcbAButtons, 8, 8, 15},
      {bcbBButtons, 8, 3, 6},                 {bcbBButtons, 8, 8, 16},
      {bcbAandBButtonsHorizontal, 24, 13, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.buttons << " player " << c.player << " LED " << c.led);
    EXPECT_EQ(BrenvoPlayerToLED(c.buttons, true, c.players, c.player), c.led);
    EXPECT_EQ(BrenvoLEDToPlayer(c.buttons, true, c.led), c.player);
    // Nothing while the cart wall does not use the buttons.
    EXPECT_EQ(BrenvoPlayerToLED(c.buttons, false, c.players, c.player), 0);
    EXPECT_EQ(BrenvoLEDToPlayer(c.buttons, false, c.led), 0);
  }
}

TEST(BrenvoCartwallButtons, EveryLayoutIsItsOwnInverseAndLeavesTheRestUnmapped) {
  for (TBrenvoCartwallButtons buttons :
       {bcbAButtons, bcbBButtons, bcbAandBButtonsVertical, bcbAandBButtonsHorizontal}) {
    for (int led = 0; led <= 26; ++led) {
      const int player = BrenvoLEDToPlayer(buttons, true, led);
      if (player > 0) {
        EXPECT_EQ(BrenvoPlayerToLED(buttons, true, 24, player), led) << buttons << " LED " << led;
      }
    }
    for (int player = 0; player <= 26; ++player) {
      const int led = BrenvoPlayerToLED(buttons, true, 24, player);
      if (led > 0) {
        EXPECT_EQ(BrenvoLEDToPlayer(buttons, true, led), player) << buttons << " player " << player;
      }
    }
  }
  // "A" buttons: even LEDs and the third row click nothing; players beyond 8 have no LED.
  EXPECT_EQ(BrenvoLEDToPlayer(bcbAButtons, true, 4), 0);
  EXPECT_EQ(BrenvoLEDToPlayer(bcbAButtons, true, 17), 0);
  EXPECT_EQ(BrenvoPlayerToLED(bcbAButtons, true, 24, 9), 0);
  EXPECT_EQ(BrenvoLEDToPlayer(bcbBButtons, true, 3), 0);
  // A player beyond the cart wall's count has no LED.
  EXPECT_EQ(BrenvoPlayerToLED(bcbAandBButtonsHorizontal, true, 20, 21), 0);
  EXPECT_EQ(BrenvoPlayerToLED(bcbAandBButtonsHorizontal, true, 0, 1), 0);
}

TEST(BrenvoLEDConfig, DefaultsPerPlayerState) {
  EXPECT_EQ(DefaultBrenvoLEDConfig(psEmpty), (TBrenvoLEDConfig{bcNone, false, bcNone, bbsNormal}));
  EXPECT_EQ(DefaultBrenvoLEDConfig(psLoading), (TBrenvoLEDConfig{bcYellow, false, bcNone, bbsNormal}));
  EXPECT_EQ(DefaultBrenvoLEDConfig(psPlaying), (TBrenvoLEDConfig{bcRed, false, bcNone, bbsNormal}));
  EXPECT_EQ(DefaultBrenvoLEDConfig(psFading), (TBrenvoLEDConfig{bcRed, false, bcNone, bbsNormal}));
  EXPECT_EQ(DefaultBrenvoLEDConfig(psError), (TBrenvoLEDConfig{bcRed, true, bcYellow, bbsFast}));
  EXPECT_EQ(DefaultBrenvoLEDConfig(psPaused), (TBrenvoLEDConfig{bcGreen, false, bcNone, bbsNormal}));
  EXPECT_EQ(DefaultBrenvoLEDConfig(psStopped), (TBrenvoLEDConfig{bcGreen, false, bcNone, bbsNormal}));
  // Not configurable: the LED goes off.
  EXPECT_EQ(DefaultBrenvoLEDConfig(psLoaded), (TBrenvoLEDConfig{0, false, 0, 0}));
  EXPECT_EQ(DescribeEnum(bcbAandBButtonsVertical).Caption(bcbAandBButtonsVertical),
            "\"A\" and \"B\" Buttons (top to bottom)");
}

}  // namespace
}  // namespace velora
