// What upgrading an old music database costs: a version-16 SQLite database of 20,000 items, each
// with 3 cue markers, a cue data object, 5 attributes, a file name and a folder, upgraded to
// version 24, against copying the same rows into a new version-24 database with plain
// INSERT ... SELECT statements in one transaction. Median of the rounds, each on a fresh copy.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "../../tests/musicdb/old_schema_scripts.h"
#include "bench_support.h"
#include "framework/exception.h"
#include "framework/sql_access.h"
#include "musicdb/db_schema.h"
#include "musicdb/db_upgrade.h"

using namespace velora;

namespace {

// Per database this gives 100,000 attribute rows and 60,000 cue markers. The label printed by main
// spells out 20,000, so a new item count needs that text changed too.
constexpr int kUpgradeItems = 20000, kUpgradeAttributes = 5;
// Indexed by the marker loop in MakeVersion16, whose bound is a literal 3.
const char* const kCueTypes[] = {"Start", "FadeOut", "End"};

// MakeVersion16 and TimeCopy pass paths that do not exist yet and rely on SQLite creating the file
// on opening.
Ref<ISQLConnection> OpenFile(const QString& path) {
  return CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(path));
}

// Prepares the statement anew on each call, so it suits one-off statements; the row loop in
// MakeVersion16 keeps its own prepared ones.
void Run(const Ref<ISQLConnection>& c, const QString& sql) {
  c->PrepareStatement(sql)->ExecuteUpdatePrepared();
}

// Runs once, outside the timing. Everything is committed before it returns, so main can copy the
// file as a finished database.
void MakeVersion16(const QString& path) {
  auto c = OpenFile(path);
  c->BeginTransaction();
  RunSQLScriptText(c, QString::fromUtf8(test::kMusicDBVersion16SQLite), TSQLScriptRun{});
  Run(c, QStringLiteral("INSERT INTO storages (name) VALUES ('Main')"));
  Run(c, QStringLiteral("INSERT INTO folders (name, station) VALUES ('All', 1)"));
  auto item = c->PrepareStatement(
      QStringLiteral("INSERT INTO items (idx, externalid, title, artists, type, duration, xmltype, "
                     "xmldata, created) "
                     "VALUES (:idx, :externalid, :title, :artists, 'Music', :duration, "
                     "'TFileItem', '<Item/>', '2026-01-01 00:00:00')"));
  // This insert and the four below name no columns, so their values must follow the column order
  // of the version 16 tables.
  auto file = c->PrepareStatement(
      QStringLiteral("INSERT INTO item_filenames VALUES (:item, 1, :filename)"));
  auto folder =
      c->PrepareStatement(QStringLiteral("INSERT INTO item_folders VALUES (:item, 1, 0)"));
  auto attribute = c->PrepareStatement(
      QStringLiteral("INSERT INTO item_attributes VALUES (:item, 0, :name, :value)"));
  auto marker = c->PrepareStatement(
      QStringLiteral("INSERT INTO item_cuemarkers VALUES (:item, :type, :value)"));
  auto cue = c->PrepareStatement(
      QStringLiteral("INSERT INTO item_cuedata VALUES (:item, 'TWaveformData', :xmldata)"));
  // The idx is set by hand, so the dependent rows can use i without reading back a generated key.
  for (int i = 1; i <= kUpgradeItems; ++i) {
    item->SetIntByName(QStringLiteral("idx"), i);
    item->SetStringByName(QStringLiteral("externalid"), QStringLiteral("E%1").arg(i));
    item->SetStringByName(QStringLiteral("title"), QStringLiteral("Title %1").arg(i));
    item->SetStringByName(QStringLiteral("artists"), QStringLiteral("Artist %1").arg(i % 700));
    item->SetFloatByName(QStringLiteral("duration"), 120 + i % 200);
    item->ExecuteUpdatePrepared();
    // The item is bound once per statement and must stay bound across executions: the attribute
    // statement runs five times and the marker statement three times on this one binding.
    for (const auto& s : {file, folder, attribute, marker, cue})
      s->SetIntByName(QStringLiteral("item"), i);
    file->SetStringByName(QStringLiteral("filename"), QStringLiteral("/music/%1.mp3").arg(i));
    file->ExecuteUpdatePrepared();
    folder->ExecuteUpdatePrepared();
    for (int a = 0; a < kUpgradeAttributes; ++a) {
      attribute->SetStringByName(QStringLiteral("name"), QStringLiteral("Attribute%1").arg(a));
      // Values repeat over 50 texts and wrap around: item 48 gets 48, 49, 0, 1 and 2.
      attribute->SetStringByName(QStringLiteral("value"),
                                 QStringLiteral("Value %1").arg((i + a) % 50));
      attribute->ExecuteUpdatePrepared();
    }
    for (int m = 0; m < 3; ++m) {
      marker->SetStringByName(QStringLiteral("type"), QString::fromLatin1(kCueTypes[m]));
      // Gives 0, 60.5 and 121 for the three types.
      marker->SetFloatByName(QStringLiteral("value"), m * 60.5);
      marker->ExecuteUpdatePrepared();
    }
    cue->SetStringByName(QStringLiteral("xmldata"),
                         QStringLiteral("<Waveform Points=\"%1\"/>").arg(i));
    cue->ExecuteUpdatePrepared();
  }
  c->CommitTransaction();
}

