/*
 * Carries database requests and file uploads to a server over HTTP and turns its JSON answers into
 * value trees and playlist items. The connection object holds the address, token and certificate
 * fingerprint and hands copies of them to the backend it creates. Ordinary requests all end in the
 * backend's DoProcessRequest, which encodes the path and parameters, sends them and parses the
 * answer; permissions and capabilities are fetched the same way. File locators are first resolved
 * to an encoded server path, which is decoded again before it enters a request. Uploads bypass the
 * backend and post a multipart form themselves, with error handling of their own.
 */
#include "dbserver/db_client.h"

#include <QBuffer>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUrl>

#include "application/factory.h"
#include "application/instance_services.h"
#include "application/net_clients.h"
#include "framework/class_attributes.h"
#include "framework/config_string_list.h"
#include "framework/error_log.h"
#include "framework/json_text.h"
#include "framework/persistent_storage.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "model/file_item.h"

namespace velora {

namespace {

// Answers of the item routes may be large; the client's usual cap is for small pages.
constexpr qint64 kMaxAnswerBytes = qint64(512) << 20;
constexpr int kReadTimeoutMs = 10000;
// Ten minutes, 600000 ms, against ten seconds for ordinary requests.
constexpr int kUploadReadTimeoutMs = 10 * 60 * 1000;

// Gives null when the instance is null or does not offer IInstanceServices. The caller does not
// own the returned pointer.
IConfiguration* ConfigurationOf(const Ref<IInstanceData>& iInstance) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(iInstance);
  return services ? services->GetConfig().get() : nullptr;
}

QString FormEncode(const QString& iText) {
  // Blanks are spared from percent-encoding so that they can become "+". A "+" in the text is
  // already "%2B" by then, so the two stay distinct: "a b+c" gives "a+b%2Bc".
  return QString::fromLatin1(QUrl::toPercentEncoding(iText, " ")).replace(u' ', u'+');
}

// name=value lines as a query or form body: both sides encoded, bare words as they are.
QString EncodeLines(const QStringList& iLines) {
  QStringList pieces;
  for (const QString& line : iLines) {
    // Splits at the first "=", so a value may hold more of them: "q=a=b" gives "q=a%3Db". A line
    // without one, such as "date", goes out unencoded and must already be fit for a URL.
    const qsizetype eq = line.indexOf(u'=');
    pieces << (eq < 0 ? line : FormEncode(line.left(eq)) + u'=' + FormEncode(line.mid(eq + 1)));
  }
  return pieces.join(u'&');
}

// The server's refusal as the protocol's exception: its status, the client's text, its body.
[[noreturn]] void RaiseHTTPError(const EHttpError& e) { throw EDBBackendException(e.Status(), e.Message(), e.Body()); }

Ref<IPersistentStorage> ParseAnswer(const QString& iBody, const QString& iWhat) {
  // A body with no characters at all is a valid answer without a value. One of blanks alone is
  // not, and is refused below.
  if (iBody.isEmpty()) return CreatePersistentNull();
  try {
    // The text reader is lenient (a bare word passes as text): a JSON value begins with one of these.
    const QString text = iBody.trimmed();
    // Looks at the first character only, so an HTML page fails at its "<", while text that merely
    // starts like JSON is left to the parser.
    if (text.isEmpty() || !QStringLiteral("{[\"-0123456789tfn").contains(text.front())) throw EMessage(QStringLiteral("not a JSON value"));
    return ParseJSONText(iBody);
  } catch (const std::exception& e) {
    // Something else than JSON (a proxy's page, another service on the port) is no answer: taken
    // as "nothing" it would pass for an empty result.
    LogFrameworkError(QStringLiteral("The database server's answer to %1 is no JSON: %2").arg(iWhat, ErrorText(e)));
    throw EMessage(Tr("Invalid answer from server"));
  }
}

}  // namespace

// --- backend ---

