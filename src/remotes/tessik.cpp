/*
 * Connects a broadcast console to the playout through libtessik.so. The library's reports arrive
 * on its own thread, where OnReport turns them into messages; HandleMessage compares them with the
 * last known states and runs console commands for what changed. In the other direction, state
 * changes of the observed players and the cartwall arrive as messages too and go out as track
 * states and LED colours. Calls to the console need the handle that StartRemote opens and
 * StopRemote closes. Two console kinds share this code and differ in their model figures and
 * default ports.
 */
#include "remotes/tessik.h"
#include "remotes/tessik_script_plugin.h"

#include "application/instance_services.h"
#include "application/logger.h"
#include "application/remote_controller.h"
#include "application/standard_actions.h"
#include "framework/error_log.h"
#include "framework/exception.h"
#include "framework/message.h"
#include "framework/message_dispatcher.h"
#include "framework/threads.h"
#include "playout/cartwall_control.h"
#include "playout/ordinary_player_control.h"
#include "playout/playback_control.h"
#include "playout/player_control.h"
#include "playout/playout_instance.h"
#include "remotes/vendor_library.h"

namespace velora {

using namespace tessik;

namespace {

const QString kTessikLibrary = QStringLiteral("libtessik.so");
// The EntryPoint calls below take their names from this list. The function type given with each
// call must match the library's C signature, since a C symbol carries no types to check against.
const std::vector<const char*> kTessikEntryPoints = {
    "tessik_library_version", "tessik_open",        "tessik_close",          "tessik_register_callback",
    "tessik_unregister_callback", "tessik_request", "tessik_ctrl_led",       "tessik_ctrl_led_blink",
    "tessik_remote_on",       "tessik_remote_cue",  "tessik_remote_cue_reset", "tessik_auto_cue_announcer",
    "tessik_auto_cue_crm",    "tessik_remote_non_stop", "tessik_remote_comm", "tessik_remote_cough",
    "tessik_track_state",     "tessik_get_last_error", "tessik_logging"};

// One report of the library: what it is about and its values.
struct TTessikReport {
  int32_t id;
  int32_t type;
  // May be null. What it points to depends on id: one 16-bit word for 34, 32-bit words for the
  // other reports that OnReport handles.
  const void* data;
};
using TCallback = void (*)(const TTessikReport* report, void* user);
using TOpen = int32_t (*)(const char* host, int32_t receivePort, int32_t sendPort);
using THandleCall = void (*)(int32_t handle);
using TRegister = void (*)(int32_t handle, TCallback callback, void* user);
using TRequest = void (*)(int32_t handle, int32_t what);
using TCtrlLed = void (*)(int32_t handle, int32_t led, int32_t color);
using TCtrlLedBlink = void (*)(int32_t handle, int32_t led, int32_t on, int32_t off, int32_t speed);
using TTrackState = void (*)(int32_t handle, int32_t module, int32_t code);

// Addresses all LEDs at once. Single LEDs count from 0 in the library and from 1 in this code, so
// this value must be passed on without the usual subtraction.
constexpr int kAllLEDs = 255;
// The same number is the id under which OnReport receives the source selection.
constexpr int kSourceSelection = 100;
// These names are the message types that OnReport posts and HandleMessage compares, so both sides
// must use the same constants.
const QString kCtrlSwitch = QStringLiteral("TESSIK_CB_CTRL_SWITCH");
const QString kStateOn = QStringLiteral("TESSIK_CB_STATE_ON");
const QString kStateCue = QStringLiteral("TESSIK_CB_STATE_CUE");
const QString kStateFader = QStringLiteral("TESSIK_CB_STATE_FADER");
const QString kStateSource = QStringLiteral("TESSIK_CB_STATE_SRC_SEL");
const QString kNonStop = QStringLiteral("TESSIK_CB_NON_STOP");
const QString kMicOn = QStringLiteral("TESSIK_CB_MIC_ON");
const QString kSilence = QStringLiteral("TESSIK_CB_SILENCE_DETECTION");
const QString kStateModule = QStringLiteral("TESSIK_CB_STATE_MODULE");

// Reads count 32-bit words, so count must not exceed what the library delivers for the report.
// Exactly 1 is true and other values are false; a null pointer gives a full list of false, which
// keeps the length the receivers expect.
QVariantList Booleans(const void* data, int count) {
  QVariantList values;
  const auto* words = static_cast<const int32_t*>(data);
  for (int i = 0; i < count; ++i) values << (words && words[i] == 1);
  return values;
}

// On the library's thread: nothing but the message (and in debug mode what came).
void OnReport(const TTessikReport* report, void* user) {
  // Points to the remote's fCallbackInfo, which has to stay in place until StopRemote has
  // unregistered the callback.
  const auto* info = static_cast<const TTessikCallbackInfo*>(user);
  if (!report || !info) return;
  auto* services = dynamic_cast<IInstanceServices*>(info->Instance);
  const bool debug = services && services->GetOptions().Contains(goDebugMode);
  // Uses services unchecked, so it may be called only when debug is set, which implies that
  // services is not null.
  const auto log = [services](const QString& text) {
    if (Ref<ILogger> logger = services->GetLogger()) {
      logger->SystemLog(lcDebug, text, false);
    } else {
      LogFrameworkError(text);
    }
  };
  if (debug)
    log(QStringLiteral("Tessik callback, id %1, type %2, data ptr %3")
                     .arg(report->id & 0xFF)
                     .arg(int(int8_t(report->type)))
                     .arg(quintptr(report->data) & 0xFFFFFFFFu, 8, 16, QLatin1Char('0')));
  QString type;
  QVariantList data;
  // The values are copied into the list here because the message is handled later, on another
  // thread, when the library's pointer may no longer be valid. Reports with other ids end here
  // without a message.
  switch (report->id) {
    // One bit per button, bit 0 for LED 1 up to bit 15 for LED 16; ButtonsChanged takes the word
    // apart.
    case 34: type = kCtrlSwitch; data << int(report->data ? *static_cast<const uint16_t*>(report->data) : 0); break;
    case 96: type = kStateOn; data = Booleans(report->data, 8); break;
    case 97: type = kStateCue; data = Booleans(report->data, 11); break;
    case 98: type = kStateFader; data = Booleans(report->data, 8); break;
    case 100: type = kStateSource; data = Booleans(report->data, 8); break;
    case 101: type = kNonStop; break;
    case 102: type = kMicOn; break;
    case 105: type = kSilence; break;
    case 106: type = kStateModule; data = Booleans(report->data, 8); break;
    default: return;
  }
  // These three reports carry a single number, and HandleMessage takes 1 as on. Without data the
  // value is 0, hence off.
  if (report->id == 101 || report->id == 102 || report->id == 105)
    data << int(report->data ? *static_cast<const int32_t*>(report->data) : 0);
  if (debug) log(QStringLiteral("Tessik message %1").arg(type));
  info->Instance->GetMessageDispatcher()->PostMessage(info->MessageHandle, NewMessage(0, type, data));
}

// The number of player states, which is also the length of fCartwallLEDConfig and the limit for
// indexes into it.
int StateCount() { return TEnum<TPlayerState>::Count(); }

TTessikModelConfig TessikModel() {
  TTessikModelConfig model{4, 3, 8, {}};
  for (int s = 0; s < TEnum<TTessikSwitch>::Count(); ++s) model.Switches.Include(TTessikSwitch(s));
  return model;
}

// Six buttons in each of the two rows instead of eight, plus the three switches that are not
// buttons. Adding n to tsButton1A and tsButton1B relies on the enum listing the buttons of a row
// one after the other.
TTessikModelConfig DovraneModel() {
  TTessikModelConfig model{3, 2, 6, {tsNonStop, tsMicOn, tsSilenceDetection}};
  for (int n = 0; n < 6; ++n) model.Switches.Include(TTessikSwitch(tsButton1A + n)).Include(TTessikSwitch(tsButton1B + n));
  return model;
}

}  // namespace

// The colours a cartwall LED has until the configuration says otherwise. Where the second value is
// false the LED is steady and ShowPlayerState ignores the blink colour and speed; they are just
// starting values for someone who turns blinking on.
TBrenvoLEDConfig DefaultTessikLEDConfig(TPlayerState iState) {
  switch (iState) {
    case psEmpty:
    case psLoading: return {tcNone, false, tcNone, tbsNormal};
    case psLoaded:
    case psEOF: return {tcGreen, false, tcNone, tbsSlow};
    case psPlaying:
    case psFading: return {tcRed, false, tcNone, tbsNormal};
    case psError: return {tcRed, true, tcNone, tbsFast};
    case psPaused:
    case psStopped: return {tcGreen, false, tcNone, tbsNormal};
    case psFlashEOF: return {tcRed, true, tcNone, tbsNormal};
    default: return {0, false, 0, 0};
  }
}

// Gives the LED, counted from 1, for cartwall player p, or 0 when the player has none. R is the
// number of buttons used per row. Row A has LEDs 1 to 8 and row B starts at 9 even when a row has
// fewer than eight buttons. With R = 6 in the vertical order, player 6 is LED 6 and player 7 is
// LED 9.
int TessikPlayerToLED(TTessikCartwallButtons iButtons, bool iEnabled, int R, int p) {
  if (!iEnabled || p < 1) return 0;
  int led = 0;
  switch (iButtons) {
    case bcbAButtons: led = p <= R ? p : 0; break;
    case bcbBButtons: led = p <= R ? p + 8 : 0; break;
    case bcbAandBButtonsVertical: led = p <= R ? p : p <= R + 8 ? p + 8 - R : 0; break;
    case bcbAandBButtonsHorizontal:
      // Players alternate between the rows: 1 is LED 1, 2 is LED 9, 3 is LED 2 and 4 is LED 10.
      if (p <= 2 * R) led = (p - 1) % 2 == 0 ? (p - 1) / 2 + 1 : (p - 1) / 2 + 9;
      break;
  }
  return led >= 1 && led <= 16 ? led : 0;
}

// Gives the cartwall player for button n, counted from 1 like the LEDs, or 0 when the button plays
// nothing in this layout. With R = 6, buttons 7 and 8 belong to neither row. In the vertical order
// button 9 is then player 9 - 8 + 6 = 7; in the horizontal order button 10 is player 2 * 10 - 16 =
// 4.
int TessikLEDToPlayer(TTessikCartwallButtons iButtons, bool iEnabled, int R, int n) {
  if (!iEnabled) return 0;
  const bool rowA = n >= 1 && n <= R, rowB = n >= 9 && n <= R + 8;
  switch (iButtons) {
    case bcbAButtons: return rowA ? n : 0;
    case bcbBButtons: return rowB ? n - 8 : 0;
    case bcbAandBButtonsVertical: return rowA ? n : rowB ? n - 8 + R : 0;
    case bcbAandBButtonsHorizontal: return rowA ? 2 * n - 1 : rowB ? 2 * n - 16 : 0;
  }
  return 0;
}

// The send port comes before the receive port here, while tessik_open takes the receive port
// first. Both are plain integers, so a swap would compile without notice.
TBaseTessikRemote::TBaseTessikRemote(Ref<IInstanceData> instance, const TTessikModelConfig& model, int sendPort,
                                     int receivePort)
    : TBaseRemote(std::move(instance)), fModelConfig(model), fReceivePort(receivePort), fSendPort(sendPort) {
  // One entry per player state, in enum order, because the state itself is the index into this
  // list.
  for (int s = 0; s < StateCount(); ++s) fCartwallLEDConfig.push_back(DefaultTessikLEDConfig(TPlayerState(s)));
  SizeConsolePlayers(fPlayerConfig, Services());
}

TBaseTessikRemote::~TBaseTessikRemote() { StopBeforeDestruction(); }

const TClassInfo& TBaseTessikRemote::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseTessikRemote>({});
  return info;
}

