/*
 * Keeps a database tree in step with the database list and loads each level only when it is
 * needed. Every real node has a handle in column 0 and a record in fNodes under that handle, and
 * the two are made and forgotten together. Opening a node leads from NodeExpanded to StartFill,
 * which notes a ticket in fPending and lets a pool thread run the database against a
 * TRecordingTree; FillDone then turns the recorded batch into nodes if the ticket still stands.
 * fNodes, fPending and the cached fSelection belong to the GUI thread, so a worker gets copies.
 * Code that removes nodes must also clear their handles, their tickets and the cached selection.
 */
#include "editors/browsers/database_tree_view.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QThreadPool>
#include <mutex>

#include "application/base_database.h"
#include "application/database_list.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "editors/item/edit_playlist_item_form.h"
#include "framework/exception.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "framework/update_object.h"
#include "gui/gui_instance.h"
#include "gui/png_image_store.h"
#include "model/playlist.h"
#include "model/playlist_item.h"

namespace velora {

namespace {

// Handles of nodes recorded on a worker lie above those of the tree, so that a database that hands
// one back to AddNode names a node of the same answer.
constexpr uint32_t kRecordedBase = 0x80000000u;
// The role of the row that stands for an answer still out, or for its error.
constexpr int kPlaceholderRole = Qt::UserRole + 3;

// Messages name their sender by object ID, so this is how HandleMessage matches one to a database
// or to the list. A null or non-observable object gives a default ID.
TObjectID ObjectIDOf(const Ref<IInterface>& object) {
  auto observable = std::dynamic_pointer_cast<IObservable>(object);
  return observable ? observable->GetObjectID() : TObjectID{};
}

}  // namespace

// What a database added on a worker: the nodes in the order added, each with its parent (the
// filled node's handle or an earlier recorded one), or the error that ended the answer.
struct TDatabaseTreeView::TBatch {
  struct TRecorded {
    uint32_t Parent;
    TDatabaseNodeData Data;
  };
  std::vector<TRecorded> Nodes;
  // When set, FillDone shows Error and ignores whatever Nodes already holds.
  bool Failed = false;
  QString Error;
};

// The tree a database fills on a worker. Node kinds that are always preloaded are filled right
// after they are added, on the same worker.
class TDatabaseTreeView::TRecordingTree final : public IDatabaseTree,
                                                 public std::enable_shared_from_this<TRecordingTree> {
 public:
  // Takes copies of the node's data and of both type sets, so later changes in the view do not
  // reach a running answer. The object must be held by a shared_ptr, because AddNode and Fill call
  // shared_from_this.
  TRecordingTree(uint32_t root, TDatabaseNodeData rootData, TDatabaseTreeNodeTypes preload,
                 TDatabaseTreeNodeTypes dontExpand)
      : root_(root), rootData_(std::move(rootData)), preload_(std::move(preload)),
        dontExpand_(std::move(dontExpand)), batch_(std::make_shared<TBatch>()) {}

  uint32_t AddNode(uint32_t iParent, const Ref<IDatabase>& iDatabase, TDatabaseTreeNodeType iNodeType,
                   const QString& iCaption, bool iExpectChildren, double iDuration, const QString& iData,
                   const QString& iData2, int iSubType, const Ref<IPlaylistItem>& iItem) override {
    // Kept as a local copy because a nested fill below appends to Nodes, which can move its
    // elements; a reference into the vector would not survive that.
    TDatabaseNodeData data{iDatabase, iNodeType, iCaption, iDuration, iExpectChildren,
                           iData,     iData2,    iSubType, iItem};
    uint32_t handle;
    {
      std::lock_guard lock(mutex_);
      batch_->Nodes.push_back({iParent, data});
      // The handle is the index in Nodes plus kRecordedBase: the first node gets 0x80000000, and a
      // child added to it next is stored with that Parent and gets 0x80000001. FillDone subtracts
      // the base to find the parent again.
      handle = kRecordedBase + static_cast<uint32_t>(batch_->Nodes.size() - 1);
    }
    // Runs outside the lock: the database calls AddNode again from here, and a std::mutex locked
    // twice by one thread would deadlock. The nested call ends before this one returns, so
    // preloaded descendants directly follow their parent in Nodes.
    if (iExpectChildren && preload_.contains(iNodeType) && !dontExpand_.contains(iNodeType) && iDatabase)
      iDatabase->FillDatabaseTree(shared_from_this(), handle, data);
    return handle;
  }
  TDatabaseNodeData GetDataOfNode(uint32_t iNode) override {
    std::lock_guard lock(mutex_);
    if (iNode == root_) return rootData_;
    // For a handle below kRecordedBase this subtraction wraps, which is why the next line tests
    // the handle itself before it trusts the index.
    const size_t index = iNode - kRecordedBase;
    if (iNode < kRecordedBase || index >= batch_->Nodes.size()) throw EListError(Tr("No such node"));
    return batch_->Nodes[index].Data;
  }
  QString GetCaptionOfNode(uint32_t iNode) override { return GetDataOfNode(iNode).Caption; }

  // Runs the database's answer; the batch holds what it added or why it failed.
  std::shared_ptr<TBatch> Fill() {
    try {
      // An exception from a nested preload also ends up here unless the database catches it, so
      // one failing sublevel turns the whole answer into an error.
      rootData_.Database->FillDatabaseTree(shared_from_this(), root_, rootData_);
    } catch (const std::exception& e) {
      batch_->Failed = true;
      batch_->Error = DatabaseErrorText(e);
    }
    return batch_;
  }

 private:
  uint32_t root_;
  TDatabaseNodeData rootData_;
  TDatabaseTreeNodeTypes preload_, dontExpand_;
  // Guards Nodes while AddNode and GetDataOfNode use it. Fill writes Failed and Error without it,
  // after the database call has ended.
  std::mutex mutex_;
  std::shared_ptr<TBatch> batch_;
};

// Builds the widget and its menu first, then the message queue, and only then the top level, since
// SyncWithDatabaseList registers each database with that queue.
TDatabaseTreeView::TDatabaseTreeView(QWidget* owner, Ref<IInstanceData> instance)
    : QTreeWidget(owner), fInstance(std::move(instance)), fPool(new QThreadPool(this)) {
  setObjectName(QStringLiteral("DatabaseTreeView"));
  // At most two databases answer at a time; further fills wait in the pool with their "Loading..."
  // row showing.
  fPool->setMaxThreadCount(2);
  setColumnCount(2);
  setHeaderLabels({Tr("Item"), Tr("Duration")});
  headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  header()->setStretchLastSection(false);
  header()->resizeSection(0, 190);
  header()->resizeSection(1, 54);
  setIconSize(QSize(16, 16));
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  // Lets the view measure one row instead of each, which matters for long levels; it holds only
  // while all rows are equally high.
  setUniformRowHeights(true);
  // Opening a node is done by its arrow or the keyboard; a double click on an item inserts it.
  setExpandsOnDoubleClick(true);

  fMenu = new QMenu(this);
  fMenu->setObjectName(QStringLiteral("DatabaseTreeMenu"));
  auto action = [this](const char* name, const QString& text) {
    QAction* a = fMenu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  fMIConnect = action("fMIConnect", Tr("Connect"));
  fMIDisconnect = action("fMIDisconnect", Tr("Disconnect"));
  fMenu->addSeparator();
  fMICopy = action("fMICopy", Tr("Copy"));
  fMICopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
  // With this context the shortcut works only while the tree has the focus, and for that the
  // action must belong to the tree itself and not just to the menu, hence the addAction below.
  fMICopy->setShortcutContext(Qt::WidgetShortcut);
  addAction(fMICopy);
  fMenu->addSeparator();
  fMIPFL = action("fMIPFL", Tr("PFL"));
  fMIProperties = action("fMIProperties", Tr("Properties"));
  connect(fMenu, &QMenu::aboutToShow, this, [this] { UpdateMenu(); });
  connect(fMIConnect, &QAction::triggered, this, [this] {
    if (Ref<IDatabase> database = FocusedDatabase()) database->SetActive(true);
  });
  connect(fMIDisconnect, &QAction::triggered, this, [this] {
    if (Ref<IDatabase> database = FocusedDatabase()) database->SetActive(false);
  });
  connect(fMICopy, &QAction::triggered, this, [this] { CopySelection(); });
  connect(fMIPFL, &QAction::triggered, this, [this] { ShowItemProperties(true); });
  connect(fMIProperties, &QAction::triggered, this, [this] { ShowItemProperties(false); });

  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) { NodeExpanded(node); });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) { NodeCollapsed(node); });
  // The cached playlist describes the old selection. The menu is brought up to date here as well
  // as on opening, because the enabled state of fMICopy also decides whether its shortcut works.
  connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
    fSelection.reset();
    UpdateMenu();
  });

  fMessageQueue = std::make_unique<TVCLMessageQueue>(*fInstance->GetMessageDispatcher(),
                                                     QStringLiteral("TDatabaseTreeView"));
  fMessageQueue->SetHandlers([this](const Ref<IBaseMessage>& message) { HandleMessage(message); }, {});
  // The list is observed before it is first read, so a change made after that read still arrives
  // as a message.
  if (IInstanceServices* services = GuiServices(fInstance))
    if (auto list = std::dynamic_pointer_cast<IObservable>(services->GetDatabases())) {
      fMessageQueue->BeginObserve(list);
      fObserved.push_back(list);
    }
  SyncWithDatabaseList();
  UpdateMenu();
}