// Upgrades the file in place, so each call needs a path still at version 16. Opening the
// connection stays outside the measured time.
double TimeUpgrade(const QString& path) {
  auto c = OpenFile(path);
  const double start = bench::WallSeconds();
  UpgradeMusicDatabase(c, kDialectSQLite);
  return bench::WallSeconds() - start;
}

// The same rows into a new database with its indices: one INSERT ... SELECT per table.
double TimeCopy(const QString& oldPath, const QString& newPath) {
  auto c = OpenFile(newPath);
  // The empty schema is built before the clock starts, so only moving the rows is measured.
  CreateMusicDatabase(c, kDialectSQLite);
  Run(c, QStringLiteral("ATTACH DATABASE '%1' AS old").arg(oldPath));
  const double start = bench::WallSeconds();
  c->BeginTransaction();
  // Copying idx as it stands keeps the references in the later tables valid without any mapping.
  Run(c, QStringLiteral("INSERT INTO storages (idx, name) SELECT idx, name FROM old.storages"));
  Run(c, QStringLiteral("INSERT INTO folders (idx, name) SELECT idx, name FROM old.folders"));
  // The file name moves from a table of its own into columns of items. The LEFT JOIN keeps an item
  // without a file name, with NULL in both columns. Two file names for one item would yield the
  // same idx twice; MakeVersion16 writes exactly one.
  Run(c, QStringLiteral("INSERT INTO items (idx, externalid, title, artist, type, duration, "
                        "xmltype, xmldata, created, storage, "
                        "filename) SELECT i.idx, i.externalid, i.title, i.artists, i.type, "
                        "i.duration, i.xmltype, i.xmldata, "
                        "i.created, f.storage, f.filename FROM old.items i LEFT JOIN "
                        "old.item_filenames f ON f.item=i.idx"));
  Run(c, QStringLiteral(
             "INSERT INTO item_folders (item, folder) SELECT item, folder FROM old.item_folders"));
  Run(c, QStringLiteral("INSERT INTO item_attributes (item, name, value) SELECT item, name, value "
                        "FROM old.item_attributes"));
  // SELECT * works only while this table and item_cuedata have matching columns in both versions.
  Run(c, QStringLiteral("INSERT INTO item_cuemarkers SELECT * FROM old.item_cuemarkers"));
  Run(c, QStringLiteral("INSERT INTO item_cuedata SELECT * FROM old.item_cuedata"));
  c->CommitTransaction();
  // Read after the commit, so the cost of writing the transaction out is included.
  return bench::WallSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 5);
  std::printf("Processor: %s\n", bench::ProcessorModel().c_str());
  try {
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("v16.vrdb"));
    MakeVersion16(original);
    std::vector<double> upgrade, copy;
    // Each round leaves two more databases in the temporary directory until the try block ends, so
    // disk use grows with the number of rounds.
    for (int r = 0; r < rounds; ++r) {
      const QString work = dir.filePath(QStringLiteral("upgrade%1.vrdb").arg(r));
      // The original must stay at version 16, because TimeCopy reads from it in every round.
      QFile::copy(original, work);
      upgrade.push_back(TimeUpgrade(work));
      copy.push_back(TimeCopy(original, dir.filePath(QStringLiteral("copy%1.vrdb").arg(r))));
    }
    bench::PrintComparison("Upgrade 16 to 24, 20,000 items", upgrade, "INSERT ... SELECT copy",
                           copy, "(goal: ratio under 3)");
  } catch (const Exception& e) {
    std::printf("failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
