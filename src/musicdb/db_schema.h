// The music database's schema: its SQL scripts (Qt resources of this library, one set per
// dialect), how a script is read and run, the creation of a new database and the schema version
// it carries in "config".
#pragma once

#include <QString>
#include <QStringList>

#include "framework/interface.h"

namespace velora {

class ISQLConnection;

// The schema version this program reads and writes.
inline constexpr int DBSchemaVersion = 24;

// Dialect names, as resource names and the set-up forms use them.
inline const QString kDialectSQLite = QStringLiteral("sqlite");
inline const QString kDialectPG = QStringLiteral("pg");
inline const QString kDialectMSSQL = QStringLiteral("mssql");
inline const QString kDialectMySQL = QStringLiteral("mysql");

// The text of a script resource ("sql_schema_pg", "SQL_INDICES"...: letter case does not
// matter); EMessage "Resource %s not found" when there is none.
QString LoadDBScript(const QString& iName);

// The statements of a script text: carriage returns removed, line feeds read as blanks, split at
// semicolons with the white space around them, empty pieces left out.
QStringList SplitSQLScript(const QString& iScript);

// How a script run treats a failing statement.
struct TSQLScriptRun {
  // Failures of every statement are ignored (logged, and the run goes on).
  bool IgnoreErrors = false;
  // The run is inside a transaction of a dialect whose failed statement spoils the transaction
  // (PostgreSQL; SQL Server for some errors): each statement whose failure is ignored runs under
  // a savepoint and the transaction is brought back to it when that statement fails. Empty:
  // no savepoints.
  QString SavepointDialect;
};

// Runs each statement of the script as an update. A statement that starts with "#FAILSAFE# " runs
// without the marker and its failure is ignored; any other failure, unless errors are ignored,
// stops the run with ESQLError "SQL Error: "%s". Query: "%s"" (the driver's message, the
// statement). Opens no transaction of its own.
void RunSQLScriptText(const Ref<ISQLConnection>& iConnection, const QString& iScript, const TSQLScriptRun& iRun);
// The same for a script resource.
void RunSQLScript(const Ref<ISQLConnection>& iConnection, const QString& iResourceName, const TSQLScriptRun& iRun);

// The index scripts of a dialect, in the order they run: "sql_indices" (MySQL: "sql_indices_mysql",
// whose text columns are indexed by a prefix); SQLite adds "sql_indices_sqlite", the index of file
// names without regard to letter case that its LIKE needs (its statements say IF NOT EXISTS, so
// that opening a file made without it can add it, see TSQLDBBackend::SetUp).
QStringList DBIndexScripts(const QString& iDialect);
// Runs each of them.
void RunDBIndexScripts(const Ref<ISQLConnection>& iConnection, const QString& iDialect, const TSQLScriptRun& iRun);

struct TDBCreation {
  QString DatabaseID;  // the new "dbid"
  QString Report;      // "Setup completed successfully."
};

// Creates the tables, indices and initial data of a new music database of the dialect on an
// empty database, with a new database ID and the current schema version. On SQLite, PostgreSQL
// and SQL Server all of it is one transaction: a failure leaves the database empty. MySQL commits
// each CREATE by itself, so there a failure leaves what was created so far.
TDBCreation CreateMusicDatabase(const Ref<ISQLConnection>& iConnection, const QString& iDialect);

// The "schemaversion" of "config" as an integer (0 when it is no number); EMessage "Cannot
// retrieve schema version." without such a row.
int ReadDBSchemaVersion(const Ref<ISQLConnection>& iConnection);

}  // namespace velora
