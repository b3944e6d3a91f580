/*
 * Shows a playlist's items as lanes in a waveform editor, with a row of cue buttons, a toolbar and
 * playback of the mix, and keeps undo and redo for the edits. Edits happen in place: the waveform
 * editor changes the items and then reports back through callbacks, which record a snapshot,
 * refresh the buttons or rebuild the audio source. The source is built on first use and dropped
 * when the window hides, so playback code asks GetSourceControl for it each time. Undo, redo and
 * discarding all go through Restore, which puts a snapshot's state back onto the live items.
 * Change messages from the playlist bring the cue buttons and a loaded source up to date.
 */
#include "editors/item/mix_editor_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "application/audio_device_config.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/remote_controller.h"
#include "engine/stream_multiplexer.h"
#include "framework/conversions.h"
#include "framework/exception.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/translate.h"
#include "gui/button_toolbar_controller.h"
#include "gui/edit_watch.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_instance.h"
#include "gui/gui_layout.h"
#include "gui/progress_bar_drawing.h"
#include "model/multi_playlist.h"
#include "model/playlist.h"
#include "model/simple_items.h"
#include "playout/source_control.h"

namespace velora {

namespace {

// One name serves as the configuration section for window position and zoom, and as the key under
// which the playback devices are looked up, so changing it loses the stored settings.
const QString kMixEditorSection = QStringLiteral("MixEditor");

// Tells a drop target which cue type is being dragged. The type is read from the button's tag when
// asked for, not when the source is made, so the tag may be set after construction. The button is
// held by plain pointer and has to outlive every use of the source.
class TCueButtonDragSource : public virtual ICueMarkerDragSource {
public:
  explicit TCueButtonDragSource(const TALGraphicButton* button) : fButton(button) {}
  bool GetSelectedPositionType(TCuePositionType& oType) override {
    oType = TCuePositionType(fButton->Tag());
    return true;
  }

private:
  const TALGraphicButton* fButton;
};

// Change flags of an item that move what the source plays: cue positions and padding, the inner
// playlist of a container, the volume envelope; of an entry's record, the offset.
constexpr uint32_t kItemChangeResync = 0x00022002;
constexpr uint32_t kMetadataChangeResync = 0x80;
// The cue buttons' row while their captions fit on one line.
constexpr int kCueRowHeight = 27;

}  // namespace

// ---- cue buttons ----

TALGraphicCueButton::TALGraphicCueButton(QWidget* parent)
    : TALGraphicButton(parent), fSource(std::make_shared<TCueButtonDragSource>(this)) {}

// Only a left press arms a drag; a press of another button disarms it. The point is kept so that
// mouseMoveEvent can measure the distance from it.
void TALGraphicCueButton::mousePressEvent(QMouseEvent* event) {
  fPressed = event->button() == Qt::LeftButton;
  fPressPoint = event->position().toPoint();
  TALGraphicButton::mousePressEvent(event);
}

// Starts a drag once the pointer has moved the platform's drag distance from the press point;
// shorter movements still count as a click.
void TALGraphicCueButton::mouseMoveEvent(QMouseEvent* event) {
  TALGraphicButton::mouseMoveEvent(event);
  if (!fPressed || !fDragEnabled || !(event->buttons() & Qt::LeftButton) || !isEnabled()) return;
  if ((event->position().toPoint() - fPressPoint).manhattanLength() < QApplication::startDragDistance()) return;
  // Disarmed before exec, which runs its own event loop until the drop: further move events must
  // not start a second drag from the same press.
  fPressed = false;
  // Qt deletes the drag object itself after the drop, and the drag owns the mime data, so neither
  // is deleted here.
  auto* drag = new QDrag(this);
  drag->setMimeData(new TCueMarkerMimeData(fSource));
  drag->exec(Qt::CopyAction);
}

// Darkens a colour by `amount` steps of lightness on a scale of 0 to 240, keeping hue and
// saturation. Qt counts lightness to 255, hence the conversion both ways: 128 becomes 120, less 20
// is 100, and back on Qt's scale 106. Lightness stops at 0, so a dark colour ends in black.
TColor LowerLuminance(TColor color, int amount) {
  QColor c = ToQColor(ColorToRGB(color));
  int h = 0, s = 0, l = 0;
  c.getHsl(&h, &s, &l);
  const int l240 = std::max(int(std::lround(l * 240.0 / 255.0)) - amount, 0);
  c.setHsl(h, s, int(std::lround(l240 * 255.0 / 240.0)));
  return RGBToColor(c.red(), c.green(), c.blue());
}

// The contrast of two colours as the web's accessibility guidelines count it (1 to 21).
double ContrastRatio(QColor a, QColor b) {
  // Each channel is made linear before the weights are applied, since the stored values are gamma
  // encoded. Black against white gives (1 + 0.05) / (0 + 0.05) = 21, the upper end of the range.
  const auto luminance = [](QColor c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// Black or white, whichever reads better on `face`.
TColor ReadableTextColor(TColor face) {
  // A tie goes to black. A mid grey of 128 has a luminance of about 0.22, which gives black about
  // 5.3 and white about 3.9, so its text is black.
  const QColor background = ToQColor(ColorToRGB(face));
  return ContrastRatio(background, Qt::black) >= ContrastRatio(background, Qt::white) ? clBlack
                                                                                       : RGBToColor(255, 255, 255);
}

// Fills one cue type's skin: the category's colour with bold type for a set cue, the same colour
// 20 steps darker for an unset one. The disabled states keep the face the skin already has. Within
// each state the face is set before the text colour, because the text colour is worked out from
// the face.
void SetCueButtonSkin(TALButtonSkin& skin, TCuePositionType type) {
  const TColor active = GetCuePositionColor(GetCuePositionCategory(type));
  const TColor inactive = LowerLuminance(active, 20);
  // The system's font at its size, as every other text of the window.
  const QFont system = QApplication::font();
  for (int s = 0; s <= int(bsDisabledActive); ++s) {
    const auto state = TButtonState(s);
    TFontSpec& font = skin.GetFont(state);
    font.Name = system.family();
    // pointSize() is -1 for a font whose size was given in pixels; 9 points then stand in.
    font.Size = system.pointSize() > 0 ? system.pointSize() : 9;
    const bool isActive = state == bsActive || state == bsActiveHover;
    const bool isInactive = state == bsInactive || state == bsInactiveHover;
    if (isActive) {
      font.Style |= 1;
      skin.SetColor(state, active);
    }
    if (isInactive) skin.SetColor(state, inactive);
    // The text stands out from the face whatever the cue's colour (an unset cue is told by its
    // darker face and plain type, not by grey text that the face swallows).
    font.Color = ReadableTextColor(skin.GetColor(state));
  }
}

// ---- the window ----

const TClassInfo& TMixEditorForm::ClassInfo() {
  // Built once, on the first call, and shared by every window of this class.
  static const TClassInfo info = TClassInfo::Make<TMixEditorForm, TBaseInstanceForm>(
      {ClassIDAttribute(QStringLiteral("MixEditor")), ClassDescriptionAttribute(QStringLiteral("Mix Editor"))});
  return info;
}

// Builds the window from top to bottom: waveform, cue row, toolbar. Widgets belong to their Qt
// parents, while the skins and the toolbar controller are members of the form. The callbacks are
// connected only after all the widgets exist, because UpdateCueButtons and UpdateButtons reach
// into both the cue row and the toolbar.
TMixEditorForm::TMixEditorForm(QWidget* owner, Ref<IInstanceData> instance)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()) {
  setObjectName(QStringLiteral("MixEditorForm"));
  setWindowTitle(Tr("Mix Editor"));
  setWindowFlag(Qt::Window);
  // Never larger than its screen: at a large scale factor the toolbar with OK stays in reach.
  FitToScreen(this, QSize(839, 472));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  pnlWaveform = new QWidget(this);
  pnlWaveform->setObjectName(QStringLiteral("pnlWaveform"));
  auto* waveformLayout = new QVBoxLayout(pnlWaveform);
  waveformLayout->setContentsMargins(3, 3, 3, 3);
  fWaveformEditor = new TMultiWaveformEditor(pnlWaveform, Instance());
  fWaveformEditor->setObjectName(QStringLiteral("WaveformEditor"));
  fWaveformEditor->SetMode(fMode);
  waveformLayout->addWidget(fWaveformEditor);
  column->addWidget(pnlWaveform, 1);

  gpCuePositions = new QWidget(this);
  gpCuePositions->setObjectName(QStringLiteral("gpCuePositions"));
  gpCuePositions->setFixedHeight(kCueRowHeight);
  auto* grid = new QHBoxLayout(gpCuePositions);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  // The enum value doubles as the button's tag and as its index in fCueButton and fCueButtonSkin.
  // The loop therefore counts on the types running from 0 to ptAnchor without gaps, and on both
  // arrays having room for them.
  for (int t = 0; t <= ptAnchor; ++t) {
    const auto type = TCuePositionType(t);
    auto* cell = new QWidget(gpCuePositions);
    auto* cellLayout = new QHBoxLayout(cell);
    cellLayout->setContentsMargins(1, 0, 1, 0);
    auto* button = new TALGraphicCueButton(cell);
    button->setObjectName(QStringLiteral("CueButton") + TEnum<TCuePositionType>::ToKey(type));
    button->SetTag(t);
    button->SetBreakLongWords(true);
    // The button receives only a plain pointer to its skin; the form keeps the object. FitCueRow
    // later reads the fonts from the same skin.
    fCueButtonSkin[size_t(t)] = std::make_unique<TALButtonSkin>();
    SetCueButtonSkin(*fCueButtonSkin[size_t(t)], type);
    button->SetSkin(fCueButtonSkin[size_t(t)].get());
    button->OnClick = [this, type] { CueButtonClick(type); };
    cellLayout->addWidget(button);
    grid->addWidget(cell, 1);
    fCueButton[size_t(t)] = button;
  }
  column->addWidget(gpCuePositions);

  pnlToolbar = new QWidget(this);
  pnlToolbar->setObjectName(QStringLiteral("pnlToolbar"));
  // 35 pixels for the buttons plus the layout's margins of 3 above and 3 below.
  pnlToolbar->setFixedHeight(35 + 6);
  auto* toolbarLayout = new QVBoxLayout(pnlToolbar);
  toolbarLayout->setContentsMargins(3, 3, 3, 3);
  auto* toolbarPanel = new QWidget(pnlToolbar);
  toolbarLayout->addWidget(toolbarPanel);
  using S = TToolbarSide;
  const auto left = [](const char* caption, int width, int marginLeft = 0) {
    return TToolbarButtonAttributes{Tr(caption), width, S::Left, marginLeft, 0, false, false, false};
  };
  const auto right = [](const char* caption, int width, int marginRight = 0) {
    return TToolbarButtonAttributes{Tr(caption), width, S::Right, 0, marginRight, false, false, false};
  };
  // One description used twice, for the elapsed and the total time. It has no caption because
  // TimerTick writes the text.
  TToolbarButtonAttributes elapsed{QString(), 150, S::Left, 6, 0, true, false, false};
  std::vector<TToolbarButtonAttributes> buttons{left("Pause", 50),
                                                left("Play", 50),
                                                elapsed,
                                                elapsed,
                                                left("Jump to previous mixpoint", 50, 6),
                                                left("Jump to next mixpoint", 50, 6),
                                                right("Zoom in", 30),
                                                right("Zoom out", 30),
                                                right("Zoom out full", 30, 6),
                                                right("Undo", 30),
                                                right("Redo", 30, 6),
                                                right("OK", 50),
                                                right("Cancel", 50)};
  TToolbarAttributes attributes;
  attributes.ImagePrefix = QStringLiteral("mixeditor");
  attributes.ImageSize = 22;
  attributes.DefaultWidth = 50;
  attributes.FontSize = 16;
  // Adds up the width all buttons need, for FitToolbar to compare with the panel. It has to happen
  // before the list is moved into the controller, which leaves it without its contents. The
  // entries here add 786 pixels, 312 of them for the two time displays with their margins.
  for (const TToolbarButtonAttributes& button : buttons)
    fToolbarWidth += (button.Width > 0 ? button.Width : attributes.DefaultWidth) + button.MarginLeft + button.MarginRight;
  fToolbar = std::make_unique<TALButtonToolbarController>(toolbarPanel, TEnum<TMixEditorToolbarButton>::Info(),
                                                          attributes, std::move(buttons));
  // The time displays look the same whether the mouse is over them or not, since they are for
  // reading and ButtonClick does nothing for them.
  for (const auto member : {tbElapsed, tbTotal}) {
    TALButtonSkin& skin = fToolbar->GetSkin(member);
    for (const TButtonState state : {bsInactive, bsInactiveHover}) {
      skin.SetColor(state, 0xFFFFFF);
      skin.SetBorderColor(state, 0x808080);
    }
    fToolbar->GetButton(member)->SetHint(QString());
  }
  fToolbar->OnClick = [this](int member, Qt::KeyboardModifiers) { ButtonClick(TMixEditorToolbarButton(member)); };
  column->addWidget(pnlToolbar);

  timTimer = new QTimer(this);
  // The position is polled ten times a second; the source does not report its progress to this
  // window.
  timTimer->setInterval(100);
  QObject::connect(timTimer, &QTimer::timeout, this, [this] { TimerTick(); });
  timTimer->start();

  fWaveformEditor->OnChange = [this] { UpdateCueButtons(); };
  fWaveformEditor->OnOpenPlaylist = [this](const Ref<IPlaylist>& playlist) { SetPlaylist(playlist); };
  // Before anything has been played there is no source, and the position is 0. Asking for it does
  // not create one.
  fWaveformEditor->OnGetPosition = [this] { return fSourceControl ? fSourceControl->GetPosition() : 0.0; };
  fWaveformEditor->OnSetPosition = [this](TTimeValue position) { PlayFrom(position); };
  // Called after an edit is complete, so the items already hold the new state; RecordChange
  // depends on that.
  fWaveformEditor->OnAfterOperation = [this] { RecordChange(); };
  fWaveformEditor->OnReloadSource = [this] { ReloadSource(); };
  fWaveformEditor->ZoomOutFull();
  UpdateCueButtons();
  UpdateButtons();
  TimerTick();
  if (IInstanceServices* services = GuiServices(Instance()))
    if (MessageQueue() && services->GetRemoteController())
      MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(services->GetRemoteController()));
}

// Stores what FirstShow reads back, then lets go of the playlist in order: playback first, then
// the observation, then the waveform editor. The editor is a child widget, deleted only by the
// base class after this form's members are gone, so it must give up the playlist here.
TMixEditorForm::~TMixEditorForm() {
  if (IInstanceServices* services = GuiServices(Instance()))
    if (Ref<IConfiguration> config = services->GetConfig()) {
      SaveFormPosition(*config, kMixEditorSection, this);
      config->WriteInteger(ccPreferences, kMixEditorSection, QStringLiteral("VerticalZoom"), fWaveformEditor->VerticalZoom());
    }
  ReleaseSource();
  if (MessageQueue() && fPlaylist) MessageQueue()->EndObserve(fPlaylist);
  fWaveformEditor->SetPlaylist(nullptr);
}

// Reads the same section and key the destructor writes. With nothing stored, the vertical zoom is
// 0.
void TMixEditorForm::FirstShow() {
  if (IInstanceServices* services = GuiServices(Instance()))
    if (Ref<IConfiguration> config = services->GetConfig()) {
      RestoreFormPosition(*config, kMixEditorSection, this, false);
      fWaveformEditor->SetVerticalZoom(config->ReadInteger(ccPreferences, kMixEditorSection, QStringLiteral("VerticalZoom"), 0));
    }
}

// The mode decides how the editor and ItemsForPlayback treat the playlist, so it cannot change
// while one is loaded. It may be set again after SetPlaylist(nullptr).
void TMixEditorForm::SetMode(TWaveformEditorMode mode) {
  if (fPlaylist) throw EAssertionFailed(QStringLiteral("The mode is set before the playlist"));
  fMode = mode;
  fWaveformEditor->SetMode(mode);
}

// Loads a playlist, or unloads with null, and starts a new history. A multi playlist is edited
// itself; for any other kind a new list is made to hold its cueable items. The comparison is with
// the list being edited, so passing the same plain playlist twice loads it afresh and empties undo
// and redo.
void TMixEditorForm::SetPlaylist(const Ref<IPlaylist>& playlist) {
  if (playlist != fPlaylist) {
    if (MessageQueue() && fPlaylist) MessageQueue()->EndObserve(fPlaylist);
    Ref<IPlaylist> edited;
    if (std::dynamic_pointer_cast<IMultiPlaylist>(playlist)) {
      edited = playlist;
    } else if (playlist) {
      IInstanceServices* services = GuiServices(Instance());
      if (!services || !services->GetFactory()) throw EMessage(QStringLiteral("No factory"));
      edited = services->GetFactory()->CreatePlaylist();
      // Keeps the caller's list readable and unchanged between GetCount and the last GetItem.
      TReadScope read(*playlist);
      for (int i = 0; i < playlist->GetCount(); ++i) {
        Ref<IPlaylistItem> item = playlist->GetItem(i);
        // Items without cue points would have nothing to edit here, so they get no lane. Lane
        // numbers can therefore differ from the positions in the caller's playlist.
        if (item && item->IsCueable()) edited->Add(item);
      }
    }
    // The source and the editor both work on the old playlist, so both let go of it before the new
    // one is put in place.
    ReleaseSource();
    fPlaylist = nullptr;
    fUndoList.clear();
    fRedoList.clear();
    fWaveformEditor->SetPlaylist(nullptr);
    fPlaylist = edited;
    // Two copies with different jobs: fOriginalPlaylist stays as loaded, for HasChanges and for
    // discarding, while fLastState moves along with every edit and is what RecordChange puts on
    // the undo list.
    fOriginalPlaylist = Snapshot();
    fLastState = Snapshot();
    fWaveformEditor->SetPlaylist(fPlaylist);
    // The cue buttons show the first lane's cues from the start, not blank until a lane is clicked.
    if (fWaveformEditor->ItemIndex() < 0 && !fWaveformEditor->Info().empty()) fWaveformEditor->SetItemIndex(0);
    fWaveformEditor->ZoomOutFull();
    if (MessageQueue() && fPlaylist) MessageQueue()->BeginObserve(fPlaylist);
  }
  UpdateButtons();
  UpdateCueButtons();
}

// An independent copy of the present state, or null without a playlist. The history relies on
// later edits of the live items not reaching the copy.
Ref<IPlaylist> TMixEditorForm::Snapshot() const {
  return fPlaylist ? std::dynamic_pointer_cast<IPlaylist>(fPlaylist->Clone()) : nullptr;
}

// ---- playback ----

Ref<IMultiPlaylist> TMixEditorForm::ItemsForPlayback() {
  // Gives the audio source the multi playlist it needs. In multi playlist mode that is the edited
  // list itself; otherwise the edited list is wrapped in a new multi playlist on each call. The
  // result is null without a playlist or a factory, so callers check it.
  if (!fPlaylist) return nullptr;
  if (fMode == wemMultiPlaylist) return std::dynamic_pointer_cast<IMultiPlaylist>(fPlaylist);
  IInstanceServices* services = GuiServices(Instance());
  if (!services || !services->GetFactory()) return nullptr;
  Ref<IMultiPlaylist> items = services->GetFactory()->CreateMultiPlaylist();
  items->AddPlaylist(fPlaylist, 0, true, 0, 0, 0, nullptr);
  return items;
}

// Returns the existing control or builds one with its source. The result is null without a
// playlist, a device configuration or a factory. fSource comes from a cast and may be null even
// when the control is not, which is why code that needs offsets checks both.
Ref<ISourceControl> TMixEditorForm::GetSourceControl() {
  if (fSourceControl || !fPlaylist) return fSourceControl;
  IInstanceServices* services = GuiServices(Instance());
  Ref<IAudioDeviceConfig> config = services ? services->GetDeviceConfig() : nullptr;
  if (!config || !services->GetFactory()) return nullptr;
  try {
    auto control = CreateObject<TExtPFLSourceControl>(
        Instance(), Ref<IPlaylistItem>(services->GetFactory()->CreateSilencePlaylistItem()), ItemsForPlayback(),
        ByteSet({0}), config->GetPlaybackDevice(kMixEditorSection), config->GetRegionDevices(kMixEditorSection));
    fSourceControl = control;
    fSource = std::dynamic_pointer_cast<IMultiAudioSource>(control->GetSource());
  } catch (...) {
    // Both are cleared together. If the control stayed behind after a failure, the next call would
    // return it at once and never try again.
    fSourceControl = nullptr;
    fSource = nullptr;
    throw;
  }
  return fSourceControl;
}

// May be called at any time, also with nothing loaded. The next call of GetSourceControl builds a
// new pair from the playlist as it is then.
void TMixEditorForm::ReleaseSource() {
  fSource = nullptr;
  if (fSourceControl) fSourceControl->Stop();
  fSourceControl = nullptr;
}

void TMixEditorForm::PlayFrom(TTimeValue position) {
  if (Ref<ISourceControl> control = GetSourceControl()) {
    // The position comes first, so that nothing is heard from the old place.
    control->SetPosition(position);
    control->Play();
  }
}

// Rebuilds the source after a change it cannot follow while running. State and position are read
// before the release, since they vanish with the control. If nothing was playing, no new source is
// made until it is needed, and the position starts again from 0.
void TMixEditorForm::ReloadSource() {
  const bool playing = fSourceControl && fSourceControl->IsPlaying();
  const TTimeValue position = fSourceControl ? fSourceControl->GetPosition() : 0;
  ReleaseSource();
  if (playing) PlayFrom(position);
}

// Plays from the selected lane's marker. The lane number is also used as the source's item index,
// so both must list the items in the same order. With an item offset of 30 seconds and a marker at
// 12, playback starts at 42.
void TMixEditorForm::CueButtonClick(TCuePositionType type) {
  const int lane = fWaveformEditor->ItemIndex();
  if (lane < 0 || lane >= int(fWaveformEditor->Info().size())) return;
  const Ref<IPlaylistItem> item = fWaveformEditor->Info()[size_t(lane)].Item;
  // An unset cue has nothing to play. Written this way round, the test also rejects a position
  // that is not a number, which a plain `<= 0` would let through.
  if (!(item->GetCuePosition(type) > 0)) return;
  if (!GetSourceControl() || !fSource) return;
  // The source's item offset is where the item's own time 0 lies (its cue-in plays that much
  // later), so the marker is heard at the offset plus its own position.
  fSourceControl->SetPosition(item->GetCuePosition(type) + fSource->GetItemOffset(lane));
  fSourceControl->Play();
}

void TMixEditorForm::resizeEvent(QResizeEvent* event) {
  TBaseInstanceForm::resizeEvent(event);
  FitToolbar();
  FitCueRow();
}

// Fits once more on showing, because FitToolbar does nothing for the resize events that arrive
// while the window is still hidden.
void TMixEditorForm::showEvent(QShowEvent* event) {
  TBaseInstanceForm::showEvent(event);
  FitToolbar();
  FitCueRow();
}

void TMixEditorForm::FitCueRow() {
  // The row keeps its 27 pixels while every caption fits on one line. In cells too narrow for that
  // (a small window, a large scale factor) the captions wrap, and the row grows to the tallest of
  // them, so that no caption is cut.
  const int cells = int(fCueButton.size());
  // The cells share the row's width (the window's: the row has no margins); the buttons leave 1
  // pixel at each side of theirs.
  const int buttonWidth = std::max(1, width() / cells - 2);
  // Starting from the normal height means the row can grow but never fall below 27 pixels.
  int height = kCueRowHeight;
  for (int t = 0; t < cells; ++t) {
    TALGraphicCueButton* button = fCueButton[size_t(t)];
    // A caption shows in the inactive states, a time in the active ones (in bold): each is
    // measured in the fonts of the states it shows in.
    const TButtonState states[3] = {button->Active() ? bsActive : bsInactive,
                                    button->Active() ? bsActiveHover : bsInactiveHover,
                                    button->Active() ? bsDisabledActive : bsDisabled};
    for (const TButtonState state : states)
      height = std::max(height, button->CaptionHeight(FontSpecToQFont(fCueButtonSkin[size_t(t)]->GetFont(state)),
                                                      buttonWidth));
  }
  if (gpCuePositions->height() != height || gpCuePositions->minimumHeight() != height)
    gpCuePositions->setFixedHeight(height);
}

void TMixEditorForm::FitToolbar() {
  // Too narrow for every button (a small screen at a large scale factor): the two time displays
  // give way first, so that OK, Cancel, Undo and the zoom stay in reach.
  if (!isVisible()) return;  // the panel has its width only once the window is laid out
  // Both displays are shown or both hidden. At 786 pixels everything fits; at 785 they go and free
  // 312. Visibility is changed only when it differs, so that resizing does not lay the toolbar out
  // again for nothing.
  const bool room = fToolbar->Panel()->contentsRect().width() >= fToolbarWidth;
  for (const auto member : {tbElapsed, tbTotal})
    if (fToolbar->IsVisible(member) != room) fToolbar->SetVisible(member, room);
}

// A hidden window must not go on playing, and it gives up its source until playback is wanted
// again.
void TMixEditorForm::hideEvent(QHideEvent* event) {
  TBaseInstanceForm::hideEvent(event);
  ReleaseSource();
}

// Space without modifiers switches between pause and play. Pausing uses only an existing control,
// while playing may create one. All other keys go to the base class.
void TMixEditorForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    if (fSourceControl && fSourceControl->IsPlaying())
      fSourceControl->Pause();
    else if (Ref<ISourceControl> control = GetSourceControl())
      control->Play();
    event->accept();
    return;
  }
  TBaseInstanceForm::keyPressEvent(event);
}

