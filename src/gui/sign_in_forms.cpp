/*
 * Provides two modal password dialogs, a context menu for check lists and a token sign-in over
 * HTTP. Both dialogs take their masked edit and button pair from the same helpers, and their
 * callers read the entered text once exec has returned Accepted. RequestAccessToken judges the
 * address before it opens its dialog, then posts what was typed and takes the token from the JSON
 * answer. The menu keeps a snapshot of check states by row number, which ResetSelection writes
 * back.
 */
#include "gui/sign_in_forms.h"
#include "application/text_format.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

#include "application/instance_services.h"
#include "application/net_clients.h"
#include "framework/exception.h"
#include "framework/json_text.h"
#include "framework/persistent_storage.h"
#include "framework/translate.h"
#include "gui/gui_instance.h"

namespace velora {

namespace {

QLineEdit* PasswordEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QStringLiteral("edPassword"));
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

// Both signals end in the dialog's own accept and reject, so the result of exec alone tells how it
// was closed. As the default button, OK also answers the Enter key typed in an edit.
QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(Tr("OK"));
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  buttons->button(QDialogButtonBox::Cancel)->setText(Tr("Cancel"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace

TSignInForm::TSignInForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SignInForm"));
  setWindowTitle(Tr("Sign In"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Tr("To sign in please enter login and password."), this));
  auto* form = new QFormLayout;
  edUser_ = new QLineEdit(this);
  edUser_->setObjectName(QStringLiteral("edUser"));
  edPassword_ = PasswordEdit(this);
  form->addRow(Tr("Login:"), edUser_);
  form->addRow(Tr("Password:"), edPassword_);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this));
  setMinimumWidth(320);
}

QString TSignInForm::User() const { return edUser_->text(); }
void TSignInForm::SetUser(const QString& value) { edUser_->setText(value); }
QString TSignInForm::Password() const { return edPassword_->text(); }
void TSignInForm::SetPassword(const QString& value) { edPassword_->setText(value); }

