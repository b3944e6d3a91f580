/*
 * Queues file items for network addresses, downloads files over HTTP, HTTPS or FTP, and sends
 * mails. The static class descriptions give the factory attributes and the stored fields; fields
 * of a parent kind come in through the parent passed to Declare. The download and mail actions
 * first copy their fields into locals under one read scope and then do the slow network work from
 * the copies, without holding the scope. Settings come from the instance's configuration, which
 * the download can do without and the mail cannot. Failures leave DoExecute as exceptions.
 */
#include "model/network_action_kinds.h"

#include <QUrl>

#include "application/instance_services.h"
#include "application/ini_configuration.h"
#include "application/net_clients.h"
#include "application/placeholders.h"
#include "application/ssl_email.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/translate.h"
#include "model/file_item.h"
#include "model/playout_instance.h"

namespace velora {

namespace {

// A cross-cast: the result is null for a null reference or for an instance without these services,
// so callers test it. The pointer owns nothing and must not outlive iInstance.
IInstanceServices* ServicesOf(const Ref<IInstanceData>& iInstance) {
  return dynamic_cast<IInstanceServices*>(iInstance.get());
}

// Null either when the instance has no services or when the services have no configuration; one
// test by the caller covers both.
Ref<IConfiguration> ConfigurationOf(const Ref<IInstanceData>& iInstance) {
  IInstanceServices* services = ServicesOf(iInstance);
  return services ? services->GetConfig() : nullptr;
}

}  // namespace

// ---- network files

const TClassInfo& TBaseNetworkFileAction::ClassInfo() {
  // Built on the first call and shared afterwards. The attribute list is empty because this is
  // only the common base; the ID, category and description come with the two kinds below.
  static const TClassInfo info = TClassInfo::Make<TBaseNetworkFileAction, TBaseAction>({});
  return info;
}

const TPersistentClass& TBaseNetworkFileAction::PersistentClass() {
  // URL and ItemTitle are the URL kinds' own fields.
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseNetworkFileAction>(
      &TBaseURLAction::PersistentClass(), [](TFieldTable<TBaseNetworkFileAction>&) {});
  return cls;
}

Ref<IPlaylistItem> TBaseNetworkFileAction::DoGetItem(int iTimeOffset) {
  auto item = CreateObject<TFilePlaylistItem>(GetInstance());
  // Brackets both setters as one update of the new item.
  TUpdateScope update(*item);
  item->SetFilename(ExpandVariables(GetURL(), iTimeOffset, false));
  item->SetTitle(GetItemTitle());
  return item;
}

void TBaseNetworkFileAction::InsertItem(int iDefaultPlaylist, int iTimeOffset, bool iPlay) {
  Ref<IPlaybackControl> control = ResolvePlaybackControl(iDefaultPlaylist);
  // The item is created inside the callback, once the index is known. The callback captures locals
  // by reference, so it must run before this method returns.
  InsertIntoPlaylist(*control, iPlay, [&](int index) { control->Insert(index, DoGetItem(iTimeOffset)); });
}

// The play and insert kinds differ in these attributes and in the iPlay flag their DoExecute hands
// to InsertItem: true here, false for inserting.
const TClassInfo& TPlayNetworkFileAction::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPlayNetworkFileAction, TBaseNetworkFileAction>(
      {ClassIDAttribute(QStringLiteral("PlayNetworkFile")), ClassCategoryAttribute(QStringLiteral("File")),
       ClassDescriptionAttribute(QStringLiteral("Play network file"))});
  return info;
}

const TPersistentClass& TPlayNetworkFileAction::PersistentClass() {
  // The empty field table adds nothing to the stored form; what is saved comes from the parent
  // classes.
  static const TPersistentClass cls = TPersistentClass::Declare<TPlayNetworkFileAction>(
      &TBaseNetworkFileAction::PersistentClass(), [](TFieldTable<TPlayNetworkFileAction>&) {});
  return cls;
}

const TClassInfo& TInsertNetworkFileAction::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TInsertNetworkFileAction, TBaseNetworkFileAction>(
      {ClassIDAttribute(QStringLiteral("InsertNetworkFile")), ClassCategoryAttribute(QStringLiteral("File")),
       ClassDescriptionAttribute(QStringLiteral("Insert network file"))});
  return info;
}

