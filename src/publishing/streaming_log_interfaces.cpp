/*
 * Turns a start report into an HTTP request to a streaming server or a now-playing service. For
 * Shoutcast and Icecast2 the shared base expands the log format into a title, waits out the delay
 * with a message to itself and then lets the kind's TitleURL build the address. TuneIn and
 * Radioplayer build their request at once from the report's first item and leave the waiting to
 * SendWebRequest. Each class adds its own keys to its parent's in DoGetConfig and reads them back
 * through its setters in DoSetConfig.
 */
#include "publishing/streaming_log_interfaces.h"

#include <QUrl>
#include <ctime>

#include "application/placeholders.h"
#include "application/text_format.h"
#include "framework/conversions.h"
#include "model/logging_items.h"
#include "model/playlist_item.h"
#include "publishing/http_log_interfaces.h"

namespace velora {

namespace {
// Setting names shared by DoGetConfig and DoSetConfig; the configuration forms link their controls
// to the same texts. After a change of name, values stored under the old one would no longer be
// read.
const QString kURL = QStringLiteral("URL");
const QString kPassword = QStringLiteral("Password");
const QString kLogFormat = QStringLiteral("LogFormat");
const QString kMount = QStringLiteral("Mount");
const QString kUser = QStringLiteral("User");
const QString kHost = QStringLiteral("Host");
const QString kStationID = QStringLiteral("StationID");
const QString kTitleUpdate = QStringLiteral("TITLEUPDATE");
// The TuneIn AIR API's own host.
const QString kTuneInHost = QStringLiteral("air.radiotime.com");

// Null for a missing as well as for an empty list, so callers need a single test before they use
// the item.
Ref<IPlaylistItem> FirstItem(const Ref<IPlaylist>& items) {
  return items && items->GetCount() > 0 ? items->GetItem(0) : nullptr;
}
}  // namespace

// --- streaming base ---

const TPersistentClass& TBaseStreamingLogInterface::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseStreamingLogInterface>(
      &TBaseLogInterface::PersistentClass(), [](auto&) {});
  return cls;
}

QString TBaseStreamingLogInterface::GetCaption() {
  TReadScope read(*this);
  return FillS(QStringLiteral("%s - %s"), {GetDescription(), fURL});
}

QString TBaseStreamingLogInterface::GetURL() { return GetLocked(fURL); }
void TBaseStreamingLogInterface::SetURL(const QString& iValue) { ChangeSetting(fURL, iValue); }
QString TBaseStreamingLogInterface::GetPassword() { return GetLocked(fPassword); }
void TBaseStreamingLogInterface::SetPassword(const QString& iValue) {
  ChangeSetting(fPassword, iValue);
}
QString TBaseStreamingLogInterface::GetLogFormat() { return GetLocked(fLogFormat); }
void TBaseStreamingLogInterface::SetLogFormat(const QString& iValue) {
  ChangeSetting(fLogFormat, iValue);
}

// The parent creates the value set and this level adds to it. What WritePassword stores has to be
// read back with ReadPassword, as DoSetConfig does.
Ref<IConfigValues> TBaseStreamingLogInterface::DoGetConfig() {
  Ref<IConfigValues> values = TBaseLogInterface::DoGetConfig();
  values->WriteString(kURL, fURL);
  values->WritePassword(kPassword, fPassword);
  values->WriteString(kLogFormat, fLogFormat);
  return values;
}

// A key missing from the configuration sets its value to empty and does not keep the earlier one:
// a partial configuration is not merged.
void TBaseStreamingLogInterface::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseLogInterface::DoSetConfig(config);
  SetURL(config->ReadString(kURL, QString()));
  SetPassword(config->ReadPassword(kPassword, QString()));
  SetLogFormat(config->ReadString(kLogFormat, QString()));
}

