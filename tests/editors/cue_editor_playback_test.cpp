// The cue editors pre-listening on the no-audio output rendered offline: a 20 s ramp file whose
// every frame tells which frame of the file it is, so the rendered output shows where playback
// started, where a jump went, the END MON stretch and the stutter loop of a nudged marker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSlider>
#include <QTest>

#include "../playout/playout_test_support.h"
#include "application/ini_configuration.h"
#include "application/remote_controller.h"
#include "editors/cue/cue_editors.h"
#include "engine/bass_source.h"
#include "gui/graphic_button.h"
#include "gui/gui_test_support.h"

namespace velora {
namespace {

using namespace velora::test;

// Drives the text cue editor through its buttons, slider and remote commands, and judges the
// result by the rendered audio. Start builds the playout environment, a ramp item, its
// pre-listening control and the editor, which gets the control through an event or from the test
// directly. Rendering is what moves playback on, so positions add up over a test: each PlayedAfter
// call continues where the previous one stopped. TearDown destroys the editor before it stops the
// control.
struct TCuePlaybackFixture : ::testing::Test {
  TPlayoutEnv s{false};
  Ref<IPlaylistItem> item;
  Ref<ISourceControl> control;
  std::unique_ptr<TTextCueEditorForm> editor;
  // Counts how often the editor requested a control. It should ask once, at the first transport
  // action, and then keep what it got.
  int asked = 0;

  void Start(bool stutter = false, bool cueable = true) {
    // Written before the environment starts and the editor is built, so the option is already
    // there when the editor reads its settings.
    if (stutter) s.env.WriteSetting(ccGUI, QStringLiteral("CueEditor"), QStringLiteral("Stutter"), QStringLiteral("on"));
    s.Start();
    item = cueable ? Ref<IPlaylistItem>(s.Ramp("ramp.wav", 20))
                   : Ref<IPlaylistItem>(s.Ramp<TUncueableFileItem>("ramp.wav", 20));
    control = s.Control<TPFLSourceControl>(item);
    editor = std::make_unique<TTextCueEditorForm>(nullptr, s.env.instance);
    editor->OnGetPFLSourceControl = [this] {
      ++asked;
      return control;
    };
    editor->SetItem(item);
    editor->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    editor.reset();
    // The control is null if the test ended before Start had made it.
    if (control) control->Stop();
  }
  // The file frame the output plays `seconds` after now (rendering that far).
  int64_t PlayedAfter(double seconds) {
    // One frame more than the distance, so that index Frames(seconds) lies inside the buffer. The
    // call itself moves playback on by that many frames.
    const std::vector<float> out = RenderFrames(s.env, Frames(seconds) + 1);
    return SourceFrame(out, Frames(seconds));
  }
  void Command(const QString& command, const std::function<bool()>& done) {
    // Commands take effect through the event loop, so the caller passes a condition that tells
    // when this one has worked; five seconds without it is a failure.
    s.Services().GetRemoteController()->ExecuteCommand(command);
    EXPECT_TRUE(RunEventsUntil(done, 5000)) << command.toStdString();
  }
};

constexpr int64_t kSlack = 2048;  // a mixing period's worth of frames

TEST_F(TCuePlaybackFixture, PlayBeforeAnySourceControlStartsWhereTheBarLeftIt) {
  Start();
  editor->PositionBar()->setValue(250);  // a quarter: 5 s
  EXPECT_EQ(asked, 0);
  EXPECT_DOUBLE_EQ(editor->GetPosition(), 5);
  QTest::mouseClick(Find<TALGraphicButton>(editor.get(), QStringLiteral("btnPlay")), Qt::LeftButton);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(editor->SourceControl(), control);
  EXPECT_NEAR(PlayedAfter(0.1), Frames(5.1), kSlack);
  // Once it plays, the bar seeks the audio source and Play does not move it back.
  editor->PositionBar()->setValue(500);
  EXPECT_NEAR(PlayedAfter(0.1), Frames(10.1), kSlack);
  editor->Play();
  // The check before Play started at 10 s and rendered 0.1 s; another 0.1 s gives 10.2. Had Play
  // gone back to the bar's place, this would read 10.1.
  EXPECT_NEAR(PlayedAfter(0.1), Frames(10.2), kSlack);
  EXPECT_EQ(asked, 1);
  editor->UpdateDisplay();
  // 10.2 s of 20 s is 510 of the bar's 1000 steps. The tolerance of 2 steps is 0.04 s.
  EXPECT_NEAR(editor->PositionBar()->value(), 510, 2);
}

TEST_F(TCuePlaybackFixture, MarkerTestsPlayFromTheirPlaceAndLoopInSwitchesLoopMode) {
  Start();
  item->SetCuePosition(ptCueOut, 12);
  QTest::mouseClick(editor->AllPanel()->Button(ptCueOut, btTest), Qt::LeftButton);
  // Testing the cue-out starts 2 s ahead of it: 12 - 2 = 10, heard as 10.1 after a tenth of a
  // second.
  EXPECT_NEAR(PlayedAfter(0.1), Frames(10.1), kSlack);
  EXPECT_FALSE(control->GetOptions().Contains(scoLoop));
  item->SetCuePosition(ptLoopIn, 3);
  item->SetCuePosition(ptLoopOut, 8);
  QTest::mouseClick(editor->AllPanel()->Button(ptLoopIn, btTest), Qt::LeftButton);
  EXPECT_TRUE(editor->LoopMode());
  EXPECT_TRUE(control->GetOptions().Contains(scoLoop));
  // The loop test starts at 7 s, one second short of the loop-out at 8, so the jump back is soon
  // heard. It does not start at the loop-in at 3.
  EXPECT_NEAR(PlayedAfter(0.1), Frames(7.1), kSlack);
  // The Loop button switches it off again.
  QTest::mouseClick(Find<TALGraphicButton>(editor.get(), QStringLiteral("btnLoopMode")), Qt::LeftButton);
  EXPECT_FALSE(control->GetOptions().Contains(scoLoop));
  EXPECT_FALSE(editor->LoopMode());
}

TEST_F(TCuePlaybackFixture, EndMonPlaysTheInstancesStretchBeforeTheEnd) {
  Start();
  s.Services().SetEndMonDuration(4);
  QTest::mouseClick(Find<TALGraphicButton>(editor.get(), QStringLiteral("btnEndMon")), Qt::LeftButton);
  EXPECT_EQ(control->GetState(), scsPlaying);
  // The stretch is 4 s long, so it starts at 20 - 4 = 16 s.
  EXPECT_NEAR(PlayedAfter(0.1), Frames(16.1), kSlack);
}

TEST_F(TCuePlaybackFixture, NudgingWithoutStutterLeavesTheAudioSourceAlone) {
  Start(false);
  // Hands the control over directly, so the nudge has a source it could play. Without one, silence
  // would prove nothing.
  editor->SetSourceControl(control);
  item->SetCuePosition(ptCueIn, 6);
  QTest::mouseClick(editor->AllPanel()->Button(ptCueIn, btPlus), Qt::LeftButton);
  // A plain click on the plus button moves the marker by 0.01 s.
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueIn), 6.01);
  // Nothing is heard: the source neither plays nor loops.
  EXPECT_FALSE(control->GetSource()->GetIsPlaying());
  EXPECT_EQ(control->GetState(), scsStopped);
  const std::vector<float> out = RenderFrames(s.env, Frames(0.2));
  // SourceFrame gives -1 here because no ramp is heard at that frame.
  EXPECT_EQ(SourceFrame(out, Frames(0.1)), -1);
}

