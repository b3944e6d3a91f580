// How exactly automation joins its items: 200 items (WAV, FLAC and MP3 in turn, start-next points
// on arbitrary milliseconds (items keep cue points to the millisecond), every twentieth from the
// tenth a hard fixed-time item) played by a playlist in automation on the no-audio output rendered offline on
// a virtual clock. Per transition the error in samples between the start-next point (or the
// fixed time) and the next item's first sample; the largest and the mean error (the goal is 0),
// and the real-time factor of the whole render.
//
// Then the same files (VELORA_BENCH_REALTIME_ITEMS of them, default 20, without fixed times) on the
// no-audio output in real time: per transition the milliseconds from the start-next sync (a
// mix-time sync of our own beside the player's, on the same frame of the same channel) until the
// next item's source is in the mixer; the median and the largest.
//
// Consecutive items play on opposite channels, each a marked ramp (a rising ramp from 0.05
// on its channel), so the first sample of an item is never zero. An item's onset is where the
// output carries its first samples exactly as our decoder gives them (so MP3's too).
// VELORA_BENCH_ITEMS sets the number of items.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "application/module.h"
#include "audiolib/decode_channel.h"
#include "audiolib/fixtures.h"
#include "audiolib/mixer.h"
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

constexpr int64_t kRate = 44100;
constexpr int64_t kHead = 256;  // frames compared to find where an item begins

std::string MakeMarked(const std::string& path, int64_t frames, int channel) {
  std::vector<float> samples(size_t(frames) * 2, 0.0f);
  for (int64_t n = 0; n < frames; ++n)
    samples[size_t(n) * 2 + size_t(channel)] = float(0.05 + 0.5 * double(n % 44100) / 44100.0);
  fixtures::WriteWav(path, samples, int(kRate), 2, true);
  return path;
}

// The first frames of the file as our decoder gives them, on the item's channel.
std::vector<float> DecodedHead(const std::string& path, int channel) {
  auto decoded = audio::DecodeChannel::OpenFile(path);
  std::vector<float> frames(size_t(kHead) * 2);
  const int64_t got = decoded->GetData(frames.data(), int64_t(frames.size() * sizeof(float))) / 8;
  std::vector<float> head;
  for (int64_t f = 0; f < got; ++f) head.push_back(frames[size_t(f) * 2 + size_t(channel)]);
  return head;
}

// The first output frame at or after `from` from which the channel carries `head`; -1 when none.
int64_t FindOnset(const std::vector<float>& out, int channel, const std::vector<float>& head, int64_t from) {
  const int64_t frames = int64_t(out.size() / 2), n = int64_t(head.size());
  for (int64_t f = from; f + n <= frames; ++f) {
    int64_t k = 0;
    while (k < n && out[size_t(f + k) * 2 + size_t(channel)] == head[size_t(k)]) ++k;
    if (k == n) return f;
  }
  return -1;
}

// One file of the plan.
struct TFile {
  std::string path;
  int channel = 0;
  int64_t frames = 0;            // length
  double startNextSeconds = 0;   // start-next point as given
};

std::vector<TFile> MakeFiles(const QString& dir, int count) {
  std::vector<TFile> files;
  std::srand(7);
  for (int i = 0; i < count; ++i) {
    TFile f;
    f.channel = i % 2;
    // Shorter than two start-next spans: an item has ended before the next one on its channel.
    const int64_t startNext = kRate * 2 + std::rand() % (kRate / 2);
    f.frames = startNext + kRate / 2 + std::rand() % (kRate / 2);
    f.startNextSeconds = double(startNext) / kRate;
    const std::string base = dir.toStdString() + "/item" + std::to_string(i);
    f.path = MakeMarked(base + ".wav", f.frames, f.channel);
    if (i % 3 == 1) {
      fixtures::RunChecked("sox", {f.path, base + ".flac"});
      f.path = base + ".flac";
    } else if (i % 3 == 2) {
      fixtures::RunChecked("lame", {"--quiet", "-b", "192", f.path, base + ".mp3"});
      f.path = base + ".mp3";
    }
    files.push_back(f);
  }
  return files;
}

struct TPlanned {
  Ref<TFilePlaylistItem> item;
  int channel = 0;
  int64_t startNext = 0;  // start-next point (frames)
  bool fixed = false;
  int64_t fixedAt = 0;  // output sample of its fixed time
};

