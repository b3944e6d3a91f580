// Loopback inputs from a sound server: a PulseAudio server with a null output (sink) started by
// the test; the output's monitor source is listed as a loopback input and records, through
// ALSA's pulse plugin, what a player sends to that output.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "audio_test_util.h"
#include "audiolib/devices/sound_card.h"
#include "peer_process.h"

namespace velora::audio::test {
namespace {

class SoundServer : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* tool : {"pulseaudio", "paplay", "pactl", "sox"}) {
      // scripts/setup installs them (pulseaudio, pulseaudio-utils, libasound2-plugins).
      ASSERT_TRUE(fixtures::HaveProgram(tool)) << tool << " is not installed";
    }
    // PortAudio looks for JACK too: it must not start a JACK server of its own.
    setenv("JACK_NO_START_SERVER", "1", 1);
    // Run as root, the server must run system-wide as its own user, which owns the socket folder.
    const bool root = getuid() == 0;
    if (root) {
      const passwd* pulse = getpwnam("pulse");
      ASSERT_NE(pulse, nullptr) << "no user pulse";
      ASSERT_EQ(chown(dir_.Path().c_str(), pulse->pw_uid, pulse->pw_gid), 0);
    }
    socket_ = dir_.Path() + "/native";
    std::vector<std::string> args;
    if (root) args.push_back("--system");
    args.insert(args.end(),
                {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                 "--use-pid-file=no", "--log-target=stderr", "-L",
                 "module-null-sink sink_name=velora_null rate=48000 channels=2", "-L",
                 "module-native-protocol-unix auth-anonymous=1 socket=" + socket_});
    ASSERT_TRUE(server_.Start("pulseaudio", args, logs_.File("pulseaudio.log")));
    setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    ASSERT_TRUE(WaitUntil([] { return fixtures::Run("pactl", {"info"}).exitCode == 0; }, 60))
        << "the sound server did not start";
  }
  void TearDown() override {
    ReleaseSoundCards();
    unsetenv("PULSE_SERVER");
    server_.Stop();
  }

  fixtures::TempDir dir_;   // the server's socket
  fixtures::TempDir logs_;  // ours
  std::string socket_;
  PeerProcess server_;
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
  const std::string tone = logs_.File("tone.wav");
  fixtures::RunChecked("sox", {"-q", "-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth",
                               "3", "sine", "1000", "gain", "-6"});
  PeerProcess player;
  ASSERT_TRUE(player.Start("paplay", {"--device=velora_null", tone}, logs_.File("paplay.log")));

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
