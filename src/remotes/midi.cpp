/*
 * Turns incoming MIDI messages into commands and sends MIDI messages out, both through RtMidi. The
 * module keeps a table of input devices and opens a port for its first user; RtMidi's callback
 * passes each message to Received, which posts it as a change message. Remotes observe the module,
 * pick out the messages of the device they acquired and offer them to their rules, which run a
 * command on a match. Device indices refer to the table made in Initialize, so that has to run
 * before a device is acquired. Output is separate: free functions work on a process-wide table of
 * handles under one mutex.
 */
#include "remotes/midi.h"
#include "remotes/midi_script_plugin.h"

#include <QFileInfo>
#include <rtmidi/RtMidi.h>

#include "application/instance_services.h"
#include "application/standard_actions.h"
#include "framework/config_string_list.h"
#include "framework/exception.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/strings.h"

namespace velora {

namespace {

// The environment variable decides if it holds "alsa" or "jack" in any letter case. Any other
// value is ignored, and ALSA is chosen if its sequencer device exists, otherwise JACK.
RtMidi::Api MidiApi() {
  const QByteArray forced = qgetenv("VELORA_MIDI_API").trimmed().toLower();
  if (forced == "alsa") return RtMidi::LINUX_ALSA;
  if (forced == "jack") return RtMidi::UNIX_JACK;
  return QFileInfo::exists(QStringLiteral("/dev/snd/seq")) ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

const std::string kClientName = "Velora";

// Creates a short-lived RtMidi client just to ask for the names; a name's position in the list is
// its port number at that moment. An error ends the listing with the names gathered so far.
template <class Port>
QStringList PortNames() {
  QStringList names;
  try {
    Port port(MidiApi(), kClientName);
    const unsigned count = port.getPortCount();
    for (unsigned i = 0; i < count; ++i) names << QString::fromStdString(port.getPortName(i));
  } catch (const RtMidiError&) {
    // No MIDI system (no sequencer, no JACK server): no devices.
  }
  return names;
}

QString RtError(const RtMidiError& error) { return QString::fromStdString(error.getMessage()); }

// Gives null for an instance that does not offer the services, so callers test the result.
IInstanceServices* ServicesOfInstance(const Ref<IInstanceData>& instance) {
  return dynamic_cast<IInstanceServices*>(instance.get());
}

}  // namespace

// The received value stands on the left: dcLess with reference 64 holds for 63 but not for 64. A
// condition outside the enumeration matches nothing.
bool DataConditionHolds(TDataCondition condition, int value, int reference) {
  switch (condition) {
    case dcEquals: return value == reference;
    case dcNotEquals: return value != reference;
    case dcLess: return value < reference;
    case dcLessOrEqual: return value <= reference;
    case dcGreaterOrEqual: return value >= reference;
    case dcGreater: return value > reference;
    case dcAny: return true;
  }
  return false;
}

// --- rules ---------------------------------------------------------------------------------------

const TClassInfo& TMidiCommand::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TMidiCommand>(
      {ClassIDAttribute(QStringLiteral("MidiCommand")), ClassDescriptionAttribute(QStringLiteral("MIDI Command"))});
  return info;
}

const TPersistentClass& TMidiCommand::PersistentClass() {
  static const TPersistentClass cls =
      TPersistentClass::Declare<TMidiCommand>(&TConfigObject::PersistentClass(), [](TFieldTable<TMidiCommand>& f) {
        f.XMLNodeName(QStringLiteral("Command"));
        f.Integer(QStringLiteral("Status"), &TMidiCommand::fStatus);
        f.Integer(QStringLiteral("Data1"), &TMidiCommand::fData1);
        f.Integer(QStringLiteral("Data2"), &TMidiCommand::fData2);
        f.Enum(QStringLiteral("Data2Condition"), &TMidiCommand::fData2Condition, QStringLiteral("Equals"));
        f.String(QStringLiteral("Command"), &TMidiCommand::fCommand);
      });
  return cls;
}

// The status byte is compared whole, including the channel in its low four bits: a rule for 0x90
// does not match 0x91. Only data 2 is subject to the condition. The enabled flag is left to
// ExecuteIfMatches.
bool TMidiCommand::Matches(uint8_t iStatus, uint8_t iData1, uint8_t iData2) {
  TReadScope read(*this);
  return iStatus == fStatus && iData1 == fData1 && DataConditionHolds(fData2Condition, iData2, fData2);
}

// The test and the copy of the command happen in one read scope, so they see the same state of the
// rule. The command runs after the scope has ended, so a command that changes this rule does not
// meet a lock held here.
void TMidiCommand::ExecuteIfMatches(uint8_t iStatus, uint8_t iData1, uint8_t iData2) {
  QString command;
  {
    TReadScope read(*this);
    if (!GetEnabled() || !Matches(iStatus, iData1, iData2)) return;
    command = fCommand;
  }
  // The value is inserted in decimal at each occurrence: a received 0x40 turns "Volume $DATA2"
  // into "Volume 64".
  command.replace(QStringLiteral("$DATA2"), QString::number(iData2));
  IInstanceServices* services = ServicesOfInstance(GetInstance());
  if (Ref<IRemoteController> controller = services ? services->GetRemoteController() : nullptr)
    controller->ExecuteCommand(command);
}

// Generates a locked getter and a setter. The setter returns early for an equal value, so fChanged
// is marked only for a real change.
#define VELORA_MIDI_SETTING(Type, Name, field)                                 \
  Type TMidiCommand::Get##Name() { return GetLocked(field); }                 \
  void TMidiCommand::Set##Name(Type iValue) {                                 \
    TUpdateScope update(*this);                                               \
    if (field == iValue) return;                                              \
    field = iValue;                                                           \
    fChanged |= cdCOGeneral;                                                  \
  }
