// The casting path's cost: an MP3 stream (lame, 128 kbit/s) of a gliding tone sent as a source
// to an icecast2 server on loopback, against the same encoder whose output is discarded. Prints
// this process's CPU time per stream (the encoder program's own time is not counted) and the
// ratio of the two (goal: at most 1.05), and what casting adds per minute of audio. The casting
// path is a small difference on a small figure (lame's output reaches it in 4096-byte blocks,
// four a second), so the rounds are many. VELORA_BENCH_ROUNDS (default 7) and
// VELORA_BENCH_SECONDS (default 120 s of audio per round); VELORA_BENCH_PORT the server's port.
// Needs icecast2 and lame.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audiolib/encode/caster.h"
#include "audiolib/encode/encoder.h"
#include "bench_instance.h"
#include "icecast_bench_server.h"

using namespace velora;

namespace {

// This process's CPU seconds for `seconds` of audio through the encoder, cast or discarded.
double Run(int seconds, bool cast, int port) {
  const auto tone = bench::GlidingTone(0);
  std::shared_ptr<audio::Caster> caster;
  if (cast) {
    audio::CastOptions options;
    options.host = "127.0.0.1";
    options.port = port;
    options.mount = "/bench";
    options.password = "srcpw";
    options.bitrate = 128;
    // The server may still be starting.
    for (int tries = 0; tries < 100 && !caster; ++tries) {
      try {
        caster = audio::Caster::Open(options);
      } catch (const audio::AudioError&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    if (!caster) {
      std::fprintf(stderr, "icecast2 does not take the source\n");
      std::exit(1);
    }
  }
  audio::EncoderOptions options;
  options.command = {"lame", "-r", "-s", "44100", "-b", "128", "-", "-"};
  options.output = [caster](const uint8_t* data, size_t bytes) {
    if (caster) (void)caster->Send(data, bytes);
  };
  const double start = bench::ProcessCpuSeconds();
  auto encoder = audio::Encoder::Start(tone, options);
  std::vector<float> buffer(4410 * 2);
  for (int block = 0; block < seconds * 10; ++block)
    tone->GetData(buffer.data(), int64_t(buffer.size() * sizeof(float)));
  encoder->Stop();
  const double used = bench::ProcessCpuSeconds() - start;
  if (caster) caster->Close();
  return used;
}

}  // namespace

int main() {
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 7);
  const int seconds = bench::EnvInt("VELORA_BENCH_SECONDS", 120);
  const int port = bench::EnvInt("VELORA_BENCH_PORT", 18000 + int(::getpid() % 1000));
  bench::IcecastBenchServer server(port);
  if (!server.Running()) {
    std::fprintf(stderr, "icecast2 cannot be started\n");
    return 1;
  }
  std::vector<double> discarded, cast;
  // Each round is a pair, in turn one way round and the other, so that whatever favours the
  // first or the second run of a pair (a warm cache, the clock rising under load) falls on both.
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      discarded.push_back(Run(seconds, false, port));
      cast.push_back(Run(seconds, true, port));
    } else {
      cast.push_back(Run(seconds, true, port));
      discarded.push_back(Run(seconds, false, port));
    }
  }
  const double d = bench::Median(discarded), c = bench::Median(cast);
  std::printf("MP3 128 kbit/s, %d s of audio per stream, median of %d rounds (this process only)\n",
              seconds, rounds);
  std::printf("output discarded: %.3f s CPU; cast to icecast2: %.3f s CPU\n", d, c);
  std::vector<double> ratios;
  for (size_t r = 0; r < cast.size(); ++r) ratios.push_back(cast[r] / std::max(discarded[r], 1e-9));
  std::printf("casting adds %.1f ms CPU per minute of audio\n", (c - d) / seconds * 60 * 1e3);
  std::printf(
      "ratio cast / discarded: %.3f (goal: at most 1.05); median of the paired rounds' ratios "
      "%.3f\n",
      c / std::max(d, 1e-9), bench::Median(ratios));
  std::sort(ratios.begin(), ratios.end());
  std::printf("paired rounds' ratios from %.3f to %.3f; %lld of %zu within the goal\n", ratios.front(),
              ratios.back(), (long long)std::count_if(ratios.begin(), ratios.end(), [](double r) { return r <= 1.05; }),
              ratios.size());
  return 0;
}
