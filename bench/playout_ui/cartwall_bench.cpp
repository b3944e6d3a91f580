// The cart wall window with a page of 48 carts (8 x 6) all playing on the no-audio output in real
// time, on the offscreen platform, with the carts' progress bars and peak meters and the toolbar's
// waveform of the current cart shown. Every panel, meter and the waveform run their own 50 ms
// timers; a precise 50 ms timer of the bench reads the GUI thread's CPU time at each of its ticks,
// so the difference between two ticks is what the thread spent in that tick's window (timers,
// layout and painting into the offscreen backing store). Printed: the mean and 99th percentile of
// that time over VELORA_BENCH_SECONDS seconds (default 20; goal: 99th percentile under 10 ms), and
// the thread's share of one core over the whole run (goal: under 15 %).
// The carts' audio is made by sox in a temporary folder, removed at the end.
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

#include "application/ini_configuration.h"
#include "audiolib/fixtures.h"
#include "bench_instance.h"
#include "bench_support.h"
#include "editors/waveform/waveform_display.h"
#include "framework/message_queue.h"
#include "framework/work_in_flight.h"
#include "gui/peak_meter.h"
#include "gui/ui_startup_values.h"
#include "model/file_item.h"
#include "playout/cartwall_control.h"
#include "playout/cartwall_items.h"
#include "playout/cartwall_module.h"
#include "playout_ui/cartwall/cart_player_panel.h"
#include "playout_ui/cartwall/cartwall_form.h"
#include "playout_ui/cartwall/cartwall_page_view.h"

using namespace velora;

namespace {

constexpr int kColumns = 8, kRows = 6, kFiles = 8;

// Handles the window's pending events and waits for the engine's work the calls set off.
void Settle() {
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    bench::Settle();
  }
  QApplication::processEvents();
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t at = std::min(v.size() - 1, size_t(std::ceil(p * double(v.size()))) - 1);
  return v[at];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir runtime;
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  QApplication application(argc, argv);
  const int seconds = bench::EnvInt("VELORA_BENCH_SECONDS", 20);
  if (SkinCategory().isEmpty()) SetSkinCategory(QStringLiteral("skin"));

