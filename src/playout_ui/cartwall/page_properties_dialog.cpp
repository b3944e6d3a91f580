/*
 * Lets the user arrange carts in two lists and writes the order of the first back to the page. The
 * constructor copies identifier and caption of the carts between BeginRead and EndRead, and a list
 * entry then carries only an index into that copy, which must therefore not be reordered while the
 * dialog lives. Drops are routed to DropOnSequence or DropOnAvailable, which move the entry object
 * itself. The page sees nothing of this until Apply turns the indices back into identifiers.
 */
#include "playout_ui/cartwall/page_properties_dialog.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "application/factory.h"
#include "framework/translate.h"

namespace velora {

// A list that takes its entries' drops itself (the dialog decides where an entry goes).
class TEditCartwallPageForm::TSequenceList : public QListWidget {
 public:
  TSequenceList(QWidget* parent, TEditCartwallPageForm* form, bool sequence)
      : QListWidget(parent), fForm(form), fSequence(sequence) {
    setDragEnabled(true);
    setAcceptDrops(true);
    // DragDrop rather than InternalMove, since entries have to travel between the two lists.
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
  }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override { Accept(event); }
  void dragMoveEvent(QDragMoveEvent* event) override { Accept(event); }
  void dropEvent(QDropEvent* event) override {
    // The source is null for a drag from another application, and the cast also turns away widgets
    // that are not lists.
    auto* source = dynamic_cast<QListWidget*>(event->source());
    if (!source || !Accepts(source)) return event->ignore();
    const int sourceRow = source->currentRow();
    if (fSequence) {
      // Below the last entry there is no item, and the -1 passed on means append.
      QListWidgetItem* under = itemAt(event->position().toPoint());
      fForm->DropOnSequence(source, sourceRow, under ? row(under) : -1);
    } else {
      fForm->DropOnAvailable(source, sourceRow);
    }
    // The dialog has already moved the entry. Reporting IgnoreAction instead of MoveAction keeps
    // the source view from removing its selected row once more when the drag ends.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
  }

 private:
  // The sequence also accepts its own entries, for reordering; the other list takes only entries
  // that leave the sequence.
  bool Accepts(QListWidget* source) const {
    return fSequence ? (source == fForm->lbSequence || source == fForm->lbAvailableItems)
                     : source == fForm->lbSequence;
  }
  template <class E>
  void Accept(E* event) {
    auto* source = dynamic_cast<QListWidget*>(event->source());
    if (source && Accepts(source))
      event->acceptProposedAction();
    else
      event->ignore();
  }

  TEditCartwallPageForm* fForm;
  bool fSequence;
};

const TClassInfo& TEditCartwallPageForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEditCartwallPageForm, TBaseInstanceForm>(
      {ClassIDAttribute(QStringLiteral("{5E82C1A9-0B3F-4D76-A4E1-C29D7B8F3056}"))});
  return info;
}

