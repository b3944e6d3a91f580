/*
 * Shows a bound list of items as rows of a tree view and keeps the rows in step with the list.
 * Change messages only mark a sync as pending; the last message of a batch runs it. The sync reads
 * the shown items under the list's read lock, then either merges them into the sorted rows or,
 * when no sort column is set, edits the rows into the list's order. The model stores the rows and
 * asks the view for texts, check states and comparisons, so descendants change what is shown by
 * overriding the view. Edits go the other way round: deleting changes the list, and the rows wait
 * for the resulting message.
 */
#include "gui/base_list_tree_view.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QHash>
#include <QMenu>
#include <algorithm>
#include <numeric>

#include "framework/exception.h"
#include "framework/lcs.h"
#include "framework/message_queue.h"
#include "framework/natural_compare.h"
#include "framework/translate.h"
#include "gui/gui_dialogs.h"

namespace velora {

namespace {

// Holds a list's read lock for a scope, so that the rows always reflect one state of the list.
class TReadLock {
 public:
  // A null list is accepted and makes the lock do nothing. The reference kept here holds the list
  // alive until EndRead, even if the view is bound to another list meanwhile.
  explicit TReadLock(const Ref<IBaseList>& list) : list_(list) {
    if (list_) list_->BeginRead();
  }
  ~TReadLock() {
    if (list_) list_->EndRead();
  }
  // A copy would call EndRead a second time for a single BeginRead.
  TReadLock(const TReadLock&) = delete;
  TReadLock& operator=(const TReadLock&) = delete;

 private:
  Ref<IBaseList> list_;
};

[[noreturn]] void ListIsNil() { throw EMessage(QStringLiteral("GetSelection: List is nil")); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TListTreeModel

TListTreeModel::TListTreeModel(TBaseListTreeView& view) : QAbstractItemModel(&view), view_(view) {}

// The internal pointer of an index names the block of rows it lies in: null for a top-level row,
// the parent's child block for a deeper one. Only column 0 of a row has children, so a parent
// index in another column yields an invalid index.
QModelIndex TListTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= columnCount()) return {};
  if (!parent.isValid()) return row < rowCount() ? createIndex(row, column) : QModelIndex();
  const TListTreeNode* owner = parent.column() == 0 ? NodeAt(parent) : nullptr;
  if (!owner || !owner->children || row >= static_cast<int>(owner->children->nodes.size()))
    return {};
  return createIndex(row, column, owner->children.get());
}

// Finds the row whose child block is the one the index names. The remembered row is tried first
// and the siblings are searched only when it no longer fits: if a sort moved the parent from row 2
// to row 5, the check at 2 fails, the search finds 5 and stores it for the next call.
QModelIndex TListTreeModel::parent(const QModelIndex& child) const {
  const auto* block =
      child.isValid() ? static_cast<const TListTreeChildNodes*>(child.internalPointer()) : nullptr;
  if (!block) return {};
  const std::vector<TListTreeNode>& siblings = block->up ? block->up->nodes : nodes_;
  size_t row = block->parentRowHint;
  if (row >= siblings.size() || siblings[row].children.get() != block) {
    const auto found =
        std::find_if(siblings.begin(), siblings.end(),
                     [block](const TListTreeNode& node) { return node.children.get() == block; });
    if (found == siblings.end()) return {};
    row = static_cast<size_t>(found - siblings.begin());
    block->parentRowHint = row;
  }
  return createIndex(static_cast<int>(row), 0, block->up);
}

int TListTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(nodes_.size());
  if (parent.column() != 0) return 0;
  const TListTreeNode* node = NodeAt(parent);
  return node && node->children ? static_cast<int>(node->children->nodes.size()) : 0;
}

// At least one column is reported, so rows can exist and be indexed before captions are set.
int TListTreeModel::columnCount(const QModelIndex&) const { return std::max<int>(1, columns_.size()); }

// The row is checked against the present size, so an index kept from before a removal gives
// nullptr once it points past the end. One that is still in range gives whatever node now stands
// at that row.
const TListTreeNode* TListTreeModel::NodeAt(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return nullptr;
  const auto* block = static_cast<const TListTreeChildNodes*>(index.internalPointer());
  const std::vector<TListTreeNode>& rows = block ? block->nodes : nodes_;
  return index.row() < static_cast<int>(rows.size()) ? &rows[static_cast<size_t>(index.row())]
                                                     : nullptr;
}

