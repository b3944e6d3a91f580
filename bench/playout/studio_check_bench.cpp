// The studio check of automation. A long list (VELORA_BENCH_STUDIO_ITEMS items, default 40, of
// about VELORA_BENCH_STUDIO_SECONDS each, default 180: two hours) of WAV, FLAC and MP3 files in
// turn, each fading out under the start of the next, played by a playlist in automation on the
// no-audio output at 48 kHz (every item resampled) rendered offline, twice:
// - per transition the error between the start-next sample and the next item's first sample;
// - per item where it is let go: how much of its fade was still to come there, in frames after
//   the last one heard (that frame's gain, against the file unfaded as the output carries it, is
//   what is left of the fade; the fade is heard to its end when nothing is), and any silent frame
//   inside it;
// - whether the two renders are the same to the bit, and if not, where they part (per block of
//   0.1 s; VELORA_BENCH_STUDIO_DUMP=prefix keeps both renders as raw float files to compare).
// VELORA_BENCH_STUDIO_RATE and _FORMAT change the output rate and the files' format;
// VELORA_BENCH_STUDIO_OFFLINE_ONLY=1 skips the real-time part.
// The output is checked as it is rendered (two hours of it are not kept). Then a shorter list
// (VELORA_BENCH_STUDIO_REALTIME_ITEMS items of VELORA_BENCH_STUDIO_REALTIME_SECONDS, default 12
// of 15 s) with the same fades on the no-audio output at 48 kHz in real time: no item may start
// before its start-next sample.
//
// Consecutive items play on opposite channels, each a marked ramp (automation_support.h).
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "application/ini_configuration.h"
#include "audiolib/fixtures.h"
#include "automation_support.h"
#include "base/clock.h"
#include "bench_instance.h"
#include "engine/no_audio_device.h"
#include "framework/work_in_flight.h"
#include "model/file_item.h"
#include "playout/playback_control.h"

using namespace velora;
using bench::kItemRate;

