// The no-audio device: real-time pacing on the clock, catching up after a stall one buffer per
// pass, and (on the real clock) a 10 s file that takes 10 s.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "audio_test_util.h"
#include "audiolib/mixer.h"
#include "base/clock.h"

namespace velora::audio {
namespace {

using namespace std::chrono_literals;
constexpr int kRate = 44100;

// Waits in real time until `done` holds (the device thread runs on its own).
template <class Pred>
bool WaitReal(Pred done, std::chrono::milliseconds limit = 10s) {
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
  auto mixer = Mixer::Create(kRate, 2);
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
  auto mixer = Mixer::Create(kRate, 2);
  NoAudioDevice device(mixer, 500, 100);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  auto source = test::Ramp(kRate, 2, 2 * kRate);
  std::atomic<int64_t> endedAt{-1};
  source->SetSync(SyncKind::End, 0, [&](const SyncEvent&) { endedAt = clock.MonotonicMs(); });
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
}

// The one test on the wall clock (a real-time device must keep real time): a 10.0 s file on
// the no-audio output ends 10.0 s after it was started.
TEST(NoAudioDeviceWallClock, TenSecondFileEndsAfterTenSecondsOfWallTime) {
  fixtures::TempDir dir;
  const std::string path = dir.File("ten.wav");
  fixtures::SineSpec spec;
  spec.seconds = 10.0;
  fixtures::MakeSine(path, fixtures::Format::Wav, spec);
  auto mixer = Mixer::Create(kRate, 2);
  NoAudioDevice device(mixer, 500, 20);
  auto source = DecodeChannel::OpenFile(path);
  ASSERT_EQ(source->LengthBytes(), source->SecondsToBytes(10.0));
  std::promise<std::chrono::steady_clock::time_point> ended;
  source->SetSync(SyncKind::End, 0,
                  [&](const SyncEvent&) { ended.set_value(std::chrono::steady_clock::now()); });
  auto done = ended.get_future();
  const auto start = std::chrono::steady_clock::now();
  mixer->AddSource(source);
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  const double seconds = std::chrono::duration<double>(done.get() - start).count();
  EXPECT_NEAR(seconds, 10.0, 0.1);
}

}  // namespace
}  // namespace velora::audio
