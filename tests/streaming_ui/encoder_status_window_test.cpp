// The encoder status window on the offscreen platform: its texts from a snapshot, the connect,
// MIC and LINE buttons with real clicks, its options and height, and its settings.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "application/config_object_list.h"
#include "application/factory.h"
#include "application/instance_data.h"
#include "engine/bass_audio_module.h"
#include "framework/config_string_list.h"
#include "framework/threads.h"
#include "gui/gui_test_support.h"
#include "gui/peak_meter.h"
#include "model/core_module.h"
#include "streaming/encoder_module.h"
#include "streaming_ui/encoder_forms.h"
#include "streaming_ui/encoder_gui_module.h"
#include "streaming_ui/encoder_status_window.h"
#include "streaming_ui/encoder_tasks.h"
#include "streaming_ui/mixer_lock_holder.h"

namespace velora {
namespace {

using test::Find;
using TConn = TEncoderStatusSnapshot::TConnection;
using S = TEncoderConnectionState;

// Checks the window's texts on hand-made snapshots, then the window itself over an instance with
// local audio connections on the no-audio device. A click hands its work to the window's tasks, so
// the tests first wait for these to go idle and read the encoder directly. Labels, colours and
// images follow later through events, so they are awaited with RunEventsUntil. The fixture writes
// the settings before it creates the instance, and in the end lets the background jobs finish
// before it finalizes it.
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
  // Offline wins over the connections: the first case has a connected one with 3 listeners and
  // still shows no count. Disabled connections are in neither number: in the last case C is left
  // out, giving 2/2 and 12 + 2 = 14 listeners. One enabled connection still connecting makes the
  // whole text "Connecting...", here with 1 of 2 done.
  for (const Case& c : cases) {
    TEncoderStatusSnapshot snapshot;
    snapshot.Connected = c.connected;
    snapshot.Connections = c.connections;
    EXPECT_EQ(EncoderStatusText(snapshot), QString::fromLatin1(c.state));
  }
  TEncoderStatusSnapshot all;
  // Ice is disabled yet marked connected, which shows that disabled takes precedence over the
  // state. Only a connected entry carries a listener count, and the entries are joined by carriage
  // returns with none after the last.
  all.Connections = {{"Ice", false, S::ecsConnected, 1},
                     {"Ice2", true, S::ecsConnected, 4},
                     {"Rec", true, S::ecsConnecting, 0},
                     {"Local", true, S::ecsDisconnected, 0},
                     {"Bad", true, S::ecsError, 0}};
  EXPECT_EQ(EncoderStatusHint(all),
            QStringLiteral("Ice - disabled\rIce2 - connected - 4 listeners\rRec - connecting...\r"
                           "Local - disconnected\rBad - Error"));
}

// Static because Create is handed its address; the one list serves the instance of each test.
const TModuleClassList& StatusClasses() {
  static const TModuleClassList classes{
      &TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(), &TEncoderModule::ModuleClass(),
      &TEncoderGUIModule::ModuleClass()};
  return classes;
}

class EncoderStatusWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Opening a file for writing does not create its folder, so the folder has to come first.
    QDir().mkpath(root_.path() + QStringLiteral("/config"));
    QFile skin(root_.path() + QStringLiteral("/config/skin.ini"));
    ASSERT_TRUE(skin.open(QIODevice::WriteOnly));
    // The LINE button takes its own active colour; MIC keeps the built-in one.
    skin.write("[EncoderStatus]\nLineButtonActiveColor=#00FF00\nBackgroundColor=#102030\n");
    // Closing writes out what QFile still buffers. Without it the text could reach the disk only
    // at the end of SetUp, after the instance was initialized.
    skin.close();
    QFile file(root_.path() + QStringLiteral("/config/encoder.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray ini;
    // Makes the sections Connection0 to Connection19. They give the "20/20" expected below and the
    // load for the timing of the display update.
    for (int i = 0; i < 20; ++i)
      ini += QStringLiteral("[Connection%1]\nType=LocalAudio\nPlaybackDevice=NOAUDIO\n")
                 .arg(i)
                 .toUtf8();
    file.write(ini);
    file.close();
    instance_ = TInstanceData::Create(root_.path(), {icpAudio}, {}, {}, &StatusClasses());
    instance_->Initialize();
  }
  // The windows are locals of the test bodies, so they are already destroyed here. The wait is
  // checked with EXPECT, not ASSERT, so that Finalize runs even after a timeout.
  void TearDown() override {
    // The windows' snapshot jobs end before the mixer goes, as the program's shut-down has them.
    EXPECT_TRUE(TAsyncThread::WaitForAll(std::chrono::seconds(60)));
    instance_->Finalize();
  }
  QTemporaryDir root_;
  Ref<TInstanceData> instance_;
};

// Takes one window from offline to connected, through both inputs and back to offline. Each step
// builds on the state the one before it left.
TEST_F(EncoderStatusWindow, ButtonsConnectAndSwitchTheInputs) {
  TEncoderStatusToolWindowForm window(nullptr, instance_);
  window.show();
  Ref<IBassStreamingEncoder> encoder = FindStreamingEncoder(instance_);
  auto* state = Find<QLabel>(&window, QStringLiteral("lblState"));
  auto* connect = Find<QPushButton>(&window, QStringLiteral("btnConnect2"));
  auto* image = Find<QLabel>(&window, QStringLiteral("imgState"));
  EXPECT_EQ(state->text(), QStringLiteral("Offline"));
  EXPECT_EQ(connect->text(), QStringLiteral("Connect"));
  EXPECT_TRUE(window.Peakmeter()->Muted()) << "no level while offline";
  // Copies of a pixmap share their cache key, while a newly drawn one gets another even if it
  // looks the same. The check after the disconnect therefore needs the window to show the same
  // offline pixmap again, not a redrawn one.
  const qint64 offlineImage = image->pixmap().cacheKey();
  EXPECT_FALSE(image->pixmap().isNull());
  QTest::mouseClick(connect, Qt::LeftButton);
  // Once the tasks are idle the encoder's own state can be read at once; the label may still lag
  // behind until events have run.
  window.Tasks().WaitIdle();
  EXPECT_EQ(encoder->GetState(), TEncoderState::esConnected);
  EXPECT_TRUE(test::RunEventsUntil([&] {
    return state->text() == QStringLiteral("Online (20/20) - Listeners: 0");
  })) << state->text().toStdString();
  EXPECT_EQ(connect->text(), QStringLiteral("Disconnect"));
  EXPECT_FALSE(window.Peakmeter()->Muted());
  EXPECT_FALSE(image->pixmap().isNull());
  EXPECT_NE(image->pixmap().cacheKey(), offlineImage) << "the connected state has its own image";

  auto* mic = Find<QPushButton>(&window, QStringLiteral("btnMic"));
  auto* line = Find<QPushButton>(&window, QStringLiteral("btnLine"));
  // Active MIC: the built-in red face with white text; inactive text in the same red.
  EXPECT_TRUE(mic->styleSheet().contains(QStringLiteral("color: #e74c3c")))
      << mic->styleSheet().toStdString();
  QTest::mouseClick(mic, Qt::LeftButton);
  window.Tasks().WaitIdle();
  EXPECT_TRUE(encoder->GetInputEnabled(TEncoderInput::eiMic));
  EXPECT_TRUE(test::RunEventsUntil([&] {
    return mic->styleSheet().contains(QStringLiteral("background: #e74c3c")) &&
           mic->styleSheet().contains(QStringLiteral("color: #ffffff"));
  })) << mic->styleSheet().toStdString();
  QTest::mouseClick(line, Qt::LeftButton);
  window.Tasks().WaitIdle();
  // The skin file spells the colour #00FF00, but the style sheet is expected to hold it in lower
  // case.
  EXPECT_TRUE(test::RunEventsUntil([&] {
    return line->styleSheet().contains(QStringLiteral("background: #00ff00"));
  })) << "the skin's own active colour: "
      << line->styleSheet().toStdString();
  // The second click switches LINE off again, so its active colour has to leave the style sheet.
  QTest::mouseClick(line, Qt::LeftButton);
  window.Tasks().WaitIdle();
  EXPECT_FALSE(encoder->GetInputEnabled(TEncoderInput::eiLine));
  EXPECT_TRUE(test::RunEventsUntil(
      [&] { return !line->styleSheet().contains(QStringLiteral("#00ff00")); }));
  EXPECT_EQ(window.MainPanel()->palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));

