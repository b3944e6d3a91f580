/*
 * Works out the starting LED look of each player state and converts between cart players and LED
 * numbers; the two conversions mirror each other per layout, so change them together.
 */
#include "remotes/brenvo_types.h"

namespace velora {

TBrenvoLEDConfig DefaultBrenvoLEDConfig(TPlayerState iState) {
  switch (iState) {
    case psEmpty: return {bcNone, false, bcNone, bbsNormal};
    case psLoading: return {bcYellow, false, bcNone, bbsNormal};
    case psPlaying:
    case psFading: return {bcRed, false, bcNone, bbsNormal};
    // Values follow the field order Color, Blink, BlinkColor, BlinkSpeed: red blinking with
    // yellow, fast.
    case psError: return {bcRed, true, bcYellow, bbsFast};
    case psPaused:
    case psStopped: return {bcGreen, false, bcNone, bbsNormal};
    default: return {0, false, 0, 0};
  }
}

int BrenvoPlayerToLED(TBrenvoCartwallButtons iButtons, bool iEnabled, int iPlayerCount, int p) {
  if (!iEnabled || p < 1 || p > iPlayerCount || p > kBrenvoLEDs) return 0;
  switch (iButtons) {
    case bcbAButtons: return p <= 8 ? 2 * p - 1 : 0;
    case bcbBButtons: return p <= 8 ? 2 * p : 0;
    // Players 1 to 8 take the odd LEDs, 9 to 16 the even ones: 3 gives 5, 10 gives 4, and 20 stays
    // 20.
    case bcbAandBButtonsVertical: return p <= 8 ? 2 * p - 1 : p <= 16 ? 2 * (p - 8) : p;
    case bcbAandBButtonsHorizontal: return p;
  }
  return 0;
}

int BrenvoLEDToPlayer(TBrenvoCartwallButtons iButtons, bool iEnabled, int led) {
  if (!iEnabled || led < 1 || led > kBrenvoLEDs) return 0;
  const bool odd = led % 2 == 1;
  switch (iButtons) {
    case bcbAButtons: return odd && led <= 16 ? led / 2 + 1 : 0;
    case bcbBButtons: return !odd && led <= 16 ? led / 2 : 0;
    // The reverse by integer division: LED 5 gives 5 / 2 + 1 = 3, LED 4 gives 4 / 2 + 8 = 10.
    case bcbAandBButtonsVertical: return led > 16 ? led : odd ? led / 2 + 1 : led / 2 + 8;
    case bcbAandBButtonsHorizontal: return led;
  }
  return 0;
}

}  // namespace velora
