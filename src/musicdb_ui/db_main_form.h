// The database manager: the window in which a user works with one music database connection,
// the library (category tree, item list, pre-listen bar) on one page and the stored hour
// playlists on the other. It runs as the main window of the "db" role or as a sub-window of
// another main window (one per connection). The command table's enabling rules are applied in
// one pass whenever the window is idle, so every control follows the connection's state and the
// signed-in user's level.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include "application/standard_actions.h"
#include "gui/gui_main_window.h"
#include "musicdb_ui/base_db_form.h"

class QAction;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QLabel;
class QStatusBar;
class QTabBar;
class QTabWidget;
class QTemporaryDir;
class QTimer;
class QToolBar;
class QToolButton;

namespace velora {

class IDBPermissions;
class IStandardAttributeList;
class IFilePlaylistItem;
class IProgressIndicator;
class IPlaylistVersionInfo;
class TDBBrowserTreeView;
class TDBItemTreeView;
class TDBMainTextPlaylistTreeView;
class TDBImportFilesForm;
class TDBSyncForm;
class TEditPlaylistItemForm;
class TMixEditorForm;

// The shown hour playlist.
struct TPlaylistInfo {
  Ref<IPlaylist> Content;
  Ref<IPlaylist> OrigContent;
  Ref<IPlaylistVersionInfo> VersionInfo;
  QString Hash;
  bool HashDiffers = false;
  Ref<IStrings> Attributes;
  bool AttributesChanged = false;
  bool Changed() const { return HashDiffers || AttributesChanged; }
};

class TDBMainForm : public TBaseDBForm {
 public:
  // Main-window use: the instance and connection the role set as defaults.
  explicit TDBMainForm(QWidget* owner);
  // Sub-window use: its own task bar entry, no station choice, no start-up errors.
  static TDBMainForm* CreateAsSubWindow(QWidget* owner, Ref<TBaseDBConnection> database,
                                        Ref<IInstanceData> instance);
  // The owner's database window of the connection, brought to the front, or a new one when the
  // connection is connected; "The database is not connected." otherwise. Answers the window shown.
  static TDBMainForm* ShowSubWindow(QWidget* owner, const Ref<IDatabase>& database,
                                    const Ref<IInstanceData>& instance);
  ~TDBMainForm() override;
  static const TClassInfo& ClassInfo();

  // The defaults of windows made without instance and connection (set by the "db" role).
  static void SetDefaultInstance(Ref<IInstanceData> instance);
  static void SetDefaultConnection(Ref<TBaseDBConnection> connection);

  // Applies every rule of the command table (run by the idle timer; tests call it too).
  void UpdateActions();
  void UpdateStatusText();
  Ref<IProgressIndicator> ProgressIndicator() const { return fProgress; }
  const TPlaylistInfo& PlaylistInfo() const { return fPlaylistInfo; }
  TDateTime PlaylistSlot() const { return fPlaylistSlot; }
  int SubPlaylist() const { return fSubPlaylist; }
  bool IsSubWindow() const { return fSubWindow; }
  // The signed-in user's permissions as read when the window was made.
  const Ref<IDBPermissions>& Permissions() const { return fPermissions; }
  TDBItemTreeView* ItemList() const { return fLibraryItemTreeView; }
  TDBBrowserTreeView* BrowserTree() const { return fLibraryBrowserTree; }
  TDBMainTextPlaylistTreeView* PlaylistView() const { return fPlaylistTreeView; }
  TMixEditorForm* MixEditor() const { return fMixEditor; }
  const std::vector<TEditPlaylistItemForm*>& EditItemForms() const { return fEditItemForms; }
  // The open property window of a database item, or a new one (brought to the front either way).
  TEditPlaylistItemForm* EditItem(const QString& databaseID);
  // Loads an hour of a sub-playlist; `force` reloads the shown one too.
  bool LoadSlot(TDateTime slot, int subPlaylist, bool force);

  void HandleMessage(const Ref<IBaseMessage>& message) override;

  // Status bar progress (the window's progress indicator forwards here).
  void StartProgress();
  void StopProgress();
  void SetProgressMax(int64_t max);
  void SetProgressPosition(int64_t position);
  void SetProgressTitle(const QString& text);
  void SetProgressCurrentItem(const QString& text);
  int64_t ProgressFactor() const { return fProgressFactor; }
  int64_t ProgressPosition() const { return fProgressPosition; }
  bool fProgressWasCanceled = false;

