// The program's HTTP(S) and FTP clients. Every request of the system goes through TIdHTTPEx so that
// the user agent, the read time-out, the TLS rules, redirects and the way credentials travel are
// the same everywhere. TLS peers are verified against the system's certificate store (TLS 1.2 at
// least); a connection whose peer uses its own certificate names the trusted certificate file.
// Credentials given in a URL are moved into the protocol (basic authentication or a bearer
// header) and never reach a log line: UrlForLog strips them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/exception.h"
#include "framework/progress_indicator.h"

class QIODevice;
class QSaveFile;

namespace velora {

// A server certificate pinned by its SHA-256 fingerprint (hex): the server's own certificate
// decides alone, so a self-signed one passes when it is the trusted one. `Seen` holds the
// fingerprint of the last certificate checked; with `Probe` the handshake is broken off once it
// is seen. The object must outlive the transfer.
struct TCurlPin {
  QString Pinned;
  QString Seen;
  bool Probe = false;
};

class IConfiguration;

// A transfer that failed below HTTP (name resolution, connection, time-out, TLS) or an FTP failure.
class ENetError : public Exception {
public:
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("ENetError"); }
};

// The server answered with an HTTP error status (400 and above).
class EHttpError : public Exception {
public:
  EHttpError(int status, const QString& message, QString body = {})
      : Exception(message), status_(status), body_(std::move(body)) {}
  QString ClassName() const override { return QStringLiteral("EHttpError"); }
  int Status() const { return status_; }
  // The answer's body (a server's reason), as far as it was taken.
  const QString& Body() const { return body_; }

private:
  int status_;
  QString body_;
};

// The transfer was ended because its progress indicator was cancelled.
class ETransferCanceled : public ENetError {
public:
  ETransferCanceled() : ENetError(QStringLiteral("Transfer canceled")) {}
  QString ClassName() const override { return QStringLiteral("ETransferCanceled"); }
};

// The URL without its user information and with the secrets of its query redacted ("pass=***").
QString UrlForLog(const QString& url);

// "Mozilla/5.0 (compatible; <product>/<major>.<minor>.<release>.<build>)", built once per process.
QString HttpUserAgent();

// Connections (and TLS sessions) kept open between the requests of the clients that share it, so
// that a conversation of many small requests with one server pays for one connection and one TLS
// handshake. Clients on several threads may share one.
class TIdHTTPConnectionCache {
public:
  TIdHTTPConnectionCache();
  ~TIdHTTPConnectionCache();
  TIdHTTPConnectionCache(const TIdHTTPConnectionCache&) = delete;
  TIdHTTPConnectionCache& operator=(const TIdHTTPConnectionCache&) = delete;
  void* Handle() const { return handle_; }

private:
  void* handle_ = nullptr;
  std::mutex locks_[8];  // per kind of shared data
};

// One part of a multipart form: a text, or a file read from a stream in pieces while it is sent.
struct THTTPFormPart {
  QString Name;
  QByteArray Data;              // when Stream is null
  QIODevice* Stream = nullptr;  // read from its position on, Length bytes (-1: to its end)
  int64_t Length = -1;
  QString Filename;             // a file part's name in the form
  QString ContentType;
};

class TIdHTTPEx {
public:
  // configuration may be null (no instance); with one, "Velora"/"Options"/"HTTPTimeout" replaces
  // readTimeoutMs.
  TIdHTTPEx(IConfiguration* configuration, bool setUserAgent, int readTimeoutMs);
  virtual ~TIdHTTPEx() = default;

  int ReadTimeout() const { return readTimeout_; }
  QString UserAgent() const { return userAgent_; }
  // A file with the certificate(s) trusted for this client's TLS peers instead of the system store.
  void SetTrustedCertificateFile(const QString& path) { trustedCertificateFile_ = path; }
  // A server with a certificate of its own (self-signed): only the certificate whose SHA-256
  // fingerprint (hex, as CertificateFingerprint gives it) this is is accepted, whatever its names
  // and issuer; any other fails with a message naming both fingerprints. Empty: the usual check.
  void SetPinnedCertificate(const QString& sha256) { pin_.Pinned = sha256; }
  // The SHA-256 fingerprint of the certificate an HTTPS server shows, read in a handshake that is
  // then broken off, so nothing is sent to the server. Raises when none can be read.
  static QString PeerCertificateFingerprint(const QString& url, int timeoutMs = 10000);
  // "AB:CD:..." as shown to the operator.
  static QString FormatFingerprint(const QString& sha256);
  // The Accept value and extra "Name: value" headers of the following requests.
  void SetAccept(const QString& accept) { accept_ = accept; }
  void AddCustomHeader(const QString& name, const QString& value);
  void SetContentType(const QString& contentType) { contentType_ = contentType; }
  // The following requests reuse the connections kept in `cache` and leave theirs there.
  void SetConnectionCache(std::shared_ptr<TIdHTTPConnectionCache> cache) { connectionCache_ = std::move(cache); }
  // The largest answer Get, Post, PostRaw and Put take in memory (kDefaultMaxAnswerBytes unless
  // set); a longer one ends the transfer with ENetError. GetToFile has no such limit.
  void SetMaxAnswerBytes(qint64 bytes) { maxAnswerBytes_ = bytes; }
  qint64 MaxAnswerBytes() const { return maxAnswerBytes_; }
  static constexpr qint64 kDefaultMaxAnswerBytes = qint64(1) << 20;
  // An answer taken in memory has to be complete within this many read time-outs, so that a server
  // that keeps trickling bytes cannot hold a caller for ever.
  static constexpr int kAnswerTimeoutReadTimeouts = 3;

