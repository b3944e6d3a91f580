// How exactly automation joins its items: 200 items (WAV, FLAC and MP3 in turn, start-next points
// on arbitrary samples, every twentieth a hard fixed-time item) played by a playlist in automation
// on the no-audio output rendered offline on a virtual clock. Per transition the error in samples
// between the start-next point (or the fixed time) and the next item's first sample; the largest
// and the mean error (the goal is 0), and the real-time factor of the whole render.
//
// Consecutive items play on opposite channels, each a marked ramp (a rising ramp from 0.05
// on its channel), so the first sample of an item is never zero. MP3 is lossy: its onset is the
// first sample of its channel above a small threshold. VELORA_BENCH_ITEMS sets the number of items.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "application/instance_data.h"
#include "application/module.h"
#include "audiolib/fixtures.h"
#include "base/clock.h"
#include "engine/bass_audio_module.h"
#include "engine/bass_helpers.h"
#include "engine/no_audio_device.h"
#include "framework/work_in_flight.h"
#include "model/core_module.h"
#include "model/file_item.h"
#include "playout/playback_control.h"

using namespace velora;
namespace fixtures = velora::audio::fixtures;

namespace {

constexpr int64_t kRate = 44100;

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

std::string MakeMarked(const std::string& path, int64_t frames, int channel) {
  std::vector<float> samples(size_t(frames) * 2, 0.0f);
  for (int64_t n = 0; n < frames; ++n)
    samples[size_t(n) * 2 + size_t(channel)] = float(0.05 + 0.5 * double(n % 44100) / 44100.0);
  fixtures::WriteWav(path, samples, int(kRate), 2, true);
  return path;
}

struct TPlanned {
  Ref<TFilePlaylistItem> item;
  int channel = 0;
  int64_t frames = 0;     // length
  int64_t startNext = 0;  // start-next point (frames)
  bool fixed = false;
  int64_t fixedAt = 0;  // output sample of its fixed time
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = std::max(2, EnvInt("VELORA_BENCH_ITEMS", 200));
  QTemporaryDir dir;
  VirtualClock clock;
  ScopedClock scoped(clock);
  SetNoAudioOfflineMode(true);
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass()};
  Ref<TInstanceData> instance = TInstanceData::Create(dir.path(), {}, {}, {}, &classes);
  instance->Initialize();
  auto module = std::dynamic_pointer_cast<TBassAudioModule>(GetBassAudioModule(instance));
  TBassNoAudioMixer& mixer = *module->GetNoAudioMixer();
  const TDateTime t0 = instance->FakeNow();

  // The plan: lengths and start-next points on arbitrary samples; the fixed items are due a
  // little after the item before reaches its start-next point.
  std::vector<TPlanned> plan;
  int64_t at = 0;  // where the item is expected to start
  std::srand(7);
  for (int i = 0; i < count; ++i) {
    TPlanned p;
    p.channel = i % 2;
    // Shorter than two start-next spans: an item has ended before the next one on its channel.
    p.startNext = kRate * 2 + std::rand() % (kRate / 2);
    p.frames = p.startNext + kRate / 2 + std::rand() % (kRate / 2);
    const std::string base = dir.path().toStdString() + "/item" + std::to_string(i);
    std::string file = MakeMarked(base + ".wav", p.frames, p.channel);
    if (i % 3 == 1) {
      fixtures::RunChecked("sox", {file, base + ".flac"});
      file = base + ".flac";
    } else if (i % 3 == 2) {
      fixtures::RunChecked("lame", {"--quiet", "-b", "192", file, base + ".mp3"});
      file = base + ".mp3";
    }
    p.item = CreateObject<TFilePlaylistItem>(instance);
    p.item->SetFilename(QString::fromStdString(file));
    p.item->SetDuration(double(p.frames) / kRate);
    p.item->SetCuePosition(ptStartNext, double(p.startNext) / kRate);
    if (i > 0 && i % 20 == 0) {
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

  Ref<TPlaybackControl> pc = TPlaybackControl::Create(instance, 0);
  pc->BeginUpdate();
  for (const TPlanned& p : plan) pc->Add(p.item);
  pc->EndUpdate();
  pc->SetAutomation(true);
  pc->AutomationPlay();
  WaitForNoWorkInFlight(std::chrono::seconds(20));

  std::vector<float> out;
  const int64_t total = at + kRate * 5;
  const auto wallStart = std::chrono::steady_clock::now();
  mixer.Render(total, [&](const float* s, int64_t n) { out.insert(out.end(), s, s + n * 2); });
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

  // The onsets, in order: item i is searched for on its channel after item i-1 began.
  int64_t expected = 0, from = 0, largest = 0, sum = 0, missing = 0;
  for (size_t i = 0; i < plan.size(); ++i) {
    const TPlanned& p = plan[i];
    if (p.fixed) expected = p.fixedAt;
    int64_t onset = -1;
    for (int64_t f = from; f < int64_t(out.size() / 2); ++f) {
      const float v = out[size_t(f) * 2 + size_t(p.channel)];
      if (std::fabs(v) > 0.02f && (f == 0 || std::fabs(out[size_t(f - 1) * 2 + size_t(p.channel)]) <= 0.02f) &&
          f >= expected - kRate / 2) {
        onset = f;
        break;
      }
    }
    if (onset < 0) {
      ++missing;
      break;
    }
    if (i > 0) {
      const int64_t error = std::llabs(onset - expected);
      largest = std::max(largest, error);
      sum += error;
    }
    from = onset + 1;
    expected = onset + p.startNext;
  }
  const int64_t transitions = int64_t(plan.size()) - 1;
  std::printf("items %d, transitions %lld, not found %lld\n", count, (long long)transitions, (long long)missing);
  std::printf("error per transition (samples): largest %lld, mean %.2f (goal 0)\n", (long long)largest,
              transitions > 0 ? double(sum) / double(transitions) : 0.0);
  std::printf("rendered %.1f s in %.2f s: real-time factor %.1f\n", double(total) / kRate, wall,
              double(total) / kRate / std::max(wall, 1e-9));
  pc->Finalize();
  pc.reset();
  module.reset();
  instance->Finalize();
  SetNoAudioOfflineMode(false);
  return 0;
}
