/*
 * Gives scripts access to the Tessik and Dovrane remotes. Two declaration texts become script
 * units, the interfaces unit building on the types unit, and native entries are bound to the
 * methods the interface text declares. For a script, OnCreate registers these bindings and adds
 * both units, while OnCompile adds the function that returns a remote. Both units are function
 * statics, built at first use and then shared between scripts. Text and bindings meet by name, so
 * a renamed method has to change in both.
 */
#include "remotes/tessik_script_plugin.h"

#include "framework/class_attributes.h"
#include "remotes/brenvo_script_plugin.h"
#include "remotes/core_remote_script_plugin.h"
#include "remotes/tessik.h"
#include "scripting/api_binding.h"
#include "scripting/api_units.h"

namespace velora {

using scripting::Bind;
using scripting::BindCode;
using scripting::BindInterface;

namespace {

// Declaration lines of the types unit, in the order scripts get them.
constexpr char kTessikTypesText[] = R"unit(type TTessikColor = ( tcNone, tcRed, tcGreen )
type TTessikBlinkSpeed = ( tbsSlow, tbsNormal, tbsFast )
type TTessikSwitch = ( tsButton1A, tsButton2A, tsButton3A, tsButton4A, tsButton5A, tsButton6A, tsButton7A, tsButton8A, tsButton1B, tsButton2B, tsButton3B, tsButton4B, tsButton5B, tsButton6B, tsButton7B, tsButton8B, tsNonStop, tsMicOn, tsSilenceDetection )
type TTessikSwitches = set of TTessikSwitch
type TTessikPlayerOption = ( bpoPFL, bpoUsePause, bpoTrackState, bpoDisableLine )
type TTessikPlayerOptions = set of TTessikPlayerOption
type TTessikCartwallButtons = ( bcbAButtons, bcbBButtons, bcbAandBButtonsVertical, bcbAandBButtonsHorizontal )
type TTessikModelConfig = record USBModuleCount : integer; USBModuleOffset : integer; ButtonRows : integer; Switches : TTessikSwitches; end
# The set-named constants are the bit masks of their sets (member n is bit n): a new player's
# options {bpoPFL, bpoUsePause}, the player states the cart wall LEDs are set for (empty, loading,
# playing, fading, error, paused, stopped), and the switches of each model (the Tessik all 19; the
# Dovrane buttons 1 to 6 of both rows and the three contacts).
const DefaultTessikPlayerOptions LongInt 3
const TTessikPlayerStates LongInt 475
const TessikSwitches LongInt 524287
const DovraneSwitches LongInt 474943
)unit";

// The remotes' interface as the script engine's interface headers write it; every method has its
// native entry below.
constexpr char kTessikInterfacesText[] = R"unit(type
  ITessikRemote = interface(IRemote) ['{C1EB7D3A-DF79-4611-B90A-DCAFB109D219}']
    Function GetModelConfig : TTessikModelConfig;
    Function GetPlayerUSBChannel( iPlaylist, iPlayer : integer) : integer;
    Procedure SetPlayerUSBChannel( iPlaylist, iPlayer : integer; iValue : integer);
    Function GetPlayerOptions( iPlaylist, iPlayer : integer) : TTessikPlayerOptions;
    Procedure SetPlayerOptions( iPlaylist, iPlayer : integer; iValue : TTessikPlayerOptions);
    Function GetSwitchOnCommand( iIndex : TTessikSwitch) : string;
    Procedure SetSwitchOnCommand( iIndex : TTessikSwitch; iValue : string);
    Function GetSwitchOffCommand( iIndex : TTessikSwitch) : string;
    Procedure SetSwitchOffCommand( iIndex : TTessikSwitch; iValue : string);
    Function GetHost : string;
    Procedure SetHost( iValue : string);
    Function GetSendPort : integer;
    Procedure SetSendPort( iValue : integer);
    Function GetReceivePort : integer;
    Procedure SetReceivePort( iValue : integer);
    Function GetCartwallEnabled : boolean;
    Procedure SetCartwallEnabled( iValue : boolean);
    Function GetCartwallUSBChannel : integer;
    Procedure SetCartwallUSBChannel( iValue : integer);
    Function GetCartwallButtons : TTessikCartwallButtons;
    Procedure SetCartwallButtons( iValue : TTessikCartwallButtons);
    Function GetCartwalLEDColor( iState : TPlayerState) : TTessikColor;
    Procedure SetCartwallLEDColor( iState : TPlayerState; iValue : TTessikColor);
    Function GetCartwalLEDBlink( iState : TPlayerState) : boolean;
    Procedure SetCartwallLEDBlink( iState : TPlayerState; iValue : boolean);
    Function GetCartwalLEDBlinkSpeed( iState : TPlayerState) : TTessikBlinkSpeed;
    Procedure SetCartwallLEDBlinkSpeed( iState : TPlayerState; iValue : TTessikBlinkSpeed);
    Function GetCartwalLEDBlinkColor( iState : TPlayerState) : TTessikColor;
    Procedure SetCartwallLEDBlinkColor( iState : TPlayerState; iValue : TTessikColor);
    Procedure SetLED( iNumber : integer; iColor : TTessikColor);
    Procedure SetLEDBlink( iNumber : integer; iOnColor, iOffColor : TTessikColor; iSpeed : TTessikBlinkSpeed);
  end;
)unit";

