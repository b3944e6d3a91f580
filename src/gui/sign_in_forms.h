// Three small pieces used in many places: the sign-in dialog of the token sign-in, the password
// prompt that guards locked functions, and the popup menu "Select all" / "Select none" / "Reset
// selection" of every check list of an option set.
#pragma once

#include <QDialog>
#include <QMenu>
#include <QString>
#include <vector>

#include "framework/instance_data.h"

class QLineEdit;
class QListWidget;

namespace velora {

// The modal login dialog: edUser, edPassword (shown as "*"), OK (default) and Cancel.
class TSignInForm : public QDialog {
 public:
  explicit TSignInForm(QWidget* parent = nullptr);
  QString User() const;
  void SetUser(const QString& value);
  QString Password() const;
  void SetPassword(const QString& value);

 private:
  QLineEdit* edUser_;
  QLineEdit* edPassword_;
};

// The modal password prompt: edPassword (shown as "*") and, in pnlButtons, OK and Cancel.
class TPasswordCheckForm : public QDialog {
 public:
  explicit TPasswordCheckForm(QWidget* parent = nullptr);
  QString Password() const;

  // True at once for an empty stored password; otherwise asks until the exact password is
  // entered (true) or the prompt is cancelled (false), saying "Invalid password. Try again."
  // after each wrong entry.
  static bool CheckPassword(const QString& password);

 private:
  QLineEdit* edPassword_;
};

// The popup menu of a check list (a list widget of checkable items): "Select all", "Select none"
// (every item, disabled ones too) and "Reset selection" (back to the states remembered when the
// menu was made, or at the last UpdateInitialState).
class TCheckListBoxPopupMenu : public QMenu {
 public:
  explicit TCheckListBoxPopupMenu(QListWidget* box);
  void UpdateInitialState();
  void SelectAll();
  void SelectNone();
  void ResetSelection();

 private:
  QListWidget* box_;
  std::vector<bool> initialState_;
};

// Gives the box its popup menu unless it has one already; answers the box's menu.
TCheckListBoxPopupMenu* AttachCheckListBoxPopupMenu(QListWidget* box);

// The sign-in of the database network client: the sign-in form, then its login and password
// posted as the form fields "grant_type" = "password", "username", "password" to `url`; the
// answer's JSON string "access_token" becomes oToken. False when the form is cancelled; transport
// and parse errors are raised. A password never travels unencrypted: a plain "http" address is
// refused unless it names this computer (loopback). `trustedCertificateFile` names the
// certificate of a server with its own certificate (the system's store otherwise).
// `pinnedCertificate`: the SHA-256 fingerprint of the only certificate accepted (see TIdHTTPEx).
bool RequestAccessToken(const Ref<IInstanceData>& instance, const QString& url, QString& oToken,
                        const QString& trustedCertificateFile = {}, const QString& pinnedCertificate = {});

}  // namespace velora
