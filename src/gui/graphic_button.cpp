/*
 * Paints a button from a look supplied by a skin and turns raw mouse events into press and click
 * callbacks. The setters store state and request a repaint; the look itself is fetched inside the
 * paint, where the owner's callback runs first, then the skin, then the drawing. Hover, enabled
 * and active state thus take effect at the next paint. Caption measuring and caption painting
 * share the same margins, flags and line layout, so a measured height matches what is drawn when
 * no glyph stands beside the text.
 */
#include "gui/graphic_button.h"

#include <QEnterEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

#include "framework/conversions.h"
#include "gui/progress_bar_drawing.h"

namespace velora {

namespace {

QColor GraphicButtonColor(TColor color) { return ToQColor(ColorToRGB(color)); }

// The caption area inside the button's rectangle.
constexpr int kCaptionMarginX = 3, kCaptionMarginY = 2;
constexpr int kCaptionFlags = Qt::AlignCenter | Qt::TextWordWrap;

// Lays the caption out in lines of `width`, centred, breaking at word boundaries and inside a word
// only where the word alone is wider than a line; returns the height of the lines.
qreal LayOutBrokenCaption(QTextLayout& layout, qreal width) {
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  // A font may report negative leading, which would make lines overlap, so it is clamped to 0. It
  // counts between lines only: three lines of 14 with leading 1 give 44.
  const qreal leading = std::max<qreal>(0, QFontMetricsF(layout.font()).leading());
  qreal height = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    if (height > 0) height += leading;
    // The width has to be set before the height is read and before the next line is created, since
    // it decides how much text this line takes.
    line.setLineWidth(std::max<qreal>(width, 1));
    line.setPosition(QPointF(0, height));
    height += line.height();
  }
  layout.endLayout();
  return height;
}

// QTextLayout does not break at a newline character; the line separator makes it start a new line
// there.
QString CaptionLines(QString caption) { return caption.replace(QLatin1Char('\n'), QChar::LineSeparator); }

}  // namespace

QIcon DisabledGlyphs(const QIcon& glyphs) {
  if (glyphs.isNull()) return {};
  QList<QSize> sizes = glyphs.availableSizes();
  // A scalable glyph lists no sizes: the ones buttons draw at 100 % and 200 %.
  if (sizes.isEmpty()) sizes = {QSize(16, 16), QSize(22, 22), QSize(32, 32), QSize(44, 44), QSize(64, 64)};
  QIcon result;
  for (const QSize& size : sizes) {
    // The style's grey alone keeps dark outlines (a cross, an arrow's rim); blended half into the
    // button's face, the glyph reads as out of use.
    const QPixmap grey = glyphs.pixmap(size, 1.0, QIcon::Disabled);
    QPixmap blended(grey.size());
    blended.fill(Qt::transparent);
    QPainter painter(&blended);
    painter.setOpacity(0.5);
    painter.drawPixmap(0, 0, grey);
    painter.end();
    // Added in the icon's normal mode, which is the mode the paint asks for, so the style does not
    // grey the picture a second time.
    result.addPixmap(blended);
  }
  return result;
}

TALGraphicButton::TALGraphicButton(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  // A default skin's look gives the button colours and a font to paint with before any skin is
  // set.
  fLook = TALButtonSkin().Look(true, false, false);
}

void TALGraphicButton::SetCaption(const QString& caption) {
  // The early return matters beyond saving work: OnBeforePaint may set the caption during a paint,
  // and an unconditional update() would then schedule paints without end.
  if (caption == fCaption) return;
  fCaption = caption;
  updateGeometry();
  update();
}

void TALGraphicButton::SetActive(bool active) {
  if (active == fActive) return;
  fActive = active;
  update();
}

void TALGraphicButton::SetSkin(const TALButtonSkin* skin) {
  fSkin = skin;
  update();
}

void TALGraphicButton::SetImages(const QIcon& enabled, const QIcon& disabled) {
  fEnabledImages = enabled;
  fDisabledImages = disabled;
  update();
}

// A glyph chosen by the skin replaces this one at the next paint; when the look brings none, this
// one stays.
void TALGraphicButton::SetGlyph(const QIcon& glyph) {
  fGlyph = glyph;
  update();
}

void TALGraphicButton::SetBreakLongWords(bool value) {
  if (value == fBreakLongWords) return;
  fBreakLongWords = value;
  update();
}

int TALGraphicButton::CaptionHeight(const QFont& font, int width) const {
  if (fCaption.isEmpty()) return 0;
  const int lineWidth = std::max(1, width - 2 * kCaptionMarginX);
  int height = 0;
  if (fBreakLongWords) {
    QTextLayout layout(CaptionLines(fCaption), font);
    height = int(std::ceil(LayOutBrokenCaption(layout, lineWidth)));
  } else {
    // Only the height is used. The very tall rectangle keeps the wrapped text from being limited
    // vertically, whatever its position after centring.
    height = QFontMetrics(font).boundingRect(QRect(0, 0, lineWidth, 1 << 20), kCaptionFlags, fCaption).height();
  }
  return height + 2 * kCaptionMarginY;
}

