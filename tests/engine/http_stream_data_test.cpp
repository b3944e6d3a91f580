// Network stream data against a real icecast2 server on 127.0.0.1, in real time: one download per
// exact URL, title metadata, connection loss with retries and reconnection, the registry's
// handling of an object whose destruction has begun, and what may be opened at all.
//
// Real time against outside peers: the tests wait for conditions with generous limits and assert
// order and rough sizes only, never how fast something happened.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "audiolib/icecast_server.h"
#include "audiolib/mixer.h"
#include "audiolib/peer_process.h"
#include "engine/http_stream_data.h"
#include "engine_test_support.h"
#include "framework/message.h"
#include "framework/message_dispatcher.h"
#include "framework/mutex.h"

namespace velora {
namespace {

using audio::test::IcecastServer;
using audio::test::WaitUntil;

bool NotSilent(const std::vector<float>& samples) {
  float peak = 0;
  for (float v : samples) peak = std::max(peak, std::abs(v));
  return peak > 0.05f;  // ffmpeg's sine peaks at 1/8
}

// An engine instance in real time (the no-audio output pulls at the pace of the clock) with short
// network buffers, so that a stream opens within a second.
class HTTPStreamDataTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine_.WriteSetting(ccBASS, QStringLiteral("General"), QStringLiteral("NetworkBuffer"), QStringLiteral("1000"));
    engine_.WriteSetting(ccBASS, QStringLiteral("General"), QStringLiteral("NetworkPreBuffer"), QStringLiteral("50"));
    engine_.WriteSetting(ccBASS, QStringLiteral("General"), QStringLiteral("NetworkConnectionTimeout"),
                         QStringLiteral("3000"));
    engine_.WriteSetting(ccBASS, QStringLiteral("General"), QStringLiteral("NetworkReadTimeout"), QStringLiteral("3000"));
    engine_.Start();
  }
  void TearDown() override {
    for (TMessageHandle handle : observers_) engine_.instance->GetMessageDispatcher()->DeleteQueue(handle);
  }

  // Records the change messages of `data` from now on.
  std::shared_ptr<test::TMessageRecorder> Observe(const Ref<IBassStreamData>& data) {
    auto recorder = std::make_shared<test::TMessageRecorder>();
    const TMessageHandle handle = engine_.instance->GetMessageDispatcher()->CreateQueue(recorder->Proc(), false);
    observers_.push_back(handle);
    recorders_.push_back(recorder);
    data->AddObserver(handle);
    return recorder;
  }


  // Some audio of a client stream, read as its listener's mixer would.
  static std::vector<float> Pull(audio::Handle client, int64_t frames) {
    std::vector<float> samples(frames * 2);
    auto channel = audio::Channel::FromHandle(client);
    EXPECT_TRUE(channel);
    if (channel) channel->GetData(samples.data(), frames * 8);
    return samples;
  }

  test::TEngineFixture engine_{false};
  std::vector<TMessageHandle> observers_;
  std::vector<std::shared_ptr<test::TMessageRecorder>> recorders_;
};

// The same with an icecast2 server running.
class HTTPStreamDataIcecast : public HTTPStreamDataTest {
protected:
  void SetUp() override {
    if (!IcecastServer::Available())
      GTEST_SKIP() << "icecast2, ffmpeg or curl is not installed (scripts/setup installs them)";
    ASSERT_NO_FATAL_FAILURE(ice_.Start());
    HTTPStreamDataTest::SetUp();
  }
  QString Mount(const std::string& suffix = {}) const {
    return QString::fromStdString(ice_.Base() + "/velora.mp3" + suffix);
  }
  IcecastServer ice_;
};

