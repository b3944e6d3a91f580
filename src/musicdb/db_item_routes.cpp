/*
 * Answers the database requests about items: lists and searches, single items, and their folders,
 * restrictions, campaigns and play history. A handler takes its arguments from the route context,
 * checks the user level before it writes, and leaves any result in the context's answer. GetItems
 * gathers matching IDs in a temporary table, which the backend turns into the list. PostItems
 * first lets PostItemsByFlag claim the request. The handlers that replace folders, restrictions or
 * campaigns delete the old rows before inserting the uploaded ones, so they count on the request's
 * rollback when an insert fails.
 */
#include "musicdb/db_item_routes.h"

#include <QRegularExpression>
#include <limits>
#include <optional>

#include "application/instance_services.h"
#include "application/item_types.h"
#include "application/standard_attributes.h"
#include "framework/conversions.h"
#include "framework/sql_access.h"
#include "musicdb/db_item_columns.h"
#include "musicdb/db_item_store.h"
#include "musicdb/db_library_routes.h"
#include "musicdb/db_schema.h"
#include "musicdb/sql_backend.h"

namespace velora {

namespace {

const QString kItem = QStringLiteral("item");
const QString kStation = QStringLiteral("station");
const QString kCampaign = QStringLiteral("campaign");

Ref<ISQLPreparedStatement> Prepare(TSQLDBBackend& b, const QString& sql) {
  return b.GetConnection()->PrepareStatement(sql);
}

// Binds "item" to each uploaded ID (texts holding integers) in turn and executes the statement.
void ExecuteForEachID(const Ref<ISQLPreparedStatement>& statement,
                      const Ref<IPersistentArray>& ids) {
  for (int i = 0, n = ids->GetCount(); i < n; ++i) {
    auto node = ids->GetItem(i);
    auto text = std::dynamic_pointer_cast<IPersistentString>(node);
    // The array may hold "17" or 17. A string node has to give its value, as its JSON text would
    // carry quotation marks; for a number the JSON text already is the digits that DBIntArgument
    // takes.
    statement->SetIntByName(kItem,
                            DBIntArgument(text ? text->GetValue() : node->AsJSon(false, true)));
    statement->ExecuteUpdatePrepared();
  }
}

// The stored form of a date-time answer member.
QString DateTimeText(const Ref<ISQLResultSet>& rows, int column) {
  // NULL becomes an empty text here; callers that want the member left out altogether use
  // SetDateTimeIfNotNull.
  return rows->IsNull(column) ? QString() : DateTimeToISO(false, rows->GetTimestamp(column));
}
void SetDateTimeIfNotNull(const Ref<IPersistentObject>& object, const QString& name,
                          const Ref<ISQLResultSet>& rows, int column) {
  if (!rows->IsNull(column)) object->SetString(name, DateTimeText(rows, column));
}

// A date-time member written as a timestamp, NULL when empty.
void BindDateTime(const Ref<ISQLPreparedStatement>& statement, const QString& name,
                  const QString& text) {
  // The counterpart of SetDateTimeIfNotNull: a member missing from the upload arrives as empty
  // text, is stored as NULL, and is left out again when the row is read.
  if (text.isEmpty())
    statement->SetNullByName(name, ftDateTime);
  else
    statement->SetTimestampByName(name, ISOToDateTime(text, 0));
}

// A number member as a 32-bit integer; iDefault when absent.
int32_t Int32Member(const Ref<IPersistentObject>& object, const QString& name, int32_t iDefault) {
  // The value is read with 64 bits so that one too large is noticed and refused. 2147483648 raises
  // the range error, where a plain cast would have stored -2147483648.
  const int64_t value = object->FindInteger(name, iDefault);
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw ERangeError(
        QStringLiteral("The value of \"%1\" is out of range: %2").arg(name).arg(value));
  return int32_t(value);
}
int32_t Int32Node(const Ref<IPersistentStorage>& node) {
  // Wraps a bare array element in a one-member object so that it goes through the same conversion
  // and range check as a named member.
  auto holder = CreatePersistentObject();
  holder->SetValue(QStringLiteral("value"), node);
  return Int32Member(holder, QStringLiteral("value"), 0);
}

}  // namespace

Ref<IPersistentArray> ServeCampaigns(TSQLDBBackend& b, bool iPerStation, int64_t iID,
                                     TDateTime iDate) {
  // Both kinds of request share the column list, and the rows are read by position below, so a
  // column added or moved here shifts the numbers 1 to 9 in the loop. With iPerStation, iID is a
  // station and iDate limits the campaigns; without it, iID is an item, iDate is ignored and
  // expired campaigns are listed too.
  const QString columns = QStringLiteral(
      "SELECT ic.item, ic.campaign, ic.description, ic.pos, ic.priority, ic.reminder, "
      "ic.not_before, ic.not_after, ic.enabled "
      "FROM item_campaigns ic");
  Ref<ISQLPreparedStatement> query;
  if (iPerStation) {
    query = Prepare(
        b,
        columns +
            QStringLiteral(
                " JOIN item_campaign_stations ibs ON ibs.item=ic.item AND ibs.campaign=ic.campaign "
                "WHERE ibs.station=:station AND (ic.not_before IS NULL OR ic.not_before < :dayend) "
                "AND (ic.not_after IS NULL OR ic.not_after > :date)"));
    query->SetIntByName(kStation, iID);
    // A campaign has to end after iDate to be listed. With iDate at midnight, one whose not_after
    // is that same midnight is left out, while one ending at 00:30 still belongs to the day.
    query->SetTimestampByName(QStringLiteral("date"), iDate);
    // Every campaign valid during some part of the day: one that starts at 10:00 belongs to
    // its first day's answer, and the scheduler compares its hours with the exact times.
    query->SetTimestampByName(QStringLiteral("dayend"), iDate + 1);
  } else {
    query = Prepare(b, columns + QStringLiteral(" WHERE ic.item=:item"));
    query->SetIntByName(kItem, iID);
  }
  // The three detail queries are prepared once and run again for each campaign row, while the
  // result set of the main query is still open.
  auto stations = Prepare(
      b, QStringLiteral(
             "SELECT station FROM item_campaign_stations WHERE item=:item AND campaign=:campaign"));
  auto regions = Prepare(
      b, QStringLiteral(
             "SELECT region FROM item_campaign_regions WHERE item=:item AND campaign=:campaign"));
  auto entries = Prepare(b, QStringLiteral("SELECT weekday, hour, block FROM item_campaign_entries "
                                           "WHERE item=:item AND campaign=:campaign"));
  auto answer = CreatePersistentArray();
  auto rows = query->ExecuteQueryPrepared();
  while (rows->Next()) {
    const int64_t item = rows->GetInt(1), campaign = rows->GetInt(2);
    auto object = answer->AddObject();
    // A station's answer mixes campaigns of many items, so each one names its item. In an item's
    // own answer the caller already knows it.
    if (iPerStation) object->SetString(QStringLiteral("Item"), QString::number(item));
    object->SetString(QStringLiteral("Description"), rows->GetString(3));
    object->SetString(QStringLiteral("Position"), rows->GetString(4));
    object->SetInteger(QStringLiteral("Priority"), rows->GetInt(5));
    if (!rows->IsNull(6))
      object->SetString(QStringLiteral("Reminder"), QString::number(rows->GetInt(6)));
    SetDateTimeIfNotNull(object, QStringLiteral("NotBefore"), rows, 7);
    SetDateTimeIfNotNull(object, QStringLiteral("NotAfter"), rows, 8);
    // Neither query filters on this column, so disabled campaigns are in the answer as well and
    // the reader has to look at this member.
    object->SetBoolean(QStringLiteral("Enabled"), rows->GetInt(9) != 0);
    // Item and campaign number together are the key of the detail rows. The number alone is not
    // enough, as PutItemCampaigns starts at 1 for every item.
    auto run = [&](const Ref<ISQLPreparedStatement>& sub) {
      sub->SetIntByName(kItem, item);
      sub->SetIntByName(kCampaign, campaign);
      return sub->ExecuteQueryPrepared();
    };
    auto stationList = object->CreateArray(QStringLiteral("Stations"));
    // Station IDs go out as strings and region IDs, below, as integers. PutItemCampaigns accepts a
    // station in either form, so an answer can be sent back as it is.
    for (auto r = run(stations); r->Next();) stationList->AddString(r->GetString(1));
    auto regionList = object->CreateArray(QStringLiteral("Regions"));
    for (auto r = run(regions); r->Next();) regionList->Add(CreatePersistentInteger(r->GetInt(1)));
    auto entryList = object->CreateArray(QStringLiteral("Entries"));
    for (auto r = run(entries); r->Next();) {
      auto entry = entryList->AddObject();
      entry->SetInteger(QStringLiteral("Weekday"), r->GetInt(1));
      entry->SetInteger(QStringLiteral("Hour"), r->GetInt(2));
      entry->SetInteger(QStringLiteral("Block"), r->GetInt(3));
    }
  }
  return answer;
}

namespace dbroutes {

// Handles the bulk changes that a flag or parameter selects, where the upload is an array of item
// IDs. The result tells PostItems whether the request was one of these; false means nothing was
// checked or changed. Each branch demands its own user level, which is why PostItems calls this
// before its own check.
bool PostItemsByFlag(TSQLDBBackend& b, TDBRouteContext& c) {
  if (c.HasFlag(QStringLiteral("deletefromallfolders"))) {
    c.RequireUserLevel(ulFolderManager);
    c.RequireUploadDocument(ptArray);
    ExecuteForEachID(Prepare(b, QStringLiteral("DELETE FROM item_folders WHERE item=:item")),
                     c.Request.UploadDocument->AsArray());
    return true;
  }
  const QString typeKey = c.Param(QStringLiteral("settype"));
  if (!typeKey.isEmpty()) {
    c.RequireUserLevel(ulManager);
    c.RequireUploadDocument(ptArray);
    TPlaylistItemType type = pitUnknown;
    // An unknown key counts as pitUnknown and so clears the type of the items instead of raising
    // an error. The type column holds NULL for it, which is the form GetItems looks for when it
    // lists items by that type.
    if (!TEnum<TPlaylistItemType>::TryFromKey(typeKey, type)) type = pitUnknown;
    auto update = Prepare(b, QStringLiteral("UPDATE items SET type=:type WHERE idx=:item"));
    if (type == pitUnknown)
      update->SetNullByName(QStringLiteral("type"), ftString);
    else
      update->SetStringByName(QStringLiteral("type"), TEnum<TPlaylistItemType>::ToKey(type));
    // The type is bound once above, and ExecuteForEachID rebinds only the item, so the statement
    // must keep its other bindings from one execution to the next.
    ExecuteForEachID(update, c.Request.UploadDocument->AsArray());
    return true;
  }
  return false;
}

// Answers the requests for plain lists of names: artists, titles, attribute names or the values of
// one attribute. It returns false and leaves the answer alone when an item filter is present or no
// list is asked for; GetItems then goes on to its default, the list of all items.
bool GetItemNameLists(TSQLDBBackend& b, TDBRouteContext& c) {
  // The item filters come first: a request with one of them asks for items.
  for (const char* name :
       {"folder", "attribute", "storage", "type", "class", "ids", "search", "filename"})
    if (!c.Param(QString::fromLatin1(name)).isEmpty()) return false;
  const QString withCampaign = c.Param(QStringLiteral("withcampaign"));
  // For these two the presence of the parameter counts and not its text, so an empty artist is
  // still a filter that finds the items whose artist is an empty text. A withcampaign value other
  // than "all" or "current" is no filter and doesn't stop the name lists.
  if (c.HasParam(QStringLiteral("artist")) || c.HasParam(QStringLiteral("externalid")) ||
      withCampaign == QLatin1String("all") || withCampaign == QLatin1String("current"))
    return false;
  const bool artists = c.HasFlag(QStringLiteral("artists")),
             titles = c.HasFlag(QStringLiteral("titles"));
  const bool sqlite = b.Dialect() == kDialectSQLite;
  auto answer = CreatePersistentArray();
  if (artists || titles) {
    // When both flags are set, artists win. The column name is one of two fixed words, so it can
    // be placed in the statement text, where a parameter could not stand for a column.
    const QString column = artists ? QStringLiteral("artist") : QStringLiteral("title");
    // The station and slot conditions belong to the join and not to a WHERE clause: names with no
    // earlier slot then keep a row with a NULL maximum and get an empty LastUse. In a WHERE clause
    // they would drop out of the list. In SQLite the result of MAX has no declared type, and there
    // the column's alias carries the type name.
    auto query =
        Prepare(b, QStringLiteral("SELECT DISTINCT i.%1, MAX(p.slot) %2FROM items i LEFT JOIN "
                                  "playlist p ON p.station=:station AND "
                                  "p.item=i.idx AND p.slot<:slot GROUP BY i.%1 ORDER BY i.%1")
                       .arg(column, sqlite ? QStringLiteral("AS \"slot::DATETIME\" ") : QString()));
    query->SetIntByName(kStation, c.Station);
    query->SetTimestampByName(QStringLiteral("slot"),
                              ISOToDateTime(c.Param(QStringLiteral("time")), LocalNow()));
    for (auto rows = query->ExecuteQueryPrepared(); rows->Next();) {
      auto entry = answer->AddObject();
      entry->SetString(QStringLiteral("Name"), rows->GetString(1));
      entry->SetString(QStringLiteral("LastUse"), DateTimeText(rows, 2));
    }
  } else if (c.HasFlag(QStringLiteral("attributes"))) {
    // SQLite compares text by bytes unless told otherwise, which would put "Zoo" before "apple".
    auto query =
        Prepare(b, QStringLiteral("SELECT DISTINCT name FROM item_attributes ORDER BY name") +
                       (sqlite ? QStringLiteral(" COLLATE NOCASE") : QString()));
    for (auto rows = query->ExecuteQueryPrepared(); rows->Next();)
      answer->AddString(rows->GetString(1));
  } else if (c.HasFlag(QStringLiteral("attributevalues"))) {
    // The prefix narrows the values on the server; without one, all the values of the named
    // attribute are listed.
    const QString prefix = c.Param(QStringLiteral("prefix"));
    auto query = Prepare(
        b, prefix.isEmpty()
               ? QStringLiteral(
                     "SELECT DISTINCT value FROM item_attributes WHERE name=:name ORDER BY value")
               : QStringLiteral("SELECT DISTINCT value FROM item_attributes WHERE name=:name AND "
                                "value LIKE :value ORDER BY value"));
    query->SetStringByName(QStringLiteral("name"), c.Param(QStringLiteral("name")));
    if (!prefix.isEmpty())
      query->SetStringByName(QStringLiteral("value"), prefix + QStringLiteral("%"));
    for (auto rows = query->ExecuteQueryPrepared(); rows->Next();)
      answer->AddString(rows->GetString(1));
  } else {
    return false;
  }
  c.Answer = answer;
  return true;
}

// Folder IDs are answered as strings in an array, a form that PutItemFolders takes back. An item
// in no folder gives an empty array.
void GetItemFolders(TSQLDBBackend& b, TDBRouteContext& c) {
  auto query = Prepare(b, QStringLiteral("SELECT folder FROM item_folders WHERE item=:item"));
  query->SetIntByName(kItem, DBIntArgument(c.Arg(1)));
  auto folders = CreatePersistentArray();
  for (auto rows = query->ExecuteQueryPrepared(); rows->Next();)
    folders->AddString(rows->GetString(1));
  c.Answer = folders;
}

// Makes the uploaded array the complete list of the item's folders: a folder missing from it loses
// the item, and an empty array takes the item out of all of them. The document is checked before
// the delete, so a request without an array changes nothing.
void PutItemFolders(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulFolderManager);
  c.RequireUploadDocument(ptArray);
  const int64_t item = DBIntArgument(c.Arg(1));
  auto remove = Prepare(b, QStringLiteral("DELETE FROM item_folders WHERE item=:item"));
  remove->SetIntByName(kItem, item);
  remove->ExecuteUpdatePrepared();
  auto insert =
      Prepare(b, QStringLiteral("INSERT INTO item_folders (item, folder) VALUES (:item, :folder)"));
  auto folders = c.Request.UploadDocument->AsArray();
  for (int i = 0, n = folders->GetCount(); i < n; ++i) {
    auto node = folders->GetItem(i);
    auto text = std::dynamic_pointer_cast<IPersistentString>(node);
    insert->SetIntByName(kItem, item);
    // As in ExecuteForEachID, a folder may be given as a string or as a number.
    insert->SetIntByName(QStringLiteral("folder"),
                         DBIntArgument(text ? text->GetValue() : node->AsJSon(false, true)));
    insert->ExecuteUpdatePrepared();
  }
}

// The restrictions belong to the pair of item and station, so the answer depends on the station of
// the request. Without a row it is an empty object, and a NULL column leaves its member out.
void GetItemRestrictions(TSQLDBBackend& b, TDBRouteContext& c) {
  auto query =
      Prepare(b, QStringLiteral("SELECT hours, not_before, not_after FROM item_restrictions WHERE "
                                "item=:item AND station=:station"));
  query->SetIntByName(kItem, DBIntArgument(c.Arg(1)));
  query->SetIntByName(kStation, c.Station);
  auto answer = CreatePersistentObject();
  auto rows = query->ExecuteQueryPrepared();
  if (rows->First()) {
    if (!rows->IsNull(1)) answer->SetString(QStringLiteral("Hours"), rows->GetString(1));
    SetDateTimeIfNotNull(answer, QStringLiteral("NotBefore"), rows, 2);
    SetDateTimeIfNotNull(answer, QStringLiteral("NotAfter"), rows, 3);
  }
  c.Answer = answer;
}

// Replaces the restrictions of the item for the request's station; those of other stations stay.
// The old row goes first in every case, which makes an upload without an object the way to remove
// them.
void PutItemRestrictions(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulManager);
  const int64_t item = DBIntArgument(c.Arg(1));
  auto remove = Prepare(
      b, QStringLiteral("DELETE FROM item_restrictions WHERE item=:item AND station=:station"));
  remove->SetIntByName(kItem, item);
  remove->SetIntByName(kStation, c.Station);
  remove->ExecuteUpdatePrepared();
  // Without an object the station's restrictions are simply gone.
  auto upload = c.Request.UploadDocument
                    ? std::dynamic_pointer_cast<IPersistentObject>(c.Request.UploadDocument)
                    : nullptr;
  if (!upload) return;
  const QString hours = upload->FindString(QStringLiteral("Hours"), {});
  const QString notBefore = upload->FindString(QStringLiteral("NotBefore"), {});
  const QString notAfter = upload->FindString(QStringLiteral("NotAfter"), {});
  // An object with nothing in it leaves no row behind. GetItemRestrictions gives the same empty
  // object for a missing row as it would for one with three NULLs.
  if (hours.isEmpty() && notBefore.isEmpty() && notAfter.isEmpty()) return;
  auto insert = Prepare(
      b, QStringLiteral(
             "INSERT INTO item_restrictions (item, station, hours, not_before, not_after) VALUES "
             "(:item, :station, :hours, :not_before, :not_after)"));
  insert->SetIntByName(kItem, item);
  insert->SetIntByName(kStation, c.Station);
  // Stored as NULL so that the reader leaves the member out instead of sending an empty text.
  if (hours.isEmpty())
    insert->SetNullByName(QStringLiteral("hours"), ftString);
  else
    insert->SetStringByName(QStringLiteral("hours"), hours);
  BindDateTime(insert, QStringLiteral("not_before"), notBefore);
  BindDateTime(insert, QStringLiteral("not_after"), notAfter);
  insert->ExecuteUpdatePrepared();
}

