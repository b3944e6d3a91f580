/*
 * Runs one playlist window: a control bar for automation, an edit bar and waveform for a single
 * selected item, and the tree view of the playlist. Clicks and finished edits go to the playback
 * control, the item or its parent list; the display is refreshed from queue messages, the view's
 * selection signal and a periodic timer. SelectionChanged links the parts: it picks the item to
 * move and, while the edit bar is shown, the item to edit, and the move and commit methods do
 * nothing while these are null. Both bars must be built before the skins are loaded and before the
 * first refresh.
 */
#include "playout_ui/playlist/playback_form.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/item_types.h"
#include "application/text_format.h"
#include "base/clock.h"
#include "editors/actions/event_scheduler.h"
#include "editors/waveform/waveform_display.h"
#include "framework/lcs.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "framework/update_object.h"
#include "gui/button_toolbar_controller.h"
#include "gui/graphic_button.h"
#include "gui/gui_instance.h"
#include "gui/png_image_store.h"
#include "gui/ui_startup_values.h"
#include "playout/playback_control.h"
#include "playout_ui/playlist/playback_tree_view.h"

namespace velora {

namespace {

// Both the timer interval and the length of one flash phase: AutomationButtonLit divides the clock
// by it, so the lit state changes about once per timer round.
constexpr int kPlaybackFormTimerMs = 500;

// Gives 0 for a null object or one without IUpdateObject. HandleMessage compares the result with
// the id carried by an item message.
TObjectID PlaybackFormObjectID(const Ref<IInterface>& object) {
  auto observable = std::dynamic_pointer_cast<IUpdateObject>(object);
  return observable ? observable->GetObjectID() : TObjectID(0);
}

// A null image and an exception from the store both end in an empty icon, so a missing picture
// never stops the construction of the bars.
QIcon PlaybackFormImage(const QString& name, int size, bool grayed) {
  try {
    const QImage image = PNGStore().GetPNG(name, size, grayed, false, true);
    if (!image.isNull()) return QIcon(QPixmap::fromImage(image));
  } catch (const std::exception&) {
    // Without its picture the button still works; its hint names it.
  }
  return {};
}

// Keeps only the part of the value within the day: 1.5 gives 0.5, then 43200000 ms, which is
// 12:00. Because floor rounds down, -0.25 becomes 0.75, or 18:00. The remainder catches a fraction
// so near to 1 that it rounds to 86400000 ms, one past the last valid millisecond, and turns it
// into 00:00.
QTime TimeOfDay(TDateTime value) {
  double fraction = value - std::floor(value);
  const int ms = int(std::lround(fraction * 86400000.0)) % 86400000;
  return QTime::fromMSecsSinceStartOfDay(ms);
}

// The control bar as laid out: widths, sides, margins, images and which members show captions.
std::vector<TToolbarButtonAttributes> ControlBarMembers() {
  using S = TToolbarSide;
  // Indexed by the button's enum value, so cbbMoveDown must stay the highest value used here; a
  // button added after it needs a larger vector.
  std::vector<TToolbarButtonAttributes> m(size_t(cbbMoveDown) + 1);
  m[cbbAssistAuto] = {
      .Caption = "ASSIST", .Width = 100, .MarginRight = 3, .NoImage = true, .ShowCaption = true};
  m[cbbAssist] = {.Caption = "ASSIST", .Width = 100, .NoImage = true, .ShowCaption = true};
  m[cbbAuto] = {
      .Caption = "AUTO", .Width = 100, .MarginRight = 3, .NoImage = true, .ShowCaption = true};
  m[cbbStop] = {.Width = 50};
  m[cbbPlay] = {.Width = 50};
  m[cbbNext] = {.Width = 50};
  m[cbbEvent] = {
      .Width = 140, .Side = S::Right, .MarginLeft = 1, .NoImage = true, .ShowCaption = true};
  m[cbbEndTime] = {
      .Width = 170, .Side = S::Right, .MarginLeft = 1, .NoImage = true, .ShowCaption = true};
  m[cbbAutoFloat] = {.Width = 50, .Side = S::Right, .MarginLeft = 1};
  m[cbbEditBar] = {.Width = 50, .Side = S::Right, .MarginLeft = 1};
  m[cbbMoveUp] = {.Width = 50, .Side = S::Right, .MarginLeft = 1};
  m[cbbMoveDown] = {.Width = 50, .Side = S::Right};
  return m;
}

}  // namespace

// The static local is built on the first call and then shared by every instance; the constructor
// already needs it for its base class.
const TClassInfo& TPlaybackForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPlaybackForm, TBaseInstanceForm>(
      {ClassIDAttribute(QStringLiteral("{B7F1A2D6-4C3E-4F0A-9E21-6D8C5A3B7E10}"))});
  return info;
}