void TBaseStreamingLogInterface::DoStartLog(const Ref<IPlaylist>& iItems, uint8_t,
                                            const QString& iUniqueID) {
  // Expanded now and not when the delay is over, so the item and clock values are those of the
  // report. Without a list the format is expanded with no items, and a title still goes out.
  const QString title = ExpandLogPlaceholders(
      fLogFormat, GetInstance(), iItems ? LoggingItemsOf(iItems) : std::vector<TLoggingItem>{}, 0,
      FakeNow(), iUniqueID);
  const int64_t delay = GetDelayInMilliseconds();
  IMessageDispatcher* dispatcher = GetMessageDispatcher();
  // Without a dispatcher nothing could hold the title back, so it goes out at once whatever the
  // delay.
  if (delay <= 0 || !dispatcher) {
    UpdateTitle(title);
    return;
  }
  // The 64-bit delay is capped at what an int holds, 2147483647 ms or nearly 25 days. 30 seconds
  // pass unchanged as 30000; 3000000 seconds would be 3000000000 ms, which does not fit and could
  // turn negative without the cap.
  dispatcher->PostMessageDelayed(GetMessageHandle(), int(std::min<int64_t>(delay, 0x7FFFFFFF)),
                                 NewMessage(GetObjectID(), kTitleUpdate, {title}));
}

void TBaseStreamingLogInterface::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseLogInterface::HandleMessage(message);
  if (message->GetMessageType() == kTitleUpdate && message->GetDataCount() > 0)
    UpdateTitle(message->GetData(0).toString());
}

// Called straight from DoStartLog or, after the wait, from HandleMessage. The delay passed on is 0
// because it is already over; passing it again would count it twice. The address is built here, so
// a URL or password changed during the wait applies to this title.
void TBaseStreamingLogInterface::UpdateTitle(const QString& iTitle) {
  TWebRequest request;
  request.url = TitleURL(iTitle);
  SendWebRequest(std::move(request), 0);
}

// --- Shoutcast ---

const TClassInfo& TShoutcastLogInterface::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TShoutcastLogInterface>(
      {ClassIDAttribute(QStringLiteral("Shoutcast")),
       ClassDescriptionAttribute(QStringLiteral("Shoutcast"))});
  return info;
}

const TPersistentClass& TShoutcastLogInterface::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TShoutcastLogInterface>(
      &TBaseStreamingLogInterface::PersistentClass(), [](auto&) {});
  return cls;
}

QString TShoutcastLogInterface::TitleURL(const QString& iTitle) {
  TReadScope read(*this);
  QUrl url(fURL);
  url.setPath(QStringLiteral("/admin.cgi"));
  // The server takes the password in the query and reads both values in the legacy code page.
  url.setQuery(QStringLiteral("mode=updinfo&pass=%1&song=%2")
                   .arg(URLEncodeLegacy(fPassword), URLEncodeLegacy(iTitle)),
               QUrl::StrictMode);
  return url.toString(QUrl::FullyEncoded);
}

// --- Icecast2 ---

const TClassInfo& TIcecast2LogInterface::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TIcecast2LogInterface>(
      {ClassIDAttribute(QStringLiteral("Icecast2")),
       ClassDescriptionAttribute(QStringLiteral("Icecast2"))});
  return info;
}

const TPersistentClass& TIcecast2LogInterface::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TIcecast2LogInterface>(
      &TBaseStreamingLogInterface::PersistentClass(), [](auto&) {});
  return cls;
}

QString TIcecast2LogInterface::GetMount() { return GetLocked(fMount); }
void TIcecast2LogInterface::SetMount(const QString& iValue) { ChangeSetting(fMount, iValue); }
QString TIcecast2LogInterface::GetUser() { return GetLocked(fUser); }
void TIcecast2LogInterface::SetUser(const QString& iValue) { ChangeSetting(fUser, iValue); }

Ref<IConfigValues> TIcecast2LogInterface::DoGetConfig() {
  Ref<IConfigValues> values = TBaseStreamingLogInterface::DoGetConfig();
  values->WriteString(kMount, fMount);
  values->WriteString(kUser, fUser);
  return values;
}

