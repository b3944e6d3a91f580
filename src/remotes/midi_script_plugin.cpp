/*
 * Connects scripts with MIDI in both directions. When a script is compiled, one plugin adds native
 * routines that read their arguments by position and pass them to the process-wide output table; a
 * shared wrapper turns that table's exceptions into script errors. No open device is held here, so
 * a script has to open an output before it sends to it. The other plugin supplies a table that
 * ties a message type to a script procedure and to a converter from message data to script values.
 */
#include "remotes/midi_script_plugin.h"

#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/class_attributes.h"
#include "framework/exception.h"
#include "framework/translate.h"
#include "remotes/midi.h"

namespace velora {

namespace {

// The table's failures reach the script with their texts; a negative device number is a range error.
template <class F>
void Guarded(F&& f) {
  // C++ takes the first handler that matches, so the range error stands ahead of the general one;
  // otherwise the script could lose the class name "ERangeError".
  try {
    f();
  } catch (const ERangeError& e) {
    throw script::NativeError{e.Message().toStdString(), "ERangeError"};
  } catch (const Exception& e) {
    throw script::NativeError{e.Message().toStdString()};
  }
}

// The routines that address a device all declare it as their first parameter, hence argument 0.
int Device(const script::NativeCall& c) { return static_cast<int>(c.Int(0)); }

}  // namespace

const TClassInfo& TMidiScriptPlugin::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TMidiScriptPlugin>(
      {ClassIDAttribute(QStringLiteral("MidiScriptPlugin")), ClassDescriptionAttribute(QStringLiteral("MIDI script routines"))});
  return info;
}

// The argument numbers in each lambda follow the parameter order of the declaration text beside
// it, so the two have to be changed together.
void TMidiScriptPlugin::OnCompile(const Ref<IScript>& iScript) {
  Ref<IInstanceData> instance = GetInstance();
  iScript->AddFunction([](script::NativeCall& c) { Guarded([&] { midi_out::Open(Device(c)); }); },
                       QStringLiteral("procedure MidiOutOpen(iDevice: integer);"));
  iScript->AddFunction([](script::NativeCall& c) { Guarded([&] { midi_out::Close(Device(c)); }); },
                       QStringLiteral("procedure MidiOutClose(iDevice: integer);"));
  iScript->AddFunction([](script::NativeCall& c) {
    // The casts keep the low eight bits: 400 would go out as 144.
    Guarded([&] { midi_out::Short(Device(c), uint8_t(c.Int(1)), uint8_t(c.Int(2)), uint8_t(c.Int(3))); });
  }, QStringLiteral("procedure MidiOut(iDevice: integer; iStatus, iData1, iData2: byte);"));
  iScript->AddFunction([](script::NativeCall& c) {
    // The block is copied by its length, so zero bytes inside it do not end it.
    Guarded([&] { midi_out::SysEx(Device(c), QByteArray::fromStdString(c.String(1))); });
  }, QStringLiteral("procedure MidiOutSysEx(iDevice: integer; iData: AnsiString);"));
  // The lambda is called after OnCompile has returned, so it holds its own copy of the instance
  // reference.
  iScript->AddFunction([instance](script::NativeCall&) {
    const QStringList devices = midi_out::OutputDevices();
    if (devices.isEmpty()) LogToInstance(instance, lcInfo, Tr("No MIDI output devices found."));
    for (int i = 0; i < devices.size(); ++i)
      LogToInstance(instance, lcInfo, FillS(Tr("Device %d: %s"), {QString::number(i), devices[i]}));
  }, QStringLiteral("procedure MidiOutListDevices;"));
  iScript->AddFunction([](script::NativeCall& c) { c.ReturnInt(midi_out::OutputDevices().size()); },
                       QStringLiteral("function midiOutGetNumDevs: cardinal;"));
}

const TClassInfo& TMidiNotificationScriptPlugin::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TMidiNotificationScriptPlugin>(
      {ClassIDAttribute(QStringLiteral("MidiNotificationScriptPlugin")), ClassDescriptionAttribute(QStringLiteral("MIDI script events"))});
  return info;
}

std::vector<TMidiNotificationScriptPlugin::TEvent> TMidiNotificationScriptPlugin::Events() const {
  using script::Value;
  return {{QStringLiteral("MIDI_MESSAGE"), QStringLiteral("ONMIDIMESSAGE"),
           [](const IBaseMessage& m) {
             std::vector<Value> args;
             // The order is that of the message data: a note-on for key 60 with velocity 100 on
             // the first channel of device 0 arrives as (0, 144, 60, 100).
             for (int n = 0; n < 4; ++n) args.push_back(Value::Int(scripting::MessageData(m, n).toLongLong()));
             return args;
           }},
          {QStringLiteral("MIDI_SYSEX"), QStringLiteral("ONMIDISYSEX"), [](const IBaseMessage& m) {
             return std::vector<Value>{Value::Int(scripting::MessageData(m, 0).toLongLong()),
                                       script::MakeStr(scripting::MessageData(m, 1).toByteArray().toStdString())};
           }}};
}

}  // namespace velora
