// Peak analysis (the whole-file level of the envelope) and loudness analysis of program material
// in MP3, FLAC and WAV (44.1 kHz stereo, VELORA_BENCH_SECONDS long, default 600), each set against
// `ffmpeg -i F -af ebur128 -f null -` on the same file. Both sides decode the file once, so the
// goal for loudness is a ratio of at most 1.0.
//
// The figures compared are CPU seconds: ffmpeg's from getrusage(RUSAGE_CHILDREN) around the child
// (user + system), ours from the process's CPU clock around the call (every thread of ours, the
// peak worker included). Wall time would charge ffmpeg its process start-up and ours the
// machine's load, and neither is what the comparison is about; it is printed beside them. Each
// figure is the median of VELORA_BENCH_ROUNDS (default 3).
//
// ffmpeg's filter measures no true peak unless asked to, while ours always does (libebur128's
// fourfold oversampling, most of our cost): `ebur128=peak=true` is timed as well, the same
// measurements on both sides.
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

  for (const auto& [name, path] : {std::pair{"MP3", mp3}, std::pair{"FLAC", flac}, std::pair{"WAV", wav}}) {
    TFigures reference, truePeakReference, measured, peaks;
    for (int r = 0; r < rounds; ++r) {
      TimeChild(reference, [&] {
        fx::RunChecked("ffmpeg", {"-nostdin", "-nostats", "-i", path, "-af", "ebur128", "-f", "null", "-"});
      });
      TimeChild(truePeakReference, [&] {
        fx::RunChecked("ffmpeg",
                       {"-nostdin", "-nostats", "-i", path, "-af", "ebur128=peak=true", "-f", "null", "-"});
      });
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
    const double ref = Median(reference.Cpu), refTruePeak = Median(truePeakReference.Cpu);
    const double loud = Median(measured.Cpu), peak = Median(peaks.Cpu);
    std::printf("%s, %d s, CPU seconds: ffmpeg ebur128 %.3f, loudness analysis %.3f (ratio %.3f, goal <= 1.0), "
                "peak analysis %.3f (ratio %.3f); ffmpeg ebur128=peak=true %.3f (loudness ratio %.3f); "
                "wall seconds: %.3f, %.3f, %.3f, %.3f\n",
                name, seconds, ref, loud, loud / ref, peak, peak / ref, refTruePeak, loud / refTruePeak,
                Median(reference.Wall), Median(measured.Wall), Median(peaks.Wall), Median(truePeakReference.Wall));
    std::fflush(stdout);
  }
  loudness.reset();
  instance->Finalize();
  return 0;
}
