// The option words of the playout windows: what a playlist window, its control bar and a player
// window show and how they behave. The configuration stores one on/off key per member (the
// member's key, for waveforms with "Waveform" in front, for buttons as "Show" + key + "Button");
// the member order is that of the stored bits and of the check lists, so it never changes.
#pragma once

#include "framework/enum_helpers.h"

namespace velora {

// The labels stand in the same order as the members, one each, so an insertion or swap in one list
// without the other would put wrong texts on the options. The 31 members take bits 0
// (plgoColumnHeaders) to 30 (plgoAutoRecycle); a new one belongs at the end, with its label, so
// that the constants built from bits keep their meaning.
VELORA_ENUM(TPlaylistGUIOption, "plgo",
            (plgoColumnHeaders, plgoExtended, plgoSwapArtistTitle, plgoBacktiming, plgoShowPosition, plgoRampOverlay,
             plgoNearestRamp, plgoEOFWarningOverlay, plgoCommentButtons, plgoExpandComments, plgoIcons,
             plgoIconClickPFL, plgoPlayerColors, plgoPlayerName, plgoAlwaysShowDuration, plgoAlwaysShowRamp,
             plgoTruncateTime, plgoScrollIntoView, plgoSpacebarAutomationNext, plgoEscapeAutomationBreak,
             plgoEscapeAutomationStop, plgoColorRibbon, plgoItemColorsRibbon, plgoItemColorsRow, plgoFixedItemColors,
             plgoBreakDuration, plgoUnderruns, plgoExpandContainers, plgoAlwaysExpandContainers, plgoAlbumArt,
             plgoAutoRecycle),
            ("Show column headers", "Extended display mode", "Swap artist and title in extended display mode",
             "Backtiming display", "Display remaining time and ramp for playing items", "Show ramp countdown overlay",
             "Show only nearest ramp", "Show EOF warning countdown overlay", "Show comment expand/collapse buttons",
             "Always expand comments", "Use playlist icons", "Click on playlist icon toggles Extra PFL",
             "Use player colors", "Show player name in any state", "Always show duration", "Always show ramp",
             "Auto-truncate time", "Automatically scroll to playing item", "Spacebar triggers AUTOMATION NEXT",
             "Escape triggers AUTOMATION BREAK", "Escape triggers AUTOMATION STOP", "Show color ribbon",
             "Use item colors for color ribbon", "Use item colors for row color",
             "Item-specific colors have priority over skin.ini", "Show break duration",
             "Show underruns as separate rows", "Expandable containers", "Expand containers by default",
             "Show album art", "Auto recycle items on move/drop"))
using TPlaylistGUIOptions = TSet<TPlaylistGUIOption>;
// Bit n stands for the member at position n, counted from 0. The lowest digit B (1011) turns on
// bits 0, 1 and 3: column headers, extended mode and backtiming, but not the artist/title swap at
// bit 2. The top digit 4 is bit 30, auto recycle. Off by default are also the nearest-ramp and EOF
// overlays, expanded comments, PFL by icon click, the "always show" pair, the spacebar and Escape
// keys, row and fixed item colors, containers expanded by default and album art.
inline constexpr TPlaylistGUIOptions kDefaultPlaylistGUIOptions = TPlaylistGUIOptions::FromBits(0x4E63353B);

// The position is one bit and not a pair: cboBottom set means bottom, clear means top. The eleven
// members take bits 0 to 10.
VELORA_ENUM(TControlBarOption, "cbo",
            (cboVisible, cboBottom, cboSeparateAutomationButtons, cboAssistNextButton, cboAssistNextButtonAutomation,
             cboAutomationFlash, cboShowEvents, cboShowDuration, cboShowPlayedItemsButton, cboShowEditButton,
             cboUpDownButtons),
            ("Show control bar", "Position at bottom (default is at top)", "Separate ASSIST/AUTO buttons",
             "Show NEXT button in assist mode", "Alwayse use automation for NEXT button",
             "AUTO button flashes while playing", "Show next event time box", "Show item count and duration boxes",
             "Show Hide/Show Played Items button", "Show Edit button", "Always show move up/down buttons"))
using TControlBarOptions = TSet<TControlBarOption>;
// 0x03ED is 11 1110 1101 in binary, so every member is on except bit 1 (cboBottom), bit 4
// (cboAssistNextButtonAutomation) and bit 10 (cboUpDownButtons).
inline constexpr TControlBarOptions kDefaultControlBarOptions = TControlBarOptions::FromBits(0x03ED);

// The 13 members take bits 0 to 12. Two masks below are built on these positions, the defaults and
// the shown options, so both must be checked when a member is added.
VELORA_ENUM(TPlayerOption, "po",
            (poTruncateTime, poCueEditor, poPFLSaveButtons, poFlashEOFWarning, poShowRamp, poShowRampWhenIdle,
             poNearestRamp, poSwapArtistTitle, poItemColor, poCueMode, poDragging, poVolumeSlider,
             poTransparentButtons),
            ("Auto-truncate time", "Show cue editor during PFL", "Show save buttons in PFL cue dialog",
             "Flash during EOF warning", "Show ramp", "Show ramp when idle", "Show only nearest ramp",
             "Swap artist and title", "Use item color when idle", "Use \"stutter\" mode while cueing",
             "Allow dragging", "Show volume slider", "Transparent buttons"))
using TPlayerOptions = TSet<TPlayerOption>;
// Bits 0, 1, 3, 4, 9 and 11: truncated times, the cue editor, the EOF flash, the ramp, the
// "stutter" cue mode and the volume slider. Dragging (bit 10) is off here.
inline constexpr TPlayerOptions kDefaultPlayerOptions = TPlayerOptions::FromBits(0x0A1B);
// The settings show every player option but dragging, which they never write either.
inline constexpr TPlayerOptions kShownPlayerOptions = TPlayerOptions::FromBits(0x1BFF);

// Eight members fill bits 0 to 7. Unlike the other option sets here, this one has no default
// constant beside it.
VELORA_ENUM(TPlayerButton, "btn", (btnStart, btnStop, btnPause, btnClose, btnPFL, btnLoop, btnFadeOut, btnReset),
            ("Show Start button", "Show Stop button", "Show Pause button", "Show Close button", "Show PFL button",
             "Show Loop button", "Show Fade Out button", "Show Reset button"))
using TPlayerButtons = TSet<TPlayerButton>;

// The 16 members fill bits 0 to 15, so a mask of four hex digits covers the whole set. woReadOnly
// is an option like the others and takes the top bit.
VELORA_ENUM(TWaveformOption, "wo",
            (woVisible, woLiveUpdate, woCurrentPositionLine, woCurrentPositionColor, woCueData, woCueDataLabel,
             woCueDataPosition, woCueDataTest, woFadeEnvelope, woVolumeEnvelope, woTimeline, woTitles, woScrollbar,
             woMouseNavigation, woSeeking, woReadOnly),
            ("Enable waveform display", "Live update", "Show current position as line",
             "Show segment before current position using a different color", "Show cue markers",
             "Show cue marker labels", "Show cue marker position", "Immediately test cue markers after modification",
             "Show fade envelope", "Show volume envelope", "Show timeline", "Show item titles", "Show scrollbar",
             "Mouse navigation", "Allow seek on mouse click", "Read only"))
using TWaveformOptions = TSet<TWaveformOption>;
// Bits 0, 2, 3, 4 and 13: the display itself, the current position as both line and color, the cue
// markers and mouse navigation. Each of them is also in the shown set below, so a user can turn
// every default off.
inline constexpr TWaveformOptions kDefaultWaveformOptions = TWaveformOptions::FromBits(0x201D);
// Settings pages leave out the cue-marker test and the item titles.
inline constexpr TWaveformOptions kShownWaveformOptions = TWaveformOptions::FromBits(0xF77F);

// A single choice and not a set: no TSet is declared for it, and dmBoth is a member of its own
// rather than a combination of the first two. The first member is dmElapsed, while TPlayerConfig
// starts with dmRemain, so a zero value is not the default.
VELORA_ENUM(TPlayerDisplayMode, "dm", (dmElapsed, dmRemain, dmBoth, dmBacktime),
            ("Elapsed time", "Remaining time", "Elapsed and remaining time", "Backtiming mode"))

}  // namespace velora
