/*
 * Runs one httplib server per enabled mode, each on its own thread, and takes every routed request
 * through two steps that share the thread-local tAuth. HandleHTTPRequest judges the headers first,
 * either when the client waits for "100 Continue" or just before routing, and leaves its result in
 * tAuth. Serve then runs on the same thread, takes that result over, clears it, and either signs
 * the user in or calls the service's handler. SetActive builds, binds and starts the listeners and
 * later stops and joins them, with fStopping cutting short bodies still being read. The last part
 * makes a self-signed certificate for HTTPS without a configured one.
 */
#include "dbserver/rest_server.h"

#include <fcntl.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "framework/json_text.h"
#include "framework/persistent_storage.h"

namespace velora {

namespace {

const QString kBearerUser = QStringLiteral("$$$BEARER$$$");

// The authentication of the request this thread is serving. It is made from the headers
// (in the "Expect: 100-continue" step or before routing) and read by the handler afterwards.
struct TAuthState {
  // Only compared with the address of the request at hand, never followed, so it may outlive the
  // request it points to.
  const httplib::Request* Request = nullptr;
  bool Answered = false;
  // Set by HandleHTTPRequest for POST /auth/token: nobody is authenticated yet, and Serve must
  // check the form in the body before it does anything else.
  bool SignIn = false;
  // Marks a result made in the "100 Continue" step, so that the pre-routing step does not
  // authenticate the same request twice and count one wrong password as two failures.
  bool FromExpect = false;
  TAuthInfo Info;
};
// Thread-local storage needs no lock, because the steps of one request run one after the other on
// one thread. That thread serves further requests later, so each path that ends a request resets
// it.
thread_local TAuthState tAuth;

// The size is passed along, so a zero byte inside the text does not cut it short.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A chunked body has no Content-Length, so Transfer-Encoding counts as a body too; a length of "0"
// does not.
bool HasBody(const httplib::Request& r) {
  const std::string length = r.get_header_value("Content-Length");
  return (!length.empty() && length != "0") || r.has_header("Transfer-Encoding");
}

}  // namespace

// Splits before decoding, so an encoded "&" or "=" stays part of its name or value. For example
// "a=1%2B2&b+c&&d=" gives "a=1+2", "b c" and "d=": the empty piece is dropped and an empty value
// keeps its "=".
QStringList FormTextLines(const QByteArray& iText) {
  QStringList lines;
  for (QByteArray piece : iText.split('&')) {
    if (piece.isEmpty()) continue;
    // Must come before the percent-decoding, or a "+" sent as %2B would become a blank as well.
    piece.replace('+', ' ');
    const qsizetype eq = piece.indexOf('=');
    lines << (eq < 0 ? QUrl::fromPercentEncoding(piece)
                     : QUrl::fromPercentEncoding(piece.left(eq)) + u'=' + QUrl::fromPercentEncoding(piece.mid(eq + 1)));
  }
  return lines;
}

// Compares text, so it expects a numeric address and not a host name. The "::ffff:" form is how an
// IPv4 client appears on an IPv6 socket.
bool IsLoopbackAddress(const QString& iAddress) {
  return iAddress.startsWith(QLatin1String("127.")) || iAddress == QLatin1String("::1") ||
         iAddress.startsWith(QLatin1String("::ffff:127."));
}

// --- TRESTCall ---

TRESTCall::TRESTCall(const httplib::Request& iRequest, httplib::Response& iResponse, const httplib::ContentReader* iReader,
                     bool iSecure, const std::atomic<bool>* iStopping)
    : fRequest(iRequest), fResponse(iResponse), fReader(iReader), fSecure(iSecure), fStopping(iStopping) {}

const std::atomic<bool>* TRESTCall::StopFlag() const {
  // Static, so the pointer stays valid after the call object is gone.
  static const std::atomic<bool> never{false};
  return fStopping ? fStopping : &never;
}

QString TRESTCall::Method() const { return Q(fRequest.method); }
QString TRESTCall::Path() const { return Q(fRequest.path); }
QString TRESTCall::RequestLine() const { return Q(fRequest.method + " " + fRequest.target + " " + fRequest.version); }
QString TRESTCall::RemoteAddress() const { return Q(fRequest.remote_addr); }
QString TRESTCall::Header(const char* iName) const { return Q(fRequest.get_header_value(iName)); }

// The body can be consumed once. The flag is set before reading starts, so an attempt that fails
// halfway cannot be repeated either. Without a reader the body is already in memory and goes to
// the receiver as one piece, which may be empty.
bool TRESTCall::ReadBodyInPieces(const std::function<bool(const char*, size_t)>& iReceiver) {
  if (fBodyRead) throw EMessage(QStringLiteral("The request body has been read already"));
  fBodyRead = true;
  if (!fReader) return iReceiver(fRequest.body.data(), fRequest.body.size());
  // The stop flag is looked at before each piece, so a slow upload ends at its next piece once the
  // server is stopping.
  const bool read = (*fReader)([&](const char* data, size_t length) { return !StopFlag()->load() && iReceiver(data, length); });
  // Tells a server stop apart from a receiver that ended the reading itself: the first raises 503,
  // the second returns false.
  if (StopFlag()->load()) throw EHTTPStatus(503, QStringLiteral("Service Unavailable"));
  return read;
}

bool TRESTCall::ReadMultipart(const std::function<bool(const QString&, const QString&)>& iPart,
                              const std::function<bool(const char*, size_t)>& iData) {
  // Returns before fBodyRead is set, so after this false the caller can still read the body
  // another way.
  if (!fReader || !fRequest.is_multipart_form_data()) return false;
  if (fBodyRead) throw EMessage(QStringLiteral("The request body has been read already"));
  fBodyRead = true;
  const bool read = (*fReader)([&](const httplib::MultipartFormData& part) { return iPart(Q(part.name), Q(part.filename)); },
                               [&](const char* data, size_t length) { return !StopFlag()->load() && iData(data, length); });
  if (StopFlag()->load()) throw EHTTPStatus(503, QStringLiteral("Service Unavailable"));
  return read;
}

// Works on the target rather than the path, because the path has been decoded and no longer holds
// the query.
QByteArray TRESTCall::RawQuery() const {
  const size_t question = fRequest.target.find('?');
  if (question == std::string::npos) return {};
  return QByteArray::fromStdString(fRequest.target.substr(question + 1));
}

// The first call reads and keeps the body; later calls return the kept bytes whatever their limit.
// If the body was consumed in pieces or as multipart, nothing was kept and the result is empty.
QByteArray TRESTCall::ReadBody(size_t iLimit) {
  if (fBodyRead) return fBody;
  bool tooLarge = false;
  ReadBodyInPieces([&](const char* data, size_t length) {
    // Checked before appending, so no more than iLimit bytes are held. With a limit of 1000 and
    // 900 bytes held, a piece of 100 still fits and one of 101 ends the reading.
    if (size_t(fBody.size()) + length > iLimit) {
      tooLarge = true;
      return false;
    }
    fBody.append(data, qsizetype(length));
    return true;
  });
  // Raised only after the reader has returned, so the exception does not pass through the
  // library's reading code.
  if (tooLarge) {
    fBody.clear();
    throw EHTTPStatus(413, QStringLiteral("Request body too large"));
  }
  return fBody;
}

void TRESTCall::Answer(int iStatus, const QByteArray& iBody, const char* iContentType) {
  fResponse.status = iStatus;
  fResponse.set_content(iBody.constData(), size_t(iBody.size()), iContentType);
}

void TRESTCall::Answer(int iStatus, const QString& iBody, const char* iContentType) {
  Answer(iStatus, iBody.toUtf8(), iContentType);
}

// --- TBaseRESTServer ---

struct TBaseRESTServer::TListener {
  std::unique_ptr<httplib::Server> Server;
  std::thread Thread;
  // Set when listening returns, so that SetActive does not wait forever for a listener that ended
  // before it was seen running.
  std::atomic<bool> Ended{false};
};

TBaseRESTServer::TBaseRESTServer(std::unique_ptr<TSimpleAuthManager> iAuthManager, const QString& iProductText)
    : fAuthManager(std::move(iAuthManager)), fProductText(iProductText.toStdString()) {}

// The listeners' threads and handlers use this object, so they are joined before its members are
// destroyed.
TBaseRESTServer::~TBaseRESTServer() { SetActive(false); }

// Requests are served on several threads, so OnLog can be called from more than one at a time.
void TBaseRESTServer::Log(const QString& iLine) {
  if (OnLog) OnLog(iLine);
}

// Builds a configured server that is not yet bound. The handlers capture this, so the server must
// not outlive the object.
std::unique_ptr<httplib::Server> TBaseRESTServer::MakeServer(bool iSecure) {
  std::unique_ptr<httplib::Server> server;
  if (!iSecure) {
    server = std::make_unique<httplib::Server>();
  } else {
    const std::string certificate = SSLCertificateFile.toStdString();
    const std::string key = SSLKeyFile.toStdString();
    const std::string root = SSLRootCertificateFile.toStdString();
    // The constructor runs this callback before it returns, which is why capturing the local paths
    // by reference works. A false result makes is_valid() false below.
    auto secure = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
      // TLS 1.2 is the oldest version without known protocol-level breaks.
      if (SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) != 1) return false;
      // Turns off TLS compression and renegotiation, and lets the server's cipher order win over
      // the client's.
      SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
      // The file holds the server's own certificate first, followed by the intermediate ones, if
      // any.
      if (SSL_CTX_use_certificate_chain_file(&ctx, certificate.c_str()) != 1) return false;
      // Adds the certificates of the root file to the chain sent to clients. A root file equal to
      // the certificate file is skipped, since its contents are loaded already.
      if (!root.empty() && root != certificate) {
        FILE* file = std::fopen(root.c_str(), "r");
        if (!file) return false;
        while (X509* x = PEM_read_X509(file, nullptr, nullptr, nullptr)) {
          // The context takes ownership of x, so it is not freed here.
          SSL_CTX_add0_chain_cert(&ctx, x);
        }
        // The loop ends by failing to find another certificate, which leaves an entry in OpenSSL's
        // error queue; a later TLS call could mistake it for its own.
        ERR_clear_error();
        std::fclose(file);
      }
      // Loaded after the certificate, so that the check that follows can compare the two.
      if (SSL_CTX_use_PrivateKey_file(&ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) return false;
      return SSL_CTX_check_private_key(&ctx) == 1;
    });
    if (!secure->is_valid())
      throw EMessage(QStringLiteral("Could not use the certificate \"%1\" with the key \"%2\"").arg(SSLCertificateFile, SSLKeyFile));
    server = std::move(secure);
  }
  // The library's default, SO_REUSEPORT, would let a second listener (of any program of the same
  // user) share the port and take some of its connections; SO_REUSEADDR only allows a restart
  // while old connections linger.
  server->set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Answers go out at once: with Nagle's rule a small answer waits for the client's delayed
  // acknowledgement of the one before (40 ms per request on a kept-alive connection).
  server->set_tcp_nodelay(true);
  // A client keeps its connection for many requests: the library's default of five would cost a
  // TLS handshake every fifth request.
  server->set_keep_alive_max_count(1000);
  // The ceiling for all bodies; ReadBody applies its own, usually much smaller, limit on top.
  server->set_payload_max_length(MaxUploadSize);
  server->set_default_headers({{"Server", fProductText}});

  // Authentication runs on the headers, before any body is read: in the "100 Continue" step when
  // the client waits for it, else before routing.
  auto authenticate = [this, iSecure](const httplib::Request& req, httplib::Response& res) {
    // Starts from an empty state, so nothing of an earlier request on this thread can carry over.
    tAuth = TAuthState();
    tAuth.Request = &req;
    // No reader is given, since only the headers may be used at this point.
    TRESTCall call(req, res, nullptr, iSecure, &fStopping);
    tAuth.Answered = HandleHTTPRequest(call, tAuth.Info);
    // The refused request's body has not been read, so the client is told not to use the
    // connection for another request.
    if (tAuth.Answered && HasBody(req)) res.set_header("Connection", "close");
  };
  server->set_expect_100_continue_handler([this, authenticate](const httplib::Request& req, httplib::Response& res) {
    authenticate(req, res);
    // A body larger than any this server takes is refused before the client sends it.
    const std::string length = req.get_header_value("Content-Length");
    // With the default limit of 2147483648 bytes that exact length passes and one byte more is
    // refused. A number too big for the type becomes its largest value and is refused too.
    if (!tAuth.Answered && !length.empty() && std::strtoull(length.c_str(), nullptr, 10) > MaxUploadSize) {
      tAuth = TAuthState();
      res.set_header("Connection", "close");
      res.status = 413;
      return 413;
    }
    if (!tAuth.Answered) {
      // Routing of this same request follows at once and takes the result over.
      tAuth.FromExpect = true;
      return 100;
    }
    // Refused on its headers: the status set by HandleHTTPRequest goes out in place of 100, and
    // the client need not send the body.
    tAuth = TAuthState();
    return res.status;
  });
  server->set_pre_routing_handler([authenticate](const httplib::Request& req, httplib::Response& res) {
    // The next request of a connection may reuse the address of the last one: only a result
    // made for this request in its "100 Continue" step is taken over.
    if (!(tAuth.FromExpect && tAuth.Request == &req)) authenticate(req, res);
    tAuth.FromExpect = false;
    // tAuth stays filled here on purpose: Serve picks it up next.
    if (!tAuth.Answered) return httplib::Server::HandlerResponse::Unhandled;
    tAuth = TAuthState();
    return httplib::Server::HandlerResponse::Handled;
  });
  // Used where no body reader is offered; Serve then works with a null reader and the body in
  // memory.
  auto plain = [this, iSecure](const httplib::Request& req, httplib::Response& res) { Serve(req, res, nullptr, iSecure); };
  // Hands the reader on, so that a body is pulled piece by piece while the service runs and a
  // large upload need not fit in memory.
  auto reading = [this, iSecure](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    Serve(req, res, &reader, iSecure);
  };
  // The library sends HEAD requests through the GET handlers too.
  server->Get(".*", plain);
  server->Post(".*", plain);
  server->Post(".*", reading);
  server->Put(".*", plain);
  server->Put(".*", reading);
  server->Patch(".*", plain);
  server->Patch(".*", reading);
  server->Delete(".*", plain);
  server->Delete(".*", reading);
  // The last resort, chiefly for exceptions not derived from std::exception, as Serve and
  // HandleHTTPRequest catch the others themselves. Details go to the log and the client gets a
  // fixed text.
  server->set_exception_handler([this](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      Log(QStringLiteral("Internal server error: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
      Log(QStringLiteral("Internal server error"));
    }
    res.status = 500;
    res.set_content("Internal server error", "text/plain");
  });
  return server;
}

