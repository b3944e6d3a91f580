// Source controls on the no-audio output rendered offline: fade lengths, the end-of-file warning,
// items that are not cueable, loops the control runs itself, the state rules, volume during a
// fade, end monitoring, the on-air log lines and clock adjustment, and the pre-listen counts.
#include <gtest/gtest.h>

#include <cmath>

#include "application/logger.h"
#include "playout_test_support.h"

namespace velora {
namespace {

using test::Frames;
using test::TPlayoutEnv;
using test::TRecorder;

// Counts index from 0 among the messages of that type and gives -1 when there are not that many. A
// sample of 0 is a real result (a message at the very start), so test for a missing message with
// -1 and not with 0.
[[maybe_unused]] int64_t SampleOf(TRecorder& recorder, const QString& type, int index = 0) {
  auto seen = recorder.Seen({type});
  return int64_t(seen.size()) > index ? seen[size_t(index)].sample : -1;
}

// A marker of 0 is not set on the item at all, and playFrom 0 leaves the control where it is. A
// fade of 0 is set, and means "none here": the length is then taken from the next source, in the
// order item, control, instance.
struct TFadeCase {
  const char* name;
  double fileSeconds, itemFade, controlFade, playFrom;
  bool automatic;
  double fadeOutMarker, cueOutMarker;
  bool fadeToCueOut;
  double expected;
};

TEST(SourceControl, TheFadeLengthComesFromItemControlOrInstanceAndIsCutByEndAndCueOut) {
  // The last three cases start their fade at the marker at 2 s. With the cue-out at 12 there are
  // 10 s to go, so the default of 3 fits; with fadeToCueOut the fade fills the whole stretch, 12 -
  // 2 = 10; with the cue-out at 3 only 3 - 2 = 1 s is left, and that cuts the default short.
  const TFadeCase cases[] = {
      {"the item's fade first", 10, 2, 1, 0, false, 0, 0, false, 2},
      {"then the control's", 10, 0, 1.5, 0, false, 0, 0, false, 1.5},
      {"then the instance default", 10, 0, 0, 0, false, 0, 0, false, 3},
      {"one second before the end", 4, 0, 0, 3, false, 0, 0, false, 1},
      {"automatic, cue-out 10 s ahead", 20, 0, 0, 0, true, 2, 12, false, 3},
      {"automatic, fading to the cue-out", 20, 0, 0, 0, true, 2, 12, true, 10},
      {"automatic, cue-out 1 s ahead", 20, 0, 0, 0, true, 2, 3, false, 1},
  };
  for (const TFadeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlayoutEnv s;
    if (c.fadeToCueOut) s.Services().SetOptions(s.Services().GetOptions() + TGlobalOptions{goFadeOutToCueOut});
    auto item = s.Ramp<test::TFadeProbeFileItem>("fade.wav", c.fileSeconds);
    item->SetFadeDuration(c.itemFade);
    if (c.fadeOutMarker > 0) item->SetCuePosition(ptFadeOut, c.fadeOutMarker);
    if (c.cueOutMarker > 0) item->SetCuePosition(ptCueOut, c.cueOutMarker);
    auto control = s.Control(item);
    control->SetFadeDuration(c.controlFade);
    if (c.automatic) control->SetOptions(control->GetOptions() + TSourceControlOptions{scoAutoFadeOut});
    if (c.playFrom > 0) control->SetPosition(c.playFrom);
    TRecorder recorder(s.env, control);
    control->Play();
    // The automatic cases make no call here, so their one fade message can come only from the
    // marker being reached.
    if (!c.automatic) control->FadeOut();
    s.Settle();
    // Half a second more than what is left of the file, so that each case runs past its end: from
    // 3 s in a file of 4 s, 4 - 3 + 0.5 = 1.5 s are rendered for a fade of 1 s.
    s.Render(c.fileSeconds - c.playFrom + 0.5);
    // The length is taken from the source's position: to the millisecond for a manual fade; an
    // automatic one reads it when the marker is handled, which a loaded machine may leave to the
    // next mixing block (1024 frames).
    auto source = std::dynamic_pointer_cast<test::TFadeProbeSource>(control->GetSource());
    // The wider tolerance is one mixing block and one frame, 1025 / 44100, or about 23 ms.
    EXPECT_NEAR(source->LastFade(), c.expected, c.automatic ? 1025.0 / 44100 : 0.002);
    EXPECT_EQ(recorder.Count(MSG_SOURCECONTROL_FADE), 1);
    // The end of the fade is the end of the item. In the first case the fade is over at 2 s while
    // rendering goes on past the 10 s of the file, and still only one end is announced.
    EXPECT_EQ(recorder.Count(MSG_SOURCECONTROL_EOF), 1);
    EXPECT_EQ(control->GetState(), scsEOF);
  }
}

TEST(SourceControl, ASecondFadeOutDuringAFadeDoesNothing) {
  TPlayoutEnv s;
  auto control = s.Control(s.Ramp<test::TFadeProbeFileItem>("fade.wav", 10));
  auto source = std::dynamic_pointer_cast<test::TFadeProbeSource>(control->GetSource());
  TRecorder recorder(s.env, control);
  control->Play();
  control->FadeOut();
  s.Render(1);
  // The length is changed between the two calls so that they can be told apart: a second fade that
  // took hold would leave 1 in LastFade, and the first one leaves the default of 3.
  control->SetFadeDuration(1);
  control->FadeOut();
  EXPECT_DOUBLE_EQ(source->LastFade(), 3);
  // Together with the second before, 4 s are rendered, which is past the end of the 3 s fade.
  s.Render(3);
  EXPECT_EQ(recorder.Count(MSG_SOURCECONTROL_FADE), 1);
  EXPECT_EQ(recorder.Count(MSG_SOURCECONTROL_EOF), 1);
}

// An outro of 0 sets no marker; the warning then counts from the end of the file whatever the
// option says.
struct TWarningCase {
  const char* name;
  double fileSeconds, warning, outro;
  bool outroOption;
  double expected;
};

TEST(SourceControl, TheWarningPositionCountsBackFromTheEndOrTheOutroAndStopsAtZero) {
  // The expected values are the reference point less the warning: 20 - 5 = 15 from the end and 8 -
  // 5 = 3 from the outro. In the last case 3 - 5 = -2 lies before the item and becomes 0.
  const TWarningCase cases[] = {
      {"from the end", 20, 5, 0, true, 15},
      {"from the outro", 20, 5, 8, true, 3},
      {"outro without the option", 20, 5, 8, false, 15},
      {"longer than the item", 3, 5, 0, true, 0},
  };
  for (const TWarningCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlayoutEnv s;
    TGlobalOptions options = s.Services().GetOptions();
    // The option is set or cleared explicitly in both directions, so no case depends on what the
    // instance has by default.
    if (c.outroOption) options.Include(goOutroEOFWarning);
    else options.Exclude(goOutroEOFWarning);
    s.Services().SetOptions(options);
    auto item = s.Ramp("warn.wav", c.fileSeconds);
    if (c.outro > 0) item->SetCuePosition(ptOutro, c.outro);
    auto control = s.Control(item);
    control->SetEOFWarning(c.warning);
    EXPECT_DOUBLE_EQ(control->GetEOFWarningPosition(), c.expected);
  }
}

TEST(SourceControl, AWarningAt20SecondsIsAnnouncedOnceAtItsSample) {
  TPlayoutEnv s;
  auto control = s.Control(s.Ramp("warn.wav", 30));
  control->SetEOFWarning(10);
  TRecorder recorder(s.env, control);
  control->Play();
  s.Render(19.5);
  EXPECT_FALSE(control->IsAfterEOFWarning());
  // The warning is due at 30 - 10 = 20 s. Rendering goes on to 30.5 s, past the end of the item,
  // so a second warning given at the end would be counted too.
  s.Render(11);
  const auto seen = recorder.Seen({MSG_SOURCECONTROL_EOFWARNING});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].sample, Frames(20));
}

