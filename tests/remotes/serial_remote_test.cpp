// The serial-line remote over a socat pseudo-terminal pair: lines ended by a carriage return
// become command lines, however the bytes arrive.
#include <gtest/gtest.h>

#include <thread>

#include "remote_test_support.h"
#include "remotes/core_remote_module.h"
#include "remotes/serial_remote.h"

namespace velora {
namespace {

class SerialRemoteTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!test::CableReady(cable_) || !test::CableReady(second_)) GTEST_SKIP() << "no socat cable";
    t_.UseSerialPorts({cable_.NearEnd(), second_.NearEnd()});
  }
  // A running serial remote on `port`.
  Ref<TSerialRemote> Start(const QString& port = QStringLiteral("COM1")) {
    t_.LoadRemotes({{"Type=Serial", "Port=" + port}});
    t_.controller->SetActive(true);
    auto remote = std::dynamic_pointer_cast<TSerialRemote>(t_.controller->GetItem(0));
    EXPECT_TRUE(remote->IsStarted());
    return remote;
  }
  // Sends the pieces, then a marker line, and returns what ran before the marker.
  QStringList Run(const QList<QByteArray>& pieces, test::TSocatCable* cable = nullptr) {
    test::TSocatCable& to = cable ? *cable : cable_;
    const qsizetype before = t_.Executed().size();
    for (const QByteArray& piece : pieces) {
      test::SendAll(to, piece);
      // Each piece arrives as a block of its own.
      test::PumpUntil([] { return false; }, std::chrono::milliseconds(30));
    }
    const QString marker = QStringLiteral("END%1").arg(++markers_);
    test::SendAll(to, marker.toLatin1() + '\r');
    EXPECT_TRUE(t_.WaitForCommand(marker));
    QStringList ran = t_.Executed().mid(before);
    ran.removeLast();
    return ran;
  }

  test::TRemoteTestEnvironment t_{&TCoreRemoteModule::ModuleClass()};
  QTemporaryDir dir_;
  test::TSocatCable cable_{dir_.path()};
  QTemporaryDir secondDir_;
  test::TSocatCable second_{secondDir_.path()};
  int markers_ = 0;
};

TEST_F(SerialRemoteTest, LinesEndedByACarriageReturnRunOnceComplete) {
  Start();
  struct Case {
    const char* name;
    QList<QByteArray> pieces;
    QStringList ran;
  };
  const Case cases[] = {
      {"three pieces", {"PLAYER 1", "-1 ST", "ART\r"}, {"PLAYER 1-1 START"}},
      {"CR LF", {"PLAYER 1-1 STOP\r\n"}, {"PLAYER 1-1 STOP"}},
      {"CR alone", {"\r"}, {}},
      {"two commands", {"PLAYER 1-1 START;PLAYER 1-2 START\r"}, {"PLAYER 1-1 START", "PLAYER 1-2 START"}},
      // Every complete line of one block runs at once, in order.
      {"two lines in one block", {"AUTOMATION 1 ON\rAUTOMATION 1 OFF\r"}, {"AUTOMATION 1 ON", "AUTOMATION 1 OFF"}},
      {"UTF-8", {"SYSTEMLOG Gr\xc3\xbc\xc3\x9f" "e\r"}, {QStringLiteral("SYSTEMLOG Gr\u00fc\u00dfe")}},
      {"legacy code page", {"SYSTEMLOG Gr\xfc\xdf" "e\r"}, {QStringLiteral("SYSTEMLOG Gr\u00fc\u00dfe")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.pieces), c.ran);
  }
  EXPECT_TRUE(t_.errors.Lines().isEmpty()) << t_.errors.Lines().join('\n').toStdString();
}

TEST_F(SerialRemoteTest, AnEndlessLineIsDroppedWithAWarning) {
  Start();
  // One byte over the limit in all: the drop comes with the last byte, however the port splits the
  // stream into blocks, so nothing of this line is left to run in front of the marker.
  const QByteArray head = "SYSTEMLOG kept ";
  EXPECT_EQ(Run({head, QByteArray(TSerialRemote::kMaxPendingBytes - head.size() + 1, 'x')}), QStringList{});
  const QStringList warnings = t_.errors.Lines().filter(QStringLiteral("without a carriage return were dropped"));
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Serial port (COM1): "))) << warnings[0].toStdString();
  // Below the limit a long line is kept whole.
  const QByteArray longLine = "SYSTEMLOG " + QByteArray(60000, 'y');
  EXPECT_EQ(Run({longLine + '\r'}), QStringList{QString::fromLatin1(longLine)});
}

