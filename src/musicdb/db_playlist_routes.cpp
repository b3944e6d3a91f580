/*
 * Turns requests for hour playlists, slot attributes, the play log and campaigns into SQL and
 * leaves read results in c.Answer. A playlist is addressed by station, slot and sub-playlist: the
 * single-playlist routes take slot and sub-playlist from path groups, the list routes take a range
 * from query parameters. Entries, version information and attributes live in separate tables, and
 * attributes are keyed by station and slot alone, so the sub-playlists of a slot share them.
 * PutPlaylist and PostPlaylist load the stored version first, compare it with the uploaded one,
 * then write and answer with the next version. Handlers that write check the user level before
 * their first statement.
 */
#include "musicdb/db_playlist_routes.h"

#include "application/factory.h"
#include "framework/conversions.h"
#include "framework/sql_access.h"
#include "model/item_metadata.h"
#include "model/playlist.h"
#include "model/playlist_item.h"
#include "musicdb/db_item_routes.h"
#include "musicdb/db_item_store.h"
#include "musicdb/db_library_routes.h"
#include "musicdb/db_schema.h"
#include "musicdb/playlist_version_info.h"
#include "musicdb/sql_backend.h"

namespace velora {

namespace {

// These three are also the bind parameter names that the statements below spell out as :station,
// :slot and :subplaylist, so renaming one means changing the SQL texts too.
const QString kPlStation = QStringLiteral("station");
const QString kPlSlot = QStringLiteral("slot");
const QString kPlSubPlaylist = QStringLiteral("subplaylist");
// The member that carries the version through an edit: GetPlaylist adds it to the document, and
// UploadedVersionInfo reads it back from the upload.
const QString kPlVersionInfo = QStringLiteral("VersionInfo");

Ref<ISQLPreparedStatement> PlPrepare(TSQLDBBackend& b, const QString& sql) {
  return b.GetConnection()->PrepareStatement(sql);
}

// SQLite sorts text by byte value by default, which puts "Zoo" before "apple"; the suffix makes it
// ignore ASCII case. Other dialects keep the collation of the database. The leading blank matters
// because the text is appended directly to "ORDER BY name".
QString PlCollate(TSQLDBBackend& b) {
  return b.Dialect() == kDialectSQLite ? QStringLiteral(" COLLATE NOCASE") : QString();
}

// The slot of path groups 1 to 4 (year, month, day, hour).
TDateTime SlotOfPath(const TDBRouteContext& c) {
  int values[4];
  for (int g = 1; g <= 4; ++g) {
    const int64_t value = DBIntArgument(c.Arg(g));
    // Must come before the cast to int, which could otherwise wrap a huge number into a plausible
    // one: 4294967297 would become 1.
    if (value >= 65536) throw ERangeError();
    values[g - 1] = int(value);
  }
  TDateTime slot = 0;
  // 2024/2/30/5 fails on the date and 2024/2/28/24 on the hour, both with the same error. Minutes
  // and smaller parts are fixed at 0, so a slot from a path is a full hour.
  if (values[3] > 23 ||
      !TryEncodeDateTime(values[0], values[1], values[2], values[3], 0, 0, 0, slot))
    throw EConvertError(QStringLiteral("Invalid argument to date encode"));
  return slot;
}

// The sub-playlist of a path group, 0 when the group is absent.
int64_t SubPlaylistOfPath(const TDBRouteContext& c, int group) {
  const QString text = c.Arg(group);
  return text.isEmpty() ? 0 : DBIntArgument(text);
}

// Binds station, slot and sub-playlist.
void BindSlot(ISQLPreparedStatement& s, int64_t station, TDateTime slot, int64_t subPlaylist) {
  // Fits only statements that name all three parameters. Statements on playlist_attributes have no
  // :subplaylist and bind station and slot themselves.
  s.SetIntByName(kPlStation, station);
  s.SetTimestampByName(kPlSlot, slot);
  s.SetIntByName(kPlSubPlaylist, subPlaylist);
}

// A half-open span of slots in one sub-playlist: the statements test slot >= From and slot < To.
// From 10:00 to 12:00 covers the slots 10:00 and 11:00, so adjoining ranges never share a slot.
struct TSlotRange {
  int64_t SubPlaylist = 0;
  TDateTime From = 0, To = 0;
};

// A sub-playlist that is missing or not a 32-bit number counts as 0 and raises nothing. Equal
// bounds select no slot, because the upper one is exclusive.
TSlotRange RangeOfParams(const TDBRouteContext& c) {
  TSlotRange r;
  int32_t sub = 0;
  r.SubPlaylist = TryStrToInt(c.Param(QStringLiteral("subplaylist")), sub) ? sub : 0;
  r.From = ISOToDateTime(c.Param(QStringLiteral("from")), 0);
  r.To = ISOToDateTime(c.Param(QStringLiteral("to")), 0);
  return r;
}

// Pass withSubPlaylist as false for playlist_attributes, whose statements have no :subplaylist
// parameter to bind.
void BindRange(const Ref<ISQLPreparedStatement>& s, int64_t station, const TSlotRange& r,
               bool withSubPlaylist) {
  s->SetIntByName(kPlStation, station);
  if (withSubPlaylist) s->SetIntByName(kPlSubPlaylist, r.SubPlaylist);
  s->SetTimestampByName(QStringLiteral("slot1"), r.From);
  s->SetTimestampByName(QStringLiteral("slot2"), r.To);
}

// Never returns null. An upload without the member yields a fresh object, whose version equals
// that of a playlist with no stored information, so a first save passes CheckVersion.
Ref<TPlaylistVersionInfo> UploadedVersionInfo(const Ref<IPersistentObject>& upload) {
  auto info = CreateObject<TPlaylistVersionInfo>(nullptr);
  Ref<IPersistentObject> member;
  if (upload->FindObject(kPlVersionInfo, member)) info->Load(member);
  return info;
}

// The optimistic lock of playlist editing: the uploaded version must be the stored one unless
// the request forces the save. Returns the stored information.
Ref<TPlaylistVersionInfo> CheckVersion(TSQLDBBackend& b, const TDBRouteContext& c, TDateTime slot,
                                       int64_t subPlaylist,
                                       const Ref<TPlaylistVersionInfo>& uploaded) {
  // Callers run this before their first DELETE or UPDATE, so a refused save has changed nothing.
  auto stored = LoadPlaylistVersionInfo(b, c.Station, slot, subPlaylist);
  // Versions are compared as text. With "7" stored and "6" uploaded the save is refused, and the
  // 409 carries the stored information as JSON so that the client can see whose save came first. A
  // "force" parameter with any non-empty value skips the check, even "0".
  if (stored->GetVersion() != uploaded->GetVersion() && c.Param(QStringLiteral("force")).isEmpty())
    throw EDBBackendException(409, QStringLiteral("Conflict"), stored->Save(0)->AsJSon(true, true));
  return stored;
}

// Counts on from the stored version, not the uploaded one: a forced save of version 3 over a
// stored 7 gives 8. An empty or non-numeric stored version counts as 0, so the first save gets
// "1".
QString NextVersion(const Ref<TPlaylistVersionInfo>& stored) {
  int64_t version = 0;
  if (!TryStrToInt64(stored->GetVersion(), version)) version = 0;
  return QString::number(version + 1);
}

// The version is the server's, while user, computer and time are taken from the upload as the
// client sent them. An edit time of 0 is stored as NULL, which LoadPlaylistVersionInfo turns back
// into 0.
void BindEditor(const Ref<ISQLPreparedStatement>& s, const QString& version,
                const Ref<TPlaylistVersionInfo>& uploaded) {
  s->SetIntByName(QStringLiteral("version"), DBIntArgument(version));
  s->SetStringByName(QStringLiteral("edit_user"), uploaded->GetEditUser());
  s->SetStringByName(QStringLiteral("edit_computer"), uploaded->GetEditComputer());
  if (uploaded->GetEditTime() > 0)
    s->SetTimestampByName(QStringLiteral("edit_time"), uploaded->GetEditTime());
  else
    s->SetNullByName(QStringLiteral("edit_time"), ftTimeStamp);
}

// Built from the values just written, without another query. The client needs the new version for
// its next save; with the old one it would run into the 409 of CheckVersion.
Ref<IPersistentStorage> NewVersionAnswer(const QString& version,
                                         const Ref<TPlaylistVersionInfo>& uploaded) {
  auto answer = CreateObject<TPlaylistVersionInfo>(nullptr);
  answer->SetVersion(version);
  answer->SetEditUser(uploaded->GetEditUser());
  answer->SetEditComputer(uploaded->GetEditComputer());
  answer->SetEditTime(uploaded->GetEditTime());
  return answer->Save(0);
}

}  // namespace

Ref<TPlaylistVersionInfo> LoadPlaylistVersionInfo(TSQLDBBackend& b, int64_t iStation,
                                                  TDateTime iSlot, int64_t iSubPlaylist) {
  auto info = CreateObject<TPlaylistVersionInfo>(nullptr);
  auto query = b.PrepareCached(
      QStringLiteral("SELECT version, edit_user, edit_computer, edit_time FROM playlist_info "
                     "WHERE station=:station AND slot=:slot AND subplaylist=:subplaylist"));
  BindSlot(*query, iStation, iSlot, iSubPlaylist);
  auto rows = query->ExecuteQueryPrepared();
  // Without a row the fresh object is returned, not null; callers use GetVersion and Save on the
  // result unchecked.
  if (!rows->First()) return info;
  // Result columns are numbered from 1 in the order of the SELECT. A NULL version becomes an empty
  // text and not "0", so it still matches an upload that carries no version.
  info->SetVersion(rows->IsNull(1) ? QString() : QString::number(rows->GetInt(1)));
  info->SetEditUser(rows->GetString(2));
  info->SetEditComputer(rows->GetString(3));
  info->SetEditTime(rows->IsNull(4) ? 0 : rows->GetTimestamp(4));
  return info;
}

namespace dbroutes {

// Merges two queries by slot: one counts and sums the entries, the other collects the attributes.
// A slot found by either one gets a summary, so an hour with attributes but no entries is listed
// with ItemCount 0 and Duration 0.
void GetPlaylists(TSQLDBBackend& b, TDBRouteContext& c) {
  const TSlotRange range = RangeOfParams(c);
  // The summaries by slot: the Part leaves their order open, and a sorted list is what an
  // editor shows.
  std::map<TDateTime, Ref<IPersistentObject>> summaries;
  // Finds or creates the summary of a slot. The reference points into the map, so assigning to it
  // stores the new object there; the defaults cover whichever query has no row for the slot.
  auto summaryOf = [&](TDateTime slot) {
    Ref<IPersistentObject>& s = summaries[slot];
    if (!s) {
      s = CreatePersistentObject();
      s->SetString(QStringLiteral("Time"), DateTimeToISO(false, slot));
      s->SetInteger(QStringLiteral("ItemCount"), 0);
      s->SetNumber(QStringLiteral("Duration"), 0);
      s->CreateObject(QStringLiteral("Attributes"));
    }
    return s;
  };
  // An entry's own duration wins over that of its item, and the LEFT JOIN keeps entries without an
  // item. Entries of 180, NULL with an item of 200, and NULL without an item give 3 entries and a
  // duration of 380.
  auto entries = PlPrepare(
      b, QStringLiteral("SELECT p.slot, COUNT(p.pos), SUM(COALESCE(p.duration, i.duration)) FROM "
                        "playlist p LEFT JOIN items i ON i.idx=p.item WHERE p.station=:station "
                        "AND p.subplaylist=:subplaylist AND p.slot >= :slot1 AND p.slot < :slot2 "
                        "GROUP BY p.slot"));
  BindRange(entries, c.Station, range, true);
  auto rows = entries->ExecuteQueryPrepared();
  while (rows->Next()) {
    auto s = summaryOf(rows->GetTimestamp(1));
    s->SetInteger(QStringLiteral("ItemCount"), rows->GetInt(2));
    // The sum is NULL when no entry of the slot has a known duration.
    s->SetNumber(QStringLiteral("Duration"), rows->IsNull(3) ? 0 : rows->GetFloat(3));
  }
  auto attributes = PlPrepare(
      b, QStringLiteral("SELECT slot, name, value FROM playlist_attributes WHERE "
                        "station=:station AND slot >= :slot1 AND slot < :slot2 ORDER BY name") +
             PlCollate(b));
  // No sub-playlist is bound here, so a slot shows the same attributes whichever sub-playlist was
  // asked for.
  BindRange(attributes, c.Station, range, false);
  rows = attributes->ExecuteQueryPrepared();
  while (rows->Next()) {
    Ref<IPersistentObject> members;
    // summaryOf has already put an Attributes object into the summary, so members is set here and
    // the line below fills that object.
    summaryOf(rows->GetTimestamp(1))->FindObject(QStringLiteral("Attributes"), members);
    members->SetString(rows->GetString(2), rows->GetString(3));
  }
  auto answer = CreatePersistentArray();
  // The map iterates in ascending slot order, which gives the answer its order.
  for (auto& [slot, summary] : summaries) answer->Add(summary);
  c.Answer = answer;
}

// Deletes the playlists of a slot range. Deleting is the one operation offered, and a request
// without the "delete" flag raises before anything else is looked at.
void PostPlaylists(TSQLDBBackend& b, TDBRouteContext& c) {
  if (!c.HasFlag(QStringLiteral("delete"))) throw Exception(QStringLiteral("Invalid operation"));
  c.RequireUserLevel(ulDJ);
  const TSlotRange range = RangeOfParams(c);
  // A table name cannot be a bind parameter, so it is put into the text; it comes from this fixed
  // list and not from the request.
  for (const char* table : {"playlist", "playlist_info"}) {
    auto remove = PlPrepare(
        b, QStringLiteral("DELETE FROM %1 WHERE station=:station AND subplaylist=:subplaylist AND "
                          "slot>=:slot1 AND slot<:slot2")
               .arg(QLatin1String(table)));
    BindRange(remove, c.Station, range, true);
    remove->ExecuteUpdatePrepared();
  }
  // Attributes belong to the whole slot, so they go only with the main playlist, number 0.
  // Deleting sub-playlist 3 of an hour must leave them for the others.
  if (range.SubPlaylist != 0) return;
  auto remove = PlPrepare(b, QStringLiteral("DELETE FROM playlist_attributes WHERE "
                                            "station=:station AND slot>=:slot1 AND slot<:slot2"));
  BindRange(remove, c.Station, range, false);
  remove->ExecuteUpdatePrepared();
}

// The sub-playlist is path group 6 in the playlist routes but group 5 in the attribute and version
// routes; the numbers must follow the path patterns.
void GetPlaylist(TSQLDBBackend& b, TDBRouteContext& c) {
  const TDateTime slot = SlotOfPath(c);
  const int64_t sub = SubPlaylistOfPath(c, 6);
  // The condition and the lambda belong together: the lambda binds exactly the three parameters
  // that the condition names.
  Ref<IPersistentObject> answer = LoadStoredPlaylist(
      b, QStringLiteral("playlist"),
      QStringLiteral("p.station=:station AND p.slot=:slot AND p.subplaylist=:subplaylist"),
      [&](ISQLPreparedStatement& s) { BindSlot(s, c.Station, slot, sub); });
  answer->SetValue(kPlVersionInfo, LoadPlaylistVersionInfo(b, c.Station, slot, sub)->Save(0));
  c.Answer = answer;
}

// Replaces the whole playlist: the stored entries are deleted and the uploaded ones inserted in
// list order.
void PutPlaylist(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulDJ);
  c.RequireUploadDocument(ptObject);
  const TDateTime slot = SlotOfPath(c);
  const int64_t sub = SubPlaylistOfPath(c, 6);
  auto upload = c.Request.UploadDocument->AsObject();
  Ref<IPlaylist> list = FactoryOf(b.GetInstance()).CreatePlaylist();
  // Loading comes before the DELETE, so an upload that cannot be loaded raises while the stored
  // entries are still in place.
  list->Load(upload);
  auto uploaded = UploadedVersionInfo(upload);
  auto stored = CheckVersion(b, c, slot, sub, uploaded);