// fControl stays null when the playback control is not a TPlaybackControl, and fPOInstance when
// the instance is not an IPlayoutInstance. The form still works then, so each use of either
// pointer has to be checked first; the index used for section names falls back to 0.
TPlaybackForm::TPlaybackForm(QWidget* owner, Ref<IInstanceData> instance,
                             Ref<IPlaybackControl> playbackControl)
    : TBaseInstanceForm(owner, instance, ClassInfo()),
      fPlaybackControl(std::move(playbackControl)),
      fControl(std::dynamic_pointer_cast<TPlaybackControl>(fPlaybackControl)),
      fPOInstance(std::dynamic_pointer_cast<IPlayoutInstance>(instance)) {
  setObjectName(QStringLiteral("PlaybackForm"));
  const int index = fControl ? fControl->GetIndex() : 0;
  if (IInstanceServices* services = GuiServices(instance)) {
    // Every playlist index has its own section, so index 2 reads "ControlBar2". The options must
    // be known before the layout is made, because they decide the bar's side and which buttons are
    // shown.
    const Ref<IConfigValues> values =
        services->GetConfig()->ReadSectionValues(ccGUI, QStringLiteral("ControlBar%1").arg(index));
    fControlBarOptions = TControlBarOptions::FromBits(ConfigSectionToSetValue(
        TEnum<TControlBarOption>::Info(), values, kDefaultControlBarOptions.Bits(), {}, {}, ~0u));
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  pnlControlBar = new QWidget(this);
  pnlControlBar->setObjectName(QStringLiteral("pnlControlBar"));
  pnlControlBar->setFixedHeight(36);
  pnlControlBar->setContentsMargins(1, 3, 1, 3);
  // The bars clip their buttons in a narrow window rather than widen it: the main form's layout
  // gives each playlist its share of the width.
  pnlControlBar->setMinimumWidth(1);
  pnlMain = new QWidget(this);
  pnlMain->setObjectName(QStringLiteral("pnlMain"));
  auto* mainLayout = new QVBoxLayout(pnlMain);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->setSpacing(0);
  // The order of adding decides whether the bar is above or below the playlist. Only pnlMain has a
  // stretch factor, so it takes all the spare height while the bar keeps its fixed one.
  if (fControlBarOptions.Contains(cboBottom)) {
    layout->addWidget(pnlMain, 1);
    layout->addWidget(pnlControlBar);
  } else {
    layout->addWidget(pnlControlBar);
    layout->addWidget(pnlMain, 1);
  }

  // Both builders read fControlBarOptions, and BuildEditBar also needs pnlMain as parent. They run
  // before the selection signal is connected because SelectionChanged uses the buttons of both
  // bars.
  BuildControlBar();
  BuildEditBar();
  mainLayout->addWidget(pnlEditBar);
  // Stays hidden until ShowEditBar shows it together with the edit bar.
  pnlWaveform = new QWidget(pnlMain);
  pnlWaveform->setObjectName(QStringLiteral("pnlWaveform"));
  pnlWaveform->setFixedHeight(100);
  pnlWaveform->hide();
  mainLayout->addWidget(pnlWaveform);

  fTreeView = new TPlaybackTreeView(this, instance, fPlaybackControl);
  fTreeView->setObjectName(QStringLiteral("tvPlaylist"));
  // A stacked pair of playlist windows with their control bars must still fit a small screen: the
  // view may shrink to a row or two and scroll.
  fTreeView->setMinimumHeight(24);
  mainLayout->addWidget(fTreeView, 1);
  QObject::connect(fTreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                   [this] { SelectionChanged(); });
  fTreeView->OnOptionsChange = [this] { UpdateControlBar(); };
  // Passes the view's request on with this form as the sender. OnMixEditor is read when the
  // request comes, so the owner may set it after construction.
  fTreeView->OnMixEditor = [this](QObject*, Ref<IPlaylist> items, bool zoom) {
    if (OnMixEditor) OnMixEditor(this, std::move(items), zoom);
  };

  auto* waveformLayout = new QVBoxLayout(pnlWaveform);
  waveformLayout->setContentsMargins(2, 2, 2, 2);
  fWaveformDisplay = new TWaveformDisplay(pnlWaveform, instance);
  fWaveformDisplay->setObjectName(QStringLiteral("WaveformDisplay"));
  waveformLayout->addWidget(fWaveformDisplay);

  // The skins: the playlist's own section, then the common one, which wins where both speak.
  const QStringList sections{QStringLiteral("PlaylistToolbar%1").arg(index),
                             QStringLiteral("PlaylistToolbar")};
  if (IInstanceServices* services = GuiServices(instance)) {
    IConfiguration& config = *services->GetConfig();
    // Must follow BuildControlBar, which sets the built-in colours: loading the skin first would
    // let those colours overwrite configured ones.
    fControlBar->LoadSkin(config, SkinCategory(), sections);
    // Each button loads the common "Button" values first and those under its own key second, so
    // the more specific ones are applied last. The skins dereferenced here are created by
    // makeButton in BuildEditBar.
    for (int b = 0; b <= ebbEditMoveDown; ++b) {
      fEditBarButtonSkin[b]->LoadSkin(config, SkinCategory(), sections, QStringLiteral("Button"));
      fEditBarButtonSkin[b]->LoadSkin(
          config, SkinCategory(), sections,
          TEnum<TEditBarButton>::ToKey(TEditBarButton(b)) + QStringLiteral("Button"));
    }
  }

  timTimer = new QTimer(this);
  timTimer->setObjectName(QStringLiteral("timTimer"));
  timTimer->setInterval(kPlaybackFormTimerMs);
  QObject::connect(timTimer, &QTimer::timeout, this, [this] { TimerTick(); });
  timTimer->start();

  // Observation begins before the first refresh below, so a change between the two still reaches
  // the form as a message. The destructor ends it with the same object.
  if (MessageQueue())
    MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(fPlaybackControl));
  UpdateControlBar();
  UpdateDurationButton();
  UpdateEventButton();
  SetEditItem(nullptr, nullptr, nullptr);
}

