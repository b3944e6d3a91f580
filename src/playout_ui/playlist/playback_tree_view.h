// The playlist view: one on-air playlist (a playback control) as rows of a tree. Top-level rows
// are the playlist's items in list order, with a separate row above every item whose calculated
// underrun is above zero; containers show their inner items as children, region containers one
// row per region with that region's content below it.
//
// The view keeps no copy of the playlist: each row refers to its item and the item's record in
// the list that holds it, and everything shown is recomputed from them. It follows the playlist
// and its players through its own GUI-thread queue. List changes only mark a rebuild, which runs
// once at the end of a message batch and keeps the rows (with their focus and selection) of items
// whose relative order did not change; a rebuild of a 10,000-item list after one insertion costs
// a comparison of the two sequences, not new rows.
//
// The tree model is this view's own (QAbstractItemModel over TPlaylistNode): the flat list model
// of the base list views has no children, and the keep-order synchronisation here runs per parent
// row over the same longest-common-subsequence helper the flat views use.
#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QSet>
#include <QImage>
#include <QStringList>
#include <QTreeView>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "framework/base_list.h"
#include "framework/instance_data.h"
#include "framework/message.h"
#include "gui/base_list_tree_view.h"
#include "gui/clipboard.h"
#include "gui/playout_gui_options.h"
#include "gui/progress_bar_drawing.h"
#include "model/inline_data.h"
#include "model/playlist.h"
#include "model/playout_instance.h"
#include "playout/player_types.h"
#include "playout_ui/playlist/playlist_skin.h"

class QAbstractItemDelegate;
class QAction;
class QMenu;
class QMimeData;
class QPainter;

namespace velora {

class IStrings;
class TMessageQueue;
class TPlaybackControl;
class TPlaybackTreeView;

enum class TPlaylistNodeType : uint8_t { ntItem, ntUnderrun, ntRegion };

// The skin's values for one row, made when the row is first painted or measured and dropped
// with the row's other cached state.
struct TNodeSkinCache {
  bool RowColorValid = false;
  bool RibbonColorValid = false;
  bool RowPaddingValid = false;
  QColor RowColor;
  QColor RibbonColor;  // invalid: no ribbon
  int RowPadding = 0;
  uint16_t FontValid = 0;  // bit per font category
  QFont Fonts[kFontCategoryCount];
  QColor FontColors[kFontCategoryCount];
};

// One row. Item rows refer to their item and its record in the list holding it; an underrun row
// refers to the item that follows the gap; a region row to its region container, with ExtData the
// region number (from 1).
struct TPlaylistNode {
  TPlaylistNodeType NodeType = TPlaylistNodeType::ntItem;
  bool Marked = false;
  bool CacheValid = false;
  // A container or region container: rows below it.
  bool HoldsItems = false;
  Ref<IPlaylistItem> Item;
  Ref<IPlaylistItemMetadata> Metadata;
  TPlayerState State = psEmpty;
  int InPlayer = -1;
  int ExtData = 0;
  // Album art taken over from the album-art thread (file items without an icon of their own).
  bool AlbumArtProcessed = false;
  bool AlbumArtFound = false;
  QString AlbumArtMimeType;
  Ref<IInlineData> AlbumArtData;
  bool IconCacheValid = false;
  QImage IconCache;
  // The comment expand button: shown on rows with a comment while the option is on.
  bool CommentButton = false;
  bool CommentExpanded = false;
  // A container row to expand once its children are there ("always expand containers").
  bool ExpandPending = false;
  // While the rows are rebuilt: the row was expanded, selected, focused.
  bool WasExpanded = false;
  bool Reselect = false;
  bool WasCurrent = false;
  // What of the entry's runtime record the row's state and height were made from: a later change
  // of the record that leaves both as they were moves only the start time.
  TPlaylistItemStatusFlags LayoutStatus;
  bool LayoutUnderrun = false;
  // The measured height, kept while the row's state and the view's look stay (the tree measures
  // every row again after each insertion or removal).
  int Height = 0;
  bool HeightValid = false;
  int HeightGeneration = 0;
  // Measured with the row: the row without bar, comment and underrun line; the icon's height
  // and where the icon was drawn (viewport coordinates).
  int BaseNodeHeight = 0;
  int IconSize = 0;
  QRect IconRect;
  std::unique_ptr<TNodeSkinCache> Skin;