// The const overload does the lookup; the cast only takes off the constness added for that call,
// as this object is not const here.
TListTreeNode* TListTreeModel::NodeAt(const QModelIndex& index) {
  return const_cast<TListTreeNode*>(static_cast<const TListTreeModel*>(this)->NodeAt(index));
}

// A row without children answers a shared empty vector, so nullptr is left to mean that the index
// names no row.
const std::vector<TListTreeNode>* TListTreeModel::ChildNodes(const QModelIndex& parent) const {
  if (!parent.isValid()) return &nodes_;
  static const std::vector<TListTreeNode> none;
  const TListTreeNode* node = NodeAt(parent);
  if (!node) return nullptr;
  return node->children ? &node->children->nodes : &none;
}

// The row is clamped into the present range, so a too large number appends. The child block is
// made on first use and remembers which block holds its parent, which is what parent() climbs by.
void TListTreeModel::InsertChildNode(const QModelIndex& parent, int row, TListTreeNode node) {
  if (!parent.isValid()) {
    InsertNode(row, std::move(node));
    return;
  }
  TListTreeNode* owner = NodeAt(parent);
  if (!owner) return;
  if (!owner->children) {
    owner->children = std::make_shared<TListTreeChildNodes>();
    owner->children->up = static_cast<TListTreeChildNodes*>(parent.internalPointer());
    owner->children->parentRowHint = static_cast<size_t>(parent.row());
  }
  std::vector<TListTreeNode>& rows = owner->children->nodes;
  row = std::clamp(row, 0, static_cast<int>(rows.size()));
  // Rows below it name the new row's children as theirs.
  if (node.children) node.children->up = owner->children.get();
  // Children hang below column 0 only, so the parent is announced by its column 0 index whichever
  // cell the caller passed.
  beginInsertRows(parent.sibling(parent.row(), 0), row, row);
  rows.insert(rows.begin() + row, std::move(node));
  endInsertRows();
}

// A range that does not fit wholly inside the child rows is ignored, not trimmed. The child block
// stays when its last row goes, so the row then has an empty block, not none.
void TListTreeModel::RemoveChildNodes(const QModelIndex& parent, int row, int count) {
  if (!parent.isValid()) {
    RemoveNodes(row, count);
    return;
  }
  TListTreeNode* owner = NodeAt(parent);
  if (!owner || !owner->children || count <= 0) return;
  std::vector<TListTreeNode>& rows = owner->children->nodes;
  if (row < 0 || row + count > static_cast<int>(rows.size())) return;
  beginRemoveRows(parent.sibling(parent.row(), 0), row, row + count - 1);
  rows.erase(rows.begin() + row, rows.begin() + row + count);
  endRemoveRows();
}

void TListTreeModel::IndexChanged(const QModelIndex& index) {
  if (!index.isValid()) return;
  emit dataChanged(index.sibling(index.row(), 0), index.sibling(index.row(), columnCount() - 1));
}

// Everything shown is asked from the view at the moment of painting and nothing is cached here, so
// a changed text appears once dataChanged makes the view ask again.
QVariant TListTreeModel::data(const QModelIndex& index, int role) const {
  const TListTreeNode* node = NodeAt(index);
  if (!node) return {};
  if (role == Qt::DisplayRole || role == Qt::EditRole)
    return view_.GetIndexText(index, *node, index.column());
  // An invalid QVariant from the view means no check box; flags() uses the same answer to decide
  // whether the row can be checked.
  if (role == Qt::CheckStateRole && index.column() == 0) return view_.GetNodeCheckState(*node);
  if (role == Qt::DecorationRole) return view_.GetNodeImage(*node, index.column());
  if (role == Qt::ToolTipRole) {
    const QString hint = view_.GetNodeHint(*node, index.column());
    return hint.isEmpty() ? QVariant() : QVariant(hint);
  }
  if (role == Qt::FontRole) return view_.GetNodeFont(*node, index.column());
  return {};
}

bool TListTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Editing and checking are for top-level rows.
  if (!index.isValid() || index.parent().isValid()) return false;
  if (role == Qt::EditRole && index.row() < rowCount()) {
    view_.NodeTextEdited(index.row(), index.column(), value.toString());
    RowChanged(index.row());
    return true;
  }
  if (role != Qt::CheckStateRole) return false;
  // Only a full check counts as checked; a partial one is passed on as false.
  view_.NodeChecked(index.row(), value.toInt() == Qt::Checked);
  RowChanged(index.row());
  return true;
}

