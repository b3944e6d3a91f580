// Small routines shared by the playout engine, the windows and the importers that work on one
// playlist item: its display name, the countdown to the end of its intro (the ramp positions), the
// short hook version of an item, the end of an item's fade-out, the merged standard attributes,
// the action lists it carries, and the conversions between decibels, linear gain and fader
// positions. They hold no state.
#pragma once

#include <QString>
#include <array>
#include <vector>

#include "framework/command_words.h"
#include "framework/instance_data.h"
#include "framework/time_values.h"

namespace velora {

class IActionList;
class IAudioSource;
class IPlaylist;
class IPlaylistItem;
class IStandardAttributeList;
class IInterface;

using TCuePositions = std::array<TTimeValue, ptAnchor + 1>;

// Levels: 10^(dB/20), 0 for -999 dB or less; 20*log10(x), -999 for 0 (and below).
float DBToLinear(float iDB);
float LinearToDB(float iValue);
// Fader position (0 bottom, 1 = 0 dB or the headroom when one is given) and decibels.
float ScaleToDB(float iScale, float iHeadroom);
float DBToScale(float iDB, float iHeadroom);
// A volume fader of 0 .. iMaximum steps with its top step at 0 dB, as on a mixing desk: the step
// of a level, and the level of a step.
int FaderStep(float iDB, int iMaximum);
float FaderStepToDB(int iStep, int iMaximum);

// "title - artist" / "artist - title"; the title alone without an artist.
QString GetItemDisplayName(const Ref<IPlaylistItem>& iItem);
QString GetItemDisplayNameEx(const Ref<IPlaylistItem>& iItem);

// The time from iPosition to the end of the next ramp (iNextOnly) or of every ramp still ahead.
void GetTimeToNextCue(const Ref<IPlaylistItem>& iItem, bool iNextOnly, const QString& iFormat, TTimeValue iPosition,
                      const QString& iSeparator, TTimeValue& oSeconds, QString& oText);
void GetTimeToNextCueText(const Ref<IPlaylistItem>& iItem, bool iNextOnly, const QString& iFormat,
                          TTimeValue iPosition, const QString& iSeparator, QString& oText);
// GetTimeToNextCue from where the item plays: the position of iSource when one is given and it is
// cueable, else the item's cue-in.
void GetCountdownText(const Ref<IPlaylistItem>& iItem, const Ref<IAudioSource>& iSource, bool iNextOnly,
                      const QString& iFormat, const QString& iSeparator, TTimeValue& oSeconds, QString& oText);
// The same texts formatted as durations, with zeros for ramps passed when iShowZero is set; the
// position is iPosition (the source's position when a cueable source plays, else pass the cue-in).
void GetRemainingTimeTextAt(const Ref<IPlaylistItem>& iItem, TTimeValue iPosition, const QString& iFormat,
                            bool iNextOnly, bool iTruncate, bool iShowZero, const QString& iSeparator,
                            QString& oText);
// GetRemainingTimeTextAt from where the item plays (as for GetCountdownText).
void GetRemainingTimeText(const Ref<IPlaylistItem>& iItem, const Ref<IAudioSource>& iSource, const QString& iFormat,
                          bool iNextOnly, bool iTruncate, bool iShowZero, const QString& iSeparator, QString& oText);

// The short hook version of a cueable item; EMessage for an item that is not cueable.
Ref<IPlaylistItem> CreateHookItem(const Ref<IInstanceData>& iInstance, const Ref<IPlaylistItem>& iItem);

// The moment the audio is silent after the fade-out.
TTimeValue GetFadeEndPosition(const Ref<IInstanceData>& iInstance, const TCuePositions& iCuePositions,
                              TTimeValue iFadeDuration, TTimeValue iDuration);

// A clone of the instance's standard attributes merged with each database's, in database order.
Ref<IStandardAttributeList> GetStandardAttributes(const Ref<IInstanceData>& iInstance);

// Every action list that runs when the item (or an item of the playlist) plays: start and stop
// actions and action cue entries, those of the items inside containers included.
std::vector<Ref<IActionList>> ItemActionLists(const Ref<IPlaylistItem>& iItem);
std::vector<Ref<IActionList>> PlaylistActionLists(const Ref<IPlaylist>& iPlaylist);

}  // namespace velora
