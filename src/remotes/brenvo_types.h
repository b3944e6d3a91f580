// What the Brenvo console's remote works with apart from the console itself: LED colours and blink
// speeds as the console library takes them, the per-player options of the channel strips, and
// which of the 24 LED buttons serve which cart wall player.
#pragma once

#include <array>
#include <cstdint>

#include "framework/enum_helpers.h"
#include "playout/player_types.h"

namespace velora {

// Passed to the library as they are (bytes 0..3 and 0..2).
VELORA_ENUM(TBrenvoColor, "bc", (bcNone, bcRed, bcGreen, bcYellow), ("off", "Red", "Green", "Yellow"))
VELORA_ENUM(TBrenvoBlinkSpeed, "bbs", (bbsSlow, bbsNormal, bbsFast), ("Slow", "Normal", "Fast"))
VELORA_ENUM(TBrenvoPlayerOption, "bpo", (bpoPFL, bpoUsePause), ("Automatic PFL switch", "Use PAUSE/STOP"))
using TBrenvoPlayerOptions = TSet<TBrenvoPlayerOption>;
VELORA_ENUM(TBrenvoCartwallButtons, "bcb",
            (bcbAButtons, bcbBButtons, bcbAandBButtonsVertical, bcbAandBButtonsHorizontal),
            ("\"A\" Buttons", "\"B\" Buttons", "\"A\" and \"B\" Buttons (top to bottom)",
             "\"A\" and \"B\" Buttons (left to right)"))

// What a channel strip of the console does with one player: the strip (1..4; 0 for none) and the
// options.
struct TBrenvoPlayerConfig {
  int32_t USBChannel = 0;
  TBrenvoPlayerOptions Options{bpoPFL, bpoUsePause};
};

// How a cart player's LED shows one player state.
struct TBrenvoLEDConfig {
  uint8_t Color = bcNone;
  bool Blink = false;
  uint8_t BlinkColor = bcNone;
  uint8_t BlinkSpeed = bbsNormal;
  friend bool operator==(const TBrenvoLEDConfig&, const TBrenvoLEDConfig&) = default;
};

inline constexpr int kBrenvoLEDs = 24;
inline constexpr int kBrenvoAllLEDs = 255;  // addresses every LED at once

// The states an operator sets LEDs for, with their keys in the configuration; the other states
// keep the LED off.
inline constexpr std::array<std::pair<TPlayerState, const char*>, 7> kBrenvoLEDStates = {{{psEmpty, "Empty"},
                                                                                          {psLoading, "Loading"},
                                                                                          {psPlaying, "Playing"},
                                                                                          {psFading, "Fading"},
                                                                                          {psError, "Error"},
                                                                                          {psPaused, "Paused"},
                                                                                          {psStopped, "Stopped"}}};

// The LED of each player state as a new remote has it.
TBrenvoLEDConfig DefaultBrenvoLEDConfig(TPlayerState iState);

// The LED (1..24) of cart player `iPlayer` (from 1) among `iPlayerCount`; 0 for none (the cart
// wall not enabled, a player beyond the count or one the layout shows on no button).
int BrenvoPlayerToLED(TBrenvoCartwallButtons iButtons, bool iEnabled, int iPlayerCount, int iPlayer);
// The cart player (from 1) a press of LED button `iLED` clicks; 0 for none.
int BrenvoLEDToPlayer(TBrenvoCartwallButtons iButtons, bool iEnabled, int iLED);

}  // namespace velora