TEST_F(HTTPStreamDataIcecast, OneURLIsOneDownloadAndLetterCaseMakesAnother) {
  Ref<IBassStreamData> first = GetHTTPStreamData(engine_.instance, Mount("?relay=a"));
  Ref<IBassStreamData> second = GetHTTPStreamData(engine_.instance, Mount("?relay=a"));
  ASSERT_EQ(first, second);
  const audio::Handle a = first->GetClientStream(0);
  const audio::Handle b = second->GetClientStream(0);
  ASSERT_NE(a, b);
  EXPECT_TRUE(WaitUntil([&] { return ice_.Listeners() == 1; }, 30));
  // Both listeners get the stream (starting with the pre-buffer, not silence).
  EXPECT_TRUE(NotSilent(Pull(a, 11025)));
  EXPECT_TRUE(NotSilent(Pull(b, 11025)));
  EXPECT_EQ(ice_.Listeners(), 1) << "two listeners of one URL share one download";

  Ref<IBassStreamData> other = GetHTTPStreamData(engine_.instance, Mount("?relay=A"));
  EXPECT_NE(other, first);
  EXPECT_EQ(Supports<IBassHTTPStreamData>(other)->GetURL(), Mount("?relay=A"));
  EXPECT_TRUE(WaitUntil([&] { return ice_.Listeners() == 2; }, 30)) << "URLs differing in letter case are two";

  // The registry keeps nobody alive: once the listeners are gone, so are the downloads.
  first->FreeClientStream(a);
  second->FreeClientStream(b);
  first.reset();
  second.reset();
  other.reset();
  EXPECT_TRUE(WaitUntil([&] { return ice_.Listeners() == 0; }, 30));
}

TEST_F(HTTPStreamDataIcecast, EachNewTitleGivesOneMessageARepeatedOneNone) {
  ASSERT_NO_FATAL_FAILURE(ice_.SetTitle("Before"));
  Ref<IBassStreamData> data = GetHTTPStreamData(engine_.instance, Mount());
  EXPECT_TRUE(data->HasDynamicTitle());
  EXPECT_TRUE(WaitUntil([&] { return data->GetDynamicTitle() == QStringLiteral("Before"); }, 30))
      << data->GetDynamicTitle().toStdString();
  auto recorder = Observe(data);
  const QString kType = QStringLiteral("STREAMDATA_SONGTITLE");
  for (const char* title : {"Velora One", "Velora Two", "Velora Three"}) {
    ASSERT_NO_FATAL_FAILURE(ice_.SetTitle(title));
    ASSERT_TRUE(WaitUntil([&] { return recorder->Has(kType, QString::fromUtf8(title)); }, 30)) << title;
    EXPECT_EQ(data->GetDynamicTitle(), QString::fromUtf8(title));
  }
  // The same title again, then time for a few more metadata blocks (one a second): no message.
  ASSERT_NO_FATAL_FAILURE(ice_.SetTitle("Velora Three"));
  WaitUntil([] { return false; }, 3);
  const std::vector<QVariant> expected{QStringLiteral("Velora One"), QStringLiteral("Velora Two"),
                                       QStringLiteral("Velora Three")};
  EXPECT_EQ(recorder->DataOf(kType), expected);
}