TDatabaseTreeView::~TDatabaseTreeView() {
  // No answer is taken any more; the workers finish the database calls they are in.
  fPending.clear();
  // Drops the fills that have not started, then blocks until the running ones end. This has to
  // happen while the members still exist. A FillDone call that such a worker still queues is
  // discarded with the widget.
  fPool->clear();
  fPool->waitForDone();
  // Observation ends while the queue is still alive; fObserved holds the list and the databases
  // that have a top node.
  for (const Ref<IObservable>& observed : fObserved) fMessageQueue->EndObserve(observed);
  fMessageQueue.reset();
}

// --- nodes

QTreeWidgetItem* TDatabaseTreeView::NodeOf(uint32_t handle) const {
  auto it = fNodes.find(handle);
  return it == fNodes.end() ? nullptr : it->second.Item;
}

// Returns 0 for a null node and for the "Loading..." and error rows, which carry no handle. Real
// handles start at 1, so looking up 0 in fNodes or fPending finds nothing, and callers can pass
// such rows without a test of their own.
uint32_t TDatabaseTreeView::HandleOf(const QTreeWidgetItem* node) const {
  return node ? node->data(0, kHandleRole).toUInt() : 0;
}

QTreeWidgetItem* TDatabaseTreeView::DatabaseNode(const Ref<IDatabase>& database) const {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    auto it = fNodes.find(HandleOf(topLevelItem(i)));
    if (it != fNodes.end() && it->second.Data.Database == database) return it->second.Item;
  }
  return nullptr;
}

