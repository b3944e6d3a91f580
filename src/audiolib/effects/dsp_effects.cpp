/*
 * Processes interleaved float blocks in place: gain, automatic gain, compression, echo and channel
 * mixing. Control threads hand over parameters, and Process reads them at the start of a block.
 * Each SetParams checks its whole set before storing any of it, so a rejected set leaves the old
 * one in force. The echo shares its parameters and delay line under a mutex, while the other
 * effects use atomics. State that follows the audio, such as the compressor's envelope, belongs to
 * the rendering thread and carries over from block to block.
 */
#include "audiolib/effects/dsp_effects.h"

#include <algorithm>
#include <cmath>

namespace velora::audio {
namespace {

// Mask 5 selects channels 0 and 2. Bit 31 is the sign bit, so channels from 31 up are reached only
// through kAllChannels; the bound also keeps the shift within the width of an int.
bool Selected(int mask, int channel) {
  return mask == kAllChannels || (channel < 31 && (mask >> channel) & 1);
}

void Check(bool ok, const char* what) {
  if (!ok) throw AudioError(ErrorCode::IllegalParameter, what);
}

// Both bounds are included; NaN and infinities fail.
bool InRange(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

float DbToLinear(float db) { return std::pow(10.0f, db / 20.0f); }

}  // namespace

// ---- AmplifyEffect

AmplifyEffect::AmplifyEffect() : AmplifyEffect(Params{}) {}
AmplifyEffect::AmplifyEffect(const Params& params) { SetParams(params); }

void AmplifyEffect::SetParams(const Params& p) {
  Check(std::isfinite(p.volume) && p.volume >= 0, "volume");
  volume_.store(p.volume);
  mask_.store(p.channels);
}

AmplifyEffect::Params AmplifyEffect::GetParams() const { return {volume_.load(), mask_.load()}; }

void AmplifyEffect::Process(float* samples, int frames, int channels, int, int64_t) {
  const float v = volume_.load(std::memory_order_relaxed);
  const int mask = mask_.load(std::memory_order_relaxed);
  if (v == 1.0f) return;
  for (int c = 0; c < channels; ++c) {
    if (!Selected(mask, c)) continue;
    for (int f = 0; f < frames; ++f) samples[f * channels + c] *= v;
  }
}

// ---- DynamicAmpEffect

DynamicAmpEffect::DynamicAmpEffect() : DynamicAmpEffect(Params{}) {}
DynamicAmpEffect::DynamicAmpEffect(const Params& params) { SetParams(params); }

void DynamicAmpEffect::SetParams(const Params& p) {
  Check(InRange(p.target, 0, 1), "target");
  Check(InRange(p.quiet, 0, 1), "quiet");
  Check(InRange(p.rate, 0, 1), "rate");
  Check(InRange(p.gain, 0, 1000), "gain");
  Check(InRange(p.delay, 0, 10), "delay");
  target_.store(p.target);
  quiet_.store(p.quiet);
  rate_.store(p.rate);
  gain_.store(p.gain);
  delay_.store(p.delay);
  mask_.store(p.channels);
  // Lets CurrentGain report the new starting gain before the next block has run.
  current_.store(p.gain);
  // Raised last, so that a Process that sees the new version also finds the new starting gain.
  // Each call raises it: even a set that changes only the rate restarts the gain and the delay
  // count.
  version_.fetch_add(1);
}

DynamicAmpEffect::Params DynamicAmpEffect::GetParams() const {
  return {target_.load(), quiet_.load(), rate_.load(), gain_.load(), delay_.load(), mask_.load()};
}

void DynamicAmpEffect::Process(float* samples, int frames, int channels, int sampleRate,
                               int64_t) {
  const uint32_t version = version_.load();
  if (version != seenVersion_) {
    seenVersion_ = version;
    gainNow_ = gain_.load();
    lowSeconds_ = 0;
  }
  const float target = target_.load(), quiet = quiet_.load(), rate = rate_.load();
  const float delay = delay_.load();
  const int mask = mask_.load();
  // Work in slices of about 10 ms so that the gain follows the audio closely.
  const int slice = std::max(1, sampleRate / 100);
  for (int start = 0; start < frames; start += slice) {
    const int n = std::min(slice, frames - start);
    // One peak over the selected channels gives them one common gain, which keeps the balance
    // between them.
    float peak = 0;
    for (int f = start; f < start + n; ++f)
      for (int c = 0; c < channels; ++c)
        if (Selected(mask, c)) peak = std::max(peak, std::abs(samples[f * channels + c]));
    const double seconds = static_cast<double>(n) / sampleRate;
    // With target 0.9 and gain 2, a peak of 0.6 would come out at 1.2, so the gain falls to 1.5
    // before this same slice is scaled.
    if (peak * gainNow_ > target && peak > 0) {
      gainNow_ = target / peak;  // never louder than the target
      lowSeconds_ = 0;
    } else if (peak >= quiet && peak > 0) {
      // Slices below `quiet` neither add to this time nor clear it; a slice over the target clears
      // it.
      lowSeconds_ += seconds;
      if (lowSeconds_ >= delay) {
        const float wanted = target / peak;
        // A full 10 ms slice closes `rate` of the gap (0.01 gives 1 %), a shorter last slice
        // proportionally less. The cap at 1 prevents overshooting the wanted gain.
        const float step = static_cast<float>(std::min(1.0, rate * seconds * 100.0));
        gainNow_ += (wanted - gainNow_) * step;
      }
    }
    for (int f = start; f < start + n; ++f)
      for (int c = 0; c < channels; ++c)
        if (Selected(mask, c)) samples[f * channels + c] *= gainNow_;
  }
  current_.store(gainNow_, std::memory_order_relaxed);
}

// ---- CompressorEffect

CompressorEffect::CompressorEffect() : CompressorEffect(Params{}) {}
CompressorEffect::CompressorEffect(const Params& params) { SetParams(params); }

CompressorEffect::Params CompressorEffect::Plain(float thresholdLinear, float attackMs,
                                                 float releaseMs, int channels) {
  Check(InRange(thresholdLinear, 0, 1), "threshold");
  Params p;
  p.gainDb = 0;
  // A level of 0 has no logarithm and becomes -200 dB, the lowest threshold SetParams accepts;
  // tiny levels are held there too. A level of 0.5 gives about -6 dB.
  p.thresholdDb = thresholdLinear > 0 ? std::max(-200.0f, 20.0f * std::log10(thresholdLinear))
                                      : -200.0f;
  p.ratio = 100;
  // Times of 0 are raised to the minimum SetParams accepts, which also keeps the divisions in
  // Process away from zero.
  p.attackMs = std::max(0.01f, attackMs);
  p.releaseMs = std::max(0.01f, releaseMs);
  p.channels = channels;
  return p;
}

void CompressorEffect::SetParams(const Params& p) {
  Check(InRange(p.gainDb, -60, 60), "gain");
  Check(InRange(p.thresholdDb, -200, 0), "threshold");
  Check(InRange(p.ratio, 1, 100), "ratio");
  Check(InRange(p.attackMs, 0.01f, 1000), "attack");
  Check(InRange(p.releaseMs, 0.01f, 5000), "release");
  gainDb_.store(p.gainDb);
  thresholdDb_.store(p.thresholdDb);
  ratio_.store(p.ratio);
  attackMs_.store(p.attackMs);
  releaseMs_.store(p.releaseMs);
  mask_.store(p.channels);
}

CompressorEffect::Params CompressorEffect::GetParams() const {
  return {gainDb_.load(), thresholdDb_.load(), ratio_.load(), attackMs_.load(), releaseMs_.load(),
          mask_.load()};
}

void CompressorEffect::Process(float* samples, int frames, int channels, int sampleRate,
                               int64_t) {
  const float threshold = DbToLinear(thresholdDb_.load());
  const float makeUp = DbToLinear(gainDb_.load());
  const float ratio = ratio_.load();
  const int mask = mask_.load();
  // One-pole envelope follower: reaches 63 % of a step within the attack or release time.
  const float attack = 1.0f - std::exp(-1000.0f / (attackMs_.load() * sampleRate));
  // At 48000 Hz, 50 ms is 2400 frames, so each frame closes about 1/2400 of the gap.
  const float release = 1.0f - std::exp(-1000.0f / (releaseMs_.load() * sampleRate));
  for (int f = 0; f < frames; ++f) {
    float peak = 0;
    for (int c = 0; c < channels; ++c)
      if (Selected(mask, c)) peak = std::max(peak, std::abs(samples[f * channels + c]));
    // Rises at the attack speed and falls at the release speed. The selected channels share one
    // envelope, so they are turned down together.
    envelope_ += (peak - envelope_) * (peak > envelope_ ? attack : release);
    float gain = makeUp;
    if (envelope_ > threshold && threshold > 0) {
      // Above the threshold the level rises only 1/ratio as fast as the input.
      const float over = envelope_ / threshold;
      // At ratio 3, an envelope 4 times the threshold gives 4^(-2/3), about 0.4: a steady level
      // comes out at about 1.59 times the threshold, which is 4^(1/3).
      gain *= std::pow(over, 1.0f / ratio - 1.0f);
    }
    for (int c = 0; c < channels; ++c)
      if (Selected(mask, c)) samples[f * channels + c] *= gain;
  }
}

// ---- EchoEffect

struct EchoEffect::Line {
  int64_t length = 0;  // frames of delay
  // The slot written `length` frames ago: Process reads it, then overwrites it with the present
  // frame.
  int64_t at = 0;
  // Interleaved, `length` times the channel count in size.
  std::vector<float> buffer;
};

EchoEffect::EchoEffect(Params params, int sampleRate, int channels)
    : rate_(sampleRate), channels_(channels) {
  // The limit of 32 channels matches the `delayed` array in Process.
  Check(sampleRate > 0 && channels > 0 && channels <= 32, "echo format");
  SetParams(params);
}
EchoEffect::~EchoEffect() = default;

void EchoEffect::SetParams(const Params& p) {
  Check(InRange(p.dryMix, -2, 2), "dry mix");
  Check(InRange(p.wetMix, -2, 2), "wet mix");
  Check(InRange(p.feedback, -1, 1), "feedback");
  Check(InRange(p.delay, 0, 60), "delay");
  // Whole frames: 0.25 s at 48000 Hz gives 12000.
  const int64_t length = std::llround(static_cast<double>(p.delay) * rate_);
  std::unique_ptr<Line> fresh;
  {
    std::lock_guard lock(mutex_);
    // With an unchanged length the line stays, so echoes already in it sound on while the mixes or
    // feedback change. The first call finds no line and goes on to make one.
    const bool sameLength = line_ && line_->length == length;
    params_ = p;
    if (sameLength) return;
  }
  // The delay line is made here, on the caller's thread, never while rendering.
  fresh = std::make_unique<Line>();
  fresh->length = length;
  fresh->buffer.assign(static_cast<size_t>(std::max<int64_t>(length, 0)) * channels_, 0.0f);
  std::lock_guard lock(mutex_);
  // The new line is silent, so a changed delay cuts off the echoes still in the old one.
  std::swap(line_, fresh);
  // The old line goes with `fresh`, after the lock, on this thread.
}

EchoEffect::Params EchoEffect::GetParams() const {
  std::lock_guard lock(mutex_);
  return params_;
}

void EchoEffect::Process(float* samples, int frames, int channels, int sampleRate, int64_t) {
  // Only tries the lock, so rendering never waits for a control thread.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;  // parameters are changing: this block passes untouched
  if (channels != channels_ || sampleRate != rate_ || !line_) return;  // made for another format
  const Params p = params_;
  Line& l = *line_;
  // A delay under half a frame rounds to 0 and leaves no line to read: the delayed signal is the
  // input itself, and feedback plays no part.
  if (l.length <= 0) {
    const float g = p.dryMix + p.wetMix;
    for (int c = 0; c < channels; ++c)
      if (Selected(p.channels, c))
        for (int f = 0; f < frames; ++f) samples[f * channels + c] *= g;
    return;
  }
  float delayed[32];
  for (int f = 0; f < frames; ++f) {
    float* frame = samples + f * channels;
    float* slot = l.buffer.data() + l.at * channels;
    // Copied first, because with the stereo link channel 1 needs channel 0's old value after
    // slot[0] has been overwritten.
    for (int c = 0; c < channels; ++c) delayed[c] = slot[c];
    for (int c = 0; c < channels; ++c) {
      if (!Selected(p.channels, c)) continue;
      // c ^ 1 pairs 0 with 1 and 2 with 3. A last channel without a partner, such as channel 2 of
      // 3, feeds back into itself.
      const int partner = p.stereo && (c ^ 1) < channels ? (c ^ 1) : c;
      const float in = frame[c];
      slot[c] = in + p.feedback * delayed[partner];
      frame[c] = p.dryMix * in + p.wetMix * delayed[c];
    }
    if (++l.at >= l.length) l.at = 0;
  }
}

// ---- ChannelMixEffect

ChannelMixEffect::Masks ChannelMixEffect::Identity() {
  Masks m{};
  for (int k = 0; k < kMaxChannels; ++k) m[k] = 1u << k;
  return m;
}

ChannelMixEffect::Masks ChannelMixEffect::LeftOnly() {
  Masks m{};
  // Clearing bit 0 gives the even channel of the pair: outputs 2 and 3 both take input 2.
  for (int k = 0; k < kMaxChannels; ++k) m[k] = 1u << (k & ~1);
  return m;
}

ChannelMixEffect::Masks ChannelMixEffect::RightOnly() {
  Masks m{};
  // Setting bit 0 gives the odd channel of the pair: outputs 2 and 3 both take input 3.
  for (int k = 0; k < kMaxChannels; ++k) m[k] = 1u << (k | 1);
  return m;
}

ChannelMixEffect::Masks ChannelMixEffect::StereoToMono() {
  Masks m{};
  // Two adjacent bits from the even channel up: outputs 2 and 3 get mask 12, inputs 2 and 3.
  // Process adds without halving, so two inputs at 0.4 give 0.8.
  for (int k = 0; k < kMaxChannels; ++k) m[k] = 3u << (k & ~1);
  return m;
}

void ChannelMixEffect::SetMasks(const Masks& masks) {
  for (int k = 0; k < kMaxChannels; ++k) masks_[k].store(masks[k]);
}

ChannelMixEffect::Masks ChannelMixEffect::GetMasks() const {
  Masks m{};
  for (int k = 0; k < kMaxChannels; ++k) m[k] = masks_[k].load();
  return m;
}

void ChannelMixEffect::Process(float* samples, int frames, int channels, int, int64_t) {
  // Channels from 30 up have no mask and keep their samples, though a mask may still take 30 and
  // 31 as inputs.
  const int n = std::min(channels, kMaxChannels);
  uint32_t masks[kMaxChannels];
  for (int k = 0; k < n; ++k) masks[k] = masks_[k].load(std::memory_order_relaxed);
  // Goes through scratch_ because an output may need an input that an earlier output would have
  // overwritten, as when two channels are swapped. Portions of kMixFrames keep that buffer at a
  // fixed size, with no allocation while rendering.
  for (int start = 0; start < frames; start += kMixFrames) {
    const int count = std::min(kMixFrames, frames - start);
    for (int f = 0; f < count; ++f) {
      const float* in = samples + static_cast<size_t>(start + f) * channels;
      float* out = scratch_.data() + f * n;
      for (int k = 0; k < n; ++k) {
        float sum = 0;
        // Clears the lowest set bit each round: mask 12 visits input 2, then 3. A zero mask skips
        // the loop, leaving silence, and __builtin_ctz never gets 0, for which it is undefined.
        for (uint32_t bits = masks[k]; bits; bits &= bits - 1) {
          const int src = __builtin_ctz(bits);
          // Inputs the block does not have add nothing.
          if (src < channels) sum += in[src];
        }
        out[k] = sum;
      }
    }
    for (int f = 0; f < count; ++f)
      for (int k = 0; k < n; ++k)
        samples[static_cast<size_t>(start + f) * channels + k] = scratch_[f * n + k];
  }
}

}  // namespace velora::audio
