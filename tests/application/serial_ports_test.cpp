#include "application/serial_ports.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "app_test_support.h"
#include "socat_cable.h"
#include "application/ini_configuration.h"
#include "framework/core_test_support.h"
#include "framework/message.h"
#include "framework/strings.h"

namespace velora {
namespace {

// The termios settings of a device as `stty` reports them.
QString Stty(const QString& device) {
  QProcess stty;
  stty.start(QStringLiteral("stty"), {QStringLiteral("-F"), device, QStringLiteral("-a")});
  stty.waitForFinished(20000);
  return QString::fromLocal8Bit(stty.readAllStandardOutput());
}

class SerialPortsTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!cable_.Ready()) GTEST_SKIP() << "socat is not installed or made no pseudo terminals";
    // COM1 and COM4 are the two ends of the cable; every other name stands for a missing device.
    for (int n = 1; n <= 50; ++n)
      Config().WriteString(ccSerial, QStringLiteral("COM%1").arg(n), "Device", env_.root.path() + "/absent" + QString::number(n));
    Config().WriteString(ccSerial, "COM1", "Device", cable_.NearEnd());
    Config().WriteString(ccSerial, "COM4", "Device", cable_.FarEnd());
  }
  IConfiguration& Config() { return env_.instance->Configuration(); }
  Ref<TSerialPortManager> NewManager() {
    return CreateObject<TSerialPortManager>(env_.instance, CreateIniFileConfigurationShared());
  }
  // The manager keeps its configuration; the test's store is shared through a flush to disk.
  Ref<IConfiguration> CreateIniFileConfigurationShared() {
    Config().Flush();
    return CreateIniFileConfiguration(env_.ConfigFolder());
  }
  // Collects the data of every "COMPORT_DATA" the recorder saw.
  static QByteArray ReceivedData(test::TMessageRecorder& recorder, QString* portName = nullptr) {
    QByteArray bytes;
    for (const auto& seen : recorder.Seen()) {
      if (seen.message->GetMessageType() != "COMPORT_DATA") continue;
      if (portName) *portName = seen.message->GetData(0).toString();
      bytes += seen.message->GetData(1).toByteArray();
    }
    return bytes;
  }

  test::TAppTestEnvironment env_;
  test::TErrorCapture errors_;
  test::TSocatCable cable_{env_.root.path()};
};

TEST_F(SerialPortsTest, OffersThePortsPresentAndRefusesOthers) {
  auto manager = NewManager();
  EXPECT_EQ(manager->GetPortList()->GetCommaText(), "COM1,COM4");
  try {
    manager->GetPort("COM2");
    FAIL() << "COM2 was handed out";
  } catch (const EMessage& e) {
    EXPECT_EQ(e.Message(), "Invalid serial port: COM2");
  }
  EXPECT_THROW(manager->GetPort("COM51"), EMessage);
  manager->GetPortList()->Clear();  // a copy
  EXPECT_EQ(manager->GetPortList()->GetCount(), 2);

  Config().WriteOnOff(ccSerial, "Options", "ShowAllPorts", true);
  auto all = NewManager();
  Ref<IStrings> names = all->GetPortList();
  ASSERT_EQ(names->GetCount(), 50);
  EXPECT_EQ(names->GetItem(0), "COM1");
  EXPECT_EQ(names->GetItem(49), "COM50");
}

TEST_F(SerialPortsTest, OneSharedAdapterPerPort) {
  auto manager = NewManager();
  Ref<IComPort> first = manager->GetPort("COM1");
  Ref<IComPort> second = manager->GetPort("COM1");
  EXPECT_EQ(first, second);
  EXPECT_EQ(manager->GetPort("com1"), first);  // names compare as the list's entries do
  EXPECT_EQ(first->GetPort(), 1);
  EXPECT_EQ(manager->GetPort("COM4")->GetPort(), 4);
  std::weak_ptr<IComPort> watch = first;
  first.reset();
  second.reset();
  EXPECT_FALSE(watch.expired());  // the manager keeps it
  manager.reset();
  EXPECT_TRUE(watch.expired());
}

TEST_F(SerialPortsTest, ReceivedBytesReachObserversAsComportData) {
  auto manager = NewManager();
  Ref<IComPort> port = manager->GetPort("COM1");
  test::TMessageRecorder recorder;
  IMessageDispatcher& dispatcher = *env_.instance->GetMessageDispatcher();
  const TMessageHandle queue = dispatcher.CreateQueue(recorder.Proc(), false);
  port->AddObserver(queue);
  port->Open();
  const QByteArray sent("\x82\x03\x00 binary \xff bytes\r\n", 19);
  cable_.Send(sent);
  QString name;
  EXPECT_TRUE(test::PumpUntil([&] { return ReceivedData(recorder).size() >= sent.size(); }));
  EXPECT_EQ(ReceivedData(recorder, &name), sent);
  EXPECT_EQ(name, "COM1");
  port->RemoveObserver(queue);
  dispatcher.DeleteQueue(queue);
}

