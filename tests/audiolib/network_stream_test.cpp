// Network streams against a real icecast2 server on 127.0.0.1 fed by ffmpeg, remote files from
// a local HTTP server, and the parsing of metadata and stream playlists.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <mutex>

#include "audio_test_util.h"
#include "audiolib/net/network_stream.h"
#include "icecast_server.h"
#include "peer_process.h"

namespace velora::audio::test {
namespace {

// The result says whether a StreamTitle field is present, not whether it has text: the empty title
// counts as found, while metadata with just a StreamUrl does not. In the third case the apostrophe
// belongs to the title, so a parser that stopped at the first closing quote would give "It".
TEST(StreamMetadata, TitleIsTakenFromTheIcyText) {
  struct Case {
    const char* meta;
    bool found;
    const char* title;
  };
  const Case cases[] = {
      {"StreamTitle='Artist - Song';StreamUrl='';", true, "Artist - Song"},
      {"StreamTitle='';", true, ""},
      {"StreamTitle='It's here';", true, "It's here"},
      {"StreamUrl='http://x';", false, ""},
  };
  for (const auto& c : cases) {
    std::string title;
    EXPECT_EQ(StreamTitleOf(c.meta, &title), c.found) << c.meta;
    // The title is compared just where one is expected; what the call leaves in it otherwise is
    // not part of the contract tested here.
    if (c.found) { EXPECT_EQ(title, c.title) << c.meta; }
  }
}

// Entries that are local paths, file: or ftp: addresses are passed over, so a playlist from the
// network cannot point the player at local files. In the [playlist] form the entry number decides
// and not the line order: File2 stands first in the text, yet File1's address is expected. Without
// a usable entry the result is empty.
TEST(StreamPlaylist, OnlyNetworkAddressesAreFollowed) {
  struct Case {
    const char* text;
    const char* address;
  };
  const Case cases[] = {
      {"#EXTM3U\n#EXTINF:-1,Radio\nhttp://a.example/live\n", "http://a.example/live"},
      {"/etc/passwd\nfile:///etc/passwd\nC:\\music\\a.mp3\nhttps://b.example/s\n",
       "https://b.example/s"},
      {"[playlist]\nNumberOfEntries=2\nFile2=http://second/\nFile1=http://first/\nTitle1=x\n",
       "http://first/"},
      {"[playlist]\nFile1=/home/a.mp3\nFile2=ftp://x/y\n", ""},
      {"../relative.mp3\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstStreamAddressOf(c.text), c.address) << c.text;
}

TEST(NetworkStream, OnlyHttpAndHttpsAddressesOpen) {
  for (const char* url : {"file:///etc/passwd", "/tmp/a.mp3", "ftp://127.0.0.1/a.mp3", ""}) {
    try {
      NetworkStream::Open(url);
      // This is a non-fatal failure, so the loop still tries the remaining addresses.
      ADD_FAILURE() << url << " opened";
    } catch (const AudioError& e) {
      EXPECT_EQ(e.Code(), ErrorCode::IllegalParameter) << url;
    }
  }
}

TEST(NetworkStream, RefusedConnectionIsReportedAsSuch) {
  NetOptions options;
  options.connectTimeoutMs = 2000;
  try {
    // The port was free a moment ago, so the connection should be refused at once; the two-second
    // time-out bounds the wait if it is not.
    NetworkStream::Open("http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/x", options);
    FAIL() << "opened a port nobody listens on";
  } catch (const AudioError& e) {
    EXPECT_EQ(e.Code(), ErrorCode::NoInternetConnection) << e.what();
  }
}

// An icecast2 server with one MP3 mount fed by ffmpeg (icecast_server.h).
class Icecast : public ::testing::Test {
protected:
  void SetUp() override {
    // A skip inside SetUp also keeps the test body from running, so the tests below can rely on a
    // started server.
    if (!IcecastServer::Available())
      GTEST_SKIP() << "icecast2, ffmpeg or curl is not installed (scripts/setup installs them)";
    ASSERT_NO_FATAL_FAILURE(ice_.Start());
  }

  std::string Base() const { return ice_.Base(); }
  int Listeners() const { return ice_.Listeners(); }
  void SetTitle(const std::string& title) { ASSERT_NO_FATAL_FAILURE(ice_.SetTitle(title)); }

  static bool NotSilent(const std::vector<float>& samples) {
    float peak = 0;
    for (float v : samples) peak = std::max(peak, std::abs(v));
    return peak > 0.05f;  // ffmpeg's sine peaks at 1/8
  }

  // gtest builds a new fixture for each test, so titles set or a source stopped in one test do not
  // reach the next.
  IcecastServer ice_;
};

// Half of a 1000 ms buffer is filled before playing: 500 ms, or 22050 frames at 44100 Hz. The
// pending-frames check in the next test rests on these two values.
NetOptions FastOptions() {
  NetOptions o;
  o.bufferMs = 1000;
  o.prebufferPercent = 50;
  o.readTimeoutMs = 5000;
  return o;
}

TEST_F(Icecast, StreamPlaysAndTwoReadersShareOneDownload) {
  auto stream = NetworkStream::Open(Base() + "/velora.mp3", FastOptions());
  EXPECT_EQ(stream->Info().sampleRate, 44100);
  EXPECT_EQ(stream->Info().channels, 2);
  EXPECT_EQ(stream->Info().type, StreamType::Mp3);
  auto a = stream->CreateReader();
  auto b = stream->CreateReader();
  // Both start with the pre-buffer ahead of them, at the same moment of the stream (or a decoded
  // block apart when one arrived in between): the same stream frames hold the same samples.
  EXPECT_GE(a->PendingFrames(), 44100 / 2 - 1152);
  // The second reader is created later, so it can stand further on in the stream but not behind
  // the first. Reader a therefore reads that many frames more, and the comparison skips them: with
  // an offset of 1152, a reads 23202 frames and its samples from index 2304 on must equal b's.
  const int64_t offset = b->SourcePosition() - a->SourcePosition();
  ASSERT_GE(offset, 0);
  ASSERT_LE(offset, 4 * 1152);
  const int64_t frames = 22050;
  std::vector<float> sa((frames + offset) * 2), sb(frames * 2);
  // Sizes are in bytes, 8 for each stereo float frame. The whole request must be filled, since a
  // short read would leave zeros in the tail and spoil the comparison.
  ASSERT_EQ(a->GetData(sa.data(), (frames + offset) * 8), (frames + offset) * 8);
  ASSERT_EQ(b->GetData(sb.data(), frames * 8), frames * 8);
  EXPECT_TRUE(NotSilent(sb));
  EXPECT_TRUE(std::equal(sb.begin(), sb.end(), sa.begin() + offset * 2))
      << "two readers of one download hear the same moment";
  EXPECT_EQ(Listeners(), 1) << "one download for both readers";
  // Audio keeps arriving at the pace of the stream.
  const int64_t before = stream->Source()->WrittenFrames();
  // 44100 more frames are one second of the stream; the 60 seconds are just an upper limit for a
  // loaded machine.
  EXPECT_TRUE(WaitUntil([&] { return stream->Source()->WrittenFrames() > before + 44100; }, 60));
  auto mono = stream->CreateReader({1});
  EXPECT_EQ(mono->ChannelCount(), 1);
}

TEST_F(Icecast, PlaylistOfTheMountIsFollowed) {
  auto stream = NetworkStream::Open(Base() + "/velora.mp3.m3u", FastOptions());
  EXPECT_EQ(stream->StreamUrl(), Base() + "/velora.mp3");
  EXPECT_EQ(stream->Info().sampleRate, 44100);
}

TEST_F(Icecast, EachTitleChangeGivesOneMetaNotification) {
  std::mutex mutex;
  std::vector<std::string> titles;
  // Set before the stream opens, so that a title reported for the moment of opening is a known one
  // and can be told from the three changes.
  SetTitle("Before");
  auto stream = NetworkStream::Open(Base() + "/velora.mp3", FastOptions());
  // The callback and the polling below share the list, so both take the mutex. Metadata without a
  // title is ignored.
  stream->AddMetaSync([&](const std::string& meta) {
    std::string title;
    if (!StreamTitleOf(meta, &title)) return;
    std::lock_guard lock(mutex);
    titles.push_back(title);
  });
  // This takes the mutex itself, which is not recursive: it must not be called once the test holds
  // the lock for its final checks.
  auto seen = [&](const std::string& t) {
    std::lock_guard lock(mutex);
    return std::find(titles.begin(), titles.end(), t) != titles.end();
  };
  for (const char* t : {"Velora One", "Velora Two", "Velora Three"}) {
    // Each title is awaited before the next is set; otherwise one could be replaced before any
    // metadata block had carried it.
    SetTitle(t);
    ASSERT_TRUE(WaitUntil([&] { return seen(t); }, 15)) << t;
  }
  // The same title again, and time for a few more metadata blocks: no further notification.
  SetTitle("Velora Three");
  // The condition is never true, so this simply waits the full three seconds.
  WaitUntil([] { return false; }, 3);
  std::lock_guard lock(mutex);
  // The title of the moment the stream opened is reported once when its metadata block comes only
  // after the sync was set (a slow server or a loaded machine); every change after it once.
  if (!titles.empty() && titles.front() == "Before") titles.erase(titles.begin());
  const std::vector<std::string> expected{"Velora One", "Velora Two", "Velora Three"};
  EXPECT_EQ(titles, expected);
  std::string current;
  EXPECT_TRUE(StreamTitleOf(stream->Meta(), &current));
  EXPECT_EQ(current, "Velora Three");
}

TEST_F(Icecast, StoppingTheSourceGivesTheEndSync) {
  auto stream = NetworkStream::Open(Base() + "/velora.mp3", FastOptions());
  std::atomic<int> ends{0};
  stream->AddEndSync([&] { ++ends; });
  auto reader = stream->CreateReader();
  ice_.StopSource();
  ASSERT_TRUE(WaitUntil([&] { return ends.load() > 0; }, 60)) << "no end sync";
  EXPECT_EQ(ends.load(), 1);
  EXPECT_TRUE(stream->HasEnded());
  // The reader plays out what was buffered, then ends.
  std::vector<float> buf(4096 * 2);
  int64_t total = 0;
  // The cap is 30 seconds of audio (10584000 bytes), far more than the one-second buffer holds. A
  // reader that kept delivering would leave the loop there and fail the check after it.
  while (!reader->HasEnded() && total < int64_t{44100} * 8 * 30) {
    total += reader->GetData(buf.data(), static_cast<int64_t>(buf.size()) * 4);
  }
  EXPECT_TRUE(reader->HasEnded());
}

// A small HTTP(S) server for remote files: files whose name starts with "slow" arrive in 20
// pieces over two seconds; every request's user agent is written down.
constexpr const char* kFileServer = R"py(
import sys, time, ssl, http.server
root, port, tls = sys.argv[1], int(sys.argv[2]), len(sys.argv) > 3
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args): pass
    def do_GET(self):
        with open(root + "/agents.txt", "a") as f: f.write(self.headers.get("User-Agent", "") + "\n")
        if self.path.startswith("/goto/"):
            self.send_response(302); self.send_header("Location", self.path[6:])
            self.send_header("Content-Length", "0"); self.end_headers(); return
        name = self.path.lstrip("/")
        try: data = open(root + "/www/" + name, "rb").read()
        except OSError: self.send_error(404); return
        self.send_response(200)
        self.send_header("Content-Type", "audio/wav")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        slow = name.startswith("slow")
        step = max(1, len(data) // 20) if slow else len(data)
        for i in range(0, len(data), step):
            self.wfile.write(data[i:i + step]); self.wfile.flush()
            if slow: time.sleep(0.1)
server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
if tls:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(root + "/cert.pem", root + "/key.pem")
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
server.serve_forever()
)py";

// Serves files from a temporary directory through the Python script above. A test calls
// StartServer first, because Url needs the port and scheme it sets; files may be added afterwards,
// as the script opens them anew for each request.
class HttpFiles : public ::testing::Test {
protected:
  void SetUp() override {
    if (fixtures::FindProgram("python3").empty()) GTEST_SKIP() << "python3 is not installed";
    mkdir(dir_.File("www").c_str(), 0755);
    std::ofstream(dir_.File("server.py")) << kFileServer;
  }
  void StartServer(bool tls) {
    port_ = FreeLoopbackPort();
    std::vector<std::string> args{dir_.File("server.py"), dir_.Path(), std::to_string(port_)};
    if (tls) {
      fixtures::RunChecked("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                                       "-subj", "/CN=localhost", "-addext",
                                       "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout",
                                       dir_.File("key.pem"), "-out", dir_.File("cert.pem")});
      // The script looks at the number of arguments, not at their text: any extra one turns TLS
      // on.
      args.push_back("tls");
    }
    scheme_ = tls ? "https" : "http";
    ASSERT_TRUE(server_.Start("python3", args, dir_.File("http.out")));
    ASSERT_TRUE(WaitUntil([&] { return PortAccepts(port_); }, 60));
  }
  std::string Url(const std::string& name) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }
  // The sample values follow from frame and channel, so a test can tell from what it reads which
  // place in the file it came from.
  std::vector<float> MakeRamp(const std::string& name, int64_t frames) {
    std::vector<float> samples(frames * 2);
    for (int64_t f = 0; f < frames; ++f)
      for (int c = 0; c < 2; ++c) samples[f * 2 + c] = RampValue(f, c);
    fixtures::WriteWav(dir_.File("www/" + name), samples, 44100, 2, true);
    return samples;
  }
  fixtures::TempDir dir_;
  int port_ = 0;
  std::string scheme_ = "http";
  // Declared after the directory, so it is destroyed first, while the script and output file still
  // exist.
  PeerProcess server_;
};

TEST_F(HttpFiles, FileStillDownloadingIsReadWaitingForItsData) {
  StartServer(false);
  // The "slow" prefix makes the server spread the file over about two seconds, which leaves time
  // to open it and find it incomplete.
  const auto samples = MakeRamp("slow.wav", 44100);
  NetOptions options;
  options.userAgent = "VeloraTest/2.0";
  auto file = RemoteFile::Open(Url("slow.wav"), options);
  auto channel = DecodeChannel::OpenUser(file->Procs());
  EXPECT_FALSE(file->Complete()) << "the test needs a file that is still arriving";
  EXPECT_EQ(channel->LengthBytes(), 44100 * 8) << "the length is known from the start";
  std::vector<float> got(samples.size());
  ASSERT_EQ(channel->GetData(got.data(), 44100 * 8), 44100 * 8);
  EXPECT_EQ(got, samples) << "no silence or gap where data had not arrived yet";
  EXPECT_TRUE(WaitUntil([&] { return file->Complete(); }, 60));
  // The server notes the agent before it answers, so the line is there by now.
  std::ifstream agents(dir_.File("agents.txt"));
  std::string agent;
  std::getline(agents, agent);
  EXPECT_EQ(agent, "VeloraTest/2.0");
}

TEST_F(HttpFiles, HttpsPeersAreVerified) {
  StartServer(true);
  MakeRamp("ramp.wav", 1000);
  try {
    OpenRemoteFileChannel(Url("ramp.wav"));
    FAIL() << "a self-signed certificate was accepted without being trusted";
  } catch (const AudioError& e) {
    EXPECT_EQ(e.Code(), ErrorCode::CannotOpenFile) << e.what();
  }
  NetOptions trusted;
  // The self-signed certificate serves as its own authority. That the same address now opens shows
  // that the refusal above was a matter of trust.
  trusted.caFile = dir_.File("cert.pem");
  auto channel = OpenRemoteFileChannel(Url("ramp.wav"), {}, trusted);
  EXPECT_EQ(channel->LengthBytes(), 1000 * 8);
}

// An https address is redirected to https only: a redirect to http would fetch in the clear what
// was asked for over TLS.
TEST_F(HttpFiles, HttpsIsRedirectedToHttpsOnly) {
  StartServer(true);
  MakeRamp("ramp.wav", 1000);
  const int plainPort = FreeLoopbackPort();
  PeerProcess plain;
  // Without the extra argument the same script speaks plain HTTP from the same directory. The ramp
  // file does exist there, so a missing file cannot be what makes the redirect fail.
  ASSERT_TRUE(plain.Start("python3", {dir_.File("server.py"), dir_.Path(), std::to_string(plainPort)},
                          dir_.File("plain.out")));
  ASSERT_TRUE(WaitUntil([&] { return PortAccepts(plainPort); }, 60));
  NetOptions trusted;
  trusted.caFile = dir_.File("cert.pem");
  // The redirect that stays on https works, which shows that the failure expected next comes from
  // the change of scheme.
  EXPECT_EQ(OpenRemoteFileChannel(Url("goto/" + Url("ramp.wav")), {}, trusted)->LengthBytes(), 1000 * 8);
  const std::string toPlain = Url("goto/http://127.0.0.1:" + std::to_string(plainPort) + "/ramp.wav");
  EXPECT_THROW(OpenRemoteFileChannel(toPlain, {}, trusted), AudioError);
}

TEST_F(HttpFiles, RemoteFileIsFiniteAndSeekableWithItsLength) {
  StartServer(false);
  MakeRamp("ramp.wav", 20000);
  auto channel = OpenRemoteFileChannel(Url("ramp.wav"));
  EXPECT_EQ(channel->LengthBytes(), 20000 * 8);
  channel->SetPositionBytes(12345 * 8);
  std::vector<float> got(100 * 2);
  ASSERT_EQ(channel->GetData(got.data(), 100 * 8), 100 * 8);
  for (int64_t f = 0; f < 100; ++f) ASSERT_EQ(got[f * 2], RampValue(12345 + f, 0));
  auto file = RemoteFile::Open(Url("ramp.wav"));
  // Length counts the bytes of the file as transferred, header included, whereas LengthBytes above
  // counts the decoded audio, 160000 bytes.
  EXPECT_EQ(file->Length(), static_cast<int64_t>(fixtures::ReadFileBytes(dir_.File("www/ramp.wav")).size()));
}

TEST_F(HttpFiles, MissingRemoteFileFailsToOpen) {
  StartServer(false);
  try {
    // The server answers 404 with an error page; that has to surface as a failed open and not as
    // data to decode.
    OpenRemoteFileChannel(Url("nothing.mp3"));
    FAIL() << "opened a missing file";
  } catch (const AudioError& e) {
    EXPECT_EQ(e.Code(), ErrorCode::CannotOpenFile) << e.what();
  }
}

}  // namespace
}  // namespace velora::audio::test
