/*
 * Implements the playback page of the item dialog: options, timing, fade, amplification, tempo,
 * pitch and the start and stop actions. DoLoad fills the widgets and enables those that suit the
 * item; DoSave writes most of them back in one update. Amplification, tempo and pitch are also
 * written while the page is open, when a field is left or an arrow is pressed. The arrows are
 * narrow spin boxes that either keep a number themselves or report the direction through OnStep.
 * The action editors are given the item's lists on load and must be detached again before the page
 * goes.
 */
#include "editors/item/edit_playback_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

#include "application/factory.h"
#include "application/instance_services.h"
#include "editors/actions/action_list_editor.h"
#include "framework/conversions.h"
#include "framework/translate.h"
#include "gui/check_list_sets.h"
#include "gui/gui_instance.h"
#include "gui/gui_layout.h"
#include "gui/progress_form.h"
#include "model/audio_engine.h"
#include "model/file_item.h"
#include "model/playlist_item.h"

namespace velora {

namespace {

// Every option but the hourly flag, which has its own check box beside the fixed time.
TPlaylistItemOptions PlaybackPageOptionFilter() {
  // Load and save must use the same filter, or an option could be shown in the list and then not
  // be read back.
  TPlaylistItemOptions filter = TGUIEnumSet<TPlaylistItemOption>::All();
  filter.Exclude(pioHourlyFixTime);
  return filter;
}

QLineEdit* PlaybackPageEdit(QWidget* owner, const char* name, int width) {
  auto* edit = new QLineEdit(owner);
  edit->setObjectName(QLatin1String(name));
  edit->setMaximumWidth(width);
  return edit;
}

TItemPageUpDown* PlaybackPageUpDown(QWidget* owner, const char* name, int low, int high) {
  auto* upDown = new TItemPageUpDown(owner);
  upDown->setObjectName(QLatin1String(name));
  upDown->setRange(low, high);
  return upDown;
}

// Day fraction of a time of day and back: whole milliseconds.
constexpr double kPlaybackPageMsPerDay = 86400000.0;

QTime PlaybackPageTimeOfDay(TDateTime value) {
  // Drops the whole days. The absolute value makes this work for negative dates too, where -1.25
  // gives 0.25, or 06:00.
  double fraction = std::fabs(value - std::trunc(value));
  // Rounding can reach a full day of 86400000 ms just before midnight. The remainder turns that
  // into 0, because QTime has no 24:00.
  const int ms = int(std::llround(fraction * kPlaybackPageMsPerDay)) % int(kPlaybackPageMsPerDay);
  return QTime::fromMSecsSinceStartOfDay(ms);
}

}  // namespace

// --- up-down ---

TItemPageUpDown::TItemPageUpDown(QWidget* owner) : QSpinBox(owner) {
  setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  setMaximumWidth(24);
  // Only the arrows show: the number is the edit's beside it.
  setStyleSheet(QStringLiteral("QSpinBox { color: transparent; }"));
  // Keeps the arrows out of the tab order and leaves the focus in the edit.
  setFocusPolicy(Qt::NoFocus);
}

// With OnStep set the spin box never moves its own value; the handler works out the new number
// from the item or the edit.
void TItemPageUpDown::stepBy(int steps) {
  if (OnStep) {
    // Only the direction is passed on, so a step of 10 counts as one.
    OnStep(steps > 0 ? 1 : -1);
    return;
  }
  QSpinBox::stepBy(steps);
}

QAbstractSpinBox::StepEnabled TItemPageUpDown::stepEnabled() const {
  // A reporting up-down has no position of its own to run out of.
  if (OnStep) return isEnabled() ? (StepUpEnabled | StepDownEnabled) : StepNone;
  // Without OnStep the usual limits apply: the fade duration's down arrow is disabled at 0 and its
  // up arrow at 30000.
  return QSpinBox::stepEnabled();
}

// --- page ---

const TClassInfo& TPlaybackEditPlaylistItemPageForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TPlaybackEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm>(
          {ClassIDAttribute(QStringLiteral("Playback")),
           ClassDescriptionAttribute(QStringLiteral("Playback")), ClassPriorityAttribute(2)});
  return info;
}