// ---- buttons, commands ----

void TMixEditorForm::ButtonClick(TMixEditorToolbarButton button) {
  // Toolbar clicks and remote commands both end here. A command can arrive while its button is
  // disabled, so each case checks for itself that it has something to work on.
  switch (button) {
    case tbPause:
      if (fSourceControl) fSourceControl->Pause();
      break;
    case tbPlay:
      if (Ref<ISourceControl> control = GetSourceControl()) control->Play();
      break;
    case tbJumpPrevious:
    case tbJumpNext:
      if (GetSourceControl() && fSource) {
        const TTimeValue from = fSourceControl->GetPosition();
        const TTimeValue target = button == tbJumpPrevious ? fSource->FindPreviousOffset(from, fJumpBefore)
                                                           : fSource->FindNextOffset(from, fJumpBefore);
        fSourceControl->SetPosition(target);
        fSourceControl->Play();
      }
      break;
    case tbZoomIn:
      fWaveformEditor->ZoomIn(-1);
      break;
    case tbZoomOut:
      fWaveformEditor->ZoomOut(-1);
      break;
    case tbZoomOutFull:
      fWaveformEditor->ZoomOutFull();
      break;
    case tbUndo:
    case tbRedo: {
      // Undo and redo are the same step with the lists exchanged. With A and B on the undo list
      // and C on screen, undo puts C on the redo list, takes B off the undo list and restores it;
      // redo then does the reverse.
      auto& from = button == tbUndo ? fUndoList : fRedoList;
      auto& to = button == tbUndo ? fRedoList : fUndoList;
      if (from.empty()) break;
      // The present state is saved before Restore overwrites the items.
      to.push_back(Snapshot());
      Ref<IPlaylist> snapshot = from.back();
      from.pop_back();
      Restore(snapshot);
      // fLastState has to follow. In the example above it would otherwise still be C, and the next
      // edit would record C instead of B as the state before it.
      fLastState = Snapshot();
      UpdateButtons();
      break;
    }
    case tbOK:
      // An empty undo list means no edit is in force, either because none was made or because all
      // were undone; the items are then not marked as customized.
      if (fSetCustomizedFlag && !fUndoList.empty() && fPlaylist) {
        TReadScope read(*fPlaylist);
        for (int i = 0; i < fPlaylist->GetCount(); ++i) fPlaylist->GetItem(i)->SetCustomized(true);
      }
      // Set before closing, so that closeEvent does not ask about discarding changes that were
      // just accepted.
      fCloseDecided = true;
      CloseModal(mrOk);
      break;
    case tbCancel:
      if (!ConfirmDiscard()) break;
      CloseModal(mrCancel);
      break;
    default:
      break;
  }
}

