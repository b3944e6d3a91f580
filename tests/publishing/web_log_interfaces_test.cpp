// The web publishers (GET, POST, multipart), the streaming servers' title updates and the
// now-playing services, fed by real plays in automation on the no-audio output rendered offline,
// against a python listener on loopback that records every request, and an icecast2 server whose
// mount is fed by ffmpeg.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <iostream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "application/net_clients.h"
#include "application/net_peers.h"
#include "audiolib/fixtures.h"
#include "audiolib/icecast_server.h"
#include "base/thread_name.h"
#include "common/random_secrets.h"
#include "common/require_all.h"
#include "framework/conversions.h"
#include "framework/threads.h"
#include "publishing/http_log_interfaces.h"
#include "publishing/streaming_log_interfaces.h"
#include "publishing_test_support.h"

namespace velora {
namespace {

using test::TPythonPeer;
using test::TStation;

constexpr auto kWebWorkerLimit = std::chrono::seconds(30);

// Records each request as one JSON line in <d>/requests: method, path, the Authorization and
// Content-Type headers and the body (bytes as latin-1). A path with "stall" and "title=A" answers
// after 5 s; one with "title=Fail" answers 500.
const char* kListener = R"PY(
import http.server as hs, ssl, sys, time, json, threading
d, tls = sys.argv[1], len(sys.argv) > 2
lock = threading.Lock()
class H(hs.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def record(self):
        n = int(self.headers.get("Content-Length") or 0)
        data = self.rfile.read(n) if n else b""
        if "stall" in self.path and "title=A" in self.path: time.sleep(5)
        with lock:
            with open(d + "/requests", "a") as f:
                f.write(json.dumps({"method": self.command, "path": self.path,
                                    "auth": self.headers.get("Authorization") or "",
                                    "type": self.headers.get("Content-Type") or "",
                                    "body": data.decode("latin-1")}) + "\n")
        body = b"OK"
        self.send_response(500 if "title=Fail" in self.path else 200)
        self.send_header("Content-Length", str(len(body))); self.end_headers(); self.wfile.write(body)
    do_GET = record
    do_POST = record
)PY";

// A source of the older streaming protocol: connects to the port after argv[1], logs in with the
// password argv[2] and sends ffmpeg's MP3 stream; prints argv[1] once logged in.
const char* kShoutcastSource = R"PY(
import socket, subprocess, sys
port, pw = int(sys.argv[1]), sys.argv[2]
s = socket.create_connection(("127.0.0.1", port + 1))
s.sendall((pw + "\r\n").encode())
s.recv(100)
s.sendall(b"icy-name:velora\r\nicy-br:128\r\ncontent-type:audio/mpeg\r\n\r\n")
print(port, flush=True)
ff = subprocess.Popen(["ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100", "-t", "300", "-ac", "2", "-c:a", "libmp3lame",
                       "-b:a", "128k", "-f", "mp3", "pipe:1"], stdout=subprocess.PIPE)
try:
    while True:
        block = ff.stdout.read(4096)
        if not block: break
        s.sendall(block)
finally:
    ff.kill()
)PY";

struct TRequest {
  QString method, path, auth, type;
  QByteArray body;
};

class TListener {
 public:
  bool Start(const QString& folder, bool tls = false) {
    folder_ = folder;
    QStringList args{folder};
    if (tls) args << QStringLiteral("tls");
    return peer_.Start(folder, test::ServeHttpScript(kListener), args);
  }
  QString Base(bool tls = false) const {
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(peer_.Port());
  }
  QString HostPort() const { return QStringLiteral("127.0.0.1:%1").arg(peer_.Port()); }
  std::vector<TRequest> Requests() const {
    std::vector<TRequest> result;
    for (const QByteArray& line :
         test::ReadAll(folder_ + QStringLiteral("/requests")).split('\n')) {
      if (line.isEmpty()) continue;
      const QJsonObject o = QJsonDocument::fromJson(line).object();
      result.push_back({o[QStringLiteral("method")].toString(),
                        o[QStringLiteral("path")].toString(), o[QStringLiteral("auth")].toString(),
                        o[QStringLiteral("type")].toString(),
                        o[QStringLiteral("body")].toString().toLatin1()});
    }
    return result;
  }
  QStringList Paths() const {
    QStringList paths;
    for (const TRequest& r : Requests()) paths << r.path;
    return paths;
  }
  // Waits in real time until `n` requests have arrived.
  bool WaitFor(size_t n, std::chrono::seconds limit = std::chrono::seconds(30)) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (Requests().size() < n) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  QString folder_;
  TPythonPeer peer_;
};

QString Base64Password(const QString& password) {
  return QStringLiteral("base64:") + QString::fromLatin1(password.toUtf8().toBase64());
}

// An HTTP interface `index` of `type` on `url` with the parameters as "name=value" lines.
void HttpInterface(TStation& st, int index, const QString& type, const QString& url,
                   const QStringList& params) {
  st.Interface(index, QStringLiteral("Type"), type);
  st.Interface(index, QStringLiteral("BaseURL"), url);
  for (int i = 0; i < params.size(); ++i) {
    const qsizetype eq = params[i].indexOf(u'=');
    st.Interface(index, QStringLiteral("Param%1").arg(i), params[i].left(eq));
    st.Interface(index, QStringLiteral("Value%1").arg(i), params[i].mid(eq + 1));
  }
}

const QString kAuthorization =
    QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("studio:s3cret&").toBase64());

