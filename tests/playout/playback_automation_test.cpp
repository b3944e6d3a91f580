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
    s.KeepHistory();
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
      // A fades from B's first sample on.
      EXPECT_NEAR(s.Gain(a, bStart - 1, bStart - 1 - aStart), 1.0, 1e-3);
      EXPECT_LT(s.Gain(a, bStart + Frames(1), bStart + Frames(1) - aStart), 0.9);
    } else if (!c.bOptions.Contains(pioNoOverlap)) {
      // A sounds on to its end beside B.
      EXPECT_EQ(s.LastOf(a), aStart + Frames(8) - 1);
      EXPECT_NEAR(s.Gain(a, aStart + Frames(7.5), Frames(7.5)), 1.0, 1e-3);
    }
    EXPECT_EQ(s.StateOf(a), pisPlayed);
  }
}


struct TFixedCase {
  const char* name;
  TTiming timing;
  bool waitHard;
  bool waitSoft;
  double before;           // length of the item before
  double beforeStartNext;  // its start-next point (0: none)
  // Where the fixed item must begin: at its fixed time, or right after the item before ("end")
  // or its start-next point ("start next").
  const char* expected;
  bool silence;  // a silence item was put in front of it
  bool beforeFades;
};

TEST(PlaybackAutomation, FixedStartTimes) {
  // The fixed time lies 10 s after the start; the item before starts at 0.
  const TFixedCase cases[] = {
      {"hard, waits, item before ends 5 s early", timHard, true, false, 5, 0, "fixed", true, false},
      {"hard, no wait, follows at once", timHard, false, false, 5, 0, "end", false, false},
      {"hard, due 0.3 s after the end", timHard, true, false, 9.7, 0, "fixed", false, false},
      {"hard, item before runs past it", timHard, true, false, 15, 0, "fixed", false, true},
      {"soft, follows the start-next of a long item", timSoft, false, false, 15, 6.05, "start next", false, false},
      {"soft, waits, item before ends early", timSoft, false, true, 5, 0, "fixed", true, false},
  };
  for (const TFixedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlaybackEnv s;
    s.KeepHistory();
    s.Setting(QStringLiteral("FixedTimeWaitHard"), c.waitHard ? QStringLiteral("on") : QStringLiteral("off"));
    s.Setting(QStringLiteral("FixedTimeWaitSoft"), c.waitSoft ? QStringLiteral("on") : QStringLiteral("off"));
    s.Start();
    const TDateTime t0 = s.Services().FakeNow();
    const TDateTime due = t0 + TimeValueToDateTime(10);
    auto a = s.Item(QStringLiteral("A"), c.before, c.beforeStartNext);
    auto h = s.Item(QStringLiteral("H"), 4);
    h->SetTiming(c.timing);
    h->SetFixTime(due - std::trunc(due));
    s.pc->Add(a);
    s.pc->Add(h);
    Automate(s);
    s.Render(16);
    const int64_t aStart = s.StartOf(a);
    ASSERT_EQ(aStart, 0);
    const int64_t hStart = s.StartOf(h);
    const std::string expected = c.expected;
    if (expected == "fixed") {
      // The update thread wakes on the sample of the fixed time; the offline render knows that
      // the woken thread has done its pass only by counting the threads that wait on the clock,
      // and may render that one sample first.
      EXPECT_GE(hStart, Frames(10));
      EXPECT_LE(hStart, Frames(10) + 1);
    }
    if (expected == "end") EXPECT_EQ(hStart, s.LastOf(a) + 2);
    if (expected == "start next") EXPECT_EQ(hStart, Frames(c.beforeStartNext) + 1);
    const QStringList log = s.Log();
    const bool waited = std::any_of(log.begin(), log.end(),
                                    [](const QString& line) { return line.startsWith(QStringLiteral("Infinite wait: ")); });
    EXPECT_EQ(waited, c.silence);
    bool silenceInList = false;
    for (int i = 0; i < s.pc->GetCount(); ++i)
      if (std::dynamic_pointer_cast<IInfiniteSilencePlaylistItem>(s.pc->GetItem(i))) silenceInList = true;
    EXPECT_EQ(silenceInList, c.silence);
    if (c.beforeFades) {
      EXPECT_NEAR(s.Gain(a, Frames(10) - 1, Frames(10) - 1), 1.0, 1e-3);
      EXPECT_LT(s.Gain(a, Frames(11), Frames(11)), 0.9);
    }
  }
}


