#include "framework/conversions.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <iterator>
#include <cmath>
#include <cstring>
#include <limits>

#include "framework/strings.h"
#include "framework/text_encoding.h"

namespace velora {

// The plain form every stored float and time value is written in, "-?(0|[1-9][0-9]*)(.[0-9]+)?",
// read without the locale machinery; anything else (blanks, commas, exponents, signs in other
// places) takes the general reader, which gives the same value for this form.
bool TryParsePlainDecimal(const QString& text, double& value) {
  const qsizetype n = text.size();
  if (n == 0 || n > 40) return false;
  char buffer[40];
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (c >= 0x80) return false;  // never part of the form; no narrowing may turn it into one
    buffer[i] = char(c);
  }
  return TryParsePlainDecimal(buffer, size_t(n), value);
}

namespace {

// The powers of ten that are exact doubles: an integer below 2^53 divided by one of them is the
// correctly rounded value, as the general reader gives it.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

bool TryParseSavedDecimal(const char* text, double& value) {
  // Bytes as unsigned, so that a byte less '0' is below ten for a digit only, with no widening.
  const auto* const start = reinterpret_cast<const unsigned char*>(text);
  const bool negative = start[0] == '-';
  const unsigned char* const whole = start + (negative ? 1 : 0);
  const unsigned char* p = whole;
  // The digits as one integer; more than 15 (which may not fit) are refused below.
  uint64_t digits = 0;
  for (uint32_t d; (d = uint32_t(*p) - '0') < 10; ++p) digits = digits * 10 + d;
  const size_t wholeDigits = size_t(p - whole);
  // A leading zero only before the point.
  if (*p != '.' || wholeDigits == 0 || (wholeDigits > 1 && whole[0] == '0')) return false;
  const unsigned char* const fraction = ++p;
  // Times are saved with three decimals: those are taken at once (each byte is looked at only
  // after the one before it was a digit, so none past the end), and the text ends there.
  uint32_t d0, d1, d2;
  if ((d0 = uint32_t(p[0]) - '0') < 10 && (d1 = uint32_t(p[1]) - '0') < 10 && (d2 = uint32_t(p[2]) - '0') < 10 &&
      p[3] == '\0') {
    if (wholeDigits > 12) return false;
    // Below 10^15: converted as a signed integer, the same value.
    const double v = double(int64_t(digits * 1000 + (d0 * 100 + d1 * 10 + d2))) / kExactPowersOfTen[3];
    value = negative ? -v : v;
    return true;
  }
  for (uint32_t d; (d = uint32_t(*p) - '0') < 10; ++p) digits = digits * 10 + d;
  const size_t decimals = size_t(p - fraction);
  if (*p != '\0' || decimals == 0 || wholeDigits + decimals > 15) return false;
  const double v = double(int64_t(digits)) / kExactPowersOfTen[decimals];
  value = negative ? -v : v;
  return true;
}

bool TryParsePlainDecimal(const char* text, size_t n, double& value) {
  if (n == 0 || n > 40) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  const size_t firstDigit = i;
  bool point = false;
  // The digits as one integer (while they fit) and how many follow the point.
  uint64_t digits = 0;
  size_t digitCount = 0, decimals = 0;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (++digitCount <= 19) digits = digits * 10 + uint64_t(c - '0');
      if (point) ++decimals;
      continue;
    }
    if (c == '.' && !point && i > firstDigit && i + 1 < n) {
      point = true;
      continue;
    }
    return false;
  }
  if (firstDigit >= n) return false;
  // A leading zero only before the point.
  if (text[firstDigit] == '0' && firstDigit + 1 < n && text[firstDigit + 1] != '.') return false;
  // The values stored (times to the millisecond, levels) are exact integers over exact powers.
  if (digitCount <= 19 && digits <= (uint64_t(1) << 53) && decimals < std::size(kExactPowersOfTen)) {
    const double v = double(digits) / kExactPowersOfTen[decimals];
    value = firstDigit == 1 ? -v : v;
    return true;
  }
  double v = 0;
  const auto [end, error] = std::from_chars(text, text + n, v);
  if (error != std::errc() || end != text + n || !std::isfinite(v)) return false;
  value = v;
  return true;
}

