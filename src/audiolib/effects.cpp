#include "audiolib/effects.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace velora::audio {

void VolumeEffect::SetGain(float gain) {
  if (!(gain >= 0.0f) || !std::isfinite(gain)) throw AudioError(ErrorCode::IllegalParameter, "gain");
  gain_.store(gain);
}

void VolumeEffect::Process(float* samples, int frames, int channels, int, int64_t) {
  const float g = gain_.load(std::memory_order_relaxed);
  if (g == 1.0f) return;
  for (int i = 0; i < frames * channels; ++i) samples[i] *= g;
}

// The nodes travel in a triple buffer: the writer (any thread, one at a time) fills the buffer it
// owns and trades it for the one in the middle; the renderer, when the middle holds a set newer
// than its own, trades its buffer for that one. Neither side waits and the renderer always plays
// one whole set: it never sees a half-written one, and the first set it is given is never lost to
// a write that happens to run beside the first block.
struct VolumeEnvelopeEffect::Shared {
  struct Buffer {
    VolumeNode nodes[kMaxNodes];
    int count = 0;
  };
  static constexpr int kFresh = 4;  // set beside the middle index: it holds a set not yet taken
  Buffer buffers[3];
  std::atomic<int> middle{1};
  std::mutex writer;
  int back = 2;                   // guarded by writer
  std::vector<VolumeNode> latest;  // guarded by writer: what Nodes() reports
};

VolumeEnvelopeEffect::VolumeEnvelopeEffect() : shared_(std::make_unique<Shared>()), front_(0) {}

VolumeEnvelopeEffect::~VolumeEnvelopeEffect() = default;

void VolumeEnvelopeEffect::SetNodes(std::vector<VolumeNode> nodes) {
  if (nodes.size() > kMaxNodes) throw AudioError(ErrorCode::IllegalParameter, "too many nodes");
  for (const auto& n : nodes)
    if (!(n.seconds >= 0) || !(n.gain >= 0.0f) || !std::isfinite(n.gain))
      throw AudioError(ErrorCode::IllegalParameter, "envelope node");
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
  std::lock_guard g(shared_->writer);
  Shared::Buffer& buf = shared_->buffers[shared_->back];
  std::copy(nodes.begin(), nodes.end(), buf.nodes);
  buf.count = static_cast<int>(nodes.size());
  const int old = shared_->middle.exchange(shared_->back | Shared::kFresh, std::memory_order_acq_rel);
  shared_->back = old & ~Shared::kFresh;
  shared_->latest = std::move(nodes);
}

std::vector<VolumeNode> VolumeEnvelopeEffect::Nodes() const {
  std::lock_guard g(shared_->writer);
  return shared_->latest;
}

void VolumeEnvelopeEffect::Process(float* samples, int frames, int channels, int sampleRate,
                                   int64_t positionFrame) {
  if (shared_->middle.load(std::memory_order_relaxed) & Shared::kFresh)
    front_ = shared_->middle.exchange(front_, std::memory_order_acq_rel) & ~Shared::kFresh;
  const Shared::Buffer& current = shared_->buffers[front_];
  if (current.count == 0) return;
  const VolumeNode* nodes = current.nodes;
  const int n = current.count;
  int seg = 0;
  for (int f = 0; f < frames; ++f) {
    const double t = static_cast<double>(positionFrame + f) / sampleRate;
    float g;
    if (t <= nodes[0].seconds) {
      g = nodes[0].gain;
    } else if (t >= nodes[n - 1].seconds) {
      g = nodes[n - 1].gain;
    } else {
      while (seg + 1 < n && nodes[seg + 1].seconds <= t) ++seg;
      const VolumeNode& a = nodes[seg];
      const VolumeNode& b = nodes[seg + 1];
      const double span = b.seconds - a.seconds;
      g = span <= 0 ? b.gain : static_cast<float>(a.gain + (b.gain - a.gain) * (t - a.seconds) / span);
    }
    for (int c = 0; c < channels; ++c) samples[f * channels + c] *= g;
  }
}

}  // namespace velora::audio
