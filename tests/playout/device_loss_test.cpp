// A player on a JACK output whose server goes away while it plays, against a real JACK server
// (dummy driver): the player stops where it is and goes to its error state with the reason; the
// output opens again by itself when the server is back, and the next item plays.
#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <vector>

#include "application/audio_device_config.h"
#include "application/device_lists.h"
#include "audiolib/jack_server.h"
#include "engine/devices/jack_device.h"
#include "framework/message_queue.h"
#include "playout_test_support.h"

namespace velora {
namespace {

using audio::test::WaitUntil;

class JackServer : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(server_.Start("veloraplayout")); }
  void TearDown() override {
    player_.reset();
    env_.reset();
    server_.Stop();
  }

  audio::test::JackTestServer server_;
  std::unique_ptr<test::TEngineFixture> env_;
  Ref<TOrdinaryPlayerControl> player_;
};

TEST_F(JackServer, APlayerOnALostOutputGoesToItsErrorStateWithTheReason) {
  env_ = std::make_unique<test::TEngineFixture>(false);
  env_->WriteSetting(ccBASS, QStringLiteral("ASIO Device 0"), QStringLiteral("IgnoreDevice"), QStringLiteral("off"));
  env_->Start({icpAudio});
  auto& services = *std::dynamic_pointer_cast<IInstanceServices>(env_->instance);
  services.GetDeviceConfig()->SetSingleAssignment(adtPlayback, QStringLiteral("Player0_0"), QStringLiteral("ASIO:0:1/2"));
  auto jack = std::dynamic_pointer_cast<TBassASIOPhysicalDevice>(env_->module->GetASIODevice(0));
  ASSERT_NE(jack, nullptr);
  player_ = CreateObject<TOrdinaryPlayerControl>(env_->instance, NewMutex(), 0, 0);
  ASSERT_EQ(player_->GetOnAirDevices().at(0)->GetID(), QStringLiteral("ASIO:0:1/2"));

  auto item = CreateObject<TFilePlaylistItem>(env_->instance);
  item->SetFilename(QString::fromStdString(test::MakeRamp(env_->TempFile("long.wav"), 60)));
  player_->DoOpen(item, nullptr, false, nullptr);
  ASSERT_TRUE(player_->DoStart());
  ASSERT_TRUE(test::PumpUntil([&] { return player_->GetPosition() > 0.5; })) << "the item does not play";
  // What the player posts from now on (the recorder of the offline tests reads a virtual clock,
  // which a real-time instance has not).
  std::mutex mutex;
  std::vector<std::pair<QString, QVariantList>> seen;
  TThreadMessageQueue observer(*env_->instance->GetMessageDispatcher(), QStringLiteral("PlayerObserver"));
  observer.SetHandlers(
      [&](const Ref<IBaseMessage>& message) {
        const QString type = message->GetMessageType();
        if (type != MSG_PLAYERCONTROL_STOP && type != MSG_PLAYERCONTROL_STATECHANGE) return;
        QVariantList data;
        for (int i = 0; i < message->GetDataCount(); ++i) data << message->GetData(i);
        std::lock_guard lock(mutex);
        seen.emplace_back(type, data);
      },
      {});
  player_->AddObserver(observer.GetHandle());
  const auto messages = [&] {
    std::lock_guard lock(mutex);
    return seen;
  };

  server_.Kill();
  ASSERT_TRUE(test::PumpUntil([&] { return player_->GetState() == psError; })) << "the player did not notice";
  EXPECT_EQ(player_->GetErrorMessage(), QStringLiteral("Audio device system was lost"));
  ASSERT_TRUE(test::PumpUntil([&] { return messages().size() == 2; }));
  const auto told = messages();
  EXPECT_EQ(told[0].first, MSG_PLAYERCONTROL_STOP);
  EXPECT_GT(told[0].second.value(3).toDouble(), 0.5) << "the seconds played";
  EXPECT_EQ(told[1].first, MSG_PLAYERCONTROL_STATECHANGE);
  EXPECT_EQ(told[1].second.value(3).toInt(), int(psPlaying));
  EXPECT_EQ(told[1].second.value(4).toInt(), int(psError));
  player_->RemoveObserver(observer.GetHandle());

  // Back: the output opens again by itself; the failed player is closed by its owner and the
  // next item plays.
  ASSERT_NO_FATAL_FAILURE(server_.Launch());
  ASSERT_TRUE(WaitUntil([&] { return jack->IsRunning(); }, 60)) << "the output did not open again";
  EXPECT_EQ(player_->GetState(), psError) << "a player in error stays there until it is closed";
  player_->DoClose();
  EXPECT_EQ(player_->GetState(), psEmpty);
  player_->DoOpen(item, nullptr, false, nullptr);
  ASSERT_TRUE(player_->DoStart());
  EXPECT_TRUE(test::PumpUntil([&] { return player_->GetPosition() > 0.5; })) << "the next item does not play";
  EXPECT_EQ(env_->LogLines().count(QStringLiteral("Audio device system was lost; it is opened again when it returns")), 1);
}

}  // namespace
}  // namespace velora
