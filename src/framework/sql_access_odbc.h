// The SQL access layer's ODBC side: how the connection texts of the drivers "ODBC" and "MSSQL"
// become what Qt's ODBC driver (over unixODBC) is given, and the few calls Qt does not offer on
// an open ODBC connection.
//
// Every value lands in an ODBC connection string of attribute=value pairs. A value holding ";",
// "{" or "}" (or blanks at its ends) is enclosed in braces, so no value can add an attribute of its
// own (a password cannot name another driver library); a data source name cannot be quoted that
// way and is refused when it holds such characters.
#pragma once

#include <QString>

#include "framework/sql_access.h"
#include "framework/sql_statement_text.h"

class QSqlDatabase;

namespace velora {

// What Qt's ODBC driver is given to open a connection.
struct TODBCConnectParams {
  // The connection string without the login (Qt adds UID and PWD itself).
  QString DatabaseName;
  // The login, already in the form the connection string needs.
  QString UserName;
  QString Password;
  // Qt's options for the ODBC connection handle (the log-in time-out).
  QString ConnectOptions;
};

// The ODBC driver of SQL Server connections: FreeTDS's driver library where it is installed,
// else the name under which its package registers it with unixODBC ("FreeTDS").
QString DefaultMSSQLODBCDriver();

// Maps a connection text (driver "ODBC" or "MSSQL") onto the ODBC connection string; raises
// ESQLError for a text that cannot be mapped (no driver and no data source, a bad port, a data
// source name that cannot be quoted). The pairs read:
//   both     Database, User_Name, Password, ODBCAdvanced (further attribute=value pairs, passed
//            on as they stand, after the layer's own)
//   "ODBC"   DataSource (a data source name, which brings its driver along) or ODBCDriver (a
//            driver name registered with unixODBC, or the path of its library); Server, Port
//   "MSSQL"  always FreeTDS's driver (DefaultMSSQLODBCDriver()); Server ("host", "host,port" or
//            "host\instance"), Port (when the server names none), OSAuthent ("True"/"Yes": the
//            operating system's login, Kerberos, instead of User_Name and Password), Encrypt
//            ("True"/"Yes": TLS required; otherwise TLS whenever the server offers it)
TODBCConnectParams BuildODBCConnectParams(const QString& iDriverID, const TSQLConnectionText& iText);

// The database product behind an open ODBC connection, as its driver names it ("PostgreSQL",
// "MariaDB", "Microsoft SQL Server"...); empty when the driver does not say.
QString ODBCDatabaseProductName(const QSqlDatabase& iDB);

// Sets the isolation level of the open ODBC connection's next transactions (ilSnapshot is
// repeatable read there); raises ESQLError when the driver refuses the level.
void SetODBCIsolationLevel(const QSqlDatabase& iDB, TSQLIsolationLevel iLevel);

}  // namespace velora
