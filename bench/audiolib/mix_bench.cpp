// CPU against CPU: our decoding and our offline mix of 16 MP3 files, each against FFmpeg's own
// decoding loop over the same files.
//
// The files are program-like material (gliding and stepping tones over pink noise with a slow
// tremolo, every file different) of 180 s, made by sox and encoded at 192 kbit/s by lame when the
// benchmark starts. FFmpeg's figure is what `ffmpeg -benchmark` reports as the user and system
// time of its decoding loop (`utime` + `stime`), so its process start-up is not counted; ours is
// the process CPU time (user + system, every thread) around our work. The two are measured
// interleaved, round after round, so that both see the same load on a shared machine; the
// figures are the medians of the rounds, and the least of each side (the least disturbed).
//
// Cases:
// - decode: each file decoded alone to float (a decoding channel rendered offline);
// - mix: the 16 files mixed at their own rate (44.1 kHz), each with a fade-in over 2 s, a
//   fade-out started by a position sync 5 s before its end, a marker sync every second and the
//   mixer's level meter read every 20 ms of audio;
// - mix resampled: the same into a 48 kHz mixer, against FFmpeg decoding and resampling to
//   48 kHz (`-ar 48000`) and against its plain decoding loop.
// The goal is a mix within 1.10 x FFmpeg's decoding loop without resampling.
//
// Environment: VELORA_BENCH_ROUNDS (default 3), VELORA_BENCH_SECONDS (default 180).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audiolib/decode_channel.h"
#include "audiolib/devices.h"
#include "audiolib/fixtures.h"
#include "audiolib/mixer.h"
#include "bench_support.h"

namespace {

using namespace velora::audio;
using velora::bench::EnvInt;
using velora::bench::Least;
using velora::bench::LoadAverage;
using velora::bench::Median;
using velora::bench::ProcessCpuSeconds;
using velora::bench::ProcessorModel;

constexpr int kSources = 16;
constexpr int kRate = 44100;

struct Files {
  fixtures::TempDir dir;
  std::vector<std::string> paths;
  explicit Files(double seconds) {
    paths.resize(kSources);
    // Three encoders at a time: the machine is shared.
    for (int first = 0; first < kSources; first += 3) {
      std::vector<std::future<void>> jobs;
      for (int i = first; i < std::min(kSources, first + 3); ++i) {
        paths[i] = dir.File("source" + std::to_string(i) + ".mp3");
        jobs.push_back(std::async(std::launch::async, [this, i, seconds] {
          fixtures::ProgramSpec spec;
          spec.seconds = seconds;
          spec.rate = kRate;
          spec.variant = i;
          const std::string wav = dir.File("source" + std::to_string(i) + ".wav");
          fixtures::MakeProgramWav(wav, spec);
          fixtures::EncodeWav(wav, paths[i], fixtures::Format::Mp3Cbr, 192);
          std::remove(wav.c_str());
        }));
      }
      for (auto& j : jobs) j.get();
    }
  }
};

// FFmpeg's decoding loop over one file: utime + stime from its -benchmark line.
double FfmpegCpu(const std::string& path, bool resampleTo48k) {
  std::vector<std::string> args = {"-nostdin", "-hide_banner", "-nostats", "-benchmark",
                                   "-threads", "1", "-i", path};
  if (resampleTo48k) args.insert(args.end(), {"-ar", "48000"});
  args.insert(args.end(), {"-f", "null", "-"});
  const auto r = fixtures::Run("ffmpeg", args);
  const auto u = r.err.find("utime=");
  const auto s = r.err.find("stime=");
  if (r.exitCode != 0 || u == std::string::npos || s == std::string::npos) {
    throw std::runtime_error("ffmpeg -benchmark gave no figures: " + r.err);
  }
  return std::stod(r.err.substr(u + 6)) + std::stod(r.err.substr(s + 6));
}

double FfmpegCpuAll(const Files& files, bool resampleTo48k) {
  double total = 0;
  for (const auto& p : files.paths) total += FfmpegCpu(p, resampleTo48k);
  return total;
}

// Decoding alone: every file rendered offline through a decoding channel.
double OursDecodeAll(const Files& files) {
  const double start = ProcessCpuSeconds();
  for (const auto& p : files.paths) {
    auto channel = DecodeChannel::OpenFile(p);
    OfflineRender render(channel);
    while (render.Render(1 << 16) > 0) {
    }
  }
  return ProcessCpuSeconds() - start;
}

double OursMix(const Files& files, double seconds, int mixerRate, int* markers) {
  const double start = ProcessCpuSeconds();
  auto mixer = Mixer::Create(mixerRate, 2, MixerOptions{true});
  std::vector<std::shared_ptr<DecodeChannel>> sources;
  std::atomic<int> fired{0};
  for (const auto& p : files.paths) {
    auto s = DecodeChannel::OpenFile(p);
    s->SetAttribute(Attribute::Volume, 0.0f);
    s->SlideAttribute(Attribute::Volume, 1.0f, 2000);
    std::weak_ptr<DecodeChannel> weak = s;
    s->SetSync(
        SyncKind::Position, s->LengthBytes() - s->SecondsToBytes(5.0),
        [weak](const SyncEvent&) {
          if (auto c = weak.lock()) c->SlideAttribute(Attribute::Volume, 0.0f, 3000);
        },
        SyncOptions{true, false});
    for (int sec = 1; sec < seconds; ++sec) {
      s->SetSync(SyncKind::Position, s->SecondsToBytes(sec), [&fired](const SyncEvent&) { ++fired; });
    }
    mixer->AddSource(s);
    sources.push_back(std::move(s));
  }
  OfflineRender render(mixer);
  const int64_t meterBlock = mixerRate / 50;
  float level = 0;
  while (render.Render(meterBlock) > 0) {
    for (float v : mixer->Levels(0.02)) level = std::max(level, v);
  }
  *markers = fired.load();
  if (level <= 0) throw std::runtime_error("the mix was silent");
  return ProcessCpuSeconds() - start;
}

// Medians, and the least figures (each side's least disturbed measure).
void Report(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs,
            const char* theirsWhat) {
  std::printf("%-30s ours %7.3f s CPU  %-34s %7.3f s CPU  ratio %.3f  (least: %.3f / %.3f = %.3f)\n",
              what, Median(ours), theirsWhat, Median(theirs), Median(ours) / Median(theirs),
              Least(ours), Least(theirs), Least(ours) / Least(theirs));
}

}  // namespace

