/*
 * Opens database connections for a single-file database and three server kinds, and moves files in
 * and out of the storage folders on disk. The base class's CreateBackend drives the opening: a
 * subclass supplies the connection text, the shared code appends the extra options and opens the
 * connection with secrets masked, and the subclass wraps the result in the backend of its SQL
 * dialect. Uploading and deleting share the path checks, which resolve links before comparing a
 * file with its storage folder. An upload stores the database item between writing the file and
 * putting it in place, and that order must stay.
 */
#include "musicdb/db_local_connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <limits>

#include "application/redaction.h"
#include "application/text_format.h"
#include "exchange/db_filters.h"
#include "framework/class_attributes.h"
#include "framework/sql_access.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "model/envelope.h"
#include "model/file_item.h"
#include "model/playlist_item.h"
#include "model/simple_items.h"
#include "musicdb/sql_backend.h"

namespace velora {

// Built once, on the first call, and chained to the parent's table, so the parent's fields are
// handled together with the one added here.
const TPersistentClass& TBaseLocalDBConnection::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseLocalDBConnection>(
      &TBaseDBConnection::PersistentClass(), [](TFieldTable<TBaseLocalDBConnection>& f) {
        f.String(QStringLiteral("ExtraConnectionOptions"),
                 &TBaseLocalDBConnection::fExtraConnectionOptions);
      });
  return cls;
}

// No user is looked up here: each call makes a fresh permissions object, so a caller that changes
// its copy does not affect later calls.
Ref<IDBPermissions> TBaseLocalDBConnection::GetConnectionPermissions() {
  return CreateObject<TDBAllPermissions>(GetInstance());
}

// Fills two lists that belong together by position: name i goes with ID i. The separators are
// therefore rewritten in place, without adding, dropping or sorting entries.
void TBaseLocalDBConnection::GetFilenamesForStorage(const QString& iStorageID,
                                                    Ref<IStrings>& oFilenames,
                                                    Ref<IStrings>& oIDs) {
  TUpdateScope update(*this);
  CheckConnected();
  // The file-name query is part of the SQL backend interface only, so a backend of another sort,
  // or none, ends in the "Not connected." error instead of a null call.
  auto backend = std::dynamic_pointer_cast<ISQLDBBackend>(fBackend);
  if (!backend) throw EMessage(Tr("Not connected."));
  backend->GetFilenamesForStorage(iStorageID, oFilenames, oIDs);
  // Stored with "/" whatever the system; the caller compares them with local names.
  for (int i = 0; i < oFilenames->GetCount(); ++i)
    oFilenames->SetItem(i, QDir::toNativeSeparators(oFilenames->GetItem(i)));
}

// The extra options are appended without a separator, which works because each ConnectionText in
// this program part ends with a semicolon; a new kind must keep to that. The password is passed a
// second time only so that it can be masked in an error.
Ref<IDBBackend> TBaseLocalDBConnection::CreateBackend(const QString& iUser,
                                                      const QString& iPassword) {
  return NewBackend(OpenSQLConnectionMasked(
      ConnectionText(iUser, iPassword) + fExtraConnectionOptions, iPassword));
}

Ref<ISQLConnection> OpenSQLConnectionMasked(const QString& iText, const QString& iPassword) {
  try {
    return CreateSQLConnection(iText);
  } catch (const Exception& e) {
    // A driver may quote the connection text back: the password must not reach a log or a dialog.
    QString message = e.Message();
    // Replacing an empty string would insert the stars around every character of the message, so a
    // login without a password skips this step. RedactSecrets then handles what is left of the
    // text.
    if (!iPassword.isEmpty()) message.replace(iPassword, QStringLiteral("***"));
    throw EMessage(RedactSecrets(message));
  }
}

namespace {
// Whether the name is a path of this computer's file system rather than a URL, a stream of the
// program or a locator of the database server.
bool IsLocalFilePath(const QString& iName) {
  return iName.startsWith(u'/') && !iName.contains(QStringLiteral("://"));
}

}  // namespace

