/*
 * Runs an HTTP(S) listener for one local database and answers its requests from a small pool of
 * database sessions. Activation reads the storages over a first session, puts that session in the
 * pool, hands the settings to the REST server and starts it. HandleRequest then checks permissions
 * and API version, collects parameters, and serves files and uploads itself or takes a backend for
 * the rest. The storage maps are filled before the listeners start and read without a lock
 * afterwards, while the pool and the log each have their own mutex. Errors travel as exceptions
 * and become HTTP statuses at the end of HandleRequest.
 */
#include "dbserver/db_server_slot.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUrl>

#include "application/factory.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "dbserver/access_log.h"
#include "framework/class_attributes.h"
#include "framework/config_string_list.h"
#include "framework/error_log.h"
#include "framework/version.h"
#include "framework/json_text.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "model/file_item.h"

namespace velora {

namespace {

// Locations of these kinds are no folders of this computer.
bool IsURLLocation(const QString& iLocation) {
  for (const char* prefix : {"http:", "https:", "ftp:", "ram:", "dbserver:"})
    if (iLocation.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) return true;
  return false;
}

// A line without "=" is a bare name: "date" gives "date", and "date=1" gives "date" too.
QString LineName(const QString& iLine) {
  const qsizetype eq = iLine.indexOf(u'=');
  return eq < 0 ? iLine : iLine.left(eq);
}

// Splits at the first "=" alone, so "filter=a=b" keeps "a=b" as its value. A line without "="
// gives an empty value.
QString LineValue(const QString& iLine) {
  const qsizetype eq = iLine.indexOf(u'=');
  return eq < 0 ? QString() : iLine.mid(eq + 1);
}

// Decides by the last extension in lower case, so "Song.MP3" is sent as audio/mpeg. An extension
// outside the table, or none, falls back to application/octet-stream.
const char* ContentTypeOf(const QString& iFile) {
  static const std::map<QString, const char*> kTypes = {
      {QStringLiteral("mp3"), "audio/mpeg"},        {QStringLiteral("mp2"), "audio/mpeg"},
      {QStringLiteral("ogg"), "audio/ogg"},         {QStringLiteral("oga"), "audio/ogg"},
      {QStringLiteral("opus"), "audio/opus"},       {QStringLiteral("flac"), "audio/flac"},
      {QStringLiteral("wav"), "audio/wav"},         {QStringLiteral("m4a"), "audio/mp4"},
      {QStringLiteral("aac"), "audio/aac"},         {QStringLiteral("jpg"), "image/jpeg"},
      {QStringLiteral("jpeg"), "image/jpeg"},       {QStringLiteral("png"), "image/png"},
      {QStringLiteral("txt"), "text/plain"},        {QStringLiteral("xml"), "application/xml"},
      {QStringLiteral("json"), "application/json"},
  };
  const auto it = kTypes.find(QFileInfo(iFile).suffix().toLower());
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

void AnswerJSON(TRESTCall& iCall, const QString& iText) {
  iCall.Answer(200, iText.toUtf8(), "application/json; charset=UTF-8");
}

// Form text fields of an upload are small; more is no form of this server.
constexpr qsizetype kMaxFormField = 1024 * 1024;

}  // namespace

TDBServerSlot::TDBServerSlot(Ref<IInstanceData> instance, Ref<ILocalDBConnection> iDatabase)
    : TConfigObject(instance), fDatabase(std::move(iDatabase)), fScope(ScopeOf(fDatabase)) {
  // A new slot waits for its configuration or the user to enable it.
  SetEnabled(false);
  fServer = std::make_unique<TBaseRESTServer>(std::make_unique<TVeloraAuthManager>(instance, fScope),
                                              GetProductName() + u'/' + GetProgramVersionString(true, false));
  // The callbacks hold a plain pointer to this slot, so the server must not outlive it; the
  // destructor takes care of that order.
  fServer->OnProcessRequestAuthenticated = [this](TRESTCall& call, TAuthInfo& info) { HandleRequest(call, info); };
  fServer->OnLog = [this](const QString& line) { Log(line); };
  if (auto services = std::dynamic_pointer_cast<IInstanceServices>(instance))
    fServer->SelfSignedFolder = services->GetConfigFolder() + QStringLiteral("/dbserver-tls");
}

TDBServerSlot::~TDBServerSlot() {
  // Called here because virtual calls still reach this class's DoDeactivate; once the base class
  // destructor runs, they no longer would.
  StopBeforeDestruction();
  // The server goes before the other members. Left to the language, members declared after it
  // (log, pool and their mutexes) would be destroyed first, while its callbacks could still use
  // them.
  fServer.reset();
}

const TClassInfo& TDBServerSlot::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBServerSlot>(
      {ClassIDAttribute(QStringLiteral("DBServerSlot")), ClassDescriptionAttribute(QStringLiteral("DBServer slot"))});
  return info;
}

// The defaults given here repeat the member initialisers in the class (HTTPS, 8840, 9840, 2048,
// 30); a change to one must be made in both places.
const TPersistentClass& TDBServerSlot::PersistentClass() {
  static const TPersistentClass cls =
      TPersistentClass::Declare<TDBServerSlot>(&TConfigObject::PersistentClass(), [](TFieldTable<TDBServerSlot>& f) {
        f.XMLNodeName(QStringLiteral("DBServerSlot"));
        f.Enum(QStringLiteral("ServerMode"), &TDBServerSlot::fServerMode, QStringLiteral("HTTPS"));
        f.Integer(QStringLiteral("Port"), &TDBServerSlot::fPort, 8840);
        f.Integer(QStringLiteral("SSLPort"), &TDBServerSlot::fSSLPort, 9840);
        f.String(QStringLiteral("SSLCertificateFile"), &TDBServerSlot::fSSLCertificateFile);
        f.String(QStringLiteral("SSLKeyFile"), &TDBServerSlot::fSSLKeyFile);
        f.String(QStringLiteral("SSLRootCertificateFile"), &TDBServerSlot::fSSLRootCertificateFile);
        f.String(QStringLiteral("BindAddress"), &TDBServerSlot::fBindAddress);
        f.Integer(QStringLiteral("MaxUploadSizeMB"), &TDBServerSlot::fMaxUploadSizeMB, 2048);
        f.Integer(QStringLiteral("TokenIdleDays"), &TDBServerSlot::fTokenIdleDays, 30);
      });
  return cls;
}

void TDBServerSlot::SetConfig(const Ref<IConfigValues>& iConfig) {
  // An empty value counts like a missing one. A configuration that does state the flag is passed
  // on untouched.
  if (!iConfig->ReadString(QStringLiteral("Enabled"), QString()).isEmpty()) {
    TConfigObject::SetConfig(iConfig);
    return;
  }
  // The caller's configuration is copied, not changed; the copy gains "Enabled" set to "off"
  // before the base class reads it.
  auto values = TConfigStringList::Create();
  for (int i = 0; i < iConfig->GetCount(); ++i) values->Add(iConfig->GetItem(i));
  values->SetValue(QStringLiteral("Enabled"), QStringLiteral("off"));
  TConfigObject::SetConfig(values);
}

QString TDBServerSlot::GetDescription() { return QStringLiteral("DBServer slot"); }

QString TDBServerSlot::ScopeOf(const Ref<ILocalDBConnection>& iDatabase) {
  return QStringLiteral("DBServer_") + iDatabase->GetUniqueID();
}

Ref<IStrings> TDBServerSlot::GetLog() {
  QMutexLocker lock(&fLogLock);
  return TStringsAdapter::FromList(fLog);
}

void TDBServerSlot::Log(const QString& iLine) {
  {
    // Dropping comes before appending, so with 1000 lines held the oldest goes and the new one
    // makes 1000 again. The lock ends with this block: an observer that reacts to the message by
    // calling GetLog would otherwise wait for a mutex its own thread holds.
    QMutexLocker lock(&fLogLock);
    while (fLog.size() >= kMaxSlotLogLines) fLog.removeFirst();
    fLog << iLine;
  }
  PostChangeMessage(QStringLiteral("DBSERVERSLOT_LOG"), {iLine});
}

bool TDBServerSlot::IsServing() { return fServer->Active(); }

QString TDBServerSlot::GetStartError() {
  // The start error shares the log's mutex, since activation may write it while another thread
  // asks for it.
  QMutexLocker lock(&fLogLock);
  return fStartError;
}

int TDBServerSlot::ServingPort() { return fServer->Port; }
int TDBServerSlot::ServingSSLPort() { return fServer->SSLPort; }

// Reads the certificate from the file the server was set up with and hashes its binary (DER) form,
// giving 64 lower-case hex digits. An unreadable file, a file without a PEM certificate or a
// failed digest gives an empty text, not an exception.
QString TDBServerSlot::ServingCertificateFingerprint() {
  if (!IsServing() || fServer->ServerMode == smHTTP || fServer->SSLCertificateFile.isEmpty()) return {};
  BIO* bio = BIO_new_file(QFile::encodeName(fServer->SSLCertificateFile).constData(), "r");
  if (!bio) return {};
  // Reads the first certificate in the file; further ones of a chain are ignored. The result
  // belongs to this method, which frees it after the digest.
  X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!certificate) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool ok = X509_digest(certificate, EVP_sha256(), digest, &length) == 1;
  X509_free(certificate);
  return ok ? QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex()) : QString();
}

