// The user management of a service's sign-in store: the user list ("User Management") and the
// user editor ("Edit User", "Create User"). What a user may do is a permission text that the
// owner edits through a callback; the dialogs know nothing of databases.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "dbserver/auth_users.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace velora {

class IInstanceData;

// Edits the permission text; false when the user cancelled (the text is then unchanged).
using TEditPermissionsEvent = std::function<bool(QWidget* iForm, QString& ioPermissions)>;

class TSimpleAuthConfigUserForm : public QDialog {
  Q_OBJECT
public:
  // iID 0: a new user.
  TSimpleAuthConfigUserForm(QWidget* iOwner, int32_t iID, TSimpleAuthManager& iManager);
  void SetOnEditPermissions(TEditPermissionsEvent iEvent);
  TSimpleAuthUsers& Users() { return fUsers; }
  void accept() override;

private:
  void LoadTokens();
  void GenerateRandom();
  void UpdateButtons();

  TEditPermissionsEvent OnEditPermissions;
  TSimpleAuthUsers fUsers;
  int32_t fID;
  bool fHadScope = false;
  QString fPermissions;
  bool fPasswordShown = false;
  QLineEdit *fLogin, *fDescription, *fPassword, *fPasswordRepeat;
  QCheckBox* fAccess;
  QPushButton* fEditPermissions;
  QTabWidget* fTabs;
  QTreeWidget* fTokens;
  QPushButton* fDeleteTokens;
  QList<TTokenInfo> fTokenList;
};

class TSimpleAuthConfigForm : public QDialog {
  Q_OBJECT
public:
  TSimpleAuthConfigForm(QWidget* iOwner, TSimpleAuthManager& iManager);
  TEditPermissionsEvent OnEditPermissions;
  void Reload();
  // The hash rounds the editors use (tests lower them).
  int PasswordRounds = kPasswordRounds;

private:
  void EditUser(int32_t iID);
  void DeleteUser();
  int32_t FocusedID() const;

  TSimpleAuthManager& fManager;
  TSimpleAuthUsers fUsers;
  QList<TUserInfo> fList;
  QTreeWidget* fView;
  QPushButton *fEdit, *fDelete;
};

// Edits a permission text as a database permission set in the permission form the form registry
// offers ("Edit Permissions"). Starts from the text's values, or reading only for an empty text;
// an unreadable text is shown as an error and editing starts from reading only. True on OK with
// the text replaced by the compact JSON of the set; false on Cancel or without a registered form.
bool EditDBPermissionsText(QWidget* iParent, const std::shared_ptr<IInstanceData>& iInstance, QString& ioPermissions);

}  // namespace velora
