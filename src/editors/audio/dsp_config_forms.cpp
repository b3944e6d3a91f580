/*
 * Dialogs for sound processing plugins that change the plugin while they are open, so the effect
 * is heard at once. DoLoad records the plugin's state before anything can be edited, the controls
 * then write straight to the plugin, and DoCancel puts the recorded state back. The base dialog
 * covers the bypass box and the level meters; the two derived dialogs add parameter rows or a
 * downmix matrix and call the base's DoLoad and DoCancel before their own part. An object without
 * the expected interface leaves a null pointer, which the load and cancel steps test for.
 */
#include "editors/audio/dsp_config_forms.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "editors/audio/dsp_plugins_page.h"
#include "framework/conversions.h"
#include "framework/translate.h"
#include "gui/gui_dialogs.h"
#include "gui/peak_meter.h"
#include "model/item_helpers.h"
#include "model/level_info.h"

namespace velora {

// Return and Enter go to OnReturn and are accepted, so they do not travel on to the dialog, where
// they could press its default button. QLineEdit never sees the key either and so emits no
// editingFinished for it, which would confirm the value a second time.
void TReturnKeyEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    if (OnReturn) OnReturn();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

// --- the base dialog ---------------------------------------------------------------------------

const TClassInfo& TBaseBassDSPPluginConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseBassDSPPluginConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<IBassDSPPlugin>()});
  return info;
}

// Derived dialogs pass their own class info through `info`. The cast reads fObject because
// `object` has been moved into the base class by then.
TBaseBassDSPPluginConfigForm::TBaseBassDSPPluginConfigForm(QWidget* owner,
                                                           Ref<IInstanceData> instance,
                                                           Ref<IInterface> object, void* data,
                                                           const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info),
      fPlugin(std::dynamic_pointer_cast<IBassDSPPlugin>(fObject)) {
  auto* pages = pcPages_ = new QTabWidget(MainPanel());
  pages->setObjectName(QStringLiteral("pcPages"));
  MainLayout()->addWidget(pages, 1);
  auto* settings = new QWidget(pages);
  settings->setObjectName(QStringLiteral("tsSettings"));
  pages->addTab(settings, Tr("Settings"));
  fSettingsLayout = new QVBoxLayout(settings);
  cbEnabled_ = new QCheckBox(Tr("Enable (uncheck to bypass)"), settings);
  cbEnabled_->setObjectName(QStringLiteral("cbEnabled"));
  fSettingsLayout->addWidget(cbEnabled_);
  fInMeter = AddMeterRow(MainPanel(), MainLayout(), Instance(), Tr("In"), QStringLiteral("pmIn"));
  fOutMeter =
      AddMeterRow(MainPanel(), MainLayout(), Instance(), Tr("Out"), QStringLiteral("pmOut"));
  // Heard at once: the bypass follows the box while the dialog is open.
  connect(cbEnabled_, &QCheckBox::clicked, this, [this](bool checked) {
    if (fPlugin) fPlugin->SetEnabled(checked);
  });
}

void TBaseBassDSPPluginConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  if (!fPlugin) return;
  fEnabledAtLoad = fPlugin->GetEnabled();
  // setChecked does not emit clicked, so loading the box does not write back to the plugin.
  cbEnabled_->setChecked(fEnabledAtLoad);
  fInMeter->SetLevelInfo(fPlugin->GetLevelBefore());
  fOutMeter->SetLevelInfo(fPlugin->GetLevelAfter());
  setWindowTitle(Tr("Sound Processing Configuration") + QStringLiteral(" - ") +
                 fPlugin->GetCaption());
}

void TBaseBassDSPPluginConfigForm::DoCancel() {
  TBaseConfigForm::DoCancel();
  // Compares with the plugin itself and calls SetEnabled only if the state differs from the one
  // found at load.
  if (fPlugin && fPlugin->GetEnabled() != fEnabledAtLoad) fPlugin->SetEnabled(fEnabledAtLoad);
}

