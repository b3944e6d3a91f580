// Inside the library: the process-wide runtime (channel registry, the sync thread, the
// play-ahead workers) and the per-thread render context that tells a channel who pulls it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <unordered_map>
#include <vector>

#include "audiolib/channel.h"
#include "base/clock.h"
#include "base/mpmc_queue.h"

namespace velora::audio::detail {

struct SyncEntry {
  SyncId id = 0;
  SyncKind kind = SyncKind::End;
  int64_t frame = 0;  // Position syncs: the frame they fire at
  SyncOptions options;
  bool stopChannel = false;  // stop the channel right there (mixer "stop at position")
  bool atConsumer = false;   // fires where the consumer passes (mixer source syncs)
  SyncCallback callback;
  mutable std::atomic<bool> spent{false};
  // Firings handed to the sync thread and not yet delivered: a spent one-time entry stays in
  // the list until then, whatever else is set or removed meanwhile.
  mutable std::atomic<int> undelivered{0};
};

struct ChainEntry {
  DspId id = 0;
  int priority = 0;
  uint64_t order = 0;
  DspCallback dsp;
  std::shared_ptr<Effect> effect;
};

// The syncs of a resampled source, held from where the resampler's input passes them until the
// mixer's output reaches their frame: the resampler takes its input well ahead of its output
// (soxr holds several hundred frames), and a sync's callback must see the moment it is heard.
// Frames here are the resampler's output frames since it was last cleared. No allocation: a
// source with more held syncs than this fires the rest where its input passes them.
struct HeldSync {
  SyncId id;
  int64_t position;  // the source position it fired at
  int64_t frame;     // the resampler output frame where it is heard
};
struct HeldSyncs {
  static constexpr int kMax = 32;
  const Channel* channel = nullptr;
  // Root frame of resampler output frame f: rootOfFrame0 + f * rootPerFrame (this block).
  double rootOfFrame0 = 0, rootPerFrame = 1;
  // Output frames past the one where an input frame is heard that the resampler's filter still
  // carries it into: the end of a slide run in the input (a source whose own mix-time callback
  // changed its volume) is heard once they are out too (a source let go at its fade's end then
  // keeps the whole of the fade).
  int64_t slideReach = 0;
  HeldSync items[kMax];
  int count = 0;
};

// Who pulls on this thread, and how sync callbacks are delivered.
enum class RenderMode {
  Control,   // a control thread or a worker: callbacks run inline, decoding happens inline
  Offline,   // an offline render: inline, and the virtual clock follows the rendered samples
  Realtime,  // a device: nothing blocks; callbacks go to the sync thread
};

struct RenderContext {
  RenderMode mode = RenderMode::Control;
  int depth = 0;  // nested Render calls on this thread
  // Offline with a virtual clock: where the render's frame 0 lies in clock time.
  VirtualClock* clock = nullptr;
  Nanoseconds clockOrigin{0};
  int rootRate = 0;
  // The root frame where the block being rendered ends, or the frame before when a thread is due
  // there (-1: none). A callback heard beyond it (the input of a resampled source runs ahead of
  // the output) moves the clock no further: a thread due must not wake, and act, while the
  // output stands before its time and the block is still being rendered.
  int64_t clockLimit = -1;
  // Root output frame of local frame 0 of the channel now producing, and root frames per
  // local frame (rate conversions on the way).
  double origin = 0;
  double scale = 1;
  // The channels this thread is rendering now (outermost first), for calls that must know
  // whether they come from inside a render of a given channel.
  static constexpr int kMaxStack = 32;
  const Channel* stack[kMaxStack] = {};
  int stackSize = 0;
  // Root output frame where the sync callback now running on this thread fired (offline and
  // control renders): a source added from it starts there.
  double firedAt = -1;
  // Real time: root frames the device pulls per pass (its period), 0 when unknown.
  int64_t devicePeriod = 0;
  // The channel whose sync callback runs inline on this thread now, and the channel position
  // the sync fired at: a volume change it makes on that channel starts at that very frame.
  const Channel* firingChannel = nullptr;
  int64_t firingFrame = -1;
  // ...and, for a sync a resampling mixer held, the output frame where it was heard (the
  // mixer's count since the resampler was cleared; -1 otherwise): a volume change it makes
  // starts there.
  int64_t firingOutFrame = -1;
  // Set by a mixer while it renders the input of a resampled source (nullptr otherwise).
  HeldSyncs* held = nullptr;
  // Set by a stage whose output is not its input's frames in time (a tempo change): what a
  // channel below renders is not heard at origin + frame x scale.
  bool timeUnknown = false;
  // A decoding worker firing a mix-time sync ahead of a real-time device: the device's mixer
  // and the frame of its output where the sync's frame is heard (0 and -1 otherwise).
  Handle aheadRoot = 0;
  int64_t aheadFrame = -1;
};
RenderContext& Context();

// The decoding channel whose producer fires a mix-time sync on this thread (nullptr when none):
// a reposition from such a callback continues seamlessly instead of flushing.
const Channel* ProducingChannel();
void SetProducingChannel(const Channel* channel);

// True when this thread is inside a Render (or a look-ahead) of `channel`.
bool RenderingOnThisThread(const Channel* channel);

// Moves the virtual clock of an offline render to the moment of local frame `offset`.
void AdvanceClockToLocal(int64_t offset);
// ...or of a root output frame.
void AdvanceClockToRoot(double rootFrame);

// Sets the thread's render mode for a scope.
class ScopedRenderMode {
public:
  explicit ScopedRenderMode(RenderMode mode);
  ~ScopedRenderMode();

private:
  RenderContext saved_;
};

struct DeferredEvent {
  enum Kind : uint8_t { Sync, Activity, Error, Call } kind = Sync;
  Handle channel = 0;
  SyncId sync = 0;
  int64_t position = 0;  // Error: the code
  // Call: run on the sync thread (work a real-time thread hands to a control thread).
  void (*call)(void*) = nullptr;
  void* argument = nullptr;
};

class Runtime {
public:
  static Runtime& Get();