class WebLogInterfaces : public ::testing::Test {
 protected:
  void SetUp() override {
    VELORA_REQUIRE_SOX();
    ASSERT_TRUE(listener.Start(st.s.Root()));
  }
  TStation st;
  TListener listener;
};

// GET with and without "UTF8Encoding": UTF-8 form encoding, or the legacy code page; the base's own
// query first; the credentials as a header only; an empty list sends the base alone.
TEST_F(WebLogInterfaces, GetEncodesTheParametersAsTheSwitchSays) {
  const QStringList params{QStringLiteral("artist=%a"), QStringLiteral("title=%b"),
                           QStringLiteral("next=%+b")};
  HttpInterface(st, 0, QStringLiteral("HTTPGET"),
                listener.Base() + QStringLiteral("/utf8?station=7"), params);
  st.Interface(0, QStringLiteral("UTF8Encoding"), QStringLiteral("on"));
  st.Interface(0, QStringLiteral("User"), QStringLiteral("studio"));
  st.Interface(0, QStringLiteral("Password"), Base64Password(QStringLiteral("s3cret&")));
  HttpInterface(st, 1, QStringLiteral("HTTPGET"), listener.Base() + QStringLiteral("/legacy"),
                params);
  HttpInterface(st, 2, QStringLiteral("HTTPGET"), listener.Base() + QStringLiteral("/none"), {});
  st.Start();
  EXPECT_EQ(st.Log(0)->GetCaption(),
            QStringLiteral("HTTP GET - %1/utf8?station=7").arg(listener.Base()));
  st.Add(st.Item(QStringLiteral("Song 1"), 1, QStringLiteral("Café & Co")));
  st.Add(st.Item(QStringLiteral("B"), 1, QStringLiteral("X")));
  st.Play();
  st.Render(0.5);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(st.Log(i)->WaitForWorker(kWebWorkerLimit));
  ASSERT_TRUE(listener.WaitFor(3));
  std::map<QString, TRequest> byPath;
  for (const TRequest& r : listener.Requests()) byPath[QUrl(r.path).path()] = r;
  EXPECT_EQ(byPath[QStringLiteral("/utf8")].path,
            QStringLiteral("/utf8?station=7&artist=Caf%C3%A9+%26+Co&title=Song+1&next=B"));
  EXPECT_EQ(byPath[QStringLiteral("/utf8")].auth, kAuthorization);
  // A section without the switch loads it off.
  EXPECT_EQ(byPath[QStringLiteral("/legacy")].path,
            QStringLiteral("/legacy?artist=Caf%E9%20%26%20Co&title=Song%201&next=B"));
  EXPECT_EQ(byPath[QStringLiteral("/legacy")].auth, QString());
  EXPECT_EQ(byPath[QStringLiteral("/none")].path, QStringLiteral("/none"));
  EXPECT_EQ(byPath[QStringLiteral("/none")].method, QStringLiteral("GET"));
}

// POST: a form body with the pairs in list order, UTF-8 or the legacy code page; the base's query
// stays. Multipart: one field per parameter in UTF-8, binary.
TEST_F(WebLogInterfaces, PostSendsAFormAndMultipartOneFieldPerParameter) {
  const QStringList params{QStringLiteral("artist=%a"), QStringLiteral("title=%b")};
  HttpInterface(st, 0, QStringLiteral("HTTPPOST"), listener.Base() + QStringLiteral("/post?k=1"),
                params);
  st.Interface(0, QStringLiteral("UTF8Encoding"), QStringLiteral("on"));
  HttpInterface(st, 1, QStringLiteral("HTTPPOST"), listener.Base() + QStringLiteral("/legacy"),
                params);
  HttpInterface(st, 2, QStringLiteral("HTTPPOSTMultipart"),
                listener.Base() + QStringLiteral("/multi"), params);
  st.Interface(2, QStringLiteral("UTF8Encoding"), QStringLiteral("off"));
  st.Start();
  st.Add(st.Item(QStringLiteral("Song 1"), 1, QStringLiteral("Café & Co")));
  st.Play();
  st.Render(0.5);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(st.Log(i)->WaitForWorker(kWebWorkerLimit));
  ASSERT_TRUE(listener.WaitFor(3));
  std::map<QString, TRequest> byPath;
  for (const TRequest& r : listener.Requests()) byPath[QUrl(r.path).path()] = r;
  const TRequest post = byPath[QStringLiteral("/post")];
  EXPECT_EQ(post.method, QStringLiteral("POST"));
  EXPECT_EQ(post.path, QStringLiteral("/post?k=1"));
  EXPECT_TRUE(post.type.startsWith(QStringLiteral("application/x-www-form-urlencoded")))
      << post.type.toStdString();
  EXPECT_EQ(post.body, QByteArray("artist=Caf%C3%A9+%26+Co&title=Song+1"));
  EXPECT_EQ(byPath[QStringLiteral("/legacy")].body,
            QByteArray("artist=Caf%E9%20%26%20Co&title=Song%201"));
  const TRequest multi = byPath[QStringLiteral("/multi")];
  EXPECT_TRUE(multi.type.startsWith(QStringLiteral("multipart/form-data; boundary=")))
      << multi.type.toStdString();
  const QByteArray utf8 = QStringLiteral("Café & Co").toUtf8();
  const qsizetype artist = multi.body.indexOf("name=\"artist\"");
  const qsizetype title = multi.body.indexOf("name=\"title\"");
  ASSERT_GE(artist, 0);
  EXPECT_GT(title, artist);
  EXPECT_GT(multi.body.indexOf("Content-Transfer-Encoding: binary\r\n\r\n" + utf8 + "\r\n"),
            artist);
  EXPECT_GT(multi.body.indexOf("\r\n\r\nSong 1\r\n"), title);
}

