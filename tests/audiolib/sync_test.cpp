// Syncs, slides and loops in offline renders on the virtual clock: every event must happen at
// its exact sample, and the clock must show that sample's time when it does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio_test_util.h"
#include "audiolib/library.h"
#include "audiolib/mixer.h"
#include "base/clock.h"

namespace velora::audio {
namespace {

using namespace std::chrono_literals;
using test::BytesOf;
using test::RampValue;

// Each test builds a mixer, adds ramp or constant sources whose samples are known by frame,
// registers callbacks and then pulls the audio through an OfflineRender. The callbacks record how
// far the render and the virtual clock had got, and the checks compare those records and the
// output with frame numbers worked out by hand. Syncs are set before the frame they watch is
// rendered, since the render calls drive both the audio and the clock. Most tests end by checking
// the samples too, so an event at the right time that disturbed the sound would still fail.
constexpr int kSyncRate = 44100;

// Multiplies before dividing, so the only loss is the final truncation to whole nanoseconds: frame
// 1 gives 22675 and frame 44100 exactly one second. Exact comparisons with the clock rely on the
// same truncation there. The product fits in 64 bits up to about 58 hours of audio.
Nanoseconds TimeOfFrame(int64_t frame) { return Nanoseconds(frame * 1'000'000'000 / kSyncRate); }

// A snapshot taken inside a sync callback: frames rendered so far, the clock at that moment and
// the position in frames that the event reported. Tests that do not check the position store 0.
struct Fired {
  int64_t rendered;
  Nanoseconds clock;
  int64_t position;
};

TEST(OfflineSyncs, PositionSyncFiresWhenTheMixerOutputReachesItsSample) {
  fixtures::TempDir dir;
  struct Case {
    const char* name;
    bool fromFile;
    bool mixTime;
  };
  const Case cases[] = {
      {"procedure, at the output", false, false},
      {"procedure, mix time", false, true},
      {"file, at the output", true, false},
      {"file, mix time", true, true},
  };
  // Covers the first frame after the start, both sides of 1024, exactly one second, and a point
  // well into the three-second source. All lie below its 132300 frames, so every sync is reached.
  const int64_t samples[] = {1, 1023, 1024, 1025, 4097, 44100, 100000};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case so time starts at zero and frame numbers map straight to clock
    // times. The scope is declared after the clock and so is destroyed before it.
    VirtualClock clock;
    ScopedClock scope(clock);
    auto mixer = Mixer::Create(kSyncRate, 2);
    std::shared_ptr<Channel> source;
    if (c.fromFile) source = test::RampFile(dir, "ramp.wav", kSyncRate, 2, 3 * kSyncRate);
    else source = test::Ramp(kSyncRate, 2, 3 * kSyncRate);
    mixer->AddSource(source);
    OfflineRender render(mixer);
    // The -1 values make a sync that never fired fail the checks below. The vector has its full
    // size up front because the callbacks write into it by index.
    std::vector<Fired> fired(std::size(samples), Fired{-1, {}, -1});
    for (size_t i = 0; i < std::size(samples); ++i) {
      // The index is captured by value because the callback runs after this loop has ended, while
      // the rest is captured by reference and outlives the render.
      source->SetSync(
          SyncKind::Position, BytesOf(*source, samples[i]),
          [&, i](const SyncEvent& e) {
            fired[i] = {render.RenderedFrames(), clock.Monotonic(),
                        e.positionBytes / source->BytesPerFrame()};
          },
          SyncOptions{c.mixTime, false});
    }
    const auto out = test::RenderAll(render, 2, 3 * kSyncRate);
    for (size_t i = 0; i < std::size(samples); ++i) {
      SCOPED_TRACE(samples[i]);
      EXPECT_EQ(fired[i].rendered, samples[i]);
      EXPECT_EQ(fired[i].clock, TimeOfFrame(samples[i]));
      EXPECT_EQ(fired[i].position, samples[i]);
    }
    // The syncs cost no sample: the output is the source, unbroken.
    ASSERT_EQ(out.size(), size_t{3 * kSyncRate * 2});
    // The step of 997 is a prime, so the sampled frames drift across block boundaries instead of
    // hitting the same place in each block.
    for (int64_t f = 0; f < 3 * kSyncRate; f += 997) EXPECT_EQ(out[f * 2], RampValue(f, 0)) << f;
  }
}

TEST(OfflineSyncs, VolumeSlideIsLinearAndEndsOnceAtItsTime) {
  VirtualClock clock;
  ScopedClock scope(clock);
  auto mixer = Mixer::Create(kSyncRate, 2);
  auto source = test::Constant(kSyncRate, {1.0f, 1.0f});
  mixer->AddSource(source);
  // A list rather than a flag, so a slide end reported twice would show in its size.
  std::vector<Fired> ends;
  OfflineRender render(mixer);
  source->SetSync(SyncKind::Slide, 0, [&](const SyncEvent&) {
    ends.push_back({render.RenderedFrames(), clock.Monotonic(), 0});
  });
  source->SlideAttribute(Attribute::Volume, 0.0f, 2500);
  EXPECT_TRUE(source->IsSliding(Attribute::Volume));
  const auto out = test::RenderAll(render, 2, 3 * kSyncRate);
  // 2.5 seconds are 110250 frames. The render covers 132300, which leaves 22050 frames to show
  // that the volume stays at zero afterwards.
  const int64_t slideFrames = kSyncRate * 5 / 2;
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].clock, 2500ms);
  // Told within the block that completes the slide.
  EXPECT_GE(ends[0].rendered + kBlockFrames, slideFrames);
  // The clock must read exactly 2500 ms, but the count of rendered frames may lag by up to one
  // block, so it is checked as a range that never passes the slide's end.
  EXPECT_LE(ends[0].rendered, slideFrames);
  EXPECT_FALSE(source->IsSliding(Attribute::Volume));
  EXPECT_FLOAT_EQ(source->GetAttribute(Attribute::Volume), 0.0f);
  for (int64_t f = 0; f < slideFrames; f += 1001) {
    // The source is a constant 1.0, so each output sample is the volume itself: frame 1001 should
    // be near 1 - 1001/110250, about 0.9909. The tolerance allows for float rounding.
    const double expected = 1.0 - static_cast<double>(f) / slideFrames;
    EXPECT_NEAR(out[f * 2], expected, 1e-6) << f;
    EXPECT_EQ(out[f * 2], out[f * 2 + 1]);
  }
  for (int64_t f = slideFrames; f < 3 * kSyncRate; f += 1001) EXPECT_EQ(out[f * 2], 0.0f) << f;
}

TEST(OfflineSyncs, ZeroSlideCancelsWithoutSlideEnd) {
  VirtualClock clock;
  ScopedClock scope(clock);
  auto mixer = Mixer::Create(kSyncRate, 1);
  auto source = test::Constant(kSyncRate, {1.0f});
  mixer->AddSource(source);
  int ends = 0;
  source->SetSync(SyncKind::Slide, 0, [&](const SyncEvent&) { ++ends; });
  OfflineRender render(mixer);
  source->SlideAttribute(Attribute::Volume, 0.0f, 2500);
  render.Render(kSyncRate);  // one second into the slide
  EXPECT_TRUE(source->IsSliding(Attribute::Volume));
  // After one of 2.5 seconds the volume has fallen to about 0.6. A slide of zero length sets 0.8
  // at once and drops the running slide, so its end must not be reported.
  source->SlideAttribute(Attribute::Volume, 0.8f, 0);
  EXPECT_FALSE(source->IsSliding(Attribute::Volume));
  // Runs past the 2.5 second point where the cancelled slide would have finished, so a leftover
  // end event or further fading would be caught.
  const auto out = test::RenderAll(render, 1, 3 * kSyncRate);
  EXPECT_EQ(ends, 0);
  EXPECT_FLOAT_EQ(out.front(), 0.8f);
  EXPECT_FLOAT_EQ(out.back(), 0.8f);
}

// A loop at mix time: the render must be exactly the source up to the loop-out point, then the
// loop section again and again, with no sample lost, doubled or silent.
TEST(OfflineSyncs, MixTimeLoopIsGapless) {
  fixtures::TempDir dir;
  const int64_t length = 60000, loopIn = 10000, loopOut = 50000;
  struct Case {
    const char* name;
    SyncKind kind;
    bool asyncRead;
  };
  const Case cases[] = {
      {"loop-out position", SyncKind::Position, false},
      {"loop at the end", SyncKind::End, false},
      {"loop-out position, decoded ahead by the workers", SyncKind::Position, true},
      {"loop at the end, decoded ahead by the workers", SyncKind::End, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto mixer = Mixer::Create(kSyncRate, 2);
    StreamOptions options;
    options.asyncRead = c.asyncRead;
    auto source = test::RampFile(dir, "loop.wav", kSyncRate, 2, length, options);
    const int64_t jumpAt = c.kind == SyncKind::End ? length : loopOut;
    int jumps = 0;
    // The callback seeks the source itself. It has to run at mix time, before the frames after the
    // jump point are taken, or some of them would be heard before the loop section.
    source->SetSync(
        c.kind, BytesOf(*source, jumpAt),
        [&](const SyncEvent&) {
          ++jumps;
          source->SetPositionBytes(BytesOf(*source, loopIn));
        },
        SyncOptions{true, false});
    mixer->AddSource(source);
    OfflineRender render(mixer);
    // Room for the first pass, three full loops and 777 frames of a fourth. With loop-out at 50000
    // that is 170777 frames, with jumps at 50000, 90000, 130000 and 170000, hence four.
    const int64_t total = jumpAt + 3 * (jumpAt - loopIn) + 777;
    const auto out = test::RenderAll(render, 2, total);
    ASSERT_EQ(out.size(), static_cast<size_t>(total * 2));
    int64_t expected = 0;
    int mismatches = 0;
    for (int64_t f = 0; f < total; ++f) {
      // Wraps before comparing, because the frame at the jump point itself must not be heard:
      // output frame 50000 has to be source frame 10000.
      if (expected == jumpAt) expected = loopIn;
      if (out[f * 2] != RampValue(expected, 0) || out[f * 2 + 1] != RampValue(expected, 1)) {
        // Reports only the first five bad frames but counts them all, since one slip would shift
        // everything after it.
        if (mismatches++ < 5) ADD_FAILURE() << "frame " << f << " expected source frame " << expected;
      }
      ++expected;
    }
    EXPECT_EQ(mismatches, 0);
    // Decoding ahead, the workers may have looped once more than was heard.
    if (c.asyncRead) EXPECT_GE(jumps, 4);
    else EXPECT_EQ(jumps, 4);
    // Reaching its end and being sent back must not leave the source finished.
    EXPECT_TRUE(source->WantsPull());
  }
}

TEST(OfflineSyncs, OneTimeSyncFiresOnceAndRemovedSyncsNever) {
  auto mixer = Mixer::Create(kSyncRate, 1);
  auto source = test::Ramp(kSyncRate, 1, 10 * kSyncRate);
  mixer->AddSource(source);
  int once = 0, removed = 0, every = 0;
  source->SetSync(SyncKind::Position, BytesOf(*source, 1000), [&](const SyncEvent&) { ++once; },
                  SyncOptions{false, true});
  const SyncId gone = source->SetSync(SyncKind::Position, BytesOf(*source, 2000),
                                      [&](const SyncEvent&) { ++removed; });
  source->SetSync(SyncKind::Position, BytesOf(*source, 1500), [&](const SyncEvent&) { ++every; });
  OfflineRender render(mixer);
  // Passes frame 1000, so the one-time sync fires, but stops before 1500 and 2000. The removal
  // therefore comes before that sync was ever due.
  render.Render(1200);
  source->RemoveSync(gone);  // while the channel plays
  render.Render(2000);
  // Replaying from the start crosses 1000, 1500 and 2000 again: the repeating sync reaches its
  // second call, while the one-time and the removed sync must stay silent.
  source->SetPositionBytes(0);
  render.Render(3000);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(every, 2);
  EXPECT_THROW(source->RemoveSync(gone), AudioError);
}

// Syncs on a source in a mixer work in the mixer's time: a stop sync cuts the source at exactly
// that sample of its own, wherever the source started in the mix.
TEST(OfflineSyncs, MixerSourceSyncStopsTheSourceAtItsPosition) {
  VirtualClock clock;
  ScopedClock scope(clock);
  auto mixer = Mixer::Create(kSyncRate, 2);
  auto source = test::Ramp(kSyncRate, 2, 10 * kSyncRate);
  SourceOptions options;
  const int64_t delay = 3000, stopAt = 20000;
  // The delay is given in the mixer's bytes, whereas the sync positions below are in the source's
  // own. Source frame 20000 is thus heard at mixer frame 23000.
  options.startDelayBytes = BytesOf(*mixer, delay);
  mixer->AddSource(source, options);
  std::vector<Fired> fired;
  OfflineRender render(mixer);
  mixer->SetSourceSync(
      *source, SyncKind::Position, BytesOf(*source, stopAt),
      [&](const SyncEvent& e) {
        fired.push_back({render.RenderedFrames(), clock.Monotonic(), e.positionBytes / 8});
      },
      SyncOptions{true, false}, /*stopSource=*/true);
  int started = 0;
  mixer->SetSourceSync(*source, SyncKind::Position, 0, [&](const SyncEvent&) { ++started; });
  const auto out = test::RenderAll(render, 2, 40000);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].rendered, delay + stopAt);
  EXPECT_EQ(fired[0].clock, TimeOfFrame(delay + stopAt));
  EXPECT_EQ(fired[0].position, stopAt);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(out[(delay + stopAt - 1) * 2], RampValue(stopAt - 1, 0));
  // Asserts instead of expecting, so a source that was not cut fails once and not for each of the
  // 17000 remaining frames.
  for (int64_t f = delay + stopAt; f < 40000; ++f) ASSERT_EQ(out[f * 2], 0.0f) << f;
  EXPECT_EQ(source->IsActive(), PlayState::Stopped);
  // Being stopped by a sync is distinct from running out of data.
  EXPECT_FALSE(source->HasEnded());
  // Repositioned, it plays again (how a rescheduled entry comes back).
  source->SetPositionBytes(0);
  EXPECT_EQ(source->IsActive(), PlayState::Playing);
}

