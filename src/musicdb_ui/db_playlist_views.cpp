/*
 * Shows a playlist from the music database as a tree, with icons, fonts and colours that tell
 * where an item comes from, how it is timed and whether it has been played. The base view marks
 * top-level entries as customized after an edit or a drop, so that the playlist records where it
 * departs from the database. The main view adds columns for cue positions and standard attributes
 * behind the inherited ones, and a context menu. Its commands work from the current selection and
 * change item states or insert containers in the shared playlist.
 */
#include "musicdb_ui/db_playlist_views.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>

#include "application/factory.h"
#include "application/instance_services.h"
#include "framework/attribute_kind.h"
#include "framework/command_words.h"
#include "framework/enum_types.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/base_instance_form.h"
#include "model/container_items.h"
#include "model/item_helpers.h"
#include "model/item_metadata.h"
#include "model/playlist.h"
#include "model/playlist_item.h"
#include "musicdb_ui/db_gui_helpers.h"

namespace velora {

namespace {

// A node without playlist metadata counts as normal, so it is drawn neither grey nor with a played
// or skipped icon.
TPlaylistItemState StateOf(const TListTreeNode& node) {
  auto metadata = std::dynamic_pointer_cast<IPlaylistItemMetadata>(node.metadata);
  return metadata ? metadata->GetState() : pisNormal;
}

// Searches a container and the containers inside it, depth first, for the one whose content is the
// given list. Items that are not containers, and containers without a playlist, end the search on
// their branch.
bool ContainsList(const Ref<IPlaylistItem>& item, const Ref<IBaseList>& list) {
  auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(item);
  if (!container) return false;
  Ref<IPlaylist> content = container->GetPlaylist();
  if (!content) return false;
  // Both sides are compared as IBaseList, since the same playlist is reached here through a
  // different interface than the one the caller holds.
  if (std::dynamic_pointer_cast<IBaseList>(content) == list) return true;
  for (int i = 0; i < content->GetCount(); ++i)
    if (ContainsList(content->GetItem(i), list)) return true;
  return false;
}

}  // namespace

// --- TDBTextPlaylistTreeView

TDBTextPlaylistTreeView::TDBTextPlaylistTreeView(QWidget* owner, Ref<IInstanceData> instance,
                                                 const QString& columnConfigSection,
                                                 Ref<TBaseDBConnection> database)
    : TTextPlaylistTreeView(owner, columnConfigSection, std::move(instance)),
      fDatabase(std::move(database)) {
  // Options are set before the skin and the column widths; the descendant later takes these
  // options and removes sorting from them.
  SetPlaylistOptions({poDragSource, poDragDestination, poEditItem, poUnderruns, poExpandContainers});
  LoadDBViewSkin(this, fInstance, QStringLiteral("DatabasePlaylist"), 24);
  header()->resizeSection(colNumber, 48);
  header()->resizeSection(colTime, TimeColumnWidth(this, 82));
  // What the dialog changes makes the item a customized copy of the database's item.
  if (fMIProperties) fMIProperties->setText(Tr("Customize Properties..."));
}

// Compares the item's database ID with that of the database this view shows. A null item is not
// foreign.
bool TDBTextPlaylistTreeView::IsForeign(const Ref<IPlaylistItem>& item) const {
  return item && item->GetDatabase() != fDatabase->GetUniqueID();
}

// Picks the icon name for a cell; an empty name leaves the choice to the base class. Where several
// conditions hold, the first one tested wins: a foreign item is shown as foreign even when
// customized, and padding hides the timing icon.
QString TDBTextPlaylistTreeView::ImageName(const TListTreeNode& node, int column) const {
  if (node.kind == LIST_NODE_UNDERRUN) {
    if (column == colTime) return QStringLiteral("dbicon_underrun");
    if (column == colTitle) return QStringLiteral("dbicon_empty");
    return {};
  }
  auto item = std::dynamic_pointer_cast<IPlaylistItem>(node.item);
  if (!item) return {};
  // Only direct entries of the playlist count. Items inside a container are not found here and get
  // the empty icon in the number and time columns, since origin and timing are shown for the
  // container.
  const bool topLevel = fPlaylist && fPlaylist->IndexOf(item) >= 0;
  if (column == colNumber) {
    if (!topLevel) return QStringLiteral("dbicon_empty");
    if (IsForeign(item)) return QStringLiteral("dbicon_foreignitem");
    return item->GetCustomized() ? QStringLiteral("dbicon_customizeditem")
                                 : QStringLiteral("dbicon_originalitem");
  }
  if (column == colTime) {
    if (!topLevel) return QStringLiteral("dbicon_empty");
    return item->GetPadding() > 0 ? QStringLiteral("dbicon_padding") : TimingImageName(item->GetTiming());
  }
  if (column == colTitle) {
    const TPlaylistItemState state = StateOf(node);
    if (state == pisPlayed) return QStringLiteral("dbicon_played");
    if (state == pisSkipped) return QStringLiteral("dbicon_skipped");
    // The name is built from the enum key in lower case, so a key "Song" would need an icon called
    // "itemtype_song". A new item type therefore needs an icon of the matching name.
    return QStringLiteral("itemtype_") + TEnum<TPlaylistItemType>::ToKey(item->GetItemType()).toLower();
  }
  return {};
}

QVariant TDBTextPlaylistTreeView::GetNodeImage(const TListTreeNode& node, int column) const {
  const QString name = ImageName(node, column);
  if (name.isEmpty()) return TTextPlaylistTreeView::GetNodeImage(node, column);
  // Played and skipped come from the second icon list, drawn in its variant.
  const bool variant = name == QLatin1String("dbicon_played") || name == QLatin1String("dbicon_skipped");
  return StoreIcon16(name, variant);
}

// Hard and soft start times stand out in bold in the time column. An empty variant means the
// view's normal font.
QVariant TDBTextPlaylistTreeView::GetNodeFont(const TListTreeNode& node, int column) const {
  if (column != colTime || node.kind != LIST_NODE_ITEM) return {};
  auto item = std::dynamic_pointer_cast<IPlaylistItem>(node.item);
  if (!item || (item->GetTiming() != timHard && item->GetTiming() != timSoft)) return {};
  QFont bold = font();
  bold.setBold(true);
  return bold;
}

void TDBTextPlaylistTreeView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  // The option is const and shared with the caller, so the colours are changed on a copy.
  QStyleOptionViewItem grey = option;
  const TListTreeNode* node = const_cast<TDBTextPlaylistTreeView*>(this)->Model().NodeAt(index);
  if (node && node->kind == LIST_NODE_ITEM) {
    const TPlaylistItemState state = StateOf(*node);
    if (state == pisPlayed || state == pisSkipped) {
      grey.palette.setColor(QPalette::Text, QColor(0x80, 0x80, 0x80));
      // Selected rows draw their text in this colour, so it is set too; otherwise a played item
      // would lose its grey when selected.
      grey.palette.setColor(QPalette::HighlightedText, QColor(0x80, 0x80, 0x80));
    }
  }
  TTextPlaylistTreeView::drawRow(painter, grey, index);
}

