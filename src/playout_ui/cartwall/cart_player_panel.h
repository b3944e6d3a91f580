// The face of one cart of the active cart wall page: a coloured tile with the cart's number, its
// title (or icon), a time line with the status words, a progress bar and optionally a volume
// slider and a peak meter. The whole tile is the button: a click plays or stops the cart through
// its player; a right click opens the cart's menu; with dragging allowed, the cart's item can be
// dragged into a playlist, and a playlist dropped on the tile replaces the cart.
//
// The panel only reflects the engine: change messages refresh it, and a 50 ms timer reads the
// position, the time line and the flashing directly from the player.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <functional>

#include "framework/message.h"
#include "gui/base_instance_form.h"
#include "gui/clipboard.h"
#include "gui/progress_bar_drawing.h"
#include "playout/cartwall_control.h"
#include "playout/cartwall_player.h"

class QMenu;
class QSlider;
class QTimer;

namespace velora {

class IPlaylist;
class TCartwallSkin;
class TPeakmeter;
class TPlaylistDropTarget;

// What the cart settings forms are handed: the cart wall, the page and the cart.
struct TCartwallConfigData {
  Ref<ICartwallControl> CartwallControl;
  Ref<ICartwallPageControl> Page;
  Ref<ICartwallItem> Item;
};

// The hidden drag source of a cart panel: a drag off the panel carries a copy of the cart's item.
class TCartPlayerDragPanel : public QWidget, public virtual ISerializableListDragSource {
 public:
  TCartPlayerDragPanel(QWidget* parent, Ref<IInstanceData> instance, Ref<IPlaylistItem> item);
  bool HasDragData(const QString& iGUID) override;
  // A new playlist holding a clone of the item; "Invalid data type" for anything else.
  Ref<ISerializableList> GetDragData(const QString& iGUID) override;
  int GetDragDataLevel(const Ref<ISerializableList>& iParent) override;

 private:
  Ref<IInstanceData> fInstance;
  Ref<IPlaylistItem> fItem;
};

class TCartPlayerForm : public TBaseInstanceForm {
 public:
  TCartPlayerForm(QWidget* owner, Ref<IInstanceData> instance, Ref<ICartwallControl> cartwallControl,
                  Ref<ICartwallPageControl> page, Ref<ICartPlayerControl> player, const TCartwallSkin& skin);
  ~TCartPlayerForm() override;
  static const TClassInfo& ClassInfo();

  // A left press on the tile, offered first to the page view (design mode takes it: `goOn` false).
  std::function<void(TCartPlayerForm* sender, Qt::MouseButton button, bool& goOn)> OnMouseDownIntercept;
  std::function<void(TCartPlayerForm* sender, const Ref<IPlaylist>& playlist)> OnPlaylistDropped;

  const Ref<ICartPlayerControl>& Player() const { return fPlayerControl; }
  const Ref<IAudioCartwallItem>& Item() const { return fItem; }

  // What the tile shows: 0 the number, 1 the title, 2 the time line.
  QString Caption(int index) const { return fCaptions[size_t(index)]; }
  QColor TileColor() const { return fTileColor; }
  bool IsDarkBackground() const { return fIsDarkBackground; }
  int IndexHeight() const { return fIndexHeight; }
  int TimeHeight() const { return fTimeHeight; }
  bool ProgressBarShown() const;
  // The icon drawn instead of the title (null when the title is drawn).
  QImage CachedIcon();
  int IconSize() const { return fIconSize; }
  QMenu* PopupMenu() const { return mnuPopup; }
  QSlider* VolumeSlider() const { return tbVolume; }
  QWidget* TitleBox() const { return pbTitle; }
  QWidget* ProgressBox() const { return pbProgressBar; }
  TCartPlayerDragPanel* DragPanel() const { return fDragPanel; }
  TPeakmeter* Peakmeter() const { return fPeakmeter; }
  // Fills the menu as it is when it opens (tests look at it without opening it).
  void PreparePopupMenu();

  // One round of the 50 ms timer: the time line, the repaints and the colour.
  void TimerTick();
  void RefreshControls();
  void HandleMessage(const Ref<IBaseMessage>& message) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildControls();
  void UpdateColor();
  void FormResize();
  void PaintTitle();
  void PaintProgress();
  void DrawCaption(QPainter& painter, QRect rect, bool multiLine, int font, const QString& text);
  void UpdateIconCache();
  void SetVolumeSlider(float volume);
  void VolumeSliderMoved(int position);
  void StartDrag();
  bool CanDropFromSource(QObject* source);
  void ObserveAll(bool start);

  Ref<ICartwallControl> fCartwallControl;
  Ref<ICartwallPageControl> fCartwallPage;
  Ref<ICartPlayerControl> fPlayerControl;
  Ref<IAudioCartwallItem> fItem;
  Ref<IPlaylistItem> fPlaylistItem;
  const TCartwallSkin& fSkin;
  TPeakmeter* fPeakmeter = nullptr;
  TProgressBarOptions fProgressBarOptions;
  std::array<QString, 3> fCaptions;
  TCartPlayerDragPanel* fDragPanel = nullptr;
  TPlaylistDropTarget* fDropTarget = nullptr;
  bool fLeftButtonDown = false;
  bool fPressOnClickPart = false;
  QPoint fPressPos;
  int fIconSize = 0;
  QImage fIconCache;
  bool fIconCacheValid = false;
  int fIndexHeight = 0;
  int fTimeHeight = 0;
  QString fTimeFormatRemain, fTimeFormatRamp, fRampPrefix, fRampSeparator;
  bool fIsDarkBackground = false;
  QColor fTileColor;
  bool fSettingVolume = false;
  bool fObserving = false;

  QWidget* pnlMain = nullptr;
  QWidget* pnlMain2 = nullptr;
  QWidget* pnlInner = nullptr;
  QWidget* pbTitle = nullptr;
  QWidget* pbProgressBar = nullptr;
  QWidget* pnlPeakmeter = nullptr;
  QSlider* tbVolume = nullptr;
  QTimer* timTimer = nullptr;
  QMenu* mnuPopup = nullptr;
  QMenu* mnuOptions = nullptr;
  QAction* miClose = nullptr;
};

}  // namespace velora
