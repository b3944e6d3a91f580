// The SQL backend on a new music database of each dialect: its construction (schema version,
// permissions), the request frame (version check, routes, transaction per request), new row IDs,
// temporary tables and kept statements; and the disconnected backend.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <thread>
#include <vector>

#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "musicdb/musicdb_test_support.h"

namespace velora {
namespace {

// A backend that takes routes of the test's own after the fixed table.
class IRouteAdder {
public:
  virtual ~IRouteAdder() = default;
  // The fixture holds its backend as TSQLDBBackend and gets here by a dynamic cast, so one call
  // serves the test classes of all three dialects.
  virtual void Add(TDBRoute route) = 0;
};
// B is the backend class of a dialect. Its constructors are inherited, so CreateObject takes the
// same arguments as for B itself.
template <class B>
class TTestRoutes : public B, public IRouteAdder {
public:
  using B::B;
  // The `this->` is needed because B is a template parameter: without it the compiler would not
  // look for AddRoute in the base class.
  void Add(TDBRoute route) override { this->AddRoute(std::move(route)); }
};

// Passes everything to a real connection and notes the transaction calls.
class TRecordingConnection : public ISQLConnection {
public:
  explicit TRecordingConnection(Ref<ISQLConnection> inner) : fInner(std::move(inner)) {}
  // Statements come straight from the inner connection, so what they execute leaves no entry in
  // Calls.
  Ref<ISQLPreparedStatement> PrepareStatement(const QString& iSQL) override { return fInner->PrepareStatement(iSQL); }
  bool PingServer() override { return fInner->PingServer(); }
  void SetIsolationLevel(TSQLIsolationLevel iLevel) override {
    // The entry is made before the call is passed on, so a call that throws is still listed. The
    // key of the level follows the word, as in "Isolation Serializable".
    Calls << QStringLiteral("Isolation ") + TEnum<TSQLIsolationLevel>::ToKey(iLevel);
    fInner->SetIsolationLevel(iLevel);
  }
  void BeginTransaction() override {
    Calls << QStringLiteral("Begin");
    fInner->BeginTransaction();
  }
  void CommitTransaction() override {
    Calls << QStringLiteral("Commit");
    fInner->CommitTransaction();
  }
  void RollbackTransaction() override {
    Calls << QStringLiteral("Rollback");
    fInner->RollbackTransaction();
  }
  // Grows for the life of the connection and is not cleared between requests. The backend's
  // construction adds the first entry, which is why tests look at mid(1) for what a request did.
  QStringList Calls;

private:
  Ref<ISQLConnection> fInner;
};

// The status, reason and content of a refused request; code 0 when it was answered.
struct TRefusal {
  // Stays 0 with empty texts when nothing was thrown, so a test can compare accepted and refused
  // requests in the same way.
  int Code = 0;
  QString Message, Content;
};
// Turns a refusal into a value. Only EDBBackendException is caught; another exception passes
// through and fails the calling test.
template <class F>
TRefusal RequestRefusal(F&& request) {
  try {
    request();
  } catch (const EDBBackendException& e) {
    return {e.Code, e.Message(), e.Content};
  }
  return {};
}

class SQLBackend : public MusicDBTest {
protected:
  // Builds the database on the plain connection first and wraps that connection afterwards, so the
  // transaction calls of the creation do not appear in the recorder.
  void SetUp() override {
    MusicDBTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function. Without this
    // check the code below would go on without a usable connection.
    if (IsSkipped() || HasFatalFailure()) return;
    CreateMusicDatabase(connection, dialect);
    recorder = std::make_shared<TRecordingConnection>(connection);
    // Picks the backend class by dialect; what is neither PostgreSQL nor MySQL is treated as
    // SQLite.
    if (dialect == kDialectPG)
      backend = CreateObject<TTestRoutes<TPostgreSQLDBBackend>>(nullptr, recorder, TDBBackendOptions{});
    else if (dialect == kDialectMySQL)
      backend = CreateObject<TTestRoutes<TMySQLDBBackend>>(nullptr, recorder, TDBBackendOptions{});
    else
      backend = CreateObject<TTestRoutes<TSQLiteDBBackend>>(nullptr, recorder, TDBBackendOptions{});
  }
  // The route stays for the rest of the test, so a handler that captures locals by reference needs
  // them to outlive its last request.
  void AddRoute(const char* method, const char* pattern, std::function<void(TSQLDBBackend&, TDBRouteContext&)> handler) {
    std::dynamic_pointer_cast<IRouteAdder>(backend)->Add(
        {QString::fromLatin1(method), QRegularExpression(QString::fromLatin1(pattern)), std::move(handler)});
  }
  // Sets only method, path and station. Version, parameters, upload and permissions keep their
  // defaults until a test fills them in.
  TDBRequest Request(const char* method, const char* path, const QString& station = {}) {
    TDBRequest r;
    r.Method = QString::fromLatin1(method);
    r.Document = QString::fromLatin1(path);
    r.Station = station;
    return r;
  }
  // Whether the connection still knows a table of that name.
  bool TableExists(const QString& name) {
    // A query that fails with ESQLError counts as a missing table, whatever the error was. On
    // PostgreSQL a failed query also spoils an open transaction, so this belongs outside of one.
    try {
      Count(name);
      return true;
    } catch (const ESQLError&) {
      return false;
    }
  }

