// Peak analysis (the whole-file level of the envelope) and loudness analysis of program material
// in MP3, FLAC and WAV (44.1 kHz stereo, VELORA_BENCH_SECONDS long, default 600), each timed
// against `ffmpeg -i F -af ebur128 -f null -` on the same file. Both decode the file once, so the
// goal for loudness is a ratio of at most 1.0. Wall times of the median of VELORA_BENCH_ROUNDS
// (default 3).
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

template <class F>
double WallSeconds(F&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
    std::vector<double> reference, measured, peaks;
    for (int r = 0; r < rounds; ++r) {
      reference.push_back(WallSeconds([&] { fx::RunChecked("ffmpeg", {"-nostats", "-i", path, "-af", "ebur128", "-f", "null", "-"}); }));
      auto item = CreateObject<TFilePlaylistItem>(instance);
      item->SetFilename(QString::fromStdString(path));
      item->SetDuration(seconds);
      measured.push_back(WallSeconds([&] {
        TLoudnessInfo info;
        loudness->AnalyzeFile(item->CreateFileData(), info, nullptr);
      }));
      peaks.push_back(WallSeconds([&] {
        auto analyzer = CreateObject<TBassPeakAnalyzer>(instance);
        analyzer->SetPeakDataService(nullptr);
        analyzer->Initialize(item);
        TSingleArray data(4096);
        while (!analyzer->GetData(0, 4096.0 / seconds, data)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }));
    }
    const double ref = Median(reference), loud = Median(measured), peak = Median(peaks);
    std::printf("%s, %d s: ffmpeg ebur128 %.3f s, loudness analysis %.3f s (ratio %.3f, goal <= 1.0), "
                "peak analysis %.3f s (ratio %.3f)\n",
                name, seconds, ref, loud, loud / ref, peak, peak / ref);
  }
  loudness.reset();
  instance->Finalize();
  return 0;
}
