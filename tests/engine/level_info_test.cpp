// Level metering: the peak DSP's 10 ms blocks, carried peaks, direct level reads and their
// suspension, and readers on another thread while the audio thread measures.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audiolib/decode_channel.h"
#include "audiolib/devices.h"
#include "audiolib/mixer.h"
#include "engine/level_info.h"
#include "engine_test_support.h"

namespace velora {
namespace {

TEST(LevelMeter, AHalfScaleSineReadsHalfAfter441FramesAt44100) {
  VELORA_REQUIRE_SOX();
  test::TEngineFixture env(false);
  const std::string file = env.TempFile("sine.wav");
  audio::fixtures::RunChecked("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", file, "synth", "0.2", "sine",
                                      "1000", "gain", "-6.02"});
  auto instance = test::NewTestInstance();
  auto mixer = audio::Mixer::Create(44100, 2);
  mixer->AddSource(audio::DecodeChannel::OpenFile(file));
  auto meter = CreateObject<TBassLevelInfo>(instance, mixer->GetHandle(), -999);
  audio::OfflineRender render(mixer);
  TLevelArray levels;
  render.Render(440);
  meter->GetLevels(levels);
  EXPECT_EQ(levels, TLevelArray({0.0f, 0.0f}));  // no complete block yet
  render.Render(1);
  meter->GetLevels(levels);
  ASSERT_EQ(levels.size(), 2);
  EXPECT_NEAR(levels[0], 0.5f, 0.01f);
  EXPECT_NEAR(levels[1], 0.5f, 0.01f);
}

TEST(LevelMeter, ABufferEndingMidBlockCarriesItsPeaks) {
  TBassLevelData data(2, 441);
  std::vector<float> loud(300 * 2, 0.0f), quiet(141 * 2, 0.1f);
  loud[2 * 150] = -0.8f;      // left
  loud[2 * 299 + 1] = 0.6f;   // right, the last frame of the first buffer
  data.Measure(loud.data(), int64_t(loud.size()));
  EXPECT_EQ(data.Snapshot(), TLevelArray({0.0f, 0.0f}));
  data.Measure(quiet.data(), int64_t(quiet.size()));
  EXPECT_EQ(data.Snapshot(), TLevelArray({0.8f, 0.6f}));
  // The next block, fed in pieces that split a frame, publishes nothing until it is complete.
  data.Measure(quiet.data(), 1);
  data.Measure(quiet.data(), int64_t(quiet.size()) - 1);
  EXPECT_EQ(data.Snapshot(), TLevelArray({0.8f, 0.6f}));
}

TEST(LevelMeter, AChannelWithoutChannelsLeavesTheMeterIdle) {
  TBassLevelData data(0, 441);
  const float samples[4] = {1, 1, 1, 1};
  data.Measure(samples, 4);
  EXPECT_TRUE(data.Snapshot().empty());
}

TEST(ChannelLevels, AStoppedChannelReadsZerosAndSuspensionOnlyResizes) {
  auto source = audio::ProcedureChannel::Create(44100, 2, [](float* out, int64_t n, int64_t) {
    std::fill(out, out + n * 2, 0.5f);
    return n;
  });
  std::vector<float> buffer(4410 * 2);
  source->GetData(buffer.data(), int64_t(buffer.size()) * 4);
  TLevelArray levels;
  GetChannelLevels(source->GetHandle(), 2, false, levels);
  EXPECT_NEAR(levels.at(0), 0.5f, 1e-6);
  source->Stop();
  levels = {0.7f};
  GetChannelLevels(source->GetHandle(), 3, false, levels);
  EXPECT_EQ(levels, TLevelArray({0.0f, 0.0f, 0.0f}));

  SetLevelReadingSuspended(true);
  source->Play();
  levels = {0.3f};
  GetChannelLevels(source->GetHandle(), 3, false, levels);
  SetLevelReadingSuspended(false);
  EXPECT_EQ(levels, TLevelArray({0.3f, 0.0f, 0.0f}));
}

// A reader polls while the render measures: the published peaks are atomics, so the tool that
// checks for data races finds none, and every reading is one the signal can give.
TEST(LevelMeter, ReadersOnOtherThreadsSeeConsistentValues) {
  auto instance = test::NewTestInstance();
  auto mixer = audio::Mixer::Create(44100, 2);
  mixer->AddSource(audio::ProcedureChannel::Create(44100, 2, [](float* out, int64_t n, int64_t pos) {
    for (int64_t f = 0; f < n; ++f) out[2 * f] = out[2 * f + 1] = ((pos + f) / 441) % 2 ? 0.25f : 0.75f;
    return n;
  }));
  auto meter = CreateObject<TBassLevelInfo>(instance, mixer->GetHandle(), -999);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    TLevelArray levels;
    while (!done.load()) {
      meter->GetLevels(levels);
      for (float v : levels)
        if (v != 0.0f && v != 0.25f && v != 0.75f) ++bad;
    }
  });
  audio::OfflineRender render(mixer);
  render.Render(44100);
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace velora
