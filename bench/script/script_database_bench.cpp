// A search through the script database: the script's "SearchItems" adds 50 items (file items with
// a title and an artist) to the result, and the database names each of them as its own. 1,000
// searches (VELORA_BENCH_SEARCHES) in five rounds, each into a new list; time per search (wall
// and CPU of the process, medians of the rounds) and per item printed. Each round is paired with
// C++ making the same 50 items into a new list, so that the ratio tells what the script and the
// database's way to it add to the items' own cost.
#include <cstdio>
#include <vector>

#include "model/file_item.h"
#include "model/playlist.h"
#include "scripting/script_database.h"
#include "scripting_bench_instance.h"

using namespace velora;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int searches = bench::EnvInt("VELORA_BENCH_SEARCHES", 1000);
  constexpr int kRounds = 5, kItems = 50;
  const int perRound = std::max(1, searches / kRounds);

  bench::TScriptingBenchInstance b([](const QString& root) {
    bench::TScriptingBenchInstance::WriteText(
        root + QStringLiteral("Scripts/search.vrs"),
        QStringLiteral("procedure Connect; begin end;\n"
                       "procedure SearchItems(text: string; list: IPlaylist);\n"
                       "var i: integer; item: IPlaylistItem;\nbegin\n"
                       "  for i := 1 to %1 do begin\n"
                       "    item := Factory.CreateFilePlaylistItem('/music/' + text + IntToStr(i) + '.wav', []);\n"
                       "    item.SetTitle(text + ' ' + IntToStr(i));\n"
                       "    item.SetArtist('Artist ' + IntToStr(i mod 7));\n"
                       "    list.Add(item);\n  end;\nend;\n")
            .arg(kItems));
  });
  auto database = CreateObject<scripting::TScriptDatabase>(b.instance);
  database->SetFilename(QStringLiteral("search.vrs"));
  database->SetActive(true);
  if (!bench::PumpUntil([&] { return database->GetState() == TDatabaseState::dsConnected; }, 10)) {
    std::fprintf(stderr, "the script database did not connect: %s\n", qPrintable(database->GetErrorMessage()));
    return 1;
  }

  // One search to warm up, and to check what a search gives.
  {
    Ref<IPlaylist> result = FactoryOf(b.instance).CreatePlaylist();
    database->SearchItems(QStringLiteral("warm"), {}, result);
    if (result->GetCount() != kItems || result->GetItem(0)->GetDatabase() != QStringLiteral("script:search.vrs")) {
      std::fprintf(stderr, "the search gave %d items\n", result->GetCount());
      return 1;
    }
  }
  std::vector<double> wall, cpu, native;
  for (int round = 0; round < kRounds; ++round) {
    const double w0 = bench::WallSeconds(), c0 = bench::ProcessCpuSeconds();
    for (int i = 0; i < perRound; ++i) {
      Ref<IPlaylist> result = FactoryOf(b.instance).CreatePlaylist();
      database->SearchItems(QStringLiteral("song"), {}, result);
      if (result->GetCount() != kItems) {
        std::fprintf(stderr, "a search gave %d items\n", result->GetCount());
        return 1;
      }
    }
    wall.push_back((bench::WallSeconds() - w0) / perRound);
    cpu.push_back((bench::ProcessCpuSeconds() - c0) / perRound);

    const double n0 = bench::ProcessCpuSeconds();
    for (int i = 0; i < perRound; ++i) {
      Ref<IPlaylist> result = FactoryOf(b.instance).CreatePlaylist();
      const QString text = QStringLiteral("song");
      for (int n = 1; n <= kItems; ++n) {
        Ref<IFilePlaylistItem> item = FactoryOf(b.instance).CreateFilePlaylistItem(
            QStringLiteral("/music/") + text + QString::number(n) + QStringLiteral(".wav"), {});
        item->SetTitle(text + QLatin1Char(' ') + QString::number(n));
        item->SetArtist(QStringLiteral("Artist ") + QString::number(n % 7));
        result->Add(item);
      }
      if (result->GetCount() != kItems) return 1;
    }
    native.push_back((bench::ProcessCpuSeconds() - n0) / perRound);
  }
  std::printf("processor: %s, load average %.2f\n", bench::ProcessorModel().c_str(), bench::LoadAverage());
  std::printf("%d searches of %d items each through the script database, %d rounds\n", perRound * kRounds, kItems,
              kRounds);
  std::printf("time per search, medians: wall %.3f ms, CPU %.3f ms (%.2f us CPU per item)\n", bench::Median(wall) * 1e3,
              bench::Median(cpu) * 1e3, bench::Median(cpu) * 1e6 / kItems);
  bench::PrintComparison("CPU per search, script database", cpu, "C++ making the same items", native);
  database->SetActive(false);
  database.reset();
  return 0;
}
