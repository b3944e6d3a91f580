// The peak-data cache on its SQLite file: validity by file date, the touch on reading, pruning,
// deleting one location, a block of the wrong size.
#include <gtest/gtest.h>

#include "file_analysis_support.h"
#include "framework/sql_access.h"
#include "model/peak_data_service.h"

#include <QDir>
#include <QFileInfo>

#include "application/instance_services.h"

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

// Records the blocks a service hands over.
class TRecordingAnalyzer : public TDummyPeakAnalyzer {
public:
  using TDummyPeakAnalyzer::TDummyPeakAnalyzer;
  void SetCacheData(int iLevel, int iIndex, const TPeakData& iData) override {
    blocks.push_back({iLevel, iIndex, iData[0]});
  }
  struct TBlock {
    int level, index;
    float first;
    bool operator==(const TBlock&) const = default;
  };
  std::vector<TBlock> blocks;
};

void Execute(const QString& db, const QString& sql) { Open(db)->PrepareStatement(sql)->ExecuteUpdatePrepared(); }

void SetStamp(const QString& db, const QString& where, const QString& stamp) {
  Execute(db, QStringLiteral("UPDATE peakdata2 SET lastaccess='%1' WHERE %2").arg(stamp, where));
}

QString Stamp(TDateTime value) {
  const TDateTimeFields f = DecodeDateTime(value);
  return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second,
                           f.MilliSecond);
}

bool Logged(TFileAnalysisFixture& f, const QString& text) { return f.LogLines().contains(text); }

// Reading one block keeps every valid block of the location alive, whether the analyzer reads a
// single block or fills its whole cache, and a stale block of a changed file is not revived.
TEST(PeakDataService, ReadingKeepsTheLocationsValidBlocksThroughPruning) {
  for (const bool fill : {false, true}) {
    SCOPED_TRACE(fill ? "FillCache" : "GetPeakData");
    TFileAnalysisFixture f;
    auto service = CreateObject<TPeakDataService>(f.instance);
    const QString db = service->DatabaseFile();
    const QString url = QStringLiteral("file:///a.wav");
    for (int i = 0; i < 3; ++i) service->SetPeakData(url, 0, i, Block(float(i)));
    // All blocks were last used 13 days ago; block 2 before the file changed 13.5 days ago.
    const TDateTime now = LocalNow();
    SetStamp(db, QStringLiteral("1=1"), Stamp(now - 13));
    SetStamp(db, QStringLiteral("idx=2"), Stamp(now - 13.9));
    const TDateTime fileDate = now - 13.5;
    if (fill) {
      auto analyzer = CreateObject<TRecordingAnalyzer>(f.instance);
      service->FillCache(url, fileDate, analyzer);
      EXPECT_EQ(analyzer->blocks, (std::vector<TRecordingAnalyzer::TBlock>{{0, 0, 0.f}, {0, 1, 1.f}}));
    } else {
      TPeakData block{};
      ASSERT_TRUE(service->GetPeakData(url, 0, 1, fileDate, block));
      EXPECT_FLOAT_EQ(block[0], 1.f);
      TPeakData stale{};
      EXPECT_FALSE(service->GetPeakData(url, 0, 2, fileDate, stale));
    }
    EXPECT_EQ(Rows(db, QStringLiteral("lastaccess >= '%1'").arg(Stamp(now - 1.0 / 1440))), 2);
    // Two days on, a new service's first write prunes what has not been used for 14 days.
    Execute(db, QStringLiteral("UPDATE peakdata2 SET lastaccess=datetime(lastaccess, '-2 days')"));
    CreateObject<TPeakDataService>(f.instance)->SetPeakData(QStringLiteral("file:///other.wav"), 0, 0, Block(0));
    EXPECT_EQ(Rows(db, QStringLiteral("url='file:///a.wav'")), 2);
    EXPECT_EQ(Rows(db, QStringLiteral("url='file:///a.wav' AND idx=2")), 0);
  }
}

// The cut-off is local time like the stamps: a block a little inside the lifetime stays and one a
// little outside goes, whatever the zone's offset from UTC.
TEST(PeakDataService, PruningCutOffIsLocalTime) {
  TFileAnalysisFixture f;
  auto service = CreateObject<TPeakDataService>(f.instance);
  const QString db = service->DatabaseFile();
  service->SetPeakData(QStringLiteral("inside"), 0, 0, Block(0));
  service->SetPeakData(QStringLiteral("outside"), 0, 0, Block(0));
  const TDateTime now = LocalNow();
  SetStamp(db, QStringLiteral("url='inside'"), Stamp(now - 14 + 10.0 / 1440));
  SetStamp(db, QStringLiteral("url='outside'"), Stamp(now - 14 - 10.0 / 1440));
  CreateObject<TPeakDataService>(f.instance)->SetPeakData(QStringLiteral("new"), 0, 0, Block(0));
  EXPECT_EQ(Rows(db, QStringLiteral("url='inside'")), 1);
  EXPECT_EQ(Rows(db, QStringLiteral("url='outside'")), 0);
}