// The timer and the observation stop first, so that neither calls into a form that is being taken
// apart. The edit bar's skins are members and die before the child buttons, which Qt deletes only
// in the base destructor; hence the buttons must drop their skin pointers here.
TPlaybackForm::~TPlaybackForm() {
  timTimer->stop();
  if (MessageQueue())
    MessageQueue()->EndObserve(std::dynamic_pointer_cast<IObservable>(fPlaybackControl));
  // The buttons paint with the skins: take the skins away before they go.
  for (TALGraphicButton* button : fEditBarButtons) button->SetSkin(nullptr);
  // Released by hand while pnlControlBar, the panel it was built on, still exists.
  fControlBar.reset();
}

// Switches the control bar and the tree view between full and compact. The early return is needed
// for more than speed: a second call with true would store the compact height as the full one, and
// the bar could not grow back.
void TPlaybackForm::SetCompact(bool value) {
  if (fCompact == value) return;
  fCompact = value;
  // The bar's buttons carry 22-pixel images: 28 pixels still hold them with a small margin.
  constexpr int kCompactBarHeight = 28;
  if (fCompact) {
    // setFixedHeight sets minimum and maximum alike, so the maximum is the current fixed height. A
    // bar of 36 goes to 28 and later back to 36; a bar already lower than 28 keeps its height.
    fFullControlBarHeight = pnlControlBar->maximumHeight();
    pnlControlBar->setFixedHeight(std::min(fFullControlBarHeight, kCompactBarHeight));
    pnlControlBar->setContentsMargins(1, 1, 1, 1);
  } else {
    pnlControlBar->setFixedHeight(fFullControlBarHeight);
    pnlControlBar->setContentsMargins(1, 3, 1, 3);
  }
  fTreeView->SetCompact(fCompact);
}

// Sets what depends only on the options: colours, and the visibility of the event, end time and
// move buttons. The visibility of the automation buttons also depends on the playback control and
// is left to UpdateControlBar.
void TPlaybackForm::BuildControlBar() {
  const TToolbarAttributes toolbar{.ImagePrefix = QStringLiteral("controlbar"),
                                   .ImageSize = 22,
                                   .DefaultWidth = 40,
                                   .FontSize = 14};
  fControlBar = std::make_unique<TALButtonToolbarController>(
      pnlControlBar, TEnum<TControlBarButton2>::Info(), toolbar, ControlBarMembers());
  fControlBar->OnClick = [this](int button, Qt::KeyboardModifiers modifiers) {
    ControlBarButtonClick(button, modifiers);
  };
  // Red stands for automation and green for assist. The combined button is active during
  // automation, so it needs both colours; the separate buttons each light up in their own mode and
  // need only the active one.
  fControlBar->GetSkin(cbbAssistAuto).SetColor(bsActive, RGBToColor(231, 76, 60));
  fControlBar->GetSkin(cbbAssistAuto).SetColor(bsInactive, RGBToColor(46, 204, 113));
  fControlBar->GetSkin(cbbAuto).SetColor(bsActive, RGBToColor(231, 76, 60));
  fControlBar->GetSkin(cbbAssist).SetColor(bsActive, RGBToColor(46, 204, 113));
  fControlBar->GetSkin(cbbEvent).SetColor(bsInactive, RGBToColor(241, 196, 15));
  fControlBar->SetVisible(cbbEvent, fControlBarOptions.Contains(cboShowEvents));
  fControlBar->SetVisible(cbbEndTime, fControlBarOptions.Contains(cboShowDuration));
  fControlBar->SetVisible(cbbMoveUp, fControlBarOptions.Contains(cboUpDownButtons));
  fControlBar->SetVisible(cbbMoveDown, fControlBarOptions.Contains(cboUpDownButtons));
  pnlControlBar->setVisible(fControlBarOptions.Contains(cboVisible));
}

