/*
 * Shows clocks, countdowns and a talk timer as text in screen windows, together with the forms
 * that configure them. A 100 ms timer calls UpdateTime, which builds the text through GetTimeText,
 * and the label shows it. A value passes two formats on the way: the time format turns it into
 * digits, and the text format puts words around them. Windows differ mainly in the value they
 * supply, while the talk timer replaces the update step and counts from a stored tick. The
 * configuration forms work on a preview copy of look and formats, and DoSave hands it to the
 * window. Constructors set the defaults, which SetConfig then overlays with the stored entries.
 */
#include "editors/tools/time_tool_windows.h"

#include <QComboBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "base/clock.h"
#include "editors/actions/adjust_time_form.h"
#include "framework/class_attributes.h"
#include "framework/conversions.h"
#include "framework/translate.h"
#include "gui/button_skin.h"
#include "gui/config_page_controls.h"
#include "gui/gui_layout.h"
#include "gui/progress_bar_drawing.h"
#include "model/item_helpers.h"
#include "playout/playout_instance.h"

namespace velora {

namespace {

// Whole seconds of a span of days, rounded up; a span a hair over a whole second from the
// floating-point sum counts as that second.
int64_t CeilSecondsOfDays(double days) {
  // Rounding to milliseconds first removes floating-point noise, so 2000.0001 ms counts as 2
  // seconds and not 3. After that 2001 ms gives (2001 + 999) / 1000 = 3. Integer division
  // truncates toward zero, which is already rounding up for a negative span: -1500 ms gives -1.
  const int64_t ms = std::llround(days * 86400000.0);
  return ms <= 0 ? -((-ms) / 1000) : (ms + 999) / 1000;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared pieces

TToolWindowTextPanel::TToolWindowTextPanel(QWidget* parent) : QLabel(parent) {
  setAutoFillBackground(true);
  // With the size hint ignored, a longer text or a bigger font cannot push the surrounding layout
  // apart; the panel takes the room it is given.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void TToolWindowTextPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) fLeftDown = true;
  QLabel::mousePressEvent(event);
}

void TToolWindowTextPanel::mouseReleaseEvent(QMouseEvent* event) {
  // A click needs the left button pressed and released on the panel. Dragging off the panel before
  // letting go cancels it.
  const bool click =
      fLeftDown && event->button() == Qt::LeftButton && rect().contains(event->pos());
  if (event->button() == Qt::LeftButton) fLeftDown = false;
  QLabel::mouseReleaseEvent(event);
  // The handler runs last, after the flag is cleared and the label has done its own work, so it
  // finds the panel in a settled state. An unset handler is skipped.
  if (click && OnClick) OnClick();
}

void TToolWindowTextPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click is no click of its own.
  fLeftDown = false;
  QLabel::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton && OnDblClick) OnDblClick();
}

// The look holds just the horizontal alignment; vertical centring is added here. The label's own
// palette is copied and changed in two roles, so its other colours stay as they were.
void ApplyTextLook(QLabel* label, const TTextLook& look) {
  label->setFont(FontSpecToQFont(look.Font));
  label->setAlignment(look.Alignment | Qt::AlignVCenter);
  label->setAutoFillBackground(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, ToQColor(look.Background));
  palette.setColor(QPalette::WindowText, ToQColor(look.Font.Color));
  label->setPalette(palette);
}

// An unknown or empty key returns `current`, so a configuration without an alignment entry leaves
// the alignment alone. The comparison is case-sensitive.
Qt::Alignment AlignmentFromKey(const QString& key, Qt::Alignment current) {
  if (key == QLatin1String("Left")) return Qt::AlignLeft;
  if (key == QLatin1String("Right")) return Qt::AlignRight;
  if (key == QLatin1String("Center")) return Qt::AlignHCenter;
  return current;
}

// Whatever has neither the left nor the right flag is stored as "Center", so a look without a
// horizontal flag comes back centred.
QString AlignmentToKey(Qt::Alignment alignment) {
  if (alignment & Qt::AlignLeft) return QStringLiteral("Left");
  if (alignment & Qt::AlignRight) return QStringLiteral("Right");
  return QStringLiteral("Center");
}

// Returns false and leaves `font` untouched when the dialog is cancelled. The colour is not part
// of the dialog and keeps its value.
bool SelectFontSpec(QWidget* owner, TFontSpec& font) {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, FontSpecToQFont(font), owner);
  if (!ok) return false;
  font.Name = chosen.family();
  // Qt reports a point size of -1 for a font whose size was set in pixels; the old size is kept
  // then.
  font.Size = chosen.pointSize() > 0 ? chosen.pointSize() : font.Size;
  // The style is a bit set: bold 1, italic 2, underline 4, strikeout 8. Bold and underlined gives
  // 1 | 4 = 5.
  font.Style = (chosen.bold() ? 1 : 0) | (chosen.italic() ? 2 : 0) | (chosen.underline() ? 4 : 0) |
               (chosen.strikeOut() ? 8 : 0);
  return true;
}