// Resolves a path whose last parts need not exist yet, as for an upload into a new folder;
// canonicalFilePath alone returns an empty string for those. Expects an absolute path, since each
// step cuts at a "/".
QString ResolvedPath(const QString& iPath) {
  const QString clean = QDir::cleanPath(iPath);
  QString existing = clean, rest;
  // Moves missing parts from the end of the path into rest until something exists. With "/music" a
  // link to "/srv/music" and no folder "new", "/music/new/a.mp3" gives rest "/a.mp3", then
  // "/new/a.mp3", and stops at "/music"; the result is "/srv/music/new/a.mp3".
  while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
    const int slash = existing.lastIndexOf(u'/');
    rest = existing.mid(slash) + rest;
    existing = existing.left(slash);
  }
  // An empty remainder means that not even the first folder exists, so the root stands in for it.
  // Root plus rest then starts with two slashes, which the final cleanPath reduces to one.
  const QString canonical =
      QFileInfo(existing.isEmpty() ? QStringLiteral("/") : existing).canonicalFilePath();
  return QDir::cleanPath(canonical + rest);
}

// Both sides are resolved, so a storage folder that is itself a link still matches its files. The
// added separator keeps "/music2/a.mp3" out of "/music", and the folder does not count as lying
// inside itself.
bool IsInsideFolder(const QString& iPath, const QString& iFolder) {
  if (iPath.contains(QChar(0)) || iFolder.isEmpty()) return false;
  return ResolvedPath(iPath).startsWith(ResolvedPath(iFolder) + u'/');
}

// Removes a file only if it lies in one of the registered storages. The database is not touched,
// so an item that refers to the file remains.
void TBaseLocalDBConnection::DeleteFile(const QString& iFilename) {
  if (iFilename.isEmpty() || !IsLocalFilePath(iFilename))
    throw EMessage(
        FillS(Tr("The file %s cannot be deleted because it is not a local file."), {iFilename}));
  // The resolved path is used both for the check and for the removal, so the file deleted is the
  // one that was tested, even when the given name runs through a link or "..".
  const QString full = ResolvedPath(QFileInfo(iFilename).absoluteFilePath());
  bool inStorage = false;
  {
    // The lock covers only the walk over the storage locations; it is released before the file
    // system is asked to delete, which may take long. Locations that are not local paths are
    // passed over.
    TReadScope read(*this);
    for (const auto& [id, location] : fStorageLocations)
      if (IsLocalFilePath(location) && IsInsideFolder(full, location))
        inStorage = true;
  }
  if (!inStorage)
    throw EMessage(FillS(Tr("The file %s cannot be deleted because it is not located in one of the "
                            "registered storages."),
                         {iFilename}));
  QFile file(full);
  if (!file.remove())
    throw EMessage(FillS(Tr("Error deleting %s: %s"), {full, file.errorString()}));
}

namespace {
// The first "<name> (n).<ext>" beside iTarget that does not exist, n counting from 1.
QString FreeUploadName(const QString& iTarget) {
  // completeBaseName keeps all but the last extension: "a.b.mp3" splits into "a.b" and "mp3" and
  // gives "a.b (1).mp3". A name without an extension gets no trailing dot.
  const QFileInfo info(iTarget);
  const QString folder = info.path() + u'/', base = info.completeBaseName(),
                extension = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
  for (int n = 1;; ++n) {
    const QString name = folder + base + QStringLiteral(" (%1)").arg(n) + extension;
    if (!QFileInfo::exists(name)) return name;
  }
}

// Copies iLength bytes of the stream (all of it when 0) into the file.
void CopyUploadStream(QIODevice& iStream, int64_t iLength, QSaveFile& oFile) {
  QByteArray buffer;
  // Without a length the limit is the largest 64-bit number, so in practice the end of the stream
  // ends the copy.
  int64_t left = iLength > 0 ? iLength : std::numeric_limits<int64_t>::max();
  while (left > 0) {
    // Reads at most 1 MiB (1 << 20 bytes) at a time, so a long recording is not held in memory
    // whole. With 2.5 MiB left and full reads, the blocks are 1, 1 and 0.5 MiB.
    buffer = iStream.read(std::min<int64_t>(left, 1 << 20));
    if (buffer.isEmpty()) break;
    // A failed write just leaves the loop; the error stays in the file object, where the caller
    // looks for it after the copy.
    if (oFile.write(buffer) != buffer.size()) break;
    left -= buffer.size();
  }
}
}  // namespace

