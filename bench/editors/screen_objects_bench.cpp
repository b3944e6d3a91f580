// Twenty screen objects on one form for 60 seconds (five time displays, three player countdowns,
// two 400x400 LED clocks, static texts, on-air displays and buttons): the share of one core that
// the GUI thread spends on them (aim: under 5 %), and the LED clock's paint time at 400x400,
// median of 200 paints (aim: under 2 ms). The player countdowns run without playing players here.
// VELORA_BENCH_SECONDS shortens the run. Runs on any display (QT_QPA_PLATFORM=offscreen by
// default).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "application/factory.h"
#include "application/instance_data.h"
#include "editors/core_gui_module.h"
#include "editors/led_clock.h"
#include "gui/tool_window.h"
#include "model/core_module.h"

using namespace velora;

namespace {

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int seconds = qEnvironmentVariableIsSet("VELORA_BENCH_SECONDS")
                          ? std::max(1, qEnvironmentVariableIntValue("VELORA_BENCH_SECONDS"))
                          : 60;
  QTemporaryDir root;
  QDir().mkpath(root.path() + QStringLiteral("/config"));
  static const TModuleClassList classes{&TCoreModule::ModuleClass(),
                                        &TCoreGUIModule::ModuleClass()};
  Ref<TInstanceData> instance =
      TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &classes);
  instance->Initialize();

  const char* kinds[] = {"Time",
                         "Time",
                         "HourCountdown",
                         "NextEvent",
                         "EventCountdown",
                         "PlayerCountdown",
                         "PlayerCountdown",
                         "PlayerCountdown",
                         "LEDClock",
                         "LEDClock",
                         "StaticText",
                         "StaticText",
                         "StaticText",
                         "OnAirStatus",
                         "OnAirSwitch",
                         "CommentViewer",
                         "Button",
                         "Button",
                         "ExtendedButton",
                         "ExtendedButton"};
  QWidget form;
  auto* grid = new QGridLayout(&form);
  std::vector<Ref<IToolWindow>> windows;
  int index = 0;
  for (const char* kind : kinds) {
    auto window = std::dynamic_pointer_cast<IToolWindow>(
        FactoryOf(instance).CreateObjectByClassID(QString::fromLatin1(IToolWindow::IID), kind));
    TBaseToolWindowForm* widget = window->GetForm();
    widget->SetActive(true);
    const bool led = QByteArray(kind) == "LEDClock";
    widget->setMinimumSize(led ? QSize(400, 400) : QSize(200, widget->GetPreferredHeight()));
    grid->addWidget(widget, index / 4, index % 4);
    windows.push_back(window);
    ++index;
  }
  form.show();
  QApplication::processEvents();

  const double cpuStart = ThreadCpuSeconds();
  QElapsedTimer wall;
  wall.start();
  QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
  app.exec();
  const double share =
      (ThreadCpuSeconds() - cpuStart) / (double(wall.nsecsElapsed()) / 1e9) * 100.0;

  TLEDClock clock(nullptr, instance);
  QImage image(400, 400, QImage::Format_RGB32);
  std::vector<double> paints;
  for (int i = 0; i < 200; ++i) {
    QElapsedTimer timer;
    timer.start();
    QPainter painter(&image);
    clock.Draw(painter, 400, 400, 45000.5 + i / 86400.0);
    painter.end();
    paints.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(paints.begin(), paints.end());
  std::printf(
      "GUI thread share of one core over %d s with 20 screen objects: %.2f %% (aim: under 5 %%)\n",
      seconds, share);
  std::printf("LED clock paint at 400x400, median of 200: %.3f ms (aim: under 2 ms)\n",
              paints[paints.size() / 2]);
  windows.clear();
  instance->Finalize();
  return 0;
}
