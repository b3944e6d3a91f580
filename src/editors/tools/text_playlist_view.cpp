/*
 * Shows a playlist as a tree of text rows, with the contents of containers and regions below their
 * items when that option is on. A row has a kind (item, region or underrun), an item and its
 * metadata, from which texts, times, colours and drop targets are worked out on request. Sync lets
 * the base class settle the top-level rows and then fills the levels below, while EndSync puts in
 * or takes out the underrun rows between top-level items. Drops change the list behind a row, not
 * the row itself. The column layout is restored in the constructor and saved in the destructor.
 */
#include "editors/tools/text_playlist_view.h"

#include <QAction>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <memory>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "editors/item/edit_playlist_item_form.h"
#include "framework/exception.h"
#include "framework/lcs.h"
#include "framework/natural_compare.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "framework/update_object.h"
#include "gui/clipboard.h"
#include "gui/gui_instance.h"
#include "gui/gui_layout.h"
#include "gui/playlist_routines.h"
#include "gui/progress_bar_drawing.h"
#include "model/container_items.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "model/region_container.h"

namespace velora {

namespace {

const QString kTextViewDurationFormat = QStringLiteral("hh:n!n:ss");

struct TTextViewColumnInfo {
  const char* Caption;
  int Width;
  bool RightAligned;
};

// The position in this table is the column number: it is cast to TTextPlaylistTreeViewColumn and
// used as the header's section index, so the entries must stand in the order of that enum. The
// captions are keys that SetupColumns passes through Translate.
constexpr TTextViewColumnInfo kTextViewColumns[] = {
    {"#", 24, true},       {"Time", 64, false},    {"ID", 100, false},     {"Ext. ID", 100, false},
    {"Title", 200, false}, {"Artist", 200, false}, {"Duration", 54, true}, {"Filename", 200, false},
};
constexpr int kTextViewColumnCount = int(std::size(kTextViewColumns));

// Right-aligns the number and duration columns; the base model leaves alignment to the view.
class TTextViewAlignmentDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    // The base call comes first because it fills the option from the model and would overwrite an
    // alignment set before it.
    QStyledItemDelegate::initStyleOption(option, index);
    const int column = index.column();
    if (column >= 0 && column < kTextViewColumnCount && kTextViewColumns[column].RightAligned)
      option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
  }
};

// Gives null when the node has no item or one of another type, so callers test the result.
Ref<IPlaylistItem> TextViewItemOf(const TListTreeNode& node) {
  return std::dynamic_pointer_cast<IPlaylistItem>(node.item);
}

Ref<IPlaylistItemMetadata> TextViewMetadataOf(const TListTreeNode& node) {
  return std::dynamic_pointer_cast<IPlaylistItemMetadata>(node.metadata);
}

// Zero stands both for no gap and for no metadata, so callers need only test for a value above
// zero.
TTimeValue UnderrunOf(const TListTreeNode& node) {
  const Ref<IPlaylistItemMetadata> metadata = TextViewMetadataOf(node);
  return metadata ? metadata->GetCalculatedDuration(cdtUnderrun) : 0;
}

}  // namespace