// --- parameters ---------------------------------------------------------------------------------

namespace {

// The dB sliders run along the fader curve with +12 dB at the top.
constexpr float kTrackHeadroom = 12.0f;
// Number of slider steps. On a linear parameter from 0 to 10 one step is 0.01.
constexpr int kTrackMax = 1000;

// Parameters of both types use the fader curve and get a "dB" label; the others run linearly from
// minimum to maximum.
bool IsDB(TDSPParameterType type) { return type == ptDB || type == ptDBAsLinear; }

}  // namespace

const TClassInfo& TBaseParameterizedDSPPluginConfigForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBaseParameterizedDSPPluginConfigForm, TBaseBassDSPPluginConfigForm>(
          {SupportsObjectAttribute<IParameterizedDSPPlugin>()});
  return info;
}

// For dB types the position follows the fader curve, and min and max play no part. Otherwise it is
// the share of the range, cut down to a whole step: with -10 to 10, the value 2.5 gives 1000 *
// 12.5 / 20 = 625. An empty or reversed range gives 0, which also avoids a division by zero.
int TBaseParameterizedDSPPluginConfigForm::TrackPosition(TDSPParameterType type, double min,
                                                         double max, double v) {
  if (IsDB(type))
    return std::clamp(int(std::lround(kTrackMax * DBToScale(float(v), kTrackHeadroom))), 0,
                      kTrackMax);
  if (max <= min) return 0;
  const double position = std::trunc(kTrackMax * (v - min) / (max - min));
  // Limited while still a double, since converting a value beyond int's range would be undefined.
  return int(std::clamp(position, 0.0, double(kTrackMax)));
}

// The way back from a slider position: 625 on a range of -10 to 10 gives -10 + 0.625 * 20 = 2.5. A
// dB result may lie outside the parameter's own limits, which is why TrackMoved passes it through
// Store.
double TBaseParameterizedDSPPluginConfigForm::TrackValue(TDSPParameterType type, double min,
                                                         double max, int position) {
  if (IsDB(type)) return ScaleToDB(float(position) / kTrackMax, kTrackHeadroom);
  return min + double(position) / kTrackMax * (max - min);
}

TBaseParameterizedDSPPluginConfigForm::TBaseParameterizedDSPPluginConfigForm(
    QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data)
    : TBaseBassDSPPluginConfigForm(owner, std::move(instance), std::move(object), data,
                                   ClassInfo()),
      fParameterized(std::dynamic_pointer_cast<IParameterizedDSPPlugin>(fObject)) {
  // The panel has no layout, as BuildControls places its children by coordinates. It stays empty
  // until DoLoad has read the parameter list.
  pnlParameters_ = new QWidget(this);
  pnlParameters_->setObjectName(QStringLiteral("pnlParameters"));
  SettingsLayout()->addWidget(pnlParameters_, 1);
  auto* bar = new QHBoxLayout;
  auto* defaults = new QPushButton(Tr("Load Defaults"), this);
  defaults->setObjectName(QStringLiteral("btnLoadDefaults"));
  bar->addWidget(defaults);
  bar->addStretch(1);
  MainLayout()->addLayout(bar);
  connect(defaults, &QPushButton::clicked, this, [this] { LoadDefaultsClick(); });
}

void TBaseParameterizedDSPPluginConfigForm::DoLoad() {
  TBaseBassDSPPluginConfigForm::DoLoad();
  if (!fParameterized) return;
  fParameters = fParameterized->GetParameterList();
  fValues = fParameterized->GetAllParameters();
  // Copied before a control exists that could change a value; DoCancel sends this list back.
  fValuesAtLoad = fValues;
  BuildControls();
  for (int i = 0; i < int(fParameters.size()); ++i) ShowValue(i);
}