  Ref<TRecordingConnection> recorder;
  Ref<TSQLDBBackend> backend;
};

TEST_P(SQLBackend, ConstructionSetsSerializableIsolationAndReportsEveryCapability) {
  // The whole list is compared, so construction may begin no transaction through this connection.
  EXPECT_EQ(recorder->Calls, QStringList({"Isolation Serializable"}));
  // 2047 is 2^11 - 1: the eleven lowest bits are set and no other.
  EXPECT_EQ(backend->GetCapabilities().Bits(), 2047u);
  EXPECT_TRUE(backend->IsConnectionAlive());
}

TEST_P(SQLBackend, PingAnswersPong) {
  auto answer = std::dynamic_pointer_cast<IPersistentString>(backend->ProcessRequest2(QStringLiteral("GET"), QStringLiteral("/ping"), {}));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->GetValue(), QStringLiteral("pong"));
  // Even this plain answer runs in a transaction; mid(1) leaves out the isolation entry from
  // construction.
  EXPECT_EQ(recorder->Calls.mid(1), QStringList({"Begin", "Commit"}));
}

TEST_P(SQLBackend, WrongAPIVersionIsRefusedBeforeAnyTransaction) {
  // The values just below and just above 1, the one supported version.
  for (int version : {0, 2}) {
    TDBRequest r = Request("GET", "/ping");
    r.APIVersion = version;
    const TRefusal refusal = RequestRefusal([&] { backend->ProcessRequest(r, nullptr); });
    EXPECT_EQ(refusal.Code, 400);
    EXPECT_EQ(refusal.Message, QStringLiteral("Invalid API Version"));
    EXPECT_EQ(refusal.Content,
              QStringLiteral("Invalid API Version %1, supported by this server: 1 to 1").arg(version));
  }
  // The list still holds just the entry from construction: neither refused request reached Begin.
  EXPECT_EQ(recorder->Calls, QStringList({"Isolation Serializable"}));
}

TEST_P(SQLBackend, UnknownPathOrMethodIsNotFound) {
  // Methods are compared with their case, and a trailing slash makes another path. Naming
  // std::pair once lets the compiler deduce the element type, which the other braces then fill.
  for (auto [method, path] : {std::pair{"GET", "/nothing"}, {"get", "/ping"}, {"PATCH", "/ping"}, {"GET", "/ping/"}}) {
    const TRefusal refusal = RequestRefusal([&] { backend->ProcessRequest(Request(method, path), nullptr); });
    EXPECT_EQ(refusal.Code, 404) << method << " " << path;
    EXPECT_EQ(refusal.Message, QStringLiteral("Not found"));
    EXPECT_EQ(refusal.Content, QStringLiteral("The requested resource was not found."));
  }
}

TEST_P(SQLBackend, StationTextBecomesTheStationNumber) {
  // The handler sends back the number it was given, so the answer shows the conversion of the
  // request's text.
  AddRoute("GET", "^/test/station$", [](TSQLDBBackend&, TDBRouteContext& c) { c.Answer = CreatePersistentInteger(c.Station); });
  // Empty text and text that is no number both give 0, without an error.
  for (auto [text, number] : {std::pair{"", 0}, {"x", 0}, {"3", 3}, {"12", 12}}) {
    auto answer = std::dynamic_pointer_cast<IPersistentNumber>(
        backend->ProcessRequest(Request("GET", "/test/station", QString::fromLatin1(text)), nullptr));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->GetValue(), number) << text;
  }
}

