/*
 * Carries the program's HTTP and FTP transfers over libcurl and turns curl's results into return
 * values or exceptions. Every HTTP call ends in Perform, which builds a fresh curl handle from the
 * client's settings, runs it to its end on the calling thread and then sorts the outcome:
 * canceled, too long, too late, refused certificate, transport error or HTTP error. The Curl*
 * helpers hold the set-up steps, and a certificate pin has to be applied after the general TLS
 * options because it overrides them. The static calls create a client for one request, and their
 * Async forms run the same call in a thread and log a failure. FTP has its own function but shares
 * the TLS, time-out and error helpers. Files are written through QSaveFile, so a failed download
 * leaves an existing target as it was.
 */
#include "application/net_clients.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "application/crash_report.h"
#include "application/ini_configuration.h"
#include "application/net_curl.h"
#include "application/redaction.h"
#include "application/text_format.h"
#include "base/clock.h"
#include "base/curl_tls.h"
#include "framework/error_log.h"
#include "framework/threads.h"
#include "framework/translate.h"
#include "framework/version.h"

namespace velora {

// Gives the curl progress callback access to the client's protected DoWork.
struct TTransferInfoAccess {
  static bool Work(TIdHTTPEx* client, int64_t a, int64_t b, int64_t c, int64_t d) {
    return client->DoWork(a, b, c, d);
  }
};

namespace {

// A URL with this user name carries a base64 access token in its password field;
// CurlApplyCredentials turns it into a bearer header instead of a basic login.
const QString kBearerUser = QStringLiteral("___BEARER___");
// Only a default for the static calls: with a configuration, its HTTPTimeout option takes
// precedence in the constructor.
constexpr int kClassCallTimeoutMs = 10000;

// An answer taken in memory, no longer than its limit.
struct TAnswerBuffer {
  QByteArray data;
  qint64 limit = 0;
  bool tooLong = false;
};

// The check comes before the append, so data never grows beyond limit: with a limit of 1000 and
// 900 bytes held, a block of 200 is refused whole. curl reports this as a plain write error, and
// tooLong lets Perform tell it from others. It also catches answers that announced no length.
size_t AppendToBuffer(char* data, size_t size, size_t count, void* target) {
  auto* buffer = static_cast<TAnswerBuffer*>(target);
  if (buffer->data.size() + qint64(size * count) > buffer->limit) {
    buffer->tooLong = true;
    return 0;  // ends the transfer
  }
  buffer->data.append(data, static_cast<qsizetype>(size * count));
  return size * count;
}

// A failed write gives -1, which as size_t differs from the size offered, so curl ends the
// transfer with a write error. The same happens after a short write.
size_t WriteToFile(char* data, size_t size, size_t count, void* target) {
  auto* file = static_cast<QSaveFile*>(target);
  return static_cast<size_t>(file->write(data, static_cast<qint64>(size * count)));
}

// curl hands over one complete header line at a time with its line ending, which trimmed()
// removes. Returning the full size tells curl to go on.
size_t AppendToHeaders(char* data, size_t size, size_t count, void* target) {
  static_cast<QList<QByteArray>*>(target)->append(QByteArray(data, static_cast<qsizetype>(size * count)).trimmed());
  return size * count;
}

// The character set of the last response's Content-Type (after redirects), UTF-8 when none.
QByteArray CharsetOf(const char* contentType) {
  if (contentType == nullptr) return "UTF-8";
  const QByteArray type(contentType);
  for (const QByteArray& part : type.split(';')) {
    const QByteArray p = part.trimmed();
    // Only the parameter name is compared without regard to case; the value keeps its spelling.
    // For text/html; Charset="ISO-8859-1" the eight characters up to the equals sign are cut and
    // the quotes removed, leaving ISO-8859-1.
    if (p.toLower().startsWith("charset=")) {
      QByteArray value = p.mid(8).trimmed();
      if (value.startsWith('"') && value.endsWith('"') && value.size() >= 2) value = value.mid(1, value.size() - 2);
      return value;
    }
  }
  return "UTF-8";
}

QString Decode(const QByteArray& data, const QByteArray& charset) {
  QStringDecoder decoder(charset.constData());
  // A character set that Qt does not know is no error: the bytes are read as UTF-8 instead.
  if (!decoder.isValid()) return QString::fromUtf8(data);
  return decoder.decode(data);
}

// Each field is one "name=value" string, split at its first equals sign: "a=b=c" becomes a=b%3Dc,
// and a line without one, such as "flag", becomes "flag=". Names and values are percent-encoded
// apart, so an ampersand or equals sign inside them cannot be taken for a separator. A space
// becomes %20.
QByteArray FormEncode(const QStringList& fields) {
  QByteArray out;
  for (const QString& line : fields) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? line : line.left(eq);
    const QString value = eq < 0 ? QString() : line.mid(eq + 1);
    if (!out.isEmpty()) out.append('&');
    out.append(QUrl::toPercentEncoding(name)).append('=').append(QUrl::toPercentEncoding(value));
  }
  return out;
}

// libcurl calls its progress function often while data flows and about once a second while it
// waits, so a transfer on the freeze-watched thread (a download started from the user interface)
// keeps that thread counted as alive; its own time-outs end a transfer that really hangs.
int OnTransferInfo(void* client, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  FreezeCheckSignOfLifeIfWatched();
  // Any value but 0 makes curl stop with CURLE_ABORTED_BY_CALLBACK, which Perform turns into
  // ETransferCanceled. So a DoWork that returns false cancels the transfer.
  return TTransferInfoAccess::Work(static_cast<TIdHTTPEx*>(client), dltotal, dlnow, ultotal, ulnow) ? 0 : 1;
}

// Returns 0 in every case: an FTP transfer reports no progress and cannot be canceled from here.
int OnFtpTransferInfo(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  FreezeCheckSignOfLifeIfWatched();
  return 0;
}

// Runs call in a thread of its own after an optional delay. name is a pattern whose %1 takes the
// redacted URL. Nobody waits for the result, so the log is the only place where a failure shows.
// Whatever call refers to by pointer, such as the configuration, must live until the thread has
// finished.
void RunAsync(const QString& name, const QString& url, int sleepMs, std::function<void()> call) {
  TAsyncThread::Run(
      [url, sleepMs, call = std::move(call)] {
        if (sleepMs > 0) Clock::Current().SleepFor(std::chrono::milliseconds(sleepMs));
        try {
          call();
        } catch (const std::exception& error) {
          LogFrameworkError(FillS(Tr("HTTP call to %s failed: %s"), {UrlForLog(url), ErrorText(error)}));
        }
      },
      name.arg(UrlForLog(url)));
}

}  // namespace

