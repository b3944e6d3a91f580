/*
 * Paints a dotted clock and wraps it in a tool window and a settings page. A 200 ms timer compares
 * the second of the minute and asks for a repaint when it changed; painting then reads the
 * instance's time afresh and goes through Render to Draw. All sizes in Draw derive from the
 * smaller side of the area, so the clock scales as a whole. The settings page holds the chosen
 * colors in a preview clock and copies them to the real one on saving.
 */
#include "editors/tools/led_clock.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "editors/tools/time_tool_windows.h"
#include "framework/class_attributes.h"
#include "framework/translate.h"
#include "gui/config_page_controls.h"
#include "gui/gui_layout.h"
#include "gui/progress_bar_drawing.h"

namespace velora {

namespace {

// The lit segments of each digit: 0 top, 1 upper left, 2 upper right, 3 middle, 4 lower left,
// 5 lower right, 6 bottom.
constexpr unsigned char kLEDSegments[10] = {
    0b1110111, 0b0100100, 0b1011101, 0b1101101, 0b0101110,
    0b1101011, 0b1111011, 0b0100101, 0b1111111, 0b1101111,
};

int LEDRound(double value) { return int(std::lround(value)); }

// A diameter of zero or less draws nothing, which covers areas too small for a clock. The
// rectangle is shrunk by one pixel because the one-pixel outline adds that much to the width and
// height of an ellipse.
void LEDDot(QPainter& painter, int x, int y, int d) {
  if (d <= 0) return;
  painter.drawEllipse(QRect(x, y, d, d).adjusted(0, 0, -1, -1));
}

// Draws digit `n`, which must be 0 to 9 as it indexes the segment table, in a cell of `dw` by `dh`
// with dots of diameter `d`. Bit k of the table entry lights segment k: for 1, bits 2 and 5 give
// the two right-hand strokes. In a 150 pixel clock dw is 26, dh 39 and d 4, so wd becomes 22 and
// hd 37.
void LEDDigit(QPainter& painter, int n, double left, double top, int dw, int dh, int d) {
  const int wd = LEDRound(dw - 5.0 * d / 8 - d / 2.0);
  const int hd = LEDRound(dh - d / 2.0);
  // Each of the ten row steps above the bottom moves a dot right by an eighth of its diameter.
  // With d = 4 the top row sits 5 pixels further right than the bottom one, which makes the digit
  // lean.
  const double slant = d / 8.0;
  const auto lit = [n](int segment) { return (kLEDSegments[n] >> segment) & 1; };
  const int rows[3] = {0, 5, 10};
  const int horizontal[3] = {0, 3, 6};
  for (int k = 0; k < 3; ++k) {
    if (!lit(horizontal[k])) continue;
    const int i = rows[k];
    const int y = LEDRound(top + hd / 10.0 * i);
    // The four dots of a bar sit at 0.5, 1.5, 2.5 and 3.5 fifths of the width, between the
    // vertical strokes at 0 and 4 fifths, so bars and strokes do not share a dot.
    for (int j = 0; j < 4; ++j)
      LEDDot(painter, LEDRound(left + (j + 0.5) * wd / 5.0 + (10 - i) * slant), y, d);
  }
  for (int i = 1; i <= 8; ++i) {
    // Rows 1 to 4 form the upper strokes and rows 5 to 8 the lower ones. The extra half step
    // leaves room for the middle bar: out of 9.5 steps, rows 4 and 5.5 lie equally far from the
    // middle at 4.75.
    const int y = LEDRound(top + hd / 9.5 * (i <= 4 ? i : i + 0.5));
    if (lit(i <= 4 ? 1 : 4)) LEDDot(painter, LEDRound(left + (10 - i) * slant), y, d);
    if (lit(i <= 4 ? 2 : 5))
      LEDDot(painter, LEDRound(left + 4.0 * wd / 5 + (10 - i) * slant), y, d);
  }
}

}  // namespace

TLEDClock::TLEDClock(QWidget* owner, Ref<IInstanceData> instance)
    : QWidget(owner), fInstance(std::move(instance)) {
  setObjectName(QStringLiteral("LEDClock"));
  // Every pixel is painted: nothing behind the clock needs drawing.
  setAttribute(Qt::WA_OpaquePaintEvent);
  fTimer = new QTimer(this);
  // Polling five times a second keeps the display close behind the real change of second, while
  // Timer holds repaints to one for each change.
  fTimer->setInterval(200);
  connect(fTimer, &QTimer::timeout, this, [this] { Timer(InstanceNow(fInstance)); });
  fTimer->start();
}

void TLEDClock::SetBackgroundColor(TColor value) {
  fBackgroundColor = value;
  update();
}

void TLEDClock::SetDotColor(TColor value) {
  fDotColor = value;
  update();
}

void TLEDClock::Timer(TDateTime now) {
  // fLastSecond starts at -1, which no real second equals, so the first check asks for a repaint
  // in any case.
  const int second = DecodeDateTime(now).Second;
  if (second == fLastSecond) return;
  fLastSecond = second;
  ++fRedrawCount;
  update();
}

void TLEDClock::Draw(QPainter& painter, int width, int height, TDateTime now) const {
  const TDateTimeFields time = DecodeDateTime(now);
  painter.fillRect(QRect(0, 0, width, height), ToQColor(fBackgroundColor));
  painter.setPen(ToQColor(fDotColor));
  painter.setBrush(ToQColor(fDotColor));
  const double cx = width / 2.0;
  const double cy = height / 2.0;
  // Leaves a margin of 10 pixels around the hour dots: 150 by 150 gives a radius of 65. For a side
  // below 20 the radius is zero or negative and the dot diameter rounds to zero, so only the
  // background appears.
  int r = std::min(width, height) / 2 - 10;
  const int dw = LEDRound(r / 2.5);
  const int dh = LEDRound(r / 2.5 * 1.5);
  const int d = LEDRound(r / 2.5 * 1.5 / 10);
  for (int k = 0; k < 12; ++k) {
    const double a = k * M_PI / 6;
    // Half a diameter is taken off because LEDDot expects the upper left corner, while the circle
    // gives the center of the dot.
    LEDDot(painter, LEDRound(cx + r * std::cos(a) - d / 2.0),
           LEDRound(cy + r * std::sin(a) - d / 2.0), d);
  }
  // The second ring lies one dot diameter further in, so it does not cover the hour dots.
  r -= d;
  // The current second is included, so second 0 shows one dot and second 59 all sixty. Subtracting
  // 15 starts the ring at the top, and as y grows downwards a rising angle runs clockwise: at
  // second 15 the last dot has angle 0, at the right.
  for (int k = 0; k <= time.Second; ++k) {
    const double a = (k - 15) * M_PI / 30;
    LEDDot(painter, LEDRound(cx + r * std::cos(a) - d / 2.0),
           LEDRound(cy + r * std::sin(a) - d / 2.0), d);
  }
  // The upper colon dot stands three quarters of a diameter right of the lower one, in keeping
  // with the lean of the digits.
  LEDDot(painter, LEDRound(cx + d / 8.0), LEDRound(cy - dh / 5.0), d);
  LEDDot(painter, LEDRound(cx - 5.0 * d / 8), LEDRound(cy + dh / 5.0), d);
  const double top = cy - dh / 2.0;
  // The cells start at -2.1, -1.1, 0.1 and 1.1 digit widths from the center, which leaves a gap of
  // 0.2 widths for the colon. Division and remainder by 10 keep leading zeros: hour 7 is drawn as
  // 07.
  LEDDigit(painter, time.Hour / 10, cx - 2.1 * dw, top, dw, dh, d);
  LEDDigit(painter, time.Hour % 10, cx - 1.1 * dw, top, dw, dh, d);
  LEDDigit(painter, time.Minute / 10, cx + 0.1 * dw, top, dw, dh, d);
  LEDDigit(painter, time.Minute % 10, cx + 1.1 * dw, top, dw, dh, d);
}

QImage TLEDClock::Render(QSize size, TDateTime now) const {
  // At least one pixel is allocated, because a painter cannot draw on an image without any.
  QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  QPainter painter(&image);
  Draw(painter, size.width(), size.height(), now);
  return image;
}

void TLEDClock::paintEvent(QPaintEvent*) {
  // Drawn off screen first, so the clock never flickers.
  const QImage image = Render(size(), InstanceNow(fInstance));
  QPainter painter(this);
  painter.drawImage(0, 0, image);
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TLEDClockToolWindowForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TLEDClockToolWindowForm, TBaseToolWindowForm>(
      {ClassIDAttribute(QStringLiteral("LEDClock")),
       ClassDescriptionAttribute(QStringLiteral("LED Clock"))});
  return info;
}

TLEDClockToolWindowForm::TLEDClockToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                                                 const TClassInfo& info)
    : TBaseToolWindowForm(owner, std::move(instance), info) {
  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  fLEDClock = new TLEDClock(MainPanel(), Instance());
  layout->addWidget(fLEDClock);
  resize(150, 150);
}

