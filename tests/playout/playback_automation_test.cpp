// Automation on the no-audio output rendered offline: where each item's first sample lies after
// overlaps, fixed start times, breaks, command items, an exhausted list and a missing file.
#include <gtest/gtest.h>

#include "playback_test_support.h"

namespace velora {
namespace {

using test::Frames;
using test::TPlaybackEnv;
using test::TRecorder;

// Starts automation on the list as it stands.
void Automate(TPlaybackEnv& s) {
  s.pc->SetAutomation(true);
  s.pc->AutomationPlay();
  s.Settle();
}

// A cue point is heard when the render passes its sample, so whatever the playlist starts in
// answer comes in on the sample after it.
constexpr int64_t kSyncReaction = 1;

struct TOverlapCase {
  const char* name;
  bool singlePlayer;
  TPlaylistItemOptions bOptions;
};

TEST(PlaybackAutomation, OverlapsStartTheNextItemOnItsSample) {
  const TOverlapCase cases[] = {
      {"single player", true, {}},
      {"two players", false, {}},
      {"single player, no overlap", true, {pioNoOverlap}},
      {"two players, no overlap", false, {pioNoOverlap}},
      {"single player, fade out all", true, {pioFadeOutAll}},
      {"two players, fade out all", false, {pioFadeOutAll}},
  };
  for (const TOverlapCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlaybackEnv s;
    s.Setting(QStringLiteral("AutomationSinglePlayer"), c.singlePlayer ? QStringLiteral("on") : QStringLiteral("off"));
    s.Setting(QStringLiteral("MaxHistoryCount"), QStringLiteral("50"));
    s.Start();
    auto a = s.Item(QStringLiteral("A"), 8, 5);
    auto b = s.Item(QStringLiteral("B"), 4);
    b->SetOptions(c.bOptions);
    s.pc->Add(a);
    s.pc->Add(b);
    Automate(s);
    s.Render(14);
    const int64_t aStart = s.StartOf(a);
    const int64_t bStart = s.StartOf(b);
    ASSERT_GE(aStart, 0);
    ASSERT_GT(bStart, 0);
    if (c.bOptions.Contains(pioNoOverlap)) {
      // B waits for A's last sample.
      EXPECT_EQ(bStart, s.LastOf(a) + 1 + kSyncReaction);
      EXPECT_EQ(s.LastOf(a), aStart + Frames(8) - 1);
    } else {
      EXPECT_EQ(bStart - aStart, 220500 + kSyncReaction);
    }
    if (c.bOptions.Contains(pioFadeOutAll)) {
      // A fades from B's first sample on and is silent well before its file ends.
      EXPECT_NEAR(s.Gain(a, bStart - 1, bStart - 1 - aStart), 1.0, 1e-3);
      EXPECT_LT(s.Gain(a, bStart + Frames(1), bStart + Frames(1) - aStart), 0.9);
      EXPECT_LT(s.LastOf(a), aStart + Frames(8) - 1);
    } else if (!c.bOptions.Contains(pioNoOverlap)) {
      // A sounds on to its end beside B.
      EXPECT_EQ(s.LastOf(a), aStart + Frames(8) - 1);
      EXPECT_NEAR(s.Gain(a, aStart + Frames(7.5), Frames(7.5)), 1.0, 1e-3);
    }
    EXPECT_EQ(s.StateOf(a), pisPlayed);
  }
}

}  // namespace
}  // namespace velora
