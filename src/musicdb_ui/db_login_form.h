// The log-in dialog of the database windows: one database of a list, a user and a password.
// Server connections take the typed login; the other kinds have none to type.
#pragma once

#include <QDialog>
#include <vector>

#include "application/database.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace velora {

class TDBLoginForm : public QDialog {
 public:
  TDBLoginForm(QWidget* owner, std::vector<Ref<IDatabase>> databases);

  int GetSelectedIndex() const;
  QString GetUser() const;
  QString GetPassword() const;

 private:
  void SelectionChanged();

  std::vector<Ref<IDatabase>> fDatabases;
  QListWidget* lbDatabases;
  QLineEdit* edUser;
  QLineEdit* edPassword;
};

}  // namespace velora
