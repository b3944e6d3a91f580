// Not a check: a hand-run studio look at the waveform control. A three-hour file (made once in the
// folder and kept, with its "peakdata.db") is shown in a 1000 px control with markers and a volume
// envelope, zoomed to 64 around a marker; a cue-in is dragged and an envelope point added with the
// mouse, and pictures are saved. Run it twice: the second run shows the whole waveform at once from
// the stored blocks. On a real X server, also with QT_SCALE_FACTOR=2 for the 200 % look:
//   VELORA_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb xvfb-run -a build/tests/editors/editors_tests
//     --gtest_also_run_disabled_tests --gtest_filter=WaveformScreenshots.*
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTest>

#include "audiolib/fixtures.h"
#include "editors/waveform/waveform_display.h"
#include "editors_test_support.h"
#include "engine/bass_audio_module.h"
#include "framework/core_test_support.h"
#include "model/envelope.h"
#include "model/file_item.h"

namespace velora {
namespace {

using namespace velora::test;
namespace fx = velora::audio::fixtures;

TEST(WaveformScreenshots, DISABLED_StudioCheck) {
  const QString folder = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
  ASSERT_FALSE(folder.isEmpty());
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
  const QString root = QDir(folder).filePath(QStringLiteral("waveform-root"));
  QDir().mkpath(root);
  const QString path = QDir(root).filePath(QStringLiteral("three-hours.wav"));
  if (!QFileInfo::exists(path))
    fx::MakeProgramWav(path.toStdString(), {.seconds = 3 * 3600, .rate = 8000, .channels = 1, .variant = 1});

  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TCoreGUIModule::ModuleClass(),
                                        &TBassAudioModule::ModuleClass()};
  TGUIInstance gui(root, classes);
  auto item = CreateObject<TFilePlaylistItem>(gui.instance);
  item->SetFilename(path);
  item->SetDuration(3 * 3600);
  item->SetCuePosition(ptFadeIn, 40);
  item->SetCuePosition(ptRamp1, 2 * 3600);
  item->SetCuePosition(ptOutro, 3 * 3600 - 600);
  item->SetCuePosition(ptFadeOut, 3 * 3600 - 120);
  auto envelope = item->GetVolumeEnvelope();
  envelope->AddPoint(1800, 0, QString());
  envelope->AddPoint(3600, -12, QString());
  envelope->AddPoint(5400, -12, QString());
  envelope->AddPoint(7200, 0, QString());

  TWaveformDisplay display(nullptr, gui.instance);
  display.resize(1000, 140);
  display.OnGetPosition = [] { return 2 * 3600 - 20.0; };
  display.SetItem(item);
  display.show();
  QElapsedTimer clock;
  clock.start();
  display.UpdatePicture();
  const bool atOnce = !display.IncompleteData();
  ASSERT_TRUE(PumpUntil([&] {
    display.UpdatePicture();
    return !display.IncompleteData();
  }, std::chrono::minutes(5)));
  std::printf("whole waveform %s after %lld ms\n", atOnce ? "at once" : "analysed", (long long)clock.elapsed());
  const auto save = [&](const char* name) {
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    const QString file = QDir(folder).filePath(QStringLiteral("waveform_%1_%2.png").arg(QLatin1String(name), scale));
    ASSERT_TRUE(display.grab().save(file)) << file.toStdString();
  };
  save("whole");

  // Zoomed to 64 around the ramp marker.
  const int marker = display.PositionToX(2 * 3600);
  for (int i = 0; i < 6; ++i) display.ZoomIn(marker);
  ASSERT_TRUE(PumpUntil([&] {
    display.UpdatePicture();
    return !display.IncompleteData();
  }, std::chrono::minutes(2)));
  save("zoom64");

  // A cue-in dragged in from the left edge, and an envelope point added on the line.
  display.ZoomOutFull();
  display.UpdatePicture();
  const auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(p), QPointF(display.mapToGlobal(p)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&display, &event);
  };
  send(QEvent::MouseButtonPress, {0, 30}, Qt::LeftButton);
  send(QEvent::MouseMove, {25, 30}, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {25, 30}, Qt::NoButton);
  const int centre = display.WaveformRect().height() / 2;
  const int line = centre - DbToEnvelopeOffset(display.WaveformRect(), envelope->GetValueAtPosition(2.5 * 3600, 3 * 3600));
  send(QEvent::MouseButtonPress, {830, line}, Qt::LeftButton);
  send(QEvent::MouseMove, {830, line + 15}, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {830, line + 15}, Qt::NoButton);
  EXPECT_GT(item->GetCuePosition(ptCueIn), 0);
  EXPECT_EQ(envelope->GetCount(), 5);
  save("edited");
}

}  // namespace
}  // namespace velora