namespace {

// Classic default values of the system colours, by number, for use before (or without) a user
// interface that knows the current theme.
constexpr TColor kDefaultSystemColors[] = {
    0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
    0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
    0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0, 0xFF9933, 0xC8D0D4};

std::atomic<TSystemColorResolver> gSystemColorResolver{nullptr};

int HexDigit(QChar c) {
  char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// Reads an optionally signed decimal, "$" or "0x" hexadecimal number. Hexadecimal texts are bit
// patterns of `bits` width; decimal ones must lie in the signed range of that width.
bool ParseInteger(const QString& text, int bits, int64_t& value) {
  qsizetype i = 0, n = text.size();
  while (i < n && text[i].unicode() <= ' ' && text[i].unicode() > 0) ++i;
  bool negative = false;
  if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  bool hex = false;
  if (i < n && text[i] == u'$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  if (i >= n) return false;
  if (hex) {
    uint64_t u = 0;
    int digits = 0;
    for (; i < n; ++i) {
      int d = HexDigit(text[i]);
      if (d < 0) return false;
      if (u == 0 && d == 0) continue;  // leading zeros do not count against the width
      if (++digits > bits / 4) return false;
      u = (u << 4) | uint64_t(d);
    }
    int64_t v = bits == 64 ? int64_t(u) : int64_t(int32_t(uint32_t(u)));
    value = negative ? int64_t(0 - uint64_t(v)) : v;
    return true;
  }
  uint64_t limit = bits == 64 ? uint64_t(std::numeric_limits<int64_t>::max())
                              : uint64_t(std::numeric_limits<int32_t>::max());
  if (negative) ++limit;
  uint64_t u = 0;
  for (; i < n; ++i) {
    char16_t c = text[i].unicode();
    if (c < '0' || c > '9') return false;
    if (u > (limit - (c - '0')) / 10) return false;
    u = u * 10 + (c - '0');
  }
  value = negative ? int64_t(0 - u) : int64_t(u);
  return true;
}

bool ParseFloatAnySep(const QString& text, double& value) {
  if (TryParsePlainDecimal(text, value)) return true;
  QString t = text.trimmed();
  t.replace(u',', u'.');
  bool ok = false;
  // The C locale reads "." and no thousands separators, whatever the user's settings.
  QLocale c = QLocale::c();
  c.setNumberOptions(QLocale::RejectGroupSeparator);
  double v = c.toDouble(t, &ok);
  if (!ok || !std::isfinite(v)) return false;
  value = v;
  return true;
}

const char kHexUpper[] = "0123456789ABCDEF";

void AppendPercentByte(QString& out, uint8_t b) {
  out.append(u'%');
  out.append(QLatin1Char(kHexUpper[b >> 4]));
  out.append(QLatin1Char(kHexUpper[b & 15]));
}

}  // namespace

TColor ColorToRGB(TColor color) {
  if ((uint32_t(color) & 0xFF000000u) != 0xFF000000u) return color;
  int index = color & 0xFF;
  if (TSystemColorResolver resolver = gSystemColorResolver.load()) return resolver(index) & 0xFFFFFF;
  if (index < int(std::size(kDefaultSystemColors))) return kDefaultSystemColors[index];
  return clBlack;
}

void SetSystemColorResolver(TSystemColorResolver resolver) { gSystemColorResolver.store(resolver); }

QString BoolToOnOff(bool value) { return value ? QStringLiteral("on") : QStringLiteral("off"); }

QString BoolToTrueFalse(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool OnOffToBool(const QString& text, bool def) {
  if (text == u"on" || text == u"1" || text == u"true") return true;
  // "false" must read as false too: otherwise a setting whose default is on could never be
  // switched off by a file that writes true/false.
  if (text == u"off" || text == u"false") return false;
  return def;
}

bool TryStrToInt64(const QString& text, int64_t& value) { return ParseInteger(text, 64, value); }

bool TryStrToInt(const QString& text, int32_t& value) {
  int64_t v = 0;
  if (!ParseInteger(text, 32, v)) return false;
  value = int32_t(v);
  return true;
}

int64_t StrToInt64Safe(const QString& text) {
  int64_t v = 0;
  return ParseInteger(text, 64, v) ? v : 0;
}

int32_t StrToIntSafe(const QString& text, int32_t def) {
  int32_t v = 0;
  return TryStrToInt(text, v) ? v : def;
}

double StrToFloatAnySep(const QString& text) {
  double v = 0;
  if (!ParseFloatAnySep(text, v))
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
  return v;
}

double StrToFloatAnySepDef(const QString& text, double def) {
  double v = 0;
  return ParseFloatAnySep(text, v) ? v : def;
}

namespace {

// The text QString::number(value, 'f', decimals) gives, when the shortest text that reads back as
// the value has at most `decimals` digits after the point: rounding then changes nothing, as the
// value lies closer to that text than half a unit of the last place (below 1e12 with at most three
// decimals), so the shortest text padded with zeros is the answer. Values already rounded to
// their stored decimals, the usual case, take this way; the others return false.
bool ShortFixedText(int decimals, double value, QString& out) {
  if (decimals > 3 || !(std::fabs(value) < 1e12)) return false;
  char buffer[40];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
  if (error != std::errc()) return false;
  const char* point = std::find(buffer, end, '.');
  const int fraction = point == end ? 0 : int(end - point - 1);
  if (fraction > decimals) return false;
  QChar text[48];
  qsizetype n = 0;
  for (const char* p = buffer; p != end; ++p) text[n++] = QLatin1Char(*p);
  if (decimals > 0) {
    if (point == end) text[n++] = u'.';
    for (int i = fraction; i < decimals; ++i) text[n++] = u'0';
  }
  out = QString(text, n);
  return true;
}

// The same text by scaled integers, for 0 to 3 decimals and values below 1e12: the value times
// 10^decimals is rounded to the nearest integer. Below 1e15 the product lies within 1/16 of the
// exact scaled value (half a unit of its last place), so where it lies at most 0.4 from an
// integer that integer is the exact value's rounding, the one QString::number gives; near the
// middle between two integers it returns false. Stored times and positions are written this way,
// many per saved item.
// The text as ASCII at the end of `buffer`; empty where the scaled integers cannot give it.
std::string_view ScaledFixedChars(int decimals, double value, char (&buffer)[32]) {
  static constexpr double kScale[] = {1, 10, 100, 1000};
  if (decimals < 0 || decimals > 3 || !(std::fabs(value) < 1e12)) return {};
  const double scaled = value * kScale[decimals];
  const double rounded = std::nearbyint(scaled);
  if (!(std::fabs(scaled - rounded) <= 0.4)) return {};
  const int64_t units = static_cast<int64_t>(rounded);
  uint64_t magnitude = static_cast<uint64_t>(units < 0 ? -units : units);
  int n = int(std::size(buffer));
  for (int i = 0; i < decimals; ++i) {
    buffer[--n] = char('0' + magnitude % 10);
    magnitude /= 10;
  }
  if (decimals > 0) buffer[--n] = '.';
  do {
    buffer[--n] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (units < 0) buffer[--n] = '-';  // a value rounding to zero has no sign
  return std::string_view(buffer + n, std::size(buffer) - size_t(n));
}

bool ScaledFixedText(int decimals, double value, QString& out) {
  char buffer[32];
  const std::string_view text = ScaledFixedChars(decimals, value, buffer);
  if (text.empty()) return false;
  out = QString::fromLatin1(text.data(), qsizetype(text.size()));
  return true;
}

}  // namespace

QString FloatToStrDecimals(int decimals, double value) {
  QString s;
  if (!ScaledFixedText(qMax(0, decimals), value, s) && !ShortFixedText(qMax(0, decimals), value, s))
    s = QString::number(value, 'f', qMax(0, decimals));
  // A value that rounds to zero is written without a sign ("0.000", never "-0.000").
  if (s.startsWith(u'-')) {
    bool allZero = true;
    for (qsizetype i = 1; i < s.size(); ++i)
      if (s[i] != u'0' && s[i] != u'.') allZero = false;
    if (allZero) s.remove(0, 1);
  }
  return s;
}

QString FloatToStr3(double value) { return FloatToStrDecimals(3, value); }

std::string_view FloatToAsciiDecimals(int decimals, double value, char (&buffer)[32]) {
  // The first way FloatToStrDecimals tries; its texts never need the sign taken off.
  return ScaledFixedChars(decimals, value, buffer);
}

QString FloatToStrGeneral(double value) {
  if (value == 0) return QStringLiteral("0");
  return QString::number(value, 'g', 15).toUpper();
}

QString IntToStrZeroPad(int width, int64_t value) {
  QString digits = QString::number(value);
  bool negative = value < 0;
  if (negative) digits.remove(0, 1);
  int pad = width - int(digits.size()) - (negative ? 1 : 0);
  QString out;
  if (negative) out.append(u'-');
  if (pad > 0) out.append(QString(pad, u'0'));
  out.append(digits);
  return out;
}

QString Int64ToHex16(int64_t value) {
  return QStringLiteral("%1").arg(uint64_t(value), 16, 16, QLatin1Char('0')).toUpper();
}

void AssignTStringsToIStrings(const std::shared_ptr<IStrings>& dest, const QStringList& source) {
  dest->Assign(TStringsAdapter::FromList(source));
}

QString URLEncodeAnsi(const QByteArray& bytes) {
  static const QByteArray kReserved("#%&*+/<>[]");
  QString out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    auto b = static_cast<uint8_t>(ch);
    // Only printable ASCII is copied: DEL and every byte above it (also 128, a UTF-8
    // continuation byte) would make an invalid or corrupted address.
    if (b >= 33 && b <= 126 && !kReserved.contains(char(b)))
      out.append(QLatin1Char(char(b)));
    else
      AppendPercentByte(out, b);
  }
  return out;
}

QString URLEncode(const QString& text) { return URLEncodeAnsi(text.toUtf8()); }

bool IsURLUnreservedChar(uint8_t b) {
  if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) return true;
  switch (b) {
    case '!': case '\'': case '(': case ')': case '*': case '-': case '.': case '_': case '~':
      return true;
    default:
      return false;
  }
}

QString URLEncodeUTF8(const QString& text) {
  QString out;
  for (char ch : text.toUtf8()) {
    auto b = static_cast<uint8_t>(ch);
    if (IsURLUnreservedChar(b))
      out.append(QLatin1Char(char(b)));
    else if (b == ' ')
      out.append(u'+');
    else
      AppendPercentByte(out, b);
  }
  return out;
}

QString BytesToHexDump(const QByteArray& bytes) {
  QString out;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.append(u' ');
    auto b = static_cast<uint8_t>(bytes[i]);
    out.append(QLatin1Char(kHexUpper[b >> 4]));
    out.append(QLatin1Char(kHexUpper[b & 15]));
  }
  return out;
}

QString EncodeBase64Value(const QString& text) {
  QByteArray bytes = FitsLegacyCodePage(text) ? ToLegacyCodePage(text) : text.toUtf8();
  QByteArray b64 = bytes.toBase64();
  QString out = QStringLiteral("base64:");
  for (qsizetype i = 0; i < b64.size(); i += 76) {
    if (i > 0) out.append(QLatin1String("\r\n"));
    out.append(QLatin1String(b64.mid(i, 76)));
  }
  return out;
}

QString DecodeBase64Value(const QString& text) {
  if (!text.startsWith(QLatin1String("base64:"))) return text;
  QByteArray alphabet;
  for (qsizetype i = 7; i < text.size(); ++i) {
    char16_t c = text[i].unicode();
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
        c == '/' || c == '=')
      alphabet.append(char(c));
  }
  QByteArray bytes = QByteArray::fromBase64(alphabet);
  return DecodeUtf8OrLegacy(bytes);
}

