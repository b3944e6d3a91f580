// The access log line: fields, quoting, the time stamp and the sign and digits of the offset.
#include <gtest/gtest.h>

#include "dbserver/access_log.h"

namespace velora {
namespace {

TEST(AccessLogLine, FieldsAndOffsets) {
  const QDateTime at(QDate(2026, 12, 17), QTime(14, 5, 9));
  struct Case {
    int Offset;
    const char* Zone;
  };
  for (const Case& c : {Case{60, "+0100"}, Case{0, "+0000"}, Case{-330, "-0530"}, Case{345, "+0545"}, Case{-600, "-1000"}}) {
    EXPECT_EQ(FormatAccessLogLine(QStringLiteral("127.0.0.1"), QStringLiteral("anna"), at, c.Offset,
                                  QStringLiteral("GET /api/v1/stations?x=1 HTTP/1.1"), 200, QStringLiteral("curl/7.88.1")),
              QStringLiteral("127.0.0.1 - \"anna\" [17/Dec/2026:14:05:09 %1] \"GET /api/v1/stations?x=1 HTTP/1.1\" 200 - \"-\" "
                             "\"curl/7.88.1\"")
                  .arg(QLatin1String(c.Zone)));
  }
  // Percent escapes in the request line and the agent stay as they are.
  EXPECT_EQ(FormatAccessLogLine(QStringLiteral("10.0.0.2"), QStringLiteral("%1"), at, 0, QStringLiteral("GET /a%3Fb%25 HTTP/1.1"),
                                200, QStringLiteral("x%2")),
            QStringLiteral("10.0.0.2 - \"%1\" [17/Dec/2026:14:05:09 +0000] \"GET /a%3Fb%25 HTTP/1.1\" 200 - \"-\" \"x%2\""));
  // No user, a single-digit day and month, a 404.
  EXPECT_EQ(FormatAccessLogLine(QStringLiteral("::1"), QString(), QDateTime(QDate(2027, 1, 3), QTime(0, 0, 0)), 0,
                                QStringLiteral("GET /x HTTP/1.1"), 404, QString()),
            QStringLiteral("::1 - \"\" [03/Jan/2027:00:00:00 +0000] \"GET /x HTTP/1.1\" 404 - \"-\" \"\""));
}

}  // namespace
}  // namespace velora
