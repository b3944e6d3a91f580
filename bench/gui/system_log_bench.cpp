// The system log view with 100,000 entries (its "Limit" at 100000): the time to show it, to hide
// and show a category, and to take 1,000 new entries while shown (the oldest 1,000 dropping out,
// as the logger does at its limit); the append as a multiple of a plain QTreeView over a plain
// model taking the same 1,000 rows, the floor of any view that follows a list. The aim is a
// multiple under 2. Runs on any display (QT_QPA_PLATFORM=offscreen by default).
#include <QApplication>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTreeView>
#include <cstdio>

#include "application/logger.h"
#include "framework/lcs.h"
#include "framework/message_dispatcher.h"
#include "framework/update_object.h"
#include "gui/system_log_viewer.h"

using namespace velora;

namespace {

constexpr int kEntries = 100000;
constexpr int kAppend = 1000;

class TBenchInstance final : public IInstanceData {
 public:
  IMessageDispatcher* GetMessageDispatcher() override { return &dispatcher_; }

 private:
  TMessageDispatcher dispatcher_;
};

const TLogCategory kMix[] = {lcInfo, lcInfo, lcStatus, lcInfo, lcWarning, lcDebug, lcInfo, lcError, lcPlaylist, lcInfo};

Ref<ILogEntry> Entry(int i) {
  return std::make_shared<TLogEntry>(46000.5 + i / 86400.0, kMix[i % 10], QString(),
                                     QStringLiteral("Log line %1 of the benchmark").arg(i));
}

void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

double Ms(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  auto instance = std::make_shared<TBenchInstance>();
  auto entries = std::make_shared<TLogEntryList>(instance);
  {
    TUpdateScope update(*entries);
    for (int i = 0; i < kEntries; ++i) entries->Add(Entry(i));
  }

  TSystemLogTreeView view(nullptr, instance);
  view.resize(800, 600);
  QElapsedTimer timer;
  timer.start();
  view.SetList(entries);
  view.show();
  Settle();
  std::printf("show %d entries: %.1f ms\n", kEntries, Ms(timer));

  TLogCategories filter = view.Filter();
  timer.restart();
  view.SetFilter(filter - TLogCategories{lcInfo});
  Settle();
  const double hide = Ms(timer);
  timer.restart();
  view.SetFilter(filter);
  Settle();
  std::printf("filter: hide Information %.1f ms, show it again %.1f ms\n", hide, Ms(timer));

  // 1,000 new entries, the oldest 1,000 leaving: the list's own work is not the view's.
  {
    TUpdateScope update(*entries);
    for (int i = 0; i < kAppend; ++i) entries->Add(Entry(kEntries + i + 7));
    for (int i = 0; i < kAppend; ++i) entries->Delete(0);
  }
  // The newest entry (an Error) on top tells that the view has followed.
  timer.restart();
  const Ref<IInterface> newest = entries->GetListItem(kEntries - 1);
  while (view.Model().rowCount() == 0 || !SameObject<IInterface>(view.Model().Nodes().front().item, newest))
    QApplication::processEvents();
  Settle();
  const double ours = Ms(timer);

  QStandardItemModel model(0, 2);
  for (int i = 0; i < kEntries; ++i)
    model.appendRow({new QStandardItem(QString::number(i)), new QStandardItem(QStringLiteral("Log line %1").arg(i))});
  QTreeView plain;
  plain.setUniformRowHeights(true);
  plain.setModel(&model);
  plain.resize(800, 600);
  plain.show();
  Settle();
  timer.restart();
  model.insertRows(0, kAppend);
  for (int i = 0; i < kAppend; ++i) {
    model.setItem(i, 0, new QStandardItem(QString::number(kEntries + i)));
    model.setItem(i, 1, new QStandardItem(QStringLiteral("Log line %1").arg(kEntries + i)));
  }
  model.removeRows(model.rowCount() - kAppend, kAppend);
  Settle();
  const double floor = Ms(timer);
  std::printf("append %d while shown: %.1f ms; plain QTreeView model %.1f ms; ratio %.2f (aim under 2)\n", kAppend,
              ours, floor, floor > 0 ? ours / floor : 0.0);
  view.SetList(nullptr);
  return 0;
}