TPlanned PlanItem(const Ref<IInstanceData>& instance, const TFile& f) {
  TPlanned p;
  p.channel = f.channel;
  p.item = CreateObject<TFilePlaylistItem>(instance);
  p.item->SetFilename(QString::fromStdString(f.path));
  p.item->SetDuration(double(f.frames) / kRate);
  p.item->SetCuePosition(ptStartNext, f.startNextSeconds);
  // Items keep their cue points in whole milliseconds: the point is the sample the stored time
  // falls in (as the audio library counts seconds into samples).
  p.startNext = int64_t(std::floor(p.item->GetCuePosition(ptStartNext) * kRate + 1e-6));
  return p;
}

Ref<TPlaybackControl> Automate(const Ref<IInstanceData>& instance, const std::vector<TPlanned>& plan) {
  Ref<TPlaybackControl> pc = TPlaybackControl::Create(instance, 0);
  pc->BeginUpdate();
  for (const TPlanned& p : plan) pc->Add(p.item);
  pc->EndUpdate();
  pc->SetAutomation(true);
  pc->AutomationPlay();
  return pc;
}

void Offline(const std::vector<TFile>& files) {
  VirtualClock clock;
  ScopedClock scoped(clock);
  bench::TBenchInstance b;
  const Ref<TInstanceData>& instance = b.instance;
  TBassNoAudioMixer& mixer = *b.module->GetNoAudioMixer();
  const TDateTime t0 = instance->FakeNow();

  // The fixed items are due a little after the item before reaches its start-next point.
  std::vector<TPlanned> plan;
  int64_t at = 0;  // where the item is expected to start
  for (size_t i = 0; i < files.size(); ++i) {
    TPlanned p = PlanItem(instance, files[i]);
    if (i % 20 == 10) {
      p.fixed = true;
      p.fixedAt = at + kRate / 4;  // a quarter second after the start-next point before it
      const TDateTime due = t0 + TimeValueToDateTime(double(p.fixedAt) / kRate);
      p.item->SetTiming(timHard);
      p.item->SetFixTime(due - std::trunc(due));
      at = p.fixedAt;
    }
    plan.push_back(p);
    at += p.startNext;
  }
  Ref<TPlaybackControl> pc = Automate(instance, plan);
  WaitForNoWorkInFlight(std::chrono::seconds(20));

  std::vector<float> out;
  const int64_t total = at + kRate * 5;
  const auto wallStart = std::chrono::steady_clock::now();
  mixer.Render(total, [&](const float* s, int64_t n) { out.insert(out.end(), s, s + n * 2); });
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

  // The onsets, in order: item i is searched for on its channel after item i-1 began, as the
  // place where the output carries the item's own decoded samples (the mixer adds each item at
  // unity gain to silence on its channel, so they come out bit for bit: lossy files too).
  std::vector<int64_t> errors;
  std::vector<bool> fixedTransition;
  int64_t missing = 0, expected = 0, from = 0;
  for (size_t i = 0; i < plan.size(); ++i) {
    const TPlanned& p = plan[i];
    if (p.fixed) expected = p.fixedAt;
    const int64_t onset = FindOnset(out, p.channel, DecodedHead(files[i].path, p.channel), from);
    if (onset < 0) {
      ++missing;
      break;
    }
    if (i > 0) {
      errors.push_back(onset - expected);
      fixedTransition.push_back(p.fixed);
    }
    from = onset + 1;
    expected = onset + p.startNext;
  }
  std::printf("offline: items %zu, transitions %zu, not found %lld\n", plan.size(), errors.size(), (long long)missing);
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
  std::printf("rendered %.1f s in %.2f s: real-time factor %.1f\n", double(total) / kRate, wall,
              double(total) / kRate / std::max(wall, 1e-9));
  pc->Finalize();
}

// The source an item plays from in the player that holds it: its channel and its mixer.
struct TPlayed {
  std::shared_ptr<audio::Channel> channel;
  std::shared_ptr<audio::Mixer> mixer;
};

