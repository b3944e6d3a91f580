// Items that play a whole arrangement of other items as one piece (containers, region containers):
// TBassStreamMultiplexer turns a multi-playlist into one decoding mixer stream. Every entry gets a
// decoding channel of its own, added to that mixer with a start delay equal to its place on the
// time line and a length equal to its playing time, with its fades and volume envelope as a mixer
// envelope and routed to its region's channels. TBassMultiAudioSource plays that stream on a
// device, through a mixer device's mixer or directly on a shared sound-card output: cueable
// (position, seeking, cue syncs of the container item), it logs every entry while
// it is heard, runs the entries' start and stop actions and shows the entry heard last as its
// dynamic title.
//
// A pause is not the end of an entry's play: pausing keeps the entries' logging tickets and runs no
// stop actions, resuming opens no tickets and runs no start actions. A stop, a seek or a new
// arrangement ends the entries that were heard; they start anew when they are heard again.
#pragma once

#include <functional>
#include <map>

#include "engine/bass_mixer.h"
#include "engine/bass_source.h"
#include "framework/byte_set.h"
#include "model/multi_playlist.h"

namespace velora {

class IStream;
class IBassNativePhysicalPlaybackDevice;

struct TItemInfo {
  Ref<IPlaylistItem> Item;
  double Offset = 0, Duration = 0;
  double CueIn = 0, FadeIn = 0, FadeOut = 0, CueOut = 0, PlayUntil = 0;
  Ref<IFileData> Data;
  std::shared_ptr<audio::Channel> Channel;  // empty when the entry does not play
  uint8_t Region = 0;
  int ChannelCount = 0;
  bool HasEnvelope = false;
  audio::SyncId StartSync = 0, StopSync = 0;
  bool Playing = false;
};

inline const QString MSG_STREAMMULTIPLEXER_EOF = QStringLiteral("STREAMMULTIPLEXER_EOF");

class TBassStreamMultiplexer : public TUpdateObject {
public:
  using TItemStarted = std::function<void(const Ref<IPlaylistItem>& item, uint8_t region)>;
  using TItemStopped = std::function<void(const Ref<IPlaylistItem>& item)>;

  // Shares its creator's lock; Init builds the entries (see the .cpp).
  TBassStreamMultiplexer(const Ref<IInstanceData>& instance, Ref<IMutex> sharedLock);
  ~TBassStreamMultiplexer() override;
  void Init(Ref<IBassMixer> mixer, const Ref<IMultiPlaylist>& items, const TSetOfByte& regions, bool failsafe);

  int GetItemCount();
  TItemInfo GetItemInfo(int index);
  double Duration();
  double StartPosition();
  int64_t StartChannelPos();
  bool Ended();
  void SetOnItemStarted(TItemStarted handler) { fOnItemStarted = std::move(handler); }
  void SetOnItemStopped(TItemStopped handler) { fOnItemStopped = std::move(handler); }

  // Takes the entries' places and cue positions again from the (edited) multi-playlist.
  void SyncInfo(const Ref<IMultiPlaylist>& items);
  // Schedules every entry anew from time-line position p; entries heard so far are stopped.
  void ResetAllChannels(double p);
  // The play stopped: the entries heard so far are stopped and the time line is back at 0. The
  // entries are placed again only when the play starts anew (PlaybackStarted): going back to a
  // file's start reopens its decoder, which is wasted on a source that is not played again.
  void Rewind();
  void PlaybackStarted();
  void PlaybackPaused();

protected:
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override { return NewDefaultQueue(); }

private:
  void ScheduleItem(TItemInfo& info, double p);
  void BuildItemEnvelope(TItemInfo& info);
  void ItemStarted(TItemInfo& info);
  void ItemStopped(TItemInfo& info);
  int64_t MixerBytes(double seconds) const;
  void Post(const QString& type, audio::Handle handle, int64_t generation) const;

