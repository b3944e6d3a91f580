// The mass edit dialog on 1000 items taken from a 3000-item playlist: the time of a title
// "Apply" until the dialog's list has settled, median of 20 runs (aim: under 100 ms).
// Runs on any display (QT_QPA_PLATFORM=offscreen by default).
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "application/factory.h"
#include "application/instance_data.h"
#include "bench_support.h"
#include "editors/core_gui_module.h"
#include "editors/item/mass_edit_form.h"
#include "model/core_module.h"
#include "model/playlist.h"
#include "model/simple_items.h"

using namespace velora;

namespace {

constexpr int kRuns = 20;
constexpr int kPlaylistItems = 3000;
// Equals the number of indexes below 3000 with i % 3 == 1 (1, 4, ... 2998), so the cap in the fill
// loop is reached exactly at the end of the list.
constexpr int kSelectedItems = 1000;

// Goes through nanoseconds to keep the fraction: 1,500,000 ns gives 1.5, where elapsed() would
// give whole milliseconds.
double Ms(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  // A platform chosen by the caller is kept; the default must be set before the application object
  // exists.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir root;
  // Static, because the instance is handed a pointer to the list and the list has to outlive it.
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TCoreGUIModule::ModuleClass()};
  Ref<TInstanceData> instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &classes);
  instance->Initialize();
  IFactory& factory = *instance->GetFactory();

  Ref<IPlaylist> playlist = factory.CreatePlaylist();
  Ref<IPlaylist> selection = factory.CreatePlaylist();
  for (int i = 0; i < kPlaylistItems; ++i) {
    Ref<ISilencePlaylistItem> item = factory.CreateSilencePlaylistItem();
    item->SetTitle(QStringLiteral("Item %1").arg(i));
    // Only 17 different artists occur, while every title starts out different.
    item->SetArtist(QStringLiteral("Artist %1").arg(i % 17));
    item->SetDuration(180);
    playlist->Add(item);
    // Every third item is selected, spread over the whole list.
    if (i % 3 == 1 && selection->GetCount() < kSelectedItems) selection->Add(item);
  }

  std::vector<double> apply;
  for (int run = 0; run < kRuns; ++run) {
    // Each run opens a new dialog on the same selection, so no dialog state carries over between
    // runs.
    TMassEditItemForm dialog(nullptr, instance, selection, true);
    dialog.show();
    // Handles the events of the first show before the timer starts, so opening the dialog is not
    // counted.
    QApplication::processEvents();
    // The run number makes the title differ from the one applied in the run before.
    dialog.findChild<QLineEdit*>(QStringLiteral("edTitle"))->setText(QStringLiteral("Title %1").arg(run));
    QPushButton* button = dialog.findChild<QPushButton*>(QStringLiteral("btnApplyTitle"));
    QElapsedTimer timer;
    timer.start();
    // click() runs the connected handlers before it returns; the event pass after it takes in the
    // updates they queued, so both belong to the measured time.
    button->click();
    QApplication::processEvents();
    apply.push_back(Ms(timer));
  }
  instance->Finalize();
  std::printf("mass edit, %d of %d items (median of %d)\n", int(selection->GetCount()), kPlaylistItems, kRuns);
  std::printf("  title Apply: %.1f ms (aim < 100 ms)\n", bench::Median(apply));
  return 0;
}