  QTabWidget* pcMain;
  QWidget *tsLibrary, *tsPlaylist;
  QTabBar* tsStation;
  QStatusBar* sbStatus;
  QLabel* lblStatus;
  QProgressBar* pbProgress;
  QToolBar *tbLibrary, *tbPlaylist;
  QLineEdit* edSearch;
  QMenu *mnuDatabase, *mnuStation, *mnuView, *mnuAdministration, *mnuHelp, *mnuSearchFields;
  QMenu *mnuLibraryNewItem, *mnuSynchronize, *mnuLibraryExport, *mnuPlaylistInsert, *mnuPlaylistGenerate,
      *mnuPlaylistImport, *mnuPlaylistExport;
  QToolButton *btnLibraryNewItem, *btnSynchronize, *btnLibraryExport, *btnPlaylistInsert, *btnPlaylistGenerate,
      *btnPlaylistImport, *btnPlaylistExport;
  QAction *acLibraryExportLibrary, *acLibraryExportView, *acLibraryExportSelection, *acLibraryCloneDatabase,
      *acLibraryImport, *acDatabaseRunScript, *acDatabaseClose;
  QAction *acShowItemColorsRow, *acShowItemColorsFirstColumn, *acShowItemColorsOff, *acFixedTimeWaitHard,
      *acFixedTimeWaitSoft;
  QAction *acAdminTemplates, *acAdminTemplateGrid, *acAdminAdvertisingSettings, *acAdminConfig;
  QAction *acSystemLog, *acSQLConsole, *acAbout;
  QAction *acLibraryNewFolder, *acLibraryDeleteFolder, *acLibraryNewItem, *acLibraryDeleteItem,
      *acLibrarySynchronize, *acLibraryReload, *acImportFiles, *acLibraryAddRemoteFile;
  QAction *acPlaylistPrevious, *acPlaylistNext, *acPlaylistSelect, *acPlaylistSave, *acPlaylistClear,
      *acPlaylistMixEditor, *acPlaylistVoiceTracking, *acPlaylistInsert, *acPlaylistGenerate, *acMiniScheduler,
      *acPlaylistUpdateAdvertising, *acPlaylistImport, *acPlaylistImportSingle, *acPlaylistImportMulti,
      *acPlaylistImportContents, *acPlaylistExport, *acPlaylistExportSingle, *acPlaylistExportMulti;
  QDateEdit* dtpPlaylistDate;
  QComboBox* cbPlaylistHour;
  QTabBar* tcSubPlaylist;
  QLineEdit* edPlaylistAttributes;
  QPushButton* btnPlaylistAttributes;
  QWidget* pnlLibraryPFL;
  QToolButton *btnPFLStart, *btnPFLStop, *btnPFLEndMon, *btnClickModePFL, *btnClickModeEdit;
  QSlider* tbPFLPosition;
  QLabel* pnlPFLTime;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void FirstShow() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TDBMainForm(QWidget* owner, Ref<TBaseDBConnection> database, Ref<IInstanceData> instance, bool subWindow);
  void Build();
  void BuildMenus(QVBoxLayout* layout);
  QAction* NewAction(const char* name, const QString& caption);
  void BuildLibraryPage();
  void BuildPlaylistPage();
  void FillStations();
  void FillSynchronizeMenu();
  void UpdateTitle();
  void SwitchStation(int index);
  void ShowPage(int index);
  bool Connected() const;
  int UserLevel() const;
  // The save question for a changed playlist: false when the user cancelled.
  bool QueryLeavePlaylist();
  bool SavePlaylist();
  // After a refused save: merges the stored hour into the edited one, asking where both changed
  // the same entry. False when the user cancelled or the merge failed (nothing changed then).
  bool ResolveConflict();
  // The Playlist page's imports and exports.
  void ImportSinglePlaylist();
  void ImportMultiplePlaylists();
  void ImportPlaylistContents();
  void ExportSinglePlaylist();
  void ExportMultiplePlaylists();
  void SetBacktimingOptions(bool hard, bool soft);
  // The attribute line below the playlist, and the dialog that edits the hour's attributes.
  void UpdateAttributeLine();
  // An entry of "Insert": a new item of the class, edited, then put at the insertion point.
  void InsertNewItem(const Ref<IFactoryClass>& cls);
  // The window's one mix editor, on these entries (a pair zooms to its mix point).
  void ShowMixEditor(const Ref<IPlaylist>& items, bool pair);
  void EditPlaylistAttributes();
  void OpenRegisteredForm(const QString& className, const QString& caption);
  // "Run Script...": a script file chosen by the operator, run on the edited hour.
  void RunScriptFromDialog();
  // The file dialog over the factory's file classes of `iid` (one entry per filter line); the
  // chosen class and file name. `noneText` is shown, and false given, without any class.
  bool ChooseDBFileClass(bool save, const char* iid, const QString& title, const QString& section,
                         const QString& noneText, Ref<IFactoryClass>& oClass, QString& oFilename);
  // 0: the entire library, 1: the items listed, 2: the selected ones.
  void ExportLibrary(int what);
  void ImportLibrary();
  QString MainSection() const;
  QString ContentHash() const;
  // Keeps the folder of a chosen file for the next dialog of its kind, on disk at once.
  void RememberFolder(TDefaultDirectory kind, const QString& file);
  // Generation: the Generate menu's template entries (refilled at each opening), one hour made
  // from the chosen templates, and the mini scheduler's run over a range of days.
  void FillGenerateMenu();
  // "Delete Item": from the database, or from the focused folder only.
  void DeleteSelectedItems();
  void DeleteItems(const QStringList& ids);
  // The folder new library items go to: the focused folder or "Unsorted" node, else none.
  QString FocusedFolder() const;
  void DuplicateItem();
  // Replacing an item's audio (the item list's requests on its first selected row).
  Ref<IPlaylistItem> FirstSelectedItem();
  Ref<IFilePlaylistItem> ChooseReplacementFile();
  // The new file item takes over the old item (its ID, texts and attributes, not its length) and
  // is stored: directly when its file lies in a storage, else through the import queue.
  bool ReplaceByFile(const Ref<IPlaylistItem>& oldItem);
  bool ReplaceFileByDummy(const Ref<IPlaylistItem>& fileItem);
  bool ExchangeAudioFile(const Ref<IPlaylistItem>& fileItem);
  // The question before an audio file goes: a copy first, or really without one.
  bool AskArchiveCopy(const Ref<IPlaylistItem>& fileItem);
  bool SaveArchiveCopy(const Ref<IPlaylistItem>& fileItem);
  bool StoreReplacement(const Ref<IPlaylistItem>& oldItem, const Ref<IFilePlaylistItem>& newItem);
  void GenerateShownHour(const QString& hourTemplate, const QString& musicTemplate);
  void RunMiniScheduler();
  void UpdateAdvertisingOfShownHour();
  int SubPlaylistTarget() const;
  // Marks the playlist changed when its content no longer matches the loaded one.
  void ContentEdited();

