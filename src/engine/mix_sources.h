// The sources the mixer playback device builds: decoding channels plugged into the device's mixer
// (through the slave mixer GetMixer gave them) instead of playing on their own. A file source is
// in the mixer only while it plays; a live source (a client stream of stream data: a network
// relay or a record input) is in the mixer for its whole life, and starting or stopping it only
// fades it in or mutes it. Both report their activity to the mixer, which switches outputs on and
// off.
#pragma once

#include "engine/bass_mixer.h"
#include "engine/bass_source.h"
#include "engine/stream_data.h"

namespace velora {

class IFileData;

// Reading procedures over file data for a decoding channel; each channel reads at its own place.
audio::FileProcs FileDataProcs(const Ref<IFileData>& data);

// Adds a playing source to a mixer of the library; a failed add is logged with its item.
void AddToMixerLogged(const Ref<IInstanceData>& instance, const Ref<IPlaylistItem>& item, audio::Mixer& mixer,
                      const std::shared_ptr<audio::Channel>& channel, uint32_t flags, const std::vector<float>& matrix);
// Adds a playing source to the mixer and reports it active; a failed add is logged with its item.
void PlugIntoMixer(const Ref<IInstanceData>& instance, const Ref<IPlaylistItem>& item, IBassMixer& mixer,
                   const std::shared_ptr<audio::Channel>& channel, uint32_t flags, const std::vector<float>& matrix);

// The library's flag for a channel that a mixer pulls (a client stream asked of stream data).
inline constexpr uint32_t BASS_STREAM_DECODE = 0x200000;

class TBassMixCueableSource : public TBaseBassCueableSource {
public:
  TBassMixCueableSource(Ref<IInstanceData> instance, Ref<IPlaylistItem> item, QString playbackDeviceID,
                        Ref<IBassMixer> mixer);
  ~TBassMixCueableSource() override;

  // A local path, or an "http:", "https:" or "ftp:" address; anything else is "Invalid file
  // location type".
  template <class Source = TBassMixCueableSource>
  static Ref<Source> CreateFromURL(const Ref<IInstanceData>& instance, const Ref<IPlaylistItem>& item,
                                   const QString& playbackDeviceID, const QString& url, const Ref<IBassMixer>& mixer) {
    auto source = CreateObject<Source>(instance, item, playbackDeviceID, mixer);
    source->OpenURL(url);
    return source;
  }
  template <class Source = TBassMixCueableSource>
  static Ref<Source> CreateFromFileData(const Ref<IInstanceData>& instance, const Ref<IPlaylistItem>& item,
                                        const QString& playbackDeviceID, const Ref<IFileData>& data,
                                        const Ref<IBassMixer>& mixer) {
    auto source = CreateObject<Source>(instance, item, playbackDeviceID, mixer);
    source->OpenFileData(data);
    return source;
  }

  bool GetIsPlaying() override;
  bool CanChangeDevices(const TPlaybackDeviceArray& devices) override;
  void ChangeDevices(const TPlaybackDeviceArray& devices) override;
  // Prepares this source's start at `previous`'s start-next point: in the device's mixer,
  // waiting, so that it begins at the point's very frame when the point's sync fires ahead of
  // the device (real time only), whatever the messages that then start it take. Start() finds it
  // begun and keeps it; without such a sync Start() begins it as it would have. False (nothing
  // prepared) unless both play in the same real-time mixer, this one neither playing nor
  // prepared, `previous` playing.
  bool ArmStartAfter(const Ref<IAudioSource>& previous) override;
  // Takes a prepared start back, unless the device's mixer has committed it (rendered the block
  // that holds the point, or Start() took it): true when taken back (it was never heard and
  // stands where it was prepared), false when committed (it plays from the point, and Start()
  // takes the play as it is). The caller that gets false must treat the item as started at the
  // point.
  bool DisarmStart() override;
  bool IsStartArmed() override;
  bool IsStartCommitted() override;
  bool HoldStartsUntil(TTimeValue secondsAhead, TTimeValue maxAhead) override;
  // Tests and diagnostics.
  bool PluggedIn();
  Ref<IBassMixer> Mixer();

protected:
  void OpenURL(const QString& url);
  void OpenFileData(const Ref<IFileData>& data);
  void PrepareChannel() override;
  void DoStart() override;
  void DoPause() override;
  void DoStop() override;
  void EndOfFadeCallback() override;
  void DoFadeOut(TTimeValue seconds) override;
  // The output frames of the device's mixer the play was mixed into, counted by the mixer: the
  // end of a file or a fade is handled after it is heard, and the play is heard to there only.
  TTimeValue DoGetHeardDuration() override;
  int64_t ChannelPositionBytes() override;
  void SetChannelPositionBytes(int64_t bytes) override;

