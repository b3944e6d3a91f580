// The sound processors of the DSP chain: amplification, dynamic amplification (an automatic gain
// control), compressors, an echo/delay line and channel mixing (downmix and remap). Each is an
// Effect set on a channel with Channel::SetEffect at the chain's priority. Parameters are set
// from any thread and take effect with the next block; the rendering thread takes no lock.
//
// Levels are linear factors (1 = unity, 0 = silence) unless a name says dB. The channel selector
// of an effect is a bit mask of the channels it works on (bit c = channel c); -1 = all.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audiolib/channel.h"

namespace velora::audio {

inline constexpr int kAllChannels = -1;

// Multiplies the selected channels by one factor.
class AmplifyEffect final : public Effect {
public:
  struct Params {
    float volume = 1.0f;  // linear, >= 0
    int channels = kAllChannels;
  };
  AmplifyEffect();
  explicit AmplifyEffect(const Params& params);
  void SetParams(const Params& params);  // IllegalParameter for a negative or infinite volume
  Params GetParams() const;
  void Process(float* samples, int frames, int channels, int sampleRate,
               int64_t positionFrame) override;

private:
  std::atomic<float> volume_{1.0f};
  std::atomic<int> mask_{kAllChannels};
};

// Dynamic amplification: raises quiet passages and lowers loud ones towards a target peak level.
// The gain drops at once when the output would exceed the target; it rises by `rate` (the
// fraction of the way to the wanted gain per second of audio) once the input has stayed below
// the target for `delay` seconds. Input below `quiet` (pauses, noise) leaves the gain alone.
class DynamicAmpEffect final : public Effect {
public:
  struct Params {
    float target = 0.9440609f;  // linear peak to reach (-0.5 dB)
    float quiet = 0.0316228f;   // linear level below which nothing is raised (-30 dB)
    float rate = 0.01f;         // 0..1
    float gain = 1.0f;          // starting amplification, linear
    float delay = 0.35f;        // seconds, 0..10
    int channels = kAllChannels;
  };
  DynamicAmpEffect();
  explicit DynamicAmpEffect(const Params& params);
  void SetParams(const Params& params);  // IllegalParameter outside the ranges above
  Params GetParams() const;
  float CurrentGain() const { return current_.load(); }
  void Process(float* samples, int frames, int channels, int sampleRate,
               int64_t positionFrame) override;

private:
  std::atomic<float> target_{0.944f}, quiet_{0.0316f}, rate_{0.01f}, gain_{1.0f}, delay_{0.35f};
  std::atomic<int> mask_{kAllChannels};
  std::atomic<uint32_t> version_{0};
  std::atomic<float> current_{1.0f};
  uint32_t seenVersion_ = UINT32_MAX;  // rendering thread
  float gainNow_ = 1.0f;
  double lowSeconds_ = 0;
};

// A peak compressor with attack and release: above the threshold the level is reduced by the
// ratio (a ratio of 1 does nothing; a very large ratio limits), then the make-up gain applies.
class CompressorEffect final : public Effect {
public:
  struct Params {
    float gainDb = 0.0f;        // make-up gain, -60..60 dB
    float thresholdDb = -15.0f; // -200..0 dB
    float ratio = 3.0f;         // 1..100
    float attackMs = 10.0f;     // 0.01..1000
    float releaseMs = 50.0f;    // 0.01..5000
    int channels = kAllChannels;
  };
  // The plain compressor: threshold as a linear level, attack 0..1000 ms, release 0..5000 ms;
  // it holds the output at the threshold (ratio 100) with no make-up gain.
  static Params Plain(float thresholdLinear, float attackMs, float releaseMs,
                      int channels = kAllChannels);

  CompressorEffect();
  explicit CompressorEffect(const Params& params);
  void SetParams(const Params& params);  // IllegalParameter outside the ranges above
  Params GetParams() const;
  void Process(float* samples, int frames, int channels, int sampleRate,
               int64_t positionFrame) override;

private:
  std::atomic<float> gainDb_{0}, thresholdDb_{-15}, ratio_{3}, attackMs_{10}, releaseMs_{50};
  std::atomic<int> mask_{kAllChannels};
  float envelope_ = 0.0f;  // rendering thread
};

// An echo: out = dry x in + wet x delayed; the delay line takes in + feedback x delayed. With the
// stereo link the feedback of each channel of a pair comes from the other one (ping-pong).
class EchoEffect final : public Effect {
public:
  struct Params {
    float dryMix = 0.0f;    // -2..2
    float wetMix = 1.0f;    // -2..2
    float feedback = 0.0f;  // -1..1
    float delay = 2.0f;     // seconds, 0..60
    bool stereo = false;
    int channels = kAllChannels;
  };
  // Made for the format of the channel it is set on (blocks of another format pass untouched).
  EchoEffect(Params params, int sampleRate, int channels);
  ~EchoEffect() override;
  // IllegalParameter outside the ranges. A new delay length makes a new, empty delay line here,
  // on the calling thread.
  void SetParams(const Params& params);
  Params GetParams() const;
  void Process(float* samples, int frames, int channels, int sampleRate,
               int64_t positionFrame) override;

private:
  struct Line;
  int rate_;
  int channels_;
  mutable std::mutex mutex_;  // control side; the rendering thread only try-locks it
  Params params_;
  std::unique_ptr<Line> line_;
};

// Channel mixing: output channel k (up to 30) is the sum of the input channels whose bits are
// set in mask k (bit n = input channel n, from 0). Output channels beyond the channel's count
// are dropped; a mask of 0 silences its channel.
class ChannelMixEffect final : public Effect {
public:
  static constexpr int kMaxChannels = 30;
  using Masks = std::array<uint32_t, kMaxChannels>;
  // Straight through: output k takes input k.
  static Masks Identity();
  static Masks LeftOnly();     // outputs 2j and 2j+1 take input 2j
  static Masks RightOnly();    // outputs 2j and 2j+1 take input 2j+1
  static Masks StereoToMono(); // outputs 2j and 2j+1 take inputs 2j and 2j+1

  explicit ChannelMixEffect(const Masks& masks = Identity()) { SetMasks(masks); }
  void SetMasks(const Masks& masks);
  Masks GetMasks() const;
  void Process(float* samples, int frames, int channels, int sampleRate,
               int64_t positionFrame) override;

private:
  static constexpr int kMixFrames = 64;
  std::array<std::atomic<uint32_t>, kMaxChannels> masks_{};
  std::array<float, kMaxChannels * kMixFrames> scratch_{};  // rendering thread
};

}  // namespace velora::audio