// Child rows return before the check and edit flags are added, matching setData, which refuses
// them.
Qt::ItemFlags TListTreeModel::flags(const QModelIndex& index) const {
  const TListTreeNode* node = NodeAt(index);
  // The empty area below the rows has no valid index; it still accepts drops, so items can be
  // dropped where there is no row.
  if (!node) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags result =
      Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  if (!node->children) result |= Qt::ItemNeverHasChildren;
  if (index.parent().isValid()) return result;
  if (index.column() == 0 && view_.GetNodeCheckState(*node).isValid())
    result |= Qt::ItemIsUserCheckable;
  if (view_.CanEditNode(index.row(), index.column())) result |= Qt::ItemIsEditable;
  return result;
}

QVariant TListTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < columns_.size()) return columns_[section];
  return {};
}

// Sorts row numbers first and moves the nodes afterwards. With texts c, a, b the ascending order_
// is 1, 2, 0, and newRowOf becomes 2, 0, 1: old row 0 is now row 2. Both tables are needed, one to
// gather the nodes and one to redirect the persistent indexes that carry selection and focus.
void TListTreeModel::sort(int column, Qt::SortOrder order) {
  if (nodes_.size() < 2) return;
  std::vector<int> order_(nodes_.size());
  std::iota(order_.begin(), order_.end(), 0);
  std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
    const int c = view_.CompareNodes(nodes_[static_cast<size_t>(a)], nodes_[static_cast<size_t>(b)], column);
    // Descending tests for c > 0 instead of reversing an ascending result, so equal rows keep
    // their present order in both directions.
    return order == Qt::AscendingOrder ? c < 0 : c > 0;
  });
  if (std::is_sorted(order_.begin(), order_.end())) return;  // already in order: nothing moves
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<int> newRowOf(nodes_.size());
  std::vector<TListTreeNode> sorted;
  sorted.reserve(nodes_.size());
  for (size_t i = 0; i < order_.size(); ++i) {
    newRowOf[static_cast<size_t>(order_[i])] = static_cast<int>(i);
    sorted.push_back(std::move(nodes_[static_cast<size_t>(order_[i])]));
  }
  nodes_ = std::move(sorted);
  // Taken after layoutAboutToBeChanged, because views and selection models may create persistent
  // indexes in answer to that signal, and those have to be redirected too.
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  // Child rows keep their indexes: they name their parent's rows, not its position.
  for (const QModelIndex& index : before)
    after << (index.internalPointer()
                  ? index
                  : createIndex(newRowOf[static_cast<size_t>(index.row())], index.column()));
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Both the present rows and the given nodes must already be in this order, since a binary search
// places the nodes and neighbours with the same target form a group. With rows 10, 20, 30 and new
// nodes 5, 15, 17 the targets are 0, 1, 1: the pair goes in at row 1, then 5 at row 0, which
// pushes the pair to 2 and 3. The answer is 0, 2, 3.
std::vector<int> TListTreeModel::MergeSorted(std::vector<TListTreeNode> nodes, int column, Qt::SortOrder order) {
  auto before = [&](const TListTreeNode& a, const TListTreeNode& b) {
    const int c = view_.CompareNodes(a, b, column);
    return order == Qt::AscendingOrder ? c < 0 : c > 0;
  };
  // Where each new node goes among the present rows (after its equals, so that equal rows keep
  // their arrival order).
  std::vector<size_t> at(nodes.size());
  // All targets are found before the first insertion, so they count present rows only.
  for (size_t i = 0; i < nodes.size(); ++i)
    at[i] = static_cast<size_t>(std::upper_bound(nodes_.begin(), nodes_.end(), nodes[i], before) - nodes_.begin());
  std::vector<int> rows(nodes.size());
  // From the last group to the first, so the positions of the groups before stay valid.
  size_t end = nodes.size();
  while (end > 0) {
    size_t begin = end - 1;
    while (begin > 0 && at[begin - 1] == at[end - 1]) --begin;
    const int row = static_cast<int>(at[begin]);
    const int count = static_cast<int>(end - begin);
    beginInsertRows({}, row, row + count - 1);
    nodes_.insert(nodes_.begin() + row, std::make_move_iterator(nodes.begin() + static_cast<std::ptrdiff_t>(begin)),
                  std::make_move_iterator(nodes.begin() + static_cast<std::ptrdiff_t>(end)));
    endInsertRows();
    // Groups after this one moved down by its size.
    for (size_t i = end; i < nodes.size(); ++i) rows[i] += count;
    for (size_t i = begin; i < end; ++i) rows[i] = row + static_cast<int>(i - begin);
    end = begin;
  }
  return rows;
}

