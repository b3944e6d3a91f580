// Live sources over a network stream, end to end in real time against icecast2 on 127.0.0.1: a
// stream item built by the mixer playback device is heard in the device's mixer and shows the
// stream's title; the live timeout decides whether a lost connection ends the play; a delay line
// holds the stream back.
//
// Real time against outside peers: the tests wait for conditions with generous limits. What is
// heard is measured in frames of the device's mixer (a tap on its channel), so positions are
// asserted in samples, never in wall time.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <mutex>

#include "audiolib/icecast_server.h"
#include "audiolib/mixer.h"
#include "engine/http_stream_data.h"
#include "framework/message.h"
#include "framework/message_dispatcher.h"
#include "source_test_support.h"

namespace velora {
namespace {

using audio::test::IcecastServer;
using audio::test::WaitUntil;

// ffmpeg's sine peaks at 1/8; the mixer's silence is exact zeros.
constexpr float kHeard = 0.05f;

// Watches what the device's mixer renders: the frames rendered since attaching and where the
// first audible sample was, counted in the mixer's frames.
class TMixerTap {
public:
  ~TMixerTap() {
    if (channel_) channel_->RemoveDsp(dsp_);
  }
  void Attach(audio::Handle mixer) {
    channel_ = audio::Channel::FromHandle(mixer);
    ASSERT_TRUE(channel_);
    dsp_ = channel_->SetDsp(
        [this](float* samples, int frames, int channels) {
          std::lock_guard lock(mutex_);
          for (int f = 0; f < frames; ++f) {
            bool heard = false;
            for (int c = 0; c < channels; ++c) heard = heard || std::abs(samples[f * channels + c]) > kHeard;
            if (heard) {
              if (firstHeard_ < 0) firstHeard_ = frames_ + f;
              ++heardFrames_;
            }
          }
          frames_ += frames;
        },
        -999);
  }
  int SampleRate() const { return channel_->SampleRate(); }
  int64_t Frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  int64_t FirstHeard() {
    std::lock_guard lock(mutex_);
    return firstHeard_;
  }
  int64_t HeardFrames() {
    std::lock_guard lock(mutex_);
    return heardFrames_;
  }
  // Forgets what was heard so far (frames go on counting).
  void Reset() {
    std::lock_guard lock(mutex_);
    firstHeard_ = -1;
    heardFrames_ = 0;
  }

private:
  std::shared_ptr<audio::Channel> channel_;
  audio::DspId dsp_ = 0;
  std::mutex mutex_;
  int64_t frames_ = 0, firstHeard_ = -1, heardFrames_ = 0;
};

// An engine in real time (the no-audio output pulls at the pace of the clock) with short network
// buffers, and an icecast2 server with its MP3 mount.
class NetworkStreamSource : public ::testing::Test {
protected:
  void SetUp() override {
    if (!IcecastServer::Available())
      GTEST_SKIP() << "icecast2, ffmpeg or curl is not installed (scripts/setup installs them)";
    ASSERT_NO_FATAL_FAILURE(ice_.Start());
    engine_.WriteSetting(ccBASS, QStringLiteral("General"), QStringLiteral("NetworkBuffer"), QStringLiteral("1000"));
    engine_.WriteSetting(ccBASS, QStringLiteral("General"), QStringLiteral("NetworkPreBuffer"), QStringLiteral("50"));
    engine_.WriteSetting(ccBASS, QStringLiteral("General"), QStringLiteral("NetworkConnectionTimeout"),
                         QStringLiteral("3000"));
    engine_.WriteSetting(ccBASS, QStringLiteral("General"), QStringLiteral("NetworkReadTimeout"), QStringLiteral("3000"));
    engine_.Start();
    // A device of its own on the no-audio output: the no-audio device itself also carries the
    // readers that keep every download flowing, which would be heard in its mixer.
    device_ = CreateObject<TBassMixerPlaybackDevice>(engine_.instance, engine_.module->GetNoAudioMixer(), 0, 0, 2, 1,
                                                     QString(), QStringLiteral("STUDIO"), QStringLiteral("Studio"),
                                                     QString());
  }
  void TearDown() override {
    for (TMessageHandle handle : observers_) engine_.instance->GetMessageDispatcher()->DeleteQueue(handle);
  }

  QString Mount(const QString& query = {}) const {
    return QString::fromStdString(ice_.Base() + "/velora.mp3") + query;
  }
  Ref<IAudioSource> Build(const QString& url, TTimeValue delay, TTimeValue fadeIn, int timeout) {
    return device_->BuildNetworkStreamSource(test::FileItem(engine_, url.toStdString()), url, delay, fadeIn, timeout);
  }

