/*
 * Stands in for sound hardware on both sides. The output builds a stereo mixer and picks its
 * driver once, in the constructor: a pull thread that drains the mixer in real time, or an offline
 * render that advances only when the owner calls Render. Offline, SettleOfflineWork serves as the
 * render's settle callback and waits until threads and message handlers are idle. The process-wide
 * settings are read while an output is constructed, so a later change leaves existing outputs as
 * they are. The input hands out one shared silent channel.
 */
#include "engine/no_audio_device.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

#include "application/logger.h"
#include "audiolib/devices.h"
#include "audiolib/mixer.h"
#include "base/clock.h"
#include "engine/audio_device_base.h"
#include "engine/bass_helpers.h"
#include "framework/exception.h"
#include "framework/translate.h"
#include "framework/work_in_flight.h"

namespace velora {

namespace {

std::atomic<bool> gOffline{false};
std::atomic<int> gSampleRate{44100};
std::atomic<bool> gPriorityWarned{false};

// Does nothing without an application object or on another thread than the application's own.
void ServeGuiEvents() {
  if (auto* app = QCoreApplication::instance(); app && app->thread() == QThread::currentThread())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// After a moment of the render: the threads that woke go back to their waits and every message
// they or the callbacks posted is handled, until nothing more happens. The limit only guards
// against a hang.
void SettleOfflineWork(const audio::OfflineRender& render) {
  // Stays null under a real clock; quiet() is then true at once and only the work in flight is
  // waited for.
  auto* clock = Clock::Current().IsVirtual() ? static_cast<VirtualClock*>(&Clock::Current()) : nullptr;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The next deadline must lie strictly after now: with the clock at 500, a deadline at 500 is
  // still due and one at 501 is not.
  auto quiet = [&] {
    return !clock || (clock->NextDeadline() > clock->Monotonic() && clock->DueAwakeCount() == 0 &&
                      clock->IdleWaiterCount() >= render.WaitersBeforeSettle());
  };
  for (;;) {
    while (!quiet() && std::chrono::steady_clock::now() < end) {
      ServeGuiEvents();
      std::this_thread::yield();
    }
    // The wait gets what is left of the 20 seconds. ServeGuiEvents goes along so that a GUI thread
    // waiting here can still handle the messages it is waiting for.
    if (!WaitForNoWorkInFlight(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()),
            &ServeGuiEvents))
      return;
    // Handling may have woken a thread or kept one busy: go round until both are quiet at once.
    if (quiet() && WorkInFlight() == 0) return;
    if (std::chrono::steady_clock::now() >= end) return;
  }
}

}  // namespace

void SetNoAudioOfflineMode(bool offline) { gOffline.store(offline); }
bool NoAudioOfflineMode() { return gOffline.load(); }
void SetNoAudioSampleRate(int rate) { gSampleRate.store(rate); }
int NoAudioSampleRate() { return gSampleRate.load(); }

TBassNoAudioMixer::TBassNoAudioMixer(const Ref<IInstanceData>& instance, int bufferSizeMs, int updateIntervalMs)
    : TInstanceObject(instance) {
  fMixerChannel = BassCall("BASS_Mixer_StreamCreate", [] { return audio::Mixer::Create(NoAudioSampleRate(), 2); });
  fMixerInterface = CreateObject<TBassMixer>(instance, fMixerChannel, 1);
  if (NoAudioOfflineMode()) {
    fOffline = std::make_unique<audio::OfflineRender>(fMixerChannel);
    audio::OfflineRender& render = *fOffline;
    // The callback refers to the render that stores it, so it must not outlive fOffline.
    fOffline->SetSettle([&render] { SettleOfflineWork(render); });
    fOffline->SetPending([] { return WorkInFlight() > 0; });
    return;
  }
  fPullThread = BassCall("BASS_ChannelPlay", [&] {
    return std::make_unique<audio::NoAudioDevice>(fMixerChannel, bufferSizeMs, updateIntervalMs);
  });
  // Once per process: without the privilege every pull thread runs at normal priority.
  if (!fPullThread->HasRealtimePriority() && !gPriorityWarned.exchange(true)) {
    EngineSystemLog(instance, lcWarning,
                    Tr("The no-audio output runs at normal priority: real-time scheduling is not allowed"));
  }
}

// Both drivers go before the mixer interface, so nothing pulls from the mixer during the rest of
// the teardown.
TBassNoAudioMixer::~TBassNoAudioMixer() {
  fPullThread.reset();  // waits for its current pass
  fOffline.reset();
  fMixerInterface.reset();
}

Ref<IBassMixer> TBassNoAudioMixer::GetMixer(int subDevice) {
  if (subDevice != 0) throw EAssertionFailed(QStringLiteral("The no-audio output has sub-device 0 only"));
  return fMixerInterface;
}

int64_t TBassNoAudioMixer::Render(int64_t frames, const Sink& sink) {
  if (!fOffline) throw EAssertionFailed(QStringLiteral("The no-audio output does not run offline"));
  return fOffline->Render(frames, sink);
}

int64_t TBassNoAudioMixer::RenderMs(int64_t ms, const Sink& sink) {
  // Rounds down to whole frames: at 44100 Hz, 10 ms give 441 frames and 1 ms gives 44.
  return Render(ms * fMixerChannel->SampleRate() / 1000, sink);
}

// Stays 0 offline, where no pull thread exists.
int64_t TBassNoAudioMixer::FramesPulled() const { return fPullThread ? fPullThread->FramesPulled() : 0; }

TBassNoRecordDeviceAccess::TBassNoRecordDeviceAccess(const Ref<IInstanceData>& instance, int sampleRate)
    : TUpdateObject(instance),
      fChannel(BassCall("BASS_StreamCreate", [&] { return audio::ProcedureChannel::CreateSilence(sampleRate, 2); })),
      fLevelInfo(CreateObject<TSilenceLevelInfo>(instance, 2)) {}

TBassNoRecordDeviceAccess::~TBassNoRecordDeviceAccess() { MarkDeleting(); }

// Returns the same handle on each call, so no use count is kept and ReleaseRecordDevice only
// checks the sub-device.
audio::Handle TBassNoRecordDeviceAccess::AcquireRecordDevice(int subDevice) {
  if (subDevice != 0) throw EAssertionFailed(QStringLiteral("The no-audio input has sub-device 0 only"));
  return fChannel->GetHandle();
}

void TBassNoRecordDeviceAccess::ReleaseRecordDevice(int subDevice) {
  if (subDevice != 0) throw EAssertionFailed(QStringLiteral("The no-audio input has sub-device 0 only"));
}

Ref<ILevelInfo> TBassNoRecordDeviceAccess::GetRecordLevelInfo(int subDevice) {
  if (subDevice != 0) throw EAssertionFailed(QStringLiteral("The no-audio input has sub-device 0 only"));
  return fLevelInfo;
}

}  // namespace velora