  Handle Register(const std::shared_ptr<Channel>& channel);
  void Unregister(Handle handle);
  std::shared_ptr<Channel> Find(Handle handle);

  // Real-time safe: no lock, no allocation. False when the queue is full (the event is lost).
  bool PostDeferred(const DeferredEvent& event);
  // Real-time safe: asks a play-ahead worker to service the channel.
  void RequestReadAhead(Handle handle);
  // Starts more workers when the setting was raised.
  void EnsureWorkers(int count);

  void SetErrorReporter(std::function<void(Handle, ErrorCode, const std::string&)> reporter);
  // A failure that was swallowed; from a real-time thread it is passed on by the sync thread
  // (with the code only).
  void ReportError(Handle channel, ErrorCode code, const char* what);

  // Events lost because a queue was full (diagnostics).
  uint64_t LostEvents() const { return lost_.load(); }

private:
  Runtime();
  ~Runtime() = delete;  // lives to the end of the process (see Get)
  // Ends the sync thread and the workers after what they are doing and joins them; the registry
  // stays usable (a channel released later still unregisters).
  void StopThreads();
  void SyncThread();
  void WorkerThread();

  std::mutex reporterMutex_;
  std::function<void(Handle, ErrorCode, const std::string&)> reporter_;
  std::mutex registryMutex_;
  std::unordered_map<Handle, std::weak_ptr<Channel>> registry_;
  Handle nextHandle_ = 0x10000;

  MpmcQueue<DeferredEvent> deferred_{8192};
  std::counting_semaphore<> deferredReady_{0};
  MpmcQueue<Handle> readAhead_{4096};
  std::counting_semaphore<> readAheadReady_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> lost_{0};
  std::thread syncThread_;
  std::mutex workersMutex_;
  std::vector<std::thread> workers_;
};

}  // namespace velora::audio::detail
