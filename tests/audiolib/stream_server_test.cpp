// The built-in streaming server on loopback: listeners connect with plain sockets, as players do;
// the stream is fed as an encoder would feed it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <thread>

#include "audiolib/audio_error.h"
#include "audiolib/encode/stream_server.h"
#include "fixtures.h"
#include "idle_connections.h"
#include "peer_process.h"

namespace velora::audio::test {
namespace {

// A socket connected to the server at 127.0.0.1:port; false in `connected` when it could not.
int ConnectLoopback(uint16_t port, bool& connected) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  return fd;
}

// A listener: connects, asks for "/", and reads what comes, without the response header.
class Listener {
public:
  explicit Listener(uint16_t port) {
    fd_ = ConnectLoopback(port, connected_);
    const std::string request = "GET / HTTP/1.0\r\nIcy-MetaData: 0\r\n\r\n";
    if (connected_) connected_ = ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
  }
  ~Listener() { ::close(fd_); }
  bool Connected() const { return connected_; }
  // Reads for `ms` (or until the server closes); true when the server closed.
  bool Read(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, int(left.count())) <= 0) continue;
      uint8_t buffer[8192];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return true;
      raw_.insert(raw_.end(), buffer, buffer + n);
    }
  }
  size_t Received() const { return raw_.size(); }
  std::string Header() const {
    const std::string text(raw_.begin(), raw_.end());
    const size_t end = text.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : text.substr(0, end);
  }
  std::vector<uint8_t> Body() const {
    const size_t end = Header().size();
    return end == 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(raw_.begin() + long(end) + 4, raw_.end());
  }

private:
  int fd_ = -1;
  bool connected_ = false;
  std::vector<uint8_t> raw_;
};

std::vector<uint8_t> Counting(size_t from, size_t bytes) {
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = uint8_t((from + i) * 7 % 251);
  return data;
}

std::unique_ptr<StreamServer> Loopback(StreamServerOptions options = {}) {
  options.address = "127.0.0.1:0";
  return StreamServer::Start(options);
}

TEST(StreamServer, ANewListenerGetsTheLastBurstThenTheStreamAsItComes) {
  auto server = Loopback();
  const auto early = Counting(0, 100000);
  server->Feed(early.data(), early.size());
  Listener first(server->Port()), second(server->Port());
  ASSERT_TRUE(first.Connected());
  first.Read(300);
  second.Read(300);
  EXPECT_NE(first.Header().find("200 OK"), std::string::npos) << first.Header();
  EXPECT_NE(first.Header().find("Content-Type: audio/mpeg"), std::string::npos);
  EXPECT_EQ(first.Body(), Counting(100000 - 4000, 4000)) << "the last 4000 bytes, no more";
  EXPECT_EQ(server->ListenerCount(), 2);

  const auto more = Counting(100000, 3000);
  server->Feed(more.data(), more.size());
  first.Read(300);
  second.Read(300);
  EXPECT_EQ(first.Body(), Counting(96000, 7000)) << "then the stream as it comes";
  EXPECT_EQ(second.Body(), first.Body()) << "two listeners get the same stream";

  server->Stop();
  EXPECT_TRUE(first.Read(2000)) << "stopping closes every listener";
  EXPECT_EQ(server->ListenerCount(), 0);
}

TEST(StreamServer, AListenerThatStopsReadingIsDroppedWhileTheOthersGoOn) {
  auto server = Loopback();
  Listener stalled(server->Port()), reading(server->Port());
  ASSERT_TRUE(stalled.Connected() && reading.Connected());
  reading.Read(200);
  stalled.Read(200);  // answered, then never read again
  // Far more than the socket buffers and the server's 40000 bytes: the stalled one falls behind.
  size_t fed = 0;
  for (int block = 0; block < 2000 && server->DroppedListeners() == 0; ++block) {
    const auto data = Counting(fed, 8000);
    server->Feed(data.data(), data.size());  // never waits for a listener
    fed += data.size();
    // The reading listener takes what was fed before more comes: a fixed pace could leave it
    // behind too on a slow machine (or under a race detector), and it would rightly be dropped.
    for (int wait = 0; wait < 1000 && reading.Received() < fed; ++wait) reading.Read(5);
  }
  reading.Read(300);
  EXPECT_EQ(server->DroppedListeners(), 1);
  EXPECT_EQ(server->ListenerCount(), 1);
  EXPECT_EQ(reading.Body(), Counting(0, fed)) << "the reading listener got everything";
}

