// Local files behind the file manager: read where they lie, or copied in the background (into
// memory or a temporary file) and read from the copy once it is complete, so that playback of a
// file on a network share no longer depends on the network after the first pass.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

#include "application/file_data.h"

namespace velora {

class TFileStream;
class TSimpleThread;
class TThreadControl;

enum TFileCopyKind { fckNone, fckMemory, fckTempFile };

class TCachedFileData final : public IFileData {
public:
  struct TSettings {
    TFileCopyKind Copy = fckNone;
    // Keeps the file open (and locked against cooperating writers) for the object's life.
    bool Lock = false;
    int CopyThreadPriority = 1;  // TThreadPriority
    std::function<QString(const QString& iExtension)> GetTempFilename;
    std::function<void(const QString& iText)> LogWarning;
  };
  // Opens the file (ESystemError when it cannot) and starts the copy thread when a copy is wanted.
  TCachedFileData(const QString& iFilename, TSettings iSettings);
  ~TCachedFileData() override;

  int64_t GetSize() override { return fOrigStreamSize; }
  int64_t GetDownloadPosition() override { return fOrigStreamSize; }
  void WaitForPosition(int64_t) override {}
  int Read(int64_t iOffset, void* iBuffer, int iCount) override;
  bool IsIncomplete() override { return false; }

  // Whether reads go to the finished copy; the copy's temporary file (empty for memory and none).
  bool IsReadingCopy();
  const QString& GetTempFilename() const { return fTempFilename; }
  // Whether the source file is still open.
  bool IsSourceOpen();

private:
  void CopyFile(TThreadControl& iThread);

  std::mutex fMutex;  // guards fCurrentStream and the switch to the copy
  std::unique_ptr<TFileStream> fOrigStream;
  int64_t fOrigStreamSize = 0;
  Ref<IFileData> fCacheStream;
  const QString fFilename;
  QString fTempFilename;
  Ref<IFileData> fCurrentStream;
  const TSettings fSettings;
  std::unique_ptr<TSimpleThread> fCacheThread;  // last: stopped before the rest goes
};

}  // namespace velora
