// The Brenvo USB console through its maker's library "libbrenvo.so": switch changes run their
// command lines, the four channel strips start, stop and pre-listen the players assigned to them,
// the 24 LED buttons click cart wall players and show their states, and the encoder runs a command
// with its value. The library reports on threads of its own; its callbacks only post messages to
// the remote's own message thread, which does everything else.
#pragma once

#include <QString>
#include <array>
#include <memory>
#include <vector>

#include "application/module.h"
#include "remotes/base_remote.h"
#include "remotes/brenvo_types.h"

namespace velora {

class ICartwallControl;
class TVendorLibrary;

class IBrenvoRemote : public virtual IRemote {
public:
  static constexpr const char* IID = "{2D2E0107-4F01-4E76-8C45-CC13496D765D}";
  static constexpr int kSignals = 39;
  // Playlist and player count from 0, switches 1..39, states any TPlayerState; other numbers raise
  // a range error. Every setter that changes a value restarts a running remote.
  virtual int GetPlayerUSBChannel(int iPlaylist, int iPlayer) = 0;
  virtual void SetPlayerUSBChannel(int iPlaylist, int iPlayer, int iValue) = 0;
  virtual TBrenvoPlayerOptions GetPlayerOptions(int iPlaylist, int iPlayer) = 0;
  virtual void SetPlayerOptions(int iPlaylist, int iPlayer, TBrenvoPlayerOptions iValue) = 0;
  virtual QString GetSwitchOnCommand(int iIndex) = 0;
  virtual void SetSwitchOnCommand(int iIndex, const QString& iValue) = 0;
  virtual QString GetSwitchOffCommand(int iIndex) = 0;
  virtual void SetSwitchOffCommand(int iIndex, const QString& iValue) = 0;
  virtual int GetReadMode() = 0;
  virtual void SetReadMode(int iValue) = 0;
  virtual bool GetEnableLogging() = 0;
  virtual void SetEnableLogging(bool iValue) = 0;
  virtual bool GetCartwallEnabled() = 0;
  virtual void SetCartwallEnabled(bool iValue) = 0;
  virtual TBrenvoCartwallButtons GetCartwallButtons() = 0;
  virtual void SetCartwallButtons(TBrenvoCartwallButtons iValue) = 0;
  virtual TBrenvoLEDConfig GetCartwallLEDConfig(TPlayerState iState) = 0;
  virtual void SetCartwallLEDConfig(TPlayerState iState, const TBrenvoLEDConfig& iValue) = 0;
  // Drive one LED (1..24, or 255 for all) directly while the console is open; no setting changes.
  virtual void SetLED(int iNumber, int iColor) = 0;
  virtual void SetLEDBlink(int iNumber, int iOnColor, int iOffColor, int iSpeed) = 0;
};

// What the library's callbacks get as user data: where to post.
struct TBrenvoCallbackInfo {
  IInstanceData* Instance = nullptr;
  TMessageHandle MessageHandle = 0;
};

inline const QString MSG_BRENVO_CONTROLSIGNALCHANGE = QStringLiteral("BRENVO_CONTROLSIGNALCHANGE");
inline const QString MSG_BRENVO_ENCODERCHANGE = QStringLiteral("BRENVO_ENCODERCHANGE");

class TBrenvoRemote final : public TBaseRemote, public virtual IBrenvoRemote {
public:
  explicit TBrenvoRemote(Ref<IInstanceData> instance);
  ~TBrenvoRemote() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  int GetPlayerUSBChannel(int iPlaylist, int iPlayer) override;
  void SetPlayerUSBChannel(int iPlaylist, int iPlayer, int iValue) override;
  TBrenvoPlayerOptions GetPlayerOptions(int iPlaylist, int iPlayer) override;
  void SetPlayerOptions(int iPlaylist, int iPlayer, TBrenvoPlayerOptions iValue) override;
  QString GetSwitchOnCommand(int iIndex) override;
  void SetSwitchOnCommand(int iIndex, const QString& iValue) override;
  QString GetSwitchOffCommand(int iIndex) override;
  void SetSwitchOffCommand(int iIndex, const QString& iValue) override;
  int GetReadMode() override;
  void SetReadMode(int iValue) override;
  bool GetEnableLogging() override;
  void SetEnableLogging(bool iValue) override;
  bool GetCartwallEnabled() override;
  void SetCartwallEnabled(bool iValue) override;
  TBrenvoCartwallButtons GetCartwallButtons() override;
  void SetCartwallButtons(TBrenvoCartwallButtons iValue) override;
  TBrenvoLEDConfig GetCartwallLEDConfig(TPlayerState iState) override;
  void SetCartwallLEDConfig(TPlayerState iState, const TBrenvoLEDConfig& iValue) override;
  void SetLED(int iNumber, int iColor) override;
  void SetLEDBlink(int iNumber, int iOnColor, int iOffColor, int iSpeed) override;

  // The playlists and their players as the playout configuration has them (for the form).
  int PlaylistCount();
  int PlayerCount(int iPlaylist);

  void HandleMessage(const Ref<IBaseMessage>& message) override;

protected:
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override;
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  void StartRemote() override;
  void StopRemote() override;

private:
  // One entry per player of the playout configuration; existing entries stay.
  void SizePlayerConfig();
  TBrenvoPlayerConfig& PlayerConfig(int iPlaylist, int iPlayer);
  void RunDirectly(const QString& iCommand);
  void SwitchChanged(int iSignal, bool iState);
  void EncoderChanged(int iDirection, int iValue);
  void ShowPlayerState(int iPlayer, TPlayerState iState);

  std::vector<std::vector<TBrenvoPlayerConfig>> fPlayerConfig;
  std::array<QString, kSignals> fSwitchOnCommand;
  std::array<QString, kSignals> fSwitchOffCommand;
  bool fCartwallEnabled = true;
  TBrenvoCartwallButtons fCartwallButtons = bcbAButtons;
  std::vector<TBrenvoLEDConfig> fCartwallLEDConfig;  // one per TPlayerState
  int32_t fReadMode = 1000;
  bool fEnableLogging = false;

  // While running.
  TBrenvoCallbackInfo fCallbackInfo;
  std::shared_ptr<const TVendorLibrary> fLibrary;
  Ref<ICartwallControl> fCartwallControl;
  int fCartPlayerCount = 0;
  std::array<std::array<bool, 3>, 4> fFaderStatus{};  // fader start, on, cue of each strip
};

// "Brenvo": registers the Brenvo remote.
class TBrenvoModule : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass();
};

}  // namespace velora
