/*
 * Gives scripts the interfaces of the joystick, IO-Warrior and K8055 remotes and of direct port
 * access. One text declares the four interfaces; creating a script registers their native entries
 * and adds the parsed unit, and compiling it adds three global functions. Two of those look up a
 * configured remote, while the third makes a new port object on each call. Methods that return
 * string lists go through a helper that copies the lines into a script list.
 */
#include "remotes/core_remote_script_plugin.h"

#include "application/instance_services.h"
#include "application/text_format.h"
#include "framework/base_list.h"
#include "framework/class_attributes.h"
#include "framework/exception.h"
#include "framework/translate.h"
#include "remotes/io_port.h"
#include "remotes/io_warrior.h"
#include "remotes/joystick.h"
#include "remotes/k8055.h"
#include "script/standard.h"
#include "scripting/api_binding.h"
#include "scripting/api_units.h"
#include "scripting/script_folders.h"

namespace velora {

using scripting::Bind;
using scripting::BindCode;
using scripting::BindInterface;

namespace {

// The declarations as the script engine's interface headers write them; scripts call the methods
// by name, so each has its native entry below.
constexpr char kCoreRemoteInterfacesText[] = R"unit(type
  IJoystickRemote = interface(IUNKNOWN) ['{53EF0978-2723-4057-AB2B-93A77C4FBB31}']
    Function GetGUID : string;
    Procedure SetGUID( iValue : string);
    Function GetProductName : string;
    Procedure SetProductName( iValue : string);
    Function GetButtonUp : TStringList;
    Function GetButtonDown : TStringList;
  end;
  IIOWarriorRemote = interface(IRemote) ['{04F3C304-AB36-4DC8-A206-A94F0F31423D}']
    Function GetPort( iPort : integer) : boolean;
    Procedure SetPort( iPort : integer; iValue : boolean);
    Function GetSerial : string;
    Procedure SetSerial( iValue : string);
    Function GetPortOn : TStringList;
    Function GetPortOff : TStringList;
  end;
  IK8055Remote = interface(IRemote) ['{AC12427B-6801-4EEA-8F5B-454FA771182E}']
    Function GetDeviceAddress : integer;
    Procedure SetDeviceAddress( iValue : integer);
    Function GetUpdateInterval : integer;
    Procedure SetUpdateInterval( iValue : integer);
    Function GetCommand( iInput : integer; iState : boolean) : string;
    Procedure SetCommand( iInput : integer; iState : boolean; iValue : string);
    Procedure ClearDigitalChannel( Channel : integer);
    Procedure ClearAllDigital;
    Procedure SetDigitalChannel( Channel : integer);
  end;
  IIOPort = interface(IUNKNOWN) ['{428CE516-C168-4C44-A468-D482D12355CC}']
    Function Read : byte;
    Procedure Write( iValue : byte);
    Procedure WriteAND( iValue : byte);
    Procedure WriteOR( iValue : byte);
    Procedure WriteXOR( iValue : byte);
  end;
)unit";

// A new script string list holding the lines (the script's own copy).
void ReturnLines(script::NativeCall& c, const QStringList& lines) {
  // The list is filled through its own script method Add, in the order of the input; no lines give
  // an empty list, not a nil result.
  auto list = script::NewStringList();
  for (const QString& line : lines) {
    // The call receives the addresses of arg and index, so both have to live until Call returns;
    // index takes the result of Add, which is not needed.
    script::Value arg = script::MakeStr(line.toStdString());
    script::Value index;
    script::NativeCall add(&arg, nullptr, 1, 0, &index);
    list->Call("TStringList", "Add", add);
  }
  c.ReturnObject(std::move(list));
}

// One "CoreRemote" table holds the entries of all four interfaces. The interfaces are bound by
// name first, then their methods under the same names as in the text.
void RegisterCoreRemoteApiTables() {
  TPSImport_CoreRemoteInterfaces::Get();
  scripting::TApiTables::Get().Extend("CoreRemote", [] {
    BindInterface<IJoystickRemote>("IJoystickRemote");
    BindInterface<IIOWarriorRemote>("IIOWarriorRemote");
    BindInterface<IK8055Remote>("IK8055Remote");
    BindInterface<IIOPort>("IIOPort");

    Bind("IJoystickRemote", "GetGUID", &IJoystickRemote::GetGUID);
    Bind("IJoystickRemote", "SetGUID", &IJoystickRemote::SetGUID);
    Bind("IJoystickRemote", "GetProductName", &IJoystickRemote::GetProductName);
    Bind("IJoystickRemote", "SetProductName", &IJoystickRemote::SetProductName);
    // The native getter yields a QStringList while the text promises a TStringList, so a lambda
    // converts it. Each call builds a new list: a script that edits it leaves the remote's lines
    // unchanged.
    BindCode<IJoystickRemote>("IJoystickRemote", "GetButtonUp",
                              [](IJoystickRemote& o, script::NativeCall& c) { ReturnLines(c, o.GetButtonUp()); });
    BindCode<IJoystickRemote>("IJoystickRemote", "GetButtonDown",
                              [](IJoystickRemote& o, script::NativeCall& c) { ReturnLines(c, o.GetButtonDown()); });

    Bind("IIOWarriorRemote", "GetPort", &IIOWarriorRemote::GetPort);
    Bind("IIOWarriorRemote", "SetPort", &IIOWarriorRemote::SetPort);
    Bind("IIOWarriorRemote", "GetSerial", &IIOWarriorRemote::GetSerial);
    Bind("IIOWarriorRemote", "SetSerial", &IIOWarriorRemote::SetSerial);
    // The port command lists need the same conversion as the joystick's button lists.
    BindCode<IIOWarriorRemote>("IIOWarriorRemote", "GetPortOn",
                               [](IIOWarriorRemote& o, script::NativeCall& c) { ReturnLines(c, o.GetPortOn()); });
    BindCode<IIOWarriorRemote>("IIOWarriorRemote", "GetPortOff",
                               [](IIOWarriorRemote& o, script::NativeCall& c) { ReturnLines(c, o.GetPortOff()); });

    Bind("IK8055Remote", "GetDeviceAddress", &IK8055Remote::GetDeviceAddress);
    Bind("IK8055Remote", "SetDeviceAddress", &IK8055Remote::SetDeviceAddress);
    Bind("IK8055Remote", "GetUpdateInterval", &IK8055Remote::GetUpdateInterval);
    Bind("IK8055Remote", "SetUpdateInterval", &IK8055Remote::SetUpdateInterval);
    Bind("IK8055Remote", "GetCommand", &IK8055Remote::GetCommand);
    Bind("IK8055Remote", "SetCommand", &IK8055Remote::SetCommand);
    Bind("IK8055Remote", "ClearDigitalChannel", &IK8055Remote::ClearDigitalChannel);
    Bind("IK8055Remote", "ClearAllDigital", &IK8055Remote::ClearAllDigital);
    Bind("IK8055Remote", "SetDigitalChannel", &IK8055Remote::SetDigitalChannel);

    // The port is declared on IUNKNOWN, not on IRemote, so it inherits no remote methods and comes
    // from the IOPort function instead of a remote lookup.
    Bind("IIOPort", "Read", &IIOPort::Read);
    Bind("IIOPort", "Write", &IIOPort::Write);
    Bind("IIOPort", "WriteAND", &IIOPort::WriteAND);
    Bind("IIOPort", "WriteOR", &IIOPort::WriteOR);
    Bind("IIOPort", "WriteXOR", &IIOPort::WriteXOR);
  });
}

}  // namespace