void TIcecast2LogInterface::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseStreamingLogInterface::DoSetConfig(config);
  SetMount(config->ReadString(kMount, QString()));
  SetUser(config->ReadString(kUser, QString()));
}

QString TIcecast2LogInterface::TitleURL(const QString& iTitle) {
  TReadScope read(*this);
  QUrl url(fURL + QStringLiteral("/admin/metadata"));
  // DecodedMode takes both texts literally: "%41" in a password stays those three characters and
  // does not become "A". With both settings empty, user information typed into fURL itself is left
  // in place.
  if (!fUser.isEmpty() || !fPassword.isEmpty()) {
    url.setUserName(fUser, QUrl::DecodedMode);
    url.setPassword(fPassword, QUrl::DecodedMode);
  }
  // "live" and "/live" both give "/live"; an empty mount gives "/".
  const QString mount = fMount.startsWith(QLatin1Char('/')) ? fMount : QLatin1Char('/') + fMount;
  url.setQuery(QStringLiteral("charset=UTF-8&mode=updinfo&mount=%1&song=%2")
                   .arg(URLEncode(mount), URLEncode(iTitle)),
               QUrl::StrictMode);
  return url.toString(QUrl::FullyEncoded);
}

// --- TuneIn ---

const TClassInfo& TTuneInLogInterface::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TTuneInLogInterface>(
      {ClassIDAttribute(QStringLiteral("TuneIn")),
       ClassDescriptionAttribute(QStringLiteral("TuneIn AIR API"))});
  return info;
}

const TPersistentClass& TTuneInLogInterface::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TTuneInLogInterface>(
      &TBaseLogInterface::PersistentClass(), [](auto&) {});
  return cls;
}

QString TTuneInLogInterface::GetHost() { return GetLocked(fHost); }
void TTuneInLogInterface::SetHost(const QString& iValue) { ChangeSetting(fHost, iValue); }
QString TTuneInLogInterface::GetPartnerID() { return GetLocked(fPartnerID); }
void TTuneInLogInterface::SetPartnerID(const QString& iValue) { ChangeSetting(fPartnerID, iValue); }
QString TTuneInLogInterface::GetPartnerKey() { return GetLocked(fPartnerKey); }
void TTuneInLogInterface::SetPartnerKey(const QString& iValue) {
  ChangeSetting(fPartnerKey, iValue);
}
QString TTuneInLogInterface::GetStationID() { return GetLocked(fStationID); }
void TTuneInLogInterface::SetStationID(const QString& iValue) { ChangeSetting(fStationID, iValue); }

Ref<IConfigValues> TTuneInLogInterface::DoGetConfig() {
  Ref<IConfigValues> values = TBaseLogInterface::DoGetConfig();
  values->WriteString(kHost, fHost);
  values->WriteString(QStringLiteral("PartnerID"), fPartnerID);
  values->WriteString(QStringLiteral("PartnerKey"), fPartnerKey);
  values->WriteString(kStationID, fStationID);
  return values;
}

// A configuration without "Host" gets the service's own host here. A host stored as empty text
// stays empty and is replaced in RequestURL.
void TTuneInLogInterface::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseLogInterface::DoSetConfig(config);
  SetHost(config->ReadString(kHost, kTuneInHost));
  SetPartnerID(config->ReadString(QStringLiteral("PartnerID"), QString()));
  SetPartnerKey(config->ReadString(QStringLiteral("PartnerKey"), QString()));
  SetStationID(config->ReadString(kStationID, QString()));
}

