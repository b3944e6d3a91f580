// The database manager window of a connection, opened from windows whose library lies below the
// database's: the database interface installs the opener when its module starts, so that the
// playout window's database entries work whenever that module is loaded.
#pragma once

#include <functional>

#include "framework/interface.h"

class QWidget;

namespace velora {

class IDatabase;
class IInstanceData;
class IPlaylist;

using TDatabaseWindowOpener =
    std::function<void(QWidget* owner, const Ref<IDatabase>& database, const Ref<IInstanceData>& instance)>;

// Installs the opener (an empty function removes it).
void SetDatabaseWindowOpener(TDatabaseWindowOpener opener);
// Shows the connection's database window with `owner` as its owner; false when no opener is
// installed.
bool OpenDatabaseWindow(QWidget* owner, const Ref<IDatabase>& database, const Ref<IInstanceData>& instance);

// The import of a recorded voice track into a database: the database interface shows its file
// import queue for the items, modally, in the folder the database keeps for voice tracks.
using TVoiceTrackImporter = std::function<void(QWidget* owner, const Ref<IDatabase>& database,
                                               const Ref<IPlaylist>& items, const Ref<IInstanceData>& instance)>;
void SetVoiceTrackImporter(TVoiceTrackImporter importer);
// False when no importer is installed.
bool ImportVoiceTrack(QWidget* owner, const Ref<IDatabase>& database, const Ref<IPlaylist>& items,
                      const Ref<IInstanceData>& instance);

}  // namespace velora
