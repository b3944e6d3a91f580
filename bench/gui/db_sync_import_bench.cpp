// The storage synchronisation's scan and the file import queue on SQLite, offscreen. Printed:
// - the scan of a storage of 20,000 audio files in 500 folders, 19,000 of them in the database:
//   CPU time of the file names' request and the scan, against `find` over the same tree plus the
//   same request, and the ratio (goal under 3; least of VELORA_BENCH_ROUNDS rounds each);
// - importing 200 one-second WAV files without conversion: wall time per file of the queue's
//   entry work (copy into the storage and the stored item), against storing items of files already
//   in the storage, and the ratio (goal under 2; medians).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "application/instance_data.h"
#include "application/instance_services.h"
#include "bench_support.h"
#include "framework/sql_access.h"
#include "model/core_module.h"
#include "model/file_item.h"
#include "model/playlist_item.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_schema.h"
#include "musicdb_ui/db_import_files_form.h"
#include "musicdb_ui/db_sync.h"

using namespace velora;

namespace {

// 500 folders of 40 files make 20,000 files, and 19,000 of them get a database row, which leaves
// 1000 new ones for the scan. Files are numbered folder by folder, so the last one with a row is n
// = 18999, d474/f39.mp3, and the new files fill d475 to d499.
constexpr int kFolders = 500, kPerFolder = 40, kInDatabase = 19000, kImports = 200;

// Prepares and runs one statement that returns no rows; values are already written into the SQL
// text.
void Exec(const Ref<ISQLConnection>& c, const QString& sql) { c->PrepareStatement(sql)->ExecuteUpdatePrepared(); }

// Path below the storage root, for example n = 41 gives d1/f1.mp3. Both the files on disk and the
// filename column are made from it, so the two sides can be matched; changing one use alone would
// turn known files into new ones.
QString Relative(int n) { return QStringLiteral("d%1/f%2.mp3").arg(n / kPerFolder).arg(n % kPerFolder); }

}  // namespace

