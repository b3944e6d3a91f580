// The plain text view of a playlist that every window but the playout's own playlist window uses
// (browsers, the container pages of the item properties dialog, editors): one row per item with up
// to eight columns, optional red underrun rows before items that wait for a gap, sorting by
// column, drops of items and files, the clipboard, an error check of the whole list and the item
// properties dialog on a double click. With poExpandContainers containers show their content as
// child rows, and region containers one row per region with that region's content below it.
#pragma once

#include <QColor>
#include <functional>

#include "framework/enum_helpers.h"
#include "framework/time_values.h"
#include "gui/list_tree_views.h"

class QAction;
class QMimeData;

namespace velora {

class IPlaylist;
class IPlaylistItem;
class IStrings;

enum TTextPlaylistTreeViewOption {
  poDragSource,
  poDragDestination,
  poSorting,
  poEditItem,
  poUnderruns,
  poExpandContainers
};
using TTextPlaylistTreeViewOptions = TSet<TTextPlaylistTreeViewOption>;
inline constexpr TTextPlaylistTreeViewOptions kDefaultTextPlaylistTreeViewOptions{
    poDragSource, poDragDestination, poSorting};

enum TTextPlaylistTreeViewColumn {
  colNumber,
  colTime,
  colID,
  colExternalID,
  colTitle,
  colArtist,
  colDuration,
  colFilename
};
using TTextPlaylistTreeViewColumns = TSet<TTextPlaylistTreeViewColumn>;
// Number, time, title, artist and duration.
inline constexpr TTextPlaylistTreeViewColumns kDefaultTextPlaylistTreeViewColumns =
    TTextPlaylistTreeViewColumns::FromBits(115);

// Row kinds beside LIST_NODE_ITEM.
inline constexpr int32_t LIST_NODE_UNDERRUN = 2;
inline constexpr int32_t LIST_NODE_REGION = 3;

// Codes of GetNodeTime for rows that show no clock time.
inline constexpr TDateTime kNodeTimeUnknown = -1;   // shown as "?"
inline constexpr TDateTime kNodeTimeOverflow = -2;  // shown as "-"
inline constexpr TDateTime kNodeTimePadding = -3;   // shown empty

// Lets the owner supply the start time of top-level items (`value` comes in as computed).
using TGetTimeValueEvent =
    std::function<void(QObject* sender, const Ref<IPlaylistItem>& item, TDateTime& value)>;

class TTextPlaylistTreeView : public TSerializableListTreeView {
 public:
  // `columnConfigSection`: the section of "preferences" the column layout is kept under (empty:
  // not kept).
  TTextPlaylistTreeView(QWidget* owner, const QString& columnConfigSection,
                        Ref<IInstanceData> instance);
  TTextPlaylistTreeView(QWidget* owner, const Ref<IPlaylist>& playlist,
                        const QString& columnConfigSection, Ref<IInstanceData> instance);
  ~TTextPlaylistTreeView() override;

  TTextPlaylistTreeViewOptions PlaylistOptions() const { return fPlaylistOptions; }
  void SetPlaylistOptions(TTextPlaylistTreeViewOptions value) { DoSetPlaylistOptions(value); }
  TGetTimeValueEvent OnGetTimeValue;

  // Exactly these columns are visible.
  void UseColumns(TTextPlaylistTreeViewColumns columns);
  TTextPlaylistTreeViewColumns VisibleColumns() const;
  // The title, followed by " - " and the artist while the artist column is hidden.
  QString TitleOf(const Ref<IPlaylistItem>& item) const;
  Ref<IPlaylistItem> PlaylistItemOfNode(int row) const;
  const Ref<IPlaylist>& Playlist() const { return fPlaylist; }
  // New playlists of the focused item row and its item neighbour (with metadata); empty when the
  // focused row is no item row or has no such neighbour.
  Ref<IPlaylist> GetFocusedAndPrevious();
  Ref<IPlaylist> GetFocusedAndNext();
  // The top-level item of the focused row and the item after it in the playlist.
  void GetVTItems(Ref<IPlaylistItem>& oItemA, Ref<IPlaylistItem>& oItemB);

