// Source controls: the playout engine's handle on one playing audio source. Each player, cart
// player and pre-listen owns one per item it plays. The control builds the item's source on the
// given devices, starts, pauses, stops and fades it, hands it the item's cue data, amplification,
// tempo, pitch and volume envelope, turns the source's events into its own messages and states,
// and runs the hooks of its kind (the on-air kind writes the start and stop lines of the system
// log, the pre-listen kinds count active pre-listens in the instance).
//
// Events travel as messages only: the source posts to the control's queue, the control posts to
// its observers; it never calls back into its owner.
#pragma once

#include <QString>
#include <cstdint>
#include <limits>
#include <vector>

#include "framework/byte_set.h"
#include "framework/enum_helpers.h"
#include "framework/time_values.h"
#include "framework/update_object.h"
#include "model/audio_source.h"
#include "model/cue_data.h"
#include "model/level_info.h"
#include "model/playlist_item.h"

namespace velora {

class IMultiPlaylist;
class IPlaybackDeviceList;

VELORA_ENUM(TSourceControlState, "scs", (scsStopped, scsPlaying, scsPaused, scsFading, scsEOF), ())
VELORA_ENUM(TSourceControlOption, "sco",
            (scoAutoFadeOut, scoAutoCueOut, scoAutoRewind, scoLoop, scoLogging, scoWorkActionLists), ())
using TSourceControlOptions = TSet<TSourceControlOption>;

inline const QString MSG_SOURCECONTROL_CHANGE = QStringLiteral("SOURCECONTROL_CHANGE");
inline const QString MSG_SOURCECONTROL_FADE = QStringLiteral("SOURCECONTROL_FADE");
inline const QString MSG_SOURCECONTROL_STARTNEXT = QStringLiteral("SOURCECONTROL_STARTNEXT");
// An item that hands over at its end (EndStartsNext) is past that point: its end is near, told
// ahead of being heard (real time), and the next item may start now to follow its last frame.
inline const QString MSG_SOURCECONTROL_ENDAHEAD = QStringLiteral("SOURCECONTROL_ENDAHEAD");
// One value: the seconds played since the last start (double).
inline const QString MSG_SOURCECONTROL_EOF = QStringLiteral("SOURCECONTROL_EOF");
inline const QString MSG_SOURCECONTROL_EOFWARNING = QStringLiteral("SOURCECONTROL_EOFWARNING");
// The item and the marker's TCuePositionType ordinal.
inline const QString MSG_ONAIRSOURCECONTROL_MARKER = QStringLiteral("ONAIRSOURCECONTROL_MARKER");
// The item and the instance's count after the change.
inline const QString MSG_PFLSOURCECONTROL_START = QStringLiteral("PFLSOURCECONTROL_START");
inline const QString MSG_PFLSOURCECONTROL_STOP = QStringLiteral("PFLSOURCECONTROL_STOP");
inline const QString MSG_EXTPFLSOURCECONTROL_START = QStringLiteral("EXTPFLSOURCECONTROL_START");
inline const QString MSG_EXTPFLSOURCECONTROL_STOP = QStringLiteral("EXTPFLSOURCECONTROL_STOP");

// The cue data entry that carries the end-of-file warning into a source's cue data; the source
// announces "AUDIOSOURCE_CUEDATA_EOFWARNING" when playback reaches it.
class TEOFWarningCueDataItem : public TBaseCueDataItem, public virtual IEOFWarningCueDataItem {
public:
  using TBaseCueDataItem::TBaseCueDataItem;
};

class ISourceControl : public virtual IUpdateObject {
public:
  static constexpr const char* IID = "{7A0C51E2-64B8-4E1B-9C3F-5D2E8A41B7C6}";
  virtual Ref<IPlaylistItem> GetItem() = 0;
  virtual Ref<IAudioSource> GetSource() = 0;
  virtual bool IsCueable() = 0;
  virtual bool IsPlaying() = 0;
  virtual TTimeValue GetDuration() = 0;
  virtual TTimeValue GetPosition() = 0;
  virtual void SetPosition(TTimeValue iValue) = 0;
  virtual TSourceControlState GetState() = 0;
  virtual TSourceControlOptions GetOptions() = 0;
  virtual void SetOptions(TSourceControlOptions iValue) = 0;
  virtual TDateTime GetStartTime() = 0;
  virtual TTimeValue GetStartPosition() = 0;
  virtual int64_t GetStartTickCount() = 0;
  virtual float GetVolume() = 0;
  virtual void SetVolume(float iValue) = 0;
  virtual TTimeValue GetEOFWarning() = 0;
  virtual void SetEOFWarning(TTimeValue iValue) = 0;
  virtual TTimeValue GetFadeDuration() = 0;
  virtual void SetFadeDuration(TTimeValue iValue) = 0;
  virtual TTimeValue GetPlaybackDuration() = 0;
  // Past the start-next point; for an item that hands over at its end (EndStartsNext), once that
  // end is told ahead (MSG_SOURCECONTROL_ENDAHEAD) until the play moves.
  virtual bool IsAfterStartNext() = 0;
  // The start-next point is passed now, as its marker would tell (once: the marker's own message,
  // when it comes, tells nothing more). For a next item whose start the device's mixer has begun
  // at the point before the marker's message arrived.
  virtual void PassStartNext() = 0;
  virtual bool IsAfterEOFWarning() = 0;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual void FadeOut() = 0;
  // Jumps to iDuration seconds before the item's end and plays; a negative duration takes the
  // instance's end-monitor duration.
  virtual void EndMon(TTimeValue iDuration) = 0;
  // The source's levels; empty when it measures none.
  virtual void GetLevels(std::vector<float>& oLevels) = 0;
};

class TBaseSourceControl : public TUpdateObject, public virtual ISourceControl {
public:
  // Builds the item's source on the devices (the item's BuildSource); its failure is raised.
  TBaseSourceControl(Ref<IInstanceData> instance, Ref<IPlaylistItem> item, TPlaybackDeviceArray devices);
  // One source over several regions: the control's item is a new silence item, the source is the
  // device's multi-item source for iItem (the region-device list is not used).
  TBaseSourceControl(Ref<IInstanceData> instance, Ref<IPlaylistItem> item, Ref<IMultiPlaylist> items,
                     TSetOfByte regions, Ref<IPlaybackDevice> device, Ref<IPlaybackDeviceList> regionDevices);
  ~TBaseSourceControl() override;
  // Builds the source, observes item and source, sets the kind's options and the item's settings.
  void AfterConstruction() override;

