// The waveform control on a 1000 x 140 px window showing a 100 s item (ten pixels per second at
// zoom level 1): zoom and scrolling, the cached picture, the position poll, the mouse editing of
// cue markers and envelope points, clicks that seek, and cue-marker drops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <optional>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "editors/waveform/waveform_display.h"
#include "editors_test_support.h"
#include "gui/progress_bar_drawing.h"
#include "model/cue_data.h"
#include "model/envelope.h"
#include "model/file_item.h"

namespace velora {
namespace {

using namespace velora::test;

// Drives a real control with synthetic input and checks what it does to three things: the item,
// the control's own state, and the list of times it asks the host to seek to. Each test gets a
// fresh fixture and usually calls SetItem, then sends events through Press, Move, Release and
// Wheel, which return only once the control has handled them. Members are built in declaration
// order and destroyed in reverse, so the directory must outlive the instance and the instance must
// outlive the control.
struct TDisplayFixture : ::testing::Test {
  QTemporaryDir root;
  TGUIInstance gui{root.path()};
  TWaveformDisplay display{nullptr, gui.instance};
  // The initialiser runs NewItem, which uses gui.instance, so this member must stay below gui.
  Ref<TFilePlaylistItem> item = NewItem();
  std::vector<TTimeValue> seeks;

  TDisplayFixture() {
    // The 1000 columns fix the scale behind the pixel numbers in the tests: with a 100 s item at
    // zoom level 1, column x stands for x / 10 seconds, so 250 is 25 s.
    display.resize(1000, 140);
    display.OnSetPosition = [this](TTimeValue t) { seeks.push_back(t); };
  }

  // A duration of 0 gives an item whose length is not known yet; the analyzer test relies on that.
  Ref<TFilePlaylistItem> NewItem(TTimeValue duration = 100) {
    auto result = CreateObject<TFilePlaylistItem>(gui.instance);
    result->SetDuration(duration);
    return result;
  }

