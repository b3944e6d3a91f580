// The streaming mixer's cost: three player sources, a microphone fed from a split of a fourth, a
// master chain of compressor and amplification, the silence detector and 8 connection down-mixes
// of two regions each, all rendered offline by the silent device. Prints the CPU time per second
// of audio, the real-time factor on one core (goal: above 100x) and the extra cost of each
// further down-mix (the render with 8 against the render with none). VELORA_BENCH_ROUNDS
// (default 3) and VELORA_BENCH_SECONDS (default 60).
#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "application/device_lists.h"
#include "application/ini_configuration.h"
#include "audiolib/channel.h"
#include "audiolib/mixer.h"
#include "audiolib/split_stream.h"
#include "bench_instance.h"
#include "engine/dsp/builtin_dsp_plugins.h"
#include "streaming/local_audio_connection.h"
#include "streaming/streaming_encoder.h"

using namespace velora;

namespace {

constexpr int kConnections = 8;

// A player stand-in: ten seconds of bench::GlidingTone made once, then played from memory in a
// loop, as a decoded file reaches the mixer. Synthesised on the fly (three sines per frame) the
// tones took about half of the measured time, which is not the streaming mixer's cost.
std::shared_ptr<audio::ProcedureChannel> PrerenderedTone(int n) {
  constexpr int64_t kLoopFrames = 10 * 44100;
  auto samples = std::make_shared<std::vector<float>>(size_t(kLoopFrames) * 2);
  for (int64_t i = 0; i < kLoopFrames; ++i) {  // bench::GlidingTone(n, 50.0)'s samples
    const double t = double(i) / 44100.0;
    const double tremolo = 0.3 + 0.25 * std::sin(t * 0.7 + n);
    const double tone = std::sin(2 * M_PI * (200.0 + 50.0 * n) * t + 3 * std::sin(t * 0.3));
    (*samples)[size_t(2 * i)] = float(tremolo * tone);
    (*samples)[size_t(2 * i + 1)] = float(tremolo * tone * 0.9);
  }
  return audio::ProcedureChannel::Create(
      44100, 2, [samples](float* out, int64_t frames, int64_t position) {
        for (int64_t done = 0; done < frames;) {
          const int64_t at = (position + done) % kLoopFrames;
          const int64_t take = std::min(frames - done, kLoopFrames - at);
          std::memcpy(out + done * 2, samples->data() + at * 2, size_t(take) * 2 * sizeof(float));
          done += take;
        }
        return frames;
      });
}

double Render(bench::TBenchInstance& setup, int connections, int64_t frames) {
  const Ref<IInstanceData> instance = setup.instance;
  auto encoder = CreateObject<TBassStreamingEncoder>(instance);
  for (int n = 0; n < 3; ++n)
    encoder->InputMixerChannel(TEncoderInput::eiPlayer)->AddSource(PrerenderedTone(n));
  // The microphone: a split of a source of its own, into the mixer the microphone feeds.
  const auto micSource = PrerenderedTone(3);
  const auto mic = audio::SplitSource::Of(micSource)->CreateSplit();
  encoder->GetMixerInterface(TBassStreamingMixer::smPlayerLineMic)
      ->GetMixerChannel()
      ->AddSource(mic);
  const Ref<IBassDSPPluginList> chain = encoder->GetDSPPlugins(TEncoderDSPHook::dspMaster);
  chain->Add(CreateObject<TCompressorDSPPlugin>(instance));
  auto amplify = CreateObject<TAmplificationDSPPlugin>(instance);
  amplify->SetParameter(0, 3.0);
  chain->Add(amplify);
  for (int c = 0; c < connections; ++c) {
    auto connection = CreateObject<TLocalAudioEncoderConnection>(instance);
    connection->SetRegions(ByteSet({0, 1}));
    encoder->GetConnections()->Add(connection);
  }
  bench::Settle();
  const double start = bench::ProcessCpuSeconds();
  setup.module->GetNoAudioMixer()->Render(frames);
  const double used = bench::ProcessCpuSeconds() - start;
  encoder->GetConnections()->Clear();
  chain->Clear();
  encoder.reset();
  bench::Settle();
  return used;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 3);
  const int seconds = bench::EnvInt("VELORA_BENCH_SECONDS", 60);
  bench::TBenchInstance setup;
  // Two regions: every mixer carries four channels.
  setup.instance->GetConfig()->WriteString(QStringLiteral("encoder"), QStringLiteral("General"),
                                           QStringLiteral("RegionCount"), QStringLiteral("1"));
  const int64_t frames = int64_t(seconds) * 44100;
  std::vector<double> without, with;
  for (int r = 0; r < rounds; ++r) {
    without.push_back(Render(setup, 0, frames));
    with.push_back(Render(setup, kConnections, frames));
  }
  const double w0 = bench::Median(without), w8 = bench::Median(with);
  const double perSecond = w8 / seconds;
  std::printf("streaming mixer, 2 regions, %d s, median of %d rounds\n", seconds, rounds);
  std::printf("without down-mixes: %.3f s CPU; with %d: %.3f s CPU\n", w0, kConnections, w8);
  std::printf(
      "whole mix with %d down-mixes: %.1f us CPU per second of audio, real-time factor %.0fx on "
      "one core "
      "(goal: above 100x)\n",
      kConnections, perSecond * 1e6, 1.0 / std::max(perSecond, 1e-12));
  std::printf("each further down-mix: %.1f us CPU per second of audio\n",
              std::max(w8 - w0, 0.0) / kConnections / seconds * 1e6);
  return 0;
}