// ---- pinned certificates

namespace {

// The server's certificate (depth 0) decides alone: its fingerprint must be the pinned one. The
// chain above it is not asked, so a self-signed certificate passes when it is the trusted one.
int VerifyPinned(int, X509_STORE_CTX* store) {
  // OpenSSL passes no user data to this callback, so the pin is reached step by step: store
  // context to connection, connection to its SSL_CTX, and from there the app data that
  // OnPinnedContext set. Without a pin the certificate is refused.
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* pin = ssl ? static_cast<TCurlPin*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))) : nullptr;
  if (!pin) return 0;
  // Certificates above the server's own are waved through so that the check goes on to depth 0,
  // where the decision falls.
  if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
  X509* certificate = X509_STORE_CTX_get_current_cert(store);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!certificate || !X509_digest(certificate, EVP_sha256(), digest, &length)) return 0;
  // Seen is noted before the decision, so that it is known after a refusal too: PinRefusal shows
  // it and a probe returns it.
  pin->Seen = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
  // A probe wants only the fingerprint. Refusing here ends the handshake before a request is sent.
  if (pin->Probe) return 0;
  return pin->Seen.compare(pin->Pinned, Qt::CaseInsensitive) == 0 ? 1 : 0;
}

// curl calls this when its SSL context is set up, before the handshake. Verification is switched
// on again here, since with the peer check off in curl the callback's refusal would not end the
// handshake.
CURLcode OnPinnedContext(CURL*, void* context, void* pin) {
  auto* ctx = static_cast<SSL_CTX*>(context);
  SSL_CTX_set_app_data(ctx, pin);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &VerifyPinned);
  return CURLE_OK;
}

}  // namespace

// Call it after CurlApplyTls, whose verification options it replaces. curl keeps the address of
// pin, not a copy, so pin must stay in place until the transfer is over. Seen is cleared so that a
// fingerprint from an earlier transfer cannot be taken for this one's.
void CurlApplyPin(CURL* c, TCurlPin& pin) {
  // The pin replaces the store and name checks: the callback alone decides.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &OnPinnedContext);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &pin);
  pin.Seen.clear();
}

// Gives an empty text when the pin is not the cause: nothing pinned, no certificate received (the
// connection failed earlier) or the right one shown. The caller then reports curl's own error.
QString PinRefusal(const TCurlPin& pin, const QString& url) {
  if (pin.Pinned.isEmpty() || pin.Seen.isEmpty() || pin.Seen.compare(pin.Pinned, Qt::CaseInsensitive) == 0) return {};
  return FillS(Tr("The certificate of %s is not the trusted one: trusted SHA-256 %s, shown %s"),
               {UrlForLog(url), TIdHTTPEx::FormatFingerprint(pin.Pinned), TIdHTTPEx::FormatFingerprint(pin.Seen)});
}

