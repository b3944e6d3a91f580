/*
 * Answers the requests for configuration values, stations, storages, sub-playlists and folders by
 * running SQL on the backend's connection. A handler takes its path arguments, query parameters
 * and upload from the route context and leaves a result, if it has one, in the context's answer.
 * Handlers that write first demand a user level and, where they take an upload, its JSON type; the
 * helpers that unpack an upload rely on that check. Small helpers at the top carry the shared
 * patterns: name and value rows as one object, update-or-insert, and strict integer conversion.
 * The scheduler settings go through a name and value list instead of SQL.
 */
#include "musicdb/db_library_routes.h"

#include <QSet>

#include "framework/conversions.h"
#include "framework/persistent_storage.h"
#include "framework/sql_access.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "musicdb/db_schema.h"
#include "musicdb/sql_backend.h"

namespace velora {

namespace {

// Parameter names are given to the statements without the colon that marks them in the SQL text.
// kIdx also names the key column for PrepareInsert.
const QString kName = QStringLiteral("name");
const QString kValue = QStringLiteral("value");
const QString kStation = QStringLiteral("station");
const QString kFolder = QStringLiteral("folder");
const QString kIdx = QStringLiteral("idx");
const QString kItem = QStringLiteral("item");

// Ties a configuration name to a settings field through a member pointer, so that loading and
// saving walk one table and cannot disagree about a name.
struct TSchedulerKey {
  const char* Key;
  int TDBSchedulerSettings::*Field;
  int Default;
};
// A new setting needs a row here, or it is neither loaded nor saved. The defaults repeat the
// member initialisers of TDBSchedulerSettings, so both places have to change together.
constexpr TSchedulerKey kSchedulerKeys[] = {
    {"TrackSeparation", &TDBSchedulerSettings::TrackSeparation, 3},
    {"TrackSeparationPenalty", &TDBSchedulerSettings::TrackSeparationPenalty, 2},
    {"ArtistSeparation", &TDBSchedulerSettings::ArtistSeparation, 2},
    {"ArtistSeparationPenalty", &TDBSchedulerSettings::ArtistSeparationPenalty, 1},
    {"TitleSeparation", &TDBSchedulerSettings::TitleSeparation, 3},
    {"TitleSeparationPenalty", &TDBSchedulerSettings::TitleSeparationPenalty, 1},
};

Ref<ISQLPreparedStatement> Prepare(TSQLDBBackend& b, const QString& sql) {
  return b.GetConnection()->PrepareStatement(sql);
}

// Call it only after RequireUploadDocument(ptObject), which makes sure that there is a document
// and that it is an object.
Ref<IPersistentObject> UploadObject(const TDBRouteContext& c) {
  return c.Request.UploadDocument->AsObject();
}

// The name=value rows of a query (name, value) as the members of one object; a later row of a
// name replaces an earlier one.
Ref<IPersistentObject> RowsAsObject(const Ref<ISQLPreparedStatement>& query) {
  auto object = CreatePersistentObject();
  auto rows = query->ExecuteQueryPrepared();
  while (rows->Next()) object->SetString(rows->GetString(1), rows->GetMemo(2));
  return object;
}

// The value of the first row, or empty.
QString FirstValue(const Ref<ISQLPreparedStatement>& query) {
  auto rows = query->ExecuteQueryPrepared();
  return rows->First() ? rows->GetMemo(1) : QString();
}

// Updates the database-wide value, or inserts it when there is no row of that name.
void WriteConfigValue(TSQLDBBackend& b, const QString& name, const QString& value) {
  // The number of updated rows decides whether the insert follows, which avoids a separate query
  // for the name and SQL that only one database dialect knows.
  auto update = Prepare(b, QStringLiteral("UPDATE config SET value=:value WHERE name=:name"));
  update->SetMemoByName(kValue, value);
  update->SetStringByName(kName, name);
  if (update->ExecuteUpdatePrepared() > 0) return;
  auto insert =
      Prepare(b, QStringLiteral("INSERT INTO config (name, value) VALUES (:name, :value)"));
  insert->SetStringByName(kName, name);
  insert->SetMemoByName(kValue, value);
  insert->ExecuteUpdatePrepared();
}

// A name without a row and a name stored with an empty value both give the empty text; a caller
// that needs a default has to supply it, as GetSubplaylists does.
QString ReadConfigValue(TSQLDBBackend& b, const QString& name) {
  auto query = Prepare(b, QStringLiteral("SELECT value FROM config WHERE name=:name"));
  query->SetStringByName(kName, name);
  return FirstValue(query);
}

// Runs a statement with one integer parameter.
int ExecWithInt(TSQLDBBackend& b, const QString& sql, const QString& param, int64_t value) {
  // Returns the number of affected rows. The parameter must occur in the SQL under exactly the
  // given name, as in ":station" for "station".
  auto statement = Prepare(b, sql);
  statement->SetIntByName(param, value);
  return statement->ExecuteUpdatePrepared();
}

// StorageRow reads these columns by position, so a change of their order or number must be made in
// both. The text stops after the table alias so that callers can append their own WHERE and ORDER
// BY. The subquery counts the items per storage and gives 0 for an unused one.
const QString kStorageColumns = QStringLiteral(
    "SELECT s.idx, s.name, s.description, s.defaultLocation,  (SELECT COUNT(*) FROM items WHERE "
    "storage=s.idx) FROM storages s");

Ref<IPersistentObject> StorageRow(const Ref<ISQLResultSet>& rows) {
  auto storage = CreatePersistentObject();
  storage->SetString(QStringLiteral("ID"), rows->GetString(1));
  storage->SetString(QStringLiteral("Name"), rows->GetString(2));
  storage->SetString(QStringLiteral("Description"), rows->GetString(3));
  storage->SetString(QStringLiteral("DefaultLocation"), rows->GetString(4));
  storage->SetInteger(QStringLiteral("ItemCount"), rows->GetInt(5));
  return storage;
}

// A 32-bit integer from a member's text; 0 when the member is absent or empty.
int32_t MemberInt32(const Ref<IPersistentObject>& object, const QString& name) {
  const QString text = object->FindString(name, {});
  if (text.isEmpty()) return 0;
  int32_t value = 0;
  // Text that is present but does not convert raises an error instead of counting as 0, so a
  // typing mistake is not stored as a duration of zero.
  if (!TryStrToInt(text, value))
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
  return value;
}

// The item IDs of an uploaded array: string (or number) nodes holding the decimal ID.
std::vector<int64_t> UploadedIDs(const TDBRouteContext& c) {
  // Order and duplicates of the upload are kept. One bad element fails the whole array, before the
  // caller has an ID list to work with.
  auto array = c.Request.UploadDocument->AsArray();
  std::vector<int64_t> ids;
  for (int i = 0, n = array->GetCount(); i < n; ++i) {
    auto node = array->GetItem(i);
    // A number such as 12 is taken directly and the text "12" goes through DBIntArgument. A
    // fractional number such as 1.5 fails the integer test, is no string either, and so ends in
    // the error with its JSON text in the message.
    if (auto number = std::dynamic_pointer_cast<IPersistentNumber>(node);
        number && number->IsInteger())
      ids.push_back(number->GetIntValue());
    else if (auto text = std::dynamic_pointer_cast<IPersistentString>(node))
      ids.push_back(DBIntArgument(text->GetValue()));
    else
      throw EConvertError(
          QStringLiteral("'%1' is not a valid integer value").arg(node->AsJSon(false, true)));
  }
  return ids;
}

}  // namespace

void LoadSchedulerSettings(TDBSchedulerSettings& oSettings, IStrings& iValues) {
  for (const TSchedulerKey& key : kSchedulerKeys) {
    int32_t value = 0;
    // The conversion result is used only on success. For example, "5" for TrackSeparation gives 5,
    // while an empty text or "abc" gives the table's 3. No range is checked, so negative numbers
    // pass.
    oSettings.*key.Field =
        TryStrToInt(iValues.GetValue(QString::fromLatin1(key.Key)), value) ? value : key.Default;
  }
}

// Fields that still hold their default are written too. Once saved, a value therefore no longer
// follows a later change of the defaults in the table.
void SaveSchedulerSettings(const TDBSchedulerSettings& iSettings, IStrings& oValues) {
  for (const TSchedulerKey& key : kSchedulerKeys)
    oValues.SetValue(QString::fromLatin1(key.Key), QString::number(iSettings.*key.Field));
}

// Only the form of the text is checked here; whether a row with that ID exists shows when the
// caller's statement runs. Handlers that accept a non-numeric word must test for it before calling
// this.
int64_t DBIntArgument(const QString& iText) {
  int64_t value = 0;
  if (!TryStrToInt64(iText, value))
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(iText));
  return value;
}

