/*
 * Answers music database requests by matching method and path against a table of routes and
 * running the matching handler inside one transaction. DoProcessRequest builds the context, picks
 * the route, then commits, or rolls back and rethrows. The handlers work through the backend's
 * helpers for cached statements, temporary tables and inserts, whose SQL depends on Dialect().
 * SetUp has to run before requests are served: it checks the schema version and determines the
 * user level from which each request's permissions are derived. The connection, the statement
 * cache and the list of temporary tables are shared by successive requests.
 */
#include "musicdb/sql_backend.h"

#include <utility>

#include "application/text_format.h"
#include "framework/conversions.h"
#include "framework/error_log.h"
#include "framework/persistent_storage.h"
#include "framework/progress_indicator.h"
#include "framework/regexpr.h"
#include "framework/sql_access.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "musicdb/db_item_routes.h"
#include "musicdb/db_library_routes.h"
#include "musicdb/db_playlist_routes.h"
#include "musicdb/db_template_routes.h"
#include "musicdb/db_schema.h"

namespace velora {

namespace {

// A route whose body this program does not have yet answers as if the path were unknown.
[[maybe_unused]] void NotYetServed(TSQLDBBackend&, TDBRouteContext&) { throw EDBBackendException404(DBResourceNotFoundText()); }

void ServePing(TSQLDBBackend&, TDBRouteContext& context) { context.Answer = CreatePersistentString(QStringLiteral("pong")); }

// The literal text every match of an anchored pattern starts with: a request tries each route in
// turn, and comparing the start is much cheaper than running the expression.
QString LiteralPrefix(const QString& pattern) {
  // An empty prefix is the fallback for an unanchored pattern: each path starts with it, so
  // MatchRoute goes on to run the expression.
  if (!pattern.startsWith(u'^')) return {};
  QString prefix;
  // Reads up to the first character with a special meaning: "^/stations/(\\d+)$" gives
  // "/stations/", and "^/ab*c$" gives "/a", since the b may be absent.
  for (qsizetype i = 1; i < pattern.size(); ++i) {
    const QChar c = pattern[i];
    if (QStringLiteral("\\.[](){}*+?|^$").contains(c)) {
      // A quantifier may leave out the character before it.
      if ((c == u'*' || c == u'?' || c == u'{') && !prefix.isEmpty()) prefix.chop(1);
      break;
    }
    prefix += c;
  }
  return prefix;
}

// MatchRoute takes the first route that fits, so the order of the calls below decides between
// patterns that both match a path. The capture groups are part of the contract with the handlers,
// which receive the match in their context; adding or removing a group renumbers those after it.
std::vector<TDBRoute> BuildRouteTable() {
  using THandler = std::function<void(TSQLDBBackend&, TDBRouteContext&)>;
  std::vector<TDBRoute> routes;
  auto add = [&routes](const char* method, const QString& pattern, THandler handler = NotYetServed) {
    routes.push_back({QString::fromLatin1(method), SystemExpression(pattern), std::move(handler),
                      LiteralPrefix(pattern)});
  };
  add("GET", QStringLiteral("^/ping$"), ServePing);
  add("GET", QStringLiteral("^/config$"), dbroutes::GetConfig);
  add("GET", QStringLiteral("^/config/(.+)$"), dbroutes::GetConfigValue);
  add("POST", QStringLiteral("^/config$"), dbroutes::PostConfig);
  add("GET", QStringLiteral("^/stations$"), dbroutes::GetStations);
  add("POST", QStringLiteral("^/stations$"), dbroutes::PostStation);
  add("PUT", QStringLiteral("^/stations/(\\d+)$"), dbroutes::PutStation);
  // Anchored at both ends: "DELETE /stations/3/config" must not delete station 3.
  add("DELETE", QStringLiteral("^/stations/(\\d+)$"), dbroutes::DeleteStation);
  add("GET", QStringLiteral("^/stations/(\\d+)/config$"), dbroutes::GetStationConfig);
  add("GET", QStringLiteral("^/stations/(\\d+)/config/(.+)$"), dbroutes::GetStationConfigValue);
  add("PUT", QStringLiteral("^/stations/(\\d+)/config/(.+)$"), dbroutes::PutStationConfigValue);
  add("GET", QStringLiteral("^/storages$"), dbroutes::GetStorages);
  add("POST", QStringLiteral("^/storages$"), dbroutes::PostStorage);
  add("GET", QStringLiteral("^/storages/(\\d+)$"), dbroutes::GetStorage);
  add("PUT", QStringLiteral("^/storages/(\\d+)$"), dbroutes::PutStorage);
  add("DELETE", QStringLiteral("^/storages/(\\S+)$"), dbroutes::DeleteStorage);
  add("GET", QStringLiteral("^/subplaylists$"), dbroutes::GetSubplaylists);
  add("PUT", QStringLiteral("^/subplaylists$"), dbroutes::PutSubplaylists);
  add("GET", QStringLiteral("^/folders$"), dbroutes::GetFolders);
  add("POST", QStringLiteral("^/folders$"), dbroutes::PostFolder);
  add("PUT", QStringLiteral("^/folders/(\\d+)$"), dbroutes::PutFolder);
  add("DELETE", QStringLiteral("^/folders/(\\d+)$"), dbroutes::DeleteFolder);
  add("GET", QStringLiteral("^/folders/(\\S+)/config$"), dbroutes::GetFolderConfig);
  add("PUT", QStringLiteral("^/folders/(\\d+)/config$"), dbroutes::PutFolderConfig);
  add("POST", QStringLiteral("^/folders/(\\d+)/items$"), dbroutes::PostFolderItems);
  const std::pair<const char*, TDBTemplateKind> templateKinds[] = {
      {"hour", TDBTemplateKind::Hour}, {"music", TDBTemplateKind::Music}, {"transitions", TDBTemplateKind::Transition}};
  for (const auto& [word, kind] : templateKinds) {
    const QString base = QStringLiteral("^/templates/") + QLatin1String(word);
    // Turns a route function that takes a template kind into an ordinary handler. The kind is
    // copied into the closure because the handler stays in the table long after this loop has
    // ended.
    auto of = [kind = kind](void (*route)(TDBTemplateKind, TSQLDBBackend&, TDBRouteContext&)) -> THandler {
      return [kind, route](TSQLDBBackend& b, TDBRouteContext& c) { route(kind, b, c); };
    };
    add("GET", base + QStringLiteral("/items$"), of(dbroutes::GetTemplates));
    add("POST", base + QStringLiteral("/items$"), of(dbroutes::PostTemplate));
    add("GET", base + QStringLiteral("/items/(\\d+)$"), of(dbroutes::GetTemplate));
    add("PUT", base + QStringLiteral("/items/(\\d+)$"), of(dbroutes::PutTemplate));
    add("DELETE", base + QStringLiteral("/items/(\\d+)$"), of(dbroutes::DeleteTemplate));
    add("GET", base + QStringLiteral("/assignment/(\\d+)$"), of(dbroutes::GetTemplateAssignment));
    add("PUT", base + QStringLiteral("/assignment/(\\d+)$"), of(dbroutes::PutTemplateAssignment));
  }
  add("GET", QStringLiteral("^/items$"), dbroutes::GetItems);
  add("POST", QStringLiteral("^/items$"), dbroutes::PostItems);
  // The number is optional, so "/items/" with nothing behind the slash lands here too, with an
  // empty group 1, while "/items" goes to GetItems.
  add("GET", QStringLiteral("^/items/(\\d+)?$"), dbroutes::GetItem);
  add("PUT", QStringLiteral("^/items/(\\d+)$"), dbroutes::PutItem);
  add("DELETE", QStringLiteral("^/items/(\\d+)$"), dbroutes::DeleteItem);
  add("GET", QStringLiteral("^/items/(\\S+)/folders$"), dbroutes::GetItemFolders);
  add("PUT", QStringLiteral("^/items/(\\S+)/folders$"), dbroutes::PutItemFolders);
  add("GET", QStringLiteral("^/items/(\\S+)/restrictions$"), dbroutes::GetItemRestrictions);
  add("PUT", QStringLiteral("^/items/(\\S+)/restrictions$"), dbroutes::PutItemRestrictions);
  add("GET", QStringLiteral("^/items/(\\S+)/campaigns$"), dbroutes::GetItemCampaigns);
  add("PUT", QStringLiteral("^/items/(\\S+)/campaigns$"), dbroutes::PutItemCampaigns);
  add("GET", QStringLiteral("^/items/(\\d+)/history$"), dbroutes::GetItemHistory);
  add("GET", QStringLiteral("^/playlists$"), dbroutes::GetPlaylists);
  add("POST", QStringLiteral("^/playlists$"), dbroutes::PostPlaylists);
  // Four numbers fill groups 1 to 4. With the optional tail, a fifth number appears twice: "/13"
  // in group 5 and "13" in group 6. In the attributes and versioninfo routes the fifth number is
  // group 5 itself.
  const QString slot = QStringLiteral("^/playlists/(\\d+)/(\\d+)/(\\d+)/(\\d+)");
  add("GET", slot + QStringLiteral("(/(\\d+))?$"), dbroutes::GetPlaylist);
  add("PUT", slot + QStringLiteral("(/(\\d+))?$"), dbroutes::PutPlaylist);
  add("POST", slot + QStringLiteral("(/(\\d+))?$"), dbroutes::PostPlaylist);
  add("GET", slot + QStringLiteral("/(\\d+)/attributes$"), dbroutes::GetPlaylistAttributes);
  add("PUT", slot + QStringLiteral("/(\\d+)/attributes$"), dbroutes::PutPlaylistAttributes);
  add("GET", slot + QStringLiteral("/(\\d+)/versioninfo$"), dbroutes::GetPlaylistVersionInfo);
  // Without a leading ^ these two have an empty prefix, so their expressions run for each POST
  // that no earlier route took, and they match the text anywhere in the path.
  add("POST", QStringLiteral("/playlistlog/start"), dbroutes::PostPlaylistLogStart);
  add("POST", QStringLiteral("/playlistlog/stop"), dbroutes::PostPlaylistLogStop);
  add("GET", QStringLiteral("^/campaigns$"), dbroutes::GetCampaigns);
  return routes;
}

// Compares the method and the literal prefix before running the expression. The answer points into
// the given vector and holds only as long as that vector is unchanged; match belongs to the
// returned route and means nothing after a null answer.
const TDBRoute* MatchRoute(const std::vector<TDBRoute>& routes, const QString& method, const QString& path,
                           QRegularExpressionMatch& match) {
  for (const TDBRoute& route : routes) {
    if (route.Method != method || !path.startsWith(route.Prefix)) continue;
    match = route.Pattern.match(path);
    if (match.hasMatch()) return &route;
  }
  return nullptr;
}

}  // namespace

// Checks the permissions of this context, which DoProcessRequest derived from both the backend's
// and the request's own, against the station named in the request.
void TDBRouteContext::RequireUserLevel(TDBUserLevel iLevel) const { Permissions->RequireUserLevel(Request.Station, iLevel); }

void TDBRouteContext::RequireUploadDocument(TPersistentType iKind) const {
  // The null check has to come first, as the next line calls into the document.
  if (!Request.UploadDocument) throw Exception(QStringLiteral("Missing upload document"));
  if (Request.UploadDocument->GetType() != iKind) throw Exception(QStringLiteral("Invalid upload document type"));
}

namespace {

// The index of the first line "name=..." of the parameters, or -1.
int ParamLine(const TDBRequest& request, const QString& name, QString* value) {
  if (!request.Parameters) return -1;
  for (int i = 0, n = request.Parameters->GetCount(); i < n; ++i) {
    const QString line = request.Parameters->GetItem(i);
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0 || QStringView(line).left(equals) != name) continue;
    if (value) *value = line.mid(equals + 1);
    return i;
  }
  return -1;
}

}  // namespace

