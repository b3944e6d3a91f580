// The SQL Database publisher against an SQLite file (checked with the sqlite3 program) and the
// PostgreSQL server of scripts/test-servers/, fed by real plays in automation on the no-audio
// output rendered offline; and a server that accepts the connection and never answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "audiolib/fixtures.h"
#include "common/require_all.h"
#include "framework/sql_access.h"
#include "publishing/database_log_interface.h"
#include "publishing_test_support.h"

namespace velora {
namespace {

using test::ReadAll;
using test::TStation;

// A ceiling for the waits that are expected to succeed: their result is asserted, so running out
// of time fails the test. The stalled-server test uses its own short wait, because there running
// out is the expected result.
constexpr auto kWorkerLimit = std::chrono::seconds(30);

// A Database interface 0 on `url` with the two statements.
void DatabaseInterface(TStation& st, const QString& url, const QString& start, const QString& stop) {
  st.Interface(0, QStringLiteral("Type"), QStringLiteral("Database"));
  st.Interface(0, QStringLiteral("URL"), url);
  st.Interface(0, QStringLiteral("StartStatement"), start);
  st.Interface(0, QStringLiteral("StopStatement"), stop);
}

// Opens a connection of its own for each call, apart from the one the interface under test uses.
// An Exception goes through to the caller; in SetUp it fails the test, while TearDown catches it.
void Exec(const QString& url, const QString& sql) { CreateSQLConnection(url)->PrepareStatement(sql)->ExecuteUpdatePrepared(); }

// Turns each row into one string, its columns joined with '|', so a whole result can be compared
// with a QStringList. An empty column leaves nothing between the bars, as in "B||0".
QStringList Rows(const QString& url, const QString& sql) {
  QStringList rows;
  Ref<ISQLResultSet> result = CreateSQLConnection(url)->PrepareStatement(sql)->ExecuteQueryPrepared();
  // Next() has to run before the first row is read, and the columns count from 1, not 0.
  while (result->Next()) {
    QStringList columns;
    for (int i = 1; i <= result->GetColumnCount(); ++i) columns << result->GetString(i);
    rows << columns.join(u'|');
  }
  return rows;
}

// The statement text and its parameters, as bound for a report.
TEST(DatabaseLogInterface, PlaceholdersBecomeNumberedMarkers) {
  auto log = CreateObject<TDatabaseLogInterface>(nullptr);
  // The interface is neither configured nor activated, so this tests the translation of the text
  // alone, without a database.
  const auto bound = log->BindStatement(QStringLiteral("INSERT INTO plays(artist, title, dur) VALUES (%a, %b, %d)"),
                                        nullptr, 0, {});
  // Markers are numbered from left to right: %a becomes :p1, %b :p2 and %d :p3. The values travel
  // in the parameter list and are never part of the SQL text.
  EXPECT_EQ(bound.sql, QStringLiteral("INSERT INTO plays(artist, title, dur) VALUES (:p1, :p2, :p3)"));
  EXPECT_EQ(bound.parameters.size(), 3);
  const auto plain = log->BindStatement(QStringLiteral("DELETE FROM plays WHERE 1 = 1"), nullptr, 0, {});
  EXPECT_EQ(plain.sql, QStringLiteral("DELETE FROM plays WHERE 1 = 1"));
  EXPECT_TRUE(plain.parameters.isEmpty());
}

// One entry of the parameter list below. envVar holds the name of an environment variable whose
// content is the connection text, not the connection text itself.
struct TServer {
  const char* name;
  const char* envVar;  // nullptr: an SQLite file of the test's own
};

class DatabaseLogPlays : public ::testing::TestWithParam<TServer> {
protected:
  // The order matters for TearDown, which runs even after a skip or failure here: url stays empty
  // until a server is chosen, and that tells TearDown there are no tables to drop.
  void SetUp() override {
    VELORA_REQUIRE_SOX();
    if (GetParam().envVar) {
      url = QString::fromUtf8(qgetenv(GetParam().envVar));
      if (url.isEmpty()) {
        // A missing server normally skips the test. Where all tools are required it is a failure,
        // so a gap in the setup cannot pass unnoticed.
        if (test::RequireAll()) FAIL() << GetParam().envVar << " is not set";
        GTEST_SKIP() << GetParam().envVar << " is not set: start the server with scripts/test-servers/";
      }
    } else {
      url = QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(st.Path(QStringLiteral("log.db")));
    }
    // Runs of several tests share the servers: each gets tables of its own.
    suffix = QString::number(QDateTime::currentMSecsSinceEpoch()) + QString::number(qintptr(this) % 100000);
    // The suffix is the clock in milliseconds followed by at most five digits taken from the
    // fixture's address. A clock of 1234 and an address ending in 04352 give plays_12344352. Being
    // digits only, it fits into a table name without quoting.
    plays = QStringLiteral("plays_") + suffix;
    starts = QStringLiteral("starts_") + suffix;
    // The duration column is text, so the value comes back as it was bound and a start reads as
    // "0".
    Exec(url, QStringLiteral("CREATE TABLE %1 (artist VARCHAR(200), title VARCHAR(200), dur VARCHAR(40))").arg(plays));
    Exec(url, QStringLiteral("CREATE TABLE %1 (title VARCHAR(200), nxt VARCHAR(200), dur VARCHAR(40))").arg(starts));
  }
  void TearDown() override {
    if (url.isEmpty()) return;
    for (const QString& table : {plays, starts}) {
      // Each drop has its own try, so a table that was never created does not keep the other from
      // being dropped.
      try {
        Exec(url, QStringLiteral("DROP TABLE %1").arg(table));
      } catch (const Exception&) {
      }
    }
  }

