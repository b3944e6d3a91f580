/*
 * Makes a configured Brenvo remote usable from scripts. Two texts declare the constants, types and
 * interface; each becomes a unit on first use and is then kept in a static for later scripts. When
 * a script is created, the plug-in registers the native entries of the interface methods and adds
 * both units; when the script is compiled, it adds the function that hands out the remote.
 * Declaration and native entry meet through the method name, so a method added, renamed or removed
 * in the text needs the same change in the bindings.
 */
#include "remotes/brenvo_script_plugin.h"

#include "framework/class_attributes.h"
#include "remotes/brenvo.h"
#include "remotes/core_remote_script_plugin.h"
#include "scripting/api_binding.h"
#include "scripting/api_units.h"

namespace velora {

using scripting::Bind;
using scripting::BindCode;
using scripting::BindInterface;

namespace {

// Declaration lines of the types unit, in the order scripts get them.
constexpr char kBrenvoTypesText[] = R"unit(const BRENVO_LED_ALL LongWord 255
const BRENVO_SW_LED_1 LongInt 1
const BRENVO_SW_LED_2 LongInt 2
const BRENVO_SW_LED_3 LongInt 3
const BRENVO_SW_LED_4 LongInt 4
const BRENVO_SW_LED_5 LongInt 5
const BRENVO_SW_LED_6 LongInt 6
const BRENVO_SW_LED_7 LongInt 7
const BRENVO_SW_LED_8 LongInt 8
const BRENVO_SW_LED_9 LongInt 9
const BRENVO_SW_LED_10 LongInt 10
const BRENVO_SW_LED_11 LongInt 11
const BRENVO_SW_LED_12 LongInt 12
const BRENVO_SW_LED_13 LongInt 13
const BRENVO_SW_LED_14 LongInt 14
const BRENVO_SW_LED_15 LongInt 15
const BRENVO_SW_LED_16 LongInt 16
const BRENVO_SW_LED_17 LongInt 17
const BRENVO_SW_LED_18 LongInt 18
const BRENVO_SW_LED_19 LongInt 19
const BRENVO_SW_LED_20 LongInt 20
const BRENVO_SW_LED_21 LongInt 21
const BRENVO_SW_LED_22 LongInt 22
const BRENVO_SW_LED_23 LongInt 23
const BRENVO_SW_LED_24 LongInt 24
const BRENVO_SW_ENCODER LongInt 25
const BRENVO_SW_NONSTOP LongInt 26
const BRENVO_SW_USB1_FADERSTART LongInt 27
const BRENVO_SW_USB1_ON LongInt 28
const BRENVO_SW_USB1_CUE LongInt 29
const BRENVO_SW_USB2_FADERSTART LongInt 30
const BRENVO_SW_USB2_ON LongInt 31
const BRENVO_SW_USB2_CUE LongInt 32
const BRENVO_SW_USB3_FADERSTART LongInt 33
const BRENVO_SW_USB3_ON LongInt 34
const BRENVO_SW_USB3_CUE LongInt 35
const BRENVO_SW_USB4_FADERSTART LongInt 36
const BRENVO_SW_USB4_ON LongInt 37
const BRENVO_SW_USB4_CUE LongInt 38
const BRENVO_SW_ENCODER_TURN LongInt 39
const BRENVO_SW_MIN LongInt 1
const BRENVO_SW_MAX LongInt 39
type TBrenvoColor = ( bcNone, bcRed, bcGreen, bcYellow )
type TBrenvoBlinkSpeed = ( bbsSlow, bbsNormal, bbsFast )
type TBrenvoPlayerOption = ( bpoPFL, bpoUsePause )
type TBrenvoPlayerOptions = set of TBrenvoPlayerOption
type TBrenvoCartwallButtons = ( bcbAButtons, bcbBButtons, bcbAandBButtonsVertical, bcbAandBButtonsHorizontal )
# The set-named constants are the bit masks of their sets (member n is bit n): a new player's
# options {bpoPFL, bpoUsePause} and the player states the cart wall LEDs are set for (empty,
# loading, playing, fading, error, paused, stopped).
const DefaultBrenvoPlayerOptions LongInt 3
const TBrenvoPlayerStates LongInt 475
)unit";

// The remote's interface as the script engine's interface headers write it; every method has its
// native entry below.
constexpr char kBrenvoInterfacesText[] = R"unit(type
  IBrenvoRemote = interface(IRemote) ['{2D2E0107-4F01-4E76-8C45-CC13496D765D}']
    Function GetPlayerUSBChannel( iPlaylist, iPlayer : integer) : integer;
    Procedure SetPlayerUSBChannel( iPlaylist, iPlayer : integer; iValue : integer);
    Function GetPlayerOptions( iPlaylist, iPlayer : integer) : TBrenvoPlayerOptions;
    Procedure SetPlayerOptions( iPlaylist, iPlayer : integer; iValue : TBrenvoPlayerOptions);
    Function GetSwitchOnCommand( iIndex : integer) : string;
    Procedure SetSwitchOnCommand( iIndex : integer; iValue : string);
    Function GetSwitchOffCommand( iIndex : integer) : string;
    Procedure SetSwitchOffCommand( iIndex : integer; iValue : string);
    Function GetReadMode : integer;
    Procedure SetReadMode( iValue : integer);
    Function GetEnableLogging : boolean;
    Procedure SetEnableLogging( iValue : boolean);
    Function GetCartwallEnabled : boolean;
    Procedure SetCartwallEnabled( iValue : boolean);
    Function GetCartwallButtons : TBrenvoCartwallButtons;
    Procedure SetCartwallButtons( iValue : TBrenvoCartwallButtons);
    Function GetCartwalLEDColor( iState : TPlayerState) : TBrenvoColor;
    Procedure SetCartwallLEDColor( iState : TPlayerState; iValue : TBrenvoColor);
    Function GetCartwalLEDBlink( iState : TPlayerState) : boolean;
    Procedure SetCartwallLEDBlink( iState : TPlayerState; iValue : boolean);
    Function GetCartwalLEDBlinkSpeed( iState : TPlayerState) : TBrenvoBlinkSpeed;
    Procedure SetCartwallLEDBlinkSpeed( iState : TPlayerState; iValue : TBrenvoBlinkSpeed);
    Function GetCartwalLEDBlinkColor( iState : TPlayerState) : TBrenvoColor;
    Procedure SetCartwallLEDBlinkColor( iState : TPlayerState; iValue : TBrenvoColor);
    Procedure SetLED( iNumber : integer; iColor : TBrenvoColor);
    Procedure SetLEDBlink( iNumber : integer; iOnColor, iOffColor : TBrenvoColor; iSpeed : TBrenvoBlinkSpeed);
  end;
)unit";

