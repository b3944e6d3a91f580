/*
 * Fills one skin object in layers. The constructor puts a built-in default into the tables and
 * then reads the user's keys from category "gui"; LoadSkin reads the skin category on top. Each
 * read passes the value already held as its default, so a missing key leaves the earlier layer
 * standing, and the order of the two steps decides which layer wins. Most keys are built from
 * enumerator names, so the enums and the configuration keys have to change together.
 */
#include "playout_ui/cartwall/cartwall_skin.h"

#include "application/ini_configuration.h"
#include "framework/conversions.h"
#include "gui/button_skin.h"
#include "gui/gui_instance.h"
#include "gui/ui_startup_values.h"

namespace velora {

namespace {


QString ColorKey(const QString& memberKey) { return memberKey + QStringLiteral("Color"); }

}  // namespace

// The table is indexed by the numeric value of the mode, so its order must follow the enum; a mode
// numbered after VT would need an entry here first.
QString CartwallModeKey(TCartwallOnAirMode mode) {
  static const QString keys[] = {QStringLiteral("OnAir"), QStringLiteral("OffAir"), QStringLiteral("PFL"),
                                 QStringLiteral("VT")};
  return keys[int(mode)];
}

// An unset colour is caught before the RGB conversion, so callers can recognise it with isValid().
QColor TCartwallSkin::Paint(TColor color) {
  if (color == kColorNone) return {};
  return ToQColor(ColorToRGB(color));
}

TCartwallSkin::TCartwallSkin(const Ref<IInstanceData>& instance) {
  // The values stand in the order of TCartwallColor, because LoadSkin indexes the array by that
  // enum.
  Colors = {RGBToColor(128, 128, 128), RGBToColor(16, 16, 16), RGBToColor(255, 255, 255), clBlack,
            RGBToColor(255, 0, 0),     clBlack,                 clBtnFace};
  DynamicColors = {RGBToColor(255, 0, 0), clBtnFace, RGBToColor(255, 255, 0), clBlack};
  InactiveBrightness = {0.6f, 0.6f, 0.6f, 0.0f};
  FixedColors = {RGBToColor(231, 76, 60), RGBToColor(192, 192, 192), RGBToColor(241, 196, 15), clBtnFace,
                 RGBToColor(192, 192, 192)};
  for (auto& mode : OnAirModeColors) mode = {clBtnFace, clInactiveCaption};
  Dimensions = {4, 128};
  for (TFontSpec& font : Fonts) {
    font.Name = QStringLiteral("Tahoma");
    font.Color = clBlack;
    font.Style = 1;
  }
  Fonts[cfIndex].Size = 12;
  Fonts[cfTitle].Size = 10;
  Fonts[cfTime].Size = 12;
  ProgressBarColors.Idle = Paint(clBtnFace);
  ProgressBarColors.Border = Qt::black;
  ProgressBarColors.IdleBorder = QColor(128, 128, 128);
  ProgressBarColors.Elapsed = QColor(128, 128, 128);
  ProgressBarColors.Remain = QColor(0, 255, 0);
  ProgressBarColors.Outro = QColor(0, 128, 0);
  ProgressBarColors.Ramp1 = QColor(255, 0, 0);
  ProgressBarColors.Ramp2 = QColor(255, 102, 0);
  ProgressBarColors.Ramp3 = QColor(255, 255, 0);
  ProgressBarColors.ElapsedRamp = QColor(128, 128, 128);
  // kColorNone marks a state without a colour of its own; it stays unless LoadSkin finds a key for
  // that state.
  for (auto& mode : StateColors) mode.fill(kColorNone);

  IConfiguration& config = GuiConfig(instance);
  const QString mode = config.ReadString(ccGUI, kCartwallSettingsSection, QStringLiteral("ColorMode"), QString());
  ColorMode = TEnum<TCartwallColorMode>::FromKey(mode, cmFixed);
  for (int m = 0; m < kCartwallModeCount; ++m) {
    const QString key = CartwallModeKey(TCartwallOnAirMode(m));
    // For the first mode this reads "InactiveBrightnessOnAir" with 0.6 as the default.
    InactiveBrightness[m] = config.ReadFloat(ccGUI, kCartwallSettingsSection, QStringLiteral("InactiveBrightness") + key,
                                             InactiveBrightness[m]);
    DynamicColors[m] =
        config.ReadColor(ccGUI, kCartwallSettingsSection, QStringLiteral("DynamicPlayerColor") + key, DynamicColors[m]);
  }
  for (int k = 0; k < kCartwallCategoryCount; ++k) {
    const QString key = TEnum<TCartwallStateCategory>::ToKey(TCartwallStateCategory(k));
    FixedColors[k] = config.ReadColor(ccGUI, kCartwallSettingsSection, QStringLiteral("FixedColor") + key, FixedColors[k]);
  }
}

// Nothing is reset first: on a second call, keys the new skin lacks keep the values of the earlier
// load.
void TCartwallSkin::LoadSkin(const Ref<IInstanceData>& instance) {
  IConfiguration& config = GuiConfig(instance);
  const QString category = SkinCategory();
  auto color = [&](const QString& key, TColor def) { return config.ReadColor(category, kCartwallSettingsSection, key, def); };
  for (int c = 0; c < kCartwallColorCount; ++c)
    Colors[c] = color(ColorKey(TEnum<TCartwallColor>::ToKey(TCartwallColor(c))), Colors[c]);
  for (int d = 0; d < 2; ++d)
    Dimensions[d] = config.ReadInteger(category, kCartwallSettingsSection,
                                       TEnum<TCartwallDimension>::ToKey(TCartwallDimension(d)), Dimensions[d]);
  for (int f = 0; f < 3; ++f)
    config.ReadFont(category, kCartwallSettingsSection, TEnum<TCartwallFont>::ToKey(TCartwallFont(f)), Fonts[f]);
  // A mode's own key overrides the general key, which overrides the current value.
  for (int m = 0; m < kCartwallModeCount; ++m) {
    const QString modeKey = TEnum<TCartwallOnAirMode>::ToKey(TCartwallOnAirMode(m));
    for (int c = 0; c < 2; ++c) {
      const QString key = ColorKey(TEnum<TCartwallOnAirModeColor>::ToKey(TCartwallOnAirModeColor(c)));
      // The inner call reads the general key and its result becomes the default of the mode's key,
      // so one general key reaches each mode that has none of its own.
      OnAirModeColors[m][c] = color(modeKey + key, color(key, OnAirModeColors[m][c]));
    }
    for (int s = 0; s < kCartwallPlayerStateCount; ++s) {
      const QString key = ColorKey(TEnum<TPlayerState>::ToKey(TPlayerState(s)));
      StateColors[m][s] = color(modeKey + key, color(key, StateColors[m][s]));
    }
  }
  LoadProgressBarColors(config, category, kCartwallSettingsSection, ProgressBarColors);
}

}  // namespace velora
