// The routes of the SQL backend that keep the scheduled hour playlists (one per station, slot and
// sub-playlist, with the slot's attributes and the playlist's version information), the play
// log, and the list of the campaigns that run for a station on a date.
#pragma once

#include "framework/persistent_storage.h"
#include "framework/time_values.h"

namespace velora {

class TPlaylistVersionInfo;
class TSQLDBBackend;
struct TDBRouteContext;

// The stored version information of a station's slot and sub-playlist; empty when there is none.
Ref<TPlaylistVersionInfo> LoadPlaylistVersionInfo(TSQLDBBackend& b, int64_t iStation,
                                                  TDateTime iSlot, int64_t iSubPlaylist);

namespace dbroutes {
void GetPlaylists(TSQLDBBackend& b, TDBRouteContext& c);
void PostPlaylists(TSQLDBBackend& b, TDBRouteContext& c);
void GetPlaylist(TSQLDBBackend& b, TDBRouteContext& c);
void PutPlaylist(TSQLDBBackend& b, TDBRouteContext& c);
void PostPlaylist(TSQLDBBackend& b, TDBRouteContext& c);
void GetPlaylistAttributes(TSQLDBBackend& b, TDBRouteContext& c);
void PutPlaylistAttributes(TSQLDBBackend& b, TDBRouteContext& c);
void GetPlaylistVersionInfo(TSQLDBBackend& b, TDBRouteContext& c);
void PostPlaylistLogStart(TSQLDBBackend& b, TDBRouteContext& c);
void PostPlaylistLogStop(TSQLDBBackend& b, TDBRouteContext& c);
void GetCampaigns(TSQLDBBackend& b, TDBRouteContext& c);
}  // namespace dbroutes

}  // namespace velora
