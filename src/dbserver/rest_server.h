// The HTTP and HTTPS server every HTTP service of the system runs on. Each request is
// authenticated on its headers (bearer token or Basic), before any body is read, and only then
// handed to the service. Listeners bind to loopback unless a bind address says otherwise; TLS
// starts at version 1.2.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "dbserver/auth_manager.h"
#include "framework/enum_helpers.h"

namespace httplib {
class Server;
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

namespace velora {

VELORA_ENUM(TRESTServerMode, "sm", (smHTTP, smHTTPS, smBoth), ("HTTP only", "HTTPS only", "HTTP and HTTPS"))

// Bodies other than uploads are read up to this size; more is answered 413.
inline constexpr size_t kMaxRequestBody = 1024 * 1024;

// An answer with a status other than 200, raised inside a service; its reason text goes out as
// the body.
class EHTTPStatus : public Exception {
public:
  EHTTPStatus(int iStatus, const QString& iMessage) : Exception(iMessage), fStatus(iStatus) {}
  QString ClassName() const override { return QStringLiteral("EHTTPStatus"); }
  int Status() const { return fStatus; }

private:
  int fStatus;
};

// One authenticated request as the service sees it.
class TRESTCall {
public:
  // iStopping, when given, is the server's flag that it is stopping: a body still arriving then is
  // read no further, and StopFlag hands it on to answers sent in pieces.
  TRESTCall(const httplib::Request& iRequest, httplib::Response& iResponse, const httplib::ContentReader* iReader,
            bool iSecure, const std::atomic<bool>* iStopping = nullptr);

  const httplib::Request& Request() const { return fRequest; }
  httplib::Response& Response() { return fResponse; }
  QString Method() const;
  // The path without the query, percent-decoded as UTF-8.
  QString Path() const;
  // The request line as it came ("GET /api/v1/x?y=1 HTTP/1.1").
  QString RequestLine() const;
  QString RemoteAddress() const;
  QString Header(const char* iName) const;
  bool Secure() const { return fSecure; }
  // Never null: a flag that stays false when the call has no server.
  const std::atomic<bool>* StopFlag() const;

  // The whole body, at most iLimit bytes (else EHTTPStatus 413).
  QByteArray ReadBody(size_t iLimit = kMaxRequestBody);
  // The body in pieces, as they arrive; false from the receiver stops reading.
  bool ReadBodyInPieces(const std::function<bool(const char*, size_t)>& iReceiver);
  // A "multipart/form-data" body part by part, as it arrives: iPart is told each part's name and
  // file name before its data comes to iData. False when the body is no such form (or a
  // receiver stopped reading).
  bool ReadMultipart(const std::function<bool(const QString& iName, const QString& iFilename)>& iPart,
                     const std::function<bool(const char*, size_t)>& iData);
  // The query text after "?" as it came (still percent-encoded); empty without one.
  QByteArray RawQuery() const;

  void Answer(int iStatus, const QByteArray& iBody, const char* iContentType = "text/plain; charset=UTF-8");
  void Answer(int iStatus, const QString& iBody, const char* iContentType = "text/plain; charset=UTF-8");

private:
  const httplib::Request& fRequest;
  httplib::Response& fResponse;
  const httplib::ContentReader* fReader;
  bool fSecure;
  const std::atomic<bool>* fStopping;
  bool fBodyRead = false;
  QByteArray fBody;
};

class TBaseRESTServer {
public:
  using THandler = std::function<void(TRESTCall& iCall, TAuthInfo& ioAuthInfo)>;
  using TLogger = std::function<void(const QString& iLine)>;

  // The store file and scope of the sign-in store; the product text goes out in every answer's
  // "Server" header.
  TBaseRESTServer(std::unique_ptr<TSimpleAuthManager> iAuthManager, const QString& iProductText);
  virtual ~TBaseRESTServer();
  TBaseRESTServer(const TBaseRESTServer&) = delete;
  TBaseRESTServer& operator=(const TBaseRESTServer&) = delete;

  // Starts the listeners of the mode (raising EMessage when a port cannot be bound or the
  // certificate or key cannot be used), or stops them.
  void SetActive(bool iActive);
  bool Active() const { return !fListeners.empty(); }

  TSimpleAuthManager& AuthManager() { return *fAuthManager; }

  TRESTServerMode ServerMode = smHTTPS;
  int Port = 8840;
  int SSLPort = 9840;
  QString BindAddress = QStringLiteral("127.0.0.1");
  QString SSLCertificateFile;
  QString SSLKeyFile;
  QString SSLRootCertificateFile;
  // Where a self-signed certificate and key are made when HTTPS runs without them.
  QString SelfSignedFolder;
  // Upload bodies ("multipart/form-data") may be up to this size.
  size_t MaxUploadSize = size_t(2048) * 1024 * 1024;

  THandler OnProcessRequestAuthenticated;
  // Refused sign-ins, internal errors and certificate creation are logged here.
  TLogger OnLog;

private:
  struct TListener;
  void Serve(const httplib::Request& iRequest, httplib::Response& iResponse, const httplib::ContentReader* iReader,
             bool iSecure);
  // The authentication step: true when the request has been answered here.
  bool HandleHTTPRequest(TRESTCall& iCall, TAuthInfo& oAuthInfo);
  void Log(const QString& iLine);
  std::unique_ptr<httplib::Server> MakeServer(bool iSecure);

  std::unique_ptr<TSimpleAuthManager> fAuthManager;
  std::string fProductText;
  std::vector<std::unique_ptr<TListener>> fListeners;
  // Set while the listeners stop: requests still reading a body or sending a file end at their
  // next piece instead of holding the stop until a slow client has finished.
  std::atomic<bool> fStopping{false};
};

// Makes a self-signed certificate and its key (EC P-256, ten years, the key file 0600) unless
// both files exist.
void EnsureSelfSignedCertificate(const QString& iCertificateFile, const QString& iKeyFile);

// Form or query text as "name=value" lines (a bare word stays a line of its own), '+' as a blank,
// decoded as UTF-8.
QStringList FormTextLines(const QByteArray& iText);

// Whether the address is a loopback address (127.0.0.0/8, ::1, ::ffff:127.x).
bool IsLoopbackAddress(const QString& iAddress);

}  // namespace velora
