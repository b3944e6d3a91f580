// The IO-Warrior remote over a board the test plays through the HID layer (remotes/hid.h): the
// test lists the board, queues the input reports the board would send and reads back what the
// remote writes to it. The report-descriptor reading of the hidraw layer is checked on the
// descriptors of the three board kinds.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include "module_script_support.h"
#include "remote_test_support.h"
#include "remotes/core_remote_module.h"
#include "remotes/io_warrior.h"

namespace velora {
namespace {

class TTestBoard final : public IHidSystem {
public:
  std::vector<THidDeviceInfo> devices;
  std::vector<uint8_t> current;  // what a request for the current input report gets

  std::vector<THidDeviceInfo> Devices() override { return devices; }
  std::unique_ptr<IHidDevice> Open(const THidDeviceInfo&) override { return std::make_unique<TDevice>(*this); }

  // An input report's data bytes, or with `error` a failed read.
  void Send(std::vector<uint8_t> data, int error = 0) {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(data), error});
    ready_.notify_all();
  }
  std::vector<std::vector<uint8_t>> Written() {
    std::lock_guard lock(mutex_);
    return written_;
  }

private:
  struct TQueued {
    std::vector<uint8_t> data;
    int error;
  };
  class TDevice final : public IHidDevice {
  public:
    explicit TDevice(TTestBoard& board) : board_(board) {}
    int Read(uint8_t* data, size_t size, int timeoutMs) override {
      std::unique_lock lock(board_.mutex_);
      if (!board_.ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !board_.queue_.empty(); }))
        return 0;
      TQueued next = std::move(board_.queue_.front());
      board_.queue_.pop_front();
      if (next.error) return -next.error;
      const size_t n = std::min(size, next.data.size());
      std::copy_n(next.data.begin(), n, data);
      return int(n);
    }
    int Write(const uint8_t* report, size_t size) override {
      std::lock_guard lock(board_.mutex_);
      board_.written_.emplace_back(report, report + size);
      return int(size);
    }
    int GetInputReport(uint8_t* report, size_t size) override {
      const size_t n = std::min(size, board_.current.size());
      std::copy_n(board_.current.begin(), n, report);
      return int(n);
    }

  private:
    TTestBoard& board_;
  };

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<TQueued> queue_;
  std::vector<std::vector<uint8_t>> written_;
};

THidDeviceInfo Board(uint16_t vendor, uint16_t product, int inputLength, const QString& serial = QStringLiteral("S1")) {
  THidDeviceInfo d;
  d.path = QStringLiteral("/dev/hidraw-test");
  d.vendorId = vendor;
  d.productId = product;
  d.interfaceNumber = 0;
  d.serialNumber = serial;
  d.inputReportLength = inputLength;
  d.outputReportLength = inputLength;
  return d;
}

class IOWarriorRemoteTest : public ::testing::Test {
protected:
  IOWarriorRemoteTest() { SetHidSystem(&board_); }
  ~IOWarriorRemoteTest() override {
    t_.controller->SetActive(false);
    t_.controller->Clear();
    SetHidSystem(nullptr);
  }
  Ref<TIOWarriorRemote> Start(const QStringList& section) {
    t_.controller->Clear();
    t_.LoadRemotes({QStringList{"Type=IOWarrior"} + section});
    t_.controller->SetActive(true);
    return std::dynamic_pointer_cast<TIOWarriorRemote>(t_.controller->GetItem(0));
  }
  // Sends the report, then the same with pin 15 (the marker, "MARK" either way) flipped; what ran
  // in between.
  QStringList Run(std::vector<uint8_t> data) {
    const qsizetype before = t_.Executed().size();
    const qsizetype marks = t_.Executed().count(QStringLiteral("MARK"));
    data[1] = uint8_t(marker_ ? data[1] | 0x80 : data[1] & 0x7F);
    board_.Send(data);
    marker_ = !marker_;
    data[1] ^= 0x80;
    board_.Send(data);
    EXPECT_TRUE(test::PumpUntil([&] { return t_.Executed().count(QStringLiteral("MARK")) > marks; }));
    QStringList ran = t_.Executed().mid(before);
    ran.removeAll(QStringLiteral("MARK"));
    return ran;
  }