// Works in four stages: settle the target path, decide from the replace ID, the database and the
// policy which item is written, fill a temporary file, then store the item and commit the file.
// The refusals of the first two stages come before anything is written to disk.
Ref<IFilePlaylistItem> TBaseLocalDBConnection::UploadFileFromStream(
    QIODevice& iStream, int64_t iLength, const Ref<IFilePlaylistItem>& iItem,
    const QString& iStorageID, const QString& iFilename, const QString& iFolderID,
    const QString& iReplaceID, TDBOverwritePolicy iPolicy, const Ref<IProgressIndicator>&) {
  // Works on a clone, so the caller's item keeps its file name and database ID whether or not the
  // upload succeeds.
  Ref<IFilePlaylistItem> result = std::dynamic_pointer_cast<IFilePlaylistItem>(iItem->Clone());
  if (iFilename.isEmpty()) throw EMessage(Tr("Filename was not specified"));
  QString location = GetStorageLocation(iStorageID);
  // Without the separator, "/music" and "a.mp3" would join to "/musica.mp3".
  if (!location.endsWith(u'/')) location += u'/';
  if (!IsLocalFilePath(location))
    throw EMessage(FillS(Tr("Invalid location for storage %s: %s"), {iStorageID, location}));
  // Inside the storage after "..", "." and symbolic links are resolved, compared as the file
  // system compares names: a link out of the storage, or a sibling folder whose name only starts
  // like the storage's, is outside.
  QString target = QDir::cleanPath(location + iFilename);
  // For the storage "/music", the name "../x.mp3" has become "/x.mp3" by now and is refused, while
  // "sub/../x.mp3" has become "/music/x.mp3" and passes.
  if (!IsInsideFolder(target, location))
    throw EMessage(
        FillS(Tr("Destination filename %s is outside storage location %s"), {target, location}));

  QString replaceID = iReplaceID;
  TDBSaveOptions options{TDBSaveOption::soAddItem};
  // An explicit replace ID goes first: neither the lookup by path nor the one by external ID takes
  // place then, and the uploaded item's data is saved under the given ID.
  if (!replaceID.isEmpty()) {
    Ref<IPlaylistItem> existing = CreatePlaylistItem(replaceID);
    // A file item may take a new file too (its audio edited elsewhere): the new file gets a
    // name of its own below, so the file the item played before stays where it is.
    const QString kind = existing->GetObjectClassID();
    if (kind != QStringLiteral("Dummy") && kind != QStringLiteral("Error") && kind != QStringLiteral("File"))
      throw EMessage(Tr("In \"replace ID\" mode, target must by a Dummy or Error item."));
    if (iPolicy != TDBOverwritePolicy::opRename)
      throw EMessage(
          Tr("In \"replace ID\" mode, only the \"rename\" policy is currently supported."));
    // In this mode only the disk is asked whether the name is taken, and a free target keeps its
    // plain name.
    if (QFileInfo::exists(target)) target = FreeUploadName(target);
  } else if (Ref<IPlaylistItem> existing = ReverseLookup(target)) {
    // Reached when the database already has an item for exactly this path; the policy decides
    // whether to refuse, reuse that item or choose another name.
    switch (iPolicy) {
      case TDBOverwritePolicy::opSkip:
        throw EFileExists(FillS(Tr("File already exists in database: %s (ID %s)"),
                                {target, existing->GetDatabaseID()}));
      case TDBOverwritePolicy::opReplace: {
        auto file = Supports<IFilePlaylistItem>(existing);
        if (!file)
          throw EMessage(FillS(Tr("File already exists in database: %s (ID %s)"),
                               {target, existing->GetDatabaseID()}));
        // Replacing keeps the existing item's own data and takes from the upload only what depends
        // on the audio: duration and cue positions. It changes a clone, so the existing object
        // stays as it was if the save fails.
        Ref<IFilePlaylistItem> replaced =
            std::dynamic_pointer_cast<IFilePlaylistItem>(file->Clone());
        // An item marked with this option keeps the duration it has, even though its audio
        // changes.
        if (!replaced->GetOptions().Contains(TPlaylistItemOption::pioDontUpdateDuration))
          replaced->SetDuration(iItem->GetDuration());
        // Walks the cue types by their number, from ptCueIn to ptAnchor. A type added to the
        // enumeration outside that range would not be carried over.
        for (int type = int(TCuePositionType::ptCueIn); type <= int(TCuePositionType::ptAnchor);
             ++type)
          replaced->SetCuePosition(TCuePositionType(type),
                                   iItem->GetCuePosition(TCuePositionType(type)));
        // The old volume curve was drawn for the old audio, so it does not carry over to the new
        // file.
        replaced->GetVolumeEnvelope()->Clear();
        result = replaced;
        // Setting the ID here turns the save below into an update of the existing item; the rename
        // case leaves it empty and so makes a new item.
        replaceID = existing->GetDatabaseID();
        break;
      }
      case TDBOverwritePolicy::opRename:
        // The name gets a number even if no file is on disk at the target, because the database
        // item already holds the plain name.
        target = FreeUploadName(target);
        break;
    }
  } else if (const QString external = iItem->GetExternalID(); !external.isEmpty()) {
    // Only for a path unknown to the database: the external ID may still belong to an item. A
    // usable item stops the upload; an error item is filled instead, by saving under its ID.
    Ref<IPlaylistItem> known;
    try {
      known = CreatePlaylistItemEx(external, true);
    } catch (const std::exception&) {
      // Not in the database (or not reachable): the upload makes a new item.
    }
    if (known && !Supports<IErrorPlaylistItem>(known))
      throw EFileExists(FillS(Tr("Item with External ID already exists in database: %s (ID %s)"),
                              {external, known->GetDatabaseID()}));
    if (known) {
      replaceID = known->GetDatabaseID();
      // The item already exists under this ID, so the save is given this option along with the
      // folder ID of the upload.
      options.Include(TDBSaveOption::soForceFolder);
    }
  }

  // Written beside the target; the target itself changes only when the item is stored.
  if (!QDir().mkpath(QFileInfo(target).path()))
    throw EMessage(FillS(Tr("Error creating folder %s"), {QFileInfo(target).path()}));
  // QSaveFile collects the data under a temporary name and renames it on commit. Every exception
  // thrown before the commit destroys it uncommitted, which discards the data and leaves an older
  // file at the target alone.
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly))
    throw EMessage(FillS(Tr("Error writing %s: %s"), {target, file.errorString()}));
  CopyUploadStream(iStream, iLength, file);
  // Checked before the item is saved, so a write error noticed by now, such as a full disk, leaves
  // the database unchanged.
  if (file.error() != QFileDevice::NoError)
    throw EMessage(FillS(Tr("Error writing %s: %s"), {target, file.errorString()}));

  result->SetFilename(target);
  // Database and ID must agree: both are set for an update, and both are cleared for a new item,
  // so the clone carries no identity over from where it came.
  if (!replaceID.isEmpty()) {
    result->SetDatabase(GetUniqueID());
    result->SetDatabaseID(replaceID);
  } else {
    result->SetDatabase({});
    result->SetDatabaseID({});
  }
  // Saved before the commit because the database may refuse the item, and a discarded temporary
  // file is easier to undo than a replaced target.
  Ref<IPlaylistItem> stored = SavePlaylistItemEx(result, options, iFolderID);
  if (!file.commit()) {
    const QString error = file.errorString();
    // A new item without its file would be a dead entry; an updated one keeps its old file.
    if (replaceID.isEmpty()) {
      // A failure of this clean-up is swallowed, so that the caller gets the write error that
      // caused it.
      try {
        DeleteItemByID(stored->GetDatabaseID());
      } catch (const std::exception&) {
      }
    }
    throw EMessage(FillS(Tr("Error writing %s: %s"), {target, error}));
  }
  return std::dynamic_pointer_cast<IFilePlaylistItem>(stored);
}

