#include "application/serial_ports.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <exception>

#include "application/ini_configuration.h"
#include "framework/error_log.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/regexpr.h"
#include "framework/strings.h"

namespace velora {

namespace {

const QString kOptionsSection = QStringLiteral("Options");
const QString kSendDataMessage = QStringLiteral("COMPORT_SENDDATA");
const QString kDataMessage = QStringLiteral("COMPORT_DATA");
constexpr int kPortCount = 50;
constexpr int kMaxBuffer = 65535;

int CheckedBufferSize(int size) {
  if (size < 0 || size > kMaxBuffer) throw ERangeError();
  return size;
}

QSerialPort::Parity ToQtParity(TSerialParity parity) {
  switch (parity) {
    case TSerialParity::Odd: return QSerialPort::OddParity;
    case TSerialParity::Even: return QSerialPort::EvenParity;
    case TSerialParity::Mark: return QSerialPort::MarkParity;
    case TSerialParity::Space: return QSerialPort::SpaceParity;
    case TSerialParity::None: break;
  }
  return QSerialPort::NoParity;
}

// The system's serial devices that have hardware behind them (device nodes of absent UARTs are
// not listed).
QStringList PresentDevices() {
  QStringList devices;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) devices << info.systemLocation();
  return devices;
}

bool IsPresent(IConfiguration& configuration, const QString& portName, int number, const QStringList& present) {
  const QString device = SerialPortDevice(configuration, portName, number);
  const QFileInfo file(device);
  if (!file.exists()) return false;
  // A device named in the settings (a by-id link, a pseudo terminal) counts when it exists.
  if (!configuration.ReadString(ccSerial, portName, QStringLiteral("Device"), QString()).isEmpty()) return true;
  return present.contains(device) || present.contains(file.canonicalFilePath());
}

}  // namespace

TSerialParity ParityFromText(const QString& text) {
  if (text.isEmpty()) return TSerialParity::None;
  switch (text[0].unicode()) {
    case 'E': return TSerialParity::Even;
    case 'O': return TSerialParity::Odd;
    case 'M': return TSerialParity::Mark;
    case 'S': return TSerialParity::Space;
    default: return TSerialParity::None;
  }
}

QString SerialPortDevice(IConfiguration& configuration, const QString& portName, int portNumber) {
  const QString device = configuration.ReadString(ccSerial, portName, QStringLiteral("Device"), QString());
  return device.isEmpty() ? QStringLiteral("/dev/ttyS%1").arg(portNumber - 1) : device;
}

// ---- TComPortAdapter ----

TComPortAdapter::TComPortAdapter(Ref<IInstanceData> instance, IConfiguration& configuration,
                                 const QString& portName)
    : TUpdateObject(std::move(instance)), fPort(portName) {
  Ref<IStrings> match;
  bool ok = RegExprMatch(QStringLiteral("^COM(\\d+)"), portName, match) && match->GetCount() > 1;
  if (ok) {
    fPortNumber = match->GetItem(1).toInt(&ok);
    ok = ok && fPortNumber <= 65535;
  }
  if (!ok) throw EMessage(QStringLiteral("Invalid port: %1").arg(portName));

  fSettings.Device = SerialPortDevice(configuration, portName, fPortNumber);
  fSettings.BaudRate = configuration.ReadInteger(ccSerial, portName, QStringLiteral("BaudRate"), 9600);
  fSettings.DataBits =
      std::clamp(int(configuration.ReadInteger(ccSerial, portName, QStringLiteral("ByteSize"), 8)), 7, 8);
  fSettings.Parity = ParityFromText(configuration.ReadString(ccSerial, portName, QStringLiteral("Parity"), "N"));
  const QString stopBits = configuration.ReadString(ccSerial, portName, QStringLiteral("StopBits"), "1");
  fSettings.StopBits = stopBits == QStringLiteral("2") || stopBits == QStringLiteral("1.5") ? 2 : 1;
  fSettings.RxBuffer = CheckedBufferSize(configuration.ReadInteger(ccSerial, portName, QStringLiteral("RxBuffer"), 4096));
  fSettings.TxBuffer = CheckedBufferSize(configuration.ReadInteger(ccSerial, portName, QStringLiteral("TxBuffer"), 4096));

  // The port object belongs to the GUI thread, where its notifications arrive; it is made here
  // and handed over, so that any thread may ask for an adapter.
  fComPort = new QSerialPort();
  fComPort->setPortName(fSettings.Device);
  QObject::connect(fComPort, &QSerialPort::readyRead, fComPort, [this] { DataAvailable(); });
  QObject::connect(fComPort, &QSerialPort::errorOccurred, fComPort, [this](QSerialPort::SerialPortError error) {
    // Failures of calls are raised to their callers; these come on their own.
    if (error == QSerialPort::ResourceError || error == QSerialPort::WriteError || error == QSerialPort::ReadError)
      LogFrameworkError(QStringLiteral("Serial port %1: %2").arg(fPort, fComPort->errorString()));
  });
  if (QCoreApplication* app = QCoreApplication::instance()) fComPort->moveToThread(app->thread());
}

