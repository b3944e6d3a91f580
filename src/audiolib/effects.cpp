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

// The nodes behind a sequence lock: the writer (any thread, one at a time) makes the version
// odd while it changes them; the renderer copies them when the version is even and unchanged
// across the copy. Every field is atomic so that a torn read is merely retried.
struct VolumeEnvelopeEffect::Shared {
  std::mutex writer;
  std::atomic<uint32_t> version{0};
  std::atomic<int> count{0};
  std::atomic<double> seconds[kMaxNodes];
  std::atomic<float> gains[kMaxNodes];
};

VolumeEnvelopeEffect::VolumeEnvelopeEffect()
    : shared_(std::make_unique<Shared>()),
      local_(std::make_unique<VolumeNode[]>(kMaxNodes)),
      staging_(std::make_unique<VolumeNode[]>(kMaxNodes)) {}

VolumeEnvelopeEffect::~VolumeEnvelopeEffect() = default;

void VolumeEnvelopeEffect::SetNodes(std::vector<VolumeNode> nodes) {
  if (nodes.size() > kMaxNodes) throw AudioError(ErrorCode::IllegalParameter, "too many nodes");
  for (const auto& n : nodes)
    if (!(n.seconds >= 0) || !(n.gain >= 0.0f) || !std::isfinite(n.gain))
      throw AudioError(ErrorCode::IllegalParameter, "envelope node");
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
  std::lock_guard g(shared_->writer);
  shared_->version.fetch_add(1, std::memory_order_acq_rel);
  for (size_t i = 0; i < nodes.size(); ++i) {
    shared_->seconds[i].store(nodes[i].seconds, std::memory_order_relaxed);
    shared_->gains[i].store(nodes[i].gain, std::memory_order_relaxed);
  }
  shared_->count.store(static_cast<int>(nodes.size()), std::memory_order_relaxed);
  shared_->version.fetch_add(1, std::memory_order_release);
}

std::vector<VolumeNode> VolumeEnvelopeEffect::Nodes() const {
  std::lock_guard g(shared_->writer);
  std::vector<VolumeNode> out(shared_->count.load());
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = {shared_->seconds[i].load(), shared_->gains[i].load()};
  return out;
}

void VolumeEnvelopeEffect::Process(float* samples, int frames, int channels, int sampleRate,
                                   int64_t positionFrame) {
  const uint32_t v = shared_->version.load(std::memory_order_acquire);
  if (v != localVersion_ && !(v & 1)) {
    const int n = std::clamp(shared_->count.load(std::memory_order_relaxed), 0, kMaxNodes);
    for (int i = 0; i < n; ++i)
      staging_[i] = {shared_->seconds[i].load(std::memory_order_relaxed),
                     shared_->gains[i].load(std::memory_order_relaxed)};
    std::atomic_thread_fence(std::memory_order_acquire);
    // Only a copy taken while nothing changed replaces the nodes in use; a torn one is dropped
    // and the old nodes play on until the next block tries again.
    if (shared_->version.load(std::memory_order_relaxed) == v) {
      std::swap(local_, staging_);
      localCount_ = n;
      localVersion_ = v;
    }
  }
  if (localCount_ == 0) return;
  const VolumeNode* nodes = local_.get();
  const int n = localCount_;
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
