// How long a cart takes from its text command ("CARTWALL 1 START", through the remote controller)
// to its first sample in the output of the no-audio device running in real time: the cart is
// loaded beforehand (its sources are built), so what is timed is the command's way through the
// messages, the cart player and the mixer up to the output. The median of VELORA_BENCH_STARTS
// (default 200) starts, and its ratio to the device's period (the no-audio output's update
// interval).
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "application/ini_configuration.h"
#include "application/remote_controller.h"
#include "audiolib/fixtures.h"
#include "bench_instance.h"
#include "model/file_item.h"
#include "playout/cartwall_control.h"
#include "playout/cartwall_module.h"

using namespace velora;
namespace fixtures = velora::audio::fixtures;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int starts = bench::EnvInt("VELORA_BENCH_STARTS", 200);
  // The output runs in real time: what is timed includes its pace.
  bench::TBenchInstance b({.modules = {&TCartwallModule::ModuleClass()}, .offline = false});
  const Ref<TInstanceData>& instance = b.instance;
  const std::string wav = b.File("cart.wav");
  fixtures::MakeProgramWav(wav, {60.0, 44100, 2, 0});

  const int periodMs = instance->GetConfig()->ReadInteger(ccBASS, QStringLiteral("NoAudio"),
                                                          QStringLiteral("UpdateInterval"), 100);
  {
    Ref<TCartwallControl> control = TCartwallControl::Create(instance);
    auto item = CreateObject<TFilePlaylistItem>(instance);
    item->SetFilename(QString::fromStdString(wav));
    auto cart = CreateObject<TAudioCartwallItem>(instance, item);
    Ref<ICartwallPageControl> page = control->GetActivePage();
    page->GetItems()->Add(cart);
    Ref<ICartPlayerControl> player;
    if (!bench::SpinUntil([&] {
          player = page->GetPlayerControlOfItem(cart);
          return player && player->GetState() == psStopped && cart->GetIndex() == 1;
        }, 5)) {
      std::fprintf(stderr, "the cart did not load\n");
      return 1;
    }
    Ref<IRemoteController> remotes = instance->GetRemoteController();
    std::vector<double> times;
    for (int i = 0; i < starts; ++i) {
      Ref<ISourceControl> source = player->GetCurrentSourceControl();
      const double begin = bench::WallSeconds();
      remotes->ExecuteCommand(QStringLiteral("CARTWALL 1 START"));
      // The heard position leaves 0 with the first sample the output took.
      if (!bench::SpinUntil([&] { return source->GetPosition() > 0; }, 5)) {
        std::fprintf(stderr, "the cart did not start\n");
        return 1;
      }
      times.push_back(bench::WallSeconds() - begin);
      remotes->ExecuteCommand(QStringLiteral("CARTWALL 1 STOP"));
      if (!bench::SpinUntil([&] { return player->GetState() == psStopped && source->GetPosition() == 0; }, 5)) {
        std::fprintf(stderr, "the cart did not stop\n");
        return 1;
      }
    }
    const double median = bench::Median(times) * 1000;
    std::printf("CARTWALL START to first output sample, median of %d: %.3f ms, %.2f device periods of %d ms\n",
                starts, median, median / periodMs, periodMs);
    control->Finalize();
  }
  return 0;
}