// The text is parsed on the first call; later scripts share the same constant unit.
std::shared_ptr<const script::Unit> TPSImport_CoreRemoteInterfaces::Get() {
  static const auto unit = scripting::ParseModuleUnit("TPSImport_CoreRemoteInterfaces", kCoreRemoteInterfacesText);
  return unit;
}

const TClassInfo& TCoreRemoteScriptPlugin::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCoreRemoteScriptPlugin>(
      {ClassIDAttribute(QStringLiteral("CoreRemoteScriptPlugin")),
       ClassDescriptionAttribute(QStringLiteral("Core remote script API"))});
  return info;
}

void TCoreRemoteScriptPlugin::OnCreate(const Ref<IScript>& iScript) {
  RegisterCoreRemoteApiTables();
  // Entries are registered before the unit is added, and a null unit is skipped.
  if (auto unit = TPSImport_CoreRemoteInterfaces::Get()) iScript->AddPSPlugin(unit);
}

// Each lambda keeps its own reference to the instance, because scripts call it after this method
// has returned.
void TCoreRemoteScriptPlugin::OnCompile(const Ref<IScript>& iScript) {
  Ref<IInstanceData> instance = GetInstance();
  // The lookup happens afresh at each call, and the template argument chooses which kind of remote
  // is searched for.
  iScript->AddFunction([instance](script::NativeCall& c) { c.ReturnObject(scripting::Wrap(FindScriptRemote<IK8055Remote>(instance, c.Int(0)))); },
                       QStringLiteral("function K8055Remote(iIndex: integer): IK8055Remote;"));
  iScript->AddFunction([instance](script::NativeCall& c) { c.ReturnObject(scripting::Wrap(FindScriptRemote<IIOWarriorRemote>(instance, c.Int(0)))); },
                       QStringLiteral("function IOWarriorRemote(iIndex: integer): IIOWarriorRemote;"));
  // Two calls with the same port number give two separate objects.
  iScript->AddFunction([instance](script::NativeCall& c) {
    Ref<IIOPort> port;
    try {
      // The cast matches the declared word parameter; it keeps the low 16 bits, so 65541 would
      // become 5.
      port = std::make_shared<TIOPort>(uint16_t(c.Int(0)), instance);
    } catch (const EMessage& e) {
      // Turns the application's exception into the script engine's error type and keeps its text;
      // other exception types pass through. The return below is reached only when the port was
      // made.
      throw script::NativeError{e.Message().toStdString()};
    }
    c.ReturnObject(scripting::Wrap(port));
  }, QStringLiteral("function IOPort(iPort: word): IIOPort;"));
}

}  // namespace velora
