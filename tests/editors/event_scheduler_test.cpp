// The event scheduler on a real instance's event list: the rows and their order, the per-row
// switch, the tools that need a selection, deleting and running with their questions, and the
// import and export errors shown to the operator.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "application/factory.h"
#include "application/factory_class.h"
#include "editors/actions/event_editor.h"
#include "editors/actions/event_scheduler.h"
#include "editors_test_support.h"
#include "framework/time_values.h"
#include "gui/gui_test_support.h"
#include "model/action.h"

namespace velora {
namespace {

using test::TGUIInstance;
using test::TModalResponder;

// An action that notes the playlist it ran for.
class TNoteAction final : public TBaseAction {
 public:
  using TBaseAction::TBaseAction;
  // The info is a function-local static, built on the first call and shared by later ones, so
  // GetClassInfo can hand out its address for as long as the program runs.
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TNoteAction, TBaseAction>(
        {ClassIDAttribute(QStringLiteral("TestNote")),
         ClassDescriptionAttribute(QStringLiteral("Note"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  // The field table callback is empty: the class has nothing of its own to store beyond what
  // TBaseAction declares, and ran is static and so belongs to no single action.
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TNoteAction>(
        &TBaseAction::PersistentClass(), [](TFieldTable<TNoteAction>&) {});
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  // Static, because the list's run works on copies: the object that executes need not be the one
  // the test added, yet its note must arrive where the test looks. It outlives a single test, so
  // the fixture's constructor empties it.
  static inline QList<int> ran;

 protected:
  // Appends instead of overwriting, so that a second action running by mistake shows as an extra
  // entry.
  void DoExecute(int playlist, int) override { ran << playlist; }
};

// The order of the members matters. The instance is built on root_'s path, so root_ comes first;
// on destruction list_ is released before the instance, and the directory goes last.
class EventScheduler : public ::testing::Test {
 protected:
  // Each test gets a fresh directory, instance and empty list, so no events or stored window
  // settings carry over from another test.
  EventScheduler() : gui_(root_.path()) {
    list_ = FactoryOf(gui_.instance).CreateEventList();
    // Known to the factory, so that the list's run can copy it.
    gui_.instance->GetFactory()->RegisterClass(QString::fromLatin1(IAction::IID),
                                               CreateAdapter<TNoteAction>(), 0);
    TNoteAction::ran.clear();
  }
  // An event at the hour given ("3"), or one that never runs again (hour empty: a past year).
  Ref<IEventListItem> Add(const QString& description, const QString& hour) {
    // Events are appended, so an event's index in list_ follows the order of the Add calls. The
    // row it gets in the form is another matter, since that depends on the sorting.
    auto event = FactoryOf(gui_.instance).CreateEventListItem();
    event->SetDescription(description);
    if (hour.isEmpty())
      event->SetYear(1990);
    else
      event->SetHour(hour);
    list_->Add(event);
    return event;
  }
  // The form has no parent and belongs to the returned pointer. It works on the very list_ the
  // test holds, so tests can change events behind its back or check the list after using a tool.
  std::unique_ptr<TEditEventListForm> Open() {
    auto form = std::make_unique<TEditEventListForm>(nullptr, list_, gui_.instance);
    form->show();
    return form;
  }
  // Reads the texts in the model's current row order, which makes the result show the sorting as
  // well as the contents. It does not wait for pending changes; call Settle first where the list
  // has just changed.
  QStringList Column(TEditEventListForm& form, int column) {
    QStringList texts;
    auto& model = form.View()->Model();
    for (int i = 0; i < model.rowCount(); ++i)
      texts << model.data(model.index(i, column), Qt::DisplayRole).toString();
    return texts;
  }
  // Runs events until the model has the given number of rows, for changes of the list that reach
  // the view later. A timeout is a fatal failure but leaves only this helper; the calling test
  // continues.
  void Settle(TEditEventListForm& form, int rows) {
    ASSERT_TRUE(
        test::RunEventsUntil([&] { return form.View()->Model().rowCount() == rows; }, 5000));
  }
  // Searches the form's descendants by object name. The result is null when there is no such
  // action, and the callers use it without checking.
  static QAction* Tool(QWidget* form, const char* name) {
    return form->findChild<QAction*>(QString::fromLatin1(name));
  }
  // Replaces the selection by the given model rows, which are not list indexes. Selecting the cell
  // in column 0 with the Rows flag widens it to the whole row. UpdateActions is called directly so
  // that the tools' enabled states are current on return.
  void Select(TEditEventListForm& form, std::initializer_list<int> rows) {
    form.View()->clearSelection();
    for (int row : rows)
      form.View()->selectionModel()->select(
          form.View()->Model().index(row, 0),
          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    form.UpdateActions();
  }

  QTemporaryDir root_;
  TGUIInstance gui_;
  Ref<IEventList> list_;
};

// The order of the two timed events depends on when the test runs: at noon, hour 23 comes before
// the next midnight, so "Late" precedes "Early". The expectations are therefore derived from
// GetNextExecution and not written down as fixed.
TEST_F(EventScheduler, ColumnsTimesAndTheOrderOfNextExecution) {
  Add(QStringLiteral("Never b"), {});
  Add(QStringLiteral("Late"), QStringLiteral("23"));
  Add(QStringLiteral("Never a"), {});
  Add(QStringLiteral("Early"), QStringLiteral("0"));
  auto form = Open();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Event Scheduler"));
  auto& model = form->View()->Model();
  ASSERT_EQ(model.columnCount(), 4);
  const QStringList captions{"Next Execution", "Last Execution", "Description", "Actions"};
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), captions[c]);
  // 144 and 120 px, or wider where this locale's date and time need it; the description 150.
  TDateTime widest = 0;
  // Month, day, hour, minute and second all have two digits here, so the formatted text is about
  // as long as a time gets in this locale.
  ASSERT_TRUE(TryEncodeDateTime(2000, 12, 28, 22, 58, 58, 0, widest));
  const int text =
      form->View()->fontMetrics().horizontalAdvance(TEventListView::FormatTime(widest, -1));
  // A text of 100 px needs 116 px with the margin, so the minimum of 144 decides; one of 150 px
  // needs 166 and pushes the first column beyond its minimum.
  EXPECT_GE(form->View()->columnWidth(0), std::max(144, text + 16));
  EXPECT_GE(form->View()->columnWidth(1), std::max(120, text));
  EXPECT_EQ(form->View()->columnWidth(2), 150);

  // Without a next execution first, then by time; descending turns it round.
  const Ref<IEventListItem> early = list_->GetItem(3), late = list_->GetItem(1);
  // The two items were fetched by their place in list_, counted in the order of the Add calls: 0
  // "Never b", 1 "Late", 2 "Never a", 3 "Early".
  const QStringList ascending = Column(*form, 2);
  // Joining the two texts and counting "Never" accepts both events in either order; the order
  // among events without a time is left open.
  EXPECT_EQ(ascending.mid(0, 2).join(QLatin1Char('|')).count(QStringLiteral("Never")), 2);
  EXPECT_EQ(ascending.mid(2),
            (early->GetNextExecution() < late->GetNextExecution() ? QStringList{"Early", "Late"}
                                                                  : QStringList{"Late", "Early"}));
  // Turned round, the two events without a time take rows 2 and 3, and row 0 holds the later of
  // the timed ones.
  form->View()->SetSortColumn(0, Qt::DescendingOrder);
  const QStringList descending = Column(*form, 2);
  EXPECT_EQ(descending.mid(2).join(QLatin1Char('|')).count(QStringLiteral("Never")), 2);
  // Times: none for -1 and for never executed; the locale's short date and long time otherwise.
  EXPECT_EQ(Column(*form, 0).mid(2), (QStringList{QString(), QString()}));
  // No event has been executed in this test, so all four rows stay blank.
  EXPECT_EQ(Column(*form, 1), (QStringList{QString(), QString(), QString(), QString()}));
  EXPECT_EQ(Column(*form, 0).front(),
            TEventListView::FormatTime(descending.front() == QStringLiteral("Late")
                                           ? late->GetNextExecution()
                                           : early->GetNextExecution(),
                                       -1));
  // The comparison before this one uses FormatTime on both sides and would accept whatever it
  // returns; this one checks that a date and a time are really joined in the text.
  EXPECT_TRUE(Column(*form, 0).front().contains(QStringLiteral(", ")));
}

// Escape has to work even when the list has the focus, so the test first moves the focus by a real
// click and then types the key.
TEST_F(EventScheduler, OpensCentredAndEscapeClosesItAfterAClickInTheEmptyList) {
  Add(QStringLiteral("A"), QStringLiteral("1"));
  auto form = Open();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  // Nothing stored yet: the middle of the screen, not its corner.
  const QRect screen = form->screen()->availableGeometry();
  // One pixel of tolerance, because QRect::center rounds to whole pixels: a span from 0 to 99 has
  // its centre at 49.
  EXPECT_LE(std::abs(form->geometry().center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(form->geometry().center().y() - screen.center().y()), 1);
  QWidget* list = form->View()->viewport();
  // Half way across and five pixels above the lower edge, well below the single row. The assertion
  // after it makes sure that no item lies there before the click.
  const QPoint empty(list->width() / 2, list->height() - 5);
  ASSERT_FALSE(form->View()->indexAt(empty).isValid());
  QTest::mouseClick(list, Qt::LeftButton, {}, empty);
  // The click alone must not close the form, or the final check would say nothing about Escape.
  ASSERT_TRUE(form->isVisible());
  // The key goes to the widget that has the focus, as from a real keyboard, so it has to find its
  // way from there to the form. The form itself is only the fallback when nothing has the focus.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(),
                  Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(EventScheduler, TheBoxSwitchesTheEventAndFollowsChangesMadeElsewhere) {
  auto event = Add(QStringLiteral("News"), QStringLiteral("7"));
  auto form = Open();
  auto& model = form->View()->Model();
  const QModelIndex row = model.index(0, 0);
  EXPECT_EQ(model.data(row, Qt::CheckStateRole).toInt(), Qt::Checked);
  // Writing the check state must reach the event at once: GetEnabled is read straight after,
  // without running events in between.
  model.setData(row, Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_FALSE(event->GetEnabled());
  model.setData(row, Qt::Checked, Qt::CheckStateRole);
  EXPECT_TRUE(event->GetEnabled());
  // The opposite direction: the event is changed directly, past the model, and the box may follow
  // later, so the test runs events until it does.
  event->SetEnabled(false);
  EXPECT_TRUE(test::RunEventsUntil(
      [&] { return model.data(row, Qt::CheckStateRole).toInt() == Qt::Unchecked; }, 5000));
}

TEST_F(EventScheduler, EditDeleteAndRunNeedASelectionAndDoNothingWithout) {
  Add(QStringLiteral("A"), QStringLiteral("1"));
  auto form = Open();
  for (const char* tool : {"acEdit", "acDelete", "acRun"})
    EXPECT_FALSE(Tool(form.get(), tool)->isEnabled()) << tool;
  EXPECT_TRUE(Tool(form.get(), "acAdd")->isEnabled());
  // One answer is prepared that closes whatever dialog appears. It should stay unused; if a dialog
  // did open, it would be closed and counted instead of blocking the test.
  TModalResponder responder({[](QWidget* modal) { modal->close(); }});
  // The methods are called directly, past the disabled actions, so each of them has to cope with
  // an empty selection itself.
  form->EditClick();
  form->DeleteClick();
  form->RunClick();
  QApplication::processEvents();
  EXPECT_EQ(responder.Answered(), 0) << "nothing asked, nothing opened";
  EXPECT_EQ(list_->GetCount(), 1);
  Select(*form, {0});
  for (const char* tool : {"acEdit", "acDelete", "acRun"})
    EXPECT_TRUE(Tool(form.get(), tool)->isEnabled()) << tool;
}

// Two passes over the same form: first No, then Yes.
TEST_F(EventScheduler, DeleteAsksOnceWithNoAsDefaultAndRemovesEverySelectedEvent) {
  Add(QStringLiteral("A"), QStringLiteral("1"));
  Add(QStringLiteral("B"), QStringLiteral("2"));
  Add(QStringLiteral("C"), QStringLiteral("3"));
  auto form = Open();
  // Selected once, before the loop. The second pass relies on the selection surviving the answer
  // No.
  Select(*form, {0, 2});
  for (bool yes : {false, true}) {
    // Fresh in each pass, so a question that fails to appear leaves them empty and the comparisons
    // fail.
    QString caption, text;
    bool noIsDefault = false;
    TModalResponder responder({[&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      caption = box->windowTitle();
      text = box->text();
      noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
      // The click ends the message box, which lets DeleteClick return; until then it waits inside
      // the dialog.
      box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    }});
    form->DeleteClick();
    EXPECT_EQ(caption, QStringLiteral("Confirmation"));
    EXPECT_EQ(text, QStringLiteral("Delete selected events?"));
    EXPECT_TRUE(noIsDefault);
  }
  ASSERT_EQ(list_->GetCount(), 1);
  // The list itself has already shrunk from three events to one, while the view may catch up only
  // once events run.
  Settle(*form, 1);
  // The selected rows are gone, so the tool must be disabled again without a call to UpdateActions
  // from the test.
  EXPECT_FALSE(Tool(form.get(), "acDelete")->isEnabled());
}

// Both events carry a note action, and both are selected, so running more than the first would
// leave a second entry in ran.
TEST_F(EventScheduler, RunAsksWithYesAsDefaultAndRunsTheFirstSelectedEventsActionsOnItsPlaylist) {
  auto first = Add(QStringLiteral("First"), QStringLiteral("1"));
  auto second = Add(QStringLiteral("Second"), QStringLiteral("2"));
  first->SetPlaylist(2);
  first->GetActions()->Add(CreateObject<TNoteAction>(gui_.instance));
  second->GetActions()->Add(CreateObject<TNoteAction>(gui_.instance));
  auto form = Open();
  Settle(*form, 2);
  // Taken before the run, to show afterwards that a run by hand leaves the event's schedule times
  // alone.
  const TDateTime next = first->GetNextExecution(), last = first->GetLastExecution();
  // The rows are sorted by next execution: hour 1 before hour 2 (or after, past 1 o'clock).
  const int firstRow = form->View()->GetNodeOfListItem(first);
  const int secondRow = form->View()->GetNodeOfListItem(second);
  Select(*form, {std::min(firstRow, secondRow), std::max(firstRow, secondRow)});
  // "First" means the upper row, not the event added first. At noon hour 1 still comes before hour
  // 2 the next day, so First is expected; at half past one Second can be the next one due.
  const auto expected = firstRow < secondRow ? first : second;
  QString text;
  bool yesIsDefault = false;
  TModalResponder responder({[&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    text = box->text();
    yesIsDefault = box->defaultButton() == box->button(QMessageBox::Yes);
    box->button(QMessageBox::Yes)->click();
  }});
  form->RunClick();
  EXPECT_TRUE(yesIsDefault);
  EXPECT_EQ(text, QStringLiteral("Run event '%1'?").arg(expected->GetDescription()));
  // Exactly one entry, with the playlist of the event named in the question. When First is on top
  // this is the single value 2.
  EXPECT_EQ(TNoteAction::ran, QList<int>{expected->GetPlaylist()});
  EXPECT_EQ(first->GetNextExecution(), next);
  EXPECT_EQ(first->GetLastExecution(), last);
}

TEST_F(EventScheduler, ImportAndExportErrorsAreShownAndAFileRoundTrips) {
  Add(QStringLiteral("Kept"), QStringLiteral("5"));
  auto form = Open();
  // The name the export should end up with; the dialog is given "week" without a suffix, so the
  // ending has to be added on the way.
  const QString file = root_.filePath(QStringLiteral("week.vre"));
  QStringList filters;
  {
    TModalResponder responder({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save Event List"));
      filters = dialog->nameFilters();
      dialog->selectFile(root_.filePath(QStringLiteral("week")));
      // QFileDialog declares accept as protected while it is public in QDialog. The call through
      // the base class compiles and still reaches the file dialog's own version, since accept is
      // virtual.
      static_cast<QDialog*>(dialog)->accept();
    }});
    form->ExportClick();
  }
  EXPECT_EQ(filters, (QStringList{"Event List (*.vre)", "All files (*.*)"}));
  ASSERT_TRUE(QFile::exists(file));
  // Only the beginning of the message is compared, because the reason that follows depends on the
  // parser or the system.
  struct Case {
    bool import;
    QString chosen;
    QString prefix;
  } cases[] = {{true, root_.filePath(QStringLiteral("broken.vre")),
                QStringLiteral("Error loading event list: ")},
               {false, root_.filePath(QStringLiteral("missing/folder/x.vre")),
                QStringLiteral("Error writing event list: ")}};
  // The file must exist so that the dialog accepts it; its XML stops in the middle of a tag, so
  // the error comes from loading it.
  QFile broken(cases[0].chosen);
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("<EventList><Event");
  broken.close();
  for (const Case& c : cases) {
    QString message;
    // Two answers in sequence: the first gives the file dialog its name, the second reads the
    // error box that follows. Without an error box message stays empty and the prefix check fails.
    TModalResponder responder({[&](QWidget* modal) {
                                 auto* dialog = qobject_cast<QFileDialog*>(modal);
                                 ASSERT_NE(dialog, nullptr);
                                 // The dialog itself would refuse a missing folder: the name is
                                 // handed over as typed.
                                 dialog->setOption(QFileDialog::DontConfirmOverwrite);
                                 dialog->selectFile(c.chosen);
                                 static_cast<QDialog*>(dialog)->accept();
                               },
                               [&](QWidget* modal) {
                                 if (auto* box = qobject_cast<QMessageBox*>(modal))
                                   message = box->text();
                                 modal->close();
                               }});
    if (c.import)
      form->ImportClick();
    else
      form->ExportClick();
    EXPECT_TRUE(message.startsWith(c.prefix)) << message.toStdString();
  }
}

// The lock an object works under now.
Ref<IMutex> LockOf(const Ref<IInterface>& object) {
  // Read from the object anew at each call, so it shows a change of lock after an event moves
  // between lists. The object must support ISerializable.
  return Supports<ISerializable>(object)->GetImplementor()->GetMutex();
}

// Copy and Cut hand out copies of the selected events; the events themselves stay their list's,
// under its one lock, so that no order in which threads take the list and an event can lock two of
// them out. (Gathering the selection into a new event list used to take the events over: they
// came back without an owner and under a lock of their own.)
TEST_F(EventScheduler, CopyAndCutLeaveTheEventsTheirListsOwnUnderItsLock) {
  // Elements of a braced list are evaluated from left to right, so A, B and C are added in that
  // order. The references also keep B alive after Cut has taken it out of the list.
  const Ref<IEventListItem> events[] = {Add(QStringLiteral("A"), QStringLiteral("1")),
                                        Add(QStringLiteral("B"), QStringLiteral("2")),
                                        Add(QStringLiteral("C"), QStringLiteral("3"))};
  auto form = Open();
  Settle(*form, 3);
  TEventListView* view = form->View();
  // Clicks the middle of the description cell, away from the check box in column 0. The row is
  // looked up at each click, since the sorting depends on the time of day.
  auto clickRow = [&](const Ref<IEventListItem>& event, Qt::KeyboardModifiers modifiers) {
    const QRect rect = view->visualRect(view->Model().index(view->GetNodeOfListItem(event), 2));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, rect.center());
  };
  // A plain click selects A alone, and the one with Ctrl adds C, leaving B out.
  clickRow(events[0], Qt::NoModifier);
  clickRow(events[2], Qt::ControlModifier);
  ASSERT_EQ(view->SelectedRows().size(), 2u);
  // The entries of the row menu.
  QAction* copy = view->findChild<QAction*>(QStringLiteral("MICopy"));
  QAction* cut = view->findChild<QAction*>(QStringLiteral("MICut"));
  ASSERT_TRUE(copy && cut);
  view->PopupMenuPopup();
  ASSERT_TRUE(copy->isEnabled());
  copy->trigger();
  const QString copied = QApplication::clipboard()->text();
  // Counts an event's opening tag with and without attributes. The enclosing "<EventList" matches
  // neither form, because a space or a bracket must follow "<Event".
  EXPECT_EQ(copied.count(QStringLiteral("<Event ")) + copied.count(QStringLiteral("<Event>")), 2)
      << copied.toStdString();
  EXPECT_EQ(list_->GetCount(), 3);

  // Without a modifier this click replaces the selection of A and C, so Cut takes only B.
  clickRow(events[1], Qt::NoModifier);
  view->PopupMenuPopup();
  cut->trigger();
  ASSERT_EQ(list_->GetCount(), 2);
  EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("B")));
  Settle(*form, 2);

  const Ref<IMutex> listLock = LockOf(list_);
  // A and C were copied and are still in the list. B is left out because Cut removed it.
  for (const Ref<IEventListItem>& event : {events[0], events[2]}) {
    EXPECT_EQ(event->GetOwner(), Supports<IInterface>(list_))
        << event->GetDescription().toStdString();
    EXPECT_EQ(LockOf(event), listLock) << event->GetDescription().toStdString();
  }

  // One thread takes the list and then each event, as the scheduler does; another an event and
  // then the list. Under one lock they take turns; under two they would wait for each other for
  // good, which the guard reports instead of hanging.
  std::atomic<int> finished{0};
  auto listThenEvent = [&] {
    for (int i = 0; i < 300; ++i) {
      TUpdateScope update(*list_);
      for (int j = 0; j < list_->GetCount(); ++j) list_->GetItem(j)->GetNextExecution();
    }
    // Counted as the last step of each thread and atomic, since both threads write it while the
    // main thread reads it.
    ++finished;
  };
  // The reverse order: the event's update scope is open while the list is asked for its count. The
  // 300 rounds give the two threads many chances to meet.
  auto eventThenList = [&] {
    for (int i = 0; i < 300; ++i) {
      TUpdateScope update(*events[0]);
      list_->GetCount();
    }
    ++finished;
  };
  std::thread first(listThenEvent), second(eventThenList);
  // The main thread keeps running events while it waits, so work the two threads pass to it can be
  // done.
  if (!test::RunEventsUntil([&] { return finished == 2; }, 60000)) {
    std::fprintf(stderr, "The event list and its events locked each other out\n");
    // Flushed by hand, because _Exit ends the process without running destructors or exit
    // handlers.
    std::fflush(stderr);
    std::_Exit(1);  // the two threads never end: nothing could be joined or torn down
  }
  // Both threads have counted themselves as finished by now, so the joins return at once.
  first.join();
  second.join();
}

TEST_F(EventScheduler, CancelAfterAddOrEditChangesNothing) {
  auto event = Add(QStringLiteral("Morning"), QStringLiteral("6"));
  auto form = Open();
  Settle(*form, 1);
  // The whole list as XML, so that a change to any stored field would show and not only one of the
  // description.
  const QString before = list_->GetXML(false);
  // The edit is dropped on Cancel once the discard question is answered Yes.
  auto cancel = [](QWidget* modal) {
    auto* editor = dynamic_cast<TEditEventForm*>(modal);
    ASSERT_NE(editor, nullptr);
    // Typing a new description makes the edit differ from the event, which is what brings up the
    // discard question. The same answer serves Add and Edit.
    editor->findChild<QLineEdit*>(QStringLiteral("edDescription"))
        ->setText(QStringLiteral("changed"));
    EXPECT_EQ(test::CloseAsOperator(editor, editor, editor->findChild<QPushButton*>(QStringLiteral("btnCancel")),
                                    QStringLiteral("cancel"), QMessageBox::Yes),
              QStringList{QString::fromLatin1(test::kDiscardQuestion)});
  };
  {
    TModalResponder responder({cancel});
    form->AddClick();
  }
  Select(*form, {0});
  {
    TModalResponder responder({cancel});
    form->EditClick();
  }
  EXPECT_EQ(list_->GetCount(), 1);
  // The count catches an event left behind by Add, the XML one altered by Edit.
  EXPECT_EQ(list_->GetXML(false), before);
  // OK after Add appends the event.
  {
    // OK is pressed without typing anything, so a new event is accepted as the editor first shows
    // it.
    TModalResponder responder({[](QWidget* modal) {
      QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    }});
    form->AddClick();
  }
  EXPECT_EQ(list_->GetCount(), 2);
}

}  // namespace
}  // namespace velora
