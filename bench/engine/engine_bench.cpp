// 16 channels rendered offline through the engine (a slave mixer per source on the "NOAUDIO"
// output: its sub-mixer with the level meter on, then the device mixer) against the library's
// bare mix of the same 16 decoded files into one mixer. Prints both CPU times and their ratio
// (goal: at most 1.10). VELORA_BENCH_ROUNDS (default 3) and VELORA_BENCH_SECONDS (default 60).
#include <sys/resource.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "application/instance_data.h"
#include "audiolib/decode_channel.h"
#include "audiolib/devices.h"
#include "audiolib/fixtures.h"
#include "audiolib/mixer.h"
#include "engine/bass_audio_module.h"
#include "engine/bass_helpers.h"
#include "engine/level_info.h"
#include "engine/mixer_playback_device.h"
#include "engine/no_audio_device.h"
#include "model/core_module.h"

using namespace velora;

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double BareMix(const std::vector<std::string>& files, int64_t frames) {
  const double start = CpuSeconds();
  auto mixer = audio::Mixer::Create(44100, 2);
  for (const auto& f : files) mixer->AddSource(audio::DecodeChannel::OpenFile(f));
  audio::OfflineRender render(mixer);
  render.Render(frames);
  return CpuSeconds() - start;
}

double EngineMix(TBassAudioModule& module, const Ref<IInstanceData>& instance, const std::vector<std::string>& files,
                 int64_t frames) {
  const double start = CpuSeconds();
  auto device = std::dynamic_pointer_cast<TBassMixerPlaybackDevice>(module.GetNoPlaybackDevice());
  std::vector<Ref<IBassMixer>> slaves;
  std::vector<std::shared_ptr<audio::Channel>> sources;
  for (const auto& f : files) {
    Ref<IBassMixer> slave = device->GetMixer(0);
    auto source = audio::DecodeChannel::OpenFile(f);
    uint32_t flags = 0;
    std::vector<float> matrix;
    GetMixerMatrix(*slave, source->GetHandle(), 0, flags, matrix);
    AddSourceWithFlags(*slave->GetMixerChannel(), source, flags, matrix);
    slave->SourceAdded(source->GetHandle());
    slaves.push_back(slave);
    sources.push_back(source);
  }
  Ref<ILevelInfo> meter = device->GetPlaybackLevelInfo(0);
  module.GetNoAudioMixer()->Render(frames);
  TLevelArray levels;
  meter->GetLevels(levels);
  for (size_t i = 0; i < sources.size(); ++i) {
    slaves[i]->SourceRemoved(sources[i]->GetHandle());
    slaves[i]->GetMixerChannel()->RemoveSource(*sources[i]);
  }
  meter.reset();
  slaves.clear();
  return CpuSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = EnvInt("VELORA_BENCH_ROUNDS", 3);
  const int seconds = EnvInt("VELORA_BENCH_SECONDS", 60);
  QTemporaryDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 16; ++i) {
    const std::string path = dir.path().toStdString() + "/program" + std::to_string(i) + ".wav";
    audio::fixtures::MakeProgramWav(path, {double(seconds), 44100, 2, i});
    files.push_back(path);
  }
  SetNoAudioOfflineMode(true);
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass()};
  Ref<TInstanceData> instance = TInstanceData::Create(dir.path() + "/root", {}, {}, {}, &classes);
  instance->Initialize();
  auto module = std::dynamic_pointer_cast<TBassAudioModule>(GetBassAudioModule(instance));
  const int64_t frames = int64_t{seconds} * 44100;

  std::vector<double> bare, engine;
  for (int r = 0; r < rounds; ++r) {
    bare.push_back(BareMix(files, frames));
    engine.push_back(EngineMix(*module, instance, files, frames));
    std::printf("round %d: bare mix %.3f s, engine %.3f s\n", r + 1, bare.back(), engine.back());
  }
  const double b = Median(bare), e = Median(engine);
  std::printf("16 channels, %d s of WAV, offline: bare mix %.3f s CPU, engine (slave, sub- and device mixer, meter) "
              "%.3f s CPU, ratio %.3f (goal <= 1.10)\n",
              seconds, b, e, e / b);
  module.reset();
  instance->Finalize();
  return 0;
}