// Counts sessions waiting in the pool; those taken by running requests are not included.
int TDBServerSlot::IdleBackendCount() {
  QMutexLocker lock(&fPoolLock);
  return int(fBackendPool.size());
}

int TDBServerSlot::BackendsOpened() {
  QMutexLocker lock(&fPoolLock);
  return fBackendsOpened;
}

// A failed start does not throw to the caller: the reason is kept in fStartError and logged, and
// IsServing tells whether the listeners run. The listeners are started last because request
// threads read the storage maps without a lock.
void TDBServerSlot::DoActivate() {
  {
    QMutexLocker lock(&fLogLock);
    fStartError.clear();
  }
  try {
    fStorages.clear();
    fStorageLocations.clear();
    // Opening a session first means a database that cannot be reached fails the start before the
    // listeners are switched on.
    Ref<IDBBackend> backend = NewBackend();
    Ref<IPersistentStorage> answer = backend->ProcessRequest2(QStringLiteral("GET"), QStringLiteral("/storages"),
                                                              fDatabase->GetStation());
    Ref<IStrings> overrides;
    // An override location for a storage's ID wins over the storage's DefaultLocation. Connections
    // of another class have no overrides here, though NewBackend above has already refused them.
    if (auto base = std::dynamic_pointer_cast<TBaseDBConnection>(fDatabase)) overrides = base->GetOverrideLocations();
    Ref<IPersistentArray> storages = answer ? answer->AsArray() : nullptr;
    for (int i = 0; storages && i < storages->GetCount(); ++i) {
      Ref<IPersistentObject> storage = storages->GetItem(i)->AsObject();
      if (!storage) continue;
      const QString id = storage->FindString(QStringLiteral("ID"), QString());
      QString location = overrides ? overrides->GetValue(id) : QString();
      if (location.isEmpty()) location = storage->FindString(QStringLiteral("DefaultLocation"), QString());
      // The closing slash matters because paths are simply appended: "/srv/music" plus "a.mp3"
      // would name "/srv/musica.mp3". Remote locations are left as they are, since the file
      // methods refuse them by their prefix.
      if (!location.isEmpty() && !location.endsWith(u'/') && !IsURLLocation(location)) location += u'/';
      fStorages[id] = storage->FindString(QStringLiteral("Name"), QString());
      // A storage without a location is still entered, with an empty text; file requests for it
      // get the same "Invalid storage" answer as an unknown ID.
      fStorageLocations[id] = location;
    }
    {
      // The session that listed the storages becomes the pool's first idle one, so both counters
      // start at 1. Clearing first drops sessions left by an earlier start.
      QMutexLocker lock(&fPoolLock);
      fBackendPool.clear();
      fBackendPool.push_back(backend);
      fOpenBackends = 1;
      fBackendsOpened = 1;
    }
    fServer->ServerMode = fServerMode;
    fServer->Port = fPort;
    fServer->SSLPort = fSSLPort;
    fServer->SSLCertificateFile = fSSLCertificateFile;
    fServer->SSLKeyFile = fSSLKeyFile;
    fServer->SSLRootCertificateFile = fSSLRootCertificateFile;
    // Without a configured address the server listens on the loopback address, so other computers
    // cannot reach it until an address is set.
    fServer->BindAddress = fBindAddress.isEmpty() ? QStringLiteral("127.0.0.1") : fBindAddress;
    // Zero or negative settings count as 1 MB. The cast comes before the multiplication because
    // the default 2048 gives 2147483648 bytes, one more than a 32-bit int can hold.
    fServer->MaxUploadSize = size_t(std::max(1, fMaxUploadSizeMB)) * 1024 * 1024;
    fServer->AuthManager().SetTokenIdleDays(fTokenIdleDays);
    // Settings must be in place before this call. The log lines below take the ports from the
    // server rather than from the fields, because a configured port 0 is replaced by a free one.
    fServer->SetActive(true);
    if (fServerMode == smHTTP || fServerMode == smBoth)
      Log(FillS(Tr("HTTP Server started on port %d"), {QString::number(fServer->Port)}));
    if (fServerMode == smHTTPS || fServerMode == smBoth)
      Log(FillS(Tr("HTTPS Server started on port %d"), {QString::number(fServer->SSLPort)}));
    // Such users are refused every request until they are given permissions.
    const QStringList without = fServer->AuthManager().UsersWithoutPermissions();
    if (!without.isEmpty())
      Log(FillS(Tr("Users without permissions (refused until edited): %s"), {without.join(QStringLiteral(", "))}));
  } catch (const std::exception& e) {
    const QString message = ErrorText(e);
    {
      QMutexLocker lock(&fLogLock);
      // The lock is confined to this block because Log takes the same mutex, which is not
      // recursive.
      fStartError = message;
    }
    Log(FillS(Tr("Error starting server: %s"), {message}));
  }
}