// Widgets appear from left to right in the order they are added to the layout. The fields start
// without an item; the constructor's last call, SetEditItem with nulls, disables them.
void TPlaybackForm::BuildEditBar() {
  pnlEditBar = new QWidget(pnlMain);
  pnlEditBar->setObjectName(QStringLiteral("pnlEditBar"));
  pnlEditBar->setFixedHeight(36);
  pnlEditBar->setMinimumWidth(1);
  pnlEditBar->hide();
  QFont editFont(QStringLiteral("Tahoma"));
  editFont.setPixelSize(19);
  auto* bar = new QHBoxLayout(pnlEditBar);
  bar->setContentsMargins(2, 3, 2, 3);
  bar->setSpacing(2);
  // The form owns the skin through fEditBarButtonSkin and the button gets only a bare pointer, so
  // the skin must outlive the button's use of it. The array entry must be set before any refresh,
  // because other methods use it unchecked.
  const auto makeButton = [&](TEditBarButton which, const QString& hint, int width) {
    auto* button = new TALGraphicButton(pnlEditBar);
    button->setObjectName(QStringLiteral("btn") + TEnum<TEditBarButton>::ToKey(which));
    button->SetHint(hint);
    button->setFixedWidth(width);
    fEditBarButtonSkin[which] = std::make_unique<TALButtonSkin>();
    button->SetSkin(fEditBarButtonSkin[which].get());
    fEditBarButtons[which] = button;
    return button;
  };
  // The event filter installed here gives the fields their Escape key, and the comment box its
  // commit on Enter and on loss of focus.
  const auto edit = [&](QWidget* w, const char* name, const QString& hint) {
    w->setObjectName(QLatin1String(name));
    w->setToolTip(hint);
    w->setFont(editFont);
    w->installEventFilter(this);
  };
  // Indexed by the TTiming value, with picture names made from the lower-case enum key. Loaded
  // once, so that UpdateEditBar need not go to the image store for every selection.
  for (int t = 0; t <= timExcluded; ++t)
    fTimingGlyphs[t] = PlaybackFormImage(
        QStringLiteral("timing_") + TEnum<TTiming>::ToKey(TTiming(t)).toLower(), 22, false);

  TALGraphicButton* timing = makeButton(ebbEditTiming, Tr("Timing"), 50);
  timing->OnClick = [this] { ShowTimingMenu(); };
  bar->addWidget(timing);
  dtpEditFixTime = new QTimeEdit(pnlEditBar);
  edit(dtpEditFixTime, "dtpEditFixTime", Tr("Fixed time"));
  dtpEditFixTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  dtpEditFixTime->setFixedWidth(140);
  // Qt raises editingFinished on Enter and on loss of focus, so the commit may run without any
  // change; it compares before it writes.
  QObject::connect(dtpEditFixTime, &QTimeEdit::editingFinished, this, [this] { CommitFixTime(); });
  bar->addWidget(dtpEditFixTime);
  TALGraphicButton* hourly = makeButton(ebbEditHourlyFixTime, Tr("Hourly fixed time"), 36);
  hourly->SetImages(PlaybackFormImage(QStringLiteral("velora__24__button_loop"), 16, false),
                    PlaybackFormImage(QStringLiteral("velora__24__button_loop"), 16, true));
  // The active state is read from the item at paint time. A plain update() is therefore enough to
  // show a changed option.
  hourly->OnBeforePaint = [this, hourly] {
    hourly->SetActive(fEditItem && fEditItem->GetOptions().Contains(pioHourlyFixTime));
  };
  hourly->OnClick = [this] {
    if (!fEditItem) return;
    // The set is changed as a copy and written back whole, so the item's other options stay as
    // they were.
    TPlaylistItemOptions options = fEditItem->GetOptions();
    if (options.Contains(pioHourlyFixTime))
      options.Exclude(pioHourlyFixTime);
    else
      options.Include(pioHourlyFixTime);
    fEditItem->SetOptions(options);
    fEditBarButtons[ebbEditHourlyFixTime]->update();
  };
  bar->addWidget(hourly);
  memEditComment = new QPlainTextEdit(pnlEditBar);
  edit(memEditComment, "memEditComment", Tr("Comment/Description"));
  memEditComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memEditComment->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  bar->addWidget(memEditComment, 1);
  dtpEditDuration = new QTimeEdit(pnlEditBar);
  edit(dtpEditDuration, "dtpEditDuration", QString());
  dtpEditDuration->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  dtpEditDuration->setFixedWidth(106);
  QObject::connect(dtpEditDuration, &QTimeEdit::editingFinished, this,
                   [this] { CommitDuration(); });
  bar->addWidget(dtpEditDuration);
  edEditEndType = new QLineEdit(pnlEditBar);
  edit(edEditEndType, "edEditEndType", Tr("End Type"));
  edEditEndType->setFixedWidth(56);
  QObject::connect(edEditEndType, &QLineEdit::editingFinished, this, [this] { CommitEndType(); });
  bar->addWidget(edEditEndType);
  TALGraphicButton* up = makeButton(ebbEditMoveUp, Tr("Move item up"), 50);
  up->SetImages(PlaybackFormImage(QStringLiteral("velora__24__tool_moveup"), 16, false),
                PlaybackFormImage(QStringLiteral("velora__24__tool_moveup"), 16, true));
  up->OnClick = [this] { MoveItem(true); };
  bar->addWidget(up);
  TALGraphicButton* down = makeButton(ebbEditMoveDown, Tr("Move item down"), 50);
  down->SetImages(PlaybackFormImage(QStringLiteral("velora__24__tool_movedown"), 16, false),
                  PlaybackFormImage(QStringLiteral("velora__24__tool_movedown"), 16, true));
  down->OnClick = [this] { MoveItem(false); };
  bar->addWidget(down);
  // With the move buttons in the control bar, the edit bar has none.
  up->setVisible(!fControlBarOptions.Contains(cboUpDownButtons));
  down->setVisible(!fControlBarOptions.Contains(cboUpDownButtons));

  mnuEditTiming = new QMenu(this);
  mnuEditTiming->setObjectName(QStringLiteral("mnuEditTiming"));
  // Each action carries its timing value as data, which ShowTimingMenu compares with the item's
  // timing to place the check mark.
  for (int t = 0; t <= timExcluded; ++t) {
    QAction* action = mnuEditTiming->addAction(
        PlaybackFormImage(QStringLiteral("timing_") + TEnum<TTiming>::ToKey(TTiming(t)).toLower(),
                          16, false),
        TEnum<TTiming>::ToCaption(TTiming(t)));
    action->setCheckable(true);
    action->setData(t);
    // Uses the item being edited when the action is triggered, not the one for which the menu was
    // opened; with no item left, the choice is dropped.
    QObject::connect(action, &QAction::triggered, this, [this, t] {
      if (fEditItem) fEditItem->SetTiming(TTiming(t));
    });
  }
}

// True only when the list is this window's playlist itself, compared by identity. Null and any
// other list, such as one nested in the playlist, give false, which locks the timing and fixed
// time controls.
bool TPlaybackForm::IsOwnPlaylist(const Ref<IBaseList>& list) const {
  return list && SameObject<IInterface>(list, fPlaybackControl);
}

