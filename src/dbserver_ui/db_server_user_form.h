// The form of a database server user kept in the configuration ("Configure Database User"): login,
// a new password, the description and, on its own tab, the form the registry offers for the
// user's permission set.
#pragma once

#include "gui/config_form.h"

class QLabel;
class QLineEdit;

namespace velora {

class TDBServerUserConfigForm : public TBaseConfigForm {
public:
  TDBServerUserConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data);
  static const TClassInfo& ClassInfo();

  // The embedded permission form; null when the registry offers none.
  TBaseConfigForm* PermissionsForm() const { return fPermissionsForm; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  void GenerateRandom();

  QLineEdit *fLogin, *fPassword, *fDescription;
  QWidget* fPermissionsPage;
  TBaseConfigForm* fPermissionsForm = nullptr;
};

}  // namespace velora