TEST_F(TCuePlaybackFixture, NudgingWithStutterLoopsAShortStretchAtTheNewPosition) {
  Start(true);
  ASSERT_TRUE(editor->Options().Contains(ceoStutter));
  editor->SetSourceControl(control);
  item->SetCuePosition(ptCueIn, 6);
  // With Ctrl held the step is a whole second, so the marker goes from 6 to 7.
  QTest::mouseClick(editor->AllPanel()->Button(ptCueIn, btPlus), Qt::LeftButton, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueIn), 7);
  const double loop = TBaseBassCueableSource::CueModeLength();
  ASSERT_GT(loop, 0);
  // Long enough for three passes of the stretch, so at least two restarts fall inside the buffer.
  const std::vector<float> out = RenderFrames(s.env, Frames(3 * loop + 0.2));
  // Heard from 7 s, and again from 7 s once the short stretch is over.
  const int64_t first = SourceFrame(out, 100);
  EXPECT_NEAR(first, Frames(7) + 100, kSlack);
  int restarts = 0;
  // The ramp rises within a pass, so a frame lower than the one before it marks a restart. The
  // buffer holds two samples per frame, hence the halved size.
  for (int64_t f = 101; f < int64_t(out.size() / 2); ++f)
    if (SourceFrame(out, f) < SourceFrame(out, f - 1)) {
      ++restarts;
      EXPECT_NEAR(SourceFrame(out, f), Frames(7), kSlack) << f;
    }
  EXPECT_GE(restarts, 2);
}

TEST_F(TCuePlaybackFixture, PflCommandsPlayPauseResetAndJump) {
  Start();
  editor->PlayFromPosition(10);
  RenderFrames(s.env, Frames(1));
  // Playback stands at 11 s after one rendered second, and the jump is in milliseconds: 11 - 5 = 6
  // s.
  Command(QStringLiteral("PFL JUMP -5000"), [&] { return control->GetPosition() < 7; });
  EXPECT_NEAR(PlayedAfter(0.1), Frames(6.1), kSlack);
  Command(QStringLiteral("PFL PLAY/PAUSE"), [&] { return control->GetState() == scsPaused; });
  Command(QStringLiteral("PFL PLAY/PAUSE"), [&] { return control->GetState() == scsPlaying; });
  Command(QStringLiteral("PFL PAUSE"), [&] { return control->GetState() == scsPaused; });
  // Sent while paused: the source must go to the start without playing, so the PLAY that follows
  // is heard from 0.
  Command(QStringLiteral("PFL 0"), [&] { return control->GetSource()->GetPosition() == 0; });
  Command(QStringLiteral("PFL PLAY"), [&] { return control->GetState() == scsPlaying; });
  EXPECT_NEAR(PlayedAfter(0.1), Frames(0.1), kSlack);
  Command(QStringLiteral("PFL JUMP 3000"), [&] { return control->GetPosition() > 2.5; });
  // 0.1 s had been played since the reset, so the jump lands at 3.1, and a further 0.1 s gives
  // 3.2.
  EXPECT_NEAR(PlayedAfter(0.1), Frames(3.2), kSlack);
}

TEST_F(TCuePlaybackFixture, JumpDoesNothingOnAnUncueableControl) {
  Start(false, false);
  ASSERT_FALSE(control->IsCueable());
  editor->Play();
  // Plays a second first, so that a jump back which did work would show as a lower position.
  RenderFrames(s.env, Frames(1));
  const TTimeValue before = control->GetPosition();
  s.Services().GetRemoteController()->ExecuteCommand(QStringLiteral("PFL JUMP -5000"));
  // The condition never holds, so this always runs events for the full 200 ms. There is no effect
  // to wait for, and the command needs time to arrive.
  RunEventsUntil([] { return false; }, 200);
  EXPECT_GE(control->GetPosition(), before);
  EXPECT_EQ(control->GetState(), scsPlaying);
}

}  // namespace
}  // namespace velora
