// How long a player takes from DoOpen to psLoaded: by its build thread (the source is opened and
// its cue data set up on the way) and by adopting a source control prebuffered beforehand (only
// the move to the player's devices remains). WAV, FLAC and VBR MP3 items of 60 s; the median of
// VELORA_BENCH_OPENS (default 200) opens each. Prints both medians and their ratio.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audiolib/fixtures.h"
#include "bench_instance.h"
#include "model/file_item.h"
#include "playout/ordinary_player_control.h"

using namespace velora;
namespace fixtures = velora::audio::fixtures;

namespace {

// One open through the build thread; the time until the player is loaded.
double OpenByBuild(TPlayerControl& player, const Ref<IPlaylistItem>& item) {
  const double start = bench::WallSeconds();
  player.DoOpen(item, nullptr, true, nullptr);
  while (player.GetState() == psLoading) std::this_thread::yield();
  const double seconds = bench::WallSeconds() - start;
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
  const double start = bench::WallSeconds();
  player.DoOpen(item, nullptr, true, prebuffered);
  while (player.GetState() == psLoading) std::this_thread::yield();
  const double seconds = bench::WallSeconds() - start;
  player.DoClose();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int opens = bench::EnvInt("VELORA_BENCH_OPENS", 200);
  bench::TBenchInstance b;
  const Ref<TInstanceData>& instance = b.instance;
  const std::string wav = b.File("program.wav");
  fixtures::MakeProgramWav(wav, {60.0, 44100, 2, 0});
  struct TFormat {
    const char* name;
    std::string path;
    bool vbr;
  };
  std::vector<TFormat> formats{{"WAV", wav, false}};
  formats.push_back({"FLAC", b.File("program.flac"), false});
  fixtures::EncodeWav(wav, formats.back().path, fixtures::Format::Flac);
  formats.push_back({"VBR MP3", b.File("program.mp3"), true});
  fixtures::EncodeWav(wav, formats.back().path, fixtures::Format::Mp3Vbr);

  {
    auto player = CreateObject<TOrdinaryPlayerControl>(instance, NewMutex(), 0, 0);
    const TPlaybackDeviceArray devices = player->GetOnAirDevices();
    for (const TFormat& format : formats) {
      auto item = CreateObject<TFilePlaylistItem>(instance);
      item->SetFilename(QString::fromStdString(format.path));
      if (format.vbr) item->SetOptions({pioVBR});
      std::vector<double> builds, adoptions;
      for (int i = 0; i < opens; ++i) {
        builds.push_back(OpenByBuild(*player, item));
        adoptions.push_back(OpenByAdoption(*player, instance, item, devices));
      }
      const double built = bench::Median(builds), adopted = bench::Median(adoptions);
      std::printf("%-8s open to loaded, median of %d: build thread %.3f ms, prebuffered %.3f ms, ratio %.1f\n",
                  format.name, opens, built * 1000, adopted * 1000, built / adopted);
    }
  }
  return 0;
}
