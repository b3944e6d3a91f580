/*
 * Builds the voice-track recorder's window and connects it to a TVTRecorder, which holds the
 * players, the recording and the takes. Clicks and fader moves go down as ExecuteAction and
 * SetVolume; changes come back through the recorder's hooks, which are set before Open() is
 * called. A 100 ms timer refreshes times and progress bars by reading the recorder's getters, and
 * a second one drives EnvelopeTick(). Finished takes become rows of a list, and the current row
 * decides what EDIT and SAVE work on. SAVE, CANCEL, Escape and the close box end in Finish(), and
 * the destructor then shuts the recorder down before the controls go.
 */
#include "editors/vt/vt_recorder_form.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "application/audio_device.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "editors/item/mix_editor_form.h"
#include "editors/item/multi_item_editor.h"
#include "editors/vt/vt_live_waveform.h"
#include "editors/vt/vt_module.h"
#include "editors/waveform/waveform_display.h"
#include "engine/record_device.h"
#include "framework/exception.h"
#include "framework/system_helpers.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "gui/graphic_button.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_instance.h"
#include "gui/gui_layout.h"
#include "gui/peak_meter.h"
#include "gui/png_image_store.h"
#include "model/item_helpers.h"
#include "model/level_info.h"
#include "model/playlist.h"