// The entries are member pointers of ITessikRemote, so one table serves both console classes
// through virtual dispatch. A method added to the interface text needs an entry here under the
// same name.
void RegisterTessikApiTables() {
  // Called for its effect: it builds the interfaces unit, and through that the types unit, before
  // entries are made for their declarations.
  TPSImport_TessikInterfaces::Get();
  scripting::TApiTables::Get().Extend("Tessik", [] {
    using T = ITessikRemote;
    BindInterface<T>("ITessikRemote");
    // The model constants are a record of three integers and the set of switches.
    BindCode<T>("ITessikRemote", "GetModelConfig", [](T& o, script::NativeCall& c) {
      const TTessikModelConfig model = o.GetModelConfig();
      // The values carry no field names, so they have to be pushed in the order of the declared
      // record: USBModuleCount, USBModuleOffset, ButtonRows, Switches. The compiler would not
      // notice two swapped integers.
      auto* fields = new script::ArrObj;
      for (int32_t n : {model.USBModuleCount, model.USBModuleOffset, model.ButtonRows}) fields->v.push_back(script::Value::Int(n));
      // Members count from bit 0 in the declared order. The Dovrane lacks buttons 7 and 8 of both
      // rows, bits 6, 7, 14 and 15, hence 524287 - (64 + 128 + 16384 + 32768) = 474943 in
      // DovraneSwitches.
      fields->v.push_back(scripting::TApiConv<TTessikSwitches>::Make(model.Switches));
      c.Result() = script::Value::Own(fields);
    });
    Bind("ITessikRemote", "GetPlayerUSBChannel", &T::GetPlayerUSBChannel);
    Bind("ITessikRemote", "SetPlayerUSBChannel", &T::SetPlayerUSBChannel);
    Bind("ITessikRemote", "GetPlayerOptions", &T::GetPlayerOptions);
    Bind("ITessikRemote", "SetPlayerOptions", &T::SetPlayerOptions);
    // The index is a TTessikSwitch, and the remote has 19 on and 19 off commands, one for each
    // member: tsButton1A is 0, tsButton1B is 8, tsSilenceDetection is 18.
    Bind("ITessikRemote", "GetSwitchOnCommand", &T::GetSwitchOnCommand);
    Bind("ITessikRemote", "SetSwitchOnCommand", &T::SetSwitchOnCommand);
    Bind("ITessikRemote", "GetSwitchOffCommand", &T::GetSwitchOffCommand);
    Bind("ITessikRemote", "SetSwitchOffCommand", &T::SetSwitchOffCommand);
    Bind("ITessikRemote", "GetHost", &T::GetHost);
    Bind("ITessikRemote", "SetHost", &T::SetHost);
    Bind("ITessikRemote", "GetSendPort", &T::GetSendPort);
    Bind("ITessikRemote", "SetSendPort", &T::SetSendPort);
    Bind("ITessikRemote", "GetReceivePort", &T::GetReceivePort);
    Bind("ITessikRemote", "SetReceivePort", &T::SetReceivePort);
    Bind("ITessikRemote", "GetCartwallEnabled", &T::GetCartwallEnabled);
    Bind("ITessikRemote", "SetCartwallEnabled", &T::SetCartwallEnabled);
    Bind("ITessikRemote", "GetCartwallUSBChannel", &T::GetCartwallUSBChannel);
    Bind("ITessikRemote", "SetCartwallUSBChannel", &T::SetCartwallUSBChannel);
    Bind("ITessikRemote", "GetCartwallButtons", &T::GetCartwallButtons);
    Bind("ITessikRemote", "SetCartwallButtons", &T::SetCartwallButtons);
    // Covers the eight LED methods of the interface text, which read and write colour, blink,
    // blink speed and blink colour separately, whereas the remote has a single TBrenvoLEDConfig
    // per player state.
    BindConsoleLEDConfig<T>("ITessikRemote");
    // The script declares TTessikColor where the C++ method takes an int, so the ordinal counts:
    // SetLED(255, tcGreen) means number 255, all LEDs, and colour 2.
    Bind("ITessikRemote", "SetLED", &T::SetLED);
    // SetLEDBlink(9, tcRed, tcNone, tbsFast) stands for 9, 1, 0, 2: the first LED of row B blinks
    // between red and off at the fastest speed.
    Bind("ITessikRemote", "SetLEDBlink", &T::SetLEDBlink);
  });
}

}  // namespace