TTextPlaylistTreeView::TTextPlaylistTreeView(QWidget* owner, const QString& columnConfigSection,
                                             Ref<IInstanceData> instance)
    : TSerializableListTreeView(owner, std::move(instance)),
      fColumnConfigSection(columnConfigSection) {
  fListChangeMessage = QStringLiteral("PLAYLIST_CHANGE");
  fListItemChangeMessage = QStringLiteral("PLAYLIST_ITEMCHANGE");
  fMetadataChangeMessage = QStringLiteral("PLAYLIST_METADATACHANGE");
  IInstanceServices* services = GuiServices(fInstance);
  fRegions = services ? services->GetEffectiveRegionNames(false) : TStringsAdapter::Create();
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setToolTipDuration(-1);
  setItemDelegate(new TTextViewAlignmentDelegate(this));
  // The base popup entries were made by the base constructors; these follow them.
  CreatePopupMenu();
  // The default widths and visible columns go in first, and the saved state is then laid over
  // them.
  SetupColumns();
  // A sort by column leaves no room for underrun rows between the items.
  connect(header(), &QHeaderView::sectionClicked, this, [this] { EndSync(); });
  if (services && !fColumnConfigSection.isEmpty()) {
    IConfiguration& config = *services->GetConfig();
    RestoreTreeColumnState(config, ccPreferences, fColumnConfigSection, header(), {});
    const int sortColumn =
        config.ReadInteger(ccPreferences, fColumnConfigSection, QStringLiteral("SortColumn"), -1);
    // The default of -1, or a stored number outside the table such as 8 with its eight columns,
    // leaves the view unsorted. A direction other than "Descending", a missing one included,
    // counts as ascending.
    if (sortColumn >= 0 && sortColumn < kTextViewColumnCount) {
      const bool descending =
          config.ReadString(ccPreferences, fColumnConfigSection, QStringLiteral("SortDirection"),
                            QString()) == QLatin1String("Descending");
      SetSortColumn(sortColumn, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
  }
  fClockFormat =
      services && services->GetConfig()
          ? services->GetConfig()->ReadString(ccGUI, QStringLiteral("General"),
                                              QStringLiteral("ClockFormat"), QStringLiteral("tt"))
          : QStringLiteral("tt");
  // Every option is applied once, whatever the previous state.
  const TTextPlaylistTreeViewOptions initial = fPlaylistOptions;
  // Flipping the six option bits makes each option differ from its wanted value, so every
  // comparison in DoSetPlaylistOptions sees a change. Wanted bits 000101, for example, give 111010
  // as the pretended old state.
  fPlaylistOptions = TTextPlaylistTreeViewOptions::FromBits(~initial.Bits() & 0x3F);
  DoSetPlaylistOptions(initial);
}

TTextPlaylistTreeView::TTextPlaylistTreeView(QWidget* owner, const Ref<IPlaylist>& playlist,
                                             const QString& columnConfigSection,
                                             Ref<IInstanceData> instance)
    : TTextPlaylistTreeView(owner, columnConfigSection, std::move(instance)) {
  // The delegated constructor has finished by now, so columns, sorting and options are in place
  // when the list arrives.
  SetList(playlist);
}

TTextPlaylistTreeView::~TTextPlaylistTreeView() {
  // Without a section name there is nowhere to keep the layout, so it lasts only as long as the
  // view.
  if (fColumnConfigSection.isEmpty()) return;
  if (IInstanceServices* services = GuiServices(fInstance); services && services->GetConfig())
    SaveTreeColumnState(*services->GetConfig(), ccPreferences, fColumnConfigSection, header(), {});
}

void TTextPlaylistTreeView::SetupColumns() {
  QStringList captions;
  for (const TTextViewColumnInfo& column : kTextViewColumns)
    captions << Translate(QString::fromLatin1(column.Caption));
  SetColumns(captions);
  // A stretched last section would take the remaining space instead of the width set for it below.
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(QHeaderView::Interactive);
  // The narrow number column keeps its width whatever the style's minimum.
  header()->setMinimumSectionSize(16);
  for (int i = 0; i < kTextViewColumnCount; ++i)
    header()->resizeSection(i, kTextViewColumns[i].Width);
  UseColumns(GetDefaultColumns());
}

// Columns are hidden, not removed, so a column number keeps its meaning whatever is shown.
void TTextPlaylistTreeView::UseColumns(TTextPlaylistTreeViewColumns columns) {
  for (int i = 0; i < kTextViewColumnCount; ++i)
    header()->setSectionHidden(i, !columns.Contains(TTextPlaylistTreeViewColumn(i)));
  // TitleOf adds the artist while the Artist column is hidden, so hiding one column can change the
  // text of another and the whole view is drawn again.
  viewport()->update();
}

// Reads the header itself, so columns hidden by the restored layout are counted correctly too.
TTextPlaylistTreeViewColumns TTextPlaylistTreeView::VisibleColumns() const {
  TTextPlaylistTreeViewColumns result;
  for (int i = 0; i < kTextViewColumnCount; ++i)
    if (!header()->isSectionHidden(i)) result.Include(TTextPlaylistTreeViewColumn(i));
  return result;
}

// Acts only on options that differ from the old set. The new set is stored before anything else
// because Sync and EndSync, called from here, read it. Options without a branch here, such as
// poEditItem and poDragDestination, are looked up at the moment they matter.
void TTextPlaylistTreeView::DoSetPlaylistOptions(TTextPlaylistTreeViewOptions value) {
  const TTextPlaylistTreeViewOptions old = fPlaylistOptions;
  fPlaylistOptions = value;
  if (value.Contains(poSorting) != old.Contains(poSorting)) {
    header()->setSectionsClickable(value.Contains(poSorting));
    // With the header no longer clickable the user could not undo a sort, so an active one is
    // dropped along with the option.
    if (!value.Contains(poSorting) && IsSorted()) SetSortColumn(-1, Qt::AscendingOrder);
  }
  if (value.Contains(poDragSource) != old.Contains(poDragSource))
    setDragEnabled(value.Contains(poDragSource));
  // Underrun rows come and go with the option.
  if (value.Contains(poUnderruns) != old.Contains(poUnderruns) && fList) EndSync();
  if (value.Contains(poExpandContainers) != old.Contains(poExpandContainers)) {
    const bool expand = value.Contains(poExpandContainers);
    setRootIsDecorated(expand);
    setItemsExpandable(expand);
    // Sync returns before the child rows when the option is off, so it would leave them standing;
    // collapsing has to remove them explicitly.
    if (fList) {
      if (expand)
        Sync();
      else
        RemoveAllChildren();
    }
  }
}

void TTextPlaylistTreeView::RemoveAllChildren() {
  TListTreeModel& model = Model();
  for (int row = 0; row < model.rowCount(); ++row) {
    const QModelIndex index = model.index(row, 0);
    if (const int count = model.rowCount(index)) model.RemoveChildNodes(index, 0, count);
  }
}

// The base call settles the top-level rows first, since the loop below walks them by number.
// SyncChildren then works downwards from each of them.
void TTextPlaylistTreeView::Sync() {
  TSerializableListTreeView::Sync();
  if (!fPlaylistOptions.Contains(poExpandContainers)) return;
  TListTreeModel& model = Model();
  for (int row = 0; row < model.rowCount(); ++row) SyncChildren(model.index(row, 0), 0);
}

// The rows below one row, brought in line with the content they show.
void TTextPlaylistTreeView::SyncChildren(const QModelIndex& parent, int depth) {
  TListTreeModel& model = Model();
  const TListTreeNode* node = model.NodeAt(parent);
  if (!node) return;
  // Deeper than any real playlist nests: a container that holds itself shows no more.
  constexpr int kMaxDepth = 32;
  // A row that is no item, or one at the depth limit, gets a null item here. Both casts below then
  // fail and the last line of the method removes any rows under it. This ends the recursion for a
  // container that holds itself: its rows go down to depth 32 and no further.
  const Ref<IInterface> item =
      node->kind == LIST_NODE_ITEM && depth < kMaxDepth ? node->item : nullptr;
  if (const auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(item)) {
    SyncChildList(parent, container->GetPlaylist());
    for (int row = 0; row < model.rowCount(parent); ++row)
      SyncChildren(model.index(row, 0, parent), depth + 1);
    return;
  }
  if (const auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(item)) {
    // Region rows are made once and then kept, which preserves their expansion. There is one for
    // each region name, numbered from 1, so child row 0 has tag 1. The number is passed on as a
    // uint8_t, hence the cap of 255.
    if (model.rowCount(parent) == 0) {
      const int count = std::min(fRegions ? fRegions->GetCount() : 0, 255);
      for (int number = 1; number <= count; ++number) {
        TListTreeNode region;
        region.kind = LIST_NODE_REGION;
        // The region row carries the container's item, so its content can be reached from the node
        // alone, as GetNodeText and GetInsertionPointAt do.
        region.item = item;
        region.tag = number;
        model.InsertChildNode(parent, number - 1, std::move(region));
      }
    }
    for (int row = 0; row < model.rowCount(parent); ++row) {
      const QModelIndex regionIndex = model.index(row, 0, parent);
      const TListTreeNode* region = model.NodeAt(regionIndex);
      if (!region || region->kind != LIST_NODE_REGION) continue;
      const uint8_t number = static_cast<uint8_t>(region->tag);
      // A region without content keeps its own row and loses only the rows below it.
      if (regions->HasContent(number)) {
        SyncChildList(regionIndex, regions->GetContent(number));
        for (int inner = 0; inner < model.rowCount(regionIndex); ++inner)
          SyncChildren(model.index(inner, 0, regionIndex), depth + 1);
      } else if (const int count = model.rowCount(regionIndex)) {
        model.RemoveChildNodes(regionIndex, 0, count);
      }
      // The region's duration text is computed from its content, so the row is reported as changed
      // on each pass.
      model.IndexChanged(regionIndex);
    }
    return;
  }
  if (const int count = model.rowCount(parent)) model.RemoveChildNodes(parent, 0, count);
}

// One item row per item of `list` below `parent`, in the list's order: rows of items that stay
// are kept, with their expansion and selection.
void TTextPlaylistTreeView::SyncChildList(const QModelIndex& parent, const Ref<IBaseList>& list) {
  TListTreeModel& model = Model();
  // The items are copied within the read scope and the model is changed only after it has ended,
  // so the views are not updated while the list is held. A null list counts as empty, and all rows
  // below the parent go.
  std::vector<Ref<IInterface>> items, metadata;
  if (list) {
    TReadScope read(*list);
    for (int i = 0; i < list->GetCount(); ++i) {
      items.push_back(list->GetListItem(i));
      metadata.push_back(list->GetListItemMetadata(i));
    }
  }
  if (!model.ChildNodes(parent)) return;
  // The rows before this position already match the list. With rows A B C D and items A C E, A
  // stays, C is found one further on and B is removed, E is not found and is inserted at position
  // 2, and D is left over and removed at the end. An item that moved up keeps its row, while the
  // rows it jumped over are removed and made anew when their turn comes.
  size_t row = 0;
  for (size_t i = 0; i < items.size(); ++i, ++row) {
    // Fetched anew for each item, because an insertion or removal in the previous turn may have
    // moved the rows in memory.
    const std::vector<TListTreeNode>& rows = *model.ChildNodes(parent);
    size_t found = row;
    while (found < rows.size() &&
           !(rows[found].kind == LIST_NODE_ITEM && SameObject(rows[found].item, items[i])))
      ++found;
    if (found < rows.size()) {
      // The rows before it left the list (or moved): they go, the row stays as it is.
      if (found > row) model.RemoveChildNodes(parent, int(row), int(found - row));
      const QModelIndex index = model.index(int(row), 0, parent);
      // A kept row may still hold an older record for the same item, so the metadata is replaced
      // even when the row stays.
      model.NodeAt(index)->metadata = metadata[i];
      model.IndexChanged(index);
      continue;
    }
    TListTreeNode node;
    InitNodeWithListItem(node, items[i], metadata[i]);
    model.InsertChildNode(parent, int(row), std::move(node));
  }
  if (const int rest = model.rowCount(parent) - int(row); rest > 0)
    model.RemoveChildNodes(parent, int(row), rest);
}

// Finds the list that holds a row's item by looking at the parent row: no parent means the main
// list, an item parent its container's playlist, a region parent that region's content. Rows that
// are not items give null. A parent of any other kind throws, so callers that may meet one catch
// the exception.
Ref<IBaseList> TTextPlaylistTreeView::GetListOfIndex(const QModelIndex& index) {
  TListTreeModel& model = Model();
  const TListTreeNode* node = model.NodeAt(index);
  if (!node || node->kind != LIST_NODE_ITEM) return nullptr;
  const QModelIndex parent = index.parent();
  if (!parent.isValid()) return fList;
  const TListTreeNode* owner = model.NodeAt(parent);
  if (owner && owner->kind == LIST_NODE_ITEM) {
    const auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(owner->item);
    return container ? container->GetPlaylist() : nullptr;
  }
  if (owner && owner->kind == LIST_NODE_REGION) {
    // The container is taken from the row above the region row; the region's own item serves when
    // there is no such row.
    const auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(
        model.NodeAt(parent.parent()) ? model.NodeAt(parent.parent())->item : owner->item);
    return regions && owner->tag >= 1 ? regions->GetContent(static_cast<uint8_t>(owner->tag))
                                      : nullptr;
  }
  throw Exception(QStringLiteral("Invalid parent."));
}

// A bare row number means a top-level row.
Ref<IBaseList> TTextPlaylistTreeView::GetListOfNode(int row) {
  return GetListOfIndex(Model().index(row, 0));
}

// Adds up the start times along the path from the top-level row. A container starting at 10:00:00
// with an item that starts 2 minutes into it gives 10:02:00 for that item. A region row adds
// nothing, so items in a region count from the start of the container around it.
TDateTime TTextPlaylistTreeView::GetIndexTime(const QModelIndex& index) const {
  auto& model = const_cast<TTextPlaylistTreeView*>(this)->Model();
  const TListTreeNode* node = model.NodeAt(index);
  if (!node) return kNodeTimeUnknown;
  const QModelIndex parent = index.parent();
  if (!parent.isValid()) return NodeTimeOf(*node);
  // Start times inside a container count from the container's start.
  TDateTime value = GetIndexTime(parent);
  // A negative value from the parent is a marker and not a time, so it is passed down unchanged
  // instead of being added to.
  if (value >= 0 && node->kind == LIST_NODE_ITEM) {
    const Ref<IPlaylistItemMetadata> metadata = TextViewMetadataOf(*node);
    const TDateTime start = metadata ? metadata->GetStartTime(sttCalculated) : -1;
    value = start >= 0 ? value + start : kNodeTimeUnknown;
  }
  return value;
}

// Only the time cell of a nested item is handled here. GetNodeText sees the node without its place
// in the tree and would show the start within the container. The marker texts below match those of
// its time column and should be kept in step with them.
QString TTextPlaylistTreeView::GetIndexText(const QModelIndex& index, const TListTreeNode& node,
                                            int column) const {
  if (column != colTime || node.kind != LIST_NODE_ITEM || !index.parent().isValid())
    return GetNodeText(node, column);
  const TDateTime time = GetIndexTime(index);
  if (time == kNodeTimeOverflow) return QStringLiteral("-");
  if (time == kNodeTimeUnknown) return QStringLiteral("?");
  if (time < 0) return {};
  return FormatDateTimeEx(fClockFormat, time);
}

void TTextPlaylistTreeView::DoSetList(const Ref<IBaseList>& list) {
  TSerializableListTreeView::DoSetList(list);
  // Null when the list is not a playlist; row numbers, the error check and the properties dialog
  // then have nothing to work on.
  fPlaylist = std::dynamic_pointer_cast<IPlaylist>(list);
}

// The error check entry doubles as the sign that this class's entries exist, so a second call adds
// nothing.
void TTextPlaylistTreeView::CreatePopupMenu() {
  // Only this class's entries: the base classes' constructors made theirs.
  if (!fPopupMenu || fMIErrorCheck) return;
  fPopupMenu->addSeparator();
  fMIErrorCheck = fPopupMenu->addAction(Translate(QStringLiteral("Check playlist for errors")));
  fMIErrorCheck->setObjectName(QStringLiteral("MIErrorCheck"));
  fPopupMenu->addSeparator();
  fMIProperties = fPopupMenu->addAction(Translate(QStringLiteral("Properties")));
  fMIProperties->setObjectName(QStringLiteral("MIProperties"));
  // The default entry shows what a double click does; both end in PopupPropertiesClick.
  fPopupMenu->setDefaultAction(fMIProperties);
  connect(fMIErrorCheck, &QAction::triggered, this, [this] { PopupErrorCheckClick(); });
  connect(fMIProperties, &QAction::triggered, this, [this] { PopupPropertiesClick(); });
}

void TTextPlaylistTreeView::PopupMenuPopup() {
  // The base call sets the state of its own entries first. The next line can then only switch
  // Paste on, for files that ListFromClipboard is able to import.
  TSerializableListTreeView::PopupMenuPopup();
  if (fList && !fReadOnly && ClipboardHasFiles()) fMIPaste->setEnabled(true);
  fMIErrorCheck->setEnabled(fList && fList->GetCount() > 0);
  fMIProperties->setEnabled(fList && currentIndex().isValid() &&
                            fPlaylistOptions.Contains(poEditItem));
}

void TTextPlaylistTreeView::PopupErrorCheckClick() {
  if (fPlaylist) CheckPlaylistForErrors(fInstance, fPlaylist);
}

// While the Artist column is hidden the artist is appended, so "Song" by "Band" reads "Song -
// Band". Sorting by title uses this text too and so follows what is shown.
QString TTextPlaylistTreeView::TitleOf(const Ref<IPlaylistItem>& item) const {
  if (!item) return {};
  const QString title = item->GetTitle();
  if (!header()->isSectionHidden(colArtist)) return title;
  const QString artist = item->GetArtist();
  return artist.isEmpty() ? title : title + QStringLiteral(" - ") + artist;
}

// Works on top-level rows only. An underrun row gives the item that follows the gap, as that is
// the item it carries.
Ref<IPlaylistItem> TTextPlaylistTreeView::PlaylistItemOfNode(int row) const {
  if (row < 0 || row >= const_cast<TTextPlaylistTreeView*>(this)->Model().rowCount())
    return nullptr;
  return TextViewItemOf(const_cast<TTextPlaylistTreeView*>(this)->Model().Nodes()[size_t(row)]);
}

// Overflow takes precedence over padding, and padding over the calculated start. Without metadata
// or a start of zero or more the time stays unknown. OnGetTimeValue is called last, with that
// result in hand, and also for items that have no metadata.
TDateTime TTextPlaylistTreeView::NodeTimeOf(const TListTreeNode& node) const {
  const Ref<IPlaylistItem> item = TextViewItemOf(node);
  const Ref<IPlaylistItemMetadata> metadata = TextViewMetadataOf(node);
  TDateTime value = kNodeTimeUnknown;
  if (metadata && item) {
    if (metadata->GetStatusFlags().Contains(pisfOverflow))
      value = kNodeTimeOverflow;
    else if (item->GetPadding() > 0)
      value = kNodeTimePadding;
    else if (const TDateTime start = metadata->GetStartTime(sttCalculated); start >= 0)
      value = start;
  }
  if (OnGetTimeValue && item) OnGetTimeValue(const_cast<TTextPlaylistTreeView*>(this), item, value);
  return value;
}

TDateTime TTextPlaylistTreeView::GetNodeTime(int row) const {
  auto& model = const_cast<TTextPlaylistTreeView*>(this)->Model();
  if (row < 0 || row >= model.rowCount()) return kNodeTimeUnknown;
  return NodeTimeOf(model.Nodes()[size_t(row)]);
}

QString TTextPlaylistTreeView::GetNodeText(const TListTreeNode& node, int column) const {
  const Ref<IPlaylistItem> item = TextViewItemOf(node);
  if (!item) return {};
  if (node.kind == LIST_NODE_UNDERRUN) {
    const TTimeValue underrun = UnderrunOf(node);
    switch (column) {
      case colTime: {
        const Ref<IPlaylistItemMetadata> metadata = TextViewMetadataOf(node);
        if (!metadata) return {};
        // For an item waiting for 12:00:00 after a gap of 5 minutes this shows 11:55:00. Without
        // the waiting flag the start is shown as it is.
        TDateTime start = metadata->GetStartTime(sttCalculated);
        // An item waiting for its fixed time: the gap ends where it starts.
        if (metadata->GetStatusFlags().Contains(pisfFixedStartWait))
          start -= TimeValueToDateTime(underrun);
        return FormatDateTimeEx(QStringLiteral("tt"), start);
      }
      case colTitle:
        return Translate(QStringLiteral("Underrun"));
      case colDuration:
        return FormatTimeValue(kTextViewDurationFormat, true, underrun);
      default:
        return {};
    }
  }
  if (node.kind == LIST_NODE_REGION) {
    const auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(node.item);
    // Tags count from 1 and names from 0, so tag 1 shows the first name. A tag beyond the names
    // gives an empty title.
    if (column == colTitle)
      return fRegions && node.tag >= 1 && node.tag <= fRegions->GetCount()
                 ? fRegions->GetItem(node.tag - 1)
                 : QString();
    if (column == colDuration && regions) {
      const uint8_t region = static_cast<uint8_t>(node.tag);
      // HasContent is asked first, so a region without content shows a duration of zero.
      const TTimeValue duration =
          regions->HasContent(region) ? regions->GetContent(region)->GetDuration() : 0;
      return FormatTimeValue(kTextViewDurationFormat, true, duration);
    }
    return {};
  }
  if (node.kind != LIST_NODE_ITEM) return {};
  switch (column) {
    case colNumber: {
      // The number comes from the playlist and not from the row, since underrun rows take up rows
      // as well. An item inside a container is looked up in the main list too, and its cell stays
      // empty when it is not found there.
      const int index = fPlaylist ? fPlaylist->IndexOf(item) : -1;
      return index >= 0 ? QString::number(index + 1) : QString();
    }
    case colTime: {
      const TDateTime time = NodeTimeOf(node);
      if (time == kNodeTimeOverflow) return QStringLiteral("-");
      if (time == kNodeTimeUnknown) return QStringLiteral("?");
      if (time < 0) return {};
      return FormatDateTimeEx(fClockFormat, time);
    }
    case colID:
      return item->GetDatabaseID();
    case colExternalID:
      return item->GetExternalID();
    case colTitle:
      return TitleOf(item);
    case colArtist:
      return item->GetArtist();
    case colDuration:
      return FormatTimeValue(kTextViewDurationFormat, true, item->GetEffectiveDisplayDuration());
    case colFilename: {
      const auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(item);
      return file ? file->GetFilename() : QString();
    }
    default:
      return QStringLiteral("?");
  }
}

// Returns a value below, equal to or above zero. Zero is also the answer for rows that are not
// items and thus have no order of their own.
int TTextPlaylistTreeView::CompareNodes(const TListTreeNode& a, const TListTreeNode& b,
                                        int column) const {
  if (a.kind != LIST_NODE_ITEM || b.kind != LIST_NODE_ITEM) return 0;
  const Ref<IPlaylistItem> itemA = TextViewItemOf(a), itemB = TextViewItemOf(b);
  if (!itemA || !itemB) return 0;
  // Compares with "<" alone, so one helper serves indexes, times and durations without a
  // subtraction that could overflow or lose a fraction.
  auto order = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  switch (column) {
    case colNumber:
      return fPlaylist ? order(fPlaylist->IndexOf(itemA), fPlaylist->IndexOf(itemB)) : 0;
    case colTime:
      return order(NodeTimeOf(a), NodeTimeOf(b));
    case colTitle:
      return StrNatCompare(TitleOf(itemA), TitleOf(itemB), false);
    case colArtist:
      return StrNatCompare(itemA->GetArtist(), itemB->GetArtist(), false);
    case colDuration:
      return order(itemA->GetDuration(), itemB->GetDuration());
    default:
      // ID, external ID and file name keep the list's order.
      return 0;
  }
}

// The search looks at the bare title, without the artist that TitleOf may append. Underrun and
// region rows give an empty text.
QString TTextPlaylistTreeView::GetNodeSearchText(int row) const {
  auto& model = const_cast<TTextPlaylistTreeView*>(this)->Model();
  if (row < 0 || row >= model.rowCount()) return {};
  const TListTreeNode& node = model.Nodes()[size_t(row)];
  const Ref<IPlaylistItem> item = TextViewItemOf(node);
  return node.kind == LIST_NODE_ITEM && item ? item->GetTitle() : QString();
}

QColor TTextPlaylistTreeView::RowColor(int row) const {
  auto& model = const_cast<TTextPlaylistTreeView*>(this)->Model();
  return row < 0 || row >= model.rowCount() ? QColor() : IndexColor(model.index(row, 0));
}

// An invalid colour means that the row gets no fill of its own, which drawRow tests for. Underrun
// rows are red whatever the colour of the item they carry.
QColor TTextPlaylistTreeView::IndexColor(const QModelIndex& index) const {
  const TListTreeNode* found = const_cast<TTextPlaylistTreeView*>(this)->Model().NodeAt(index);
  if (!found) return {};
  const TListTreeNode& node = *found;
  if (node.kind == LIST_NODE_UNDERRUN) return QColor(Qt::red);
  if (node.kind != LIST_NODE_ITEM) return {};
  const Ref<IPlaylistItem> item = TextViewItemOf(node);
  if (!item) return {};
  const TColor color = item->GetColor();
  return color == kColorNone ? QColor() : ToQColor(color);
}

void TTextPlaylistTreeView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  // The fill comes before the base class draws, otherwise it would cover the row's text.
  if (const QColor color = IndexColor(index); color.isValid())
    painter->fillRect(option.rect, color);
  TSerializableListTreeView::drawRow(painter, option, index);
}

void TTextPlaylistTreeView::EndSync() {
  TListTreeModel& model = Model();
  // Underrun rows describe the gap between neighbours in playing order, so a sorted view has none.
  // When they are not wanted, the first loop removes those left from before and the method ends
  // there.
  const bool wanted = fPlaylistOptions.Contains(poUnderruns) && !IsSorted();
  // An underrun row stays only directly above an item that still has a gap before it; it then
  // takes that item's present record.
  for (int row = model.rowCount() - 1; row >= 0; --row) {
    // The loop runs from the bottom up, so removing a row does not shift the rows still to be
    // visited.
    if (model.Nodes()[size_t(row)].kind != LIST_NODE_UNDERRUN) continue;
    const bool keep = wanted && row + 1 < model.rowCount() &&
                      model.Nodes()[size_t(row + 1)].kind == LIST_NODE_ITEM &&
                      UnderrunOf(model.Nodes()[size_t(row + 1)]) > 0;
    if (!keep) {
      model.RemoveNode(row);
      continue;
    }
    TListTreeNode& node = model.Node(row);
    node.item = model.Nodes()[size_t(row + 1)].item;
    node.metadata = model.Nodes()[size_t(row + 1)].metadata;
    model.RowChanged(row);
  }
  if (!wanted) return;
  for (int row = 0; row < model.rowCount(); ++row) {
    const TListTreeNode& node = model.Nodes()[size_t(row)];
    if (node.kind != LIST_NODE_ITEM || UnderrunOf(node) <= 0) continue;
    // An underrun row kept by the first loop already stands here, so repeated calls do not pile up
    // a second one.
    if (row > 0 && model.Nodes()[size_t(row - 1)].kind == LIST_NODE_UNDERRUN) continue;
    TListTreeNode underrun;
    underrun.kind = LIST_NODE_UNDERRUN;
    // The item and record are copied before InsertNode, because node refers into the model's row
    // storage and must not be used once that has changed.
    underrun.item = node.item;
    underrun.metadata = node.metadata;
    model.InsertNode(row, std::move(underrun));
    // The insertion pushed the item one row down, and this step skips it. With a gap before the
    // item in row 1, the underrun takes row 1, the item moves to row 2 and the loop goes on at row
    // 3.
    ++row;
  }
}

void TTextPlaylistTreeView::ItemChanged(const Ref<IInterface>& item, int row) {
  TSerializableListTreeView::ItemChanged(item, row);
  // The content of a container may have changed with it: its rows follow at the next batch end.
  if (std::dynamic_pointer_cast<IContainerLikePlaylistItem>(item) ||
      std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(item))
    fSyncPending = true;
}

void TTextPlaylistTreeView::MetadataChanged(const Ref<IInterface>& item, int row) {
  TSerializableListTreeView::MetadataChanged(item, row);
  Model().RowChanged(row);
  // The length of a gap comes from the metadata, so a change can open or close one. It is only
  // marked here, so that several changes can share one pass.
  if (fPlaylistOptions.Contains(poUnderruns)) fSyncPending = true;
}

bool TTextPlaylistTreeView::GetInsertionPoint(int row, TDropMode mode, Ref<IBaseList>& oList,
                                              int& oIndex) {
  // A drag over a child row names only its number among its siblings: the row under the pointer
  // decides.
  if (fDropIndex.isValid() && fDropIndex.parent().isValid() && fDropIndex.row() == row)
    return GetInsertionPointAt(fDropIndex, mode, oList, oIndex);
  // A negative row gives an invalid index, which GetInsertionPointAt takes as the end of the main
  // list.
  return GetInsertionPointAt(row >= 0 ? Model().index(row, 0) : QModelIndex(), mode, oList, oIndex);
}

// Turns the row under the pointer into a list and an index in that list. On false there is no
// place to drop and the outputs must not be used. An index without a row means appending to the
// main list.
bool TTextPlaylistTreeView::GetInsertionPointAt(const QModelIndex& at, TDropMode mode,
                                                Ref<IBaseList>& oList, int& oIndex) {
  oList = nullptr;
  oIndex = 0;
  if (!fList) return false;
  TListTreeModel& model = Model();
  const TListTreeNode* found = model.NodeAt(at);
  if (!found) {
    oList = fList;
    oIndex = fList->GetCount();
    return true;
  }
  const TListTreeNode& node = *found;
  if (node.kind == LIST_NODE_REGION) {
    // A region row stands for its whole content, so a drop on or below it appends there. Other
    // positions are refused, since items cannot stand between region rows.
    if (mode != TDropMode::OnNode && mode != TDropMode::Below) return false;
    const auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(node.item);
    if (!regions || node.tag < 1) return false;
    oList = regions->GetContent(static_cast<uint8_t>(node.tag));
    oIndex = oList ? oList->GetCount() : 0;
    return oList != nullptr;
  }
  if (node.kind == LIST_NODE_ITEM && at.parent().isValid()) {
    // A drop onto a container goes inside it only while contents are shown; otherwise it is
    // treated like a drop at any other item.
    if (mode == TDropMode::OnNode && fPlaylistOptions.Contains(poExpandContainers))
      if (auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(node.item)) {
        oList = container->GetPlaylist();
        if (!oList) return false;
        oIndex = oList->GetCount();
        return true;
      }
    // GetListOfIndex throws for a parent that is neither item nor region. During a drag that
    // simply means no target.
    try {
      oList = GetListOfIndex(at);
    } catch (const Exception&) {
      oList = nullptr;
    }
    if (!oList) return false;
    // For an item at index 2, a drop below it gives 3 and other modes give 2. An item no longer in
    // the list turns the drop into an append.
    oIndex = oList->IndexOf(node.item);
    if (oIndex < 0)
      oIndex = oList->GetCount();
    else if (mode == TDropMode::Below)
      ++oIndex;
    return true;
  }
  if (at.parent().isValid()) return false;
  if (node.kind == LIST_NODE_ITEM) {
    if (mode == TDropMode::OnNode && fPlaylistOptions.Contains(poExpandContainers))
      if (auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(node.item)) {
        oList = container->GetPlaylist();
        if (!oList) return false;
        oIndex = oList->GetCount();
        return true;
      }
    oList = fList;
    // The index is looked up in the list because rows and items can differ: with rows A, underrun,
    // B, item B is in row 2 but has index 1, and a drop below it gives 2.
    oIndex = fList->IndexOf(node.item);
    if (oIndex < 0)
      oIndex = fList->GetCount();
    else if (mode == TDropMode::Below)
      ++oIndex;
    return true;
  }
  if (node.kind == LIST_NODE_UNDERRUN) {
    oList = fList;
    // The underrun row carries the item after the gap, so the drop lands before that item whatever
    // the mode, which is the place of the gap.
    oIndex = fList->IndexOf(node.item);
    if (oIndex < 0) oIndex = fList->GetCount();
    return true;
  }
  return false;
}

Ref<ISerializableList> TTextPlaylistTreeView::ListFromClipboard() {
  Ref<ISerializableList> pasted = TSerializableListTreeView::ListFromClipboard();
  // Files are imported only when the base class found nothing to paste, so list data on the
  // clipboard takes precedence.
  if ((!pasted || pasted->GetCount() == 0) && fList && ClipboardHasFiles())
    pasted = FilesToPlaylist(fInstance, GetClipboardFiles(), kAllFileImportTasks);
  return pasted;
}

bool TTextPlaylistTreeView::AcceptsDrop(QObject* source, int row, const QMimeData* data) {
  if (fReadOnly) return false;
  // A null source means that the drag comes from outside the program, where only files count.
  if (!source)
    return fList && fPlaylistOptions.Contains(poDragDestination) && !DroppedFiles(data).isEmpty();
  return TSerializableListTreeView::AcceptsDrop(source, row, data);
}

void TTextPlaylistTreeView::Drop(QObject* source, int row, TDropMode mode,
                                 Qt::KeyboardModifiers modifiers, const QMimeData* data) {
  if (fReadOnly) return;
  if (source) {
    TSerializableListTreeView::Drop(source, row, mode, modifiers, data);
    return;
  }
  Ref<IBaseList> target;
  int index = 0;
  // The place is settled before the files are imported, so a refused position costs no import.
  if (!GetInsertionPoint(row, mode, target, index)) return;
  const Ref<IPlaylist> dropped = DropFilesIntoPlaylist(fInstance, data, kAllFileImportTasks);
  if (!dropped || dropped->GetCount() == 0) return;
  InsertDroppedList(target, index, modifiers, dropped);
  // The base class's Drop does not run for files, so the change is reported here, for the list
  // that received them and not necessarily the main one.
  ListChanged(target);
}

void TTextPlaylistTreeView::InsertDroppedData(const Ref<IBaseList>& target, int index,
                                              Qt::KeyboardModifiers modifiers,
                                              const Ref<ISerializableList>& data) {
  // A playlist takes the same path as dropped files, so Shift works alike for both. Other lists
  // are left to the base class.
  const auto playlist = std::dynamic_pointer_cast<IPlaylist>(data);
  if (!playlist) {
    TSerializableListTreeView::InsertDroppedData(target, index, modifiers, data);
    return;
  }
  InsertDroppedList(target, index, modifiers, playlist);
}

void TTextPlaylistTreeView::InsertDroppedList(const Ref<IBaseList>& target, int index,
                                              Qt::KeyboardModifiers modifiers,
                                              const Ref<IPlaylist>& dropped) {
  if (!target || !dropped) return;
  // With Shift the dropped items become one container. Three items dropped at index 4 then add a
  // single entry there, while without Shift they take indexes 4, 5 and 6.
  if (modifiers.testFlag(Qt::ShiftModifier)) {
    target->Insert(index, CreateContainerFromPlaylist(fInstance, dropped, true));
    return;
  }
  // A clone goes in rather than the dropped list itself, which may still belong to the place the
  // drag began.
  target->InsertList(index, dropped->CloneList(), true);
}

QModelIndex TTextPlaylistTreeView::FocusedIndex() const {
  const QModelIndex current = currentIndex();
  // The current cell can be in any column, but child rows hang below column 0, so rows are
  // addressed through that one.
  return current.isValid() ? current.sibling(current.row(), 0) : QModelIndex();
}

// Returns null without services, and an empty playlist when the focused row is no item or has no
// neighbour in that direction. Otherwise the result holds two items with their metadata.
Ref<IPlaylist> TTextPlaylistTreeView::FocusedWithNeighbour(bool next) {
  IInstanceServices* services = GuiServices(fInstance);
  if (!services) return nullptr;
  Ref<IPlaylist> result = services->GetFactory()->CreatePlaylist();
  TListTreeModel& model = Model();
  const QModelIndex focused = FocusedIndex();
  auto isItem = [&](const QModelIndex& index) {
    const TListTreeNode* node = model.NodeAt(index);
    return node && node->kind == LIST_NODE_ITEM;
  };
  if (!isItem(focused)) return result;
  // The neighbour among the focused row's siblings.
  const QModelIndex parent = focused.parent();
  // Steps at least once and passes over underrun and region rows. With the focus in row 3, an
  // underrun in row 2 and an item in row 1, the previous neighbour is row 1.
  int neighbour = focused.row();
  do neighbour += next ? 1 : -1;
  while (neighbour >= 0 && neighbour < model.rowCount(parent) &&
         !isItem(model.index(neighbour, 0, parent)));
  if (neighbour < 0 || neighbour >= model.rowCount(parent)) return result;
  // The pair is put in the order of the rows: the focused item comes first when looking forward
  // and second when looking back.
  const TListTreeNode& first = *model.NodeAt(next ? focused : model.index(neighbour, 0, parent));
  const TListTreeNode& second = *model.NodeAt(next ? model.index(neighbour, 0, parent) : focused);
  result->AddWithMetadata(first.item, first.metadata);
  result->AddWithMetadata(second.item, second.metadata);
  return result;
}

Ref<IPlaylist> TTextPlaylistTreeView::GetFocusedAndPrevious() {
  return FocusedWithNeighbour(false);
}

Ref<IPlaylist> TTextPlaylistTreeView::GetFocusedAndNext() { return FocusedWithNeighbour(true); }

// Gives the focused item and the one after it in the playlist, not in the rows, so a sorted view
// does not change the pair. A focus inside a container counts as the container itself. The second
// item stays null at the end of the list.
void TTextPlaylistTreeView::GetVTItems(Ref<IPlaylistItem>& oItemA, Ref<IPlaylistItem>& oItemB) {
  oItemA = nullptr;
  oItemB = nullptr;
  // The top-level row that holds the focused one.
  QModelIndex top = FocusedIndex();
  while (top.parent().isValid()) top = top.parent();
  if (!fPlaylist || !top.isValid()) return;
  const Ref<IPlaylistItem> item = PlaylistItemOfNode(top.row());
  if (!item) return;
  // The read scope covers the lookup and both reads, so the index still fits the items fetched
  // with it.
  TReadScope read(*fPlaylist);
  const int index = fPlaylist->IndexOf(item);
  if (index < 0 || index >= fPlaylist->GetCount()) return;
  oItemA = fPlaylist->GetItem(index);
  if (index + 1 < fPlaylist->GetCount()) oItemB = fPlaylist->GetItem(index + 1);
}

void TTextPlaylistTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
  TSerializableListTreeView::mouseDoubleClickEvent(event);
  if (event->button() != Qt::LeftButton || fReadOnly || !fPlaylistOptions.Contains(poEditItem))
    return;
  const QModelIndex focused = FocusedIndex();
  // The current row can outlast its selection, for example after a click on empty space, so the
  // dialog opens only if the focused row is also selected.
  if (focused.isValid() && selectionModel()->isRowSelected(focused.row(), focused.parent()))
    PopupPropertiesClick();
}

