/*
 * Shows the stored SMTP settings for editing, writes them back and sends a test mail with them.
 * The constructor builds the widgets first and then fills them from the configuration, and
 * SavePermanently writes the same keys. SendTestMail calls SavePermanently and hands the
 * configuration, not the widget texts, to the mail function, so the test runs on what was stored.
 * The recipient of the last test is remembered in the page object only.
 */
#include "gui/smtp_config_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "application/ini_configuration.h"
#include "application/ssl_email.h"
#include "framework/conversions.h"
#include "framework/error_log.h"
#include "framework/version.h"
#include "framework/translate.h"
#include "gui/gui_dialogs.h"

namespace velora {

namespace {
const QString kSection = QStringLiteral("SMTP");
// Used both when no port is stored and as the fallback for parsing the port edit, so loading and
// saving agree.
constexpr int kDefaultPort = 25;

QLineEdit* NamedEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}
}  // namespace

VELORA_CONFIG_PAGE_CLASS(TSMTPConfigPageForm, RuntimeConfigPageAttribute())
QString TSMTPConfigPageForm::GetPath() { return ConfigPagePath({"Miscellaneous", "E-Mail"}); }

// Without a configuration the page is still complete, including the encryption choices, but its
// edits stay empty; SavePermanently then returns early too, so those blanks are not stored.
TSMTPConfigPageForm::TSMTPConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  auto* server = new QGroupBox(Tr("SMTP Server Settings"), MainPanel());
  auto* serverForm = new QFormLayout(server);
  edHost = NamedEdit(server, "edHost");
  edPort = NamedEdit(server, "edPort");
  cbEncryption = new QComboBox(server);
  cbEncryption->setObjectName(QStringLiteral("cbEncryption"));
  serverForm->addRow(Tr("Host:"), edHost);
  serverForm->addRow(Tr("Port:"), edPort);
  serverForm->addRow(Tr("Encryption:"), cbEncryption);
  auto* authentication = new QGroupBox(Tr("Authentication"), MainPanel());
  auto* authenticationForm = new QFormLayout(authentication);
  edUser = NamedEdit(authentication, "edUser");
  edPassword = NamedEdit(authentication, "edPassword");
  edPassword->setEchoMode(QLineEdit::Password);
  authenticationForm->addRow(Tr("User:"), edUser);
  authenticationForm->addRow(Tr("Password:"), edPassword);
  auto* addresses = new QGroupBox(Tr("E-Mail Addresses"), MainPanel());
  auto* addressesForm = new QFormLayout(addresses);
  edSenderAddress = NamedEdit(addresses, "edSenderAddress");
  edDefaultRecipient = NamedEdit(addresses, "edDefaultRecipient");
  addressesForm->addRow(Tr("Sender address:"), edSenderAddress);
  addressesForm->addRow(Tr("Default recipient:"), edDefaultRecipient);
  btnTest = new QPushButton(Tr("Send test e-mail"), MainPanel());
  btnTest->setObjectName(QStringLiteral("btnTest"));
  MainLayout()->addWidget(server);
  MainLayout()->addWidget(authentication);
  MainLayout()->addWidget(addresses);
  MainLayout()->addWidget(btnTest, 0, Qt::AlignLeft);
  MainLayout()->addStretch();
  connect(btnTest, &QPushButton::clicked, this, [this] { SendTestMail(); });

  // Items are added in enum order, so the combo index equals the enum value; the casts when
  // loading and saving depend on it. Sorting the box or adding an entry in between would select
  // and store the wrong encryption.
  for (int i = 0; i < TEnum<TSMTPEncryption>::Count(); ++i)
    cbEncryption->addItem(Translate(TEnum<TSMTPEncryption>::ToCaption(TSMTPEncryption(i))));
  IConfiguration* config = Config();
  if (!config) return;
  edHost->setText(config->ReadString(ccMain, kSection, QStringLiteral("Host"), {}));
  edPort->setText(QString::number(config->ReadInteger(ccMain, kSection, QStringLiteral("Port"), kDefaultPort)));
  // Given a value beforehand because the result of TryFromKey is not checked.
  TSMTPEncryption encryption = encNone;
  TEnum<TSMTPEncryption>::TryFromKey(
      config->ReadString(ccMain, kSection, QStringLiteral("Encryption"), QStringLiteral("None")), encryption);
  cbEncryption->setCurrentIndex(int(encryption));
  edUser->setText(config->ReadString(ccMain, kSection, QStringLiteral("User"), {}));
  // ReadPassword must stay paired with the WritePassword call in SavePermanently, as the two share
  // the stored form.
  edPassword->setText(config->ReadPassword(ccMain, kSection, QStringLiteral("Password"), {}));
  // If no address is stored, the default one is shown in the edit, and the next save then stores
  // it as an explicit setting.
  edSenderAddress->setText(
      config->ReadString(ccMain, kSection, QStringLiteral("SenderAddress"), DefaultSenderAddress()));
  edDefaultRecipient->setText(config->ReadString(ccMain, kSection, QStringLiteral("DefaultRecipient"), {}));
}