// Empty both for a missing parameter and for a line "name=" without a value; HasParam tells the
// two apart.
QString TDBRouteContext::Param(const QString& iName) const {
  QString value;
  ParamLine(Request, iName, &value);
  return value;
}

bool TDBRouteContext::HasParam(const QString& iName) const { return ParamLine(Request, iName, nullptr) >= 0; }

// The whole line has to equal the word, so "word=1" does not set the flag "word".
bool TDBRouteContext::HasFlag(const QString& iWord) const {
  if (!Request.Parameters) return false;
  for (int i = 0, n = Request.Parameters->GetCount(); i < n; ++i)
    if (Request.Parameters->GetItem(i) == iWord) return true;
  return false;
}

// Built on the first call and constant afterwards, so the route pointers from MatchRoute and the
// indices from FindDBRoute stay valid for the life of the program.
const std::vector<TDBRoute>& DBRouteTable() {
  static const std::vector<TDBRoute> routes = BuildRouteTable();
  return routes;
}

// Looks only in the built-in table; a path served by one of the backend's extra routes answers -1.
int FindDBRoute(const QString& iMethod, const QString& iPath) {
  const auto& routes = DBRouteTable();
  QRegularExpressionMatch match;
  const TDBRoute* route = MatchRoute(routes, iMethod, iPath, match);
  return route ? int(route - routes.data()) : -1;
}

