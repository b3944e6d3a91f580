/*
 * Changes the speed and pitch of a source channel by passing its audio through SoundTouch. Create
 * claims the source's consumer slot, and Produce then pulls the source, either straight into the
 * output or through SoundTouch. Seeks and attribute changes leave their values in atomics, which
 * Produce picks up at the start of its next block. Produce also records how much audio SoundTouch
 * still holds, so that the reported position follows what is heard rather than what was pulled.
 */
#include "audiolib/tempo_channel.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "audiolib/library.h"
#include "audiolib/runtime.h"

namespace velora::audio {

// The base class is initialised first, so it reads the rate and channel count before `source` is
// moved from.
TempoChannel::TempoChannel(std::shared_ptr<Channel> source)
    : Channel(source->SampleRate(), source->ChannelCount(), StreamType::Tempo),
      source_(std::move(source)),
      touch_(std::make_unique<soundtouch::SoundTouch>()),
      input_(std::make_unique<float[]>(static_cast<size_t>(kBlockFrames) * 2)) {
  touch_->setSampleRate(static_cast<unsigned>(SampleRate()));
  touch_->setChannels(static_cast<unsigned>(ChannelCount()));
}

// Gives up the consumer slot only if it holds this object. An object that lost the claim in Create
// therefore leaves the real consumer in place.
TempoChannel::~TempoChannel() {
  Channel* self = this;
  source_->consumer_.compare_exchange_strong(self, nullptr);
}

std::shared_ptr<TempoChannel> TempoChannel::Create(std::shared_ptr<Channel> source) {
  if (!source) throw AudioError(ErrorCode::InvalidHandle, "no source");
  if (source->ChannelCount() > 2)
    throw AudioError(ErrorCode::UnsupportedSampleFormat, "tempo needs mono or stereo");
  auto c = std::make_shared<TempoChannel>(source);
  // The tempo channel is its source's one consumer, as a mixer would be.
  Channel* none = nullptr;
  if (!source->consumer_.compare_exchange_strong(none, c.get()))
    throw AudioError(ErrorCode::AlreadyDone, "the source is consumed already");
  Adopt(c);
  return c;
}

int64_t TempoChannel::LengthFrames() const { return source_->LengthFrames(); }

// The source's position less what SoundTouch holds: source at 1000 with 300 buffered gives 700.
// The clamp covers a source position smaller than the count last stored by Produce.
int64_t TempoChannel::PositionFrames() const {
  return std::max<int64_t>(0, source_->PositionFrames() - buffered_.load());
}

void TempoChannel::DoSetPosition(int64_t frame) {
  source_->SetPositionBytes(frame * BytesPerFrame());
  // A seamless loop from the source's own producer keeps what SoundTouch holds.
  if (detail::ProducingChannel() != source_.get()) clear_.store(true);
}

SyncId TempoChannel::DoSetSync(SyncKind kind, int64_t frame, SyncCallback callback,
                               SyncOptions options, bool stopChannel, bool atConsumer) {
  if (kind == SyncKind::Slide)
    return Channel::DoSetSync(kind, frame, std::move(callback), options, stopChannel, atConsumer);
  // Positions are the source's: the sync sits on the source, but reports as ours. The source
  // is called without our lock held (it may wait for its own renders to pass).
  SyncId own;
  {
    std::lock_guard g(control_);
    own = nextSyncId_++;
  }
  const Handle self = GetHandle();
  SyncCallback wrapped = [own, self, cb = std::move(callback)](const SyncEvent& e) {
    if (!cb) return;
    SyncEvent mine = e;
    mine.channel = self;
    mine.sync = own;
    cb(mine);
  };
  const SyncId theirs =
      source_->DoSetSync(kind, frame, std::move(wrapped), options, stopChannel, atConsumer);
  // Recorded only after the source accepted the sync, so a throw there leaves no entry behind.
  std::lock_guard g(control_);
  delegated_[own] = theirs;
  return own;
}

// The lock is dropped before the source is called, as in DoSetSync. An id without an entry belongs
// to the base class, such as a slide sync.
void TempoChannel::DoRemoveSync(SyncId id) {
  SyncId theirs = 0;
  {
    std::lock_guard g(control_);
    auto it = delegated_.find(id);
    if (it != delegated_.end()) {
      theirs = it->second;
      delegated_.erase(it);
    }
  }
  if (theirs) source_->DoRemoveSync(theirs);
  else Channel::DoRemoveSync(id);
}

void TempoChannel::OnAttribute(Attribute attribute, float value) {
  // NaN would slip through the range checks below, since its comparisons are false.
  if (!std::isfinite(value)) throw AudioError(ErrorCode::IllegalParameter, "attribute value");
  if (attribute == Attribute::Tempo) {
    // The lower limit keeps the speed factor at 0.05 or more, so EventsAhead divides by a positive
    // number.
    if (value < -95.0f || value > 5000.0f) throw AudioError(ErrorCode::IllegalParameter, "tempo");
    tempo_.store(value);
  } else if (attribute == Attribute::Pitch) {
    if (value < -60.0f || value > 60.0f) throw AudioError(ErrorCode::IllegalParameter, "pitch");
    pitch_.store(value);
  } else {
    Channel::OnAttribute(attribute, value);
  }
}

float TempoChannel::AttributeValue(Attribute attribute) const {
  if (attribute == Attribute::Tempo) return tempo_.load();
  if (attribute == Attribute::Pitch) return pitch_.load();
  return Channel::AttributeValue(attribute);
}

// Converts the source's distance to output frames: 1000 source frames at tempo 100 (speed 2) are
// 500 here, at tempo -50 they are 2000. Rounding down keeps the event from being placed late.
int64_t TempoChannel::EventsAhead() const {
  int64_t best = Channel::EventsAhead();
  const int64_t ev = source_->FramesToNextEvent();
  if (ev != std::numeric_limits<int64_t>::max()) {
    const double speed = 1.0 + tempo_.load() / 100.0;
    best = std::min(best, static_cast<int64_t>(std::floor(static_cast<double>(ev) / speed)));
  }
  return best;
}

void TempoChannel::FireDueSyncs() {
  // Only while the audio passes through untouched: the source's next frame is then ours.
  // Through SoundTouch the source runs ahead of the output, and its syncs fire in the render.
  if (!WantsPull() || clear_.load() || tempo_.load() != 0.0f || pitch_.load() != 0.0f ||
      touch_->numSamples() != 0 || touch_->numUnprocessedSamples() != 0)
    return;
  if (source_->WantsPull()) source_->FireDue();
}

int64_t TempoChannel::Produce(float* out, int64_t frames) {
  const int ch = ChannelCount();
  if (clear_.exchange(false)) {
    touch_->clear();
    sourceDone_ = flushed_ = false;
  }
  const float tempo = tempo_.load(std::memory_order_relaxed);
  const float pitch = pitch_.load(std::memory_order_relaxed);
  if (tempo != appliedTempo_) touch_->setTempoChange(appliedTempo_ = tempo);
  if (pitch != appliedPitch_) touch_->setPitchSemiTones(appliedPitch_ = pitch);
  if (sourceDone_ && source_->WantsPull()) sourceDone_ = flushed_ = false;  // repositioned

  // SoundTouch must be empty as well, or the audio it still holds would be skipped when both
  // settings return to 0.
  const bool bypass = tempo == 0.0f && pitch == 0.0f && touch_->numSamples() == 0 &&
                      touch_->numUnprocessedSamples() == 0;
  int64_t got = 0;
  if (bypass) {
    got = source_->WantsPull() ? source_->Render(out, frames) : 0;
  } else {
    // What the source renders now is heard later, by what SoundTouch holds.
    auto& ctx = detail::Context();
    const bool unknownBefore = ctx.timeUnknown;
    ctx.timeUnknown = true;
    struct Restore {
      bool& flag;
      bool value;
      ~Restore() { flag = value; }
    } restore{ctx.timeUnknown, unknownBefore};
    while (got < frames) {
      // SoundTouch counts frames, while the pointer advances by samples, hence the factor `ch`.
      got += touch_->receiveSamples(out + got * ch, static_cast<unsigned>(frames - got));
      if (got >= frames) break;
      if (sourceDone_) {
        // The flush pushes out the remaining tail and is done once; when that is drained too, the
        // block stays short.
        if (flushed_) break;
        touch_->flush();
        flushed_ = true;
        continue;
      }
      const int64_t want = kBlockFrames / 2;
      const int64_t in = source_->WantsPull() ? source_->Render(input_.get(), want) : 0;
      if (in > 0) touch_->putSamples(input_.get(), static_cast<unsigned>(in));
      // A short render counts as the end until the source wants pulling again.
      if (in < want) sourceDone_ = true;
    }
  }
  const double speed = 1.0 + appliedTempo_ / 100.0;
  // Counted in source frames: waiting output is scaled back by the speed. At tempo 50, 300
  // unprocessed and 200 finished frames make 300 + 200 x 1.5 = 600.
  buffered_.store(static_cast<int64_t>(touch_->numUnprocessedSamples() +
                                       touch_->numSamples() * speed));
  if (got < frames && source_->IsActive() == PlayState::Stopped && !source_->HasEnded()) {
    Stop();  // the source was stopped (a stop sync): so is its tempo stage, without an end
  }
  return got;
}

}  // namespace velora::audio
