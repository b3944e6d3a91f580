/*
 * Lets the user pick one row of a list, with OK enabled only while a row is selected. The caller
 * fills the list first and may then preselect a row, since filling drops the selection; after the
 * dialog is accepted, ItemIndex gives the answer.
 */
#include "gui/select_single_item_form.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "framework/translate.h"
#include "gui/gui_layout.h"

namespace velora {

namespace {
// Where the dialog was last closed, shared by every dialog of this kind in the run.
TFormPlacement& LastPlacement() {
  // Created on first use and kept in memory only, so the placement is lost when the program ends.
  static TFormPlacement placement;
  return placement;
}
}  // namespace

TSelectSingleItemForm::TSelectSingleItemForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("SelectSingleItemForm"));
  setWindowTitle(Tr("Select Item"));
  auto* layout = new QVBoxLayout(this);
  lbItems = new QListWidget(this);
  lbItems->setObjectName(QStringLiteral("lbItems"));
  layout->addWidget(lbItems, 1);
  auto* buttons = new QDialogButtonBox(this);
  btnOk = buttons->addButton(Tr("OK"), QDialogButtonBox::AcceptRole);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  QPushButton* cancel = buttons->addButton(Tr("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(lbItems, &QListWidget::itemSelectionChanged, this, [this] { UpdateOk(); });
  connect(lbItems, &QListWidget::itemDoubleClicked, this, [this] {
    if (ItemIndex() >= 0) accept();
  });
  resize(420, 320);
  UpdateOk();
}

// Taken on destruction, so a dialog that is merely hidden has not recorded its place yet.
TSelectSingleItemForm::~TSelectSingleItemForm() { GetFormPlacement(this, LastPlacement()); }

void TSelectSingleItemForm::showEvent(QShowEvent* event) {
  SetFormPlacement(this, LastPlacement());
  QDialog::showEvent(event);
}

// A null list just leaves the dialog empty, with OK disabled.
void TSelectSingleItemForm::SetItems(const Ref<IStrings>& items) {
  lbItems->clear();
  if (items)
    for (int i = 0; i < items->GetCount(); ++i) lbItems->addItem(items->GetItem(i));
  UpdateOk();
}

// Asks for the selection and not the current row, because a row can stay current after its
// selection was cleared.
int TSelectSingleItemForm::ItemIndex() const {
  const QList<QListWidgetItem*> selected = lbItems->selectedItems();
  return selected.isEmpty() ? -1 : lbItems->row(selected.first());
}

// An index outside the list, such as -1, clears the selection.
void TSelectSingleItemForm::SetItemIndex(int index) {
  if (index >= 0 && index < lbItems->count())
    lbItems->setCurrentRow(index);
  else
    lbItems->clearSelection();
  UpdateOk();
}

void TSelectSingleItemForm::UpdateOk() { btnOk->setEnabled(ItemIndex() >= 0); }

}  // namespace velora
