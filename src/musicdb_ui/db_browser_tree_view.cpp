/*
 * Shows a database as a tree that is read piece by piece, and turns the focused node into a filter
 * for the item list. Expanding a node calls LoadChildren, which asks the database according to the
 * node's type; collapsing it drops the children again. What a node stands for lives in the data
 * roles of its item, written by SetNodeData and read back by NodeData, and that type also decides
 * on menus and drops. Renaming, creating, deleting and dropping go to the database first, and the
 * tree follows only when the request has not thrown.
 */
#include "musicdb_ui/db_browser_tree_view.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>

#include "application/instance_services.h"
#include "application/item_types.h"
#include "application/text_format.h"
#include "framework/attribute_kind.h"
#include "framework/exception.h"
#include "framework/persistent_storage.h"
#include "framework/translate.h"
#include "musicdb/db_permissions.h"
#include "musicdb/db_tools.h"
#include "musicdb_ui/db_folder_config_form.h"
#include "musicdb_ui/db_gui_helpers.h"
#include "musicdb_ui/db_item_tree_view.h"

namespace velora {

namespace {

// Two of these work as a pair: roleExpectChildren says that a node may have children, roleLoaded
// that they have been read. They start after Qt::UserRole to stay clear of the roles Qt uses
// itself.
enum TNodeRole {
  roleNodeType = Qt::UserRole + 1,
  roleSubType,
  roleID,
  roleExpectChildren,
  roleAttributeName,
  roleAttributeValue,
  rolePrefix,
  roleLoaded,
};

// Carries the folder's id, but the drop checks go by the class TFolderMimeData and not by this
// format.
const char* const kFolderMimeType = "application/x-velora-dbfolder";

// The folder dragged inside the tree travels with the tree it came from.
class TFolderMimeData : public QMimeData {
 public:
  // Turns null if the tree is destroyed while the drag is still going on.
  QPointer<QObject> Source;
  // A persistent index follows its row when others are added or removed, and becomes invalid if
  // the row goes. ItemOf then gives null, and AcceptsFolder refuses the drop.
  QPersistentModelIndex Folder;
};

// Types without an icon of their own, such as single artists or attribute values, get the folder
// icon.
QIcon NodeIcon(int nodeType) {
  const char* name = "dbicon_folder";
  switch (nodeType) {
    case bntDatabase: name = "dbicon_database"; break;
    case bntFolderRoot: name = "dbicon_folderroot"; break;
    case bntAttributeRoot: name = "dbicon_attributes"; break;
    case bntStorageRoot: name = "dbicon_storages"; break;
    case bntArtistRoot: name = "dbicon_artists"; break;
    case bntTypeRoot: name = "dbicon_types"; break;
    case bntAdvertising: name = "dbicon_advertising"; break;
    default: break;
  }
  return StoreIcon16(QString::fromLatin1(name));
}

// An invalid index, as for a click on the empty area, becomes null; callers test for that.
QStandardItem* ItemOf(const QStandardItemModel* model, const QModelIndex& index) {
  return index.isValid() ? model->itemFromIndex(index) : nullptr;
}

}  // namespace

// Qt's editor commits with EditRole, so only typing comes through OnRename. SetNodeData writes to
// the item directly and therefore never sends a rename while the tree is being built.
bool TDBBrowserModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // A typed name goes to the database first; the node shows it only once the database took it.
  if (role == Qt::EditRole && OnRename) {
    if (!OnRename(index, value.toString())) return false;
    return QStandardItemModel::setData(index, value, Qt::DisplayRole);
  }
  return QStandardItemModel::setData(index, value, role);
}

// Lets the expander appear on a node that has not been read yet. Once it has been read the real
// rows count, so a node that turned out empty loses its expander.
bool TDBBrowserModel::hasChildren(const QModelIndex& parent) const {
  if (parent.isValid() && parent.data(roleExpectChildren).toBool() && !parent.data(roleLoaded).toBool())
    return true;
  return QStandardItemModel::hasChildren(parent);
}

// --- TDBBaseBrowserTreeView

TDBBaseBrowserTreeView::TDBBaseBrowserTreeView(QWidget* owner, Ref<IInstanceData> instance,
                                               Ref<TBaseDBConnection> database)
    : QTreeView(owner),
      fInstance(std::move(instance)),
      fDatabase(std::move(database)),
      fModel(new TDBBrowserModel(this)) {
  fModel->setHorizontalHeaderLabels({Tr("Item")});
  setModel(fModel);
  // Lets the view measure one row and use that height for all, which keeps long lists of artists
  // or values quick.
  setUniformRowHeights(true);
  header()->setStretchLastSection(true);
  // Editing starts with the edit key or a click on the selected node. Whether a node can be edited
  // at all is set on its item.
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  // Must come after setModel, because that gives the view a new selection model and a connection
  // to the old one would be lost.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { FocusChanged(current); });
}

