// Real peers on 127.0.0.1 for the network client tests: a python3 server started from a script
// written at test time, which prints its port on the first line; stopped when the peer is destroyed.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "base/curl_tls.h"

namespace velora::test {

class TPythonPeer {
public:
  // Returns false (and leaves a test failure) when the server did not come up.
  bool Start(const QString& folder, const QString& script, const QStringList& args = {}) {
    const QString path = folder + QStringLiteral("/peer_%1.py").arg(reinterpret_cast<quintptr>(this));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(script.toUtf8());
    file.close();
    process_.setProgram(QStringLiteral("/usr/bin/python3"));
    process_.setArguments(QStringList{path} + args);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start();
    if (!process_.waitForStarted(30000)) return false;
    while (!process_.canReadLine()) {
      if (!process_.waitForReadyRead(30000)) {
        ADD_FAILURE() << "peer did not start: " << process_.readAllStandardError().toStdString();
        return false;
      }
    }
    port_ = process_.readLine().trimmed().toInt();
    return port_ > 0;
  }
  ~TPythonPeer() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(30000);
    }
  }
  int Port() const { return port_; }

private:
  QProcess process_;
  int port_ = 0;
};

// A self-signed certificate for 127.0.0.1 and localhost, made by openssl: <folder>/cert.pem, key.pem.
inline bool MakeTestCertificate(const QString& folder) {
  QProcess openssl;
  openssl.start(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                 QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                 QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                 QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"), QStringLiteral("-keyout"),
                 folder + QStringLiteral("/key.pem"), QStringLiteral("-out"), folder + QStringLiteral("/cert.pem")});
  return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
}

// A certificate authority and a certificate for 127.0.0.1 and localhost signed by it, made by
// openssl: <folder>/ca.pem (the authority, as a system's list would hold it), cert.pem, key.pem.
inline bool MakeAuthoritySignedCertificate(const QString& folder) {
  const auto run = [](const QStringList& args) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), args);
    return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
  };
  QFile extensions(folder + QStringLiteral("/server.ext"));
  if (!extensions.open(QIODevice::WriteOnly)) return false;
  extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  extensions.close();
  return run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
              QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
              QStringLiteral("/CN=Velora Test Authority"), QStringLiteral("-keyout"), folder + QStringLiteral("/ca.key"),
              QStringLiteral("-out"), folder + QStringLiteral("/ca.pem")}) &&
         run({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
              QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-keyout"),
              folder + QStringLiteral("/key.pem"), QStringLiteral("-out"), folder + QStringLiteral("/server.csr")}) &&
         run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), folder + QStringLiteral("/server.csr"),
              QStringLiteral("-CA"), folder + QStringLiteral("/ca.pem"), QStringLiteral("-CAkey"),
              folder + QStringLiteral("/ca.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-days"),
              QStringLiteral("2"), QStringLiteral("-extfile"), folder + QStringLiteral("/server.ext"),
              QStringLiteral("-out"), folder + QStringLiteral("/cert.pem")});
}

// The file standing for the system's certificate list in libcurl transfers, for one test (a test
// cannot change the real list); the real list again after it.
class TSystemCertificateList {
public:
  explicit TSystemCertificateList(const QString& pemFile) {
    curl_tls::SetSystemCertificateList(QFile::encodeName(pemFile).toStdString());
  }
  ~TSystemCertificateList() { curl_tls::SetSystemCertificateList({}); }
  TSystemCertificateList(const TSystemCertificateList&) = delete;
  TSystemCertificateList& operator=(const TSystemCertificateList&) = delete;
};

// The end of every test HTTP server script: after the script's handler class H, serves it on a free
// loopback port (over TLS with <folder>/cert.pem and key.pem when `tls` is set; the script defines
// d and tls) and prints the port for TPythonPeer.
inline QString ServeHttpScript(const char* handler) {
  return QString::fromUtf8(handler) + QStringLiteral(R"PY(
srv = hs.ThreadingHTTPServer(("127.0.0.1", 0), H)
srv.daemon_threads = True
if tls:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(d + "/cert.pem", d + "/key.pem")
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
print(srv.server_address[1], flush=True)
srv.serve_forever()
)PY");
}