// Builds both columns, looks up the optional cue engine and connects the handlers. The item is not
// known yet, so the handlers that use it check fItem first.
TPlaybackEditPlaylistItemPageForm::TPlaybackEditPlaylistItemPageForm(QWidget* owner,
                                                                     Ref<IInstanceData> instance)
    : TBaseEditPlaylistItemPageForm(owner, std::move(instance), ClassInfo()) {
  auto* columns = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);

  auto* gbOptions = new QGroupBox(Tr("Options"), this);
  auto* optionsLayout = new QVBoxLayout(gbOptions);
  clbOptions = new QListWidget(gbOptions);
  clbOptions->setObjectName(QStringLiteral("clbOptions"));
  // Fills the list with unchecked entries; DoLoad calls the same function again with the item's
  // options.
  TGUIEnumSet<TPlaylistItemOption>::ToCheckListBoxFiltered(clbOptions, {},
                                                           PlaybackPageOptionFilter());
  optionsLayout->addWidget(clbOptions);
  left->addWidget(gbOptions, 1);

  auto* gbTiming = new QGroupBox(Tr("Timing"), this);
  auto* timing = new QGridLayout(gbTiming);
  cbTiming = new QComboBox(gbTiming);
  cbTiming->setObjectName(QStringLiteral("cbTiming"));
  FillTimingComboBox(cbTiming);
  dtpFixTime = new QTimeEdit(gbTiming);
  dtpFixTime->setObjectName(QStringLiteral("dtpFixTime"));
  dtpFixTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  cbHourlyFixedTime = new QCheckBox(Tr("hourly"), gbTiming);
  cbHourlyFixedTime->setObjectName(QStringLiteral("cbHourlyFixedTime"));
  edFixTimeFrame = PlaybackPageEdit(gbTiming, "edFixTimeFrame", 80);
  lblFixTime = new QLabel(Tr("Fixed time:"), gbTiming);
  lblTimeFrame = new QLabel(Tr("Time frame:"), gbTiming);
  lblTimeFrameUnit = new QLabel(Tr("seconds"), gbTiming);
  timing->addWidget(new QLabel(Tr("Timing:"), gbTiming), 0, 0);
  timing->addWidget(cbTiming, 0, 1, 1, 2);
  timing->addWidget(lblFixTime, 1, 0);
  timing->addWidget(dtpFixTime, 1, 1);
  timing->addWidget(cbHourlyFixedTime, 1, 2);
  timing->addWidget(lblTimeFrame, 2, 0);
  auto* frameRow = new QHBoxLayout;
  frameRow->addWidget(edFixTimeFrame);
  frameRow->addWidget(lblTimeFrameUnit);
  frameRow->addStretch();
  timing->addLayout(frameRow, 2, 1, 1, 2);
  timing->setColumnStretch(2, 1);
  left->addWidget(gbTiming);

  gbSettings = new QGroupBox(Tr("Settings"), this);
  gbSettings->setObjectName(QStringLiteral("gbSettings"));
  auto* settings = new QGridLayout(gbSettings);
  edFadeDuration = PlaybackPageEdit(gbSettings, "edFadeDuration", 80);
  // This up-down has no OnStep: it holds the fade duration itself, in milliseconds, and moves by
  // 100 per click.
  udFadeDuration = PlaybackPageUpDown(gbSettings, "udFadeDuration", 0, 30000);
  udFadeDuration->setSingleStep(100);
  edAmplification = PlaybackPageEdit(gbSettings, "edAmplification", 80);
  // The range does not limit the amplification, since AmplificationStep counts from the item's
  // value and the spin box does not move.
  udAmplification = PlaybackPageUpDown(gbSettings, "udAmplification", -32767, 32767);
  udAmplification->setWrapping(true);
  edTempo = PlaybackPageEdit(gbSettings, "edTempo", 80);
  // Here the range matters although OnStep is used: TempoPitchStep clamps to it.
  udTempo = PlaybackPageUpDown(gbSettings, "udTempo", -99, 100);
  edPitch = PlaybackPageEdit(gbSettings, "edPitch", 80);
  udPitch = PlaybackPageUpDown(gbSettings, "udPitch", -200, 200);
  lblFadeDuration = new QLabel(Tr("Fade duration (ms):"), gbSettings);
  lblAmplification = new QLabel(Tr("Amplification (dB):"), gbSettings);
  lblTempo = new QLabel(Tr("Tempo (%):"), gbSettings);
  lblPitch = new QLabel(Tr("Pitch (%):"), gbSettings);
  btnNormalize = new QPushButton(Tr("Normalize"), gbSettings);
  btnNormalize->setObjectName(QStringLiteral("btnNormalize"));
  const std::tuple<QLabel*, QLineEdit*, TItemPageUpDown*> rows[] = {
      {lblFadeDuration, edFadeDuration, udFadeDuration},
      {lblAmplification, edAmplification, udAmplification},
      {lblTempo, edTempo, udTempo},
      {lblPitch, edPitch, udPitch}};
  int row = 0;
  for (const auto& [label, edit, upDown] : rows) {
    auto* pair = new QHBoxLayout;
    pair->setSpacing(0);
    pair->addWidget(edit);
    pair->addWidget(upDown);
    pair->addStretch();
    settings->addWidget(label, row, 0);
    settings->addLayout(pair, row, 1);
    ++row;
  }
  // Row 1 is the amplification row of the table above; the button must move along if the rows are
  // reordered.
  settings->addWidget(btnNormalize, 1, 2);
  settings->setColumnStretch(1, 1);
  left->addWidget(gbSettings);

  gbStartActions = new QGroupBox(Tr("Actions on Start"), this);
  gbStartActions->setObjectName(QStringLiteral("gbStartActions"));
  gbStopActions = new QGroupBox(Tr("Actions on Stop"), this);
  gbStopActions->setObjectName(QStringLiteral("gbStopActions"));
  // The second part of the pair is the address of the member, so the loop can store the new form
  // in it.
  for (auto [box, form] : {std::pair{gbStartActions, &fStartActionsForm},
                           std::pair{gbStopActions, &fStopActionsForm}}) {
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 4, 4, 4);
    *form = new TEditActionListForm(box, Instance());
    if (auto* tools = (*form)->findChild<QToolBar*>())
      tools->setToolButtonStyle(Qt::ToolButtonIconOnly);
    layout->addWidget(*form);
    (*form)->show();
    right->addWidget(box, 1);
  }

  if (IInstanceServices* services = GuiServices(Instance()))
    if (IFactory* factory = services->GetFactory())
      fAutoCueEngine = std::dynamic_pointer_cast<IAutoCueEngine>(
          factory->TryCreateObject(QString::fromLatin1(IAutoCueEngine::IID), 0));

  // Connected after the box was filled, so adding the rows does not call TimingChange.
  QObject::connect(cbTiming, &QComboBox::currentIndexChanged, this, [this] { TimingChange(); });
  QObject::connect(edAmplification, &QLineEdit::editingFinished, this,
                   [this] { AmplificationExit(); });
  udAmplification->OnStep = [this](int direction) { AmplificationStep(direction); };
  QObject::connect(edFadeDuration, &QLineEdit::editingFinished, this,
                   [this] { FadeDurationExit(); });
  // The fade duration's up-down is bound to its edit: the edit shows its position.
  QObject::connect(udFadeDuration, &QSpinBox::valueChanged, this,
                   [this](int value) { edFadeDuration->setText(QString::number(value)); });
  for (const auto& controls : {std::pair{edTempo, udTempo}, std::pair{edPitch, udPitch}}) {
    // Variables, not a structured binding: the lambdas capture them (which clang 14 cannot).
    auto* const edit = controls.first;
    auto* const upDown = controls.second;
    upDown->OnStep = [this, edit, upDown](int direction) {
      TempoPitchStep(edit, upDown, direction);
    };
    QObject::connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
      // Tempo and pitch exist for cueable items only; for others the edits are empty and nothing
      // is written.
      if (!fItem || !fItem->IsCueable()) return;
      const float value = float(StrToFloatAnySepDef(edit->text(), 0.0));
      if (edit == edTempo)
        fItem->SetTempo(value);
      else
        fItem->SetPitch(value);
    });
  }
  QObject::connect(btnNormalize, &QPushButton::clicked, this, [this] { Normalize(); });
}