// Builds the units first, then passes on a function that fills the "Brenvo" table. That function
// captures nothing, so it depends on neither the script nor the plug-in whose creation led here.
void RegisterBrenvoApiTables() {
  TPSImport_BrenvoInterfaces::Get();
  scripting::TApiTables::Get().Extend("Brenvo", [] {
    using B = IBrenvoRemote;
    BindInterface<B>("IBrenvoRemote");
    // The compiler checks the member pointer but not the two strings, so a misspelt method name
    // still builds and leaves the declared method without its entry.
    Bind("IBrenvoRemote", "GetPlayerUSBChannel", &B::GetPlayerUSBChannel);
    Bind("IBrenvoRemote", "SetPlayerUSBChannel", &B::SetPlayerUSBChannel);
    Bind("IBrenvoRemote", "GetPlayerOptions", &B::GetPlayerOptions);
    Bind("IBrenvoRemote", "SetPlayerOptions", &B::SetPlayerOptions);
    Bind("IBrenvoRemote", "GetSwitchOnCommand", &B::GetSwitchOnCommand);
    Bind("IBrenvoRemote", "SetSwitchOnCommand", &B::SetSwitchOnCommand);
    Bind("IBrenvoRemote", "GetSwitchOffCommand", &B::GetSwitchOffCommand);
    Bind("IBrenvoRemote", "SetSwitchOffCommand", &B::SetSwitchOffCommand);
    Bind("IBrenvoRemote", "GetReadMode", &B::GetReadMode);
    Bind("IBrenvoRemote", "SetReadMode", &B::SetReadMode);
    Bind("IBrenvoRemote", "GetEnableLogging", &B::GetEnableLogging);
    Bind("IBrenvoRemote", "SetEnableLogging", &B::SetEnableLogging);
    Bind("IBrenvoRemote", "GetCartwallEnabled", &B::GetCartwallEnabled);
    Bind("IBrenvoRemote", "SetCartwallEnabled", &B::SetCartwallEnabled);
    Bind("IBrenvoRemote", "GetCartwallButtons", &B::GetCartwallButtons);
    Bind("IBrenvoRemote", "SetCartwallButtons", &B::SetCartwallButtons);
    // Covers the eight cart wall LED accessors. Each setter reads the state's whole record,
    // changes one field and writes the record back: turning Blink off for psError at its defaults
    // keeps the red, the yellow and the fast speed.
    BindConsoleLEDConfig<B>("IBrenvoRemote");
    Bind("IBrenvoRemote", "SetLED", &B::SetLED);
    Bind("IBrenvoRemote", "SetLEDBlink", &B::SetLEDBlink);
  });
}

}  // namespace