// Knows two sequences: "%s" inserts the text, as often as it occurs, and "%%" gives a percent
// sign. "50%% %s" with the text "12:00" becomes "50% 12:00". The inserted text is not scanned
// again, so percent signs in it do no harm.
QString ApplyTextFormat(const QString& format, const QString& text) {
  QString result;
  for (qsizetype i = 0; i < format.size(); ++i) {
    if (format[i] != u'%') {
      result += format[i];
      continue;
    }
    // A percent sign at the very end has no partner; the null character standing in for it matches
    // neither case and leads to the exception.
    const QChar next = i + 1 < format.size() ? format[i + 1] : QChar();
    if (next == u's') {
      result += text;
    } else if (next == u'%') {
      result += u'%';
    } else {
      throw EConvertError(
          QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format));
    }
    // Skips the second character of the sequence, which has been used up here.
    ++i;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// TBaseTextToolWindowForm

const TClassInfo& TBaseTextToolWindowForm::ClassInfo() {
  // The class info is built on the first call and shared from then on. It names the parent class,
  // so the template arguments must follow the C++ inheritance.
  static const TClassInfo info = TClassInfo::Make<TBaseTextToolWindowForm, TBaseToolWindowForm>();
  return info;
}

TBaseTextToolWindowForm::TBaseTextToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                                                 const TClassInfo& info)
    : TBaseToolWindowForm(owner, std::move(instance), info) {
  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  pnlText_ = Named(new TToolWindowTextPanel(MainPanel()), "pnlText");
  layout->addWidget(pnlText_);
  fLook.Font = {QStringLiteral("Arial"), 24, 0, clBlack};  // 32 pixels high
  // The panel still has the default widget look at this point; setting the member alone would not
  // change what is drawn.
  SetLook(fLook);
}

QString TBaseTextToolWindowForm::Text() const { return pnlText_->text(); }
void TBaseTextToolWindowForm::SetText(const QString& text) { pnlText_->setText(text); }

void TBaseTextToolWindowForm::SetLook(const TTextLook& look) {
  fLook = look;
  ApplyTextLook(pnlText_, fLook);
}

// The height of one text line plus the border above and below. The sign of the font height is
// dropped, so the default font of 32 pixels with a border of 2 gives 36.
int TBaseTextToolWindowForm::GetPreferredHeight() const {
  return std::abs(FontSpecHeight(fLook.Font)) + 2 * BorderWidth();
}

// The form finds its window through SetToolWindow, not through the constructor, so it has no
// window while it is being constructed. DoLoad and DoSave depend on this call.
TBaseToolWindowConfigForm* TBaseTextToolWindowForm::GetConfigForm(QWidget* owner) {
  auto* form = new TBaseTextToolWindowConfigForm(owner, Instance(), nullptr, nullptr);
  form->SetToolWindow(this);
  return form;
}

// Extends the values written by the base class. The entries of the look carry fConfigPrefix, and
// SetConfig must use the same names.
Ref<IConfigValues> TBaseTextToolWindowForm::GetConfig() const {
  Ref<IConfigValues> config = TBaseToolWindowForm::GetConfig();
  config->WriteFont(fConfigPrefix, fLook.Font);
  config->WriteColor(fConfigPrefix + QStringLiteral("BackgroundColor"), fLook.Background);
  config->WriteString(fConfigPrefix + QStringLiteral("Alignment"), AlignmentToKey(fLook.Alignment));
  return config;
}

void TBaseTextToolWindowForm::SetConfig(const Ref<IConfigValues>& config) {
  TBaseToolWindowForm::SetConfig(config);
  // Starting from the current look makes its values the defaults for missing entries. The result
  // is applied in one go through SetLook, so label and member stay in step.
  TTextLook look = fLook;
  config->ReadFont(fConfigPrefix, look.Font);
  look.Background =
      config->ReadColor(fConfigPrefix + QStringLiteral("BackgroundColor"), look.Background);
  look.Alignment = AlignmentFromKey(
      config->ReadString(fConfigPrefix + QStringLiteral("Alignment"), {}), look.Alignment);
  SetLook(look);
}

// ---------------------------------------------------------------------------------------------
// TBaseTextToolWindowConfigForm

const TClassInfo& TBaseTextToolWindowConfigForm::ClassInfo() {
  // The attribute carries the class info of the window class this form edits; a form for a derived
  // window has to name its own window class.
  static const TClassInfo info =
      TClassInfo::Make<TBaseTextToolWindowConfigForm, TBaseToolWindowConfigForm>(
          {SupportsToolWindowAttribute(TBaseTextToolWindowForm::ClassInfo())});
  return info;
}

