/*
 * Shows a playback list as a tree of rows and keeps that tree in step with the list while the
 * players run. TPlaybackTreeModel owns the TPlaylistNode objects and gives Qt their indexes, but
 * asks the view for texts and icons when a cell is drawn. Control messages reach HandleMessage,
 * which does light work at once and leaves a rebuild to the last message of a batch, where
 * SyncWithPlaylist matches the rows to the list. A timer repaints the cells that move with
 * playback and the large overlay text. Album art comes from a worker thread that shares
 * fAlbumArtWorkList with UpdateArtwork under fAlbumArtLock. Columns, observers and the timer come
 * into being in Initialize, which the first show runs.
 */
#include "playout_ui/playlist/playback_tree_view.h"

#include <QAction>
#include <QColor>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSet>
#include <QTimer>
#include <unordered_map>
#include <utility>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/placeholders.h"
#include "application/remote_controller.h"
#include "application/text_format.h"
#include "engine/tags/album_art_service.h"
#include "framework/enum_helpers.h"
#include "framework/exception.h"
#include "framework/lcs.h"
#include "framework/message_dispatcher.h"
#include "framework/message_queue.h"
#include "framework/strings.h"
#include "framework/threads.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "gui/gui_instance.h"
#include "gui/gui_layout.h"
#include "gui/playlist_settings.h"
#include "gui/progress_bar_drawing.h"
#include "model/audio_source.h"
#include "model/container_items.h"
#include "model/file_item.h"
#include "model/item_helpers.h"
#include "model/region_container.h"
#include "model/simple_items.h"
#include "playout/playback_control.h"
#include "playout/player_control.h"

namespace velora {

namespace {

const QString kGeneral = QStringLiteral("General");

// Gives 0 for a null object and for one that is not observable, so 0 means "no id" to the callers
// that look rows up by id.
TObjectID ObjectIDOf(const Ref<IInterface>& object) {
  auto observable = std::dynamic_pointer_cast<IObservable>(object);
  return observable ? observable->GetObjectID() : TObjectID(0);
}

// A message with too few values reads as 0, that is, as having no flag set. A caller that tests
// bits then needs no count check of its own.
uint32_t FlagsOf(const Ref<IBaseMessage>& message, int index = 0) {
  return index < message->GetDataCount() ? message->GetData(index).toUInt() : 0;
}

// Bits of an item's change flags that alter what its row shows beyond the texts: comment, colour,
// icon file and the item's options.
constexpr uint32_t kItemReinitFlags = 0x19400;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TPlaylistNode

int TPlaylistNode::Level() const {
  // Counting starts at -1 because the invisible root is an ancestor too: the root itself gives -1,
  // a top-level row 0, a row inside a top-level container 1.
  int level = -1;
  for (const TPlaylistNode* p = Parent; p; p = p->Parent) ++level;
  return level;
}

// RowHint is a cache written from this const method. With a hint of 5 the places are tried in the
// order 5, 6, 4, 7, 3. The root, having no siblings, answers 0; a node that is not found gives -1,
// from which Qt makes an invalid index.
int TPlaylistNode::Row() const {
  if (!Parent) return 0;
  const auto& siblings = Parent->Children;
  // The row found last time is tried first, then its neighbourhood outwards: after an insertion
  // or removal nearby a row moves by one or a few places.
  const auto n = int(siblings.size());
  for (int d = 0; d < n; ++d) {
    for (int at : {RowHint + d, RowHint - d}) {
      if (at >= 0 && at < n && siblings[size_t(at)].get() == this) {
        RowHint = at;
        return at;
      }
    }
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// TPlaybackTreeModel

TPlaybackTreeModel::TPlaybackTreeModel(TPlaybackTreeView& view)
    : QAbstractItemModel(&view), view_(view) {}

// Qt's invalid index stands for the root here, so callers can treat "no parent" like any other
// parent. The pointer in a valid index is the node itself: an index kept past the removal of its
// row must not be passed in. Nodes are held by unique_ptr, so their addresses survive when a
// Children vector grows or shifts.
TPlaylistNode* TPlaybackTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<TPlaylistNode*>(index.internalPointer())
                         : const_cast<TPlaylistNode*>(&root_);
}

// The reverse of NodeOf. The root and a node that Take has detached both have no Parent and give
// the invalid index. The row is searched for through Row, so an index is right only for the tree
// as it stands now.
QModelIndex TPlaybackTreeModel::IndexOf(const TPlaylistNode* node, int column) const {
  if (!node || node == &root_ || !node->Parent) return {};
  return createIndex(node->Row(), column, const_cast<TPlaylistNode*>(node));
}

QModelIndex TPlaybackTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const TPlaylistNode* p = NodeOf(parent);
  // Before SetColumns has run there are no columns, so this check refuses every cell until the
  // view is initialised.
  if (row < 0 || row >= int(p->Children.size()) || column < 0 || column >= columnCount()) return {};
  return createIndex(row, column, p->Children[size_t(row)].get());
}

QModelIndex TPlaybackTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  // For a top-level row the parent is the root, which IndexOf turns into the invalid index Qt
  // expects there.
  return IndexOf(NodeOf(child)->Parent);
}

int TPlaybackTreeModel::rowCount(const QModelIndex& parent) const {
  // By Qt's convention only the first column's cells have children; answering for the others would
  // show the same rows several times to code that walks the model.
  if (parent.isValid() && parent.column() != 0) return 0;
  return int(NodeOf(parent)->Children.size());
}

int TPlaybackTreeModel::columnCount(const QModelIndex&) const { return int(columns_.size()); }

QVariant TPlaybackTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  TPlaylistNode* node = NodeOf(index);
  switch (role) {
    case Qt::DisplayRole:
      // Texts are not stored in the model. Asking for one can make the view work out the row's
      // state first (UpdateNodeCache), so reading a cell may change the node's cached fields.
      return view_.GetCellText(node, index.column());
    case Qt::DecorationRole:
      if (index.column() == TPlaybackTreeView::colTitle &&
          node->NodeType == TPlaylistNodeType::ntItem && view_.Options().Contains(plgoIcons)) {
        // A null image means the row has no picture of its own; no decoration is returned then.
        // The height passed is part of the cache check in GetNodeIcon, so a caller asking for
        // another height makes the picture load again.
        const QImage icon = view_.GetNodeIcon(node, 32);
        if (!icon.isNull()) return icon;
      }
      return {};
    default:
      return {};
  }
}

QVariant TPlaybackTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= columns_.size())
    return {};
  return columns_[section];
}

Qt::ItemFlags TPlaybackTreeModel::flags(const QModelIndex& index) const {
  // The invalid index is the root, and its drop flag is what lets Qt drop between top-level rows.
  // Rows lack the flag, and underrun and region rows can be neither selected nor dragged.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags result = Qt::ItemIsEnabled;
  if (NodeOf(index)->NodeType == TPlaylistNodeType::ntItem)
    result |= Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
  return result;
}

void TPlaybackTreeModel::SetColumns(const QStringList& captions) {
  // A reset makes attached views throw away their selection and open rows, so the columns are
  // meant to be set before there are rows, as Initialize does.
  beginResetModel();
  columns_ = captions;
  endResetModel();
}

// Takes ownership and returns the plain pointer for the caller to go on with. The row must lie in
// 0 to the number of children, the latter meaning "append". The vector may change only between the
// begin and end calls, because Qt reads the old row count at the first and the new one after the
// second.
TPlaylistNode* TPlaybackTreeModel::Insert(TPlaylistNode* parent, int row,
                                          std::unique_ptr<TPlaylistNode> node) {
  node->Parent = parent;
  TPlaylistNode* result = node.get();
  beginInsertRows(IndexOf(parent), row, row);
  parent->Children.insert(parent->Children.begin() + row, std::move(node));
  endInsertRows();
  return result;
}

// Destroys the node with everything below it. fItemIDNodeMap holds plain pointers, so a caller
// removing an item row runs ForgetNodes first; underrun rows are not in that map and can go
// directly.
void TPlaybackTreeModel::Remove(TPlaylistNode* parent, int row) {
  beginRemoveRows(IndexOf(parent), row, row);
  parent->Children.erase(parent->Children.begin() + row);
  endRemoveRows();
}

// Removes a row without destroying it: the caller owns the node and its whole subtree until it is
// inserted again. Qt forgets which of these rows were open, which is why SyncTreeWithList notes
// that in WasExpanded beforehand.
std::unique_ptr<TPlaylistNode> TPlaybackTreeModel::Take(TPlaylistNode* parent, int row) {
  beginRemoveRows(IndexOf(parent), row, row);
  std::unique_ptr<TPlaylistNode> node = std::move(parent->Children[size_t(row)]);
  parent->Children.erase(parent->Children.begin() + row);
  endRemoveRows();
  node->Parent = nullptr;
  return node;
}

void TPlaybackTreeModel::RemoveChildren(TPlaylistNode* parent) {
  // Qt requires the last row not to lie before the first; without this check an empty parent would
  // announce the removal of rows 0 to -1.
  if (parent->Children.empty()) return;
  beginRemoveRows(IndexOf(parent), 0, int(parent->Children.size()) - 1);
  parent->Children.clear();
  endRemoveRows();
}

void TPlaybackTreeModel::Changed(const TPlaylistNode* node) {
  // Detached nodes, the root and a model without columns have no cells to report, and index()
  // would give invalid corners for them.
  if (!node || !node->Parent || columns_.isEmpty()) return;
  const int row = node->Row();
  const QModelIndex parent = IndexOf(node->Parent);
  emit dataChanged(index(row, 0, parent), index(row, columnCount() - 1, parent));
}

// Reports one block of rows in one column with one role. TPlaybackTreeView::dataChanged recognises
// exactly this combination and takes a cheap path for it, so column and role here must stay as
// that method tests them.
void TPlaybackTreeModel::TimesChanged(const TPlaylistNode* parent, int first, int last) {
  if (columns_.isEmpty()) return;
  const QModelIndex parentIndex = IndexOf(parent);
  emit dataChanged(index(first, TPlaybackTreeView::colTime, parentIndex),
                   index(last, TPlaybackTreeView::colTime, parentIndex), {Qt::DisplayRole});
}

// ---------------------------------------------------------------------------------------------
// TPlaybackTreeView