// "Delay" 10 s holds a GET and a POST until the clock has moved 10 s; a multipart post leaves at
// once. "OnStop" alone publishes only the stop, with the played duration (%d: 100 ns units).
TEST_F(WebLogInterfaces, DelayHoldsGetAndPostButNotMultipartAndOnStopSendsTheDuration) {
  const QStringList params{QStringLiteral("title=%b"), QStringLiteral("d=%d")};
  for (int i = 0; i < 3; ++i) {
    const QString type = QStringList{QStringLiteral("HTTPGET"), QStringLiteral("HTTPPOST"),
                                     QStringLiteral("HTTPPOSTMultipart")}[i];
    HttpInterface(st, i, type, listener.Base() + QLatin1Char('/') + type, params);
    st.Interface(i, QStringLiteral("Delay"), QStringLiteral("10"));
  }
  HttpInterface(st, 3, QStringLiteral("HTTPGET"), listener.Base() + QStringLiteral("/stops"),
                params);
  st.Interface(3, QStringLiteral("OnStart"), QStringLiteral("off"));
  st.Interface(3, QStringLiteral("OnStop"), QStringLiteral("on"));
  st.Start();
  st.Add(st.Item(QStringLiteral("A"), 1));
  st.Play();
  st.Render(9.5);
  ASSERT_TRUE(st.Log(2)->WaitForWorker(kWebWorkerLimit));
  ASSERT_TRUE(st.Log(3)->WaitForWorker(kWebWorkerLimit));
  ASSERT_TRUE(listener.WaitFor(2));
  QStringList paths = listener.Paths();
  ASSERT_EQ(paths.size(), 2) << paths.join(u' ').toStdString();
  paths.sort();
  EXPECT_EQ(paths[0], QStringLiteral("/HTTPPOSTMultipart"));
  ASSERT_TRUE(paths[1].startsWith(QStringLiteral("/stops?title=A&d="))) << paths[1].toStdString();
  EXPECT_NEAR(paths[1].mid(paths[1].indexOf(QStringLiteral("d=")) + 2).toDouble(), 1e7, 2 * 227);
  st.Render(1);
  ASSERT_TRUE(st.Log(0)->WaitForWorker(kWebWorkerLimit));
  ASSERT_TRUE(st.Log(1)->WaitForWorker(kWebWorkerLimit));
  paths = listener.Paths();
  ASSERT_EQ(paths.size(), 4) << paths.join(u' ').toStdString();
  EXPECT_EQ(paths.filter(QStringLiteral("/HTTPGET?title=A&d=0")).size(), 1);
  EXPECT_EQ(paths.filter(QStringLiteral("/HTTPPOST")).size(), 2);
}

// A failing call is logged and not retried; the next report goes out. An unreachable multipart
// server is a logging error of its interface, and the next report is still posted.
TEST_F(WebLogInterfaces, AFailingCallIsLoggedOnceAndTheNextReportGoesOut) {
  HttpInterface(st, 0, QStringLiteral("HTTPGET"), listener.Base() + QStringLiteral("/get"),
                {QStringLiteral("title=%b")});
  const int closed = audio::test::FreeLoopbackPort();
  const QString unreachable = QStringLiteral("http://127.0.0.1:%1/mp").arg(closed);
  HttpInterface(st, 1, QStringLiteral("HTTPPOSTMultipart"), unreachable,
                {QStringLiteral("title=%b")});
  st.Start();
  st.Add(st.Item(QStringLiteral("Fail"), 1));
  st.Add(st.Item(QStringLiteral("B"), 1));
  st.Play();
  st.Render(1.5);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(st.Log(i)->WaitForWorker(kWebWorkerLimit));
  EXPECT_EQ(listener.Paths(),
            QStringList({QStringLiteral("/get?title=Fail"), QStringLiteral("/get?title=B")}));
  const QStringList lines = st.s.env.LogLines();
  const QStringList failed =
      lines.filter(QStringLiteral("HTTP call to %1/get?title=Fail failed: ").arg(listener.Base()));
  EXPECT_EQ(failed.size(), 1) << lines.join(u'\n').toStdString();
  EXPECT_EQ(lines
                .filter(QStringLiteral("Logging error (HTTP POST (multipart/form-data) - %1): ")
                            .arg(unreachable))
                .size(),
            2)
      << lines.join(u'\n').toStdString();
}