// FillCache hands over only the blocks valid for the date, in order, and stops at a block of the
// wrong size with a warning that names the url and the size.
TEST(PeakDataService, FillCacheHandsValidBlocksAndStopsAtABadOne) {
  TFileAnalysisFixture f;
  auto service = CreateObject<TPeakDataService>(f.instance);
  const QString db = service->DatabaseFile();
  const QString url = QStringLiteral("file:///fill.wav");
  service->SetPeakData(url, 0, 0, Block(0.5f));
  service->SetPeakData(url, 1, 0, Block(0.25f));
  service->SetPeakData(url, 2, 0, Block(0.75f));
  service->SetPeakData(QStringLiteral("file:///else.wav"), 0, 0, Block(0.1f));
  SetStamp(db, QStringLiteral("level=1"), QStringLiteral("2000-01-01"));

  auto analyzer = CreateObject<TRecordingAnalyzer>(f.instance);
  service->FillCache(url, LocalNow() - 1, analyzer);
  EXPECT_EQ(analyzer->blocks, (std::vector<TRecordingAnalyzer::TBlock>{{0, 0, 0.5f}, {2, 0, 0.75f}}));

  // A row one byte short between two good ones: the first arrives, the rest is skipped.
  auto bad = Open(db)->PrepareStatement(QStringLiteral(
      "INSERT OR REPLACE INTO peakdata2 (url,level,idx,lastaccess,data) VALUES (:url,1,0,'2999-01-01',:d)"));
  bad->SetStringByName(QStringLiteral("url"), url);
  bad->SetBinaryStreamByName(QStringLiteral("d"), QByteArray(16383, 'x'));
  bad->ExecuteUpdatePrepared();
  auto second = CreateObject<TRecordingAnalyzer>(f.instance);
  service->FillCache(url, LocalNow() - 1, second);
  EXPECT_EQ(second->blocks, (std::vector<TRecordingAnalyzer::TBlock>{{0, 0, 0.5f}}));
  EXPECT_TRUE(Logged(f, QStringLiteral("Error reading peak data for file:///fill.wav: Invalid peak data size: 16383")));
}

// The file named under "PeakdataFile" is used; a write that fails is logged and leaves the pruning
// due, so the next write prunes.
TEST(PeakDataService, ConfiguredFileAndFailedWrite) {
  TFileAnalysisFixture f;
  auto services = std::dynamic_pointer_cast<IInstanceServices>(f.instance);
  ASSERT_TRUE(services);
  auto config = services->GetConfig();
  const QString file = f.Path("elsewhere/peaks.sqlite");
  QDir().mkpath(QFileInfo(file).path());
  config->WriteString(QStringLiteral("Velora"), QStringLiteral("Options"), QStringLiteral("PeakdataFile"), file);
  auto service = CreateObject<TPeakDataService>(f.instance);
  EXPECT_EQ(service->DatabaseFile(), file);

  // An old block in the configured file, written before the service's first write.
  service->DeletePeakData(QStringLiteral("none"));  // creates the table
  Execute(file, QStringLiteral("INSERT INTO peakdata2 (url,level,idx,lastaccess,data) VALUES ('old',0,0,'2000-01-01',x'00')"));

  // A folder in place of the file: the write fails.
  config->WriteString(QStringLiteral("Velora"), QStringLiteral("Options"), QStringLiteral("PeakdataFile"),
                      QFileInfo(file).path());
  service->SetPeakData(QStringLiteral("file:///w.wav"), 0, 0, Block(0.5f));
  bool warned = false;
  for (const QString& line : f.LogLines())
    warned |= line.startsWith(QStringLiteral("Error writing peak data for file:///w.wav: ")) &&
              line.size() > QStringLiteral("Error writing peak data for file:///w.wav: ").size();
  EXPECT_TRUE(warned);
  EXPECT_FALSE(QFileInfo::exists(f.Path("peakdata.db")));

  config->WriteString(QStringLiteral("Velora"), QStringLiteral("Options"), QStringLiteral("PeakdataFile"), file);
  service->SetPeakData(QStringLiteral("file:///w.wav"), 0, 0, Block(0.5f));
  EXPECT_EQ(Rows(file, QStringLiteral("url='old'")), 0);
  EXPECT_EQ(Rows(file, QStringLiteral("url='file:///w.wav'")), 1);
}

}  // namespace
}  // namespace velora