TPlaybackTreeView::TPlaybackTreeView(QWidget* owner, Ref<IInstanceData> instance,
                                     Ref<IPlaybackControl> playbackControl)
    : QTreeView(owner),
      fInstance(std::move(instance)),
      fPlaybackControl(std::move(playbackControl)),
      model_(new TPlaybackTreeModel(*this)),
      fSkin(std::make_unique<TPlaylistSkin>()) {
  setModel(model_);
  setItemDelegate(NewPlaybackTreeDelegate(*this));
  // Without a dispatcher there is no queue, and the view then works without live updates; code
  // that uses fMessageQueue outside the worker checks it for null.
  if (IMessageDispatcher* dispatcher = fInstance ? fInstance->GetMessageDispatcher() : nullptr) {
    fMessageQueue =
        std::make_unique<TVCLMessageQueue>(*dispatcher, QStringLiteral("TPlaybackTreeView"));
    fMessageQueue->SetHandlers({}, [this](const Ref<IBaseMessage>& message, int, bool isLast) {
      HandleMessage(message, isLast);
    });
  }
  IInstanceServices* services = GuiServices(fInstance);
  // Without services an empty list stands in, so that the region code can call GetCount and simply
  // find no regions.
  fRegions = services ? services->GetEffectiveRegionNames(false) : TStringsAdapter::Create();
  fRTLTextOption = services && services->GetOptions().Contains(goRTLText);
  if (services)
    fRampSeparator = services->GetConfig()->ReadString(
        ccGUI, kGeneral, QStringLiteral("RampSeparator"), fRampSeparator);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setAllColumnsShowFocus(true);
  // Rows differ in height (bars, comments, underrun lines); the tree measures only the rows it
  // shows.
  setUniformRowHeights(false);
  setAutoScroll(true);
  setDropIndicatorShown(true);
  // Item rows move by dragging; other views' items and files from outside are dropped in.
  setDragEnabled(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setExpandsOnDoubleClick(false);
  header()->setStretchLastSection(false);
  // Album art comes from the core GUI module's cache; without it the view shows none.
  fAlbumArtService = FindAlbumArtService(fInstance);
  // The worker reports through the message queue, so it is started only when both the art service
  // and the queue exist. UpdateArtwork takes a missing thread as "no album art".
  if (fAlbumArtService && fMessageQueue) {
    fAlbumArtWorkThread = std::make_unique<TSimpleThread>(
        true, [this](TThreadControl& thread) { AlbumArtWorker(thread); },
        QStringLiteral("AlbumArt Work Thread"));
    fAlbumArtWorkThread->Start();
  }
  fOverlayFont = QFont(QStringLiteral("Arial"));
  fOverlayFont.setPixelSize(144);
  fOverlayFont.setBold(true);
  // The menu's entries carry the view's shortcuts (Copy, Paste, Del...): they must exist before
  // the menu is first opened, or the keys do nothing until then.
  CreateContextMenu();
}

// The order of teardown matters. fObserving is set only once Initialize has registered the
// observers, so a view that was never shown has nothing to end. The players to release come from
// fObservedPlayers and not from the control, whose player count may have changed since.
TPlaybackTreeView::~TPlaybackTreeView() {
  // The thread posts to the queue: it ends first.
  fAlbumArtWorkThread.reset();
  // Stop hearing before the rows and the queue go.
  if (fMessageQueue && fObserving) {
    if (IInstanceServices* services = GuiServices(fInstance))
      fMessageQueue->EndObserve(
          std::dynamic_pointer_cast<IObservable>(services->GetRemoteController()));
    fMessageQueue->EndObserve(std::dynamic_pointer_cast<IObservable>(fPlaybackControl));
    for (const Ref<IInterface>& player : fObservedPlayers)
      fMessageQueue->EndObserve(std::dynamic_pointer_cast<IObservable>(player));
  }
  fMessageQueue.reset();
}

Ref<TPlaybackControl> TPlaybackTreeView::Control() const {
  // Gives null when the playback control is absent or of another class. The list is used through
  // fPlaybackControl, the players through this; callers then show no player states and read the
  // settings for index 0.
  return std::dynamic_pointer_cast<TPlaybackControl>(fPlaybackControl);
}

void TPlaybackTreeView::showEvent(QShowEvent* event) {
  // Must come before the timer is used: the first call creates fUpdateTimer. Later calls return at
  // once.
  Initialize();
  // Nothing to keep current while nobody sees the rows.
  fUpdateTimer->start();
  QTreeView::showEvent(event);
}

void TPlaybackTreeView::hideEvent(QHideEvent* event) {
  // A hide event can arrive before the first show, when there is no timer yet.
  if (fUpdateTimer) fUpdateTimer->stop();
  QTreeView::hideEvent(event);
}

// The steps depend on each other. The settings name the attribute columns, so they are read before
// the columns are made; the header menu has one entry per column; a saved layout needs the columns
// and must follow the skin to win over it. Observing starts before the first rebuild, so that no
// list change falls unheard between the two.
void TPlaybackTreeView::Initialize() {
  if (fInitialized) return;
  fInitialized = true;
  ReadSettings();
  CreateColumns();
  CreateHeaderMenu();
  // The general playlist section first, the playlist's own after it.
  const QString section = QStringLiteral("Playlist%1").arg(Control() ? Control()->GetIndex() : 0);
  LoadSkin({QStringLiteral("Playlist"), section});
  if (IInstanceServices* services = GuiServices(fInstance)) {
    // A layout the operator saved comes over the skin's.
    if (RestoreTreeColumnState(*services->GetConfig(), ccPreferences, section, header(), {}))
      fManualColWidths = true;
  }
  // Old and new value are the same here, so SetOptions finds no switched bit and merely applies
  // the options read from the settings to header, rows and listeners.
  SetOptions(fOptions);
  if (fMessageQueue) {
    if (IInstanceServices* services = GuiServices(fInstance))
      fMessageQueue->BeginObserve(
          std::dynamic_pointer_cast<IObservable>(services->GetRemoteController()));
    fMessageQueue->BeginObserve(std::dynamic_pointer_cast<IObservable>(fPlaybackControl));
    fObserving = true;
    ObservePlayers();
  }
  SyncWithPlaylist();
  fUpdateTimer = new QTimer(this);
  // Twenty ticks a second. The timer starts here only if the view is visible already; otherwise
  // showEvent starts it.
  fUpdateTimer->setInterval(50);
  connect(fUpdateTimer, &QTimer::timeout, this, [this] { UpdateTick(); });
  if (isVisible()) fUpdateTimer->start();
}

void TPlaybackTreeView::ObservePlayers() {
  // The player count may grow while the view lives: every player not heard yet is observed.
  Ref<TPlaybackControl> control = Control();
  if (!control || !fMessageQueue) return;
  const int count = control->GetPlayerCount();
  for (int i = 0; i < count; ++i) {
    Ref<IInterface> player = control->GetPlayer(i);
    // Identity is compared, since one object may be reached through different interface pointers.
    // Keeping the reference in fObservedPlayers is what prevents a second registration and lets
    // the destructor end each one.
    const bool known = std::any_of(fObservedPlayers.begin(), fObservedPlayers.end(),
                                   [&](const Ref<IInterface>& p) { return SameObject(p, player); });
    if (known) continue;
    fObservedPlayers.push_back(player);
    fMessageQueue->BeginObserve(std::dynamic_pointer_cast<IObservable>(player));
  }
}

// --- settings --------------------------------------------------------------------------------

void TPlaybackTreeView::ReadSettings() {
  IInstanceServices* services = GuiServices(fInstance);
  if (!services) return;
  IConfiguration& config = *services->GetConfig();
  const int index = Control() ? Control()->GetIndex() : 0;
  const QString section = QStringLiteral("Playlist%1").arg(index);
  const Ref<IConfigValues> values = config.ReadSectionValues(ccGUI, section);
  // Options are stored one by one in the section and gathered into a bit set; an option the
  // section does not mention takes its bit from the default set.
  fOptions = TPlaylistGUIOptions::FromBits(ConfigSectionToSetValue(
      TEnum<TPlaylistGUIOption>::Info(), values, kDefaultPlaylistGUIOptions.Bits(), {}, {}, ~0u));
  fProgressBarOptions = TProgressBarOptions::FromBits(ConfigSectionToSetValue(
      TEnum<TProgressBarOption>::Info(), values, 0x07, QStringLiteral("ProgressBar"), {}, ~0u));
  // An absent key takes the default; a key present but empty stays empty.
  fTimeFormatDuration = config.ReadString(ccGUI, section, QStringLiteral("TimeFormatDuration"),
                                          QStringLiteral("nn:ss"));
  fTimeFormatRamp =
      config.ReadString(ccGUI, section, QStringLiteral("TimeFormatRamp"), QStringLiteral("ss"));
  // The overlay formats default to the list formats read just before, so this order must stay.
  // With no ramp keys at all, both ramp formats become "ss".
  fTimeFormatRampOverlay =
      config.ReadString(ccGUI, section, QStringLiteral("TimeFormatRampOverlay"), fTimeFormatRamp);
  fTimeFormatEOFWarningOverlay = config.ReadString(
      ccGUI, section, QStringLiteral("TimeFormatEOFWarningOverlay"), fTimeFormatDuration);
  fClockFormat =
      config.ReadString(ccGUI, kGeneral, QStringLiteral("ClockFormat"), QStringLiteral("tt"));
  fAutoCommentFormat = TPlaylistSettings::UnescapeLines(
      config.ReadString(ccGUI, section, QStringLiteral("AutoCommentFormat"), {}));
  // Cleared first, so that reading the settings again does not double the columns. The order of
  // the entries is the order of the columns after the fixed ones.
  fAttributeColumns.clear();
  if (const Ref<IStrings> columns =
          config.ReadSectionItems(ccGUI, QStringLiteral("PlaylistColumns%1").arg(index)))
    for (int i = 0; i < columns->GetCount(); ++i) fAttributeColumns << columns->GetItem(i);
}

void TPlaybackTreeView::CreateColumns() {
  // The order must match the column constants colTime to colLink, because cells are addressed by
  // number. Attribute columns follow from kColumnAttributes on, and GetCellText subtracts that
  // constant to find the attribute's name.
  QStringList captions{Tr("Time"), Tr("Title/Artist"), Tr("Duration"),
                       Tr("Ramp"), Tr("End"),          Tr("Link")};
  // Attribute names are the station's own words: not translated.
  captions << fAttributeColumns;
  model_->SetColumns(captions);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(16);
  const QFontMetrics metrics(font);
  // The fixed columns are sized by a sample of their longest expected text plus a margin, measured
  // in a 16 pixel font. These are starting widths; ApplyOptions, the skin or a saved layout may
  // replace them.
  header()->resizeSection(colTime, metrics.horizontalAdvance(QStringLiteral("@@0:00:00")) + 8);
  header()->resizeSection(colDuration, metrics.horizontalAdvance(QStringLiteral("0:00:00")) + 16);
  header()->resizeSection(colRamp, metrics.horizontalAdvance(QStringLiteral("0:00")) + 16);
  header()->resizeSection(colEnd, metrics.horizontalAdvance(QStringLiteral("CF")) + 8);
  header()->resizeSection(colLink, 32);
  for (int i = kColumnAttributes; i < captions.size(); ++i) header()->resizeSection(i, 100);
  // The title column takes the room the others leave.
  header()->setSectionResizeMode(colTitle, QHeaderView::Stretch);
  setTreePosition(colTitle);
  // A column dragged elsewhere can change the Title/Artist column's width, on which the rows'
  // heights depend: every row is measured again.
  connect(header(), &QHeaderView::sectionMoved, this, [this] {
    for (auto& child : model_->Root()->Children) ReinitNode(child.get(), true);
    RowHeightsChanged();
  });
}

void TPlaybackTreeView::CreateHeaderMenu() {
  fHeaderMenu = new QMenu(this);
  fHeaderMenu->setObjectName(QStringLiteral("HeaderMenu"));
  header()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header(), &QHeaderView::customContextMenuRequested, this,
          [this](const QPoint& pos) { fHeaderMenu->popup(header()->mapToGlobal(pos)); });
  // These actions go in first and in column order, so that an action's place in the menu is its
  // column number. The aboutToShow handler relies on that; an entry put above them would shift the
  // check marks.
  for (int i = 0; i < model_->columnCount(); ++i) {
    QAction* action =
        fHeaderMenu->addAction(model_->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString());
    action->setCheckable(true);
    connect(action, &QAction::triggered, this,
            [this, i](bool) { header()->setSectionHidden(i, !header()->isSectionHidden(i)); });
  }
  fHeaderMenu->addSeparator();
  fHeaderMenu->addAction(Tr("Save column layout"), this, [this] { SaveColumnLayout(); });
  fHeaderMenu->addAction(Tr("Reset column layout"), this, [this] { ResetColumnLayout(); });
  // The marks are taken from the header each time the menu opens, because columns are also hidden
  // elsewhere, for instance by FitColumnsToTitle. The bound on columnCount keeps the separator and
  // the two layout commands out of it.
  connect(fHeaderMenu, &QMenu::aboutToShow, this, [this] {
    const QList<QAction*> actions = fHeaderMenu->actions();
    for (int i = 0; i < model_->columnCount() && i < actions.size(); ++i)
      actions[i]->setChecked(!header()->isSectionHidden(i));
  });
}