  // Qt tells the button that caused an event from the buttons held after it. A press therefore has
  // the left button in both, a move has no causing button, and a release has no button left in the
  // held set. sendEvent is synchronous, so results can be checked on the next line.
  void Send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(p), QPointF(display.mapToGlobal(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&display, &event);
  }
  void Press(QPoint p) { Send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
  // With down set to false this is a hover: the same event, but no button held, so it cannot
  // continue a drag.
  void Move(QPoint p, bool down = true) {
    Send(QEvent::MouseMove, p, Qt::NoButton, down ? Qt::LeftButton : Qt::NoButton);
  }
  void Release(QPoint p) { Send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
  // The delta is the vertical angle delta; 120 is one notch of an ordinary wheel, positive when
  // turned away from the user.
  void Wheel(QPoint p, int delta) {
    QWheelEvent event(QPointF(p), QPointF(display.mapToGlobal(p)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&display, &event);
  }

  // The row of silence, from which envelope levels are measured outwards: 0 dB lies half the
  // picture height away, and -6.02 dB (gain 0.5) half of that.
  int Centre() const { return display.WaveformRect().top() + display.WaveformRect().height() / 2; }
  // The upper envelope line at a level.
  int EnvelopeY(float db) const { return Centre() - DbToEnvelopeOffset(display.WaveformRect(), db); }
};

TEST_F(TDisplayFixture, WithoutAnItemOnlyTheInactivePictureAndZoomDoesNothing) {
  EXPECT_EQ(display.Options(), (TWaveformOptions{woCurrentPositionLine, woCueData, woCueDataLabel, woCueDataPosition,
                                                  woFadeEnvelope, woVolumeEnvelope, woTimeline, woScrollbar,
                                                  woMouseNavigation}));
  const QImage image = display.grab().toImage();
  const QRect picture = display.WaveformRect(), ruler = display.TimelineRect();
  ASSERT_GT(picture.height(), 50);
  ASSERT_GT(ruler.height(), 4);
  // QRect::bottom() is the last row inside the rectangle, so the + 1 means that the ruler follows
  // the picture with no gap and no overlap.
  EXPECT_EQ(ruler.top(), picture.bottom() + 1);
  // A sparse grid is enough for a flat colour. The ASSERT ends the test at the first wrong pixel
  // instead of reporting thousands of them.
  for (const QRect& r : {picture, ruler})
    for (int y = r.top(); y <= r.bottom(); y += 3)
      for (int x = 0; x < 1000; x += 7) ASSERT_EQ(FromQColor(image.pixelColor(x, y)), 0x808080) << x << "," << y;
  display.ZoomIn();
  EXPECT_EQ(display.ZoomLevel(), 1);
  EXPECT_FALSE(display.ScrollBar()->isEnabled());
}

// The control takes its look from section "Waveform" of the skin.
TEST_F(TDisplayFixture, TheSkinComesFromTheWaveformSection) {
  auto config = std::dynamic_pointer_cast<IInstanceServices>(gui.instance)->GetConfig();
  // TColor holds blue-green-red, so 0x0000FF is pure red. The values are written before the second
  // control is constructed because the fixture's own control already exists by then.
  config->WriteColor(ccSkin, QStringLiteral("Waveform"), QStringLiteral("NormalColor"), 0x0000FF);
  config->WriteInteger(ccSkin, QStringLiteral("Waveform"), QStringLiteral("PositionLineWidth"), 4);
  TWaveformDisplay skinned(nullptr, gui.instance);
  EXPECT_EQ(skinned.Skin().Colors[wcNormal], 0x0000FF);
  EXPECT_EQ(skinned.Skin().Dimensions[wdPositionLineWidth], 4);
  // This colour was not written to the section, so it must keep its built-in default.
  EXPECT_EQ(skinned.Skin().Colors[wcCue], 0x503E2C);
}

TEST_F(TDisplayFixture, ZoomLevelsScrollingAndTheTimeUnderThePointer) {
  display.SetItem(item);
  // Each step doubles the level, and 2 to the power of 12 is 4096, the upper limit; the thirteenth
  // call must change nothing.
  for (int i = 0; i < 12; ++i) display.ZoomIn();
  EXPECT_EQ(display.ZoomLevel(), 4096);
  display.ZoomIn();
  EXPECT_EQ(display.ZoomLevel(), 4096);
  display.ZoomOutFull();
  EXPECT_EQ(display.ZoomLevel(), 1);
  EXPECT_EQ(display.Offset(), 0);
  display.ZoomOut();
  EXPECT_EQ(display.ZoomLevel(), 1);

  // The time under the reference point stays there, within a pixel.
  for (const int x : {0, 137, 500, 999}) {
    display.ZoomOutFull();
    for (int step = 0; step < 12; ++step) {
      // The time is read before the zoom and mapped back after it. Offsets are whole pixels, so
      // the time can land one column beside the reference point.
      const TTimeValue t = display.XToPosition(x);
      display.ZoomIn(x);
      EXPECT_LE(std::abs(display.PositionToX(t) - x), 1) << "x " << x << " level " << display.ZoomLevel();
    }
    for (int step = 0; step < 12; ++step) {
      const TTimeValue t = display.XToPosition(x);
      display.ZoomOut(x);
      // Near the edges the offset clamps, so only in the middle does the time stay put.
      if (x == 500) { EXPECT_LE(std::abs(display.PositionToX(t) - x), 1) << "out, level " << display.ZoomLevel(); }
    }
  }

  // Offsets clamp to 0 .. (Z - 1) x width - 1; the bar shows the offset and a page of one width.
  display.ZoomOutFull();
  // At level 1 the upper limit would be (1 - 1) x 1000 - 1 = -1, which must end up as 0: the whole
  // item is visible and there is nothing to scroll.
  display.SetOffset(300);
  EXPECT_EQ(display.Offset(), 0);
  EXPECT_FALSE(display.ScrollBar()->isEnabled());
  display.ZoomIn(0);
  display.ZoomIn(0);
  EXPECT_EQ(display.ZoomLevel(), 4);
  display.SetOffset(-5);
  EXPECT_EQ(display.Offset(), 0);
  display.SetOffset(100000);
  // Level 4 makes the waveform 4000 px wide, so the limit is (4 - 1) x 1000 - 1 = 2999.
  EXPECT_EQ(display.Offset(), 2999);
  QScrollBar* bar = display.ScrollBar();
  EXPECT_TRUE(bar->isEnabled());
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 2999);
  EXPECT_EQ(bar->pageStep(), 1000);
  // The link works in both directions: SetOffset moved the bar above, and here moving the bar sets
  // the offset. Column 0 then shows 1234 of 4000 px, which is 30.85 s.
  bar->setValue(1234);
  EXPECT_EQ(display.Offset(), 1234);
  EXPECT_NEAR(display.XToPosition(0), 100.0 * 1234 / 4000, 1e-9);

  // The wheel zooms at the pointer.
  Wheel({250, 20}, 120);
  EXPECT_EQ(display.ZoomLevel(), 8);
  Wheel({250, 20}, -120);
  EXPECT_EQ(display.ZoomLevel(), 4);
}

TEST_F(TDisplayFixture, ThePictureIsRenderedOnlyWhenThePositionLineMovesAPixel) {
  TTimeValue position = 20;
  // The control pulls the position through this callback, so changing the variable has no effect
  // until the next PollPosition.
  display.OnGetPosition = [&] { return position; };
  display.SetItem(item);
  display.UpdatePicture();
  // Taken after the first update, so that the counts below cover only what the polls cause. The
  // line starts at column 200; 20.05 s is column 200.5 and must not redraw, while 20.1 s is column
  // 201 and must redraw exactly once.
  const int renders = display.RenderCount();
  display.PollPosition();
  display.UpdatePicture();
  EXPECT_EQ(display.RenderCount(), renders);
  position = 20.05;  // half a pixel on
  display.PollPosition();
  display.UpdatePicture();
  EXPECT_EQ(display.RenderCount(), renders);
  position = 20.1;
  display.PollPosition();
  display.UpdatePicture();
  EXPECT_EQ(display.RenderCount(), renders + 1);
  // The line is drawn where the position is.
  const QImage image = display.grab().toImage();
  // The line is two pixels wide and includes the column of the position. For 20 s it ended at
  // column 200, so column 201 has this colour only if the new picture was really drawn.
  EXPECT_EQ(FromQColor(image.pixelColor(201, 30)), 0xC0C0C0);
}

// An item first shown without a duration gets its own analyzer once it has one.
TEST_F(TDisplayFixture, TheStandInAnalyzerMakesWayForTheItemsOwn) {
  auto pending = NewItem(0);
  display.SetItem(pending);
  display.UpdatePicture();
  // Holding this reference keeps the first analyzer alive, so a new one cannot be created at the
  // same address and compare equal by accident.
  const Ref<IPeakAnalyzer> standIn = display.PeakAnalyzer();
  ASSERT_TRUE(standIn);
  pending->SetDuration(100);
  display.ZoomIn();
  display.UpdatePicture();
  EXPECT_NE(display.PeakAnalyzer(), standIn);
  const Ref<IPeakAnalyzer> own = display.PeakAnalyzer();
  display.ZoomIn();
  display.UpdatePicture();
  EXPECT_EQ(display.PeakAnalyzer(), own);  // made once, then kept
  display.ReloadWaveform();
  // Checked before another UpdatePicture, while the control has no analyzer at all.
  EXPECT_FALSE(display.PeakAnalyzer());
}

struct TEnvelopePointValue {
  TTimeValue position;
  float db;
};

// One drag: where it starts, where it goes, where it ends; then the item's cue positions (all
// others stay 0) and envelope points.
struct TDragCase {
  // The name goes into SCOPED_TRACE, so a failing check tells which row of the table it belongs
  // to.
  const char* name;
  std::function<void(TFilePlaylistItem&)> setup;
  // Added to the default options for this case only.
  TWaveformOptions extra;
  // Points are functions of the fixture because envelope rows depend on the height of the picture,
  // which is asked for when the drag is played.
  std::function<QPoint(TDisplayFixture&)> press;
  std::vector<std::function<QPoint(TDisplayFixture&)>> moves;
  std::vector<std::pair<TCuePositionType, TTimeValue>> cues;
  std::vector<TEnvelopePointValue> points;
  // Runs after the last move while the button is still down, the only moment at which live and
  // deferred writing differ. The default lets the other rows leave it out.
  std::function<void(TDisplayFixture&)> duringDrag = nullptr;
};

QPoint At(int x, int y) { return {x, y}; }
std::function<QPoint(TDisplayFixture&)> Fixed(int x, int y) {
  return [x, y](TDisplayFixture&) { return At(x, y); };
}
std::function<QPoint(TDisplayFixture&)> OnEnvelope(int x, float db) {
  return [x, db](TDisplayFixture& f) { return At(x, f.EnvelopeY(db)); };
}

TEST_F(TDisplayFixture, MouseEditingOfMarkersAndEnvelopePoints) {
  // A gain of one half, so the envelope line lies midway between the centre and the edge, well
  // away from row 20 where markers are grabbed.
  const float half = -6.02f;
  const auto cueIn10 = [](TFilePlaylistItem& i) { i.SetCuePosition(ptCueIn, 10); };
  const auto point50 = [half](TFilePlaylistItem& i) { i.GetVolumeEnvelope()->AddPoint(50, half, QString()); };
  // A drag keeps the distance between pointer and marker. An unset end marker is grabbed as if it
  // stood at column 999, so a press at 998 is one pixel to its left, and moving to 949 puts the
  // marker at column 950, which is 95 s.
  const std::vector<TDragCase> cases = {
      {"a cue-in marker dragged", cueIn10, {}, Fixed(100, 20), {Fixed(200, 20)}, {{ptCueIn, 20}}, {}},
      {"the grip one pixel beside the marker is kept", cueIn10, {}, Fixed(101, 20), {Fixed(201, 20)},
       {{ptCueIn, 20}}, {}},
      {"a marker dragged out of the picture is unset", cueIn10, {}, Fixed(100, 20), {Fixed(150, 20), Fixed(150, -30)},
       {}, {}},
      {"an unset cue-in grabbed at the left edge", [](auto&) {}, {}, Fixed(0, 20), {Fixed(50, 20)},
       {{ptCueIn, 5}}, {}},
      {"an unset fade-out grabbed at the right edge", [](auto&) {}, {}, Fixed(999, 20), {Fixed(900, 20)},
       {{ptFadeOut, 90}}, {}},
      {"with a fade-out set, the cue-out", [](TFilePlaylistItem& i) { i.SetCuePosition(ptFadeOut, 80); }, {},
       Fixed(998, 20), {Fixed(949, 20)}, {{ptFadeOut, 80}, {ptCueOut, 95}}, {}},
      {"two markers on one pixel: the earlier type",
       [](TFilePlaylistItem& i) {
         // Both markers lie on column 300, so only the order of the types can decide; the fade-in
         // must stay at 30 s.
         i.SetCuePosition(ptCueIn, 30);
         i.SetCuePosition(ptFadeIn, 30);
       },
       {}, Fixed(300, 20), {Fixed(400, 20)}, {{ptCueIn, 40}, {ptFadeIn, 30}}, {}},
      {"an exact match before one a pixel off",
       [](TFilePlaylistItem& i) {
         // 29.9 s is column 299, one pixel beside the press at 300. The fade-in on column 300 wins
         // although its type comes later, so distance counts before type order.
         i.SetCuePosition(ptCueIn, 29.9);
         i.SetCuePosition(ptFadeIn, 30);
       },
       {}, Fixed(300, 20), {Fixed(350, 20)}, {{ptCueIn, 29.9}, {ptFadeIn, 35}}, {}},
      {"an envelope point before a marker on its pixel",
       [point50](TFilePlaylistItem& i) {
         point50(i);
         // On column 500 like the point. It must still be at 50 s afterwards, which shows that the
         // drag took the point alone.
         i.SetCuePosition(ptRamp1, 50);
       },
       {}, OnEnvelope(500, half), {OnEnvelope(600, half)}, {{ptRamp1, 50}}, {{60, half}}},
      {"an envelope point dragged out is deleted", point50, {}, OnEnvelope(500, half), {Fixed(500, -30)}, {}, {}},
      {"dragged out and back in it stays", point50, {}, OnEnvelope(500, half),
       {Fixed(500, -30), OnEnvelope(550, half)}, {}, {{55, half}}},
      {"a press on the envelope line without moving adds nothing", [](auto&) {}, {}, OnEnvelope(500, 0), {}, {}, {}},
      {"a press on the envelope line and a move adds a point", [](auto&) {}, {}, OnEnvelope(500, 0),
       {OnEnvelope(500, half)}, {}, {{50, half}}},
      {"live update writes on every move", cueIn10, {woLiveUpdate}, Fixed(100, 20), {Fixed(150, 20)},
       {{ptCueIn, 15}}, {},
       [](TDisplayFixture& f) {
         EXPECT_DOUBLE_EQ(f.item->GetCuePosition(ptCueIn), 15);
         // -1 means that no dragged position is pending, since the item already holds the new
         // value.
         EXPECT_EQ(f.display.TempPosition(), -1);
       }},
      {"without live update the item changes on release only", cueIn10, {}, Fixed(100, 20), {Fixed(150, 20)},
       {{ptCueIn, 15}}, {},
       [](TDisplayFixture& f) {
         // The item keeps its old value while the control shows the dragged one from TempPosition;
         // the release then writes it.
         EXPECT_DOUBLE_EQ(f.item->GetCuePosition(ptCueIn), 10);
         EXPECT_DOUBLE_EQ(f.display.TempPosition(), 15);
       }},
      {"read only: nothing is dragged", cueIn10, {woReadOnly}, Fixed(100, 20), {Fixed(200, 20)}, {{ptCueIn, 10}}, {}},
      {"panning the zoomed waveform changes nothing", cueIn10, {}, Fixed(500, 20), {Fixed(400, 20)}, {{ptCueIn, 10}},
       {}},
  };
  for (const TDragCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new item for each case, so no marker or point left by an earlier drag can satisfy or spoil
    // a later one.
    item = NewItem();
    c.setup(*item);
    display.SetOptions(TWaveformDisplay::kDefaultOptions + c.extra);
    display.SetItem(item);
    display.UpdatePicture();
    // Follows the pointer so that the release happens where the last move ended, or at the press
    // point for a case without moves.
    QPoint last = c.press(*this);
    Press(last);
    for (const auto& move : c.moves) Move(last = move(*this));
    if (c.duringDrag) c.duringDrag(*this);
    Release(last);
    // Goes through all types up to ptAnchor, not just the listed ones, so a drag that moves a
    // wrong marker as well is caught.
    for (int t = 0; t <= ptAnchor; ++t) {
      TTimeValue expected = 0;
      for (const auto& [type, value] : c.cues)
        if (type == t) expected = value;
      EXPECT_NEAR(item->GetCuePosition(TCuePositionType(t)), expected, 1e-9) << TEnum<TCuePositionType>::ToKey(TCuePositionType(t)).toStdString();
    }
    std::vector<TTimeValue> positions;
    std::vector<float> values;
    item->GetVolumeEnvelope()->GetSortedPoints(positions, values);
    // Must be an ASSERT: the loop below indexes the expected points by the actual count.
    ASSERT_EQ(positions.size(), c.points.size());
    for (size_t i = 0; i < positions.size(); ++i) {
      EXPECT_NEAR(positions[i], c.points[i].position, 1e-9);
      // Within the pixel the value was read from.
      EXPECT_LE(std::abs(DbToEnvelopeOffset(display.WaveformRect(), values[i]) -
                         DbToEnvelopeOffset(display.WaveformRect(), c.points[i].db)),
                1);
    }
    EXPECT_EQ(display.TempPosition(), -1);
  }
  display.SetItem(nullptr);
}

TEST_F(TDisplayFixture, PanningScrollsTheZoomedWaveform) {
  display.SetItem(item);
  display.ZoomIn(0);
  display.ZoomIn(0);
  // Level 4 allows offsets up to 2999, so 1000 leaves room on both sides and the pan is not
  // clamped.
  display.SetOffset(1000);
  Press({500, 20});
  Move({400, 20});
  // The grabbed spot stays under the pointer: 1000 + 500 before the move equals 1100 + 400 after
  // it. Dragging left by 100 px therefore raises the offset by 100.
  EXPECT_EQ(display.Offset(), 1100);
  EXPECT_EQ(display.ScrollBar()->value(), 1100);
  Release({400, 20});
}

TEST_F(TDisplayFixture, ClicksSeekTheHostAndHoverSetsTheCursor) {
  item->SetCuePosition(ptCueIn, 10);
  item->GetVolumeEnvelope()->AddPoint(70, -6.02f, QString());
  display.SetItem(item);
  display.UpdatePicture();
  struct TClick {
    QPoint at;
    TTimeValue seek;
  };
  const int rulerY = display.TimelineRect().center().y();
  // A click on the bare picture or the ruler seeks to the time of its column. The click at 101
  // hits the cue-in one pixel away and must seek to the marker's own 10 s, not to 10.1 s.
  for (const TClick& c : std::vector<TClick>{{{250, 20}, 25}, {{101, 20}, 10}, {{300, rulerY}, 30}}) {
    seeks.clear();
    Press(c.at);
    Release(c.at);
    ASSERT_EQ(seeks.size(), 1u) << c.at.x();
    EXPECT_DOUBLE_EQ(seeks[0], c.seek);
  }
  // A drag seeks only with the marker test option, to the new position.
  seeks.clear();
  Press({100, 20});
  Move({120, 20});
  Release({120, 20});
  EXPECT_TRUE(seeks.empty());
  display.SetOptions(TWaveformDisplay::kDefaultOptions + TWaveformOptions{woCueDataTest});
  // The first drag left the cue-in at 12 s, so it has to be picked up at column 120 now. The
  // second one leaves it at 13 s, where the hover check below expects it.
  Press({120, 20});
  Move({130, 20});
  Release({130, 20});
  EXPECT_EQ(seeks, (std::vector<TTimeValue>{13}));

  struct THover {
    QPoint at;
    Qt::CursorShape shape;
  };
  // In order: the marker, the envelope point, the envelope line between points, and the empty
  // centre. The row of the line is worked out from the envelope's value at 30 s, so the check does
  // not assume how levels run beside a point.
  for (const THover& h : std::vector<THover>{{{130, 20}, Qt::SplitHCursor},
                                             {{700, EnvelopeY(-6.02f)}, Qt::SizeAllCursor},
                                             {{300, EnvelopeY(item->GetVolumeEnvelope()->GetValueAtPosition(30, 100))},
                                              Qt::SizeVerCursor},
                                             {{400, Centre()}, Qt::ArrowCursor}}) {
    Move(h.at, false);
    EXPECT_EQ(display.cursor().shape(), h.shape) << h.at.x() << "," << h.at.y();
  }
}

// A cue-data entry is selected on the press, moves with the pointer (written at once) and a
// click on it seeks to it; without the cue-marker option it is not hit at all.
TEST_F(TDisplayFixture, CueDataEntriesAreSelectedMovedAndClicked) {
  auto entry = CreateObject<TTrackCueDataItem>(gui.instance, 45.0);
  item->GetCueData()->Add(entry);
  std::vector<Ref<ICueDataItem>> selected;
  display.OnSelectCueDataItem = [&](const Ref<ICueDataItem>& e) { selected.push_back(e); };
  display.SetItem(item);
  display.UpdatePicture();
  // One pixel beside the entry at column 450; the seek must still give the entry's exact 45 s.
  Press({451, 20});
  Release({451, 20});
  EXPECT_EQ(seeks, (std::vector<TTimeValue>{45}));
  ASSERT_EQ(selected.size(), 1u);
  // The callback delivers interface references, so the entry is cast to the same type before the
  // two are compared.
  EXPECT_EQ(selected[0], std::dynamic_pointer_cast<ICueDataItem>(entry));
  Press({450, 20});
  Move({500, 20});
  // Checked before the release: unlike a standard marker, the entry is changed during the drag
  // without woLiveUpdate.
  EXPECT_DOUBLE_EQ(entry->GetPosition(), 50);
  // Column 2000 would be 200 s, twice the length of the item.
  Move({2000, 20});
  EXPECT_DOUBLE_EQ(entry->GetPosition(), 100);  // clamped to the item
  Release({2000, 20});
  display.SetOptions(TWaveformDisplay::kDefaultOptions - TWaveformOptions{woCueData});
  TWaveformHitInfo hit;
  // The entry now stands at 100 s, within a pixel of the last column, so only the missing option
  // keeps it from being hit. Another kind of hit is allowed here, because unset end markers can be
  // grabbed at this edge.
  display.HitTest(999, 20, hit);
  EXPECT_NE(hit.HitType, htCueData);
}

TEST_F(TDisplayFixture, ReadOnlyNavigationTakesTheFocusAndOnlyTheWheelZooms) {
  display.show();
  display.activateWindow();
  // Keyboard focus is given only in an active window, so the focus check means nothing until the
  // window system has activated this one.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&display));
  item->SetCuePosition(ptCueIn, 10);
  display.SetOptions(TWaveformDisplay::kDefaultOptions + TWaveformOptions{woReadOnly});
  display.SetItem(item);
  // Removes any focus gained on showing the window, so that focus found later comes from the
  // press.
  display.clearFocus();
  // Without woReadOnly this drag would take the cue-in from 10 s to 30 s. It must not count as a
  // click either, hence no seek.
  Press({100, 20});
  Move({300, 20});
  Release({300, 20});
  EXPECT_TRUE(display.hasFocus() || QApplication::focusWidget() == &display);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueIn), 10);
  EXPECT_EQ(display.Offset(), 0);
  EXPECT_TRUE(seeks.empty());
  Wheel({100, 20}, 120);
  EXPECT_EQ(display.ZoomLevel(), 2);
}

TEST_F(TDisplayFixture, ANewItemDuringAMarkerDragEndsTheDrag) {
  item->SetCuePosition(ptCueIn, 10);
  display.SetItem(item);
  display.UpdatePicture();
  Press({100, 20});
  Move({200, 20});
  EXPECT_EQ(display.HitInfo().HitType, htCuePosition);
  auto other = NewItem();
  display.SetItem(other);
  EXPECT_EQ(display.HitInfo().HitType, htNone);
  EXPECT_EQ(display.TempPosition(), -1);
  // The rest of the interrupted gesture still arrives. If the drag had survived the change of
  // item, the release would write 30 s into the new one.
  Move({300, 20});
  Release({300, 20});
  EXPECT_DOUBLE_EQ(other->GetCuePosition(ptCueIn), 0);
  // The 20 s reached before the change was only pending and is dropped, not written to the old
  // item.
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueIn), 10);
}

