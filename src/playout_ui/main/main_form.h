// The playout role's main form: every window the operator works with, built from the engine's
// objects when the form is made. The base builds the windows, the toolbar with its menus and the
// status bar, runs the first show (on air, default playlists, start-up actions and broadcast),
// answers its text commands and shuts the instance down in a fixed order when it is destroyed;
// where each window goes is left to the placement operations of its descendants.
#pragma once

#include <QMainWindow>
#include <QGuiApplication>
#include <QPointer>
#include <QStatusBar>
#include <functional>
#include <memory>
#include <vector>

#include "application/factory_class.h"
#include "application/logger.h"
#include "editors/item/insert_position.h"
#include "editors/item/mix_editor_form.h"
#include "framework/enum_helpers.h"
#include "model/playout_instance.h"
#include "playout_ui/playlist/playback_tree_view.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QToolButton;

namespace velora {

class IBaseMessage;
class IConfiguration;
class IDBConnection;
class IInstanceServices;
class TBaseToolWindowForm;
class TEditPlaylistItemForm;
class ISerializable;
class TBrowserHostForm;
class TCartwallForm;
class TMainToolsForm;
class TOrdinaryPlayerForm;
class TPlaybackForm;
class TProgressPanel;
class TSystemLogViewerForm;
class TToolWindowList;
class TVCLMessageQueue;
class TVTRecorderForm;

VELORA_ENUM(TMainFormOption, "mfo",
            (mfoRememberPosition, mfoStatusBar, mfoSaveConfirmation, mfoCloseConfirmation,
             mfoMinimizeToTray, mfoSmallIcons, mfoPlaylistsSideBySide),
            ("Remember window size and position", "Show status bar", "Show save confirmation",
             "Show close confirmation if there are active players", "Minimize to tray",
             "Use small icons", "Side-by-side alignment of playlists"))
using TMainFormOptions = TSet<TMainFormOption>;
inline constexpr TMainFormOptions kDefaultMainFormOptions{
    mfoRememberPosition, mfoStatusBar, mfoSaveConfirmation, mfoCloseConfirmation};

VELORA_ENUM(TCartwallWindowOption, "cwwo",
            (cwwoOpenAtStartup, cwwoAlwaysOnTop, cwwoRememberPosition, cwwoAlwaysShowButton),
            ("Visible at startup", "Always on top", "Remember window position and size",
             "Show Cartwall button in toolbar"))
using TCartwallWindowOptions = TSet<TCartwallWindowOption>;
inline constexpr TCartwallWindowOptions kDefaultCartwallWindowOptions{
    cwwoOpenAtStartup, cwwoRememberPosition, cwwoAlwaysShowButton};

inline constexpr TLogCategories kDefaultStatusBarLogCategories{lcInfo, lcError, lcWarning};

// The main form's status bar: three panels side by side, the last two of fixed width. A double
// click tells which panel it hit.
class TMainStatusBar : public QStatusBar {
 public:
  explicit TMainStatusBar(QWidget* parent);
  static constexpr int kPanelCount = 3;
  QString PanelText(int index) const { return texts_[index]; }
  void SetPanelText(int index, const QString& text);
  int PanelWidth(int index) const { return widths_[index]; }
  void SetPanelWidth(int index, int width);
  // The panel under a point (client coordinates): 0, 1, or 2 for anything right of panels 0 and 1.
  int PanelAt(QPoint point) const;
  std::function<void(int panel)> OnPanelDoubleClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QString texts_[kPanelCount];
  int widths_[kPanelCount] = {0, 70, 80};
};

class TMainForm : public QMainWindow {
 public:
  explicit TMainForm(Ref<IPlayoutInstance> iInstance, QWidget* iParent = nullptr);
  ~TMainForm() override;

  // Brings the program back into view (from minimised or from the tray) and raises it: a second
  // start on the same root folder asks for this.
  virtual void RestoreApplication();
  // Closes as a granted close does, without asking anything (the process was told to end).
  virtual void CloseWithoutQuestions();