namespace velora {

namespace {

// The configuration key shared by the destructor, which saves the window position, and
// FirstShow(), which restores it; both must use the same text.
const QString kVTRecorderPosition = QStringLiteral("VTRecorder");
const QString kTimeFormat = QStringLiteral("hh:n!n:ss.u");

// The one open recorder window, or null. The constructor sets it and the destructor clears it;
// StartVoiceTracking() refuses a second window while it is set.
TVTRecorderForm* gCurrentRecorder = nullptr;

// The images of the window's 32-pixel list, in list order.
enum TVTImage { viEdit, viPlay, viFadeOut, viStop, viRecord, viCheck, viDelete };
// Indexed by TVTImage, so a new picture must take the same place in the enum and in this list; a
// mismatch still compiles but puts the wrong glyph on a button.
const QStringList kImages32{QStringLiteral("velora__24__tool_editbar"), QStringLiteral("velora__24__tool_play"),
                            QStringLiteral("button_fadeout"), QStringLiteral("velora__24__tool_stop"),
                            QStringLiteral("velora__24__tool_record"), QStringLiteral("velora__24__tool_ok"),
                            QStringLiteral("velora__24__tool_cancel")};
// The 22-pixel list: clapperboard, audio wave, check mark, delete cross.
enum TVTSmallImage { vsiTake, vsiWave, vsiCheck, vsiDelete };
// Indexed by TVTSmallImage under the same rule: enum and list must keep the same order.
const QStringList kImages22{QStringLiteral("itemtype_voice"), QStringLiteral("velora__24__tool_waveform"),
                            QStringLiteral("velora__24__tool_ok"), QStringLiteral("velora__24__tool_cancel")};

// Fetches one picture in its normal or its grayed form; buttons ask for both and hand them to
// SetImages() as a pair.
QIcon StoreIcon(const QString& name, int size, bool grayed) {
  try {
    return QIcon(QPixmap::fromImage(PNGStore().GetPNG(name, size, grayed, true)));
  } catch (const std::exception&) {
    return {};  // a missing picture leaves the button without a glyph
  }
}

// A box painted by a callback (the progress bars).
class TPaintBox : public QWidget {
 public:
  using QWidget::QWidget;
  // May stay empty, in which case nothing is painted. The callback receives the box itself, so it
  // can open a QPainter on it while the paint event is running.
  std::function<void(QWidget*)> OnPaint;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (OnPaint) OnPaint(this);
  }
};

QLabel* BigLabel(QWidget* parent, const QString& name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(32);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

const TClassInfo& TVTRecorderForm::ClassInfo() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid.
  static const TClassInfo info = TClassInfo::Make<TVTRecorderForm, TBaseInstanceForm>(
      {ClassIDAttribute(QStringLiteral("VTRecorder")), ClassDescriptionAttribute(QStringLiteral("Voice Track Recorder"))});
  return info;
}

// Null when no recorder window exists; callers must not keep the pointer past the window's life.
TVTRecorderForm* TVTRecorderForm::Current() { return gCurrentRecorder; }

// Creates the window but does not show it. Throws EMessage while another recorder exists, before
// anything is constructed. A window that is not shown modally deletes itself in Finish(), so the
// caller must not delete it again after that.
TVTRecorderForm* StartVoiceTracking(QWidget* owner, const Ref<IInstanceData>& instance, const Ref<IPlaylistItem>& itemA,
                                    const Ref<IPlaylistItem>& itemB) {
  if (TVTRecorderForm::Current())
    throw EMessage(Tr("Voice tracking is already active, please close all dialogs first."));
  return new TVTRecorderForm(owner, instance, itemA, itemB);
}

TVTRecorderForm::TVTRecorderForm(QWidget* owner, Ref<IInstanceData> instance, const Ref<IPlaylistItem>& itemA,
                                 const Ref<IPlaylistItem>& itemB)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()) {
  // Set first, because opening the recorder can raise a message box through OnError. That box runs
  // its own event loop, in which another start could be requested; with the pointer set, that
  // start is refused.
  gCurrentRecorder = this;
  setObjectName(QStringLiteral("VTRecorderForm"));
  setWindowTitle(Tr("Voice Track Recorder"));
  setWindowFlag(Qt::Window);
  QFont tahoma(QStringLiteral("Tahoma"));
  tahoma.setPointSize(8);
  setFont(tahoma);
  // The first size, never larger than the screen (see the strips' scroll area below).
  FitToScreen(this, QSize(784, 606));

  // The module is optional. Without it the recorder runs on default-constructed options and the
  // default progress bar options, and VTStarted() and VTStopped() are not called.
  fModule = FindVTModule(Instance());
  TVTOptions options;
  if (fModule) {
    options = fModule->GetOptions();
    fProgressBarOptions = fModule->GetProgressBarOptions();
  } else {
    fProgressBarOptions = kDefaultVTProgressBarOptions;
  }
  fProgressBarColors.Idle = palette().color(QPalette::Button);
  // The stored colour $003C4CE7: a red.
  fRecordButtonSkin.SetColor(bsActive, RGBToColor(0xE7, 0x4C, 0x3C));

  // Created before the strips but not yet opened. The callbacks installed while building the
  // strips reach it through fRecorder, so it must exist by the time one of them fires.
  fRecorder = std::make_unique<TVTRecorder>(Instance(), itemA, itemB, options);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 0);
  column->setSpacing(4);
  // The strips and the take list scroll where the screen is too low for them (a large scale
  // factor), so that the title, the buttons and the status line below stay in reach. Where there
  // is room the area shows no frame and no scroll bar and the window looks as without it.
  sbStrips = new QScrollArea(this);
  sbStrips->setObjectName(QStringLiteral("sbStrips"));
  sbStrips->setFrameShape(QFrame::NoFrame);
  // Lets the content widget grow with the viewport. Without it the strips would keep their hinted
  // size and the take list could not use the spare height of a larger window.
  sbStrips->setWidgetResizable(true);
  sbStrips->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* strips = new QWidget(sbStrips);
  strips->setObjectName(QStringLiteral("pnlStrips"));
  auto* stripColumn = new QVBoxLayout(strips);
  stripColumn->setContentsMargins(0, 0, 0, 0);
  stripColumn->setSpacing(4);
  stripColumn->addWidget(BuildPlayerStrip(strips, slotA));
  stripColumn->addWidget(BuildPlayerStrip(strips, slotB));
  // Must come after the player strips: the microphone strip measures the fader of strip A to leave
  // an equally wide gap.
  stripColumn->addWidget(BuildMicStrip(strips));

  vstTakes = new QTreeWidget(strips);
  vstTakes->setObjectName(QStringLiteral("vstTakes"));
  vstTakes->setColumnCount(3);
  vstTakes->setHeaderHidden(true);
  vstTakes->setRootIsDecorated(false);
  vstTakes->setSelectionBehavior(QAbstractItemView::SelectRows);
  vstTakes->setIconSize(QSize(22, 22));
  QFont takeFont(QStringLiteral("Tahoma"));
  takeFont.setPixelSize(16);
  vstTakes->setFont(takeFont);
  vstTakes->setUniformRowHeights(true);
  vstTakes->setStyleSheet(QStringLiteral("QTreeView::item { height: 32px; }"));
  // The last column would otherwise take the spare width. With this off, columns 0 and 2 keep 100
  // and 200 pixels and column 1, which shows the duration, stretches over the rest.
  vstTakes->header()->setStretchLastSection(false);
  vstTakes->header()->resizeSection(0, 100);
  vstTakes->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  vstTakes->header()->resizeSection(2, 200);
  // A few rows at least, also where the list scrolls with the strips.
  vstTakes->setMinimumHeight(2 * 32 + 2 * vstTakes->frameWidth());
  // The list has the only stretch factor, so it gets the spare height. The strips take 140 + 140 +
  // 92 = 372 pixels and three gaps of 4 add 12; with the list's minimum of 64 plus its frame, the
  // area starts to scroll below about 448 pixels.
  stripColumn->addWidget(vstTakes, 1);
  sbStrips->setWidget(strips);
  column->addWidget(sbStrips, 1);
  // Selecting a row is what enables EDIT and SAVE; a double-click is a shortcut for EDIT.
  connect(vstTakes, &QTreeWidget::currentItemChanged, this, [this] { TakeFocusChanged(); });
  connect(vstTakes, &QTreeWidget::itemDoubleClicked, this, [this] { EditTake(); });

  auto* titleRow = new QHBoxLayout;
  auto* titleLabel = new QLabel(Tr("Title:"), this);
  edTitle = new QLineEdit(this);
  edTitle->setObjectName(QStringLiteral("edTitle"));
  // The proposed title is made once, when the window opens, so it carries that time and not the
  // time of a take. The text is read only in SaveTake(), and the user may change it until then.
  edTitle->setText(QStringLiteral("VoiceTrack-") + FormatDateTimeEx(QStringLiteral("yyyymmdd-hhnnss"), LocalNow()));
  titleLabel->setBuddy(edTitle);
  titleRow->addWidget(titleLabel);
  titleRow->addWidget(edTitle, 1);
  column->addLayout(titleRow);

  auto* buttonRow = new QHBoxLayout;
  btnEdit = MakeButton(this, QStringLiteral("btnEdit"), -1, {}, 150, 35);
  btnEdit->SetCaption(Tr("EDIT"));
  btnEdit->SetImages(StoreIcon(kImages22[vsiWave], 22, false), StoreIcon(kImages22[vsiWave], 22, true));
  btnSave = MakeButton(this, QStringLiteral("btnSave"), -1, {}, 150, 35);
  btnSave->SetCaption(Tr("SAVE"));
  btnSave->SetImages(StoreIcon(kImages22[vsiCheck], 22, false), StoreIcon(kImages22[vsiCheck], 22, true));
  btnCancel = MakeButton(this, QStringLiteral("btnCancel"), -1, {}, 150, 35);
  btnCancel->SetCaption(Tr("CANCEL"));
  btnCancel->SetImages(StoreIcon(kImages22[vsiDelete], 22, false), StoreIcon(kImages22[vsiDelete], 22, true));
  // Both stay disabled until a take's row becomes current; TakeFocusChanged() switches them from
  // then on.
  btnEdit->setEnabled(false);
  btnSave->setEnabled(false);
  btnEdit->OnClick = [this] { EditTake(); };
  btnSave->OnClick = [this] { SaveTake(); };
  btnCancel->OnClick = [this] { CancelVoiceTracking(); };
  buttonRow->addWidget(btnEdit);
  buttonRow->addStretch(1);
  buttonRow->addWidget(btnSave);
  buttonRow->addWidget(btnCancel);
  column->addLayout(buttonRow);

  sbStatus = new QStatusBar(this);
  sbStatus->setObjectName(QStringLiteral("sbStatus"));
  sbStatus->setSizeGripEnabled(false);
  lblStatus = new QLabel(sbStatus);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  lblStatus->setMinimumWidth(50);
  sbStatus->addWidget(lblStatus);
  column->addWidget(sbStatus);

  // The recorder's hooks.
  TVTRecorder& r = *fRecorder;
  // The hooks must be in place before Open(), which reports failing devices or players through
  // OnError, and after the controls are built, because UpdateControls() touches the strips, the
  // buttons and the status label.
  r.OnError = [this](const QString& text) { QMessageBox::critical(this, GetProductName(), text); };
  r.OnUpdateControls = [this] { UpdateControls(); };
  r.OnMoveFader = [this](TVTSlot slot, float decibels) {
    QSlider* fader = fStrips[size_t(slot)].Fader;
    // Without the blocker, setValue() would emit valueChanged. The fader's handler would then send
    // the level back to SetVolume() as a GUI change, and a remote move would look like one made by
    // hand, rounded to a fader step.
    const QSignalBlocker block(fader);
    fader->setValue(VTFaderPosition(decibels, fader->maximum()));
  };
  r.OnFaderHint = [this](TVTSlot slot, const QString& hint) { fStrips[size_t(slot)].Fader->setToolTip(hint); };
  r.OnRecordingStarted = [this] { ResetLiveWaveform(); };
  r.OnRecordingStopped = [this](bool) { UpdateControls(); };
  r.OnTakeAdded = [this](const TVTTake& take) { AddTakeRow(take); };
  r.OnWindowCommand = [this](const QString& command) {
    // Commands arrive from the message queue; the window acts once that handling is over.
    QTimer::singleShot(0, this, [this, command] {
      // The timer call is bound to this window, so Qt drops it if the window is destroyed before
      // it runs. The command is captured by value because the reference ends with the hook.
      if (command == QLatin1String("VT SAVE")) SaveTake();
      else if (command == QLatin1String("VT CANCEL")) CancelVoiceTracking();
      else if (command == QLatin1String("VT EDIT")) EditTake();
    });
  };
  TVTLiveWaveform* live = fLiveWaveform;
  // Runs on the recording thread, so it may touch nothing but the live waveform's
  // HandleStreamData(). The widget pointer is captured directly; it stays valid because the
  // destructor calls Close() before the child widgets are deleted.
  r.OnSampleData = [live](const void* data, int count) { live->HandleStreamData(data, count); };
  // The slots' players and the record device are read below, so this call has to come first.
  r.Open();

  for (TVTSlot slot : {slotA, slotB}) {
    TStrip& strip = fStrips[size_t(slot)];
    const TVTSlotData& data = r.Slot(slot);
    // An empty slot has a null clone, which clears the display. The same goes for the meter below:
    // the cast gives null when there is no player or when it offers no levels.
    strip.Waveform->SetItem(data.ClonedItem);
    // The item as the playlist names it (title and artist), not its file's summary: a file item's
    // summary is its full path.
    if (data.ClonedItem && options.ShowTitle) strip.Title->setText(GetItemDisplayName(data.ClonedItem));
    strip.Meter->SetLevelInfo(std::dynamic_pointer_cast<ILevelInfo>(data.SourceControl));
  }
  fPeakmeterMic->SetLevelInfo(std::dynamic_pointer_cast<ILevelInfo>(r.RecordDevice()));
  ResetLiveWaveform();

  // Refreshes the display only. It starts after Open(), so no tick arrives while the devices are
  // still being set up.
  timTimer = new QTimer(this);
  timTimer->setInterval(100);
  connect(timTimer, &QTimer::timeout, this, [this] { TimerTick(); });
  timTimer->start();
  // Runs for the whole life of the window, not just during a recording, so EnvelopeTick() is
  // called while idle as well.
  timEnvelope = new QTimer(this);
  timEnvelope->setInterval(100);
  connect(timEnvelope, &QTimer::timeout, this, [this] { fRecorder->EnvelopeTick(); });
  timEnvelope->start();

  if (fModule) {
    fModule->VTStarted();
    // Remembers that the module was told of the start, so that the destructor calls VTStopped()
    // exactly when VTStarted() went through.
    fVTStarted = true;
  }
  UpdateControls();
}

