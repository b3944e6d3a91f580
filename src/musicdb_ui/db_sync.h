// Storage synchronisation: the audio files of a storage folder that no database item points to
// ("new") and the items whose file is gone ("missing"), found by a scan on a worker; new files
// become items (in one chosen folder, or in folders that repeat the storage's folder structure
// below it), missing items are deleted, and a renamed file is given back to its item. The scan,
// the import and the deletion run on workers and report through the GUI queue.
#pragma once

#include <QDialog>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "musicdb/db_connection.h"
#include "musicdb/db_tools.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace velora {

struct TDBSyncScanResult {
  QStringList NewFiles;      // relative to the storage folder, "/"-separated, sorted
  QStringList MissingFiles;  // the database's names (read with either separator) not found
  QStringList MissingIDs;    // their items, at the same positions
};

// Walks the storage folder breadth-first. A folder holding "Velora-exclude.txt" is left out with
// everything below it, one holding "Velora-exclude-this.txt" only with its own files; "._" files
// and the folders ".AppleDouble" and "$RECYCLE.BIN" (any case) never count. Names compare exactly
// (as the file system does). A folder met again through a link is not walked twice. `onFolder`
// hears of each folder walked with the number of new files so far; `stop` ends the walk early.
TDBSyncScanResult ScanStorage(const QString& storageFolder, const QStringList& dbNames, const QStringList& dbIDs,
                              const std::function<bool(const QString&)>& isAudioFile, const std::atomic<bool>& stop,
                              const std::function<void(const QString& folder, int newFiles)>& onFolder = {});

// The library folder of a file's relative folder below a chosen folder: each level's folder of
// that name (ignoring case), made when missing; remembered per relative folder.
class TDBSyncFolderResolver {
 public:
  TDBSyncFolderResolver(TBaseDBConnection& database, const QString& chosenFolder);
  QString FolderFor(const QString& relativeFolder);

 private:
  TBaseDBConnection& fDatabase;
  std::unique_ptr<TDBFolderTreeNode> fTree;
  TDBFolderTreeNode* fChosen = nullptr;
  std::map<QString, QString> fCache;
};

class TDBSyncForm : public QDialog {
 public:
  TDBSyncForm(QWidget* owner, const QString& storageID, Ref<TBaseDBConnection> database, Ref<IInstanceData> instance);
  ~TDBSyncForm() override;

  const QString& StorageID() const { return fStorageID; }
  bool Busy() const { return fScanning || fImporting || fDeleting; }
  QStringList NewFiles() const;
  QStringList MissingFiles() const;
  QString StatusText() const;
  void ImportClick();
  void DeleteClick();
  void FixRenamedClick();
  // Called on the worker before each file of an import; lets a test hold the run there.
  std::function<void(int)> OnBeforeImportFile;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct TRun;
  void StartScan();
  void ScanDone(const TDBSyncScanResult& result);
  void UpdateControls();
  void SelectAllClicked(QCheckBox* box, QTreeWidget* tree);
  void SavePreferences();
  QString PreferenceSection() const;

  Ref<IInstanceData> fInstance;
  Ref<TBaseDBConnection> fDatabase;
  QString fStorageID, fStorageFolder;
  QStringList fMissingIDs;
  bool fScanning = false, fImporting = false, fDeleting = false, fFirstShow = true;
  std::shared_ptr<std::atomic<bool>> fStop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<TRun> fRun;

  QTreeWidget* tvNewFiles;
  QTreeWidget* tvMissingFiles;
  QCheckBox* cbSelectAllNew;
  QCheckBox* cbSelectAllMissing;
  QComboBox* cbFolder;
  QComboBox* cbItemType;
  QCheckBox* cbPreserveFolderStructure;
  QCheckBox* cbDisableAutoCue;
  QPushButton* btnImport;
  QPushButton* btnDelete;
  QPushButton* btnFixRenamed;
  QLabel* lblStatus;
  QLabel* lblCurrent;
  QProgressBar* pbProgress;
};

}  // namespace velora