const TPersistentClass& TInsertNetworkFileAction::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TInsertNetworkFileAction>(
      &TBaseNetworkFileAction::PersistentClass(), [](TFieldTable<TInsertNetworkFileAction>&) {});
  return cls;
}

// ---- downloads

const TClassInfo& TDownloadFileAction::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDownloadFileAction, TBaseAction>(
      {ClassIDAttribute(QStringLiteral("DownloadFile")), ClassCategoryAttribute(QStringLiteral("Miscellaneous")),
       ClassDescriptionAttribute(QStringLiteral("Download file"))});
  return info;
}

const TPersistentClass& TDownloadFileAction::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TDownloadFileAction>(
      &TBaseAction::PersistentClass(), [](TFieldTable<TDownloadFileAction>& f) {
        // These names are the keys of the stored form. Renaming one would detach the field from
        // values saved earlier, whereas the members can be renamed freely.
        f.String(QStringLiteral("URL"), &TDownloadFileAction::fURL);
        f.String(QStringLiteral("LocalFilename"), &TDownloadFileAction::fLocalFilename);
        f.String(QStringLiteral("User"), &TDownloadFileAction::fUser);
        // Password instead of String affects the stored text only; the member holds the plain text
        // that DoExecute passes to the clients.
        f.Password(QStringLiteral("Password"), &TDownloadFileAction::fPassword);
      });
  return cls;
}

// The caption reaches editors and the error lines of the system log: a password written into the
// URL must not.
QString TDownloadFileAction::GetCaption() {
  return FillS(QStringLiteral("%s: %s"), {GetObjectClassDescription(), UrlForLog(GetURL())});
}

QString TDownloadFileAction::GetURL() { return GetLocked(fURL); }
void TDownloadFileAction::SetURL(const QString& iValue) { SetLocked(fURL, iValue); }
QString TDownloadFileAction::GetLocalFilename() { return GetLocked(fLocalFilename); }
void TDownloadFileAction::SetLocalFilename(const QString& iValue) { SetLocked(fLocalFilename, iValue); }
QString TDownloadFileAction::GetUser() { return GetLocked(fUser); }
void TDownloadFileAction::SetUser(const QString& iValue) { SetLocked(fUser, iValue); }
QString TDownloadFileAction::GetPassword() { return GetLocked(fPassword); }
void TDownloadFileAction::SetPassword(const QString& iValue) { SetLocked(fPassword, iValue); }

// Neither the default playlist nor the time offset matters to a download, so both parameters stay
// unnamed.
void TDownloadFileAction::DoExecute(int, int) {
  QString urlText, localFilename, user, password;
  {
    // One scope over all four fields, so that a change made meanwhile cannot pair an old user with
    // a new password.
    TReadScope read(*this);
    urlText = fURL;
    localFilename = fLocalFilename;
    user = fUser;
    password = fPassword;
  }
  // Tested before any log line or connection, so a missing target costs no transfer.
  if (localFilename.isEmpty()) throw EMessage(Tr("No local filename was specified."));
  QUrl url(urlText);
  // A text without a scheme gives an empty protocol and ends in the exception of the last branch.
  const QString protocol = url.scheme().toLower();
  // The action's credentials stand for whatever user information the URL carried.
  url.setUserInfo(QString());
  // Taken after the user information was cleared and before credentials go into the copy below;
  // the start and finish lines share it.
  const QString logUrl = UrlForLog(url.toString());
  // This reference keeps the configuration alive while the raw pointer below is in use.
  const Ref<IConfiguration> configuration = ConfigurationOf(GetInstance());
  IConfiguration* config = configuration.get();  // none: the clients' defaults
  if (protocol == QLatin1String("http") || protocol == QLatin1String("https")) {
    LogToInstance(GetInstance(), lcInfo, FillS(Tr("Downloading %s to %s"), {logUrl, localFilename}));
    // The HTTP client moves user information into the authentication header; it never reaches the
    // request line or a log.
    QUrl withCredentials = url;
    // Without a user the password is ignored too, and the request carries no credentials.
    if (!user.isEmpty()) {
      // DecodedMode takes the text literally: a percent sign in a password stays a percent sign
      // instead of starting an escape. The FullyEncoded conversion below then escapes what would
      // break the address, so "p@ss" travels as "p%40ss".
      withCredentials.setUserName(user, QUrl::DecodedMode);
      withCredentials.setPassword(password, QUrl::DecodedMode);
    }
    TIdHTTPEx http(config, true, 10000);
    // The studio's own server certificate, trusted for file downloads as for network files.
    if (config) {
      // Has to be set before GetToFile starts the transfer.
      http.SetTrustedCertificateFile(
          config->ReadString(ccMain, QStringLiteral("FileManagement"), QStringLiteral("TrustedCertificate"), QString()));
    }
    http.GetToFile(withCredentials.toString(QUrl::FullyEncoded), localFilename);
    // Reached only when GetToFile returned normally; a start line without this one means the
    // transfer threw.
    LogToInstance(GetInstance(), lcInfo, FillS(Tr("Download of %s finished"), {logUrl}));
  } else if (protocol == QLatin1String("ftp")) {
    const QString port = url.port() < 0 ? QStringLiteral("21") : QString::number(url.port());
    LogToInstance(GetInstance(), lcInfo, FillS(Tr("Downloading %s to %s"), {logUrl, localFilename}));
    // FTP takes a plain path, not an escaped one, so "/my%20file.mp3" is requested as "/my
    // file.mp3". The credentials go as separate arguments, and texts the client reports are logged
    // as warnings.
    FTPDownloadFile(config, url.host(), port, url.path(QUrl::FullyDecoded), localFilename, user, password,
                    [this](const QString& text) { LogToInstance(GetInstance(), lcWarning, text); });
    LogToInstance(GetInstance(), lcInfo, FillS(Tr("Download of %s finished"), {logUrl}));
  } else {
    // The message names the scheme alone, for example "sftp", and not the address.
    throw EMessage(FillS(Tr("Protocol not supported: %s"), {protocol}));
  }
}