TEST(SourceControl, AWarningThatFallsOnTheStartFiresAtTheStart) {
  // A warning longer than the item sits at position 0; the source reaches it with its first
  // sample, so the warning is given as the item starts (once).
  TPlayoutEnv s;
  auto control = s.Control(s.Ramp("warn.wav", 3));
  control->SetEOFWarning(5);
  TRecorder recorder(s.env, control);
  control->Play();
  s.Render(3.5);
  const auto seen = recorder.Seen({MSG_SOURCECONTROL_EOFWARNING});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].sample, 0);
}

TEST(SourceControl, AnItemThatIsNotCueableHasNoPositionAndCannotBeMovedOrEndMonitored) {
  TPlayoutEnv s;
  auto item = s.Ramp<test::TUncueableFileItem>("plain.wav", 5);
  auto control = s.Control(item);
  EXPECT_FALSE(control->IsCueable());
  EXPECT_DOUBLE_EQ(control->GetDuration(), 0);
  // Called while the control is stopped, so that a play started by it would show in the state.
  control->EndMon(1);
  EXPECT_EQ(control->GetState(), scsStopped);
  EXPECT_FALSE(control->IsPlaying());
  control->Play();
  s.Render(1);
  EXPECT_DOUBLE_EQ(control->GetPosition(), 0);
  control->SetPosition(3);
  // The source is asked directly, because the control reports 0 for such an item even while it
  // plays. After one second the source is at about 1.0; had the move to 3 been carried out, it
  // would be there instead.
  EXPECT_NEAR(control->GetSource()->GetPosition(), 1.0, 0.05);
  EXPECT_EQ(control->GetState(), scsPlaying);
}

