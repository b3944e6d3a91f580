/*
 * Implements the byte stores on POSIX calls and on heap blocks. TFileStream works with explicit
 * offsets and tracks its own write end, TTempFileStream adds deletion, and TStreamFileData puts a
 * mutex around a stream it may own. TMemoryFileData maps an offset to a block and a place inside
 * it. File failures are raised as ESystemError, while a read past the end just returns fewer
 * bytes.
 */
#include "application/file_manager_stores.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/system_helpers.h"

namespace velora {

namespace {

[[noreturn]] void RaiseFileError(const QString& path, int error) {
  throw ESystemError(error, QStringLiteral("Cannot open file \"%1\". %2").arg(path, SystemErrorMessage(error)));
}

}  // namespace

// ---- TFileStream

TFileStream::TFileStream(const QString& iPath, TMode iMode) : fPath(iPath) {
  const QByteArray name = QFile::encodeName(iPath);
  if (iMode == fmOpenRead) {
    // Not waiting for a writer: a named pipe or a device is refused below, not read for ever.
    fHandle = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } else {
    // O_EXCL makes an existing name fail. The constructor then throws, so the destructor of
    // TTempFileStream does not run and cannot delete a file it did not create.
    fHandle = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (fHandle < 0) RaiseFileError(iPath, errno);
  struct stat info {};
  if (::fstat(fHandle, &info) == 0 && !S_ISREG(info.st_mode)) {
    ::close(fHandle);
    // The handle is closed here by hand, because a constructor that throws gets no destructor
    // call.
    fHandle = -1;
    RaiseFileError(iPath, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  }
  fWriteEnd = Size();
}

TFileStream::~TFileStream() { Close(); }

void TFileStream::Close() {
  if (fHandle >= 0) ::close(fHandle);
  fHandle = -1;
}

int64_t TFileStream::Size() const {
  struct stat info {};
  if (fHandle < 0 || ::fstat(fHandle, &info) != 0) return 0;
  return info.st_size;
}

// Repeats pread until the count is met or the file ends: 5 bytes asked at offset 8 of a 10-byte
// file give 2. A closed file gives 0, just like the end of the file.
int TFileStream::ReadAt(int64_t iOffset, void* iBuffer, int iCount) {
  if (fHandle < 0 || iCount <= 0 || iOffset < 0) return 0;
  int done = 0;
  auto* out = static_cast<char*>(iBuffer);
  while (done < iCount) {
    const ssize_t n = ::pread(fHandle, out + done, size_t(iCount - done), off_t(iOffset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ESystemError(errno, QStringLiteral("Cannot read \"%1\". %2").arg(fPath, SystemErrorMessage(errno)));
    if (n == 0) break;
    done += int(n);
  }
  return done;
}

void TFileStream::Append(const void* iBuffer, int iCount) {
  const auto* in = static_cast<const char*>(iBuffer);
  int done = 0;
  while (done < iCount) {
    const ssize_t n = ::pwrite(fHandle, in + done, size_t(iCount - done), off_t(fWriteEnd));
    if (n < 0 && errno == EINTR) continue;
    // A write that accepts nothing is reported as a full disk; otherwise the loop would never end.
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      throw ESystemError(error, QStringLiteral("Cannot write \"%1\". %2").arg(fPath, SystemErrorMessage(error)));
    }
    done += int(n);
    // Advanced with each partial write, so the next pwrite continues right behind the bytes
    // already stored.
    fWriteEnd += n;
  }
}

bool TFileStream::LockAgainstWriters() { return fHandle >= 0 && ::flock(fHandle, LOCK_SH | LOCK_NB) == 0; }

TTempFileStream::~TTempFileStream() {
  Close();
  ::unlink(QFile::encodeName(Path()).constData());
}

// ---- TStreamFileData

TStreamFileData::TStreamFileData(TFileStream* iStream, bool iOwned) : fStream(iStream), fOwned(iOwned) {}

TStreamFileData::~TStreamFileData() {
  if (fOwned) delete fStream;
}

int64_t TStreamFileData::GetSize() {
  std::lock_guard lock(fMutex);
  return fStream->Size();
}

int TStreamFileData::Read(int64_t iOffset, void* iBuffer, int iCount) {
  std::lock_guard lock(fMutex);
  return fStream->ReadAt(iOffset, iBuffer, iCount);
}

int TStreamFileData::Append(const void* iBuffer, int iCount) {
  std::lock_guard lock(fMutex);
  fStream->Append(iBuffer, iCount);
  // The full count is right here, because the stream raises an error when it cannot write
  // everything.
  return iCount;
}

// ---- TMemoryFileData

int64_t TMemoryFileData::GetSize() {
  std::lock_guard lock(fMutex);
  return fSize;
}

int TMemoryFileData::Append(const void* iBuffer, int iCount) {
  std::lock_guard lock(fMutex);
  const auto* in = static_cast<const uint8_t*>(iBuffer);
  int remaining = std::max(iCount, 0);
  while (remaining > 0) {
    // A size that is a multiple of the block size means there is no block yet or the last one is
    // full. With 1048570 bytes stored, appending 10 puts 6 in the current block and 4 in a new
    // one.
    if (fSize % kChunkSize == 0) fChunks.push_back(std::make_unique<uint8_t[]>(size_t(kChunkSize)));
    const int64_t at = fSize % kChunkSize;
    const int n = int(std::min<int64_t>(remaining, kChunkSize - at));
    std::memcpy(fChunks.back().get() + at, in, size_t(n));
    in += n;
    remaining -= n;
    fSize += n;
  }
  return std::max(iCount, 0);
}

int TMemoryFileData::Read(int64_t iOffset, void* iBuffer, int iCount) {
  std::lock_guard lock(fMutex);
  if (iOffset < 0 || iOffset >= fSize || iCount <= 0) return 0;
  // Clamped to the stored bytes, so the block index below stays within fChunks.
  const int count = int(std::min<int64_t>(iCount, fSize - iOffset));
  auto* out = static_cast<uint8_t*>(iBuffer);
  int done = 0;
  while (done < count) {
    const int64_t at = iOffset + done;
    const int64_t inChunk = at % kChunkSize;
    const int n = int(std::min<int64_t>(count - done, kChunkSize - inChunk));
    std::memcpy(out + done, fChunks[size_t(at / kChunkSize)].get() + inChunk, size_t(n));
    done += n;
  }
  return count;
}

}  // namespace velora
