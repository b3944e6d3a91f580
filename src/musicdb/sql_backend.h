// The backend of a local connection: answers the database requests on one SQL connection, one
// request per transaction, through a fixed table of routes; and the four dialect classes that
// fill in what SQLite, PostgreSQL, SQL Server and MySQL do differently (new row IDs, temporary
// ID tables, the user level from the login's database roles).
#pragma once

#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QString>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <unordered_map>
#include <vector>

#include "framework/persistent_storage.h"
#include "framework/time_values.h"
#include "musicdb/db_backend.h"

namespace velora {

class ISQLConnection;
class ISQLPreparedStatement;
class TSQLDBBackend;

// What a route works with while it answers one request.
struct TDBRouteContext {
  const TDBRequest& Request;
  IProgressIndicator& Progress;
  // The request's station as a number (0 when empty or no number): the value of ":station".
  int Station = 0;
  // The backend's permissions capped by the request's.
  Ref<IDBPermissions> Permissions;
  // The path's match; Arg(1) is the first group.
  QRegularExpressionMatch Match;
  // The answer; a null node unless the route sets one.
  Ref<IPersistentStorage> Answer;

  QString Arg(int n) const { return Match.captured(n); }
  // RequireUserLevel of the effective permissions for the request's station text.
  void RequireUserLevel(TDBUserLevel iLevel) const;
  // Raises "Missing upload document" without an upload, "Invalid upload document type" for an
  // upload of another kind.
  void RequireUploadDocument(TPersistentType iKind) const;
  // A parameter by value: the text after the first "=" of the first line "name=...", empty
  // without one.
  QString Param(const QString& iName) const;
  // A parameter by presence: a line "name=..." exists, whatever its value.
  bool HasParam(const QString& iName) const;
  // A flag: a line that is exactly the word.
  bool HasFlag(const QString& iWord) const;
};

struct TDBRoute {
  QString Method;
  QRegularExpression Pattern;
  std::function<void(TSQLDBBackend&, TDBRouteContext&)> Handler;
  // What every path the pattern matches starts with; empty when not known.
  QString Prefix;
};

// The routes in matching order.
const std::vector<TDBRoute>& DBRouteTable();
// The position in DBRouteTable of the route that answers this method and path, or -1.
int FindDBRoute(const QString& iMethod, const QString& iPath);

class ISQLDBBackend : public virtual IInterface {
public:
  static constexpr const char* IID = "{B1D8F2A6-7C4E-4B0A-9E53-2F6D8A1C4E77}";
  virtual Ref<ISQLConnection> GetConnection() = 0;
  // The file names of a storage's items and their IDs, in file-name order.
  virtual void GetFilenamesForStorage(const QString& iStorageID, Ref<IStrings>& oFilenames, Ref<IStrings>& oIDs) = 0;
};

class TSQLDBBackend : public TBaseDBBackend, public virtual ISQLDBBackend {
public:
  // Made through CreateObject, which checks the database's schema version and determines the
  // permissions; a failure there leaves no backend.
  TSQLDBBackend(Ref<IInstanceData> instance, Ref<ISQLConnection> connection, TDBBackendOptions options);

  Ref<ISQLConnection> GetConnection() override { return fConnection; }
  void GetFilenamesForStorage(const QString& iStorageID, Ref<IStrings>& oFilenames, Ref<IStrings>& oIDs) override;
  bool IsConnectionAlive() override;
  TDBBackendCapabilities GetCapabilities() override;

