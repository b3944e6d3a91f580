#include "framework/text_encoding.h"

#include <QStringDecoder>

namespace velora {

namespace {

// Bytes 0x80..0x9F of the legacy page. The five bytes the page leaves undefined map to the
// control characters of the same number, as the system's own conversion does, so every byte
// survives a round trip.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The byte of `c` in the legacy page, or -1 when the page lacks it.
int LegacyByte(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i)
    if (kHighControls[i] == c) return 0x80 + i;
  return -1;
}

}  // namespace

bool FitsLegacyCodePage(const QString& text) {
  for (QChar c : text)
    if (LegacyByte(c.unicode()) < 0) return false;
  return true;
}

QByteArray ToLegacyCodePage(const QString& text) {
  QByteArray out;
  out.reserve(text.size());
  for (QChar c : text) {
    int b = LegacyByte(c.unicode());
    out.append(b < 0 ? '?' : char(b));
  }
  return out;
}

QString FromLegacyCodePage(const QByteArray& bytes) {
  QString out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    out.append(QChar(b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char16_t(b)));
  }
  return out;
}

bool IsValidUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  return !decoder.hasError();
}

QString DecodeUtf8OrLegacy(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (!decoder.hasError()) return text;
  return FromLegacyCodePage(bytes);
}

}  // namespace velora