  // Called once, when the first show's work (default playlists, start-up actions) is done.
  std::function<void()> OnFirstShowDone;

  // Rebuilds the database entries of the toolbar from the instance's database list.
  void RefreshDatabases();
  // Loads "default%d.vrp" of the configuration folder into playlist iIndex (0-based) when it
  // exists.
  void LoadDefaultPlaylist(int iIndex);
  // Opens the control panel on a page (after the "Config" password while it is locked).
  void ShowControlPanel(const QString& iPage);
  void ShowSystemLog();
  // Shows a tool window (the system log, a helper window) in front; the first time, where it
  // covers none of this form's controls unless it has a place of its own (category "position",
  // `iPositionSection`) from an earlier run.
  void ShowToolWindow(QWidget* iWindow, const QString& iPositionSection);
  // The playlist file operations of the toolbar menus (0-based playlist index).
  void ClearPlaylist(int iIndex);
  void OpenPlaylist(int iIndex);
  void SavePlaylist(int iIndex);
  QString DefaultPlaylistFile(int iIndex) const;
  // Saves a report of the program's state and tells the operator where it went.
  void GenerateBugReport();

  // What the windows and tests look at.
  int PlaylistCount() const { return int(fPlaybackForm.size()); }
  TPlaybackForm* PlaybackForm(int iIndex) const { return fPlaybackForm.at(iIndex); }
  TOrdinaryPlayerForm* PlayerForm(int iPlaylist, int iPlayer) const {
    return fPlayer.at(iPlaylist).at(iPlayer);
  }
  int PlayerCount() const { return fPlayerCount; }
  TCartwallForm* CartwallForm() const { return fCartWallForm; }
  TBrowserHostForm* BrowserForm() const { return fBrowserForm; }
  QWidget* BrowserShowHideControl() const { return fBrowserShowHideControl; }
  TProgressPanel* ProgressPanel() const { return fProgressPanel; }
  TMainToolsForm* ToolsForm() const { return fToolsForm; }
  TSystemLogViewerForm* LogViewerForm() const { return fLogViewerForm; }
  TMainStatusBar* StatusPanels() const { return sbStatus; }
  QSystemTrayIcon* TrayIcon() const { return fTrayIcon; }
  const std::vector<QWidget*>& HelperWindows() const { return fHelperWindows; }
  bool ControlPanelLocked() const { return fControlPanelLocked; }
  TMainFormOptions Options() const { return fOptions; }
  TCartwallWindowOptions CartwallWindowOptions() const { return fCartwallWindowOptions; }
  TLogCategories StatusBarLogCategories() const { return fLogCategories; }
  // Updates the states of the actions (as the idle update does).
  void UpdateActions();

  // Opens the item properties dialog for an item of `view` (nothing while a dialog is open and
  // the instance allows one only). A new item goes into the view's list on OK.
  TEditPlaylistItemForm* EditItem(const Ref<IPlaylistItem>& iItem,
                                  const Ref<ISerializable>& iMetadata, bool iIsNew,
                                  TPlaybackTreeView* iView);
  // "Edit": the focused item of the view that last had the focus.
  void EditFocusedItem();
  // The mix editor (made on first use) shown with the items, zoomed to the first mix point when asked.
  void ShowMixEditor(const Ref<IPlaylist>& iItems, bool iZoomToFirstMixpoint);
  TMixEditorForm* MixEditor() const { return fMixEditor; }
  TPlaybackTreeView* LastFocusedTreeView() const { return fLastFocusedTreeView; }

