// Other systems' logs. A MusicMaster log of 10,000 lines against a CSV schedule naming the same
// 10,000 IDs, both looked up in a music database in an SQLite file: the log format should add
// little to the lookups (goal: ratio at most 1.2). And a day's pl1 of 400 lines with 96 ".sa1"
// blocks against one four times as dense (1,600 lines, 384 blocks): placing the blocks stays
// linear in the items (goal: ratio at most 5).
//
// Both sides of a comparison run in paired rounds, in turn one first and the other, and each is
// measured as the CPU time of the process (not wall time: on a shared machine waiting for a core is
// not the code's cost). The figures are the medians of the rounds' own ratios, so that a round
// disturbed by other work counts once and disturbs both of its sides alike; the machine's load
// average is printed with them. VELORA_BENCH_ROUNDS (default 15); VELORA_BENCH_PART "logs" or
// "pl1" runs only that comparison (for a run under a profiler).
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "application/factory.h"
#include "application/instance_data.h"
#include "bench_support.h"
#include "exchange/exchange_module.h"
#include "framework/sql_access.h"
#include "model/core_module.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "model/playlist_storage.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_schema.h"
#include "bench_library.h"

namespace velora {
namespace {

constexpr int kLines = 10000;
constexpr int kItems = 100;

void Write(const QString& path, const QByteArray& bytes) {
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) std::abort();
}

QString Clock(int seconds, bool withSeconds = true) {
  const QString hm = QStringLiteral("%1:%2")
                         .arg(seconds / 3600 % 24, 2, 10, QLatin1Char('0'))
                         .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
  return withSeconds ? hm + QStringLiteral(":%1").arg(seconds % 60, 2, 10, QLatin1Char('0')) : hm;
}

struct TBench {
  TBench() {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &classes);
    instance->Initialize();
    database = bench::CreateBenchLibrary(instance, root.path());
    QStringList ids;
    for (int i = 0; i < kItems; ++i) {
      Ref<IFilePlaylistItem> file = instance->GetFactory()->CreateFilePlaylistItem(
          root.filePath(QStringLiteral("song%1.mp3").arg(i)), {});
      file->SetTitle(QStringLiteral("Song %1").arg(i));
      ids << database->SavePlaylistItemEx(file, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))->GetDatabaseID();
    }
    QByteArray lines;
    for (int i = 0; i < kLines; ++i)
      lines += (Clock(i * 8, false) + u',' + ids[i % kItems] + QStringLiteral("\r\n")).toLatin1();
    Write(musicMaster, lines);
    Write(csv, lines);
    WritePl1(day, 400, 96);
    WritePl1(denseDay, 1600, 384);
  }
  ~TBench() {
    database.reset();
    instance->Finalize();
  }

  // A day of iLines lines (a top of the hour each hour, music between) and its ".sa1" of iBlocks
  // blocks of two spots, evenly spread.
  void WritePl1(const QString& iFile, int iLines, int iBlocks) {
    QByteArray pl1, sa1;
    const int length = 86400 / iLines;
    int nextHour = 0;
    for (int i = 0; i < iLines; ++i) {
      const int at = i * length;
      if (at >= nextHour) {
        pl1 += (Clock(nextHour) + QStringLiteral("M---\r\n")).toLatin1();
        nextHour += 3600;
        continue;
      }
      const QString mmss = QStringLiteral("%1:%2").arg(length / 60, 2, 10, QLatin1Char('0')).arg(length % 60, 2, 10,
                                                                                                  QLatin1Char('0'));
      pl1 += (Clock(at) + QStringLiteral("D-M-%1-%2\t<%3>\t05\t(00:00:00 - %3:00)\tArtist\tTitle %4\r\n")
                              .arg(i / 100, 4, 10, QLatin1Char('0'))
                              .arg(i % 100, 2, 10, QLatin1Char('0'))
                              .arg(mmss)
                              .arg(i))
                 .toLatin1();
    }
    for (int b = 0; b < iBlocks; ++b) {
      const int at = b * (86400 / iBlocks) + 60;
      sa1 += (Clock(at, false) + QStringLiteral(" Block %1 ").arg(b) + Clock(at + 120, false) + QStringLiteral("\r\n"))
                 .toLatin1();
      for (int s = 0; s < 2; ++s)
        sa1 += QStringLiteral("%1%2%3spot%4.mp3\r\n")
                   .arg(QStringLiteral("0001"), -10)
                   .arg(QStringLiteral("Spot %1").arg(s), -15)
                   .arg(QStringLiteral("00:30"), -11)
                   .arg(s)
                   .toLatin1();
      sa1 += "\r\n";
    }
    Write(iFile, pl1);
    Write(QString(iFile).replace(QStringLiteral(".pl1"), QStringLiteral(".sa1")), sa1);
  }

  QTemporaryDir root;
  TModuleClassList classes{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(),
                           &TPlaylistImportProModule::ModuleClass()};
  Ref<TInstanceData> instance;
  Ref<TDBConnectionLite> database;
  const QString musicMaster = root.filePath(QStringLiteral("log.txt"));
  const QString csv = root.filePath(QStringLiteral("log.csv"));
  const QString day = root.filePath(QStringLiteral("day.pl1"));
  const QString denseDay = root.filePath(QStringLiteral("dense.pl1"));
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