QStringList TListTreeModel::mimeTypes() const {
  return {QStringLiteral("application/x-velora-list-drag"), QStringLiteral("text/uri-list"),
          QStringLiteral("text/plain")};
}

// The number of columns may change, which needs a model reset. The nodes are kept, but an attached
// view loses its selection and focus.
void TListTreeModel::SetColumns(const QStringList& captions) {
  beginResetModel();
  columns_ = captions;
  endResetModel();
}

// The row must lie between 0 and the row count; unlike InsertChildNode, nothing is clamped here.
void TListTreeModel::InsertNode(int row, TListTreeNode node) {
  beginInsertRows({}, row, row);
  nodes_.insert(nodes_.begin() + row, std::move(node));
  endInsertRows();
}

void TListTreeModel::RemoveNode(int row) {
  beginRemoveRows({}, row, row);
  nodes_.erase(nodes_.begin() + row);
  endRemoveRows();
}

void TListTreeModel::RemoveNodes(int row, int count) {
  if (count <= 0) return;
  beginRemoveRows({}, row, row + count - 1);
  nodes_.erase(nodes_.begin() + row, nodes_.begin() + row + count);
  endRemoveRows();
}

void TListTreeModel::Clear() {
  beginResetModel();
  nodes_.clear();
  endResetModel();
}

void TListTreeModel::RowChanged(int row) {
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// ---------------------------------------------------------------------------------------------
// TBaseListTreeView

TBaseListTreeView::TBaseListTreeView(QWidget* owner, Ref<IInstanceData> instance)
    : QTreeView(owner), fInstance(std::move(instance)), model_(new TListTreeModel(*this)) {
  setModel(model_);
  // Without an instance or a dispatcher there is no queue. The view can still be bound and filled,
  // but it then hears of no later changes to the list.
  if (IMessageDispatcher* dispatcher = fInstance ? fInstance->GetMessageDispatcher() : nullptr) {
    fMessageQueue = std::make_unique<TVCLMessageQueue>(*dispatcher, QStringLiteral("TBaseListTreeView"));
    fMessageQueue->SetHandlers([this](const Ref<IBaseMessage>& message) { HandleMessage(message); },
                               [this](const Ref<IBaseMessage>& message, int, bool isLast) {
                                 HandleMessageEx(message, isLast);
                               });
  }
  // A flat list: no expand buttons, no lines, whole rows selected, several at once.
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setAutoScroll(true);
  setDropIndicatorShown(true);
  header()->setVisible(true);
  header()->setSectionsClickable(true);
  // A click records column and direction in the view as well as sorting the rows, because the next
  // sync reads them to place new items.
  connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { HeaderClicked(column); });
  // Called from the constructor, so this version runs even when a descendant overrides
  // CreatePopupMenu.
  CreatePopupMenu();
}

TBaseListTreeView::~TBaseListTreeView() {
  // Stop hearing of the list before the rows and the queue go.
  if (fMessageQueue && fList) fMessageQueue->EndObserve(fList);
  fMessageQueue.reset();
}

void TBaseListTreeView::SetList(const Ref<IBaseList>& list) {
  setUpdatesEnabled(false);
  // Repainting is switched on again by a destructor, so an exception while the rows are built does
  // not leave the widget frozen.
  struct TEnd {
    QWidget* w;
    ~TEnd() { w->setUpdatesEnabled(true); }
  } end{this};
  // The old list has to be dropped from the queue before DoSetList replaces fList, as fList is the
  // only thing here that still names it.
  if (fMessageQueue && fList) fMessageQueue->EndObserve(fList);
  model_->Clear();
  // A change noted for the old list must not cause a sync of the new one.
  fSyncPending = false;
  DoSetList(list);
  if (fList) {
    if (fMessageQueue) fMessageQueue->BeginObserve(fList);
    // SyncTreeWithList takes the same lock again inside this scope, so the list's read lock has to
    // allow nesting on one thread.
    TReadLock lock(fList);
    Sync();
  }
}

// Messages of other types do not request a sync, but one that ends the batch still runs a sync
// requested earlier in it. The mark is cleared after Sync, so it stays set if Sync throws.
void TBaseListTreeView::HandleMessageEx(const Ref<IBaseMessage>& message, bool isLast) {
  if (message->GetMessageType() == fListChangeMessage) fSyncPending = true;
  if (isLast && fSyncPending) {
    Sync();
    fSyncPending = false;
  }
}