// The action forms are child widgets and are deleted after this body has run. Detaching them here
// keeps them from holding the item's lists while the page is taken down.
TPlaybackEditPlaylistItemPageForm::~TPlaybackEditPlaylistItemPageForm() {
  if (fStartActionsForm) fStartActionsForm->SetActionList(nullptr);
  if (fStopActionsForm) fStopActionsForm->SetActionList(nullptr);
}

bool TPlaybackEditPlaylistItemPageForm::SupportsItem(const Ref<IPlaylistItem>&,
                                                     const Ref<ISerializable>&) {
  return true;
}

// Shows the item's playback values. Settings of an item that is not playable are disabled and not
// filled in.
void TPlaybackEditPlaylistItemPageForm::DoLoad() {
  TBaseEditPlaylistItemPageForm::DoLoad();
  const TPlaylistItemOptions options = fItem->GetOptions();
  // Needs the rows of the box in the order of the timing enum, as do DoSave and TimingChange.
  cbTiming->setCurrentIndex(int(fItem->GetTiming()));
  dtpFixTime->setTime(PlaybackPageTimeOfDay(fItem->GetFixTime()));
  cbHourlyFixedTime->setChecked(options.Contains(pioHourlyFixTime));
  const int frame = fItem->GetFixTimeFrame();
  // A frame below 1 is shown as an empty field, and DoSave turns empty back into 0.
  edFixTimeFrame->setText(frame >= 1 ? QString::number(frame) : QString());
  TGUIEnumSet<TPlaylistItemOption>::ToCheckListBoxFiltered(clbOptions, options,
                                                           PlaybackPageOptionFilter());
  // The editors work with the lists they get here; DoSave has no step of its own for the actions.
  fStartActionsForm->SetActionList(fItem->GetStartActions());
  fStopActionsForm->SetActionList(fItem->GetStopActions());

  const bool playable = fItem->IsPlayable();
  gbSettings->setEnabled(playable);
  for (QLabel* label : {lblFadeDuration, lblAmplification, lblTempo, lblPitch})
    SetControlEnabledColor(label, label, playable);
  if (playable) {
    // The item counts in seconds and the page in milliseconds: 2.5 becomes 2500.
    const int fade = int(std::llround(fItem->GetFadeDuration() * 1000.0));
    udFadeDuration->setValue(fade);
    // valueChanged is not sent when the value stays the same. A fade of 0 on a new page would
    // otherwise leave the edit empty.
    edFadeDuration->setText(QString::number(udFadeDuration->value()));
    ShowAmplification();
    const bool cueable = fItem->IsCueable();
    SetTempoPitchEnabled(cueable);
    if (cueable) {
      edTempo->setText(QString::asprintf("%.1f", double(fItem->GetTempo())));
      edPitch->setText(QString::asprintf("%.1f", double(fItem->GetPitch())));
    }
  }
  // Normalizing needs three things: a playable item, an engine, and an item that is a file.
  btnNormalize->setEnabled(playable && fAutoCueEngine &&
                           std::dynamic_pointer_cast<IFilePlaylistItem>(fItem) != nullptr);
  // Called directly because the box sends no signal if the item's timing was already the selected
  // row.
  TimingChange();
}

