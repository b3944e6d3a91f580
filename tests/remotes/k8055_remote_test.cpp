// The K8055 remote over the stand-in board library (tests/remotes/stand_in/k8055_stand_in.c),
// found by its Linux name through the test's run path: inputs the test sets run their commands,
// outputs queued by the remote's methods reach the board, two boards share the library by turns.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "module_script_support.h"
#include "remote_test_support.h"
#include "remotes/core_remote_module.h"
#include "remotes/k8055.h"

namespace velora {
namespace {

// The stand-in's test hooks, from the same library the remote loads.
struct TK8055StandIn {
  TK8055StandIn() {
    handle = dlopen("libk8055d.so", RTLD_NOW);
    if (!handle) return;
    setInputs = reinterpret_cast<void (*)(long, long)>(dlsym(handle, "standIn_SetInputs"));
    outputs = reinterpret_cast<long (*)(long)>(dlsym(handle, "standIn_Outputs"));
    setOpenResult = reinterpret_cast<void (*)(long, long)>(dlsym(handle, "standIn_SetOpenResult"));
    isOpen = reinterpret_cast<int (*)(long)>(dlsym(handle, "standIn_IsOpen"));
    violations = reinterpret_cast<int (*)()>(dlsym(handle, "standIn_Violations"));
    takeLog = reinterpret_cast<void (*)(char*, int)>(dlsym(handle, "standIn_TakeCallLog"));
  }
  ~TK8055StandIn() {
    if (handle) dlclose(handle);
  }
  // The calls since the last take, one "Call current argument" a line.
  QStringList TakeLog() {
    std::vector<char> buffer(1 << 20);
    takeLog(buffer.data(), int(buffer.size()));
    return QString::fromLatin1(buffer.data()).split(u'\n', Qt::SkipEmptyParts);
  }
  bool Ready() const { return handle && setInputs && outputs && setOpenResult && isOpen && violations && takeLog; }

  void* handle = nullptr;
  void (*setInputs)(long, long) = nullptr;
  long (*outputs)(long) = nullptr;
  void (*setOpenResult)(long, long) = nullptr;
  int (*isOpen)(long) = nullptr;
  int (*violations)() = nullptr;
  void (*takeLog)(char*, int) = nullptr;
};

class K8055RemoteTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(board_.Ready()) << dlerror();
    for (long address = 0; address < 4; ++address) {
      board_.setInputs(address, 0);
      board_.setOpenResult(address, address);
    }
    board_.TakeLog();
  }
  void TearDown() override {
    t_.controller->SetActive(false);
    t_.controller->Clear();
  }
  Ref<TK8055Remote> Remote(int index) { return std::dynamic_pointer_cast<TK8055Remote>(t_.controller->GetItem(index)); }
  // Waits until the stand-in logged `call` for the device; the calls logged so far are kept.
  bool WaitForCall(const QString& call) {
    return test::PumpUntil([&] {
      log_ += board_.TakeLog();
      return log_.contains(call);
    });
  }

  TK8055StandIn board_;
  test::TRemoteTestEnvironment t_{&TCoreRemoteModule::ModuleClass()};
  QStringList log_;
};

QStringList ThreadNames() {
  QStringList names;
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    if (comm.open(QIODevice::ReadOnly)) names << QString::fromUtf8(comm.readAll()).trimmed();
  }
  return names;
}

