/*
 * Provides two ways to read bytes at a given offset: from a file descriptor, or through a caller's
 * procedures. The descriptor version keeps no position, while the procedure version tracks the one
 * its stream has and seeks when a read starts elsewhere. Opening a file throws on failure; later
 * read and size failures come back as -1.
 */
#include "audiolib/decode/byte_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velora::audio {
namespace {

class FileByteSource final : public ByteSource {
public:
  FileByteSource(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~FileByteSource() override { ::close(fd_); }

  int64_t ReadAt(uint64_t offset, void* buffer, int64_t bytes) override {
    for (;;) {
      // pread leaves the descriptor's own offset alone, so readers at different offsets do not
      // disturb each other. It may return fewer bytes than asked; only an interrupted call is
      // repeated.
      ssize_t n = ::pread(fd_, buffer, static_cast<size_t>(bytes), static_cast<off_t>(offset));
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }
  int64_t Size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
  }
  const std::string& Name() const override { return path_; }

private:
  int fd_;
  std::string path_;
};

// The procedures are the caller's code: anything they throw is turned into a failure here, and
// their single stream position is followed so that a seek is only asked for when needed.
class ProcsByteSource final : public ByteSource {
public:
  explicit ProcsByteSource(FileProcs procs) : procs_(std::move(procs)) {}
  ~ProcsByteSource() override {
    // An exception leaving a destructor would end the program, so it is dropped here.
    if (procs_.close) {
      try {
        procs_.close();
      } catch (...) {
      }
    }
  }

  int64_t ReadAt(uint64_t offset, void* buffer, int64_t bytes) override {
    if (!procs_.read) return -1;
    try {
      if (!positionKnown_ || position_ != offset) {
        // Cleared before the seek, so that one that fails or throws leaves the position unknown
        // and the next read seeks again. The first read seeks too, even to offset 0.
        positionKnown_ = false;
        if (!procs_.seek || !procs_.seek(offset)) return -1;
        position_ = offset;
        positionKnown_ = true;
      }
      int64_t n = procs_.read(buffer, bytes);
      // After an impossible count the stream could be anywhere, so the position is given up.
      if (n < 0 || n > bytes) {
        positionKnown_ = false;
        return -1;
      }
      position_ += static_cast<uint64_t>(n);
      return n;
    } catch (...) {
      positionKnown_ = false;
      return -1;
    }
  }
  int64_t Size() override {
    if (!procs_.length) return -1;
    try {
      uint64_t n = procs_.length();
      // A length of 0 is reported as unknown, not as an empty file.
      return n == 0 ? -1 : static_cast<int64_t>(n);
    } catch (...) {
      return -1;
    }
  }
  const std::string& Name() const override { return name_; }

private:
  FileProcs procs_;
  uint64_t position_ = 0;
  bool positionKnown_ = false;
  // Never set, so probing gets no extension from it.
  std::string name_;
};

}  // namespace

std::unique_ptr<ByteSource> OpenFileByteSource(const std::string& utf8Path) {
  // Not waiting for a writer: a named pipe is refused below, not read for ever.
  int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    throw AudioError(ErrorCode::CannotOpenFile, utf8Path + ": " + std::strerror(errno));
  }
  // Checking the open descriptor rather than the path ensures that the file examined is the one
  // read.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw AudioError(ErrorCode::CannotOpenFile, utf8Path + ": not a regular file");
  }
  return std::make_unique<FileByteSource>(fd, utf8Path);
}

std::unique_ptr<ByteSource> MakeProcsByteSource(FileProcs procs) {
  return std::make_unique<ProcsByteSource>(std::move(procs));
}

}  // namespace velora::audio
