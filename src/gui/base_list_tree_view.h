// The one control through which a list of domain objects is shown as rows: a flat QTreeView over a
// model whose rows hold a reference to a list item and its metadata. The view follows its bound
// list through the list's change messages, which arrive on the GUI thread in batches; one batch
// costs one synchronisation however many changes it carries. The synchronisation keeps the rows of
// items that stayed in the same relative order (with their selection), so a large list that
// changes a little does not flicker or lose its scroll position.
#pragma once

#include <QAbstractItemModel>
#include <QPointer>
#include <QStringList>
#include <QTreeView>
#include <QtGlobal>
#include <memory>
#include <vector>

#include "framework/base_list.h"
#include "framework/instance_data.h"
#include "framework/message.h"

class QAction;
class QMenu;

namespace velora {

class TMessageQueue;
class TBaseListTreeView;

// Items of a list with their metadata, in row order: a plain container. It neither owns the items
// nor takes their lock, so items gathered from a list stay that list's own (a list of the list's
// kind would take them over, and an event list would start a scheduler of its own for them).
struct TListItems {
  std::vector<Ref<IInterface>> items;
  std::vector<Ref<IInterface>> metadata;

  int Count() const { return static_cast<int>(items.size()); }
  bool Empty() const { return items.empty(); }
  void Add(Ref<IInterface> item, Ref<IInterface> itemMetadata) {
    items.push_back(std::move(item));
    metadata.push_back(std::move(itemMetadata));
  }
};

struct TListTreeChildNodes;

// One row: kind 1 shows a list item; other kinds belong to descendants (group or header rows) and
// are left alone by the synchronisation. The base synchronises the top-level rows only; a
// descendant may give rows child rows of its own (the content of a container).
struct TListTreeNode {
  int32_t kind = 0;
  Ref<IInterface> item;
  Ref<IInterface> metadata;
  // A number the row's kind gives a meaning to (the region number of a region row).
  int32_t tag = 0;
  // The rows below this one; none in a flat view.
  std::shared_ptr<TListTreeChildNodes> children;
};

// The child rows of one row. Held on the heap, so that a child row's model index can name the
// rows it belongs to however the rows above are moved.
struct TListTreeChildNodes {
  std::vector<TListTreeNode> nodes;
  // The rows holding the parent row; nullptr when the parent is a top-level row.
  TListTreeChildNodes* up = nullptr;
  // Where the parent row was last found among its siblings.
  mutable size_t parentRowHint = 0;
};

inline constexpr int32_t LIST_NODE_ITEM = 1;

// Where a drop or paste lands relative to a row.
enum class TDropMode { Nowhere, Above, OnNode, Below };

// The rows of a view. Texts come from the view, so descendants shape them by overriding
// GetNodeText; the model only keeps the rows and their order.
class TListTreeModel final : public QAbstractItemModel {
 public:
  explicit TListTreeModel(TBaseListTreeView& view);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order) override;
  // Drops are decided by the view; the model only lets every kind of data over the rows.
  QStringList mimeTypes() const override;
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }

  void SetColumns(const QStringList& captions);
  const std::vector<TListTreeNode>& Nodes() const { return nodes_; }
  TListTreeNode& Node(int row) { return nodes_[static_cast<size_t>(row)]; }
  void InsertNode(int row, TListTreeNode node);
  void RemoveNode(int row);
  // `count` rows from `row` in one step.
  void RemoveNodes(int row, int count);
  // Puts nodes already in sort order into the sorted rows, each group that lands between the same
  // two rows in one insertion; answers the rows the new nodes now have, in the order given.
  std::vector<int> MergeSorted(std::vector<TListTreeNode> nodes, int column, Qt::SortOrder order);
  void Clear();
  // Tells the view that the row's texts (or check state) may have changed.
  void RowChanged(int row);

  // Rows at any depth. The node of an index (nullptr for the root or an index of another model).
  TListTreeNode* NodeAt(const QModelIndex& index);
  const TListTreeNode* NodeAt(const QModelIndex& index) const;
  // The child rows of `parent` (the top-level rows for the root); never nullptr for a valid row.
  const std::vector<TListTreeNode>* ChildNodes(const QModelIndex& parent) const;
  void InsertChildNode(const QModelIndex& parent, int row, TListTreeNode node);
  void RemoveChildNodes(const QModelIndex& parent, int row, int count);
  void IndexChanged(const QModelIndex& index);

 private:
  TBaseListTreeView& view_;
  QStringList columns_;
  std::vector<TListTreeNode> nodes_;
};

class TBaseListTreeView : public QTreeView {
 public:
  TBaseListTreeView(QWidget* owner, Ref<IInstanceData> instance);
  ~TBaseListTreeView() override;

  // Binding clears the rows and builds them from the new list; an empty reference unbinds.
  Ref<IBaseList> GetList() const { return fList; }
  void SetList(const Ref<IBaseList>& list);

  bool ReadOnly() const { return fReadOnly; }
  void SetReadOnly(bool value) { fReadOnly = value; }
  bool DeleteConfirmation() const { return fDeleteConfirmation; }
  void SetDeleteConfirmation(bool value) { fDeleteConfirmation = value; }
  void SetColumns(const QStringList& captions) { model_->SetColumns(captions); }

  TListTreeModel& Model() { return *model_; }
  QMenu* PopupMenu() const { return fPopupMenu; }

