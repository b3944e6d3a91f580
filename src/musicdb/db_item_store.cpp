#include "musicdb/db_item_store.h"

#include <QSet>
#include <algorithm>
#include <vector>

#include "application/crash_report.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/conversions.h"
#include "framework/error_log.h"
#include "framework/nesting_limit.h"
#include "framework/progress_indicator.h"
#include "framework/sql_access.h"
#include "framework/strings.h"
#include "framework/xml_document.h"
#include "model/container_items.h"
#include "model/cue_data.h"
#include "model/file_item.h"
#include "model/inline_data.h"
#include "model/item_metadata.h"
#include "model/playlist.h"
#include "model/region_container.h"
#include "model/simple_items.h"
#include "musicdb/db_backend.h"
#include "musicdb/db_item_columns.h"
#include "musicdb/db_library_routes.h"
#include "musicdb/db_schema.h"
#include "musicdb/sql_backend.h"

namespace velora {

namespace {

const QString kItem = QStringLiteral("item");

// The item row's columns, in the order every item query selects them.
enum TItemColumn {
  icXMLData = 1,
  icTitle,
  icStorage,
  icFilename,
  icTotalDuration,
  icComment,
  icXMLType,
  icType,
  icArtist,
  icFadeDuration,
  icEndType,
  icColor,
  icAmplification,
  icPitch,
  icTempo,
  icExternalID,
  icIdx,
  icOptions,
  icLevelPeak,
  icLevelTruePeak,
  icLevelLoudness,
  // Only in kItemQueryWithDetails: which detail tables have rows of the item (kHasIcon ..).
  icDetailFlags
};
// The bits of icDetailFlags.
constexpr int64_t kHasIcon = 1, kHasAttributes = 2, kHasCueMarkers = 4;
// The item row's columns, each with iPrefix (a table alias and its dot, or nothing).
QString ItemColumnList(const QString& iPrefix) {
  static const char* const names[] = {
      "xmldata",      "title",     "storage", "filename",   "totalduration", "comment", "xmltype",
      "type",         "artist",    "fadeduration", "endtype", "color",     "amplification",
      "pitch",        "tempo",     "externalid", "idx",     "options",       "level_peak",
      "level_truepeak", "level_loudness"};
  QStringList columns;
  for (const char* name : names) columns << iPrefix + QLatin1String(name);
  return columns.join(QStringLiteral(", "));
}
// Whether the item of iIdx has rows of the detail tables, as the bits of the column
// icDetailFlags: most items have none, and a detail query that finds nothing costs as much as a
// short one that does (on a server, a round trip each). One column rather than one per table: each
// column of a result costs its reading in every row. The cue data table has no index by item, so
// its query stays the one scan it is.
// SQLite looks an IN list up in the table's index by item with one cursor for the whole query,
// where EXISTS opens and closes one per row and table; a NULL answer of IN counts as no rows, as
// EXISTS has it. The servers keep EXISTS: they may read an uncorrelated IN list whole.
QString DetailFlagColumns(const QString& iIdx) {
  QStringList terms;
  int64_t bit = kHasIcon;
  for (const char* table : {"item_icons", "item_attributes", "item_cuemarkers"}) {
    terms << QStringLiteral(
                 "CASE WHEN {IIF(SQLite, %2 IN (SELECT item FROM %1), "
                 "EXISTS (SELECT 1 FROM %1 d WHERE d.item=%2))} THEN %3 ELSE 0 END")
                 .arg(QLatin1String(table), iIdx, QString::number(bit));
    bit *= 2;
  }
  return QStringLiteral(", ") + terms.join(QStringLiteral(" + "));
}
const QString kItemColumns = QStringLiteral("SELECT ") + ItemColumnList({});
const QString kItemQuery = kItemColumns + QStringLiteral(" FROM items ");
const QString kItemQueryWithDetails =
    kItemColumns + DetailFlagColumns(QStringLiteral("items.idx")) + QStringLiteral(" FROM items ");
// The columns of a stored playlist entry after the item columns and their detail flags in a
// query of entries joined with their items (see LoadStoredPlaylist).
constexpr int kJoinedEntryColumn = icDetailFlags + 1;

// The stored form of items: what the row's columns hold is left out of the XML.
constexpr uint32_t kItemRowXMLFilter = 61341631;
// The stored form of a customized library item inside a container.
constexpr uint32_t kCustomizedEntryXMLFilter = 144;
// A level that was never measured.
constexpr float kNoLevel = -1000;
// Container content: each region of a region container has a range of a million positions; the
// filler lies in the range of region 0.
constexpr int64_t kRegionPositions = 1000000;
constexpr int kMaxRegion = 255;

const TLevelType kLevelTypes[] = {ltPeak, ltTruePeak, ltLoudness};

IFactory& Factory(TSQLDBBackend& b) { return FactoryOf(b.GetInstance()); }

Ref<ISQLPreparedStatement> Prepare(TSQLDBBackend& b, const QString& sql) {
  return b.GetConnection()->PrepareStatement(sql);
}

// The end of a detail query for the selection; ":item" or the ID query's parameters are bound
// by Run.
QString Restriction(const TDBItemSelection& s, const char* column) {
  const QString name = QLatin1String(column);
  if (!s.Table.isEmpty())
    return QStringLiteral("WHERE %1 IN (SELECT idx FROM %2)").arg(name, s.Table);
  if (!s.IDQuery.isEmpty()) return QStringLiteral("WHERE %1 IN (%2)").arg(name, s.IDQuery);
  return QStringLiteral("WHERE %1=:item").arg(name);
}
Ref<ISQLResultSet> Run(TSQLDBBackend& b, const TDBItemSelection& s, const QString& sql) {
  // A temporary table's name is new with each request: only the other texts are worth keeping.
  auto query = s.Table.isEmpty() ? b.PrepareCached(sql) : Prepare(b, sql);
  if (s.Table.isEmpty() && s.IDQuery.isEmpty())
    query->SetIntByName(kItem, s.ID);
  else if (s.Table.isEmpty() && s.BindIDQuery)
    s.BindIDQuery(*query);
  return query->ExecuteQueryPrepared();
}

// Nesting of library item loads inside container contents: a container that holds itself
// (directly or further down) would otherwise load without end.
thread_local int gLoadDepth = 0;
struct TLoadDepth {
  TLoadDepth() {
    if (++gLoadDepth > kMaxContainerNesting) {
      --gLoadDepth;
      throw ENestingTooDeep(QStringLiteral("Containers are nested too deeply"));
    }
  }
  ~TLoadDepth() { --gLoadDepth; }
};

template <class I>
Ref<I> As(const Ref<IPlaylistItem>& item) {
  return Supports<I>(item);
}

// The item object of a row: from its XML, or from its class when it has none or the XML is
// broken (the row's columns then carry what matters).
// iClasses: the factory's item classes when the caller has them already (a load of many rows).
Ref<IPlaylistItem> MakeItem(TSQLDBBackend& b, ISQLResultSet& rows,
                            std::vector<Ref<IFactoryClass>>* iClasses = nullptr) {
  if (!rows.IsNull(icXMLData)) {
    const QString xml = rows.GetString(icXMLData);
    try {
      return Factory(b).CreatePlaylistItemFromXMLString(xml);
    } catch (const std::exception& e) {
      LogToInstance(b.GetInstance(), lcWarning, ErrorText(e) + QStringLiteral(": ") + xml);
      SaveBugReport(ErrorText(e));
    }
  }
  QString classID = rows.GetString(icXMLType);
  TranslatePlaylistItemClassName(classID);
  // The factory is looked up only when the caller's list of classes is still empty: finding it
  // costs more than making a small item.
  if (iClasses && iClasses->empty()) *iClasses = Factory(b).GetClasses(IID_IPlaylistItem);
  auto item = Supports<IPlaylistItem>(CreateInstanceByClassID(
      iClasses ? *iClasses : Factory(b).GetClasses(IID_IPlaylistItem), b.GetInstance(), classID));
  if (!item) throw Exception(FillS(QStringLiteral("Unknown class: %s"), {classID}));
  return item;
}

// The row's columns into the item's properties.
void ApplyColumns(IPlaylistItem& item, const Ref<IPlaylistItem>& ref, ISQLResultSet& rows) {
  item.SetDatabaseID(QString::number(rows.GetInt(icIdx)));
  item.SetTitle(rows.GetString(icTitle));
  item.SetArtist(rows.GetString(icArtist));
  TPlaylistItemType type = pitUnknown;
  if (!TEnum<TPlaylistItemType>::TryFromKey(rows.GetString(icType), type)) type = pitUnknown;
  item.SetItemType(type);
  if (!rows.IsNull(icTotalDuration)) item.SetDuration(rows.GetFloat(icTotalDuration));
  if (!rows.IsNull(icComment)) item.SetComment(rows.GetString(icComment));
  const bool playable = item.IsPlayable(), cueable = item.IsCueable();
  if (playable && !rows.IsNull(icFadeDuration)) item.SetFadeDuration(rows.GetFloat(icFadeDuration));
  if (!rows.IsNull(icEndType)) item.SetEndType(rows.GetString(icEndType));
  if (!rows.IsNull(icColor)) item.SetColor(StrToColorDef(rows.GetString(icColor), item.GetColor()));
  if (playable && !rows.IsNull(icAmplification))
    item.SetAmplification(float(rows.GetFloat(icAmplification)));
  if (cueable && !rows.IsNull(icPitch)) item.SetPitch(float(rows.GetFloat(icPitch)));
  if (cueable && !rows.IsNull(icTempo)) item.SetTempo(float(rows.GetFloat(icTempo)));
  item.SetExternalID(rows.GetString(icExternalID));
  if (!rows.IsNull(icOptions))
    item.SetOptions(ItemOptionsFromColumn(rows.GetString(icOptions), {}));
  if (auto file = As<IFilePlaylistItem>(ref)) {
    TDBItemLocation location;
    if (!rows.IsNull(icStorage)) location.Storage = rows.GetInt(icStorage);
    location.Filename = rows.GetString(icFilename);
    file->SetFilename(ItemFilenameFromLocation(location));
    int column = icLevelPeak;
    for (TLevelType level : kLevelTypes) {
      file->SetLevel(level, rows.IsNull(column) ? kNoLevel : float(rows.GetFloat(column)));
      ++column;
    }
  } else if (auto stream = As<IStreamPlaylistItem>(ref)) {
    if (!rows.IsNull(icFilename)) stream->SetURL(rows.GetString(icFilename));
  }
}

void ApplyIcon(IPlaylistItem& item, ISQLResultSet& rows, int filenameColumn) {
  item.SetIconFilename(rows.GetString(filenameColumn));
  if (!rows.IsNull(filenameColumn + 1))
    item.GetIconData()->SetBase64String(rows.GetString(filenameColumn + 1));
}

// A cue data row into a cueable item; a row that fails is passed over.
void ApplyCueData(TSQLDBBackend& b, IPlaylistItem& item, const QString& classID,
                  const QString& xml) {
  if (!item.IsCueable() || classID == QLatin1String("TContainerPlaylistItemMetadata")) return;
  try {
    auto entry = std::dynamic_pointer_cast<ICueDataItem>(CreateInstanceByClassID(
        Factory(b).GetClasses(QString::fromLatin1(ICueDataItem::IID)), b.GetInstance(), classID));
    if (!entry) return;
    entry->LoadFromXML(CreateXMLDocFromXML(xml)->GetDocumentElement());
    item.GetCueData()->Add(entry);
  } catch (const std::exception&) {
  }
}

void SetCueMarker(IPlaylistItem& item, const QString& key, double value) {
  TCuePositionType type{};
  if (TEnum<TCuePositionType>::TryFromKey(key, type)) item.SetCuePosition(type, value);
}

QString ContentQuery(bool ranged) {
  return QStringLiteral(
             "SELECT subitem, xmldata, NULL, NULL, NULL, NULL, NULL, NULL, NULL FROM "
             "item_containercontent WHERE item=:item") +
         (ranged ? QStringLiteral(" AND pos>=:minpos AND pos<:maxpos") : QString()) +
         QStringLiteral(" ORDER BY pos");
}

// The stored content of a container-like item replaces its playlist.
void LoadContainerContent(TSQLDBBackend& b, int64_t id, IContainerLikePlaylistItem& item,
                          TDBItemDict* items) {
  auto query = b.PrepareCached(ContentQuery(false));
  query->SetIntByName(kItem, id);
  item.GetPlaylist()->Assign(LoadPlaylistFromResult(b, query->ExecuteQueryPrepared(), items));
}

// The filler and the region contents of a region container.
void LoadRegionContent(TSQLDBBackend& b, int64_t id, IRegionContainerPlaylistItem& item) {
  auto query = b.PrepareCached(ContentQuery(true));
  for (int region = 0; region <= kMaxRegion; ++region) {
    query->SetIntByName(kItem, id);
    query->SetIntByName(QStringLiteral("minpos"), region * kRegionPositions);
    query->SetIntByName(QStringLiteral("maxpos"), (region + 1) * kRegionPositions);
    auto list = LoadPlaylistFromResult(b, query->ExecuteQueryPrepared(), nullptr);
    if (list->GetCount() == 0) continue;
    if (region == 0)
      item.SetFiller(list->GetItem(0));
    else
      item.GetContent(uint8_t(region))->Assign(list);
  }
}

void LoadContents(TSQLDBBackend& b, int64_t id, const Ref<IPlaylistItem>& item,
                  TDBItemDict* items) {
  if (auto container = As<IContainerLikePlaylistItem>(item))
    LoadContainerContent(b, id, *container, items);
  else if (auto regions = As<IRegionContainerPlaylistItem>(item))
    LoadRegionContent(b, id, *regions);
}

// A library item as loaded (loading it into iItems when missing); iItems may be null.
Ref<IPlaylistItem> LoadedLibraryItem(TSQLDBBackend& b, int64_t id, TDBItemDict* items) {
  if (!items) return LoadItem(b, QString::number(id));
  auto found = items->find(id);
  if (found == items->end()) found = items->emplace(id, LoadItem(b, QString::number(id))).first;
  return found->second;
}

// A copy of a library item: from the loaded items (loading it there when missing), else fresh.
Ref<IPlaylistItem> LibraryItem(TSQLDBBackend& b, int64_t id, TDBItemDict* items) {
  if (!items) return LoadItem(b, QString::number(id));
  return Supports<IPlaylistItem>(LoadedLibraryItem(b, id, items)->Clone());
}

// The library entries of an item made from stored XML are replaced by the library's current
// form; an entry whose item cannot be loaded stays as it was stored.
void RefreshContents(TSQLDBBackend& b, const Ref<IPlaylistItem>& item, TDBItemDict* items) {
  if (item->GetCustomized()) return;
  std::vector<Ref<IPlaylist>> lists;
  if (auto container = As<IContainerPlaylistItem>(item)) {
    lists.push_back(container->GetPlaylist());
  } else if (auto regions = As<IRegionContainerPlaylistItem>(item)) {
    for (int region = 1; region <= kMaxRegion; ++region)
      if (regions->HasContent(uint8_t(region)))
        lists.push_back(regions->GetContent(uint8_t(region)));
  }
  for (const Ref<IPlaylist>& list : lists) {
    TUpdateScope update(*list);
    for (int i = 0, n = list->GetCount(); i < n; ++i) {
      Ref<IPlaylistItem> entry = list->GetItem(i);
      const QString databaseID = entry->GetDatabaseID();
      if (databaseID.isEmpty() || entry->GetCustomized()) continue;
      try {
        Ref<IPlaylistItem> fresh = LibraryItem(b, DBIntArgument(databaseID), items);
        list->Delete(i);
        list->Insert(i, fresh);
      } catch (const std::exception&) {
      }
    }
  }
}

}  // namespace

// --- loading --------------------------------------------------------------------------------

namespace {

// Reads item rows (the item columns and their detail flags from column 1 on) into a dictionary,
// then the detail rows and the container contents of the items read.
class TItemDictLoader {
 public:
  TItemDictLoader(TSQLDBBackend& b, TDBItemDict& items, const Ref<IPlaylist>& list)
      : fBackend(b), fItems(items), fList(list) {}

