// The database search panel receiving 5,000 results in 20 batches of 250 from an asynchronous
// search, offscreen, the list sorted by title and scrolled to its top. Printed for two orders of
// arrival, per batch (medians and the worst over the batches): the time from the batch's arrival
// until its rows are in the view and until the list is painted again, the paint's own time, and how
// many rows of the viewport were painted, against the shown rows whose content changed. Batches that sort below the shown page change
// no shown row; batches spread over the alphabet shift every shown row. Goal: only the rows that
// changed are painted.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "application/database_list.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "bench_support.h"
#include "database_test_support.h"
#include "editors/browsers/database_browsers.h"
#include "editors/core_gui_module.h"
#include "editors/tools/text_playlist_view.h"
#include "framework/update_object.h"
#include "gui/gui_instance.h"
#include "gui_probes.h"
#include "model/core_module.h"

using namespace velora;

namespace {

constexpr int kBatches = 20, kPerBatch = 250;

void Pump() { QApplication::processEvents(QEventLoop::AllEvents, 5); }

template <class Condition>
bool PumpUntil(Condition condition, double seconds = 60) {
  const double limit = bench::WallSeconds() + seconds;
  while (!condition()) {
    if (bench::WallSeconds() > limit) return false;
    Pump();
  }
  return true;
}

// The titles of the shown rows, top to bottom.
QStringList ShownTitles(TTextPlaylistTreeView* view) {
  QStringList titles;
  const int height = view->viewport()->height();
  for (QModelIndex index = view->indexAt(QPoint(1, 1)); index.isValid(); index = view->indexBelow(index)) {
    if (view->visualRect(index).top() >= height) break;
    titles << index.siblingAtColumn(colTitle).data().toString();
  }
  return titles;
}

// Where the shown rows are, top to bottom, over the viewport's width.
std::vector<QRect> ShownRects(TTextPlaylistTreeView* view) {
  std::vector<QRect> rects;
  const QRect port = view->viewport()->rect();
  for (QModelIndex index = view->indexAt(QPoint(1, 1)); index.isValid(); index = view->indexBelow(index)) {
    const QRect rect = view->visualRect(index);
    if (rect.top() >= port.height()) break;
    rects.push_back(QRect(0, rect.top(), port.width(), rect.height()));
  }
  return rects;
}

struct TOrder {
  const char* Name;
  // The title of result i of batch b.
  QString (*Title)(int batch, int i);
};

void Run(const Ref<IInstanceData>& instance, test::TTreeTestDatabase& database, const TOrder& order) {
  TDatabaseSearchBrowserForm browser(nullptr, instance, {});
  browser.resize(500, 700);
  browser.show();
  PumpUntil([&] { return browser.isVisible(); });
  auto* request = browser.findChild<QComboBox*>(QStringLiteral("cbRequest"));
  TTextPlaylistTreeView* view = browser.TreeView();
  request->setFocus();
  request->setEditText(QStringLiteral("anything"));
  QTest::keyClick(request, Qt::Key_Return);
  if (!browser.IsActive() || database.handlers.empty()) {
    std::printf("the search did not start\n");
    return;
  }
  for (int i = 0; i < 10; ++i) Pump();

  bench::TPaintProbe paints(view->viewport());
  const Ref<IPlaylist> result = browser.Playlist();
  std::vector<double> inView, untilPainted, paintMs, paintedRows, changedRows;
  for (int b = 0; b < kBatches; ++b) {
    const QStringList before = ShownTitles(view);
    // The handler's worker adds the batch in one update, as a database that pages its answer does.
    const double start = paints.NowMs();
    QThread* worker = QThread::create([&] {
      auto lock = std::dynamic_pointer_cast<IUpdateObject>(result);
      TUpdateScope update(*lock);
      for (int i = 0; i < kPerBatch; ++i) result->Add(database.MakeItem(order.Title(b, i)));
    });
    worker->start();
    worker->wait();
    delete worker;
    const int expected = (b + 1) * kPerBatch;
    const bool synced = PumpUntil([&] { return view->model()->rowCount() == expected; });
    inView.push_back(paints.NowMs() - start);
    // Whatever the view asks to be painted for this batch: the first paint after the rows came and
    // any that follow while the loop settles.
    for (int i = 0; i < 20; ++i) Pump();
    if (!synced) {
      std::printf("%s: batch %d did not show (%d rows)\n", order.Name, b, view->model()->rowCount());
      return;
    }
    const QStringList after = ShownTitles(view);
    int changed = 0;
    for (int row = 0; row < std::max(before.size(), after.size()); ++row)
      if (row >= before.size() || row >= after.size() || before[row] != after[row]) ++changed;
    double ms = 0, until = 0;
    QRegion region;
    for (const bench::TPaintProbe::TPaint& paint : paints.PaintsSince(start)) {
      ms += paint.Ms;
      until = paint.EndMs - start;
      region += paint.Rect;
    }
    paintMs.push_back(ms);
    if (until > 0) untilPainted.push_back(until);
    int painted = 0;
    for (const QRect& row : ShownRects(view))
      if (region.intersects(row)) ++painted;
    paintedRows.push_back(painted);
    changedRows.push_back(changed);
  }
  database.handlers.back()->Finish();
  PumpUntil([&] { return !browser.IsActive(); });
  auto worst = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
  std::printf("%s, %d results in %d batches (%d rows shown):\n", order.Name, result->GetCount(), kBatches,
              static_cast<int>(ShownTitles(view).size()));
  std::printf("  rows in the view after %6.1f ms median, %6.1f ms worst\n", bench::Median(inView), worst(inView));
  std::printf("  painted after %6.1f ms median, %6.1f ms worst (%d of %d batches painted anything)\n",
              bench::Median(untilPainted), worst(untilPainted), static_cast<int>(untilPainted.size()), kBatches);
  std::printf("  paint time per batch %5.2f ms median, %5.2f ms worst\n", bench::Median(paintMs), worst(paintMs));
  std::printf("  rows painted per batch %3.0f median, %3.0f most; shown rows changed %3.0f median, %3.0f most "
              "(goal: painted = changed)\n",
              bench::Median(paintedRows), worst(paintedRows), bench::Median(changedRows), worst(changedRows));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::printf("Processor: %s; load %.1f\n", bench::ProcessorModel().c_str(), bench::LoadAverage());

  QTemporaryDir dir;
  Ref<TInstanceData> instance = bench::NewGuiBenchInstance(dir);
  Ref<IDatabaseList> list = GuiServices(instance)->GetDatabases();
  {
    auto database = CreateObject<test::TTreeTestDatabase>(instance);
    database->async = true;
    list->Add(std::dynamic_pointer_cast<IDatabase>(database));
    database->SetActiveSync();

    const TOrder orders[] = {
        {"batches below the shown page",
         [](int batch, int i) { return QStringLiteral("Title %1").arg(batch * kPerBatch + i, 5, 10, QLatin1Char('0')); }},
        {"batches spread over the list",
         [](int batch, int i) { return QStringLiteral("Title %1").arg(i * kBatches + batch, 5, 10, QLatin1Char('0')); }},
    };
    for (const TOrder& order : orders) Run(instance, *database, order);
    list->Remove(std::dynamic_pointer_cast<IInterface>(database));
  }
  instance->Finalize();
  return 0;
}
