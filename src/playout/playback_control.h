// The playback control of one on-air playlist: the playlist itself (items, entry records, times,
// history) together with its players, the items' prebuffered sources, the automation state and
// the rules that decide what plays next.
//
// Nothing here runs on a timer of its own: whenever the list, a player or a background source
// changes, the outermost update bracket ends in DoUpdate, which re-runs the rules until none
// fires. Two worker threads add the time-driven events (a clock-correction change, a due fixed
// time, the once-a-second refresh while automation runs) and build the sources of the next items
// ahead of time. Playlist and players share one lock, so a rule sees list and players in one
// consistent state.
//
// The work is split by concern: playback_control.cpp (data, settings, list hooks),
// _players.cpp (player handlers, loading, detached playback), _rules.cpp (the evaluation and the
// assist rules), _automation.cpp, _threads.cpp, _commands.cpp (messages and text commands).
#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <vector>

#include "application/playout_options.h"
#include "framework/threads.h"
#include "model/playlist.h"
#include "model/playout_instance.h"
#include "playout/ordinary_player_control.h"
#include "playout/source_control.h"

namespace velora {

// Where an entry stands with the players.
VELORA_ENUM(TPlaybackState, "pbs", (pbsNone, pbsBuffered, pbsPlaying, pbsPaused, pbsFading, pbsEOF, pbsError), ())

// The options a playlist starts with (member n at bit n).
inline constexpr TPlaybackControlOptions kDefaultPlaybackControlOptions = TPlaybackControlOptions::FromBits(0x0C8F);

// Change flags of a playback control, beside those of the playlist.
inline constexpr uint32_t cdAutomationSwitched = 1;
inline constexpr uint32_t cdAutomationPlaying = 2;
inline constexpr uint32_t cdPlayerCount = 32;
inline constexpr uint32_t cdPlaybackOptions = 64;

inline const QString MSG_PLAYBACKCONTROL_AUTOMATIONON = QStringLiteral("PLAYBACKCONTROL_AUTOMATIONON");
inline const QString MSG_PLAYBACKCONTROL_AUTOMATIONOFF = QStringLiteral("PLAYBACKCONTROL_AUTOMATIONOFF");
inline const QString MSG_PLAYBACKCONTROL_PLAYLISTEMPTY = QStringLiteral("PLAYBACKCONTROL_PLAYLISTEMPTY");
// The warning logged when playlist iIndex in automation has nothing left to play.
QString PlaylistEmptyText(int iIndex);
// Asks a playback control to play the item (first value) without a player.
inline const QString MSG_PLAY_DETACHED = QStringLiteral("PLAY_DETACHED");

// The record of an entry in a playback control: the entry's prebuffered on-air source control.
class IPlaybackControlItemMetadata : public virtual IPlaylistItemMetadata {
public:
  static constexpr const char* IID = "{6B0E2F7D-93A4-4C1E-8F25-D1A7C3E94B80}";
  virtual Ref<ISourceControl> GetSourceControl() = 0;
  virtual void SetSourceControl(const Ref<ISourceControl>& iValue) = 0;
};

class TPlaybackControlItemMetadata : public TPlaylistItemMetadata, public virtual IPlaybackControlItemMetadata {
public:
  using TPlaylistItemMetadata::TPlaylistItemMetadata;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  Ref<ISourceControl> GetSourceControl() override { return GetLocked(fSourceControl); }
  // A different control sets change flag 1.
  void SetSourceControl(const Ref<ISourceControl>& iValue) override { SetLocked(fSourceControl, iValue, 1); }

private:
  Ref<ISourceControl> fSourceControl;
};

class TPlaybackControl : public TPlaylist, public virtual IPlaybackControl {
public:
  TPlaybackControl(Ref<IInstanceData> instance, int iIndex);
  ~TPlaybackControl() override;
  // Players, settings and threads: the construction steps that need the finished object.
  void AfterConstruction() override;

