// The native tables of the database interfaces scripts see. The script's IDBConnection is one
// interface over what the program splits into the playlist model's connection and the music
// database's own; interfaces the program has no class for (the module, the template list, the
// import and export filters' base, the addable item, the action base) are answered by the
// classes that play those parts.
#include <QBuffer>

#include <cmath>

#include "application/standard_attributes.h"
#include "exchange/db_storage.h"
#include "framework/serializable_list.h"
#include "framework/strings.h"
#include "model/simple_items.h"
#include "musicdb/db_generator_action.h"
#include "musicdb/db_import_settings.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_templates.h"
#include "musicdb/sql_backend.h"
#include "script/classes.h"
#include "scripting/api_binding.h"
#include "scripting/db_script_plugin.h"

namespace velora::scripting {

namespace dbtables {

// The script's string argument at position i; fromStdString reads the bytes as UTF-8.
QString Q(const script::NativeCall& c, int i) { return QString::fromStdString(c.String(i)); }

// A template list: a serializable list whose items are hour templates.
bool IsTemplateList(IInterface& o) {
  // Other lists share ISerializableList, so the cast alone proves too little; the GUID the list
  // gives for its items decides. No item is fetched for this test.
  auto* list = dynamic_cast<ISerializableList*>(&o);
  return list && list->GetItemGUID() == QString::fromLatin1(IDBTemplate::IID);
}

// Ties each interface name a script can use to the C++ type that answers for it. The names are
// plain text and reappear in the Bind calls further down, so a renamed interface has to be changed
// in both places and in the declarations; the compiler does not notice a mismatch.
void RegisterDBInterfaces() {
  BindInterface<TMusicDBModule>("IDBLiteModule");
  BindInterface<IDBPermissions>("IDBPermissions");
  BindInterface<IDBTemplateItem>("IDBTemplateItem");
  BindInterface<ISpecificDBTemplateItem>("ISpecificDBTemplateItem");
  BindInterface<IBaseRandomDBTemplateItem>("IBaseRandomDBTemplateItem");
  BindInterface<IRandomDBTemplateItem>("IRandomDBTemplateItem");
  BindInterface<IRandomFillDBTemplateItem>("IRandomFillDBTemplateItem");
  BindInterface<ISubPlaylistDBTemplateItem>("ISubPlaylistDBTemplateItem");
  BindInterface<ISubPlaylistContainerDBTemplateItem>("ISubPlaylistContainerDBTemplateItem");
  BindInterface<INextFromSubPlaylistDBTemplateItem>("INextFromSubPlaylistDBTemplateItem");
  BindInterface<IAllFromSubPlaylistDBTemplateItem>("IAllFromSubPlaylistDBTemplateItem");
  BindInterface<IRegionContainerDBTemplateItem>("IRegionContainerDBTemplateItem");
  BindInterface<IMusicDBTemplateItem>("IMusicDBTemplateItem");
  BindInterface<IMusicOneSongDBTemplateItem>("IMusicOneSongDBTemplateItem");
  BindInterface<IMusicFillDBTemplateItem>("IMusicFillDBTemplateItem");
  BindInterface<IMusicBlockDBTemplateItem>("IMusicBlockDBTemplateItem");
  BindInterface<IBaseDummyDBTemplateItem>("IBaseDummyDBTemplateItem");
  BindInterface<IDummyDBTemplateItem>("IDummyDBTemplateItem");
  BindInterface<IStartOfHourDBTemplateItem>("IStartOfHourDBTemplateItem");
  BindInterface<IEndOfHourDBTemplateItem>("IEndOfHourDBTemplateItem");
  BindInterface<IDBTemplateItemMetadata>("IDBTemplateItemMetadata");
  BindInterface<IDBTemplate>("IDBTemplate");
  BindInterface<IDBMusicBlockConfigItem>("IDBMusicBlockConfigItem");
  BindInterface<IDBMusicBlockConfig>("IDBMusicBlockConfig");
  BindInterface<IDBTransitionRule>("IDBTransitionRule");
  BindInterface<IDBTransitionRuleList>("IDBTransitionRuleList");
  BindInterface<IDBMusicTemplate>("IDBMusicTemplate");
  BindInterface<IDBTransitionTemplate>("IDBTransitionTemplate");
  // The one entry with a test function in place of a type: no C++ type stands for a template list
  // alone, so IsTemplateList is asked about the object itself.
  TApiTables::Building().AddInterface("IDBTemplateList", IsTemplateList);
  BindInterface<IDBBackend>("IDBBackend");
  BindInterface<ISQLDBBackend>("ISQLDBBackend");
  // The same type that DB returns and that CloneDatabase unwraps, so a connection keeps one native
  // type on its way through the script.
  BindInterface<TBaseDBConnection>("IDBConnection");
  BindInterface<TBaseLocalDBConnection>("ILocalDBConnection");
  // The server connections have a common entry and one for each database system. Host and database
  // are bound further down for the common name alone.
  BindInterface<TDBConnectionPro>("IDBConnectionPro");
  BindInterface<TDBConnectionProPG>("IDBConnectionProPG");
  BindInterface<TDBConnectionProMSSQL>("IDBConnectionProMSSQL");
  BindInterface<TDBConnectionProMySQL>("IDBConnectionProMySQL");
  BindInterface<TDBConnectionLite>("IDBConnectionLite");
  BindInterface<IDBStorage>("IDBStorage");
  BindInterface<IDBImporter>("IDBImporter");
  BindInterface<IDBExporter>("IDBExporter");
  // Here the script's name and the C++ class differ on purpose: the cartwall page item plays the
  // addable item's part.
  BindInterface<TCartwallPagePlaylistItem>("IDBAddablePlaylistItem");
  BindInterface<TBaseDBAction>("IDBAction");
  BindInterface<TDBGeneratePlaylistsAction>("IDBGeneratePlaylistsAction");
  BindInterface<IDBImportSettings>("IDBImportSettings");
}

// Each Bind call takes the script's interface name, the method's name there and the C++ member
// that does the work. The compiler checks the member but not the two texts, so a misspelt method
// name still builds. Getters and setters are separate entries, and a property without a setter
// here has only its getter bound.
void RegisterPermissionsAndTemplates() {
  const std::string p = "IDBPermissions";
  Bind(p, "GetUserLevel", &IDBPermissions::GetUserLevel);
  Bind(p, "SetUserLevel", &IDBPermissions::SetUserLevel);
  Bind(p, "GetGeneralPermissions", &IDBPermissions::GetGeneralPermissions);
  Bind(p, "SetGeneralPermissions", &IDBPermissions::SetGeneralPermissions);
  Bind(p, "GetStations", &IDBPermissions::GetStations);
  Bind(p, "SetStations", &IDBPermissions::SetStations);
  Bind(p, "Intersect", &IDBPermissions::Intersect);
  Bind(p, "RequireUserLevel", &IDBPermissions::RequireUserLevel);
  Bind(p, "RequireGeneralPermission", &IDBPermissions::RequireGeneralPermission);

  const std::string t = "IDBTemplateItem";
  Bind(t, "GetCapabilities", &IDBTemplateItem::GetCapabilities);
  Bind(t, "GetTiming", &IDBTemplateItem::GetTiming);
  Bind(t, "SetTiming", &IDBTemplateItem::SetTiming);
  Bind(t, "GetFixTime", &IDBTemplateItem::GetFixTime);
  Bind(t, "SetFixTime", &IDBTemplateItem::SetFixTime);
  Bind(t, "GetFixTimeFrame", &IDBTemplateItem::GetFixTimeFrame);
  Bind(t, "SetFixTimeFrame", &IDBTemplateItem::SetFixTimeFrame);
  Bind(t, "GetDuration", &IDBTemplateItem::GetDuration);
  Bind(t, "SetDuration", &IDBTemplateItem::SetDuration);
  Bind(t, "GetInfinite", &IDBTemplateItem::GetInfinite);
  Bind(t, "SetInfinite", &IDBTemplateItem::SetInfinite);
  Bind(t, "GetOpener", &IDBTemplateItem::GetOpener);
  Bind(t, "SetOpener", &IDBTemplateItem::SetOpener);
  Bind(t, "GetCloser", &IDBTemplateItem::GetCloser);
  Bind(t, "SetCloser", &IDBTemplateItem::SetCloser);
  Bind(t, "GetOptions", &IDBTemplateItem::GetOptions);
  Bind(t, "SetOptions", &IDBTemplateItem::SetOptions);
  Bind(t, "GetHourRestrictions", &IDBTemplateItem::GetHourRestrictions);
  Bind(t, "SetHourRestrictions", &IDBTemplateItem::SetHourRestrictions);

  Bind("ISpecificDBTemplateItem", "GetItem", &ISpecificDBTemplateItem::GetItem);
  Bind("ISpecificDBTemplateItem", "SetItem", &ISpecificDBTemplateItem::SetItem);
  // The short strings hold the interface name for the group of calls after them; a call moved to
  // another group needs the right one.
  const std::string r = "IBaseRandomDBTemplateItem";
  Bind(r, "GetFolder", &IBaseRandomDBTemplateItem::GetFolder);
  Bind(r, "SetFolder", &IBaseRandomDBTemplateItem::SetFolder);
  Bind(r, "GetItemType", &IBaseRandomDBTemplateItem::GetItemType);
  Bind(r, "SetItemType", &IBaseRandomDBTemplateItem::SetItemType);
  Bind(r, "GetAttributes", &IBaseRandomDBTemplateItem::GetAttributes);
  Bind("ISubPlaylistDBTemplateItem", "GetSubPlaylist", &ISubPlaylistDBTemplateItem::GetSubPlaylist);
  Bind("ISubPlaylistDBTemplateItem", "SetSubPlaylist", &ISubPlaylistDBTemplateItem::SetSubPlaylist);
  const std::string sc = "ISubPlaylistContainerDBTemplateItem";
  Bind(sc, "GetTitle", &ISubPlaylistContainerDBTemplateItem::GetTitle);
  Bind(sc, "SetTitle", &ISubPlaylistContainerDBTemplateItem::SetTitle);
  Bind(sc, "GetArtist", &ISubPlaylistContainerDBTemplateItem::GetArtist);
  Bind(sc, "SetArtist", &ISubPlaylistContainerDBTemplateItem::SetArtist);
  Bind(sc, "GetItemType", &ISubPlaylistContainerDBTemplateItem::GetItemType);
  Bind(sc, "SetItemType", &ISubPlaylistContainerDBTemplateItem::SetItemType);
  // The region container has its own entries for title, artist and item type, pointing at its own
  // interface's members, although the container above has methods of the same names. A change to
  // one group does not reach the other.
  const std::string rc = "IRegionContainerDBTemplateItem";
  Bind(rc, "GetSubPlaylist", &IRegionContainerDBTemplateItem::GetSubPlaylist);
  Bind(rc, "SetSubPlaylist", &IRegionContainerDBTemplateItem::SetSubPlaylist);
  Bind(rc, "GetTitle", &IRegionContainerDBTemplateItem::GetTitle);
  Bind(rc, "SetTitle", &IRegionContainerDBTemplateItem::SetTitle);
  Bind(rc, "GetArtist", &IRegionContainerDBTemplateItem::GetArtist);
  Bind(rc, "SetArtist", &IRegionContainerDBTemplateItem::SetArtist);
  Bind(rc, "GetItemType", &IRegionContainerDBTemplateItem::GetItemType);
  Bind(rc, "SetItemType", &IRegionContainerDBTemplateItem::SetItemType);
  Bind(rc, "GetAutoFillMethod", &IRegionContainerDBTemplateItem::GetAutoFillMethod);
  Bind(rc, "SetAutoFillMethod", &IRegionContainerDBTemplateItem::SetAutoFillMethod);
  const std::string m = "IDBTemplateItemMetadata";
  Bind(m, "GetCalculatedDuration", &IDBTemplateItemMetadata::GetCalculatedDuration);
  Bind(m, "SetCalculatedDuration", &IDBTemplateItemMetadata::SetCalculatedDuration);
  Bind(m, "GetStatusFlags", &IDBTemplateItemMetadata::GetStatusFlags);
  Bind(m, "SetStatusFlags", &IDBTemplateItemMetadata::SetStatusFlags);
  // Items and metadata are reached through getters on the template, while the ID, name,
  // description and options can also be set.
  const std::string tp = "IDBTemplate";
  Bind(tp, "GetID", &IDBTemplate::GetID);
  Bind(tp, "SetID", &IDBTemplate::SetID);
  Bind(tp, "GetName", &IDBTemplate::GetName);
  Bind(tp, "SetName", &IDBTemplate::SetName);
  Bind(tp, "GetDescription", &IDBTemplate::GetDescription);
  Bind(tp, "SetDescription", &IDBTemplate::SetDescription);
  Bind(tp, "GetOptions", &IDBTemplate::GetOptions);
  Bind(tp, "SetOptions", &IDBTemplate::SetOptions);
  Bind(tp, "GetItem", &IDBTemplate::GetItem);
  Bind(tp, "GetMetadata", &IDBTemplate::GetMetadata);
  Bind("IDBMusicBlockConfigItem", "GetAttributes", &IDBMusicBlockConfigItem::GetAttributes);
  Bind("IDBMusicBlockConfig", "GetItem", &IDBMusicBlockConfig::GetItem);
  Bind("IDBTransitionRuleList", "GetItem", &IDBTransitionRuleList::GetItem);
  // Import settings, transition rules and block configuration are handed out as objects; only the
  // ID has a setter in this group.
  const std::string mt = "IDBMusicTemplate";
  Bind(mt, "GetID", &IDBMusicTemplate::GetID);
  Bind(mt, "SetID", &IDBMusicTemplate::SetID);
  Bind(mt, "GetImportSettings", &IDBMusicTemplate::GetImportSettings);
  Bind(mt, "GetTransitionRules", &IDBMusicTemplate::GetTransitionRules);
  Bind(mt, "GetBlockConfig", &IDBMusicTemplate::GetBlockConfig);
  Bind("IDBTransitionTemplate", "GetID", &IDBTransitionTemplate::GetID);
  Bind("IDBTransitionTemplate", "SetID", &IDBTransitionTemplate::SetID);
  Bind("IDBTransitionTemplate", "GetRules", &IDBTransitionTemplate::GetRules);
  // Needs code of its own because the list's items are typed as general serializable objects. The
  // item is cast to IDBTemplate for the script, and one that is no template turns into a null
  // reference. The index is passed on without a range check here, so a wrong one is the list's to
  // deal with.
  BindCode<ISerializableList>("IDBTemplateList", "GetItem", [](ISerializableList& list, script::NativeCall& c) {
    c.ReturnObject(Wrap(std::dynamic_pointer_cast<IDBTemplate>(list.GetSerializableListItem(int(c.Int(0))))));
  });
}

// The request record's fields in their declared order.
TDBRequest RequestOf(script::NativeCall& c, int i) {
  // A script record arrives as an array object with one value per field. The pointer may be null,
  // which the lambda below allows for.
  auto* fields = static_cast<const script::ArrObj*>(c.Arg(i).o);
  auto field = [fields](size_t n) -> script::Value {
    // A missing record or a short one gives an empty Value instead of reading past the end. With
    // four fields, field(3) is still the station, while field(4) to field(6) come back empty.
    return fields && n < fields->v.size() ? fields->v[n] : script::Value();
  };
  TDBRequest request;
  // The positions have to follow the record's declaration in the DBInterfaces unit: version,
  // method, document, station, permissions, parameters, upload document. Inserting a field there
  // means renumbering here, as nothing ties the two together by name.
  request.APIVersion = int(field(0).i);
  request.Method = QString::fromStdString(script::Str(field(1)));
  request.Document = QString::fromStdString(script::Str(field(2)));
  request.Station = QString::fromStdString(script::Str(field(3)));
  // The last three fields hold objects, so they are turned back into native references instead of
  // being read as text.
  request.Permissions = NativeOf<IDBPermissions>(field(4));
  request.Parameters = NativeOf<IStrings>(field(5));
  request.UploadDocument = NativeOf<IPersistentStorage>(field(6));
  return request;
}

// Only ProcessRequest needs code of its own, because its first argument is a script record that
// RequestOf has to rebuild as a TDBRequest. The other methods are bound directly to their members.
void RegisterBackends() {
  BindCode<IDBBackend>("IDBBackend", "ProcessRequest", [](IDBBackend& backend, script::NativeCall& c) {
    c.ReturnObject(Wrap(backend.ProcessRequest(RequestOf(c, 0), Unwrap<IProgressIndicator>(c, 1))));
  });
  Bind("IDBBackend", "ProcessRequest2", &IDBBackend::ProcessRequest2);
  Bind("IDBBackend", "IsConnectionAlive", &IDBBackend::IsConnectionAlive);
  Bind("IDBBackend", "GetPermissions", &IDBBackend::GetPermissions);
  Bind("IDBBackend", "GetCapabilities", &IDBBackend::GetCapabilities);
  Bind("ISQLDBBackend", "GetConnection", &ISQLDBBackend::GetConnection);
  Bind("ISQLDBBackend", "GetFilenamesForStorage", &ISQLDBBackend::GetFilenamesForStorage);
}

// Methods are bound directly where the member can be used as it is. Code stands in between where a
// script argument needs converting first: string list objects become lines through LinesOf, a time
// value becomes whole seconds, and a script stream becomes a Qt device. Reading the password has
// code of its own for another reason, its masking.
void RegisterConnections() {
  using C = TBaseDBConnection;
  const std::string i = "IDBConnection";
  Bind(i, "GetDBCapabilities", &C::GetDBCapabilities);
  Bind(i, "GetUser", &C::GetUser);
  Bind(i, "SetUser", &C::SetUser);
  // The script may use the password it reads; its error texts and log lines show "***" instead.
  BindCode<C>(i, "GetPassword", [](C& db, script::NativeCall& c) {
    // Kept in a local so that the text registered for masking is exactly the text the script
    // receives. Registering comes first, so the masking is in place before the script holds the
    // value.
    const QString password = db.GetPassword();
    RememberScriptSecret(password);
    c.ReturnString(password.toStdString());
  });
  Bind(i, "SetPassword", &C::SetPassword);
  Bind(i, "GetDatabaseID", &C::GetDatabaseID);
  Bind(i, "SetDatabaseID", &C::SetDatabaseID);
  Bind(i, "GetStation", &C::GetStation);
  Bind(i, "SetStation", &C::SetStation);
  Bind(i, "GetOptions", &C::GetOptions);
  Bind(i, "SetOptions", &C::SetOptions);
  Bind(i, "GetPlaylistCacheHours", &C::GetPlaylistCacheHours);
  Bind(i, "SetPlaylistCacheHours", &C::SetPlaylistCacheHours);
  Bind(i, "GetPlaylistCacheInterval", &C::GetPlaylistCacheInterval);
  Bind(i, "SetPlaylistCacheInterval", &C::SetPlaylistCacheInterval);
  Bind(i, "GetPermissions", &C::GetPermissions);
  Bind(i, "CreateBackend", &C::CreateBackend);
  Bind(i, "GetBackend", &C::GetBackend);
  Bind(i, "GetStations", &C::GetStations);
  Bind(i, "GetStorages", &C::GetStorages);
  Bind(i, "GetStorageLocation", &C::GetStorageLocation);
  Bind(i, "GetFolders", &C::GetFolders);
  Bind(i, "GetOverrideLocations", &C::GetOverrideLocations);
  // The script hands over an IStrings object while the connection takes plain lines, so LinesOf
  // stands between them. The matching getter needs no such step and is bound directly; the backup
  // and cache locations below follow the same pattern.
  BindCode<C>(i, "SetOverrideLocations",
              [](C& db, script::NativeCall& c) { db.SetOverrideLocations(LinesOf(Unwrap<IStrings>(c, 0))); });
  Bind(i, "GetBackupLocations", &C::GetBackupLocations);
  BindCode<C>(i, "SetBackupLocations",
              [](C& db, script::NativeCall& c) { db.SetBackupLocations(LinesOf(Unwrap<IStrings>(c, 0))); });
  Bind(i, "GetCacheLocations", &C::GetCacheLocations);
  BindCode<C>(i, "SetCacheLocations",
              [](C& db, script::NativeCall& c) { db.SetCacheLocations(LinesOf(Unwrap<IStrings>(c, 0))); });
  Bind(i, "GetPlaylistStandardAttributes", &C::GetPlaylistStandardAttributes);
  Bind(i, "AdvertisingModuleAvailable", &C::AdvertisingModuleAvailable);
  Bind(i, "AdjustSingleFilenameForward", &C::AdjustSingleFilenameForward);
  Bind(i, "AdjustSingleFilenameBackward", &C::AdjustSingleFilenameBackward);
  Bind(i, "DeserializePlaylistItem", &C::DeserializePlaylistItem);
  Bind(i, "ConnectWithLogin", &C::ConnectWithLogin);
  Bind(i, "CreatePlaylistItemEx", &C::CreatePlaylistItemEx);
  // The list of lines is argument 0, the flag 1 and the progress indicator 2. Only the list calls
  // for conversion, which is why the All variant below can be bound directly.
  BindCode<C>(i, "GetPlaylistItemDataMulti", [](C& db, script::NativeCall& c) {
    c.ReturnObject(Wrap(db.GetPlaylistItemDataMulti(LinesOf(Unwrap<IStrings>(c, 0)), c.Bool(1),
                                                    Unwrap<IProgressIndicator>(c, 2))));
  });
  Bind(i, "GetPlaylistItemDataAll", &C::GetPlaylistItemDataAll);
  // Same argument layout as GetPlaylistItemDataMulti, so a change to one of the two declarations
  // should be compared with the other.
  BindCode<C>(i, "CreatePlaylistItemMulti", [](C& db, script::NativeCall& c) {
    c.ReturnObject(Wrap(db.CreatePlaylistItemMulti(LinesOf(Unwrap<IStrings>(c, 0)), c.Bool(1),
                                                   Unwrap<IProgressIndicator>(c, 2))));
  });
  Bind(i, "CreatePlaylistItemAll", &C::CreatePlaylistItemAll);
  Bind(i, "SavePlaylistItemEx", &C::SavePlaylistItemEx);
  Bind(i, "UpdatePlaylistItems", &C::UpdatePlaylistItems);
  Bind(i, "DeleteItem", &C::DeleteItem);
  Bind(i, "DeleteItemByID", &C::DeleteItemByID);
  Bind(i, "GetPlaylistEx", &C::GetPlaylistEx);
  Bind(i, "SavePlaylistEx", &C::SavePlaylistEx);
  Bind(i, "SavePlaylist", &C::SavePlaylist);
  Bind(i, "GetPlaylistAttributes", &C::GetPlaylistAttributes);
  Bind(i, "SavePlaylistAttributes", &C::SavePlaylistAttributes);
  Bind(i, "GetPlaylistVersionInfo", &C::GetPlaylistVersionInfo);
  Bind(i, "LoadTemplate", &C::LoadTemplate);
  Bind(i, "LoadMusicTemplate", &C::LoadMusicTemplate);
  // The target duration is a time value (seconds, with fractions) for scripts.
  BindCode<C>(i, "GeneratePlaylist", [](C& db, script::NativeCall& c) {
    // The connection takes whole seconds. Rounding goes to the nearest one, halves away from zero:
    // 180.4 gives 180 and 180.5 gives 181. A bare cast would cut 179.9999 down to 179.
    c.ReturnObject(Wrap(db.GeneratePlaylist(Q(c, 0), Q(c, 1), int(std::lround(c.Float(2))))));
  });
  Bind(i, "GetConfigValue", &C::GetConfigValue);
  Bind(i, "SetConfigValue", &C::SetConfigValue);
  Bind(i, "GetStationConfigValue", &C::GetStationConfigValue);
  Bind(i, "SetStationConfigValue", &C::SetStationConfigValue);
  // Arguments 0 to 2 are texts, 3 the list turned into lines, 4 the document to upload and 5 the
  // progress indicator.
  BindCode<C>(i, "ProcessRequestForStation", [](C& db, script::NativeCall& c) {
    c.ReturnObject(Wrap(db.ProcessRequestForStation(Q(c, 0), Q(c, 1), Q(c, 2), LinesOf(Unwrap<IStrings>(c, 3)),
                                                    Unwrap<IPersistentStorage>(c, 4), Unwrap<IProgressIndicator>(c, 5))));
  });
  // One text fewer than the station variant above, so the list, the document and the progress
  // indicator each sit one position lower, at 2, 3 and 4.
  BindCode<C>(i, "ProcessRequest", [](C& db, script::NativeCall& c) {
    c.ReturnObject(Wrap(db.ProcessRequest(Q(c, 0), Q(c, 1), LinesOf(Unwrap<IStrings>(c, 2)),
                                          Unwrap<IPersistentStorage>(c, 3), Unwrap<IProgressIndicator>(c, 4))));
  });
  Bind(i, "UploadFile", &C::UploadFile);
  // The stream's bytes from its position on (iLength of them, all when 0); its position moves
  // past them as a read would move it.
  BindCode<C>(i, "UploadFileFromStream", [](C& db, script::NativeCall& c) {
    // The cast gives null both for a missing object and for one that is not a script stream, and
    // either ends in the error below before the stream is touched.
    auto stream = std::dynamic_pointer_cast<script::ScriptStream>(c.Object(0));
    if (!stream) throw script::NativeError{"Null Pointer Exception"};
    // A negative length counts like 0 and means the rest of the stream. With a size of 1000 and a
    // position of 200, iLength 0 asks for 800 bytes and iLength 300 for 300.
    const int64_t length = c.Int(1) > 0 ? c.Int(1) : stream->Size() - stream->Position();
    // The whole part is read into memory before the upload begins. The call below passes
    // bytes.size(), the amount really read, and not the length asked for.
    QByteArray bytes = QByteArray::fromStdString(stream->Read(length));
    // QBuffer works on the array it is given and keeps no copy, so bytes has to outlive it. Both
    // are locals: the connection may read from the buffer only until the call returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Arguments 3 to 6 are texts passed on in the script's order. The policy in 7 arrives as a
    // number and is cast unchanged, so the script's enumeration has to list its values in the
    // order of TDBOverwritePolicy.
    c.ReturnObject(Wrap(db.UploadFileFromStream(buffer, bytes.size(), Unwrap<IFilePlaylistItem>(c, 2), Q(c, 3),
                                                Q(c, 4), Q(c, 5), Q(c, 6),
                                                static_cast<TDBOverwritePolicy>(c.Int(7)),
                                                Unwrap<IProgressIndicator>(c, 8))));
  });
  Bind(i, "DeleteFile", &C::DeleteFile);
  Bind(i, "GetFolderContent", &C::GetFolderContent);
  Bind(i, "CreateFolder", &C::CreateFolder);
  Bind(i, "AddItemToFolder", &C::AddItemToFolder);

  // The member comes from ILocalDBConnection, while the name itself is registered for
  // TBaseLocalDBConnection.
  Bind("ILocalDBConnection", "GetFilenamesForStorage", &ILocalDBConnection::GetFilenamesForStorage);
  // Bound once under the common name; the entries for the single database systems get no methods
  // of their own in these tables.
  Bind("IDBConnectionPro", "GetHost", &TDBConnectionPro::GetHost);
  Bind("IDBConnectionPro", "SetHost", &TDBConnectionPro::SetHost);
  Bind("IDBConnectionPro", "GetDatabase", &TDBConnectionPro::GetDatabase);
  Bind("IDBConnectionPro", "SetDatabase", &TDBConnectionPro::SetDatabase);
  // The file-based connection has a filename and a synchronous mode where the server connections
  // have host and database.
  Bind("IDBConnectionLite", "GetFilename", &TDBConnectionLite::GetFilename);
  Bind("IDBConnectionLite", "SetFilename", &TDBConnectionLite::SetFilename);
  Bind("IDBConnectionLite", "GetSynchronousMode", &TDBConnectionLite::GetSynchronousMode);
  Bind("IDBConnectionLite", "SetSynchronousMode", &TDBConnectionLite::SetSynchronousMode);
}

// Gathers the smaller groups: the import and export filters, the action that generates playlists,
// and the import settings. All but LoadForFolder are bound directly to their members.
void RegisterFiltersActionsAndImports() {
  Bind("IDBImporter", "ImportFile", &IDBImporter::ImportFile);
  Bind("IDBExporter", "ExportAll", &IDBExporter::ExportAll);
  Bind("IDBExporter", "ExportIDs", &IDBExporter::ExportIDs);
  using A = TDBGeneratePlaylistsAction;
  Bind("IDBGeneratePlaylistsAction", "GetHours", &A::GetHours);
  Bind("IDBGeneratePlaylistsAction", "SetHours", &A::SetHours);
  Bind("IDBGeneratePlaylistsAction", "GetIncludeCurrent", &A::GetIncludeCurrent);
  Bind("IDBGeneratePlaylistsAction", "SetIncludeCurrent", &A::SetIncludeCurrent);
  Bind("IDBGeneratePlaylistsAction", "GetOverwrite", &A::GetOverwrite);
  Bind("IDBGeneratePlaylistsAction", "SetOverwrite", &A::SetOverwrite);
  using S = IDBImportSettings;
  const std::string s = "IDBImportSettings";
  Bind(s, "GetStorage", &S::GetStorage);
  Bind(s, "SetStorage", &S::SetStorage);
  Bind(s, "GetStorageSubfolder", &S::GetStorageSubfolder);
  Bind(s, "SetStorageSubfolder", &S::SetStorageSubfolder);
  Bind(s, "GetItemType", &S::GetItemType);
  Bind(s, "SetItemType", &S::SetItemType);
  Bind(s, "GetOverwritePolicy", &S::GetOverwritePolicy);
  Bind(s, "SetOverwritePolicy", &S::SetOverwritePolicy);
  Bind(s, "GetTranscodeCondition", &S::GetTranscodeCondition);
  Bind(s, "SetTranscodeCondition", &S::SetTranscodeCondition);
  // The transcode settings are handed out as an object and have no setter here, unlike the
  // condition before them and the import tasks after them.
  Bind(s, "GetTranscodeSettings", &S::GetTranscodeSettings);
  Bind(s, "GetImportTasks", &S::GetImportTasks);
  Bind(s, "SetImportTasks", &S::SetImportTasks);
  // Needs code of its own because the member takes the connection by reference, whereas a script
  // passes an object that may be null.
  BindCode<S>(s, "LoadForFolder", [](S& settings, script::NativeCall& c) {
    auto database = Unwrap<IMusicDBConnection>(c, 0);
    // Checked before the dereference below. Unwrap also has to find IMusicDBConnection on the
    // object, not just the IDBConnection the script sees.
    if (!database) throw script::NativeError{"Null Pointer Exception"};
    settings.LoadForFolder(*database, Q(c, 1));
  });
}

}  // namespace dbtables

// The interface names are registered first, and the later steps then attach methods to them. A new
// interface therefore needs an entry in RegisterDBInterfaces as well as its Bind calls in one of
// the other functions.
void RegisterDBApiTables() {
  using namespace dbtables;
  RegisterDBInterfaces();
  RegisterPermissionsAndTemplates();
  RegisterBackends();
  RegisterConnections();
  RegisterFiltersActionsAndImports();
}

}  // namespace velora::scripting
