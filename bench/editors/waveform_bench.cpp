// The waveform control on a three-hour WAV whose blocks are already in "peakdata.db": the time
// from SetItem to the first complete 1000 x 140 picture, one zoom step at levels 1, 64 and 4096
// (data and drawing), and a position tick that moves the line. Goals: the first picture under
// 100 ms, every later frame under 16 ms. Runs on any display (QT_QPA_PLATFORM=offscreen by default).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>

#include "audiolib/fixtures.h"
#include "bench_instance.h"
#include "editors/core_gui_module.h"
#include "editors/waveform/waveform_display.h"
#include "framework/sql_access.h"
#include "model/file_item.h"

using namespace velora;
namespace fx = velora::audio::fixtures;

namespace {

constexpr double kDuration = 3 * 3600;

double Ms(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

Ref<IPlaylistItem> NewItem(const Ref<IInstanceData>& instance, const std::string& path) {
  auto item = CreateObject<TFilePlaylistItem>(instance);
  item->SetFilename(QString::fromStdString(path));
  item->SetDuration(kDuration);
  return item;
}

// Updates until the analyzer has every visible column (it reports the rest with "DATA_READY").
bool AwaitComplete(TWaveformDisplay& display, double seconds) {
  return bench::SpinUntil(
      [&] {
        QApplication::processEvents();
        display.UpdatePicture();
        return !display.IncompleteData();
      },
      seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The root folder holds "peakdata.db", so it has to exist.
  bench::TBenchInstance bench({.modules = {&TCoreGUIModule::ModuleClass()},
                               .prepare = [](const QString& root) { QDir().mkpath(root); }});
  const std::string path = bench.File("three-hours.wav");
  std::printf("making a three-hour WAV (8 kHz mono) with sox...\n");
  fx::MakeSine(path, fx::Format::Wav, {.seconds = kDuration, .rate = 8000, .channels = 1, .frequency = 220});

  // Analyse once down to zoom 64, so that every block worth storing is stored (finer levels of
  // detail are never stored: their blocks are shorter than the cache threshold).
  {
    TWaveformDisplay display(nullptr, bench.instance);
    display.resize(1000, 140);
    display.SetItem(NewItem(bench.instance, path));
    QElapsedTimer analysis;
    analysis.start();
    if (!AwaitComplete(display, 600)) return std::printf("the analysis did not finish\n"), 1;
    for (int level = 1; level < 64; level *= 2) {
      display.ZoomIn(500);
      if (!AwaitComplete(display, 600)) return std::printf("the analysis did not finish\n"), 1;
    }
    std::printf("analysis down to zoom 64: %.0f ms\n", Ms(analysis));
    // The worker stores what it computed after handing it over; give it a moment.
    bench::SpinUntil([] { return false; }, 2.0);
  }
  {
    auto db = CreateSQLConnection(QStringLiteral("Database=") + bench.dir.path() +
                                  QStringLiteral("/root/peakdata.db;DriverID=SQLite"));
    auto rows = db->PrepareStatement(QStringLiteral("SELECT level, COUNT(*) FROM peakdata2 GROUP BY level"))
                    ->ExecuteQueryPrepared();
    std::printf("stored blocks by level:");
    while (rows->Next()) std::printf(" %lld:%lld", (long long)rows->GetInt(1), (long long)rows->GetInt(2));
    std::printf("\n");
  }

  TWaveformDisplay display(nullptr, bench.instance);
  display.resize(1000, 140);
  double position = 3600;
  display.OnGetPosition = [&] { return position; };
  QElapsedTimer timer;
  timer.start();
  display.SetItem(NewItem(bench.instance, path));
  display.UpdatePicture();
  const bool atOnce = !display.IncompleteData();
  const bool complete = atOnce || AwaitComplete(display, 60);
  std::printf("SetItem to the first complete picture: %.2f ms (%s)  goal < 100 ms\n", Ms(timer),
              atOnce ? "from the cache at once" : complete ? "after analysis" : "incomplete");

  for (const int level : {1, 64, 4096}) {
    display.ZoomOutFull();
    while (display.ZoomLevel() < level) display.ZoomIn(500);
    AwaitComplete(display, 60);
    std::vector<double> frames;
    for (int i = 0; i < 9; ++i) {
      // Away from the level and back again around the same point: each step needs new data and a
      // new picture (the deepest level can only be left outwards).
      const bool away = i % 2 == 0;
      const bool in = level < TWaveformDisplay::kMaxZoom ? away : !away;
      QElapsedTimer step;
      step.start();
      if (in)
        display.ZoomIn(500);
      else
        display.ZoomOut(500);
      display.UpdatePicture();
      frames.push_back(Ms(step));
    }
    std::printf("zoom step at level %4d: median %.2f ms, worst %.2f ms  goal < 16 ms\n", level,
                bench::Median(frames), *std::max_element(frames.begin(), frames.end()));
  }

  display.ZoomOutFull();
  display.UpdatePicture();
  std::vector<double> ticks;
  const double pixel = kDuration / 1000;
  for (int i = 0; i < 50; ++i) {
    position += pixel;
    QElapsedTimer tick;
    tick.start();
    display.PollPosition();
    display.UpdatePicture();
    ticks.push_back(Ms(tick));
  }
  std::printf("position tick moving the line: median %.2f ms, worst %.2f ms  goal < 16 ms\n", bench::Median(ticks),
              *std::max_element(ticks.begin(), ticks.end()));
  return 0;
}
