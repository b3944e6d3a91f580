// The form of a music database permission set: the user level, the general permissions and the
// stations the set may write to. It serves every object that is a permission set, embedded in
// the database server's user form or on its own.
#pragma once

#include "gui/config_form.h"

class QComboBox;
class QLineEdit;
class QListWidget;

namespace velora {

class TDBPermissionsConfigForm : public TBaseConfigForm {
 public:
  TDBPermissionsConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                           void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

  QComboBox* cbUserLevel_;
  QListWidget* clbGeneralPermissions_;
  QLineEdit* edStations_;
};

}  // namespace velora
