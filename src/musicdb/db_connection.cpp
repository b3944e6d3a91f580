/*
 * Connects the program to a music database: operations become requests of method, path, parameters
 * and document, go through the current backend, and the answers become items, playlists or lists.
 * File names travel in the form "/storages/<id>/files/<path>" and are translated to local
 * locations on the way in and back on the way out. Connecting fills the stations, storage
 * locations and permissions that later operations read under the object's lock. A background
 * thread can keep hour playlists in cache files, which GetPlaylist falls back on when a request
 * fails, and logger messages become play log entries.
 */
#include "musicdb/db_connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>

#include "application/crash_report.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/redaction.h"
#include "application/standard_attributes.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/document_files.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "framework/xml_document.h"
#include "model/container_items.h"
#include "model/database_actions.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "model/playlist_item.h"
#include "model/playout_instance.h"
#include "musicdb/db_generator.h"
#include "musicdb/db_templates.h"

namespace velora {

namespace {

// An empty folder stays empty instead of becoming "/", so a storage without a location does not
// turn into the root folder. "music" becomes "music/", and "music/" stays as it is.
QString WithDelimiter(const QString& folder) {
  return folder.isEmpty() || folder.endsWith(u'/') ? folder : folder + u'/';
}

// "/storages/<id>/files/<path>"
const QRegularExpression& StorageFormPattern() {
  // The lazy first group ends the ID at the first "/files/" after at least one character, so
  // "/storages/3/files/a/files/b" gives "3" and "a/files/b".
  static const QRegularExpression pattern(QStringLiteral("^/storages/(\\S+?)/files/(.*)$"));
  return pattern;
}

// "/storages/<id>/files/<path>" split into the storage's ID and the path; false for any other
// name. Every file item of a library passes here on each read, so the names this program writes
// (an ID of digits, a path without line breaks) are split by a plain scan; any other name is left
// to the pattern, which decides it as it always did.
bool SplitStorageForm(const QString& name, QString& id, QString& rest) {
  static const QString prefix = QStringLiteral("/storages/"), marker = QStringLiteral("/files/");
  if (!name.startsWith(prefix)) return false;
  // The search starts one character past the prefix, so that an empty ID is not accepted, as in
  // the pattern. For "/storages/12/files/a/b.mp3" the marker is found at 12, which gives the ID
  // "12" and the path "a/b.mp3".
  const qsizetype at = name.indexOf(marker, prefix.size() + 1);
  if (at > 0) {
    const QStringView idView = QStringView(name).mid(prefix.size(), at - prefix.size());
    const QStringView restView = QStringView(name).mid(at + marker.size());
    const bool digits = std::all_of(idView.begin(), idView.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    // Around line breaks the "." and "$" of the pattern have rules of their own, so a path with
    // such a character is left to it. The test is wider than needed and also sends other control
    // characters, such as a tab, the slower way.
    const bool oneLine = std::none_of(restView.begin(), restView.end(), [](QChar c) {
      return c.unicode() < 0x20 || c.unicode() == 0x85 || c.unicode() == 0x2028 || c.unicode() == 0x2029;
    });
    if (digits && oneLine) {
      id = idView.toString();
      rest = restView.toString();
      return true;
    }
  }
  const QRegularExpressionMatch m = StorageFormPattern().match(name);
  if (!m.hasMatch()) return false;
  id = m.captured(1);
  rest = m.captured(2);
  return true;
}

// Whether a segment of the path between slashes is "..".
bool HasParentSegment(QStringView path) {
  // The bound includes size() so that the empty segment after a trailing slash is visited and ends
  // the loop. "a/../b" is split into "a", ".." and "b" and gives true; "a..b" and "..." give
  // false, because the whole segment has to be two dots.
  for (qsizetype start = 0; start <= path.size();) {
    qsizetype end = path.indexOf(u'/', start);
    if (end < 0) end = path.size();
    if (end - start == 2 && path[start] == u'.' && path[start + 1] == u'.') return true;
    start = end + 1;
  }
  return false;
}

// Minutes and seconds of the slot do not enter the path. Year 2000, month 3, day 5, 07:30 with
// sub-playlist 0 gives "/playlists/2000/03/05/07/0".
QString SlotPath(TDateTime iSlot, int iSubPlaylist) {
  const TDateTimeFields f = DecodeDateTime(iSlot);
  return QString::asprintf("/playlists/%.4d/%.2d/%.2d/%.2d/%d", f.Year, f.Month, f.Day, f.Hour,
                           iSubPlaylist);
}

// Unlike SlotPath this keeps minutes and seconds; the text carries no time zone.
QString SlotText(TDateTime iSlot) {
  const TDateTimeFields f = DecodeDateTime(iSlot);
  return QString::asprintf("%.04d-%.02d-%.02dT%.02d:%.02d:%.02d", f.Year, f.Month, f.Day, f.Hour,
                           f.Minute, f.Second);
}

// SavePlaylistItemEx rewrites file names and database IDs on this clone, which leaves the caller's
// item as it was.
Ref<IPlaylistItem> CloneItem(const Ref<IPlaylistItem>& iItem) {
  return std::dynamic_pointer_cast<IPlaylistItem>(iItem->Clone());
}

}  // namespace

TBaseDBConnection::TBaseDBConnection(Ref<IInstanceData> instance)
    : TBaseDatabase(std::move(instance)) {}

TBaseDBConnection::~TBaseDBConnection() {
  ShutDownDatabase();
  // Takes back the handle registered in AfterConstruction, so that the logger does not keep an
  // observer whose connection is gone. An empty handle means that nothing was registered.
  if (fLoggerObserved)
    if (auto services = std::dynamic_pointer_cast<IInstanceServices>(GetInstance()))
      if (Ref<ILogger> logger = services->GetLogger()) logger->RemoveObserver(fLoggerObserved);
}

// The description is built once, on the first call, on top of the base class's; it sets the XML
// node name and adds no fields.
const TPersistentClass& TBaseDBConnection::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseDBConnection>(
      &TBaseDatabase::PersistentClass(),
      [](TFieldTable<TBaseDBConnection>& f) { f.XMLNodeName(QStringLiteral("DBConnection")); });
  return cls;
}

void TBaseDBConnection::StopWorkerThreads() {
  // The cache thread reads the connection's settings and state through its virtual operations:
  // it ends before the kind's own destructor has run further.
  if (fPlaylistCacheThread) {
    // Joined before the pointer is cleared, because CachePlaylists reads fPlaylistCacheThread
    // while the thread is still running.
    fPlaylistCacheThread->Join();
    fPlaylistCacheThread.reset();
  }
}

void TBaseDBConnection::AfterConstruction() {
  // Backend and permissions are filled before the base class continues, since IsConnectionAlive
  // and GetPermissions use them without a null check.
  fBackend = CreateObject<TDisconnectedDBBackend>(GetInstance(), TDBBackendOptions{});
  fCachedPermissions = fBackend->GetPermissions();
  TBaseDatabase::AfterConstruction();
  fPlaylistStandardAttributes = NewStandardAttributeList();
  fAdvertisingModuleAvailable = bool(GetModule<IAdvertisingModule>(GetInstance(), false));
  if (GetDBCapabilities().Contains(TDBCapability::dbcPlaylistCaching)) {
    // The thread only polls: PlaylistCacheDue decides from the current settings and the time of
    // the last pass, so a changed interval or number of hours takes effect at a later turn without
    // a restart of the thread.
    fPlaylistCacheThread = std::make_unique<TSimpleThread>(
        true,
        [this](TThreadControl& thread) {
          while (!thread.Terminated()) {
            const TDateTime now = LocalNow();
            if (PlaylistCacheDue(now)) CachePlaylists(now);
            thread.WaitForEvent(10000);
          }
        },
        QStringLiteral("PlaylistCacheThread"));
    fPlaylistCacheThread->Start();
  }
  // Play logging hears the logger's item messages.
  if (auto services = std::dynamic_pointer_cast<IInstanceServices>(GetInstance()))
    if (Ref<ILogger> logger = services->GetLogger()) {
      // The handle is kept because the destructor has to remove exactly this one.
      fLoggerObserved = GetMessageHandle();
      logger->AddObserver(fLoggerObserved);
    }
}

// ---------------------------------------------------------------------------------------------
// Settings

QString TBaseDBConnection::GetUniqueID() {
  // Items carry this text as their database. Saving, deleting and play logging compare against it
  // to tell items of this database from foreign ones, so its form must stay the same for items
  // already marked with it.
  return QStringLiteral("VeloraDB:%1").arg(GetDatabaseID());
}
QString TBaseDBConnection::GetDefaultCaption() { return Tr("Database"); }
QString TBaseDBConnection::GetDatabaseID() { return GetLocked(fDatabaseID); }
void TBaseDBConnection::SetDatabaseID(const QString& iValue) {
  SetLocked(fDatabaseID, iValue, cdCOGeneral);
}
QString TBaseDBConnection::GetStation() { return GetLocked(fStation); }
void TBaseDBConnection::SetStation(const QString& iValue) {
  SetLocked(fStation, iValue, cdCOGeneral);
}
QString TBaseDBConnection::GetUser() { return GetLocked(fUser); }
// DoConnect hands user and password to CreateBackend; a backend that already exists was made with
// the earlier values. The change is reported as cdDBCredentials, not as a general one.
void TBaseDBConnection::SetUser(const QString& iValue) {
  SetLocked(fUser, iValue, cdDBCredentials);
}
QString TBaseDBConnection::GetPassword() { return GetLocked(fPassword); }
void TBaseDBConnection::SetPassword(const QString& iValue) {
  SetLocked(fPassword, iValue, cdDBCredentials);
}
TDBOptions TBaseDBConnection::GetOptions() { return GetLocked(fOptions); }
void TBaseDBConnection::SetOptions(TDBOptions iValue) { SetLocked(fOptions, iValue, cdDBOptions); }
int TBaseDBConnection::GetPlaylistCacheHours() { return GetLocked(fPlaylistCacheHours); }
void TBaseDBConnection::SetPlaylistCacheHours(int iValue) {
  SetLocked(fPlaylistCacheHours, iValue, cdCOGeneral);
}
int TBaseDBConnection::GetPlaylistCacheInterval() { return GetLocked(fPlaylistCacheInterval); }
void TBaseDBConnection::SetPlaylistCacheInterval(int iValue) {
  SetLocked(fPlaylistCacheInterval, iValue, cdCOGeneral);
}
TDBUserLevel TBaseDBConnection::GetLimitUserLevel() { return GetLocked(fLimitUserLevel); }
// The limit is worked into fCachedPermissions by VerifyConnection, not here.
void TBaseDBConnection::SetLimitUserLevel(TDBUserLevel iValue) {
  SetLocked(fLimitUserLevel, iValue, cdCOGeneral);
}
// The flag is read when VerifyConnection builds the storage locations; locations already built are
// not touched here.
void TBaseDBConnection::SetUseDBUrls(bool iValue) { SetLocked(fUseDBUrls, iValue, cdCOGeneral); }

namespace {
// Turns lines "id=folder" into a map. The first "=" separates, so "3=/mnt/a=b" gives the folder
// "/mnt/a=b" for storage 3. Lines without "=" or with nothing before it are dropped, and of two
// lines with the same ID the later one wins.
std::map<QString, QString> LocationLines(const QStringList& iLines) {
  std::map<QString, QString> map;
  for (const QString& line : iLines) {
    const int eq = line.indexOf(u'=');
    if (eq > 0) map[line.left(eq)] = line.mid(eq + 1);
  }
  return map;
}
}  // namespace

void TBaseDBConnection::SetOverrideLocations(const QStringList& iLines) {
  // A connection without this capability ignores the call; DoGetConfig and DoSetConfig apply the
  // same condition to the StorageLocation entries.
  if (!GetDBCapabilities().Contains(TDBCapability::dbcStorageRedirection)) return;
  SetLocked(fOverrideLocations, LocationLines(iLines), cdCOGeneral);
}
void TBaseDBConnection::SetBackupLocations(const QStringList& iLines) {
  SetLocked(fBackupLocations, LocationLines(iLines), cdCOGeneral);
}
void TBaseDBConnection::SetCacheLocations(const QStringList& iLines) {
  SetLocked(fCacheLocations, LocationLines(iLines), cdCOGeneral);
}

namespace {
// The inverse of LocationLines. The lines come in the map's order, which is that of texts and not
// of numbers: "10" stands before "2".
Ref<IStrings> MapLines(const std::map<QString, QString>& iMap) {
  Ref<IStrings> list = TStringsAdapter::Create();
  for (const auto& [id, value] : iMap) list->Add(id + u'=' + value);
  return list;
}
}  // namespace

Ref<IStrings> TBaseDBConnection::GetOverrideLocations() {
  TReadScope read(*this);
  return MapLines(fOverrideLocations);
}
Ref<IStrings> TBaseDBConnection::GetBackupLocations() {
  TReadScope read(*this);
  return MapLines(fBackupLocations);
}
Ref<IStrings> TBaseDBConnection::GetCacheLocations() {
  TReadScope read(*this);
  return MapLines(fCacheLocations);
}
Ref<IStandardAttributeList> TBaseDBConnection::GetPlaylistStandardAttributes() {
  // The list itself is handed out, not a copy; VerifyConnection loads the server's attributes into
  // the same object.
  return fPlaylistStandardAttributes;
}

// Adds the connection's settings to those of the base class. The capability checks match the ones
// in DoSetConfig, so an entry written here is also read there; a change to one needs the same
// change in the other.
Ref<IConfigValues> TBaseDBConnection::DoGetConfig() {
  Ref<IConfigValues> values = TBaseDatabase::DoGetConfig();
  const TDBCapabilities capabilities = GetDBCapabilities();
  values->WriteString(QStringLiteral("DatabaseID"), fDatabaseID);
  values->WriteString(QStringLiteral("Station"), fStation);
  const TEnumInfo& options = DescribeEnum(TDBOption{});
  // One on/off entry per option, under the option's enum key. The cast from the loop index needs
  // the values of TDBOption to run from 0 without gaps.
  for (int i = 0; i < options.Count(); ++i)
    values->WriteOnOff(options.Key(i), fOptions.Contains(TDBOption(i)));
  // The unlimited level is not written, and DoSetConfig reads a missing entry as ulAdmin, so the
  // two agree.
  if (fLimitUserLevel != TDBUserLevel::ulAdmin)
    values->WriteString(QStringLiteral("LimitUserLevel"),
                        DescribeEnum(TDBUserLevel{}).Key(int(fLimitUserLevel)));
  if (capabilities.Contains(TDBCapability::dbcLoginCredentials)) {
    values->WriteString(QStringLiteral("User"), fUser);
    values->WritePassword(QStringLiteral("Password"), fPassword);
  }
  if (capabilities.Contains(TDBCapability::dbcPlaylistCaching)) {
    values->WriteInteger(QStringLiteral("PlaylistCacheInterval"), fPlaylistCacheInterval);
    values->WriteInteger(QStringLiteral("PlaylistCacheHours"), fPlaylistCacheHours);
  }
  if (capabilities.Contains(TDBCapability::dbcStorageRedirection))
    for (const auto& [id, folder] : fOverrideLocations)
      values->WriteString(QStringLiteral("StorageLocation") + id, folder);
  for (const auto& [id, folder] : fBackupLocations)
    values->WriteString(QStringLiteral("BackupStorageLocation") + id, folder);
  for (const auto& [id, folder] : fCacheLocations)
    values->WriteString(QStringLiteral("CacheStorageLocation") + id, folder);
  return values;
}

// For most settings here the current value is passed as the default, so a missing entry leaves it
// unchanged. The exceptions are LimitUserLevel, which goes back to ulAdmin, and the three location
// maps, which are rebuilt from the entries present.
void TBaseDBConnection::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseDatabase::DoSetConfig(config);
  const TDBCapabilities capabilities = GetDBCapabilities();
  SetDatabaseID(config->ReadString(QStringLiteral("DatabaseID"), fDatabaseID));
  SetStation(config->ReadString(QStringLiteral("Station"), fStation));
  const TEnumInfo& options = DescribeEnum(TDBOption{});
  // The options are worked out in a local set and stored by one call, so that no other thread sees
  // them half read and one change is reported instead of one per option.
  TDBOptions set = fOptions;
  for (int i = 0; i < options.Count(); ++i) {
    if (config->ReadOnOff(options.Key(i), set.Contains(TDBOption(i))))
      set.Include(TDBOption(i));
    else
      set = set - TDBOptions{TDBOption(i)};
  }
  SetOptions(set);
  // A missing or unknown key means ulAdmin, that is, no limit. The level is assigned again after a
  // failed lookup because it was passed as the output and its content is not relied on then.
  int level = int(TDBUserLevel::ulAdmin);
  if (!DescribeEnum(TDBUserLevel{})
           .TryKeyToOrdinal(config->ReadString(QStringLiteral("LimitUserLevel"), {}), level))
    level = int(TDBUserLevel::ulAdmin);
  SetLimitUserLevel(TDBUserLevel(level));
  if (capabilities.Contains(TDBCapability::dbcLoginCredentials)) {
    SetUser(config->ReadString(QStringLiteral("User"), fUser));
    SetPassword(config->ReadPassword(QStringLiteral("Password"), fPassword));
  }
  if (capabilities.Contains(TDBCapability::dbcPlaylistCaching)) {
    SetPlaylistCacheInterval(
        config->ReadInteger(QStringLiteral("PlaylistCacheInterval"), fPlaylistCacheInterval));
    SetPlaylistCacheHours(
        config->ReadInteger(QStringLiteral("PlaylistCacheHours"), fPlaylistCacheHours));
  }
  // The entries are collected in new maps that replace the old ones as a whole, so a location
  // removed from the configuration disappears here too. The patterns are anchored, which keeps
  // "BackupStorageLocation3" from being taken for a "StorageLocation3"; the digits become the
  // storage's ID.
  std::map<QString, QString> overrides, backups, caches;
  static const QRegularExpression storageKey(QStringLiteral("^StorageLocation(\\d+)$"));
  static const QRegularExpression backupKey(QStringLiteral("^BackupStorageLocation(\\d+)$"));
  static const QRegularExpression cacheKey(QStringLiteral("^CacheStorageLocation(\\d+)$"));
  for (int i = 0; i < config->GetCount(); ++i) {
    const QString name = config->GetName(i), value = config->GetValueFromIndex(i);
    if (auto m = storageKey.match(name);
        m.hasMatch() && capabilities.Contains(TDBCapability::dbcStorageRedirection))
      overrides[m.captured(1)] = value;
    else if (auto b = backupKey.match(name); b.hasMatch())
      backups[b.captured(1)] = value;
    else if (auto c = cacheKey.match(name); c.hasMatch())
      caches[c.captured(1)] = value;
  }
  SetLocked(fOverrideLocations, overrides, cdCOGeneral);
  SetLocked(fBackupLocations, backups, cdCOGeneral);
  SetLocked(fCacheLocations, caches, cdCOGeneral);
}

