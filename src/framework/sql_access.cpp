/*
 * Opens a database through Qt's SQL module from a connection string, then runs statements on it
 * and hands back their rows. CreateSQLConnection picks a driver entry, puts the Qt connection into
 * a shared core and opens it by the route for SQLite, ODBC or a server. Connections and prepared
 * statements share that core, so it goes away only when the last holder does. A statement resolves
 * escapes for the core's database kind, parses its parameters, binds the stored values at each run
 * and copies the rows into a result set held in memory. Failed opens, statements and transaction
 * calls surface as ESQLError, indexes out of range as ERangeError.
 */
#include "framework/sql_access.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <atomic>
#include <cmath>
#include <vector>

#include "framework/sql_access_odbc.h"
#include "framework/sql_statement_text.h"
#include "framework/string_list.h"
#include "framework/strings.h"

namespace velora {

namespace {

// The kinds of database the layer tells apart. A driver is of one kind; an ODBC connection
// learns its kind from the database behind it (Other when it is none of these).
enum class TKind { SQLite, PG, MySQL, MSSQL, Other };

// The layer's driver IDs in its order, with the Qt driver behind each. "MSSQL" and "ODBC" both go
// through Qt's ODBC driver, SQL Server through FreeTDS's ODBC driver.
struct TDriverEntry {
  // Matched without regard to case against DriverID in the connection string.
  const char* ID;
  const char* QtDriver;
  TKind Kind;
  bool ODBC;
};
// Connection cores keep a reference to their entry, so the table must live as long as the program
// does. IDs must stay distinct, since the lookup takes the last match.
constexpr TDriverEntry kDrivers[] = {{"SQLite", "QSQLITE", TKind::SQLite, false},
                                     {"PG", "QPSQL", TKind::PG, false},
                                     {"MSSQL", "QODBC", TKind::MSSQL, true},
                                     {"MySQL", "QMYSQL", TKind::MySQL, false},
                                     {"ODBC", "QODBC", TKind::Other, true}};

// The kind an ODBC driver names its database product with.
TKind KindOfProduct(const QString& product) {
  // The names are searched for inside the product text, so "Microsoft SQL Server" gives MSSQL.
  if (product.contains(u"PostgreSQL", Qt::CaseInsensitive)) return TKind::PG;
  if (product.contains(u"MySQL", Qt::CaseInsensitive) || product.contains(u"MariaDB", Qt::CaseInsensitive))
    return TKind::MySQL;
  if (product.contains(u"SQL Server", Qt::CaseInsensitive)) return TKind::MSSQL;
  if (product.contains(u"SQLite", Qt::CaseInsensitive)) return TKind::SQLite;
  return TKind::Other;
}

// The driver ID by which statement escapes ("{IF PG}...") name a kind; for Other the driver's own.
QString KindID(TKind kind, const QString& driverID) {
  switch (kind) {
    case TKind::SQLite: return QStringLiteral("SQLite");
    case TKind::PG: return QStringLiteral("PG");
    case TKind::MySQL: return QStringLiteral("MySQL");
    case TKind::MSSQL: return QStringLiteral("MSSQL");
    default: return driverID;
  }
}

// A blank message is replaced, so the exceptions built from it always carry some text.
QString SqlErrorText(const QSqlError& error) {
  QString text = error.text().trimmed();
  return text.isEmpty() ? QStringLiteral("Unknown database error") : text;
}

// The collation "W32CompareNoCase": texts ordered as string lists order them.
int CompareNoCase(void*, int lengthA, const void* a, int lengthB, const void* b) {
  // SQLite passes lengths in bytes and no terminating zero, so they are halved to count UTF-16
  // units: "abc" arrives as 6 bytes and is read as 3 units.
  const QString textA = QString::fromUtf16(static_cast<const char16_t*>(a), lengthA / 2);
  const QString textB = QString::fromUtf16(static_cast<const char16_t*>(b), lengthB / 2);
  const int result = CompareListText(textA, textB);
  return result < 0 ? -1 : result > 0 ? 1 : 0;
}

// ---- values ----

QDateTime ToQDateTime(TDateTime value) {
  const TDateTimeFields f = DecodeDateTime(value);
  // UTC: a stored wall time has no daylight-saving gaps to fall into.
  return QDateTime(QDate(f.Year, f.Month, f.Day), QTime(f.Hour, f.Minute, f.Second, f.MilliSecond), Qt::UTC);
}

// Joins the two parts into one TDateTime. A missing date becomes 1899-12-30, day zero of that
// type, so that a lone time keeps only its day fraction; a missing time becomes midnight. Parts
// that cannot be encoded give 0.
TDateTime FromDateAndTime(const QDate& date, const QTime& time) {
  TDateTime result = 0;
  const QDate d = date.isValid() ? date : QDate(1899, 12, 30);
  const QTime t = time.isValid() ? time : QTime(0, 0);
  if (!TryEncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec(), result))
    return 0;
  return result;
}

// Reads a moment from whatever type the driver delivered. Text is tried as date, as date with
// time, as time alone and last as a plain number; text that fits none of these gives 0.
TDateTime VariantToDateTime(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::QDateTime: {
      const QDateTime dt = v.toDateTime();
      return FromDateAndTime(dt.date(), dt.time());
    }
    case QMetaType::QDate: return FromDateAndTime(v.toDate(), QTime(0, 0));
    case QMetaType::QTime: return FromDateAndTime(QDate(), v.toTime());
    case QMetaType::QString:
    case QMetaType::QByteArray: {
      QString text = v.toString().trimmed();
      if (text.isEmpty()) return 0;
      // Date and time are read apart: a wall time has no zone (and so no daylight-saving gap).
      auto readTime = [](QString t) {
        t = t.trimmed();
        // The zone mark is dropped without converting: "10:00:00Z" stays 10:00.
        if (t.endsWith(u'Z')) t.chop(1);
        for (const char* format : {"hh:mm:ss.zzz", "hh:mm:ss", "hh:mm"}) {
          const QTime time = QTime::fromString(t, QLatin1String(format));
          if (time.isValid()) return time;
        }
        return QTime();
      };
      const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
      if (date.isValid()) {
        if (text.size() == 10) return FromDateAndTime(date, QTime(0, 0));
        // An ISO date needs ten characters, so once the date is valid and the text is not exactly
        // ten long, text[10] exists.
        if (text[10] == u' ' || text[10] == u'T') {
          const QTime time = readTime(text.mid(11));
          if (time.isValid()) return FromDateAndTime(date, time);
        }
      }
      const QTime time = readTime(text);
      if (time.isValid()) return FromDateAndTime(QDate(), time);
      bool ok = false;
      // A number in text form is taken as a day count as it stands: "45000.5" is noon of day
      // 45000.
      const double number = text.toDouble(&ok);
      return ok ? number : 0;
    }
    default: return v.toDouble();
  }
}