// These functions report the last insert of the current connection, so the query has to run on the
// connection that did the insert, before another insert follows.
QString InsertIDQuery(const QString& iDialect) {
  if (iDialect == kDialectSQLite) return QStringLiteral("SELECT last_insert_rowid()");
  if (iDialect == kDialectMSSQL) return QStringLiteral("SELECT @@IDENTITY");
  if (iDialect == kDialectMySQL) return QStringLiteral("SELECT LAST_INSERT_ID()");
  return {};  // PostgreSQL reads the ID from the INSERT's own RETURNING
}

QString TempTablePrefix(const QString& iDialect) {
  return iDialect == kDialectMSSQL ? QStringLiteral("#TEMP") : QStringLiteral("temp");
}

// With the primary key the table refuses a second row with the same idx; without it, duplicates
// are accepted.
QString TempTableStatement(const QString& iDialect, const QString& iName, bool iWithPrimaryKey) {
  const QString columns = iWithPrimaryKey ? QStringLiteral(" (idx INT PRIMARY KEY)") : QStringLiteral(" (idx INT)");
  // A table whose name starts with "#" is temporary on SQL Server.
  const QString create = iDialect == kDialectMSSQL ? QStringLiteral("CREATE TABLE ") : QStringLiteral("CREATE TEMPORARY TABLE ");
  return create + iName + columns;
}