// ---------------------------------------------------------------------------------------------
// Connecting

bool TBaseDBConnection::IsConnectionAlive() { return fBackend->IsConnectionAlive(); }

void TBaseDBConnection::DoConnect() { ConnectWith(fUser, fPassword); }

// The state becomes connected before the check, because VerifyConnection sends its questions
// through ProcessRequest, which runs CheckConnected first. If the check throws, state and backend
// are put back before the error goes on to the caller.
void TBaseDBConnection::ConnectWith(const QString& iUser, const QString& iPassword) {
  fBackend = CreateBackend(iUser, iPassword);
  SetState(TDatabaseState::dsConnected);
  try {
    VerifyConnection();
  } catch (...) {
    SetState(TDatabaseState::dsDisconnected);
    fBackend = CreateObject<TDisconnectedDBBackend>(GetInstance(), TDBBackendOptions{});
    throw;
  }
}

// Connects with the given login and leaves fUser and fPassword alone. A failure is kept as text in
// fErrorMessage and still reaches the caller; the connected message is posted once the check has
// passed.
void TBaseDBConnection::ConnectWithLogin(const QString& iUser, const QString& iPassword) {
  TUpdateScope update(*this);
  try {
    ConnectWith(iUser, iPassword);
  } catch (const std::exception& e) {
    fErrorMessage = DatabaseErrorText(e);
    // CreateBackend can throw before ConnectWith reaches its own try block, so the state is set
    // here as well.
    SetState(TDatabaseState::dsDisconnected);
    throw;
  }
  PostChangeMessage(kDatabaseConnectedMessage);
}

