// Level metering: every level display reads per-channel linear peaks (1.0 = full scale) through
// ILevelInfo. A peak DSP on a channel publishes them in blocks of 10 ms (TBassLevelInfo, for
// devices, mixers, inputs and DSP chains); GetChannelLevels asks the library for the last 20 ms of
// a playing source.
//
// The DSP runs on the audio thread: it takes no lock and allocates nothing. Its published peaks
// are per-channel atomics, and readers get a snapshot.
#pragma once

#include <atomic>
#include <memory>

#include "audiolib/channel.h"
#include "framework/update_object.h"
#include "model/level_info.h"

namespace velora {

// The model's level interface (model/level_info.h) is the one every meter reads.
using TLevelArray = std::vector<float>;

// The state of one peak DSP. The audio thread alone touches the running peaks and the position;
// the published peaks are atomics that any thread reads.
struct TBassLevelData {
  explicit TBassLevelData(int channelCount, int windowSize);
  int ChannelCount = 0;
  std::unique_ptr<std::atomic<float>[]> Levels;
  std::unique_ptr<float[]> TempLevels;
  int WindowSize = 0;
  int CurSample = 0;
  int NextChannel = 0;
  audio::DspId DSP = 0;

  // The DSP's work on one buffer of interleaved samples (`count` samples in all).
  void Measure(const float* samples, int64_t count) noexcept;
  TLevelArray Snapshot() const;
};

// Installs the peak DSP on the channel at `priority` ("BASS_ChannelGetInfo",
// "BASS_ChannelSetDSP" name a failure).
std::shared_ptr<TBassLevelData> AttachLevelMeter(audio::Handle channel, int priority);

class TBassLevelInfo : public TUpdateObject, public virtual ILevelInfo {
public:
  // Devices attach at priority -999, after every other DSP of the channel.
  TBassLevelInfo(const Ref<IInstanceData>& instance, audio::Handle channel, int priority);
  ~TBassLevelInfo() override;
  // A snapshot of the peaks of the last complete block.
  void GetLevels(TLevelArray& levels) override;

private:
  audio::Handle fChannel;
  std::shared_ptr<TBassLevelData> fLevelData;
};

// Silence for a fixed number of channels (the no-audio input).
class TSilenceLevelInfo : public TUpdateObject, public virtual ILevelInfo {
public:
  TSilenceLevelInfo(const Ref<IInstanceData>& instance, int channels)
      : TUpdateObject(instance), fChannels(channels) {}
  void GetLevels(TLevelArray& levels) override { levels = TLevelArray(fChannels, 0.0f); }

private:
  int fChannels;
};

// While set (a plug-in editor is embedded), GetChannelLevels leaves the caller's levels as they
// were, only resized.
void SetLevelReadingSuspended(bool value);
bool LevelReadingSuspended();

// The peaks of the last 20 ms of a playing channel, `n` of them; zeros when it does not play.
void GetChannelLevels(audio::Handle channel, int n, bool isMixerSource, TLevelArray& levels);

}  // namespace velora
