// Build and start of a file source on the "NOAUDIO" output (the file opened, sixteen cue syncs
// armed, the source plugged into its mixer) for a WAV, a FLAC and a VBR MP3 file made by sox,
// flac and lame, against probing the same file with FFmpeg. Our figure is the process's CPU time
// from the build until the messages the start set off are handled.
//
// Three figures stand against it, each a median over the same number of runs:
// - `ffprobe` on the file: the child's CPU time (user + system, from getrusage of the children).
//   This includes the start of a process and the loading of FFmpeg's libraries, which ours, a
//   running program, never pays again;
// - the CPU time of an empty `ffprobe -version` run before each probe, the start-up alone, and the
//   difference of the two medians (on a busy machine the start-up's spread exceeds what is left);
// - libavformat in this process (avformat_open_input + avformat_find_stream_info, what ffprobe does
//   with the file, on this process's CPU clock): the like-for-like figure.
// Wall-time medians are printed beside them. VELORA_BENCH_ITERATIONS (default 200) is the number
// of runs, VELORA_BENCH_SECONDS (default 40) the files' length.
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "audiolib/fixtures.h"
#include "engine/mixer_playback_device.h"
#include "engine_bench_support.h"
#include "framework/work_in_flight.h"
#include "model/audio_source.h"
#include "model/file_item.h"

extern "C" {
#include <libavformat/avformat.h>
}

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

// One run of a child: its CPU time and wall time.
void TimeChild(const std::vector<std::string>& args, TFigures& figures) {
  const double cpu = bench::ChildrenCpuSeconds(), wall = bench::WallSeconds();
  const auto result = fixtures::Run("ffprobe", args);
  figures.wall.push_back(bench::WallSeconds() - wall);
  figures.cpu.push_back(bench::ChildrenCpuSeconds() - cpu);
  if (result.exitCode != 0) throw std::runtime_error("ffprobe failed: " + result.err);
}

// Half the distance between the quartiles: how much one run of a kind differs from the next.
double Spread(std::vector<double> v) {
  if (v.size() < 4) return 0;
  std::sort(v.begin(), v.end());
  return (v[v.size() * 3 / 4] - v[v.size() / 4]) / 2;
}

// ffprobe on the file, and an empty run of it (start-up and library loading only) before.
void Probe(const std::string& path, TFigures& probe, TFigures& startup) {
  TimeChild({"-version"}, startup);
  TimeChild({"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path}, probe);
}

// What ffprobe does with the file, in this process.
void ProbeInProcess(const std::string& path, TFigures& figures) {
  const double cpu = bench::ProcessCpuSeconds(), wall = bench::WallSeconds();
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
    throw std::runtime_error("libavformat cannot open " + path);
  const int found = avformat_find_stream_info(format, nullptr);
  const double duration = double(format->duration) / AV_TIME_BASE;
  avformat_close_input(&format);
  figures.cpu.push_back(bench::ProcessCpuSeconds() - cpu);
  figures.wall.push_back(bench::WallSeconds() - wall);
  if (found < 0 || !(duration > 0)) throw std::runtime_error("libavformat found no audio in " + path);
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

  std::printf("build and start of a file source (open, 16 cue syncs, plugged in) against FFmpeg's probe of the "
              "same file, %d s files, median of %d; ratio = ours / theirs\n"
              "  libavformat: avformat_open_input + avformat_find_stream_info in this process (like for like);\n"
              "  ffprobe: the child process, start-up and library loading included\n",
              seconds, iterations);
  for (const TFile& file : files) {
    auto item = CreateObject<TFilePlaylistItem>(b.instance);
    const QString path = QString::fromStdString(file.path);
    item->SetFilename(path);
    // A VBR file is played with exact seeking, as the studio's items of that kind are.
    if (file.name == std::string("VBR MP3")) item->SetOptions({pioVBR});
    const double step = (seconds - 2.0) / 16.0;
    for (int j = 0; j < 16; ++j) item->SetCuePosition(TCuePositionType(j), 1.0 + j * step);
    TFigures ours, probe, startup, inProcess;
    for (int i = 0; i < iterations; ++i) {
      BuildAndStart(b, item, path, ours);
      Probe(file.path, probe, startup);
      ProbeInProcess(file.path, inProcess);
    }
    for (const auto& [clock, pick] : {std::pair{"CPU", &TFigures::cpu}, std::pair{"wall", &TFigures::wall}}) {
      const std::string what = std::string(file.name) + ", " + clock;
      bench::PrintComparison(what, ours.*pick, "libavformat", inProcess.*pick, "(like for like)");
      bench::PrintComparison(what, ours.*pick, "ffprobe", probe.*pick, "(its process start-up included)");
      const double total = bench::Median(probe.*pick), empty = bench::Median(startup.*pick);
      std::printf("%-34s ffprobe -version alone %9.3f ms, ffprobe less it %9.3f ms (the start-up's runs "
                  "spread by +-%.3f ms)\n",
                  what.c_str(), empty * 1e3, (total - empty) * 1e3, Spread(startup.*pick) * 1e3);
    }
    std::fflush(stdout);
  }
  return 0;
}