// Creates one row per parameter in fParameters. Index i is shared by fParameters, fValues,
// fControls and the plugin's own numbering, so the handlers capture i and not a reference into a
// vector that may be filled anew.
void TBaseParameterizedDSPPluginConfigForm::BuildControls() {
  // Removes the rows of an earlier load. Pointers a row did not use are null, and deleting null
  // does nothing.
  for (TControls& c : fControls)
    for (QWidget* w : {static_cast<QWidget*>(c.Name), static_cast<QWidget*>(c.Track),
                       static_cast<QWidget*>(c.Edit), static_cast<QWidget*>(c.Unit),
                       static_cast<QWidget*>(c.Check)})
      delete w;
  // Sized before the loop, so the reference c stays valid while the row is built. The entries
  // start empty, and later code tells a row without a text box by its null Edit.
  fControls.assign(fParameters.size(), {});
  int y = 16;
  for (int i = 0; i < int(fParameters.size()); ++i, y += 33) {
    const TDSPParameter& p = fParameters[i];
    TControls& c = fControls[size_t(i)];
    c.Name = new QLabel(p.Description + QLatin1Char(':'), pnlParameters_);
    c.Name->setObjectName(QStringLiteral("lblParam%1").arg(i));
    c.Name->move(8, y + 6);
    if (p.ParamType == ptBool) {
      c.Check = new QCheckBox(Tr("enabled"), pnlParameters_);
      c.Check->setObjectName(QStringLiteral("cbParam%1").arg(i));
      c.Check->setGeometry(124, y + 6, 250, c.Check->sizeHint().height());
      // clicked comes from the user alone, so the setChecked in ShowValue does not end up here.
      // The value goes to the plugin directly, as a bool needs no limiting by Store.
      connect(c.Check, &QCheckBox::clicked, this, [this, i](bool checked) {
        if (fUpdating) return;
        fValues[i] = checked;
        fParameterized->SetParameter(i, checked);
      });
      // The loop header still advances y, so a check box takes up a full row.
      continue;
    }
    c.Track = new QSlider(Qt::Horizontal, pnlParameters_);
    c.Track->setObjectName(QStringLiteral("tbParam%1").arg(i));
    c.Track->setRange(0, kTrackMax);
    c.Track->setGeometry(116, y, 250, 25);
    // valueChanged also fires when code moves the slider; TrackMoved uses fUpdating to tell the
    // two apart.
    connect(c.Track, &QSlider::valueChanged, this,
            [this, i](int position) { TrackMoved(i, position); });
    c.Edit = new TReturnKeyEdit(pnlParameters_);
    c.Edit->setObjectName(QStringLiteral("edParam%1").arg(i));
    c.Edit->setGeometry(366, y + 3, 50, c.Edit->sizeHint().height());
    // Return and the loss of focus both lead to EditConfirmed, the first through OnReturn and the
    // second through editingFinished.
    c.Edit->OnReturn = [this, i] { EditConfirmed(i); };
    connect(c.Edit, &QLineEdit::editingFinished, this, [this, i] { EditConfirmed(i); });
    if (IsDB(p.ParamType)) {
      c.Unit = new QLabel(QStringLiteral("dB"), pnlParameters_);
      c.Unit->setObjectName(QStringLiteral("lblUnit%1").arg(i));
      c.Unit->move(424, y + 6);
    }
  }
  // y now stands one row below the last: three parameters give 16 + 3 * 33 = 115 and a minimum
  // height of 123. Without a layout the panel cannot work out this size by itself.
  pnlParameters_->setMinimumSize(460, y + 8);
  // Widgets added to a parent that is already visible stay hidden until shown, which matters when
  // the rows are rebuilt in an open dialog.
  for (TControls& c : fControls)
    for (QWidget* w : {static_cast<QWidget*>(c.Name), static_cast<QWidget*>(c.Track),
                       static_cast<QWidget*>(c.Edit), static_cast<QWidget*>(c.Unit),
                       static_cast<QWidget*>(c.Check)})
      if (w) w->show();
}