// Runs once the item's dialog has closed. Only OK marks the item; after Cancel its customized flag
// stays as it was.
void TDBTextPlaylistTreeView::AfterEditItem(const Ref<IPlaylistItem>& item, int modalResult) {
  TTextPlaylistTreeView::AfterEditItem(item, modalResult);
  // An item of another database keeps what it is: only this database's items become copies.
  if (modalResult == TBaseInstanceForm::mrOk && item && !IsForeign(item)) item->SetCustomized(true);
}

// Finds the entry of the playlist that holds the given list at any depth. If entry 4 is a
// container A with a container B inside, the content of B leads to A. The result is null when the
// list is the playlist itself, is null, or is not found.
Ref<IPlaylistItem> TDBTextPlaylistTreeView::TopLevelItemOf(const Ref<IBaseList>& list) const {
  if (!fPlaylist || !list || std::dynamic_pointer_cast<IBaseList>(fPlaylist) == list) return nullptr;
  for (int i = 0; i < fPlaylist->GetCount(); ++i)
    if (ContainsList(fPlaylist->GetItem(i), list)) return fPlaylist->GetItem(i);
  return nullptr;
}

void TDBTextPlaylistTreeView::InsertDroppedData(const Ref<IBaseList>& target, int index,
                                                Qt::KeyboardModifiers modifiers,
                                                const Ref<ISerializableList>& data) {
  // Must come first: the checks below look at the playlist as it is after the insertion, so that
  // the index names the entry that now stands there.
  TTextPlaylistTreeView::InsertDroppedData(target, index, modifiers, data);
  // The playlist changed at the insertion point: the top-level entry there is no longer what the
  // database holds. Inside a container that is the container, never the items put into it.
  Ref<IPlaylistItem> changed = TopLevelItemOf(target);
  // Reached when the drop went into the playlist itself. After a drop at index 2 the entry now at
  // 2 is marked. An index outside the list, such as -1, marks nothing.
  if (!changed && fPlaylist && std::dynamic_pointer_cast<IBaseList>(fPlaylist) == target &&
      index >= 0 && index < fPlaylist->GetCount())
    changed = fPlaylist->GetItem(index);
  if (changed) changed->SetCustomized(true);
}