// Each interface's requests leave in report order on its own worker: a stalled listener holds
// only its own interface's second request, while the other interface's requests are on time.
TEST_F(WebLogInterfaces, AStalledServerDelaysOnlyItsOwnInterfaceAndOrderHolds) {
  HttpInterface(st, 0, QStringLiteral("HTTPGET"), listener.Base() + QStringLiteral("/stall"),
                {QStringLiteral("title=%b")});
  HttpInterface(st, 1, QStringLiteral("HTTPGET"), listener.Base() + QStringLiteral("/other"),
                {QStringLiteral("title=%b")});
  st.Start();
  st.Add(st.Item(QStringLiteral("A"), 1));
  st.Add(st.Item(QStringLiteral("B"), 1));
  st.Play();
  st.Render(1.5);
  ASSERT_TRUE(st.Log(1)->WaitForWorker(kWebWorkerLimit));
  // The logger went on meanwhile.
  st.Services().GetLogger()->SystemLog(lcInfo, QStringLiteral("still logging"));
  EXPECT_TRUE(st.s.env.LogLines().contains(QStringLiteral("still logging")));
  EXPECT_EQ(listener.Paths(),
            QStringList({QStringLiteral("/other?title=A"), QStringLiteral("/other?title=B")}));
  ASSERT_TRUE(st.Log(0)->WaitForWorker(kWebWorkerLimit));
  EXPECT_EQ(listener.Paths(),
            QStringList({QStringLiteral("/other?title=A"), QStringLiteral("/other?title=B"),
                         QStringLiteral("/stall?title=A"), QStringLiteral("/stall?title=B")}));
}

// TuneIn: the query in its order, every value UTF-8 percent-encoded; a jingle is a commercial; an
// item without "Album" sends it empty; stops and system-log lines publish nothing.
TEST_F(WebLogInterfaces, TuneInReportsStartsWithTheItemsFields) {
  st.Interface(0, QStringLiteral("Type"), QStringLiteral("TuneIn"));
  st.Interface(0, QStringLiteral("Host"), listener.HostPort());
  st.Interface(0, QStringLiteral("PartnerID"), QStringLiteral("P"));
  st.Interface(0, QStringLiteral("PartnerKey"), QStringLiteral("K&1"));
  st.Interface(0, QStringLiteral("StationID"), QStringLiteral("S"));
  st.Start();
  auto song = st.Item(QStringLiteral("Grüße"), 1, QStringLiteral("A & B"));
  song->GetAttributes()->SetValue(QStringLiteral("Album"), QStringLiteral("Al"));
  st.Add(song);
  st.Add(st.Item(QStringLiteral("Jingle"), 1, QString(), pitJingle));
  st.Play();
  st.Render(2.5);
  st.Services().GetLogger()->SystemLog(lcInfo, QStringLiteral("a line"));
  st.s.env.LogLines();
  ASSERT_TRUE(st.Log(0)->WaitForWorker(kWebWorkerLimit));
  EXPECT_EQ(
      listener.Paths(),
      QStringList(
          {QStringLiteral("/Playing.ashx?partnerId=P&partnerKey=K%261&id=S&title=Gr%C3%BC%C3%9Fe"
                          "&artist=A%20%26%20B&album=Al"),
           QStringLiteral(
               "/Playing.ashx?partnerId=P&partnerKey=K%261&id=S&title=Jingle&artist=&album="
               "&commercial=true")}));
}

