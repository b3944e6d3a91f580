// What the database server's and the auto importer's window tests share: finding controls by
// name, clicking one after the current event, and answering a box by its button's text.
#pragma once

#include <gtest/gtest.h>

#include "base/clock.h"
#include "gui/gui_test_support.h"

namespace velora::test::dbwindows {

template <class T>
T* Find(QWidget* parent, const QString& name) {
  T* widget = parent->findChild<T*>(name);
  EXPECT_TRUE(widget) << name.toStdString();
  return widget;
}

// Clicks the button after the current event: a click that opens another modal window must not run
// inside the responder's own answer, or the responder could not answer that window.
inline void ClickLater(QWidget* parent, const QString& name) {
  QAbstractButton* button = Find<QAbstractButton>(parent, name);
  QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
}

// Answers a confirmation box with the button of that text.
inline TModalResponder::TAction Answer(const QString& text) {
  return [text](QWidget* modal) {
    for (QAbstractButton* button : modal->findChildren<QAbstractButton*>())
      if (button->text().remove(u'&') == text) {
        QTest::mouseClick(button, Qt::LeftButton);
        return;
      }
    ADD_FAILURE() << "no button " << text.toStdString() << " in " << modal->windowTitle().toStdString();
  };
}

// A virtual clock made before the test's instance and gone after it: the audio engine's device
// thread, started while the clock was installed, waits on it until the instance ends.
struct TClockFirst {
  VirtualClock clock{std::chrono::system_clock::now()};
};

}  // namespace velora::test::dbwindows
