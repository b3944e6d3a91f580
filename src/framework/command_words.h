// The words of the text command language and of the cue-position display: player and cart
// commands, cue position types with their categories and colours.
#pragma once

#include <QString>

#include "framework/color.h"
#include "framework/enum_helpers.h"

namespace velora {

VELORA_ENUM(TPlayerCommand, "pc",
            (pcNone, pcStart, pcPause, pcStop, pcFadeOut, pcStartPause, pcPauseStop,
             pcStartPauseStop, pcStartStop, pcStartFadeOut, pcPFLOn, pcPFLOff, pcPFLOnOff, pcReset,
             pcClose),
            ())

VELORA_ENUM(TCartwallItemCommand, "cic",
            (cicClick, cicStart, cicPause, cicStop, cicFadeOut, cicStartPause, cicPauseStop,
             cicStartPauseStop, cicStartStop, cicStartFadeOut, cicReset, cicClose),
            ())

// The sixteen cue positions of an item.
VELORA_ENUM(TCuePositionType, "pt",
            (ptCueIn, ptFadeIn, ptRamp1, ptRamp2, ptRamp3, ptHookIn, ptHookFade, ptHookOut,
             ptLoopIn, ptLoopOut, ptOutro, ptStartNext, ptFadeOut, ptFadeEnd, ptCueOut, ptAnchor),
            ("Cue In", "Fade In", "Ramp 1", "Ramp 2", "Ramp 3", "Hook In", "Hook Fade", "Hook Out",
             "Loop In", "Loop Out", "Outro", "Start Next", "Fade Out", "Fade End", "Cue Out",
             "Anchor"))

// "START", "PFL ON/OFF" ...; only "(none)" is translated.
QString PlayerCommandToCaption(TPlayerCommand command);
// "CLICK", "START/FADEOUT" ...; never translated.
QString CartCommandToString(TCartwallItemCommand command);
// The upper-case key: "CUEIN", "STARTNEXT" ...
QString CuePositionTypeToCommand(TCuePositionType type);
// The display group of a cue position, 0..8.
int GetCuePositionCategory(TCuePositionType type);
// The colour of a display group; black for any other number.
TColor GetCuePositionColor(int category);

}  // namespace velora
