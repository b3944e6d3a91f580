// The multi-item waveform editor: the placement of the lanes on the time line (one table over the
// pure function), then the control on a window whose lane width is 1200 px, so that three 40 s
// items fill it at 10 px per second: lane heights, skins, zoom, mouse editing, the context menu's
// commands and cue-marker drops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>

#include "application/file_manager_stores.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/virtual_wav.h"
#include "editors/item/multi_item_editor.h"
#include "editors_test_support.h"
#include "framework/exception.h"
#include "gui/gui_instance.h"
#include "gui/gui_test_support.h"
#include "model/container_items.h"
#include "model/envelope.h"
#include "model/file_item.h"
#include "model/multi_playlist.h"
#include "model/playlist.h"
#include "model/simple_items.h"

namespace velora {
namespace {

using namespace velora::test;

// ---- placement ----

TLaneTiming Lane(TTimeValue duration, std::initializer_list<std::pair<TCuePositionType, TTimeValue>> cue = {},
                 TTimeValue padding = 0, TWaveformInfoRole role = wirItem, TTimeValue entryOffset = 0,
                 TTimeValue fadeEnd = 0) {
  // Markers missing from `cue` and the TempPadding field keep whatever TLaneTiming gives them, so
  // a case names no more than what it needs to move the result.
  TLaneTiming lane;
  lane.Role = role;
  lane.Duration = duration;
  lane.Padding = padding;
  for (const auto& [type, value] : cue) lane.Cue[type] = value;
  lane.EntryOffset = entryOffset;
  lane.FadeEnd = fadeEnd;
  return lane;
}

// In playlist mode a lane starts at the previous lane's mix point less its own cue-in. In the
// first case lane 1 starts at 90 - 5 = 85, and lane 2 at 85 + 70 - 2 = 153, because lane 1 has no
// start-next and its fade-out takes over. The total is where the last lane ends: 153 + 60 = 213.
TEST(MultiItemEditorPlacement, OffsetsOfTheLanes) {
  struct Case {
    const char* name;
    TWaveformEditorMode mode;
    std::vector<TLaneTiming> lanes;
    std::vector<TTimeValue> offsets;
    // The index of the lane this one is chained to, or -1 where there is none: the first lane, a
    // padded overlay, a container's track or a multi-playlist entry.
    std::vector<int> previous;
    TTimeValue firstCueIn, total;
  };
  // TempPadding makes the lane an overlay while its Padding is still 0: it is drawn at 40 + 2 = 42
  // and the next lane stays at 40. That next lane still names it as its previous one, and the
  // expected total is 80 although the dragged lane reaches 82.
  TLaneTiming temp = Lane(40);
  temp.TempPadding = 2;
  const Case cases[] = {
      {"start-next, then fade-out without start-next",
       wemPlaylist,
       {Lane(100, {{ptStartNext, 90}}), Lane(80, {{ptCueIn, 5}, {ptFadeOut, 70}}), Lane(60, {{ptCueIn, 2}})},
       {0, 85, 153},
       {-1, 0, 1},
       0,
       213},
      {"cue-out caps below start-next; the end without markers",
       wemPlaylist,
       {Lane(100, {{ptCueOut, 80}, {ptStartNext, 90}}), Lane(50), Lane(10)},
       {0, 80, 130},
       {-1, 0, 1},
       0,
       140},
      {"markers at 0 or before cue-in do not count",
       wemPlaylist,
       {Lane(100, {{ptCueIn, 10}, {ptStartNext, 5}, {ptFadeOut, 0}}), Lane(20, {{ptCueIn, 3}})},
       {0, 97},
       {-1, 0},
       10,
       117},
      {"a padded item sits its padding after the mix point; the next still starts there",
       wemPlaylist,
       {Lane(100, {{ptStartNext, 90}}), Lane(10, {{ptCueIn, 1}}, 5), Lane(30, {{ptCueIn, 5}})},
       {0, 94, 85},
       {-1, -1, 0},
       0,
       115},
      {"a padded first item is placed from the first unpadded item's cue-in",
       wemPlaylist,
       {Lane(10, {{ptCueIn, 0.5}}, 3), Lane(100, {{ptCueIn, 2}})},
       {4.5, 0},
       {-1, -1},
       2,
       100},
      {"a padding being dragged places the lane as an overlay",
       wemPlaylist,
       {Lane(40), temp, Lane(40)},
       {0, 42, 40},
       {-1, -1, 1},
       0,
       80},
      {"tracks of an expanded container start at its start plus their offsets",
       wemPlaylistExpanded,
       {Lane(100, {{ptStartNext, 90}}), Lane(50), Lane(20, {}, 0, wirSubMultiItem, 0),
        Lane(20, {}, 0, wirSubMultiItem, 10)},
       {0, 90, 90, 100},
       {-1, 0, -1, -1},
       0,
       120},
      {"multi-playlist entries keep their offsets; total = largest offset + fade end",
       wemMultiPlaylist,
       {Lane(40, {}, 0, wirMultiItem, 0, 40), Lane(30, {}, 0, wirMultiItem, 30, 20)},
       {0, 30},
       {-1, -1},
       0,
       50},
      {"nothing to place", wemPlaylist, {}, {}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TLanePlacement r = CalculateWaveformOffsets(c.mode, c.lanes);
    // The sizes must agree before the loop below indexes both vectors; the row with no lanes
    // passes here with two empty ones.
    ASSERT_EQ(r.Offsets.size(), c.offsets.size());
    for (size_t i = 0; i < c.offsets.size(); ++i) EXPECT_NEAR(r.Offsets[i], c.offsets[i], 1e-9) << i;
    EXPECT_EQ(r.PreviousItemIndex, c.previous);
    EXPECT_NEAR(r.FirstCueIn, c.firstCueIn, 1e-9);
    EXPECT_NEAR(r.TotalDuration, c.total, 1e-9);
  }
}

TEST(MultiItemEditorPlacement, LaneHeightsByVerticalZoom) {
  // The height is 100 px at zoom 0 and doubles with each step, so zoom z gives 100 * 2^z; the
  // array starts at zoom -2, hence the index z + 2.
  const int expected[] = {25, 50, 100, 200, 400, 800, 1600};
  for (int z = -2; z <= 4; ++z) EXPECT_EQ(LaneHeightForZoom(z), expected[z + 2]) << z;
}

// ---- the control ----


struct TEditorFixture : ::testing::Test {
  // Members are built in this order and destroyed in reverse, so the editor goes before the
  // instance it was built on, and the directory is removed last. Keep the order when adding
  // members.
  QTemporaryDir root;
  TGUIInstance gui{root.path()};
  TMultiWaveformEditor editor{nullptr, gui.instance};
  Ref<IPlaylist> playlist = CreateObject<TPlaylist>(gui.instance);
  std::vector<Ref<TFilePlaylistItem>> items;
  // Counts the editor's OnAfterOperation calls, so a test can tell a finished edit from a gesture
  // that changed nothing.
  int operations = 0;
  std::vector<TTimeValue> seeks;

  TEditorFixture() {
    SetLaneWidth(editor, 1200, 500);
    editor.OnAfterOperation = [this] { ++operations; };
    editor.OnSetPosition = [this](TTimeValue t) { seeks.push_back(t); };
  }

  // The item has a duration and a title but no file, which is enough for placement and mouse
  // editing.
  Ref<TFilePlaylistItem> NewItem(TTimeValue duration, const QString& title = QString()) {
    auto item = CreateObject<TFilePlaylistItem>(gui.instance);
    item->SetDuration(duration);
    item->SetTitle(title);
    return item;
  }
  // Three 40 s items at 10 px/s.
  void ThreeItems() {
    // The playlist and `items` share the same objects, so markers and paddings the editor writes
    // can be read back through `items`.
    for (int i = 0; i < 3; ++i) {
      items.push_back(NewItem(40, QStringLiteral("Item %1").arg(i)));
      playlist->Add(items.back());
    }
    editor.SetMode(wemPlaylist);
    editor.SetPlaylist(playlist);
    ASSERT_EQ(editor.TotalWidth(), 1200);
    ASSERT_NEAR(double(editor.Resolution()), 10, 1e-9);
  }
  // A point 7 px below the lane's middle, which is still inside a 20 px container lane. It comes
  // from the current DrawRect, so take it again once lane heights or the scroll position have
  // changed.
  int LaneY(int lane) { return editor.Info()[size_t(lane)].DrawRect.center().y() + 7; }
  TTimeValue Offset(int lane) { return editor.Info()[size_t(lane)].PlaybackOffset; }

  // `button` is the one that caused the event and `buttons` those still held: a move has none of
  // the first but the left one in the second, and a release the other way round. sendEvent returns
  // after the event is handled, so the result can be checked at once.
  void Send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
            Qt::KeyboardModifiers modifiers) {
    QMouseEvent event(type, QPointF(p), QPointF(editor.mapToGlobal(p)), button, buttons, modifiers);
    QApplication::sendEvent(&editor, &event);
  }
  // Press at the first point, move through the others, release at the last.
  void Drag(std::vector<QPoint> points, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Send(QEvent::MouseButtonPress, points.front(), Qt::LeftButton, Qt::LeftButton, modifiers);
    // Point 0 was the press, so the moves begin at 1. Two equal points make a click whose one move
    // covers no distance. `points` must not be empty, as front() and back() are read.
    for (size_t i = 1; i < points.size(); ++i)
      Send(QEvent::MouseMove, points[i], Qt::NoButton, Qt::LeftButton, modifiers);
    Send(QEvent::MouseButtonRelease, points.back(), Qt::LeftButton, Qt::NoButton, modifiers);
  }
};

// The first item is acceptable and the second is not, which shows that a failure part way through
// leaves no lanes behind, not even the one for the good item.
TEST_F(TEditorFixture, ANonCueableItemStopsTheAssignmentAndLeavesTheEditorEmpty) {
  playlist->Add(NewItem(40));
  auto brk = CreateObject<TBreakPlaylistItem>(gui.instance);
  brk->SetTitle(QStringLiteral("Top of hour"));
  playlist->Add(brk);
  try {
    editor.SetPlaylist(playlist);
    FAIL() << "no error";
  } catch (const EMessage& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Cannot handle item Top of hour"));
  }
  EXPECT_TRUE(editor.Info().empty());
  EXPECT_EQ(editor.TotalDuration(), 0);
}

// The four lanes are the file item, the container and its two tracks. The container starts on the
// first item's start-next at 30, so its tracks, with offsets 0 and 5, lie at 30 and 35.
TEST_F(TEditorFixture, AnExpandedMultitrackContainerHasA20PixelLaneAndItsTracksFollow) {
  items.push_back(NewItem(40));
  items.back()->SetCuePosition(ptStartNext, 30);
  playlist->Add(items.back());
  auto container = CreateObject<TMultiTrackContainerPlaylistItem>(gui.instance);
  container->GetPlaylist()->AddItem(NewItem(20), 0, false, 0, 0, nullptr);
  container->GetPlaylist()->AddItem(NewItem(20), 5, false, 0, 0, nullptr);
  playlist->Add(container);
  editor.SetPlaylist(playlist);  // expanded is the default
  ASSERT_EQ(editor.Info().size(), 4u);
  EXPECT_TRUE(editor.Info()[1].Expanded);
  EXPECT_EQ(editor.LaneHeight(1), 20);
  EXPECT_EQ(editor.LaneHeight(2), 100);
  EXPECT_EQ(editor.Info()[2].Role, wirSubMultiItem);
  EXPECT_EQ(editor.Info()[2].Level, 1);
  EXPECT_NEAR(Offset(2), 30, 1e-9);
  EXPECT_NEAR(Offset(3), 35, 1e-9);
}

TEST_F(TEditorFixture, VerticalZoomIsClampedAndTheWheelZoomsScrollsAndChangesIt) {
  ThreeItems();
  // Out-of-range values go to the nearest limit: -5 becomes -2 with 25 px lanes, and 9 becomes 4
  // with 1600 px lanes.
  editor.SetVerticalZoom(-5);
  EXPECT_EQ(editor.VerticalZoom(), -2);
  EXPECT_EQ(editor.LaneHeight(0), 25);
  editor.SetVerticalZoom(9);
  EXPECT_EQ(editor.LaneHeight(0), 1600);
  editor.SetVerticalZoom(0);
  // A delta of 120 is one notch of an ordinary wheel. The event has to come back accepted, since
  // Qt passes an ignored wheel event on to the parent widget.
  const auto wheel = [&](int x, int delta, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(QPointF(x, 100), QPointF(editor.mapToGlobal(QPoint(x, 100))), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&editor, &event);
    EXPECT_TRUE(event.isAccepted());
  };
  wheel(300, 120, Qt::ControlModifier);
  EXPECT_EQ(editor.VerticalZoom(), 1);
  wheel(300, -120, Qt::ControlModifier);
  EXPECT_EQ(editor.VerticalZoom(), 0);
  // Zooming in at x = 300 keeps the time under the pointer (30 s) there.
  wheel(300, 120, Qt::NoModifier);
  // One notch doubles 10 px/s to 20. The time 30 s now lies 600 px from the start, so the view
  // must begin at 600 - 300 = 300 px to keep it under the pointer. The notch back undoes both.
  EXPECT_NEAR(double(editor.Resolution()), 20, 1e-9);
  EXPECT_EQ(editor.Offset(), 300);
  EXPECT_NEAR(editor.XToTime(300), 30, 1e-9);
  wheel(300, -120, Qt::NoModifier);
  EXPECT_NEAR(double(editor.Resolution()), 10, 1e-9);
  EXPECT_EQ(editor.Offset(), 0);
  // Shift scrolls the lanes by 20 px, not above the top.
  editor.SetVerticalZoom(2);
  // At vertical zoom 2 the three lanes need 3 * 400 = 1200 px in a control set 500 px high, so
  // there is something to scroll; at zoom 0 their 300 px would fit.
  wheel(300, -120, Qt::ShiftModifier);
  EXPECT_EQ(editor.VScrollOffset(), 20);
  wheel(300, 120, Qt::ShiftModifier);
  // The notch before already returned to 0; this one would lead to -20 and proves the stop at the
  // top.
  wheel(300, 120, Qt::ShiftModifier);
  EXPECT_EQ(editor.VScrollOffset(), 0);
}

TEST_F(TEditorFixture, ZoomStopsBelowTheLargestVirtualWidthAndWhenEverythingFits) {
  ThreeItems();
  editor.ZoomOut();
  EXPECT_NEAR(double(editor.Resolution()), 10, 1e-9);  // all fits already
  // Forty steps are far more than needed: doubling from 1200 px, 20 steps give 1,258,291,200 px
  // and the next would pass the limit, so the rest must have no effect.
  for (int i = 0; i < 40; ++i) editor.ZoomIn();
  const long double width = editor.Resolution() * editor.TotalDuration();
  // The two checks together pin the stopping point: the virtual width is below the limit, but one
  // more doubling would reach or pass it. The limit is one less than the largest 32-bit signed
  // int.
  EXPECT_LT(width, 2147483646.0L);
  EXPECT_GE(width * 2, 2147483646.0L);
  editor.ZoomOutFull();
  EXPECT_NEAR(double(editor.Resolution()), 10, 1e-9);
  EXPECT_EQ(editor.Offset(), 0);
  // A resize keeps the zoom relative to the width.
  editor.ZoomIn(0);
  // The view was at 20 px/s, twice the full fit for 1200 px. At 600 px the full fit is 5 px/s, so
  // twice that gives 10.
  SetLaneWidth(editor, 600, editor.height());
  EXPECT_NEAR(double(editor.Resolution()), 10, 1e-9);
}

TEST_F(TEditorFixture, SkinsLoadFromTheSkinAndTheMixEditorSettings) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(gui.instance);
  Ref<IConfiguration> config = services->GetConfig();
  // A name with the suffix 1 reaches level 1 alone, while plain Waveform applies to both levels.
  // Colors come from two places: sections of the skin, and keys of the MixEditor section that
  // carry the same prefix.
  config->WriteColor(ccSkin, QStringLiteral("Waveform1"), QStringLiteral("NormalColor"), 0x112233);
  config->WriteColor(ccSkin, QStringLiteral("Waveform"), QStringLiteral("CueColor"), 0x445566);
  config->WriteColor(ccGUI, QStringLiteral("MixEditor"), QStringLiteral("Waveform1BackgroundColor"), 0x0000FF);
  config->WriteColor(ccGUI, QStringLiteral("MixEditor"), QStringLiteral("WaveformPlayedColor"), 0x00FF00);
  // The colors are read when an editor is built, so a second one is created after the writes. The
  // fixture's editor was built before them and still shows its old background below.
  TMultiWaveformEditor skinned(nullptr, gui.instance);
  EXPECT_EQ(skinned.Skin(0).Colors[wcBackground], TWaveformSkin().Colors[wcBackground]);
  EXPECT_EQ(skinned.Skin(1).Colors[wcBackground], 0x0000FF);
  EXPECT_EQ(editor.Skin(1).Colors[wcBackground], 0x404040);
  EXPECT_EQ(skinned.Skin(1).Colors[wcNormal], 0x112233);
  EXPECT_EQ(skinned.Skin(0).Colors[wcNormal], TWaveformSkin().Colors[wcNormal]);
  for (int level : {0, 1}) {
    EXPECT_EQ(skinned.Skin(level).Colors[wcCue], 0x445566);
    EXPECT_EQ(skinned.Skin(level).Colors[wcPlayed], 0x00FF00);
  }
}

// At 10 px per second a 20 px drag is 2 s. While lane 1 has no padding, lane 2 follows it 40 s
// later; once padded, lane 1 leaves the chain and lane 2 starts at the first item's mix point, 36.
TEST_F(TEditorFixture, DraggingLanesChangesStartNextFadeOutAndPadding) {
  ThreeItems();
  const int y1 = LaneY(1);
  ASSERT_NEAR(Offset(1), 40, 1e-9);
  // The steps run in order on the same items, so the expected values, including the operation
  // count, are the state after that step and not its change. Inserting or reordering a step shifts
  // the rows after it.
  struct Step {
    const char* name;
    std::vector<QPoint> points;
    Qt::KeyboardModifiers modifiers;
    TTimeValue startNext0, fadeOut0, padding1, offset1, offset2;
    int operations;
  };
  // Lane 1 spans x 400..800 at first; its body is grabbed at x 600.
  const Step steps[] = {
      {"2 s left with Shift: the first item's fade-out 2 s earlier, the later lanes follow",
       {{600, y1}, {590, y1}, {580, y1}}, Qt::ShiftModifier, 0, 38, 0, 38, 78, 1},
      {"without Shift its start-next", {{600, y1}, {580, y1}}, Qt::NoModifier, 36, 38, 0, 36, 76, 2},
      {"more than 1 s past the end: an overlay with padding",
       {{600, y1}, {640, y1}, {665, y1}}, Qt::NoModifier, 36, 38, 6.5, 42.5, 36, 3},
      {"dragging back lowers the padding", {{600, y1}, {570, y1}}, Qt::NoModifier, 36, 38, 3.5, 39.5, 36, 4},
      {"not below 0", {{600, y1}, {500, y1}}, Qt::NoModifier, 36, 38, 0, 36, 76, 5},
      {"with Ctrl at the press the padding changes from the start",
       {{600, y1}, {610, y1}}, Qt::ControlModifier, 36, 38, 1, 37, 36, 6},
      {"the first lane's body changes nothing", {{100, LaneY(0)}, {50, LaneY(0)}}, Qt::NoModifier, 36, 38, 1, 37,
       36, 6},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    std::vector<QPoint> points = s.points;
    // The press lands where lane 1 now lies.
    if (points.front().y() == y1) {
      // The points are written for a lane starting at x 400. Before the second step lane 1 starts
      // at 38 s, x 380, so the points move by -20 and the drag runs from 580 to 560. The step on
      // the first lane has another y and is not shifted.
      const int shift = editor.TimeToX(Offset(1)) - 400;
      for (QPoint& p : points) p.rx() += shift;
    }
    Drag(points, s.modifiers);
    // In the overlay step the press is at 36 s and the drag covers 65 px, or 6.5 s. The lane lands
    // at 42.5, more than 1 s past the first item's end at 40, so start-next stays at 36 and the
    // whole distance becomes padding.
    EXPECT_NEAR(items[0]->GetCuePosition(ptStartNext), s.startNext0, 1e-6);
    EXPECT_NEAR(items[0]->GetCuePosition(ptFadeOut), s.fadeOut0, 1e-6);
    EXPECT_NEAR(items[1]->GetPadding(), s.padding1, 1e-6);
    EXPECT_NEAR(Offset(1), s.offset1, 1e-6);
    EXPECT_NEAR(Offset(2), s.offset2, 1e-6);
    EXPECT_EQ(operations, s.operations);
    // A value of -1 means no drag is in progress; the release has to clear both previews, even
    // when the gesture changed nothing.
    EXPECT_EQ(editor.Info()[0].TempPosition, -1);
    EXPECT_EQ(editor.Info()[1].TempPadding, -1);
  }
}

TEST_F(TEditorFixture, MarkersDragAndAClickWithoutMovingLeavesThemAlone) {
  ThreeItems();
  items[0]->SetCuePosition(ptRamp1, 10);
  const int y0 = LaneY(0);
  // The ramp at 10 s is drawn at x 100, so this press hits the marker itself. With no distance
  // moved there must be neither a new value nor an operation.
  Drag({{100, y0}, {100, y0}});
  EXPECT_DOUBLE_EQ(items[0]->GetCuePosition(ptRamp1), 10);
  EXPECT_EQ(editor.Info()[0].TempPosition, -1);
  EXPECT_EQ(operations, 0);
  Drag({{100, y0}, {130, y0}, {150, y0}});
  EXPECT_NEAR(items[0]->GetCuePosition(ptRamp1), 15, 1e-6);
  EXPECT_EQ(operations, 1);
  // The cue-in of the second lane moves the lane: its cue-in stays on the mix point.
  items[1]->SetCuePosition(ptCueIn, 5);
  // The cue-in was set on the item and not through the editor, so the offsets are recomputed
  // before they are read: 40 - 5 = 35.
  editor.CalculateOffsets();
  EXPECT_NEAR(Offset(1), 35, 1e-9);
  // The second lane's cue-in lies at 35 + 5 = 40 s. Dragging it 20 px makes it 7, and the lane
  // moves back to 40 - 7 = 33 so that the marker stays on the mix point.
  const int x = editor.TimeToX(40);
  Drag({{x, LaneY(1)}, {x + 20, LaneY(1)}});
  EXPECT_NEAR(items[1]->GetCuePosition(ptCueIn), 7, 1e-6);
  EXPECT_NEAR(Offset(1), 33, 1e-6);
}

TEST_F(TEditorFixture, AMultiPlaylistEntryStopsWhereItsCueInWouldPassZero) {
  auto multi = CreateObject<TMultiPlaylist>(gui.instance);
  items.push_back(NewItem(40));
  items.push_back(NewItem(40));
  items[1]->SetCuePosition(ptCueIn, 2);
  multi->AddItem(items[0], 0, false, 0, 0, nullptr);
  multi->AddItem(items[1], 10, false, 0, 0, nullptr);
  editor.SetMode(wemMultiPlaylist);
  editor.SetPlaylist(multi);
  ASSERT_EQ(editor.Info()[1].Role, wirMultiItem);
  // The 30 s point falls inside the second lane both at offset 10 and at 13, so the same press
  // serves both drags. The distance is worked out from the resolution, which need not be 10 here,
  // and cutting it to whole pixels is why the first check allows 0.1 s.
  const int x = editor.TimeToX(30), y = LaneY(1);
  Drag({{x, y}, {x + int(editor.Resolution() * 3), y}});
  EXPECT_NEAR(multi->GetMultiMetadata(1)->GetOffset(), 13, 0.1);
  Drag({{x, y}, {0, y}});
  // The pointer asks for about 13 - 30 = -17, but the entry stops at -2, where its cue-in of 2
  // falls on time zero. The limit comes from the marker and not from pixels, so the check can be
  // exact.
  EXPECT_NEAR(multi->GetMultiMetadata(1)->GetOffset(), -2, 1e-9);
  EXPECT_EQ(operations, 2);
}

TEST_F(TEditorFixture, SnapToRampMakesTheNextRampFallOnTheItemsEnd) {
  ThreeItems();
  items[1]->SetCuePosition(ptCueIn, 1);
  items[1]->SetCuePosition(ptRamp1, 5);
  editor.CalculateOffsets();
  // PreparePopup sets the state of the menu actions for the point clicked. On lane 0, snapping
  // looks at the next item, which has a first ramp but no second, while overlaying needs a
  // previous item and there is none.
  editor.PreparePopup(100, LaneY(0));
  EXPECT_TRUE(editor.SnapAction(ptRamp1)->isEnabled());
  EXPECT_FALSE(editor.SnapAction(ptRamp2)->isEnabled());
  EXPECT_FALSE(editor.OverlayAction(ptRamp1)->isEnabled());
  editor.SnapAction(ptRamp1)->trigger();
  // The next item's intro lasts 5 - 1 = 4 s from its cue-in, so it must start 4 s before the end:
  // 40 - 4 = 36.
  EXPECT_NEAR(items[0]->GetCuePosition(ptStartNext), 36, 1e-9);
  EXPECT_EQ(items[0]->GetPadding(), 0);
  EXPECT_EQ(operations, 1);
  // A next intro longer than the item's playback: the item becomes an overlay ending on the ramp.
  items[0]->SetCuePosition(ptCueOut, 30);
  items[1]->SetCuePosition(ptRamp1, 38);
  // The intro is now 38 - 1 = 37 s but the item plays for just 30, so no start-next can fit. The
  // item is padded by 37 - 30 = 7 s instead, and its start-next is cleared to 0.
  editor.SnapToRamp(0, ptRamp1);
  EXPECT_EQ(items[0]->GetCuePosition(ptStartNext), 0);
  EXPECT_NEAR(items[0]->GetPadding(), 7, 1e-9);
  EXPECT_EQ(operations, 2);
}

TEST_F(TEditorFixture, RampOverlayLaysTheIntroUnderThePreviousItem) {
  ThreeItems();
  items[1]->SetCuePosition(ptCueIn, 2);
  items[1]->SetCuePosition(ptRamp1, 10);
  editor.CalculateOffsets();
  // The click lands 20 s into lane 1, so this item's own ramps decide which overlay actions are
  // enabled.
  editor.PreparePopup(editor.TimeToX(Offset(1) + 20), LaneY(1));
  ASSERT_TRUE(editor.OverlayAction(ptRamp1)->isEnabled());
  EXPECT_FALSE(editor.OverlayAction(ptRamp2)->isEnabled());
  // Older ramp points give way; others stay.
  Ref<IEnvelope> envelope = items[1]->GetVolumeEnvelope();
  // The tag marks this point as one from an earlier overlay, so it is replaced; the next one has
  // no tag and must survive.
  envelope->AddPoint(3, -10, QStringLiteral("#ramp_in#"));
  envelope->AddPoint(20, -3, QString());
  editor.OverlayAction(ptRamp1)->trigger();
  // The intro is 10 - 2 = 8 s, so the previous item hands over at 40 - 8 = 32. The envelope holds
  // -6 until the ramp and rises to 0 over half a second centered on it, from 9.75 to 10.25.
  EXPECT_NEAR(items[0]->GetCuePosition(ptStartNext), 32, 1e-9);
  std::vector<std::tuple<double, double, QString>> points;
  for (int i = 0; i < envelope->GetCount(); ++i)
    points.emplace_back(envelope->GetItem(i)->GetPosition(), envelope->GetItem(i)->GetValue(),
                        envelope->GetItem(i)->GetTag());
  // Sorting makes the comparison independent of the order in which the envelope stores its points.
  std::sort(points.begin(), points.end());
  EXPECT_EQ(points, (std::vector<std::tuple<double, double, QString>>{{0, -6, "#ramp_in#"},
                                                                       {9.75, -6, "#ramp_fade#"},
                                                                       {10.25, 0, "#ramp_full#"},
                                                                       {20, -3, ""}}));
  EXPECT_EQ(operations, 1);
  // An intro longer than what the previous item can hold is shortened to it.
  items[0]->SetDuration(5);
  items[0]->SetCuePosition(ptCueIn, 1);
  items[0]->SetCuePosition(ptStartNext, 0);
  // The previous item now plays for 5 - 1 = 4 s, so the 8 s intro is cut to 4. Start-next lands on
  // that item's cue-in at 1, and the fade is centered on 2 + 4 = 6 instead of the ramp at 10.
  editor.RampOverlay(1, ptRamp1);
  EXPECT_NEAR(items[0]->GetCuePosition(ptStartNext), 1, 1e-9);
  std::vector<double> ramp;
  // The untagged point at 20 is left out. Exactly three tagged positions remain, so the points of
  // the first overlay were replaced and not added to.
  for (int i = 0; i < envelope->GetCount(); ++i)
    if (envelope->GetItem(i)->GetTag() != QString()) ramp.push_back(envelope->GetItem(i)->GetPosition());
  std::sort(ramp.begin(), ramp.end());
  EXPECT_EQ(ramp, (std::vector<double>{0, 5.75, 6.25}));
}

// Stands in for the cue buttons: the MIME data carries this object, and its one method reports a
// fixed marker type as selected.
class TTestCueSource : public virtual ICueMarkerDragSource {
public:
  explicit TTestCueSource(TCuePositionType type) : fType(type) {}
  bool GetSelectedPositionType(TCuePositionType& oType) override {
    oType = fType;
    return true;
  }

private:
  TCuePositionType fType;
};

TEST_F(TEditorFixture, ACueButtonDroppedOnTheSelectedLaneSetsThatMarker) {
  ThreeItems();
  TCueMarkerMimeData mime(std::make_shared<TTestCueSource>(ptRamp2));
  // Sends the enter and then the drop, as a real drag would, and returns whether the drop was
  // taken. Both events hold a pointer to `mime`, which therefore has to outlive them.
  const auto drop = [&](QPoint at) {
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&editor, &enter);
    QDropEvent event(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&editor, &event);
    return event.isAccepted();
  };
  // Without a selected lane the drop is not taken.
  EXPECT_FALSE(drop({500, LaneY(1)}));
  // A click without movement selects the lane, which is what the refused drop before it lacked.
  Drag({{500, LaneY(1)}, {500, LaneY(1)}});
  ASSERT_EQ(editor.ItemIndex(), 1);
  EXPECT_TRUE(drop({520, LaneY(1)}));
  // The lane starts at 40 s and x 520 is 52 s, so the marker is set to 12 s within the item.
  EXPECT_NEAR(items[1]->GetCuePosition(ptRamp2), 12, 1e-6);
  EXPECT_EQ(editor.Info()[1].TempPosition, -1);
  EXPECT_EQ(operations, 1);
}