TVTRecorderForm::~TVTRecorderForm() {
  // The timers stop first: the envelope timer's handler uses fRecorder without a null check, and
  // fRecorder is reset further down.
  timTimer->stop();
  timEnvelope->stop();
  if (IInstanceServices* services = GuiServices(Instance()))
    if (Ref<IConfiguration> config = services->GetConfig()) SaveFormPosition(*config, kVTRecorderPosition, this);
  // Closing ends the recording thread, which feeds the live waveform, before any control goes.
  fRecorder->Close();
  // The meters and waveforms give up their players and items before the recorder is destroyed, so
  // that no control still refers to a source that is being released.
  for (TStrip& strip : fStrips) {
    strip.Meter->SetLevelInfo(nullptr);
    strip.Waveform->SetItem(nullptr);
  }
  fPeakmeterMic->SetLevelInfo(nullptr);
  // From here on fRecorder is null. UpdateControls(), TimerTick(), FocusedTake() and
  // PaintProgress() check for that, so a late hook or repaint does no harm.
  fRecorder.reset();
  if (fVTStarted) fModule->VTStopped();
  if (gCurrentRecorder == this) gCurrentRecorder = nullptr;
}

void TVTRecorderForm::FirstShow() {
  if (IInstanceServices* services = GuiServices(Instance()))
    if (Ref<IConfiguration> config = services->GetConfig())
      RestoreFormPosition(*config, kVTRecorderPosition, this, false);
}