void TPlaybackEditPlaylistItemPageForm::SetTempoPitchEnabled(bool enabled) {
  for (QWidget* control :
       std::initializer_list<QWidget*>{edTempo, udTempo, edPitch, udPitch, lblTempo, lblPitch})
    control->setEnabled(enabled);
  SetControlEnabledColor(lblTempo, lblTempo, enabled);
  SetControlEnabledColor(lblPitch, lblPitch, enabled);
  // Clears the numbers of the previous item, so a disabled field does not show a value that is not
  // this item's.
  if (!enabled) {
    edTempo->clear();
    edPitch->clear();
  }
}

// Writes the page back as one update. Amplification is missing because its handlers have already
// stored it.
void TPlaybackEditPlaylistItemPageForm::DoSave() {
  TBaseEditPlaylistItemPageForm::DoSave();
  TUpdateScope update(*fItem);
  if (cbTiming->currentIndex() >= 0) fItem->SetTiming(TTiming(cbTiming->currentIndex()));
  // Stores the time as a fraction of a day without a date: 06:00 is 21600000 ms and gives 0.25.
  fItem->SetFixTime(dtpFixTime->time().msecsSinceStartOfDay() / kPlaybackPageMsPerDay);
  bool ok = false;
  const int frame = edFixTimeFrame->text().trimmed().toInt(&ok);
  fItem->SetFixTimeFrame(ok ? frame : 0);
  if (fItem->IsPlayable()) {
    // Taken from the up-down, which holds the value within its range, and not from the text: 2500
    // gives 2.5 seconds.
    fItem->SetFadeDuration(udFadeDuration->value() / 1000.0);
    // For items that are not cueable the edits are empty, and reading them would store 0.
    if (fItem->IsCueable()) {
      fItem->SetTempo(float(StrToFloatAnySepDef(edTempo->text(), 0.0)));
      fItem->SetPitch(float(StrToFloatAnySepDef(edPitch->text(), 0.0)));
    }
  }
  TPlaylistItemOptions options = TGUIEnumSet<TPlaylistItemOption>::FromCheckListBoxFiltered(
      clbOptions, PlaybackPageOptionFilter());
  // The check list does not contain the hourly flag, so it has to be added before the whole set is
  // replaced.
  if (cbHourlyFixedTime->isChecked()) options.Include(pioHourlyFixTime);
  fItem->SetOptions(options);
}