TDBClientBackend::TDBClientBackend(Ref<IInstanceData> instance, QString iURL, QString iToken, TDBBackendOptions options,
                                   QString iPinnedCertificate)
    : TBaseDBBackend(std::move(instance), options), fURL(std::move(iURL)), fToken(std::move(iToken)),
      fPinnedCertificate(std::move(iPinnedCertificate)),
      fConnections(std::make_shared<TIdHTTPConnectionCache>()) {}

void TDBClientBackend::DeterminePermissions() {
  auto permissions = CreateObject<TDBPermissions>(GetInstance());
  TDBRequest request;
  request.Method = QStringLiteral("GET");
  request.Document = QStringLiteral("/permissions");
  // Goes straight to DoProcessRequest, without progress. Permissions is replaced only once the
  // answer has proved to be an object and has been loaded, so a failure up to there leaves the
  // former value.
  Ref<IPersistentStorage> answer = DoProcessRequest(request, nullptr);
  if (!answer || answer->GetType() != ptObject) throw EMessage(Tr("The database server sent no permissions."));
  permissions->Load(answer);
  Permissions = permissions;

  // The same request is used again; its method is still GET.
  request.Document = QStringLiteral("/capabilities");
  answer = DoProcessRequest(request, nullptr);
  // Collected in a local set and assigned at the end, so an exception on the way leaves
  // fCapabilities as it was. Without an array in the answer the set is empty, which is not treated
  // as an error.
  TDBBackendCapabilities capabilities;
  if (auto list = answer ? answer->AsArray() : nullptr)
    for (int i = 0; i < list->GetCount(); ++i) {
      TDBBackendCapability capability;
      // Names this program does not know are left out.
      if (TEnum<TDBBackendCapability>::TryFromKey(list->GetItem(i)->AsString()->GetValue(), capability)) capabilities.Include(capability);
    }
  fCapabilities = capabilities;
}

// The document path must come in unencoded, because "%" is encoded here as well. GET and DELETE
// carry the parameters in the query, POST and PUT in the form body, and any other method is
// refused before a connection is made. An HTTP error status becomes an EDBBackendException; other
// exceptions pass through unchanged.
Ref<IPersistentStorage> TDBClientBackend::DoProcessRequest(const TDBRequest& iRequest, const Ref<IProgressIndicator>& iProgress) {
  // The path as a URL path: blanks, "%" and the like of file names encoded, "/" kept.
  const QString url = fURL + QString::fromLatin1(QUrl::toPercentEncoding(iRequest.Document, "/"));
  QStringList lines;
  if (iRequest.Parameters)
    for (int i = 0; i < iRequest.Parameters->GetCount(); ++i) lines << iRequest.Parameters->GetItem(i);
  // The station travels as one more parameter, added after the caller's own.
  if (!iRequest.Station.isEmpty()) lines << QStringLiteral("station=") + iRequest.Station;
  const bool query = iRequest.Method == QLatin1String("GET") || iRequest.Method == QLatin1String("DELETE");
  const bool form = iRequest.Method == QLatin1String("POST") || iRequest.Method == QLatin1String("PUT");
  if (!query && !form) throw EMessage(QStringLiteral("Invalid method"));

  TIdHTTPExWithProgress http(ConfigurationOf(GetInstance()), iProgress, nullptr, true, kReadTimeoutMs);
  http.SetMaxAnswerBytes(kMaxAnswerBytes);
  // The HTTP object lives for this one request, but the cache belongs to the backend, so the next
  // request can reuse the open connection.
  http.SetConnectionCache(fConnections);
  http.SetPinnedCertificate(fPinnedCertificate);
  http.AddCustomHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + fToken);
  QString body;
  try {
    if (query) {
      const QString target = lines.isEmpty() ? url : url + u'?' + EncodeLines(lines);
      body = iRequest.Method == QLatin1String("GET") ? http.Get(target) : http.Delete(target);
    } else {
      // The document is one more form field. EncodeLines cuts at the first "=", the one after
      // "$doc", so any "=" inside the JSON stays part of the value.
      if (iRequest.UploadDocument) lines << QStringLiteral("$doc=") + WriteJSONText(*iRequest.UploadDocument, false, true);
      const QByteArray data = EncodeLines(lines).toUtf8();
      if (iRequest.Method == QLatin1String("POST")) {
        body = http.PostRaw(url, data, QStringLiteral("application/x-www-form-urlencoded"));
      } else {
        http.SetContentType(QStringLiteral("application/x-www-form-urlencoded"));
        body = http.Put(url, &lines);
      }
    }
  } catch (const EHttpError& e) {
    RaiseHTTPError(e);
  }
  return ParseAnswer(body, iRequest.Method + u' ' + iRequest.Document);
}

