#include "framework/attribute_kind.h"

#include <QRegularExpression>

#include "framework/regexpr.h"
#include "framework/time_values.h"

namespace velora {

namespace {

// A date typed in the user's short date format: three numbers in the format's order of day,
// month and year, separated by anything but digits; a two-digit year lies in 1950..2049.
bool TryShortDateToDateTime(const QString& text, TDateTime& value) {
  static const QRegularExpression re = SystemExpression(QStringLiteral("^\\s*(\\d+)\\D+(\\d+)\\D+(\\d+)\\s*$"));
  auto m = re.match(text);
  if (!m.hasMatch()) return false;
  QString order;
  for (QChar c : UserFormatSettings().ShortDateFormat.toLower())
    if ((c == u'd' || c == u'm' || c == u'y') && !order.contains(c)) order += c;
  if (order.size() != 3) order = QStringLiteral("mdy");
  int day = 0, month = 0, year = 0;
  for (int i = 0; i < 3; ++i) {
    int n = m.captured(i + 1).toInt();
    if (order[i] == u'd') day = n;
    else if (order[i] == u'm') month = n;
    else if (m.captured(i + 1).size() <= 2) year = n < 50 ? 2000 + n : 1900 + n;
    else year = n;
  }
  return TryEncodeDateTime(year, month, day, 0, 0, 0, 0, value);
}

}  // namespace

QString FormatAttributeValue(TAttributeKind kind, const QString& text) {
  if (kind == akDate) {
    TDateTime v = 0;
    if (TryShortDateToDateTime(text, v)) return FormatDateTimeEx(QStringLiteral("ddddd"), v);
  } else if (kind == akDateTime) {
    TDateTime v = ISOToDateTime(text, 0);
    if (v != 0) return FormatDateTimeEx(QStringLiteral("ddddd tt"), v);
  }
  return text;
}

}  // namespace velora
