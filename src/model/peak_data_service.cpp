/*
 * Keeps computed peak blocks in an SQLite table and gives them back as long as they are no older
 * than the audio file they came from. Reads and writes run inside an update scope, open the
 * database named by DatabaseFile, and compare time stamps as text made by SQLTimeText. The
 * lastaccess column does two jobs: it shows whether a block is still valid for a file date, and it
 * decides when the block is pruned. A successful read therefore renews the stamps, while
 * SetPeakData also carries out the pruning. Reading and storing turn an Exception into a logged
 * warning, so a failing cache costs only the cached data.
 */
#include "model/peak_data_service.h"

#include <QDir>
#include <cstring>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/module.h"
#include "application/text_format.h"
#include "framework/sql_access.h"
#include "framework/strings.h"
#include "framework/translate.h"

namespace velora {

namespace {

// With 4-byte floats this is 4 * 4096 = 16384 bytes, the exact size of every stored blob.
constexpr int kBlockBytes = int(sizeof(float)) * 4096;

// The size is checked before the copy because memcpy would otherwise read past a short blob. The
// exception ends up in the handler of GetPeakData or FillCache, which logs it.
void CopyBlock(const QByteArray& bytes, TPeakData& oData) {
  if (bytes.size() != kBlockBytes)
    throw Exception(FillS(Tr("Invalid peak data size: %d"), {QString::number(bytes.size())}));
  std::memcpy(oData.data(), bytes.constData(), size_t(kBlockBytes));
}

// Without services or a logger the text is dropped, so the catch handlers can call this without
// checking first.
void LogWarning(const Ref<IInstanceData>& instance, const QString& text) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  if (services && services->GetLogger()) services->GetLogger()->SystemLog(lcWarning, text);
}

}  // namespace

// Zero padding gives every field a fixed width, which is what makes text order equal time order:
// "2026-03-05" sorts before "2026-12-01", whereas an unpadded "2026-3-5" would sort after it.
// Stored stamps and query limits must both come from here.
QString SQLTimeText(TDateTime value) {
  const TDateTimeFields f = DecodeDateTime(value);
  return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second,
                           f.MilliSecond);
}

// A provider that returns no service is passed over and the search goes on with the next module.
// An instance without services or a module list gives null, as does a null instance.
Ref<IPeakDataService> FindPeakDataService(const Ref<IInstanceData>& iInstance) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(iInstance);
  if (!services || !services->GetModules()) return nullptr;
  IModuleList* modules = services->GetModules();
  for (int i = 0; i < modules->GetCount(); ++i)
    if (auto provider = std::dynamic_pointer_cast<IPeakDataServiceProvider>(modules->GetItem(i)))
      if (auto service = provider->GetPeakDataService()) return service;
  return nullptr;
}

TPeakDataService::TPeakDataService(Ref<IInstanceData> instance) : TUpdateObject(std::move(instance)) {}

const TClassInfo& TPeakDataService::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPeakDataService>({ClassIDAttribute(QStringLiteral("PeakDataService"))});
  return info;
}

// SetPeakData stores whatever block it is given without comparing it with this threshold.
double TPeakDataService::GetCacheThreshold() {
  TReadScope read(*this);
  return fCacheThreshold;
}

void TPeakDataService::SetCacheThreshold(double iValue) {
  SetLocked(fCacheThreshold, iValue);
}

