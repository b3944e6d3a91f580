// Shoutcast and Icecast source connections: their settings and per-kind texts, the stream against
// icecast2 on loopback (rendered offline: the virtual clock follows the render), failures and
// reconnection, listener counts and titles. Local Python peers stand in for a Shoutcast server's
// admin page and for a source socket whose handshake the test holds back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <unistd.h>

#include <thread>

#include "application/logger.h"
#include "application/net_peers.h"
#include "audiolib/decode_channel.h"
#include "audiolib/fixtures.h"
#include "audiolib/icecast_server.h"
#include "audiolib/mixer.h"
#include "audiolib/peer_process.h"
#include "audiolib/stalling_server.h"
#include "framework/text_encoding.h"
#include "model/item_test_support.h"
#include "model/playlist_item.h"
#include "streaming/shoutcast_connection.h"
#include "application/remote_controller.h"
#include "streaming/streaming_encoder.h"
#include "streaming_test_support.h"

namespace velora::test {
namespace {

using audio::test::IcecastServer;
using audio::test::PeerProcess;

// ---------------------------------------------------------------------------------------------
// Settings and the per-kind texts

class ShoutcastSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { fx.StartStreaming(); }
  TStreamingFixture fx;
};

TEST_F(ShoutcastSettingsTest, AConnectionInMemoryAndALoadedSectionStartWithTheirDefaults) {
  auto fresh = CreateObject<TIcecastEncoderConnection>(fx.instance);
  EXPECT_EQ(fresh->GetLogFormat(), "%a - %b");
  EXPECT_EQ(fresh->GetFetchListenersInterval(), 30);
  EXPECT_EQ(fresh->GetConnectDelay(), 5);
  EXPECT_EQ(fresh->GetReconnectDelay(), 10);
  EXPECT_TRUE(fresh->GetPublic());
  EXPECT_FALSE(fresh->GetNoStreaming());
  EXPECT_EQ(fresh->GetIncludeItemTypes(), TEnumSet<TPlaylistItemTypes>::AllValues());

  auto loaded = CreateObject<TIcecastEncoderConnection>(fx.instance);
  loaded->SetConfig(TConfigStringList::Create());
  EXPECT_EQ(loaded->GetLogFormat(), "");
  EXPECT_EQ(loaded->GetTitleUpdateDelay(), 0);
  EXPECT_EQ(loaded->GetCharset(), TEncoderConnectionCharset::eccsAuto);
  EXPECT_EQ(loaded->GetFetchListenersInterval(), 5);
  EXPECT_EQ(loaded->GetConnectDelay(), 5);
  EXPECT_EQ(loaded->GetReconnectDelay(), 10);
  EXPECT_TRUE(loaded->GetPublic());
  EXPECT_EQ(loaded->GetIncludeItemTypes(), TEnumSet<TPlaylistItemTypes>::AllValues());

  // Written back: every key, the password in its stored form.
  loaded->SetUser(QStringLiteral("dj"));
  loaded->SetPassword(QStringLiteral("s3cret"));
  loaded->SetMount(QStringLiteral("live"));
  loaded->SetCharset(TEncoderConnectionCharset::eccsLatin1);
  const Ref<IConfigValues> values = loaded->GetConfig();
  EXPECT_TRUE(values->ReadString(QStringLiteral("Password"), QString())
                  .startsWith(QStringLiteral("base64:")));
  EXPECT_EQ(values->ReadString(QStringLiteral("IncludeItemTypes"), QString()), "All");
  EXPECT_EQ(values->ReadString(QStringLiteral("Charset"), QString()), "Latin1");
  EXPECT_EQ(values->ReadString(QStringLiteral("Mount"), QString()), "live");
  auto copy = CreateObject<TIcecastEncoderConnection>(fx.instance);
  copy->SetConfig(values);
  EXPECT_EQ(copy->GetPassword(), "s3cret");
  EXPECT_EQ(copy->GetUser(), "dj");
  EXPECT_EQ(copy->GetCharset(), TEncoderConnectionCharset::eccsLatin1);

  auto shoutcast = CreateObject<TShoutcastEncoderConnection>(fx.instance);
  Ref<IConfigValues> withID = TConfigStringList::Create();
  withID->WriteString(QStringLiteral("StreamID"), QStringLiteral("2"));
  shoutcast->SetConfig(withID);
  EXPECT_EQ(shoutcast->GetStreamID(), "2");
}

TEST_F(ShoutcastSettingsTest, ChangesCarryTheFlagsThatReconnectOrNot) {
  auto c = CreateObject<TShoutcastEncoderConnection>(fx.instance);
  struct Case {
    const char* what;
    std::function<void()> change;
    uint32_t flags;
  } const cases[] = {
      {"User", [&] { c->SetUser(QStringLiteral("u")); }, cdECConnectionDetails},
      {"Password", [&] { c->SetPassword(QStringLiteral("p")); }, cdECConnectionDetails},
      {"Public", [&] { c->SetPublic(false); }, cdECConnectionDetails},
      {"NoStreaming", [&] { c->SetNoStreaming(true); }, cdECConnectionDetails},
      {"StreamID", [&] { c->SetStreamID(QStringLiteral("3")); }, cdECConnectionDetails},
      {"IncludeItemTypes", [&] { c->SetIncludeItemTypes(TPlaylistItemTypes{}); }, cdECGeneral},
      {"LogFormat", [&] { c->SetLogFormat(QStringLiteral("%b")); }, 0},
      {"TitleUpdateDelay", [&] { c->SetTitleUpdateDelay(4); }, 0},
      {"ConnectDelay", [&] { c->SetConnectDelay(9); }, 0},
      {"ReconnectDelay", [&] { c->SetReconnectDelay(9); }, 0},
      {"FetchListenersInterval", [&] { c->SetFetchListenersInterval(50); }, 0},
      {"Charset", [&] { c->SetCharset(TEncoderConnectionCharset::eccsUTF8); }, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    TChangeWatch watch(fx.instance, *c);
    test.change();
    const QStringList seen = watch.Settled();
    if (test.flags == 0)
      EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char(' ')).toStdString();
    else
      EXPECT_EQ(seen, QStringList{QStringLiteral("CHANGE:%1").arg(test.flags)});
  }
  EXPECT_EQ(cdECConnectionDetails, 0x4004u);
}

TEST_F(ShoutcastSettingsTest, EachKindNamesItsServerListenerAddressCharsetAndFormats) {
  auto ice = CreateObject<TIcecastEncoderConnection>(fx.instance);
  ice->SetText(TBassEncText::Hostname, QStringLiteral("127.0.0.1"));
  ice->SetPort(8123);
  ice->SetPassword(QStringLiteral("pw"));
  for (const char* mount : {"live", "/live"}) {
    ice->SetMount(QString::fromLatin1(mount));
    EXPECT_EQ(ice->GetServer(), "127.0.0.1:8123/live") << mount;
  }
  EXPECT_EQ(ice->GetCaption(), "Icecast - 127.0.0.1:8123/live");
  EXPECT_EQ(ice->GetListenersURL(),
            "http://source:pw@127.0.0.1:8123/admin/listclients?mount=%2Flive");
  ice->SetUser(QStringLiteral("dj"));
  EXPECT_EQ(ice->GetListenersURL(), "http://dj:pw@127.0.0.1:8123/admin/listclients?mount=%2Flive");
  ice->SetCustomCaption(QStringLiteral("Main"));
  EXPECT_EQ(ice->GetCaption(), "Main");
  EXPECT_EQ(ice->GetAllowedAudioFormats(), kAllBassStreamingFormats);
  const struct {
    TBassStreamingFormat format;
    TEncoderConnectionCharset charset;
  } iceCharsets[] = {{TBassStreamingFormat::sfMP3, TEncoderConnectionCharset::eccsLatin1},
                     {TBassStreamingFormat::sfOggVorbis, TEncoderConnectionCharset::eccsUTF8},
                     {TBassStreamingFormat::sfOpus, TEncoderConnectionCharset::eccsUTF8},
                     {TBassStreamingFormat::sfCustom, TEncoderConnectionCharset::eccsLatin1}};
  for (const auto& c : iceCharsets) {
    ice->SetAudioFormat(c.format);
    EXPECT_EQ(ice->GetDefaultCharset(), c.charset) << int(c.format);
  }
  EXPECT_EQ(ice->ParseListeners(
                QStringLiteral("<source mount=\"/live\"><Listeners>2</Listeners></source>")),
            2);
  try {
    ice->ParseListeners(QStringLiteral("<x/>"));
    ADD_FAILURE() << "no count";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot find Listeners node in XML: <x/>");
  }

  auto sc = CreateObject<TShoutcastEncoderConnection>(fx.instance);
  sc->SetText(TBassEncText::Hostname, QStringLiteral("127.0.0.1"));
  sc->SetPort(8000);
  sc->SetPassword(QStringLiteral("pw"));
  EXPECT_EQ(sc->GetServer(), "127.0.0.1:8000");
  EXPECT_EQ(sc->GetCaption(), "Shoutcast - 127.0.0.1:8000");
  EXPECT_EQ(sc->GetListenersURL(), "http://127.0.0.1:8000/admin.cgi?pass=pw&mode=viewxml");
  EXPECT_EQ(sc->GetDefaultCharset(), TEncoderConnectionCharset::eccsLatin1);
  sc->SetStreamID(QStringLiteral("2"));
  EXPECT_EQ(sc->GetServer(), "127.0.0.1:8000,2");
  EXPECT_EQ(sc->GetListenersURL(), "http://127.0.0.1:8000/admin.cgi?pass=pw&mode=viewxml&sid=2");
  EXPECT_EQ(sc->GetDefaultCharset(), TEncoderConnectionCharset::eccsUTF8);
  sc->SetCharset(TEncoderConnectionCharset::eccsLatin1);
  EXPECT_EQ(sc->EffectiveCharset(), TEncoderConnectionCharset::eccsLatin1);
  EXPECT_EQ(sc->GetAllowedAudioFormats(), StreamingFormat(TBassStreamingFormat::sfMP3) |
                                              StreamingFormat(TBassStreamingFormat::sfCustom));
  EXPECT_EQ(
      sc->ParseListeners(QStringLiteral("<SHOUTCASTSERVER><CURRENTLISTENERS>7</CURRENTLISTENERS>")),
      7);
}

// ---------------------------------------------------------------------------------------------
// Streaming, rendered offline

// A test HTTP server answering the Shoutcast admin page: the body is the script's argument
// ("-" for an error status); each request's path is appended to <folder>/requests.
const char* const kShoutcastAdminScript = R"PY(
import http.server as hs, ssl, sys
d, body = sys.argv[1], sys.argv[2]
tls = False
class H(hs.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        with open(d + "/requests", "a") as f: f.write(self.path + "\n")
        if body == "-":
            self.send_response(500); self.end_headers(); return
        if body == "endless":
            self.send_response(200); self.send_header("Content-Type", "text/xml"); self.end_headers()
            try:
                while True: self.wfile.write(b"<SHOUTCASTSERVER>" * 4096)
            except (BrokenPipeError, ConnectionResetError): return
        data = body.encode()
        self.send_response(200); self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(data))); self.end_headers(); self.wfile.write(data)
)PY";

