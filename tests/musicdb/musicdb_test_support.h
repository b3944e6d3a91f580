// Empty databases of each dialect for the music database tests: SQLite in a file of the test's
// own, and on the PostgreSQL and MariaDB servers that scripts/test starts on loopback (their
// connection texts arrive in VELORA_TEST_PG and VELORA_TEST_MYSQL) a schema, or a database, of
// the test's own, dropped afterwards. Without a server its cases skip, or fail when
// VELORA_TEST_REQUIRE_ALL is set.
#pragma once

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>

#include "common/require_all.h"
#include "framework/exception.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/sql_access.h"
#include "musicdb/db_schema.h"
#include "musicdb/sql_backend.h"

// Texts and lists of texts shown as text when an expectation fails.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']'; }

namespace velora {

struct TDialectCase {
  const char* Name;
  const char* Dialect;
  const char* EnvVar;  // null: SQLite
};
inline void PrintTo(const TDialectCase& c, std::ostream* os) { *os << c.Name; }
inline const TDialectCase kTestDialects[] = {
    {"SQLite", "sqlite", nullptr}, {"PG", "pg", "VELORA_TEST_PG"}, {"MySQL", "mysql", "VELORA_TEST_MYSQL"}};
inline std::string DialectCaseName(const ::testing::TestParamInfo<TDialectCase>& info) { return info.param.Name; }

class MusicDBTest : public ::testing::TestWithParam<TDialectCase> {
protected:
  void SetUp() override { OpenEmptyDatabase(GetParam()); }
  void TearDown() override { DropDatabase(); }

  void OpenEmptyDatabase(const TDialectCase& c) {
    dialect = QString::fromLatin1(c.Dialect);
    // A name of the test's own: tests of several runs share the servers.
    ownName = QStringLiteral("velora_test_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    if (!c.EnvVar) {
      ASSERT_TRUE(dir.isValid());
      connectionText = QStringLiteral("DriverID=SQLite;Database=\"%1\";Synchronous=Off").arg(dir.filePath(QStringLiteral("music.vrdb")));
    } else {
      serverText = QString::fromUtf8(qgetenv(c.EnvVar));
      if (serverText.isEmpty()) {
        if (test::RequireAll()) FAIL() << c.EnvVar << " is not set: start the server with scripts/test-servers/";
        GTEST_SKIP() << c.EnvVar << " is not set: start the server with scripts/test-servers/ (scripts/test does)";
      }
      connectionText = serverText;
      if (dialect == kDialectMySQL) {
        Exec(CreateSQLConnection(serverText), QStringLiteral("CREATE DATABASE ") + ownName);
        connectionText.replace(QRegularExpression(QStringLiteral("Database=\\w+")), QStringLiteral("Database=") + ownName);
      } else {
        Exec(CreateSQLConnection(serverText), QStringLiteral("CREATE SCHEMA ") + ownName);
      }
      created = true;
    }
    connection = Connect();
  }

  // A new connection to the test's database (on PostgreSQL: with the test's schema first on the
  // search path), as another login when one is given.
  Ref<ISQLConnection> Connect(const QString& user = {}, const QString& password = {}) {
    QString text = connectionText;
    if (!user.isEmpty())
      text.replace(QRegularExpression(QStringLiteral("User_Name=\\w+;Password=\\w+")),
                   QStringLiteral("User_Name=%1;Password=%2").arg(user, password));
    auto c = CreateSQLConnection(text);
    if (dialect == kDialectPG) Exec(c, QStringLiteral("SET search_path TO ") + ownName);
    return c;
  }

  void DropDatabase() {
    if (!created) return;
    connection.reset();
    try {
      auto admin = CreateSQLConnection(serverText);
      if (dialect == kDialectMySQL)
        Exec(admin, QStringLiteral("DROP DATABASE ") + ownName);
      else
        Exec(admin, QStringLiteral("DROP SCHEMA ") + ownName + QStringLiteral(" CASCADE"));
    } catch (const Exception& e) {
      ADD_FAILURE() << "dropping the test database: " << e.what();
    }
    created = false;
  }

