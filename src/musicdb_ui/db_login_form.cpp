/*
 * Lists databases in a dialog and gives back the chosen row with a user name and a password. The
 * row number is the link between the list and fDatabases, so the rows are added in the vector's
 * order and must stay in it. A change of row runs SelectionChanged, which decides if the login
 * fields are enabled and what they hold, and the getters read the widgets directly.
 */
#include "musicdb_ui/db_login_form.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "framework/version.h"
#include "framework/translate.h"
#include "musicdb/db_local_connection.h"
#include "musicdb_ui/db_gui_helpers.h"

namespace velora {

TDBLoginForm::TDBLoginForm(QWidget* owner, std::vector<Ref<IDatabase>> databases)
    : QDialog(owner), fDatabases(std::move(databases)) {
  setObjectName(QStringLiteral("DBLoginForm"));
  setWindowTitle(GetProductName() + u' ' + Tr("Database Login"));
  auto* layout = new QVBoxLayout(this);
  lbDatabases = new QListWidget(this);
  lbDatabases->setObjectName(QStringLiteral("lbDatabases"));
  layout->addWidget(lbDatabases, 1);
  auto* fields = new QFormLayout;
  edUser = new QLineEdit(this);
  edUser->setObjectName(QStringLiteral("edUser"));
  edPassword = new QLineEdit(this);
  edPassword->setObjectName(QStringLiteral("edPassword"));
  edPassword->setEchoMode(QLineEdit::Password);
  fields->addRow(Tr("User:"), edUser);
  fields->addRow(Tr("Password:"), edPassword);
  layout->addLayout(fields);
  AddOkCancelButtons(this, layout);
  connect(lbDatabases, &QListWidget::currentRowChanged, this, [this] { SelectionChanged(); });
  connect(lbDatabases, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  for (const Ref<IDatabase>& database : fDatabases) lbDatabases->addItem(database->GetCaption());
  if (!fDatabases.empty()) lbDatabases->setCurrentRow(0);
  // With no databases there is no row change to signal, so this call is what disables and empties
  // the fields.
  SelectionChanged();
  resize(360, 320);
}

int TDBLoginForm::GetSelectedIndex() const { return lbDatabases->currentRow(); }
QString TDBLoginForm::GetUser() const { return edUser->text(); }
QString TDBLoginForm::GetPassword() const { return edPassword->text(); }

void TDBLoginForm::SelectionChanged() {
  const int index = GetSelectedIndex();
  // With no current row the index is -1 and the server stays null, just as for a database that is
  // not a TDBConnectionPro. Both cases disable the fields and clear what an earlier row put there.
  auto server = index >= 0 && index < int(fDatabases.size())
                    ? std::dynamic_pointer_cast<TDBConnectionPro>(fDatabases[size_t(index)])
                    : nullptr;
  edUser->setEnabled(server != nullptr);
  edPassword->setEnabled(server != nullptr);
  // Where the management software must log in, the stored login is not offered: whoever opens
  // it types their own.
  if (!server || server->GetOptions().Contains(dboManagementLogin)) {
    edUser->clear();
    edPassword->clear();
  } else {
    edUser->setText(server->GetUser());
    edPassword->setText(server->GetPassword());
  }
}

}  // namespace velora