// ---------------------------------------------------------------------------------------------
// The single file

const TClassInfo& TDBConnectionLite::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBConnectionLite>(
      {ClassIDAttribute(QStringLiteral("VeloraDBLite")),
       ClassDescriptionAttribute(QStringLiteral("ZENTARO DB (local mode)"))});
  return info;
}

const TPersistentClass& TDBConnectionLite::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TDBConnectionLite>(
      &TBaseLocalDBConnection::PersistentClass(),
      [](TFieldTable<TDBConnectionLite>& f) { f.XMLNodeName(QStringLiteral("DBConnectionLite")); });
  return cls;
}

// User and password are ignored, as the file has no login. The two values go into one arg call,
// which fills both places in a single pass; chained calls would also replace a "%2" occurring in
// the file name.
QString TDBConnectionLite::ConnectionText(const QString&, const QString&) {
  return QStringLiteral(
             "DriverID=SQLite;Database=%1;Synchronous=%2;OpenMode=CreateUTF8;SharedCache=False;"
             "LockingMode=Normal;StringFormat=Unicode;DateTimeFormat=String;")
      .arg(QuoteConnectionValue(fFilename), QuoteConnectionValue(fSynchronousMode));
}

Ref<IDBBackend> TDBConnectionLite::NewBackend(const Ref<ISQLConnection>& iConnection) {
  return CreateObject<TSQLiteDBBackend>(GetInstance(), iConnection, TDBBackendOptions{});
}