std::unique_ptr<TMessageQueue> TBaseTessikRemote::CreateMessageQueue() { return NewThreadQueue(tpLower); }

int TBaseTessikRemote::PlaylistCount() {
  TReadScope read(*this);
  return int(fPlayerConfig.size());
}

int TBaseTessikRemote::PlayerCount(int iPlaylist) {
  TReadScope read(*this);
  // Without playlists the upper limit is -1, so every index is refused before the vector is
  // touched.
  CheckConsoleRange(iPlaylist, 0, int(fPlayerConfig.size()) - 1, "Playlist");
  return int(fPlayerConfig[size_t(iPlaylist)].size());
}

int TBaseTessikRemote::GetPlayerUSBChannel(int iPlaylist, int iPlayer) {
  TReadScope read(*this);
  return ConsolePlayer(fPlayerConfig, iPlaylist, iPlayer).USBChannel;
}

void TBaseTessikRemote::SetPlayerUSBChannel(int iPlaylist, int iPlayer, int iValue) {
  // The scope covers the lookup as well as the change: ConsolePlayer refers into fPlayerConfig,
  // which SizeConsolePlayers may resize.
  TUpdateScope update(*this);
  ChangeSetting(ConsolePlayer(fPlayerConfig, iPlaylist, iPlayer).USBChannel, int32_t(iValue));
}

