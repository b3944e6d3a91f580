/*
 * Creates a music database from SQL scripts held as Qt resources and reads back its schema
 * version. A script is loaded by name, split into statements and run one by one; TSQLScriptRun
 * says whether failures are skipped and which dialect's savepoints protect the transaction.
 * CreateMusicDatabase runs the schema strictly, indices and initial data leniently, then records
 * the database ID and schema version in config.
 */
#include "musicdb/db_schema.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "application/text_format.h"
#include "framework/conversions.h"
#include "framework/error_log.h"
#include "framework/exception.h"
#include "framework/sql_access.h"
#include "framework/text_encoding.h"
#include "framework/translate.h"

namespace velora {

namespace {

const QString kScriptFolder = QStringLiteral(":/musicdb/sql");
// The trailing blank is part of the marker, which must open the statement. It is cut off before
// running.
const QString kFailSafeMarker = QStringLiteral("#FAILSAFE# ");

void Execute(ISQLConnection& connection, const QString& sql) {
  connection.PrepareStatement(sql)->ExecuteUpdatePrepared();
}

// Runs one statement whose failure is ignored; inside a transaction that a failure would spoil,
// under a savepoint that the failure rolls back to.
void ExecuteIgnoringFailure(ISQLConnection& connection, const QString& sql, const QString& savepointDialect) {
  const bool pg = savepointDialect == kDialectPG, mssql = savepointDialect == kDialectMSSQL;
  // After an error PostgreSQL refuses further statements until a rollback; going back to the
  // savepoint keeps the earlier work.
  if (pg) Execute(connection, QStringLiteral("SAVEPOINT velora_script"));
  if (mssql) Execute(connection, QStringLiteral("SAVE TRANSACTION velora_script"));
  try {
    Execute(connection, sql);
  } catch (const ESQLError& e) {
    LogFrameworkError(QStringLiteral("Database script: a failed statement was skipped: %1. Query: %2").arg(e.Message(), sql));
    if (pg) Execute(connection, QStringLiteral("ROLLBACK TO SAVEPOINT velora_script"));
    if (mssql) Execute(connection, QStringLiteral("ROLLBACK TRANSACTION velora_script"));
    return;
  }
  // Keeps savepoints from piling up over a long script. SQL Server has no such release statement.
  if (pg) Execute(connection, QStringLiteral("RELEASE SAVEPOINT velora_script"));
}

}  // namespace

QString LoadDBScript(const QString& iName) {
  const QDir folder(kScriptFolder);
  // Qt resource paths are case-sensitive, so the folder is searched to let names match in any
  // case.
  for (const QString& entry : folder.entryList(QDir::Files)) {
    if (entry.compare(iName, Qt::CaseInsensitive) != 0) continue;
    QFile file(folder.filePath(entry));
    if (!file.open(QIODevice::ReadOnly)) break;
    return DecodeUtf8OrLegacy(file.readAll());
  }
  throw EMessage(QStringLiteral("Resource %1 not found").arg(iName.toUpper()));
}

// Scripts must suit this simple split: a semicolon inside a literal also ends a statement, and
// since line breaks become blanks, a "--" comment would swallow what follows. "a;\n b ;" gives "a"
// and "b"; the empty rest is dropped.
QStringList SplitSQLScript(const QString& iScript) {
  QString text = iScript;
  text.remove(u'\r');
  text.replace(u'\n', u' ');
  static const QRegularExpression separator(QStringLiteral("\\s*;\\s*"));
  QStringList statements;
  for (const QString& piece : text.split(separator))
    if (!piece.isEmpty()) statements << piece;
  return statements;
}

void RunSQLScriptText(const Ref<ISQLConnection>& iConnection, const QString& iScript, const TSQLScriptRun& iRun) {
  for (QString statement : SplitSQLScript(iScript)) {
    const bool failSafe = statement.startsWith(kFailSafeMarker);
    if (failSafe) statement.remove(0, kFailSafeMarker.size());
    if (failSafe || iRun.IgnoreErrors) {
      ExecuteIgnoringFailure(*iConnection, statement, iRun.SavepointDialect);
      continue;
    }
    try {
      Execute(*iConnection, statement);
    } catch (const ESQLError& e) {
      // Stops at the first failure and names the statement. Undoing earlier ones is up to the
      // caller.
      throw ESQLError(FillS(QStringLiteral("SQL Error: \"%s\". Query: \"%s\""), {e.Message(), statement}));
    }
  }
}

void RunSQLScript(const Ref<ISQLConnection>& iConnection, const QString& iResourceName, const TSQLScriptRun& iRun) {
  RunSQLScriptText(iConnection, LoadDBScript(iResourceName), iRun);
}

QStringList DBIndexScripts(const QString& iDialect) {
  if (iDialect == kDialectMySQL) return {QStringLiteral("sql_indices_mysql")};
  if (iDialect == kDialectSQLite) return {QStringLiteral("sql_indices"), QStringLiteral("sql_indices_sqlite")};
  return {QStringLiteral("sql_indices")};
}

void RunDBIndexScripts(const Ref<ISQLConnection>& iConnection, const QString& iDialect, const TSQLScriptRun& iRun) {
  for (const QString& script : DBIndexScripts(iDialect)) RunSQLScript(iConnection, script, iRun);
}

TDBCreation CreateMusicDatabase(const Ref<ISQLConnection>& iConnection, const QString& iDialect) {
  // MySQL commits every CREATE by itself: a transaction would promise what it cannot keep.
  const bool transaction = iDialect != kDialectMySQL;
  TSQLScriptRun strict, lenient;
  lenient.IgnoreErrors = true;
  // Strict runs need the dialect too, because marked statements may fail there as well. Without a
  // transaction no savepoint is set.
  if (transaction) strict.SavepointDialect = lenient.SavepointDialect = iDialect;
  TDBCreation result;
  if (transaction) iConnection->BeginTransaction();
  try {
    RunSQLScript(iConnection, QStringLiteral("sql_schema_") + iDialect, strict);
    RunDBIndexScripts(iConnection, iDialect, lenient);
    RunSQLScript(iConnection, QStringLiteral("sql_initdata"), lenient);
    result.DatabaseID = CreateGUIDString();
    // Prepared only now because the schema script creates config. The INSERT names no columns, so
    // the table must have exactly name and value, in that order.
    auto insert = iConnection->PrepareStatement(QStringLiteral("INSERT INTO config VALUES(:name, :value)"));
    insert->SetStringByName(QStringLiteral("name"), QStringLiteral("dbid"));
    insert->SetStringByName(QStringLiteral("value"), result.DatabaseID);
    insert->ExecuteUpdatePrepared();
    insert->SetStringByName(QStringLiteral("name"), QStringLiteral("schemaversion"));
    insert->SetStringByName(QStringLiteral("value"), QString::number(DBSchemaVersion));
    insert->ExecuteUpdatePrepared();
    if (transaction) iConnection->CommitTransaction();
  } catch (...) {
    if (transaction) {
      try {
        iConnection->RollbackTransaction();
      } catch (const Exception& e) {
        // A failed rollback is only logged, so the rethrow below still reports the original error.
        LogFrameworkError(QStringLiteral("Creating a music database: the rollback failed: %1").arg(e.Message()));
      }
    }
    throw;
  }
  result.Report = Tr("Setup completed successfully.");
  return result;
}

int ReadDBSchemaVersion(const Ref<ISQLConnection>& iConnection) {
  auto result = iConnection->PrepareStatement(QStringLiteral("SELECT value FROM config WHERE name='schemaversion'"))
                    ->ExecuteQueryPrepared();
  if (!result->First()) throw EMessage(Tr("Cannot retrieve schema version."));
  // A missing row raises above, while a value that is no number reads as version 0.
  return StrToIntSafe(result->GetString(1), 0);
}

}  // namespace velora
