// Answers for the message boxes a click opens: each box's text is noted and the box answered with
// the next of the given buttons (OK, or the default button, when they run out).
#pragma once

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <deque>
#include <vector>

#include "gui/gui_test_support.h"

namespace velora::test {

inline std::deque<TModalResponder::TAction> AnswerMessageBoxes(
    QStringList& texts, const std::vector<QMessageBox::StandardButton>& answers, int boxes) {
  std::deque<TModalResponder::TAction> actions;
  for (int i = 0; i < boxes; ++i) {
    const auto answer = i < int(answers.size()) ? answers[size_t(i)] : QMessageBox::Ok;
    actions.push_back([&texts, answer](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      texts << box->text();
      if (QAbstractButton* button = box->button(answer))
        button->click();
      else if (box->defaultButton())
        box->defaultButton()->click();
      else
        box->accept();
    });
  }
  return actions;
}

}  // namespace velora::test
