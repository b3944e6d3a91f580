// Playing items through the no-audio output rendered offline: a file item for a fixture, the
// output's device, and a probe that records every message a source announces with the sample of
// the render at which it was handled.
#pragma once

#include <QStringList>
#include <cmath>
#include <mutex>

#include "engine/mix_sources.h"
#include "engine/mixer_playback_device.h"
#include "engine_test_support.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "model/file_item.h"

namespace velora::test {

// What a source told its observers: type, first value, and the output sample at that moment.
struct TSourceMessage {
  QString type;
  int value = -1;
  int64_t sample = 0;
};

class TSourceProbe {
public:
  TSourceProbe(TEngineFixture& env, const Ref<IObservable>& source)
      : queue_(*env.instance->GetMessageDispatcher(), QStringLiteral("TSourceProbe")),
        start_(env.Clock().Monotonic()),
        source_(source) {
    queue_.SetHandlers(
        [this](const Ref<IBaseMessage>& m) {
          const auto elapsed = Clock::Current().Monotonic() - start_;
          TSourceMessage seen;
          seen.type = m->GetMessageType();
          seen.value = m->GetDataCount() > 0 ? m->GetData(0).toInt() : -1;
          seen.sample = std::llround(double(elapsed.count()) * 44100.0 / 1e9);
          std::lock_guard lock(mutex_);
          seen_.push_back(seen);
        },
        {});
    source->AddObserver(queue_.GetHandle());
  }
  ~TSourceProbe() { source_->RemoveObserver(queue_.GetHandle()); }
  // Messages of that type (all but change notifications when empty).
  std::vector<TSourceMessage> Seen(const QString& type = {}) {
    std::lock_guard lock(mutex_);
    std::vector<TSourceMessage> result;
    for (const auto& m : seen_)
      if (type.isEmpty() ? m.type != QStringLiteral("CHANGE") && !m.type.startsWith(QStringLiteral("OBJECT"))
                         : m.type == type)
        result.push_back(m);
    return result;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

private:
  TThreadMessageQueue queue_;
  Nanoseconds start_;
  Ref<IObservable> source_;
  std::mutex mutex_;
  std::vector<TSourceMessage> seen_;
};

inline Ref<TBassMixerPlaybackDevice> NoAudioDevice(TEngineFixture& env) {
  return std::dynamic_pointer_cast<TBassMixerPlaybackDevice>(env.module->GetNoPlaybackDevice());
}

inline Ref<TFilePlaylistItem> FileItem(TEngineFixture& env, const std::string& path) {
  auto item = CreateObject<TFilePlaylistItem>(env.instance);
  item->SetFilename(QString::fromStdString(path));
  return item;
}

// Renders `frames` frames of the output and keeps them (stereo, interleaved).
inline std::vector<float> RenderFrames(TEngineFixture& env, int64_t frames) {
  std::vector<float> out;
  out.reserve(size_t(frames) * 2);
  env.NoAudio().Render(frames, [&](const float* s, int64_t n) { out.insert(out.end(), s, s + n * 2); });
  return out;
}

// A stereo float WAV whose frame n holds (n mod 44100) / 44100 on the left and the whole seconds
// / 100 on the right: every frame played tells which frame of the file it was (SourceFrame).
inline std::string MakeRamp(const std::string& path, double seconds) {
  const int64_t frames = std::llround(seconds * 44100);
  std::vector<float> samples(size_t(frames) * 2);
  for (int64_t n = 0; n < frames; ++n) {
    samples[size_t(n) * 2] = float(n % 44100) / 44100.0f;
    samples[size_t(n) * 2 + 1] = float(n / 44100) / 100.0f;
  }
  audio::fixtures::WriteWav(path, samples, 44100, 2, true);
  return path;
}

// The file frame a rendered frame of a ramp played (-1 for silence).
inline int64_t SourceFrame(const std::vector<float>& out, int64_t frame) {
  const float left = out[size_t(frame) * 2], right = out[size_t(frame) * 2 + 1];
  if (left == 0.0f && right == 0.0f && frame > 0) return -1;
  return std::llround(double(left) * 44100) + 44100 * std::llround(double(right) * 100);
}

}  // namespace velora::test

namespace velora::test {

// A stereo float WAV that carries its frame number n as n / 4410000 on one channel (0 left, 1
// right) and silence on the other: two such files mixed still tell which frame each played.
inline std::string MakeChannelRamp(const std::string& path, double seconds, int channel) {
  const int64_t frames = std::llround(seconds * 44100);
  std::vector<float> samples(size_t(frames) * 2, 0.0f);
  for (int64_t n = 0; n < frames; ++n) samples[size_t(n) * 2 + size_t(channel)] = float(double(n) / 4410000.0);
  audio::fixtures::WriteWav(path, samples, 44100, 2, true);
  return path;
}

inline int64_t FrameOn(const std::vector<float>& out, int64_t frame, int channel) {
  return std::llround(double(out[size_t(frame) * 2 + size_t(channel)]) * 4410000.0);
}

}  // namespace velora::test