void TMixEditorForm::ExecuteCommand(const QString& command) {
  // The texts must match exactly, including case; anything else is ignored. CLOSE acts as OK and
  // keeps the edits, while CANCEL goes through the question.
  static const std::pair<const char*, TMixEditorToolbarButton> kCommands[] = {
      {"MIXEDITOR ZOOM IN", tbZoomIn},   {"MIXEDITOR ZOOM OUT", tbZoomOut}, {"MIXEDITOR ZOOM OUT FULL", tbZoomOutFull},
      {"MIXEDITOR PLAY", tbPlay},        {"MIXEDITOR PAUSE", tbPause},      {"MIXEDITOR PREVIOUS", tbJumpPrevious},
      {"MIXEDITOR NEXT", tbJumpNext},    {"MIXEDITOR UNDO", tbUndo},        {"MIXEDITOR REDO", tbRedo},
      {"MIXEDITOR CLOSE", tbOK},         {"MIXEDITOR CANCEL", tbCancel}};
  for (const auto& [text, button] : kCommands)
    if (command == QLatin1String(text)) {
      ButtonClick(button);
      return;
    }
}

// Compares contents rather than looking at the undo list, so edits that were undone or set back by
// hand do not count as changes.
bool TMixEditorForm::HasChanges() const {
  return fPlaylist && fOriginalPlaylist && fPlaylist->GetXML(false) != fOriginalPlaylist->GetXML(false);
}