// Lets go of the item's action lists while the page itself lives on; a later DoLoad attaches new
// ones.
void TPlaybackEditPlaylistItemPageForm::DoRelease() {
  fStartActionsForm->SetActionList(nullptr);
  fStopActionsForm->SetActionList(nullptr);
}

// Only the amplification is refreshed, so text typed in the other fields is not lost when the item
// changes.
void TPlaybackEditPlaylistItemPageForm::ItemChange(int) {
  if (fItem && fItem->IsPlayable()) ShowAmplification();
}

// Enables the fields the selected timing uses: hard and soft need the fixed time and the hourly
// box, and soft alone needs the time frame.
void TPlaybackEditPlaylistItemPageForm::TimingChange() {
  const int timing = cbTiming->currentIndex();
  const bool fixed = timing == timHard || timing == timSoft;
  SetControlEnabledColor(dtpFixTime, lblFixTime, fixed);
  cbHourlyFixedTime->setEnabled(fixed);
  SetControlEnabledColor(edFixTimeFrame, lblTimeFrame, timing == timSoft);
  SetControlEnabledColor(lblTimeFrameUnit, lblTimeFrameUnit, timing == timSoft);
}

void TPlaybackEditPlaylistItemPageForm::ShowAmplification() {
  edAmplification->setText(QString::asprintf("%.2f", double(fItem->GetAmplification())));
}

// Stores the typed value and shows it again from the item, so the text always ends with two
// decimals; text that is no number counts as 0.
void TPlaybackEditPlaylistItemPageForm::AmplificationExit() {
  if (!fItem || !fItem->IsPlayable()) return;
  fItem->SetAmplification(float(StrToFloatAnySepDef(edAmplification->text(), 0.0)));
  ShowAmplification();
}

// Counts from the item's value and not from the text in the edit.
void TPlaybackEditPlaylistItemPageForm::AmplificationStep(int direction) {
  if (!fItem || !fItem->IsPlayable()) return;
  // Whole decibels, ties to even: -3.5 up gives -2, -2.5 rounded.
  const double next = std::nearbyint(double(fItem->GetAmplification()) + direction);
  fItem->SetAmplification(float(next));
  ShowAmplification();
}

// Counts from the text in the edit, so a number that is typed but not yet stored is taken along:
// 1.5 stepped up gives 1.6.
void TPlaybackEditPlaylistItemPageForm::TempoPitchStep(QLineEdit* edit, TItemPageUpDown* upDown,
                                                       int direction) {
  if (!fItem || !fItem->IsCueable()) return;
  double value = StrToFloatAnySepDef(edit->text(), 0.0) + 0.1 * direction;
  // At the limit a step changes nothing: tempo 100.0 plus 0.1 is brought back to 100.0.
  value = std::clamp(value, double(upDown->minimum()), double(upDown->maximum()));
  // The shown text is what is stored: one decimal.
  const QString text = QString::asprintf("%.1f", value);
  // Storing the rounded text keeps small errors of the 0.1 steps from adding up. Both conversions
  // use a decimal point whatever the locale.
  if (edit == edTempo)
    fItem->SetTempo(float(text.toDouble()));
  else
    fItem->SetPitch(float(text.toDouble()));
  // setText does not send editingFinished, so the value is not stored a second time.
  edit->setText(text);
}

void TPlaybackEditPlaylistItemPageForm::FadeDurationExit() {
  bool ok = false;
  const int value = edFadeDuration->text().trimmed().toInt(&ok);
  // Only a number moves the up-down: 45000 becomes 30000, while "abc" leaves it where it was.
  if (ok) udFadeDuration->setValue(std::clamp(value, 0, 30000));
  // Always rewrites the text from the up-down, which replaces invalid input with the last valid
  // value.
  edFadeDuration->setText(QString::number(udFadeDuration->value()));
}

// Lets the engine work on the item itself and then reads the amplification back from it for
// display.
void TPlaybackEditPlaylistItemPageForm::Normalize() {
  if (!fItem || !fAutoCueEngine) return;
  auto progress = std::make_shared<TProgressFormWrapper>(Instance(), Tr("Normalize"), 100, true);
  fAutoCueEngine->NormalizeFile(fItem, progress);
  ShowAmplification();
}

}  // namespace velora