// The kind is what makes a row take part in the sync. An override that leaves another kind here
// makes the next sync miss the row and add a second one for the same item.
void TBaseListTreeView::InitNodeWithListItem(TListTreeNode& node, const Ref<IInterface>& item,
                                             const Ref<IInterface>& metadata) {
  node.kind = LIST_NODE_ITEM;
  node.item = item;
  node.metadata = metadata;
}

void TBaseListTreeView::Sync() { SyncTreeWithList(); }

bool TBaseListTreeView::IsSorted() const { return sortColumn_ >= 0; }

// Any row number may be asked, including the -1 of CurrentTopRow; out of range is simply false.
bool TBaseListTreeView::IsItemNode(int row) const {
  return row >= 0 && row < model_->rowCount() && model_->Nodes()[static_cast<size_t>(row)].kind == LIST_NODE_ITEM;
}

// Builds two parallel vectors of the shown items and their metadata. With A, B, C in the list and
// B hidden, they hold A, C and the metadata of list positions 0 and 2, so from here on an index is
// not a list position. EndSync still runs under the read lock.
void TBaseListTreeView::SyncTreeWithList() {
  if (!fList) return;
  TReadLock lock(fList);
  std::vector<Ref<IInterface>> items, metadata;
  const int count = fList->GetCount();
  items.reserve(static_cast<size_t>(count));
  metadata.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Ref<IInterface> item = fList->GetListItem(i);
    if (!IsListItemShown(item)) continue;
    items.push_back(std::move(item));
    metadata.push_back(fList->GetListItemMetadata(i));
  }
  if (IsSorted())
    SyncSorted(items, metadata);
  else
    SyncOrdered(items, metadata);
  EndSync();
}

// Rows that stay are not moved, only given fresh metadata; the rest are removed, and items without
// a row are put in order and merged.
void TBaseListTreeView::SyncSorted(const std::vector<Ref<IInterface>>& items,
                                   const std::vector<Ref<IInterface>>& metadata) {
  // Items by identity, so that a large sorted list (the system log) syncs in linear time.
  QHash<const void*, size_t> position;
  position.reserve(static_cast<qsizetype>(items.size()));
  // An item listed twice is stored under its later position. Its first row claims that position,
  // its second row is removed by the kept test, and the earlier position gets a new row below, so
  // the number of rows still comes out right.
  for (size_t i = 0; i < items.size(); ++i) position.insert(ObjectIdentity(items[i].get()), i);
  std::vector<bool> kept(items.size(), false);
  // Rows whose items left the list go, each run of them in one step, from the bottom up.
  std::vector<std::pair<int, int>> runs;
  // Nothing is removed in this pass, so the row numbers in the runs stay comparable. If rows 2, 3
  // and 6 go, the runs are (2, 2) and (6, 1); taking the second out first leaves rows 2 and 3
  // where they were.
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (!IsItemNode(row)) continue;
    TListTreeNode& node = model_->Node(row);
    const auto found = position.constFind(ObjectIdentity(node.item.get()));
    if (found == position.constEnd() || kept[found.value()]) {
      if (!runs.empty() && runs.back().first + runs.back().second == row)
        ++runs.back().second;
      else
        runs.emplace_back(row, 1);
      continue;
    }
    kept[found.value()] = true;
    node.metadata = metadata[found.value()];
  }
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) model_->RemoveNodes(run->first, run->second);

  std::vector<TListTreeNode> added;
  for (size_t i = 0; i < items.size(); ++i) {
    if (kept[i]) continue;
    TListTreeNode node;
    InitNodeWithListItem(node, items[i], metadata[i]);
    added.push_back(std::move(node));
  }
  if (added.empty()) return;
  auto before = [&](const TListTreeNode& a, const TListTreeNode& b) {
    const int c = CompareNodes(a, b, sortColumn_);
    return sortOrder_ == Qt::AscendingOrder ? c < 0 : c > 0;
  };
  // New items mostly arrive in list order, which is often the sort order or its reverse (a log
  // shown newest first): those cost a pass, not a sort.
  if (std::is_sorted(added.begin(), added.end(), before)) {
  } else if (std::is_sorted(added.rbegin(), added.rend(), before) &&
             std::adjacent_find(added.begin(), added.end(), [&](const TListTreeNode& a, const TListTreeNode& b) {
               return CompareNodes(a, b, sortColumn_) == 0;
             }) == added.end()) {
    // Reversing is allowed only without equal neighbours, which it would swap: arrivals 1a, 1b, 2
    // shown descending must become 2, 1a, 1b, while a reversal gives 2, 1b, 1a.
    std::reverse(added.begin(), added.end());
  } else {
    std::stable_sort(added.begin(), added.end(), before);
  }
  model_->MergeSorted(std::move(added), sortColumn_, sortOrder_);
}