TBaseTextToolWindowConfigForm::TBaseTextToolWindowConfigForm(QWidget* owner,
                                                             Ref<IInstanceData> instance,
                                                             Ref<IInterface> object, void* data,
                                                             const TClassInfo& info)
    : TBaseToolWindowConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // The base constructor must already have made the tab widget with this object name, since the
  // page is put into it.
  auto* tabs = findChild<QTabWidget*>(QStringLiteral("pcConfig"));
  tsAppearance_ = Named(new QWidget(tabs), "tsAppearance");
  auto* page = new QVBoxLayout(tsAppearance_);
  gbText_ = Named(new QGroupBox(Tr("Text Properties"), tsAppearance_), "gbText");
  textLayout_ = new QVBoxLayout(gbText_);
  pnlPreview_ = Named(new QLabel(gbText_), "pnlPreview");
  pnlPreview_->setMinimumHeight(60);
  textLayout_->addWidget(pnlPreview_);
  auto* row = new QHBoxLayout;
  rbLeft_ = Named(new QRadioButton(Tr("Left"), gbText_), "rbLeft");
  rbCenter_ = Named(new QRadioButton(Tr("Center"), gbText_), "rbCenter");
  rbRight_ = Named(new QRadioButton(Tr("Right"), gbText_), "rbRight");
  auto* btnFont = Named(new QPushButton(Tr("Change Font..."), gbText_), "btnChangeFont");
  auto* btnColor =
      Named(new QPushButton(Tr("Change Background Color..."), gbText_), "btnChangeColor");
  for (QWidget* w :
       std::initializer_list<QWidget*>{rbLeft_, rbCenter_, rbRight_, btnFont, btnColor})
    row->addWidget(w);
  row->addStretch(1);
  textLayout_->addLayout(row);
  page->addWidget(gbText_);
  page->addStretch(1);
  // Inserting at index 0 puts the page in front of the base pages. A derived form that does the
  // same puts its page in front of this one.
  tabs->insertTab(0, tsAppearance_, Tr("Appearance"));
  tabs->setCurrentIndex(0);

  // Changes the preview copy only; the window keeps its look until DoSave. The buttons use
  // `clicked`, which Qt emits for user action and not for setChecked, so SetPreviewLook does not
  // end up here.
  const auto align = [this](Qt::Alignment alignment) {
    fPreviewLook.Alignment = alignment;
    ApplyTextLook(pnlPreview_, fPreviewLook);
  };
  connect(rbLeft_, &QRadioButton::clicked, this, [align] { align(Qt::AlignLeft); });
  connect(rbCenter_, &QRadioButton::clicked, this, [align] { align(Qt::AlignHCenter); });
  connect(rbRight_, &QRadioButton::clicked, this, [align] { align(Qt::AlignRight); });
  connect(btnFont, &QPushButton::clicked, this, [this] {
    // The dialog works on a copy, and SetPreviewLook takes it over only after a confirmed choice.
    TTextLook look = fPreviewLook;
    if (SelectFontSpec(this, look.Font)) SetPreviewLook(look);
  });
  connect(btnColor, &QPushButton::clicked, this, [this] {
    TTextLook look = fPreviewLook;
    if (SelectColor(this, look.Background)) SetPreviewLook(look);
  });
}

// Keeps the preview copy, the preview label and the radio buttons in agreement; a change of the
// whole look should go through here.
void TBaseTextToolWindowConfigForm::SetPreviewLook(const TTextLook& look) {
  fPreviewLook = look;
  ApplyTextLook(pnlPreview_, fPreviewLook);
  rbLeft_->setChecked(look.Alignment & Qt::AlignLeft);
  rbRight_->setChecked(look.Alignment & Qt::AlignRight);
  // Centre is chosen when neither side flag is set, the same rule as in AlignmentToKey. The
  // buttons share a parent and are therefore exclusive, so checking one clears the others.
  rbCenter_->setChecked(!(look.Alignment & (Qt::AlignLeft | Qt::AlignRight)));
}

void TBaseTextToolWindowConfigForm::DoLoad() {
  TBaseToolWindowConfigForm::DoLoad();
  // The cast gives null for a missing window or one of another kind; the fields then stay as they
  // are.
  if (auto* window = dynamic_cast<TBaseTextToolWindowForm*>(fToolWindow)) {
    pnlPreview_->setText(window->Text());
    SetPreviewLook(window->Look());
  }
}

// The window's whole look is replaced by the preview copy, including parts with no field on this
// page such as the font colour, which DoLoad brought along.
void TBaseTextToolWindowConfigForm::DoSave() {
  TBaseToolWindowConfigForm::DoSave();
  if (auto* window = dynamic_cast<TBaseTextToolWindowForm*>(fToolWindow))
    window->SetLook(fPreviewLook);
}

// ---------------------------------------------------------------------------------------------
// TBaseTimeToolWindowForm

const TClassInfo& TBaseTimeToolWindowForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBaseTimeToolWindowForm, TBaseTextToolWindowForm>();
  return info;
}

TBaseTimeToolWindowForm::TBaseTimeToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                                                 const TClassInfo& info)
    : TBaseTextToolWindowForm(owner, std::move(instance), info) {
  // The timer fires from the event loop, so the virtual UpdateTime is first reached when the
  // derived constructors are done. It has to go on while a window is hidden, because GetTimeText
  // of some derived windows is what makes them visible again.
  timUpdate_ = new QTimer(this);
  timUpdate_->setInterval(100);
  connect(timUpdate_, &QTimer::timeout, this, [this] { UpdateTime(); });
  timUpdate_->start();
}

// The time format is applied first and its result is put into the text format: "nn:ss" and "- %s"
// turn five minutes into "- 05:00". Derived windows override this when their text is not a plain
// formatted value.
QString TBaseTimeToolWindowForm::GetTimeText() {
  return ApplyTextFormat(fTextFormat, FormatDateTimeEx(fTimeFormat, GetTimeValue()));
}

// A format typed by the user can be invalid. The message of the exception is then shown in place
// of the time, so it does not escape from the timer call on each tick.
void TBaseTimeToolWindowForm::UpdateTime() {
  QString text;
  try {
    text = GetTimeText();
  } catch (const Exception& e) {
    text = e.Message();
  }
  SetText(text);
}