// Both checks run before the base class opens anything, so a wrong path or a folder is reported
// clearly and never reaches the driver.
Ref<IDBBackend> TDBConnectionLite::CreateBackend(const QString& iUser, const QString& iPassword) {
  if (!QFileInfo(fFilename).isFile()) throw EMessage(Tr("File not found."));
  // Only the last extension counts, in any letter case: "Music.VRDB" and "music.old.vrdb" pass.
  // The content is not examined here.
  if (QFileInfo(fFilename).suffix().toLower() != QStringLiteral("vrdb"))
    throw Exception(
        Tr("This does not seem to be a Unicode database file. Please perform a Unicode conversion "
           "from the "
           "database connection properties dialog."));
  return TBaseLocalDBConnection::CreateBackend(iUser, iPassword);
}

Ref<IConfigValues> TDBConnectionLite::DoGetConfig() {
  Ref<IConfigValues> values = TBaseLocalDBConnection::DoGetConfig();
  values->WriteString(QStringLiteral("Filename"), fFilename);
  // An empty mode means the driver's default and is left out of the settings instead of being
  // written as an empty value.
  if (!fSynchronousMode.isEmpty())
    values->WriteString(QStringLiteral("Synchronous"), fSynchronousMode);
  return values;
}

// Each current value serves as the default of its read, so a key missing from the settings leaves
// that property as it is. The base class applies its own settings first.
void TDBConnectionLite::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseLocalDBConnection::DoSetConfig(config);
  SetFilename(config->ReadString(QStringLiteral("Filename"), fFilename));
  SetLocked(fSynchronousMode, config->ReadString(QStringLiteral("Synchronous"), fSynchronousMode),
            cdDBCredentials);
}

// ---------------------------------------------------------------------------------------------
// The servers

