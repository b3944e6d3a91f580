// Build and start of a file source on the "NOAUDIO" output (the file opened, sixteen cue syncs
// armed, the source plugged into its mixer) for a WAV, a FLAC and a VBR MP3 file made by sox,
// flac and lame, against `ffprobe` reading the same file. Our figure is the process's CPU time from
// the build until the messages the start set off are handled; ffprobe's is the CPU time of the
// child (user + system, from getrusage of the children), start-up included, as that is what a
// probe costs whoever runs it. Medians of VELORA_BENCH_ITERATIONS (default 200) for both, with
// the wall-time medians beside them. VELORA_BENCH_SECONDS (default 40) is the files' length.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "audiolib/fixtures.h"
#include "engine/mixer_playback_device.h"
#include "engine_bench_support.h"
#include "framework/work_in_flight.h"
#include "model/audio_source.h"
#include "model/file_item.h"

using namespace velora;
namespace fixtures = velora::audio::fixtures;

namespace {

struct TFigures {
  std::vector<double> cpu, wall;
};

void Settle() {
  if (!WaitForNoWorkInFlight(std::chrono::seconds(30))) throw std::runtime_error("the engine did not settle");
}

// One build and start; the teardown afterwards is not counted.
void BuildAndStart(bench::TBenchInstance& b, const Ref<IPlaylistItem>& item, const QString& path, TFigures& ours) {
  auto device = b.module->GetNoPlaybackDevice();
  const double cpu = bench::ProcessCpuSeconds(), wall = bench::WallSeconds();
  Ref<IAudioSource> source = device->BuildFileSource(item, path);
  source->Start();
  Settle();
  ours.cpu.push_back(bench::ProcessCpuSeconds() - cpu);
  ours.wall.push_back(bench::WallSeconds() - wall);
  source->Stop();
  source.reset();
  Settle();
}

void Probe(const std::string& path, TFigures& theirs) {
  const double cpu = bench::ChildrenCpuSeconds(), wall = bench::WallSeconds();
  const auto result = fixtures::Run("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
  theirs.wall.push_back(bench::WallSeconds() - wall);
  theirs.cpu.push_back(bench::ChildrenCpuSeconds() - cpu);
  if (result.exitCode != 0) throw std::runtime_error("ffprobe failed: " + result.err);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (const char* tool : {"sox", "flac", "lame", "ffprobe"})
    if (fixtures::FindProgram(tool).empty()) {
      std::fprintf(stderr, "the benchmark needs %s\n", tool);
      return 1;
    }
  const int iterations = bench::EnvInt("VELORA_BENCH_ITERATIONS", 200);
  const int seconds = bench::EnvInt("VELORA_BENCH_SECONDS", 40);
  bench::TBenchInstance b;
  const std::string wav = b.File("program.wav");
  fixtures::MakeProgramWav(wav, {double(seconds), 44100, 2, 0});
  struct TFile {
    const char* name;
    std::string path;
  };
  std::vector<TFile> files{{"WAV", wav}, {"FLAC", b.File("program.flac")}, {"VBR MP3", b.File("program.mp3")}};
  fixtures::EncodeWav(wav, files[1].path, fixtures::Format::Flac);
  fixtures::EncodeWav(wav, files[2].path, fixtures::Format::Mp3Vbr);

  std::printf("build and start of a file source (open, 16 cue syncs, plugged in) against ffprobe, %d s files, "
              "median of %d\n",
              seconds, iterations);
  for (const TFile& file : files) {
    auto item = CreateObject<TFilePlaylistItem>(b.instance);
    const QString path = QString::fromStdString(file.path);
    item->SetFilename(path);
    // A VBR file is played with exact seeking, as the studio's items of that kind are.
    if (file.name == std::string("VBR MP3")) item->SetOptions({pioVBR});
    const double step = (seconds - 2.0) / 16.0;
    for (int j = 0; j < 16; ++j) item->SetCuePosition(TCuePositionType(j), 1.0 + j * step);
    TFigures ours, theirs;
    for (int i = 0; i < iterations; ++i) {
      BuildAndStart(b, item, path, ours);
      Probe(file.path, theirs);
    }
    bench::PrintComparison(std::string(file.name) + ", CPU", ours.cpu, "ffprobe", theirs.cpu);
    bench::PrintComparison(std::string(file.name) + ", wall", ours.wall, "ffprobe", theirs.wall);
  }
  return 0;
}