bool TDatabaseTreeView::IsLoading(const QTreeWidgetItem* node) const {
  return node && fPending.count(HandleOf(node)) > 0;
}

bool TDatabaseTreeView::IsItemNode(const QTreeWidgetItem* node) const {
  auto it = fNodes.find(HandleOf(node));
  return it != fNodes.end() && it->second.Data.NodeType == dbtree::ntItem;
}

// Registers the record under a fresh handle before returning, since InitializeNode and UpdateImage
// look it up with at(). Without a parent and with attach false, the caller must place the item in
// the tree.
QTreeWidgetItem* TDatabaseTreeView::NewNode(QTreeWidgetItem* parent, const TDatabaseNodeData& data, bool attach) {
  auto* node = new QTreeWidgetItem();
  const uint32_t handle = fNextHandle++;
  node->setData(0, kHandleRole, handle);
  node->setText(0, data.Caption);
  // A zero or negative duration leaves the column blank.
  node->setText(1, data.Duration > 0 ? FormatTimeValue(QStringLiteral("hh:n!n:ss"), true, data.Duration)
                                     : QString());
  node->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  fNodes[handle] = TNode{data, node};
  if (parent)
    parent->addChild(node);
  else if (attach)
    addTopLevelItem(node);
  return node;
}

// Expects a freshly made node: for a kind that can open it deletes the children, so it must run
// before any are added or a fill is started.
void TDatabaseTreeView::InitializeNode(QTreeWidgetItem* node) {
  const TNode& entry = fNodes.at(HandleOf(node));
  // A node of a level not yet handed to the view is no top node, whatever its kind.
  if (entry.Data.NodeType == dbtree::ntRoot && !node->parent() && node->treeWidget() == this) {
    RefreshDatabaseNode(node);
    return;
  }
  UpdateImage(node);
  // The arrow is shown although there are no children yet, as opening the node is what asks for
  // them. Other nodes get an arrow only if children are actually added.
  if (entry.Data.ExpectChildren && !fDontExpandTypes.contains(entry.Data.NodeType)) {
    DeleteChildren(node);
    node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  } else {
    node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
  }
}