namespace {

// The output: 48 kHz, or VELORA_BENCH_STUDIO_RATE.
int kRate = 48000;
// The files' format: WAV, FLAC and MP3 in turn, or VELORA_BENCH_STUDIO_FORMAT 1 (WAV), 2 (FLAC)
// or 3 (MP3) alone.
int gFormat = 0;

struct TStudioFile {
  std::string path;
  int channel = 0;
  int64_t frames = 0;
  double startNext = 0, fadeOut = 0, fade = 0;  // seconds, whole milliseconds
};

std::vector<TStudioFile> MakeStudioFiles(const QString& dir, const std::string& prefix, int count, int seconds) {
  std::vector<TStudioFile> files;
  std::srand(11);
  for (int i = 0; i < count; ++i) {
    TStudioFile f;
    f.channel = i % 2;
    const int64_t ms = int64_t(seconds) * 1000 + std::rand() % 2000;
    f.frames = ms * kItemRate / 1000;
    // The next item starts 5 to 6 s before the end, the fade-out 1.5 s before that, for 3 to 4 s.
    f.startNext = double(ms - 5000 - std::rand() % 1000) / 1000.0;
    f.fadeOut = f.startNext - 1.5;
    f.fade = double(3000 + std::rand() % 1000) / 1000.0;
    f.path = bench::MakeItemFile(dir.toStdString() + "/" + prefix + std::to_string(i), gFormat <= 0 ? i : gFormat - 1,
                                 f.frames, f.channel);
    files.push_back(f);
  }
  return files;
}

struct TStudioItem {
  Ref<TFilePlaylistItem> item;
  int channel = 0;
  int64_t startNext = 0, fadeOut = 0;  // source frames, as the stored times fall
  int64_t fadeFrames = 0;             // the slide's length in source frames
  std::vector<float> head;
  // The file unfaded as the output carries it around its fade's end: from output frame
  // `tailFrom` after the item's first sample on.
  int64_t tailFrom = 0;
  std::vector<float> tail;
};

std::vector<TStudioItem> Plan(const Ref<IInstanceData>& instance, const std::vector<TStudioFile>& files) {
  std::vector<TStudioItem> plan;
  for (const TStudioFile& f : files) {
    TStudioItem p;
    p.channel = f.channel;
    p.item = CreateObject<TFilePlaylistItem>(instance);
    p.item->SetFilename(QString::fromStdString(f.path));
    p.item->SetDuration(double(f.frames) / kItemRate);
    p.item->SetCuePosition(ptStartNext, f.startNext);
    p.item->SetCuePosition(ptFadeOut, f.fadeOut);
    p.item->SetFadeDuration(f.fade);
    p.startNext = int64_t(std::floor(p.item->GetCuePosition(ptStartNext) * kItemRate + 1e-6));
    p.fadeOut = int64_t(std::floor(p.item->GetCuePosition(ptFadeOut) * kItemRate + 1e-6));
    // A fade is a volume slide of whole milliseconds.
    p.fadeFrames = int64_t(std::trunc(p.item->GetFadeDuration() * 1000)) * kItemRate / 1000;
    plan.push_back(p);
  }
  return plan;
}

// The marked ramp's value at file frame n (before the fade).
double RampAt(int64_t n) { return 0.05 + 0.5 * double(n % 44100) / 44100.0; }

// The file around its fade's end, unfaded, as the output at kRate carries it (a lossy file's
// samples are not the ramp's): a second from half a second before the end, starting on a frame
// where the output frames line up with those of the play.
struct TFadeTail {
  int64_t from = 0;  // output frames after the item's first sample
  std::vector<float> samples;
};
TFadeTail FadeTail(const TStudioFile& f) {
  const int64_t fadeEnd = std::llround((f.fadeOut + f.fade) * double(kItemRate));
  const int64_t period = kItemRate / std::gcd(kItemRate, int64_t(kRate));  // file frames of a common period
  const int64_t from = std::max<int64_t>(0, (fadeEnd - kItemRate / 2) / period * period);
  return {bench::OutputFrames(from, kRate), bench::DecodedFrames(f.path, f.channel, kRate, from, kRate)};
}

// What one offline render showed.
struct TRenderResult {
  std::vector<int64_t> onsetErrors;  // frames, per transition
  std::vector<double> fadeLeft;      // per item: frames of its fade after the last one heard
  // Per item: output frames from where its channel fell silent to where its fade ends as planned
  // (positive: a cut before the end; negative: silent after it. Behind a resampler the fade, begun
  // by a message, lands on the input's next chunk, and the filter rings out after the last frame).
  std::vector<int64_t> silentBeforeFadeEnd;
  std::vector<int64_t> gaps;         // per item: silent frames between its onset and where it is let go
  int notFound = 0;
  uint64_t hash = 1469598103934665603ull;
  // Per block of HashFrames() output frames: where two renders part.
  std::vector<uint64_t> blockHashes;
  std::vector<int64_t> onsets;  // output frame of each item's first sample
  double seconds = 0, wall = 0;
};

int64_t HashFrames() { return kRate / 10; }

// Checks the output block by block, keeping the last kKeep frames.
class TStreamCheck {
public:
  explicit TStreamCheck(const std::vector<TStudioItem>& plan)
      : plan_(plan), onsets_(plan.size(), -1), silentBefore_(plan.size(), 0) {
    ring_.assign(size_t(kKeep) * 2, 0.0f);
    silent_.assign(size_t(kKeep) * 2, 0);
  }

  void Add(const float* s, int64_t n, TRenderResult& r) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(s);
    for (int64_t f = 0; f < n; ++f) {
      const int64_t block = (rendered_ + f) / HashFrames();
      if (size_t(block) >= r.blockHashes.size()) r.blockHashes.push_back(1469598103934665603ull);
      for (size_t i = size_t(f) * 2 * sizeof(float); i < size_t(f + 1) * 2 * sizeof(float); ++i) {
        r.hash = (r.hash ^ bytes[i]) * 1099511628211ull;
        r.blockHashes.back() = (r.blockHashes.back() ^ bytes[i]) * 1099511628211ull;
      }
    }
    for (int64_t f = 0; f < n; ++f) {
      const size_t at = size_t((rendered_ + f) % kKeep) * 2;
      for (int c = 0; c < 2; ++c) {
        ring_[at + size_t(c)] = s[f * 2 + c];
        if (s[f * 2 + c] == 0.0f) ++silentCount_[c];
        silent_[at + size_t(c)] = silentCount_[c];
      }
    }
    rendered_ += n;
    Check(r, false);
  }
  void Finish(TRenderResult& r) {
    Check(r, true);
    r.onsets.assign(onsets_.begin(), onsets_.begin() + std::ptrdiff_t(nextOnset_));
  }

private:
  const int64_t kKeep = int64_t(kRate) * 40;
  const int64_t kWindow = int64_t(kRate) * 2;

