#include "framework/sql_access_odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QStringList>
#include <QVariant>

namespace velora {

namespace {

bool IsYes(const QString& value) {
  return value.compare(u"True", Qt::CaseInsensitive) == 0 || value.compare(u"Yes", Qt::CaseInsensitive) == 0 ||
         value == u"1";
}

// A value as the connection string needs it: as it stands when nothing in it can end the pair,
// else in braces with "}" doubled.
QString ODBCValue(const QString& value) {
  if (!value.contains(u';') && !value.contains(u'{') && !value.contains(u'}') && value == value.trimmed())
    return value;
  QString quoted = value;
  quoted.replace(QStringLiteral("}"), QStringLiteral("}}"));
  return u'{' + quoted + u'}';
}

QString PortAttribute(const QString& port) {
  bool ok = false;
  const int number = port.trimmed().toInt(&ok);
  if (!ok || number < 1 || number > 65535) throw ESQLError(QStringLiteral("Invalid port: %1").arg(port));
  return QStringLiteral("PORT=%1").arg(number);
}

SQLHDBC ConnectionHandle(const QSqlDatabase& db) {
  const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
  if (handle.metaType() != QMetaType::fromType<SQLHANDLE>() || !handle.constData()) return nullptr;
  return *static_cast<const SQLHANDLE*>(handle.constData());
}

QString FromSQLWChar(const SQLWCHAR* text, qsizetype length) {
  static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's wide characters are UTF-16");
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
}

// The first diagnostic record of the connection, as the driver words it.
QString DiagnosticText(SQLHDBC handle) {
  SQLWCHAR state[6] = {};
  SQLWCHAR message[1024] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  const SQLRETURN r = SQLGetDiagRecW(SQL_HANDLE_DBC, handle, 1, state, &native, message,
                                     SQLSMALLINT(std::size(message)), &length);
  if (!SQL_SUCCEEDED(r)) return QStringLiteral("Unknown ODBC error");
  const qsizetype usable = std::min<qsizetype>(length, qsizetype(std::size(message)) - 1);
  return FromSQLWChar(message, usable).trimmed();
}

}  // namespace

QString DefaultMSSQLODBCDriver() {
#ifdef VELORA_ODBC_DRIVER_DIR
  const QString library = QStringLiteral(VELORA_ODBC_DRIVER_DIR "/libtdsodbc.so");
  if (QFileInfo::exists(library)) return library;
#endif
  return QStringLiteral("FreeTDS");
}

TODBCConnectParams BuildODBCConnectParams(const QString& iDriverID, const TSQLConnectionText& iText) {
  const bool mssql = iDriverID.compare(u"MSSQL", Qt::CaseInsensitive) == 0;
  QStringList parts;
  // A data source brings its driver along; a named driver is used with the pairs given here.
  const QString dataSource = mssql ? QString() : iText.Value(u"DataSource");
  // SQL Server goes through FreeTDS's driver alone: its attributes below are FreeTDS's own.
  const QString driver = mssql ? DefaultMSSQLODBCDriver() : iText.Value(u"ODBCDriver");
  if (!dataSource.isEmpty()) {
    // Neither unixODBC nor the drivers take a data source name in braces.
    if (dataSource.contains(u';') || dataSource.contains(u'{') || dataSource.contains(u'}'))
      throw ESQLError(QStringLiteral("Invalid ODBC data source name: %1").arg(dataSource));
    parts << QStringLiteral("DSN=") + dataSource;
  } else if (!driver.isEmpty()) {
    QString braced = driver;
    braced.replace(QStringLiteral("}"), QStringLiteral("}}"));
    parts << QStringLiteral("DRIVER={") + braced + u'}';
  } else {
    throw ESQLError(QStringLiteral("An ODBC connection needs an ODBCDriver or a DataSource"));
  }

  QString server = iText.Value(u"Server");
  QString port = iText.Value(u"Port");
  if (mssql) {
    // SQL Server's own form "host,port"; an instance ("host\instance") is found by the driver.
    const qsizetype comma = server.lastIndexOf(u',');
    if (comma >= 0) {
      port = server.mid(comma + 1);
      server = server.left(comma).trimmed();
    }
  }
  if (!server.isEmpty()) parts << QStringLiteral("SERVER=") + ODBCValue(server);
  if (!port.trimmed().isEmpty()) parts << PortAttribute(port);
  const QString database = iText.Value(u"Database");
  if (!database.isEmpty()) parts << QStringLiteral("DATABASE=") + ODBCValue(database);

  const bool osAuthentication = mssql && IsYes(iText.Value(u"OSAuthent"));
  if (mssql) {
    // TLS whenever the server offers it, required when asked for; texts in UTF-8 both ways.
    parts << (IsYes(iText.Value(u"Encrypt")) ? QStringLiteral("Encryption=require")
                                             : QStringLiteral("Encryption=request"));
    parts << QStringLiteral("ClientCharset=UTF-8");
    if (osAuthentication) parts << QStringLiteral("Trusted_Connection=Yes");
  }
  QString advanced = iText.Value(u"ODBCAdvanced").trimmed();
  while (advanced.startsWith(u';')) advanced.remove(0, 1);
  while (advanced.endsWith(u';')) advanced.chop(1);
  if (!advanced.isEmpty()) parts << advanced;

  TODBCConnectParams result;
  result.DatabaseName = parts.join(u';');
  // Qt's driver reads any text holding ".dsn" as the name of a file data source.
  if (result.DatabaseName.contains(u".dsn", Qt::CaseInsensitive))
    throw ESQLError(QStringLiteral("ODBC connection parameters must not contain \".dsn\""));
  // Qt's driver passes a text naming a driver or a server as it stands and puts "DSN=" before
  // any other; the login it appends after ";UID=" and ";PWD=".
  if (!result.DatabaseName.contains(u"DRIVER=", Qt::CaseInsensitive) &&
      !result.DatabaseName.contains(u"SERVER=", Qt::CaseInsensitive))
    result.DatabaseName.remove(0, 4);
  if (!osAuthentication) {
    const QString user = iText.Value(u"User_Name");
    const QString password = iText.Value(u"Password");
    if (!user.isEmpty()) result.UserName = ODBCValue(user);
    if (!password.isEmpty()) result.Password = ODBCValue(password);
  }
  // An unreachable server fails the open instead of hanging the caller.
  result.ConnectOptions = QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=15");
  return result;
}

QString ODBCDatabaseProductName(const QSqlDatabase& iDB) {
  SQLHDBC handle = ConnectionHandle(iDB);
  if (!handle) return {};
  SQLWCHAR name[256] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfoW(handle, SQL_DBMS_NAME, name, SQLSMALLINT(sizeof(name)), &length))) return {};
  const qsizetype characters = std::min<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)), qsizetype(std::size(name)) - 1);
  return FromSQLWChar(name, characters).trimmed();
}

void SetODBCIsolationLevel(const QSqlDatabase& iDB, TSQLIsolationLevel iLevel) {
  SQLULEN level = 0;
  switch (iLevel) {
    case ilDirtyRead: level = SQL_TXN_READ_UNCOMMITTED; break;
    case ilReadCommitted: level = SQL_TXN_READ_COMMITTED; break;
    case ilRepeatableRead:
    case ilSnapshot: level = SQL_TXN_REPEATABLE_READ; break;
    case ilSerializable: level = SQL_TXN_SERIALIZABLE; break;
    default: return;
  }
  SQLHDBC handle = ConnectionHandle(iDB);
  if (!handle) throw ESQLError(QStringLiteral("The ODBC connection is not open"));
  const SQLRETURN r =
      SQLSetConnectAttrW(handle, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(level), SQL_IS_UINTEGER);
  if (!SQL_SUCCEEDED(r)) throw ESQLError(DiagnosticText(handle));
}

}  // namespace velora