TPasswordCheckForm::TPasswordCheckForm(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setObjectName(QStringLiteral("PasswordCheckForm"));
  setWindowTitle(Tr("Enter Password"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(Tr("Password:"), this));
  edPassword_ = PasswordEdit(this);
  row->addWidget(edPassword_, 1);
  layout->addLayout(row);
  auto* pnlButtons = new QWidget(this);
  pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
  auto* buttons = new QHBoxLayout(pnlButtons);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addWidget(OkCancel(this));
  layout->addWidget(pnlButtons);
  setMinimumWidth(280);
}

QString TPasswordCheckForm::Password() const { return edPassword_->text(); }

// The comparison is exact, with case and blanks counting: for a stored "Abc" both "abc" and "Abc "
// lead to another round. There is no limit on the rounds; only a match or a cancelled prompt
// leaves the loop.
bool TPasswordCheckForm::CheckPassword(const QString& password) {
  if (password.isEmpty()) return true;
  for (;;) {
    QString entered;
    {
      // The inner block destroys the prompt before the message box below is made, so the box
      // cannot pick the prompt as its parent, and each round starts with an empty edit.
      TPasswordCheckForm prompt(QApplication::activeWindow());
      if (prompt.exec() != QDialog::Accepted) return false;
      entered = prompt.Password();
    }
    if (entered == password) return true;
    QMessageBox box(QMessageBox::Information, QString(), Tr("Invalid password. Try again."), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
  }
}

// The box is the Qt parent as well as the target, so the menu is deleted with it and box_ stays
// valid as long as the menu lives. The items must already be in the box here, because the last
// line takes the snapshot.
TCheckListBoxPopupMenu::TCheckListBoxPopupMenu(QListWidget* box) : QMenu(box), box_(box) {
  setObjectName(QStringLiteral("CheckListBoxPopupMenu"));
  addAction(Tr("Select all"), this, [this] { SelectAll(); });
  addAction(Tr("Select none"), this, [this] { SelectNone(); });
  addAction(Tr("Reset selection"), this, [this] { ResetSelection(); });
  UpdateInitialState();
}

// Call this again after rows are added, removed or moved, since the snapshot knows rows by number
// only. A partially checked item is remembered as unchecked.
void TCheckListBoxPopupMenu::UpdateInitialState() {
  initialState_.clear();
  for (int i = 0; i < box_->count(); ++i) initialState_.push_back(box_->item(i)->checkState() == Qt::Checked);
}

void TCheckListBoxPopupMenu::SelectAll() {
  for (int i = 0; i < box_->count(); ++i) box_->item(i)->setCheckState(Qt::Checked);
}

void TCheckListBoxPopupMenu::SelectNone() {
  for (int i = 0; i < box_->count(); ++i) box_->item(i)->setCheckState(Qt::Unchecked);
}

void TCheckListBoxPopupMenu::ResetSelection() {
  // Both bounds are needed because the list may have grown or shrunk since the snapshot: with 5
  // rows and 3 remembered states, rows 3 and 4 keep what they have.
  for (int i = 0; i < box_->count() && size_t(i) < initialState_.size(); ++i) {
    box_->item(i)->setCheckState(initialState_[size_t(i)] ? Qt::Checked : Qt::Unchecked);
  }
}

TCheckListBoxPopupMenu* AttachCheckListBoxPopupMenu(QListWidget* box) {
  // The menu is found as a direct child of the box, so a second call neither connects the signal
  // twice nor renews the snapshot of the first.
  if (auto* existing = box->findChild<TCheckListBoxPopupMenu*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
  auto* menu = new TCheckListBoxPopupMenu(box);
  // Qt emits customContextMenuRequested only under this policy.
  box->setContextMenuPolicy(Qt::CustomContextMenu);
  // For scroll areas such as a list widget the signal's position is relative to the viewport,
  // hence the mapping through it. With the menu as context object the connection ends when the
  // menu is deleted.
  QObject::connect(box, &QWidget::customContextMenuRequested, menu,
                   [box, menu](const QPoint& at) { menu->popup(box->viewport()->mapToGlobal(at)); });
  return menu;
}

namespace {

// Judges the text alone and resolves no names, so another name for this computer is not
// recognised. The IPv6 form is compared without brackets because QUrl::host() returns it that way.
bool IsLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  if (host == QLatin1String("::1")) return true;
  // 127.0.0.0/8 in dotted form.
  static const QRegularExpression loopback(QStringLiteral("^127(\\.(25[0-5]|2[0-4]\\d|1?\\d?\\d)){3}$"));
  // The anchors and the exact count of three further groups make the whole host match: a group of
  // 256 fails, and so does a host name that merely begins with 127.
  return loopback.match(host).hasMatch();
}

}  // namespace

bool RequestAccessToken(const Ref<IInstanceData>& instance, const QString& url, QString& oToken,
                        const QString& trustedCertificateFile, const QString& pinnedCertificate) {
  // Cleared first, so a cancelled form or an exception leaves no token of an earlier sign-in
  // behind.
  oToken.clear();
  const QUrl address(url);
  const QString scheme = address.scheme().toLower();
  // This runs before the form is shown, so no password is even typed for a refused address. Any
  // scheme other than the two named here is refused as well.
  if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && IsLoopbackHost(address.host()))) {
    throw ENetError(FillS(Tr("Sign-in refused: %s is no HTTPS address; the password would travel unencrypted"),
                          {UrlForLog(url)}));
  }
  QString user, password;
  {
    TSignInForm form(QApplication::activeWindow());
    if (form.exec() != QDialog::Accepted) return false;
    user = form.User();
    password = form.Password();
  }
  IInstanceServices* services = GuiServices(instance);
  // Without GUI services the HTTP client is made with a null configuration.
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  TIdHTTPEx http(config.get(), true, 10000);
  if (!trustedCertificateFile.isEmpty()) http.SetTrustedCertificateFile(trustedCertificateFile);
  http.SetPinnedCertificate(pinnedCertificate);
  const QString answer = http.Post(url, {QStringLiteral("grant_type=password"), QStringLiteral("username=") + user,
                                         QStringLiteral("password=") + password});
  // The cast gives null for JSON that is not an object, an array for instance, and the next line
  // turns that into an exception.
  Ref<IPersistentObject> object = std::dynamic_pointer_cast<IPersistentObject>(ParseJSONText(answer));
  if (!object) throw Exception(Tr("The sign-in answer is no JSON object"));
  oToken = object->FindString(QStringLiteral("access_token"), QString());
  // True means that the form was accepted and an object came back; whether it held a token shows
  // in oToken.
  return true;
}

}  // namespace velora