// An image of 0 or more is an index into kImages32. With -1 the button gets no picture here, as
// for EDIT, SAVE and CANCEL, whose 22-pixel images the constructor sets itself.
TALGraphicButton* TVTRecorderForm::MakeButton(QWidget* parent, const QString& name, int image, const QString& hint,
                                              int width, int height) {
  auto* button = new TALGraphicButton(parent);
  button->setObjectName(name);
  button->SetSkin(&fDefaultButtonSkin);
  button->SetHint(hint);
  button->setFixedSize(width, height);
  if (image >= 0)
    button->SetImages(StoreIcon(kImages32[image], 32, false), StoreIcon(kImages32[image], 32, true));
  return button;
}

// Builds the row for one player and stores its controls in fStrips, where the hooks,
// UpdateControls() and TimerTick() find them by slot. The object names end in the slot's letter,
// such as btnPlayerAStart.
QWidget* TVTRecorderForm::BuildPlayerStrip(QWidget* parent, TVTSlot slot) {
  const QString letter = slot == slotA ? QStringLiteral("A") : QStringLiteral("B");
  TStrip& strip = fStrips[size_t(slot)];
  auto* panel = new QWidget(parent);
  panel->setObjectName(QStringLiteral("pnlPlayer") + letter);
  panel->setFixedHeight(140);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  QLabel* name = BigLabel(panel, QStringLiteral("lblName") + letter, letter);
  name->setFixedWidth(40);
  row->addWidget(name);

  auto* wavePanel = new QWidget(panel);
  auto* waveColumn = new QVBoxLayout(wavePanel);
  waveColumn->setContentsMargins(0, 0, 0, 0);
  waveColumn->setSpacing(0);
  strip.Title = new QLabel(wavePanel);
  strip.Title->setObjectName(QStringLiteral("lblTitle") + letter);
  waveColumn->addWidget(strip.Title);
  strip.Waveform = new TWaveformDisplay(wavePanel, Instance());
  strip.Waveform->setObjectName(QStringLiteral("wfPlayer") + letter);
  // Asks the recorder for the player on every call instead of keeping it, because the strip is
  // built before Open() creates the players. -1 stands for no player.
  strip.Waveform->OnGetPosition = [this, slot]() -> TTimeValue {
    const Ref<ISourceControl>& player = fRecorder->Slot(slot).SourceControl;
    return player ? player->GetPosition() : -1.0;
  };
  // Seeking is ignored during a recording, since a jump would move the playback that the recording
  // is timed against.
  strip.Waveform->OnSetPosition = [this, slot](TTimeValue position) {
    const Ref<ISourceControl>& player = fRecorder->Slot(slot).SourceControl;
    if (player && !fRecorder->IsRecording()) player->SetPosition(position);
  };
  waveColumn->addWidget(strip.Waveform, 1);
  row->addWidget(wavePanel, 1);

  strip.Meter = new TPeakmeter(panel, Instance());
  strip.Meter->setObjectName(QStringLiteral("pmPlayer") + letter);
  strip.Meter->SetOrientation(poVertical);
  strip.Meter->setFixedWidth(24);
  row->addWidget(strip.Meter);

  strip.Fader = new QSlider(Qt::Vertical, panel);
  strip.Fader->setObjectName(QStringLiteral("tbVolume") + letter);
  strip.Fader->setRange(0, 100);
  // Position 0 (unity) at the top, as on a mixing desk.
  strip.Fader->setInvertedAppearance(true);
  // Goes with the inverted appearance: Page Up and wheel-up now lower the value, which moves the
  // handle up towards unity. Without it, keys and wheel would move the handle the wrong way.
  strip.Fader->setInvertedControls(true);
  strip.Fader->setTickInterval(6);
  strip.Fader->setTickPosition(QSlider::TicksBothSides);
  strip.Fader->setValue(0);
  strip.Fader->setToolTip(VTVolumeHint(0));
  connect(strip.Fader, &QSlider::valueChanged, this, [this, slot](int p) {
    QSlider* fader = fStrips[size_t(slot)].Fader;
    // The inverse of VTFaderPosition(): position 25 gives the scale 1 - 25/100 = 0.75, and a level
    // of that scale leads back to (1 - 0.75) x 100 = 25. The 100 must match the slider's range.
    // Position 100 gives scale 0, the bottom of the fader.
    fRecorder->SetVolume(slot, kVTSourceGUI, ScaleToDB(float(1.0 - p / 100.0), 0));
    // Reads the tooltip after SetVolume(), so a hint that arrived through OnFaderHint during that
    // call is the one shown.
    QToolTip::showText(QCursor::pos(), fader->toolTip(), fader);
  });
  row->addWidget(strip.Fader);

  auto* right = new QWidget(panel);
  right->setFixedWidth(200);
  auto* rightColumn = new QVBoxLayout(right);
  rightColumn->setContentsMargins(0, 0, 0, 0);
  rightColumn->setSpacing(2);
  strip.Time = BigLabel(right, QStringLiteral("lblTime") + letter, QStringLiteral("00:00:00"));
  rightColumn->addWidget(strip.Time);
  auto* progress = new TPaintBox(right);
  progress->setObjectName(QStringLiteral("pbPlayer") + letter);
  progress->setFixedHeight(16);
  progress->OnPaint = [this, slot](QWidget* box) { PaintProgress(slot, box); };
  strip.Progress = progress;
  rightColumn->addWidget(progress);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(2);
  strip.Start = MakeButton(right, QStringLiteral("btnPlayer") + letter + QStringLiteral("Start"), viPlay, Tr("Start"), 112, 40);
  strip.Stop = MakeButton(right, QStringLiteral("btnPlayer") + letter + QStringLiteral("Stop"), viStop, Tr("Stop"), 40, 40);
  strip.FadeOut = MakeButton(right, QStringLiteral("btnPlayer") + letter + QStringLiteral("FadeOut"), viFadeOut,
                             Tr("Fade Out"), 40, 40);
  // The callbacks capture this flag by value and pick the slot's action at click time.
  const bool a = slot == slotA;
  strip.Start->OnClick = [this, a] { fRecorder->ExecuteAction(a ? vtraPlayerAStart : vtraPlayerBStart); };
  strip.Stop->OnClick = [this, a] { fRecorder->ExecuteAction(a ? vtraPlayerAStop : vtraPlayerBStop); };
  strip.FadeOut->OnClick = [this, a] { fRecorder->ExecuteAction(a ? vtraPlayerAFadeOut : vtraPlayerBFadeOut); };
  buttons->addWidget(strip.Start, 1);
  buttons->addWidget(strip.Stop);
  buttons->addWidget(strip.FadeOut);
  rightColumn->addLayout(buttons);
  row->addWidget(right);
  return panel;
}