// Milliseconds appear only when they are not zero: "10:20:30" but "10:20:30.005". The short form
// is a prefix of the long one, so texts compared character by character still sort by time.
QString TimeText(const QTime& t) {
  return t.toString(t.msec() ? QStringLiteral("hh:mm:ss.zzz") : QStringLiteral("hh:mm:ss"));
}

// Gives the Qt type that a NULL of this field type is bound with, so the driver still learns a
// type. Types not listed, ftUnknown among them, count as text.
QMetaType MetaTypeOf(TSQLFieldType type) {
  switch (type) {
    case ftBoolean: return QMetaType::fromType<bool>();
    case ftShortint:
    case ftSmallint:
    case ftInteger:
    case ftByte:
    case ftWord: return QMetaType::fromType<int>();
    case ftLongWord:
    case ftLargeint: return QMetaType::fromType<qlonglong>();
    case ftSingle:
    case ftFloat:
    case ftExtended:
    case ftCurrency:
    case ftBCD: return QMetaType::fromType<double>();
    case ftDate: return QMetaType::fromType<QDate>();
    case ftTime: return QMetaType::fromType<QTime>();
    case ftDateTime:
    case ftTimeStamp: return QMetaType::fromType<QDateTime>();
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftOraBlob: return QMetaType::fromType<QByteArray>();
    default: return QMetaType::fromType<QString>();
  }
}

// Maps the Qt type of a result column to the layer's field type. It is no exact inverse of
// MetaTypeOf, which folds several field types into one Qt type.
TSQLFieldType FieldTypeOf(const QSqlField& field) {
  switch (field.metaType().id()) {
    case QMetaType::Bool: return ftBoolean;
    case QMetaType::SChar:
    case QMetaType::Char: return ftShortint;
    case QMetaType::UChar: return ftByte;
    case QMetaType::Short: return ftSmallint;
    case QMetaType::UShort: return ftWord;
    case QMetaType::Int: return ftInteger;
    case QMetaType::UInt: return ftLongWord;
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return ftLargeint;
    case QMetaType::Float: return ftSingle;
    case QMetaType::Double: return ftFloat;
    case QMetaType::QDate: return ftDate;
    case QMetaType::QTime: return ftTime;
    case QMetaType::QDateTime: return ftDateTime;
    // Qt reports a length of zero or less when the driver knows no limit, and such a text column
    // counts as a memo. The next case splits byte columns into ftVarBytes and ftBlob the same way.
    case QMetaType::QString: return field.length() > 0 ? ftWideString : ftWideMemo;
    case QMetaType::QByteArray: return field.length() > 0 ? ftVarBytes : ftBlob;
    case QMetaType::QUuid: return ftGuid;
    default: return ftUnknown;
  }
}

