// The mix editor window over three 40 s items: its toolbar and time buttons, the cue buttons,
// the undo history of drags, OK and Cancel, the text commands, and the placement of the lanes
// as the editor zooms to the first mix point.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "editors/item/mix_editor_form.h"
#include "common/scale_runs.h"
#include "editors_test_support.h"
#include "framework/conversions.h"
#include "framework/message.h"
#include "gui/button_skin.h"
#include "gui/button_toolbar_controller.h"
#include "gui/gui_test_support.h"
#include "model/file_item.h"
#include "model/multi_playlist.h"
#include "model/playlist.h"
#include "model/simple_items.h"

namespace velora {
namespace {

using namespace velora::test;


struct TMixEditorFixture : ::testing::Test {
  QTemporaryDir root;
  TGUIInstance gui{root.path()};
  std::unique_ptr<TMixEditorForm> form = std::make_unique<TMixEditorForm>(nullptr, gui.instance);
  Ref<IPlaylist> playlist = CreateObject<TPlaylist>(gui.instance);
  std::vector<Ref<TFilePlaylistItem>> items;

  TMixEditorForm& Form() { return *form; }
  TMultiWaveformEditor& Editor() { return *form->WaveformEditor(); }
  void ThreeItems() {
    for (int i = 0; i < 3; ++i) {
      auto item = CreateObject<TFilePlaylistItem>(gui.instance);
      item->SetDuration(40);
      item->SetTitle(QStringLiteral("Item %1").arg(i));
      items.push_back(item);
      playlist->Add(item);
    }
    Form().SetPlaylist(playlist);
  }
  void Send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(p), QPointF(Editor().mapToGlobal(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&Editor(), &event);
  }
  // Drags lane 1 by dx pixels.
  void DragSecondLane(int dx) {
    const auto& lane = Editor().Info()[1];
    const QPoint from((lane.WaveformRect.left() + lane.WaveformRect.right()) / 2, lane.DrawRect.center().y() + 7);
    Send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Send(QEvent::MouseMove, from + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, from + QPoint(dx, 0), Qt::LeftButton, Qt::NoButton);
  }
  TTimeValue StartNext() { return items[0]->GetCuePosition(ptStartNext); }
  void Click(TMixEditorToolbarButton button) { Form().Toolbar().GetButton(button)->OnClick(); }
};

// Without a stored place it opens at its own size where that fits, else as large as the free area
// of its screen allows (the offscreen screen is 800 pixels wide, less than its 839), whole on it.
TEST_F(TMixEditorFixture, ANewWindowFitsItsScreen) {
  Form().show();
  const QRect free = Form().screen()->availableGeometry();
  EXPECT_TRUE(free.contains(Form().frameGeometry())) << free.width() << "x" << free.height();
  EXPECT_EQ(Form().height(), std::min(472, free.height()));
  EXPECT_GE(Form().width(), std::min(839, free.width()) - 20);
  // The toolbar, OK among it, lies inside the window.
  QWidget* ok = Form().Toolbar().GetButton(tbOK);
  EXPECT_TRUE(Form().rect().contains(QRect(ok->mapTo(&Form(), QPoint(0, 0)), ok->size())));
}

// Too narrow for every button, the two time displays give way first: OK, Cancel and Undo stay.
TEST_F(TMixEditorFixture, ANarrowWindowDropsTheTimeDisplaysBeforeAnyButton) {
  ThreeItems();
  // Shown narrow (as a small screen at a large scale factor leaves it), then made wide. (Once
  // they show, the toolbar's own minimum keeps the window from being made narrower again.)
  Form().resize(600, 472);
  for (const auto& [width, times] : {std::pair{600, false}, std::pair{839, true}}) {
    SCOPED_TRACE(width);
    if (Form().isVisible())
      Form().resize(width, 472);
    else
      Form().show();
    QApplication::processEvents();
    EXPECT_EQ(Form().Toolbar().GetButtonPanel(tbElapsed)->isVisible(), times);
    EXPECT_EQ(Form().Toolbar().GetButtonPanel(tbTotal)->isVisible(), times);
    for (const auto member : {tbPause, tbPlay, tbJumpPrevious, tbJumpNext, tbZoomIn, tbZoomOut, tbZoomOutFull, tbUndo,
                              tbRedo, tbOK, tbCancel}) {
      QWidget* panel = Form().Toolbar().GetButtonPanel(member);
      EXPECT_TRUE(panel->isVisible()) << member;
      EXPECT_TRUE(Form().rect().contains(QRect(panel->mapTo(&Form(), QPoint(0, 0)), panel->size()))) << member;
    }
  }
}

TEST_F(TMixEditorFixture, ToolbarHintsImagesAndTimeButtons) {
  EXPECT_EQ(Form().windowTitle(), QStringLiteral("Mix Editor"));
  const std::vector<std::pair<TMixEditorToolbarButton, QString>> hints{
      {tbPause, "Pause"},     {tbPlay, "Play"},         {tbJumpPrevious, "Jump to previous mixpoint"},
      {tbJumpNext, "Jump to next mixpoint"}, {tbZoomIn, "Zoom in"}, {tbZoomOut, "Zoom out"},
      {tbZoomOutFull, "Zoom out full"}, {tbUndo, "Undo"}, {tbRedo, "Redo"}, {tbOK, "OK"}, {tbCancel, "Cancel"}};
  for (const auto& [button, hint] : hints) EXPECT_EQ(Form().Toolbar().GetButton(button)->Hint(), hint);
  // Left buttons in member order, then the right ones.
  Form().resize(839, 472);
  Form().show();
  QApplication::processEvents();
  int lastX = -1;
  for (int b = tbPause; b <= tbJumpNext; ++b) {
    const int x = Form().Toolbar().GetButtonPanel(b)->x();
    EXPECT_GT(x, lastX) << b;
    lastX = x;
  }
  lastX = -1;
  for (int b = tbZoomIn; b <= tbCancel; ++b) {
    const int x = Form().Toolbar().GetButtonPanel(b)->x();
    EXPECT_GT(x, lastX) << b;
    lastX = x;
  }
  EXPECT_EQ(Form().Toolbar().GetButton(tbElapsed)->Caption(), QStringLiteral("00:00:00.000"));
  EXPECT_EQ(Form().Toolbar().GetButton(tbTotal)->Caption(), QStringLiteral("--:--:--.---"));
  for (const auto b : {tbPlay, tbZoomIn, tbUndo, tbRedo}) EXPECT_FALSE(Form().Toolbar().GetButton(b)->isEnabled());
  ThreeItems();
  Form().TimerTick();
  EXPECT_EQ(Form().Toolbar().GetButton(tbTotal)->Caption(), QStringLiteral("00:02:00.000"));
  for (const auto b : {tbPlay, tbZoomIn, tbJumpNext}) EXPECT_TRUE(Form().Toolbar().GetButton(b)->isEnabled());
}

TEST_F(TMixEditorFixture, CueButtonsFollowTheSelectedLane) {
  TALGraphicCueButton* ramp = Form().CueButton(ptRamp1);
  TALGraphicCueButton* hook = Form().CueButton(ptHookIn);
  // Without items nothing can be shown.
  EXPECT_EQ(ramp->Hint(), QStringLiteral("No item selected"));
  EXPECT_EQ(ramp->Caption(), QString());
  EXPECT_FALSE(ramp->isEnabled());
  ThreeItems();
  items[1]->SetCuePosition(ptRamp1, 12.5);
  Editor().SetItemIndex(1);
  EXPECT_EQ(ramp->Caption(), QStringLiteral("0:12"));
  EXPECT_EQ(ramp->Hint(), QStringLiteral("Ramp 1: 0:12.500"));
  EXPECT_FALSE(ramp->DragEnabled());
  EXPECT_TRUE(ramp->Active());
  EXPECT_EQ(hook->Caption(), QStringLiteral("Hook In"));
  EXPECT_EQ(hook->Hint(), QStringLiteral("Hook In: drag to set"));
  EXPECT_TRUE(hook->DragEnabled());
  EXPECT_FALSE(hook->Active());
  TCuePositionType type = ptCueIn;
  ASSERT_TRUE(hook->DragSource()->GetSelectedPositionType(type));
  EXPECT_EQ(type, ptHookIn);
  // Its colours come from the type's group; inactive is 20 lower in luminance.
  const TColor colour = GetCuePositionColor(GetCuePositionCategory(ptHookIn));
  EXPECT_EQ(hook->Skin()->GetColor(bsActive), colour);
  EXPECT_EQ(hook->Skin()->GetColor(bsInactive), LowerLuminance(colour, 20));
  EXPECT_EQ(LowerLuminance(0xFFFFFF, 20), RGBToColor(234, 234, 234));
  EXPECT_EQ(LowerLuminance(0x000000, 20), 0x000000);
}

namespace {

// The contrast of two colours as the web's accessibility guidelines count it (1 to 21).
double Contrast(QColor a, QColor b) {
  const auto luminance = [](QColor c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QColor Rgb(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

}  // namespace

// Opened on a playlist, the cue buttons show the first lane's cues at once (no click on a lane),
// enabled; the window and the buttons use the system's font at its size (no fixed face), and
// every button's text stands out from its face in every state (contrast 4.5:1 at least), a set
// "Cue In" as much as an unset one.
TEST_F(TMixEditorFixture, CueButtonsShowTheFirstLaneAtOnceReadablyInTheSystemFont) {
  auto item = CreateObject<TFilePlaylistItem>(gui.instance);
  item->SetDuration(40);
  item->SetCuePosition(ptCueIn, 1.5);
  items.push_back(item);
  playlist->Add(item);
  Form().SetPlaylist(playlist);
  Form().show();
  QApplication::processEvents();
  EXPECT_EQ(Editor().ItemIndex(), 0);
  TALGraphicCueButton* cueIn = Form().CueButton(ptCueIn);
  EXPECT_TRUE(cueIn->isEnabled());
  EXPECT_TRUE(cueIn->Active());
  EXPECT_EQ(cueIn->Caption(), QStringLiteral("0:01"));
  EXPECT_EQ(Form().CueButton(ptHookIn)->Caption(), QStringLiteral("Hook In"));
  EXPECT_EQ(Form().font().family(), QApplication::font().family());
  EXPECT_EQ(Form().font().pointSize(), QApplication::font().pointSize());
  for (int t = 0; t <= ptAnchor; ++t) {
    TALGraphicCueButton* button = Form().CueButton(TCuePositionType(t));
    SCOPED_TRACE(button->objectName().toStdString());
    for (int s = 0; s <= int(bsDisabledActive); ++s) {
      const TFontSpec& font = button->Skin()->GetFont(TButtonState(s));
      EXPECT_EQ(FontSpecToQFont(font).family(), QApplication::font().family()) << s;
      EXPECT_EQ(font.Size, QApplication::font().pointSize()) << s;
      EXPECT_GE(Contrast(Rgb(font.Color), Rgb(button->Skin()->GetColor(TButtonState(s)))), 4.5) << "state " << s;
    }
    // What the button is drawn with now.
    EXPECT_GE(Contrast(Rgb(button->Look().Font.Color), Rgb(button->Look().Color)), 4.5);
  }
}

// The cue buttons' captions fit their buttons in every state (the skin's fonts), checked on the
// laid-out buttons: at 100 % in a window wide enough for one line each the row keeps its 27
// pixels, in a narrow one (the default width is one: 52-pixel cells) it grows and shrinks back; in the window fitted to the 200 % screen the
// captions wrap and the row holds them.
TEST(MixEditorCueRowAtScale, TheCaptionsFitTheirButtons) {
  QTemporaryDir dir;
  const QString platform = StudioScreen(dir);
  for (const char* scale : {"1", "2"}) RunAtScale(scale, platform, "TMixEditorFixture.DISABLED_CueCaptionsFit");
}

// Run only by the test above, at the scale it sets.
TEST_F(TMixEditorFixture, DISABLED_CueCaptionsFit) {
  ThreeItems();
  items[0]->SetCuePosition(ptRamp1, 12.5);  // one button shows a bold time
  Editor().SetItemIndex(0);
  Form().show();
  ASSERT_TRUE(RunEventsUntil([&] { return Form().isVisible(); }));
  QApplication::processEvents();
  QWidget* row = Find<QWidget>(&Form(), QStringLiteral("gpCuePositions"));
  ASSERT_TRUE(row);
  const int oneLine = QFontMetrics(FontSpecToQFont(Form().CueButton(ptCueIn)->Skin()->GetFont(bsActive))).height();
  // The tallest caption; every one must fit its button.
  const auto tallest = [&] {
    int needed = 0;
    for (int t = 0; t <= ptAnchor; ++t) {
      TALGraphicCueButton* button = Form().CueButton(TCuePositionType(t));
      SCOPED_TRACE(button->Caption().toStdString());
      EXPECT_FALSE(button->Caption().isEmpty());
      // A caption shows in the inactive states, a time in the active ones (bold).
      const auto states = button->Active() ? std::vector{bsActive, bsActiveHover, bsDisabledActive}
                                           : std::vector{bsInactive, bsInactiveHover, bsDisabled};
      for (const TButtonState state : states) {
        const int height = button->CaptionHeight(FontSpecToQFont(button->Skin()->GetFont(state)), button->width());
        EXPECT_LE(height, button->height()) << "state " << state << ", width " << button->width();
        needed = std::max(needed, height);
      }
    }
    return needed;
  };
  const auto resize = [&](int width) {
    Form().resize(width, Form().height());
    QApplication::processEvents();
  };
  if (Form().devicePixelRatioF() < 1.5) {
    resize(1280);
    EXPECT_EQ(row->height(), 27);
    EXPECT_LE(tallest(), 27);
    resize(500);  // as narrow as the toolbar lets it be
    EXPECT_GT(row->height(), 27);
    EXPECT_GT(tallest(), oneLine + 4);
    resize(1280);
    EXPECT_EQ(row->height(), 27);
  } else {
    EXPECT_LE(Form().width(), 640);
    EXPECT_GT(row->height(), 27);
    EXPECT_GT(tallest(), oneLine + 4);
    // The toolbar below the row stays on the window.
    QWidget* ok = Form().Toolbar().GetButton(tbOK);
    EXPECT_TRUE(Form().rect().contains(QRect(ok->mapTo(&Form(), QPoint(0, 0)), ok->size())));
  }
}

TEST_F(TMixEditorFixture, UndoRedoOfDragsAndWhatANewDragDoesToRedo) {
  ThreeItems();
  SetLaneWidth(Editor(), 1200, 400);
  Editor().ZoomOutFull();
  ASSERT_NEAR(double(Editor().Resolution()), 10, 1e-9);
  DragSecondLane(-20);
  DragSecondLane(-20);
  DragSecondLane(-20);
  ASSERT_EQ(Editor().ItemIndex(), 1);
  EXPECT_NEAR(StartNext(), 34, 1e-6);
  EXPECT_EQ(Form().UndoCount(), 3);
  EXPECT_TRUE(Form().Toolbar().GetButton(tbUndo)->isEnabled());
  Click(tbUndo);
  EXPECT_NEAR(StartNext(), 36, 1e-6);
  EXPECT_NEAR(Editor().Info()[1].PlaybackOffset, 36, 1e-6);
  EXPECT_EQ(Editor().ItemIndex(), 1);
  EXPECT_EQ(Form().RedoCount(), 1);
  // The playlist still holds the same items, so that the edits reach whoever else holds them.
  EXPECT_EQ(Form().Playlist()->GetItem(0), Ref<IPlaylistItem>(items[0]));
  Click(tbRedo);
  EXPECT_NEAR(StartNext(), 34, 1e-6);
  Form().ExecuteCommand(QStringLiteral("MIXEDITOR UNDO"));
  Form().ExecuteCommand(QStringLiteral("MIXEDITOR UNDO"));
  EXPECT_NEAR(StartNext(), 38, 1e-6);
  const double resolution = double(Editor().Resolution());
  DragSecondLane(-10);
  EXPECT_NEAR(StartNext(), 38 - 10 / resolution, 1e-3);  // stored in milliseconds
  EXPECT_EQ(Form().RedoCount(), 0);
  EXPECT_FALSE(Form().Toolbar().GetButton(tbRedo)->isEnabled());
}

TEST_F(TMixEditorFixture, OKSetsTheCustomizedFlagOnlyAfterAChange) {
  for (const bool change : {false, true}) {
    SCOPED_TRACE(change);
    form = std::make_unique<TMixEditorForm>(nullptr, gui.instance);
    playlist = CreateObject<TPlaylist>(gui.instance);
    items.clear();
    ThreeItems();
    Form().SetSetCustomizedFlag(true);
    if (change) {
      items[1]->SetCuePosition(ptRamp1, 5);
      Editor().SnapToRamp(0, ptRamp1);
    }
    Form().show();
    Form().ExecuteCommand(QStringLiteral("MIXEDITOR CLOSE"));
    EXPECT_FALSE(Form().isVisible());
    for (const auto& item : items) EXPECT_EQ(item->GetCustomized(), change);
  }
}

TEST_F(TMixEditorFixture, CancelAsksAndRestoresTheOriginalOnYes) {
  ThreeItems();
  items[1]->SetCuePosition(ptRamp1, 5);
  Editor().SnapToRamp(0, ptRamp1);
  ASSERT_NEAR(StartNext(), 35, 1e-9);
  Form().show();
  for (const bool yes : {false, true}) {
    QString text;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    TModalResponder responder({[&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      text = box->text();
      defaultButton = box->standardButton(box->defaultButton());
      box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    }});
    Click(tbCancel);
    EXPECT_EQ(text, QStringLiteral("Discard all changes?"));
    EXPECT_EQ(defaultButton, QMessageBox::No);
    EXPECT_EQ(Form().isVisible(), !yes);
    EXPECT_NEAR(StartNext(), yes ? 0 : 35, 1e-9);
  }
}

// Cancel and the window's close box ask only when the items differ from what the editor got: not
// after looking around, nor after a drag that Undo took back; always after a drag.
TEST_F(TMixEditorFixture, DiscardIsAskedOnlyWhenTheItemsChanged) {
  struct TCase {
    const char* name;
    bool drag, undo;
    const char* how;  // "cancel" or "close"
    QMessageBox::StandardButton answer;
    bool asked, closed;
  };
  const TCase cases[] = {
      {"nothing, Cancel", false, false, "cancel", QMessageBox::NoButton, false, true},
      {"nothing, close box", false, false, "close", QMessageBox::NoButton, false, true},
      {"dragged and undone, Cancel", true, true, "cancel", QMessageBox::NoButton, false, true},
      {"dragged, close box, No", true, false, "close", QMessageBox::No, true, false},
      {"dragged, close box, Yes", true, false, "close", QMessageBox::Yes, true, true},
      {"dragged, Cancel, Yes", true, false, "cancel", QMessageBox::Yes, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    form = std::make_unique<TMixEditorForm>(nullptr, gui.instance);
    items.clear();
    playlist = CreateObject<TPlaylist>(gui.instance);
    ThreeItems();
    Form().resize(800, 472);
    Form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
    SetLaneWidth(Editor(), 1200, 400);
    Editor().ZoomOutFull();
    const TTimeValue before = StartNext();
    if (c.drag) {
      DragSecondLane(-20);
      ASSERT_NE(StartNext(), before);
    }
    if (c.undo) {
      QTest::mouseClick(Form().Toolbar().GetButton(tbUndo), Qt::LeftButton);
      ASSERT_NEAR(StartNext(), before, 1e-9);
    }
    const QStringList asked = CloseAsOperator(&Form(), &Form(), Form().Toolbar().GetButton(tbCancel),
                                              QString::fromLatin1(c.how), c.answer);
    EXPECT_EQ(asked, c.asked ? QStringList{"Discard all changes?"} : QStringList());
    EXPECT_EQ(Form().isVisible(), !c.closed);
    // Discarded edits are taken back; kept ones stay in the items.
    if (c.drag) {
      EXPECT_EQ(std::abs(StartNext() - before) < 1e-9, c.closed);
    }
  }
}

TEST_F(TMixEditorFixture, CommandsAreMatchedExactly) {
  ThreeItems();
  SetLaneWidth(Editor(), 1200, 400);
  Editor().ZoomOutFull();
  const auto send = [&](const char* command) {
    Form().HandleMessage(
        std::make_shared<TBaseMessage>(0, QStringLiteral("EXECUTE"), QVariantList{QString::fromLatin1(command)}));
  };
  send("MIXEDITOR ZOOM IN");
  EXPECT_NEAR(double(Editor().Resolution()), 20, 1e-9);
  send("mixeditor zoom in");
  send("MIXEDITOR ZOOM IN ");
  EXPECT_NEAR(double(Editor().Resolution()), 20, 1e-9);
  send("MIXEDITOR ZOOM OUT");
  EXPECT_NEAR(double(Editor().Resolution()), 10, 1e-9);
  send("MIXEDITOR ZOOM IN");
  send("MIXEDITOR ZOOM IN");
  send("MIXEDITOR ZOOM OUT FULL");
  EXPECT_NEAR(double(Editor().Resolution()), 10, 1e-9);
}

TEST_F(TMixEditorFixture, ZoomToFirstMixPointShowsTheAutoZoomRangeAroundIt) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(gui.instance);
  services->GetConfig()->WriteFloat(ccGUI, QStringLiteral("MixEditor"), QStringLiteral("AutoZoomRange"), 10);
  auto single = CreateObject<TFilePlaylistItem>(gui.instance);
  single->SetDuration(40);
  Ref<IPlaylist> one = CreateObject<TPlaylist>(gui.instance);
  one->Add(single);
  Form().SetPlaylist(one);
  SetLaneWidth(Editor(), 1200, 400);
  Editor().ZoomOutFull();
  Form().ZoomToFirstMixPoint();
  EXPECT_NEAR(double(Editor().Resolution()), 30, 1e-9);  // one item: nothing happens
  ThreeItems();
  items[0]->SetCuePosition(ptStartNext, 30);
  Editor().CalculateOffsets();
  Form().ZoomToFirstMixPoint();
  // 25 s .. 35 s on 1200 px.
  EXPECT_NEAR(double(Editor().Resolution()), 120, 1e-9);
  EXPECT_EQ(Editor().Offset(), 3000);
}

TEST_F(TMixEditorFixture, OnlyCueableItemsAreTakenAndTheyStayTheSameObjects) {
  ThreeItems();
  Ref<IPlaylist> mixed = CreateObject<TPlaylist>(gui.instance);
  mixed->Add(items[0]);
  mixed->Add(CreateObject<TBreakPlaylistItem>(gui.instance));
  mixed->Add(items[2]);
  Form().SetPlaylist(mixed);
  ASSERT_EQ(Form().Playlist()->GetCount(), 2);
  EXPECT_EQ(Form().Playlist()->GetItem(1), Ref<IPlaylistItem>(items[2]));
  EXPECT_EQ(Editor().Info().size(), 2u);
}

}  // namespace
}  // namespace velora
