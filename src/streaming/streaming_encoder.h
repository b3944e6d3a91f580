// The streaming mixer: the instance's one mix for streaming and recording, apart from the studio's
// outputs. Four mixers in a chain, each a multi-region float mixer pulled onward through a split
// reader of its own:
//
//   player input ─┐                                    high-priority input ─┐
//   secondary ────┼─► Player+Line ─► Player+Line+Mic ─► Master (pre-DSP) ───┴─► Master ─► silent device
//   line, aux ────┘                  ▲ mic                                      │ DSP chain, silence detector
//                                                                               └─► every connection's down-mix
//
// The silent no-audio output pulls the master (at volume 0) and with it the whole chain. The
// local monitor output is a further split reader of one of three mixers (the master, the pre-DSP
// master or the player+line submix); that mixer's own pull reader then becomes a slave, so that
// only the monitor's device drives it and the mix keeps the device's pace.
//
// The microphone ducks the player inputs, the high-priority input fades everything below it, and
// the silence detector runs on the master's rendering thread without a lock.
#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "application/streaming_services.h"
#include "engine/bass_mixer.h"
#include "engine/dsp/dsp_plugin.h"
#include "engine/mixer_playback_device.h"
#include "engine/no_audio_device.h"
#include "streaming/encoder_connection.h"

namespace velora::audio {
class Mixer;
class SplitChannel;
}  // namespace velora::audio

