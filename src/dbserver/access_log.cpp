#include "dbserver/access_log.h"

#include <cstdlib>

namespace velora {

QString FormatAccessLogLine(const QString& iRemoteAddress, const QString& iUser, const QDateTime& iLocalTime,
                            int iOffsetMinutes, const QString& iRequestLine, int iStatus, const QString& iUserAgent) {
  // Month names are those of the common log format, never translated.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const QDate d = iLocalTime.date();
  const QTime t = iLocalTime.time();
  const int offset = std::abs(iOffsetMinutes);
  const QString stamp = QString::asprintf("%.2d/%s/%d:%.2d:%.2d:%.2d %c%.2d%.2d", d.day(), kMonths[d.month() - 1], d.year(),
                                          t.hour(), t.minute(), t.second(), iOffsetMinutes >= 0 ? '+' : '-', offset / 60,
                                          offset % 60);
  // One pass over the pattern: request lines carry percent escapes ("%3F") that a second pass
  // would take for its own markers.
  return QStringLiteral("%1 - \"%2\" [%3] \"%4\" %5 - \"-\" \"%6\"")
      .arg(iRemoteAddress, iUser, stamp, iRequestLine, QString::number(iStatus), iUserAgent);
}

QString FormatAccessLogLine(const QString& iRemoteAddress, const QString& iUser, const QString& iRequestLine, int iStatus,
                            const QString& iUserAgent) {
  const QDateTime now = QDateTime::currentDateTime();
  return FormatAccessLogLine(iRemoteAddress, iUser, now, now.offsetFromUtc() / 60, iRequestLine, iStatus, iUserAgent);
}

}  // namespace velora