  TStation st;
  QString url, suffix, plays, starts;
};

TEST_P(DatabaseLogPlays, ValuesAreBoundInOrderAndArriveUnchanged) {
  // The start columns use %+b, the title of the item that follows, and the two statements write to
  // different tables, so starts and stops can be checked apart.
  DatabaseInterface(st, url, QStringLiteral("INSERT INTO %1(title, nxt, dur) VALUES (%b, %+b, %d)").arg(starts),
                    QStringLiteral("INSERT INTO %1(artist, title, dur) VALUES (%a, %b, %d)").arg(plays));
  st.Start();
  // Pasted into the statement, this title or the apostrophe in the artist could break it or change
  // its meaning. As bound parameters both must come back letter for letter.
  st.Add(st.Item(QStringLiteral("1; DROP TABLE %1").arg(plays), 1, QStringLiteral("O'Brien")));
  st.Add(st.Item(QStringLiteral("B"), 1, QStringLiteral("Artist B")));
  st.Play();
  // Three seconds cover both one-second items, so both stops are reported too.
  st.Render(3);
  // The statements run on the interface's worker, so the tables may be read only once it has
  // finished.
  ASSERT_TRUE(st.Log(0)->WaitForWorker(kWorkerLimit));
  const QString title = QStringLiteral("1; DROP TABLE %1").arg(plays);
  // Both durations are 0, so the title decides the order and "1;" sorts before "B". B has no
  // successor, which leaves its middle column empty.
  EXPECT_EQ(Rows(url, QStringLiteral("SELECT title, nxt, dur FROM %1 ORDER BY dur, title").arg(starts)),
            QStringList({title + QStringLiteral("|B|0"), QStringLiteral("B||0")}));
  EXPECT_EQ(Rows(url, QStringLiteral("SELECT artist, title FROM %1 ORDER BY title").arg(plays)),
            QStringList({QStringLiteral("O'Brien|") + title, QStringLiteral("Artist B|B")}));
  // The stop statement sees the played second (100 ns units), within a frame.
  for (const QString& dur : Rows(url, QStringLiteral("SELECT dur FROM %1").arg(plays)))
    EXPECT_NEAR(dur.toDouble(), 1e7, 2 * 227) << dur.toStdString();
}

TEST_P(DatabaseLogPlays, AFailingStatementIsLoggedAndTheNextReportRuns) {
  DatabaseInterface(st, url, QStringLiteral("INSERT INTO no_such_table_%1 VALUES (%b)").arg(suffix),
                    QStringLiteral("INSERT INTO %1(artist, title, dur) VALUES (%a, %b, %d)").arg(plays));
  st.Start();
  st.Add(st.Item(QStringLiteral("A"), 1));
  st.Play();
  st.Render(2);
  ASSERT_TRUE(st.Log(0)->WaitForWorker(kWorkerLimit));
  // One item gives one start and one stop. Only the start names a missing table, hence exactly one
  // error; the row from the stop shows that the worker carried on.
  EXPECT_EQ(st.s.env.LogLines().filter(QStringLiteral("Logging error (SQL Database): ")).size(), 1);
  EXPECT_EQ(Rows(url, QStringLiteral("SELECT title FROM %1").arg(plays)), QStringList({QStringLiteral("A")}));
}

// Runs each fixture test once per entry. The last argument makes the entry's name the end of the
// test name, so the names must differ and contain no punctuation.
INSTANTIATE_TEST_SUITE_P(Servers, DatabaseLogPlays,
                         ::testing::Values(TServer{"SQLite", nullptr}, TServer{"PG", "VELORA_TEST_PG"},
                                           TServer{"MySQL", "VELORA_TEST_MYSQL"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DatabaseLogInterface, WithoutStatementsNoConnectionIsOpened) {
  VELORA_REQUIRE_SOX();
  TStation st;
  const QString db = st.Path(QStringLiteral("never.db"));
  DatabaseInterface(st, QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(db), {}, {});
  st.Start();
  st.Add(st.Item(QStringLiteral("A"), 1));
  st.Play();
  st.Render(2);
  ASSERT_TRUE(st.Log(0)->WaitForWorker(kWorkerLimit));
  // Nothing else in the test touches this path, so a file here could only come from the interface.
  EXPECT_FALSE(QFile::exists(db));
  EXPECT_TRUE(st.s.env.LogLines().filter(QStringLiteral("Logging error")).isEmpty());
}

// The sqlite3 program reads what the interface wrote.
TEST(DatabaseLogInterface, TheSQLiteFileHoldsTheRowsForOtherReaders) {
  VELORA_REQUIRE_SOX();
  if (!audio::fixtures::HaveProgram("sqlite3")) {
    if (test::RequireAll()) FAIL() << "sqlite3 missing";
    GTEST_SKIP() << "sqlite3 missing";
  }
  TStation st;
  const QString db = st.Path(QStringLiteral("log.db"));
  const QString url = QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(db);
  // The table must exist before the play, since the interface runs just the statement it is given.
  Exec(url, QStringLiteral("CREATE TABLE plays (artist TEXT, title TEXT)"));
  DatabaseInterface(st, url, QStringLiteral("INSERT INTO plays VALUES (%a, %b)"), {});
  st.Start();
  st.Add(st.Item(QStringLiteral("Łódź'); --"), 1, QStringLiteral("O'Brien")));
  st.Play();
  // Half a second is enough: the stop statement is empty, so the start is the one report that
  // matters.
  st.Render(0.5);
  ASSERT_TRUE(st.Log(0)->WaitForWorker(kWorkerLimit));
  // The query joins the columns itself, so the result does not depend on the program's separator;
  // the final line break is the program's own.
  EXPECT_EQ(QString::fromStdString(audio::fixtures::RunChecked("sqlite3", {db.toStdString(), "SELECT artist || '|' || title FROM plays"})),
            QStringLiteral("O'Brien|Łódź'); --\n"));
}

// The connection text's password never reaches the log in debug mode.
TEST(DatabaseLogInterface, DebugModeShowsTheURLWithoutItsPassword) {
  VELORA_REQUIRE_SOX();
  TStation st;
  const QString db = st.Path(QStringLiteral("log.db"));
  const QString url = QStringLiteral("DriverID=SQLite;Database=\"%1\";Password=hunter2").arg(db);
  DatabaseInterface(st, url, QStringLiteral("CREATE TABLE IF NOT EXISTS t (x TEXT)"), {});
  st.Start();
  // The options are read, extended and written back, which keeps the others as they were. This
  // comes before Play so that the first report already runs in debug mode.
  TGlobalOptions options = st.Services().GetOptions();
  options.Include(goDebugMode);
  st.Services().SetOptions(options);
  st.Add(st.Item(QStringLiteral("A"), 1));
  st.Play();
  st.Render(0.5);
  ASSERT_TRUE(st.Log(0)->WaitForWorker(kWorkerLimit));
  const QStringList lines = st.s.env.LogLines().filter(QStringLiteral("Database log: url="));
  ASSERT_EQ(lines.size(), 1);
  EXPECT_FALSE(lines[0].contains(QStringLiteral("hunter2"))) << lines[0].toStdString();
  // The key must remain with its value masked; a line that merely dropped the setting would not
  // pass.
  EXPECT_TRUE(lines[0].contains(QStringLiteral("Password=***"))) << lines[0].toStdString();
}

// A database server that takes the connection and never answers holds up its own interface only:
// the File interface beside it writes every start while the statement still waits.
TEST(DatabaseLogInterface, AStalledServerDelaysOnlyItsOwnInterface) {
  VELORA_REQUIRE_SOX();
  // A listening socket that is never accepted from: the kernel completes the handshakes.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  // The zeroed structure leaves the port at 0, which makes the kernel pick a free one. getsockname
  // then reads it back for the connection text.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(silent, 8), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  TStation st;
  DatabaseInterface(st,
                    QStringLiteral("DriverID=PG;Server=127.0.0.1;Port=%1;Database=x;User_Name=u").arg(ntohs(address.sin_port)),
                    QStringLiteral("INSERT INTO plays VALUES (%b)"), {});
  const QString file = st.Path(QStringLiteral("log.txt"));
  st.Interface(1, QStringLiteral("Type"), QStringLiteral("File"));
  st.Interface(1, QStringLiteral("Filename"), file);
  st.Interface(1, QStringLiteral("StartFormat"), QStringLiteral("S %b"));
  st.Start();
  st.Add(st.Item(QStringLiteral("A"), 1));
  st.Add(st.Item(QStringLiteral("B"), 1));
  st.Play();
  // A starts at 0 s and B at 1 s, so both starts are due by 1.5 s.
  st.Render(1.5);
  EXPECT_EQ(ReadAll(file), QByteArray("S A\r\nS B\r\n"));
  // False means the worker is still busy with the silent server. Checked after the file, it shows
  // that the File lines were written during the wait.
  EXPECT_FALSE(st.Log(0)->WaitForWorker(std::chrono::milliseconds(200)));
  st.Services().GetLogger()->SystemLog(lcInfo, QStringLiteral("still logging"));
  EXPECT_TRUE(st.s.env.LogLines().contains(QStringLiteral("still logging")));
  // Closing the listener resets the waiting connection, so the worker ends with the test.
  ::close(silent);
}

}  // namespace
}  // namespace velora