// Radioplayer over TLS, its certificate trusted through the interface's setting: a form with the
// fields in order, Basic authentication, and with "Delay" 10 s the post and its start time 10 s on.
TEST_F(WebLogInterfaces, RadioplayerPostsTheFieldsOverTLS) {
  if (!test::MakeTestCertificate(st.s.Root())) {
    if (test::RequireAll()) FAIL() << "openssl missing";
    GTEST_SKIP() << "openssl missing";
  }
  TListener secure;
  const QString folder = st.s.Root() + QStringLiteral("tls");
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(
      QFile::copy(st.s.Root() + QStringLiteral("cert.pem"), folder + QStringLiteral("/cert.pem")));
  ASSERT_TRUE(
      QFile::copy(st.s.Root() + QStringLiteral("key.pem"), folder + QStringLiteral("/key.pem")));
  ASSERT_TRUE(secure.Start(folder, true));
  st.Interface(0, QStringLiteral("Type"), QStringLiteral("Radioplayer"));
  st.Interface(0, QStringLiteral("Host"), secure.HostPort());
  st.Interface(0, QStringLiteral("User"), QStringLiteral("studio"));
  st.Interface(0, QStringLiteral("Password"), Base64Password(QStringLiteral("s3cret&")));
  st.Interface(0, QStringLiteral("StationID"), QStringLiteral("900"));
  st.Interface(0, QStringLiteral("Delay"), QStringLiteral("10"));
  st.Interface(0, QStringLiteral("TrustedCertificate"), folder + QStringLiteral("/cert.pem"));
  st.Start();
  // The whole seconds, fractions cut off (as 185.9 s gives 185).
  st.Add(st.Item(QStringLiteral("Title & 1"), 2.9, QStringLiteral("Ärtist")));
  st.Play();
  const SystemTimePoint reported = Clock::Current().SystemNow();
  st.Render(9.5);
  EXPECT_TRUE(secure.Requests().empty());
  st.Render(1);
  ASSERT_TRUE(st.Log(0)->WaitForWorker(kWebWorkerLimit));
  const std::vector<TRequest> requests = secure.Requests();
  ASSERT_EQ(requests.size(), 1u) << st.s.env.LogLines().join(u'\n').toStdString();
  EXPECT_EQ(requests[0].method, QStringLiteral("POST"));
  EXPECT_EQ(requests[0].path, QStringLiteral("/ingestor/metadata/v1/np/"));
  EXPECT_EQ(requests[0].auth, kAuthorization);
  const QString start = RadioplayerStartTime(reported + std::chrono::seconds(10));
  EXPECT_EQ(requests[0].body.toStdString(),
            "rpId=900&startTime=" + URLEncodeUTF8(start).toStdString() +
                "&duration=2&title=Title+%26+1&artist=%C3%84rtist");
}

// The start time is taken in UTC: a report in the hour the local clocks skip is not lost.
TEST(RadioplayerLogInterface, StartTimeIsUTCEvenInTheSkippedHour) {
  const QByteArray before = qgetenv("TZ");
  qputenv("TZ", "Europe/Berlin");
  tzset();
  // 2025-03-30 00:59:55 UTC plus the delay of 10 s.
  const SystemTimePoint at = SystemTimePoint(std::chrono::seconds(1743296395));
  EXPECT_EQ(RadioplayerStartTime(at + std::chrono::seconds(10)),
            QStringLiteral("2025-03-30T01:00:05"));
  if (before.isEmpty())
    qunsetenv("TZ");
  else
    qputenv("TZ", before);
  tzset();
}

// The title-update addresses: Shoutcast replaces the path and sends the legacy code page; Icecast2
// puts a slash before the mount and sends UTF-8.
TEST(StreamingLogInterface, TitleAddressesFollowEachServersRules) {
  auto shoutcast = CreateObject<TShoutcastLogInterface>(nullptr);
  shoutcast->SetURL(QStringLiteral("http://host:8000/some/path"));
  shoutcast->SetPassword(QStringLiteral("p w&"));
  EXPECT_EQ(shoutcast->TitleURL(QStringLiteral("Café & Co")),
            QStringLiteral(
                "http://host:8000/admin.cgi?mode=updinfo&pass=p%20w%26&song=Caf%E9%20%26%20Co"));
  auto icecast = CreateObject<TIcecast2LogInterface>(nullptr);
  icecast->SetURL(QStringLiteral("http://host:8000"));
  for (const QString& mount : {QStringLiteral("live"), QStringLiteral("/live")}) {
    icecast->SetMount(mount);
    EXPECT_EQ(
        icecast->TitleURL(QStringLiteral("ä & b")),
        QStringLiteral("http://host:8000/admin/"
                       "metadata?charset=UTF-8&mode=updinfo&mount=%2Flive&song=%C3%A4%20%26%20b"));
  }
  icecast->SetMount(QString());
  EXPECT_EQ(
      icecast->TitleURL(QString()),
      QStringLiteral("http://host:8000/admin/metadata?charset=UTF-8&mode=updinfo&mount=%2F&song="));
}

// Random secrets, every printable character among them, in each place a publisher carries one:
// no failing call's log line shows one in any spelling.
TEST_F(WebLogInterfaces, FailingCallsShowNoRandomSecret) {
  const QString dead = QStringLiteral("127.0.0.1:%1").arg(audio::test::FreeLoopbackPort());
  std::mt19937 random(99);
  QStringList secrets;
  for (int i = 0; i < 9; ++i) {
    // An ini value keeps no blanks at its ends.
    const QString secret = test::RandomPassword(random).trimmed();
    secrets << secret;
    switch (i % 3) {
      case 0:
        st.Interface(i, QStringLiteral("Type"), QStringLiteral("TuneIn"));
        st.Interface(i, QStringLiteral("Host"), dead);
        st.Interface(i, QStringLiteral("PartnerKey"), secret);
        break;
      case 1:
        st.Interface(i, QStringLiteral("Type"), QStringLiteral("Shoutcast"));
        st.Interface(i, QStringLiteral("URL"), QStringLiteral("http://") + dead);
        st.Interface(i, QStringLiteral("Password"), Base64Password(secret));
        break;
      default:
        st.Interface(i, QStringLiteral("Type"), QStringLiteral("Icecast2"));
        st.Interface(i, QStringLiteral("URL"), QStringLiteral("http://") + dead);
        st.Interface(i, QStringLiteral("User"), QStringLiteral("admin"));
        st.Interface(i, QStringLiteral("Password"), Base64Password(secret));
    }
  }
  st.Start();
  st.Add(st.Item(QStringLiteral("A"), 1));
  st.Play();
  st.Render(0.5);
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(st.Log(i)->WaitForWorker(kWebWorkerLimit));
  const QStringList lines = st.s.env.LogLines();
  ASSERT_EQ(lines.filter(QStringLiteral("HTTP call to ")).size(), 9) << lines.join(u'\n').toStdString();
  for (const QString& line : lines) {
    for (const QString& secret : secrets)
      EXPECT_EQ(test::LeakedSpelling(line, secret), QString()) << secret.toStdString() << ": " << line.toStdString();
  }
}

