/*
 * Draws playback progress bars and a few smaller pieces of player graphics, and loads and stores
 * the bar's options and colours. For a playlist item, DrawItemProgressBar gathers the cue times
 * and position into a state, DrawProgressBar chooses between direct and buffered painting, and
 * Paint decides whether a ramp bar, a main bar or both appear. Colours are loaded beforehand into
 * a TProgressBarColors that the caller holds. The drawing keeps no state between calls, so each
 * call repaints from its arguments.
 */
#include "gui/progress_bar_drawing.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "application/ini_configuration.h"
#include "model/audio_source.h"
#include "model/playlist_item.h"

namespace velora {

// Red is in the lowest byte: 0x336699 gives red 0x99, green 0x66 and blue 0x33. Anything above the
// low 24 bits is ignored and the result is opaque.
QColor ToQColor(TColor color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }
TColor FromQColor(const QColor& color) { return RGBToColor(color.red(), color.green(), color.blue()); }

TProgressBarOptions ReadGlobalProgressBarOptions(IConfiguration& config) {
  TProgressBarOptions options;
  for (int i = 0; i < TEnum<TProgressBarOption>::Count(); ++i) {
    const auto member = TProgressBarOption(i);
    if (config.ReadOnOff(ccGUI, QStringLiteral("ProgressBar"), TEnum<TProgressBarOption>::ToKey(member),
                         kDefaultGlobalProgressBarOptions.Contains(member))) {
      options.Include(member);
    }
  }
  return options;
}

// Writes the options that are off as well; if they were left out, the next read would fall back to
// their defaults.
void WriteGlobalProgressBarOptions(IConfiguration& config, TProgressBarOptions options) {
  for (int i = 0; i < TEnum<TProgressBarOption>::Count(); ++i) {
    const auto member = TProgressBarOption(i);
    config.WriteOnOff(ccGUI, QStringLiteral("ProgressBar"), TEnum<TProgressBarOption>::ToKey(member),
                      options.Contains(member));
  }
}

namespace {

// Runs parallel to ProgressBarColorKeys: entry i here receives the colour of key i. Both lists
// must change together, because the loading loop counts the keys and indexes this array.
QColor TProgressBarColors::*const kColorMembers[] = {
    &TProgressBarColors::Idle,   &TProgressBarColors::Border, &TProgressBarColors::IdleBorder,
    &TProgressBarColors::Elapsed, &TProgressBarColors::Remain, &TProgressBarColors::Outro,
    &TProgressBarColors::Ramp1,  &TProgressBarColors::Ramp2,  &TProgressBarColors::Ramp3,
    &TProgressBarColors::ElapsedRamp};

}  // namespace

QStringList ProgressBarColorKeys() {
  return {QStringLiteral("ProgressBarIdleColor"),    QStringLiteral("ProgressBarBorderColor"),
          QStringLiteral("ProgressBarIdleBorderColor"), QStringLiteral("ProgressBarElapsedColor"),
          QStringLiteral("ProgressBarRemainColor"),  QStringLiteral("ProgressBarOutroColor"),
          QStringLiteral("ProgressBarRamp1Color"),   QStringLiteral("ProgressBarRamp2Color"),
          QStringLiteral("ProgressBarRamp3Color"),   QStringLiteral("ProgressBarElapsedRampColor")};
}

void LoadProgressBarColors(IConfiguration& config, const QString& category, const QString& section,
                           TProgressBarColors& ioColors) {
  const QStringList keys = ProgressBarColorKeys();
  for (int i = 0; i < keys.size(); ++i) {
    QColor& color = ioColors.*kColorMembers[i];
    // The present colour is passed as the default, so a key that is not configured leaves it as it
    // was.
    color = ToQColor(config.ReadColor(category, section, keys[i], FromQColor(color)));
  }
}

// Each section starts from the result of the one before, so later sections override earlier ones
// and the list should run from general to specific.
void LoadProgressBarSkin(IConfiguration& config, const QString& category, const QStringList& sections,
                         TProgressBarColors& ioColors) {
  for (const QString& section : sections) LoadProgressBarColors(config, category, section, ioColors);
}

namespace {

// A rectangle with exclusive right and bottom edges, as the bar's arithmetic is written.
struct TEdges {
  int l, t, r, b;
  int Width() const { return r - l; }
};

// Empty or inverted edges draw nothing, which lets the callers compute edges without testing them
// first.
void Fill(QPainter& painter, TEdges e, const QColor& color) {
  if (e.r > e.l && e.b > e.t) painter.fillRect(QRect(e.l, e.t, e.r - e.l, e.b - e.t), color);
}

void FillAndFrame(QPainter& painter, TEdges e, const QColor& fill, const QColor& frame) {
  Fill(painter, e, fill);
  Fill(painter, {e.l, e.t, e.r, e.t + 1}, frame);
  Fill(painter, {e.l, e.b - 1, e.r, e.b}, frame);
  Fill(painter, {e.l, e.t, e.l + 1, e.b}, frame);
  Fill(painter, {e.r - 1, e.t, e.r, e.b}, frame);
}

// A share of a width in whole pixels, truncated towards zero; never negative.
int Share(int width, double part, double whole) {
  // Keeps a stretch of no length from causing a division by zero.
  if (whole <= 0) return 0;
  // A width of 98 with 30 of 120 gives 24.5 and so 24 pixels. The result has no upper limit, so
  // callers keep `part` within `whole`.
  return std::max(0, int(std::trunc(width * part / whole)));
}

// Paints in layers: remaining time, then outro, then elapsed time, which therefore covers a part
// of the outro already played. With a 102-pixel bar, cue-in 10, outro 100, end 130 and position
// 40, the inner width is 100, the outro starts at pixel 75 and the elapsed part takes 25.
void DrawMainBar(QPainter& painter, TEdges bar, const TProgressBarState& s, double end, double outro,
                 const TProgressBarColors& colors) {
  FillAndFrame(painter, bar, colors.Elapsed, colors.Border);
  const TEdges inner{bar.l + 1, bar.t + 1, bar.r - 1, bar.b - 1};
  Fill(painter, inner, colors.Remain);
  const double duration = end - s.CueIn;
  const double outroOffset = outro - s.CueIn;
  const double played = s.Position - s.CueIn;
  if (outroOffset < duration) {
    Fill(painter, {inner.l + Share(inner.Width(), outroOffset, duration), inner.t, inner.r, inner.b}, colors.Outro);
  }
  // Past the end the elapsed part stops at the full width; before the cue-in nothing is filled.
  if (played > 0 && duration > 0) {
    Fill(painter, {inner.l, inner.t, inner.l + Share(inner.Width(), std::min(played, duration), duration), inner.b},
         colors.Elapsed);
  }
}

void Paint(QPainter& painter, const TProgressBarState* s, TProgressBarOptions options,
           const TProgressBarColors& colors, TEdges all) {
  if (!s) {
    FillAndFrame(painter, all, colors.Idle, colors.IdleBorder);
    return;
  }
  const double end = s->End;
  // An outro that is unset or not before the end is replaced by the end, which DrawMainBar takes
  // as no outro.
  const double outro = (s->Outro > 0 && s->Outro < end) ? s->Outro : end;
  const QColor rampColors[3] = {colors.Ramp1, colors.Ramp2, colors.Ramp3};
  bool mainBar = true;
  TEdges mainEdges = all;
  if (options.Contains(pboRamp)) {
    const bool nearest = options.Contains(pboNearestRamp);
    double rampEnd = 0;
    double lastRamp = s->CueIn;
    QColor nearestColor = colors.Ramp1;
    for (int i = 0; i < 3; ++i) {
      const double ramp = s->Ramp[i];
      if (ramp <= 0) continue;
      // Nearest mode looks for the next ramp after the position and the last one passed. With
      // cue-in 0, ramps 5, 12 and 20 and position 8 the stretch runs from 5 to 12 in the second
      // ramp's colour. Otherwise only the furthest ramp counts.
      if (nearest) {
        if (ramp > s->Position && (rampEnd == 0 || ramp < rampEnd)) {
          rampEnd = ramp;
          nearestColor = rampColors[i];
        }
        if (ramp <= s->Position && ramp > lastRamp) lastRamp = ramp;
      } else {
        rampEnd = std::max(rampEnd, ramp);
      }
    }
    const double rampLimit = std::min(end, rampEnd);
    // Once the last ramp is passed, or when none is set, this fails and the main bar takes the
    // whole height, even with pboSplit.
    if (s->Position < rampLimit && rampLimit > s->CueIn) {
      const bool split = options.Contains(pboSplit);
      const int height = all.b - all.t;
      const TEdges rampBar{all.l, all.t, all.r, split ? all.t + height / 2 + 1 : all.b};
      mainBar = split;
      // Both bars share one pixel row as their common border: at height 20 the ramp bar has rows 0
      // to 10 and the main bar rows 10 to 19.
      mainEdges = {all.l, rampBar.b - 1, all.r, all.b};
      FillAndFrame(painter, rampBar, colors.ElapsedRamp, colors.Border);
      // The left edge stays on the border column, which is why the fills below start at x + 1.
      // With x at innerWidth the fill is empty.
      const TEdges inner{rampBar.l, rampBar.t + 1, rampBar.r - 1, rampBar.b - 1};
      const int innerWidth = all.Width() - 2;
      if (nearest) {
        const int x = Share(innerWidth, s->Position - lastRamp, rampLimit - lastRamp);
        Fill(painter, {inner.l + x + 1, inner.t, inner.r, inner.b}, nearestColor);
      } else {
        // Measured from the cue-in like the main bar, so both bars agree on the played stretch.
        const double span = rampLimit - s->CueIn;
        auto xAt = [&](double at) { return Share(innerWidth, std::min(at, rampLimit) - s->CueIn, span); };
        int x = xAt(s->Position);
        double last = s->CueIn;
        // Each ramp paints to the right edge and the next one paints over the rest. With cue-in 0,
        // ramps 5, 10 and 20, position 8 and an inner width of 100, x starts at 40; the second
        // ramp's colour remains from 40 to 50 and the third's from 50 on. Ramps that are unset or
        // not later than the previous one are skipped.
        for (int i = 0; i < 3; ++i) {
          if (s->Ramp[i] <= last) continue;
          Fill(painter, {inner.l + x + 1, inner.t, inner.r, inner.b}, rampColors[i]);
          x = xAt(std::max(s->Position, s->Ramp[i]));
          last = s->Ramp[i];
        }
      }
    }
  }
  if (mainBar) DrawMainBar(painter, mainEdges, *s, end, outro, colors);
}

}  // namespace

void DrawProgressBar(const TProgressBarState* state, bool doubleBuffered, TProgressBarOptions options,
                     const TProgressBarColors& colors, const QRect& rect, QPainter& painter) {
  if (rect.width() <= 0 || rect.height() <= 0) return;
  if (!doubleBuffered) {
    // Adds the width and height because QRect's right() and bottom() lie one pixel short of the
    // exclusive edges used here.
    Paint(painter, state, options, colors, {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()});
    return;
  }
  QImage buffer(rect.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it must be cleared before painting.
  buffer.fill(Qt::transparent);
  {
    // The inner block ends this painter before the buffer is drawn.
    QPainter bufferPainter(&buffer);
    Paint(bufferPainter, state, options, colors, {0, 0, rect.width(), rect.height()});
  }
  painter.drawImage(rect.topLeft(), buffer);
}

// Zero or negative ramp and outro times may be passed on as they are, since Paint treats them as
// unset.
TProgressBarState ItemProgressBarState(IPlaylistItem& item, double position) {
  TProgressBarState state;
  state.Position = position;
  state.CueIn = item.GetCuePosition(ptCueIn);
  state.End = item.GetEffectiveDisplayEnd();
  state.Outro = item.GetCuePosition(ptOutro);
  state.Ramp[0] = item.GetCuePosition(ptRamp1);
  state.Ramp[1] = item.GetCuePosition(ptRamp2);
  state.Ramp[2] = item.GetCuePosition(ptRamp3);
  return state;
}

void DrawItemProgressBar(const Ref<IPlaylistItem>& item, const Ref<IAudioSource>& source,
                         TProgressBarOptions options, const TProgressBarColors& colors, const QRect& rect,
                         QPainter& painter) {
  // Without a cueable item and a cueable source there is no position to show, so the idle bar is
  // drawn.
  if (!item || !source || !item->IsCueable() || !source->IsCueable()) {
    DrawProgressBar(nullptr, true, options, colors, rect, painter);
    return;
  }
  const TProgressBarState state = ItemProgressBarState(*item, source->GetPosition());
  DrawProgressBar(&state, true, options, colors, rect, painter);
}

// Twelve spokes run from half of `size` to `size` around the centre. Their greys go from 32 to 164
// in steps of 12, and raising `step` by one moves each shade one spoke counter-clockwise. `step`
// must not be negative, or the remainder and the grey could be too.
void DrawBusyIndicator(QPainter& painter, QPoint centre, int size, int step) {
  painter.save();
  for (int i = 0; i < 12; ++i) {
    const int grey = ((step + i) % 12) * 12 + 32;
    QPen pen(QColor(grey, grey, grey));
    pen.setWidth(std::max(1, size / 6));
    painter.setPen(pen);
    const double angle = (12 - i) * 30.0 * M_PI / 180.0;
    const double c = std::cos(angle), sn = std::sin(angle);
    // Screen y grows downwards: a positive angle turns counter-clockwise as on paper.
    painter.drawLine(QPointF(centre.x() + c * size / 2.0, centre.y() - sn * size / 2.0),
                     QPointF(centre.x() + c * size, centre.y() - sn * size));
  }
  painter.restore();
}

void DrawTextCentered(QPainter& painter, const QRect& rect, const QString& text) {
  const QFontMetrics metrics(painter.font());
  // Text wider than the rectangle gets a negative offset and sticks out equally on both sides.
  const int x = rect.left() + (rect.width() - metrics.horizontalAdvance(text)) / 2;
  const int y = rect.top() + (rect.height() - metrics.height()) / 2;
  // drawText expects the baseline, hence the ascent added to the top edge.
  painter.drawText(x, y + metrics.ascent(), text);
}

// `y` is the top of the text, not its baseline. The caller sets pen and brush beforehand.
void DrawOutlinedText(QPainter& painter, int x, int y, const QString& text) {
  QPainterPath path;
  path.addText(x, y + QFontMetrics(painter.font()).ascent(), painter.font(), text);
  painter.drawPath(path);  // stroked with the pen, filled with the brush
}

// Scales the HSL lightness and keeps the alpha. A factor of 1 changes nothing, large factors end
// at white, and black stays black because its lightness is 0.
QColor AdjustColorBrightness(const QColor& color, double factor) {
  float h, s, l, a;
  color.getHslF(&h, &s, &l, &a);
  return QColor::fromHslF(h, s, std::clamp(float(l * factor), 0.0f, 1.0f), a).toRgb();
}

// The weights sum to 1, so the result runs from 0 for black to 255 for white; pure green gives
// about 195.
double ColorLuminance(const QColor& color) {
  const double r = color.red(), g = color.green(), b = color.blue();
  return std::sqrt(0.299 * r * r + 0.587 * g * g + 0.114 * b * b);
}

}  // namespace velora