TEST(PlaybackAutomation, ABreakStopsAutomationUntilItIsPlayedAgain) {
  TPlaybackEnv s;
  s.KeepHistory();
  s.Start();
  auto a = s.Item(QStringLiteral("A"), 3);
  auto b = s.Item(QStringLiteral("B"), 3);
  Ref<IBreakPlaylistItem> pause = FactoryOf(s.p.env.instance).CreateBreakPlaylistItem();
  s.pc->Add(a);
  s.pc->Add(pause);
  s.pc->Add(b);
  Automate(s);
  s.Render(6);
  EXPECT_EQ(s.StartOf(b), -1);
  EXPECT_FALSE(s.pc->GetAutomationPlaying());
  EXPECT_EQ(s.StateOf(pause), pisPlayed);
  EXPECT_EQ(s.StateOf(a), pisPlayed);
  const int64_t resumed = s.Rendered();
  s.pc->AutomationPlay();
  s.Settle();
  s.Render(1);
  EXPECT_EQ(s.StartOf(b), resumed);
}

TEST(PlaybackAutomation, ACommandItemReachesTheRemotesAndTheNextItemStartsAtOnce) {
  TPlaybackEnv s;
  s.KeepHistory();
  s.Start();
  auto remotes = std::dynamic_pointer_cast<IObservable>(s.Services().GetRemoteController());
  TRecorder recorder(s.p.env, remotes);
  auto a = s.Item(QStringLiteral("A"), 6, 3);
  auto b = s.Item(QStringLiteral("B"), 3);
  Ref<ICommandPlaylistItem> command = FactoryOf(s.p.env.instance).CreateCommandPlaylistItem();
  command->SetCommand(QStringLiteral("STUDIO LIGHT ON"));
  s.pc->Add(a);
  s.pc->Add(command);
  s.pc->Add(b);
  Automate(s);
  s.Render(5);
  EXPECT_EQ(s.StartOf(b), Frames(3) + 1);
  EXPECT_EQ(s.StateOf(command), pisPlayed);
  bool seen = false;
  for (const test::TSeen& m : recorder.Seen({QStringLiteral("EXECUTE")}))
    if (m.data.value(0).toString() == QStringLiteral("STUDIO LIGHT ON")) seen = true;
  EXPECT_TRUE(seen);
}

TEST(PlaybackAutomation, RunningEmptyIsReportedOnceUntilAnInsertion) {
  TPlaybackEnv s;
  s.Start();
  TRecorder recorder(s.p.env, s.pc);
  auto a = s.Item(QStringLiteral("A"), 2);
  s.pc->Add(a);
  Automate(s);
  s.Render(60);
  const QString empty = QStringLiteral("Playlist 0 ran empty.");
  EXPECT_EQ(TPlaybackEnv::CountOf(s.Log(), empty), 1);
  EXPECT_EQ(recorder.Count(MSG_PLAYBACKCONTROL_PLAYLISTEMPTY), 1);
  // The played item went to the recycle bin with the clean-up.
  EXPECT_EQ(s.pc->GetCount(), 0);
  auto b = s.Item(QStringLiteral("B"), 2);
  const int64_t inserted = s.Rendered();
  s.pc->Add(b);
  s.Settle();
  s.Render(5);
  EXPECT_EQ(s.StartOf(b), inserted);
  EXPECT_EQ(TPlaybackEnv::CountOf(s.Log(), empty), 2);
  const auto reports = recorder.Seen({MSG_PLAYBACKCONTROL_PLAYLISTEMPTY});
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].data.value(0).toInt(), 0);
}

TEST(PlaybackAutomation, AMissingFileIsSkippedAndTheNextItemStartsOnTime) {
  TPlaybackEnv s;
  s.Start();
  auto a = s.Item(QStringLiteral("A"), 6, 3);
  auto missing = s.Missing(QStringLiteral("Gone"));
  auto b = s.Item(QStringLiteral("B"), 3);
  // Automation first: no assist-mode loading of the list before it.
  Automate(s);
  s.pc->BeginUpdate();
  s.pc->Add(a);
  s.pc->Add(missing);
  s.pc->Add(b);
  s.pc->EndUpdate();
  s.Settle();
  s.Render(5);
  EXPECT_EQ(s.StartOf(b), Frames(3) + 1);
  const QStringList log = s.Log();
  const int skipped = int(std::count_if(log.begin(), log.end(), [](const QString& line) {
    return line.startsWith(QStringLiteral("Skipping erroneous item \"Gone\": "));
  }));
  EXPECT_EQ(skipped, 1) << log.join(QStringLiteral("\n")).toStdString();
}

