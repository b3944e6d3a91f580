#include "audiolib/split_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "audiolib/library.h"
#include "audiolib/runtime.h"
#include "base/clock.h"

namespace velora::audio {
namespace {

std::atomic<int> gSplitBufferMs{2000};

struct Registry {
  std::mutex mutex;
  std::unordered_map<Handle, std::weak_ptr<SplitSource>> sources;
};
Registry& Sources() {
  static Registry registry;
  return registry;
}

}  // namespace

void SetSplitBufferMs(int ms) {
  if (ms < 100 || ms > 60000) {
    throw AudioError(ErrorCode::IllegalParameter, "split buffer length out of range");
  }
  gSplitBufferMs.store(ms);
}

int SplitBufferMs() { return gSplitBufferMs.load(); }

// ---- SplitSource

SplitSource::SplitSource(std::shared_ptr<Channel> pulled, int sampleRate, int channels,
                         StreamType type, int bufferMs)
    : pulled_(std::move(pulled)), rate_(sampleRate), channels_(channels), type_(type) {
  if (sampleRate <= 0 || channels <= 0 || channels > 32) {
    throw AudioError(ErrorCode::IllegalParameter, "split source format");
  }
  capacity_ = std::max<int64_t>(kBlockFrames * 2, int64_t{sampleRate} * (bufferMs > 0 ? bufferMs : SplitBufferMs()) / 1000);
  ring_ = std::make_unique<std::atomic<float>[]>(static_cast<size_t>(capacity_) * channels_);
  for (size_t i = 0; i < static_cast<size_t>(capacity_) * channels_; ++i)
    ring_[i].store(0.0f, std::memory_order_relaxed);
  scratch_ = std::make_unique<float[]>(static_cast<size_t>(kBlockFrames) * channels_);
}

SplitSource::~SplitSource() {
  if (!pulled_) return;
  std::lock_guard lock(Sources().mutex);
  auto it = Sources().sources.find(pulled_->GetHandle());
  if (it != Sources().sources.end() && it->second.expired()) Sources().sources.erase(it);
}

std::shared_ptr<SplitSource> SplitSource::Of(const std::shared_ptr<Channel>& source) {
  if (!source) throw AudioError(ErrorCode::InvalidHandle, "no source channel");
  std::lock_guard lock(Sources().mutex);
  auto& slot = Sources().sources[source->GetHandle()];
  if (auto existing = slot.lock()) return existing;
  if (source->Consumer()) {
    throw AudioError(ErrorCode::AlreadyDone, "the source is consumed by another channel");
  }
  auto made = std::make_shared<SplitSource>(source, source->SampleRate(), source->ChannelCount(),
                                            source->Info().type);
  slot = made;
  return made;
}

void SplitSource::Bind(const std::shared_ptr<Channel>& channel, const std::shared_ptr<SplitSource>& source) {
  if (!channel || !source) throw AudioError(ErrorCode::InvalidHandle, "no channel or source");
  if (channel->SampleRate() != source->SampleRate() || channel->ChannelCount() != source->ChannelCount()) {
    throw AudioError(ErrorCode::IllegalParameter, "the channel's format differs from the source's");
  }
  std::lock_guard lock(Sources().mutex);
  auto& slot = Sources().sources[channel->GetHandle()];
  if (auto existing = slot.lock(); existing && existing != source) {
    throw AudioError(ErrorCode::AlreadyDone, "the channel has a split source already");
  }
  slot = source;
}

std::shared_ptr<SplitSource> SplitSource::CreateFed(int sampleRate, int channels,
                                                    StreamType type, int bufferMs) {
  return std::make_shared<SplitSource>(nullptr, sampleRate, channels, type, bufferMs);
}

std::shared_ptr<SplitChannel> SplitSource::CreateSplit(const SplitOptions& options) {
  for (int c : options.channelMap) {
    if (c < 0 || c >= channels_) {
      throw AudioError(ErrorCode::IllegalParameter,
                       "channel map names channel " + std::to_string(c) + " of a source with " +
                           std::to_string(channels_));
    }
  }
  auto split = std::make_shared<SplitChannel>(shared_from_this(), options);
  // Adopt is protected in Channel; SplitChannel's constructor cannot register itself before
  // make_shared finished, so it goes through the friend below.
  struct Access : Channel {
    static void Register(const std::shared_ptr<Channel>& c) { Adopt(c); }
  };
  Access::Register(split);
  return split;
}

void SplitSource::Write(const float* samples, int64_t frames) {
  // Only one writer at a time (the producer of a fed source, or the puller under pullMutex_).
  int64_t w = written_.load(std::memory_order_relaxed);
  if (frames > capacity_) {
    samples += (frames - capacity_) * channels_;
    w += frames - capacity_;
    frames = capacity_;
  }
  // Announced before a sample changes: a reader that copied any of the slots below checks this
  // afterwards and sees that its frames were being replaced.
  writing_.store(w + frames, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  int64_t done = 0;
  while (done < frames) {
    const int64_t at = (w + done) % capacity_;
    const int64_t n = std::min(frames - done, capacity_ - at);
    std::atomic<float>* o = ring_.get() + at * channels_;
    const float* in = samples + done * channels_;
    for (int64_t i = 0; i < n * channels_; ++i) o[i].store(in[i], std::memory_order_relaxed);
    done += n;
  }
  written_.store(w + frames, std::memory_order_release);
  if (frames > writeBlock_.load(std::memory_order_relaxed))
    writeBlock_.store(frames, std::memory_order_relaxed);
}

int64_t SplitSource::RestartFrame() const {
  // The next write replaces the oldest frames (as many as it brings): a reader restarting on
  // them would be lapped again before it copied them. It starts a write block further on.
  const int64_t margin = std::min(writeBlock_.load(std::memory_order_relaxed), capacity_ / 2);
  return std::max<int64_t>(0, writing_.load(std::memory_order_acquire) - capacity_ + margin);
}

void SplitSource::FeedFrames(const float* samples, int64_t frames) {
  if (frames <= 0 || ended_.load(std::memory_order_relaxed)) return;
  Write(samples, frames);
}

void SplitSource::EndOfData() { ended_.store(true); }

std::shared_ptr<Channel> SplitSource::PullerOf(const Channel& pulled) {
  std::shared_ptr<SplitSource> source;
  {
    std::lock_guard lock(Sources().mutex);
    const auto it = Sources().sources.find(pulled.GetHandle());
    if (it == Sources().sources.end()) return nullptr;
    source = it->second.lock();
  }
  if (!source || source->pulled_.get() != &pulled) return nullptr;
  const Handle puller = source->puller_.load();
  return puller ? Channel::FromHandle(puller) : nullptr;
}

void SplitSource::PullUntil(int64_t target, bool wait, const SplitChannel* reader,
                            int64_t readerPos) {
  if (!pulled_ || ended_.load()) return;
  std::unique_lock lock(pullMutex_, std::defer_lock);
  if (wait) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return;
  }
  if (reader) puller_.store(reader->GetHandle(), std::memory_order_relaxed);
  // Inside the reader's render the source runs ahead of the reader by what the buffer holds for
  // it: source frame f is heard where the reader delivers it, readerPos being the first frame
  // of the reader's block. Its syncs and the starts held for its mixers count on that. A device
  // pass also takes up to a block more of the source than the reader delivers: the decoding
  // channels below must have that much ready when the pass comes.
  auto& ctx = detail::Context();
  const double origin = ctx.origin;
  const int64_t period = ctx.devicePeriod;
  if (reader && period > 0)
    ctx.devicePeriod = period + static_cast<int64_t>(std::ceil(kBlockFrames * ctx.scale));
  while (written_.load() < target && !ended_.load()) {
    if (reader) ctx.origin = origin + static_cast<double>(written_.load() - readerPos) * ctx.scale;
    const int64_t got = pulled_->Render(scratch_.get(), kBlockFrames);
    if (got > 0) Write(scratch_.get(), got);
    if (got < kBlockFrames) {
      if (pulled_->HasEnded()) ended_.store(true);
      break;  // ended, or stopped or paused for now
    }
  }
  ctx.origin = origin;
  ctx.devicePeriod = period;
}

int64_t SplitSource::Advance(int64_t frames) {
  const int64_t before = written_.load();
  PullUntil(before + frames, detail::Context().mode != detail::RenderMode::Realtime);
  return written_.load() - before;
}

int64_t SplitSource::AvailableBytes() const {
  return std::min(written_.load(), capacity_) * channels_ * 4;
}

bool SplitSource::CopyOut(int64_t from, int64_t frames, const std::vector<int>& map,
                          float* out) const {
  const int outChannels = map.empty() ? channels_ : static_cast<int>(map.size());
  int64_t done = 0;
  while (done < frames) {
    const int64_t at = (from + done) % capacity_;
    const int64_t n = std::min(frames - done, capacity_ - at);
    const std::atomic<float>* in = ring_.get() + at * channels_;
    float* o = out + done * outChannels;
    if (map.empty()) {
      for (int64_t i = 0; i < n * channels_; ++i) o[i] = in[i].load(std::memory_order_relaxed);
    } else {
      for (int64_t f = 0; f < n; ++f) {
        for (int c = 0; c < outChannels; ++c)
          o[f * outChannels + c] = in[f * channels_ + map[c]].load(std::memory_order_relaxed);
      }
    }
    done += n;
  }
  // A writer that lapped the reader meanwhile (or is lapping it now: it announces the frames
  // before it writes them) may have replaced what we copied. The fence pairs with the writer's:
  // a copy that saw any new sample sees the announcement too.
  std::atomic_thread_fence(std::memory_order_acquire);
  return writing_.load(std::memory_order_relaxed) - capacity_ <= from;
}

// ---- SplitChannel

SplitChannel::SplitChannel(std::shared_ptr<SplitSource> source, SplitOptions options)
    : Channel(source->SampleRate(),
              options.channelMap.empty() ? source->ChannelCount()
                                         : static_cast<int>(options.channelMap.size()),
              StreamType::Split),
      source_(std::move(source)),
      options_(std::move(options)),
      slave_(options_.slave),
      readPos_(source_->WrittenFrames()) {}

SplitChannel::~SplitChannel() = default;

void SplitChannel::PrepareRealtime() {
  if (const auto& pulled = source_->PulledChannel()) pulled->PrepareRealtime();
}

void SplitChannel::ResetBehind(int64_t sourceBytes) {
  const int64_t bpf = int64_t{source_->ChannelCount()} * 4;
  const int64_t written = source_->WrittenFrames();
  const int64_t behind = std::max<int64_t>(0, sourceBytes) / bpf;
  pendingReset_.store(std::min(written, std::max(source_->RestartFrame(), written - behind)));
}

int64_t SplitChannel::ReadPosition() const {
  const int64_t pending = pendingReset_.load();
  return pending >= 0 ? pending : readPos_.load();
}

int64_t SplitChannel::PendingFrames() const {
  return std::max<int64_t>(0, source_->WrittenFrames() - ReadPosition());
}

int64_t SplitChannel::Produce(float* out, int64_t frames) {
  const int64_t reset = pendingReset_.exchange(-1);
  int64_t pos = reset >= 0 ? reset : readPos_.load();
  if (!slave_.load(std::memory_order_relaxed) && source_->WrittenFrames() < pos + frames) {
    source_->PullUntil(pos + frames, detail::Context().mode != detail::RenderMode::Realtime, this,
                       pos);
  }
  const int ch = ChannelCount();
  int64_t done = 0;
  bool spoiled = false;
  for (int attempt = 0; attempt < 4 && done < frames; ++attempt) {
    const int64_t written = source_->WrittenFrames();
    // Lagged more than the buffer holds, or what was copied was replaced meanwhile: skip ahead.
    if (pos < written - source_->CapacityFrames() || spoiled) pos = std::max(pos, source_->RestartFrame());
    const int64_t n = std::min(frames - done, written - pos);
    if (n <= 0) break;
    spoiled = !source_->CopyOut(pos, n, options_.channelMap, out + done * ch);
    if (spoiled) continue;
    pos += n;
    done += n;
  }
  readPos_.store(pos);
  if (done == frames) {
    SetStalled(false);
    return frames;
  }
  if (source_->Ended() && pos >= source_->WrittenFrames()) return done;
  // Nothing more yet: silence, as a sound card would hear from a starved input.
  std::fill(out + done * ch, out + frames * ch, 0.0f);
  SetStalled(true);
  return frames;
}

bool ResetSplitWithPrebuffer(SplitChannel& split, int ms) {
  if (ms <= 0) return true;
  const auto& source = split.Source();
  const int64_t bpf = int64_t{source->ChannelCount()} * 4;
  const int64_t wanted = int64_t{source->SampleRate()} * ms / 1000 * bpf;
  if (wanted > source->CapacityFrames() * bpf)
    throw AudioError(ErrorCode::IllegalParameter,
                     "a prebuffer of " + std::to_string(ms) + " ms does not fit the split buffer");
  Clock& clock = Clock::Current();
  int64_t last = -1;
  int stalls = 0;
  bool there = false;
  for (;;) {
    const int64_t available = source->AvailableBytes();
    if (available >= wanted) {
      there = true;
      break;
    }
    if (source->Ended()) break;  // nothing more will come
    if (available == last) {
      if (++stalls >= 4 * ms) break;
    } else {
      stalls = 0;
      last = available;
    }
    clock.SleepFor(std::chrono::milliseconds(1));
  }
  split.ResetBehind(wanted);
  return there;
}

}  // namespace velora::audio
