/*
 * Edits one event's schedule, actions, expiry and scope, and writes to the event only on OK. The
 * schedule lives in six range texts: UpdateDate and UpdateTime turn the chosen option and its
 * pickers into them, and OkClick checks and stores them. SetItem goes the other way, reading the
 * event's texts into sets and choosing the simplest option that expresses them. The updating_ flag
 * mutes the two update methods while fields are being filled, and fCloseDecided keeps closeEvent
 * from asking about changes once OK or Cancel has settled the matter.
 */
#include "editors/actions/event_editor.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimeEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include "application/instance_services.h"
#include "application/text_format.h"
#include "editors/actions/action_list_editor.h"
#include "framework/translate.h"
#include "framework/update_object.h"
#include "framework/version.h"
#include "gui/gui_layout.h"
#include "gui/config_page_controls.h"
#include "gui/edit_watch.h"

namespace velora {

namespace {

// Index i stands for weekday number i + 1, so Monday is 1 and Sunday is 7. Both arrays must keep
// this order, because SetItem and UpdateDate rely on it for the bits of the weekday set.
const char* const kDayNames[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
const char* const kDayControls[7] = {"cbMonday", "cbTuesday", "cbWednesday", "cbThursday",
                                     "cbFriday", "cbSaturday", "cbSunday"};

// The set a range text gives within [first, last]; a text the event could not read at all
// counts as empty here (OK refuses it anyway).
TSetOfByte SetOf(const QString& text, int first, int last) {
  try {
    return TextToByteSet(text, ByteSetRange(first, last));
  } catch (const std::exception&) {
    return {};
  }
}

// Whether every piece of the text is a number or a rising range within [first, last]: the
// event's own reading skips a piece it cannot read, so "0, 3O" would run at minute 0 only.
bool ReadsInFull(const QString& text, int first, int last) {
  static const QRegularExpression piece(QStringLiteral("^(\\d{1,3})(?:-(\\d{1,3}))?$"));
  QString compact = text;
  // Spaces do not matter: "1 - 5, 7" is checked as "1-5,7".
  compact.remove(QLatin1Char(' '));
  QStringList pieces = compact.split(QLatin1Char(','));
  // One trailing comma is tolerated. An empty text splits into a single empty piece, which goes
  // here too, so an empty field passes; an empty piece in the middle, as in "1,,3", fails the
  // pattern.
  if (!pieces.isEmpty() && pieces.last().isEmpty()) pieces.removeLast();
  for (const QString& p : pieces) {
    const QRegularExpressionMatch m = piece.match(p);
    if (!m.hasMatch()) return false;
    // A lone number is treated as a range from itself to itself, so one test covers both forms.
    // For weekdays (1 to 7), "6-8" fails as 8 > 7, and "5-3" fails as it falls.
    const int a = m.captured(1).toInt();
    const int b = m.captured(2).isEmpty() ? a : m.captured(2).toInt();
    if (a < first || b > last || a > b) return false;
  }
  return true;
}

// True for exactly the full range; a set with further members outside it does not count.
bool Holds(const TSetOfByte& set, int first, int last) { return set == ByteSetRange(first, last); }

// The one member of the set, or -1 when it is empty or has several. Callers test days and months
// with > 0, but hours, minutes and seconds with >= 0, since 0 is a real value there.
int Single(const TSetOfByte& set) { return CountByteSet(set) == 1 ? FirstInByteSet(set) : -1; }

}  // namespace

const TClassInfo& TEditEventForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEditEventForm, TBaseInstanceForm>();
  return info;
}

TEditEventForm::TEditEventForm(QWidget* owner, Ref<IInstanceData> instance)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()) {
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(Tr("Event Editor"));
  setObjectName(QStringLiteral("EditEventForm"));
  // The fields scroll where the screen is too small for them (a large scale factor); OK and
  // Cancel stay in reach below.
  auto* outer = new QVBoxLayout(this);
  auto* area = new QScrollArea(this);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  auto* content = new QWidget(area);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(area, 1);
  auto line = [](QWidget* parent, const char* name) { return Named(new QLineEdit(parent), name); };

  // The group boxes start as children of the form and move to `content` when its layout takes them
  // in.
  auto* gbDescription = new QGroupBox(Tr("Description"), this);
  edDescription_ = line(gbDescription, "edDescription");
  (new QVBoxLayout(gbDescription))->addWidget(edDescription_);
  layout->addWidget(gbDescription);

  auto* columns = new QHBoxLayout;
  layout->addLayout(columns);
  auto* left = new QVBoxLayout;
  columns->addLayout(left, 1);

  auto* gbDate = new QGroupBox(Tr("Date"), this);
  auto* date = new QGridLayout(gbDate);
  rbEachDay_ = Named(new QRadioButton(Tr("each day"), gbDate), "rbEachDay");
  rbWeekdays_ = Named(new QRadioButton(Tr("each"), gbDate), "rbWeekdays");
  rbSingleDate_ = Named(new QRadioButton(Tr("only once, on"), gbDate), "rbSingleDate");
  rbCustomDate_ = Named(new QRadioButton(Tr("user defined:"), gbDate), "rbCustomDate");
  date->addWidget(rbEachDay_, 0, 0, 1, 4);
  date->addWidget(rbWeekdays_, 1, 0);
  auto* days = new QGridLayout;
  for (int i = 0; i < 7; ++i) {
    cbDay_[i] = Named(new QCheckBox(Tr(kDayNames[i]), gbDate), kDayControls[i]);
    // Four boxes to a row: Monday to Thursday fill the first, Friday to Sunday the second.
    // Saturday (i = 5) lands in row 1, column 1.
    days->addWidget(cbDay_[i], i / 4, i % 4);
    // clicked, unlike toggled, is not emitted by setChecked, so filling the boxes from code does
    // not run UpdateDate. Code that sets them has to call it itself.
    connect(cbDay_[i], &QCheckBox::clicked, this, [this] { UpdateDate(); });
  }
  date->addLayout(days, 1, 1, 1, 3);
  date->addWidget(rbSingleDate_, 2, 0);
  dtpDate_ = Named(new QDateEdit(gbDate), "dtpDate");
  dtpDate_->setCalendarPopup(true);
  date->addWidget(dtpDate_, 2, 1);
  date->addWidget(rbCustomDate_, 3, 0);
  auto* customDate = new QHBoxLayout;
  edDay_ = line(gbDate, "edDay");
  edMonth_ = line(gbDate, "edMonth");
  edWeekday_ = line(gbDate, "edWeekday");
  customDate->addWidget(new QLabel(Tr("days:"), gbDate));
  customDate->addWidget(edDay_);
  customDate->addWidget(new QLabel(Tr("months:"), gbDate));
  customDate->addWidget(edMonth_);
  customDate->addWidget(new QLabel(Tr("weekdays:"), gbDate));
  customDate->addWidget(edWeekday_);
  date->addLayout(customDate, 3, 1, 1, 3);
  lblDateWarning_ = Named(new QLabel(gbDate), "lblDateWarning");
  lblDateWarning_->setStyleSheet(QStringLiteral("color: #B00000"));
  lblDateWarning_->setWordWrap(true);
  lblDateWarning_->hide();
  date->addWidget(lblDateWarning_, 4, 0, 1, 4);
  for (QRadioButton* b : {rbEachDay_, rbWeekdays_, rbSingleDate_, rbCustomDate_})
    connect(b, &QRadioButton::clicked, this, [this] { UpdateDate(); });
  // dateChanged fires for changes made by code as well, which is why SetItem raises updating_
  // before it touches the picker.
  connect(dtpDate_, &QDateEdit::dateChanged, this, [this] { UpdateDate(); });
  left->addWidget(gbDate);

  auto* gbTime = new QGroupBox(Tr("Time"), this);
  auto* time = new QGridLayout(gbTime);
  rbEachHour_ = Named(new QRadioButton(Tr("each hour, at"), gbTime), "rbEachHour");
  rbSingleTime_ = Named(new QRadioButton(Tr("only once, at"), gbTime), "rbSingleTime");
  rbCustomTime_ = Named(new QRadioButton(Tr("user defined:"), gbTime), "rbCustomTime");
  edEachMinute_ = line(gbTime, "edEachMinute");
  edEachSecond_ = line(gbTime, "edEachSecond");
  auto* eachHour = new QHBoxLayout;
  eachHour->addWidget(edEachMinute_);
  eachHour->addWidget(new QLabel(Tr("minutes and"), gbTime));
  eachHour->addWidget(edEachSecond_);
  eachHour->addWidget(new QLabel(Tr("seconds"), gbTime));
  time->addWidget(rbEachHour_, 0, 0);
  time->addLayout(eachHour, 0, 1);
  dtpTime_ = Named(new QTimeEdit(gbTime), "dtpTime");
  dtpTime_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  time->addWidget(rbSingleTime_, 1, 0);
  time->addWidget(dtpTime_, 1, 1, Qt::AlignLeft);
  edHour_ = line(gbTime, "edHour");
  edMinute_ = line(gbTime, "edMinute");
  edSecond_ = line(gbTime, "edSecond");
  auto* customTime = new QHBoxLayout;
  customTime->addWidget(new QLabel(Tr("hours:"), gbTime));
  customTime->addWidget(edHour_);
  customTime->addWidget(new QLabel(Tr("minutes:"), gbTime));
  customTime->addWidget(edMinute_);
  customTime->addWidget(new QLabel(Tr("seconds:"), gbTime));
  customTime->addWidget(edSecond_);
  time->addWidget(rbCustomTime_, 2, 0);
  time->addLayout(customTime, 2, 1);
  for (QRadioButton* b : {rbEachHour_, rbSingleTime_, rbCustomTime_})
    connect(b, &QRadioButton::clicked, this, [this] { UpdateTime(); });
  for (QLineEdit* e : {edEachMinute_, edEachSecond_, edHour_, edMinute_, edSecond_})
    connect(e, &QLineEdit::textChanged, this, [this] { UpdateTime(); });
  // This signal and textChanged above also fire when code sets the fields, including from within
  // UpdateTime; updating_ cuts off that echo.
  connect(dtpTime_, &QTimeEdit::timeChanged, this, [this] { UpdateTime(); });
  left->addWidget(gbTime);

  auto* gbExpiration = new QGroupBox(Tr("Expiration"), this);
  auto* expiration = new QHBoxLayout(gbExpiration);
  cbExpires_ = Named(new QCheckBox(Tr("Event expires at"), gbExpiration), "cbExpires");
  dtpExpireDate_ = Named(new QDateEdit(gbExpiration), "dtpExpireDate");
  dtpExpireDate_->setCalendarPopup(true);
  dtpExpireTime_ = Named(new QTimeEdit(gbExpiration), "dtpExpireTime");
  dtpExpireTime_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  expiration->addWidget(cbExpires_);
  expiration->addWidget(dtpExpireDate_);
  expiration->addWidget(dtpExpireTime_);
  expiration->addStretch(1);
  connect(cbExpires_, &QCheckBox::clicked, this, [this] { UpdateExpiry(); });
  left->addWidget(gbExpiration);

  auto* gbScope = new QGroupBox(Tr("Scope"), this);
  auto* scope = new QHBoxLayout(gbScope);
  cbRunInAutomation_ = Named(new QCheckBox(Tr("Automation"), gbScope), "cbRunInAutomation");
  cbRunInAssist_ = Named(new QCheckBox(Tr("Assist"), gbScope), "cbRunInAssist");
  cbPlaylist_ = Named(new QComboBox(gbScope), "cbPlaylist");
  scope->addWidget(cbRunInAutomation_);
  scope->addWidget(cbRunInAssist_);
  scope->addWidget(cbPlaylist_, 1);
  left->addWidget(gbScope);

  auto* gbActions = Named(new QGroupBox(Tr("Actions"), this), "gbActions");
  auto* actions = new QVBoxLayout(gbActions);
  fActionForm = new TEditActionListForm(gbActions, Instance());
  actions->addWidget(fActionForm, 1);
  // Wide enough for every tool of the editor, Load and Save included.
  if (auto* tools = fActionForm->findChild<QToolBar*>())
    fActionForm->setMinimumWidth(tools->sizeHint().width() + 16);
  cbNoLogging_ = Named(new QCheckBox(Tr("Disable System Log message when event is executed"), gbActions),
                       "cbNoLogging");
  actions->addWidget(cbNoLogging_);
  columns->addWidget(gbActions, 1);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(Tr("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  QPushButton* cancel = buttons->addButton(Tr("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  connect(ok, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
  // Escape runs the same handler as the Cancel button, so it asks about unsaved changes in the
  // same way.
  auto* escape = new QAction(this);
  escape->setShortcut(QKeySequence(Qt::Key_Escape));
  addAction(escape);
  connect(escape, &QAction::triggered, this, [this] { CancelClick(); });
  outer->addWidget(buttons);
  // The content goes into the scroll area after its layout is set and filled, as QScrollArea
  // requires the layout to be there first.
  area->setWidget(content);
  fEditWatch = new TEditWatch(this);
  // Watches the scrolled fields and the action editor; OK and Cancel lie outside `content`.
  fEditWatch->Watch(content);
  // The whole form where it fits, centred on the screen.
  const QMargins margins = outer->contentsMargins();
  // The content's size hint covers the scrolled fields alone, so the outer margins, the spacing
  // and the button row are added to it.
  FitToScreen(this, content->sizeHint() +
                        QSize(margins.left() + margins.right(),
                              margins.top() + margins.bottom() + outer->spacing() +
                                  buttons->sizeHint().height()));

  dtpDate_->setDate(QDate::currentDate());
  dtpTime_->setTime(QTime::currentTime());
  auto* services = dynamic_cast<IInstanceServices*>(Instance().get());
  // Without instance services the playlist box stays empty, a case SetItem checks for.
  const int playlists = services ? services->GetPlayoutConfig().PlaybackControlCount : 0;
  // Captions count from 1 while the stored playlist is the index from 0, so "Playlist 1" is saved
  // as 0.
  for (int i = 1; i <= playlists; ++i) cbPlaylist_->addItem(FillS(Tr("Playlist %d"), {QString::number(i)}));
  // The form starts on the user defined options, which leave the range texts alone. setChecked
  // emits no clicked signal, hence the explicit update calls below.
  rbCustomDate_->setChecked(true);
  rbCustomTime_->setChecked(true);
  UpdateDate();
  UpdateTime();
  UpdateExpiry();
}

// Fills the form from the event. With a null item the fields stay as they are and OkClick does
// nothing.
void TEditEventForm::SetItem(const Ref<IEventListItem>& item) {
  fItem = item;
  if (!item) return;
  const TSetOfByte months = SetOf(item->GetMonth(), 1, 12);
  const TSetOfByte days = SetOf(item->GetDay(), 1, 31);
  // Weekdays are read within the months' range, as the event list keeps them.
  const TSetOfByte weekdays = SetOf(item->GetWeekday(), 1, 12);
  const TSetOfByte hours = SetOf(item->GetHour(), 0, 23);
  const TSetOfByte minutes = SetOf(item->GetMinute(), 0, 59);
  const TSetOfByte seconds = SetOf(item->GetSecond(), 0, 59);
  edDescription_->setText(item->GetDescription());
  // Held until the options and their fields are all set; otherwise the first picker or text change
  // would rewrite the range texts from a half-filled form.
  updating_ = true;
  lblDateWarning_->hide();
  // Single gives -1 for a set without exactly one member, which makes this date invalid. So does
  // an impossible day such as 30 February.
  const QDate single(item->GetYear(), Single(months), Single(days));
  // Tested from the narrowest case outwards: "each day" is the weekday case with exactly 1 to 7
  // set, so it has to come first or it would show as seven ticked boxes.
  if (Holds(days, 1, 31) && Holds(months, 1, 12) && weekdays == ByteSetRange(1, 7)) {
    rbEachDay_->setChecked(true);
  } else if (Holds(days, 1, 31) && Holds(months, 1, 12)) {
    rbWeekdays_->setChecked(true);
    // Bit 1 is Monday, so weekdays "1-5" tick the first five boxes. Members above 7 have no box.
    for (int i = 0; i < 7; ++i) cbDay_[i]->setChecked(weekdays.test(size_t(i + 1)));
  } else if (Single(days) > 0 && Single(months) > 0 && item->GetYear() > 0 && single.isValid()) {
    rbSingleDate_->setChecked(true);
    dtpDate_->setDate(single);
  } else {
    rbCustomDate_->setChecked(true);
    // The fields show the parsed sets written out again, not the event's own wording.
    edDay_->setText(ByteSetToText(days));
    edMonth_->setText(ByteSetToText(months));
    edWeekday_->setText(ByteSetToText(weekdays));
    // A valid single date took the branch above, so only one missing from the calendar gets here.
    // Year 2023, month 2 and day 31 are shown as 2023-02-31.
    if (Single(days) > 0 && Single(months) > 0 && item->GetYear() > 0) {
      // A single date that the calendar lacks (31 February) cannot go into the date picker: the
      // texts are shown as they are, and the operator learns why the event never runs.
      lblDateWarning_->setText(FillS(Tr("The date %s does not exist: the event never runs on it."),
                                     {QStringLiteral("%1-%2-%3")
                                          .arg(item->GetYear(), 4, 10, QLatin1Char('0'))
                                          .arg(Single(months), 2, 10, QLatin1Char('0'))
                                          .arg(Single(days), 2, 10, QLatin1Char('0'))}));
      lblDateWarning_->show();
    }
  }
  // All hours set means "each hour"; hours 0-23 with minutes "0,30" and second 0 open as each hour
  // at minutes 0 and 30.
  if (Holds(hours, 0, 23)) {
    rbEachHour_->setChecked(true);
    edEachMinute_->setText(ByteSetToText(minutes));
    edEachSecond_->setText(ByteSetToText(seconds));
  } else if (Single(hours) >= 0 && Single(minutes) >= 0 && Single(seconds) >= 0) {
    rbSingleTime_->setChecked(true);
    dtpTime_->setTime(QTime(Single(hours), Single(minutes), Single(seconds)));
  } else {
    rbCustomTime_->setChecked(true);
    edHour_->setText(ByteSetToText(hours));
    edMinute_->setText(ByteSetToText(minutes));
    edSecond_->setText(ByteSetToText(seconds));
  }
  // Must be cleared before the two calls below, which return at once while it is set. They enable
  // the fields of the chosen option and, unless it is user defined, fill the range texts that OK
  // stores.
  updating_ = false;
  UpdateDate();
  UpdateTime();

  // If the clone is not an IActionList, the editor opens empty and OkClick leaves the event's
  // actions alone.
  fActions = std::dynamic_pointer_cast<IActionList>(item->GetActions()->Clone());
  fActionForm->SetActionList(fActions);

  const TDateTime expiration = item->GetExpiration();
  // An expiration of 0 means the event does not expire.
  cbExpires_->setChecked(expiration > 0);
  if (expiration > 0) {
    dtpExpireDate_->setDate(DateTimeToDate(expiration));
    // The whole part is the date, the fraction the time of day: 0.75 * 86400000 = 64800000 ms,
    // which is 18:00. Rounding keeps floating-point error from showing 17:59:59, and the modulo
    // keeps the result within one day.
    const double fraction = expiration - std::floor(expiration);
    dtpExpireTime_->setTime(QTime(0, 0).addMSecs(int(std::llround(fraction * 86400000.0)) % 86400000));
  } else {
    // Gives the disabled pickers a sensible start for when the box gets ticked; OkClick ignores
    // them while it is not.
    dtpExpireDate_->setDate(QDate::currentDate());
    dtpExpireTime_->setTime(QTime::currentTime());
  }
  cbRunInAutomation_->setChecked(item->GetRunInAutomation());
  cbRunInAssist_->setChecked(item->GetRunInAssist());
  cbNoLogging_->setChecked(item->GetNoLogging());
  // A playlist beyond the configured ones shows as the last: 5 with three playlists selects index
  // 2. The count check matters because std::clamp needs its upper bound not to lie below the lower
  // one.
  if (cbPlaylist_->count() > 0) cbPlaylist_->setCurrentIndex(std::clamp(item->GetPlaylist(), 0, cbPlaylist_->count() - 1));
  // Needed because setChecked above does not emit clicked.
  UpdateExpiry();
}

void TEditEventForm::UpdateExpiry() {
  dtpExpireDate_->setEnabled(cbExpires_->isChecked());
  dtpExpireTime_->setEnabled(cbExpires_->isChecked());
}

// Enables the fields of the chosen date option and writes its meaning into the day, month and
// weekday texts. The user defined option has no branch, so its texts keep what the previous option
// left: after a single date of 24 December they start at day 24 and month 12. Those edits have no
// signal connected here, so no guard against re-entry is needed.
void TEditEventForm::UpdateDate() {
  if (updating_) return;
  for (QCheckBox* box : cbDay_) box->setEnabled(rbWeekdays_->isChecked());
  dtpDate_->setEnabled(rbSingleDate_->isChecked());
  for (QLineEdit* e : {edDay_, edMonth_, edWeekday_}) e->setEnabled(rbCustomDate_->isChecked());
  if (!rbCustomDate_->isChecked()) lblDateWarning_->hide();
  if (rbEachDay_->isChecked()) {
    edDay_->setText(QStringLiteral("1-31"));
    edMonth_->setText(QStringLiteral("1-12"));
    edWeekday_->setText(QStringLiteral("1-7"));
  } else if (rbWeekdays_->isChecked()) {
    // Ticking Monday and Wednesday sets bits 1 and 3, the numbering SetItem reads back.
    TSetOfByte ticked;
    for (int i = 0; i < 7; ++i)
      if (cbDay_[i]->isChecked()) ticked.set(size_t(i + 1));
    edDay_->setText(QStringLiteral("1-31"));
    edMonth_->setText(QStringLiteral("1-12"));
    edWeekday_->setText(ByteSetToText(ticked));
  } else if (rbSingleDate_->isChecked()) {
    // The texts hold no year; OkClick takes it from the picker while this option is chosen.
    edDay_->setText(QString::number(dtpDate_->date().day()));
    edMonth_->setText(QString::number(dtpDate_->date().month()));
    edWeekday_->setText(QStringLiteral("1-7"));
  }
}

// Keeps the "each hour" fields and the user defined fields in step, with the chosen option
// deciding which side is copied to the other.
void TEditEventForm::UpdateTime() {
  if (updating_) return;
  // The setText calls below emit textChanged, which is connected to this method, so without the
  // flag it would re-enter itself halfway through.
  updating_ = true;
  edEachMinute_->setEnabled(rbEachHour_->isChecked());
  edEachSecond_->setEnabled(rbEachHour_->isChecked());
  dtpTime_->setEnabled(rbSingleTime_->isChecked());
  for (QLineEdit* e : {edHour_, edMinute_, edSecond_}) e->setEnabled(rbCustomTime_->isChecked());
  if (rbEachHour_->isChecked()) {
    edHour_->setText(QStringLiteral("0-23"));
    edMinute_->setText(edEachMinute_->text());
    edSecond_->setText(edEachSecond_->text());
  } else if (rbSingleTime_->isChecked()) {
    const QTime t = dtpTime_->time();
    edHour_->setText(QString::number(t.hour()));
    edMinute_->setText(QString::number(t.minute()));
    edSecond_->setText(QString::number(t.second()));
    // The "each hour" fields follow too. After 14:30:00, a switch to "each hour" starts at minute
    // 30 and second 0.
    edEachMinute_->setText(QString::number(t.minute()));
    edEachSecond_->setText(QString::number(t.second()));
  } else {
    // Here the user defined texts are the source, so a switch to "each hour" carries over the
    // minutes and seconds typed there.
    edEachMinute_->setText(edMinute_->text());
    edEachSecond_->setText(edSecond_->text());
  }
  updating_ = false;
}

// Gives the translated name of the first field that does not read in full, or an empty string when
// all do. It checks the range texts under every option, as these are what OkClick stores. Weekdays
// must lie within 1 to 7 here, although SetItem reads them up to 12.
QString TEditEventForm::InvalidRangeField() const {
  const struct {
    QLineEdit* edit;
    const char* name;
    int first, last;
  } fields[] = {{edDay_, "days", 1, 31},      {edMonth_, "months", 1, 12},   {edWeekday_, "weekdays", 1, 7},
                {edHour_, "hours", 0, 23},    {edMinute_, "minutes", 0, 59}, {edSecond_, "seconds", 0, 59}};
  for (const auto& f : fields)
    if (!ReadsInFull(f.edit->text(), f.first, f.last)) return Tr(f.name);
  return {};
}

void TEditEventForm::OkClick() {
  if (!fItem) return;
  // Checked before the first setter runs, so refused input leaves the event untouched and the form
  // open.
  const QString invalid = InvalidRangeField();
  if (!invalid.isEmpty()) {
    QMessageBox::warning(this, GetProductName(),
                         FillS(Tr("The %s are not valid: use numbers and ranges such as \"1-5, 7\" within their "
                                  "bounds."),
                               {invalid}));
    return;
  }
  // An item without IUpdateObject is written without the bracket. With it, EndUpdate has to run on
  // both the normal and the throwing path to balance BeginUpdate.
  auto update = std::dynamic_pointer_cast<IUpdateObject>(fItem);
  if (update) update->BeginUpdate();
  try {
    // A year of 0 stands for no fixed year; SetItem recognises a single date only by a year above
    // 0.
    fItem->SetYear(rbSingleDate_->isChecked() ? dtpDate_->date().year() : 0);
    fItem->SetMonth(edMonth_->text());
    fItem->SetDay(edDay_->text());
    fItem->SetWeekday(edWeekday_->text());
    fItem->SetHour(edHour_->text());
    fItem->SetMinute(edMinute_->text());
    fItem->SetSecond(edSecond_->text());
    fItem->SetDescription(edDescription_->text());
    // Copies into the event's existing list instead of replacing it, so the list object stays the
    // same.
    if (fActions) fItem->GetActions()->Copy(fActions);
    // The reverse of the reading in SetItem: 18:00 adds 64800000 / 86400000 = 0.75 to the date.
    fItem->SetExpiration(cbExpires_->isChecked()
                             ? EncodeDate(dtpExpireDate_->date()) + dtpExpireTime_->time().msecsSinceStartOfDay() / 86400000.0
                             : 0);
    fItem->SetRunInAutomation(cbRunInAutomation_->isChecked());
    fItem->SetRunInAssist(cbRunInAssist_->isChecked());
    fItem->SetPlaylist(cbPlaylist_->currentIndex());
    fItem->SetNoLogging(cbNoLogging_->isChecked());
  } catch (...) {
    if (update) update->EndUpdate();
    throw;
  }
  if (update) update->EndUpdate();
  // The changes are saved by now, so a closeEvent during CloseModal must not ask about them.
  // Cleared afterwards so that the question works again if the form is shown once more.
  fCloseDecided = true;
  CloseModal(mrOk);
  fCloseDecided = false;
}

bool TEditEventForm::HasChanges() const { return fEditWatch->Changed(); }

void TEditEventForm::CancelClick() {
  // Asked before the flag is raised; when the operator declines, the form stays open with
  // everything typed.
  if (!MayDiscardChanges(HasChanges())) return;
  fCloseDecided = true;
  CloseModal(mrCancel);
  fCloseDecided = false;
}

void TEditEventForm::closeEvent(QCloseEvent* event) {
  // Covers closing by the window's own close box. A form that is not visible closes without a
  // question.
  if (!fCloseDecided && isVisible() && !MayDiscardChanges(HasChanges())) {
    event->ignore();
    return;
  }
  TBaseInstanceForm::closeEvent(event);
}

}  // namespace velora
