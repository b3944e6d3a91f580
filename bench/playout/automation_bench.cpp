// How exactly automation joins its items: 200 items (WAV, FLAC and MP3 in turn, start-next points
// on arbitrary milliseconds (items keep cue points to the millisecond), every twentieth from the
// tenth a hard fixed-time item) played by a playlist in automation on the no-audio output rendered offline on
// a virtual clock, once at 44.1 kHz (the files' rate) and once at 48 kHz (every item resampled, as
// on most sound cards). Per transition the error in samples between the start-next point (or the
// fixed time) and the next item's first sample; the largest and the mean error (the goal is 0),
// and the real-time factor of the whole render.
//
// Then other files (VELORA_BENCH_REALTIME_ITEMS of them, default 101, 0.75 to 1.2 s long, without
// fixed times) on the no-audio output in real time, its output recorded as the device pulls it.
// Every other item (the first, the third...) has a start-next point (0.6 to 0.9 s); the others
// have none and play to their end, so the two kinds of transition alternate, each over WAV, FLAC
// and MP3. Per transition the error in ms between where the next item is due and its first
// sample: after a start-next point, the point's sample; after an item that plays to its end, the
// frame right after its last (found where its decoded last frames are heard, and counted apart
// when that is not where its decoded length puts them). Per kind of transition the median and the
// largest error and their ratio to the device's period, and how many began on their sample and
// how many early (the goal: never before the sample, never more than one period after it).
//
// Consecutive items play on opposite channels, each a marked ramp (a rising ramp from 0.05
// on its channel), so the first sample of an item is never zero. An item's onset is where the
// output carries its first samples exactly as our decoder (and at 48 kHz our resampler) gives
// them (so MP3's too). VELORA_BENCH_ITEMS sets the number of items; VELORA_BENCH_REALTIME_ONLY=1
// skips the offline renders; VELORA_BENCH_AUTOMATION_PLAYERS=2 lets automation use two players
// (one by default, as in the studio).
//
// Last, fixed times in real time (RealtimeFixed below: hard items that cut the item before, hard
// items after a backtimed block, soft and hard items that wait for their time, and the backtimed
// blocks' own starts), each measured against the sample of its clock time (the goal: on it, never
// before, never more than a period after). VELORA_BENCH_FIXED_BLOCKS sets the number of blocks of
// 3 s (24; 0 skips them), VELORA_BENCH_FIXED_ONLY=1 skips the real-time transitions before,
// VELORA_BENCH_DUMP=1 prints the plan and where each channel sounds.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "application/module.h"
#include "audiolib/fixtures.h"
#include "audiolib/mixer.h"
#include "automation_support.h"
#include "base/clock.h"
#include "bench_instance.h"
#include "engine/bass_audio_module.h"
#include "engine/bass_helpers.h"
#include "engine/mix_sources.h"
#include "engine/no_audio_device.h"
#include "framework/work_in_flight.h"
#include "model/core_module.h"
#include "model/file_item.h"
#include "playout/playback_control.h"
#include "playout/source_control.h"

using namespace velora;
namespace fixtures = velora::audio::fixtures;