  // The current row's item; a row without one (an outer join's) or of an item read already is
  // passed over.
  void Row(ISQLResultSet& rows) {
    if (rows.IsNull(icIdx)) return;
    const int64_t id = rows.GetInt(icIdx);
    if (fItems.count(id)) return;
    const int64_t details = rows.GetInt(icDetailFlags);
    fAnyIcon = fAnyIcon || (details & kHasIcon) != 0;
    fAnyAttributes = fAnyAttributes || (details & kHasAttributes) != 0;
    fAnyCueMarkers = fAnyCueMarkers || (details & kHasCueMarkers) != 0;
    Ref<IPlaylistItem> item = MakeItem(fBackend, rows, &fClasses);
    fItems.emplace(id, item);
    if (fList) fList->Add(item);
    {
      TUpdateScope update(*item);
      ApplyColumns(*item, item, rows);
    }
    fLoaded.emplace_back(id, item);
    fAnyCueable = fAnyCueable || item->IsCueable();
    fAnyContents = fAnyContents || As<IContainerLikePlaylistItem>(item) ||
                   As<IRegionContainerPlaylistItem>(item);
  }

  // The detail rows of the items of iSelection (which holds those read by Row).
  void Details(const TDBItemSelection& iSelection, bool iWithIcons) {
    TSQLDBBackend& b = fBackend;
    auto loadedItem = [&](int64_t id) -> IPlaylistItem* {
      auto found = fItems.find(id);
      return found == fItems.end() ? nullptr : found->second.get();
    };
    if (iWithIcons && fAnyIcon)
      for (auto rows = Run(b, iSelection,
                           QStringLiteral("SELECT item, filename, data FROM item_icons ") +
                               Restriction(iSelection, "item"));
           rows->Next();)
        if (IPlaylistItem* item = loadedItem(rows->GetInt(1))) ApplyIcon(*item, *rows, 2);
    if (fAnyAttributes)
      for (auto rows =
               Run(b, iSelection,
                   QStringLiteral("SELECT name, value, item FROM item_attributes ") +
                       Restriction(iSelection, "item") +
                       QStringLiteral(" ORDER BY item, name {IF SQLite}COLLATE NOCASE{FI}, value"));
           rows->Next();)
        if (IPlaylistItem* item = loadedItem(rows->GetInt(3)))
          item->GetAttributes()->Add(rows->GetString(1) + QStringLiteral("=") + rows->GetString(2));
    if (fAnyCueable) {
      if (fAnyCueMarkers)
        for (auto rows = Run(b, iSelection,
                             QStringLiteral("SELECT type, value, item FROM item_cuemarkers ") +
                                 Restriction(iSelection, "item"));
             rows->Next();) {
          IPlaylistItem* item = loadedItem(rows->GetInt(3));
          if (item && item->IsCueable()) SetCueMarker(*item, rows->GetString(1), rows->GetFloat(2));
        }
      for (auto rows = Run(b, iSelection,
                           QStringLiteral("SELECT class, xmldata, item FROM item_cuedata ") +
                               Restriction(iSelection, "item"));
           rows->Next();)
        if (IPlaylistItem* item = loadedItem(rows->GetInt(3)))
          ApplyCueData(b, *item, rows->GetString(1), rows->GetString(2));
    }
    if (fAnyContents)
      for (const auto& [id, item] : fLoaded) LoadContents(b, id, item, &fItems);
  }

