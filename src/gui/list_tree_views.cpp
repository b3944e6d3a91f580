/*
 * Adds layers of behaviour to the basic list view: refreshing single rows on change messages,
 * clipboard and drag-and-drop for lists that can be written as XML, and a view with check boxes
 * for configuration objects. DoSetList casts the bound list to the richer interface each layer
 * needs; the pointer stays null when the list lacks it, and the features that depend on it then do
 * nothing. A drag passes from DropTargetAt, which turns the mouse position into a row and mode, to
 * AcceptsDrop and, on release, to Drop. Moves inside a view run between BeginUpdate and EndUpdate,
 * also when an exception passes through.
 */
#include "gui/list_tree_views.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>

#include "framework/lcs.h"
#include "framework/exception.h"
#include "framework/observable_list.h"
#include "framework/serializable_list.h"
#include "framework/translate.h"
#include "application/config_object.h"

#include <QHeaderView>

namespace velora {

TObservableListTreeView::TObservableListTreeView(QWidget* owner, Ref<IInstanceData> instance)
    : TBaseListTreeView(owner, std::move(instance)) {}

// The cast gives null for a null list or one that is not observable, so nothing of a previously
// bound list is kept and HandleMessage ignores item messages.
void TObservableListTreeView::DoSetList(const Ref<IBaseList>& list) {
  TBaseListTreeView::DoSetList(list);
  fObservableList = std::dynamic_pointer_cast<IObservableList>(list);
}

void TObservableListTreeView::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseListTreeView::HandleMessage(message);
  const QString type = message->GetMessageType();
  if (!fObservableList || (type != fListItemChangeMessage && type != fMetadataChangeMessage)) return;
  // The first data field carries the item's ID, so a message without data cannot be matched to a
  // row.
  if (message->GetDataCount() < 1) return;
  // Held from the lookup to the end of the row update, so the item and its row belong to the same
  // state of the list. Each way out from here has to pass EndRead, which is why the handler
  // catches everything and rethrows.
  fObservableList->BeginRead();
  try {
    const Ref<IInterface> item = fObservableList->FindByID(static_cast<TObjectID>(message->GetData(0).toLongLong()));
    // The item may be gone by the time the message is handled, or have no row in the view; both
    // cases are passed over.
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

// Adds to the menu the base class has already filled and does not call the base version, which
// would be a second run of it.
void TSerializableListTreeView::CreatePopupMenu() {
  if (!fPopupMenu) return;
  // The former first entry is remembered before anything is inserted. Each new entry goes right in
  // front of it, which gives Copy, Cut, Paste, a separator and then the older entries. With an
  // empty menu it is null, and insertAction then appends.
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
  // The actions are added to the view as well as the menu so that their keys work while the menu
  // is closed. WidgetShortcut limits them to the view that has the focus; with a wider context,
  // several such views in one window would compete for Ctrl+C.
  for (QAction* action : {fMICopy, fMICut, fMIPaste}) {
    action->setShortcutContext(Qt::WidgetShortcut);
    addAction(action);
  }
  connect(fMICopy, &QAction::triggered, this, [this] { CopySelection(); });
  connect(fMICut, &QAction::triggered, this, [this] { CutSelection(); });
  connect(fMIPaste, &QAction::triggered, this, [this] { PasteFromClipboard(); });
}

void TSerializableListTreeView::DoSetList(const Ref<IBaseList>& list) {
  TObservableListTreeView::DoSetList(list);
  fSerializableList = std::dynamic_pointer_cast<ISerializableList>(list);
  fClipboardFormat = fSerializableList ? fSerializableList->GetClipboardFormatName() : QString();
}

// Writes the same XML under the list's own format, which pasting into a view looks for, and as
// plain text for other programs. The clipboard must already be open and emptied by the caller.
void TSerializableListTreeView::CopyToClipboard(TClipboardTransaction& clipboard, const Ref<ISerializableList>& list) {
  const QString xml = list->GetXML(true);
  if (!fClipboardFormat.isEmpty()) clipboard.SetWideText(fClipboardFormat, xml);
  clipboard.SetUnicodeText(xml);
}

void TSerializableListTreeView::CopySelection() {
  if (!fSerializableList || SelectedRows().empty()) return;
  const TListItems selected = GetSelection();
  if (selected.Empty()) return;
  // The copy is made before the clipboard is opened, so a selection that cannot be copied leaves
  // the clipboard's former content in place.
  const auto selection = std::dynamic_pointer_cast<ISerializableList>(CopyOfItems(selected));
  if (!selection) return;
  TClipboardTransaction clipboard;
  if (!clipboard.Open()) {
    ShowCannotOpenClipboard();
    return;
  }
  clipboard.Empty();
  CopyToClipboard(clipboard, selection);
  clipboard.Close();
}

void TSerializableListTreeView::CutSelection() {
  if (fReadOnly || !fSerializableList || SelectedRows().empty()) return;
  // The clipboard is taken before anything is removed: when another program holds it, the
  // items stay in the list instead of being lost.
  TClipboardTransaction clipboard;
  if (!clipboard.Open()) {
    ShowCannotOpenClipboard();
    return;
  }
  const TListItems deleted = DeleteSelected();
  // Nothing was removed, so the clipboard is not emptied and keeps what it held.
  if (deleted.Empty()) return;
  // Built from the items DeleteSelected returned and not from the selection, which no longer
  // exists at this point.
  const auto removed = std::dynamic_pointer_cast<ISerializableList>(CopyOfItems(deleted));
  if (!removed) return;
  clipboard.Empty();
  CopyToClipboard(clipboard, removed);
  clipboard.Close();
}

// When the clipboard has nothing usable the result is an empty list of the same kind, not null, so
// callers have to look at the count too.
Ref<ISerializableList> TSerializableListTreeView::ListFromClipboard() {
  if (!fSerializableList) return nullptr;
  Ref<ISerializableList> pasted;
  if (!fClipboardFormat.isEmpty()) pasted = PasteListFromClipboard(fSerializableList);
  return pasted ? pasted : std::dynamic_pointer_cast<ISerializableList>(fSerializableList->CreateEmpty());
}

void TSerializableListTreeView::PasteFromClipboard() {
  if (fReadOnly || !fSerializableList) return;
  const Ref<ISerializableList> pasted = ListFromClipboard();
  Ref<IBaseList> target;
  int index = 0;
  // The insertion point may lie in a list other than fList, so both the insert and ListChanged use
  // the target it returns.
  if (!pasted || pasted->GetCount() == 0 || !GetCurrentInsertionPoint(target, index)) return;
  target->InsertList(index, pasted, true);
  ListChanged(target);
}

void TSerializableListTreeView::InsertDroppedData(const Ref<IBaseList>& target, int index, Qt::KeyboardModifiers,
                                                  const Ref<ISerializableList>& data) {
  target->InsertList(index, data->CloneList(), true);
}

bool TSerializableListTreeView::HasDragData(const QString& iGUID) {
  if (!fSerializableList) return false;
  try {
    return fSerializableList->GetGUID() == iGUID;
  } catch (const Exception&) {
    // A list kind without an interface identifier cannot be asked for by one.
    return false;
  }
}

Ref<ISerializableList> TSerializableListTreeView::GetDragData(const QString& iGUID) {
  // Asking with the wrong identifier is an error of the caller. Drop gets this far only after
  // AcceptsDrop has put the same question through HasDragData.
  if (!HasDragData(iGUID)) throw EMessage(QStringLiteral("Invalid drag data requested"));
  return std::dynamic_pointer_cast<ISerializableList>(CopyOfItems(GetSelection()));
}

// Gives 0 when the dragged rows lie directly in iParent, and -1 when nothing is selected or
// iParent is not the bound list.
int TSerializableListTreeView::GetDragDataLevel(const Ref<ISerializableList>& iParent) {
  // A flat view: the selected rows sit directly in the bound list.
  if (SelectedRows().empty() || !iParent || !SameObject<IInterface>(iParent, fList)) return -1;
  return 0;
}

// The source of a drag from another program is null, and the cast passes that on as null.
ISerializableListDragSource* TSerializableListTreeView::DragSourceOf(QObject* source) {
  return dynamic_cast<ISerializableListDragSource*>(source);
}

bool TSerializableListTreeView::CanStartDrag() const { return !SelectedRows().empty(); }

// Decides in a fixed order: drags from this view, then from views that offer lists, and last
// whatever OnDragOver allows. Without that handler a foreign drag is refused.
bool TSerializableListTreeView::AcceptsDrop(QObject* source, int row, const QMimeData* data) {
  if (fReadOnly) return false;
  if (source == this) {
    // Nothing is dropped onto itself (a flat view has no subtrees).
    if (row < 0) return true;
    // With rows 2 and 4 selected, a drop on row 3 is taken and one on row 4 is not.
    const std::vector<int> selected = SelectedRows();
    return std::find(selected.begin(), selected.end(), row) == selected.end();
  }
  if (ISerializableListDragSource* other = DragSourceOf(source); other && fSerializableList) {
    // A list without an identifier throws when asked for it. That counts as a refusal here, so the
    // exception does not escape into Qt's event handling.
    try {
      return other->HasDragData(fSerializableList->GetGUID());
    } catch (const Exception&) {
      return false;
    }
  }
  return OnDragOver ? OnDragOver(source, row, data) : false;
}

void TSerializableListTreeView::Drop(QObject* source, int row, TDropMode mode, Qt::KeyboardModifiers modifiers,
                                     const QMimeData* data) {
  Ref<IBaseList> target;
  int index = 0;
  if (fReadOnly || !fList || !GetInsertionPoint(row, mode, target, index)) return;
  // DropOwnSelection works out the insertion point again and calls ListChanged itself, so neither
  // is passed on or repeated here.
  if (source == this) {
    DropOwnSelection(row, mode);
    return;
  }
  if (ISerializableListDragSource* other = DragSourceOf(source); other && fSerializableList) {
    const Ref<ISerializableList> dropped = other->GetDragData(fSerializableList->GetGUID());
    InsertDroppedData(target, index, modifiers, dropped);
    ListChanged(target);
    return;
  }
  if (OnDragDrop) OnDragDrop(source, row, mode, data);
}

// The identifier is left empty when the list has none, and the drag still starts. The selection's
// XML goes along as text for targets that know nothing of these lists. The caller receives the
// object; in startDrag the QDrag takes ownership of it.
QMimeData* TSerializableListTreeView::CreateDragData() {
  auto* data = new QMimeData;
  QString guid;
  if (fSerializableList) {
    try {
      guid = fSerializableList->GetGUID();
    } catch (const Exception&) {
    }
  }
  data->setData(QString::fromLatin1(LIST_DRAG_MIME_TYPE), guid.toUtf8());
  if (fSerializableList && !SelectedRows().empty()) {
    if (auto selection = std::dynamic_pointer_cast<ISerializableList>(CopyOfItems(GetSelection())))
      data->setText(selection->GetXML(true));
  }
  return data;
}

void TSerializableListTreeView::DropTargetAt(const QPoint& pos, int& row, TDropMode& mode) const {
  const QModelIndex index = indexAt(pos);
  row = index.isValid() ? index.row() : -1;
  if (row < 0) {
    mode = TDropMode::Nowhere;
    return;
  }
  const QRect rect = visualRect(index);
  // The outer quarters of a row mean above and below, the middle means the row itself. For a row
  // 20 pixels high starting at y = 100 the quarter is 5 and bottom() is 119, so 100 to 104 is
  // above, 105 to 113 on the row and 114 to 119 below. The minimum of 1 keeps both edges reachable
  // in very low rows.
  const int quarter = std::max(1, rect.height() / 4);
  if (pos.y() < rect.top() + quarter)
    mode = TDropMode::Above;
  else if (pos.y() >= rect.bottom() - quarter)
    mode = TDropMode::Below;
  else
    mode = TDropMode::OnNode;
}

void TSerializableListTreeView::startDrag(Qt::DropActions) {
  if (!CanStartDrag()) return;
  // Replaces Qt's own startDrag, which would remove the dragged rows from the model after a
  // completed move.
  auto* drag = new QDrag(this);
  drag->setMimeData(CreateDragData());
  // Moves are done by the dropping view; the source never deletes anything itself.
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

void TSerializableListTreeView::dragEnterEvent(QDragEnterEvent* event) {
  QTreeView::dragEnterEvent(event);
  // Accepted whatever the data is, because Qt sends no move events after a refused enter, and the
  // real decision is made there for each position.
  event->accept();
}

void TSerializableListTreeView::dragMoveEvent(QDragMoveEvent* event) {
  // The tree's own handling places the drop mark; whether the drop is taken is decided here.
  QTreeView::dragMoveEvent(event);
  int row = -1;
  TDropMode mode = TDropMode::Nowhere;
  DropTargetAt(event->position().toPoint(), row, mode);
  if (AcceptsDrop(event->source(), row, event->mimeData())) {
    if (event->source() == this) event->setDropAction(Qt::MoveAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void TSerializableListTreeView::dropEvent(QDropEvent* event) {
  int row = -1;
  TDropMode mode = TDropMode::Nowhere;
  DropTargetAt(event->position().toPoint(), row, mode);
  // Checked again for the place of release, since Drop itself does not ask whether the source
  // fits.
  if (!AcceptsDrop(event->source(), row, event->mimeData())) {
    event->ignore();
    return;
  }
  Drop(event->source(), row, mode, event->modifiers(), event->mimeData());
  // The source is told nothing happened: it must not delete the items it dragged.
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
  // The base dropEvent is not called, so the end of auto-scrolling and of the dragging state, as
  // well as the repaint that clears the drop mark, have to be done here.
  stopAutoScroll();
  setState(NoState);
  viewport()->update();
}

void TSerializableListTreeView::PopupMenuPopup() {
  // The base class prepares its entries first; the lines below then set the three added here. The
  // commands still check fReadOnly themselves, because their keys work without the menu having
  // been opened.
  TObservableListTreeView::PopupMenuPopup();
  const bool selected = !SelectedRows().empty();
  fMICopy->setEnabled(selected && !fClipboardFormat.isEmpty());
  fMICut->setVisible(!fReadOnly);
  fMICut->setEnabled(selected && !fClipboardFormat.isEmpty());
  fMIPaste->setVisible(!fReadOnly);
  fMIPaste->setEnabled(!fReadOnly && !fClipboardFormat.isEmpty() && IsClipboardFormatAvailableEx(fClipboardFormat));
}

// Removes the selected items and puts them back at the drop point. Positions shift with the
// removal, so the place is remembered as a neighbouring object. In A B C D E with A and C selected
// and insertion index 3, the anchor is D; after the removal it sits at 1, and the result is B A C
// D E.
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
    // Used when the anchor is itself among the moved items. With A and C moved to index 2 the
    // anchor C is gone, and the items go in right after B. No fallback is needed for the last
    // index, as the end of the list is then the right place anyway.
    const Ref<IInterface> fallback = index > 0 && index < count - 1 ? list->GetListItem(index - 1) : nullptr;
    const TListItems moved = DeleteSelected();
    int newIndex = -1;
    if (anchor && list->IndexOf(anchor) >= 0)
      newIndex = list->IndexOf(anchor);
    else if (fallback && list->IndexOf(fallback) >= 0)
      newIndex = list->IndexOf(fallback) + 1;
    // No neighbour to go by, as when the insertion point was behind the last item: the items go to
    // the end.
    if (newIndex < 0) newIndex = list->GetCount();
    // Straight back in: the items never belong to another list on the way.
    for (int i = 0; i < moved.Count(); ++i)
      list->InsertWithMetadata(newIndex + i, moved.items[size_t(i)], moved.metadata[size_t(i)]);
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
  // An empty variant makes Qt draw no check box, so items that are not configuration objects
  // appear without one.
  if (!object) return {};
  return object->GetEnabled() ? Qt::Checked : Qt::Unchecked;
}

// The switch is kept in the object alone; GetNodeCheckState reads it back from there.
void TConfigObjectListTreeView::NodeChecked(int row, bool checked) {
  if (auto object = std::dynamic_pointer_cast<IConfigObject>(GetListItemOfNode(row))) object->SetEnabled(checked);
}

// DropObject moves a single object, so a drag with several selected rows is not started.
bool TConfigObjectListTreeView::CanStartDrag() const { return SelectedRows().size() == 1; }

// Narrower than the base class: objects can only be reordered within this view, and OnDragOver is
// not consulted. The row is not checked, since dropping an object on itself just moves it to its
// own place.
bool TConfigObjectListTreeView::AcceptsDrop(QObject* source, int, const QMimeData*) {
  return !fReadOnly && source == this;
}

void TConfigObjectListTreeView::Drop(QObject* source, int row, TDropMode mode, Qt::KeyboardModifiers,
                                     const QMimeData*) {
  if (source == this) DropObject(row, mode);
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
      // A drop outside the rows, or on an item no longer in the list, goes to the end. A drop in
      // the middle of a row counts as above it.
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
