// The built-in sound processors: amplification, dynamic amplification (AGC), two compressors, an
// echo/delay and a normalizer on the audio library's effects, and four downmix/remap plug-ins on
// its channel-mixing effect.
#pragma once

#include <array>
#include <vector>

#include "application/module.h"
#include "audiolib/effects/dsp_effects.h"
#include "engine/dsp/dsp_plugin.h"

namespace velora {

// Takes its value cells from TBaseBassFXDSPPlugin: the base decides when the effect is built,
// installed and refreshed, and the two overrides below supply what is specific to the effect.
class TAmplificationDSPPlugin final : public TStreamAndFileDSPPluginKind<TBaseBassFXDSPPlugin> {
public:
  explicit TAmplificationDSPPlugin(Ref<IInstanceData> instance);
  // The stop has to happen in the most derived destructor: once this body has ended, virtual calls
  // no longer reach the overrides of this class.
  ~TAmplificationDSPPlugin() override { StopBeforeDestruction(); }
  VELORA_DSP_PLUGIN_CLASS()

protected:
  // Called again by DoConnect for every installation, so an effect object, and any state inside
  // it, lasts no longer than one connection to a channel.
  std::shared_ptr<audio::Effect> CreateEffect() override;
  // The record has one cell per parameter in list order, plus an integer -1 cell where the base
  // was given a channel position. Indexes used here have to count that extra cell. A throw is
  // logged by ApplyParameters and goes no further.
  void SetEffectParameters(audio::Effect& effect, const std::vector<TFXCell>& record) override;
};

class TDynamicAmplificationDSPPlugin final : public TStreamDSPPluginKind<TBaseBassFXDSPPlugin> {
public:
  explicit TDynamicAmplificationDSPPlugin(Ref<IInstanceData> instance);
  ~TDynamicAmplificationDSPPlugin() override { StopBeforeDestruction(); }
  VELORA_DSP_PLUGIN_CLASS()

protected:
  // Reports stream handling without pcHandleFile. GetCapabilities calls this inside a read scope,
  // so an override should stay a plain answer.
  TBassDSPPluginCapabilities DoGetCapabilities() override { return {pcHandleStream}; }
  std::shared_ptr<audio::Effect> CreateEffect() override;
  void SetEffectParameters(audio::Effect& effect, const std::vector<TFXCell>& record) override;
};

class TCompressorDSPPlugin final : public TStreamAndFileDSPPluginKind<TBaseBassFXDSPPlugin> {
public:
  explicit TCompressorDSPPlugin(Ref<IInstanceData> instance);
  ~TCompressorDSPPlugin() override { StopBeforeDestruction(); }
  VELORA_DSP_PLUGIN_CLASS()

protected:
  std::shared_ptr<audio::Effect> CreateEffect() override;
  void SetEffectParameters(audio::Effect& effect, const std::vector<TFXCell>& record) override;
};

class TAdvancedCompressorDSPPlugin final : public TStreamAndFileDSPPluginKind<TBaseBassFXDSPPlugin> {
public:
  explicit TAdvancedCompressorDSPPlugin(Ref<IInstanceData> instance);
  ~TAdvancedCompressorDSPPlugin() override { StopBeforeDestruction(); }
  VELORA_DSP_PLUGIN_CLASS()

protected:
  std::shared_ptr<audio::Effect> CreateEffect() override;
  void SetEffectParameters(audio::Effect& effect, const std::vector<TFXCell>& record) override;
};

class TEchoDelayDSPPlugin final : public TStreamAndFileDSPPluginKind<TBaseBassFXDSPPlugin> {
public:
  explicit TEchoDelayDSPPlugin(Ref<IInstanceData> instance);
  ~TEchoDelayDSPPlugin() override { StopBeforeDestruction(); }
  VELORA_DSP_PLUGIN_CLASS()

protected:
  std::shared_ptr<audio::Effect> CreateEffect() override;
  void SetEffectParameters(audio::Effect& effect, const std::vector<TFXCell>& record) override;
};

// Scales the file so that its loudest sample reaches the target level: the file chain measures
// the peak (Preprocess) on the decoded input of its stage before installing it.
class TNormalizeDSPPlugin final : public TFileDSPPluginKind<TBaseBassFXDSPPlugin> {
public:
  explicit TNormalizeDSPPlugin(Ref<IInstanceData> instance);
  ~TNormalizeDSPPlugin() override { StopBeforeDestruction(); }
  VELORA_DSP_PLUGIN_CLASS()

