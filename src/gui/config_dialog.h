// The window of the configuration role: a menu tree on the left, the sheet of the selected node
// on the right. Four sheets are built in (welcome, the number of playlists, one playlist, one
// player); every other page is a registered configuration page filed into the tree by its path.
// "Save" first lets every page validate, so that a refused value writes nothing at all, then
// writes the playlist settings and every page in creation order, and closes.
#pragma once

#include <QWidget>
#include <vector>

#include "framework/instance_data.h"
#include "gui/playlist_settings.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QLineEdit;
class QPlainTextEdit;

namespace velora {

class TBaseConfigPageForm;
class TEditWatch;

class TConfigForm : public QWidget {
 public:
  explicit TConfigForm(Ref<IInstanceData> instance, QWidget* owner = nullptr);
  ~TConfigForm() override;

  const std::vector<TBaseConfigPageForm*>& Pages() const { return fPages; }
  QTreeWidget* Menu() const { return tvMenu_; }
  int CurrentSheet() const;
  TPlaylistSettings& Settings() { return fSettings; }
  // Asks for the "Config" password before the window shows (false: refused, the window must not
  // open); then the errors of the start, if any, with the system log.
  bool PrepareShow();
  // On the first show of a fresh installation: whether to import an older configuration (Yes
  // selects the upgrade page; without that page, Yes is told that nothing can be imported here).
  // Runs by itself once the window shows.
  void AskImport();
  // Validates every page, writes everything and closes; false (and the window stays open) when a
  // page refused or failed, with a message naming the page.
  bool SaveAll();
  // Closes; asks "Discard all changes and close?" first when something was changed.
  void CancelClick();
  // Whether a sheet or a page holds an edit that was not saved.
  bool HasChanges() const;
  // Selects the node (branches cannot be selected).
  void SelectNode(QTreeWidgetItem* node);
  // The node of a page's path, made as needed (see the class comment).
  QTreeWidgetItem* FileNode(const QString& path);
  // Shows "Playlist %d" and "Player %d" nodes for the counts; nodes that stay are kept.
  void RebuildPlaylistNodes();

 protected:
  void showEvent(QShowEvent* event) override;
  // Keeps the window's place for the next start.
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildSheets();
  void CreatePages();
  void RemoveEmptyBranches();
  void RebuildPlayerNodes(QTreeWidgetItem* playlistNode, int playlist);
  void LoadPlaylistSheet();
  void LoadPlayerSheet();
  void RegisterPlayerDevices();
  void ShowStartupErrors();

  Ref<IInstanceData> fInstance;
  TPlaylistSettings fSettings;
  TPlaylistSettings fSettingsAtStart;
  TEditWatch* fEditWatch = nullptr;
  bool fCloseDecided = false;  // saved, or the operator agreed to drop the edits
  int fCurrentPlaylist = -1;
  int fCurrentPlayer = -1;
  std::vector<TBaseConfigPageForm*> fPages;
  QTreeWidget* tvMenu_;
  QStackedWidget* pcConfig_;
  QTreeWidgetItem* fPlaylistRootNode = nullptr;
  QTreeWidgetItem* fUpgradeNode = nullptr;
  bool fFirstShow = true;
  bool startupErrorsShown_ = false;
  bool loading_ = false;
  QLabel* lblWelcome_;
  QSpinBox* sePlaylistCount_;
  QSpinBox* sePlayerCount_;
  QSpinBox* seMaxHistory_;
  QSpinBox* sePrebuffer_;
  QListWidget* clbPlaylistOptions_;
  QListWidget* clbPlaylistGUIOptions_;
  QListWidget* clbControlBarOptions_;
  QListWidget* clbPlaylistProgressBar_;
  QComboBox* cbTimeFormatDuration_;
  QComboBox* cbTimeFormatRamp_;
  QComboBox* cbTimeFormatRampOverlay_;
  QComboBox* cbTimeFormatEOFWarningOverlay_;
  QPlainTextEdit* edAutoComment_;
  QPlainTextEdit* edAttributeColumns_;
  QLineEdit* edPlayerName_;
  QWidget* shpPlayerColor_;
  QSpinBox* seEOFWarning_;
  QSpinBox* seFadeDuration_;
  QListWidget* clbPlayerOptions_;
  QListWidget* clbPlayerGUIOptions_;
  QListWidget* clbButtons_;
  QListWidget* clbPlayerProgressBar_;
  QListWidget* clbWaveformOptions_;
  QListWidget* clbPeakmeterOptions_;
  QListWidget* clbItemTypes_;
  QComboBox* cbClickCommand_;
  QComboBox* cbDisplayMode_;
  QComboBox* cbTimeFormatRemain_;
  QComboBox* cbTimeFormatElapsed_;
  QComboBox* cbPlayerTimeFormatRamp_;
};

}  // namespace velora
