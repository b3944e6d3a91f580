/*
 * Drives a Brenvo console through functions looked up by name in its vendor library. StartRemote
 * opens the library, registers two callbacks and paints the cart wall LEDs. From then on the
 * callbacks post switch and encoder events as messages, which HandleMessage passes to
 * SwitchChanged and EncoderChanged; cart wall state changes come in by the same queue and end in
 * ShowPlayerState. Settings live in members that the configuration methods load and save, and
 * those the library needs are handed over at the start.
 */
#include "remotes/brenvo.h"
#include "remotes/brenvo_script_plugin.h"

#include "application/instance_services.h"
#include "application/remote_controller.h"
#include "application/standard_actions.h"
#include "framework/exception.h"
#include "framework/message.h"
#include "framework/message_dispatcher.h"
#include "framework/threads.h"
#include "playout/cartwall_control.h"
#include "playout/playout_instance.h"
#include "remotes/console_settings.h"
#include "remotes/vendor_library.h"

namespace velora {

namespace {

using TSwitchCallback = void (*)(int32_t signal, uint8_t state, void* user);
using TEncoderCallback = void (*)(int32_t direction, uint8_t value, void* user);
using TOpen = int32_t (*)();
using TVoid = void (*)();
using TEnableLogging = void (*)(uint8_t on);
using TSetReadMode = void (*)(int32_t mode);
using TSetSwitchCallback = void (*)(TSwitchCallback callback, void* user);
using TSetEncoderCallback = void (*)(TEncoderCallback callback, void* user);
using TSetLed = void (*)(int32_t led, uint8_t color);
using TSetLedBlink = void (*)(int32_t led, uint8_t on, uint8_t off, uint8_t speed);

// Signals 27 to 38 are four strips of three contacts each; 39 is the slot whose on and off
// commands serve the two encoder directions.
constexpr int kFirstStripSignal = 27, kLastStripSignal = 38, kEncoderTurn = 39;
// Offset of a contact within its strip, also the second index of fFaderStatus.
enum { kFaderStart = 0, kOnContact = 1, kCue = 2 };

// On the library's thread: nothing but the message.
void OnSwitchCallback(int32_t signal, uint8_t state, void* user) {
  // Points to the remote's fCallbackInfo, which therefore has to be filled before the callbacks
  // are registered and must outlive their registration.
  const auto* info = static_cast<const TBrenvoCallbackInfo*>(user);
  info->Instance->GetMessageDispatcher()->PostMessage(
      info->MessageHandle, NewMessage(0, MSG_BRENVO_CONTROLSIGNALCHANGE, {int(signal), state != 0}));
}
void OnEncoderCallback(int32_t direction, uint8_t value, void* user) {
  const auto* info = static_cast<const TBrenvoCallbackInfo*>(user);
  // The direction is passed on unchecked; EncoderChanged filters it on the message thread.
  info->Instance->GetMessageDispatcher()->PostMessage(
      info->MessageHandle, NewMessage(0, MSG_BRENVO_ENCODERCHANGE, {int(direction), int(value)}));
}

int StateCount() { return TEnum<TPlayerState>::Count(); }

}  // namespace

TBrenvoRemote::TBrenvoRemote(Ref<IInstanceData> instance) : TBaseRemote(std::move(instance)) {
  // Each state gets its entry up front, because the LED accessors and ShowPlayerState index this
  // vector by state number.
  for (int s = 0; s < StateCount(); ++s) fCartwallLEDConfig.push_back(DefaultBrenvoLEDConfig(TPlayerState(s)));
  SizePlayerConfig();
}

// The stop has to happen here and not just in the base destructor: by then the members are gone
// and a virtual call no longer reaches this class's StopRemote.
TBrenvoRemote::~TBrenvoRemote() { StopBeforeDestruction(); }

const TClassInfo& TBrenvoRemote::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBrenvoRemote>(
      {ClassIDAttribute(QStringLiteral("Brenvo")), ClassDescriptionAttribute(QStringLiteral("T&B BRENVO"))});
  return info;
}

const TPersistentClass& TBrenvoRemote::PersistentClass() {
  // No fields are declared here; the settings travel through DoGetConfig and DoSetConfig instead.
  static const TPersistentClass cls =
      TPersistentClass::Declare<TBrenvoRemote>(&TBaseRemote::PersistentClass(), [](auto&) {});
  return cls;
}

// Replaces the base's default queue, so commands and LED updates set off by messages run on this
// queue's thread and the library's callbacks can return quickly.
std::unique_ptr<TMessageQueue> TBrenvoRemote::CreateMessageQueue() { return NewThreadQueue(tpLower); }

