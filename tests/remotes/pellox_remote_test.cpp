// The Pellox remote over the stand-in protocol library (tests/remotes/stand_in/pellox_stand_in.c):
// the node and objects it hands over, byte for byte; the transports it opens; actuator changes
// from the library's own thread running their commands.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "remote_test_support.h"
#include "remotes/pellox.h"

namespace velora {
namespace {

// Gives the tests a hand inside the protocol library: functions looked up by name move an
// actuator, copy out the node and its objects, and take the log of calls. If the library or one of
// the functions is not found, its pointer stays null and Ready returns false, so Ready must be
// checked before anything else is called.
struct TPelloxStandIn {
  TPelloxStandIn() {
    handle = dlopen("libpellox.so", RTLD_NOW);
    if (!handle) return;
    setActuator = reinterpret_cast<void (*)(int, unsigned)>(dlsym(handle, "standIn_SetActuator"));
    node = reinterpret_cast<int (*)(uint8_t*, uint8_t*)>(dlsym(handle, "standIn_Node"));
    setNoInterfaceList = reinterpret_cast<void (*)(int)>(dlsym(handle, "standIn_SetNoInterfaceList"));
    takeLog = reinterpret_cast<void (*)(char*, int)>(dlsym(handle, "standIn_TakeCallLog"));
  }
  ~TPelloxStandIn() {
    if (handle) dlclose(handle);
  }
  bool Ready() const { return handle && setActuator && node && setNoInterfaceList && takeLog; }
  QStringList TakeLog() {
    std::vector<char> buffer(65536);
    takeLog(buffer.data(), int(buffer.size()));
    // The text ends at its first zero byte, and empty parts are dropped so that an empty log gives
    // an empty list.
    return QString::fromLatin1(buffer.data()).split(u'\n', Qt::SkipEmptyParts);
  }
  void* handle = nullptr;
  void (*setActuator)(int, unsigned) = nullptr;
  int (*node)(uint8_t*, uint8_t*) = nullptr;
  void (*setNoInterfaceList)(int) = nullptr;
  void (*takeLog)(char*, int) = nullptr;
};

class PelloxRemoteTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(library_.Ready()) << dlerror();
    // Discards calls logged before this test, so the first log a test takes begins with its own
    // Start.
    library_.TakeLog();
  }
  void TearDown() override {
    t_.controller->SetActive(false);
    t_.controller->Clear();
  }
  Ref<TPelloxRemote> Start(const QStringList& section) {
    // A test may call Start several times; clearing the list first makes item 0 the remote just
    // loaded.
    t_.controller->Clear();
    t_.LoadRemotes({QStringList{"Type=Pellox"} + section});
    t_.controller->SetActive(true);
    return std::dynamic_pointer_cast<TPelloxRemote>(t_.controller->GetItem(0));
  }
  // The console sets the object, then object 1087 (actuator 63, "MARK") to 1; what ran before it.
  QStringList Set(int object, unsigned value) {
    const qsizetype before = t_.Executed().size();
    // Counted before the change is sent, because the command may run from the library's thread at
    // once. The section must hold ActuatorOn63=MARK, or the wait below fails.
    const qsizetype marks = t_.Executed().count(QStringLiteral("MARK"));
    library_.setActuator(object, value);
    // Objects are numbered from 1024, so actuator 63 is 1024 + 63 = 1087. It is never set back to
    // 0, so the marker relies on a repeated 1 running its command again.
    library_.setActuator(1087, 1);
    EXPECT_TRUE(test::PumpUntil([&] { return t_.Executed().count(QStringLiteral("MARK")) > marks; }));
    QStringList ran = t_.Executed().mid(before);
    ran.removeAll(QStringLiteral("MARK"));
    return ran;
  }

  // Declared before the environment and so destroyed after it: the library handle is still open
  // while the remotes go away.
  TPelloxStandIn library_;
  test::TRemoteTestEnvironment t_{&TPelloxModule::ModuleClass()};
};

// Copies the text without its closing zero; the target must already be zeroed and have room from
// the given offset.
void PutText(std::vector<uint8_t>& bytes, size_t at, const char* text) { std::memcpy(&bytes[at], text, std::strlen(text)); }

TEST_F(PelloxRemoteTest, TheNodeAndItsObjectsAreHandedOverAsLaidDown) {
  auto remote = Start({"IP=192.0.2.7"});
  ASSERT_TRUE(remote->IsStarted());
  // With just the address given, the transport falls back to TCP on port 34848. The transport is
  // opened before the node is set up and started.
  EXPECT_EQ(library_.TakeLog(), (QStringList{"TCPOpen 192.0.2.7 34848", "Init", "StartInterface"}));
  EXPECT_TRUE(t_.errors.Lines().contains(QStringLiteral("Pellox connected"))) << t_.errors.Lines().join('\n').toStdString();

  // One node of 128 bytes and 64 objects of 108 bytes laid end to end, so object 9 starts at byte
  // 972. The library is given no sizes, so these buffers must be large enough.
  std::vector<uint8_t> node(128), objects(64 * 108);
  ASSERT_TRUE(library_.node(node.data(), objects.data()));
  std::vector<uint8_t> expected(128, 0);
  expected[0] = 0x34;  // address 0x1234, little-endian
  expected[1] = 0x12;
  PutText(expected, 5, "T&B ZENTARO");
  PutText(expected, 69, "Test Name");
  expected[102] = 8;   // manufacturer
  expected[104] = 1;   // product
  expected[106] = 1;   // unique per product
  expected[114] = 64;  // objects
  EXPECT_EQ(node, expected);
  std::vector<uint8_t> object(108, 0);
  // The first object, one in between and the last; a wrong stride would show up at 9 and 63.
  for (int n : {0, 9, 63}) {
    std::fill(object.begin(), object.end(), 0);
    PutText(object, 0, QStringLiteral("Command%1").arg(n).toLatin1().constData());
    object[33] = 1;  // update frequency
    object[60] = 3;  // actuator type
    object[61] = 1;  // actuator size
    object[72] = 1;  // actuator maximum
    EXPECT_EQ(std::vector<uint8_t>(objects.begin() + n * 108, objects.begin() + (n + 1) * 108), object) << n;
  }
}

