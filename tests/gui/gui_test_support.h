// Helpers of the widget tests: answering modal dialogs that a routine under test opens, and
// running the GUI thread's events until something holds.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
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

// Closes an editing window as an operator does, `how`: "escape" (the key, in `focus`), "cancel" (a
// click on `cancel`) or "close" (the window's close box). Each question is answered with `answer`;
// the questions asked.
inline QStringList CloseAsOperator(QWidget* window, QWidget* focus, QWidget* cancel, const QString& how,
                                   QMessageBox::StandardButton answer) {
  QStringList questions;
  TModalResponder responder({[&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    questions << (box ? box->text() : modal->windowTitle());
    if (box && box->button(answer))
      box->button(answer)->click();
    else
      modal->close();
  }});
  if (how == QLatin1String("escape")) {
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) questions << QStringLiteral("(not active)");
    QTest::keyClick(focus, Qt::Key_Escape);
  } else if (how == QLatin1String("cancel")) {
    QTest::mouseClick(cancel, Qt::LeftButton);
  } else {
    window->close();
  }
  RunEventsUntil([] { return !QApplication::activeModalWidget(); }, 2000);
  return questions;
}

// The rule of every editing window when it goes without its edits, as an operator meets it:
// Escape, Cancel and the close box close without a question while nothing changed; after a
// change each asks kDiscardQuestion, No keeps the window open and Yes closes it.
struct TDiscardCase {
  const char* name;
  bool edit;        // the operator changes something first
  const char* how;  // as CloseAsOperator takes it
  QMessageBox::StandardButton answer;
  bool asked, closed;
};
inline constexpr TDiscardCase kDiscardCases[] = {
    {"nothing, Escape", false, "escape", QMessageBox::NoButton, false, true},
    {"nothing, Cancel", false, "cancel", QMessageBox::NoButton, false, true},
    {"nothing, close box", false, "close", QMessageBox::NoButton, false, true},
    {"edited, Escape, No", true, "escape", QMessageBox::No, true, false},
    {"edited, Escape, Yes", true, "escape", QMessageBox::Yes, true, true},
    {"edited, Cancel, No", true, "cancel", QMessageBox::No, true, false},
    {"edited, Cancel, Yes", true, "cancel", QMessageBox::Yes, true, true},
    {"edited, close box, No", true, "close", QMessageBox::No, true, false},
    {"edited, close box, Yes", true, "close", QMessageBox::Yes, true, true},
};
inline const char* const kDiscardQuestion = "Discard all changes and close?";
// The questions a case should have met.
inline QStringList DiscardQuestions(const TDiscardCase& c) {
  return c.asked ? QStringList{QString::fromLatin1(kDiscardQuestion)} : QStringList();
}

// A child widget of `root` by object name and class; nullptr when there is none.
template <class W>
W* Find(QWidget* root, const QString& name) {
  return root ? root->findChild<W*>(name) : nullptr;
}

}  // namespace velora::test