TEST(StreamServer, ATakenPortOrABadAddressIsAnError) {
  auto server = Loopback();
  StreamServerOptions options;
  options.address = "127.0.0.1:" + std::to_string(server->Port());
  EXPECT_THROW(StreamServer::Start(options), AudioError);
  options.address = "no-port";
  EXPECT_THROW(StreamServer::Start(options), AudioError);
}

// An Ogg stream joined late decodes: the header pages come first, then whole pages.
TEST(StreamServer, ALateListenerOfAnOggStreamCanDecodeIt) {
  fixtures::TempDir dir;
  struct Case {
    fixtures::Format format;
    const char* name;
  } const cases[] = {{fixtures::Format::OggVorbis, "a.ogg"}, {fixtures::Format::Opus, "a.opus"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!fixtures::HaveProgram(fixtures::ToolFor(c.format))) {
      ADD_FAILURE() << fixtures::ToolFor(c.format) << " is not installed (scripts/setup installs it)";
      continue;
    }
    const std::string file = dir.File(c.name);
    fixtures::MakeSine(file, c.format, {20.0, 44100, 2, 440.0, -3.0});
    const auto stream = fixtures::ReadFileBytes(file);
    StreamServerOptions options;
    options.oggPages = true;
    options.contentType = "application/ogg";
    auto server = Loopback(options);
    // Ten seconds in, fed in odd-sized pieces as a pipe delivers them.
    const size_t joinAt = stream.size() / 2;
    for (size_t at = 0; at < joinAt; at += 1000)
      server->Feed(stream.data() + at, std::min<size_t>(1000, joinAt - at));
    Listener late(server->Port());
    late.Read(200);
    // A listener more than the server's buffer behind is dropped, as it should be; this one keeps
    // up (within half that buffer) however slowly a loaded machine runs the server's thread.
    size_t fedSinceJoin = 0;
    for (size_t at = joinAt; at < stream.size(); at += 700) {
      const size_t piece = std::min<size_t>(700, stream.size() - at);
      server->Feed(stream.data() + at, piece);
      fedSinceJoin += piece;
      late.Read(1);
      for (int wait = 0; wait < 5000 && late.Received() + 20000 < fedSinceJoin; ++wait) late.Read(1);
    }
    late.Read(500);  // the rest, before the server closes
    EXPECT_EQ(server->DroppedListeners(), 0);
    server->Stop();
    late.Read(2000);
    const auto body = late.Body();
    ASSERT_GT(body.size(), 4u);
    EXPECT_EQ(std::string(body.begin(), body.begin() + 4), "OggS");
    // After the header pages, the stream from a page boundary to its end.
    const std::vector<uint8_t> tail(stream.end() - long(std::min(stream.size(), body.size())), stream.end());
    size_t same = 0;
    while (same < body.size() && same < tail.size() && body[body.size() - 1 - same] == tail[tail.size() - 1 - same]) ++same;
    EXPECT_GT(same + 8000, body.size()) << "the header pages are small, the rest is the stream's end";
    // An Ogg page can hold a second of audio: the listener starts at the first page that is
    // whole after it joined, within the second half.
    EXPECT_LT(same, stream.size() / 2 + 1000);
    const double seconds = 20.0 * double(same) / double(stream.size());
    EXPECT_GT(seconds, 5.0);
    const std::string heard = dir.File(std::string("late-") + c.name);
    std::ofstream(heard, std::ios::binary).write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
    const std::string wav = heard + ".wav";
    const auto decoded = fixtures::Run("ffmpeg", {"-v", "error", "-i", heard, "-y", wav});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_TRUE(decoded.err.empty()) << decoded.err;
    EXPECT_NEAR(fixtures::ProbeDurationSeconds(wav), seconds, 1.0) << "everything sent decodes";
  }
}

// A plain connection that sends nothing unless told to.
class Idle {
public:
  explicit Idle(uint16_t port) { fd_ = ConnectLoopback(port, connected_); }
  ~Idle() { ::close(fd_); }
  bool Connected() const { return connected_; }
  // What the server sent until it closed the connection; nullopt while it is still open after `ms`.
  std::optional<std::string> ClosedWithin(int ms) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return got;
      got.append(buffer, size_t(n));
    }
    return std::nullopt;
  }