  // Playlist iIndex (from 0) of the instance, with its players, settings, message thread and
  // threads; ready to use when it returns.
  static Ref<TPlaybackControl> Create(Ref<IInstanceData> instance, int iIndex);
  // Stops the threads and releases players and background sources (the instance calls it before
  // it lets the object go, so that no worker holds it any more).
  void Finalize();

  // --- data, players and options ---
  int GetIndex() { return fIndex; }
  int GetPlayerCount();
  void SetPlayerCount(int iValue);
  // ERangeError outside 0 .. count-1.
  Ref<TOrdinaryPlayerControl> GetPlayer(int iIndex);
  // The first player holding the item; -1 for none.
  int GetPlayerOfItem(const Ref<IPlaylistItem>& iItem);
  bool IsPlaying() override;
  int GetMaxHistoryCount() { return GetLocked(fMaxHistoryCount); }
  void SetMaxHistoryCount(int iValue) { SetLocked(fMaxHistoryCount, iValue, cdPlaybackOptions); }
  TTimeValue GetRemainingDuration() { return GetLocked(fRemainingDuration); }
  TPlaybackControlOptions GetOptions();
  void SetOptions(TPlaybackControlOptions iValue);
  int GetNextIndex() override;
  void SetItemState(const Ref<IPlaylistItem>& iItem, TPlaylistItemState iState);
  void SkipTo(const Ref<IPlaylistItem>& iItem);
  void RecycleFrom(const Ref<IPlaylistItem>& iItem);
  void UnpackEmbeddedPlaylist(const Ref<IPlaylistItem>& iItem);
  void GetItemPlaybackState(int iIndex, TPlaybackState& oState, int& oPlayerIndex, TTimeValue& oPosition);
  Ref<ISourceControl> GetSourceControl(int iIndex);
  Ref<IPlaybackControlItemMetadata> GetActivePlaylistItemMetadata(int iIndex);
  double GetGracePeriod() { return GetLocked(fGracePeriod); }
  int GetPrebufferCount() { return GetLocked(fPrebufferCount); }
  // The source controls still sounding without a player (tests and diagnostics).
  std::vector<Ref<ISourceControl>> GetBackgroundSourceControls() { return GetLocked(fBackgroundSourceControls); }

  // --- players (playback_control_players.cpp) ---
  bool PlayerAutoLoad(const Ref<TOrdinaryPlayerControl>& iPlayer, bool iAsync);
  void AssistNext();
  void SwapPlayers(int iPlayer1, int iPlayer2);
  void PlayItemDetached(const Ref<IPlaylistItem>& iItem, const TPlaybackDeviceArray& iDevices);
  void ReleaseBackgroundSources();

  // --- automation (playback_control_automation.cpp) ---
  bool GetAutomation() override { return GetLocked(fAutomation); }
  void SetAutomation(bool iValue) override;
  bool GetAutomationPlaying() { return GetLocked(fAutomationPlaying); }
  void AutomationPlay() override;
  void AutomationStop() override;
  void AutomationNext() override;
  void AutomationForceNext();
  void AutomationBreak();
  void AutomationJump(const Ref<IPlaylistItem>& iItem);
  void AutomationJumpSoft(const Ref<IPlaylistItem>& iItem);
  int GetAutomationPlayer() { return GetLocked(fAutomationPlayer); }

  // --- commands (playback_control_commands.cpp) ---
  void ExecuteCommandString(const QString& iText);

protected:
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override;
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  void DoUpdate() override;

  void BeforeInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) override;
  void AfterInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) override;
  void CanRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index, bool clearing,
                 bool& allow) override;
  void AfterRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index, bool clearing) override;
  void BeforeMove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int oldIndex, int newIndex) override;
  void CreateMetadata(const Ref<IInterface>& item, Ref<IInterface>& metadata) override;

  TItemPlaybackInfo GetItemPlaybackInfo(int index) override;
  TBacktimingOptions GetTimeCalculationFlags() override;
  TDateTime GetTimeBase() override;
  bool IsSkippedInTiming(const Ref<IPlaylistItem>& item) override;