namespace {

// Runs `work` (which must not raise) on the thread of `target` and returns once it has run. Qt's
// blocking queued call waits on a semaphore inside Qt that ThreadSanitizer cannot see; the release
// and acquire on `done` (always set by the time the call returns) show the tool that everything
// the work did comes before what the caller does next.
template <class F>
void RunOnThreadOf(QObject* target, F&& work) {
  std::atomic<bool> done{false};
  QMetaObject::invokeMethod(
      target,
      [&] {
        work();
        done.store(true, std::memory_order_release);
      },
      Qt::BlockingQueuedConnection);
  (void)done.load(std::memory_order_acquire);
}

}  // namespace

TComPortAdapter::~TComPortAdapter() {
  MarkDeleting();
  FreeMessageQueue();
  QSerialPort* port = fComPort;
  fComPort = nullptr;
  try {
    // The port is closed and freed on its own thread (where its notifiers live).
    auto drop = [port] {
      QObject::disconnect(port, nullptr, nullptr, nullptr);
      if (port->isOpen()) port->close();
      delete port;
    };
    if (!QCoreApplication::instance() || QThread::currentThread() == port->thread())
      drop();
    else
      RunOnThreadOf(port, drop);
  } catch (const std::exception& e) {
    LogFrameworkError(QStringLiteral("Serial port %1: %2").arg(fPort, ErrorText(e)));
  }
}

template <class F>
void TComPortAdapter::OnPortThread(F&& work) {
  if (!QCoreApplication::instance() || QThread::currentThread() == fComPort->thread()) {
    work();
    return;
  }
  std::exception_ptr error;
  RunOnThreadOf(fComPort, [&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
  });
  if (error) std::rethrow_exception(error);
}

std::unique_ptr<TMessageQueue> TComPortAdapter::CreateMessageQueue() { return NewGUIThreadQueue(false); }

TComPortSettings TComPortAdapter::GetSettings() { return GetLocked(fSettings); }

bool TComPortAdapter::IsOpen() {
  bool open = false;
  OnPortThread([&] { open = fComPort->isOpen(); });
  return open;
}

void TComPortAdapter::ApplySettings(const TComPortSettings& settings) {
  auto check = [this](bool ok, const char* what) {
    if (!ok)
      throw EMessage(QStringLiteral("Cannot set %1 of serial port %2: %3")
                         .arg(QLatin1String(what), fPort, fComPort->errorString()));
  };
  check(fComPort->setBaudRate(settings.BaudRate), "the speed");
  check(fComPort->setDataBits(QSerialPort::DataBits(settings.DataBits)), "the data bits");
  check(fComPort->setParity(ToQtParity(settings.Parity)), "the parity");
  check(fComPort->setStopBits(settings.StopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop), "the stop bits");
  // Qt reads without limit for 0; the transmit buffer grows as needed.
  fComPort->setReadBufferSize(settings.RxBuffer);
}

void TComPortAdapter::OpenPort() {
  if (fComPort->isOpen()) return;
  const TComPortSettings settings = GetSettings();
  ApplySettings(settings);
  if (!fComPort->open(QIODevice::ReadWrite))
    throw EMessage(QStringLiteral("Cannot open serial port %1 (%2): %3")
                       .arg(fPort, settings.Device, fComPort->errorString()));
  bool dtrSet = false, dtr = false;
  BeginRead();
  dtrSet = fDTRSet;
  dtr = fSettings.DTR;
  EndRead();
  if (dtrSet && !fComPort->setDataTerminalReady(dtr))
    LogFrameworkError(QStringLiteral("Cannot set DTR of serial port %1: %2").arg(fPort, fComPort->errorString()));
}

void TComPortAdapter::SetParameters(int iBaudRate, uint8_t iByteSize, QChar iParity, float iStopBits) {
  TComPortSettings settings;
  {
    TUpdateScope update(*this);
    fSettings.BaudRate = iBaudRate;
    fSettings.DataBits = iByteSize;
    fSettings.Parity = ParityFromText(QString(iParity));
    if (iStopBits == 1.0f) fSettings.StopBits = 1;
    else if (iStopBits == 1.5f || iStopBits == 2.0f) fSettings.StopBits = 2;
    settings = fSettings;
  }
  OnPortThread([&] {
    if (fComPort->isOpen()) ApplySettings(settings);
  });
}

void TComPortAdapter::SetRxBuffer(int iSize) {
  SetLocked(fSettings.RxBuffer, CheckedBufferSize(iSize), 0);
  OnPortThread([&] { fComPort->setReadBufferSize(iSize); });
}

