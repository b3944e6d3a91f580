// Audio sources: the playable form of an item. An item's BuildSource makes one for its devices;
// the playout engine starts, pauses, stops and fades it, and the source reports what happens while
// it plays (end of file, end of a fade, cue positions and cue data entries reached) as messages
// to its observers. TBaseAudioSource holds what does not depend on how audio is produced (item,
// device, options, levels, its own cue data, the logging tickets, the start and stop actions, the
// queue of messages to announce); the audio engine derives its real sources from it.
//
// Two sources need no audio library: TSilenceAudioSource, a timeline of a given length driven by a
// thread of its own, and TSlaveAudioSource, such a timeline that drives other sources along.
#pragma once

#include <QString>
#include <memory>
#include <set>
#include <vector>

#include "application/audio_device.h"
#include "application/logger.h"
#include "framework/enum_helpers.h"
#include "framework/threads.h"
#include "framework/time_values.h"
#include "framework/update_object.h"
#include "model/cue_data.h"
#include "model/level_info.h"

namespace velora {

class IPlaylistItem;
class IEnvelope;

VELORA_ENUM(TAudioSourceCapability, "asc", (ascCueable, ascDynamicTitle, ascCueMode, ascLoop), ())
using TAudioSourceCapabilities = TSet<TAudioSourceCapability>;

VELORA_ENUM(TAudioSourceOption, "aso", (asoLogging, asoWorkActionLists, asoLoop, asoWarning), ())
using TAudioSourceOptions = TSet<TAudioSourceOption>;

// Messages a source announces, each with the source's object ID as sender.
inline const QString MSG_AUDIOSOURCE_EOF = QStringLiteral("AUDIOSOURCE_EOF");
inline const QString MSG_AUDIOSOURCE_ENDOFFADE = QStringLiteral("AUDIOSOURCE_ENDOFFADE");
inline const QString MSG_AUDIOSOURCE_CUEDATA_EOFWARNING = QStringLiteral("AUDIOSOURCE_CUEDATA_EOFWARNING");
// One value: the ordinal of the TCuePositionType reached.
inline const QString MSG_AUDIOSOURCE_MARKER = QStringLiteral("AUDIOSOURCE_MARKER");
// The end of an item that hands over at its end (EndStartsNext) is near: in real time the
// decoding has reached it, up to a device period before it is heard, and the device's mixer holds
// the starts made meanwhile until the frame right after the item's last one. The item still plays
// to its end, which "AUDIOSOURCE_EOF" then announces.
inline const QString MSG_AUDIOSOURCE_ENDAHEAD = QStringLiteral("AUDIOSOURCE_ENDAHEAD");

// The audio engine's callbacks reach a source as these messages on the source's own queue:
// "BASS_EOF" ends the file, "BASS_ENDOFFADE" ends a fade, "BASS_CUESYNC" (one value: the object ID
// of the source's cue data entry reached) runs the entry, "BASS_MARKERSYNC" (one value: the
// ordinal of the TCuePositionType reached) announces "AUDIOSOURCE_MARKER".
inline const QString MSG_BASS_EOF = QStringLiteral("BASS_EOF");
inline const QString MSG_BASS_ENDOFFADE = QStringLiteral("BASS_ENDOFFADE");
inline const QString MSG_BASS_CUESYNC = QStringLiteral("BASS_CUESYNC");
inline const QString MSG_BASS_MARKERSYNC = QStringLiteral("BASS_MARKERSYNC");
// One value: the play epoch in which the decoding reached the end (announces "AUDIOSOURCE_ENDAHEAD").
inline const QString MSG_BASS_ENDAHEAD = QStringLiteral("BASS_ENDAHEAD");

// An item with neither a start-next, a cue-out nor a fade-out point (effective positions, 0 or
// less when unset) plays to the end of its file and hands over to the next item there: its end is
// its start-next point.
inline bool EndStartsNext(TTimeValue startNext, TTimeValue cueOut, TTimeValue fadeOut) {
  return startNext <= 0 && cueOut <= 0 && fadeOut <= 0;
}

class IAudioSource : public virtual IUpdateObject {
public:
  static constexpr const char* IID = "{0B8D395B-7B1C-4E20-84C5-7A15853D272B}";
  virtual Ref<IPlaylistItem> GetItem() = 0;
  virtual uint8_t GetRegion() = 0;
  virtual void SetRegion(uint8_t iValue) = 0;
  virtual TAudioSourceCapabilities GetCapabilities() = 0;
  virtual TAudioSourceOptions GetOptions() = 0;
  virtual void SetOptions(TAudioSourceOptions iValue) = 0;
  virtual float GetAmplification() = 0;
  virtual void SetAmplification(float iValue) = 0;
  virtual float GetVolume() = 0;
  virtual void SetVolume(float iValue) = 0;
  virtual bool GetIsPlaying() = 0;
  virtual void Start() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual void FadeOut(TTimeValue iDuration) = 0;
  virtual void Reset() = 0;
  virtual bool CanChangeDevices(const TPlaybackDeviceArray& iDevices) = 0;
  virtual void ChangeDevices(const TPlaybackDeviceArray& iDevices) = 0;
  virtual void SetCueData(const Ref<ICueData>& iValue) = 0;
  virtual TTimeValue GetDuration() = 0;
  virtual TTimeValue GetPosition() = 0;
  virtual void SetPosition(TTimeValue iValue) = 0;
  virtual float GetPitch() = 0;
  virtual void SetPitch(float iValue) = 0;
  virtual float GetTempo() = 0;
  virtual void SetTempo(float iValue) = 0;
  virtual void SetVolumeEnvelope(const Ref<IEnvelope>& iValue) = 0;
  virtual QString GetDynamicTitle() = 0;
  virtual bool IsCueable() = 0;
  virtual bool IsGrowing() = 0;
  virtual void CueModeOn(TTimeValue iPosition) = 0;
  virtual void CueModeOff() = 0;
  // A start prepared ahead of its moment, at `iPrevious`'s start-next point (sources that play
  // in a real-time device mixer; the others prepare nothing). DisarmStart takes it back unless it
  // has begun: false means the source plays from the point.
  virtual bool ArmStartAfter(const Ref<IAudioSource>& iPrevious) = 0;
  virtual bool DisarmStart() = 0;
  virtual bool IsStartArmed() = 0;
  virtual bool IsStartCommitted() = 0;
  // A start due at a known moment (a fixed time; `iSecondsAhead` from now): the device this
  // source plays on begins the starts made from now until then on the sample of that moment, so
  // the start may come early. Only within `iMaxAhead` seconds of it; false (nothing held) when
  // further, when the device cannot tell the sample (offline renders) or the source plays on none.
  virtual bool HoldStartsUntil(TTimeValue iSecondsAhead, TTimeValue iMaxAhead) = 0;
};

// Items that want to hear when a logging source starts playing them.
class INotifyItemStarted : public virtual IInterface {
public:
  static constexpr const char* IID = "{98DC4C2A-3431-428B-BA0A-AF07C4BCFA59}";
  virtual void ItemStarted(const Ref<IAudioSource>& iSource) = 0;
};

class TBaseAudioSource : public TUpdateObject, public virtual IAudioSource {
public:
  TBaseAudioSource(Ref<IInstanceData> instance, Ref<IPlaylistItem> item, QString playbackDeviceID);
  ~TBaseAudioSource() override;
  // Creates the own cue data list and observes it and the item.
  void AfterConstruction() override;