// A Shoutcast v1 source socket: listens on a port P + 1 and prints P; records the password line in
// <folder>/password, answers "OK2" only once <folder>/go exists, then takes whatever comes. The
// client's probe ("!POKE") is turned away.
const char* const kHeldSourceScript = R"PY(
import os, socket, sys, time
d = sys.argv[1]
for _ in range(100):
    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    if p > 1024: break
s.listen(4)
print(p - 1, flush=True)
while True:
    c, _ = s.accept()
    line = b""
    while not line.endswith(b"\n"):
        b = c.recv(1)
        if not b: break
        line += b
    if line.startswith(b"!POKE"):
        # The client's probe of the server kind: answered as a v1 server answers a wrong password.
        c.sendall(b"invalid password\r\n"); c.close(); continue
    with open(d + "/password", "a") as f: f.write(line.decode("latin-1").rstrip("\r\n") + "\n")
    while not os.path.exists(d + "/go"): time.sleep(0.05)
    c.sendall(b"OK2\r\nicy-caps:11\r\n\r\n")
    c.settimeout(30)
    try:
        while c.recv(65536): pass
    except Exception: pass
    c.close()
)PY";

class ShoutcastStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fx.StartStreaming();
    pulled = std::make_unique<TPulledMaster>(fx);
    master = pulled->mixer;
  }
  void TearDown() override {
    for (auto& c : connections) {
      c->SetActive(false);
      c->SetEncoderStream(nullptr);
    }
    connections.clear();
    master.reset();
    pulled.reset();
  }
  bool HaveTools(std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
      if (!audio::fixtures::HaveProgram(tool)) return false;
    return true;
  }
  // A long tone on the master.
  void PlayTone(double frequency = 440.0) {
    const std::string tone = fx.TempFile("tone" + std::to_string(int(frequency)) + ".wav");
    audio::fixtures::MakeSine(tone, audio::fixtures::Format::Wav,
                              {600.0, 44100, 2, frequency, -6.0});
    master->GetMixerChannel()->AddSource(audio::DecodeChannel::OpenFile(tone));
  }
  template <class T>
  Ref<T> Make(int port, TBassStreamingFormat format = TBassStreamingFormat::sfMP3) {
    Ref<T> c = CreateObject<T>(fx.instance);
    c->SetText(TBassEncText::Hostname, QStringLiteral("127.0.0.1"));
    c->SetPort(port);
    c->SetPassword(QStringLiteral("srcpw"));
    c->SetAudioFormat(format);
    c->SetConnectDelay(1);
    c->SetReconnectDelay(1);
    c->SetFetchListenersInterval(5);
    c->SetEncoderStream(master);
    connections.push_back(c);
    return c;
  }
  Ref<TIcecastEncoderConnection> MakeIcecast(
      TBassStreamingFormat format = TBassStreamingFormat::sfMP3) {
    auto c = Make<TIcecastEncoderConnection>(ice.Port(), format);
    c->SetMount(QStringLiteral("live"));
    return c;
  }
  // Renders 100 ms steps of the master (the virtual clock follows) until `done`, at a few times
  // real time; false after a generous real-time limit.
  bool RenderUntil(const std::function<bool()>& done, double realSeconds = 90) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(int(realSeconds * 1000));
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      fx.NoAudio().RenderMs(100);
      // Queues of the main thread (the streaming mixer's) deliver meanwhile.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  void RenderFor(int ms) {
    for (int done = 0; done < ms; done += 100) {
      fx.NoAudio().RenderMs(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  int64_t NowMs() { return fx.Clock().MonotonicMs(); }
  // Activates the connection and waits until the server lists its mount. A source that
  // connected while the server was still settling can sit unmounted: it is connected once more.
  bool ConnectAndMount(TBaseShoutcastEncoderConnection& connection) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      connection.SetActive(true);
      if (RenderUntil(
              [&] {
                return connection.GetState() == TEncoderConnectionState::ecsConnected &&
                       !MountStatus().isEmpty();
              },
              30))
        return true;
      connection.SetActive(false);
    }
    return false;
  }
  // The server's entry for `mount` in status-json.xsl (empty while it is not mounted).
  QJsonObject MountStatus(const QString& mount = QStringLiteral("/live")) {
    const QJsonObject stats = QJsonDocument::fromJson(QByteArray::fromStdString(ice.Status()))
                                  .object()[QStringLiteral("icestats")]
                                  .toObject();
    const QJsonValue sources = stats[QStringLiteral("source")];
    const QJsonArray list = sources.isArray() ? sources.toArray() : QJsonArray{sources};
    for (const QJsonValue& s : list)
      if (s.toObject()[QStringLiteral("listenurl")].toString().endsWith(mount)) return s.toObject();
    return {};
  }
  QStringList Lines(const QString& containing) { return fx.LogLines().filter(containing); }
  bool Logged(const QString& text) { return !Lines(text).isEmpty(); }
  std::string ListenUrl(const QString& mount = QStringLiteral("/live")) {
    return ice.Base() + mount.toStdString();
  }

  TStreamingFixture fx;
  std::unique_ptr<TPulledMaster> pulled;
  Ref<IBassMixer> master;
  IcecastServer ice{IcecastServer::Options{false, "/live", 30}};
  std::vector<Ref<TBaseShoutcastEncoderConnection>> connections;
};