// A marker of 0 is not set: without a loop-in the play resumes at the cue-in, here the start of
// the file, and without a loop-out it jumps at the end of the file.
struct TLoopCase {
  const char* name;
  double loopIn, loopOut;
  double loopAt;       // where the play jumps back
  int64_t resumeFrame;  // the file frame played right after the jump
};

TEST(SourceControl, ALoopTheSourceCannotRunRestartsAtLoopInOrCueInWithoutEnding) {
  const TLoopCase cases[] = {
      {"loop-out to loop-in", 1, 2, 2, Frames(1)},
      {"loop-out to cue-in", 0, 2, 2, 0},
      {"end of file to loop-in", 1, 0, 4, Frames(1)},
  };
  for (const TLoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlayoutEnv s;
    auto item = s.Ramp<test::TNoLoopFileItem>("loop.wav", 4);
    if (c.loopIn > 0) item->SetCuePosition(ptLoopIn, c.loopIn);
    if (c.loopOut > 0) item->SetCuePosition(ptLoopOut, c.loopOut);
    auto control = s.Control(item);
    control->SetOptions(control->GetOptions() + TSourceControlOptions{scoLoop});
    // The condition for the rest of the test: the control was told to loop but its source was not,
    // so any jump seen below is made by the control.
    EXPECT_FALSE(control->GetSource()->GetOptions().Contains(asoLoop));
    TRecorder recorder(s.env, control);
    control->Play();
    s.Render(c.loopAt);
    // Frame 2048 of this stretch is looked at, well after the jump. The jump may come up to one
    // block of 1024 frames late, so the file frame found there lies between resumeFrame + 1024 and
    // resumeFrame + 2048, which is the middle value below with 512 to either side.
    const std::vector<float> out = test::RenderFrames(s.env, 4410);
    s.Settle();
    // The jump is heard from the next mixing block on.
    EXPECT_NEAR(double(test::SourceFrame(out, 2048)), double(c.resumeFrame + 2048 - 512), 512.0);
    // Long enough for even the longest loop, from 1 to 4 s, to reach its jump a second time, so
    // the control has to go on looping and not just jump once.
    s.Render(3);
    EXPECT_EQ(recorder.Count(MSG_SOURCECONTROL_EOF), 0);
    EXPECT_EQ(control->GetState(), scsPlaying);
  }
}