// An FTP server (pyftpdlib) over the folder given as its argument: anonymous logins see <root>/pub,
// the user "velora" (password "velora") <root>/home. Records every login's user and password in <root>/logins,
// and its user and whether it came over TLS ("velora tls", "velora plain") in <root>/channels. With a
// second argument "tls" it offers explicit TLS (AUTH TLS) with <root>/cert.pem and key.pem, for the
// control channel.
inline const char* const kFtpServerScript = R"PY(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.servers import FTPServer
root, tls = sys.argv[1], len(sys.argv) > 2 and sys.argv[2] == "tls"
if tls:
    # This server cannot take a data connection's TLS handshake before the transfer command, which
    # is when libcurl makes it, so it protects the control channel (the login) and refuses PROT P;
    # a client that asked for TLS where offered then moves the file in the clear, as it should.
    from pyftpdlib.handlers import TLS_FTPHandler
    class Handler(TLS_FTPHandler):
        def ftp_PROT(self, line):
            self.respond("536 Data channel protection is not offered here.")
else:
    from pyftpdlib.handlers import FTPHandler as Handler
class A(DummyAuthorizer):
    def validate_authentication(self, username, password, handler):
        with open(root + "/logins", "a") as f: f.write(username + ":" + password + "\n")
        secure = getattr(handler, "_ssl_established", False)
        with open(root + "/channels", "a") as f: f.write(username + (" tls" if secure else " plain") + "\n")
        return super().validate_authentication(username, password, handler)
a = A(); a.add_anonymous(root + "/pub")
a.add_user("velora", "velora", root + "/home", perm="elradfmwMT")
h = Handler; h.authorizer = a
if tls:
    h.certfile = root + "/cert.pem"; h.keyfile = root + "/key.pem"
srv = FTPServer(("127.0.0.1", 0), h)
print(srv.socket.getsockname()[1], flush=True)
srv.serve_forever()
)PY";

// An SMTP server (aiosmtpd) started with the folder and a mode as arguments; it uses the certificate
// MakeTestCertificate made in that folder. Writes each mail to <root>/mail/<n>.eml after a first line "RCPT <list> AUTH <yes|no> TLS <yes|no>",
// and each sign-in attempt's user name to <root>/auths. Modes: "starttls" (STARTTLS required),
// "offered" (STARTTLS offered, sign-in only after it), "plain" (no TLS, sign-in offered in the
// clear), "smtps" (TLS from the first byte).
inline const char* const kSmtpServerScript = R"PY(
import os, signal, socket, ssl, sys
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword
d, mode = sys.argv[1], sys.argv[2]
os.makedirs(d + "/mail", exist_ok=True)
class Capture:
    n = 0
    async def handle_DATA(self, server, session, envelope):
        Capture.n += 1
        with open("%s/mail/%d.eml" % (d, Capture.n), "wb") as f:
            tls = server.transport.get_extra_info("ssl_object") is not None
            f.write(("RCPT %s AUTH %s TLS %s\n" % (",".join(envelope.rcpt_tos), "yes" if session.authenticated else "no",
                                                    "yes" if tls else "no")).encode())
            f.write(envelope.original_content)
        return "250 OK"
def auth(server, session, envelope, mechanism, data):
    with open(d + "/auths", "a") as f: f.write(repr(getattr(data, "login", b"")) + "\n")
    ok = isinstance(data, LoginPassword) and data.login == b"velora" and data.password == b"velora"
    return AuthResult(success=ok, handled=False)
s = socket.socket(); s.bind(("127.0.0.1", 0)); port = s.getsockname()[1]; s.close()
ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH); ctx.load_cert_chain(d + "/cert.pem", d + "/key.pem")
kw = {"starttls": dict(tls_context=ctx, require_starttls=True), "offered": dict(tls_context=ctx),
      "plain": dict(auth_require_tls=False), "smtps": dict(ssl_context=ctx, auth_require_tls=False)}[mode]
c = Controller(Capture(), hostname="127.0.0.1", port=port, authenticator=auth, **kw)
c.start()
print(port, flush=True)
signal.sigwait([signal.SIGTERM, signal.SIGINT]); c.stop()
)PY";

}  // namespace velora::test