uint32_t TDatabaseTreeView::AddNode(uint32_t iParent, const Ref<IDatabase>& iDatabase,
                                    TDatabaseTreeNodeType iNodeType, const QString& iCaption,
                                    bool iExpectChildren, double iDuration, const QString& iData,
                                    const QString& iData2, int iSubType, const Ref<IPlaylistItem>& iItem) {
  // Parent 0 means the top level; an unknown handle is refused instead of being taken for the top.
  QTreeWidgetItem* parent = iParent ? NodeOf(iParent) : nullptr;
  if (iParent && !parent) throw EListError(Tr("No such node"));
  QTreeWidgetItem* node = NewNode(parent, {iDatabase, iNodeType, iCaption, iDuration, iExpectChildren, iData,
                                           iData2, iSubType, iItem});
  InitializeNode(node);
  // Comes after InitializeNode, which would delete the "Loading..." row that StartFill adds. The
  // fill runs on a worker, so the handle is returned before the children exist.
  if (iExpectChildren && fAlwaysPreloadTypes.contains(iNodeType) && !fDontExpandTypes.contains(iNodeType))
    StartFill(node);
  return HandleOf(node);
}

TDatabaseNodeData TDatabaseTreeView::GetDataOfNode(uint32_t iNode) {
  auto it = fNodes.find(iNode);
  if (it == fNodes.end()) throw EListError(Tr("No such node"));
  return it->second.Data;
}

QString TDatabaseTreeView::GetCaptionOfNode(uint32_t iNode) { return GetDataOfNode(iNode).Caption; }

// Must run while the items still exist, because the handles are read from them. Erasing a handle
// from fPending is what makes FillDone drop an answer still on its way to a removed node.
void TDatabaseTreeView::ForgetSubtree(QTreeWidgetItem* node) {
  for (int i = 0; i < node->childCount(); ++i) ForgetSubtree(node->child(i));
  const uint32_t handle = HandleOf(node);
  fNodes.erase(handle);
  fPending.erase(handle);
}

// The node itself keeps its record and its own pending ticket; only what lies below it goes.
// Callers may hold an iterator or reference to the node's entry in fNodes across this call, since
// erasing other keys of an unordered_map leaves it valid.
void TDatabaseTreeView::DeleteChildren(QTreeWidgetItem* node) {
  if (node->childCount() == 0) return;
  fSelection.reset();
  for (QTreeWidgetItem* child : node->takeChildren()) {
    ForgetSubtree(child);
    delete child;
  }
}

// Only the picture of an ntRoot node depends on changing state, so RefreshDatabaseNode calls
// UpdateImage again after each database change. An empty name means no icon.
QString TDatabaseTreeView::ImageName(const TNode& node) const {
  switch (node.Data.NodeType) {
    case dbtree::ntRoot:
      if (!node.Data.Database) return QStringLiteral("dbicon_disabled");
      switch (node.Data.Database->GetState()) {
        case TDatabaseState::dsDisconnected: return QStringLiteral("dbicon_disabled");
        case TDatabaseState::dsConnecting: return QStringLiteral("dbicon_connecting");
        case TDatabaseState::dsConnected: return QStringLiteral("dbicon_database");
      }
      return QStringLiteral("dbicon_disabled");
    case dbtree::ntItem: return QStringLiteral("dbicon_item");
    case dbtree::ntText: return {};
    case dbtree::ntFolderRoot: return QStringLiteral("dbicon_folderroot");
    case dbtree::ntArtistRoot: return QStringLiteral("dbicon_artists");
    case dbtree::ntAttributeRoot: return QStringLiteral("dbicon_attributes");
    case dbtree::ntTypeRoot: return QStringLiteral("dbicon_types");
    case dbtree::ntAdvertisingRoot: return QStringLiteral("dbicon_advertising");
    default: return QStringLiteral("dbicon_folder");
  }
}

void TDatabaseTreeView::UpdateImage(QTreeWidgetItem* node) {
  const QString name = ImageName(fNodes.at(HandleOf(node)));
  // Avoids setting the same icon again. An empty name is let through, because a new node's missing
  // role also reads as an empty string.
  if (node->data(0, kImageRole).toString() == name && !name.isEmpty()) return;
  node->setData(0, kImageRole, name);
  // One icon per image, shared by the nodes: a level of thousands of items is not thousands of
  // pictures made.
  auto cached = fIcons.find(name);
  if (cached == fIcons.end()) {
    QIcon icon;
    if (!name.isEmpty()) {
      try {
        icon = QIcon(QPixmap::fromImage(PNGStore().GetPNG(name, 16, false, false, true)));
      } catch (const EPNGError&) {
        // A missing image leaves the node without one.
      }
    }
    // The empty icon of an unnamed or missing image is cached too, so a failed load is not
    // repeated for each node that uses it.
    cached = fIcons.insert(name, icon);
  }
  node->setIcon(0, *cached);
}