TEST(SourceControl, PlayOnlyStartsAStoppedOrPausedControlAndAMoveLeavesTheEnd) {
  TPlayoutEnv s;
  auto control = s.Control(s.Ramp("short.wav", 1));
  TRecorder recorder(s.env, control);
  control->Play();
  EXPECT_EQ(control->GetState(), scsPlaying);
  // The start tick serves as witness: if it is unchanged after a further Play, that call did not
  // start the control again.
  const int64_t firstStart = control->GetStartTickCount();
  s.Render(0.5);
  control->Play();  // playing
  EXPECT_EQ(control->GetStartTickCount(), firstStart);
  control->FadeOut();
  control->Play();  // fading
  EXPECT_EQ(control->GetState(), scsFading);
  EXPECT_EQ(control->GetStartTickCount(), firstStart);
  // The fade began at 0.5 s in a file of 1 s, so it has at most half a second to run and is over
  // within this render.
  s.Render(1);
  EXPECT_EQ(control->GetState(), scsEOF);
  control->Play();  // at the end
  EXPECT_EQ(control->GetState(), scsEOF);
  EXPECT_FALSE(control->IsPlaying());
  // A control at its end ignores Play; moving it is what makes it playable again, by taking it to
  // the paused state.
  control->SetPosition(0.25);
  EXPECT_EQ(control->GetState(), scsPaused);
  control->Play();
  EXPECT_EQ(control->GetState(), scsPlaying);
  EXPECT_TRUE(control->IsPlaying());
  control->Pause();
  EXPECT_EQ(control->GetState(), scsPaused);
  control->Stop();
  EXPECT_EQ(control->GetState(), scsStopped);
  EXPECT_DOUBLE_EQ(control->GetPosition(), 0);
}

// A stopped control set to a place keeps it through a change of its item that is handled before
// its play: only a moved cue-in takes it back to the (new) cue-in.
TEST(SourceControl, AStoppedControlKeepsItsPlaceThroughItemChangesButFollowsAMovedCueIn) {
  TPlayoutEnv s;
  auto item = s.Ramp("place.wav", 2);
  auto control = s.Control(item);
  // Changes of the item reach the control when messages are handled. Those still waiting from its
  // creation are dealt with first, so that only the changes below can affect the place set next.
  TPlayoutEnv::Settle();
  control->SetPosition(1.25);
  item->SetTitle(QStringLiteral("Renamed"));
  item->SetDuration(item->GetDuration());
  TPlayoutEnv::Settle();
  EXPECT_EQ(control->GetState(), scsStopped);
  EXPECT_NEAR(control->GetPosition(), 1.25, 1e-3);
  item->SetCuePosition(ptCueIn, 0.5);
  TPlayoutEnv::Settle();
  EXPECT_NEAR(control->GetPosition(), 0.5, 1e-3);
  control->SetPosition(1.5);
  item->SetTitle(QStringLiteral("Renamed again"));
  TPlayoutEnv::Settle();
  control->Play();
  s.Render(0.25);
  // 1.5 + 0.25 = 1.75. Had the second renaming taken the control back to its cue-in, it would be
  // at about 0.75.
  EXPECT_NEAR(control->GetPosition(), 1.75, 0.02);
}