TTessikPlayerOptions TBaseTessikRemote::GetPlayerOptions(int iPlaylist, int iPlayer) {
  TReadScope read(*this);
  return ConsolePlayer(fPlayerConfig, iPlaylist, iPlayer).Options;
}

void TBaseTessikRemote::SetPlayerOptions(int iPlaylist, int iPlayer, TTessikPlayerOptions iValue) {
  TUpdateScope update(*this);
  ChangeSetting(ConsolePlayer(fPlayerConfig, iPlaylist, iPlayer).Options, iValue);
}

QString TBaseTessikRemote::GetSwitchOnCommand(TTessikSwitch iIndex) {
  // The check must come before the array access, since the enum value may be cast from any number.
  CheckConsoleRange(int(iIndex), 0, TEnum<TTessikSwitch>::Count() - 1, "Switch");
  return GetLocked(fSwitchOnCommand[size_t(iIndex)]);
}

void TBaseTessikRemote::SetSwitchOnCommand(TTessikSwitch iIndex, const QString& iValue) {
  CheckConsoleRange(int(iIndex), 0, TEnum<TTessikSwitch>::Count() - 1, "Switch");
  ChangeSetting(fSwitchOnCommand[size_t(iIndex)], iValue);
}

QString TBaseTessikRemote::GetSwitchOffCommand(TTessikSwitch iIndex) {
  CheckConsoleRange(int(iIndex), 0, TEnum<TTessikSwitch>::Count() - 1, "Switch");
  return GetLocked(fSwitchOffCommand[size_t(iIndex)]);
}

