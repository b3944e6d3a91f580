// The SQL access layer every SQL user of the system goes through (database backends, the
// single-file database, the caches, the SQL log, importers and scripts): connections, prepared
// statements and result sets over Qt SQL, for SQLite, PostgreSQL, MySQL/MariaDB, SQL Server and
// any database with an ODBC driver.
//
// A connection is opened from a connection text of name=value pairs separated by ";" (a value may
// be enclosed in double quotes), whose "DriverID" chooses the driver:
//   "SQLite"  Database (the file; empty or ":memory:" for a private in-memory database),
//             OpenMode ("ReadOnly"; otherwise the file is created when missing),
//             Synchronous ("Off", "Normal", "Full"), LockingMode ("Normal", "Exclusive")
//   "PG"      Server, Port (5432), Database, User_Name, Password
//   "MSSQL"   Server ("host", "host,port", "host\instance"), Port, Database, User_Name, Password,
//             OSAuthent, Encrypt, ODBCAdvanced: SQL Server through FreeTDS's ODBC driver
//   "MySQL"   Server, Port (3306), Database, User_Name, Password
//   "ODBC"    DataSource or ODBCDriver, Server, Port, Database, User_Name, Password, ODBCAdvanced:
//             any database through unixODBC (sql_access_odbc.h has the details)
// Names compare without regard to case; other pairs are accepted and ignored. SQLite connections
// carry the collation "W32CompareNoCase", which orders texts as string lists do (ignoring case).
// Opening a server waits at most 15 s for it.
//
// Statement texts may carry escapes for one kind of database ("{IF PG}...{FI}", "{IIF (...)}",
// sql_statement_text.h), named by driver ID; an ODBC connection answers to the ID of the database
// behind it ("PG", "MySQL", "MSSQL", "SQLite") and to "ODBC" when it is none of these.
//
// Results are fetched completely into memory, so a result set never holds a cursor open and is a
// snapshot of the moment of the query. Parameters and columns are numbered from 1. A connection,
// its statements and result sets are used by one thread at a time; sharers lock around them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>

#include "framework/enum_helpers.h"
#include "framework/exception.h"
#include "framework/interface.h"
#include "framework/time_values.h"

namespace velora {

class IStrings;

// The data type of a parameter or a result column.
VELORA_ENUM(TSQLFieldType, "ft",
            (ftUnknown, ftString, ftWideString, ftMemo, ftWideMemo, ftFixedChar, ftBoolean, ftShortint,
             ftSmallint, ftInteger, ftLargeint, ftByte, ftWord, ftLongWord, ftSingle, ftFloat, ftExtended,
             ftCurrency, ftBCD, ftDate, ftTime, ftDateTime, ftTimeStamp, ftOraInterval, ftBytes, ftVarBytes,
             ftBlob, ftDBaseOle, ftOraBlob, ftOraClob, ftDataSet, ftCursor, ftADT, ftArray, ftReference,
             ftGuid, ftInterface),
            ())

VELORA_ENUM(TSQLIsolationLevel, "il",
            (ilUnspecified, ilDirtyRead, ilReadCommitted, ilRepeatableRead, ilSnapshot, ilSerializable), ())

// A failure of the database or its driver (unknown driver, unreachable server, refused login,
// syntax, constraint, lost connection), with the driver's message. Connection texts, and with them
// passwords, never appear in it.
class ESQLError : public Exception {
public:
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("ESQLError"); }
};

// A snapshot of all rows of a query. No row is current until First (or Next) is called; reading
// a column then, after the last row, or outside 1..GetColumnCount raises ERangeError.
class ISQLResultSet : public virtual IInterface {
public:
  // Makes the first row current; false when there is none.
  virtual bool First() = 0;
  // Moves on by one row (from the start: to the first); false when there is no such row.
  virtual bool Next() = 0;
  virtual bool IsNull(int iColumn) = 0;
  // The raw value; an invalid QVariant for NULL.
  virtual QVariant GetValue(int iColumn) = 0;
  // The typed getters give for NULL: the empty text, 0 or false.
  virtual QString GetString(int iColumn) = 0;
  virtual QString GetMemo(int iColumn) = 0;
  virtual int64_t GetInt(int iColumn) = 0;
  virtual double GetFloat(int iColumn) = 0;
  // The three date-time getters give the column's full date-time (a text column is read in the
  // ISO form the layer stores: "yyyy-mm-dd hh:nn:ss.zzz", "yyyy-mm-dd" or "hh:nn:ss").
  virtual TDateTime GetDate(int iColumn) = 0;
  virtual TDateTime GetTime(int iColumn) = 0;
  virtual TDateTime GetTimestamp(int iColumn) = 0;
  virtual bool GetBoolean(int iColumn) = 0;
  virtual QByteArray GetBinaryStream(int iColumn) = 0;
  virtual int GetColumnCount() = 0;
  virtual QString GetColumnName(int iColumn) = 0;
  virtual TSQLFieldType GetColumnFieldType(int iColumn) = 0;
};

