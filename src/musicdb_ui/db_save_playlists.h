// Stores a list of hour playlists, one slot after another, in a sub-playlist of the database.
// A slot that already holds a playlist is not overwritten unasked: the save is made on a new
// version, the database refuses it, and the user chooses to overwrite, skip or stop, for this
// slot or (with "Remember decision") for the rest of the list. The batch import and the database
// manager's imports use it.
#pragma once

#include "framework/interface.h"
#include "musicdb/db_tools.h"

namespace velora {

class IMusicDBConnection;
class IInstanceData;

struct TSavePlaylistsResult {
  int Saved = 0;
  int Skipped = 0;
  // Ended by "Cancel" in the question or in the progress window.
  bool Cancelled = false;
};

class IPlaylistVersionInfo;

// Marks a version as this user's, on this computer, now.
void StampVersionInfo(IPlaylistVersionInfo& info);

// Failures other than an existing playlist end the run with their exception; the slots saved
// before stay saved.
TSavePlaylistsResult SaveHourPlaylists(const Ref<IMusicDBConnection>& database, int subPlaylist,
                                       const TDBSlotPlaylists& playlists, bool overwriteAll,
                                       const Ref<IInstanceData>& instance);

}  // namespace velora