void GetItemCampaigns(TSQLDBBackend& b, TDBRouteContext& c) {
  // The date matters only in a station's list, so any value would do here.
  c.Answer = ServeCampaigns(b, false, DBIntArgument(c.Arg(1)), 0);
}

// Replaces all campaigns of the item with the uploaded array. A missing document, or one that is
// no array, therefore removes them all, and so does an empty array. Numbers are given out afresh
// each time: when the first of three campaigns is dropped, the former 2 and 3 become 1 and 2.
void PutItemCampaigns(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulManager);
  const int64_t item = DBIntArgument(c.Arg(1));
  // The campaign's own rows last: the others refer to them.
  for (const char* table : {"item_campaign_entries", "item_campaign_regions",
                            "item_campaign_stations", "item_campaigns"}) {
    auto remove =
        Prepare(b, QStringLiteral("DELETE FROM %1 WHERE item=:item").arg(QLatin1String(table)));
    remove->SetIntByName(kItem, item);
    remove->ExecuteUpdatePrepared();
  }
  auto campaigns = c.Request.UploadDocument
                       ? std::dynamic_pointer_cast<IPersistentArray>(c.Request.UploadDocument)
                       : nullptr;
  if (!campaigns) return;
  auto insertCampaign =
      Prepare(b, QStringLiteral("INSERT INTO item_campaigns (item, campaign, description, pos, "
                                "priority, reminder, not_before, not_after, enabled) VALUES "
                                "(:item, :campaign, :description, :pos, :priority, :reminder, "
                                ":not_before, :not_after, :enabled)"));
  auto insertStation =
      Prepare(b, QStringLiteral("INSERT INTO item_campaign_stations (item, campaign, station) "
                                "VALUES (:item, :campaign, :station)"));
  auto insertRegion =
      Prepare(b, QStringLiteral("INSERT INTO item_campaign_regions (item, campaign, region) VALUES "
                                "(:item, :campaign, :region)"));
  auto insertEntry = Prepare(
      b, QStringLiteral(
             "INSERT INTO item_campaign_entries (item, campaign, weekday, hour, block) VALUES "
             "(:item, :campaign, :weekday, :hour, :block)"));
  for (int i = 0, n = campaigns->GetCount(); i < n; ++i) {
    auto campaign = campaigns->GetItem(i)->AsObject();
    // Campaigns are numbered by their place in the list.
    const int number = i + 1;
    // Binds the key shared by all four inserts. It is called before each execution, so a detail
    // row carries the number of the campaign whose element is being read.
    auto bindKey = [&](const Ref<ISQLPreparedStatement>& s) {
      s->SetIntByName(kItem, item);
      s->SetIntByName(kCampaign, number);
    };
    bindKey(insertCampaign);
    insertCampaign->SetStringByName(QStringLiteral("description"),
                                    campaign->FindString(QStringLiteral("Description"), {}));
    insertCampaign->SetStringByName(QStringLiteral("pos"),
                                    campaign->FindString(QStringLiteral("Position"), {}));
    insertCampaign->SetIntByName(QStringLiteral("priority"),
                                 Int32Member(campaign, QStringLiteral("Priority"), 0));
    // The reminder is the ID of another item, sent as text. NULL stands for none, and DeleteItem
    // puts NULL here as well when the item referred to is deleted.
    const QString reminder = campaign->FindString(QStringLiteral("Reminder"), {});
    if (reminder.isEmpty())
      insertCampaign->SetNullByName(QStringLiteral("reminder"), ftInteger);
    else
      insertCampaign->SetIntByName(QStringLiteral("reminder"), DBIntArgument(reminder));
    BindDateTime(insertCampaign, QStringLiteral("not_before"),
                 campaign->FindString(QStringLiteral("NotBefore"), {}));
    BindDateTime(insertCampaign, QStringLiteral("not_after"),
                 campaign->FindString(QStringLiteral("NotAfter"), {}));
    // A campaign that doesn't mention the member is enabled. The column holds 1 or 0, which
    // ServeCampaigns turns back into a boolean.
    insertCampaign->SetIntByName(QStringLiteral("enabled"),
                                 campaign->FindBoolean(QStringLiteral("Enabled"), true) ? 1 : 0);
    // The campaign's row has to be there before its stations, regions and entries, which refer to
    // it; this is the reverse of the delete order above.
    insertCampaign->ExecuteUpdatePrepared();

    Ref<IPersistentArray> list;
    // Each of the three lists may be absent, in which case no rows are written for it. The
    // variable is shared, but it is read only after FindArray has reported success for that list.
    if (campaign->FindArray(QStringLiteral("Stations"), list))
      for (int k = 0, m = list->GetCount(); k < m; ++k) {
        bindKey(insertStation);
        auto node = list->GetItem(k);
        auto text = std::dynamic_pointer_cast<IPersistentString>(node);
        // A string goes through DBIntArgument, a number through the 32-bit range check.
        insertStation->SetIntByName(kStation,
                                    text ? DBIntArgument(text->GetValue()) : Int32Node(node));
        insertStation->ExecuteUpdatePrepared();
      }
    if (campaign->FindArray(QStringLiteral("Regions"), list))
      for (int k = 0, m = list->GetCount(); k < m; ++k) {
        bindKey(insertRegion);
        insertRegion->SetIntByName(QStringLiteral("region"), Int32Node(list->GetItem(k)));
        insertRegion->ExecuteUpdatePrepared();
      }
    if (campaign->FindArray(QStringLiteral("Entries"), list))
      for (int k = 0, m = list->GetCount(); k < m; ++k) {
        auto entry = list->GetItem(k)->AsObject();
        bindKey(insertEntry);
        // Members missing from an entry count as 0, and a value outside 32 bits raises before the
        // entry is written.
        insertEntry->SetIntByName(QStringLiteral("weekday"),
                                  Int32Member(entry, QStringLiteral("Weekday"), 0));
        insertEntry->SetIntByName(QStringLiteral("hour"),
                                  Int32Member(entry, QStringLiteral("Hour"), 0));
        insertEntry->SetIntByName(QStringLiteral("block"),
                                  Int32Member(entry, QStringLiteral("Block"), 0));
        insertEntry->ExecuteUpdatePrepared();
      }
  }
}