TEST_P(SQLBackend, RouteThatWritesAndThenFailsLeavesNoTrace) {
  // Filled by the handler and read after the request has failed, so it has to live outside the
  // handler.
  QString tempTable;
  AddRoute("POST", "^/test/fail$", [&](TSQLDBBackend& b, TDBRouteContext&) {
    // Three kinds of change come before the throw: a temporary table, a new row and a changed row.
    // Each is looked for separately below.
    tempTable = b.CreateTempTable(false);
    auto insert = b.GetConnection()->PrepareStatement(QStringLiteral("INSERT INTO stations (name) VALUES(:name)"));
    insert->SetStringByName(QStringLiteral("name"), QStringLiteral("Second"));
    insert->ExecuteUpdatePrepared();
    b.GetConnection()->PrepareStatement(QStringLiteral("UPDATE config SET value='x' WHERE name='dbid'"))->ExecuteUpdatePrepared();
    b.GetConnection()->PrepareStatement(QStringLiteral("INSERT INTO ") + tempTable + QStringLiteral(" VALUES(1)"))->ExecuteUpdatePrepared();
    throw EMessage(QStringLiteral("route failed"));
  });
  // Taken before the request, so the comparison covers every config row and not just the one the
  // handler changes.
  const QStringList configBefore = Column(QStringLiteral("SELECT value FROM config ORDER BY name"));
  EXPECT_THROW(backend->ProcessRequest(Request("POST", "/test/fail"), nullptr), EMessage);
  // One Begin and one Rollback, with no Commit between them: the handler's exception ends the
  // transaction and still reaches the caller.
  EXPECT_EQ(recorder->Calls.mid(1), QStringList({"Begin", "Rollback"}));
  EXPECT_EQ(Column(QStringLiteral("SELECT name FROM stations")), QStringList({"Default"}));
  EXPECT_EQ(Column(QStringLiteral("SELECT value FROM config ORDER BY name")), configBefore);
  // Shows that the handler got as far as creating the table. With an empty name the next check
  // could pass for the wrong reason.
  EXPECT_FALSE(tempTable.isEmpty());
  // MySQL's rollback does not undo CREATE TEMPORARY TABLE, so there the table has to be dropped as
  // well for this to hold.
  EXPECT_FALSE(TableExists(tempTable));

  // The backend goes on serving, and a route that succeeds commits.
  AddRoute("POST", "^/test/write$", [](TSQLDBBackend& b, TDBRouteContext&) {
    b.GetConnection()->PrepareStatement(QStringLiteral("INSERT INTO stations (name) VALUES('Second')"))->ExecuteUpdatePrepared();
  });
  EXPECT_EQ(std::dynamic_pointer_cast<IPersistentString>(backend->ProcessRequest2(QStringLiteral("GET"), QStringLiteral("/ping"), {}))
                ->GetValue(),
            QStringLiteral("pong"));
  // The handler sets no answer, and the caller then receives a null object of the storage, not a
  // null pointer.
  auto answer = backend->ProcessRequest(Request("POST", "/test/write"), nullptr);
  EXPECT_TRUE(std::dynamic_pointer_cast<IPersistentNull>(answer));
  // "Default" and the one committed row. Had the failed request left its row, the count would be
  // 3.
  EXPECT_EQ(Count(QStringLiteral("stations")), 2);
}

TEST_P(SQLBackend, RouteChecksTheEffectivePermissions) {
  AddRoute("PUT", "^/test/dj$", [](TSQLDBBackend&, TDBRouteContext& c) { c.RequireUserLevel(ulDJ); });
  // A level below DJ is refused with its own message. For a DJ the station list decides: with "1,
  // 3", station 3 passes and station 2 does not. An administrator with an empty list may write to
  // station 2.
  struct Case {
    TDBUserLevel level;
    const char* stations;
    const char* station;
    int code;
    const char* message;
  } cases[] = {
      {ulStudio, "", "1", 403, "You must be DJ to perform this operation"},
      {ulDJ, "1, 3", "3", 0, ""},
      {ulDJ, "1, 3", "2", 403, "You have no write permission for this station."},
      {ulAdmin, "", "2", 0, ""},
  };
  for (const Case& c : cases) {
    TDBRequest r = Request("PUT", "/test/dj", QString::fromLatin1(c.station));
    auto p = CreateObject<TDBPermissions>(nullptr);
    p->SetUserLevel(c.level);
    p->SetStations(QString::fromLatin1(c.stations));
    // Permissions belong to the single request, so the cases do not influence each other through
    // the backend.
    r.Permissions = p;
    const TRefusal refusal = RequestRefusal([&] { backend->ProcessRequest(r, nullptr); });
    EXPECT_EQ(refusal.Code, c.code) << c.stations << " " << c.station;
    EXPECT_EQ(refusal.Message, QString::fromLatin1(c.message));
  }
  // Without request permissions the backend's own apply.
  EXPECT_EQ(RequestRefusal([&] { backend->ProcessRequest(Request("PUT", "/test/dj", QStringLiteral("9")), nullptr); }).Code, 0);
}