VELORA_MIDI_SETTING(int, Status, fStatus)
VELORA_MIDI_SETTING(int, Data1, fData1)
VELORA_MIDI_SETTING(int, Data2, fData2)
VELORA_MIDI_SETTING(TDataCondition, Data2Condition, fData2Condition)
#undef VELORA_MIDI_SETTING

QString TMidiCommand::GetCommand() { return GetLocked(fCommand); }
void TMidiCommand::SetCommand(const QString& iValue) {
  TUpdateScope update(*this);
  if (fCommand == iValue) return;
  fCommand = iValue;
  fChanged |= cdCOGeneral;
}

const TPersistentClass& TMidiCommandList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TMidiCommandList>(
      &TConfigObjectList::PersistentClass(),
      [](TFieldTable<TMidiCommandList>& f) { f.XMLNodeName(QStringLiteral("MidiCommands")); });
  return cls;
}

// Gives null for an entry that is not a MIDI rule; HandleMessage skips those.
Ref<IMidiCommand> TMidiCommandList::GetItem(int iIndex) {
  return std::dynamic_pointer_cast<IMidiCommand>(TConfigObjectList::GetItem(iIndex));
}

// --- module --------------------------------------------------------------------------------------

namespace {
// Called by RtMidi on its own thread. The user data is the callbackData pair of the device, and
// the empty check matters because Received reads the first byte without testing.
void MidiInputCallback(double, std::vector<unsigned char>* message, void* userData) {
  auto* target = static_cast<std::pair<TWindowsMidiModule*, int>*>(userData);
  if (message && !message->empty()) target->first->Received(target->second, *message);
}
}  // namespace

TWindowsMidiModule::TWindowsMidiModule(Ref<IInstanceData> instance) : TModule(std::move(instance)) {}

// The ports are closed before the table goes, because an open port still holds a pointer to its
// entry's callbackData.
TWindowsMidiModule::~TWindowsMidiModule() {
  for (auto& device : fDevices)
    if (device->input) device->input->closePort();
}

const TClassInfo& TWindowsMidiModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TWindowsMidiModule>(
      {ClassIDAttribute(QStringLiteral("MIDI")), ClassDescriptionAttribute(QStringLiteral("MIDI remote control"))});
  return info;
}

const TModuleClass& TWindowsMidiModule::ModuleClass() {
  static const TModuleClass cls = TModuleClass::Declare<TWindowsMidiModule>(
      {ProvidesClassAttribute<TMidiRemote>(QString::fromLatin1(IRemote::IID), 0),
       ProvidesClassAttribute<TMidiCommand>(QString::fromLatin1(IMidiCommand::IID), 0),
       ProvidesClassAttribute<TMidiScriptPlugin>(QString::fromLatin1(IScriptPlugin::IID), 0),
       ProvidesClassAttribute<TMidiNotificationScriptPlugin>(QString::fromLatin1(INotificationScriptPlugin::IID), 0)});
  return cls;
}

