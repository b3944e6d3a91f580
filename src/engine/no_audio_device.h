// The no-audio output and input. The output is a non-stop float mixer (44100 Hz unless set, stereo) that a
// thread of its own, "NoAudioPullThread", drains at the pace of real time, as a sound card would,
// so that whatever plays on it advances, fades, ends and raises its events at the right time. The
// input delivers silence on demand.
//
// Offline mode (tests, renders): no pull thread; the owner renders the mixer itself through
// Render, as fast as the CPU allows, and with a virtual clock installed the instance's clock
// (ticks, FakeNow, delayed messages, threads' timed waits) follows the rendered samples. The
// render stops at every sync's sample and every due time and waits there until no message is
// queued or being handled and no other announced work runs (framework/work_in_flight.h), so what
// a moment set off has happened before the next moment comes.
#pragma once

#include <functional>
#include <memory>

#include "engine/level_info.h"
#include "engine/mixer_playback_device.h"
#include "framework/instance_object.h"

namespace velora::audio {
class Mixer;
class NoAudioDevice;
class OfflineRender;
}  // namespace velora::audio

namespace velora {

// Whether no-audio outputs made from now on run offline (process-wide; default off).
void SetNoAudioOfflineMode(bool offline);
bool NoAudioOfflineMode();
// The sample rate of no-audio outputs made from now on (process-wide; default 44100): renders
// and benchmarks play through a 48 kHz output as through a sound card's.
void SetNoAudioSampleRate(int rate);
int NoAudioSampleRate();

class TBassNoAudioMixer : public TInstanceObject, public virtual IBassMixerProvider {
public:
  // `bufferSizeMs`: most audio one pass takes; `updateIntervalMs`: the pause between passes.
  TBassNoAudioMixer(const Ref<IInstanceData>& instance, int bufferSizeMs, int updateIntervalMs);
  ~TBassNoAudioMixer() override;

  // Sub-device 0 only; the same mixer on every call.
  Ref<IBassMixer> GetMixer(int subDevice) override;
  bool IsMixerMuted(int) override { return false; }

  bool IsOffline() const { return fOffline != nullptr; }
  using Sink = std::function<void(const float* samples, int64_t frames)>;
  // Offline mode only (EAssertionFailed otherwise): renders `frames` frames of the mixer and
  // hands them to `sink`; the clock follows.
  int64_t Render(int64_t frames, const Sink& sink = {});
  // Renders until the clock reads `ms` more milliseconds.
  int64_t RenderMs(int64_t ms, const Sink& sink = {});
  // Real-time mode: frames the pull thread has taken so far.
  int64_t FramesPulled() const;
  std::shared_ptr<audio::Mixer> MixerChannel() const { return fMixerChannel; }

private:
  std::shared_ptr<audio::Mixer> fMixerChannel;
  Ref<IBassMixer> fMixerInterface;
  std::unique_ptr<audio::NoAudioDevice> fPullThread;
  std::unique_ptr<audio::OfflineRender> fOffline;
};

// The silent input under the "NOAUDIO" record device.
class IRecordDeviceAccess : public virtual IInterface {
public:
  static constexpr const char* IID = "{E4B8D2A6-7F13-4C59-A0D1-3B6C9E8F2D75}";
  virtual audio::Handle AcquireRecordDevice(int subDevice) = 0;
  virtual void ReleaseRecordDevice(int subDevice) = 0;
  virtual Ref<ILevelInfo> GetRecordLevelInfo(int subDevice) = 0;
};

class TBassNoRecordDeviceAccess : public TUpdateObject, public virtual IRecordDeviceAccess {
public:
  TBassNoRecordDeviceAccess(const Ref<IInstanceData>& instance, int sampleRate);
  ~TBassNoRecordDeviceAccess() override;
  audio::Handle AcquireRecordDevice(int subDevice) override;
  void ReleaseRecordDevice(int subDevice) override;
  Ref<ILevelInfo> GetRecordLevelInfo(int subDevice) override;

private:
  std::shared_ptr<audio::Channel> fChannel;
  Ref<ILevelInfo> fLevelInfo;
};

}  // namespace velora
