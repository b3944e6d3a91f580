/*
 * Turns a button's enabled, active and hover flags into one state and hands out the colours, font
 * and glyphs that belong to it. Look makes that choice: HandleButton writes its result into a Qt
 * button as style sheet, font and icon, while HandleGraphicButton passes it on through
 * ISkinnableButton. The arrays are all indexed by the state. The constructor fills them, and
 * LoadSkin, SetConfig and ExecuteCommand overwrite only what their input names. None of these
 * touches a button, so new values take effect with the next Look.
 */
#include "gui/button_skin.h"

#include <QAbstractButton>
#include <cmath>

#include "application/ini_configuration.h"
#include "framework/conversions.h"
#include "framework/regexpr.h"
#include "gui/progress_bar_drawing.h"

namespace velora {

namespace {

constexpr int kDesignDpi = 96;

TFontSpec DefaultFont(TColor color) {
  TFontSpec font;
  font.Name = QStringLiteral("Tahoma");
  font.Size = 14;
  font.Color = color;
  return font;
}

QString ColorCss(TColor color) { return ToQColor(ColorToRGB(color)).name(); }

}  // namespace

// Disabled is tested first, so the mouse has no effect on a disabled button: with enabled false,
// active true and hover true the result is bsDisabledActive.
TButtonState ChooseButtonState(bool enabled, bool active, bool hover) {
  if (!enabled) return active ? bsDisabledActive : bsDisabled;
  if (hover) return active ? bsActiveHover : bsInactiveHover;
  return active ? bsActive : bsInactive;
}

// An active button keeps the enabled glyphs even while disabled. Without enabledImages, a disabled
// active button falls through to disabledImages, whereas an enabled one gets nullptr.
const QIcon* ChooseButtonGlyphs(bool enabled, bool active, const QIcon* enabledImages, const QIcon* disabledImages) {
  if ((enabled || active) && enabledImages) return enabledImages;
  if (!enabled && disabledImages) return disabledImages;
  return nullptr;
}

QFont FontSpecToQFont(const TFontSpec& spec) {
  QFont font(spec.Name);
  if (spec.Size > 0) font.setPointSize(spec.Size);
  font.setBold(spec.Style & 1);
  font.setItalic(spec.Style & 2);
  font.setUnderline(spec.Style & 4);
  font.setStrikeOut(spec.Style & 8);
  return font;
}

int FontSpecHeight(const TFontSpec& spec) {
  // 14 points give 14 * 96 / 72 = 18.67, rounded to 19 and returned as -19.
  return -int(std::lround(double(spec.Size) * kDesignDpi / 72.0));
}

TALButtonSkin::TALButtonSkin() {
  // The position in these rows is the numeric value of TButtonState, so a change to the order of
  // that enum must be made here too.
  const TColor faces[kStates] = {clBtnFace, clSkyBlue, clSkyBlue, clSkyBlue, clBtnFace, clSkyBlue};
  const TColor borders[kStates] = {clSilver, clBlack, clSilver, clBlack, clSilver, clSilver};
  const TColor fonts[kStates] = {clWindowText, clWindowText, clWindowText, clWindowText, clGray, clGray};
  for (int s = 0; s < kStates; ++s) {
    fColor[s] = faces[s];
    fBorderColor[s] = borders[s];
    fFont[s] = DefaultFont(fonts[s]);
    fGradientColor[s] = clBtnFace;
  }
}

void TALButtonSkin::SetFontHeight(TButtonState state, int height) {
  // A height of -19 becomes 14.25 and is stored as 14 points, which FontSpecHeight turns back into
  // -19. Whole points cannot hold every height: 14 pixels become 10.5, are stored as 11 points and
  // come back as -15.
  fFont[state].Size = int(std::lround(std::abs(height) * 72.0 / kDesignDpi));
}

void TALButtonSkin::LoadSkin(IConfiguration& config, const QString& category, const QStringList& sections,
                             const QString& prefix) {
  fUseGradient = config.ReadOnOffEx(category, sections, prefix + QStringLiteral("UseGradient"), fUseGradient);
  struct TColorKey {
    const char* word;
    std::array<TColor, kStates>* values;
  };
  const TColorKey keys[] = {{"Color", &fColor}, {"BorderColor", &fBorderColor}, {"GradientColor", &fGradientColor}};
  for (const TColorKey& key : keys) {
    std::array<TColor, kStates>& values = *key.values;
    const QString word = QString::fromLatin1(key.word);
    // The general key sets every state that has no key of its own; a state's own key wins.
    for (int s = 0; s < kStates; ++s) values[s] = config.ReadColorEx(category, sections, prefix + word, values[s]);
    // This must be a second pass after the general key, because that key overwrites the values of
    // all states, including those an earlier LoadSkin call took from a state's own key.
    for (int s = 0; s < kStates; ++s) {
      const QString state = TEnum<TButtonState>::ToKey(TButtonState(s));
      values[s] = config.ReadColorEx(category, sections, prefix + state + word, values[s]);
    }
  }
  for (int s = 0; s < kStates; ++s) {
    config.ReadFontEx(category, sections, prefix, fFont[s]);
    config.ReadFontEx(category, sections, prefix + TEnum<TButtonState>::ToKey(TButtonState(s)), fFont[s]);
  }
}

// The gradient switch and gradient colours are not among the written values, so feeding the result
// to another skin's SetConfig leaves that skin's gradient as it was.
Ref<IConfigValues> TALButtonSkin::GetConfig() const {
  auto values = TConfigStringList::Create();
  for (int s = 0; s < kStates; ++s) {
    const QString state = TEnum<TButtonState>::ToKey(TButtonState(s));
    values->WriteColor(state + QStringLiteral("Color"), fColor[s]);
    values->WriteColor(state + QStringLiteral("BorderColor"), fBorderColor[s]);
    values->WriteFont(state, fFont[s]);
  }
  return values;
}

void TALButtonSkin::SetConfig(IConfigValues& values) {
  for (int s = 0; s < kStates; ++s) {
    const QString state = TEnum<TButtonState>::ToKey(TButtonState(s));
    fColor[s] = values.ReadColor(state + QStringLiteral("Color"), fColor[s]);
    fBorderColor[s] = values.ReadColor(state + QStringLiteral("BorderColor"), fBorderColor[s]);
    values.ReadFont(state, fFont[s]);
  }
}

void TALButtonSkin::Assign(const TALButtonSkin& other) {
  fColor = other.fColor;
  fBorderColor = other.fBorderColor;
  fFont = other.fFont;
}

TButtonLook TALButtonSkin::Look(bool enabled, bool active, bool hover, const QIcon* enabledImages,
                                const QIcon* disabledImages) const {
  TButtonLook look;
  look.State = ChooseButtonState(enabled, active, hover);
  look.Color = fColor[look.State];
  look.BorderColor = fBorderColor[look.State];
  look.UseGradient = fUseGradient;
  look.GradientColor = fGradientColor[look.State];
  look.Font = fFont[look.State];
  // Glyphs points at the caller's icon and not at a copy, so a look must not be used after that
  // icon is gone.
  look.Glyphs = ChooseButtonGlyphs(enabled, active, enabledImages, disabledImages);
  return look;
}

void TALButtonSkin::HandleButton(QAbstractButton& button, bool active, const QIcon* enabledImages,
                                 const QIcon* disabledImages) const {
  const TButtonLook look = Look(button.isEnabled(), active, button.underMouse(), enabledImages, disabledImages);
  const QString face = look.UseGradient
                           ? QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2)")
                                 .arg(ColorCss(look.Color), ColorCss(look.GradientColor))
                           : ColorCss(look.Color);
  // The style sheet draws the state's colours in every widget style; the font goes through the
  // widget so that its metrics size the button.
  button.setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2; color: %3;")
                           .arg(face, ColorCss(look.BorderColor), ColorCss(look.Font.Color)));
  button.setFont(FontSpecToQFont(look.Font));
  // A null Glyphs keeps the button's present icon, while a given icon without any sizes reaches
  // setIcon as an empty one and clears it.
  if (look.Glyphs) {
    // Drawn as given in every mode: a disabled list is not greyed a second time.
    QIcon icon;
    for (const QSize& size : look.Glyphs->availableSizes()) {
      const QPixmap pixmap = look.Glyphs->pixmap(size);
      icon.addPixmap(pixmap, QIcon::Normal);
      icon.addPixmap(pixmap, QIcon::Disabled);
    }
    button.setIcon(icon);
  }
}