// --- the database list

void TDatabaseTreeView::SyncWithDatabaseList() {
  std::vector<Ref<IDatabase>> databases;
  IInstanceServices* services = GuiServices(fInstance);
  if (Ref<IDatabaseList> list = services ? services->GetDatabases() : nullptr) {
    // The read lock is held only while the references are copied and is released on an exception
    // too; the widget work below runs without it. A list that does not offer IUpdateObject is read
    // without a lock.
    auto lock = std::dynamic_pointer_cast<IUpdateObject>(list);
    if (lock) lock->BeginRead();
    try {
      for (int i = 0; i < list->GetCount(); ++i)
        if (Ref<IDatabase> database = list->GetItem(i)) databases.push_back(database);
    } catch (...) {
      if (lock) lock->EndRead();
      throw;
    }
    if (lock) lock->EndRead();
  }
  setUpdatesEnabled(false);
  // Makes row i show database i, reusing nodes so that they keep their handles. With rows A, B, C
  // and a list of C, A: row 0 holds A, so C is taken from row 2 and put first, giving C, A, B; row
  // 1 then matches, and B is left over for the loop below.
  for (size_t i = 0; i < databases.size(); ++i) {
    const int row = static_cast<int>(i);
    QTreeWidgetItem* node = row < topLevelItemCount() ? topLevelItem(row) : nullptr;
    if (node && fNodes.at(HandleOf(node)).Data.Database == databases[i]) continue;
    QTreeWidgetItem* existing = DatabaseNode(databases[i]);
    if (existing) {
      insertTopLevelItem(row, takeTopLevelItem(indexOfTopLevelItem(existing)));
      continue;
    }
    // Made by hand because NewNode can only append a top node, while this one belongs at a given
    // row.
    node = new QTreeWidgetItem();
    const uint32_t handle = fNextHandle++;
    node->setData(0, kHandleRole, handle);
    node->setText(0, databases[i]->GetCaption());
    fNodes[handle] = TNode{{databases[i], dbtree::ntRoot, databases[i]->GetCaption()}, node};
    insertTopLevelItem(row, node);
    if (auto observable = std::dynamic_pointer_cast<IObservable>(databases[i])) {
      fMessageQueue->BeginObserve(observable);
      fObserved.push_back(observable);
    }
    // Follows the insertion, as hiding an item has no effect until it is in a tree widget.
    RefreshDatabaseNode(node);
  }
  // The rows up to the list's length now match it, so the surplus nodes are the last ones. With no
  // services or no list, this removes every top node.
  while (topLevelItemCount() > static_cast<int>(databases.size())) {
    QTreeWidgetItem* node = takeTopLevelItem(topLevelItemCount() - 1);
    // The database is read from the record before ForgetSubtree erases it. One that is not
    // observable gives null here, which is not found in fObserved.
    auto observable = std::dynamic_pointer_cast<IObservable>(fNodes.at(HandleOf(node)).Data.Database);
    auto it = std::find(fObserved.begin(), fObserved.end(), observable);
    if (it != fObserved.end()) {
      fMessageQueue->EndObserve(observable);
      fObserved.erase(it);
    }
    ForgetSubtree(node);
    delete node;
    fSelection.reset();
  }
  setUpdatesEnabled(true);
}

// Brings caption, visibility, arrow and icon in line with the database, which must not be null.
// Children of a connected database are left as they are.
void TDatabaseTreeView::RefreshDatabaseNode(QTreeWidgetItem* node) {
  TNode& entry = fNodes.at(HandleOf(node));
  const Ref<IDatabase>& database = entry.Data.Database;
  entry.Data.Caption = database->GetCaption();
  node->setText(0, entry.Data.Caption);
  // A disabled database is hidden, not removed: it keeps its row, so rows still match list
  // positions, and stays observed, so enabling it can show it again.
  node->setHidden(!database->GetEnabled());
  if (database->GetState() != TDatabaseState::dsConnected) {
    // An answer asked for before the connection went is no longer wanted; without its ticket
    // FillDone ignores it.
    fPending.erase(HandleOf(node));
    // Emits itemCollapsed, so NodeCollapsed already frees an open node's children; the
    // DeleteChildren below covers a node that was closed.
    if (node->isExpanded()) node->setExpanded(false);
    DeleteChildren(node);
    node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
  } else {
    node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  }
  UpdateImage(node);
  viewport()->update();
}