TEST_F(HTTPStreamDataIcecast, LostConnectionIsRetriedEverySecondUntilTheStreamIsBack) {
  // The URL carries user information, which no text that leaves the object may show.
  const QString url = QStringLiteral("http://relay:s3cretPw@127.0.0.1:%1/velora.mp3").arg(ice_.Port());
  ASSERT_NO_FATAL_FAILURE(ice_.SetTitle("Live One"));
  Ref<IBassStreamData> data = GetHTTPStreamData(engine_.instance, url);
  auto* http = dynamic_cast<TBassHTTPStreamData*>(data.get());
  ASSERT_TRUE(http);
  EXPECT_EQ(http->GetURL(), url);
  EXPECT_EQ(data->GetDescription(), QStringLiteral("http://***@127.0.0.1:%1/velora.mp3").arg(ice_.Port()));
  ASSERT_TRUE(WaitUntil([&] { return data->GetDynamicTitle() == QStringLiteral("Live One"); }, 30));
  const audio::Handle client = data->GetClientStream(0);
  auto recorder = Observe(data);
  const QString kLost = QStringLiteral("STREAMDATA_CONNECTIONLOST");

  ice_.StopSource();
  ASSERT_TRUE(WaitUntil([&] { return recorder->DataOf(kLost).size() >= 4; }, 60)) << recorder->Names().join(' ').toStdString();
  const std::vector<QVariant> lost = recorder->DataOf(kLost);
  EXPECT_EQ(lost[0].toLongLong(), 0) << "the loss itself";
  for (size_t i = 1; i < lost.size(); ++i) {
    // About a second more per failed retry: never less than the retry interval (less a little for
    // the tick's granularity); no upper bound but a generous one, since a loaded machine is slow.
    EXPECT_GE(lost[i].toLongLong() - lost[i - 1].toLongLong(), 950) << i;
    EXPECT_LE(lost[i].toLongLong(), 60000) << i;
  }
  EXPECT_FALSE(http->IsConnected());
  const QString failure = data->GetDynamicTitle();
  EXPECT_TRUE(failure.startsWith(QStringLiteral("BASS_StreamCreateURL: "))) << failure.toStdString();

  ASSERT_NO_FATAL_FAILURE(ice_.StartSource());
  ASSERT_TRUE(WaitUntil([&] { return recorder->Has(QStringLiteral("CONNECTION_ESTABLISHED"), QVariant()); }, 60));
  EXPECT_TRUE(http->IsConnected());
  EXPECT_FALSE(data->GetDynamicTitle().startsWith(QStringLiteral("BASS_")));
  ASSERT_NO_FATAL_FAILURE(ice_.SetTitle("Live Two"));
  EXPECT_TRUE(WaitUntil([&] { return data->GetDynamicTitle() == QStringLiteral("Live Two"); }, 30));
  // Nothing is lost after the reconnection, and the listener from before hears the stream again
  // without asking: once its old reader has played out, the new one plays.
  const size_t lostCount = recorder->DataOf(kLost).size();
  auto clientMixer = std::dynamic_pointer_cast<audio::Mixer>(audio::Channel::FromHandle(client));
  ASSERT_TRUE(clientMixer);
  // Pulled at about the pace of real time (50 ms a poll), as the listener's output would.
  size_t sources = 0;
  bool silent = true;
  EXPECT_TRUE(WaitUntil(
      [&] {
        silent = !NotSilent(Pull(client, 2205));
        sources = clientMixer->Sources().size();
        return sources == 1 && !silent;
      },
      30))
      << "readers in the client: " << sources << ", last pull silent: " << silent;
  EXPECT_EQ(recorder->DataOf(kLost).size(), lostCount);

  // The warnings, in order, with the URL but without its user information.
  const QString safe = QStringLiteral("http://***@127.0.0.1:%1/velora.mp3").arg(ice_.Port());
  const QStringList lines = engine_.LogLines();
  QStringList warnings;
  for (const QString& line : lines)
    if (line.contains(safe)) warnings << line;
  ASSERT_GE(warnings.size(), 3) << lines.join('\n').toStdString();
  EXPECT_EQ(warnings.first(), QStringLiteral("Stream connection to %1 lost").arg(safe));
  const QRegularExpression unable(QStringLiteral("^Unable to reconnect to %1 after \\d+ milliseconds: BASS_StreamCreateURL: .+$")
                                      .arg(QRegularExpression::escape(safe)));
  EXPECT_TRUE(unable.match(warnings[1]).hasMatch()) << warnings[1].toStdString();
  const QRegularExpression reconnected(
      QStringLiteral("^Reconnected to %1 after \\d+ milliseconds$").arg(QRegularExpression::escape(safe)));
  EXPECT_TRUE(reconnected.match(warnings.last()).hasMatch()) << warnings.last().toStdString();
  for (const QString& line : lines) EXPECT_FALSE(line.contains(QStringLiteral("s3cretPw"))) << line.toStdString();
  data->FreeClientStream(client);
}