// Lists the log entries of the item on the request's station, oldest first. Duration and Info are
// left out where the log has NULL, so a reader can tell an unknown duration from one of 0.
void GetItemHistory(TSQLDBBackend& b, TDBRouteContext& c) {
  auto query = Prepare(b, QStringLiteral("SELECT starttime, studio, uniqueid, duration, info FROM "
                                         "playlistlog WHERE station=:station AND "
                                         "item=:item ORDER BY starttime"));
  query->SetIntByName(kStation, c.Station);
  query->SetIntByName(kItem, DBIntArgument(c.Arg(1)));
  auto history = CreatePersistentArray();
  for (auto rows = query->ExecuteQueryPrepared(); rows->Next();) {
    auto entry = history->AddObject();
    entry->SetString(QStringLiteral("Time"), DateTimeText(rows, 1));
    entry->SetString(QStringLiteral("Studio"), rows->GetString(2));
    entry->SetString(QStringLiteral("PlaybackID"), rows->GetString(3));
    if (!rows->IsNull(4)) entry->SetNumber(QStringLiteral("Duration"), rows->GetFloat(4));
    if (!rows->IsNull(5)) entry->SetString(QStringLiteral("Info"), rows->GetString(5));
  }
  c.Answer = history;
}

namespace {

// Fills the ID table with one INSERT ... SELECT; the caller binds and runs it.
Ref<ISQLPreparedStatement> FillFrom(TSQLDBBackend& b, const QString& table, const QString& select) {
  return Prepare(b, QStringLiteral("INSERT INTO ") + table + QStringLiteral(" ") + select);
}

// Returns an empty list when the instance doesn't offer the services or has no attribute list.
// SearchItems then leaves attributes out of a search that asked for the standard ones, and raises
// no error.
QStringList StandardAttributeNames(TSQLDBBackend& b) {
  auto* services = dynamic_cast<IInstanceServices*>(b.GetInstance().get());
  Ref<IStandardAttributeList> list = services ? services->GetStandardAttributes() : nullptr;
  QStringList names;
  if (!list) return names;
  Ref<IStrings> strings = list->GetNames();
  for (int i = 0, n = strings->GetCount(); i < n; ++i) names << strings->GetItem(i);
  return names;
}

// The search's items into the ID table: each term's matches are gathered in a second table;
// within a term any field may match, and an item must match every term.
void SearchItems(TSQLDBBackend& b, TDBRouteContext& c, const QString& table, const QString& text) {
  const QString fieldsText = c.Param(QStringLiteral("fields"));
  const TEnumInfo& info = DescribeEnum(TDatabaseSearchField{});
  // Without a "fields" parameter every search field is switched on, the advanced and full-text
  // options among them, since they are members of the same set.
  const TDatabaseSearchFields fields = TDatabaseSearchFields::FromBits(
      fieldsText.isEmpty() ? info.AllBits() : TextToSetValue(info, fieldsText));
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  // With dbsfAdvanced the text is split at blanks: "blue sky" becomes two terms that must both
  // match, though perhaps in different fields. Otherwise it is one term, blank included.
  const QStringList terms = fields.Contains(dbsfAdvanced) ? text.split(blanks) : QStringList{text};
  // Group 1 is the comparison and group 3 the duration from its first digit on. ">=210" gives ">="
  // and "210"; a plain "210" gives an empty comparison. A term with other text in front of the
  // digits doesn't match and is no duration.
  static const QRegularExpression durationTerm(QStringLiteral("^((>|<)?=?)?\\s*(\\d.*)"),
                                               QRegularExpression::CaseInsensitiveOption);
  // PostgreSQL's LIKE heeds letter case, so that dialect needs ILIKE to find "Blue" for "blue".
  const QString like = QStringLiteral("{IIF (PG, ILIKE, LIKE)}");
  // The names are needed only to narrow the attribute search. When all attributes are searched
  // there is nothing to narrow, so the list stays empty in that case too.
  const QStringList standardNames =
      fields.Contains(dbsfAllAttributes) || !fields.Contains(dbsfStandardAttributes)
          ? QStringList()
          : StandardAttributeNames(b);
  const QString matches = b.CreateTempTable(false);
  auto clear = Prepare(b, QStringLiteral("DELETE FROM ") + matches);
  bool first = true;
  for (const QString& term : terms) {
    // Blanks at the start or end of the text leave empty terms after the split. As a pattern such
    // a term would be a bare "%" and match any text.
    if (term.isEmpty()) continue;
    // Without dbsfFullText the field has to begin with the term: "love" finds "Lovely Day" but not
    // "My Love". With it, both are found.
    const QString pattern = fields.Contains(dbsfFullText)
                                ? QStringLiteral("%") + term + QStringLiteral("%")
                                : term + QStringLiteral("%");
    // The table is used again for each term, and rows left from the term before would let items
    // through that don't match this one.
    clear->ExecuteUpdatePrepared();

    QStringList conditions;
    int64_t id = 0;
    // The ID is compared only when the whole term is a number; it then joins the text conditions
    // as one more alternative, so "42" finds item 42 as well as a title beginning with 42.
    const bool isID = fields.Contains(dbsfID) && TryStrToInt64(term, id);
    if (fields.Contains(dbsfArtist))
      conditions << QStringLiteral("artist ") + like + QStringLiteral(" :term");
    if (fields.Contains(dbsfTitle))
      conditions << QStringLiteral("title ") + like + QStringLiteral(" :term");
    if (fields.Contains(dbsfComment))
      conditions << QStringLiteral("comment ") + like + QStringLiteral(" :term");
    if (isID) conditions << QStringLiteral("idx=:id");
    if (fields.Contains(dbsfExternalID))
      conditions << QStringLiteral("externalid ") + like + QStringLiteral(" :term");
    // A term that is no number, searched by ID alone, matches nothing.
    if (!conditions.isEmpty()) {
      auto insert = Prepare(b, QStringLiteral("INSERT INTO ") + matches +
                                   QStringLiteral(" SELECT idx FROM items WHERE ") +
                                   conditions.join(QStringLiteral(" OR ")));
      // The parameter :term exists only if at least one text condition was added. The ID
      // condition, which uses :id, accounts for one entry: a search for "42" by ID alone has size
      // 1, and 1 > 1 is false, so nothing is bound to a name the statement lacks.
      if (conditions.size() > (isID ? 1 : 0))
        insert->SetStringByName(QStringLiteral("term"), pattern);
      if (isID) insert->SetIntByName(QStringLiteral("id"), id);
      insert->ExecuteUpdatePrepared();
    }

    if (fields.Contains(dbsfDuration)) {
      const QRegularExpressionMatch match = durationTerm.match(term);
      // Zero stands for a term that is no duration, so a search for the duration 0 is not made.
      const TTimeValue duration = match.hasMatch() ? ParseTimeValue(match.captured(3)) : 0;
      if (duration > 0) {
        // The comparison is one of the few the expression lets through.
        const QString op = match.captured(1);
        // Durations are stored with fractions, so equality covers a span of one: for 210 the items
        // from 210 up to, but not including, 211 match. The other comparisons go into the
        // statement as they were typed.
        const bool range = op.isEmpty() || op == QLatin1String("=");
        auto insert = Prepare(
            b, QStringLiteral("INSERT INTO ") + matches +
                   QStringLiteral(" SELECT idx FROM items ") +
                   (range ? QStringLiteral("WHERE duration >= :dur1 AND duration < :dur2")
                          : QStringLiteral("WHERE duration ") + op + QStringLiteral(" :dur")));
        if (range) {
          insert->SetFloatByName(QStringLiteral("dur1"), duration);
          insert->SetFloatByName(QStringLiteral("dur2"), duration + 1);
        } else {
          insert->SetFloatByName(QStringLiteral("dur"), duration);
        }
        insert->ExecuteUpdatePrepared();
      }
    }

    // This runs for all attributes, or for the standard ones if there are any. With an empty name
    // list the brackets built below would hold no condition.
    if (fields.Contains(dbsfAllAttributes) || !standardNames.isEmpty()) {
      QString sql = QStringLiteral("INSERT INTO ") + matches +
                    QStringLiteral(" SELECT DISTINCT item FROM item_attributes WHERE value ") +
                    like + QStringLiteral(" :value");
      if (!fields.Contains(dbsfAllAttributes)) {
        QStringList names;
        // Each name gets a numbered parameter, so two names give "name=:name0 OR name=:name1". The
        // loop that binds them must count the same way.
        for (int i = 0; i < standardNames.size(); ++i)
          names << QStringLiteral("name=:name%1").arg(i);
        sql += QStringLiteral(" AND (") + names.join(QStringLiteral(" OR ")) + QStringLiteral(")");
      }
      auto insert = Prepare(b, sql);
      insert->SetStringByName(QStringLiteral("value"), pattern);
      if (!fields.Contains(dbsfAllAttributes))
        for (int i = 0; i < standardNames.size(); ++i)
          insert->SetStringByName(QStringLiteral("name%1").arg(i), standardNames[i]);
      insert->ExecuteUpdatePrepared();
    }

    // The first term fills the result table and each later one removes the items it didn't match,
    // which leaves the intersection. If the first term finds 1, 2 and 3 and the second 2, 3 and 5,
    // the table ends with 2 and 3. A later term without matches empties it.
    Prepare(b, first ? QStringLiteral("INSERT INTO ") + table + QStringLiteral(" SELECT * FROM ") +
                           matches
                     : QStringLiteral("DELETE FROM ") + table +
                           QStringLiteral(" WHERE idx NOT IN (SELECT idx FROM ") + matches +
                           QStringLiteral(")"))
        ->ExecuteUpdatePrepared();
    first = false;
  }
  b.DropTempTable(matches);
}

Ref<IPersistentObject> UploadObject(const TDBRouteContext& c) {
  c.RequireUploadDocument(ptObject);
  return c.Request.UploadDocument->AsObject();
}

}  // namespace

