// The LED clock read from its picture as a person reads it: the hour dots, the second dots
// filling from twelve o'clock, the four seven-segment digits and the colon; its colours, a tiny
// control, the once-a-second redraw and the settings dialog's preview.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "application/factory.h"
#include "editors/tools/led_clock.h"
#include "editors_test_support.h"
#include "gui/gui_test_support.h"
#include "gui/progress_bar_drawing.h"
#include "tool_window_test_support.h"

namespace velora {
namespace {

using test::Find;
using test::TToolWindowInstance;

class LEDClock : public ::testing::Test {
 protected:
  LEDClock() : gui_(root_.path()) {}
  static TDateTime At(int h, int n, int s, int ms = 0) {
    TDateTime value = 0;
    EXPECT_TRUE(TryEncodeDateTime(2026, 5, 6, h, n, s, ms, value));
    return value;
  }
  TLEDClockToolWindowForm* MakeWindow() {
    auto wrapper = std::dynamic_pointer_cast<IToolWindow>(
        FactoryOf(gui_.instance)
            .CreateObjectByClassID(QString::fromLatin1(IToolWindow::IID), "LEDClock"));
    wrappers_.push_back(wrapper);
    return dynamic_cast<TLEDClockToolWindowForm*>(wrapper->GetForm());
  }

