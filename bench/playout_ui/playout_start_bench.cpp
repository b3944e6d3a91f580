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
#include "editors/core_gui_module.h"
#include "engine/bass_audio_module.h"
#include "engine/dsp/external_dsp.h"
#include "exchange/exchange_module.h"
#include "framework/message_queue.h"
#include "framework/strings.h"
#include "model/core_module.h"
#include "playout/cartwall_module.h"
#include "playout/playout_module.h"
#include "playout_ui/layout_skin_module.h"
#include "playout_ui/main_form.h"
#include "playout_ui/playout_main_window.h"
#include "studio_fixture.h"

using namespace velora;

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir runtime;
  // The single-process lock and socket of these starts stay out of the user's own.
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  QApplication application(argc, argv);
  const int starts = bench::EnvInt("VELORA_BENCH_STARTS", 10);

  // The program's module classes in its order, as far as the playout role goes.
  for (const TModuleClass* moduleClass :
       {&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(), &TExternalDSPModule::ModuleClass(),
        &TLayoutSkinModule::ModuleClass(), &TCoreGUIModule::ModuleClass(), &TPlayoutModule::ModuleClass(),
        &TPlaylistModule::ModuleClass(), &TCartwallModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass()})
    RegisterModuleClass(*moduleClass);

  QTemporaryDir folder;
  const QString root = folder.filePath(QStringLiteral("studio")) + QLatin1Char('/');
  test::TStudioFixtureOptions options;
  options.Playlists = 4;
  options.PlayersPerPlaylist = 4;
  options.ItemsPerDefaultPlaylist = 1000;
  options.AudioFiles = 10;
  options.AudioSeconds = 10;
  try {
    test::MakeStudioFixture(root, options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the fixture could not be made: %s\n", e.what());
    return 1;
  }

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
