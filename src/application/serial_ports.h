// Serial ports of the instance. The manager offers the ports by name ("COM1" to "COM50") and hands
// out one shared adapter per port; serial remotes, console integrations and the send-to-port action
// open it, observe it for received bytes ("COMPORT_DATA": port name, bytes) and send text through
// it. The port itself lives on the GUI thread: received bytes are read there and passed on as
// messages, and every write is posted there ("COMPORT_SENDDATA"), so bytes from several callers go
// out in the order they were sent.
//
// Settings, category "serial": section "Options", key "ShowAllPorts" (offer every name, not only
// the ports present); per port, a section named like the port with "BaudRate" (9600), "ByteSize"
// (8, clamped to 7..8), "Parity" ("N"; first letter E, O, M or S in that case), "StopBits" ("1";
// "2" and "1.5" give two), "RxBuffer" and "TxBuffer" (4096, 0..65535), and "Device": the serial
// device the name stands for on this computer (default: COMn is /dev/ttyS<n-1>; a USB adapter is
// best named by its /dev/serial/by-id/ link, which stays the same whichever socket it is in).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <vector>

#include "framework/update_object.h"

class QSerialPort;

namespace velora {

class IConfiguration;
class IStrings;

class IComPort : public virtual IObservable {
public:
  static constexpr const char* IID = "{B5931A7C-4F77-483F-8E95-D1C77CD046A3}";
  // Speed and data bits as passed; parity by its first letter as the "Parity" setting; stop bits
  // 1 for 1.0, 2 for 1.5 or 2.0, unchanged for any other value.
  virtual void SetParameters(int iBaudRate, uint8_t iByteSize, QChar iParity, float iStopBits) = 0;
  // Buffer sizes in bytes, 0..65535 (ERangeError otherwise).
  virtual void SetRxBuffer(int iSize) = 0;
  virtual void SetTxBuffer(int iSize) = 0;
  // Open and Close are counted: a port that several users share is opened by the first Open and
  // stays open until every Open has been balanced by a Close. A failed Open raises and counts
  // nothing.
  virtual void Open() = 0;
  virtual void Close() = 0;
  // Queues the bytes for sending and returns at once; a closed port is opened for the write.
  virtual void SendStr(const QByteArray& Tx) = 0;
  // The port number ("COM3" is 3).
  virtual int GetPort() = 0;
  virtual void SetDTR(bool iValue) = 0;
};

class ISerialPortManager : public virtual IInterface {
public:
  static constexpr const char* IID = "{42011D6F-542A-431D-85D8-F93FB7B83D4C}";
  // A copy of the offered port names.
  virtual Ref<IStrings> GetPortList() = 0;
  // The shared adapter of the named port, made at the first request; "Invalid serial port: %s"
  // for a name not offered.
  virtual Ref<IComPort> GetPort(const QString& iName) = 0;
};

// Parity as the "Parity" setting and SetParameters read it.
enum class TSerialParity { None, Odd, Even, Mark, Space };
TSerialParity ParityFromText(const QString& text);

// The line settings an adapter applies when it opens its port.
struct TComPortSettings {
  QString Device;
  int BaudRate = 9600;
  int DataBits = 8;
  TSerialParity Parity = TSerialParity::None;
  int StopBits = 1;
  int RxBuffer = 4096;
  int TxBuffer = 4096;
  bool DTR = true;
};

// The device a port name stands for (its "Device" setting or /dev/ttyS<n-1>).
QString SerialPortDevice(IConfiguration& configuration, const QString& portName, int portNumber);

// The shared adapter of one port. It is owned by the manager and lives until the manager goes.
class TComPortAdapter : public TUpdateObject, public virtual IComPort {
public:
  // "Invalid port: %s" unless the name is "COM" and a number up to 65535; ERangeError for a
  // buffer setting outside 0..65535.
  TComPortAdapter(Ref<IInstanceData> instance, IConfiguration& configuration, const QString& portName);
  ~TComPortAdapter() override;

  void SetParameters(int iBaudRate, uint8_t iByteSize, QChar iParity, float iStopBits) override;
  void SetRxBuffer(int iSize) override;
  void SetTxBuffer(int iSize) override;
  void Open() override;
  void Close() override;
  void SendStr(const QByteArray& Tx) override;
  int GetPort() override { return fPortNumber; }
  void SetDTR(bool iValue) override;

  QString GetPortName() const { return fPort; }
  TComPortSettings GetSettings();
  bool IsOpen();
  // Closes the port whatever the count (the manager, when it is released).
  void CloseAll();

protected:
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override;
  void HandleMessage(const Ref<IBaseMessage>& message) override;

private:
  // Runs `work` on the thread the port lives on and waits for it; its error reaches the caller.
  template <class F>
  void OnPortThread(F&& work);
  // On the port's thread.
  void OpenPort();
  void ApplySettings(const TComPortSettings& settings);
  void DataAvailable();
  void Write(const QByteArray& bytes);

  const QString fPort;
  int fPortNumber = 0;
  QSerialPort* fComPort = nullptr;  // lives on the GUI thread; deleted there
  TComPortSettings fSettings;       // under the adapter's lock
  int fOpenCount = 0;               // under the adapter's lock; changed on the port's thread
  bool fDTRSet = false;             // DTR is set at opening only once a user asked for it
};

class TSerialPortManager : public TUpdateObject, public virtual ISerialPortManager {
public:
  // Builds the port list: "COM1" to "COM50", each when "ShowAllPorts" is on or its device is
  // present.
  TSerialPortManager(Ref<IInstanceData> instance, Ref<IConfiguration> configuration);
  // Closes every port and frees every adapter, in the order they were made.
  ~TSerialPortManager() override;

  Ref<IStrings> GetPortList() override;
  Ref<IComPort> GetPort(const QString& iName) override;

private:
  Ref<IConfiguration> fConfiguration;
  Ref<IStrings> fPortList;
  QHash<QString, Ref<TComPortAdapter>> fPorts;
  std::vector<Ref<TComPortAdapter>> fCreationOrder;
};

}  // namespace velora