// --- connection ---

TDBClientDatabase::TDBClientDatabase(Ref<IInstanceData> instance) : TBaseDBConnection(std::move(instance)) {
  fUseDBUrls = true;
}

// Shut down here, while this class's fields and overrides still exist. Once the base destructor
// runs, virtual calls no longer reach this class.
TDBClientDatabase::~TDBClientDatabase() { ShutDownDatabase(); }

const TClassInfo& TDBClientDatabase::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBClientDatabase>(
      {ClassIDAttribute(QStringLiteral("DBClient")), ClassDescriptionAttribute(GetEditionName() + QStringLiteral(" DB (Internet Client)"))});
  return info;
}

const TPersistentClass& TDBClientDatabase::PersistentClass() {
  static const TPersistentClass cls =
      TPersistentClass::Declare<TDBClientDatabase>(&TBaseDBConnection::PersistentClass(), [](TFieldTable<TDBClientDatabase>& f) {
        f.XMLNodeName(QStringLiteral("DBClientDatabase"));
        f.String(QStringLiteral("Host"), &TDBClientDatabase::fHost);
        // The defaults given here for port and HTTPS repeat the field initialisers in the class;
        // change both places together.
        f.Integer(QStringLiteral("Port"), &TDBClientDatabase::fPort, kDBClientDefaultPort);
        f.String(QStringLiteral("Path"), &TDBClientDatabase::fPath);
        f.OnOff(QStringLiteral("UseSSL"), &TDBClientDatabase::fUseSSL, true);
        // The token opens the server like a password: kept as passwords are.
        f.Password(QStringLiteral("Token"), &TDBClientDatabase::fToken);
        // A studio server's own (self-signed) certificate, trusted by the operator.
        f.String(QStringLiteral("CertificateFingerprint"), &TDBClientDatabase::fCertificateFingerprint);
      });
  return cls;
}

QString TDBClientDatabase::BaseURL() {
  // One read scope covers all the fields, so the address shows them as they stood at one moment,
  // which separate calls of the locking getters could not promise.
  TReadScope read(*this);
  return QStringLiteral("%1://%2:%3%4/api/v%5")
      .arg(fUseSSL ? QStringLiteral("https") : QStringLiteral("http"), fHost)
      .arg(fPort)
      .arg(fPath)
      .arg(kDBClientAPIVersion);
}

Ref<IDBPermissions> TDBClientDatabase::GetConnectionPermissions() {
  // The server grants what the user may; the connection adds no limit of its own.
  return CreateObject<TDBAllPermissions>(GetInstance());
}

Ref<IDBBackend> TDBClientDatabase::CreateBackend(const QString&, const QString&) {
  // User and password are ignored, as the token identifies the client. The backend stores copies,
  // so setting another host or token later does not change a backend that already exists.
  return CreateObject<TDBClientBackend>(GetInstance(), BaseURL(), GetToken(), TDBBackendOptions{}, GetCertificateFingerprint());
}

