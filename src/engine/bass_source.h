// The audio-library side of every playing source. TBaseBassSource owns one library channel and
// maps volume, amplification, fades and levels onto it; TBaseBassCueableSource adds what needs a
// seekable file: duration, position, seeking, loops, cue mode, one position sync per cue point of
// the item, the item's fade-in and volume envelopes, tempo and pitch, and growing-file detection;
// TBassCueData turns the source's cue data entries into syncs.
//
// The library calls the sync procedures on its own threads (or inline in an offline render). They
// never touch the source: they read the shared callback info, post a message to the source's
// queue or, for loops, reposition the channel at mixing time. Every posted message carries the
// token of the sync that sent it; a sync removed (or a play stopped) before its message is handled
// makes the message stale, and the source drops it.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "audiolib/channel.h"
#include "audiolib/effects.h"
#include "engine/level_info.h"
#include "model/audio_source.h"
#include "model/cue_data.h"

namespace velora {

namespace audio {
class StartGate;
}

class IBassAudioModule;
class IMessageDispatcher;

// Read by the sync procedures on the library's threads while the source's threads write it: each
// field is an atomic of its own.
struct TBassCallbackInfo {
  std::atomic<bool> Ready{false};
  std::atomic<IMessageDispatcher*> Dispatcher{nullptr};
  std::atomic<uint32_t> MessageHandle{0};
  std::atomic<bool> AutoLoop{false};
  std::atomic<bool> HasLoopOut{false};
  // The item hands over at its end (EndStartsNext): the end is told ahead in real time.
  std::atomic<bool> EndStartsNext{false};
  std::atomic<int64_t> LoopStart{0};
  // Bumped when a play stops or the position is set: an end found before is stale.
  std::atomic<int64_t> PlayEpoch{1};

  // Builds a message of that type and hands it to the source's queue (nothing before Ready).
  void Post(const QString& type, QVariantList data) const;

  // The start prepared to follow this source's start-next point: a source waiting behind a gate
  // in the same device mixer (TBassMixCueableSource::ArmStartAfter). The point's sync, fired
  // ahead of the device, opens it at the point's own output frame.
  void SetNextGate(std::shared_ptr<audio::StartGate> gate);
  // Clears the gate only when it is still `gate` (another start may have been prepared since).
  void ClearNextGate(const std::shared_ptr<audio::StartGate>& gate);
  // The point moved: a gate already given the old point's frame is taken back. False when the
  // mixer has committed it (the next item plays from the old point).
  bool DisarmNamedNextGate();
  // From the sync: never waits; a gate being changed right now is left closed (the start then
  // comes through the messages, as without a gate).
  void OpenNextGate(int64_t rootFrame);

private:
  std::mutex fNextGateLock;
  std::shared_ptr<audio::StartGate> fNextGate;
};

class IBassAudioSource : public virtual IAudioSource {
public:
  static constexpr const char* IID = "{3C6B1E0F-58A2-4D47-9E31-B07C2F6A8D14}";
  virtual audio::Handle GetChannel() = 0;
};

// The cue data of a source: one Cue sync per entry at the entry's position less the start
// position, armed anew for the entries that moved (all of them when the start position moved).
class TBassCueData : public TCueData {
public:
  TBassCueData(Ref<IInstanceData> instance, Ref<IMutex> sharedLock);
  ~TBassCueData() override;
  void SetChannel(std::shared_ptr<audio::Channel> channel);
  void SetCallbackInfo(std::shared_ptr<TBassCallbackInfo> info);
  void SetStartPos(double seconds);
  // Whether the entry's sync with that token is still armed (a message of a removed sync is stale).
  bool IsLive(TObjectID entry, int64_t token);
  // Removes every sync (the source goes).
  void RemoveAllSyncs();

protected:
  void DoUpdate() override;

private:
  struct TEntrySync {
    audio::SyncId Sync = 0;
    double Position = -1;
    int64_t Token = 0;
  };
  void Rearm(bool all);
  std::shared_ptr<audio::Channel> fChannel;
  std::shared_ptr<TBassCallbackInfo> fCallbackInfo;
  double fStartPos = 0, fLastStartPos = 0;
  std::map<TObjectID, TEntrySync> fSyncs;
};

class TBaseBassSource : public TBaseAudioSource, public virtual IBassAudioSource, public virtual ILevelInfo {
public:
  TBaseBassSource(Ref<IInstanceData> instance, Ref<IPlaylistItem> item, QString playbackDeviceID);
  ~TBaseBassSource() override;

