// The main form of a designed layout: every window (toolbar, browser, tool windows, playlists,
// player panels, cart wall, progress panel) sits at a free position and size read from the
// category "layout", stacked by the z-order numbers read from there, optionally in a detached
// top-level window of its own, over an optional background picture. In design mode the same form
// hands every placed window to the layout designer and asks the designer's save question when it
// closes.
#pragma once

#include <QPointer>
#include <utility>
#include <vector>

#include "gui/base_instance_form.h"
#include "playout_ui/main/main_form.h"

class QLabel;

namespace velora {

class TLayoutDesignerForm;

// The top-level window that holds one detached window filling its client area; captioned with the
// product name, it cannot be closed by the operator (the window manager's close and Alt+F4 are
// refused) and goes with the main form.
class TDetachedScreenObjectContainerForm : public TBaseInstanceForm {
 public:
  TDetachedScreenObjectContainerForm(QWidget* owner, Ref<IInstanceData> instance);
  // Makes `window` the only child, filling the client area.
  void Hold(QWidget* window);
  QWidget* Held() const { return fHeld; }
  // Once the main form's close is granted, closes (such as the application's own at its end) pass.
  void AllowClose() { fCloseAllowed = true; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointer<QWidget> fHeld;
  bool fCloseAllowed = false;
};

// The process's layout designer while the designer role runs (else nullptr).
TLayoutDesignerForm* LayoutDesignerForm();

class TLayoutMainForm : public TMainForm {
 public:
  explicit TLayoutMainForm(Ref<IPlayoutInstance> iInstance, QWidget* iParent = nullptr);
  ~TLayoutMainForm() override;

  // The area every window is placed on (its coordinates are the layout's "Left" and "Top").
  QWidget* Client() const { return fClient; }
  QWidget* Toolbar() const { return tbMain; }
  bool DesignMode() const { return fShowLayoutDesigner; }
  TLayoutDesignerForm* Designer() const { return fDesigner; }
  // Every placed window (or its detached container) with its z-order number, in placement order.
  const std::vector<std::pair<QWidget*, int>>& ZOrders() const { return fZOrders; }
  // The detached container of a window; nullptr when it is not detached.
  TDetachedScreenObjectContainerForm* ContainerOf(QWidget* iWindow) const;
  QLabel* Background() const { return fBackground; }

  // Places a window by its layout section: detached when the section says so and the window sits
  // on the form itself, positioned (defaults: a 20-pixel cascade, 200 x 100), and remembered with
  // its z-order number (default: the number of windows placed before); in design mode the window
  // is handed to the designer.
  void PlaceControl(const QString& iSection, QWidget* iWindow);

 protected:
  void PlacePlaylistForm(int iIndex) override;
  void PlacePlayerForm(int iPlaylist, int iPlayer) override;
  void PlaceCartwallForm() override;
  void PlaceProgressPanel() override;
  void PlaceBrowserForm() override;
  void PlaceScreenObject(TBaseToolWindowForm* iForm) override;
  bool SaveConfirmation() override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Puts a window on the client area, free of any alignment or size limits of its former place.
  void Adopt(QWidget* iWindow);
  void PlaceAtFirstShow();
  void LoadBackground();

  QWidget* fClient = nullptr;
  bool fShowLayoutDesigner = false;
  std::vector<std::pair<QWidget*, int>> fZOrders;
  int fControlCount = 0;
  TLayoutDesignerForm* fDesigner = nullptr;
  QLabel* fBackground = nullptr;
  std::vector<TDetachedScreenObjectContainerForm*> fContainers;
};

}  // namespace velora
