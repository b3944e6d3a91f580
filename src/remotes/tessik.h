// The Tessik and Dovrane consoles through their maker's library "libtessik.so" (UDP to the
// console): module on and cue switches start, stop and pre-listen the players assigned to the USB
// modules and switch the cart wall's mode, the two rows of buttons click cart wall players and show
// their states, contacts run their command lines, and the console shows which assigned players
// play ("track state"). The library's callback only posts messages to the remote's own thread.
#pragma once

#include <QString>
#include <array>
#include <memory>
#include <vector>

#include "application/module.h"
#include "remotes/base_remote.h"
#include "remotes/brenvo_types.h"
#include "remotes/console_settings.h"

namespace velora {

class ICartwallControl;
class TVendorLibrary;

namespace tessik {
VELORA_ENUM(TTessikColor, "tc", (tcNone, tcRed, tcGreen), ("off", "Red", "Green"))
VELORA_ENUM(TTessikBlinkSpeed, "tbs", (tbsSlow, tbsNormal, tbsFast), ("Slow", "Normal", "Fast"))
VELORA_ENUM(TTessikSwitch, "ts",
            (tsButton1A, tsButton2A, tsButton3A, tsButton4A, tsButton5A, tsButton6A, tsButton7A, tsButton8A,
             tsButton1B, tsButton2B, tsButton3B, tsButton4B, tsButton5B, tsButton6B, tsButton7B, tsButton8B, tsNonStop,
             tsMicOn, tsSilenceDetection),
            ("Button 1A", "Button 2A", "Button 3A", "Button 4A", "Button 5A", "Button 6A", "Button 7A", "Button 8A",
             "Button 1B", "Button 2B", "Button 3B", "Button 4B", "Button 5B", "Button 6B", "Button 7B", "Button 8B",
             "Non-Stop", "Mic On", "Silence Detection"))
VELORA_ENUM(TTessikPlayerOption, "bpo", (bpoPFL, bpoUsePause, bpoTrackState, bpoDisableLine),
            ("Automatic PFL switch", "Use PAUSE/STOP", "Send track state",
             "Disable remote control when channel is set to Line"))
}  // namespace tessik
using tessik::TTessikBlinkSpeed;
using tessik::TTessikColor;
using tessik::TTessikPlayerOption;
using tessik::TTessikSwitch;
using TTessikSwitches = TSet<TTessikSwitch>;
using TTessikPlayerOptions = TSet<TTessikPlayerOption>;
// The same four layouts as the Brenvo's, over two rows of `ButtonRows` buttons.
using TTessikCartwallButtons = TBrenvoCartwallButtons;

struct TTessikPlayerConfig {
  int32_t USBChannel = 0;
  TTessikPlayerOptions Options{tessik::bpoPFL, tessik::bpoUsePause};
};

struct TTessikModelConfig {
  int32_t USBModuleCount = 0;
  int32_t USBModuleOffset = 0;
  int32_t ButtonRows = 0;  // buttons in each of the two rows
  TTessikSwitches Switches;
  friend bool operator==(const TTessikModelConfig&, const TTessikModelConfig&) = default;
};

// The LED look of each player state as a new remote has it (the three fixed states included).
TBrenvoLEDConfig DefaultTessikLEDConfig(TPlayerState iState);
// The LED (1..8 row A, 9..16 row B) of cart player `iPlayer`, or the player of a pressed LED; 0 for
// none.
int TessikPlayerToLED(TTessikCartwallButtons iButtons, bool iEnabled, int iButtonRows, int iPlayer);
int TessikLEDToPlayer(TTessikCartwallButtons iButtons, bool iEnabled, int iButtonRows, int iLED);

class ITessikRemote : public virtual IRemote {
public:
  static constexpr const char* IID = "{C1EB7D3A-DF79-4611-B90A-DCAFB109D219}";
  virtual TTessikModelConfig GetModelConfig() = 0;
  virtual int GetPlayerUSBChannel(int iPlaylist, int iPlayer) = 0;
  virtual void SetPlayerUSBChannel(int iPlaylist, int iPlayer, int iValue) = 0;
  virtual TTessikPlayerOptions GetPlayerOptions(int iPlaylist, int iPlayer) = 0;
  virtual void SetPlayerOptions(int iPlaylist, int iPlayer, TTessikPlayerOptions iValue) = 0;
  virtual QString GetSwitchOnCommand(TTessikSwitch iIndex) = 0;
  virtual void SetSwitchOnCommand(TTessikSwitch iIndex, const QString& iValue) = 0;
  virtual QString GetSwitchOffCommand(TTessikSwitch iIndex) = 0;
  virtual void SetSwitchOffCommand(TTessikSwitch iIndex, const QString& iValue) = 0;
  virtual QString GetHost() = 0;
  virtual void SetHost(const QString& iValue) = 0;
  virtual int GetSendPort() = 0;
  virtual void SetSendPort(int iValue) = 0;
  virtual int GetReceivePort() = 0;
  virtual void SetReceivePort(int iValue) = 0;
  virtual bool GetCartwallEnabled() = 0;
  virtual void SetCartwallEnabled(bool iValue) = 0;
  virtual int GetCartwallUSBChannel() = 0;
  virtual void SetCartwallUSBChannel(int iValue) = 0;
  virtual TTessikCartwallButtons GetCartwallButtons() = 0;
  virtual void SetCartwallButtons(TTessikCartwallButtons iValue) = 0;
  virtual TBrenvoLEDConfig GetCartwallLEDConfig(TPlayerState iState) = 0;
  virtual void SetCartwallLEDConfig(TPlayerState iState, const TBrenvoLEDConfig& iValue) = 0;
  // LED iNumber from 1 (255: all) while the console is connected; no setting changes.
  virtual void SetLED(int iNumber, int iColor) = 0;
  virtual void SetLEDBlink(int iNumber, int iOnColor, int iOffColor, int iSpeed) = 0;
};

// What the library's callback gets as user data: where to post.
struct TTessikCallbackInfo {
  IInstanceData* Instance = nullptr;
  TMessageHandle MessageHandle = 0;
};

class TBaseTessikRemote : public TBaseRemote, public virtual ITessikRemote {
public:
  TBaseTessikRemote(Ref<IInstanceData> instance, const TTessikModelConfig& model, int sendPort, int receivePort);
  ~TBaseTessikRemote() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  TTessikModelConfig GetModelConfig() override { return fModelConfig; }
  int GetPlayerUSBChannel(int iPlaylist, int iPlayer) override;
  void SetPlayerUSBChannel(int iPlaylist, int iPlayer, int iValue) override;
  TTessikPlayerOptions GetPlayerOptions(int iPlaylist, int iPlayer) override;
  void SetPlayerOptions(int iPlaylist, int iPlayer, TTessikPlayerOptions iValue) override;
  QString GetSwitchOnCommand(TTessikSwitch iIndex) override;
  void SetSwitchOnCommand(TTessikSwitch iIndex, const QString& iValue) override;
  QString GetSwitchOffCommand(TTessikSwitch iIndex) override;
  void SetSwitchOffCommand(TTessikSwitch iIndex, const QString& iValue) override;
  QString GetHost() override;
  void SetHost(const QString& iValue) override;
  int GetSendPort() override;
  void SetSendPort(int iValue) override;
  int GetReceivePort() override;
  void SetReceivePort(int iValue) override;
  bool GetCartwallEnabled() override;
  void SetCartwallEnabled(bool iValue) override;
  int GetCartwallUSBChannel() override;
  void SetCartwallUSBChannel(int iValue) override;
  TTessikCartwallButtons GetCartwallButtons() override;
  void SetCartwallButtons(TTessikCartwallButtons iValue) override;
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
  void RunDirectly(const QString& iCommand);
  void RunSwitch(TTessikSwitch iSwitch, bool iState);
  void ModulesChanged(const QVariantList& iStates);
  void CuesChanged(const QVariantList& iStates);
  void ButtonsChanged(int iBits);
  void ShowPlayerState(int iPlayer, TPlayerState iState);
  // "tessik_track_state" for a player of the playout configuration, when it asks for it.
  void SendTrackState(int iPlaylist, int iPlayer, TPlayerState iState, bool iAfterEOFWarning);
  // Whether a player on module `iModule` (from 1) takes commands: a USB source or no line lock.
  bool TakesCommands(const TTessikPlayerConfig& iPlayer, int iModule) const;
  // Every player of the playout instance, with its indices: observed at the start, released at the stop.
  void ForEachPlayer(const std::function<void(int, int, const Ref<IUpdateObject>&)>& iDo);