void TBaseTessikRemote::SetSwitchOffCommand(TTessikSwitch iIndex, const QString& iValue) {
  CheckConsoleRange(int(iIndex), 0, TEnum<TTessikSwitch>::Count() - 1, "Switch");
  ChangeSetting(fSwitchOffCommand[size_t(iIndex)], iValue);
}

QString TBaseTessikRemote::GetHost() { return GetLocked(fHost); }
void TBaseTessikRemote::SetHost(const QString& iValue) { ChangeSetting(fHost, iValue); }
int TBaseTessikRemote::GetSendPort() { return GetLocked(fSendPort); }
void TBaseTessikRemote::SetSendPort(int iValue) { ChangeSetting(fSendPort, int32_t(iValue)); }
int TBaseTessikRemote::GetReceivePort() { return GetLocked(fReceivePort); }
void TBaseTessikRemote::SetReceivePort(int iValue) { ChangeSetting(fReceivePort, int32_t(iValue)); }
bool TBaseTessikRemote::GetCartwallEnabled() { return GetLocked(fCartwallEnabled); }
void TBaseTessikRemote::SetCartwallEnabled(bool iValue) { ChangeSetting(fCartwallEnabled, iValue); }
int TBaseTessikRemote::GetCartwallUSBChannel() { return GetLocked(fCartwallUSBChannel); }
void TBaseTessikRemote::SetCartwallUSBChannel(int iValue) { ChangeSetting(fCartwallUSBChannel, int32_t(iValue)); }
TTessikCartwallButtons TBaseTessikRemote::GetCartwallButtons() { return GetLocked(fCartwallButtons); }
void TBaseTessikRemote::SetCartwallButtons(TTessikCartwallButtons iValue) { ChangeSetting(fCartwallButtons, iValue); }

TBrenvoLEDConfig TBaseTessikRemote::GetCartwallLEDConfig(TPlayerState iState) {
  CheckConsoleRange(int(iState), 0, StateCount() - 1, "Player state");
  return GetLocked(fCartwallLEDConfig[size_t(iState)]);
}

void TBaseTessikRemote::SetCartwallLEDConfig(TPlayerState iState, const TBrenvoLEDConfig& iValue) {
  CheckConsoleRange(int(iState), 0, StateCount() - 1, "Player state");
  ChangeSetting(fCartwallLEDConfig[size_t(iState)], iValue);
}

// iNumber counts from 1 and 255 means all LEDs; LED 1 goes to the library as 0. Without a started
// remote there is no open handle, and the call does nothing.
void TBaseTessikRemote::SetLED(int iNumber, int iColor) {
  TReadScope read(*this);
  if (IsStarted()) fLibrary->EntryPoint<TCtrlLed>("tessik_ctrl_led")(fTessikHandle, iNumber == kAllLEDs ? kAllLEDs : iNumber - 1, iColor);
}

void TBaseTessikRemote::SetLEDBlink(int iNumber, int iOnColor, int iOffColor, int iSpeed) {
  TReadScope read(*this);
  if (IsStarted())
    fLibrary->EntryPoint<TCtrlLedBlink>("tessik_ctrl_led_blink")(fTessikHandle, iNumber == kAllLEDs ? kAllLEDs : iNumber - 1,
                                                                 iOnColor, iOffColor, iSpeed);
}

Ref<IConfigValues> TBaseTessikRemote::DoGetConfig() {
  // Fits the player table to the instance before it is written, so even reading the configuration
  // may change fPlayerConfig.
  SizeConsolePlayers(fPlayerConfig, Services());
  Ref<IConfigValues> values = TBaseRemote::DoGetConfig();
  WriteConsolePlayers(*values, fPlayerConfig);
  for (int s = 0; s < TEnum<TTessikSwitch>::Count(); ++s) {
    const QString key = TEnum<TTessikSwitch>::ToKey(TTessikSwitch(s));
    // Empty commands are left out; DoSetConfig reads a missing key as an empty command, so the
    // result is the same after loading.
    if (!fSwitchOnCommand[size_t(s)].isEmpty()) values->WriteString(QStringLiteral("Switch_%1_On").arg(key), fSwitchOnCommand[size_t(s)]);
    if (!fSwitchOffCommand[size_t(s)].isEmpty()) values->WriteString(QStringLiteral("Switch_%1_Off").arg(key), fSwitchOffCommand[size_t(s)]);
  }
  values->WriteOnOff(QStringLiteral("CartwallEnabled"), fCartwallEnabled);
  values->WriteInteger(QStringLiteral("CartwallUSBChannel"), fCartwallUSBChannel);
  values->WriteString(QStringLiteral("CartwallButtons"), TEnum<TTessikCartwallButtons>::ToKey(fCartwallButtons));
  WriteConsoleLEDs<TTessikColor, TTessikBlinkSpeed>(*values, fCartwallLEDConfig);
  values->WriteString(QStringLiteral("Host"), fHost);
  values->WriteInteger(QStringLiteral("SendPort"), fSendPort);
  values->WriteInteger(QStringLiteral("ReceivePort"), fReceivePort);
  return values;
}