QWidget* TVTRecorderForm::BuildMicStrip(QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QStringLiteral("pnlMic"));
  panel->setFixedHeight(92);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  QLabel* name = BigLabel(panel, QStringLiteral("lblNameM"), QStringLiteral("M"));
  name->setFixedWidth(40);
  row->addWidget(name);
  fLiveWaveform = new TVTLiveWaveform(panel);
  fLiveWaveform->setObjectName(QStringLiteral("pbRecordWaveform"));
  row->addWidget(fLiveWaveform, 1);
  fPeakmeterMic = new TPeakmeter(panel, Instance());
  fPeakmeterMic->setObjectName(QStringLiteral("pmMic"));
  fPeakmeterMic->SetOrientation(poVertical);
  fPeakmeterMic->setFixedWidth(24);
  row->addWidget(fPeakmeterMic);
  auto* noFader = new QWidget(panel);  // where a fader would be, so that the columns line up
  noFader->setFixedWidth(fStrips[0].Fader->sizeHint().width());
  row->addWidget(noFader);

  auto* right = new QWidget(panel);
  right->setFixedWidth(200);
  auto* rightColumn = new QVBoxLayout(right);
  rightColumn->setContentsMargins(0, 0, 0, 0);
  rightColumn->setSpacing(2);
  lblMicTime = BigLabel(right, QStringLiteral("lblTimeM"), QStringLiteral("--"));
  rightColumn->addWidget(lblMicTime);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(2);
  btnRecord = MakeButton(right, QStringLiteral("btnRecord"), viRecord, Tr("Record"), 112, 40);
  // Replaces the default skin given by MakeButton(), so that the button lights up red when
  // UpdateControls() makes it active.
  btnRecord->SetSkin(&fRecordButtonSkin);
  btnRecordStop = MakeButton(right, QStringLiteral("btnRecordStop"), viCheck, Tr("Stop recording"), 40, 40);
  btnRecordCancel = MakeButton(right, QStringLiteral("btnRecordCancel"), viDelete, Tr("Cancel recording"), 40, 40);
  btnRecord->OnClick = [this] { fRecorder->ExecuteAction(vtraRecordStart); };
  btnRecordStop->OnClick = [this] { fRecorder->ExecuteAction(vtraRecordStop); };
  btnRecordCancel->OnClick = [this] { fRecorder->ExecuteAction(vtraRecordCancel); };
  buttons->addWidget(btnRecord, 1);
  buttons->addWidget(btnRecordStop);
  buttons->addWidget(btnRecordCancel);
  rightColumn->addLayout(buttons);
  row->addWidget(right);
  return panel;
}