  auto remove = PlPrepare(b, QStringLiteral("DELETE FROM playlist WHERE station=:station AND "
                                            "slot=:slot AND subplaylist=:subplaylist"));
  BindSlot(*remove, c.Station, slot, sub);
  remove->ExecuteUpdatePrepared();
  {
    TReadScope read(*list);
    auto insert = PlPrepare(
        b, QStringLiteral(
               "INSERT INTO playlist (station, subplaylist, slot, pos, item, duration, xmldata, "
               "timing, "
               "fixtime, state, uniqueid, starttime, startposition, stoptime) VALUES (:station, "
               ":subplaylist, :slot, :pos, :item, :duration, :xmldata, :timing, :fixtime, :state, "
               ":uniqueid, :starttime, :startposition, :stoptime) "));
    // One prepared statement serves all entries. Optional columns are set to NULL explicitly, so
    // that an entry does not take over a value bound for the one before it.
    for (int i = 0, n = list->GetCount(); i < n; ++i) {
      auto entry = list->GetItem(i);
      auto metadata = list->GetMetadata(i);
      BindSlot(*insert, c.Station, slot, sub);
      // Positions are renumbered from 0 by list order.
      insert->SetIntByName(QStringLiteral("pos"), i);
      insert->SetFloatByName(QStringLiteral("duration"), entry->GetEffectivePlaybackDuration());
      BindEntryReference(*insert, QStringLiteral("item"), entry);
      const TTiming timing = entry->GetTiming();
      // Normal timing is stored as NULL and not under its key, so queries for such entries must
      // test for NULL.
      if (timing == timNormal)
        insert->SetNullByName(QStringLiteral("timing"), ftString);
      else
        insert->SetStringByName(QStringLiteral("timing"), TEnum<TTiming>::ToKey(timing));
      // Only hard and soft timing have a fixed time; for other timings the column stays NULL,
      // whatever the entry holds.
      if (timing == timHard || timing == timSoft)
        insert->SetTimeByName(QStringLiteral("fixtime"), entry->GetFixTime());
      else
        insert->SetNullByName(QStringLiteral("fixtime"), ftTime);
      insert->SetStringByName(QStringLiteral("state"),
                              TEnum<TPlaylistItemState>::ToKey(metadata->GetState()));
      insert->SetStringByName(QStringLiteral("uniqueid"), metadata->GetUniqueID());
      // A full save clears the recorded playback times. PostPlaylist fills them through its
      // UpdateMetadata list.
      insert->SetNullByName(QStringLiteral("starttime"), ftTimeStamp);
      insert->SetNullByName(QStringLiteral("startposition"), ftFloat);
      insert->SetNullByName(QStringLiteral("stoptime"), ftTimeStamp);
      insert->ExecuteUpdatePrepared();
    }
  }
  const QString version = NextVersion(stored);
  // Deleting and inserting, instead of updating, also creates the row for a playlist that had no
  // version information yet.
  auto clear = PlPrepare(b, QStringLiteral("DELETE FROM playlist_info WHERE station=:station AND "
                                           "slot=:slot AND subplaylist=:subplaylist"));
  BindSlot(*clear, c.Station, slot, sub);
  clear->ExecuteUpdatePrepared();
  auto info = PlPrepare(
      b,
      QStringLiteral("INSERT INTO playlist_info (station, slot, subplaylist, version, edit_user, "
                     "edit_computer, edit_time) VALUES (:station, :slot, :subplaylist, :version, "
                     ":edit_user, :edit_computer, :edit_time)"));
  BindSlot(*info, c.Station, slot, sub);
  BindEditor(info, version, uploaded);
  info->ExecuteUpdatePrepared();
  c.Answer = NewVersionAnswer(version, uploaded);
}

// Changes single entries in place, found by their unique ID: DeleteItems removes some,
// UpdateMetadata sets state and playback times. Other entries and the positions stay as they are,
// so deleting position 1 of 0, 1, 2 leaves 0 and 2.
void PostPlaylist(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulDJ);
  c.RequireUploadDocument(ptObject);
  const TDateTime slot = SlotOfPath(c);
  const int64_t sub = SubPlaylistOfPath(c, 6);
  auto upload = c.Request.UploadDocument->AsObject();
  auto uploaded = UploadedVersionInfo(upload);
  auto stored = CheckVersion(b, c, slot, sub, uploaded);