// A new disconnected backend takes the place of the old one, so fBackend stays usable without null
// checks, and the login's permissions go with it. A request under way holds its own reference to
// the old backend.
void TBaseDBConnection::DoDisconnect() {
  fBackend = CreateObject<TDisconnectedDBBackend>(GetInstance(), TDBBackendOptions{});
  fCachedPermissions = fBackend->GetPermissions();
}

// Checks that the server holds the configured database and knows the configured station, and fills
// permissions, stations, storages and attribute lists on the way. The database ID is compared
// first, so that nothing is taken over from a different database. Failures are thrown, and
// ConnectWith undoes the connection.
void TBaseDBConnection::VerifyConnection() {
  // This request still carries the permissions cached before connecting, as those of the new
  // backend are stored further down.
  Ref<IPersistentObject> config =
      ProcessRequest(QStringLiteral("GET"), QStringLiteral("/config"), {}, nullptr, nullptr)
          ->AsObject();
  const QString dbid = config->FindString(QStringLiteral("dbid"), {});
  // An answer without "dbid" counts as an empty ID and matches only an empty setting.
  if (dbid != fDatabaseID)
    throw EMessage(
        FillS(Tr("Database ID does not match. Expected: %s. Found: %s"), {fDatabaseID, dbid}));

  Ref<IDBPermissions> permissions = fBackend->GetPermissions();
  // The lower of the login's level and the configured limit applies. This relies on the values of
  // TDBUserLevel rising with the rights: a limit of ulManager then brings an ulAdmin login down to
  // ulManager and leaves an ulReadOnly login alone.
  if (int(fLimitUserLevel) < int(permissions->GetUserLevel()))
    permissions->SetUserLevel(fLimitUserLevel);
  fCachedPermissions = permissions;

  // Cleared first, because connecting a second time would otherwise append the same stations
  // again; the storage lists below are cleared for the same reason.
  fStations.clear();
  bool stationFound = false;
  Ref<IPersistentArray> stations =
      ProcessRequest(QStringLiteral("GET"), QStringLiteral("/stations"), {}, nullptr, nullptr)
          ->AsArray();
  for (int i = 0; i < stations->GetCount(); ++i) {
    Ref<IPersistentObject> station = stations->GetItem(i)->AsObject();
    const QString id = station->FindString(QStringLiteral("ID"), {});
    fStations.emplace_back(id, station->FindString(QStringLiteral("Name"), {}));
    stationFound |= id == fStation;
  }
  if (!stationFound)
    throw EMessage(FillS(Tr("Invalid station ID: %s. Please check configuration."), {fStation}));

  fStorages.clear();
  fStorageLocations.clear();
  Ref<IPersistentArray> storages =
      ProcessRequest(QStringLiteral("GET"), QStringLiteral("/storages"), {}, nullptr, nullptr)
          ->AsArray();
  for (int i = 0; i < storages->GetCount(); ++i) {
    Ref<IPersistentObject> storage = storages->GetItem(i)->AsObject();
    Ref<IPersistentStorage> idValue;
    // A storage without an ID is left out, since no file name or configured location could refer
    // to it.
    if (!storage->TryGetValue(QStringLiteral("ID"), idValue)) continue;
    const QString id = storage->FindString(QStringLiteral("ID"), {});
    // A configured override comes first, then the "dbserver:" form, then the server's default
    // folder; an empty override counts as none. Storage 3 of database "main" gives
    // "dbserver:main:3:" in the second case, where the colon and not a slash separates the path
    // that follows.
    QString location;
    if (auto o = fOverrideLocations.find(id); o != fOverrideLocations.end() && !o->second.isEmpty())
      location = WithDelimiter(o->second);
    else if (fUseDBUrls)
      location = QStringLiteral("dbserver:%1:%2:").arg(fDatabaseID, id);
    else
      location = WithDelimiter(storage->FindString(QStringLiteral("DefaultLocation"), {}));
    fStorages.emplace_back(id, storage->FindString(QStringLiteral("Name"), {}));
    fStorageLocations.emplace_back(id, location);
  }

  LoadAttributeList(GetStandardAttributes(), QStringLiteral("StandardAttributes"),
                    config->FindString(QStringLiteral("StandardAttributes"), {}));
  LoadAttributeList(fPlaylistStandardAttributes, QStringLiteral("PlaylistAttributes"),
                    config->FindString(QStringLiteral("PlaylistAttributes"), {}));
}

// An empty text leaves the list as it is. A text that does not parse is logged and passed over, so
// that it does not keep the connection from being made.
void TBaseDBConnection::LoadAttributeList(const Ref<IStandardAttributeList>& iList,
                                          const QString& iKey, const QString& iXML) {
  if (!iList || iXML.isEmpty()) return;
  Ref<ISXMLDocument> document;
  try {
    document = CreateXMLDocFromXML(iXML);
  } catch (const std::exception& e) {
    LogSystem(lcError,
              FillS(Tr("%s: %s: %s"), {GetCaption(), iKey, DatabaseErrorText(e)}));
    return;
  }
  iList->LoadFromXML(document->GetDocumentElement());
}

// ---------------------------------------------------------------------------------------------
// Requests