// Child processes of this test named `name` (encoders the connections started).
int ChildProcesses(const std::string& name) {
  int count = 0;
  QDir proc(QStringLiteral("/proc"));
  for (const QString& entry : proc.entryList(QDir::Dirs)) {
    bool number = false;
    entry.toInt(&number);
    if (!number) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
    if (open < 0 || close < open) continue;
    const QList<QByteArray> rest = text.mid(close + 2).split(' ');
    if (text.mid(open + 1, close - open - 1).toStdString() == name && rest.size() > 1 &&
        rest[1].toInt() == getpid())
      ++count;
  }
  return count;
}

#define REQUIRE_ICECAST()                                                                \
  do {                                                                                   \
    VELORA_REQUIRE_SOX();                                                                \
    if (!IcecastServer::Available()) GTEST_SKIP() << "icecast2, ffmpeg or curl missing"; \
    ASSERT_NO_FATAL_FAILURE(ice.Start());                                                \
  } while (0)

struct FormatCase {
  TBassStreamingFormat format;
  const char* tool;
  const char* serverType;
  const char* codec;
};

class IcecastFormatTest : public ShoutcastStreamTest,
                          public ::testing::WithParamInterface<FormatCase> {};

TEST_P(IcecastFormatTest, TheSourceMountsWithItsTypeAndTextsAndDecodes) {
  const FormatCase& p = GetParam();
  REQUIRE_ICECAST();
  ASSERT_TRUE(HaveTools({p.tool, "ffprobe"}));
  PlayTone();
  auto c = MakeIcecast(p.format);
  c->SetText(TBassEncText::Title, QStringLiteral("Velora FM"));
  c->SetText(TBassEncText::Genre, QStringLiteral("Jazz"));
  c->SetText(TBassEncText::Description, QStringLiteral("Test station"));
  c->SetText(TBassEncText::URL, QStringLiteral("http://example.org/"));
  ASSERT_TRUE(ConnectAndMount(*c))
      << ice.Diagnostics() << fx.LogLines().join(QLatin1Char('\n')).toStdString();
  const QJsonObject status = MountStatus();
  EXPECT_EQ(status[QStringLiteral("server_type")].toString(), p.serverType);
  EXPECT_EQ(status[QStringLiteral("server_name")].toString(), "Velora FM");
  EXPECT_EQ(status[QStringLiteral("genre")].toString(), "Jazz");
  EXPECT_EQ(status[QStringLiteral("server_description")].toString(), "Test station");
  EXPECT_EQ(status[QStringLiteral("server_url")].toString(), "http://example.org/");

  PeerProcess listener;
  const std::string file = fx.TempFile("listen.bin");
  ASSERT_TRUE(listener.Start("curl", {"-s", "--max-time", "60", "-o", file, ListenUrl()},
                             fx.TempFile("curl.log")));
  ASSERT_TRUE(RenderUntil([&] { return MountStatus()[QStringLiteral("listeners")].toInt() == 1; }));
  RenderFor(4000);
  c->SetActive(false);
  EXPECT_TRUE(audio::test::WaitUntil([&] { return MountStatus().isEmpty(); }, 30))
      << "the mount goes with the source " << ice.Status() << c->IsStreaming()
      << int(c->GetState());
  EXPECT_TRUE(audio::test::WaitUntil([&] { return !listener.Running(); }, 30));
  const auto probe = audio::fixtures::Run(
      "ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", file});
  EXPECT_EQ(QString::fromStdString(probe.out).trimmed(), p.codec) << probe.err;

  const QString server = QStringLiteral("127.0.0.1:%1/live").arg(ice.Port());
  const QStringList lines = fx.LogLines();
  const qsizetype connecting = lines.indexOf(QStringLiteral("Encoder connecting to ") + server);
  const qsizetype established =
      lines.indexOf(QStringLiteral("Encoder established connection to ") + server);
  const qsizetype disconnected =
      lines.indexOf(QStringLiteral("Encoder disconnected from ") + server);
  EXPECT_GE(connecting, 0) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_GT(established, connecting);
  EXPECT_GT(disconnected, established);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, IcecastFormatTest,
    ::testing::Values(FormatCase{TBassStreamingFormat::sfMP3, "lame", "audio/mpeg", "mp3"},
                      FormatCase{TBassStreamingFormat::sfOggVorbis, "oggenc", "application/ogg",
                                 "vorbis"},
                      FormatCase{TBassStreamingFormat::sfOpus, "opusenc", "audio/ogg", "opus"}),
    [](const auto& info) { return std::string(info.param.codec); });