[[gnu::noinline]] int Load(TBench& b, const char* iClassID, const QString& iFile) {
  auto importer = std::dynamic_pointer_cast<IPlaylistImporter>(
      b.instance->GetFactory()->CreateObjectByClassID(QString::fromLatin1(IPlaylistImporter::IID),
                                                      QString::fromLatin1(iClassID)));
  return importer->LoadPlaylist(iFile, b.database, {}, nullptr)->GetCount();
}

// The CPU seconds of one load; a load that misses lines ends the benchmark.
double TimedLoad(TBench& b, const char* iClassID, const QString& iFile, int iExpected) {
  const double before = bench::ProcessCpuSeconds();
  const int count = Load(b, iClassID, iFile);
  const double seconds = bench::ProcessCpuSeconds() - before;
  if (iExpected >= 0 && count != iExpected) {
    std::fprintf(stderr, "%s read %d of %d lines\n", iClassID, count, iExpected);
    std::exit(1);
  }
  return seconds;
}

struct TPairedRounds {
  std::vector<double> ours, theirs, ratios;
};

// iRounds rounds of both loads, in turn ours first and theirs first, after one unmeasured load of
// each (the files and the database pages are then in memory for both alike).
TPairedRounds Pair(TBench& b, int iRounds, const char* iOurs, const QString& iOurFile, const char* iTheirs,
                   const QString& iTheirFile, int iExpected) {
  TimedLoad(b, iOurs, iOurFile, iExpected);
  TimedLoad(b, iTheirs, iTheirFile, iExpected);
  TPairedRounds r;
  for (int round = 0; round < iRounds; ++round) {
    double ours = 0, theirs = 0;
    if (round % 2 == 0) {
      ours = TimedLoad(b, iOurs, iOurFile, iExpected);
      theirs = TimedLoad(b, iTheirs, iTheirFile, iExpected);
    } else {
      theirs = TimedLoad(b, iTheirs, iTheirFile, iExpected);
      ours = TimedLoad(b, iOurs, iOurFile, iExpected);
    }
    r.ours.push_back(ours);
    r.theirs.push_back(theirs);
    r.ratios.push_back(theirs > 0 ? ours / theirs : 0);
  }
  return r;
}

}  // namespace
}  // namespace velora

int main() {
  using namespace velora;
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 15);
  TBench& b = Bench();
  std::printf("%s; load average %.2f\n", bench::ProcessorModel().c_str(), bench::LoadAverage());
  std::printf("CPU time of the process per load, median of %d paired rounds\n", rounds);

  const char* part = std::getenv("VELORA_BENCH_PART");
  const bool logsOnly = part && std::strcmp(part, "logs") == 0, pl1Only = part && std::strcmp(part, "pl1") == 0;
  if (!pl1Only) {
    const TPairedRounds logs = Pair(b, rounds, "MusicMaster", b.musicMaster, "CSV", b.csv, kLines);
    std::printf("MusicMaster log of %d lines: %.2f ms; CSV schedule of the same IDs: %.2f ms\n", kLines,
                bench::Median(logs.ours) * 1e3, bench::Median(logs.theirs) * 1e3);
    std::printf("MusicMaster log / CSV schedule: %.3f (median of the rounds' ratios; goal at most 1.2)\n",
                bench::Median(logs.ratios));
  }
  if (!logsOnly) {
    const TPairedRounds days = Pair(b, rounds, "Zillenbiller", b.denseDay, "Zillenbiller", b.day, -1);
    std::printf("pl1 day of 400 lines and 96 blocks: %.2f ms; four times as dense: %.2f ms\n",
                bench::Median(days.theirs) * 1e3, bench::Median(days.ours) * 1e3);
    std::printf("pl1 four times as dense / the day: %.3f (median of the rounds' ratios; goal at most 5)\n",
                bench::Median(days.ratios));
  }
  std::printf("load average after the rounds %.2f\n", bench::LoadAverage());
  return 0;
}