  Ref<IBassMixer> fMixer;
  std::shared_ptr<audio::Mixer> fMixerChannel;
  TSetOfByte fRegions;
  std::vector<TItemInfo> fInfo;
  double fDuration = 0, fStartPosTV = 0;
  int64_t fStartChannelPos = 0;
  audio::SyncId fEndSync = 0;
  bool fEnded = false, fPaused = false, fSplitRegions = false;
  bool fRewound = false;  // Rewind happened; the entries wait to be placed at 0
  std::shared_ptr<TBassCallbackInfo> fCallbackInfo;
  // Bumped at every rescheduling: a sync message of an earlier schedule is stale.
  int64_t fGeneration = 0;
  TItemStarted fOnItemStarted;
  TItemStopped fOnItemStopped;
};

class IMultiAudioSource : public virtual IAudioSource {
public:
  static constexpr const char* IID = "{4F0C9B27-7A1E-4E83-B6D5-2C91E8A7F350}";
  virtual TTimeValue FindPreviousOffset(TTimeValue from, TTimeValue before) = 0;
  virtual TTimeValue FindNextOffset(TTimeValue from, TTimeValue before) = 0;
  virtual TTimeValue GetItemOffset(int index) = 0;
  virtual void SyncPlaylist(const Ref<IMultiPlaylist>& playlist) = 0;
};

class TBassMultiAudioSource : public TBaseBassCueableSource, public virtual IMultiAudioSource {
public:
  TBassMultiAudioSource(Ref<IInstanceData> instance, Ref<IPlaylistItem> item, QString playbackDeviceID,
                        Ref<IBassMixer> deviceMixer, int region);
  ~TBassMultiAudioSource() override;
  // On a mixer device: the own mixer stream is added to the device's mixer on region `region`.
  static Ref<TBassMultiAudioSource> CreateWithMixer(const Ref<IInstanceData>& instance, const Ref<IPlaylistItem>& item,
                                                    const QString& playbackDeviceID, const Ref<IMultiPlaylist>& items,
                                                    const TSetOfByte& regions, const Ref<IBassMixer>& deviceMixer,
                                                    int region, bool failsafe);
  // Directly on a shared output: the own stereo mixer stream, at the output's rate, plays in the
  // output's mixer on speaker pair `speakers`; `flags` are the output's extra stream flags. The
  // source keeps the output open while it lives.
  static Ref<TBassMultiAudioSource> CreateNative(const Ref<IInstanceData>& instance, const Ref<IPlaylistItem>& item,
                                                 const QString& playbackDeviceID, const Ref<IMultiPlaylist>& items,
                                                 const TSetOfByte& regions,
                                                 const Ref<IBassNativePhysicalPlaybackDevice>& physicalDevice,
                                                 int speakers, uint32_t flags, bool failsafe);

  TAudioSourceCapabilities GetCapabilities() override;
  bool GetIsPlaying() override;
  void GetLevels(std::vector<float>& levels) override;
  TTimeValue FindPreviousOffset(TTimeValue from, TTimeValue before) override;
  TTimeValue FindNextOffset(TTimeValue from, TTimeValue before) override;
  TTimeValue GetItemOffset(int index) override;
  void SyncPlaylist(const Ref<IMultiPlaylist>& playlist) override;
  TBassStreamMultiplexer& Multiplexer() { return *fMultiplexer; }

protected:
  void DoStart() override;
  void DoPause() override;
  void DoStop() override;
  void DoSetOptions(TAudioSourceOptions value) override;
  TTimeValue DoGetDuration() override;
  TTimeValue DoGetPosition() override;
  void DoSetPosition(TTimeValue seconds) override;
  void DoReset() override { DoSetPosition(0); }
  void DoEOF() override;
  QString DoGetDynamicTitle() override;
  void EndOfFadeCallback() override;

private:
  void InitWithMixer(const Ref<IMultiPlaylist>& items, const TSetOfByte& regions, bool failsafe);
  void InitNative(const Ref<IMultiPlaylist>& items, const TSetOfByte& regions, uint32_t flags, bool failsafe);
  // The creation both variants share, once the own mixer stream exists.
  void Init(std::shared_ptr<audio::Mixer> own, int regionCount, const Ref<IMultiPlaylist>& items,
            const TSetOfByte& regions, bool failsafe);
  // The mixer the own stream plays in: the device mixer's or the output's.
  std::shared_ptr<audio::Mixer> PlayingMixer() const;
  void PlugIn();
  void Unplug();
  // The time line from `position` on; a rewind (to 0) places the entries at the next start.
  void Reschedule(double position, bool rewind = false);
  void EntryStarted(const Ref<IPlaylistItem>& entry, uint8_t region);
  void EntryStopped(const Ref<IPlaylistItem>& entry);

  Ref<IBassNativePhysicalPlaybackDevice> fPhysicalDevice;
  Ref<IInterface> fDeviceLocker;
  std::shared_ptr<audio::Mixer> fOutputMixer;  // played directly: the output's mixer
  Ref<IBassMixer> fDeviceMixer;
  Ref<TBassMixer> fChannelMixer;
  int fSpeakers;
  uint32_t fFlags = 0;
  Ref<TBassStreamMultiplexer> fMultiplexer;
  Ref<IPlaylistItem> fLastStartedItem;
  uint32_t fMatrixFlags = 0;
  std::vector<float> fMatrix;
  bool fPluggedIn = false;
  std::map<IPlaylistItem*, Ref<ILoggingTicket>> fLoggingTickets;
};

}  // namespace velora
