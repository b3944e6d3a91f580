/*
 * Turns bytes from a serial port into command lines for the controller. StartRemote gets the port
 * by name from the instance's port manager, opens it and lets the message queue observe it; each
 * received block then arrives as a message that HandleMessage checks and passes to DataReceived.
 * The serial-line remote joins these blocks in fData and runs the text before each carriage
 * return. StopRemote undoes the start in reverse order.
 */
#include "remotes/serial_remote.h"

#include "application/instance_services.h"
#include "application/serial_ports.h"
#include "application/standard_actions.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/text_encoding.h"

namespace velora {

const TClassInfo& TBaseComPortRemote::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBaseComPortRemote>({ClassDescriptionAttribute(QStringLiteral("Remote control"))});
  return info;
}

const TPersistentClass& TBaseComPortRemote::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseComPortRemote>(
      &TBaseRemote::PersistentClass(),
      [](TFieldTable<TBaseComPortRemote>& f) { f.String(QStringLiteral("Port"), &TBaseComPortRemote::fPort); });
  return cls;
}

QString TBaseComPortRemote::GetPort() { return GetLocked(fPort); }

void TBaseComPortRemote::SetPort(const QString& iValue) { ChangeSetting(fPort, iValue); }

QString TBaseComPortRemote::GetCaption() {
  TReadScope read(*this);
  return QStringLiteral("%1 (%2)").arg(GetDescription(), fPort);
}

void TBaseComPortRemote::StartRemote() {
  IInstanceServices* services = Services();
  Ref<ISerialPortManager> manager = services ? services->GetSerialPortManager() : nullptr;
  if (!manager) throw EMessage(QStringLiteral("Invalid serial port: %1").arg(fPort));
  Ref<IComPort> port = manager->GetPort(fPort);
  port->Open();
  // Set after Open has returned: when Open throws, fComPort stays null and StopRemote has nothing
  // to give back.
  fComPort = port;
  if (TMessageQueue* queue = GetMessageQueue()) queue->BeginObserve(fComPort);
}

void TBaseComPortRemote::StopRemote() {
  if (!fComPort) return;
  if (TMessageQueue* queue = GetMessageQueue()) queue->EndObserve(fComPort);
  // Shared ports stay with the manager; only this remote's opening is given back.
  fComPort->Close();
  fComPort.reset();
}

void TBaseComPortRemote::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseRemote::HandleMessage(message);
  // A block still queued when the remote stopped finds fComPort null and is dropped here.
  if (!fComPort || message->GetMessageType() != QStringLiteral("COMPORT_DATA")) return;
  auto sender = std::dynamic_pointer_cast<IUpdateObject>(fComPort);
  // The message names its sender by object id; data of another port is not this remote's.
  if (!sender || message->GetSender() != sender->GetObjectID()) return;
  if (message->GetDataCount() > 1) DataReceived(message->GetData(1).toByteArray());
}

// Stops here, while fData and the overrides of this class still exist; from a base destructor
// virtual calls would no longer reach them.
TSerialRemote::~TSerialRemote() { StopBeforeDestruction(); }

const TClassInfo& TSerialRemote::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TSerialRemote>(
      {ClassIDAttribute(QStringLiteral("Serial")), ClassDescriptionAttribute(QStringLiteral("Serial port"))});
  return info;
}

const TPersistentClass& TSerialRemote::PersistentClass() {
  static const TPersistentClass cls =
      TPersistentClass::Declare<TSerialRemote>(&TBaseComPortRemote::PersistentClass(), [](auto&) {});
  return cls;
}

// Blocks may split a line anywhere: "PLAY\rST" runs PLAY and keeps "ST", and a following "OP\r"
// then runs STOP.
void TSerialRemote::DataReceived(const QByteArray& iData) {
  fData += iData;
  // Every complete line of the block runs, in order: a sender that writes two commands at once
  // gets both run now, not the second one only when it writes again.
  qsizetype start = 0;
  for (qsizetype cr = fData.indexOf('\r'); cr >= 0; cr = fData.indexOf('\r', start)) {
    // A line feed after the carriage return starts the next line; the controller trims it.
    ExecuteCommand(DecodeUtf8OrLegacy(fData.mid(start, cr - start)));
    start = cr + 1;
  }
  // One cut after the loop, so the offsets found in it stay valid.
  fData.remove(0, start);
  // Measured after the complete lines are gone, so a large block of finished commands is not
  // dropped; a rest of exactly 65536 bytes is still kept.
  if (fData.size() > kMaxPendingBytes) {
    LogToInstance(GetInstance(), lcWarning,
                  QStringLiteral("%1: %2 bytes received without a carriage return were dropped")
                      .arg(GetCaption())
                      .arg(fData.size()));
    fData.clear();
  }
}

}  // namespace velora