void TComPortAdapter::SetTxBuffer(int iSize) { SetLocked(fSettings.TxBuffer, CheckedBufferSize(iSize), 0); }

// Opening and closing run one after the other on the port's thread, so the count and the state
// of the port always agree.
void TComPortAdapter::Open() {
  OnPortThread([this] {
    OpenPort();
    TUpdateScope update(*this);
    ++fOpenCount;
  });
}

void TComPortAdapter::Close() {
  OnPortThread([this] {
    int remaining = 0;
    {
      TUpdateScope update(*this);
      if (fOpenCount > 0) --fOpenCount;
      remaining = fOpenCount;
    }
    if (remaining == 0 && fComPort->isOpen()) fComPort->close();
  });
}

void TComPortAdapter::CloseAll() {
  SetLocked(fOpenCount, 0, 0);
  OnPortThread([this] {
    if (fComPort->isOpen()) fComPort->close();
  });
}

void TComPortAdapter::SendStr(const QByteArray& Tx) {
  IMessageDispatcher* dispatcher = GetMessageDispatcher();
  if (dispatcher && fMessageQueue) {
    dispatcher->PostMessage(GetMessageHandle(), NewMessage(GetObjectID(), kSendDataMessage, {Tx}));
    return;
  }
  OnPortThread([&] { Write(Tx); });
}

void TComPortAdapter::SetDTR(bool iValue) {
  {
    // Not held while the port's thread works: that thread takes this lock for received data.
    TUpdateScope update(*this);
    fSettings.DTR = iValue;
    fDTRSet = true;
  }
  OnPortThread([&] {
    if (fComPort->isOpen() && !fComPort->setDataTerminalReady(iValue))
      throw EMessage(QStringLiteral("Cannot set DTR of serial port %1: %2").arg(fPort, fComPort->errorString()));
  });
}

void TComPortAdapter::HandleMessage(const Ref<IBaseMessage>& message) {
  if (message->GetMessageType() == kSendDataMessage) Write(message->GetData(0).toByteArray());
}

void TComPortAdapter::Write(const QByteArray& bytes) {
  // A port nobody opened is opened for the write and stays open, as a send-only user expects.
  OpenPort();
  if (fComPort->write(bytes) != bytes.size())
    throw EMessage(QStringLiteral("Cannot write to serial port %1: %2").arg(fPort, fComPort->errorString()));
}

void TComPortAdapter::DataAvailable() {
  TUpdateScope update(*this);
  const QByteArray bytes = fComPort->read(fComPort->bytesAvailable());
  if (bytes.isEmpty()) return;
  NotifyObservers(NewMessage(GetObjectID(), kDataMessage, {fPort, bytes}));
}

// ---- TSerialPortManager ----

TSerialPortManager::TSerialPortManager(Ref<IInstanceData> instance, Ref<IConfiguration> configuration)
    : TUpdateObject(std::move(instance)), fConfiguration(std::move(configuration)),
      fPortList(TStringsAdapter::Create()) {
  const bool showAll = fConfiguration->ReadOnOff(ccSerial, kOptionsSection, QStringLiteral("ShowAllPorts"), false);
  const QStringList present = showAll ? QStringList() : PresentDevices();
  for (int number = 1; number <= kPortCount; ++number) {
    const QString name = QStringLiteral("COM%1").arg(number);
    if (showAll || IsPresent(*fConfiguration, name, number, present)) fPortList->Add(name);
  }
}

TSerialPortManager::~TSerialPortManager() {
  MarkDeleting();
  for (const Ref<TComPortAdapter>& adapter : fCreationOrder) {
    try {
      adapter->CloseAll();
    } catch (const std::exception& e) {
      LogFrameworkError(QStringLiteral("Serial port %1: %2").arg(adapter->GetPortName(), ErrorText(e)));
    }
  }
  fPorts.clear();
  while (!fCreationOrder.empty()) fCreationOrder.erase(fCreationOrder.begin());
}

Ref<IStrings> TSerialPortManager::GetPortList() {
  TReadScope read(*this);
  return fPortList->Clone();
}

Ref<IComPort> TSerialPortManager::GetPort(const QString& iName) {
  const int index = fPortList->IndexOf(iName);
  if (index < 0) throw EMessage(QStringLiteral("Invalid serial port: %1").arg(iName));
  const QString name = fPortList->GetItem(index);  // "com3" and "COM3" share one adapter
  TUpdateScope update(*this);
  if (Ref<TComPortAdapter> adapter = fPorts.value(name)) return adapter;
  auto adapter = CreateObject<TComPortAdapter>(GetInstance(), *fConfiguration, name);
  fPorts.insert(name, adapter);
  fCreationOrder.push_back(adapter);
  return adapter;
}

}  // namespace velora
