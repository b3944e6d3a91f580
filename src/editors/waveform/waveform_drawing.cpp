/*
 * Draws a playlist item's waveform with its envelope, fades, position line and cue markers, and
 * renders the time ruler into an image of its own. A TWaveformSkin starts with built-in colours,
 * fonts and line widths, LoadSkin overlays configured ones, and both drawings read their look from
 * it. DrawWaveform keeps nothing between calls: peaks, scroll time, resolution and any temporary
 * marker or envelope come in as arguments. Two helpers convert between decibels and pixel
 * distances from the centre line. TWaveformTimelineBitmap keeps its image, which needs a width and
 * a height before a ruler can appear in it.
 */
#include "editors/waveform/waveform_drawing.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "application/ini_configuration.h"
#include "framework/conversions.h"
#include "framework/exception.h"
#include "gui/progress_bar_drawing.h"
#include "model/cue_data.h"
#include "model/envelope.h"
#include "model/item_helpers.h"
#include "model/multi_playlist.h"
#include "model/playlist_item.h"

namespace velora {

// Indexed by TCuePositionType, so the entries must follow the order of that enum. True puts a
// marker's texts to the right of its line, false to the left. An entry left out at the end would
// silently count as false.
const std::array<bool, ptAnchor + 1> CueLabelRightOfMarker = {
    true,   // ptCueIn
    true,   // ptFadeIn
    true,   // ptRamp1
    true,   // ptRamp2
    true,   // ptRamp3
    false,  // ptHookIn
    true,   // ptHookFade
    true,   // ptHookOut
    false,  // ptLoopIn
    true,   // ptLoopOut
    false,  // ptOutro
    false,  // ptStartNext
    false,  // ptFadeOut
    false,  // ptFadeEnd
    false,  // ptCueOut
    false,  // ptAnchor
};

namespace {

constexpr TColor kSystemButtonFace = TColor(0xFF00000F);
const QString kMarkerTimeFormat = QStringLiteral("hh:n!n:ss.zzz");

TFontSpec ArialSpec(int size, int style, TColor color) {
  TFontSpec spec;
  spec.Name = QStringLiteral("Arial");
  spec.Size = size;
  spec.Style = style;
  spec.Color = color;
  return spec;
}

// A vertical line of `width` pixels' breadth around column x, rows y1..y2 both included.
void VLine(QPainter& p, int x, int y1, int y2, int width, const QColor& color) {
  if (y2 < y1) std::swap(y1, y2);
  // A skin width of zero or less still gives a visible line. An even width leans to the left: 2
  // covers columns x - 1 and x.
  width = std::max(width, 1);
  p.fillRect(x - width / 2, y1, width, y2 - y1 + 1, color);
}

// Text with the background colour behind it, starting at `left`, its cell's top at y.
void DrawOpaqueText(QPainter& p, int left, int y, const QString& text, const QColor& background) {
  // Measuring against the painter's own device makes the filled cell match the text at that
  // device's resolution.
  const QFontMetrics metrics(p.font(), p.device());
  const QRect cell(left, y, metrics.horizontalAdvance(text), metrics.height());
  p.fillRect(cell, background);
  p.drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

int TextWidth(QPainter& p, const QString& text) { return QFontMetrics(p.font(), p.device()).horizontalAdvance(text); }

}  // namespace

// These defaults are also what LoadSkin hands over as the current values, so the constructor has
// to fill each entry before any configuration is read.
TWaveformSkin::TWaveformSkin() {
  const auto set = [this](TWaveformColor c, TColor value) { Colors[c] = value; };
  set(wcInactive, 0x808080);
  set(wcInactiveBorder, 0x808080);
  set(wcBackground, 0x000000);
  set(wcNormal, 0x60AE27);
  set(wcFocused, 0x71CC2E);
  set(wcCue, 0x503E2C);
  set(wcPlayed, 0x503E2C);
  set(wcCueData, 0xFFFFFF);
  set(wcPosition, 0xC0C0C0);
  set(wcEnvelope, 0x808080);
  set(wcEnvelopeLine, 0xC0C0C0);
  set(wcEnvelopeBox, 0xFFFFFF);
  set(wcTimeline, 0xFFFFFF);
  set(wcTimelineBackground, 0x000000);
  set(wcTitleBackground, 0x000000);
  set(wcEmptySpace, kSystemButtonFace);
  set(wcTitleDivider, 0xFFFFFF);
  set(wcTimelineDivider, 0xFFFFFF);
  set(wcWaveformDivider, 0x000000);
  Fonts[wfCuePosition] = ArialSpec(8, 1, clBlack);
  Fonts[wfTimeline] = ArialSpec(6, 0, 0xC0C0C0);
  Fonts[wfTitle] = ArialSpec(8, 0, 0xFFFFFF);
  Fonts[wfPadding] = ArialSpec(8, 0, 0xFFFFFF);
  Dimensions[wdEnvelopeLineWidth] = 2;
  Dimensions[wdPositionLineWidth] = 2;
  Dimensions[wdCueMarkerLineWidth] = 1;
  Dimensions[wdFadeLineWidth] = 1;
}

// Each current value goes in as the default for its own key, so calls build on one another: a
// second section list refines what the first one loaded. Colour and font keys end in "Color" and
// "Font", while dimension keys are the prefix and the enum key alone.
void TWaveformSkin::LoadSkin(IConfiguration& iConfig, const QString& iCategory, const QStringList& iSections,
                             const QString& iPrefix) {
  for (int i = 0; i < int(Colors.size()); ++i)
    Colors[i] = iConfig.ReadColorEx(iCategory, iSections,
                                    iPrefix + TEnum<TWaveformColor>::ToKey(TWaveformColor(i)) + QStringLiteral("Color"),
                                    Colors[i]);
  for (int i = 0; i < int(Fonts.size()); ++i)
    iConfig.ReadFontEx(iCategory, iSections,
                       iPrefix + TEnum<TWaveformFont>::ToKey(TWaveformFont(i)) + QStringLiteral("Font"), Fonts[i]);
  for (int i = 0; i < int(Dimensions.size()); ++i)
    Dimensions[i] = iConfig.ReadIntegerEx(iCategory, iSections,
                                          iPrefix + TEnum<TWaveformDimension>::ToKey(TWaveformDimension(i)),
                                          Dimensions[i]);
}

QFont TWaveformSkin::Font(TWaveformFont iFont) const {
  const TFontSpec& spec = Fonts[iFont];
  QFont font(spec.Name.isEmpty() ? QStringLiteral("Arial") : spec.Name);
  // A size of zero or less falls back to 8 points, as an empty name falls back to Arial above.
  font.setPointSize(spec.Size > 0 ? spec.Size : 8);
  // Style is a set of bits: 1 bold, 2 italic, 4 underline, 8 strike-out. A value of 5 is bold and
  // underlined.
  font.setBold(spec.Style & 1);
  font.setItalic(spec.Style & 2);
  font.setUnderline(spec.Style & 4);
  font.setStrikeOut(spec.Style & 8);
  // Whole pixels like the columns, so that a picture looks the same on every screen.
  font.setStyleStrategy(QFont::NoAntialias);
  // The same glyphs at every scale factor too: with a scale factor Qt otherwise drops the hinting,
  // and a small unhinted glyph drawn in whole pixels loses its curves ("0" turns into "D").
  font.setHintingPreference(QFont::PreferVerticalHinting);
  return font;
}

// ColorToRGB comes first because an entry may be a system colour, as wcEmptySpace is by default,
// and not a plain RGB value.
QColor TWaveformSkin::Color(TWaveformColor iColor) const { return ToQColor(ColorToRGB(Colors[iColor])); }

// Gives the distance in pixels from the centre line, the same for the upper and the lower half. In
// a rectangle 100 high, 0 dB gives 50, and anything louder is clamped to that edge.
int DbToEnvelopeOffset(const QRect& iRect, double iDB) {
  const double linear = std::clamp(double(DBToLinear(float(iDB))), 0.0, 1.0);
  return int(std::trunc(iRect.height() / 2.0 * linear));
}

// The way back from a pointer row to decibels. With top 0 and height 100, row 25 in the upper half
// is 25 from the centre, so the linear value is 0.5. A row on the other side of the centre clamps
// to distance 0 and gives the value for silence, as does a rectangle too low to have a half.
double EnvelopeOffsetToDb(const QRect& iRect, int iY, bool iBelow) {
  const int half = iRect.height() / 2;
  if (half <= 0) return LinearToDB(0);
  const int centre = iRect.top() + half;
  int d = iY - centre;
  if (!iBelow) d = -d;
  return LinearToDB(float(std::clamp(d, 0, half)) / float(half));
}

// Paints in layers, so the order matters: background, columns, envelope, position line, cue-data
// markers, then the standard markers on top. iOffset is the time at canvas column 0 and
// iResolution the number of pixels per unit of time.
void DrawWaveform(const Ref<IInstanceData>& iInstance, QPainter& iCanvas, const QRect& iRect, TWaveformOptions iOptions,
                  const TWaveformSkin& iSkin, const Ref<IPlaylistItem>& iItem, TTimeValue iOffset,
                  long double iResolution, TTimeValue iPosition, bool iFocused, TTimeValue iTempPosition,
                  TCuePositionType iTempType, const Ref<IEnvelope>& iTempEnvelope, const TSingleArray& iPeaks) {
  // There must be exactly one peak per pixel column, as the column loop indexes iPeaks by x. The
  // check stands before save(), so the exception leaves the painter untouched.
  if (qsizetype(iPeaks.size()) != iRect.width())
    throw EMessage(QStringLiteral("Data array length does not match drawing rect size"));
  iCanvas.save();
  // The destructor pairs the save() above with a restore() on each of the early returns below and
  // when something throws.
  struct TRestore {
    QPainter& p;
    ~TRestore() { p.restore(); }
  } restore{iCanvas};
  iCanvas.setRenderHint(QPainter::Antialiasing, false);
  // Without a cueable item, a resolution or a duration, this plain fill is the whole picture. The
  // resolution check also keeps xToTime from dividing by zero.
  iCanvas.fillRect(iRect, iSkin.Color(wcInactive));
  if (!iItem || !iItem->IsCueable() || iResolution == 0) return;
  const TTimeValue duration = iItem->GetDuration();
  if (duration == 0) return;

  // Times off the int range (huge zoom, far-away markers) give -1: simply not visible.
  const auto timeToX = [&](TTimeValue t) {
    const long double x = std::trunc((static_cast<long double>(t) - iOffset) * iResolution);
    if (!std::isfinite(double(x)) || x > INT_MAX || x < INT_MIN) return -1;
    return int(x);
  };
  const auto xToTime = [&](int x) { return TTimeValue(x / iResolution + iOffset); };

  // A temporary envelope replaces the item's own one for the whole picture, columns included, so
  // an edit shows its effect before it is stored.
  Ref<IEnvelope> envelope = iTempEnvelope ? iTempEnvelope : iItem->GetVolumeEnvelope();
  std::vector<TTimeValue> pointPositions;
  std::vector<float> pointValues;
  if (envelope) envelope->GetSortedPoints(pointPositions, pointValues);

  // Stays in force until the function returns, so the later reads of the item, down to its cue
  // data and parts, fall under it too.
  TReadScope read(*iItem);
  TCuePositions cue{};
  for (int t = 0; t <= ptAnchor; ++t) cue[t] = iItem->GetCuePosition(TCuePositionType(t));
  // Overriding the copy, and not the item, lets everything derived below follow the temporary
  // marker: the fade end, the gains, the colours and the labels. A negative position means there
  // is none.
  if (iTempPosition >= 0) cue[iTempType] = iTempPosition;
  const TTimeValue fadeEnd = GetFadeEndPosition(iInstance, cue, iItem->GetFadeDuration(), duration);
  const TTimeValue fadeOut = cue[ptFadeOut];
  const TTimeValue cueIn0 = std::max<TTimeValue>(cue[ptCueIn], 0);
  TTimeValue fadeIn = cue[ptFadeIn];
  // A fade-in that does not lie after the cue-in has no length. Zero switches off both its gain
  // ramp and its wedge, and keeps the ramp's divisor above zero.
  if (!(fadeIn > cueIn0)) fadeIn = 0;
  const float amplification = iItem->GetAmplification();

  // The part of the rectangle between time 0 and the end of the item. Columns outside keep the
  // inactive colour, and an item scrolled out of view gives an empty area.
  const int areaLeft = std::max(timeToX(0), iRect.left());
  const int areaRight = std::min(timeToX(duration), iRect.left() + iRect.width());
  const QRect area(areaLeft, iRect.top(), std::max(areaRight - areaLeft, 0), iRect.height());
  iCanvas.fillRect(area, iSkin.Color(wcBackground));
  const int h = area.height();
  const int centre = area.top() + h / 2;

  // The columns: the attenuated waveform over a dimmed copy of the unattenuated one.
  const bool useEnvelope = iOptions.Contains(woVolumeEnvelope) && envelope;
  // Draws one column for a level w around the centre. With top 0 and h = 100, w = 0.5 fills rows
  // 25 to 74. Silence still fills row 50, because y2 is at least centre + 1, so a quiet passage
  // shows as a thin line. A negative w swaps the ends and fills below the centre only: -0.5 gives
  // rows 52 to 75.
  const auto column = [&](int x, float w, const QColor& color) {
    const int y1 = area.top() + int(std::trunc(h / 2.0 * (1 - w)));
    const int y2 = std::max(centre + 1, area.top() + int(std::trunc(h / 2.0 * (1 + w))));
    if (y2 > y1)
      iCanvas.fillRect(x, y1, 1, y2 - y1, color);
    else if (y1 > y2)
      iCanvas.fillRect(x, y2 + 1, 1, y1 - y2, color);
  };
  const auto dimmed = [](const QColor& c) { return QColor(c.red() / 3, c.green() / 3, c.blue() / 3); };
  const QColor colorCue = iSkin.Color(wcCue), colorPlayed = iSkin.Color(wcPlayed),
               colorInside = iSkin.Color(iFocused ? wcFocused : wcNormal);
  for (int x = areaLeft; x < areaRight; ++x) {
    const TTimeValue p = xToTime(x);
    // Envelope value and amplification are both in decibels, so they are added before the
    // conversion to a linear factor.
    float g = DBToLinear(useEnvelope ? envelope->GetValueAtPosition(p, duration) + amplification : amplification);
    // A linear ramp from the cue-in to the fade-in marker, silent up to the cue-in. With cue-in 2
    // and fade-in 6, time 3 gets a quarter of the gain.
    if (fadeIn > 0 && p < fadeIn) g = p > cueIn0 ? float(g * (p - cueIn0) / (fadeIn - cueIn0)) : 0.f;
    // The mirror image: with fade-out 100 and fade end 110, time 105 gets half the gain. Testing p
    // against fadeEnd first means the division is reached only when fadeEnd lies after fadeOut.
    if (fadeOut > 0 && p >= fadeOut)
      g = p >= fadeEnd ? 0.f : float(g * (1 - (p - fadeOut) / (fadeEnd - fadeOut)));
    const QColor* color = &colorInside;
    // Being outside the cue range wins over having been played. A cue-out of 0 or less counts as
    // not set, so nothing is then cut off at the end.
    if (p < cue[ptCueIn] || (cue[ptCueOut] > 0 && p >= cue[ptCueOut]))
      color = &colorCue;
    else if (iOptions.Contains(woCurrentPositionColor) && iPosition > 0 && p < iPosition)
      color = &colorPlayed;
    const float v = std::clamp(iPeaks[size_t(x - iRect.left())], -2.f, 2.f);
    // The dimmed column goes first, and only when the gain lowers the level, as otherwise the
    // bright one would hide it. With h = 100, peak 0.5 and gain 0.5, the dim column fills rows 25
    // to 74 and the bright one rows 37 to 61.
    if (g < 1) column(x, v, dimmed(*color));
    column(x, v * g, *color);
  }

  if (iOptions.Contains(woVolumeEnvelope) && envelope) {
    iCanvas.setPen(QPen(iSkin.Color(wcEnvelopeLine), iSkin.Dimensions[wdEnvelopeLineWidth]));
    iCanvas.setBrush(iSkin.Color(wcEnvelope));
    const int d0 = DbToEnvelopeOffset(area, 0);
    // One polygon above the centre and its mirror below. Each starts and ends at the 0 dB
    // distance, so the closing edge runs along 0 dB and the filled part is what the envelope takes
    // away.
    for (const int sign : {-1, 1}) {
      QPolygon polygon;
      polygon << QPoint(timeToX(0), centre + sign * d0);
      for (size_t i = 0; i < pointPositions.size(); ++i)
        polygon << QPoint(timeToX(pointPositions[i]), centre + sign * DbToEnvelopeOffset(area, pointValues[i]));
      polygon << QPoint(timeToX(duration), centre + sign * d0);
      iCanvas.drawPolygon(polygon);
    }
    // The boxes come after both polygons, so that no fill covers them. QRect includes both corner
    // points, which makes a box 4 columns wide and 5 rows high.
    for (size_t i = 0; i < pointPositions.size(); ++i) {
      const int x = timeToX(pointPositions[i]);
      const int d = DbToEnvelopeOffset(area, pointValues[i]);
      for (const int y : {centre - d, centre + d})
        iCanvas.fillRect(QRect(QPoint(x - 1, y - 2), QPoint(x + 2, y + 2)), iSkin.Color(wcEnvelopeBox));
    }
    iCanvas.setBrush(Qt::NoBrush);
  }

  if (iOptions.Contains(woCurrentPositionLine))
    VLine(iCanvas, timeToX(iPosition), area.top(), area.bottom(), iSkin.Dimensions[wdPositionLineWidth],
          iSkin.Color(wcPosition));

  iCanvas.setFont(iSkin.Font(wfCuePosition));
  // Everything from here on hangs on woCueData, the fade wedges included, whatever woFadeEnvelope
  // says.
  if (!iOptions.Contains(woCueData)) return;
  const int th = QFontMetrics(iCanvas.font(), iCanvas.device()).height();
  const QColor background = iSkin.Color(wcBackground);
  const int captionTop = area.top() + 1;
  // QRect's bottom() is the last row inside, hence the + 1. With top 0, height 100 and th 12, the
  // text starts at row 86 and leaves two rows free below.
  const int timeTop = area.bottom() + 1 - th - 2;

  // Where the standard markers' captions and times go; the cue-data captions keep clear of them.
  struct TMarkerLabel {
    QRect cell;
    QString text;
  };
  std::vector<std::pair<int, std::vector<TMarkerLabel>>> standardMarkers;
  std::vector<QRect> taken;
  for (int t = 0; t <= ptAnchor; ++t) {
    // Position 0 counts as not set, so a marker at the very start gets neither a line nor a label.
    if (!(cue[t] > 0)) continue;
    const int x = timeToX(cue[t]);
    std::vector<TMarkerLabel> labels;
    const auto label = [&](int y, const QString& text) {
      const int width = TextWidth(iCanvas, text);
      // Four pixels stay free between line and text. At x = 100, a text 40 wide starts at 104 on
      // the right or at 56 on the left.
      const int left = CueLabelRightOfMarker[t] ? x + 4 : x - 4 - width;
      labels.push_back({QRect(left, y, width, th), text});
      taken.push_back(labels.back().cell);
    };
    if (iOptions.Contains(woCueDataLabel)) label(captionTop, TEnum<TCuePositionType>::ToCaption(TCuePositionType(t)));
    if (iOptions.Contains(woCueDataPosition)) label(timeTop, FormatTimeValue(kMarkerTimeFormat, true, cue[t]));
    standardMarkers.push_back({t, std::move(labels)});
  }
  // A cue-data text that would cover a standard one moves a row inwards (down for captions, up
  // for times) while there is room, and is drawn first, so the standard texts stay on top.
  const auto freeCell = [&](int left, int y, const QString& text, int step) {
    QRect cell(left, y, TextWidth(iCanvas, text), th);
    const auto covers = [&](const QRect& r) {
      return std::any_of(taken.begin(), taken.end(), [&](const QRect& t) { return t.intersects(r); });
    };
    while (covers(cell) && cell.translated(0, step).top() >= area.top() &&
           cell.translated(0, step).bottom() <= area.bottom())
      cell.translate(0, step);
    return cell;
  };

  // Cue-data entries and the parts of an aggregated item: white markers over the whole rectangle.
  const QColor cueDataColor = iSkin.Color(wcCueData);
  const auto cueDataMarker = [&](TTimeValue position, const QString& text) {
    const int x = timeToX(position);
    VLine(iCanvas, x, iRect.top(), iRect.bottom(), iSkin.Dimensions[wdCueMarkerLineWidth], cueDataColor);
    iCanvas.setPen(cueDataColor);
    if (iOptions.Contains(woCueDataLabel)) {
      const QRect cell = freeCell(x + 4, iRect.top() + 1, text, th);
      DrawOpaqueText(iCanvas, cell.left(), cell.top(), text, background);
    }
    if (iOptions.Contains(woCueDataPosition)) {
      const QString time = FormatTimeValue(kMarkerTimeFormat, true, position);
      const QRect cell = freeCell(x + 4, iRect.bottom() + 1 - th - 2, time, -th);
      DrawOpaqueText(iCanvas, cell.left(), cell.top(), time, background);
    }
  };
  if (Ref<ICueData> cueData = iItem->GetCueData()) {
    TReadScope readCueData(*cueData);
    for (int i = 0; i < cueData->GetCount(); ++i)
      if (Ref<ICueDataItem> entry = cueData->GetItem(i)) cueDataMarker(entry->GetPosition(), entry->GetParameters());
  }
  // Only the parts already cached are shown; with no cached list the item simply has no part
  // markers.
  if (auto aggregated = std::dynamic_pointer_cast<IAggregatedPlaylistItem>(iItem))
    if (Ref<IMultiPlaylist> parts = aggregated->GetCachedMultiPlaylist()) {
      TReadScope readParts(*parts);
      for (int i = 0; i < parts->GetCount(); ++i) {
        Ref<IPlaylistItem> part = parts->GetItem(i);
        Ref<IMultiPlaylistItemMetadata> metadata = parts->GetMultiMetadata(i);
        if (!part || !metadata) continue;
        // The marker goes where the part's cue-in falls on the whole item's time scale: a part at
        // offset 180 with cue-in 2 is marked at 182. A part that is not cueable is marked at its
        // offset.
        const TTimeValue partCueIn = part->IsCueable() ? part->GetCuePosition(ptCueIn) : 0;
        cueDataMarker(metadata->GetOffset() + partCueIn, part->GetTitle());
      }
    }

  for (const auto& [t, labels] : standardMarkers) {
    const auto markerType = TCuePositionType(t);
    const QColor color = ToQColor(ColorToRGB(GetCuePositionColor(GetCuePositionCategory(markerType))));
    const int x = timeToX(cue[t]);
    VLine(iCanvas, x, area.top(), area.bottom(), iSkin.Dimensions[wdCueMarkerLineWidth], color);
    const QPoint middleFrom(x, area.top()), middleTo(x, area.bottom());
    // Two lines from the ends of the marker meet at half height at `tip`, sketching how the level
    // closes. A fade-out points right to the fade end, a fade-in left to the cue-in.
    const auto wedge = [&](TTimeValue tip, int width) {
      iCanvas.setPen(QPen(color, std::max(width, 1)));
      const QPoint point(timeToX(tip), area.top() + int(std::trunc(h / 2.0)));
      iCanvas.drawLine(middleFrom, point);
      iCanvas.drawLine(point, middleTo);
    };
    if (markerType == ptFadeOut && iOptions.Contains(woFadeEnvelope) && fadeOut < fadeEnd)
      wedge(fadeEnd, iSkin.Dimensions[wdFadeLineWidth]);
    if (markerType == ptFadeIn && iOptions.Contains(woFadeEnvelope) && fadeIn > 0)
      wedge(cueIn0, iSkin.Dimensions[wdCueMarkerLineWidth]);
    iCanvas.setPen(color);
    for (const TMarkerLabel& label : labels)
      DrawOpaqueText(iCanvas, label.cell.left(), label.cell.top(), label.text, background);
  }
}

// Picks the time between labels, at least one and a half label widths apart, so neighbours don't
// touch. iResolution must not be zero. With labels 60 wide and 10 pixels per second, 9 seconds are
// needed and 10 are used. From an hour up, any whole number of hours will do.
double TimelineStep(int iLabelWidth, long double iResolution) {
  const float s = float(iLabelWidth * 1.5L / iResolution);
  if (s >= 3600) return std::ceil(s / 3600) * 3600.0;
  // Goes up to the next divisor of `whole`, so that labels also fall on each full minute, hour or
  // second. For 400 seconds, 7 minutes become 10; for 0.0225 seconds, 23 milliseconds become 25.
  const auto roundUp = [](int i, int whole) {
    i = std::max(i, 1);
    while (i < whole && whole % i != 0) ++i;
    return i;
  };
  if (s >= 60) return roundUp(int(std::ceil(s / 60)), 60) * 60.0;
  if (s < 1) return roundUp(int(std::ceil(s * 1000)), 1000) / 1000.0;
  return roundUp(int(std::ceil(s)), 60);
}

void TWaveformTimelineBitmap::Resize(int iWidth, int iHeight) {
  fWidth = std::max(iWidth, 0);
  fHeight = std::max(iHeight, 0);
  // An unchanged size keeps the image and its pixels; any other size starts again with a black
  // one.
  if (fImage.width() == fWidth && fImage.height() == fHeight) return;
  // An empty size keeps a null image; the sizes are kept apart so neither is lost meanwhile.
  fImage = QImage(fWidth, fHeight, QImage::Format_RGB32);
  if (!fImage.isNull()) fImage.fill(Qt::black);
}

void TWaveformTimelineBitmap::SetWidth(int iWidth) { Resize(iWidth, fHeight); }

int TWaveformTimelineBitmap::AdjustHeight(const TWaveformSkin& iSkin) {
  // The font is measured for an image, the kind of device the ruler is drawn on. The 4 extra rows
  // are for the tick marks above the labels and must match the 4 used in DrawTimeline.
  const QImage probe(1, 1, QImage::Format_RGB32);
  Resize(fWidth, QFontMetrics(iSkin.Font(wfTimeline), &probe).height() + 4);
  return fHeight;
}

void TWaveformTimelineBitmap::DrawEmpty(const TWaveformSkin& iSkin, bool iActive) {
  if (!fImage.isNull()) fImage.fill(iSkin.Color(iActive ? wcTimelineBackground : wcInactive));
}

void TWaveformTimelineBitmap::DrawTimeline(const TWaveformSkin& iSkin, long double iResolution, int iDrawOffset,
                                           TTimeValue iCurrentPosition, TTimeValue iPlaybackOffset) {
  DrawEmpty(iSkin, true);
  if (iResolution == 0 || fImage.isNull()) return;
  QPainter p(&fImage);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setFont(iSkin.Font(wfTimeline));
  const QColor color = iSkin.Color(wcTimeline);
  p.setPen(color);
  const QFontMetrics metrics(p.font(), &fImage);
  // Room for a minus sign is needed only with a playback offset, which moves the ruler's zero to
  // the right and so brings times below zero into view.
  const int labelWidth =
      metrics.horizontalAdvance(iPlaybackOffset > 0 ? QStringLiteral("-00:00:00.000") : QStringLiteral("00:00:00.000"));
  const double step = TimelineStep(labelWidth, iResolution);
  const QString pattern = step < 1 ? QStringLiteral("hh:n!n:ss.zzz") : QStringLiteral("hh:n!n:ss");
  // The times at the left and right edges. With 10 pixels per second, scroll offset 50, width 200
  // and no playback offset, they are 5 and 25; a step of 10 then gives labels at 10 and 20, in
  // columns 50 and 150.
  const long double first = iDrawOffset / iResolution - iPlaybackOffset;
  const long double last = (fImage.width() + iDrawOffset) / iResolution - iPlaybackOffset;
  // Whole steps from the label before the visible range on, so every label sits on a multiple.
  for (long double k = std::trunc((first - step) / step);; k += 1) {
    const long double t = k * step;
    if (!(t < last)) break;
    if (t < first) continue;
    const int x = int(std::trunc(iResolution * (t + iPlaybackOffset) - iDrawOffset));
    p.fillRect(x, 0, 1, 4, color);
    QString label = FormatTimeValue(pattern, true, TTimeValue(t));
    if (t < 0) label.prepend(QLatin1Char('-'));
    const int width = metrics.horizontalAdvance(label);
    p.drawText(QRect(x - width / 2, 4, width, metrics.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
               label);
  }
  // A negative position means there is none to show.
  if (iCurrentPosition >= 0) {
    const int x = int(std::trunc(iResolution * iCurrentPosition - iDrawOffset));
    VLine(p, x, 0, fImage.height() - 1, 2, iSkin.Color(wcPosition));
  }
}

}  // namespace velora
