// The skinned graphic button: the state its skin draws it in (faces and borders read back from the
// painted pixels), the press and click signals driven by real mouse events, and an owner changing
// the caption just before a paint.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QImage>
#include <QTest>

#include "framework/conversions.h"
#include "gui/graphic_button.h"
#include "gui/progress_bar_drawing.h"
#include "gui_test_support.h"

using namespace velora;

namespace {

QColor Rgb(TColor color) { return ToQColor(ColorToRGB(color)); }

// Hands the enter or leave event straight to the button, so neither a visible window nor the real
// cursor is needed. sendEvent returns after delivery, which is why the events can live on the
// stack.
void Hover(TALGraphicButton& button, bool inside) {
  if (inside) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
  } else {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
  }
}

TEST(GraphicButton, PaintsTheFaceAndBorderOfItsSkinsState) {
  struct Case {
    bool enabled, active, hover;
    TButtonState state;
  };
  // The last two rows fix the priority: a disabled button ignores the hover, and active only picks
  // between the two disabled states.
  const Case cases[] = {
      {true, false, false, bsInactive},  {true, false, true, bsInactiveHover},
      {true, true, false, bsActive},     {true, true, true, bsActiveHover},
      {false, false, false, bsDisabled}, {false, true, true, bsDisabledActive},
  };
  TALButtonSkin skin;
  // Six different faces, so that a wrong state cannot pass by sharing a colour.
  for (int s = 0; s <= bsDisabledActive; ++s) {
    // Relies on the states being numbered from 0 to bsDisabledActive. The face runs from (10, 200,
    // 60) for state 0 to (210, 50, 60) for state 5, so each component stays within 0 to 255.
    skin.SetColor(TButtonState(s), RGBToColor(10 + 40 * s, 200 - 30 * s, 60));
    skin.SetBorderColor(TButtonState(s), RGBToColor(250 - 40 * s, 20, 20 + 30 * s));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(TEnum<TButtonState>::ToKey(c.state).toStdString());
    TALGraphicButton button;
    button.resize(60, 30);
    // The button gets a pointer to the skin. The skin is declared outside the loop and so outlives
    // each button.
    button.SetSkin(&skin);
    button.setEnabled(c.enabled);
    button.SetActive(c.active);
    Hover(button, c.hover);
    // grab() paints the button without showing it, and the drawn state is read only after that
    // paint.
    const QImage image = button.grab().toImage();
    EXPECT_EQ(button.Look().State, c.state);
    // Near the bottom of the 60x30 button, inside the border and below the middle, where a caption
    // or glyph would lie.
    EXPECT_EQ(image.pixelColor(30, 25), Rgb(skin.GetColor(c.state)));
    EXPECT_EQ(image.pixelColor(0, 15), Rgb(skin.GetBorderColor(c.state)));
    // Coordinates start at 0, so (59, 29) is the last pixel at the bottom right; together with (0,
    // 15) it checks opposite sides of the border.
    EXPECT_EQ(image.pixelColor(59, 29), Rgb(skin.GetBorderColor(c.state)));
  }
}

TEST(GraphicButton, LeavingTheButtonDrawsItsPlainStateAgain) {
  TALButtonSkin skin;
  TALGraphicButton button;
  button.resize(40, 20);
  button.SetSkin(&skin);
  Hover(button, true);
  button.grab();
  // Proves that the hover was drawn at all. Without it, the final check would also pass for a
  // button that never leaves its first state.
  EXPECT_EQ(button.Look().State, bsInactiveHover);
  Hover(button, false);
  button.grab();
  EXPECT_EQ(button.Look().State, bsInactive);
}

TEST(GraphicButton, PressActsAtOnceAndAClickNeedsTheReleaseOverTheButton) {
  QWidget window;  // a shown top-level window, for real mouse events
  window.resize(200, 60);
  // Created with new because the window, as its parent, deletes it.
  auto* button = new TALGraphicButton(&window);
  button->setGeometry(10, 10, 80, 30);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  std::vector<std::pair<Qt::MouseButton, Qt::KeyboardModifiers>> presses;
  int clicks = 0;
  button->OnPress = [&](Qt::MouseButton b, Qt::KeyboardModifiers m) { presses.emplace_back(b, m); };
  button->OnClick = [&] { ++clicks; };

  // Positions are relative to the button, so (20, 15) lies inside its 80x30 area. Shift is held to
  // see that the modifiers reach OnPress.
  QTest::mousePress(button, Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 15));
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].first, Qt::LeftButton);
  EXPECT_EQ(presses[0].second, Qt::ShiftModifier);
  EXPECT_EQ(clicks, 0);  // the press alone is no click
  QTest::mouseRelease(button, Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 15));
  EXPECT_EQ(clicks, 1);

  // Released outside: no click.
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 15));
  // x = 200 is past the width of 80. The button still receives the release, and must judge by the
  // position that this is no click.
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(200, 15));
  EXPECT_EQ(clicks, 1);

  // The right button presses, but never clicks.
  QTest::mouseClick(button, Qt::RightButton, {}, QPoint(20, 15));
  EXPECT_EQ(presses.back().first, Qt::RightButton);
  EXPECT_EQ(clicks, 1);

  // A disabled button gets no mouse at all.
  button->setEnabled(false);
  // Earlier presses are already in the list, so only an unchanged size shows that the disabled
  // button reported nothing.
  const size_t pressesBefore = presses.size();
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 15));
  EXPECT_EQ(presses.size(), pressesBefore);
  EXPECT_EQ(clicks, 1);
}

TEST(GraphicButton, AnOwnerSetsTheCaptionOfTheStateBeforeThePaintAndTheSkinsFontIsUsed) {
  TALButtonSkin skin;
  // Only the font of the active state is changed, so size 20 and bold can show up only once the
  // button has been painted active.
  skin.GetFont(bsActive).Size = 20;
  skin.GetFont(bsActive).Style = 1;
  TALGraphicButton button;
  button.resize(120, 40);
  button.SetSkin(&skin);
  // Runs inside grab(), before the drawing. It reads the state at that moment, so the caption
  // follows SetActive without the test setting it again.
  button.OnBeforePaint = [&] {
    button.SetCaption(button.Active() ? QStringLiteral("ON") : QStringLiteral("OFF"));
  };
  button.grab();
  EXPECT_EQ(button.Caption(), QStringLiteral("OFF"));
  button.SetActive(true);
  button.grab();
  EXPECT_EQ(button.Caption(), QStringLiteral("ON"));
  EXPECT_EQ(button.font().pointSize(), 20);
  EXPECT_TRUE(button.font().bold());
}

TEST(GraphicButton, TheSkinChoosesTheEnabledOrDisabledGlyph) {
  QPixmap red(16, 16), blue(16, 16);
  red.fill(Qt::red);
  blue.fill(Qt::blue);
  TALButtonSkin skin;
  TALGraphicButton button;
  button.resize(40, 40);
  button.SetSkin(&skin);
  button.SetImages(QIcon(red), QIcon(blue));
  // A 16x16 glyph centred in the 40x40 button covers pixels 12 to 27 in both directions, so (20,
  // 20) lies inside it.
  EXPECT_EQ(button.grab().toImage().pixelColor(20, 20), QColor(Qt::red));
  button.setEnabled(false);
  EXPECT_EQ(button.grab().toImage().pixelColor(20, 20), QColor(Qt::blue));
}

}  // namespace
