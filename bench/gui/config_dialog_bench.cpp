// The configuration dialog over a root folder with 4 playlists of 4 players, 4 serial ports and
// every page of the instance's own settings: the time to create and show the dialog and the time
// of saving everything, medians of 20 runs each (aims: show under 300 ms, save under 100 ms).
// Runs on any display (QT_QPA_PLATFORM=offscreen by default).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "bench_support.h"
#include "gui/config_dialog.h"
#include "gui/config_page_form.h"
#include "gui/core_config_pages.h"
#include "model/core_module.h"

using namespace velora;

namespace {

constexpr int kRuns = 20;

double Ms(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

void Prepare(const QString& root) {
  QDir().mkpath(root + QStringLiteral("/config"));
  Ref<IConfiguration> config = CreateIniFileConfiguration(root + QStringLiteral("/config/"));
  config->WriteInteger(ccMain, QStringLiteral("General"), QStringLiteral("PlaylistCount"), 4);
  for (int p = 0; p < 4; ++p)
    config->WriteInteger(ccMain, QStringLiteral("Playlist%1").arg(p), QStringLiteral("PlayerCount"), 4);
  // Four ports, each named by a device that exists.
  for (int n = 1; n <= 4; ++n)
    config->WriteString(ccSerial, QStringLiteral("COM%1").arg(n), QStringLiteral("Device"), QStringLiteral("/dev/null"));
  config->Flush();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir root;
  Prepare(root.path());
  static const TModuleClassList classes{&TCoreModule::ModuleClass()};
  Ref<TInstanceData> instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &classes);
  instance->Initialize();
  for (const TModuleAttribute& page : CoreConfigPageAttributes())
    instance->GetFactory()->RegisterClass(page.ID, page.CreateAdapter(), page.Priority);
  // Not a fresh installation: no import question.
  instance->GetConfig()->WriteString(ccMain, QStringLiteral("Bench"), QStringLiteral("Run"), QStringLiteral("yes"));

  std::vector<double> show, save;
  size_t pages = 0;
  for (int run = 0; run < kRuns; ++run) {
    QElapsedTimer timer;
    timer.start();
    auto* dialog = new TConfigForm(instance);
    dialog->show();
    QApplication::processEvents();
    show.push_back(Ms(timer));
    pages = dialog->Pages().size();
    timer.restart();
    dialog->SaveAll();
    save.push_back(Ms(timer));
    delete dialog;
    QApplication::processEvents();
  }
  instance->Finalize();
  std::printf("configuration dialog, %zu pages, 4 playlists x 4 players, 4 serial ports (median of %d)\n", pages, kRuns);
  std::printf("  create and show: %.1f ms (aim < 300 ms)\n", bench::Median(show));
  std::printf("  save all:        %.1f ms (aim < 100 ms)\n", bench::Median(save));
  return 0;
}