TEST_F(ShoutcastStreamTest, AShoutcastSourceIsListedAtTheSocketsMountAndDecodes) {
  REQUIRE_ICECAST();
  ASSERT_TRUE(HaveTools({"lame", "ffprobe"}));
  ASSERT_GT(ice.ShoutcastPort(), 0);
  PlayTone();
  auto c = Make<TShoutcastEncoderConnection>(ice.ShoutcastPort());
  c->SetText(TBassEncText::Title, QStringLiteral("Velora SC"));
  ASSERT_TRUE(ConnectAndMount(*c))
      << ice.Diagnostics() << fx.LogLines().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(MountStatus()[QStringLiteral("server_type")].toString(), "audio/mpeg");
  EXPECT_EQ(MountStatus()[QStringLiteral("server_name")].toString(), "Velora SC");
  PeerProcess listener;
  const std::string file = fx.TempFile("sc.mp3");
  ASSERT_TRUE(listener.Start("curl", {"-s", "--max-time", "60", "-o", file, ListenUrl()},
                             fx.TempFile("curl.log")));
  ASSERT_TRUE(RenderUntil([&] { return MountStatus()[QStringLiteral("listeners")].toInt() == 1; }));
  RenderFor(3000);
  c->SetActive(false);
  EXPECT_TRUE(
      audio::test::WaitUntil([&] { return MountStatus().isEmpty() && !listener.Running(); }, 30));
  const auto probe = audio::fixtures::Run(
      "ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", file});
  EXPECT_EQ(QString::fromStdString(probe.out).trimmed(), "mp3") << probe.err;
}

// A Shoutcast v1 server: the admin page on a port P (printed), the source socket on P + 1. The
// source's password line must be "srcpw" ("OK2", then whatever comes is taken); the client's
// probe ("!POKE") is turned away. Every title update with that password appends the song's bytes,
// as hex, to <folder>/titles; the listener poll gets a count of 0.
const char* const kShoutcastServerScript = R"PY(
import http.server as hs, socket, sys, threading, urllib.parse
d = sys.argv[1]
def bound(port):
    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("127.0.0.1", port))
    return s
while True:
    a = bound(0); p = a.getsockname()[1]
    try: b = bound(p + 1); break
    except OSError: a.close()
class H(hs.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        path, _, query = self.path.partition("?")
        q = dict(urllib.parse.parse_qsl(query, encoding="latin-1"))
        if path == "/admin.cgi" and q.get("pass") == "srcpw" and q.get("mode") == "updinfo":
            with open(d + "/titles", "a") as f: f.write(q.get("song", "").encode("latin-1").hex() + "\n")
            body = b"<html><body>Update successful</body></html>"
        elif path == "/admin.cgi" and q.get("pass") == "srcpw" and q.get("mode") == "viewxml":
            body = b"<SHOUTCASTSERVER><CURRENTLISTENERS>0</CURRENTLISTENERS></SHOUTCASTSERVER>"
        else:
            self.send_response(401); self.end_headers(); return
        self.send_response(200); self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body))); self.end_headers(); self.wfile.write(body)
web = hs.ThreadingHTTPServer(("127.0.0.1", p), H, bind_and_activate=False)
web.socket.close(); web.socket = a; a.listen(8)
threading.Thread(target=web.serve_forever, daemon=True).start()
def source(c):
    line = b""
    while not line.endswith(b"\n"):
        x = c.recv(1)
        if not x: break
        line += x
    if line.rstrip(b"\r\n") != b"srcpw":
        c.sendall(b"invalid password\r\n"); c.close(); return
    c.sendall(b"OK2\r\nicy-caps:11\r\n\r\n")
    try:
        while c.recv(65536): pass
    except Exception: pass
    c.close()
b.listen(8)
print(p, flush=True)
while True:
    c, _ = b.accept()
    threading.Thread(target=source, args=(c,), daemon=True).start()
)PY";

class ShoutcastTitleHourTest : public ShoutcastStreamTest {
 protected:
  // An hour of one-minute items, each starting with its title, through a Shoutcast connection
  // (MP3 mono 32 kbit/s in lame's fastest mode, so that an hour costs little): `seen` tells
  // whether the server shows a title (asked while rendering; it may go out after the item
  // started). Empty when every title was seen in its minute or soon after, else what failed.
  QString RunAnHourOfTitles(TShoutcastEncoderConnection& c,
                            const std::function<bool(const QString& title)>& seen,
                            QStringList& sent) {
    const std::string tone = fx.TempFile("minute.wav");
    audio::fixtures::MakeSine(tone, audio::fixtures::Format::Wav, {60.0, 44100, 2, 440.0, -6.0});
    for (int minute = 0; minute < 60; ++minute) {
      Ref<IPlaylistItem> item = fx.instance->GetFactory()->CreateDummyPlaylistItem();
      item->SetArtist(QStringLiteral("Caf\u00e9 & Co"));
      item->SetTitle(QStringLiteral("Minute %1 = 100%").arg(minute));
      const QString title = QStringLiteral("Caf\u00e9 & Co - Minute %1 = 100%").arg(minute);
      master->GetMixerChannel()->AddSource(audio::DecodeChannel::OpenFile(tone));
      c.ItemStarted(item, 0);
      sent << title;
      bool shown = false;
      for (int second = 0; second < 60; ++second) {
        fx.NoAudio().RenderMs(1000);
        if (!shown) shown = seen(title);
        if (!c.IsStreaming()) return QStringLiteral("the stream ended in minute %1").arg(minute);
      }
      if (!shown && !RenderUntil([&] { return seen(title); }, 30))
        return QStringLiteral("the title of minute %1 was not seen").arg(minute);
    }
    return QString();
  }
};