// Asked again by every operation, so the path is not kept between calls. The root folder gets its
// slash only when it is not empty; without a root the fallback is the bare relative name
// "peakdata.db".
QString TPeakDataService::DatabaseFile() {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(GetInstance());
  QString root = services ? services->GetRootFolder() : QString();
  if (!root.isEmpty() && !root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
  const QString fallback = root + QStringLiteral("peakdata.db");
  if (!services || !services->GetConfig()) return fallback;
  return services->GetConfig()->ReadString(ccMain, QStringLiteral("Options"), QStringLiteral("PeakdataFile"), fallback);
}

namespace {

// Each operation has a connection of its own, closed when the operation ends.
Ref<ISQLConnection> OpenPeakDatabase(const QString& file) {
  // The file name is one parameter of the connection text; a ";" inside it would start another.
  if (file.contains(QLatin1Char(';'))) throw Exception(QStringLiteral("Invalid peak data file name: %1").arg(file));
  // Synchronous=off means SQLite does not wait for data to reach the disk, which keeps block
  // writes quick; what could be lost are peaks that can be computed again.
  Ref<ISQLConnection> connection =
      CreateSQLConnection(QStringLiteral("Database=") + file +
                          QStringLiteral(";Synchronous=off;SharedCache=False;LockingMode=Normal;"
                                         "DateTimeFormat=String;StringFormat=Unicode;DriverID=SQLite"));
  // This runs at every opening and does nothing once the old table is gone. Its rows are not
  // carried over.
  connection->PrepareStatement(QStringLiteral("DROP TABLE IF EXISTS peakdata"))->ExecuteUpdatePrepared();
  // An existing table is left exactly as it is, so a changed column layout needs a new table name.
  // The primary key is what lets INSERT OR REPLACE in SetPeakData overwrite a block instead of
  // adding a second one.
  connection
      ->PrepareStatement(QStringLiteral("CREATE TABLE IF NOT EXISTS peakdata2 (url VARCHAR NOT NULL, level INT NOT "
                                        "NULL, idx INT NOT NULL, lastaccess TIMESTAMP NOT NULL, data BLOB, PRIMARY "
                                        "KEY (url,level,idx))"))
      ->ExecuteUpdatePrepared();
  // Serves the pruning, which selects rows by lastaccess alone and so gets no help from the
  // primary key.
  connection->PrepareStatement(QStringLiteral("CREATE INDEX IF NOT EXISTS peakdata2_lastaccess ON peakdata2(lastaccess)"))
      ->ExecuteUpdatePrepared();
  return connection;
}

// Marks every block of the location that is valid for the file date as used now, so that a
// location read within the lifetime keeps all its blocks through pruning. Blocks written before
// the file last changed stay as they are: touching them would make stale peaks valid again.
void TouchValidBlocks(ISQLConnection& connection, const QString& url, TDateTime fileDate) {
  auto touch = connection.PrepareStatement(
      QStringLiteral("UPDATE peakdata2 SET lastaccess=:now WHERE url=:url AND lastaccess >= :filedate"));
  touch->SetStringByName(QStringLiteral("now"), SQLTimeText(LocalNow()));
  touch->SetStringByName(QStringLiteral("url"), url);
  touch->SetStringByName(QStringLiteral("filedate"), SQLTimeText(fileDate));
  touch->ExecuteUpdatePrepared();
}

}  // namespace

// oData is assigned only after the size check and the touch have both succeeded, so a false result
// leaves the caller's buffer as it was.
bool TPeakDataService::GetPeakData(const QString& iURL, int iLevel, int iIndex, TDateTime iFileDate, TPeakData& oData) {
  TUpdateScope update(*this);
  try {
    Ref<ISQLConnection> connection = OpenPeakDatabase(DatabaseFile());
    auto query = connection->PrepareStatement(QStringLiteral(
        "SELECT data, lastaccess FROM peakdata2 WHERE url=:url AND level=:level AND idx=:idx AND lastaccess >= :lastaccess"));
    query->SetStringByName(QStringLiteral("url"), iURL);
    query->SetIntByName(QStringLiteral("level"), iLevel);
    query->SetIntByName(QStringLiteral("idx"), iIndex);
    // For a file changed at 16:00:00.000, a block stamped 15:59:59.999 is stale and one stamped
    // 16:00:00.000 still counts.
    query->SetStringByName(QStringLiteral("lastaccess"), SQLTimeText(iFileDate));
    auto rows = query->ExecuteQueryPrepared();
    // A missing block and a stale one look the same here; neither is an error, so nothing is
    // logged.
    if (!rows->Next()) return false;
    TPeakData data;
    // Result columns count from 1: data is column 1 here and column 3 in FillCache.
    CopyBlock(rows->GetBinaryStream(1), data);
    // The result set is released first, since the touch updates the same table over the same
    // connection.
    rows.reset();
    TouchValidBlocks(*connection, iURL, iFileDate);
    oData = data;
    return true;
  } catch (const Exception& e) {
    LogWarning(GetInstance(), FillS(Tr("Error reading peak data for %s: %s"), {iURL, e.Message()}));
    return false;
  }
}

void TPeakDataService::SetPeakData(const QString& iURL, int iLevel, int iIndex, const TPeakData& iData) {
  TUpdateScope update(*this);
  try {
    Ref<ISQLConnection> connection = OpenPeakDatabase(DatabaseFile());
    const TDateTime now = LocalNow();
    auto insert = connection->PrepareStatement(
        QStringLiteral("INSERT OR REPLACE INTO peakdata2 (url,level,idx,lastaccess,data) VALUES (:url, :level, :idx, "
                       ":lastaccess, :data)"));
    insert->SetStringByName(QStringLiteral("url"), iURL);
    insert->SetIntByName(QStringLiteral("level"), iLevel);
    insert->SetIntByName(QStringLiteral("idx"), iIndex);
    // The stamp is the time of writing, not the file's date. That is enough for the validity test,
    // because a later change of the file gives it a date beyond this stamp.
    insert->SetStringByName(QStringLiteral("lastaccess"), SQLTimeText(now));
    // Writes exactly the length that CopyBlock demands when the block is read back.
    insert->SetBinaryStreamByName(QStringLiteral("data"),
                                  QByteArray(reinterpret_cast<const char*>(iData.data()), kBlockBytes));
    insert->ExecuteUpdatePrepared();
    // Date-times count in days, so 1.0 / 24 is one hour. fLastPruneCheck starts at 0, which makes
    // the first successful write of a new service prune.
    if (now > fLastPruneCheck + 1.0 / 24) {
      // The stamps are local time written as text, so the cut-off is too (SQLite's own date()
      // would be UTC and shift the lifetime by the zone's offset).
      auto prune = connection->PrepareStatement(QStringLiteral("DELETE FROM peakdata2 WHERE lastaccess < :cutoff"));
      // At 2026-12-15 16:00 with a lifetime of 14 days, the cut-off is 2026-12-01 16:00. The block
      // just written carries the current time and stays.
      prune->SetStringByName(QStringLiteral("cutoff"), SQLTimeText(now - fCacheLifetime));
      prune->ExecuteUpdatePrepared();
      // Set only after the delete went through; if it throws, the next write tries again.
      fLastPruneCheck = now;
    }
  } catch (const Exception& e) {
    LogWarning(GetInstance(), FillS(Tr("Error writing peak data for %s: %s"), {iURL, e.Message()}));
  }
}

void TPeakDataService::DeletePeakData(const QString& iURL) {
  TUpdateScope update(*this);
  Ref<ISQLConnection> connection = OpenPeakDatabase(DatabaseFile());
  // No date condition here: stale blocks of the location go as well.
  auto remove = connection->PrepareStatement(QStringLiteral("DELETE FROM peakdata2 WHERE url=:url"));
  remove->SetStringByName(QStringLiteral("url"), iURL);
  remove->ExecuteUpdatePrepared();
}

// The analyzer is called while the update scope is held. Blocks handed over before a bad one stay
// with the analyzer, but the exception skips the touch, so none of the stamps is renewed.
void TPeakDataService::FillCache(const QString& iURL, TDateTime iFileDate, const Ref<IPeakAnalyzer>& iAnalyzer) {
  TUpdateScope update(*this);
  try {
    Ref<ISQLConnection> connection = OpenPeakDatabase(DatabaseFile());
    auto query = connection->PrepareStatement(
        QStringLiteral("SELECT level, idx, data FROM peakdata2 WHERE url=:url AND lastaccess >= :lastaccess ORDER BY "
                       "level, idx"));
    query->SetStringByName(QStringLiteral("url"), iURL);
    query->SetStringByName(QStringLiteral("lastaccess"), SQLTimeText(iFileDate));
    auto rows = query->ExecuteQueryPrepared();
    bool found = false;
    while (rows->Next()) {
      TPeakData data;
      CopyBlock(rows->GetBinaryStream(3), data);
      iAnalyzer->SetCacheData(int(rows->GetInt(1)), int(rows->GetInt(2)), data);
      found = true;
    }
    rows.reset();
    // Analyzers read their blocks here once per item; without this touch a file opened every day
    // would still lose its blocks when the lifetime runs out.
    if (found) TouchValidBlocks(*connection, iURL, iFileDate);
  } catch (const Exception& e) {
    LogWarning(GetInstance(), FillS(Tr("Error reading peak data for %s: %s"), {iURL, e.Message()}));
  }
}

}  // namespace velora