// Stops the listeners before emptying the pool, and logs a line only when they were running.
void TDBServerSlot::DoDeactivate() {
  if (fServer->Active()) {
    QStringList ports;
    if (fServer->ServerMode == smHTTP || fServer->ServerMode == smBoth) ports << QString::number(fServer->Port);
    if (fServer->ServerMode == smHTTPS || fServer->ServerMode == smBoth) ports << QString::number(fServer->SSLPort);
    fServer->SetActive(false);
    Log(FillS(ports.size() > 1 ? Tr("Server on ports %s stopped") : Tr("Server on port %s stopped"),
              {ports.join(QStringLiteral(", "))}));
  }
  // Runs even if the server is not active: a start that threw after filling the pool leaves its
  // session there, and it is released here.
  QMutexLocker lock(&fPoolLock);
  fBackendPool.clear();
  fOpenBackends = 0;
}

// Sessions sign in as the served connection's own user, not as the user of the request. What that
// user may do travels separately, as the permissions set on each database request.
Ref<IDBBackend> TDBServerSlot::NewBackend() {
  auto base = std::dynamic_pointer_cast<TBaseDBConnection>(fDatabase);
  if (!base) throw EMessage(QStringLiteral("The served database cannot make backends"));
  return base->CreateBackend(base->GetUser(), base->GetPassword());
}