  bool GetInsertionPoint(int row, TDropMode mode, Ref<IBaseList>& oList, int& oIndex) override;
  // The same for a row at any depth.
  bool GetInsertionPointAt(const QModelIndex& index, TDropMode mode, Ref<IBaseList>& oList,
                           int& oIndex);
  // The list an item row belongs to: the bound list at the top, the container's playlist below an
  // item row, the region's content below a region row; none for the root and rows that are no
  // item rows. Any other parent raises "Invalid parent.".
  Ref<IBaseList> GetListOfIndex(const QModelIndex& index);
  // A row's start time at any depth: inside a container counted from the container's start.
  TDateTime GetIndexTime(const QModelIndex& index) const;
  // A row's start time, or one of the kNodeTime codes.
  virtual TDateTime GetNodeTime(int row) const;
  // The row's background: the item's colour, red for an underrun row; invalid for the tree's own.
  QColor RowColor(int row) const;
  QColor IndexColor(const QModelIndex& index) const;

  QString GetNodeText(const TListTreeNode& node, int column) const override;
  QString GetIndexText(const QModelIndex& index, const TListTreeNode& node,
                       int column) const override;
  int CompareNodes(const TListTreeNode& a, const TListTreeNode& b, int column) const override;
  QString GetNodeSearchText(int row) const override;
  void PopupMenuPopup() override;
  Ref<ISerializableList> ListFromClipboard() override;
  bool AcceptsDrop(QObject* source, int row, const QMimeData* data) override;
  void Drop(QObject* source, int row, TDropMode mode, Qt::KeyboardModifiers modifiers,
            const QMimeData* data) override;
  void InsertDroppedData(const Ref<IBaseList>& target, int index, Qt::KeyboardModifiers modifiers,
                         const Ref<ISerializableList>& data) override;
  // With Shift one container holding the dropped items, else a copy of them with their metadata.
  void InsertDroppedList(const Ref<IBaseList>& target, int index, Qt::KeyboardModifiers modifiers,
                         const Ref<IPlaylist>& dropped);

  // The popup entries' actions.
  void PopupErrorCheckClick();
  virtual void PopupPropertiesClick();
  QAction* MIErrorCheck() const { return fMIErrorCheck; }
  QAction* MIProperties() const { return fMIProperties; }

 protected:
  virtual void SetupColumns();
  virtual void DoSetPlaylistOptions(TTextPlaylistTreeViewOptions value);
  virtual void BeforeEditItem(const Ref<IPlaylistItem>& item) {}
  virtual void AfterEditItem(const Ref<IPlaylistItem>& item, int modalResult) {}
  virtual TTextPlaylistTreeViewColumns GetDefaultColumns() const {
    return kDefaultTextPlaylistTreeViewColumns;
  }

  void DoSetList(const Ref<IBaseList>& list) override;
  void Sync() override;
  Ref<IBaseList> GetListOfNode(int row) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void CreatePopupMenu() override;
  void EndSync() override;
  void ItemChanged(const Ref<IInterface>& item, int row) override;
  // A changed record may open or close a gap: the underrun rows follow at the batch's end.
  void MetadataChanged(const Ref<IInterface>& item, int row) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  QString fColumnConfigSection;
  Ref<IPlaylist> fPlaylist;
  TTextPlaylistTreeViewOptions fPlaylistOptions = kDefaultTextPlaylistTreeViewOptions;
  QAction* fMIErrorCheck = nullptr;
  QAction* fMIProperties = nullptr;
  Ref<IStrings> fRegions;
  QString fClockFormat;

 private:
  void SyncChildren(const QModelIndex& parent, int depth);
  void SyncChildList(const QModelIndex& parent, const Ref<IBaseList>& list);
  void RemoveAllChildren();
  QModelIndex FocusedIndex() const;
  Ref<IPlaylist> FocusedWithNeighbour(bool next);
  // The row under the pointer during a drag: drops onto child rows go into their lists.
  QPersistentModelIndex fDropIndex;
  TDateTime NodeTimeOf(const TListTreeNode& node) const;
};

}  // namespace velora