// Picks one filter from the parameters and lists its items. The branches are an order of
// precedence: a request with both a folder and a type is answered for the folder alone. Most
// branches only prepare and bind a statement that fills the temporary table, which then runs in
// one place after the chain; the branches for IDs and searches fill the table themselves.
void GetItems(TSQLDBBackend& b, TDBRouteContext& c) {
  const QString filterID = c.Param(QStringLiteral("id"));
  const TDateTime time = ISOToDateTime(c.Param(QStringLiteral("time")), LocalNow());
  const bool icons = c.Param(QStringLiteral("icons")) == QLatin1String("true");
  const QString table = b.CreateTempTable(false);
  auto fill = [&](const QString& select) { return FillFrom(b, table, select); };
  const QString folder = c.Param(QStringLiteral("folder")),
                attribute = c.Param(QStringLiteral("attribute")),
                value = c.Param(QStringLiteral("value")),
                prefix = c.Param(QStringLiteral("prefix")),
                storage = c.Param(QStringLiteral("storage")),
                type = c.Param(QStringLiteral("type")), classID = c.Param(QStringLiteral("class")),
                withCampaign = c.Param(QStringLiteral("withcampaign")),
                ids = c.Param(QStringLiteral("ids")), search = c.Param(QStringLiteral("search")),
                filename = c.Param(QStringLiteral("filename"));
  Ref<ISQLPreparedStatement> select;
  QString listed = table;
  // Cleared by the branches that set the answer on their own, so that the item list doesn't
  // overwrite it.
  bool serve = true;
  if (folder == QLatin1String("unsorted")) {
    select = fill(
        QStringLiteral("SELECT idx FROM items WHERE idx NOT IN (SELECT item FROM item_folders)"));
  } else if (!folder.isEmpty()) {
    select = fill(QStringLiteral("SELECT DISTINCT item FROM item_folders WHERE folder=:folder"));
    select->SetIntByName(QStringLiteral("folder"), DBIntArgument(folder));
  } else if (c.HasParam(QStringLiteral("artist"))) {
    select = fill(QStringLiteral("SELECT DISTINCT idx FROM items WHERE artist=:artist"));
    select->SetStringByName(QStringLiteral("artist"), c.Param(QStringLiteral("artist")));
  } else if (!attribute.isEmpty() && !value.isEmpty()) {
    // The three attribute branches run from narrow to broad. The one for the bare name has to come
    // last, since its condition also holds for requests that give a value or a prefix.
    select = fill(QStringLiteral(
        "SELECT DISTINCT item FROM item_attributes WHERE name=:name AND value=:value"));
    select->SetStringByName(QStringLiteral("name"), attribute);
    select->SetStringByName(QStringLiteral("value"), value);
  } else if (!attribute.isEmpty() && !prefix.isEmpty()) {
    select = fill(QStringLiteral(
        "SELECT DISTINCT item FROM item_attributes WHERE name=:name AND value LIKE :value"));
    select->SetStringByName(QStringLiteral("name"), attribute);
    select->SetStringByName(QStringLiteral("value"), prefix + QStringLiteral("%"));
  } else if (!attribute.isEmpty()) {
    select = fill(QStringLiteral("SELECT DISTINCT item FROM item_attributes WHERE name=:name"));
    select->SetStringByName(QStringLiteral("name"), attribute);
  } else if (!storage.isEmpty()) {
    select = fill(QStringLiteral("SELECT DISTINCT idx FROM items WHERE storage=:storage"));
    select->SetIntByName(QStringLiteral("storage"), DBIntArgument(storage));
  } else if (c.HasParam(QStringLiteral("externalid"))) {
    select = fill(QStringLiteral("SELECT DISTINCT idx FROM items WHERE externalid=:externalid"));
    select->SetStringByName(QStringLiteral("externalid"), c.Param(QStringLiteral("externalid")));
  } else if (!type.isEmpty()) {
    TPlaylistItemType itemType = pitUnknown;
    if (!TEnum<TPlaylistItemType>::TryFromKey(type, itemType)) itemType = pitUnknown;
    // Items without a type have NULL in the column, which an equality test never matches, so they
    // need a statement of their own. An unknown type key ends up here as well.
    if (itemType == pitUnknown) {
      select = fill(QStringLiteral("SELECT DISTINCT idx FROM items WHERE type IS NULL"));
    } else {
      select = fill(QStringLiteral("SELECT DISTINCT idx FROM items WHERE type=:type"));
      select->SetStringByName(QStringLiteral("type"), TEnum<TPlaylistItemType>::ToKey(itemType));
    }
  } else if (!classID.isEmpty()) {
    select = fill(QStringLiteral("SELECT DISTINCT idx FROM items WHERE xmltype=:xmltype"));
    select->SetStringByName(QStringLiteral("xmltype"), classID);
  } else if (withCampaign == QLatin1String("all")) {
    select = fill(QStringLiteral("SELECT DISTINCT item FROM item_campaigns"));
  } else if (withCampaign == QLatin1String("current")) {
    // Compares with the exact present moment, unlike the whole-day test of ServeCampaigns. A
    // campaign whose not_after is 12:00 is still listed at 11:59 and no longer at 12:00.
    select =
        fill(QStringLiteral("SELECT DISTINCT item FROM item_campaigns WHERE (not_before IS NULL OR "
                            "not_before <= :now) AND (not_after IS NULL OR not_after > :now)"));
    select->SetTimestampByName(QStringLiteral("now"), LocalNow());
  } else if (!ids.isEmpty()) {
    auto insert =
        Prepare(b, QStringLiteral("INSERT INTO ") + table + QStringLiteral(" VALUES (?)"));
    for (const QString& piece : ids.split(u',')) {
      int64_t id = 0;
      // Pieces that are no numbers are passed over, so "3,x,7" lists the items 3 and 7. The select
      // statement stays empty in this branch because the inserts run here.
      if (!TryStrToInt64(piece, id)) continue;
      insert->SetInt(1, id);
      insert->ExecuteUpdatePrepared();
    }
  } else if (!search.isEmpty()) {
    SearchItems(b, c, table, search);
  } else if (!filename.isEmpty()) {
    // A file name asks for one item, so the answer is the item's document and not a list. If no
    // row has that file, no answer is set.
    serve = false;
    if (std::optional<int64_t> id = FindStorageFileItem(b, filename))
      c.Answer = LoadItem(b, QString::number(*id))->Save(0);
  } else if (GetItemNameLists(b, c)) {
    serve = false;
  } else {
    // With no filter at all the list is served straight from the items table, which spares copying
    // every ID into the temporary one.
    listed = QStringLiteral("items");
  }
  // Nothing has been prepared when a branch filled the table itself, answered on its own or chose
  // the items table.
  if (select) select->ExecuteUpdatePrepared();
  if (serve) c.Answer = b.ServeItemList(listed, filterID, c.Progress, icons, time, c.Station);
  b.DropTempTable(table);
}