// ---- connection ----

// The Qt connection; statements keep it alive, so it closes after the last of them.
class TSQLConnectionCore {
public:
  // Only names the connection; DB stays invalid until CreateSQLConnection assigns it. Kind and
  // DriverID start from the entry and may be replaced once an ODBC connection is open.
  explicit TSQLConnectionCore(const TDriverEntry& driver)
      : Driver(driver), Kind(driver.Kind), DriverID(QString::fromLatin1(driver.ID)) {
    // Qt keeps connections in a global list by name, and adding a name twice replaces the earlier
    // connection. The atomic counter keeps names distinct even when threads create connections at
    // the same time.
    static std::atomic<uint64_t> counter{0};
    Name = QStringLiteral("velora-sql-%1").arg(++counter);
  }
  ~TSQLConnectionCore() {
    if (DB.isValid()) DB.close();
    // The handle must be let go before removeDatabase, because Qt regards the connection as still
    // in use while a QSqlDatabase refers to it.
    DB = QSqlDatabase();
    QSqlDatabase::removeDatabase(Name);
  }
  // A copy would close the connection and remove its name while the other object still used them.
  TSQLConnectionCore(const TSQLConnectionCore&) = delete;
  TSQLConnectionCore& operator=(const TSQLConnectionCore&) = delete;

  const TDriverEntry& Driver;
  // The kind of database: the driver's, or for ODBC the one behind the connection.
  TKind Kind;
  // The driver ID whose statement escapes apply: for ODBC that of the kind behind it, if known.
  QString DriverID;
  QString Name;
  // Qt allows a connection to be used only from the thread it belongs to, and this holds for the
  // statements made on it too.
  QSqlDatabase DB;
};

// Holds all rows in memory with a cursor over them. Columns count from 1, and the cursor starts
// before the first row, so Next or First must succeed before a value is read.
class TSQLResultSet final : public ISQLResultSet {
public:
  struct TColumn {
    QString Name;
    TSQLFieldType Type = ftUnknown;
  };
  // fCount reads fTable after the move into it, which works because members are initialised in the
  // order of their declaration.
  TSQLResultSet(std::vector<TColumn> columns, std::vector<std::vector<QVariant>> rows)
      : fColumns(std::move(columns)), fTable(std::move(rows)), fCount(int(fTable.size())) {}

  // On an empty set the cursor still goes to 0, but Cell refuses it because 0 is not below the row
  // count.
  bool First() override {
    fCurrentRow = 0;
    return fCount > 0;
  }
  bool Next() override {
    // The cursor stops one past the last row. With two rows it goes from -1 to 0, 1 and 2,
    // returning true, true and false, and further calls keep returning false.
    if (fCurrentRow < fCount) ++fCurrentRow;
    return fCurrentRow < fCount;
  }
  bool IsNull(int iColumn) override { return Cell(iColumn).isNull(); }
  QVariant GetValue(int iColumn) override {
    const QVariant& v = Cell(iColumn);
    // A typed NULL from the driver is turned into an invalid QVariant, so callers see one form of
    // NULL.
    return v.isNull() ? QVariant() : v;
  }
  QString GetString(int iColumn) override {
    const QVariant& v = Cell(iColumn);
    if (v.isNull()) return {};
    switch (v.metaType().id()) {
      case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // Same form as the text that SQLite statements bind, with a blank between date and time.
        return dt.date().toString(Qt::ISODate) + u' ' + TimeText(dt.time());
      }
      case QMetaType::QTime: return TimeText(v.toTime());
      case QMetaType::QByteArray: return QString::fromUtf8(v.toByteArray());
      default: return v.toString();
    }
  }
  QString GetMemo(int iColumn) override { return GetString(iColumn); }
  int64_t GetInt(int iColumn) override {
    const QVariant& v = Cell(iColumn);
    if (v.isNull()) return 0;
    if (v.metaType().id() == QMetaType::QString) {
      bool ok = false;
      // Whole numbers are parsed as integers first, since a double cannot hold every 64-bit value
      // exactly. Other text is rounded: "2.5" gives 3, and text that is no number gives 0.
      const qlonglong n = v.toString().trimmed().toLongLong(&ok);
      if (ok) return n;
      return int64_t(std::llround(v.toString().trimmed().toDouble()));
    }
    return v.toLongLong();
  }
  double GetFloat(int iColumn) override {
    const QVariant& v = Cell(iColumn);
    return v.isNull() ? 0.0 : v.toDouble();
  }
  // Neither part is cut off: GetDate and GetTime both return the full stored moment.
  TDateTime GetDate(int iColumn) override { return GetTimestamp(iColumn); }
  TDateTime GetTime(int iColumn) override { return GetTimestamp(iColumn); }
  TDateTime GetTimestamp(int iColumn) override {
    const QVariant& v = Cell(iColumn);
    return v.isNull() ? 0.0 : VariantToDateTime(v);
  }
  bool GetBoolean(int iColumn) override {
    const QVariant& v = Cell(iColumn);
    if (v.isNull()) return false;
    if (v.metaType().id() == QMetaType::QString) {
      // QVariant takes any text other than empty, "0" or "false" as true, so "f" has to be caught
      // before toBool sees it.
      const QString t = v.toString().trimmed();
      if (t.compare(u"t", Qt::CaseInsensitive) == 0) return true;  // PostgreSQL's text form
      if (t.compare(u"f", Qt::CaseInsensitive) == 0) return false;
    }
    return v.toBool();
  }
  QByteArray GetBinaryStream(int iColumn) override {
    const QVariant& v = Cell(iColumn);
    if (v.isNull()) return {};
    return v.metaType().id() == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray();
  }
  int GetColumnCount() override { return int(fColumns.size()); }
  QString GetColumnName(int iColumn) override { return Column(iColumn).Name; }
  TSQLFieldType GetColumnFieldType(int iColumn) override { return Column(iColumn).Type; }