bool TryHTMLColorToColor(const QString& text, TColor& color) {
  if (!text.startsWith(u'#')) return false;
  int parts[3];
  for (int p = 0; p < 3; ++p) {
    int hi = text.size() > 1 + 2 * p ? HexDigit(text[1 + 2 * p]) : -1;
    int lo = text.size() > 2 + 2 * p ? HexDigit(text[2 + 2 * p]) : -1;
    if (hi < 0 || lo < 0)
      throw EConvertError(QStringLiteral("'%1' is not a valid colour value").arg(text));
    parts[p] = hi * 16 + lo;
  }
  color = RGBToColor(parts[0], parts[1], parts[2]);
  return true;
}

TColor StrToColorDef(const QString& text, TColor def) {
  if (text.isEmpty()) return def;
  if (text.startsWith(u'#')) {
    try {
      TColor c = def;
      return TryHTMLColorToColor(text, c) ? c : def;
    } catch (const EConvertError&) {
      return def;
    }
  }
  int32_t v = 0;
  return TryStrToInt(text, v) ? v : def;
}

QString ColorToHTMLColor(TColor color) {
  if (color == kColorNone) return QString();
  TColor rgb = ColorToRGB(color);
  return QStringLiteral("#%1%2%3")
      .arg(rgb & 0xFF, 2, 16, QLatin1Char('0'))
      .arg((rgb >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
      .arg((rgb >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
      .toUpper();
}

QString MD5HexLower(const QString& text) {
  return QString::fromLatin1(
      QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString CreateGUIDString() {
  // Every entry added to a playlist gets a GUID, so imports make thousands at a time: the random
  // bytes come from the system's generator in batches per thread rather than one call per GUID,
  // and the text is written directly. The GUIDs are random ones (version 4, RFC 4122 variant).
  constexpr size_t kBatch = 64;
  thread_local std::array<quint32, kBatch * 4> pool;
  thread_local size_t used = kBatch;
  if (used == kBatch) {
    QRandomGenerator::system()->fillRange(pool.data(), qsizetype(pool.size()));
    used = 0;
  }
  unsigned char bytes[16];
  std::memcpy(bytes, &pool[used * 4], sizeof bytes);
  ++used;
  bytes[6] = (bytes[6] & 0x0F) | 0x40;
  bytes[8] = (bytes[8] & 0x3F) | 0x80;
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  char16_t text[38];
  size_t n = 0;
  text[n++] = u'{';
  for (size_t i = 0; i < sizeof bytes; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text[n++] = u'-';
    text[n++] = kHex[bytes[i] >> 4];
    text[n++] = kHex[bytes[i] & 0x0F];
  }
  text[n++] = u'}';
  return QString(reinterpret_cast<const QChar*>(text), qsizetype(n));
}

bool CompareGUIDs(const QUuid& a, const QUuid& b) { return a == b; }

THourMask FilledHourMask(bool value) {
  THourMask mask;
  for (auto& day : mask) day.fill(value);
  return mask;
}

QString HourMaskToString(const THourMask& mask, bool def) {
  QString out;
  out.reserve(168);
  bool allDefault = true;
  for (const auto& day : mask)
    for (bool flag : day) {
      out.append(flag ? u'1' : u'0');
      if (flag != def) allDefault = false;
    }
  return allDefault ? QString() : out;
}

THourMask StringToHourMask(const QString& text, bool def) {
  THourMask mask = FilledHourMask(def);
  for (qsizetype i = 0; i < text.size() && i < 168; ++i) mask[i / 24][i % 24] = text[i] == u'1';
  return mask;
}

}  // namespace velora