void TALGraphicButton::ApplyButtonLook(const TButtonLook& look) {
  fLook = look;
  fHasLook = true;
  // The chosen glyph list is one the button was given; keep a copy, not the pointer.
  if (look.Glyphs) fGlyph = *look.Glyphs;
  // The pointer may refer to this button's own icons or to a caller's list, so the stored look
  // keeps none.
  fLook.Glyphs = nullptr;
  // Only a real change: a new font schedules another paint, and the skin is applied in every paint.
  const QFont wanted = FontSpecToQFont(look.Font);
  if (wanted != font()) setFont(wanted);
}

QSize TALGraphicButton::sizeHint() const {
  const QFontMetrics metrics(font());
  const int text = fCaption.isEmpty() ? 0 : metrics.horizontalAdvance(fCaption);
  // Reserves 16 pixels for a glyph and 4 for the gap before a caption. A caption 40 wide with a
  // glyph asks for 40 + 20 + 12 = 72 pixels, a glyph alone for 28.
  const int glyph = fGlyph.isNull() ? 0 : 16 + (text > 0 ? 4 : 0);
  return {std::max(text + glyph + 12, 24), std::max(metrics.height() + 8, 24)};
}

void TALGraphicButton::paintEvent(QPaintEvent*) {
  if (OnBeforePaint) OnBeforePaint();
  if (fSkin) {
    fSkin->HandleGraphicButton(*this, fActive, fEnabledImages.isNull() ? nullptr : &fEnabledImages,
                               fDisabledImages.isNull() ? nullptr : &fDisabledImages);
  }
  QPainter painter(this);
  const QRect area = rect();
  const QColor face = GraphicButtonColor(fLook.Color);
  if (fLook.UseGradient) {
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, face);
    gradient.setColorAt(1, GraphicButtonColor(fLook.GradientColor));
    painter.fillRect(area, gradient);
  } else {
    painter.fillRect(area, face);
  }
  painter.setPen(GraphicButtonColor(fLook.BorderColor));
  // A one pixel pen draws one column and row beyond the rectangle's size, so it is shrunk by 1: a
  // button 100 wide gets its right border in column 99, still inside.
  painter.drawRect(area.adjusted(0, 0, -1, -1));

  QRect content = area.adjusted(kCaptionMarginX, kCaptionMarginY, -kCaptionMarginX, -kCaptionMarginY);
  if (!fGlyph.isNull()) {
    // The glyph is square-bounded and at most 32 pixels: a button of 80 by 24 has a content area
    // of 74 by 20, giving a side of 20. The icon may return a smaller size than asked, so
    // placement uses the actual size.
    const int side = std::min({content.height(), content.width(), 32});
    const QSize available = fGlyph.actualSize(QSize(side, side));
    const QPixmap pixmap = fGlyph.pixmap(available, devicePixelRatioF());
    if (fCaption.isEmpty()) {
      // QRect::center() rounds down, which the added 1 evens out: content from 3 to 22 has centre
      // 12, so a 16 pixel glyph starts at 5 and leaves 2 pixels on both sides.
      const QRect target(content.center().x() - available.width() / 2 + 1,
                         content.center().y() - available.height() / 2 + 1, available.width(),
                         available.height());
      painter.drawPixmap(target, pixmap);
    } else {
      const QRect target(content.left(), content.center().y() - available.height() / 2 + 1,
                         available.width(), available.height());
      painter.drawPixmap(target, pixmap);
      content.setLeft(target.right() + 4);
    }
  }
  if (!fCaption.isEmpty()) {
    painter.setFont(font());
    painter.setPen(GraphicButtonColor(fLook.Font.Color));
    if (fBreakLongWords) {
      QTextLayout layout(CaptionLines(fCaption), font());
      const qreal height = LayOutBrokenCaption(layout, content.width());
      // Text taller than the content gives a negative offset and so overflows equally above and
      // below.
      layout.draw(&painter, QPointF(content.left(), content.top() + (content.height() - height) / 2));
    } else {
      painter.drawText(content, kCaptionFlags, fCaption);
    }
  }
}

void TALGraphicButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) fLeftDown = true;
  if (OnPress) OnPress(event->button(), event->modifiers());
  event->accept();
}

void TALGraphicButton::mouseReleaseEvent(QMouseEvent* event) {
  // Decided before the flag is cleared. Qt sends the release here even when the pointer was
  // dragged off, so the position check is what cancels such a click.
  const bool click = fLeftDown && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) fLeftDown = false;
  event->accept();
  if (click && isEnabled() && OnClick) OnClick();
}

void TALGraphicButton::enterEvent(QEnterEvent* event) {
  fHover = true;
  update();
  QWidget::enterEvent(event);
}

void TALGraphicButton::leaveEvent(QEvent* event) {
  fHover = false;
  update();
  QWidget::leaveEvent(event);
}

void TALGraphicButton::changeEvent(QEvent* event) {
  // The skin reads the enabled state only while painting, so a change needs a repaint to show.
  if (event->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(event);
}

}  // namespace velora
