/*
 * Presents the program as a network node whose objects are switches, through a vendor library
 * loaded at run time. A start builds the node description and the object table as raw bytes, opens
 * an interface for the chosen transport, creates the library's handler and hooks a callback into
 * it. The callback only translates an object number and value into a message; the remote's message
 * handler then runs the "on" or "off" command of that actuator. The byte blocks and the callback's
 * context are members, so their addresses stay valid while the node runs.
 */
#include "remotes/pellox.h"

#include <cstring>

#include "application/standard_actions.h"
#include "framework/exception.h"
#include "framework/message.h"
#include "framework/message_dispatcher.h"
#include "remotes/vendor_library.h"

namespace velora {

namespace {

const QString kPelloxLibrary = QStringLiteral("libpellox.so");
// Each name asked for through EntryPoint below is listed here; a new call needs its name in both
// places.
const std::vector<const char*> kPelloxEntryPoints = {
    "pelloxTCPOpen",         "pelloxUDPOpen", "pelloxEthernetOpen",   "pelloxInit",
    "pelloxStartInterface",  "pelloxFree",    "pelloxEthernetIFList", "pelloxEthernetIFFree"};
const QString kCommandMessage = QStringLiteral("PELLOX_COMMAND");
// The library gets only a pointer to such a buffer, not its size, so this must not drop below what
// the library may write.
constexpr size_t kErrorTextSize = 1024;

// An object's 8-byte value; the remote uses its first 32 bits.
struct TPelloxData {
  // Passed to the callback by value, so its size is part of the binary interface.
  uint8_t bytes[8];
};
using TSetActuatorData = int (*)(void* handler, uint16_t object, TPelloxData data);
// The start of the library's handler: the two fields the node's owner fills.
struct TPelloxHandlerHead {
  // Laid over memory the library allocates, so the order and types of the two fields must match
  // the library's own; what follows them is not touched.
  void* user_data;
  TSetActuatorData cb_SetActuatorData;
};
// One entry of the library's list of network interfaces.
struct TPelloxInterfaceEntry {
  // The last entry has a null next.
  TPelloxInterfaceEntry* next;
  const char* name;
  uint8_t address[6];
};

using TTCPOpen = void* (*)(const char* ip, const char* port, void*, void*, char* error);
using TUDPOpen = void* (*)(const char* ip, const char* port, void*, char* error);
using TEthernetOpen = void* (*)(const char* device, char* error);
using TInit = void* (*)(void* nodeInfo, void* objects, void* interface, char* error);
using TStartInterface = int (*)(void* interface, char* error);
using TFree = void (*)(void* handler);
using TIFList = TPelloxInterfaceEntry* (*)(char* error);
using TIFFree = void (*)(TPelloxInterfaceEntry* list);

void CheckActuator(int index) {
  if (index < 0 || index >= IPelloxRemote::kActuators)
    throw ERangeError(QStringLiteral("Actuator %1 out of range (0..%2)").arg(index).arg(IPelloxRemote::kActuators - 1));
}

// Writes the lowest byte first whatever the byte order of the machine: a 32-bit 0x1234 becomes 34
// 12 00 00. Working byte by byte, it also needs no alignment at the target.
template <typename T>
void Put(uint8_t* at, T value) {
  for (size_t i = 0; i < sizeof(T); ++i) at[i] = uint8_t(uint64_t(value) >> (8 * i));
}

// A zero-terminated text of at most `max` bytes (the field has room for the terminator).
void PutText(uint8_t* at, const QString& text, qsizetype max) { std::memcpy(at, text.toLatin1().left(max).constData(), size_t(std::min(max, text.toLatin1().size()))); }

// Called by the library, with no remote at hand: the instance and the message handle come from the
// TCallbackInfo that StartRemote stored in user_data. The command is not run here; HandleMessage
// does that when the message reaches it.
int SetActuatorData(void* handler, uint16_t object, TPelloxData data) {
  const auto* info = static_cast<const TPelloxRemote::TCallbackInfo*>(static_cast<TPelloxHandlerHead*>(handler)->user_data);
  uint32_t value = 0;
  // Lowest byte first: 01 00 00 00 gives 1 and 00 01 00 00 gives 256. The last four bytes have no
  // influence.
  for (int i = 0; i < 4; ++i) value |= uint32_t(data.bytes[i]) << (8 * i);
  // Object numbers start at kPelloxFirstObject, which becomes actuator 0. The subtraction is
  // signed, so a lower number turns negative and is dropped by HandleMessage; qint64 holds the
  // full unsigned 32-bit value.
  info->Instance->GetMessageDispatcher()->PostMessage(
      info->MessageHandle, NewMessage(0, kCommandMessage, {int(object) - int(kPelloxFirstObject), qint64(value)}));
  return 0;
}

// The buffer must have kErrorTextSize bytes; the length is bounded by that, so a text without a
// terminator does not lead past the end.
QString ErrorTextOf(const char* buffer) { return QString::fromLocal8Bit(buffer, qsizetype(strnlen(buffer, kErrorTextSize))); }

}  // namespace

TPelloxNodeInfo MakePelloxNodeInfo(uint32_t iAddress, const QString& iDescription, const QString& iName) {
  // Zero-filled first: the fields not set below stay zero, and the texts get their terminators
  // this way.
  TPelloxNodeInfo info{};
  Put<uint32_t>(&info[0], iAddress);
  // At most bytes 5 to 63 are written, so byte 64 remains the terminating zero; likewise the name
  // ends by byte 99 and byte 100 stays zero.
  PutText(&info[5], iDescription, 59);
  PutText(&info[69], iName, 31);
  Put<uint16_t>(&info[102], 8);  // manufacturer
  Put<uint16_t>(&info[104], 1);  // product
  Put<uint16_t>(&info[106], 1);  // unique ID per product
  // Must agree with the number of objects MakePelloxObjects lays out, hence the same constant.
  Put<uint16_t>(&info[114], IPelloxRemote::kActuators);
  return info;
}

TPelloxObjects MakePelloxObjects() {
  TPelloxObjects objects{};
  for (int n = 0; n < IPelloxRemote::kActuators; ++n) {
    // Objects lie back to back without gaps, and object n is the one the callback reports as
    // kPelloxFirstObject + n.
    uint8_t* object = &objects[size_t(n) * kPelloxObjectSize];
    PutText(object, QStringLiteral("Command%1").arg(n), 31);
    object[33] = 1;  // update frequency
    object[60] = 3;  // actuator type: a switch
    object[61] = 1;  // actuator size
    Put<uint32_t>(&object[72], 1);  // actuator maximum
  }
  return objects;
}

TPelloxRemote::TPelloxRemote(Ref<IInstanceData> instance) : TBaseRemote(std::move(instance)) {}

// Stopping here, while the members still exist, lets StopRemote use the loaded library and keeps
// the callback's context alive until the handler is freed.
TPelloxRemote::~TPelloxRemote() { StopBeforeDestruction(); }

const TClassInfo& TPelloxRemote::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPelloxRemote>(
      {ClassIDAttribute(QStringLiteral("Pellox")), ClassDescriptionAttribute(QStringLiteral("T&B VOSTRIM (Pellox)"))});
  return info;
}