// Lists the roles the current database user is a direct member of; membership through another role
// is not followed. Empty for dialects without roles.
QString RoleQuery(const QString& iDialect) {
  if (iDialect == kDialectPG)
    return QStringLiteral(
        "SELECT r1.rolname FROM pg_roles r1, pg_roles r2, pg_auth_members am WHERE am.roleid=r1.oid AND "
        "am.member=r2.oid AND r2.rolname=USER");
  if (iDialect == kDialectMSSQL) return QStringLiteral("SELECT USER_NAME(groupuid) FROM sys.sysmembers WHERE memberuid=USER_ID()");
  return {};
}

// --- the SQL backend ---------------------------------------------------------------------------

TSQLDBBackend::TSQLDBBackend(Ref<IInstanceData> instance, Ref<ISQLConnection> connection, TDBBackendOptions options)
    : TBaseDBBackend(std::move(instance), options), fConnection(std::move(connection)), fTempNames(std::random_device{}()) {
  // Uses the member, since the parameter has already been moved from.
  fConnection->SetIsolationLevel(ilSerializable);
}

// Cannot move into the constructor: while that runs, the virtual calls would not reach the dialect
// classes that supply Dialect() and DeterminePermissions(). The version check stands before the
// index script so that a database of another version is refused before its schema is touched.
void TSQLDBBackend::SetUp() {
  // The requests' temporary tables need no file of their own: kept in memory, making and dropping
  // one (several per request) costs no disk writes.
  if (Dialect() == kDialectSQLite)
    fConnection->PrepareStatement(QStringLiteral("PRAGMA temp_store=MEMORY"))->ExecuteUpdatePrepared();
  CheckSchemaVersion();
  if (Dialect() == kDialectSQLite) {
    // A file of this schema version made before the index of file names without regard to case
    // existed gets it here (the index changes no table, so the version stays): without it, each
    // look-up of a file name reads the whole item table. A file that already has it is left
    // alone; one this login cannot write keeps the slower look-ups (the failure is logged).
    TSQLScriptRun lenient;
    lenient.IgnoreErrors = true;
    RunSQLScript(fConnection, QStringLiteral("sql_indices_sqlite"), lenient);
  }
  DeterminePermissions();
}