Ref<IPersistentStorage> TBaseDBConnection::ProcessRequestForStation(
    const QString& iStation, const QString& iMethod, const QString& iPath,
    const QStringList& iParameters, const Ref<IPersistentStorage>& iDocument,
    const Ref<IProgressIndicator>& iProgress) {
  // Backend and permissions are taken under the read lock, but the request runs after this scope
  // has released it, so a slow answer does not make this method block writers. The local reference
  // keeps the backend alive if DoDisconnect replaces it meanwhile.
  Ref<IDBBackend> backend;
  TDBRequest request;
  {
    TReadScope read(*this);
    CheckConnected();
    backend = fBackend;
    // The request carries the connection's own permissions, so that the backend honours the
    // installation's limit as well as the login's grants.
    request.Permissions = std::dynamic_pointer_cast<IDBPermissions>(fCachedPermissions->Clone());
  }
  request.APIVersion = 1;
  request.Method = iMethod;
  request.Document = iPath;
  request.Station = iStation;
  request.UploadDocument = iDocument;
  request.Parameters = TStringsAdapter::Create();
  for (const QString& p : iParameters) request.Parameters->Add(p);
  return backend->ProcessRequest(request, iProgress);
}

Ref<IPersistentStorage> TBaseDBConnection::ProcessRequest(
    const QString& iMethod, const QString& iPath, const QStringList& iParameters,
    const Ref<IPersistentStorage>& iDocument, const Ref<IProgressIndicator>& iProgress) {
  return ProcessRequestForStation(GetStation(), iMethod, iPath, iParameters, iDocument, iProgress);
}

Ref<IDBPermissions> TBaseDBConnection::GetPermissions() {
  TReadScope read(*this);
  // Cloned under the lock, so that a caller may change its copy without touching the permissions
  // that requests are sent with.
  return std::dynamic_pointer_cast<IDBPermissions>(fCachedPermissions->Clone());
}

namespace {
// Unlike MapLines this keeps the order of the pairs, which for stations and storages is the order
// of the server's answer.
Ref<IStrings> PairLines(const std::vector<std::pair<QString, QString>>& pairs) {
  Ref<IStrings> list = TStringsAdapter::Create();
  for (const auto& [id, value] : pairs) list->Add(id + u'=' + value);
  return list;
}
}  // namespace

Ref<IStrings> TBaseDBConnection::GetStations() {
  TReadScope read(*this);
  return PairLines(fStations);
}

Ref<IStrings> TBaseDBConnection::GetStorages() {
  TReadScope read(*this);
  return PairLines(fStorages);
}

QString TBaseDBConnection::GetStorageLocation(const QString& iStorageID) {
  TReadScope read(*this);
  // IDs are compared as text, so "03" does not find "3". An unknown ID throws, whereas a known
  // storage for which no folder was given returns an empty text.
  for (const auto& [id, location] : fStorageLocations)
    if (id == iStorageID) return location;
  throw EMessage(Tr("Invalid storage"));
}

TDatabaseCapabilities TBaseDBConnection::GetCapabilities() {
  TDatabaseCapabilities capabilities{TDatabaseCapability::dcReverseLookup};
  const TDBUserLevel level = GetPermissions()->GetUserLevel();
  // The level comes from the cached permissions, so a configured limit below ulManager also takes
  // dcUpdateItem away from an administrator's login.
  if (level == TDBUserLevel::ulManager || level == TDBUserLevel::ulAdmin)
    capabilities.Include(TDatabaseCapability::dcUpdateItem);
  return capabilities;
}

QString TBaseDBConnection::GetConfigValue(const QString& iName, const QString& iDefault) {
  Ref<IPersistentStorage> answer = ProcessRequest(
      QStringLiteral("GET"), QStringLiteral("/config/") + iName, {}, nullptr, nullptr);
  // A missing answer, or one that is not a text, gives the default. A refused request is not
  // caught here and reaches the caller as an exception.
  if (answer && answer->GetType() == TPersistentType::ptString)
    return answer->AsString()->GetValue();
  return iDefault;
}

void TBaseDBConnection::SetConfigValue(const QString& iName, const QString& iValue) {
  // The value travels as a field named iName in an object; SetStationConfigValue instead puts the
  // name into the path and sends the bare text.
  Ref<IPersistentObject> doc = CreatePersistentObject();
  doc->SetString(iName, iValue);
  ProcessRequest(QStringLiteral("POST"), QStringLiteral("/config"), {}, doc, nullptr);
}

Ref<IPersistentArray> TBaseDBConnection::GetFolders(const QString& iParentID) {
  QStringList parameters;
  // The top level is asked for by leaving the parameter out, not by an empty "parent=".
  if (!iParentID.isEmpty()) parameters << QStringLiteral("parent=") + iParentID;
  return ProcessRequest(QStringLiteral("GET"), QStringLiteral("/folders"), parameters, nullptr,
                        nullptr)
      ->AsArray();
}

QString TBaseDBConnection::CreateFolder(const QString& iName, const QString& iParentID) {
  Ref<IPersistentObject> doc = CreatePersistentObject();
  doc->SetString(QStringLiteral("Name"), iName);
  doc->SetString(QStringLiteral("Parent"), iParentID);
  Ref<IPersistentStorage> answer =
      ProcessRequest(QStringLiteral("POST"), QStringLiteral("/folders"), {}, doc, nullptr);
  return answer->AsObject()->FindString(QStringLiteral("ID"), {});
}

void TBaseDBConnection::AddItemToFolder(const QString& iItemID, const QString& iFolderID) {
  // The body is an array of item IDs even for a single item, and "add" is a flag word without a
  // value.
  Ref<IPersistentArray> doc = CreatePersistentArray();
  doc->AddString(iItemID);
  ProcessRequest(QStringLiteral("POST"), QStringLiteral("/folders/%1/items").arg(iFolderID),
                 {QStringLiteral("add")}, doc, nullptr);
}

QString TBaseDBConnection::GetStationConfigValue(const QString& iName, const QString& iDefault) {
  // The same rules as in GetConfigValue apply. Both placeholders are filled by one call of arg, so
  // a "%1" inside the name would not be replaced again.
  Ref<IPersistentStorage> answer = ProcessRequest(
      QStringLiteral("GET"), QStringLiteral("/stations/%1/config/%2").arg(GetStation(), iName), {},
      nullptr, nullptr);
  if (answer && answer->GetType() == TPersistentType::ptString)
    return answer->AsString()->GetValue();
  return iDefault;
}

void TBaseDBConnection::SetStationConfigValue(const QString& iName, const QString& iValue) {
  ProcessRequest(QStringLiteral("PUT"),
                 QStringLiteral("/stations/%1/config/%2").arg(GetStation(), iName), {},
                 CreatePersistentString(iValue), nullptr);
}

Ref<IDBTemplate> TBaseDBConnection::LoadTemplate(const QString& iID) {
  Ref<IDBTemplate> result = CreateObject<TDBTemplate>(GetInstance());
  result->Load(ProcessRequest(QStringLiteral("GET"), QStringLiteral("/templates/hour/items/") + iID,
                              {}, nullptr, nullptr));
  return result;
}

Ref<IDBMusicTemplate> TBaseDBConnection::LoadMusicTemplate(const QString& iID) {
  Ref<IDBMusicTemplate> result = CreateObject<TDBMusicTemplate>(GetInstance());
  result->Load(ProcessRequest(QStringLiteral("GET"),
                              QStringLiteral("/templates/music/items/") + iID, {}, nullptr,
                              nullptr));
  return result;
}

Ref<IPlaylist> TBaseDBConnection::GeneratePlaylist(const QString& iTemplateID,
                                                   const QString& iMusicTemplateID,
                                                   int iTargetDuration) {
  // The hour comes from the services' FakeNow if there are services, otherwise from LocalNow. The
  // generator receives a shared reference to this connection, so the connection itself must be
  // held by a shared pointer. Warnings are collected but not passed to the caller.
  auto services = std::dynamic_pointer_cast<IInstanceServices>(GetInstance());
  const TDateTime slot = TruncateToHour(services ? services->FakeNow() : LocalNow());
  auto self = std::dynamic_pointer_cast<TBaseDBConnection>(shared_from_this());
  TDBPlaylistGenerator generator(GetInstance(), self, slot, {});
  Ref<IStrings> warnings;
  return generator.GenerateSinglePlaylist(iTemplateID, iMusicTemplateID, slot, iTargetDuration,
                                          warnings);
}