// Shoutcast titles go to the server's admin page, never in-stream: an hour of them, each seen,
// and the stream keeps going. Against icecast2's Shoutcast socket (its status shows the title)
// and against a small Shoutcast server that records every update with its bytes.
TEST_F(ShoutcastTitleHourTest, AnHourOfShoutcastTitlesEachReachTheServer) {
  REQUIRE_ICECAST();
  ASSERT_TRUE(HaveTools({"lame"}));
  ASSERT_GT(ice.ShoutcastPort(), 0);
  QTemporaryDir dir;
  TPythonPeer peer;
  ASSERT_TRUE(peer.Start(dir.path(), QString::fromLatin1(kShoutcastServerScript), {dir.path()}));
  const auto titlesOfPeer = [&] {
    QStringList titles;
    QFile file(dir.path() + QStringLiteral("/titles"));
    if (file.open(QIODevice::ReadOnly))
      for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty()) titles << FromLegacyCodePage(QByteArray::fromHex(line));
    return titles;
  };
  for (const bool icecast : {true, false}) {
    SCOPED_TRACE(icecast ? "icecast2" : "Shoutcast peer");
    auto c = Make<TShoutcastEncoderConnection>(icecast ? ice.ShoutcastPort() : peer.Port());
    c->SetMode(TAudioMode::amMono);
    c->SetBitrate(32);
    c->SetText(TBassEncText::EncoderOptions, QStringLiteral("-q 9"));
    c->SetCountListeners(false);
    if (icecast) {
      ASSERT_TRUE(ConnectAndMount(*c))
          << ice.Diagnostics() << fx.LogLines().join(QLatin1Char('\n')).toStdString();
    } else {
      c->SetActive(true);
      ASSERT_TRUE(RenderUntil([&] { return c->IsStreaming(); }, 30))
          << fx.LogLines().join(QLatin1Char('\n')).toStdString();
    }
    QStringList sent;
    const QString failure = RunAnHourOfTitles(
        *c,
        [&](const QString& title) {
          return icecast ? MountStatus()[QStringLiteral("title")].toString() == title
                         : titlesOfPeer().contains(title);
        },
        sent);
    EXPECT_TRUE(failure.isEmpty())
        << failure.toStdString() << "\n" << fx.LogLines().join(QLatin1Char('\n')).toStdString();
    if (!icecast) {
      EXPECT_EQ(titlesOfPeer(), sent) << "every title once, in order, in Windows-1252";
    }
    EXPECT_TRUE(fx.LogLines().filter(QStringLiteral("Error sending title")).isEmpty())
        << fx.LogLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(fx.LogLines().filter(QStringLiteral("srcpw")).isEmpty());
    c->SetActive(false);
    std::erase(connections, c);
    c->SetEncoderStream(nullptr);
  }
}

TEST_F(ShoutcastStreamTest, AWrongPasswordIsRetriedEveryConnectDelay) {
  REQUIRE_ICECAST();
  ASSERT_TRUE(HaveTools({"lame"}));
  auto c = MakeIcecast();
  c->SetPassword(QStringLiteral("wrong"));
  c->SetConnectDelay(2);
  c->SetActive(true);
  const QString error =
      QStringLiteral("Error connecting to streaming server 127.0.0.1:%1/live: ").arg(ice.Port());
  ASSERT_TRUE(RenderUntil([&] { return Lines(error).size() >= 3; }))
      << fx.LogLines().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(c->GetState(), TEncoderConnectionState::ecsConnecting);
  EXPECT_FALSE(c->IsStreaming());
  EXPECT_TRUE(MountStatus().isEmpty());
  // The password reaches no log line.
  EXPECT_TRUE(fx.LogLines().filter(QStringLiteral("wrong")).isEmpty());
}

TEST_F(ShoutcastStreamTest, AStoredConnectDelayOfZeroWaitsOneSecondBetweenAttempts) {
  ASSERT_TRUE(HaveTools({"lame"}));
  auto c =
      Make<TIcecastEncoderConnection>(audio::test::FreeLoopbackPort());  // nothing listens there
  c->SetConnectDelay(0);
  c->SetActive(true);
  const int64_t start = NowMs();
  const auto attempts = [&] { return Lines(QStringLiteral("Encoder connecting to")).size(); };
  ASSERT_TRUE(RenderUntil([&] { return attempts() >= 1; }));
  RenderFor(5000);
  const double seconds = double(NowMs() - start) / 1000.0;
  EXPECT_LE(attempts(), 2 * seconds + 2) << "over " << seconds << " s";
  EXPECT_GE(attempts(), 3) << "retried";
}

TEST_F(ShoutcastStreamTest, AMountFedByAnotherSourceIsRefused) {
  REQUIRE_ICECAST();
  ASSERT_TRUE(HaveTools({"lame"}));
  PeerProcess other;
  ASSERT_TRUE(other.Start(
      "ffmpeg",
      {"-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i", "sine=frequency=440", "-t",
       "300", "-c:a", "libmp3lame", "-content_type", "audio/mpeg", "-f", "mp3",
       "icecast://source:srcpw@127.0.0.1:" + std::to_string(ice.Port()) + "/live"},
      fx.TempFile("ffmpeg.log")));
  ASSERT_TRUE(audio::test::WaitUntil([&] { return !MountStatus().isEmpty(); }, 40))
      << ice.Diagnostics();
  auto c = MakeIcecast();
  c->SetActive(true);
  const QString server = QStringLiteral("127.0.0.1:%1/live").arg(ice.Port());
  ASSERT_TRUE(RenderUntil([&] {
    return Logged(QStringLiteral("Error connecting to streaming server ") + server) ||
           Logged(QStringLiteral("Connection dropped by streaming server ") + server +
                  QStringLiteral(", other source active?"));
  }));
  EXPECT_NE(c->GetState(), TEncoderConnectionState::ecsConnected);
}