  TPlaylistNode* Parent = nullptr;
  std::vector<std::unique_ptr<TPlaylistNode>> Children;

  int Level() const;
  int Row() const;
  mutable int RowHint = 0;
};

// The painter of the rows (the view paints every cell itself).
QAbstractItemDelegate* NewPlaybackTreeDelegate(TPlaybackTreeView& view);

class TPlaybackTreeModel final : public QAbstractItemModel {
 public:
  explicit TPlaybackTreeModel(TPlaybackTreeView& view);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  TPlaylistNode* Root() { return &root_; }
  TPlaylistNode* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const TPlaylistNode* node, int column = 0) const;
  void SetColumns(const QStringList& captions);
  // Inserts under `parent` at `row`; answers the node now in the tree.
  TPlaylistNode* Insert(TPlaylistNode* parent, int row, std::unique_ptr<TPlaylistNode> node);
  void Remove(TPlaylistNode* parent, int row);
  // Removes the row and hands it over with its rows below, to be inserted again.
  std::unique_ptr<TPlaylistNode> Take(TPlaylistNode* parent, int row);
  void RemoveChildren(TPlaylistNode* parent);
  // The row's cells may show something else now.
  void Changed(const TPlaylistNode* node);
  // Rows first..last of `parent` show other start times, nothing else (one change for the range).
  void TimesChanged(const TPlaylistNode* parent, int first, int last);

 private:
  TPlaybackTreeView& view_;
  QStringList columns_;
  TPlaylistNode root_;
};

class TPlaybackTreeView : public QTreeView, public virtual ISerializableListDragSource {
 public:
  // The fixed columns; attribute columns follow from kColumnAttributes on.
  enum TColumn { colTime, colTitle, colDuration, colRamp, colEnd, colLink, kColumnAttributes };

  TPlaybackTreeView(QWidget* owner, Ref<IInstanceData> instance,
                    Ref<IPlaybackControl> playbackControl);
  ~TPlaybackTreeView() override;

  // Settings, columns, observation and the first build; runs once, when first shown (or earlier
  // when called).
  void Initialize();

  const Ref<IPlaybackControl>& PlaybackControl() const { return fPlaybackControl; }
  TPlaybackTreeModel& Model() { return *model_; }

  // --- options and settings ---
  TPlaylistGUIOptions Options() const { return fOptions; }
  void SetOptions(TPlaylistGUIOptions value);
  // The compact look on a low screen: one-line item rows whatever the extended option says, and no
  // column headers.
  void SetCompact(bool value);
  TProgressBarOptions ProgressBarOptions() const { return fProgressBarOptions; }
  // The height of the rows an operator follows in automation: the on-air item's row with its
  // progress bar and the `iNextRows` item rows after it, in the present look (measured on the
  // first item row; on the built-in fonts while the list is empty).
  int OnAirRowsHeight(int iNextRows);
  // Whether a row of the list is on air (in a playing player, with its progress bar).
  bool HasOnAirRow();
  // Applies the display options to the tree (header, buttons, lines) and re-initialises the rows.
  void ApplyOptions();
  std::function<void()> OnOptionsChange;
  // The host opens the item properties dialog for the focused item.
  std::function<void(TPlaybackTreeView*)> OnEditItem;
  // The host opens the mix editor on the items, zoomed to the first mix point when asked.
  std::function<void(QObject* sender, Ref<IPlaylist> items, bool zoomToFirstMixpoint)> OnMixEditor;
  // "Mix Editor (selection)": the mix editor for the selected items (nothing while unassigned).
  void MixEditorSelection();
  // Gained the keyboard focus (the host remembers the view it last had).
  std::function<void(TPlaybackTreeView*)> OnFocused;
  QString TimeFormatDuration() const { return fTimeFormatDuration; }
  QString TimeFormatRamp() const { return fTimeFormatRamp; }
  QString TimeFormatRampOverlay() const { return fTimeFormatRampOverlay; }
  QString TimeFormatEOFWarningOverlay() const { return fTimeFormatEOFWarningOverlay; }
  QString ClockFormat() const { return fClockFormat; }
  QString AutoCommentFormat() const { return fAutoCommentFormat; }
  QString RampSeparator() const { return fRampSeparator; }
  QStringList AttributeColumns() const { return fAttributeColumns; }
  // A saved column layout was applied.
  bool ManualColWidths() const { return fManualColWidths; }
  // The header's context menu (object name "HeaderMenu").
  QMenu* HeaderMenu() const { return fHeaderMenu; }
  void SaveColumnLayout();
  void ResetColumnLayout();

