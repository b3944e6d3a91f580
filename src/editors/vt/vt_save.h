// Saving a voice track: the recorder's take holds its audio in memory, in a file item named
// "ram:VoiceTrack-{GUID}.wav"; saving encodes that audio into the voice-tracking output folder with
// the chosen encoder settings and points the item at the file written.
#pragma once

#include "editors/vt/vt_options.h"
#include "framework/interface.h"

namespace velora {

class IFilePlaylistItem;
class IInstanceData;
class IProgressIndicator;

// The output folder with "$ROOTFOLDER" at its start replaced by the instance's root folder.
QString VTOutputFolder(const Ref<IInstanceData>& instance, const TVTOptions& options);

// Encodes the item's in-memory audio as "<folder>/VoiceTrack-{GUID}" + the encoder's extension
// (the folder and its parents made when missing), then the item's file name becomes the file
// written and its memory is released. "Unexpected filename: %s" for an item whose name does not
// begin with "ram:", and nothing is written; an encoder failure is raised with the item left as
// it was (name and data), so the caller may try again.
void SaveVoiceTrack(const Ref<IInstanceData>& instance, const Ref<IFilePlaylistItem>& item,
                    const TVTOptions& options, const Ref<IProgressIndicator>& progress = nullptr);

}  // namespace velora