// Turns hex digits into upper-case pairs, "ab12cd" into "AB:12:CD". A SHA-256 value of 64 digits
// gives 32 pairs; a single digit left at the end is dropped.
QString TIdHTTPEx::FormatFingerprint(const QString& sha256) {
  QStringList pairs;
  for (qsizetype i = 0; i + 1 < sha256.size(); i += 2) pairs << sha256.mid(i, 2).toUpper();
  return pairs.join(u':');
}

QString TIdHTTPEx::PeerCertificateFingerprint(const QString& url, int timeoutMs) {
  TIdHTTPEx probe(nullptr, true, timeoutMs);
  probe.pin_.Probe = true;
  // Perform applies the pin only when Pinned is not empty, so a placeholder is needed. It is never
  // compared, because Probe refuses first.
  probe.pin_.Pinned = QStringLiteral("-");
  try {
    probe.Get(url);
  } catch (const ENetError&) {
    // Failure is the expected way out: the refused handshake makes Get throw, and a filled Seen
    // means that the probe worked. With Seen empty the error is a real one, such as an unreachable
    // host, and goes on to the caller.
    if (!probe.pin_.Seen.isEmpty()) return probe.pin_.Seen;
    throw;
  }
  // Reached when Get succeeds, as with a plain http address that shows no certificate at all.
  throw ENetError(QStringLiteral("No certificate from %1").arg(UrlForLog(url)));
}

// ---- shared curl set-up

void CurlGlobalInit() {
  // curl's global set-up must run once before handles are used. call_once makes threads that
  // arrive together wait until the first has finished it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Requires TLS 1.2 or later. The value 2 for the host check makes the certificate's name match the
// host, and the authorities are loaded only when verify asks for a check.
void CurlApplyTls(CURL* curl, const QString& trustedCertificateFile, bool verify) {
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
  if (verify) curl_tls::ApplyCertificateAuthorities(curl, QFile::encodeName(trustedCertificateFile).toStdString());
}

// Both times are in milliseconds, but curl's stall time counts whole seconds, so it is rounded up:
// 1500 becomes 2 and 10000 stays 10. Zero or a negative value becomes 1, because a stall time of 0
// would turn the check off. NOSIGNAL keeps curl from using signals for time-outs, which is not
// safe with several threads.
void CurlApplyTimeouts(CURL* curl, int connectTimeoutMs, int readTimeoutMs) {
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (connectTimeoutMs > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs));
  // "No data for readTimeoutMs" ends the transfer: fewer than 1 byte/s over that many seconds.
  const long seconds = std::max<long>(1, (std::max(readTimeoutMs, 1) + 999) / 1000);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);
}

// Limits the request and its redirects to chosen protocols; which ones a redirect may use depends
// on the URL it starts from. curl writes its message straight into errorBuffer, which needs
// CURL_ERROR_SIZE bytes and must stay valid during the transfer.
void CurlApplyHttpTarget(CURL* curl, const QByteArray& url, char* errorBuffer) {
  constexpr long kMaxRedirects = 15;
  curl_easy_setopt(curl, CURLOPT_URL, url.constData());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, curl_tls::RedirectProtocols(url.toStdString()));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
}

// Has two ways to hand back a login. For the bearer user it returns a complete header line, which
// the caller must add itself; otherwise it returns an empty array and sets basic authentication on
// the handle, if there is a user at all. The two byte arrays belong to the caller and are filled
// only for basic authentication.
QByteArray CurlApplyCredentials(CURL* curl, const QString& user, const QString& password, QByteArray& userBytes,
                                QByteArray& passwordBytes) {
  if (user == kBearerUser) return "Authorization: Bearer " + QByteArray::fromBase64(password.toLatin1());
  if (user.isEmpty()) return {};
  userBytes = user.toUtf8();
  passwordBytes = password.toUtf8();
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  curl_easy_setopt(curl, CURLOPT_USERNAME, userBytes.constData());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, passwordBytes.constData());
  return {};
}

// curl's detailed message is preferred; when the buffer is missing or empty, the general text for
// the code takes its place.
QString CurlFailure(CURLcode code, const char* errorBuffer, const QString& url) {
  QString text = QString::fromUtf8(errorBuffer != nullptr && errorBuffer[0] != '\0' ? errorBuffer
                                                                                     : curl_easy_strerror(code));
  return QStringLiteral("%1 (%2)").arg(text, UrlForLog(url));
}

// ---- public

