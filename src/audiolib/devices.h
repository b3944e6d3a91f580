// Outputs without a sound card. NoAudioDevice drains a mixer at the pace of real time on a
// thread of its own, as a sound card would, so that everything in it plays silently at the right
// speed. OfflineRender pulls a channel as fast as the CPU allows (tests, benchmarks, mixdowns);
// on a virtual clock it moves the clock by exactly the samples it renders, stopping at every
// sync and every due time, so that whatever reacts to the audio sees exact times.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "audiolib/channel.h"
#include "base/clock.h"

namespace velora::audio {

class Mixer;

class NoAudioDevice {
public:
  // Pulls at most `bufferMs` of audio per pass and sleeps `updateIntervalMs` between passes
  // (on velora::Clock::Current()). IllegalParameter for values below 1 ms.
  NoAudioDevice(std::shared_ptr<Mixer> mixer, int bufferMs = 500, int updateIntervalMs = 100);
  ~NoAudioDevice();  // stops the thread (waits for its current pass)
  NoAudioDevice(const NoAudioDevice&) = delete;
  NoAudioDevice& operator=(const NoAudioDevice&) = delete;

  const std::shared_ptr<Mixer>& GetMixer() const { return mixer_; }
  // Frames taken from the mixer so far.
  int64_t FramesPulled() const { return pulled_.load(); }
  // True when the thread runs under the real-time scheduler (SCHED_FIFO); without the privilege
  // it runs at normal priority. Known when the constructor returns.
  bool HasRealtimePriority() const { return realtimePriority_; }

private:
  void Run(std::promise<bool>& priority);

  std::shared_ptr<Mixer> mixer_;
  int64_t bufferFrames_;
  std::chrono::milliseconds interval_;
  Nanoseconds start_;
  std::atomic<int64_t> pulled_{0};
  bool realtimePriority_ = false;
  ClockEvent stop_{true};
  std::thread thread_;
};

class OfflineRender {
public:
  explicit OfflineRender(std::shared_ptr<Channel> root);

  using Sink = std::function<void(const float* samples, int64_t frames)>;
  // Renders up to `frames` frames, handing each block to `sink`; fewer when the channel ends.
  int64_t Render(int64_t frames, const Sink& sink = {});
  int64_t RenderedFrames() const { return rendered_; }
  // After the clock passed a due time: lets the threads that woke settle before rendering on.
  // The default waits (in real time, briefly) until they wait on the clock again.
  void SetSettle(std::function<void()> settle) { settle_ = std::move(settle); }
  // Also settles after any block at whose end `pending` is true (work that the block's callbacks
  // set off: messages they posted), with the clock still at the moment the callbacks saw.
  void SetPending(std::function<bool()> pending) { pending_ = std::move(pending); }
  // How many threads waited on the clock at rest (not for a lock) just before it was moved past
  // the last settle point: a settle hook waits until as many wait at rest again.
  int WaitersBeforeSettle() const { return waitersBefore_; }

private:
  std::shared_ptr<Channel> root_;
  VirtualClock* clock_ = nullptr;
  Nanoseconds clockOrigin_{0};
  int64_t rendered_ = 0;
  std::unique_ptr<float[]> buffer_;
  std::function<void()> settle_;
  std::function<bool()> pending_;
  int waitersBefore_ = 0;
  // The last block ended where the channel's next event lies.
  bool atEvent_ = false;
};

}  // namespace velora::audio
