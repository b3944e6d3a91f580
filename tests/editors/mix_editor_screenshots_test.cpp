// Not a check: a hand-run studio look at the mix editor. Three one-minute program files (made once
// in the folder and kept) in the window, the second lane selected, zoomed to the first mix point,
// the second lane dragged 2 s left and a ramp overlay laid; pictures are saved. On a real X
// server, also with QT_SCALE_FACTOR=2 for the 200 % look:
//   VELORA_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb DISPLAY=:n build/tests/editors/editors_tests
//     --gtest_also_run_disabled_tests --gtest_filter=MixEditorScreenshots.*
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>

#include "audiolib/fixtures.h"
#include "editors/item/mix_editor_form.h"
#include "editors_test_support.h"
#include "engine/bass_audio_module.h"
#include "framework/core_test_support.h"
#include "model/file_item.h"
#include "model/playlist.h"

namespace velora {
namespace {

using namespace velora::test;
namespace fx = velora::audio::fixtures;

TEST(MixEditorScreenshots, DISABLED_StudioCheck) {
  const QString folder = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
  ASSERT_FALSE(folder.isEmpty());
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
  const QString root = QDir(folder).filePath(QStringLiteral("mix-editor-root"));
  QDir().mkpath(root);
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TCoreGUIModule::ModuleClass(),
                                        &TBassAudioModule::ModuleClass()};
  TGUIInstance gui(root, classes);
  Ref<IPlaylist> playlist = CreateObject<TPlaylist>(gui.instance);
  for (int i = 0; i < 3; ++i) {
    const QString path = QDir(root).filePath(QStringLiteral("song%1.wav").arg(i));
    if (!QFileInfo::exists(path))
      fx::MakeProgramWav(path.toStdString(), {.seconds = 60, .rate = 8000, .channels = 1, .variant = i});
    auto item = CreateObject<TFilePlaylistItem>(gui.instance);
    item->SetFilename(path);
    item->SetDuration(60);
    item->SetTitle(QStringLiteral("Song %1").arg(i + 1));
    item->SetCuePosition(ptCueIn, 1);
    item->SetCuePosition(ptRamp1, 9);
    item->SetCuePosition(ptFadeOut, 55);
    playlist->Add(item);
  }
  TMixEditorForm form(nullptr, gui.instance);
  form.resize(839, 472);
  form.show();
  form.SetPlaylist(playlist);
  TMultiWaveformEditor& editor = *form.WaveformEditor();
  const auto save = [&](const char* name) {
    for (int i = 0; i < 50; ++i) PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    const QString file = QDir(folder).filePath(QStringLiteral("mixeditor_%1_%2.png").arg(QLatin1String(name), scale));
    ASSERT_TRUE(form.grab().save(file)) << file.toStdString();
  };
  save("whole");
  editor.SetItemIndex(1);
  form.ZoomToFirstMixPoint();
  save("first_mix_point");
  const auto& lane = editor.Info()[1];
  const QPoint from((std::max(lane.WaveformRect.left(), 0) + editor.TotalWidth()) / 2, lane.DrawRect.center().y() + 10);
  const QPoint to = from - QPoint(int(2 * editor.Resolution()), 0);
  const auto mouse = [&](QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(p), QPointF(editor.mapToGlobal(p)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&editor, &event);
  };
  mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
  mouse(QEvent::MouseMove, to, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
  save("dragged");
  form.ButtonClick(tbUndo);
  editor.RampOverlay(1, ptRamp1);
  form.ZoomToFirstMixPoint();
  save("ramp_overlay");
}

}  // namespace
}  // namespace velora