TBaseToolWindowConfigForm* TLEDClockToolWindowForm::GetConfigForm(QWidget* owner) {
  auto* form = new TLEDClockToolWindowConfigForm(owner, Instance(), nullptr, nullptr);
  form->SetToolWindow(this);
  return form;
}

Ref<IConfigValues> TLEDClockToolWindowForm::GetConfig() const {
  Ref<IConfigValues> config = TBaseToolWindowForm::GetConfig();
  config->WriteColor(QStringLiteral("DotColor"), fLEDClock->DotColor());
  config->WriteColor(QStringLiteral("BackgroundColor"), fLEDClock->BackgroundColor());
  return config;
}

void TLEDClockToolWindowForm::SetConfig(const Ref<IConfigValues>& config) {
  TBaseToolWindowForm::SetConfig(config);
  // The present color serves as the default, so a configuration without the entry leaves the clock
  // as it is.
  fLEDClock->SetDotColor(config->ReadColor(QStringLiteral("DotColor"), fLEDClock->DotColor()));
  fLEDClock->SetBackgroundColor(
      config->ReadColor(QStringLiteral("BackgroundColor"), fLEDClock->BackgroundColor()));
}

const TClassInfo& TLEDClockToolWindowConfigForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TLEDClockToolWindowConfigForm, TBaseToolWindowConfigForm>(
          {SupportsToolWindowAttribute(TLEDClockToolWindowForm::ClassInfo())});
  return info;
}