void TBaseTessikRemote::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseRemote::DoSetConfig(config);
  SizeConsolePlayers(fPlayerConfig, Services());
  ReadConsolePlayers(*config, fPlayerConfig);
  for (int s = 0; s < TEnum<TTessikSwitch>::Count(); ++s) {
    const QString key = TEnum<TTessikSwitch>::ToKey(TTessikSwitch(s));
    fSwitchOnCommand[size_t(s)] = config->ReadString(QStringLiteral("Switch_%1_On").arg(key), QString());
    fSwitchOffCommand[size_t(s)] = config->ReadString(QStringLiteral("Switch_%1_Off").arg(key), QString());
  }
  fCartwallEnabled = config->ReadOnOff(QStringLiteral("CartwallEnabled"), fCartwallEnabled);
  // A missing key gives 0, which matches no console channel because those count from 1. The ports,
  // the host and the enabled flag keep their current values instead.
  fCartwallUSBChannel = config->ReadInteger(QStringLiteral("CartwallUSBChannel"), 0);
  fCartwallButtons = TEnum<TTessikCartwallButtons>::FromKey(config->ReadString(QStringLiteral("CartwallButtons"), QString()), bcbAButtons);
  ReadConsoleLEDs<TTessikColor, TTessikBlinkSpeed>(*config, fCartwallLEDConfig);
  fHost = config->ReadString(QStringLiteral("Host"), fHost);
  fSendPort = config->ReadInteger(QStringLiteral("SendPort"), fSendPort);
  fReceivePort = config->ReadInteger(QStringLiteral("ReceivePort"), fReceivePort);
}

// Calls iDo for the players of all playlists, with playlist and player counted from 0. An instance
// that is not a playout has none, so nothing is called; empty controls and players are skipped.
void TBaseTessikRemote::ForEachPlayer(const std::function<void(int, int, const Ref<IUpdateObject>&)>& iDo) {
  auto* playout = dynamic_cast<TPlayoutInstance*>(GetInstance().get());
  if (!playout) return;
  for (int p = 0; p < playout->GetPlaybackControlCount(); ++p) {
    auto control = std::dynamic_pointer_cast<TPlaybackControl>(playout->GetPlaybackControl(p));
    for (int n = 0; control && n < control->GetPlayerCount(); ++n)
      if (Ref<TOrdinaryPlayerControl> player = control->GetPlayer(n)) iDo(p, n, player);
  }
}

void TBaseTessikRemote::StartRemote() {
  // Both ports are checked before the library is loaded, so a wrong setting fails without opening
  // anything. Port 0 is accepted.
  CheckConsoleRange(fReceivePort, 0, 65535, "Receive port");
  CheckConsoleRange(fSendPort, 0, 65535, "Send port");
  fLibrary = TVendorLibrary::Load(kTessikLibrary, kTessikEntryPoints, GetInstance());
  const int32_t handle = fLibrary->EntryPoint<TOpen>("tessik_open")(fHost.toUtf8().constData(), fReceivePort, fSendPort);
  // A connection that did not open is no connection to work on.
  if (handle <= 0) throw EMessage(QStringLiteral("tessik_open: error %1").arg(handle));
  fTessikHandle = handle;
  // The library gets the address of this member, not a copy, so it must be filled before the
  // callback is registered and stay unchanged while reports can come.
  fCallbackInfo = {GetInstance().get(), GetMessageHandle()};
  fLibrary->EntryPoint<TRegister>("tessik_register_callback")(fTessikHandle, &OnReport, &fCallbackInfo);
  // Asked for once the callback is registered, so that the answer has somewhere to go. It fills
  // fLastSourceUSBState, on which TakesCommands depends.
  fLibrary->EntryPoint<TRequest>("tessik_request")(fTessikHandle, kSourceSelection);
  fLibrary->EntryPoint<TCtrlLed>("tessik_ctrl_led")(fTessikHandle, kAllLEDs, tcNone);

  ForEachPlayer([this](int p, int n, const Ref<IUpdateObject>& player) {
    // Observing starts before the current state is read: a change in between comes as a message
    // afterwards instead of being lost.
    player->AddObserver(GetMessageHandle());
    auto control = std::dynamic_pointer_cast<IPlayerControl>(player);
    SendTrackState(p, n, control->GetState(), control->IsAfterEOFWarning());
  });
  auto* playout = dynamic_cast<TPlayoutInstance*>(GetInstance().get());
  fCartwallControl = playout ? playout->GetCartwallControl() : nullptr;
  // Zero makes ShowPlayerState ignore every player, which holds when there is no cartwall and the
  // start ends below.
  fCartPlayerCount = 0;
  if (!fCartwallControl) return;
  fCartPlayerCount = fCartwallControl->GetPlayerCount();
  fCartwallControl->AddObserver(GetMessageHandle());
  TPlayerStateArray states;
  fCartwallControl->GetActivePagePlayerStates(states);
  // Entry n belongs to player n, so entry 0 is not used. The size is checked too because the page
  // may give fewer states than there are players.
  for (int n = 1; n <= fCartPlayerCount && n < int(states.size()); ++n) ShowPlayerState(n, states[size_t(n)]);
}

