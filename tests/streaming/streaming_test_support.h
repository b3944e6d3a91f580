// An engine instance with the streaming module, offline on the virtual clock, and tone
// measurements of rendered audio.
#pragma once

#include <cmath>
#include <vector>

#include "engine/engine_test_support.h"
#include "streaming/encoder_module.h"

namespace velora::test {

inline const TModuleClassList& StreamingModuleClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TEncoderModule::ModuleClass()};
  return classes;
}

class TStreamingFixture : public TEngineFixture {
public:
  void StartStreaming(TInstanceConfigParts parts = {}) {
    instance = TInstanceData::Create(root.path(), parts, {}, {}, &StreamingModuleClasses());
    instance->Initialize();
    module = std::dynamic_pointer_cast<TBassAudioModule>(GetBassAudioModule(instance));
  }
};

// Level of a tone of `frequency` in one channel of interleaved samples, as the amplitude of a
// sine (Goertzel over the whole stretch).
inline double ToneLevel(const std::vector<float>& samples, int channels, int channel, double frequency,
                        int sampleRate) {
  const size_t frames = samples.size() / size_t(channels);
  const double w = 2.0 * M_PI * frequency / sampleRate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double s0 = samples[i * size_t(channels) + size_t(channel)] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return 2.0 * std::sqrt(std::max(0.0, power)) / double(frames);
}

}  // namespace velora::test