void TBrenvoRemote::SizePlayerConfig() { SizeConsolePlayers(fPlayerConfig, Services()); }

// Returns a reference into fPlayerConfig, so callers hold a read or update scope for as long as
// they use it.
TBrenvoPlayerConfig& TBrenvoRemote::PlayerConfig(int iPlaylist, int iPlayer) {
  return ConsolePlayer(fPlayerConfig, iPlaylist, iPlayer);
}

int TBrenvoRemote::PlaylistCount() {
  TReadScope read(*this);
  return int(fPlayerConfig.size());
}

int TBrenvoRemote::PlayerCount(int iPlaylist) {
  TReadScope read(*this);
  // With no playlists the upper bound is -1, so any index is refused.
  CheckConsoleRange(iPlaylist, 0, int(fPlayerConfig.size()) - 1, "Playlist");
  return int(fPlayerConfig[size_t(iPlaylist)].size());
}

int TBrenvoRemote::GetPlayerUSBChannel(int iPlaylist, int iPlayer) {
  TReadScope read(*this);
  return PlayerConfig(iPlaylist, iPlayer).USBChannel;
}

void TBrenvoRemote::SetPlayerUSBChannel(int iPlaylist, int iPlayer, int iValue) {
  // Taken before the lookup, since the reference points into vectors that loading a configuration
  // can resize.
  TUpdateScope update(*this);
  ChangeSetting(PlayerConfig(iPlaylist, iPlayer).USBChannel, int32_t(iValue));
}

TBrenvoPlayerOptions TBrenvoRemote::GetPlayerOptions(int iPlaylist, int iPlayer) {
  TReadScope read(*this);
  return PlayerConfig(iPlaylist, iPlayer).Options;
}

void TBrenvoRemote::SetPlayerOptions(int iPlaylist, int iPlayer, TBrenvoPlayerOptions iValue) {
  TUpdateScope update(*this);
  ChangeSetting(PlayerConfig(iPlaylist, iPlayer).Options, iValue);
}

QString TBrenvoRemote::GetSwitchOnCommand(int iIndex) {
  // Switches count from 1 and the array from 0: switch 39 is element 38.
  CheckConsoleRange(iIndex, 1, kSignals, "Switch");
  return GetLocked(fSwitchOnCommand[size_t(iIndex - 1)]);
}

void TBrenvoRemote::SetSwitchOnCommand(int iIndex, const QString& iValue) {
  CheckConsoleRange(iIndex, 1, kSignals, "Switch");
  ChangeSetting(fSwitchOnCommand[size_t(iIndex - 1)], iValue);
}

QString TBrenvoRemote::GetSwitchOffCommand(int iIndex) {
  CheckConsoleRange(iIndex, 1, kSignals, "Switch");
  return GetLocked(fSwitchOffCommand[size_t(iIndex - 1)]);
}

void TBrenvoRemote::SetSwitchOffCommand(int iIndex, const QString& iValue) {
  CheckConsoleRange(iIndex, 1, kSignals, "Switch");
  ChangeSetting(fSwitchOffCommand[size_t(iIndex - 1)], iValue);
}

int TBrenvoRemote::GetReadMode() { return GetLocked(fReadMode); }
// Read mode and logging reach the library only in StartRemote, so a new value needs a restart to
// take effect.
void TBrenvoRemote::SetReadMode(int iValue) { ChangeSetting(fReadMode, int32_t(iValue)); }
bool TBrenvoRemote::GetEnableLogging() { return GetLocked(fEnableLogging); }
void TBrenvoRemote::SetEnableLogging(bool iValue) { ChangeSetting(fEnableLogging, iValue); }
bool TBrenvoRemote::GetCartwallEnabled() { return GetLocked(fCartwallEnabled); }
void TBrenvoRemote::SetCartwallEnabled(bool iValue) { ChangeSetting(fCartwallEnabled, iValue); }
TBrenvoCartwallButtons TBrenvoRemote::GetCartwallButtons() { return GetLocked(fCartwallButtons); }
void TBrenvoRemote::SetCartwallButtons(TBrenvoCartwallButtons iValue) { ChangeSetting(fCartwallButtons, iValue); }

TBrenvoLEDConfig TBrenvoRemote::GetCartwallLEDConfig(TPlayerState iState) {
  // A TPlayerState can hold a number that names no state, so it is checked before it becomes an
  // index.
  CheckConsoleRange(int(iState), 0, StateCount() - 1, "Player state");
  return GetLocked(fCartwallLEDConfig[size_t(iState)]);
}