// A statement with its parameters (":name" or "?" markers). The first execution prepares it;
// later executions reuse the prepared form with the parameters as they are then. An index outside
// 1..count raises ERangeError; a name the statement lacks raises "Invalid param: %s" (names compare
// without regard to case). Errors of preparing or executing are raised as ESQLError and leave the
// statement usable.
class ISQLPreparedStatement : public virtual IInterface {
public:
  virtual void SetFieldType(int iIndex, TSQLFieldType iType) = 0;
  virtual void SetFieldTypeByName(const QString& iName, TSQLFieldType iType) = 0;
  virtual void SetValue(int iIndex, const QVariant& iValue) = 0;
  virtual void SetValueByName(const QString& iName, const QVariant& iValue) = 0;
  virtual void SetInt(int iIndex, int64_t iValue) = 0;
  virtual void SetIntByName(const QString& iName, int64_t iValue) = 0;
  virtual void SetString(int iIndex, const QString& iValue) = 0;
  virtual void SetStringByName(const QString& iName, const QString& iValue) = 0;
  virtual void SetMemo(int iIndex, const QString& iValue) = 0;
  virtual void SetMemoByName(const QString& iName, const QString& iValue) = 0;
  virtual void SetDate(int iIndex, TDateTime iValue) = 0;
  virtual void SetDateByName(const QString& iName, TDateTime iValue) = 0;
  virtual void SetTime(int iIndex, TDateTime iValue) = 0;
  virtual void SetTimeByName(const QString& iName, TDateTime iValue) = 0;
  virtual void SetTimestamp(int iIndex, TDateTime iValue) = 0;
  virtual void SetTimestampByName(const QString& iName, TDateTime iValue) = 0;
  virtual void SetFloat(int iIndex, double iValue) = 0;
  virtual void SetFloatByName(const QString& iName, double iValue) = 0;
  virtual void SetBoolean(int iIndex, bool iValue) = 0;
  virtual void SetBooleanByName(const QString& iName, bool iValue) = 0;
  virtual void SetBinaryStream(int iIndex, const QByteArray& iValue) = 0;
  virtual void SetBinaryStreamByName(const QString& iName, const QByteArray& iValue) = 0;
  // Sets the type (ftString becomes ftWideString, ftMemo ftWideMemo), then NULL.
  virtual void SetNull(int iIndex, TSQLFieldType iFieldType) = 0;
  virtual void SetNullByName(const QString& iName, TSQLFieldType iFieldType) = 0;
  virtual void SetParamSize(int iIndex, int iSize) = 0;
  virtual void SetParamSizeByName(const QString& iName, int iSize) = 0;
  virtual Ref<ISQLResultSet> ExecuteQueryPrepared() = 0;
  // The number of rows affected.
  virtual int ExecuteUpdatePrepared() = 0;
  // Runs a statement of either kind: true with its rows in oResult when it yields a result set
  // (whatever its first word: WITH, a comment, INSERT ... RETURNING), else false with the number
  // of rows affected in oAffected.
  virtual bool ExecutePrepared(Ref<ISQLResultSet>& oResult, int& oAffected) = 0;
};

// An open connection with one transaction (serializable until told otherwise). Statements
// outside BeginTransaction..Commit/Rollback commit on their own. The connection closes when the
// last reference to it, its statements included, goes.
class ISQLConnection : public virtual IInterface {
public:
  virtual Ref<ISQLPreparedStatement> PrepareStatement(const QString& iSQL) = 0;
  // Whether the server answers now.
  virtual bool PingServer() = 0;
  // Takes effect with the next BeginTransaction. SQLite transactions are always serializable.
  virtual void SetIsolationLevel(TSQLIsolationLevel iLevel) = 0;
  virtual void BeginTransaction() = 0;
  virtual void CommitTransaction() = 0;
  virtual void RollbackTransaction() = 0;
};

// Clears the list and fills it with the IDs of the drivers available here, in the layer's order.
void GetSQLDriverIDs(const Ref<IStrings>& oStrings);
// Opens a connection; raises ESQLError when the driver is unknown or the database cannot be opened.
Ref<ISQLConnection> CreateSQLConnection(const QString& iConnectionString);

}  // namespace velora
