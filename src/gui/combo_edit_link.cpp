/*
 * Supplies a combo box as the editor of a cell: the view calls createEditor, then setEditorData to
 * show the cell's text, and setModelData to write the chosen text back.
 */
#include "gui/combo_edit_link.h"

#include <QAbstractItemView>
#include <QComboBox>

namespace velora {

TComboBoxEditLink::TComboBoxEditLink(Ref<IStrings> strings, QObject* owner)
    : QStyledItemDelegate(owner), fStrings(std::move(strings)) {}

QWidget* TComboBoxEditLink::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  (void)option;
  (void)index;
  auto* box = new QComboBox(parent);
  box->setObjectName(QStringLiteral("cbCellEditor"));
  box->setEditable(!FixedList());
  box->setMaxVisibleItems(kDropDownCount);
  box->view()->setMinimumWidth(kDropDownWidth);
  if (fStrings)
    for (int i = 0; i < fStrings->GetCount(); ++i) box->addItem(fStrings->GetItem(i));
  return box;
}

void TComboBoxEditLink::setEditorData(QWidget* editor, const QModelIndex& index) const {
  // The cast holds because createEditor makes nothing but a QComboBox.
  auto* box = static_cast<QComboBox*>(editor);
  const QString text = index.data(Qt::EditRole).toString();
  // A fixed list can only select an entry: findText gives -1 for a text that is not listed, which
  // leaves the box without a selection.
  if (FixedList())
    box->setCurrentIndex(box->findText(text, Qt::MatchExactly));
  else
    box->setEditText(text);
}

void TComboBoxEditLink::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
  model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
}

}  // namespace velora