private:
  const TColumn& Column(int iColumn) const {
    if (iColumn < 1 || iColumn > int(fColumns.size()))
      throw ERangeError(QStringLiteral("Column index out of range (%1)").arg(iColumn));
    return fColumns[size_t(iColumn - 1)];
  }
  const QVariant& Cell(int iColumn) const {
    // Called for its range check alone, so a bad column is reported before a missing row.
    Column(iColumn);
    if (fCurrentRow < 0 || fCurrentRow >= fCount) throw ERangeError(QStringLiteral("No current row"));
    // Fetch gives each row one value per column, so a checked column index is valid here too.
    return fTable[size_t(fCurrentRow)][size_t(iColumn - 1)];
  }

  std::vector<TColumn> fColumns;
  std::vector<std::vector<QVariant>> fTable;
  int fCount = 0;
  int fCurrentRow = -1;
};

// Keeps parameter values between runs and binds them at each execution, so one statement can run
// many times with only some values changed. Parameters count from 1, and the by-name setters look
// up the index first.
class TSQLPreparedStatement final : public ISQLPreparedStatement {
public:
  TSQLPreparedStatement(std::shared_ptr<TSQLConnectionCore> core, const QString& sql)
      : fCore(std::move(core)),
        fText(ParseSQLParameters(ResolveSQLEscapes(sql, fCore->DriverID), fCore->Kind == TKind::MySQL)),
        fCommand(fCore->DB) {
    // One slot for each parameter name the parser found. Placeholders in the statement are a
    // separate list, fText.Markers, whose entries point into these slots.
    fParams.resize(size_t(fText.ParamNames.size()));
    for (size_t i = 0; i < fParams.size(); ++i) fParams[i].Name = fText.ParamNames[int(i)];
    // Results are read once, front to back.
    fCommand.setForwardOnly(true);
  }