TBaseToolWindowConfigForm* TBaseTimeToolWindowForm::GetConfigForm(QWidget* owner) {
  auto* form = new TBaseTimeToolWindowConfigForm(owner, Instance(), nullptr, nullptr);
  form->SetToolWindow(this);
  return form;
}

Ref<IConfigValues> TBaseTimeToolWindowForm::GetConfig() const {
  Ref<IConfigValues> config = TBaseTextToolWindowForm::GetConfig();
  config->WriteString(QStringLiteral("TimeFormat"), fTimeFormat);
  config->WriteString(QStringLiteral("TextFormat"), fTextFormat);
  return config;
}

void TBaseTimeToolWindowForm::SetConfig(const Ref<IConfigValues>& config) {
  TBaseTextToolWindowForm::SetConfig(config);
  // A missing entry keeps the present format, which is the default of the window's constructor at
  // first loading. Nothing is redrawn here; the next update uses the new formats.
  fTimeFormat = config->ReadString(QStringLiteral("TimeFormat"), fTimeFormat);
  fTextFormat = config->ReadString(QStringLiteral("TextFormat"), fTextFormat);
}

// ---------------------------------------------------------------------------------------------
// TBaseTimeToolWindowConfigForm

const TClassInfo& TBaseTimeToolWindowConfigForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBaseTimeToolWindowConfigForm, TBaseTextToolWindowConfigForm>(
          {SupportsToolWindowAttribute(TBaseTimeToolWindowForm::ClassInfo())});
  return info;
}

TBaseTimeToolWindowConfigForm::TBaseTimeToolWindowConfigForm(QWidget* owner,
                                                             Ref<IInstanceData> instance,
                                                             Ref<IInterface> object, void* data,
                                                             const TClassInfo& info)
    : TBaseTextToolWindowConfigForm(owner, std::move(instance), std::move(object), data, info) {
  auto* form = new QFormLayout;
  cbTimeFormat_ = Named(new QComboBox(TextGroup()), "cbTimeFormat");
  // The list holds suggestions; being editable, the box takes other formats too.
  cbTimeFormat_->setEditable(true);
  SetTimeFormatChoices({QStringLiteral("hh:nn:ss"), QStringLiteral("t"), QStringLiteral("tt"),
                        QStringLiteral("dd.mm.yyyy"), QStringLiteral("ddd, dd.mm.yyyy"),
                        QStringLiteral("dddd, dd.mm.yyyy"), QStringLiteral("ddddd"),
                        QStringLiteral("dddddd"), QStringLiteral("ddddd, tt")});
  edTextFormat_ = Named(new QLineEdit(TextGroup()), "edTextFormat");
  form->addRow(Tr("Time format:"), cbTimeFormat_);
  form->addRow(Tr("Text format:"), edTextFormat_);
  form->addRow(QString(), NoteLabel(Tr("(%s represents the formatted time/date)"), TextGroup()));
  TextGroupLayout()->addLayout(form);
  // The preview runs on a timer of its own so that it follows the clock; the two change signals
  // below make typed formats show at once.
  auto* timer = new QTimer(this);
  timer->setInterval(100);
  connect(timer, &QTimer::timeout, this, [this] { UpdatePreview(); });
  timer->start();
  // UpdatePreview reads both fields, so the signals are connected after both exist. Filling the
  // list above already changes the box's text and would otherwise call it too early.
  connect(edTextFormat_, &QLineEdit::textChanged, this, [this] { UpdatePreview(); });
  connect(cbTimeFormat_, &QComboBox::currentTextChanged, this, [this] { UpdatePreview(); });
}

void TBaseTimeToolWindowConfigForm::SetTimeFormatChoices(const QStringList& choices) {
  // Clearing empties the edit field and adding items selects the first of them, so the text is
  // saved and put back. A derived form can thus swap the suggestions without changing the format,
  // even to one not in the list.
  const QString current = cbTimeFormat_->currentText();
  cbTimeFormat_->clear();
  cbTimeFormat_->addItems(choices);
  cbTimeFormat_->setCurrentText(current);
}

void TBaseTimeToolWindowConfigForm::UpdatePreview() {
  // Without a window, as during construction, the value 0 is formatted. The window's GetTimeText
  // is not used because it works with the window's own formats instead of the fields, and in some
  // windows it also changes the visibility.
  auto* window = dynamic_cast<TBaseTimeToolWindowForm*>(fToolWindow);
  QString text;
  try {
    text = ApplyTextFormat(
        edTextFormat_->text(),
        FormatDateTimeEx(cbTimeFormat_->currentText(), window ? window->GetTimeValue() : 0));
  } catch (const Exception& e) {
    text = e.Message();
  }
  Preview()->setText(text);
}

void TBaseTimeToolWindowConfigForm::DoLoad() {
  TBaseTextToolWindowConfigForm::DoLoad();
  if (auto* window = dynamic_cast<TBaseTimeToolWindowForm*>(fToolWindow)) {
    cbTimeFormat_->setCurrentText(window->TimeFormat());
    edTextFormat_->setText(window->TextFormat());
  }
  // The base class has put the window's current text into the preview. The explicit call replaces
  // it even when the fields already held the same formats and sent no change signal.
  UpdatePreview();
}