// Returns false if the user wants to stay, with nothing altered. Otherwise it restores the
// original state, but only if something differs, and marks the closing as decided.
bool TMixEditorForm::ConfirmDiscard() {
  // The items are edited in place: going without the edits puts the items back as they were.
  const bool changed = HasChanges();
  if (!MayDiscardChanges(changed, Tr("Discard all changes?"))) return false;
  if (changed) Restore(fOriginalPlaylist);
  fCloseDecided = true;
  return true;
}

void TMixEditorForm::closeEvent(QCloseEvent* event) {
  // The window's close box is Cancel, question included.
  if (!fCloseDecided && !ConfirmDiscard()) {
    // Ignoring the event is how Qt is told to keep the window open.
    event->ignore();
    return;
  }
  fCloseDecided = false;  // the window may be shown again for other items
  TBaseInstanceForm::closeEvent(event);
}

// Runs after the edit, so the state to return to is fLastState and not a new snapshot. If A is
// edited into B, A goes on the undo list and B becomes fLastState. The redo list is emptied
// because its states followed from a course that this edit has left.
void TMixEditorForm::RecordChange() {
  fRedoList.clear();
  fUndoList.push_back(fLastState);
  fLastState = Snapshot();
  UpdateButtons();
}

// The snapshot's state goes onto the items themselves: they are the playlist's own (or a
// playout playlist's) objects, which a list assignment would swap for copies.
void TMixEditorForm::Restore(const Ref<IPlaylist>& snapshot) {
  if (!fPlaylist || !snapshot) return;
  // Taken first, since the selection belongs to the lanes and these go when the editor is
  // detached.
  const int selected = fWaveformEditor->ItemIndex();
  // The editor is detached while the items change, so it does not work with a half restored list.
  // It gets the playlist back only after the update scope has ended.
  fWaveformEditor->SetPlaylist(nullptr);
  {
    TUpdateScope update(*fPlaylist);
    if (snapshot->GetCount() == fPlaylist->GetCount()) {
      // With equal counts, entry i takes the state of entry i, which assumes the order is
      // unchanged. The entry's own record is restored too, because in it lies the offset, which
      // the item does not hold.
      for (int i = 0; i < fPlaylist->GetCount(); ++i) {
        fPlaylist->GetItem(i)->Assign(snapshot->GetItem(i));
        if (Ref<IPlaylistItemMetadata> metadata = fPlaylist->GetMetadata(i))
          metadata->Assign(snapshot->GetMetadata(i));
      }
    } else {
      fPlaylist->Assign(snapshot);
    }
  }
  fWaveformEditor->SetPlaylist(fPlaylist);
  // The same lanes come back; so does the selection.
  if (selected < int(fWaveformEditor->Info().size())) fWaveformEditor->SetItemIndex(selected);
  // A source built earlier still follows the cues and offsets from before the restore, so it is
  // rebuilt; playback carries on from its position.
  ReloadSource();
  UpdateCueButtons();
}

