// The option words of players and playlists (playback controls). The playout engine keeps them as
// sets; the configuration stores one on/off key per member and the text commands name the keys
// ("PLAYER 1-2 OPTION AutoLoad ON", "PLAYLIST 1 OPTION RepeatMode OFF").
#pragma once

#include "framework/enum_helpers.h"

namespace velora {

VELORA_ENUM(TPlayerControlOption, "po",
            (poAutoLoad, poAutoLoadOnDemand, poAutoLoadSingle, poAutoUnloadSTOP, poAutoUnloadError, poAutoUnloadEOF,
             poAutoStopOnEOF, poAutoReleasePause, poAutoPFLOff, poAutoStopPFL, poAutoFadeOut, poUseInAutomation,
             poHistoryOnClose, poHistoryOnCloseLoaded, poLogging, poIndependentPFL, poPFLOutputPlayback,
             poIndependentPFLEndMon, poLoopAudio, poResetLoop),
            ("Auto load in assist mode", "Auto load on demand", "Only auto-load if all other players are empty",
             "Auto close on STOP in assist mode", "Auto close on ERROR in assist mode",
             "Auto close at EOF in assist mode", "Auto rewind at EOF in assist mode",
             "Auto release PAUSE when other player is playing or started", "Auto PFL OFF on START",
             "Auto close PFL at EOF", "Auto fadeout at Fade Out marker in assist mode", "Use in automation mode",
             "Move item to history when closing paused/EOF player", "Move item to history when closing loaded player",
             "Include in logging", "Allow simultaneous playback and PFL",
             "Only use PFL audio device while player is playing", "PFL during playback starts End Mon", "Loop audio",
             "Switch off loop mode when player is closed"))
using TPlayerControlOptions = TSet<TPlayerControlOption>;

VELORA_ENUM(TPlaybackControlOption, "plco",
            (plcoAllowAutomation, plcoAutomationSinglePlayer, plcoCleanUpHistory, plcoCleanUpHistoryTop,
             plcoCleanUpNonPlayables, plcoAutomationKeepNonPlayables, plcoLogNonPlayables, plcoUseRecycleBin,
             plcoAutoUnpackEmbeddedPlaylists, plcoUnpackEmbeddedPlaylistsDummy, plcoHandleFixedTime,
             plcoFixedTimeWaitHard, plcoFixedTimeWaitSoft, plcoLiveBacktiming, plcoAutoFloat, plcoRepeatMode),
            ("Allow automation mode", "Use only a single player in automation mode",
             "Move played/skipped items to Recycle Bin", "Only move items at the top of the playlist to Recycle Bin",
             "Automatically mark non-playable items as played in assist mode",
             "Keep non-playable items in automation mode if playlist would run empty otherwise",
             "Include non-playable items in logging", "Move deleted items into Recycle Bin",
             "Automatically unpack embedded playlists", "Keep Embedded Playlist as Dummy after unpacking",
             "Automatically jump to fixed time items in automation mode", "Wait for hard fixed time items",
             "Wait for soft fixed time items", "Update backtiming with current time when idle", "Auto float",
             "Repeat mode"))
using TPlaybackControlOptions = TSet<TPlaybackControlOption>;

}  // namespace velora