const TPersistentClass& TDBConnectionPro::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TDBConnectionPro>(
      &TBaseLocalDBConnection::PersistentClass(),
      [](TFieldTable<TDBConnectionPro>& f) { f.XMLNodeName(QStringLiteral("DBConnectionPro")); });
  return cls;
}

// Both values are written even when empty, unlike the optional mode of the single-file kind.
Ref<IConfigValues> TDBConnectionPro::DoGetConfig() {
  Ref<IConfigValues> values = TBaseLocalDBConnection::DoGetConfig();
  values->WriteString(QStringLiteral("Host"), fHost);
  values->WriteString(QStringLiteral("Database"), fDatabase);
  return values;
}

// Goes through the setters, which take the lock and report the change as one of the credentials; a
// missing key keeps the present value.
void TDBConnectionPro::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseLocalDBConnection::DoSetConfig(config);
  SetHost(config->ReadString(QStringLiteral("Host"), fHost));
  SetDatabase(config->ReadString(QStringLiteral("Database"), fDatabase));
}

const TClassInfo& TDBConnectionProPG::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBConnectionProPG>(
      {ClassIDAttribute(QStringLiteral("VeloraDBPro")),
       ClassDescriptionAttribute(QStringLiteral("ZENTARO DB (networked, PostgreSQL backend)"))});
  return info;
}

// "db1:6543" gives "db1" and 6543; "db1" gives "db1" and 5432. The first group is greedy, so the
// split is at the last colon, and a name ending in a bare colon does not match and is kept whole.
void TDBConnectionProPG::SplitHost(const QString& iHost, QString& oServer, int& oPort) {
  static const QRegularExpression withPort(QStringLiteral("^(.*):(\\d+)$"));
  const QRegularExpressionMatch m = withPort.match(iHost);
  oServer = m.hasMatch() ? m.captured(1) : iHost;
  oPort = m.hasMatch() ? m.captured(2).toInt() : 5432;
}

QString TDBConnectionProPG::ConnectionText(const QString& iUser, const QString& iPassword) {
  return PGConnectionText(fHost, fDatabase, iUser, iPassword);
}

// A free function, so the text can be built from plain values without a connection object. All
// five values go into one arg call, so a password containing "%1" stays intact.
QString PGConnectionText(const QString& iHost, const QString& iDatabase, const QString& iUser,
                         const QString& iPassword) {
  QString server;
  int port = 5432;
  TDBConnectionProPG::SplitHost(iHost, server, port);
  return QStringLiteral("DriverID=PG;Server=%1;Port=%2;Database=%3;User_name=%4;Password=%5;")
      .arg(QuoteConnectionValue(server), QString::number(port), QuoteConnectionValue(iDatabase),
           QuoteConnectionValue(iUser), QuoteConnectionValue(iPassword));
}

Ref<IDBBackend> TDBConnectionProPG::NewBackend(const Ref<ISQLConnection>& iConnection) {
  return CreateObject<TPostgreSQLDBBackend>(GetInstance(), iConnection, TDBBackendOptions{});
}

const TClassInfo& TDBConnectionProMySQL::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBConnectionProMySQL>(
      {ClassIDAttribute(QStringLiteral("VeloraDBProMySQL")),
       ClassDescriptionAttribute(QStringLiteral("ZENTARO DB (MySQL)"))});
  return info;
}

QString TDBConnectionProMySQL::ConnectionText(const QString& iUser, const QString& iPassword) {
  return MySQLConnectionText(fHost, fDatabase, iUser, iPassword);
}