Ref<IStrings> TBaseDBConnection::GetSubPlaylists() {
  // Without a connection the base class's list is extended by 64 numbered categories. The number
  // attached to an entry is its target duration; the categories get 3600, while connected entries
  // take theirs from the server.
  if (GetState() != TDatabaseState::dsConnected) {
    Ref<IStrings> list = TBaseDatabase::GetSubPlaylists();
    for (int i = 1; i <= 64; ++i)
      list->AddObject(FillS(Tr("Category %d"), {QString::number(i)}), 3600);
    return list;
  }
  Ref<IStrings> list = TStringsAdapter::Create();
  Ref<IPersistentArray> answer =
      ProcessRequest(QStringLiteral("GET"), QStringLiteral("/subplaylists"), {}, nullptr, nullptr)
          ->AsArray();
  for (int i = 0; i < answer->GetCount(); ++i) {
    Ref<IPersistentObject> sub = answer->GetItem(i)->AsObject();
    const double duration = sub->FindNumber(QStringLiteral("TargetDuration"), 0);
    // The duration is kept as an unsigned 32-bit number, and converting a double beyond that range
    // would be undefined. 4294967295 still passes, while 4294967296 or a negative value throws and
    // no list is returned. Fractions are cut: 3600.9 becomes 3600.
    if (duration < 0 || duration >= 4294967296.0) throw ERangeError(Tr("Range check error"));
    list->AddObject(sub->FindString(QStringLiteral("Name"), {}), uint32_t(duration));
  }
  return list;
}

// ---------------------------------------------------------------------------------------------
// File names

bool TBaseDBConnection::FindStorageOf(const QString& iName, QString& oID, QString& oRest) {
  // The first location that begins the name wins, in the order of the server's list; callers hold
  // the read lock. Empty locations are passed over because an empty text begins any name. With
  // "/mnt/a/" for storage 3, "/mnt/a/x.mp3" gives "3" and "x.mp3", and the closing slash keeps
  // "/mnt/ab/x.mp3" from matching.
  for (const auto& [id, location] : fStorageLocations) {
    if (!location.isEmpty() && iName.startsWith(location)) {
      oID = id;
      oRest = iName.mid(location.size());
      return true;
    }
  }
  return false;
}

QString TBaseDBConnection::AdjustSingleFilenameForward(const QString& iName) {
  QString storage, rest;
  // A name that climbs with ".." stays in storage form: it would name a file outside the storage.
  if (!SplitStorageForm(iName, storage, rest) || HasParentSegment(rest)) return iName;
  TReadScope read(*this);
  // The location stays empty if no storage has this ID, and the result is then the relative path
  // alone.
  QString location;
  for (const auto& [id, l] : fStorageLocations)
    if (id == storage) location = l;
  return location + rest;
}

// The way back from AdjustSingleFilenameForward. A name outside the known storages is returned
// unchanged, which is how ReverseLookup recognises a file that cannot be in the database.
QString TBaseDBConnection::AdjustSingleFilenameBackward(const QString& iName) {
  TReadScope read(*this);
  QString id, rest;
  if (!FindStorageOf(iName, id, rest)) return iName;
  return QStringLiteral("/storages/%1/files/%2").arg(id, rest);
}

// Lists the items depth first, each followed by its contents: A, a container C holding x and y,
// then B gives A, C, x, y, B. A null playlist gives an empty list, which ends the recursion at
// plain items. Callers change the listed items and rely on these being the playlist's own, not
// copies.
std::vector<Ref<IPlaylistItem>> TBaseDBConnection::ItemTree(const Ref<IPlaylist>& iPlaylist) {
  std::vector<Ref<IPlaylistItem>> items;
  if (!iPlaylist) return items;
  for (int i = 0; i < iPlaylist->GetCount(); ++i) {
    Ref<IPlaylistItem> item = iPlaylist->GetItem(i);
    items.push_back(item);
    Ref<IPlaylist> inner;
    if (auto container = Supports<IContainerPlaylistItem>(item))
      inner = container->GetPlaylist();
    else if (auto like = Supports<IContainerLikePlaylistItem>(item))
      inner = like->GetPlaylist();
    for (const Ref<IPlaylistItem>& sub : ItemTree(inner)) items.push_back(sub);
  }
  return items;
}

// Turns one item's storage name into local names; the caller must hold the read lock. With storage
// 3 at "/mnt/a/" and its backup at "/bak", "/storages/3/files/x.mp3" becomes "/mnt/a/x.mp3" with
// the backup name "/bak/x.mp3". Items without a file and names in another form are left alone, and
// contents of a container are the caller's task.
void TBaseDBConnection::AdjustItemForward(const Ref<IPlaylistItem>& iItem) {
  auto file = Supports<IFilePlaylistItem>(iItem);
  if (!file) return;
  QString id, rest;
  if (!SplitStorageForm(file->GetFilename(), id, rest) || HasParentSegment(rest)) return;
  QString location;
  for (const auto& [sid, l] : fStorageLocations)
    if (sid == id) location = l;
  file->SetFilename(location + rest);
  // A storage without such a location gives an empty name, which clears what the item had before.
  // A folder containing "://" is used as written and must bring its own trailing slash; others get
  // one if it is missing.
  auto secondary = [&](const std::map<QString, QString>& locations) {
    auto found = locations.find(id);
    if (found == locations.end() || found->second.isEmpty()) return QString();
    const QString folder = found->second.contains(QStringLiteral("://"))
                               ? found->second
                               : WithDelimiter(found->second);
    return folder + rest;
  };
  file->SetBackupFilename(secondary(fBackupLocations));
  file->SetCacheFilename(secondary(fCacheLocations));
}

// The counterpart of AdjustItemForward, run under the read lock and on clones, since it changes
// the item. Backup and cache names are emptied because they come from this installation's settings
// and are derived again on reading. An item outside the known storages keeps all its names.
void TBaseDBConnection::AdjustItemBackward(const Ref<IPlaylistItem>& iItem) {
  auto file = Supports<IFilePlaylistItem>(iItem);
  if (!file) return;
  QString id, rest;
  if (!FindStorageOf(file->GetFilename(), id, rest)) return;
  file->SetFilename(QStringLiteral("/storages/%1/files/%2").arg(id, rest));
  file->SetBackupFilename({});
  file->SetCacheFilename({});
}

// ---------------------------------------------------------------------------------------------
// Items

Ref<IPlaylistItem> TBaseDBConnection::DeserializePlaylistItem(
    const Ref<IPersistentObject>& iObject) {
  Ref<IPlaylistItem> item =
      FactoryOf(GetInstance()).CreatePlaylistItemFromPersistentObject(iObject);
  // The mark tells SavePlaylistItemEx that the item's database ID belongs here, so a later save
  // updates the entry instead of adding one.
  item->SetDatabase(GetUniqueID());
  TReadScope read(*this);
  AdjustItemForward(item);
  // AdjustItemForward treats a single item, so the contents of a container have to be walked as
  // well.
  if (auto container = Supports<IContainerPlaylistItem>(item))
    for (const auto& sub : ItemTree(container->GetPlaylist())) AdjustItemForward(sub);
  return item;
}

Ref<IPlaylistItem> TBaseDBConnection::CreatePlaylistItem(const QString& iID) {
  return CreatePlaylistItemEx(iID, false);
}

Ref<IPlaylistItem> TBaseDBConnection::CreatePlaylistItemEx(const QString& iID, bool iExternal) {
  Ref<IPersistentObject> object;
  if (!iExternal) {
    object =
        ProcessRequest(QStringLiteral("GET"), QStringLiteral("/items/") + iID, {}, nullptr, nullptr)
            ->AsObject();
  } else {
    // An external ID is looked up by a search limited to one hit. An empty answer is therefore not
    // an error of the request and has to be turned into EInvalidItem here.
    Ref<IPersistentArray> answer =
        ProcessRequest(QStringLiteral("GET"), QStringLiteral("/items"),
                       {QStringLiteral("externalid=") + iID, QStringLiteral("limit=1")}, nullptr,
                       nullptr)
            ->AsArray();
    if (answer->GetCount() == 0) throw EInvalidItem(FillS(Tr("External ID %s not found"), {iID}));
    object = answer->GetItem(0)->AsObject();
  }
  return DeserializePlaylistItem(object);
}

Ref<IPersistentArray> TBaseDBConnection::GetPlaylistItemDataMulti(
    const QStringList& iIDs, bool iWithIcons, const Ref<IProgressIndicator>& iProgress) {
  Ref<IPersistentArray> answer =
      ProcessRequest(QStringLiteral("GET"), QStringLiteral("/items"),
                     {QStringLiteral("ids=") + iIDs.join(u','),
                      QStringLiteral("icons=") +
                          (iWithIcons ? QStringLiteral("true") : QStringLiteral("false"))},
                     nullptr, iProgress)
          ->AsArray();
  // The map brings the answer back into the order of iIDs, so the server may answer in any order.
  // IDs without an answer are left out, which can make the result shorter than the request: asking
  // for 7, 3, 9 and receiving 3 and 7 gives 7, 3.
  std::map<QString, Ref<IPersistentStorage>> byID;
  for (int i = 0; i < answer->GetCount(); ++i) {
    Ref<IPersistentStorage> value = answer->GetItem(i);
    byID[value->AsObject()->FindString(QStringLiteral("DatabaseID"), {})] = value;
  }
  Ref<IPersistentArray> result = CreatePersistentArray();
  for (const QString& id : iIDs)
    if (auto found = byID.find(id); found != byID.end()) result->Add(found->second);
  return result;
}

