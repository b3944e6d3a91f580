// The system log window over a real logger's entry list: rows newest first by serial, Debug and
// Playlist hidden until the filter shows them, copied lines in logging order, clearing only after
// Yes, and the Close button only in a modal window.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "application/instance_services_double.h"
#include "application/logger.h"
#include "framework/time_values.h"
#include "gui/system_log_viewer.h"
#include "gui_test_support.h"

using namespace velora;
using velora::test::Find;
using velora::test::RunEventsUntil;
using velora::test::TModalResponder;

namespace {

// Tests the log window by adding entries straight to the logger's list and reading the rows back
// from the view's model. The window follows the list through events, so a test waits for the
// expected number of rows before it looks at their order. Entries share one time, which leaves
// their order to the serial. Questions are answered by actions that press a button of the message
// box, for which this helper is used.
void Press(QWidget* modal, QMessageBox::StandardButton which) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  ASSERT_NE(box, nullptr);
  box->button(which)->click();
}

// The environment is declared first and so is destroyed last, after the logger and the window that
// were built on it.
class SystemLog : public ::testing::Test {
 protected:
  SystemLog() {
    logger_ = CreateObject<TLogger>(env_.instance, env_.instance->GetConfig());
    env_.instance->SetLogger(logger_);
  }
  ~SystemLog() override {
    // The window goes while the logger and its entries still exist; only then is the logger taken
    // from the instance.
    form_.reset();
    env_.instance->SetLogger(nullptr);
  }
  // Entries logged within one second, in this order.
  void Log(std::initializer_list<std::pair<TLogCategory, const char*>> entries) {
    // The scope lasts to the end of the function, so the whole group is added within one update of
    // the list.
    TUpdateScope update(*logger_->GetEntries());
    for (const auto& [category, text] : entries)
      logger_->GetEntries()->Add(std::make_shared<TLogEntry>(kTime, category, QString(), QString::fromUtf8(text)));
  }
  // Made at first use, so entries logged earlier are already there when the window opens. After a
  // reset the next call makes a new window.
  TSystemLogViewerForm& Form() {
    if (!form_) form_ = std::make_unique<TSystemLogViewerForm>(nullptr, env_.instance);
    return *form_;
  }
  // The messages of the shown rows, top to bottom (rows of hidden categories are not laid out).
  QStringList Shown() {
    // Asks the model for column 1, the message, in the order of its rows.
    TSystemLogTreeView* view = Form().TreeView();
    QStringList texts;
    for (int row = 0; row < view->Model().rowCount(); ++row)
      if (!view->isRowHidden(row, {})) texts << view->Model().data(view->Model().index(row, 1), Qt::DisplayRole).toString();
    return texts;
  }
  // Waits until the view shows `count` rows.
  bool ShowsRows(int count) {
    // Counts rows of the model, which leaves out filtered entries: five entries with two hidden
    // ones give 3. The first call also creates the window.
    return RunEventsUntil([&] { return Form().TreeView()->Model().rowCount() == count; });
  }

  static constexpr TDateTime kTime = 46000.5;  // one second for every entry
  test::TServicesTestEnvironment env_;
  Ref<TLogger> logger_;
  std::unique_ptr<TSystemLogViewerForm> form_;
};

TEST_F(SystemLog, NewestFirstBySerialWithDebugAndPlaylistHidden) {
  Log({{lcInfo, "first"}, {lcDebug, "debug"}, {lcError, "second"}, {lcPlaylist, "playlist"}, {lcWarning, "third"}});
  ASSERT_TRUE(ShowsRows(3));
  EXPECT_EQ(Form().TreeView()->Filter(), TSystemLogTreeView::DefaultFilter());
  EXPECT_EQ(Shown(), (QStringList{"third", "second", "first"}));
  EXPECT_EQ(Form().TreeView()->header()->sortIndicatorOrder(), Qt::DescendingOrder);

  // A new debug line arrives hidden, and shows in its place when Debug is switched on.
  Log({{lcDebug, "late debug"}, {lcStatus, "status"}});
  // Two entries came in but the count grows by one, as the debug line is filtered out.
  ASSERT_TRUE(ShowsRows(4));
  EXPECT_EQ(Shown(), (QStringList{"status", "third", "second", "first"}));
  QMenu* menu = Find<QMenu>(&Form(), QStringLiteral("mnuView"));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 7);
  // The menu is not opened here, so its ticks are brought up to date by hand before they are read.
  Form().UpdateFilterMenu();
  EXPECT_FALSE(menu->actions()[5]->isChecked());
  EXPECT_TRUE(menu->actions()[0]->isChecked());
  TSystemLogTreeView* view = Form().TreeView();
  // Row 2 is "second". Once the debug lines show, "late debug" comes in above it and moves it to
  // row 3, which the check below expects.
  view->selectionModel()->select(view->Model().index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  menu->actions()[5]->trigger();  // Debug on
  EXPECT_EQ(Shown(), (QStringList{"status", "late debug", "third", "second", "debug", "first"}));
  // The selection stays with its entry.
  ASSERT_EQ(view->SelectedRows(), std::vector<int>{3});
  // Hides "first", the one information entry among them.
  menu->actions()[0]->trigger();  // Information off
  EXPECT_EQ(Shown(), (QStringList{"status", "late debug", "third", "second", "debug"}));
  EXPECT_FALSE(Form().TreeView()->Filter().Contains(lcInfo));

  // Ascending by time: the logging order.
  Form().TreeView()->SortByColumn(1);
  Form().TreeView()->SortByColumn(0);
  EXPECT_EQ(Shown(), (QStringList{"debug", "second", "third", "late debug", "status"}));
}