private:
  using TPlayer = Ref<TOrdinaryPlayerControl>;

  // The search filter of automatic loading and automation.
  struct TItemFilter {
    TPlaylistItemCapabilities capabilities;
    TPlaylistItemTypes itemTypes;
    bool anyType = true;
    TPlaylistItemOptions excludedOptions;
    TPlaylistItemStatusFlags excludedStatusFlags;
  };

  IInstanceServices* Services() const;
  // The instance's corrected current time (FakeNow) to the clock's own precision: FakeNow counts
  // whole milliseconds, and a fixed time must be met on its sample, not up to a millisecond late.
  TDateTime ExactNow() const;
  void ReadSettings();
  void LogLine(TLogCategory iCategory, const QString& iText);

  // Entry helpers (the lock is held).
  int DoIndexOf(const Ref<IPlaylistItem>& iItem);
  Ref<IPlaybackControlItemMetadata> DoMetadataOf(int index) const;
  Ref<IPlaybackControlItemMetadata> DoMetadataOfItem(const Ref<IPlaylistItem>& iItem);
  TPlaylistItemState DoStateOf(const Ref<IPlaylistItem>& iItem);
  void DoSetState(const Ref<IPlaylistItem>& iItem, TPlaylistItemState iState);
  bool DoCanRemove(int index);
  Ref<ISourceControl> DoPrebuffered(const Ref<IPlaylistItem>& iItem);
  bool IsFinished(int index) const;
  void CloseAutomaticPlayersFrom(int index);
  int DoPlayerOfItem(const Ref<IPlaylistItem>& iItem, bool iLast = false);
  TPlaybackDeviceArray DevicesOfPlayer(int iPlayer);

  // Players (playback_control_players.cpp).
  void InstallHandlers(const TPlayer& iPlayer);
  void OnPlayerCommand(IPlayerControl* iSender, TPlayerCommand iCommand);
  void OnCanOpen(IPlayerControl* iSender, const Ref<IPlaylistItem>& iItem, bool& ioAccept);
  void OnOpen(IPlayerControl* iSender, const Ref<IPlaylistItem>& iItem, const Ref<IPlaylistItemMetadata>& iMetadata);
  TPlayer PlayerOf(IPlayerControl* iSender);
  Ref<IPlaylistItem> FindItem(const TItemFilter& iFilter);
  void MarkStarted(const Ref<IPlaylistItem>& iItem);
  void AddBackgroundSourceControl(const Ref<ISourceControl>& iControl);
  void PlayDetachedCopy(const Ref<IPlaylistItem>& iItem, int iPlayer);
  void OpenInPlayer(const TPlayer& iPlayer, const Ref<IPlaylistItem>& iItem, bool iAsync);
  void RunNonPlayable(const Ref<IPlaylistItem>& iItem);

  // Rules (playback_control_rules.cpp).
  void RecomputeLinkFlags();
  bool RuleUnpackEmbedded();
  void RulePlayerEndStates();
  bool LinkedItemStart(int iPlayer);
  bool RuleUpdateLinks();
  bool RuleAutoLoad();
  bool RuleRepeat();
  bool RuleNonPlayables();
  bool RuleCleanUpHistory();
  void MarkNextPlayer();
  // In automation, the player the automation step will start when the one carrying the programme
  // reaches its start-next point has that start prepared in the device's mixer, so that it
  // begins at the point's frame however late the point's messages arrive; every other prepared
  // start is taken back.
  void PrepareNextStart();
  // The player automation starts at `carrier`'s start-next point as things stand, or null.
  TPlayer StartNextFollower(TPlayer& carrier);
  // Before the playlist changes its mind about the next start (a command, an edit, a rule): a
  // prepared start is taken back if the device's mixer has not begun it yet, else the item is
  // started as the point's messages would start it (TakePreparedStart), so that what is heard
  // and what the playlist says never part and the item never starts twice.
  void SettlePreparedStart();
  // Settles the prepared start in `player`: taken back, or TakePreparedStart when the mixer began
  // it.
  void SettlePreparedStartOf(const TPlayer& player);
  // The mixer has begun the prepared start in `player` at the point: the point is passed for the
  // playlist (its marker), the automation step starts the item (played state, history, the
  // start's messages) and the command that follows applies to it as to any playing item.
  void TakePreparedStart(const TPlayer& player);
  // Starts the mixer has committed meanwhile are taken at once (the point's messages may lag).
  void TakeCommittedStarts();
  void HandOverRecycled();
  void DropEndedBackgroundSources();
  // The playlist's next fixed time when its block must start at that moment (the update thread
  // wakes for it); -1 when there is none or the block only follows the entry above.
  TDateTime DueFixedTime();

  // Automation (playback_control_automation.cpp).
  bool RuleCloseFinishedPlayers();
  bool AutomationStep();
  void LoadAutomationPlayers();
  void FadeOutAll(const Ref<IPlaylistItem>& iItem, int iExceptPlayer);
  void DoAutomationJump(const Ref<IPlaylistItem>& iItem, bool iNext);
  void DoAutomationNext();

  // Threads (playback_control_threads.cpp).
  void StartThreads();
  // `iCorrection`: the time correction when the control started.
  void UpdateThreadBody(TThreadControl& iThread, TDateTime iCorrection);
  void PrebufferThreadBody(TThreadControl& iThread);
  // How long the update thread may sleep: 100 ms, or less up to the next fixed time.
  int64_t UpdateWaitNanoseconds();
  void StopThreads();
  void WakeUpdateThread();

  const int fIndex;
  Ref<IPlaylist> fToRecycleBin;
  // The entries that were link slaves at the last evaluation.
  std::vector<Ref<IPlaylistItem>> fLinkSlaveItems;
  std::vector<TPlayer> fPlayer;
  std::vector<Ref<ISourceControl>> fBackgroundSourceControls;
  bool fAutomation = false;
  bool fAutomationPlaying = false;
  TPlaybackControlOptions fOptions = kDefaultPlaybackControlOptions;
  bool fPlaylistEmptySent = false;
  bool fEmbeddedPlaylistsCheck = false;
  QString fFirstPlayerDeviceID;
  int fMaxHistoryCount = 0;
  double fGracePeriod = 0;
  bool fForceNext = false;
  // The source whose start-next point the prepared start follows (PrepareNextStart).
  std::weak_ptr<IAudioSource> fPreparedAfter;
  int fAutomationPlayer = -1;
  int fIgnoreOverflowCount = 0;
  int fPrebufferCount = 5;
  // A fixed start due within half a second waits for this moment (FakeNow days; -1 none): the
  // update thread wakes at it and re-evaluates, so the wait never holds the lock.
  TDateTime fFixedStartDue = -1;
  // In real time such a start is told ahead to the device (kFixedStartLead before it, when the
  // update thread wakes at fFixedStartAhead): it begins on the sample of its time however long
  // the start then takes. fFixedStartUnheld: a due time the device could not hold (offline, a
  // device that tells no sample times), which then waits for its moment.
  static const TTimeValue kFixedStartLead;
  TDateTime fFixedStartAhead = -1;
  TDateTime fFixedStartUnheld = -1;
  // The time of the next fixed-time entry, as the update thread reads it without the lock.
  std::atomic<double> fNextFixedTime{-1};
  std::unique_ptr<TSimpleThread> fUpdateThread;
  std::unique_ptr<TSimpleThread> fPrebufferThread;
  std::atomic<bool> fThreadsStopped{false};
  // Wakes the update thread early (a new fixed-start wait, the end); each wake-up from another
  // thread counts as work in flight until the thread has taken it in.
  ClockEvent fUpdateWake;
  std::atomic<int> fUpdateWakeCount{0};
};

}  // namespace velora
