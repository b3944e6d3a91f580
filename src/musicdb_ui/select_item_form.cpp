/*
 * Lets the user search the items of a database connection and pick one. The search text goes to
 * the tree view as a query on "/items", and double-clicking a result closes the dialog with mrOk.
 * The chosen ID and duration are read from the focused row, not stored separately.
 * SelectItemReference wraps this exchange and must read both values while the dialog object still
 * exists.
 */
#include "musicdb_ui/select_item_form.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

#include "framework/translate.h"
#include "musicdb_ui/db_gui_helpers.h"

namespace velora {

// --- TDBSelectItemTreeView

TDBSelectItemTreeView::TDBSelectItemTreeView(QWidget* owner, Ref<IInstanceData> instance,
                                             Ref<TBaseDBConnection> database)
    : TDBQueryTreeView(owner, std::move(instance), std::move(database)) {
  fIDField = QStringLiteral("DatabaseID");
  // CellText switches on the position of these columns: 0 is the ID, 1 the title. A column
  // inserted or moved here needs the same change there.
  AddColumn(Tr("ID"), 50);
  AddColumn(Tr("Title"), 300);
  header()->setStretchLastSection(true);
}

QString TDBSelectItemTreeView::CellText(const Ref<IPersistentObject>& object, int column) const {
  switch (column) {
    case 0:
      return object->FindString(QStringLiteral("DatabaseID"), {});
    case 1:
      return object->FindString(QStringLiteral("Title"), {});
    default:
      return {};
  }
}

// --- TDBSelectItemForm

const TClassInfo& TDBSelectItemForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBSelectItemForm, TBaseDBForm>();
  return info;
}

TDBSelectItemForm::TDBSelectItemForm(QWidget* owner, Ref<TBaseDBConnection> database,
                                     Ref<IInstanceData> instance)
    : TBaseDBForm(owner, database, instance, ClassInfo()) {
  setObjectName(QStringLiteral("DBSelectItemForm"));
  setWindowTitle(Tr("Select Item"));
  auto* layout = new QVBoxLayout(this);
  edSearch = new QLineEdit(this);
  edSearch->setObjectName(QStringLiteral("edSearch"));
  edSearch->setPlaceholderText(Tr("Search..."));
  edSearch->setToolTip(Tr("Search..."));
  QAction* search = edSearch->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                        QLineEdit::TrailingPosition);
  search->setObjectName(QStringLiteral("actSearch"));
  layout->addWidget(edSearch);
  auto* pnlTreeView = new QWidget(this);
  pnlTreeView->setObjectName(QStringLiteral("pnlTreeView"));
  auto* panelLayout = new QVBoxLayout(pnlTreeView);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  fTreeView = new TDBSelectItemTreeView(pnlTreeView, Instance(), fDatabase);
  fTreeView->setObjectName(QStringLiteral("fTreeView"));
  fTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
  panelLayout->addWidget(fTreeView);
  layout->addWidget(pnlTreeView, 1);
  connect(edSearch, &QLineEdit::returnPressed, this, [this] { Search(); });
  connect(search, &QAction::triggered, this, [this] { Search(); });
  // The getters read the focused row, so the dialog closes with mrOk only if there is one.
  connect(fTreeView, &QAbstractItemView::doubleClicked, this, [this] {
    if (fTreeView->FocusedRow() >= 0) CloseModal(mrOk);
  });
  resize(520, 420);
}

void TDBSelectItemForm::Search() {
  const QString text = edSearch->text();
  // An empty field leaves the results as they are and sends no query.
  if (text.isEmpty()) return;
  // Typing "waltz" sends the single parameter "search=waltz".
  fTreeView->SetURLAndParameters(QStringLiteral("/items"), {QStringLiteral("search=") + text});
}

void TDBSelectItemForm::keyPressEvent(QKeyEvent* event) {
  // Escape is handled here so that the dialog ends with mrCancel, which SelectItemReference treats
  // as no choice. Other keys keep the base form's handling.
  if (event->key() == Qt::Key_Escape) {
    CloseModal(mrCancel);
    return;
  }
  TBaseDBForm::keyPressEvent(event);
}

QString TDBSelectItemForm::GetSelectedItem() const {
  return fTreeView->GetDatabaseID(fTreeView->FocusedRow());
}

// The result is 0 both without a focused object and for an object that has no "Duration", so a
// caller can't tell the two apart.
double TDBSelectItemForm::GetSelectedItemDuration() const {
  Ref<IPersistentObject> object = fTreeView->GetObject(fTreeView->FocusedRow());
  return object ? object->FindNumber(QStringLiteral("Duration"), 0) : 0;
}

bool SelectItemReference(const Ref<IInstanceData>& instance,
                         const Ref<TBaseDBConnection>& connection, QLineEdit* edit,
                         QString& ioItemID, double* oDuration, QWidget* owner) {
  TDBSelectItemForm form(owner, connection, instance);
  // mrOk alone isn't enough: an empty ID is treated like a cancel, so the caller's previous
  // reference isn't overwritten with nothing.
  if (form.ShowModal() != TBaseInstanceForm::mrOk || form.GetSelectedItem().isEmpty())
    return false;
  ioItemID = form.GetSelectedItem();
  if (oDuration) *oDuration = form.GetSelectedItemDuration();
  // Comes after the assignment because the field is refreshed from the new ID.
  ShowItemReference(*connection, edit, ioItemID);
  return true;
}

}  // namespace velora