bool TDBClientDatabase::ResolveDBPath(const QString& iURL, QString& oPath) {
  // The database ID is escaped so that its characters match literally, though case is ignored. The
  // storage part is matched lazily and ends at the first colon that follows it, so the file path
  // may contain colons itself.
  const QRegularExpression form(QStringLiteral("^dbserver:") + QRegularExpression::escape(GetDatabaseID()) + QStringLiteral(":(\\S+?):(.*)$"),
                                QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = form.match(iURL);
  if (!match.hasMatch()) return false;
  QString path = match.captured(2);
  path.replace(u'\\', u'/');
  // With database ID "X", "dbserver:X:1:a\b c.mp3" becomes "/storages/1/files/a/b%20c.mp3". Both
  // values go in through a single arg call: with two calls, a "%20" in the storage name could be
  // taken for a place marker by the second.
  oPath = QStringLiteral("/storages/%1/files/%2")
              .arg(QString::fromLatin1(QUrl::toPercentEncoding(match.captured(1))),
                   QString::fromLatin1(QUrl::toPercentEncoding(path, "/")));
  return true;
}

bool TDBClientDatabase::ResolveDBUrl(const QString& iURL, QString& oURL) {
  QString path;
  // On failure oURL is left untouched. The callers' false result therefore means that the locator
  // belongs to another database or is malformed.
  if (!ResolveDBPath(iURL, path)) return false;
  oURL = BaseURL() + path;
  return true;
}

bool TDBClientDatabase::ResolveDBFileAccess(const QString& iURL, TDBFileAccess& oAccess) {
  if (!ResolveDBUrl(iURL, oAccess.URL)) return false;
  // The server hands its storage files only to a signed-in client, over the certificate it trusts.
  oAccess.Token = GetToken();
  oAccess.CertificateFingerprint = GetCertificateFingerprint();
  return true;
}

bool TDBClientDatabase::GetFileDate(const QString& iURL, TDateTime& oDate) {
  QString path;
  if (!ResolveDBPath(iURL, path)) return false;
  // The path is decoded because DoProcessRequest encodes it again; otherwise "a%20b.mp3" would
  // reach the server as "a%2520b.mp3". "date" is a bare word and makes the query "?date".
  Ref<IPersistentStorage> answer = ProcessRequest(QStringLiteral("GET"), QUrl::fromPercentEncoding(path.toLatin1()),
                                                  {QStringLiteral("date")}, nullptr, nullptr);
  if (!answer || answer->GetType() != ptString) return false;
  // Takes exactly the form "2024-03-01T12:00:00", without fractions or zone. The pattern checks
  // digits only, so a month 13 gets past it and is left to TryEncodeDateTime. A date of 0 counts
  // as none, and oDate is written only on success.
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("^(\\d\\d\\d\\d)-(\\d\\d)-(\\d\\d)T(\\d\\d):(\\d\\d):(\\d\\d)$")).match(answer->AsString()->GetValue());
  TDateTime date = 0;
  if (!m.hasMatch() || !TryEncodeDateTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(),
                                          m.captured(5).toInt(), m.captured(6).toInt(), 0, date) ||
      date == 0)
    return false;
  oDate = date;
  return true;
}

void TDBClientDatabase::DeleteFile(const QString& iFilename) {
  QString path;
  if (!ResolveDBPath(iFilename, path)) throw EMessage(Tr("Invalid file URL."));
  // Decoded for the same reason as in GetFileDate.
  ProcessRequest(QStringLiteral("DELETE"), QUrl::fromPercentEncoding(path.toLatin1()), {}, nullptr, nullptr);
}