Ref<IPersistentArray> TBaseDBConnection::GetPlaylistItemDataAll(
    bool iWithIcons, const Ref<IProgressIndicator>& iProgress) {
  return ProcessRequest(QStringLiteral("GET"), QStringLiteral("/items"),
                        {QStringLiteral("icons=") +
                         (iWithIcons ? QStringLiteral("true") : QStringLiteral("false"))},
                        nullptr, iProgress)
      ->AsArray();
}

namespace {
// Keeps the order of the objects. An exception from one of them ends the call, so no partly filled
// playlist is returned.
Ref<IPlaylist> ItemsOf(TBaseDBConnection& connection, IFactory& factory,
                       const Ref<IPersistentArray>& objects) {
  Ref<IPlaylist> playlist = factory.CreateTemporaryPlaylist();
  for (int i = 0; i < objects->GetCount(); ++i)
    playlist->Add(connection.DeserializePlaylistItem(objects->GetItem(i)->AsObject()));
  return playlist;
}
}  // namespace

Ref<IPlaylist> TBaseDBConnection::CreatePlaylistItemMulti(
    const QStringList& iIDs, bool iWithIcons, const Ref<IProgressIndicator>& iProgress) {
  return ItemsOf(*this, FactoryOf(GetInstance()),
                 GetPlaylistItemDataMulti(iIDs, iWithIcons, iProgress));
}

Ref<IPlaylist> TBaseDBConnection::CreatePlaylistItemAll(bool iWithIcons,
                                                        const Ref<IProgressIndicator>& iProgress) {
  return ItemsOf(*this, FactoryOf(GetInstance()), GetPlaylistItemDataAll(iWithIcons, iProgress));
}

Ref<IPlaylist> TBaseDBConnection::GetFolderContent(const QString& iFolderID) {
  Ref<IPersistentArray> answer =
      ProcessRequest(QStringLiteral("GET"), QStringLiteral("/items"),
                     {QStringLiteral("folder=") + iFolderID, QStringLiteral("icons=true")}, nullptr,
                     nullptr)
          ->AsArray();
  Ref<IPlaylist> playlist = FactoryOf(GetInstance()).CreatePlaylist();
  for (int i = 0; i < answer->GetCount(); ++i)
    playlist->Add(DeserializePlaylistItem(answer->GetItem(i)->AsObject()));
  return playlist;
}

void TBaseDBConnection::UpdatePlaylistItems(const Ref<IPlaylist>& iPlaylist) {
  // Works on a clone, so that the storage names needed for the request do not show up in the
  // caller's playlist, which may be in use.
  Ref<IPlaylist> copy = std::dynamic_pointer_cast<IPlaylist>(iPlaylist->Clone());
  {
    TReadScope read(*this);
    for (const Ref<IPlaylistItem>& item : ItemTree(copy)) AdjustItemBackward(item);
  }
  Ref<IPersistentArray> items;
  // Only the array of items is sent, not the playlist around it; a playlist saved without that
  // array sends an empty one.
  if (!copy->Save(0)->AsObject()->FindArray(QStringLiteral("Items"), items))
    items = CreatePersistentArray();
  ProcessRequest(QStringLiteral("POST"), QStringLiteral("/items"), {}, items, nullptr);
}

Ref<IDatabaseSearchHandler> TBaseDBConnection::SearchItems(const QString& iText,
                                                           TDatabaseSearchFields iFields,
                                                           const Ref<IPlaylist>& iResult) {
  // The request is answered within this call, so iResult is already filled when the handler is
  // returned. Hits are added to whatever iResult held before.
  Ref<IPersistentArray> answer =
      ProcessRequest(QStringLiteral("GET"), QStringLiteral("/items"),
                     {QStringLiteral("search=") + iText,
                      QStringLiteral("fields=") +
                          SetValueToText(DescribeEnum(TDatabaseSearchField{}), iFields.Bits()),
                      QStringLiteral("icons=true")},
                     nullptr, nullptr)
          ->AsArray();
  for (int i = 0; i < answer->GetCount(); ++i)
    iResult->Add(DeserializePlaylistItem(answer->GetItem(i)->AsObject()));
  return CreateObject<TSyncDatabaseSearchHandler>(GetInstance());
}

void TBaseDBConnection::SavePlaylistItem(const Ref<IPlaylistItem>& iItem) {
  // With no options set, an item that is not yet in this database is refused with 404 instead of
  // being added.
  SavePlaylistItemEx(iItem, {}, {});
}

Ref<IPlaylistItem> TBaseDBConnection::SavePlaylistItemEx(const Ref<IPlaylistItem>& iItem,
                                                         TDBSaveOptions iOptions,
                                                         const QString& iDefaultFolder) {
  // An item marked with this database and having an ID is updated; any other is added, which needs
  // soAddItem. The work is done on a clone, so a newly assigned ID is found in the returned item
  // and not in iItem.
  Ref<IPlaylistItem> copy = CloneItem(iItem);
  {
    TReadScope read(*this);
    AdjustItemBackward(copy);
    if (auto container = Supports<IContainerPlaylistItem>(copy))
      for (const auto& sub : ItemTree(container->GetPlaylist())) AdjustItemBackward(sub);
  }
  const QString unique = GetUniqueID();
  if (copy->GetDatabase() == unique && !copy->GetDatabaseID().isEmpty()) {
    const QString id = copy->GetDatabaseID();
    ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/items/") + id, {}, copy->Save(0),
                   nullptr);
    // An existing item keeps its folders unless soForceFolder is set. The array then replaces the
    // folder list; for an empty folder or "unsorted" it is sent empty.
    if (iOptions.Contains(TDBSaveOption::soForceFolder)) {
      Ref<IPersistentArray> folders = CreatePersistentArray();
      if (!iDefaultFolder.isEmpty() && iDefaultFolder != QStringLiteral("unsorted"))
        folders->AddString(iDefaultFolder);
      ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/items/%1/folders").arg(id), {},
                     folders, nullptr);
    }
  } else {
    if (!iOptions.Contains(TDBSaveOption::soAddItem))
      throw EDBBackendException(404, Tr("Invalid item."));
    Ref<IPersistentStorage> answer = ProcessRequest(
        QStringLiteral("POST"), QStringLiteral("/items"), {}, copy->Save(0), nullptr);
    const QString id = answer->AsString()->GetValue();
    // Marks the copy as an entry of this database, so that saving it again takes the updating
    // branch above.
    copy->SetDatabase(unique);
    copy->SetDatabaseID(id);
    // The folder request needs the ID returned for the new item, so it can only follow as a second
    // request. Here the folder is applied without soForceFolder.
    if (!iDefaultFolder.isEmpty() && iDefaultFolder != QStringLiteral("unsorted")) {
      Ref<IPersistentArray> ids = CreatePersistentArray();
      ids->AddString(id);
      ProcessRequest(QStringLiteral("POST"),
                     QStringLiteral("/folders/%1/items").arg(iDefaultFolder),
                     {QStringLiteral("add")}, ids, nullptr);
    }
  }
  // The clone was switched to storage names for the request. This gives the caller local names
  // again, including the backup and cache names that AdjustItemBackward emptied.
  TReadScope read(*this);
  AdjustItemForward(copy);
  if (auto container = Supports<IContainerPlaylistItem>(copy))
    for (const auto& sub : ItemTree(container->GetPlaylist())) AdjustItemForward(sub);
  return copy;
}

void TBaseDBConnection::DeleteItem(const Ref<IPlaylistItem>& iItem) {
  // An ID has a meaning only within its own database; without this check the ID of a foreign item
  // could delete an unrelated entry here.
  if (iItem->GetDatabase() != GetUniqueID()) throw EMessage(Tr("DeleteItem: Invalid database"));
  DeleteItemByID(iItem->GetDatabaseID());
}

QString TBaseDBConnection::DeleteItemByID(const QString& iID) {
  Ref<IPersistentStorage> answer = ProcessRequest(
      QStringLiteral("DELETE"), QStringLiteral("/items/") + iID, {}, nullptr, nullptr);
  // Returns the local name of the deleted item's file, or an empty text if the answer names none.
  // The file itself is not touched here.
  return AdjustSingleFilenameForward(
      answer->AsObject()->FindString(QStringLiteral("Filename"), {}));
}