// Gives the live waveform the input's sample format, so that it can read the raw blocks that
// follow. Called once after Open() and again at each recording start. Without an acquired input,
// or with a device of another kind, the waveform is left as it is.
void TVTRecorderForm::ResetLiveWaveform() {
  auto device = std::dynamic_pointer_cast<IBassRecordDevice>(fRecorder->RecordDevice());
  if (!fRecorder->IsRecordDeviceAcquired() || !device) return;
  fLiveWaveform->Reset(device->GetSamplerate(), device->GetChannelCount(), device->GetSampleFormat());
}

// Derives every enabled and lit state afresh from the recorder, so it can be called at any time
// and in any order. It ends with TimerTick(), so times and progress bars change together with the
// buttons.
void TVTRecorderForm::UpdateControls() {
  if (!fRecorder) return;
  const TVTRecorder& r = *fRecorder;
  const bool recording = r.IsRecording();
  const Ref<ISourceControl>& a = r.Slot(slotA).SourceControl;
  const Ref<ISourceControl>& b = r.Slot(slotB).SourceControl;
  const bool aPlaying = a && a->GetState() == scsPlaying;
  const bool bPlaying = b && b->GetState() == scsPlaying;
  TStrip& sa = fStrips[slotA];
  sa.Fader->setEnabled(bool(a));
  // A cannot be started during a recording, while B's buttons depend only on B having a player,
  // because starting B is part of recording the transition.
  sa.Start->setEnabled(a && !recording);
  sa.Stop->setEnabled(aPlaying);
  sa.FadeOut->setEnabled(aPlaying);
  sa.Start->SetActive(aPlaying);
  // Stop is lit when the player is loaded but not playing; with an empty slot neither Start nor
  // Stop is lit.
  sa.Stop->SetActive(a && !aPlaying);
  TStrip& sb = fStrips[slotB];
  for (QWidget* control : {static_cast<QWidget*>(sb.Fader), static_cast<QWidget*>(sb.Start),
                           static_cast<QWidget*>(sb.Stop), static_cast<QWidget*>(sb.FadeOut)})
    control->setEnabled(bool(b));
  sb.Start->SetActive(bPlaying);
  sb.Stop->SetActive(b && !bPlaying);
  btnRecord->setEnabled(r.IsRecordDeviceAcquired() && !recording);
  btnRecordStop->setEnabled(recording);
  btnRecordCancel->setEnabled(recording);
  // RecordStartPos() is -1 until a recording sets it, so the button can be disabled by a running
  // recording and still not be lit.
  btnRecord->SetActive(recording && r.RecordStartPos() >= 0);
  update();
  TimerTick();
}