  Ref<IPlaylistItem> GetItem() override { return fItem; }
  uint8_t GetRegion() override { return GetLocked(fRegion); }
  void SetRegion(uint8_t iValue) override { SetLocked(fRegion, iValue); }
  TAudioSourceCapabilities GetCapabilities() override { return {}; }
  TAudioSourceOptions GetOptions() override { return GetLocked(fOptions); }
  void SetOptions(TAudioSourceOptions iValue) override;
  float GetAmplification() override { return GetLocked(fAmplification); }
  void SetAmplification(float iValue) override;
  float GetVolume() override { return GetLocked(fVolume); }
  void SetVolume(float iValue) override;
  bool GetIsPlaying() override;
  void Start() override;
  void Pause() override;
  void Stop() override;
  void FadeOut(TTimeValue iDuration) override;
  void Reset() override;
  bool CanChangeDevices(const TPlaybackDeviceArray&) override { return false; }
  void ChangeDevices(const TPlaybackDeviceArray& iDevices) override;
  void SetCueData(const Ref<ICueData>& iValue) override;
  TTimeValue GetDuration() override;
  TTimeValue GetPosition() override;
  void SetPosition(TTimeValue iValue) override;
  float GetPitch() override { return GetLocked(fPitch); }
  void SetPitch(float iValue) override;
  float GetTempo() override { return GetLocked(fTempo); }
  void SetTempo(float iValue) override;
  void SetVolumeEnvelope(const Ref<IEnvelope>& iValue) override;
  QString GetDynamicTitle() override;
  bool IsCueable() override { return GetCapabilities().Contains(ascCueable); }
  bool IsGrowing() override { return GetLocked(fIsGrowing); }
  void CueModeOn(TTimeValue) override {}
  void CueModeOff() override {}
  bool ArmStartAfter(const Ref<IAudioSource>&) override { return false; }
  bool DisarmStart() override { return true; }
  bool IsStartArmed() override { return false; }
  bool IsStartCommitted() override { return false; }
  bool HoldStartsUntil(TTimeValue, TTimeValue) override { return false; }

