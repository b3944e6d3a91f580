// Opens a file data (a local file, a download, memory) as a decoding float stream of the audio
// library, read through the file data's own offsets (so several streams may read one file data).
#pragma once

#include <QString>
#include <memory>

#include "application/file_data.h"

namespace velora::audio {
class DecodeChannel;
}

namespace velora {

// "BASS_StreamCreateFileUser" names a failure (EBassAudio).
std::shared_ptr<audio::DecodeChannel> OpenFileDataStream(const Ref<IFileData>& data);

// The file data of a local file (ESystemError when it cannot be opened).
Ref<IFileData> OpenLocalFileData(const QString& path);

}  // namespace velora