// The handle must still be open for the track states and LEDs, so the console is cleared first,
// then the callback is unregistered, and closing comes last.
void TBaseTessikRemote::StopRemote() {
  ForEachPlayer([this](int p, int n, const Ref<IUpdateObject>& player) {
    player->RemoveObserver(GetMessageHandle());
    // An empty player gives track state 0, so the console shows no running track after the stop.
    SendTrackState(p, n, psEmpty, false);
  });
  if (fCartwallControl) fCartwallControl->RemoveObserver(GetMessageHandle());
  fCartwallControl.reset();
  fLibrary->EntryPoint<TCtrlLed>("tessik_ctrl_led")(fTessikHandle, kAllLEDs, tcNone);
  fLibrary->EntryPoint<THandleCall>("tessik_unregister_callback")(fTessikHandle);
  fLibrary->EntryPoint<THandleCall>("tessik_close")(fTessikHandle);
  fTessikHandle = 0;
}

void TBaseTessikRemote::RunDirectly(const QString& iCommand) { RunConsoleCommand(Services(), iCommand); }

void TBaseTessikRemote::RunSwitch(TTessikSwitch iSwitch, bool iState) {
  RunDirectly(iState ? fSwitchOnCommand[size_t(iSwitch)] : fSwitchOffCommand[size_t(iSwitch)]);
}

// iModule counts from 1. A player with bpoDisableLine follows its module while the last source
// report was true for that module; without the option the source does not matter.
bool TBaseTessikRemote::TakesCommands(const TTessikPlayerConfig& iPlayer, int iModule) const {
  return fLastSourceUSBState[size_t(iModule - 1)] || !iPlayer.Options.Contains(tessik::bpoDisableLine);
}

void TBaseTessikRemote::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseRemote::HandleMessage(message);
  const QString type = message->GetMessageType();
  QVariantList data;
  for (int i = 0; i < message->GetDataCount(); ++i) data << message->GetData(i);
  if (type == kStateModule) {
    ModulesChanged(data);
  } else if (type == kStateCue) {
    CuesChanged(data);
  } else if (type == kStateSource) {
    // Just remembered, without a command: it decides in TakesCommands about later module and cue
    // changes.
    for (int i = 0; i < 8 && i < data.size(); ++i) fLastSourceUSBState[size_t(i)] = data[i].toBool();
  } else if (type == kCtrlSwitch && !data.isEmpty()) {
    ButtonsChanged(data[0].toInt());
  } else if (type == kNonStop && !data.isEmpty()) {
    RunSwitch(tsNonStop, data[0].toInt() == 1);
  } else if (type == kMicOn && !data.isEmpty()) {
    RunSwitch(tsMicOn, data[0].toInt() == 1);
  } else if (type == kSilence && !data.isEmpty()) {
    RunSwitch(tsSilenceDetection, data[0].toInt() == 1);
  } else if (type == MSG_CARTWALL_PLAYERSTATECHANGE && data.size() >= 3) {
    // A change queued before the stop finds the console closed.
    if (IsStarted()) ShowPlayerState(data[0].toInt(), TPlayerState(data[2].toInt()));
  } else if (type == MSG_PLAYERCONTROL_STATECHANGE && data.size() >= 5 && data[0].toInt() == int(ptOrdinaryPlayer)) {
    if (!IsStarted()) return;
    auto* playout = dynamic_cast<TPlayoutInstance*>(GetInstance().get());
    bool afterWarning = false;
    const int p = data[1].toInt(), n = data[2].toInt();
    // The indexes were put into the message earlier, so they are checked against the playlists and
    // players of now. If they no longer fit, the warning flag stays false.
    if (playout && p >= 0 && p < playout->GetPlaybackControlCount())
      if (auto control = std::dynamic_pointer_cast<TPlaybackControl>(playout->GetPlaybackControl(p)))
        if (n >= 0 && n < control->GetPlayerCount()) afterWarning = control->GetPlayer(n)->IsAfterEOFWarning();
    SendTrackState(p, n, TPlayerState(data[4].toInt()), afterWarning);
  }
}