void TSQLDBBackend::CheckSchemaVersion() {
  auto result = fConnection->PrepareStatement(QStringLiteral("SELECT value FROM config WHERE name='schemaversion'"))
                    ->ExecuteQueryPrepared();
  if (!result->First()) throw EMessage(Tr("Unable to retrieve schema version"));
  // With 0 as the fallback, a stored value that is no number counts as too old and leads to the
  // upgrade message.
  const int found = StrToIntSafe(result->GetString(1), 0);
  if (found < DBSchemaVersion)
    throw EMessage(FillS(Tr("Invalid schema version (found %d, need %d). Please upgrade your database."),
                         {QString::number(found), QString::number(DBSchemaVersion)}));
  if (found > DBSchemaVersion)
    throw EMessage(FillS(Tr("Invalid schema version (found %d, need %d). Please upgrade the %s software on this computer."),
                         {QString::number(found), QString::number(DBSchemaVersion), GetProductName()}));
}

// Tries the levels from the highest down, so a user with several roles gets the strongest one:
// membership in velora_readonly and velora_admin gives ulAdmin. Without a matching role the user
// level stays as it was. The role names come from the enum keys, so renaming a key changes the
// role expected on the server.
void TSQLDBBackend::DetermineLevelFromRoles(const QString& iRoleQuery) {
  auto result = fConnection->PrepareStatement(iRoleQuery)->ExecuteQueryPrepared();
  QStringList roles;
  while (result->Next()) roles << result->GetString(1);
  for (int level = ulAdmin; level >= ulReadOnly; --level) {
    const QString role = QStringLiteral("velora_") + TEnum<TDBUserLevel>::ToKey(TDBUserLevel(level)).toLower();
    if (roles.contains(role, Qt::CaseSensitive)) {
      Permissions->SetUserLevel(TDBUserLevel(level));
      return;
    }
  }
}

bool TSQLDBBackend::IsConnectionAlive() {
  TUpdateScope update(*this);
  return fConnection->PingServer();
}

// Claims each capability the enum declares, so a value added to the enum is reported here without
// further change.
TDBBackendCapabilities TSQLDBBackend::GetCapabilities() {
  return TDBBackendCapabilities::FromBits(DescribeEnum(TDBBackendCapability{}).AllBits());
}

// The two lists run in parallel: the ID at an index belongs to the file name at the same index.
// They are replaced only after the query has run, so a failing query leaves the caller's
// references untouched.
void TSQLDBBackend::GetFilenamesForStorage(const QString& iStorageID, Ref<IStrings>& oFilenames, Ref<IStrings>& oIDs) {
  TUpdateScope update(*this);
  auto query = fConnection->PrepareStatement(QStringLiteral("SELECT filename, idx FROM items WHERE storage=:storage ORDER BY filename"));
  query->SetIntByName(QStringLiteral("storage"), StrToInt64Safe(iStorageID));
  auto result = query->ExecuteQueryPrepared();
  oFilenames = TStringsAdapter::Create();
  oIDs = TStringsAdapter::Create();
  while (result->Next()) {
    oFilenames->Add(result->GetString(1));
    oIDs->Add(QString::number(result->GetInt(2)));
  }
}

