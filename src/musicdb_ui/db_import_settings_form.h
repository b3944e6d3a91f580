// "Import Settings": where imported files are copied (storage and subfolder), whether and into
// what they are converted, the type given to the items and what happens when the target file
// exists. Opened with the database connection as its data.
#pragma once

#include "gui/config_form.h"
#include "musicdb/db_connection.h"
#include "musicdb/db_import_settings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace velora {

class TDBImportSettingsConfigForm : public TBaseConfigForm {
 public:
  // `data`: the TBaseDBConnection the storages come from.
  TDBImportSettingsConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data);
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  void StorageChanged();
  void BrowseSubfolder();
  void EditTranscodeSettings();

  TBaseDBConnection* fDatabase;
  Ref<IDBImportSettings> fSettings;
  Ref<IFileEncoderSettings> fTranscodeSettings;  // the dialog's copy
  QStringList fStorageIDs;
  QString fStorageLocation;

  QComboBox* cbStorage;
  QLineEdit* edStorageSubfolder;
  QPushButton* btnStorageSubfolder;
  QComboBox* cbTranscodeCondition;
  QLabel* lblTargetFormat;
  QPushButton* btnTranscodeSettings;
  QComboBox* cbItemType;
  QComboBox* cbOverwritePolicy;
  QLabel* lblImportTasks;
  QListWidget* clbImportTasks;
};

}  // namespace velora
