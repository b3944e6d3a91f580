// Channels for the DSP tests: a signal made by a function of frame and channel, and everything a
// channel nobody else consumes gives when pulled to its end.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "audiolib/audio_error.h"
#include "audiolib/channel.h"

namespace velora::test {

// A channel of `frames` frames whose samples come from `value(frame, channel)`.
inline std::shared_ptr<audio::ProcedureChannel> Signal(int channels, int64_t frames,
                                                       std::function<float(int64_t, int)> value, int rate = 44100) {
  return audio::ProcedureChannel::Create(
      rate, channels,
      [channels, frames, value](float* out, int64_t count, int64_t position) {
        const int64_t n = std::max<int64_t>(0, std::min(count, frames - position));
        for (int64_t i = 0; i < n; ++i)
          for (int c = 0; c < channels; ++c) out[i * channels + c] = value(position + i, c);
        return n;
      },
      frames);
}

// Pulls the channel with GetData until it ends (or fails) and keeps every sample.
inline std::vector<float> Pull(audio::Channel& channel) {
  std::vector<float> all, buffer(size_t(4096 * channel.ChannelCount()));
  try {
    for (;;) {
      const int64_t bytes = channel.GetData(buffer.data(), int64_t(buffer.size() * sizeof(float)));
      if (bytes <= 0) break;
      all.insert(all.end(), buffer.begin(), buffer.begin() + bytes / 4);
    }
  } catch (const audio::AudioError&) {
  }
  return all;
}

}  // namespace velora::test
