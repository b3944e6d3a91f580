/*
 * Edits one database user kept in the configuration. The constructor lays out the fields and an
 * empty permissions tab; DoLoad copies login and description from the object and fills that tab
 * with whatever editor the adapter lookup yields for the user's permission set. DoSave writes
 * everything back, the embedded editor first. DoLoad leaves the password field alone, so only text
 * typed or generated in the form replaces the password.
 */
#include "dbserver_ui/db_server_user_form.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dbserver/db_server_user.h"
#include "framework/translate.h"

namespace velora {

const TClassInfo& TDBServerUserConfigForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TDBServerUserConfigForm, TBaseConfigForm>({SupportsObjectAttribute<IDBServerUser>()});
  return info;
}

TDBServerUserConfigForm::TDBServerUserConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                                 void* data)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, ClassInfo()) {
  setObjectName(QStringLiteral("DBServerUserConfigForm"));
  setWindowTitle(Tr("Configure Database User"));
  auto* pages = new QTabWidget(MainPanel());
  pages->setObjectName(QStringLiteral("pcPages"));
  MainLayout()->addWidget(pages);

  auto* general = new QWidget(pages);
  pages->addTab(general, Tr("General"));
  auto* layout = new QVBoxLayout(general);
  auto* authentication = new QGroupBox(Tr("Authentication"), general);
  auto* form = new QFormLayout(authentication);
  fLogin = new QLineEdit(authentication);
  fLogin->setObjectName(QStringLiteral("edLogin"));
  form->addRow(Tr("Username:"), fLogin);
  fPassword = new QLineEdit(authentication);
  fPassword->setObjectName(QStringLiteral("edPassword"));
  fPassword->setEchoMode(QLineEdit::Password);
  form->addRow(Tr("New Password:"), fPassword);
  auto* generate = new QPushButton(Tr("Generate random"), authentication);
  generate->setObjectName(QStringLiteral("btnGenerate"));
  form->addRow(QString(), generate);
  layout->addWidget(authentication);
  auto* description = new QGroupBox(Tr("Description"), general);
  auto* descriptionLayout = new QVBoxLayout(description);
  fDescription = new QLineEdit(description);
  fDescription->setObjectName(QStringLiteral("edDescription"));
  descriptionLayout->addWidget(fDescription);
  layout->addWidget(description);
  layout->addStretch(1);

  fPermissionsPage = new QWidget(pages);
  fPermissionsPage->setObjectName(QStringLiteral("tsPermissions"));
  // Nothing keeps this layout in a variable, because the page owns it; DoLoad reaches it through
  // fPermissionsPage->layout() and would get null without this line.
  new QVBoxLayout(fPermissionsPage);
  pages->addTab(fPermissionsPage, Tr("Permissions"));

  connect(generate, &QPushButton::clicked, this, [this] { GenerateRandom(); });
}

void TDBServerUserConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  auto user = std::dynamic_pointer_cast<IDBServerUser>(fObject);
  if (!user) return;
  fLogin->setText(user->GetLogin());
  fDescription->setText(user->GetDescription());
  Ref<IDBPermissions> permissions = user->GetPermissions();
  // A user without a permission set skips the lookup, so that case and a set without a registered
  // form both end at the label below.
  if (Ref<IConfigFormAdapter> adapter = permissions ? FindConfigFormAdapter(Instance(), permissions) : nullptr) {
    fPermissionsForm = adapter->CreateEmbeddedConfigForm(fPermissionsPage, Instance(), permissions, nullptr);
    fPermissionsPage->layout()->addWidget(fPermissionsForm);
  } else {
    auto* none = new QLabel(Tr("No permission editor is available."), fPermissionsPage);
    none->setObjectName(QStringLiteral("lblNoPermissionForm"));
    fPermissionsPage->layout()->addWidget(none);
  }
}

void TDBServerUserConfigForm::DoSave() {
  auto user = std::dynamic_pointer_cast<IDBServerUser>(fObject);
  if (!user) return;
  // The embedded form keeps its edits in its own controls, so it has to be told to save; the
  // pointer is null when DoLoad found no adapter.
  if (fPermissionsForm) fPermissionsForm->Save();
  user->SetLogin(fLogin->text());
  // An empty field means the password stays as it is, so a user can be opened just to change the
  // description.
  if (!fPassword->text().isEmpty()) user->SetPassword(fPassword->text());
  user->SetDescription(fDescription->text());
}

void TDBServerUserConfigForm::GenerateRandom() {
  // The upper bound is exclusive, so the number lies between 10000000 and 99999999 and has eight
  // digits without a leading zero.
  fPassword->setText(QString::number(QRandomGenerator::system()->bounded(10000000, 100000000)));
  // The generated password is shown in clear so that it can be read and passed on; nothing in this
  // class masks the field again afterwards.
  fPassword->setEchoMode(QLineEdit::Normal);
}

}  // namespace velora