TEST_F(SystemLog, CopiedLinesAreInLoggingOrder) {
  Log({{lcInfo, "one"}, {lcError, "two"}, {lcWarning, "three"}, {lcInfo, "four"}});
  ASSERT_TRUE(ShowsRows(4));
  TSystemLogTreeView* view = Form().TreeView();
  // Rows: four, three, two, one; select the newest three.
  for (int row = 0; row < 3; ++row)
    view->selectionModel()->select(view->Model().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view->PopupMenuPopup();
  // Looked up by object name, so neither the caption nor the place in the menu matters.
  QAction* copy = nullptr;
  for (QAction* action : view->PopupMenu()->actions())
    if (action->objectName() == QLatin1String("MICopy")) copy = action;
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(copy->isEnabled());
  copy->trigger();
  const QString time = FormatDateTimeEx(QStringLiteral("ddddd tt"), kTime);
  // The selection was made from the newest row down, yet the lines come out as two, three, four.
  // The category is padded to 13 characters: Error with 8 spaces, Warning with 6, Information with
  // 2. Every line ends with CR and LF, the last one too.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), time + QStringLiteral(" Error        two\r\n") + time +
                                                       QStringLiteral(" Warning      three\r\n") + time +
                                                       QStringLiteral(" Information  four\r\n"));
  // The time cell uses the same format as the copied text.
  EXPECT_EQ(view->Model().data(view->Model().index(0, 0), Qt::DisplayRole).toString(), time);
}

TEST_F(SystemLog, ClearingAsksAndNoKeepsTheEntries) {
  Log({{lcInfo, "a"}, {lcError, "b"}});
  ASSERT_TRUE(ShowsRows(2));
  QStringList asked;
  {
    TModalResponder responder({[&](QWidget* modal) {
      asked << qobject_cast<QMessageBox*>(modal)->text();
      Press(modal, QMessageBox::No);
    }});
    // The refusal goes through the action and the consent below through the method, so both ways
    // of clearing are seen to ask.
    Find<QAction>(&Form(), QStringLiteral("acClear"))->trigger();
  }
  EXPECT_EQ(asked, QStringList{"Are you sure you want to clear the system log?"});
  EXPECT_EQ(logger_->GetEntries()->GetCount(), 2);
  {
    TModalResponder responder({[&](QWidget* modal) { Press(modal, QMessageBox::Yes); }});
    Form().Clear();
  }
  EXPECT_EQ(logger_->GetEntries()->GetCount(), 0);
  // The list is empty at once, while the view is given time to follow.
  EXPECT_TRUE(ShowsRows(0));
}

TEST_F(SystemLog, CloseButtonOnlyWhenModal) {
  Form().show();
  // Tests the panel's own hidden state, which does not depend on whether the window itself is on
  // screen.
  EXPECT_TRUE(Find<QWidget>(&Form(), QStringLiteral("pnlModalButtons"))->isHidden());
  EXPECT_TRUE(Form().windowTitle().startsWith(QStringLiteral("System Log - ")));
  Form().hide();
  bool buttonShown = false;
  // Queued beforehand because ShowModal blocks: the call runs inside the modal loop, notes whether
  // the panel is visible and ends the loop with the click. Without it the test would hang.
  QTimer::singleShot(0, [&] {
    QWidget* panel = Find<QWidget>(&Form(), QStringLiteral("pnlModalButtons"));
    buttonShown = panel->isVisible();
    Find<QPushButton>(&Form(), QStringLiteral("btnClose"))->click();
  });
  EXPECT_EQ(Form().ShowModal(), 1);
  EXPECT_TRUE(buttonShown);
}

TEST_F(SystemLog, ColumnLayoutPersistsBetweenWindows) {
  Form().TreeView()->header()->resizeSection(1, 250);
  Form().TreeView()->SortByColumn(1);
  // Destroying the window is what has to store the layout; the next use of Form() builds a new one
  // that must read it back.
  form_.reset();
  TSystemLogTreeView* view = Form().TreeView();
  EXPECT_EQ(view->header()->sectionSize(1), 250);
  EXPECT_EQ(view->SortColumn(), 1);
  // Column 1 was sorted once, which gives ascending order, unlike the descending order a new
  // window starts with.
  EXPECT_EQ(view->SortOrder(), Qt::AscendingOrder);
}

// Not a check: a picture of the window for a person to look at (see screenshots_test.cpp).
TEST_F(SystemLog, DISABLED_Screenshot) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("VELORA_SCREENSHOT_DIR"));
  Log({{lcInfo, "Instance started"}, {lcWarning, "Device \"BASS:2\" not found"}, {lcError, "Cannot open database"},
       {lcStatus, "Automation on"}, {lcDebug, "hidden"}});
  // Five entries are logged, and the debug one stays hidden.
  ASSERT_TRUE(ShowsRows(4));
  // Row 1 is the error entry, just below the newest, so the picture includes a selected row.
  Form().TreeView()->selectionModel()->select(Form().TreeView()->Model().index(1, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
  Form().show();
  // Never satisfied, so events run for the full time and the window is painted before the grab.
  RunEventsUntil([] { return false; }, 300);
  ASSERT_TRUE(Form().grab().save(qEnvironmentVariable("VELORA_SCREENSHOT_DIR") + "/system_log.png"));
}

}  // namespace
