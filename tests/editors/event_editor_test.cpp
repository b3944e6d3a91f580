// The event editor on a real instance: how an event's range texts open (simple forms where they
// fit, the texts themselves otherwise), what OK stores, that Cancel stores nothing (asking first
// after a change), and that OK refuses texts the event could read only in part.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "editors/actions/action_list_editor.h"
#include "editors/actions/event_editor.h"
#include "editors_test_support.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "gui/gui_test_support.h"
#include "model/standard_action_kinds.h"

namespace velora {
namespace {

using test::Find;
using test::TGUIInstance;
using test::TModalResponder;

// The tests set range texts on a fresh event, open the form on it, work the widgets and read the
// event back. The form edits a copy of the event's actions and writes to the event only on OK, so
// comparing the event's XML before and after shows whether anything leaked through. Some tests
// call OkClick() on a form that was never shown; those about closing, asking or refusing need a
// visible or modal one, and answer the dialogs through a TModalResponder.
class EventEditor : public ::testing::Test {
 protected:
  EventEditor() : gui_(root_.path()) {
    // Written before a form is opened, so that the playlist box offers three entries, with indexes
    // 0 to 2.
    gui_.instance->GetConfig()->WriteInteger(ccMain, QStringLiteral("General"), QStringLiteral("PlaylistCount"), 3);
  }
  Ref<IEventListItem> NewEvent() { return FactoryOf(gui_.instance).CreateEventListItem(); }
  // The form is filled but not shown. Tests that depend on visibility or focus show it themselves
  // or run ShowModal().
  std::unique_ptr<TEditEventForm> Open(const Ref<IEventListItem>& event) {
    auto form = std::make_unique<TEditEventForm>(nullptr, gui_.instance);
    form->SetItem(event);
    return form;
  }
  template <class W>
  static W* C(QWidget* form, const char* name) {
    // A missing widget is reported by name here, before the caller uses the pointer. ASSERT_NE
    // would not compile in a function that returns a value.
    W* w = Find<W>(form, QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  static QString Text(QWidget* form, const char* name) { return C<QLineEdit>(form, name)->text(); }

  // Declared before gui_, which is built from its path, and therefore removed after the instance
  // has been finalized.
  QTemporaryDir root_;
  TGUIInstance gui_;
};

TEST_F(EventEditor, ANewEventOpensEachDayOnceAtMidnightInAutomationOnPlaylistOne) {
  auto form = Open(NewEvent());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Event Editor"));
  EXPECT_TRUE(C<QRadioButton>(form.get(), "rbEachDay")->isChecked());
  EXPECT_TRUE(C<QRadioButton>(form.get(), "rbSingleTime")->isChecked());
  EXPECT_EQ(C<QTimeEdit>(form.get(), "dtpTime")->time(), QTime(0, 0, 0));
  EXPECT_TRUE(C<QCheckBox>(form.get(), "cbRunInAutomation")->isChecked());
  EXPECT_FALSE(C<QCheckBox>(form.get(), "cbRunInAssist")->isChecked());
  EXPECT_EQ(C<QComboBox>(form.get(), "cbPlaylist")->currentText(), QStringLiteral("Playlist 1"));
  EXPECT_EQ(C<QComboBox>(form.get(), "cbPlaylist")->count(), 3);
  EXPECT_FALSE(C<QCheckBox>(form.get(), "cbExpires")->isChecked());
  // The date can be edited only while "expires" is ticked, and a new event does not expire.
  EXPECT_FALSE(C<QDateEdit>(form.get(), "dtpExpireDate")->isEnabled());
}

TEST_F(EventEditor, StoredTextsOpenInTheirSimplestFormAndOKStoresTheirNormalTexts) {
  // Each row gives the stored texts, the two radio buttons they should select, and the texts after
  // an untouched OK. Year 0 stands for any year: 24 December with year 0 needs the custom fields,
  // while with 2030 it fits the single date. Minutes "0, 30" fit "each hour" when the hours are
  // 0-23, but hours 6-9 need the custom time.
  struct Case {
    const char* name;
    int year;
    QString day, month, weekday, hour, minute, second;
    const char* dateRadio;
    const char* timeRadio;
    // Stored after OK without touching anything.
    int storedYear;
    // OK may rewrite a text without changing its meaning: neighbouring numbers join into a range,
    // so "6, 7" becomes "6-7", and "0,30" gains a space after the comma.
    QString storedWeekday, storedMinute;
  } cases[] = {
      {"weekend", 0, "1-31", "1-12", "6, 7", "12", "0", "0", "rbWeekdays", "rbSingleTime", 0, "6-7", "0"},
      {"Christmas any year", 0, "24", "12", "1-7", "8", "15", "0", "rbCustomDate", "rbSingleTime", 0, "1-7", "15"},
      {"Christmas 2030", 2030, "24", "12", "1-7", "8", "15", "0", "rbSingleDate", "rbSingleTime", 2030, "1-7", "15"},
      {"half hours", 0, "1-31", "1-12", "1-7", "0-23", "0, 30", "0", "rbEachDay", "rbEachHour", 0, "1-7", "0, 30"},
      {"some hours", 0, "1-31", "1-12", "1-7", "6-9", "0,30", "0", "rbEachDay", "rbCustomTime", 0, "1-7", "0, 30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto event = NewEvent();
    event->SetYear(c.year);
    event->SetDay(c.day);
    event->SetMonth(c.month);
    event->SetWeekday(c.weekday);
    event->SetHour(c.hour);
    event->SetMinute(c.minute);
    event->SetSecond(c.second);
    auto form = Open(event);
    EXPECT_TRUE(C<QRadioButton>(form.get(), c.dateRadio)->isChecked());
    EXPECT_TRUE(C<QRadioButton>(form.get(), c.timeRadio)->isChecked());
    // Called directly on the hidden form, with no widget touched, so any difference in the event
    // comes from loading and storing alone.
    form->OkClick();
    EXPECT_EQ(event->GetYear(), c.storedYear);
    EXPECT_EQ(event->GetWeekday(), c.storedWeekday);
    EXPECT_EQ(event->GetMinute(), c.storedMinute);
  }
  // The weekend ticks Saturday and Sunday only; "Christmas 2030" shows its date.
  auto weekend = NewEvent();
  // Weekdays count from Monday as 1 to Sunday as 7, so this text should tick the last two boxes.
  weekend->SetWeekday(QStringLiteral("6, 7"));
  auto form = Open(weekend);
  for (const char* box : {"cbMonday", "cbTuesday", "cbWednesday", "cbThursday", "cbFriday"})
    EXPECT_FALSE(C<QCheckBox>(form.get(), box)->isChecked()) << box;
  EXPECT_TRUE(C<QCheckBox>(form.get(), "cbSaturday")->isChecked());
  EXPECT_TRUE(C<QCheckBox>(form.get(), "cbSunday")->isChecked());
  // No box ticked: an empty weekday text.
  C<QCheckBox>(form.get(), "cbSaturday")->click();
  // With both boxes cleared the stored text is empty; it does not fall back to "1-7".
  C<QCheckBox>(form.get(), "cbSunday")->click();
  form->OkClick();
  EXPECT_EQ(weekend->GetWeekday(), QString());
}

TEST_F(EventEditor, ThePlaylistIsLimitedToTheEntries) {
  // Indexes count from 0 and the box has three entries, so 7 is brought down to 2, -1 is raised to
  // 0, and 1 stays as it is.
  for (auto [stored, shown] : {std::pair{7, 2}, std::pair{-1, 0}, std::pair{1, 1}}) {
    auto event = NewEvent();
    event->SetPlaylist(stored);
    auto form = Open(event);
    EXPECT_EQ(C<QComboBox>(form.get(), "cbPlaylist")->currentIndex(), shown) << stored;
  }
}

TEST_F(EventEditor, OKCopiesTheEditedActionsAndCancelLeavesEventAndActionsAlone) {
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    auto event = NewEvent();
    event->SetDescription(QStringLiteral("News"));
    // The XML covers more than the fields edited below, so comparing it after Cancel also catches
    // a change to some other property.
    const QString before = event->GetXML(false);
    auto form = std::make_unique<TEditEventForm>(nullptr, gui_.instance);
    form->SetItem(event);
    ASSERT_NE(form->ActionForm()->ActionList(), event->GetActions()) << "the editor works on a copy";
    // The action goes into the form's own list. It should reach the event only through OK, which
    // is why the counts below are 1 after OK and 0 after Cancel.
    form->ActionForm()->ActionList()->Add(std::dynamic_pointer_cast<IAction>(
        gui_.instance->GetFactory()->CreateObjectByClassID(QString::fromLatin1(IAction::IID), "AutomationOn")));
    C<QLineEdit>(form.get(), "edDescription")->setText(QStringLiteral("Top of the hour"));
    // Set up before ShowModal(), which returns only once the dialog has closed, so the click has
    // to come from inside its event loop.
    TModalResponder responder({[&](QWidget* modal) {
      QTest::mouseClick(C<QPushButton>(modal, ok ? "btnOK" : "btnCancel"), Qt::LeftButton);
    }});
    const int result = form->ShowModal();
    EXPECT_EQ(result, ok ? TBaseInstanceForm::mrOk : TBaseInstanceForm::mrCancel);
    if (ok) {
      EXPECT_EQ(event->GetDescription(), QStringLiteral("Top of the hour"));
      EXPECT_EQ(event->GetActions()->GetCount(), 1);
    } else {
      EXPECT_EQ(event->GetXML(false), before);
      EXPECT_EQ(event->GetActions()->GetCount(), 0);
    }
  }
}

// Opened as the program opens it: Escape, Cancel and the close box ask only after a change; No
// keeps the dialog open, and nothing reaches the event either way.
TEST_F(EventEditor, GoingWithoutEditsAsksOnlyAfterAChange) {
  for (const test::TDiscardCase& c : test::kDiscardCases) {
    SCOPED_TRACE(c.name);
    auto event = NewEvent();
    event->SetDescription(QStringLiteral("News"));
    const QString before = event->GetXML(false);
    auto form = Open(event);
    QStringList asked;
    bool open = false;
    // Everything happens while ShowModal() is running. The results are kept in asked and open,
    // because after it returns the dialog is closed in every case.
    TModalResponder responder({[&](QWidget* modal) {
      auto* description = C<QLineEdit>(modal, "edDescription");
      if (c.edit) {
        // The click gives the field the focus and End moves the cursor behind the text, so an
        // edited case reads "News at noon".
        QTest::mouseClick(description, Qt::LeftButton);
        QTest::keyClick(description, Qt::Key_End);
        QTest::keyClicks(description, QStringLiteral(" at noon"));
      }
      asked = test::CloseAsOperator(modal, description, C<QPushButton>(modal, "btnCancel"), QString::fromLatin1(c.how),
                                    c.answer);
      // Noted before the clean-up below, which closes the dialog whatever the case expected.
      open = modal->isVisible();
      // After a No the dialog is still open and ShowModal() would not return. A second Cancel,
      // this time answered with Yes, ends it.
      if (open) test::CloseAsOperator(modal, description, C<QPushButton>(modal, "btnCancel"), QStringLiteral("cancel"),
                                      QMessageBox::Yes);
    }});
    form->ShowModal();
    EXPECT_EQ(asked, test::DiscardQuestions(c));
    EXPECT_EQ(open, !c.closed);
    EXPECT_EQ(event->GetXML(false), before);
  }
}

// An action changed in its own dialog shows in no row; it is a change all the same.
TEST_F(EventEditor, AnActionChangedInItsDialogIsAChange) {
  auto event = NewEvent();
  auto action = std::dynamic_pointer_cast<IBaseFileAction>(
      gui_.instance->GetFactory()->CreateObjectByClassID(QString::fromLatin1(IAction::IID), "PlayFile"));
  ASSERT_TRUE(action);
  // This is the event's own action. The dialog below edits the form's copy of it, so this text
  // must remain as it is.
  action->SetData(QStringLiteral("jingle.mp3"));
  event->GetActions()->Add(action);
  auto form = Open(event);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QAbstractItemView* view = form->ActionForm()->TreeView();
  {
    // Answers the action's own dialog, which the edit button opens: it makes the text
    // "jingle.mp3x" and accepts it.
    TModalResponder responder({[&](QWidget* modal) {
      auto* edit = Find<QLineEdit>(modal, QStringLiteral("edData"));
      QTest::mouseClick(edit, Qt::LeftButton);
      QTest::keyClick(edit, Qt::Key_End);
      QTest::keyClicks(edit, QStringLiteral("x"));
      QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnOK")), Qt::LeftButton);
    }});
    // Clicking the first row selects it, so that the edit button has an action to work on.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
    // The button is not inside the view, so the search starts two levels above it.
    QTest::mouseClick(Find<QWidget>(view->parentWidget()->parentWidget(), QStringLiteral("tbEdit")), Qt::LeftButton);
    // Without this check the test could go on although the action's dialog never appeared, and
    // there would be no change to ask about.
    ASSERT_TRUE(responder.Done());
  }
  // The action was accepted in its own dialog, but the event has not been stored yet. Escape
  // therefore has to ask, and No keeps the event editor open.
  EXPECT_EQ(test::CloseAsOperator(form.get(), view, C<QPushButton>(form.get(), "btnCancel"), QStringLiteral("escape"),
                                  QMessageBox::No),
            QStringList{QString::fromLatin1(test::kDiscardQuestion)});
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(action->GetData(), QStringLiteral("jingle.mp3"));
}

TEST_F(EventEditor, OKWritesTheEventInOneChange) {
  auto event = NewEvent();
  TVCLMessageQueue queue(*gui_.instance->GetMessageDispatcher(), QStringLiteral("EventEditorTest"));
  QStringList seen;
  queue.SetHandlers([&](const Ref<IBaseMessage>& message) { seen << message->GetMessageType(); }, {});
  // Observation starts before the form opens, so a message caused by merely loading the event
  // would be counted as well.
  queue.BeginObserve(std::dynamic_pointer_cast<IObservable>(event));
  auto form = Open(event);
  // The edits touch the description, the time and the assist flag. If OK announced each property
  // separately, several messages would arrive.
  C<QLineEdit>(form.get(), "edDescription")->setText(QStringLiteral("Hourly"));
  C<QRadioButton>(form.get(), "rbEachHour")->click();
  C<QLineEdit>(form.get(), "edEachMinute")->setText(QStringLiteral("0, 30"));
  C<QCheckBox>(form.get(), "cbRunInAssist")->click();
  form->OkClick();
  // The messages come in through the event loop, so the test has to let it run: up to five seconds
  // for the first one.
  ASSERT_TRUE(test::RunEventsUntil([&] { return !seen.isEmpty(); }, 5000));
  // Whatever else might still come in, within a moment.
  QTest::qWait(200);
  EXPECT_EQ(seen.size(), 1) << seen.join(QLatin1Char(',')).toStdString();
  // "Each hour" has no hour text of its own; OK stores it as the full range 0-23.
  EXPECT_EQ(event->GetHour(), QStringLiteral("0-23"));
  EXPECT_EQ(event->GetMinute(), QStringLiteral("0, 30"));
  EXPECT_TRUE(event->GetRunInAssist());
  queue.EndObserve(std::dynamic_pointer_cast<IObservable>(event));
}

TEST_F(EventEditor, OKRefusesTextsThatReadOnlyInPartAndNamesTheField) {
  // Each row breaks one field in its own way: a letter O in place of a zero, an hour past 23, a
  // range running backwards, a weekday past 7, a range without an end, and a month below 1. The
  // last column is the word that the refusal must contain.
  struct Case {
    const char* field;
    QString typed;
    QString named;
  } cases[] = {{"edMinute", "0, 3O", "minutes"}, {"edHour", "24", "hours"},   {"edDay", "5-2", "days"},
               {"edWeekday", "8", "weekdays"},   {"edSecond", "1-", "seconds"}, {"edMonth", "0", "months"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    auto event = NewEvent();
    const QString before = event->GetXML(false);
    auto form = Open(event);
    // The range fields count only in the custom forms, so both are chosen before the bad text is
    // set. The other fields keep the valid texts of a new event, which leaves one field to blame.
    C<QRadioButton>(form.get(), "rbCustomDate")->click();
    C<QRadioButton>(form.get(), "rbCustomTime")->click();
    C<QLineEdit>(form.get(), c.field)->setText(c.typed);
    EXPECT_EQ(form->InvalidRangeField(), c.named);
    QString message;
    // Catches the message box that OK brings up. It is closed even if it is of another kind, since
    // otherwise OkClick() would not return.
    TModalResponder responder({[&](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) message = box->text();
      modal->close();
    }});
    // Shown first, because the check that the dialog stays open would mean nothing for a form that
    // was never visible.
    form->show();
    form->OkClick();
    EXPECT_TRUE(responder.Done());
    EXPECT_TRUE(message.contains(c.named)) << message.toStdString();
    EXPECT_TRUE(form->isVisible()) << "the dialog stays open";
    EXPECT_EQ(event->GetXML(false), before);
  }
}

TEST_F(EventEditor, ASingleDateTheCalendarLacksOpensOnItsTextsWithAWarning) {
  auto event = NewEvent();
  // A year with one day and one month would normally open as a single date, as "Christmas 2030"
  // does above. 31 February does not exist, so the form has to keep the texts and not move to a
  // nearby date.
  event->SetYear(2030);
  event->SetDay(QStringLiteral("31"));
  event->SetMonth(QStringLiteral("2"));
  auto form = Open(event);
  EXPECT_TRUE(C<QRadioButton>(form.get(), "rbCustomDate")->isChecked());
  EXPECT_EQ(Text(form.get(), "edDay"), QStringLiteral("31"));
  EXPECT_EQ(Text(form.get(), "edMonth"), QStringLiteral("2"));
  auto* warning = C<QLabel>(form.get(), "lblDateWarning");
  // The form is never shown, so isVisible() would be false for every child. isHidden() tells
  // whether the label itself was hidden.
  EXPECT_FALSE(warning->isHidden());
  EXPECT_TRUE(warning->text().contains(QStringLiteral("2030-02-31"))) << warning->text().toStdString();
}

}  // namespace
}  // namespace velora
