// The access log line of the database server, one per answered request.
#pragma once

#include <QDateTime>
#include <QString>

namespace velora {

// remote - "user" [dd/Mon/yyyy:hh:nn:ss +hhmm] "request line" status - "-" "user agent"
// iLocalTime is the local wall-clock time; iOffsetMinutes its offset from UTC (east positive).
QString FormatAccessLogLine(const QString& iRemoteAddress, const QString& iUser, const QDateTime& iLocalTime,
                            int iOffsetMinutes, const QString& iRequestLine, int iStatus, const QString& iUserAgent);
// The same at the current local time and the system's current offset.
QString FormatAccessLogLine(const QString& iRemoteAddress, const QString& iUser, const QString& iRequestLine, int iStatus,
                            const QString& iUserAgent);

}  // namespace velora
