// The view of one cart wall page inside the cart wall window: a background that paints the grid
// and the cart numbers, and one cart panel per audio cart placed on the grid by the cart's cells.
// Each panel is held by a TCartwallItemInfo, which keeps it placed and, in design mode, offers
// eight resize handles, a move handle and a close button. Playlists dropped on the page become
// carts through the page control.
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "gui/base_instance_form.h"
#include "playout/cartwall_control.h"

class QPushButton;

namespace velora {

class IPlaylist;
class IPlaylistItem;
class TCartPlayerForm;
class TCartwallSkin;
class TMessageQueue;
class TPlaylistDropTarget;

// Rounding to the nearest integer with ties to even, as the grid placement counts.
int RoundHalfEven(double value);

// Tells the operator, once the current event is over, how many of the files given to a cart wall
// page found no cart; nothing when all found one.
void TellFilesThatDidNotFit(QWidget* parent, int count);

class TCartwallItemInfo {
 public:
  // "Invalid item class" when the cart is not an audio cart.
  TCartwallItemInfo(Ref<IInstanceData> instance, QWidget* parent, const QIcon& closeGlyph,
                    Ref<ICartwallControl> cartwallControl, Ref<ICartwallPageControl> page,
                    Ref<ICartPlayerControl> playerControl, Ref<ICartwallItem> item, const TCartwallSkin& skin);
  ~TCartwallItemInfo();
  TCartwallItemInfo(const TCartwallItemInfo&) = delete;
  TCartwallItemInfo& operator=(const TCartwallItemInfo&) = delete;

  // Places the panel from the cart's cells, then the handles.
  void Resize();
  void SetDesignMode(bool value);
  bool Selected() const { return fSelected; }
  void SetSelected(bool value);

  TCartPlayerForm* Form() const { return fForm; }
  const Ref<ICartwallItem>& Item() const { return fItem; }
  QWidget* ResizeNode(int index) const { return fResizeNodes[size_t(index)]; }
  QPushButton* CloseButton() const { return fCloseButton; }

  std::function<void(TCartwallItemInfo*)> OnSelect;
  std::function<void(TCartwallItemInfo*)> OnClose;
  std::function<void(TCartwallItemInfo*, const Ref<IPlaylist>&)> OnPlaylistDropped;

  // Positioning through a handle (0..7 resize, 8 move): press at a screen point, moves, release.
  void BeginPositioning(int node, QPoint screenPos);
  void MovePositioning(int node, QPoint screenPos);
  void EndPositioning();

 private:
  class TNodeFilter;
  void PositionNodes();

  Ref<IInstanceData> fInstance;
  Ref<ICartwallControl> fCartwallControl;
  Ref<ICartwallPageControl> fPage;
  Ref<ICartPlayerControl> fPlayerControl;
  Ref<ICartwallItem> fItem;
  QWidget* fParent;
  TCartPlayerForm* fForm = nullptr;
  const TCartwallSkin& fSkin;
  std::array<QWidget*, 9> fResizeNodes{};
  QPushButton* fCloseButton = nullptr;
  std::unique_ptr<TNodeFilter> fNodeFilter;
  bool fNodePositioning = false;
  QPoint fOldPos;
  QRect fOldBounds;
  bool fDesignMode = false;
  bool fSelected = false;
  std::unique_ptr<TMessageQueue> fMessageQueue;
};

class TCartwallPageForm : public TBaseInstanceForm {
 public:
  TCartwallPageForm(QWidget* owner, Ref<IInstanceData> instance, Ref<ICartwallControl> cartwallControl,
                    Ref<ICartwallPageControl> pageControl, const TCartwallSkin& skin);
  ~TCartwallPageForm() override;
  static const TClassInfo& ClassInfo();

  void UpdateControls();
  QPoint ClientToGrid(QPoint point) const;
  TCartwallItemInfo* GetItemInfoAtGridPoint(QPoint cell) const;
  void AudioItemsDropped(const Ref<IPlaylist>& items);
  void AudioItemsDroppedAt(QPoint screenPoint, const Ref<IPlaylist>& items);

  bool DesignMode() const { return fDesignMode; }
  void SetDesignMode(bool value);
  TCartwallItemInfo* SelectedItemInfo() const { return fSelectedItemInfo; }
  void SelectItemInfo(TCartwallItemInfo* info);
  const Ref<ICartwallPageControl>& PageControl() const { return fPageControl; }
  const std::vector<std::unique_ptr<TCartwallItemInfo>>& ItemInfos() const { return fCurrentItems; }
  QWidget* ItemsPanel() const { return pnlItems; }
  // The numbers the background paints, cell by cell (empty when none are painted).
  std::vector<std::pair<QRect, int>> GridNumbers() const;
  bool GridShown() const;

  std::function<void()> OnToggleDesignMode;
  std::function<void()> OnSelectionChange;
  std::function<void(const Ref<IPlaylistItem>&)> OnCartwallPageItemDropped;

  void HandleMessage(const Ref<IBaseMessage>& message) override;
  void UpdateItems();

 protected:
  void FirstShow() override;
  void showEvent(QShowEvent* event) override;
  // The embedding form may change the page's height after it shows (a low screen).
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PaintBackground();
  void ResizeAll();
  bool AcceptsDrop(const Ref<IPlaylist>& items);

  Ref<ICartwallControl> fCartwallControl;
  Ref<ICartwallPageControl> fPageControl;
  const TCartwallSkin& fSkin;
  std::vector<std::unique_ptr<TCartwallItemInfo>> fCurrentItems;
  bool fDesignMode = false;
  TPlaylistDropTarget* fDropTarget = nullptr;
  int fLastMouseX = 0, fLastMouseY = 0;
  TCartwallItemInfo* fSelectedItemInfo = nullptr;
  QWidget* pnlItems = nullptr;
  QWidget* pbItemsBackground = nullptr;
};

}  // namespace velora