  // The selected items with their metadata, in row order.
  TListItems GetSelection();
  // Removes the selected items from their list (each one the list agrees to give up) and answers
  // them; the rows follow when the list's change message arrives.
  TListItems DeleteSelected();
  // A new list of the bound list's kind holding copies of `items` with their metadata: what is
  // written out (clipboard, drag, export). The items themselves stay with their list.
  Ref<IBaseList> CopyOfItems(const TListItems& items);
  Ref<IInterface> FocusedListItem();
  Ref<IInterface> GetListItemOfNode(int row) const;
  // The first item row holding that very object; -1 when none.
  int GetNodeOfListItem(const Ref<IInterface>& item) const;
  // The lowest position in the bound list of any of `items`; the count when none is there; -1
  // without a bound list.
  int GetMinIndex(const Ref<IBaseList>& items);
  // Where items go when put at `row` (-1: no row) in `mode`: the bound list and an index in it.
  virtual bool GetInsertionPoint(int row, TDropMode mode, Ref<IBaseList>& oList, int& oIndex);
  // Before the focused item, or at the end when nothing is focused.
  virtual bool GetCurrentInsertionPoint(Ref<IBaseList>& oList, int& oIndex);
  bool IsSorted() const;
  bool IsItemNode(int row) const;
  // Selected top-level rows in row order.
  std::vector<int> SelectedRows() const;
  // The focused row when it is a top-level row, else -1.
  int CurrentTopRow() const;

  // The row texts; empty in the base.
  virtual QString GetNodeText(const TListTreeNode& node, int column) const;
  // The text of a row at any depth; the node's text in the base.
  virtual QString GetIndexText(const QModelIndex& index, const TListTreeNode& node,
                               int column) const {
    return GetNodeText(node, column);
  }
  virtual QVariant GetNodeCheckState(const TListTreeNode& node) const { return {}; }
  // The row's image in a column (a QIcon, QPixmap or QImage); none in the base.
  virtual QVariant GetNodeImage(const TListTreeNode& node, int column) const { return {}; }
  // The row's tooltip in a column (text a narrow cell cuts off); none in the base.
  virtual QString GetNodeHint(const TListTreeNode& node, int column) const { return {}; }
  // The row's font in a column (a QFont); the view's own in the base.
  virtual QVariant GetNodeFont(const TListTreeNode& node, int column) const { return {}; }
  // The order of two rows in a column (<0, 0, >0): their texts by natural order in the base.
  virtual int CompareNodes(const TListTreeNode& a, const TListTreeNode& b, int column) const;
  // Whether a list item gets a row: a filter of the view leaves the items it hides out of the
  // rows (so that the tree never lays out hidden rows) and resynchronises when it changes.
  virtual bool IsListItemShown(const Ref<IInterface>& item) const { return true; }
  virtual void NodeChecked(int row, bool checked) {}
  // In-place editing of a row's text: whether the cell may be edited, and the text typed into it.
  virtual bool CanEditNode(int row, int column) const { return false; }
  virtual void NodeTextEdited(int row, int column, const QString& text) {}
  // The text incremental search compares: the node's text in the current column.
  virtual QString GetNodeSearchText(int row) const;
  // Keys typed in quick succession: the first row from the focused one whose search text starts
  // with them, without regard to case.
  void keyboardSearch(const QString& search) override;
  // The "Delete" menu entry: asks first when DeleteConfirmation is on.
  void DeleteSelectedWithConfirmation();
  // Updates the menu entries before the menu shows.
  virtual void PopupMenuPopup();

 protected:
  virtual void HandleMessage(const Ref<IBaseMessage>& message) {}
  virtual void HandleMessageEx(const Ref<IBaseMessage>& message, bool isLast);
  virtual void DoSetList(const Ref<IBaseList>& list) { fList = list; }
  virtual void InitNodeWithListItem(TListTreeNode& node, const Ref<IInterface>& item,
                                    const Ref<IInterface>& metadata);
  virtual void CreatePopupMenu();
  // Brings the rows in line with the bound list.
  virtual void Sync();
  // The list the row's item belongs to (descendants showing nested lists answer the inner list).
  virtual Ref<IBaseList> GetListOfNode(int row) { return fList; }
  // After items were put into `list` by paste or drop.
  virtual void ListChanged(const Ref<IBaseList>& list) {}
  virtual void EndSync() {}

  Ref<IInstanceData> fInstance;
  std::unique_ptr<TMessageQueue> fMessageQueue;
  QString fListChangeMessage = QStringLiteral("LIST_CHANGE");
  Ref<IBaseList> fList;
  QMenu* fPopupMenu = nullptr;
  QAction* fMIDelete = nullptr;
  bool fReadOnly = false;
  bool fDeleteConfirmation = false;
  bool fSyncPending = false;

 private:
  void SyncTreeWithList();
  void SyncSorted(const std::vector<Ref<IInterface>>& items, const std::vector<Ref<IInterface>>& metadata);
  void SyncOrdered(const std::vector<Ref<IInterface>>& items, const std::vector<Ref<IInterface>>& metadata);
  void HeaderClicked(int column);

 public:
  // A click on a column header: a new column sorts ascending, the sort column again reverses.
  void SortByColumn(int column) { HeaderClicked(column); }
  // Sorts by `column` in `order` (-1: unsorted, the list's order) and keeps new rows sorted.
  void SetSortColumn(int column, Qt::SortOrder order);
  int SortColumn() const { return sortColumn_; }
  Qt::SortOrder SortOrder() const { return sortOrder_; }

 private:

  TListTreeModel* model_;
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  QString searchText_;
  qint64 lastSearchKey_ = 0;
};

}  // namespace velora
