// The streaming mixer against an ordinary output, offline: a playout instance plays three tone
// files in automation on the "Encoder" device (no microphone, an empty master chain). What a
// connection of region 0 carries, captured by the library's float WAV writer, equals the same
// playlist rendered on the ordinary silent output, sample for sample.
#include <gtest/gtest.h>

#include <cstring>

#include "application/device_lists.h"
#include "audiolib/encode/encoder.h"
#include "audiolib/fixtures.h"
#include "engine/source_test_support.h"
#include "framework/work_in_flight.h"
#include "model/simple_items.h"
#include "playout/playback_control.h"
#include "streaming/streaming_encoder.h"
#include "streaming_test_support.h"

namespace velora::test {
namespace {

// A connection whose down-mix only plays, muted, into the silent device: the tap is the test's.
class TTapConnection : public TBaseEncoderConnection {
 public:
  using TBaseEncoderConnection::TBaseEncoderConnection;
  ~TTapConnection() override { StopBeforeDestruction(); }
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTapConnection, TBaseEncoderConnection>(
        {ClassIDAttribute(QStringLiteral("StudioTap")),
         ClassDescriptionAttribute(QStringLiteral("Studio tap"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

 protected:
  void Connect() override { SetState(TEncoderConnectionState::ecsConnected); }
  void Disconnect() override {}
};

// The samples of a float WAV file the library wrote (its "data" chunk).
std::vector<float> WavFloats(const std::string& path) {
  const std::vector<uint8_t> bytes = audio::fixtures::ReadFileBytes(path);
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size = 0;
    std::memcpy(&size, &bytes[at + 4], 4);
    if (std::memcmp(&bytes[at], "data", 4) == 0) {
      std::vector<float> out(std::min<size_t>(size, bytes.size() - at - 8) / 4);
      std::memcpy(out.data(), &bytes[at + 8], out.size() * 4);
      return out;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// The playlist of three tones in automation, rendered for `seconds`. With `onEncoder` the players
// play into the streaming mixer and the result is what the tap's WAV writer took; without, what the
// silent output rendered.
std::vector<float> PlayThreeTones(const std::vector<std::string>& files, bool onEncoder,
                                  double seconds) {
  TStreamingFixture fx;
  fx.StartStreaming({icpAudio});
  Ref<TBassStreamingEncoder> encoder;
  Ref<TTapConnection> tap;
  std::shared_ptr<audio::Encoder> writer;
  const std::string wav = fx.TempFile("tap.wav");
  if (onEncoder) {
    encoder =
        std::dynamic_pointer_cast<TBassStreamingEncoder>(EncoderModule(fx.instance)->GetEncoder());
    EXPECT_TRUE(encoder);
    if (!encoder) return {};
    for (int player = 0; player < 4; ++player)
      fx.instance->GetDeviceConfig()->SetSingleAssignment(
          adtPlayback, QStringLiteral("Player0_%1").arg(player), QStringLiteral("Encoder"));
    tap = CreateObject<TTapConnection>(fx.instance);
    encoder->GetConnections()->Add(tap);
    audio::EncoderOptions options;
    options.target = audio::EncoderTarget::WavFloat;
    options.path = wav;
    writer = audio::Encoder::Start(tap->GetDownmix(), options);
  }
  Ref<TPlaybackControl> pc = TPlaybackControl::Create(fx.instance, 0);
  EXPECT_TRUE(WaitForNoWorkInFlight(std::chrono::seconds(60)));
  for (const std::string& file : files) {
    auto item = CreateObject<TFilePlaylistItem>(fx.instance);
    item->SetFilename(QString::fromStdString(file));
    pc->Add(item);
  }
  pc->SetAutomation(true);
  pc->AutomationPlay();
  EXPECT_TRUE(WaitForNoWorkInFlight(std::chrono::seconds(60)));
  std::vector<float> rendered;
  for (int step = 0; step < int(seconds * 10); ++step) {
    const std::vector<float> block = RenderFrames(fx, 4410);
    rendered.insert(rendered.end(), block.begin(), block.end());
    EXPECT_TRUE(WaitForNoWorkInFlight(std::chrono::seconds(60)));
  }
  pc->Finalize();
  EXPECT_TRUE(WaitForNoWorkInFlight(std::chrono::seconds(60)));
  pc.reset();
  if (!onEncoder) return rendered;
  writer->Stop();
  encoder->GetConnections()->Clear();
  return WavFloats(wav);
}

TEST(StreamingStudioCheck, TheConnectionCarriesThePlaylistAsTheOrdinaryOutputPlaysIt) {
  VELORA_REQUIRE_SOX();
  QTemporaryDir folder;
  std::vector<std::string> files;
  for (int tone : {440, 660, 880}) {
    files.push_back((folder.path() + QStringLiteral("/tone%1.wav").arg(tone)).toStdString());
    audio::fixtures::RunChecked(
        "sox", {"-q", "-n", "-r", "44100", "-c", "2", "-e", "floating-point", "-b", "32",
                files.back(), "synth", "1.5", "sine", std::to_string(tone), "gain", "-6"});
  }
  const std::vector<float> ordinary = PlayThreeTones(files, false, 6.0);
  const std::vector<float> streamed = PlayThreeTones(files, true, 6.0);
  ASSERT_EQ(ordinary.size(), size_t(6 * 44100 * 2));
  // The writer took every rendered block (the tap sits on the down-mix the silent device pulls).
  ASSERT_EQ(streamed.size(), ordinary.size());

  // Both begin with the first tone's first sample: the chain adds no delay.
  const auto first = [](const std::vector<float>& s) {
    return size_t(std::find_if(s.begin(), s.end(), [](float v) { return v != 0.0f; }) - s.begin());
  };
  EXPECT_EQ(first(streamed), first(ordinary));
  const size_t compared = std::min(ordinary.size(), streamed.size());
  size_t differing = 0, firstDifference = compared;
  for (size_t i = 0; i < compared; ++i)
    if (ordinary[i] != streamed[i]) {
      ++differing;
      firstDifference = std::min(firstDifference, i);
    }
  EXPECT_EQ(differing, 0u) << "first at frame " << firstDifference / 2 << " of " << compared / 2;
  // The three tones each sounded (the comparison is not of silence).
  for (int n = 0; n < 3; ++n) {
    const std::vector<float> second(ordinary.begin() + (n * 66150 + 22050) * 2,
                                    ordinary.begin() + (n * 66150 + 44100) * 2);
    EXPECT_GT(ToneLevel(second, 2, 0, 440.0 * (n + 2) / 2, 44100), 0.2) << n;
  }
}

}  // namespace
}  // namespace velora::test
