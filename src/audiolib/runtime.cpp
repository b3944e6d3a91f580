#include "audiolib/runtime.h"

#include <algorithm>
#include <cstdlib>

#include "audiolib/library.h"
#include "base/thread_name.h"

namespace velora::audio::detail {

RenderContext& Context() {
  thread_local RenderContext context;
  return context;
}

namespace {
thread_local const Channel* tlsProducing = nullptr;
}
const Channel* ProducingChannel() { return tlsProducing; }
void SetProducingChannel(const Channel* channel) { tlsProducing = channel; }

bool RenderingOnThisThread(const Channel* channel) {
  const RenderContext& c = Context();
  for (int i = 0; i < std::min(c.stackSize, RenderContext::kMaxStack); ++i)
    if (c.stack[i] == channel) return true;
  return false;
}

void AdvanceClockToLocal(int64_t offset) {
  const RenderContext& c = Context();
  AdvanceClockToRoot(c.origin + static_cast<double>(offset) * c.scale);
}

void AdvanceClockToRoot(double root) {
  RenderContext& c = Context();
  if (c.mode != RenderMode::Offline || !c.clock || c.rootRate <= 0) return;
  auto rootFrame = static_cast<int64_t>(root);
  if (c.clockLimit >= 0) rootFrame = std::min(rootFrame, c.clockLimit);
  const Nanoseconds at =
      c.clockOrigin + Nanoseconds(rootFrame * int64_t{1'000'000'000} / c.rootRate);
  c.clock->AdvanceTo(at);
}

ScopedRenderMode::ScopedRenderMode(RenderMode mode) : saved_(Context()) {
  RenderContext& c = Context();
  c.mode = mode;
  c.clock = nullptr;
  c.clockLimit = -1;
  c.origin = 0;
  c.scale = 1;
  c.held = nullptr;
  c.timeUnknown = false;
  c.aheadRoot = 0;
  c.aheadFrame = -1;
}

ScopedRenderMode::~ScopedRenderMode() {
  const int depth = Context().depth;
  const int stackSize = Context().stackSize;
  Context() = saved_;
  Context().depth = depth;
  Context().stackSize = stackSize;
}

// Made on first use and never freed. Threads of the layers above (the shared message dispatch,
// device callbacks, a worker finishing its last job) may release the last reference to a channel
// while the process exits, after this file's static objects would be gone, and every channel
// unregisters here as it goes: the registry and its lock must outlive all of them. Only the
// runtime's own threads end at exit (StopThreads, registered with atexit when the runtime is
// made), so none of them runs while the rest of the process is torn down.
Runtime& Runtime::Get() {
  static Runtime* runtime = [] {
    auto* made = new Runtime;
    std::atexit([] { Get().StopThreads(); });
    return made;
  }();
  return *runtime;
}

Runtime::Runtime() {
  syncThread_ = std::thread([this] { SyncThread(); });
  EnsureWorkers(UpdateThreads());
}

void Runtime::StopThreads() {
  std::vector<std::thread> workers;
  {
    std::lock_guard g(workersMutex_);
    if (stopping_.exchange(true)) return;
    readAheadReady_.release(static_cast<std::ptrdiff_t>(workers_.size()));
    workers.swap(workers_);
  }
  deferredReady_.release();
  if (syncThread_.joinable() && syncThread_.get_id() != std::this_thread::get_id()) syncThread_.join();
  for (auto& w : workers)
    if (w.joinable() && w.get_id() != std::this_thread::get_id()) w.join();
  for (auto& w : workers)
    if (w.joinable()) w.detach();
  if (syncThread_.joinable()) syncThread_.detach();
}

void Runtime::EnsureWorkers(int count) {
  std::lock_guard g(workersMutex_);
  if (stopping_) return;  // at exit: no thread is started any more
  while (static_cast<int>(workers_.size()) < count)
    workers_.emplace_back([this] { WorkerThread(); });
}

Handle Runtime::Register(const std::shared_ptr<Channel>& channel) {
  std::lock_guard g(registryMutex_);
  Handle h = ++nextHandle_;
  if (h == 0) h = ++nextHandle_;
  registry_[h] = channel;
  return h;
}

void Runtime::Unregister(Handle handle) {
  std::lock_guard g(registryMutex_);
  registry_.erase(handle);
}

std::shared_ptr<Channel> Runtime::Find(Handle handle) {
  std::lock_guard g(registryMutex_);
  auto it = registry_.find(handle);
  return it == registry_.end() ? nullptr : it->second.lock();
}

void Runtime::SetErrorReporter(std::function<void(Handle, ErrorCode, const std::string&)> reporter) {
  std::lock_guard g(reporterMutex_);
  reporter_ = std::move(reporter);
}

void Runtime::ReportError(Handle channel, ErrorCode code, const char* what) {
  if (Context().mode == RenderMode::Realtime) {
    PostDeferred({DeferredEvent::Error, channel, 0, static_cast<int64_t>(code)});
    return;
  }
  std::function<void(Handle, ErrorCode, const std::string&)> reporter;
  {
    std::lock_guard g(reporterMutex_);
    reporter = reporter_;
  }
  if (!reporter) return;
  try {
    reporter(channel, code, what);
  } catch (...) {
    // a reporter that fails has nobody to report to
  }
}

bool Runtime::PostDeferred(const DeferredEvent& event) {
  if (!deferred_.TryPush(event)) {
    lost_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  deferredReady_.release();
  return true;
}

void Runtime::RequestReadAhead(Handle handle) {
  if (!readAhead_.TryPush(handle)) {
    lost_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  readAheadReady_.release();
}

void Runtime::SyncThread() {
  SetCurrentThreadName("AudioSyncThread");
  for (;;) {
    deferredReady_.acquire();
    if (stopping_) return;
    DeferredEvent e;
    while (deferred_.TryPop(e)) {
      if (e.kind == DeferredEvent::Call) {
        try {
          e.call(e.argument);
        } catch (...) {
          ReportError(e.channel, ErrorCode::Unknown, "deferred work failed");
        }
        continue;
      }
      if (e.kind == DeferredEvent::Error) {
        ReportError(e.channel, static_cast<ErrorCode>(e.position), "failure while playing in real time");
        continue;
      }
      auto channel = Find(e.channel);
      if (!channel) continue;
      try {
        if (e.kind == DeferredEvent::Sync) channel->DeliverDeferredSync(e.sync, e.position);
        else channel->ServiceActivity();
      } catch (...) {
        // A callback that throws must not end the thread that serves all channels.
        ReportError(e.channel, ErrorCode::Unknown, "a sync or activity callback failed");
      }
    }
  }
}

void Runtime::WorkerThread() {
  SetCurrentThreadName("AudioReadAhead");
  for (;;) {
    readAheadReady_.acquire();
    if (stopping_) return;
    Handle h = 0;
    while (readAhead_.TryPop(h)) {
      auto channel = Find(h);
      if (!channel) continue;
      try {
        channel->ServiceReadAhead();
      } catch (...) {
        // The worker serves the other channels.
        ReportError(h, ErrorCode::Unknown, "reading ahead failed");
      }
    }
  }
}

}  // namespace velora::audio::detail
