// The no-audio device: real-time pacing on the clock, catching up after a stall one buffer per
// pass, and (on the real clock) a 10 s file that takes 10 s.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "audio_test_util.h"
#include "audiolib/mixer.h"
#include "base/clock.h"

namespace velora::audio {
namespace {

using namespace std::chrono_literals;
constexpr int kDeviceRate = 44100;

// Waits in real time until `done` holds (the device thread runs on its own).
template <class Pred>
bool WaitReal(Pred done, std::chrono::milliseconds limit = 120s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(NoAudioDevice, CatchesUpAfterAStallOneBufferPerPass) {
  VirtualClock clock;
  ScopedClock scope(clock);
  auto mixer = Mixer::Create(kDeviceRate, 2);
  NoAudioDevice device(mixer, /*bufferMs=*/100, /*updateIntervalMs=*/50);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(device.FramesPulled(), 0);
  clock.Advance(5s);  // the thread was held up for five seconds
  for (int pass = 1; pass <= 6; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(WaitReal([&] { return device.FramesPulled() == pass * 4410 &&
                                      clock.NextDeadline() > clock.Monotonic(); }));
    clock.Advance(50ms);
  }
}

TEST(NoAudioDevice, SourceEndsAfterItsDurationOnTheClock) {
  VirtualClock clock;
  ScopedClock scope(clock);
  auto mixer = Mixer::Create(kDeviceRate, 2);
  NoAudioDevice device(mixer, 500, 100);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  auto source = test::Ramp(kDeviceRate, 2, 2 * kDeviceRate);
  std::atomic<int64_t> endedAt{-1};
  source->SetSync(SyncKind::End, 0, [&](const SyncEvent&) { endedAt = clock.MonotonicMs(); });
  std::atomic<int> activations{0}, idles{0};
  mixer->SetActivityCallback([&](bool active) { ++(active ? activations : idles); });
  mixer->AddSource(source);
  for (int step = 0; step < 40 && endedAt < 0; ++step) {
    clock.Advance(100ms);
    ASSERT_TRUE(WaitReal([&] { return clock.NextDeadline() > clock.Monotonic(); }));
    WaitReal([&] { return endedAt >= 0; }, 20ms);
  }
  ASSERT_GE(endedAt.load(), 0);
  EXPECT_GE(endedAt.load(), 2000);
  EXPECT_LE(endedAt.load(), 2100);
  EXPECT_EQ(mixer->ActiveSourceCount(), 0);
  // Found ending on the device's thread, the idle mixer is reported by the sync thread.
  EXPECT_TRUE(WaitReal([&] { return idles.load() == 1; }));
  EXPECT_EQ(activations.load(), 1);
}

// On the real-time path the device only copies what the workers decoded ahead. Whatever the
// timing, it must hand out the file in order, looped seamlessly and sought where asked: never a
// sample skipped or repeated; a late worker can only cost silence.
TEST(NoAudioDevice, RealTimePathPlaysTheFileInOrderAndLoopsSeamlessly) {
  VirtualClock clock;
  ScopedClock scope(clock);
  fixtures::TempDir dir;
  const int64_t length = 60000, loopIn = 10000, loopOut = 50000;
  auto mixer = Mixer::Create(kDeviceRate, 2);
  std::vector<float> heard;
  heard.reserve(static_cast<size_t>(10 * kDeviceRate) * 2);
  mixer->SetDsp([&](float* s, int frames, int) {
    for (int i = 0; i < frames * 2 && heard.size() < heard.capacity(); ++i) heard.push_back(s[i]);
  }, -999);
  auto device = std::make_unique<NoAudioDevice>(mixer, 100, 50);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  auto source = test::RampFile(dir, "rt.wav", kDeviceRate, 2, length);
  source->SetSync(SyncKind::Position, test::BytesOf(*source, loopOut), [&](const SyncEvent&) {
    source->SetPositionBytes(test::BytesOf(*source, loopIn));
  }, SyncOptions{true, false});
  mixer->AddSource(source);
  EXPECT_TRUE(source->ReadsAhead());
  const int64_t seekTo = 20000;
  for (int step = 0; step < 60; ++step) {
    if (step == 40) mixer->SetSourcePositionBytes(*source, test::BytesOf(*source, seekTo));
    clock.Advance(50ms);
    ASSERT_TRUE(WaitReal([&] { return clock.NextDeadline() > clock.Monotonic(); }));
    std::this_thread::sleep_for(2ms);  // the workers' turn (not required for correctness)
  }
  device.reset();  // its thread is done before we read what it wrote
  int64_t expected = 0, played = 0, bad = 0;
  bool sought = false;
  for (size_t f = 0; f + 1 < heard.size(); f += 2) {
    if (heard[f] == 0.0f && heard[f + 1] == 0.0f) continue;  // silence: a stall or not started
    if (!sought && heard[f] != test::RampValue(expected, 0) &&
        heard[f] == test::RampValue(seekTo, 0)) {
      sought = true;  // the one jump we asked for
      expected = seekTo;
    }
    if (heard[f] != test::RampValue(expected, 0) || heard[f + 1] != test::RampValue(expected, 1))
      if (bad++ < 5) ADD_FAILURE() << "output frame " << f / 2 << " is not source frame " << expected;
    ++played;
    if (++expected == loopOut) expected = loopIn;
  }
  EXPECT_EQ(bad, 0);
  EXPECT_TRUE(sought);
  EXPECT_GT(played, kDeviceRate);  // most of the three seconds played
}

// Decoding ahead must not make markers early: a mix-time sync at 1 s fires when the device is
// close to 1 s (within the workers' margin and one device pass), not half a second before.
TEST(NoAudioDevice, MixTimeSyncFiresNearItsTimeDespiteTheReadAhead) {
  VirtualClock clock;
  ScopedClock scope(clock);
  fixtures::TempDir dir;
  auto mixer = Mixer::Create(kDeviceRate, 2);
  auto device = std::make_unique<NoAudioDevice>(mixer, 50, 25);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  auto source = test::RampFile(dir, "marker.wav", kDeviceRate, 2, 3 * kDeviceRate);
  std::atomic<int64_t> firedAt{-1};
  source->SetSync(SyncKind::Position, source->SecondsToBytes(1.0),
                  [&](const SyncEvent&) { firedAt = clock.MonotonicMs(); }, SyncOptions{true, false});
  mixer->AddSource(source);
  for (int step = 0; step < 60 && firedAt < 0; ++step) {
    clock.Advance(25ms);
    ASSERT_TRUE(WaitReal([&] { return clock.NextDeadline() > clock.Monotonic(); }));
    std::this_thread::sleep_for(2ms);
  }
  device.reset();
  ASSERT_GE(firedAt.load(), 0);
  EXPECT_GE(firedAt.load(), 1000 - 50 - 50);
  EXPECT_LE(firedAt.load(), 1100);
}

// The one test on the wall clock (a real-time device must keep real time): a 10.0 s file on
// the no-audio output ends no sooner than 10.0 s after it was started.
TEST(NoAudioDeviceWallClock, TenSecondFileEndsAfterTenSecondsOfWallTime) {
  fixtures::TempDir dir;
  const std::string path = dir.File("ten.wav");
  fixtures::SineSpec spec;
  spec.seconds = 10.0;
  fixtures::MakeSine(path, fixtures::Format::Wav, spec);
  auto mixer = Mixer::Create(kDeviceRate, 2);
  NoAudioDevice device(mixer, 500, 20);
  auto source = DecodeChannel::OpenFile(path);
  ASSERT_EQ(source->LengthBytes(), source->SecondsToBytes(10.0));
  std::promise<std::chrono::steady_clock::time_point> ended;
  source->SetSync(SyncKind::End, 0,
                  [&](const SyncEvent&) { ended.set_value(std::chrono::steady_clock::now()); });
  auto done = ended.get_future();
  const auto start = std::chrono::steady_clock::now();
  mixer->AddSource(source);
  ASSERT_EQ(done.wait_for(120s), std::future_status::ready);
  const double seconds = std::chrono::duration<double>(done.get() - start).count();
  // Never early (that would be a device playing too fast); late only by what a loaded machine
  // keeps the feeding thread from running in the last passes, which the device cannot help.
  EXPECT_GE(seconds, 9.9);
  EXPECT_LE(seconds, 12.0);
}

}  // namespace
}  // namespace velora::audio