TEST_F(SerialPortsTest, SendingFromAWorkerReturnsAtOnceAndWritesOnTheGuiThreadInOrder) {
  auto manager = NewManager();
  Ref<IComPort> port = manager->GetPort("COM1");
  port->Open();
  cable_.Far();  // the far end is open before anything is written
  std::thread worker([&] {
    port->SendStr("first ");
    port->SendStr(QByteArray("second\0", 7));
  });
  worker.join();  // returned while this (the GUI) thread did not run any event
  port->SendStr(" third");
  EXPECT_TRUE(cable_.Received().isEmpty());
  EXPECT_TRUE(test::PumpUntil([&] { return cable_.Received().size() >= 19; }));
  EXPECT_EQ(cable_.Received(), QByteArray("first second\0 third", 19));
}

TEST_F(SerialPortsTest, SendingOnAClosedPortOpensIt) {
  auto manager = NewManager();
  auto port = std::dynamic_pointer_cast<TComPortAdapter>(manager->GetPort("COM1"));
  cable_.Far();
  port->SendStr("AT\r");
  EXPECT_TRUE(test::PumpUntil([&] { return cable_.Received() == "AT\r"; }));
  EXPECT_TRUE(port->IsOpen());
}

TEST_F(SerialPortsTest, SettingsAreReadAndClamped) {
  struct Case {
    const char* key;
    const char* value;
    int dataBits;
    TSerialParity parity;
    int stopBits;
  };
  const Case cases[] = {
      {"ByteSize", "5", 7, TSerialParity::None, 1},   {"ByteSize", "9", 8, TSerialParity::None, 1},
      {"ByteSize", "7", 7, TSerialParity::None, 1},   {"Parity", "Even", 8, TSerialParity::Even, 1},
      {"Parity", "even", 8, TSerialParity::None, 1},  {"Parity", "", 8, TSerialParity::None, 1},
      {"Parity", "Odd", 8, TSerialParity::Odd, 1},    {"Parity", "Mark", 8, TSerialParity::Mark, 1},
      {"Parity", "S", 8, TSerialParity::Space, 1},    {"StopBits", "1.5", 8, TSerialParity::None, 2},
      {"StopBits", "2", 8, TSerialParity::None, 2},   {"StopBits", "3", 8, TSerialParity::None, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1=%2").arg(c.key, c.value).toStdString());
    Config().EraseSection(ccSerial, "COM4");
    Config().WriteString(ccSerial, "COM4", "Device", cable_.FarEnd());
    Config().WriteString(ccSerial, "COM4", c.key, c.value);
    auto manager = NewManager();
    TComPortSettings settings = std::dynamic_pointer_cast<TComPortAdapter>(manager->GetPort("COM4"))->GetSettings();
    EXPECT_EQ(settings.DataBits, c.dataBits);
    EXPECT_EQ(settings.Parity, c.parity);
    EXPECT_EQ(settings.StopBits, c.stopBits);
    EXPECT_EQ(settings.BaudRate, 9600);
    EXPECT_EQ(settings.RxBuffer, 4096);
    EXPECT_EQ(settings.TxBuffer, 4096);
  }
}

// A pseudo terminal keeps the speed and the stop bits it is given (its driver forces 8 data bits
// without parity whatever it is told, so those are checked on the adapter's settings).
TEST_F(SerialPortsTest, OpeningAppliesTheSettingsToTheLine) {
  Config().WriteInteger(ccSerial, "COM1", "BaudRate", 19200);
  Config().WriteInteger(ccSerial, "COM1", "ByteSize", 5);
  Config().WriteString(ccSerial, "COM1", "Parity", "Even");
  Config().WriteString(ccSerial, "COM1", "StopBits", "2");
  auto manager = NewManager();
  auto port = std::dynamic_pointer_cast<TComPortAdapter>(manager->GetPort("COM1"));
  port->Open();
  QString line = Stty(cable_.NearEnd());
  EXPECT_TRUE(line.contains("speed 19200 baud")) << line.toStdString();
  EXPECT_TRUE(line.contains(" cstopb")) << line.toStdString();

  // Parameters given while the port is open reach the line at once, unclamped; stop bits of 3
  // change nothing.
  port->SetParameters(38400, 5, 'O', 3.0f);
  line = Stty(cable_.NearEnd());
  EXPECT_TRUE(line.contains("speed 38400 baud")) << line.toStdString();
  EXPECT_TRUE(line.contains(" cstopb")) << line.toStdString();
  TComPortSettings settings = port->GetSettings();
  EXPECT_EQ(settings.DataBits, 5);
  EXPECT_EQ(settings.Parity, TSerialParity::Odd);
  EXPECT_EQ(settings.StopBits, 2);
  port->SetParameters(38400, 8, 'n', 1.0f);
  line = Stty(cable_.NearEnd());
  EXPECT_TRUE(line.contains(" -cstopb")) << line.toStdString();
  EXPECT_EQ(port->GetSettings().Parity, TSerialParity::None);
  port->SetParameters(38400, 8, 'M', 1.5f);
  EXPECT_EQ(port->GetSettings().Parity, TSerialParity::Mark);
  EXPECT_EQ(port->GetSettings().StopBits, 2);
}

TEST_F(SerialPortsTest, BufferSizesOutsideTheirRangeAreRangeErrors) {
  for (const char* value : {"65536", "-1"}) {
    SCOPED_TRACE(value);
    Config().WriteString(ccSerial, "COM1", "RxBuffer", value);
    EXPECT_THROW(NewManager()->GetPort("COM1"), ERangeError);
    Config().DeleteKey(ccSerial, "COM1", "RxBuffer");
    Config().WriteString(ccSerial, "COM1", "TxBuffer", value);
    EXPECT_THROW(NewManager()->GetPort("COM1"), ERangeError);
    Config().DeleteKey(ccSerial, "COM1", "TxBuffer");
  }
  auto manager = NewManager();
  auto port = std::dynamic_pointer_cast<TComPortAdapter>(manager->GetPort("COM1"));
  port->SetRxBuffer(65535);
  port->SetTxBuffer(0);
  EXPECT_THROW(port->SetRxBuffer(65536), ERangeError);
  EXPECT_THROW(port->SetTxBuffer(-5), ERangeError);
  EXPECT_EQ(port->GetSettings().RxBuffer, 65535);
  EXPECT_EQ(port->GetSettings().TxBuffer, 0);
}

TEST_F(SerialPortsTest, ASharedPortStaysOpenUntilEveryUserClosedIt) {
  auto manager = NewManager();
  auto remote = std::dynamic_pointer_cast<TComPortAdapter>(manager->GetPort("COM1"));
  Ref<IComPort> console = manager->GetPort("COM1");
  remote->Open();
  console->Open();
  console->Close();
  EXPECT_TRUE(remote->IsOpen());

  test::TMessageRecorder recorder;
  IMessageDispatcher& dispatcher = *env_.instance->GetMessageDispatcher();
  const TMessageHandle queue = dispatcher.CreateQueue(recorder.Proc(), false);
  remote->AddObserver(queue);
  cable_.Send("still here");
  EXPECT_TRUE(test::PumpUntil([&] { return ReceivedData(recorder) == "still here"; }));

  remote->Close();
  EXPECT_FALSE(remote->IsOpen());
  remote->Close();  // one Close too many counts for nothing
  console->Open();
  EXPECT_TRUE(remote->IsOpen());
  console->Close();
  EXPECT_FALSE(remote->IsOpen());
  remote->RemoveObserver(queue);
  dispatcher.DeleteQueue(queue);
}

TEST_F(SerialPortsTest, FailuresReachTheCaller) {
  Config().WriteOnOff(ccSerial, "Options", "ShowAllPorts", true);
  auto manager = NewManager();
  auto absent = std::dynamic_pointer_cast<TComPortAdapter>(manager->GetPort("COM7"));
  try {
    absent->Open();
    FAIL() << "a missing device was opened";
  } catch (const EMessage& e) {
    EXPECT_TRUE(e.Message().startsWith("Cannot open serial port COM7 (" + env_.root.path() + "/absent7)"))
        << e.Message().toStdString();
  }
  EXPECT_FALSE(absent->IsOpen());

  // DTR on a pseudo terminal has no modem line to set.
  Ref<IComPort> port = manager->GetPort("COM1");
  port->Open();
  EXPECT_THROW(port->SetDTR(true), EMessage);

  auto config = CreateIniFileConfigurationShared();
  for (const char* name : {"LPT1", "COM", "COM70000", "xCOM1"}) {
    SCOPED_TRACE(name);
    try {
      CreateObject<TComPortAdapter>(env_.instance, *config, QString::fromLatin1(name));
      FAIL();
    } catch (const EMessage& e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Invalid port: %1").arg(name));
    }
  }
}

TEST_F(SerialPortsTest, OpenAndCloseFromAWorkerThreadRunOnThePortsThread) {
  auto manager = NewManager();
  auto port = std::dynamic_pointer_cast<TComPortAdapter>(manager->GetPort("COM1"));
  std::atomic<int> step{0};
  std::thread worker([&] {
    port->Open();
    step = 1;
    port->SetParameters(4800, 8, 'N', 1.0f);
    port->Close();
    step = 2;
  });
  EXPECT_TRUE(test::PumpUntil([&] { return step == 2; }));
  worker.join();
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(port->GetSettings().BaudRate, 4800);
}

}  // namespace
}  // namespace velora