// Brings the automation buttons in line with the playback control. When automation is allowed,
// either the combined button or the separate pair is shown, never both; when it is not allowed, or
// fControl is null, none of the three is shown.
void TPlaybackForm::UpdateControlBar() {
  const bool allowed = fControl && fControl->GetOptions().Contains(plcoAllowAutomation);
  const bool automation = fPlaybackControl->GetAutomation();
  const bool playing = fControl && fControl->GetAutomationPlaying();
  const bool separate = fControlBarOptions.Contains(cboSeparateAutomationButtons);
  fControlBar->SetVisible(cbbAssistAuto, allowed && !separate);
  fControlBar->SetVisible(cbbAssist, allowed && separate);
  fControlBar->SetVisible(cbbAuto, allowed && separate);
  fControlBar->SetVisible(cbbStop, automation);
  fControlBar->SetVisible(cbbPlay, automation);
  // During automation the button is always there; in assist mode it appears only by option.
  fControlBar->SetVisible(cbbNext, automation || fControlBarOptions.Contains(cboAssistNextButton));
  fControlBar->GetButton(cbbAssistAuto)
      ->SetCaption(automation ? QStringLiteral("AUTO") : QStringLiteral("ASSIST"));
  fControlBar->SetActive(cbbAssist, !automation);
  fControlBar->SetActive(cbbAssistAuto, automation);
  UpdateAutomationFlash();
  fControlBar->SetActive(cbbStop, !playing);
  fControlBar->SetActive(cbbPlay, playing);
  fControlBar->SetActive(cbbAutoFloat, fControl && fControl->GetOptions().Contains(plcoAutoFloat));
  // isVisibleTo ignores whether the form itself is on screen. isVisible would report the bar as
  // closed while the whole window is hidden.
  fControlBar->SetActive(cbbEditBar, pnlEditBar->isVisibleTo(this));
}

// Off without automation, and steady on unless both flashing and playing apply. When flashing,
// even phases are lit: at 1200 ms, 1200 / 500 is 2 and the button is lit; at 1700 ms it is 3 and
// the button is dark.
bool AutomationButtonLit(bool automation, bool flash, bool playing, int64_t tickMs) {
  if (!automation) return false;
  if (!flash || !playing) return true;
  return (tickMs / kPlaybackFormTimerMs) % 2 == 0;
}

// The phase comes from the clock and not from a counter, so extra calls from UpdateControlBar do
// not disturb the rhythm.
void TPlaybackForm::UpdateAutomationFlash() {
  fControlBar->SetActive(cbbAuto,
                         AutomationButtonLit(fPlaybackControl->GetAutomation(),
                                             fControlBarOptions.Contains(cboAutomationFlash),
                                             fControl && fControl->GetAutomationPlaying(),
                                             Clock::Current().MonotonicMs()));
}

// Builds caption and hint for the display chosen by clicking the button. An end time of -1 means
// unknown and gives dashes in place of a time; the total duration has no such case.
void TPlaybackForm::UpdateDurationButton() {
  TALGraphicButton* button = fControlBar->GetButton(cbbEndTime);
  const TDateTime endTime = fPlaybackControl->GetEndTime();
  const int remaining = fPlaybackControl->GetRemainingCount();
  QString caption, hint;
  switch (fDurationButtonType) {
    case dbtEndTime:
      if (endTime != -1) {
        const QString end = FormatDateTimeEx(UserFormatSettings().LongTimeFormat, endTime);
        caption = QStringLiteral("%1 / %2").arg(remaining).arg(end);
        hint = FillS(Tr("%d items remaining, playing until %s"), {QString::number(remaining), end});
      } else {
        caption = QStringLiteral("%1 / --:--:--").arg(remaining);
        hint = FillS(Tr("%d items remaining, end of playback unknown"), {QString::number(remaining)});
      }
      break;
    case dbtRemainingTime:
      if (endTime != -1) {
        // Times are in days, so the difference is multiplied by 86400 to give seconds: 1/48 of a
        // day is 1800 seconds. Without instance services it stays 0.
        double left = 0;
        if (IInstanceServices* services = GuiServices(Instance()))
          left = (endTime - services->FakeNow()) * 86400.0;
        // Once the end time has passed the difference is negative, and the display stops at zero.
        const QString text =
            FormatTimeValue(QStringLiteral("hh:nn:ss"), false, std::max(0.0, left));
        caption = QStringLiteral("%1 / %2").arg(remaining).arg(text);
        hint = FillS(Tr("%d items remaining, remaining duration %s"), {QString::number(remaining), text});
      } else {
        caption = QStringLiteral("%1 / --:--:--").arg(remaining);
        hint = FillS(Tr("%d items remaining, remaining duration unknown"), {QString::number(remaining)});
      }
      break;
    case dbtTotalTime: {
      // Counts all items of the playlist, where the other two displays count only the remaining
      // ones.
      const int count = fPlaybackControl->GetCount();
      const QString text = FormatTimeValue(QStringLiteral("hh:nn:ss"), false,
                                           fPlaybackControl->GetEffectiveDuration());
      caption = QStringLiteral("%1 / %2").arg(count).arg(text);
      hint = FillS(Tr("%d items, total duration %s"), {QString::number(count), text});
      break;
    }
  }
  button->SetCaption(caption);
  button->SetHint(hint);
  button->update();
}