// The counterpart of SetNodeData: a new field has to be added to both, or it is lost between
// writing and reading. An invalid index gives default data.
TDBBrowserNodeData TDBBaseBrowserTreeView::NodeData(const QModelIndex& index) {
  TDBBrowserNodeData data;
  if (!index.isValid()) return data;
  data.NodeType = index.data(roleNodeType).toInt();
  data.SubType = index.data(roleSubType).toInt();
  data.id = index.data(roleID).toString();
  data.Caption = index.data(Qt::DisplayRole).toString();
  data.ExpectChildren = index.data(roleExpectChildren).toBool();
  data.AttributeName = index.data(roleAttributeName).toString();
  data.AttributeValue = index.data(roleAttributeValue).toString();
  data.Prefix = index.data(rolePrefix).toString();
  return data;
}

void TDBBaseBrowserTreeView::SetNodeData(QStandardItem* item, const TDBBrowserNodeData& data) {
  item->setData(data.NodeType, roleNodeType);
  item->setData(data.SubType, roleSubType);
  item->setData(data.id, roleID);
  item->setData(data.Caption, Qt::DisplayRole);
  item->setData(data.ExpectChildren, roleExpectChildren);
  item->setData(data.AttributeName, roleAttributeName);
  item->setData(data.AttributeValue, roleAttributeValue);
  item->setData(data.Prefix, rolePrefix);
  // A new node always counts as unread, so its first expansion loads it.
  item->setData(false, roleLoaded);
}

// A null parent means the top level. A negative row, or one past the end, appends.
QStandardItem* TDBBaseBrowserTreeView::AddNode(QStandardItem* parent, const TDBBrowserNodeData& data,
                                               int row) {
  auto* item = new QStandardItem;
  SetNodeData(item, data);
  item->setIcon(NodeIcon(data.NodeType));
  // Off for every node; code that adds folders turns it on for users who may rename them.
  item->setEditable(false);
  // Every node may be hovered over during a drag; Accepts decides whether a drop on it counts.
  item->setDropEnabled(true);
  item->setDragEnabled(data.NodeType == bntFolder);
  QStandardItem* into = parent ? parent : fModel->invisibleRootItem();
  if (row < 0 || row > into->rowCount())
    into->appendRow(item);
  else
    into->insertRow(row, item);
  return item;
}

// Keeps the type and id of the focused node at hand for the drop and menu code. With no node
// focused they are 0 and empty.
void TDBBaseBrowserTreeView::FocusChanged(const QModelIndex& current) {
  fFocusedNodeType = current.isValid() ? current.data(roleNodeType).toInt() : 0;
  fFocusedID = current.isValid() ? current.data(roleID).toString() : QString();
}

// --- TDBBrowserTreeView

TDBBrowserTreeView::TDBBrowserTreeView(QWidget* owner, Ref<IInstanceData> instance,
                                       Ref<TBaseDBConnection> database,
                                       TDBItemTreeView* itemTreeView)
    : TDBBaseBrowserTreeView(owner, std::move(instance), std::move(database)),
      fItemTreeView(itemTreeView) {
  setObjectName(QStringLiteral("DBBrowserTreeView"));
  LoadDBViewSkin(this, fInstance, QStringLiteral("DatabaseTree"));
  // The services are optional. Without them no attribute is known to be a date, and its values are
  // listed flat.
  if (auto services = std::dynamic_pointer_cast<IInstanceServices>(fInstance))
    fStandardAttributes = services->GetStandardAttributes();
  // Only the root is created here, marked as expecting children, so nothing is read from the
  // database until it is opened.
  fDBRoot = AddNode(nullptr, {bntDatabase, 0, {}, fDatabase->GetCaption(), true, {}, {}, {}});
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  // The loaded flag is checked because date groups keep their children when closed; loading them
  // again would list everything twice. Errors are shown here, since an exception must not run
  // through Qt's signal code.
  connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    QStandardItem* item = ItemOf(fModel, index);
    if (item && !item->data(roleLoaded).toBool()) {
      try {
        LoadChildren(item);
      } catch (const std::exception& e) {
        ShowError(e);
      }
    }
  });
  connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
    QStandardItem* item = ItemOf(fModel, index);
    // Closing forgets the children, so the next opening reads them again; the date groups keep
    // theirs, which the values themselves fix.
    if (!item || item->data(roleNodeType).toInt() == bntDateGroup) return;
    if (item->rowCount() > 0) item->removeRows(0, item->rowCount());
    item->setData(false, roleLoaded);
    // Set back to true for every closed node, so that the expander stays even if the node was
    // empty and the next opening can find new children.
    item->setData(true, roleExpectChildren);
  });
  // Returning false makes the model keep the old caption. Nodes other than folders are refused
  // here whatever their edit flag says.
  fModel->OnRename = [this](const QModelIndex& index, const QString& name) {
    QStandardItem* item = ItemOf(fModel, index);
    return item && item->data(roleNodeType).toInt() == bntFolder && Rename(item, name);
  };
}

