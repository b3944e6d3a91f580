/*
 * Turns a logging report into an HTTP request for each of three publishers, which differ in how
 * they pack the parameters. A start or stop report passes the OnStart or OnStop switch and reaches
 * the publisher's SendRequest, which expands the parameter templates, encodes names and values its
 * own way and fills a TWebRequest. SendWebRequest in the base class then queues that request, so
 * everything read from the settings or the playlist items is already plain text by the time it
 * leaves the calling thread. The settings live in the shared base class, and the GET publisher
 * also keeps a parsed copy of its base URL.
 */
#include "publishing/http_log_interfaces.h"

#include <QUrl>

#include "application/placeholders.h"
#include "application/text_format.h"
#include "framework/conversions.h"
#include "framework/system_random.h"
#include "framework/text_encoding.h"
#include "model/logging_items.h"

namespace velora {

namespace {
// These keys are used for both writing and reading the configuration. After a rename, sections
// saved earlier no longer supply the setting and the default passed in DoSetConfig applies.
const QString kBaseURL = QStringLiteral("BaseURL");
const QString kUser = QStringLiteral("User");
const QString kPassword = QStringLiteral("Password");
const QString kParam = QStringLiteral("Param");
const QString kValue = QStringLiteral("Value");
const QString kOnStart = QStringLiteral("OnStart");
const QString kOnStop = QStringLiteral("OnStop");
const QString kUTF8Encoding = QStringLiteral("UTF8Encoding");
const QString kFormContentType = QStringLiteral("application/x-www-form-urlencoded");
}  // namespace

QString URLEncodeLegacy(const QString& value) { return URLEncodeAnsi(ToLegacyCodePage(value)); }

// --- base ---

TBaseHTTPLogInterface::TBaseHTTPLogInterface(Ref<IInstanceData> instance)
    : TBaseLogInterface(std::move(instance)), fParameters(TStringsAdapter::Create()) {}

const TPersistentClass& TBaseHTTPLogInterface::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseHTTPLogInterface>(
      &TBaseLogInterface::PersistentClass(), [](auto&) {});
  return cls;
}

// RunOnWorker also asks for this text with each job, to name the interface in error reports. The
// read scope covers the description and the URL together, so the two parts belong to the same
// state.
QString TBaseHTTPLogInterface::GetCaption() {
  TReadScope read(*this);
  return FillS(QStringLiteral("%s - %s"), {GetDescription(), fBaseURL});
}

QString TBaseHTTPLogInterface::GetBaseURL() { return GetLocked(fBaseURL); }
void TBaseHTTPLogInterface::SetBaseURL(const QString& iValue) { ChangeSetting(fBaseURL, iValue); }
QString TBaseHTTPLogInterface::GetUser() { return GetLocked(fUser); }
void TBaseHTTPLogInterface::SetUser(const QString& iValue) { ChangeSetting(fUser, iValue); }
QString TBaseHTTPLogInterface::GetPassword() { return GetLocked(fPassword); }
void TBaseHTTPLogInterface::SetPassword(const QString& iValue) { ChangeSetting(fPassword, iValue); }
bool TBaseHTTPLogInterface::GetOnStart() { return GetLocked(fOnStart); }
void TBaseHTTPLogInterface::SetOnStart(bool iValue) { ChangeSetting(fOnStart, iValue); }
bool TBaseHTTPLogInterface::GetOnStop() { return GetLocked(fOnStop); }
void TBaseHTTPLogInterface::SetOnStop(bool iValue) { ChangeSetting(fOnStop, iValue); }
bool TBaseHTTPLogInterface::GetUTF8Encoding() { return GetLocked(fUTF8Encoding); }
void TBaseHTTPLogInterface::SetUTF8Encoding(bool iValue) { ChangeSetting(fUTF8Encoding, iValue); }

// Extends the values of the base class instead of starting a new set. The password goes through
// WritePassword and must be read back with ReadPassword, not ReadString.
Ref<IConfigValues> TBaseHTTPLogInterface::DoGetConfig() {
  Ref<IConfigValues> values = TBaseLogInterface::DoGetConfig();
  values->WriteString(kBaseURL, fBaseURL);
  values->WriteString(kUser, fUser);
  values->WritePassword(kPassword, fPassword);
  values->WriteNameValueList(kParam, kValue, fParameters);
  values->WriteOnOff(kOnStart, fOnStart);
  values->WriteOnOff(kOnStop, fOnStop);
  values->WriteOnOff(kUTF8Encoding, fUTF8Encoding);
  return values;
}