  float At(int64_t frame, int channel) const { return ring_[size_t(frame % kKeep) * 2 + size_t(channel)]; }
  // Silent frames of the channel up to and including `frame` since the render began.
  int64_t SilentUpTo(int64_t frame, int channel) const {
    return frame < 0 ? 0 : silent_[size_t(frame % kKeep) * 2 + size_t(channel)];
  }

  int64_t FindOnset(size_t i, int64_t from, int64_t to) const {
    const std::vector<float>& head = plan_[i].head;
    for (int64_t f = std::max<int64_t>({from, rendered_ - kKeep, 0}); f <= to && f + int64_t(head.size()) <= rendered_; ++f) {
      size_t k = 0;
      while (k < head.size() && At(f + int64_t(k), plan_[i].channel) == head[k]) ++k;
      if (k == head.size()) return f;
    }
    return -1;
  }

  void Check(TRenderResult& r, bool last) {
    for (;;) {
      bool progress = false;
      // The next onset, once the window around where it is due is rendered.
      if (nextOnset_ < plan_.size() && !lost_) {
        const int64_t due =
            nextOnset_ == 0 ? 0 : onsets_[nextOnset_ - 1] + bench::OutputFrames(plan_[nextOnset_ - 1].startNext, kRate);
        if (last || rendered_ >= due + kWindow) {
          const int64_t onset = FindOnset(nextOnset_, due - kWindow, due + kWindow);
          if (onset < 0) {
            lost_ = true;
            r.notFound = int(plan_.size() - nextOnset_);
          } else {
            onsets_[nextOnset_] = onset;
            silentBefore_[nextOnset_] = SilentUpTo(onset - 1, plan_[nextOnset_].channel);
            if (nextOnset_ > 0) r.onsetErrors.push_back(onset - due);
            ++nextOnset_;
            progress = true;
          }
        }
      }
      // The next item's fade: from where it begins to where the channel falls silent for good.
      if (nextFade_ < nextOnset_) {
        const TStudioItem& p = plan_[nextFade_];
        const int64_t onset = onsets_[nextFade_];
        const int64_t fadeStart = onset + bench::OutputFrames(p.fadeOut, kRate);
        const int64_t fadeEnd = onset + bench::OutputFrames(p.fadeOut + p.fadeFrames, kRate);
        // The same channel carries the item after next only much later.
        if (last || rendered_ >= fadeEnd + kWindow) {
          int64_t silentFrom = std::min(rendered_, fadeEnd + kWindow);
          while (silentFrom > fadeStart && At(silentFrom - 1, p.channel) == 0.0f) --silentFrom;
          // What was left of the fade there: the last frame heard, against the file unfaded,
          // is the fade's gain there, 1/fadeFrames on its last frame. The frames after that one
          // were still to come.
          const int64_t lastFrame = silentFrom - 1;
          const int64_t inTail = lastFrame - onset - p.tailFrom;
          const double unfaded =
              inTail >= 0 && inTail < int64_t(p.tail.size())
                  ? std::fabs(double(p.tail[size_t(inTail)]))
                  : RampAt(int64_t(double(lastFrame - onset) * double(kItemRate) / kRate));
          const double gain = std::fabs(At(lastFrame, p.channel)) / unfaded;
          r.fadeLeft.push_back(std::max(0.0, gain * double(p.fadeFrames) - 1));
          r.silentBeforeFadeEnd.push_back(fadeEnd - silentFrom);
          r.gaps.push_back(SilentUpTo(lastFrame, p.channel) - silentBefore_[nextFade_]);
          ++nextFade_;
          progress = true;
        }
      }
      if (!progress) return;
    }
  }

  const std::vector<TStudioItem>& plan_;
  std::vector<int64_t> onsets_;
  std::vector<int64_t> silentBefore_;  // silent frames of its channel before each onset
  std::vector<float> ring_;
  std::vector<int64_t> silent_;  // SilentUpTo per kept frame
  int64_t silentCount_[2] = {0, 0};
  int64_t rendered_ = 0;
  size_t nextOnset_ = 0, nextFade_ = 0;
  bool lost_ = false;
};