TEST_P(SQLBackend, RoutesReadParametersAndUploadsByTheSharedRules) {
  QString seen;
  // Puts six lookups into one text; a bool comes out as 1 or 0. The variable is written anew by
  // each request.
  AddRoute("PUT", "^/test/params$", [&](TSQLDBBackend&, TDBRouteContext& c) {
    seen = QStringLiteral("%1|%2|%3|%4|%5|%6")
               .arg(c.Param(QStringLiteral("id")), c.Param(QStringLiteral("missing")))
               .arg(c.HasParam(QStringLiteral("empty")))
               .arg(c.HasParam(QStringLiteral("icons")))
               .arg(c.HasFlag(QStringLiteral("icons")))
               .arg(c.HasFlag(QStringLiteral("id")));
  });
  TDBRequest r = Request("PUT", "/test/params");
  r.Parameters = TStringsAdapter::Create();
  // One name occurs twice, one value holds an equals sign, one value is empty and one line has no
  // equals sign at all.
  for (const char* line : {"id=7=8", "id=9", "empty=", "icons"}) r.Parameters->Add(QString::fromLatin1(line));
  backend->ProcessRequest(r, nullptr);
  // The first "id" line wins and is cut at its first equals sign, giving "7=8"; "missing" gives
  // empty text. "empty=" counts as a parameter despite having no value. "icons" is a flag and not
  // a parameter, while "id" is a parameter and not a flag.
  EXPECT_EQ(seen, QStringLiteral("7=8||1|0|1|0"));
  // Without parameters nothing is given.
  backend->ProcessRequest(Request("PUT", "/test/params"), nullptr);
  EXPECT_EQ(seen, QStringLiteral("||0|0|0|0"));

  // The handler only makes the check, so a request that passes it ends without an exception.
  AddRoute("PUT", "^/test/upload$", [](TSQLDBBackend&, TDBRouteContext& c) { c.RequireUploadDocument(ptObject); });
  struct Case {
    Ref<IPersistentStorage> upload;
    const char* error;
  } cases[] = {{nullptr, "Missing upload document"},
               {CreatePersistentArray(), "Invalid upload document type"},
               {CreatePersistentString(QStringLiteral("x")), "Invalid upload document type"},
               {CreatePersistentObject(), ""}};
  // A missing document and one of the wrong type have different messages; an array does not pass
  // for an object.
  for (const Case& c : cases) {
    TDBRequest u = Request("PUT", "/test/upload");
    u.UploadDocument = c.upload;
    // Declared inside the loop so that it starts empty, which is also the expected text for the
    // accepted object.
    QString error;
    try {
      backend->ProcessRequest(u, nullptr);
    } catch (const Exception& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, QString::fromLatin1(c.error));
  }
}

TEST_P(SQLBackend, RequestsFromSeveralThreadsRunOneAtATime) {
  // Each request reads a counter and writes it back one higher in two statements: requests that
  // overlapped would lose increments (and share the connection between threads).
  Exec(QStringLiteral("INSERT INTO config VALUES('counter', '0')"));
  // The SELECT and the UPDATE are separate statements with the addition done in between, so the
  // result depends on the whole handler running undisturbed.
  AddRoute("POST", "^/test/count$", [](TSQLDBBackend& b, TDBRouteContext&) {
    auto read = b.GetConnection()->PrepareStatement(QStringLiteral("SELECT value FROM config WHERE name='counter'"))->ExecuteQueryPrepared();
    // Moves to the first row before the value is read; columns are counted from 1.
    read->First();
    auto write = b.GetConnection()->PrepareStatement(QStringLiteral("UPDATE config SET value=:v WHERE name='counter'"));
    write->SetStringByName(QStringLiteral("v"), QString::number(read->GetString(1).toInt() + 1));
    write->ExecuteUpdatePrepared();
  });
  constexpr int kThreads = 4, kRequests = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      // An exception that left this function would end the whole process, since nothing in the
      // thread catches it.
      for (int i = 0; i < kRequests; ++i) backend->ProcessRequest(Request("POST", "/test/count"), nullptr);
    });
  // All threads must be done before the test thread reads the total through the same database
  // connection.
  for (auto& thread : threads) thread.join();
  // 4 threads with 50 requests each give 200; each lost increment would lower the total by one.
  EXPECT_EQ(Column(QStringLiteral("SELECT value FROM config WHERE name='counter'")), QStringList({QString::number(kThreads * kRequests)}));
}