void TBrenvoRemote::SetCartwallLEDConfig(TPlayerState iState, const TBrenvoLEDConfig& iValue) {
  CheckConsoleRange(int(iState), 0, StateCount() - 1, "Player state");
  ChangeSetting(fCartwallLEDConfig[size_t(iState)], iValue);
}

void TBrenvoRemote::SetLED(int iNumber, int iColor) {
  // Covers both the test and the call, so that a stop under the update lock cannot close the
  // console between them.
  TReadScope read(*this);
  if (IsStarted()) fLibrary->EntryPoint<TSetLed>("brenvoSetLed")(iNumber, uint8_t(iColor));
}

void TBrenvoRemote::SetLEDBlink(int iNumber, int iOnColor, int iOffColor, int iSpeed) {
  TReadScope read(*this);
  if (IsStarted())
    fLibrary->EntryPoint<TSetLedBlink>("brenvoSetLedBlink")(iNumber, uint8_t(iOnColor), uint8_t(iOffColor), uint8_t(iSpeed));
}

Ref<IConfigValues> TBrenvoRemote::DoGetConfig() {
  // Brings the table in line with the playout configuration first, so that players added since the
  // last load are written too.
  SizePlayerConfig();
  Ref<IConfigValues> values = TBaseRemote::DoGetConfig();
  WriteConsolePlayers(*values, fPlayerConfig);
  for (int s = 1; s <= kSignals; ++s) {
    // Empty commands are left out; DoSetConfig reads a missing key as an empty command, so the
    // round trip loses nothing.
    if (!fSwitchOnCommand[size_t(s - 1)].isEmpty())
      values->WriteString(QStringLiteral("Switch_%1_On").arg(s), fSwitchOnCommand[size_t(s - 1)]);
    if (!fSwitchOffCommand[size_t(s - 1)].isEmpty())
      values->WriteString(QStringLiteral("Switch_%1_Off").arg(s), fSwitchOffCommand[size_t(s - 1)]);
  }
  values->WriteOnOff(QStringLiteral("CartwallEnabled"), fCartwallEnabled);
  values->WriteString(QStringLiteral("CartwallButtons"), TEnum<TBrenvoCartwallButtons>::ToKey(fCartwallButtons));
  WriteConsoleLEDs<TBrenvoColor, TBrenvoBlinkSpeed>(*values, fCartwallLEDConfig);
  values->WriteInteger(QStringLiteral("ReadMode"), fReadMode);
  values->WriteOnOff(QStringLiteral("EnableLogging"), fEnableLogging);
  return values;
}

void TBrenvoRemote::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseRemote::DoSetConfig(config);
  // Has to come before ReadConsolePlayers, which fills the entries of the table it is given.
  SizePlayerConfig();
  ReadConsolePlayers(*config, fPlayerConfig);
  for (int s = 1; s <= kSignals; ++s) {
    fSwitchOnCommand[size_t(s - 1)] = config->ReadString(QStringLiteral("Switch_%1_On").arg(s), QString());
    fSwitchOffCommand[size_t(s - 1)] = config->ReadString(QStringLiteral("Switch_%1_Off").arg(s), QString());
  }
  fCartwallEnabled = config->ReadOnOff(QStringLiteral("CartwallEnabled"), fCartwallEnabled);
  // The fallback is the fixed bcbAButtons, whereas CartwallEnabled, ReadMode and EnableLogging
  // fall back to their current values.
  fCartwallButtons = TEnum<TBrenvoCartwallButtons>::FromKey(
      config->ReadString(QStringLiteral("CartwallButtons"), QString()), bcbAButtons);
  ReadConsoleLEDs<TBrenvoColor, TBrenvoBlinkSpeed>(*config, fCartwallLEDConfig);
  fReadMode = config->ReadInteger(QStringLiteral("ReadMode"), fReadMode);
  fEnableLogging = config->ReadOnOff(QStringLiteral("EnableLogging"), fEnableLogging);
}

