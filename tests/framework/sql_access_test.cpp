// The SQL access layer against real databases: a SQLite file made per test, and the PostgreSQL and
// MariaDB servers that scripts/test starts on loopback (their connection texts arrive in
// VELORA_TEST_PG and VELORA_TEST_MYSQL; without them those cases skip), each reached through Qt's
// own driver and through Debian's ODBC driver for it. When a server is there, a missing ODBC
// driver fails its cases.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include "framework/sql_access.h"
#include "framework/sql_access_odbc.h"
#include "framework/sql_statement_text.h"
#include "framework/strings.h"

namespace velora {
namespace {

// The path of an ODBC driver library of Debian's packages (the multiarch folder's "odbc"); empty
// when it is not installed.
QString FindODBCDriverLibrary(const QString& file) {
  // Each folder under /usr/lib is a candidate whether or not it has an "odbc" folder inside, since
  // the test for the file itself decides. The first hit wins, so a multiarch copy such as
  // /usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so is taken before one in /usr/lib/odbc.
  QStringList folders;
  for (const QString& arch : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    folders << QStringLiteral("/usr/lib/") + arch + QStringLiteral("/odbc");
  folders << QStringLiteral("/usr/lib/odbc") << QStringLiteral("/usr/local/lib/odbc");
  for (const QString& folder : folders)
    if (QFile::exists(folder + u'/' + file)) return folder + u'/' + file;
  return {};
}

// One row is one way to reach one database. A null ODBCLibrary means Qt's own driver; ODBCPackage
// is needed only for the message that says what to install.
struct TBackend {
  const char* Name;
  const char* Kind;         // the database's own kind, whichever driver reaches it
  const char* EnvVar;       // null: SQLite in a file of the test's own
  const char* ODBCLibrary;  // the server reached through this ODBC driver instead of Qt's own
  const char* ODBCPackage;
};
// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the bytes of the struct, so it has to stay in the namespace of TBackend.
void PrintTo(const TBackend& b, std::ostream* os) { *os << b.Name; }
// The ODBC rows reuse the variable and the Kind of the native rows, so one server is tested twice
// with the same expectations. The isolation test looks rows up by Name, so a rename here has to be
// made there too.
const TBackend kBackends[] = {{"SQLite", "SQLite", nullptr, nullptr, nullptr},
                              {"PG", "PG", "VELORA_TEST_PG", nullptr, nullptr},
                              {"MySQL", "MySQL", "VELORA_TEST_MYSQL", nullptr, nullptr},
                              {"ODBC_PG", "PG", "VELORA_TEST_PG", "psqlodbcw.so", "odbc-postgresql"},
                              {"ODBC_MySQL", "MySQL", "VELORA_TEST_MYSQL", "libmaodbc.so", "odbc-mariadb"}};

// The connection text of a server from scripts/test-servers/, or the empty text when the
// variable is not set; with an ODBC library, the same server through that ODBC driver (a failure
// when the driver is missing).
QString ServerConnectionText(const char* envVar, const char* odbcLibrary, const char* odbcPackage) {
  // An unset variable and an empty one both end as the empty text, which callers have to tell
  // apart from a missing driver themselves.
  QString text = QString::fromUtf8(qgetenv(envVar));
  if (text.isEmpty() || !odbcLibrary) return text;
  const QString library = FindODBCDriverLibrary(QString::fromLatin1(odbcLibrary));
  if (library.isEmpty()) {
    ADD_FAILURE() << "the ODBC driver " << odbcLibrary << " is missing: install " << odbcPackage << " (scripts/setup)";
    return {};
  }
  // Only the driver pair is exchanged; server, port, database and login stay as they are.
  // "DriverID=PG;Port=5432" becomes "DriverID=ODBC;ODBCDriver="<library path>";Port=5432". The
  // pattern expects an unquoted driver name, and without a match the text would stay with Qt's own
  // driver.
  text.replace(QRegularExpression(QStringLiteral("DriverID=\\w+")),
               QStringLiteral("DriverID=ODBC;ODBCDriver=\"%1\"").arg(library));
  return text;
}

// The column types each database spells its own way.
struct TDialect {
  // SetUp fills these by position and they share one type, so a changed order would still compile
  // and put the wrong type into CREATE TABLE.
  QString Text, Double, Bool, Date, Timestamp, Blob;
};

class SQLAccess : public ::testing::TestWithParam<TBackend> {
protected:
  // A skip or a fatal failure in here keeps the test body from running, but TearDown still runs,
  // possibly without a connection.
  void SetUp() override {
    const TBackend& b = GetParam();
    if (b.EnvVar) {
      // The variable is tested before ServerConnectionText is called, so that no server means a
      // skip, while an empty text after this point can only mean a missing ODBC driver and fails
      // the case.
      if (qgetenv(b.EnvVar).isEmpty())
        GTEST_SKIP() << b.EnvVar << " is not set: start the server with scripts/test-servers/ (scripts/test does)";
      connectionText = ServerConnectionText(b.EnvVar, b.ODBCLibrary, b.ODBCPackage);
      ASSERT_FALSE(connectionText.isEmpty());
      odbc = b.ODBCLibrary != nullptr;
    } else {
      ASSERT_TRUE(dir.isValid());
      // The path stands in quotes because a temporary folder may hold characters that the
      // connection text uses as syntax.
      connectionText = QStringLiteral("DriverID=SQLite;Database=\"%1\";Synchronous=Off;OpenMode=CreateUTF8;"
                                      "SharedCache=False;LockingMode=Normal;StringFormat=Unicode;DateTimeFormat=String")
                           .arg(dir.filePath(QStringLiteral("test.db")));
    }
    // Taken from Kind and not from Name, so ODBC_PG gets PostgreSQL's column types and ODBC_MySQL
    // gets MariaDB's.
    kind = QString::fromLatin1(b.Kind);
    // The precision of 3 keeps milliseconds. MariaDB's plain DATETIME drops fractions of a second,
    // and the round trip below stores 250 ms and checks them.
    if (kind == u"PG")
      dialect = {"TEXT", "DOUBLE PRECISION", "BOOLEAN", "DATE", "TIMESTAMP(3)", "BYTEA"};
    else if (kind == u"MySQL")
      dialect = {"LONGTEXT", "DOUBLE", "BOOLEAN", "DATE", "DATETIME(3)", "LONGBLOB"};
    else
      dialect = {"TEXT", "DOUBLE", "BOOLEAN", "DATE", "TIMESTAMP", "BLOB"};
    connection = CreateSQLConnection(connectionText);
    // Tests of several runs share the servers: each gets tables of its own.
    table = QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
  }
  // The table is dropped even when a test stopped halfway, because the servers outlive the run. IF
  // EXISTS covers tests that never made their table, and a failure to clean up is swallowed so
  // that it does not hide the test's own result.
  void TearDown() override {
    if (connection) {
      try {
        Exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
      } catch (const Exception&) {
      }
    }
  }
  // Returns the number of affected rows. The statement is a temporary that is released at the end
  // of the expression.
  int Exec(const QString& sql) { return connection->PrepareStatement(sql)->ExecuteUpdatePrepared(); }
  // The caller gets the result set but not the statement, so the tests rely on rows that stay
  // readable after the statement's reference is gone.
  Ref<ISQLResultSet> Query(const QString& sql) { return connection->PrepareStatement(sql)->ExecuteQueryPrepared(); }
  // Runs on the test's own connection. EXPECT is used because the ASSERT macros return without a
  // value and so cannot stand in a function that returns one.
  int64_t Count() {
    auto r = Query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
    EXPECT_TRUE(r->First());
    return r->GetInt(1);
  }

  // Members are destroyed in reverse order, so the connection is released before dir removes the
  // folder with the SQLite file. Keep dir declared ahead of the connection.
  QTemporaryDir dir;
  QString connectionText, kind, table;
  bool odbc = false;
  TDialect dialect;
  Ref<ISQLConnection> connection;
};

// Encodes a date and time and marks the running test as failed if the parts are refused; it then
// still returns a value, so the test goes on.
TDateTime Stamp(int y, int mo, int d, int h, int mi, int s, int ms) {
  TDateTime v = 0;
  EXPECT_TRUE(TryEncodeDateTime(y, mo, d, h, mi, s, ms, v));
  return v;
}

TEST_P(SQLAccess, TypedValuesAndNullsRoundTrip) {
  Exec(QStringLiteral("CREATE TABLE %1 (id INTEGER, name VARCHAR(50), note %2, amount %3, flag %4, born %5, "
                      "at %6, data %7)")
           .arg(table, dialect.Text, dialect.Double, dialect.Bool, dialect.Date, dialect.Timestamp, dialect.Blob));
  auto insert = connection->PrepareStatement(
      QStringLiteral("INSERT INTO %1 (id, name, note, amount, flag, born, at, data) "
                     "VALUES (:id, :name, :note, :amount, :flag, :born, :at, :data)")
          .arg(table));
  // Midnight, because a DATE column keeps no time of day and the value has to come back equal.
  const TDateTime born = Stamp(1987, 6, 5, 0, 0, 0, 0);
  // A conversion through local time would move 02:30, an hour that does not exist there on that
  // day, so this shows that timestamps are stored as given.
  const TDateTime at = Stamp(2024, 3, 31, 2, 30, 15, 250);  // inside a daylight-saving gap in Europe
  // The length is passed because the first byte is zero and would end a C string at once. 0xFF is
  // never valid in UTF-8, so a detour through text would damage the value.
  const QByteArray bytes("\x00\x01\xFF\x7Fzz", 6);
  // The statement says ":id"; setting "ID" shows that parameter names are matched without regard
  // to case.
  insert->SetIntByName(QStringLiteral("ID"), 1);
  // The quotes, the semicolon and the question mark would break the statement or add a placeholder
  // if the value were pasted into the SQL instead of bound.
  insert->SetStringByName(QStringLiteral("name"), QStringLiteral("Grüße 'quoted'; ?"));
  // 5000 characters are 10000 bytes in UTF-8, so a mix-up of character and byte lengths would cut
  // the text.
  insert->SetMemoByName(QStringLiteral("note"), QString(5000, u'ä'));
  // 12.625 is 12 + 5/8 and exact in binary, so no rounding is involved in the comparison.
  insert->SetFloatByName(QStringLiteral("amount"), -12.625);
  insert->SetBooleanByName(QStringLiteral("flag"), true);
  insert->SetDateByName(QStringLiteral("born"), born);
  insert->SetTimestampByName(QStringLiteral("at"), at);
  insert->SetBinaryStreamByName(QStringLiteral("data"), bytes);
  EXPECT_EQ(insert->ExecuteUpdatePrepared(), 1);

  // The same statement again, with every parameter NULL (by position this time).
  insert->SetInt(1, 2);
  // Positions follow the order in which the names appear in the SQL: 1 is :id, 8 is :data.
  // Position 1 got a real value so that ORDER BY id puts this row second. Each null is given the
  // field type of its column.
  insert->SetNull(2, ftString);
  insert->SetNull(3, ftMemo);
  insert->SetNull(4, ftFloat);
  insert->SetNull(5, ftBoolean);
  insert->SetNull(6, ftDate);
  insert->SetNull(7, ftDateTime);
  insert->SetNull(8, ftBlob);
  EXPECT_EQ(insert->ExecuteUpdatePrepared(), 1);

  auto r = Query(QStringLiteral("SELECT id, name, note, amount, flag, born, at, data FROM %1 ORDER BY id").arg(table));
  ASSERT_EQ(r->GetColumnCount(), 8);
  // Lowered because databases and drivers may differ in the case of the names they report.
  EXPECT_EQ(r->GetColumnName(2).toLower(), "name");
  ASSERT_TRUE(r->First());
  EXPECT_EQ(r->GetInt(1), 1);
  EXPECT_EQ(r->GetString(2), QStringLiteral("Grüße 'quoted'; ?"));
  EXPECT_EQ(r->GetMemo(3), QString(5000, u'ä'));
  EXPECT_DOUBLE_EQ(r->GetFloat(4), -12.625);
  EXPECT_TRUE(r->GetBoolean(5));
  EXPECT_NEAR(r->GetDate(6), born, 1e-9);
  // TDateTime counts days, so 0.5 / 86400000 is half a millisecond: enough for rounding in a
  // double, too little for a lost millisecond.
  EXPECT_NEAR(r->GetTimestamp(7), at, 0.5 / 86400000.0);
  EXPECT_EQ(r->GetBinaryStream(8), bytes);
  for (int c = 1; c <= 8; ++c) EXPECT_FALSE(r->IsNull(c)) << c;

  ASSERT_TRUE(r->Next());
  EXPECT_EQ(r->GetInt(1), 2);
  // Starts at 2, since the id of this row is not null.
  for (int c = 2; c <= 8; ++c) {
    EXPECT_TRUE(r->IsNull(c)) << c;
    EXPECT_FALSE(r->GetValue(c).isValid()) << c;
  }
  // Getters turn NULL into the empty or zero value of their type instead of raising, so a caller
  // who must tell NULL from 0 or "" has to ask IsNull. Column 4 is read as an integer and as a
  // float, column 7 as a time and as a timestamp.
  EXPECT_EQ(r->GetString(2), QString());
  EXPECT_EQ(r->GetMemo(3), QString());
  EXPECT_EQ(r->GetInt(4), 0);
  EXPECT_EQ(r->GetFloat(4), 0.0);
  EXPECT_FALSE(r->GetBoolean(5));
  EXPECT_EQ(r->GetDate(6), 0.0);
  EXPECT_EQ(r->GetTime(7), 0.0);
  EXPECT_EQ(r->GetTimestamp(7), 0.0);
  EXPECT_TRUE(r->GetBinaryStream(8).isEmpty());
  EXPECT_FALSE(r->Next());
}

TEST_P(SQLAccess, FirstAndNextWalkTheRows) {
  Exec(QStringLiteral("CREATE TABLE %1 (id INTEGER)").arg(table));
  auto empty = Query(QStringLiteral("SELECT id FROM %1").arg(table));
  EXPECT_FALSE(empty->First());
  EXPECT_FALSE(empty->Next());
  EXPECT_THROW(empty->GetInt(1), ERangeError);  // no current row

  auto insert = connection->PrepareStatement(QStringLiteral("INSERT INTO %1 (id) VALUES (?)").arg(table));
  // Inserted out of order, so that the ascending ids below come from ORDER BY and not from the
  // order of insertion.
  for (int id : {30, 10, 20}) {
    insert->SetInt(1, id);
    insert->ExecuteUpdatePrepared();
  }
  auto r = Query(QStringLiteral("SELECT id FROM %1 ORDER BY id").arg(table));
  // A result set starts before its first row; First or Next has to return true before a value may
  // be read.
  EXPECT_THROW(r->GetInt(1), ERangeError);  // before the first row
  EXPECT_TRUE(r->First());
  EXPECT_EQ(r->GetInt(1), 10);
  EXPECT_TRUE(r->Next());
  EXPECT_TRUE(r->Next());
  EXPECT_EQ(r->GetInt(1), 30);
  EXPECT_FALSE(r->Next());
  // Once Next has returned false there is no current row, and reading raises instead of repeating
  // the last value.
  EXPECT_THROW(r->GetInt(1), ERangeError);
  // There is one column, so 2 is outside the range from 1 to the column count.
  EXPECT_THROW(r->GetColumnName(2), ERangeError);

  // From the start, Next reaches the first row; the rows are a snapshot of the query.
  auto fresh = Query(QStringLiteral("SELECT id FROM %1 ORDER BY id").arg(table));
  Exec(QStringLiteral("DELETE FROM %1").arg(table));
  ASSERT_TRUE(fresh->Next());
  EXPECT_EQ(fresh->GetInt(1), 10);
}

TEST_P(SQLAccess, AStatementOfEitherKindTellsRowsFromAffectedCounts) {
  Exec(QStringLiteral("CREATE TABLE %1 (id INTEGER)").arg(table));
  Exec(QStringLiteral("INSERT INTO %1 (id) VALUES (1)").arg(table));
  Exec(QStringLiteral("INSERT INTO %1 (id) VALUES (2)").arg(table));
  struct Case {
    QString SQL;
    bool Rows;
    int Count;  // rows of a result set, else rows affected
  };
  // The cases build on each other, so their order matters. The ids 1 and 2 become 11 and 12;
  // nothing is above 100, yet an empty result is still a result set; the next two read both rows;
  // the DELETE removes 11 and leaves one row. Leading blanks, a lower-case keyword, WITH and a
  // leading comment rule out a plain test for "SELECT" at the start.
  const Case cases[] = {
      {QStringLiteral("UPDATE %1 SET id = id + 10").arg(table), false, 2},
      {QStringLiteral("  select id from %1 where id > 100").arg(table), true, 0},
      {QStringLiteral("WITH x AS (SELECT id FROM %1) SELECT id FROM x").arg(table), true, 2},
      {QStringLiteral("/* a note */ SELECT id FROM %1").arg(table), true, 2},
      {QStringLiteral("DELETE FROM %1 WHERE id = 11").arg(table), false, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.SQL.toStdString());
    Ref<ISQLResultSet> result;
    // Starts at -1, which no case expects, so a count that was not filled in shows up.
    int affected = -1;
    // The return value tells which output to use: true means result holds the rows, false means
    // affected holds the count and result stays empty.
    EXPECT_EQ(connection->PrepareStatement(k.SQL)->ExecutePrepared(result, affected), k.Rows);
    if (k.Rows) {
      ASSERT_TRUE(result);
      EXPECT_EQ(result->GetColumnCount(), 1);
      EXPECT_EQ(result->GetColumnName(1).toLower(), QStringLiteral("id"));
      int rows = 0;
      while (result->Next()) ++rows;
      EXPECT_EQ(rows, k.Count);
    } else {
      EXPECT_FALSE(result);
      EXPECT_EQ(affected, k.Count);
    }
  }
  EXPECT_EQ(Count(), 1);
}

TEST_P(SQLAccess, StatementRunsAgainWithNewParameters) {
  Exec(QStringLiteral("CREATE TABLE %1 (id INTEGER, name VARCHAR(20))").arg(table));
  auto insert = connection->PrepareStatement(
      QStringLiteral("INSERT INTO %1 (id, name) VALUES (:id, :name)").arg(table));
  for (int id = 1; id <= 3; ++id) {
    insert->SetIntByName(QStringLiteral("id"), id);
    insert->SetStringByName(QStringLiteral("name"), QStringLiteral("n%1").arg(id));
    EXPECT_EQ(insert->ExecuteUpdatePrepared(), 1);
  }
  // A name used twice is one parameter.
  auto select = connection->PrepareStatement(
      QStringLiteral("SELECT name FROM %1 WHERE id = :id OR id = :id + 1 ORDER BY id").arg(table));
  // Setting the name once fills both places: id = 2 or id = 2 + 1, which finds n2 and n3.
  select->SetIntByName(QStringLiteral("id"), 2);
  auto r = select->ExecuteQueryPrepared();
  ASSERT_TRUE(r->First());
  EXPECT_EQ(r->GetString(1), "n2");
  ASSERT_TRUE(r->Next());
  EXPECT_EQ(r->GetString(1), "n3");
  // The new name differs from the old one in all three rows, so the count is 3 whether a database
  // counts matched rows or changed ones.
  EXPECT_EQ(Exec(QStringLiteral("UPDATE %1 SET name = 'x'").arg(table)), 3);

  // pg_prepared_statements lists the statements of the current session. The second LIKE leaves out
  // this very query, whose text also contains the INSERT pattern. The insert has to be in scope
  // still, so that its prepared form has not been released.
  if (kind == u"PG") {
    // The server holds one prepared form of the insert, however often it ran.
    auto prepared = Query(QStringLiteral("SELECT COUNT(*) FROM pg_prepared_statements WHERE statement LIKE '%INSERT INTO %1%' AND statement NOT LIKE '%pg_prepared%'")
                              .arg(table));
    ASSERT_TRUE(prepared->First());
    EXPECT_EQ(prepared->GetInt(1), 1);
  }
}

TEST_P(SQLAccess, ErrorsReachTheCallerAndTheStatementStaysUsable) {
  Exec(QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY)").arg(table));
  auto insert = connection->PrepareStatement(QStringLiteral("INSERT INTO %1 (id) VALUES (:id)").arg(table));
  insert->SetIntByName(QStringLiteral("id"), 1);
  insert->ExecuteUpdatePrepared();
  // Nothing was set since the last run, so the statement runs again with id 1; parameters keep
  // their values between runs.
  EXPECT_THROW(insert->ExecuteUpdatePrepared(), ESQLError);  // duplicate key
  insert->SetIntByName(QStringLiteral("id"), 2);
  EXPECT_EQ(insert->ExecuteUpdatePrepared(), 1);
  EXPECT_EQ(Count(), 2);

  try {
    // An unknown name is refused when the value is set, not when the statement runs.
    insert->SetIntByName(QStringLiteral("nope"), 1);
    FAIL() << "no error for an unknown parameter";
  } catch (const ESQLError& e) {
    EXPECT_EQ(e.Message(), "Invalid param: nope");
  }
  // Positions start at 1 and this statement has one parameter, so 0 and 2 are the nearest wrong
  // values on either side.
  EXPECT_THROW(insert->SetInt(0, 1), ERangeError);
  EXPECT_THROW(insert->SetInt(2, 1), ERangeError);
  // Query prepares and executes, so the check holds whichever of the two steps a driver reports
  // the mistake in.
  EXPECT_THROW(Query(QStringLiteral("SELEKT 1")), ESQLError);
  EXPECT_THROW(Query(QStringLiteral("SELECT missing_column FROM %1").arg(table)), ESQLError);
}

TEST_P(SQLAccess, TransactionsCommitAndRollBack) {
  // The table is made before the transaction starts: MariaDB commits implicitly on CREATE TABLE,
  // and PostgreSQL would undo the table together with the row.
  Exec(QStringLiteral("CREATE TABLE %1 (id INTEGER)").arg(table));
  const QString insert = QStringLiteral("INSERT INTO %1 (id) VALUES (1)").arg(table);
  connection->BeginTransaction();
  Exec(insert);
  connection->RollbackTransaction();
  EXPECT_EQ(Count(), 0);
  // The second transaction runs on the same connection, which shows that a rollback leaves it
  // ready for a new one.
  connection->BeginTransaction();
  Exec(insert);
  connection->CommitTransaction();
  EXPECT_EQ(Count(), 1);
  EXPECT_TRUE(connection->PingServer());
}

TEST_P(SQLAccess, UnreachableOrRefusedConnectionsRaise) {
  if (kind == u"SQLite") {
    // SQLite creates a missing file but not a missing folder, so opening fails.
    EXPECT_THROW(CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=%1/missing/x.db").arg(dir.path())),
                 ESQLError);
    return;
  }
  QString wrongPassword = connectionText;
  // This relies on the server's text holding the password unquoted. If nothing matched, the right
  // login would be used and the FAIL below would report it.
  wrongPassword.replace(QStringLiteral("Password=velora"), QStringLiteral("Password=Secret-Wrong-42"));
  try {
    CreateSQLConnection(wrongPassword);
    FAIL() << "a wrong password was accepted";
  } catch (const ESQLError& e) {
    // Error messages may end up in logs or dialogs, so the password must not be part of them.
    EXPECT_FALSE(e.Message().contains(QStringLiteral("Secret-Wrong-42"))) << e.Message().toStdString();
  }
  QString closedPort = connectionText;
  // Nothing is expected to listen on port 1, so the attempt is refused while the rest of the text
  // stays valid.
  closedPort.replace(QRegularExpression(QStringLiteral("Port=\\d+")), QStringLiteral("Port=1"));
  EXPECT_THROW(CreateSQLConnection(closedPort), ESQLError);
}

TEST_P(SQLAccess, StatementEscapesFollowTheDatabaseBehindTheDriver) {
  // The list is read as pairs of database and value, with a last value for no match. For the ODBC
  // rows the choice has to follow the server behind the driver; 'other' would mean that it was not
  // recognised.
  auto r = Query(QStringLiteral("SELECT {IIF (PG, 'pg', MySQL, 'my', SQLite, 'lite', 'other')}"));
  ASSERT_TRUE(r->First());
  EXPECT_EQ(r->GetString(1), kind == u"PG" ? "pg" : kind == u"MySQL" ? "my" : "lite");
  if (kind == u"MySQL") {
    // A backslash escapes the quote in MySQL's literals: ":x" is text, ":y" the one parameter.
    auto select = connection->PrepareStatement(QStringLiteral("SELECT 'a\\' :x', :y"));
    select->SetStringByName(QStringLiteral("y"), QStringLiteral("b"));
    auto row = select->ExecuteQueryPrepared();
    ASSERT_TRUE(row->First());
    EXPECT_EQ(row->GetString(1), "a' :x");
    EXPECT_EQ(row->GetString(2), "b");
  }
}

// Texts that Qt's own placeholder scan would misread (it knows neither comments nor backslash
// escapes): the literals reach the database unchanged and the one parameter stays the one.
TEST_P(SQLAccess, LiteralsAndCommentsReachTheDatabaseUnchanged) {
  // In the first two texts a scan that ignores comments takes the apostrophe in "it's" or "don't"
  // as the start of a literal that ends just before 12:30, and then reads ":30" as a parameter. In
  // the third, the double quotes in the two comments would pair up and hide the real "?".
  QStringList statements = {QStringLiteral("-- it's a comment\nSELECT '12:30', :y"),
                            QStringLiteral("SELECT /* don't */ '12:30', :y"),
                            QStringLiteral("SELECT '12:30' /* a \"quote */, ? -- \"")};
  // Only for MySQL, where the backslash escapes the quote. A scan that does not know this ends the
  // literal after "it\" and again finds ":30".
  if (kind == u"MySQL") statements << QStringLiteral("SELECT 'it\\'s 12:30', :y");
  for (const QString& sql : statements) {
    SCOPED_TRACE(sql.toStdString());
    auto select = connection->PrepareStatement(sql);
    // Set by position because the third text has an unnamed "?" where the others have ":y".
    select->SetString(1, QStringLiteral("b"));
    auto row = select->ExecuteQueryPrepared();
    ASSERT_TRUE(row->First());
    EXPECT_EQ(row->GetString(1), sql.contains(u'\\') ? "it's 12:30" : "12:30");
    EXPECT_EQ(row->GetString(2), "b");
  }
}

TEST_P(SQLAccess, LoginValuesAreNeverReadAsConnectionSyntax) {
  if (kind == u"SQLite") {
    // The database file's name holds the layer's own separator and quote.
    const QString file = dir.filePath(QStringLiteral("a;b\"c {d}=e.db"));
    QString quoted = file;
    // Inside a quoted value a double quote is written twice, so b"c goes into the connection text
    // as b""c.
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    auto other = CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(quoted));
    // SQLite may put off creating the file until the first write, so a table is made before the
    // file is looked for. A name cut at ";" or at the quote would have led to a different file.
    other->PrepareStatement(QStringLiteral("CREATE TABLE x (id INTEGER)"))->ExecuteUpdatePrepared();
    EXPECT_TRUE(QFile::exists(file));
    return;
  }
  // The login that scripts/test-servers/ makes with a password of ";", braces, "=", ".dsn" and a
  // double quote (doubled in the layer's own quotes).
  QString text = connectionText;
  // Without this check a server text of another form would pass through the replacement unchanged,
  // and the login below would be the usual one.
  ASSERT_TRUE(text.contains(QStringLiteral("User_Name=velora;Password=velora")));
  text.replace(QStringLiteral("User_Name=velora;Password=velora"),
               QStringLiteral("User_Name=velora_quoted;Password=\"a;b}c{d=e .dsn\"\"f\""));
  auto other = CreateSQLConnection(text);
  // The server is asked who is logged in. MariaDB answers with user@host, so the part before "@"
  // is taken.
  auto r = other
               ->PrepareStatement(kind == u"PG" ? QStringLiteral("SELECT current_user")
                                                : QStringLiteral("SELECT SUBSTRING_INDEX(CURRENT_USER(), '@', 1)"))
               ->ExecuteQueryPrepared();
  ASSERT_TRUE(r->First());
  EXPECT_EQ(r->GetString(1), "velora_quoted");
}

// The generator makes the backend's name part of the test name, as in
// Databases/SQLAccess.TransactionsCommitAndRollBack/ODBC_PG. GoogleTest allows only letters,
// digits and underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(Databases, SQLAccess, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.Name); });

// Each database reports the level of the transaction it is in: PostgreSQL through both drivers,
// MariaDB through ODBC (whose driver sets the session's level; Qt's own driver sets only the next
// transaction's, which the server does not show).
TEST(SQLAccessIsolation, LevelAppliesToTheNextTransaction) {
  const std::pair<const char*, const char*> servers[] = {{"PG", "SHOW transaction_isolation"},
                                                         {"ODBC_PG", "SHOW transaction_isolation"},
                                                         {"ODBC_MySQL", "SELECT @@tx_isolation"}};
  // ilSnapshot and ilRepeatableRead expect the same answer, as these servers have no separate
  // level of that name.
  const std::pair<TSQLIsolationLevel, const char*> cases[] = {
      {ilReadCommitted, "read committed"}, {ilRepeatableRead, "repeatable read"},
      {ilSnapshot, "repeatable read"},     {ilDirtyRead, "read uncommitted"},
      {ilSerializable, "serializable"}};
  int tested = 0;
  for (const auto& [name, query] : servers) {
    SCOPED_TRACE(name);
    // The result is dereferenced without a check, so each name in servers has to exist in
    // kBackends. The string_view makes this a comparison of characters and not of pointers.
    const TBackend& b = *std::find_if(std::begin(kBackends), std::end(kBackends),
                                      [&](const TBackend& e) { return std::string_view(e.Name) == name; });
    if (qgetenv(b.EnvVar).isEmpty()) continue;
    const QString text = ServerConnectionText(b.EnvVar, b.ODBCLibrary, b.ODBCPackage);
    // A missing ODBC driver has already been recorded as a failure by ServerConnectionText; the
    // loop just goes on to the next server.
    if (text.isEmpty()) continue;
    ++tested;
    auto connection = CreateSQLConnection(text);
    auto level = [&, query = query] {
      auto r = connection->PrepareStatement(QString::fromLatin1(query))->ExecuteQueryPrepared();
      EXPECT_TRUE(r->First());
      // Brings the spellings together: MariaDB's "REPEATABLE-READ" and PostgreSQL's "repeatable
      // read" compare equal after this.
      return r->GetString(1).toLower().replace(u'-', u' ');
    };
    connection->BeginTransaction();
    EXPECT_EQ(level(), "serializable");  // the level a new connection starts with
    connection->CommitTransaction();
    for (const auto& [il, expected] : cases) {
      // The level is set between transactions, and the rollback at the end of each round closes
      // the transaction so that the next level can take effect.
      connection->SetIsolationLevel(il);
      connection->BeginTransaction();
      EXPECT_EQ(level(), expected);
      connection->RollbackTransaction();
    }
  }
  if (tested == 0) GTEST_SKIP() << "VELORA_TEST_PG and VELORA_TEST_MYSQL are not set: start the servers with scripts/test-servers/";
}

// A data source of the user's ODBC configuration (ODBCINI names the file) brings driver, server
// and database; the connection text adds the login.
TEST(SQLAccessODBC, DataSourceNameOpensTheConfiguredDatabase) {
  const QByteArray pg = qgetenv("VELORA_TEST_PG");
  if (pg.isEmpty()) GTEST_SKIP() << "VELORA_TEST_PG is not set: start the server with scripts/test-servers/";
  const QString library = FindODBCDriverLibrary(QStringLiteral("psqlodbcw.so"));
  ASSERT_FALSE(library.isEmpty()) << "the ODBC driver psqlodbcw.so is missing: install odbc-postgresql (scripts/setup)";
  const TSQLConnectionText server(QString::fromUtf8(pg));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile ini(dir.filePath(QStringLiteral("odbc.ini")));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  // The driver is given by its path, so it need not be registered under a name with the driver
  // manager.
  ini.write(QStringLiteral("[velora test]\nDriver=%1\nServername=%2\nPort=%3\nDatabase=%4\n")
                .arg(library, server.Value(u"Server"), server.Value(u"Port"), server.Value(u"Database"))
                .toUtf8());
  // Closing writes the buffered text to disk before the driver manager reads the file.
  ini.close();
  const QByteArray previous = qgetenv("ODBCINI");
  // qgetenv gives an empty value both for an unset variable and for an empty one, so this flag
  // decides between restoring and unsetting. The variable belongs to the whole process and would
  // reach later tests.
  const bool hadPrevious = qEnvironmentVariableIsSet("ODBCINI");
  qputenv("ODBCINI", QFile::encodeName(ini.fileName()));
  try {
    auto connection = CreateSQLConnection(QStringLiteral("DriverID=ODBC;DataSource=velora test;User_Name=%1;Password=%2")
                                              .arg(server.Value(u"User_Name"), server.Value(u"Password")));
    // The connection text names no database, so the right answer here can only have come from the
    // data source. The escape shows that PostgreSQL is recognised although the driver is ODBC.
    auto r = connection->PrepareStatement(QStringLiteral("SELECT current_database(), {IIF (PG, 'pg', 'other')}"))
                 ->ExecuteQueryPrepared();
    ASSERT_TRUE(r->First());
    EXPECT_EQ(r->GetString(1), server.Value(u"Database"));
    EXPECT_EQ(r->GetString(2), "pg");
  } catch (const Exception& e) {
    ADD_FAILURE() << e.what();
  }
  if (hadPrevious)
    qputenv("ODBCINI", previous);
  else
    qunsetenv("ODBCINI");
}

// How the pairs of the layer become the ODBC connection string (SQL Server: FreeTDS's).
TEST(SQLAccessODBC, ConnectionStringsFromTheLayersPairs) {
  // The driver's location depends on the machine, so the expected strings are built from the same
  // function the layer provides.
  const QString tds = QStringLiteral("DRIVER={") + DefaultMSSQLODBCDriver() + u'}';
  // Values with special characters are put in braces and a closing brace inside is doubled:
  // "p;w}x" becomes "{p;w}}x}" and "{x}" becomes "{{x}}}". A leading blank also calls for braces.
  // A port may follow the server after a comma or come as a pair of its own, while an instance
  // name after a backslash stays in SERVER.
  struct {
    const char* text;
    // OSAuthent drops the given user and adds Trusted_Connection. Encrypt=Yes turns "request" into
    // "require". ODBCAdvanced goes to the end without its last semicolon and adds nothing when
    // empty. A data source alone is passed as its bare name, which Qt's ODBC driver completes with
    // "DSN="; with a server beside it, the "DSN=" is written out.
    QString database, user, password;
  } cases[] = {
      {R"(DriverID=MSSQL;Server="db.example.org,1444";Database="radio";User_name="sa";Password="p;w}x";)",
       tds + ";SERVER=db.example.org;PORT=1444;DATABASE=radio;Encryption=request;ClientCharset=UTF-8", "sa",
       "{p;w}}x}"},
      {R"(DriverID=MSSQL;Server="studio\SQLEXPRESS";Database="on air";OSAuthent=True;User_Name=ignored)",
       tds + ";SERVER=studio\\SQLEXPRESS;DATABASE=on air;Encryption=request;ClientCharset=UTF-8;Trusted_Connection=Yes",
       "", ""},
      {R"(DriverID=MSSQL;Server=db;Port=1433;User_Name=u;Password=p;Encrypt=Yes;ODBCAdvanced="APP=Radio;")",
       tds + ";SERVER=db;PORT=1433;Encryption=require;ClientCharset=UTF-8;APP=Radio", "u", "p"},
      {"DriverID=ODBC;DataSource=radio;User_Name=u;Password=p", "radio", "u", "p"},
      {"DriverID=ODBC;DataSource=radio;Server=db2", "DSN=radio;SERVER=db2", "", ""},
      {R"(DriverID=ODBC;ODBCDriver="PostgreSQL Unicode";Server=db.local;Port=5433;Database="a;b";User_Name=" x")",
       "DRIVER={PostgreSQL Unicode};SERVER=db.local;PORT=5433;DATABASE={a;b}", "{ x}", ""},
      {"DriverID=ODBC;ODBCDriver=/opt/odbc/drv}.so;ODBCAdvanced=;Password={x}",
       "DRIVER={/opt/odbc/drv}}.so}", "", "{{x}}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TSQLConnectionText text(QString::fromUtf8(c.text));
    const TODBCConnectParams params = BuildODBCConnectParams(text.Value(u"DriverID"), text);
    EXPECT_EQ(params.DatabaseName, c.database);
    EXPECT_EQ(params.UserName, c.user);
    EXPECT_EQ(params.Password, c.password);
    // The login timeout is in seconds and is the same for all cases, so an unreachable server
    // cannot hold up a connection attempt for long.
    EXPECT_EQ(params.ConnectOptions, "SQL_ATTR_LOGIN_TIMEOUT=15");
  }

  // In order: neither a driver nor a data source, a port above 65535, a port that is not a number,
  // a data source name with a separator in it, and a database name containing ".DSN", which Qt's
  // ODBC driver would take for a file data source.
  for (const char* bad : {"DriverID=ODBC;Server=db;Password=Secret-9", "DriverID=ODBC;ODBCDriver=x;Port=70000",
                          R"(DriverID=MSSQL;Server="h,abc";Password=Secret-9)", R"(DriverID=ODBC;DataSource="a;b")",
                          "DriverID=ODBC;ODBCDriver=x;Database=music.DSN;Password=Secret-9"}) {
    SCOPED_TRACE(bad);
    const TSQLConnectionText text(QString::fromUtf8(bad));
    try {
      BuildODBCConnectParams(text.Value(u"DriverID"), text);
      ADD_FAILURE() << "accepted";
    } catch (const ESQLError& e) {
      EXPECT_FALSE(e.Message().contains(QStringLiteral("Secret-9"))) << e.what();
    }
  }
}

// No SQL Server runs here: FreeTDS's driver is loaded and answers for an unreachable one.
TEST(SQLAccessMSSQL, FreeTDSDriverReportsAnUnreachableServer) {
  const QString driver = DefaultMSSQLODBCDriver();
  EXPECT_TRUE(driver.endsWith(QStringLiteral("/libtdsodbc.so"))) << "FreeTDS's ODBC driver is missing: install tdsodbc (scripts/setup)";
  try {
    CreateSQLConnection(QStringLiteral(R"(DriverID=MSSQL;Server="127.0.0.1,1";Database=radio;User_Name=sa;Password="Secret-Wrong-42")"));
    FAIL() << "connected to a closed port";
  } catch (const ESQLError& e) {
    // The tag shows that the message comes from FreeTDS itself; a library that could not be loaded
    // would be reported by the driver manager without it.
    EXPECT_TRUE(e.Message().contains(QStringLiteral("[FreeTDS]"))) << e.what();
    EXPECT_FALSE(e.Message().contains(QStringLiteral("Secret-Wrong-42"))) << e.what();
  }
}

TEST(SQLAccessSQLite, CollationComparesWithoutRegardToCase) {
  // An in-memory database belongs to its connection and vanishes with it, so all statements here
  // have to use this one.
  auto connection = CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=:memory:"));
  connection->PrepareStatement(QStringLiteral("CREATE TABLE n (name TEXT)"))->ExecuteUpdatePrepared();
  auto insert = connection->PrepareStatement(QStringLiteral("INSERT INTO n VALUES (?)"));
  for (const char* name : {"beta", "Alpha", "ÄRGER", "gamma", "ärger2"}) {
    insert->SetString(1, QString::fromUtf8(name));
    insert->ExecuteUpdatePrepared();
  }
  auto r = connection->PrepareStatement(QStringLiteral("SELECT name FROM n ORDER BY name COLLATE W32CompareNoCase"))
               ->ExecuteQueryPrepared();
  QStringList order;
  for (bool ok = r->First(); ok; ok = r->Next()) order << r->GetString(1);
  // The umlaut sorts after "g" and not beside "a", and with case ignored "ÄRGER" comes before the
  // longer "ärger2".
  EXPECT_EQ(order, QStringList({"Alpha", "beta", "gamma", "ÄRGER", "ärger2"})) << order.join(",").toStdString();
  auto eq = connection->PrepareStatement(QStringLiteral("SELECT COUNT(*) FROM n WHERE name = :n COLLATE W32CompareNoCase"));
  // Matches "ÄRGER" but not "ärger2", hence the count of 1. SQLite's built-in NOCASE folds ASCII
  // letters only and would miss it.
  eq->SetStringByName(QStringLiteral("n"), QStringLiteral("ärger"));
  auto c = eq->ExecuteQueryPrepared();
  ASSERT_TRUE(c->First());
  EXPECT_EQ(c->GetInt(1), 1);
}

TEST(SQLAccessDrivers, KnownDriversInOrderAndUnknownOnesRefused) {
  auto ids = TStringsAdapter::Create();
  // The entry has to be gone afterwards: the list is replaced, not extended, or the count would be
  // 6.
  ids->Add(QStringLiteral("stale"));
  GetSQLDriverIDs(ids);
  ASSERT_EQ(ids->GetCount(), 5);
  EXPECT_EQ(ids->GetItem(0), "SQLite");
  EXPECT_EQ(ids->GetItem(1), "PG");
  EXPECT_EQ(ids->GetItem(2), "MSSQL");
  EXPECT_EQ(ids->GetItem(3), "MySQL");
  EXPECT_EQ(ids->GetItem(4), "ODBC");
  try {
    CreateSQLConnection(QStringLiteral("DriverID=Nope;Password=abc"));
    FAIL();
  } catch (const ESQLError& e) {
    // The whole message is compared, so it names the driver and carries nothing else from the
    // connection text, such as the password.
    EXPECT_EQ(e.Message(), "Unknown SQL driver: Nope");
  }
}

TEST(SQLStatementText, ParametersAndEscapes) {
  struct {
    const char* sql;
    const char* expected;
    QStringList names;
  } cases[] = {
      {"SELECT * FROM t WHERE a=:a AND b = :B OR a = :A", "SELECT * FROM t WHERE a=? AND b = ? OR a = ?", {"a", "B"}},
      {"INSERT INTO t VALUES (?, ?)", "INSERT INTO t VALUES (?, ?)", {"", ""}},
      {"SELECT ':x', \"c:y\", x::int, `a:b` FROM t -- :z\nWHERE y = :y /* :w */",
       "SELECT ':x', \"c:y\", x::int, `a:b` FROM t \nWHERE y = ?  ", {"y"}},
      {"SELECT a[1:2], b/*+ HINT(:h) */ FROM t WHERE c = :c", "SELECT a[1: 2], b/*+ HINT(:h) */ FROM t WHERE c = ?",
       {"c"}},
      {"SELECT 'it''s :not' , :p", "SELECT 'it''s :not' , ?", {"p"}},
      {"SET @v := 1", "SET @v := 1", {}},
  };
  for (const auto& c : cases) {
    const TSQLStatementText t = ParseSQLParameters(QString::fromUtf8(c.sql), false);
    EXPECT_EQ(t.SQL, QString::fromUtf8(c.expected)) << c.sql;
    EXPECT_EQ(t.ParamNames, c.names) << c.sql;
  }
  // With true, a backslash escapes the next character. The escaped quotes are rewritten as doubled
  // ones, which a scan without backslash rules reads correctly too. In 'c\\' the backslashes form
  // a pair, so the quote after them ends the literal and :z is a parameter.
  const TSQLStatementText mysql = ParseSQLParameters(QStringLiteral(R"(SELECT ':' AND 'a\' :x', "b\" :y", 'c\\', :z)"), true);
  EXPECT_EQ(mysql.ParamNames, QStringList({"z"}));
  EXPECT_EQ(mysql.SQL, R"(SELECT ':' AND 'a'' :x', "b"" :y", 'c\\', ?)");

  // IF keeps the text up to FI for the named database and removes it otherwise; IIF picks one of
  // its values and trims the blanks around it. Database names match without regard to case, as
  // "pg" shows, and the parameter :a passes through untouched.
  const char* sql = "SELECT * FROM t{IF SQLite} INDEXED BY i{FI} WHERE a {IIF (PG, ILIKE, LIKE)} :a";
  EXPECT_EQ(ResolveSQLEscapes(QString::fromUtf8(sql), QStringLiteral("SQLite")),
            "SELECT * FROM t INDEXED BY i WHERE a LIKE :a");
  EXPECT_EQ(ResolveSQLEscapes(QString::fromUtf8(sql), QStringLiteral("pg")), "SELECT * FROM t WHERE a ILIKE :a");
  EXPECT_EQ(ResolveSQLEscapes(QStringLiteral("{iif (MySQL,`condition`,condition)}"), QStringLiteral("MySQL")),
            "`condition`");
  EXPECT_EQ(ResolveSQLEscapes(QStringLiteral("{iif (MySQL,`condition`,condition)}"), QStringLiteral("PG")),
            "condition");
}

}  // namespace
}  // namespace velora