// Without a permissions object the user counts as read only. The level is asked for at each call,
// so it is not kept in the tree.
TDBUserLevel TDBBrowserTreeView::UserLevel() const {
  Ref<IDBPermissions> permissions = fDatabase->GetPermissions();
  return permissions ? permissions->GetUserLevel() : ulReadOnly;
}

void TDBBrowserTreeView::ShowError(const std::exception& error) {
  QMessageBox::critical(this, windowTitle(), QString::fromUtf8(error.what()));
}

// The expanded signal is handled before setExpanded returns, so the children are there on the next
// line. NewFolder depends on this.
void TDBBrowserTreeView::Expand(QStandardItem* item) { setExpanded(item->index(), true); }

void TDBBrowserTreeView::Collapse(QStandardItem* item) { setExpanded(item->index(), false); }

// The comparison is exact, case included, and a null parent gives null.
QStandardItem* TDBBrowserTreeView::ChildByCaption(QStandardItem* parent, const QString& caption) {
  for (int row = 0; parent && row < parent->rowCount(); ++row)
    if (parent->child(row)->text() == caption) return parent->child(row);
  return nullptr;
}

// The subfolder count decides on the expander, so a folder without subfolders shows none, although
// it may hold items.
void TDBBrowserTreeView::AddFolders(QStandardItem* parent, const QString& parentID) {
  Ref<IPersistentArray> folders = fDatabase->GetFolders(parentID);
  for (int i = 0; i < folders->GetCount(); ++i) {
    Ref<IPersistentObject> folder = folders->GetItem(i)->AsObject();
    QStandardItem* node = AddNode(parent, {bntFolder, 0, folder->FindString(QStringLiteral("ID"), {}),
                                           folder->FindString(QStringLiteral("Name"), {}),
                                           folder->FindInteger(QStringLiteral("SubfolderCount"), 0) != 0,
                                           {}, {}, {}});
    node->setEditable(UserLevel() >= ulFolderManager);
  }
}

// The values come in by reference because callers list what is left in them afterwards as plain
// values below the groups.
void TDBBrowserTreeView::AddDateGroups(QStandardItem* parent, const TDBBrowserNodeData& data,
                                       int level, QStringList& values) {
  // An attribute node carries the attribute's name as its caption, while a group below it has its
  // own caption and keeps the name in AttributeName.
  const QString name = data.NodeType == bntAttribute ? data.Caption : data.AttributeName;
  // A level of zero or more means that the groups open into finer ones and store that level as
  // SubType. A negative one means that they are final values and get no expander.
  const int child = DBDateGroupChildLevel(level);
  // Each group goes first: with the values in ascending order the newest comes first.
  for (const TDBDateGroup& group : TakeDBDateGroups(level, data.Prefix, values)) {
    // A group that is already listed is not added twice.
    if (ChildByCaption(parent, group.Caption)) continue;
    if (child >= 0)
      AddNode(parent, {bntDateGroup, child, {}, group.Caption, true, name, {}, group.Prefix}, 0);
    else
      AddNode(parent, {bntAttributeValue, 0, {}, group.Caption, false, name, group.Value, group.Prefix}, 0);
  }
}