TPlayed PlayedOf(TPlaybackControl& pc, const Ref<IPlaylistItem>& item) {
  for (int i = 0; i < pc.GetPlayerCount(); ++i) {
    auto player = pc.GetPlayer(i);
    if (player->GetItem() != item) continue;
    Ref<ISourceControl> control = player->GetOnAirSourceControl();
    auto source = control ? std::dynamic_pointer_cast<TBassMixCueableSource>(control->GetSource()) : nullptr;
    if (!source) continue;
    TPlayed played{audio::Channel::FromHandle(source->GetChannel()), source->Mixer()->GetMixerChannel()};
    if (played.channel && played.mixer) return played;
  }
  return {};
}

void Realtime(const std::vector<TFile>& files) {
  bench::TBenchInstance b({.offline = false});
  const Ref<TInstanceData>& instance = b.instance;
  const int periodMs = instance->GetConfig()->ReadInteger(ccBASS, QStringLiteral("NoAudio"),
                                                          QStringLiteral("UpdateInterval"), 100);
  std::vector<TPlanned> plan;
  for (const TFile& f : files) plan.push_back(PlanItem(instance, f));

  // Written by the sync callbacks (on the decoding workers), read by the watcher below.
  struct TFired {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::chrono::steady_clock::time_point> at;
    std::vector<bool> fired;
  };
  auto fired = std::make_shared<TFired>();
  fired->at.resize(plan.size());
  fired->fired.assign(plan.size(), false);

  Ref<TPlaybackControl> pc = Automate(instance, plan);
  std::vector<double> latencies;
  int lost = 0;
  std::vector<bool> armed(plan.size(), false);
  size_t next = 0;  // the transition waited for: item `next` is playing, `next + 1` follows
  const auto limit = std::chrono::steady_clock::now() +
                     std::chrono::seconds(10 + int64_t(plan.size()) * 4);
  while (next + 1 < plan.size() && std::chrono::steady_clock::now() < limit) {
    // Arm the start-next syncs of the items the players hold.
    for (size_t i = next; i < plan.size() && i < next + 3; ++i) {
      if (armed[i]) continue;
      const TPlayed played = PlayedOf(*pc, plan[i].item);
      if (!played.channel) continue;
      audio::SyncOptions mixTime;
      mixTime.mixTime = true;
      mixTime.oneTime = true;
      played.channel->SetSync(audio::SyncKind::Position, plan[i].startNext * played.channel->BytesPerFrame(),
                              [fired, i](const audio::SyncEvent&) {
                                std::lock_guard lock(fired->mutex);
                                fired->at[i] = std::chrono::steady_clock::now();
                                fired->fired[i] = true;
                                fired->cv.notify_all();
                              },
                              mixTime);
      armed[i] = true;
    }
    std::chrono::steady_clock::time_point syncAt;
    {
      std::unique_lock lock(fired->mutex);
      if (!fired->cv.wait_for(lock, std::chrono::milliseconds(2), [&] { return bool(fired->fired[next]); })) continue;
      syncAt = fired->at[next];
    }
    // The next item's source: in the mixer once its player has started it.
    const auto until = syncAt + std::chrono::seconds(2);
    bool in = false;
    while (!in && std::chrono::steady_clock::now() < until) {
      const TPlayed played = PlayedOf(*pc, plan[next + 1].item);
      in = played.channel && played.mixer->HasSource(*played.channel);
      if (!in) std::this_thread::yield();
    }
    if (in) latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - syncAt).count());
    else ++lost;
    ++next;
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf("real time (no-audio output, period %d ms): items %zu, transitions measured %zu, missed %d\n", periodMs,
              plan.size(), latencies.size(), lost + int(plan.size() - 1 - next));
  if (!latencies.empty())
    std::printf("start-next sync to the next source in the mixer (ms): median %.3f, largest %.3f\n",
                latencies[latencies.size() / 2], latencies.back());
  pc->Finalize();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = std::max(2, bench::EnvInt("VELORA_BENCH_ITEMS", 200));
  const int realtimeCount = std::max(2, bench::EnvInt("VELORA_BENCH_REALTIME_ITEMS", 20));
  QTemporaryDir dir;
  const std::vector<TFile> files = MakeFiles(dir.path(), std::max(count, realtimeCount));
  Offline({files.begin(), files.begin() + count});
  Realtime({files.begin(), files.begin() + realtimeCount});
  return 0;
}
