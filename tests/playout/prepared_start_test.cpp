// The next item's start prepared in the device's mixer, on the no-audio output in real time (a
// virtual clock, passes of 100 ms): when automation stops around the start-next point, the mixer
// and the playlist agree. Either the start is taken back before the mixer renders the point (the
// item is never heard and stays unplayed) or the mixer has begun it and the playlist treats it as
// started (heard from the point, once, started in the list, then faded by the stop).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "audiolib/mixer.h"
#include "base/clock.h"
#include "engine/mix_sources.h"
#include "engine/no_audio_device.h"
#include "playback_test_support.h"

namespace velora {
namespace {

using namespace std::chrono_literals;
using test::TPlaybackEnv;

using test::WaitReal;

TEST(PreparedStarts, AStopAroundTheStartNextPointLeavesTheMixAndThePlaylistInAgreement) {
  constexpr int64_t kPass = 4410;
  constexpr int64_t kFrames = 3 * 44100;
  struct Case {
    const char* name;
    int passFromPoint;  // the stop comes before the pass that renders the point's pass + this
  };
  const Case cases[] = {
      {"a pass before the point's pass", -1},
      {"just before the point's pass", 0},
      {"just after the point's pass", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock;
    ScopedClock scope(clock);
    TPlaybackEnv s(/*offline=*/false);
    s.Setting(QStringLiteral("AutomationSinglePlayer"), QStringLiteral("off"));
    s.KeepHistory();
    s.Start();
    TBassNoAudioMixer& output = *s.p.env.module->GetNoAudioMixer();
    ASSERT_FALSE(output.IsOffline());
    // The output as the device pulls it, into a buffer made beforehand.
    auto [recorded, count, dsp] = test::RecordOutput(*output.MixerChannel(), kFrames);

    auto a = s.Item(QStringLiteral("A"), 2.0, 1.234, 0);
    auto b = s.Item(QStringLiteral("B"), 2.0, 0, 1);
    s.pc->Add(a);
    s.pc->Add(b);
    s.pc->SetAutomation(true);
    s.pc->AutomationPlay();
    auto sourceOf = [&](const Ref<IPlaylistItem>& item) -> std::shared_ptr<TBassMixCueableSource> {
      for (int i = 0; i < s.pc->GetPlayerCount(); ++i)
        if (auto player = s.pc->GetPlayer(i); player && player->GetItem() == item)
          return std::dynamic_pointer_cast<TBassMixCueableSource>(player->GetSource());
      return nullptr;
    };
    ASSERT_TRUE(WaitReal([&] {
      auto source = sourceOf(b);
      return source && source->IsStartArmed();
    })) << "B's start was not prepared";
    ASSERT_TRUE(WaitReal([&] { return clock.NextDeadline() > clock.Monotonic(); }));

    const int64_t point = int64_t(std::floor(a->GetCuePosition(ptStartNext) * 44100 + 1e-6));
    int64_t onsetA = -1;
    bool stopped = false, committedAtStop = false;
    for (int64_t pass = 0; (pass + 1) * kPass <= kFrames; ++pass) {
      if (onsetA < 0)
        for (int64_t f = 0; f < count->load() && onsetA < 0; ++f)
          if ((*recorded)[size_t(f) * 2] != 0.0f) onsetA = f;
      if (!stopped && onsetA >= 0 && pass == (onsetA + point) / kPass + c.passFromPoint) {
        auto source = sourceOf(b);
        committedAtStop = source && source->IsStartCommitted();
        s.pc->AutomationStop();
        stopped = true;
      }
      clock.Advance(100ms);
      ASSERT_TRUE(WaitReal([&] {
        return output.FramesPulled() == (pass + 1) * kPass && clock.NextDeadline() > clock.Monotonic();
      }));
      // The decoding and the messages get the real time a pass would give them.
      std::this_thread::sleep_for(20ms);
    }
    output.MixerChannel()->RemoveDsp(dsp);
    ASSERT_TRUE(stopped);
    const std::vector<float>& out = *recorded;
    const int64_t frames = count->load();
    auto fileFrame = [&](int64_t f, int channel) {
      const float v = out[size_t(f) * 2 + size_t(channel)];
      return v == 0.0f ? int64_t(-1) : std::llround(double(v) * 4410000.0) - 1;
    };
    int64_t onsetB = -1, startsB = 0;
    for (int64_t f = 0; f < frames; ++f)
      if (fileFrame(f, 1) == 0) {
        if (onsetB < 0) onsetB = f;
        ++startsB;
      }
    const TPlaylistItemState stateB = s.StateOf(b);
    const bool startedInList = stateB == pisPlaying || stateB == pisPlayed;
    EXPECT_EQ(onsetB >= 0, startedInList) << "heard at " << onsetB << ", list state " << int(stateB);
    EXPECT_LE(startsB, 1) << "started twice";
    if (committedAtStop) {
      EXPECT_EQ(onsetB, onsetA + point) << "a start the mixer began is heard from the point";
      EXPECT_TRUE(startedInList);
    }
    if (onsetB >= 0) {
      EXPECT_GE(onsetB, onsetA + point) << "before the point";
      // From its first frame on, once, at full level up to the pass the stop's fade begins in:
      // never cut back and restarted.
      const int64_t unfaded = ((onsetA + point) / kPass + c.passFromPoint) * kPass;
      for (int64_t f = onsetB + 1; f < unfaded && f < frames; ++f)
        ASSERT_EQ(fileFrame(f, 1), fileFrame(f - 1, 1) + 1) << "output frame " << f;
    }
  }
}

// An item without a start-next point hands over at its end: its end is told ahead as a point
// is, so the next item follows its last frame on the very next one, with one automation player
// (the next item opened in the same player when the end is told) and with two (the next item's
// start prepared in the mixer). The end's told-ahead message is waited for in real time; the
// output is then rendered on, pass by pass, as the device pulls it.
TEST(PreparedStarts, AnItemWithoutAStartNextPointHandsOverOnTheFrameAfterItsLast) {
  constexpr int64_t kPass = 4410;
  constexpr int64_t kFrames = 3 * 44100;
  for (const bool singlePlayer : {true, false}) {
    SCOPED_TRACE(singlePlayer ? "one automation player" : "two automation players");
    VirtualClock clock;
    ScopedClock scope(clock);
    TPlaybackEnv s(/*offline=*/false);
    s.Setting(QStringLiteral("AutomationSinglePlayer"), singlePlayer ? QStringLiteral("on") : QStringLiteral("off"));
    s.KeepHistory();
    s.Start();
    TBassNoAudioMixer& output = *s.p.env.module->GetNoAudioMixer();
    auto [recorded, count, dsp] = test::RecordOutput(*output.MixerChannel(), kFrames);
    // A ends within a pass, off the pass grid.
    constexpr double kSecondsA = 1.1234;
    const int64_t framesA = std::llround(kSecondsA * 44100);
    auto a = s.Item(QStringLiteral("A"), kSecondsA, 0, 0);
    auto b = s.Item(QStringLiteral("B"), 2.5, 0, 1);
    s.pc->Add(a);
    s.pc->Add(b);
    s.pc->SetAutomation(true);
    s.pc->AutomationPlay();
    auto playerOf = [&](const Ref<IPlaylistItem>& item) -> Ref<IPlayerControl> {
      for (int i = 0; i < s.pc->GetPlayerCount(); ++i)
        if (auto player = s.pc->GetPlayer(i); player && player->GetItem() == item) return player;
      return nullptr;
    };
    ASSERT_TRUE(WaitReal([&] {
      auto player = playerOf(a);
      return player && player->GetState() == psPlaying;
    }));
    ASSERT_TRUE(WaitReal([&] { return clock.NextDeadline() > clock.Monotonic(); }));

    bool told = false;
    for (int64_t pass = 0; (pass + 1) * kPass <= kFrames; ++pass) {
      clock.Advance(100ms);
      ASSERT_TRUE(WaitReal([&] {
        return output.FramesPulled() == (pass + 1) * kPass && clock.NextDeadline() > clock.Monotonic();
      })) << "pass " << pass;
      // The decoding and the messages get the real time a pass would give them.
      std::this_thread::sleep_for(20ms);
      // A's end is within the next pass (counted from the file frame last heard, as a decoding
      // that fell behind moves it): the decoding tells it, and the playlist starts B before that
      // pass is rendered. Waiting gives the decoding and the messages the time they need.
      const float last = (*recorded)[size_t(count->load() - 1) * 2];
      const int64_t heard = last == 0.0f ? -1 : std::llround(double(last) * 4410000.0) - 1;
      if (!told && heard >= 0 && framesA - 1 - heard <= kPass) {
        ASSERT_TRUE(WaitReal([&] {
          auto player = playerOf(b);
          return player && player->GetState() == psPlaying;
        })) << "B was not started on A's end told ahead";
        told = true;
      }
    }
    output.MixerChannel()->RemoveDsp(dsp);
    ASSERT_TRUE(told);
    const std::vector<float>& out = *recorded;
    const int64_t frames = count->load();
    auto fileFrame = [&](int64_t f, int channel) {
      const float v = out[size_t(f) * 2 + size_t(channel)];
      return v == 0.0f ? int64_t(-1) : std::llround(double(v) * 4410000.0) - 1;
    };
    int64_t lastA = -1, onsetB = -1;
    for (int64_t f = 0; f < frames; ++f) {
      if (fileFrame(f, 0) >= 0) lastA = f;
      if (onsetB < 0 && fileFrame(f, 1) == 0) onsetB = f;
    }
    EXPECT_EQ(fileFrame(lastA, 0), framesA - 1) << "A is heard to its end";
    EXPECT_EQ(onsetB, lastA + 1) << "B follows A's last frame";
    for (int64_t f = onsetB + 1; f < onsetB + 4410 && f < frames; ++f)
      ASSERT_EQ(fileFrame(f, 1), fileFrame(f - 1, 1) + 1) << "output frame " << f;
    // The list follows: A played to its end, B playing.
    ASSERT_TRUE(WaitReal([&] { return s.StateOf(a) == pisPlayed; }));
    EXPECT_EQ(s.StateOf(b), pisPlaying);
  }
}

}  // namespace
}  // namespace velora