QString UrlForLog(const QString& url) {
  // Some peers take a key or password in the query itself (title updates, directory services):
  // the query stays for the request, its secrets leave every log line, error text and thread name.
  // The query is redacted in its encoded form, where "&" alone ends a value: decoded for display,
  // a password's spaces, commas or semicolons would look like the end of it.
  QUrl parsed(url);
  if (!parsed.isValid()) return RedactSecrets(url);
  parsed.setUserInfo(QString());
  // The question mark put in front gives the first parameter a delimiter before it, as the later
  // ones have with "&"; mid(1) takes it off again.
  if (parsed.hasQuery()) parsed.setQuery(RedactSecrets(QLatin1Char('?') + parsed.query(QUrl::FullyEncoded)).mid(1));
  return RedactSecrets(parsed.toString());
}

QString HttpUserAgent() {
  static const QString agent = [] {
    int major = 0, minor = 0, release = 0, build = 0;
    if (!GetFileVersion(major, minor, release, build)) {
      return QStringLiteral("Mozilla/5.0 (compatible; %1)").arg(GetProductName());
    }
    return QStringLiteral("Mozilla/5.0 (compatible; %1/%2.%3.%4.%5)")
        .arg(GetProductName())
        .arg(major)
        .arg(minor)
        .arg(release)
        .arg(build);
  }();
  return agent;
}

TIdHTTPConnectionCache::TIdHTTPConnectionCache() {
  CURLSH* share = curl_share_init();
  if (!share) return;
  // curl names the kind of shared data it wants to lock, and each kind used here falls on a lock
  // of its own. Locking and unlocking must compute the same index. Because curl keeps the address
  // of this object, it must not move while the share exists.
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<TIdHTTPConnectionCache*>(self)->locks_[size_t(data) % 8].lock();
  });
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* self) {
    static_cast<TIdHTTPConnectionCache*>(self)->locks_[size_t(data) % 8].unlock();
  });
  curl_share_setopt(share, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  handle_ = share;
}

TIdHTTPConnectionCache::~TIdHTTPConnectionCache() {
  // Transfers that use this share must have ended and released their handles, since curl does not
  // free a share still in use. The locks are members and so still exist here, should curl call the
  // lock functions while cleaning up.
  if (handle_) curl_share_cleanup(static_cast<CURLSH*>(handle_));
}

// readTimeoutMs serves as the default for the configured HTTPTimeout. The setting is read once
// here, so a later change reaches only new clients.
TIdHTTPEx::TIdHTTPEx(IConfiguration* configuration, bool setUserAgent, int readTimeoutMs)
    : readTimeout_(readTimeoutMs) {
  if (configuration != nullptr) {
    readTimeout_ = configuration->ReadInteger(QStringLiteral("Velora"), QStringLiteral("Options"),
                                              QStringLiteral("HTTPTimeout"), readTimeoutMs);
  }
  if (setUserAgent) userAgent_ = HttpUserAgent();
}

void TIdHTTPEx::AddCustomHeader(const QString& name, const QString& value) {
  // Headers stay with the client and go out with each later request, in the order added; a
  // repeated name gives a second line.
  customHeaders_.append(name + QStringLiteral(": ") + value);
}

QString TIdHTTPEx::Get(const QString& url) { return Perform(QStringLiteral("GET"), url, nullptr, QString()); }

QString TIdHTTPEx::Post(const QString& url, const QStringList& fields) {
  const QByteArray body = FormEncode(fields);
  return Perform(QStringLiteral("POST"), url, &body, QStringLiteral("application/x-www-form-urlencoded"));
}

QString TIdHTTPEx::PostRaw(const QString& url, const QByteArray& data, const QString& contentType) {
  return Perform(QStringLiteral("POST"), url, &data, contentType);
}

QString TIdHTTPEx::Delete(const QString& url) { return Perform(QStringLiteral("DELETE"), url, nullptr, QString()); }

// The body is form-encoded, so an empty or HTML content type is replaced by the form type; another
// type set on the client is kept. A null source still sends a PUT with an empty body and a content
// type.
QString TIdHTTPEx::Put(const QString& url, const QStringList* source) {
  QString type = contentType_;
  if (type.isEmpty() || type == QLatin1String("text/html") || type == QLatin1String("text/html-sandboxed") ||
      type == QLatin1String("application/xhtml+xml")) {
    type = QStringLiteral("application/x-www-form-urlencoded");
  }
  const QByteArray body = source != nullptr ? FormEncode(*source) : QByteArray();
  return Perform(QStringLiteral("PUT"), url, &body, type);
}

