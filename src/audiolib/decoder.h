// A source of decoded audio: interleaved 32-bit float frames pulled from a file, a user data stream
// or a procedure. Decoders run on worker threads ahead of playback (never on the device thread);
// one decoder is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audiolib/audio_error.h"

namespace velora::audio {

// Format families a channel reports in its info (one code per container/codec family).
enum class StreamType : uint32_t {
  Unknown = 0,
  Procedure = 1,   // samples from a callback (silence, generators)
  Push = 2,        // samples fed by a producer
  Wave = 0x10,     // WAV, RF64, broadcast WAV (PCM or float)
  Mp1 = 0x20,
  Mp2 = 0x21,
  Mp3 = 0x22,
  OggVorbis = 0x30,
  Opus = 0x31,
  Flac = 0x40,
  OggFlac = 0x41,
  Aac = 0x50,      // raw ADTS AAC
  Mp4 = 0x51,      // AAC and others in MP4/M4A
  Alac = 0x52,
  Aiff = 0x60,
  Wma = 0x70,
  Other = 0xFF,    // anything else FFmpeg decodes
  Mixer = 0x100,
  Split = 0x101,
  Tempo = 0x102,
};

// One tag block of a file, by the kind of tag it came from.
enum class TagKind { Id3v1, Id3v2, VorbisComment, Mp4, RiffInfo, Bext, Ape, Http, Icy, Meta };

struct TagBlock {
  TagKind kind;
  // For text tags: "KEY=value" pairs (keys as stored in the file). For Id3v2 and Bext: the raw
  // block bytes in `raw` as well.
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<uint8_t> raw;
};

// Reading procedures over a caller's data stream (a file being downloaded, data in memory...).
// They must not throw: failures are 0 (length), -1 (read) or false (seek).
struct FileProcs {
  std::function<uint64_t()> length;                     // total bytes; 0 = unknown
  std::function<int64_t(void* buffer, int64_t bytes)> read;  // bytes read, 0 at end, -1 error
  std::function<bool(uint64_t offset)> seek;            // from the beginning
  std::function<void()> close;                          // may be empty
};

// Options when opening a decoder.
struct DecoderOptions {
  bool prescan = false;        // scan the whole file: exact length and sample-exact seeks (VBR MP3)
  bool growingFile = false;    // the file may still grow: re-read its length and play past it
  int sampleRateHint = 0;      // 0 = the file's own rate
};

class Decoder {
public:
  virtual ~Decoder() = default;

  virtual int SampleRate() const = 0;
  virtual int Channels() const = 0;
  virtual StreamType Type() const = 0;
  // Length in frames; -1 when unknown (streams). Growing files report the length known now.
  virtual int64_t LengthFrames() const = 0;
  // Reads up to `frames` frames into `out` (Channels() floats per frame). Returns the frames read;
  // 0 means the end (a growing file may return more later). Throws AudioError on failure.
  virtual int64_t Read(float* out, int64_t frames) = 0;
  // Positions sample-exactly at `frame` (0 <= frame <= length). Throws AudioError
  // (InvalidPosition, NotAFileStream...) when it cannot.
  virtual void Seek(int64_t frame) = 0;
  // Tag blocks found in the source.
  virtual std::vector<TagBlock> Tags() const { return {}; }
  // True for sources that cannot seek (network streams).
  virtual bool IsStream() const { return false; }
};

// Opens a decoder on a local file (any format FFmpeg decodes). Throws AudioError:
// CannotOpenFile, UnsupportedFileFormat, CodecNotAvailable...
std::unique_ptr<Decoder> OpenFileDecoder(const std::string& utf8Path, const DecoderOptions& options);
// Opens a decoder over user file procedures.
std::unique_ptr<Decoder> OpenUserDecoder(FileProcs procs, const DecoderOptions& options);

}  // namespace velora::audio
