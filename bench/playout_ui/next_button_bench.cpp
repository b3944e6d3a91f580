// The NEXT button of the playlist window in the playout program on a studio fixture, on the
// offscreen platform and the no-audio output in real time: with the automation playing, from the
// release of a click on NEXT (the button acts on the release) to the next item's first sample in
// the output, the median of VELORA_BENCH_NEXTS clicks (default 100) and its ratio to the device's
// period (goal: within two periods). Before each click the automation has played a while, so that
// the next item's source is prebuffered as in a studio.
#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "application/ini_configuration.h"
#include "bench_support.h"
#include "framework/message_queue.h"
#include "framework/strings.h"
#include "gui/button_toolbar_controller.h"
#include "gui/graphic_button.h"
#include "gui/gui_instance.h"
#include "playout/playback_control.h"
#include "playout/player_control.h"
#include "playout_ui/main/main_form.h"
#include "playout_ui/playlist/playback_form.h"
#include "playout_ui/main/playout_main_window.h"
#include "studio_program.h"

using namespace velora;

namespace {

// The player the automation plays now, and its on-air source while it plays (else none).
Ref<ISourceControl> PlayingSource(TPlaybackControl& control, int& player) {
  player = control.GetAutomationPlayer();
  if (player < 0 || player >= control.GetPlayerCount()) return nullptr;
  Ref<TOrdinaryPlayerControl> p = control.GetPlayer(player);
  return p && p->GetState() == psPlaying ? p->GetOnAirSourceControl() : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir runtime;
  test::PrepareStudioProgram(runtime);
  QApplication application(argc, argv);
  const int nexts = bench::EnvInt("VELORA_BENCH_NEXTS", 100);
  test::RegisterPlayoutRoleModules();

  QTemporaryDir folder;
  test::TStudioFixtureOptions options;
  options.Playlists = 1;
  options.PlayersPerPlaylist = 3;
  options.DefaultPlaylists = 1;
  options.ItemsPerDefaultPlaylist = nexts + 5;  // the playlist never runs empty
  options.AudioSeconds = 60;
  const QString root = test::MakeStudioFixtureIn(folder, options);
  if (root.isEmpty()) return 1;

  std::vector<double> times;
  int periodMs = 100;
  QString failure;
  test::RunStudioProgram(root, [&](TMainForm& form) {
    TPlaybackForm* playlist = form.PlaybackForm(0);
    periodMs =
        GuiConfig(playlist->Instance())
            .ReadInteger(ccBASS, QStringLiteral("NoAudio"), QStringLiteral("UpdateInterval"), 100);
    auto control = std::dynamic_pointer_cast<TPlaybackControl>(playlist->PlaybackControl());
    if (!control) {
      failure = QStringLiteral("the playlist has no playback control");
      return;
    }
    control->SetAutomation(true);
    control->AutomationPlay();
    TALGraphicButton* next = playlist->ControlBar().GetButton(cbbNext);
    const auto settle = [](double seconds) {
      const double until = bench::WallSeconds() + seconds;
      while (bench::WallSeconds() < until) QApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    for (int i = 0; i < nexts && failure.isEmpty(); ++i) {
      int current = -1;
      if (!bench::SpinUntil(
              [&] {
                QApplication::processEvents();
                Ref<ISourceControl> source = PlayingSource(*control, current);
                return source && source->GetPosition() > 0 && next->isVisible() &&
                       next->isEnabled();
              },
              10)) {
        failure = QStringLiteral("the automation did not play (click %1)").arg(i + 1);
        break;
      }
      settle(0.6);  // a few prebuffer rounds: the next item's source is built
      const Ref<ISourceControl> before = PlayingSource(*control, current);
      const QPoint centre = next->rect().center();
      QMouseEvent press(QEvent::MouseButtonPress, centre, next->mapToGlobal(centre), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(next, &press);
      QMouseEvent release(QEvent::MouseButtonRelease, centre, next->mapToGlobal(centre),
                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
      const double begin = bench::WallSeconds();
      QApplication::sendEvent(next, &release);
      int player = -1;
      if (!bench::SpinUntil(
              [&] {
                // The program's event loop runs on meanwhile, as it does in a studio.
                QApplication::processEvents();
                Ref<ISourceControl> source = PlayingSource(*control, player);
                // The next item may play in the same player (a fade of no length frees
                // it at once), so it is told apart by its source.
                return source && source != before && source->GetPosition() > 0;
              },
              5)) {
        failure = QStringLiteral(
                      "NEXT started no next item (click %1; automation player %2 "
                      "before, %3 after; states:")
                      .arg(i + 1)
                      .arg(current)
                      .arg(player);
        for (int p = 0; p < control->GetPlayerCount(); ++p)
          failure +=
              QLatin1Char(' ') + TEnum<TPlayerState>::ToKey(control->GetPlayer(p)->GetState());
        failure += QLatin1Char(')');
        break;
      }
      times.push_back(bench::WallSeconds() - begin);
    }
    control->SetAutomation(false);
  });
  if (!failure.isEmpty() || times.empty()) {
    std::fprintf(stderr, "%s\n", failure.isEmpty() ? "no click ran" : qPrintable(failure));
    return 1;
  }
  const double median = bench::Median(times) * 1000;
  std::printf(
      "NEXT click in automation to the next item's first output sample, median of %d clicks: "
      "%.3f ms, %.2f device periods of %d ms (goal: within two)\n",
      int(times.size()), median, median / periodMs, periodMs);
  return 0;
}