void TPlaybackTreeView::SaveColumnLayout() {
  IInstanceServices* services = GuiServices(fInstance);
  if (!services) return;
  const QString section = QStringLiteral("Playlist%1").arg(Control() ? Control()->GetIndex() : 0);
  SaveTreeColumnState(*services->GetConfig(), ccPreferences, section, header(), {});
}

void TPlaybackTreeView::ResetColumnLayout() {
  IInstanceServices* services = GuiServices(fInstance);
  if (!services) return;
  const QString section = QStringLiteral("Playlist%1").arg(Control() ? Control()->GetIndex() : 0);
  // Only the stored layout is addressed here; the header is not passed, so the columns on screen
  // stay as they are and the note speaks of a restart.
  ResetTreeColumnState(*services->GetConfig(), ccPreferences, section, {});
  // The operator's controls stay usable while the note shows.
  auto* box = new QMessageBox(QMessageBox::Information, GetProductName(),
                              Tr("The column layout will be reset upon next restart."),
                              QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("ColumnResetBox"));
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();
}

// Exclusive or leaves just the bits that were switched: from 0101 to 0110 gives 0011. Work that
// depends on switching is done for those alone, and everything that follows from the present
// options is applied afterwards. fOptions is assigned first because the methods called below read
// it.
void TPlaybackTreeView::SetOptions(TPlaylistGUIOptions value) {
  const TPlaylistGUIOptions old = fOptions;
  fOptions = value;
  const uint32_t changed = old.Bits() ^ value.Bits();
  if (changed & (1u << plgoExpandContainers)) {
    if (fOptions.Contains(plgoExpandContainers)) {
      SyncWithPlaylist();
    } else {
      // The top-level rows stay; what is below them goes. The id map is cleared of the nodes
      // before they are destroyed, or it would keep pointers to freed rows.
      for (auto& child : model_->Root()->Children) {
        for (auto& grandchild : child->Children) ForgetNodes(grandchild.get());
        model_->RemoveChildren(child.get());
      }
    }
  }
  // Acts when the option is switched on. Switching it off leaves the open rows open.
  if ((changed & (1u << plgoAlwaysExpandContainers)) &&
      fOptions.Contains(plgoAlwaysExpandContainers)) {
    for (auto& child : model_->Root()->Children)
      if (std::dynamic_pointer_cast<IContainerPlaylistItem>(child->Item))
        setExpanded(model_->IndexOf(child.get()), true);
  }
  if (changed & (1u << plgoAlbumArt)) {
    // Whether a row shows album art was settled when its icon was cached, and "no picture" is
    // cached too. Dropping the mark on the whole tree makes GetNodeIcon decide again with the new
    // option.
    std::function<void(TPlaylistNode*)> drop = [&](TPlaylistNode* node) {
      node->IconCacheValid = false;
      for (auto& child : node->Children) drop(child.get());
    };
    drop(model_->Root());
  }
  ApplyOptions();
  UpdateUnderrunRows();
  UpdateArtwork();
  if (OnOptionsChange) OnOptionsChange();
}

void TPlaybackTreeView::SetCompact(bool value) {
  if (fCompact == value) return;
  fCompact = value;
  header()->setVisible(fOptions.Contains(plgoColumnHeaders) && !fCompact);
  FitColumnsToTitle();
  RowHeightsChanged();
}

void TPlaybackTreeView::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  FitColumnsToTitle();
}

// Columns hidden by the last run are shown again before measuring, so the result depends on the
// present width and not on earlier ones. fCompactHidden lists what was hidden here and nothing
// else: a column the operator hid is skipped below and therefore is not brought back by the next
// run.
void TPlaybackTreeView::FitColumnsToTitle() {
  QHeaderView* columns = header();
  const QList<int> before = fCompactHidden;
  for (int column : before) columns->setSectionHidden(column, false);
  fCompactHidden.clear();
  if (fCompact) {
    const int room = viewport()->width();
    auto others = [&] {
      int width = 0;
      for (int i = 0; i < columns->count(); ++i)
        if (i != colTitle && !columns->isSectionHidden(i)) width += columns->sectionSize(i);
      return width;
    };
    // Least important first: attribute columns from the last to the first, then Link, End, Ramp
    // and Duration. Time is not in the list and so stays.
    QList<int> order;
    for (int i = columns->count() - 1; i >= kColumnAttributes; --i) order << i;
    order << colLink << colEnd << colRamp << colDuration;
    for (int column : order) {
      // Stops once the title has at least half the room. With 400 pixels and other columns of 90,
      // 80, 50, 40 and 32, the title has 108; hiding Link gives 140, End 180 and Ramp 230, which
      // is enough, so Duration stays.
      if (room - others() >= room / 2) break;
      if (columns->isSectionHidden(column)) continue;
      columns->setSectionHidden(column, true);
      fCompactHidden << column;
    }
  }
  // A different set of hidden columns means a different title width and so other line breaks; the
  // rows are measured again only in that case.
  if (fCompactHidden != before) RowHeightsChanged();
}

void TPlaybackTreeView::ApplyOptions() {
  header()->setVisible(fOptions.Contains(plgoColumnHeaders) && !fCompact);
  // Widths restored from a layout the operator saved are left alone. Otherwise Time is widened to
  // hold a clock time with AM or PM, which is longer than the sample used in CreateColumns.
  if (!fManualColWidths) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(16);
    header()->resizeSection(
        colTime, QFontMetrics(font).horizontalAdvance(QStringLiteral("00:00:00 AM")) + 8 +
                     (treePosition() == colTime ? 24 : 0));
  }
  const bool tree = fOptions.Contains(plgoExpandContainers);
  setRootIsDecorated(tree);
  setItemsExpandable(tree);
  for (auto& child : model_->Root()->Children) {
    ReinitNode(child.get(), true);
    if (child->CommentButton) child->CommentExpanded = fOptions.Contains(plgoExpandComments);
  }
  RowHeightsChanged();
}

// --- nodes -----------------------------------------------------------------------------------

void TPlaybackTreeView::FillItemNode(TPlaylistNode& node, const Ref<IPlaylistItem>& item,
                                     const Ref<IPlaylistItemMetadata>& metadata) {
  // Every list hands its records along; a row without one would show nonsense.
  if (!metadata) throw Exception(QStringLiteral("A playlist row needs its item's record"));
  node.NodeType = TPlaylistNodeType::ntItem;
  node.Item = item;
  node.Metadata = metadata;
  // -1 means "in no player". With CacheValid false, player and state are worked out by
  // UpdateNodeCache when first asked for.
  node.InPlayer = -1;
  node.CacheValid = false;
  // Known once, so that a rebuild need not ask every row's item.
  node.HoldsItems = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(item) ||
                    std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(item);
}

// Must run before the nodes are destroyed. An entry is erased only if it points to this very node:
// when an item has two rows, the map holds the one registered last, and removing the other row
// must not take that entry away.
void TPlaybackTreeView::ForgetNodes(const TPlaylistNode* node) {
  if (node->NodeType == TPlaylistNodeType::ntItem) {
    auto found = fItemIDNodeMap.find(ObjectIDOf(node->Item));
    if (found != fItemIDNodeMap.end() && found.value() == node) fItemIDNodeMap.erase(found);
  }
  for (const auto& child : node->Children) ForgetNodes(child.get());
}

// Gives null when the item has no row. For an item with several rows it is the one registered
// last.
TPlaylistNode* TPlaybackTreeView::NodeOfItem(const Ref<IPlaylistItem>& item) const {
  return fItemIDNodeMap.value(ObjectIDOf(item), nullptr);
}