Ref<ISQLPreparedStatement> TSQLDBBackend::PrepareCached(const QString& iSQL) {
  // More texts than the routes have would mean texts that vary: they start afresh.
  constexpr size_t kMaxStatements = 256;
  std::lock_guard lock(fStatementsLock);
  // The lookup itself adds an empty slot for a new text, so the size tested below already includes
  // it.
  Ref<ISQLPreparedStatement>& kept = fStatements[iSQL];
  // A count of 1 means that only the cache holds the statement. If a caller still has it, as when
  // a handler runs the same text while reading an earlier result, a separate statement is prepared
  // and not kept, so the two do not disturb each other.
  if (kept && kept.use_count() == 1) return kept;
  Ref<ISQLPreparedStatement> statement = fConnection->PrepareStatement(iSQL);
  if (!kept) {
    if (fStatements.size() > kMaxStatements) {
      // Clearing destroys the slot that kept refers to, hence the new entry by emplace. The 257th
      // text brings the size to 257, empties the cache and stays as its only entry; statements
      // still held by callers live on through their own references.
      fStatements.clear();
      fStatements.emplace(iSQL, statement);
    } else {
      kept = statement;
    }
  }
  return statement;
}

// Two random numbers, each padded to eight hex digits, follow the prefix: 255 and 1 give
// "temp000000FF00000001". Only the digits are put in upper case, not the prefix.
QString TSQLDBBackend::NewTempTableName() {
  std::uniform_int_distribution<uint32_t> draw(0, 0x7FFFFFFE);
  const uint32_t a = draw(fTempNames), b = draw(fTempNames);
  return TempTablePrefix(Dialect()) + QStringLiteral("%1%2").arg(a, 8, 16, QChar(u'0')).arg(b, 8, 16, QChar(u'0')).toUpper();
}

QString TSQLDBBackend::CreateTempTable(bool iWithPrimaryKey) {
  const QString name = NewTempTableName();
  fConnection->PrepareStatement(TempTableStatement(Dialect(), name, iWithPrimaryKey))->ExecuteUpdatePrepared();
  // Noted only after the table exists, so the cleanup after a rollback does not look for one that
  // was never made.
  fRequestTempTables << name;
  return name;
}

// On MySQL the word TEMPORARY matters: a plain DROP TABLE commits the open transaction implicitly.
// The name stays in fRequestTempTables, which is why the cleanup there uses IF EXISTS.
void TSQLDBBackend::DropTempTable(const QString& iName) {
  const QString drop = Dialect() == kDialectMySQL ? QStringLiteral("DROP TEMPORARY TABLE ") : QStringLiteral("DROP TABLE ");
  fConnection->PrepareStatement(drop + iName)->ExecuteUpdatePrepared();
}

// The ID column is of no use here because ExecuteInsert asks for the ID in a second query;
// PostgreSQL overrides both methods, so a statement made by one belongs with the other.
Ref<ISQLPreparedStatement> TSQLDBBackend::PrepareInsert(const QString&, const QString& iSQL) {
  return fConnection->PrepareStatement(iSQL);
}

int64_t TSQLDBBackend::ExecuteInsert(const Ref<ISQLPreparedStatement>& iStatement) {
  iStatement->ExecuteUpdatePrepared();
  auto result = fConnection->PrepareStatement(InsertIDQuery(Dialect()))->ExecuteQueryPrepared();
  if (!result->First()) throw EMessage(QStringLiteral("Cannot retrieve insert ID"));
  return result->GetInt(1);
}