void TDatabaseTreeView::HandleMessage(const Ref<IBaseMessage>& message) {
  const QString type = message->GetMessageType();
  if (type == QStringLiteral("LIST_CHANGE")) {
    IInstanceServices* services = GuiServices(fInstance);
    // A LIST_CHANGE from any other sender is ignored.
    if (services && message->GetSender() == ObjectIDOf(services->GetDatabases())) SyncWithDatabaseList();
  } else if (type == kDatabaseChangeMessage) {
    for (int i = 0; i < topLevelItemCount(); ++i) {
      QTreeWidgetItem* node = topLevelItem(i);
      if (ObjectIDOf(fNodes.at(HandleOf(node)).Data.Database) == message->GetSender()) {
        RefreshDatabaseNode(node);
        break;
      }
    }
    UpdateMenu();
  }
}

// --- opening and closing

void TDatabaseTreeView::NodeExpanded(QTreeWidgetItem* node) {
  auto it = fNodes.find(HandleOf(node));
  if (it == fNodes.end()) return;
  // Collapsing again calls NodeCollapsed, which also frees whatever children the node had.
  if (fDontExpandTypes.contains(it->second.Data.NodeType)) {
    node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    node->setExpanded(false);
    return;
  }
  // Preloaded children were filled with the node; opening it shows them.
  if (fAlwaysPreloadTypes.contains(it->second.Data.NodeType) && node->childCount() > 0 && !IsLoading(node)) return;
  // Reached by a preloaded node too when its answer is still out or when closing has emptied it.
  // It is then asked anew, and the new ticket makes FillDone drop the earlier answer.
  DeleteChildren(node);
  const Ref<IDatabase>& database = it->second.Data.Database;
  if (!database || database->GetState() != TDatabaseState::dsConnected) {
    node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    return;
  }
  StartFill(node);
}

void TDatabaseTreeView::NodeCollapsed(QTreeWidgetItem* node) {
  auto it = fNodes.find(HandleOf(node));
  if (it == fNodes.end()) return;
  // Closing frees the level; an answer still out is dropped when it comes.
  fPending.erase(it->first);
  DeleteChildren(node);
  // A top database node can open when it is connected, any other when children were announced for
  // it. A level that came back empty lost its arrow in FillDone; closing restores it, so the node
  // can be asked again.
  const bool canOpen =
      it->second.Data.NodeType == dbtree::ntRoot && !node->parent()
          ? it->second.Data.Database && it->second.Data.Database->GetState() == TDatabaseState::dsConnected
          : it->second.Data.ExpectChildren && !fDontExpandTypes.contains(it->second.Data.NodeType);
  node->setChildIndicatorPolicy(canOpen ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicator);
}

// Expects the node to have no children yet. A node without a database is left alone, with neither
// a "Loading..." row nor a ticket.
void TDatabaseTreeView::StartFill(QTreeWidgetItem* node) {
  const uint32_t handle = HandleOf(node);
  const TNode& entry = fNodes.at(handle);
  if (!entry.Data.Database) return;
  auto* loading = new QTreeWidgetItem(node);
  loading->setText(0, Tr("Loading..."));
  loading->setData(0, kPlaceholderRole, true);
  // Enabled but not selectable or draggable, so the row never becomes part of a selection.
  loading->setFlags(Qt::ItemIsEnabled);
  // Tickets tell apart several fills of the same node. If node 5 is opened with ticket 7, closed
  // and opened again with ticket 8, the answer for 7 finds 8 in fPending and is dropped, while the
  // answer for 8 is shown.
  const uint64_t ticket = fNextTicket++;
  fPending[handle] = ticket;
  auto recorder = std::make_shared<TRecordingTree>(handle, entry.Data, fAlwaysPreloadTypes, fDontExpandTypes);
  QPointer<TDatabaseTreeView> self(this);
  fPool->start([self, recorder, handle, ticket] {
    std::shared_ptr<TBatch> batch = recorder->Fill();
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(), [self, handle, ticket, batch] {
          if (self) self->FillDone(handle, ticket, batch);
        },
        Qt::QueuedConnection);
  });
}