void TBrenvoRemote::StartRemote() {
  fLibrary = TVendorLibrary::Load(kBrenvoLibrary, kBrenvoEntryPoints, GetInstance());
  // Any status but 0 is thrown as an error. TBaseRemote::TryStart catches it, logs it if the text
  // is new and leaves further tries to the retry thread.
  if (const int32_t status = fLibrary->EntryPoint<TOpen>("brenvoOpen")(); status != 0)
    throw EMessage(QStringLiteral("brenvoOpen: error %1").arg(status));
  // Must be set before the callbacks are registered below, as they may fire at once and read it.
  fCallbackInfo = {GetInstance().get(), GetMessageHandle()};
  fLibrary->EntryPoint<TEnableLogging>("brenvoEnableLogging")(fEnableLogging ? 1 : 0);
  fLibrary->EntryPoint<TSetReadMode>("brenvoSetReadMode")(fReadMode);
  fLibrary->EntryPoint<TSetSwitchCallback>("brenvoSetControlSignalChangeCB")(&OnSwitchCallback, &fCallbackInfo);
  fLibrary->EntryPoint<TSetEncoderCallback>("brenvoSetEncoderChangeCB")(&OnEncoderCallback, &fCallbackInfo);
  // Begins with all LEDs cleared, so that nothing lit earlier stays beside the states painted
  // below.
  fLibrary->EntryPoint<TSetLed>("brenvoSetLed")(kBrenvoAllLEDs, bcNone);

  auto* playout = dynamic_cast<TPlayoutInstance*>(GetInstance().get());
  fCartwallControl = playout ? playout->GetCartwallControl() : nullptr;
  fCartPlayerCount = 0;
  // Without a cart wall the start still counts as successful: switches, strips and encoder work,
  // and just the state display is left out.
  if (!fCartwallControl) return;
  fCartPlayerCount = fCartwallControl->GetPlayerCount();
  TPlayerStateArray states;
  fCartwallControl->GetActivePagePlayerStates(states);
  // Players count from 1 and index the array directly, so element 0 is skipped and 12 players need
  // 13 elements; the second condition stops at a shorter array.
  for (int n = 1; n <= fCartPlayerCount && n < int(states.size()); ++n) ShowPlayerState(n, states[size_t(n)]);
  fCartwallControl->AddObserver(GetMessageHandle());
}

// Runs only after a successful start, as DoDeactivate checks, so fLibrary is set. The order
// matters: observing ends first, then the LEDs are cleared and the callbacks removed while the
// console is still open, and closing comes last.
void TBrenvoRemote::StopRemote() {
  if (fCartwallControl) fCartwallControl->RemoveObserver(GetMessageHandle());
  fCartwallControl.reset();
  fLibrary->EntryPoint<TSetLed>("brenvoSetLed")(kBrenvoAllLEDs, bcNone);
  fLibrary->EntryPoint<TVoid>("brenvoClearControlSignalChangeCB")();
  fLibrary->EntryPoint<TVoid>("brenvoClearEncoderChangeCB")();
  fLibrary->EntryPoint<TVoid>("brenvoClose")();
}

// Hands the line to RunConsoleCommand with the instance's services, where ExecuteCommand would
// post it to the remote's observers.
void TBrenvoRemote::RunDirectly(const QString& iCommand) { RunConsoleCommand(Services(), iCommand); }

void TBrenvoRemote::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseRemote::HandleMessage(message);
  const QString type = message->GetMessageType();
  // The count checks here and below keep GetData from being asked for values that the message does
  // not carry.
  if (type == MSG_BRENVO_CONTROLSIGNALCHANGE && message->GetDataCount() >= 2) {
    SwitchChanged(message->GetData(0).toInt(), message->GetData(1).toBool());
  } else if (type == MSG_BRENVO_ENCODERCHANGE && message->GetDataCount() >= 2) {
    EncoderChanged(message->GetData(0).toInt(), message->GetData(1).toInt());
  } else if (type == MSG_CARTWALL_PLAYERSTATECHANGE && message->GetDataCount() >= 3) {
    // A change queued before the stop finds the console closed.
    if (IsStarted()) ShowPlayerState(message->GetData(0).toInt(), TPlayerState(message->GetData(2).toInt()));
  }
}