 private:
  TSQLDBBackend& fBackend;
  TDBItemDict& fItems;
  const Ref<IPlaylist> fList;
  std::vector<std::pair<int64_t, Ref<IPlaylistItem>>> fLoaded;
  std::vector<Ref<IFactoryClass>> fClasses;  // looked up once per load
  bool fAnyCueable = false, fAnyContents = false;
  bool fAnyIcon = false, fAnyAttributes = false, fAnyCueMarkers = false;
};

// A stored playlist entry: (item ID, XML, timing, fixed time, state, unique ID).
struct TEntryRow {
  int64_t Item = 0;
  bool HasItem = false, HasXML = false, HasTiming = false, HasFixTime = false, HasUniqueID = false;
  QString XML, Timing, State, UniqueID;
  TDateTime FixTime = 0;
};

TEntryRow ReadEntryRow(ISQLResultSet& rows, int first) {
  TEntryRow e;
  e.HasItem = !rows.IsNull(first);
  if (e.HasItem) e.Item = rows.GetInt(first);
  e.HasXML = !rows.IsNull(first + 1);
  if (e.HasXML) e.XML = rows.GetString(first + 1);
  e.HasTiming = !rows.IsNull(first + 2);
  if (e.HasTiming) {
    e.Timing = rows.GetString(first + 2);
    e.HasFixTime = !rows.IsNull(first + 3);
    if (e.HasFixTime) e.FixTime = rows.GetTime(first + 3);
  }
  e.State = rows.GetString(first + 4);
  e.HasUniqueID = !rows.IsNull(first + 5);
  if (e.HasUniqueID) e.UniqueID = rows.GetString(first + 5);
  return e;
}

// The items of stored entries, in order, each with its entry's state and stored unique ID (empty
// when none): library items by reference, customized library items and items of no library.
// iItems, when given, holds the library items loaded so far and takes those loaded on the way.
// With iHandOut, a library item's last use among iEntries takes the loaded object itself (removed
// from iItems) instead of a copy.
template <class TUse>
void ForEachEntryItem(TSQLDBBackend& b, const std::vector<TEntryRow>& iEntries, TDBItemDict* iItems,
                      bool iHandOut, TUse&& iUse) {
  IFactory& factory = Factory(b);
  std::map<int64_t, int> usesLeft;
  if (iHandOut && iItems)
    for (const TEntryRow& e : iEntries)
      if (e.HasItem) ++usesLeft[e.Item];
  for (const TEntryRow& e : iEntries) {
    const bool lastUse = e.HasItem && iHandOut && iItems && --usesLeft[e.Item] == 0;
    Ref<IPlaylistItem> item;
    if (!e.HasItem) {
      item = factory.CreatePlaylistItemFromXMLString(e.XML);
      RefreshContents(b, item, iItems);
    } else if (!e.HasXML) {
      auto found = lastUse ? iItems->find(e.Item) : TDBItemDict::iterator{};
      if (lastUse && found != iItems->end()) {
        item = std::move(found->second);
        iItems->erase(found);
      } else {
        item = LibraryItem(b, e.Item, iItems);
      }
    } else {
      item = factory.CreatePlaylistItemFromXMLString(e.XML);
      item->SetDatabaseID(QString::number(e.Item));
      item->SetCustomized(true);
      if (auto file = As<IFilePlaylistItem>(item))
        if (auto library = As<IFilePlaylistItem>(LoadedLibraryItem(b, e.Item, iItems)))
          file->SetFilename(library->GetFilename());
      RefreshContents(b, item, iItems);
    }
    if (e.HasTiming) {
      TTiming timing = timNormal;
      if (!TEnum<TTiming>::TryFromKey(e.Timing, timing)) timing = timNormal;
      item->SetTiming(timing);
      if ((timing == timHard || timing == timSoft) && e.HasFixTime) item->SetFixTime(e.FixTime);
    }
    TPlaylistItemState state = pisNormal;
    if (!TEnum<TPlaylistItemState>::TryFromKey(e.State, state)) state = pisNormal;
    iUse(item, state, e.HasUniqueID ? e.UniqueID : QString());
  }
}

// The playlist of stored entries (see ForEachEntryItem).
Ref<IPlaylist> BuildPlaylist(TSQLDBBackend& b, const std::vector<TEntryRow>& iEntries,
                             TDBItemDict* iItems, bool iHandOut) {
  Ref<IPlaylist> list = Factory(b).CreatePlaylist();
  auto metadata = CreateObject<TPlaylistItemMetadata>(b.GetInstance());
  TUpdateScope update(*list);
  ForEachEntryItem(b, iEntries, iItems, iHandOut,
                   [&](const Ref<IPlaylistItem>& item, TPlaylistItemState state, const QString& id) {
                     // The entry's state and ID go in with it: set afterwards, the ID would
                     // replace the one the list made up for the entry, and each change would be
                     // announced to the list. The list copies them into a record of its own, so
                     // one record carries them for every entry.
                     metadata->SetState(state);
                     metadata->SetUniqueID(id);
                     list->AddWithMetadata(item, metadata);
                   });
  return list;
}

// The saved form of the playlist of stored entries, as BuildPlaylist's playlist saves itself
// (filter 0), made without the playlist: a playlist object takes each entry in with its own
// bookkeeping and works out the times of all entries when the last is in, none of which the saved
// form holds. Its rule for entry IDs is kept: an entry without one, or with one an earlier entry
// has, gets a new one. An entry's record adds its ID and state to the item's members (its flags
// are never set here, and an empty set is not written).
Ref<IPersistentObject> SavePlaylistOfEntries(TSQLDBBackend& b,
                                             const std::vector<TEntryRow>& iEntries,
                                             TDBItemDict* iItems) {
  Ref<IPersistentObject> tree = Factory(b).CreatePlaylist()->Save(0)->AsObject();
  Ref<IPersistentArray> items;
  if (!tree->FindArray(QStringLiteral("Items"), items))
    items = tree->CreateArray(QStringLiteral("Items"));
  const QString idKey = QStringLiteral("ID"), stateKey = QStringLiteral("State");
  QSet<QString> ids;
  ForEachEntryItem(b, iEntries, iItems, true,
                   [&](const Ref<IPlaylistItem>& item, TPlaylistItemState state, QString id) {
                     if (id.isEmpty() || ids.contains(id)) id = CreateGUIDString();
                     ids.insert(id);
                     Ref<IPersistentObject> entry = item->Save(0)->AsObject();
                     entry->SetString(idKey, id);
                     entry->SetString(stateKey, TEnum<TPlaylistItemState>::ToKey(state));
                     items->Add(entry);
                   });
  return tree;
}

}  // namespace

void LoadItemDict(TSQLDBBackend& b, const TDBItemSelection& iSelection, TDBItemDict& oItems,
                  const Ref<IPlaylist>& oList, bool iWithIcons) {
  TItemDictLoader loader(b, oItems, oList);
  for (auto rows = Run(b, iSelection, kItemQueryWithDetails + Restriction(iSelection, "idx"));
       rows->Next();)
    loader.Row(*rows);
  loader.Details(iSelection, iWithIcons);
}

Ref<IPersistentObject> LoadStoredPlaylist(TSQLDBBackend& b, const QString& iTable,
                                          const QString& iWhere,
                                          const std::function<void(ISQLPreparedStatement&)>& iBind) {
  // One query reads the entries and their library items; the detail rows follow by item.
  static const QString columns =
      QStringLiteral("SELECT ") + ItemColumnList(QStringLiteral("i.")) +
      DetailFlagColumns(QStringLiteral("i.idx")) +
      QStringLiteral(", p.item, p.xmldata, p.timing, p.fixtime, p.state, p.uniqueid FROM ");
  auto query = b.PrepareCached(columns + iTable +
                               QStringLiteral(" p LEFT JOIN items i ON i.idx=p.item WHERE ") +
                               iWhere + QStringLiteral(" ORDER BY p.pos"));
  iBind(*query);
  TDBItemDict items;
  TItemDictLoader loader(b, items, nullptr);
  std::vector<TEntryRow> entries;
  for (auto rows = query->ExecuteQueryPrepared(); rows->Next();) {
    loader.Row(*rows);
    entries.push_back(ReadEntryRow(*rows, kJoinedEntryColumn));
  }
  loader.Details({{}, 0, QStringLiteral("SELECT p.item FROM ") + iTable + QStringLiteral(" p WHERE ") + iWhere, iBind},
                 true);
  return SavePlaylistOfEntries(b, entries, &items);
}

Ref<IPlaylistItem> LoadItem(TSQLDBBackend& b, const QString& iID) {
  int64_t id = 0;
  if (!TryStrToInt64(iID, id)) throw EDBBackendException404(DBResourceNotFoundText());
  TLoadDepth depth;
  TDBItemDict items;
  LoadItemDict(b, {{}, id, {}, {}}, items, nullptr, true);
  auto found = items.find(id);
  if (found == items.end()) throw EDBBackendException404(DBResourceNotFoundText());
  return found->second;
}

TDBItemObjects LoadItemDict2(TSQLDBBackend& b, const QString& iTable, bool iWithIcons,
                             IProgressIndicator& iProgress) {
  auto count = Prepare(b, QStringLiteral("SELECT COUNT(*) FROM ") + iTable)->ExecuteQueryPrepared();
  iProgress.SetMax(count->First() ? count->GetInt(1) : 0);
  iProgress.StartProgress();
  // The items stay objects until their icons and cue data are in; then only their stored form
  // is kept.
  std::map<int64_t, Ref<IPlaylistItem>> items;
  std::vector<Ref<IFactoryClass>> classes;
  const TDBItemSelection selection{iTable, 0, {}, {}};
  auto rows = Prepare(b, kItemQuery + QStringLiteral("WHERE idx IN (SELECT DISTINCT idx FROM ") +
                             iTable + QStringLiteral(")"))
                  ->ExecuteQueryPrepared();
  while (rows->Next()) {
    const int64_t id = rows->GetInt(icIdx);
    if (items.count(id)) continue;
    Ref<IPlaylistItem> item = MakeItem(b, *rows, &classes);
    {
      TUpdateScope update(*item);
      ApplyColumns(*item, item, *rows);
    }
    iProgress.SetCurrentItem(item->GetTitle());
    LoadContents(b, id, item, nullptr);
    items.emplace(id, item);
    iProgress.StepIt();
  }
  auto ordered = [&](const char* sql) {
    return Prepare(b, QString::fromLatin1(sql) + Restriction(selection, "item") +
                          QStringLiteral(" ORDER BY item"))
        ->ExecuteQueryPrepared();
  };
  auto itemOf = [&](int64_t id) -> IPlaylistItem* {
    auto found = items.find(id);
    return found == items.end() ? nullptr : found->second.get();
  };
  if (iWithIcons)
    for (auto icons = ordered("SELECT item, filename, data FROM item_icons "); icons->Next();)
      if (IPlaylistItem* item = itemOf(icons->GetInt(1))) ApplyIcon(*item, *icons, 2);
  for (auto cueData = ordered("SELECT item, class, xmldata FROM item_cuedata "); cueData->Next();)
    if (IPlaylistItem* item = itemOf(cueData->GetInt(1)))
      ApplyCueData(b, *item, cueData->GetString(2), cueData->GetString(3));

  TDBItemObjects objects;
  for (const auto& [id, item] : items) {
    auto object = item->Save(0)->AsObject();
    object->SetNumber(QStringLiteral("EffectiveDuration"), item->GetEffectivePlaybackDuration());
    objects.emplace(id, object);
  }
  items.clear();
  auto objectOf = [&](int64_t id) -> IPersistentObject* {
    auto found = objects.find(id);
    return found == objects.end() ? nullptr : found->second.get();
  };
  for (auto attributes =
           Prepare(b, QStringLiteral("SELECT item, name, value FROM item_attributes ") +
                          Restriction(selection, "item") +
                          QStringLiteral(" ORDER BY item, name {IF SQLite}COLLATE "
                                         "NOCASE{FI}, value"))
               ->ExecuteQueryPrepared();
       attributes->Next();)
    if (IPersistentObject* object = objectOf(attributes->GetInt(1)))
      object->FindOrCreateObject(QStringLiteral("Attributes"))
          ->SetString(attributes->GetString(2), attributes->GetString(3));
  for (auto markers = ordered("SELECT item, type, value FROM item_cuemarkers "); markers->Next();) {
    IPersistentObject* object = objectOf(markers->GetInt(1));
    const double value = markers->GetFloat(3);
    TCuePositionType type{};
    if (object && value != 0 && TEnum<TCuePositionType>::TryFromKey(markers->GetString(2), type))
      object->FindOrCreateObject(QStringLiteral("Markers"))
          ->SetNumber(markers->GetString(2), value);
  }
  iProgress.StopProgress();
  return objects;
}

Ref<IPersistentArray> ServeItemListFrom(TSQLDBBackend& b, const QString& iTable,
                                        const QString& iFilterID, IProgressIndicator& iProgress,
                                        bool iWithIcons, TDateTime iTime, int iStation) {
  if (!iFilterID.isEmpty()) {
    // Narrowing deletes the other IDs from the table: never from a table of the database.
    if (!iTable.startsWith(TempTablePrefix(b.Dialect())))
      throw EAssertionFailed(
          QStringLiteral("An item filter needs a temporary ID table, not \"%1\"").arg(iTable));
    int64_t filter = 0;
    if (!TryStrToInt64(iFilterID, filter)) filter = 0;
    auto narrow = Prepare(
        b, QStringLiteral("DELETE FROM ") + iTable + QStringLiteral(" WHERE idx <> :filterid"));
    narrow->SetIntByName(QStringLiteral("filterid"), filter);
    narrow->ExecuteUpdatePrepared();
  }
  TDBItemObjects objects = LoadItemDict2(b, iTable, iWithIcons, iProgress);
  auto objectOf = [&](int64_t id) -> IPersistentObject* {
    auto found = objects.find(id);
    return found == objects.end() ? nullptr : found->second.get();
  };
  auto dateText = [](ISQLResultSet& rows, int column) {
    return rows.IsNull(column) ? QString() : DateTimeToISO(false, rows.GetTimestamp(column));
  };

  for (const auto& [key, aggregate, comparison] :
       {std::tuple{"LastUse", "MAX", "<="}, std::tuple{"NextUse", "MIN", ">="}}) {
    auto use = Prepare(
        b, QStringLiteral(
               "SELECT DISTINCT idx, (SELECT %1(slot) {IF SQLite}AS \"value::DATETIME\"{FI} "
               "FROM playlist WHERE station=:station AND item=t.idx AND slot %2 :slot) "
               "{IF SQLite}AS \"value::DATETIME\"{FI} FROM ")
                   .arg(QLatin1String(aggregate), QLatin1String(comparison)) +
               iTable + QStringLiteral(" t"));
    use->SetIntByName(QStringLiteral("station"), iStation);
    use->SetTimestampByName(QStringLiteral("slot"), iTime);
    for (auto rows = use->ExecuteQueryPrepared(); rows->Next();)
      if (IPersistentObject* object = objectOf(rows->GetInt(1)))
        object->SetString(QLatin1String(key), dateText(*rows, 2));
  }

  auto folders = Prepare(
      b, QStringLiteral("SELECT i_f.item, f.idx, f.name FROM folders f JOIN item_folders i_f ON "
                        "i_f.folder=f.idx WHERE i_f.item in (SELECT idx FROM ") +
             iTable + QStringLiteral(") ORDER BY i_f.item, f.name"));
  for (auto rows = folders->ExecuteQueryPrepared(); rows->Next();)
    if (IPersistentObject* object = objectOf(rows->GetInt(1))) {
      auto folder = object->FindOrCreateArray(QStringLiteral("Folders"))->AddObject();
      folder->SetString(QStringLiteral("ID"), rows->GetString(2));
      folder->SetString(QStringLiteral("Name"), rows->GetString(3));
    }

  auto restrictions = Prepare(
      b, QStringLiteral("SELECT item, not_before, not_after, hours FROM item_restrictions WHERE "
                        "item in (SELECT idx FROM ") +
             iTable + QStringLiteral(") AND station=:station"));
  restrictions->SetIntByName(QStringLiteral("station"), iStation);
  for (auto rows = restrictions->ExecuteQueryPrepared(); rows->Next();)
    if (IPersistentObject* object = objectOf(rows->GetInt(1))) {
      auto restriction = object->FindOrCreateObject(QStringLiteral("Restrictions"));
      restriction->SetString(QStringLiteral("Hours"), rows->GetString(4));
      if (!rows->IsNull(2)) restriction->SetString(QStringLiteral("NotBefore"), dateText(*rows, 2));
      if (!rows->IsNull(3)) restriction->SetString(QStringLiteral("NotAfter"), dateText(*rows, 3));
    }

  // Artist, then title, by character code.
  struct TSortKey {
    QString Artist, Title;
    Ref<IPersistentObject> Object;
  };
  std::vector<TSortKey> sorted;
  sorted.reserve(objects.size());
  for (auto& [id, object] : objects)
    sorted.push_back({object->FindString(QStringLiteral("Artist"), {}),
                      object->FindString(QStringLiteral("Title"), {}), object});
  std::stable_sort(sorted.begin(), sorted.end(), [](const TSortKey& x, const TSortKey& y) {
    const int artist = x.Artist.compare(y.Artist, Qt::CaseSensitive);
    return artist != 0 ? artist < 0 : x.Title.compare(y.Title, Qt::CaseSensitive) < 0;
  });
  auto answer = CreatePersistentArray();
  for (const TSortKey& entry : sorted) answer->Add(entry.Object);
  return answer;
}

Ref<IPlaylist> LoadPlaylistFromResult(TSQLDBBackend& b, const Ref<ISQLResultSet>& iRows,
                                      TDBItemDict* iItems) {
  std::vector<TEntryRow> entries;
  while (iRows->Next()) entries.push_back(ReadEntryRow(*iRows, 1));
  return BuildPlaylist(b, entries, iItems, false);
}

// --- writing --------------------------------------------------------------------------------

namespace {

const QString kItemColumnsUpdate = QStringLiteral(
    "UPDATE items SET title=:title, duration=:duration, totalduration=:totalduration, "
    "comment=:comment, xmltype=:xmltype, xmldata=:xmldata, artist=:artist, type=:type, "
    "fadeduration=:fadeduration, endtype=:endtype, color=:color, amplification=:amplification, "
    "pitch=:pitch, tempo=:tempo, externalid=:externalid, storage=:storage, filename=:filename, "
    "options=:options, level_peak=:level_peak, level_truepeak=:level_truepeak, "
    "level_loudness=:level_loudness, updated=:updated WHERE idx=:idx");
const QString kItemColumnsInsert = QStringLiteral(
    "INSERT INTO items (title, duration, totalduration, comment, xmltype, xmldata, artist, type, "
    "created, updated, fadeduration, endtype, color, amplification, pitch, tempo, externalid, "
    "storage, filename, options, level_peak, level_truepeak, level_loudness ) VALUES (:title, "
    ":duration, :totalduration, :comment, :xmltype, :xmldata, :artist, :type, :created, :created, "
    ":fadeduration, :endtype, :color, :amplification, :pitch, :tempo, :externalid, :storage, "
    ":filename, :options, :level_peak, :level_truepeak, :level_loudness )");

void BindText(ISQLPreparedStatement& s, const QString& name, const QString& value) {
  if (value.isEmpty())
    s.SetNullByName(name, ftString);
  else
    s.SetStringByName(name, value);
}
void BindFloat(ISQLPreparedStatement& s, const QString& name, bool given, double value) {
  if (given)
    s.SetFloatByName(name, value);
  else
    s.SetNullByName(name, ftFloat);
}

// The row's columns from the item (all but the time stamps and the ID).
void BindItemColumns(ISQLPreparedStatement& s, IPlaylistItem& item, const Ref<IPlaylistItem>& ref) {
  s.SetStringByName(QStringLiteral("title"), item.GetTitle());
  s.SetStringByName(QStringLiteral("artist"), item.GetArtist());
  s.SetStringByName(QStringLiteral("endtype"), item.GetEndType());
  s.SetFloatByName(QStringLiteral("duration"), item.GetEffectivePlaybackDuration());
  s.SetFloatByName(QStringLiteral("totalduration"), item.GetDuration());
  s.SetMemoByName(QStringLiteral("comment"), item.GetComment());
  s.SetStringByName(QStringLiteral("xmltype"), item.GetObjectClassID());

  auto document = CreateXMLDoc();
  Ref<ISXMLNode> element = item.SaveAsXML(document, kItemRowXMLFilter);
  document->SetDocumentElement(element);
  if (element->GetChildNodes()->GetCount() == 0)
    s.SetNullByName(QStringLiteral("xmldata"), ftMemo);
  else
    s.SetMemoByName(QStringLiteral("xmldata"), document->GetXML(false));

  const TPlaylistItemType type = item.GetItemType();
  BindText(s, QStringLiteral("type"),
           type == pitUnknown ? QString() : TEnum<TPlaylistItemType>::ToKey(type));
  const bool playable = item.IsPlayable(), cueable = item.IsCueable();
  const TTimeValue fade = playable ? item.GetFadeDuration() : 0;
  BindFloat(s, QStringLiteral("fadeduration"), fade > 0, fade);
  const TColor color = item.GetColor();
  BindText(s, QStringLiteral("color"), color == kColorNone ? QString() : ColorToHTMLColor(color));
  const float amplification = playable ? item.GetAmplification() : 0;
  BindFloat(s, QStringLiteral("amplification"), amplification != 0, amplification);
  const float pitch = cueable ? item.GetPitch() : 0, tempo = cueable ? item.GetTempo() : 0;
  BindFloat(s, QStringLiteral("pitch"), pitch != 0, pitch);
  BindFloat(s, QStringLiteral("tempo"), tempo != 0, tempo);
  BindText(s, QStringLiteral("externalid"), item.GetExternalID());

  TDBItemLocation location;
  auto file = As<IFilePlaylistItem>(ref);
  if (file)
    location = ItemLocationFromFilename(file->GetFilename());
  else if (auto stream = As<IStreamPlaylistItem>(ref))
    location.Filename = stream->GetURL();
  if (location.Storage)
    s.SetIntByName(QStringLiteral("storage"), *location.Storage);
  else
    s.SetNullByName(QStringLiteral("storage"), ftInteger);
  BindText(s, QStringLiteral("filename"), location.Filename);
  BindText(s, QStringLiteral("options"), ItemOptionsToColumn(item.GetOptions()));
  const char* levelNames[] = {"level_peak", "level_truepeak", "level_loudness"};
  for (int i = 0; i < 3; ++i) {
    const float level = file ? file->GetLevel(kLevelTypes[i]) : kNoLevel;
    BindFloat(s, QLatin1String(levelNames[i]), level != kNoLevel, level);
  }
}

Ref<IPlaylistItem> ItemFromUpload(TSQLDBBackend& b, const Ref<IPersistentObject>& upload) {
  return Factory(b).CreatePlaylistItemFromPersistentObject(upload);
}

// One container entry at a position: a library item by reference, a customized library item
// with its own form, or an item of no library.
void InsertContainerEntry(ISQLPreparedStatement& insert, int64_t id, int64_t pos,
                          const Ref<IPlaylistItem>& entry) {
  insert.SetIntByName(kItem, id);
  insert.SetIntByName(QStringLiteral("pos"), pos);
  BindEntryReference(insert, QStringLiteral("subitem"), entry);
  insert.ExecuteUpdatePrepared();
}

Ref<ISQLPreparedStatement> PrepareContentInsert(TSQLDBBackend& b) {
  return Prepare(b, QStringLiteral("INSERT INTO item_containercontent (item, pos, subitem, "
                                   "xmldata) VALUES (:item, :pos, :subitem, :xmldata)"));
}

}  // namespace

int64_t InsertItem(TSQLDBBackend& b, const Ref<IPersistentObject>& iUpload) {
  Ref<IPlaylistItem> item = ItemFromUpload(b, iUpload);
  auto insert = b.PrepareInsert(QStringLiteral("idx"), kItemColumnsInsert);
  BindItemColumns(*insert, *item, item);
  insert->SetTimestampByName(QStringLiteral("created"), LocalNow());
  const int64_t id = b.ExecuteInsert(insert);
  InsertItemDetails(b, id, item);
  return id;
}

void UpdateItem(TSQLDBBackend& b, int64_t iID, const Ref<IPersistentObject>& iUpload) {
  Ref<IPlaylistItem> item = ItemFromUpload(b, iUpload);
  // The UPDATE alone would change no row, and the detail rows would then belong to no item.
  auto exists = Prepare(b, QStringLiteral("SELECT idx FROM items WHERE idx=:idx"));
  exists->SetIntByName(QStringLiteral("idx"), iID);
  if (!exists->ExecuteQueryPrepared()->First())
    throw EDBBackendException404(DBResourceNotFoundText());
  auto update = Prepare(b, kItemColumnsUpdate);
  BindItemColumns(*update, *item, item);
  update->SetTimestampByName(QStringLiteral("updated"), LocalNow());
  update->SetIntByName(QStringLiteral("idx"), iID);
  update->ExecuteUpdatePrepared();
  for (const char* table : {"item_containercontent", "item_attributes", "item_cuemarkers",
                            "item_cuedata", "item_icons"}) {
    auto remove =
        Prepare(b, QStringLiteral("DELETE FROM %1 WHERE item=:item").arg(QLatin1String(table)));
    remove->SetIntByName(kItem, iID);
    remove->ExecuteUpdatePrepared();
  }
  InsertItemDetails(b, iID, item);
}

void InsertItemDetails(TSQLDBBackend& b, int64_t iID, const Ref<IPlaylistItem>& iItem) {
  const QString iconFile = iItem->GetIconFilename();
  if (!iconFile.isEmpty()) {
    auto icon = Prepare(b, QStringLiteral("INSERT INTO item_icons (item, filename, data) VALUES "
                                          "(:item, :filename, :data)"));
    icon->SetIntByName(kItem, iID);
    icon->SetStringByName(QStringLiteral("filename"), iconFile);
    Ref<IInlineData> data = iItem->GetIconData();
    if (data && data->HasData())
      icon->SetMemoByName(QStringLiteral("data"), data->GetBase64String());
    else
      icon->SetNullByName(QStringLiteral("data"), ftMemo);
    icon->ExecuteUpdatePrepared();
  }
  Ref<IStrings> attributes = iItem->GetAttributes();
  if (attributes->GetCount() > 0) {
    auto insert = Prepare(b, QStringLiteral("INSERT INTO item_attributes (item, name, value) "
                                            "VALUES (:item, :name, :value)"));
    for (int i = 0, n = attributes->GetCount(); i < n; ++i) {
      const QString line = attributes->GetItem(i);
      const qsizetype equals = line.indexOf(u'=');
      insert->SetIntByName(kItem, iID);
      insert->SetStringByName(QStringLiteral("name"), equals < 0 ? line : line.left(equals));
      insert->SetStringByName(QStringLiteral("value"),
                              equals < 0 ? QString() : line.mid(equals + 1));
      insert->ExecuteUpdatePrepared();
    }
  }
  if (iItem->IsCueable()) {
    auto marker = Prepare(b, QStringLiteral("INSERT INTO item_cuemarkers (item, type, value) "
                                            "VALUES (:item, :type, :value)"));
    for (int t = 0; t <= ptAnchor; ++t) {
      const TTimeValue position = iItem->GetCuePosition(TCuePositionType(t));
      if (position <= 0) continue;
      marker->SetIntByName(kItem, iID);
      marker->SetStringByName(QStringLiteral("type"),
                              TEnum<TCuePositionType>::ToKey(TCuePositionType(t)));
      marker->SetFloatByName(QStringLiteral("value"), position);
      marker->ExecuteUpdatePrepared();
    }
    Ref<ICueData> cueData = iItem->GetCueData();
    if (cueData && cueData->GetCount() > 0) {
      auto insert = Prepare(b, QStringLiteral("INSERT INTO item_cuedata (item, class, xmldata) "
                                              "VALUES (:item, :class, :xmldata)"));
      TReadScope read(*cueData);
      for (int i = 0, n = cueData->GetCount(); i < n; ++i) {
        Ref<ICueDataItem> entry = cueData->GetItem(i);
        insert->SetIntByName(kItem, iID);
        insert->SetStringByName(QStringLiteral("class"), entry->GetObjectClassID());
        insert->SetMemoByName(QStringLiteral("xmldata"), entry->GetXML(false));
        insert->ExecuteUpdatePrepared();
      }
    }
  }
  if (auto container = As<IContainerLikePlaylistItem>(iItem)) {
    InsertContainerContent(b, iID, container->GetPlaylist(), 0);
  } else if (auto regions = As<IRegionContainerPlaylistItem>(iItem)) {
    if (Ref<IPlaylistItem> filler = regions->GetFiller())
      InsertContainerEntry(*PrepareContentInsert(b), iID, 0, filler);
    for (int region = 1; region <= kMaxRegion; ++region)
      if (regions->HasContent(uint8_t(region)))
        InsertContainerContent(b, iID, regions->GetContent(uint8_t(region)),
                               region * kRegionPositions);
  }
}

void BindEntryReference(ISQLPreparedStatement& ioStatement, const QString& iItemParam,
                        const Ref<IPlaylistItem>& iEntry) {
  const QString databaseID = iEntry->GetDatabaseID();
  if (databaseID.isEmpty()) {
    ioStatement.SetNullByName(iItemParam, ftInteger);
    ioStatement.SetMemoByName(QStringLiteral("xmldata"), iEntry->GetXML(false));
  } else {
    ioStatement.SetIntByName(iItemParam, DBIntArgument(databaseID));
    if (iEntry->GetCustomized())
      ioStatement.SetMemoByName(QStringLiteral("xmldata"),
                                iEntry->GetFilteredXML(kCustomizedEntryXMLFilter));
    else
      ioStatement.SetNullByName(QStringLiteral("xmldata"), ftMemo);
  }
}

void InsertContainerContent(TSQLDBBackend& b, int64_t iID, const Ref<IPlaylist>& iList,
                            int64_t iFirstPos) {
  TReadScope read(*iList);
  const int count = iList->GetCount();
  if (count == 0) return;
  auto insert = PrepareContentInsert(b);
  for (int i = 0; i < count; ++i)
    InsertContainerEntry(*insert, iID, iFirstPos + i, iList->GetItem(i));
}

// --- the item list answer, per dialect ------------------------------------------------------

Ref<IPersistentArray> TSQLDBBackend::ServeItemList(const QString& iTable, const QString& iFilterID,
                                                   IProgressIndicator& iProgress, bool iWithIcons,
                                                   TDateTime iTime, int iStation) {
  return ServeItemListFrom(*this, iTable, iFilterID, iProgress, iWithIcons, iTime, iStation);
}

Ref<IPersistentArray> TMySQLDBBackend::ServeItemList(const QString& iTable,
                                                     const QString& iFilterID,
                                                     IProgressIndicator& iProgress, bool iWithIcons,
                                                     TDateTime iTime, int iStation) {
  // MySQL cannot open a temporary table twice in one statement, which the list's queries do:
  // they read a keyed copy that holds each ID once.
  const QString copy = CreateTempTable(true);
  auto drop = [&] { DropTempTable(copy); };
  Ref<IPersistentArray> answer;
  try {
    fConnection
        ->PrepareStatement(QStringLiteral("INSERT INTO ") + copy +
                           QStringLiteral(" SELECT DISTINCT(idx) FROM ") + iTable)
        ->ExecuteUpdatePrepared();
    answer = ServeItemListFrom(*this, copy, iFilterID, iProgress, iWithIcons, iTime, iStation);
  } catch (...) {
    try {
      drop();
    } catch (const std::exception&) {
      // The request fails anyway; its rollback takes the copy away.
    }
    throw;
  }
  drop();
  return answer;
}

}  // namespace velora