  // Changes only the type, which matters when no value is set: the parameter is then bound as a
  // NULL of that type. It does not convert a value already there.
  void SetFieldType(int iIndex, TSQLFieldType iType) override { Param(iIndex).Type = iType; }
  void SetFieldTypeByName(const QString& iName, TSQLFieldType iType) override { SetFieldType(Find(iName), iType); }
  void SetValue(int iIndex, const QVariant& iValue) override { Param(iIndex).Value = iValue; }
  void SetValueByName(const QString& iName, const QVariant& iValue) override { SetValue(Find(iName), iValue); }
  void SetInt(int iIndex, int64_t iValue) override { Set(iIndex, ftLargeint, QVariant(qlonglong(iValue))); }
  void SetIntByName(const QString& iName, int64_t iValue) override { SetInt(Find(iName), iValue); }
  void SetString(int iIndex, const QString& iValue) override { Set(iIndex, ftWideString, NotNullText(iValue)); }
  void SetStringByName(const QString& iName, const QString& iValue) override { SetString(Find(iName), iValue); }
  void SetMemo(int iIndex, const QString& iValue) override { Set(iIndex, ftWideString, NotNullText(iValue)); }
  void SetMemoByName(const QString& iName, const QString& iValue) override {
    Set(Find(iName), ftWideMemo, NotNullText(iValue));
  }
  void SetDate(int iIndex, TDateTime iValue) override { Set(iIndex, ftDate, QVariant(DateTimeToDate(iValue))); }
  void SetDateByName(const QString& iName, TDateTime iValue) override { SetDate(Find(iName), iValue); }
  void SetTime(int iIndex, TDateTime iValue) override { Set(iIndex, ftTime, QVariant(ToQDateTime(iValue).time())); }
  void SetTimeByName(const QString& iName, TDateTime iValue) override { SetTime(Find(iName), iValue); }
  void SetTimestamp(int iIndex, TDateTime iValue) override { Set(iIndex, ftDateTime, QVariant(ToQDateTime(iValue))); }
  void SetTimestampByName(const QString& iName, TDateTime iValue) override { SetTimestamp(Find(iName), iValue); }
  void SetFloat(int iIndex, double iValue) override { Set(iIndex, ftFloat, QVariant(iValue)); }
  void SetFloatByName(const QString& iName, double iValue) override { SetFloat(Find(iName), iValue); }
  void SetBoolean(int iIndex, bool iValue) override { Set(iIndex, ftBoolean, QVariant(iValue)); }
  void SetBooleanByName(const QString& iName, bool iValue) override { SetBoolean(Find(iName), iValue); }
  void SetBinaryStream(int iIndex, const QByteArray& iValue) override {
    // A null byte array could reach the database as NULL, so an empty one that is not null takes
    // its place.
    Set(iIndex, ftBlob, QVariant(iValue.isNull() ? QByteArray("") : iValue));
  }
  void SetBinaryStreamByName(const QString& iName, const QByteArray& iValue) override {
    SetBinaryStream(Find(iName), iValue);
  }
  void SetNull(int iIndex, TSQLFieldType iFieldType) override {
    if (iFieldType == ftString) iFieldType = ftWideString;
    if (iFieldType == ftMemo) iFieldType = ftWideMemo;
    TParam& p = Param(iIndex);
    p.Type = iFieldType;
    // This variant is valid but null, so Bound passes it on as a typed NULL.
    p.Value = QVariant(MetaTypeOf(iFieldType));
  }
  void SetNullByName(const QString& iName, TSQLFieldType iFieldType) override { SetNull(Find(iName), iFieldType); }
  void SetParamSize(int iIndex, int iSize) override { Param(iIndex).Size = iSize; }
  void SetParamSizeByName(const QString& iName, int iSize) override { SetParamSize(Find(iName), iSize); }

  // The rows are copied out, so the result stays readable while the statement runs again or after
  // it is gone.
  Ref<ISQLResultSet> ExecuteQueryPrepared() override {
    Execute();
    return Fetch();
  }

  int ExecuteUpdatePrepared() override {
    Execute();
    return Affected();
  }

  // Returns true with the rows for a statement that yields columns, even if there are no rows;
  // otherwise false with the count of changed rows. The output that does not apply is set to null
  // or 0.
  bool ExecutePrepared(Ref<ISQLResultSet>& oResult, int& oAffected) override {
    Execute();
    // The driver knows whether the statement produced rows (a result with columns).
    if (fCommand.isSelect()) {
      oResult = Fetch();
      oAffected = 0;
      return true;
    }
    oResult.reset();
    oAffected = Affected();
    return false;
  }

private:
  // The rows of the executed statement.
  Ref<ISQLResultSet> Fetch() {
    std::vector<TSQLResultSet::TColumn> columns;
    std::vector<std::vector<QVariant>> rows;
    try {
      // The columns come from the executed statement and not from a row, so an empty result still
      // has its names and types.
      const QSqlRecord record = fCommand.record();
      for (int i = 0; i < record.count(); ++i) columns.push_back({record.fieldName(i), FieldTypeOf(record.field(i))});
      while (fCommand.next()) {
        std::vector<QVariant> row;
        row.reserve(columns.size());
        for (int i = 0; i < int(columns.size()); ++i) row.push_back(fCommand.value(i));
        rows.push_back(std::move(row));
      }
      // next() returns false both at the end and on a failure; only the error tells them apart.
      // Without this check a broken read would pass for a shorter result.
      if (fCommand.lastError().isValid()) throw ESQLError(SqlErrorText(fCommand.lastError()));
    } catch (...) {
      fCommand.finish();
      throw;
    }
    // Releases the cursor and what the database holds for it, while the prepared statement stays
    // ready for another run.
    fCommand.finish();
    return std::make_shared<TSQLResultSet>(std::move(columns), std::move(rows));
  }
  // The rows the executed statement changed.
  int Affected() {
    // The count must be read before finish() ends the result. Qt gives -1 when the count is
    // unknown, which is returned as 0.
    const int affected = fCommand.numRowsAffected();
    fCommand.finish();
    return affected < 0 ? 0 : affected;
  }

  struct TParam {
    QString Name;
    TSQLFieldType Type = ftUnknown;
    QVariant Value;
    int Size = 0;
  };