TEST_F(HTTPStreamDataIcecast, AnObjectWhoseDestructionHasBegunIsNeverHandedOut) {
  Ref<IBassStreamData> dying = GetHTTPStreamData(engine_.instance, Mount());
  const IBassStreamData* raw = dying.get();
  std::weak_ptr<IBassStreamData> watch = dying;
  // The destruction of the last reference stops at the object's lock, held here (through the lock
  // itself, which outlives the object), while a player asks for the same URL.
  Ref<IMutex> lock = std::dynamic_pointer_cast<TBassHTTPStreamData>(dying)->GetMutex();
  lock->Lock();
  std::thread release([&] { dying.reset(); });
  ASSERT_TRUE(WaitUntil([&] { return watch.expired(); }, 30));
  Ref<IBassStreamData> fresh = GetHTTPStreamData(engine_.instance, Mount());
  EXPECT_NE(fresh.get(), raw);
  EXPECT_FALSE(std::dynamic_pointer_cast<TBassHTTPStreamData>(fresh)->IsDeleting());
  EXPECT_TRUE(std::dynamic_pointer_cast<TBassHTTPStreamData>(fresh)->IsConnected());
  lock->Unlock();
  release.join();
  // The dying object took only its own entry with it.
  EXPECT_EQ(GetHTTPStreamData(engine_.instance, Mount()), fresh);
  const audio::Handle client = fresh->GetClientStream(0);
  EXPECT_TRUE(NotSilent(Pull(client, 11025)));
  fresh->FreeClientStream(client);
}

TEST_F(HTTPStreamDataTest, WhatCannotBeOpenedRaisesTheLibraryError) {
  const QString refused = QStringLiteral("http://127.0.0.1:%1/live").arg(audio::test::FreeLoopbackPort());
  for (const QString& url : {refused, QStringLiteral("file:///etc/passwd"), QStringLiteral("/etc/passwd")}) {
    SCOPED_TRACE(url.toStdString());
    try {
      GetHTTPStreamData(engine_.instance, url);
      ADD_FAILURE() << "opened";
    } catch (const EBassAudio& e) {
      EXPECT_TRUE(e.Message().startsWith(QStringLiteral("BASS_StreamCreateURL: "))) << e.Message().toStdString();
    }
  }
  // A failed opening leaves nothing behind: the next try opens again (and fails again).
  EXPECT_THROW(GetHTTPStreamData(engine_.instance, refused), EBassAudio);
}

// Files served over HTTP by python3's own server from a private folder.
class HTTPStreamDataFiles : public HTTPStreamDataTest {
protected:
  void SetUp() override {
    if (audio::fixtures::FindProgram("python3").empty()) GTEST_SKIP() << "python3 is not installed";
    chmod(dir_.Path().c_str(), 0755);
    port_ = audio::test::FreeLoopbackPort();
    ASSERT_TRUE(server_.Start("python3", {"-m", "http.server", std::to_string(port_), "--bind", "127.0.0.1",
                                          "--directory", dir_.Path()},
                              dir_.File("http.out")));
    ASSERT_TRUE(WaitUntil([&] { return audio::test::PortAccepts(port_); }, 60));
    HTTPStreamDataTest::SetUp();
  }
  QString Url(const char* name) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port_).arg(name); }

  audio::fixtures::TempDir dir_;
  int port_ = 0;
  audio::test::PeerProcess server_;
};

TEST_F(HTTPStreamDataFiles, AServedPlaylistIsFollowedToNetworkAddressesOnly) {
  std::ofstream(dir_.File("local.m3u")) << "#EXTM3U\n/etc/passwd\nfile:///etc/passwd\n";
  std::ofstream(dir_.File("local.pls")) << "[playlist]\nNumberOfEntries=1\nFile1=/etc/passwd\n";
  for (const char* name : {"local.m3u", "local.pls"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(GetHTTPStreamData(engine_.instance, Url(name)), EBassAudio);
  }
}

TEST_F(HTTPStreamDataFiles, AStreamThatEndedWhileOpeningCountsAsLost) {
  if (audio::fixtures::FindProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  // Shorter than the pre-buffer: the whole download is over before the stream counts as open.
  audio::fixtures::RunChecked("ffmpeg", {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                         "sine=frequency=440:duration=0.3", "-ac", "2", "-c:a", "libmp3lame",
                                         dir_.File("short.mp3")});
  Ref<IBassStreamData> data = GetHTTPStreamData(engine_.instance, Url("short.mp3"));
  auto recorder = Observe(data);
  // Each opening ends at once again, so the loss comes round every retry.
  EXPECT_TRUE(WaitUntil(
      [&] {
        return recorder->Has(QStringLiteral("CONNECTION_ESTABLISHED"), QVariant()) &&
               recorder->Has(QStringLiteral("STREAMDATA_CONNECTIONLOST"), 0);
      },
      60))
      << recorder->Names().join(' ').toStdString();
}

}  // namespace
}  // namespace velora