namespace dbroutes {

// --- configuration -------------------------------------------------------------------------------

void GetConfig(TSQLDBBackend& b, TDBRouteContext& c) {
  c.Answer = RowsAsObject(Prepare(b, QStringLiteral("SELECT name, value FROM config")));
}

void GetConfigValue(TSQLDBBackend& b, TDBRouteContext& c) {
  // An unknown name is answered with an empty string, not with a 404.
  c.Answer = CreatePersistentString(ReadConfigValue(b, c.Arg(1)));
}

void PostConfig(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulAdmin);
  c.RequireUploadDocument(ptObject);
  auto upload = UploadObject(c);
  QStringList names;
  upload->GetNames(names);
  // An empty object is refused here because names.first() below needs at least one element.
  if (names.isEmpty()) throw EMessage(QStringLiteral("No configuration value given"));
  // One value per request: the first member.
  WriteConfigValue(b, names.first(), upload->FindString(names.first(), {}));
}

// --- stations
// --------------------------------------------------------------------------------------

void GetStations(TSQLDBBackend& b, TDBRouteContext& c) {
  auto stations = CreatePersistentArray();
  auto rows = Prepare(b, QStringLiteral("SELECT idx, name FROM stations ORDER BY idx"))
                  ->ExecuteQueryPrepared();
  while (rows->Next()) {
    auto station = stations->AddObject();
    station->SetString(QStringLiteral("ID"), rows->GetString(1));
    station->SetString(QStringLiteral("Name"), rows->GetString(2));
  }
  c.Answer = stations;
}