// Keeps the rows on a longest common subsequence of the old and new order and deletes or inserts
// the others. If rows A, B, C, D must become A, C, D, B, the common part is A, C, D: only B's row
// is removed and put back at the end, with its selection and focus if it had them.
void TBaseListTreeView::SyncOrdered(const std::vector<Ref<IInterface>>& items,
                                    const std::vector<Ref<IInterface>>& metadata) {
  QItemSelectionModel* selection = selectionModel();
  const int focusedRow = CurrentTopRow();
  // Focus and selection are noted before the first deletion, since a removed row takes both with
  // it.
  const Ref<IInterface> focusedItem =
      IsItemNode(focusedRow) ? model_->Nodes()[static_cast<size_t>(focusedRow)].item : nullptr;
  std::vector<Ref<IInterface>> oldItems, selectedItems, common;
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (!IsItemNode(row)) continue;
    oldItems.push_back(model_->Nodes()[static_cast<size_t>(row)].item);
    if (selection->isRowSelected(row, {})) selectedItems.push_back(oldItems.back());
  }
  LongestCommonSubsequence(oldItems, items, common);
  auto wasSelected = [&](const Ref<IInterface>& item) {
    return std::any_of(selectedItems.begin(), selectedItems.end(),
                       [&](const Ref<IInterface>& x) { return SameObject(x, item); });
  };

  // Deletion: every row whose item is not next in the common sequence goes. A focused row hands
  // the focus to its neighbour first, so the keyboard user stays where he was.
  bool focusMoved = false;
  size_t cursor = 0;
  // The row number advances only past rows that stay; after a removal the next row has slid into
  // the same place.
  for (int row = 0; row < model_->rowCount();) {
    if (!IsItemNode(row)) {
      ++row;
      continue;
    }
    if (cursor < common.size() && SameObject(model_->Nodes()[static_cast<size_t>(row)].item, common[cursor])) {
      ++cursor;
      ++row;
      continue;
    }
    if (CurrentTopRow() == row) {
      // The row below is preferred, the one above serves only for the last row. If the one below
      // has to go as well, it is examined next and hands the focus on in turn.
      const int neighbour = row + 1 < model_->rowCount() ? row + 1 : row - 1;
      // NoUpdate moves the focus without changing which rows are selected.
      selection->setCurrentIndex(neighbour >= 0 ? model_->index(neighbour, 0) : QModelIndex(),
                                 QItemSelectionModel::NoUpdate);
      focusMoved = true;
    }
    model_->RemoveNode(row);
  }

  // Insertion: walk the list and the item rows together; a missing item gets a row before the
  // current one, carrying its earlier selection and focus.
  auto nextItemRow = [&](int row) {
    while (row < model_->rowCount() && !IsItemNode(row)) ++row;
    return row;
  };
  // Rows of other kinds are stepped over, so a new item goes directly before the next item row and
  // behind any group rows in between. With no item row left, it goes at the end.
  int row = nextItemRow(0);
  for (size_t i = 0; i < items.size(); ++i) {
    // After the deletions the item rows are a subsequence of the new items, so one pass without
    // stepping back matches them all.
    if (row < model_->rowCount() && SameObject(model_->Nodes()[static_cast<size_t>(row)].item, items[i])) {
      row = nextItemRow(row + 1);
      continue;
    }
    TListTreeNode node;
    InitNodeWithListItem(node, items[i], metadata[i]);
    model_->InsertNode(row, std::move(node));
    const QModelIndex index = model_->index(row, 0);
    if (wasSelected(items[i])) selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (focusedItem && SameObject(focusedItem, items[i])) {
      selection->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
      focusMoved = false;
    }
    row = nextItemRow(row + 1);
  }

  // Metadata: every row gets its item's present metadata.
  row = nextItemRow(0);
  // The item rows now match the shown items one to one, so the nth item row takes the nth
  // metadata.
  for (size_t i = 0; i < metadata.size() && row < model_->rowCount(); ++i) {
    model_->Node(row).metadata = metadata[i];
    row = nextItemRow(row + 1);
  }

  // The focused item is gone for good: its neighbour is selected in addition to the rows that
  // still are, so the keyboard user has a row to act on.
  if (focusMoved && currentIndex().isValid())
    selection->select(currentIndex(), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

int TBaseListTreeView::CurrentTopRow() const {
  const QModelIndex current = currentIndex();
  return current.isValid() && !current.parent().isValid() ? current.row() : -1;
}

// The selection model promises no order, hence the sort; selected child rows are left out.
std::vector<int> TBaseListTreeView::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows())
    if (!index.parent().isValid()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Throws without a bound list, while a selection of nothing but group rows gives an empty result.
TListItems TBaseListTreeView::GetSelection() {
  if (!fList) ListIsNil();
  TListItems result;
  for (int row : SelectedRows()) {
    if (!IsItemNode(row)) continue;
    const TListTreeNode& node = model_->Nodes()[static_cast<size_t>(row)];
    result.Add(node.item, node.metadata);
  }
  return result;
}

// One list serves the whole deletion: that of the first selected row which has one. Items it does
// not contain, or refuses to delete, stay out of the answer. No row is removed here.
TListItems TBaseListTreeView::DeleteSelected() {
  const TListItems selection = GetSelection();
  TListItems removed;
  Ref<IBaseList> target;
  for (int row : SelectedRows())
    if ((target = GetListOfNode(row))) break;
  if (!target) return removed;
  TUpdateScope update(*target);
  for (int i = 0; i < selection.Count(); ++i) {
    // The position is looked up anew each time because earlier deletions shift it: of two items at
    // 1 and 2, the second is at 1 once the first is gone.
    const int index = target->IndexOf(selection.items[size_t(i)]);
    if (index >= 0 && target->Delete(index))
      removed.Add(selection.items[size_t(i)], selection.metadata[size_t(i)]);
  }
  return removed;
}

// Throws without a bound list, which supplies the kind of the result. Only the items are cloned;
// the metadata references are handed over as they are.
Ref<IBaseList> TBaseListTreeView::CopyOfItems(const TListItems& items) {
  if (!fList) ListIsNil();
  Ref<IBaseList> result = fList->CreateEmpty();
  for (int i = 0; i < items.Count(); ++i) {
    const Ref<IInterface>& item = items.items[size_t(i)];
    // Items that are not serialisable are never taken over by a list; they go in as they are.
    const auto serializable = Supports<ISerializable>(item);
    result->AddWithMetadata(serializable ? Ref<IInterface>(serializable->Clone()) : item,
                            items.metadata[size_t(i)]);
  }
  return result;
}

// Works at any depth, unlike CurrentTopRow, and gives null when the focused row carries no item.
Ref<IInterface> TBaseListTreeView::FocusedListItem() {
  if (const TListTreeNode* node = model_->NodeAt(currentIndex())) return node->item;
  return nullptr;
}

Ref<IInterface> TBaseListTreeView::GetListItemOfNode(int row) const {
  if (row < 0 || row >= model_->rowCount()) return nullptr;
  return model_->Nodes()[static_cast<size_t>(row)].item;
}

int TBaseListTreeView::GetNodeOfListItem(const Ref<IInterface>& item) const {
  for (int row = 0; row < model_->rowCount(); ++row)
    if (IsItemNode(row) && SameObject(model_->Nodes()[static_cast<size_t>(row)].item, item)) return row;
  return -1;
}

// In a list of five, items at positions 4 and 2 plus one that is absent give 2. A null or
// unmatched `items` gives 5, the position after the last item.
int TBaseListTreeView::GetMinIndex(const Ref<IBaseList>& items) {
  if (!fList) return -1;
  int result = fList->GetCount();
  for (int i = 0; items && i < items->GetCount(); ++i) {
    const int index = fList->IndexOf(items->GetListItem(i));
    if (index >= 0 && index < result) result = index;
  }
  return result;
}

// Goes through the row's item to its place in the list, because row numbers differ from list
// positions when the view is sorted or filtered. For an item at position 3, Below gives 4 and the
// other modes give 3. A row without an item, or none at all, gives the end whatever the mode.
bool TBaseListTreeView::GetInsertionPoint(int row, TDropMode mode, Ref<IBaseList>& oList, int& oIndex) {
  oList = fList;
  if (!fList) return false;
  const Ref<IInterface> item = GetListItemOfNode(row);
  oIndex = item ? fList->IndexOf(item) : -1;
  if (oIndex < 0) oIndex = fList->GetCount();
  else if (mode == TDropMode::Below) ++oIndex;
  return true;
}

// With no top-level row focused the row is -1, which GetInsertionPoint turns into the end of the
// list. An override of that method takes effect here too.
bool TBaseListTreeView::GetCurrentInsertionPoint(Ref<IBaseList>& oList, int& oIndex) {
  return GetInsertionPoint(CurrentTopRow(), TDropMode::Above, oList, oIndex);
}

QString TBaseListTreeView::GetNodeText(const TListTreeNode&, int) const { return {}; }

// An override must give a consistent order, with the sign turned round when the rows are swapped:
// the stable sort and the binary search of MergeSorted both depend on it.
int TBaseListTreeView::CompareNodes(const TListTreeNode& a, const TListTreeNode& b, int column) const {
  return StrNatCompare(GetNodeText(a, column), GetNodeText(b, column), false);
}

void TBaseListTreeView::SetSortColumn(int column, Qt::SortOrder order) {
  // Set before Sync is called below, since the sync chooses between sorted and list order by this
  // value.
  sortColumn_ = column;
  sortOrder_ = order;
  header()->setSortIndicatorShown(column >= 0);
  if (column < 0) {
    // Back to the list's order.
    if (fList) {
      // Starting from no rows, Sync simply inserts the shown items in list order. The selection
      // and focus go with the old rows.
      model_->Clear();
      Sync();
    }
    return;
  }
  header()->setSortIndicator(column, order);
  model_->sort(column, order);
}

QString TBaseListTreeView::GetNodeSearchText(int row) const {
  if (row < 0 || row >= model_->rowCount()) return {};
  const int column = currentIndex().isValid() ? currentIndex().column() : 0;
  return GetNodeText(model_->Nodes()[static_cast<size_t>(row)], column);
}

void TBaseListTreeView::keyboardSearch(const QString& search) {
  if (search.isEmpty() || model_->rowCount() == 0) return;
  // Keys typed in quick succession extend the search text; a pause starts a new one.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // The text grows even when nothing matches, so after a mistyped key the search finds nothing
  // until a pause clears it.
  if (now - lastSearchKey_ > QApplication::keyboardInputInterval()) searchText_.clear();
  lastSearchKey_ = now;
  searchText_ += search;
  const QString wanted = searchText_.toUpper();
  // The search begins on the focused row itself, so typing on can stay at a row that still
  // matches. With three rows and the focus on row 2 the order is 2, 0, 1.
  const int start = std::max(0, CurrentTopRow());
  for (int i = 0; i < model_->rowCount(); ++i) {
    const int row = (start + i) % model_->rowCount();
    if (GetNodeSearchText(row).toUpper().startsWith(wanted)) {
      setCurrentIndex(model_->index(row, currentIndex().isValid() ? currentIndex().column() : 0));
      return;
    }
  }
}

// The first click in an unsorted view differs from the stored -1 and so sorts ascending.
void TBaseListTreeView::HeaderClicked(int column) {
  if (column != sortColumn_) {
    sortColumn_ = column;
    sortOrder_ = Qt::AscendingOrder;
  } else {
    sortOrder_ = sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
  }
  header()->setSortIndicatorShown(true);
  header()->setSortIndicator(sortColumn_, sortOrder_);
  model_->sort(sortColumn_, sortOrder_);
}

void TBaseListTreeView::CreatePopupMenu() {
  fPopupMenu = new QMenu(this);
  fPopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  connect(fPopupMenu, &QMenu::aboutToShow, this, [this] { PopupMenuPopup(); });
  fMIDelete = fPopupMenu->addAction(Translate(QStringLiteral("Delete")));
  fMIDelete->setObjectName(QStringLiteral("MIDelete"));
  fMIDelete->setShortcut(QKeySequence(Qt::Key_Delete));
  fMIDelete->setShortcutContext(Qt::WidgetShortcut);
  // The shortcut works only while a widget owning the action has the focus, so the view must own
  // it besides the menu, which is closed most of the time.
  addAction(fMIDelete);
  connect(fMIDelete, &QAction::triggered, this, [this] { DeleteSelectedWithConfirmation(); });
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { fPopupMenu->popup(viewport()->mapToGlobal(at)); });
}

void TBaseListTreeView::PopupMenuPopup() {
  // Set each time the menu is about to show, because the selection and the read-only state may
  // have changed since the last time.
  fMIDelete->setVisible(!fReadOnly);
  fMIDelete->setEnabled(!selectionModel()->selectedRows().isEmpty());
}

void TBaseListTreeView::DeleteSelectedWithConfirmation() {
  // Checked here as well as in the menu, since the Delete key can arrive without the menu having
  // been opened to update its entries.
  if (fReadOnly || !fList || selectionModel()->selectedRows().isEmpty()) return;
  if (fDeleteConfirmation && !ConfirmYesNo(Translate(QStringLiteral("Remove selected items?")))) return;
  DeleteSelected();
}

}  // namespace velora