void TBaseParameterizedDSPPluginConfigForm::ShowValue(int i) {
  const TDSPParameter& p = fParameters[i];
  TControls& c = fControls[size_t(i)];
  // Keeps the slider's signal from storing its coarser value over the exact one. On a range of 0
  // to 3 the value 1 sits at position 333, which would read back as 0.999.
  fUpdating = true;
  if (p.ParamType == ptBool) {
    c.Check->setChecked(fValues[i].toBool());
  } else {
    const double v = fValues[i].toDouble();
    c.Track->setValue(TrackPosition(p.ParamType, p.MinValue.toDouble(), p.MaxValue.toDouble(), v));
    c.Edit->setText(QString::asprintf("%.3f", v));
  }
  fUpdating = false;
}

// Common end of slider and text entry: limits the value, remembers it, sends it to the plugin and
// shows it in both controls. Typing 15 on a linear range of 0 to 10 stores 10, moves the slider to
// 1000 and rewrites the text as 10.000. MinValue must not exceed MaxValue, as std::clamp requires.
void TBaseParameterizedDSPPluginConfigForm::Store(int i, double v) {
  const TDSPParameter& p = fParameters[i];
  v = std::clamp(v, p.MinValue.toDouble(), p.MaxValue.toDouble());
  fValues[i] = v;
  fParameterized->SetParameter(i, v);
  ShowValue(i);
}

void TBaseParameterizedDSPPluginConfigForm::TrackMoved(int i, int position) {
  if (fUpdating) return;
  const TDSPParameter& p = fParameters[i];
  // At the top of a dB slider TrackValue gives +12 dB; Store then lowers it to the parameter's own
  // maximum if that is less.
  Store(i, TrackValue(p.ParamType, p.MinValue.toDouble(), p.MaxValue.toDouble(), position));
}

// A window destroyed while one of its value boxes has the focus hides in QWidget's destructor,
// after this form's members are gone; the box's focus-out must not reach them.
TBaseParameterizedDSPPluginConfigForm::~TBaseParameterizedDSPPluginConfigForm() {
  for (TControls& c : fControls) {
    if (!c.Edit) continue;
    // Both routes to EditConfirmed are cut, the callback here and the signal connection below.
    // Check box rows have no text box and were skipped.
    c.Edit->OnReturn = nullptr;
    disconnect(c.Edit, nullptr, this, nullptr);
  }
}

// Text that yields no number falls back to the present value, and Store then writes that value
// over the text.
void TBaseParameterizedDSPPluginConfigForm::EditConfirmed(int i) {
  if (fUpdating) return;
  Store(i, StrToFloatAnySepDef(fControls[size_t(i)].Edit->text(), fValues[i].toDouble()));
}

// Sends the defaults to the plugin in one call, then refreshes the controls. fValuesAtLoad is left
// alone, so Cancel still returns to the values from before.
void TBaseParameterizedDSPPluginConfigForm::LoadDefaultsClick() {
  if (!fParameterized || !ConfirmYesNo(Tr("Load default values?"))) return;
  for (int i = 0; i < int(fParameters.size()); ++i) fValues[i] = fParameters[i].DefaultValue;
  fParameterized->SetAllParameters(fValues);
  for (int i = 0; i < int(fParameters.size()); ++i) ShowValue(i);
}

void TBaseParameterizedDSPPluginConfigForm::DoCancel() {
  TBaseBassDSPPluginConfigForm::DoCancel();
  // The recorded list is empty before a load or when the plugin has no parameters; then there is
  // nothing to put back.
  if (fParameterized && !fValuesAtLoad.isEmpty()) fParameterized->SetAllParameters(fValuesAtLoad);
}

// --- the downmix matrix ------------------------------------------------------------------------

const TClassInfo& TCustomDownmixDSPPluginConfigForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TCustomDownmixDSPPluginConfigForm, TBaseBassDSPPluginConfigForm>(
          {SupportsObjectAttribute<ICustomDownmixDSPPlugin>()});
  return info;
}