void PostStation(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulAdmin);
  c.RequireUploadDocument(ptObject);
  const QString name = UploadObject(c)->FindString(QStringLiteral("Name"), {});
  // PrepareInsert is told the key column so that ExecuteInsert can return the ID of the new row,
  // which the answer needs.
  auto insert = b.PrepareInsert(kIdx, QStringLiteral("INSERT INTO stations (name) VALUES (:name)"));
  insert->SetStringByName(kName, name);
  const int64_t id = b.ExecuteInsert(insert);
  auto station = CreatePersistentObject();
  station->SetString(QStringLiteral("ID"), QString::number(id));
  station->SetString(QStringLiteral("Name"), name);
  c.Answer = station;
}

void PutStation(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulAdmin);
  c.RequireUploadDocument(ptObject);
  auto update = Prepare(b, QStringLiteral("UPDATE stations SET name=:name WHERE idx=:idx"));
  // A missing "Name" binds the empty text and so clears the name; PutFolder differs and leaves the
  // name alone in that case.
  update->SetStringByName(kName, UploadObject(c)->FindString(QStringLiteral("Name"), {}));
  update->SetIntByName(kIdx, DBIntArgument(c.Arg(1)));
  update->ExecuteUpdatePrepared();
}

void DeleteStation(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulAdmin);
  // Converted once before the loop, so an argument that is no integer raises before the first
  // DELETE has run.
  const int64_t station = DBIntArgument(c.Arg(1));
  // Every table that names the station, those that refer to others first.
  for (const char* table :
       {"folder_config", "template_assignment", "musictemplate_assignment",
        "transitiontemplate_assignment", "playlistlog", "playlist_info", "playlist_attributes",
        "playlist", "item_restrictions", "item_campaign_stations", "station_config"})
    ExecWithInt(b,
                QStringLiteral("DELETE FROM %1 WHERE station=:station").arg(QLatin1String(table)),
                kStation, station);
  // The station's own row goes last, when the tables above no longer hold rows that name it.
  ExecWithInt(b, QStringLiteral("DELETE FROM stations WHERE idx=:station"), kStation, station);
}

void GetStationConfig(TSQLDBBackend& b, TDBRouteContext& c) {
  auto query =
      Prepare(b, QStringLiteral("SELECT name, value FROM station_config WHERE station=:station"));
  query->SetIntByName(kStation, DBIntArgument(c.Arg(1)));
  // A station without values, or an unknown one, gives an empty object.
  c.Answer = RowsAsObject(query);
}