// Makes the item rows under one parent equal to the list with few insertions and removals, so that
// kept rows retain their caches and children. Equal rows at both ends are set aside, a longest
// common subsequence picks the rows of the middle that can stay, the others are removed or held in
// "taken", and a last pass puts in what is missing. Underrun rows are stepped over. The caller
// holds the list's read scope during the call.
void TPlaybackTreeView::SyncTreeWithList(TPlaylistNode* parent, const Ref<IBaseList>& list) {
  std::vector<Ref<IInterface>> items, metadata;
  const int count = list->GetCount();
  items.reserve(size_t(count));
  metadata.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    items.push_back(list->GetListItem(i));
    metadata.push_back(list->GetListItemMetadata(i));
  }
  auto isItem = [](const TPlaylistNode& n) { return n.NodeType == TPlaylistNodeType::ntItem; };
  // Every object has one IInterface part, so equal pointers are the same object; unequal ones
  // are compared by identity, which is rarer and dearer.
  auto same = [](const IInterface* a, const IInterface* b) {
    return a == b || ObjectIdentity(a) == ObjectIdentity(b);
  };
  // The record counts as well as the item. A row whose record alone was replaced ends the equal
  // part and falls into the middle, where its Metadata is renewed.
  auto sameRow = [&](const TPlaylistNode& node, size_t i) {
    return same(node.Item.get(), items[i].get()) && same(node.Metadata.get(), metadata[i].get());
  };

  // The item rows and where they are. Most changes touch a few rows of a long list: the rows
  // before the first and after the last difference stay as they are and are not looked at again.
  std::vector<int> itemRows;
  // List positions and rows differ as soon as an underrun row stands between items: for the rows
  // underrun, A, B this holds 1 and 2, so item 0 is found in row 1.
  itemRows.reserve(parent->Children.size());
  for (int row = 0; row < int(parent->Children.size()); ++row)
    if (isItem(*parent->Children[size_t(row)])) itemRows.push_back(row);
  const size_t oldCount = itemRows.size();
  size_t prefix = 0;
  while (prefix < oldCount && prefix < items.size() &&
         sameRow(*parent->Children[size_t(itemRows[prefix])], prefix))
    ++prefix;
  size_t suffix = 0;
  // Subtracting the prefix keeps a row from being counted at both ends. If the list A becomes A,
  // A, the prefix takes the one old row, the suffix stays 0 and the second A is the new middle.
  while (suffix < oldCount - prefix && suffix < items.size() - prefix &&
         sameRow(*parent->Children[size_t(itemRows[oldCount - 1 - suffix])],
                 items.size() - 1 - suffix))
    ++suffix;
  // Both sizes must match: when one item was appended to three, the prefix covers all old rows but
  // not the list, and there is still a row to insert.
  if (prefix == oldCount && prefix == items.size()) return;
  const size_t oldMiddle = oldCount - prefix - suffix;
  const size_t newEnd = items.size() - suffix;

  // Every object of the middle parts gets a number, one per object however it is referred to, so
  // that the table compares numbers and not objects (millions of comparisons for a move in a long
  // list). Numbers from 0 are the new list's objects; an old row whose object left the list gets a
  // negative number of its own, equal to nothing in the new list. The two lists' entries are equal
  // exactly when their objects are, so the common sequence is the one the objects give.
  QHash<const void*, int> numberOf;
  numberOf.reserve(int(newEnd - prefix));
  std::vector<int> oldNumbers, newNumbers, common;
  oldNumbers.reserve(oldMiddle);
  newNumbers.reserve(newEnd - prefix);
  for (size_t i = prefix; i < newEnd; ++i) {
    const void* identity = ObjectIdentity(items[i].get());
    auto found = numberOf.constFind(identity);
    if (found == numberOf.constEnd()) found = numberOf.insert(identity, int(numberOf.size()));
    newNumbers.push_back(found.value());
  }
  for (size_t k = prefix; k < prefix + oldMiddle; ++k) {
    const TPlaylistNode* child = parent->Children[size_t(itemRows[k])].get();
    const void* identity = ObjectIdentity(child->Item.get());
    oldNumbers.push_back(numberOf.value(identity, -1 - int(k - prefix)));
  }
  // Example: old rows A B C D E F, new list A C D B X F. A and F are set aside. The new middle C D
  // B X is numbered 0 1 2 3; the old middle B C D E becomes 2 0 1 -4. The common sequence is 0 1,
  // so C and D stay, B is taken out to come back later, and E is removed for good.
  LongestCommonSubsequenceOfNumbers(oldNumbers, newNumbers, common);

  // Rows of the middle whose item is not next in the common sequence go; those of items still in
  // the list wait here for their new place.
  std::unordered_multimap<const void*, std::unique_ptr<TPlaylistNode>> taken;
  const int first = prefix < oldCount ? itemRows[prefix] : int(parent->Children.size());
  size_t cursor = 0;
  size_t seen = 0;
  // The row number does not advance after a removal, because the next row has moved into its
  // place. "seen" counts the old item rows handled and ends the loop before the equal rows of the
  // suffix.
  for (int row = first; row < int(parent->Children.size()) && seen < oldMiddle;) {
    TPlaylistNode& node = *parent->Children[size_t(row)];
    if (!isItem(node)) {
      ++row;
      continue;
    }
    if (cursor < common.size() && oldNumbers[seen] == common[cursor]) {
      ++seen;
      ++cursor;
      ++row;
      continue;
    }
    // Numbers from 0 belong to objects in the new middle, so such a row is wanted again; a
    // negative one marks an item that has left.
    const bool comesBack = oldNumbers[seen] >= 0;
    ++seen;
    if (!comesBack) {
      ForgetNodes(&node);
      model_->Remove(parent, row);
      continue;
    }
    // A moved row goes back elsewhere as it is, with its rows below and whether they were open.
    std::function<void(TPlaylistNode*)> remember = [&](TPlaylistNode* n) {
      n->WasExpanded = !n->Children.empty() && isExpanded(model_->IndexOf(n));
      for (auto& child : n->Children) remember(child.get());
    };
    remember(&node);
    const void* identity = ObjectIdentity(node.Item.get());
    // A multimap, because the same item may stand in the list more than once and each of its rows
    // waits separately.
    taken.emplace(identity, model_->Take(parent, row));
  }

  // New rows, each before the row of the next item it precedes; the moved ones keep their marks
  // of selection and focus (SyncWithPlaylist).
  auto nextItemRow = [&](int row) {
    while (row < int(parent->Children.size()) && !isItem(*parent->Children[size_t(row)])) ++row;
    return row;
  };
  // The first row of the middle: after the prefix's last item row.
  int row = prefix == 0 ? nextItemRow(0) : nextItemRow(itemRows[prefix - 1] + 1);
  for (size_t i = prefix; i < newEnd; ++i) {
    TPlaylistNode* node = nullptr;
    // "row" is at an item row or at the end. If it shows the wanted item, it is one of the rows
    // that stayed; otherwise the wanted row is inserted in front of it and the same old row is
    // compared again with the next item.
    if (row < int(parent->Children.size()) &&
        same(parent->Children[size_t(row)]->Item.get(), items[i].get())) {
      node = parent->Children[size_t(row)].get();
      // The list's present record.
      if (!same(node->Metadata.get(), metadata[i].get())) {
        node->Metadata = std::dynamic_pointer_cast<IPlaylistItemMetadata>(metadata[i]);
        node->CacheValid = false;
        model_->Changed(node);
      }
    } else {
      const void* identity = ObjectIdentity(items[i].get());
      if (auto back = taken.find(identity); back != taken.end()) {
        std::unique_ptr<TPlaylistNode> moved = std::move(back->second);
        taken.erase(back);
        moved->Metadata = std::dynamic_pointer_cast<IPlaylistItemMetadata>(metadata[i]);
        moved->CacheValid = false;
        node = model_->Insert(parent, row, std::move(moved));
        std::function<void(TPlaylistNode*)> reopen = [&](TPlaylistNode* n) {
          if (n->WasExpanded) setExpanded(model_->IndexOf(n), true);
          n->WasExpanded = false;
          for (auto& child : n->Children) reopen(child.get());
        };
        reopen(node);
      } else {
        auto fresh = std::make_unique<TPlaylistNode>();
        FillItemNode(*fresh, std::dynamic_pointer_cast<IPlaylistItem>(items[i]),
                     std::dynamic_pointer_cast<IPlaylistItemMetadata>(metadata[i]));
        node = model_->Insert(parent, row, std::move(fresh));
        InitNode(node, true);
      }
    }
    // Done for kept and moved rows as well as new ones: if an item occurs twice, the later row
    // takes over the entry.
    fItemIDNodeMap.insert(ObjectIDOf(node->Item), node);
    row = nextItemRow(row + 1);
  }
  // Rows of items that left the list after all (an item twice in the old list, once in the new).
  for (auto& [identity, node] : taken) ForgetNodes(node.get());
}