const TPersistentClass& TPelloxRemote::PersistentClass() {
  // Covers the single-valued settings with their defaults; the numbered actuator commands are
  // stored by DoGetConfig and DoSetConfig.
  static const TPersistentClass cls =
      TPersistentClass::Declare<TPelloxRemote>(&TBaseRemote::PersistentClass(), [](TFieldTable<TPelloxRemote>& f) {
        f.Enum(QStringLiteral("CommunicationMode"), &TPelloxRemote::fCommunicationMode, QStringLiteral("TCP"));
        f.String(QStringLiteral("IP"), &TPelloxRemote::fIP);
        f.Integer(QStringLiteral("Port"), &TPelloxRemote::fPort, 34848);
        f.String(QStringLiteral("EthernetDevice"), &TPelloxRemote::fEthernetDevice);
        f.Integer(QStringLiteral("NodeAddress"), &TPelloxRemote::fNodeAddress, 0x1234);
        f.String(QStringLiteral("NodeName"), &TPelloxRemote::fNodeName, QStringLiteral("Test Name"));
      });
  return cls;
}

QString TPelloxRemote::GetActuatorCommand(int iIndex, bool iState) {
  CheckActuator(iIndex);
  TReadScope read(*this);
  return fActuatorCommand[size_t(iIndex)][iState ? 1 : 0];
}