void GetStationConfigValue(TSQLDBBackend& b, TDBRouteContext& c) {
  auto query = Prepare(
      b, QStringLiteral("SELECT value FROM station_config WHERE station=:station AND name=:name"));
  query->SetIntByName(kStation, DBIntArgument(c.Arg(1)));
  query->SetStringByName(kName, c.Arg(2));
  c.Answer = CreatePersistentString(FirstValue(query));
}

void PutStationConfigValue(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulAdmin);
  c.RequireUploadDocument(ptString);
  const int64_t station = DBIntArgument(c.Arg(1));
  // Replacing is done as delete and insert, so it does not matter whether the value existed, and
  // setting a name again does not leave a second row for it.
  auto remove = Prepare(
      b, QStringLiteral("DELETE FROM station_config WHERE station=:station AND name=:name"));
  remove->SetIntByName(kStation, station);
  remove->SetStringByName(kName, c.Arg(2));
  remove->ExecuteUpdatePrepared();
  // Writing the empty text removes the value.
  const QString value = c.Request.UploadDocument->AsString()->GetValue();
  if (value.isEmpty()) return;
  auto insert = Prepare(
      b, QStringLiteral(
             "INSERT INTO station_config (station, name, value) VALUES (:station, :name, :value)"));
  insert->SetIntByName(kStation, station);
  insert->SetStringByName(kName, c.Arg(2));
  insert->SetMemoByName(kValue, value);
  insert->ExecuteUpdatePrepared();
}

// --- storages
// --------------------------------------------------------------------------------------

void GetStorages(TSQLDBBackend& b, TDBRouteContext& c) {
  auto storages = CreatePersistentArray();
  auto rows =
      Prepare(b, kStorageColumns + QStringLiteral(" ORDER BY s.idx"))->ExecuteQueryPrepared();
  while (rows->Next()) storages->Add(StorageRow(rows));
  c.Answer = storages;
}

namespace {
// Serves both the INSERT and the UPDATE, which therefore must use the same three parameter names.
// An absent member binds the empty text, so a PUT replaces all three columns and does not merge
// with the stored ones.
void BindStorage(const Ref<ISQLPreparedStatement>& statement,
                 const Ref<IPersistentObject>& storage) {
  statement->SetStringByName(kName, storage->FindString(QStringLiteral("Name"), {}));
  statement->SetStringByName(QStringLiteral("description"),
                             storage->FindString(QStringLiteral("Description"), {}));
  statement->SetStringByName(QStringLiteral("defaultLocation"),
                             storage->FindString(QStringLiteral("DefaultLocation"), {}));
}
}  // namespace

void PostStorage(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulAdmin);
  c.RequireUploadDocument(ptObject);
  auto storage = UploadObject(c);
  auto insert = b.PrepareInsert(
      kIdx, QStringLiteral("INSERT INTO storages (name, description, defaultLocation) VALUES "
                           "(:name, :description, :defaultLocation)"));
  BindStorage(insert, storage);
  // The new ID is put into the uploaded object itself, which then becomes the answer. Unlike the
  // answer of GetStorage it has no "ItemCount" added and keeps whatever else the client sent.
  storage->SetString(QStringLiteral("ID"), QString::number(b.ExecuteInsert(insert)));
  c.Answer = storage;
}

void GetStorage(TSQLDBBackend& b, TDBRouteContext& c) {
  auto query = Prepare(b, kStorageColumns + QStringLiteral(" WHERE s.idx=:idx ORDER BY s.idx"));
  query->SetIntByName(kIdx, DBIntArgument(c.Arg(1)));
  auto rows = query->ExecuteQueryPrepared();
  // A single storage that does not exist is a 404, whereas the list route just answers an empty
  // array when there are none.
  if (!rows->First()) throw EDBBackendException404(DBResourceNotFoundText());
  c.Answer = StorageRow(rows);
}

