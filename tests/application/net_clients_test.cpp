/*
 * Runs the HTTP client against Python servers on the local machine to check TLS trust, redirects,
 * credentials, time-outs, answer limits, asynchronous calls and progress. The suite's fixture
 * makes a certificate in a temporary folder, then starts a TLS server and a plain one that the
 * tests share. The server gives fixed answers on some paths and echoes other requests as key=value
 * lines, which EchoValue takes apart. Echoed paths are also added to a file in that folder, so a
 * test can see a request whose answer it does not get. Failures of asynchronous calls are read
 * from a captured error log instead.
 */
#include "application/net_clients.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app_test_support.h"
#include "common/random_secrets.h"
#include "framework/version.h"
#include "net_peers.h"

namespace velora {
namespace {

using test::TPythonPeer;

// The first argument is the folder for the "hits" file; a second argument, whatever its value,
// sets tls. The chunked body of 500 bytes leaves in pieces of 7, 71 full ones and a last one of 3,
// with no length announced. "/goto/" cuts six characters off the path and sends the rest as the
// redirect's target. GET paths without a branch of their own are echoed, and so is every POST and
// PUT, even to a path such as "/missing". Fixed answers are not added to "hits".
const char* kClientsHttpServer = R"PY(
import http.server as hs, ssl, sys, time
d, tls = sys.argv[1], len(sys.argv) > 2
class H(hs.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def send_text(self, body, chunked=False, ctype="text/plain; charset=utf-8", code=200):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked"); self.end_headers()
            for i in range(0, len(body), 7):
                part = body[i:i + 7]; self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.send_header("Content-Length", str(len(body))); self.end_headers(); self.wfile.write(body)
    def echo(self):
        n = int(self.headers.get("Content-Length") or 0)
        data = self.rfile.read(n) if n else b""
        with open(d + "/hits", "a") as f: f.write(self.path + "\n")
        lines = ["method=" + self.command, "path=" + self.path]
        for k in ("User-Agent", "Authorization", "Accept", "X-Key", "Content-Type"):
            lines.append(k + "=" + (self.headers.get(k) or ""))
        lines.append("body=" + data.decode("utf-8"))
        self.send_text("\n".join(lines).encode())
    def do_GET(self):
        if self.path == "/length": self.send_text("Grüße aus dem Studio".encode())
        elif self.path == "/chunked": self.send_text(b"0123456789" * 50, chunked=True)
        elif self.path == "/latin1": self.send_text("Grüße".encode("latin-1"), ctype="text/plain; charset=iso-8859-1")
        elif self.path == "/redirect":
            self.send_response(302); self.send_header("Location", "/length"); self.send_header("Content-Length", "0"); self.end_headers()
        elif self.path.startswith("/goto/"):
            self.send_response(302); self.send_header("Location", self.path[6:]); self.send_header("Content-Length", "0"); self.end_headers()
        elif self.path.split("?")[0] == "/missing": self.send_text(b"no", code=404)
        elif self.path == "/slow": time.sleep(5); self.send_text(b"late")
        elif self.path == "/mib-and-a-half": self.send_text(b"x" * (3 << 19))
        elif self.path in ("/endless", "/announced-endless", "/trickle"):
            # Never ends: as fast as it can, with or without an announced length, or a byte at a time.
            self.send_response(200); self.send_header("Content-Type", "text/plain")
            if self.path == "/announced-endless": self.send_header("Content-Length", str(1 << 40))
            self.send_header("Connection", "close"); self.end_headers(); self.close_connection = True
            try:
                while True:
                    if self.path == "/trickle": self.wfile.write(b"."); self.wfile.flush(); time.sleep(0.2)
                    else: self.wfile.write(b"y" * 65536)
            except (BrokenPipeError, ConnectionResetError): pass
        else: self.echo()
    do_POST = echo
    do_PUT = echo
)PY";

// One HTTPS and one plain HTTP server for the whole suite; the HTTPS one uses a certificate made now.
class HttpClientTest : public ::testing::Test {
protected:
  // Runs once for the suite. The certificate has to be in the folder before the TLS server starts,
  // and the extra "tls" argument is what sets that server apart from the plain one.
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir();
    ASSERT_TRUE(test::MakeTestCertificate(dir_->path()));
    https_ = new TPythonPeer();
    ASSERT_TRUE(https_->Start(dir_->path(), test::ServeHttpScript(kClientsHttpServer), {dir_->path(), QStringLiteral("tls")}));
    http_ = new TPythonPeer();
    ASSERT_TRUE(http_->Start(dir_->path(), test::ServeHttpScript(kClientsHttpServer), {dir_->path()}));
  }
  // The servers go before the folder they work in. If the setup stopped early, the pointers not
  // yet set are null, which delete accepts.
  static void TearDownTestSuite() {
    delete https_;
    delete http_;
    delete dir_;
  }
  // The port is filled in before the path is appended. Done the other way round, a percent-encoded
  // character in the path, such as %20, would be taken for a placeholder by arg.
  static QString Https(const QString& path) {
    return QStringLiteral("https://127.0.0.1:%1").arg(https_->Port()) + path;
  }
  // The user information is joined on outside arg for the same reason. It has to bring its own
  // trailing "@".
  static QString Http(const QString& path, const QString& userInfo = {}) {
    return QStringLiteral("http://") + userInfo + QStringLiteral("127.0.0.1:%1").arg(http_->Port()) + path;
  }
  static QString CertFile() { return dir_->path() + QStringLiteral("/cert.pem"); }
  // Gives an empty list while nothing has been echoed yet and the file does not exist. The file
  // grows over the whole suite, so a test that waits for a hit needs a path no other test uses.
  static QStringList Hits() {
    QFile file(dir_->path() + QStringLiteral("/hits"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  // Static because the suite's setup runs without a test object; the tests use the same folder and
  // servers.
  static QTemporaryDir* dir_;
  static TPythonPeer* https_;
  static TPythonPeer* http_;
};

QTemporaryDir* HttpClientTest::dir_ = nullptr;
TPythonPeer* HttpClientTest::https_ = nullptr;
TPythonPeer* HttpClientTest::http_ = nullptr;

// Returns what follows "key=" on the first matching line: for "Accept=text/plain" and the key
// "Accept" that is the text from position 7. The server writes a header it did not get as an empty
// value, so an empty result means "not sent", while "<absent>" means that the answer has no such
// line at all. A body of several lines comes back as its first line.
QString EchoValue(const QString& echo, const QString& key) {
  for (const QString& line : echo.split(QLatin1Char('\n'))) {
    if (line.startsWith(key + QLatin1Char('='))) return line.mid(key.size() + 1);
  }
  return QStringLiteral("<absent>");
}

TEST_F(HttpClientTest, BodiesOverVerifiedTlsWithTrustedCertificate) {
  struct Case {
    const char* path;
    QString expected;
  };
  // "/redirect" sends a relative target and has to end with the body and the code 200 of
  // "/length", not with 302. "/latin1" sends ü and ß as one byte each, which is not valid UTF-8,
  // so the text comes out right only if the charset in the Content-Type is used.
  const Case cases[] = {
      {"/length", QStringLiteral("Grüße aus dem Studio")},
      {"/chunked", QStringLiteral("0123456789").repeated(50)},
      {"/redirect", QStringLiteral("Grüße aus dem Studio")},
      {"/latin1", QStringLiteral("Grüße")},
  };
  // One client serves all four cases, so it also has to cope with a redirect or another charset in
  // the request before.
  TIdHTTPEx client(nullptr, true, 10000);
  client.SetTrustedCertificateFile(CertFile());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(client.Get(Https(QString::fromLatin1(c.path))), c.expected);
    EXPECT_EQ(client.ResponseCode(), 200);
  }
}

// An https address is redirected to https only: a redirect to http would send on in the clear
// what was asked for over TLS. A plain address may go either way.
TEST_F(HttpClientTest, HttpsIsNeverRedirectedToHttp) {
  struct Case {
    QString from;
    QString to;
    bool follows;
  };
  const QString target = QStringLiteral("/length");
  // The third case replaces the five letters of "https" with capitals: the scheme has to be
  // compared without regard to case, or the rule could be passed by spelling.
  const Case cases[] = {
      {Https(QStringLiteral("/goto/")), Http(target), false},
      {Https(QStringLiteral("/goto/")), Https(target), true},
      {QStringLiteral("HTTPS") + Https(QStringLiteral("/goto/")).mid(5), Http(target), false},
      {Http(QStringLiteral("/goto/")), Https(target), true},
      {Http(QStringLiteral("/goto/")), Http(target), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.from + c.to).toStdString());
    TIdHTTPEx client(nullptr, true, 10000);
    client.SetTrustedCertificateFile(CertFile());
    if (c.follows) {
      EXPECT_EQ(client.Get(c.from + c.to), QStringLiteral("Grüße aus dem Studio"));
    } else {
      EXPECT_THROW(client.Get(c.from + c.to), ENetError);
    }
  }
}

// A trusted certificate is trusted besides the system's list, not instead of it: with a studio
// server's own certificate set, servers whose authority the system knows still work. (The test's
// authority stands in for the system's list, which a test cannot change.)
TEST_F(HttpClientTest, TrustedCertificateAddsToTheSystemList) {
  QTemporaryDir authorityDir;
  ASSERT_TRUE(test::MakeAuthoritySignedCertificate(authorityDir.path()));
  TPythonPeer signedServer;
  ASSERT_TRUE(signedServer.Start(authorityDir.path(), test::ServeHttpScript(kClientsHttpServer),
                                 {authorityDir.path(), QStringLiteral("tls")}));
  test::TSystemCertificateList system(authorityDir.path() + QStringLiteral("/ca.pem"));
  struct Case {
    const char* name;
    QString trusted;
    bool ownServer, publicServer;  // which of the two servers answer
  };
  // The suite's own server has a certificate the system list does not know, so it answers only
  // when that certificate is set. The second server is signed by the authority in ca.pem and has
  // to answer in both cases.
  const Case cases[] = {
      {"no trusted certificate", QString(), false, true},
      {"the studio's certificate", CertFile(), true, true},
  };
  const QString publicUrl = QStringLiteral("https://127.0.0.1:%1/length").arg(signedServer.Port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIdHTTPEx client(nullptr, true, 10000);
    client.SetTrustedCertificateFile(c.trusted);
    // Both servers are asked through the same client, so one certificate setting has to give the
    // right result for each.
    for (const auto& [url, works] : {std::pair{Https(QStringLiteral("/length")), c.ownServer}, std::pair{publicUrl, c.publicServer}}) {
      SCOPED_TRACE(url.toStdString());
      if (works) EXPECT_EQ(client.Get(url), QStringLiteral("Grüße aus dem Studio"));
      else EXPECT_THROW(client.Get(url), ENetError);
    }
  }
  // A trusted file that cannot be read fails the transfer rather than trusting anything else.
  TIdHTTPEx missing(nullptr, true, 10000);
  missing.SetTrustedCertificateFile(authorityDir.path() + QStringLiteral("/none.pem"));
  EXPECT_THROW(missing.Get(Https(QStringLiteral("/length"))), ENetError);
}

TEST_F(HttpClientTest, UntrustedCertificateIsRefused) {
  TIdHTTPEx client(nullptr, true, 10000);
  EXPECT_THROW(client.Get(Https(QStringLiteral("/length"))), ENetError);
  // The static call offers no certificate setting here and must refuse the server just as a client
  // object does.
  EXPECT_THROW(TIdHTTPEx::GetSync(nullptr, Https(QStringLiteral("/length")), {}), ENetError);
}

TEST_F(HttpClientTest, UserAgentAcceptAndCustomHeaders) {
  // Extra headers are given as "Name=value" and arrive as ordinary header lines. An Accept given
  // here has to be the one the server sees.
  const QString echo = TIdHTTPEx::GetSync(nullptr, Http(QStringLiteral("/echo")),
                                          {QStringLiteral("Accept=application/json"), QStringLiteral("X-Key=1")});
  // The expected text is put together from the program's own version, so a new version number
  // needs no change here.
  const TProgramVersion v = GetProgramVersion();
  EXPECT_EQ(EchoValue(echo, QStringLiteral("User-Agent")),
            QStringLiteral("Mozilla/5.0 (compatible; T&B ZENTARO/%1.%2.%3.%4)")
                .arg(v.Major)
                .arg(v.Minor)
                .arg(v.Release)
                .arg(v.Build));
  EXPECT_EQ(EchoValue(echo, QStringLiteral("Accept")), QStringLiteral("application/json"));
  EXPECT_EQ(EchoValue(echo, QStringLiteral("X-Key")), QStringLiteral("1"));

  // With false as the second argument no User-Agent is sent. The echo then holds an empty value,
  // not "<absent>".
  TIdHTTPEx plain(nullptr, false, 10000);
  EXPECT_EQ(EchoValue(plain.Get(Http(QStringLiteral("/echo"))), QStringLiteral("User-Agent")), QString());
}

TEST_F(HttpClientTest, CredentialsTravelInHeadersOnly) {
  struct Case {
    QString userInfo;
    QString authorization;
  };
  // The password is percent-decoded before it goes into the header, so %C3%A9 becomes the two
  // UTF-8 bytes of é. The literal with those bytes is split because a hex escape would otherwise
  // take the "c" of "cret" as another digit. The user name ___BEARER___ selects a bearer token,
  // given in Base64 as the password; its nine bytes encode without padding, so the address needs
  // no further escaping.
  const Case cases[] = {
      {QStringLiteral("studio:s%C3%A9cret@"), QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("studio:s\xc3\xa9" "cret").toBase64())},
      {QStringLiteral("___BEARER___:") + QString::fromLatin1(QByteArray("tok.en-42").toBase64()) + QLatin1Char('@'),
       QStringLiteral("Bearer tok.en-42")},
      {QString(), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userInfo.toStdString());
    const QString echo = TIdHTTPEx::GetSync(nullptr, Http(QStringLiteral("/echo"), c.userInfo), {});
    EXPECT_EQ(EchoValue(echo, QStringLiteral("Authorization")), c.authorization);
    // The path the server saw must be free of the user information.
    EXPECT_EQ(EchoValue(echo, QStringLiteral("path")), QStringLiteral("/echo"));
  }
}

TEST_F(HttpClientTest, ErrorsNameTheUrlWithoutCredentials) {
  // The server does answer here, so the error is an EHttpError that carries the status.
  try {
    TIdHTTPEx::GetSync(nullptr, Http(QStringLiteral("/missing"), QStringLiteral("studio:topsecret@")), {});
    FAIL() << "no error";
  } catch (const EHttpError& error) {
    EXPECT_EQ(error.Status(), 404);
    EXPECT_FALSE(error.Message().contains(QStringLiteral("topsecret")));
    EXPECT_TRUE(error.Message().contains(QStringLiteral("/missing")));
  }
  // Drops the user information but keeps the port and an ordinary query parameter.
  EXPECT_EQ(UrlForLog(QStringLiteral("https://a:b@host:81/x?q=1")), QStringLiteral("https://host:81/x?q=1"));
}

TEST_F(HttpClientTest, PostPostRawAndPut) {
  // The "&" inside the title has to become %26, or the server would see one more field. Spaces are
  // sent as %20, not as "+".
  const QString form = TIdHTTPEx::PostSync(nullptr, Http(QStringLiteral("/form")),
                                           {QStringLiteral("title=Rock & Roll"), QStringLiteral("id=7")});
  EXPECT_EQ(EchoValue(form, QStringLiteral("method")), QStringLiteral("POST"));
  EXPECT_EQ(EchoValue(form, QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
  EXPECT_EQ(EchoValue(form, QStringLiteral("body")), QStringLiteral("title=Rock%20%26%20Roll&id=7"));

  // A raw body goes out byte for byte under the content type given, without form encoding.
  const QString raw = TIdHTTPEx::PostRawSync(nullptr, Http(QStringLiteral("/raw")), QByteArray("{\"a\":\"ä\"}"),
                                             QStringLiteral("application/json"));
  EXPECT_EQ(EchoValue(raw, QStringLiteral("Content-Type")), QStringLiteral("application/json"));
  EXPECT_EQ(EchoValue(raw, QStringLiteral("body")), QStringLiteral("{\"a\":\"ä\"}"));

  TIdHTTPEx client(nullptr, true, 10000);
  // Set on purpose to a type that does not fit: when fields are given, the form's own content type
  // has to win over it.
  client.SetContentType(QStringLiteral("text/html"));
  const QStringList fields{QStringLiteral("a=1")};
  const QString put = client.Put(Http(QStringLiteral("/put")), &fields);
  EXPECT_EQ(EchoValue(put, QStringLiteral("method")), QStringLiteral("PUT"));
  EXPECT_EQ(EchoValue(put, QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
  EXPECT_EQ(EchoValue(put, QStringLiteral("body")), QStringLiteral("a=1"));
  // A null field list means a PUT with an empty body.
  EXPECT_EQ(EchoValue(client.Put(Http(QStringLiteral("/put")), nullptr), QStringLiteral("body")), QString());
}

TEST_F(HttpClientTest, ReadTimeoutFromSettingsAndStalledServer) {
  test::TAppTestEnvironment env;
  IConfiguration& config = env.instance->Configuration();
  // Without a setting the constructor's value of 10000 holds; once HTTPTimeout is written, 30000
  // replaces it for clients made from that configuration.
  EXPECT_EQ(TIdHTTPEx(&config, true, 10000).ReadTimeout(), 10000);
  config.WriteInteger(QStringLiteral("Velora"), QStringLiteral("Options"), QStringLiteral("HTTPTimeout"), 30000);
  EXPECT_EQ(TIdHTTPEx(&config, true, 10000).ReadTimeout(), 30000);

  // The server waits 5 seconds before it answers, well past this client's limit of 1000 ms.
  TIdHTTPEx impatient(nullptr, true, 1000);
  EXPECT_THROW(impatient.Get(Http(QStringLiteral("/slow"))), ENetError);
}

TEST_F(HttpClientTest, AnswersTakenInMemoryHaveALimitOfSizeAndTime) {
  struct Case {
    const char* path;
    qint64 limit;  // 0: the default
    // The default limit is 1048576 bytes, and 3 << 19 is 1572864, one and a half times as much.
    // The endless answers show that reading stops at the limit instead of waiting for the end, and
    // the announced one that a stated length of 1 << 40 makes no difference to the error.
    const char* error;
  } cases[] = {
      {"/endless", 0, "is longer than 1048576 bytes"},
      {"/announced-endless", 0, "is longer than 1048576 bytes"},
      {"/mib-and-a-half", 0, "is longer than 1048576 bytes"},
      {"/endless", 3 << 19, "is longer than 1572864 bytes"},
      {"/trickle", 0, "No complete answer from"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A read time-out of 1 s: the trickle keeps it from running out, only the whole answer's
    // limit of three of them ends it.
    TIdHTTPEx client(nullptr, true, 1000);
    if (c.limit > 0) client.SetMaxAnswerBytes(c.limit);
    const auto start = std::chrono::steady_clock::now();
    try {
      // The user information is there to show up in the message if it were not removed.
      client.Get(Http(QString::fromLatin1(c.path), QStringLiteral("u:hidden@")));
      ADD_FAILURE() << "no error";
    } catch (const ENetError& error) {
      EXPECT_TRUE(error.Message().contains(QLatin1String(c.error))) << error.Message().toStdString();
      EXPECT_TRUE(error.Message().contains(QLatin1String(c.path))) << error.Message().toStdString();
      EXPECT_FALSE(error.Message().contains(QLatin1String("hidden"))) << error.Message().toStdString();
    }
    // A generous upper bound: it is meant to catch a transfer that reads on, not to measure the
    // time-out exactly.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
  // A caller that expects more says so; a POST's answer has the same limit.
  TIdHTTPEx generous(nullptr, true, 10000);
  generous.SetMaxAnswerBytes(2 << 20);
  EXPECT_EQ(generous.Get(Http(QStringLiteral("/mib-and-a-half"))).size(), 3 << 19);
  // The server echoes the posted 1.5 MiB, so it is the answer that passes the default of 1 MiB.
  EXPECT_THROW(TIdHTTPEx::PostRawSync(nullptr, Http(QStringLiteral("/echo")), QByteArray(3 << 19, 'z'),
                                      QStringLiteral("text/plain")),
               ENetError);
  // A download to a file is not an answer in memory: it has no such limit.
  QTemporaryDir folder;
  const QString target = folder.filePath(QStringLiteral("big.txt"));
  TIdHTTPEx(nullptr, true, 10000).GetToFile(Http(QStringLiteral("/mib-and-a-half")), target);
  EXPECT_EQ(QFileInfo(target).size(), 3 << 19);
}

TEST_F(HttpClientTest, AsyncCallsRunAndLogFailures) {
  // Has to exist before the calls start, so that a failure reported at once is not missed.
  test::TErrorCapture capture;
  TIdHTTPEx::PostAsync(nullptr, Http(QStringLiteral("/async-post")), {QStringLiteral("x=1")}, 0);
  TIdHTTPEx::GetAsync(nullptr, Http(QStringLiteral("/missing"), QStringLiteral("u:hidden@")), 0);
  bool posted = false;
  bool logged = false;
  // Waits up to 600 times 50 ms, which is 30 seconds, and leaves as soon as both the hit and the
  // log line are there.
  for (int i = 0; i < 600 && !(posted && logged); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    posted = Hits().contains(QStringLiteral("/async-post"));
    logged = !capture.Lines().isEmpty();
  }
  EXPECT_TRUE(posted);
  // Exactly one line, because the call that worked must log nothing. The assertion also guards
  // front() below.
  ASSERT_EQ(capture.Lines().size(), 1);
  const QString line = capture.Lines().front();
  EXPECT_TRUE(line.startsWith(QStringLiteral("HTTP call to http://127.0.0.1:"))) << line.toStdString();
  EXPECT_TRUE(line.contains(QStringLiteral(" failed: "))) << line.toStdString();
  EXPECT_FALSE(line.contains(QStringLiteral("hidden")));
}

// A failing call's log line holds no password of its address, in any spelling, whatever its
// characters: neither from the user information nor from the query.
TEST_F(HttpClientTest, FailingCallsLogNoPasswordOfTheirAddress) {
  // A fixed seed repeats the same sequence of numbers on each run, so a failing round can be
  // reproduced.
  std::mt19937 random(99);
  for (int round = 0; round < 12; ++round) {
    const QString password = test::RandomPassword(random);
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(password));
    // A new capture for each round starts the count at zero. Both calls are awaited before the
    // round ends, so that no late line falls into the next one.
    test::TErrorCapture capture;
    const QString path = QStringLiteral("/missing?mode=1&pass=%1&x=2").arg(encoded);
    // The same password stands in the user information and in the query. This call reaches the
    // server and fails with 404; the next goes to port 1, where no server is expected, and fails
    // while connecting.
    TIdHTTPEx::GetAsync(nullptr, Http(path, QStringLiteral("studio:%1@").arg(encoded)), 0);
    // Both values go through a single arg call. With two calls in a row, the second would search
    // the encoded password for placeholders, and a %20 in it could be replaced.
    TIdHTTPEx::GetAsync(nullptr, QStringLiteral("http://studio:%1@127.0.0.1:1%2").arg(encoded, path), 0);
    for (int i = 0; i < 600 && capture.Lines().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(capture.Lines().size(), 2) << capture.Lines().join('\n').toStdString();
    for (const QString& line : capture.Lines()) {
      EXPECT_EQ(test::LeakedSpelling(line, password), QString()) << password.toStdString() << ": " << line.toStdString();
      // The value is masked while the parameter after it stays readable, so the end of the
      // password must be found correctly.
      EXPECT_TRUE(line.contains(QStringLiteral("pass=***&x=2"))) << line.toStdString();
    }
  }
}

// Records what a transfer shows on it.
class TRecordingIndicator : public TDummyProgressIndicator {
public:
  void StartProgress() override { ++starts; }
  void SetMax(int64_t value) override { max = value; }
  void SetPosition(int64_t value) override { positions.push_back(value); }
  void SetTitle(const QString& value) override { title = value; }
  int starts = 0;
  // Starts at -1 so that an announced length of 0 can be told from no announcement.
  int64_t max = -1;
  std::vector<int64_t> positions;
  QString title;
};

TEST_F(HttpClientTest, ProgressShowsAnnouncedLengthsOnlyAndCancelEndsTheTransfer) {
  auto read = std::make_shared<TRecordingIndicator>();
  auto write = std::make_shared<TRecordingIndicator>();
  TIdHTTPExWithProgress client(nullptr, read, write, true, 10000);
  // The titles are set by the constructor, before any transfer has begun.
  EXPECT_EQ(read->title, QStringLiteral("Downloading..."));
  EXPECT_EQ(write->title, QStringLiteral("Uploading..."));
  // Progress counts bytes and not characters: the text has 20 characters but 22 bytes in UTF-8.
  const QByteArray expected = QStringLiteral("Grüße aus dem Studio").toUtf8();
  client.Get(Http(QStringLiteral("/length")));
  EXPECT_EQ(read->starts, 1);
  EXPECT_EQ(read->max, expected.size());
  ASSERT_FALSE(read->positions.empty());
  EXPECT_EQ(read->positions.back(), expected.size());

  auto chunkedRead = std::make_shared<TRecordingIndicator>();
  // The second indicator may be null when uploads are not to be shown. As a chunked answer
  // announces no length, the reading indicator must not even be started.
  TIdHTTPExWithProgress chunked(nullptr, chunkedRead, nullptr, true, 10000);
  EXPECT_EQ(chunked.Get(Http(QStringLiteral("/chunked"))).size(), 500);
  EXPECT_EQ(chunkedRead->starts, 0);
  EXPECT_TRUE(chunkedRead->positions.empty());

  auto canceled = std::make_shared<TRecordingIndicator>();
  // Canceled before the transfer begins, so Get has to notice it by itself and end with
  // ETransferCanceled instead of returning the body.
  canceled->Cancel();
  TIdHTTPExWithProgress stopped(nullptr, canceled, nullptr, true, 10000);
  EXPECT_THROW(stopped.Get(Http(QStringLiteral("/chunked"))), ETransferCanceled);
}

}  // namespace
}  // namespace velora
