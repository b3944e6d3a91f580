/*
 * Holds a server connection's settings, including two values without a field: the trusted
 * certificate's fingerprint and the served database's ID. DoLoad takes all of them from the
 * database object, edits of the address clear what may no longer hold, and DoSave writes them
 * back. Sign-in, login test and CanSave call EnsureTrustedCertificate before they talk to the
 * server, so the fingerprint is settled before a token is asked for or sent; then they fetch the
 * ID.
 */
#include "dbserver_ui/db_client_form.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "application/net_clients.h"
#include "application/text_format.h"
#include "dbserver/db_client.h"
#include "framework/error_log.h"
#include "framework/persistent_storage.h"
#include "framework/translate.h"
#include "gui/sign_in_forms.h"

namespace velora {

const TClassInfo& TDBClientDatabaseConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBClientDatabaseConfigForm, TBaseDatabaseConfigForm>(
      {SupportsObjectAttribute<IDBClientDatabase>()});
  return info;
}

TDBClientDatabaseConfigForm::TDBClientDatabaseConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                                         void* data)
    : TBaseDatabaseConfigForm(owner, std::move(instance), std::move(object), data, ClassInfo()) {
  QWidget* page = AddPage("tsServer", Tr("Server"));
  QGroupBox* server = AddGroup(page, "gbServer", Tr("Database Server"));
  auto* form = static_cast<QFormLayout*>(server->layout());
  fHost = new QLineEdit(server);
  fHost->setObjectName(QStringLiteral("edHost"));
  form->addRow(Tr("Host name or IP:"), fHost);
  fPort = new QLineEdit(server);
  fPort->setObjectName(QStringLiteral("edPort"));
  // Limits typing only: setText is not checked, and an empty field stays possible, which DoSave
  // turns into port 0.
  fPort->setValidator(new QIntValidator(0, 65535, fPort));
  form->addRow(Tr("Port:"), fPort);
  fUseSSL = new QCheckBox(Tr("Use SSL/HTTPS"), server);
  fUseSSL->setObjectName(QStringLiteral("chkUseSSL"));
  form->addRow(QString(), fUseSSL);
  fPath = new QLineEdit(server);
  fPath->setObjectName(QStringLiteral("edPath"));
  fPath->setPlaceholderText(Tr("(leave empty to use default path)"));
  form->addRow(Tr("Path:"), fPath);

  QGroupBox* login = AddGroup(page, "gbLogin", Tr("Login"));
  auto* loginForm = static_cast<QFormLayout*>(login->layout());
  fToken = new QLineEdit(login);
  fToken->setObjectName(QStringLiteral("edToken"));
  // The token opens the server like a password.
  fToken->setEchoMode(QLineEdit::Password);
  loginForm->addRow(Tr("Token:"), fToken);
  fTestLogin = new QPushButton(Tr("Test login"), login);
  fTestLogin->setObjectName(QStringLiteral("btnTestLogin"));
  auto* signIn = new QPushButton(Tr("Sign in..."), login);
  signIn->setObjectName(QStringLiteral("btnSignIn"));
  loginForm->addRow(QString(), fTestLogin);
  loginForm->addRow(QString(), signIn);

  // textChanged also fires for setText, so a token from SignInClick enables the button just as a
  // typed one does.
  connect(fToken, &QLineEdit::textChanged, this, [this](const QString& text) { fTestLogin->setEnabled(!text.isEmpty()); });
  connect(fTestLogin, &QPushButton::clicked, this, [this] { TestLoginClick(); });
  // Another server is trusted anew.
  for (QLineEdit* edit : {fHost, fPort}) connect(edit, &QLineEdit::textEdited, this, [this] {
    // textEdited fires for typing only, so the setText calls in DoLoad do not end up here.
    fFingerprint.clear();
    fDatabaseID.clear();
  });
  // Another path can lead to another database, but the server and its certificate stay the same.
  connect(fPath, &QLineEdit::textEdited, this, [this] { fDatabaseID.clear(); });
  connect(fUseSSL, &QCheckBox::toggled, this, [this] { fFingerprint.clear(); });
  connect(signIn, &QPushButton::clicked, this, [this] { SignInClick(); });
}

QString TDBClientDatabaseConfigForm::Address(const QString& iSuffix) const {
  return QStringLiteral("%1://%2:%3%4%5")
      .arg(fUseSSL->isChecked() ? QStringLiteral("https") : QStringLiteral("http"), fHost->text(), fPort->text(), fPath->text(),
           iSuffix);
}

