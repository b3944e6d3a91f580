// A SAM4 song list of 20,000 lines (newer layout) against a music database of 20,000 items in an
// SQLite file, every file of the list known to it. Each line costs one reverse look-up, which the
// import cannot avoid; the rest (reading the line, cloning and comparing the item) should add
// little: goal at most 1.3 times the look-ups alone.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "application/factory.h"
#include "application/instance_data.h"
#include "bench_figures.h"
#include "exchange/exchange_module.h"
#include "exchange/library_imports.h"
#include "framework/sql_access.h"
#include "model/core_module.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_schema.h"
#include "bench_library.h"

namespace velora {

constexpr int kItems = 20000;

namespace {

struct TBench {
  TBench() {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &classes);
    instance->Initialize();
    database = bench::CreateBenchLibrary(instance, root.path());
    QFile list(samList);
    list.open(QIODevice::WriteOnly);
    list.write("songID,artist,title" + QByteArray(",x").repeated(47) + "\r\n");
    for (int i = 0; i < kItems; ++i) {
      const QString name = root.filePath(QStringLiteral("song%1.mp3").arg(i));
      files << name;
      Ref<IFilePlaylistItem> item = instance->GetFactory()->CreateFilePlaylistItem(name, {});
      item->SetTitle(QStringLiteral("Song %1").arg(i));
      item->SetArtist(QStringLiteral("Artist %1").arg(i % 300));
      item->SetDuration(180 + i % 60);
      database->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"));
      // Every line changes its item: new title and cue points, an album.
      QStringList fields(50);
      fields[0] = QString::number(i);
      fields[1] = QStringLiteral("Artist %1").arg(i % 300);
      fields[2] = QStringLiteral("\"Song %1, remastered\"").arg(i);
      fields[6] = name;
      fields[21] = QStringLiteral("Album %1").arg(i % 50);
      fields[41] = QStringLiteral("c=%1&i=4000&f=170000").arg(100 + i % 900);
      list.write(fields.join(u',').toUtf8() + "\r\n");
    }
  }
  ~TBench() {
    database.reset();
    instance->Finalize();
  }

  QTemporaryDir root;
  TModuleClassList classes{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass()};
  Ref<TInstanceData> instance;
  Ref<TDBConnectionLite> database;
  QStringList files;
  const QString samList = root.filePath(QStringLiteral("songs.csv"));
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

void BM_ReverseLookups(benchmark::State& state) {
  TBench& b = Bench();
  for (auto _ : state)
    for (const QString& file : b.files)
      if (!b.database->ReverseLookup(file)) state.SkipWithError("a file was not found");
}

void BM_SAM4NewImport(benchmark::State& state) {
  TBench& b = Bench();
  for (auto _ : state) {
    Ref<IPlaylist> modified = b.instance->GetFactory()->CreatePlaylist();
    Ref<IPlaylist> added = b.instance->GetFactory()->CreatePlaylist();
    CreateObject<TSAM4NewDBImporter>(b.instance)->ImportFile(b.database, b.samList, modified, added, nullptr);
    if (modified->GetCount() != kItems) state.SkipWithError("not every item was changed");
  }
}

BENCHMARK(BM_ReverseLookups)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SAM4NewImport)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace velora

int main(int argc, char** argv) {
  return velora::bench::RunBenchmarks(argc, argv, [](const velora::bench::TFigureReporter& r) {
    const double lookups = r.CpuTime("BM_ReverseLookups/iterations:1");
    const double imported = r.CpuTime("BM_SAM4NewImport/iterations:1");
    if (imported > 0)
      std::printf("SAM4New import: %.1f us per line\n", imported * 1000.0 / velora::kItems);
    if (lookups > 0 && imported > 0)
      std::printf("SAM4New import of 20,000 lines / 20,000 reverse look-ups: %.2f (goal at most 1.3)\n",
                  imported / lookups);
  });
}