  // One queue that records the messages of every object it is given, in the order they came.
  std::shared_ptr<test::TMessageRecorder> Recorder() {
    auto recorder = std::make_shared<test::TMessageRecorder>();
    observers_.push_back(engine_.instance->GetMessageDispatcher()->CreateQueue(recorder->Proc(), false));
    recorders_.push_back(recorder);
    return recorder;
  }

  // Drops every listener of the mount through the server's admin interface; the mount stays, so
  // the stream data's first retry (a second later) finds it again.
  void KickListeners() {
    const std::string list = audio::fixtures::Run(
        "curl", {"-fs", "--max-time", "5", "-u", "admin:admpw", ice_.Base() + "/admin/listclients?mount=/velora.mp3"})
                                 .out;
    const QRegularExpression id(QStringLiteral("<ID>(\\d+)</ID>"));
    int kicked = 0;
    for (auto it = id.globalMatch(QString::fromStdString(list)); it.hasNext();) {
      const std::string n = it.next().captured(1).toStdString();
      const auto r = audio::fixtures::Run(
          "curl", {"-fs", "--max-time", "5", "-u", "admin:admpw",
                   ice_.Base() + "/admin/killclient?mount=/velora.mp3&id=" + n});
      ASSERT_NE(r.out.find("<return>1</return>"), std::string::npos) << r.out << r.err;
      ++kicked;
    }
    ASSERT_GT(kicked, 0) << list;
  }