// Has to be called whenever the playlist or either history list changes, as nothing else keeps
// these buttons in step. OK and Cancel stay enabled even without items.
void TMixEditorForm::UpdateButtons() {
  const bool items = fPlaylist && fPlaylist->GetCount() > 0;
  for (const auto b : {tbPause, tbPlay, tbJumpPrevious, tbJumpNext, tbZoomIn, tbZoomOut, tbZoomOutFull})
    fToolbar->SetEnabled(b, items);
  fToolbar->SetEnabled(tbUndo, !fUndoList.empty());
  fToolbar->SetEnabled(tbRedo, !fRedoList.empty());
}

// Each button is in one of three states: disabled with no lane selected, showing its name and
// ready to drag while the cue is unset, or showing the time and playing from it on a click once it
// is set. A set cue cannot be dragged from its button.
void TMixEditorForm::UpdateCueButtons() {
  const int lane = fWaveformEditor->ItemIndex();
  const auto& info = fWaveformEditor->Info();
  const Ref<IPlaylistItem> item = lane >= 0 && lane < int(info.size()) ? info[size_t(lane)].Item : nullptr;
  for (int t = 0; t <= ptAnchor; ++t) {
    const auto type = TCuePositionType(t);
    TALGraphicCueButton* button = fCueButton[size_t(t)];
    const QString caption = Tr(TEnum<TCuePositionType>::ToCaption(type).toUtf8().constData());
    if (!item) {
      button->SetCaption(QString());
      button->SetHint(Tr("No item selected"));
      button->setEnabled(false);
      button->SetDragEnabled(false);
      button->SetActive(false);
      continue;
    }
    const TTimeValue position = item->GetCuePosition(type);
    button->setEnabled(true);
    button->SetActive(position > 0);
    if (!(position > 0)) {
      button->SetCaption(caption);
      button->SetHint(Tr("%s: drag to set").replace(QStringLiteral("%s"), caption));
      button->SetDragEnabled(true);
    } else {
      button->SetCaption(FormatTimeValue(QStringLiteral("hh:n!n:ss"), true, position));
      button->SetHint(QStringLiteral("%1: %2").arg(caption,
                                                   FormatTimeValue(QStringLiteral("hh:n!n:ss.zzz"), true, position)));
      button->SetDragEnabled(false);
    }
  }
  // Changed captions and active states use other texts and fonts, so the row may need a different
  // height.
  FitCueRow();
}