Ref<IFilePlaylistItem> TDBClientDatabase::UploadFileFromStream(QIODevice& iStream, int64_t iLength, const Ref<IFilePlaylistItem>& iItem,
                                                               const QString& iStorageID, const QString& iFilename,
                                                               const QString& iFolderID, const QString& iReplaceID,
                                                               TDBOverwritePolicy iPolicy, const Ref<IProgressIndicator>& iProgress) {
  // Without a storage there is no address to send to (".../storages//files" is no route): refused
  // here as a local connection refuses it, before anything is read or sent.
  if (iStorageID.isEmpty()) throw EMessage(Tr("Invalid storage"));
  // The file goes out in pieces as it is read; the other parts are small.
  QString fileName = iFilename;
  // This name goes into a quoted header value of the file part, where a quote would end it early.
  // The unchanged name is sent in the "filename" part.
  fileName.replace(u'"', u'_');
  // Without an item an empty object is sent, so the "item" part is present either way.
  Ref<IPersistentStorage> tree = iItem ? iItem->Save(0) : Ref<IPersistentStorage>(CreatePersistentObject());
  auto text = [](const char* name, const QString& value, const QString& type = {}) {
    THTTPFormPart part;
    part.Name = QString::fromLatin1(name);
    part.Data = value.toUtf8();
    part.ContentType = type;
    return part;
  };
  THTTPFormPart file;
  file.Name = QStringLiteral("file");
  // The part only points to the caller's stream, which must stay open and unmoved until
  // PostMultipart returns.
  file.Stream = &iStream;
  // Zero and negative lengths both become -1, so an empty file is not announced as 0 bytes.
  file.Length = iLength > 0 ? iLength : -1;
  file.Filename = fileName;
  // Judged by the extension alone, so the stream is not read for it. An unknown extension gives
  // Qt's default type, "application/octet-stream".
  file.ContentType = QMimeDatabase().mimeTypeForFile(iFilename, QMimeDatabase::MatchExtension).name();
  const std::vector<THTTPFormPart> parts{file,
                                         text("item", WriteJSONText(*tree, false, true), QStringLiteral("application/json; charset=UTF-8")),
                                         text("filename", iFilename),
                                         text("folder", iFolderID),
                                         text("replaceID", iReplaceID),
                                         text("overwritePolicy", TEnum<TDBOverwritePolicy>::ToKey(iPolicy))};

  // A large file over a slow line: the answer comes only after the whole body went out.
  TIdHTTPExWithProgress http(ConfigurationOf(GetInstance()), nullptr, iProgress, true, kUploadReadTimeoutMs);
  // Token and fingerprint are set again here because this request does not run through the
  // backend. It does not use the backend's connection cache either.
  http.AddCustomHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + GetToken());
  http.SetPinnedCertificate(GetCertificateFingerprint());
  QString answer;
  try {
    answer = http.PostMultipart(
        BaseURL() + QStringLiteral("/storages/%1/files").arg(QString::fromLatin1(QUrl::toPercentEncoding(iStorageID))), parts);
  } catch (const EHttpError& e) {
    // 409: the storage holds the file and the policy skips it.
    if (e.Status() == 409) throw EFileExists(e.Body());
    throw EMessage(QStringLiteral("%1 (%2)").arg(e.Body(), e.Message()));
  }
  // A parse error is swallowed on purpose: reply stays null and ends in the same "Invalid upload
  // reply" as JSON that is not an object.
  Ref<IPersistentStorage> reply;
  try {
    reply = ParseJSONText(answer);
  } catch (const std::exception&) {
  }
  Ref<IPersistentObject> object = reply ? reply->AsObject() : nullptr;
  if (!object) throw EMessage(QStringLiteral("Invalid upload reply"));
  // The cast gives null when the factory makes another kind of item, or none; that too is refused
  // as an invalid reply.
  auto result = std::dynamic_pointer_cast<IFilePlaylistItem>(FactoryOf(GetInstance()).CreatePlaylistItemFromPersistentObject(object));
  if (!result) throw EMessage(QStringLiteral("Invalid upload reply"));
  AdjustItemForward(result);
  return result;
}

// --- module ---

const TClassInfo& TDBClientModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBClientModule>(
      {ClassIDAttribute(QStringLiteral("DBClient")), ClassDescriptionAttribute(GetEditionName() + QStringLiteral(" DB (proxy client)"))});
  return info;
}

const TModuleClass& TDBClientModule::ModuleClass() {
  // Links the module to TDBClientDatabase as its provider of IDatabase. Being a function-local
  // static, it is built once, on the first call, and the reference stays valid afterwards.
  static const TModuleClass cls = TModuleClass::Declare<TDBClientModule>(
      {ProvidesClassAttribute<TDBClientDatabase>(QString::fromLatin1(IDatabase::IID), 0)});
  return cls;
}

}  // namespace velora
