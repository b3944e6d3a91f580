// The marker panel on a 900-pixel-wide window over a 60 s file item: rows and buttons where the
// table puts them, the buttons' states, the steps of the arrows and the wheel, what TEST asks its
// host to play, SET on the press, the typed value of a Shift double click and a row dropped on a
// waveform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "editors/cue/cue_marker_list.h"
#include "editors/waveform/waveform_display.h"
#include "editors_test_support.h"
#include "gui/gui_test_support.h"
#include "model/file_item.h"

namespace velora {
namespace {

using namespace velora::test;

// Members are built in the order they are declared: the GUI instance needs the directory's path,
// and the item needs the instance. Destruction runs the other way, so the directory goes last.
// Each test gets a fresh fixture, hence a marker set in one test never reaches another.
struct TMarkerListFixture : ::testing::Test {
  QTemporaryDir root;
  TGUIInstance gui{root.path()};
  Ref<TFilePlaylistItem> item = NewItem(60);
  // The callbacks wired up in Make write here. Tests empty these before the action they check, so
  // that a size of 1 proves exactly one call.
  std::vector<TTimeValue> played, cueModes;
  int loopModes = 0;

  // The duration is given by hand, and nothing here writes song.wav to the directory. The 60 s are
  // what the arrow test later runs into as the upper limit.
  Ref<TFilePlaylistItem> NewItem(TTimeValue duration) {
    auto result = CreateObject<TFilePlaylistItem>(gui.instance);
    result->SetFilename(root.filePath(QStringLiteral("song.wav")));
    result->SetDuration(duration);
    return result;
  }
  // The default filter has the low 16 bits set and lets every row through that these tests ask
  // for. The callbacks capture the fixture, so a view must not outlive it; the tests keep theirs
  // as locals.
  std::unique_ptr<TCueMarkerTreeView> Make(TCuePositionTypes filter = TCuePositionTypes::FromBits(0xFFFF)) {
    auto view = std::make_unique<TCueMarkerTreeView>(nullptr, filter, gui.instance);
    view->resize(900, 700);
    view->OnPlayFromPosition = [this](TTimeValue p) { played.push_back(p); };
    view->OnCueModeOn = [this](TTimeValue p) { cueModes.push_back(p); };
    view->OnSetLoopMode = [this] { ++loopModes; };
    // isVisible() is false for a child of a window that was never shown, so the view is shown, and
    // its pending events handled, before a test looks at buttons.
    view->show();
    QApplication::processEvents();
    return view;
  }
};

TEST_F(TMarkerListFixture, RowsAndButtonsStandWhereTheTableSays) {
  auto view = Make();
  // Edges are measured from the width of the rows' own widget, not from the 900 pixels of the
  // window, so the numbers hold even if the two differ.
  const int w = view->Rows()->width();
  ASSERT_GT(w, 700);
  struct TEdge {
    TCueButtonType type;
    int fromRight, width;
  };
  // fromRight is the distance from the right edge of the rows to the left edge of the button. With
  // w = 900, TEST would span 780 to 870, leaving 30 pixels free; SET ends 154 from the right and
  // the cross starts at 152, a gap of 2.
  const TEdge edges[] = {{btMinus, 586, 30}, {btPlus, 414, 30}, {btAuto, 362, 100},
                         {btSet, 244, 90},   {btClear, 152, 30}, {btTest, 120, 90}};
  // The loop relies on the marker types being numbered from 0 to ptAnchor without holes, and on
  // the unfiltered rows following that order: type 3 has its top at 108.
  for (int t = 0; t <= int(ptAnchor); ++t) {
    const auto type = TCuePositionType(t);
    const QRect row = view->RowRect(type);
    EXPECT_EQ(row.top(), 36 * t);
    EXPECT_EQ(row.height(), 36);
    for (const TEdge& e : edges) {
      TCueButton* button = view->Button(type, e.type);
      const bool autoRow = type == ptCueIn || type == ptFadeOut || type == ptCueOut;
      EXPECT_EQ(button->isVisible(), e.type != btAuto || autoRow) << t << "/" << e.type;
      // The place of a hidden button is left unchecked, since only its absence matters.
      if (!button->isVisible()) continue;
      EXPECT_EQ(button->geometry(), QRect(w - e.fromRight, row.top() + 2, e.width, 30)) << t << "/" << e.type;
    }
  }
  EXPECT_EQ(view->Button(ptCueIn, btSet)->Caption(), QStringLiteral("SET"));
  EXPECT_EQ(view->Button(ptCueIn, btAuto)->Caption(), QStringLiteral("AUTO"));
  EXPECT_EQ(view->Button(ptCueIn, btTest)->Caption(), QStringLiteral("TEST"));

  // The edges follow the width.
  view->resize(1200, 700);
  QApplication::processEvents();
  EXPECT_EQ(view->Button(ptHookIn, btTest)->x(), view->Rows()->width() - 120);

  // A favourites panel without Cue In, Fade Out and Cue Out shows no AUTO at all.
  auto favorites = Make(TCuePositionTypes{ptRamp1, ptHookIn, ptAnchor});
  int autos = 0;
  // Button() must return a usable pointer even for types the filter leaves out, because this loop
  // calls through it for every type.
  for (int t = 0; t <= int(ptAnchor); ++t) autos += favorites->Button(TCuePositionType(t), btAuto)->isVisible();
  EXPECT_EQ(autos, 0);
  // Filtered rows close up: Hook In is the second of the three remaining rows, so its top is 1 *
  // 36, whatever its number in the full list.
  EXPECT_EQ(favorites->RowRect(ptHookIn).top(), 36);
  EXPECT_TRUE(favorites->RowRect(ptCueIn).isEmpty());
  EXPECT_TRUE(favorites->Button(ptAnchor, btSet)->isVisible());
  EXPECT_FALSE(favorites->Button(ptCueIn, btSet)->isVisible());
}

TEST_F(TMarkerListFixture, ButtonsNeedAnItemAndAUTOAlsoAnAutoCueEngine) {
  auto view = Make();
  for (int t = 0; t <= int(ptAnchor); ++t)
    for (int b = 0; b < kCueButtonTypeCount; ++b)
      EXPECT_FALSE(view->Button(TCuePositionType(t), TCueButtonType(b))->isEnabled());
  // Without an item, no row paints a position.
  item->SetCuePosition(ptCueIn, 5);
  view->SetItem(item);
  EXPECT_TRUE(view->Button(ptCueIn, btSet)->isEnabled());
  EXPECT_TRUE(view->Button(ptAnchor, btMinus)->isEnabled());
  // The core modules alone register no auto-cue engine.
  EXPECT_FALSE(view->HasAutoCueEngine());
  EXPECT_FALSE(view->Button(ptCueIn, btAuto)->isEnabled());

  // With the audio engine's module there is one, and file items can be searched.
  QTemporaryDir other;
  TGUIInstance audio(other.path(), AudioGUIClasses());
  // This view is never shown, which is fine here: isEnabled() does not depend on the window being
  // visible. It is declared after the instance it uses and is therefore destroyed before it.
  TCueMarkerTreeView withEngine(nullptr, TCuePositionTypes::FromBits(0xFFFF), audio.instance);
  auto file = CreateObject<TFilePlaylistItem>(audio.instance);
  // The file item has neither a filename nor a duration set here, and AUTO is enabled all the
  // same.
  withEngine.SetItem(file);
  EXPECT_TRUE(withEngine.HasAutoCueEngine());
  EXPECT_TRUE(withEngine.Button(ptCueOut, btAuto)->isEnabled());
  // The engine is still registered at this point, so the disabled button can only come from the
  // missing item.
  withEngine.SetItem(nullptr);
  EXPECT_FALSE(withEngine.Button(ptCueOut, btAuto)->isEnabled());
}

TEST_F(TMarkerListFixture, ArrowStepsClampToTheItemButTheHostHearsTheAskedPosition) {
  struct TCase {
    const char* name;
    TTimeValue start;
    TCueButtonType button;
    Qt::KeyboardModifiers keys;
    TTimeValue stored, heard;
  };
  // A step is 0.01 s, with Shift 0.1 s, with Ctrl 1 s. Stored and heard differ only at the ends:
  // 59.995 + 0.01 is reported as 60.005 but stored as 60, and 0 - 0.01 is reported as -0.01 but
  // stored as 0.
  const TCase cases[] = {
      {"plain plus", 5, btPlus, Qt::NoModifier, 5.01, 5.01},
      {"plain minus", 5, btMinus, Qt::NoModifier, 4.99, 4.99},
      {"shift", 5, btPlus, Qt::ShiftModifier, 5.1, 5.1},
      {"ctrl", 5, btMinus, Qt::ControlModifier, 4, 4},
      {"ctrl wins over shift", 5, btPlus, Qt::ShiftModifier | Qt::ControlModifier, 6, 6},
      {"minus at 0 keeps 0", 0, btMinus, Qt::NoModifier, 0, -0.01},
      {"plus on an unset marker", 0, btPlus, Qt::NoModifier, 0.01, 0.01},
      {"plus past the end", 59.995, btPlus, Qt::NoModifier, 60, 60.005},
  };
  auto view = Make();
  view->SetItem(item);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets its own start, so the result does not depend on the order of the table.
    item->SetCuePosition(ptHookIn, c.start);
    cueModes.clear();
    QTest::mouseClick(view->Button(ptHookIn, c.button), Qt::LeftButton, c.keys);
    // Steps such as 0.01 have no exact binary form, hence a tolerance instead of equality.
    EXPECT_NEAR(item->GetCuePosition(ptHookIn), c.stored, 1e-9);
    ASSERT_EQ(cueModes.size(), 1u);
    EXPECT_NEAR(cueModes[0], c.heard, 1e-9);
    TCuePositionType focused;
    // Clicking an arrow also selects its row. The variable has no value until the call returns
    // true, so the check must stop the test on failure.
    ASSERT_TRUE(view->GetSelectedPositionType(focused));
    EXPECT_EQ(focused, ptHookIn);
  }
  // DELETE (the cross) clears.
  QTest::mouseClick(view->Button(ptHookIn, btClear), Qt::LeftButton);
  // The last case left the marker at 60, so there is something to clear. A position of 0 stands
  // for an unset marker.
  EXPECT_EQ(item->GetCuePosition(ptHookIn), 0);
}

TEST_F(TMarkerListFixture, TestPlaysFromWhereTheMarkerIsHeardBest) {
  struct TCase {
    const char* name;
    TCuePositionType type;
    std::vector<std::pair<TCuePositionType, TTimeValue>> positions;
    TTimeValue from;
    int loopModes;
  };
  // Cue Out at 1.5 would start at -0.5 and is held at 0; at 30 it starts at 30 - 2 = 28. A loop of
  // 0.5 s plays from Loop In, one of 20 s from 30 - 1 = 29. The cases do not pin down the loop
  // length at which this changes.
  const TCase cases[] = {
      {"cue out 1.5 s: from 0", ptCueOut, {{ptCueOut, 1.5}}, 0, 0},
      {"cue out 30 s: 2 s before", ptCueOut, {{ptCueOut, 30}}, 28, 0},
      {"short loop: from loop in", ptLoopIn, {{ptLoopIn, 10}, {ptLoopOut, 10.5}}, 10, 1},
      {"long loop: 1 s before loop out", ptLoopIn, {{ptLoopIn, 10}, {ptLoopOut, 30}}, 29, 1},
      {"on loop out too", ptLoopOut, {{ptLoopIn, 10}, {ptLoopOut, 30}}, 29, 1},
      {"any other: its position", ptRamp2, {{ptRamp2, 7.25}}, 7.25, 0},
  };
  auto view = Make();
  view->SetItem(item);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Positions stay on the shared item from case to case, so each loop case sets both ends
    // itself.
    for (auto [type, at] : c.positions) item->SetCuePosition(type, at);
    played.clear();
    loopModes = 0;
    QTest::mouseClick(view->Button(c.type, btTest), Qt::LeftButton);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_DOUBLE_EQ(played[0], c.from);
    EXPECT_EQ(loopModes, c.loopModes);
  }
  // A plain double click on a row tests it as well.
  played.clear();
  // The point 60 pixels in lies left of the buttons, so the row gets the double click. Ramp 2
  // still holds 7.25 from the last case, and comparing the whole list also catches a second
  // playback.
  QTest::mouseDClick(view->Rows(), Qt::LeftButton, Qt::NoModifier, view->RowRect(ptRamp2).topLeft() + QPoint(60, 10));
  EXPECT_EQ(played, (std::vector<TTimeValue>{7.25}));
}