void TDBClientDatabaseConfigForm::DoLoad() {
  TBaseDatabaseConfigForm::DoLoad();
  auto client = std::dynamic_pointer_cast<TDBClientDatabase>(fObject);
  if (!client) return;
  fHost->setText(client->GetHost());
  fPort->setText(QString::number(client->GetPort()));
  fUseSSL->setChecked(client->GetUseSSL());
  fPath->setText(client->GetPath());
  fToken->setText(client->GetToken());
  // Setting an empty token on an empty field emits no textChanged, so the button is set here as
  // well.
  fTestLogin->setEnabled(!fToken->text().isEmpty());
  // Has to follow setChecked above, whose toggled signal clears the fingerprint.
  fFingerprint = client->GetCertificateFingerprint();
  fDatabaseID = client->GetDatabaseID();
}

void TDBClientDatabaseConfigForm::DoSave() {
  TBaseDatabaseConfigForm::DoSave();
  auto client = std::dynamic_pointer_cast<TDBClientDatabase>(fObject);
  if (!client) return;
  client->SetHost(fHost->text().trimmed());
  client->SetPort(fPort->text().toInt());
  client->SetUseSSL(fUseSSL->isChecked());
  client->SetPath(fPath->text().trimmed());
  client->SetToken(fToken->text());
  client->SetCertificateFingerprint(fFingerprint);
  client->SetDatabaseID(fDatabaseID);
}

// Touches allow only to stop the save: on Cancel, on a refused certificate or on an exception.
// Answering No saves without an ID.
void TDBClientDatabaseConfigForm::CanSave(bool& allow) {
  if (!fDatabaseID.isEmpty()) return;
  const auto answer =
      QMessageBox::question(this, windowTitle(), Tr("Database ID has not yet been retrieved. Do you want to retrieve it now?"),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (answer == QMessageBox::Cancel) {
    allow = false;
    return;
  }
  if (answer != QMessageBox::Yes) return;
  try {
    if (!EnsureTrustedCertificate()) {
      allow = false;
      return;
    }
    RetrieveDatabaseID();
  } catch (const std::exception& e) {
    QMessageBox::critical(this, windowTitle(), ErrorText(e));
    allow = false;
  }
}

// Built from the fields as they stand, so unsaved changes are what gets tested. Call it inside a
// try block, since making the backend can already fail.
Ref<TDBClientBackend> TDBClientDatabaseConfigForm::CreateTestBackend() {
  // Making the backend already asks for the permissions and capabilities.
  return CreateObject<TDBClientBackend>(Instance(), Address(QStringLiteral("/api/v%1").arg(kDBClientAPIVersion)), fToken->text(),
                                        TDBBackendOptions{}, fFingerprint);
}

void TDBClientDatabaseConfigForm::RetrieveDatabaseID() {
  Ref<IPersistentStorage> answer = CreateTestBackend()->ProcessRequest2(QStringLiteral("GET"), QStringLiteral("/config/dbid"), QStringLiteral("1"));
  // Any other answer leaves the ID as it was and raises no error.
  if (answer && answer->GetType() == TPersistentType::ptString) fDatabaseID = answer->AsString()->GetValue();
}

bool TDBClientDatabaseConfigForm::EnsureTrustedCertificate() {
  // Plain HTTP has no certificate to ask about, and an accepted fingerprint is not asked about
  // again until an edit clears it.
  if (!fUseSSL->isChecked() || !fFingerprint.isEmpty()) return true;
  const QString fingerprint = TIdHTTPEx::PeerCertificateFingerprint(Address(QStringLiteral("/api/v%1").arg(kDBClientAPIVersion)));
  const QString question =
      FillS(Tr("The server shows a certificate with the SHA-256 fingerprint\n%s\n\nCompare it with the one the server's window "
               "shows. Trust this certificate for this connection?"),
            {TIdHTTPEx::FormatFingerprint(fingerprint)});
  if (QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return false;
  fFingerprint = fingerprint;
  return true;
}

void TDBClientDatabaseConfigForm::SignInClick() {
  try {
    if (!EnsureTrustedCertificate()) return;
    QString token;
    if (!RequestAccessToken(Instance(), Address(QStringLiteral("/auth/token")), token, {}, fFingerprint)) return;
    // Must come before RetrieveDatabaseID, whose backend reads the token from this field. If that
    // request fails, the new token still stays in the form.
    fToken->setText(token);
    RetrieveDatabaseID();
  } catch (const std::exception& e) {
    QMessageBox::critical(this, windowTitle(), ErrorText(e));
  }
}

void TDBClientDatabaseConfigForm::TestLoginClick() {
  try {
    if (!EnsureTrustedCertificate()) return;
    // The answer itself is dropped; a failure arrives as an exception, which skips the message
    // below.
    CreateTestBackend()->ProcessRequest2(QStringLiteral("GET"), QStringLiteral("/ping"), QStringLiteral("1"));
    RetrieveDatabaseID();
    QMessageBox::information(this, windowTitle(), Tr("Login OK."));
  } catch (const std::exception& e) {
    QMessageBox::critical(this, windowTitle(), ErrorText(e));
  }
}

}  // namespace velora