  // CreateObject with the kind's construction step.
  template <class T>
  static Ref<T> Create(Ref<IInstanceData> instance, Ref<IPlaylistItem> item, TPlaybackDeviceArray devices) {
    return CreateObject<T>(std::move(instance), std::move(item), std::move(devices));
  }

  Ref<IPlaylistItem> GetItem() override { return fItem; }
  Ref<IAudioSource> GetSource() override { return fSource; }
  bool IsCueable() override { return fIsCueable; }
  bool IsPlaying() override;
  TTimeValue GetDuration() override { return GetLocked(fDuration); }
  TTimeValue GetPosition() override;
  void SetPosition(TTimeValue iValue) override;
  TSourceControlState GetState() override { return GetLocked(fState); }
  TSourceControlOptions GetOptions() override { return GetLocked(fOptions); }
  void SetOptions(TSourceControlOptions iValue) override;
  TDateTime GetStartTime() override { return GetLocked(fStartTime); }
  TTimeValue GetStartPosition() override { return GetLocked(fStartPosition); }
  int64_t GetStartTickCount() override { return GetLocked(fStartTickCount); }
  float GetVolume() override { return GetLocked(fVolume); }
  void SetVolume(float iValue) override;
  TTimeValue GetEOFWarning() override { return GetLocked(fEOFWarning); }
  void SetEOFWarning(TTimeValue iValue) override;
  TTimeValue GetFadeDuration() override { return GetLocked(fFadeDuration); }
  void SetFadeDuration(TTimeValue iValue) override;
  TTimeValue GetPlaybackDuration() override;
  bool IsAfterStartNext() override { return GetLocked(fAfterStartNext); }
  void PassStartNext() override;
  bool IsAfterEOFWarning() override;
  void Play() override;
  void Pause() override;
  void Stop() override;
  void FadeOut() override;
  void EndMon(TTimeValue iDuration) override;
  void GetLevels(std::vector<float>& oLevels) override;

