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

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QLineEdit *fHost, *fPort, *fPath, *fToken;
  QCheckBox* fUseSSL;
  QPushButton* fTestLogin;
};

}  // namespace velora