// --- TDBMainTextPlaylistTreeView

TDBMainTextPlaylistTreeView::TDBMainTextPlaylistTreeView(QWidget* owner, Ref<IInstanceData> instance,
                                                         const QString& columnConfigSection,
                                                         Ref<TBaseDBConnection> database)
    : TDBTextPlaylistTreeView(owner, std::move(instance), columnConfigSection, std::move(database)) {
  fAttributes = GetStandardAttributes(fInstance);
  // SetColumns below replaces the whole set, so the inherited captions are read back from the
  // model first and the new ones are put behind them. The inherited column numbers thus stay
  // valid.
  QStringList captions;
  for (int i = 0; i < model()->columnCount(); ++i)
    captions << model()->headerData(i, Qt::Horizontal).toString();
  // From here on there is one column per cue position type, then one per standard attribute. With
  // 12 inherited columns and 5 types, the markers would take 12 to 16 and the attributes start at
  // 17. GetNodeText and CompareNodes subtract these two limits to get back to the type or
  // attribute.
  fFirstMarkerColumn = int(captions.size());
  for (int i = 0; i < TEnum<TCuePositionType>::Count(); ++i)
    captions << TEnum<TCuePositionType>::ToCaption(TCuePositionType(i));
  fFirstAttributeColumn = int(captions.size());
  const int attributes = fAttributes ? fAttributes->GetCount() : 0;
  for (int i = 0; i < attributes; ++i) captions << fAttributes->GetItem(i)->GetName();
  SetColumns(captions);
  // The marker columns exist but start hidden. Their width is set all the same, for when they are
  // shown.
  for (int column = fFirstMarkerColumn; column < fFirstAttributeColumn; ++column) {
    header()->resizeSection(column, 40);
    header()->setSectionHidden(column, true);
  }
  for (int column = fFirstAttributeColumn; column < int(captions.size()); ++column)
    header()->resizeSection(column, 120);
  // Inside a constructor this virtual call reaches this class's own version, so an override in a
  // descendant would not take effect here.
  UseColumns(GetDefaultColumns());
  // Only sorting is taken out and the other options stay. With the header not clickable either, a
  // click on a caption cannot reorder the rows.
  SetPlaylistOptions(PlaylistOptions() - TTextPlaylistTreeViewOptions{poSorting});
  header()->setSectionsClickable(false);

  // The entries come before the base's.
  QMenu* menu = PopupMenu();
  // The base menu's first entry is the fixed anchor. New entries are inserted before it one after
  // another, so they appear in the order of the calls below. In an empty menu the anchor is null
  // and Qt appends.
  QAction* before = menu && !menu->actions().isEmpty() ? menu->actions().first() : nullptr;
  auto add = [&](const char* caption, const char* name, std::function<void()> action) {
    auto* entry = new QAction(Tr(caption), menu);
    entry->setObjectName(QString::fromLatin1(name));
    // The action is moved into the connected lambda, which keeps it after the constructor has
    // returned.
    connect(entry, &QAction::triggered, this, [action = std::move(action)] { action(); });
    menu->insertAction(before, entry);
    return entry;
  };
  auto separator = [&] { menu->insertSeparator(before); };
  // Common path of the three mix commands; it does nothing without a handler or without items. The
  // flag is true for the two commands that take a neighbouring item and false for a free
  // selection. The menu actions capture this lambda by value, because the local variable is gone
  // when they run.
  auto mix = [this](const Ref<IPlaylist>& items, bool pair) {
    if (fOnMixEditor && items && items->GetCount() > 0) fOnMixEditor(*this, items, pair);
  };
  fMIMixEditorThisAndPrevious = add("Mix Editor (this and previous)", "MIMixEditorThisAndPrevious",
                                    [this, mix] { mix(GetFocusedAndPrevious(), true); });
  fMIMixEditorSelection = add("Mix Editor (selection)", "MIMixEditorSelection",
                              [this, mix] { mix(SelectionPlaylist(), false); });
  fMIMixEditorThisAndNext = add("Mix Editor (this and next)", "MIMixEditorThisAndNext",
                                [this, mix] { mix(GetFocusedAndNext(), true); });
  separator();
  fMIContainer = add("Create Container", "MIContainer", [this] { CreateContainer(false); });
  fMIHookContainer = add("Create Hook Container", "MIHookContainer", [this] { CreateContainer(true); });
  separator();
  fMISkip = add("Skip", "MISkip", [this] { Skip(); });
  // Where playback should go from "here" is not settled for a database playlist: the entry keeps
  // its place and does nothing, so it is offered disabled rather than as a button without effect.
  fMISkipToHere = add("Skip to here", "MISkipToHere", [] {});
  fMISkipToHere->setEnabled(false);
  fMIRecycle = add("Recycle", "MIRecycle", [this] { Recycle(); });
  separator();
  fMIAutoFloat = add("Auto Float", "MIAutoFloat", [this] {
    if (fPlaylist) fPlaylist->BalanceFixTimes();
  });
  separator();
}