  // An empty text binds as an empty text, never as NULL.
  static QVariant NotNullText(const QString& text) { return QVariant(text.isNull() ? QString(u""_qs) : text); }

  TParam& Param(int iIndex) {
    if (iIndex < 1 || iIndex > int(fParams.size()))
      throw ERangeError(QStringLiteral("Parameter index out of range (%1)").arg(iIndex));
    return fParams[size_t(iIndex - 1)];
  }
  // Returns the 1-based index that the setters expect, taking the first match without regard to
  // case. Parameters with no name can be reached only by index.
  int Find(const QString& iName) {
    for (size_t i = 0; i < fParams.size(); ++i)
      if (!fParams[i].Name.isEmpty() && fParams[i].Name.compare(iName, Qt::CaseInsensitive) == 0) return int(i) + 1;
    throw ESQLError(QStringLiteral("Invalid param: %1").arg(iName));
  }
  void Set(int iIndex, TSQLFieldType type, QVariant value) {
    TParam& p = Param(iIndex);
    p.Type = type;
    p.Value = std::move(value);
  }

  // The value as the driver receives it. SQLite keeps dates and times as ISO texts.
  QVariant Bound(const TParam& p) const {
    // An invalid value means that none was ever set, so the parameter goes out as a NULL of its
    // declared type.
    if (!p.Value.isValid()) return QVariant(MetaTypeOf(p.Type));
    // Must come before the SQLite conversion, which would turn a null date into text instead of
    // NULL.
    if (p.Value.isNull()) return p.Value;
    // Asks for the driver's kind, not the database's: SQLite reached through ODBC gets real date
    // values, which the ODBC driver converts.
    if (fCore->Driver.Kind == TKind::SQLite) {
      switch (p.Value.metaType().id()) {
        case QMetaType::QDateTime: {
          const QDateTime dt = p.Value.toDateTime();
          return dt.date().toString(Qt::ISODate) + u' ' + TimeText(dt.time());
        }
        case QMetaType::QDate: return p.Value.toDate().toString(Qt::ISODate);
        case QMetaType::QTime: return TimeText(p.Value.toTime());
        default: break;
      }
    }
    return p.Value;
  }

  // PostgreSQL prepares only queries and data changes; any other statement (DDL, SHOW, SET)
  // without parameters is sent as it stands on each run.
  static bool RunsUnprepared(TKind kind, const TSQLStatementText& text) {
    if (kind != TKind::PG || !text.Markers.empty()) return false;
    // Skips leading blanks and brackets: "(SELECT 1)" gives SELECT and is prepared, "CREATE TABLE
    // t" gives CREATE and is not.
    static const QRegularExpression firstWord(QStringLiteral(R"(^[\s(]*(\w+))"));
    const QString word = firstWord.match(text.SQL).captured(1).toUpper();
    return !(word == u"SELECT" || word == u"INSERT" || word == u"UPDATE" || word == u"DELETE" ||
             word == u"VALUES" || word == u"WITH");
  }

  void Execute() {
    if (fUnprepared) {
      if (!fCommand.exec(fText.SQL)) {
        // The text is copied first, because finish() clears the query's last error.
        const QString error = SqlErrorText(fCommand.lastError());
        fCommand.finish();
        throw ESQLError(error);
      }
      return;
    }
    // Preparing waits for the first run, so a syntax error shows up on execution and not in
    // PrepareStatement. If it fails, the flag stays false and the next run tries again.
    if (!fIsPrepared) {
      if (!fCommand.prepare(fText.SQL)) throw ESQLError(SqlErrorText(fCommand.lastError()));
      fIsPrepared = true;
    }
    // Each placeholder takes the value of the slot it points to. With Markers {0, 1, 0}, the first
    // parameter is bound at positions 0 and 2 and the second at 1.
    for (size_t i = 0; i < fText.Markers.size(); ++i)
      fCommand.bindValue(int(i), Bound(fParams[size_t(fText.Markers[i])]));
    if (!fCommand.exec()) {
      const QString error = SqlErrorText(fCommand.lastError());
      fCommand.finish();
      throw ESQLError(error);
    }
  }

  std::shared_ptr<TSQLConnectionCore> fCore;  // declared first: outlives the command
  TSQLStatementText fText;
  QSqlQuery fCommand;
  std::vector<TParam> fParams;
  bool fIsPrepared = false;
  // Computed from fCore and fText, so it must be declared after both.
  bool fUnprepared = RunsUnprepared(fCore->Kind, fText);
};

// Hands out statements and controls transactions on the shared core. Statements hold the core
// themselves and may outlive this object.
class TSQLConnection final : public ISQLConnection {
public:
  explicit TSQLConnection(std::shared_ptr<TSQLConnectionCore> core) : fCore(std::move(core)) {}

