// The Morvak console remote over a socat pseudo-terminal pair: three-byte frames, however they
// arrive, run the commands of their channels and on-air signals.
#include <gtest/gtest.h>

#include "remote_test_support.h"
#include "remotes/morvak.h"

namespace velora {
namespace {

// Plays the console's side of the cable: bytes sent in here reach the remote through the serial
// port at the near end, and the list of executed commands shows what they did. Start has to come
// before Run, since Run waits for a marker command that the loaded, active remote must execute.
class MorvakRemoteTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!test::CableReady(cable_)) GTEST_SKIP() << "no socat cable";
    t_.UseSerialPorts({cable_.NearEnd()});
  }
  Ref<TMorvakRemote> Start() {
    t_.LoadRemotes({{"Type=Morvak", "Channel1On=CH1 ON", "Channel2On=CH2 ON", "Channel4On=CH4 ON",
                     "Channel16Off=CH16 OFF", "OnAir1On=AIR1 ON", "OnAir1Off=AIR1 OFF", "OnAir2Off=MARK"}});
    t_.controller->SetActive(true);
    auto remote = std::dynamic_pointer_cast<TMorvakRemote>(t_.controller->GetItem(0));
    EXPECT_TRUE(remote && remote->IsStarted());
    return remote;
  }
  // Sends each piece as a block of its own, then the marker frame (on-air 2 off); what ran before it.
  QStringList Run(const QList<QByteArray>& pieces) {
    const qsizetype before = t_.Executed().size();
    for (const QByteArray& piece : pieces) {
      test::SendAll(cable_, piece);
      // The condition is never true, so this just pumps for 30 ms; without the pause two pieces
      // could arrive as one block and the split frame would not be tested.
      test::PumpUntil([] { return false; }, std::chrono::milliseconds(30));
    }
    // The marker follows the pieces down the same cable, so once its command has run, a case that
    // expects nothing has had its chance to run something.
    test::SendAll(cable_, QByteArray::fromHex("850000"));
    const qsizetype marks = t_.Executed().count(QStringLiteral("MARK")) + 1;
    EXPECT_TRUE(test::PumpUntil([&] { return t_.Executed().count(QStringLiteral("MARK")) >= marks; }, test::kHangLimit));
    QStringList ran = t_.Executed().mid(before);
    ran.removeAll(QStringLiteral("MARK"));
    return ran;
  }

  test::TRemoteTestEnvironment t_{&TMorvakModule::ModuleClass()};
  QTemporaryDir dir_;
  // Takes its path from dir_, so it must stay declared after it; it is also destroyed before the
  // directory.
  test::TSocatCable cable_{dir_.path()};
};

TEST_F(MorvakRemoteTest, FramesRunTheirChannelAndOnAirCommands) {
  Ref<TMorvakRemote> remote = Start();
  ASSERT_TRUE(remote);
  struct Case {
    const char* name;
    QList<QByteArray> pieces;
    QStringList ran;
  };
  const auto hex = [](const char* text) { return QByteArray::fromHex(text); };
  // The second byte counts from zero: 83 0F 00 is 15 + 1 = channel 16, off. 82 10 00 would be
  // channel 17, so its three bytes are used up without a command.
  const Case cases[] = {
      {"channel 1 on", {hex("820000")}, {"CH1 ON"}},
      {"channel 16 off", {hex("830F00")}, {"CH16 OFF"}},
      {"on-air 1 on and off", {hex("840001"), hex("840000")}, {"AIR1 ON", "AIR1 OFF"}},
      {"on-air value 2 is consumed and runs nothing", {hex("850002")}, {}},
      {"a frame split over two blocks", {hex("82"), hex("0300")}, {"CH4 ON"}},
      {"noise before a frame is skipped", {hex("1020820100")}, {"CH2 ON"}},
      {"channel byte 16 runs nothing, the next frame runs", {hex("821000820000")}, {"CH1 ON"}},
      {"a channel without a command runs nothing", {hex("820200830000")}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.pieces), c.ran) << c.name;
  }

  // Half a frame waits in the buffer; stopping the remote drops it.
  test::SendAll(cable_, hex("8200"));
  // Waits until both bytes have arrived; otherwise the buffer could be empty below simply because
  // nothing had come yet.
  EXPECT_TRUE(test::PumpUntil([&] { return remote->PendingBytes() == hex("8200"); }, test::kHangLimit));
  t_.controller->SetActive(false);
  EXPECT_TRUE(remote->PendingBytes().isEmpty());
}

TEST(MorvakRemoteSettings, PortDefaultsToCom1AndOnlySetCommandsAreStored) {
  test::TRemoteTestEnvironment t{&TMorvakModule::ModuleClass()};
  t.LoadRemotes({{"Type=Morvak", "Channel3Off=THREE OFF", "OnAir2On=AIR2 ON"}});
  auto remote = std::dynamic_pointer_cast<IMorvakRemote>(t.controller->GetItem(0));
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->GetPort(), QStringLiteral("COM1"));
  EXPECT_EQ(remote->GetChannelCommand(3, false), QStringLiteral("THREE OFF"));
  EXPECT_EQ(remote->GetOnAirCommand(2, true), QStringLiteral("AIR2 ON"));
  EXPECT_THROW(remote->GetChannelCommand(17, true), ERangeError);
  EXPECT_THROW(remote->SetOnAirCommand(0, true, QStringLiteral("X")), ERangeError);
  remote->SetChannelCommand(16, true, QStringLiteral("SIXTEEN"));

  Ref<IConfigValuesList> saved = t.controller->GetConfig();
  // The saved order is channels, then on-air signals, not the order of setting: Channel16On was
  // set last but stands before OnAir2On.
  EXPECT_EQ(saved->GetItem(0)->GetCommaText(),
            "Type=Morvak,Enabled=on,Port=COM1,\"Channel3Off=THREE OFF\",Channel16On=SIXTEEN,\"OnAir2On=AIR2 ON\"");
}

}  // namespace
}  // namespace velora