// The dashes remain when there is no event list or no next event.
void TPlaybackForm::UpdateEventButton() {
  QString caption = QStringLiteral("E  --:--:--");
  if (Ref<IEventList> events = fPOInstance ? fPOInstance->GetEventList() : nullptr) {
    if (Ref<IEventListItem> next = events->GetNextItem())
      caption = QStringLiteral("E  ") +
                FormatDateTimeEx(UserFormatSettings().LongTimeFormat, next->GetNextExecution());
  }
  fControlBar->GetButton(cbbEvent)->SetCaption(caption);
}

// These three change as time passes, even when no message arrives: the flash phase, the remaining
// time and the next event.
void TPlaybackForm::TimerTick() {
  UpdateAutomationFlash();
  UpdateDurationButton();
  UpdateEventButton();
}

// Carries out a control bar click. The automation cases do not redraw the bar themselves; it is
// brought up to date by UpdateControlBar when a PLAYLIST_CHANGE message arrives.
void TPlaybackForm::ControlBarButtonClick(int button, Qt::KeyboardModifiers modifiers) {
  switch (TControlBarButton2(button)) {
    case cbbAssistAuto:
      fPlaybackControl->SetAutomation(!fPlaybackControl->GetAutomation());
      break;
    case cbbAssist:
      fPlaybackControl->SetAutomation(false);
      break;
    case cbbAuto:
      fPlaybackControl->SetAutomation(true);
      break;
    case cbbStop:
      fPlaybackControl->AutomationStop();
      break;
    case cbbPlay:
      fPlaybackControl->AutomationPlay();
      break;
    case cbbNext: {
      // Shift forces the step, which needs fControl; without it the ordinary step is taken.
      const auto next = [&] {
        if (modifiers.testFlag(Qt::ShiftModifier) && fControl)
          fControl->AutomationForceNext();
        else
          fPlaybackControl->AutomationNext();
      };
      // During automation this is a plain step. In assist mode the option decides between a step
      // with automation switched on briefly and the separate AssistNext.
      if (fPlaybackControl->GetAutomation()) {
        next();
      } else if (fControlBarOptions.Contains(cboAssistNextButtonAutomation)) {
        // The automation is on only for this one step, whatever the step does.
        fPlaybackControl->SetAutomation(true);
        // The destructor switches automation off at the end of this branch, also when the step
        // throws.
        struct TAutomationOff {
          IPlaybackControl& control;
          ~TAutomationOff() { control.SetAutomation(false); }
        } off{*fPlaybackControl};
        next();
      } else if (fControl) {
        fControl->AssistNext();
      }
      break;
    }
    case cbbEvent: {
      Ref<IEventList> events = fPOInstance ? fPOInstance->GetEventList() : nullptr;
      if (!events) break;
      {
        // The inner block ends the dialog's life before the event button is refreshed. The guard
        // below is declared after the form, so it is destroyed first: the events are saved while
        // the form still exists, however ShowModal ends.
        TEditEventListForm form(this, events, Instance());
        form.setWindowFlag(Qt::Window);
        struct TSaveEvents {
          IPlayoutInstance& instance;
          ~TSaveEvents() { instance.SaveEventList(); }
        } save{*fPOInstance};
        form.ShowModal();
      }
      UpdateEventButton();
      break;
    }
    case cbbEndTime:
      // Moves to the next display and wraps from dbtTotalTime to the value 0. The wrap relies on
      // dbtTotalTime being the highest value.
      fDurationButtonType =
          TDurationButtonType((int(fDurationButtonType) + 1) % (int(dbtTotalTime) + 1));
      UpdateDurationButton();
      break;
    case cbbAutoFloat:
      if (fControl) {
        TPlaybackControlOptions options = fControl->GetOptions();
        if (options.Contains(plcoAutoFloat))
          options.Exclude(plcoAutoFloat);
        else
          options.Include(plcoAutoFloat);
        fControl->SetOptions(options);
        UpdateControlBar();
      }
      break;
    case cbbEditBar:
      ShowEditBar(!pnlEditBar->isVisibleTo(this));
      break;
    case cbbMoveUp:
      MoveItem(true);
      break;
    case cbbMoveDown:
      MoveItem(false);
      break;
  }
}

// Visibility is set before SelectionChanged because that method reads it: opening the bar loads
// the selected item, and closing it clears the edit item and the waveform's item.
void TPlaybackForm::ShowEditBar(bool visible) {
  pnlEditBar->setVisible(visible);
  pnlWaveform->setVisible(visible);
  fControlBar->SetActive(cbbEditBar, visible);
  SelectionChanged();
}

// Takes the selection over into the move item and the edit item. Only a single item with a known
// parent list counts; an empty or multiple selection clears both.
void TPlaybackForm::SelectionChanged() {
  Ref<IPlaylist> selection = fTreeView->GetSelection();
  Ref<IBaseList> parent = fTreeView->GetSelectionParent();
  const bool one = selection && selection->GetCount() == 1 && parent;
  if (one) {
    fMoveItem = selection->GetItem(0);
    fMoveItemParent = parent;
    // In a list of three, index 0 can only go down, index 2 only up, and -1, an item no longer in
    // the list, cannot move at all.
    const int index = parent->IndexOf(fMoveItem);
    fControlBar->SetEnabled(cbbMoveUp, index > 0);
    fControlBar->SetEnabled(cbbMoveDown, index >= 0 && index < parent->GetCount() - 1);
  } else {
    fMoveItem = nullptr;
    fMoveItemParent = nullptr;
    fControlBar->SetEnabled(cbbMoveUp, false);
    fControlBar->SetEnabled(cbbMoveDown, false);
  }
  if (one && pnlEditBar->isVisibleTo(this)) {
    // SetEditItem returns early when the item is the same as before, so UpdateEditBar is called
    // separately to pick up values changed within that item.
    SetEditItem(fMoveItem, selection->GetMetadata(0), parent);
    UpdateEditBar();
  } else {
    SetEditItem(nullptr, nullptr, nullptr);
  }
}