// Looks at fSourceControl directly: GetSourceControl would build a source on the first tick,
// before anyone asked for playback.
void TMixEditorForm::TimerTick() {
  fToolbar->GetButton(tbElapsed)->SetCaption(
      fSourceControl ? FormatTimeValue(QStringLiteral("hh:nn:ss.zzz"), false, fSourceControl->GetPosition())
                     : QStringLiteral("00:00:00.000"));
  fToolbar->GetButton(tbTotal)->SetCaption(
      fPlaylist ? FormatTimeValue(QStringLiteral("hh:nn:ss.zzz"), false, fPlaylist->GetEffectiveDuration())
                : QStringLiteral("--:--:--.---"));
}

// Centres the view on the end of the first lane's playback, where the next item takes over. With
// an end at 180 seconds and a range of 20, it shows 170 to 190; if the whole lasts 185, the width
// shrinks to 15. An end at 4 gives a left edge of 0 instead of -6. Fewer than two items have no
// mix point.
void TMixEditorForm::ZoomToFirstMixPoint() {
  if (!fPlaylist || fPlaylist->GetCount() < 2) return;
  double range = 20.0;
  if (IInstanceServices* services = GuiServices(Instance()))
    if (Ref<IConfiguration> config = services->GetConfig())
      range = config->ReadFloat(ccGUI, kMixEditorSection, QStringLiteral("AutoZoomRange"), 20.0f);
  const auto& info = fWaveformEditor->Info();
  if (info.empty()) return;
  const TTimeValue firstEnd = info.front().PlaybackOffset + info.front().Item->GetEffectivePlaybackEnd();
  const TTimeValue left = std::max(firstEnd - range / 2, 0.0);
  const TTimeValue width = std::min(fWaveformEditor->TotalDuration() - left, range);
  fWaveformEditor->ZoomTo(left, width);
}

// Handles remote commands and the change messages of the observed playlist. The second data value
// holds the change flags, so the count is checked before it is read. An item change with flag 0x2
// passes the mask, while one with only 0x1 is ignored.
void TMixEditorForm::HandleMessage(const Ref<IBaseMessage>& message) {
  const QString type = message->GetMessageType();
  if (type == QStringLiteral("EXECUTE")) {
    ExecuteCommand(message->GetData(0).toString());
    return;
  }
  const bool itemChange = type == QStringLiteral("PLAYLIST_ITEMCHANGE") && message->GetDataCount() > 1 &&
                          (message->GetData(1).toUInt() & kItemChangeResync);
  const bool metadataChange = type == QStringLiteral("PLAYLIST_METADATACHANGE") && message->GetDataCount() > 1 &&
                              (message->GetData(1).toUInt() & kMetadataChangeResync);
  if (!itemChange && !metadataChange) return;
  UpdateCueButtons();
  // A loaded source is brought up to date without being stopped, unlike in ReloadSource. Without
  // one there is nothing to do, as the next is built from the current items.
  if (fSource)
    if (Ref<IMultiPlaylist> items = ItemsForPlayback()) fSource->SyncPlaylist(items);
}

}  // namespace velora