  QString Get(const QString& url);
  // The body, byte for byte, into destFile: written beside it under a temporary name and moved over
  // it only once the whole body arrived, so a failed transfer leaves the old file as it was.
  void GetToFile(const QString& url, const QString& destFile);
  // name=value lines sent as form fields.
  QString Post(const QString& url, const QStringList& fields);
  QString PostRaw(const QString& url, const QByteArray& data, const QString& contentType);
  // A "multipart/form-data" POST of the parts in their order; a stream part is never held whole.
  QString PostMultipart(const QString& url, const std::vector<THTTPFormPart>& parts);
  // PUT of the form fields (none: no body); a content type that is empty or a page type becomes
  // "application/x-www-form-urlencoded".
  QString Put(const QString& url, const QStringList* source);
  QString Delete(const QString& url);

  int ResponseCode() const { return responseCode_; }

  // One-call helpers: a client with time-out 10000 ms and the user agent for each call.
  static QString GetSync(IConfiguration* configuration, const QString& url, const QStringList& customHeaders);
  static QString PostSync(IConfiguration* configuration, const QString& url, const QStringList& body);
  static QString PostRawSync(IConfiguration* configuration, const QString& url, const QByteArray& data,
                             const QString& contentType);
  // Fire and forget on a thread of their own after sleepMs; a failure becomes the log line
  // "HTTP call to %s failed: %s".
  static void GetAsync(IConfiguration* configuration, const QString& url, int sleepMs);
  static void PostAsync(IConfiguration* configuration, const QString& url, const QStringList& body, int sleepMs);
  static void PostRawAsync(IConfiguration* configuration, const QString& url, const QByteArray& data,
                           const QString& contentType, int sleepMs);

protected:
  // Progress of the running transfer (totals 0 while unknown); false ends it with ETransferCanceled.
  virtual bool DoWork(int64_t readTotal, int64_t readNow, int64_t writeTotal, int64_t writeNow);

private:
  friend struct TTransferInfoAccess;
  // With a sink the body goes there as it arrives, undecoded, and the text returned is empty.
  QString Perform(const QString& method, const QString& url, const QByteArray* body, const QString& contentType,
                  QSaveFile* sink = nullptr, const std::vector<THTTPFormPart>* form = nullptr);

  int readTimeout_;
  QString userAgent_;
  QString trustedCertificateFile_;
  QString accept_;
  QString contentType_;
  QStringList customHeaders_;
  int responseCode_ = 0;
  qint64 maxAnswerBytes_ = kDefaultMaxAnswerBytes;
  std::shared_ptr<TIdHTTPConnectionCache> connectionCache_;
  TCurlPin pin_;
};

// A client that shows its transfers on two progress indicators ("Downloading..." for the response,
// "Uploading..." for the request body, in bytes). A response without announced length shows no
// position; cancelling an indicator ends the transfer with ETransferCanceled.
class TIdHTTPExWithProgress : public TIdHTTPEx {
public:
  TIdHTTPExWithProgress(IConfiguration* configuration, Ref<IProgressIndicator> readIndicator,
                        Ref<IProgressIndicator> writeIndicator, bool setUserAgent, int readTimeoutMs);

protected:
  bool DoWork(int64_t readTotal, int64_t readNow, int64_t writeTotal, int64_t writeNow) override;

private:
  struct TProgressInfo {
    Ref<IProgressIndicator> indicator;
    int64_t total = -1;  // -1 not yet known, -2 unknown for good
    int64_t position = 0;
  };
  bool Step(TProgressInfo& info, int64_t total, int64_t now);

  TProgressInfo fProgressInfo[2];
};

// The password of anonymous FTP logins: "Velora"/"Options"/"FTPAnonymousPassword", by default
// "visitorxy@visitorxy".
QString FtpAnonymousPassword(IConfiguration* configuration);

// Downloads one file by FTP (binary, passive, time-out 10000 ms). port is decimal text, 21 when it
// is not a number; above 65535 fails with ERangeError. An empty user logs in as "anonymous". The
// destination is replaced only when the whole file arrived. The connection is secured by TLS
// whenever the server offers it (verified against the system store and the "FileManagement"
// "TrustedCertificate"); when an account's password went unencrypted, `warn` is told (the error
// log when it is empty).
void FTPDownloadFile(IConfiguration* configuration, const QString& host, const QString& port,
                     const QString& sourceFile, const QString& destFile, const QString& user,
                     const QString& password, const std::function<void(const QString&)>& warn = {});

}  // namespace velora