  Ref<ISQLPreparedStatement> PrepareStatement(const QString& iSQL) override {
    return std::make_shared<TSQLPreparedStatement>(fCore, iSQL);
  }
  bool PingServer() override {
    if (!fCore->DB.isOpen()) return false;
    QSqlQuery query(fCore->DB);
    // isOpen knows only the local state, so a real query has to reach the server. A failure
    // returns false and does not throw.
    const bool ok = query.exec(QStringLiteral("SELECT 1")) && query.next();
    query.finish();
    return ok;
  }
  // Only stored here; it is applied by the next BeginTransaction and leaves a running transaction
  // as it is.
  void SetIsolationLevel(TSQLIsolationLevel iLevel) override { fIsolation = iLevel; }
  void BeginTransaction() override {
    // The driver's kind decides, so a generic ODBC connection counts as Other here even when
    // PostgreSQL or MySQL was found behind it.
    const TKind driver = fCore->Driver.Kind;
    const QString level = IsolationText();
    if (fCore->Driver.ODBC && driver != TKind::MSSQL) {
      // Whatever database is behind it: the ODBC driver's own setting, made between transactions.
      SetODBCIsolationLevel(fCore->DB, fIsolation);
    } else if ((driver == TKind::MySQL || driver == TKind::MSSQL) && !level.isEmpty()) {
      // MySQL and SQL Server set the level of the next transaction before it starts, PostgreSQL
      // inside it.
      Run(QStringLiteral("SET TRANSACTION ISOLATION LEVEL ") + level);
    }
    if (!fCore->DB.transaction()) throw ESQLError(SqlErrorText(fCore->DB.lastError()));
    if (driver == TKind::PG && !level.isEmpty()) {
      try {
        Run(QStringLiteral("SET TRANSACTION ISOLATION LEVEL ") + level);
      } catch (...) {
        // The transaction is already open at this point, so it is ended before the error goes on;
        // otherwise the next BeginTransaction would meet it.
        fCore->DB.rollback();
        throw;
      }
    }
  }
  void CommitTransaction() override {
    if (!fCore->DB.commit()) throw ESQLError(SqlErrorText(fCore->DB.lastError()));
  }
  void RollbackTransaction() override {
    if (!fCore->DB.rollback()) throw ESQLError(SqlErrorText(fCore->DB.lastError()));
  }

private:
  QString IsolationText() const {
    // An empty text means that no level is sent. SQLite has no such statement.
    if (fCore->Driver.Kind == TKind::SQLite) return {};
    switch (fIsolation) {
      case ilDirtyRead: return QStringLiteral("READ UNCOMMITTED");
      case ilReadCommitted: return QStringLiteral("READ COMMITTED");
      case ilSnapshot:
        // Only SQL Server has a level of this name; for the others a snapshot falls through to
        // repeatable read.
        if (fCore->Driver.Kind == TKind::MSSQL) return QStringLiteral("SNAPSHOT");
        [[fallthrough]];
      // PostgreSQL's repeatable read and InnoDB's are snapshot isolation.
      case ilRepeatableRead: return QStringLiteral("REPEATABLE READ");
      case ilSerializable: return QStringLiteral("SERIALIZABLE");
      default: return {};
    }
  }
  void Run(const QString& sql) {
    QSqlQuery query(fCore->DB);
    if (!query.exec(sql)) throw ESQLError(SqlErrorText(query.lastError()));
  }

  std::shared_ptr<TSQLConnectionCore> fCore;
  TSQLIsolationLevel fIsolation = ilSerializable;
};

void OpenSQLite(TSQLConnectionCore& core, const TSQLConnectionText& text) {
  QString file = text.Value(u"Database");
  // With no file named, the database lives in memory and is lost when the connection closes.
  if (file.isEmpty()) file = QStringLiteral(":memory:");
  core.DB.setDatabaseName(file);
  if (text.Value(u"OpenMode").compare(u"ReadOnly", Qt::CaseInsensitive) == 0)
    core.DB.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
  if (!core.DB.open()) throw ESQLError(SqlErrorText(core.DB.lastError()));
  // The driver's handle is a QVariant that holds a sqlite3 pointer; data() gives the address of
  // that pointer, hence the extra dereference.
  sqlite3* handle = *static_cast<sqlite3* const*>(core.DB.driver()->handle().data());
  // SQLite keeps collations per connection, so this is done after each open; without it,
  // statements that use the collation fail. SQLITE_UTF16 asks for native byte order, which
  // CompareNoCase relies on when it reads char16_t units.
  if (!handle || sqlite3_create_collation(handle, "W32CompareNoCase", SQLITE_UTF16, nullptr, &CompareNoCase) != SQLITE_OK)
    throw ESQLError(QStringLiteral("Cannot register the collation W32CompareNoCase"));
  QSqlQuery pragma(core.DB);
  const QString synchronous = text.Value(u"Synchronous").toUpper();
  if (synchronous == u"OFF" || synchronous == u"NORMAL" || synchronous == u"FULL")
    pragma.exec(QStringLiteral("PRAGMA synchronous=") + synchronous);
  const QString locking = text.Value(u"LockingMode").toUpper();
  if (locking == u"NORMAL" || locking == u"EXCLUSIVE") pragma.exec(QStringLiteral("PRAGMA locking_mode=") + locking);
}

