/*
 * Measures per-channel peaks on the audio thread and hands them to readers without a lock.
 * AttachLevelMeter builds the shared state and installs a DSP that feeds each rendered buffer to
 * Measure; finished blocks go into the atomics, and GetLevels copies them out through Snapshot.
 * The DSP and the TBassLevelInfo own the state jointly, so either may go first. GetChannelLevels
 * is a separate path that installs nothing and asks the channel or its mixer on the spot.
 */
#include "engine/level_info.h"

#include <algorithm>
#include <cmath>

#include "audiolib/mixer.h"
#include "engine/bass_helpers.h"

namespace velora {

namespace {
std::atomic<bool> gLevelReadingSuspended{false};
}

TBassLevelData::TBassLevelData(int channelCount, int windowSize)
    : ChannelCount(channelCount),
      Levels(std::make_unique<std::atomic<float>[]>(static_cast<size_t>(std::max(channelCount, 0)))),
      TempLevels(std::make_unique<float[]>(static_cast<size_t>(std::max(channelCount, 0)))),
      WindowSize(std::max(windowSize, 1)) {
  for (int c = 0; c < ChannelCount; ++c) {
    Levels[c].store(0.0f, std::memory_order_relaxed);
    TempLevels[c] = 0.0f;
  }
}

// NextChannel and CurSample survive between calls, so a block, or even a frame, may span two
// buffers. At 48000 Hz the window is 480 frames: a first buffer of 300 frames publishes nothing, a
// second of 300 publishes after its 180th frame and leaves CurSample at 120. The early return
// keeps the index away from the empty arrays that a channel count of 0 gives.
void TBassLevelData::Measure(const float* samples, int64_t count) noexcept {
  if (ChannelCount <= 0) return;
  for (int64_t i = 0; i < count; ++i) {
    const float v = std::fabs(samples[i]);
    if (v > TempLevels[NextChannel]) TempLevels[NextChannel] = v;
    if (++NextChannel == ChannelCount) {
      NextChannel = 0;
      if (++CurSample == WindowSize) {
        CurSample = 0;
        for (int c = 0; c < ChannelCount; ++c) {
          Levels[c].store(TempLevels[c], std::memory_order_relaxed);
          TempLevels[c] = 0.0f;
        }
      }
    }
  }
}

TLevelArray TBassLevelData::Snapshot() const {
  TLevelArray levels(ChannelCount);
  // The loads are separate and relaxed, so a snapshot taken while a block is being published can
  // mix channels of two neighbouring blocks.
  for (int c = 0; c < ChannelCount; ++c) levels[c] = Levels[c].load(std::memory_order_relaxed);
  return levels;
}

std::shared_ptr<TBassLevelData> AttachLevelMeter(audio::Handle channel, int priority) {
  auto target = audio::Channel::FromHandle(channel);
  if (!target) RaiseBassError(QStringLiteral("BASS_ChannelGetInfo"), int(audio::ErrorCode::InvalidHandle));
  const audio::ChannelInfo info = target->Info();
  auto data = std::make_shared<TBassLevelData>(info.channels, info.sampleRate / 100);
  // The DSP holds the state: a render that still runs it after the meter went finds it there.
  data->DSP = BassCall("BASS_ChannelSetDSP", [&] {
    return target->SetDsp([data](float* samples, int frames, int channels) {
      data->Measure(samples, int64_t{frames} * channels);
    }, priority);
  });
  return data;
}

TBassLevelInfo::TBassLevelInfo(const Ref<IInstanceData>& instance, audio::Handle channel, int priority)
    : TUpdateObject(instance), fChannel(channel), fLevelData(AttachLevelMeter(channel, priority)) {}

TBassLevelInfo::~TBassLevelInfo() {
  MarkDeleting();
  if (auto target = audio::Channel::FromHandle(fChannel)) {
    try {
      target->RemoveDsp(fLevelData->DSP);
    } catch (const audio::AudioError&) {
      // The channel let the DSP go already.
    }
  }
}

void TBassLevelInfo::GetLevels(TLevelArray& levels) { levels = fLevelData->Snapshot(); }

void SetLevelReadingSuspended(bool value) { gLevelReadingSuspended.store(value); }
bool LevelReadingSuspended() { return gLevelReadingSuspended.load(); }

void GetChannelLevels(audio::Handle channel, int n, bool isMixerSource, TLevelArray& levels) {
  const int old = levels.size();
  levels.resize(n);
  for (int i = old; i < n; ++i) levels[i] = 0.0f;
  if (LevelReadingSuspended()) return;
  std::vector<float> got;
  try {
    auto source = audio::Channel::FromHandle(channel);
    if (!source) throw audio::AudioError(audio::ErrorCode::InvalidHandle, "no channel");
    auto* mixer = isMixerSource ? dynamic_cast<audio::Mixer*>(source->Consumer()) : nullptr;
    if (isMixerSource && !mixer) throw audio::AudioError(audio::ErrorCode::NotPlaying, "not in a mixer");
    got = mixer ? mixer->SourceLevels(*source, 0.02) : source->Levels(0.02);
  } catch (const audio::AudioError&) {
    // A failed query looks like silence to the caller: with nothing in the result, the loop below
    // fills all n entries with 0.
    got.clear();
  }
  for (int i = 0; i < n; ++i) levels[i] = i < int(got.size()) ? got[i] : 0.0f;
}

}  // namespace velora