// Rebuilds the rows from the list. Top-level rows come first, then the underrun rows, then the
// contents of containers, all inside one read scope so that the list cannot change between the
// steps. Screen updates are off meanwhile, and the selection is carried across by marks on the
// nodes, which move along with a moved row.
void TPlaybackTreeView::SyncWithPlaylist() {
  if (!fPlaybackControl) return;
  ++fSyncCount;
  setUpdatesEnabled(false);
  // The selection goes with the rows: each selected row and the focused one are marked, the
  // selection model is emptied without a word and filled again once the rows stand. Rows taken
  // out one by one would cost it a split of its ranges each, and rows put back one by one would
  // make the tree place every one of them.
  QItemSelectionModel* selection = selectionModel();
  for (const QModelIndex& index : selection->selectedRows()) model_->NodeOf(index)->Reselect = true;
  if (TPlaylistNode* focused = FocusedNode()) focused->WasCurrent = true;
  selection->reset();
  {
    TReadScope read(*fPlaybackControl);
    SyncTreeWithList(model_->Root(), fPlaybackControl);
    UpdateUnderrunRows();
    if (fOptions.Contains(plgoExpandContainers)) ExpandContainerNodes(model_->Root());
  }
  QItemSelection reselect;
  QModelIndex current;
  // Adjacent selected rows are joined into one range: rows 3, 4, 5 and 9 give the ranges 3 to 5
  // and 9 to 9. The marks are cleared on the way so that they do not leak into the next rebuild.
  // The call for a row's children has its own first and last, so it does not break the run of the
  // outer level.
  std::function<void(TPlaylistNode*)> collect = [&](TPlaylistNode* parent) {
    int first = -1;
    int last = -1;
    auto flush = [&] {
      if (first >= 0)
        reselect.select(model_->index(first, 0, model_->IndexOf(parent)),
                        model_->index(last, 0, model_->IndexOf(parent)));
      first = -1;
    };
    for (int row = 0; row < int(parent->Children.size()); ++row) {
      TPlaylistNode* node = parent->Children[size_t(row)].get();
      if (node->WasCurrent) current = model_->index(row, 0, model_->IndexOf(parent));
      if (node->Reselect) {
        if (first < 0) first = row;
        last = row;
      } else {
        flush();
      }
      node->Reselect = false;
      node->WasCurrent = false;
      collect(node);
    }
    flush();
  };
  collect(model_->Root());
  if (!reselect.isEmpty())
    selection->select(reselect, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // NoUpdate moves the focus without touching the selection just restored. If the focused item
  // left the list, no row was marked and there is no current row afterwards.
  if (current.isValid()) selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
  setUpdatesEnabled(true);
  UpdateArtwork();
}

// Fills the rows below items that hold other items. A container has one inner list whose rows
// stand directly under it; a region container has one fixed row per region with that region's
// items below. Each inner list is read under its own scope, and the method calls itself for
// containers within containers.
void TPlaybackTreeView::ExpandContainerNodes(TPlaylistNode* parent) {
  for (size_t i = 0; i < parent->Children.size(); ++i) {
    TPlaylistNode* child = parent->Children[i].get();
    if (child->NodeType != TPlaylistNodeType::ntItem || !child->HoldsItems) continue;
    if (auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(child->Item)) {
      Ref<IPlaylist> inner = container->GetPlaylist();
      TReadScope read(*inner);
      SyncTreeWithList(child, inner);
      ExpandContainerNodes(child);
      // The row is opened once its contents are there. The mark is used up, so a row the operator
      // closes later is not opened again by the next rebuild.
      if (child->ExpandPending) {
        child->ExpandPending = false;
        setExpanded(model_->IndexOf(child), true);
      }
    } else if (auto regions =
                   std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(child->Item)) {
      // Region rows are made once and stay, even when a region is empty; later rebuilds only
      // exchange what is below them. ExtData holds the region number counted from 1, while the
      // names in fRegions are counted from 0.
      if (child->Children.empty()) {
        for (int n = 0; n < fRegions->GetCount(); ++n) {
          auto region = std::make_unique<TPlaylistNode>();
          region->NodeType = TPlaylistNodeType::ntRegion;
          region->Item = child->Item;
          region->Metadata = child->Metadata;
          region->ExtData = n + 1;
          model_->Insert(child, n, std::move(region));
        }
      }
      for (size_t n = 0; n < child->Children.size(); ++n) {
        TPlaylistNode* region = child->Children[n].get();
        // Region rows share the record of their container, which may have been replaced since the
        // last rebuild.
        region->Metadata = child->Metadata;
        const auto number = uint8_t(region->ExtData);
        if (number > 0 && regions->HasContent(number)) {
          Ref<IPlaylist> content = regions->GetContent(number);
          TReadScope read(*content);
          SyncTreeWithList(region, content);
          ExpandContainerNodes(region);
        } else {
          // A region without content keeps its own row and loses the rows below it. The region row
          // is not in the id map itself, so this call affects only its items.
          ForgetNodes(region);
          model_->RemoveChildren(region);
        }
      }
    }
  }
}

// Marks all underrun rows, clears the mark on those still needed and sweeps the rest; with the
// option off none is cleared and all go. An underrun row must stand directly above its item. If A
// is inserted between an underrun row and its item B, B gets a new underrun row, and the old one,
// now above A, is removed unless A has an underrun too.
void TPlaybackTreeView::UpdateUnderrunRows() {
  TPlaylistNode* root = model_->Root();
  for (auto& child : root->Children)
    if (child->NodeType == TPlaylistNodeType::ntUnderrun) child->Marked = true;
  if (fOptions.Contains(plgoUnderruns)) {
    for (int row = 0; row < int(root->Children.size()); ++row) {
      TPlaylistNode* node = root->Children[size_t(row)].get();
      if (node->NodeType != TPlaylistNodeType::ntItem || !node->Metadata) continue;
      if (node->Metadata->GetCalculatedDuration(cdtUnderrun) <= 0) continue;
      TPlaylistNode* underrun = row > 0 ? root->Children[size_t(row - 1)].get() : nullptr;
      if (!underrun || underrun->NodeType != TPlaylistNodeType::ntUnderrun) {
        auto fresh = std::make_unique<TPlaylistNode>();
        fresh->NodeType = TPlaylistNodeType::ntUnderrun;
        underrun = model_->Insert(root, row, std::move(fresh));
        // The insertion pushed the item one row down; without this step the loop would meet the
        // same item again.
        ++row;
      }
      // An underrun row has no data of its own: it borrows item and record from the row below, and
      // GetCellText reads the length and start of the gap from them. A reused row is refreshed for
      // the same reason.
      underrun->Item = node->Item;
      underrun->Metadata = node->Metadata;
      underrun->Marked = false;
      model_->Changed(underrun);
    }
  }
  // From the end backwards, so that a removal does not shift rows not yet looked at.
  for (int row = int(root->Children.size()) - 1; row >= 0; --row) {
    const TPlaylistNode& node = *root->Children[size_t(row)];
    if (node.NodeType == TPlaylistNodeType::ntUnderrun && node.Marked) model_->Remove(root, row);
  }
}

// Works out a row's state when it is first needed after a change and keeps it until CacheValid is
// cleared. For a top-level row "played" and "skipped" win over all else; a row in no player shows
// error, then overflow, then empty; a row in a player shows that player's state.
void TPlaybackTreeView::UpdateNodeCache(TPlaylistNode* node) {
  if (!node || node->CacheValid || !node->Parent) return;
  // The skin's values and the icon follow the state: they are made again when asked for.
  node->Skin.reset();
  node->IconCacheValid = false;
  node->HeightValid = false;
  if (node->NodeType == TPlaylistNodeType::ntItem && node->Metadata) {
    // Kept as they were when the state was made, so that OnlyStartTimeMoved can tell whether a
    // later change affects more than the start time.
    node->LayoutStatus = node->Metadata->GetStatusFlags();
    node->LayoutUnderrun = node->Metadata->GetCalculatedDuration(cdtUnderrun) > 0;
  }
  if (node->NodeType == TPlaylistNodeType::ntItem && node->Parent == model_->Root()) {
    Ref<TPlaybackControl> control = Control();
    TReadScope read(*fPlaybackControl);
    if (fPlaybackControl->IndexOf(node->Item) < 0) {
      // Gone from the list: shown empty until the next rebuild removes the row. The state is
      // kept as valid, so that the row's skin values made from it stay put while it is painted.
      node->State = psEmpty;
      node->InPlayer = -1;
      node->CacheValid = true;
      return;
    }
    // Without a TPlaybackControl the result is -1, so the branch that asks the control for a
    // player is not reached with a null control.
    node->InPlayer = control ? control->GetPlayerOfItem(node->Item) : -1;
    const TPlaylistItemState state = node->Metadata->GetState();
    if (state == pisPlayed) {
      node->State = psPlayed;
    } else if (state == pisSkipped) {
      node->State = psSkipped;
    } else if (node->InPlayer < 0) {
      const TPlaylistItemStatusFlags flags = node->Metadata->GetStatusFlags();
      if (flags.Contains(pisfError) || flags.Contains(pisfPrebufferError) ||
          node->Item->GetOptions().Contains(pioErrorCheckError))
        node->State = psError;
      else if (flags.Contains(pisfOverflow))
        node->State = psOverflow;
      else
        node->State = psEmpty;
    } else {
      Ref<TOrdinaryPlayerControl> player = control->GetPlayer(node->InPlayer);
      node->State = player->GetState();
      // The later assignment wins: a loaded player that is both next and in PFL gives psPFL.
      if (player->GetIsNext()) node->State = psNext;
      if (player->GetPFL()) node->State = psPFL;
    }
  } else if (node->NodeType != TPlaylistNodeType::ntUnderrun) {
    // Nested rows show whether their top-level row was played or skipped, nothing else.
    const TPlaylistNode* top = node;
    while (top->Parent && top->Parent != model_->Root()) top = top->Parent;
    const TPlaylistItemState state = top->Metadata ? top->Metadata->GetState() : pisNormal;
    node->State = state == pisPlayed ? psPlayed : state == pisSkipped ? psSkipped : psEmpty;
  }
  node->CacheValid = true;
}

// The cached state is dropped before InitNode and the repaint, so that whatever asks for it from
// here on gets it made anew. With recursive set the rows below follow, as nested rows take their
// state from the top-level row.
void TPlaybackTreeView::ReinitNode(TPlaylistNode* node, bool recursive) {
  ++fReinitCount;
  node->CacheValid = false;
  InitNode(node, false);
  model_->Changed(node);
  if (recursive)
    for (auto& child : node->Children) ReinitNode(child.get(), true);
}

// Asks for a repaint of the column's strip in the visible area. No row is looked up or measured,
// which keeps this cheap for a long list.
void TPlaybackTreeView::RepaintColumn(int column) {
  if (!isVisible() || header()->isSectionHidden(column)) return;
  const int x = header()->sectionViewportPosition(column);
  viewport()->update(QRect(x, 0, header()->sectionSize(column), viewport()->height()));
}

// --- messages --------------------------------------------------------------------------------

void TPlaybackTreeView::HandleMessage(const Ref<IBaseMessage>& message, bool isLast) {
  const QString type = message->GetMessageType();
  if (type == QLatin1String("PLAYLIST_CHANGE")) {
    const uint32_t flags = FlagsOf(message);
    // Only the calculated times changed: frequent while playing, and nothing but the Time
    // column shows them. A rebuild marked earlier in the batch still runs at its end.
    RepaintColumn(colTime);
    if (flags != 2) {
      // Bit 0 asks for a rebuild. It is left pending until the last message of the batch, so that
      // many list changes in a row cost one rebuild.
      if (flags & 1) fSyncPending = true;
      if (flags & cdPlayerCount) ObservePlayers();
      UpdateUnderrunRows();
      UpdateTick();
    }
  } else if (type == MSG_PLAYERCONTROL_CHANGE) {
    // The player's type comes first: error-check players hold no playlist row.
    if (FlagsOf(message) != 2 && message->GetDataCount() > 2) {
      const int playerIndex = message->GetData(2).toInt();
      Ref<IPlaylistItem> current;
      if (Ref<TPlaybackControl> control = Control();
          control && playerIndex >= 0 && playerIndex < control->GetPlayerCount())
        current = control->GetPlayer(playerIndex)->GetItem();
      for (auto& child : model_->Root()->Children) {
        if (child->NodeType != TPlaylistNodeType::ntItem) continue;
        // Two rows can be affected. When player 1 goes from item A to item B, A's row is found by
        // its stored InPlayer of 1 and B's row by the item the player holds now; testing one alone
        // would leave the other row with its old state.
        if (child->InPlayer == playerIndex || (current && SameObject(child->Item, current)))
          ReinitNode(child.get(), true);
      }
    }
  } else if (type == MSG_PLAYERCONTROL_START) {
    if (fOptions.Contains(plgoScrollIntoView)) {
      if (Ref<TPlaybackControl> control = Control()) {
        for (int i = 0; i < control->GetPlayerCount(); ++i) {
          Ref<TOrdinaryPlayerControl> player = control->GetPlayer(i);
          // The message names its sender by object id, so the players are searched for the one
          // that started.
          if (player->GetObjectID() != message->GetSender()) continue;
          if (TPlaylistNode* node = NodeOfItem(player->GetItem()))
            scrollTo(model_->IndexOf(node), QAbstractItemView::PositionAtCenter);
        }
      }
    }
    UpdateTick();
  } else if (type == QLatin1String("PLAYLIST_ITEMCHANGE")) {
    const auto id = TObjectID(message->GetDataCount() > 0 ? message->GetData(0).toLongLong() : 0);
    if (TPlaylistNode* node = fItemIDNodeMap.value(id, nullptr)) {
      // Changes outside these bits touch texts only: marking the height and reporting the row is
      // enough for them, and its state stays cached.
      if (FlagsOf(message, 1) & kItemReinitFlags) ReinitNode(node, true);
      node->HeightValid = false;
      model_->Changed(node);
      // A change to an item that holds others may concern its contents, which only a rebuild
      // brings into the rows below.
      if (std::dynamic_pointer_cast<IContainerLikePlaylistItem>(node->Item) ||
          std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(node->Item))
        fSyncPending = true;
    }
  } else if (type == QLatin1String("EXECUTE")) {
    if (message->GetDataCount() > 0) ExecuteCommand(message->GetData(0).toString());
  } else if (type == QLatin1String("ALBUMART_WORKDONE")) {
    UpdateArtwork();
  } else if (type == QLatin1String("PLAYLIST_METADATACHANGE")) {
    const auto id = TObjectID(message->GetDataCount() > 0 ? message->GetData(0).toLongLong() : 0);
    if (TPlaylistNode* node = fItemIDNodeMap.value(id, nullptr)) {
      // A move sends one message per entry after it: their start times are repainted once, at
      // the batch's end, without measuring the rows again. Other changes re-initialise the rows
      // at the batch's end too: the rebuild there may put the items in rows of their own.
      if (OnlyStartTimeMoved(node, FlagsOf(message, 1)))
        fTimesPending.insert(id);
      else
        fReinitPending.insert(id);
    }
    // A change of many entries sends one message each; the rows are walked once for all.
    fUnderrunsPending = true;
  }
  // What follows runs once per batch. A rebuild comes first, since it may create rows, and it
  // includes the underrun rows, so that flag is cleared with it.
  if (!isLast) return;
  if (fSyncPending) {
    fSyncPending = false;
    fUnderrunsPending = false;
    SyncWithPlaylist();
  } else if (fUnderrunsPending) {
    fUnderrunsPending = false;
    UpdateUnderrunRows();
  }
  // Ids are kept instead of node pointers because the rebuild above may have destroyed rows; an id
  // without a row is passed over. A row initialised here needs no separate time repaint, so its id
  // leaves fTimesPending. The set is emptied before the loop, which leaves it free to collect new
  // ids meanwhile.
  for (TObjectID id : std::exchange(fReinitPending, {})) {
    fTimesPending.remove(id);
    if (TPlaylistNode* node = fItemIDNodeMap.value(id, nullptr)) ReinitNode(node, true);
  }
  ApplyTimeChanges();
}

// Decides whether repainting the Time column is enough for a changed record. The flags must be
// equal to CHANGE_ENTRY_RUNTIME and not merely contain it: one further bit means that something
// else changed too.
bool TPlaybackTreeView::OnlyStartTimeMoved(const TPlaylistNode* node, uint32_t flags) const {
  if (flags != CHANGE_ENTRY_RUNTIME || node->NodeType != TPlaylistNodeType::ntItem ||
      !node->Metadata)
    return false;
  // A row whose state is made again anyway takes the record as it is then.
  if (!node->CacheValid) return true;
  // The status flags give the row's state (and with it colours and fonts) and the Link cell; an
  // underrun adds a line with its length to the row.
  if (node->LayoutUnderrun || node->Metadata->GetCalculatedDuration(cdtUnderrun) > 0) return false;
  if (node->Metadata->GetStatusFlags() != node->LayoutStatus) return false;
  // A moved row may turn from an even into an odd one: a skin that sizes those apart measures it
  // again.
  return !fSkin->RowHeightFollowsAlternate();
}

void TPlaybackTreeView::ApplyTimeChanges() {
  if (fTimesPending.isEmpty()) return;
  // The lowest and highest row per parent: rows inside a container start with it.
  QHash<const TPlaylistNode*, std::pair<int, int>> ranges;
  // Rows 4, 9 and 30 under one parent give the single range 4 to 30. Rows in between are reported
  // as well, which costs little because just one column strip is repainted.
  std::function<void(const TPlaylistNode*)> add = [&](const TPlaylistNode* node) {
    const int row = node->Row();
    if (row < 0) return;
    auto range = ranges.find(node->Parent);
    if (range == ranges.end())
      ranges.insert(node->Parent, {row, row});
    else
      *range = {std::min(range->first, row), std::max(range->second, row)};
    for (const auto& child : node->Children) add(child.get());
  };
  for (TObjectID id : std::exchange(fTimesPending, {})) {
    TPlaylistNode* node = fItemIDNodeMap.value(id, nullptr);
    if (!node || !node->Parent) continue;
    // Rows alternate their colours by index, and a moved row's index changed.
    node->Skin.reset();
    add(node);
  }
  for (auto range = ranges.cbegin(); range != ranges.cend(); ++range)
    model_->TimesChanged(range.key(), range->first, range->second);
}

// The counterpart of TimesChanged. The tree's own handling is skipped for that one combination of
// column and role; every other change goes to QTreeView, which measures the rows again.
void TPlaybackTreeView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                    const QList<int>& roles) {
  if (topLeft.isValid() && topLeft.column() == colTime && bottomRight.column() == colTime &&
      roles == QList<int>{Qt::DisplayRole}) {
    // Heights never follow the start time; the tree would measure every row of the range and
    // place each one to find what to repaint.
    RepaintColumn(colTime);
    return;
  }
  QTreeView::dataChanged(topLeft, bottomRight, roles);
}