// The data goes to a temporary file that takes the place of destFile only at commit. An HTTP error
// also ends in the catch block, so the server's error page never replaces the file.
void TIdHTTPEx::GetToFile(const QString& url, const QString& destFile) {
  QSaveFile file(destFile);
  if (!file.open(QIODevice::WriteOnly)) {
    throw ENetError(QStringLiteral("Cannot create %1: %2").arg(destFile, file.errorString()));
  }
  try {
    Perform(QStringLiteral("GET"), url, nullptr, QString(), &file);
  } catch (...) {
    file.cancelWriting();
    throw;
  }
  if (!file.commit()) throw ENetError(QStringLiteral("Cannot write %1: %2").arg(destFile, file.errorString()));
}

QString TIdHTTPEx::PostMultipart(const QString& url, const std::vector<THTTPFormPart>& parts) {
  return Perform(QStringLiteral("POST"), url, nullptr, QString(), nullptr, &parts);
}

namespace {

size_t ReadFormStream(char* buffer, size_t size, size_t count, void* stream) {
  const qint64 read = static_cast<QIODevice*>(stream)->read(buffer, qint64(size * count));
  // QIODevice reports an error as -1, which is turned into curl's abort code; 0 means the end of
  // the stream.
  return read < 0 ? CURL_READFUNC_ABORT : size_t(read);
}

}  // namespace