TEST(OfflineSyncs, MixerThatEndsWithItsSourcesFiresItsEndAtTheLastSample) {
  VirtualClock clock;
  ScopedClock scope(clock);
  auto mixer = Mixer::Create(kSyncRate, 1, MixerOptions{true});
  auto a = test::Ramp(kSyncRate, 1, 1000);
  auto b = test::Ramp(kSyncRate, 1, 3000);
  SourceOptions delayed;
  delayed.startDelayBytes = BytesOf(*mixer, 500);
  mixer->AddSource(a);
  mixer->AddSource(b, delayed);
  std::vector<Fired> ends, sourceEnds;
  OfflineRender render(mixer);
  mixer->SetSync(SyncKind::End, 0, [&](const SyncEvent&) {
    ends.push_back({render.RenderedFrames(), clock.Monotonic(), 0});
  });
  mixer->SetSourceSync(*a, SyncKind::End, 0, [&](const SyncEvent&) {
    sourceEnds.push_back({render.RenderedFrames(), clock.Monotonic(), 0});
  });
  const auto out = test::RenderAll(render, 1, 10000);
  // The delayed source covers mixer frames 500 to 3499, so the mixer ends after 3500 frames
  // although 10000 were asked for.
  EXPECT_EQ(out.size(), 3500u);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].clock, TimeOfFrame(3500));
  ASSERT_EQ(sourceEnds.size(), 1u);
  EXPECT_EQ(sourceEnds[0].clock, TimeOfFrame(1000));
  EXPECT_EQ(mixer->IsActive(), PlayState::Stopped);
  // Both sources sound here, the second at its own frame 100 because of its delay. At frame 3499
  // only the second is left, on its last frame, 2999.
  EXPECT_FLOAT_EQ(out[600], RampValue(600, 0) + RampValue(100, 0));
  EXPECT_FLOAT_EQ(out[3499], RampValue(2999, 0));
}