// Starting while active does nothing, so changed ports or files take effect only after a stop. A
// failed start stops whatever had started and passes the error on.
void TBaseRESTServer::SetActive(bool iActive) {
  if (!iActive) {
    // The library's stop waits for every request in progress; an upload or a download at a slow
    // client's pace would hold it (and a program being stopped) for as long as the transfer took.
    fStopping = true;
    // All listeners are told to stop before any is joined, so they wind down side by side.
    for (auto& listener : fListeners) listener->Server->stop();
    for (auto& listener : fListeners)
      if (listener->Thread.joinable()) listener->Thread.join();
    // Only after the joins, because the threads still use the servers until then.
    fListeners.clear();
    // Reset for the next start; left set, it would answer every body read with 503.
    fStopping = false;
    return;
  }
  if (Active()) return;
  const bool http = ServerMode == smHTTP || ServerMode == smBoth;
  const bool https = ServerMode == smHTTPS || ServerMode == smBoth;
  // Applies only when both files are unset. The chosen paths are stored in the settings, so later
  // starts use the same pair.
  if (https && SSLCertificateFile.isEmpty() && SSLKeyFile.isEmpty() && !SelfSignedFolder.isEmpty()) {
    SSLCertificateFile = QDir(SelfSignedFolder).filePath(QStringLiteral("server-certificate.pem"));
    SSLKeyFile = QDir(SelfSignedFolder).filePath(QStringLiteral("server-key.pem"));
    if (!QFileInfo::exists(SSLCertificateFile) || !QFileInfo::exists(SSLKeyFile)) {
      EnsureSelfSignedCertificate(SSLCertificateFile, SSLKeyFile);
      Log(QStringLiteral("Self-signed certificate created: %1").arg(SSLCertificateFile));
    }
  }
  try {
    for (bool secure : {false, true}) {
      if (secure ? !https : !http) continue;
      auto listener = std::make_unique<TListener>();
      listener->Server = MakeServer(secure);
      // A reference, so a port picked by the system is written back: after a start with 0 the
      // field holds the real port, and a restart asks for that one again.
      int& port = secure ? SSLPort : Port;
      const std::string host = BindAddress.isEmpty() ? std::string("127.0.0.1") : BindAddress.toStdString();
      if (port == 0) {
        port = listener->Server->bind_to_any_port(host);
        if (port <= 0) port = 0;
      } else if (!listener->Server->bind_to_port(host, port)) {
        // A negative port marks the failure. If 8840 is taken, the field becomes -8840, wanted
        // becomes 8840, and the setting is restored before the error is raised.
        port = -port;
      }
      if (port <= 0) {
        const int wanted = -port;
        port = wanted;
        throw EMessage(QStringLiteral("Could not bind to %1 port %2").arg(Q(host)).arg(wanted));
      }
      // Plain pointers, because the unique_ptr moves into fListeners below while the object it
      // owns stays where it is.
      auto* server = listener->Server.get();
      auto* ended = &listener->Ended;
      listener->Thread = std::thread([server, ended] {
        server->listen_after_bind();
        *ended = true;
      });
      // A stop before the listener runs would be lost (the library ignores it), so the start
      // returns only once the listener accepts.
      while (!server->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      fListeners.push_back(std::move(listener));
    }
  } catch (...) {
    SetActive(false);
    throw;
  }
}

// Returns false when the request may go on, with oAuthInfo filled or tAuth.SignIn set, and true
// when the answer is already written. It must not touch the body.
bool TBaseRESTServer::HandleHTTPRequest(TRESTCall& iCall, TAuthInfo& oAuthInfo) {
  oAuthInfo = TAuthInfo();
  const QString address = iCall.RemoteAddress();
  const bool trustedChannel = iCall.Secure() || IsLoopbackAddress(address);
  try {
    const auto& req = iCall.Request();
    if (req.method == "POST" && req.path == "/auth/token") {
      // Passwords travel only over TLS or from this machine.
      if (!trustedChannel) {
        iCall.Answer(403, QStringLiteral("Access denied"));
        return true;
      }
      // The form comes with the body: the handler signs in after reading it.
      tAuth.SignIn = true;
      return false;
    }
    const std::string authorization = req.get_header_value("Authorization");
    QString user, password;
    bool bearer = false;
    // For "Bearer abc" the token is "abc", carried in password; user stays empty.
    if (authorization.rfind("Bearer ", 0) == 0) {
      bearer = true;
      password = Q(authorization.substr(7)).trimmed();
    } else if (authorization.rfind("Basic ", 0) == 0) {
      const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(authorization.substr(6)).trimmed());
      // Splits at the first colon, so a password may contain colons: "u:a:b" gives user "u" and
      // password "a:b". Without a colon user stays empty and the request ends in 401.
      const qsizetype colon = decoded.indexOf(':');
      if (colon >= 0) {
        user = QString::fromUtf8(decoded.left(colon));
        password = QString::fromUtf8(decoded.mid(colon + 1));
      }
    }
    // A token that fails goes straight to the 401 below and is not counted as a failed sign-in.
    if (bearer && !password.isEmpty() && fAuthManager->AuthToken(password, oAuthInfo)) return false;
    if (!bearer && !user.isEmpty() && trustedChannel) {
      // Asked before the password is checked, so during a lockout even the right password gets
      // 429.
      if (fAuthManager->IsLockedOut(user, address)) {
        Log(QStringLiteral("Sign-in of user \"%1\" from %2 refused: too many failed attempts").arg(user, address));
        iCall.Answer(429, QStringLiteral("Too many failed sign-ins"));
        return true;
      }
      if (fAuthManager->AuthUserEx(user, password, oAuthInfo)) return false;
      fAuthManager->NoteFailedSignIn(user, address);
      Log(QStringLiteral("Sign-in of user \"%1\" from %2 refused").arg(user, address));
    }
    // Drops anything a failed attempt may have left in the result.
    oAuthInfo = TAuthInfo();
    // A browser is asked for credentials only where Basic may be used.
    if (trustedChannel)
      iCall.Response().set_header("WWW-Authenticate", QStringLiteral("Basic realm=\"%1\"").arg(fAuthManager->Scope()).toStdString());
    iCall.Answer(401, QStringLiteral("Unauthorized"));
    return true;
  } catch (const std::exception& e) {
    // An error while authenticating counts as answered, so the request never reaches the service
    // unauthenticated.
    Log(QStringLiteral("Internal server error: %1").arg(QString::fromUtf8(e.what())));
    oAuthInfo = TAuthInfo();
    iCall.Answer(500, QStringLiteral("Internal server error"));
    return true;
  }
}

