// The cell editor of tree cells whose text is chosen from a list: a combo box over the cell, its
// drop-down list 300 pixels wide with 24 entries visible. Enter writes the text through the
// model (so the view's handling of new texts runs), Escape leaves the cell as it was.
#pragma once

#include <QStyledItemDelegate>

#include "framework/strings.h"

namespace velora {

class TComboBoxEditLink : public QStyledItemDelegate {
 public:
  // `strings`: the choices (may be none).
  explicit TComboBoxEditLink(Ref<IStrings> strings, QObject* owner = nullptr);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;

  static constexpr int kDropDownWidth = 300;
  static constexpr int kDropDownCount = 24;

 protected:
  // Only the listed choices, not a text of the user's own.
  virtual bool FixedList() const { return false; }

 private:
  Ref<IStrings> fStrings;
};

class TComboListBoxEditLink : public TComboBoxEditLink {
 public:
  using TComboBoxEditLink::TComboBoxEditLink;

 protected:
  bool FixedList() const override { return true; }
};

}  // namespace velora