  audio::Handle GetChannel() override;
  void GetLevels(std::vector<float>& levels) override;

protected:
  Ref<TCueData> CreateCueData() override;
  void DoStart() override;
  void DoPause() override;
  void DoStop() override;
  void DoFadeOut(TTimeValue seconds) override;
  void DoSetVolume() override;
  void DoSetAmplification() override;
  void HandleMessage(const Ref<IBaseMessage>& message) override;

  // Called by the concrete constructors once fChannel is set (a missing channel raises the
  // library's error of `error`).
  virtual void PrepareChannel();
  virtual void RefreshChannel() {}
  virtual void EndOfFadeCallback();
  // Stops the volume slide of a running fade-out and forgets its sync (its message turns stale).
  void CancelFade();
  // Frees the channel and clears the callback info (destructors of the concrete sources).
  void FreeChannel();
  bool ChannelIsPlaying();
  // The shared posting target of the sync procedures.
  const std::shared_ptr<TBassCallbackInfo>& CallbackInfo() const { return fCallbackInfo; }
  int64_t NextToken() { return ++fNextToken; }

  std::shared_ptr<audio::Channel> fChannel;
  audio::ChannelInfo fChannelInfo;
  Ref<IBassAudioModule> fModule;
  bool fMixed = false;
  audio::SyncId fEndOfFadeOutSync = 0;
  int64_t fFadeToken = 0;  // the armed end-of-fade sync's token, 0 when none
  std::shared_ptr<TBassCallbackInfo> fCallbackInfo;
  audio::DspId fAmplificationFX = 0;
  std::shared_ptr<audio::VolumeEffect> fAmplificationEffect;

private:
  int64_t fNextToken = 0;
};

class TBaseBassCueableSource : public TBaseBassSource {
public:
  using TBaseBassSource::TBaseBassSource;
  ~TBaseBassCueableSource() override;

  TAudioSourceCapabilities GetCapabilities() override { return {ascCueable, ascCueMode, ascLoop}; }
  void CueModeOn(TTimeValue position) override;
  void CueModeOff() override;
  // The item's place inside the channel (multi-item sources); re-arms every cue sync.
  void SetCueOffset(double seconds);
  // How much cue mode repeats after the cue point (process-wide, 0.1 s at start).
  static void SetCueModeLength(double seconds);
  static double CueModeLength();

protected:
  void PrepareChannel() override;
  void RefreshChannel() override;
  void ItemChanged() override;
  void DoSetOptions(TAudioSourceOptions value) override;
  TTimeValue DoGetDuration() override;
  TTimeValue DoGetPosition() override;
  void DoSetPosition(TTimeValue seconds) override;
  void DoStop() override;
  void DoSetVolumeEnvelope(const Ref<IEnvelope>& envelope) override;
  void DoSetTempo() override {}
  void DoSetPitch() override {}
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  // The channel position now (mixer sources: what is being heard).
  virtual int64_t ChannelPositionBytes();
  virtual void SetChannelPositionBytes(int64_t bytes);

  struct TMarkerSyncInfo {
    audio::SyncId Sync = 0;
    audio::SyncId MixtimeSync = 0;
    double Position = 0;
    int64_t Token = 0;
  };

  bool fCueMode = false;
  int64_t fCueModePosition = 0;
  audio::SyncId fCueModeSync = 0;
  audio::DspId fVolumeEnvelopeFX = 0, fFadeInEnvelopeFX = 0;
  std::shared_ptr<audio::VolumeEnvelopeEffect> fVolumeEnvelope, fFadeInEnvelope;
  std::array<double, 16> fLastCuePositions{};
  double fCueOffset = 0, fLastCueOffset = 0;
  std::array<TMarkerSyncInfo, 16> fMarkerSyncInfo{};
  // The token of a start-next marker moved after the mixer had begun the next item at it.
  int64_t fCommittedStartNextToken = 0;
  QString fFileSizeFilename;
  bool fFileSizeChecked = false;
  int64_t fFileSize = 0;
  audio::SyncId fEOFSync = 0, fEOFSyncMixtime = 0;

private:
  void ArmMarker(int type, double position);
  void RemoveMarker(int type);
  void PostFileSizeCheck();
};

}  // namespace velora