TLEDClockToolWindowConfigForm::TLEDClockToolWindowConfigForm(QWidget* owner,
                                                             Ref<IInstanceData> instance,
                                                             Ref<IInterface> object, void* data,
                                                             const TClassInfo& info)
    : TBaseToolWindowConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // The tab control comes from the base form and is found by its object name, which must therefore
  // stay the same there and here.
  auto* tabs = findChild<QTabWidget*>(QStringLiteral("pcConfig"));
  auto* page = Named(new QWidget(tabs), "tsAppearance");
  auto* pageLayout = new QVBoxLayout(page);
  auto* group = Named(new QGroupBox(Tr("LED Clock"), page), "gbLEDClock");
  auto* groupLayout = new QVBoxLayout(group);
  fPreview = new TLEDClock(group, Instance());
  fPreview->setMinimumSize(150, 150);
  groupLayout->addWidget(fPreview, 1);
  auto* form = new QFormLayout;
  // Builds one row of swatch and button and hands both back through the reference parameters, so
  // the caller can keep the swatch and connect the button.
  const auto swatchRow = [group](const char* swatchName, const char* buttonName, QWidget*& swatch,
                                 QPushButton*& button) {
    auto* row = new QHBoxLayout;
    swatch = new QWidget(group);
    swatch->setObjectName(QLatin1String(swatchName));
    swatch->setFixedSize(40, 20);
    button = new QPushButton(Tr("Select..."), group);
    button->setObjectName(QLatin1String(buttonName));
    row->addWidget(swatch);
    row->addWidget(button);
    row->addStretch(1);
    return row;
  };
  QPushButton* dotButton = nullptr;
  QPushButton* backButton = nullptr;
  QHBoxLayout* dotRow = swatchRow("shpDotColor", "btnDotColor", shpDotColor_, dotButton);
  QHBoxLayout* backRow =
      swatchRow("shpBackgroundColor", "btnBackgroundColor", shpBackgroundColor_, backButton);
  form->addRow(Tr("Dot color:"), dotRow);
  form->addRow(Tr("Background color:"), backRow);
  groupLayout->addLayout(form);
  pageLayout->addWidget(group);
  tabs->insertTab(0, page, Tr("Appearance"));
  tabs->setCurrentIndex(0);
  connect(dotButton, &QPushButton::clicked, this, [this] {
    TColor color = fPreview->DotColor();
    // When no color was chosen, preview and swatch both stay as they were. Otherwise both are set,
    // since the swatch does not follow the preview by itself.
    if (!SelectColor(this, color)) return;
    fPreview->SetDotColor(color);
    SetSwatchColor(shpDotColor_, color);
  });
  connect(backButton, &QPushButton::clicked, this, [this] {
    TColor color = fPreview->BackgroundColor();
    if (!SelectColor(this, color)) return;
    fPreview->SetBackgroundColor(color);
    SetSwatchColor(shpBackgroundColor_, color);
  });
}

void TLEDClockToolWindowConfigForm::DoLoad() {
  TBaseToolWindowConfigForm::DoLoad();
  // Without a clock window the preview keeps the colors it has. The swatches are set after this
  // from the preview, so they match it in both cases.
  if (auto* window = dynamic_cast<TLEDClockToolWindowForm*>(fToolWindow)) {
    fPreview->SetDotColor(window->Clock()->DotColor());
    fPreview->SetBackgroundColor(window->Clock()->BackgroundColor());
  }
  SetSwatchColor(shpDotColor_, fPreview->DotColor());
  SetSwatchColor(shpBackgroundColor_, fPreview->BackgroundColor());
}

void TLEDClockToolWindowConfigForm::DoSave() {
  TBaseToolWindowConfigForm::DoSave();
  // Only here do the picked colors reach the window's clock; until then they live in the preview.
  if (auto* window = dynamic_cast<TLEDClockToolWindowForm*>(fToolWindow)) {
    window->Clock()->SetDotColor(fPreview->DotColor());
    window->Clock()->SetBackgroundColor(fPreview->BackgroundColor());
  }
}

}  // namespace velora