void PutStorage(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulAdmin);
  c.RequireUploadDocument(ptObject);
  auto update =
      Prepare(b, QStringLiteral("UPDATE storages SET name=:name, description=:description, "
                                "defaultLocation=:defaultLocation WHERE idx=:idx"));
  BindStorage(update, UploadObject(c));
  // Bound here and not in BindStorage because only the UPDATE has an :idx parameter.
  update->SetIntByName(kIdx, DBIntArgument(c.Arg(1)));
  update->ExecuteUpdatePrepared();
}

void DeleteStorage(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulAdmin);
  const int64_t storage = DBIntArgument(c.Arg(1));
  // The same count that StorageRow reports as "ItemCount": a storage can be deleted only when that
  // figure is 0. Checking first keeps items from pointing at a storage that is gone.
  auto count = Prepare(b, QStringLiteral("SELECT COUNT(*) FROM items WHERE storage=:storage"));
  count->SetIntByName(QStringLiteral("storage"), storage);
  auto rows = count->ExecuteQueryPrepared();
  if (rows->First() && rows->GetInt(1) != 0)
    throw EInvalidRequest(Tr("The storage cannot be removed because it is in use."));
  ExecWithInt(b, QStringLiteral("DELETE FROM storages WHERE idx=:storage"),
              QStringLiteral("storage"), storage);
}

// --- sub-playlists
// -----------------------------------------------------------------------------------

namespace {
// The master playlist has no row in subplaylists; its target duration lives under this name in
// config, which the GET and PUT routes below must share.
const QString kMasterTarget = QStringLiteral("MasterPlaylistTargetDuration");
}

void GetSubplaylists(TSQLDBBackend& b, TDBRouteContext& c) {
  auto list = CreatePersistentArray();
  // The master playlist is always entry 0, even with an empty table, because clients count the
  // sub-playlists from 1 behind it. Its duration falls back to 3600 when config has no usable
  // number.
  auto master = list->AddObject();
  master->SetString(QStringLiteral("Name"), Tr("Master Playlist"));
  master->SetString(QStringLiteral("Group"), {});
  master->SetInteger(QStringLiteral("TargetDuration"),
                     StrToIntSafe(ReadConfigValue(b, kMasterTarget), 3600));
  // A sub-playlist's number is its position in the list.
  auto rows =
      Prepare(b, QStringLiteral(
                     "SELECT idx, name, groupname, target_duration FROM subplaylists ORDER BY idx"))
          ->ExecuteQueryPrepared();
  // The idx column serves only to sort and is not sent. PutSubplaylists numbers the rows from 1
  // without gaps, so rows 1 and 2 come out at list positions 1 and 2.
  while (rows->Next()) {
    auto entry = list->AddObject();
    entry->SetString(QStringLiteral("Name"), rows->GetString(2));
    entry->SetString(QStringLiteral("Group"), rows->GetString(3));
    entry->SetInteger(QStringLiteral("TargetDuration"), rows->GetInt(4));
  }
  c.Answer = list;
}

void PutSubplaylists(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulAdmin);
  c.RequireUploadDocument(ptArray);
  auto list = c.Request.UploadDocument->AsArray();
  // Tested before the DELETE below, so an empty upload cannot wipe the stored list, and entry 0 is
  // there to be read at the end.
  if (list->GetCount() == 0)
    throw EMessage(QStringLiteral("The sub-playlist list lacks the master playlist"));
  // The upload replaces the whole list. From [master, A, B] the loop writes A with idx 1 and B
  // with idx 2, and starts at 1 because the master entry goes to config. Reordering the upload
  // thus renumbers the sub-playlists.
  Prepare(b, QStringLiteral("DELETE FROM subplaylists"))->ExecuteUpdatePrepared();
  auto insert =
      Prepare(b, QStringLiteral("INSERT INTO subplaylists (idx, name, groupname, target_duration) "
                                "VALUES (:idx, :name, :groupname, :target_duration)"));
  for (int i = 1, n = list->GetCount(); i < n; ++i) {
    auto entry = list->GetItem(i)->AsObject();
    // The one prepared statement runs once per entry, so every parameter is bound again in each
    // round.
    insert->SetIntByName(kIdx, i);
    insert->SetStringByName(kName, entry->FindString(QStringLiteral("Name"), {}));
    insert->SetStringByName(QStringLiteral("groupname"),
                            entry->FindString(QStringLiteral("Group"), {}));
    insert->SetIntByName(QStringLiteral("target_duration"),
                         MemberInt32(entry, QStringLiteral("TargetDuration")));
    insert->ExecuteUpdatePrepared();
  }
  // A master entry without "TargetDuration" is stored as "0", and the GET route then answers 0,
  // not its 3600 fallback, which covers only text that yields no number.
  WriteConfigValue(
      b, kMasterTarget,
      QString::number(MemberInt32(list->GetItem(0)->AsObject(), QStringLiteral("TargetDuration"))));
}

