// A player: at most one playlist item with its on-air source control and, on demand, a pre-listen
// source control. The player walks through its states and announces every change as a message;
// it never decides what to play. A player that plays on a sound card that goes away (its sound
// server stopped) stops and goes to psError with the reason, so that its owner moves on. Its owner (the playback control of a playlist) installs three
// handlers (command, can-open, open) through which every user-level request passes, and acts
// through the Do... operations.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "application/audio_device.h"
#include "application/playout_options.h"
#include "framework/color.h"
#include "framework/command_words.h"
#include "framework/update_object.h"
#include "model/item_metadata.h"
#include "model/level_info.h"
#include "model/playlist_item.h"
#include "playout/player_types.h"
#include "playout/source_control.h"

namespace velora {

inline const QString MSG_PLAYERCONTROL_STATECHANGE = QStringLiteral("PLAYERCONTROL_STATECHANGE");
inline const QString MSG_PLAYERCONTROL_START = QStringLiteral("PLAYERCONTROL_START");
inline const QString MSG_PLAYERCONTROL_STOP = QStringLiteral("PLAYERCONTROL_STOP");
inline const QString MSG_PLAYERCONTROL_EOFWARNING = QStringLiteral("PLAYERCONTROL_EOFWARNING");
inline const QString MSG_PLAYERCONTROL_PFLON = QStringLiteral("PLAYERCONTROL_PFLON");
inline const QString MSG_PLAYERCONTROL_PFLOFF = QStringLiteral("PLAYERCONTROL_PFLOFF");
inline const QString MSG_PLAYERCONTROL_CHANGE = QStringLiteral("PLAYERCONTROL_CHANGE");
inline const QString MSG_PLAYERCONTROL_ITEMCHANGE = QStringLiteral("PLAYERCONTROL_ITEMCHANGE");
inline const QString MSG_PLAYERCONTROL_BUILDREADY = QStringLiteral("PLAYERCONTROL_BUILDREADY");
inline const QString MSG_LEVELINFO_CHANGE = QStringLiteral("LEVELINFO_CHANGE");

// The default options of a player (member n at bit n).
inline constexpr TPlayerControlOptions kDefaultPlayerControlOptions = TPlayerControlOptions::FromBits(0x258E9);

// Change flags of a player.
inline constexpr uint32_t cdPlayerState = 1;    // state, caption, colour, next flag
inline constexpr uint32_t cdPlayerVolume = 2;   // volume
inline constexpr uint32_t cdPlayerOptions = 8;  // options, auto fade out
inline constexpr uint32_t cdPlayerLevels = 16;  // the sources behind the level readings changed

class IPlayerControl;

// One locker per distinct device: a device shared by several regions is held open once.
std::vector<Ref<IInterface>> LockersFor(const TPlaybackDeviceArray& devices);

using TPlayerCommandHandler = std::function<void(IPlayerControl* iSender, TPlayerCommand iCommand)>;
using TPlayerCanOpenHandler =
    std::function<void(IPlayerControl* iSender, const Ref<IPlaylistItem>& iItem, bool& ioAccept)>;
using TPlayerOpenHandler =
    std::function<void(IPlayerControl* iSender, const Ref<IPlaylistItem>& iItem,
                       const Ref<ISourceControl>& iSourceControl, const Ref<IPlaylistItemMetadata>& iMetadata)>;

class IPlayerControl : public virtual IUpdateObject {
public:
  static constexpr const char* IID = "{C3E6B0A4-2F71-4D59-8A1E-7B94D2C05F38}";
  virtual TPlayerState GetState() = 0;
  virtual Ref<IPlaylistItem> GetItem() = 0;
  virtual QString GetCaption() = 0;
  virtual void SetCaption(const QString& iValue) = 0;
  virtual TColor GetColor() = 0;
  virtual void SetColor(TColor iValue) = 0;
  virtual bool GetPFL() = 0;
  virtual void SetPFL(bool iValue) = 0;
  virtual TTimeValue GetPosition() = 0;
  virtual bool GetIsNext() = 0;
  virtual void SetIsNext(bool iValue) = 0;
  virtual bool GetAutoFadeOut() = 0;
  virtual void SetAutoFadeOut(bool iValue) = 0;
  virtual int GetIndex() = 0;
  virtual int GetPlaybackControlIndex() = 0;
  virtual QString GetCommandID() = 0;
  virtual QString GetDeviceConfigID() = 0;
  virtual Ref<IAudioSource> GetSource() = 0;
  virtual Ref<ISourceControl> GetOnAirSourceControl() = 0;
  virtual Ref<ISourceControl> GetPFLSourceControl() = 0;
  virtual Ref<IAudioSource> GetPFLSource() = 0;
  virtual TTimeValue GetEOFWarning() = 0;
  virtual void SetEOFWarning(TTimeValue iValue) = 0;
  virtual TTimeValue GetFadeDuration() = 0;
  virtual void SetFadeDuration(TTimeValue iValue) = 0;
  virtual float GetVolume() = 0;
  virtual void SetVolume(float iValue) = 0;
  virtual TPlayerControlOptions GetOptions() = 0;
  virtual void SetOptions(TPlayerControlOptions iValue) = 0;
  virtual bool IsActive() = 0;
  virtual bool IsAfterStartNext() = 0;
  virtual bool IsAfterEOFWarning() = 0;
  virtual void Open(const Ref<IPlaylistItem>& iItem, const Ref<IPlaylistItemMetadata>& iMetadata,
                    const Ref<ISourceControl>& iSourceControl) = 0;
  virtual void Close() = 0;
  virtual void ReleaseItem() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Reset() = 0;
  virtual void FadeOut() = 0;
  virtual void CanOpen(const Ref<IPlaylistItem>& iItem, bool& ioAccept) = 0;
  virtual QString GetErrorMessage() = 0;
  virtual void ExecutePlayerCommand(TPlayerCommand iCommand) = 0;
};

class TPlayerControl : public TUpdateObject, public virtual IPlayerControl, public virtual ILevelInfo {
public:
  TPlayerControl(Ref<IInstanceData> instance, int iIndex);
  ~TPlayerControl() override;
  // Registers the device nodes, observes the remote controller and the device configuration and
  // reads the devices.
  void AfterConstruction() override;

