// The settings of a database-server client connection: the server's address (host, port, HTTPS,
// path), the access token, signing in for a new token and testing it.
#pragma once

#include "musicdb_ui/db_config_forms.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace velora {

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

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  // Over HTTPS without a trusted fingerprint: shows the server certificate's and asks whether to
  // trust it. False when the operator does not.
  bool EnsureTrustedCertificate();

  QString fFingerprint;
  QLineEdit *fHost, *fPort, *fPath, *fToken;
  QCheckBox* fUseSSL;
  QPushButton* fTestLogin;
};

}  // namespace velora
