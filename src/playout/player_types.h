// The states and kinds of players, shared by the players, their commands and their owners.
// Ordinals are stored and compared: the member order never changes.
#pragma once

#include "framework/enum_helpers.h"

namespace velora {

// A player control only ever takes the states up to psStopped; the others are display states of
// the views.
VELORA_ENUM(TPlayerState, "ps",
            (psEmpty, psLoading, psLoaded, psPlaying, psFading, psEOF, psError, psPaused, psStopped, psPFL,
             psFlashEOF, psNext, psPlayed, psSkipped, psOverflow, psUnderrun, psRegion, psOffAir),
            ())

VELORA_ENUM(TPlayerType, "pt", (ptOrdinaryPlayer, ptPFLPlayer, ptErrorCheck), ())

}  // namespace velora