TEST_F(K8055RemoteTest, InputsRunTheirCommandsAndQueuedOutputsReachTheBoard) {
  board_.setInputs(0, 0b00001);  // on before the start: fires once
  t_.LoadRemotes({{"Type=K8055", "Port1on=FIRST ON", "Port3on=PLAYER 1-1 START", "Port3off=PLAYER 1-1 STOP",
                   "UpdateInterval=20"}});
  t_.controller->SetActive(true);
  auto remote = Remote(0);
  ASSERT_TRUE(remote && remote->IsStarted());
  ASSERT_TRUE(t_.WaitForCommand(QStringLiteral("FIRST ON")));
  EXPECT_TRUE(ThreadNames().contains(QStringLiteral("K8055Remote Pol"))) << ThreadNames().join(',').toStdString();

  board_.setInputs(0, 0b00101);
  ASSERT_TRUE(t_.WaitForCommand(QStringLiteral("PLAYER 1-1 START")));
  board_.setInputs(0, 0b00001);
  ASSERT_TRUE(t_.WaitForCommand(QStringLiteral("PLAYER 1-1 STOP")));
  // Input 2 has no commands: its change runs nothing.
  board_.setInputs(0, 0b00011);
  ASSERT_TRUE(WaitForCall(QStringLiteral("ReadAllDigital 0 0")));
  log_.clear();
  ASSERT_TRUE(WaitForCall(QStringLiteral("ReadAllDigital 0 0")));
  EXPECT_EQ(t_.Executed(), (QStringList{"FIRST ON", "PLAYER 1-1 START", "PLAYER 1-1 STOP"}));

  // Outputs: the board has them at the next pass, each pass choosing its board first.
  remote->SetDigitalChannel(1);
  ASSERT_TRUE(test::PumpUntil([&] { return board_.outputs(0) == 0b1; }));
  remote->SetDigitalChannel(2);
  remote->SetDigitalChannel(5);
  remote->ClearAllDigital();
  ASSERT_TRUE(WaitForCall(QStringLiteral("ClearAllDigital 0 0")));
  EXPECT_EQ(board_.outputs(0), 0);
  remote->SetDigitalChannel(3);
  remote->SetDigitalChannel(4);
  remote->ClearDigitalChannel(3);
  ASSERT_TRUE(WaitForCall(QStringLiteral("ClearDigitalChannel 0 3")));
  EXPECT_EQ(board_.outputs(0), 0b1000);
  EXPECT_EQ(board_.violations(), 0);
}

