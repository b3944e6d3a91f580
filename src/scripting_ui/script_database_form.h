// The set-up form of the script database: the common database form with the page "Settings",
// where the script file is typed or chosen.
#pragma once

#include "musicdb_ui/db_config_forms.h"

class QLineEdit;

namespace velora {

class TScriptDatabaseConfigForm : public TBaseDatabaseConfigForm {
 public:
  TScriptDatabaseConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data);
  static const TClassInfo& ClassInfo();
  // "...": the file dialog preset with the edit's text; the edit takes the file only when the
  // dialog is confirmed.
  void SelectClick();

 private:
  QLineEdit* edFilename_;
};

}  // namespace velora