// ---- e-mail

const TClassInfo& TSendEmailAction::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TSendEmailAction, TBaseAction>(
      {ClassIDAttribute(QStringLiteral("SendEmail")), ClassCategoryAttribute(QStringLiteral("Miscellaneous")),
       ClassDescriptionAttribute(QStringLiteral("Send e-mail"))});
  return info;
}

const TPersistentClass& TSendEmailAction::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TSendEmailAction>(
      &TBaseAction::PersistentClass(), [](TFieldTable<TSendEmailAction>& f) {
        f.String(QStringLiteral("Recipient"), &TSendEmailAction::fRecipient);
        f.String(QStringLiteral("Subject"), &TSendEmailAction::fSubject);
        f.String(QStringLiteral("Body"), &TSendEmailAction::fBody);
      });
  return cls;
}

QString TSendEmailAction::GetRecipient() { return GetLocked(fRecipient); }
void TSendEmailAction::SetRecipient(const QString& iValue) { SetLocked(fRecipient, iValue); }
QString TSendEmailAction::GetSubject() { return GetLocked(fSubject); }
void TSendEmailAction::SetSubject(const QString& iValue) { SetLocked(fSubject, iValue); }
QString TSendEmailAction::GetBody() { return GetLocked(fBody); }
void TSendEmailAction::SetBody(const QString& iValue) { SetLocked(fBody, iValue); }

void TSendEmailAction::DoExecute(int, int) {
  QString recipient, subject, body;
  bool expand = false;
  {
    TReadScope read(*this);
    recipient = fRecipient;
    subject = fSubject;
    body = fBody;
    // Read in the same scope as the texts, so the flag belongs to the texts it is applied to.
    expand = GetOptions().Contains(aoUseVariables);
  }
  IInstanceServices* services = ServicesOf(GetInstance());
  // The services supply the clock and the configuration the SMTP settings, so the run ends here if
  // either is absent. The order of the tests matters: services may be null.
  if (!services || !services->GetConfig()) throw EAssertionFailed(QStringLiteral("The instance has no configuration"));
  if (expand) {
    // Read once, so that subject and body cannot show different times when the clock ticks between
    // the two expansions.
    const TDateTime now = services->FakeNow();
    subject = ExpandPlaceholders(subject, GetInstance(), nullptr, 0, now, QString());
    body = ExpandPlaceholders(body, GetInstance(), nullptr, 0, now, QString());
  }
  // The recipient goes out as stored, without expansion. Nothing is caught here, so an error in
  // sending reaches the caller of the action.
  SendSMTPMail(*services->GetConfig(), recipient, subject, body);
}

}  // namespace velora
