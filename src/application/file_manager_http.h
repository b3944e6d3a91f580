// An HTTP or HTTPS download behind the file manager: the body streams into a temporary file (or
// into memory when its announced length is small enough) on a thread of its own, and readers wait
// only for the range they need. Failures surface from GetSize, WaitForPosition and Read.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "application/file_data.h"
#include "base/clock.h"

namespace velora {

class TSimpleThread;
class TThreadControl;

enum TCacheState { csInitializing, csDownloading, csReady, csError };

class TCachedHTTPFileData final : public IFileData {
public:
  struct TSettings {
    // Bodies whose announced length is at most this many bytes are held in memory; a body of
    // unknown length (chunked, or simply unannounced) always goes to a temporary file, so a
    // server that never stops sending fills no memory.
    int64_t MemoryLimit = 0;
    // A transfer that receives nothing for this long ends with a failure (connecting too).
    int ReadTimeoutMs = 10000;
    // A studio server's own certificate (PEM) trusted instead of the system store; empty: the store.
    QString TrustedCertificateFile;
    // Sent as "Authorization: Bearer ..." (a database server's storage files).
    QString BearerToken;
    // A server certificate pinned by its SHA-256 fingerprint (hex) instead of the store.
    QString PinnedFingerprint;
    std::function<QString(const QString& iExtension)> GetTempFilename;
  };
  // Starts the download thread and returns once it runs; raises when it could not start.
  TCachedHTTPFileData(const QString& iURL, TSettings iSettings);
  // Stops the download (within about a second) and deletes its temporary file.
  ~TCachedHTTPFileData() override;

  int64_t GetSize() override;
  int64_t GetDownloadPosition() override;
  void WaitForPosition(int64_t iPosition) override;
  int Read(int64_t iOffset, void* iBuffer, int iCount) override;
  bool IsIncomplete() override;

  TCacheState GetState();
  // The temporary file the body goes to; empty while none was chosen and for a body in memory.
  QString GetTempFilename();

private:
  void Download(TThreadControl& iThread);
  // The receive step for one block; false stops the transfer.
  bool Receive(void* iCurl, const char* iData, size_t iCount);
  [[noreturn]] void RaiseStoredError();
  static size_t OnWrite(char* iData, size_t iSize, size_t iCount, void* iSelf);
  static int OnProgress(void* iSelf, int64_t, int64_t, int64_t, int64_t);

  std::mutex fMutex;
  ClockCondition fChanged;  // state or received bytes changed
  TCacheState fState = csInitializing;
  // Set once the transfer has begun: from then on its failures are raised by the readers, so
  // whether creation fails never depends on how fast the server answers.
  bool fStarted = false;
  const QString fURL;
  Ref<IWritableFileData> fData;
  int64_t fDownloadedSize = 0;
  QString fErrorMessage;
  int fErrorStatus = 0;  // the HTTP status of a failure, 0 below HTTP
  QString fTempFilename;
  const TSettings fSettings;
  std::atomic<bool> fDeleting{false};
  void* fCurlHandle = nullptr;  // the download thread's transfer, for its receive step
  std::unique_ptr<TSimpleThread> fDownloadThread;  // last: stopped before the rest goes
};

}  // namespace velora