  // A change made elsewhere reaches the window through the mixer's change message.
  encoder->Disconnect();
  // Only the text is waited for. The meter and the image are checked right after it, so they must
  // have changed by the time the text has.
  EXPECT_TRUE(test::RunEventsUntil([&] { return state->text() == QStringLiteral("Offline"); }));
  EXPECT_TRUE(window.Peakmeter()->Muted());
  EXPECT_EQ(image->pixmap().cacheKey(), offlineImage);

  // The update with 20 connections stays well inside a frame.
  qint64 best = std::numeric_limits<qint64>::max();
  // The fastest of twenty runs counts, so a pause of the machine during some of them does not fail
  // the test. The limit of 5,000,000 ns is 5 ms, against about 16.7 ms for a frame at 60 Hz.
  for (int i = 0; i < 20; ++i) {
    QElapsedTimer timer;
    timer.start();
    window.UpdateDisplay();
    best = std::min(best, timer.nsecsElapsed());
  }
  EXPECT_LT(best, 5'000'000);
}

// Connecting may hold the mixer while encoder processes start; the buttons and the display's
// update hand their work on and return, and the window follows once the mixer is free.
TEST_F(EncoderStatusWindow, ButtonsDoNotWaitForTheMixerHeldByAConnectionAttempt) {
  TEncoderStatusToolWindowForm window(nullptr, instance_);
  window.show();
  Ref<IBassStreamingEncoder> encoder = FindStreamingEncoder(instance_);
  {
    // The constructor returns only when the other thread has the lock, so the clicks below are
    // sure to meet a held mixer.
    test::TMixerLockHolder held(encoder);
    QTest::mouseClick(Find<QPushButton>(&window, QStringLiteral("btnConnect2")), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>(&window, QStringLiteral("btnMic")), Qt::LeftButton);
    window.RequestDisplayUpdate();  // what a change message does
    window.RequestDisplayUpdate();
    // If a call above had blocked on the lock, this line would be reached only after the holder's
    // one-minute limit, and Release would return false.
    EXPECT_TRUE(held.Release()) << "the window waited for the mixer's lock";
  }
  // Must come after the release: the tasks may need the lock, and waiting for them earlier could
  // last until the holder gives up.
  window.Tasks().WaitIdle();
  EXPECT_EQ(encoder->GetState(), TEncoderState::esConnected);
  EXPECT_TRUE(encoder->GetInputEnabled(TEncoderInput::eiMic));
  EXPECT_TRUE(test::RunEventsUntil([&] {
    return Find<QLabel>(&window, QStringLiteral("lblState"))
        ->text()
        .startsWith(QStringLiteral("Online"));
  }));
  encoder->Disconnect();
}