QString TIdHTTPEx::Perform(const QString& method, const QString& url, const QByteArray* body,
                           const QString& contentType, QSaveFile* sink, const std::vector<THTTPFormPart>* form) {
  CurlGlobalInit();
  // Reset before the first check that can throw, so that a status from an earlier request is not
  // left standing.
  responseCode_ = 0;
  QUrl target(url);
  if (!target.isValid() || (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https"))) {
    throw ENetError(QStringLiteral("Invalid URL: %1").arg(UrlForLog(url)));
  }
  const QString user = target.userName(QUrl::FullyDecoded);
  const QString password = target.password(QUrl::FullyDecoded);
  // User and password are taken out of the URL before curl sees it and are passed on separately by
  // CurlApplyCredentials.
  target.setUserInfo(QString());
  const QByteArray plainUrl = target.toEncoded();

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) throw ENetError(QStringLiteral("Cannot start an HTTP transfer"));
  CURL* c = curl.get();
  char errorBuffer[CURL_ERROR_SIZE] = {};
  TAnswerBuffer response;
  response.limit = maxAnswerBytes_;
  QList<QByteArray> responseHeaders;
  curl_slist* headers = nullptr;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerGuard(nullptr, &curl_slist_free_all);
  // curl_slist_append returns the same head for all lines after the first. The guard therefore has
  // to let go of the list before it takes it again, as reset alone would free the list still in
  // use.
  auto addHeader = [&](const QByteArray& line) {
    headers = curl_slist_append(headers, line.constData());
    headerGuard.release();
    headerGuard.reset(headers);
  };

  CurlApplyHttpTarget(c, plainUrl, errorBuffer);
  if (connectionCache_) curl_easy_setopt(c, CURLOPT_SHARE, connectionCache_->Handle());
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  if (sink != nullptr) {
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, sink);
  } else {
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &AppendToBuffer);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &response);
    // An announced length above the limit fails before the body comes.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxAnswerBytes_));
  }
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &AppendToHeaders);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &responseHeaders);
  CurlApplyTls(c, trustedCertificateFile_, true);
  // Must follow CurlApplyTls, whose checks the pin replaces.
  if (!pin_.Pinned.isEmpty()) CurlApplyPin(c, pin_);
  // Without its own connect limit a connection waits as long as a read may.
  CurlApplyTimeouts(c, readTimeout_, readTimeout_);
  const qint64 answerTimeoutMs = qint64(std::max(readTimeout_, 1)) * kAnswerTimeoutReadTimeouts;
  // The stall limit alone would let a server that sends a few bytes at a time hold the caller for
  // a very long time, so answers kept in memory also get a limit on the whole transfer. Downloads
  // to a file have none, as a big file may rightly take long.
  if (sink == nullptr) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(answerTimeoutMs));
  const QByteArray agent = userAgent_.toUtf8();
  if (!agent.isEmpty()) curl_easy_setopt(c, CURLOPT_USERAGENT, agent.constData());

  // The database network client passes its access token as a bearer user; it leaves as a header only.
  QByteArray userBytes, passwordBytes;
  const QByteArray bearer = CurlApplyCredentials(c, user, password, userBytes, passwordBytes);
  if (!bearer.isEmpty()) addHeader(bearer);
  if (!accept_.isEmpty()) addHeader("Accept: " + accept_.toUtf8());
  for (const QString& line : customHeaders_) addHeader(line.toUtf8());
  if (body != nullptr) {
    addHeader("Content-Type: " + contentType.toUtf8());
    // No "Expect: 100-continue" round trip: small bodies go at once.
    addHeader("Expect:");
  }
  const QByteArray methodBytes = method.toLatin1();
  if (method == QLatin1String("POST")) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
  } else if (method != QLatin1String("GET")) {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, methodBytes.constData());
  }
  if (body != nullptr) {
    // The size is given explicitly, so zero bytes in the body are sent too. curl does not copy the
    // body: the caller's array has to live until the transfer ends, which holds for the local
    // arrays in Post and Put.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->constData());
  }
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(nullptr, &curl_mime_free);
  if (form != nullptr) {
    mime.reset(curl_mime_init(c));
    for (const THTTPFormPart& p : *form) {
      curl_mimepart* part = curl_mime_addpart(mime.get());
      curl_mime_name(part, p.Name.toUtf8().constData());
      if (p.Stream) {
        curl_off_t length = p.Length;
        // A negative Length means unknown. For a stream that can seek, the rest from its present
        // position is used: size 1000 at position 200 gives 800. A sequential stream stays at its
        // negative length and is sent without an announced size.
        if (length < 0 && !p.Stream->isSequential()) length = p.Stream->size() - p.Stream->pos();
        // The stream stays the caller's property and must be open until the request ends. No seek
        // function is passed, so curl cannot rewind it to send the part again.
        curl_mime_data_cb(part, length, &ReadFormStream, nullptr, nullptr, p.Stream);
      } else {
        curl_mime_data(part, p.Data.constData(), size_t(p.Data.size()));
      }
      if (!p.Filename.isEmpty()) curl_mime_filename(part, p.Filename.toUtf8().constData());
      if (!p.ContentType.isEmpty()) curl_mime_type(part, p.ContentType.toUtf8().constData());
    }
    // No "Expect: 100-continue" round trip.
    addHeader("Expect:");
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  }
  // Set only after the last addHeader, because the list has no head before its first line.
  // headerGuard frees it after the transfer.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnTransferInfo);
  // The cast fixes the pointer type, because OnTransferInfo converts the void pointer back to
  // exactly TIdHTTPEx.
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, static_cast<TIdHTTPEx*>(this));
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Stored before any of the throws below, so the caller can read the status after a failure; it
  // is 0 when no response came.
  responseCode_ = static_cast<int>(status);
  if (code == CURLE_ABORTED_BY_CALLBACK) throw ETransferCanceled();
  if (response.tooLong || code == CURLE_FILESIZE_EXCEEDED) {
    throw ENetError(QStringLiteral("The answer of %1 is longer than %2 bytes").arg(UrlForLog(url)).arg(maxAnswerBytes_));
  }
  if (code == CURLE_OPERATION_TIMEDOUT && sink == nullptr) {
    double total = 0;
    curl_easy_getinfo(c, CURLINFO_TOTAL_TIME, &total);
    // curl uses one code for all its time-outs. Only when the elapsed time has reached the overall
    // limit, less 1 ms for rounding, is this the whole-answer limit; a connect or stall time-out
    // goes on to the general error below.
    if (total * 1000 >= double(answerTimeoutMs) - 1) {
      throw ENetError(QStringLiteral("No complete answer from %1 within %2 ms").arg(UrlForLog(url)).arg(answerTimeoutMs));
    }
  }
  if (code != CURLE_OK && !pin_.Probe) {
    const QString refused = PinRefusal(pin_, url);
    if (!refused.isEmpty()) throw ENetError(refused);
  }
  if (code != CURLE_OK) throw ENetError(CurlFailure(code, errorBuffer, url));
  char* type = nullptr;
  curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
  const QString text = Decode(response.data, CharsetOf(type));
  // curl counts a 4xx or 5xx answer as a successful transfer, so it is turned into an exception
  // here, with the answer's text. For a download to a file that text is empty, since the body went
  // to the sink.
  if (status >= 400) {
    throw EHttpError(responseCode_, QStringLiteral("HTTP error %1 (%2)").arg(responseCode_).arg(UrlForLog(url)), text);
  }
  return text;
}

// The plain client never cancels; a derived class reports progress here and returns false to stop.
bool TIdHTTPEx::DoWork(int64_t, int64_t, int64_t, int64_t) { return true; }