TEST_F(SerialRemoteTest, AnUnknownPortFailsTheActivationUnderTheCaption) {
  t_.LoadRemotes({{"Type=Serial", "Port=COM99"}});
  t_.controller->SetActive(true);
  EXPECT_FALSE(std::dynamic_pointer_cast<TSerialRemote>(t_.controller->GetItem(0))->IsStarted());
  EXPECT_EQ(t_.errors.Lines().filter("(de-)activating"),
            QStringList{"Error (de-)activating object \"Serial port (COM99)\": Invalid serial port: COM99"});
}

TEST_F(SerialRemoteTest, ADisabledRemoteIsListedAndSavedButOpensNothing) {
  t_.LoadRemotes({{"Type=Serial", "Enabled=off", "Port=COM1"}});
  t_.controller->SetActive(true);
  auto remote = std::dynamic_pointer_cast<TSerialRemote>(t_.controller->GetItem(0));
  EXPECT_TRUE(remote->GetActive());
  EXPECT_FALSE(remote->IsStarted());
  auto port = std::dynamic_pointer_cast<TComPortAdapter>(t_.env.instance->serialPorts->GetPort("COM1"));
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(t_.controller->GetConfig()->GetItem(0)->GetCommaText(), "Type=Serial,Enabled=off,Port=COM1");
  // Switched on, it opens its port.
  remote->SetEnabled(true);
  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(Run({"ON AIR\r"}), QStringList{"ON AIR"});
}

TEST_F(SerialRemoteTest, ANewPortOfARunningRemoteReopensOnIt) {
  auto remote = Start();
  EXPECT_EQ(Run({"PLAYER 1-1 START\r"}), QStringList{"PLAYER 1-1 START"});
  remote->SetPort(QStringLiteral("COM2"));
  EXPECT_TRUE(remote->IsStarted());
  EXPECT_EQ(remote->GetCaption(), "Serial port (COM2)");
  EXPECT_EQ(Run({"PLAYER 1-2 START\r"}, &second_), QStringList{"PLAYER 1-2 START"});
  // The old port is no longer listened to.
  test::SendAll(cable_, "PLAYER 1-1 STOP\r");
  EXPECT_EQ(Run({"PLAYER 1-2 STOP\r"}, &second_), QStringList{"PLAYER 1-2 STOP"});
  EXPECT_FALSE(t_.Executed().contains("PLAYER 1-1 STOP"));
}

// A serial adapter plugged in after the start: the remote keeps trying and works once it is there.
TEST(SerialRemoteRetry, APortThatAppearsLateIsOpenedByARetry) {
  test::TRemoteTestEnvironment t{&TCoreRemoteModule::ModuleClass()};
  QTemporaryDir dir;
  const QString device = dir.path() + QStringLiteral("/ttyV0");
  t.UseSerialPorts({device});
  t.LoadRemotes({{"Type=Serial", "Port=COM1"}});
  t.controller->SetActive(true);
  auto remote = std::dynamic_pointer_cast<TSerialRemote>(t.controller->GetItem(0));
  EXPECT_FALSE(remote->IsStarted());
  ASSERT_EQ(t.errors.Lines().filter("(de-)activating").size(), 1);
  test::PumpUntil([] { return false; }, std::chrono::seconds(3));
  test::TSocatCable cable(dir.path());
  if (!test::CableReady(cable)) GTEST_SKIP() << "no socat cable";
  ASSERT_TRUE(test::PumpUntil([&] { return remote->IsStarted(); }, std::chrono::seconds(15)));
  test::SendAll(cable, "PLAYER 1-1 START\r");
  EXPECT_TRUE(t.WaitForCommand(QStringLiteral("PLAYER 1-1 START")));
  EXPECT_EQ(t.errors.Lines().filter("(de-)activating").size(), 1);
}

}  // namespace
}  // namespace velora