// Takes an answer at most once: the ticket is erased before anything is built. A node closed,
// removed or disconnected meanwhile has no ticket left, and its batch is discarded.
void TDatabaseTreeView::FillDone(uint32_t handle, uint64_t ticket, const std::shared_ptr<TBatch>& batch) {
  auto pending = fPending.find(handle);
  if (pending == fPending.end() || pending->second != ticket) return;
  fPending.erase(pending);
  QTreeWidgetItem* node = NodeOf(handle);
  if (!node) return;
  setUpdatesEnabled(false);
  // Removes the "Loading..." row.
  DeleteChildren(node);
  if (batch->Failed) {
    auto* error = new QTreeWidgetItem(node);
    error->setText(0, FillS(Tr("Error: %s"), {batch->Error}));
    error->setToolTip(0, batch->Error);
    error->setData(0, kPlaceholderRole, true);
    error->setFlags(Qt::ItemIsEnabled);
  } else {
    // The level is built apart from the view and handed to it in one step: one insertion, not one
    // per node.
    std::vector<QTreeWidgetItem*> added(batch->Nodes.size(), nullptr);
    QList<QTreeWidgetItem*> level;
    for (size_t i = 0; i < batch->Nodes.size(); ++i) {
      const TBatch::TRecorded& recorded = batch->Nodes[i];
      QTreeWidgetItem* parent = nullptr;
      // A recorded parent must come earlier in the batch. For i = 1 and Parent 0x80000000 the
      // index is 0, so the node goes below added[0]. If that parent was itself skipped, its
      // children are skipped as well.
      if (recorded.Parent >= kRecordedBase && recorded.Parent - kRecordedBase < i) {
        parent = added[recorded.Parent - kRecordedBase];
        if (!parent) continue;
      } else if (recorded.Parent != handle) {
        continue;
      }
      added[i] = NewNode(parent, recorded.Data, false);
      // Runs before later entries add children to this node, because InitializeNode deletes
      // children.
      InitializeNode(added[i]);
      // Only direct children of the filled node are gathered; deeper ones already hang on their
      // parents and come along with them.
      if (!parent) level.append(added[i]);
    }
    node->addChildren(level);
    if (node->childCount() == 0) node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
  }
  setUpdatesEnabled(true);
  fSelection.reset();
}

// --- selection, drag and menu

void TDatabaseTreeView::CollectItems(QTreeWidgetItem* node, const Ref<IPlaylist>& into) {
  auto it = fNodes.find(HandleOf(node));
  if (it == fNodes.end()) return;
  const TDatabaseNodeData& data = it->second.Data;
  if (data.NodeType == dbtree::ntItem) {
    // A stored item is cloned so that the playlist does not share it with the node; otherwise the
    // database creates one from the node's Data. That call happens on the GUI thread, and a null
    // result is left out.
    Ref<IPlaylistItem> item = data.Item ? std::dynamic_pointer_cast<IPlaylistItem>(data.Item->Clone())
                                        : (data.Database ? data.Database->CreatePlaylistItem(data.Data) : nullptr);
    if (item) into->Add(item);
  }
  for (int i = 0; i < node->childCount(); ++i) CollectItems(node->child(i), into);
}

// Builds the playlist once and hands out clones, so a caller may change its copy. fSelection is
// set only after the loop has finished; an exception halfway leaves no partial list in the cache.
Ref<IPlaylist> TDatabaseTreeView::GetSelection() {
  if (!fSelection) {
    Ref<IPlaylist> list = FactoryOf(fInstance).CreatePlaylist();
    for (QTreeWidgetItemIterator it(this, QTreeWidgetItemIterator::Selected); *it; ++it) CollectItems(*it, list);
    fSelection = list;
  }
  return std::dynamic_pointer_cast<IPlaylist>(fSelection->Clone());
}

bool TDatabaseTreeView::HasDragData(const QString& iGUID) {
  if (iGUID != QString::fromLatin1(IPlaylist::IID)) return false;
  // Builds the whole selection to count it; the cache then spares GetDragData the same work.
  return GetSelection()->GetCount() > 0;
}

Ref<ISerializableList> TDatabaseTreeView::GetDragData(const QString& iGUID) {
  if (iGUID != QString::fromLatin1(IPlaylist::IID)) throw EMessage(Tr("Invalid data type"));
  return GetSelection();
}