  QTemporaryDir audio;
  std::vector<std::string> files;
  try {
    for (int v = 0; v < kFiles; ++v) {
      files.push_back(audio.filePath(QStringLiteral("cart%1.wav").arg(v)).toStdString());
      audio::fixtures::ProgramSpec spec;
      spec.seconds = seconds + 15;
      spec.variant = v;
      audio::fixtures::MakeProgramWav(files.back(), spec);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the carts' audio could not be made: %s\n", e.what());
    return 1;
  }

  std::vector<double> ticks;
  double cpu = 0, wall = 0;
  QString failure;
  try {
    bench::TBenchInstanceOptions options;
    options.offline = false;
    options.modules = {&TCartwallModule::ModuleClass()};
    options.prepare = [](const QString& root) {
      Ref<IConfiguration> config = CreateIniFileConfiguration(root + QStringLiteral("/config/"));
      config->WriteString(QStringLiteral("Velora"), QStringLiteral("Cartwall"), QStringLiteral("PlayerCountX"),
                          QString::number(kColumns));
      config->WriteString(QStringLiteral("Velora"), QStringLiteral("Cartwall"), QStringLiteral("PlayerCountY"),
                          QString::number(kRows));
      config->WriteString(ccGUI, QStringLiteral("Cartwall"), QStringLiteral("PeakmeterVisible"), QStringLiteral("on"));
      config->WriteString(ccGUI, QStringLiteral("Cartwall"), QStringLiteral("WaveformVisible"), QStringLiteral("on"));
    };
    bench::TBenchInstance bench(options);
    Ref<TCartwallControl> control = TCartwallControl::Create(bench.instance);
    {
      Ref<ICartwallPageControl> page = control->GetActivePage();
      for (int i = 0; i < kColumns * kRows; ++i) {
        auto item = CreateObject<TFilePlaylistItem>(bench.instance);
        item->SetFilename(QString::fromStdString(files[size_t(i % kFiles)]));
        auto cart = CreateObject<TAudioCartwallItem>(bench.instance, item);
        cart->SetRect(QRect(QPoint(i % kColumns, i / kColumns), QSize(1, 1)));
        page->GetItems()->Add(cart);
      }
      Settle();

      TCartwallForm form(nullptr, bench.instance, false, control);
      form.resize(1280, 720);
      form.show();
      Settle();
      const auto& infos = form.PageForm()->ItemInfos();
      std::vector<Ref<ICartPlayerControl>> players;
      for (const auto& info : infos)
        if (info->Form()) players.push_back(info->Form()->Player());
      if (players.size() != size_t(kColumns * kRows))
        failure = QStringLiteral("the page shows %1 carts, not %2").arg(players.size()).arg(kColumns * kRows);
      const bool loaded = failure.isEmpty() && bench::SpinUntil(
                                                   [&] {
                                                     QApplication::processEvents();
                                                     return std::all_of(players.begin(), players.end(), [](auto& p) {
                                                       return p->GetState() == psLoaded || p->GetState() == psStopped;
                                                     });
                                                   },
                                                   30);
      if (failure.isEmpty() && !loaded) {
        failure = QStringLiteral("not every cart loaded:");
        for (auto& player : players) failure += QLatin1Char(' ') + TEnum<TPlayerState>::ToKey(player->GetState());
      }
      if (failure.isEmpty()) {
        for (auto& player : players) player->Play();
        const bool playing = bench::SpinUntil(
            [&] {
              QApplication::processEvents();
              return std::all_of(players.begin(), players.end(), [](auto& p) {
                Ref<ISourceControl> source = p->GetCurrentSourceControl();
                return p->GetState() == psPlaying && source && source->GetPosition() > 0;
              });
            },
            10);
        if (!playing) failure = QStringLiteral("not every cart played");
        if (!form.WaveformDisplay()->isVisible()) failure = QStringLiteral("the waveform is not shown");
        if (!infos.front()->Form()->Peakmeter()->isVisible()) failure = QStringLiteral("the peak meters are not shown");
      }
      if (failure.isEmpty()) {
        // A second of playing first: the waveform's analysis and the first paints are not a tick's work.
        QEventLoop warm;
        QTimer::singleShot(1000, &warm, &QEventLoop::quit);
        warm.exec();

        QEventLoop loop;
        QTimer sampler;
        sampler.setTimerType(Qt::PreciseTimer);
        sampler.setInterval(50);
        double last = bench::ThreadCpuSeconds();
        const double cpuStart = last, wallStart = bench::WallSeconds();
        QObject::connect(&sampler, &QTimer::timeout, [&] {
          const double now = bench::ThreadCpuSeconds();
          ticks.push_back((now - last) * 1000);
          last = now;
          if (int(ticks.size()) >= seconds * 20) loop.quit();
        });
        sampler.start();
        loop.exec();
        sampler.stop();
        cpu = bench::ThreadCpuSeconds() - cpuStart;
        wall = bench::WallSeconds() - wallStart;
        for (auto& player : players)
          if (player->GetState() == psPlaying) {
            Ref<ISourceControl> source = player->GetCurrentSourceControl();
            if (!source || source->GetPosition() <= 0) failure = QStringLiteral("a cart stopped moving");
          }
        for (auto& player : players) player->Stop();
        bench::SpinUntil(
            [&] {
              QApplication::processEvents();
              return std::none_of(players.begin(), players.end(), [](auto& p) {
                return p->GetState() == psPlaying || p->GetState() == psFading;
              });
            },
            30);
        WaitForNoWorkInFlight(std::chrono::seconds(30));
      }
    }
    control->Finalize();
    WaitForNoWorkInFlight(std::chrono::seconds(30));
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  StopMessageDelivery();
  if (!failure.isEmpty() || ticks.empty()) {
    std::fprintf(stderr, "%s\n", failure.isEmpty() ? "no tick ran" : qPrintable(failure));
    return 1;
  }
  const double mean = std::accumulate(ticks.begin(), ticks.end(), 0.0) / double(ticks.size());
  std::printf("Cart wall of %d playing carts (%dx%d) with progress bars, peak meters and waveform, %d ticks of 50 ms:\n",
              kColumns * kRows, kColumns, kRows, int(ticks.size()));
  std::printf("GUI thread time per 50 ms tick: mean %.3f ms, 99th percentile %.3f ms (goal: under 10 ms)\n", mean,
              Percentile(ticks, 0.99));
  std::printf("GUI thread share of one core: %.1f %% (goal: under 15 %%)\n", wall > 0 ? cpu / wall * 100 : 0.0);
  return 0;
}