TEditCartwallPageForm::TEditCartwallPageForm(QWidget* owner, Ref<IInstanceData> instance,
                                             Ref<ICartwallPageControl> pageControl)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()), fPageControl(std::move(pageControl)) {
  setObjectName(QStringLiteral("EditCartwallPageForm"));
  setWindowTitle(Tr("Cartwall Page Properties"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  auto* layout = new QVBoxLayout(this);
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("pcPages"));
  auto* sheet = new QWidget(tabs);
  sheet->setObjectName(QStringLiteral("tsSequence"));
  tabs->addTab(sheet, Tr("Sequence"));
  auto* sheetLayout = new QHBoxLayout(sheet);
  auto* sequenceBox = new QGroupBox(Tr("Item sequence for NEXT function"), sheet);
  auto* availableBox = new QGroupBox(Tr("Available items"), sheet);
  lbSequence = new TSequenceList(sequenceBox, this, true);
  lbSequence->setObjectName(QStringLiteral("lbSequence"));
  lbAvailableItems = new TSequenceList(availableBox, this, false);
  lbAvailableItems->setObjectName(QStringLiteral("lbAvailableItems"));
  (new QVBoxLayout(sequenceBox))->addWidget(lbSequence);
  (new QVBoxLayout(availableBox))->addWidget(lbAvailableItems);
  sheetLayout->addWidget(sequenceBox);
  sheetLayout->addWidget(availableBox);
  layout->addWidget(tabs);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(Tr("OK"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  auto* apply = new QPushButton(Tr("Apply"), this);
  apply->setObjectName(QStringLiteral("btnApply"));
  auto* cancel = new QPushButton(Tr("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  buttons->addWidget(ok);
  buttons->addWidget(apply);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] {
    Apply();
    CloseModal(mrOk);
  });
  connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
  connect(cancel, &QPushButton::clicked, this, [this] { CloseModal(mrCancel); });

  // The read bracket is used only when the page offers IUpdateObject. The catch below closes it
  // before passing the exception on, so a failed load does not leave the read open.
  auto* page = dynamic_cast<IUpdateObject*>(fPageControl.get());
  if (page) page->BeginRead();
  try {
    Ref<ICartwallItemList> carts = fPageControl->GetItems();
    for (int i = 0; i < carts->GetCount(); ++i) {
      Ref<ICartwallItem> cart = carts->GetItem(i);
      fCartwallItems.emplace_back(cart->GetID(), cart->GetCaption());
    }
    Ref<IStrings> sequence = fPageControl->GetSequence();
    std::vector<bool> inSequence(fCartwallItems.size(), false);
    // A null sequence counts as empty, and all carts then land in the available list.
    for (int s = 0; sequence && s < sequence->GetCount(); ++s) {
      const QString id = sequence->GetItem(s);
      // An identifier that matches no cart is left out, so the next Apply writes the sequence
      // without it. One that occurs twice gets two entries.
      for (size_t k = 0; k < fCartwallItems.size(); ++k)
        if (fCartwallItems[k].first == id) {
          AddEntry(lbSequence, int(k));
          inSequence[k] = true;
          break;
        }
    }
    for (size_t k = 0; k < fCartwallItems.size(); ++k)
      if (!inSequence[k]) AddEntry(lbAvailableItems, int(k));
  } catch (...) {
    if (page) page->EndRead();
    throw;
  }
  if (page) page->EndRead();
}

// The caption is for display only; Apply reads the index under UserRole. A row outside the list
// appends.
void TEditCartwallPageForm::AddEntry(QListWidget* list, int pairIndex, int row) {
  auto* entry = new QListWidgetItem(fCartwallItems[size_t(pairIndex)].second);
  entry->setData(Qt::UserRole, pairIndex);
  if (row < 0 || row > list->count())
    list->addItem(entry);
  else
    list->insertItem(row, entry);
}

void TEditCartwallPageForm::DropOnSequence(QListWidget* source, int sourceRow, int row) {
  if (sourceRow < 0 || sourceRow >= source->count()) return;
  if (source == lbAvailableItems) {
    // takeItem gives up ownership without deleting the entry, and the list it is added to takes it
    // over, index included.
    QListWidgetItem* entry = lbAvailableItems->takeItem(sourceRow);
    if (row < 0)
      lbSequence->addItem(entry);
    else
      lbSequence->insertItem(row, entry);
  } else if (source == lbSequence) {
    // The row was found before the entry is taken out. In A B C D, dragging A onto C (row 2)
    // leaves B C D and gives B C A D; dragging D onto B (row 1) gives A D B C.
    QListWidgetItem* entry = lbSequence->takeItem(sourceRow);
    // The count plus one is the length before the take. With four entries and row 3, three remain
    // and inserting at 3 puts the entry last.
    if (row < 0 || row >= lbSequence->count() + 1)
      lbSequence->addItem(entry);
    else
      lbSequence->insertItem(row, entry);
  }
}

void TEditCartwallPageForm::DropOnAvailable(QListWidget* source, int sourceRow) {
  if (source != lbSequence || sourceRow < 0 || sourceRow >= lbSequence->count()) return;
  lbAvailableItems->addItem(lbSequence->takeItem(sourceRow));
}

// Replaces the page's sequence as a whole, in the order the entries are listed; the dialog's lists
// stay as they are, so it can run repeatedly.
void TEditCartwallPageForm::Apply() {
  Ref<IStrings> sequence = FactoryOf(Instance()).CreateStrings();
  for (int i = 0; i < lbSequence->count(); ++i)
    sequence->Add(fCartwallItems[size_t(lbSequence->item(i)->data(Qt::UserRole).toInt())].first);
  fPageControl->SetSequence(sequence);
}

}  // namespace velora