// --- folders
// ---------------------------------------------------------------------------------------

void GetFolders(TSQLDBBackend& b, TDBRouteContext& c) {
  // Three cases: no parent parameter lists the whole tree, "root" the top-level folders, and an ID
  // the direct children of that folder.
  const QString parent = c.Param(QStringLiteral("parent"));
  QString where;
  if (parent == QLatin1String("root"))
    where = QStringLiteral(" WHERE f.parent IS NULL");
  else if (!parent.isEmpty())
    where = QStringLiteral(" WHERE f.parent=:parent");
  // Joining the table to itself counts direct sub-folders only. The LEFT JOIN keeps childless
  // folders, and COUNT(cf.idx) passes over their NULL, giving 0 where COUNT(*) would give 1.
  // SQLite compares text by case unless told otherwise, hence the added collation, which must stay
  // directly behind f.name.
  auto query = Prepare(
      b, QStringLiteral(
             "SELECT f.idx, f.name, f.parent, COUNT(cf.idx) FROM folders f LEFT JOIN folders cf ON "
             "cf.parent=f.idx") +
             where + QStringLiteral(" GROUP BY f.idx, f.name, f.parent ORDER BY f.name") +
             (b.Dialect() == kDialectSQLite ? QStringLiteral(" COLLATE NOCASE") : QString()));
  // Must match the branches above: only the filter by ID contains :parent, so nothing may be bound
  // in the other two cases.
  if (!parent.isEmpty() && parent != QLatin1String("root"))
    query->SetIntByName(QStringLiteral("parent"), DBIntArgument(parent));
  auto folders = CreatePersistentArray();
  auto rows = query->ExecuteQueryPrepared();
  while (rows->Next()) {
    auto folder = folders->AddObject();
    folder->SetString(QStringLiteral("ID"), rows->GetString(1));
    folder->SetString(QStringLiteral("Name"), rows->GetString(2));
    // A NULL parent is sent as "root", the same word that the parent filter and PutFolder accept,
    // so a client can send back what it received.
    folder->SetString(QStringLiteral("Parent"),
                      rows->IsNull(3) ? QStringLiteral("root") : rows->GetString(3));
    folder->SetInteger(QStringLiteral("SubfolderCount"), rows->GetInt(4));
  }
  c.Answer = folders;
}

void PostFolder(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulFolderManager);
  c.RequireUploadDocument(ptObject);
  auto upload = UploadObject(c);
  const QString parentText = upload->FindString(QStringLiteral("Parent"), {});
  const QString name = upload->FindString(QStringLiteral("Name"), {});
  auto insert = b.PrepareInsert(
      kIdx, QStringLiteral("INSERT INTO folders (parent, name) VALUES (:parent, :name)"));
  // A new folder below no folder (or below "root") is a top-level folder.
  const int64_t parent = StrToInt64Safe(parentText);
  // Top-level folders are stored with a NULL parent, never 0, because GetFolders finds them with
  // IS NULL.
  if (parent < 1)
    insert->SetNullByName(QStringLiteral("parent"), ftInteger);
  else
    insert->SetIntByName(QStringLiteral("parent"), parent);
  insert->SetStringByName(kName, name);
  const int64_t id = b.ExecuteInsert(insert);
  auto folder = CreatePersistentObject();
  folder->SetString(QStringLiteral("ID"), QString::number(id));
  // Echoes the text as it was uploaded, so a folder created with an empty parent is answered with
  // an empty "Parent" and not with "root".
  folder->SetString(QStringLiteral("Parent"), parentText);
  folder->SetString(QStringLiteral("Name"), name);
  c.Answer = folder;
}

