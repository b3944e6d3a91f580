// Twenty screen objects on one form for 60 seconds (five time displays, three player countdowns,
// two 400x400 LED clocks, static texts, on-air displays and buttons): the share of one core that
// the GUI thread spends on them (aim: under 5 %), and the LED clock's paint time at 400x400,
// median of 200 paints (aim: under 2 ms). The form sits on a playout instance whose four players
// (two playlists of two) play sox-made tones a minute longer than the run on the no-audio output
// in real time, so that the player countdowns count real players throughout. VELORA_BENCH_SECONDS shortens the run.
// Runs on any display (QT_QPA_PLATFORM=offscreen by default).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "audiolib/fixtures.h"
#include "bench_support.h"
#include "editors/core_gui_module.h"
#include "editors/tools/led_clock.h"
#include "editors/tools/time_tool_windows.h"
#include "engine/bass_audio_module.h"
#include "framework/work_in_flight.h"
#include "gui/tool_window.h"
#include "model/core_module.h"
#include "model/file_item.h"
#include "playout/player_control.h"
#include "playout/playout_instance.h"
#include "playout/playout_module.h"

using namespace velora;

namespace {

constexpr int kPlaylists = 2;
constexpr int kPlayersPerPlaylist = 2;

// The engine's messages of the last calls are handled (the instance's queue runs on this thread).
bool Settle() {
  return WaitForNoWorkInFlight(std::chrono::seconds(30), [] { QApplication::processEvents(); });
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
  {
    Ref<IConfiguration> config = CreateIniFileConfiguration(root.path() + QStringLiteral("/config/"));
    config->WriteInteger(ccMain, QStringLiteral("General"), QStringLiteral("PlaylistCount"), kPlaylists);
    for (int p = 1; p <= kPlaylists; ++p)
      config->WriteInteger(ccMain, QStringLiteral("Playlist%1").arg(p), QStringLiteral("PlayerCount"),
                           kPlayersPerPlaylist);
  }
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TPlayoutModule::ModuleClass(), &TPlaylistModule::ModuleClass(),
                                        &TCoreGUIModule::ModuleClass()};
  Ref<TPlayoutInstance> instance =
      TInstanceData::Create<TPlayoutInstance>(root.path(), kAllInstanceConfigParts, {}, {}, &classes);
  instance->Initialize();
  instance->InitializePlayout();

  // Four players play tones longer than the run, one pitch each, newest last.
  std::vector<Ref<TOrdinaryPlayerControl>> players;
  // The players stop and the engine settles before the instance goes.
  const auto Finish = [&](int status) {
    for (const Ref<TOrdinaryPlayerControl>& player : players) player->DoStop();
    Settle();
    players.clear();
    instance->Finalize();
    return status;
  };
  try {
    for (int p = 0; p < kPlaylists; ++p) {
      auto control = std::dynamic_pointer_cast<TPlaybackControl>(instance->GetPlaybackControl(p));
      for (int n = 0; n < kPlayersPerPlaylist; ++n) {
        const int index = int(players.size());
        const QString file = root.filePath(QStringLiteral("tone%1.wav").arg(index));
        audio::fixtures::RunChecked("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", file.toStdString(),
                                            "synth", std::to_string(seconds + 60), "sine",
                                            std::to_string(220 * (index + 1)), "gain", "-6"});
        auto item = CreateObject<TFilePlaylistItem>(instance);
        item->SetFilename(file);
        Ref<TOrdinaryPlayerControl> player = control->GetPlayer(n);
        player->DoOpen(item, nullptr, false, nullptr);
        if (!player->DoStart()) throw std::runtime_error("a player did not start");
        players.push_back(player);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the players could not be started: %s\n", e.what());
    return Finish(1);
  }
  if (!Settle() || instance->GetActivePlayers().size() != players.size()) {
    std::fprintf(stderr, "%zu of %zu players play\n", instance->GetActivePlayers().size(), players.size());
    return Finish(1);
  }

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

  const double cpuStart = bench::ThreadCpuSeconds();
  const double wallStart = bench::WallSeconds();
  QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
  app.exec();
  const double share = (bench::ThreadCpuSeconds() - cpuStart) / (bench::WallSeconds() - wallStart) * 100.0;
  const size_t playing = instance->GetActivePlayers().size();
  // A countdown with nothing to show would have cost too little to count.
  int status = 0;
  for (const Ref<IToolWindow>& window : windows)
    if (auto* countdown = dynamic_cast<TPlayerCountdownToolWindowForm*>(window->GetForm()))
      if (countdown->GetTimeText().isEmpty()) status = 1;
  if (status) std::fprintf(stderr, "a player countdown showed nothing at the end\n");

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
      "GUI thread share of one core over %d s with 20 screen objects and %zu playing players: %.2f %% "
      "(aim: under 5 %%)\n",
      seconds, playing, share);
  std::printf("LED clock paint at 400x400, median of 200: %.3f ms (aim: under 2 ms)\n",
              paints[paints.size() / 2]);
  windows.clear();
  return Finish(status);
}
