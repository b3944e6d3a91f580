#include "musicdb_ui/worker_progress.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "gui/gui_dialogs.h"
#include "gui/gui_layout.h"
#include "gui/progress_form.h"

namespace velora {

std::function<void(int64_t position, IProgressIndicator& progress)> gWorkerProgressStepHook;

namespace {

// What the worker reported since the window last looked; the window takes it over on a timer, so
// a task that steps a million times costs a locked counter per step, not a queued event.
struct TWorkerProgressState {
  std::mutex Lock;
  int64_t Max = -1;
  int64_t Position = 0;
  bool PositionChanged = false;
  TProgressRateMode RateMode = rmNone;
  bool RateModeChanged = false;
  QString Title, Item;
  bool TitleChanged = false, ItemChanged = false;
  QStringList Messages;
  bool AnyMessage = false;
  std::atomic<bool> Canceled{false};
};

class TWorkerProgressIndicator : public IProgressIndicator {
 public:
  explicit TWorkerProgressIndicator(std::shared_ptr<TWorkerProgressState> state)
      : fState(std::move(state)) {}

  void StartProgress() override {}
  void StopProgress() override { SetCurrentItem(QString()); }
  void SetRateMode(TProgressRateMode value) override {
    std::lock_guard lock(fState->Lock);
    fState->RateMode = value;
    fState->RateModeChanged = true;
  }
  void SetMax(int64_t value) override {
    std::lock_guard lock(fState->Lock);
    fState->Max = value;
  }
  void SetPosition(int64_t value) override {
    {
      std::lock_guard lock(fState->Lock);
      fState->Position = value;
      fState->PositionChanged = true;
    }
    if (gWorkerProgressStepHook) gWorkerProgressStepHook(value, *this);
  }
  void StepIt() override {
    int64_t position;
    {
      std::lock_guard lock(fState->Lock);
      position = ++fState->Position;
      fState->PositionChanged = true;
    }
    if (gWorkerProgressStepHook) gWorkerProgressStepHook(position, *this);
  }
  void SetTitle(const QString& value) override {
    std::lock_guard lock(fState->Lock);
    fState->Title = value;
    fState->TitleChanged = true;
  }
  void SetCurrentItem(const QString& value) override {
    std::lock_guard lock(fState->Lock);
    fState->Item = value;
    fState->ItemChanged = true;
  }
  void AddMessage(const QString& value) override {
    std::lock_guard lock(fState->Lock);
    fState->Messages << value;
    fState->AnyMessage = true;
  }
  TAbortRetryIgnore QueryAbortRetryIgnore(const QString& message) override {
    // The question is the GUI thread's; the worker waits for the answer.
    TAbortRetryIgnore answer = ariAbort;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { answer = AskAbortRetryIgnore(message); },
        Qt::BlockingQueuedConnection);
    return answer;
  }
  void Cancel() override { fState->Canceled = true; }
  bool WasCanceled() override { return fState->Canceled; }
  Ref<IProgressIndicator> CreateSubIndicator() override {
    return std::make_shared<TWorkerProgressIndicator>(fState);
  }

 private:
  std::shared_ptr<TWorkerProgressState> fState;
};

// Keeps the owner from closing, or being closed by Escape, while its task runs.
class TBusyFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      event->ignore();
      return true;
    }
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
      return true;
    return false;
  }
};

// Hands what the worker reported to the window, and the window's Cancel to the worker.
void Transfer(TWorkerProgressState& state, TProgressForm& form) {
  std::lock_guard lock(state.Lock);
  if (state.RateModeChanged) form.SetRateMode(state.RateMode);
  if (state.Max >= 0) form.SetMax(state.Max);
  if (state.PositionChanged) form.SetPosition(state.Position);
  if (state.TitleChanged) form.setWindowTitle(state.Title);
  if (state.ItemChanged) form.SetCurrentItem(state.Item);
  for (const QString& message : state.Messages) form.AddMessage(message);
  state.Messages.clear();
  state.RateModeChanged = state.PositionChanged = state.TitleChanged = state.ItemChanged = false;
  if (form.Canceled()) state.Canceled = true;
}

}  // namespace

TBusyWindow::TBusyWindow(QWidget* owner) : fOwner(owner) {
  if (!owner) return;
  for (QWidget* child : owner->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (!child->isWindow() && child->isEnabled()) {
      child->setEnabled(false);
      fDisabled << child;
    }
  fFilter = std::make_unique<TBusyFilter>();
  owner->installEventFilter(fFilter.get());
}

TBusyWindow::~TBusyWindow() {
  if (fOwner) fOwner->removeEventFilter(fFilter.get());
  for (const QPointer<QWidget>& child : fDisabled)
    if (child) child->setEnabled(true);
}

void RunWithWorkerProgress(QWidget* owner, const Ref<IInstanceData>& instance, const QString& title,
                           const TWorkerTask& task, bool keepMessages) {
  auto state = std::make_shared<TWorkerProgressState>();
  auto indicator = std::make_shared<TWorkerProgressIndicator>(state);
  std::optional<TBusyWindow> busy(std::in_place, owner);

  // A window of the owner's: a modal owner blocks every other window.
  auto* form = new TProgressForm(instance);
  if (owner) form->setParent(owner, form->windowFlags() | Qt::Window);
  form->setWindowTitle(title);
  form->show();

  QEventLoop loop;
  std::exception_ptr failure;
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, form, [&] { Transfer(*state, *form); });
  poll.start();
  std::thread worker([&] {
    try {
      task(indicator);
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  poll.stop();
  const bool messages = state->AnyMessage;
  Transfer(*state, *form);
  if (keepMessages && messages && !form->Canceled()) {
    // Freed by its Close button, or with the owner. The message list made it taller: it is kept
    // whole on the screen, so that Close stays in reach.
    form->Abandon();
    FitToScreen(form, form->size());
  } else {
    delete form;
  }

  busy.reset();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace velora
