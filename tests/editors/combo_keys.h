// Drop-down lists driven by keyboard in the editors' tests (the header needs Qt's test library,
// which the tests without widgets do not link).
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QStringList>
#include <QTest>

namespace velora::test {

// The entries of a drop-down list, in order.
inline QStringList ComboItems(QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

// Picks entry `index` of a drop-down list by keyboard, as a user would.
inline void ChooseByKeys(QComboBox* combo, int index) {
  combo->setFocus();
  for (int i = combo->count(); i > 0 && combo->currentIndex() > index; --i) QTest::keyClick(combo, Qt::Key_Up);
  for (int i = combo->count(); i > 0 && combo->currentIndex() < index; --i) QTest::keyClick(combo, Qt::Key_Down);
  ASSERT_EQ(combo->currentIndex(), index);
}

}  // namespace velora::test