  Ref<IDBPermissions> fPermissions;
  Ref<IStrings> fStations, fStorages, fSubPlaylists;
  Ref<IStandardAttributeList> fPlaylistStandardAttributes;
  bool fSubWindow = false;
  TDateTime fPlaylistSlot = 0;
  int fSubPlaylist = 0;
  TPlaylistInfo fPlaylistInfo;
  bool fWaitHard = true, fWaitSoft = false;
  QString fStatusText;
  // Who else saved the shown hour and that it was merged; shown until the next load or save.
  QString fMergeNote;
  int64_t fProgressPosition = 0, fProgressFactor = 1;
  Ref<IProgressIndicator> fProgress;
  std::vector<TEditPlaylistItemForm*> fEditItemForms;
  TDBBrowserTreeView* fLibraryBrowserTree = nullptr;
  TDBItemTreeView* fLibraryItemTreeView = nullptr;
  TDBMainTextPlaylistTreeView* fPlaylistTreeView = nullptr;
  QWidget *fLibraryPanel = nullptr, *fLibraryHost = nullptr, *fPlaylistLibraryHost = nullptr;
  QTimer* fIdleTimer = nullptr;
  TMixEditorForm* fMixEditor = nullptr;
  bool fLoadingSlot = false;
  std::unique_ptr<QTemporaryDir> fLogFolder;

  // The library commands that add items and synchronize storages (db_main_form_library.cpp).
  // The windows they open stay open beside this one; each is listed until it closes.
  void SynchronizeStorage(const QString& storageID);
  void ImportFilesFromDialog();
  void OpenImportFilesWindow(const QStringList& files, const QString& defaultFolder);
  void AddRemoteFile();
  void AddNewItemClassEntries();
  void NewItemOfClass(size_t index);
  // A property window for a stored item, or for one not yet in the database, whose OK adds it to
  // the focused category.
  TEditPlaylistItemForm* OpenItemWindow(const Ref<IPlaylistItem>& item, bool allowPrevNext);
  std::vector<QPointer<TDBSyncForm>> fDBSyncForms;
  std::vector<QPointer<TDBImportFilesForm>> fImportFilesForms;
  std::vector<Ref<IFactoryClass>> fDBAddableItemClasses;
};

// The "db" role: chooses and opens a connection, then runs the database manager as the program's
// only window.
class TDBMainWindow : public TGuiMainWindow {
 public:
  TDBMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName);
  static const TMainWindowClass& WindowClass();

 protected:
  void RunWindow(const Ref<IStrings>& iArguments) override;
};

}  // namespace velora