// --- album art -------------------------------------------------------------------------------

void TPlaybackTreeView::AlbumArtWorker(TThreadControl& thread) {
  // Runs on the worker thread. It takes one unfinished file name under the lock, extracts the
  // picture without it, stores the result under it and posts a message. It does not touch the
  // rows: UpdateArtwork moves the results there when the message is handled.
  IMessageDispatcher* dispatcher = fInstance->GetMessageDispatcher();
  const TMessageHandle handle = fMessageQueue->GetHandle();
  while (!thread.Terminated()) {
    QString file;
    {
      std::lock_guard lock(fAlbumArtLock);
      for (const auto& [name, info] : fAlbumArtWorkList)
        if (!info.WorkDone) {
          file = name;
          break;
        }
    }
    if (file.isEmpty()) {
      // Sleeps until UpdateArtwork signals new work, or ten seconds at most; then both the end of
      // the thread and the list are checked again.
      thread.WaitForEvent(10000);
      continue;
    }
    // The extraction reads files and the database: never under the list's lock.
    QString mimeType;
    Ref<IInlineData> data;
    const bool found = fAlbumArtService->ExtractArtwork(file, mimeType, data);
    std::lock_guard lock(fAlbumArtLock);
    // The list was unlocked during the extraction, so the entry is looked up anew by its name
    // instead of being held across that time.
    auto entry = fAlbumArtWorkList.find(file);
    if (entry == fAlbumArtWorkList.end()) continue;
    entry->second.WorkDone = true;
    entry->second.HasAlbumArt = found;
    entry->second.MimeType = mimeType;
    entry->second.Data = data;
    dispatcher->PostMessage(handle, NewMessage(0, QStringLiteral("ALBUMART_WORKDONE")));
  }
}

// Serves both directions. File items without an icon of their own are entered in the work list if
// their file is not there yet, and finished entries are copied to the rows. It is therefore called
// after a rebuild, after a change of options and when the worker reports a result.
void TPlaybackTreeView::UpdateArtwork() {
  if (!fOptions.Contains(plgoIcons) || !fOptions.Contains(plgoAlbumArt) || !fAlbumArtWorkThread)
    return;
  bool added = false;
  std::vector<QString> taken;
  {
    std::lock_guard lock(fAlbumArtLock);
    std::function<void(TPlaylistNode*)> walk = [&](TPlaylistNode* parent) {
      for (auto& child : parent->Children) {
        TPlaylistNode* node = child.get();
        if (node->NodeType == TPlaylistNodeType::ntItem && !node->AlbumArtProcessed &&
            node->Item->IsFile() && node->Item->GetIconFilename().isEmpty()) {
          const QString file = node->Item->AsFile()->GetFilename();
          auto entry = fAlbumArtWorkList.find(file);
          if (entry == fAlbumArtWorkList.end()) {
            fAlbumArtWorkList.emplace(file, TAlbumArtInfo{});
            added = true;
          } else if (entry->second.WorkDone) {
            // Set even if no picture was found, so that the row is not asked about again.
            node->AlbumArtProcessed = true;
            node->AlbumArtFound = entry->second.HasAlbumArt;
            if (node->AlbumArtFound) {
              node->AlbumArtMimeType = entry->second.MimeType;
              node->AlbumArtData = entry->second.Data;
              node->IconCacheValid = false;
              model_->Changed(node);
            }
            if (std::find(taken.begin(), taken.end(), file) == taken.end()) taken.push_back(file);
          }
        }
        walk(node);
      }
    };
    walk(model_->Root());
    // Finished entries are erased after the walk and not during it: several rows may show the same
    // file, and each of them must find the result.
    for (const QString& file : taken) fAlbumArtWorkList.erase(file);
  }
  // Signalled once, after the lock has been given up, so that the woken worker does not have to
  // wait for it.
  if (added) fAlbumArtWorkThread->SignalEvent();
}

