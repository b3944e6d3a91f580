// The encoder status window on the offscreen platform: its texts from a snapshot, the connect,
// MIC and LINE buttons with real clicks, its options and height, and its settings.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "application/instance_data.h"
#include "engine/bass_audio_module.h"
#include "framework/config_string_list.h"
#include "gui/gui_test_support.h"
#include "model/core_module.h"
#include "streaming/encoder_module.h"
#include "streaming_ui/encoder_forms.h"
#include "streaming_ui/encoder_gui_module.h"
#include "streaming_ui/encoder_status_window.h"

namespace velora {
namespace {

using test::Find;
using TConn = TEncoderStatusSnapshot::TConnection;
using S = TEncoderConnectionState;

TEST(EncoderStatusTexts, StateAndHintFollowTheSnapshot) {
  struct Case {
    bool connected;
    std::vector<TConn> connections;
    const char* state;
  } const cases[] = {
      {false, {{"A", true, S::ecsConnected, 3}}, "Offline"},
      {true, {{"A", false, S::ecsDisconnected, 0}}, "No connections"},
      {true, {}, "No connections"},
      {true,
       {{"A", true, S::ecsConnected, 12}, {"B", true, S::ecsConnecting, 0}},
       "Connecting... (1/2) - Listeners: 12"},
      {true,
       {{"A", true, S::ecsConnected, 12},
        {"B", true, S::ecsConnected, 2},
        {"C", false, S::ecsDisconnected, 0}},
       "Online (2/2) - Listeners: 14"},
  };
  for (const Case& c : cases) {
    TEncoderStatusSnapshot snapshot;
    snapshot.Connected = c.connected;
    snapshot.Connections = c.connections;
    EXPECT_EQ(EncoderStatusText(snapshot), QString::fromLatin1(c.state));
  }
  TEncoderStatusSnapshot all;
  all.Connections = {{"Ice", false, S::ecsConnected, 1},
                     {"Ice2", true, S::ecsConnected, 4},
                     {"Rec", true, S::ecsConnecting, 0},
                     {"Local", true, S::ecsDisconnected, 0},
                     {"Bad", true, S::ecsError, 0}};
  EXPECT_EQ(EncoderStatusHint(all),
            QStringLiteral("Ice - disabled\rIce2 - connected - 4 listeners\rRec - connecting...\r"
                           "Local - disconnected\rBad - Error"));
}

const TModuleClassList& StatusClasses() {
  static const TModuleClassList classes{
      &TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(), &TEncoderModule::ModuleClass(),
      &TEncoderGUIModule::ModuleClass()};
  return classes;
}

class EncoderStatusWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(root_.path() + QStringLiteral("/config"));
    QFile file(root_.path() + QStringLiteral("/config/encoder.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray ini;
    for (int i = 0; i < 20; ++i)
      ini += QStringLiteral("[Connection%1]\nType=LocalAudio\nPlaybackDevice=NOAUDIO\n")
                 .arg(i)
                 .toUtf8();
    file.write(ini);
    file.close();
    instance_ = TInstanceData::Create(root_.path(), {icpAudio}, {}, {}, &StatusClasses());
    instance_->Initialize();
  }
  void TearDown() override { instance_->Finalize(); }
  QTemporaryDir root_;
  Ref<TInstanceData> instance_;
};

TEST_F(EncoderStatusWindow, ButtonsConnectAndSwitchTheInputs) {
  TEncoderStatusToolWindowForm window(nullptr, instance_);
  window.show();
  Ref<IBassStreamingEncoder> encoder = FindStreamingEncoder(instance_);
  auto* state = Find<QLabel>(&window, QStringLiteral("lblState"));
  auto* connect = Find<QPushButton>(&window, QStringLiteral("btnConnect2"));
  EXPECT_EQ(state->text(), QStringLiteral("Offline"));
  EXPECT_EQ(connect->text(), QStringLiteral("Connect"));
  QTest::mouseClick(connect, Qt::LeftButton);
  EXPECT_EQ(encoder->GetState(), TEncoderState::esConnected);
  EXPECT_EQ(state->text(), QStringLiteral("Online (20/20) - Listeners: 0"));
  EXPECT_EQ(connect->text(), QStringLiteral("Disconnect"));

  auto* mic = Find<QPushButton>(&window, QStringLiteral("btnMic"));
  auto* line = Find<QPushButton>(&window, QStringLiteral("btnLine"));
  QTest::mouseClick(mic, Qt::LeftButton);
  EXPECT_TRUE(encoder->GetInputEnabled(TEncoderInput::eiMic));
  EXPECT_FALSE(mic->styleSheet().isEmpty()) << "shown active";
  QTest::mouseClick(line, Qt::LeftButton);
  QTest::mouseClick(line, Qt::LeftButton);
  EXPECT_FALSE(encoder->GetInputEnabled(TEncoderInput::eiLine));
  EXPECT_TRUE(line->styleSheet().isEmpty());

  // A change made elsewhere reaches the window through the mixer's change message.
  encoder->Disconnect();
  EXPECT_TRUE(test::RunEventsUntil([&] { return state->text() == QStringLiteral("Offline"); }));

  // The update with 20 connections stays well inside a frame.
  qint64 best = std::numeric_limits<qint64>::max();
  for (int i = 0; i < 20; ++i) {
    QElapsedTimer timer;
    timer.start();
    window.UpdateDisplay();
    best = std::min(best, timer.nsecsElapsed());
  }
  EXPECT_LT(best, 5'000'000);
}

TEST_F(EncoderStatusWindow, OptionsShowTheButtonsAndReadBackMissingKeysAsOff) {
  TEncoderStatusToolWindowForm window(nullptr, instance_);
  window.show();
  EXPECT_TRUE(window.Options() ==
              (TStreamingToolWindowOptions{stwoShowMicButton, stwoShowLineButton}));
  const int full = window.GetPreferredHeight();
  Ref<IConfigValues> config = window.GetConfig();
  EXPECT_EQ(config->ReadString(QStringLiteral("ShowMicButton"), {}), QStringLiteral("on"));
  EXPECT_EQ(config->ReadString(QStringLiteral("AlwaysShowLevel"), {}), QStringLiteral("off"));

  window.SetConfig(TConfigStringList::Create());  // no option keys: all off
  EXPECT_TRUE(window.Options().IsEmpty());
  EXPECT_FALSE(Find<QWidget>(&window, QStringLiteral("pnlButtons"))->isVisible());
  EXPECT_LT(window.GetPreferredHeight(), full);

  auto values = TConfigStringList::Create();
  values->WriteOnOff(QStringLiteral("ShowLineButton"), true);
  window.SetConfig(values);
  EXPECT_FALSE(Find<QPushButton>(&window, QStringLiteral("btnMic"))->isVisible());
  EXPECT_TRUE(Find<QPushButton>(&window, QStringLiteral("btnLine"))->isVisible());
}

}  // namespace
}  // namespace velora
