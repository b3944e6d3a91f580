// The audio devices page on a large studio: 8 playlists of 8 players (playback and PFL each),
// 48 carts and 4 regions, every channel with its region channels (about 1000 nodes). Measured:
// the time to build and show the page, and the time from choosing a device for a channel to the
// repainted tree, medians of 20 runs each (aims: build under 200 ms, a choice under 30 ms).
// Runs on any display (QT_QPA_PLATFORM=offscreen by default).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstdio>
#include <vector>

#include "application/audio_device_config.h"
#include "application/device_fixtures.h"
#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "bench_config.h"
#include "bench_support.h"
#include "gui/audio_devices_config_page.h"
#include "model/core_module.h"

using namespace velora;

namespace {

constexpr int kRuns = 20;

void AddStudioNodes(IAudioDeviceConfig& config) {
  const QString playback = QString::fromLatin1(IPlaybackDevice::IID);
  for (int p = 0; p < 8; ++p)
    for (int n = 0; n < 8; ++n) {
      const QString id = QStringLiteral("Player%1_%2").arg(p).arg(n);
      const QString path = QStringLiteral("Playlist %1\\Player %2\\").arg(p + 1).arg(n + 1);
      config.AddNode(adtPlayback, 1, id, kDefaultDeviceNode, path + QStringLiteral("Playback"),
                     playback, true, false);
      config.AddNode(adtPlayback, 1, id + QStringLiteral("_PFL"), kDefaultPFLDeviceNode,
                     path + QStringLiteral("PFL"), playback, true, true);
    }
  for (int c = 0; c < 48; ++c)
    config.AddNode(adtPlayback, 2, QStringLiteral("Cart%1").arg(c), kDefaultDeviceNode,
                   QStringLiteral("Cartwall\\Cart %1").arg(c + 1), playback, true, false);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir root;
  bench::PrepareRegionsConfig(root.path(), 4);
  static const TModuleClassList classes{&TCoreModule::ModuleClass()};
  Ref<TInstanceData> instance =
      TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &classes);
  instance->Initialize();
  auto& services = dynamic_cast<IInstanceServices&>(*instance);
  for (int d = 1; d <= 6; ++d)
    services.GetPlaybackDevices()->Add(test::PlaybackDevice(
        QStringLiteral("card%1").arg(d), QStringLiteral("Sound card %1").arg(d)));
  services.UpdateDevices();
  AddStudioNodes(*services.GetDeviceConfig());

  std::vector<double> build, choice;
  int nodes = 0;
  for (int run = 0; run < kRuns; ++run) {
    QElapsedTimer timer;
    timer.start();
    auto* page = new TAudioDevicesConfigPageForm(nullptr, instance, false);
    page->resize(900, 700);
    page->show();
    QApplication::processEvents();
    build.push_back(bench::ElapsedMs(timer));
    nodes = 0;
    for (QTreeWidgetItemIterator it(page->Tree()); *it; ++it) ++nodes;
    for (int pick = 0; pick < kRuns; ++pick) {
      timer.restart();
      page->AssignDevice(adtPlayback, QStringLiteral("Player%1_%2").arg(pick % 8).arg(pick / 8 % 8),
                         QStringLiteral("card%1").arg(pick % 6 + 1));
      page->Tree()->viewport()->repaint();
      QApplication::processEvents();
      choice.push_back(bench::ElapsedMs(timer));
    }
    delete page;
    QApplication::processEvents();
  }
  instance->Finalize();
  std::printf(
      "audio devices page, 8 playlists x 8 players, 48 carts, 4 regions: %d tree rows (median of "
      "%d)\n",
      nodes, kRuns);
  std::printf("  build and show:             %.1f ms (aim < 200 ms)\n", bench::Median(build));
  std::printf("  choose a device, repainted: %.2f ms (aim < 30 ms)\n", bench::Median(choice));
  return 0;
}
