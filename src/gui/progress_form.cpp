/*
 * Shows the progress of a long job in its own window and keeps that window responsive by running
 * the event loop inside the updates. Calls on the wrapper go straight to the form, which rebuilds
 * its rate line whenever total, position, mode or measured rate changes. A one-second timer turns
 * the growth of the position into a rate, from which the remaining time follows. Cancelling only
 * sets a flag that the job has to poll through WasCanceled. When the wrapper goes, it deletes the
 * form or leaves it to the user, whose button press then deletes it.
 */
#include "gui/progress_form.h"
#include "application/text_format.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>
#include <cmath>

#include "application/crash_report.h"
#include "framework/translate.h"
#include "gui/gui_dialogs.h"

namespace velora {

// Each limit already belongs to the larger unit: 1023 stays in bytes, 1024 becomes "1 kB" and
// 1048576 becomes "1.0 MB".
TByteUnit ByteUnitOf(int64_t value) {
  if (value < 1024) return {Tr("bytes"), 1, 0};
  if (value < 1048576) return {Tr("kB"), 1024, 0};
  return {Tr("MB"), 1048576, 1};
}

namespace {

// Divides as double so that the decimals survive: 1572864 in MB gives "1.5".
QString FormatAmount(int64_t value, const TByteUnit& unit) {
  return QString::number(double(value) / double(unit.Divisor), 'f', unit.Decimals);
}

// Lets the window repaint and its Cancel button be pressed while the operation runs.
void ProcessPendingEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace

const TClassInfo& TProgressForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TProgressForm, TBaseInstanceForm>();
  return info;
}

TProgressForm::TProgressForm(Ref<IInstanceData> instance) : TBaseInstanceForm(nullptr, std::move(instance), ClassInfo()) {
  setObjectName(QStringLiteral("ProgressForm"));
  // Customised hints that name only the title bar leave out its close button.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setMinimumSize(400, 100);
  auto* layout = new QVBoxLayout(this);
  pbProgress_ = new QProgressBar(this);
  pbProgress_->setObjectName(QStringLiteral("pbProgress"));
  // An empty range makes the bar show a busy animation until SetMax gives it a total.
  pbProgress_->setRange(0, 0);
  pbProgress_->setTextVisible(false);
  pnlItem_ = new QLabel(this);
  pnlItem_->setObjectName(QStringLiteral("pnlItem"));
  pnlItem_->hide();
  pnlRate_ = new QLabel(this);
  pnlRate_->setObjectName(QStringLiteral("pnlRate"));
  memMessages_ = new QPlainTextEdit(this);
  memMessages_->setObjectName(QStringLiteral("memMessages"));
  memMessages_->setReadOnly(true);
  memMessages_->hide();
  auto* pnlButtons = new QDialogButtonBox(this);
  pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
  btnCancel_ = pnlButtons->addButton(Tr("Cancel"), QDialogButtonBox::RejectRole);
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  layout->addWidget(pbProgress_);
  layout->addWidget(pnlItem_);
  layout->addWidget(pnlRate_);
  layout->addWidget(memMessages_, 1);
  layout->addWidget(pnlButtons);
  connect(btnCancel_, &QPushButton::clicked, this, [this] { CancelClicked(); });
  timRate_ = new QTimer(this);
  timRate_->setObjectName(QStringLiteral("timRate"));
  timRate_->setInterval(1000);
  connect(timRate_, &QTimer::timeout, this, [this] { TimerTick(); });
  timRate_->start();
  resize(std::max(461, sizeHint().width()), std::max(93, sizeHint().height()));
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

// QProgressBar counts in int, so a large total is scaled down by a whole factor. For 5000000000
// the division gives 2, factor_ becomes 3 and the bar runs to 1666666666. The added 1 also keeps
// factor_ from being 0 for small totals, since SetPosition divides by it.
void TProgressForm::SetMax(int64_t value) {
  max_ = value;
  factor_ = value / INT_MAX + 1;
  unit_ = ByteUnitOf(value);
  pbProgress_->setRange(0, int(value / factor_));
  UpdateRate();
}

void TProgressForm::SetPosition(int64_t value) {
  position_ = value;
  // A position beyond the total leaves the bar full and a negative one leaves it empty, while
  // position_ keeps the reported value for the text.
  const int bar = int(std::clamp<int64_t>(value / factor_, 0, pbProgress_->maximum()));
  // Set, one back and set again, so that a styled bar shows the new value at once.
  pbProgress_->setValue(bar);
  // Skipped at 0, because one back would lie below the bar's minimum.
  if (bar > 0) pbProgress_->setValue(bar - 1);
  pbProgress_->setValue(bar);
  UpdateRate();
  FreezeCheckSignOfLife();
}

// Dropping the measured rate makes an unfinished job read "wait" until the next tick has measured
// again.
void TProgressForm::SetRateMode(TProgressRateMode value) {
  rateMode_ = value;
  currentRate_ = -1;
  UpdateRate();
}

void TProgressForm::SetCurrentItem(const QString& text) {
  // isHidden reports the label's own state even before the window is on screen, so the window
  // grows only once, on the first item.
  if (pnlItem_->isHidden()) {
    pnlItem_->show();
    resize(width(), height() + 25);
  }
  pnlItem_->setText(text);
  ProcessPendingEvents();
}

void TProgressForm::AddMessage(const QString& text) {
  if (memMessages_->isHidden()) {
    memMessages_->show();
    resize(width(), height() + 124);
  }
  memMessages_->appendPlainText(text);
  memMessages_->verticalScrollBar()->setValue(memMessages_->verticalScrollBar()->maximum());
  ProcessPendingEvents();
}

void TProgressForm::Abandon() {
  // From here on the button closes and frees the window instead of cancelling, see CancelClicked.
  abandoned_ = true;
  btnCancel_->setText(Tr("Close"));
}

void TProgressForm::CancelClicked() {
  if (abandoned_) {
    close();
    // Deferred, because this runs inside the clicked signal of a child button, which must outlive
    // its own signal.
    deleteLater();
    return;
  }
  canceled_ = true;
}

// The rate is the growth since the last tick per second: from 3000 to 5000 in one interval gives
// 2000. A position that moved back gives a negative rate, which reads "wait" just like the initial
// -1.
void TProgressForm::TimerTick() {
  const double seconds = timRate_->interval() / 1000.0;
  currentRate_ = std::llround(double(position_ - lastTickPosition_) / seconds);
  lastTickPosition_ = position_;
  UpdateRate();
}

QString TProgressForm::RemainingText() const {
  // The order matters: a finished job no longer moves and would otherwise read "stalled", and a
  // rate of 0 must be caught before the division below.
  if (position_ == max_) return Tr("finished");
  if (currentRate_ == 0) return Tr("stalled");
  if (currentRate_ < 0) return Tr("wait");
  const double seconds = double(max_ - position_) / double(currentRate_);
  QString time;
  // From a minute on the fraction is cut off and the time split up: 3725.8 seconds become 3725 and
  // read 01:02:05. Shorter times are rounded to whole seconds.
  if (seconds >= 60) {
    const int64_t whole = int64_t(seconds);
    time = QStringLiteral("%1:%2:%3")
               .arg(whole / 3600, 2, 10, QLatin1Char('0'))
               .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
               .arg(whole % 60, 2, 10, QLatin1Char('0'));
  } else {
    time = FillS(Tr("%d seconds"), {QString::number(std::lround(seconds))});
  }
  return FillS(Tr("%s remaining"), {time});
}

QString TProgressForm::RateText() const {
  // Without a total there is nothing to compare with, and the percentage below would divide by
  // zero.
  if (rateMode_ == rmNone || max_ == 0) return {};
  const QString remaining = RemainingText();
  const QString separator = QStringLiteral(", ");
  switch (rateMode_) {
    case rmNormal:
      return remaining;
    case rmPercent:
      return FillS(Tr("%.1f%% done"), {QString::number(double(position_) / double(max_) * 100, 'f', 1)}) + separator +
             remaining;
    case rmNumber:
      return FillS(Tr("%d of %d"), {QString::number(position_), QString::number(max_)}) + separator + remaining;
    case rmBytes: {
      // Both amounts use the unit of the total, so 524288 of 3145728 reads "0.5 of 3.0 MB". The
      // rate picks a unit by its own size.
      QString text = FillS(Tr("%s of %s %s"), {FormatAmount(position_, unit_), FormatAmount(max_, unit_), unit_.Unit});
      if (position_ != max_ && currentRate_ > 0) {
        const TByteUnit rateUnit = ByteUnitOf(currentRate_);
        text += separator + FillS(Tr("%s %s/sec"), {FormatAmount(currentRate_, rateUnit), rateUnit.Unit});
      }
      return text + separator + remaining;
    }
    case rmNone:
      break;
  }
  return {};
}

void TProgressForm::UpdateRate() {
  pnlRate_->setText(RateText());
  ProcessPendingEvents();
}

// The form is built from the member, as the parameter has been moved from by then; instance_ must
// therefore stay declared before form_.
TProgressFormWrapper::TProgressFormWrapper(Ref<IInstanceData> instance, bool autoClose)
    : instance_(std::move(instance)), form_(new TProgressForm(instance_)), autoClose_(autoClose) {
  form_->show();
}

TProgressFormWrapper::TProgressFormWrapper(Ref<IInstanceData> instance, const QString& title, int64_t max,
                                           bool autoClose)
    : TProgressFormWrapper(std::move(instance), autoClose) {
  SetTitle(title);
  SetMax(max);
}

TProgressFormWrapper::~TProgressFormWrapper() {
  // A cancelled job takes its window along even without auto-close. Otherwise the form, which has
  // no parent, lives on and deletes itself when its button is pressed.
  if (autoClose_ || form_->Canceled()) {
    delete form_;
  } else {
    form_->Abandon();
  }
}

// Only blanks the item line; whether the window closes is decided in the destructor.
void TProgressFormWrapper::StopProgress() { form_->SetCurrentItem(QString()); }
void TProgressFormWrapper::SetRateMode(TProgressRateMode value) { form_->SetRateMode(value); }
void TProgressFormWrapper::SetMax(int64_t value) { form_->SetMax(value); }
void TProgressFormWrapper::SetPosition(int64_t value) { form_->SetPosition(value); }
void TProgressFormWrapper::StepIt() { form_->StepIt(); }
void TProgressFormWrapper::SetTitle(const QString& value) {
  form_->setWindowTitle(value);
  ProcessPendingEvents();
}
void TProgressFormWrapper::SetCurrentItem(const QString& value) { form_->SetCurrentItem(value); }
void TProgressFormWrapper::AddMessage(const QString& value) { form_->AddMessage(value); }
TAbortRetryIgnore TProgressFormWrapper::QueryAbortRetryIgnore(const QString& message) {
  return AskAbortRetryIgnore(message);
}
void TProgressFormWrapper::Cancel() { form_->SetCanceled(); }
bool TProgressFormWrapper::WasCanceled() { return form_->Canceled(); }

// The sub-window always closes with its indicator and has a cancel flag of its own, so cancelling
// it leaves this one running. It opens 64 pixels to the right and 8 below; QRect::bottom() is the
// last row inside the frame, hence the extra 1.
Ref<IProgressIndicator> TProgressFormWrapper::CreateSubIndicator() {
  auto sub = std::make_shared<TProgressFormWrapper>(instance_, true);
  const QRect frame = form_->frameGeometry();
  sub->Form()->move(frame.left() + 64, frame.bottom() + 1 + 8);
  return sub;
}

}  // namespace velora
