// Offline mix of 16 MP3 sources with fades and position syncs, timed against FFmpeg decoding
// the same files (`ffmpeg -i F -f null -`, one child process per file) as the floor: what
// decoding alone costs. Prints the real-time factor and the ratio of our time to the floor.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audiolib/decode_channel.h"
#include "audiolib/devices.h"
#include "audiolib/fixtures.h"
#include "audiolib/mixer.h"

namespace {

using namespace velora::audio;
using Clock = std::chrono::steady_clock;

constexpr int kSources = 16;
constexpr double kSeconds = 30.0;
constexpr int kRate = 44100;

struct Files {
  fixtures::TempDir dir;
  std::vector<std::string> paths;
  Files() {
    for (int i = 0; i < kSources; ++i) {
      fixtures::SineSpec spec;
      spec.seconds = kSeconds;
      spec.frequency = 220.0 + 37.0 * i;
      spec.gainDb = -12.0;
      paths.push_back(dir.File("source" + std::to_string(i) + ".mp3"));
      fixtures::MakeSine(paths.back(), fixtures::Format::Mp3Cbr, spec);
    }
  }
};

Files& TheFiles() {
  static Files files;
  return files;
}

struct Floor {
  double wall = 0;    // the child processes, start to exit (as a caller of ffmpeg sees it)
  double decode = 0;  // ffmpeg's own measure of its decoding loop ("-benchmark" rtime)
};

const Floor& TheFloor() {
  static Floor floor = [] {
    const auto& paths = TheFiles().paths;  // made before the clock starts
    Floor f;
    for (const auto& p : paths) {
      const auto start = Clock::now();
      const auto r = fixtures::Run("ffmpeg", {"-nostdin", "-hide_banner", "-nostats", "-benchmark",
                                              "-i", p, "-f", "null", "-"});
      f.wall += std::chrono::duration<double>(Clock::now() - start).count();
      const auto at = r.err.find("rtime=");
      if (r.exitCode == 0 && at != std::string::npos) f.decode += std::stod(r.err.substr(at + 6));
    }
    return f;
  }();
  return floor;
}

// One mix: every source fades in over 2 s, is faded out from 25 s over 3 s by a position
// sync, and carries a marker sync every second.
double MixOnce(std::atomic<int>& markers) {
  const auto start = Clock::now();
  auto mixer = Mixer::Create(kRate, 2, MixerOptions{true});
  std::vector<std::shared_ptr<DecodeChannel>> sources;
  for (const auto& p : TheFiles().paths) {
    auto s = DecodeChannel::OpenFile(p);
    s->SetAttribute(Attribute::Volume, 0.0f);
    s->SlideAttribute(Attribute::Volume, 1.0f, 2000);
    std::weak_ptr<DecodeChannel> weak = s;
    s->SetSync(SyncKind::Position, s->SecondsToBytes(25.0), [weak](const SyncEvent&) {
      if (auto c = weak.lock()) c->SlideAttribute(Attribute::Volume, 0.0f, 3000);
    }, SyncOptions{true, false});
    for (int sec = 1; sec < kSeconds; ++sec)
      s->SetSync(SyncKind::Position, s->SecondsToBytes(sec), [&markers](const SyncEvent&) { ++markers; });
    mixer->AddSource(s);
    sources.push_back(std::move(s));
  }
  OfflineRender render(mixer);
  render.Render(static_cast<int64_t>((kSeconds + 1) * kRate));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_OfflineMix16Mp3(benchmark::State& state) {
  const Floor& floor = TheFloor();
  double ours = 0;
  int runs = 0;
  std::atomic<int> markers{0};
  for (auto _ : state) {
    const double t = MixOnce(markers);
    state.SetIterationTime(t);
    ours += t;
    ++runs;
  }
  ours /= runs;
  const double audio = kSources * kSeconds;
  state.counters["realtime_factor"] = kSeconds / ours;
  state.counters["ratio_to_floor"] = ours / floor.wall;
  state.counters["ratio_to_decode_loop"] = ours / floor.decode;
  std::printf("offline mix of %d MP3 sources x %.0f s (%.0f s of audio): %.3f s, real-time factor "
              "%.1f (mix seconds per second)\n"
              "floor, ffmpeg -i F -f null - per file: %.3f s of child processes, ratio %.3f; "
              "its decoding loops alone (-benchmark rtime): %.3f s, ratio %.3f (goal <= 1.15); "
              "marker syncs per mix %d\n",
              kSources, kSeconds, audio, ours, kSeconds / ours, floor.wall, ours / floor.wall,
              floor.decode, ours / floor.decode, markers.load() / runs);
}
BENCHMARK(BM_OfflineMix16Mp3)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