TEST_F(TMarkerListFixture, SetTakesTheHostsPositionOnThePress) {
  auto view = Make();
  view->SetItem(item);
  TTimeValue host = 12.34;
  // The lambda reads host by reference. Changing it between press and release shows which of the
  // two moments SET uses.
  view->OnGetPosition = [&] { return host; };
  QTest::mousePress(view->Button(ptFadeIn, btSet), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptFadeIn), 12.34);
  host = 20;
  QTest::mouseRelease(view->Button(ptFadeIn, btSet), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptFadeIn), 12.34);
  // A right press sets nothing.
  QTest::mousePress(view->Button(ptFadeIn, btSet), Qt::RightButton);
  // The host stands at 20 by now, so a right press that did set the marker would show up as 20.
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptFadeIn), 12.34);
}

TEST_F(TMarkerListFixture, TheWheelNudgesTheFocusedRowOnlyWhileThePanelHasNoFocus) {
  QWidget window;
  auto* other = new QLineEdit(&window);
  // The window is the parent of both widgets and deletes them, which is why they are plain
  // pointers.
  auto* view = new TCueMarkerTreeView(&window, TCuePositionTypes::FromBits(0xFFFF), gui.instance);
  view->setGeometry(0, 30, 900, 600);
  window.resize(900, 640);
  window.show();
  // Qt gives keyboard focus only inside the active window, so the line edit could not hold it
  // without this.
  QApplication::setActiveWindow(&window);
  other->setFocus();
  view->SetItem(item);
  view->SelectPositionType(ptOutro);
  item->SetCuePosition(ptOutro, 3);
  const auto wheel = [&](int delta, Qt::KeyboardModifiers keys) {
    const QPoint at(100, 50);
    // The scroll amount goes in as the angle delta, where 120 is one notch of a common mouse
    // wheel; the pixel delta stays empty.
    QWheelEvent event(QPointF(at), QPointF(view->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, keys, Qt::NoScrollPhase, false);
    // sendEvent delivers at once, so the accepted flag can be read right after it from the event
    // on the stack.
    QApplication::sendEvent(view->viewport(), &event);
    return event.isAccepted();
  };
  EXPECT_TRUE(wheel(120, Qt::ControlModifier));
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptOutro), 4);
  EXPECT_TRUE(wheel(-120, Qt::ShiftModifier));
  EXPECT_NEAR(item->GetCuePosition(ptOutro), 3.9, 1e-9);
  // With the focus the panel scrolls and the marker stays.
  view->setFocus();
  // Focus may arrive late, and a wheel turn sent before it would still move the marker.
  ASSERT_TRUE(RunEventsUntil([&] { return view->hasFocus(); }, 2000));
  wheel(-120, Qt::NoModifier);
  EXPECT_NEAR(item->GetCuePosition(ptOutro), 3.9, 1e-9);
}

