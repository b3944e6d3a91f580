// What the benchmarks of automation's transitions share: items that play on one channel each as a
// marked ramp (so the first sample of an item is never zero and every item tells where it begins),
// the first frames of such a file as a mixer plays them, and a playlist in automation.
#pragma once

#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audiolib/decode_channel.h"
#include "audiolib/devices.h"
#include "audiolib/fixtures.h"
#include "audiolib/mixer.h"
#include "base/clock.h"
#include "model/file_item.h"
#include "playout/playback_control.h"

namespace velora::bench {

inline constexpr int64_t kItemRate = 44100;  // the files' rate
inline constexpr int64_t kHeadFrames = 256;  // frames compared to find where an item begins

// A stereo float WAV, silent on one channel, a rising ramp from 0.05 each second on `channel`.
inline std::string MakeMarked(const std::string& path, int64_t frames, int channel) {
  std::vector<float> samples(size_t(frames) * 2, 0.0f);
  for (int64_t n = 0; n < frames; ++n)
    samples[size_t(n) * 2 + size_t(channel)] = float(0.05 + 0.5 * double(n % 44100) / 44100.0);
  audio::fixtures::WriteWav(path, samples, int(kItemRate), 2, true);
  return path;
}

// The item file `index` of a list, WAV, FLAC and MP3 in turn (sox and lame make the last two):
// `base` with the extension added, a marked ramp of `frames` frames on `channel`.
inline std::string MakeItemFile(const std::string& base, int index, int64_t frames, int channel) {
  const std::string wav = MakeMarked(base + ".wav", frames, channel);
  if (index % 3 == 0) return wav;
  const std::string path = base + (index % 3 == 1 ? ".flac" : ".mp3");
  if (index % 3 == 1) audio::fixtures::RunChecked("sox", {wav, path});
  else audio::fixtures::RunChecked("lame", {"--quiet", "-b", "192", wav, path});
  std::remove(wav.c_str());
  return path;
}

// `frames` frames of the file on the item's channel as a mixer at `rate` plays them from file
// frame `from` on: our decoder's samples, resampled from a resampler's start when the rates
// differ. A `from` that is a whole number of both rates' common periods puts the output frames
// where those of a play from the start fall (after the resampler's first few hundred frames,
// the same samples but for rounding).
inline std::vector<float> DecodedFrames(const std::string& path, int channel, int rate, int64_t from,
                                        int64_t frames) {
  auto mixer = audio::Mixer::Create(rate, 2);
  auto file = audio::DecodeChannel::OpenFile(path);
  if (from > 0) file->SetPositionBytes(from * file->BytesPerFrame());
  mixer->AddSource(file);
  audio::OfflineRender render(mixer);
  std::vector<float> out;
  render.Render(frames, [&](const float* s, int64_t n) {
    for (int64_t f = 0; f < n; ++f) out.push_back(s[size_t(f) * 2 + size_t(channel)]);
  });
  return out;
}

// The first frames of the file on the item's channel as a mixer at `rate` plays them.
inline std::vector<float> DecodedHead(const std::string& path, int channel, int rate) {
  return DecodedFrames(path, channel, rate, 0, kHeadFrames);
}

// How a marked item of about `frames` frames ends as a mixer at the files' rate plays it: its
// length as decoded (an MP3's too, without the encoder's delay and padding) and its last
// kHeadFrames frames on its channel. A marked ramp is never zero, so the item ends after its last
// sample that is not.
struct TDecodedTail {
  int64_t length = 0;
  std::vector<float> frames;
};

inline TDecodedTail DecodedTail(const std::string& path, int channel, int64_t frames) {
  const std::vector<float> all = DecodedFrames(path, channel, int(kItemRate), 0, frames + 8192);
  TDecodedTail tail;
  tail.length = int64_t(all.size());
  while (tail.length > 0 && all[size_t(tail.length - 1)] == 0.0f) --tail.length;
  const int64_t from = std::max<int64_t>(0, tail.length - kHeadFrames);
  tail.frames.assign(all.begin() + from, all.begin() + tail.length);
  return tail;
}

// The first frame in [from, to) of `frames` interleaved stereo frames (frame 0 of `out` is frame
// `base` of the output) from which the channel carries `head`; -1 when none.
inline int64_t FindOnset(const float* out, int64_t base, int64_t frames, int channel,
                         const std::vector<float>& head, int64_t from, int64_t to = -1) {
  const int64_t n = int64_t(head.size());
  const int64_t last = to < 0 ? base + frames : std::min(to + n, base + frames);
  for (int64_t f = std::max(from, base); f + n <= last; ++f) {
    int64_t k = 0;
    while (k < n && out[size_t(f - base + k) * 2 + size_t(channel)] == head[size_t(k)]) ++k;
    if (k == n) return f;
  }
  return -1;
}

// Output frames from an item's first sample to the output frame where its file frame `frame` is
// heard, at output rate `rate`.
inline int64_t OutputFrames(int64_t frame, int rate) { return std::llround(double(frame) * rate / kItemRate); }

// A playlist of the items, in automation and playing.
inline Ref<TPlaybackControl> Automate(const Ref<IInstanceData>& instance,
                                      const std::vector<Ref<TFilePlaylistItem>>& items) {
  Ref<TPlaybackControl> pc = TPlaybackControl::Create(instance, 0);
  pc->BeginUpdate();
  for (const auto& item : items) pc->Add(item);
  pc->EndUpdate();
  pc->SetAutomation(true);
  pc->AutomationPlay();
  return pc;
}

// The output of a real-time mixer as its device pulls it, from the moment `start` is called until
// `frames` frames are recorded (or a generous limit passes): a DSP on the mixer copies each pull
// into a buffer made beforehand (the device's thread allocates nothing).
// Where the recording stands in time: the least of (clock time of a pull - frames recorded up to
// its end / rate) over the pulls, in nanoseconds of Clock::Current(). A device that pulls the
// frames whose time has come (the no-audio output) ends each pull on the frame of that moment,
// and a pull late by the scheduler only raises its own figure: frame f of the recording is due
// at origin + f / rate.
struct TRecordingClock {
  Nanoseconds origin = Nanoseconds::max();
  int64_t FrameAt(Nanoseconds time, int rate) const {
    return int64_t(std::ceil(double((time - origin).count()) * rate / 1e9 - 1e-6));
  }
};

inline std::vector<float> RecordRealtime(const std::shared_ptr<audio::Mixer>& output, int64_t frames,
                                         const std::function<void()>& start, TRecordingClock* clock = nullptr) {
  struct TRecording {
    std::mutex lock;  // a render under way when the hook is removed may still call it once
    bool closed = false;
    std::vector<float> samples;
    std::atomic<int64_t> frames{0};
    int64_t origin = std::numeric_limits<int64_t>::max();
  };
  auto recording = std::make_shared<TRecording>();
  recording->samples.assign(size_t(frames) * 2, 0.0f);
  const int rate = output->SampleRate();
  const audio::DspId dsp = output->SetDsp(
      [recording, rate](float* samples, int n, int) {
        std::lock_guard g(recording->lock);
        if (recording->closed) return;
        const int64_t at = recording->frames.load(std::memory_order_relaxed);
        const int64_t take = std::min<int64_t>(n, int64_t(recording->samples.size() / 2) - at);
        if (take <= 0) return;
        std::memcpy(recording->samples.data() + at * 2, samples, size_t(take) * 2 * sizeof(float));
        recording->frames.store(at + take, std::memory_order_release);
        const int64_t now = Clock::Current().Monotonic().count();
        recording->origin = std::min(recording->origin, now - (at + take) * int64_t{1'000'000'000} / rate);
      },
      0);
  start();
  const auto limit =
      std::chrono::steady_clock::now() + std::chrono::seconds(30 + frames / output->SampleRate() * 2);
  while (recording->frames.load(std::memory_order_acquire) < frames && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  output->RemoveDsp(dsp);
  const int64_t got = recording->frames.load(std::memory_order_acquire);
  // Handed over, not copied: a two-hour recording is 2.7 GB, and a copy doubled the bench's
  // footprint.
  std::lock_guard g(recording->lock);
  recording->closed = true;
  if (clock) clock->origin = Nanoseconds(recording->origin);
  recording->samples.resize(size_t(got) * 2);
  return std::move(recording->samples);
}

// The real-time errors of the transitions (ms after the point where the next item is due, by
// default the start-next sample): the least, the median and the largest, and as device periods
// (the goal: never before the point, never more than one period after it).
inline void ReportRealtimeErrors(const std::vector<double>& errors, int periodMs,
                                 const char* point = "the start-next sample") {
  if (errors.empty()) return;
  const auto early = std::count_if(errors.begin(), errors.end(), [](double e) { return e < 0; });
  const auto late = std::count_if(errors.begin(), errors.end(), [&](double e) { return e > periodMs; });
  // Within a sample of the point (a prepared start begins on it).
  const auto exact = std::count_if(errors.begin(), errors.end(), [](double e) { return std::fabs(e) < 0.03; });
  std::vector<double> sorted = errors;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  const double largest = std::max(std::fabs(sorted.front()), std::fabs(sorted.back()));
  std::printf("next item's first sample after %s (ms): least %.2f, median %.2f, largest %.2f\n", point,
              sorted.front(), median, sorted.back());
  std::printf("as periods: median %.2f, largest %.2f (goal: 0 to 1); before the point %lld, more than a period "
              "after %lld; on the point's sample %lld of %zu\n",
              median / periodMs, largest / periodMs, (long long)early, (long long)late, (long long)exact,
              errors.size());
}

}  // namespace velora::bench