TIdHTTPExWithProgress::TIdHTTPExWithProgress(IConfiguration* configuration, Ref<IProgressIndicator> readIndicator,
                                             Ref<IProgressIndicator> writeIndicator, bool setUserAgent,
                                             int readTimeoutMs)
    : TIdHTTPEx(configuration, setUserAgent, readTimeoutMs) {
  // A missing indicator is replaced by a dummy, so Step can use both without checking for null.
  fProgressInfo[0].indicator = readIndicator ? readIndicator : std::make_shared<TDummyProgressIndicator>();
  fProgressInfo[1].indicator = writeIndicator ? writeIndicator : std::make_shared<TDummyProgressIndicator>();
  fProgressInfo[0].indicator->SetTitle(QStringLiteral("Downloading..."));
  fProgressInfo[1].indicator->SetTitle(QStringLiteral("Uploading..."));
  for (TProgressInfo& info : fProgressInfo) info.indicator->SetRateMode(rmBytes);
}

bool TIdHTTPExWithProgress::DoWork(int64_t readTotal, int64_t readNow, int64_t writeTotal, int64_t writeNow) {
  // Either indicator can cancel. Once the first one has, the second is not updated any more.
  return Step(fProgressInfo[0], readTotal, readNow) && Step(fProgressInfo[1], writeTotal, writeNow);
}

bool TIdHTTPExWithProgress::Step(TProgressInfo& info, int64_t total, int64_t now) {
  // The total is decided when the first bytes move: by then the headers have said whether a
  // length was announced (a chunked response has none and keeps showing no position).
  if (info.total == -1 && now > 0) {
    // total is -1 while undecided and -2 when no length was announced. With 5000 announced and
    // 1400 bytes received, the first call sets the maximum to 5000 and starts the indicator, and
    // the position then moves to 1400.
    info.total = total > 0 ? total : -2;
    if (info.total > 0) {
      info.indicator->SetMax(info.total);
      info.indicator->StartProgress();
    }
  }
  if (info.total > 0 && now != info.position) {
    info.position = now;
    info.indicator->SetPosition(info.position);
  }
  // Asked on each call, even when no bytes moved or the length is unknown, so canceling also works
  // while waiting.
  return !info.indicator->WasCanceled();
}

QString TIdHTTPEx::GetSync(IConfiguration* configuration, const QString& url, const QStringList& customHeaders) {
  TIdHTTPEx client(configuration, true, kClassCallTimeoutMs);
  for (const QString& entry : customHeaders) {
    const qsizetype eq = entry.indexOf(QLatin1Char('='));
    // Entries have the form "Name=Value" and are split at the first equals sign, so a value may
    // contain more of them. An entry without one, or with nothing before it, is skipped.
    if (eq <= 0) continue;
    const QString name = entry.left(eq);
    const QString value = entry.mid(eq + 1);
    // Accept has a field of its own, from which Perform writes the header line; a later entry
    // replaces an earlier one instead of adding a second line.
    if (name.compare(QLatin1String("Accept"), Qt::CaseInsensitive) == 0) {
      client.SetAccept(value);
    } else {
      client.AddCustomHeader(name, value);
    }
  }
  return client.Get(url);
}

QString TIdHTTPEx::PostSync(IConfiguration* configuration, const QString& url, const QStringList& body) {
  TIdHTTPEx client(configuration, true, kClassCallTimeoutMs);
  return client.Post(url, body);
}

QString TIdHTTPEx::PostRawSync(IConfiguration* configuration, const QString& url, const QByteArray& data,
                               const QString& contentType) {
  TIdHTTPEx client(configuration, true, kClassCallTimeoutMs);
  return client.PostRaw(url, data, contentType);
}

void TIdHTTPEx::GetAsync(IConfiguration* configuration, const QString& url, int sleepMs) {
  RunAsync(QStringLiteral("HTTP POST %1"), url, sleepMs,
           [configuration, url] { GetSync(configuration, url, QStringList()); });
}

void TIdHTTPEx::PostAsync(IConfiguration* configuration, const QString& url, const QStringList& body, int sleepMs) {
  RunAsync(QStringLiteral("HTTP POST %1"), url, sleepMs,
           [configuration, url, body] { PostSync(configuration, url, body); });
}

void TIdHTTPEx::PostRawAsync(IConfiguration* configuration, const QString& url, const QByteArray& data,
                             const QString& contentType, int sleepMs) {
  // URL, data and content type are copied into the task, so the caller may drop them at once. The
  // configuration is held by pointer only and must outlive the delay and the request.
  RunAsync(QStringLiteral("HTTP POST %1"), url, sleepMs,
           [configuration, url, data, contentType] { PostRawSync(configuration, url, data, contentType); });
}

// ---- FTP

QString FtpAnonymousPassword(IConfiguration* configuration) {
  const QString fallback = QStringLiteral("visitorxy@visitorxy");
  if (configuration == nullptr) return fallback;
  return configuration->ReadString(QStringLiteral("Velora"), QStringLiteral("Options"),
                                   QStringLiteral("FTPAnonymousPassword"), fallback);
}

