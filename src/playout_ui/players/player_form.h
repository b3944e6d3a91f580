// The player panels: one panel shows one player of a playlist with its title and artist, a status
// line (name, state, time), an optional waveform strip, a progress bar, up to eight command
// buttons, a peak meter and a volume slider. TBasePlayerForm holds what every player panel shares:
// settings (category "gui"), skin, display and operator actions. TOrdinaryPlayerForm is the panel
// of a playlist player: its own settings section and defaults, its menus and text commands, and
// items dropped on it go into its player.
//
// The panel follows its player through change messages on its own GUI-thread queue and refreshes
// the moving parts (colour, time, progress bar) from a 100 ms timer, and only while something
// moves. Every read of several player values is made under the player's lock, so that the values
// belong together; the lock is released before the panel's controls change.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "framework/command_words.h"
#include "framework/config_string_list.h"
#include "gui/base_instance_form.h"
#include "gui/button_skin.h"
#include "gui/clipboard.h"
#include "gui/peak_meter.h"
#include "gui/playout_gui_options.h"
#include "gui/progress_bar_drawing.h"
#include "model/playout_instance.h"
#include "playout/player_types.h"

class QLabel;
class QMenu;
class QAction;
class QSlider;
class QTimer;

namespace velora {

class IPlayerControl;
class IPlaylist;
class IPlaylistItem;
class IPlaylistItemMetadata;
class TALGraphicButton;
class TPlaylistDropTarget;
class TWaveformDisplay;

// The playlist window's font categories share two member names with these, so the player's live
// in a namespace of their own.
namespace playerfonts {
VELORA_ENUM(TPlayerFontCategory, "pfc", (pfcName, pfcTime, pfcTitle, pfcArtist, pfcState), ())
}  // namespace playerfonts
using playerfonts::TPlayerFontCategory;

inline constexpr int kPlayerStateCount = int(psOffAir) + 1;
inline constexpr int kPlayerButtonCount = int(btnReset) + 1;

// The hidden drag source inside a panel: what a drag off the panel carries is the player's item.
class TPlayerDragPanel : public QWidget, public virtual ISerializableListDragSource {
 public:
  TPlayerDragPanel(QWidget* parent, Ref<IPlayerControl> player, Ref<IInstanceData> instance);
  bool HasDragData(const QString& iGUID) override;
  // A temporary playlist holding the player's item (empty when the player holds none); "Invalid
  // data type" for any other kind of data.
  Ref<ISerializableList> GetDragData(const QString& iGUID) override;
  int GetDragDataLevel(const Ref<ISerializableList>& iParent) override;

 private:
  Ref<IPlayerControl> fPlayerControl;
  Ref<IInstanceData> fInstance;
};

class TBasePlayerForm : public TBaseInstanceForm {
 public:
  ~TBasePlayerForm() override;

  const Ref<IPlayerControl>& Player() const { return fPlayerControl; }
  // The height in pixels the panel needs for what it shows.
  int OptimalHeight() const;
  // The least height at which everything but the status line is whole (titles, waveform,
  // progress bar, buttons): below the optimal height the status line gives way first.
  int LeastHeight() const;
  // The compact look for a low screen (a large scale factor): the artist line and the waveform
  // strip are left out, the progress bar is thinner and the status line keeps only a small height,
  // its texts scaled down to fit;
  // the optimal and the least height are then both the compact height. The options stay as they
  // are, and the full look returns when the panel stops being compact.
  void SetCompact(bool value);
  bool Compact() const { return fCompact; }
  // Raised when the panel's size needs may have changed.
  std::function<void(TBasePlayerForm*)> OnAppearanceChanged;

  TPlayerOptions Options() const { return fOptions; }
  void SetOptions(TPlayerOptions value);
  TProgressBarOptions ProgressBarOptions() const { return fProgressBarOptions; }
  void SetProgressBarOptions(TProgressBarOptions value);
  TWaveformOptions WaveformOptions() const { return fWaveformOptions; }
  void SetWaveformOptions(TWaveformOptions value);
  TPeakmeterOptions PeakmeterOptions() const;
  void SetPeakmeterOptions(TPeakmeterOptions value);
  TPlayerButtons UsedButtons() const { return fUsedButtons; }
  TPlayerDisplayMode DisplayMode() const { return fDisplayMode; }
  TPlayerCommand ClickCommand() const { return fClickCommand; }
  const QString& ConfigSection() const { return fConfigSection; }