TEST_P(SQLBackend, LoginsOfTheseDatabasesHoldEveryPermission) {
  auto p = backend->GetPermissions();
  EXPECT_EQ(p->GetUserLevel(), ulAdmin);
  // 3 means the two lowest bits, and no other, are set.
  EXPECT_EQ(p->GetGeneralPermissions().Bits(), 3u);
  // The station list is empty here although the level is administrator: full access is not
  // expressed by listing stations.
  EXPECT_EQ(p->GetStations(), QString());
}

TEST_P(SQLBackend, InsertGivesTheNewRowsID) {
  // Held while the test calls the statement methods directly, with no ProcessRequest around them.
  TUpdateScope lock(*backend);
  auto insert = backend->PrepareInsert(QStringLiteral("idx"), QStringLiteral("INSERT INTO stations (name) VALUES(:name)"));
  // "Default" already has ID 1, so the new rows get 2 and 3. The same prepared insert is used for
  // both, with only the name bound again.
  for (int64_t expected : {2, 3}) {
    insert->SetStringByName(QStringLiteral("name"), QStringLiteral("Station %1").arg(expected));
    EXPECT_EQ(backend->ExecuteInsert(insert), expected);
  }
  EXPECT_EQ(Column(QStringLiteral("SELECT name FROM stations WHERE idx=3")), QStringList({"Station 3"}));
  // On SQLite, last_insert_rowid() keeps the ID of the previous insert and would still give 3 for
  // an INSERT that adds nothing, so this case is kept to PostgreSQL.
  if (dialect == kDialectPG) {
    // An INSERT that makes no row has no ID to give.
    auto none = backend->PrepareInsert(QStringLiteral("idx"),
                                       QStringLiteral("INSERT INTO stations (name) SELECT name FROM stations WHERE idx<0"));
    try {
      backend->ExecuteInsert(none);
      FAIL() << "an ID without a row";
    } catch (const EMessage& e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Cannot retrieve insert ID"));
    }
  }
}

TEST_P(SQLBackend, TemporaryTablesHoldIDsWithOrWithoutKey) {
  TUpdateScope lock(*backend);
  const QString plain = backend->CreateTempTable(false), keyed = backend->CreateTempTable(true);
  // "temp" and two groups of eight hexadecimal digits, 20 characters in all. The first digit of a
  // group ends at 7, so each group is a number of at most 31 bits.
  const QRegularExpression form(QStringLiteral("^temp[0-7][0-9A-F]{7}[0-7][0-9A-F]{7}$"));
  EXPECT_TRUE(form.match(plain).hasMatch()) << plain.toStdString();
  EXPECT_TRUE(form.match(keyed).hasMatch()) << keyed.toStdString();
  EXPECT_NE(plain, keyed);
  Exec(QStringLiteral("INSERT INTO ") + plain + QStringLiteral(" VALUES(5)"));
  Exec(QStringLiteral("INSERT INTO ") + plain + QStringLiteral(" VALUES(5)"));
  // Without a key the same ID may be stored twice.
  EXPECT_EQ(Count(plain), 2);
  Exec(QStringLiteral("INSERT INTO ") + keyed + QStringLiteral(" VALUES(5)"));
  // The same insert that succeeded one line before now breaks the primary key.
  EXPECT_THROW(Exec(QStringLiteral("INSERT INTO ") + keyed + QStringLiteral(" VALUES(5)")), ESQLError);
  // No request ends here that could remove the tables, so the test drops them itself.
  Exec(QStringLiteral("DROP TABLE ") + plain);
  Exec(QStringLiteral("DROP TABLE ") + keyed);
}

