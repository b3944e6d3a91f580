// "Adjust Internal Time" on a clock that moves only when told: the chosen time becomes the
// internal time at the click and runs on from there, "Reset" returns to the computer's time,
// Cancel and Escape change nothing (asking first once a picker was changed), and "Set" with
// untouched pickers leaves the correction alone
// however long the dialog stayed open.
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

#include "base/clock.h"
#include "editors/actions/adjust_time_form.h"
#include "editors_test_support.h"
#include "framework/time_values.h"
#include "gui/gui_test_support.h"

namespace velora {
namespace {

using test::Find;
using test::TGUIInstance;
using test::TModalResponder;

constexpr double kHour = 1.0 / 24;
constexpr double kMinute = kHour / 60;

// Within a millisecond: the pickers keep the milliseconds of the moment they opened.
constexpr double kMs = 1.0 / 86400000;

class AdjustTime : public ::testing::Test {
 protected:
  // Noon, so that an hour either way stays on the same day.
  AdjustTime() : clock_(SystemTimePoint(std::chrono::hours(24 * 365 * 56 + 12))), scoped_(clock_) {
    gui_ = std::make_unique<TGUIInstance>(root_.path());
  }
  ~AdjustTime() override { gui_.reset(); }

  // Opens the dialog and acts on it; what ShowAdjustTime answered.
  bool Run(const std::function<void(QWidget*)>& act) {
    TModalResponder responder({act});
    const bool changed = ShowAdjustTime(gui_->instance, nullptr);
    EXPECT_EQ(responder.Answered(), 1);
    return changed;
  }
  double Correction() { return gui_->instance->GetTimeCorrection(); }
  // The internal clock's lead over the computer's, now.
  double Lead() { return gui_->instance->FakeNow() - LocalNow(); }

  static void Click(QWidget* dialog, const char* name) {
    QTest::mouseClick(Find<QPushButton>(dialog, QString::fromLatin1(name)), Qt::LeftButton);
  }
  // Steps the first section (the hour) of the time picker by `hours`.
  static void StepHours(QWidget* dialog, int hours) {
    auto* time = Find<QTimeEdit>(dialog, "dtpTime");
    time->setFocus();
    time->setCurrentSection(QDateTimeEdit::HourSection);
    for (int i = 0; i < std::abs(hours); ++i) QTest::keyClick(time, hours > 0 ? Qt::Key_Up : Qt::Key_Down);
  }