void TBaseRESTServer::Serve(const httplib::Request& iRequest, httplib::Response& iResponse,
                            const httplib::ContentReader* iReader, bool iSecure) {
  TRESTCall call(iRequest, iResponse, iReader, iSecure, &fStopping);
  if (tAuth.Request != &iRequest) {
    // Cannot happen: the pre-routing step authenticates every request.
    call.Answer(500, QStringLiteral("Internal server error"));
    return;
  }
  // Copied and then cleared before any work starts, so that the next request on this thread finds
  // nothing even if the handler throws.
  TAuthInfo info = tAuth.Info;
  const bool signIn = tAuth.SignIn;
  tAuth = TAuthState();
  try {
    if (signIn) {
      // As in FormTextLines, "+" becomes a blank before decoding: "a%2Bb+c" is read as "a+b c".
      const QUrlQuery form(QString::fromUtf8(call.ReadBody()).replace(u'+', u' '));
      auto field = [&](const char* name) { return form.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
      const QString user = field("username");
      const QString address = call.RemoteAddress();
      if (field("grant_type") != QLatin1String("password")) throw EHTTPStatus(400, QStringLiteral("Invalid grant_type"));
      if (fAuthManager->IsLockedOut(user, address)) {
        Log(QStringLiteral("Sign-in of user \"%1\" from %2 refused: too many failed attempts").arg(user, address));
        throw EHTTPStatus(429, QStringLiteral("Too many failed sign-ins"));
      }
      // Follows the same order as the Basic sign-in: lockout check, password check, then a note of
      // the failure, so both ways count towards the same lockout.
      if (!fAuthManager->AuthUserEx(user, field("password"), info)) {
        fAuthManager->NoteFailedSignIn(user, address);
        Log(QStringLiteral("Sign-in of user \"%1\" from %2 refused").arg(user, address));
        throw EHTTPStatus(403, QStringLiteral("Access denied"));
      }
      QString token, refreshToken;
      fAuthManager->CreateToken(info.UserID, token, refreshToken);
      auto answer = CreatePersistentObject();
      answer->SetString(QStringLiteral("access_token"), token);
      answer->SetString(QStringLiteral("refresh_token"), refreshToken);
      answer->SetString(QStringLiteral("token_type"), QStringLiteral("bearer"));
      call.Answer(200, WriteJSONText(*answer, true, false), "application/json");
      return;
    }
    if (!OnProcessRequestAuthenticated) {
      call.Answer(404, QStringLiteral("404 - not found"));
      return;
    }
    OnProcessRequestAuthenticated(call, info);
  } catch (const EHTTPStatus& e) {
    call.Answer(e.Status(), e.Message());
    // Reading stopped at the limit and the rest of the body may still be on its way, so the
    // connection is not offered for reuse.
    if (e.Status() == 413) iResponse.set_header("Connection", "close");
  } catch (const std::exception& e) {
    Log(QStringLiteral("Internal server error: %1").arg(QString::fromUtf8(e.what())));
    call.Answer(500, QStringLiteral("Internal server error"));
  }
}

// --- certificates ---

void EnsureSelfSignedCertificate(const QString& iCertificateFile, const QString& iKeyFile) {
  // If only one of the two exists, both are made anew, because a certificate works only with its
  // own key.
  if (QFileInfo::exists(iCertificateFile) && QFileInfo::exists(iKeyFile)) return;
  QDir().mkpath(QFileInfo(iCertificateFile).absolutePath());
  QDir().mkpath(QFileInfo(iKeyFile).absolutePath());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) throw EMessage(QStringLiteral("Could not create a certificate"));
  // The field counts from zero, so 2 means X.509 version 3.
  X509_set_version(cert.get(), 2);
  const QByteArray serial = OSRandomBytes(16);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(serial.constData()), int(serial.size()), nullptr), BN_free);
  // Setting the lowest bit keeps the serial from being zero; clearing bit 127 keeps it positive
  // within its 16 bytes.
  BN_set_bit(bn.get(), 0);
  BN_clear_bit(bn.get(), 127);
  BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get()));
  // Valid from a day ago, so clients whose clocks run somewhat behind accept it at once.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), long(10) * 365 * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  // One byte is held back from gethostname, so the zeroed buffer always ends in a terminator.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || !host[0]) std::snprintf(host, sizeof host, "localhost");
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host), -1, -1, 0);
  // Issuer and subject are the same name, which is what makes the certificate self-signed.
  X509_set_issuer_name(cert.get(), name);
  // Comes last, because the signature covers all the fields set above.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) throw EMessage(QStringLiteral("Could not sign the certificate"));

  const QByteArray keyPath = QFile::encodeName(iKeyFile);
  // The mode given to open counts only for a new file; the fchmod that follows narrows an existing
  // one before the key is written.
  const int fd = ::open(keyPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw EMessage(QStringLiteral("Cannot create file \"%1\"").arg(iKeyFile));
  ::fchmod(fd, 0600);
  FILE* keyFile = ::fdopen(fd, "w");
  const bool keyWritten = keyFile && PEM_write_PrivateKey(keyFile, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // Once fdopen succeeds the stream owns the descriptor and fclose closes it; otherwise it must be
  // closed directly.
  if (keyFile) std::fclose(keyFile); else ::close(fd);
  FILE* certFile = std::fopen(QFile::encodeName(iCertificateFile).constData(), "w");
  const bool certWritten = certFile && PEM_write_X509(certFile, cert.get()) == 1;
  if (certFile) std::fclose(certFile);
  if (!keyWritten || !certWritten) throw EMessage(QStringLiteral("Could not write the certificate \"%1\"").arg(iCertificateFile));
}

}  // namespace velora