void TBaseTimeToolWindowConfigForm::DoSave() {
  TBaseTextToolWindowConfigForm::DoSave();
  if (auto* window = dynamic_cast<TBaseTimeToolWindowForm*>(fToolWindow)) {
    // The formats are passed on as typed; one that cannot be applied shows up as the error message
    // in the window.
    window->SetTimeFormat(cbTimeFormat_->currentText());
    window->SetTextFormat(edTextFormat_->text());
  }
}

// ---------------------------------------------------------------------------------------------
// The time windows

const TClassInfo& TTimeToolWindowForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TTimeToolWindowForm, TBaseTimeToolWindowForm>(
      {ClassIDAttribute(QStringLiteral("Time")),
       ClassDescriptionAttribute(QStringLiteral("Date or time"))});
  return info;
}

TTimeToolWindowForm::TTimeToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                                         const TClassInfo& info)
    : TBaseTimeToolWindowForm(owner, std::move(instance), info) {
  fTimeFormat = UserFormatSettings().LongTimeFormat;
  // The internal time is set where it is shown.
  TextPanel()->OnDblClick = [this] { ShowAdjustTime(Instance(), this); };
}

QString TTimeToolWindowForm::GetCaption() const {
  // The description is translated and followed by the raw format, as in "Date or time (hh:nn:ss)".
  // Both arguments are filled in one pass, so a placeholder inside the first is not replaced by
  // the second.
  return QStringLiteral("%1 (%2)").arg(Translate(FormClassInfo().GetClassDescription()),
                                       fTimeFormat);
}

TDateTime TTimeToolWindowForm::GetTimeValue() { return InstanceNow(Instance()); }

// Uses the time of the instance, which can be adjusted, and falls back to the local clock for an
// instance without these services. The countdowns use it too, so they agree with the time shown.
TDateTime InstanceNow(const Ref<IInstanceData>& instance) {
  auto* services = dynamic_cast<IInstanceServices*>(instance.get());
  return services ? services->FakeNow() : LocalNow();
}

TDateTime HourCountdownValue(TDateTime now) {
  // Milliseconds into the current hour, from the fraction of hours.
  const double hours = now * 24.0;
  const int64_t msInto = std::llround((hours - std::floor(hours)) * 3600000.0);
  // Remaining time is rounded up to whole seconds: at 59:30.5 of the hour msInto is 3570500 and
  // msLeft 29500, which shows 30 seconds. On the full hour it is 3600 seconds, a whole hour whose
  // minutes and seconds read 00:00. The result is a fraction of a day and not negative.
  const int64_t msLeft = 3600000 - msInto;
  return double((msLeft + 999) / 1000) / 86400.0;
}

const TClassInfo& THourCountdownToolWindowForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<THourCountdownToolWindowForm, TBaseTimeToolWindowForm>(
          {ClassIDAttribute(QStringLiteral("HourCountdown")),
           ClassDescriptionAttribute(QStringLiteral("Countdown to top of the hour"))});
  return info;
}

THourCountdownToolWindowForm::THourCountdownToolWindowForm(QWidget* owner,
                                                           Ref<IInstanceData> instance,
                                                           const TClassInfo& info)
    : TBaseTimeToolWindowForm(owner, std::move(instance), info) {
  fTimeFormat = QStringLiteral("nn:ss");
  fTextFormat = QStringLiteral("- %s");
}

TDateTime THourCountdownToolWindowForm::GetTimeValue() {
  return HourCountdownValue(InstanceNow(Instance()));
}

const TClassInfo& TNextEventToolWindowForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TNextEventToolWindowForm, TBaseTimeToolWindowForm>(
          {ClassIDAttribute(QStringLiteral("NextEvent")),
           ClassDescriptionAttribute(QStringLiteral("Time of next event"))});
  return info;
}

TNextEventToolWindowForm::TNextEventToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                                                   const TClassInfo& info)
    : TBaseTimeToolWindowForm(owner, std::move(instance), info) {
  fTimeFormat = UserFormatSettings().LongTimeFormat;
}

QString TNextEventToolWindowForm::GetTimeText() {
  // -1 stands for no event. It stays when the instance has no playout or no event list, and
  // GetNextExecution reports the same value.
  TDateTime next = -1;
  if (auto playout = std::dynamic_pointer_cast<IPlayoutInstance>(Instance()))
    if (Ref<IEventList> events = playout->GetEventList()) next = events->GetNextExecution();
  if (next == -1) {
    // Visibility is decided as part of building the text: without an event an active window stays
    // visible unless AutoHide is set. The placeholder is returned without the text format.
    setVisible(Active() && !AutoHide());
    return QStringLiteral("----");
  }
  // An event has turned up, so a window hidden earlier comes back. This stands before the
  // formatting, so an error message from a bad format can be seen as well. EventValue lets a
  // derived window show something other than the time of the event.
  setVisible(Active());
  return ApplyTextFormat(fTextFormat, FormatDateTimeEx(fTimeFormat, EventValue(next)));
}

const TClassInfo& TEventCountdownToolWindowForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TEventCountdownToolWindowForm, TNextEventToolWindowForm>(
          {ClassIDAttribute(QStringLiteral("EventCountdown")),
           ClassDescriptionAttribute(QStringLiteral("Countdown to next event"))});
  return info;
}

