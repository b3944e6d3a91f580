#include "gui/list_tree_views.h"

#include <QMenu>

#include "framework/lcs.h"
#include "framework/observable_list.h"
#include "framework/translate.h"
#include "application/config_object.h"

#include <QHeaderView>

namespace velora {

TObservableListTreeView::TObservableListTreeView(QWidget* owner, Ref<IInstanceData> instance)
    : TBaseListTreeView(owner, std::move(instance)) {}

void TObservableListTreeView::DoSetList(const Ref<IBaseList>& list) {
  TBaseListTreeView::DoSetList(list);
  fObservableList = std::dynamic_pointer_cast<IObservableList>(list);
}

void TObservableListTreeView::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseListTreeView::HandleMessage(message);
  const QString type = message->GetMessageType();
  if (!fObservableList || (type != fListItemChangeMessage && type != fMetadataChangeMessage)) return;
  if (message->GetDataCount() < 1) return;
  fObservableList->BeginRead();
  try {
    const Ref<IInterface> item = fObservableList->FindByID(static_cast<TObjectID>(message->GetData(0).toLongLong()));
    if (item) {
      const int row = GetNodeOfListItem(item);
      if (row >= 0) {
        if (type == fListItemChangeMessage)
          ItemChanged(item, row);
        else
          MetadataChanged(item, row);
      }
    }
  } catch (...) {
    fObservableList->EndRead();
    throw;
  }
  fObservableList->EndRead();
}

void TObservableListTreeView::ItemChanged(const Ref<IInterface>&, int row) { Model().RowChanged(row); }

TSerializableListTreeView::TSerializableListTreeView(QWidget* owner, Ref<IInstanceData> instance)
    : TObservableListTreeView(owner, std::move(instance)) {
  setDragEnabled(true);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  // CreatePopupMenu ran in the base constructor, before this class's override existed.
  CreatePopupMenu();
}

void TSerializableListTreeView::CreatePopupMenu() {
  if (!fPopupMenu) return;
  QAction* first = fPopupMenu->actions().isEmpty() ? nullptr : fPopupMenu->actions().first();
  auto add = [&](const QString& caption, const QString& name, QKeySequence key) {
    auto* action = new QAction(Translate(caption), fPopupMenu);
    action->setObjectName(name);
    action->setShortcut(key);
    fPopupMenu->insertAction(first, action);
    return action;
  };
  fMICopy = add(QStringLiteral("Copy"), QStringLiteral("MICopy"), QKeySequence(Qt::CTRL | Qt::Key_C));
  fMICut = add(QStringLiteral("Cut"), QStringLiteral("MICut"), QKeySequence(Qt::CTRL | Qt::Key_X));
  fMIPaste = add(QStringLiteral("Paste"), QStringLiteral("MIPaste"), QKeySequence(Qt::CTRL | Qt::Key_V));
  fPopupMenu->insertSeparator(first);
}

void TSerializableListTreeView::PopupMenuPopup() {
  TObservableListTreeView::PopupMenuPopup();
  const bool selected = !SelectedRows().empty();
  fMICopy->setEnabled(selected);
  fMICut->setVisible(!fReadOnly);
  fMICut->setEnabled(selected);
  fMIPaste->setVisible(!fReadOnly);
}

void TSerializableListTreeView::DropOwnSelection(int row, TDropMode mode) {
  Ref<IBaseList> list;
  int index = 0;
  if (fReadOnly || !fList || !GetInsertionPoint(row, mode, list, index)) return;
  list->BeginUpdate();
  try {
    // The items around the insertion point survive the removal of the moved ones only when they
    // are not moved themselves; the anchor says where the moved items go back in.
    const int count = list->GetCount();
    const Ref<IInterface> anchor = index < count ? list->GetListItem(index) : nullptr;
    const Ref<IInterface> fallback = index > 0 && index < count - 1 ? list->GetListItem(index - 1) : nullptr;
    const Ref<IBaseList> moved = DeleteSelected();
    int newIndex = -1;
    if (anchor && list->IndexOf(anchor) >= 0)
      newIndex = list->IndexOf(anchor);
    else if (fallback && list->IndexOf(fallback) >= 0)
      newIndex = list->IndexOf(fallback) + 1;
    if (newIndex < 0)
      list->Append(moved, true);
    else
      list->InsertList(newIndex, moved, true);
  } catch (...) {
    list->EndUpdate();
    throw;
  }
  list->EndUpdate();
  ListChanged(list);
}

TConfigObjectListTreeView::TConfigObjectListTreeView(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TSerializableListTreeView(owner, std::move(instance)), fRuntime(runtime) {
  SetupColumns();
}

void TConfigObjectListTreeView::SetupColumns() { header()->setVisible(false); }

QString TConfigObjectListTreeView::GetNodeText(const TListTreeNode& node, int) const {
  auto object = std::dynamic_pointer_cast<IConfigObject>(node.item);
  return object ? object->GetCaption() : QString();
}

QVariant TConfigObjectListTreeView::GetNodeCheckState(const TListTreeNode& node) const {
  // Read at every paint, so a change of the switch made elsewhere shows with the row's repaint.
  auto object = std::dynamic_pointer_cast<IConfigObject>(node.item);
  if (!object) return {};
  return object->GetEnabled() ? Qt::Checked : Qt::Unchecked;
}

void TConfigObjectListTreeView::NodeChecked(int row, bool checked) {
  if (auto object = std::dynamic_pointer_cast<IConfigObject>(GetListItemOfNode(row))) object->SetEnabled(checked);
}

void TConfigObjectListTreeView::DropObject(int row, TDropMode mode) {
  const std::vector<int> selected = SelectedRows();
  if (fReadOnly || !fList || selected.size() != 1) return;
  const Ref<IInterface> dragged = GetListItemOfNode(selected.front());
  fList->BeginUpdate();
  try {
    const int from = fList->IndexOf(dragged);
    if (from >= 0) {
      const Ref<IInterface> target = GetListItemOfNode(row);
      int at = target ? fList->IndexOf(target) : -1;
      if (at < 0)
        at = fList->GetCount();
      else if (mode == TDropMode::Below)
        ++at;
      // The insertion point counts the dragged object itself; Move counts without it.
      fList->Move(from, at > from ? at - 1 : at);
    }
  } catch (...) {
    fList->EndUpdate();
    throw;
  }
  fList->EndUpdate();
}

}  // namespace velora