  // Both lists are optional. The version is counted up even when neither is present.
  Ref<IPersistentArray> deletes;
  if (upload->FindArray(QStringLiteral("DeleteItems"), deletes) && deletes->GetCount() > 0) {
    auto remove = PlPrepare(
        b, QStringLiteral("DELETE FROM playlist WHERE station=:station AND slot=:slot AND "
                          "subplaylist=:subplaylist AND uniqueid=:uniqueid"));
    for (int i = 0; i < deletes->GetCount(); ++i) {
      BindSlot(*remove, c.Station, slot, sub);
      auto node = deletes->GetItem(i);
      // A string gives its plain value, because its JSON form would include the quotes and match
      // no ID. Other nodes are matched by their JSON text, so the number 12 finds "12".
      remove->SetStringByName(QStringLiteral("uniqueid"), node->GetType() == ptString
                                                              ? node->AsString()->GetValue()
                                                              : node->AsJSon(false, false));
      remove->ExecuteUpdatePrepared();
    }
  }
  Ref<IPersistentArray> updates;
  if (upload->FindArray(QStringLiteral("UpdateMetadata"), updates) && updates->GetCount() > 0) {
    auto update = PlPrepare(
        b, QStringLiteral("UPDATE playlist SET state=:state, starttime=:starttime, "
                          "startposition=:startposition, stoptime=:stoptime WHERE "
                          "station=:station AND slot=:slot AND subplaylist=:subplaylist AND "
                          "uniqueid=:uniqueid"));
    for (int i = 0; i < updates->GetCount(); ++i) {
      auto entry = updates->GetItem(i)->AsObject();
      BindSlot(*update, c.Station, slot, sub);
      update->SetStringByName(QStringLiteral("uniqueid"),
                              entry->FindString(QStringLiteral("ID"), {}));
      update->SetStringByName(QStringLiteral("state"),
                              entry->FindString(QStringLiteral("State"), {}));
      // The start time decides for all three playback columns. An update without one clears them,
      // even if it carries a stop time or a position; a start without a stop marks an entry whose
      // stop time stays NULL.
      const TDateTime start = ISOToDateTime(entry->FindString(QStringLiteral("StartTime"), {}), 0);
      const TDateTime stop = ISOToDateTime(entry->FindString(QStringLiteral("StopTime"), {}), 0);
      if (start != 0) {
        update->SetTimestampByName(QStringLiteral("starttime"), start);
        update->SetFloatByName(QStringLiteral("startposition"),
                               entry->FindNumber(QStringLiteral("StartPosition"), 0));
        if (stop != 0)
          update->SetTimestampByName(QStringLiteral("stoptime"), stop);
        else
          update->SetNullByName(QStringLiteral("stoptime"), ftTimeStamp);
      } else {
        update->SetNullByName(QStringLiteral("starttime"), ftTimeStamp);
        update->SetNullByName(QStringLiteral("startposition"), ftFloat);
        update->SetNullByName(QStringLiteral("stoptime"), ftTimeStamp);
      }
      update->ExecuteUpdatePrepared();
    }
  }
  const QString version = NextVersion(stored);
  auto info = PlPrepare(
      b, QStringLiteral("UPDATE playlist_info SET version=:version, edit_user=:edit_user, "
                        "edit_computer=:edit_computer, edit_time=:edit_time WHERE "
                        "station=:station AND slot=:slot AND subplaylist=:subplaylist"));
  BindSlot(*info, c.Station, slot, sub);
  BindEditor(info, version, uploaded);
  info->ExecuteUpdatePrepared();
  c.Answer = NewVersionAnswer(version, uploaded);
}