// Whether ancestor is folder itself or one of the folders above it. The walk stops at a folder
// that is not there and at a parent seen before, so a damaged tree cannot hold it.
bool FolderIsWithin(TSQLDBBackend& b, int64_t folder, int64_t ancestor) {
  auto query = Prepare(b, QStringLiteral("SELECT parent FROM folders WHERE idx=:idx"));
  QSet<int64_t> seen;
  // With folder 7 below 5 and 5 below 2, asking whether 7 is within 2 visits 7, 5 and 2 and
  // answers true. Asking whether 2 is within 7 reaches the NULL parent of 2 and answers false. The
  // start itself is compared first, so a folder counts as within itself.
  for (int64_t current = folder; !seen.contains(current);) {
    if (current == ancestor) return true;
    seen.insert(current);
    query->SetIntByName(kIdx, current);
    auto rows = query->ExecuteQueryPrepared();
    if (!rows->First() || rows->IsNull(1)) return false;
    current = rows->GetInt(1);
  }
  return false;
}

void PutFolder(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulFolderManager);
  c.RequireUploadDocument(ptObject);
  auto upload = UploadObject(c);
  // Name and parent are changed independently: an absent or empty member leaves its column as it
  // is, so a client can rename without moving and move without renaming. Going to the top level
  // therefore takes the word "root", not an empty text.
  const int64_t folder = DBIntArgument(c.Arg(1));
  const QString name = upload->FindString(QStringLiteral("Name"), {});
  const QString parent = upload->FindString(QStringLiteral("Parent"), {});
  // A folder moved into its own subtree would leave a cycle that no walk from the root reaches;
  // the check runs before anything is written.
  if (!parent.isEmpty() && parent != QLatin1String("root") &&
      FolderIsWithin(b, DBIntArgument(parent), folder))
    throw EDBBackendException(400, QStringLiteral("Bad Request"),
                              Tr("A folder cannot be moved into itself or one of its sub-folders."));
  if (!name.isEmpty()) {
    auto update = Prepare(b, QStringLiteral("UPDATE folders SET name=:name WHERE idx=:idx"));
    update->SetStringByName(kName, name);
    update->SetIntByName(kIdx, folder);
    update->ExecuteUpdatePrepared();
  }
  if (!parent.isEmpty()) {
    auto update = Prepare(b, QStringLiteral("UPDATE folders SET parent=:parent WHERE idx=:idx"));
    if (parent == QLatin1String("root"))
      update->SetNullByName(QStringLiteral("parent"), ftInteger);
    else
      update->SetIntByName(QStringLiteral("parent"), DBIntArgument(parent));
    update->SetIntByName(kIdx, folder);
    update->ExecuteUpdatePrepared();
  }
}

void DeleteFolder(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulFolderManager);
  const int64_t folder = DBIntArgument(c.Arg(1));
  // Deleting a folder with sub-folders would leave them with a parent that is gone, out of the
  // tree's reach: the sub-folders must be moved or deleted first.
  auto children = Prepare(b, QStringLiteral("SELECT COUNT(*) FROM folders WHERE parent=:folder"));
  children->SetIntByName(kFolder, folder);
  auto rows = children->ExecuteQueryPrepared();
  if (rows->First() && rows->GetInt(1) > 0)
    throw EDBBackendException(409, QStringLiteral("Conflict"),
                              Tr("The folder has sub-folders; move or delete them first."));
  // Membership and configuration rows go before the folder they name. The items themselves stay in
  // the library and in their other folders.
  for (const char* sql :
       {"DELETE FROM item_folders WHERE folder=:folder",
        "DELETE FROM folder_config WHERE folder=:folder", "DELETE FROM folders WHERE idx=:folder"})
    ExecWithInt(b, QString::fromLatin1(sql), kFolder, folder);
}

void GetFolderConfig(TSQLDBBackend& b, TDBRouteContext& c) {
  // The lenient conversion is deliberate in effect: "root" or any other text without a positive
  // number gets an empty object, where DBIntArgument would raise an error.
  const int64_t folder = StrToInt64Safe(c.Arg(1));
  if (folder < 1) {
    c.Answer = CreatePersistentObject();
    return;
  }
  // The database-wide rows first, so that the station's own value of a name wins.
  auto query = Prepare(
      b,
      QStringLiteral(
          "SELECT name, value FROM folder_config WHERE (station IS NULL OR station=:station) AND "
          "folder=:folder ORDER BY CASE WHEN station IS NULL THEN 0 ELSE 1 END"));
  query->SetIntByName(kStation, c.Station);
  query->SetIntByName(kFolder, folder);
  // RowsAsObject lets a later row replace an earlier one, which is why the sort order above
  // matters: with "a" stored database-wide and "b" for the station under one name, the answer
  // holds "b".
  c.Answer = RowsAsObject(query);
}