// Hands out a session that the caller must pass to exactly one of ReturnBackend and DropBackend;
// otherwise its place stays counted and, after five such losses, requests would wait without end.
Ref<IDBBackend> TDBServerSlot::TakeBackend() {
  QMutexLocker lock(&fPoolLock);
  // No more sessions are open than the pool keeps. The listeners serve more requests at once:
  // a session opened for one of them would be closed again as it came back to a full pool, and
  // under steady load every request then paid for opening a session (on a database server a
  // connection and its sign-in, many times the request itself). A request waits for a session
  // that another request returns instead.
  while (fBackendPool.empty() && fOpenBackends >= kMaxIdleBackends) fBackendReturned.wait(&fPoolLock);
  // The loop above checks again after each wake-up, since another request may have taken the
  // returned session first. Here either an idle session exists or a place is free to open one.
  if (!fBackendPool.empty()) {
    Ref<IDBBackend> backend = fBackendPool.front();
    fBackendPool.pop_front();
    return backend;
  }
  // The place is reserved before the lock is released. With 4 open, the first of two requests
  // makes it 5 and opens a session while the second waits; counting afterwards would let both open
  // one. Opening runs unlocked, so other requests can use the pool meanwhile.
  ++fOpenBackends;
  lock.unlock();
  try {
    Ref<IDBBackend> backend = NewBackend();
    lock.relock();
    ++fBackendsOpened;
    return backend;
  } catch (...) {
    // NewBackend threw while the lock was released, so DropBackend can take it again. It gives
    // back the reserved place and wakes a waiting request, which may then try to open a session
    // itself.
    DropBackend();
    throw;
  }
}

// fOpenBackends stays as it is, because it counts idle and taken sessions together.
void TDBServerSlot::ReturnBackend(const Ref<IDBBackend>& iBackend) {
  QMutexLocker lock(&fPoolLock);
  fBackendPool.push_back(iBackend);
  fBackendReturned.wakeOne();
}

void TDBServerSlot::DropBackend() {
  QMutexLocker lock(&fPoolLock);
  --fOpenBackends;
  // The woken request finds the pool still empty but the count below the limit, so it opens its
  // own session.
  fBackendReturned.wakeOne();
}

Ref<IDBPermissions> TDBServerSlot::PermissionsOf(const TAuthInfo& iAuthInfo) {
  const QString text = iAuthInfo.Permissions.trimmed();
  // Nothing is granted that the text does not grant: an empty or unreadable text refuses the
  // user, and fields it leaves out stay at read-only without general permissions.
  if (text.isEmpty()) {
    Log(FillS(Tr("User %s has no permissions: request refused"), {iAuthInfo.UserName}));
    throw EDBBackendException(403, QStringLiteral("Access denied"));
  }
  auto permissions = CreateObject<TDBPermissions>(GetInstance());
  try {
    Ref<IPersistentStorage> tree = ParseJSONText(text);
    Ref<IPersistentObject> object = tree ? tree->AsObject() : nullptr;
    // Valid JSON of another kind, such as an array or a number, is refused like unreadable text:
    // the exception is caught just below and turned into a 403.
    if (!object || tree->GetType() != ptObject) throw EMessage(QStringLiteral("not a JSON object"));
    // Missing fields are filled in before loading, so Load meets both of them: "{}" is loaded with
    // UserLevel "ReadOnly" and GeneralPermissions "-".
    if (!object->FindValue(QStringLiteral("UserLevel"))) object->SetString(QStringLiteral("UserLevel"), QStringLiteral("ReadOnly"));
    if (!object->FindValue(QStringLiteral("GeneralPermissions")))
      object->SetString(QStringLiteral("GeneralPermissions"), QStringLiteral("-"));
    permissions->Load(object);
  } catch (const std::exception& e) {
    Log(FillS(Tr("Error parsing permissions for user %s: %s"), {iAuthInfo.UserName, ErrorText(e)}));
    // The client learns no more than "Access denied"; the parsing detail goes to the log line
    // above.
    throw EDBBackendException(403, QStringLiteral("Access denied"));
  }
  return permissions;
}