  TPlayerState GetState() override { return GetLocked(fState); }
  Ref<IPlaylistItem> GetItem() override { return GetLocked(fItem); }
  QString GetCaption() override { return GetLocked(fCaption); }
  void SetCaption(const QString& iValue) override { SetLocked(fCaption, iValue, cdPlayerState); }
  TColor GetColor() override { return GetLocked(fColor); }
  void SetColor(TColor iValue) override { SetLocked(fColor, iValue, cdPlayerState); }
  bool GetPFL() override { return GetLocked(fPFL); }
  void SetPFL(bool iValue) override;
  TTimeValue GetPosition() override;
  bool GetIsNext() override { return GetLocked(fIsNext); }
  void SetIsNext(bool iValue) override { SetLocked(fIsNext, iValue, cdPlayerState); }
  bool GetAutoFadeOut() override { return GetLocked(fAutoFadeOut); }
  void SetAutoFadeOut(bool iValue) override { SetLocked(fAutoFadeOut, iValue, cdPlayerOptions); }
  int GetIndex() override { return fIndex; }
  int GetPlaybackControlIndex() override = 0;
  QString GetCommandID() override { return GetLocked(fCommandID); }
  QString GetDeviceConfigID() override;
  Ref<IAudioSource> GetSource() override;
  Ref<ISourceControl> GetOnAirSourceControl() override { return GetLocked(fOnAirSourceControl); }
  Ref<ISourceControl> GetPFLSourceControl() override;
  Ref<IAudioSource> GetPFLSource() override;
  TTimeValue GetEOFWarning() override { return GetLocked(fEOFWarning); }
  void SetEOFWarning(TTimeValue iValue) override { SetLocked(fEOFWarning, iValue, 0); }
  TTimeValue GetFadeDuration() override { return GetLocked(fFadeDuration); }
  void SetFadeDuration(TTimeValue iValue) override { SetLocked(fFadeDuration, iValue, 0); }
  float GetVolume() override { return GetLocked(fVolume); }
  void SetVolume(float iValue) override { SetLocked(fVolume, iValue, cdPlayerVolume); }
  TPlayerControlOptions GetOptions() override { return GetLocked(fOptions); }
  void SetOptions(TPlayerControlOptions iValue) override { SetLocked(fOptions, iValue, cdPlayerOptions); }
  bool IsActive() override;
  bool IsAfterStartNext() override;
  bool IsAfterEOFWarning() override;
  void Open(const Ref<IPlaylistItem>& iItem, const Ref<IPlaylistItemMetadata>& iMetadata,
            const Ref<ISourceControl>& iSourceControl) override;
  void Close() override { ExecutePlayerCommand(pcClose); }
  void ReleaseItem() override;
  void Start() override { ExecutePlayerCommand(pcStart); }
  void Stop() override { ExecutePlayerCommand(pcStop); }
  void Pause() override { ExecutePlayerCommand(pcPause); }
  void Reset() override { ExecutePlayerCommand(pcReset); }
  void FadeOut() override { DoFadeOut(); }
  void CanOpen(const Ref<IPlaylistItem>& iItem, bool& ioAccept) override;
  QString GetErrorMessage() override { return GetLocked(fErrorMessage); }
  void ExecutePlayerCommand(TPlayerCommand iCommand) override;