  // --- nodes ---
  TPlaylistNode* NodeOfItem(const Ref<IPlaylistItem>& item) const;
  TPlaylistNode* FocusedNode() const;
  Ref<IPlaylistItem> FocusedItem() const;
  Ref<IPlaylistItemMetadata> FocusedMetadata() const;
  // The focused item's index in the playback control; -1 inside a container or without focus.
  int FocusedIndex() const;
  // Selected rows in tree order.
  std::vector<TPlaylistNode*> SelectedNodes() const;
  // The items of the selected item rows with their records, as a new playlist.
  Ref<IPlaylist> GetSelection();
  Ref<IBaseList> GetSelectionParent();
  // The focused row's top-level item and the item after it: the two a voice track goes between.
  void GetVTItems(Ref<IPlaylistItem>& oItemA, Ref<IPlaylistItem>& oItemB);
  // Deletes the selected items found in the list of the first selected row that has one; answers
  // the items removed, as a temporary playlist.
  Ref<IPlaylist> DeleteSelectedItems();
  // The list holding the row's item: the playback control, a container's playlist or a region's
  // content; nullptr for the root, a null node and region rows; "Invalid parent." for any other
  // parent.
  Ref<IBaseList> GetParentList(const TPlaylistNode* node) const;
  // The lowest index in the playback control of any item of `list`; the count when none is there.
  int GetLowestIndex(const Ref<IBaseList>& list);
  // Brings the rows in line with the playlist at once.
  void ForceUpdate() { SyncWithPlaylist(); }

  // The row's display state and player, recomputed when invalid.
  void UpdateNodeCache(TPlaylistNode* node);
  // Clears the row's cached state (and repaints it).
  void ReinitNode(TPlaylistNode* node, bool recursive);

  // --- the update tick and the overlay ---
  // Every 50 ms: the overlay text from the playing players and a repaint of the time-dependent
  // cells of their rows (Duration, Ramp, Title/Artist with its bar); the whole view only when the
  // overlay text changes.
  void UpdateTick();
  QString OverlayText() const { return fOverlayString; }
  // Where the overlay goes: letters N/S and W/E anywhere in the text, "C" (or none) centred.
  void SetOverlayPosition(const QString& position, int paddingX, int paddingY);
  QFont OverlayFont() const { return fOverlayFont; }
  QColor OverlayColor() const { return fOverlayColor; }
  // The overlay's rectangle in the viewport for the present text.
  QRect OverlayRect() const;
  // Repaints asked for by the tick: single cells, and the whole view.
  int CellRepaintCount() const { return fCellRepaints; }
  int ViewRepaintCount() const { return fViewRepaints; }

  // --- album art ---
  // Hands the file items' names to the album-art thread and takes over what it found; runs after
  // every rebuild, option change and "ALBUMART_WORKDONE". Only while icons and album art are on.
  void UpdateArtwork();
  // The row's picture of its own: the album art while album art is on (scaled to the row's icon
  // size); none else.
  QImage GetNodeIcon(TPlaylistNode* node, int height);