QString TDBServerSlot::ResolveStorageFile(const QString& iStorageID, const QString& iPath, const QByteArray& iRawTarget) {
  const auto found = fStorageLocations.find(iStorageID);
  const QString location = found == fStorageLocations.end() ? QString() : found->second;
  if (location.isEmpty()) throw EDBBackendException(400, Tr("Invalid storage"));
  if (IsURLLocation(location)) throw EDBBackendException(400, Tr("Invalid storage type"));
  // Cleaning resolves ".." before the folder check. With location "/srv/music/" the path
  // "a/../../x.mp3" becomes "/srv/x.mp3", which lies outside and is refused.
  const QString name = QDir::cleanPath(location + iPath);
  // Separators or NULs sent percent-encoded would name another file than the path shows.
  const qsizetype question = iRawTarget.indexOf('?');
  // The query is cut off so that an encoded slash in a parameter does not count, and lower case
  // makes "%2F" and "%2f" alike.
  const QByteArray raw = (question < 0 ? iRawTarget : iRawTarget.left(question)).toLower();
  const bool encodedSeparator = raw.contains("%2f") || raw.contains("%5c") || raw.contains("%00");
  if (encodedSeparator || !IsInsideFolder(name, location))
    throw EDBBackendException(400, FillS(Tr("Invalid filename: %s"), {name}));
  return name;
}

void TDBServerSlot::SendFile(TRESTCall& iCall, const QString& iFile, bool iDateOnly) {
  const QFileInfo info(iFile);
  // Folders are answered like missing files, with 404.
  if (!info.isFile()) throw EDBBackendException(404, Tr("File not found"));
  if (iDateOnly) {
    const QDateTime time = info.lastModified();
    if (!time.isValid()) {
      AnswerJSON(iCall, QStringLiteral("null"));
      return;
    }
    // The time is local and carries no offset. It is sent as a JSON string with its quotes, for
    // example "2024-03-05T07:08:09".
    const QDate d = time.date();
    const QTime t = time.time();
    AnswerJSON(iCall, QString::asprintf("\"%.04d-%.02d-%.02dT%.02d:%.02d:%.02d\"", d.year(), d.month(), d.day(), t.hour(),
                                        t.minute(), t.second()));
    return;
  }
  // The provider below runs after this method has returned, so it shares ownership of the open
  // file; the file closes when the last copy of the provider is gone.
  auto file = std::make_shared<QFile>(iFile);
  if (!file->open(QIODevice::ReadOnly)) throw EDBBackendException(404, Tr("File not found"));
  iCall.Response().status = 200;
  // Sent in pieces as the client takes them, never held whole.
  iCall.Response().set_content_provider(size_t(file->size()), ContentTypeOf(iFile),
                                        [file, stopping = iCall.StopFlag()](size_t offset, size_t length, httplib::DataSink& sink) {
                                          // A stopping server sends no more (the client sees a short answer).
                                          if (stopping->load()) return false;
                                          // The HTTP library states the offset it wants, so the
                                          // position is set anew for each piece.
                                          if (!file->seek(qint64(offset))) return false;
                                          // A call sends at most 65536 bytes: a file of 200000
                                          // bytes goes out as three full pieces and one of 3392.
                                          const QByteArray piece = file->read(qint64(std::min<size_t>(length, 1 << 16)));
                                          // Nothing read means an error or a file that has become
                                          // shorter; ending the transfer avoids being asked for
                                          // the same offset forever.
                                          if (piece.isEmpty()) return false;
                                          return sink.write(piece.constData(), size_t(piece.size()));
                                        });
}

void TDBServerSlot::DeleteStorageFile(TRESTCall& iCall, const QString& iFile) {
  QFile file(iFile);
  if (!QFileInfo(iFile).isFile()) throw EDBBackendException(404, Tr("File not found"));
  // A failed removal leaves as a general exception, so the client gets a plain 500 and the path
  // and reason go to the log.
  if (!file.remove()) throw EMessage(FillS(Tr("Error deleting %s: %s"), {iFile, file.errorString()}));
  AnswerJSON(iCall, QStringLiteral("\"OK\""));
}

