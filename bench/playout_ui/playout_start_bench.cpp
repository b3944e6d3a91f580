// How long the playout program takes to start: from the role's Run (the instance is made) to the
// end of the main form's first show (default playlists loaded, start-up actions run), on a
// studio fixture of 4 playlists of 4 players whose default playlists hold 1,000 items each, on
// the offscreen platform and the no-audio output. The median of VELORA_BENCH_STARTS (default 10)
// starts.
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "framework/message_queue.h"
#include "framework/strings.h"
#include "playout_ui/main/main_form.h"
#include "playout_ui/main/playout_main_window.h"
#include "studio_program.h"

using namespace velora;

int main(int argc, char** argv) {
  QTemporaryDir runtime;
  test::PrepareStudioProgram(runtime);
  QApplication application(argc, argv);
  const int starts = bench::EnvInt("VELORA_BENCH_STARTS", 10);

  test::RegisterPlayoutRoleModules();

  QTemporaryDir folder;
  test::TStudioFixtureOptions options;
  options.Playlists = 4;
  options.PlayersPerPlaylist = 4;
  options.ItemsPerDefaultPlaylist = 1000;
  options.AudioFiles = 10;
  options.AudioSeconds = 10;
  const QString root = test::MakeStudioFixtureIn(folder, options);
  if (root.isEmpty()) return 1;

  std::vector<double> toFirstShowDone;
  for (int i = 0; i < starts; ++i) {
    double begin = 0, firstShowDone = 0;
    {
      begin = bench::WallSeconds();
      TPlayoutMainWindow window(root, QString(), QString(), QString());
      window.OnFormCreated = [&](TMainForm& form) {
        form.OnFirstShowDone = [&] { firstShowDone = bench::WallSeconds(); };
        // The first show runs within show(); by the loop's first turn it is over (or never came).
        QTimer::singleShot(0, &form, [&form] { form.CloseWithoutQuestions(); });
      };
      window.Run(TStringsAdapter::Create());
    }
    if (firstShowDone == 0) {
      std::fprintf(stderr, "start %d: the main form did not report the end of its first show\n", i + 1);
      StopMessageDelivery();
      return 1;
    }
    toFirstShowDone.push_back(firstShowDone - begin);
  }
  std::printf("Run to the end of the first show, median of %d starts (4 x 4 players, 2 x 1,000 items): %.3f s "
              "(goal: under 1.5 s)\n",
              starts, bench::Median(toFirstShowDone));
  StopMessageDelivery();
  return 0;
}