void TPelloxRemote::SetActuatorCommand(int iIndex, bool iState, const QString& iValue) {
  CheckActuator(iIndex);
  SetLocked(fActuatorCommand[size_t(iIndex)][iState ? 1 : 0], iValue, cdCOGeneral);
}

TCommunicationMode TPelloxRemote::GetCommunicationMode() { return GetLocked(fCommunicationMode); }
void TPelloxRemote::SetCommunicationMode(TCommunicationMode iValue) { ChangeSetting(fCommunicationMode, iValue); }
QString TPelloxRemote::GetEthernetDevice() { return GetLocked(fEthernetDevice); }
void TPelloxRemote::SetEthernetDevice(const QString& iValue) { ChangeSetting(fEthernetDevice, iValue); }

Ref<IConfigValues> TPelloxRemote::DoGetConfig() {
  Ref<IConfigValues> values = TBaseRemote::DoGetConfig();
  // Keys count from 0, as the actuators do: "ActuatorOn0" is the first. Empty commands are not
  // written.
  for (int n = 0; n < kActuators; ++n) {
    if (!fActuatorCommand[size_t(n)][1].isEmpty()) values->WriteString(QStringLiteral("ActuatorOn%1").arg(n), fActuatorCommand[size_t(n)][1]);
    if (!fActuatorCommand[size_t(n)][0].isEmpty()) values->WriteString(QStringLiteral("ActuatorOff%1").arg(n), fActuatorCommand[size_t(n)][0]);
  }
  return values;
}

void TPelloxRemote::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseRemote::DoSetConfig(config);
  // A missing key empties its command, so a load replaces the whole table.
  for (int n = 0; n < kActuators; ++n) {
    fActuatorCommand[size_t(n)][1] = config->ReadString(QStringLiteral("ActuatorOn%1").arg(n), QString());
    fActuatorCommand[size_t(n)][0] = config->ReadString(QStringLiteral("ActuatorOff%1").arg(n), QString());
  }
}

// Order matters: the context, objects and node description are ready before the library sees them,
// and the interface starts last, once the callback is in place.
void TPelloxRemote::StartRemote() {
  fLibrary = TVendorLibrary::Load(kPelloxLibrary, kPelloxEntryPoints, GetInstance());
  fCallbackInfo = {GetInstance().get(), GetMessageHandle()};
  fObjects = MakePelloxObjects();
  fNodeInfo = MakePelloxNodeInfo(uint32_t(fNodeAddress), QStringLiteral("T&B ZENTARO"), fNodeName);

  // Starts as an empty text, so the exceptions below remain readable even if the library writes
  // nothing.
  char error[kErrorTextSize] = {};
  // Named variables keep the converted texts alive during the open call; the port, too, is passed
  // as text, such as "34848".
  const QByteArray ip = fIP.toLocal8Bit(), port = QByteArray::number(fPort);
  switch (fCommunicationMode) {
    case TCommunicationMode::cmTCP:
      fInterface = fLibrary->EntryPoint<TTCPOpen>("pelloxTCPOpen")(ip.constData(), port.constData(), nullptr, nullptr, error);
      break;
    case TCommunicationMode::cmUDP:
      fInterface = fLibrary->EntryPoint<TUDPOpen>("pelloxUDPOpen")(ip.constData(), port.constData(), nullptr, error);
      break;
    case TCommunicationMode::cmEthernet:
      fInterface = fLibrary->EntryPoint<TEthernetOpen>("pelloxEthernetOpen")(fEthernetDevice.toLocal8Bit().constData(), error);
      break;
  }
  if (!fInterface) throw EMessage(QStringLiteral("pellox*Open: %1").arg(ErrorTextOf(error)));
  void* handler = fLibrary->EntryPoint<TInit>("pelloxInit")(fNodeInfo.data(), fObjects.data(), fInterface, error);
  // An interface opened before a failed init stays with the library.
  if (!handler) throw EMessage(QStringLiteral("pelloxInit: %1").arg(ErrorTextOf(error)));
  auto* head = static_cast<TPelloxHandlerHead*>(handler);
  // Both fields are set before the interface starts, so no value can arrive while the callback is
  // still missing.
  head->user_data = &fCallbackInfo;
  head->cb_SetActuatorData = &SetActuatorData;
  // From here on StopRemote has something to free.
  fHandler = handler;
  fLibrary->EntryPoint<TStartInterface>("pelloxStartInterface")(fInterface, error);
  LogToInstance(GetInstance(), lcInfo, QStringLiteral("Pellox connected"));
}

