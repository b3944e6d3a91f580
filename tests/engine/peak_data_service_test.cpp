// The peak-data cache on its SQLite file: validity by file date, the touch on reading, pruning,
// deleting one location, a block of the wrong size.
#include <gtest/gtest.h>

#include "file_analysis_support.h"
#include "framework/sql_access.h"
#include "model/peak_data_service.h"

#include <QDir>

namespace velora {
namespace {

using namespace velora::test;

TPeakData Block(float value) {
  TPeakData block;
  block.fill(value);
  return block;
}

Ref<ISQLConnection> Open(const QString& file) { return CreateSQLConnection(QStringLiteral("Database=") + file + QStringLiteral(";DriverID=SQLite")); }

int Rows(const QString& file, const QString& where = QStringLiteral("1=1")) {
  auto rows = Open(file)->PrepareStatement(QStringLiteral("SELECT COUNT(*) FROM peakdata2 WHERE ") + where)->ExecuteQueryPrepared();
  return rows->Next() ? int(rows->GetInt(1)) : -1;
}

TEST(PeakDataService, BlocksByDateDeletePruneAndBadSizes) {
  TFileAnalysisFixture f;
  auto service = CreateObject<TPeakDataService>(f.instance);
  const QString db = service->DatabaseFile();
  EXPECT_EQ(QDir::cleanPath(db), QDir(f.instance->GetRootFolder()).filePath(QStringLiteral("peakdata.db")));
  EXPECT_DOUBLE_EQ(service->GetCacheThreshold(), 120.0);

  // A table of an earlier layout is dropped at the first operation.
  Open(db)->PrepareStatement(QStringLiteral("CREATE TABLE peakdata (x INT)"))->ExecuteUpdatePrepared();
  const TDateTime now = LocalNow();
  service->SetPeakData(QStringLiteral("file:///a.wav"), 0, 0, Block(0.5f));
  service->SetPeakData(QStringLiteral("file:///a.wav"), 1, 1, Block(0.25f));
  service->SetPeakData(QStringLiteral("http://host/b.mp3"), 0, 0, Block(0.75f));
  EXPECT_EQ(Rows(db), 3);
  auto tables = Open(db)->PrepareStatement(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='peakdata'"))->ExecuteQueryPrepared();
  ASSERT_TRUE(tables->Next());
  EXPECT_EQ(tables->GetInt(1), 0);

  TPeakData block{};
  EXPECT_TRUE(service->GetPeakData(QStringLiteral("file:///a.wav"), 1, 1, now - 1, block));
  EXPECT_FLOAT_EQ(block[4095], 0.25f);
  // A file changed after the block was written: not valid.
  EXPECT_FALSE(service->GetPeakData(QStringLiteral("file:///a.wav"), 1, 1, now + 1, block));

  // Deleting one location leaves the others.
  service->DeletePeakData(QStringLiteral("file:///a.wav"));
  EXPECT_EQ(Rows(db), 1);

  // A row of the wrong size is never handed out, and the warning names the url and the size.
  auto bad = Open(db)->PrepareStatement(
      QStringLiteral("INSERT INTO peakdata2 (url,level,idx,lastaccess,data) VALUES ('bad',0,0,'2999-01-01',:d)"));
  bad->SetBinaryStreamByName(QStringLiteral("d"), QByteArray(10, 'x'));
  bad->ExecuteUpdatePrepared();
  EXPECT_FALSE(service->GetPeakData(QStringLiteral("bad"), 0, 0, 0, block));
  bool warned = false;
  for (const QString& line : f.LogLines())
    warned |= line == QStringLiteral("Error reading peak data for bad: Invalid peak data size: 10");
  EXPECT_TRUE(warned);

  // The first write of a new service prunes entries unused for 14 days; the next within the hour
  // does not.
  Open(db)->PrepareStatement(QStringLiteral("UPDATE peakdata2 SET lastaccess='2000-01-01' WHERE url='http://host/b.mp3'"))
      ->ExecuteUpdatePrepared();
  auto fresh = CreateObject<TPeakDataService>(f.instance);
  fresh->SetPeakData(QStringLiteral("file:///c.wav"), 0, 0, Block(0.1f));
  EXPECT_EQ(Rows(db, QStringLiteral("url='http://host/b.mp3'")), 0);
  Open(db)->PrepareStatement(QStringLiteral("UPDATE peakdata2 SET lastaccess='2000-01-01' WHERE url='file:///c.wav'"))
      ->ExecuteUpdatePrepared();
  fresh->SetPeakData(QStringLiteral("file:///d.wav"), 0, 0, Block(0.1f));
  EXPECT_EQ(Rows(db, QStringLiteral("url='file:///c.wav'")), 1);
}

}  // namespace
}  // namespace velora