  // The measured linear peak (1.0 = full scale; 1.0 until measured).
  float GetPeakLevel() { return GetLocked(fPeakLevel); }

protected:
  // The preprocessing flag makes ProcessFile open a new stage at this plug-in, which puts it first
  // there, and makes RunStage call Preprocess before any DSP of that stage is attached.
  TBassDSPPluginCapabilities DoGetCapabilities() override { return {pcHandleFile, pcNeedsPreprocessing}; }
  void DoPreprocess(audio::Handle iChannel, const Ref<IProgressIndicator>& iProgressIndicator) override;
  // Runs in ApplyParameters before a decibel value is turned into a linear factor, so the
  // adjustment is made in the parameter's own unit, and the stored parameter is not altered.
  void AdjustParameterValue(int index, double& value) override;
  std::shared_ptr<audio::Effect> CreateEffect() override;
  void SetEffectParameters(audio::Effect& effect, const std::vector<TFXCell>& record) override;

private:
  // ProcessFile works on clones, so a peak measured there is kept in the clone and not in the
  // plug-in of the configured chain.
  float fPeakLevel = 1.0f;
};

using TInternalDownmixMatrix = audio::ChannelMixEffect::Masks;
// [output 0..29][input 0..29]: input n is mixed into output k.
using TDownmixMatrix = std::array<std::array<bool, 30>, 30>;

// Base of the routing plug-ins. It derives from TBaseBassDSPPlugin directly and so has no
// parameter list; its whole setting is the mask matrix.
class TBaseDownmixDSPPlugin : public TBaseBassDSPPlugin {
public:
  TBaseDownmixDSPPlugin(Ref<IInstanceData> instance, const TInternalDownmixMatrix& matrix);
  // Hands out the masks by value, so a caller's copy does not follow later changes.
  TInternalDownmixMatrix GetMasks() { return GetLocked(fMatrix); }

protected:
  void DoConnect() override;
  // Also reached after a DoConnect that threw, from Attach and DoActivate, so it must cope with an
  // effect that was created but not installed.
  void DoDisconnect() override;
  void DoUpdate() override;
  void ApplyMasks();

  TInternalDownmixMatrix fMatrix;
  std::shared_ptr<audio::ChannelMixEffect> fEffect;
};

// Like the next two classes, it adds no parameter and no setter: the routing is settled by the
// matrix passed at construction.
class TLeftChannelOnlyDSPPlugin final : public TStreamAndFileDSPPluginKind<TBaseDownmixDSPPlugin> {
public:
  explicit TLeftChannelOnlyDSPPlugin(Ref<IInstanceData> instance);
  ~TLeftChannelOnlyDSPPlugin() override { StopBeforeDestruction(); }
  VELORA_DSP_PLUGIN_CLASS()
};

class TRightChannelOnlyDSPPlugin final : public TStreamAndFileDSPPluginKind<TBaseDownmixDSPPlugin> {
public:
  explicit TRightChannelOnlyDSPPlugin(Ref<IInstanceData> instance);
  ~TRightChannelOnlyDSPPlugin() override { StopBeforeDestruction(); }
  VELORA_DSP_PLUGIN_CLASS()
};

class TStereoToMonoDSPPlugin final : public TStreamAndFileDSPPluginKind<TBaseDownmixDSPPlugin> {
public:
  explicit TStereoToMonoDSPPlugin(Ref<IInstanceData> instance);
  ~TStereoToMonoDSPPlugin() override { StopBeforeDestruction(); }
  VELORA_DSP_PLUGIN_CLASS()
};

// Inherits virtually so that a class which reaches IBassDSPPlugin by several virtual paths still
// contains it once.
class ICustomDownmixDSPPlugin : public virtual IBassDSPPlugin {
public:
  static constexpr const char* IID = "{6C75C323-E3E7-4889-9896-D7810401FC0A}";
  // The first index is the output. For example, setting [0][0], [0][1], [1][0] and [1][1] sends
  // both inputs of a stereo signal to both outputs, while [0][1] alone puts input 1 on output 0.
  virtual TDownmixMatrix GetMatrix() = 0;
  virtual void SetMatrix(const TDownmixMatrix& iValue) = 0;
};

// Declares no field for its grid. The base holds the routing as masks, so the bool grid of the
// interface and the mask form have to be kept convertible into each other.
class TCustomDownmixDSPPlugin final : public TStreamAndFileDSPPluginKind<TBaseDownmixDSPPlugin>,
                                      public virtual ICustomDownmixDSPPlugin {
public:
  explicit TCustomDownmixDSPPlugin(Ref<IInstanceData> instance);
  ~TCustomDownmixDSPPlugin() override { StopBeforeDestruction(); }
  VELORA_DSP_PLUGIN_CLASS()

  TDownmixMatrix GetMatrix() override;
  void SetMatrix(const TDownmixMatrix& iValue) override;

protected:
  // The matrix needs its own saving and loading, because the parameter-by-parameter configuration
  // of TBaseParameterizedDSPPlugin is not among this class's bases.
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
};

// The registrations of the built-in plug-ins, in the order of the plug-in menus: the stream
// kinds, then the file kinds.
std::vector<TModuleAttribute> BuiltInDSPPluginAttributes();

}  // namespace velora