// Adds both ID columns to the inherited defaults.
TTextPlaylistTreeViewColumns TDBMainTextPlaylistTreeView::GetDefaultColumns() const {
  TTextPlaylistTreeViewColumns columns = TDBTextPlaylistTreeView::GetDefaultColumns();
  columns.Include(colID);
  columns.Include(colExternalID);
  return columns;
}

// Handles only the columns added by this class; lower column numbers and nodes that are not items
// go to the base class.
QString TDBMainTextPlaylistTreeView::GetNodeText(const TListTreeNode& node, int column) const {
  auto item = std::dynamic_pointer_cast<IPlaylistItem>(node.item);
  if (item && node.kind == LIST_NODE_ITEM && column >= fFirstMarkerColumn) {
    if (column < fFirstAttributeColumn) {
      // Items that cannot be cued have no positions to ask for, so their marker cells stay blank.
      if (!item->IsCueable()) return {};
      // Column minus start gives the type's ordinal: with markers from column 12, column 14 is
      // type 2. A position of 0 counts as not set and shows as an empty cell, not as a zero time.
      const double position = item->GetCuePosition(TCuePositionType(column - fFirstMarkerColumn));
      return position == 0 ? QString() : FormatTimeValue(QStringLiteral("hh:n!n:ss"), true, position);
    }
    const int attribute = column - fFirstAttributeColumn;
    if (fAttributes && attribute < fAttributes->GetCount()) {
      Ref<IStandardAttribute> definition = fAttributes->GetItem(attribute);
      Ref<IStrings> values = item->GetAttributes();
      // The attribute's kind decides the format. An item without an attribute list is treated like
      // one with an empty value.
      return FormatAttributeValue(definition->GetKind(),
                                  values ? values->GetValue(definition->GetName()) : QString());
    }
    return {};
  }
  return TDBTextPlaylistTreeView::GetNodeText(node, column);
}

// Marker columns are compared by their numeric position, not by the text shown. An item that
// cannot be cued counts as 0 and so ranks equal to one whose marker is not set. Other columns, the
// attributes included, are left to the base class.
int TDBMainTextPlaylistTreeView::CompareNodes(const TListTreeNode& a, const TListTreeNode& b,
                                              int column) const {
  auto itemA = std::dynamic_pointer_cast<IPlaylistItem>(a.item);
  auto itemB = std::dynamic_pointer_cast<IPlaylistItem>(b.item);
  if (itemA && itemB && column >= fFirstMarkerColumn && column < fFirstAttributeColumn) {
    const auto type = TCuePositionType(column - fFirstMarkerColumn);
    const double pa = itemA->IsCueable() ? itemA->GetCuePosition(type) : 0;
    const double pb = itemB->IsCueable() ? itemB->GetCuePosition(type) : 0;
    return pa < pb ? -1 : (pb < pa ? 1 : 0);
  }
  return TDBTextPlaylistTreeView::CompareNodes(a, b, column);
}

// Selected rows that stand for no playlist item, such as underrun rows, are left out. The result
// can therefore be empty although rows are selected.
std::vector<Ref<IPlaylistItem>> TDBMainTextPlaylistTreeView::SelectedItems() const {
  std::vector<Ref<IPlaylistItem>> items;
  for (int row : SelectedRows())
    if (Ref<IPlaylistItem> item = PlaylistItemOfNode(row)) items.push_back(item);
  return items;
}