void OpenServer(TSQLConnectionCore& core, const TSQLConnectionText& text, int defaultPort) {
  core.DB.setHostName(text.Value(u"Server"));
  bool ok = false;
  const int port = text.Value(u"Port").toInt(&ok);
  // A port that is missing, not a number or not above zero gives the default, so "abc" and "0"
  // both lead to 5432 for PostgreSQL.
  core.DB.setPort(ok && port > 0 ? port : defaultPort);
  core.DB.setDatabaseName(text.Value(u"Database"));
  core.DB.setUserName(text.Value(u"User_Name"));
  core.DB.setPassword(text.Value(u"Password"));
  // An unreachable server fails the open instead of hanging the caller.
  core.DB.setConnectOptions(core.Kind == TKind::PG ? QStringLiteral("connect_timeout=15")
                                                   : QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=15"));
  if (!core.DB.open()) throw ESQLError(SqlErrorText(core.DB.lastError()));
  if (core.Kind == TKind::MySQL) {
    QSqlQuery query(core.DB);
    // MySQL's older utf8 holds at most three bytes per character; utf8mb4 also carries four-byte
    // ones such as emoji.
    query.exec(QStringLiteral("SET NAMES utf8mb4"));
  }
}

void OpenODBC(TSQLConnectionCore& core, const TSQLConnectionText& text) {
  // Uses the DriverID from the connection string's entry, before the step at the end may replace
  // it.
  const TODBCConnectParams params = BuildODBCConnectParams(core.DriverID, text);
  core.DB.setDatabaseName(params.DatabaseName);
  core.DB.setUserName(params.UserName);
  core.DB.setPassword(params.Password);
  core.DB.setConnectOptions(params.ConnectOptions);
  if (!core.DB.open()) throw ESQLError(SqlErrorText(core.DB.lastError()));
  // The product name can be asked for only once the connection is open. "PostgreSQL" sets the kind
  // to PG and the ID to "PG", so {IF PG} escapes apply and statements follow PostgreSQL's rule on
  // preparing.
  if (core.Kind == TKind::Other) {
    core.Kind = KindOfProduct(ODBCDatabaseProductName(core.DB));
    core.DriverID = KindID(core.Kind, core.DriverID);
  }
}

}  // namespace

// Lists only drivers whose Qt plugin is present. MSSQL and ODBC share one plugin, so they appear
// or are absent together.
void GetSQLDriverIDs(const Ref<IStrings>& oStrings) {
  oStrings->Clear();
  for (const TDriverEntry& d : kDrivers)
    if (QSqlDatabase::isDriverAvailable(QString::fromLatin1(d.QtDriver))) oStrings->Add(QString::fromLatin1(d.ID));
}

Ref<ISQLConnection> CreateSQLConnection(const QString& iConnectionString) {
  const TSQLConnectionText text(iConnectionString);
  const QString driverID = text.Value(u"DriverID");
  const TDriverEntry* entry = nullptr;
  for (const TDriverEntry& d : kDrivers)
    if (driverID.compare(QLatin1String(d.ID), Qt::CaseInsensitive) == 0) entry = &d;
  // An unknown ID and a known one whose Qt plugin is absent give the same error.
  if (!entry || !QSqlDatabase::isDriverAvailable(QString::fromLatin1(entry->QtDriver)))
    throw ESQLError(QStringLiteral("Unknown SQL driver: %1").arg(driverID));
  // The core exists before the Qt connection is added, so if opening throws, its destructor closes
  // the connection and removes the name.
  auto core = std::make_shared<TSQLConnectionCore>(*entry);
  core->DB = QSqlDatabase::addDatabase(QString::fromLatin1(entry->QtDriver), core->Name);
  // ODBC is tested first because SQL Server has a kind of its own yet goes through ODBC; by kind
  // alone it would end up in OpenServer.
  if (entry->ODBC)
    OpenODBC(*core, text);
  else if (entry->Kind == TKind::SQLite)
    OpenSQLite(*core, text);
  else
    OpenServer(*core, text, entry->Kind == TKind::PG ? 5432 : 3306);
  return std::make_shared<TSQLConnection>(std::move(core));
}

}  // namespace velora