// Judges the current node, not the selection.
bool TDatabaseTreeView::CanStartDrag() const {
  QTreeWidgetItem* node = currentItem();
  if (!node) return false;
  if (IsItemNode(node)) return true;
  for (int i = 0; i < node->childCount(); ++i)
    if (IsItemNode(node->child(i))) return true;
  return false;
}

void TDatabaseTreeView::startDrag(Qt::DropActions) {
  if (!CanStartDrag()) return;
  auto* drag = new QDrag(this);
  // The drop targets of the program take the items from this view itself.
  auto* data = new QMimeData();
  data->setData(QStringLiteral("application/x-velora-database-items"), {});
  // The drag object takes ownership of the mime data.
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

// Counts only selected nodes that are items themselves, not items loaded below a selected folder.
// The const_cast is needed because the iterator takes a non-const widget; nothing is changed
// through it.
bool TDatabaseTreeView::AnyItemSelected() const {
  for (QTreeWidgetItemIterator it(const_cast<TDatabaseTreeView*>(this), QTreeWidgetItemIterator::Selected); *it;
       ++it)
    if (IsItemNode(*it)) return true;
  return false;
}

// Gives a database only for a focused top node; for a node further down it returns null, which
// hides both Connect and Disconnect.
Ref<IDatabase> TDatabaseTreeView::FocusedDatabase() const {
  QTreeWidgetItem* node = currentItem();
  if (!node || node->parent()) return nullptr;
  auto it = fNodes.find(HandleOf(node));
  return it != fNodes.end() && it->second.Data.NodeType == dbtree::ntRoot ? it->second.Data.Database : nullptr;
}

void TDatabaseTreeView::UpdateMenu() {
  const Ref<IDatabase> database = FocusedDatabase();
  const TDatabaseState state = database ? database->GetState() : TDatabaseState::dsDisconnected;
  fMIConnect->setVisible(database && state == TDatabaseState::dsDisconnected);
  // Also offered while the database is still connecting, so an attempt can be broken off.
  fMIDisconnect->setVisible(database && state != TDatabaseState::dsDisconnected);
  const bool items = AnyItemSelected();
  fMICopy->setEnabled(items);
  fMIPFL->setEnabled(items);
  fMIProperties->setEnabled(items);
}

void TDatabaseTreeView::contextMenuEvent(QContextMenuEvent* event) {
  UpdateMenu();
  fMenu->popup(event->globalPos());
  event->accept();
}

void TDatabaseTreeView::CopySelection() {
  // Creating the items may call into the database, whose errors are shown here, as an exception
  // must not leave a slot into Qt's event loop.
  try {
    Ref<IPlaylist> items = GetSelection();
    if (items->GetCount() > 0) CopyListToClipboard(items);
  } catch (const std::exception& e) {
    QMessageBox::critical(this, Tr("Error"), DatabaseErrorText(e));
  }
}

void TDatabaseTreeView::ShowItemProperties(bool prelisten) {
  Ref<IPlaylist> items;
  try {
    items = GetSelection();
  } catch (const std::exception& e) {
    QMessageBox::critical(this, Tr("Error"), DatabaseErrorText(e));
    return;
  }
  if (!items || items->GetCount() == 0) return;
  // With several items selected only the first is opened. It comes from the cloned selection, so
  // the form does not work on the item held by the tree.
  auto item = std::dynamic_pointer_cast<IPlaylistItem>(items->GetListItem(0));
  if (!item) return;
  auto* form = new TEditPlaylistItemForm(nullptr, fInstance, item, nullptr, prelisten ? omPlayback : omDefault);
  try {
    form->show();
  } catch (const std::exception&) {
    // The form has no owner that would delete it, so a failed show must free it here.
    delete form;
  }
}

void TDatabaseTreeView::keyPressEvent(QKeyEvent* event) {
  // Without a selection or a handler the key goes on to the tree's normal handling.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !selectedItems().isEmpty() &&
      OnKeyEnter) {
    OnKeyEnter();
    event->accept();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

void TDatabaseTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidgetItem* node = itemAt(event->position().toPoint());
  // The event is consumed for item nodes; a double click elsewhere reaches the base class, which
  // opens or closes the node.
  if (node && IsItemNode(node) && event->button() == Qt::LeftButton) {
    setCurrentItem(node);
    if (OnNodeDoubleClick) OnNodeDoubleClick(node);
    event->accept();
    return;
  }
  QTreeWidget::mouseDoubleClickEvent(event);
}

}  // namespace velora
