// A studio's now-playing set-up end to end: a playout instance on the no-audio output rendered
// offline, its corrected clock set to 10:00, plays three items of 5 s in automation with a File,
// a PostgreSQL "Database" and an XML interface configured in "logging.ini".
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "common/require_all.h"
#include "framework/sql_access.h"
#include "publishing/log_interface.h"
#include "publishing_test_support.h"

namespace velora {
namespace {

using test::ReadAll;
using test::TStation;

TEST(PublishingStudioCheck, ThreeItemsReachTheFilePostgreSQLAndXML) {
  VELORA_REQUIRE_SOX();
  const QString url = QString::fromUtf8(qgetenv("VELORA_TEST_PG"));
  if (url.isEmpty()) {
    if (test::RequireAll()) FAIL() << "VELORA_TEST_PG is not set";
    GTEST_SKIP() << "VELORA_TEST_PG is not set: start the server with scripts/test-servers/";
  }
  // Runs of several tests share the server: the table is the test's own.
  const QString table =
      QStringLiteral("studio_plays_%1_%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(::getpid());
  const auto exec = [&](const QString& sql) {
    CreateSQLConnection(url)->PrepareStatement(sql)->ExecuteUpdatePrepared();
  };
  exec(
      QStringLiteral("CREATE TABLE %1 (n SERIAL, title VARCHAR(200), dur VARCHAR(40))").arg(table));
  struct TDropTable {
    std::function<void()> drop;
    ~TDropTable() {
      try {
        drop();
      } catch (const Exception&) {
      }
    }
  } dropTable{[&] { exec(QStringLiteral("DROP TABLE %1").arg(table)); }};

  TStation st;
  const QString file = st.Path(QStringLiteral("plays.txt"));
  const QString xml = st.Path(QStringLiteral("nowplaying.xml"));
  st.Interface(0, QStringLiteral("Type"), QStringLiteral("File"));
  st.Interface(0, QStringLiteral("Filename"), file);
  st.Interface(0, QStringLiteral("StartFormat"), QStringLiteral("%h:%m:%s start %b"));
  st.Interface(0, QStringLiteral("StopFormat"), QStringLiteral("%h:%m:%s stop %b"));
  st.Interface(1, QStringLiteral("Type"), QStringLiteral("Database"));
  st.Interface(1, QStringLiteral("URL"), url);
  st.Interface(1, QStringLiteral("StopStatement"),
               QStringLiteral("INSERT INTO %1(title, dur) VALUES (%b, %d)").arg(table));
  st.Interface(2, QStringLiteral("Type"), QStringLiteral("XML"));
  st.Interface(2, QStringLiteral("Filename"), xml);
  st.Interface(2, QStringLiteral("XMLTemplate"),
               QStringLiteral("<nowplaying><title>%b</title></nowplaying>"));
  st.Start();

  // The corrected clock reads 10:00:00.2 when automation starts; the render moves it on.
  TDateTime target = 0;
  ASSERT_TRUE(TryEncodeDateTime(2030, 6, 1, 10, 0, 0, 200, target));
  st.Services().SetTimeCorrection(target - st.Services().FakeNow() +
                                  st.Services().GetTimeCorrection());
  for (const char* title : {"A", "B", "C"}) st.Add(st.Item(QString::fromLatin1(title), 5));
  st.Play();
  st.Render(16);
  ASSERT_TRUE(st.Log(1)->WaitForWorker(std::chrono::seconds(30)));

  const QStringList lines =
      QString::fromUtf8(ReadAll(file)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  EXPECT_EQ(lines.filter(QStringLiteral(" start ")),
            QStringList({QStringLiteral("10:00:00 start A"), QStringLiteral("10:00:05 start B"),
                         QStringLiteral("10:00:10 start C")}))
      << lines.join(u'|').toStdString();
  EXPECT_EQ(lines.filter(QStringLiteral(" stop ")),
            QStringList({QStringLiteral("10:00:05 stop A"), QStringLiteral("10:00:10 stop B"),
                         QStringLiteral("10:00:15 stop C")}))
      << lines.join(u'|').toStdString();

  // Three stop rows in play order, each of 5 s (%d counts 100 ns) within one frame (1 / 44100 s).
  Ref<ISQLResultSet> rows =
      CreateSQLConnection(url)
          ->PrepareStatement(QStringLiteral("SELECT title, dur FROM %1 ORDER BY n").arg(table))
          ->ExecuteQueryPrepared();
  QStringList titles;
  while (rows->Next()) {
    titles << rows->GetString(1);
    EXPECT_NEAR(rows->GetString(2).toDouble(), 5e7, 1e7 / 44100.0)
        << rows->GetString(1).toStdString();
  }
  EXPECT_EQ(titles, QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));

  // The XML document names the item that played last.
  const QString document = QString::fromUtf8(ReadAll(xml));
  EXPECT_TRUE(document.contains(QStringLiteral("<title>C</title>"))) << document.toStdString();
}

}  // namespace
}  // namespace velora
