// The event scheduler on a 500-event list: opening the window with its rows sorted by next
// execution, and bringing one row up to date after its event ran (the list's change message
// reaching the view). Median of 20 each; goals under 200 ms and under 5 ms. Runs on any display
// (QT_QPA_PLATFORM=offscreen by default).
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "application/factory.h"
#include "bench_instance.h"
#include "bench_support.h"
#include "editors/core_gui_module.h"
#include "editors/actions/event_scheduler.h"

using namespace velora;

namespace {

constexpr int kEvents = 500;
constexpr int kRuns = 20;

double Ms(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  bench::TBenchInstance bench({.modules = {&TCoreGUIModule::ModuleClass()}});
  IFactory& factory = FactoryOf(bench.instance);
  const Ref<IEventList> list = factory.CreateEventList();
  list->BeginUpdate();
  for (int i = 0; i < kEvents; ++i) {
    const Ref<IEventListItem> event = factory.CreateEventListItem();
    event->SetDescription(QStringLiteral("Event %1").arg(i));
    event->SetHour(QString::number(i % 24));
    event->SetMinute(QString::number((i * 7) % 60));
    if (i % 10 == 0) event->SetYear(1990);  // never again: the rows without a next execution
    event->GetActions()->Add(std::dynamic_pointer_cast<IAction>(
        bench.instance->GetFactory()->CreateObjectByClassID(QString::fromLatin1(IAction::IID), "AutomationOn")));
    list->Add(event);
  }
  list->EndUpdate();
  QApplication::processEvents();

  std::vector<double> open, refresh;
  for (int run = 0; run < kRuns; ++run) {
    QElapsedTimer timer;
    timer.start();
    auto form = std::make_unique<TEditEventListForm>(nullptr, list, bench.instance);
    form->show();
    QApplication::processEvents();
    open.push_back(Ms(timer));
    if (form->View()->Model().rowCount() != kEvents) return std::printf("the rows are missing\n"), 1;

    // One event runs: its row shows the new last execution.
    const Ref<IEventListItem> event = list->GetItem(run * 7 + 1);
    const int row = form->View()->GetNodeOfListItem(event);
    auto& model = form->View()->Model();
    const QString before = model.data(model.index(row, 1), Qt::DisplayRole).toString();
    timer.restart();
    event->SetLastExecution(LocalNow());
    const bool shown = bench::SpinUntil(
        [&] {
          QApplication::processEvents();
          const int now = form->View()->GetNodeOfListItem(event);
          return model.data(model.index(now, 1), Qt::DisplayRole).toString() != before;
        },
        10.0);
    refresh.push_back(Ms(timer));
    if (!shown) return std::printf("the row was not refreshed\n"), 1;
  }
  std::printf("event scheduler, %d events: open with sorted rows median %.1f ms (goal < 200), "
              "one row after its event ran median %.2f ms (goal < 5)\n",
              kEvents, bench::Median(open), bench::Median(refresh));
  return 0;
}
