/*
 * Runs a request against the database connection and turns each element of the answer into a row
 * of a flat table model, which asks the view back for cell texts and colours. Setting a path and
 * reloading both go through RunQuery, which empties the model, fetches, fills it and sorts; the
 * content handler is called after that. Each fill and each reordering resets the model, so
 * selection and focus are lost unless they are saved as objects (Sort) or as identities (Reload)
 * and put back afterwards.
 */
#include "musicdb_ui/db_query_tree_view.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <algorithm>

#include "framework/natural_compare.h"
#include "framework/translate.h"

namespace velora {

// --- TDBQueryModel

TDBQueryModel::TDBQueryModel(TDBQueryTreeView& view) : QAbstractTableModel(&view), fView(view) {}

// A valid parent is a row, and rows have no children; the tree view would otherwise nest the whole
// list under each of them.
int TDBQueryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(Objects.size());
}

int TDBQueryModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(Columns.size());
}

QVariant TDBQueryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(Objects.size())) return {};
  if (role == Qt::DisplayRole) return fView.CellText(Objects[size_t(index.row())], index.column());
  if (role == Qt::TextAlignmentRole) return int(Columns[size_t(index.column())].Alignment);
  if (role == Qt::BackgroundRole)
    return fView.CellBackground(Objects[size_t(index.row())], index.column());
  return {};
}

Qt::ItemFlags TDBQueryModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags result = QAbstractTableModel::flags(index);
  if (index.isValid()) result |= Qt::ItemIsDragEnabled;
  return result;
}

QVariant TDBQueryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= int(Columns.size())) return {};
  if (role == Qt::DisplayRole) return Columns[size_t(section)].Caption;
  if (role == Qt::TextAlignmentRole) return int(Columns[size_t(section)].Alignment);
  return {};
}

// Takes the vector over and discards the old rows. The selection model drops its selection and
// current index on this reset, so a caller that wants them back must save them before.
void TDBQueryModel::Reset(std::vector<Ref<IPersistentObject>> objects) {
  beginResetModel();
  Objects = std::move(objects);
  endResetModel();
}

// --- TDBTreeView

TDBTreeView::TDBTreeView(QWidget* owner, Ref<IInstanceData> instance,
                         Ref<TBaseDBConnection> database)
    : QTreeView(owner), fInstance(std::move(instance)), fDatabase(std::move(database)) {
  setRootIsDecorated(false);
  // The view measures one row and uses its height for all, which keeps long lists quick; a
  // subclass with rows of differing height would have to turn this off.
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
}

// --- TDBQueryTreeView

TDBQueryTreeView::TDBQueryTreeView(QWidget* owner, Ref<IInstanceData> instance,
                                   Ref<TBaseDBConnection> database)
    : TDBTreeView(owner, std::move(instance), std::move(database)),
      fModel(new TDBQueryModel(*this)) {
  setModel(fModel);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  header()->setSectionsClickable(true);
  header()->setSortIndicatorShown(true);
  connect(header(), &QHeaderView::sectionClicked, this, [this](int section) { HeaderClicked(section); });
}

void TDBQueryTreeView::AddColumn(const QString& caption, int width, Qt::Alignment alignment) {
  fModel->beginResetModel();
  fModel->Columns.push_back({caption, width, alignment});
  fModel->endResetModel();
  // The width is set only after the reset, when the header has a section for the new column; the
  // first column added gets index 0.
  setColumnWidth(int(fModel->Columns.size()) - 1, width);
  header()->setSortIndicator(fSortColumn, fSortOrder);
}

void TDBQueryTreeView::SetProgressIndicator(Ref<IProgressIndicator> indicator) {
  fProgressIndicator = std::move(indicator);
}

void TDBQueryTreeView::SetURL(const QString& path) { SetURLAndParameters(path, {}); }

void TDBQueryTreeView::SetURLAndParameters(const QString& path, const QStringList& parameters) {
  clearSelection();
  fURL = path;
  fParameters = parameters;
  RunQuery();
  viewport()->update();
  ContentChanged();
}

void TDBQueryTreeView::RunQuery() {
  // Emptying the list before the request means that a request that throws leaves no rows of the
  // previous query behind; an empty path stops here with an empty list.
  fModel->Reset({});
  if (fURL.isEmpty()) return;
  Ref<IPersistentArray> answer =
      fDatabase->ProcessRequest(QStringLiteral("GET"), fURL, fParameters, nullptr, fProgressIndicator)
          ->AsArray();
  if (fProgressIndicator) {
    fProgressIndicator->SetTitle(Tr("Loading..."));
    fProgressIndicator->SetMax(answer->GetCount());
  }
  std::vector<Ref<IPersistentObject>> objects;
  objects.reserve(size_t(answer->GetCount()));
  for (int i = 0; i < answer->GetCount(); ++i) {
    Ref<IPersistentObject> object = answer->GetItem(i)->AsObject();
    ObjectLoaded(object);
    objects.push_back(std::move(object));
    if (fProgressIndicator) fProgressIndicator->StepIt();
  }
  if (fProgressIndicator) fProgressIndicator->StopProgress();
  fModel->Reset(std::move(objects));
  // Nothing is selected or focused at this point, as the resets cleared it, so Sort only orders
  // the rows.
  Sort();
}

