// Helpers of the widget tests: answering modal dialogs that a routine under test opens, and
// running the GUI thread's events until something holds.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

namespace velora::test {

// Answers the modal windows that appear, one queued action per new modal window, in order. A
// window that stays open after its action (a refused entry) is not answered again; the next
// action waits for the next window.
class TModalResponder {
 public:
  using TAction = std::function<void(QWidget* modal)>;
  explicit TModalResponder(std::deque<TAction> actions) : actions_(std::move(actions)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(5);
  }
  int Answered() const { return answered_; }
  QStringList Seen() const { return seen_; }
  bool Done() const { return actions_.empty(); }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || (last_ && last_.data() == modal) || actions_.empty()) return;
    last_ = modal;
    seen_ << modal->windowTitle();
    TAction action = std::move(actions_.front());
    actions_.pop_front();
    ++answered_;
    action(modal);
  }
  std::deque<TAction> actions_;
  QTimer timer_;
  QPointer<QWidget> last_;
  int answered_ = 0;
  QStringList seen_;
};

// Runs the main thread's events until `done` holds; false after `limitMs` of real time.
inline bool RunEventsUntil(const std::function<bool()>& done, int limitMs = 30000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Outside an event loop, windows closed with deleteLater go only when asked for.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

// A child widget of `root` by object name and class; nullptr when there is none.
template <class W>
W* Find(QWidget* root, const QString& name) {
  return root ? root->findChild<W*>(name) : nullptr;
}

}  // namespace velora::test
