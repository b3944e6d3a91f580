// The kinds a playlist item is classified by: its timing (how the time calculation places it) and
// its item type (what it is on air). Stored files and scripts use the member keys and ordinals, so
// the order of the members never changes.
#pragma once

#include "framework/enum_helpers.h"

namespace velora {

VELORA_ENUM(TTiming, "tim", (timNormal, timHard, timSoft, timBacktimed, timFixed, timExcluded),
            ("Normal", "Hard fixed time", "Soft fixed time", "Backtimed", "Fixed", "Excluded from backtiming"))
using TTimings = TSet<TTiming>;

VELORA_ENUM(TPlaylistItemType, "pit",
            (pitUnknown, pitMusic, pitVoice, pitNews, pitWeather, pitTraffic, pitAdvertising, pitPackage, pitJingle,
             pitSound, pitTrailer, pitPromo, pitSponsorship, pitSweeper, pitDrop, pitStationID, pitBed,
             pitInstrumental, pitShow, pitStream, pitContainer, pitPlaylist, pitCommand, pitCartwallPage, pitBreak,
             pitDummy, pitSilence, pitError, pitOther, pitCustom1, pitCustom2, pitCustom3),
            ("(not set)", "Music", "Voice Track", "News", "Weather", "Traffic", "Advertising", "Package", "Jingle",
             "Sound", "Trailer", "Promo", "Sponsorship", "Sweeper", "Drop", "Station ID", "Bed", "Instrumental",
             "Show", "Stream", "Container", "Playlist", "Command", "Cartwall Page", "Break", "Dummy", "Silence",
             "Error", "Other", "Custom 1", "Custom 2", "Custom 3"))
using TPlaylistItemTypes = TSet<TPlaylistItemType>;

}  // namespace velora
