// The databases over other systems' material, at a station's size:
// - the connect of an iTunes library of 20,000 tracks and 200 playlists (about 25 MB): time and
//   peak memory (goal under 3 s and under 300 MB);
// - a folder database over 5,000 MP3 files in 200 folders: the first scan, a rescan without
//   changes (which must make no item: the files are only listed) and a connect from the cache.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <unistd.h>

#include "../dbserver/peak_memory.h"
#include "application/factory.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "bench_figures.h"
#include "exchange/exchange_module.h"
#include "exchange/itunes_database.h"
#include "exchange/playlist_database.h"
#include "model/core_module.h"

namespace velora {

// Generates an iTunes library file and a tree of MP3 files in a temporary directory, then times
// databases connecting to them. TBench writes both when Bench() is first called and keeps them for
// every benchmark. Besides the times that RunBenchmarks collects, two results travel through
// TBench itself: the peak memory of the iTunes connect and the number of items a rescan made. The
// lambda in main reads them back after the run. The figures in its printed text are written out by
// hand, so they must be changed together with these constants.
constexpr int kTracks = 20000;
constexpr int kPlaylists = 200;
constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 25;

namespace {

struct TBench {
  TBench() {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &classes);
    instance->Initialize();
    instance->GetFactory()->RegisterAudioFileExtension(QStringLiteral("mp3"));
    WriteLibrary();
    WriteFolder();
  }
  ~TBench() { instance->Finalize(); }

  void WriteLibrary() {
    QFile out(library);
    out.open(QIODevice::WriteOnly);
    out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST "
              "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n"
              "\t<key>Major Version</key><integer>1</integer>\n\t<key>Tracks</key>\n\t<dict>\n");
    for (int id = 1; id <= kTracks; ++id) {
      const QString track = QStringLiteral(
          "\t\t<key>%1</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>%1</integer>\n"
          "\t\t\t<key>Name</key><string>Song number %1 of the library</string>\n"
          "\t\t\t<key>Artist</key><string>Artist %2</string>\n\t\t\t<key>Album Artist</key><string>Artist %2</string>\n"
          "\t\t\t<key>Album</key><string>Album %3</string>\n\t\t\t<key>Genre</key><string>Genre %4</string>\n"
          "\t\t\t<key>Kind</key><string>MPEG audio file</string>\n\t\t\t<key>Size</key><integer>7340032</integer>\n"
          "\t\t\t<key>Total Time</key><integer>%5</integer>\n\t\t\t<key>Disc Number</key><integer>1</integer>\n"
          "\t\t\t<key>Disc Count</key><integer>1</integer>\n\t\t\t<key>Track Number</key><integer>%6</integer>\n"
          "\t\t\t<key>Track Count</key><integer>12</integer>\n\t\t\t<key>Year</key><integer>1999</integer>\n"
          "\t\t\t<key>Date Modified</key><date>2020-01-01T10:00:00Z</date>\n"
          "\t\t\t<key>Date Added</key><date>2020-01-01T10:00:00Z</date>\n"
          "\t\t\t<key>Bit Rate</key><integer>320</integer>\n\t\t\t<key>Sample Rate</key><integer>44100</integer>\n"
          "\t\t\t<key>Play Count</key><integer>12</integer>\n"
          "\t\t\t<key>Persistent ID</key><string>%7</string>\n\t\t\t<key>Track Type</key><string>File</string>\n"
          "\t\t\t<key>Location</key><string>file://localhost/C:/Users/Station/Music/iTunes/iTunes%%20Media/"
          "Music/Artist%%20%2/Album%%20%3/%6%%20Song%%20number%%20%1.mp3</string>\n"
          "\t\t\t<key>File Folder Count</key><integer>5</integer>\n"
          "\t\t\t<key>Library Folder Count</key><integer>1</integer>\n\t\t</dict>\n");
      // The different divisors spread the tracks over 1,500 artists, 1,700 albums and 40 genres.
      // Track 1501 gets artist 1, album 1501, genre 21, a total time of 181501, track number 2 and
      // the persistent ID 00000000000005DD, its number as 16 hexadecimal digits.
      out.write(track.arg(id)
                    .arg(id % 1500)
                    .arg(id % 1700)
                    .arg(id % 40)
                    .arg(180000 + id % 60000)
                    .arg(id % 12 + 1)
                    .arg(QStringLiteral("%1").arg(id, 16, 16, QLatin1Char('0')).toUpper())
                    .toUtf8());
    }
    out.write("\t</dict>\n\t<key>Playlists</key>\n\t<array>\n");
    for (int p = 1; p <= kPlaylists; ++p) {
      out.write(QStringLiteral("\t\t<dict>\n\t\t\t<key>Name</key><string>Playlist %1</string>\n"
                               "\t\t\t<key>Playlist ID</key><integer>%2</integer>\n"
                               "\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n")
                    .arg(p)
                    .arg(100000 + p)
                    .toUtf8());
      // Each playlist gets 20000 / 200 = 100 entries, 101 track IDs apart, so none repeats within
      // a playlist. Playlist 1 runs from 38 to 10037. The remainder plus 1 keeps each ID within 1
      // to 20000, the range written above, so every entry refers to an existing track.
      for (int t = 0; t < kTracks / kPlaylists; ++t)
        out.write(QStringLiteral("\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>%1</integer>\n\t\t\t\t</dict>\n")
                      .arg((p * 37 + t * 101) % kTracks + 1)
                      .toUtf8());
      out.write("\t\t\t</array>\n\t\t</dict>\n");
    }
    out.write("\t</array>\n</dict>\n</plist>\n");
  }

