// The cart wall's General configuration page at height 16 with 4 regions: typing the grid width
// 16 (the keystroke "6" after "1"), which has the cart wall module register the nodes of 256 carts
// and their region nodes again. Measured: the time from the keystroke until the page has settled,
// median of 20 (aim: under 30 ms). Runs on any display (QT_QPA_PLATFORM=offscreen by default).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <vector>

#include "application/audio_device_config.h"
#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "bench_config.h"
#include "bench_support.h"
#include "model/core_module.h"
#include "playout/cartwall_module.h"
#include "playout_ui/cartwall/cartwall_config_pages.h"

using namespace velora;

namespace {

constexpr int kRuns = 20;

int PlaybackNodes(const Ref<IInstanceData>& instance) {
  auto* config = dynamic_cast<TAudioDeviceConfig*>(dynamic_cast<IInstanceServices&>(*instance).GetDeviceConfig().get());
  return config ? config->GetTypeDeviceInfo(adtPlayback).Nodes.Count() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir root;
  bench::PrepareRegionsConfig(root.path(), 4, [](IConfiguration& config) {
    config.WriteInteger(ccMain, QStringLiteral("Cartwall"), QStringLiteral("PlayerCountY"), 16);
  });
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TCartwallModule::ModuleClass()};
  Ref<TInstanceData> instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &classes);
  instance->Initialize();

  auto* page = new TCartwallGeneralConfigPageForm(nullptr, instance, false);
  page->show();
  QApplication::processEvents();
  auto* width = page->findChild<QLineEdit*>(QStringLiteral("edPlayerCountX"));
  if (!width) {
    std::fprintf(stderr, "no width field\n");
    return 1;
  }
  width->setFocus();
  std::vector<double> keystroke;
  for (int run = 0; run < kRuns; ++run) {
    width->selectAll();
    QTest::keyClick(width, Qt::Key_1);
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(width, Qt::Key_6);
    QApplication::processEvents();
    keystroke.push_back(bench::ElapsedMs(timer));
  }
  const int nodes = PlaybackNodes(instance);
  delete page;
  instance->Finalize();
  std::printf("cart wall General page, grid 16 x 16, 4 regions: %d playback nodes (median of %d)\n", nodes, kRuns);
  std::printf("  keystroke of the width 16, settled: %.2f ms (aim < 30 ms)\n", bench::Median(keystroke));
  return 0;
}
