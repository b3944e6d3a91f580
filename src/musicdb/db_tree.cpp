// The music database in the browser's database tree: category nodes, the folder hierarchy,
// artists, item types and attribute values (date values grouped by year, month and day), and the
// item lists under each, one level per call.

#include "application/instance_services.h"
#include "application/item_types.h"
#include "application/standard_actions.h"
#include "application/standard_attributes.h"
#include "framework/persistent_storage.h"
#include "framework/translate.h"
#include "model/database_actions.h"
#include "model/playlist_item.h"
#include "musicdb/db_connection.h"
#include "musicdb/db_tools.h"

namespace velora {

namespace {

// A node of the connection that expects children.
void AddDBTreeCategory(TBaseDBConnection& iDB, const Ref<IDatabaseTree>& iTree, uint32_t iParent,
                       TDatabaseTreeNodeType iType, const QString& iCaption,
                       const QString& iData = {}, const QString& iData2 = {}, int iSubType = 0) {
  // Hands the tree a shared pointer to this connection in its IDatabase role. shared_from_this()
  // needs the connection to be owned by a shared_ptr already and throws otherwise, so nodes can't
  // be added from a constructor.
  iTree->AddNode(iParent, std::dynamic_pointer_cast<IDatabase>(iDB.shared_from_this()), iType,
                 iCaption, true, 0, iData, iData2, iSubType, nullptr);
}

// The date groups of `level` under iParent; the values taken into groups leave ioValues. Range
// nodes carry the group's prefix as data2, value nodes the whole value.
void AddDBTreeGroups(TBaseDBConnection& iDB, const Ref<IDatabaseTree>& iTree, uint32_t iParent,
                     QStringList& ioValues, int iLevel, const QString& iPrefix,
                     const QString& iName) {
  // A child level of 0 or more means the groups open further; -1 means each group is one value. A
  // date attribute goes from -1 to years (0), then months (1), then days as values; a date-time
  // goes from -2 through 2, 3 and 4 to its times.
  const int child = DBDateGroupChildLevel(iLevel);
  for (const TDBDateGroup& group : TakeDBDateGroups(iLevel, iPrefix, ioValues)) {
    // The three stored fields are what FillDatabaseTree reads back when the node is opened: the
    // attribute name as Data, the prefix or whole value as Data2, and for a range the child level
    // as SubType. Change both places together.
    if (child >= 0)
      AddDBTreeCategory(iDB, iTree, iParent, dbtree::ntAttributeRange, group.Caption, iName,
                        group.Prefix, child);
    else
      iTree->AddNode(iParent, std::dynamic_pointer_cast<IDatabase>(iDB.shared_from_this()),
                     dbtree::ntAttributeValue, group.Caption, true, 0, iName, group.Value, 0,
                     nullptr);
  }
}

// Expects an array made up of strings and keeps its order, which becomes the order of the nodes.
QStringList DBTreeStrings(const Ref<IPersistentStorage>& iAnswer) {
  QStringList result;
  Ref<IPersistentArray> array = iAnswer->AsArray();
  for (int i = 0; i < array->GetCount(); ++i) result << array->GetItem(i)->AsString()->GetValue();
  return result;
}
}  // namespace

bool TBaseDBConnection::AdvertisingModuleAvailable() { return fAdvertisingModuleAvailable; }

// Sends one GET for /items with iParameters as the filter and adds a leaf per object, in the
// answer's order. Callers pass iWithArtists as false below an artist node, where the name would
// only repeat the parent's.
void TBaseDBConnection::AddItemNodes(const Ref<IDatabaseTree>& iTree, uint32_t iParent,
                                     const QStringList& iParameters, bool iWithArtists) {
  Ref<IPersistentArray> answer =
      ProcessRequest(QStringLiteral("GET"), QStringLiteral("/items"), iParameters, nullptr, nullptr)
          ->AsArray();
  const Ref<IDatabase> self = std::dynamic_pointer_cast<IDatabase>(shared_from_this());
  for (int i = 0; i < answer->GetCount(); ++i) {
    Ref<IPersistentObject> object = answer->GetItem(i)->AsObject();
    const QString title = object->FindString(QStringLiteral("Title"), {});
    // The two-argument arg() fills both places in one pass. Chained calls would look for places
    // again in the inserted text, so an artist whose name contains "%2" would swallow the title.
    const QString caption =
        iWithArtists
            ? QStringLiteral("%1 - %2").arg(object->FindString(QStringLiteral("Artist"), {}), title)
            : title;
    // The item is built from the same answer object, so a node already carries its playlist item
    // without a further request. Its Data is the database ID.
    iTree->AddNode(iParent, self, dbtree::ntItem, caption, false,
                   object->FindNumber(QStringLiteral("Duration"), 0),
                   object->FindString(QStringLiteral("DatabaseID"), {}), {}, 0,
                   DeserializePlaylistItem(object));
  }
}

// Adds the direct children of one node. iData describes the node being opened, with the Caption,
// Data, Data2 and SubType it was given when an earlier call added it; iParent is where the
// children go. Each branch therefore depends on what the branch that created the node stored.
void TBaseDBConnection::FillDatabaseTree(const Ref<IDatabaseTree>& iTree, uint32_t iParent,
                                         const TDatabaseNodeData& iData) {
  const QString items = QStringLiteral("/items"), get = QStringLiteral("GET");
  const Ref<IDatabase> self = std::dynamic_pointer_cast<IDatabase>(shared_from_this());
  // Adds the subfolders of one parent folder. The folder ID goes into Data, so opening such a node
  // comes back to the ntFolder branch with the ID to ask for next.
  auto folders = [&](const QString& parent) {
    Ref<IPersistentArray> answer = GetFolders(parent);
    for (int i = 0; i < answer->GetCount(); ++i) {
      Ref<IPersistentObject> folder = answer->GetItem(i)->AsObject();
      AddDBTreeCategory(*this, iTree, iParent, dbtree::ntFolder,
                        folder->FindString(QStringLiteral("Name"), {}),
                        folder->FindString(QStringLiteral("ID"), {}));
    }
  };
  switch (iData.NodeType) {
    case dbtree::ntRoot:
      AddDBTreeCategory(*this, iTree, iParent, dbtree::ntFolderRoot, Tr("Folders"));
      AddDBTreeCategory(*this, iTree, iParent, dbtree::ntArtistRoot, Tr("Artists"));
      AddDBTreeCategory(*this, iTree, iParent, dbtree::ntTypeRoot, Tr("Types"));
      AddDBTreeCategory(*this, iTree, iParent, dbtree::ntAttributeRoot, Tr("Attributes"));
      if (AdvertisingModuleAvailable())
        AddDBTreeCategory(*this, iTree, iParent, dbtree::ntAdvertisingRoot, Tr("Advertising"));
      break;
    case dbtree::ntFolderRoot:
      // The real top-level folders come first; "unsorted" follows as an extra node that is not
      // part of the GetFolders answer.
      folders(QStringLiteral("root"));
      AddDBTreeCategory(*this, iTree, iParent, dbtree::ntFolder, Tr("Unsorted"),
                        QStringLiteral("unsorted"));
      break;
    case dbtree::ntFolder:
      // "unsorted" has no subfolders to ask for, but it is still a valid value of the folder
      // filter below. Subfolders are added before items, so they stand above them.
      if (iData.Data != QStringLiteral("unsorted")) folders(iData.Data);
      AddItemNodes(iTree, iParent, {QStringLiteral("folder=") + iData.Data}, true);
      break;
    case dbtree::ntArtistRoot: {
      Ref<IPersistentArray> answer =
          ProcessRequest(get, items, {QStringLiteral("artists")}, nullptr, nullptr)->AsArray();
      for (int i = 0; i < answer->GetCount(); ++i) {
        const QString name = answer->GetItem(i)->AsObject()->FindString(QStringLiteral("Name"), {});
        // Items without an artist get their own node type because ntArtist uses its caption as the
        // search value. The translated "(not set)" would otherwise be searched for as a name.
        if (name.isEmpty())
          AddDBTreeCategory(*this, iTree, iParent, dbtree::ntNoArtist, Tr("(not set)"));
        else
          AddDBTreeCategory(*this, iTree, iParent, dbtree::ntArtist, name);
      }
      break;
    }
    case dbtree::ntArtist:
      // Artist nodes carry no Data, so the caption is the query value and has to remain the exact
      // name from the answer.
      AddItemNodes(iTree, iParent, {QStringLiteral("artist=") + iData.Caption}, false);
      break;
    case dbtree::ntNoArtist:
      AddItemNodes(iTree, iParent, {QStringLiteral("artist=")}, false);
      break;
    case dbtree::ntTypeRoot: {
      const TEnumInfo& types = DescribeEnum(TPlaylistItemType{});
      // Starts at 1 to leave out the enum's first member. The caption is for display, while the
      // key goes into Data and later into the "type=" filter, so the filter doesn't depend on the
      // display text.
      for (int i = 1; i < types.Count(); ++i)
        AddDBTreeCategory(*this, iTree, iParent, dbtree::ntType, types.Caption(i), types.Key(i));
      break;
    }
    case dbtree::ntType:
      AddItemNodes(iTree, iParent, {QStringLiteral("type=") + iData.Data}, true);
      break;
    case dbtree::ntAttributeRoot:
      for (const QString& name : DBTreeStrings(
               ProcessRequest(get, items, {QStringLiteral("attributes")}, nullptr, nullptr)))
        AddDBTreeCategory(*this, iTree, iParent, dbtree::ntAttribute, name);
      break;
    case dbtree::ntAttribute: {
      QStringList values = DBTreeStrings(ProcessRequest(
          get, items, {QStringLiteral("attributevalues"), QStringLiteral("name=") + iData.Caption},
          nullptr, nullptr));
      // Stays at akSingleLine when the services, the list or the attribute can't be found; the
      // values are then listed flat instead of grouped.
      TAttributeKind kind = akSingleLine;
      if (auto services = std::dynamic_pointer_cast<IInstanceServices>(GetInstance()))
        if (Ref<IStandardAttributeList> list = services->GetStandardAttributes())
          if (Ref<IStandardAttribute> attribute = list->FindByName(iData.Caption))
            kind = attribute->GetKind();
      // Grouping removes the values it takes from the list, so the loop below adds just those that
      // fitted no group, or the whole list for an attribute of another kind.
      if (kind == akDate || kind == akDateTime)
        AddDBTreeGroups(*this, iTree, iParent, values, kind == akDate ? -1 : -2, {}, iData.Caption);
      for (const QString& value : values)
        iTree->AddNode(iParent, self, dbtree::ntAttributeValue, value, true, 0, iData.Caption,
                       value, 0, nullptr);
      break;
    }
    case dbtree::ntAttributeRange: {
      // Asks for the values under the group's prefix only. Opening the year 2021 of a date
      // attribute sends "prefix=2021-" and groups at level 0, which gives month nodes such as
      // "2021-05-" with SubType 1.
      QStringList values = DBTreeStrings(
          ProcessRequest(get, items,
                         {QStringLiteral("attributevalues"), QStringLiteral("name=") + iData.Data,
                          QStringLiteral("prefix=") + iData.Data2},
                         nullptr, nullptr));
      AddDBTreeGroups(*this, iTree, iParent, values, iData.SubType, iData.Data2, iData.Data);
      break;
    }
    case dbtree::ntAttributeValue:
      // Uses the whole value from Data2, not the caption, since a grouped value's caption may be
      // no more than its day or time.
      AddItemNodes(
          iTree, iParent,
          {QStringLiteral("attribute=") + iData.Data, QStringLiteral("value=") + iData.Data2},
          true);
      break;
    case dbtree::ntAdvertisingRoot:
      AddDBTreeCategory(*this, iTree, iParent, dbtree::ntAdvertisingCurrent, Tr("Current"));
      AddDBTreeCategory(*this, iTree, iParent, dbtree::ntAdvertisingAll, Tr("All"));
      break;
    case dbtree::ntAdvertisingCurrent:
      AddItemNodes(iTree, iParent, {QStringLiteral("withcampaign=current")}, true);
      break;
    case dbtree::ntAdvertisingAll:
      AddItemNodes(iTree, iParent, {QStringLiteral("withcampaign=all")}, true);
      break;
    default:
      break;
  }
}

}  // namespace velora