TEventCountdownToolWindowForm::TEventCountdownToolWindowForm(QWidget* owner,
                                                             Ref<IInstanceData> instance,
                                                             const TClassInfo& info)
    : TNextEventToolWindowForm(owner, std::move(instance), info) {
  fTimeFormat = QStringLiteral("nn:ss");
  fTextFormat = QStringLiteral("- %s");
}

TDateTime TEventCountdownToolWindowForm::EventValue(TDateTime next) {
  // An event that is overdue by a moment shows the zero time rather than a time of the day before.
  return double(std::max<int64_t>(0, CeilSecondsOfDays(next - InstanceNow(Instance())))) / 86400.0;
}

// ---------------------------------------------------------------------------------------------
// TTalkTimerToolWindowForm

const TClassInfo& TTalkTimerToolWindowForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TTalkTimerToolWindowForm, TBaseTimeToolWindowForm>(
          {ClassIDAttribute(QStringLiteral("TalkTimer")),
           ClassDescriptionAttribute(QStringLiteral("Talk timer"))});
  return info;
}

TTalkTimerToolWindowForm::TTalkTimerToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                                                   const TClassInfo& info)
    : TBaseTimeToolWindowForm(owner, std::move(instance), info) {
  fTimeFormat = QStringLiteral("hh:n!n:ss");
  SetRemoteID(QStringLiteral("TALKTIMER"));
  TextPanel()->OnClick = [this] { Toggle(); };
}

// Moves the starting point only; it neither starts the timer nor redraws it. The monotonic clock
// is used so that a change of the system time does not alter the elapsed time.
void TTalkTimerToolWindowForm::Restart() { fStartTick = Clock::Current().MonotonicMs(); }

void TTalkTimerToolWindowForm::ShowElapsed() {
  // FormatTimeValue takes seconds, unlike FormatDateTimeEx in the base class, which takes days:
  // 61500 ms are passed as 61.5.
  const double seconds = double(Clock::Current().MonotonicMs() - fStartTick) / 1000.0;
  QString text;
  try {
    text = ApplyTextFormat(fTextFormat, FormatTimeValue(fTimeFormat, true, seconds));
  } catch (const Exception& e) {
    text = e.Message();
  }
  SetText(text);
}

void TTalkTimerToolWindowForm::UpdateTime() {
  // While stopped nothing is written, so the last elapsed time stays on the label. GetTimeText is
  // bypassed by this override.
  if (fRunning) ShowElapsed();
}

void TTalkTimerToolWindowForm::Toggle() {
  fRunning = !fRunning;
  // Starting begins at zero again; a stopped time is not resumed. The update afterwards shows the
  // zero at once, while after a stop it does nothing.
  if (fRunning) Restart();
  UpdateTime();
}

void TTalkTimerToolWindowForm::DoExecuteCommand(const QString& command) {
  if (command == QLatin1String("START")) {
    // START begins at zero even when the timer is already running.
    fRunning = true;
    Restart();
  } else if (command == QLatin1String("STOP")) {
    fRunning = false;
  } else if (command == QLatin1String("START/STOP")) {
    Toggle();
    return;
  } else if (command == QLatin1String("RESET")) {
    // RESET keeps the running state. ShowElapsed is called directly because UpdateTime writes
    // nothing while stopped, and the zero would not appear.
    Restart();
    ShowElapsed();
    return;
  }
  UpdateTime();
}

// ---------------------------------------------------------------------------------------------
// Player countdown

QString PlayerCountdownText(TPlayerCountdownType type, TPlayerCountdownOptions options,
                            const std::vector<TPlayerCountdownReading>& players,
                            const QString& timeFormat) {
  // No playing player: nothing to count, whatever is counted.
  if (players.empty()) return {};
  QString text;
  TTimeValue best = 0;
  bool pastEnd = false;
  // With the option set just the first reading is looked at, so the result depends on the order of
  // `players`. If that one does not count, the others are not tried.
  const size_t count = options.Contains(pcoOnlyMostRecentPlayer)
                           ? std::min<size_t>(1, players.size())
                           : players.size();
  for (size_t i = 0; i < count; ++i) {
    const TPlayerCountdownReading& p = players[i];
    if (!p.Counts) continue;
    switch (type) {
      case pctRamp:
        // The longest ramp wins, and its ready-made text goes with it. On a tie the earlier player
        // stays, and a ramp of zero gives no text.
        if (p.Playing && p.RampValue > best) {
          best = p.RampValue;
          text = p.RampText;
        }
        break;
      case pctEOF:
        // Counts within the warning time before the end: with an end at 180, a warning of 10 and a
        // position of 172, the test 172 > 170 holds and 8 are left. A warning of 0 switches this
        // off for the player.
        if (p.Playing && p.EOFWarning > 0 && p.Position > p.End - p.EOFWarning) {
          if (p.End >= p.Position)
            best = std::max(best, p.End - p.Position);
          else if (options.Contains(pcoEOFWarningAfterEffectiveEnd))
            pastEnd = true;
        }
        break;
      case pctRemain:
        // From here on a player need not be playing, so a loaded but stopped one counts too. Past
        // the end the value is held at 0.
        best = std::max(best, std::max<TTimeValue>(0, p.End - p.Position));
        break;
      case pctElapsed:
        best = std::max(best, std::max<TTimeValue>(0, p.Position - p.CueIn));
        break;
      case pctDuration:
        best = std::max(best, p.Duration);
        break;
      case pctOutro:
        // No outro, or one already reached, counts as 0. An outro at 170 and a position of 150
        // give 20.
        best = std::max(best, p.Outro <= 0 || p.Position >= p.Outro ? 0 : p.Outro - p.Position);
        break;
    }
  }
  // An empty result lets AutoHide hide the window. The ramp text is already formatted. For the end
  // warning a player still counting down goes before the "EOF" of one past its end. The other
  // types format even a zero, so they stay visible while there are players in the list.
  switch (type) {
    case pctRamp:
      return text;
    case pctEOF:
      if (best > 0) return FormatTimeValue(timeFormat, true, best);
      return pastEnd ? QStringLiteral("EOF") : QString();
    default:
      return FormatTimeValue(timeFormat, true, best);
  }
}