// The static is initialised by the first call alone, even with several threads calling, and every
// caller then shares the one constant unit.
std::shared_ptr<const script::Unit> TPSImport_BrenvoTypes::Get() {
  static const auto unit = scripting::BuildModuleTypesUnit("TPSImport_BrenvoTypes", kBrenvoTypesText);
  return unit;
}

std::shared_ptr<const script::Unit> TPSImport_BrenvoInterfaces::Get() {
  // The types unit goes in as a dependency because the interface text uses TBrenvoPlayerOptions,
  // TBrenvoColor and other types declared there; asking for it here also gets it built in time,
  // whichever of the two units is requested first.
  static const auto unit = scripting::ParseModuleUnit("TPSImport_BrenvoInterfaces", kBrenvoInterfacesText,
                                                      {TPSImport_BrenvoTypes::Get()});
  return unit;
}

const TClassInfo& TBrenvoScriptPlugin::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBrenvoScriptPlugin>(
      {ClassIDAttribute(QStringLiteral("BrenvoScriptPlugin")), ClassDescriptionAttribute(QStringLiteral("Brenvo script API"))});
  return info;
}

void TBrenvoScriptPlugin::OnCreate(const Ref<IScript>& iScript) {
  RegisterBrenvoApiTables();
  // Types come before the interfaces that refer to them, and a unit that is null is left out
  // rather than handed to the script.
  for (const auto& unit : {TPSImport_BrenvoTypes::Get(), TPSImport_BrenvoInterfaces::Get()})
    if (unit) iScript->AddPSPlugin(unit);
}

// The lambda holds its own reference to the instance, so it does not need this plug-in when the
// script calls it later. The remote is looked up at each call, not while compiling.
void TBrenvoScriptPlugin::OnCompile(const Ref<IScript>& iScript) {
  Ref<IInstanceData> instance = GetInstance();
  // The 0 in c.Int(0) is the argument's position, matching iIndex as the sole parameter of the
  // declaration; a parameter added to the text has to be read here as well.
  iScript->AddFunction([instance](script::NativeCall& c) { c.ReturnObject(scripting::Wrap(FindScriptRemote<IBrenvoRemote>(instance, c.Int(0)))); },
                       QStringLiteral("function BrenvoRemote(iIndex: integer): IBrenvoRemote;"));
}

}  // namespace velora
