// Long database tasks of the set-up dialogs (a copy, an upgrade, a maintenance statement, a file
// conversion) run on a worker while a progress window shows how far they are and offers Cancel.
// The dialog that started the task waits for it without blocking the GUI thread: its windows
// repaint, the progress window answers, and the dialog's own controls are disabled meanwhile.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <functional>

#include "framework/instance_data.h"
#include "framework/progress_indicator.h"

namespace velora {

using TWorkerTask = std::function<void(const Ref<IProgressIndicator>& progress)>;

// Runs `task` on a worker thread with a progress window titled `title` (a window of `owner`'s, so
// that a modal owner does not block it). The owner's controls are disabled, and its close box and
// Escape ignored, until the task ends; then the window closes and whatever the task threw is
// thrown here. `task` touches no widget; it reports through the indicator only.
// With `keepMessages`, a window that received messages stays open for reading once the task has
// ended (its button then reads "Close"); otherwise the window closes with the task.
void RunWithWorkerProgress(QWidget* owner, const Ref<IInstanceData>& instance, const QString& title,
                           const TWorkerTask& task, bool keepMessages = false);

// While it lives, `owner`'s controls are disabled and its close box and Escape ignored, so that no
// command of the window starts while another's work (and its progress window) is under way.
class TBusyWindow {
 public:
  explicit TBusyWindow(QWidget* owner);
  ~TBusyWindow();
  TBusyWindow(const TBusyWindow&) = delete;
  TBusyWindow& operator=(const TBusyWindow&) = delete;

 private:
  QWidget* fOwner;
  QList<QPointer<QWidget>> fDisabled;
  std::unique_ptr<QObject> fFilter;
};

// Called on the worker at each step of a task's progress (its position and the task's indicator);
// lets a test hold a task there, e.g. until the Cancel it pressed has reached the task.
extern std::function<void(int64_t position, IProgressIndicator& progress)> gWorkerProgressStepHook;

}  // namespace velora
