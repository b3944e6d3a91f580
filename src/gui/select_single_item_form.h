// The small "Select Item" dialog that offers the entries of one short list (a station, a result
// of an online lookup) and answers the one chosen. It reopens where it was last closed, for as
// long as the program runs.
#pragma once

#include <QDialog>

#include "framework/strings.h"

class QListWidget;
class QPushButton;

namespace velora {

class TSelectSingleItemForm : public QDialog {
 public:
  explicit TSelectSingleItemForm(QWidget* owner = nullptr);
  ~TSelectSingleItemForm() override;

  // Replaces the entries by the texts of the list (nothing selected).
  void SetItems(const Ref<IStrings>& items);
  // The selected entry, -1 for none.
  int ItemIndex() const;
  void SetItemIndex(int index);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateOk();

  QListWidget* lbItems;
  QPushButton* btnOk;
};

}  // namespace velora
