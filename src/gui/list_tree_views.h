// Descendants of the base list view. The observable view repaints one row when its item or the
// item's metadata changes, without resynchronising the whole list. The serialisable view adds the
// clipboard entries of the popup menu and moving the selected items within its own list by drag
// and drop.
#pragma once

#include "gui/base_list_tree_view.h"

namespace velora {

class IObservableList;
class ISerializableList;

class TObservableListTreeView : public TBaseListTreeView {
 public:
  TObservableListTreeView(QWidget* owner, Ref<IInstanceData> instance);

 protected:
  void DoSetList(const Ref<IBaseList>& list) override;
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  // Repaints the row.
  virtual void ItemChanged(const Ref<IInterface>& item, int row);
  virtual void MetadataChanged(const Ref<IInterface>& item, int row) {}

  Ref<IObservableList> fObservableList;
  QString fListItemChangeMessage = QStringLiteral("LIST_ITEMCHANGE");
  QString fMetadataChangeMessage = QStringLiteral("LIST_METADATACHANGE");
};

class TSerializableListTreeView : public TObservableListTreeView {
 public:
  TSerializableListTreeView(QWidget* owner, Ref<IInstanceData> instance);

  void PopupMenuPopup() override;
  // A drop of this view's own selection at `row` (-1: empty space) in `mode`: the selected items
  // move there, keeping their order; nothing happens when read-only or without a list.
  void DropOwnSelection(int row, TDropMode mode);

 protected:
  void CreatePopupMenu() override;

  QAction* fMICopy = nullptr;
  QAction* fMICut = nullptr;
  QAction* fMIPaste = nullptr;
};

// One check-box row per configuration object, captioned by the object; the check box is the
// object's Enabled switch. Rows are reordered by dragging a single object within the view.
class TConfigObjectListTreeView : public TSerializableListTreeView {
 public:
  TConfigObjectListTreeView(QWidget* owner, Ref<IInstanceData> instance, bool runtime);

  QString GetNodeText(const TListTreeNode& node, int column) const override;
  QVariant GetNodeCheckState(const TListTreeNode& node) const override;
  void NodeChecked(int row, bool checked) override;
  // The single selected object moves before the drop row (above or on it), after it (below), or
  // to the end (no row); nothing happens when it left the list meanwhile.
  void DropObject(int row, TDropMode mode);
  bool Runtime() const { return fRuntime; }

 protected:
  virtual void SetupColumns();

  bool fRuntime;
};

}  // namespace velora