namespace {

constexpr int64_t kRate = bench::kItemRate;
using bench::DecodedHead;
using bench::OutputFrames;

// The first output frame at or after `from` from which the channel carries `head`; -1 when none.
int64_t FindOnset(const std::vector<float>& out, int channel, const std::vector<float>& head, int64_t from) {
  return bench::FindOnset(out.data(), 0, int64_t(out.size() / 2), channel, head, from);
}

// One file of the plan.
struct TFile {
  std::string path;
  int channel = 0;
  int64_t frames = 0;            // length
  double startNextSeconds = 0;   // start-next point as given
};

// `count` files whose start-next points lie between `startNext` and 1.25 x `startNext` frames.
std::vector<TFile> MakeFiles(const QString& dir, const std::string& prefix, int count, int64_t startNext) {
  std::vector<TFile> files;
  std::srand(7);
  for (int i = 0; i < count; ++i) {
    TFile f;
    f.channel = i % 2;
    // Shorter than two start-next spans: an item has ended before the next one on its channel.
    const int64_t point = startNext + std::rand() % (startNext / 4);
    f.frames = point + startNext / 4 + std::rand() % (startNext / 4);
    f.startNextSeconds = double(point) / kRate;
    f.path = bench::MakeItemFile(dir.toStdString() + "/" + prefix + std::to_string(i), i, f.frames, f.channel);
    files.push_back(f);
  }
  return files;
}

struct TPlanned {
  Ref<TFilePlaylistItem> item;
  int channel = 0;
  int64_t startNext = 0;  // start-next point (frames); 0 when the item plays to its end
  bool fixed = false;
  int64_t fixedAt = 0;  // output sample of its fixed time
};

TPlanned PlanItem(const Ref<IInstanceData>& instance, const TFile& f, bool startNext = true) {
  TPlanned p;
  p.channel = f.channel;
  p.item = CreateObject<TFilePlaylistItem>(instance);
  p.item->SetFilename(QString::fromStdString(f.path));
  p.item->SetDuration(double(f.frames) / kRate);
  if (!startNext) return p;
  p.item->SetCuePosition(ptStartNext, f.startNextSeconds);
  // Items keep their cue points in whole milliseconds: the point is the sample the stored time
  // falls in (as the audio library counts seconds into samples).
  p.startNext = int64_t(std::floor(p.item->GetCuePosition(ptStartNext) * kRate + 1e-6));
  return p;
}

// The onset of each item in `out` (-1 from the first not found on), item i searched for on its
// channel after item i-1 began.
std::vector<int64_t> Onsets(const std::vector<float>& out, const std::vector<TPlanned>& plan,
                            const std::vector<std::vector<float>>& heads) {
  std::vector<int64_t> onsets(plan.size(), -1);
  int64_t from = 0;
  for (size_t i = 0; i < plan.size(); ++i) {
    const int64_t onset = FindOnset(out, plan[i].channel, heads[i], from);
    if (onset < 0) break;
    onsets[i] = onset;
    from = onset + 1;
  }
  return onsets;
}

Ref<TPlaybackControl> Automate(const Ref<IInstanceData>& instance, const std::vector<TPlanned>& plan) {
  std::vector<Ref<TFilePlaylistItem>> items;
  for (const TPlanned& p : plan) items.push_back(p.item);
  return bench::Automate(instance, items);
}

void Offline(const std::vector<TFile>& files, int rate) {
  // The heads first: their renders would move the virtual clock.
  std::vector<std::vector<float>> heads;
  for (const TFile& f : files) heads.push_back(DecodedHead(f.path, f.channel, rate));
  SetNoAudioSampleRate(rate);
  VirtualClock clock;
  ScopedClock scoped(clock);
  bench::TBenchInstance b;
  const Ref<TInstanceData>& instance = b.instance;
  TBassNoAudioMixer& mixer = *b.module->GetNoAudioMixer();
  const TDateTime t0 = instance->FakeNow();

  // The fixed items are due a little after the item before reaches its start-next point.
  std::vector<TPlanned> plan;
  int64_t at = 0;  // where the item is expected to start (output frames)
  for (size_t i = 0; i < files.size(); ++i) {
    TPlanned p = PlanItem(instance, files[i]);
    if (i % 20 == 10) {
      p.fixed = true;
      p.fixedAt = at + rate / 4;  // a quarter second after the start-next point before it
      const TDateTime due = t0 + TimeValueToDateTime(double(p.fixedAt) / rate);
      p.item->SetTiming(timHard);
      p.item->SetFixTime(due - std::trunc(due));
      at = p.fixedAt;
    }
    plan.push_back(p);
    at += OutputFrames(p.startNext, rate);
  }
  Ref<TPlaybackControl> pc = Automate(instance, plan);
  WaitForNoWorkInFlight(std::chrono::seconds(20));

  std::vector<float> out;
  const int64_t total = at + rate * 5;
  const auto wallStart = std::chrono::steady_clock::now();
  mixer.Render(total, [&](const float* s, int64_t n) { out.insert(out.end(), s, s + n * 2); });
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

  // The onsets, in order: the mixer adds each item at unity gain to silence on its channel, so
  // they come out bit for bit as the heads (lossy files too).
  const std::vector<int64_t> onsets = Onsets(out, plan, heads);
  std::vector<int64_t> errors;
  std::vector<bool> fixedTransition;
  int64_t missing = 0;
  for (size_t i = 1; i < plan.size(); ++i) {
    if (onsets[i] < 0) {
      missing = int64_t(plan.size() - i);
      break;
    }
    const TPlanned& p = plan[i];
    const int64_t expected = p.fixed ? p.fixedAt : onsets[i - 1] + OutputFrames(plan[i - 1].startNext, rate);
    errors.push_back(onsets[i] - expected);
    fixedTransition.push_back(p.fixed);
  }
  std::printf("offline at %d Hz: items %zu, transitions %zu, not found %lld\n", rate, plan.size(), errors.size(),
              (long long)missing);
  const char* kinds[] = {"WAV", "FLAC", "MP3"};
  auto report = [&](const char* what, auto take) {
    int64_t largest = 0, sum = 0, n = 0;
    for (size_t t = 0; t < errors.size(); ++t) {
      if (!take(t)) continue;
      largest = std::max<int64_t>(largest, std::llabs(errors[t]));
      sum += std::llabs(errors[t]);
      ++n;
    }
    std::printf("error per transition (samples)%s: largest %lld, mean %.2f over %lld (goal 0)\n", what,
                (long long)largest, n > 0 ? double(sum) / double(n) : 0.0, (long long)n);
  };
  report("", [](size_t) { return true; });
  for (int kind = 0; kind < 3; ++kind) {
    const std::string what = std::string(", next item ") + kinds[kind];
    // Transition t begins item t + 1.
    report(what.c_str(), [&](size_t t) { return int((t + 1) % 3) == kind; });
  }
  report(", at start-next points", [&](size_t t) { return !fixedTransition[t]; });
  report(", at hard fixed times", [&](size_t t) { return bool(fixedTransition[t]); });
  std::printf("rendered %.1f s in %.2f s: real-time factor %.1f\n", double(total) / rate, wall,
              double(total) / rate / std::max(wall, 1e-9));
  pc->Finalize();
  SetNoAudioSampleRate(44100);
}

void Realtime(const std::vector<TFile>& files) {
  std::vector<std::vector<float>> heads;
  std::vector<bench::TDecodedTail> tails;
  for (const TFile& f : files) {
    heads.push_back(DecodedHead(f.path, f.channel, int(kRate)));
    tails.push_back(bench::DecodedTail(f.path, f.channel, f.frames));
  }
  bench::TBenchInstance b({.offline = false});
  const Ref<TInstanceData>& instance = b.instance;
  const int periodMs = instance->GetConfig()->ReadInteger(ccBASS, QStringLiteral("NoAudio"),
                                                          QStringLiteral("UpdateInterval"), 100);
  // VELORA_BENCH_AUTOMATION_PLAYERS=2: automation uses both players, so the next item waits loaded and
  // its start is prepared in the device's mixer; with one player (the default) the next item is
  // opened when the point's messages arrive, and every start goes through them.
  const bool singlePlayer = bench::EnvInt("VELORA_BENCH_AUTOMATION_PLAYERS", 1) < 2;
  if (!singlePlayer)
    instance->GetConfig()->WriteString(ccMain, QStringLiteral("Playlist0"), QStringLiteral("AutomationSinglePlayer"),
                                       QStringLiteral("off"));
  // Items with a start-next point and items that play to their end in turn.
  std::vector<TPlanned> plan;
  int64_t total = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    plan.push_back(PlanItem(instance, files[i], i % 2 == 0));
    total += plan.back().startNext > 0 ? plan.back().startNext : tails[i].length;
  }
  total += files.back().frames + kRate * 5;  // and the start