int main(int argc, char** argv) {
  // Qt reads the platform when the application object is constructed, so this has to come first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 3);
  std::printf("Processor: %s\n", bench::ProcessorModel().c_str());
  QTemporaryDir root;
  TModuleClassList classes{&TCoreModule::ModuleClass()};
  auto instance = TInstanceData::Create(root.filePath(QStringLiteral("root")), {}, {}, {}, &classes);
  instance->Initialize();
  instance->GetFactory()->RegisterAudioFileExtension(QStringLiteral("mp3"));
  instance->GetFactory()->RegisterAudioFileExtension(QStringLiteral("wav"));
  int exitCode = 0;
  try {
    const QString storage = root.filePath(QStringLiteral("storage"));
    const QString incoming = root.filePath(QStringLiteral("incoming"));
    QDir().mkpath(incoming);
    for (int d = 0; d < kFolders; ++d) QDir().mkpath(storage + QStringLiteral("/d%1").arg(d));
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. The folders must exist by now, because open does not create them.
    for (int n = 0; n < kFolders * kPerFolder; ++n) QFile(storage + u'/' + Relative(n)).open(QIODevice::WriteOnly);

    const QString file = root.filePath(QStringLiteral("library.vrdb"));
    Ref<ISQLConnection> sql = CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(file));
    const QString dbid = CreateMusicDatabase(sql, kDialectSQLite).DatabaseID;
    // One transaction around all inserts; otherwise SQLite would commit each statement on its own
    // and the setup would be much slower.
    sql->BeginTransaction();
    Exec(sql, QStringLiteral("INSERT INTO storages (name, defaultLocation) VALUES ('Music', '%1')").arg(storage));
    QStringList rows;
    // idx counts from 1 while n counts from 0, so n = 41 becomes item 42 with filename d1/f1.mp3.
    for (int n = 0; n < kInDatabase; ++n)
      rows << QStringLiteral("(%1, 'T', 'A', 'Music', 'File', 1, '%2', 60, '2024-01-01 00:00:00.000')")
                  .arg(n + 1)
                  .arg(Relative(n));
    // 500 rows go into each statement, 38 statements for the 19,000 rows; mid() shortens the last
    // slice if the count does not divide evenly.
    for (qsizetype i = 0; i < rows.size(); i += 500)
      Exec(sql, QStringLiteral("INSERT INTO items (idx, title, artist, type, xmltype, storage, filename, duration, "
                               "created) VALUES ") +
                    rows.mid(i, 500).join(u','));
    sql->CommitTransaction();
    sql.reset();
    auto db = CreateObject<TDBConnectionLite>(instance);
    db->SetFilename(file);
    db->SetDatabaseID(dbid);
    db->SetActiveSync();

    IFactory* factory = instance->GetFactory();
    std::vector<double> ours, theirs;
    int newFiles = 0;
    for (int r = 0; r < rounds; ++r) {
      // CPU time leaves out waiting for the disk. The measured span covers the names request, the
      // copy into string lists and the scan.
      double start = bench::ProcessCpuSeconds();
      Ref<IStrings> names, ids;
      db->GetFilenamesForStorage(QStringLiteral("1"), names, ids);
      QStringList n, i;
      // The comma keeps both appends in the loop body, so n[k] and i[k] stay the name and the id
      // of the same item.
      for (int k = 0; k < names->GetCount(); ++k) n << names->GetItem(k), i << ids->GetItem(k);
      std::atomic<bool> stop{false};
      TDBSyncScanResult result =
          ScanStorage(storage, n, i, [factory](const QString& f) { return factory->IsAudioFile(f); }, stop);
      ours.push_back(bench::ProcessCpuSeconds() - start);
      newFiles = int(result.NewFiles.size());

      start = bench::ProcessCpuSeconds();
      // find runs as a child process, so its CPU time is missing from this process's own figure
      // and is read separately before and after.
      const double children = bench::ChildrenCpuSeconds();
      db->GetFilenamesForStorage(QStringLiteral("1"), names, ids);
      QProcess find;
      find.start(QStringLiteral("find"), {storage, QStringLiteral("-type"), QStringLiteral("f")});
      // Waits without a time limit, since the child's time can be read in full only after it has
      // ended.
      find.waitForFinished(-1);
      (void)find.readAllStandardOutput();
      // Own time plus child time: 30 ms spent here and 20 ms in find count as 50 ms.
      theirs.push_back(bench::ProcessCpuSeconds() - start + bench::ChildrenCpuSeconds() - children);
    }
    std::printf("scan found %d new files of %d\n", newFiles, kFolders * kPerFolder);
    // The least round is used because other load on the machine can only add to a measurement.
    std::printf("%-34s ours %9.3f ms, %s %9.3f ms, ratio %.3f (goal under 3)\n", "sync scan (CPU, least)",
                bench::Least(ours) * 1e3, "find + names", bench::Least(theirs) * 1e3,
                bench::Least(ours) / bench::Least(theirs));

    // The import: one tone copied to 200 names; stored items of 200 files already in place.
    const QString tone = incoming + QStringLiteral("/tone.wav");
    // Makes a one-second stereo sine of 440 Hz at 44.1 kHz and blocks until sox has ended. If no
    // file results, the throw below ends the run with exit code 1, after the scan figures are
    // already printed.
    QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                              QStringLiteral("-c"), QStringLiteral("2"), tone, QStringLiteral("synth"),
                                              QStringLiteral("1"), QStringLiteral("sine"), QStringLiteral("440")});
    if (!QFile::exists(tone)) throw EMessage(QStringLiteral("sox did not make the tone (is it installed?)"));
    std::vector<double> importing, storing;
    for (int r = 0; r < rounds; ++r) {
      // Creating the playlist item is timed here and in the storing loop below, so it weighs on
      // both sides of the ratio.
      double start = bench::WallSeconds();
      for (int k = 0; k < kImports; ++k) {
        TDBImportEntryParams p;
        Ref<IFilePlaylistItem> item = factory->CreateFilePlaylistItem(tone, {});
        p.Item = item;
        p.Storage = QStringLiteral("1");
        // Each round has a target folder of its own, import0/, import1/ and so on, so it does not
        // meet the files of an earlier round.
        p.TargetFilename = QStringLiteral("import%1/").arg(r);
        p.Folder = QStringLiteral("unsorted");
        ImportQueueEntry(*db, p, std::make_shared<TDummyProgressIndicator>(), [](TImportState) {}, {});
      }
      // Time per file: a round of 0.4 s over 200 imports counts as 2 ms.
      importing.push_back((bench::WallSeconds() - start) / kImports);

      const QString placed = storage + QStringLiteral("/placed%1").arg(r);
      QDir().mkpath(placed);
      // The copies are made before the clock starts, so the baseline holds only the work of
      // storing items.
      for (int k = 0; k < kImports; ++k) QFile::copy(tone, placed + QStringLiteral("/t%1.wav").arg(k));
      start = bench::WallSeconds();
      for (int k = 0; k < kImports; ++k) {
        Ref<IFilePlaylistItem> item = factory->CreateFilePlaylistItem(placed + QStringLiteral("/t%1.wav").arg(k), {});
        db->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"));
      }
      storing.push_back((bench::WallSeconds() - start) / kImports);
    }
    bench::PrintComparison("import per file (wall)", importing, "stored in place", storing, "(goal under 2)");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    exitCode = 1;
  }
  // Reached after a failure too. The connection lives inside the try block, so its local reference
  // is gone before the instance is finalized.
  instance->Finalize();
  return exitCode;
}