TEST_F(EncoderStatusWindow, MeterStateImageDoubleClickAndTheOlderIdentifier) {
  TEncoderStatusToolWindowForm window(nullptr, instance_);
  window.show();
  // Two channels of the master: 12 pixels each and 2 more.
  EXPECT_EQ(Find<QWidget>(&window, QStringLiteral("pnlPeakmeter"))->height(), 26);
  EXPECT_TRUE(window.Peakmeter()->LevelInfo());
  // The encoder is never connected in this test, so an unmuted meter can come only from this
  // option.
  auto always = TConfigStringList::Create();
  always->WriteOnOff(QStringLiteral("AlwaysShowLevel"), true);
  window.SetConfig(always);
  EXPECT_FALSE(window.Peakmeter()->Muted()) << "the level shows while offline";

  QString page;
  window.SetOnRunControlPanel([&](TBaseToolWindowForm* sender, const QString& id) {
    EXPECT_EQ(sender, &window);
    page = id;
  });
  // The handler has to run within the double click itself, as the page is checked without running
  // events.
  QTest::mouseDClick(Find<QLabel>(&window, QStringLiteral("lblState")), Qt::LeftButton);
  EXPECT_EQ(page, QStringLiteral("TEncoderConfigPageForm"));

  // Stored screen objects of either identifier make this window; it is stored under the new one.
  for (const char* type : {"EncoderStatus", "BassStreamingStatus"}) {
    // A new list for each identifier, so the count of 1 and the stored type come from this round
    // alone.
    auto list = CreateObject<TToolWindowList>(instance_);
    auto sections = TConfigStringListList::Create();
    auto values = TConfigStringList::Create();
    values->WriteString(QStringLiteral("Type"), QString::fromLatin1(type));
    values->WriteOnOff(QStringLiteral("ShowLineButton"), true);
    sections->Add(values);
    list->SetConfig(sections);
    ASSERT_EQ(list->GetCount(), 1) << type;
    auto* form = dynamic_cast<TEncoderStatusToolWindowForm*>(list->GetItem(0)->GetForm());
    ASSERT_TRUE(form) << type;
    // The stored values name only the LINE button, so the MIC button, on by default, must be off.
    EXPECT_TRUE(form->Options() == TStreamingToolWindowOptions{stwoShowLineButton}) << type;
    EXPECT_EQ(list->GetConfig()->GetItem(0)->ReadString(QStringLiteral("Type"), {}),
              QStringLiteral("EncoderStatus"));
  }
}