void GetPlaylistAttributes(TSQLDBBackend& b, TDBRouteContext& c) {
  const TDateTime slot = SlotOfPath(c);
  // The result is dropped because attributes do not depend on the sub-playlist; the call only puts
  // a group that is present through the number conversion.
  SubPlaylistOfPath(c, 5);
  auto query = PlPrepare(b, QStringLiteral("SELECT name, value FROM playlist_attributes WHERE "
                                           "station=:station AND slot=:slot ORDER BY name") +
                                PlCollate(b));
  query->SetIntByName(kPlStation, c.Station);
  query->SetTimestampByName(kPlSlot, slot);
  auto rows = query->ExecuteQueryPrepared();
  auto answer = CreatePersistentObject();
  while (rows->Next()) answer->SetString(rows->GetString(1), rows->GetString(2));
  c.Answer = answer;
}

// Replaces the whole set: attributes not named in the upload are gone afterwards, and an empty
// object clears the slot. The playlist's version is neither checked nor raised.
void PutPlaylistAttributes(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulDJ);
  c.RequireUploadDocument(ptObject);
  const TDateTime slot = SlotOfPath(c);
  auto remove = PlPrepare(
      b, QStringLiteral("DELETE FROM playlist_attributes WHERE station=:station AND slot=:slot"));
  remove->SetIntByName(kPlStation, c.Station);
  remove->SetTimestampByName(kPlSlot, slot);
  remove->ExecuteUpdatePrepared();
  auto upload = c.Request.UploadDocument->AsObject();
  QStringList names;
  upload->GetNames(names);
  auto insert = PlPrepare(
      b, QStringLiteral("INSERT INTO playlist_attributes (station, slot, name, value) VALUES "
                        "(:station, :slot, :name, :value)"));
  for (const QString& name : names) {
    insert->SetIntByName(kPlStation, c.Station);
    insert->SetTimestampByName(kPlSlot, slot);
    insert->SetStringByName(QStringLiteral("name"), name);
    insert->SetStringByName(QStringLiteral("value"), upload->FindString(name, {}));
    insert->ExecuteUpdatePrepared();
  }
}