TEST_F(ShoutcastStreamTest, AKilledServerIsALossAtOnceAndTheStreamComesBackAfterARestart) {
  REQUIRE_ICECAST();
  ASSERT_TRUE(HaveTools({"lame"}));
  PlayTone();
  auto c = MakeIcecast();
  c->SetConnectDelay(60);
  c->SetReconnectDelay(2);
  c->SetLogFormat(QString());
  c->SetActive(true);
  ASSERT_TRUE(RenderUntil([&] { return c->GetState() == TEncoderConnectionState::ecsConnected; }))
      << ice.Diagnostics();
  c->SetStreamTitle(QStringLiteral("Before the crash"), true);
  ASSERT_TRUE(RenderUntil(
      [&] { return MountStatus()[QStringLiteral("title")].toString() == "Before the crash"; }));

  ice.Kill();
  const int64_t killedAt = NowMs();
  ASSERT_TRUE(RenderUntil([&] { return Logged(QStringLiteral("Lost encoder connection")); }));
  EXPECT_LT(NowMs() - killedAt, 60000) << "not after the connect delay";
  const QStringList lines = fx.LogLines();
  const qsizetype died = lines.indexOf(QStringLiteral("Encoder connection died"));
  const qsizetype lost = lines.indexOf(
      QStringLiteral("Lost encoder connection: error code 2. Reconnect in 2 seconds."));
  EXPECT_GE(died, 0) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_GT(lost, died);
  EXPECT_EQ(c->GetListeners(), 0);

  ASSERT_TRUE(ice.Restart()) << ice.Diagnostics();
  const int64_t restartedAt = NowMs();
  ASSERT_TRUE(RenderUntil([&] {
    return c->GetState() == TEncoderConnectionState::ecsConnected && !MountStatus().isEmpty();
  })) << ice.Diagnostics();
  EXPECT_LE(NowMs() - restartedAt, (2 + 60) * 1000 + 1000);
  EXPECT_TRUE(RenderUntil([&] {
    return MountStatus()[QStringLiteral("title")].toString() == "Before the crash";
  })) << "the last title again";
}

TEST_F(ShoutcastStreamTest, AMissingProgramIsReportedAndRetried) {
  auto c = Make<TIcecastEncoderConnection>(audio::test::FreeLoopbackPort(),
                                           TBassStreamingFormat::sfCustom);
  c->SetText(TBassEncText::EncoderOptions, QStringLiteral("velora-no-such-encoder -"));
  c->SetActive(true);
  const QString error = QStringLiteral(
      "Error starting encoding process \"velora-no-such-encoder -\": velora-no-such-encoder "
      "missing?");
  ASSERT_TRUE(RenderUntil([&] { return Lines(error).size() >= 2; }));
  EXPECT_EQ(c->GetState(), TEncoderConnectionState::ecsConnecting);
}

TEST_F(ShoutcastStreamTest,
       ADeactivationDuringAnAttemptStopsItsEncoderAndTheUserGoesInThePasswordLine) {
  ASSERT_TRUE(HaveTools({"lame"}));
  QTemporaryDir dir;
  TPythonPeer peer;
  ASSERT_TRUE(peer.Start(dir.path(), QString::fromLatin1(kHeldSourceScript), {dir.path()}));
  PlayTone();
  auto c = Make<TShoutcastEncoderConnection>(peer.Port());
  c->SetUser(QStringLiteral("dj"));
  c->SetActive(true);
  ASSERT_TRUE(RenderUntil([&] { return QFile::exists(dir.path() + QStringLiteral("/password")); }));
  QFile password(dir.path() + QStringLiteral("/password"));
  ASSERT_TRUE(password.open(QIODevice::ReadOnly));
  EXPECT_EQ(password.readAll(), "dj:srcpw\n");

  c->SetActive(false);  // while the handshake is held back
  EXPECT_EQ(c->GetState(), TEncoderConnectionState::ecsDisconnected);
  QFile(dir.path() + QStringLiteral("/go")).open(QIODevice::WriteOnly);
  // The attempt ends without the lock; its result is dropped.
  ASSERT_TRUE(RenderUntil(
      [&] { return Logged(QStringLiteral("Encoder connecting to")) && !c->IsStreaming(); }));
  RenderFor(3000);
  EXPECT_EQ(c->GetState(), TEncoderConnectionState::ecsDisconnected);
  EXPECT_FALSE(c->IsStreaming());
  EXPECT_FALSE(Logged(QStringLiteral("Encoder established connection")));
  EXPECT_EQ(ChildProcesses("lame"), 0) << "the attempt's encoder was stopped";
}

TEST_F(ShoutcastStreamTest, ListenersAreCountedAndSummedAndAFailingPollGivesZero) {
  REQUIRE_ICECAST();
  ASSERT_TRUE(HaveTools({"lame"}));
  PlayTone();
  auto encoder = CreateObject<TBassStreamingEncoder>(fx.instance);
  auto c = MakeIcecast();
  encoder->GetConnections()->Add(c);
  c->SetEncoderStream(master);
  ASSERT_TRUE(ConnectAndMount(*c))
      << ice.Diagnostics() << fx.LogLines().join(QLatin1Char('\n')).toStdString();
  PeerProcess first, second;
  ASSERT_TRUE(first.Start("curl", {"-s", "-o", "/dev/null", ListenUrl()}, fx.TempFile("a.log")));
  ASSERT_TRUE(second.Start("curl", {"-s", "-o", "/dev/null", ListenUrl()}, fx.TempFile("b.log")));
  ASSERT_TRUE(RenderUntil([&] { return MountStatus()[QStringLiteral("listeners")].toInt() == 2; }));
  const int64_t from = NowMs();
  ASSERT_TRUE(RenderUntil([&] { return c->GetListeners() == 2; }));
  EXPECT_LE(NowMs() - from, 5000 + 200) << "within one poll interval";
  EXPECT_EQ(encoder->GetListeners(), 2);

  c->SetPassword(QStringLiteral("wrong"));  // reconnects; the poll keeps using it
  c->SetCountListeners(true);
  ASSERT_TRUE(RenderUntil([&] {
    return Logged(QStringLiteral("Error fetching listener data for 127.0.0.1:%1/live")
                      .arg(ice.Port())) ||
           c->GetState() != TEncoderConnectionState::ecsConnected;
  }));
  EXPECT_EQ(c->GetListeners(), 0);
  encoder->GetConnections()->Clear();
  connections.clear();
  encoder.reset();
}

