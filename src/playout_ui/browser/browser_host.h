// The host of the browser panels beside the playlists: a toolbar (Refresh, Add, Close), the panels
// as tabs (the old look, "Show panes as tabs") or as a stacked navigation pane (the new look), the
// operator's presets of open panels (".vrb"), the hot folders of the Add menu and the "BROWSER "
// text commands. A panel's selection reaches the owner through OnInsert with the position asked for.
#pragma once

#include <QPointer>
#include <functional>
#include <vector>

#include "editors/browsers/browser_base.h"
#include "gui/base_instance_form.h"

class QMenu;
class QTabWidget;
class QToolBar;
class QToolButton;
class QAction;

namespace velora {

class TNavigationPane;

class TBrowserHostForm : public TBaseInstanceForm {
 public:
  using TInsertEvent = std::function<void(TBrowserHostForm* sender, const Ref<IPlaylist>& items,
                                          TInsertPosition position)>;

  TBrowserHostForm(QWidget* owner, Ref<IInstanceData> instance, bool separateWindow);
  ~TBrowserHostForm() override;
  static const TClassInfo& ClassInfo();

  // Receives the items the panels hand over (set by the owner).
  TInsertEvent OnInsert;

  TBrowserOptions Options() const { return fOptions; }
  bool OldStyle() const { return fOptions.Contains(boOldStyle); }
  int BrowserCount() const { return int(fBrowsers.size()); }
  TBaseBrowserForm* Browser(int index) const { return fBrowsers.at(size_t(index)); }
  // The active panel's index; -1 when none.
  int GetIndex() const;
  void SetIndex(int index);

  // Shows the panel as a new page, makes it active and routes its hand-overs to OnInsert.
  void AddBrowser(TBaseBrowserForm* browser);
  void DeleteBrowser(int index);
  void Clear();
  void UpdateBrowserCaption(int index);

  // The presets: the "Browsers" element, one child per panel, "ActivePage".
  Ref<ISXMLNode> SaveAsXML(const Ref<ISXMLDocument>& document);
  void LoadFromXML(const Ref<ISXMLNode>& element);
  void LoadFromFile(const QString& filename);
  void SaveToFile(const QString& filename);
  // "default.vrb" of the configuration folder, or a recycle bin for an empty host without it.
  void LoadDefaultPreset();
  QString DefaultPresetFile() const;
  void AddRecycleBinBrowser();

  // The host's share of a command, then the active panel's.
  void ExecuteCommand(TBrowserCommand command);
  // A command line: "BROWSER " and one of the command words; false for any other text.
  bool ExecuteCommandText(const QString& text);
  void HandleMessage(const Ref<IBaseMessage>& message) override;

  // The hot folder entry `index` of the Add menu ("No directory browser class found." without a
  // folder class).
  void AddHotDirectory(int index);
  // The header menu's "Rename" for the active panel.
  void RenameActiveBrowser();
  void SaveDefaultPresetClick();

  QMenu* AddMenu() const { return mnuAdd; }
  QMenu* HeaderMenu() const { return mnuHeader; }
  QToolBar* Toolbar() const { return tbMain; }
  QToolButton* ToolbarButton(const QString& name) const;
  const QStringList& HotDirs() const { return fHotDirs; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void FirstShow() override;

 private:
  void BuildAddMenu();
  void ApplySkin();
  void InsertFrom(TBaseBrowserForm* browser, const Ref<IPlaylist>& items, TInsertPosition position);

  TBrowserOptions fOptions;
  QStringList fHotDirs;
  bool fToolbarList = false, fToolbarAutoSize = false, fToolbarCaptions = true;
  std::vector<TBaseBrowserForm*> fBrowsers;
  std::vector<Ref<IFactoryClass>> fBrowserClasses;
  QToolBar* tbMain = nullptr;
  QAction* tbRefresh = nullptr;
  QAction* tbAdd = nullptr;
  QAction* tbClose = nullptr;
  QMenu* mnuAdd = nullptr;
  QMenu* mnuHeader = nullptr;
  QWidget* pnlMain = nullptr;
  QTabWidget* pcMain = nullptr;
  TNavigationPane* fPane = nullptr;
  Ref<IInterface> fObservedRemote;
};

}  // namespace velora
