// How long a cart takes from its text command ("CARTWALL 1 START", through the remote controller)
// to its first sample in the output of the no-audio device running in real time: the cart is
// loaded beforehand (its sources are built), so what is timed is the command's way through the
// messages, the cart player and the mixer up to the output. The median of VELORA_BENCH_STARTS
// (default 200) starts, and its ratio to the device's period (the no-audio output's update
// interval).
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "application/remote_controller.h"
#include "audiolib/fixtures.h"
#include "engine/bass_audio_module.h"
#include "engine/no_audio_device.h"
#include "model/core_module.h"
#include "model/file_item.h"
#include "playout/cartwall_control.h"
#include "playout/cartwall_module.h"

using namespace velora;
namespace fixtures = velora::audio::fixtures;

namespace {

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Waits (polling) until the condition holds; false after five seconds.
template <class Condition>
bool WaitUntil(Condition condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int starts = EnvInt("VELORA_BENCH_STARTS", 200);
  QTemporaryDir dir;
  const std::string wav = dir.path().toStdString() + "/cart.wav";
  fixtures::MakeProgramWav(wav, {60.0, 44100, 2, 0});

  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TCartwallModule::ModuleClass()};
  Ref<TInstanceData> instance = TInstanceData::Create(dir.path() + "/root", {}, {}, {}, &classes);
  instance->Initialize();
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
    if (!WaitUntil([&] {
          player = page->GetPlayerControlOfItem(cart);
          return player && player->GetState() == psStopped && cart->GetIndex() == 1;
        })) {
      std::fprintf(stderr, "the cart did not load\n");
      return 1;
    }
    Ref<IRemoteController> remotes = instance->GetRemoteController();
    std::vector<double> times;
    for (int i = 0; i < starts; ++i) {
      Ref<ISourceControl> source = player->GetCurrentSourceControl();
      const auto begin = std::chrono::steady_clock::now();
      remotes->ExecuteCommand(QStringLiteral("CARTWALL 1 START"));
      // The heard position leaves 0 with the first sample the output took.
      if (!WaitUntil([&] { return source->GetPosition() > 0; })) {
        std::fprintf(stderr, "the cart did not start\n");
        return 1;
      }
      times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
      remotes->ExecuteCommand(QStringLiteral("CARTWALL 1 STOP"));
      if (!WaitUntil([&] { return player->GetState() == psStopped && source->GetPosition() == 0; })) {
        std::fprintf(stderr, "the cart did not stop\n");
        return 1;
      }
    }
    const double median = Median(times) * 1000;
    std::printf("CARTWALL START to first output sample, median of %d: %.3f ms, %.2f device periods of %d ms\n",
                starts, median, median / periodMs, periodMs);
    control->Finalize();
  }
  instance->Finalize();
  return 0;
}