void TPlaybackForm::SetEditItem(const Ref<IPlaylistItem>& item,
                                const Ref<IPlaylistItemMetadata>& metadata,
                                const Ref<IBaseList>& parent) {
  // The first call (at creation) always runs: it puts the empty bar in its disabled state.
  if (fEditBarReady && SameObject(item, fEditItem) && SameObject(metadata, fEditMetadata) &&
      SameObject(parent, fEditItemParent))
    return;
  fEditBarReady = true;
  fEditItem = item;
  fEditMetadata = metadata;
  fEditItemParent = parent;
  // Passed on even when null, so the waveform does not keep the previous item.
  fWaveformDisplay->SetItem(item);
  if (item && metadata) {
    const int index = parent ? parent->IndexOf(item) : -1;
    // Timing can be set only for items directly in this playlist. The fixed time controls are not
    // enabled here, because they also depend on the timing itself; UpdateEditBar decides on them.
    fEditBarButtons[ebbEditTiming]->setEnabled(IsOwnPlaylist(parent));
    memEditComment->setEnabled(true);
    edEditEndType->setEnabled(true);
    dtpEditDuration->setEnabled(item->GetCapabilities().Contains(picEditDuration));
    fEditBarButtons[ebbEditMoveUp]->setEnabled(index > 0);
    fEditBarButtons[ebbEditMoveDown]->setEnabled(index >= 0 && index < parent->GetCount() - 1);
  } else {
    for (TALGraphicButton* button : fEditBarButtons) button->setEnabled(false);
    // When the item is null, fEditItem is already cleared by now, so a field that loses focus
    // through being disabled finds nothing to commit.
    for (QWidget* field : std::initializer_list<QWidget*>{dtpEditFixTime, memEditComment,
                                                          dtpEditDuration, edEditEndType})
      field->setEnabled(false);
    fEditBarButtons[ebbEditTiming]->SetGlyph(QIcon());
    fEditBarButtons[ebbEditTiming]->SetImages(QIcon(), QIcon());
    dtpEditFixTime->setTime(QTime(0, 0));
    memEditComment->setPlainText(QString());
    dtpEditDuration->setTime(QTime(0, 0));
    edEditEndType->clear();
  }
  fEditBarButtons[ebbEditMoveUp]->update();
  fEditBarButtons[ebbEditMoveDown]->update();
}

// Shows the item's current values without replacing it as the edit item. It also runs for messages
// about the item, possibly while the operator is typing.
void TPlaybackForm::UpdateEditBar() {
  if (!fEditItem) return;
  const TTiming timing = fEditItem->GetTiming();
  // The range check protects the array index; a timing outside it shows no glyph.
  const QIcon glyph = timing >= 0 && timing <= timExcluded ? fTimingGlyphs[timing] : QIcon();
  fEditBarButtons[ebbEditTiming]->SetImages(glyph, glyph);
  fEditBarButtons[ebbEditTiming]->SetGlyph(glyph);
  // A fixed time applies only to hard or soft timing, and only for items directly in this
  // playlist.
  const bool fixed = IsOwnPlaylist(fEditItemParent) && (timing == timHard || timing == timSoft);
  dtpEditFixTime->setEnabled(fixed);
  fEditBarButtons[ebbEditHourlyFixTime]->setEnabled(fixed);
  // A field that holds an edit not yet ended keeps it; the others show the item.
  const auto idle = [](QWidget* field) { return !field->hasFocus(); };
  if (idle(dtpEditFixTime)) dtpEditFixTime->setTime(TimeOfDay(fEditItem->GetFixTime()));
  if (idle(memEditComment)) memEditComment->setPlainText(fEditItem->GetComment());
  // The duration is in seconds while TimeOfDay takes days: 90 seconds divided by 86400 shows as
  // 00:01:30. Whole days drop out of the display.
  if (idle(dtpEditDuration))
    dtpEditDuration->setTime(TimeOfDay(fEditItem->GetDuration() / 86400.0));
  if (idle(edEditEndType)) edEditEndType->setText(fEditItem->GetEndType());
  fEditBarButtons[ebbEditHourlyFixTime]->update();
  fEditBarButtons[ebbEditMoveUp]->update();
  fEditBarButtons[ebbEditMoveDown]->update();
}