// The window is shown first because isVisible is false for a child of a hidden window, whatever
// the options say.
TEST_F(EncoderStatusWindow, OptionsShowTheButtonsAndReadBackMissingKeysAsOff) {
  TEncoderStatusToolWindowForm window(nullptr, instance_);
  window.show();
  EXPECT_TRUE(window.Options() ==
              (TStreamingToolWindowOptions{stwoShowMicButton, stwoShowLineButton}));
  const int full = window.GetPreferredHeight();
  // The values are read with an empty default, so "off" proves that an option that is off is
  // written out, not left away.
  Ref<IConfigValues> config = window.GetConfig();
  EXPECT_EQ(config->ReadString(QStringLiteral("ShowMicButton"), {}), QStringLiteral("on"));
  EXPECT_EQ(config->ReadString(QStringLiteral("AlwaysShowLevel"), {}), QStringLiteral("off"));

  window.SetConfig(TConfigStringList::Create());  // no option keys: all off
  EXPECT_TRUE(window.Options().IsEmpty());
  EXPECT_FALSE(Find<QWidget>(&window, QStringLiteral("pnlButtons"))->isVisible());
  EXPECT_LT(window.GetPreferredHeight(), full);

  auto values = TConfigStringList::Create();
  values->WriteOnOff(QStringLiteral("ShowLineButton"), true);
  // The new options replace the old ones as a whole. LINE being visible also shows that the button
  // panel, hidden by the empty settings, has come back.
  window.SetConfig(values);
  EXPECT_FALSE(Find<QPushButton>(&window, QStringLiteral("btnMic"))->isVisible());
  EXPECT_TRUE(Find<QPushButton>(&window, QStringLiteral("btnLine"))->isVisible());
}

}  // namespace
}  // namespace velora