// The render stops at due times of the clock, so a thread waiting for 250 ms wakes when the
// output has reached exactly 250 ms.
TEST(OfflineSyncs, RenderStopsAtDueTimesOfTheClock) {
  VirtualClock clock;
  ScopedClock scope(clock);
  auto mixer = Mixer::Create(kSyncRate, 1);
  OfflineRender render(mixer);
  std::atomic<int64_t> seenAt{-1};
  // Nobody sets this event, so the wait can end only by its deadline.
  ClockEvent never;
  std::thread waiter([&] {
    never.Wait(250ms);
    seenAt = clock.MonotonicMs();
  });
  // Other threads of the process may wait on the clock too: wait for this waiter's own deadline.
  const auto registeredBy = std::chrono::steady_clock::now() + 120s;
  // The waiter must be registered before rendering starts, or the clock could move first and its
  // deadline would fall later than 250 ms. The limit uses real time because the virtual clock
  // stands still here.
  while (clock.NextDeadline() != 250ms && std::chrono::steady_clock::now() < registeredBy)
    std::this_thread::yield();
  ASSERT_EQ(clock.NextDeadline(), 250ms);
  // Wait for the woken thread to have done its work before rendering on.
  render.SetSettle([&] {
    // If the render went on at once, the clock could move before the waiter reads it, and seenAt
    // would hold a later time.
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (seenAt < 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  });
  render.Render(kSyncRate);
  waiter.join();
  // 250 ms is exactly 11025 frames at this rate, so no rounding is involved.
  EXPECT_EQ(seenAt.load(), 250);
  EXPECT_EQ(clock.Monotonic(), 1000ms);
}

}  // namespace
}  // namespace velora::audio