void PutFolderConfig(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulManager);
  c.RequireUploadDocument(ptObject);
  const int64_t folder = DBIntArgument(c.Arg(1));
  // The comparison with a station number does not match NULL, so the database-wide rows survive.
  // The station's rows are replaced as a whole: a name left out of the upload loses its station
  // value, and GetFolderConfig shows the database-wide one again.
  auto remove = Prepare(
      b, QStringLiteral("DELETE FROM folder_config WHERE station=:station AND folder=:folder"));
  remove->SetIntByName(kStation, c.Station);
  remove->SetIntByName(kFolder, folder);
  remove->ExecuteUpdatePrepared();
  auto upload = UploadObject(c);
  QStringList names;
  upload->GetNames(names);
  auto insert = Prepare(b, QStringLiteral("INSERT INTO folder_config (station, folder, name, "
                                          "value) VALUES (:station, :folder, :name, :value)"));
  for (const QString& name : names) {
    auto text = std::dynamic_pointer_cast<IPersistentString>(upload->GetValue(name));
    // Members that are no string, or are empty, get no row, which has the same effect as leaving
    // them out.
    if (!text || text->GetValue().isEmpty()) continue;
    insert->SetIntByName(kStation, c.Station);
    insert->SetIntByName(kFolder, folder);
    insert->SetStringByName(kName, name);
    insert->SetMemoByName(kValue, text->GetValue());
    insert->ExecuteUpdatePrepared();
  }
}

void PostFolderItems(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulFolderManager);
  c.RequireUploadDocument(ptArray);
  const int64_t folder = DBIntArgument(c.Arg(1));
  // All IDs are converted before the first statement runs, so a malformed one leaves every
  // membership untouched.
  const std::vector<int64_t> ids = UploadedIDs(c);
  auto removeFrom = [&](int64_t from) {
    auto remove =
        Prepare(b, QStringLiteral("DELETE FROM item_folders WHERE folder=:folder AND item=:item"));
    for (int64_t id : ids) {
      remove->SetIntByName(kFolder, from);
      remove->SetIntByName(kItem, id);
      remove->ExecuteUpdatePrepared();
    }
  };
  const QString moveFrom = c.Param(QStringLiteral("movefrom"));
  bool insert = true;
  // The first matching operation wins, in the order add, move, movefrom, delete. For an item in
  // folders 3 and 4 and a request on folder 5, add gives 3, 4 and 5, move gives 5 alone, and
  // movefrom=3 gives 4 and 5. Add removes the item from the target first so that the insert below
  // does not create a second membership row.
  if (c.HasFlag(QStringLiteral("add"))) {
    removeFrom(folder);
  } else if (c.HasFlag(QStringLiteral("move"))) {
    // Has no folder condition: a move takes the item out of every folder it is in, the target
    // included, before the insert below puts it into the target.
    auto remove = Prepare(b, QStringLiteral("DELETE FROM item_folders WHERE item=:item"));
    for (int64_t id : ids) {
      remove->SetIntByName(kItem, id);
      remove->ExecuteUpdatePrepared();
    }
  } else if (!moveFrom.isEmpty()) {
    removeFrom(DBIntArgument(moveFrom));
  } else if (c.HasFlag(QStringLiteral("delete"))) {
    // Here the folder of the path is the one to remove from, so the shared insert at the end must
    // be skipped.
    removeFrom(folder);
    insert = false;
  } else {
    throw EMessage(QStringLiteral("Invalid operation"));
  }
  if (!insert) return;
  auto add =
      Prepare(b, QStringLiteral("INSERT INTO item_folders (item, folder) VALUES (:item, :folder)"));
  for (int64_t id : ids) {
    add->SetIntByName(kItem, id);
    add->SetIntByName(kFolder, folder);
    add->ExecuteUpdatePrepared();
  }
}

}  // namespace dbroutes
}  // namespace velora