// Checks the request and the storage before reading the body, receives the parts, then lets the
// connection store the file and answers with the stored item as JSON.
void TDBServerSlot::Upload(TRESTCall& iCall, const QString& iStorageID) {
  const auto& request = iCall.Request();
  const bool hasBody = request.get_header_value("Content-Length") != "" || request.has_header("Transfer-Encoding");
  if (!hasBody || !request.is_multipart_form_data()) throw EDBBackendException(400, Tr("Form data missing"));
  if (iStorageID.isEmpty()) throw EDBBackendException(400, Tr("Storage was not specified"));
  const auto found = fStorageLocations.find(iStorageID);
  const QString location = found == fStorageLocations.end() ? QString() : found->second;
  if (location.isEmpty()) throw EDBBackendException(400, Tr("Invalid storage"));
  if (IsURLLocation(location)) throw EDBBackendException(400, Tr("Invalid storage type"));

  // The file goes to a temporary file beside the storage's files as it arrives; the connection
  // then moves it into place.
  QTemporaryFile temporary(location + QStringLiteral(".upload-XXXXXX"));
  // The temporary file is removed when its object is destroyed, so the exceptions thrown below
  // leave no partial upload in the storage's folder.
  if (!temporary.open()) throw EMessage(FillS(Tr("Error writing %s: %s"), {temporary.fileTemplate(), temporary.errorString()}));
  std::map<QString, QByteArray> fields;
  QString part, partFilename;
  bool hasFile = false, writeFailed = false, fieldTooLarge = false;
  // The first callback announces a part and the second delivers its data in pieces; "part" links
  // the two. Returning false stops reading, and the flags remember why, because the result alone
  // does not tell.
  const bool read = iCall.ReadMultipart(
      [&](const QString& name, const QString& filename) {
        part = name;
        if (name == QLatin1String("file")) {
          hasFile = true;
          partFilename = filename;
        }
        return true;
      },
      [&](const char* data, size_t length) {
        if (part == QLatin1String("file")) {
          if (temporary.write(data, qint64(length)) != qint64(length)) writeFailed = true;
          return !writeFailed;
        }
        QByteArray& field = fields[part];
        // The limit is checked before appending: 1000000 bytes held plus a piece of 50000 exceeds
        // 1048576 and is refused. Parts with the same name are joined and share one limit.
        if (field.size() + qsizetype(length) > kMaxFormField) {
          fieldTooLarge = true;
          return false;
        }
        field.append(data, qsizetype(length));
        return true;
      });
  // The specific causes are tested before the general one, since both also make ReadMultipart fail
  // and would otherwise be reported as missing form data.
  if (writeFailed) throw EMessage(FillS(Tr("Error writing %s: %s"), {temporary.fileName(), temporary.errorString()}));
  if (fieldTooLarge) throw EHTTPStatus(413, QStringLiteral("Request body too large"));
  if (!read) throw EDBBackendException(400, Tr("Form data missing"));
  if (!hasFile) throw EDBBackendException(400, Tr("No file data found"));
  auto text = [&](const char* name) {
    const auto it = fields.find(QLatin1String(name));
    return it == fields.end() ? QString() : QString::fromUtf8(it->second);
  };
  // A missing or unknown policy text means renaming, so an existing file is replaced only on the
  // explicit word "Replace".
  TDBOverwritePolicy policy = TDBOverwritePolicy::opRename;
  const QString policyKey = text("overwritePolicy");
  if (policyKey == QLatin1String("Replace")) policy = TDBOverwritePolicy::opReplace;
  if (policyKey == QLatin1String("Skip")) policy = TDBOverwritePolicy::opSkip;
  // The "filename" form field wins over the name sent with the file part.
  QString filename = text("filename");
  if (filename.isEmpty()) filename = partFilename;

  Ref<IFilePlaylistItem> item = dynamic_cast<IInstanceServices&>(*GetInstance()).GetFactory()->CreateFilePlaylistItem(filename, {});
  const QString itemText = text("item");
  if (!itemText.trimmed().isEmpty()) {
    Ref<IPersistentStorage> tree;
    try {
      tree = ParseJSONText(itemText);
    } catch (const std::exception& e) {
      throw EDBBackendException(400, QStringLiteral("Invalid item"), ErrorText(e));
    }
    item->Load(tree);
  }
  // Writing left the position at the end of the file; without going back, the connection would
  // read an empty stream.
  temporary.flush();
  temporary.seek(0);
  Ref<IFilePlaylistItem> stored;
  try {
    stored = fDatabase->UploadFileFromStream(temporary, temporary.size(), item, iStorageID, filename, text("folder"),
                                             text("replaceID"), policy, nullptr);
  } catch (const EFileExists& e) {
    // A file the policy skips is the uploader's answer, not a failure of the server: the client
    // tells it apart by its status and leaves the file alone until it changes. The storage's
    // folder on this machine is not the client's business: the name is given as the route's.
    QString message = e.Message();
    // cleanPath drops the closing slash, so it is added again to match whole folder names. For
    // storage 7 in "/srv/music/", "/srv/music/a.mp3" becomes "/storages/7/files/a.mp3".
    message.replace(QDir::cleanPath(location) + u'/', QStringLiteral("/storages/%1/files/").arg(iStorageID));
    throw EDBBackendException(409, message);
  }
  stored->SetFilename(fDatabase->AdjustSingleFilenameBackward(stored->GetFilename()));
  AnswerJSON(iCall, WriteJSONText(*stored->Save(0), true, true));
}

