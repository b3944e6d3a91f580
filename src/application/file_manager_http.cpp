/*
 * Downloads an address on a thread of its own into a store that grows, while readers block until
 * the bytes they ask for have arrived. The state runs from csInitializing through csDownloading to
 * csReady or csError. One mutex guards the state, the store and the error fields, and each change
 * wakes the waiting readers through fChanged. A failed transfer is kept as a stored error and
 * thrown in the reader's thread.
 */
#include "application/file_manager_http.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include "application/file_manager_stores.h"
#include "application/net_clients.h"
#include "application/net_curl.h"
#include "framework/error_log.h"
#include "framework/threads.h"

namespace velora {

TCachedHTTPFileData::TCachedHTTPFileData(const QString& iURL, TSettings iSettings)
    : fURL(iURL), fSettings(std::move(iSettings)) {
  fDownloadThread = std::make_unique<TSimpleThread>(
      false, [this](TThreadControl& thread) { Download(thread); },
      QStringLiteral("DownloadThread %1").arg(UrlForLog(iURL)));
  std::unique_lock lock(fMutex);
  fChanged.WaitFor(lock, Nanoseconds(-1), [this] { return fStarted || fState != csInitializing; });
  // Only a download that never started fails the constructor. One that started and failed at once
  // still yields an object, and its error comes from the later calls.
  if (!fStarted && fState == csError) {
    const QString message = fErrorMessage;
    lock.unlock();
    fDownloadThread.reset();
    throw ENetError(message);
  }
}

TCachedHTTPFileData::~TCachedHTTPFileData() {
  // The flag has to be up before the thread is let go, since OnProgress and Receive end the
  // transfer when they see it. The store goes last because Receive appends to it.
  fDeleting.store(true, std::memory_order_release);
  fDownloadThread.reset();
  fData.reset();
}

size_t TCachedHTTPFileData::OnWrite(char* iData, size_t iSize, size_t iCount, void* iSelf) {
  auto* self = static_cast<TCachedHTTPFileData*>(iSelf);
  // libcurl takes a count other than the one it passed as a write error and ends the transfer, so
  // 0 means stop.
  return self->Receive(self->fCurlHandle, iData, iSize * iCount) ? iSize * iCount : 0;
}

int TCachedHTTPFileData::OnProgress(void* iSelf, int64_t, int64_t, int64_t, int64_t) {
  return static_cast<TCachedHTTPFileData*>(iSelf)->fDeleting.load(std::memory_order_acquire) ? 1 : 0;
}

void TCachedHTTPFileData::Download(TThreadControl&) {
  CurlGlobalInit();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  curl_slist* headers = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  QByteArray plainUrl, userBytes, passwordBytes, agent;
  {
    std::lock_guard lock(fMutex);
    if (fDeleting.load()) {
      fErrorMessage = QStringLiteral("Download canceled");
      fState = csError;
      fChanged.NotifyAll();
      return;
    }
    if (!curl) {
      fErrorMessage = QStringLiteral("Cannot start an HTTP transfer");
      fState = csError;
      fChanged.NotifyAll();
      return;
    }
    fState = csDownloading;
    fStarted = true;
    fChanged.NotifyAll();
  }
  CURL* c = curl.get();
  fCurlHandle = c;
  QUrl target(fURL);
  const QString user = target.userName(QUrl::FullyDecoded);
  const QString password = target.password(QUrl::FullyDecoded);
  // The credentials leave the address here and are handed to libcurl separately.
  target.setUserInfo(QString());
  plainUrl = target.toEncoded();
  QByteArray bearer = CurlApplyCredentials(c, user, password, userBytes, passwordBytes);
  // A bearer header made from the address's own credentials wins; the token from the settings is
  // used only when there is none.
  if (bearer.isEmpty() && !fSettings.BearerToken.isEmpty())
    bearer = QByteArrayLiteral("Authorization: Bearer ") + fSettings.BearerToken.toUtf8();
  if (!bearer.isEmpty()) headers = curl_slist_append(headers, bearer.constData());
  // libcurl keeps the list's pointer without copying it, so the guard must outlive the transfer.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerGuard(headers, &curl_slist_free_all);
  agent = HttpUserAgent().toUtf8();
  CurlApplyHttpTarget(c, plainUrl, errorBuffer);
  // Makes a status of 400 or above fail the transfer, so a server's error page is not stored as
  // file content.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.constData());
  if (headers != nullptr) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  CurlApplyTls(c, fSettings.TrustedCertificateFile, true);
  TCurlPin pin{fSettings.PinnedFingerprint, {}, false};
  if (!pin.Pinned.isEmpty()) CurlApplyPin(c, pin);
  CurlApplyTimeouts(c, fSettings.ReadTimeoutMs, fSettings.ReadTimeoutMs);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TCachedHTTPFileData::OnWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &TCachedHTTPFileData::OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
  // Progress calls are off by default; without this line OnProgress would not run, and a stalled
  // transfer could not be canceled promptly.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);

  std::lock_guard lock(fMutex);
  if (code == CURLE_OK) {
    // An empty body brings no Receive call and so no store; an empty one is made here.
    if (!fData) fData = std::make_shared<TMemoryFileData>();
    fState = csReady;
  } else {
    // A failure inside the receive step (a temporary file that cannot be written) has already
    // stored its own message.
    if (fErrorMessage.isEmpty()) {
      if (code == CURLE_HTTP_RETURNED_ERROR && status >= 400) {
        // Set for HTTP status failures only, and it picks the exception later: a 404 becomes
        // EHttpError, a lost connection ENetError.
        fErrorStatus = int(status);
        fErrorMessage = QStringLiteral("HTTP error %1 (%2)").arg(status).arg(UrlForLog(fURL));
      } else if (fDeleting.load()) {
        fErrorMessage = QStringLiteral("Download canceled");
      } else if (const QString refused = PinRefusal(pin, fURL); !refused.isEmpty()) {
        fErrorMessage = refused;
      } else {
        fErrorMessage = CurlFailure(code, errorBuffer, fURL);
      }
    }
    fState = csError;
  }
  fChanged.NotifyAll();
}

bool TCachedHTTPFileData::Receive(void* iCurl, const char* iData, size_t iCount) {
  if (fDeleting.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(fMutex);
  try {
    // The store is chosen at the first chunk, when the headers have been read and the length may
    // be known. With a MemoryLimit of 65536, an announced 65536 bytes go to memory, while 65537 or
    // an unknown length (-1) go to a temporary file.
    if (!fData) {
      curl_off_t announced = -1;
      curl_easy_getinfo(static_cast<CURL*>(iCurl), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      if (announced >= 0 && announced <= fSettings.MemoryLimit) {
        fData = std::make_shared<TMemoryFileData>();
      } else {
        const QString name = fSettings.GetTempFilename(QStringLiteral(".tmp"));
        fData = std::make_shared<TStreamFileData>(new TTempFileStream(name, TFileStream::fmCreateNew), true);
        fTempFilename = name;
      }
    }
    fData->Append(iData, int(iCount));
    fDownloadedSize += int64_t(iCount);
  } catch (const std::exception& error) {
    // The exception must not pass through libcurl's C code, so its text is stored and the transfer
    // stopped; Download then keeps this message.
    fErrorMessage = ErrorText(error);
    return false;
  }
  fChanged.NotifyAll();
  return true;
}

// Callers hold fMutex, which guards both fields.
void TCachedHTTPFileData::RaiseStoredError() {
  if (fErrorStatus > 0) throw EHttpError(fErrorStatus, fErrorMessage);
  throw ENetError(fErrorMessage);
}

void TCachedHTTPFileData::WaitForPosition(int64_t iPosition) {
  std::unique_lock lock(fMutex);
  // The end of the transfer also ends the wait: asking for position 1500 of a 1000-byte file
  // returns once the state is csReady.
  fChanged.WaitFor(lock, Nanoseconds(-1),
                   [&] { return fState != csDownloading || fDownloadedSize >= iPosition; });
  if (fState == csError) RaiseStoredError();
}

int TCachedHTTPFileData::Read(int64_t iOffset, void* iBuffer, int iCount) {
  // Waits for the whole range: 1024 bytes from offset 4096 need 5120 bytes downloaded, or the
  // transfer's end.
  WaitForPosition(iOffset + iCount);
  std::lock_guard lock(fMutex);
  // The lock was free between the wait and this point, so the transfer may have failed meanwhile.
  // After a failure even bytes that did arrive are refused.
  if (fState == csError) RaiseStoredError();
  if (!fData) return 0;
  return fData->Read(iOffset, iBuffer, iCount);
}

int64_t TCachedHTTPFileData::GetSize() {
  std::lock_guard lock(fMutex);
  if (fState == csError) RaiseStoredError();
  if (fState == csReady) return fData ? fData->GetSize() : 0;
  // Does not wait, and gives -1 during the transfer even if the server announced a length.
  return -1;
}

int64_t TCachedHTTPFileData::GetDownloadPosition() {
  std::lock_guard lock(fMutex);
  return fDownloadedSize;
}

bool TCachedHTTPFileData::IsIncomplete() {
  std::lock_guard lock(fMutex);
  // False after a failure too, as nothing more will come.
  return fState == csInitializing || fState == csDownloading;
}

TCacheState TCachedHTTPFileData::GetState() {
  std::lock_guard lock(fMutex);
  return fState;
}

QString TCachedHTTPFileData::GetTempFilename() {
  std::lock_guard lock(fMutex);
  // Empty until the first chunk opens a temporary file, and for good when the data are held in
  // memory.
  return fTempFilename;
}

}  // namespace velora
