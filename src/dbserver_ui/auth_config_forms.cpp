/*
 * Provides the dialogs for managing sign-in users and a function that edits the permission text of
 * the music database. The list dialog opens an editor for one user and reloads when the editor was
 * accepted. The editor collects its fields and the permission text and writes them together on OK,
 * while deleted tokens are gone at once. The user ID links the rows to the store, with 0 standing
 * for "no user" in the list and "new user" in the editor.
 */
#include "dbserver_ui/auth_config_forms.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "application/text_format.h"
#include "framework/error_log.h"
#include "framework/json_text.h"
#include "framework/persistent_storage.h"
#include "framework/translate.h"
#include "gui/config_form.h"
#include "gui/gui_dialogs.h"
#include "musicdb/db_permissions.h"

namespace velora {

namespace {

void ShowError(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Warning, Tr("Error"), text, QMessageBox::Ok, parent);
  box.exec();
}

QPushButton* Button(const QString& name, const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  return button;
}

}  // namespace

// --- user editor ---

TSimpleAuthConfigUserForm::TSimpleAuthConfigUserForm(QWidget* iOwner, int32_t iID, TSimpleAuthManager& iManager)
    : QDialog(iOwner), fUsers(iManager), fID(iID) {
  // Builds all the widgets first and fills them last, depending on whether fID is 0. Reading an
  // existing user may throw, which EditUser catches.
  setObjectName(QStringLiteral("SimpleAuthConfigUserForm"));
  auto* layout = new QVBoxLayout(this);
  fTabs = new QTabWidget(this);
  layout->addWidget(fTabs);

  auto* general = new QWidget(fTabs);
  auto* form = new QFormLayout(general);
  fLogin = new QLineEdit(general);
  fLogin->setObjectName(QStringLiteral("edLogin"));
  fDescription = new QLineEdit(general);
  fDescription->setObjectName(QStringLiteral("edDescription"));
  form->addRow(Tr("Login:"), fLogin);
  form->addRow(Tr("Description:"), fDescription);
  auto* passwords = new QGroupBox(Tr("Change Password"), general);
  auto* passwordForm = new QFormLayout(passwords);
  fPassword = new QLineEdit(passwords);
  fPassword->setObjectName(QStringLiteral("edPassword"));
  fPassword->setEchoMode(QLineEdit::Password);
  fPasswordRepeat = new QLineEdit(passwords);
  fPasswordRepeat->setObjectName(QStringLiteral("edPasswordRepeat"));
  fPasswordRepeat->setEchoMode(QLineEdit::Password);
  // A generated password is shown whole, so that it can be passed on.
  const int passwordWidth = fPassword->fontMetrics().horizontalAdvance(QString(24, u'W'));
  fPassword->setMinimumWidth(passwordWidth);
  fPasswordRepeat->setMinimumWidth(passwordWidth);
  passwordForm->addRow(Tr("New password:"), fPassword);
  passwordForm->addRow(Tr("Repeat password:"), fPasswordRepeat);
  auto* generate = Button(QStringLiteral("btnGenerate"), Tr("Generate random"), passwords);
  passwordForm->addRow(QString(), generate);
  form->addRow(passwords);
  auto* permissions = new QGroupBox(Tr("Permissions"), general);
  auto* permissionLayout = new QVBoxLayout(permissions);
  fAccess = new QCheckBox(Tr("Allow user to access this service"), permissions);
  fAccess->setObjectName(QStringLiteral("chkAccess"));
  fEditPermissions = Button(QStringLiteral("btnEditPermissions"), Tr("Edit Permissions..."), permissions);
  permissionLayout->addWidget(fAccess);
  permissionLayout->addWidget(fEditPermissions);
  form->addRow(permissions);
  fTabs->addTab(general, Tr("General"));

  auto* tokens = new QWidget(fTabs);
  auto* tokenLayout = new QVBoxLayout(tokens);
  fTokens = new QTreeWidget(tokens);
  fTokens->setObjectName(QStringLiteral("lvTokens"));
  fTokens->setHeaderLabels({Tr("Token"), Tr("Created"), Tr("Expires")});
  fTokens->setRootIsDecorated(false);
  // Several tokens can be marked and deleted in one go.
  fTokens->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fDeleteTokens = Button(QStringLiteral("btnDeleteTokens"), Tr("Delete"), tokens);
  tokenLayout->addWidget(fTokens);
  tokenLayout->addWidget(fDeleteTokens, 0, Qt::AlignRight);
  fTabs->addTab(tokens, Tr("Tokens"));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(generate, &QPushButton::clicked, this, [this] { GenerateRandom(); });
  // textEdited reports typing only, not setText, so GenerateRandom can fill the field without
  // hiding its own password again.
  connect(fPassword, &QLineEdit::textEdited, this, [this] {
    // A generated password shows in clear text until it is edited.
    if (!fPasswordShown) return;
    fPasswordShown = false;
    fPassword->setEchoMode(QLineEdit::Password);
    fPassword->setCursorPosition(int(fPassword->text().size()));
  });
  connect(fAccess, &QCheckBox::toggled, this, [this] { UpdateButtons(); });
  // What the callback leaves in fPermissions stays in the dialog until accept saves it; Cancel
  // drops it.
  connect(fEditPermissions, &QPushButton::clicked, this, [this] {
    if (OnEditPermissions) OnEditPermissions(this, fPermissions);
  });
  connect(fTokens, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  connect(fDeleteTokens, &QPushButton::clicked, this, [this] {
    if (!ConfirmYesNo(Tr("Delete selected tokens? This will lock out all clients using any of these tokens."))) return;
    // Takes effect in the store at once, and a later Cancel does not bring the tokens back. The
    // list is rebuilt only after the loop, as LoadTokens destroys the items being walked through.
    for (QTreeWidgetItem* item : fTokens->selectedItems()) fUsers.DeleteToken(item->data(0, Qt::UserRole).toInt());
    LoadTokens();
  });

  // A new user starts with access granted, the default permissions and a generated password in
  // both fields.
  if (fID == 0) {
    setWindowTitle(Tr("Create User"));
    fAccess->setChecked(true);
    // Granted without editing: reading only.
    fPermissions = QString::fromLatin1(kNewUserPermissions);
    GenerateRandom();
    // Index 1 is the Tokens tab, from the order of the addTab calls; a user who does not exist yet
    // has no tokens to show.
    fTabs->setTabVisible(1, false);
    fLogin->setFocus();
  } else {
    setWindowTitle(Tr("Edit User"));
    const TUserInfo user = fUsers.User(fID);
    fLogin->setText(user.Name);
    fDescription->setText(user.Description);
    fAccess->setChecked(user.HasScope);
    // Remembers the stored state, so that accept can tell a real revocation from a user who never
    // had access.
    fHadScope = user.HasScope;
    // A user without access to this service gets the defaults, so that ticking the box grants a
    // usable set even if the permissions are never edited.
    fPermissions = user.HasScope ? user.Permissions : QString::fromLatin1(kNewUserPermissions);
    LoadTokens();
  }
  // No permission callback is set yet at this point, so the edit button starts disabled;
  // SetOnEditPermissions brings it up to date.
  UpdateButtons();
}

void TSimpleAuthConfigUserForm::SetOnEditPermissions(TEditPermissionsEvent iEvent) {
  OnEditPermissions = std::move(iEvent);
  UpdateButtons();
}

// Rebuilds the list from the store. Clearing drops the selection, so the button state is worked
// out again at the end.
void TSimpleAuthConfigUserForm::LoadTokens() {
  fTokens->clear();
  fTokenList = fUsers.Tokens(fID);
  for (const TTokenInfo& token : fTokenList) {
    // The store keeps hashes only: the start of one tells tokens apart.
    auto* item = new QTreeWidgetItem(fTokens, {token.Token.left(12) + QStringLiteral("..."),
                                               token.Created.toLocalTime().toString(Qt::TextDate),
                                               token.Expires.isValid() ? token.Expires.toLocalTime().toString(Qt::TextDate) : QString()});
    // The token's ID travels with its row; the delete handler reads it back from the same column
    // and role.
    item->setData(0, Qt::UserRole, token.ID);
  }
  UpdateButtons();
}

// Fills both fields, so the repeat check cannot fail, and shows the first in clear text so it can
// be noted. The flag lets the first keystroke hide it again.
void TSimpleAuthConfigUserForm::GenerateRandom() {
  const QString password = RandomSignInString(16);
  fPassword->setText(password);
  fPasswordRepeat->setText(password);
  fPassword->setEchoMode(QLineEdit::Normal);
  fPasswordShown = true;
}

void TSimpleAuthConfigUserForm::UpdateButtons() {
  // Needs both a ticked access box and a callback, because without the callback a click would do
  // nothing.
  fEditPermissions->setEnabled(fAccess->isChecked() && bool(OnEditPermissions));
  fDeleteTokens->setEnabled(!fTokens->selectedItems().isEmpty());
}

// The question comes up only if the user had access when the dialog opened and the box is now
// clear. Answering no keeps the dialog open with everything as entered.
void TSimpleAuthConfigUserForm::accept() {
  if (fHadScope && !fAccess->isChecked() &&
      !ConfirmYesNo(Tr("Are you sure that you want to revoke the permission to use this service? This will delete all "
                       "active tokens and require the user to re-login later.")))
    return;
  try {
    // fID changes only when Save succeeds. On an error the message is shown and the dialog stays
    // open, so the input can be corrected and sent again.
    fID = fUsers.Save({fID, fLogin->text(), fDescription->text(), fPassword->text(), fPasswordRepeat->text(),
                       fAccess->isChecked(), fPermissions});
  } catch (const std::exception& e) {
    ShowError(this, ErrorText(e));
    return;
  }
  QDialog::accept();
}

// --- user list ---

TSimpleAuthConfigForm::TSimpleAuthConfigForm(QWidget* iOwner, TSimpleAuthManager& iManager)
    : QDialog(iOwner), fManager(iManager), fUsers(iManager) {
  // Loads the list at the end of construction, once the buttons that Reload enables or disables
  // exist.
  setObjectName(QStringLiteral("SimpleAuthConfigForm"));
  setWindowTitle(Tr("User Management"));
  auto* layout = new QHBoxLayout(this);
  fView = new QTreeWidget(this);
  fView->setObjectName(QStringLiteral("lvUsers"));
  fView->setHeaderLabels({Tr("Name"), Tr("Description"), Tr("Permissions")});
  fView->setRootIsDecorated(false);
  layout->addWidget(fView, 1);
  auto* side = new QVBoxLayout;
  auto* add = Button(QStringLiteral("btnNew"), Tr("New"), this);
  fEdit = Button(QStringLiteral("btnEdit"), Tr("Edit"), this);
  fDelete = Button(QStringLiteral("btnDelete"), Tr("Delete"), this);
  auto* reload = Button(QStringLiteral("btnReload"), Tr("Reload"), this);
  auto* close = Button(QStringLiteral("btnClose"), Tr("Close"), this);
  for (QPushButton* b : {add, fEdit, fDelete, reload}) side->addWidget(b);
  side->addStretch();
  side->addWidget(close);
  layout->addLayout(side);
  // ID 0 asks the editor for a new user.
  connect(add, &QPushButton::clicked, this, [this] { EditUser(0); });
  connect(fEdit, &QPushButton::clicked, this, [this] { EditUser(FocusedID()); });
  connect(fView, &QTreeWidget::itemDoubleClicked, this, [this] { EditUser(FocusedID()); });
  connect(fDelete, &QPushButton::clicked, this, [this] { DeleteUser(); });
  connect(reload, &QPushButton::clicked, this, [this] { Reload(); });
  // Nothing is pending in this dialog, as each change is stored when it is made, so closing has
  // nothing to save or discard.
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // Also fires when the current row goes away; FocusedID is then 0 and both buttons are disabled.
  connect(fView, &QTreeWidget::currentItemChanged, this, [this] {
    fEdit->setEnabled(FocusedID() != 0);
    fDelete->setEnabled(FocusedID() != 0);
  });
  resize(560, 360);
  Reload();
}

// Gives 0 when no row is current. EditUser would take that as a new user, which is why the Edit
// button is disabled in that state.
int32_t TSimpleAuthConfigForm::FocusedID() const {
  QTreeWidgetItem* item = fView->currentItem();
  return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

void TSimpleAuthConfigForm::Reload() {
  // Taken before clear(), which destroys the row it is read from. The ID rather than the position
  // is kept, so the same user is found again even if the order has changed.
  const int32_t focused = FocusedID();
  fView->clear();
  fList = fUsers.Users();
  for (const TUserInfo& user : fList) {
    auto* item = new QTreeWidgetItem(fView, {user.Name, user.Description, user.Permissions});
    item->setData(0, Qt::UserRole, user.ID);
    if (!user.HasScope) {
      // Users of other services only.
      QFont font = item->font(0);
      font.setItalic(true);
      // Covers the three columns set in the header labels; another column would need this bound
      // raised.
      for (int c = 0; c < 3; ++c) {
        item->setFont(c, font);
        item->setForeground(c, palette().brush(QPalette::Disabled, QPalette::Text));
      }
    }
    // If the remembered user has been deleted, no row matches and nothing is selected here.
    if (user.ID == focused) {
      fView->setCurrentItem(item);
      fView->scrollToItem(item);
    }
  }
  // Set directly as well, so the buttons are right even when no row was selected again.
  fEdit->setEnabled(FocusedID() != 0);
  fDelete->setEnabled(FocusedID() != 0);
}

void TSimpleAuthConfigForm::EditUser(int32_t iID) {
  std::unique_ptr<TSimpleAuthConfigUserForm> form;
  try {
    // Only construction is guarded here: it reads the user, who may have been removed since the
    // list was loaded. Errors while saving are handled inside the editor.
    form = std::make_unique<TSimpleAuthConfigUserForm>(this, iID, fManager);
  } catch (const std::exception& e) {
    ShowError(this, ErrorText(e));
    return;
  }
  // Must come before exec, because the editor saves while it runs.
  form->Users().SetPasswordRounds(PasswordRounds);
  form->SetOnEditPermissions(OnEditPermissions);
  // After Cancel the list needs no reload: the only thing that can have changed is the tokens,
  // which it does not show.
  if (form->exec() == QDialog::Accepted) Reload();
}

// Asks first and does nothing without a current row. The list is reloaded after a failure too, so
// it shows what the store really holds.
void TSimpleAuthConfigForm::DeleteUser() {
  const int32_t id = FocusedID();
  if (id == 0 || !ConfirmYesNo(Tr("Are you sure that you want to delete this user?"))) return;
  try {
    fUsers.DeleteUser(id);
  } catch (const std::exception& e) {
    ShowError(this, ErrorText(e));
  }
  Reload();
}

// --- permissions ---

bool EditDBPermissionsText(QWidget* iParent, const std::shared_ptr<IInstanceData>& iInstance, QString& ioPermissions) {
  // Returns true only when the editor was confirmed; on each false return ioPermissions is left as
  // it came.
  auto permissions = CreateObject<TDBPermissions>(iInstance);
  // The defaults form the base, so a permission the given text does not mention keeps its default
  // value.
  Ref<IPersistentObject> start = ParseJSONText(QString::fromLatin1(kNewUserPermissions))->AsObject();
  if (!ioPermissions.trimmed().isEmpty()) {
    // Text that cannot be parsed, or is no JSON object, is reported but does not end the function:
    // editing goes on from the defaults.
    try {
      Ref<IPersistentStorage> tree = ParseJSONText(ioPermissions);
      if (!tree || tree->GetType() != ptObject) throw EMessage(Tr("The permissions are no JSON object."));
      QStringList names;
      tree->AsObject()->GetNames(names);
      // Overlays the top-level names only. Defaults {"x":1,"y":2} with the text {"y":3} give
      // {"x":1,"y":3}, and a nested object replaces its default as a whole.
      for (const QString& name : names) start->SetValue(name, tree->AsObject()->GetValue(name));
    } catch (const std::exception& e) {
      ShowError(iParent, ErrorText(e));
    }
  }
  permissions->Load(start);
  // The permission form the form registry offers (the music database dialogs' module registers it).
  Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(iInstance, permissions);
  if (!adapter) {
    ShowError(iParent, Tr("No permission editor is available."));
    return false;
  }
  // Edits the permissions object in place; a false result, such as a cancelled form, ends here
  // before anything is written back.
  if (!adapter->ConfigureObject(iInstance, permissions, nullptr)) return false;
  Ref<IPersistentStorage> saved = permissions->Save(0);
  // The class names of the tree are no permissions.
  if (auto object = saved->AsObject())
    for (const char* key : {"Type", "Class"})
      if (object->FindValue(QLatin1String(key))) object->DeleteValue(QLatin1String(key));
  // The single place where the caller's text changes, after the type names have been taken out of
  // the tree.
  ioPermissions = WriteJSONText(*saved, false, true);
  return true;
}

}  // namespace velora