namespace velora {

class TBassStreamingEncoder : public TUpdateObject,
                              public virtual IBassStreamingEncoder,
                              public virtual IBassMixerProvider,
                              public virtual IPlaybackDeviceAccess,
                              public virtual IRecordDeviceAccess {
public:
  explicit TBassStreamingEncoder(Ref<IInstanceData> instance);
  ~TBassStreamingEncoder() override;
  void AfterConstruction() override;

  int32_t GetSamplerate() override;
  void SetSamplerate(int32_t iValue) override;
  int32_t GetDuckLevel() override;
  void SetDuckLevel(int32_t iValue) override;
  int32_t GetDuckSpeed() override;
  void SetDuckSpeed(int32_t iValue) override;
  int32_t GetSilenceLevel() override;
  void SetSilenceLevel(int32_t iValue) override;
  int32_t GetHighPriorityFadeDuration() override;
  void SetHighPriorityFadeDuration(int32_t iValue) override;
  bool GetInputEnabled(TEncoderInput iInput) override;
  void SetInputEnabled(TEncoderInput iInput, bool iValue) override;
  bool GetLocalOutputEnabled() override;
  void SetLocalOutputEnabled(bool iValue) override;
  TEncoderOptions GetOptions() override;
  void SetOptions(TEncoderOptions iValue) override;
  TEncoderState GetState() override;
  void Connect(bool iAsync) override;
  void Disconnect() override;
  Ref<IEncoderConnectionList> GetConnections() override { return fConnections; }
  int32_t GetEffectiveChannelCount() override { return fEffectiveChannelCount; }
  int32_t GetEffectiveRegionCount() override { return fEffectiveRegionCount; }
  int32_t GetRegionCount() override { return fRegionCount; }
  Ref<IBassMixer> GetMixerInterface(TBassStreamingMixer iMixer) override;
  Ref<ILevelInfo> GetMixerLevelInfo(TBassStreamingMixer iMixer) override;
  Ref<ILevelInfo> GetInputLevelInfo(TEncoderInput iInput) override;
  Ref<IBassDSPPluginList> GetDSPPlugins(TEncoderDSPHook iHook) override;
  Ref<IBassDSPPluginList> GetInputDSPPlugins(TEncoderInput iInput) override;
  int32_t GetListeners() override;
  TTimeValue GetSilenceDuration() override;

  // The mixer inputs (0 player, 1 secondary, 2 high priority) to the devices registered on them.
  Ref<IBassMixer> GetMixer(int subDevice) override;
  bool IsMixerMuted(int subDevice) override;
  audio::Handle AcquirePlaybackDevice(int subDevice) override;
  void ReleasePlaybackDevice(int) override {}
  Ref<ILevelInfo> GetPlaybackLevelInfo(int subDevice) override;
  // The four mixers (in TBassStreamingMixer order) to the record devices registered on them.
  audio::Handle AcquireRecordDevice(int subDevice) override;
  void ReleaseRecordDevice(int) override {}
  Ref<ILevelInfo> GetRecordLevelInfo(int subDevice) override;

  // The split reader the local output plays (tests and diagnostics).
  std::shared_ptr<audio::SplitChannel> LocalOutputChannel();
  // The input's own mixer (mixer inputs only).
  std::shared_ptr<audio::Mixer> InputMixerChannel(TEncoderInput input);
  // The live source of a record input; none while no usable device is assigned.
  Ref<IAudioSource> RecordInputSource(TEncoderInput input);

protected:
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override { return NewDefaultQueue(); }
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  void DoUpdate() override;

private:
  // The "EXECUTE" commands ("ENCODER ..."); anything else, lower case included, is ignored.
  void ExecuteCommand(const QString& command);

  struct TMixerInfo {
    std::shared_ptr<audio::Mixer> Channel;
    std::shared_ptr<audio::SplitChannel> PullChannel;
    Ref<IBassMixer> MixerInterface;
    Ref<ILevelInfo> LevelInfo;
  };
  struct TInputInfo {
    bool Enabled = false;
    Ref<IBassStreamDSPPluginList> DSPPlugins;
    std::shared_ptr<audio::Mixer> Channel;  // mixer inputs only
    Ref<IBassMixer> MixerInterface;
    Ref<ILevelInfo> LevelInfo;
    // Record inputs: the device the source was built for (set up once, even when none).
    bool SetUp = false;
    Ref<IRecordDevice> LastDevice;
    Ref<IAudioSource> Source;
  };
  // Written by the master's rendering thread, read by anyone: no lock on the real-time path.
  struct TSilenceInfo {
    std::atomic<float> Threshold{0.0f};
    std::atomic<int64_t> LastOverTickCount{0};
  };

  std::shared_ptr<audio::Mixer> NewMixerChannel() const;
  void ReadSettings();
  // The instance's device configuration, or none once the instance has let it go.
  Ref<IAudioDeviceConfig> EncoderDeviceConfig();
  void SetUpLocalOutput(bool forced);
  void SetUpRecordInputs();
  void DropRecordSource(TInputInfo& input);
  void SetPlayerVolumes(float volume, int ms);
  void SetPlayerLineMicMuted(bool muted);
  bool MicOn() const { return fInputInfo[size_t(TEncoderInput::eiMic)].Enabled; }
  static float DbToLinear(int32_t db);

  int32_t fSamplerate = 44100, fDuckLevel = -12, fDuckSpeed = 200, fSilenceLevel = -12;
  int32_t fHighPriorityFadeDuration = 200, fRegionCount = 0;
  std::array<TMixerInfo, kStreamingMixerCount> fMixers;
  std::shared_ptr<audio::SplitChannel> fPlaybackChannel;
  TEncoderState fState = TEncoderState::esDisconnected;
  Ref<IBassMixerPlaybackDevice> fLastPlaybackDevice;
  bool fHaveLocalOutput = false;
  TEncoderOptions fLastPlaybackOptions = 0;
  Ref<IBassMixer> fNoAudioMixer;
  std::array<TInputInfo, kEncoderInputCount> fInputInfo;
  bool fPlayerLineMicMuted = false;
  bool fLocalOutputEnabled = true;
  TEncoderOptions fOptions = kDefaultEncoderOptions;
  Ref<TEncoderConnectionList> fConnections;
  std::shared_ptr<TSilenceInfo> fSilenceInfo = std::make_shared<TSilenceInfo>();
  audio::DspId fSilenceDsp = 0;
  Ref<IBassStreamDSPPluginList> fDSPPlugins;
  int32_t fEffectiveChannelCount = 2, fEffectiveRegionCount = 1;
  Ref<IBassMixer> fPlaybackMixer;
  bool fObservingRemotes = false;
};

// The streaming mixer's commands as the command list shows them (no connection commands).
QStringList EncoderCommandList();

}  // namespace velora