  // ILevelInfo: the pre-listen source's levels while pre-listen is on, else the on-air source's.
  void GetLevels(std::vector<float>& oLevels) override;

  // The owner's handlers.
  void SetOnPlayerCommand(TPlayerCommandHandler iHandler);
  void SetOnCanOpen(TPlayerCanOpenHandler iHandler);
  void SetOnOpen(TPlayerOpenHandler iHandler);

  // What the owner does, each under the player's update lock.
  void DoOpen(const Ref<IPlaylistItem>& iItem, const Ref<IPlaylistItemMetadata>& iMetadata, bool iAsync,
              const Ref<ISourceControl>& iPrebufferSourceControl);
  void DoInheritSourceControl(const Ref<ISourceControl>& iSourceControl);
  bool DoStart();
  void DoStop();
  bool DoPause();
  void DoReset();
  void DoFadeOut();
  void DoClose();
  void DoSetPFL(bool iValue);
  // Whether pre-listen has somewhere to play other than the air (the caller holds the lock).
  bool DoHasPFLOutput() const;

  // The text commands addressed to the player by its command ID.
  virtual void ExecuteCommandString(const QString& iText);

  TPlayerType GetPlayerType() const { return fPlayerType; }
  TPlayerControlOptions GetRuntimeOptions() { return GetLocked(fRuntimeOptions); }
  // The on-air devices the player plays on now (tests and diagnostics).
  TPlaybackDeviceArray GetOnAirDevices() { return GetLocked(fOnAirDevices); }

  // The name of the thread that builds the item's source: the item's summary with its secrets
  // taken out (a stream address may carry a password, and thread names reach error logs).
  static QString BuildThreadName(const Ref<IPlaylistItem>& iItem);

protected:
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override { return NewDefaultQueue(); }
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  void SendChangeNotification() override;
  void DoUpdate() override;

  virtual void NotifyStateChange(TPlayerState iState);
  virtual QString DoGetDeviceConfigID() = 0;
  virtual void RegisterDeviceConfig() = 0;

  // The first data values of every player message: type, playlist index, player index.
  QVariantList MessageData(QVariantList iMore = {}) const;
  IInstanceServices* Services() const;

  TPlayerType fPlayerType = ptOrdinaryPlayer;
  int fParentIndex = 0;
  const int fIndex;
  QString fCommandID;
  QString fCaption;
  TColor fColor = 255;
  TPlayerState fState = psEmpty;
  TTimeValue fFadeDuration = 0;
  TPlaybackDeviceArray fOnAirDevices;
  std::vector<Ref<IInterface>> fOnAirDeviceLockers;
  TPlaybackDeviceArray fPFLDevices;
  std::vector<Ref<IInterface>> fPFLDeviceLockers;
  Ref<ISourceControl> fOnAirSourceControl;
  Ref<ISourceControl> fPFLSourceControl;
  Ref<IPlaylistItem> fItem;
  Ref<IPlaylistItemMetadata> fMetadata;
  TTimeValue fEOFWarning = 10;
  bool fIsNext = false;
  float fVolume = 0;
  bool fPFL = false;
  TPlayerControlOptions fOptions = kDefaultPlayerControlOptions;
  TPlayerControlOptions fRuntimeOptions;
  QString fErrorMessage;
  bool fAutoFadeOut = false;
  bool fWasManualFade = false;

private:
  // One asynchronous open. Each open has a generation of its own: a result that comes back after
  // the player was closed (and maybe opened again) belongs to an older generation and is dropped
  // with its source control, so it can never take the place of the newer open.
  struct TBuildJob;

  void UpdateDevices();
  // The physical outputs behind the on-air devices are observed for losses.
  void ObserveOutputs(const TPlaybackDeviceArray& devices);
  void DoLoseDevice(const QString& iReason);
  void ApplySettings();
  void Adopt(const Ref<ISourceControl>& iSourceControl);
  void Observe(const Ref<IObservable>& iObject);
  void StopObserving(const Ref<IObservable>& iObject);
  Ref<ISourceControl> EnsurePFLSourceControl();
  void StartBuild(const Ref<IPlaylistItem>& iItem, const Ref<IPlaylistItemMetadata>& iMetadata);
  void HandleBuildReady(const Ref<IBaseMessage>& message);

  TPlayerCommandHandler fOnPlayerCommand;
  TPlayerCanOpenHandler fOnCanOpen;
  TPlayerOpenHandler fOnOpen;
  std::shared_ptr<TBuildJob> fBuildJob;
  std::vector<Ref<IObservable>> fObservedOutputs;
  uint64_t fBuildGeneration = 0;
  bool fObservingServices = false;
};

}  // namespace velora