TEST(PlaybackAutomation, SwitchingNeedsPermissionAndSkipsAnItemAtItsEnd) {
  {
    TPlaybackEnv s;
    s.Setting(QStringLiteral("AllowAutomation"), QStringLiteral("off"));
    s.Start();
    s.pc->SetAutomation(true);
    EXPECT_FALSE(s.pc->GetAutomation());
  }
  TPlaybackEnv s;
  s.KeepHistory();
  for (int p = 0; p < 2; ++p) {
    s.PlayerSetting(p, QStringLiteral("AutoUnloadEOF"), QStringLiteral("off"));
    s.PlayerSetting(p, QStringLiteral("AutoStopOnEOF"), QStringLiteral("off"));
  }
  s.Start();
  TRecorder recorder(s.p.env, s.pc);
  auto a = s.Item(QStringLiteral("A"), 1);
  auto b = s.Item(QStringLiteral("B"), 3);
  s.pc->Add(a);
  s.pc->Add(b);
  s.Settle();
  ASSERT_EQ(s.pc->GetPlayer(0)->GetItem(), a);
  s.pc->GetPlayer(0)->Start();
  s.Render(2);
  ASSERT_EQ(s.pc->GetPlayer(0)->GetState(), psEOF);
  s.pc->SetAutomation(true);
  s.Settle();
  EXPECT_TRUE(s.pc->GetAutomation());
  EXPECT_FALSE(s.pc->GetAutomationPlaying());
  EXPECT_EQ(s.StateOf(a), pisSkipped);
  EXPECT_NE(s.pc->GetPlayer(0)->GetItem(), a);
  EXPECT_EQ(recorder.Count(MSG_PLAYBACKCONTROL_AUTOMATIONON), 1);
  // Stopped automation starts nothing.
  s.Render(1);
  EXPECT_EQ(s.StartOf(b), -1);
}

TEST(PlaybackAutomation, ManualPlayerCommandsAreIgnored) {
  TPlaybackEnv s;
  s.Start();
  auto a = s.Item(QStringLiteral("A"), 10);
  s.pc->Add(a);
  Automate(s);
  s.Render(1);
  auto player = s.pc->GetPlayer(0);
  ASSERT_EQ(player->GetState(), psPlaying);
  for (TPlayerCommand command : {pcStop, pcPause, pcReset, pcClose, pcStart}) {
    player->ExecutePlayerCommand(command);
    s.Settle();
    EXPECT_EQ(player->GetState(), psPlaying) << TEnum<TPlayerCommand>::ToKey(command).toStdString();
  }
}

TEST(PlaybackAutomation, NextPlaysAnOverflowingItemAndJumpSoftLeavesThePlayingOne) {
  {
    // X lies between a long item and a fixed time that passes over it.
    TPlaybackEnv s;
    s.KeepHistory();
    s.Start();
    const TDateTime due = s.Services().FakeNow() + TimeValueToDateTime(5);
    auto a = s.Item(QStringLiteral("A"), 20);
    auto x = s.Item(QStringLiteral("X"), 3);
    auto h = s.Item(QStringLiteral("H"), 3);
    h->SetTiming(timHard);
    h->SetFixTime(due - std::trunc(due));
    s.pc->Add(a);
    s.pc->Add(x);
    s.pc->Add(h);
    Automate(s);
    s.Render(1);
    ASSERT_TRUE(s.pc->GetMetadataOfItem(x)->GetStatusFlags().Contains(pisfOverflow));
    s.pc->AutomationNext();
    s.Settle();
    EXPECT_EQ(s.StateOf(x), pisPlaying);
    s.Render(1);
    EXPECT_EQ(s.StartOf(x), Frames(1));
  }
  TPlaybackEnv s;
  s.KeepHistory();
  s.Start();
  auto a = s.Item(QStringLiteral("A"), 3);
  auto b = s.Item(QStringLiteral("B"), 3);
  auto c = s.Item(QStringLiteral("C"), 3);
  s.pc->Add(a);
  s.pc->Add(b);
  s.pc->Add(c);
  Automate(s);
  s.Render(1);
  s.pc->AutomationJumpSoft(c);
  s.Settle();
  EXPECT_EQ(s.StateOf(a), pisPlaying);
  EXPECT_EQ(s.StateOf(b), pisSkipped);
  s.Render(4);
  EXPECT_EQ(s.StartOf(b), -1);
  EXPECT_EQ(s.StartOf(c, Frames(2)), Frames(3) + 1);
}

}  // namespace
}  // namespace velora