  // The playlist view, in playlist order, that has the keyboard focus; nullptr when none has.
  TPlaybackTreeView* GetFocusedTreeView() const;
  // Follows the keyboard focus (hooked to the application's focus changes at first show): a
  // focused playlist view becomes the last focused one, and the item actions are enabled exactly
  // while a view has the focus.
  void ActiveControlChanged();
  // A new item goes through the properties dialog into the view that last had the focus; without
  // such a view it is dropped.
  void InsertNewItem(const Ref<IPlaylistItem>& iItem);
  // The browser host's insert request: the items (with their metadata) go into playlist 1 at the
  // position asked for; ipAuto takes the top while Shift is held, else the end while Ctrl is
  // held, else the cursor of playlist 1's view (its end when the view reports no place).
  void BrowserInsert(const Ref<IPlaylist>& iItems, TInsertPosition iPosition,
                     Qt::KeyboardModifiers iModifiers = QGuiApplication::keyboardModifiers());
  // The toolbar's insert actions on the view that last had the focus.
  void InsertFiles();
  // "Run Script...": the chosen file runs through the scripting module on a worker; a file outside
  // the folders scripts may run from runs only when the operator allows its folder.
  void RunScriptFromDialog();
  void InsertPlaylist();
  void InsertFilesAsContainer();
  void InsertRemoteFile();
  // An entry of the Insert menu: a new item of the class at that index of the addable kinds.
  void InsertItemClass(int iIndex);
  const std::vector<Ref<IFactoryClass>>& AddableItemClasses() const { return fAddableItemClasses; }
  // "VT": with no recorder open, the recorder opens on the focused view's top-level item that
  // holds the focused row and the item after it, reporting its SAVE to VoiceTrackSuccess; the
  // recorder window is then shown (also one that was open already). Nothing without a focused view.
  void VoiceTracking();
  // The recorder's SAVE: items A and B take the saved versions, the recorded voice is saved to its
  // file and the voice track goes, under the playlist's update lock, right after A (appended when A
  // is gone or was none); the recorded voice is then offered to the first connected database that
  // takes the playout window's voice tracks, through its file import queue.
  void VoiceTrackSuccess(TVTRecorderForm* iSender);

 protected:
  // Where each window goes: the descendants decide.
  virtual void PlacePlaylistForm(int iIndex) = 0;
  virtual void PlacePlayerForm(int iPlaylist, int iPlayer) = 0;
  virtual void PlaceCartwallForm() = 0;
  virtual void PlaceProgressPanel() = 0;
  // Puts the browser host and sets fBrowserShowHideControl.
  virtual void PlaceBrowserForm() = 0;
  virtual void PlaceScreenObject(TBaseToolWindowForm* iForm) = 0;

  // Builds every window and the menus; the descendants call it once their own panels exist.
  void FormCreate();
  // Status-bar panel widths; the descendants extend it.
  virtual void FormResize();
  void UpdateCaption();
  void UpdateOnAirPanel();
  virtual void HandleMessage(const Ref<IBaseMessage>& iMessage);
  // Whether closing may go on (questions and the "Shutdown" password).
  virtual bool FormCloseQuery();
  // Every question whether to save what was changed; false when the operator cancelled one.
  virtual bool SaveConfirmation();

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

  IConfiguration& Config() const;
  Ref<IInstanceData> InstanceData() const;

  Ref<IPlayoutInstance> fInstance;
  std::unique_ptr<TVCLMessageQueue> fMessageQueue;
  TMainFormOptions fOptions;
  Ref<TToolWindowList> fToolWindows;
  int fPlayerCount = 0;
  std::vector<TPlaybackForm*> fPlaybackForm;
  std::vector<std::vector<TOrdinaryPlayerForm*>> fPlayer;
  // The status bar's "ran empty" line: its playlist, its text and the items that played when it
  // came (-1: the line shows something else).
  int fEmptyLinePlaylist = -1;
  QString fEmptyLineText;
  std::vector<Ref<IPlaylistItem>> fEmptyLinePlaying;
  TBrowserHostForm* fBrowserForm = nullptr;
  QWidget* fBrowserShowHideControl = nullptr;
  bool fBrowserSeparateWindow = false;
  TMainToolsForm* fToolsForm = nullptr;
  std::vector<QWidget*> fHelperWindows;
  bool fFirstShow = true;
  TProgressPanel* fProgressPanel = nullptr;
  QSystemTrayIcon* fTrayIcon = nullptr;
  TSystemLogViewerForm* fLogViewerForm = nullptr;
  QString fClockFormat;
  QString fConfigPassword;
  bool fControlPanelLocked = false;
  bool fCartWallWindow = false;
  TCartwallForm* fCartWallForm = nullptr;
  TCartwallWindowOptions fCartwallWindowOptions;
  TLogCategories fLogCategories;
  std::vector<Ref<IDBConnection>> fActiveDatabases;