// Appends without clearing, so it may only run on a node that has no children. The handlers in the
// constructor ensure this through the loaded flag and by removing the rows on closing.
void TDBBrowserTreeView::LoadChildren(QStandardItem* item) {
  const TDBBrowserNodeData data = NodeData(item->index());
  const QString get = QStringLiteral("GET"), items = QStringLiteral("/items");
  auto strings = [](const Ref<IPersistentStorage>& answer) {
    QStringList result;
    Ref<IPersistentArray> array = answer->AsArray();
    for (int i = 0; i < array->GetCount(); ++i) result << array->GetItem(i)->AsString()->GetValue();
    return result;
  };
  item->setData(true, roleLoaded);
  // Each BeginRead needs its EndRead, so the catch block ends the read as well before passing the
  // error on to the handler that shows it.
  fDatabase->BeginRead();
  try {
    switch (data.NodeType) {
      case bntDatabase:
        // Remembered because NewFolder creates a folder here when no folder is focused.
        fFolderRoot = AddNode(item, {bntFolderRoot, 0, {}, Tr("Folders"), true, {}, {}, {}});
        AddNode(item, {bntArtistRoot, 0, {}, Tr("Artists"), true, {}, {}, {}});
        AddNode(item, {bntTypeRoot, 0, {}, Tr("Types"), true, {}, {}, {}});
        AddNode(item, {bntAttributeRoot, 0, {}, Tr("Attributes"), true, {}, {}, {}});
        AddNode(item, {bntStorageRoot, 0, {}, Tr("Storages"), true, {}, {}, {}});
        if (fDatabase->AdvertisingModuleAvailable())
          AddNode(item, {bntAdvertising, 0, {}, Tr("Advertising"), true, {}, {}, {}});
        break;
      case bntFolderRoot:
        // The id "root" stands for the top level; NewFolder and DropFolder send the same word as
        // parent.
        AddFolders(item, QStringLiteral("root"));
        // Comes after the folders. NewFolder and DropFolder look for this node to insert ahead of
        // it.
        AddNode(item, {bntUnsorted, 0, {}, Tr("Unsorted"), false, {}, {}, {}});
        break;
      case bntFolder:
        AddFolders(item, data.id);
        break;
      case bntAttributeRoot:
        for (const QString& name : strings(fDatabase->ProcessRequest(get, items, {QStringLiteral("attributes")}, nullptr, nullptr)))
          AddNode(item, {bntAttribute, 0, {}, name, true, {}, {}, {}});
        break;
      case bntAttribute: {
        QStringList values = strings(fDatabase->ProcessRequest(
            get, items, {QStringLiteral("attributevalues"), QStringLiteral("name=") + data.Caption},
            nullptr, nullptr));
        // Only a standard attribute has a known kind. Any other gives null here, and its values
        // are listed as they are.
        Ref<IStandardAttribute> attribute =
            fStandardAttributes ? fStandardAttributes->FindByName(data.Caption) : nullptr;
        // The negative levels are the starting points for grouping, one for dates and one for
        // dates with a time. Deeper levels come from the SubType of the group nodes.
        if (attribute && attribute->GetKind() == akDate) AddDateGroups(item, data, -1, values);
        if (attribute && attribute->GetKind() == akDateTime) AddDateGroups(item, data, -2, values);
        for (const QString& value : values)
          AddNode(item, {bntAttributeValue, 0, {}, value, false, data.Caption, value, {}});
        break;
      }
      case bntDateGroup: {
        // Only the values that begin with the group's prefix are asked for, so opening one group
        // does not read the whole attribute.
        QStringList values = strings(fDatabase->ProcessRequest(
            get, items,
            {QStringLiteral("attributevalues"), QStringLiteral("name=") + data.AttributeName,
             QStringLiteral("prefix=") + data.Prefix},
            nullptr, nullptr));
        AddDateGroups(item, data, data.SubType, values);
        for (const QString& value : values)
          AddNode(item, {bntAttributeValue, 0, {}, value, false, data.AttributeName, value, {}});
        break;
      }
      case bntStorageRoot: {
        Ref<IPersistentArray> storages =
            fDatabase->ProcessRequest(get, QStringLiteral("/storages"), {}, nullptr, nullptr)->AsArray();
        for (int i = 0; i < storages->GetCount(); ++i) {
          Ref<IPersistentObject> storage = storages->GetItem(i)->AsObject();
          AddNode(item, {bntStorage, 0, storage->FindString(QStringLiteral("ID"), {}),
                         storage->FindString(QStringLiteral("Name"), {}), false, {}, {}, {}});
        }
        break;
      }
      case bntArtistRoot: {
        Ref<IPersistentArray> artists =
            fDatabase->ProcessRequest(get, items, {QStringLiteral("artists")}, nullptr, nullptr)->AsArray();
        for (int i = 0; i < artists->GetCount(); ++i) {
          const QString name = artists->GetItem(i)->AsObject()->FindString(QStringLiteral("Name"), {});
          // Items without an artist get a node type of their own. The caption is a translated
          // text, and with the normal type it would be sent as an artist's name.
          if (name.isEmpty())
            AddNode(item, {bntArtistNotSet, 0, {}, Tr("(not set)"), false, {}, {}, {}});
          else
            AddNode(item, {bntArtist, 0, {}, name, false, {}, {}, {}});
        }
        break;
      }
      case bntTypeRoot:
        // The id holds the type's ordinal as text. FocusChanged and DropItems turn it back into
        // the type, so caption and language play no part.
        for (int ordinal = 0; ordinal < 32; ++ordinal)
          AddNode(item, {bntType, 0, QString::number(ordinal),
                         TEnum<TPlaylistItemType>::ToCaption(TPlaylistItemType(ordinal)), false, {}, {}, {}});
        break;
      case bntAdvertising:
        AddNode(item, {bntCurrentCampaigns, 0, {}, Tr("Current campaigns"), false, {}, {}, {}});
        AddNode(item, {bntAllCampaigns, 0, {}, Tr("All campaigns"), false, {}, {}, {}});
        // Uses the normal type node, so filtering and dropping work as they do for the same type
        // under "Types". Two nodes with the same id can therefore exist, which DropItems takes
        // into account.
        AddNode(item, {bntType, 0, QString::number(int(pitAdvertising)), Tr("Available spots"), false, {}, {}, {}});
        break;
      default:
        break;
    }
  } catch (...) {
    fDatabase->EndRead();
    throw;
  }
  fDatabase->EndRead();
}

