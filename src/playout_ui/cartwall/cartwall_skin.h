// The look shared by the cart wall window, its page view and every cart panel: the colour mode,
// the colours per mode, state and category, the fonts and the few dimensions. The user's choices
// (colour mode, dynamic and fixed colours, inactive brightness) come from category "gui" when the
// skin is made; the skin file's values (section "Cartwall" of the skin category) come with
// LoadSkin. The window makes one skin and lends it to the others; it does not change afterwards.
#pragma once

#include <QColor>
#include <array>

#include "framework/color.h"
#include "framework/config_string_list.h"
#include "framework/enum_helpers.h"
#include "framework/instance_data.h"
#include "gui/peak_meter.h"
#include "gui/progress_bar_drawing.h"
#include "playout/cartwall_control.h"
#include "playout/player_types.h"

namespace velora {

VELORA_ENUM(TCartwallColorMode, "cm", (cmDynamic, cmFixed), ())
VELORA_ENUM(TCartwallStateCategory, "csc", (cscActive, cscInactive, cscPFL, cscOffAir, cscFlagged), ())
VELORA_ENUM(TCartwallColor, "cc",
            (ccError, ccPlayerDarkFont, ccPlayerInverseFont, ccPlayerOffAirFont, ccResizeNodeActive,
             ccResizeNodeInactive, ccWindowBackground),
            ())
VELORA_ENUM(TCartwallOnAirModeColor, "cc", (ccBackground, ccGrid), ())
VELORA_ENUM(TCartwallDimension, "cd", (cdIconMargin, cdInverseFontColorThreshold), ())
VELORA_ENUM(TCartwallFont, "cf", (cfIndex, cfTitle, cfTime), ())

// The section of the cart wall's settings ("gui") and skin values.
inline const QString kCartwallSettingsSection = QStringLiteral("Cartwall");
// The cart players' progress bar and peak meter options of an installation that sets none (keys
// "ProgressBar..." and "Peakmeter..." of that section).
inline constexpr TProgressBarOptions kDefaultCartProgressBarOptions{pboEnabled, pboRamp, pboSplit};
inline constexpr TPeakmeterOptions kDefaultCartPeakmeterOptions{pmoOverloadIndicator};

inline constexpr int kCartwallModeCount = int(oamVT) + 1;
inline constexpr int kCartwallPlayerStateCount = int(psOffAir) + 1;
inline constexpr int kCartwallColorCount = int(ccWindowBackground) + 1;
inline constexpr int kCartwallCategoryCount = int(cscFlagged) + 1;
// The system colour of inactive window captions (resolved when painted, as button face is).
inline constexpr TColor clInactiveCaption = TColor(0xFF000003);

class TCartwallSkin {
 public:
  // The defaults, then the user's settings of category "gui", section "Cartwall".
  explicit TCartwallSkin(const Ref<IInstanceData>& instance);
  // The skin file's values (skin category, section "Cartwall"), each with its current value as
  // the default.
  void LoadSkin(const Ref<IInstanceData>& instance);

  // A stored colour ready for painting (system colours resolved; "default" gives an invalid one).
  static QColor Paint(TColor color);

  TCartwallColorMode ColorMode = cmFixed;
  std::array<TColor, kCartwallColorCount> Colors{};
  std::array<TColor, kCartwallModeCount> DynamicColors{};
  std::array<float, kCartwallModeCount> InactiveBrightness{};
  std::array<TColor, kCartwallCategoryCount> FixedColors{};
  std::array<std::array<TColor, 2>, kCartwallModeCount> OnAirModeColors{};
  std::array<int, 2> Dimensions{};
  std::array<TFontSpec, 3> Fonts;
  TProgressBarColors ProgressBarColors;
  std::array<std::array<TColor, kCartwallPlayerStateCount>, kCartwallModeCount> StateColors{};
};

// Whether two references name one object, whatever interfaces they are held by.
inline bool SameCart(const Ref<IInterface>& a, const Ref<IInterface>& b) {
  return (a ? dynamic_cast<const void*>(a.get()) : nullptr) == (b ? dynamic_cast<const void*>(b.get()) : nullptr);
}

// The configuration key of a mode: "OnAir", "OffAir", "PFL", "VT".
QString CartwallModeKey(TCartwallOnAirMode mode);

}  // namespace velora