void TTextPlaylistTreeView::PopupPropertiesClick() {
  const QModelIndex focused = FocusedIndex();
  const TListTreeNode* node = Model().NodeAt(focused);
  if (!node || node->kind != LIST_NODE_ITEM || !fPlaylist) return;
  // Held by its own reference: rows may change while the dialog is open, so the node is not used
  // after this point.
  const Ref<IPlaylistItem> item = TextViewItemOf(*node);
  if (!item) return;
  // The item's record lives in the list that holds it: inside a container, the container's.
  Ref<IPlaylist> owner;
  try {
    owner = std::dynamic_pointer_cast<IPlaylist>(GetListOfIndex(focused));
  } catch (const Exception&) {
  }
  BeforeEditItem(item);
  // Without an owning playlist the dialog opens with null metadata.
  const Ref<ISerializable> metadata = owner ? owner->GetMetadataOfItem(item) : nullptr;
  auto form = std::make_unique<TEditPlaylistItemForm>(this, fInstance, item, metadata, omDefault,
                                                      false, fReadOnly, false);
  // Freed here, whatever happens: a dialog deleting itself on closing would be gone while its
  // modal loop still unwinds.
  form->setAttribute(Qt::WA_DeleteOnClose, false);
  const int result = form->ShowModal();
  // The dialog is destroyed before AfterEditItem runs, so the follow-up work does not meet a form
  // that is still alive.
  form.reset();
  AfterEditItem(item, result);
}

void TTextPlaylistTreeView::dragMoveEvent(QDragMoveEvent* event) {
  // Remembered before the base call, because the base class passes on only a row number, which
  // does not tell a child row from a top-level one. GetInsertionPoint reads it from here.
  fDropIndex = indexAt(event->position().toPoint());
  TSerializableListTreeView::dragMoveEvent(event);
}

void TTextPlaylistTreeView::dropEvent(QDropEvent* event) {
  fDropIndex = indexAt(event->position().toPoint());
  // Clears the remembered index on every way out, exceptions included, so a later call to
  // GetInsertionPoint cannot pick up the row of a finished drop.
  struct TForget {
    QPersistentModelIndex& index;
    ~TForget() { index = QPersistentModelIndex(); }
  } forget{fDropIndex};
  TSerializableListTreeView::dropEvent(event);
}

}  // namespace velora