TRenderResult RenderOnce(const std::vector<TStudioFile>& files, const std::vector<std::vector<float>>& heads,
                         const std::vector<TFadeTail>& tails, const std::string& dumpPath) {
  SetNoAudioSampleRate(kRate);
  VirtualClock clock;
  ScopedClock scoped(clock);
  bench::TBenchInstance b;
  std::vector<TStudioItem> plan = Plan(b.instance, files);
  std::vector<Ref<TFilePlaylistItem>> items;
  int64_t total = kRate * 10;
  for (size_t i = 0; i < plan.size(); ++i) {
    plan[i].head = heads[i];
    plan[i].tailFrom = tails[i].from;
    plan[i].tail = tails[i].samples;
    items.push_back(plan[i].item);
    total += bench::OutputFrames(i + 1 < plan.size() ? plan[i].startNext : files[i].frames, kRate);
  }
  Ref<TPlaybackControl> pc = bench::Automate(b.instance, items);
  WaitForNoWorkInFlight(std::chrono::seconds(20));
  TRenderResult r;
  TStreamCheck check(plan);
  const auto wallStart = std::chrono::steady_clock::now();
  // VELORA_BENCH_STUDIO_DUMP: the raw output (interleaved float) kept in a file, to compare two
  // renders frame by frame.
  FILE* dump = dumpPath.empty() ? nullptr : std::fopen(dumpPath.c_str(), "wb");
  b.module->GetNoAudioMixer()->Render(total, [&](const float* s, int64_t n) {
    check.Add(s, n, r);
    if (dump) std::fwrite(s, sizeof(float) * 2, size_t(n), dump);
  });
  if (dump) std::fclose(dump);
  check.Finish(r);
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  r.seconds = double(total) / kRate;
  pc->Finalize();
  SetNoAudioSampleRate(44100);
  return r;
}

void Offline(const std::vector<TStudioFile>& files) {
  std::vector<std::vector<float>> heads;
  for (const TStudioFile& f : files) heads.push_back(bench::DecodedHead(f.path, f.channel, kRate));
  std::vector<TFadeTail> tails;
  for (const TStudioFile& f : files) tails.push_back(FadeTail(f));
  const char* dump = std::getenv("VELORA_BENCH_STUDIO_DUMP");
  const std::string prefix = dump ? dump : "";
  const TRenderResult first = RenderOnce(files, heads, tails, dump ? prefix + "1.f32" : std::string());
  const TRenderResult second = RenderOnce(files, heads, tails, dump ? prefix + "2.f32" : std::string());
  std::printf("offline at %d Hz: items %zu, %.1f min rendered in %.1f s and %.1f s (real-time factor %.1f)\n", kRate,
              files.size(), first.seconds / 60, first.wall, second.wall, first.seconds / std::max(first.wall, 1e-9));
  int64_t largest = 0;
  for (int64_t e : first.onsetErrors) largest = std::max<int64_t>(largest, std::llabs(e));
  std::printf("transitions %zu, not found %d: largest error %lld samples (goal 0)\n", first.onsetErrors.size(),
              first.notFound, (long long)largest);
  double left = 0;
  int64_t gaps = 0;
  for (double l : first.fadeLeft) left = std::max(left, l);
  for (int64_t g : first.gaps) gaps += g;
  std::printf("fades %zu: largest part still to come when the item was let go %.2f frames (goal below 1), "
              "silent frames inside items %lld (goal 0)\n",
              first.fadeLeft.size(), left, (long long)gaps);
  int64_t earliest = std::numeric_limits<int64_t>::max(), latest = std::numeric_limits<int64_t>::min();
  for (int64_t c : first.silentBeforeFadeEnd) {
    earliest = std::min(earliest, -c);
    latest = std::max(latest, -c);
  }
  std::printf("each channel falls silent %lld to %lld frames after its fade's end (goal: never before it; a cut "
              "shows as fewer frames than the others)\n",
              (long long)earliest, (long long)latest);
  std::printf("the two renders are %s (hashes %016llx, %016llx)\n",
              first.hash == second.hash ? "identical" : "DIFFERENT", (unsigned long long)first.hash,
              (unsigned long long)second.hash);
  // Where they part: the first block that differs, and the items that sound there.
  const size_t blocks = std::min(first.blockHashes.size(), second.blockHashes.size());
  size_t differing = 0, firstDiff = blocks;
  for (size_t b = 0; b < blocks; ++b)
    if (first.blockHashes[b] != second.blockHashes[b]) {
      ++differing;
      firstDiff = std::min(firstDiff, b);
    }
  if (firstDiff < blocks) {
    const int64_t frame = int64_t(firstDiff) * HashFrames();
    std::printf("they part in block %zu (output %.1f s), %zu of %zu blocks of %lld frames differ; items sounding "
                "there:",
                firstDiff, double(frame) / kRate, differing, blocks, (long long)HashFrames());
    for (size_t i = 0; i < first.onsets.size(); ++i) {
      const int64_t end = i + 1 < first.onsets.size() ? first.onsets[i + 1] + kRate * 10 : first.onsets[i] + kRate * 400;
      if (first.onsets[i] <= frame + HashFrames() && frame < end)
        std::printf(" %zu (%s, %.3f s in)", i, files[i].path.substr(files[i].path.rfind('.')).c_str(),
                    double(frame - first.onsets[i]) / kRate);
    }
    std::printf("\n");
  }
}