  Ref<TPlaybackControl> pc;
  const std::vector<float> out = bench::RecordRealtime(b.module->GetNoAudioMixer()->MixerChannel(), total,
                                                       [&] { pc = Automate(instance, plan); });
  pc->Finalize();

  const std::vector<int64_t> onsets = Onsets(out, plan, heads);
  const int64_t recorded = int64_t(out.size() / 2);
  std::vector<double> startNextErrors, endErrors;  // ms
  int startNextMissed = 0, endMissed = 0, otherLength = 0;
  for (size_t i = 1; i < plan.size(); ++i) {
    const TPlanned& a = plan[i - 1];
    const bool toEnd = a.startNext == 0;
    int& missed = toEnd ? endMissed : startNextMissed;
    if (onsets[i] < 0 || onsets[i - 1] < 0) {
      ++missed;
      continue;
    }
    int64_t due = onsets[i - 1] + a.startNext;
    if (toEnd) {
      // Where A's last frames are heard: near where its length puts them, and before the next item
      // on its channel (whose ramp may carry the same samples).
      const bench::TDecodedTail& tail = tails[i - 1];
      const int64_t at = onsets[i - 1] + tail.length - int64_t(tail.frames.size());
      const int64_t before = i + 1 < plan.size() && onsets[i + 1] >= 0 ? onsets[i + 1] : recorded;
      const int64_t found = bench::FindOnset(out.data(), 0, recorded, a.channel, tail.frames,
                                             std::max(onsets[i - 1] + 1, at - kRate / 4),
                                             before - int64_t(tail.frames.size()) + 1);
      if (found < 0) {
        ++missed;
        continue;
      }
      if (found != at) ++otherLength;
      due = found + int64_t(tail.frames.size());
    }
    (toEnd ? endErrors : startNextErrors).push_back(double(onsets[i] - due) * 1000.0 / double(kRate));
  }
  std::printf("real time (no-audio output, period %d ms, %s): items %zu\n", periodMs,
              singlePlayer ? "one automation player" : "two automation players", plan.size());
  std::printf("after start-next points: transitions measured %zu, not found %d\n", startNextErrors.size(),
              startNextMissed);
  bench::ReportRealtimeErrors(startNextErrors, periodMs);
  std::printf("after items that play to their end: transitions measured %zu, not found %d, item not heard for "
              "its decoded length %d\n",
              endErrors.size(), endMissed, otherLength);
  bench::ReportRealtimeErrors(endErrors, periodMs, "the frame after the item's last");
}