TEST_F(ShoutcastStreamTest, ShoutcastPollsTheAdminPageAndHidesItsPassword) {
  QTemporaryDir dir;
  for (const char* body :
       {"<SHOUTCASTSERVER><CURRENTLISTENERS>7</CURRENTLISTENERS></SHOUTCASTSERVER>", "<nothing/>",
        "-", "endless"}) {
    SCOPED_TRACE(body);
    QFile::remove(dir.path() + QStringLiteral("/requests"));
    TPythonPeer peer;
    ASSERT_TRUE(peer.Start(dir.path(), ServeHttpScript(kShoutcastAdminScript),
                           {dir.path(), QString::fromLatin1(body)}));
    // Only counting: no encoder, no source.
    auto c = Make<TShoutcastEncoderConnection>(peer.Port());
    c->SetPassword(QStringLiteral("Top&Secret"));
    c->SetNoStreaming(true);
    c->SetActive(true);
    // This peer's own warning: the log still holds the one of the case before, with its port.
    const QString warning =
        QStringLiteral("Error fetching listener data for 127.0.0.1:%1").arg(peer.Port());
    ASSERT_TRUE(RenderUntil([&] {
      return QFile::exists(dir.path() + QStringLiteral("/requests")) &&
             (c->GetListeners() == 7 || Logged(warning));
    }));
    EXPECT_EQ(c->GetState(), TEncoderConnectionState::ecsConnected);
    EXPECT_FALSE(c->IsStreaming());
    EXPECT_EQ(ChildProcesses("lame"), 0) << "no encoder without streaming";
    QFile requests(dir.path() + QStringLiteral("/requests"));
    ASSERT_TRUE(requests.open(QIODevice::ReadOnly));
    EXPECT_TRUE(requests.readAll().startsWith("/admin.cgi?pass=Top%26Secret&mode=viewxml"));
    const QStringList warnings = Lines(warning);
    if (QByteArray(body).contains("CURRENTLISTENERS")) {
      EXPECT_TRUE(warnings.isEmpty());
    } else {
      ASSERT_FALSE(warnings.isEmpty());
      EXPECT_EQ(c->GetListeners(), 0);
      if (QByteArray(body) == "-")
        EXPECT_TRUE(warnings.front().contains(QStringLiteral("***")))
            << warnings.front().toStdString();
      else if (QByteArray(body) == "endless")  // an answer without end is cut at 1 MiB
        EXPECT_TRUE(warnings.front().contains(QStringLiteral("is longer than 1048576 bytes")))
            << warnings.front().toStdString();
      else
        EXPECT_TRUE(warnings.front().contains(
            QStringLiteral("Cannot find CURRENTLISTENERS node in XML: <nothing/>")))
            << warnings.front().toStdString();
    }
    EXPECT_TRUE(fx.LogLines().filter(QStringLiteral("Secret")).isEmpty())
        << "no log line holds the password";
    c->SetActive(false);
    std::erase(connections, c);
    c->SetEncoderStream(nullptr);
  }
}

TEST_F(ShoutcastStreamTest, WithoutCountingListenersNoRequestIsMade) {
  QTemporaryDir dir;
  TPythonPeer peer;
  ASSERT_TRUE(peer.Start(dir.path(), ServeHttpScript(kShoutcastAdminScript),
                         {dir.path(), QStringLiteral("<CURRENTLISTENERS>7</CURRENTLISTENERS>")}));
  auto c = Make<TShoutcastEncoderConnection>(peer.Port());
  c->SetNoStreaming(true);
  c->SetCountListeners(false);
  c->SetActive(true);
  ASSERT_TRUE(RenderUntil([&] { return c->GetState() == TEncoderConnectionState::ecsConnected; }));
  RenderFor(12000);
  EXPECT_EQ(c->GetListeners(), 0);
  EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/requests")));
}

// ---------------------------------------------------------------------------------------------
// Titles on an MP3 mount

class ShoutcastTitleTest : public ShoutcastStreamTest {
 protected:
  void Connect(const std::function<void(TIcecastEncoderConnection&)>& setup = {}) {
    PlayTone();
    c = MakeIcecast();
    if (setup) setup(*c);
    ASSERT_TRUE(ConnectAndMount(*c))
        << ice.Diagnostics() << fx.LogLines().join(QLatin1Char('\n')).toStdString();
  }
  Ref<IPlaylistItem> Item(const char* artist, const char* title) {
    Ref<IPlaylistItem> item = fx.instance->GetFactory()->CreateDummyPlaylistItem();
    item->SetArtist(QString::fromUtf8(artist));
    item->SetTitle(QString::fromUtf8(title));
    return item;
  }
  QString Title() { return MountStatus()[QStringLiteral("title")].toString(); }
  // The render's pace (each step waits for lame and polls the server) falls far behind real
  // time on a busy machine: a delayed title needs its 5 s of rendered time first.
  bool TitleBecomes(const QString& title) {
    return RenderUntil([&] { return Title() == title; }, 90);
  }
  Ref<TIcecastEncoderConnection> c;
};

TEST_F(ShoutcastTitleTest, ItemsOfTheConnectionSendTheirTitleAndOthersNothing) {
  REQUIRE_ICECAST();
  ASSERT_TRUE(HaveTools({"lame"}));
  ASSERT_NO_FATAL_FAILURE(Connect());
  c->ItemStarted(Item("Artist", "Title"), 0);
  ASSERT_TRUE(TitleBecomes(QStringLiteral("Artist - Title")));

  Ref<IPlaylistItem> excluded = Item("No", "Logging");
  TPlaylistItemOptions options = excluded->GetOptions();
  options.Include(pioNoLogging);
  excluded->SetOptions(options);
  c->ItemStarted(excluded, 0);
  c->ItemStarted(Item("Other", "Region"), 1);
  Ref<IPlaylistItem> typed = Item("Other", "Type");
  c->SetIncludeItemTypes(TPlaylistItemTypes{});
  c->ItemStarted(typed, 0);
  c->SetIncludeItemTypes(TEnumSet<TPlaylistItemTypes>::AllValues());
  // A marker after them: when it shows, none of them went out.
  c->SetStreamTitle(QStringLiteral("Marker"), true);
  ASSERT_TRUE(TitleBecomes(QStringLiteral("Marker")));

  c->SetLogFormat(QString());
  c->ItemStarted(Item("Empty", "Format"), 0);
  c->SetStreamTitle(QStringLiteral("From outside"), true);
  ASSERT_TRUE(TitleBecomes(QStringLiteral("From outside")))
      << "an empty format only stops the item titles";
}