  // Announces the queued messages after the change notification, once the lock is released.
  void EndUpdate() override;

  // The source's own cue data (shares the source's lock).
  Ref<ICueData> GetOwnCueData() const { return fCueData; }
  // Reacts to a cue data entry that playback has reached (descendants and the silence timeline
  // call it under the update lock).
  void HandleCueDataItem(const Ref<ICueDataItem>& iEntry);

protected:
  // Where a source stands. A paused source is not a stopped one: its play (the logging ticket,
  // the stop actions still to run) goes on when it is started again.
  enum TPlayState { psStopped, psPlaying, psPaused };

  // The own cue data list; the audio engine's sources make their own kind.
  virtual Ref<TCueData> CreateCueData();
  virtual void DoStart() {}
  virtual void DoPause() {}
  virtual void DoStop() {}
  virtual void DoFadeOut(TTimeValue) {}
  virtual void DoReset();
  virtual void ItemChanged() {}
  virtual void DoSetVolume() {}
  virtual void DoSetAmplification() {}
  virtual void DoSetTempo() {}
  virtual void DoSetPitch() {}
  virtual void DoSetOptions(TAudioSourceOptions iValue) { fOptions = iValue; }
  virtual TTimeValue DoGetDuration();
  virtual TTimeValue DoGetPosition();
  virtual void DoSetPosition(TTimeValue iValue);
  virtual QString DoGetDynamicTitle();
  virtual void DoSetVolumeEnvelope(const Ref<IEnvelope>&) {}
  // The seconds of the play heard so far (the pauses left out), as the device played them;
  // negative when the source cannot tell. The stop reports it to the logging tickets, which
  // otherwise count the clock time from the start to the handling of the stop. Read also just
  // after DoStop, where it is the whole play.
  virtual TTimeValue DoGetHeardDuration() { return -1; }
  // End of file and end of fade (under the update lock): a play still open is stopped and ended
  // once; the message is queued in every case.
  virtual void DoEOF();
  virtual void DoEndOfFade();

  std::unique_ptr<TMessageQueue> CreateMessageQueue() override { return NewDefaultQueue(); }
  void HandleMessage(const Ref<IBaseMessage>& message) override;

  // Releases both logging tickets (which reports the stops), telling them what was heard.
  void LetTicketsGo();
  // Queues a message from this source, announced when the outermost update ends.
  void QueueMessage(const QString& messageType, QVariantList data = {});
  TPlayState PlayState() const { return fState; }

  const Ref<IPlaylistItem> fItem;
  QString fPlaybackDeviceID;
  TAudioSourceOptions fOptions;
  int64_t fStartTime = 0;
  bool fIsGrowing = false;
  std::vector<Ref<IBaseMessage>> fPendingMessages;
  Ref<TCueData> fCueData;
  float fVolume = 0;
  float fAmplification = 0;
  float fTempo = 0;
  float fPitch = 0;
  uint8_t fRegion = 0;
  Ref<ILoggingTicket> fLoggingTicket;
  Ref<ILoggingTicket> fCurrentTrackMarkerLoggingTicket;

private:
  // Ends a play: releases both tickets and runs the stop actions.
  void AfterStop();
  // Releases a ticket, telling it what was heard since `heardAtStart` when the source can tell.
  void LetTicketGo(Ref<ILoggingTicket>& ticket, TTimeValue heardAtStart);
  void EndPlay(const QString& messageType);
  void RunActions(const Ref<IActionList>& iActions);
  Ref<ILogger> Logger() const;

