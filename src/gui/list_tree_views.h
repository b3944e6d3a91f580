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

}  // namespace velora