TEST_F(PelloxRemoteTest, AnotherStationNamesItsOwnNode) {
  Start({"NodeAddress=4661", "NodeName=Studio B of the Morning Show, second desk"});
  std::vector<uint8_t> node(128), objects(64 * 108);
  ASSERT_TRUE(library_.node(node.data(), objects.data()));
  // 4661 is 0x1235, and its low byte comes first.
  EXPECT_EQ(node[0], 0x35);
  // The name field holds 32 bytes: a longer name is cut to 31 characters and a closing zero.
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(&node[69]), 32), QByteArray("Studio B of the Morning Show, s") + '\0');
}

TEST_F(PelloxRemoteTest, ActuatorChangesRunTheirCommands) {
  auto remote = Start({"ActuatorOn3=PLAYER 1-1 START", "ActuatorOff3=PLAYER 1-1 STOP", "ActuatorOn63=MARK"});
  ASSERT_TRUE(remote->IsStarted());
  EXPECT_EQ(Set(1027, 1), QStringList{"PLAYER 1-1 START"});
  EXPECT_EQ(Set(1027, 0), QStringList{"PLAYER 1-1 STOP"});
  // Not just 1 but a larger value too counts as on.
  EXPECT_EQ(Set(1027, 5), QStringList{"PLAYER 1-1 START"});
  EXPECT_EQ(Set(1028, 1), QStringList{});  // no command
  // 1023 and 1088 lie just outside the range 1024 to 1087; such objects must not reach a
  // neighbouring actuator's command.
  for (int object : {1023, 1088, 0, 65535}) {
    EXPECT_EQ(Set(object, 1), QStringList{}) << object;
  }
  // A new command takes effect without a restart of the node.
  library_.TakeLog();
  remote->SetActuatorCommand(3, true, QStringLiteral("CARTWALL 1 CLICK"));
  EXPECT_EQ(Set(1027, 1), QStringList{"CARTWALL 1 CLICK"});
  // An empty log shows that the new command was taken up without closing or opening the node
  // again.
  EXPECT_EQ(library_.TakeLog(), QStringList{});
  EXPECT_THROW(remote->GetActuatorCommand(64, true), ERangeError);
  EXPECT_THROW(remote->SetActuatorCommand(-1, true, QString()), ERangeError);
}

TEST_F(PelloxRemoteTest, TransportsAndTheirFailures) {
  Start({"CommunicationMode=UDP", "IP=192.0.2.9", "Port=4000"});
  EXPECT_TRUE(library_.TakeLog().contains("UDPOpen 192.0.2.9 4000"));
  Start({"CommunicationMode=Ethernet", "EthernetDevice=studio1"});
  EXPECT_TRUE(library_.TakeLog().contains("EthernetOpen studio1"));
  // Without a device name the open fails: the remote stays in the list unstarted, and the error is
  // logged under its caption.
  auto remote = Start({"CommunicationMode=Ethernet"});
  EXPECT_FALSE(remote->IsStarted());
  EXPECT_TRUE(t_.errors.Lines().contains(
      QStringLiteral("Error (de-)activating object \"T&B VOSTRIM (Pellox)\": pellox*Open: no such network device")))
      << t_.errors.Lines().join('\n').toStdString();
}

TEST_F(PelloxRemoteTest, TheLibraryListsItsNetworkInterfaces) {
  // Listing needs the instance but no started remote.
  const auto interfaces = TPelloxRemote::EthernetInterfaces(t_.env.instance);
  ASSERT_EQ(interfaces.size(), 2u);
  EXPECT_EQ(interfaces[1].name, "studio1");
  EXPECT_EQ(interfaces[1].address, (std::array<uint8_t, 6>{0x52, 0x54, 0x00, 0x12, 0x34, 0x56}));
  library_.setNoInterfaceList(1);
  try {
    TPelloxRemote::EthernetInterfaces(t_.env.instance);
    // Reached if the call returns normally, which would mean the failure was swallowed.
    ADD_FAILURE() << "listed";
  } catch (const EMessage& e) {
    EXPECT_EQ(e.Message(), "packet capture is not available");
  }
  // The switch lives in the library, not in the fixture, so it is put back for later tests in the
  // same process.
  library_.setNoInterfaceList(0);
}

TEST(PelloxRemoteSettings, KeysAndDefaults) {
  test::TRemoteTestEnvironment t{&TPelloxModule::ModuleClass()};
  t.LoadRemotes({{"Type=Pellox", "ActuatorOff63=Z", "ActuatorOn0=A"}});
  // Empty settings are written, but actuators without a command are left out. The keys follow the
  // actuator number, so ActuatorOn0 comes before ActuatorOff63 although it was loaded after it.
  EXPECT_EQ(t.controller->GetConfig()->GetItem(0)->GetCommaText().toStdString(),
            "Type=Pellox,Enabled=on,CommunicationMode=TCP,IP=,Port=34848,EthernetDevice=,NodeAddress=4660,"
            "\"NodeName=Test Name\",ActuatorOn0=A,ActuatorOff63=Z");
}

}  // namespace
}  // namespace velora
