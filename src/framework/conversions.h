// The stateless conversions between values and the texts stored in configuration files, XML,
// URLs and logs: on/off and number texts, URL and hex encodings, the "base64:" form of stored
// passwords, colour texts, digests, GUID texts and the hour grids of the scheduling data.
// What these write never depends on the user's locale; the readers accept "." and "," as
// decimal separator. All of them may be called from any thread.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QString>
#include <QUuid>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "framework/color.h"
#include "framework/exception.h"

namespace velora {

class IStrings;

// A text that is no valid value of the type asked for.
class EConvertError : public Exception {
public:
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("EConvertError"); }
};

// An arithmetic result too large for its integer type.
class EIntOverflow : public Exception {
public:
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("EIntOverflow"); }
};

// The red-green-blue value of a colour, system colours resolved (see SetSystemColorResolver).
TColor ColorToRGB(TColor color);
// The user interface installs the look-up of system colours in its current theme; until it
// does, the classic default values are used. Thread-safe; pass nullptr to restore the defaults.
using TSystemColorResolver = TColor (*)(int systemColorIndex);
void SetSystemColorResolver(TSystemColorResolver resolver);

// Booleans.
QString BoolToOnOff(bool value);
QString BoolToTrueFalse(bool value);
// "on", "1" and "true" are true; "off" and "false" are false; anything else gives `def`.
// The comparison is exact ("ON" gives the default).
bool OnOffToBool(const QString& text, bool def);

// Integers: decimal, or hexadecimal after "$" or "0x", with an optional sign. Hexadecimal texts
// are bit patterns, so "$FFFFFFFF" is -1 as a 32-bit number.
int64_t StrToInt64Safe(const QString& text);  // 0 when the text is no number
int32_t StrToIntSafe(const QString& text, int32_t def);
// The same without a fallback: false when the text is no number of the type.
bool TryStrToInt64(const QString& text, int64_t& value);
bool TryStrToInt(const QString& text, int32_t& value);

// Floats: "." and "," are both read as the decimal separator; no thousands separators.
double StrToFloatAnySep(const QString& text);  // raises EConvertError
double StrToFloatAnySepDef(const QString& text, double def);
// Only the plain stored form "-?(0|[1-9][0-9]*)(.[0-9]+)?": the value, as the readers above give it.
bool TryParsePlainDecimal(const QString& text, double& value);
// The same for `n` bytes of text (UTF-8 as the XML engine holds it), without making a QString.
bool TryParsePlainDecimal(const char* text, size_t n, double& value);
// The form our own save writes, with a point and at most 15 digits ("-?(0|[1-9][0-9]*).[0-9]+"),
// read from NUL-terminated text in one pass; false for any other text, which the readers above
// then take (they give the same value for this form). Stored items hold several such numbers each.
bool TryParseSavedDecimal(const char* text, double& value);
// Fixed-point text with exactly `decimals` decimals and "." whatever the locale.
QString FloatToStrDecimals(int decimals, double value);
QString FloatToStr3(double value);
// FloatToStrDecimals's text as ASCII in `buffer`, for writers of UTF-8 text, for the values most
// often stored (0 to 3 decimals, below 1e12, not at a rounding tie); empty for the others, which
// then take FloatToStrDecimals.
std::string_view FloatToAsciiDecimals(int decimals, double value, char (&buffer)[32]);
// General form with up to 15 significant digits and "." (the form of stored floats).
QString FloatToStrGeneral(double value);

// The decimal text padded with "0" to `width` characters; the zeros follow a minus sign.
QString IntToStrZeroPad(int width, int64_t value);
// 16 upper-case hexadecimal digits (object identifiers in message texts).
QString Int64ToHex16(int64_t value);

// Replaces the entries of `dest` by the texts of a plain list, in one change bracket.
void AssignTStringsToIStrings(const std::shared_ptr<IStrings>& dest, const QStringList& source);

// URL encodings.
QString URLEncodeAnsi(const QByteArray& bytes);
// URLEncodeAnsi of the UTF-8 bytes of `text` (scripts call it under this name).
QString URLEncode(const QString& text);
bool IsURLUnreservedChar(uint8_t byte);
// The form encoding of web forms: UTF-8, unreserved bytes kept, blank as "+".
QString URLEncodeUTF8(const QString& text);

// "41 42 43": two upper-case hexadecimal digits per byte, separated by single blanks.
QString BytesToHexDump(const QByteArray& bytes);
inline QString AnsiToHexDump(const QByteArray& text) { return BytesToHexDump(text); }

// Stored passwords: "base64:" and the MIME Base64 form (lines of 76 characters joined by CR LF)
// of the legacy code page when every character fits it, else of UTF-8. The form only keeps
// passwords out of plain sight; it is no protection.
QString EncodeBase64Value(const QString& text);
// The reverse for a text starting exactly with "base64:" (UTF-8 tried first); any other text
// is returned unchanged.
QString DecodeBase64Value(const QString& text);

// Colour texts "#RRGGBB".
// False when the text does not start with "#"; raises EConvertError when the rest is too short
// or not hexadecimal.
bool TryHTMLColorToColor(const QString& text, TColor& color);
// `def` for an empty or invalid text; "#RRGGBB" or an integer (decimal, "$" or "0x").
TColor StrToColorDef(const QString& text, TColor def);
// Empty for kColorNone; system colours are written as their current value.
QString ColorToHTMLColor(TColor color);

// Digests and GUIDs.
QString MD5HexLower(const QString& text);
QString CreateGUIDString();  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
bool CompareGUIDs(const QUuid& a, const QUuid& b);

// Hour grids: 7 days (0..6) of 24 hours; the text is 168 "1"/"0" characters, day by day.
using THourMask = std::array<std::array<bool, 24>, 7>;
THourMask FilledHourMask(bool value);
// Empty when every flag equals `def`.
QString HourMaskToString(const THourMask& mask, bool def);
THourMask StringToHourMask(const QString& text, bool def);

}  // namespace velora