  const TTessikModelConfig fModelConfig;
  TConsolePlayers<TTessikPlayerConfig> fPlayerConfig;
  QString fHost = QStringLiteral("127.0.0.1");
  int32_t fReceivePort;
  int32_t fSendPort;
  std::array<QString, 19> fSwitchOnCommand;
  std::array<QString, 19> fSwitchOffCommand;
  bool fCartwallEnabled = true;
  int32_t fCartwallUSBChannel = 0;
  TTessikCartwallButtons fCartwallButtons = bcbAButtons;
  std::vector<TBrenvoLEDConfig> fCartwallLEDConfig;  // one per TPlayerState

  // While running.
  TTessikCallbackInfo fCallbackInfo;
  std::shared_ptr<const TVendorLibrary> fLibrary;
  int32_t fTessikHandle = 0;
  Ref<ICartwallControl> fCartwallControl;
  int fCartPlayerCount = 0;
  // The last reports; kept across restarts, so a new connection acts on changes only.
  std::array<bool, 8> fLastModuleState{};
  std::array<bool, 8> fLastSourceUSBState{};
  std::array<bool, 11> fLastCueState{};
  uint16_t fLastCtrlSwitchState = 0;
};

class TTessikRemote final : public TBaseTessikRemote {
public:
  explicit TTessikRemote(Ref<IInstanceData> instance);
  ~TTessikRemote() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
};

class TDovraneRemote final : public TBaseTessikRemote {
public:
  explicit TDovraneRemote(Ref<IInstanceData> instance);
  ~TDovraneRemote() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
};

// "Tessik": registers the Tessik and Dovrane remotes.
class TTessikModule : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass();
};

}  // namespace velora