Ref<IPlaylistItem> TBaseDBConnection::ReverseLookup(const QString& iFilename) {
  try {
    const QString stored = AdjustSingleFilenameBackward(iFilename);
    // A name that did not become a storage name lies in none of the storages, so the server need
    // not be asked.
    if (!stored.startsWith(QStringLiteral("/storages/"))) return nullptr;
    Ref<IPersistentStorage> answer = ProcessRequest(
        QStringLiteral("GET"), QStringLiteral("/items"),
        {QStringLiteral("filename=") + stored, QStringLiteral("icons=true")}, nullptr, nullptr);
    if (!answer || answer->GetType() != TPersistentType::ptObject) return nullptr;
    return DeserializePlaylistItem(answer->AsObject());
  } catch (const std::exception& e) {
    // The caller only learns "none"; the log keeps why.
    LogSystem(lcError, FillS(Tr("%s: %s"), {GetCaption(), RedactSecrets(DatabaseErrorText(e))}));
    return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Hour playlists

Ref<IPlaylist> TBaseDBConnection::GetPlaylistEx(TDateTime iSlot, const QString& iStation,
                                                int iSubPlaylist,
                                                Ref<IPlaylistVersionInfo>& ioVersionInfo) {
  (void)iStation;  // every caller passes the connection's own station
  Ref<IPlaylist> playlist = FactoryOf(GetInstance()).CreatePlaylist();
  Ref<IPersistentStorage> answer =
      ProcessRequest(QStringLiteral("GET"), SlotPath(iSlot, iSubPlaylist), {}, nullptr, nullptr);
  playlist->Load(answer);
  const QString unique = GetUniqueID();
  {
    TReadScope read(*this);
    for (const Ref<IPlaylistItem>& item : ItemTree(playlist)) {
      // Items without a database ID have no entry to refer to and are not marked. SavePlaylistEx
      // keeps the IDs of marked items and removes those of others.
      if (!item->GetDatabaseID().isEmpty()) item->SetDatabase(unique);
      AdjustItemForward(item);
    }
  }
  // The caller's reference is replaced by a new object, which stays at its initial state if the
  // answer has no "VersionInfo". Handing it to SavePlaylistEx later tells the server which version
  // the changes are based on.
  ioVersionInfo = CreateObject<TPlaylistVersionInfo>(GetInstance());
  Ref<IPersistentObject> version;
  if (answer->GetType() == TPersistentType::ptObject &&
      answer->AsObject()->FindObject(QStringLiteral("VersionInfo"), version))
    ioVersionInfo->Load(version);
  // Only sub-playlist 0 gets the hour as its base time. The slot has to be cut to the hour because
  // callers such as CachePlaylists pass a time slightly after it.
  if (iSubPlaylist == 0) playlist->SetBaseTime(TruncateToHour(iSlot));
  return playlist;
}

void TBaseDBConnection::SavePlaylistEx(TDateTime iSlot, int iSubPlaylist,
                                       const Ref<IPlaylist>& iPlaylist,
                                       Ref<IPlaylistVersionInfo> ioVersionInfo, bool iForce) {
  Ref<IPlaylist> copy = std::dynamic_pointer_cast<IPlaylist>(iPlaylist->Clone());
  // A version object passed in is updated in place after the save. With null a local one is used,
  // and the caller does not learn the new version.
  if (!ioVersionInfo) ioVersionInfo = CreateObject<TPlaylistVersionInfo>(GetInstance());
  const QString unique = GetUniqueID();
  {
    TReadScope read(*this);
    for (const Ref<IPlaylistItem>& item : ItemTree(copy)) {
      // The ID of a foreign database could name a different entry here, so such an item is stored
      // without any reference to a database entry.
      if (item->GetDatabase() != unique) {
        item->SetDatabase({});
        item->SetDatabaseID({});
      }
      AdjustItemBackward(item);
    }
  }
  QStringList parameters;
  if (iForce) parameters << QStringLiteral("force=true");
  Ref<IPersistentObject> doc = copy->Save(0)->AsObject();
  // The version known to the caller goes with the playlist, and an object in the answer then
  // replaces it, so the same object can be used for the next save.
  doc->SetValue(QStringLiteral("VersionInfo"), ioVersionInfo->Save(0));
  Ref<IPersistentStorage> answer = ProcessRequest(
      QStringLiteral("PUT"), SlotPath(iSlot, iSubPlaylist), parameters, doc, nullptr);
  if (answer && answer->GetType() == TPersistentType::ptObject) ioVersionInfo->Load(answer);

  // A refused save has thrown before this point, so the message goes out for stored playlists
  // only. It carries the version after the save.
  Ref<IPersistentObject> message = CreatePersistentObject();
  message->SetString(QStringLiteral("Database"), GetDatabaseID());
  message->SetString(QStringLiteral("Slot"), SlotText(iSlot));
  message->SetInteger(QStringLiteral("SubPlaylist"), iSubPlaylist);
  message->SetValue(QStringLiteral("VersionInfo"), ioVersionInfo->Save(0));
  if (auto services = std::dynamic_pointer_cast<IInstanceServices>(GetInstance()))
    services->SendNetworkMessage(QStringLiteral("DB_PLAYLIST_CHANGE"), message);
}

void TBaseDBConnection::SavePlaylist(TDateTime iSlot, int iSubPlaylist,
                                     const Ref<IPlaylist>& iPlaylist) {
  // The new version object says nothing about the stored state, so the save is sent with
  // force=true.
  SavePlaylistEx(iSlot, iSubPlaylist, iPlaylist, CreateObject<TPlaylistVersionInfo>(GetInstance()),
                 true);
}

Ref<IPlaylistVersionInfo> TBaseDBConnection::GetPlaylistVersionInfo(TDateTime iSlot,
                                                                    int iSubPlaylist) {
  Ref<IPlaylistVersionInfo> info = CreateObject<TPlaylistVersionInfo>(GetInstance());
  info->Load(ProcessRequest(QStringLiteral("GET"),
                            SlotPath(iSlot, iSubPlaylist) + QStringLiteral("/versioninfo"), {},
                            nullptr, nullptr));
  return info;
}

Ref<IFilePlaylistItem> TBaseDBConnection::UploadFile(
    const QString& iLocalFile, const Ref<IFilePlaylistItem>& iItem, const QString& iStorageID,
    const QString& iFilename, const QString& iFolderID, const QString& iReplaceID,
    TDBOverwritePolicy iPolicy, const Ref<IProgressIndicator>& iProgress) {
  // The file is checked and opened here and then passed on as a stream. It is closed when this
  // method returns, so UploadFileFromStream must have finished reading by then.
  CheckRegularFile(iLocalFile);
  QFile file(iLocalFile);
  if (!file.open(QIODevice::ReadOnly))
    throw EMessage(
        QStringLiteral("Cannot open file \"%1\": %2").arg(iLocalFile, file.errorString()));
  return UploadFileFromStream(file, 0, iItem, iStorageID, iFilename, iFolderID, iReplaceID, iPolicy,
                              iProgress);
}

Ref<IStrings> TBaseDBConnection::GetPlaylistAttributes(TDateTime iSlot) {
  // Attributes belong to the hour as a whole, hence the fixed sub-playlist 0 in the path, here and
  // in SavePlaylistAttributes.
  Ref<IPersistentObject> answer =
      ProcessRequest(QStringLiteral("GET"), SlotPath(iSlot, 0) + QStringLiteral("/attributes"), {},
                     nullptr, nullptr)
          ->AsObject();
  QStringList names;
  answer->GetNames(names);
  Ref<IStrings> result = TStringsAdapter::Create();
  for (const QString& name : names) result->Add(name + u'=' + answer->FindString(name, {}));
  return result;
}

void TBaseDBConnection::SavePlaylistAttributes(TDateTime iSlot, const Ref<IStrings>& iAttributes) {
  Ref<IPersistentObject> doc = CreatePersistentObject();
  for (int i = 0; i < iAttributes->GetCount(); ++i)
    doc->SetString(iAttributes->GetName(i), iAttributes->GetValueFromIndex(i));
  ProcessRequest(QStringLiteral("PUT"), SlotPath(iSlot, 0) + QStringLiteral("/attributes"), {}, doc,
                 nullptr);
}

// Gives one file per hour, in a folder per database and station: for database "main", station 2,
// year 2000, month 3, day 5, hour 7 it ends in "PlaylistCache/main/2/2000-03-05-07.vrp". The
// clean-up in CachePlaylists reads the hour back from this name, so the two formats must change
// together.
QString TBaseDBConnection::PlaylistCacheFilename(TDateTime iSlot) {
  QString root;
  if (auto services = std::dynamic_pointer_cast<IInstanceServices>(GetInstance()))
    root = services->GetRootFolder();
  const TDateTimeFields f = DecodeDateTime(iSlot);
  TReadScope read(*this);
  return WithDelimiter(root) + QStringLiteral("PlaylistCache/%1/%2/").arg(fDatabaseID, fStation) +
         QString::asprintf("%.4d-%.2d-%.2d-%.2d.vrp", f.Year, f.Month, f.Day, f.Hour);
}

Ref<IPlaylist> TBaseDBConnection::GetPlaylist(TDateTime iSlot, int iSubPlaylist) {
  // Any failure of the request leads to the cache, not just a lost connection.
  try {
    Ref<IPlaylistVersionInfo> version;
    return GetPlaylistEx(iSlot, GetStation(), iSubPlaylist, version);
  } catch (const std::exception&) {
    // Only the master playlist is cached: a file of another sub-playlist's slot would be the
    // wrong playlist.
    if (iSubPlaylist != 0 || !GetDBCapabilities().Contains(TDBCapability::dbcPlaylistCaching))
      throw;
    const QString file = PlaylistCacheFilename(iSlot);
    // Rethrows the request's own error, so the caller learns why the database gave no playlist and
    // not merely that a cache file is absent.
    if (!QFileInfo::exists(file)) throw;
    LogSystem(lcWarning, FillS(Tr("Using playlist cache file %s"), {file}));
    Ref<IPlaylist> playlist = FactoryOf(GetInstance()).CreatePlaylistFromFile(file);
    // GetPlaylistEx had already adjusted the file names before the playlist was saved, so only the
    // base time is set again here.
    playlist->SetBaseTime(TruncateToHour(iSlot));
    return playlist;
  }
}

// Caching is done in playout instances only, and a number of hours of 0 or less turns it off.
// Times count in days, so the interval in minutes is divided by 1440: 30 minutes are about 0.0208.
// A last pass of 0 means there was none yet, and one is due at once.
bool TBaseDBConnection::PlaylistCacheDue(TDateTime iNow) {
  if (!std::dynamic_pointer_cast<IPlayoutInstance>(GetInstance())) return false;
  int hours, interval;
  TDateTime last;
  {
    TReadScope read(*this);
    hours = fPlaylistCacheHours;
    interval = fPlaylistCacheInterval;
    last = fLastCachePass;
  }
  return GetState() == TDatabaseState::dsConnected && hours > 0 &&
         (last == 0 || iNow - last > interval / (24.0 * 60));
}

void TBaseDBConnection::CachePlaylists(TDateTime iNow) {
  // Lets one pass run at a time, since two would write and rename the same temporary files.
  std::lock_guard<std::mutex> pass(fCachePassMutex);
  LogSystem(lcDebug, FillS(Tr("Caching playlists for %s"), {GetCaption()}));
  const TDateTime start = TruncateToHour(iNow);
  const int hours = GetPlaylistCacheHours();
  for (int h = 0; h < hours; ++h) {
    // Tested before each hour, so that stopping the thread waits for the hour in progress and not
    // for the whole pass. The pointer may be null when no cache thread exists.
    if (fPlaylistCacheThread && fPlaylistCacheThread->Terminated()) return;
    const TDateTime slot =
        start + h / 24.0 +
        1.0 / (24 * 3600 * 10);  // a tenth of a second in: no rounding below the hour
    const QString file = PlaylistCacheFilename(slot);
    // The try block lies inside the loop, so a failed hour is logged and the next ones are still
    // fetched. GetPlaylistEx is called rather than GetPlaylist, which would answer a failed
    // request from the cache file and have it rewritten with its own old content.
    try {
      QDir().mkpath(QFileInfo(file).path());
      Ref<IPlaylistVersionInfo> version;
      Ref<IPlaylist> playlist = GetPlaylistEx(slot, GetStation(), 0, version);
      // Written beside the file and renamed over it: a reader never sees half a playlist.
      // (The playlist's format goes by the extension, so the temporary name keeps it.)
      const QString temporary =
          QFileInfo(file).path() + QStringLiteral("/~") + QFileInfo(file).fileName();
      playlist->SaveToFile(temporary);
      // QFile::rename does not overwrite an existing file, so the old one has to go first.
      QFile::remove(file);
      if (!QFile::rename(temporary, file)) throw EMessage(Tr("The file could not be renamed."));
    } catch (const std::exception& e) {
      LogSystem(lcError, FillS(Tr("Error creating playlist cache file %s: %s"),
                               {file, DatabaseErrorText(e)}));
    }
  }
  const QString folder = QFileInfo(PlaylistCacheFilename(start)).path();
  // The name must begin with the date, so a temporary file left behind, which begins with "~", is
  // not taken for a cached hour.
  static const QRegularExpression name(
      QStringLiteral("^(\\d\\d\\d\\d)-(\\d\\d)-(\\d\\d)-(\\d\\d)\\.vrp"));
  for (const QString& entry : QDir(folder).entryList({QStringLiteral("*.vrp")}, QDir::Files)) {
    const QRegularExpressionMatch m = name.match(entry);
    if (!m.hasMatch()) continue;
    TDateTime time = 0;
    // Files of hours before the current one are deleted: at 14:20 the one for 13 goes and the one
    // for 14 stays. The tenth of a second keeps rounding from making the current hour look past.
    // Names with an impossible date, such as month 13, are left in place.
    if (!TryEncodeDateTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                           m.captured(4).toInt(), 0, 0, 0, time) ||
        time >= start - 1.0 / (24 * 3600 * 10))
      continue;
    const QString path = folder + u'/' + entry;
    LogSystem(lcDebug, FillS(Tr("Deleting playlist cache file %s"), {path}));
    QFile file(path);
    if (!file.remove())
      LogSystem(lcError,
                FillS(Tr("Error deleting playlist cache file %s: %s"), {path, file.errorString()}));
  }
  // The interval counts from the end of the pass. The time is set even if single hours failed, so
  // these are tried again when the next pass is due and not at the next turn of the thread. A pass
  // stopped early returns before this.
  SetLocked(fLastCachePass, LocalNow(), 0);
}

// ---------------------------------------------------------------------------------------------
// Play logging

std::unique_ptr<TMessageQueue> TBaseDBConnection::CreateMessageQueue() {
  if (!GetMessageDispatcher()) return nullptr;
  return NewDefaultQueue(false);
}

// Turns the logger's start and stop messages into entries of the database's play log. The start
// entry carries time, studio and station, the stop entry the duration; both carry the playback ID
// that ties them together.
void TBaseDBConnection::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseDatabase::HandleMessage(message);
  const QString type = message->GetMessageType();
  const bool start = type == QStringLiteral("ITEM_START");
  if (!start && type != QStringLiteral("ITEM_STOP")) return;
  if (fState != TDatabaseState::dsConnected ||
      fOptions.Contains(TDBOption::dboDisableInternalLogging))
    return;
  auto item = std::dynamic_pointer_cast<IPlaylistItem>(VariantToInterface(message->GetData(0)));
  // The entry refers to the item by its database ID, which is valid only for items of this
  // database. Single items can be exempted by pioNoLogging.
  if (!item || item->GetDatabase() != GetUniqueID() ||
      item->GetOptions().Contains(TPlaylistItemOption::pioNoLogging))
    return;
  // The message's values go by position: 0 is the item, 2 the on-air flag, 3 the playback ID and
  // 4, read for a stop, the duration.
  const bool onAir = message->GetData(2).toBool();
  const QString playbackID = message->GetData(3).toString();
  Ref<IPersistentObject> doc = CreatePersistentObject();
  doc->SetString(QStringLiteral("Item"), item->GetDatabaseID());
  doc->SetString(QStringLiteral("PlaybackID"), playbackID);
  QString path;
  if (start) {
    if (!onAir && fOptions.Contains(TDBOption::dboDisableLoggingOffAir)) return;
    auto services = std::dynamic_pointer_cast<IInstanceServices>(GetInstance());
    const TDateTimeFields f = DecodeDateTime(services ? services->FakeNow() : LocalNow());
    doc->SetString(QStringLiteral("Time"),
                   QString::asprintf("%.04d-%.02d-%.02dT%.02d:%.02d:%.02d", f.Year, f.Month, f.Day,
                                     f.Hour, f.Minute, f.Second));
    doc->SetString(QStringLiteral("Studio"), services ? services->GetInstanceName() : QString());
    doc->SetString(QStringLiteral("Station"), fStation);
    path = QStringLiteral("/playlistlog/start");
  } else {
    doc->SetNumber(QStringLiteral("Duration"), message->GetData(4).toDouble());
    path = QStringLiteral("/playlistlog/stop");
  }
  // A failed log entry is logged and reported but goes no further, so that it does not disturb the
  // delivery of messages.
  try {
    ProcessRequest(QStringLiteral("POST"), path, {}, doc, nullptr);
  } catch (const std::exception& e) {
    LogSystem(lcError, FillS(Tr("Error writing log entry into database %s: %s"),
                             {GetCaption(), DatabaseErrorText(e)}));
    SaveExceptionReport(std::current_exception(), QStringLiteral("play logging"));
  }
}

}  // namespace velora
