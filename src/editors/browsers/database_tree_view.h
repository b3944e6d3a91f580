// The tree of the configured databases: one top node per enabled database of the instance's list,
// in list order, with its connection state; below it what the database chooses to show (folders,
// artists, attributes, types, items ...), asked for level by level when a node opens and freed
// when it closes. It offers connect, disconnect, copy, pre-listen and properties, and hands the
// items of the selected nodes to drags and to the browser panel built on it.
//
// A database answers on a worker thread: it fills a recording tree there, whose nodes are added
// on the GUI thread in one batch once it is done. The opening node shows "Loading..." meanwhile;
// a node closed first drops the late answer, and an error shows on the node itself.
#pragma once

#include <QHash>
#include <QIcon>
#include <QSet>
#include <QTreeWidget>
#include <memory>
#include <unordered_map>

#include "application/database.h"
#include "gui/clipboard.h"

class QMenu;
class QThreadPool;

namespace velora {

class IInstanceData;
class IPlaylist;
class TVCLMessageQueue;
class IBaseMessage;
class IObservable;

using TDatabaseTreeNodeTypes = QSet<TDatabaseTreeNodeType>;

class TDatabaseTreeView : public QTreeWidget,
                          public virtual IDatabaseTree,
                          public virtual ISerializableListDragSource {
 public:
  // The roles of column 0 besides the text: the node's handle, and the image's name.
  static constexpr int kHandleRole = Qt::UserRole + 1;
  static constexpr int kImageRole = Qt::UserRole + 2;

  TDatabaseTreeView(QWidget* owner, Ref<IInstanceData> instance);
  ~TDatabaseTreeView() override;

  const TDatabaseTreeNodeTypes& DontExpandTypes() const { return fDontExpandTypes; }
  void SetDontExpandTypes(const TDatabaseTreeNodeTypes& value) { fDontExpandTypes = value; }
  const TDatabaseTreeNodeTypes& AlwaysPreloadTypes() const { return fAlwaysPreloadTypes; }
  void SetAlwaysPreloadTypes(const TDatabaseTreeNodeTypes& value) { fAlwaysPreloadTypes = value; }

  // IDatabaseTree, on the GUI thread: adds a node below iParent (0: the top) and initialises it.
  uint32_t AddNode(uint32_t iParent, const Ref<IDatabase>& iDatabase, TDatabaseTreeNodeType iNodeType,
                   const QString& iCaption, bool iExpectChildren, double iDuration, const QString& iData,
                   const QString& iData2, int iSubType, const Ref<IPlaylistItem>& iItem) override;
  TDatabaseNodeData GetDataOfNode(uint32_t iNode) override;
  QString GetCaptionOfNode(uint32_t iNode) override;

  // The items of the selected nodes (and of what is loaded below them) as a new playlist.
  Ref<IPlaylist> GetSelection();

  // Drag source: playlists only.
  bool HasDragData(const QString& iGUID) override;
  Ref<ISerializableList> GetDragData(const QString& iGUID) override;
  int GetDragDataLevel(const Ref<ISerializableList>& iParent) override { return -1; }
  // A drag starts from an item node or from a node with an item among its direct children.
  bool CanStartDrag() const;

  // The node of a handle; nullptr when it is gone.
  QTreeWidgetItem* NodeOf(uint32_t handle) const;
  uint32_t HandleOf(const QTreeWidgetItem* node) const;
  // The top node of a database; nullptr when it has none.
  QTreeWidgetItem* DatabaseNode(const Ref<IDatabase>& database) const;
  // Whether a node waits for its database's answer.
  bool IsLoading(const QTreeWidgetItem* node) const;
  // The number of answers still out.
  int PendingLoads() const { return static_cast<int>(fPending.size()); }
  QMenu* ContextMenu() const { return fMenu; }
  // Builds the menu's state for the focused and selected nodes, as its opening does.
  void UpdateMenu();

  // The top level again from the database list.
  void SyncWithDatabaseList();

  std::function<void()> OnKeyEnter;
  std::function<void(QTreeWidgetItem* node)> OnNodeDoubleClick;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;

 private:
  struct TNode {
    TDatabaseNodeData Data;
    QTreeWidgetItem* Item = nullptr;
  };
  struct TBatch;
  class TRecordingTree;

  void HandleMessage(const Ref<IBaseMessage>& message);
  void RefreshDatabaseNode(QTreeWidgetItem* node);
  // A node below `parent`; without a parent, a top node when `attach`, else one not yet in the tree.
  QTreeWidgetItem* NewNode(QTreeWidgetItem* parent, const TDatabaseNodeData& data, bool attach = true);
  void InitializeNode(QTreeWidgetItem* node);
  void NodeExpanded(QTreeWidgetItem* node);
  void NodeCollapsed(QTreeWidgetItem* node);
  // Deletes the children of a node (and forgets their handles and pending answers).
  void DeleteChildren(QTreeWidgetItem* node);
  void ForgetSubtree(QTreeWidgetItem* node);
  // Asks the node's database for its children on a worker.
  void StartFill(QTreeWidgetItem* node);
  void FillDone(uint32_t handle, uint64_t ticket, const std::shared_ptr<TBatch>& batch);
  QString ImageName(const TNode& node) const;
  void UpdateImage(QTreeWidgetItem* node);
  bool IsItemNode(const QTreeWidgetItem* node) const;
  bool AnyItemSelected() const;
  void CollectItems(QTreeWidgetItem* node, const Ref<IPlaylist>& into);
  Ref<IDatabase> FocusedDatabase() const;
  void ShowItemProperties(bool prelisten);
  void CopySelection();

  Ref<IInstanceData> fInstance;
  std::unique_ptr<TVCLMessageQueue> fMessageQueue;
  std::vector<Ref<IObservable>> fObserved;
  TDatabaseTreeNodeTypes fDontExpandTypes;
  TDatabaseTreeNodeTypes fAlwaysPreloadTypes;
  std::unordered_map<uint32_t, TNode> fNodes;
  QHash<QString, QIcon> fIcons;
  uint32_t fNextHandle = 1;
  // The answer each loading node waits for (a newer opening replaces it; closing forgets it).
  std::unordered_map<uint32_t, uint64_t> fPending;
  uint64_t fNextTicket = 1;
  QThreadPool* fPool;
  QMenu* fMenu;
  QAction *fMIConnect, *fMIDisconnect, *fMICopy, *fMIPFL, *fMIProperties;
  Ref<IPlaylist> fSelection;
};

}  // namespace velora