const TClassInfo& TPlayerCountdownToolWindowForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TPlayerCountdownToolWindowForm, TBaseTimeToolWindowForm>(
          {ClassIDAttribute(QStringLiteral("PlayerCountdown")),
           ClassDescriptionAttribute(QStringLiteral("Player countdown"))});
  return info;
}

TPlayerCountdownToolWindowForm::TPlayerCountdownToolWindowForm(QWidget* owner,
                                                               Ref<IInstanceData> instance,
                                                               const TClassInfo& info)
    : TBaseTimeToolWindowForm(owner, std::move(instance), info) {
  fTimeFormat = QStringLiteral("nn:ss");
  // The separator is read once, at construction, so a later change of the setting reaches windows
  // created after it. Without services or configuration the member keeps its initial value.
  auto* services = dynamic_cast<IInstanceServices*>(Instance().get());
  if (Ref<IConfiguration> config = services ? services->GetConfig() : nullptr)
    fRampSeparator = config->ReadString(QStringLiteral("gui"), QStringLiteral("General"),
                                        QStringLiteral("RampSeparator"), QStringLiteral("/"));
}

QString TPlayerCountdownToolWindowForm::GetCaption() const {
  return QStringLiteral("%1 (%2)").arg(
      Translate(FormClassInfo().GetClassDescription()),
      Translate(TEnum<TPlayerCountdownType>::ToCaption(fCountdownType)));
}

std::vector<TPlayerCountdownReading> TPlayerCountdownToolWindowForm::ReadPlayers() {
  std::vector<TPlayerCountdownReading> readings;
  auto* playout = dynamic_cast<TPlayoutInstance*>(Instance().get());
  // An instance of another kind gives an empty list, which PlayerCountdownText turns into an empty
  // text.
  if (!playout) return readings;
  for (const Ref<IPlayerControl>& player : playout->GetActivePlayers()) {
    TPlayerCountdownReading r;
    // The source, item, state and position are read between BeginRead and EndRead so that they
    // belong together. Each way out has to call EndRead, which is why the handler below calls it
    // before passing the exception on.
    player->BeginRead();
    try {
      const Ref<IAudioSource> source = player->GetSource();
      const Ref<IPlaylistItem> playerItem = player->GetItem();
      const Ref<IPlaylistItem> item = source ? source->GetItem() : nullptr;
      // The player's item decides whether the player counts, while the times come from the
      // source's item. The null checks also guard the calls that follow.
      if (source && source->IsCueable() && playerItem && playerItem->IsPlayable() &&
          playerItem->IsCueable() && item) {
        r.Counts = true;
        const TPlayerState state = player->GetState();
        // A player that is fading out still counts as playing.
        r.Playing = state == psPlaying || state == psFading;
        r.Position = source->GetPosition();
        r.End = item->GetEffectiveDisplayEnd();
        r.Duration = item->GetEffectiveDisplayDuration();
        r.CueIn = item->GetEffectiveCuePosition(ptCueIn);
        r.Outro = item->GetEffectiveCuePosition(ptOutro);
        r.EOFWarning = player->GetEOFWarning();
        // PlayerCountdownText looks at the ramp fields under these same two conditions, so they
        // stay at their defaults in other cases.
        if (fCountdownType == pctRamp && r.Playing)
          GetCountdownText(item, source, fCountdownOptions.Contains(pcoNearestRamp), fTimeFormat,
                           fRampSeparator, r.RampValue, r.RampText);
      }
    } catch (...) {
      player->EndRead();
      throw;
    }
    player->EndRead();
    // A player that does not count is added as well. A list with such players gives a formatted
    // zero for most types, whereas an empty list gives no text.
    readings.push_back(std::move(r));
  }
  return readings;
}

QString TPlayerCountdownToolWindowForm::GetTimeText() {
  QString text = PlayerCountdownText(fCountdownType, fCountdownOptions, ReadPlayers(), fTimeFormat);
  // The window is hidden when there is nothing to count and AutoHide is set; the next tick with a
  // text shows it again.
  setVisible(Active() && (!text.isEmpty() || !AutoHide()));
  // The text format dresses a countdown; the empty text that hides the window stays empty.
  return text.isEmpty() ? text : ApplyTextFormat(fTextFormat, text);
}