// Stands in for the panel that cue markers are dragged from. An empty type plays a button with
// nothing selected: the call returns false and leaves oType untouched.
class TTestCueMarkerSource : public virtual ICueMarkerDragSource {
public:
  explicit TTestCueMarkerSource(std::optional<TCuePositionType> type) : fType(type) {}
  bool GetSelectedPositionType(TCuePositionType& oType) override {
    if (fType) oType = *fType;
    return fType.has_value();
  }

private:
  std::optional<TCuePositionType> fType;
};

TEST_F(TDisplayFixture, CueMarkerDropsSetTheTypeAtTheDropPoint) {
  display.SetItem(item);
  display.SetOptions(TWaveformDisplay::kDefaultOptions + TWaveformOptions{woCueDataTest});
  // Sends the drop even when the enter was refused, so that both handlers are checked on their
  // own. The result holds the two accepted flags, enter first.
  const auto drag = [&](QMimeData& mime, QPoint at) {
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&display, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&display, &drop);
    return std::make_pair(enter.isAccepted(), drop.isAccepted());
  };
  TCueMarkerMimeData ramp(std::make_shared<TTestCueMarkerSource>(ptRamp1));
  EXPECT_EQ(drag(ramp, {420, 30}), std::make_pair(true, true));
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptRamp1), 42);
  // The seek comes with woCueDataTest, set above: the drop at column 420 is heard at once from 42
  // s.
  EXPECT_EQ(seeks, (std::vector<TTimeValue>{42}));
  EXPECT_EQ(display.TempPosition(), -1);

  // Other drags, and a button without a selected type, are left to the host.
  QMimeData files;
  files.setText(QStringLiteral("file:///x.wav"));
  EXPECT_EQ(drag(files, {300, 30}), std::make_pair(false, false));
  TCueMarkerMimeData none(std::make_shared<TTestCueMarkerSource>(std::nullopt));
  EXPECT_EQ(drag(none, {300, 30}), std::make_pair(false, false));
  // Still the one seek from the accepted drop; the two refused drags added none.
  EXPECT_EQ(seeks.size(), 1u);
}

}  // namespace
}  // namespace velora
