// The combo-box cell editor in a tree of two columns: the choices it offers, what Enter writes
// and what Escape leaves, with free text and with a fixed list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include "gui/combo_edit_link.h"
#include "gui/gui_test_support.h"

namespace velora {
namespace {

struct TEditedTree {
  explicit TEditedTree(TComboBoxEditLink* link) {
    model.setColumnCount(2);
    model.appendRow({new QStandardItem(QStringLiteral("Key")), new QStandardItem(QStringLiteral("Beta"))});
    view.setModel(&model);
    link->setParent(&view);
    view.setItemDelegateForColumn(1, link);
    view.resize(500, 200);
    view.show();
  }
  QComboBox* Edit() {
    // The editor of the last edit goes first, so that only the new one is found.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QModelIndex cell = model.index(0, 1);
    view.setCurrentIndex(cell);
    view.edit(cell);
    return view.viewport()->findChild<QComboBox*>(QStringLiteral("cbCellEditor"));
  }
  QString Text() const { return model.item(0, 1)->text(); }
  QStandardItemModel model;
  QTreeView view;
};

Ref<IStrings> Choices() {
  Ref<IStrings> choices = TStringsAdapter::Create();
  choices->Add(QStringLiteral("Alpha"))->Add(QStringLiteral("Beta"))->Add(QStringLiteral("Gamma"));
  return choices;
}

TEST(ComboBoxEditLink, FreeTextStartsWithTheCellTextAndEnterWritesIt) {
  TEditedTree tree(new TComboBoxEditLink(Choices()));
  QComboBox* box = tree.Edit();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isEditable());
  EXPECT_EQ(box->count(), 3);
  EXPECT_EQ(box->maxVisibleItems(), 24);
  EXPECT_EQ(box->currentText(), QStringLiteral("Beta"));
  box->lineEdit()->selectAll();
  QTest::keyClicks(box->lineEdit(), QStringLiteral("Delta"));
  QTest::keyClick(box->lineEdit(), Qt::Key_Return);
  QApplication::processEvents();  // the view commits and closes the editor queued
  EXPECT_EQ(tree.Text(), QStringLiteral("Delta"));

  box = tree.Edit();
  ASSERT_NE(box, nullptr);
  box->lineEdit()->selectAll();
  QTest::keyClicks(box->lineEdit(), QStringLiteral("Lost"));
  QTest::keyClick(box->lineEdit(), Qt::Key_Escape);
  QApplication::processEvents();  // the view commits and closes the editor queued
  EXPECT_EQ(tree.Text(), QStringLiteral("Delta"));
}

TEST(ComboBoxEditLink, AFixedListSelectsTheCellTextOrNothing) {
  TEditedTree tree(new TComboListBoxEditLink(Choices()));
  QComboBox* box = tree.Edit();
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isEditable());
  EXPECT_EQ(box->currentIndex(), 1);
  QTest::keyClick(box, Qt::Key_Down);
  QTest::keyClick(box, Qt::Key_Return);
  QApplication::processEvents();  // the view commits and closes the editor queued
  EXPECT_EQ(tree.Text(), QStringLiteral("Gamma"));

  tree.model.item(0, 1)->setText(QStringLiteral("Not listed"));
  box = tree.Edit();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->currentIndex(), -1);
  QTest::keyClick(box, Qt::Key_Escape);
  QApplication::processEvents();  // the view commits and closes the editor queued
  EXPECT_EQ(tree.Text(), QStringLiteral("Not listed"));
}

}  // namespace
}  // namespace velora
