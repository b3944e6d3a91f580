#include "audiolib/devices.h"

#include <pthread.h>

#include <algorithm>
#include <future>
#include <limits>

#include "audiolib/library.h"
#include "audiolib/mixer.h"
#include "audiolib/runtime.h"
#include "base/thread_name.h"

namespace velora::audio {

using detail::Context;
using detail::RenderMode;
using detail::ScopedRenderMode;

// ---- NoAudioDevice

NoAudioDevice::NoAudioDevice(std::shared_ptr<Mixer> mixer, int bufferMs, int updateIntervalMs)
    : mixer_(std::move(mixer)), interval_(updateIntervalMs) {
  if (!mixer_) throw AudioError(ErrorCode::InvalidHandle, "no mixer");
  if (mixer_->Consumer())
    throw AudioError(ErrorCode::DataNotAvailable, "the mixer feeds another mixer");
  if (bufferMs < 1 || updateIntervalMs < 1)
    throw AudioError(ErrorCode::IllegalParameter, "buffer and interval must be at least 1 ms");
  bufferFrames_ = int64_t{bufferMs} * mixer_->SampleRate() / 1000;
  mixer_->SetRealtime(true);
  start_ = Clock::Current().Monotonic();
  // It pulls the frames whose time has come: frame f of the mixer is due at start_ + f / rate,
  // counted from where the mixer stands now.
  mixer_->SetFrameClock(start_ - Nanoseconds(mixer_->PositionBytes() / mixer_->BytesPerFrame() *
                                             int64_t{1'000'000'000} / mixer_->SampleRate()));
  std::promise<bool> priority;
  std::future<bool> gotPriority = priority.get_future();
  thread_ = std::thread([this, &priority] { Run(priority); });
  realtimePriority_ = gotPriority.get();
}

NoAudioDevice::~NoAudioDevice() {
  stop_.Set();
  if (thread_.joinable()) thread_.join();
  mixer_->SetRealtime(false);
  mixer_->SetFrameClock(Nanoseconds(-1));
}

void NoAudioDevice::Run(std::promise<bool>& priority) {
  SetCurrentThreadName("NoAudioPullThread");
  // As a sound card's thread would be: ahead of everything else (needs the privilege; without
  // it the thread simply runs at normal priority).
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  priority.set_value(pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0);

  ScopedRenderMode mode(RenderMode::Realtime);
  const int ch = mixer_->ChannelCount();
  auto buffer = std::make_unique<float[]>(static_cast<size_t>(bufferFrames_) * ch);
  const int64_t rate = mixer_->SampleRate();
  for (;;) {
    const Nanoseconds elapsed = Clock::Current().Monotonic() - start_;
    const int64_t target = elapsed.count() / 1'000'000 * rate / 1000;  // whole ms, like a tick
    const int64_t pos = pulled_.load();
    if (pos < target) {
      const int64_t n = std::min(target - pos, bufferFrames_);
      try {
        mixer_->Render(buffer.get(), n);
      } catch (...) {
        // The device keeps its pace whatever a source does.
        detail::Runtime::Get().ReportError(mixer_->GetHandle(), ErrorCode::Unknown,
                                           "the no-audio device could not pull its mixer");
      }
      pulled_.store(pos + n);
    }
    if (stop_.Wait(interval_)) return;
  }
}

// ---- OfflineRender

OfflineRender::OfflineRender(std::shared_ptr<Channel> root) : root_(std::move(root)) {
  if (!root_) throw AudioError(ErrorCode::InvalidHandle, "nothing to render");
  if (root_->Consumer())
    throw AudioError(ErrorCode::DataNotAvailable, "the channel is consumed elsewhere");
  buffer_ = std::make_unique<float[]>(static_cast<size_t>(kBlockFrames) * root_->ChannelCount());
  Clock& clock = Clock::Current();
  if (clock.IsVirtual()) {
    clock_ = static_cast<VirtualClock*>(&clock);
    clockOrigin_ = clock_->Monotonic();
  }
  settle_ = [this] {
    if (!clock_) return;
    // The woken threads first drop their deadlines, then come back to wait: give them a moment
    // of real time for both.
    const Nanoseconds now = clock_->Monotonic();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (clock_->NextDeadline() <= now && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
  };
}

int64_t OfflineRender::Render(int64_t frames, const Sink& sink) {
  const int64_t rate = root_->SampleRate();
  int64_t done = 0;
  ScopedRenderMode mode(RenderMode::Offline);
  auto& ctx = Context();
  ctx.clock = clock_;
  ctx.clockOrigin = clockOrigin_;
  ctx.rootRate = static_cast<int>(rate);
  auto timeOf = [&](int64_t frame) {
    return clockOrigin_ + Nanoseconds(frame * int64_t{1'000'000'000} / rate);
  };
  while (done < frames) {
    if (atEvent_) {
      // The last block ended at an event of the channel tree: the syncs due at the next frame
      // fire now, and what they set off (a source started, a fade begun) settles before that
      // frame is rendered, so it is heard from the sync's own frame.
      ctx.origin = static_cast<double>(rendered_);
      ctx.scale = 1;
      if (clock_) clock_->AdvanceTo(timeOf(rendered_));
      ctx.clockLimit = rendered_;
      root_->FireDue();
      ctx.clockLimit = -1;
      if (settle_ && pending_ && pending_()) {
        if (clock_) waitersBefore_ = clock_->IdleWaiterCount();
        settle_();
      }
    }
    int64_t n = std::min<int64_t>(kBlockFrames, frames - done);
    // Stop exactly at the next event of the channel...
    const int64_t event = root_->FramesToNextEvent();
    if (event > 0 && event < n) n = event;
    // ...where syncs that cannot fire ahead (behind a resampler or a tempo change, slide ends)
    // fire as the next block begins: that block is one frame long, so what their callbacks set
    // off settles and is heard from the next frame on, not a whole block later.
    if (atEvent_) n = std::min<int64_t>(n, 1);

    // ...and at the next due time on the clock.
    if (clock_) {
      const Nanoseconds due = clock_->NextDeadline();
      if (due != Nanoseconds::max()) {
        const Nanoseconds ahead = due - timeOf(rendered_);
        if (ahead.count() > 0) {
          const int64_t f = (ahead.count() * rate + 999'999'999) / 1'000'000'000;
          if (f > 0 && f < n) n = f;
        }
      }
    }
    ctx.origin = static_cast<double>(rendered_);
    ctx.scale = 1;
    if (clock_) clock_->AdvanceTo(timeOf(rendered_));
    atEvent_ = event > 0 && event == n;
    // Callbacks inside the block move the clock at most to its end, and short of a due time
    // there: the thread due then wakes once the block is out, not while it is being rendered.
    ctx.clockLimit = rendered_ + n;
    if (clock_ && clock_->NextDeadline() <= timeOf(ctx.clockLimit)) --ctx.clockLimit;
    const int64_t got = root_->Render(buffer_.get(), n);
    ctx.clockLimit = -1;
    if (got > 0 && sink) sink(buffer_.get(), got);
    rendered_ += got;
    done += got;
    // Work the block's callbacks set off is settled at the moment they saw (the clock stands at
    // the last callback's sample), before the clock moves on to the block's end.
    if (settle_ && pending_ && pending_()) {
      if (clock_) waitersBefore_ = clock_->IdleWaiterCount();
      settle_();
    }
    if (clock_) {
      const Nanoseconds before = clock_->NextDeadline();
      const int waiters = clock_->IdleWaiterCount();
      clock_->AdvanceTo(timeOf(rendered_));
      if (settle_ && before <= timeOf(rendered_)) {
        waitersBefore_ = waiters;
        settle_();
      }
    }
    if (got < n) break;
  }
  return done;
}

}  // namespace velora::audio