// Creates one item from an uploaded object, or updates many from an uploaded array. The flagged
// bulk changes also upload arrays, so they have to be recognised first; otherwise their ID lists
// would be read as item documents.
void PostItems(TSQLDBBackend& b, TDBRouteContext& c) {
  if (PostItemsByFlag(b, c)) return;
  c.RequireUserLevel(ulManager);
  auto upload = c.Request.UploadDocument;
  // A missing document takes this way too and is then refused by UploadObject. Only creating an
  // item gives an answer, the new ID as a string.
  if (!upload || upload->GetType() != ptArray) {
    c.Answer = CreatePersistentString(QString::number(InsertItem(b, UploadObject(c))));
    return;
  }
  // One failing element fails the whole batch: the request's rollback undoes the others.
  auto items = upload->AsArray();
  for (int i = 0, n = items->GetCount(); i < n; ++i) {
    auto item = items->GetItem(i)->AsObject();
    // In a batch there is no ID in the path, so each element has to carry its own in "DatabaseID".
    UpdateItem(b, DBIntArgument(item->FindString(QStringLiteral("DatabaseID"), {})), item);
  }
}

void GetItem(TSQLDBBackend& b, TDBRouteContext& c) {
  // Clients that still send the external ID expect another protocol.
  if (!c.Param(QStringLiteral("externalid")).isEmpty())
    throw Exception(QStringLiteral("Protocol error, please upgrade client"));
  c.Answer = LoadItem(b, c.Arg(1))->Save(0);
}

