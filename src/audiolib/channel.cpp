#include "audiolib/channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "audiolib/library.h"
#include "audiolib/runtime.h"
#include "base/spsc_queue.h"

namespace velora::audio {

using detail::ChainEntry;
using detail::Context;
using detail::RenderMode;
using detail::Runtime;
using detail::SyncEntry;

namespace {
constexpr int64_t kNoEvent = std::numeric_limits<int64_t>::max();
using SyncList = std::vector<std::shared_ptr<SyncEntry>>;
using ChainList = std::vector<std::shared_ptr<ChainEntry>>;

// A spent one-time sync leaves the list once the sync thread has delivered it.
bool Kept(const SyncEntry& e) { return !e.spent.load() || e.undelivered.load() > 0; }

// Marks a Render or a look-ahead of a channel on this thread: its epoch is odd meanwhile and
// the channel is on the thread's render stack.
class RenderScope {
public:
  RenderScope(const Channel* channel, std::atomic<uint64_t>& epoch) : epoch_(epoch) {
    epoch_.fetch_add(1);
    auto& ctx = Context();
    if (ctx.stackSize < detail::RenderContext::kMaxStack) ctx.stack[ctx.stackSize] = channel;
    ++ctx.stackSize;
  }
  ~RenderScope() {
    --Context().stackSize;
    epoch_.fetch_add(1);
  }

private:
  std::atomic<uint64_t>& epoch_;
};
}  // namespace

Channel::Channel(int sampleRate, int channels, StreamType type) {
  if (sampleRate <= 0 || sampleRate > 768000)
    throw AudioError(ErrorCode::IllegalSampleRate, "sample rate " + std::to_string(sampleRate));
  if (channels <= 0 || channels > 32)
    throw AudioError(ErrorCode::IllegalParameter, "channel count " + std::to_string(channels));
  info_ = ChannelInfo{sampleRate, channels, type};
  syncs_.store(new SyncList());
  chain_.store(new ChainList());
  levelUnitFrames_.store(std::max(1, sampleRate / 1000));
  meterRate_.store(sampleRate);
  levelRing_ = std::make_unique<std::atomic<float>[]>(static_cast<size_t>(kLevelUnits) * channels);
  for (int i = 0; i < kLevelUnits * channels; ++i) levelRing_[i].store(0.0f);
  levelRunning_ = std::make_unique<float[]>(channels);
  std::fill_n(levelRunning_.get(), channels, 0.0f);
}

Channel::~Channel() {
  if (handle_) Runtime::Get().Unregister(handle_);
  for (auto& r : retired_) r.free();
  delete syncs_.load();
  delete chain_.load();
}

void Channel::Adopt(const std::shared_ptr<Channel>& channel) {
  channel->handle_ = Runtime::Get().Register(channel);
}

std::shared_ptr<Channel> Channel::FromHandle(Handle handle) {
  return Runtime::Get().Find(handle);
}

int64_t Channel::SecondsToBytes(double seconds) const {
  // A hair of tolerance so that 2.5 s is 2.5 s and not one frame less through rounding.
  const auto frames = static_cast<int64_t>(std::floor(seconds * info_.sampleRate + 1e-6));
  return frames * BytesPerFrame();
}

double Channel::BytesToSeconds(int64_t bytes) const {
  return static_cast<double>(bytes / BytesPerFrame()) / info_.sampleRate;
}

int64_t Channel::LengthBytes() const {
  const int64_t frames = LengthFrames();
  return frames < 0 ? -1 : frames * BytesPerFrame();
}

int64_t Channel::PositionFrames() const {
  const int64_t pending = pendingPosition_.load();
  return pending >= 0 ? pending : linearPosition_.load();
}

void Channel::DoSetPosition(int64_t frame) {
  pendingPosition_.store(frame);
  linearFiredAt_.store(-1);
}

void Channel::SetPositionBytes(int64_t bytes) {
  if (bytes < 0) throw AudioError(ErrorCode::InvalidPosition, "negative position");
  const int64_t frame = bytes / BytesPerFrame();
  const int64_t length = LengthFrames();
  if (length >= 0 && frame > length)
    throw AudioError(ErrorCode::InvalidPosition, "position beyond the end");
  DoSetPosition(frame);
  ended_.store(false);
  int expected = static_cast<int>(PlayState::Stopped);
  state_.compare_exchange_strong(expected, static_cast<int>(PlayState::Playing));
}

void Channel::Play() {
  state_.store(static_cast<int>(PlayState::Playing));
}

void Channel::Pause() {
  const auto s = static_cast<PlayState>(state_.load());
  if (s == PlayState::Paused) throw AudioError(ErrorCode::AlreadyDone, "already paused");
  if (s == PlayState::Stopped || ended_) throw AudioError(ErrorCode::NotPlaying, "not playing");
  state_.store(static_cast<int>(PlayState::Paused));
}

void Channel::Stop() { state_.store(static_cast<int>(PlayState::Stopped)); }

PlayState Channel::IsActive() const {
  const auto s = static_cast<PlayState>(state_.load());
  if (s == PlayState::Paused) return s;
  if (s == PlayState::Stopped || ended_) return PlayState::Stopped;
  return stalled_.load(std::memory_order_relaxed) ? PlayState::Stalled : PlayState::Playing;
}

bool Channel::WantsPull() const {
  return !ended_.load() && static_cast<PlayState>(state_.load()) == PlayState::Playing;
}

// ---- attributes

void Channel::SetAttribute(Attribute attribute, float value) {
  if (attribute == Attribute::Volume) {
    if (!(value >= 0.0f) || !std::isfinite(value))
      throw AudioError(ErrorCode::IllegalParameter, "volume");
    SlideAttribute(Attribute::Volume, value, 0);
    return;
  }
  OnAttribute(attribute, value);
}

float Channel::GetAttribute(Attribute attribute) const {
  if (attribute == Attribute::Volume)
    return IsSliding(Attribute::Volume) ? volumeNow_.load() : volumeTarget_.load();
  return AttributeValue(attribute);
}

void Channel::OnAttribute(Attribute, float) {
  throw AudioError(ErrorCode::IllegalType, "the channel has no such attribute");
}

float Channel::AttributeValue(Attribute) const {
  throw AudioError(ErrorCode::IllegalType, "the channel has no such attribute");
}

void Channel::SlideAttribute(Attribute attribute, float target, int ms) {
  if (attribute != Attribute::Volume)
    throw AudioError(ErrorCode::IllegalType, "only the volume slides");
  if (ms < 0 || !(target >= 0.0f) || !std::isfinite(target))
    throw AudioError(ErrorCode::IllegalParameter, "slide");
  // From a sync callback of this very channel that runs ahead of its consumer: the change
  // starts at the sync's frame, not where the consumer's next block begins.
  const auto& ctx = Context();
  int64_t at = ctx.firingChannel == this ? ctx.firingFrame : -1;
  // From a sync a resampling mixer held until its output reached it: the change starts at that
  // output frame (the input has passed the sync's frame long since).
  int64_t outAt = -1;
  if (at >= 0 && ctx.firingOutFrame >= 0) {
    outAt = ctx.firingOutFrame;
    at = -1;
  }
  std::lock_guard g(control_);
  const uint32_t cmd = slideCommand_.load() + 1;
  slideAt_.store(at);
  slideOutAt_.store(outAt);
  slideMs_.store(ms);
  volumeTarget_.store(target);
  slideFrames_.store(int64_t{ms} * info_.sampleRate / 1000);
  if (ms == 0) {
    // Remembered apart: a slide that follows before any render saw this starts from here.
    setValue_.store(target);
    setCommand_.store(cmd);
  }
  // The command number is published last: the rendering thread that sees it sees the values.
  slideCommand_.store(cmd);
  if (ms == 0) slideDone_.store(cmd);
}

bool Channel::IsSliding(Attribute attribute) const {
  if (attribute != Attribute::Volume) return false;
  return slideCommand_.load() != slideDone_.load();
}

int64_t Channel::FramesToSlideEnd() const {
  // Behind a resampler the mixer asks the output's (FramesToOutputSlideEnd).
  if (volumeAfter_.load(std::memory_order_relaxed) && !volumeIn_) return kNoEvent;
  if (slideCommand_.load() != slideSeen_) {
    const int64_t f = slideFrames_.load();
    return f > 0 ? f : kNoEvent;
  }
  return in_.sliding ? in_.total - in_.pos : kNoEvent;
}

int64_t Channel::FramesToOutputSlideEnd() const {
  if (!volumeAfter_.load(std::memory_order_relaxed) || volumeIn_) return kNoEvent;
  if (slideCommand_.load() != outSeen_) {
    const int64_t f = int64_t{slideMs_.load()} * outRate_ / 1000;
    return f > 0 ? f : kNoEvent;
  }
  return out_.sliding ? out_.total - out_.pos : kNoEvent;
}

// ---- syncs

SyncId Channel::SetSync(SyncKind kind, int64_t positionBytes, SyncCallback callback,
                        SyncOptions options) {
  if (kind == SyncKind::Position && positionBytes < 0)
    throw AudioError(ErrorCode::IllegalParameter, "negative sync position");
  const int64_t frame = kind == SyncKind::Position ? positionBytes / BytesPerFrame() : 0;
  return DoSetSync(kind, frame, std::move(callback), options, false);
}

SyncId Channel::DoSetSync(SyncKind kind, int64_t frame, SyncCallback callback,
                          SyncOptions options, bool stopChannel, bool atConsumer) {
  auto entry = std::make_shared<SyncEntry>();
  entry->kind = kind;
  entry->frame = frame;
  entry->options = options;
  entry->stopChannel = stopChannel;
  entry->atConsumer = atConsumer;
  entry->callback = std::move(callback);
  SyncId id;
  {
    std::lock_guard g(control_);
    id = entry->id = nextSyncId_++;
    SyncList next;
    for (const auto& e : *syncs_.load())
      if (Kept(*e)) next.push_back(e);
    next.push_back(std::move(entry));
    PublishSyncs(std::move(next));
  }
  CollectRetired();
  return id;
}

void Channel::RemoveSync(SyncId id) { DoRemoveSync(id); }

void Channel::DoRemoveSync(SyncId id) {
  {
    std::lock_guard g(control_);
    const SyncList& now = *syncs_.load();
    auto it = std::find_if(now.begin(), now.end(), [&](const auto& e) { return e->id == id; });
    if (it == now.end()) throw AudioError(ErrorCode::InvalidHandle, "unknown sync");
    SyncList next;
    for (const auto& e : now)
      if (e->id != id && Kept(*e)) next.push_back(e);
    PublishSyncs(std::move(next));
  }
  CollectRetired();
}

void Channel::PublishSyncs(SyncList next) {
  const SyncList* old = syncs_.exchange(new SyncList(std::move(next)));
  RetireLocked([old] { delete old; });
}

const std::vector<std::shared_ptr<SyncEntry>>& Channel::SyncsForRender() const {
  return *syncs_.load(std::memory_order_acquire);
}

void Channel::FireSync(const SyncEntry& entry, int64_t offset, int64_t positionFrame) {
  const bool realtime = Context().mode == RenderMode::Realtime;
  // A one-time sync handed to the sync thread is counted as undelivered before it is marked
  // spent: a list rebuilt in between (which drops spent entries) keeps it.
  const bool deferOneTime = realtime && entry.options.oneTime && entry.callback;
  if (deferOneTime) entry.undelivered.fetch_add(1);
  if (entry.options.oneTime && entry.spent.exchange(true)) {
    if (deferOneTime) entry.undelivered.fetch_sub(1);
    return;
  }
  if (entry.stopChannel) state_.store(static_cast<int>(PlayState::Stopped));
  if (!entry.callback) return;
  auto& ctx = Context();
  const double root = ctx.origin + static_cast<double>(offset) * ctx.scale;
  // Behind a resampler (not a mix-time sync, which acts on the input where it is produced): the
  // mixer delivers it when its output reaches the frame. A one-time entry stays in the list
  // until then.
  if (detail::HeldSyncs* held = ctx.held;
      held && held->channel == this && detail::ProducingChannel() != this &&
      held->count < detail::HeldSyncs::kMax) {
    if (entry.options.oneTime && !deferOneTime) entry.undelivered.fetch_add(1);
    held->items[held->count++] = {
        entry.id, positionFrame,
        std::llround((root - held->rootOfFrame0) / held->rootPerFrame) +
            (entry.kind == SyncKind::Slide ? held->slideReach : 0)};
    return;
  }
  if (realtime) {
    if (!Runtime::Get().PostDeferred(
            {detail::DeferredEvent::Sync, handle_, entry.id, positionFrame}) &&
        deferOneTime)
      entry.undelivered.fetch_sub(1);
    return;
  }
  CallSync(entry, root, positionFrame);
}

void Channel::CallSync(const SyncEntry& entry, double rootFrame, int64_t positionFrame,
                       int64_t outputFrame) {
  detail::AdvanceClockToRoot(rootFrame);
  auto& ctx = Context();
  const double firedBefore = ctx.firedAt;
  const Channel* firingBefore = ctx.firingChannel;
  const int64_t frameBefore = ctx.firingFrame;
  const int64_t outputBefore = ctx.firingOutFrame;
  ctx.firedAt = rootFrame;
  ctx.firingChannel = this;
  ctx.firingFrame = positionFrame;
  ctx.firingOutFrame = outputFrame;
  try {
    entry.callback(SyncEvent{handle_, entry.id, entry.kind, positionFrame * BytesPerFrame(),
                             ctx.aheadRoot, ctx.aheadRoot ? ctx.aheadFrame : -1});
  } catch (...) {
    // A sync callback never breaks the render.
    Runtime::Get().ReportError(handle_, ErrorCode::Unknown, "a sync callback failed");
  }
  ctx.firedAt = firedBefore;
  ctx.firingChannel = firingBefore;
  ctx.firingFrame = frameBefore;
  ctx.firingOutFrame = outputBefore;
}

void Channel::FireHeldSync(const detail::HeldSync& item, double rootFrame, int64_t outputFrame) {
  // As inside this channel's render: its sync list stays while it is read, and the callback
  // sees itself inside the channel, as one fired there would.
  RenderScope scope(this, renderEpoch_);
  const SyncEntry* entry = nullptr;
  for (const auto& e : SyncsForRender())
    if (e->id == item.id) entry = e.get();
  if (!entry) return;  // removed meanwhile
  if (Context().mode == RenderMode::Realtime) {
    // Counted as undelivered when it was held; the sync thread's delivery uncounts it.
    if (!Runtime::Get().PostDeferred({detail::DeferredEvent::Sync, handle_, item.id, item.position}) &&
        entry->options.oneTime)
      entry->undelivered.fetch_sub(1);
    return;
  }
  // The callback runs with no held list: a sync it sets off on this channel is its own.
  auto& ctx = Context();
  detail::HeldSyncs* before = ctx.held;
  ctx.held = nullptr;
  CallSync(*entry, rootFrame, item.position, outputFrame);
  ctx.held = before;
  if (entry->options.oneTime) entry->undelivered.fetch_sub(1);
}

void Channel::DeliverDeferredSync(SyncId id, int64_t positionFrame) {
  std::shared_ptr<SyncEntry> entry;
  {
    std::lock_guard g(control_);
    for (const auto& e : *syncs_.load())
      if (e->id == id) entry = e;
  }
  if (!entry) return;  // removed meanwhile
  struct Delivered {
    SyncEntry& entry;
    ~Delivered() {
      if (entry.options.oneTime) entry.undelivered.fetch_sub(1);
    }
  } delivered{*entry};
  if (entry->callback)
    entry->callback(SyncEvent{handle_, entry->id, entry->kind, positionFrame * BytesPerFrame()});
}


void Channel::FireKind(SyncKind kind, int64_t offset, int64_t positionFrame) {
  for (const auto& e : SyncsForRender())
    if (e->kind == kind && !FiresAtProduction(*e)) FireSync(*e, offset, positionFrame);
}

// ---- DSP chain

DspId Channel::SetDsp(DspCallback callback, int priority) {
  if (!callback) throw AudioError(ErrorCode::IllegalParameter, "empty DSP");
  auto entry = std::make_shared<ChainEntry>();
  entry->dsp = std::move(callback);
  return AddChainEntry(std::move(entry), priority);
}

DspId Channel::SetEffect(std::shared_ptr<Effect> effect, int priority) {
  if (!effect) throw AudioError(ErrorCode::IllegalParameter, "empty effect");
  auto entry = std::make_shared<ChainEntry>();
  entry->effect = std::move(effect);
  return AddChainEntry(std::move(entry), priority);
}

DspId Channel::AddChainEntry(std::shared_ptr<ChainEntry> entry, int priority) {
  entry->priority = priority;
  DspId id;
  {
    std::lock_guard g(control_);
    id = entry->id = nextSyncId_++;
    entry->order = id;
    ChainList next(*chain_.load());
    next.push_back(std::move(entry));
    PublishChain(std::move(next));
  }
  CollectRetired();
  return id;
}

void Channel::SetDspPriority(DspId id, int priority) {
  {
    std::lock_guard g(control_);
    ChainList next(*chain_.load());
    auto it = std::find_if(next.begin(), next.end(), [&](const auto& e) { return e->id == id; });
    if (it == next.end()) throw AudioError(ErrorCode::InvalidHandle, "unknown DSP or effect");
    // The same entry (the same effect with its state) in a new place: only control threads
    // read the priority, under control_.
    (*it)->priority = priority;
    PublishChain(std::move(next));
  }
  CollectRetired();
}

void Channel::RemoveDsp(DspId id) {
  {
    std::lock_guard g(control_);
    ChainList next;
    bool found = false;
    for (const auto& e : *chain_.load()) {
      if (e->id == id) found = true;
      else next.push_back(e);
    }
    if (!found) throw AudioError(ErrorCode::InvalidHandle, "unknown DSP or effect");
    PublishChain(std::move(next));
  }
  CollectRetired();
}

void Channel::PublishChain(ChainList next) {
  std::stable_sort(next.begin(), next.end(), [](const auto& a, const auto& b) {
    return a->priority != b->priority ? a->priority > b->priority : a->order < b->order;
  });
  const ChainList* old = chain_.exchange(new ChainList(std::move(next)));
  RetireLocked([old] { delete old; });
}

void Channel::RetireLocked(std::function<void()> free) {
  // The epochs are read after the new object was published: a render or producer pass that
  // begins later sees the new one.
  retired_.push_back({std::move(free), renderEpoch_.load(), produceEpoch_.load()});
}

void Channel::Retire(std::function<void()> free) {
  {
    std::lock_guard g(control_);
    RetireLocked(std::move(free));
  }
  CollectRetired();
}

void Channel::CollectRetired() {
  // Grace period: a render (or producer pass) that was running when an object was retired may
  // still read it; once its epoch moved on (or was even: nobody rendering) it cannot. Objects
  // still in their grace period wait for a later call; nobody waits here, so a render held up
  // (a stalled network read) never holds up a control call. A render on this very thread keeps
  // its epoch odd, so what it uses stays.
  std::vector<std::function<void()>> take;
  {
    std::lock_guard g(control_);
    if (retired_.empty()) return;
    const uint64_t render = renderEpoch_.load();
    const uint64_t produce = produceEpoch_.load();
    auto passed = [&](const RetiredObject& r) {
      return (!(r.renderEpoch & 1) || render != r.renderEpoch) &&
             (!(r.produceEpoch & 1) || produce != r.produceEpoch);
    };
    auto keep = retired_.begin();
    for (auto it = retired_.begin(); it != retired_.end(); ++it) {
      if (passed(*it)) take.push_back(std::move(it->free));
      else *keep++ = std::move(*it);
    }
    retired_.erase(keep, retired_.end());
  }
  for (auto& f : take) f();
}

void Channel::FreeAllRetired() {
  std::vector<RetiredObject> take;
  {
    std::lock_guard g(control_);
    take.swap(retired_);
  }
  for (auto& r : take) r.free();
}

void Channel::WaitForRenders() const {
  const uint64_t epoch = renderEpoch_.load();
  if (epoch & 1)
    while (renderEpoch_.load() == epoch) std::this_thread::yield();
}

// ---- rendering

void Channel::ApplyChain(float* samples, int64_t frames, int64_t positionFrame) {
  const ChainList& chain = *chain_.load(std::memory_order_acquire);
  for (const auto& e : chain) {
    try {
      if (e->dsp) e->dsp(samples, static_cast<int>(frames), info_.channels);
      else e->effect->Process(samples, static_cast<int>(frames), info_.channels,
                              info_.sampleRate, positionFrame);
    } catch (...) {
      // A failing DSP leaves the audio as it is.
      Runtime::Get().ReportError(handle_, ErrorCode::Unknown, "a DSP or effect failed");
    }
  }
}

void Channel::ApplyVolume(float* samples, int64_t frames, int64_t positionFrame, int64_t inOrder) {
  int64_t keep = 0;  // frames of the block played as the volume stood before a new command
  const uint32_t cmd = slideCommand_.load(std::memory_order_acquire);
  if (cmd != slideSeen_) {
    // A command from a sync that ran ahead of us starts at that sync's frame. A reposition
    // back (a loop) before it was reached starts it at once.
    const int64_t at = slideAt_.load();
    if (at > positionFrame && (slideWaitFrom_ < 0 || positionFrame >= slideWaitFrom_)) {
      if (slideWaitFrom_ < 0) slideWaitFrom_ = positionFrame;
      if (at >= positionFrame + inOrder) {
        RunVolume(in_, slideSeen_, samples, 0, frames);
        return;
      }
      keep = at - positionFrame;
      RunVolume(in_, slideSeen_, samples, 0, keep);
    }
    slideWaitFrom_ = -1;
    const uint32_t seenBefore = slideSeen_;
    slideSeen_ = cmd;
    slideSeenPublished_.store(cmd, std::memory_order_relaxed);
    StartVolume(in_, seenBefore, slideFrames_.load());
  }
  RunVolume(in_, slideSeen_, samples, keep, frames);
}

void Channel::StartVolume(VolumeStage& stage, uint32_t seenBefore, int64_t total) {
  const float target = volumeTarget_.load();
  // Where the volume stands now: within a running slide, the point it has reached.
  float from = stage.sliding ? static_cast<float>(stage.from + (static_cast<double>(stage.to) - stage.from) *
                                                                   static_cast<double>(stage.pos) / stage.total)
                             : stage.volume;
  // A value set after the last command seen here was never applied: that is where the
  // caller's volume stands.
  const uint32_t setCmd = setCommand_.load();
  if (static_cast<int32_t>(setCmd - seenBefore) > 0) from = setValue_.load();
  if (total <= 0) {
    stage.volume = target;
    stage.sliding = false;
  } else {
    stage.volume = from;
    stage.from = from;
    stage.to = target;
    stage.total = total;
    stage.pos = 0;
    stage.sliding = true;
  }
}

void Channel::RunVolume(VolumeStage& stage, uint32_t seen, float* samples, int64_t from, int64_t to) {
  const int ch = info_.channels;
  int64_t k = from;
  if (stage.sliding) {
    const double step = (static_cast<double>(stage.to) - stage.from) / stage.total;
    for (; k < to && stage.pos < stage.total; ++k, ++stage.pos) {
      const float g = static_cast<float>(stage.from + step * static_cast<double>(stage.pos));
      for (int c = 0; c < ch; ++c) samples[k * ch + c] *= g;
    }
    if (stage.pos >= stage.total) {
      stage.sliding = false;
      stage.volume = stage.to;
      if (slideCommand_.load() == seen) slideDone_.store(seen);
      FireKind(SyncKind::Slide, k, PositionFrames());
    }
    volumeNow_.store(stage.sliding ? static_cast<float>(stage.from + step * stage.pos) : stage.volume,
                     std::memory_order_relaxed);
  } else {
    volumeNow_.store(stage.volume, std::memory_order_relaxed);
  }
  if (stage.volume != 1.0f && k < to) {
    const float g = stage.volume;
    for (int64_t i = k * ch; i < to * ch; ++i) samples[i] *= g;
  }
}

// ---- the volume behind a resampler

void Channel::SetVolumeAfter(bool after, int outputRate) {
  // Back to the channel's own render first, in its frames.
  if (volumeAfter_.load() && !volumeIn_) {
    in_ = out_;
    if (in_.sliding) {
      const double toInput = static_cast<double>(info_.sampleRate) / outRate_;
      in_.total = std::max<int64_t>(1, std::llround(static_cast<double>(out_.total) * toInput));
      in_.pos = std::min<int64_t>(in_.total, std::llround(static_cast<double>(out_.pos) * toInput));
    }
    slideSeen_ = outSeen_;
  }
  volumeIn_ = false;
  mappedPending_ = false;
  mappedCmd_ = 0;
  out_ = VolumeStage{};
  if (after) {
    outRate_ = outputRate;
    if (in_.sliding) {
      // A slide under way runs on where it is, in the input.
      volumeIn_ = true;
    } else {
      out_.volume = in_.volume;
      in_ = VolumeStage{};
      outSeen_ = slideSeen_;
    }
  }
  const int meterRate = after ? outputRate : info_.sampleRate;
  levelUnitFrames_.store(std::max(1, meterRate / 1000));
  levelUnitFill_ = 0;
  meterRate_.store(meterRate);
  volumeAfter_.store(after);
}

void Channel::VolumeAfterReset() {
  // Nothing of the input is on its way through the resampler: a volume the input stage holds
  // goes to the output as it stands.
  if (volumeIn_ && !in_.sliding && slideCommand_.load() == slideSeen_) {
    out_ = VolumeStage{};
    out_.volume = in_.volume;
    in_ = VolumeStage{};
    outSeen_ = slideSeen_;
    volumeIn_ = false;
  }
  // Output frames counted before the clear: such a change starts at once.
  mappedAt_ = 0;
  outAtVoid_ = slideCommand_.load();
}

void Channel::WatchAheadChange(float* samples, int64_t frames, int64_t positionFrame,
                               int64_t inOrder, int64_t offset) {
  const uint32_t cmd = slideCommand_.load(std::memory_order_acquire);
  if (cmd == outSeen_ || cmd == mappedCmd_) return;
  const int64_t at = slideAt_.load();
  if (at < 0) return;  // made elsewhere: the output's
  int64_t keep = 0;
  // As ApplyVolume waits for it.
  if (at > positionFrame && (slideWaitFrom_ < 0 || positionFrame >= slideWaitFrom_)) {
    if (slideWaitFrom_ < 0) slideWaitFrom_ = positionFrame;
    if (at >= positionFrame + inOrder) return;
    keep = at - positionFrame;
  }
  slideWaitFrom_ = -1;
  if (out_.Neutral()) {
    // Made in the input from here on: heard as if the file changed at the sync's frame.
    volumeIn_ = true;
    slideSeen_ = cmd;
    slideSeenPublished_.store(cmd, std::memory_order_relaxed);
    in_ = VolumeStage{};
    StartVolume(in_, outSeen_, slideFrames_.load());
    RunVolume(in_, slideSeen_, samples, keep, frames);
    return;
  }
  // The output carries a volume of its own: the change starts where the frame is heard.
  mappedCmd_ = cmd;
  mappedOffset_ = offset + keep;
  mappedPending_ = true;
}

void Channel::ApplyVolumeAfter(float* samples, int64_t frames, int64_t firstFrame) {
  if (!volumeIn_) {
    // As inside this channel's render: its sync list stays while a slide's end reads it.
    RenderScope scope(this, renderEpoch_);
    int64_t keep = 0;
    const uint32_t cmd = slideCommand_.load(std::memory_order_acquire);
    if (cmd != outSeen_) {
      int64_t start = firstFrame;  // made elsewhere: from the next frame rendered
      const int64_t outAt = slideOutAt_.load();
      if (cmd == mappedCmd_)
        start = mappedAt_;
      else if (slideAt_.load() >= 0)
        start = kNoEvent;  // waits for its frame in the input
      else if (outAt >= 0 && cmd != outAtVoid_)
        start = outAt;
      if (start > firstFrame) {
        if (start >= firstFrame + frames) {
          RunVolume(out_, outSeen_, samples, 0, frames);
          Meter(samples, frames);
          return;
        }
        keep = start - firstFrame;
        RunVolume(out_, outSeen_, samples, 0, keep);
      }
      const uint32_t seenBefore = outSeen_;
      outSeen_ = cmd;
      slideSeenPublished_.store(cmd, std::memory_order_relaxed);
      StartVolume(out_, seenBefore, int64_t{slideMs_.load()} * outRate_ / 1000);
    }
    RunVolume(out_, outSeen_, samples, keep, frames);
  }
  Meter(samples, frames);
}

void Channel::Meter(const float* samples, int64_t frames) {
  const int unit = levelUnitFrames_.load(std::memory_order_relaxed);
  const int ch = info_.channels;
  // A run of frames up to the end of the current unit at a time, each channel's peak kept in a
  // local: the loop then runs without a branch per frame (the meter is on every channel's path).
  for (int64_t f = 0; f < frames;) {
    const int64_t run = std::min<int64_t>(frames - f, unit - levelUnitFill_);
    const float* p = samples + f * ch;
#if defined(__SSE2__)
    if (4 % ch == 0) {
      // One, two or four channels: four running peaks over the interleaved samples as they lie
      // (lane j holds channel j % ch), four at a time. max(x, peak) keeps the peak for a NaN as
      // the scalar loop does, and the order of the maxima does not change them.
      float lanes[4];
      for (int j = 0; j < 4; ++j) lanes[j] = levelRunning_[j % ch];
      __m128 peaks = _mm_loadu_ps(lanes);
      const __m128 sign = _mm_set1_ps(-0.0f);
      const int64_t n = run * ch;
      int64_t k = 0;
      for (; k + 4 <= n; k += 4)
        peaks = _mm_max_ps(_mm_andnot_ps(sign, _mm_loadu_ps(p + k)), peaks);
      _mm_storeu_ps(lanes, peaks);
      for (int j = 0; k < n; ++k, ++j) lanes[j] = std::max(lanes[j], std::fabs(p[k]));
      for (int j = 0; j < 4; ++j) levelRunning_[j % ch] = std::max(levelRunning_[j % ch], lanes[j]);
    } else
#endif
    {
      for (int c = 0; c < ch; ++c) {
        float peak = levelRunning_[c];
        for (int64_t i = 0; i < run; ++i) peak = std::max(peak, std::fabs(p[i * ch + c]));
        levelRunning_[c] = peak;
      }
    }
    f += run;
    levelUnitFill_ += static_cast<int>(run);
    if (levelUnitFill_ >= unit) {
      const uint64_t index = levelUnitIndex_.load(std::memory_order_relaxed);
      const size_t slot = static_cast<size_t>(index % kLevelUnits) * ch;
      for (int c = 0; c < ch; ++c) {
        levelRing_[slot + c].store(levelRunning_[c], std::memory_order_relaxed);
        levelRunning_[c] = 0.0f;
      }
      levelUnitFill_ = 0;
      levelUnitIndex_.store(index + 1, std::memory_order_release);
    }
  }
}

std::vector<float> Channel::Levels(double seconds) const {
  const PlayState s = IsActive();
  if (s != PlayState::Playing && s != PlayState::Stalled)
    throw AudioError(ErrorCode::NotPlaying, "not playing");
  const int ch = info_.channels;
  std::vector<float> out(ch, 0.0f);
  const auto units = std::clamp<int64_t>(
      static_cast<int64_t>(std::ceil(seconds * meterRate_.load() / levelUnitFrames_.load() - 1e-9)), 1,
      kLevelUnits - 1);
  const uint64_t index = levelUnitIndex_.load(std::memory_order_acquire);
  for (int64_t u = 1; u <= units && static_cast<uint64_t>(u) <= index; ++u) {
    const size_t slot = static_cast<size_t>((index - u) % kLevelUnits) * ch;
    for (int c = 0; c < ch; ++c)
      out[c] = std::max(out[c], levelRing_[slot + c].load(std::memory_order_relaxed));
  }
  return out;
}

int64_t Channel::Render(float* out, int64_t frames) {
  // A device's pull: its size is the device period (what a change may be heard early by), and
  // its frames are counted from the device's first (where a sync fired ahead is heard).
  if (Context().depth == 0 && Context().mode == RenderMode::Realtime) {
    Context().devicePeriod = frames;
    Context().origin = static_cast<double>(PositionFrames());
    Context().scale = 1;
  }
  const int64_t done = RenderBlocks(out, frames);
  // An offline or control render may take locks: it frees what its callbacks retired (sources
  // removed from the mixer it renders, old lists), as a control call would.
  if (Context().depth == 0 && Context().mode != RenderMode::Realtime) CollectRetired();
  return done;
}

int64_t Channel::RenderBlocks(float* out, int64_t frames) {
  auto& ctx = Context();
  RenderScope scope(this, renderEpoch_);
  ++ctx.depth;
  const double origin0 = ctx.origin;
  const int ch = info_.channels;
  int64_t done = 0;
  while (done < frames && WantsPull()) {
    int64_t n = std::min<int64_t>(kBlockFrames, frames - done);
    ctx.origin = origin0 + static_cast<double>(done) * ctx.scale;
    int64_t pos0;
    if (LinearPosition()) {
      const int64_t pending = pendingPosition_.exchange(-1);
      if (pending >= 0) linearPosition_.store(pending);
      pos0 = linearPosition_.load();
      if (linearFiredAt_.load() != pos0) {
        linearFiredAt_.store(pos0);
        for (const auto& e : SyncsForRender())
          if (e->kind == SyncKind::Position && e->frame == pos0) FireSync(*e, 0, pos0);
        if (!WantsPull()) break;
      }
      for (const auto& e : SyncsForRender())
        if (e->kind == SyncKind::Position && e->frame > pos0 && !e->spent)
          n = std::min(n, e->frame - pos0);
    } else {
      pos0 = PositionFrames();
    }
    float* block = out + done * ch;
    const int64_t got = Produce(block, n);
    if (got > 0) {
      ApplyChain(block, got, pos0);
      // The frames that carry the positions from pos0 on (a stalled decoding channel fills the
      // rest of its block with silence; a jump back from a loop counts as in order).
      const int64_t after = LinearPosition() ? pos0 + got : PositionFrames();
      const int64_t inOrder = after >= pos0 ? std::min(got, after - pos0) : got;
      if (!volumeAfter_.load(std::memory_order_relaxed)) {
        ApplyVolume(block, got, pos0, inOrder);
        Meter(block, got);
      } else if (volumeIn_) {
        ApplyVolume(block, got, pos0, inOrder);  // metered after the resampler
      } else {
        WatchAheadChange(block, got, pos0, inOrder, done);
      }
    }
    if (LinearPosition()) {
      // A position set meanwhile wins over the count.
      if (pendingPosition_.load() < 0) linearPosition_.store(pos0 + got);
    }
    done += got;
    if (got < n) {
      if (static_cast<PlayState>(state_.load()) == PlayState::Playing && !ended_) {
        ended_.store(true);
        FireKind(SyncKind::End, got, PositionFrames());
      }
      break;
    }
  }
  ctx.origin = origin0;
  --ctx.depth;
  return done;
}

int64_t Channel::FramesToNextEvent() const {
  // It reads the rendering thread's own state: only the consumer's thread may ask (for a
  // source, from inside its consumer's render or look-ahead).
  if (const Channel* consumer = consumer_.load(); consumer && !detail::RenderingOnThisThread(consumer))
    throw AudioError(ErrorCode::DataNotAvailable, "only the consumer asks for the next event");
  // Reads the published lists as a render does, under the same grace period.
  RenderScope scope(this, renderEpoch_);
  return EventsAhead();
}

void Channel::FireDue() {
  if (Context().mode == RenderMode::Realtime) return;
  if (const Channel* consumer = consumer_.load(); consumer && !detail::RenderingOnThisThread(consumer))
    throw AudioError(ErrorCode::DataNotAvailable, "only the consumer fires what is due");
  auto& ctx = Context();
  RenderScope scope(this, renderEpoch_);
  ++ctx.depth;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{ctx.depth};
  FireDueSyncs();
}

void Channel::FireDueSyncs() {
  if (!WantsPull() || !LinearPosition()) return;
  const int64_t pos = PositionFrames();
  if (linearFiredAt_.load() != pos) {
    // Marked first: the render that follows finds them fired (a reposition from a callback
    // clears the mark, and the syncs of the new place fire there).
    linearFiredAt_.store(pos);
    for (const auto& e : SyncsForRender())
      if (e->kind == SyncKind::Position && e->frame == pos) FireSync(*e, 0, pos);
  }
  if (!WantsPull()) return;
  const int64_t length = LengthFrames();
  if (length >= 0 && PositionFrames() >= length) EndAhead(PositionFrames());
}

void Channel::EndAhead(int64_t positionFrame) {
  if (static_cast<PlayState>(state_.load()) != PlayState::Playing || ended_) return;
  ended_.store(true);
  FireKind(SyncKind::End, 0, positionFrame);
}

int64_t Channel::EventsAhead() const {
  int64_t best = FramesToSlideEnd();
  if (LinearPosition()) {
    const int64_t pos = PositionFrames();
    for (const auto& e : SyncsForRender()) {
      if (e->spent) continue;
      if (e->kind == SyncKind::Position && e->frame > pos) best = std::min(best, e->frame - pos);
      if (e->kind == SyncKind::End) {
        const int64_t len = LengthFrames();
        if (len > pos) best = std::min(best, len - pos);
      }
    }
  }
  return best;
}

int64_t Channel::GetData(float* out, int64_t bytes) {
  if (consumer_.load()) throw AudioError(ErrorCode::DataNotAvailable, "a mixer consumes the channel");
  if (bytes < 0) throw AudioError(ErrorCode::IllegalParameter, "negative length");
  if (ended_) throw AudioError(ErrorCode::ChannelEnded, "the channel has ended");
  const int64_t frames = bytes / BytesPerFrame();
  return Render(out, frames) * BytesPerFrame();
}

std::vector<float> Channel::NextLevels(double seconds) {
  if (!(seconds > 0) || seconds > 10) throw AudioError(ErrorCode::IllegalParameter, "level window");
  const int ch = info_.channels;
  int64_t frames = std::max<int64_t>(1, static_cast<int64_t>(std::llround(seconds * info_.sampleRate)));
  std::vector<float> block(static_cast<size_t>(std::min<int64_t>(frames, kBlockFrames)) * ch);
  std::vector<float> peaks(ch, 0.0f);
  int64_t got = 0;
  while (frames > 0 && !ended_) {
    const int64_t want = std::min<int64_t>(frames, kBlockFrames);
    const int64_t n = GetData(block.data(), want * BytesPerFrame()) / BytesPerFrame();
    for (int64_t i = 0; i < n * ch; ++i)
      peaks[i % ch] = std::max(peaks[i % ch], std::fabs(block[i]));
    got += n;
    frames -= n;
    if (n < want) break;
  }
  if (got == 0) throw AudioError(ErrorCode::ChannelEnded, "the channel has ended");
  return peaks;
}

// ---- ProcedureChannel

ProcedureChannel::ProcedureChannel(int sampleRate, int channels, Procedure proc,
                                   int64_t lengthFrames)
    : Channel(sampleRate, channels, StreamType::Procedure),
      proc_(std::move(proc)),
      lengthFrames_(lengthFrames) {}

std::shared_ptr<ProcedureChannel> ProcedureChannel::Create(int sampleRate, int channels,
                                                           Procedure proc,
                                                           int64_t lengthFrames) {
  if (!proc) throw AudioError(ErrorCode::IllegalParameter, "empty procedure");
  auto c = std::make_shared<ProcedureChannel>(sampleRate, channels, std::move(proc), lengthFrames);
  Adopt(c);
  return c;
}

std::shared_ptr<ProcedureChannel> ProcedureChannel::CreateSilence(int sampleRate, int channels) {
  return Create(sampleRate, channels, [channels](float* out, int64_t frames, int64_t) {
    std::fill_n(out, frames * channels, 0.0f);
    return frames;
  });
}

int64_t ProcedureChannel::Produce(float* out, int64_t frames) {
  const int64_t position = PositionFrames();
  if (lengthFrames_ >= 0) frames = std::min(frames, lengthFrames_ - position);
  if (frames <= 0) return 0;
  int64_t got = 0;
  try {
    got = proc_(out, frames, position);
  } catch (...) {
    got = 0;  // a failing procedure ends its channel
    Runtime::Get().ReportError(GetHandle(), ErrorCode::Unknown, "the channel's procedure failed");
  }
  return std::clamp<int64_t>(got, 0, frames);
}

void ProcedureChannel::DoSetPosition(int64_t frame) { Channel::DoSetPosition(frame); }

// ---- PushChannel

struct PushChannel::Queue {
  explicit Queue(size_t samples) : samples(samples) {}
  SpscQueue<float> samples;
};

PushChannel::PushChannel(int sampleRate, int channels, int64_t capacityFrames)
    : Channel(sampleRate, channels, StreamType::Push),
      queue_(std::make_unique<Queue>(static_cast<size_t>(capacityFrames * channels))) {}

PushChannel::~PushChannel() = default;

std::shared_ptr<PushChannel> PushChannel::Create(int sampleRate, int channels,
                                                 int64_t capacityFrames) {
  if (capacityFrames <= 0) throw AudioError(ErrorCode::IllegalParameter, "capacity");
  auto c = std::make_shared<PushChannel>(sampleRate, channels, capacityFrames);
  Adopt(c);
  return c;
}

int64_t PushChannel::Put(const float* samples, int64_t frames) {
  const int ch = ChannelCount();
  const auto room = static_cast<int64_t>(queue_->samples.Capacity() - queue_->samples.SizeApprox()) / ch;
  const int64_t take = std::min(frames, room);
  for (int64_t i = 0; i < take * ch; ++i) queue_->samples.TryPush(samples[i]);
  return take;
}

void PushChannel::EndOfData() { endOfData_.store(true); }

int64_t PushChannel::Produce(float* out, int64_t frames) {
  const int ch = ChannelCount();
  const bool ending = endOfData_.load();
  const auto avail = static_cast<int64_t>(queue_->samples.SizeApprox()) / ch;
  const int64_t take = std::min(frames, avail);
  for (int64_t i = 0; i < take * ch; ++i) queue_->samples.TryPop(out[i]);
  if (take == frames) {
    SetStalled(false);
    return frames;
  }
  if (ending) return take;
  std::fill(out + take * ch, out + frames * ch, 0.0f);
  SetStalled(true);
  return frames;
}

}  // namespace velora::audio