void TPelloxRemote::StopRemote() {
  // Without a handler the library is not touched, so a stop is also possible when no start got
  // that far, or a second time.
  if (fHandler) fLibrary->EntryPoint<TFree>("pelloxFree")(fHandler);
  fHandler = nullptr;
  fInterface = nullptr;
}

void TPelloxRemote::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseRemote::HandleMessage(message);
  // The count is checked before the two data items, index and value, are read.
  if (message->GetMessageType() != kCommandMessage || message->GetDataCount() < 2) return;
  const int index = message->GetData(0).toInt();
  if (index < 0 || index >= kActuators) return;  // not one of this node's objects
  // Every value but zero means "on": value 1 for index 2 runs "ActuatorOn2", value 0
  // "ActuatorOff2". The getter's read scope has ended by the time the command runs.
  ExecuteCommand(GetActuatorCommand(index, message->GetData(1).toLongLong() != 0));
}

// Loads the library for itself and uses no remote's state, so the interfaces can be listed before
// any remote is started.
std::vector<TPelloxRemote::TEthernetInterface> TPelloxRemote::EthernetInterfaces(const Ref<IInstanceData>& iInstance) {
  auto library = TVendorLibrary::Load(kPelloxLibrary, kPelloxEntryPoints, iInstance);
  char error[kErrorTextSize] = {};
  TPelloxInterfaceEntry* list = library->EntryPoint<TIFList>("pelloxEthernetIFList")(error);
  // A null list counts as a failure, even when the library left no text.
  if (!list) throw EMessage(ErrorTextOf(error));
  std::vector<TEthernetInterface> result;
  for (TPelloxInterfaceEntry* entry = list; entry; entry = entry->next) {
    TEthernetInterface item;
    // Name and address are copied because the entries belong to the library's list, which is freed
    // below; a null name becomes an empty one.
    item.name = QString::fromLocal8Bit(entry->name ? entry->name : "");
    std::copy(std::begin(entry->address), std::end(entry->address), item.address.begin());
    result.push_back(std::move(item));
  }
  // Needs the head of the list, which is why the loop walks with a pointer of its own.
  library->EntryPoint<TIFFree>("pelloxEthernetIFFree")(list);
  return result;
}

const TClassInfo& TPelloxModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPelloxModule>(
      {ClassIDAttribute(QStringLiteral("Pellox")), ClassDescriptionAttribute(QStringLiteral("Pellox remote control"))});
  return info;
}

const TModuleClass& TPelloxModule::ModuleClass() {
  static const TModuleClass cls = TModuleClass::Declare<TPelloxModule>(
      {ProvidesClassAttribute<TPelloxRemote>(QString::fromLatin1(IRemote::IID), 0)});
  return cls;
}

}  // namespace velora