void TWindowsMidiModule::Initialize() {
  TModule::Initialize();
  TUpdateScope update(*this);
  // The position in this table is the device index used by remotes and messages. Each entry is
  // allocated separately, so the address of its callbackData stays the same while the vector
  // grows.
  fDevices.clear();
  for (const QString& name : PortNames<RtMidiIn>()) {
    auto device = std::make_unique<TDevice>();
    device->name = name;
    device->callbackData = {this, int(fDevices.size())};
    fDevices.push_back(std::move(device));
  }
}

// Closes the ports whatever their use count, and does so before the base class finalizes.
void TWindowsMidiModule::Finalize() {
  {
    TUpdateScope update(*this);
    for (auto& device : fDevices) {
      if (device->input) device->input->closePort();
      device->input.reset();
      device->useCount = 0;
    }
  }
  TModule::Finalize();
}

Ref<IStrings> TWindowsMidiModule::GetInputDevices() {
  Ref<IStrings> names = TStringsAdapter::Create();
  TReadScope read(*this);
  for (const auto& device : fDevices) names->Add(device->name);
  return names;
}

Ref<IStrings> TWindowsMidiModule::GetOutputDevices() {
  Ref<IStrings> names = TStringsAdapter::Create();
  for (const QString& name : midi_out::OutputDevices()) names->Add(name);
  return names;
}

// The first user opens the port and later ones just raise the count. The count goes up after a
// successful open only, so after a failure the next call tries again from the start.
void TWindowsMidiModule::AcquireInputDevice(int iIndex) {
  TUpdateScope update(*this);
  if (iIndex < 0 || iIndex >= int(fDevices.size()))
    throw ERangeError(QStringLiteral("MIDI input device index out of range (%1)").arg(iIndex));
  TDevice& device = *fDevices[iIndex];
  if (device.useCount == 0) {
    try {
      auto input = std::make_unique<RtMidiIn>(MidiApi(), kClientName);
      // The ports may have moved since the table was made: the device is found by its name.
      int port = -1;
      // Stops at the first port of that name, so of two devices with the same name the first is
      // opened.
      for (unsigned i = 0; i < input->getPortCount() && port < 0; ++i)
        if (QString::fromStdString(input->getPortName(i)) == device.name) port = int(i);
      if (port < 0) throw EMessage(QStringLiteral("MIDI device not found: %1").arg(device.name));
      // Lets SysEx through and drops timing and active sensing messages, which some devices send
      // continuously.
      input->ignoreTypes(false, true, true);
      // Set before the port opens, so the first message already goes to the callback and not into
      // RtMidi's own queue.
      input->setCallback(&MidiInputCallback, &device.callbackData);
      input->openPort(unsigned(port), "in");
      // Stored once everything has worked; if a step above raises, the local pointer frees the
      // half-prepared input.
      device.input = std::move(input);
    } catch (const RtMidiError& error) {
      throw EMessage(RtError(error));
    }
  }
  ++device.useCount;
}

// Each release has to match an earlier acquire of the same index, otherwise it raises. The last
// one closes the port.
void TWindowsMidiModule::ReleaseInputDevice(int iIndex) {
  TUpdateScope update(*this);
  if (iIndex < 0 || iIndex >= int(fDevices.size()) || fDevices[iIndex]->useCount <= 0)
    throw EAssertionFailed(QStringLiteral("MIDI input device %1 is not acquired").arg(iIndex));
  TDevice& device = *fDevices[iIndex];
  if (--device.useCount > 0) return;
  device.input->closePort();
  device.input.reset();
}

int TWindowsMidiModule::UseCount(int iIndex) {
  TReadScope read(*this);
  return iIndex >= 0 && iIndex < int(fDevices.size()) ? fDevices[iIndex]->useCount : 0;
}

