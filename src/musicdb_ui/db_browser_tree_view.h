// The category tree of the database windows: the connected database with its folders, artists,
// item types, attributes (date values grouped by year, month and day), storages and advertising
// views. Children are read from the database when a node opens and forgotten when it closes, so
// every opening shows the database as it is. The focused node chooses what the linked item list
// shows; items dropped from that list go into folders or change their type, folders dropped onto
// folders move there.
#pragma once

#include <QStandardItemModel>
#include <QTreeView>
#include <functional>

#include "application/standard_attributes.h"
#include "framework/instance_data.h"
#include "musicdb/db_connection.h"

class QMenu;
class QMimeData;
class QAction;

namespace velora {

class TDBItemTreeView;

// What a category node stands for (its NodeType).
enum TDBBrowserNodeType {
  bntNone = 0,
  bntDatabase = 1,
  bntUnsorted = 3,
  bntFolderRoot = 4,
  bntFolder = 5,
  bntAttributeRoot = 101,
  bntAttribute = 102,
  bntAttributeValue = 103,
  bntStorageRoot = 104,
  bntStorage = 105,
  bntArtistRoot = 107,
  bntArtist = 109,
  bntArtistNotSet = 110,
  bntTypeRoot = 111,
  bntType = 112,
  bntDateGroup = 113,
  bntAdvertising = 114,
  bntCurrentCampaigns = 115,
  bntAllCampaigns = 116,
};

// The payload of a category node.
struct TDBBrowserNodeData {
  int NodeType = 0;
  int SubType = 0;
  QString id;
  QString Caption;
  bool ExpectChildren = false;
  QString AttributeName;
  QString AttributeValue;
  QString Prefix;
};

// The nodes: a node that expects children shows the expand mark until it has been opened.
class TDBBrowserModel : public QStandardItemModel {
 public:
  using QStandardItemModel::QStandardItemModel;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  // Takes a name typed into a node's editor; false keeps the old one.
  std::function<bool(const QModelIndex& index, const QString& name)> OnRename;
};

// The base of the category trees: one column "Item", node payloads, the focused node's type and id.
class TDBBaseBrowserTreeView : public QTreeView {
 public:
  TDBBaseBrowserTreeView(QWidget* owner, Ref<IInstanceData> instance,
                         Ref<TBaseDBConnection> database);
  int FocusedNodeType() const { return fFocusedNodeType; }
  QString FocusedID() const { return fFocusedID; }
  static TDBBrowserNodeData NodeData(const QModelIndex& index);
  TDBBrowserModel* Model() const { return fModel; }

 protected:
  QStandardItem* AddNode(QStandardItem* parent, const TDBBrowserNodeData& data, int row = -1);
  static void SetNodeData(QStandardItem* item, const TDBBrowserNodeData& data);
  virtual void FocusChanged(const QModelIndex& current);

  Ref<IInstanceData> fInstance;
  Ref<TBaseDBConnection> fDatabase;
  TDBBrowserModel* fModel;
  int fFocusedNodeType = 0;
  QString fFocusedID;
};

class TDBBrowserTreeView : public TDBBaseBrowserTreeView {
 public:
  TDBBrowserTreeView(QWidget* owner, Ref<IInstanceData> instance, Ref<TBaseDBConnection> database,
                     TDBItemTreeView* itemTreeView);

  // A folder "New Folder" under the focused folder (or at the top of the folders), its name open
  // for editing.
  void NewFolder();
  // Deletes the focused folder; the focus moves to a neighbour or the parent.
  void DeleteFolder();

  QString FocusedFolder() const { return fFocusedFolder; }
  QString FocusedAttribute() const { return fFocusedAttribute; }
  QString FocusedAttributeValue() const { return fFocusedAttributeValue; }
  QStandardItem* DBRoot() const { return fDBRoot; }
  QStandardItem* FolderRoot() const { return fFolderRoot; }
  // The child of `parent` with that caption (nullptr when none).
  static QStandardItem* ChildByCaption(QStandardItem* parent, const QString& caption);
  // Opens the node (reading its children) or closes it (forgetting them).
  void Expand(QStandardItem* item);
  void Collapse(QStandardItem* item);

  // The drop of the linked list's selection or of a folder onto `target`, as a drop with the
  // mouse does it; false when the drop is refused. Errors of the database are raised.
  bool DropItems(QStandardItem* target, bool ctrl);
  bool DropFolder(QStandardItem* folder, QStandardItem* target);
  bool AcceptsItems(QStandardItem* target) const;
  bool AcceptsFolder(QStandardItem* folder, QStandardItem* target) const;

  QMenu* ContextMenu();
  // What a drag of the folder carries (the caller owns it).
  QMimeData* CreateFolderDragData(QStandardItem* folder);

 protected:
  void FocusChanged(const QModelIndex& current) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void LoadChildren(QStandardItem* item);
  void AddFolders(QStandardItem* parent, const QString& parentID);
  void AddDateGroups(QStandardItem* parent, const TDBBrowserNodeData& data, int level,
                     QStringList& values);
  bool Accepts(const QDropEvent* event, QStandardItem* target) const;
  QStandardItem* ItemAt(const QPoint& position) const;
  bool Rename(QStandardItem* item, const QString& name);
  TDBUserLevel UserLevel() const;
  void ShowError(const std::exception& error);
  void RemoveSelectedRows();

  TDBItemTreeView* fItemTreeView;
  Ref<IStandardAttributeList> fStandardAttributes;
  QStandardItem* fDBRoot = nullptr;
  QStandardItem* fFolderRoot = nullptr;
  QString fFocusedFolder, fFocusedAttribute, fFocusedAttributeValue;
  QMenu* fMenu = nullptr;
  QAction* fMIFolderConfig = nullptr;
};

}  // namespace velora