void TPlaybackForm::ShowTimingMenu() {
  if (!fEditItem) return;
  const TTiming timing = fEditItem->GetTiming();
  // The check marks are set anew at each opening, which also undoes the toggle Qt makes on a
  // checkable action when it is clicked.
  for (QAction* action : mnuEditTiming->actions())
    action->setChecked(action->data().toInt() == int(timing));
  TALGraphicButton* button = fEditBarButtons[ebbEditTiming];
  mnuEditTiming->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void TPlaybackForm::CommitFixTime() {
  if (!fEditItem || !dtpEditFixTime->isEnabled()) return;
  // The result is a time of day without a date: 06:00 is 21600000 ms, or 0.25.
  const TDateTime value = dtpEditFixTime->time().msecsSinceStartOfDay() / 86400000.0;
  // Compares only times of day, so a stored value that also has a whole-day part is left alone as
  // long as the shown time is the same.
  if (TimeOfDay(fEditItem->GetFixTime()) != dtpEditFixTime->time()) fEditItem->SetFixTime(value);
}

// May run twice for one edit, on Enter and again when the box loses focus; the comparison keeps an
// unchanged text from being written to the item again.
void TPlaybackForm::CommitComment() {
  if (!fEditItem || !memEditComment->isEnabled()) return;
  const QString text = memEditComment->toPlainText();
  if (text != fEditItem->GetComment()) fEditItem->SetComment(text);
}

void TPlaybackForm::CommitEndType() {
  if (!fEditItem || !edEditEndType->isEnabled()) return;
  const QString text = edEditEndType->text();
  if (text != fEditItem->GetEndType()) fEditItem->SetEndType(text);
}

void TPlaybackForm::CommitDuration() {
  if (!fEditItem || !dtpEditDuration->isEnabled()) return;
  // The item takes seconds, not days: 01:30:00 is 5400000 ms, or 5400 seconds.
  const TTimeValue seconds = dtpEditDuration->time().msecsSinceStartOfDay() / 1000.0;
  if (TimeOfDay(fEditItem->GetDuration() / 86400.0) != dtpEditDuration->time())
    fEditItem->SetDuration(seconds);
}

// Drops an unfinished edit by showing the item's value again. Unlike UpdateEditBar it ignores the
// focus, since the field being restored is the one in use.
void TPlaybackForm::RestoreEditField(QWidget* field) {
  if (!fEditItem) return;
  if (field == dtpEditFixTime) dtpEditFixTime->setTime(TimeOfDay(fEditItem->GetFixTime()));
  if (field == memEditComment) memEditComment->setPlainText(fEditItem->GetComment());
  if (field == dtpEditDuration)
    dtpEditDuration->setTime(TimeOfDay(fEditItem->GetDuration() / 86400.0));
  if (field == edEditEndType) edEditEndType->setText(fEditItem->GetEndType());
}

// Returning true consumes the key, so Escape goes no further and Enter adds no line break to the
// comment. The loss of focus is only observed: it still goes on to the base class and the box
// itself.
bool TPlaybackForm::eventFilter(QObject* watched, QEvent* event) {
  QWidget* field = qobject_cast<QWidget*>(watched);
  const bool isField = field && (field == dtpEditFixTime || field == memEditComment ||
                                 field == dtpEditDuration || field == edEditEndType);
  if (isField && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape) {
      RestoreEditField(field);
      return true;
    }
    // The comment box ends its edit on Enter too; the others report Enter themselves.
    if (field == memEditComment && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
      CommitComment();
      return true;
    }
  } else if (isField && field == memEditComment && event->type() == QEvent::FocusOut) {
    CommitComment();
  }
  return TBaseInstanceForm::eventFilter(watched, event);
}

// Moves the item one place within its parent list. The buttons' state is not relied on: the
// position is looked up again, and at either end, or when the item has left the list, nothing
// happens.
void TPlaybackForm::MoveItem(bool up) {
  if (!fMoveItem || !fMoveItemParent) return;
  bool moved = false;
  {
    auto update = std::dynamic_pointer_cast<IUpdateObject>(fMoveItemParent);
    if (update) update->BeginUpdate();
    // Pairs EndUpdate with BeginUpdate however the block is left. The bare pointer is valid
    // because update is declared earlier and so outlives the guard; it is null for a list without
    // IUpdateObject.
    struct TEnd {
      IUpdateObject* object;
      ~TEnd() {
        if (object) object->EndUpdate();
      }
    } end{update.get()};
    const int index = fMoveItemParent->IndexOf(fMoveItem);
    if (up && index > 0) {
      fMoveItemParent->Move(index, index - 1);
      moved = true;
    } else if (!up && index >= 0 && index < fMoveItemParent->GetCount() - 1) {
      fMoveItemParent->Move(index, index + 1);
      moved = true;
    }
  }
  if (!moved) return;
  // Runs after the block above has closed the list's update, and before the node is looked up, so
  // that the scroll goes to the item's new place.
  fTreeView->ForceUpdate();
  if (TPlaylistNode* node = fTreeView->NodeOfItem(fMoveItem))
    fTreeView->scrollTo(fTreeView->Model().IndexOf(node), QAbstractItemView::EnsureVisible);
  // Sets the control bar's move buttons for the new position: an item that has just reached index
  // 0 can no longer go up.
  SelectionChanged();
}

// A change of the playlist refreshes the bars and the selection state. A change of one item or its
// metadata matters only to the edit bar, and only if it concerns the item being edited.
void TPlaybackForm::HandleMessage(const Ref<IBaseMessage>& message) {
  const QString type = message->GetMessageType();
  if (type == QLatin1String("PLAYLIST_CHANGE")) {
    for (TALGraphicButton* button : fEditBarButtons) button->update();
    UpdateControlBar();
    UpdateDurationButton();
    SelectionChanged();
  } else if (type == QLatin1String("PLAYLIST_ITEMCHANGE") ||
             type == QLatin1String("PLAYLIST_METADATACHANGE")) {
    if (!fEditItem || message->GetDataCount() == 0) return;
    // The first data value of these messages is the id of the changed object.
    if (TObjectID(message->GetData(0).toLongLong()) == PlaybackFormObjectID(fEditItem))
      UpdateEditBar();
  }
}

}  // namespace velora
