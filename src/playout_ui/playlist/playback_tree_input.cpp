// The playlist view's direct input: clicks on the icon and the Link cell, Space and Escape, moving
// rows by dragging, drops from other views and other programs, and the clipboard. Everything
// changes the playlists through their own operations; the rows follow by the change messages.
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <optional>

#include "application/external_code.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "editors/item/edit_playlist_item_form.h"
#include "framework/conversions.h"
#include "framework/lcs.h"
#include "framework/translate.h"
#include "framework/update_object.h"
#include "framework/xml_document.h"
#include "gui/gui_instance.h"
#include "gui/list_tree_views.h"
#include "gui/playlist_routines.h"
#include "model/container_items.h"
#include "model/item_helpers.h"
#include "model/region_container.h"
#include "playout/playback_control.h"
#include "playout/player_control.h"
#include "playout_ui/playlist/playback_tree_view.h"

namespace velora {

namespace {

// Names the format for both the clipboard and drops from other programs. Writer and reader must
// use the same text, or the data is not recognised.
const QString kPlaylistFormatName = QStringLiteral("Velora Playlist");

// Puts the items back to the normal state before they enter a playlist again. Items without
// metadata are skipped.
void ResetStates(const Ref<IPlaylist>& list) {
  for (int i = 0; i < list->GetCount(); ++i)
    if (Ref<IPlaylistItemMetadata> metadata = list->GetMetadata(i))
      metadata->SetState(pisNormal);
}

}  // namespace

QString TPlaybackTreeView::ClipboardFormat() const { return kPlaylistFormatName; }

// --- drop targets ----------------------------------------------------------------------------

bool TPlaybackTreeView::GetDropTarget(TPlaylistNode* node, TDropMode mode, int& oIndex,
                                      Ref<IBaseList>& oList) {
  // A refused target leaves the caller with a null list and index -1, since the outputs are filled
  // only on the paths that return true.
  oList = nullptr;
  oIndex = -1;
  if (!fPlaybackControl) return false;
  // A drop outside the rows appends to the playback control itself.
  if (!node) {
    oList = fPlaybackControl;
    oIndex = fPlaybackControl->GetCount();
    return true;
  }
  switch (node->NodeType) {
    case TPlaylistNodeType::ntRegion: {
      // A region row takes items only into its own content, at the end. A drop above it has no
      // target, and the same holds for an insertion point asked with the mode Above.
      if (mode != TDropMode::OnNode && mode != TDropMode::Below) return false;
      auto regions = node->Parent ? std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(
                                        node->Parent->Item)
                                  : nullptr;
      if (!regions) return false;
      // The region row carries the number of its region in ExtData; the content itself belongs to
      // the parent row's item.
      Ref<IPlaylist> content = regions->GetContent(uint8_t(node->ExtData));
      if (!content) return false;
      oList = content;
      oIndex = content->GetCount();
      return true;
    }
    // Items dropped on an underrun row go in front of the item it stands for, whatever the drop
    // mode. If the playback control does not hold that item, they go to the end.
    case TPlaylistNodeType::ntUnderrun:
      oList = fPlaybackControl;
      oIndex = fPlaybackControl->IndexOf(node->Item);
      if (oIndex < 0) oIndex = fPlaybackControl->GetCount();
      return true;
    case TPlaylistNodeType::ntItem:
      break;
  }
  auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(node->Item);
  // Dropping onto a container appends to its content only while containers can be expanded.
  // Otherwise the code below treats OnNode like Above and inserts in front of the container.
  if (container && mode == TDropMode::OnNode && fOptions.Contains(plgoExpandContainers)) {
    oList = container->GetPlaylist();
    oIndex = oList->GetCount();
    return true;
  }
  // Below an expanded container the next visible row is its first child, so the drop goes to
  // position 0 inside it. Below a collapsed one it goes behind the container, in the parent list.
  if (container && mode == TDropMode::Below && isExpanded(model_->IndexOf(node))) {
    oList = container->GetPlaylist();
    oIndex = 0;
    return true;
  }
  // A node whose parent list cannot be determined counts as no target; the exception must not
  // leave a drag or paste.
  try {
    oList = GetParentList(node);
  } catch (const Exception&) {
    oList = nullptr;
  }
  if (!oList) return false;
  // For an item at index 3, Above and OnNode give 3 and Below gives 4. An item its list does not
  // know leads to the end of the list.
  oIndex = oList->IndexOf(node->Item);
  if (oIndex < 0)
    oIndex = oList->GetCount();
  else if (mode == TDropMode::Below)
    ++oIndex;
  return true;
}

bool TPlaybackTreeView::GetCurrentInsertionPoint(Ref<IBaseList>& oList, int& oIndex) {
  // New items go in front of the focused row, or to the end of the playback control when no row
  // has the focus.
  return GetDropTarget(FocusedNode(), TDropMode::Above, oIndex, oList);
}

void TPlaybackTreeView::DropTargetAt(const QPoint& pos, TPlaylistNode*& oNode,
                                     TDropMode& oMode) const {
  const QModelIndex index = indexAt(pos);
  oNode = index.isValid() ? model_->NodeOf(index) : nullptr;
  if (!oNode) {
    oMode = TDropMode::Nowhere;
    return;
  }
  const QRect rect = visualRect(index);
  // The upper and lower quarters of a row mean Above and Below, the middle means OnNode. For a row
  // 20 pixels high starting at y 100, the quarter is 5: 100 to 104 is Above, 105 to 113 OnNode,
  // 114 to 119 Below. The minimum of 1 keeps both edges reachable on very low rows.
  const int quarter = std::max(1, rect.height() / 4);
  if (pos.y() < rect.top() + quarter)
    oMode = TDropMode::Above;
  else if (pos.y() >= rect.bottom() - quarter)
    oMode = TDropMode::Below;
  else
    oMode = TDropMode::OnNode;
}

bool TPlaybackTreeView::CanAcceptDrop(QObject* source, TPlaylistNode* target) {
  if (source == this) {
    if (!target) return true;
    // Nothing goes onto a dragged row or into a dragged container.
    for (const TPlaylistNode* node = target; node && node != model_->Root(); node = node->Parent)
      if (selectionModel()->isSelected(model_->IndexOf(node))) return false;
    return true;
  }
  // Another view must be able to deliver a playlist. An exception while asking counts as a
  // refusal.
  if (auto* other = dynamic_cast<ISerializableListDragSource*>(source)) {
    try {
      return other->HasDragData(QString::fromLatin1(IPlaylist::IID));
    } catch (const std::exception&) {
      return false;
    }
  }
  // Other sources, including a null one for a drag from another program, pass here; DropOn looks
  // at the data itself and inserts nothing if it finds no playlist or files.
  return true;
}

// --- dropping --------------------------------------------------------------------------------

void TPlaybackTreeView::DropOn(QObject* source, TPlaylistNode* target, TDropMode mode,
                               Qt::KeyboardModifiers modifiers, const QMimeData* data) {
  int index = -1;
  Ref<IBaseList> list;
  if (!GetDropTarget(target, mode, index, list)) return;
  // Set only if the target is the playback control itself, not the content of a container or
  // region. Only there does a next index exist to decide about resetting states.
  auto control = std::dynamic_pointer_cast<IPlaybackControl>(list);
  const bool asContainer = modifiers.testFlag(Qt::ShiftModifier);
  if (source == this) {
    // One update bracket around the delete and the insert: the engine sees one change.
    std::optional<TUpdateScope> update;
    if (auto updateObject = std::dynamic_pointer_cast<IUpdateObject>(list)) update.emplace(*updateObject);
    const int count = list->GetCount();
    // Deleting the dragged rows shifts the indexes, so the place is remembered by its neighbours.
    // With A B C D and A dragged above D, the index is 3; after the delete D is found at 2, and
    // the insert gives B C A D.
    Ref<IInterface> atTarget = index < count ? list->GetListItem(index) : nullptr;
    Ref<IInterface> beforeTarget =
        index > 0 && index < count - 1 ? list->GetListItem(index - 1) : nullptr;
    Ref<IPlaylist> moved = DeleteSelectedItems();
    int newIndex = atTarget ? list->IndexOf(atTarget) : -1;
    // The item at the target may itself have been dragged away. With A B C D and B dropped below
    // A, B is gone after the delete, so the place is found behind A, at 1. If no neighbour is
    // left, -1 stands and the items are appended.
    if (atTarget && newIndex < 0 && beforeTarget) {
      newIndex = list->IndexOf(beforeTarget);
      if (newIndex >= 0) ++newIndex;
    }
    // With automatic recycling, items landing at or behind the next index become normal again, and
    // appended ones count as behind it. Items placed earlier keep their state. The next index is
    // read after the delete, so that it fits newIndex.
    if (fOptions.Contains(plgoAutoRecycle) && control &&
        (newIndex < 0 || newIndex >= control->GetNextIndex()))
      ResetStates(moved);
    if (newIndex < 0)
      list->Append(moved, true);
    else
      list->InsertList(newIndex, moved, true);
    return;
  }
  // The other view hands over its playlist directly, and InsertDroppedList clones it, so the
  // source keeps its own items.
  if (auto* other = dynamic_cast<ISerializableListDragSource*>(source)) {
    auto dropped = std::dynamic_pointer_cast<IPlaylist>(
        other->GetDragData(QString::fromLatin1(IPlaylist::IID)));
    if (dropped) InsertDroppedList(list, index, dropped, asContainer);
    return;
  }
  if (!data) return;
  // Outside data: a playlist from another program, or files.
  Ref<IPlaylist> dropped;
  // The playlist format is tried before file addresses, so data offering both is taken as a
  // playlist.
  const QString mime = ClipboardMimeType(kPlaylistFormatName);
  if (data->hasFormat(mime)) {
    dropped = FactoryOf(fInstance).CreatePlaylist();
    dropped->LoadFromXML(
        CreateXMLDocFromXML(WideTextFromPayload(data->data(mime)))->GetDocumentElement());
    // Actions the items would run come in only with the operator's consent.
    ApproveFileActions(fInstance, Tr("a playlist dropped from another program"),
                       PlaylistActionLists(dropped));
  } else if (data->hasUrls()) {
    dropped = DropFilesIntoPlaylist(fInstance, data, kAllFileImportTasks);
  }
  // An import that yielded nothing leaves the target list untouched.
  if (dropped && dropped->GetCount() > 0) InsertDroppedList(list, index, dropped, asContainer);
}

// Inserts a clone of the dropped list, either item by item or, with Shift held, wrapped in one
// container.
void TPlaybackTreeView::InsertDroppedList(const Ref<IBaseList>& target, int index,
                                          const Ref<IPlaylist>& dropped, bool asContainer) {
  if (!target || !dropped) return;
  if (asContainer) {
    auto copy = std::dynamic_pointer_cast<IPlaylist>(dropped->CloneList());
    // InsertList takes a list, so the single container travels in a temporary playlist.
    Ref<IPlaylist> wrapper = FactoryOf(fInstance).CreateTemporaryPlaylist();
    wrapper->Add(CreateContainerFromPlaylist(fInstance, copy, true));
    target->InsertList(index, wrapper, true);
    return;
  }
  auto copy = std::dynamic_pointer_cast<IPlaylist>(dropped->CloneList());
  if (!copy) return;
  auto control = std::dynamic_pointer_cast<IPlaybackControl>(target);
  // The same recycling rule as for moves inside the view. Nothing was removed here, so the index
  // still fits the list.
  if (fOptions.Contains(plgoAutoRecycle) && control && index >= control->GetNextIndex())
    ResetStates(copy);
  target->InsertList(index, copy, true);
}

// --- the drag source -------------------------------------------------------------------------

bool TPlaybackTreeView::HasDragData(const QString& iGUID) {
  // Compares the parsed identifiers rather than the texts, so letter case and braces make no
  // difference.
  return CompareGUIDs(QUuid::fromString(iGUID), QUuid::fromString(QLatin1String(IPlaylist::IID)));
}

Ref<ISerializableList> TPlaybackTreeView::GetDragData(const QString& iGUID) {
  // Callers have to ask HasDragData first; another type is an error here, not an empty result.
  if (!HasDragData(iGUID)) throw Exception(QStringLiteral("Invalid data type"));
  return GetSelection();
}

// Tells how many levels the first selected row lies below the given list: 0 if the list holds the
// row directly, 1 if it holds the row's container, and so on. The result is -1 without a selection
// or if the list is not among the row's parents.
int TPlaybackTreeView::GetDragDataLevel(const Ref<ISerializableList>& iParent) {
  const std::vector<TPlaylistNode*> nodes = SelectedNodes();
  if (nodes.empty()) return -1;
  int level = 0;
  for (const TPlaylistNode* node = nodes.front(); node && node != model_->Root();
       node = node->Parent, ++level) {
    Ref<IBaseList> list;
    // A level without a parent list is passed over, and the search goes on further up.
    try {
      list = GetParentList(node);
    } catch (const Exception&) {
    }
    if (list && iParent && SameObject<IInterface>(list, iParent)) return level;
  }
  return -1;
}

void TPlaybackTreeView::startDrag(Qt::DropActions) {
  bool items = false;
  // Region and underrun rows alone start no drag; at least one real item must be selected.
  for (TPlaylistNode* node : SelectedNodes())
    items = items || node->NodeType == TPlaylistNodeType::ntItem;
  if (!items) return;
  auto* drag = new QDrag(this);
  auto* data = new QMimeData;
  // The drag data carries only the type identifier. The items are fetched from the source view at
  // the drop, through GetDragData or, within the same view, DeleteSelectedItems.
  data->setData(QString::fromLatin1(LIST_DRAG_MIME_TYPE), QByteArray(IPlaylist::IID));
  drag->setMimeData(data);
  // Runs until the drag ends. The result is not needed, because DropOn removes moved rows itself.
  // Qt disposes of the drag object, which owns the data.
  drag->exec(Qt::MoveAction, Qt::MoveAction);
}

void TPlaybackTreeView::dragEnterEvent(QDragEnterEvent* event) {
  QTreeView::dragEnterEvent(event);
  // Always taken, so that the moves that follow are offered.
  event->accept();
}

void TPlaybackTreeView::dragMoveEvent(QDragMoveEvent* event) {
  // The tree places the drop mark; whether the drop is taken is decided here.
  QTreeView::dragMoveEvent(event);
  TPlaylistNode* node = nullptr;
  TDropMode mode = TDropMode::Nowhere;
  DropTargetAt(event->position().toPoint(), node, mode);
  if (CanAcceptDrop(event->source(), node)) {
    // The cursor shows a move within this view and a copy for anything from outside, matching what
    // DropOn does.
    event->setDropAction(event->source() == this ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void TPlaybackTreeView::dropEvent(QDropEvent* event) {
  TPlaylistNode* node = nullptr;
  TDropMode mode = TDropMode::Nowhere;
  DropTargetAt(event->position().toPoint(), node, mode);
  // The base class handler is not called, so its clean-up is done here: auto-scrolling ends, the
  // dragging state is left and the repaint removes the drop mark.
  stopAutoScroll();
  setState(NoState);
  viewport()->update();
  if (!CanAcceptDrop(event->source(), node)) {
    event->ignore();
    return;
  }
  // The source is told nothing happened: it never deletes on its side.
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
  DropOn(event->source(), node, mode, event->modifiers(), event->mimeData());
}

// --- clipboard -------------------------------------------------------------------------------

void TPlaybackTreeView::CopySelection() { CopyListToClipboard(GetSelection()); }

bool TPlaybackTreeView::CutSelection() {
  // The delete is handed over as a callback, so the clipboard routine decides when it runs.
  return CutListToClipboard(GetSelection(), [this] { DeleteSelectedItems(); });
}

void TPlaybackTreeView::PasteFromClipboard() {
  TClipboardTransaction clipboard;
  if (!clipboard.Open()) {
    ShowCannotOpenClipboard();
    return;
  }
  int index = -1;
  Ref<IBaseList> target;
  // The place is determined before reading the clipboard; without a target nothing is read or
  // imported.
  if (!GetDropTarget(FocusedNode(), TDropMode::Above, index, target)) return;
  Ref<IPlaylist> pasted;
  if (IsClipboardFormatAvailableEx(kPlaylistFormatName)) {
    pasted = FactoryOf(fInstance).CreateTemporaryPlaylist();
    pasted->LoadFromXML(GetClipboardXML(kPlaylistFormatName)->GetDocumentElement());
    ApproveFileActions(fInstance, Tr("the clipboard"), PlaylistActionLists(pasted));
  } else if (ClipboardHasFiles()) {
    const QStringList files = GetClipboardFiles();
    // The import may show a progress window; the clipboard is not needed meanwhile.
    clipboard.Close();
    pasted = FilesToPlaylist(fInstance, files, kAllFileImportTasks);
  }
  // The pasted list was created just for this paste, so it goes in without the clone that a drop
  // from another view needs.
  if (pasted && pasted->GetCount() > 0) target->InsertList(index, pasted, true);
}

// --- clicks and keys -------------------------------------------------------------------------

void TPlaybackTreeView::HandleClick(const QPoint& pos) {
  const QModelIndex index = indexAt(pos);
  TPlaylistNode* node = index.isValid() ? model_->NodeOf(index) : nullptr;
  if (!node || node->NodeType != TPlaylistNodeType::ntItem || !node->Item) return;
  auto* services = dynamic_cast<IInstanceServices*>(fInstance.get());
  // A click on the icon toggles the item's editing, provided that the instance has the feature and
  // both options are on. It returns at once, so the click cannot also change the link.
  if (services && services->GetFeatures().Contains(vfExtraPFL) &&
      fOptions.Contains(plgoIcons) && fOptions.Contains(plgoIconClickPFL) &&
      !node->IconRect.isNull() && node->IconRect.contains(pos)) {
    bool endMon = false;
    Ref<IPlaylistItemMetadata> metadata = MetadataAndEndMon(node->Item, endMon);
    ToggleEditPlaylistItem(this, fInstance, node->Item, endMon, metadata);
    return;
  }
  // Only top-level rows can be linked by a click, and only while the Link column is shown.
  if (node->Parent != model_->Root() || header()->isSectionHidden(colLink)) return;
  const int left = header()->sectionViewportPosition(colLink);
  // The cell reaches from its left edge up to but not including its right edge: with left 200 and
  // width 30, x from 200 to 229 counts.
  if (pos.x() >= left && pos.x() < left + header()->sectionSize(colLink)) {
    // The options are changed in a local copy and take effect only through SetOptions.
    TPlaylistItemOptions options = node->Item->GetOptions();
    if (options.Contains(pioLinked))
      options.Exclude(pioLinked);
    else
      options.Include(pioLinked);
    node->Item->SetOptions(options);
  }
}

// Returns the item's metadata and reports whether one of the players is playing it right now. An
// item without a player, or loaded but not playing, gives false.
Ref<IPlaylistItemMetadata> TPlaybackTreeView::MetadataAndEndMon(const Ref<IPlaylistItem>& item,
                                                                bool& oEndMon) {
  oEndMon = false;
  if (!item || !fPlaybackControl) return nullptr;
  if (Ref<TPlaybackControl> control = Control()) {
    const int player = control->GetPlayerOfItem(item);
    oEndMon = player >= 0 && control->GetPlayer(player)->GetState() == psPlaying;
  }
  return fPlaybackControl->GetMetadataOfItem(item);
}

void TPlaybackTreeView::keyPressEvent(QKeyEvent* event) {
  // Space is consumed even when its option is off, so the tree does not react to it either. With a
  // modifier it goes to the tree as usual.
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    if (fOptions.Contains(plgoSpacebarAutomationNext) && fPlaybackControl)
      fPlaybackControl->AutomationNext();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // Stopping the automation takes precedence over breaking it when both options are on. As with
    // Space, the key is consumed even if neither applies.
    if (fOptions.Contains(plgoEscapeAutomationStop) && fPlaybackControl)
      fPlaybackControl->AutomationStop();
    else if (fOptions.Contains(plgoEscapeAutomationBreak))
      if (Ref<TPlaybackControl> control = Control()) control->AutomationBreak();
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

}  // namespace velora
