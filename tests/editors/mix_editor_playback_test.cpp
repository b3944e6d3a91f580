// The mix editor pre-listening on the no-audio output rendered offline. Two ramp files, one on
// each channel, so every output frame tells which frame of each item is heard: a double click, a
// cue button and the jump button start the items where the lanes show them, and a lane dragged
// while the sequence plays is heard at its new place at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "../playout/playout_test_support.h"
#include "editors/item/mix_editor_form.h"
#include "editors/item/multi_item_editor.h"
#include "editors_test_support.h"
#include "engine/no_audio_device.h"
#include "framework/work_in_flight.h"
#include "model/file_item.h"
#include "model/playlist.h"

namespace velora {
namespace {

using namespace velora::test;

constexpr int64_t kMixSlack = 2048;  // a mixing period's worth of frames

struct TMixPlaybackFixture : ::testing::Test {
  TEngineFixture env;
  std::unique_ptr<TMixEditorForm> form;
  Ref<TFilePlaylistItem> a, b;

  TMixPlaybackFixture() {
    // The mix editor's output falls back to the pre-listen default: the no-audio device.
    for (const char* node : {"Default", "DefaultPFL"})
      env.WriteSetting(ccDevices, QStringLiteral("Playback"), QLatin1String(node), kNoAudioDeviceID);
    env.Start({}, AudioGUIClasses());
    // A: 10 s on the left, cue-in 1 s, start-next 7 s; B: 10 s on the right, cue-in 0.5 s, ramp 1 at 3 s.
    a = Item("a.wav", 0);
    a->SetCuePosition(ptCueIn, 1);
    a->SetCuePosition(ptStartNext, 7);
    b = Item("b.wav", 1);
    b->SetCuePosition(ptCueIn, 0.5);
    b->SetCuePosition(ptRamp1, 3);
    Ref<IPlaylist> playlist = CreateObject<TPlaylist>(env.instance);
    playlist->Add(a);
    playlist->Add(b);
    form = std::make_unique<TMixEditorForm>(nullptr, env.instance);
    form->resize(1000, 472);
    form->show();
    form->SetPlaylist(playlist);
    Settle();
  }
  ~TMixPlaybackFixture() override {
    form.reset();
    Settle();
  }
  Ref<TFilePlaylistItem> Item(const char* name, int channel) {
    auto item = CreateObject<TFilePlaylistItem>(env.instance);
    item->SetFilename(QString::fromStdString(MakeChannelRamp(env.TempFile(name), 10, channel)));
    item->SetDuration(10);
    return item;
  }
  TMultiWaveformEditor& Editor() { return *form->WaveformEditor(); }
  static void Settle() {
    ASSERT_TRUE(WaitForNoWorkInFlight(kHangLimit, [] { QApplication::processEvents(QEventLoop::AllEvents, 5); }));
  }
  void Send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(p), QPointF(Editor().mapToGlobal(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&Editor(), &event);
  }
  QPoint LaneBody(int lane, TTimeValue timelineTime) {
    return {Editor().TimeToX(timelineTime) + 1, Editor().Info()[size_t(lane)].DrawRect.center().y() + 7};
  }
  // The frames of A (left) and B (right) heard `seconds` after now, rendering that far; -1 for
  // an item not heard there.
  std::pair<int64_t, int64_t> HeardAfter(double seconds) {
    const std::vector<float> out = RenderFrames(env, Frames(seconds) + 1);
    Settle();
    const int64_t at = Frames(seconds);
    const auto frame = [&](int channel) {
      const int64_t f = FrameOn(out, at, channel);
      return f == 0 && FrameOn(out, std::max<int64_t>(at - 1, 0), channel) == 0 ? int64_t(-1) : f;
    };
    return {frame(0), frame(1)};
  }
};

TEST_F(TMixPlaybackFixture, TheLanesAndTheSourcePlaceTheItemsAlike) {
  // B's lane: A's start-next less B's cue-in, on a time line whose zero is A's position 0.
  ASSERT_EQ(Editor().Info().size(), 2u);
  EXPECT_DOUBLE_EQ(Editor().Info()[1].PlaybackOffset, 6.5);
  EXPECT_DOUBLE_EQ(Editor().FirstCueIn(), 1);
  form->PlayFrom(0);
  ASSERT_TRUE(form->Source());
  // The source counts from A's cue-in: B's file starts 1 s earlier there than on the time line.
  EXPECT_DOUBLE_EQ(form->Source()->GetItemOffset(1), 6.5 - 1);
  const auto [left, right] = HeardAfter(0.1);
  EXPECT_NEAR(left, Frames(1.1), kMixSlack);
  EXPECT_EQ(right, -1);
}

TEST_F(TMixPlaybackFixture, ADoubleClickOnALanePlaysBothItemsFromThatPointOfTheTimeLine) {
  const QPoint at = LaneBody(1, 8);
  const TTimeValue t = Editor().XToTime(at.x());
  Send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  Send(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  ASSERT_TRUE(form->SourceControl());
  const auto [left, right] = HeardAfter(0.1);
  EXPECT_NEAR(left, Frames(t + 0.1), kMixSlack);
  EXPECT_NEAR(right, Frames(t - 6.5 + 0.1), kMixSlack);
}

TEST_F(TMixPlaybackFixture, ACueButtonPlaysFromThatMarkerOfTheSelectedItem) {
  Editor().SetItemIndex(1);
  Settle();
  TALGraphicCueButton* ramp = form->CueButton(ptRamp1);
  ASSERT_TRUE(ramp->isEnabled());
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), ramp->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), ramp->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(ramp, &press);
  QApplication::sendEvent(ramp, &release);
  ASSERT_TRUE(form->SourceControl());
  // B from its ramp at 3 s; A where the time line has it then (6.5 + 3).
  const auto [left, right] = HeardAfter(0.1);
  EXPECT_NEAR(right, Frames(3.1), kMixSlack);
  EXPECT_NEAR(left, Frames(9.6), kMixSlack);
}

TEST_F(TMixPlaybackFixture, JumpToNextPlaysTheTransitionFromThreeSecondsBefore) {
  form->ButtonClick(tbJumpNext);
  // B starts at 7 s on the time line (its cue-in); from 4 s on: A at 4 s, B silent for 3 s.
  auto [left, right] = HeardAfter(0.1);
  EXPECT_NEAR(left, Frames(4.1), kMixSlack);
  EXPECT_EQ(right, -1);
  std::tie(left, right) = HeardAfter(3);
  EXPECT_NEAR(left, Frames(7.1), kMixSlack);
  EXPECT_NEAR(right, Frames(0.6), kMixSlack);
}

TEST_F(TMixPlaybackFixture, ALaneDraggedWhilePlayingIsHeardAtItsNewPlaceAtOnce) {
  form->PlayFrom(7);  // time line 8: A at 8 s, B at 1.5 s
  auto [left, right] = HeardAfter(0.5);
  EXPECT_NEAR(right, Frames(2), kMixSlack);
  // B's lane 2 s to the left: A's start-next 5 s, B's lane from 4.5 s.
  const TWaveformInfo& lane = Editor().Info()[1];
  const QPoint from((lane.WaveformRect.left() + lane.WaveformRect.right()) / 2, lane.DrawRect.center().y() + 7);
  const int dx = Editor().TimeToX(2) - Editor().TimeToX(0);
  Send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  Send(QEvent::MouseMove, from - QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, from - QPoint(dx, 0), Qt::LeftButton, Qt::NoButton);
  const TTimeValue startNext = a->GetCuePosition(ptStartNext);
  EXPECT_NEAR(startNext, 5, 0.05);
  Settle();
  // Still playing where it was (time line 8.5 + 0.1): A unchanged, B 2 s further into its file.
  std::tie(left, right) = HeardAfter(0.1);
  EXPECT_NEAR(left, Frames(8.6), kMixSlack);
  EXPECT_NEAR(right, Frames(8.6 - (startNext - 0.5)), kMixSlack);
}

}  // namespace
}  // namespace velora