  // --- skin and painting ---
  // Reads the skin from these sections of the skin category (later sections win key by key) and
  // re-initialises every row; values that do not parse go to the system log, one warning each.
  void LoadSkin(const QStringList& sections);
  const TPlaylistSkin& Skin() const { return *fSkin; }
  QStringList SkinWarnings() const { return fSkinWarnings; }
  // The skin's criteria of a row for one font category.
  TSkinRow SkinRowOf(TPlaylistNode* node, TPlaylistFontCategory category);
  QColor GetRowColor(TPlaylistNode* node);
  // Invalid: no ribbon.
  QColor GetRibbonColor(TPlaylistNode* node);
  int GetRowPadding(TPlaylistNode* node);
  // The row's font of the category with its colour; the selected-text colour when asked for and
  // the row is selected in the focused view.
  QFont GetNodeFont(TPlaylistNode* node, TPlaylistFontCategory category, bool useSelected,
                    QColor& color);
  int GetFontHeight(TPlaylistNode* node, TPlaylistFontCategory category);
  // The row's height (and its base height and icon size, kept in the node).
  int MeasureRowHeight(TPlaylistNode* node);
  // Paints one cell: `cell` is the cell's rectangle in the painter's coordinates (for the tree
  // column without the indentation).
  void PaintCell(QPainter& painter, TPlaylistNode* node, int column, const QRect& cell);
  // The row's icon at `height` (none when icons are off) and the badge for its corner.
  QImage GetItemIcon(TPlaylistNode* node, int height, QImage* badge);
  // The text direction and alignment of a text: right to left for Hebrew and Arabic while the
  // instance's option asks for it.
  bool IsRightToLeft(const QString& text) const;
  // The comment button's square in a Title cell.
  static QRect CommentButtonRect(const QRect& cell);
  void SetCommentExpanded(TPlaylistNode* node, bool expanded);
  // The row's height as the tree asks for it: measured once and kept until the row or the look
  // changes.
  int RowHeight(TPlaylistNode* node);
  // The rows' heights changed: the tree measures them again.
  void RowHeightsChanged();

  // --- direct input: clicks, keys, drag and drop, clipboard (playback_tree_input.cpp) ---
  // The list and index a drop on `node` in `mode` goes to; false without one.
  bool GetDropTarget(TPlaylistNode* node, TDropMode mode, int& oIndex, Ref<IBaseList>& oList);
  // Before the focused row in the list that holds it; the playlist's end without a focused row.
  bool GetCurrentInsertionPoint(Ref<IBaseList>& oList, int& oIndex);
  // The row and drop mode under a point of the viewport: the upper and lower quarter of a row
  // drop above and below it, the middle onto it; empty space is no row.
  void DropTargetAt(const QPoint& pos, TPlaylistNode*& oNode, TDropMode& oMode) const;
  // Whether a drag from `source` (this view, another list view, nullptr: another program) may
  // drop on `target`.
  bool CanAcceptDrop(QObject* source, TPlaylistNode* target);
  // A drop on `target` in `mode`: this view's selection moves; another view's list and outside
  // data (the playlist format, files) are inserted. Shift wraps the dropped items in a container.
  void DropOn(QObject* source, TPlaylistNode* target, TDropMode mode,
              Qt::KeyboardModifiers modifiers, const QMimeData* data);
  // Inserts a copy of `dropped` (or one container holding it) into `target` at `index`.
  void InsertDroppedList(const Ref<IBaseList>& target, int index, const Ref<IPlaylist>& dropped,
                         bool asContainer);
  void CopySelection();
  // The selection goes to the clipboard first; it is removed only when that succeeded.
  bool CutSelection();
  void PasteFromClipboard();
  QString ClipboardFormat() const;
  // ISerializableListDragSource
  bool HasDragData(const QString& iGUID) override;
  Ref<ISerializableList> GetDragData(const QString& iGUID) override;
  int GetDragDataLevel(const Ref<ISerializableList>& iParent) override;

  // --- context menu and text commands (playback_tree_menu.cpp) ---
  // The context menu (object name "PopupMenu"), built on first use.
  QMenu* ContextMenu();
  // The menu's entries by object name (the field names without "f": "MIExtraPFL").
  QAction* MenuEntry(const QString& name);
  // Recomputes what the menu shows, enables and checks; runs before the menu opens and before
  // one of its shortcuts acts. Hidden entries are disabled too, so their shortcuts do nothing.
  void PopupMenuPopup();
  // One command text of the remote controller's "EXECUTE"; true when a pattern acted.
  bool ExecuteCommand(const QString& text);
  // The mass edit dialog on the selected items (nothing while empty).
  static std::function<void(TPlaybackTreeView* view, const Ref<IInstanceData>& instance,
                            const Ref<IPlaylist>& items)>
      ShowMassEditHook;

