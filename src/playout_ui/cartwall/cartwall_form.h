// The cart wall window: the operator's view of the instance's cart wall. It shows the pages as
// tabs, hosts the view of the active page, and carries a toolbar with the menu, favourite pages,
// page commands, design mode, the selected cart's colour, a waveform of the current cart, the ON
// and PFL mode switches and NEXT. The main form makes one, embedded or as a window of its own.
// The window holds no cart wall state: every change goes to the engine, and the window redraws
// from the change messages it hears.
#pragma once

#include <QPoint>
#include <QStringList>
#include <memory>

#include "gui/playout_gui_options.h"
#include "framework/enum_helpers.h"
#include "gui/base_instance_form.h"
#include "playout/cartwall_control.h"

class QMenu;
class QScrollBar;
class QTabBar;
class QToolButton;
class QFileDialog;

namespace velora {

class IPlaylist;
class TALButtonToolbarController;
class TCartwallPageForm;
class TCartwallSkin;
class TPlaylistDropTarget;
class TWaveformDisplay;

VELORA_ENUM(TCartwallToolbarButton, "ctb",
            (ctbMenu, ctbFavorites, ctbNewPage, ctbOpenPage, ctbSavePage, ctbClosePage, ctbDesignMode, ctbColor,
             ctbWaveform, ctbOnAir, ctbPFL, ctbNext),
            ("Menu", "Favorites", "New Page", "Open...", "Save...", "Close Page", "Design Mode", "Color", "Waveform",
             "ON", "PFL", "NEXT"))

class TCartwallForm : public TBaseInstanceForm {
 public:
  TCartwallForm(QWidget* owner, Ref<IInstanceData> instance, bool ownWindow, Ref<ICartwallControl> control);
  ~TCartwallForm() override;
  static const TClassInfo& ClassInfo();

  bool OwnWindow() const { return fStandalone; }
  const Ref<ICartwallControl>& CartwallControl() const { return fCartwallControl; }

  // Shows the page file, opening it when it is not open yet.
  void OpenPage(const QString& filename);
  // Closes the page at a tab index; false when refused (playing carts, or the user cancelled).
  bool ClosePage(int index);
  // Asks for every page whether unsaved changes are to be saved; false when the user cancels.
  bool SaveConfirmation();
  bool ConfirmSave() { return SaveConfirmation(); }
  // Loads "default.vcpx" of the configuration folder when it exists.
  void LoadDefaultPreset();
  void NewPageClick();
  // The client height for the cart wall's grid height; the width follows the layout.
  void ResizeVertically();
  void ResizeHorizontally() {}
  // Where the wall is given less height than its toolbar, tabs and carts need (embedded on a low
  // screen), the toolbar gives way first and then the tabs, so that a row of carts stays to be
  // played; this is the least height of that row.
  static constexpr int kLeastCartRowHeight = 28;
  // The height of the toolbar (where the skin shows it) and the tabs.
  int ToolbarAndTabsHeight() const;
  // The height of a grid row whose carts show their number, a line of title and their time apart.
  // A page lower than that for each of its rows keeps rows of this height and scrolls.
  int ReadableCartRowHeight() const;
  bool DesignMode() const { return fDesignMode; }
  void SetDesignMode(bool value);
  // What a page dropped or opened from a list brings: page items open as pages, the other items
  // go on one new page.
  void ItemsDropped(const Ref<IPlaylist>& items);
  // The toolbar's click, as the buttons run it.
  void ToolbarButtonClick(int member);

  // Parts, for the operator's eye and for checks.
  TALButtonToolbarController& Toolbar() const { return *fToolbar; }
  TCartwallPageForm* PageForm() const { return fPageForm; }
  QTabBar* Tabs() const { return stPages; }
  QToolButton* AddPageButton() const { return btnAddPage; }
  QMenu* PopupMenu() const { return poPopup; }
  QMenu* FavoritesMenu() const { return poFavorites; }
  QMenu* OpenMenu() const { return mnuOpen; }
  QMenu* SaveMenu() const { return mnuSave; }
  // Fills the context menu as it is when it opens (at the cursor's place).
  void PreparePopupMenu();
  const QStringList& Favorites() const { return fFavorites; }
  const TCartwallSkin& Skin() const { return *fSkin; }
  TWaveformDisplay* WaveformDisplay() const { return fWaveformDisplay; }
  const Ref<IAudioCartwallItem>& CurrentItem() const { return fCurrentItem; }
  TWaveformOptions WaveformOptions() const { return fWaveformOptions; }

  void HandleMessage(const Ref<IBaseMessage>& message) override;

 protected:
  void FirstShow() override;
  void resizeEvent(QResizeEvent* event) override;
  // Background scripts hear the window being shown and hidden ("CARTWALL_SHOW", "CARTWALL_HIDE");
  // minimizing and restoring the program's window is no such change.
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  void UpdatePageForm();
  void UpdateTabs();
  void UpdateToolbar();
  void UpdateCurrentItem();
  bool ConfirmSavePage(int index, bool closing);
  bool SavePage(const Ref<ICartwallPageControl>& page);
  void AddFavorites(const QStringList& lines);
  void PlacePageForm();
  void OpenAudioFiles();
  void RenamePage();
  void PageSettings();
  QString ConfigFile(const QString& name) const;
  // A file dialog of the window's kind; empty when cancelled.
  QStringList RunFileDialog(const QString& name, const QString& title, const QString& filter, bool save,
                            const QString& directory, const QString& proposed, const QString& defaultSuffix,
                            bool multiple);

  bool fStandalone;
  Ref<ICartwallControl> fCartwallControl;
  std::unique_ptr<TCartwallSkin> fSkin;
  bool fDesignMode = false;
  std::unique_ptr<TALButtonToolbarController> fToolbar;
  TWaveformDisplay* fWaveformDisplay = nullptr;
  TWaveformOptions fWaveformOptions;
  Ref<IAudioCartwallItem> fCurrentItem;
  Ref<ICartPlayerControl> fCurrentPlayerControl;
  TPlaylistDropTarget* fDropTarget = nullptr;
  QStringList fFavorites;
  TCartwallPageForm* fPageForm = nullptr;
  bool fDontUpdate = false;
  QPoint fLastMouseScreenPos;
  bool fObserving = false;

  // Whether the skin shows the toolbar (a low wall hides it for the time being).
  bool fToolbarWanted = true;
  QWidget* pnlToolbar = nullptr;
  QWidget* pnlTabs = nullptr;
  QTabBar* stPages = nullptr;
  QToolButton* btnAddPage = nullptr;
  QWidget* pnlPage = nullptr;
  QScrollBar* sbPage = nullptr;
  QMenu* poPopup = nullptr;
  QMenu* poFavorites = nullptr;
  QMenu* mnuOpen = nullptr;
  QMenu* mnuSave = nullptr;
  QMenu* miNumbering = nullptr;
  QMenu* miOptions = nullptr;
  QAction* miRenamePage = nullptr;
  QAction* miPageSettings = nullptr;
  QAction* miSavePage = nullptr;
};

}  // namespace velora
