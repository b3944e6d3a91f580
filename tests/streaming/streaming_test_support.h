// An engine instance with the streaming module, offline on the virtual clock, and tone
// measurements of rendered audio.
#pragma once

#include <cmath>
#include <vector>

#include "audiolib/mixer.h"
#include "audiolib/split_stream.h"
#include "engine/bass_mixer.h"
#include "engine/engine_test_support.h"
#include "model/playout_instance.h"
#include "streaming/encoder_module.h"

namespace velora::test {

inline const TModuleClassList& StreamingModuleClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TEncoderModule::ModuleClass()};
  return classes;
}

// An instance of the playout role without playlists: the streaming mixer builds its record inputs
// only in such instances.
class TStreamingPlayoutInstance final : public TInstanceData, public virtual IPlayoutInstance {
public:
  using TInstanceData::TInstanceData;
  void InitializePlayout() override {}
  int GetPlaybackControlCount() override { return 0; }
  Ref<IPlaybackControl> GetPlaybackControl(int) override { throw ERangeError(); }
  Ref<IEventList> GetEventList() override { return nullptr; }
  void SaveEventList() override {}
};

class TStreamingFixture : public TEngineFixture {
public:
  void StartStreaming(TInstanceConfigParts parts = {}, bool playout = false) {
    instance = playout ? TInstanceData::Create<TStreamingPlayoutInstance>(root.path(), parts, {}, {},
                                                                          &StreamingModuleClasses())
                       : TInstanceData::Create(root.path(), parts, {}, {}, &StreamingModuleClasses());
    instance->Initialize();
    module = std::dynamic_pointer_cast<TBassAudioModule>(GetBassAudioModule(instance));
  }
};

// A stereo master of one region, pulled by the silent device at volume 0 as the streaming mixer
// pulls its own: connections attached to it are driven by the offline render.
class TPulledMaster {
public:
  explicit TPulledMaster(TStreamingFixture& fx) : fx_(fx) {
    mixer = CreateObject<TBassMixer>(fx.instance, audio::Mixer::Create(44100, 2), 1);
    pull_ = audio::SplitSource::Of(mixer->GetMixerChannel())->CreateSplit();
    pull_->SetAttribute(audio::Attribute::Volume, 0.0f);
    fx.NoAudio().MixerChannel()->AddSource(pull_);
  }
  ~TPulledMaster() { fx_.NoAudio().MixerChannel()->RemoveSource(*pull_); }
  TPulledMaster(const TPulledMaster&) = delete;
  TPulledMaster& operator=(const TPulledMaster&) = delete;

  Ref<IBassMixer> mixer;

private:
  TStreamingFixture& fx_;
  std::shared_ptr<audio::SplitChannel> pull_;
};

inline Ref<TEncoderModule> EncoderModule(const Ref<TInstanceData>& instance) {
  IModuleList* modules = instance->GetModules();
  for (int i = 0; i < modules->GetCount(); ++i)
    if (auto module = std::dynamic_pointer_cast<TEncoderModule>(modules->GetItem(i))) return module;
  return nullptr;
}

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