void TALButtonSkin::HandleGraphicButton(ISkinnableButton& button, bool active, const QIcon* enabledImages,
                                        const QIcon* disabledImages) const {
  button.ApplyButtonLook(
      Look(button.IsButtonEnabled(), active, button.IsButtonUnderMouse(), enabledImages, disabledImages));
}

int TALButtonSkin::GetMaxFontHeight() const {
  int result = 0;
  for (const TFontSpec& font : fFont) result = std::max(result, std::abs(FontSpecHeight(font)));
  return result;
}

bool TALButtonSkin::ExecuteCommand(const QString& command, const QString& prefix) {
  bool changed = false;
  TVeloraRegExpr regex;
  regex.SetInputString(command);
  for (int s = 0; s < kStates; ++s) {
    // The anchor keeps a state key from matching inside a longer one that ends with it. FONT must
    // follow the key directly, so ACTIVEHOVERFONTSIZE is not taken for a command to the state
    // ACTIVE.
    const QString head = QLatin1Char('^') + prefix + TEnum<TButtonState>::ToKey(TButtonState(s)).toUpper();
    TFontSpec& font = fFont[s];
    if (regex.Matches(head + QStringLiteral("FONTNAME\\s+(.*)"))) {
      font.Name = regex.Match(1);
    } else if (regex.Matches(head + QStringLiteral("FONTSIZE\\s+(\\d+)"))) {
      font.Size = StrToIntSafe(regex.Match(1), font.Size);
    } else if (regex.Matches(head + QStringLiteral("FONTSTYLE\\s+(\\d+)"))) {
      // Only the four style bits are kept: 19 becomes 3, bold and italic.
      font.Style = StrToIntSafe(regex.Match(1), font.Style) & 15;
    } else if (regex.Matches(head + QStringLiteral("FONTCOLOR\\s+(#[0-9a-fA-F]{6})"))) {
      font.Color = StrToColorDef(regex.Match(1), font.Color);
    } else {
      continue;
    }
    changed = true;
  }
  return changed;
}

}  // namespace velora