TEST_F(ShoutcastTitleTest, ADelayedTitleGoesOutAfterTheDelayOnTheClock) {
  REQUIRE_ICECAST();
  ASSERT_TRUE(HaveTools({"lame"}));
  ASSERT_NO_FATAL_FAILURE(Connect([](TIcecastEncoderConnection& c) { c.SetTitleUpdateDelay(5); }));
  const int64_t start = NowMs();
  c->ItemStarted(Item("Late", "Song"), 0);
  ASSERT_TRUE(TitleBecomes(QStringLiteral("Late - Song")));
  EXPECT_GE(NowMs() - start, 5000);
  // Immediately: no delay.
  c->SetStreamTitle(QStringLiteral("Now"), true);
  const int64_t now = NowMs();
  ASSERT_TRUE(TitleBecomes(QStringLiteral("Now")));
  EXPECT_LT(NowMs() - now, 5000);
}

TEST_F(ShoutcastTitleTest, AForwardedNetworkTitleGoesOnThroughTheMixer) {
  REQUIRE_ICECAST();
  ASSERT_TRUE(HaveTools({"lame"}));
  auto encoder = CreateObject<TBassStreamingEncoder>(fx.instance);
  ASSERT_NO_FATAL_FAILURE(Connect([&](TIcecastEncoderConnection& connection) {
    encoder->GetConnections()->Add(
        std::dynamic_pointer_cast<TIcecastEncoderConnection>(connection.shared_from_this()));
    connection.SetEncoderStream(master);
  }));
  fx.instance->GetMessageDispatcher()->BroadcastMessage(NewMessage(
      0, QStringLiteral("ITEM_CURRENTTITLE"), {QVariant(), 0, QStringLiteral("Relayed Song")}));
  EXPECT_TRUE(TitleBecomes(QStringLiteral("Relayed Song")));
  encoder->GetConnections()->Clear();
  connections.clear();
  c.reset();
  encoder.reset();
}

TEST_F(ShoutcastTitleTest, NonAsciiTitlesArriveInBothCharacterSets) {
  REQUIRE_ICECAST();
  ASSERT_TRUE(HaveTools({"lame"}));
  ASSERT_NO_FATAL_FAILURE(Connect());
  for (TEncoderConnectionCharset charset :
       {TEncoderConnectionCharset::eccsUTF8, TEncoderConnectionCharset::eccsLatin1}) {
    SCOPED_TRACE(int(charset));
    c->SetCharset(charset);
    c->SetStreamTitle(QStringLiteral("Plain"), true);
    ASSERT_TRUE(TitleBecomes(QStringLiteral("Plain")));
    c->SetStreamTitle(QStringLiteral("Caf\u00e9"), true);
    EXPECT_TRUE(TitleBecomes(QStringLiteral("Caf\u00e9"))) << Title().toStdString();
  }
}

// The text commands as a remote sends them, against a real server: the mount comes and goes with
// the mixer and with its connection switched off and on.
TEST_F(ShoutcastStreamTest, EncoderCommandsConnectAndDisconnectTheServerConnection) {
  REQUIRE_ICECAST();
  ASSERT_TRUE(HaveTools({"lame"}));
  PlayTone();
  auto encoder = CreateObject<TBassStreamingEncoder>(fx.instance);
  auto c = MakeIcecast();
  encoder->GetConnections()->Add(c);
  c->SetEncoderStream(master);
  const auto command = [&](const char* text) {
    fx.instance->GetRemoteController()->ExecuteCommand(QString::fromLatin1(text));
  };
  const auto mounted = [&] {
    return c->GetState() == TEncoderConnectionState::ecsConnected && !MountStatus().isEmpty();
  };
  command("ENCODER CONNECT");
  ASSERT_TRUE(RenderUntil(mounted, 60)) << ice.Diagnostics();
  EXPECT_EQ(encoder->GetState(), TEncoderState::esConnected);

  command("ENCODER CONNECTION 1 OFF");
  ASSERT_TRUE(RenderUntil([&] { return MountStatus().isEmpty(); }, 30));
  EXPECT_EQ(c->GetState(), TEncoderConnectionState::ecsDisconnected);
  command("ENCODER CONNECTION 1 ON");
  ASSERT_TRUE(RenderUntil(mounted, 60)) << ice.Diagnostics();

  command("ENCODER DISCONNECT");
  ASSERT_TRUE(RenderUntil([&] { return MountStatus().isEmpty(); }, 30));
  EXPECT_EQ(encoder->GetState(), TEncoderState::esDisconnected);
  EXPECT_EQ(c->GetState(), TEncoderConnectionState::ecsDisconnected);
  encoder->GetConnections()->Clear();
  connections.clear();
  encoder.reset();
}

// A server that takes the source and then reads nothing: the stalled send is a write time-out,
// not a dead connection, and the loss check then reconnects as after any loss.
TEST_F(ShoutcastStreamTest, AServerThatStopsReadingIsAWriteTimeoutAndAReconnect) {
  ASSERT_TRUE(HaveTools({"lame"}));
  PlayTone();
  audio::test::StallingServer server;
  auto c = Make<TIcecastEncoderConnection>(server.Port());
  c->SetMount(QStringLiteral("live"));
  c->SetLogFormat(QString());
  c->SetCountListeners(false);  // the server answers nothing but the source
  c->SetActive(true);
  const QString connecting = QStringLiteral("Encoder connecting to");
  ASSERT_TRUE(RenderUntil(
      [&] { return Logged(QStringLiteral("Lost encoder connection")) && Lines(connecting).size() >= 2; },
      150))
      << fx.LogLines().join(QLatin1Char('\n')).toStdString();
  const QStringList lines = fx.LogLines();
  const auto first = [&](const QString& start, qsizetype from = 0) {
    for (qsizetype i = from; i < lines.size(); ++i)
      if (lines[i].startsWith(start)) return i;
    return qsizetype(-1);
  };
  const qsizetype established = first(QStringLiteral("Encoder established connection"));
  const qsizetype timeout = first(QStringLiteral("Encoder write timeout"));
  const qsizetype lost = first(QStringLiteral("Lost encoder connection: error code 65536."));
  const qsizetype again = first(connecting, lost);
  EXPECT_GE(established, 0) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_GT(timeout, established);
  EXPECT_GT(lost, timeout);
  EXPECT_GT(again, lost);
  EXPECT_EQ(first(QStringLiteral("Encoder connection died")), -1);
  EXPECT_EQ(Lines(QStringLiteral("Encoder write timeout")).size(), 1);
  c->SetActive(false);
}

}  // namespace
}  // namespace velora::test
