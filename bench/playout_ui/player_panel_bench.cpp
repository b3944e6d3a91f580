// The player panels in the playout program on a studio fixture (4 playlists of 3 players), on the
// offscreen platform and the no-audio output in real time:
// - from the press on a panel's Start button to the item's first sample in the output (the item
//   loaded beforehand, its source prebuffered), the median of VELORA_BENCH_STARTS starts (default
//   200) and its ratio to the device's period (goal: within two periods);
// - one 100 ms timer round of the twelve panels while all play: every panel's timer step (colour,
//   time and state under the player's lock) and the repaint of what it marked (status line and
//   progress bar), the median of VELORA_BENCH_ROUNDS rounds (default 200; goal: under 2 ms).
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "application/ini_configuration.h"
#include "bench_support.h"
#include "framework/message_queue.h"
#include "framework/strings.h"
#include "gui/gui_instance.h"
#include "playout/player_control.h"
#include "playout_ui/main/main_form.h"
#include "playout_ui/players/player_form.h"
#include "playout_ui/main/playout_main_window.h"
#include "studio_program.h"

using namespace velora;

int main(int argc, char** argv) {
  QTemporaryDir runtime;
  test::PrepareStudioProgram(runtime);
  QApplication application(argc, argv);
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 200);
  const int starts = bench::EnvInt("VELORA_BENCH_STARTS", 200);
  test::RegisterPlayoutRoleModules();

  QTemporaryDir folder;
  test::TStudioFixtureOptions options;
  options.Playlists = 4;
  options.PlayersPerPlaylist = 3;
  options.DefaultPlaylists = 4;
  options.ItemsPerDefaultPlaylist = 6;
  options.AudioSeconds = 60;
  const QString root = test::MakeStudioFixtureIn(folder, options);
  if (root.isEmpty()) return 1;

  std::vector<double> times, startTimes;
  int periodMs = 100;
  QString failure;
  test::RunStudioProgram(root, [&](TMainForm& form) {
    TOrdinaryPlayerForm* first = form.PlayerForm(0, 0);
    periodMs =
        GuiConfig(first->Instance())
            .ReadInteger(ccBASS, QStringLiteral("NoAudio"), QStringLiteral("UpdateInterval"), 100);
    QWidget* start = first->findChild<QWidget*>(QStringLiteral("btnStart"));
    const Ref<IPlayerControl>& player = first->Player();
    // Stop keeps the item loaded, so that every start plays the same prebuffered item.
    TPlayerControlOptions kept = player->GetOptions();
    kept.Exclude(poAutoUnloadSTOP);
    player->SetOptions(kept);
    for (int i = 0; i < starts && failure.isEmpty(); ++i) {
      // Loaded, and its source built and prebuffered before the press.
      if (!bench::SpinUntil(
              [&] {
                QApplication::processEvents();
                return player->GetState() == psLoaded && player->GetOnAirSourceControl() &&
                       start->isEnabled();
              },
              10)) {
        failure = QStringLiteral("player 1-1 did not load");
        break;
      }
      Ref<ISourceControl> source = player->GetOnAirSourceControl();
      const QPoint centre = start->rect().center();
      QMouseEvent press(QEvent::MouseButtonPress, centre, start->mapToGlobal(centre),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      const double begin = bench::WallSeconds();
      QApplication::sendEvent(start, &press);
      if (!bench::SpinUntil([&] { return source->GetPosition() > 0; }, 5)) {
        failure = QStringLiteral("player 1-1 did not start");
        break;
      }
      startTimes.push_back(bench::WallSeconds() - begin);
      QMouseEvent release(QEvent::MouseButtonRelease, centre, start->mapToGlobal(centre),
                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(start, &release);
      player->ExecutePlayerCommand(pcStop);
    }
    std::vector<TOrdinaryPlayerForm*> panels;
    for (int i = 0; i < 4; ++i)
      for (int p = 0; p < 3; ++p) panels.push_back(form.PlayerForm(i, p));
    const bool playing = bench::SpinUntil(
        [&] {
          QApplication::processEvents();
          bool all = true;
          for (TOrdinaryPlayerForm* panel : panels) {
            const Ref<IPlayerControl>& player = panel->Player();
            if (player->GetState() == psLoaded || player->GetState() == psStopped)
              player->ExecutePlayerCommand(pcStart);
            all = all && player->GetState() == psPlaying;
          }
          return all;
        },
        10);
    if (!playing) {
      failure = QStringLiteral("the twelve players did not all play:");
      for (TOrdinaryPlayerForm* panel : panels)
        failure += QLatin1Char(' ') + TEnum<TPlayerState>::ToKey(panel->Player()->GetState());
    }
    // The two parts a timer step marks for repainting, painted at once here so that the
    // round's time holds their painting.
    std::vector<QWidget*> marked;
    for (TOrdinaryPlayerForm* panel : panels)
      for (const char* name : {"pbStatus", "pbProgressBar"})
        marked.push_back(panel->findChild<QWidget*>(QString::fromLatin1(name)));
    for (int r = 0; r < rounds && failure.isEmpty(); ++r) {
      QElapsedTimer clock;
      clock.start();
      for (TOrdinaryPlayerForm* panel : panels) panel->UpdateTimerTick();
      for (QWidget* part : marked) part->repaint();
      times.push_back(double(clock.nsecsElapsed()) / 1e6);
      QApplication::processEvents();
    }
  });
  if (!failure.isEmpty() || times.empty()) {
    std::fprintf(stderr, "%s\n", failure.isEmpty() ? "no round ran" : qPrintable(failure));
    return 1;
  }
  const double median = startTimes.empty() ? 0 : bench::Median(startTimes) * 1000;
  std::printf(
      "Start press to first output sample, median of %d starts: %.3f ms, %.2f device periods of %d "
      "ms "
      "(goal: within two)\n",
      int(startTimes.size()), median, median / periodMs, periodMs);
  std::printf(
      "Timer round of 12 playing player panels, median of %d rounds: %.3f ms (goal: under 2 ms)\n",
      int(times.size()), bench::Median(times));
  return 0;
}