// Loads the row's picture and scales it to the height. "No picture" is cached as a null image that
// matches all heights, so an unreadable file is not opened again at each paint; UpdateNodeCache or
// new album art clears the mark.
QImage TPlaybackTreeView::GetNodeIcon(TPlaylistNode* node, int height) {
  if (node->IconCacheValid && (node->IconCache.isNull() || node->IconCache.height() == height))
    return node->IconCache;
  node->IconCache = QImage();
  node->IconCacheValid = true;
  if (node->NodeType != TPlaylistNodeType::ntItem || !node->Item || height <= 0) return {};
  QByteArray bytes;
  QByteArray format;
  const QString iconFile = node->Item->GetIconFilename();
  if (!iconFile.isEmpty()) {
    // The item's own icon: its inline copy when it has one, else the file (relative names are in
    // the instance's icon folder). The format is the file name's extension.
    IInstanceServices* services = GuiServices(fInstance);
    const QString path = QDir::isRelativePath(iconFile) && services
                             ? QDir(services->GetIconFolder()).filePath(iconFile)
                             : iconFile;
    format = QFileInfo(iconFile).suffix().toLower().toLatin1();
    Ref<IInlineData> data = node->Item->GetIconData();
    if (data && data->HasData()) {
      bytes = data->AsString();
    } else {
      QFile file(path);
      if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    }
  } else if (fOptions.Contains(plgoAlbumArt) && node->AlbumArtFound && node->AlbumArtData) {
    // The image loader is told the format by name, so the MIME type is translated. Other types
    // leave the format empty, and the picture is then skipped.
    if (node->AlbumArtMimeType == QLatin1String("image/png"))
      format = "png";
    else if (node->AlbumArtMimeType == QLatin1String("image/jpeg") ||
             node->AlbumArtMimeType == QLatin1String("jpeg"))
      format = "jpg";
    if (!format.isEmpty()) bytes = node->AlbumArtData->AsString();
  }
  QImage image;
  // An unreadable picture or an unknown format leaves the row with its type icon.
  if (bytes.isEmpty() || format.isEmpty() || !image.loadFromData(bytes, format.constData()) ||
      image.height() <= 0)
    return {};
  // The width follows the height in proportion: 600 by 400 pixels at height 32 becomes 48 by 32.
  if (image.height() != height)
    image = image.scaled(int(std::lround(double(height) / image.height() * image.width())), height,
                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  node->IconCache = image;
  return image;
}

// --- the tick and the overlay ----------------------------------------------------------------

void TPlaybackTreeView::RepaintCell(const TPlaylistNode* node, int column) {
  if (!node) return;
  ++fCellRepaints;
  // A row that is scrolled away or inside a closed parent has an empty rectangle, and nothing is
  // repainted for it.
  viewport()->update(visualRect(model_->IndexOf(node, column)));
}

// Runs on the timer and after player messages. It collects the overlay text from all players,
// joined by " / ", and repaints just the cells whose content moves with the position: Duration,
// Ramp and, for the progress bar, the title. Without a control the text stays empty, which clears
// an overlay still on screen.
void TPlaybackTreeView::UpdateTick() {
  QString text;
  auto append = [&text](const QString& part) {
    if (!text.isEmpty()) text += QStringLiteral(" / ");
    text += part;
  };
  Ref<TPlaybackControl> control = Control();
  const bool showPosition = fOptions.Contains(plgoShowPosition);
  const bool rampOverlay = fOptions.Contains(plgoRampOverlay);
  const bool eofOverlay = fOptions.Contains(plgoEOFWarningOverlay);
  const bool bars = fProgressBarOptions.Contains(pboEnabled);
  const bool truncate = fOptions.Contains(plgoTruncateTime);
  if (control && (bars || showPosition || rampOverlay || eofOverlay)) {
    // Reading only: an update bracket's end may run the control's rules and notify from here.
    TReadScope read(*control);
    for (int i = 0; i < control->GetPlayerCount(); ++i) {
      Ref<TOrdinaryPlayerControl> player = control->GetPlayer(i);
      const TPlayerState state = player->GetState();
      Ref<IPlaylistItem> item = player->GetItem();
      if (eofOverlay && state == psEOF) {
        append(QStringLiteral("EOF"));
      } else if (state == psPlaying || state == psFading) {
        Ref<IAudioSource> source = player->GetSource();
        const bool cueable = source && source->IsCueable();
        if (rampOverlay && cueable && item) {
          QString ramp;
          GetRemainingTimeText(item, source, fTimeFormatRampOverlay,
                               fOptions.Contains(plgoNearestRamp), truncate, false, fRampSeparator,
                               ramp);
          if (!ramp.isEmpty()) append(ramp);
        }
        if (eofOverlay && cueable && item && player->GetEOFWarning() > 0) {
          const TTimeValue end = item->GetEffectiveDisplayEnd();
          const TTimeValue position = source->GetPosition();
          // With an end at 200 seconds and a warning of 10, nothing is added up to position 190.
          // At 195 the text is a minus sign and the 5 seconds left; past 200 it becomes "EOF".
          if (position > end - player->GetEOFWarning())
            append(end >= position
                       ? QStringLiteral("-") +
                             FormatTimeValue(fTimeFormatEOFWarningOverlay, truncate, end - position)
                       : QStringLiteral("EOF"));
        }
        if (showPosition && item && item->GetCapabilities().Contains(picCueable)) {
          if (const TPlaylistNode* node = NodeOfItem(item)) {
            RepaintCell(node, colDuration);
            if (item->GetCuePosition(ptRamp1) > 0) RepaintCell(node, colRamp);
          }
        }
      }
      if (bars && item && (player->GetPFL() || state == psPlaying || state == psFading))
        if (const TPlaylistNode* node = NodeOfItem(item)) RepaintCell(node, colTitle);
    }
  }
  // The overlay lies across many rows, so a new text needs the whole viewport painted. Comparing
  // first keeps the ticks without a new text from doing that.
  if (text != fOverlayString) {
    fOverlayString = text;
    ++fViewRepaints;
    viewport()->update();
  }
}

void TPlaybackTreeView::SetOverlayPosition(const QString& position, int paddingX, int paddingY) {
  fOverlayPosition = position;
  fOverlayPaddingX = paddingX;
  fOverlayPaddingY = paddingY;
  viewport()->update();
}

QRect TPlaybackTreeView::OverlayRect() const {
  const QFontMetrics metrics(fOverlayFont);
  const int w = metrics.horizontalAdvance(fOverlayString);
  const int h = metrics.height();
  const int width = viewport()->width();
  const int height = viewport()->height();
  // The position is made of compass letters; a direction that is not named is centred. "NE" in a
  // viewport 1000 wide, with a text of 300 and a padding of 20, gives x = 680 and y at the top
  // padding.
  const int x = fOverlayPosition.contains(QLatin1Char('W'))   ? fOverlayPaddingX
                : fOverlayPosition.contains(QLatin1Char('E')) ? width - w - fOverlayPaddingX
                                                              : (width - w) / 2;
  const int y = fOverlayPosition.contains(QLatin1Char('N'))   ? fOverlayPaddingY
                : fOverlayPosition.contains(QLatin1Char('S')) ? height - h - fOverlayPaddingY
                                                              : (height - h) / 2;
  return QRect(x, y, w, h);
}

void TPlaybackTreeView::paintEvent(QPaintEvent* event) {
  // The rows are painted first, so that the overlay lies on top of them.
  QTreeView::paintEvent(event);
  if (fOverlayString.isEmpty()) return;
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(fOverlayFont);
  const QRect rect = OverlayRect();
  if (fOverlayBackgroundColor) {
    // A background instead of the outline.
    painter.fillRect(rect, *fOverlayBackgroundColor);
    painter.setPen(fOverlayColor);
    // drawText takes the baseline and not the top edge, hence the ascent is added.
    painter.drawText(rect.left(), rect.top() + QFontMetrics(fOverlayFont).ascent(), fOverlayString);
    return;
  }
  painter.setBrush(fOverlayColor);
  painter.setPen(fOverlayOutlineWidth > 0 ? QPen(fOverlayOutlineColor, fOverlayOutlineWidth)
                                          : QPen(Qt::NoPen));
  DrawOutlinedText(painter, rect.left(), rect.top(), fOverlayString);
}

void TPlaybackTreeView::scrollContentsBy(int dx, int dy) {
  QTreeView::scrollContentsBy(dx, dy);
  // The overlay stays where it is while the rows move under it.
  if (!fOverlayString.isEmpty()) viewport()->update();
}

// --- queries ---------------------------------------------------------------------------------

TPlaylistNode* TPlaybackTreeView::FocusedNode() const {
  const QModelIndex index = currentIndex();
  return index.isValid() ? model_->NodeOf(index) : nullptr;
}

Ref<IPlaylistItem> TPlaybackTreeView::FocusedItem() const {
  TPlaylistNode* node = FocusedNode();
  // Region and underrun rows carry an Item too, borrowed from another row. The type check keeps
  // them from passing as that item.
  return node && node->NodeType == TPlaylistNodeType::ntItem ? node->Item : nullptr;
}

Ref<IPlaylistItemMetadata> TPlaybackTreeView::FocusedMetadata() const {
  TPlaylistNode* node = FocusedNode();
  return node && node->NodeType == TPlaylistNodeType::ntItem ? node->Metadata : nullptr;
}

int TPlaybackTreeView::FocusedIndex() const {
  Ref<IPlaylistItem> item = FocusedItem();
  // The index counts in the playback list itself and is not the row number, which also counts
  // underrun rows.
  return item ? fPlaybackControl->IndexOf(item) : -1;
}

// The result is in tree order, whatever the order of selecting was. DeleteSelectedItems depends on
// that for its running search.
std::vector<TPlaylistNode*> TPlaybackTreeView::SelectedNodes() const {
  std::vector<TPlaylistNode*> nodes;
  // The selected cells are asked for once and the tree walked in its order: asking the selection
  // about each row would search all its ranges per row.
  QSet<const TPlaylistNode*> selected;
  for (const QModelIndex& index : selectionModel()->selectedIndexes())
    if (index.column() == 0) selected.insert(model_->NodeOf(index));
  std::function<void(TPlaylistNode*)> walk = [&](TPlaylistNode* parent) {
    for (auto& child : parent->Children) {
      if (selected.contains(child.get())) nodes.push_back(child.get());
      walk(child.get());
    }
  };
  walk(model_->Root());
  return nodes;
}

// Fills a new playlist with the selected items in tree order and hands each one's record along.
Ref<IPlaylist> TPlaybackTreeView::GetSelection() {
  Ref<IPlaylist> result = GuiServices(fInstance)->GetFactory()->CreatePlaylist();
  // One update for the whole fill: the list recalculates its times once, not once per item.
  auto update = std::dynamic_pointer_cast<IUpdateObject>(result);
  if (update) update->BeginUpdate();
  for (TPlaylistNode* node : SelectedNodes())
    if (node->NodeType == TPlaylistNodeType::ntItem)
      result->AddWithMetadata(node->Item, node->Metadata);
  if (update) update->EndUpdate();
  return result;
}

Ref<IBaseList> TPlaybackTreeView::GetSelectionParent() {
  const std::vector<TPlaylistNode*> nodes = SelectedNodes();
  return nodes.empty() ? nullptr : GetParentList(nodes.front());
}

// Finds the list a row's item lives in: the playback list for a top-level row, the inner list for
// a row in a container, the region's content for a row below a region row. Region rows belong to
// no list and give null. A parent of another kind breaks the structure of the tree and raises an
// exception.
Ref<IBaseList> TPlaybackTreeView::GetParentList(const TPlaylistNode* node) const {
  if (!node || !node->Parent || node->NodeType == TPlaylistNodeType::ntRegion) return nullptr;
  const TPlaylistNode* parent = node->Parent;
  if (parent == &*const_cast<TPlaybackTreeModel*>(model_)->Root()) return fPlaybackControl;
  if (parent->NodeType == TPlaylistNodeType::ntItem)
    if (auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(parent->Item))
      return container->GetPlaylist();
  if (parent->NodeType == TPlaylistNodeType::ntRegion && parent->Parent)
    if (auto regions =
            std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(parent->Parent->Item))
      return regions->GetContent(uint8_t(parent->ExtData));
  throw Exception(QStringLiteral("Invalid parent."));
}

// Gives the smallest playback list index among the given items: 3 for items at 7 and 3. If none is
// in the list, or the list is null, the result is the item count, which is the place after the
// last item.
int TPlaybackTreeView::GetLowestIndex(const Ref<IBaseList>& list) {
  TReadScope read(*fPlaybackControl);
  int lowest = fPlaybackControl->GetCount();
  for (int i = 0; list && i < list->GetCount(); ++i) {
    const int index = fPlaybackControl->IndexOf(list->GetListItem(i));
    if (index >= 0 && index < lowest) lowest = index;
  }
  return lowest;
}

// Both results are null without a focused row. A row inside a container stands for its top-level
// item, which becomes oItemA; oItemB is the item after it and stays null at the end of the list.
void TPlaybackTreeView::GetVTItems(Ref<IPlaylistItem>& oItemA, Ref<IPlaylistItem>& oItemB) {
  oItemA = nullptr;
  oItemB = nullptr;
  const TPlaylistNode* node = FocusedNode();
  if (!node) return;
  while (node->Parent && node->Parent != model_->Root()) node = node->Parent;
  TReadScope read(*fPlaybackControl);
  const int index = fPlaybackControl->IndexOf(node->Item);
  if (index < 0 || index >= fPlaybackControl->GetCount()) return;
  oItemA = fPlaybackControl->GetItem(index);
  if (index + 1 < fPlaybackControl->GetCount()) oItemB = fPlaybackControl->GetItem(index + 1);
}

// Removes the selected items and returns them, with their records, in a temporary playlist. One
// list is worked on: that of the first selected item. An item that is not found there is left
// alone.
Ref<IPlaylist> TPlaybackTreeView::DeleteSelectedItems() {
  Ref<IPlaylist> result = GuiServices(fInstance)->GetFactory()->CreateTemporaryPlaylist();
  auto resultUpdate = std::dynamic_pointer_cast<IUpdateObject>(result);
  if (resultUpdate) resultUpdate->BeginUpdate();
  // Ends the result's update on every way out, including the early return without a target and an
  // exception.
  struct TEnd {
    Ref<IUpdateObject> object;
    ~TEnd() {
      if (object) object->EndUpdate();
    }
  } endResult{resultUpdate};
  const std::vector<TPlaylistNode*> nodes = SelectedNodes();
  Ref<IBaseList> target;
  for (TPlaylistNode* node : nodes)
    if (node->NodeType == TPlaylistNodeType::ntItem && (target = GetParentList(node))) break;
  if (!target) return result;
  auto update = std::dynamic_pointer_cast<IUpdateObject>(target);
  if (update) update->BeginUpdate();
  try {
    // The rows come in list order: each search starts where the last deletion was, so a large
    // selection costs one pass over the list, not one search per item.
    int from = 0;
    for (TPlaylistNode* node : nodes) {
      if (node->NodeType != TPlaylistNodeType::ntItem) continue;
      const Ref<IInterface> wanted = node->Item;
      int index = -1;
      for (int i = from; i < target->GetCount(); ++i)
        if (target->GetListItem(i) == wanted) {
          index = i;
          break;
        }
      // The running search compares pointers and looks only forward from the last deletion. This
      // asks the list itself, so an item that the search missed is still found.
      if (index < 0) index = target->IndexOf(node->Item);
      if (index < 0) continue;
      // After a deletion the following item has the deleted one's index. With 2, 3 and 5 selected,
      // the deletions happen at 2, 2 and 3.
      from = index;
      // Taken before the deletion: the row's references stay valid until the next rebuild.
      Ref<IPlaylistItem> item = node->Item;
      Ref<IPlaylistItemMetadata> metadata = node->Metadata;
      // An item enters the result only if the list did delete it.
      if (target->Delete(index)) result->AddWithMetadata(item, metadata);
    }
  } catch (...) {
    // The list's update must be closed on failure too, or the list would stay in its update
    // bracket; the exception then goes on to the caller.
    if (update) update->EndUpdate();
    throw;
  }
  if (update) update->EndUpdate();
  return result;
}

// --- texts -----------------------------------------------------------------------------------

QString TPlaybackTreeView::FormatDuration(TTimeValue seconds) const {
  return FormatTimeValue(fTimeFormatDuration, fOptions.Contains(plgoTruncateTime), seconds);
}

QString TPlaybackTreeView::GetStateText(TPlaylistNode* node) {
  if (std::dynamic_pointer_cast<IBreakPlaylistItem>(node->Item)) return QStringLiteral("BREAK");
  if (std::dynamic_pointer_cast<ICommandPlaylistItem>(node->Item)) return QStringLiteral("COMMAND");
  // InPlayer is filled by this call, so it must come before the test below. The count is checked
  // as well because the cached number may be older than the present set of players.
  UpdateNodeCache(node);
  Ref<TPlaybackControl> control = Control();
  if (node->InPlayer < 0 || !control || node->InPlayer >= control->GetPlayerCount()) return {};
  Ref<TOrdinaryPlayerControl> player = control->GetPlayer(node->InPlayer);
  const QString suffix =
      fOptions.Contains(plgoPlayerName) ? QStringLiteral(" - ") + player->GetCaption() : QString();
  // The operators know these words from the players: never translated.
  switch (player->GetState()) {
    case psEmpty:
      return QStringLiteral("EMPTY") + suffix;
    case psLoading:
      return QStringLiteral("LOAD") + suffix;
    case psLoaded:
      if (player->GetPFL()) return QStringLiteral("PFL") + suffix;
      if (player->GetIsNext()) return QStringLiteral("NEXT") + suffix;
      if (fPlaybackControl->GetAutomation()) return QStringLiteral("AUTO") + suffix;
      // No suffix here: the caption is already the whole text.
      return player->GetCaption();
    case psPlaying:
      return QStringLiteral("ON AIR") + suffix;
    case psFading:
      return QStringLiteral("FADE") + suffix;
    case psEOF:
      return QStringLiteral("EOF") + suffix;
    case psError:
      return QStringLiteral("ERROR") + suffix;
    case psPaused:
      return QStringLiteral("PAUSE") + suffix;
    case psStopped:
      return QStringLiteral("STOP") + suffix;
    default:
      return QStringLiteral("???");
  }
}

// Negative results are codes: -1 for an unknown time, -2 for overflow, -3 for an item with
// padding. For a nested row the parents' times are added up: an item 0:03:30 into a container that
// starts at 12:00:00 gives 12:03:30. A code from further up is passed on unchanged, and region
// rows add nothing.
TDateTime TPlaybackTreeView::GetNodeStartTime(const TPlaylistNode* node) const {
  if (!node || !node->Parent) return -1;
  if (node->Parent != const_cast<TPlaybackTreeModel*>(model_)->Root()) {
    TDateTime time = GetNodeStartTime(node->Parent);
    // Start times inside containers are offsets from the container's start.
    if (time >= 0 && node->NodeType == TPlaylistNodeType::ntItem && node->Metadata)
      time += node->Metadata->GetStartTime(sttCalculated);
    return time;
  }
  if (!node->Metadata) return -1;
  if (node->Metadata->GetStatusFlags().Contains(pisfOverflow)) return -2;
  if (node->Item->GetPadding() > 0) return -3;
  const TDateTime start = node->Metadata->GetStartTime(sttCalculated);
  return start < 0 ? -1 : start;
}

QString TPlaybackTreeView::GetStartTimeText(TPlaylistNode* node) {
  if (!fOptions.Contains(plgoBacktiming)) return {};
  const TDateTime time = GetNodeStartTime(node);
  if (time == -2) return QStringLiteral("-");
  // A blank and not an empty text: GetCellText drops the second line for an empty one, while the
  // blank keeps the cell at two lines.
  if (time == -3) return QStringLiteral(" ");
  if (time < 0) return QStringLiteral("?");
  const bool realtime = node->Metadata && node->Metadata->GetStatusFlags().Contains(pisfRealtime);
  return FormatDateTimeEx(realtime ? fClockFormat : QStringLiteral("hh:nn:ss"), time);
}

// Tried in order: the time since the last break for a break item, the time left for an item in a
// player, the item's duration, and last a zero or nothing, depending on the option. With an end at
// 180 seconds and the position at 60, a "nn:ss" format shows 02:00.
QString TPlaybackTreeView::GetDurationText(TPlaylistNode* node) {
  const Ref<IPlaylistItem>& item = node->Item;
  if (std::dynamic_pointer_cast<IBreakPlaylistItem>(item))
    return fOptions.Contains(plgoBreakDuration) && node->Metadata
               ? FormatDuration(node->Metadata->GetStartTime(sttSinceLastBreak))
               : QString();
  UpdateNodeCache(node);
  if (fOptions.Contains(plgoShowPosition) && node->InPlayer >= 0) {
    if (Ref<TPlaybackControl> control = Control();
        control && node->InPlayer < control->GetPlayerCount()) {
      Ref<IAudioSource> source = control->GetPlayer(node->InPlayer)->GetSource();
      // A growing file has no end to count down to: it shows its duration.
      if (source && source->IsCueable() && !source->IsGrowing())
        return FormatDuration(item->GetEffectiveDisplayEnd() - source->GetPosition());
    }
  }
  if (item->GetEffectiveDisplayDuration() > 0)
    return FormatDuration(item->GetEffectiveDisplayDuration());
  return fOptions.Contains(plgoAlwaysShowDuration) ? FormatDuration(0) : QString();
}

QString TPlaybackTreeView::GetRampText(TPlaylistNode* node) {
  UpdateNodeCache(node);
  // Stays null unless positions are shown and the item is in a player, so the ramp text has a
  // playing position to refer to in that case alone.
  Ref<IAudioSource> source;
  if (fOptions.Contains(plgoShowPosition) && node->InPlayer >= 0)
    if (Ref<TPlaybackControl> control = Control();
        control && node->InPlayer < control->GetPlayerCount())
      source = control->GetPlayer(node->InPlayer)->GetSource();
  QString text;
  GetRemainingTimeText(node->Item, source, fTimeFormatRamp, fOptions.Contains(plgoNearestRamp),
                       fOptions.Contains(plgoTruncateTime), fOptions.Contains(plgoAlwaysShowRamp),
                       fRampSeparator, text);
  return text;
}

QString TPlaybackTreeView::GetCommentText(const Ref<IPlaylistItem>& item) {
  // Without a format the item's own comment is the whole text. With one, the expanded format comes
  // first and the item's comment goes on a new line below it.
  if (fAutoCommentFormat.isEmpty()) return item->GetComment();
  IInstanceServices* services = GuiServices(fInstance);
  QString text = ExpandPlaceholders(fAutoCommentFormat, fInstance, item, 0,
                                    services ? services->FakeNow() : LocalNow(), {});
  const QString comment = item->GetComment();
  if (!comment.isEmpty()) text += QLatin1Char('\n') + comment;
  return text;
}

// The one source of cell texts, called by the model for each cell drawn. Underrun and region rows
// are answered first, because they stand on borrowed items whose texts must not appear in them;
// past the first switch the row is an item.
QString TPlaybackTreeView::GetCellText(TPlaylistNode* node, int column) {
  if (!node) return {};
  switch (node->NodeType) {
    case TPlaylistNodeType::ntUnderrun: {
      const TTimeValue underrun =
          node->Metadata ? node->Metadata->GetCalculatedDuration(cdtUnderrun) : 0;
      if (column == colTime && node->Metadata) {
        TDateTime start = node->Metadata->GetStartTime(sttCalculated);
        // An item waiting for its fixed time: the gap begins before it.
        if (node->Metadata->GetStatusFlags().Contains(pisfFixedStartWait))
          start -= TimeValueToDateTime(underrun);
        return FormatDateTimeEx(QStringLiteral("tt"), start);
      }
      if (column == colTitle) return Tr("Underrun");
      if (column == colDuration) return FormatDuration(underrun);
      return {};
    }
    case TPlaylistNodeType::ntRegion:
      return column == colTitle && node->ExtData >= 1 && node->ExtData <= fRegions->GetCount()
                 ? fRegions->GetItem(node->ExtData - 1)
                 : QString();
    case TPlaylistNodeType::ntItem:
      break;
  }
  switch (column) {
    case colTime: {
      const QString state = GetStateText(node);
      const QString start = GetStartTimeText(node);
      return start.isEmpty() ? state : state.isEmpty() ? start : state + QLatin1Char('\n') + start;
    }
    case colTitle: {
      const QString artist = node->Item->GetArtist();
      const QString title = node->Item->GetTitle();
      QString text = artist.isEmpty() ? title : title + QStringLiteral(" - ") + artist;
      // The underrun is told in one place: if the option gives it a row of its own, the title
      // leaves it out.
      if (node->Metadata && !fOptions.Contains(plgoUnderruns) &&
          node->Metadata->GetCalculatedDuration(cdtUnderrun) > 0)
        text.prepend(QStringLiteral("Underrun: %1\n")
                         .arg(FormatTimeValue(QStringLiteral("hh:n!n:ss"), true,
                                              node->Metadata->GetCalculatedDuration(cdtUnderrun))));
      return text;
    }
    case colDuration:
      return GetDurationText(node);
    case colRamp:
      return GetRampText(node);
    case colEnd:
      return node->Item->GetEndType();
    case colLink:
      return {};
    default: {
      // Attribute columns are numbered from 0 behind the fixed ones. The text is looked up by the
      // column's name, and an item without attributes shows an empty cell.
      const int index = column - kColumnAttributes;
      if (index < 0 || index >= fAttributeColumns.size()) return {};
      Ref<IStrings> attributes = node->Item->GetAttributes();
      return attributes ? attributes->GetValue(fAttributeColumns[index]) : QString();
    }
  }
}

void TPlaybackTreeView::MixEditorSelection() {
  // The handler gets a playlist built from the selection and not the rows themselves. Without a
  // handler nothing is built.
  if (OnMixEditor) OnMixEditor(this, GetSelection(), false);
}

}  // namespace velora