TEST_P(SQLBackend, KeptStatementsServeOneUserAtATimeAndOutliveSchemaChangesAndFailedRequests) {
  Exec(QStringLiteral("INSERT INTO stations (name) VALUES('Second')"));
  const QString sql = QStringLiteral("SELECT name FROM stations WHERE idx=:idx");
  // Binds a new value and runs the statement again. "(none)" stands for a result without rows.
  auto nameOf = [](const Ref<ISQLPreparedStatement>& s, int64_t idx) {
    s->SetIntByName(QStringLiteral("idx"), idx);
    auto rows = s->ExecuteQueryPrepared();
    return rows->First() ? rows->GetString(1) : QStringLiteral("(none)");
  };
  // Serves only to compare identities later. It owns nothing and is not used to reach the
  // statement.
  ISQLPreparedStatement* kept = nullptr;
  {
    // The block ends the use of both statements and of the scope, which makes the kept statement
    // free again for the requests below.
    TUpdateScope lock(*backend);
    auto first = backend->PrepareCached(sql);
    // A second user while the first still holds the statement gets one of its own: the values
    // the first has bound stay as they are.
    first->SetIntByName(QStringLiteral("idx"), 2);
    auto second = backend->PrepareCached(sql);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(nameOf(second, 1), QStringLiteral("Default"));
    // Runs with the 2 bound before the second statement was executed with 1, so "Second" shows
    // that the binding was left alone.
    auto rows = first->ExecuteQueryPrepared();
    ASSERT_TRUE(rows->First());
    EXPECT_EQ(rows->GetString(1), QStringLiteral("Second"));
    kept = first.get();
  }
  // Between the uses of the kept statement: a request's temporary table comes and goes (a schema
  // change), and a request fails after an error of the database (which on PostgreSQL ends the
  // transaction's use).
  AddRoute("POST", "^/test/fail$", [&](TSQLDBBackend& b, TDBRouteContext&) {
    // Uses the kept statement before the schema change and the error, in the same transaction that
    // then fails.
    EXPECT_EQ(nameOf(b.PrepareCached(sql), 2), QStringLiteral("Second"));
    b.DropTempTable(b.CreateTempTable(false));
    b.GetConnection()
        ->PrepareStatement(QStringLiteral("SELECT nosuchcolumn FROM stations"))
        ->ExecuteQueryPrepared();
  });
  // The database's error reaches the caller as ESQLError and is not turned into a request refusal.
  EXPECT_THROW(backend->ProcessRequest(Request("POST", "/test/fail"), nullptr), ESQLError);
  QStringList names;
  AddRoute("GET", "^/test/names$", [&](TSQLDBBackend& b, TDBRouteContext&) {
    auto statement = b.PrepareCached(sql);
    // The same address as before: the statement was found again and not prepared anew.
    EXPECT_EQ(statement.get(), kept);
    // Three runs with different values, the last for an ID without a row, show that neither an old
    // binding nor an old result remains.
    for (int64_t idx : {2, 1, 3}) names << nameOf(statement, idx);
  });
  backend->ProcessRequest(Request("GET", "/test/names"), nullptr);
  EXPECT_EQ(names, QStringList({"Second", "Default", "(none)"}));
}

TEST_P(SQLBackend, FilenamesOfAStorageComeInFileNameOrder) {
  // The items below refer to storages 1 and 2, so the test relies on these two rows receiving
  // those IDs in this order.
  Exec(QStringLiteral("INSERT INTO storages (name) VALUES('A')"));
  Exec(QStringLiteral("INSERT INTO storages (name) VALUES('B')"));
  // Items get IDs 1 to 3 in the order of insertion, while the names for storage 1 come in the
  // opposite order. Sorting by ID would therefore give another result than sorting by name.
  Exec(QStringLiteral("INSERT INTO items (title, storage, filename) VALUES('x', 1, '/storages/1/files/b.mp3')"));
  Exec(QStringLiteral("INSERT INTO items (title, storage, filename) VALUES('y', 2, '/storages/2/files/a.mp3')"));
  Exec(QStringLiteral("INSERT INTO items (title, storage, filename) VALUES('z', 1, '/storages/1/files/a.mp3')"));
  Ref<IStrings> names, ids;
  // Both lists are handed back through these arguments and belong together by position.
  backend->GetFilenamesForStorage(QStringLiteral("1"), names, ids);
  auto lines = [](const Ref<IStrings>& strings) {
    QStringList list;
    for (int i = 0; i < strings->GetCount(); ++i) list << strings->GetItem(i);
    return list;
  };
  // Item 2 has a file of the same short name but lies in storage 2, so it must not appear.
  EXPECT_EQ(lines(names), QStringList({"/storages/1/files/a.mp3", "/storages/1/files/b.mp3"}));
  // File a.mp3 was inserted third and b.mp3 first, so the IDs follow the order of the names.
  EXPECT_EQ(lines(ids), QStringList({"3", "1"}));
}

INSTANTIATE_TEST_SUITE_P(Dialects, SQLBackend, ::testing::ValuesIn(kTestDialects), DialectCaseName);

// --- construction ----------------------------------------------------------------------------------

class SQLBackendSchemaVersion : public MusicDBTest {};