TEST_F(TMarkerListFixture, ShiftDoubleClickAsksForTheValueAndStoresWhatIsTyped) {
  auto view = Make();
  view->SetItem(item);
  // This lies past the item's 60 s, and the checks below expect it back unclamped: 65.5 is shown
  // as 1:05.500, and the typed 1:02.25 is stored as 62.25.
  item->SetCuePosition(ptStartNext, 65.5);
  QString label, prefilled, title;
  // The responder has to exist before the double click, because the modal dialog runs its own
  // event loop and the test goes on only once it closes. A failed ASSERT in the lambda leaves just
  // the lambda, not the test.
  TModalResponder responder({[&](QWidget* modal) {
    auto* dialog = qobject_cast<QInputDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    label = dialog->labelText();
    prefilled = dialog->textValue();
    dialog->setTextValue(QStringLiteral("1:02.25"));
    dialog->accept();
  }});
  QTest::mouseDClick(view->Rows(), Qt::LeftButton, Qt::ShiftModifier,
                     view->RowRect(ptStartNext).topLeft() + QPoint(60, 10));
  EXPECT_EQ(responder.Answered(), 1);
  EXPECT_EQ(title, QStringLiteral("Start Next"));
  EXPECT_EQ(label, QStringLiteral("Enter new value for Start Next:"));
  EXPECT_EQ(prefilled, QStringLiteral("1:05.500"));
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptStartNext), 62.25);
  // With Shift the double click must open the dialog instead of playing, unlike the plain one.
  EXPECT_TRUE(played.empty());
}

