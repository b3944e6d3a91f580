// The look of the program's skinned buttons: for each of the six button states a face colour, a
// border colour, a gradient colour and a font, plus one gradient switch. Player panels, the cart
// wall and the button tool windows keep one skin each, load it from their skin or layout
// settings, let remote commands change its fonts and apply it whenever a button's state changes.
#pragma once

#include <QFont>
#include <QIcon>
#include <array>

#include "framework/color.h"
#include "framework/config_string_list.h"
#include "framework/enum_types.h"

class QAbstractButton;

namespace velora {

class IConfiguration;

// System colours (high byte 0xFF, the low byte the colour's number), resolved when painted.
inline constexpr TColor clBtnFace = TColor(0xFF00000F);
inline constexpr TColor clWindowText = TColor(0xFF000008);
inline constexpr TColor clSilver = RGBToColor(0xC0, 0xC0, 0xC0);
inline constexpr TColor clGray = RGBToColor(0x80, 0x80, 0x80);
inline constexpr TColor clSkyBlue = RGBToColor(166, 202, 240);

// The state a button is drawn in: enabled buttons by active and under the mouse, disabled ones by
// active only.
TButtonState ChooseButtonState(bool enabled, bool active, bool hover);
// The glyphs a button shows: the enabled ones for an enabled or active button, else the disabled
// ones for a disabled button; nullptr when the chosen list is not given (the button keeps its own).
const QIcon* ChooseButtonGlyphs(bool enabled, bool active, const QIcon* enabledImages, const QIcon* disabledImages);

// The font ready for drawing (name, points, bold 1, italic 2, underline 4, strike-out 8); a name
// the system lacks falls back to the platform's choice.
QFont FontSpecToQFont(const TFontSpec& spec);
// A font's height in pixels at 96 dots per inch as the skins count it: negative for the character
// height that `Size` points give.
int FontSpecHeight(const TFontSpec& spec);

// What a skin gives one button in one state.
struct TButtonLook {
  TButtonState State = bsInactive;
  TColor Color = clBtnFace;
  TColor BorderColor = clSilver;
  bool UseGradient = false;
  TColor GradientColor = clBtnFace;
  TFontSpec Font;
  const QIcon* Glyphs = nullptr;  // nullptr: the button keeps its glyphs
};

// A graphic button that a skin can style (the player panels' and cart wall's own buttons).
class ISkinnableButton {
 public:
  virtual ~ISkinnableButton() = default;
  virtual bool IsButtonEnabled() const = 0;
  virtual bool IsButtonUnderMouse() const = 0;
  virtual void ApplyButtonLook(const TButtonLook& look) = 0;
};

class TALButtonSkin {
 public:
  TALButtonSkin();

  TColor GetColor(TButtonState state) const { return fColor[state]; }
  void SetColor(TButtonState state, TColor color) { fColor[state] = color; }
  TColor GetBorderColor(TButtonState state) const { return fBorderColor[state]; }
  void SetBorderColor(TButtonState state, TColor color) { fBorderColor[state] = color; }
  TColor GetGradientColor(TButtonState state) const { return fGradientColor[state]; }
  bool UseGradient() const { return fUseGradient; }
  TFontSpec& GetFont(TButtonState state) { return fFont[state]; }
  const TFontSpec& GetFont(TButtonState state) const { return fFont[state]; }
  // Sets the font's size from a height in pixels (96 dots per inch; either sign).
  void SetFontHeight(TButtonState state, int height);

  // Reads prefix + "UseGradient", then for colours, border colours, gradient colours and fonts the
  // general key (prefix + "Color", the font under prefix) for every state and prefix + state key
  // + ... for that state alone. Sections are read in order, a later section that holds a key
  // overriding an earlier one; a key no section holds keeps the current value.
  void LoadSkin(IConfiguration& config, const QString& category, const QStringList& sections,
                const QString& prefix);
  // state key + "Color", + "BorderColor" and the font under the state key, for every state.
  Ref<IConfigValues> GetConfig() const;
  // The values of GetConfig read back, each with the current value as default.
  void SetConfig(IConfigValues& values);
  // Copies face colours, border colours and fonts (not the gradient settings).
  void Assign(const TALButtonSkin& other);

  // The look of a button in the state that enabled, active and hover give.
  TButtonLook Look(bool enabled, bool active, bool hover, const QIcon* enabledImages = nullptr,
                   const QIcon* disabledImages = nullptr) const;
  // Applies the skin to a push or tool button (face, border, gradient, font and glyphs).
  void HandleButton(QAbstractButton& button, bool active, const QIcon* enabledImages = nullptr,
                    const QIcon* disabledImages = nullptr) const;
  void HandleGraphicButton(ISkinnableButton& button, bool active, const QIcon* enabledImages = nullptr,
                           const QIcon* disabledImages = nullptr) const;

  // The largest absolute font height over the six states (0 when all are 0).
  int GetMaxFontHeight() const;
  // Font commands per state: prefix + STATE + FONTNAME / FONTSIZE / FONTSTYLE / FONTCOLOR and the
  // value (for example "ACTIVEHOVERFONTSIZE 20"); true when a state's font changed.
  bool ExecuteCommand(const QString& command, const QString& prefix);

 private:
  static constexpr int kStates = bsDisabledActive + 1;
  std::array<TColor, kStates> fColor{};
  std::array<TColor, kStates> fBorderColor{};
  std::array<TFontSpec, kStates> fFont{};
  bool fUseGradient = false;
  std::array<TColor, kStates> fGradientColor{};
};

}  // namespace velora
