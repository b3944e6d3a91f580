// How long a player takes from DoOpen to psLoaded: by its build thread (the source is opened and
// its cue data set up on the way) and by adopting a source control prebuffered beforehand (only
// the move to the player's devices remains). WAV, FLAC and VBR MP3 items of 60 s; the median of
// VELORA_BENCH_OPENS (default 200) opens each. Prints both medians and their ratio.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "application/instance_data.h"
#include "audiolib/fixtures.h"
#include "engine/bass_audio_module.h"
#include "engine/no_audio_device.h"
#include "model/core_module.h"
#include "model/file_item.h"
#include "playout/ordinary_player_control.h"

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

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One open through the build thread; the time until the player is loaded.
double OpenByBuild(TPlayerControl& player, const Ref<IPlaylistItem>& item) {
  const auto start = std::chrono::steady_clock::now();
  player.DoOpen(item, nullptr, true, nullptr);
  while (player.GetState() == psLoading) std::this_thread::yield();
  const double seconds = SecondsSince(start);
  if (player.GetState() != psLoaded) {
    std::fprintf(stderr, "open failed: %s\n", player.GetErrorMessage().toUtf8().constData());
    std::exit(1);
  }
  player.DoClose();
  return seconds;
}

// One open that adopts a control built beforehand (its building is not timed).
double OpenByAdoption(TPlayerControl& player, const Ref<IInstanceData>& instance, const Ref<IPlaylistItem>& item,
                      const TPlaybackDeviceArray& devices) {
  Ref<ISourceControl> prebuffered = TBaseSourceControl::Create<TOnAirSourceControl>(instance, item, devices);
  const auto start = std::chrono::steady_clock::now();
  player.DoOpen(item, nullptr, true, prebuffered);
  while (player.GetState() == psLoading) std::this_thread::yield();
  const double seconds = SecondsSince(start);
  player.DoClose();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int opens = EnvInt("VELORA_BENCH_OPENS", 200);
  QTemporaryDir dir;
  const std::string wav = dir.path().toStdString() + "/program.wav";
  fixtures::MakeProgramWav(wav, {60.0, 44100, 2, 0});
  struct TFormat {
    const char* name;
    std::string path;
    bool vbr;
  };
  std::vector<TFormat> formats{{"WAV", wav, false}};
  formats.push_back({"FLAC", dir.path().toStdString() + "/program.flac", false});
  fixtures::EncodeWav(wav, formats.back().path, fixtures::Format::Flac);
  formats.push_back({"VBR MP3", dir.path().toStdString() + "/program.mp3", true});
  fixtures::EncodeWav(wav, formats.back().path, fixtures::Format::Mp3Vbr);

  SetNoAudioOfflineMode(true);
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass()};
  Ref<TInstanceData> instance = TInstanceData::Create(dir.path() + "/root", {}, {}, {}, &classes);
  instance->Initialize();
  {
    auto player = CreateObject<TOrdinaryPlayerControl>(instance, NewMutex(), 0, 0);
    const TPlaybackDeviceArray devices = player->GetOnAirDevices();
    for (const TFormat& format : formats) {
      auto item = CreateObject<TFilePlaylistItem>(instance);
      item->SetFilename(QString::fromStdString(format.path));
      if (format.vbr) item->SetOptions({pioVBR});
      std::vector<double> built, adopted;
      for (int i = 0; i < opens; ++i) {
        built.push_back(OpenByBuild(*player, item));
        adopted.push_back(OpenByAdoption(*player, instance, item, devices));
      }
      const double b = Median(built), a = Median(adopted);
      std::printf("%-8s open to loaded, median of %d: build thread %.3f ms, prebuffered %.3f ms, ratio %.1f\n",
                  format.name, opens, b * 1000, a * 1000, b / a);
    }
  }
  instance->Finalize();
  return 0;
}
