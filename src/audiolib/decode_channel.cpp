#include "audiolib/decode_channel.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstring>
#include <limits>

#include "audiolib/library.h"
#include "audiolib/runtime.h"

namespace velora::audio {

using detail::Context;
using detail::RenderMode;
using detail::SyncEntry;

namespace {

// Marks a producer pass for the grace period of retired sync lists, and as a render for the
// thread (objects retired from callbacks on it are freed later, not waited for).
struct ProducePass {
  ProducePass(std::atomic<uint64_t>& epoch) : epoch(epoch) {
    epoch.fetch_add(1);
    ++Context().depth;
  }
  ~ProducePass() {
    --Context().depth;
    epoch.fetch_add(1);
  }
  std::atomic<uint64_t>& epoch;
};
}  // namespace

DecodeChannel::DecodeChannel(std::unique_ptr<Decoder> decoder, const StreamOptions& options)
    : Channel(decoder->SampleRate(), decoder->Channels(), decoder->Type()),
      decoder_(std::move(decoder)),
      targetChunks_(static_cast<int>(
          std::max<int64_t>(4, int64_t{ReadAheadMs()} * SampleRate() / 1000 / kChunkFrames + 2))),
      // Twice the read-ahead: after a seek the new position decodes into the free half while
      // the consumer has yet to drop the chunks of the old one.
      free_(static_cast<size_t>(2 * targetChunks_)),
      filled_(free_.Capacity()),
      growing_(options.growingFile) {
  chunkCount_ = static_cast<int>(free_.Capacity());
  const int ch = ChannelCount();
  // Not cleared: a chunk is always written before it is handed on, and a channel consumed
  // offline never touches (nor pays for) the pages of its read-ahead.
  store_ = std::make_unique_for_overwrite<float[]>(static_cast<size_t>(chunkCount_) * kChunkFrames * ch);
  chunks_ = std::make_unique<Chunk[]>(chunkCount_);
  for (int i = 0; i < chunkCount_; ++i) {
    chunks_[i].data = store_.get() + static_cast<size_t>(i) * kChunkFrames * ch;
    free_.TryPush(&chunks_[i]);
  }
  length_.store(decoder_->LengthFrames());
  tagsCache_ = decoder_->Tags();
  SetSourceSamples(decoder_->Samples());
  periodFrames_ = std::max<int64_t>(1, int64_t{UpdatePeriodMs()} * SampleRate() / 1000);
  if (options.asyncRead) readAhead_.store(true);
}

DecodeChannel::~DecodeChannel() = default;

std::shared_ptr<DecodeChannel> DecodeChannel::FromDecoder(std::unique_ptr<Decoder> decoder,
                                                          const StreamOptions& options) {
  if (!decoder) throw AudioError(ErrorCode::IllegalParameter, "no decoder");
  if (decoder->SampleRate() <= 0 || decoder->Channels() <= 0)
    throw AudioError(ErrorCode::UnsupportedSampleFormat, "decoder without a format");
  auto c = std::make_shared<DecodeChannel>(std::move(decoder), options);
  Adopt(c);
  if (options.asyncRead) c->StartReadAhead(false);
  return c;
}

bool DecodeChannel::LockBriefly() const {
  // A chunk decodes in well under this; a producer that holds on longer waits for its input.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  for (;;) {
    if (decodeMutex_.try_lock()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

std::vector<TagBlock> DecodeChannel::Tags() const {
  // A producer that holds the decoder may be waiting for the network: the tags as last read
  // then serve.
  std::unique_lock g(decodeMutex_, std::defer_lock);
  if (LockBriefly()) g = std::unique_lock(decodeMutex_, std::adopt_lock);
  std::lock_guard t(tagsMutex_);
  if (g) tagsCache_ = decoder_->Tags();
  return tagsCache_;
}

bool DecodeChannel::FiresAtProduction(const SyncEntry& e) const {
  return e.options.mixTime && !e.atConsumer &&
         (e.kind == SyncKind::Position || e.kind == SyncKind::End);
}

void DecodeChannel::Kick() {
  if (!kicked_.exchange(true)) detail::Runtime::Get().RequestReadAhead(GetHandle());
}

void DecodeChannel::StartReadAhead(bool prime) {
  readAhead_.store(true);
  if (prime) {
    std::lock_guard g(decodeMutex_);
    Prime();
  }
  Kick();
}

void DecodeChannel::Prime() {
  ProducePass pass(produceEpoch_);
  const int want = std::min(targetChunks_, std::max(2, SampleRate() / 10 / kChunkFrames + 1));
  for (int i = 0; i < want && ProduceChunk(kChunkFrames); ++i) {
  }
}

void DecodeChannel::ServiceReadAhead() {
  kicked_.store(false);
  if (!readAhead_.load()) return;
  std::lock_guard g(decodeMutex_);
  ProducePass pass(produceEpoch_);
  while (buffered_.load() < targetChunks_ && ProduceChunk(kChunkFrames, /*holdAtSyncs=*/true)) {
  }
}

// Decoding ahead, the workers stop at a mix-time sync until the consumer is within a few
// update periods of it: the sync then fires close to when it is heard (a marker that starts
// the next item must not fire half a second early), and a loop still has the time to jump
// before the consumer gets there.
bool DecodeChannel::MustWaitForConsumer(SyncKind kind) const {
  // Real time: within two device periods of the consumer, so that the worker, woken when the
  // device is that near, has a whole period to fire the sync before the device gets there, also
  // when a machine busy on every core lets it run late. Otherwise (a consumer that is not a
  // device) a few update periods.
  const int64_t period = consumerPeriod_.load(std::memory_order_relaxed);
  const int64_t margin = period > 0 ? 2 * period : std::max<int64_t>(4 * periodFrames_, 2 * kChunkFrames);
  if (decodePos_ - position_.load() <= margin) return false;
  for (const auto& e : SyncsForRender())
    if (e->kind == kind && FiresAtProduction(*e) && !e->spent &&
        (kind == SyncKind::End || e->frame == decodePos_))
      return true;
  return false;
}

void DecodeChannel::DoSetPosition(int64_t frame) {
  if (detail::ProducingChannel() == this) {
    // Inside a mix-time callback of our own producer (which holds decodeMutex_): continue
    // decoding from there, with no flush and no gap.
    decoder_->Seek(frame);
    decodePos_ = frame;
    decodeEnded_ = decodeFailed_ = false;
    decodeFiredAt_ = -1;
    repositionedInSync_ = true;
    return;
  }
  {
    std::unique_lock g(decodeMutex_, std::defer_lock);
    if (LockBriefly()) g = std::unique_lock(decodeMutex_, std::adopt_lock);
    if (!g) {
      // The producer is busy, perhaps in a read that waits for the network: it takes the new
      // place before its next chunk, and the consumer drops what comes of the old one.
      {
        std::lock_guard s(seekMutex_);
        pendingSeek_ = frame;
        pendingGeneration_ = seekGeneration_.load() + 1;
        hasPendingSeek_.store(true);
        seekTarget_.store(frame);
        seekGeneration_.store(pendingGeneration_, std::memory_order_release);
        position_.store(frame);
      }
      if (readAhead_.load()) Kick();
      return;
    }
    decoder_->Seek(frame);
    decodePos_ = frame;
    decodeEnded_ = decodeFailed_ = false;
    decodeFiredAt_ = -1;
    {
      std::lock_guard s(seekMutex_);
      hasPendingSeek_.store(false);  // this place supersedes one still pending
      produceGeneration_ = seekGeneration_.load() + 1;
      seekTarget_.store(frame);
      buffered_.store(0);
      // The generation is published after the target: a consumer that sees it reads the target.
      seekGeneration_.store(produceGeneration_, std::memory_order_release);
      position_.store(frame);
    }
    // Playing in real time: the new place is decoded at once, so the consumer finds it there.
    if (readAhead_.load()) Prime();
  }
  if (readAhead_.load()) Kick();
}

void DecodeChannel::ApplyPendingSeek() {
  if (!hasPendingSeek_.load()) return;
  int64_t frame;
  {
    std::lock_guard s(seekMutex_);
    if (!hasPendingSeek_.load()) return;
    hasPendingSeek_.store(false);
    frame = pendingSeek_;
    produceGeneration_ = pendingGeneration_;
  }
  decodePos_ = frame;
  decodeEnded_ = decodeFailed_ = false;
  decodeFiredAt_ = -1;
  buffered_.store(0);
  try {
    decoder_->Seek(frame);
  } catch (const AudioError& e) {
    lastError_.store(e.Code());
    decodeFailed_ = true;
    detail::Runtime::Get().ReportError(GetHandle(), e.Code(), e.what());
  }
}

void DecodeChannel::NoteHeard(int64_t rendered) {
  const auto& ctx = Context();
  // The outermost channel this thread renders is the one the device pulls.
  const Channel* root = ctx.stackSize > 0 ? ctx.stack[0] : nullptr;
  const Handle mixer = root && !ctx.timeUnknown ? root->GetHandle() : 0;
  heardSeq_.fetch_add(1, std::memory_order_acq_rel);  // odd while the record changes
  heardMixer_.store(mixer, std::memory_order_relaxed);
  heardGeneration_.store(consumerGeneration_, std::memory_order_relaxed);
  heardPosition_.store(position_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  // A stalled pull played silence without moving: the next frame is heard after it.
  heardRoot_.store(ctx.origin + static_cast<double>(rendered) * ctx.scale,
                   std::memory_order_relaxed);
  heardScale_.store(ctx.scale, std::memory_order_relaxed);
  heardSeq_.fetch_add(1, std::memory_order_release);
}

bool DecodeChannel::HeardAt(int64_t frame, Handle& mixer, int64_t& rootFrame) const {
  uint32_t seq;
  Handle m;
  uint32_t generation;
  int64_t position;
  double root, scale;
  do {
    seq = heardSeq_.load(std::memory_order_acquire);
    m = heardMixer_.load(std::memory_order_relaxed);
    generation = heardGeneration_.load(std::memory_order_relaxed);
    position = heardPosition_.load(std::memory_order_relaxed);
    root = heardRoot_.load(std::memory_order_relaxed);
    scale = heardScale_.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
  } while ((seq & 1) || seq != heardSeq_.load(std::memory_order_relaxed));
  // Only what the consumer heard of the place the producer decodes now, and only ahead of it.
  if (m == 0 || generation != produceGeneration_ || frame < position) return false;
  mixer = m;
  // Never earlier than heard: a frame between two output frames is heard at the later one.
  rootFrame =
      static_cast<int64_t>(std::ceil(root + static_cast<double>(frame - position) * scale - 1e-6));
  return true;
}

void DecodeChannel::FireProductionSyncs(SyncKind kind, bool* repositioned) {
  repositionedInSync_ = false;
  const int64_t at = decodePos_;
  detail::SetProducingChannel(this);
  // On a worker, ahead of a real-time device: the callbacks learn where the frame is heard.
  auto& ctx = Context();
  const Handle aheadBefore = ctx.aheadRoot;
  const int64_t frameBefore = ctx.aheadFrame;
  Handle mixer = 0;
  int64_t rootFrame = -1;
  if (ctx.stackSize == 0 && readAhead_.load() && HeardAt(at, mixer, rootFrame)) {
    ctx.aheadRoot = mixer;
    ctx.aheadFrame = rootFrame;
  }
  for (const auto& e : SyncsForRender()) {
    if (e->kind != kind || !FiresAtProduction(*e)) continue;
    if (kind == SyncKind::Position && e->frame != at) continue;
    FireSync(*e, 0, at);
  }
  ctx.aheadRoot = aheadBefore;
  ctx.aheadFrame = frameBefore;
  detail::SetProducingChannel(nullptr);
  *repositioned = repositionedInSync_;
  repositionedInSync_ = false;
}

bool DecodeChannel::ProduceChunk(int64_t maxFrames, bool holdAtSyncs) {
  ApplyPendingSeek();
  if (decodeEnded_) return false;
  Chunk* c = spare_;
  spare_ = nullptr;
  if (!c && !free_.TryPop(c)) return false;
  const int ch = ChannelCount();
  for (int guard = 0;; ++guard) {
    if (decodeFiredAt_ != decodePos_ && guard < 64) {
      if (holdAtSyncs && MustWaitForConsumer(SyncKind::Position)) {
        spare_ = c;  // not yet: the consumer's next kick brings us back
        holdFrame_.store(decodePos_);
        return false;
      }
      holdFrame_.store(-1);
      decodeFiredAt_ = decodePos_;
      bool repositioned = false;
      FireProductionSyncs(SyncKind::Position, &repositioned);
      if (repositioned) continue;  // syncs at the new place fire as well
    }
    int64_t limit = std::min<int64_t>(maxFrames, kChunkFrames);
    for (const auto& e : SyncsForRender())
      if (e->kind == SyncKind::Position && FiresAtProduction(*e) && e->frame > decodePos_)
        limit = std::min(limit, e->frame - decodePos_);
    int64_t got = 0;
    try {
      while (got < limit && !decodeFailed_) {
        const int64_t r = decoder_->Read(c->data + got * ch, limit - got);
        if (r <= 0) break;
        got += r;
      }
    } catch (const AudioError& e) {
      // A decoder that fails ends the channel where it stands.
      lastError_.store(e.Code());
      decodeFailed_ = true;  // what was decoded plays, then the channel ends
      detail::Runtime::Get().ReportError(GetHandle(), e.Code(), e.what());
    } catch (...) {
      lastError_.store(ErrorCode::Unknown);
      decodeFailed_ = true;
      detail::Runtime::Get().ReportError(GetHandle(), ErrorCode::Unknown, "decoding failed");
    }
    // Estimated lengths become exact at the end; growing files get longer.
    if (const int64_t len = decoder_->LengthFrames(); len != length_.load()) length_.store(len);
    if (got == 0 && growing_) {
      // A growing file has nothing more yet: no end, try again on the next pull. The chunk is
      // kept aside (the free queue only flows from the consumer to us).
      spare_ = c;
      return false;
    }
    c->read = 0;
    c->generation = produceGeneration_;
    c->start = decodePos_;
    if (got == 0) {
      if (holdAtSyncs && MustWaitForConsumer(SyncKind::End)) {
        spare_ = c;
        holdFrame_.store(decodePos_);
        return false;
      }
      holdFrame_.store(-1);
      if (guard < 64) {
        bool repositioned = false;
        FireProductionSyncs(SyncKind::End, &repositioned);
        if (repositioned) continue;  // looped at the end: decode on from the loop start
      }
      c->frames = 0;
      c->end = true;
      decodeEnded_ = true;
      if (length_.load() < decodePos_) length_.store(decodePos_);
    } else {
      c->frames = got;
      c->end = false;
      decodePos_ += got;
    }
    buffered_.fetch_add(1);
    filled_.TryPush(c);  // never full: it holds every chunk there is
    return true;
  }
}

int64_t DecodeChannel::Produce(float* out, int64_t frames) {
  const bool realtime = Context().mode == RenderMode::Realtime;
  if (realtime && Context().devicePeriod > 0) {
    const auto period = static_cast<int64_t>(
        std::ceil(static_cast<double>(Context().devicePeriod) / Context().scale));
    // The largest pull seen: a device whose passes vary (the no-audio device) may take that
    // much at once before the workers run again.
    if (period > consumerPeriod_.load(std::memory_order_relaxed))
      consumerPeriod_.store(period, std::memory_order_relaxed);
  }
  const int64_t got = Take(out, frames, realtime);
  if (realtime) {
    // Noted before the workers are woken: a sync they fire then knows where it is heard.
    NoteHeard(got);
    // The workers hold at a mix-time sync: wake them once we are within two device periods.
    const int64_t hold = holdFrame_.load(std::memory_order_relaxed);
    if (hold >= 0 && hold - position_.load(std::memory_order_relaxed) <=
                         2 * consumerPeriod_.load(std::memory_order_relaxed))
      Kick();
  }
  return got;
}

int64_t DecodeChannel::Take(float* out, int64_t frames, bool realtime) {
  const int ch = ChannelCount();
  int64_t got = 0;
  while (got < frames) {
    FollowSeek();
    if (!current_) {
      Chunk* c = nullptr;
      if (filled_.TryPop(c)) {
        if (c->generation != consumerGeneration_) {
          free_.TryPush(c);  // decoded before a seek
          continue;
        }
        current_ = c;
        if (buffered_.load(std::memory_order_relaxed) > 0) buffered_.fetch_sub(1);
        // The workers top up once per update period's worth of play, or at once when little
        // is left.
        playedSinceKick_ += c->frames;
        if (readAhead_.load(std::memory_order_relaxed) &&
            (playedSinceKick_ >= periodFrames_ || filled_.SizeApprox() <= 2)) {
          playedSinceKick_ = 0;
          Kick();
        }
      } else if (realtime) {
        // Nothing decoded yet: play silence this time and let the workers catch up.
        if (!readAhead_.load()) readAhead_.store(true);
        Kick();
        std::fill(out + got * ch, out + frames * ch, 0.0f);
        SetStalled(true);
        return frames;
      } else {
        std::lock_guard g(decodeMutex_);
        ProducePass pass(produceEpoch_);
        // Offline: decode exactly what is asked for now, so that mix-time syncs fire when the
        // consumer reaches them (and an offline clock shows their exact time).
        const double origin = Context().origin;
        Context().origin = origin + static_cast<double>(got) * Context().scale;
        const bool made = ProduceChunk(frames - got);
        Context().origin = origin;
        if (!made && !filled_.Front()) return got;  // cannot happen with a free pool; be safe
        continue;
      }
    }
    Chunk* c = current_;
    if (c->end) {
      free_.TryPush(c);
      current_ = nullptr;
      position_.store(c->start);
      SetStalled(false);
      return got;
    }
    const int64_t pos = c->start + c->read;
    if (consumerFiredAt_ != pos) {
      consumerFiredAt_ = pos;
      position_.store(pos);
      for (const auto& e : SyncsForRender())
        if (e->kind == SyncKind::Position && !FiresAtProduction(*e) && e->frame == pos)
          FireSync(*e, got, pos);
      if (!WantsPull()) {
        SetStalled(false);
        return got;  // stopped right here by a sync
      }
      if (seekGeneration_.load() != consumerGeneration_) continue;  // repositioned by it
    }
    int64_t take = std::min(c->frames - c->read, frames - got);
    for (const auto& e : SyncsForRender())
      if (e->kind == SyncKind::Position && !FiresAtProduction(*e) && e->frame > pos &&
          e->frame < pos + take)
        take = e->frame - pos;
    std::memcpy(out + got * ch, c->data + c->read * ch, sizeof(float) * take * ch);
    c->read += take;
    got += take;
    position_.store(pos + take);
    if (c->read == c->frames) {
      free_.TryPush(c);
      current_ = nullptr;
    }
  }
  SetStalled(false);
  return got;
}

void DecodeChannel::FollowSeek() {
  const uint32_t gen = seekGeneration_.load(std::memory_order_acquire);
  if (gen == consumerGeneration_) return;
  if (current_) free_.TryPush(current_);
  current_ = nullptr;
  consumerGeneration_ = gen;
  position_.store(seekTarget_.load());
  consumerFiredAt_ = -1;
}

bool DecodeChannel::ProductionDue() const {
  if (hasPendingSeek_.load()) return false;  // the render takes the new place first
  if (decodeEnded_) return false;
  const int64_t length = length_.load();
  for (const auto& e : SyncsForRender()) {
    if (e->spent) continue;
    if (e->kind == SyncKind::Position && FiresAtProduction(*e) && e->frame == decodePos_ &&
        decodeFiredAt_ != decodePos_)
      return true;
    if (e->kind == SyncKind::End && length >= 0 && decodePos_ >= length) return true;
  }
  return false;
}

void DecodeChannel::FireDueSyncs() {
  if (!WantsPull()) return;
  FollowSeek();
  auto front = [this]() -> Chunk* {
    // Chunks decoded before a reposition are dropped, as the render drops them.
    while (Chunk** f = filled_.Front()) {
      if ((*f)->generation == consumerGeneration_) return *f;
      Chunk* stale = nullptr;
      filled_.TryPop(stale);
      free_.TryPush(stale);
    }
    return nullptr;
  };
  if (!current_ && !front() && !readAhead_.load()) {
    // Decoded inline, exactly as far as pulled: a mix-time sync at the next frame fires, and
    // the end shows, when that frame is decoded. Decode it now (only where one may be due).
    std::lock_guard g(decodeMutex_);
    if (ProductionDue()) {
      ProducePass pass(produceEpoch_);
      ProduceChunk(1);
    }
  }
  Chunk* next = current_ ? current_ : front();
  int64_t pos;
  if (!next) {
    // Nothing decoded ahead: the consumer's next frame is the decoder's (unless the workers
    // decode, or a reposition waits: the render then fires what is due).
    if (readAhead_.load()) return;
    std::lock_guard g(decodeMutex_);
    if (hasPendingSeek_.load() || decodeEnded_) return;
    pos = decodePos_;
  } else if (next->end) {
    Chunk* c = nullptr;
    filled_.TryPop(c);
    free_.TryPush(c);
    if (buffered_.load(std::memory_order_relaxed) > 0) buffered_.fetch_sub(1);
    position_.store(next->start);
    SetStalled(false);
    EndAhead(next->start);
    return;
  } else {
    pos = next->start + next->read;
  }
  if (consumerFiredAt_ == pos) return;
  consumerFiredAt_ = pos;
  position_.store(pos);
  for (const auto& e : SyncsForRender())
    if (e->kind == SyncKind::Position && !FiresAtProduction(*e) && e->frame == pos) FireSync(*e, 0, pos);
}

int64_t DecodeChannel::EventsAhead() const {
  int64_t best = Channel::EventsAhead();
  const int64_t pos = position_.load();
  const int64_t len = length_.load();
  for (const auto& e : SyncsForRender()) {
    if (e->spent) continue;
    if (e->kind == SyncKind::Position && e->frame > pos) best = std::min(best, e->frame - pos);
    if (e->kind == SyncKind::End && len > pos) best = std::min(best, len - pos);
  }
  return best;
}

}  // namespace velora::audio
