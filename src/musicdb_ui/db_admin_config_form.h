// "Database Configuration": what an administrator sets once for the connected database and its
// current station: storages, stations, the names of the sub-playlists, the mini scheduler's
// settings and artist groups, the standard and playlist attributes, the attribute that keeps
// archived file names, and the import settings. Users below the administrator see every value
// and can change none. OK checks everything first and then writes value by value; a write that
// fails names the values already written and leaves the dialog open with the input.
#pragma once

#include <QStringList>
#include <vector>

#include "application/standard_attributes.h"
#include "framework/config_string_list.h"
#include "musicdb/db_import_settings.h"
#include "musicdb_ui/base_db_form.h"
#include "musicdb_ui/db_query_tree_view.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace velora {

class TEditDBSchedulerSettingsForm;
class TEditStandardAttributesForm;

// The storages of the database ("/storages"): ID, name, default location and item count.
class TDBStorageTreeView : public TDBQueryTreeView {
 public:
  TDBStorageTreeView(QWidget* owner, Ref<IInstanceData> instance, Ref<TBaseDBConnection> database);
  QString CellText(const Ref<IPersistentObject>& object, int column) const override;

 protected:
  int CompareObjects(const Ref<IPersistentObject>& a, const Ref<IPersistentObject>& b, int column) const override;
};

class TDBAdminConfigForm : public TBaseDBForm {
 public:
  TDBAdminConfigForm(QWidget* owner, Ref<TBaseDBConnection> database, Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();

  bool Writable() const { return fWritable; }
  // OK: checks, writes and closes; false (the dialog stays open) when refused or a write failed.
  bool Save();

  // The storage page's commands.
  void AddStorage();
  void EditStorage();
  void RemoveStorage();
  // The station page's commands.
  void AddStation();
  void RenameStation();
  void RemoveStation();
  // The artist group page's commands.
  void AddArtistGroup();
  void EditArtistGroup();
  void DeleteArtistGroup();

 private:
  struct TSubPlaylist {
    QString Name, Group;
    int TargetDuration = 3600;
  };

  void BuildStoragesPage();
  void BuildStationsPage();
  void BuildSubPlaylistsPage();
  void BuildSchedulerPage();
  void BuildAttributePages();
  void BuildSettingsPage();
  void LoadValues();
  void ShowSubPlaylists();
  void ShowSubPlaylist(int row);
  void SubPlaylistEdited(int row, int column);
  void StationEdited(QTreeWidgetItem* item, int column);
  void ShowArtistGroups();
  void UpdateControls();
  void EndCellEdits();
  QString ChosenFolder(QComboBox* box) const;
  void Fail(const QString& text);

  bool fWritable = false;
  Ref<TConfigStringList> fConfig;
  Ref<TConfigStringList> fStationConfig;
  Ref<IStrings> fFolders;
  std::vector<TSubPlaylist> fSubPlaylists;
  Ref<IPersistentArray> fArtistGroups;
  Ref<IStandardAttributeList> fStandardAttributes;
  Ref<IStandardAttributeList> fPlaylistAttributes;
  QString fStandardAttributesText, fPlaylistAttributesText;
  Ref<IDBImportSettings> fImportSettings;
  Ref<IDBImportSettings> fStationImportSettings;
  bool fStoragesChanged = false, fStationsChanged = false, fSubPlaylistsChanged = false;
  bool fFilling = false;
  bool fBuilt = false;

  QTabWidget* pcMain;
  TDBStorageTreeView* tvStorages;
  QPushButton* btnAddStorage;
  QPushButton* btnRemoveStorage;
  QPushButton* btnEditStorage;
  QTreeWidget* lvStations;
  QPushButton* btnAddStation;
  QPushButton* btnRemoveStation;
  QPushButton* btnRenameStation;
  QTableWidget* grdSubPlaylists;
  QTabWidget* pcScheduler;
  TEditDBSchedulerSettingsForm* fSchedulerSettingsForm;
  QListWidget* lvArtistGroups;
  QPushButton* btnAddGroup;
  QPushButton* btnEditGroup;
  QPushButton* btnDeleteGroup;
  QCheckBox* cbDummy;
  QDateEdit* dtWeekReference;
  TEditStandardAttributesForm* fStandardAttributesForm;
  TEditStandardAttributesForm* fPlaylistAttributesForm;
  QComboBox* cbArchivedFilenamesAttribute;
  QCheckBox* cbAutoCreateErrorItem;
  QComboBox* cbAutoCreateErrorItemFolder;
  QPushButton* btnImportSettings;
  QCheckBox* cbImportSettingsOverride;
  QPushButton* btnStationImportSettings;
  QComboBox* cbVoiceTrackImportFolder;
};

}  // namespace velora