  // Where the warning begins in the source (tests and diagnostics).
  TTimeValue GetEOFWarningPosition() { return GetLocked(fEOFWarningPosition); }

protected:
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override { return NewDefaultQueue(); }
  void HandleMessage(const Ref<IBaseMessage>& message) override;

  // The kind's option set, at construction.
  virtual void InitializeOptions() {}
  // Runs at each Play that starts the source.
  virtual void DoPlay() {}
  // Runs whenever the control leaves scsPlaying or scsFading.
  virtual void DoStop() {}
  virtual void HandleMarker(TCuePositionType iType);

  // The services of the instance; nullptr without them.
  IInstanceServices* Services() const;
  // Seconds since the last start.
  TTimeValue ElapsedSinceStart() const;
  // Posts a message of the control to its observers and as a broadcast.
  void PostMessage(const QString& iType, QVariantList iData = {});

  Ref<IAudioSource> fSource;
  Ref<ILevelInfo> fSourceLevelInfo;
  Ref<IPlaylistItem> fItem;
  bool fIsCueable = false;
  TSourceControlState fState = scsStopped;
  TSourceControlOptions fOptions;
  TTimeValue fEOFWarning = 0;
  TTimeValue fEOFWarningPosition = 0;
  // The item's cue-in when its settings were last applied; NaN before the first time.
  TTimeValue fAppliedCueIn = std::numeric_limits<TTimeValue>::quiet_NaN();
  Ref<TEOFWarningCueDataItem> fEOFWarningCueDataItem;
  TTimeValue fDuration = 0;
  TDateTime fStartTime = 0;
  TTimeValue fStartPosition = 0;
  int64_t fStartTickCount = 0;
  float fVolume = 0;
  bool fAfterStartNext = false;
  bool fEndToldAhead = false;  // fAfterStartNext set by the end told ahead
  TTimeValue fFadeDuration = 0;
  // The stop hook of a control destroyed while playing has run (by the most derived kind).
  bool fStopHookDone = false;

private:
  void ApplyItemSettings();
  void StartFade(bool iManual);
  void SetState(TSourceControlState iValue);
  void HandleSourceEOF();
  void HandleEndAhead();
  void HandleEndOfFade();
  void RestartLoop();
  // The end of the item by the source or a marker: the EOF message, then stop or pause at the end.
  void EndOfItem(bool iPauseSource);
  bool LoopsHere();

  // How the source is built (one of the two constructors).
  TPlaybackDeviceArray fBuildDevices;
  Ref<IPlaylistItem> fBuildItem;
  Ref<IMultiPlaylist> fBuildItems;
  TSetOfByte fBuildRegions;
  bool fMulti = false;
  bool fObserving = false;
};

// The on-air kind: ends at the cue-out marker, runs the item's actions, logs its start and stop.
class TOnAirSourceControl : public TBaseSourceControl {
public:
  using TBaseSourceControl::TBaseSourceControl;
  ~TOnAirSourceControl() override;

protected:
  void InitializeOptions() override;
  void DoPlay() override;
  void DoStop() override;
  void HandleMarker(TCuePositionType iType) override;
};

// The pre-listen kind: rewinds at its end and counts the instance's active pre-listens.
class TPFLSourceControl : public TBaseSourceControl {
public:
  using TBaseSourceControl::TBaseSourceControl;
  ~TPFLSourceControl() override;

protected:
  void InitializeOptions() override;
  void DoPlay() override;
  void DoStop() override;
};

// The extra pre-listen window's kind: counts in both pre-listen counters.
class TExtPFLSourceControl : public TPFLSourceControl {
public:
  using TPFLSourceControl::TPFLSourceControl;
  ~TExtPFLSourceControl() override;

protected:
  void DoPlay() override;
  void DoStop() override;
};

// The cart wall's voice-track kind: fades at the fade-out marker, ends at cue-out and rewinds.
class TCartwallVTSourceControl : public TBaseSourceControl {
public:
  using TBaseSourceControl::TBaseSourceControl;

protected:
  void InitializeOptions() override;
};

// The voice-track recorder's player kind: the base behaviour; the recorder sets its options.
class TVTPlayerSourceControl : public TBaseSourceControl {
public:
  using TBaseSourceControl::TBaseSourceControl;
};

}  // namespace velora