  // How often the rows were rebuilt (tests count rebuilds per batch).
  int SyncCount() const { return fSyncCount; }
  // How many rows were re-initialised (their cached state and height dropped).
  int ReinitCount() const { return fReinitCount; }
  int ObservedPlayerCount() const { return int(fObservedPlayers.size()); }
  // The text a cell shows; what the painter draws beside icons, bars and ribbons. The Time
  // column of an item row gives its state text and start time on two lines (either may be
  // missing).
  virtual QString GetCellText(TPlaylistNode* node, int column);
  // The word for the row's player state ("ON AIR - A"), "BREAK", "COMMAND", or empty outside a
  // player.
  QString GetStateText(TPlaylistNode* node);
  // The start time: a date-time, or -1 unknown, -2 overflowing, -3 padded. Inside containers the
  // container's start plus the row's own offset.
  TDateTime GetNodeStartTime(const TPlaylistNode* node) const;
  // "-", "?", " " or the start time as a wall-clock time; empty without backtiming.
  QString GetStartTimeText(TPlaylistNode* node);
  QString GetDurationText(TPlaylistNode* node);
  QString GetRampText(TPlaylistNode* node);
  // The automatic comment line (placeholders expanded) followed by the item's own comment.
  QString GetCommentText(const Ref<IPlaylistItem>& item);
  QString FormatDuration(TTimeValue seconds) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
  // The tree lines and expand buttons of a row inside its indentation.
  void DrawTreeLines(QPainter& painter, const QRect& rect, const TPlaylistNode* node,
                     const QColor& background) const;
  void mousePressEvent(QMouseEvent* event) override;
  // With the properties feature on, a double click on the focused, selected row edits its item.
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool event(QEvent* event) override;
  // A change of start times alone repaints the Time column and leaves the rows' heights as they
  // were measured; any other change goes to the tree, which measures the rows again.
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;
  // A left click on an item row: the icon toggles the Extra PFL dialog, the Link cell of a
  // top-level row the item's link to the next.
  void HandleClick(const QPoint& pos);
  // The comment button of a new or re-initialised row; a new container row is expanded once its
  // children are there while "always expand containers" is on.
  void InitNode(TPlaylistNode* node, bool fresh);
  void PaintItemCell(QPainter& painter, TPlaylistNode* node, int column, const QRect& cell);
  // The row's skin values, made empty when missing (after the row's state was brought up to date).
  TNodeSkinCache& SkinCacheOf(TPlaylistNode* node);
  QColor SkinColorOf(TPlaylistNode* node, const TColorSkinEntryList& entries,
                     TPlaylistGUIOption itemColors);
  void DrawText(QPainter& painter, const QRect& rect, const QString& text, int flags,
                bool comment = false);
  void RepaintCell(const TPlaylistNode* node, int column);
  void HandleMessage(const Ref<IBaseMessage>& message, bool isLast);
  // A change of the entry's record (`flags`) that moves only the row's start time: the row's
  // state, height and texts other than the time stay as they were.
  bool OnlyStartTimeMoved(const TPlaylistNode* node, uint32_t flags) const;
  // The rows whose start times alone moved in this batch, one change per run of rows.
  void ApplyTimeChanges();
  void SyncWithPlaylist();
  void SyncTreeWithList(TPlaylistNode* parent, const Ref<IBaseList>& list);
  void ExpandContainerNodes(TPlaylistNode* parent);
  void UpdateUnderrunRows();
  void FillItemNode(TPlaylistNode& node, const Ref<IPlaylistItem>& item,
                    const Ref<IPlaylistItemMetadata>& metadata);
  // Forgets the nodes of the subtree in the item-ID map (before it leaves the tree).
  void ForgetNodes(const TPlaylistNode* node);
  void RepaintColumn(int column);
  void ObservePlayers();
  Ref<TPlaybackControl> Control() const;

 private:
  void ReadSettings();
  void CreateColumns();
  void CreateHeaderMenu();
  void CreateContextMenu();
  // Item metadata and the end-monitor flag of an item (in a playing player) for its dialog.
  Ref<IPlaylistItemMetadata> MetadataAndEndMon(const Ref<IPlaylistItem>& item, bool& oEndMon);
  void ExtraPFL();
  void PlaylistPFL();
  void ShowTemporaryContainer(const QString& title, const Ref<IPlaylist>& items);
  void CreateContainer(bool multiTrack);
  void CreateHookContainer();
  Ref<IPlaylist> HookItemsOfSelection();
  void SetSelectionState(TPlaylistItemState state, bool all);
  void InsertPlaylistFile();
  void AppendPlaylistFile();
  void SavePlaylistFile();
  void CursorUp();
  void CursorDown();
  bool OptionCommand(bool gui, const QString& name, const QString& onOff);
  void MixEditorFocused(bool next);
  // The focused item and its nearest item sibling before (or after) it, earlier one first; empty
  // when the focused row is no item row or has no such sibling.
  Ref<IPlaylist> GetFocusedAndNeighbour(bool next);
  void FocusOnly(TPlaylistNode* node);