TEST(SourceControl, AVolumeSetDuringAFadeWaitsForTheCueOutMarker) {
  TPlayoutEnv s;
  auto item = s.Ramp("vol.wav", 10);
  item->SetCuePosition(ptCueOut, 2);
  auto control = s.Control(item);
  // Longer than the stretch up to the cue-out: a fade of 5 s begun at 0.5 would last until 5.5, so
  // it is the marker at 2 s that ends it.
  control->SetFadeDuration(5);
  control->Play();
  s.Render(0.5);
  control->FadeOut();
  control->SetVolume(-6);
  // The control reports the volume asked for at once, while its source stays at the old one until
  // the fade is over.
  EXPECT_FLOAT_EQ(control->GetVolume(), -6);
  EXPECT_FLOAT_EQ(control->GetSource()->GetVolume(), 0);
  s.Render(1);
  EXPECT_FLOAT_EQ(control->GetSource()->GetVolume(), 0);
  // Now at 2.5 s, past the cue-out: the control is at its end and the volume held back has been
  // handed to the source.
  s.Render(1);
  EXPECT_FLOAT_EQ(control->GetSource()->GetVolume(), -6);
  EXPECT_EQ(control->GetState(), scsEOF);
  // Outside a fade the volume goes to the source at once.
  control->SetVolume(-3);
  EXPECT_FLOAT_EQ(control->GetSource()->GetVolume(), -3);
}

TEST(SourceControl, EndMonPlaysTheLastSecondsOfTheInstanceOrTheGivenOnes) {
  struct TCase {
    double duration, position;
  };
  // A duration of -1 takes the instance's 4 s, so 20 - 4 = 16; 2 s given give 20 - 2 = 18; 25 s
  // are more than the item has, and the play starts at 0. Nothing is rendered, so the position
  // read is still the starting one.
  for (const TCase& c : {TCase{-1, 16}, TCase{2, 18}, TCase{25, 0}}) {
    SCOPED_TRACE(c.duration);
    TPlayoutEnv s;
    s.Services().SetEndMonDuration(4);
    auto control = s.Control(s.Ramp("end.wav", 20));
    control->EndMon(c.duration);
    EXPECT_EQ(control->GetState(), scsPlaying);
    EXPECT_TRUE(control->IsPlaying());
    EXPECT_NEAR(control->GetPosition(), c.position, 0.001);
  }
}

TEST(SourceControl, TheOnAirKindLogsStartAndStopAlsoWhenDestroyedWhilePlaying) {
  TPlayoutEnv s;
  auto item = s.Ramp("air.wav", 30);
  item->SetTitle(QStringLiteral("Morning"));
  // Read after the title is set, since the log lines are compared with this text.
  const QString summary = item->GetSummary();
  {
    auto control = s.Control(item);
    control->Play();
    s.Render(10);
    control->Stop();
  }
  {
    // This control is not stopped: it goes out of scope while playing, and its stop line must
    // still be written, with the 4 s it played.
    auto control = s.Control(item);
    control->Play();
    s.Render(4);
  }
  const QStringList lines = s.env.LogLines();
  EXPECT_EQ(lines.filter(QStringLiteral("Start: ") + summary).size(), 2);
  EXPECT_TRUE(lines.contains(QStringLiteral("Stop: %1 (10 seconds)").arg(summary))) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("Stop: %1 (4 seconds)").arg(summary))) << lines.join('\n').toStdString();
}

TEST(SourceControl, AnAdjustingHardFixedItemSetsTheTimeCorrectionAtItsStart) {
  TPlayoutEnv s;
  auto item = s.Ramp("fixed.wav", 2);
  item->SetTiming(timHard);
  item->SetFixTime(0.75);  // 18:00
  item->SetOptions(item->GetOptions() + TPlaylistItemOptions{pioAdjustTime});
  auto control = s.Control(item);
  control->Play();
  const TDateTime local = SystemTimeToLocalDateTime(Clock::Current().SystemNow());
  // Times are in days, so the fraction of the local time is the time of day and the correction is
  // what must be added to it to reach 18:00. The tolerance of 1e-6 days, about 0.09 s, covers the
  // time between the play and the reading of the clock.
  EXPECT_NEAR(s.Services().GetTimeCorrection(), 0.75 - (local - std::floor(local)), 1e-6);
  // Without the option the clock stays.
  s.Services().SetTimeCorrection(0);
  // Also hard with a fixed time, but without pioAdjustTime, so the option alone makes the
  // difference. The correction was put back to 0 first, as the first item's would otherwise still
  // be there.
  auto other = s.Ramp("other.wav", 2);
  other->SetTiming(timHard);
  other->SetFixTime(0.25);
  s.Control(other)->Play();
  EXPECT_DOUBLE_EQ(s.Services().GetTimeCorrection(), 0);
}