void Realtime(const std::vector<TStudioFile>& files) {
  std::vector<std::vector<float>> heads;
  for (const TStudioFile& f : files) heads.push_back(bench::DecodedHead(f.path, f.channel, kRate));
  SetNoAudioSampleRate(kRate);
  bench::TBenchInstance b({.offline = false});
  const int periodMs = b.instance->GetConfig()->ReadInteger(ccBASS, QStringLiteral("NoAudio"),
                                                            QStringLiteral("UpdateInterval"), 100);
  std::vector<TStudioItem> plan = Plan(b.instance, files);
  std::vector<Ref<TFilePlaylistItem>> items;
  int64_t total = kRate * 5;
  for (size_t i = 0; i < plan.size(); ++i) {
    items.push_back(plan[i].item);
    total += bench::OutputFrames(i + 1 < plan.size() ? plan[i].startNext : files[i].frames, kRate);
  }
  Ref<TPlaybackControl> pc;
  const std::vector<float> out = bench::RecordRealtime(b.module->GetNoAudioMixer()->MixerChannel(), total,
                                                       [&] { pc = bench::Automate(b.instance, items); });
  pc->Finalize();
  std::vector<double> errors;
  int missed = 0;
  int64_t previous = -1;
  for (size_t i = 0; i < plan.size(); ++i) {
    const int64_t onset = bench::FindOnset(out.data(), 0, int64_t(out.size() / 2), plan[i].channel, heads[i],
                                           std::max<int64_t>(0, previous + 1));
    if (onset < 0) {
      missed = int(plan.size() - i);
      break;
    }
    if (i > 0)
      errors.push_back(double(onset - (previous + bench::OutputFrames(plan[i - 1].startNext, kRate))) * 1000.0 / kRate);
    previous = onset;
  }
  std::printf("real time at %d Hz (no-audio output, period %d ms): items %zu, transitions %zu, not found %d\n", kRate,
              periodMs, plan.size(), errors.size(), missed);
  bench::ReportRealtimeErrors(errors, periodMs);
  SetNoAudioSampleRate(44100);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = std::max(2, bench::EnvInt("VELORA_BENCH_STUDIO_ITEMS", 40));
  const int seconds = std::max(10, bench::EnvInt("VELORA_BENCH_STUDIO_SECONDS", 180));
  const int realtimeCount = std::max(2, bench::EnvInt("VELORA_BENCH_STUDIO_REALTIME_ITEMS", 12));
  // VELORA_BENCH_STUDIO_OFFLINE_ONLY=1: the offline part alone.
  const bool offlineOnly = bench::EnvInt("VELORA_BENCH_STUDIO_OFFLINE_ONLY", 0) == 1;
  const int realtimeSeconds = std::max(10, bench::EnvInt("VELORA_BENCH_STUDIO_REALTIME_SECONDS", 15));
  kRate = bench::EnvInt("VELORA_BENCH_STUDIO_RATE", 48000);
  gFormat = bench::EnvInt("VELORA_BENCH_STUDIO_FORMAT", 0);
  QTemporaryDir dir;
  Offline(MakeStudioFiles(dir.path(), "item", count, seconds));
  if (!offlineOnly) Realtime(MakeStudioFiles(dir.path(), "short", realtimeCount, realtimeSeconds));
  return 0;
}