  void PlugIn();
  void Unplug();
  // What the mixer has mixed of the source since it was last plugged in, up to the end of a
  // running fade-out (the source stays in the mix, silent, until that end is handled).
  double PluggedInHeardSeconds();
  // The mixer's SourceMixedFrames and the mixer's rate; -1 when not in the mixer.
  int64_t MixedFrames(int& rate);

  Ref<IBassMixer> fMixer;
  bool fPluggedIn = false;
  // A prepared start (ArmStartAfter): the gate this source waits behind and the previous
  // source's callback info that opens it.
  std::shared_ptr<audio::StartGate> fGate;
  std::shared_ptr<TBassCallbackInfo> fGateOpener;
  // Heard in the earlier plug-ins of the play (pauses, device changes); the mixed frames at which
  // the running fade-out ends, -1 when none.
  double fHeardBefore = 0;
  int64_t fFadeEndMixed = -1;
  bool fFadeEnded = false;  // its end is being handled
  uint32_t fFlags = 0;
  uint32_t fMatrixFlags = 0;
  std::vector<float> fMatrix;
};

// With tempo and pitch: files of at most two channels play through a tempo stage; wider ones play
// without.
class TBassFxMixCueableSource : public TBassMixCueableSource {
public:
  using TBassMixCueableSource::TBassMixCueableSource;
  // Whether the channel is a tempo stage (tests and diagnostics).
  bool HasTempoControl();

protected:
  void PrepareChannel() override;
  void DoSetTempo() override;
  void DoSetPitch() override;
};

class TBaseBassStreamDataSource : public TBaseBassSource {
public:
  // timeout: seconds; -1 ends at the first loss of the connection, 0 never.
  TBaseBassStreamDataSource(Ref<IInstanceData> instance, Ref<IPlaylistItem> item, QString playbackDeviceID,
                            Ref<IBassStreamData> streamData, int timeout, TTimeValue delay, TTimeValue fadeIn);
  ~TBaseBassStreamDataSource() override;

  TAudioSourceCapabilities GetCapabilities() override;

protected:
  void PrepareChannel() override;
  QString DoGetDynamicTitle() override;
  void DoStart() override;
  void DoPause() override;
  void DoStop() override;
  void EndOfFadeCallback() override;
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  virtual void DoActivate() {}
  virtual void DoDeactivate() {}
  // Mutes at once and goes inactive (pause, stop, destruction).
  void Deactivate();
  // Hands the client stream back to the stream data (destructors).
  void ReleaseStream();

  Ref<IBassStreamData> fStreamData;
  int fTimeout;
  double fDelay, fFadeIn;
  bool fIsActive = false;
  bool fTimeoutSent = false;
};

class TBassMixStreamDataSource : public TBaseBassStreamDataSource {
public:
  TBassMixStreamDataSource(Ref<IInstanceData> instance, Ref<IPlaylistItem> item, QString playbackDeviceID,
                           Ref<IBassStreamData> streamData, int timeout, TTimeValue delay, TTimeValue fadeIn,
                           Ref<IBassMixer> mixer);
  ~TBassMixStreamDataSource() override;
  // Takes a client stream and mixes it in, silent.
  static Ref<TBassMixStreamDataSource> Create(const Ref<IInstanceData>& instance, const Ref<IPlaylistItem>& item,
                                              const QString& playbackDeviceID, const Ref<IBassStreamData>& streamData,
                                              int timeout, TTimeValue delay, TTimeValue fadeIn,
                                              const Ref<IBassMixer>& mixer);

  bool CanChangeDevices(const TPlaybackDeviceArray& devices) override;
  void ChangeDevices(const TPlaybackDeviceArray& devices) override;
  Ref<IBassMixer> Mixer();

protected:
  void DoActivate() override;
  void DoDeactivate() override;

private:
  void Open();
  Ref<IBassMixer> fMixer;
  uint32_t fMatrixFlags = 0;
  std::vector<float> fMatrix;
};

}  // namespace velora
