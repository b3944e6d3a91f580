// The audio devices page's test sound on a real sound server: a PulseAudio null output is the
// playback device of a player's channel, "Play test sound" plays the "test.ogg" that the build puts
// beside the program (here beside the test program, as the page looks for it), the output's
// monitor hears its 1 kHz tone, and the page lets the source go when it reports its end.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QTreeWidget>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "application/audio_device_config.h"
#include "application/instance_services.h"
#include "audiolib/pulse_server.h"
#include "engine/engine_test_support.h"
#include "gui/audio_devices_config_page.h"
#include "gui/gui_test_support.h"

namespace velora::test {
namespace {

// Amplitude of a sine of `frequency` in one channel of interleaved stereo (Goertzel).
double TestSoundToneLevel(const std::vector<float>& stereo, int channel, double frequency,
                          int rate) {
  const size_t frames = stereo.size() / 2;
  const double coeff = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double s0 = stereo[i * 2 + size_t(channel)] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return frames ? 2.0 * std::sqrt(std::max(power, 0.0)) / double(frames) : 0.0;
}

TEST(AudioDevicesPageOnASoundServer, TheTestSoundPlaysOnThePlayersOutputAndIsLetGoAtItsEnd) {
  const QString sound =
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("test.ogg"));
  ASSERT_TRUE(QFile::exists(sound))
      << "the build puts test.ogg beside the program: " << sound.toStdString();
  audio::test::PulseServer server;
  ASSERT_NO_FATAL_FAILURE(server.Start("rate=44100 channels=2 format=float32le"));
  {
    TEngineFixture env(false);
    env.WriteSetting(ccBASS, QStringLiteral("Device 2"), QStringLiteral("Mode"),
                     QStringLiteral("SoftwareMixing"));
    env.Start({icpAudio});
    auto& services = dynamic_cast<IInstanceServices&>(*env.instance);
    Ref<IAudioDeviceConfig> config = services.GetDeviceConfig();
    config->AddNode(adtPlayback, 1, "Player0_0", kDefaultDeviceNode,
                    "Playlist 1\\Player 1\\Playback", QString::fromLatin1(IPlaybackDevice::IID),
                    false, false);
    config->SetSingleAssignment(adtPlayback, "Player0_0", "BASS:2");
    TAudioDevicesConfigPageForm form(nullptr, env.instance, false);
    form.resize(700, 500);
    form.show();
    QTreeWidgetItem* item = form.NodeItem(adtPlayback, QStringLiteral("Player0_0"));
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->text(1), QStringLiteral("No audio output"))
        << "the sound server's output is not listed";
    form.Tree()->setCurrentItem(item, 1);
    auto* play = form.findChild<QAction*>("tbTestSound");
    ASSERT_TRUE(play && play->isEnabled());

    const std::string recording = server.Logs().File("monitor.f32");
    audio::test::PeerProcess recorder;
    ASSERT_TRUE(server.RecordMonitor(recorder, recording));
    // The recorder is running once its first data has come.
    const auto size = [&] { return audio::test::PulseServer::RecordedBytes(recording); };
    ASSERT_TRUE(RunEventsUntil([&] { return size() > 0; }, 60000))
        << "the monitor recorded nothing";
    play->trigger();
    ASSERT_TRUE(form.TestSource()) << "the test sound did not start";
    // The sound (1.5 s) plays to its end, and the page lets its source go when told.
    EXPECT_TRUE(RunEventsUntil([&] { return !form.TestSource(); }, 60000))
        << "the source was kept after its end";
    // The monitor's recording takes a moment to follow.
    const int64_t after = size();
    RunEventsUntil([&] { return size() >= after + 44100 * 8 / 2; }, 10000);
    recorder.Stop();

    std::ifstream in(recording, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> heard(bytes.size() / 8 * 2);
    std::memcpy(heard.data(), bytes.data(), heard.size() * 4);
    // Where the tone sounds: the loudest second of the recording, in 0.1 s steps.
    double best = 0;
    for (size_t from = 0; from + 44100 * 2 <= heard.size(); from += 4410 * 2) {
      const std::vector<float> second(heard.begin() + std::ptrdiff_t(from),
                                      heard.begin() + std::ptrdiff_t(from + 44100 * 2));
      best = std::max(best, TestSoundToneLevel(second, 0, 1000.0, 44100));
    }
    // The tone is at half scale; a second of it (with its short fades) measures close to that.
    EXPECT_GT(best, 0.3) << "the monitor did not hear the test sound (" << heard.size() / 2
                         << " frames)";
  }
}

}  // namespace
}  // namespace velora::test
