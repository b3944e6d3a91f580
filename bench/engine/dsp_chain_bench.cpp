// The cost of a DSP chain: 16 stereo sources (program-like tones made in process) mixed offline,
// each through a stream chain of amplification, compressor and echo, against the same render
// without the chains. Prints the chains' CPU time per second of audio and their real-time factor
// per chain on one core (goal: above 200). VELORA_BENCH_ROUNDS (default 3) and
// VELORA_BENCH_SECONDS (default 60).
#include <QCoreApplication>
#include <cmath>
#include <cstdio>
#include <vector>

#include "audiolib/channel.h"
#include "audiolib/devices.h"
#include "audiolib/mixer.h"
#include "engine/dsp/builtin_dsp_plugins.h"
#include "bench_instance.h"

using namespace velora;

namespace {

constexpr int kSources = 16;

double Render(const Ref<IInstanceData>& instance, bool withChains, int64_t frames) {
  auto mixer = audio::Mixer::Create(44100, 2);
  std::vector<std::shared_ptr<audio::ProcedureChannel>> sources;
  std::vector<Ref<TBassStreamDSPPluginList>> chains;
  for (int n = 0; n < kSources; ++n) {
    sources.push_back(bench::GlidingTone(n));
    if (withChains) {
      auto chain = CreateObject<TBassStreamDSPPluginList>(instance);
      auto amplify = CreateObject<TAmplificationDSPPlugin>(instance);
      amplify->SetParameter(0, 3.0);
      chain->Add(amplify);
      chain->Add(CreateObject<TCompressorDSPPlugin>(instance));
      auto echo = CreateObject<TEchoDelayDSPPlugin>(instance);
      echo->SetAllParameters({1.0, 0.3, 0.2, 0.25, false});
      chain->Add(echo);
      chain->Attach(sources.back()->GetHandle());
      chains.push_back(chain);
    }
    mixer->AddSource(sources.back());
  }
  audio::OfflineRender render(mixer);
  const double start = bench::ProcessCpuSeconds();
  render.Render(frames);
  const double used = bench::ProcessCpuSeconds() - start;
  for (auto& chain : chains) chain->Detach();
  return used;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 3);
  const int seconds = bench::EnvInt("VELORA_BENCH_SECONDS", 60);
  bench::TBenchInstance setup;
  const Ref<IInstanceData> instance = setup.instance;
  const int64_t frames = int64_t(seconds) * 44100;
  std::vector<double> bare, chained;
  for (int r = 0; r < rounds; ++r) {
    bare.push_back(Render(instance, false, frames));
    chained.push_back(Render(instance, true, frames));
  }
  const double b = bench::Median(bare), c = bench::Median(chained);
  const double chainCost = std::max(c - b, 1e-9);
  const double perChainSecond = chainCost / (double(kSources) * seconds);
  std::printf("%d stereo sources x %d s, median of %d rounds\n", kSources, seconds, rounds);
  std::printf("render without chains: %.3f s CPU\n", b);
  std::printf("render with chains:    %.3f s CPU\n", c);
  std::printf("one chain (amplification + compressor + echo): %.1f us CPU per second of audio, "
              "real-time factor %.0fx on one core (goal: above 200x)\n",
              perChainSecond * 1e6, 1.0 / perChainSecond);
  return 0;
}