// The text repeats the enums of tessik.h by hand. A member added or moved there has to be added or
// moved in the text too, and the mask constants worked out again, or scripts would use other
// ordinals than the remote.
std::shared_ptr<const script::Unit> TPSImport_TessikTypes::Get() {
  static const auto unit = scripting::BuildModuleTypesUnit("TPSImport_TessikTypes", kTessikTypesText);
  return unit;
}

std::shared_ptr<const script::Unit> TPSImport_TessikInterfaces::Get() {
  // The types unit is passed along because the method signatures name its types, such as
  // TTessikSwitch and TTessikModelConfig.
  static const auto unit = scripting::ParseModuleUnit("TPSImport_TessikInterfaces", kTessikInterfacesText,
                                                      {TPSImport_TessikTypes::Get()});
  return unit;
}

const TClassInfo& TTessikScriptPlugin::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TTessikScriptPlugin>(
      {ClassIDAttribute(QStringLiteral("TessikScriptPlugin")), ClassDescriptionAttribute(QStringLiteral("Tessik script API"))});
  return info;
}

void TTessikScriptPlugin::OnCreate(const Ref<IScript>& iScript) {
  RegisterTessikApiTables();
  // The types come first, since the interfaces unit refers to them; a null unit is skipped.
  for (const auto& unit : {TPSImport_TessikTypes::Get(), TPSImport_TessikInterfaces::Get()})
    if (unit) iScript->AddPSPlugin(unit);
}

void TTessikScriptPlugin::OnCompile(const Ref<IScript>& iScript) {
  Ref<IInstanceData> instance = GetInstance();
  // The lambda holds its own reference to the instance, as it runs long after OnCompile has
  // returned. The remote is looked up at each call, not once at compile time.
  iScript->AddFunction([instance](script::NativeCall& c) { c.ReturnObject(scripting::Wrap(FindScriptRemote<ITessikRemote>(instance, c.Int(0)))); },
                       QStringLiteral("function TessikRemote(iIndex: integer): ITessikRemote;"));
}

}  // namespace velora
