// The file import: whenever a file becomes a playlist item (dropped into a playlist, added from a
// browser, loaded as a hook item, imported from a folder) the kind of item is chosen by the file's
// extension, and an audio file item is filled from every source the caller asks for, in a fixed
// order that decides which source wins: the metadata sidecar, the file's tags, its duration, its
// native cue markers, tilde markers, the file name itself, a loudness analysis, the auto-cue engine
// and a CUE sheet beside the file. The factory's built-in kinds (core_module.h) call these.
#pragma once

#include <QString>

#include "application/builtin_kinds.h"
#include "framework/instance_data.h"

namespace velora {

// An audio file item filled by the tasks.
Ref<IFilePlaylistItem> ImportFilePlaylistItem(const Ref<IInstanceData>& iInstance, const QString& iFilename,
                                              TFileImportTasks iTasks);
// The item kind the extension asks for: a note item for ".txt", else an audio file item.
Ref<IPlaylistItem> ImportPlaylistItemFromFile(const Ref<IInstanceData>& iInstance, const QString& iFilename,
                                              TFileImportTasks iTasks, const Ref<IDatabase>& iReferenceDatabase);

}  // namespace velora