private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST(StreamServer, AConnectionWithoutARequestIsClosedInTime) {
  StreamServerOptions options;
  options.requestTimeoutMs = 300;
  auto server = Loopback(options);
  Idle idle(server->Port());
  Listener listener(server->Port());
  ASSERT_TRUE(idle.Connected() && listener.Connected());
  ASSERT_TRUE(WaitUntil([&] { return server->ClientCount() == 2 && server->ListenerCount() == 1; }, 10));
  EXPECT_EQ(idle.ClosedWithin(5000), std::string()) << "closed without an answer";
  const auto data = Counting(0, 3000);
  server->Feed(data.data(), data.size());
  EXPECT_FALSE(listener.Read(1500)) << "a listener stays however long it listens";
  EXPECT_EQ(listener.Body(), data);
  EXPECT_EQ(server->ClientCount(), 1);
  EXPECT_EQ(server->RefusedClients(), 1);
}

// When every place is taken, the oldest connection still without a request makes room for a new
// one; when every place is a listener's, the new one is turned away.
TEST(StreamServer, AFullServerMakesRoomFromIdleConnectionsAndTurnsAwayTheRest) {
  StreamServerOptions options;
  options.maxClients = 3;
  auto server = Loopback(options);
  Listener first(server->Port());
  Idle older(server->Port());
  ASSERT_TRUE(WaitUntil([&] { return server->ClientCount() == 2; }, 10));
  Idle newer(server->Port());
  ASSERT_TRUE(WaitUntil([&] { return server->ClientCount() == 3; }, 10));
  Listener second(server->Port());
  EXPECT_EQ(older.ClosedWithin(5000), std::string()) << "the oldest without a request made room";
  ASSERT_TRUE(WaitUntil([&] { return server->ListenerCount() == 2; }, 10));
  EXPECT_FALSE(newer.ClosedWithin(300).has_value()) << "the younger one keeps its place";
  Listener third(server->Port());
  EXPECT_EQ(newer.ClosedWithin(5000), std::string());
  ASSERT_TRUE(WaitUntil([&] { return server->ListenerCount() == 3; }, 10));
  Idle turnedAway(server->Port());
  const auto answer = turnedAway.ClosedWithin(5000);
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->empty() || answer->rfind("HTTP/1.0 503 Service Unavailable\r\n", 0) == 0) << *answer;
  EXPECT_EQ(server->ClientCount(), 3);
  const auto data = Counting(0, 2000);
  server->Feed(data.data(), data.size());
  for (Listener* l : {&first, &second, &third}) {
    l->Read(500);
    EXPECT_EQ(l->Body(), data);
  }
}

// Thousands of connections that never ask for anything, against a process with a small descriptor
// limit and a server whose own limit would not stop them: the process keeps descriptors for its
// files, and a listener still gets the stream.
TEST(StreamServer, IdleConnectionsLeaveTheProcessItsDescriptors) {
  ScopedDescriptorLimit limit(256);
  StreamServerOptions options;
  options.maxClients = 100000;
  options.requestTimeoutMs = 120000;  // they stay
  auto server = Loopback(options);
  IdleConnections idle;
  ASSERT_TRUE(idle.Open(server->Port(), 2000));
  ASSERT_TRUE(WaitUntil([&] { return server->ClientCount() + server->RefusedClients() >= 1900; }, 30))
      << server->ClientCount() << " held, " << server->RefusedClients() << " refused";
  EXPECT_LE(server->ClientCount(), 256 - 64);
  EXPECT_GE(server->ClientCount(), 100) << "held up to what the process can spare";
  std::vector<int> files;
  for (int i = 0; i < 48; ++i) files.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(std::count(files.begin(), files.end(), -1), 0) << "the program's own files still open";
  for (int fd : files)
    if (fd >= 0) ::close(fd);
  Listener listener(server->Port());
  ASSERT_TRUE(listener.Connected());
  ASSERT_TRUE(WaitUntil([&] { return server->ListenerCount() == 1; }, 10))
      << server->ClientCount() << " held, " << server->RefusedClients() << " refused";
  const auto data = Counting(0, 3000);
  server->Feed(data.data(), data.size());
  listener.Read(500);
  EXPECT_EQ(listener.Body(), data);
  idle.Close();
}

}  // namespace
}  // namespace velora::audio::test