  // Reads the skin from the sections in order, a later section overriding an earlier one.
  void LoadSkin(const QStringList& sections);
  virtual void ReloadSkin() = 0;

  // The full refresh of everything shown.
  void UpdateDisplay();
  // The panel colour for the player's state as it is now (call under the player's lock).
  virtual QColor GetStateColor();
  // The state text of the status line (call under the player's lock).
  virtual QString GetStateText();
  QString GetTitleText();
  QString GetTimeText();

  // What the panel shows, for the operator's eye and for checks: the status line's parts as last
  // painted or computed, the panel colour, the colour and fonts of a state.
  QString NameText() const;
  QString StateText() const;
  QString TimeText() const;
  QString TitleText() const;
  QString ArtistText() const;
  QColor PanelColor() const;
  QColor StateColor(TPlayerState state) const { return fColors[state]; }
  const TFontSpec& Font(TPlayerFontCategory category, TPlayerState state) const {
    return fFonts[category][state];
  }
  // The rectangles the status line's name, state and time texts were last drawn in (invalid when
  // that text was not drawn).
  QRect NameRect() const { return fNameRect; }
  QRect StateRect() const { return fStateRect; }
  QRect TimeRect() const { return fTimeRect; }
  TALGraphicButton* Button(TPlayerButton button) const { return fButtons[button]; }
  TPlayerButtons ActiveButtons() const { return fActiveButtons; }
  TPlayerButtons EnabledButtons() const { return fEnabledButtons; }
  bool CustomLayout() const { return fCustomLayout; }
  const TProgressBarColors& ProgressBarColors() const { return fProgressBarColors; }
  const TALButtonSkin& ButtonSkin(TPlayerButton button) const { return fButtonSkin[button]; }
  QString RampPrefix() const { return fRampPrefix; }
  int StatusHeightAdjustment() const { return fStatusHeightAdjustment; }
  // The glyph pair the panel's buttons take (shared by every panel of the same button size).
  const void* ButtonImageSet() const { return fButtonImages; }
  int ButtonImageSize() const;
  TWaveformDisplay* WaveformDisplay() const { return fWaveformDisplay; }
  TPeakmeter* Peakmeter() const { return fPeakmeter; }
  TPlayerDragPanel* DragPanel() const { return fDragPanel; }
  QWidget* CueEditor() const { return fCueEditor; }
  QMenu* PopupMenu() const { return mnuPopup; }
  // The timer round: colour, texts and repaints while something moves.
  void UpdateTimerTick();

  void HandleMessage(const Ref<IBaseMessage>& message) override;

