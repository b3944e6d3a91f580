// The effects that fades and volume envelopes need: a plain volume, and a volume envelope that
// follows the channel position. Parameters change from any thread while the channel renders.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audiolib/channel.h"

namespace velora::audio {

// Multiplies every channel by one linear gain.
class VolumeEffect final : public Effect {
public:
  explicit VolumeEffect(float gain = 1.0f) : gain_(gain) {}
  void SetGain(float gain);  // IllegalParameter when negative or not finite
  float Gain() const { return gain_.load(); }
  void Process(float* samples, int frames, int channels, int sampleRate,
               int64_t positionFrame) override;

private:
  std::atomic<float> gain_;
};

struct VolumeNode {
  double seconds = 0;  // channel position
  float gain = 1.0f;   // linear
};

// A gain curve over the channel position: linear between nodes, holding before the first and
// after the last; unity without nodes.
class VolumeEnvelopeEffect final : public Effect {
public:
  static constexpr int kMaxNodes = 512;
  VolumeEnvelopeEffect();
  ~VolumeEnvelopeEffect() override;
  // Sorted by time here; IllegalParameter for more than kMaxNodes or negative values.
  void SetNodes(std::vector<VolumeNode> nodes);
  std::vector<VolumeNode> Nodes() const;
  void Process(float* samples, int frames, int channels, int sampleRate,
               int64_t positionFrame) override;

private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
  // The set the renderer plays: one of the three buffers in Shared, owned by the rendering
  // thread until it trades it for a newer one.
  int front_;
};

}  // namespace velora::audio
