/*
 * Builds sets of small numbers, writes them as range text, reads that text back and searches the
 * members. The written text is valid input for the reader, so a set survives the round trip if the
 * mask covers it. The searches share one precondition, a non-empty set, and throw otherwise.
 */
#include "framework/byte_set.h"

#include <QRegularExpression>

#include "framework/conversions.h"
#include "framework/error_log.h"
#include "framework/regexpr.h"

namespace velora {

namespace {

void RequireMembers(const TSetOfByte& set) {
  if (set.none()) throw Exception(QStringLiteral("Set is empty"));
}

int ToNumber(const QString& digits) {
  bool ok = false;
  int v = digits.toInt(&ok);
  if (!ok) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(digits));
  return v;
}

}  // namespace

TSetOfByte ByteSet(std::initializer_list<int> members) {
  TSetOfByte s;
  // Numbers outside 0..255 are dropped silently.
  for (int m : members)
    if (m >= 0 && m <= 255) s.set(size_t(m));
  return s;
}

TSetOfByte ByteSetRange(int first, int last) {
  TSetOfByte s;
  // Clamping keeps the bit index valid; a reversed range gives an empty set.
  for (int m = qMax(first, 0); m <= qMin(last, 255); ++m) s.set(size_t(m));
  return s;
}

QString ByteSetToText(const TSetOfByte& set) {
  QString out;
  int i = 0;
  while (i < 256) {
    if (!set.test(size_t(i))) {
      ++i;
      continue;
    }
    // The inner loop leaves i on the run's last member, so 1, 2, 3, 5 becomes "1-3, 5". Testing i
    // + 1 < 256 first keeps a run ending at 255 inside the set.
    int first = i;
    while (i + 1 < 256 && set.test(size_t(i + 1))) ++i;
    if (!out.isEmpty()) out += QStringLiteral(", ");
    out += first == i ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(i);
    ++i;
  }
  return out;
}

TSetOfByte TextToByteSet(const QString& text, const TSetOfByte& mask) {
  static const QRegularExpression single = SystemExpression(QStringLiteral("^\\d+$"));
  static const QRegularExpression range = SystemExpression(QStringLiteral("^(\\d+)\\-(\\d+)$"));
  QString compact = text;
  // Blanks go before splitting, so "1 2" reads as 12.
  compact.remove(u' ');
  QStringList pieces = compact.split(u',');
  if (!pieces.isEmpty() && pieces.last().isEmpty()) pieces.removeLast();  // a trailing "," ends the list
  TSetOfByte result;
  for (const QString& piece : pieces) {
    if (single.match(piece).hasMatch()) {
      int n = ToNumber(piece);
      if (n > 255) throw ERangeError(QStringLiteral("Range check error"));
      result.set(size_t(n));
      continue;
    }
    if (auto m = range.match(piece); m.hasMatch()) {
      // An end too long for an int throws here, whereas "1-300" is merely logged.
      int first = ToNumber(m.captured(1)), last = ToNumber(m.captured(2));
      // "5-5" is the one number 5.
      if (first <= last && last <= 255) {
        result |= ByteSetRange(first, last);
        continue;
      }
    }
    // A bad piece costs only itself: the numbers read before and after it still count.
    LogFrameworkError(QStringLiteral("Ignoring invalid range \"%1\" in \"%2\"").arg(piece, text));
  }
  // Numbers outside the mask vanish without a log entry.
  return result & mask;
}

uint8_t NextInByteSet(const TSetOfByte& set, int start) {
  RequireMembers(set);
  for (int i = qMax(start, 0); i < 256; ++i)
    if (set.test(size_t(i))) return uint8_t(i);
  // A result of 0 can also mean that 0 is a member.
  return 0;
}

uint8_t FirstInByteSet(const TSetOfByte& set) { return NextInByteSet(set, 0); }

uint8_t LastInByteSet(const TSetOfByte& set) {
  RequireMembers(set);
  for (int i = 255; i >= 0; --i)
    if (set.test(size_t(i))) return uint8_t(i);
  // Not reached, since the set has a member.
  return 0;
}

int CountByteSet(const TSetOfByte& set) { return int(set.count()); }

}  // namespace velora