  VirtualClock clock_;
  ScopedClock scoped_;
  QTemporaryDir root_;
  std::unique_ptr<TGUIInstance> gui_;
};

TEST_F(AdjustTime, OpensOnTheInternalTime) {
  gui_->instance->SetTimeCorrection(2 * kHour + 3 * kMinute);
  QTime shownTime;
  QDate shownDate;
  QString title;
  Run([&](QWidget* dialog) {
    title = dialog->windowTitle();
    shownTime = Find<QTimeEdit>(dialog, "dtpTime")->time();
    shownDate = Find<QDateEdit>(dialog, "dtpDate")->date();
    Click(dialog, "btnCancel");
  });
  EXPECT_EQ(title, QStringLiteral("Adjust Internal Time"));
  const TDateTimeFields now = DecodeDateTime(gui_->instance->FakeNow());
  EXPECT_EQ(shownTime, QTime(now.Hour, now.Minute, now.Second, now.MilliSecond));
  EXPECT_EQ(shownDate, QDate(now.Year, now.Month, now.Day));
}

// Hours ahead or behind: the internal clock shows the chosen time and runs on with the computer's.
TEST_F(AdjustTime, SetMakesTheInternalClockRunAtTheChosenTime) {
  for (int hours : {1, -1, 3}) {
    SCOPED_TRACE(hours);
    gui_->instance->SetTimeCorrection(0);
    EXPECT_TRUE(Run([&](QWidget* dialog) {
      StepHours(dialog, hours);
      Click(dialog, "btnSet");
    }));
    EXPECT_NEAR(Correction(), hours * kHour, kMs);
    clock_.Advance(std::chrono::minutes(25));
    EXPECT_NEAR(Lead(), hours * kHour, kMs);
  }
}

// The chosen time is the time at the click: a dialog open for ten minutes and set an hour past the
// time it opened on leaves the internal clock fifty minutes ahead.
TEST_F(AdjustTime, TheChosenTimeHoldsAtTheMomentOfTheClick) {
  Run([&](QWidget* dialog) {
    StepHours(dialog, 1);
    clock_.Advance(std::chrono::minutes(10));
    Click(dialog, "btnSet");
  });
  EXPECT_NEAR(Correction(), 50 * kMinute, kMs);
}

TEST_F(AdjustTime, SetWithUntouchedPickersLeavesTheCorrectionAlone) {
  for (double before : {0.0, kHour, -2 * kHour}) {
    SCOPED_TRACE(before);
    gui_->instance->SetTimeCorrection(before);
    EXPECT_FALSE(Run([&](QWidget* dialog) {
      clock_.Advance(std::chrono::minutes(10));  // the dialog stays open a while
      Click(dialog, "btnSet");
    }));
    EXPECT_EQ(Correction(), before);
  }
  // Enter takes "Set" too.
  EXPECT_FALSE(Run([&](QWidget* dialog) {
    clock_.Advance(std::chrono::minutes(3));
    QTest::keyClick(dialog, Qt::Key_Return);
  }));
  EXPECT_EQ(Correction(), -2 * kHour);
}

// A new date with the time untouched moves the internal clock by whole days and keeps it running.
TEST_F(AdjustTime, ANewDateAloneMovesByWholeDays) {
  gui_->instance->SetTimeCorrection(kHour);
  int days = 0;
  EXPECT_TRUE(Run([&](QWidget* dialog) {
    auto* date = Find<QDateEdit>(dialog, "dtpDate");
    const QDate opened = date->date();
    date->setFocus();
    date->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(date, Qt::Key_Up);
    days = int(opened.daysTo(date->date()));
    clock_.Advance(std::chrono::minutes(10));
    Click(dialog, "btnSet");
  }));
  EXPECT_EQ(days, 1);
  EXPECT_NEAR(Correction(), kHour + 1, kMs);
}

TEST_F(AdjustTime, GoingWithoutAPickedTimeAsksOnlyAfterAChange) {
  for (const test::TDiscardCase& c : test::kDiscardCases) {
    SCOPED_TRACE(c.name);
    QStringList asked;
    bool open = false;
    EXPECT_FALSE(Run([&](QWidget* dialog) {
      if (c.edit) StepHours(dialog, 1);
      auto* time = Find<QTimeEdit>(dialog, "dtpTime");
      asked = test::CloseAsOperator(dialog, time, Find<QPushButton>(dialog, "btnCancel"), QString::fromLatin1(c.how),
                                    c.answer);
      open = dialog->isVisible();
      if (open) test::CloseAsOperator(dialog, time, Find<QPushButton>(dialog, "btnCancel"), QStringLiteral("cancel"),
                                      QMessageBox::Yes);
    }));
    EXPECT_EQ(asked, test::DiscardQuestions(c));
    EXPECT_EQ(open, !c.closed);
    EXPECT_EQ(Correction(), 0);
  }
}

TEST_F(AdjustTime, ResetGivesTheComputersTimeAndCancelChangesNothing) {
  gui_->instance->SetTimeCorrection(-3 * kHour);
  struct TCase {
    const char* name;
    std::function<void(QWidget*)> leave;
  };
  const TCase cases[] = {
      {"Cancel", [](QWidget* dialog) { Click(dialog, "btnCancel"); }},
      {"Escape", [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }},
      {"window closed", [](QWidget* dialog) { dialog->close(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Run([&](QWidget* dialog) {
      StepHours(dialog, 2);
      TModalResponder yes({[](QWidget* box) { qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click(); }});
      c.leave(dialog);
    }));
    EXPECT_EQ(Correction(), -3 * kHour);
  }
  EXPECT_TRUE(Run([&](QWidget* dialog) {
    StepHours(dialog, 2);
    Click(dialog, "btnReset");
  }));
  EXPECT_EQ(Correction(), 0);
  EXPECT_EQ(gui_->instance->FakeNow(), LocalNow());
}

}  // namespace
}  // namespace velora