// Fixed times in real time. Blocks of 3 s, each ending in a fixed-time item H (1 s) due on a moment
// of the clock, in four kinds by turn: a hard H that cuts the item before (the update thread's
// jump at the fixed time); a hard H after a backtimed block (B1 0.8 s cuts the item before at
// its own start, B2 0.6 s follows B1 and ends at the fixed time); a soft H and a hard H that wait
// 0.2 and 0.3 s for their time after the item before has ended. Per kind the error in ms between
// the sample of the fixed time (the recording's frame of that clock time) and H's first sample,
// and the same for the backtimed blocks' starts.
void RealtimeFixed(const QString& dir) {
  // Set to 0, none (EnvInt would take 0 for unset).
  const char* asked = std::getenv("VELORA_BENCH_FIXED_BLOCKS");
  if (asked && std::atoi(asked) <= 0) return;
  const int blocks = std::max(4, bench::EnvInt("VELORA_BENCH_FIXED_BLOCKS", 24));
  bench::TBenchInstance b({.offline = false});
  const Ref<TInstanceData>& instance = b.instance;
  const int periodMs = instance->GetConfig()->ReadInteger(ccBASS, QStringLiteral("NoAudio"),
                                                          QStringLiteral("UpdateInterval"), 100);
  auto config = instance->GetConfig();
  for (const char* key : {"FixedTimeWaitHard", "FixedTimeWaitSoft"})
    config->WriteString(ccMain, QStringLiteral("Playlist0"), QString::fromLatin1(key), QStringLiteral("on"));
  for (int player = 0; player < 2; ++player)
    config->WriteString(ccMain, QStringLiteral("Player0_%1").arg(player), QStringLiteral("FadeDuration"),
                        QStringLiteral("300"));

  struct TFixedPlanned {
    Ref<TFilePlaylistItem> item;
    int channel = 0;
    std::vector<float> head;
    int kind = -1;           // of the start measured: 0..3 a fixed item, 4 a backtimed block's start
    Nanoseconds due{-1};     // clock time of its start (measured starts only)
  };
  std::vector<TFixedPlanned> plan;
  const double firstFixed = 3.0;
  std::vector<double> fixedAt;  // per item of the plan: its fixed time in seconds from the start, -1 none
  int serial = 0;
  auto add = [&](double seconds, TTiming timing, double at, int kind) {
    TFixedPlanned p;
    p.channel = serial % 2;
    const std::string path = dir.toStdString() + "/fixed" + std::to_string(serial++) + ".wav";
    bench::MakeMarked(path, int64_t(std::llround(seconds * kRate)), p.channel);
    p.head = DecodedHead(path, p.channel, int(kRate));
    p.item = CreateObject<TFilePlaylistItem>(instance);
    p.item->SetFilename(QString::fromStdString(path));
    p.item->SetDuration(seconds);
    p.item->SetTiming(timing);
    p.kind = kind;
    plan.push_back(p);
    fixedAt.push_back(timing == timHard || timing == timSoft || kind >= 0 ? at : -1);
  };
  for (int k = 0; k < blocks; ++k) {
    const double t = firstFixed + 3.0 * k;
    const int kind = k % 4;
    // The item before starts at the previous H's end (t - 2), at the list's start for the first.
    const double start = k == 0 ? 0.0 : t - 2.0;
    const double before = kind <= 1 ? t + 0.6 - start : (kind == 2 ? t - 0.2 - start : t - 0.3 - start);
    add(before, timNormal, 0, -1);
    if (kind == 1) {
      add(0.8, timBacktimed, t - 1.4, 4);
      add(0.6, timBacktimed, 0, -1);
    }
    add(1.0, kind == 2 ? timSoft : timHard, t, kind);
  }
  // The fixed times on the clock and as date-times, read together once the files are made: made
  // before, on a busy machine, the first fixed times could pass before the list starts (the item
  // before the first is then skipped, as it should be, and every item after it is matched to
  // the next one's onset).
  const Nanoseconds m0 = Clock::Current().Monotonic();
  const auto since = Clock::Current().SystemNow().time_since_epoch();
  const auto belowMs = since - std::chrono::floor<std::chrono::milliseconds>(since);
  const TDateTime d0 = instance->FakeNow() + TimeValueToDateTime(std::chrono::duration<double>(belowMs).count());
  for (size_t i = 0; i < plan.size(); ++i) {
    TFixedPlanned& p = plan[i];
    const TTiming timing = p.item->GetTiming();
    if (timing == timHard || timing == timSoft) {
      const TDateTime due = d0 + TimeValueToDateTime(fixedAt[i]);
      p.item->SetFixTime(due - std::trunc(due));
    }
    if (p.kind >= 0) p.due = m0 + Nanoseconds(int64_t(std::llround(fixedAt[i] * 1e9)));
  }
  std::vector<Ref<TFilePlaylistItem>> items;
  for (const auto& p : plan) items.push_back(p.item);
  const int64_t total = int64_t((firstFixed + 3.0 * blocks + 2.0) * kRate);
  Ref<TPlaybackControl> pc;
  bench::TRecordingClock clock;
  const std::vector<float> out = bench::RecordRealtime(
      b.module->GetNoAudioMixer()->MixerChannel(), total, [&] { pc = bench::Automate(instance, items); }, &clock);
  pc->Finalize();

  const char* kinds[] = {"hard, cuts the item before", "hard, after a backtimed block", "soft, waits 0.2 s",
                         "hard, waits 0.3 s", "backtimed block's start (cuts the item before)"};
  std::vector<double> errors[5];
  int missed[5] = {};
  int64_t from = 0;
  for (const auto& p : plan) {
    const int64_t onset = FindOnset(out, p.channel, p.head, from);
    if (onset < 0) {
      if (p.kind >= 0) ++missed[p.kind];
      continue;
    }
    from = onset + 1;
    if (p.kind < 0) continue;
    const int64_t expected = clock.FrameAt(p.due, int(kRate));
    errors[p.kind].push_back(double(onset - expected) * 1000.0 / double(kRate));
  }
  if (bench::EnvInt("VELORA_BENCH_DUMP", 0) != 0) {
    // Where each channel sounds and where a head is heard (the ramp restarts every second), in
    // ms of the recording, and the plan.
    for (size_t i = 0; i < plan.size(); ++i)
      std::printf("plan %zu ch %d kind %d due %.2f ms\n", i, plan[i].channel, plan[i].kind,
                  plan[i].kind >= 0 ? double(clock.FrameAt(plan[i].due, int(kRate))) * 1000.0 / double(kRate) : -1.0);
    for (int ch = 0; ch < 2; ++ch) {
      const int64_t n = int64_t(out.size() / 2);
      int64_t segment = -1;
      for (int64_t f = 0; f <= n; ++f) {
        const bool on = f < n && out[size_t(f) * 2 + size_t(ch)] != 0.0f;
        if (on && segment < 0) segment = f;
        if (!on && segment >= 0) {
          std::printf("ch %d sounds %.2f .. %.2f ms, first %.6f\n", ch, double(segment) * 1000.0 / double(kRate),
                      double(f) * 1000.0 / double(kRate), double(out[size_t(segment) * 2 + size_t(ch)]));
          segment = -1;
        }
      }
      for (int64_t at = FindOnset(out, ch, plan[size_t(ch)].head, 0); at >= 0;
           at = FindOnset(out, ch, plan[size_t(ch)].head, at + 1))
        std::printf("ch %d head at %.2f ms\n", ch, double(at) * 1000.0 / double(kRate));
    }
  }
  std::printf("real time, fixed times (no-audio output, period %d ms, one automation player): blocks %d\n",
              periodMs, blocks);
  // Items are told apart by their order only (each channel carries the same ramp): a list that
  // began after its first fixed time has skipped its first item, and the matching is void.
  const int64_t firstOnset = FindOnset(out, plan[0].channel, plan[0].head, 0);
  std::printf("the list's first item began %.1f ms before the first fixed time\n",
              double(clock.FrameAt(plan[1].due, int(kRate)) - firstOnset) * 1000.0 / double(kRate));
  for (int kind = 0; kind < 5; ++kind) {
    std::printf("%s: measured %zu, not found %d\n", kinds[kind], errors[kind].size(), missed[kind]);
    bench::ReportRealtimeErrors(errors[kind], periodMs, "the fixed time's sample");
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = std::max(2, bench::EnvInt("VELORA_BENCH_ITEMS", 200));
  const int realtimeCount = std::max(2, bench::EnvInt("VELORA_BENCH_REALTIME_ITEMS", 101));
  QTemporaryDir dir;
  const std::vector<TFile> files = MakeFiles(dir.path(), "item", count, kRate * 2);
  if (bench::EnvInt("VELORA_BENCH_REALTIME_ONLY", 0) == 0) {
    Offline(files, 44100);
    Offline(files, 48000);
  }
  if (bench::EnvInt("VELORA_BENCH_FIXED_ONLY", 0) == 0)
    Realtime(MakeFiles(dir.path(), "short", realtimeCount, kRate * 6 / 10));
  RealtimeFixed(dir.path());
  return 0;
}
