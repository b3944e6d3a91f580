// 16 channels rendered offline through the engine (a slave mixer per source on the "NOAUDIO"
// output: its sub-mixer with the level meter on, then the device mixer) against the library's
// bare mix of the same 16 decoded files into one mixer. Prints both CPU times and their ratio
// (goal: at most 1.10). VELORA_BENCH_ROUNDS (default 3) and VELORA_BENCH_SECONDS (default 60).
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "audiolib/decode_channel.h"
#include "audiolib/devices.h"
#include "audiolib/fixtures.h"
#include "audiolib/mixer.h"
#include "engine/level_info.h"
#include "engine/mixer_playback_device.h"
#include "bench_instance.h"

using namespace velora;

namespace {

// The clock starts before the files are opened, so opening and decoding count as well as mixing.
// It reads the CPU time of the whole process, which includes work done on other threads.
double BareMix(const std::vector<std::string>& files, int64_t frames) {
  const double start = bench::ProcessCpuSeconds();
  auto mixer = audio::Mixer::Create(44100, 2);
  for (const auto& f : files) mixer->AddSource(audio::DecodeChannel::OpenFile(f));
  audio::OfflineRender render(mixer);
  render.Render(frames);
  return bench::ProcessCpuSeconds() - start;
}

// Sets up, renders and takes down the engine's path inside one timed span. Each source gets its
// own slave mixer, and both are kept until the render is over so that they can be disconnected in
// pairs.
double EngineMix(TBassAudioModule& module, const Ref<IInstanceData>& instance, const std::vector<std::string>& files,
                 int64_t frames) {
  const double start = bench::ProcessCpuSeconds();
  auto device = std::dynamic_pointer_cast<TBassMixerPlaybackDevice>(module.GetNoPlaybackDevice());
  std::vector<Ref<IBassMixer>> slaves;
  std::vector<std::shared_ptr<audio::Channel>> sources;
  for (const auto& f : files) {
    Ref<IBassMixer> slave = device->GetMixer(0);
    auto source = audio::DecodeChannel::OpenFile(f);
    uint32_t flags = 0;
    std::vector<float> matrix;
    // Fills in the flags and matrix that the next call needs to connect the source.
    GetMixerMatrix(*slave, source->GetHandle(), 0, flags, matrix);
    AddSourceWithFlags(*slave->GetMixerChannel(), source, flags, matrix);
    slave->SourceAdded(source->GetHandle());
    slaves.push_back(slave);
    sources.push_back(source);
  }
  // Taken before the render and held through it, so that metering is part of the measured cost;
  // the levels read afterwards are discarded.
  Ref<ILevelInfo> meter = device->GetPlaybackLevelInfo(0);
  module.GetNoAudioMixer()->Render(frames);
  TLevelArray levels;
  meter->GetLevels(levels);
  // Undoes the setup while the slaves are still held: each is told of the removal first, then its
  // channel drops the source.
  for (size_t i = 0; i < sources.size(); ++i) {
    slaves[i]->SourceRemoved(sources[i]->GetHandle());
    slaves[i]->GetMixerChannel()->RemoveSource(*sources[i]);
  }
  meter.reset();
  slaves.clear();
  return bench::ProcessCpuSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 3);
  const int seconds = bench::EnvInt("VELORA_BENCH_SECONDS", 60);
  bench::TBenchInstance b;
  std::vector<std::string> files;
  for (int i = 0; i < 16; ++i) {
    files.push_back(b.File("program" + std::to_string(i) + ".wav"));
    audio::fixtures::MakeProgramWav(files.back(), {double(seconds), 44100, 2, i});
  }
  // Widened before multiplying: a 32-bit product would overflow from 48696 s on. The default 60 s
  // gives 2646000 frames.
  const int64_t frames = int64_t{seconds} * 44100;

  std::vector<double> bare, engine;
  // Both variants run in every round, so a slow change in the machine's speed affects both
  // medians.
  for (int r = 0; r < rounds; ++r) {
    bare.push_back(BareMix(files, frames));
    engine.push_back(EngineMix(*b.module, b.instance, files, frames));
    std::printf("round %d: bare mix %.3f s, engine %.3f s\n", r + 1, bare.back(), engine.back());
  }
  // With an even number of rounds this is the upper middle value: of two rounds, the slower.
  const double m = bench::Median(bare), e = bench::Median(engine);
  std::printf("16 channels, %d s of WAV, offline: bare mix %.3f s CPU, engine (slave, sub- and device mixer, meter) "
              "%.3f s CPU, ratio %.3f (goal <= 1.10)\n",
              seconds, m, e, e / m);
  return 0;
}