  // The dialect's name ("sqlite", "pg", "mssql", "mysql").
  virtual QString Dialect() const = 0;
  // An INSERT whose execution by ExecuteInsert yields the new row's ID from iIDColumn: here the
  // statement as it is, whose execution is followed by the dialect's query of the last ID on the
  // same connection (the backend's lock keeps other requests out in between).
  virtual Ref<ISQLPreparedStatement> PrepareInsert(const QString& iIDColumn, const QString& iSQL);
  virtual int64_t ExecuteInsert(const Ref<ISQLPreparedStatement>& iStatement);
  // A statement of a fixed text (no temporary table names), kept for the next use of the same
  // text: preparing costs a small request much of its time, on PostgreSQL two more round trips.
  // A kept statement holds the values last bound, so the caller binds every parameter before
  // each execution. While the kept one is held elsewhere, a new statement is made.
  Ref<ISQLPreparedStatement> PrepareCached(const QString& iSQL);
  // Creates a temporary table of one integer column "idx" and returns its name; the caller drops
  // it ("DROP TABLE " + name).
  QString CreateTempTable(bool iWithPrimaryKey);
  // Drops a table of CreateTempTable. On MySQL as a temporary table: a plain DROP TABLE would
  // commit the request's transaction there.
  void DropTempTable(const QString& iName);
  // A new temporary table name: the prefix and two draws below 7FFFFFFF as 8 hexadecimal digits.
  QString NewTempTableName();
  // The item list answer over an ID table (the table "items" lists every item): the items'
  // answer objects with their last and next use in the station around iTime, their folders and
  // the station's restrictions, sorted by artist and title. A filter ID first narrows the table
  // to that item, which needs a table of CreateTempTable.
  virtual Ref<IPersistentArray> ServeItemList(const QString& iTable, const QString& iFilterID,
                                              IProgressIndicator& iProgress, bool iWithIcons,
                                              TDateTime iTime, int iStation);

protected:
  void SetUp() override;
  Ref<IPersistentStorage> DoProcessRequest(const TDBRequest& iRequest,
                                           const Ref<IProgressIndicator>& iProgress) override;
  // Sets the user level to the highest level whose role ("velora_" + level key in lower case)
  // the role query lists; without one the level stays.
  void DetermineLevelFromRoles(const QString& iRoleQuery);
  // For test routes: a route tried after the fixed table.
  void AddRoute(TDBRoute iRoute) { fExtraRoutes.push_back(std::move(iRoute)); }

  Ref<ISQLConnection> fConnection;

private:
  void CheckSchemaVersion();

  // Drops what the failed request's temporary tables left: MySQL keeps a temporary table through
  // a rollback, until the connection closes.
  void DropTempTablesAfterRollback();

  std::vector<TDBRoute> fExtraRoutes;
  // The temporary tables the current request made.
  QStringList fRequestTempTables;
  // Temporary table names: one generator per backend, seeded once.
  std::mt19937_64 fTempNames;
  // The statements of PrepareCached by their text.
  std::mutex fStatementsLock;
  std::unordered_map<QString, Ref<ISQLPreparedStatement>> fStatements;
};

class TSQLiteDBBackend : public TSQLDBBackend {
public:
  using TSQLDBBackend::TSQLDBBackend;
  QString Dialect() const override;
};

class TPostgreSQLDBBackend : public TSQLDBBackend {
public:
  using TSQLDBBackend::TSQLDBBackend;
  QString Dialect() const override;
  // The statement + " RETURNING " + the ID column, executed as a query.
  Ref<ISQLPreparedStatement> PrepareInsert(const QString& iIDColumn, const QString& iSQL) override;
  int64_t ExecuteInsert(const Ref<ISQLPreparedStatement>& iStatement) override;

protected:
  void DeterminePermissions() override;
};

class TMSSQLDBBackend : public TSQLDBBackend {
public:
  using TSQLDBBackend::TSQLDBBackend;
  QString Dialect() const override;

protected:
  void DeterminePermissions() override;
};

class TMySQLDBBackend : public TSQLDBBackend {
public:
  using TSQLDBBackend::TSQLDBBackend;
  QString Dialect() const override;
  // Works on a keyed copy of the ID table, dropped afterwards.
  Ref<IPersistentArray> ServeItemList(const QString& iTable, const QString& iFilterID,
                                      IProgressIndicator& iProgress, bool iWithIcons,
                                      TDateTime iTime, int iStation) override;
};

// The statement texts each dialect sends (also read by the tests of the dialect no test server
// runs for).
QString InsertIDQuery(const QString& iDialect);
QString TempTablePrefix(const QString& iDialect);
QString TempTableStatement(const QString& iDialect, const QString& iName, bool iWithPrimaryKey);
QString RoleQuery(const QString& iDialect);

}  // namespace velora
