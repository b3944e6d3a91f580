// Where the file manager keeps bytes: files opened for reading at any offset, temporary files
// that vanish with their owner, and memory that grows in 1 MiB blocks without moving what was
// written. Each store serialises its own calls.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "application/file_data.h"

namespace velora {

// An open file read at explicit offsets (no shared position) and written at its end.
class TFileStream {
public:
  enum TMode {
    fmOpenRead,    // an existing file, for reading
    fmCreateNew,   // a new file (never an existing one), for reading and writing, owner only
  };
  // Raises ESystemError "Cannot open file "<path>". <reason>" when the file cannot be opened.
  TFileStream(const QString& iPath, TMode iMode);
  virtual ~TFileStream();
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  const QString& Path() const { return fPath; }
  int64_t Size() const;
  // Up to iCount bytes at iOffset; fewer at the end of the file.
  int ReadAt(int64_t iOffset, void* iBuffer, int iCount);
  // Writes all iCount bytes at the end; raises ESystemError when the disk refuses them.
  void Append(const void* iBuffer, int iCount);
  // A shared advisory lock: programs that take the exclusive lock before writing (as editors and
  // tag writers on Linux do) wait until the file is released. False when another process holds
  // the exclusive lock.
  bool LockAgainstWriters();
  // Closes the file now (the destructor does nothing more).
  void Close();
  bool IsOpen() const { return fHandle >= 0; }

private:
  QString fPath;
  int fHandle = -1;
  int64_t fWriteEnd = 0;
};

// A temporary file that is deleted, after it was closed, when the stream is destroyed.
class TTempFileStream final : public TFileStream {
public:
  using TFileStream::TFileStream;
  ~TTempFileStream() override;
};

// File data over a file stream, optionally owning it.
class TStreamFileData final : public IWritableFileData {
public:
  TStreamFileData(TFileStream* iStream, bool iOwned);
  ~TStreamFileData() override;

  int64_t GetSize() override;
  int64_t GetDownloadPosition() override { return GetSize(); }
  void WaitForPosition(int64_t) override {}
  int Read(int64_t iOffset, void* iBuffer, int iCount) override;
  bool IsIncomplete() override { return false; }
  int Append(const void* iBuffer, int iCount) override;

private:
  TFileStream* fStream;
  bool fOwned;
  std::mutex fMutex;
};

// Bytes held in memory, in blocks of 1 MiB that are allocated whole and never moved.
class TMemoryFileData final : public IWritableFileData {
public:
  static constexpr int64_t kChunkSize = 1048576;

  int64_t GetSize() override;
  int64_t GetDownloadPosition() override { return GetSize(); }
  void WaitForPosition(int64_t) override {}
  int Read(int64_t iOffset, void* iBuffer, int iCount) override;
  bool IsIncomplete() override { return false; }
  int Append(const void* iBuffer, int iCount) override;

private:
  std::vector<std::unique_ptr<uint8_t[]>> fChunks;
  int64_t fSize = 0;
  std::mutex fMutex;
};

}  // namespace velora