TEST_F(K8055RemoteTest, TwoBoardsUseTheLibraryByTurns) {
  t_.LoadRemotes({{"Type=K8055", "DeviceAddress=0", "UpdateInterval=1", "Port1on=A ON"},
                  {"Type=K8055", "DeviceAddress=1", "UpdateInterval=1", "Port1on=B ON"}});
  t_.controller->SetActive(true);
  for (int round = 0; round < 20; ++round) {
    Remote(0)->SetDigitalChannel(round % 8 + 1);
    Remote(1)->ClearAllDigital();
    board_.setInputs(round % 2, round % 4 < 2 ? 1 : 0);
    test::PumpUntil([] { return false; }, std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(WaitForCall(QStringLiteral("ReadAllDigital 1 0")));
  ASSERT_TRUE(WaitForCall(QStringLiteral("ReadAllDigital 0 0")));
  EXPECT_TRUE(t_.WaitForCommand(QStringLiteral("A ON")));
  EXPECT_TRUE(t_.WaitForCommand(QStringLiteral("B ON")));
  EXPECT_EQ(board_.violations(), 0);
  // Each board's pass starts with choosing it.
  EXPECT_FALSE(log_.filter(QStringLiteral("SetCurrentDevice 0 1")).isEmpty());
  EXPECT_FALSE(log_.filter(QStringLiteral("SetCurrentDevice 1 0")).isEmpty());
}

// A board that cannot be opened is logged once per text and opened again every five seconds; once
// it answers, the remote polls it without a new activation.
TEST_F(K8055RemoteTest, AFailedOpenIsLoggedOnceAndTriedAgain) {
  board_.setOpenResult(1, -1);
  board_.setInputs(1, 0b10000);
  t_.LoadRemotes({{"Type=K8055", "DeviceAddress=1", "Port5on=FIVE ON"}});
  t_.controller->SetActive(true);
  ASSERT_TRUE(WaitForCall(QStringLiteral("OpenDevice -1 1")));
  log_.clear();
  ASSERT_TRUE(WaitForCall(QStringLiteral("OpenDevice -1 1")));  // the second try
  EXPECT_EQ(t_.errors.Lines().filter(QStringLiteral("K8055 error: OpenDevice(1): -1")).size(), 1)
      << t_.errors.Lines().join('\n').toStdString();
  board_.setOpenResult(1, 1);
  ASSERT_TRUE(t_.WaitForCommand(QStringLiteral("FIVE ON")));
  EXPECT_TRUE(board_.isOpen(1));
  EXPECT_TRUE(Remote(0)->IsStarted());
}

TEST_F(K8055RemoteTest, OutputsQueuedBeforeTheStopReachTheBoardBeforeItCloses) {
  t_.LoadRemotes({{"Type=K8055", "DeviceAddress=2", "UpdateInterval=1000"}});
  t_.controller->SetActive(true);
  ASSERT_TRUE(WaitForCall(QStringLiteral("ReadAllDigital 2 0")));
  auto remote = Remote(0);
  remote->SetDigitalChannel(6);
  remote->SetActive(false);
  EXPECT_EQ(board_.outputs(2), 0b100000);
  EXPECT_FALSE(board_.isOpen(2));
  log_ += board_.TakeLog();
  const qsizetype set = log_.indexOf(QStringLiteral("SetDigitalChannel 2 6"));
  ASSERT_GE(set, 0);
  EXPECT_LT(set, log_.indexOf(QStringLiteral("CloseDevice 2 0")));
  // A remote that does not run keeps what is queued until it runs again.
  remote->SetDigitalChannel(7);
  EXPECT_EQ(board_.outputs(2), 0b100000);
  remote->SetActive(true);
  EXPECT_TRUE(test::PumpUntil([&] { return board_.outputs(2) == 0b1100000; }));
}

// Outputs set by a script reach the running board at its next pass; a disabled remote is found
// all the same, and what a script queues for it waits until it runs.
TEST_F(K8055RemoteTest, ScriptOutputsReachTheBoardAndWaitForADisabledRemote) {
  test::RegisterPrint(t_.env.instance);
  t_.LoadRemotes({{"Type=K8055", "DeviceAddress=0", "UpdateInterval=20"},
                  {"Type=K8055", "Enabled=off", "DeviceAddress=1", "UpdateInterval=20"}});
  t_.controller->SetActive(true);
  EXPECT_EQ(test::RunWithPlugins(t_.env.instance,
                                 "begin\n  K8055Remote(0).ClearAllDigital;\n  K8055Remote(0).SetDigitalChannel(1);\n"
                                 "  K8055Remote(0).SetDigitalChannel(3);\n  K8055Remote(0).ClearDigitalChannel(1);\n"
                                 "  K8055Remote(1).ClearAllDigital;\n  K8055Remote(1).SetDigitalChannel(2);\n"
                                 "  Print(K8055Remote(1).GetDeviceAddress);\nend.\n"),
            "1\n");
  ASSERT_TRUE(test::PumpUntil([&] { return board_.outputs(0) == 0b100; }));
  ASSERT_TRUE(WaitForCall(QStringLiteral("ReadAllDigital 0 0")));
  log_.clear();
  ASSERT_TRUE(WaitForCall(QStringLiteral("ReadAllDigital 0 0")));
  // No call chose board 1.
  EXPECT_TRUE(log_.filter(QRegularExpression(QStringLiteral("^\\S+ 1 "))).isEmpty()) << log_.join('\n').toStdString();
  EXPECT_FALSE(board_.isOpen(1));
  Remote(1)->SetEnabled(true);
  EXPECT_TRUE(test::PumpUntil([&] { return board_.outputs(1) == 0b10; }));
  EXPECT_EQ(board_.violations(), 0);
}

TEST(K8055RemoteSettings, AllTenCommandsAreStoredAndInputsOutsideOneToFiveRaise) {
  test::TRemoteTestEnvironment t{&TCoreRemoteModule::ModuleClass()};
  t.LoadRemotes({{"Type=K8055", "Port2off=B OFF", "DeviceAddress=3"}});
  auto remote = std::dynamic_pointer_cast<TK8055Remote>(t.controller->GetItem(0));
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->GetCaption(), "Velleman K8055/K8055N");
  EXPECT_EQ(remote->GetUpdateInterval(), 50);
  EXPECT_EQ(remote->GetDeviceAddress(), 3);
  EXPECT_EQ(remote->GetCommand(2, false), "B OFF");
  remote->SetCommand(5, true, QStringLiteral("E ON"));
  EXPECT_EQ(t.controller->GetConfig()->GetItem(0)->GetCommaText().toStdString(),
            "Type=K8055,Enabled=on,DeviceAddress=3,UpdateInterval=50,Port1on=,Port1off=,Port2on=,\"Port2off=B OFF\","
            "Port3on=,Port3off=,Port4on=,Port4off=,\"Port5on=E ON\",Port5off=");
  for (int input : {0, 6}) {
    EXPECT_THROW(remote->GetCommand(input, true), ERangeError);
    EXPECT_THROW(remote->SetCommand(input, false, QString()), ERangeError);
  }
}

}  // namespace
}  // namespace velora
