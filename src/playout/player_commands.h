// The commands of players: the plain command a composite one (a toggle) stands for in a player's
// state, and the VOLUME forms of the text commands, which the players and the cart players share.
#pragma once

#include <QString>
#include <optional>

#include "framework/command_words.h"
#include "playout/player_types.h"

namespace velora {

// The plain command that `command` stands for in `state` with pre-listen `pfl`; plain commands
// (and pcNone, pcPFLOn, pcPFLOff) come back unchanged.
TPlayerCommand ResolvePlayerCommand(TPlayerCommand command, TPlayerState state, bool pfl);

// The volume forms that follow a command prefix (the prefix is a regular expression inserted
// unchanged, "PLAYER 1-2"; an empty prefix for a text that starts with the form, as a cart's):
//   VOLUME n%          the factor n/100
//   VOLUME +n%, -n%    the factor raised or lowered by n/100; a factor at or below 0 is -999 dB
//   VOLUME d           decibels (point or comma)
//   VOLUME a/b         fader position on the shared fader curve
//   VOLUME a/b/u[/lo/hi]  a/b of the range lo..hi in dB (u = "dB") or in percent of the factor
// `matched` tells whether the text was a volume form at all (the caller then tries no other
// command); the result is the new volume in dB, empty when the form changes nothing (a zero
// denominator). A number that does not convert raises EConvertError.
std::optional<float> ParseVolumeCommand(const QString& iPrefix, const QString& iText, float iCurrentDB,
                                        bool& oMatched);

}  // namespace velora