namespace {

// Whether the password of an FTP login went over the control connection before TLS was in place
// on it: the FTP commands curl sends are shown to the debug function, the password as "PASS".
struct TFtpLoginWatch {
  bool plainPassword = false;
};

int WatchFtpLogin(CURL* curl, curl_infotype type, char* data, size_t size, void* watch) {
  // curl shows each FTP command just before or as it is sent; everything but the password command
  // is passed over. The size is checked first so that memcmp does not read past the data.
  if (type != CURLINFO_HEADER_OUT || size < 5 || std::memcmp(data, "PASS ", 5) != 0) return 0;
  curl_tlssessioninfo* session = nullptr;
  // Asks for the TLS session at the moment the password goes out. The answer at the end of the
  // transfer would not tell whether the login itself was covered.
  const bool tls = curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &session) == CURLE_OK && session != nullptr &&
                   session->backend != CURLSSLBACKEND_NONE && session->internals != nullptr;
  if (!tls) static_cast<TFtpLoginWatch*>(watch)->plainPassword = true;
  return 0;
}

}  // namespace

void FTPDownloadFile(IConfiguration* configuration, const QString& host, const QString& port,
                     const QString& sourceFile, const QString& destFile, const QString& user,
                     const QString& password, const std::function<void(const QString&)>& warn) {
  constexpr int kTimeoutMs = 10000;
  bool isNumber = false;
  const qlonglong portNumber = port.trimmed().toLongLong(&isNumber);
  int usedPort = 21;
  // A port that is not a number, such as an empty text, leaves the standard port 21. A number
  // outside 0 to 65535, for example 70000, is refused before any connection is made.
  if (isNumber) {
    if (portNumber > 65535 || portNumber < 0) throw ERangeError();
    usedPort = static_cast<int>(portNumber);
  }
  QUrl url;
  url.setScheme(QStringLiteral("ftp"));
  url.setHost(host);
  url.setPort(usedPort);
  // A URL with a host needs a path that starts with a slash, so one is added when missing.
  url.setPath(sourceFile.startsWith(QLatin1Char('/')) ? sourceFile : QLatin1Char('/') + sourceFile);
  const QString urlText = url.toString();
  const QByteArray urlBytes = url.toEncoded();
  const QByteArray userBytes = (user.isEmpty() ? QStringLiteral("anonymous") : user).toUtf8();
  // An empty password takes the anonymous one from the configuration, whatever the user name is.
  const QByteArray passwordBytes = (password.isEmpty() ? FtpAnonymousPassword(configuration) : password).toUtf8();

  CurlGlobalInit();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) throw ENetError(QStringLiteral("Cannot start an FTP transfer"));
  CURL* c = curl.get();
  QSaveFile file(destFile);
  // Opened before the transfer, so a target that cannot be written fails without a connection to
  // the server.
  if (!file.open(QIODevice::WriteOnly)) {
    throw ENetError(QStringLiteral("Cannot create %1: %2").arg(destFile, file.errorString()));
  }
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c, CURLOPT_USERNAME, userBytes.constData());
  curl_easy_setopt(c, CURLOPT_PASSWORD, passwordBytes.constData());
  curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
  // The login and the file go over TLS whenever the server offers it (explicit FTPS, verified as
  // every peer is, with the studio's trusted certificate); servers without it are still served.
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  CurlApplyTls(c,
               configuration == nullptr ? QString()
                                        : configuration->ReadString(QStringLiteral("Velora"), QStringLiteral("FileManagement"),
                                                                    QStringLiteral("TrustedCertificate"), QString()),
               true);
  TFtpLoginWatch watch;
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &WatchFtpLogin);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &watch);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);  // the debug function sees only what verbose shows
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteToFile);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &file);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnFtpTransferInfo);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  // Limits only the connecting and the stalls; a large file may take as long as data keeps coming.
  CurlApplyTimeouts(c, kTimeoutMs, kTimeoutMs);
  const CURLcode code = curl_easy_perform(c);
  // An account's password sent in the clear is told, naming the server, whether or not the
  // transfer then worked (anonymous logins have no secret to lose).
  if (watch.plainPassword && !user.isEmpty()) {
    const QString text = FillS(Tr("The FTP password for %s was sent unencrypted: the server %s offers no TLS"),
                               {user, QStringLiteral("%1:%2").arg(host).arg(usedPort)});
    if (warn) warn(text);
    else LogFrameworkError(text);
  }
  if (code != CURLE_OK) {
    file.cancelWriting();
    throw ENetError(CurlFailure(code, errorBuffer, urlText));
  }
  if (!file.commit()) throw ENetError(QStringLiteral("Cannot write %1: %2").arg(destFile, file.errorString()));
}

}  // namespace velora