void TVTRecorderForm::TimerTick() {
  if (!fRecorder) return;
  const TVTRecorder& r = *fRecorder;
  {
    const TVTSlotData& a = r.Slot(slotA);
    QString text;
    if (a.SourceControl && a.ClonedItem) {
      // Counts down to the item's effective display end: with an end of 200 s and a position of
      // 195.5 s, 4.5 s remain. Past the end the value stays at 0 instead of going negative.
      const TTimeValue remaining = std::max<TTimeValue>(0, a.ClonedItem->GetEffectiveDisplayEnd() - a.SourceControl->GetPosition());
      text = QStringLiteral("- ") + FormatTimeValue(kTimeFormat, true, remaining);
    }
    fStrips[slotA].Time->setText(text);
  }
  {
    const TVTSlotData& b = r.Slot(slotB);
    QString text;
    if (b.SourceControl) {
      QString ramps;
      // The clone: its duration is known once its player opened it.
      GetRemainingTimeText(b.ClonedItem, b.SourceControl->GetSource(), kTimeFormat, false, true, false,
                           QStringLiteral("/"), ramps);
      // While the item yields a ramp text, that is shown after "R"; otherwise the time played so
      // far follows a "+".
      text = !ramps.isEmpty() ? QStringLiteral("R ") + ramps
                              : QStringLiteral("+ ") + FormatTimeValue(kTimeFormat, true, b.SourceControl->GetPosition());
    }
    fStrips[slotB].Time->setText(text);
  }
  lblMicTime->setText(r.IsRecording() ? FormatTimeValue(kTimeFormat, true, r.RecordedDuration()) : QStringLiteral("--"));
  // Free memory matters here because the takes are held in RAM. Bytes are divided by 1024 x 1024,
  // so 8589934592 bytes show as 8192 MB.
  lblStatus->setText(QString::asprintf("RAM: %d MB", int(GetAvailablePhysicalMemory() / 1048576)));
  fLiveWaveform->update();
  for (TStrip& strip : fStrips) strip.Progress->update();
}

void TVTRecorderForm::PaintProgress(TVTSlot slot, QWidget* box) {
  QPainter painter(box);
  // Both branches yield a temporary, a copy of the slot or an empty one, and the const reference
  // keeps it alive until the function ends.
  const TVTSlotData& data = fRecorder ? fRecorder->Slot(slot) : TVTSlotData{};
  DrawItemProgressBar(data.ClonedItem, data.SourceControl ? data.SourceControl->GetSource() : nullptr,
                      fProgressBarOptions, fProgressBarColors, box->rect(), painter);
}

// The row stores the take's number rather than a pointer or an index, and FocusedTake() uses it to
// find the take again. The new row is not made current here.
void TVTRecorderForm::AddTakeRow(const TVTTake& take) {
  auto* row = new QTreeWidgetItem(vstTakes);
  row->setText(0, QString::asprintf("Take %d", take.TakeNo));
  row->setIcon(0, StoreIcon(kImages22[vsiTake], 22, false));
  const TTimeValue duration = take.ItemMic ? take.ItemMic->GetDuration() : 0;
  row->setText(1, FormatTimeValue(QStringLiteral("hh:n!nn:ss"), true, duration));
  row->setData(0, Qt::UserRole, take.TakeNo);
  row->setSizeHint(0, QSize(100, 32));
}