TEST_F(TMarkerListFixture, ARowDroppedOnTheWaveformSetsThatMarkerWhereItLands) {
  auto view = Make();
  TCuePositionType type;
  EXPECT_FALSE(view->DragSource()->GetSelectedPositionType(type));
  view->SetItem(item);
  QTest::mouseClick(view->Rows(), Qt::LeftButton, Qt::NoModifier, view->RowRect(ptHookOut).topLeft() + QPoint(60, 10));
  ASSERT_TRUE(view->DragSource()->GetSelectedPositionType(type));
  EXPECT_EQ(type, ptHookOut);

  // The waveform shows the same 60 s on 600 pixels: ten pixels per second.
  TWaveformDisplay display(nullptr, gui.instance);
  display.resize(600, 140);
  display.SetItem(item);
  // The mime data carries the view's drag source, so the marker type comes from the row selected
  // by the click above.
  TCueMarkerMimeData mime(view->DragSource());
  const QPoint at(245, 30);
  QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  // The enter event goes first, as in a real drag, and both events are sent straight to the
  // display, with no mouse drag involved.
  QApplication::sendEvent(&display, &enter);
  QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&display, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_NEAR(item->GetCuePosition(ptHookOut), display.XToPosition(245), 1e-9);
  // The line above compares with the display's own mapping; this one checks that mapping by hand:
  // 245 / 10 = 24.5 s, give or take one pixel, which is 0.1 s.
  EXPECT_NEAR(item->GetCuePosition(ptHookOut), 24.5, 0.1);
}

}  // namespace
}  // namespace velora
