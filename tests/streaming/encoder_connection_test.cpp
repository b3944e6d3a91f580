// Encoder connections: their settings, states and change flags, the list made from the
// configuration, and the down-mix that folds the master's regions onto the connection's channels
// (rendered offline on the silent device).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "application/device_lists.h"
#include "application/logger.h"
#include "audiolib/channel_matrix.h"
#include "audiolib/decode_channel.h"
#include "audiolib/mixer.h"
#include "audiolib/pulse_server.h"
#include "audiolib/split_stream.h"
#include "model/item_test_support.h"
#include "model/simple_items.h"
#include "streaming/local_audio_connection.h"
#include "streaming/streaming_encoder.h"
#include "streaming_test_support.h"

namespace velora::test {
namespace {

// A kind whose sink is a counter: Connect succeeds at once.
class TCountingConnection : public TBaseEncoderConnection {
 public:
  using TBaseEncoderConnection::TBaseEncoderConnection;
  ~TCountingConnection() override { StopBeforeDestruction(); }
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TCountingConnection, TBaseEncoderConnection>(
        {ClassIDAttribute(QStringLiteral("Counting")),
         ClassDescriptionAttribute(QStringLiteral("Counting sink"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  void ForceChannels(int count) { fForcedChannelCount = count; }
  // A changed connection detail, as a kind's setter marks it.
  void TouchDetails() {
    TUpdateScope update(*this);
    fChanged |= cdECConnectionDetails;
  }
  void Listeners(int32_t count) { SetListeners(count); }
  int connects = 0, disconnects = 0;
  // What the mixer passed on (on its message thread, under the connection's lock): "title:region"
  // per item start, "title/immediately" per stream title.
  // Made under the lock, sharing nothing with the lists (a shared copy read here while the
  // message thread appends would race).
  QString Starts() { return Joined(starts); }
  QString Titles() { return Joined(titles); }

 protected:
  void DoItemStarted(const Ref<IPlaylistItem>& item, uint8_t region) override {
    starts << QStringLiteral("%1:%2").arg(item->GetTitle()).arg(region);
  }
  void DoSetStreamTitle(const QString& title, bool immediately) override {
    titles << QStringLiteral("%1/%2").arg(title).arg(immediately);
  }
  void Connect() override {
    ++connects;
    SetState(TEncoderConnectionState::ecsConnected);
  }
  void Disconnect() override { ++disconnects; }

 private:
  QString Joined(const QStringList& list) {
    TReadScope read(*this);
    QString text;
    for (const QString& entry : list)
      text += (text.isEmpty() ? QString() : QStringLiteral(" ")) +
              QString(entry.constData(), entry.size());
    return text;
  }
  QStringList starts, titles;
};

class EncoderConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { fx.StartStreaming(); }

  Ref<TCountingConnection> NewConnection() {
    return CreateObject<TCountingConnection>(fx.instance);
  }

  TStreamingFixture fx;
};

TEST(EncoderConnectionRegions, TextFormRoundTrips) {
  struct Case {
    TSetOfByte set;
    QString text;
  } cases[] = {{ByteSet({0}), "0"},
               {ByteSet({0, 2, 3, 4}), "0, 2-4"},
               {ByteSet({1, 2}), "1-2"},
               {ByteSet({5}), "5"}};
  for (const auto& c : cases) {
    EXPECT_EQ(RegionsToText(c.set), c.text);
    EXPECT_EQ(TextToRegions(c.text), c.set) << c.text.toStdString();
  }
}

TEST_F(EncoderConnectionTest, RegionsAreStoredOnlyWhenNotTheDefault) {
  auto connection = NewConnection();
  EXPECT_EQ(connection->GetRegions(), ByteSet({0}));
  EXPECT_FALSE(connection->GetConfig()->AsStrings()->GetText().contains(QStringLiteral("Regions")));

  connection->SetRegions(ByteSet({0, 2, 3, 4}));
  Ref<IConfigValues> stored = connection->GetConfig();
  EXPECT_EQ(stored->ReadString(QStringLiteral("Regions"), {}), QStringLiteral("0, 2-4"));

  auto copy = NewConnection();
  copy->SetConfig(stored);
  EXPECT_EQ(copy->GetRegions(), ByteSet({0, 2, 3, 4}));

  // A section without the key gives the default again.
  Ref<IConfigValues> bare = connection->GetConfig();
  bare->DeleteKey(QStringLiteral("Regions"));
  copy->SetConfig(bare);
  EXPECT_EQ(copy->GetRegions(), ByteSet({0}));
}

TEST_F(EncoderConnectionTest, CaptionIsTheCustomOneElseTheDescription) {
  auto connection = NewConnection();
  EXPECT_EQ(connection->GetCaption(), QStringLiteral("Counting sink"));
  connection->SetCustomCaption(QStringLiteral("Link to transmitter"));
  EXPECT_EQ(connection->GetCaption(), QStringLiteral("Link to transmitter"));
  EXPECT_EQ(connection->GetConfig()->ReadString(QStringLiteral("CustomCaption"), {}),
            QStringLiteral("Link to transmitter"));
}

TEST_F(EncoderConnectionTest, ChangesCarryTheirFlags) {
  EXPECT_EQ(int(TEncoderConnectionState::ecsConnected), 0);
  EXPECT_EQ(int(TEncoderConnectionState::ecsError), 3);
  auto connection = NewConnection();
  TChangeWatch watch(fx.instance, *connection);
  connection->SetCustomCaption(QStringLiteral("A"));
  connection->SetCustomCaption(QStringLiteral("A"));  // unchanged: nothing
  connection->SetRegions(ByteSet({1}));
  connection->SetActive(true);  // connecting, then connected
  const QStringList seen = watch.Settled();
  ASSERT_EQ(seen.size(), 3) << seen.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(seen[0], QStringLiteral("CHANGE:%1").arg(cdECGeneral));
  EXPECT_EQ(seen[1], QStringLiteral("CHANGE:%1").arg(cdECGeneral));
  EXPECT_TRUE(seen[2].section(QLatin1Char(':'), 1).toUInt() & cdECState) << seen[2].toStdString();
}

TEST_F(EncoderConnectionTest, ActivationConnectsAndChangedDetailsReconnect) {
  auto connection = NewConnection();
  connection->SetActive(false);  // already disconnected: the sink is not touched
  EXPECT_EQ(connection->disconnects, 0);

  connection->SetActive(true);
  EXPECT_EQ(connection->connects, 1);
  EXPECT_EQ(connection->GetState(), TEncoderConnectionState::ecsConnected);

  connection->TouchDetails();
  EXPECT_EQ(connection->disconnects, 1);
  EXPECT_EQ(connection->connects, 2);

  connection->SetActive(false);
  EXPECT_EQ(connection->disconnects, 2);
  EXPECT_EQ(connection->GetState(), TEncoderConnectionState::ecsDisconnected);
  EXPECT_EQ(connection->GetListeners(), 0);
  connection->SetActive(false);
  EXPECT_EQ(connection->disconnects, 2);
}

TEST_F(EncoderConnectionTest, MixerFansItemStartsTitlesAndListenersOutToItsConnections) {
  auto encoder = CreateObject<TBassStreamingEncoder>(fx.instance);
  auto first = NewConnection(), second = NewConnection();
  second->SetRegions(ByteSet({1, 2}));
  encoder->GetConnections()->Add(first);
  encoder->GetConnections()->Add(second);
  const auto broadcast = [&](const char* type, QVariantList data) {
    fx.instance->GetMessageDispatcher()->BroadcastMessage(
        NewMessage(0, QString::fromLatin1(type), std::move(data)));
  };
  const auto start = [&](const char* title, int region) {
    Ref<IPlaylistItem> item = fx.instance->GetFactory()->CreateDummyPlaylistItem();
    item->SetTitle(QString::fromLatin1(title));
    broadcast("ITEM_START", {InterfaceToVariant(item), region});
  };
  start("A", 1);
  start("B", 0);
  broadcast("ITEM_CURRENTTITLE", {QVariant(), 0, QStringLiteral("Now")});
  start("C", 2);
  ASSERT_TRUE(PumpUntil([&] { return second->Starts() == QStringLiteral("A:1 C:2"); }));
  EXPECT_EQ(first->Starts(), QStringLiteral("B:0")) << "only the starts in a connection's regions";
  EXPECT_EQ(first->Titles(), QStringLiteral("Now/0"))
      << "every connection gets the title, not at once";
  EXPECT_EQ(second->Titles(), QStringLiteral("Now/0"));

  // Without forwarding the titles stay with the mixer.
  encoder->SetOptions(0);
  broadcast("ITEM_CURRENTTITLE", {QVariant(), 0, QStringLiteral("Later")});
  start("D", 1);
  ASSERT_TRUE(PumpUntil([&] { return second->Starts() == QStringLiteral("A:1 C:2 D:1"); }));
  EXPECT_EQ(first->Titles(), QStringLiteral("Now/0"));
  EXPECT_EQ(second->Titles(), QStringLiteral("Now/0"));

  // The listener counts: flagged on a change only, summed by the mixer.
  TChangeWatch watch(fx.instance, *first);
  first->Listeners(3);
  first->Listeners(3);
  second->Listeners(4);
  EXPECT_EQ(watch.Settled(), QStringList{QStringLiteral("CHANGE:%1").arg(cdECListeners)});
  EXPECT_EQ(encoder->GetListeners(), 7);
  encoder->GetConnections()->Clear();
  encoder.reset();
}

// A master of `regions` regions of two channels each.
Ref<IBassMixer> NewMaster(const Ref<IInstanceData>& instance, int regions) {
  return CreateObject<TBassMixer>(instance, audio::Mixer::Create(44100, 2 * regions), regions);
}

TEST_F(EncoderConnectionTest, ListReadsNumberedSectionsAndHandsOutItsMaster) {
  Ref<IConfiguration> config = fx.instance->GetConfig();
  config->WriteString(QStringLiteral("encoder"), QStringLiteral("Connection0"),
                      QStringLiteral("Type"), QStringLiteral("LocalAudio"));
  config->WriteString(QStringLiteral("encoder"), QStringLiteral("Connection1"),
                      QStringLiteral("Type"), QStringLiteral("LocalAudio"));
  config->WriteString(QStringLiteral("encoder"), QStringLiteral("Connection1"),
                      QStringLiteral("Regions"), QStringLiteral("1-2"));
  config->WriteString(QStringLiteral("encoder"), QStringLiteral("Connection3"),
                      QStringLiteral("Type"), QStringLiteral("LocalAudio"));

  auto list = CreateObject<TEncoderConnectionList>(fx.instance);
  const Ref<IBassMixer> master = NewMaster(fx.instance, 3);
  list->SetEncoderStream(master);
  list->SetConfig(
      config->ReadMultiSectionValues(QStringLiteral("encoder"), list->GetSectionPrefix()));
  ASSERT_EQ(list->GetCount(), 2) << "reading stops at the first missing number";
  EXPECT_EQ(list->GetItem(1)->GetRegions(), ByteSet({1, 2}));
  auto first = std::dynamic_pointer_cast<TBaseEncoderConnection>(list->GetItem(0));
  EXPECT_EQ(first->GetEncoderStream(), master);
  const auto downmix = first->GetDownmix();
  ASSERT_TRUE(downmix);

  list->SetEncoderStream(master);  // the same master: the down-mix stays
  EXPECT_EQ(first->GetDownmix(), downmix);
  list->SetEncoderStream(nullptr);
  EXPECT_FALSE(first->GetDownmix());
  EXPECT_FALSE(first->GetPlaybackMixer()->GetMixerChannel()->HasSource(*downmix));

  // The configuration pages' copies stay without audio.
  auto passive = TConfigObjectList::CreatePassive<TEncoderConnectionList>(fx.instance);
  passive->SetEncoderStream(master);
  passive->SetConfig(list->GetConfig());
  ASSERT_EQ(passive->GetCount(), 2);
  EXPECT_FALSE(
      std::dynamic_pointer_cast<TBaseEncoderConnection>(passive->GetItem(0))->GetDownmix());
}

// A master of three stereo regions, each carrying its own pair of sines, pulled by the silent
// device as the streaming mixer pulls its master.
class DownmixTest : public EncoderConnectionTest {
 protected:
  void SetUp() override {
    VELORA_REQUIRE_SOX();
    EncoderConnectionTest::SetUp();
    master = NewMaster(fx.instance, 3);
    const auto file = MakeMultiSine(fx.TempFile("regions.wav"), 6, 4.0);  // 100 .. 600 Hz
    master->GetMixerChannel()->AddSource(audio::DecodeChannel::OpenFile(file));
    pull = audio::SplitSource::Of(master->GetMixerChannel())->CreateSplit();
    pull->SetAttribute(audio::Attribute::Volume, 0.0f);
    fx.NoAudio().MixerChannel()->AddSource(pull);
  }
  void TearDown() override {
    if (pull) fx.NoAudio().MixerChannel()->RemoveSource(*pull);
  }

  // What the connection's sink reads over one second (after the first 100 ms), and what the
  // silent device rendered meanwhile.
  struct Heard {
    std::vector<float> sink;
    double rendered = 0;  // largest rendered sample
  };
  Heard Listen(TBaseEncoderConnection& connection) {
    Heard heard;
    const auto downmix = connection.GetDownmix();
    const int channels = downmix->ChannelCount();
    bool recording = false;
    const audio::DspId tap = downmix->SetDsp(
        [&](float* samples, int frames, int) {
          if (recording)
            heard.sink.insert(heard.sink.end(), samples, samples + size_t(frames) * channels);
        },
        -10000);
    fx.NoAudio().RenderMs(100);
    recording = true;
    fx.NoAudio().RenderMs(1000, [&](const float* samples, int64_t frames) {
      for (int64_t i = 0; i < frames * 2; ++i)
        heard.rendered = std::max<double>(heard.rendered, std::fabs(samples[i]));
    });
    downmix->RemoveDsp(tap);
    return heard;
  }
  // The sine of region r's left and right channels, as sox made them (-3 dBFS).
  static double Left(int region) { return 100.0 * (2 * region + 1); }
  static double Right(int region) { return 100.0 * (2 * region + 2); }

  Ref<IBassMixer> master;
  std::shared_ptr<audio::SplitChannel> pull;
};

TEST_F(DownmixTest, CarriesTheSelectedRegionsOnly) {
  const double unity = std::pow(10.0, -3.0 / 20.0);
  struct Case {
    TSetOfByte regions;
    std::vector<int> heard;  // regions whose tones the sink gets
  } cases[] = {{ByteSet({0}), {0}}, {ByteSet({1, 2}), {1, 2}}, {ByteSet({3}), {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(RegionsToText(c.regions).toStdString());
    auto connection = NewConnection();
    connection->SetRegions(c.regions);
    connection->SetEncoderStream(master);
    ASSERT_EQ(connection->GetEffectiveChannelCount(), 2);
    const Heard heard = Listen(*connection);
    EXPECT_EQ(heard.rendered, 0.0) << "the down-mix plays muted into the silent device";
    ASSERT_FALSE(heard.sink.empty());
    for (int r = 0; r < 3; ++r) {
      const bool expected = std::find(c.heard.begin(), c.heard.end(), r) != c.heard.end();
      const double left = ToneLevel(heard.sink, 2, 0, Left(r), 44100);
      const double right = ToneLevel(heard.sink, 2, 1, Right(r), 44100);
      if (expected) {
        EXPECT_NEAR(left, unity, 0.01) << "region " << r;
        EXPECT_NEAR(right, unity, 0.01) << "region " << r;
      } else {
        EXPECT_LT(left, 0.001) << "region " << r;
        EXPECT_LT(right, 0.001) << "region " << r;
      }
    }
    connection->SetEncoderStream(nullptr);
  }
}

TEST_F(DownmixTest, ForcedMonoUsesTheStandardDownmixAndRegionChangesApplyAtOnce) {
  auto connection = NewConnection();
  connection->ForceChannels(1);
  connection->SetEncoderStream(master);
  ASSERT_EQ(connection->GetEffectiveChannelCount(), 1);
  const std::vector<float> table = audio::StandardMixMatrix(2, 1);
  const double unity = std::pow(10.0, -3.0 / 20.0);
  Heard heard = Listen(*connection);
  EXPECT_NEAR(ToneLevel(heard.sink, 1, 0, Left(0), 44100), unity * table[0], 0.01);
  EXPECT_NEAR(ToneLevel(heard.sink, 1, 0, Right(0), 44100), unity * table[1], 0.01);

  connection->SetRegions(ByteSet({2}));
  heard = Listen(*connection);
  EXPECT_LT(ToneLevel(heard.sink, 1, 0, Left(0), 44100), 0.001);
  EXPECT_NEAR(ToneLevel(heard.sink, 1, 0, Left(2), 44100), unity * table[0], 0.01);
}

TEST_F(DownmixTest, LocalAudioPlaysOnItsDeviceAndFallsBackToTheSilentOne) {
  auto local = CreateObject<TLocalAudioEncoderConnection>(fx.instance);
  local->SetEncoderStream(master);
  const auto downmix = local->GetDownmix();
  const audio::Handle chain =
      std::dynamic_pointer_cast<TBaseBassDSPPluginList>(local->GetDSPPlugins())->GetChannel();
  EXPECT_EQ(chain, downmix->GetHandle());

  local->SetPlaybackDevice(QStringLiteral("Gone"));
  local->SetActive(true);
  EXPECT_EQ(local->GetState(), TEncoderConnectionState::ecsError);
  const QStringList lines = fx.LogLines();
  EXPECT_TRUE(lines.contains(QStringLiteral("Unknown playback device: Gone")))
      << lines.join(QLatin1Char('|')).toStdString();
  const auto silent = Supports<IBassMixerPlaybackDevice>(fx.module->GetNoPlaybackDevice())
                          ->GetMixer(0)
                          ->GetMixerChannel();
  EXPECT_EQ(local->GetPlaybackMixer()->GetMixerChannel(), silent);
  EXPECT_TRUE(silent->HasSource(*downmix));

  // The silent device is a device like any other: the local output's down-mix is not muted.
  local->SetActive(false);
  local->SetPlaybackDevice(fx.instance->GetPlaybackDevices()->GetNoAudioDevice()->GetID());
  local->SetActive(true);
  EXPECT_EQ(local->GetState(), TEncoderConnectionState::ecsConnected);
  EXPECT_GT(Listen(*local).rendered, 0.5);

  local->SetActive(false);
  EXPECT_EQ(local->GetState(), TEncoderConnectionState::ecsDisconnected);
  EXPECT_TRUE(silent->HasSource(*downmix));
  EXPECT_EQ(std::dynamic_pointer_cast<TBaseBassDSPPluginList>(local->GetDSPPlugins())->GetChannel(),
            downmix->GetHandle());
  EXPECT_EQ(local->GetDownmix(), downmix);
}

// A local output on a device of its own clock: when the master's puller comes late, the device
// keeps playing what the master rendered before, instead of running dry at the newest frame.
TEST_F(DownmixTest, ALocalOutputPlaysOnThroughALatePassOfTheMaster) {
  fx.NoAudio().RenderMs(1000);  // the master's buffer holds a second
  auto local = CreateObject<TLocalAudioEncoderConnection>(fx.instance);
  local->SetEncoderStream(master);
  local->SetPlaybackDevice(fx.instance->GetPlaybackDevices()->GetNoAudioDevice()->GetID());
  local->SetActive(true);
  ASSERT_EQ(local->GetState(), TEncoderConnectionState::ecsConnected);

  // Nothing pulls the master for a fifth of a second.
  fx.NoAudio().MixerChannel()->RemoveSource(*pull);
  pull.reset();
  std::vector<float> heard;
  fx.NoAudio().RenderMs(200, [&](const float* samples, int64_t frames) {
    heard.insert(heard.end(), samples, samples + frames * 2);
  });
  ASSERT_GE(heard.size(), size_t(2 * 8820));
  for (size_t block = 0; block + 2 * 441 <= heard.size(); block += 2 * 441) {  // 10 ms blocks
    double peak = 0;
    for (size_t i = block; i < block + 2 * 441; ++i) peak = std::max<double>(peak, std::fabs(heard[i]));
    ASSERT_GT(peak, 0.5) << "the local output ran dry at frame " << block / 2;
  }
  local->SetActive(false);
}

}  // namespace
}  // namespace velora::test

namespace velora::test {
namespace {

// The local audio connection on a real sound server's shared output: a PulseAudio null output
// (float, 44.1 kHz) whose monitor is recorded while the master renders offline at about real-time
// pace. The monitor hears the connection's regions only; `Disconnect` hands the down-mix back to
// the silent device at once, with its DSP chain still on it.
TEST(LocalAudioOnASoundServer, TheSinksMonitorHearsTheRegionsAndDisconnectKeepsTheChain) {
  VELORA_REQUIRE_SOX();
  audio::test::PulseServer server;
  ASSERT_NO_FATAL_FAILURE(server.Start("rate=44100 channels=2 format=float32le"));
  {
    TStreamingFixture fx;
    fx.WriteSetting(ccBASS, QStringLiteral("Device 2"), QStringLiteral("Mode"),
                    QStringLiteral("SoftwareMixing"));
    fx.WriteSetting(ccBASS, QStringLiteral("Device 2"), QStringLiteral("MixerBufferSize"),
                    QStringLiteral("500"));
    fx.StartStreaming({icpAudio});
    const Ref<IBassMixer> master = NewMaster(fx.instance, 3);
    master->GetMixerChannel()->AddSource(audio::DecodeChannel::OpenFile(
        MakeMultiSine(fx.TempFile("regions.wav"), 6, 60.0)));  // 100 .. 600 Hz
    const auto pull = audio::SplitSource::Of(master->GetMixerChannel())->CreateSplit();
    pull->SetAttribute(audio::Attribute::Volume, 0.0f);
    fx.NoAudio().MixerChannel()->AddSource(pull);

    auto local = CreateObject<TLocalAudioEncoderConnection>(fx.instance);
    local->SetRegions(ByteSet({1, 2}));
    local->SetEncoderStream(master);
    local->SetPlaybackDevice(QStringLiteral("BASS:2"));
    local->SetActive(true);
    ASSERT_EQ(local->GetState(), TEncoderConnectionState::ecsConnected)
        << fx.LogLines().join('|').toStdString();
    const auto downmix = local->GetDownmix();
    const auto shared = local->GetPlaybackMixer()->GetMixerChannel();
    const auto silent = Supports<IBassMixerPlaybackDevice>(fx.module->GetNoPlaybackDevice())
                            ->GetMixer(0)
                            ->GetMixerChannel();
    ASSERT_NE(shared, silent);
    EXPECT_TRUE(shared->HasSource(*downmix));

    // Two seconds of the monitor once the output runs; the offline render keeps a little ahead of
    // the device's pull, which only follows it (a slave reader).
    const std::string recording = server.Logs().File("monitor.f32");
    audio::test::PeerProcess recorder;
    ASSERT_TRUE(server.RecordMonitor(recorder, recording));
    const auto size = [&] { return audio::test::PulseServer::RecordedBytes(recording); };
    const auto started = std::chrono::steady_clock::now();
    int64_t rendered = 0;
    while (size() < 44100 * 8 * 3 &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(50)) {
      const int64_t due = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - started)
                              .count() +
                          300;
      for (; rendered < due; rendered += 10) fx.NoAudio().RenderMs(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    recorder.Stop();
    std::ifstream in(recording, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), size_t(44100 * 8 * 3)) << "the monitor recorded too little";
    // The last two seconds: the first one covers the output's start.
    std::vector<float> heard(44100 * 2 * 2);
    std::memcpy(heard.data(), bytes.data() + bytes.size() / 8 * 8 - heard.size() * 4,
                heard.size() * 4);
    const double unity = std::pow(10.0, -3.0 / 20.0);
    for (int r = 0; r < 3; ++r) {
      SCOPED_TRACE(r);
      const double left = ToneLevel(heard, 2, 0, 100.0 * (2 * r + 1), 44100);
      const double right = ToneLevel(heard, 2, 1, 100.0 * (2 * r + 2), 44100);
      if (r == 0) {
        EXPECT_LT(left, 0.001);
        EXPECT_LT(right, 0.001);
      } else {
        // Near unity; an underrun of a loaded machine may cost a few blocks.
        EXPECT_GT(left, unity * 0.8);
        EXPECT_LT(left, unity * 1.01);
        EXPECT_GT(right, unity * 0.8);
        EXPECT_LT(right, unity * 1.01);
      }
    }

    const audio::Handle chain =
        std::dynamic_pointer_cast<TBaseBassDSPPluginList>(local->GetDSPPlugins())->GetChannel();
    EXPECT_EQ(chain, downmix->GetHandle());
    local->SetActive(false);
    EXPECT_EQ(local->GetState(), TEncoderConnectionState::ecsDisconnected);
    EXPECT_FALSE(shared->HasSource(*downmix)) << "the shared output still plays the down-mix";
    EXPECT_TRUE(silent->HasSource(*downmix));
    EXPECT_EQ(local->GetDownmix(), downmix);
    EXPECT_EQ(
        std::dynamic_pointer_cast<TBaseBassDSPPluginList>(local->GetDSPPlugins())->GetChannel(),
        chain)
        << "the DSP chain left the down-mix";
    local->SetEncoderStream(nullptr);
    fx.NoAudio().MixerChannel()->RemoveSource(*pull);
  }
  server.Stop();
}

}  // namespace
}  // namespace velora::test