// Secrets in the query (Shoutcast's "pass=", TuneIn's "partnerKey=") and the user information
// (Icecast2) reach no log line, error text or thread name.
TEST_F(WebLogInterfaces, FailingCallsShowNoSecrets) {
  const int closed = audio::test::FreeLoopbackPort();
  const QString dead = QStringLiteral("127.0.0.1:%1").arg(closed);
  st.Interface(0, QStringLiteral("Type"), QStringLiteral("TuneIn"));
  st.Interface(0, QStringLiteral("Host"), dead);
  st.Interface(0, QStringLiteral("PartnerKey"), QStringLiteral("tuneinsecret"));
  st.Interface(1, QStringLiteral("Type"), QStringLiteral("Shoutcast"));
  st.Interface(1, QStringLiteral("URL"), QStringLiteral("http://") + dead);
  st.Interface(1, QStringLiteral("Password"), Base64Password(QStringLiteral("shoutsecret")));
  st.Interface(2, QStringLiteral("Type"), QStringLiteral("Icecast2"));
  st.Interface(2, QStringLiteral("URL"), QStringLiteral("http://") + dead);
  st.Interface(2, QStringLiteral("User"), QStringLiteral("admin"));
  st.Interface(2, QStringLiteral("Password"), Base64Password(QStringLiteral("icesecret")));
  st.Start();
  st.Add(st.Item(QStringLiteral("A"), 1));
  st.Play();
  st.Render(0.5);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(st.Log(i)->WaitForWorker(kWebWorkerLimit));
  const QStringList failed = st.s.env.LogLines().filter(QStringLiteral("HTTP call to "));
  ASSERT_EQ(failed.size(), 3) << failed.join(u'\n').toStdString();
  for (const QString& line : failed) {
    for (const char* secret : {"tuneinsecret", "shoutsecret", "icesecret"})
      EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
  }
  EXPECT_EQ(failed.filter(QStringLiteral("partnerKey=***")).size(), 1)
      << failed.join(u'\n').toStdString();
  EXPECT_EQ(failed.filter(QStringLiteral("pass=***")).size(), 1)
      << failed.join(u'\n').toStdString();
  // The error text of the client and the name of a one-shot request thread.
  const QString url =
      QStringLiteral("http://%1/admin.cgi?mode=updinfo&pass=shoutsecret&song=x").arg(dead);
  try {
    TIdHTTPEx(nullptr, true, 5000).Get(url);
    ADD_FAILURE() << "the call did not fail";
  } catch (const ENetError& error) {
    EXPECT_FALSE(error.Message().contains(QStringLiteral("shoutsecret")))
        << error.Message().toStdString();
    EXPECT_TRUE(error.Message().contains(QStringLiteral("pass=***")))
        << error.Message().toStdString();
  }
  TPythonPeer stalled;
  ASSERT_TRUE(stalled.Start(st.s.Root(), test::ServeHttpScript(R"PY(
import http.server as hs, ssl, sys, time
d, tls = sys.argv[1], False
class H(hs.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self): time.sleep(3); self.send_response(200); self.send_header("Content-Length", "0"); self.end_headers()
)PY"),
                            {st.s.Root()}));
  TIdHTTPEx::GetAsync(nullptr,
                      QStringLiteral("http://127.0.0.1:%1/Playing.ashx?partnerKey=tuneinsecret")
                          .arg(stalled.Port()),
                      0);
  bool seen = false;
  for (int i = 0; i < 200 && !seen; ++i) {
    for (const std::string& name : RunningThreadNames()) {
      EXPECT_EQ(name.find("tuneinsecret"), std::string::npos) << name;
      if (name.find("partnerKey=***") != std::string::npos) seen = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(seen);
  EXPECT_TRUE(TAsyncThread::WaitForAll(std::chrono::seconds(30)));
}

// Icecast2 against a real server: the title shows in the status whole (UTF-8), "Delay" 15 s
// changes it 15 s later, a stop changes nothing, an empty "LogFormat" sends an empty title.
// Shoutcast against the server's second socket: the title arrives in the legacy code page.
class StreamingTitles : public ::testing::Test {
 protected:
  void SetUp() override {
    VELORA_REQUIRE_SOX();
    if (!audio::test::IcecastServer::Available()) {
      if (test::RequireAll()) FAIL() << "icecast2, ffmpeg or curl missing";
      GTEST_SKIP() << "icecast2, ffmpeg or curl missing";
    }
    server.EnableShoutcastSocket();
    server.Start();
  }
  // The title of the mount whose address ends in `mount`.
  QString Title(const QString& mount = QStringLiteral("/velora.mp3")) {
    const QJsonObject stats = QJsonDocument::fromJson(QByteArray::fromStdString(server.Status()))
                                  .object()[QStringLiteral("icestats")]
                                  .toObject();
    const QJsonValue source = stats[QStringLiteral("source")];
    const QJsonArray sources = source.isArray() ? source.toArray() : QJsonArray{source};
    for (const QJsonValue& entry : sources) {
      const QJsonObject o = entry.toObject();
      if (o[QStringLiteral("listenurl")].toString().endsWith(mount))
        return o[QStringLiteral("title")].toString();
    }
    return {};
  }
  // The server applies a title with the stream's next block: true once it shows `title`.
  bool TitleBecomes(const QString& title, double seconds = 10,
                    const QString& mount = QStringLiteral("/velora.mp3")) {
    return audio::test::WaitUntil([&] { return Title(mount) == title; }, seconds);
  }
  // An Icecast2 interface `index` on the server's `mount` with the admin's credentials.
  void IcecastInterface(TStation& st, int index, const QString& mount) {
    st.Interface(index, QStringLiteral("Type"), QStringLiteral("Icecast2"));
    st.Interface(index, QStringLiteral("URL"), QString::fromStdString(server.Base()));
    st.Interface(index, QStringLiteral("Mount"), mount);
    st.Interface(index, QStringLiteral("User"), QStringLiteral("admin"));
    st.Interface(index, QStringLiteral("Password"), Base64Password(QStringLiteral("admpw")));
  }
  audio::test::IcecastServer server;
};

TEST_F(StreamingTitles, Icecast2TitlesFollowTheItemsAfterTheDelay) {
  TStation st;
  const QString base = QString::fromStdString(server.Base());
  st.Interface(0, QStringLiteral("Type"), QStringLiteral("Icecast2"));
  st.Interface(0, QStringLiteral("URL"), base);
  st.Interface(0, QStringLiteral("Mount"), QStringLiteral("velora.mp3"));
  st.Interface(0, QStringLiteral("User"), QStringLiteral("admin"));
  st.Interface(0, QStringLiteral("Password"), Base64Password(QStringLiteral("admpw")));
  st.Interface(0, QStringLiteral("LogFormat"), QStringLiteral("%a - %b"));
  st.Interface(0, QStringLiteral("Delay"), QStringLiteral("15"));
  st.Start();
  st.Add(st.Item(QStringLiteral("Tä & 1"), 2, QStringLiteral("Ä")));
  st.Play();
  st.Render(14.5);
  ASSERT_TRUE(st.Log(0)->WaitForWorker(kWebWorkerLimit));
  EXPECT_FALSE(TitleBecomes(QStringLiteral("Ä - Tä & 1"), 1.5));
  st.Render(1);
  ASSERT_TRUE(st.Log(0)->WaitForWorker(kWebWorkerLimit));
  EXPECT_TRUE(TitleBecomes(QStringLiteral("Ä - Tä & 1")))
      << Title().toStdString() << "\n"
      << st.s.env.LogLines().join(u'\n').toStdString();
  EXPECT_TRUE(st.s.env.LogLines().filter(QStringLiteral("HTTP call")).isEmpty());
}

// A listener that asks for in-stream titles ("Icy-MetaData: 1") on `mount` of the server at `port`:
// the titles it reads in order, until it reads `awaited` or has read a few hundred kB. The server's
// burst may start with titles from before the last change.
std::vector<std::string> ReadStreamTitles(int port, const std::string& mount,
                                          const std::string& awaited) {
  std::vector<std::string> titles;
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{10, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  const std::string request =
      "GET " + mount + " HTTP/1.0\r\nHost: 127.0.0.1\r\nIcy-MetaData: 1\r\n\r\n";
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::send(s, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
    ::close(s);
    return titles;
  }
  std::string data;
  size_t at = std::string::npos;  // where the next length byte lies
  size_t interval = 0;
  char buffer[8192];
  for (ssize_t n; data.size() < 400000 && (n = ::recv(s, buffer, sizeof(buffer), 0)) > 0;) {
    data.append(buffer, size_t(n));
    if (at == std::string::npos) {
      const size_t headerEnd = data.find("\r\n\r\n");
      const size_t metaint = data.find("icy-metaint:");
      if (headerEnd == std::string::npos || metaint == std::string::npos) continue;
      interval = std::stoul(data.substr(metaint + 12));
      at = headerEnd + 4 + interval;
    }
    // Audio of `interval` bytes, a length byte (times 16), the metadata; again and again.
    while (at < data.size()) {
      const size_t length = size_t(uint8_t(data[at])) * 16;
      if (at + 1 + length > data.size()) break;
      const std::string meta = data.substr(at + 1, length);
      const size_t title = meta.find("StreamTitle='");
      if (title != std::string::npos) {
        titles.push_back(meta.substr(title + 13, meta.find("';", title) - title - 13));
        if (titles.back() == awaited) {
          ::close(s);
          return titles;
        }
      }
      at += 1 + length + interval;
    }
  }
  ::close(s);
  return titles;
}

// A studio's set-up for the stream: items A and B of 5 s play on the no-audio output with an
// Icecast2 interface ("Delay" 3 s) on a mount fed by ffmpeg and a GET interface beside it. B's
// title shows 3 s after B starts, not before, a listener reads it in the stream, and the two GET
// requests arrive in play order.
TEST_F(StreamingTitles, StudioCheckTitlesFollowThePlayoutAndGetsArriveInPlayOrder) {
  TStation st;
  TListener listener;
  ASSERT_TRUE(listener.Start(st.s.Root()));
  IcecastInterface(st, 0, QStringLiteral("velora.mp3"));
  st.Interface(0, QStringLiteral("LogFormat"), QStringLiteral("%a - %b"));
  st.Interface(0, QStringLiteral("Delay"), QStringLiteral("3"));
  HttpInterface(st, 1, QStringLiteral("HTTPGET"), listener.Base() + QStringLiteral("/np"),
                {QStringLiteral("artist=%a"), QStringLiteral("title=%b")});
  st.Interface(1, QStringLiteral("UTF8Encoding"), QStringLiteral("on"));
  st.Start();
  st.Add(st.Item(QStringLiteral("Title A"), 5, QStringLiteral("Artist A")));
  st.Add(st.Item(QStringLiteral("Title B"), 5, QStringLiteral("Artist B")));
  st.Play();
  // B starts at 5 s: at 7.5 s the mount still shows A, at 8.5 s B.
  st.Render(7.5);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(st.Log(i)->WaitForWorker(kWebWorkerLimit));
  EXPECT_TRUE(TitleBecomes(QStringLiteral("Artist A - Title A"))) << Title().toStdString();
  EXPECT_FALSE(TitleBecomes(QStringLiteral("Artist B - Title B"), 1.5));
  st.Render(1);
  ASSERT_TRUE(st.Log(0)->WaitForWorker(kWebWorkerLimit));
  EXPECT_TRUE(TitleBecomes(QStringLiteral("Artist B - Title B"))) << Title().toStdString();
  const std::vector<std::string> titles =
      ReadStreamTitles(std::stoi(server.Base().substr(server.Base().rfind(':') + 1)), "/velora.mp3",
                       "Artist B - Title B");
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.back(), "Artist B - Title B");

  ASSERT_TRUE(listener.WaitFor(2));
  EXPECT_EQ(listener.Paths(), QStringList({QStringLiteral("/np?artist=Artist+A&title=Title+A"),
                                           QStringLiteral("/np?artist=Artist+B&title=Title+B")}));
  EXPECT_TRUE(st.s.env.LogLines().filter(QStringLiteral("HTTP call")).isEmpty());
}

// Shoutcast runs against a source of the older protocol on the second socket, fed by ffmpeg; its
// address has a path of its own, which "/admin.cgi" replaces.
TEST_F(StreamingTitles, AnEmptyFormatSendsAnEmptyTitleAndShoutcastSendsTheLegacyCodePage) {
  server.SetTitle("before");
  ASSERT_TRUE(TitleBecomes(QStringLiteral("before")));
  TStation st;
  test::TPythonPeer source;
  ASSERT_TRUE(source.Start(st.s.Root(), QString::fromLatin1(kShoutcastSource),
                           {QString::number(server.ShoutcastPort()), QStringLiteral("srcpw")}));
  ASSERT_TRUE(audio::test::WaitUntil(
      [&] { return server.Status().find("/shout.mp3") != std::string::npos; }, 30));
  IcecastInterface(st, 0, QStringLiteral("/velora.mp3"));
  st.Interface(1, QStringLiteral("Type"), QStringLiteral("Shoutcast"));
  st.Interface(1, QStringLiteral("URL"),
               QStringLiteral("http://127.0.0.1:%1/ignored/path").arg(server.ShoutcastPort()));
  st.Interface(1, QStringLiteral("Password"), Base64Password(QStringLiteral("srcpw")));
  st.Interface(1, QStringLiteral("LogFormat"), QStringLiteral("%a"));
  st.Start();
  st.Add(st.Item(QStringLiteral("A"), 1, QStringLiteral("Café & Co")));
  st.Play();
  st.Render(0.5);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(st.Log(i)->WaitForWorker(kWebWorkerLimit));
  const std::string log = st.s.env.LogLines().join(u'\n').toStdString();
  EXPECT_TRUE(TitleBecomes(QString())) << Title().toStdString() << "\n" << log;
  EXPECT_TRUE(TitleBecomes(QStringLiteral("Café & Co"), 30, QStringLiteral("/shout.mp3")))
      << Title(QStringLiteral("/shout.mp3")).toStdString() << "\n"
      << log;
}

}  // namespace
}  // namespace velora