void TDBQueryTreeView::Reload() {
  // Identities are noted before the query because it replaces both the row numbers and the
  // objects. A top row 40 with identity "A7", for example, is found again at row 42 if two more
  // rows now sort before it.
  const QList<int> selected = SelectedRows();
  const QString selectedID = selected.isEmpty() ? QString() : GetDatabaseID(selected.first());
  const int top = TopRow();
  const QString topID = top >= 0 ? GetDatabaseID(top) : QString();
  const int focused = FocusedRow();
  const QString focusedID = focused >= 0 ? GetDatabaseID(focused) : QString();
  clearSelection();
  RunQuery();
  int newSelected = -1, newTop = -1, newFocused = -1;
  for (int row = 0; row < RowCount(); ++row) {
    const QString id = GetDatabaseID(row);
    if (!selectedID.isEmpty() && id == selectedID) newSelected = row;
    if (!topID.isEmpty() && id == topID && newTop < 0) newTop = row;
    if (!focusedID.isEmpty() && id == focusedID && newFocused < 0) newFocused = row;
  }
  // NoUpdate moves the focus without touching the selection, which is put back separately.
  if (newFocused >= 0)
    selectionModel()->setCurrentIndex(fModel->index(newFocused, 0), QItemSelectionModel::NoUpdate);
  if (newSelected >= 0) SelectRows({newSelected});
  if (newTop >= 0) scrollTo(fModel->index(newTop, 0), QAbstractItemView::PositionAtTop);
  // Scrolling to the selected row comes last so that it ends up visible, even if this moves the
  // top row just restored.
  if (newSelected >= 0) scrollTo(fModel->index(newSelected, 0));
  ContentChanged();
}

void TDBQueryTreeView::ContentChanged() {
  if (fOnContentChange) fOnContentChange();
}

QString TDBQueryTreeView::GetDatabaseID(int row) const {
  Ref<IPersistentObject> object = GetObject(row);
  return object ? object->FindString(fIDField, {}) : QString();
}

Ref<IPersistentObject> TDBQueryTreeView::GetObject(int row) const {
  return row >= 0 && row < RowCount() ? fModel->Objects[size_t(row)] : nullptr;
}

int TDBQueryTreeView::RowOfID(const QString& id) const {
  for (int row = 0; row < RowCount(); ++row)
    if (GetDatabaseID(row) == id) return row;
  return -1;
}

QList<int> TDBQueryTreeView::SelectedRows() const {
  QList<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows << index.row();
  return rows;
}

int TDBQueryTreeView::FocusedRow() const {
  const QModelIndex current = selectionModel()->currentIndex();
  return current.isValid() ? current.row() : -1;
}

int TDBQueryTreeView::TopRow() const {
  const QModelIndex top = indexAt(QPoint(1, 1));
  return top.isValid() ? top.row() : (RowCount() > 0 ? 0 : -1);
}

// Adds to the present selection instead of replacing it, so callers start from a cleared one.
void TDBQueryTreeView::SelectRows(const QList<int>& rows) {
  for (int row : rows)
    selectionModel()->select(fModel->index(row, 0),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QString TDBQueryTreeView::CellText(const Ref<IPersistentObject>& object, int column) const {
  (void)object;
  (void)column;
  // With no text here, the default comparison finds all rows equal and the stable sort leaves them
  // in answer order.
  return {};
}

int TDBQueryTreeView::CompareObjects(const Ref<IPersistentObject>& a,
                                     const Ref<IPersistentObject>& b, int column) const {
  return StrNatCompare(CellText(a, column), CellText(b, column), false);
}

void TDBQueryTreeView::SetSortColumn(int column, Qt::SortOrder order) {
  fSortColumn = column;
  fSortOrder = order;
  header()->setSortIndicator(column, order);
  Sort();
}

// A click on the sorted column flips the direction, and a click on another starts ascending there:
// from column 0 ascending, clicks on 0, 2 and 2 give 0 descending, 2 ascending, 2 descending.
void TDBQueryTreeView::HeaderClicked(int section) {
  if (section == fSortColumn)
    fSortOrder = fSortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
  else {
    fSortColumn = section;
    fSortOrder = Qt::AscendingOrder;
  }
  header()->setSortIndicator(fSortColumn, fSortOrder);
  Sort();
}

void TDBQueryTreeView::Sort() {
  if (fSortColumn < 0 || fSortColumn >= int(fModel->Columns.size()) || fModel->Objects.size() < 2)
    return;
  // The selection and focus follow their objects to the rows they are sorted to.
  std::vector<Ref<IPersistentObject>> selected;
  for (int row : SelectedRows()) selected.push_back(GetObject(row));
  Ref<IPersistentObject> focused = GetObject(FocusedRow());
  std::vector<Ref<IPersistentObject>> objects = fModel->Objects;
  const int column = fSortColumn;
  const bool descending = fSortOrder == Qt::DescendingOrder;
  std::stable_sort(objects.begin(), objects.end(), [&](const auto& a, const auto& b) {
    const int order = CompareObjects(a, b, column);
    // Turning the test round, instead of reversing the sorted rows, keeps equal rows in their
    // earlier order in both directions; an order of 0 gives false either way, as a strict ordering
    // needs. An order of 5 gives false ascending and true descending, so a then goes before b only
    // when descending.
    return descending ? order > 0 : order < 0;
  });
  fModel->Reset(std::move(objects));
  auto rowOf = [&](const Ref<IPersistentObject>& object) {
    const auto at = std::find(fModel->Objects.begin(), fModel->Objects.end(), object);
    return at == fModel->Objects.end() ? -1 : int(at - fModel->Objects.begin());
  };
  if (focused)
    selectionModel()->setCurrentIndex(fModel->index(rowOf(focused), 0), QItemSelectionModel::NoUpdate);
  QList<int> rows;
  for (const auto& object : selected) rows << rowOf(object);
  SelectRows(rows);
}

}  // namespace velora