  Ref<IInstanceData> fInstance;
  Ref<IPlaybackControl> fPlaybackControl;
  std::unique_ptr<TMessageQueue> fMessageQueue;
  TPlaybackTreeModel* model_;
  Ref<IStrings> fRegions;
  bool fInitialized = false;
  bool fSyncPending = false;
  // Entries' records changed in this batch of messages: the underrun rows follow once at its end.
  bool fUnderrunsPending = false;
  int fSyncCount = 0;
  int fReinitCount = 0;
  // Counts the looks: a height kept from an earlier one is measured again.
  int fHeightGeneration = 0;
  // Items whose rows show another start time once the batch ends (by object ID: the rebuild at
  // the batch's end may make their rows again).
  QSet<TObjectID> fTimesPending;
  // Items whose rows are re-initialised once the batch ends.
  QSet<TObjectID> fReinitPending;
  QHash<TObjectID, TPlaylistNode*> fItemIDNodeMap;
  // The players heard so far (players added later are observed on the count change).
  std::vector<Ref<IInterface>> fObservedPlayers;
  bool fObserving = false;

  TPlaylistGUIOptions fOptions = kDefaultPlaylistGUIOptions;
  bool fCompact = false;
  // The columns the compact look hides for the Title column's sake (see FitColumnsToTitle).
  QList<int> fCompactHidden;
  // In the compact look of a narrow view (a large scale factor), the Title column keeps at least
  // half of the view: the least needed columns (attributes, Link, End, Ramp, then Duration) are
  // hidden until it does; the full look shows them again. Columns the operator hid stay hidden.
  void FitColumnsToTitle();
  // Rows of two lines (title and artist): the extended option, unless the rows are compact.
  bool ExtendedRows() const { return fOptions.Contains(plgoExtended) && !fCompact; }
  TProgressBarOptions fProgressBarOptions = TProgressBarOptions::FromBits(0x07);
  QString fTimeFormatDuration = QStringLiteral("nn:ss");
  QString fTimeFormatRamp = QStringLiteral("ss");
  QString fTimeFormatRampOverlay = QStringLiteral("ss");
  QString fTimeFormatEOFWarningOverlay = QStringLiteral("nn:ss");
  QString fClockFormat = QStringLiteral("tt");
  QString fAutoCommentFormat;
  QString fRampSeparator = QStringLiteral("/");
  QStringList fAttributeColumns;
  bool fManualColWidths = false;
  QMenu* fHeaderMenu = nullptr;
  QMenu* fPopupMenu = nullptr;
  QHash<QString, QAction*> fMenuEntries;
  bool fAdvertisingModule = false;
  std::unique_ptr<TPlaylistSkin> fSkin;
  QStringList fSkinWarnings;
  bool fRTLTextOption = false;

  // The album-art work: file name -> result, under fAlbumArtLock; the thread extracts the
  // pictures outside the lock and tells the view through its own queue.
  struct TAlbumArtInfo {
    bool WorkDone = false;
    bool HasAlbumArt = false;
    QString MimeType;
    Ref<IInlineData> Data;
  };
  void AlbumArtWorker(class TThreadControl& thread);
  std::mutex fAlbumArtLock;
  std::map<QString, TAlbumArtInfo> fAlbumArtWorkList;
  Ref<class IAlbumArtService> fAlbumArtService;
  std::unique_ptr<class TSimpleThread> fAlbumArtWorkThread;

  class QTimer* fUpdateTimer = nullptr;
  QString fOverlayString;
  QFont fOverlayFont;
  QColor fOverlayColor = QColor(0xFF, 0, 0);
  std::optional<QColor> fOverlayBackgroundColor;
  QColor fOverlayOutlineColor = QColor(0xFF, 0xFF, 0xFF);
  int fOverlayOutlineWidth = 2;
  QString fOverlayPosition = QStringLiteral("C");
  int fOverlayPaddingX = 0;
  int fOverlayPaddingY = 0;
  int fCellRepaints = 0;
  int fViewRepaints = 0;
};

}  // namespace velora