TCustomDownmixDSPPluginConfigForm::TCustomDownmixDSPPluginConfigForm(QWidget* owner,
                                                                     Ref<IInstanceData> instance,
                                                                     Ref<IInterface> object,
                                                                     void* data)
    : TBaseBassDSPPluginConfigForm(owner, std::move(instance), std::move(object), data,
                                   ClassInfo()),
      fDownmix(std::dynamic_pointer_cast<ICustomDownmixDSPPlugin>(fObject)) {
  // Rows are outputs, columns inputs: a tick mixes input n into output k.
  vstMatrix_ = new QTableWidget(30, 31, this);
  vstMatrix_->setObjectName(QStringLiteral("vstMatrix"));
  vstMatrix_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vstMatrix_->setSelectionMode(QAbstractItemView::NoSelection);
  vstMatrix_->verticalHeader()->hide();
  vstMatrix_->verticalHeader()->setDefaultSectionSize(17);
  // Column 0 has no title and carries the output's number in place of the hidden row header. Input
  // n is thus in table column n but at index n - 1 of the matrix.
  QStringList titles{QString()};
  for (int n = 1; n <= 30; ++n) titles << QString::number(n);
  vstMatrix_->setHorizontalHeaderLabels(titles);
  for (int n = 1; n <= 30; ++n) vstMatrix_->setColumnWidth(n, 24);
  for (int k = 0; k < 30; ++k) {
    auto* number = new QTableWidgetItem(QString::number(k + 1));
    vstMatrix_->setItem(k, 0, number);
    for (int n = 1; n <= 30; ++n) {
      // Each cell needs its item from the start, because ShowMatrix calls setText on item()
      // without testing for null.
      auto* cell = new QTableWidgetItem;
      cell->setTextAlignment(Qt::AlignCenter);
      vstMatrix_->setItem(k, n, cell);
    }
  }
  SettingsLayout()->addWidget(vstMatrix_, 1);
  connect(vstMatrix_, &QTableWidget::cellClicked, this,
          [this](int row, int column) { CellClicked(row, column); });
}

void TCustomDownmixDSPPluginConfigForm::DoLoad() {
  TBaseBassDSPPluginConfigForm::DoLoad();
  if (!fDownmix) return;
  fMatrix = fDownmix->GetMatrix();
  // Kept for DoCancel, while fMatrix takes the clicks.
  fMatrixAtLoad = fMatrix;
  ShowMatrix();
}

void TCustomDownmixDSPPluginConfigForm::ShowMatrix() {
  for (int k = 0; k < 30; ++k)
    for (int n = 0; n < 30; ++n)
      vstMatrix_->item(k, n + 1)->setText(fMatrix[size_t(k)][size_t(n)] ? QStringLiteral("\u2713")
                                                                        : QString());
}

// A click on row 1, column 3 flips fMatrix[1][2], which is input 3 into output 2. Clicks on the
// number column are ignored, as is every click when there is no downmix plugin. The plugin
// receives the complete matrix each time.
void TCustomDownmixDSPPluginConfigForm::CellClicked(int row, int column) {
  if (!fDownmix || row < 0 || row >= 30 || column < 1 || column > 30) return;
  // A reference, so the flip changes fMatrix itself before it is sent.
  bool& cell = fMatrix[size_t(row)][size_t(column - 1)];
  cell = !cell;
  fDownmix->SetMatrix(fMatrix);
  ShowMatrix();
}

void TCustomDownmixDSPPluginConfigForm::DoCancel() {
  TBaseBassDSPPluginConfigForm::DoCancel();
  // Restores without comparing first. DoLoad must have run by then, since fMatrixAtLoad holds the
  // plugin's matrix only from that point on.
  if (fDownmix) fDownmix->SetMatrix(fMatrixAtLoad);
}

}  // namespace velora
