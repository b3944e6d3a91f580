// A folder's station-specific settings: the opener and closer played around material taken from
// it, its own separation settings for the playlist generator and its own file import settings;
// and the panel that edits one set of separation settings (embedded here and in the database's
// administration).
#pragma once

#include <QDialog>
#include <QSpinBox>

#include "framework/config_string_list.h"
#include "musicdb/db_import_settings.h"
#include "musicdb/db_library_routes.h"
#include "musicdb_ui/base_db_form.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace velora {

// A number field whose typed value is clamped into its range (a separation of 200 hours reads
// 168) and which refuses what is no number, keeping the value it had.
class TClampingSpinBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;

 protected:
  QValidator::State validate(QString& text, int& pos) const override;
  int valueFromText(const QString& text) const override;
};

class TEditDBSchedulerSettingsForm : public TBaseDBForm {
 public:
  TEditDBSchedulerSettingsForm(QWidget* owner, Ref<TBaseDBConnection> database, Ref<IInstanceData> instance);
  void SetSettings(const TDBSchedulerSettings& settings);
  TDBSchedulerSettings GetSettings() const;

 private:
  TClampingSpinBox* edTrackSeparation;
  TClampingSpinBox* edTrackSeparationPenalty;
  TClampingSpinBox* edArtistSeparation;
  TClampingSpinBox* edArtistSeparationPenalty;
  TClampingSpinBox* edTitleSeparation;
  TClampingSpinBox* edTitleSeparationPenalty;
};

// "Folder Properties". Opening reads the folder's configuration (a failure reaches the caller and
// the dialog does not open); OK writes it back whole and stays open with the input when that fails.
class TDBFolderConfigForm : public QDialog {
 public:
  TDBFolderConfigForm(QWidget* owner, const QString& folderID, Ref<TBaseDBConnection> database,
                      Ref<IInstanceData> instance);
  const Ref<IDBImportSettings>& ImportSettings() const { return fImportSettings; }
  void accept() override;

 private:
  void UpdateControls();
  bool eventFilter(QObject* watched, QEvent* event) override;

  Ref<IInstanceData> fInstance;
  Ref<TBaseDBConnection> fDatabase;
  QString fFolder;
  Ref<TConfigStringList> fConfig;
  Ref<IDBImportSettings> fImportSettings;
  TEditDBSchedulerSettingsForm* fSchedulerSettingsForm;
  QString fOpenerID, fCloserID;

  QTabWidget* pcMain;
  QLineEdit* edOpener;
  QLineEdit* edCloser;
  QCheckBox* cbImportSettingsOverride;
  QPushButton* btnImportSettings;
  QCheckBox* cbSchedulerSettingsOverride;
};

// Opens the folder's properties modally; a folder whose configuration cannot be read shows the
// error instead.
void ShowFolderProperties(QWidget* owner, const QString& folderID, const Ref<TBaseDBConnection>& database,
                          const Ref<IInstanceData>& instance);

}  // namespace velora
