// Random access to the bytes of an audio file, whether it is a local file or a caller's data
// stream behind user procedures. The demuxer and the tag reader each keep their own read offset
// and read through ReadAt, so neither disturbs the other.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audiolib/decoder.h"

namespace velora::audio {

class ByteSource {
public:
  virtual ~ByteSource() = default;
  // Reads up to `bytes` bytes at `offset`; returns the bytes read, 0 at the end, -1 on failure.
  virtual int64_t ReadAt(uint64_t offset, void* buffer, int64_t bytes) = 0;
  // The size now (asked again on every call, so a growing file reports its new size); -1 unknown.
  virtual int64_t Size() = 0;
  // A name for messages and for format probing by extension (may be empty).
  virtual const std::string& Name() const = 0;
};

// Opens a local file for reading; throws AudioError(CannotOpenFile) when it cannot.
std::unique_ptr<ByteSource> OpenFileByteSource(const std::string& utf8Path);
// Wraps user procedures; `close` is called when the source is destroyed.
std::unique_ptr<ByteSource> MakeProcsByteSource(FileProcs procs);

}  // namespace velora::audio