  QTemporaryDir root_;
  TToolWindowInstance gui_;
  std::vector<Ref<IToolWindow>> wrappers_;
};

// The picture of a 300x300 clock: radius 140 for the hour ring, 132 for the second ring; digits
// 56 wide and 84 high (drawn 47 by 80) from a top of 108, dots 8 across, slanting one pixel a row.
struct TClockPicture {
  QImage image;
  QColor dot = Qt::red;
  bool Lit(double x, double y) const {
    return image.pixelColor(int(std::lround(x)), int(std::lround(y))) == dot;
  }
  bool HourDot(double degrees) const {
    const double a = degrees * M_PI / 180;
    return Lit(150 + 140 * std::cos(a), 150 + 140 * std::sin(a));
  }
  // Second dot k sits at k * 6 degrees clockwise from twelve o'clock.
  bool SecondDot(int k) const {
    const double a = (k - 15) * M_PI / 30;
    return Lit(150 + 132 * std::cos(a), 150 + 132 * std::sin(a));
  }
  // The digit whose left edge is `left`, from the middle of each of its seven segments.
  int Digit(double left) const {
    const double c = 4;  // half a dot
    const bool segments[7] = {
        Lit(left + 14.1 + 10 + c, 108 + c),  // top
        Lit(left + 8 + c, 125 + c),          // upper left
        Lit(left + 37.6 + 8 + c, 125 + c),   // upper right
        Lit(left + 14.1 + 5 + c, 148 + c),   // middle
        Lit(left + 3 + c, 171 + c),          // lower left
        Lit(left + 37.6 + 3 + c, 171 + c),   // lower right
        Lit(left + 14.1 + c, 188 + c),       // bottom
    };
    const char* shapes[10] = {"1110111", "0010010", "1011101", "1011011", "0111010",
                              "1101011", "1101111", "1010010", "1111111", "1111011"};
    QString read;
    for (bool s : segments) read += s ? u'1' : u'0';
    for (int n = 0; n < 10; ++n)
      if (read == QLatin1String(shapes[n])) return n;
    ADD_FAILURE() << "no digit: " << read.toStdString();
    return -1;
  }
  QString Digits() const {
    QString text;
    for (double left : {32.4, 88.4, 155.6, 211.6}) text += QString::number(Digit(left));
    return text;
  }
};

TEST_F(LEDClock, ReadsAsTheTimeItShows) {
  TLEDClockToolWindowForm* window = MakeWindow();
  TLEDClock* led = window->Clock();
  EXPECT_EQ(led->DotColor(), TColor(255));
  EXPECT_EQ(led->BackgroundColor(), TColor(0));
  EXPECT_EQ(window->GetPreferredHeight(), 150);

  TClockPicture at0{led->Render(QSize(300, 300), At(9, 5, 0, 400))};
  EXPECT_EQ(at0.image.pixelColor(5, 5), QColor(Qt::black));
  for (int k = 0; k < 12; ++k) {
    EXPECT_TRUE(at0.HourDot(30 * k)) << k;
    EXPECT_FALSE(at0.HourDot(30 * k + 15)) << k;
  }
  // One second dot, at twelve o'clock.
  int seconds = 0;
  for (int k = 0; k < 60; ++k) seconds += at0.SecondDot(k);
  EXPECT_EQ(seconds, 1);
  EXPECT_TRUE(at0.SecondDot(0));
  EXPECT_EQ(at0.Digits(), QStringLiteral("0905"));
  // The colon: the upper dot right of the middle, the lower left of it.
  EXPECT_TRUE(at0.Lit(155, 137));
  EXPECT_TRUE(at0.Lit(149, 171));

  TClockPicture at59{led->Render(QSize(300, 300), At(23, 48, 59))};
  for (int k = 0; k < 60; ++k) EXPECT_TRUE(at59.SecondDot(k)) << k;
  EXPECT_EQ(at59.Digits(), QStringLiteral("2348"));
  TClockPicture at30{led->Render(QSize(300, 300), At(17, 36, 30))};
  EXPECT_TRUE(at30.SecondDot(30));
  EXPECT_FALSE(at30.SecondDot(31));
  EXPECT_EQ(at30.Digits(), QStringLiteral("1736"));

  // Other colours, and a control too small for a clock still paints.
  led->SetDotColor(RGBToColor(0, 255, 0));
  led->SetBackgroundColor(RGBToColor(0, 0, 80));
  TClockPicture green{led->Render(QSize(300, 300), At(17, 36, 30)), QColor(0, 255, 0)};
  EXPECT_EQ(green.image.pixelColor(5, 5), QColor(0, 0, 80));
  EXPECT_EQ(green.Digits(), QStringLiteral("1736"));
  EXPECT_EQ(led->Render(QSize(15, 15), At(17, 36, 30)).size(), QSize(15, 15));
  led->resize(15, 15);
  led->show();
  led->repaint();
}

TEST_F(LEDClock, RedrawsOnceASecondWithinATimerTick) {
  TLEDClockToolWindowForm* window = MakeWindow();
  TLEDClock* led = window->Clock();
  TDateTime now = At(12, 0, 10, 100);
  const TDateTime tick = 0.2 / 86400;
  led->Timer(now);
  const int first = led->RedrawCount();
  // Ticks 200 ms apart: 0.3, 0.5, 0.7, 0.9 stay in second 10; 1.1 is the first of second 11.
  for (int i = 1; i <= 4; ++i) led->Timer(now += tick);
  EXPECT_EQ(led->RedrawCount(), first);
  led->Timer(now += tick);
  EXPECT_EQ(led->RedrawCount(), first + 1);
  for (int i = 0; i < 10; ++i) led->Timer(now += tick);
  EXPECT_EQ(led->RedrawCount(), first + 3);
}

TEST_F(LEDClock, TheDialogPreviewsColoursAtOnceAndSetsThemOnSave) {
  TLEDClockToolWindowForm* window = MakeWindow();
  Ref<IConfigValues> stored = window->GetConfig();
  EXPECT_EQ(stored->ReadString("DotColor", {}), QStringLiteral("#FF0000"));
  EXPECT_EQ(stored->ReadString("BackgroundColor", {}), QStringLiteral("#000000"));
  std::unique_ptr<TBaseToolWindowConfigForm> form(window->GetConfigForm(nullptr));
  form->EnsureLoaded();
  auto* dialog = dynamic_cast<TLEDClockToolWindowConfigForm*>(form.get());
  ASSERT_TRUE(dialog);
  test::TModalResponder responder({[](QWidget* modal) {
    auto* colors = qobject_cast<QColorDialog*>(modal);
    ASSERT_TRUE(colors);
    colors->setCurrentColor(QColor(0, 0, 255));
    colors->accept();
  }});
  QTest::mouseClick(Find<QPushButton>(form.get(), "btnDotColor"), Qt::LeftButton);
  EXPECT_EQ(responder.Answered(), 1);
  EXPECT_EQ(dialog->Preview()->DotColor(), RGBToColor(0, 0, 255));
  EXPECT_EQ(Find<QWidget>(form.get(), "shpDotColor")->palette().color(QPalette::Window),
            QColor(0, 0, 255));
  EXPECT_EQ(window->Clock()->DotColor(), TColor(255));
  form->OkClick();
  EXPECT_EQ(window->Clock()->DotColor(), RGBToColor(0, 0, 255));
  // The colours are the window's stored keys.
  auto copy = MakeWindow();
  copy->SetConfig(window->GetConfig());
  EXPECT_EQ(copy->Clock()->DotColor(), RGBToColor(0, 0, 255));
}

}  // namespace
}  // namespace velora
