// Descendants of the base list view. The observable view repaints one row when its item or the
// item's metadata changes, without resynchronising the whole list. The serialisable view adds the
// clipboard entries of the popup menu and moving the selected items within its own list by drag
// and drop.
#pragma once

#include <functional>

#include "gui/base_list_tree_view.h"
#include "gui/clipboard.h"

class QMimeData;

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

// The type under which a drag of list rows travels inside the program; the rows themselves come
// from the source view (ISerializableListDragSource), the payload only names the list's kind.
inline constexpr const char* LIST_DRAG_MIME_TYPE = "application/x-velora-list-drag";

class TSerializableListTreeView : public TObservableListTreeView, public virtual ISerializableListDragSource {
 public:
  TSerializableListTreeView(QWidget* owner, Ref<IInstanceData> instance);

  void PopupMenuPopup() override;
  // A drop of this view's own selection at `row` (-1: empty space) in `mode`: the selected items
  // move there, keeping their order; nothing happens when read-only or without a list.
  void DropOwnSelection(int row, TDropMode mode);

  // The clipboard entries. Copy and Cut act on the selection; Paste inserts before the focused
  // row (at the end without one).
  void CopySelection();
  void CutSelection();
  void PasteFromClipboard();
  // The list's XML under its own format and as plain text, in an opened and emptied clipboard.
  virtual void CopyToClipboard(TClipboardTransaction& clipboard, const Ref<ISerializableList>& list);
  // A new list of the bound list's kind, loaded from the clipboard when it offers that kind.
  virtual Ref<ISerializableList> ListFromClipboard();
  // Puts a clone of `data` into `target` at `index`; `modifiers` lets descendants tell copy from
  // move.
  virtual void InsertDroppedData(const Ref<IBaseList>& target, int index, Qt::KeyboardModifiers modifiers,
                                 const Ref<ISerializableList>& data);
  QString ClipboardFormat() const { return fClipboardFormat; }

  // ISerializableListDragSource
  bool HasDragData(const QString& iGUID) override;
  Ref<ISerializableList> GetDragData(const QString& iGUID) override;
  int GetDragDataLevel(const Ref<ISerializableList>& iParent) override;

  // The drag and drop decisions, apart from the events so that they can be asked directly.
  // `source` is the control the drag came from (nullptr: another program).
  virtual bool CanStartDrag() const;
  virtual bool AcceptsDrop(QObject* source, int row, const QMimeData* data);
  virtual void Drop(QObject* source, int row, TDropMode mode, Qt::KeyboardModifiers modifiers, const QMimeData* data);
  // What a drag of the selection carries: the drag marker and the items as text.
  QMimeData* CreateDragData();
  // The row and drop mode under a point of the viewport: the upper and lower quarter of a row
  // drop above and below it, the middle onto it; below the last row is Nowhere.
  void DropTargetAt(const QPoint& pos, int& row, TDropMode& mode) const;

  // Drags and drops that are neither this view's own nor another list view's: forms and
  // descendants accept files and foreign data here.
  std::function<bool(QObject* source, int row, const QMimeData* data)> OnDragOver;
  std::function<void(QObject* source, int row, TDropMode mode, const QMimeData* data)> OnDragDrop;

 protected:
  void CreatePopupMenu() override;
  void DoSetList(const Ref<IBaseList>& list) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // The source control of a drag as a list drag source; nullptr for other sources.
  static ISerializableListDragSource* DragSourceOf(QObject* source);

  Ref<ISerializableList> fSerializableList;
  QString fClipboardFormat;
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
  bool CanStartDrag() const override;
  bool AcceptsDrop(QObject* source, int row, const QMimeData* data) override;
  void Drop(QObject* source, int row, TDropMode mode, Qt::KeyboardModifiers modifiers, const QMimeData* data) override;

 protected:
  virtual void SetupColumns();

  bool fRuntime;
};

}  // namespace velora