// Scalar settings go through their setters, whereas the parameter list is assigned in place, so a
// reference obtained from GetParameters stays attached to the live list. A key absent from the
// section resets its setting to the default given here instead of leaving the old value.
void TBaseHTTPLogInterface::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseLogInterface::DoSetConfig(config);
  SetBaseURL(config->ReadString(kBaseURL, QString()));
  SetUser(config->ReadString(kUser, QString()));
  SetPassword(config->ReadPassword(kPassword, QString()));
  fParameters->Assign(config->ReadNameValueList(kParam, kValue));
  SetOnStart(config->ReadOnOff(kOnStart, true));
  SetOnStop(config->ReadOnOff(kOnStop, false));
  // Sections written before the switch existed were sent in the legacy code page.
  SetUTF8Encoding(config->ReadOnOff(kUTF8Encoding, false));
}

void TBaseHTTPLogInterface::DoStartLog(const Ref<IPlaylist>& iItems, uint8_t iRegion,
                                       const QString& iUniqueID) {
  // No playing time exists yet at the start, so duration placeholders are expanded with 0.
  if (fOnStart) SendRequest(iItems, iRegion, 0, iUniqueID);
}

void TBaseHTTPLogInterface::DoStopLog(const Ref<IPlaylist>& iItems, uint8_t iRegion,
                                      TTimeValue iDuration, const QString& iUniqueID) {
  if (fOnStop) SendRequest(iItems, iRegion, iDuration, iUniqueID);
}

// Looks up the logging items once and uses them for all parameters; a null playlist gives an empty
// item list, and the parameters are still sent. Names are returned untouched and values unencoded,
// because each publisher applies its own encoding afterwards. Duplicate names are kept as separate
// pairs.
QList<std::pair<QString, QString>> TBaseHTTPLogInterface::ExpandedParameters(
    const Ref<IPlaylist>& items, TTimeValue duration, const QString& uniqueID) {
  const std::vector<TLoggingItem> entries =
      items ? LoggingItemsOf(items) : std::vector<TLoggingItem>{};
  QList<std::pair<QString, QString>> result;
  const int count = fParameters->GetCount();
  for (int i = 0; i < count; ++i) {
    result.append({fParameters->GetName(i),
                   ExpandLogPlaceholders(fParameters->GetValueFromIndex(i), GetInstance(), entries,
                                         duration, FakeNow(), uniqueID)});
  }
  return result;
}

QUrl TBaseHTTPLogInterface::URLWithCredentials() {
  QUrl url(fBaseURL);
  // With both settings empty, user information typed into the base URL itself stays in force. As
  // soon as one is set, both are replaced, so a user without a password also displaces a password
  // in the URL.
  if (!fUser.isEmpty() || !fPassword.isEmpty()) {
    // DecodedMode takes the text literally: a password containing "%41" keeps those three
    // characters and does not become "A".
    url.setUserName(fUser, QUrl::DecodedMode);
    url.setPassword(fPassword, QUrl::DecodedMode);
  }
  return url;
}

QString TBaseHTTPLogInterface::EncodeValue(const QString& value) {
  return fUTF8Encoding ? URLEncodeUTF8(value) : URLEncodeLegacy(value);
}

// --- GET ---

const TClassInfo& THTTPGetLogInterface::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<THTTPGetLogInterface>(
      {ClassIDAttribute(QStringLiteral("HTTPGET")),
       ClassDescriptionAttribute(QStringLiteral("HTTP GET"))});
  return info;
}

const TPersistentClass& THTTPGetLogInterface::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<THTTPGetLogInterface>(
      &TBaseHTTPLogInterface::PersistentClass(), [](auto&) {});
  return cls;
}

// Builds the URL from the cached address, the base's query, the expanded parameters and the
// fragment. With the base query "k=1" and a parameter t of value v, the address is followed by
// "?k=1&t=v"; without a base query it is "?t=v". With neither, no question mark is added.
QString THTTPGetLogInterface::RequestURL(const Ref<IPlaylist>& items, TTimeValue duration,
                                         const QString& uniqueID) {
  TSplitBase split;
  {
    const std::lock_guard lock(fSplitMutex);
    // The cached copy carries the settings it was made from, so a changed URL, user or password is
    // noticed at the next report and the setters need not clear anything. A new setting that goes
    // into the split has to be compared here too, or stale addresses would be sent.
    if (!fSplit || fSplit->baseURL != fBaseURL || fSplit->user != fUser ||
        fSplit->password != fPassword) {
      const QUrl url = URLWithCredentials();
      TSplitBase fresh{
          fBaseURL,
          fUser,
          fPassword,
          url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::FullyEncoded),
          url.hasQuery() ? url.query(QUrl::FullyEncoded) : QString(),
          url.hasFragment() ? QLatin1Char('#') + url.fragment(QUrl::FullyEncoded) : QString()};
      fSplit = std::move(fresh);
    }
    // Works on a copy so that the mutex is free again before the templates are expanded.
    split = *fSplit;
  }
  // The base's own query (a station key, say) goes first; the names are sent as typed.
  QString text = split.address;
  QChar separator = QLatin1Char('?');
  if (!split.query.isEmpty()) {
    text += separator + split.query;
    separator = QLatin1Char('&');
  }
  for (const auto& [name, value] : ExpandedParameters(items, duration, uniqueID)) {
    text += separator + name + QLatin1Char('=') + EncodeValue(value);
    separator = QLatin1Char('&');
  }
  // The fragment, stored with its leading "#", has to come last: parameters placed behind it would
  // belong to the fragment and not to the query.
  return text + split.fragment;
}

