// The settings forms of the databases over other systems' material: a folder of audio files, an
// iTunes library file and another system's SQL table.
#pragma once

#include "musicdb_ui/db_config_forms.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace velora {

class TOnTheFlyDatabaseConfigForm : public TBaseDatabaseConfigForm {
 public:
  TOnTheFlyDatabaseConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data);
  static const TClassInfo& ClassInfo();

 private:
  QLineEdit* edDirectory_;
  QCheckBox* cbCached_;
  QCheckBox* cbAutoRescan_;
};

class TiTunesDatabaseConfigForm : public TBaseDatabaseConfigForm {
 public:
  TiTunesDatabaseConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data);
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  // The pattern as it expands for the instance's current time.
  void ShowResolvedPattern();

  QLineEdit* edFilename_;
  QLineEdit* edSubstPathFrom_;
  QLineEdit* edSubstPathTo_;
  QLineEdit* edPlaylistPattern_;
  QLabel* lblResolved_;
};

class TBaseConfigurableSQLDatabaseConfigForm : public TBaseDatabaseConfigForm {
 public:
  TBaseConfigurableSQLDatabaseConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                         void* data);
  static const TClassInfo& ClassInfo();

 private:
  QComboBox* cbProtocol_;
  QLineEdit* edHost_;
  QLineEdit* edDatabase_;
  QLineEdit* edUser_;
  QLineEdit* edPassword_;
};

}  // namespace velora