// The version check comes before the transaction, so a refused version never reaches the database.
// A failing route, an unknown path and a failing commit share one way out: roll back, remove
// leftover temporary tables, rethrow the original error.
Ref<IPersistentStorage> TSQLDBBackend::DoProcessRequest(const TDBRequest& iRequest,
                                                        const Ref<IProgressIndicator>& iProgress) {
  if (iRequest.APIVersion < MinDBAPIVersion || iRequest.APIVersion > DBAPIVersion)
    throw EDBBackendException(400, QStringLiteral("Invalid API Version"),
                              FillS(QStringLiteral("Invalid API Version %d, supported by this server: %d to %d"),
                                    {QString::number(iRequest.APIVersion), QString::number(MinDBAPIVersion),
                                     QString::number(DBAPIVersion)}));
  Ref<IProgressIndicator> progress = iProgress ? iProgress : std::make_shared<TDummyProgressIndicator>();
  // Works on a copy so that a missing parameter list can be replaced by an empty one without
  // changing the caller's request.
  TDBRequest request = iRequest;
  if (!request.Parameters) request.Parameters = TStringsAdapter::Create();
  TDBRouteContext context{request, *progress};
  // A handler that sets no answer thereby returns a null document.
  context.Answer = CreatePersistentNull();
  int32_t station = 0;
  // A station text that is not a number becomes 0; Request.Station keeps the text itself.
  context.Station = TryStrToInt(request.Station, station) ? station : 0;
  context.Permissions = Permissions->Intersect(request.Permissions);

  TUpdateScope update(*this);
  // Forgets the names noted by the previous request, as a successful one leaves its list behind.
  fRequestTempTables.clear();
  fConnection->BeginTransaction();
  try {
    const TDBRoute* route = MatchRoute(DBRouteTable(), request.Method, request.Document, context.Match);
    // Extra routes are asked second, so they can add paths but not replace a built-in one.
    if (!route) route = MatchRoute(fExtraRoutes, request.Method, request.Document, context.Match);
    if (!route) throw EDBBackendException404(DBResourceNotFoundText());
    route->Handler(*this, context);
    fConnection->CommitTransaction();
  } catch (...) {
    try {
      fConnection->RollbackTransaction();
    } catch (const Exception& e) {
      // The request's own failure is what the caller needs to hear of (a lost connection fails
      // both).
      LogFrameworkError(QStringLiteral("Database request %1 %2: the rollback failed: %3")
                            .arg(request.Method, request.Document, e.Message()));
    }
    DropTempTablesAfterRollback();
    // The inner handler has ended by now, so this rethrows the request's error and not that of the
    // rollback.
    throw;
  }
  return context.Answer;
}

void TSQLDBBackend::DropTempTablesAfterRollback() {
  // Takes the list over and empties the member first, so no name is left behind whichever way the
  // method ends.
  const QStringList tables = std::exchange(fRequestTempTables, {});
  // The other databases take a temporary table made inside a transaction away with its rollback.
  if (Dialect() != kDialectMySQL) return;
  for (const QString& table : tables) {
    // Each table has its own try block: one failed drop does not keep the others from being
    // dropped, and its error does not replace the one DoProcessRequest is about to rethrow.
    try {
      fConnection->PrepareStatement(QStringLiteral("DROP TEMPORARY TABLE IF EXISTS ") + table)->ExecuteUpdatePrepared();
    } catch (const Exception& e) {
      LogFrameworkError(QStringLiteral("Database request: the temporary table %1 stays: %2").arg(table, e.Message()));
    }
  }
}

// --- the dialects --------------------------------------------------------------------------------

QString TSQLiteDBBackend::Dialect() const { return kDialectSQLite; }
QString TPostgreSQLDBBackend::Dialect() const { return kDialectPG; }
QString TMSSQLDBBackend::Dialect() const { return kDialectMSSQL; }
QString TMySQLDBBackend::Dialect() const { return kDialectMySQL; }

Ref<ISQLPreparedStatement> TPostgreSQLDBBackend::PrepareInsert(const QString& iIDColumn, const QString& iSQL) {
  // The clause is appended to the text as given, so iSQL must not end in a semicolon or carry a
  // RETURNING of its own. With "idx" as the column the statement ends in " RETURNING idx".
  return fConnection->PrepareStatement(iSQL + QStringLiteral(" RETURNING ") + iIDColumn);
}
int64_t TPostgreSQLDBBackend::ExecuteInsert(const Ref<ISQLPreparedStatement>& iStatement) {
  // Runs as a query, not as an update, because the RETURNING clause makes the insert deliver a
  // row; its first column is the new ID.
  auto result = iStatement->ExecuteQueryPrepared();
  if (!result->First()) throw EMessage(QStringLiteral("Cannot retrieve insert ID"));
  return result->GetInt(1);
}

// Server dialects with roles take the user level from the login's memberships; RoleQuery has a
// text for just these two.
void TPostgreSQLDBBackend::DeterminePermissions() { DetermineLevelFromRoles(RoleQuery(kDialectPG)); }
void TMSSQLDBBackend::DeterminePermissions() { DetermineLevelFromRoles(RoleQuery(kDialectMSSQL)); }

}  // namespace velora