void PutItem(TSQLDBBackend& b, TDBRouteContext& c) {
  // The level is checked first, so a user without the right is refused before the upload is looked
  // at.
  c.RequireUserLevel(ulManager);
  UpdateItem(b, DBIntArgument(c.Arg(1)), UploadObject(c));
}

void DeleteItem(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulManager);
  // The answer is the deleted item's document, so it has to be loaded while the rows still exist.
  c.Answer = LoadItem(b, c.Arg(1))->Save(0);
  const int64_t item = DBIntArgument(c.Arg(1));
  // The item leaves playlists, containers and the play log; campaigns that remind of it lose
  // the reminder; its own row goes last, when nothing refers to it any more.
  for (const char* sql :
       {"DELETE FROM playlist WHERE item=:item", "DELETE FROM item_folders WHERE item=:item",
        "DELETE FROM item_attributes WHERE item=:item",
        "DELETE FROM item_cuemarkers WHERE item=:item", "DELETE FROM item_cuedata WHERE item=:item",
        "DELETE FROM item_restrictions WHERE item=:item",
        "DELETE FROM item_campaign_entries WHERE item=:item",
        "DELETE FROM item_campaign_stations WHERE item=:item",
        "DELETE FROM item_campaign_regions WHERE item=:item",
        "DELETE FROM item_campaigns WHERE item=:item",
        "UPDATE item_campaigns SET reminder=NULL WHERE reminder=:item",
        "DELETE FROM item_containercontent WHERE item=:item",
        "DELETE FROM item_containercontent WHERE subitem=:item",
        "DELETE FROM item_icons WHERE item=:item", "DELETE FROM playlistlog WHERE item=:item",
        "DELETE FROM items WHERE idx=:item"}) {
    // All the statements name their one parameter :item, so a single binding serves them,
    // including those that look for the ID in the reminder or subitem column of other items' rows.
    auto statement = Prepare(b, QString::fromLatin1(sql));
    statement->SetIntByName(kItem, item);
    statement->ExecuteUpdatePrepared();
  }
}

}  // namespace dbroutes
}  // namespace velora
