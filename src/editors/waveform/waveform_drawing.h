// How every waveform of the program looks and is painted: the skin (colours, fonts, line widths),
// DrawWaveform, which paints one item's peak picture with its cue markers and volume envelope,
// the time ruler below it, and the conversions between envelope values and pixel offsets that
// the mouse editing shares.
#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>

#include "framework/color.h"
#include "framework/command_words.h"
#include "framework/config_string_list.h"
#include "framework/instance_data.h"
#include "framework/time_values.h"
#include "gui/playout_gui_options.h"
#include "model/peak_analyzer.h"

class QPainter;

namespace velora {

class IConfiguration;
class IEnvelope;
class IPlaylistItem;

VELORA_ENUM(TWaveformColor, "wc",
            (wcInactive, wcInactiveBorder, wcBackground, wcNormal, wcFocused, wcCue, wcPlayed, wcCueData, wcPosition,
             wcEnvelope, wcEnvelopeLine, wcEnvelopeBox, wcTimeline, wcTimelineBackground, wcTitleBackground,
             wcEmptySpace, wcTitleDivider, wcTimelineDivider, wcWaveformDivider),
            ())
VELORA_ENUM(TWaveformFont, "wf", (wfCuePosition, wfTimeline, wfTitle, wfPadding), ())
VELORA_ENUM(TWaveformDimension, "wd",
            (wdEnvelopeLineWidth, wdPositionLineWidth, wdCueMarkerLineWidth, wdFadeLineWidth), ())

// Whether a marker's caption and time are written right of its line (else left of it), per type.
extern const std::array<bool, ptAnchor + 1> CueLabelRightOfMarker;

class TWaveformSkin {
public:
  TWaveformSkin();

  // Reads every colour (prefix + key + "Color"), font (prefix + key + "Font") and width
  // (prefix + key) from the sections in order, each later section overriding; what no section
  // holds keeps its current value, so several calls layer one configuration over another.
  void LoadSkin(IConfiguration& iConfig, const QString& iCategory, const QStringList& iSections,
                const QString& iPrefix);

  std::array<TColor, wcWaveformDivider + 1> Colors{};
  std::array<TFontSpec, wfPadding + 1> Fonts{};
  std::array<int, wdFadeLineWidth + 1> Dimensions{};

  // The font ready for painting (name, point size, bold, italic, underline, strike-out).
  QFont Font(TWaveformFont iFont) const;
  // The colour resolved to red, green and blue (system colours included) for painting.
  QColor Color(TWaveformColor iColor) const;
};

// The distance of an envelope line of iDB from the centre line of iRect.
int DbToEnvelopeOffset(const QRect& iRect, double iDB);
// The decibels of a pointer at y: the centre line is silence (-999 dB), the outer edge 0 dB.
double EnvelopeOffsetToDb(const QRect& iRect, int iY, bool iBelow);

// Paints the peak picture of iItem into iRect: iOffset is the item time at canvas x = 0,
// iResolution pixels per second, iPosition the playback position (-1 none). iTempPosition (-1
// none) overrides the cue position of iTempType and iTempEnvelope the volume envelope while they
// are dragged. iPeaks holds one value per column of iRect (else EMessage).
void DrawWaveform(const Ref<IInstanceData>& iInstance, QPainter& iCanvas, const QRect& iRect, TWaveformOptions iOptions,
                  const TWaveformSkin& iSkin, const Ref<IPlaylistItem>& iItem, TTimeValue iOffset,
                  long double iResolution, TTimeValue iPosition, bool iFocused, TTimeValue iTempPosition,
                  TCuePositionType iTempType, const Ref<IEnvelope>& iTempEnvelope, const TSingleArray& iPeaks);

// The seconds between two labels of a ruler whose labels are iLabelWidth pixels wide: at least one
// and a half label widths, rounded up to whole hours, to minutes that divide an hour, to seconds
// that divide a minute or, below a second, to milliseconds that divide a second.
double TimelineStep(int iLabelWidth, long double iResolution);

// The time ruler under a waveform.
class TWaveformTimelineBitmap {
public:
  QImage& Image() { return fImage; }
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  void SetWidth(int iWidth);
  // The height that fits the ruler's labels: the height of "0" in the timeline font plus 4.
  int AdjustHeight(const TWaveformSkin& iSkin);
  void DrawEmpty(const TWaveformSkin& iSkin, bool iActive);
  // iDrawOffset is the horizontal scroll offset in pixels; iPlaybackOffset the time shown as zero;
  // iCurrentPosition < 0 draws no position mark.
  void DrawTimeline(const TWaveformSkin& iSkin, long double iResolution, int iDrawOffset, TTimeValue iCurrentPosition,
                    TTimeValue iPlaybackOffset);

private:
  void Resize(int iWidth, int iHeight);
  QImage fImage;
  int fWidth = 0, fHeight = 0;
};

}  // namespace velora
