// Reads the tag blocks of an audio file, by the kinds its format carries, and hands them on as
// they are; interpreting them (titles, cue points, ReplayGain) is the engine's business.
#pragma once

#include <string>
#include <vector>

#include "audiolib/decoder.h"

namespace velora::audio {

class ByteSource;

std::vector<TagBlock> ReadTagBlocks(ByteSource& source, StreamType type);

// Texts in RIFF chunks and ID3v1 tags carry no encoding: valid UTF-8 stays as it is, anything else
// is read as Windows-1252 (files from other installations). Stops at the first zero byte.
std::string LegacyTextToUtf8(const char* data, size_t size);

}  // namespace velora::audio
