// The item properties dialog pre-listening on the no-audio output rendered offline: a tag export
// while the item plays stops it (nothing may hold the file open while the tag is rewritten),
// writes the tag and plays on from where it was.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <algorithm>
#include <cmath>

#include "application/instance_services.h"
#include "editors/item/edit_playlist_item_form.h"
#include "editors_test_support.h"
#include "engine/no_audio_device.h"
#include "engine/source_test_support.h"
#include "framework/work_in_flight.h"
#include "gui/gui_instance.h"
#include "gui/gui_test_support.h"
#include "model/playlist_item.h"

namespace velora {
namespace {

using test::Find;

constexpr int kRate = 44100;
constexpr double kSeconds = 10.0;

// A 1 kHz sine whose amplitude grows evenly from 0.05 to 0.95 over the file: the loudness of a
// stretch of the output tells which second of the file it played, also through MP3 coding.
double AmplitudeAt(double seconds) { return 0.05 + 0.09 * seconds; }
double SecondsOfAmplitude(double amplitude) { return (amplitude - 0.05) / 0.09; }

std::string MakeRisingToneMp3(const QString& folder) {
  const std::string wav = (folder + QStringLiteral("/rising.wav")).toStdString();
  const std::string mp3 = (folder + QStringLiteral("/rising.mp3")).toStdString();
  const int frames = int(kSeconds * kRate);
  std::vector<float> samples(size_t(frames) * 2);
  for (int n = 0; n < frames; ++n) {
    const float value = float(AmplitudeAt(double(n) / kRate) * std::sin(2.0 * M_PI * 1000.0 * n / kRate));
    samples[size_t(n) * 2] = samples[size_t(n) * 2 + 1] = value;
  }
  audio::fixtures::WriteWav(wav, samples, kRate, 2);
  audio::fixtures::EncodeWav(wav, mp3, audio::fixtures::Format::Mp3Cbr);
  return mp3;
}

// The file second a tenth of a second of output starting at `frame` played; -1 for silence.
double PlayedSecond(const std::vector<float>& out, int64_t frame) {
  float peak = 0;
  for (int64_t n = frame; n < frame + kRate / 10 && size_t(n * 2) < out.size(); ++n)
    peak = std::max(peak, std::abs(out[size_t(n) * 2]));
  return peak < 0.02f ? -1 : SecondsOfAmplitude(peak);
}

// The first frame that is not silent (the output's length when all of it is).
int64_t FirstSound(const std::vector<float>& out) {
  int64_t frame = 0;
  while (size_t(frame * 2) < out.size() && std::abs(out[size_t(frame) * 2]) < 1e-4f) ++frame;
  return frame;
}

QString TagTitle(const std::string& path) {
  TagLib::MPEG::File file(path.c_str(), false);
  return file.isValid() && file.tag() ? QString::fromStdString(file.tag()->title().to8Bit(true))
                                      : QString();
}

TEST(EditPlaylistItemPrelisten, TagExportWhilePrelisteningWritesTheTagAndPlaysOnFromTheNotedPosition) {
  VELORA_REQUIRE_SOX();
  if (!audio::fixtures::HaveProgram("lame")) GTEST_SKIP() << "lame missing";
  test::TEngineFixture env;
  // Every output node, the pre-listening one included, falls back to the no-audio output.
  env.WriteSetting(ccDevices, QStringLiteral("Playback"), QStringLiteral("Default"), kNoAudioDeviceID);
  env.instance = TInstanceData::Create(env.root.path(), {}, {}, {}, &test::AudioGUIClasses());
  env.instance->Initialize();
  env.module = std::dynamic_pointer_cast<TBassAudioModule>(GetBassAudioModule(env.instance));
  ASSERT_TRUE(env.module);
  const std::string mp3 = MakeRisingToneMp3(env.root.path());
  IFactory& factory = *GuiServices(env.instance)->GetFactory();
  Ref<IPlaylistItem> item = factory.CreateFilePlaylistItem(QString::fromStdString(mp3), {});
  item->SetTitle(QStringLiteral("Before"));
  const auto settle = [] {
    ASSERT_TRUE(WaitForNoWorkInFlight(test::kHangLimit,
                                      [] { QApplication::processEvents(QEventLoop::AllEvents, 5); }));
  };
  {
    auto form =
        std::make_unique<TEditPlaylistItemForm>(nullptr, env.instance, item, nullptr, omFirst);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->show();
    QApplication::processEvents();
    QAction* exportTag = form->ExportAction(0);
    ASSERT_TRUE(exportTag->isEnabled());

    QTest::mouseClick(Find<QToolButton>(form.get(), QStringLiteral("btnPlayback")), Qt::LeftButton);
    settle();
    // Three seconds heard: the output climbs from the file's start to its third second.
    const std::vector<float> before = test::RenderFrames(env, 3 * kRate);
    settle();
    const int64_t start = FirstSound(before);
    ASSERT_LT(start, kRate / 10) << "pre-listening did not start";
    EXPECT_NEAR(PlayedSecond(before, start), 0.0, 0.3);
    const double lastHeard = PlayedSecond(before, 3 * kRate - kRate / 10);
    EXPECT_NEAR(lastHeard, 2.9, 0.3);

    auto* title = Find<QLineEdit>(form.get(), QStringLiteral("edTitle"));
    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Exported"));
    exportTag->trigger();
    EXPECT_EQ(Find<QPushButton>(form.get(), QStringLiteral("btnExport"))->text(),
              QStringLiteral("Done"));
    // The file holds the new title, read by another program; the item itself waits for OK.
    EXPECT_EQ(TagTitle(mp3), QStringLiteral("Exported"));
    EXPECT_EQ(item->GetTitle(), QStringLiteral("Before"));

    // Playing on: the stop, the write and the new start take no output time here (the render
    // is offline), so the next output frame plays the file where the last one left it: no
    // restart from the file's start, no stretch skipped, and on at the file's pace.
    settle();
    const std::vector<float> after = test::RenderFrames(env, 2 * kRate);
    settle();
    // The first frame may be the sine's zero crossing at the noted position.
    ASSERT_LT(FirstSound(after), 2) << "pre-listening did not resume";
    EXPECT_NEAR(PlayedSecond(after, 0), lastHeard + 0.1, 0.1);
    EXPECT_NEAR(PlayedSecond(after, 2 * kRate - kRate / 10), lastHeard + 2.0, 0.25);
    form.reset();
  }
  settle();
}

}  // namespace
}  // namespace velora