// Returns null when no row is current or the number is no longer among the takes. The recorder
// holds each take behind its own unique_ptr, so the pointer survives further takes being appended,
// for example while a question is open.
const TVTTake* TVTRecorderForm::FocusedTake() const {
  QTreeWidgetItem* row = vstTakes->currentItem();
  if (!row || !fRecorder) return nullptr;
  const int takeNo = row->data(0, Qt::UserRole).toInt();
  for (const auto& take : fRecorder->Takes())
    if (take->TakeNo == takeNo) return take.get();
  return nullptr;
}

void TVTRecorderForm::TakeFocusChanged() {
  const bool focused = FocusedTake() != nullptr;
  btnEdit->setEnabled(focused);
  btnSave->setEnabled(focused);
}

// Opens the current take in the mix editor as a short playlist in playing order: A, voice track,
// B. Missing items are left out, so a take without A starts with the voice track.
void TVTRecorderForm::EditTake() {
  const TVTTake* take = FocusedTake();
  if (!take) return;
  Ref<IPlaylist> playlist = CreateObject<TPlaylist>(Instance());
  for (const Ref<IPlaylistItem>& item : {take->ItemA, take->ItemVT, take->ItemB})
    if (item) playlist->Add(item);
  // A duration of 0 means there is no voice-track item or it is empty; the zoom is then skipped
  // and the editor keeps its own view.
  const TTimeValue d = take->ItemVT ? take->ItemVT->GetDuration() : 0;
  auto editor = std::make_unique<TMixEditorForm>(this, Instance());
  editor->SetMode(wemPlaylistExpanded);
  editor->SetPlaylist(playlist);
  if (take->ItemA) {
    const TTimeValue end = take->ItemA->GetEffectivePlaybackEnd();
    // The view begins one second before A's playback end, so the last moment of A is visible ahead
    // of the transition; playing starts at the end itself.
    if (d > 0) editor->WaveformEditor()->ZoomTo(end - 1, d + 2);
    editor->PlayFrom(end);
  } else {
    if (d > 0 && take->ItemB) editor->WaveformEditor()->ZoomTo(0, d + 1);
    editor->PlayFrom(0);
  }
  editor->ShowModal();
}

// Hands the chosen take to whoever opened the window. The question appears only with two or more
// takes, because with a single one nothing else is discarded.
void TVTRecorderForm::SaveTake() {
  const TVTTake* take = FocusedTake();
  if (!take || fFinishing) return;
  if (fRecorder->Takes().size() > 1 &&
      !ConfirmYesNo(QString::asprintf("Use Take %d and save? This will discard all other takes.", take->TakeNo), true))
    return;
  // The final items and titles are set before fOnSuccess runs, so the callback can read them from
  // the form. They are held as references of their own and do not depend on the recorder's list of
  // takes.
  fFinalItemA = take->ItemA;
  fFinalItemB = take->ItemB;
  fFinalItemMic = take->ItemMic;
  fFinalItemVT = take->ItemVT;
  const QString title = edTitle->text();
  if (fFinalItemMic) fFinalItemMic->SetTitle(title);
  if (fFinalItemVT) fFinalItemVT->SetTitle(title);
  if (fOnSuccess) fOnSuccess(this);
  Finish(mrOk);
}

// Ends the session without a result. With no takes and no running recording there is nothing to
// lose, so the window goes without a question.
void TVTRecorderForm::CancelVoiceTracking() {
  if (fFinishing) return;
  if ((!fRecorder->Takes().empty() || fRecorder->IsRecording()) &&
      !ConfirmYesNo(Tr("Cancel Voice Tracking? This will discard all recorded takes."), false))
    return;
  Finish(mrCancel);
}

void TVTRecorderForm::Finish(int modalResult) {
  // Set before anything closes: closeEvent() then lets the window go instead of asking again, and
  // a second SAVE or CANCEL returns at once.
  fFinishing = true;
  if (IsShownModal()) {
    CloseModal(modalResult);
  } else {
    hide();
    // Deletion waits for the event loop, because this runs inside a button's click handler or
    // another event of the window being removed.
    deleteLater();
  }
}

void TVTRecorderForm::closeEvent(QCloseEvent* event) {
  if (fFinishing) {
    event->accept();
    return;
  }
  // Closing the window is CANCEL, question included.
  event->ignore();
  // The event is refused first; if the user confirms, Finish() closes the window by its own route,
  // and if not, it simply stays open.
  CancelVoiceTracking();
}

void TVTRecorderForm::keyPressEvent(QKeyEvent* event) {
  // Handled here and not passed on, so Escape gets the same question as CANCEL.
  if (event->key() == Qt::Key_Escape) {
    CancelVoiceTracking();
    return;
  }
  TBaseInstanceForm::keyPressEvent(event);
}

}  // namespace velora
