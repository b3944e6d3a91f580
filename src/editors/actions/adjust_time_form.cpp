/*
 * Runs a modal dialog with a time and a date picker and writes the result to the instance's
 * services as a correction counted in days. The pickers are filled once on opening, and what they
 * then hold is kept as the baseline that tells Set and Cancel whether the operator picked
 * something else. ShowAdjustTime reports whether a correction was written, not how the dialog was
 * closed.
 */
#include "editors/actions/adjust_time_form.h"

#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "application/instance_services.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/edit_watch.h"

namespace velora {

namespace {

// Turns a time of day into a fraction of a day: 06:00 is 21600000 ms, and 21600000 / 86400000 =
// 0.25.
constexpr double kMsecsPerDay = 86400000.0;

class TAdjustTimeForm : public QDialog {
 public:
  TAdjustTimeForm(QWidget* parent, IInstanceServices& instance) : QDialog(parent), instance_(instance) {
    setObjectName(QStringLiteral("AdjustTimeForm"));
    setWindowTitle(Tr("Adjust Internal Time"));
    setMinimumSize(328, 99);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    dtpTime_ = new QTimeEdit(this);
    dtpTime_->setObjectName(QStringLiteral("dtpTime"));
    dtpTime_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    dtpDate_ = new QDateEdit(this);
    dtpDate_->setObjectName(QStringLiteral("dtpDate"));
    dtpDate_->setCalendarPopup(true);
    auto* timeLabel = new QLabel(Tr("Time:"), this);
    timeLabel->setBuddy(dtpTime_);
    auto* dateLabel = new QLabel(Tr("Date:"), this);
    dateLabel->setBuddy(dtpDate_);
    grid->addWidget(timeLabel, 0, 0);
    grid->addWidget(dtpTime_, 0, 1);
    grid->addWidget(dateLabel, 1, 0);
    grid->addWidget(dtpDate_, 1, 1);
    layout->addLayout(grid);

    auto* buttons = new QDialogButtonBox(this);
    auto* btnSet = buttons->addButton(Tr("Set"), QDialogButtonBox::AcceptRole);
    btnSet->setObjectName(QStringLiteral("btnSet"));
    btnSet->setDefault(true);
    auto* btnReset = buttons->addButton(Tr("Reset"), QDialogButtonBox::ResetRole);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    auto* btnCancel = buttons->addButton(Tr("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(buttons);
    connect(btnSet, &QPushButton::clicked, this, [this] { Set(); });
    connect(btnReset, &QPushButton::clicked, this, [this] {
      // Counts as a change even when the correction was 0 already.
      instance_.SetTimeCorrection(0);
      changed_ = true;
      accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The pickers open on the time the system's clocks show.
    const TDateTimeFields now = DecodeDateTime(instance_.FakeNow());
    dtpTime_->setTime(QTime(now.Hour, now.Minute, now.Second, now.MilliSecond));
    dtpDate_->setDate(QDate(now.Year, now.Month, now.Day));
    // Read back from the pickers rather than taken from `now`, so later comparisons use exactly
    // what the pickers held.
    openedTime_ = dtpTime_->time();
    openedDate_ = dtpDate_->date();
  }

  bool Changed() const { return changed_; }

  // Cancel, Escape and the close box: a picked date or time is not dropped without asking.
  void reject() override {
    // Set and Reset close through accept(), so they never reach this question.
    if (!MayDiscardChanges(dtpTime_->time() != openedTime_ || dtpDate_->date() != openedDate_)) return;
    QDialog::reject();
  }

 private:
  // A changed time wins over a changed date, as its formula takes in both pickers. With 14:30
  // picked while LocalNow gives 14:00 of the same day, the correction is 0.5 / 24, about 0.0208
  // days.
  void Set() {
    const QTime time = dtpTime_->time();
    const QDate date = dtpDate_->date();
    if (time != openedTime_) {
      // The internal clock shows the chosen moment now and runs on from there.
      instance_.SetTimeCorrection(EncodeDate(date) + time.msecsSinceStartOfDay() / kMsecsPerDay - LocalNow());
      changed_ = true;
    } else if (date != openedDate_) {
      // Adds to the correction in force, so its part below a day survives: 0.25 with the date
      // moved two days ahead becomes 2.25.
      instance_.SetTimeCorrection(instance_.GetTimeCorrection() + double(openedDate_.daysTo(date)));
      changed_ = true;
    }
    accept();
  }

  IInstanceServices& instance_;
  QTimeEdit* dtpTime_;
  QDateEdit* dtpDate_;
  QTime openedTime_;
  QDate openedDate_;
  bool changed_ = false;
};

}  // namespace

// An instance without IInstanceServices gets no dialog and the answer false.
bool ShowAdjustTime(const Ref<IInstanceData>& iInstance, QWidget* iParent) {
  auto* services = dynamic_cast<IInstanceServices*>(iInstance.get());
  if (!services) return false;
  TAdjustTimeForm form(iParent, *services);
  form.exec();
  return form.Changed();
}

}  // namespace velora