// Needs an item, which DoStartLog has checked. An item without attributes sends an empty album.
QString TTuneInLogInterface::RequestURL(const Ref<IPlaylistItem>& item) {
  TReadScope read(*this);
  const Ref<IStrings> attributes = item->GetAttributes();
  const QString album = attributes ? attributes->GetValue(QStringLiteral("Album")) : QString();
  // One arg call fills the seven places together. Chained calls would also search the text already
  // filled in: an encoded "&" is "%26", and its "%2" would be taken for the second place.
  QString url =
      QStringLiteral(
          "http://%1/Playing.ashx?partnerId=%2&partnerKey=%3&id=%4&title=%5&artist=%6&album=%7")
          .arg(fHost.isEmpty() ? kTuneInHost : fHost, URLEncode(fPartnerID), URLEncode(fPartnerKey),
               URLEncode(fStationID), URLEncode(item->GetTitle()), URLEncode(item->GetArtist()),
               URLEncode(album));
  // Set for each item type other than pitMusic, not just for advertising.
  if (item->GetItemType() != pitMusic) url += QStringLiteral("&commercial=true");
  return url;
}

// A report without items sends nothing. The address is complete before the request is handed over,
// so a setting changed during the delay does not alter it.
void TTuneInLogInterface::DoStartLog(const Ref<IPlaylist>& iItems, uint8_t, const QString&) {
  const Ref<IPlaylistItem> item = FirstItem(iItems);
  if (!item) return;
  TWebRequest request;
  request.url = RequestURL(item);
  SendWebRequest(std::move(request), GetDelayInMilliseconds());
}

// --- Radioplayer ---

QString RadioplayerStartTime(SystemTimePoint time) {
  // The fraction of a second is dropped: 12:00:00.900 becomes 12:00:00.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::seconds>(time));
  std::tm utc{};
  // gmtime_r fills the caller's own structure, where gmtime would share one buffer between
  // threads.
  gmtime_r(&seconds, &utc);
  // tm_year counts from 1900 and tm_mon from 0: 5 March 2024, 07:08:09, is held as 124 and 2 and
  // comes out as "2024-03-05T07:08:09".
  return QString::asprintf("%.04d-%.02d-%.02dT%.02d:%.02d:%.02d", utc.tm_year + 1900,
                           utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

const TClassInfo& TRadioplayerLogInterface::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TRadioplayerLogInterface>(
      {ClassIDAttribute(QStringLiteral("Radioplayer")),
       ClassDescriptionAttribute(QStringLiteral("Radioplayer"))});
  return info;
}

const TPersistentClass& TRadioplayerLogInterface::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TRadioplayerLogInterface>(
      &TBaseLogInterface::PersistentClass(), [](auto&) {});
  return cls;
}

QString TRadioplayerLogInterface::GetHost() { return GetLocked(fHost); }
void TRadioplayerLogInterface::SetHost(const QString& iValue) { ChangeSetting(fHost, iValue); }
QString TRadioplayerLogInterface::GetUser() { return GetLocked(fUser); }
void TRadioplayerLogInterface::SetUser(const QString& iValue) { ChangeSetting(fUser, iValue); }
QString TRadioplayerLogInterface::GetPassword() { return GetLocked(fPassword); }
void TRadioplayerLogInterface::SetPassword(const QString& iValue) {
  ChangeSetting(fPassword, iValue);
}
QString TRadioplayerLogInterface::GetStationID() { return GetLocked(fStationID); }
void TRadioplayerLogInterface::SetStationID(const QString& iValue) {
  ChangeSetting(fStationID, iValue);
}
QString TRadioplayerLogInterface::GetArtistFormat() { return GetLocked(fArtistFormat); }
void TRadioplayerLogInterface::SetArtistFormat(const QString& iValue) {
  ChangeSetting(fArtistFormat, iValue);
}
QString TRadioplayerLogInterface::GetTitleFormat() { return GetLocked(fTitleFormat); }
void TRadioplayerLogInterface::SetTitleFormat(const QString& iValue) {
  ChangeSetting(fTitleFormat, iValue);
}
QString TRadioplayerLogInterface::GetTrustedCertificate() { return GetLocked(fTrustedCertificate); }
void TRadioplayerLogInterface::SetTrustedCertificate(const QString& iValue) {
  ChangeSetting(fTrustedCertificate, iValue);
}