// Each report holds the state of all modules, so comparing with the last one finds those that
// changed and keeps a repeated report from starting a player again.
void TBaseTessikRemote::ModulesChanged(const QVariantList& iStates) {
  for (int i = 1; i <= 8 && i <= iStates.size(); ++i) {
    const bool on = iStates[i - 1].toBool();
    if (on == fLastModuleState[size_t(i - 1)]) continue;
    // Stored before the channel is checked, so that modules without a player are tracked as well.
    fLastModuleState[size_t(i - 1)] = on;
    // Module numbers become USB channels by subtracting the offset. With an offset of 3, module 3
    // gives 0 and is skipped, and module 4 is channel 1.
    const int channel = i - fModelConfig.USBModuleOffset;
    if (channel < 1 || channel > fModelConfig.USBModuleCount) continue;
    for (size_t p = 0; p < fPlayerConfig.size(); ++p) {
      for (size_t n = 0; n < fPlayerConfig[p].size(); ++n) {
        const TTessikPlayerConfig& player = fPlayerConfig[p][n];
        if (player.USBChannel != channel || !TakesCommands(player, i)) continue;
        // Commands count playlists and players from 1, the table from 0: entry 0, 2 is "PLAYER
        // 1-3".
        const QString prefix = QStringLiteral("PLAYER %1-%2 ").arg(p + 1).arg(n + 1);
        RunDirectly(prefix + (on ? QStringLiteral("START")
                                 : player.Options.Contains(tessik::bpoUsePause) ? QStringLiteral("PAUSE/STOP") : QStringLiteral("STOP")));
      }
    }
    // The off command applies to a cartwall that is on air, so closing the module does not end the
    // PFL mode that CuesChanged sets; the cue's off command is limited to PFL in the same way.
    if (fCartwallEnabled && channel == fCartwallUSBChannel)
      RunDirectly(on ? QStringLiteral("CARTWALL MODE ON AIR") : QStringLiteral("CARTWALL MODE OFF AIR IF ON AIR"));
  }
}

void TBaseTessikRemote::CuesChanged(const QVariantList& iStates) {
  // Entries 9 to 11 belong to no module.
  for (int i = 1; i <= 8 && i <= iStates.size(); ++i) {
    const bool on = iStates[i - 1].toBool();
    if (on == fLastCueState[size_t(i - 1)]) continue;
    fLastCueState[size_t(i - 1)] = on;
    const int channel = i - fModelConfig.USBModuleOffset;
    if (channel < 1 || channel > fModelConfig.USBModuleCount) continue;
    for (size_t p = 0; p < fPlayerConfig.size(); ++p) {
      for (size_t n = 0; n < fPlayerConfig[p].size(); ++n) {
        const TTessikPlayerConfig& player = fPlayerConfig[p][n];
        // The cue button acts on players with bpoPFL alone, and the source rule of the modules
        // holds here too.
        if (player.USBChannel != channel || !player.Options.Contains(tessik::bpoPFL) || !TakesCommands(player, i)) continue;
        RunDirectly(QStringLiteral("PLAYER %1-%2 PFL %3").arg(p + 1).arg(n + 1).arg(on ? QStringLiteral("ON") : QStringLiteral("OFF")));
      }
    }
    if (fCartwallEnabled && channel == fCartwallUSBChannel)
      RunDirectly(on ? QStringLiteral("CARTWALL MODE PFL IF OFF AIR") : QStringLiteral("CARTWALL MODE OFF AIR IF PFL"));
  }
}

// Compares the new word with the last one bit by bit. If the last was 0x0001 and the new one is
// 0x0003, bit 0 is unchanged and only LED 2 counts as pressed; a following 0x0002 releases LED 1.
void TBaseTessikRemote::ButtonsChanged(int iBits) {
  const auto bits = uint16_t(iBits);
  for (int led = 1; led <= 16; ++led) {
    const uint16_t mask = uint16_t(1u << (led - 1));
    if ((bits & mask) == (fLastCtrlSwitchState & mask)) continue;
    const bool pressed = bits & mask;
    if (pressed) {
      // A cartwall click happens on pressing, never on release. The configured switch command
      // below runs in addition, for both directions.
      if (const int player = TessikLEDToPlayer(fCartwallButtons, fCartwallEnabled, fModelConfig.ButtonRows, led); player >= 1)
        RunDirectly(QStringLiteral("CARTWALL %1 CLICK").arg(player));
    }
    // The first sixteen values of the enum are taken as bits 0 to 15, so their order must follow
    // the buttons of the console.
    RunSwitch(TTessikSwitch(led - 1), pressed);
  }
  fLastCtrlSwitchState = bits;
}

