// Peak analysis (the whole-file level of the envelope) and loudness analysis of program material
// in MP3, FLAC and WAV (44.1 kHz stereo, VELORA_BENCH_SECONDS long, default 600), each set against
// `ffmpeg -i F -af ebur128 -f null -` on the same file. Both sides decode the file once, so the
// goal for loudness is a ratio of at most 1.0.
//
// The figures compared are CPU seconds: ffmpeg's from getrusage(RUSAGE_CHILDREN) around the child
// (user + system), ours from the process's CPU clock around the call (every thread of ours, the
// peak worker included). Wall time would charge ours the machine's load, and it is printed beside
// them only. Each figure is the median of VELORA_BENCH_ROUNDS (default 3).
//
// ffmpeg's CPU time includes its process start-up (loading its libraries, opening and probing the
// file, building the filter graph), which ours, a running program, does not pay per file. So each
// round also runs the same command with `-t 0` (the same start-up, no audio measured), and the
// ffmpeg figure compared is the whole run less that one ("net"); the whole run is printed too.
//
// ffmpeg's filter measures no true peak unless asked to, while ours always does (the loudness
// analysis gives integrated loudness, sample peak and true peak): `ebur128=peak=true` is timed as
// well, the like-for-like comparison; the goal is set against the plain filter.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "application/instance_data.h"
#include "audiolib/fixtures.h"
#include "engine/analysis/loudness_analyzer.h"
#include "engine/analysis/peak_analyzer.h"
#include "engine/bass_audio_module.h"
#include "model/core_module.h"
#include "model/file_item.h"

using namespace velora;
namespace fx = velora::audio::fixtures;

namespace {

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double WallNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct TFigures {
  std::vector<double> Cpu, Wall;
  void Add(double cpu, double wall) {
    Cpu.push_back(cpu);
    Wall.push_back(wall);
  }
};

// Each round's figure less the same round's start-up.
std::vector<double> Net(const std::vector<double>& whole, const std::vector<double>& startup) {
  std::vector<double> net;
  for (size_t i = 0; i < whole.size(); ++i) net.push_back(whole[i] - startup[i]);
  return net;
}

// A child's CPU time: the waited-for children's account before and after it.
template <class F>
void TimeChild(TFigures& timing, F&& run) {
  const double cpu = ChildrenCpuSeconds(), wall = WallNow();
  run();
  timing.Add(ChildrenCpuSeconds() - cpu, WallNow() - wall);
}

// Our own CPU time: every thread of the process.
template <class F>
void TimeOurs(TFigures& timing, F&& run) {
  const double cpu = ProcessCpuSeconds(), wall = WallNow();
  run();
  timing.Add(ProcessCpuSeconds() - cpu, WallNow() - wall);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = EnvInt("VELORA_BENCH_ROUNDS", 3);
  const int seconds = EnvInt("VELORA_BENCH_SECONDS", 600);
  QTemporaryDir dir;
  const std::string wav = dir.path().toStdString() + "/program.wav";
  fx::MakeProgramWav(wav, {double(seconds), 44100, 2, 1});
  const std::string mp3 = dir.path().toStdString() + "/program.mp3";
  const std::string flac = dir.path().toStdString() + "/program.flac";
  fx::EncodeWav(wav, mp3, fx::Format::Mp3Cbr);
  fx::EncodeWav(wav, flac, fx::Format::Flac);

  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass()};
  Ref<TInstanceData> instance = TInstanceData::Create(dir.path() + "/root", {}, {}, {}, &classes);
  instance->Initialize();
  auto loudness = CreateObject<TBassLoudnessAnalyzer>(instance);

  // The ffmpeg command on a file, whole or with no audio measured.
  auto ffmpeg = [](const std::string& path, const char* filter, bool startupOnly) {
    std::vector<std::string> args{"-nostdin", "-nostats", "-i", path};
    if (startupOnly) args.insert(args.end(), {"-t", "0"});
    args.insert(args.end(), {"-af", filter, "-f", "null", "-"});
    fx::RunChecked("ffmpeg", args);
  };
  std::printf("CPU seconds, medians of %d rounds; ratio = ours / ffmpeg's; ffmpeg net = whole run less its "
              "start-up (the same command with -t 0)\n",
              rounds);
  for (const auto& [name, path] : {std::pair{"MP3", mp3}, std::pair{"FLAC", flac}, std::pair{"WAV", wav}}) {
    TFigures plain, plainStartup, truePeak, truePeakStartup, measured, peaks;
    for (int r = 0; r < rounds; ++r) {
      TimeChild(plainStartup, [&] { ffmpeg(path, "ebur128", true); });
      TimeChild(plain, [&] { ffmpeg(path, "ebur128", false); });
      TimeChild(truePeakStartup, [&] { ffmpeg(path, "ebur128=peak=true", true); });
      TimeChild(truePeak, [&] { ffmpeg(path, "ebur128=peak=true", false); });
      auto item = CreateObject<TFilePlaylistItem>(instance);
      item->SetFilename(QString::fromStdString(path));
      item->SetDuration(seconds);
      TimeOurs(measured, [&] {
        TLoudnessInfo info;
        loudness->AnalyzeFile(item->CreateFileData(), info, nullptr);
      });
      TimeOurs(peaks, [&] {
        auto analyzer = CreateObject<TBassPeakAnalyzer>(instance);
        analyzer->SetPeakDataService(nullptr);
        analyzer->Initialize(item);
        TSingleArray data(4096);
        while (!analyzer->GetData(0, 4096.0 / seconds, data)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      });
    }
    const double loud = Median(measured.Cpu), peak = Median(peaks.Cpu);
    const double plainNet = Median(Net(plain.Cpu, plainStartup.Cpu));
    const double truePeakNet = Median(Net(truePeak.Cpu, truePeakStartup.Cpu));
    std::printf("%s, %d s:\n", name, seconds);
    std::printf("  ffmpeg ebur128:           whole %.3f, start-up %.3f, net %.3f\n", Median(plain.Cpu),
                Median(plainStartup.Cpu), plainNet);
    std::printf("  ffmpeg ebur128=peak=true: whole %.3f, start-up %.3f, net %.3f\n", Median(truePeak.Cpu),
                Median(truePeakStartup.Cpu), truePeakNet);
    std::printf("  loudness analysis %.3f: ratio to ebur128 net %.3f (goal <= 1.0; to the whole run %.3f), "
                "to ebur128=peak=true net %.3f (like for like; to the whole run %.3f)\n",
                loud, loud / plainNet, loud / Median(plain.Cpu), loud / truePeakNet, loud / Median(truePeak.Cpu));
    std::printf("  peak analysis %.3f: ratio to ebur128 net %.3f (to the whole run %.3f)\n", peak, peak / plainNet,
                peak / Median(plain.Cpu));
    std::printf("  wall seconds: ffmpeg ebur128 %.3f, ebur128=peak=true %.3f, loudness analysis %.3f, peak analysis "
                "%.3f\n",
                Median(plain.Wall), Median(truePeak.Wall), Median(measured.Wall), Median(peaks.Wall));
    std::fflush(stdout);
  }
  loudness.reset();
  instance->Finalize();
  return 0;
}