void GetPlaylistVersionInfo(TSQLDBBackend& b, TDBRouteContext& c) {
  const TDateTime slot = SlotOfPath(c);
  // Without stored information the answer is an empty version object, not an error.
  c.Answer = LoadPlaylistVersionInfo(b, c.Station, slot, SubPlaylistOfPath(c, 5))->Save(0);
}

void PostPlaylistLogStart(TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUploadDocument(ptObject);
  auto upload = c.Request.UploadDocument->AsObject();
  int32_t station = 0;
  // A missing or unreadable station becomes 0, and the permission check below then asks for
  // station "0".
  if (!TryStrToInt(upload->FindString(QStringLiteral("Station"), {}), station)) station = 0;
  // The level is that of the station the row is written for, not of the request's station.
  c.Permissions->RequireUserLevel(QString::number(station), ulStudio);
  // The duration is left out because it is not known yet; PostPlaylistLogStop adds it when the
  // playback ends.
  auto insert = PlPrepare(
      b, QStringLiteral("INSERT INTO playlistlog (starttime, station, studio, item, uniqueid) "
                        "VALUES (:starttime, :station, :studio, :item, :uniqueid)"));
  insert->SetTimestampByName(QStringLiteral("starttime"),
                             ISOToDateTime(upload->FindString(QStringLiteral("Time"), {}), 0));
  insert->SetIntByName(kPlStation, station);
  insert->SetStringByName(QStringLiteral("studio"),
                          upload->FindString(QStringLiteral("Studio"), {}));
  insert->SetIntByName(QStringLiteral("item"),
                       DBIntArgument(upload->FindString(QStringLiteral("Item"), {})));
  insert->SetStringByName(QStringLiteral("uniqueid"),
                          upload->FindString(QStringLiteral("PlaybackID"), {}));
  insert->ExecuteUpdatePrepared();
}