  // The player's command run by a panel press without Shift, or the start of a drag.
  void PanelMousePress(QWidget* source, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
  // Whether a drag from `source` inside the program may drop items on the panel.
  virtual bool CanDropFromSource(QObject* source);
  // Items dropped on the panel (from inside the program; `modifiers` held at the drop).
  virtual void LoadDroppedItems(const Ref<IPlaylist>& items, Qt::KeyboardModifiers modifiers);

 protected:
  TBasePlayerForm(QWidget* owner, Ref<IPlayerControl> player, Ref<IInstanceData> instance,
                  const TClassInfo& info);
  // The construction the descendant runs once it has set the section and the defaults.
  void FormCreate();
  virtual void UpdateActiveButtons();
  virtual void UpdateEnabledButtons();
  void PaintButton(TALGraphicButton* button);
  virtual void PopupMenuPopup();
  void FirstShow() override;
  void RaiseAppearanceChanged();

  // The display state: psPFL in PFL, psNext for a loaded player marked next, else the state.
  TPlayerState DisplayState();
  Ref<IAudioSource> CurrentSource();

  QString fConfigSection;
  TPlayerOptions fOptions;
  TProgressBarOptions fProgressBarOptions;
  TWaveformOptions fWaveformOptions;
  TPlayerButtons fUsedButtons;
  Ref<IPlayerControl> fPlayerControl;
  TPlayerButtons fActiveButtons;
  TPlayerButtons fEnabledButtons;
  QMenu* mnuPopup = nullptr;

 private:
  friend class TPlayerStatusBox;
  friend class TPlayerProgressBox;
  void BuildControls();
  void CreateButtons();
  void ArrangeButtons();
  // The status line's part of the optimal height: its largest font and the adjustment.
  int StatusLineHeight() const;
  void ApplyCustomLayout();
  void ArrangeTitleLines();
  void PaintStatus(QWidget* box);
  void PaintProgress(QWidget* box);
  void StatusMousePress(QMouseEvent* event);
  void StatusClick(bool doubleClick);
  void ButtonPress(TPlayerButton button, Qt::MouseButton mouse);
  void SetVolumeSlider(float volume);
  void VolumeSliderMoved(int position);
  void ShowCueEditor();
  void CloseCueEditor();
  TPlayerState FontState();
  void StartItemDrag();

  QColor fBorderColor;
  TProgressBarColors fProgressBarColors;
  std::array<QColor, kPlayerStateCount> fColors;
  std::array<std::array<TFontSpec, kPlayerStateCount>, 5> fFonts;
  bool fFirstShow = true;
  QString fCustomLayoutFile;
  bool fCustomLayout = false;
  int fCustomHeight = 0;
  bool fCompact = false;
  int fFullProgressBarHeight = 0;
  int fStatusHeightAdjustment = 2;
  TPlayerDisplayMode fDisplayMode = dmRemain;
  QString fRampPrefix = QStringLiteral("R ");
  QString fRampSeparator = QStringLiteral("/");
  QString fTimeFormatRemain = QStringLiteral("nn:ss");
  QString fTimeFormatElapsed = QStringLiteral("nn:ss");
  QString fTimeFormatRamp = QStringLiteral("ss");
  std::array<TALGraphicButton*, kPlayerButtonCount> fButtons{};
  std::array<TALButtonSkin, kPlayerButtonCount> fButtonSkin;
  const void* fButtonImages = nullptr;
  bool fTimeClicked = false;
  QRect fNameRect{-1, -1, -1, -1}, fStateRect{-1, -1, -1, -1}, fTimeRect{-1, -1, -1, -1};
  QString fLastDynamicTitle;
  TPlayerDragPanel* fDragPanel = nullptr;
  TPlaylistDropTarget* fDropTarget = nullptr;
  QPointer<QWidget> fCueEditor;
  TPlayerCommand fClickCommand = pcNone;
  TWaveformDisplay* fWaveformDisplay = nullptr;
  TPeakmeter* fPeakmeter = nullptr;
  QColor fPanelColor;
  bool fSettingVolume = false;
  QPoint fDragStart;
  bool fDragArmed = false;
  bool fObservingRemote = false;
  quint64 fLastPressTimestamp = 0;

  QWidget* pnlMain = nullptr;
  QWidget* pnlInner = nullptr;
  QWidget* pnlPeakmeter = nullptr;
  QSlider* tbVolume = nullptr;
  QLabel* lblTitle = nullptr;
  QLabel* lblArtist = nullptr;
  QWidget* pbStatus = nullptr;
  QWidget* pnlButtons = nullptr;
  QLabel* lblName = nullptr;
  QLabel* lblState = nullptr;
  QLabel* lblTime = nullptr;
  QWidget* pbProgressBar = nullptr;
  QWidget* pnlWaveform = nullptr;
  QTimer* timUpdate = nullptr;
  QAction* miPFL = nullptr;
  QAction* miProperties = nullptr;
  int fProgressBarMargin = 0;
  int fWaveformMargin = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The panel of a player of a playlist.
class TOrdinaryPlayerForm : public TBasePlayerForm {
 public:
  TOrdinaryPlayerForm(QWidget* owner, Ref<IInstanceData> instance,
                      Ref<IPlaybackControl> playbackControl, Ref<IPlayerControl> player);
  ~TOrdinaryPlayerForm() override;
  static const TClassInfo& ClassInfo();

  const Ref<IPlaybackControl>& PlaybackControl() const { return fPlaybackControl; }
  void ReloadSkin() override;
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  bool CanDropFromSource(QObject* source) override;
  void LoadDroppedItems(const Ref<IPlaylist>& items, Qt::KeyboardModifiers modifiers) override;
  // A text command of the remote control ("PLAYER 1-2 GUIOPTION ..."); true when it was one of
  // this panel's.
  bool ExecuteCommand(const QString& text);

  // The option submenus ("Options", "GUI Options", "Progress Bar", "Waveform", "Peakmeter", "Item
  // Types"), checked as the popup checks them.
  QMenu* OptionMenu(int index) const { return fOptionMenus[size_t(index)]; }

 protected:
  void UpdateEnabledButtons() override;
  void PopupMenuPopup() override;

 private:
  void BuildMenus();
  void OptionMenuClicked(int menu, int tag, bool checked);

  Ref<IPlaybackControl> fPlaybackControl;
  std::array<QMenu*, 6> fOptionMenus{};
};

}  // namespace velora