// Routes one request and turns whatever is thrown on the way into an answer. Afterwards it settles
// the session, if one was taken, and writes the access line, for refused requests as well.
void TDBServerSlot::HandleRequest(TRESTCall& iCall, TAuthInfo& ioAuthInfo) {
  static const QRegularExpression apiPath(QStringLiteral("^/api/v(\\d+)(/.*)$"));
  // The storage ID ends at the first "/files/": "/storages/7/files/a/files/b.mp3" gives ID "7" and
  // path "a/files/b.mp3".
  static const QRegularExpression storageFile(QStringLiteral("^/storages/(\\S+?)/files/(.*)$"));
  static const QRegularExpression storageFiles(QStringLiteral("^/storages/(\\S+)/files$"));
  const QString method = iCall.Method();
  Ref<IDBBackend> backend;
  bool keepBackend = true;
  try {
    // "/api/v1/storages" splits into version "1" and path "/storages". Other paths get 404 before
    // permissions are looked at.
    const QRegularExpressionMatch api = apiPath.match(iCall.Path());
    if (!api.hasMatch()) {
      iCall.Answer(404, QStringLiteral("404 - not found"));
    } else {
      Ref<IDBPermissions> permissions = PermissionsOf(ioAuthInfo);
      bool versionOK = false;
      // The pattern admits digits alone, so the conversion fails just for numbers too large for an
      // int; the message then shows version 0.
      const int version = api.captured(1).toInt(&versionOK);
      if (!versionOK || version < MinDBAPIVersion || version > DBAPIVersion)
        throw EDBBackendException(400, QStringLiteral("Invalid API Version"),
                                  QString::asprintf("Invalid API Version %d, supported by this server: %d to %d",
                                                    versionOK ? version : 0, MinDBAPIVersion, DBAPIVersion));
      const QString path = api.captured(2);

      QStringList parameters = FormTextLines(iCall.RawQuery());
      // Cuts off what follows the semicolon, so "application/json; charset=utf-8" compares equal
      // to "application/json".
      const QString contentType =
          QString::fromStdString(iCall.Request().get_header_value("Content-Type")).section(u';', 0, 0).trimmed().toLower();
      const bool hasBody = !iCall.Request().get_header_value("Content-Length").empty() ||
                           iCall.Request().has_header("Transfer-Encoding");
      // The body is read here for form data and below for JSON. A multipart body must stay unread,
      // because Upload consumes it as it arrives.
      if (hasBody && contentType == QLatin1String("application/x-www-form-urlencoded"))
        parameters += FormTextLines(iCall.ReadBody());
      QString station = fDatabase->GetStation();
      for (qsizetype i = 0; i < parameters.size(); ++i) {
        // The first "station" with a value replaces the connection's own station and is removed
        // from the list, so the backend does not see it as a parameter. Query lines come before
        // form lines, so the query wins.
        if (LineName(parameters[i]) == QLatin1String("station") && !LineValue(parameters[i]).isEmpty()) {
          station = LineValue(parameters[i]);
          parameters.removeAt(i);
          break;
        }
      }
      Ref<IPersistentStorage> document;
      // Unreadable JSON is the client's mistake and becomes a 400 rather than falling through to
      // the 500 handler; backend exceptions keep their own code.
      auto parse = [](const QString& text) {
        try {
          return ParseJSONText(text);
        } catch (const EDBBackendException&) {
          throw;
        } catch (const std::exception& e) {
          throw EDBBackendException(400, QStringLiteral("Invalid JSON document"), ErrorText(e));
        }
      };
      if (hasBody && contentType == QLatin1String("application/json")) {
        document = parse(QString::fromUtf8(iCall.ReadBody()));
      } else {
        // "$doc" carries a document for requests without a JSON body. With such a body it is not
        // looked for and stays among the parameters.
        for (qsizetype i = 0; i < parameters.size(); ++i) {
          if (LineName(parameters[i]) == QLatin1String("$doc")) {
            document = parse(LineValue(parameters[i]));
            parameters.removeAt(i);
            break;
          }
        }
      }

      const QRegularExpressionMatch fileMatch = storageFile.match(path);
      const QRegularExpressionMatch filesMatch = storageFiles.match(path);
      if (path == QLatin1String("/permissions")) {
        if (method != QLatin1String("GET")) throw EDBBackendException(400, QStringLiteral("Invalid method"));
        AnswerJSON(iCall, WriteJSONText(*permissions->Save(0), true, true));
      } else if (path == QLatin1String("/capabilities")) {
        if (method != QLatin1String("GET")) throw EDBBackendException(400, QStringLiteral("Invalid method"));
        Ref<IPersistentArray> names = CreatePersistentArray();
        // Taken after the method check, so a refused method never waits for a session.
        backend = TakeBackend();
        const TDBBackendCapabilities capabilities = backend->GetCapabilities();
        for (int c = 0; c < TEnum<TDBBackendCapability>::Count(); ++c)
          if (capabilities.Contains(TDBBackendCapability(c)))
            names->Add(CreatePersistentString(TEnum<TDBBackendCapability>::ToKey(TDBBackendCapability(c))));
        AnswerJSON(iCall, WriteJSONText(*names, true, true));
      } else if (method == QLatin1String("GET") && fileMatch.hasMatch()) {
        const QString file = ResolveStorageFile(fileMatch.captured(1), fileMatch.captured(2), QByteArray::fromStdString(iCall.Request().target));
        bool dateOnly = false;
        // The name alone decides: "date", "date=1" and "date=0" all ask for the file's time
        // instead of its content.
        for (const QString& line : parameters)
          if (LineName(line) == QLatin1String("date")) dateOnly = true;
        SendFile(iCall, file, dateOnly);
      } else if (method == QLatin1String("DELETE") && fileMatch.hasMatch()) {
        // Rights are checked before the path is resolved, so a user without them does not learn
        // whether the storage or file exists.
        permissions->RequireUserLevel(station, ulManager);
        permissions->RequireGeneralPermission(gpDeleteFiles);
        DeleteStorageFile(iCall, ResolveStorageFile(fileMatch.captured(1), fileMatch.captured(2),
                                                    QByteArray::fromStdString(iCall.Request().target)));
      } else if (method == QLatin1String("POST") && filesMatch.hasMatch()) {
        permissions->RequireUserLevel(station, ulManager);
        Upload(iCall, filesMatch.captured(1));
      } else {
        // Everything not handled above goes to the database protocol, with the station, parameters
        // and document gathered here. An empty result is sent as JSON null.
        TDBRequest request;
        request.APIVersion = version;
        request.Method = method;
        request.Document = path;
        request.Station = station;
        request.Permissions = permissions;
        request.Parameters = TStringsAdapter::FromList(parameters);
        request.UploadDocument = document;
        // Files and uploads need no session: a long upload holds none.
        backend = TakeBackend();
        Ref<IPersistentStorage> result = backend->ProcessRequest(request, nullptr);
        AnswerJSON(iCall, result ? WriteJSONText(*result, true, true) : QStringLiteral("null"));
      }
    }
  } catch (const EDBBackendException& e) {
    // Refusals are ordinary answers, so keepBackend stays true and the session is used again.
    // These handlers must stand before the one for std::exception, which would otherwise take
    // them.
    iCall.Answer(e.Code, e.Content);
  } catch (const EHTTPStatus& e) {
    iCall.Answer(e.Status(), e.Message());
    // The rest of a body that was too large is still unread; on a kept connection it would be
    // taken for the next request.
    if (e.Status() == 413) iCall.Response().set_header("Connection", "close");
  } catch (const std::exception& e) {
    // The detail may name tables, files or the database's host: it goes to the log only.
    Log(FillS(Tr("Internal server error: %s"), {ErrorText(e)}));
    iCall.Answer(500, QStringLiteral("Internal server error"));
    keepBackend = false;
  }
  // Empty for files, uploads, permissions and requests refused before a session was taken.
  if (backend) {
    if (keepBackend) {
      ReturnBackend(backend);
    } else {
      // The session may be broken: a fresh one takes its place, so the pool does not dwindle.
      try {
        // The new session inherits the old one's place, so fOpenBackends does not change and only
        // the count of opened sessions rises. The lock below ends before ReturnBackend, which
        // takes the same mutex.
        Ref<IDBBackend> fresh = NewBackend();
        {
          QMutexLocker lock(&fPoolLock);
          ++fBackendsOpened;
        }
        ReturnBackend(fresh);
      } catch (const std::exception& e) {
        // No replacement could be opened, so the place is given up and a waiting request may try
        // to open one. The client's answer is already set and does not change.
        DropBackend();
        Log(FillS(Tr("Internal server error: %s"), {ErrorText(e)}));
      }
    }
  }
  const std::optional<int> offset = fAccessLogOffset;
  const QString agent = iCall.Header("User-Agent");
  if (offset) {
    // Shifts the UTC clock by the offset so that it reads as local time: with 120 minutes, 10:00
    // becomes 12:00. The offset is passed along for the formatter.
    const QDateTime local = QDateTime::currentDateTimeUtc().addSecs(qint64(*offset) * 60);
    Log(FormatAccessLogLine(iCall.RemoteAddress(), ioAuthInfo.UserName, local, *offset, iCall.RequestLine(),
                            iCall.Response().status, agent));
  } else {
    // Without a set offset the formatter is called without a time. For a file the logged status is
    // the one set before its bytes are sent, so a transfer that breaks off still shows 200.
    Log(FormatAccessLogLine(iCall.RemoteAddress(), ioAuthInfo.UserName, iCall.RequestLine(), iCall.Response().status, agent));
  }
}

}  // namespace velora