// A constant float WAV in memory, as the voice-track recorder leaves a take.
Ref<IFileData> EffectsTakeWav(const Ref<IInstanceData>& instance, float value, int frames) {
  // Interleaved stereo, so there are two floats per frame, and Append takes its length in bytes.
  // The wrapper adds the WAV form around these samples.
  auto samples = std::make_shared<TMemoryFileData>();
  const std::vector<float> block(size_t(frames) * 2, value);
  samples->Append(block.data(), int(block.size() * sizeof(float)));
  return CreateObject<TVirtualWAVFile>(instance, 44100, 2, sfFloat, samples);
}

float EffectsLastSample(IFileData& data) {
  float value = 0;
  // Reading from the end avoids having to know the header's length. The data must hold at least
  // one float.
  data.Read(data.GetSize() - int64_t(sizeof(float)), &value, sizeof(float));
  return value;
}

TEST(MultiItemEditorEffects, AnEffectSavedInItsDialogRewritesTheInMemoryTakeAndIsRememberedForTheNext) {
  QTemporaryDir root;
  TGUIInstance gui(root.path(), AudioGUIClasses());
  TMultiWaveformEditor editor(nullptr, gui.instance);
  SetLaneWidth(editor, 1200, 500);
  int operations = 0, reloads = 0;
  editor.OnAfterOperation = [&] { ++operations; };
  editor.OnReloadSource = [&] { ++reloads; };
  ASSERT_FALSE(editor.EffectClasses().empty());
  // ApplyEffect takes an index into EffectClasses, so the effect is looked up by its class ID
  // rather than by an assumed position.
  int amplification = -1;
  for (size_t k = 0; k < editor.EffectClasses().size(); ++k)
    if (editor.EffectClasses()[k]->GetClassID() == QStringLiteral("Amplification")) amplification = int(k);
  ASSERT_GE(amplification, 0);

  Ref<IPlaylist> playlist = CreateObject<TPlaylist>(gui.instance);
  auto onDisk = CreateObject<TFilePlaylistItem>(gui.instance);
  onDisk->SetDuration(20);
  auto take = CreateObject<TFilePlaylistItem>(gui.instance);
  take->SetFilename(QStringLiteral("ram:VoiceTrack-1.wav"));
  take->SetDuration(20);
  // A file item that only holds data in memory without a "ram:" name is left alone.
  auto named = CreateObject<TFilePlaylistItem>(gui.instance);
  named->SetFilename(QStringLiteral("/tmp/elsewhere.wav"));
  named->SetDuration(20);
  // The 4410 frames are a tenth of a second, while the item claims 20 s; lane layout follows the
  // duration set on the item.
  const Ref<IFileData> original = EffectsTakeWav(gui.instance, 0.25f, 4410);
  take->SetRAMFileData(original);
  named->SetRAMFileData(EffectsTakeWav(gui.instance, 0.25f, 4410));
  for (const auto& item : {Ref<TFilePlaylistItem>(onDisk), take, named}) playlist->Add(item);
  editor.SetMode(wemPlaylist);
  editor.SetPlaylist(playlist);
  const auto bodyOf = [&](int lane) {
    const QRect r = editor.Info()[size_t(lane)].WaveformRect;
    return QPoint((r.left() + r.right()) / 2, editor.Info()[size_t(lane)].DrawRect.center().y() + 7);
  };
  for (int lane = 0; lane < 3; ++lane) {
    editor.PreparePopup(bodyOf(lane).x(), bodyOf(lane).y());
    EXPECT_EQ(editor.EffectsAction()->isVisible(), lane == 1) << lane;
  }
  // On the timeline the entry is hidden even above the take.
  editor.PreparePopup(bodyOf(1).x(), editor.TimelineRect().center().y());
  EXPECT_FALSE(editor.EffectsAction()->isVisible());

  // +6.02 dB typed and saved: twice the level, an undo step, the source rebuilt, the setting kept.
  editor.PreparePopup(bodyOf(1).x(), bodyOf(1).y());
  {
    // ApplyEffect does not return until its dialog is closed, so the responder has to be in place
    // before the call.
    TModalResponder responder({[](QWidget* modal) {
      auto* edit = Find<QLineEdit>(modal, QStringLiteral("edParam0"));
      ASSERT_NE(edit, nullptr);
      edit->setText(QStringLiteral("6.0206"));
      // QLineEdit::setText does not emit editingFinished, so the signal is sent by hand, as
      // leaving the field would do.
      emit edit->editingFinished();
      Find<QPushButton>(modal, QStringLiteral("btnOK"))->click();
    }});
    editor.ApplyEffect(1, amplification);
    EXPECT_EQ(responder.Answered(), 1);
  }
  Ref<IFileData> processed = take->GetRAMFileData();
  // The take must hold a new data object, while the original still reads 0.25. A gain of 6.0206 dB
  // is a factor of 2, hence 0.5.
  ASSERT_NE(processed, original);
  EXPECT_NEAR(EffectsLastSample(*processed), 0.5f, 1e-3);
  EXPECT_NEAR(EffectsLastSample(*original), 0.25f, 1e-6);
  EXPECT_EQ(operations, 1);
  EXPECT_EQ(reloads, 1);
  IConfiguration& config = *GuiServices(gui.instance)->GetConfig();
  Ref<IConfigValues> saved = config.ReadSectionValues(ccPreferences, QStringLiteral("VT Amplification"));
  ASSERT_TRUE(saved);
  EXPECT_GT(saved->GetCount(), 0);

  // The next time the dialog opens with the saved setting; Cancel changes nothing.
  {
    QString shown;
    TModalResponder responder({[&](QWidget* modal) {
      shown = Find<QLineEdit>(modal, QStringLiteral("edParam0"))->text();
      Find<QPushButton>(modal, QStringLiteral("btnCancel"))->click();
    }});
    editor.ApplyEffect(1, amplification);
    EXPECT_EQ(responder.Answered(), 1);
    // The saved 6.0206 is shown with three decimals.
    EXPECT_EQ(shown, QStringLiteral("6.021"));
  }
  // The same object as after the first run, so Cancel neither processed the take again nor counted
  // as an operation or a reload.
  EXPECT_EQ(take->GetRAMFileData(), processed);
  EXPECT_EQ(operations, 1);
  EXPECT_EQ(reloads, 1);
}

}  // namespace
}  // namespace velora
