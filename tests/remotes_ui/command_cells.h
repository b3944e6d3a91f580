// Typing a command into a cell of a command table as an operator does: click, double-click, type,
// Return.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

namespace velora::test {

inline void TypeIntoCommandCell(QTableWidget* table, int row, int column, const QString& text) {
  const QRect cell = table->visualItemRect(table->item(row, column));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
  // The open editor: the click on a new cell may have opened one that the double-click closed,
  // and that one waits for its deletion.
  QComboBox* editor = nullptr;
  for (auto* box : table->findChildren<QComboBox*>(QStringLiteral("cbCellCommand")))
    if (box->isVisible()) editor = box;
  if (!editor || !editor->lineEdit()) {
    ADD_FAILURE() << "no command editor in row " << row << ", column " << column;
    return;
  }
  editor->lineEdit()->selectAll();
  QTest::keyClicks(editor->lineEdit(), text);
  QTest::keyClick(editor->lineEdit(), Qt::Key_Return);
  QCoreApplication::processEvents();
}

}  // namespace velora::test