void PostPlaylistLogStop(TSQLDBBackend& b, TDBRouteContext& c) {
  // Ending a logged playback writes to the log as much as starting one does.
  c.RequireUserLevel(ulStudio);
  c.RequireUploadDocument(ptObject);
  auto upload = c.Request.UploadDocument->AsObject();
  // The row is found by the item and unique ID that PostPlaylistLogStart stored, so the client has
  // to send the same Item and PlaybackID again. A missing Duration is written as 0.
  auto update = PlPrepare(
      b, QStringLiteral(
             "UPDATE playlistlog SET duration=:duration WHERE item=:item AND uniqueid=:uniqueid"));
  update->SetFloatByName(QStringLiteral("duration"),
                         upload->FindNumber(QStringLiteral("Duration"), 0));
  update->SetIntByName(QStringLiteral("item"),
                       DBIntArgument(upload->FindString(QStringLiteral("Item"), {})));
  update->SetStringByName(QStringLiteral("uniqueid"),
                          upload->FindString(QStringLiteral("PlaybackID"), {}));
  update->ExecuteUpdatePrepared();
}

void GetCampaigns(TSQLDBBackend& b, TDBRouteContext& c) {
  const QString date = c.Param(QStringLiteral("date"));
  // The date is mandatory, so an empty one raises before campaigns are read.
  if (date.isEmpty()) throw Exception(QStringLiteral("Invalid filter"));
  c.Answer = ServeCampaigns(b, true, c.Station, ISOToDate(date, 0));
}

}  // namespace dbroutes

}  // namespace velora
