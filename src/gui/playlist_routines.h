// Routines that turn files into playlist items and check a whole playlist, each with a progress
// window: used wherever files are dropped or pasted into a playlist view, and by the error check
// entries of the playlist menus.
#pragma once

#include <QString>
#include <QStringList>

#include "application/builtin_kinds.h"
#include "framework/instance_data.h"

class QMimeData;

namespace velora {

class IPlaylist;

// A new playlist with one entry per file (a folder stands for the audio files below it), imported
// with `tasks` under a progress window that closes itself; the failures are reported there. A
// cancel leaves the playlist empty.
Ref<IPlaylist> FilesToPlaylist(const Ref<IInstanceData>& instance, const QStringList& files,
                               TFileImportTasks tasks);
// The local files of a drop (its "text/uri-list", in the drop's order) as FilesToPlaylist makes
// them; locators that are no local files are left out.
Ref<IPlaylist> DropFilesIntoPlaylist(const Ref<IInstanceData>& instance, const QMimeData* data,
                                     TFileImportTasks tasks);
// The local file names of a drop, in order.
QStringList DroppedFiles(const QMimeData* data);
// Checks every item under the progress window "Check playlist for errors", which lists the errors
// and the closing line and stays open to be read. Answers the number of erroneous items (-1 when
// the check was cancelled).
int CheckPlaylistForErrors(const Ref<IInstanceData>& instance, const Ref<IPlaylist>& playlist);

}  // namespace velora