  TTestBoard board_;
  test::TRemoteTestEnvironment t_{&TCoreRemoteModule::ModuleClass()};
  bool marker_ = true;  // pin 15 is high
  const QStringList pins_{"Serial=S1", "On3=ON3", "Off3=OFF3", "On9=ON9", "On15=MARK", "Off15=MARK"};
};

TEST_F(IOWarriorRemoteTest, OnlyASupportedBoardWithTheSerialNumberIsClaimed) {
  struct Case {
    THidDeviceInfo board;
    QString serial;
    bool claimed;
  };
  THidDeviceInfo secondInterface = Board(0x07C0, 0x1501, 3);
  secondInterface.interfaceNumber = 1;
  const Case cases[] = {
      {Board(0x07C0, 0x1501, 3), "S1", true},  {Board(0x1234, 0x1501, 3), "S1", false},
      {Board(0x07C0, 0x1501, 5), "S1", false}, {Board(0x1234, 0x1500, 5), "S1", true},
      {Board(0x07C0, 0x1500, 3), "S1", false}, {Board(0x4321, 0x1503, 7), "S1", true},
      {Board(0x4321, 0x1503, 8), "S1", true},  {Board(0x4321, 0x1503, 9), "S1", false},
      {Board(0x07C0, 0x1501, 3), "S2", false}, {Board(0x07C0, 0x1501, 3, QString()), QString(), false},
      {secondInterface, "S1", false},
  };
  for (const Case& c : cases) {
    board_.devices = {c.board};
    auto remote = Start({"Serial=" + c.serial});
    EXPECT_EQ(remote->IsStarted(), c.claimed) << std::hex << c.board.vendorId << '/' << c.board.productId << ' '
                                              << c.board.inputReportLength << ' ' << c.serial.toStdString();
  }
  const QStringList errors = t_.errors.Lines().filter(QStringLiteral("IOWarrior device not found."));
  EXPECT_EQ(errors.size(), 7);
  EXPECT_TRUE(errors.contains(QStringLiteral("Error (de-)activating object \"IO-Warrior (S2)\": IOWarrior device not found.")))
      << errors.join('\n').toStdString();
}

TEST_F(IOWarriorRemoteTest, PinChangesRunTheirCommandsAndTheFetchedStateFiresNothing) {
  board_.devices = {Board(0x07C0, 0x1501, 3)};
  board_.current = {0, 0xF7, 0xFF};  // pin 3 low at the start
  auto remote = Start(pins_);
  ASSERT_TRUE(remote->IsStarted());
  EXPECT_TRUE(remote->GetPort(3));
  EXPECT_EQ(Run({0xF7, 0xFF}), QStringList{});
  EXPECT_EQ(Run({0xFF, 0xFF}), QStringList{"OFF3"});
  EXPECT_EQ(Run({0xF7, 0xFF}), QStringList{"ON3"});
  EXPECT_EQ(Run({0xF7, 0xFD}), QStringList{"ON9"});
  EXPECT_EQ(Run({0xF7, 0xFF}), QStringList{});  // pin 9 has no "off" command
  EXPECT_EQ(Run({0xFF, 0xFD}), (QStringList{"OFF3", "ON9"}));
}

TEST_F(IOWarriorRemoteTest, WithoutTheFetchedStateALowPinFiresAfterHighAndLow) {
  board_.devices = {Board(0x07C0, 0x1501, 3)};
  board_.current = {0, 0xF7, 0xFF};
  auto remote = Start(pins_ + QStringList{"FetchState=off"});
  ASSERT_TRUE(remote->IsStarted());
  EXPECT_FALSE(remote->GetPort(3));
  EXPECT_EQ(Run({0xFF, 0xFF}), QStringList{});
  EXPECT_EQ(Run({0xF7, 0xFF}), QStringList{"ON3"});
}

