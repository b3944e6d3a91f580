// The item properties dialog on a file item: from creating the window until every registered page
// is built, loaded with the item and shown. Median of 50; goal under 250 ms. Runs on any display
// (QT_QPA_PLATFORM=offscreen by default).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "application/factory.h"
#include "audiolib/fixtures.h"
#include "bench_instance.h"
#include "bench_support.h"
#include "editors/core_gui_module.h"
#include "editors/item/edit_playlist_item_form.h"
#include "model/file_item.h"
#include "model/playlist_item.h"

using namespace velora;

namespace {

constexpr int kRuns = 50;

double Ms(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  bench::TBenchInstance bench({.modules = {&TCoreGUIModule::ModuleClass()}});
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("song.wav"));
  // Ten seconds of a quiet stereo tone.
  audio::fixtures::WriteWav(file.toStdString(), std::vector<float>(441000 * 2, 0.05f), 44100, 2);
  const Ref<IPlaylistItem> item = FactoryOf(bench.instance).CreateFilePlaylistItem(file, {});
  item->SetTitle(QStringLiteral("Song"));
  item->SetArtist(QStringLiteral("Band"));

  std::vector<double> open;
  size_t pages = 0;
  for (int run = 0; run < kRuns; ++run) {
    QElapsedTimer timer;
    timer.start();
    auto form =
        std::make_unique<TEditPlaylistItemForm>(nullptr, bench.instance, item, nullptr, omDefault);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->show();
    QApplication::processEvents();
    open.push_back(Ms(timer));
    pages = form->Pages().size();
    form.reset();
    QApplication::processEvents();
  }
  if (pages == 0) return std::printf("no page was registered\n"), 1;
  std::printf(
      "item properties dialog on a file item, %zu pages: open until built and loaded median %.1f "
      "ms "
      "(goal < 250)\n",
      pages, bench::Median(open));
  return 0;
}
