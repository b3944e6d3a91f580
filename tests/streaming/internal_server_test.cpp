// The built-in streaming server connection, rendered offline: its encoder's stream served on
// loopback to curl, read back by ffprobe; its failures; the socket it listens on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "audiolib/decode_channel.h"
#include "audiolib/fixtures.h"
#include "audiolib/idle_connections.h"
#include "audiolib/mixer.h"
#include "audiolib/split_stream.h"
#include "audiolib/peer_process.h"
#include "framework/xml_document.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "streaming/internal_server_connection.h"
#include "streaming_test_support.h"

namespace velora::test {
namespace {

using audio::test::PeerProcess;

class InternalServerTest : public ::testing::Test {
protected:
  // StartStreaming gets no parts here, so the instance has no streaming mixer of its own; the
  // connection is fed from the mixer of TPulledMaster instead.
  void SetUp() override {
    fx.StartStreaming();
    pulled = std::make_unique<TPulledMaster>(fx);
    master = pulled->mixer;
  }
  // The connection is stopped and released before the master it reads from, and the master
  // reference before the object that supplied it. The null check covers a test that fails before
  // it has made a connection.
  void TearDown() override {
    if (connection) connection->SetActive(false);
    connection.reset();
    master.reset();
    pulled.reset();
  }
  // A connection on the master, listening on `host` at a free port.
  void Make(const QString& host, TBassStreamingFormat format = TBassStreamingFormat::sfMP3) {
    // Leaves the connection inactive so that a test can still change the port or the encoder
    // command before SetActive(true). A second call replaces the connection of the first.
    connection = CreateObject<TInternalServerEncoderConnection>(fx.instance);
    connection->SetText(TBassEncText::Hostname, host);
    connection->SetPort(0);
    connection->SetAudioFormat(format);
    connection->SetEncoderStream(master);
  }
  // 30 s of a tone on the master, served in MP3 on loopback.
  void ServeTone() {
    // A failed ASSERT returns from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    for (const char* tool : {"lame", "curl", "ffprobe"}) ASSERT_TRUE(audio::fixtures::HaveProgram(tool)) << tool;
    const std::string tone = fx.TempFile("tone.wav");
    // The tone is much longer than the 3 or 4 s the tests render, so the source does not run out
    // during a measurement.
    audio::fixtures::MakeSine(tone, audio::fixtures::Format::Wav, {30.0, 44100, 2, 440.0, -6.0});
    master->GetMixerChannel()->AddSource(audio::DecodeChannel::OpenFile(tone));
    Make(QStringLiteral("127.0.0.1"));
    connection->SetActive(true);
    ASSERT_EQ(connection->GetState(), TEncoderConnectionState::ecsConnected);
    ASSERT_GT(connection->ListeningPort(), 0);
  }
  // Valid only while the connection is active, because ListeningPort is 0 after a disconnect.
  std::string Url() { return "http://127.0.0.1:" + std::to_string(connection->ListeningPort()) + "/"; }
  // Renders `ms` of the master in 100 ms steps, at about four times real time.
  void RenderPaced(int ms) {
    // The pauses let the encoder process and the server keep up with the offline render. 4000 ms
    // take 40 steps and so at least 40 * 25 ms = 1 s; a length that is no multiple of 100 is
    // rounded up, 250 ms to 300 ms.
    for (int done = 0; done < ms; done += 100) {
      fx.NoAudio().RenderMs(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }

  // Declared first and so destroyed last, after everything below that was created on its instance.
  TStreamingFixture fx;
  std::unique_ptr<TPulledMaster> pulled;
  Ref<IBassMixer> master;
  Ref<TInternalServerEncoderConnection> connection;
};

// The second argument counts only for sfCustom; "x/y" shows that the other formats ignore it.
TEST(InternalServerContentTypes, FollowTheFormat) {
  EXPECT_EQ(StreamContentType(TBassStreamingFormat::sfMP3, "x/y"), "audio/mpeg");
  EXPECT_EQ(StreamContentType(TBassStreamingFormat::sfOggVorbis, "x/y"), "application/ogg");
  EXPECT_EQ(StreamContentType(TBassStreamingFormat::sfOpus, "x/y"), "audio/ogg");
  EXPECT_EQ(StreamContentType(TBassStreamingFormat::sfCustom, "audio/aac"), "audio/aac");
}

TEST_F(InternalServerTest, ServesTheEncodedDownmixToEveryListener) {
  VELORA_REQUIRE_SOX();
  ASSERT_NO_FATAL_FAILURE(ServeTone());

  PeerProcess first, second;
  const std::string a = fx.TempFile("a.mp3"), b = fx.TempFile("b.mp3");
  ASSERT_TRUE(first.Start("curl", {"-s", "-o", a, Url()}, fx.TempFile("curl-a.log")));
  ASSERT_TRUE(second.Start("curl", {"-s", "-D", fx.TempFile("b.headers"), "-o", b, Url()}, fx.TempFile("curl-b.log")));
  // Nothing is rendered until both clients count as listeners. If one joined later it would miss
  // the start of the stream, and the byte comparison below would fail.
  ASSERT_TRUE(audio::test::WaitUntil([&] { return connection->ServerListenerCount() == 2; }, 20));
  RenderPaced(4000);
  // Gives the audio still in the encoder and on its way to the clients time to arrive before the
  // server closes.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  connection->SetActive(false);  // the server closes: curl ends
  EXPECT_EQ(connection->ListeningPort(), 0);
  EXPECT_TRUE(audio::test::WaitUntil([&] { return !first.Running() && !second.Running(); }, 20));

  const auto bytesA = audio::fixtures::ReadFileBytes(a), bytesB = audio::fixtures::ReadFileBytes(b);
  // 128 kbit/s are 16000 bytes per second, so 4 s are about 64000 bytes; the bound of 48000 leaves
  // room for what the encoder still holds at the end.
  EXPECT_GT(bytesA.size(), 3u * 16000) << "about 4 s at 128 kbit/s";
  EXPECT_EQ(bytesA, bytesB) << "both joined before the first byte";
  EXPECT_NEAR(audio::fixtures::ProbeDurationSeconds(a), 4.0, 0.3);
  const auto headers = audio::fixtures::ReadFileBytes(fx.TempFile("b.headers"));
  EXPECT_NE(std::string(headers.begin(), headers.end()).find("Content-Type: audio/mpeg"), std::string::npos);
}

TEST_F(InternalServerTest, AMissingProgramIsAnErrorWithoutRetry) {
  Make(QStringLiteral("127.0.0.1"), TBassStreamingFormat::sfCustom);
  // With sfCustom this text is the encoder's whole command line, and its first word is the program
  // to start. The log message below quotes both.
  connection->SetText(TBassEncText::EncoderOptions, QStringLiteral("velora-no-such-encoder --raw -"));
  connection->SetActive(true);
  EXPECT_EQ(connection->GetState(), TEncoderConnectionState::ecsError);
  EXPECT_EQ(connection->ListeningPort(), 0) << "no server without an encoder";
  QStringList lines;
  ASSERT_TRUE(PumpUntil([&] {
    lines = fx.LogLines().filter(QStringLiteral("Error starting encoding process"));
    return !lines.isEmpty();
  }));
  EXPECT_TRUE(lines.front().contains(
      QStringLiteral("Error starting encoding process \"velora-no-such-encoder --raw -\": velora-no-such-encoder missing?")))
      << lines.front().toStdString();
  // The condition is never true, so this runs for the full 300 ms and gives a retry the chance to
  // show itself.
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(connection->GetState(), TEncoderConnectionState::ecsError) << "no retry";
}

TEST_F(InternalServerTest, APortInUseIsTheServersError) {
  ASSERT_TRUE(audio::fixtures::HaveProgram("lame"));
  // The test occupies a port itself. SOCK_CLOEXEC keeps the descriptor out of the encoder process
  // started below, which would otherwise hold the port open too.
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  // The address was bound with port 0, so the system chose the port; getsockname reads it back in
  // network byte order, hence the ntohs below.
  socklen_t length = sizeof a;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &length);
  Make(QStringLiteral("127.0.0.1"));
  connection->SetPort(ntohs(a.sin_port));
  connection->SetActive(true);
  EXPECT_EQ(connection->GetState(), TEncoderConnectionState::ecsError);
  ASSERT_TRUE(PumpUntil([&] { return !fx.LogLines().filter(QStringLiteral("BASS_Encode_ServerInit")).isEmpty(); }));
  ::close(taken);
}

TEST_F(InternalServerTest, AnEmptyHostListensOnEveryInterfaceAndDisconnectClosesTheSocket) {
  ASSERT_TRUE(audio::fixtures::HaveProgram("lame"));
  ASSERT_TRUE(audio::fixtures::HaveProgram("ss"));
  // The options limit ss to listening TCP sockets, with numeric ports and no header line, so an
  // empty result means that nothing listens on the port.
  const auto listening = [](int port) {
    const std::string out = audio::fixtures::RunChecked("ss", {"-ltnH", "sport = :" + std::to_string(port)});
    return QString::fromStdString(out).simplified();
  };
  for (const char* host : {"", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    Make(QString::fromLatin1(host));
    connection->SetActive(true);
    ASSERT_EQ(connection->GetState(), TEncoderConnectionState::ecsConnected);
    // Kept in a variable because the port is needed again after the disconnect, when ListeningPort
    // no longer gives it.
    const int port = connection->ListeningPort();
    const QString socket = listening(port);
    // An empty host must show up as a wildcard address, which ss prints as "*" or "[::]" depending
    // on the socket.
    if (*host)
      EXPECT_TRUE(socket.contains(QStringLiteral("127.0.0.1:%1").arg(port))) << socket.toStdString();
    else
      EXPECT_TRUE(socket.contains(QStringLiteral("*:%1").arg(port)) || socket.contains(QStringLiteral("[::]:%1").arg(port)))
          << socket.toStdString();
    connection->SetActive(false);
    EXPECT_TRUE(listening(port).isEmpty()) << "closed with the disconnect";
    // Detaches the connection from the master, which lives on into the next round, before Make
    // replaces the connection.
    connection->SetEncoderStream(nullptr);
  }
}

TEST_F(InternalServerTest, ANewConnectionListensOnThisComputerOnlyAndKeepsItsLimit) {
  connection = CreateObject<TInternalServerEncoderConnection>(fx.instance);
  EXPECT_EQ(connection->GetText(TBassEncText::Hostname), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(connection->GetMaxListeners(), 100);
  // Settings without an address (written before there was a default) listen on loopback too; an
  // address stored empty is the operator's choice of every interface.
  auto values = connection->GetConfig();
  // Deleting the key and storing an empty string are different cases: the first falls back to the
  // default, the second is kept as it is.
  values->DeleteKey(BassEncTextKey(TBassEncText::Hostname));
  values->WriteInteger(QStringLiteral("MaxListeners"), 7);
  auto loaded = CreateObject<TInternalServerEncoderConnection>(fx.instance);
  loaded->SetConfig(values);
  EXPECT_EQ(loaded->GetText(TBassEncText::Hostname), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(loaded->GetMaxListeners(), 7);
  values->WriteString(BassEncTextKey(TBassEncText::Hostname), QString());
  loaded->SetConfig(values);
  EXPECT_EQ(loaded->GetText(TBassEncText::Hostname), QString());
}

// Two thousand connections that never ask for anything, on a machine with the common limit of
// 1024 descriptors: the playout still saves its playlist and a real player still gets the stream.
TEST_F(InternalServerTest, ThousandsOfIdleConnectionsStarveNeitherThePlayoutNorTheListeners) {
  VELORA_REQUIRE_SOX();
  // Set before the server starts, so that the encoder, the server and its clients all run under
  // the limit.
  audio::test::ScopedDescriptorLimit limit(1024);
  ASSERT_NO_FATAL_FAILURE(ServeTone());

  audio::test::IdleConnections idle;
  ASSERT_TRUE(idle.Open(uint16_t(connection->ListeningPort()), 2000));
  // A new connection has a limit of 100 listeners, so 100 of the 2000 are held. This count
  // includes clients that have not sent a request, unlike ServerListenerCount, which is awaited
  // below as 1 while the idle ones are still open.
  ASSERT_TRUE(audio::test::WaitUntil([&] { return connection->ServerClientCount() == 100; }, 30));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // what still waited to be taken
  EXPECT_EQ(connection->ServerClientCount(), 100) << "no more than \"MaxListeners\"";

  Ref<IPlaylist> playlist = fx.instance->GetFactory()->CreatePlaylist();
  for (int i = 0; i < 50; ++i) {
    auto song = CreateObject<TFilePlaylistItem>(fx.instance);
    song->SetFilename(QStringLiteral("/music/%1.mp3").arg(i));
    playlist->Add(song);
  }
  const QString saved = QString::fromStdString(fx.TempFile("morning.vrp"));
  // Saving has to open a file, which fails if the idle connections have used up the process's
  // descriptors. Finding 49.mp3, the last of the items 0 to 49, shows that the list was written to
  // its end.
  EXPECT_NO_THROW(playlist->GetXMLDoc()->SaveToFile(saved, true));
  const auto file = audio::fixtures::ReadFileBytes(fx.TempFile("morning.vrp"));
  EXPECT_NE(std::string(file.begin(), file.end()).find("/music/49.mp3"), std::string::npos);

  PeerProcess player;
  const std::string heard = fx.TempFile("heard.mp3");
  // The player arrives when the idle clients already fill the limit, so they must not keep it out.
  ASSERT_TRUE(player.Start("curl", {"-s", "-o", heard, Url()}, fx.TempFile("curl.log")));
  ASSERT_TRUE(audio::test::WaitUntil([&] { return connection->ServerListenerCount() == 1; }, 20));
  RenderPaced(3000);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  connection->SetActive(false);
  EXPECT_TRUE(audio::test::WaitUntil([&] { return !player.Running(); }, 20));
  // 3 s are about 48000 bytes, and the bound is 32000.
  EXPECT_GT(audio::fixtures::ReadFileBytes(heard).size(), 2u * 16000) << "about 3 s at 128 kbit/s";
  EXPECT_NEAR(audio::fixtures::ProbeDurationSeconds(heard), 3.0, 0.5);
  // Closed only now, so that the idle connections press on the server during the whole playback.
  idle.Close();
}

}  // namespace
}  // namespace velora::test