  IcecastServer ice_;
  test::TEngineFixture engine_{false};
  Ref<TBassMixerPlaybackDevice> device_;
  std::vector<TMessageHandle> observers_;
  std::vector<std::shared_ptr<test::TMessageRecorder>> recorders_;
};

TEST_F(NetworkStreamSource, AStreamItemIsHeardInTheDeviceMixerAndShowsTheStreamTitle) {
  ASSERT_NO_FATAL_FAILURE(ice_.SetTitle("Morning Show"));
  // The device opens with this user, so its mixer can be watched before the source exists.
  Ref<IBassMixer> holder = device_->GetMixer(0);
  TMixerTap tap;
  ASSERT_NO_FATAL_FAILURE(tap.Attach(device_->MixerChannel()));

  Ref<IAudioSource> source = Build(Mount(), 0, 0, 0);
  EXPECT_TRUE(source->GetCapabilities().Contains(ascDynamicTitle));
  // Mixed in but silent until started.
  const int64_t idleUntil = tap.Frames() + tap.SampleRate() / 2;
  ASSERT_TRUE(WaitUntil([&] { return tap.Frames() >= idleUntil; }, 60));
  EXPECT_EQ(tap.FirstHeard(), -1) << "a live source is silent before its start";

  source->Start();
  EXPECT_TRUE(source->GetIsPlaying());
  ASSERT_TRUE(WaitUntil([&] { return tap.HeardFrames() >= tap.SampleRate(); }, 60))
      << "the stream did not reach the device's mixer";

  EXPECT_TRUE(WaitUntil([&] { return source->GetDynamicTitle() == QStringLiteral("Morning Show"); }, 30))
      << source->GetDynamicTitle().toStdString();
  ASSERT_NO_FATAL_FAILURE(ice_.SetTitle("Traffic News"));
  EXPECT_TRUE(WaitUntil([&] { return source->GetDynamicTitle() == QStringLiteral("Traffic News"); }, 30))
      << source->GetDynamicTitle().toStdString();

  // Stopped, it is muted again: the mixer renders silence from then on.
  source->Stop();
  tap.Reset();
  const int64_t mutedUntil = tap.Frames() + tap.SampleRate() / 2;
  ASSERT_TRUE(WaitUntil([&] { return tap.Frames() >= mutedUntil; }, 60));
  EXPECT_EQ(tap.HeardFrames(), 0);
}

// How an outage is made: the server drops its listener while the mount stays (the first retry
// succeeds, about a second after the loss), or the mount goes away until the stream data has
// failed to reconnect for at least three seconds.
enum class TOutage { Brief, ThreeSeconds };

struct TTimeoutCase {
  const char* name;
  int timeout;
  TOutage outage;
  size_t ends;  // how many times the source ends its play
};

TEST_F(NetworkStreamSource, TheLiveTimeoutDecidesWhetherALostConnectionEndsThePlay) {
  const TTimeoutCase cases[] = {
      {"-1 ends at the first loss", -1, TOutage::Brief, 1},
      {"0 never ends", 0, TOutage::ThreeSeconds, 0},
      {"2 s survives a 1 s outage", 2, TOutage::Brief, 0},
      {"2 s ends once in a 3 s outage", 2, TOutage::ThreeSeconds, 1},
  };
  const QString kLost = QStringLiteral("STREAMDATA_CONNECTIONLOST");
  const QString kBack = QStringLiteral("CONNECTION_ESTABLISHED");
  int row = 0;
  for (const TTimeoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A URL of its own per case: a fresh download that nothing of the case before shares.
    const QString url = Mount(QStringLiteral("?case=%1").arg(++row));
    Ref<IAudioSource> source = Build(url, 0, 0, c.timeout);
    Ref<IBassStreamData> data = GetHTTPStreamData(engine_.instance, url);
    auto* http = dynamic_cast<TBassHTTPStreamData*>(data.get());
    ASSERT_TRUE(http);
    auto recorder = Recorder();
    data->AddObserver(observers_.back());
    source->AddObserver(observers_.back());
    source->Start();
    ASSERT_TRUE(WaitUntil([&] { return http->IsConnected() && ice_.Listeners() == 1; }, 60));

    if (c.outage == TOutage::Brief) {
      ASSERT_NO_FATAL_FAILURE(KickListeners());
      ASSERT_TRUE(WaitUntil([&] { return !recorder->DataOf(kBack).empty(); }, 60))
          << recorder->Names().join(' ').toStdString();
      // Only the loss itself was reported: the first retry got the stream back.
      EXPECT_EQ(recorder->DataOf(kLost), std::vector<QVariant>{QVariant(qint64(0))})
          << recorder->Names().join(' ').toStdString();
    } else {
      ice_.StopSource();
      ASSERT_TRUE(WaitUntil(
          [&] {
            const auto lost = recorder->DataOf(kLost);
            return !lost.empty() && lost.back().toLongLong() >= 3000;
          },
          60))
          << recorder->Names().join(' ').toStdString();
      ASSERT_NO_FATAL_FAILURE(ice_.StartSource());
      ASSERT_TRUE(WaitUntil([&] { return !recorder->DataOf(kBack).empty(); }, 60))
          << recorder->Names().join(' ').toStdString();
    }

    const auto ends = [&] { return recorder->DataOf(MSG_AUDIOSOURCE_EOF).size(); };
    if (c.ends > 0) { ASSERT_TRUE(WaitUntil([&] { return ends() >= c.ends; }, 60)) << recorder->Names().join(' ').toStdString(); }
    // Time for a late or repeated end to show (it cannot make a correct source fail).
    WaitUntil([] { return false; }, 2);
    EXPECT_EQ(ends(), c.ends) << recorder->Names().join(' ').toStdString();
    EXPECT_EQ(source->GetIsPlaying(), c.ends == 0);
    source->RemoveObserver(observers_.back());
    data->RemoveObserver(observers_.back());
    source.reset();
    data.reset();
    ASSERT_TRUE(WaitUntil([&] { return ice_.Listeners() == 0; }, 30)) << "the case's download did not end";
  }
}

TEST_F(NetworkStreamSource, ADelayStartsWithSilenceAndThenPlaysTheStreamThatMuchLater) {
  Ref<IBassMixer> holder = device_->GetMixer(0);
  TMixerTap tap;
  ASSERT_NO_FATAL_FAILURE(tap.Attach(device_->MixerChannel()));
  const int64_t delayFrames = 2 * int64_t(tap.SampleRate());

  // The delay line fills from the moment the source is mixed in, so the source starts at once.
  const int64_t beforeBuild = tap.Frames();
  Ref<IAudioSource> source = Build(Mount(), 2, 0, 0);
  source->Start();
  const int64_t started = tap.Frames();

  ASSERT_TRUE(WaitUntil([&] { return tap.HeardFrames() >= tap.SampleRate(); }, 60))
      << "the delayed stream was never heard";
  const int64_t first = tap.FirstHeard();
  // First silence, for the whole delay: nothing is heard before the delay line gives out what
  // came in when the source was mixed in.
  EXPECT_GE(first, beforeBuild + delayFrames) << "heard " << double(first - beforeBuild) / tap.SampleRate()
                                              << " s after building";
  // Then the stream (late by the delay, give or take a slow start of the download).
  EXPECT_LE(first, started + delayFrames + 10 * int64_t(tap.SampleRate()))
      << "heard " << double(first - started) / tap.SampleRate() << " s after the start";
}

}  // namespace
}  // namespace velora