Ref<IConfigValues> TRadioplayerLogInterface::DoGetConfig() {
  Ref<IConfigValues> values = TBaseLogInterface::DoGetConfig();
  values->WriteString(kHost, fHost);
  values->WriteString(kUser, fUser);
  values->WritePassword(kPassword, fPassword);
  values->WriteString(kStationID, fStationID);
  values->WriteString(QStringLiteral("ArtistFormat"), fArtistFormat);
  values->WriteString(QStringLiteral("TitleFormat"), fTitleFormat);
  if (!fTrustedCertificate.isEmpty())
    values->WriteString(QStringLiteral("TrustedCertificate"), fTrustedCertificate);
  return values;
}

void TRadioplayerLogInterface::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseLogInterface::DoSetConfig(config);
  SetHost(config->ReadString(kHost, QString()));
  SetUser(config->ReadString(kUser, QString()));
  SetPassword(config->ReadPassword(kPassword, QString()));
  SetStationID(config->ReadString(kStationID, QString()));
  // These defaults repeat the initial values of the fields, so a new interface and one configured
  // without the keys use the same formats.
  SetArtistFormat(config->ReadString(QStringLiteral("ArtistFormat"), QStringLiteral("%a")));
  SetTitleFormat(config->ReadString(QStringLiteral("TitleFormat"), QStringLiteral("%b")));
  SetTrustedCertificate(config->ReadString(QStringLiteral("TrustedCertificate"), QString()));
}

void TRadioplayerLogInterface::DoStartLog(const Ref<IPlaylist>& iItems, uint8_t,
                                          const QString& iUniqueID) {
  const Ref<IPlaylistItem> item = FirstItem(iItems);
  if (!item) return;
  // One delay serves twice: it moves the start time and holds the request back. A report at
  // 12:00:00 UTC with 30 seconds carries the start time 12:00:30 and is not sent before then.
  const int64_t delay = GetDelayInMilliseconds();
  // Taken in UTC directly: no local time in between that could fall into a skipped hour.
  const QString startTime =
      RadioplayerStartTime(Clock::Current().SystemNow() + std::chrono::milliseconds(delay));
  const TDateTime now = FakeNow();
  const QList<std::pair<QString, QString>> fields{
      {QStringLiteral("rpId"), fStationID},
      {QStringLiteral("startTime"), startTime},
      {QStringLiteral("duration"), QString::number(int64_t(item->GetDuration()))},
      {QStringLiteral("title"),
       ExpandPlaceholders(fTitleFormat, GetInstance(), item, 0, now, iUniqueID)},
      {QStringLiteral("artist"),
       ExpandPlaceholders(fArtistFormat, GetInstance(), item, 0, now, iUniqueID)}};
  QStringList pairs;
  // The values are encoded, the fixed names need no encoding. A title "A&B" gives "title=A%26B"
  // and so stays one field.
  for (const auto& [name, value] : fields) pairs << name + QLatin1Char('=') + URLEncodeUTF8(value);
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  // setAuthority accepts a port with the host, as in "host:8443". It also replaces the user
  // information, so user name and password have to be set after it.
  url.setAuthority(fHost);
  url.setPath(QStringLiteral("/ingestor/metadata/v1/np/"));
  if (!fUser.isEmpty() || !fPassword.isEmpty()) {
    url.setUserName(fUser, QUrl::DecodedMode);
    url.setPassword(fPassword, QUrl::DecodedMode);
  }
  TWebRequest request;
  request.url = url.toString(QUrl::FullyEncoded);
  request.post = true;
  request.body = pairs.join(QLatin1Char('&')).toLatin1();
  request.contentType = QStringLiteral("application/x-www-form-urlencoded");
  request.trustedCertificateFile = fTrustedCertificate;
  SendWebRequest(std::move(request), delay);
}

}  // namespace velora