TBaseToolWindowConfigForm* TPlayerCountdownToolWindowForm::GetConfigForm(QWidget* owner) {
  auto* form = new TPlayerCountdownToolWindowConfigForm(owner, Instance(), nullptr, nullptr);
  form->SetToolWindow(this);
  return form;
}

Ref<IConfigValues> TPlayerCountdownToolWindowForm::GetConfig() const {
  Ref<IConfigValues> config = TBaseTimeToolWindowForm::GetConfig();
  config->WriteString(QStringLiteral("CountdownType"),
                      TEnum<TPlayerCountdownType>::ToKey(fCountdownType));
  // One on/off entry is written per option. The loop needs the options numbered from 0 without
  // gaps and pcoOnlyMostRecentPlayer as the last; SetConfig has the same bound.
  for (int i = 0; i <= int(pcoOnlyMostRecentPlayer); ++i) {
    const auto option = TPlayerCountdownOption(i);
    config->WriteOnOff(TEnum<TPlayerCountdownOption>::ToKey(option),
                       fCountdownOptions.Contains(option));
  }
  return config;
}

void TPlayerCountdownToolWindowForm::SetConfig(const Ref<IConfigValues>& config) {
  TBaseTimeToolWindowForm::SetConfig(config);
  // A missing or unknown key leaves the countdown type as it was. The options below behave
  // differently: the set is built anew, and an option without an entry is off.
  TPlayerCountdownType type = fCountdownType;
  if (TEnum<TPlayerCountdownType>::TryFromKey(
          config->ReadString(QStringLiteral("CountdownType"), {}), type))
    fCountdownType = type;
  TPlayerCountdownOptions options;
  for (int i = 0; i <= int(pcoOnlyMostRecentPlayer); ++i) {
    const auto option = TPlayerCountdownOption(i);
    if (config->ReadOnOff(TEnum<TPlayerCountdownOption>::ToKey(option), false))
      options.Include(option);
  }
  fCountdownOptions = options;
}

const TClassInfo& TPlayerCountdownToolWindowConfigForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TPlayerCountdownToolWindowConfigForm, TBaseTimeToolWindowConfigForm>(
          {SupportsToolWindowAttribute(TPlayerCountdownToolWindowForm::ClassInfo())});
  return info;
}

TPlayerCountdownToolWindowConfigForm::TPlayerCountdownToolWindowConfigForm(
    QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
    const TClassInfo& info)
    : TBaseTimeToolWindowConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // Replaces the clock and date suggestions of the base form with formats that suit a countdown.
  SetTimeFormatChoices({QStringLiteral("nn:ss"), QStringLiteral("nn:ss.zzz"),
                        QStringLiteral("hh:nn:ss"), QStringLiteral("ss")});
  auto* tabs = findChild<QTabWidget*>(QStringLiteral("pcConfig"));
  auto* page = Named(new QWidget(tabs), "tsCountdown");
  auto* layout = new QVBoxLayout(page);
  auto* gbType = Named(new QGroupBox(Tr("Countdown Type"), page), "gbCountdownType");
  auto* typeLayout = new QVBoxLayout(gbType);
  cbCountdownType_ = Named(new QComboBox(gbType), "cbCountdownType");
  // The captions are added in the order of the enumeration, since DoLoad and DoSave use the index
  // in the box as the enumeration value. Sorting the box would break that.
  for (const QString& caption : TEnum<TPlayerCountdownType>::Captions())
    cbCountdownType_->addItem(Translate(caption));
  typeLayout->addWidget(cbCountdownType_);
  auto* gbOptions = Named(new QGroupBox(Tr("Options"), page), "gbOptions");
  auto* optionsLayout = new QVBoxLayout(gbOptions);
  clbOptions_ = EnumCheckList<TPlayerCountdownOption>(gbOptions, "clbOptions", {});
  optionsLayout->addWidget(clbOptions_);
  layout->addWidget(gbType);
  layout->addWidget(gbOptions);
  tabs->insertTab(0, page, Tr("Countdown"));
  tabs->setCurrentIndex(0);
}

void TPlayerCountdownToolWindowConfigForm::DoLoad() {
  TBaseTimeToolWindowConfigForm::DoLoad();
  if (auto* window = dynamic_cast<TPlayerCountdownToolWindowForm*>(fToolWindow)) {
    cbCountdownType_->setCurrentIndex(int(window->CountdownType()));
    TGUIEnumSet<TPlayerCountdownOption>::ToCheckListBox(clbOptions_, window->CountdownOptions());
  }
}

void TPlayerCountdownToolWindowConfigForm::DoSave() {
  TBaseTimeToolWindowConfigForm::DoSave();
  if (auto* window = dynamic_cast<TPlayerCountdownToolWindowForm*>(fToolWindow)) {
    // A box without a selection reports -1, which is no valid type; the window then keeps the one
    // it has.
    if (cbCountdownType_->currentIndex() >= 0)
      window->SetCountdownType(TPlayerCountdownType(cbCountdownType_->currentIndex()));
    window->SetCountdownOptions(TGUIEnumSet<TPlayerCountdownOption>::FromCheckListBox(clbOptions_));
  }
}

}  // namespace velora