// Creates the backend itself for each case, because whether construction succeeds is the very
// thing being tested.
TEST_P(SQLBackendSchemaVersion, OnlyTheCurrentVersionOpens) {
  CreateMusicDatabase(connection, dialect);
  // A lower number asks for a newer database, a higher one for newer software. Text that is no
  // number counts as 0 and so falls under the lower ones.
  struct Case {
    const char* value;  // null: no row
    const char* error;
  } cases[] = {
      {nullptr, "Unable to retrieve schema version"},
      {"23", "Invalid schema version (found 23, need 24). Please upgrade your database."},
      {"25", "Invalid schema version (found 25, need 24). Please upgrade the T&B ZENTARO software on this computer."},
      {"abc", "Invalid schema version (found 0, need 24). Please upgrade your database."},
      {"24", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "no row");
    // Each case starts without the row; the one with a null value leaves it that way.
    Exec(QStringLiteral("DELETE FROM config WHERE name='schemaversion'"));
    if (c.value) {
      auto insert = connection->PrepareStatement(QStringLiteral("INSERT INTO config VALUES('schemaversion', :v)"));
      insert->SetStringByName(QStringLiteral("v"), QString::fromLatin1(c.value));
      insert->ExecuteUpdatePrepared();
    }
    Ref<TSQLDBBackend> made;
    QString error;
    try {
      made = NewBackend(connection);
    } catch (const EMessage& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, QString::fromLatin1(c.error));
    // An empty expected error means the backend must exist. When construction throws, the
    // assignment does not happen and the pointer stays null.
    EXPECT_EQ(made != nullptr, !*c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, SQLBackendSchemaVersion, ::testing::ValuesIn(kTestDialects), DialectCaseName);

class PGRoles : public MusicDBTest {};

TEST_P(PGRoles, UserLevelIsTheHighestRoleOfTheLogin) {
  CreateMusicDatabase(connection, dialect);
  // The other logins read the test's schema.
  Exec(QStringLiteral("GRANT USAGE ON SCHEMA ") + ownName + QStringLiteral(" TO PUBLIC"));
  // Construction reads the schema version from config, so each login needs at least this right
  // before its level can be asked for.
  Exec(QStringLiteral("GRANT SELECT ON config TO PUBLIC"));
  struct Case {
    const char* login;
    TDBUserLevel level;
  } cases[] = {{"dbuser_djmanager", ulManager}, {"dbuser_norole", ulAdmin}, {"velora", ulAdmin}};
  for (const Case& c : cases) {
    // Each login has its own connection and backend, so the level comes from the login and not
    // from request permissions.
    auto backend = NewBackend(Connect(QString::fromLatin1(c.login), QStringLiteral("velora")));
    EXPECT_EQ(backend->GetPermissions()->GetUserLevel(), c.level) << c.login;
  }
}

// Takes the dialect by its position, so these tests depend on PostgreSQL staying at index 1 of the
// array.
INSTANTIATE_TEST_SUITE_P(Dialects, PGRoles, ::testing::Values(kTestDialects[1]), DialectCaseName);

// --- what needs no server --------------------------------------------------------------------------

TEST(SQLDialects, StatementTextsOfEachDialect) {
  EXPECT_EQ(InsertIDQuery(kDialectSQLite), QStringLiteral("SELECT last_insert_rowid()"));
  EXPECT_EQ(InsertIDQuery(kDialectMySQL), QStringLiteral("SELECT LAST_INSERT_ID()"));
  EXPECT_EQ(InsertIDQuery(kDialectMSSQL), QStringLiteral("SELECT @@IDENTITY"));
  EXPECT_EQ(TempTableStatement(kDialectSQLite, QStringLiteral("tempA"), false), QStringLiteral("CREATE TEMPORARY TABLE tempA (idx INT)"));
  EXPECT_EQ(TempTableStatement(kDialectPG, QStringLiteral("tempA"), true),
            QStringLiteral("CREATE TEMPORARY TABLE tempA (idx INT PRIMARY KEY)"));
  // SQL Server has no TEMPORARY keyword; there the leading # of the name makes the table
  // temporary, which is why the prefix differs too.
  EXPECT_EQ(TempTableStatement(kDialectMSSQL, QStringLiteral("#TEMPA"), true), QStringLiteral("CREATE TABLE #TEMPA (idx INT PRIMARY KEY)"));
  EXPECT_EQ(TempTablePrefix(kDialectMSSQL), QStringLiteral("#TEMP"));
  EXPECT_EQ(TempTablePrefix(kDialectMySQL), QStringLiteral("temp"));
  EXPECT_EQ(RoleQuery(kDialectMSSQL), QStringLiteral("SELECT USER_NAME(groupuid) FROM sys.sysmembers WHERE memberuid=USER_ID()"));
  EXPECT_EQ(RoleQuery(kDialectPG),
            QStringLiteral("SELECT r1.rolname FROM pg_roles r1, pg_roles r2, pg_auth_members am WHERE am.roleid=r1.oid AND "
                           "am.member=r2.oid AND r2.rolname=USER"));
}

TEST(SQLDialects, TemporaryTableNamesOfOneBackendDoNotRepeat) {
  // Declared first and so destroyed last, after the backend and the connection have let go of the
  // database file in it.
  QTemporaryDir dir;
  auto c = CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(dir.filePath(QStringLiteral("t.vrdb"))));
  CreateMusicDatabase(c, kDialectSQLite);
  auto backend = CreateObject<TSQLiteDBBackend>(nullptr, c, TDBBackendOptions{});
  QSet<QString> names;
  for (int i = 0; i < 10000; ++i) names.insert(backend->NewTempTableName());
  // A set keeps a repeated name once, so a single repetition would make it smaller than 10000.
  EXPECT_EQ(names.size(), 10000);
}

TEST(DBRoutes, TableHoldsEveryRouteInMatchingOrder) {
  EXPECT_EQ(DBRouteTable().size(), 69u);
  // The numbers are positions in the table, so a route inserted in the middle shifts the expected
  // numbers of those after it. Some pairs lie close together: "/items" is 47 and "/items/" is 49,
  // while "/itemsx" matches nothing.
  struct Case {
    const char* method;
    const char* path;
    int route;  // numbered from 1; 0 for none
  } cases[] = {
      {"GET", "/ping", 1},
      {"GET", "/config/a/b", 3},
      {"DELETE", "/stations/3", 8},
      {"DELETE", "/stations/3/config", 0},
      {"PUT", "/storages/4", 15},
      {"PUT", "/storages/4/x", 0},
      {"DELETE", "/storages/abc", 16},
      {"GET", "/folders/root/config", 23},
      {"GET", "/templates/hour/items", 26},
      {"PUT", "/templates/music/assignment/2", 39},
      {"DELETE", "/templates/transitions/items/5", 44},
      {"GET", "/items", 47},
      {"GET", "/itemsx", 0},
      {"GET", "/items/", 49},
      {"GET", "/items/12", 49},
      {"GET", "/items/12/history", 58},
      {"GET", "/playlists", 59},
      {"GET", "/playlists/1/2026/5/17/8", 61},
      {"POST", "/playlists/1/2026/5/17", 63},
      {"GET", "/playlists/1/2026/5/17/8/versioninfo", 66},
      {"POST", "/x/playlistlog/start", 67},
      {"POST", "/playlistlog/stop", 68},
      {"GET", "/campaigns", 69},
      {"GET", "/unknown", 0},
      {"HEAD", "/ping", 0},
  };
  // FindDBRoute counts from 0 and gives -1 when nothing matches; adding 1 turns that into the 0 of
  // the table above.
  for (const Case& c : cases)
    EXPECT_EQ(FindDBRoute(QString::fromLatin1(c.method), QString::fromLatin1(c.path)) + 1, c.route) << c.method << " " << c.path;
}

// --- the disconnected backend ------------------------------------------------------------------------

TEST(DisconnectedDBBackend, RefusesEverythingAndGrantsNothing) {
  auto backend = CreateObject<TDisconnectedDBBackend>(nullptr, TDBBackendOptions{});
  // An unknown path gets the same refusal as known ones, so no route lookup shows through as a
  // 404.
  for (const char* path : {"/ping", "/items", "/nothing"}) {
    try {
      backend->ProcessRequest2(QStringLiteral("GET"), QString::fromLatin1(path), {});
      // Reports the failure and lets the loop go on to the remaining paths.
      ADD_FAILURE() << path << " was answered";
    } catch (const EDBBackendException&) {
      // Handlers are tried in order, so a request error is singled out here before the general
      // handler compares the message.
      ADD_FAILURE() << path << " was refused as a request error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Not connected.")) << path;
    }
  }
  EXPECT_FALSE(backend->IsConnectionAlive());
  EXPECT_TRUE(backend->GetCapabilities().IsEmpty());
  auto p = backend->GetPermissions();
  EXPECT_EQ(p->GetUserLevel(), ulReadOnly);
  EXPECT_TRUE(p->GetGeneralPermissions().IsEmpty());
}

TEST(DBBackendException, ContentIsTheMessageWhenNoneIsGiven) {
  // With two arguments the message serves as content as well; a third argument replaces only the
  // content.
  EXPECT_EQ(EDBBackendException(409, QStringLiteral("Conflict")).Content, QStringLiteral("Conflict"));
  EXPECT_EQ(EDBBackendException(409, QStringLiteral("Conflict"), QStringLiteral("{}")).Content, QStringLiteral("{}"));
  // Here the single argument becomes the content, while code and message are fixed.
  const EDBBackendException404 notFound(QStringLiteral("gone"));
  EXPECT_EQ(notFound.Code, 404);
  EXPECT_EQ(notFound.Message(), QStringLiteral("Not found"));
  EXPECT_EQ(notFound.Content, QStringLiteral("gone"));
}

}  // namespace
}  // namespace velora