// Turns the focused node into request parameters for the item list and keeps the folder or
// attribute behind them.
void TDBBrowserTreeView::FocusChanged(const QModelIndex& current) {
  TDBBaseBrowserTreeView::FocusChanged(current);
  // Cleared first, so that a value is set only while a node of the matching kind is focused.
  // DropItems takes fFocusedFolder as the folder the listed items come from.
  fFocusedFolder.clear();
  fFocusedAttribute.clear();
  fFocusedAttributeValue.clear();
  if (!fItemTreeView) return;
  const TDBBrowserNodeData data = NodeData(current);
  QStringList parameters;
  switch (data.NodeType) {
    case bntUnsorted: parameters << QStringLiteral("folder=unsorted"); break;
    case bntFolder:
      parameters << QStringLiteral("folder=") + data.id;
      fFocusedFolder = data.id;
      break;
    case bntAttribute:
      parameters << QStringLiteral("attribute=") + data.Caption;
      fFocusedAttribute = data.Caption;
      break;
    // Attribute and value go as two parameters; the attribute alone, as in the case above, does
    // not narrow by value.
    case bntAttributeValue:
      parameters << QStringLiteral("attribute=") + data.AttributeName
                 << QStringLiteral("value=") + data.AttributeValue;
      fFocusedAttribute = data.AttributeName;
      fFocusedAttributeValue = data.AttributeValue;
      break;
    case bntStorage: parameters << QStringLiteral("storage=") + data.id; break;
    case bntArtist: parameters << QStringLiteral("artist=") + data.Caption; break;
    // An empty name is sent on purpose: it asks for the items that have no artist.
    case bntArtistNotSet: parameters << QStringLiteral("artist="); break;
    case bntType:
      parameters << QStringLiteral("type=") +
                        TEnum<TPlaylistItemType>::ToKey(TPlaylistItemType(data.id.toInt()));
      break;
    case bntDateGroup:
      parameters << QStringLiteral("attribute=") + data.AttributeName
                 << QStringLiteral("prefix=") + data.Prefix;
      fFocusedAttribute = data.AttributeName;
      break;
    case bntCurrentCampaigns: parameters << QStringLiteral("withcampaign=current"); break;
    case bntAllCampaigns: parameters << QStringLiteral("withcampaign=all"); break;
    // Nodes that only group others, such as the roots, have no items to list, so the list gets an
    // empty address instead of a filter.
    default:
      try {
        fItemTreeView->SetURL(QString());
      } catch (const std::exception& e) {
        ShowError(e);
      }
      return;
  }
  try {
    fItemTreeView->SetFilter(parameters);
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

// True only when the database has taken the name; setData shows the new caption on that answer.
// Errors are shown here because the call comes from Qt's editor.
bool TDBBrowserTreeView::Rename(QStandardItem* item, const QString& name) {
  if (UserLevel() < ulFolderManager) return false;
  Ref<IPersistentObject> upload = CreatePersistentObject();
  upload->SetString(QStringLiteral("Name"), name);
  try {
    fDatabase->ProcessRequest(QStringLiteral("PUT"),
                              QStringLiteral("/folders/%1").arg(item->data(roleID).toString()), {},
                              upload, nullptr);
  } catch (const std::exception& e) {
    ShowError(e);
    return false;
  }
  return true;
}

// Creates the folder under the focused folder, or at the top level when something else is focused,
// then selects it and opens its name for typing. Errors go to the caller.
void TDBBrowserTreeView::NewFolder() {
  QStandardItem* focused = ItemOf(fModel, currentIndex());
  QStandardItem* parent = nullptr;
  QString parentID;
  if (focused && focused->data(roleNodeType).toInt() == bntFolder) {
    parent = focused;
    parentID = focused->data(roleID).toString();
  } else {
    if (!fFolderRoot) Expand(fDBRoot);
    parent = fFolderRoot;
    parentID = QStringLiteral("root");
  }
  const QString caption = Tr("New Folder");
  const QString id = fDatabase->CreateFolder(caption, parentID);
  // The parent may have been a leaf until now; without this it would show no expander and could
  // not be opened by hand.
  parent->setData(true, roleExpectChildren);
  QStandardItem* node = nullptr;
  // If the children are on show, one node is added and the rest of the tree stays as it is.
  // Otherwise the parent is opened, and that reading already brings the new folder along.
  if (isExpanded(parent->index()) && parent->data(roleLoaded).toBool()) {
    // Before "Unsorted", which stays last.
    int row = parent->rowCount();
    if (parent == fFolderRoot && row > 0 && parent->child(row - 1)->data(roleNodeType).toInt() == bntUnsorted)
      --row;
    node = AddNode(parent, {bntFolder, 0, id, caption, false, {}, {}, {}}, row);
    node->setEditable(UserLevel() >= ulFolderManager);
  } else {
    // Opening skips a node that is marked as loaded, so the mark and the old rows must go first or
    // the new folder would not appear.
    if (parent->data(roleLoaded).toBool()) {
      parent->removeRows(0, parent->rowCount());
      parent->setData(false, roleLoaded);
    }
    Expand(parent);
    // Searched by id, since several folders may have the same caption "New Folder".
    for (int row = 0; row < parent->rowCount(); ++row)
      if (parent->child(row)->data(roleID).toString() == id) node = parent->child(row);
    if (!node) throw EMessage(QStringLiteral("Internal error: the new folder was not found"));
  }
  const QModelIndex index = node->index();
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  scrollTo(index);
  // What is typed goes through setData to Rename, which asks for the same level.
  if (UserLevel() >= ulFolderManager) edit(index);
}

// Acts on the focused folder without asking. An error goes to the caller and leaves the tree
// unchanged.
void TDBBrowserTreeView::DeleteFolder() {
  QStandardItem* focused = ItemOf(fModel, currentIndex());
  if (!focused || focused->data(roleNodeType).toInt() != bntFolder) return;
  const QString id = focused->data(roleID).toString();
  // Without an id the request would address the folder collection instead of one folder.
  if (id.isEmpty()) return;
  fDatabase->ProcessRequest(QStringLiteral("DELETE"), QStringLiteral("/folders/%1").arg(id), {}, nullptr,
                            nullptr);
  QStandardItem* parent = focused->parent() ? focused->parent() : fModel->invisibleRootItem();
  const int row = focused->row();
  // Chosen before the row is removed, because that deletes the focused item. The next sibling
  // comes first, then the previous one, then the parent: deleting the last of three rows selects
  // the second.
  QStandardItem* next = nullptr;
  if (row + 1 < parent->rowCount())
    next = parent->child(row + 1);
  else if (row > 0)
    next = parent->child(row - 1);
  else
    next = focused->parent();
  parent->removeRow(row);
  if (next)
    selectionModel()->setCurrentIndex(next->index(), QItemSelectionModel::ClearAndSelect);
}

QStandardItem* TDBBrowserTreeView::ItemAt(const QPoint& position) const {
  return ItemOf(fModel, indexAt(position));
}

// Dropping on the focused node is refused, as the listed items come from there. Changing the type
// of items needs a higher level than sorting them into folders.
bool TDBBrowserTreeView::AcceptsItems(QStandardItem* target) const {
  if (!target || target->index() == currentIndex()) return false;
  const int type = target->data(roleNodeType).toInt();
  if (type == bntUnsorted || type == bntFolder) return UserLevel() >= ulFolderManager;
  if (type == bntType) return UserLevel() >= ulManager;
  return false;
}

bool TDBBrowserTreeView::AcceptsFolder(QStandardItem* folder, QStandardItem* target) const {
  // Dropping on its present parent would change nothing, so that is refused together with the
  // folder itself.
  if (!folder || !target || folder == target || folder->parent() == target) return false;
  // A folder must not end up below itself. With A containing B and B containing C, dragging A onto
  // C climbs from B to A and is refused.
  for (QStandardItem* up = target->parent(); up; up = up->parent())
    if (up == folder) return false;
  const int type = target->data(roleNodeType).toInt();
  return type == bntFolderRoot || type == bntFolder;
}

// Items must come from the list that belongs to this tree, because DropItems takes its selection
// and not the dragged data. Folders must come from this very tree, as their index is meaningless
// in another.
bool TDBBrowserTreeView::Accepts(const QDropEvent* event, QStandardItem* target) const {
  const QMimeData* data = event->mimeData();
  if (data->hasFormat(QString::fromLatin1(kDBItemsMimeType)))
    return fItemTreeView && DraggedItemList(data) == fItemTreeView && AcceptsItems(target);
  if (auto* folder = dynamic_cast<const TFolderMimeData*>(data))
    return folder->Source == this && AcceptsFolder(ItemOf(fModel, folder->Folder), target);
  return false;
}

// Looks only at the kind of data. Whether a node takes it is decided at every move, since the
// target changes under the mouse.
void TDBBrowserTreeView::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  if (data->hasFormat(QString::fromLatin1(kDBItemsMimeType)) || dynamic_cast<const TFolderMimeData*>(data))
    event->accept();
  else
    QTreeView::dragEnterEvent(event);
}

void TDBBrowserTreeView::dragMoveEvent(QDragMoveEvent* event) {
  if (Accepts(event, ItemAt(event->position().toPoint()))) {
    // Reported as a copy even where DropItems moves. Qt's own views remove the dragged rows after
    // a move, and here the rows are taken out by hand, and only where they no longer fit the list.
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

// The target is checked again at the moment of the drop. The base class is not called, so the
// model does not insert dragged rows on its own.
void TDBBrowserTreeView::dropEvent(QDropEvent* event) {
  QStandardItem* target = ItemAt(event->position().toPoint());
  if (!Accepts(event, target)) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  try {
    if (auto* folder = dynamic_cast<const TFolderMimeData*>(event->mimeData()))
      DropFolder(ItemOf(fModel, folder->Folder), target);
    else
      DropItems(target, event->modifiers().testFlag(Qt::ControlModifier));
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

// The caller owns the result until it is given to a QDrag.
QMimeData* TDBBrowserTreeView::CreateFolderDragData(QStandardItem* folder) {
  auto* data = new TFolderMimeData;
  data->Source = this;
  data->Folder = folder->index();
  data->setData(QString::fromLatin1(kFolderMimeType), folder->data(roleID).toString().toUtf8());
  return data;
}

// Only folders can be dragged, and the focused one is taken. The QDrag takes over the mime data
// and is deleted by Qt once the drag has ended.
void TDBBrowserTreeView::startDrag(Qt::DropActions) {
  QStandardItem* folder = ItemOf(fModel, currentIndex());
  if (!folder || folder->data(roleNodeType).toInt() != bntFolder) return;
  QMimeData* data = CreateFolderDragData(folder);
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

// Needs the item list; DropItems has checked for it before calling.
void TDBBrowserTreeView::RemoveSelectedRows() { fItemTreeView->RemoveRows(fItemTreeView->GetSelectedIDs()); }

// Sends the selected items to the target and then takes out of the list those rows that no longer
// match what it shows.
bool TDBBrowserTreeView::DropItems(QStandardItem* target, bool ctrl) {
  if (!fItemTreeView || !AcceptsItems(target)) return false;
  Ref<IPersistentArray> upload = CreatePersistentArray();
  // Read once before any row is removed, because the removal changes the selection and the refresh
  // at the end still needs the ids.
  const QStringList ids = fItemTreeView->GetSelectedIDs();
  for (const QString& id : ids) upload->AddString(id);
  const TDBBrowserNodeData data = NodeData(target->index());
  const QString post = QStringLiteral("POST");
  fDatabase->BeginRead();
  try {
    switch (data.NodeType) {
      case bntFolder: {
        const QString path = QStringLiteral("/folders/%1/items").arg(data.id);
        // With Ctrl the items are added to the target and stay where they were, so no row goes.
        if (ctrl) {
          fDatabase->ProcessRequest(post, path, {QStringLiteral("add")}, upload, nullptr);
        } else if (FocusedNodeType() == bntFolder) {
          fDatabase->ProcessRequest(post, path, {QStringLiteral("movefrom=") + fFocusedFolder}, upload,
                                    nullptr);
          RemoveSelectedRows();
        } else {
          fDatabase->ProcessRequest(post, path, {QStringLiteral("move")}, upload, nullptr);
          // Items moved from an artist, type or attribute list still belong in it, but in
          // "Unsorted" they no longer do.
          if (FocusedNodeType() == bntUnsorted) RemoveSelectedRows();
        }
        break;
      }
      case bntUnsorted:
        fDatabase->ProcessRequest(post, QStringLiteral("/items"), {QStringLiteral("deletefromallfolders")},
                                  upload, nullptr);
        if (FocusedNodeType() == bntUnsorted || FocusedNodeType() == bntFolder) RemoveSelectedRows();
        break;
      case bntType:
        fDatabase->ProcessRequest(
            post, QStringLiteral("/items"),
            {QStringLiteral("settype=") + TEnum<TPlaylistItemType>::ToKey(TPlaylistItemType(data.id.toInt()))},
            upload, nullptr);
        // The ids are compared because the same type can appear under "Types" and under
        // "Advertising". Dropping from one onto the other changes nothing, so the rows stay.
        if (FocusedNodeType() == bntType && FocusedID() != data.id) RemoveSelectedRows();
        break;
      // AcceptsItems lets only the three types above through; this catches a type that is added
      // there and not here.
      default:
        throw EMessage(Tr("Invalid node type"));
    }
    // The rows still listed show the new folders or type (rows already taken out are skipped).
    fItemTreeView->RefreshRows(ids);
  } catch (...) {
    fDatabase->EndRead();
    throw;
  }
  fDatabase->EndRead();
  return true;
}

// The parent is changed in the database first, so a request that throws leaves the folder where it
// was in the tree.
bool TDBBrowserTreeView::DropFolder(QStandardItem* folder, QStandardItem* target) {
  if (!AcceptsFolder(folder, target)) return false;
  const bool toRoot = target->data(roleNodeType).toInt() == bntFolderRoot;
  Ref<IPersistentObject> upload = CreatePersistentObject();
  upload->SetString(QStringLiteral("Parent"), toRoot ? QStringLiteral("root") : target->data(roleID).toString());
  fDatabase->ProcessRequest(QStringLiteral("PUT"),
                            QStringLiteral("/folders/%1").arg(folder->data(roleID).toString()), {}, upload,
                            nullptr);
  QStandardItem* from = folder->parent() ? folder->parent() : fModel->invisibleRootItem();
  if (isExpanded(target->index()) && target->data(roleLoaded).toBool()) {
    const QString caption = folder->text();
    // takeRow detaches the node without deleting it, so pointers to it and its own children stay
    // valid until insertRow hands it back to the model.
    QList<QStandardItem*> row = from->takeRow(folder->row());
    // Goes before the first caption that sorts after it, ignoring case, and in any case before
    // "Unsorted". Dropping "Pop" on Jazz, Rock, Unsorted gives position 1, between Jazz and Rock.
    int at = target->rowCount();
    for (int i = 0; i < target->rowCount(); ++i) {
      QStandardItem* child = target->child(i);
      if (child->data(roleNodeType).toInt() == bntUnsorted ||
          QString::compare(child->text(), caption, Qt::CaseInsensitive) > 0) {
        at = i;
        break;
      }
    }
    target->insertRow(at, row);
  } else {
    // A closed target shows no children, so the node is simply removed and will be read again at
    // its new place when the target is opened.
    from->removeRow(folder->row());
    target->setData(true, roleExpectChildren);
    target->setData(false, roleLoaded);
  }
  return true;
}

// The menu is built once and kept; only the visibility is worked out anew each time, since focus
// and user level may have changed.
QMenu* TDBBrowserTreeView::ContextMenu() {
  if (!fMenu) {
    fMenu = new QMenu(this);
    fMenu->setObjectName(QStringLiteral("pmTree"));
    fMIFolderConfig = fMenu->addAction(Tr("Folder Properties"));
    fMIFolderConfig->setObjectName(QStringLiteral("miFolderConfig"));
    connect(fMIFolderConfig, &QAction::triggered, this, [this] {
      // The folder is read when the entry is chosen, not when the menu is built, so it matches the
      // focus at that moment.
      if (!FocusedFolder().isEmpty()) ShowFolderProperties(this, FocusedFolder(), fDatabase, fInstance);
    });
  }
  fMIFolderConfig->setVisible(FocusedNodeType() == bntFolder && UserLevel() >= ulManager);
  return fMenu;
}

void TDBBrowserTreeView::contextMenuEvent(QContextMenuEvent* event) {
  // popup returns at once while the menu is still open, so the menu has to be a lasting object and
  // not a local one.
  ContextMenu()->popup(event->globalPos());
}

}  // namespace velora