// Runs the signal's own command first, then either the strip logic or a cart wall click. Those two
// exclude each other, because the strip signals lie above the numbers of the LED buttons.
void TBrenvoRemote::SwitchChanged(int iSignal, bool iState) {
  IInstanceServices* services = Services();
  if (services && services->GetOptions().Contains(goDebugMode))
    LogToInstance(GetInstance(), lcInfo,
                  QStringLiteral("Brenvo: signal %1 is now %2").arg(iSignal).arg(iState ? QStringLiteral("on") : QStringLiteral("off")));
  // Signals outside the command arrays still show up in the debug log above, but go no further.
  if (iSignal < 1 || iSignal > kSignals) return;
  RunDirectly(iState ? fSwitchOnCommand[size_t(iSignal - 1)] : fSwitchOffCommand[size_t(iSignal - 1)]);

  if (iSignal >= kFirstStripSignal && iSignal <= kLastStripSignal) {
    // Signal 32 gives (32 - 27) / 3 + 1 = channel 2 and (32 - 27) % 3 = 2, the cue contact of that
    // strip.
    const int channel = (iSignal - kFirstStripSignal) / 3 + 1;
    const int contact = (iSignal - kFirstStripSignal) % 3;
    auto& strip = fFaderStatus[size_t(channel - 1)];
    // Read before the update, so the loop can tell a fader that has just changed from one that is
    // merely reported again; a repeated report starts or stops nothing.
    const bool wasStarted = strip[kFaderStart];
    strip[size_t(contact)] = iState;
    // Several players may share a channel, and each of them gets the command.
    for (size_t p = 0; p < fPlayerConfig.size(); ++p) {
      for (size_t n = 0; n < fPlayerConfig[p].size(); ++n) {
        const TBrenvoPlayerConfig& player = fPlayerConfig[p][n];
        if (player.USBChannel != channel) continue;
        // Commands count playlists and players from 1: p = 0 and n = 1 give "PLAYER 1-2 ".
        const QString prefix = QStringLiteral("PLAYER %1-%2 ").arg(p + 1).arg(n + 1);
        if (strip[kFaderStart] && !wasStarted) {
          RunDirectly(prefix + QStringLiteral("START"));
        } else if (!strip[kFaderStart] && wasStarted) {
          RunDirectly(prefix + (player.Options.Contains(bpoUsePause) ? QStringLiteral("PAUSE/STOP") : QStringLiteral("STOP")));
        } else if (contact == kCue && player.Options.Contains(bpoPFL)) {
          // A cue report leaves the fader state as it was, so both fader tests fail and control
          // arrives here. There is no comparison with the previous cue state: a repeated report
          // sends the command again.
          RunDirectly(prefix + (strip[kCue] ? QStringLiteral("PFL ON") : QStringLiteral("PFL OFF")));
        }
      }
    }
  } else if (fCartwallEnabled && iState && iSignal <= kBrenvoLEDs) {
    // Clicks on press only, so releasing the button does not click a second time. A result of 0 or
    // less means no click.
    if (const int player = BrenvoLEDToPlayer(fCartwallButtons, fCartwallEnabled, iSignal); player > 0)
      RunDirectly(QStringLiteral("CARTWALL %1 CLICK").arg(player));
  }
}

void TBrenvoRemote::EncoderChanged(int iDirection, int iValue) {
  if (iDirection != 1 && iDirection != -1) return;
  // This is a copy, so filling in $VALUE leaves the stored command intact. With direction 1 and
  // value 3, an on command "X $VALUE" is posted as "X 3"; an empty command posts nothing, as
  // ExecuteCommand ignores it.
  QString command = iDirection == 1 ? fSwitchOnCommand[kEncoderTurn - 1] : fSwitchOffCommand[kEncoderTurn - 1];
  ExecuteCommand(command.replace(QStringLiteral("$VALUE"), QString::number(iValue)));
}

// Calls the library directly and not through SetLED, because StartRemote paints the first states
// before IsStarted turns true. Callers make sure the console is open.
void TBrenvoRemote::ShowPlayerState(int iPlayer, TPlayerState iState) {
  const int led = BrenvoPlayerToLED(fCartwallButtons, fCartwallEnabled, fCartPlayerCount, iPlayer);
  // Drops players whose LED number falls outside the buttons, and state numbers that arrive
  // unchecked from a message.
  if (led < 1 || led > kBrenvoLEDs || int(iState) < 0 || int(iState) >= StateCount()) return;
  const TBrenvoLEDConfig& config = fCartwallLEDConfig[size_t(iState)];
  if (config.Blink)
    fLibrary->EntryPoint<TSetLedBlink>("brenvoSetLedBlink")(led, config.Color, config.BlinkColor, config.BlinkSpeed);
  else
    fLibrary->EntryPoint<TSetLed>("brenvoSetLed")(led, config.Color);
}

const TClassInfo& TBrenvoModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBrenvoModule>(
      {ClassIDAttribute(QStringLiteral("Brenvo")), ClassDescriptionAttribute(QStringLiteral("T&B BRENVO remote control"))});
  return info;
}

const TModuleClass& TBrenvoModule::ModuleClass() {
  // Offers the remote and its script plugin under their interface IDs, so both come with this one
  // module.
  static const TModuleClass cls = TModuleClass::Declare<TBrenvoModule>(
      {ProvidesClassAttribute<TBrenvoRemote>(QString::fromLatin1(IRemote::IID), 0),
       ProvidesClassAttribute<TBrenvoScriptPlugin>(QString::fromLatin1(IScriptPlugin::IID), 0)});
  return cls;
}

}  // namespace velora