void TSMTPConfigPageForm::SavePermanently() {
  IConfiguration* config = Config();
  if (!config) return;
  config->WriteString(ccMain, kSection, QStringLiteral("Host"), edHost->text());
  // The edit accepts free text, so blanks are trimmed and a fallback is given: " 587 " is stored
  // as 587.
  config->WriteInteger(ccMain, kSection, QStringLiteral("Port"), StrToIntSafe(edPort->text().trimmed(), kDefaultPort));
  // currentIndex is -1 when nothing is selected, and max turns that into the first enum value. The
  // key is stored instead of the index or caption, so the setting does not depend on the display
  // language.
  config->WriteString(ccMain, kSection, QStringLiteral("Encryption"),
                      TEnum<TSMTPEncryption>::ToKey(TSMTPEncryption(std::max(0, cbEncryption->currentIndex()))));
  config->WriteString(ccMain, kSection, QStringLiteral("User"), edUser->text());
  config->WritePassword(ccMain, kSection, QStringLiteral("Password"), edPassword->text());
  config->WriteString(ccMain, kSection, QStringLiteral("SenderAddress"), edSenderAddress->text());
  config->WriteString(ccMain, kSection, QStringLiteral("DefaultRecipient"), edDefaultRecipient->text());
}

// The settings are stored before the recipient is asked for, so cancelling the second dialog ends
// the test but leaves the changes saved.
void TSMTPConfigPageForm::SendTestMail() {
  if (!ConfirmYesNo(Tr("Configuration will be saved before sending the test e-mail. Continue?"), true)) return;
  // The save is inside the block as well, so a failed write is reported in the same way as a
  // failed mail, and no standard exception escapes into Qt's event loop.
  try {
    SavePermanently();
    IConfiguration* config = Config();
    if (!config) return;
    // Until a recipient has been confirmed once, the proposal follows the default recipient edit,
    // even if that was changed a moment ago. Afterwards the last confirmed recipient is proposed,
    // whatever the edit says.
    if (!fTestRecipientUsed) fLastTestRecipient = edDefaultRecipient->text();
    bool ok = false;
    const QString recipient = QInputDialog::getText(this, Tr("Send test e-mail"), Tr("Recipient:"),
                                                    QLineEdit::Normal, fLastTestRecipient, &ok);
    if (!ok) return;
    // Remembered before sending, so after a failed attempt the same recipient is proposed again.
    fLastTestRecipient = recipient;
    fTestRecipientUsed = true;
    // No result is looked at here: a failure has to arrive as an exception to keep the success
    // message from appearing.
    SendSMTPMail(*config, recipient, QStringLiteral("Test from T&B ZENTARO"), QStringLiteral("Test"));
    QMessageBox::information(this, GetProductName(), Tr("Test e-mail sent successfully."));
  } catch (const std::exception& e) {
    QMessageBox::critical(this, GetProductName(), ErrorText(e));
  }
}

}  // namespace velora
