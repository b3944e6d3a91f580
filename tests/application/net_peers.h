// Real peers on 127.0.0.1 for the network client tests: a python3 server started from a script
// written at test time, which prints its port on the first line; stopped when the peer is destroyed.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

}  // namespace velora::test
