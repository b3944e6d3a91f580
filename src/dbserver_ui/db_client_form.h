// The settings of a database-server client connection: the server's address (host, port, HTTPS,
// path), the access token, signing in for a new token and testing it.
#pragma once

#include "musicdb_ui/db_config_forms.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace velora {

class TDBClientBackend;

class TDBClientDatabaseConfigForm : public TBaseDatabaseConfigForm {
public:
  TDBClientDatabaseConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data);
  static const TClassInfo& ClassInfo();

  // The typed server address with iSuffix ("/auth/token", "/api/v1").
  QString Address(const QString& iSuffix) const;
  void SignInClick();
  void TestLoginClick();
  // The trusted certificate's fingerprint as it will be saved (empty: the system's store decides).
  QString Fingerprint() const { return fFingerprint; }
  // The served database's ID as it will be saved: learnt from the server at a successful sign-in
  // or login test; without it the connection cannot tell the server's database from another.
  QString DatabaseID() const { return fDatabaseID; }

protected:
  void DoLoad() override;
  void DoSave() override;
  // Without a database ID: offers to ask the server for it (Cancel keeps the form open).
  void CanSave(bool& allow) override;

private:
  // Over HTTPS without a trusted fingerprint: shows the server certificate's and asks whether to
  // trust it. False when the operator does not.
  bool EnsureTrustedCertificate();
  Ref<TDBClientBackend> CreateTestBackend();
  void RetrieveDatabaseID();

  QString fFingerprint;
  QString fDatabaseID;
  QLineEdit *fHost, *fPort, *fPath, *fToken;
  QCheckBox* fUseSSL;
  QPushButton* fTestLogin;
};

}  // namespace velora