  // Components of the form (object names as the operator's documentation names them).
  // The toolbar: a row of buttons and separators (each hidden on its own).
  QWidget* tbMain = nullptr;
  QToolButton *tbNew, *tbOpen, *tbSave, *tbInsert, *tbProperties, *tbDelete, *tbEvents, *tbActions,
      *tbCartwall, *tbMixEditor, *tbVoiceTracking, *tbBrowser, *tbDatabase, *tbTools, *tbAbout;
  QWidget *tbSeparator0, *tbSeparator1, *tbSeparator2, *tbSeparator3;
  TMainStatusBar* sbStatus = nullptr;
  QTimer* tiClock = nullptr;
  QAction *acDeleteItem, *acProperties, *acCartWall, *acInsertFiles, *acRunScript,
      *acInsertPlaylist, *acInsertContainer, *acControlPanel, *acEvents, *acAbout,
      *acLockControlPanel, *acDatabase, *acMixEditor, *acBugReport, *acVoiceTracking, *acBrowser,
      *acSystemLog, *acInsertRemoteFile, *acTools, *acUpdateCheck;
  QMenu *mnuNew, *mnuOpen, *mnuSave, *mnuInsert, *mnuActions, *mnuAbout, *mnuDatabases;
  QAction* miHelpers = nullptr;

 private:
  void CreateComponents();
  void FormShow();
  void FormDestroy();
  void ClockTick();
  // Takes the "ran empty" line of a playlist off the status bar once that playlist plays again.
  void ClearPlaylistEmptyLine();
  void StatusDoubleClick(int iPanel);
  void BuildPlaylistMenus();
  void CreateToolWindows();
  void CreateHelperWindows();
  void ApplyToolbarSkin();
  void ExecuteCommand(const QString& iCommand);
  void ShowMessageText(const QString& iText);
  bool PlaylistHasItems(int iIndex) const;
  void PlaceWindowOnMonitor(QWidget* iWindow, const QString& iSection, const QString& iPositionName,
                            bool iDefaultMaximized);
  // A toolbar button that shows its visible state only when its skin key allows it.
  QToolButton* AddToolButton(const QString& iName, const QString& iCaption,
                             QAction* iAction = nullptr);

  void ItemEditorSave(TEditPlaylistItemForm* iForm, bool& ioCanClose);
  // Saves nothing itself: steps the dialog to the neighbouring item row of its view, wrapping
  // within the parent and skipping rows that are no items.
  void ItemEditorLoadNeighbour(TEditPlaylistItemForm* iForm, bool iNext);

  void BuildInsertMenu();
  // The multi-file dialog of the insert actions (in the default insert folder).
  QStringList AskForAudioFiles(const QString& iTitle);
  // Where the view puts new items; false when it has no place.
  static bool InsertionPointOf(TPlaybackTreeView* iView, Ref<IBaseList>& oList, int& oIndex);

  QPointer<TPlaybackTreeView> fLastFocusedTreeView;
  // The view holding the focus as the focus rule last saw it (menus that pop up leave it).
  QPointer<TPlaybackTreeView> fFocusedTreeView;
  QMetaObject::Connection fFocusConnection;
  std::vector<Ref<IFactoryClass>> fAddableItemClasses;
  std::vector<QAction*> fInsertClassItems;
  QPointer<TMixEditorForm> fMixEditor;
  // The voice-track recording in progress: the playlist and the two items it runs between.
  Ref<IPlaybackControl> fVTPlaybackControl;
  Ref<IPlaylistItem> fVTItemA, fVTItemB;
  bool fShutdownDone = false;
  bool fCloseGranted = false;
  // Helper-window menu entries (one per entry of fHelperWindows).
  std::vector<QAction*> fHelperMenuItems;
};

}  // namespace velora