  static int Exec(const Ref<ISQLConnection>& c, const QString& sql) { return c->PrepareStatement(sql)->ExecuteUpdatePrepared(); }
  int Exec(const QString& sql) { return Exec(connection, sql); }
  // A script of the tests' own, statement by statement as the script resources run.
  void RunScript(const char* script) {
    TSQLScriptRun run;
    RunSQLScriptText(connection, QString::fromUtf8(script), run);
  }
  // The first column of every row.
  QStringList Column(const QString& sql, const QString& bindName = {}, const QString& bindValue = {}) {
    auto statement = connection->PrepareStatement(sql);
    if (!bindName.isEmpty()) statement->SetStringByName(bindName, bindValue);
    auto result = statement->ExecuteQueryPrepared();
    QStringList values;
    while (result->Next()) values << result->GetString(1);
    return values;
  }
  // The rows of a query, columns joined by "|", NULL as "NULL".
  QStringList Rows(const QString& sql) {
    auto result = connection->PrepareStatement(sql)->ExecuteQueryPrepared();
    QStringList rows;
    while (result->Next()) {
      QStringList columns;
      for (int i = 1; i <= result->GetColumnCount(); ++i)
        columns << (result->IsNull(i) ? QStringLiteral("NULL") : result->GetString(i));
      rows << columns.join(u'|');
    }
    return rows;
  }
  int64_t Count(const QString& table) {
    auto result = connection->PrepareStatement(QStringLiteral("SELECT COUNT(*) FROM ") + table)->ExecuteQueryPrepared();
    EXPECT_TRUE(result->First());
    return result->GetInt(1);
  }

  // The base tables of the database, sorted.
  QStringList Tables() {
    QStringList names;
    if (dialect == kDialectSQLite)
      names = Column(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"));
    else if (dialect == kDialectPG)
      names = Column(QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema=current_schema() "
                                    "AND table_type='BASE TABLE'"));
    else
      names = Column(QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema=DATABASE() "
                                    "AND table_type='BASE TABLE'"));
    names.sort();
    return names;
  }

  // The backend of the test's dialect on the test's connection.
  Ref<TSQLDBBackend> NewBackend(const Ref<ISQLConnection>& c, const Ref<IInstanceData>& instance = nullptr) {
    if (dialect == kDialectPG) return CreateObject<TPostgreSQLDBBackend>(instance, c, TDBBackendOptions{});
    if (dialect == kDialectMySQL) return CreateObject<TMySQLDBBackend>(instance, c, TDBBackendOptions{});
    return CreateObject<TSQLiteDBBackend>(instance, c, TDBBackendOptions{});
  }

  QTemporaryDir dir;
  QString dialect, ownName, serverText, connectionText;
  bool created = false;
  Ref<ISQLConnection> connection;
};

// A new music database of the test's dialect with a backend on it, and requests sent to it.
class MusicDBRequests : public MusicDBTest {
protected:
  void SetUp() override {
    MusicDBTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CreateMusicDatabase(connection, dialect);
    backend = NewBackend(BackendConnection(), BackendInstance());
  }
  // The connection the backend works on.
  virtual Ref<ISQLConnection> BackendConnection() { return connection; }
  // The instance whose factory makes the backend's items; none for routes without items.
  virtual Ref<IInstanceData> BackendInstance() { return nullptr; }

  struct TSend {
    const char* Method;
    QString Path;
    QString Upload;  // JSON; empty for none
    QStringList Parameters = {};
    QString Station = {};
    TDBUserLevel Level = ulAdmin;
  };
  Ref<IPersistentStorage> Send(const TSend& s) {
    TDBRequest r;
    r.Method = QString::fromLatin1(s.Method);
    r.Document = s.Path;
    r.Station = s.Station;
    auto permissions = CreateObject<TDBPermissions>(nullptr);
    permissions->SetUserLevel(s.Level);
    r.Permissions = permissions;
    r.Parameters = TStringsAdapter::Create();
    for (const QString& p : s.Parameters) r.Parameters->Add(p);
    if (!s.Upload.isEmpty()) r.UploadDocument = JSONToPersistentStorage(s.Upload);
    return backend->ProcessRequest(r, nullptr);
  }
  QString SendJSON(const TSend& s) { return Send(s)->AsJSon(false, true); }
  // The expected answer in the form SendJSON gives (members sorted by name).
  static QString Json(const char* json) {
    return JSONToPersistentStorage(QString::fromUtf8(json))->AsJSon(false, true);
  }
  // How the request failed: the status and content of a refusal, or the exception's class and
  // message; empty when it was answered.
  QString Failure(const TSend& s) {
    try {
      Send(s);
    } catch (const EDBBackendException& e) {
      return QString::number(e.Code) + QStringLiteral(" ") + e.Content;
    } catch (const Exception& e) {
      return e.ClassName() + QStringLiteral(": ") + e.Message();
    }
    return {};
  }
  Ref<TSQLDBBackend> backend;
};

}  // namespace velora