TEST_F(IOWarriorRemoteTest, OutputsAreWrittenWithTheInputPinsHigh) {
  board_.devices = {Board(0x07C0, 0x1501, 3)};
  board_.current = {0, 0xFF, 0xFF};
  auto remote = Start(pins_);
  ASSERT_TRUE(remote->IsStarted());
  remote->SetPort(5, true);
  remote->SetPort(3, true);  // an input: written high all the same
  remote->SetPort(10, true);
  remote->SetPort(5, false);
  using R = std::vector<uint8_t>;
  EXPECT_EQ(board_.Written(), (std::vector<R>{{0, 0xDF, 0xFF}, {0, 0xDF, 0xFF}, {0, 0xDF, 0xFB}, {0, 0xFF, 0xFB}}));
  EXPECT_TRUE(remote->GetPort(10));
  EXPECT_FALSE(remote->GetPort(5));
  for (int pin : {-1, 56}) {
    EXPECT_THROW(remote->GetPort(pin), ERangeError);
    EXPECT_THROW(remote->SetPort(pin, true), ERangeError);
  }
}

TEST_F(IOWarriorRemoteTest, ADataErrorIsLoggedAndTheRemoteRunsOn) {
  board_.devices = {Board(0x1234, 0x1500, 5)};
  board_.current = {0, 0xFF, 0xFF, 0xFF, 0xFF};
  auto remote = Start(pins_);
  ASSERT_TRUE(remote->IsStarted());
  board_.Send({}, 5);
  board_.Send({}, 5);  // the same error again, before any report: not logged again
  EXPECT_EQ(Run({0xFF, 0xFF, 0xFF, 0xFF}), QStringList{});
  EXPECT_EQ(Run({0xF7, 0xFF, 0xFF, 0xFF}), QStringList{"ON3"});
  EXPECT_EQ(t_.errors.Lines().filter(QStringLiteral("IOWarrior: Data error 5")).size(), 1);
}

// A script reaches the claimed board through IOWarriorRemote: its outputs are written at once, with
// the input pins high, and pins outside the board's 56 end the script with the range error.
TEST_F(IOWarriorRemoteTest, ScriptsDriveTheOutputsAndReadThePins) {
  test::RegisterPrint(t_.env.instance);
  board_.devices = {Board(0x07C0, 0x1501, 3)};
  board_.current = {0, 0xF7, 0xFF};  // pin 3 low
  auto remote = Start(pins_);
  ASSERT_TRUE(remote->IsStarted());
  EXPECT_EQ(test::RunWithPlugins(t_.env.instance,
                                 "var w: IIOWarriorRemote;\nbegin\n  w := IOWarriorRemote(0);\n  w.SetPort(5, True);\n"
                                 "  Print(w.GetPort(5));\n  Print(w.GetPort(3));\n  Print(w.GetPort(4));\n"
                                 "  Print(w.GetPortOff.Strings(3));\n  Print(w.GetSerial);\n  w.SetPort(56, True);\nend.\n"),
            "TRUE\nTRUE\nFALSE\nOFF3\nS1\nerror: Runtime error: (10,5) Pin 56 out of range (0..55)");
  EXPECT_EQ(board_.Written(), (std::vector<std::vector<uint8_t>>{{0, 0xDF, 0xFF}}));
}

