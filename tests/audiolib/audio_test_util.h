// Signals and helpers for the channel, mixer and sync tests: channels whose every sample is
// known, so that renders can be compared sample for sample.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audiolib/channel.h"
#include "audiolib/decode_channel.h"
#include "audiolib/devices.h"
#include "audiolib/fixtures.h"

namespace velora::audio::test {

// Sample c of frame i: distinct for every frame and channel, exact in float, never 0.
inline float RampValue(int64_t i, int c) {
  return static_cast<float>(i + 1) / 1048576.0f + static_cast<float>(c) * 0.25f;
}

// A channel whose frame i holds RampValue(i, c); `frames` long, seekable.
inline std::shared_ptr<ProcedureChannel> Ramp(int rate, int channels, int64_t frames) {
  return ProcedureChannel::Create(
      rate, channels,
      [channels](float* out, int64_t n, int64_t pos) -> int64_t {
        for (int64_t f = 0; f < n; ++f)
          for (int c = 0; c < channels; ++c) out[f * channels + c] = RampValue(pos + f, c);
        return n;
      },
      frames);
}

// Every channel holds its own constant: channel c carries values[c].
inline std::shared_ptr<ProcedureChannel> Constant(int rate, std::vector<float> values,
                                                  int64_t frames = -1) {
  const int channels = static_cast<int>(values.size());
  return ProcedureChannel::Create(
      rate, channels,
      [values, channels](float* out, int64_t n, int64_t) -> int64_t {
        for (int64_t f = 0; f < n; ++f)
          for (int c = 0; c < channels; ++c) out[f * channels + c] = values[c];
        return n;
      },
      frames);
}

// A float WAV whose frame i holds RampValue(i, c), opened as a decoding channel.
inline std::shared_ptr<DecodeChannel> RampFile(const fixtures::TempDir& dir, const char* name,
                                               int rate, int channels, int64_t frames,
                                               StreamOptions options = {}) {
  std::vector<float> samples(static_cast<size_t>(frames) * channels);
  for (int64_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) samples[f * channels + c] = RampValue(f, c);
  const std::string path = dir.File(name);
  fixtures::WriteWav(path, samples, rate, channels, /*asFloat=*/true);
  return DecodeChannel::OpenFile(path, options);
}

// Renders `frames` of `root` offline and returns them.
inline std::vector<float> RenderAll(OfflineRender& render, int channels, int64_t frames) {
  std::vector<float> out;
  out.reserve(static_cast<size_t>(frames) * channels);
  render.Render(frames, [&](const float* s, int64_t n) { out.insert(out.end(), s, s + n * channels); });
  return out;
}

inline int64_t BytesOf(const Channel& c, int64_t frames) { return frames * c.BytesPerFrame(); }

}  // namespace velora::audio::test