// iPlayer counts from 1. The state may come as a plain number from a message, so it is checked
// before it serves as an index. Callers make sure that the console is open.
void TBaseTessikRemote::ShowPlayerState(int iPlayer, TPlayerState iState) {
  if (iPlayer < 1 || iPlayer > fCartPlayerCount) return;
  const int led = TessikPlayerToLED(fCartwallButtons, fCartwallEnabled, fModelConfig.ButtonRows, iPlayer);
  if (led < 1 || int(iState) < 0 || int(iState) >= StateCount()) return;
  const TBrenvoLEDConfig& config = fCartwallLEDConfig[size_t(iState)];
  if (config.Blink)
    fLibrary->EntryPoint<TCtrlLedBlink>("tessik_ctrl_led_blink")(fTessikHandle, led - 1, config.Color, config.BlinkColor,
                                                                 config.BlinkSpeed);
  else
    fLibrary->EntryPoint<TCtrlLed>("tessik_ctrl_led")(fTessikHandle, led - 1, config.Color);
}

void TBaseTessikRemote::SendTrackState(int iPlaylist, int iPlayer, TPlayerState iState, bool iAfterEOFWarning) {
  // Instance and configuration may differ in their number of playlists and players; a player
  // without an entry in the table is left out.
  if (iPlaylist < 0 || iPlaylist >= int(fPlayerConfig.size())) return;
  const auto& players = fPlayerConfig[size_t(iPlaylist)];
  if (iPlayer < 0 || iPlayer >= int(players.size())) return;
  const TTessikPlayerConfig& player = players[size_t(iPlayer)];
  // Channel 0 or below means that the player is on no module, and without bpoTrackState the
  // console is not told.
  if (player.USBChannel <= 0 || !player.Options.Contains(tessik::bpoTrackState)) return;
  const bool playing = iState == psPlaying || iState == psFading;
  // The library counts modules from 0 here, ModulesChanged from 1: with an offset of 3, channel 1
  // is sent as 3 and reported as module 4. The code is 0 for not playing, 1 for playing and 2 for
  // playing after the end warning; a fading player still counts as playing.
  fLibrary->EntryPoint<TTrackState>("tessik_track_state")(fTessikHandle, player.USBChannel + fModelConfig.USBModuleOffset - 1,
                                                          playing ? (iAfterEOFWarning ? 2 : 1) : 0);
}

// Sends to 19551 and receives on 19550 unless the configuration names other ports.
TTessikRemote::TTessikRemote(Ref<IInstanceData> instance) : TBaseTessikRemote(std::move(instance), TessikModel(), 19551, 19550) {}
// Stops before the base destructor begins, while the object still has its final type for virtual
// calls.
TTessikRemote::~TTessikRemote() { StopBeforeDestruction(); }

const TClassInfo& TTessikRemote::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TTessikRemote>(
      {ClassIDAttribute(QStringLiteral("Tessik")), ClassDescriptionAttribute(QStringLiteral("T&B TESSIK"))});
  return info;
}

const TPersistentClass& TTessikRemote::PersistentClass() {
  // Adds no fields of its own: the console settings are saved and loaded through DoGetConfig and
  // DoSetConfig of the shared base.
  static const TPersistentClass cls = TPersistentClass::Declare<TTessikRemote>(&TBaseRemote::PersistentClass(), [](auto&) {});
  return cls;
}

// Differs from the other console in its model and in the default ports, 18153 for sending and
// 18152 for receiving.
TDovraneRemote::TDovraneRemote(Ref<IInstanceData> instance) : TBaseTessikRemote(std::move(instance), DovraneModel(), 18153, 18152) {}
TDovraneRemote::~TDovraneRemote() { StopBeforeDestruction(); }

const TClassInfo& TDovraneRemote::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDovraneRemote>(
      {ClassIDAttribute(QStringLiteral("Dovrane")), ClassDescriptionAttribute(QStringLiteral("T&B DOVRANE"))});
  return info;
}

const TPersistentClass& TDovraneRemote::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TDovraneRemote>(&TBaseRemote::PersistentClass(), [](auto&) {});
  return cls;
}

const TClassInfo& TTessikModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TTessikModule>(
      {ClassIDAttribute(QStringLiteral("Tessik")), ClassDescriptionAttribute(QStringLiteral("T&B TESSIK/DOVRANE remote control"))});
  return info;
}

const TModuleClass& TTessikModule::ModuleClass() {
  const QString remote = QString::fromLatin1(IRemote::IID);
  // Both consoles are offered under the same interface id, as two choices of remote, and the
  // script plugin under its own. A further console kind needs its entry here.
  static const TModuleClass cls = TModuleClass::Declare<TTessikModule>(
      {ProvidesClassAttribute<TTessikRemote>(remote, 0), ProvidesClassAttribute<TDovraneRemote>(remote, 0),
       ProvidesClassAttribute<TTessikScriptPlugin>(QString::fromLatin1(IScriptPlugin::IID), 0)});
  return cls;
}

}  // namespace velora
