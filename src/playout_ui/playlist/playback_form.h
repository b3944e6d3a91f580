// The window of one on-air playlist: the control bar of its automation, the edit bar with the
// waveform strip of the selected item, and the playlist view filling the rest. It follows its
// playback control through its queue and a 500 ms timer and turns clicks into calls of the
// playback control and the playlist.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "framework/enum_helpers.h"
#include "gui/base_instance_form.h"
#include "gui/button_skin.h"
#include "gui/playout_gui_options.h"
#include "model/playout_instance.h"

class QMenu;
class QPlainTextEdit;
class QLineEdit;
class QTimeEdit;
class QTimer;

namespace velora {

class TALButtonToolbarController;
class TALGraphicButton;
class TPlaybackControl;
class TPlaybackTreeView;
class TWaveformDisplay;

VELORA_ENUM(TControlBarButton2, "cbb",
            (cbbAssistAuto, cbbAssist, cbbAuto, cbbStop, cbbPlay, cbbNext, cbbEvent, cbbEndTime,
             cbbAutoFloat, cbbEditBar, cbbMoveUp, cbbMoveDown),
            ("ASSIST", "ASSIST", "AUTO"))
VELORA_ENUM(TEditBarButton, "ebb",
            (ebbEditTiming, ebbEditHourlyFixTime, ebbEditMoveUp, ebbEditMoveDown), ())
VELORA_ENUM(TDurationButtonType, "dbt", (dbtEndTime, dbtRemainingTime, dbtTotalTime), ())

// The sender, the items and whether to zoom to the first mix point.
using TMixEditorEvent =
    std::function<void(QObject* sender, Ref<IPlaylist> items, bool zoomToFirstMixpoint)>;

// Whether the AUTO button is lit at a millisecond tick: while the automation is on, except that a
// flashing button of a playing automation is lit only in the even 500 ms slots (a 1 s period).
bool AutomationButtonLit(bool automation, bool flash, bool playing, int64_t tickMs);

class TPlaybackForm : public TBaseInstanceForm {
 public:
  TPlaybackForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IPlaybackControl> playbackControl);
  ~TPlaybackForm() override;
  static const TClassInfo& ClassInfo();

  const Ref<IPlaybackControl>& PlaybackControl() const { return fPlaybackControl; }
  // The view of the playlist's items (object name "tvPlaylist").
  TPlaybackTreeView* TreeView() const { return fTreeView; }
  // The mix editor for some items; the main form sets it.
  TMixEditorEvent OnMixEditor;

  TALButtonToolbarController& ControlBar() const { return *fControlBar; }
  TControlBarOptions ControlBarOptions() const { return fControlBarOptions; }
  TALGraphicButton* EditBarButton(TEditBarButton button) const { return fEditBarButtons[button]; }
  TDurationButtonType DurationButtonType() const { return fDurationButtonType; }
  const Ref<IPlaylistItem>& EditItem() const { return fEditItem; }

  // The compact look for a low screen: a lower control bar and one-line item rows, so that the
  // view keeps a few rows in sight; off again gives the skin's look back.
  void SetCompact(bool value);
  bool Compact() const { return fCompact; }

  void HandleMessage(const Ref<IBaseMessage>& message) override;
  // The work of the 500 ms timer: the AUTO flash, the duration box and the event box.
  void TimerTick();

 private:
  void BuildControlBar();
  void BuildEditBar();
  void UpdateControlBar();
  void UpdateAutomationFlash();
  void UpdateDurationButton();
  void UpdateEventButton();
  void SelectionChanged();
  void SetEditItem(const Ref<IPlaylistItem>& item, const Ref<IPlaylistItemMetadata>& metadata,
                   const Ref<IBaseList>& parent);
  void UpdateEditBar();
  void ControlBarButtonClick(int button, Qt::KeyboardModifiers modifiers);
  void MoveItem(bool up);
  void ShowEditBar(bool visible);
  void ShowTimingMenu();
  // The edit bar's fields write their value when an edit ends; Escape puts the shown one back.
  void CommitFixTime();
  void CommitComment();
  void CommitEndType();
  void CommitDuration();
  void RestoreEditField(QWidget* field);
  bool IsOwnPlaylist(const Ref<IBaseList>& list) const;
  bool eventFilter(QObject* watched, QEvent* event) override;

  Ref<IPlaybackControl> fPlaybackControl;
  Ref<TPlaybackControl> fControl;
  Ref<IPlayoutInstance> fPOInstance;
  TPlaybackTreeView* fTreeView = nullptr;
  TWaveformDisplay* fWaveformDisplay = nullptr;
  QWidget* pnlControlBar = nullptr;
  bool fCompact = false;
  int fFullControlBarHeight = 0;
  QWidget* pnlMain = nullptr;
  QWidget* pnlEditBar = nullptr;
  QWidget* pnlWaveform = nullptr;
  QTimeEdit* dtpEditFixTime = nullptr;
  QPlainTextEdit* memEditComment = nullptr;
  QTimeEdit* dtpEditDuration = nullptr;
  QLineEdit* edEditEndType = nullptr;
  QMenu* mnuEditTiming = nullptr;
  QTimer* timTimer = nullptr;
  std::array<TALGraphicButton*, 4> fEditBarButtons{};
  std::array<std::unique_ptr<TALButtonSkin>, 4> fEditBarButtonSkin;
  std::unique_ptr<TALButtonToolbarController> fControlBar;
  TControlBarOptions fControlBarOptions = kDefaultControlBarOptions;
  Ref<IPlaylistItem> fEditItem;
  Ref<IPlaylistItemMetadata> fEditMetadata;
  Ref<IBaseList> fEditItemParent;
  bool fEditBarReady = false;
  Ref<IPlaylistItem> fMoveItem;
  Ref<IBaseList> fMoveItemParent;
  TDurationButtonType fDurationButtonType = dbtEndTime;
  std::array<QIcon, 6> fTimingGlyphs;
};

}  // namespace velora