TEST(SourceControl, PreListenKindsCountTheirPlaysAndTheExtraKindCountsInBoth) {
  TPlayoutEnv s;
  TRecorder instance(s.env, std::dynamic_pointer_cast<IObservable>(s.env.instance));
  auto item = s.Ramp("pfl.wav", 10);
  auto first = s.Control<TPFLSourceControl>(item);
  auto extra = s.Control<TExtPFLSourceControl>(item);
  TRecorder firstMessages(s.env, first);
  // Held by pointer so that it can be let go before the control it records, which is destroyed in
  // mid-play further down.
  auto extraMessages = std::make_unique<TRecorder>(s.env, extra);
  EXPECT_TRUE(first->GetOptions().Contains(scoAutoRewind));
  first->Play();
  extra->Play();
  s.Settle();
  EXPECT_EQ(s.Services().GetPFLCount(), 2);
  EXPECT_EQ(s.Services().GetExtPFLCount(), 1);
  // Two plays but one message: the instance announces the count leaving 0, not each play. The same
  // holds for the way back, where the off message comes once, when the last play has ended.
  EXPECT_EQ(instance.Count(QStringLiteral("INSTANCE_PFLON")), 1);
  EXPECT_EQ(instance.Count(QStringLiteral("INSTANCE_EXTPFLON")), 1);
  EXPECT_EQ(firstMessages.Types({MSG_PFLSOURCECONTROL_START}), QStringList{MSG_PFLSOURCECONTROL_START});
  const auto starts = extraMessages->Seen({MSG_PFLSOURCECONTROL_START, MSG_EXTPFLSOURCECONTROL_START});
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].type, MSG_PFLSOURCECONTROL_START);
  // The message carries the count after this play: 2, as the first control was already playing.
  // The extra count in the next message is 1, because only this control adds to it.
  EXPECT_EQ(starts[0].data.value(1).toInt(), 2);
  EXPECT_EQ(starts[1].type, MSG_EXTPFLSOURCECONTROL_START);
  EXPECT_EQ(starts[1].data.value(1).toInt(), 1);
  first->Stop();
  extraMessages.reset();
  extra.reset();  // destroyed while playing: its counts go down all the same
  s.Settle();
  EXPECT_EQ(s.Services().GetPFLCount(), 0);
  EXPECT_EQ(s.Services().GetExtPFLCount(), 0);
  EXPECT_EQ(instance.Count(QStringLiteral("INSTANCE_PFLOFF")), 1);
  EXPECT_EQ(instance.Count(QStringLiteral("INSTANCE_EXTPFLOFF")), 1);
}

TEST(SourceControl, ThePreListenKindRewindsAtItsEnd) {
  TPlayoutEnv s;
  auto control = s.Control<TPFLSourceControl>(s.Ramp("pfl.wav", 1));
  TRecorder recorder(s.env, control);
  control->Play();
  s.Render(1.5);
  EXPECT_EQ(recorder.Count(MSG_SOURCECONTROL_EOF), 1);
  // The end is still announced once, but the control then goes back to the start and is stopped,
  // where other controls stay in scsEOF. The pre-listen count goes down without a call to Stop.
  EXPECT_EQ(control->GetState(), scsStopped);
  EXPECT_DOUBLE_EQ(control->GetPosition(), 0);
  EXPECT_EQ(s.Services().GetPFLCount(), 0);
}

}  // namespace
}  // namespace velora
