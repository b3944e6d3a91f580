// The mix editor: ten 5-minute items at a zoom that shows 30 s, the frame time of one pointer move
// while a lane is dragged (offsets, lane pictures, paint), median of 200; and recording one change
// of a 200-item playlist in the undo history (the playlist's copy), median of 50. Goals under
// 16 ms and under 20 ms. Runs on any display (QT_QPA_PLATFORM=offscreen by default).
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <cstdio>

#include "application/factory.h"
#include "audiolib/fixtures.h"
#include "bench_instance.h"
#include "bench_support.h"
#include "editors/core_gui_module.h"
#include "editors/item/mix_editor_form.h"
#include "editors/item/multi_item_editor.h"
#include "model/playlist.h"
#include "model/file_item.h"
#include "model/playlist_item.h"

using namespace velora;

namespace {

double Ms(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

Ref<IPlaylist> Items(const Ref<IInstanceData>& instance, const QString& file, int count) {
  Ref<IPlaylist> playlist = FactoryOf(instance).CreatePlaylist();
  for (int i = 0; i < count; ++i) {
    Ref<IPlaylistItem> item = FactoryOf(instance).CreateFilePlaylistItem(file, {});
    item->SetDuration(300);
    item->SetTitle(QStringLiteral("Song %1").arg(i + 1));
    item->SetCuePosition(ptStartNext, 295);
    playlist->Add(item);
  }
  return playlist;
}

void Mouse(QWidget& w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(p), QPointF(w.mapToGlobal(p)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(&w, &event);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  bench::TBenchInstance bench({.modules = {&TCoreGUIModule::ModuleClass()}});
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("song.wav"));
  // Five minutes of a quiet mono tone at 8 kHz: one file under all ten items.
  std::vector<float> tone(300 * 8000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i % 40 < 20) ? 0.3f : -0.3f;
  audio::fixtures::WriteWav(file.toStdString(), tone, 8000, 1);

  TMultiWaveformEditor editor(nullptr, bench.instance);
  editor.resize(1300, 700);
  editor.SetVerticalZoom(-1);
  editor.show();
  editor.SetMode(wemPlaylist);
  editor.SetPlaylist(Items(bench.instance, file, 10));
  editor.ZoomTo(280, 30);
  // Let the peak data of the visible part arrive.
  for (int i = 0; i < 100; ++i) {
    editor.repaint();
    QApplication::processEvents();
  }
  const QRect lane = editor.Info()[1].WaveformRect;
  const QPoint from(std::min(lane.left() + 200, editor.TotalWidth() - 10), editor.Info()[1].DrawRect.center().y() + 5);
  Mouse(editor, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  std::vector<double> moves;
  for (int i = 0; i < 200; ++i) {
    QElapsedTimer timer;
    timer.start();
    Mouse(editor, QEvent::MouseMove, from - QPoint(1 + i % 40, 0), Qt::NoButton, Qt::LeftButton);
    editor.repaint();
    moves.push_back(Ms(timer));
  }
  Mouse(editor, QEvent::MouseButtonRelease, from - QPoint(5, 0), Qt::LeftButton, Qt::NoButton);
  std::printf("mix editor, ten 5-minute items at 30 s: one drag move (offsets, lanes, paint) median %.2f ms "
              "(goal < 16)\n",
              bench::Median(moves));

  TMixEditorForm form(nullptr, bench.instance);
  form.SetPlaylist(Items(bench.instance, file, 200));
  std::vector<double> records;
  for (int i = 0; i < 50; ++i) {
    QElapsedTimer timer;
    timer.start();
    form.WaveformEditor()->OnAfterOperation();
    records.push_back(Ms(timer));
  }
  std::printf("mix editor, 200-item playlist: recording one change (its copy) median %.2f ms (goal < 20)\n",
              bench::Median(records));
  return 0;
}
