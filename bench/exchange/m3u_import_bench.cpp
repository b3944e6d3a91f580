// Importing M3U files. An M3U of 500 MP3 file lines imported with every import task, against
// inserting the same 500 files into a playlist with InsertFilesEx: the format should add nothing
// to the file import itself (goal: ratio at most 1.05). And 10,000 "#Velora ID" lines looked up
// in a database of the tests, timed per line.
#include <benchmark/benchmark.h>

#include <QFile>
#include <cstdio>

#include "application/database_list.h"
#include "application/factory.h"
#include "audiolib/fixtures.h"
#include "bench_figures.h"
#include "bench_instance.h"
#include "exchange/exchange_module.h"
#include "exchange/item_database.h"
#include "framework/string_list.h"
#include "model/playlist.h"
#include "model/playlist_storage.h"

namespace velora {
namespace {

// Writes two M3U lists into the folder of a bench instance and times their import through the
// "M3U" importer. TBench holds the instance, the lists and a filled test database; Bench() builds
// it on the first call and the three benchmarks share it. RunBenchmarks then hands the times to
// the lambda in main, which prints the ratio and the time per ID line.
constexpr int kFiles = 500;
constexpr int kIDLines = 10000;

void Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // QFile::write returns the bytes written, or -1 on failure, so a short write ends the program as
  // a failed one does.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) std::abort();
}

struct TBench {
  TBench() : engine(Options()) {
    const std::string master = engine.File("master.mp3");
    audio::fixtures::SineSpec spec;
    spec.seconds = 2;
    audio::fixtures::MakeSine(master, audio::fixtures::Format::Mp3Cbr, spec);
    files = TStringsAdapter::Create();
    QByteArray m3u = "#EXTM3U\r\n";
    for (int i = 0; i < kFiles; ++i) {
      const QString path = QString::fromStdString(engine.File("song" + std::to_string(i) + ".mp3"));
      QFile::copy(QString::fromStdString(master), path);
      // The path goes into both lists in the same step, so the two routes handle the same files in
      // the same order.
      files->Add(path);
      m3u += path.toUtf8() + "\r\n";
    }
    filesM3U = QString::fromStdString(engine.File("files.m3u"));
    Write(filesM3U, m3u);

    database = CreateObject<test::TPlainItemDatabase>(engine.instance);
    database->uniqueID = QStringLiteral("bench");
    QByteArray ids;
    for (int i = 0; i < kIDLines; ++i) {
      // The IDs repeat after 1,000 lines and the items are stored on the first pass only: i = 2345
      // asks for "345", which was put in at i = 345.
      const QString id = QString::number(i % 1000);
      if (i < 1000) database->Put(id, {}, QStringLiteral("Item ") + id);
      ids += "#Velora ID " + id.toUtf8() + "\r\n";
    }
    engine.instance->GetDatabases()->Add(std::dynamic_pointer_cast<IDatabase>(database));
    idM3U = QString::fromStdString(engine.File("ids.m3u"));
    Write(idM3U, ids);
    // Both routes read the files once before any is timed, so neither pays for the cold cache.
    Factory().CreatePlaylist()->InsertFilesEx(0, files, kAllFileImportTasks, nullptr);
  }
  static bench::TBenchInstanceOptions Options() {
    bench::TBenchInstanceOptions options;
    options.modules = {&TPlaylistFilesModule::ModuleClass()};
    return options;
  }
  IFactory& Factory() { return *engine.instance->GetFactory(); }

  // Declared first, so it is built before the other members and destroyed after them.
  bench::TBenchInstance engine;
  Ref<IStrings> files;
  QString filesM3U, idM3U;
  Ref<test::TPlainItemDatabase> database;
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

Ref<IPlaylistImporter> M3UImporter() {
  return std::dynamic_pointer_cast<IPlaylistImporter>(
      Bench().Factory().CreateObjectByClassID(QString::fromLatin1(IPlaylistImporter::IID), QStringLiteral("M3U")));
}

void BM_M3UFiles(benchmark::State& state) {
  // Fetching the importer here also builds the fixture if need be, which keeps the setup out of
  // the timed loop.
  Ref<IPlaylistImporter> importer = M3UImporter();
  for (auto _ : state) {
    Ref<IPlaylist> list = importer->LoadPlaylist(Bench().filesM3U, nullptr, kAllFileImportTasks, nullptr);
    if (list->GetCount() != kFiles) state.SkipWithError("not every file was imported");
  }
}

void BM_InsertFilesEx(benchmark::State& state) {
  for (auto _ : state) {
    Ref<IPlaylist> list = Bench().Factory().CreatePlaylist();
    list->InsertFilesEx(0, Bench().files, kAllFileImportTasks, nullptr);
    if (list->GetCount() != kFiles) state.SkipWithError("not every file was inserted");
  }
}

void BM_M3UIDs(benchmark::State& state) {
  Ref<IPlaylistImporter> importer = M3UImporter();
  for (auto _ : state) {
    Ref<IPlaylist> list = importer->LoadPlaylist(Bench().idM3U, nullptr, kAllFileImportTasks, nullptr);
    // Repeated IDs must each give an entry: 10,000 are expected, though only 1,000 different items
    // were stored.
    if (list->GetCount() != kIDLines) state.SkipWithError("not every ID was imported");
  }
}

BENCHMARK(BM_M3UFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertFilesEx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_M3UIDs)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velora

int main(int argc, char** argv) {
  return velora::bench::RunBenchmarks(argc, argv, [](const velora::bench::TFigureReporter& r) {
    const double m3u = r.CpuTime("BM_M3UFiles");
    const double insert = r.CpuTime("BM_InsertFilesEx");
    // The quotient needs both times above zero. With 210 ms against 200 ms it prints 1.050, just
    // on the goal.
    if (m3u > 0 && insert > 0)
      std::printf("M3U import / InsertFilesEx of %d MP3 files: %.3f (goal at most 1.05)\n", velora::kFiles,
                  m3u / insert);
    // The time is in milliseconds, so 1e3 turns it into microseconds: 50 ms for 10,000 lines
    // prints 5.00 us.
    if (const double ids = r.CpuTime("BM_M3UIDs"); ids > 0)
      std::printf("Time per \"#Velora ID\" line: %.2f us (%d lines)\n", ids * 1e3 / velora::kIDLines,
                  velora::kIDLines);
  });
}