void THTTPGetLogInterface::SendRequest(const Ref<IPlaylist>& iItems, uint8_t, TTimeValue iDuration,
                                       const QString& iUniqueID) {
  TWebRequest request;
  request.url = RequestURL(iItems, iDuration, iUniqueID);
  SendWebRequest(std::move(request), GetDelayInMilliseconds());
}

// --- POST ---

const TClassInfo& THTTPPostLogInterface::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<THTTPPostLogInterface>(
      {ClassIDAttribute(QStringLiteral("HTTPPOST")),
       ClassDescriptionAttribute(QStringLiteral("HTTP POST"))});
  return info;
}

const TPersistentClass& THTTPPostLogInterface::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<THTTPPostLogInterface>(
      &TBaseHTTPLogInterface::PersistentClass(), [](auto&) {});
  return cls;
}

// Unlike the GET publisher this one encodes the names as well, so a "&" or "=" in a name cannot
// split the form. The query of the base URL stays in the URL and is not merged into the body.
void THTTPPostLogInterface::SendRequest(const Ref<IPlaylist>& iItems, uint8_t, TTimeValue iDuration,
                                        const QString& iUniqueID) {
  QStringList pairs;
  for (const auto& [name, value] : ExpandedParameters(iItems, iDuration, iUniqueID))
    pairs << EncodeValue(name) + QLatin1Char('=') + EncodeValue(value);
  TWebRequest request;
  request.url = URLWithCredentials().toString(QUrl::FullyEncoded);
  request.post = true;
  // Percent-encoding has already reduced the text to ASCII, so toLatin1 loses nothing, whichever
  // character set the values were encoded in.
  request.body = pairs.join(QLatin1Char('&')).toLatin1();
  request.contentType =
      fUTF8Encoding ? kFormContentType + QStringLiteral("; charset=UTF-8") : kFormContentType;
  SendWebRequest(std::move(request), GetDelayInMilliseconds());
}

// --- multipart POST ---

const TClassInfo& THTTPPostMultipartLogInterface::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<THTTPPostMultipartLogInterface>(
      {ClassIDAttribute(QStringLiteral("HTTPPOSTMultipart")),
       ClassDescriptionAttribute(QStringLiteral("HTTP POST (multipart/form-data)"))});
  return info;
}

const TPersistentClass& THTTPPostMultipartLogInterface::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<THTTPPostMultipartLogInterface>(
      &TBaseHTTPLogInterface::PersistentClass(), [](auto&) {});
  return cls;
}

// Each parameter becomes a part of its own: delimiter, headers, blank line, raw value. The values
// need no escaping because the boundary alone marks where a part ends. Neither the delay nor the
// UTF8Encoding setting is consulted here.
void THTTPPostMultipartLogInterface::SendRequest(const Ref<IPlaylist>& iItems, uint8_t,
                                                 TTimeValue iDuration, const QString& iUniqueID) {
  // Two random numbers make it very unlikely that a value contains the boundary, which would cut
  // its part short.
  const QByteArray boundary = "----VeloraFormBoundary" + QByteArray::number(SystemRandom31(), 16) +
                              QByteArray::number(SystemRandom31(), 16);
  QByteArray body;
  for (const auto& [name, value] : ExpandedParameters(iItems, iDuration, iUniqueID)) {
    // A quote or line break in a field name would end the header value early.
    QByteArray fieldName = name.toUtf8();
    fieldName.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + fieldName +
            "\"\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: "
            "binary\r\n\r\n" +
            value.toUtf8() + "\r\n";
  }
  // The closing delimiter has two more dashes at its end; without them the receiver would take the
  // body as incomplete.
  body += "--" + boundary + "--\r\n";
  TWebRequest request;
  request.url = URLWithCredentials().toString(QUrl::FullyEncoded);
  request.post = true;
  request.body = body;
  request.contentType =
      QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(boundary);
  // Passing true lets a failure leave the job as an exception, so it is reported under the
  // interface's caption and not as a failed HTTP call.
  SendWebRequest(std::move(request), 0, true);
}

}  // namespace velora