// Without a port in the host the Port key is left out and the driver uses its own default;
// "db1:3307" gives Server=db1 and Port=3307. The port needs no quoting because the pattern admits
// digits only.
QString MySQLConnectionText(const QString& iHost, const QString& iDatabase, const QString& iUser,
                            const QString& iPassword) {
  static const QRegularExpression withPort(QStringLiteral("^(.*):(\\d+)$"));
  const QRegularExpressionMatch m = withPort.match(iHost);
  if (!m.hasMatch())
    return QStringLiteral("DriverID=MySQL;Server=%1;Database=%2;User_name=%3;Password=%4;")
        .arg(QuoteConnectionValue(iHost), QuoteConnectionValue(iDatabase),
             QuoteConnectionValue(iUser), QuoteConnectionValue(iPassword));
  return QStringLiteral("DriverID=MySQL;Server=%1;Port=%2;Database=%3;User_name=%4;Password=%5;")
      .arg(QuoteConnectionValue(m.captured(1)), m.captured(2), QuoteConnectionValue(iDatabase),
           QuoteConnectionValue(iUser), QuoteConnectionValue(iPassword));
}

Ref<IDBBackend> TDBConnectionProMySQL::NewBackend(const Ref<ISQLConnection>& iConnection) {
  return CreateObject<TMySQLDBBackend>(GetInstance(), iConnection, TDBBackendOptions{});
}

const TClassInfo& TDBConnectionProMSSQL::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBConnectionProMSSQL>(
      {ClassIDAttribute(QStringLiteral("VeloraDBProMSSQL")),
       ClassDescriptionAttribute(
           QStringLiteral("ZENTARO DB (networked, Microsoft SQL Server backend)"))});
  return info;
}

QString TDBConnectionProMSSQL::ConnectionText(const QString& iUser, const QString& iPassword) {
  return MSSQLConnectionText(fHost, fDatabase, iUser, iPassword);
}

// The host goes in whole, with no port split off. An empty user selects the operating system's
// login, and a password given with it is ignored.
QString MSSQLConnectionText(const QString& iHost, const QString& iDatabase, const QString& iUser,
                            const QString& iPassword) {
  if (iUser.isEmpty())
    return QStringLiteral("DriverID=MSSQL;Server=%1;Database=%2;OSAuthent=True;")
        .arg(QuoteConnectionValue(iHost), QuoteConnectionValue(iDatabase));
  return QStringLiteral("DriverID=MSSQL;Server=%1;Database=%2;User_name=%3;Password=%4;")
      .arg(QuoteConnectionValue(iHost), QuoteConnectionValue(iDatabase),
           QuoteConnectionValue(iUser), QuoteConnectionValue(iPassword));
}

Ref<IDBBackend> TDBConnectionProMSSQL::NewBackend(const Ref<ISQLConnection>& iConnection) {
  return CreateObject<TMSSQLDBBackend>(GetInstance(), iConnection, TDBBackendOptions{});
}

// ---------------------------------------------------------------------------------------------
// The module of the server kinds

const TClassInfo& TDBProModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBProModule>(
      {ClassIDAttribute(QStringLiteral("DBPro")),
       ClassDescriptionAttribute(QStringLiteral("ZENTARO DB (networked SQL backends)"))});
  return info;
}

// The two interface IDs are statics declared ahead of the class object because its initialiser
// uses them. The server kinds are offered under the database interface with equal priority, 100,
// and the four exporters under the exporter interface.
const TModuleClass& TDBProModule::ModuleClass() {
  static const QString database = QString::fromLatin1(IDatabase::IID);
  static const QString dbExporter = QString::fromLatin1(IDBExporter::IID);
  static const TModuleClass cls = TModuleClass::Declare<TDBProModule>({
      HiddenModuleAttribute(),
      ProvidesClassAttribute<TDBConnectionProPG>(database, 100),
      ProvidesClassAttribute<TDBConnectionProMSSQL>(database, 100),
      ProvidesClassAttribute<TDBConnectionProMySQL>(database, 100),
      ProvidesFileStorageAttribute<TRadugaAlbumDBExporter>(dbExporter),
      ProvidesFileStorageAttribute<TShuffledRadugaAlbumDBExporter>(dbExporter),
      ProvidesFileStorageAttribute<TRadugaRotationDBExporter>(dbExporter),
      ProvidesFileStorageAttribute<TShuffledRadugaRotationDBExporter>(dbExporter),
  });
  return cls;
}

}  // namespace velora
