/*
 * Serves reads of a local file from a current stream that starts as the source and may be swapped
 * once for a finished copy. The constructor opens the source and, when a copy is wanted, starts a
 * thread that runs CopyFile through a second handle. Reads and the swap share fMutex, so a read
 * sees either the source or the whole copy.
 */
#include "application/file_manager_local.h"

#include <QFileInfo>
#include <array>

#include "application/file_manager_stores.h"
#include "framework/error_log.h"
#include "framework/threads.h"
#include "application/text_format.h"
#include "framework/translate.h"

namespace velora {

namespace {
constexpr int kCopyBlockSize = 16384;
}

TCachedFileData::TCachedFileData(const QString& iFilename, TSettings iSettings)
    : fFilename(iFilename), fSettings(std::move(iSettings)) {
  fOrigStream = std::make_unique<TFileStream>(iFilename, TFileStream::fmOpenRead);
  if (fSettings.Lock) fOrigStream->LockAgainstWriters();
  fOrigStreamSize = fOrigStream->Size();
  // Not owned: fOrigStream keeps ownership, so the destructor drops this wrapper before the stream
  // it points to.
  fCurrentStream = std::make_shared<TStreamFileData>(fOrigStream.get(), false);
  if (fSettings.Copy == fckNone) return;
  if (fSettings.Copy == fckTempFile) {
    const QString suffix = QFileInfo(iFilename).suffix();
    const QString extension = suffix.isEmpty() ? QStringLiteral(".tmp") : QLatin1Char('.') + suffix;
    // Chosen before the thread starts, because CopyFile uses the name without a lock.
    fTempFilename = fSettings.GetTempFilename(extension);
  }
  fCacheThread = std::make_unique<TSimpleThread>(
      true, [this](TThreadControl& thread) { CopyFile(thread); }, QStringLiteral("CacheThread %1").arg(iFilename));
  fCacheThread->SetPriority(fSettings.CopyThreadPriority);
  fCacheThread->Start();
}

TCachedFileData::~TCachedFileData() {
  // The thread goes first, since it uses the members released below.
  fCacheThread.reset();
  fCurrentStream.reset();
  fCacheStream.reset();  // a temporary copy goes with its stream
  fOrigStream.reset();
}

void TCachedFileData::CopyFile(TThreadControl& iThread) {
  try {
    TFileStream source(fFilename, TFileStream::fmOpenRead);
    Ref<IWritableFileData> copy;
    if (fSettings.Copy == fckTempFile) {
      copy = std::make_shared<TStreamFileData>(new TTempFileStream(fTempFilename, TFileStream::fmCreateNew), true);
    } else {
      copy = std::make_shared<TMemoryFileData>();
    }
    std::array<char, kCopyBlockSize> block{};
    int64_t copied = 0;
    // The stop request is looked at between blocks, so ending the thread waits for at most one
    // block's read and append.
    while (!iThread.Terminated()) {
      const int n = source.ReadAt(copied, block.data(), kCopyBlockSize);
      if (n <= 0) break;
      copy->Append(block.data(), n);
      copied += n;
    }
    if (iThread.Terminated()) return;
    // The file changed while it was copied: the copy is not what was opened, so reads stay on
    // the source (the copy and its temporary file go here).
    if (copied != fOrigStreamSize) return;
    std::lock_guard lock(fMutex);
    fCacheStream = copy;
    fCurrentStream = copy;
    // No read can be under way here, because Read holds fMutex for its whole call.
    if (!fSettings.Lock) fOrigStream->Close();
  } catch (const std::exception& error) {
    // A failed copy is only reported; fCurrentStream still points to the source.
    const QString text = FillS(Tr("Error caching %s: %s"), {fFilename, ErrorText(error)});
    if (fSettings.LogWarning) {
      fSettings.LogWarning(text);
    } else {
      LogFrameworkError(text);
    }
  }
}

int TCachedFileData::Read(int64_t iOffset, void* iBuffer, int iCount) {
  std::lock_guard lock(fMutex);
  return fCurrentStream->Read(iOffset, iBuffer, iCount);
}

bool TCachedFileData::IsReadingCopy() {
  std::lock_guard lock(fMutex);
  return fCacheStream != nullptr;
}

bool TCachedFileData::IsSourceOpen() {
  std::lock_guard lock(fMutex);
  return fOrigStream->IsOpen();
}

}  // namespace velora
