// The aircheck connection, rendered offline: its settings, the files it writes, and an encoder
// that dies at once.
#include <gtest/gtest.h>

#include <QDir>

#include "audiolib/decode_channel.h"
#include "audiolib/fixtures.h"
#include "audiolib/mixer.h"
#include "audiolib/split_stream.h"
#include "model/item_test_support.h"
#include "streaming/aircheck_connection.h"
#include "streaming_test_support.h"

namespace velora::test {
namespace {

class AircheckTest : public ::testing::Test {
protected:
  void SetUp() override {
    fx.StartStreaming();
    pulled = std::make_unique<TPulledMaster>(fx);
    master = pulled->mixer;
    connection = CreateObject<TAircheckEncoderConnection>(fx.instance);
  }
  void TearDown() override {
    connection->SetActive(false);
    connection.reset();
    master.reset();
    pulled.reset();
  }
  TBassFileEncoderSettings& Format() {
    return dynamic_cast<TBassFileEncoderSettings&>(*connection->GetEncoderSettings());
  }

  TStreamingFixture fx;
  std::unique_ptr<TPulledMaster> pulled;
  Ref<IBassMixer> master;
  Ref<TAircheckEncoderConnection> connection;
};

TEST_F(AircheckTest, DefaultsFlagsAndTheFormatInTheConnectionsSection) {
  EXPECT_EQ(QDir::cleanPath(connection->GetDirectory()), QDir::cleanPath(fx.root.path() + QStringLiteral("/Aircheck")));
  EXPECT_EQ(connection->GetFilenameFormat(), QStringLiteral("Aircheck-%Y-%M-%D-%h-%m-%s"));
  EXPECT_EQ(connection->GetSplitDuration(), 0);

  struct Change {
    const char* name;
    std::function<void()> set;
    uint32_t flags;
  } const changes[] = {
      {"Directory", [&] { connection->SetDirectory(QStringLiteral("/tmp/x")); }, cdECConnectionDetails},
      {"FilenameFormat", [&] { connection->SetFilenameFormat(QStringLiteral("a-%h")); }, cdECConnectionDetails},
      {"SplitDuration", [&] { connection->SetSplitDuration(60); }, cdECSplitDuration},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    TChangeWatch watch(fx.instance, *connection);
    c.set();
    EXPECT_EQ(watch.Settled(), QStringList{QStringLiteral("CHANGE:%1").arg(c.flags)});
  }

  Format().SetAudioFormat(effWAV16);
  const Ref<IConfigValues> stored = connection->GetConfig();
  const Ref<IConfigValues> format = Format().GetEmbeddedConfig();
  for (int i = 0; i < format->GetCount(); ++i)
    EXPECT_EQ(stored->ReadString(format->GetName(i), QStringLiteral("<missing>")), format->GetValueFromIndex(i))
        << format->GetName(i).toStdString();
  auto copy = CreateObject<TAircheckEncoderConnection>(fx.instance);
  copy->SetConfig(stored);
  EXPECT_EQ(copy->GetDirectory(), QStringLiteral("/tmp/x"));
  EXPECT_EQ(copy->GetSplitDuration(), 60);
  EXPECT_EQ(copy->GetEncoderSettings()->GetSummary(), Format().GetSummary());
}

TEST_F(AircheckTest, RecordsTheDownmixIntoANewFolder) {
  VELORA_REQUIRE_SOX();
  const std::string tone = fx.TempFile("tone.wav");
  audio::fixtures::MakeSine(tone, audio::fixtures::Format::Wav, {10.0, 44100, 2, 440.0, -6.0});
  master->GetMixerChannel()->AddSource(audio::DecodeChannel::OpenFile(tone));
  const QString folder = QString::fromStdString(fx.TempFile("checks/today"));
  connection->SetDirectory(folder);
  connection->SetFilenameFormat(QStringLiteral("rec-%h%m%s"));
  Format().SetAudioFormat(effWAV16);
  connection->SetEncoderStream(master);
  connection->SetActive(true);
  ASSERT_EQ(connection->GetState(), TEncoderConnectionState::ecsConnected);
  const QString file = connection->CurrentFile();
  EXPECT_TRUE(file.startsWith(folder + QStringLiteral("/rec-"))) << file.toStdString();
  EXPECT_TRUE(file.endsWith(QStringLiteral(".wav"))) << "the extension is the format's";
  ASSERT_TRUE(PumpUntil([&] { return !fx.LogLines().filter(QStringLiteral("Encoding into ") + file).isEmpty(); }));
  fx.NoAudio().RenderMs(2000);
  connection->SetActive(false);
  EXPECT_NEAR(audio::fixtures::ProbeDurationSeconds(file.toStdString()), 2.0, 0.05);
}

TEST_F(AircheckTest, AnEncoderThatDiesAtOnceIsAnErrorAndNotStartedAgain) {
  Format().SetAudioFormat(effCustom);
  Format().SetEncoderOptions(QStringLiteral("/bin/false $FILENAME"));
  connection->SetDirectory(QString::fromStdString(fx.TempFile("dead")));
  connection->SetEncoderStream(master);
  connection->SetActive(true);
  EXPECT_EQ(connection->GetState(), TEncoderConnectionState::ecsConnected);
  fx.NoAudio().RenderMs(500);  // the input the program never takes
  ASSERT_TRUE(PumpUntil([&] { return connection->GetState() == TEncoderConnectionState::ecsError; },
                        std::chrono::seconds(20)));
  EXPECT_EQ(fx.LogLines().filter(QStringLiteral("Aircheck: Encoder process died")).size(), 1);
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(fx.LogLines().filter(QStringLiteral("Encoding into")).size(), 1) << "not started again";
}

}  // namespace
}  // namespace velora::test