// Scripts set outputs while reports arrive: every input change fires once and no output bit is lost.
TEST_F(IOWarriorRemoteTest, OutputsFromScriptsAndArrivingReportsLoseNoBit) {
  constexpr int kRounds = 10000;
  board_.devices = {Board(0x07C0, 0x1503, 8)};
  board_.current = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  auto remote = Start({"Serial=S1", "On0=IN", "Off0=OUT"});
  ASSERT_TRUE(remote->IsStarted());
  std::thread sender([&] {
    for (int i = 0; i < kRounds; ++i) {
      // The other bytes read whatever the board saw before a script's last write.
      board_.Send({uint8_t(i % 2 ? 0xFF : 0xFE), uint8_t(i), uint8_t(i * 3), 0, 0x55, uint8_t(~i), 0xAA});
    }
  });
  std::array<bool, 56> expected{};
  for (int i = 0; i < kRounds; ++i) {
    const int pin = 8 + (i * 7) % 48;
    const bool low = (i / 3) % 2 == 0;
    remote->SetPort(pin, low);
    expected[size_t(pin)] = low;
  }
  sender.join();
  ASSERT_TRUE(test::PumpUntil([&] { return t_.Executed().size() >= kRounds; }));
  const QStringList ran = t_.Executed();
  ASSERT_EQ(ran.size(), kRounds);
  EXPECT_EQ(ran.count(QStringLiteral("IN")), kRounds / 2);
  for (int pin = 8; pin < 56; ++pin) {
    EXPECT_EQ(remote->GetPort(pin), expected[size_t(pin)]) << pin;
  }
  std::vector<uint8_t> report(8, 0xFF);
  report[0] = 0;
  for (int pin = 8; pin < 56; ++pin)
    if (expected[size_t(pin)]) report[size_t(1 + pin / 8)] &= uint8_t(~(1u << (pin % 8)));
  EXPECT_EQ(board_.Written().back(), report);
}

TEST(IOWarriorRemoteSettings, OnlyCommandsThatAreSetAreStored) {
  test::TRemoteTestEnvironment t{&TCoreRemoteModule::ModuleClass()};
  t.LoadRemotes({{"Type=IOWarrior", "Serial=0000ABCD", "Off55=LAST", "On0=FIRST", "FetchState=off"}});
  auto remote = std::dynamic_pointer_cast<TIOWarriorRemote>(t.controller->GetItem(0));
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->GetCaption(), "IO-Warrior (0000ABCD)");
  EXPECT_FALSE(remote->GetFetchState());
  EXPECT_EQ(remote->GetPortOn().size(), 56);
  EXPECT_EQ(remote->GetPortOff()[55], "LAST");
  EXPECT_EQ(t.controller->GetConfig()->GetItem(0)->GetCommaText().toStdString(),
            "Type=IOWarrior,Enabled=on,Serial=0000ABCD,FetchState=off,On0=FIRST,Off55=LAST");
}

// The hidraw layer takes the report lengths from the report descriptor, counting the identifier byte.
TEST(HidReportDescriptor, LengthsCountTheIdentifierByte) {
  struct Case {
    std::vector<uint8_t> descriptor;
    int input, output;
  };
  const Case cases[] = {
      // 16 pins in, 16 out (one bit each), no report identifiers.
      {{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x10, 0x81, 0x02,
        0x95, 0x10, 0x91, 0x02, 0xC0},
       3, 3},
      // 32 pins in as 4 bytes, out likewise.
      {{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02, 0x91, 0x02, 0xC0}, 5, 5},
      // Numbered reports: the longest counts; a pushed size is restored by the pop.
      {{0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x07, 0x81, 0x02, 0xA4, 0x75, 0x01, 0xB4, 0x85, 0x02, 0x95, 0x02,
        0x81, 0x02, 0xC0},
       8, 0},
      // Cut short in an item: what came before counts.
      {{0x75, 0x08, 0x95, 0x02, 0x81, 0x02, 0x95}, 3, 0},
  };
  for (const Case& c : cases) {
    const THidReportLengths lengths = ReportLengthsOf(c.descriptor);
    EXPECT_EQ(lengths.input, c.input);
    EXPECT_EQ(lengths.output, c.output);
  }
}

}  // namespace
}  // namespace velora