// SysEx travels whole as a byte array under its own message type. Other messages become four
// numbers, with 0 for missing bytes: C0 05 from device 1 is posted as 1, 192, 5, 0.
void TWindowsMidiModule::Received(int index, const std::vector<unsigned char>& message) {
  if (message[0] == 0xF0) {
    PostChangeMessage(QStringLiteral("MIDI_SYSEX"),
                      {index, QByteArray(reinterpret_cast<const char*>(message.data()), qsizetype(message.size()))});
    return;
  }
  const auto byte = [&](size_t i) { return i < message.size() ? int(message[i]) : 0; };
  PostChangeMessage(QStringLiteral("MIDI_MESSAGE"), {index, byte(0), byte(1), byte(2)});
}

// --- remote --------------------------------------------------------------------------------------

TMidiRemote::TMidiRemote(Ref<IInstanceData> instance) : TBaseRemote(std::move(instance)) {
  fCommands = TConfigObjectList::CreatePassive<TMidiCommandList>(GetInstance());
}

TMidiRemote::~TMidiRemote() { StopBeforeDestruction(); }

const TClassInfo& TMidiRemote::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TMidiRemote>(
      {ClassIDAttribute(QStringLiteral("MIDI")), ClassDescriptionAttribute(QStringLiteral("MIDI"))});
  return info;
}

const TPersistentClass& TMidiRemote::PersistentClass() {
  static const TPersistentClass cls =
      TPersistentClass::Declare<TMidiRemote>(&TBaseRemote::PersistentClass(), [](auto&) {});
  return cls;
}

// Subscribes the remote's queue to the module, which is how the messages posted by Received come
// to HandleMessage. A remote without a MIDI module cannot be created.
void TMidiRemote::AfterConstruction() {
  TBaseRemote::AfterConstruction();
  Ref<IMidiModule> module = Module();
  if (!module) throw EMessage(QStringLiteral("Module not found"));
  if (TMessageQueue* queue = GetMessageQueue()) queue->BeginObserve(std::dynamic_pointer_cast<IObservable>(module));
}

// Searches the instance's modules on each call and takes the first that offers the interface; null
// when there is none or the instance has no services.
Ref<IMidiModule> TMidiRemote::Module() {
  IInstanceServices* services = Services();
  IModuleList* modules = services ? services->GetModules() : nullptr;
  for (int i = 0; modules && i < modules->GetCount(); ++i)
    if (auto module = std::dynamic_pointer_cast<IMidiModule>(modules->GetItem(i))) return module;
  return nullptr;
}

int TMidiRemote::GetDevice() { return GetLocked(fDevice); }

void TMidiRemote::SetDevice(int iValue) {
  TUpdateScope update(*this);
  ChangeSetting(fDevice, int32_t(iValue));
  if (Ref<IMidiModule> module = Module()) {
    Ref<IStrings> names = module->GetInputDevices();
    // The name is kept with the number so that StartRemote can find the device again after the
    // numbering has changed. A number outside the list clears the name, and then the number alone
    // counts.
    ChangeSetting(fDeviceName, iValue >= 0 && iValue < names->GetCount() ? names->GetItem(iValue) : QString());
  }
}

QString TMidiRemote::GetDeviceName() { return GetLocked(fDeviceName); }
void TMidiRemote::SetDeviceName(const QString& iValue) { ChangeSetting(fDeviceName, iValue); }

Ref<IMidiCommandList> TMidiRemote::GetCommands() { return fCommands; }

Ref<IConfigValues> TMidiRemote::DoGetConfig() {
  Ref<IConfigValues> values = TBaseRemote::DoGetConfig();
  values->WriteInteger(QStringLiteral("Device"), fDevice);
  if (!fDeviceName.isEmpty()) values->WriteString(QStringLiteral("DeviceName"), fDeviceName);
  // The rules are flattened into the remote's own values: the Status line of the second rule gets
  // the prefix "Command1_". DoSetConfig removes it again.
  Ref<IConfigValuesList> rules = fCommands->GetConfig();
  for (int i = 0; i < rules->GetCount(); ++i) {
    Ref<IConfigValues> rule = rules->GetItem(i);
    for (int k = 0; k < rule->GetCount(); ++k)
      values->Add(QStringLiteral("Command%1_").arg(i) + rule->GetItem(k));
  }
  return values;
}

