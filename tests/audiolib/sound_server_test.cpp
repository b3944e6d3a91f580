// Loopback inputs from a sound server: a PulseAudio server with a null output (sink) started by
// the test; the output's monitor source is listed as a loopback input and records, through
// ALSA's pulse plugin, what a player sends to that output.
#include <gtest/gtest.h>

#include <cmath>

#include "audio_test_util.h"
#include "audiolib/devices/sound_card.h"
#include "peer_process.h"
#include "pulse_server.h"

namespace velora::audio::test {
namespace {

class SoundServer : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(server_.Start()); }
  void TearDown() override { server_.Stop(); }

  PulseServer server_;
};

TEST_F(SoundServer, MonitorOfAnOutputIsALoopbackInputThatRecordsWhatItPlays) {
  const auto cards = EnumerateSoundCards();
  const SoundCardInfo* loopback = nullptr;
  for (const auto& c : cards) {
    if (c.id == "PulseAudio:velora_null.monitor") loopback = &c;
    if (c.isLoopback) {
      EXPECT_EQ(c.outputChannels, 0) << c.id << " is an input only";
    }
  }
  ASSERT_NE(loopback, nullptr) << "the null output's monitor is not listed";
  EXPECT_TRUE(loopback->isLoopback);
  EXPECT_EQ(loopback->loopbackOf, "velora_null");
  EXPECT_EQ(loopback->inputChannels, 2);
  EXPECT_EQ(loopback->defaultSampleRate, 48000);
  EXPECT_LE(loopback->minSampleRate, 48000);
  EXPECT_GE(loopback->maxSampleRate, 48000);

  auto input = SoundCardInput::Open(loopback->id, 48000, 2);
  auto reader = input->CreateReader();
  // A 1 kHz tone at -6 dBFS into the output, by the sound server's own player.
  PeerProcess player;
  ASSERT_NO_FATAL_FAILURE(server_.PlayTone(player, 3));

  // Read what the loopback recorded until a whole second of the tone is in.
  std::vector<float> recorded;
  std::vector<float> block(4800 * 2);
  int64_t toneFrames = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        while (reader->PendingFrames() >= 4800) {
          if (reader->GetData(block.data(), 4800 * 8) != 4800 * 8) return false;
          float peak = 0;
          for (float v : block) peak = std::max(peak, std::fabs(v));
          if (peak > 0.25f) {
            recorded.insert(recorded.end(), block.begin(), block.end());
            toneFrames += 4800;
          } else if (toneFrames > 0 && toneFrames < 48000) {
            recorded.clear();  // a gap: start again
            toneFrames = 0;
          }
        }
        return toneFrames >= 48000;
      },
      30))
      << "recorded " << toneFrames << " frames of the tone; frames in all: "
      << input->FramesRecorded();
  // Within the tone: the level and the frequency played, on both channels.
  const size_t from = 4800 * 2, to = 43200 * 2;
  float peak = 0;
  int crossings = 0;
  for (size_t i = from; i < to; i += 2) {
    peak = std::max(peak, std::fabs(recorded[i]));
    EXPECT_NEAR(recorded[i], recorded[i + 1], 1e-3f);
    if ((recorded[i] < 0) != (recorded[i + 2] < 0)) ++crossings;
  }
  EXPECT_NEAR(peak, 0.501f, 0.02f);
  EXPECT_NEAR(crossings, 2 * 800, 8) << "0.8 s of 1 kHz";
}

}  // namespace
}  // namespace velora::audio::test
