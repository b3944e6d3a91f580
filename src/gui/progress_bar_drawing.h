// The one painting routine of every progress bar of a playing item (player panels, cart players,
// playlist rows, the global progress panel) and the small drawing helpers the windows share.
// The bar shows the item between its cue-in and its end: played, remaining and outro in the main
// bar and, while the intro ramps are still ahead, the ramps in a ramp bar of their own (the upper
// half, when split).
#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include "framework/color.h"
#include "framework/enum_helpers.h"
#include "framework/interface.h"

class QPainter;

namespace velora {

class IAudioSource;
class IConfiguration;
class IPlaylistItem;

VELORA_ENUM(TProgressBarOption, "pbo", (pboEnabled, pboRamp, pboSplit, pboNearestRamp, pboAutoHide),
            ("Enable progress bar", "Show ramp in progress bar", "Split progress bar during ramp",
             "Show only nearest ramp", "Auto-hide when inactive"))
using TProgressBarOptions = TSet<TProgressBarOption>;
// The options of the global bar of an installation that sets none.
inline constexpr TProgressBarOptions kDefaultGlobalProgressBarOptions{pboRamp, pboSplit};

// The global bar's options: category "gui", section "ProgressBar", one on/off key per member.
TProgressBarOptions ReadGlobalProgressBarOptions(IConfiguration& config);
void WriteGlobalProgressBarOptions(IConfiguration& config, TProgressBarOptions options);

// The ten colours of a bar, in the order of their skin keys.
struct TProgressBarColors {
  QColor Idle{Qt::lightGray}, Border{Qt::black}, IdleBorder{Qt::gray}, Elapsed{Qt::darkGreen},
      Remain{Qt::green}, Outro{Qt::yellow}, Ramp1{Qt::red}, Ramp2{QColor(255, 128, 0)}, Ramp3{QColor(255, 192, 0)},
      ElapsedRamp{Qt::darkRed};
};
// The skin keys of the colours, in order ("ProgressBarIdleColor" ...).
QStringList ProgressBarColorKeys();
// Reads each colour of the section, the current one as default.
void LoadProgressBarColors(IConfiguration& config, const QString& category, const QString& section,
                           TProgressBarColors& ioColors);
// The same for each section in order: later sections override earlier ones key by key.
void LoadProgressBarSkin(IConfiguration& config, const QString& category, const QStringList& sections,
                         TProgressBarColors& ioColors);

// What the bar shows of a playing item, in seconds. A cue position of 0 or less is not set.
struct TProgressBarState {
  double Position = 0;  // of the item's source
  double CueIn = 0;
  double End = 0;  // the item's effective display end
  double Outro = 0;
  double Ramp[3] = {0, 0, 0};
};

// Paints the bar into `rect`; a null state (no item, or nothing cueable) paints it idle.
void DrawProgressBar(const TProgressBarState* state, bool doubleBuffered, TProgressBarOptions options,
                     const TProgressBarColors& colors, const QRect& rect, QPainter& painter);

// What the bar shows of the item with its source at `position`: the item's cue-in, effective
// display end, outro and ramps. The caller has checked that the item and its source are cueable.
TProgressBarState ItemProgressBarState(IPlaylistItem& item, double position);
// The bar of an item playing on a source, in `rect` (idle when either is missing or not cueable):
// the drawing of the global bar, the playlist rows and the voice-track recorder's players.
void DrawItemProgressBar(const Ref<IPlaylistItem>& item, const Ref<IAudioSource>& source,
                         TProgressBarOptions options, const TProgressBarColors& colors, const QRect& rect,
                         QPainter& painter);

// Twelve spokes around `centre`; the brightest moves on by 30 degrees with each step.
void DrawBusyIndicator(QPainter& painter, QPoint centre, int size, int step);
// The text centred in the rectangle (halves rounded towards zero).
void DrawTextCentered(QPainter& painter, const QRect& rect, const QString& text);
// Outlined letters: the text's outline stroked with the pen and filled with the brush.
void DrawOutlinedText(QPainter& painter, int x, int y, const QString& text);
// The colour with its lightness multiplied by `factor` (clamped to 0..1).
QColor AdjustColorBrightness(const QColor& color, double factor);
// The perceived brightness sqrt(0.299 R^2 + 0.587 G^2 + 0.114 B^2), 0..255.
double ColorLuminance(const QColor& color);

// Conversions between the stored colour form (0x00BBGGRR) and Qt's.
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

}  // namespace velora