void TMidiRemote::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseRemote::DoSetConfig(config);
  fDevice = config->ReadInteger(QStringLiteral("Device"), 0);
  fDeviceName = config->ReadString(QStringLiteral("DeviceName"), QString());
  // The rules: "Command<i>_<key>" for i = 0, 1 ... up to the first number without any key.
  auto rules = TConfigStringListList::Create();
  for (int i = 0;; ++i) {
    // The underscore ends the number, so "Command1_" does not also catch the lines of
    // "Command10_".
    const QString prefix = QStringLiteral("Command%1_").arg(i);
    auto rule = TConfigStringList::Create();
    for (int k = 0; k < config->GetCount(); ++k) {
      const QString line = config->GetItem(k);
      if (line.startsWith(prefix, Qt::CaseInsensitive)) rule->Add(line.mid(prefix.size()));
    }
    // A gap ends the list: with rules 0 and 2 but no 1, only rule 0 is read.
    if (rule->GetCount() == 0) break;
    rules->Add(rule);
  }
  fCommands->SetConfig(rules);
  // Older configurations: "Message<n>" as six hexadecimal digits (status, data 1 with the
  // "greater" flag in bit 15, data 2 with the "less" flag in bit 7) and "Action<n>".
  for (int n = 0;; ++n) {
    const QString key = QStringLiteral("Message%1").arg(n);
    if (config->IndexOfName(key) < 0) break;
    QString text = config->ReadString(key, QString()).trimmed();
    // An entry that is present but empty still makes a rule, with all bytes 0, so the numbers
    // after it are read too.
    if (text.isEmpty()) text = QStringLiteral("000000");
    bool ok = false;
    const uint32_t value = text.toUInt(&ok, 16);
    auto rule = CreateObject<TMidiCommand>(GetInstance());
    rule->SetStatus(int((value >> 16) & 0xFF));
    // Masking with 0x7F removes the flag bits from the data. "90BC40" gives status 0x90, data 1
    // 0x3C and data 2 0x40 with the "greater" flag, thus "data 2 above 64".
    rule->SetData1(int((value >> 8) & 0x7F));
    rule->SetData2(int(value & 0x7F));
    const bool greater = value & 0x8000, less = value & 0x80;
    // Both flags together mean any value, neither means equality: "90BC80" matches every data 2,
    // "903C40" only 64.
    rule->SetData2Condition(greater && less ? dcAny : greater ? dcGreater : less ? dcLess : dcEquals);
    rule->SetCommand(config->ReadString(QStringLiteral("Action%1").arg(n), QString()));
    fCommands->Add(rule);
  }
}

void TMidiRemote::StartRemote() {
  Ref<IMidiModule> module = Module();
  if (!module) throw EMessage(QStringLiteral("Module not found"));
  int device = fDevice;
  if (!fDeviceName.isEmpty()) {
    // The stored name has priority over the stored number. If no device has that name, the number
    // is used as it is.
    const int named = module->GetInputDevices()->IndexOf(fDeviceName);
    if (named >= 0 && named != device) {
      LogToInstance(GetInstance(), lcWarning,
                    QStringLiteral("%1: the device \"%2\" is now number %3, not %4")
                        .arg(GetCaption(), fDeviceName)
                        .arg(named)
                        .arg(device));
      device = named;
    }
  }
  module->AcquireInputDevice(device);
  // Remembers the index really acquired, which can differ from fDevice after a renumbering or a
  // later change of the setting. HandleMessage and StopRemote go by this one.
  fAcquired = device;
}

void TMidiRemote::StopRemote() {
  if (fAcquired < 0) return;
  const int device = fAcquired;
  // Cleared before the release, so a second call finds nothing to release even if the first one
  // raised.
  fAcquired = -1;
  if (Ref<IMidiModule> module = Module()) module->ReleaseInputDevice(device);
}

void TMidiRemote::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseRemote::HandleMessage(message);
  // The type test keeps out SysEx and other messages the queue delivers; the count test guards the
  // four reads that follow.
  if (!IsStarted() || message->GetMessageType() != QStringLiteral("MIDI_MESSAGE") || message->GetDataCount() < 4)
    return;
  if (message->GetData(0).toInt() != fAcquired) return;
  const auto byte = [&](int i) { return uint8_t(message->GetData(i).toInt()); };
  // All rules are tried, so one message can run several commands, in list order.
  for (int i = 0; i < fCommands->GetCount(); ++i)
    if (Ref<IMidiCommand> rule = fCommands->GetItem(i)) rule->ExecuteIfMatches(byte(1), byte(2), byte(3));
}