int main() {
  const int rounds = EnvInt("VELORA_BENCH_ROUNDS", 3);
  const double seconds = EnvInt("VELORA_BENCH_SECONDS", 180);
  if (fixtures::FindProgram("ffmpeg").empty() || fixtures::FindProgram("sox").empty() ||
      fixtures::FindProgram("lame").empty()) {
    std::fprintf(stderr, "the benchmark needs ffmpeg, sox and lame\n");
    return 1;
  }
  // The ratios hold for the machine they were measured on: say which, and how busy it was.
  std::printf("processor: %s; load average %.2f\n", ProcessorModel().c_str(), LoadAverage());
  std::printf("making %d program files of %.0f s (sox, lame 192 kbit/s)...\n", kSources, seconds);
  std::fflush(stdout);
  const Files files(seconds);

  std::vector<double> ffDecode, ffResample, ourDecode, ourMix, ourMix48;
  int markers = 0;
  for (int r = 0; r < rounds; ++r) {
    // Interleaved: each of our measures sits between two of FFmpeg's.
    ffDecode.push_back(FfmpegCpuAll(files, false));
    ourDecode.push_back(OursDecodeAll(files));
    ffDecode.push_back(FfmpegCpuAll(files, false));
    ourMix.push_back(OursMix(files, seconds, kRate, &markers));
    ffResample.push_back(FfmpegCpuAll(files, true));
    ourMix48.push_back(OursMix(files, seconds, 48000, &markers));
    std::printf("round %d: ffmpeg %.3f / %.3f s, decode %.3f s, mix %.3f s, mix at 48 kHz %.3f s "
                "(ffmpeg resampling %.3f s), load average %.2f\n",
                r + 1, ffDecode[ffDecode.size() - 2], ffDecode.back(), ourDecode.back(),
                ourMix.back(), ourMix48.back(), ffResample.back(), LoadAverage());
    std::fflush(stdout);
  }
  const double audio = kSources * seconds;
  std::printf("\n%d MP3 files x %.0f s (%.0f s of audio), medians of %d rounds, on %s:\n", kSources,
              seconds, audio, rounds, ProcessorModel().c_str());
  Report("decode (each file alone)", ourDecode, ffDecode, "ffmpeg decoding loop");
  Report("mix 44.1 kHz (goal <= 1.10)", ourMix, ffDecode, "ffmpeg decoding loop");
  Report("mix resampled to 48 kHz", ourMix48, ffDecode, "ffmpeg decoding loop");
  Report("mix resampled to 48 kHz", ourMix48, ffResample, "ffmpeg decoding + resampling");
  std::printf("marker syncs per mix: %d; mix real-time factor %.0f\n", markers,
              seconds / Median(ourMix));
  return 0;
}