  TPlayState fState = psStopped;
  // DoGetHeardDuration when the current track marker's ticket began.
  TTimeValue fTrackMarkerHeardAtStart = 0;
};

// A timeline of a given length, driven in 5 ms passes by its own thread on the process clock.
class TSilenceAudioSource : public TBaseAudioSource, public virtual ILevelInfo {
public:
  TSilenceAudioSource(Ref<IInstanceData> instance, Ref<IPlaylistItem> item, QString playbackDeviceID,
                      TTimeValue duration);
  ~TSilenceAudioSource() override;
  // Starts the timeline's thread once the object is complete.
  void AfterConstruction() override;

  TAudioSourceCapabilities GetCapabilities() override { return {ascCueable}; }
  bool CanChangeDevices(const TPlaybackDeviceArray&) override { return true; }
  void ChangeDevices(const TPlaybackDeviceArray& iDevices) override;
  void GetLevels(std::vector<float>& oLevels) override;

  // One pass of the timeline, as its thread runs it every 5 ms: position from the clock, the cue
  // positions and cue data entries passed, the end of a fade, the end of the timeline. A pass at
  // the same clock time as the one before finds nothing new, so a caller may run one to be sure
  // the timeline has seen the current time.
  void RunPass();

protected:
  void DoStart() override;
  void DoSetPosition(TTimeValue iValue) override;
  void DoFadeOut(TTimeValue iDuration) override;
  TTimeValue DoGetDuration() override { return fDuration; }
  TTimeValue DoGetPosition() override { return fPosition; }
  // Ends the thread; every destructor on the way calls it before its own members go.
  void StopTimeline();

  double fDuration = 0;
  double fPosition = 0;
  double fLastPosition = -1;  // negative: no markers are looked for in the next pass
  int64_t fVirtualStartTime = 0;
  double fFadeEnd = -1;  // negative: no fade running

private:
  void Pass();
  std::unique_ptr<TSimpleThread> fThread;
};

// A timeline that drives other sources along: it starts, pauses, stops, fades and positions them
// with itself, and ends at its own duration or when every slave has ended.
class TSlaveAudioSource : public TSilenceAudioSource {
public:
  TSlaveAudioSource(Ref<IInstanceData> instance, Ref<IPlaylistItem> item, QString playbackDeviceID,
                    TTimeValue duration, std::vector<Ref<IAudioSource>> slaves);
  TSlaveAudioSource(Ref<IInstanceData> instance, Ref<IPlaylistItem> item, QString playbackDeviceID,
                    TTimeValue duration, Ref<IAudioSource> slave);
  ~TSlaveAudioSource() override;
  void AfterConstruction() override;

  TAudioSourceCapabilities GetCapabilities() override;
  bool CanChangeDevices(const TPlaybackDeviceArray& iDevices) override;
  void ChangeDevices(const TPlaybackDeviceArray& iDevices) override;
  void GetLevels(std::vector<float>& oLevels) override;
  const std::vector<Ref<IAudioSource>>& GetSlaves() const { return fSlaveSources; }

protected:
  void DoStart() override;
  void DoPause() override;
  void DoStop() override;
  void DoFadeOut(TTimeValue iDuration) override;
  void DoSetVolume() override;
  void DoSetOptions(TAudioSourceOptions iValue) override;
  void DoSetPosition(TTimeValue iValue) override;
  QString DoGetDynamicTitle() override;
  void DoEOF() override;
  void DoEndOfFade() override;
  void HandleMessage(const Ref<IBaseMessage>& message) override;

private:
  void StopSlaves();

  std::vector<Ref<IAudioSource>> fSlaveSources;
  std::vector<Ref<ILevelInfo>> fSlaveSourcesLevelInfo;
  // The slaves that reported their end since the last start (by object ID): a slave that reports
  // twice still counts once.
  std::set<TObjectID> fEndedSlaves;
};

}  // namespace velora