// --- output table --------------------------------------------------------------------------------

namespace midi_out {
namespace {
std::mutex& TableMutex() {
  static std::mutex mutex;
  return mutex;
}
// The handles still open when the process ends are closed then, so no output port outlives it.
struct TOutputTable {
  // Indexed by device number; null marks a device that is not open.
  std::vector<RtMidiOut*> handles;
  ~TOutputTable() {
    for (RtMidiOut* out : handles) delete out;
  }
};
std::vector<RtMidiOut*>& Table() {
  static TOutputTable table;
  return table.handles;
}
// Finds the handle of an open device or raises. The caller must already hold TableMutex: it is not
// recursive, so locking it here again would deadlock.
RtMidiOut* OpenDevice(int iDevice) {
  if (iDevice < 0) throw ERangeError(QStringLiteral("MIDI device number out of range (%1)").arg(iDevice));
  auto& table = Table();
  if (size_t(iDevice) >= table.size()) table.resize(size_t(iDevice) + 1, nullptr);
  RtMidiOut* out = table[size_t(iDevice)];
  if (!out) throw EMessage(QStringLiteral("MIDI device %1 is not open").arg(iDevice));
  return out;
}
}  // namespace

QStringList OutputDevices() {
  std::lock_guard lock(TableMutex());
  return PortNames<RtMidiOut>();
}

void Open(int iDevice) {
  std::lock_guard lock(TableMutex());
  if (iDevice < 0) throw ERangeError(QStringLiteral("MIDI device number out of range (%1)").arg(iDevice));
  auto& table = Table();
  if (size_t(iDevice) >= table.size()) table.resize(size_t(iDevice) + 1, nullptr);
  // An open device keeps its handle: opening it again would leave the old port open.
  if (table[size_t(iDevice)]) return;
  try {
    auto out = std::make_unique<RtMidiOut>(MidiApi(), kClientName);
    // Thrown as an RtMidi error so that a missing port is reported in the same form as a failed
    // open, by the handler below.
    if (unsigned(iDevice) >= out->getPortCount())
      throw RtMidiError("no such device", RtMidiError::INVALID_PARAMETER);
    out->openPort(unsigned(iDevice), "out");
    // The table takes ownership only after the port has opened; on an error the slot stays null
    // and the local pointer frees the handle.
    table[size_t(iDevice)] = out.release();
  } catch (const RtMidiError& error) {
    throw EMessage(QStringLiteral("MidiOutOpen (device %1): Error %2").arg(iDevice).arg(int(error.getType())));
  }
}

void Close(int iDevice) {
  std::lock_guard lock(TableMutex());
  RtMidiOut* out = OpenDevice(iDevice);
  // The slot is emptied before the delete, so the table does not keep a pointer to a freed handle.
  // Closing a device that is not open raises in OpenDevice.
  Table()[size_t(iDevice)] = nullptr;
  delete out;
}

void Short(int iDevice, uint8_t iStatus, uint8_t iData1, uint8_t iData2) {
  std::lock_guard lock(TableMutex());
  RtMidiOut* out = OpenDevice(iDevice);
  const std::vector<unsigned char> message{iStatus, iData1, iData2};
  try {
    out->sendMessage(&message);
  } catch (const RtMidiError& error) {
    throw EMessage(RtError(error));
  }
}

// The bytes go out exactly as given, so the F0 at the start and the F7 at the end have to be part
// of the data. A device that is not open is reported before empty data is.
void SysEx(int iDevice, const QByteArray& iData) {
  std::lock_guard lock(TableMutex());
  RtMidiOut* out = OpenDevice(iDevice);
  if (iData.isEmpty()) throw EMessage(QStringLiteral("MIDI SysEx data is empty"));
  const std::vector<unsigned char> message(iData.begin(), iData.end());
  try {
    out->sendMessage(&message);
  } catch (const RtMidiError& error) {
    throw EMessage(RtError(error));
  }
}

}  // namespace midi_out

}  // namespace velora