  // One small MP3, hard-linked under every name.
  void WriteFolder() {
    const QString wav = root.filePath(QStringLiteral("tone.wav")), mp3 = root.filePath(QStringLiteral("tone.mp3"));
    // The second command runs only if sox returned 0, since lame reads the WAV file that sox
    // writes.
    if (QProcess::execute(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "1", wav, "synth", "0.2", "sine", "440"}) != 0 ||
        QProcess::execute(QStringLiteral("lame"), {"--quiet", wav, mp3}) != 0)
      std::fprintf(stderr, "sox and lame are needed\n");
    for (int f = 0; f < kFolders; ++f) {
      const QString dir = folder + QStringLiteral("/Folder %1").arg(f, 3, 10, QLatin1Char('0'));
      QDir().mkpath(dir);
      // Hard links need one file system, which holds here because the MP3 and the folders both lie
      // under root. The names are separate directory entries, but the sound data is stored once.
      for (int i = 0; i < kFilesPerFolder; ++i)
        ::link(QFile::encodeName(mp3).constData(),
               QFile::encodeName(dir + QStringLiteral("/Song %1.mp3").arg(i)).constData());
    }
  }

  Ref<TOnTheFlyDatabase> Folder(bool cached) {
    const auto db = CreateObject<TOnTheFlyDatabase>(instance);
    db->SetDirectory(folder);
    db->SetCached(cached);
    return db;
  }
  // The lines reach the log a little later: the count once it no longer changes.
  int SettledAddedLines() {
    int count = AddedLines();
    // Ends when two counts 300 ms apart agree: 4900, 5000, 5000 returns 5000 after two waits. Even
    // a quiet log costs one wait, so this belongs outside the timed loops.
    for (;;) {
      QThread::msleep(300);
      const int now = AddedLines();
      if (now == count) return count;
      count = now;
    }
  }
  int AddedLines() {
    const Ref<ILogEntryList> entries = dynamic_cast<IInstanceServices&>(*instance).GetLogger()->GetEntries();
    int added = 0;
    // Goes through the whole log of the instance, earlier benchmarks included, so only the
    // difference of two counts says anything about one step. The prefix must match the logged
    // wording exactly, or the count stays 0.
    for (int i = 0; i < entries->GetCount(); ++i)
      if (entries->GetItem(i)->GetMessage().startsWith(QStringLiteral("Adding to database: "))) ++added;
    return added;
  }

  // Must stay ahead of library and folder, whose initializers call root.filePath(). Being first,
  // it is also destroyed last, so the directory is removed only after the instance has been
  // finalized and released.
  QTemporaryDir root;
  TModuleClassList classes{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass()};
  Ref<TInstanceData> instance;
  const QString library = root.filePath(QStringLiteral("iTunes Music Library.xml"));
  const QString folder = root.filePath(QStringLiteral("music"));
  long peakKB = 0;
  // Stays at -1 if the rescan benchmark did not run, which sets it apart from the goal of 0.
  int rescanItems = -1;
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

void BM_iTunesConnect(benchmark::State& state) {
  TBench& b = Bench();
  for (auto _ : state) {
    // The reset comes before the database is created and the peak is read straight after the
    // connect, so that a higher peak from writing the test files does not count.
    ResetPeak();
    const auto db = CreateObject<TiTunesDatabase>(b.instance);
    db->SetFilename(b.library);
    db->SetActiveSync();
    b.peakKB = PeakKB();
  }
}

void BM_FolderFirstScan(benchmark::State& state) {
  TBench& b = Bench();
  for (auto _ : state) b.Folder(false)->SetActiveSync();
}

void BM_FolderRescanUnchanged(benchmark::State& state) {
  TBench& b = Bench();
  const auto db = b.Folder(false);
  // The first scan runs before the timed loop, and its log lines must have settled before they are
  // counted, or late ones would pass for items of the rescan. With 5000 lines before and 5000
  // after, rescanItems is 0.
  db->SetActiveSync();
  const int before = b.SettledAddedLines();
  for (auto _ : state) db->Rescan();
  b.rescanItems = b.SettledAddedLines() - before;
}

void BM_FolderConnectFromCache(benchmark::State& state) {
  TBench& b = Bench();
  b.Folder(true)->SetActiveSync();  // writes the cache
  for (auto _ : state) b.Folder(true)->SetActiveSync();
}

// A fixed iteration count becomes part of the reported name, as "/iterations:1". The look-ups in
// main use that full name and must change with it.
BENCHMARK(BM_iTunesConnect)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FolderFirstScan)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FolderRescanUnchanged)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FolderConnectFromCache)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace velora

int main(int argc, char** argv) {
  return velora::bench::RunBenchmarks(argc, argv, [](const velora::bench::TFigureReporter& r) {
    velora::TBench& b = velora::Bench();
    // The shift gives 1048576 bytes to the megabyte, so a file of 26214400 bytes prints as 25.0
    // MB.
    std::printf("iTunes library: %.1f MB\n", double(QFileInfo(b.library).size()) / (1 << 20));
    std::printf("iTunes connect, 20,000 tracks and 200 playlists: %.0f ms (goal under 3000), peak memory %.0f MB "
                "(goal under 300)\n",
                r.CpuTime("BM_iTunesConnect/iterations:1"), double(b.peakKB) / 1024);
    std::printf("Folder of 5,000 files: first scan %.0f ms, rescan without changes %.0f ms (items made: %d, "
                "goal 0), connect from the cache %.0f ms\n",
                r.CpuTime("BM_FolderFirstScan/iterations:1"), r.CpuTime("BM_FolderRescanUnchanged/iterations:1"),
                b.rescanItems, r.CpuTime("BM_FolderConnectFromCache/iterations:1"));
  });
}