// Collects the selection in a fresh playlist from the factory, in the order of the selected rows.
// It is never null, but may be empty, so callers check the count or the selection.
Ref<IPlaylist> TDBMainTextPlaylistTreeView::SelectionPlaylist() const {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(fInstance);
  Ref<IPlaylist> playlist = services->GetFactory()->CreatePlaylist();
  for (const Ref<IPlaylistItem>& item : SelectedItems()) playlist->Add(item);
  return playlist;
}

// Adapts the menu to the selection just before it opens, after the base class has done its part.
void TDBMainTextPlaylistTreeView::PopupMenuPopup() {
  TDBTextPlaylistTreeView::PopupMenuPopup();
  bool unplayed = false, done = false;
  for (const Ref<IPlaylistItem>& item : SelectedItems()) {
    Ref<IPlaylistItemMetadata> metadata = fPlaylist ? fPlaylist->GetMetadataOfItem(item) : nullptr;
    // Items without metadata count as not yet played. A selection with one played and one waiting
    // item sets both flags, so Skip and Recycle are both offered; an empty selection sets neither.
    const TPlaylistItemState state = metadata ? metadata->GetState() : pisNormal;
    if (state == pisPlayed || state == pisSkipped)
      done = true;
    else
      unplayed = true;
  }
  const bool selection = !SelectedItems().empty();
  fMIMixEditorThisAndPrevious->setVisible(GetFocusedAndPrevious() != nullptr);
  fMIMixEditorSelection->setVisible(selection);
  fMIMixEditorThisAndNext->setVisible(GetFocusedAndNext() != nullptr);
  fMIContainer->setVisible(selection);
  fMIHookContainer->setVisible(selection);
  fMISkip->setVisible(unplayed);
  fMIRecycle->setVisible(done);
}

// Gives the whole selection one state, whatever state the items had before. Items for which the
// playlist keeps no metadata are passed over.
void TDBMainTextPlaylistTreeView::SetSelectedState(TPlaylistItemState state) {
  if (!fPlaylist) return;
  // Taken before the first change, so that updates of the view cannot alter the set being walked
  // through.
  const std::vector<Ref<IPlaylistItem>> items = SelectedItems();
  // Observers see one change for the whole selection.
  fPlaylist->BeginUpdate();
  try {
    for (const Ref<IPlaylistItem>& item : items)
      if (Ref<IPlaylistItemMetadata> metadata = fPlaylist->GetMetadataOfItem(item))
        metadata->SetState(state);
  } catch (...) {
    // The update must be closed on this path too, or the playlist would stay in its update state
    // after an error. The exception then goes on to the caller.
    fPlaylist->EndUpdate();
    throw;
  }
  fPlaylist->EndUpdate();
}

void TDBMainTextPlaylistTreeView::Skip() { SetSelectedState(pisSkipped); }

// Returns played and skipped items to the normal state, so it undoes Skip as well.
void TDBMainTextPlaylistTreeView::Recycle() { SetSelectedState(pisNormal); }

// Makes a container from the selected items and inserts it where the first of them stands in the
// playlist.
void TDBMainTextPlaylistTreeView::CreateContainer(bool hook) {
  if (!fPlaylist) return;
  int lowest = -1;
  for (const Ref<IPlaylistItem>& item : SelectedItems()) {
    const int index = fPlaylist->IndexOf(item);
    // Finds the smallest top-level index: entries 5, 2 and 7 give 2. Items inside containers have
    // no index in the playlist and do not count for the position.
    if (index >= 0 && (lowest < 0 || index < lowest)) lowest = index;
  }
  // Covers an empty selection and one that lies wholly inside containers; there is then no place
  // in the playlist to insert at.
  if (lowest < 0) return;
  Ref<IPlaylist> selection = SelectionPlaylist();
  Ref<IPlaylistItem> container;
  if (hook) {
    auto services = std::dynamic_pointer_cast<IInstanceServices>(fInstance);
    // A hook container can only come from the factory. Without one the method stops before the
    // playlist has been changed.
    if (!services || !services->GetFactory()) return;
    container = services->GetFactory()->CreateHookContainer(selection);
  } else {
    container = CreateContainerFromPlaylist(fInstance, selection, true);
  }
  fPlaylist->Insert(lowest, container);
}

}  // namespace velora
