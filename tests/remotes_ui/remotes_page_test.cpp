// Remotes set up as an operator sets them up: on the "Remote Control" page of a running controller,
// each kind picked from the page's Add menu and filled in its form with mouse and key clicks, then
// driven by its peer (a socat pseudo-terminal pair, a key press, a pad writing into a pipe); a port
// changed on the page takes effect without a restart.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "command_cells.h"
#include "gui/databases_config_pages.h"
#include "gui/gui_test_support.h"
#include "remotes/base_remote.h"
#include "remotes/core_remote_module.h"
#include "remotes/pipe_pad.h"
#include "remotes/remote_test_support.h"
#include "remotes_ui/hotkey_remotes.h"
#include "remotes_ui/remotes_gui_module.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

class RemotesPage : public ::testing::Test {
protected:
  RemotesPage() { SetJoystickSystem(&pad_); }
  ~RemotesPage() override {
    t_.controller->Clear();
    SetJoystickSystem(nullptr);
  }

  // Clicks "Add...", picks `kind` from the menu it pops up and answers the form that opens with
  // `fill`, which ends with a click on its OK button.
  void Add(TBaseListConfigPageForm& page, const QString& kind, const TModalResponder::TAction& fill) {
    bool picked = false;
    QTimer menuPicker;
    QObject::connect(&menuPicker, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || picked) return;
      for (QAction* action : menu->actions())
        if (action->text() == kind) {
          picked = true;
          // Clicked from a posted call, not from this timer: the form's own loop then still gets
          // its timers.
          const QPoint at = menu->actionGeometry(action).center();
          QTimer::singleShot(0, menu, [menu, at] { QTest::mouseClick(menu, Qt::LeftButton, {}, at); });
        }
    });
    menuPicker.start(5);
    TModalResponder responder({fill});
    QTimer::singleShot(0, [&page] { QTest::mouseClick(Find<QToolButton>(&page, QStringLiteral("tbAdd")), Qt::LeftButton); });
    EXPECT_TRUE(test::RunEventsUntil([&] { return picked && responder.Done() && !QApplication::activeModalWidget(); },
                                     10000))
        << kind.toStdString();
  }

  // Focuses the page's row and clicks "Configure"; `fill` answers the form.
  static void Configure(TBaseListConfigPageForm& page, int row, const TModalResponder::TAction& fill) {
    QTreeView* view = page.TreeView();
    ASSERT_TRUE(test::RunEventsUntil([&] { return view->model()->rowCount() > row; }));
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center() + QPoint(cell.width() / 4, 0));
    TModalResponder responder({fill});
    QTimer::singleShot(0, [&page] { QTest::mouseClick(Find<QToolButton>(&page, QStringLiteral("tbEdit")), Qt::LeftButton); });
    EXPECT_TRUE(test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }, 10000));
  }

  bool Started(int index) {
    auto remote = std::dynamic_pointer_cast<TBaseRemote>(t_.controller->GetItem(index));
    return remote && remote->IsStarted();
  }

  static void ClickOK(QWidget* form) { QTest::mouseClick(Find<QPushButton>(form, QStringLiteral("btnOK")), Qt::LeftButton); }

  // Sends the line to the cable; whether its command ran within a short wait.
  bool LineRuns(test::TSocatCable& cable, const QString& line) {
    test::SendAll(cable, line.toLatin1() + '\r');
    return t_.WaitForCommand(line, std::chrono::seconds(3));
  }

  test::TPipePad pad_;
  test::TRemoteTestEnvironment t_{&TCoreRemoteModule::ModuleClass(), &TRemotesGUIModule::ModuleClass()};
  QTemporaryDir dir_, secondDir_;
  test::TSocatCable first_{dir_.path()}, second_{secondDir_.path()};
};

TEST_F(RemotesPage, RemotesAddedOnThePageRunTheirCommandsAndAPortChangeNeedsNoRestart) {
  ASSERT_TRUE(test::CableReady(first_) && test::CableReady(second_));
  t_.UseSerialPorts({first_.NearEnd(), second_.NearEnd()});
  t_.controller->SetActive(true);
  TRemotesConfigPageForm page(nullptr, t_.env.instance, true);
  page.resize(800, 500);
  page.show();

  Add(page, QStringLiteral("Serial port"), [](QWidget* form) {
    EXPECT_EQ(Find<QComboBox>(form, QStringLiteral("cbPort"))->currentText(), QStringLiteral("COM1"));
    ClickOK(form);
  });
  Add(page, QStringLiteral("Hotkeys (local)"), [](QWidget* form) {
    auto* table = Find<QTableWidget>(form, QStringLiteral("vleHotkeys"));
    QTest::keyClick(Find<THotkeyEdit>(form, QStringLiteral("hkShortcut")), Qt::Key_F1, Qt::ControlModifier);
    QTest::mouseClick(Find<QPushButton>(form, QStringLiteral("btnAdd")), Qt::LeftButton);
    test::TypeIntoCommandCell(table, 0, 1, QStringLiteral("HOTKEY START"));
    ClickOK(form);
  });
  Add(page, QStringLiteral("Joystick/Gamepad"), [](QWidget* form) {
    auto* device = Find<QComboBox>(form, QStringLiteral("cbDevice"));
    device->setFocus();
    QTest::keyClick(device, Qt::Key_Down);  // the pad, below "(First available device)"
    auto* table = Find<QTableWidget>(form, QStringLiteral("sgButtons"));
    EXPECT_EQ(table->rowCount(), 12);
    test::TypeIntoCommandCell(table, 0, 1, QStringLiteral("PAD START"));
    test::TypeIntoCommandCell(table, 0, 2, QStringLiteral("PAD STOP"));
    ClickOK(form);
  });
  ASSERT_EQ(t_.controller->GetCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(Started(i)) << i;
  }

  EXPECT_TRUE(LineRuns(first_, QStringLiteral("SERIAL START")));
  QTest::keyClick(&page, Qt::Key_F1, Qt::ControlModifier);
  EXPECT_TRUE(t_.WaitForCommand(QStringLiteral("HOTKEY START"), std::chrono::seconds(3)));
  pad_.Write({{BTN_TRIGGER, 1}});
  EXPECT_TRUE(t_.WaitForCommand(QStringLiteral("PAD START"), std::chrono::seconds(5)));
  pad_.Write({{BTN_TRIGGER, 0}});
  EXPECT_TRUE(t_.WaitForCommand(QStringLiteral("PAD STOP"), std::chrono::seconds(5)));

  // The serial remote moved to COM2 on the page: the running remote reads there, not on COM1.
  Configure(page, 0, [](QWidget* form) {
    auto* port = Find<QComboBox>(form, QStringLiteral("cbPort"));
    port->setFocus();
    QTest::keyClick(port, Qt::Key_Down);
    EXPECT_EQ(port->currentText(), QStringLiteral("COM2"));
    ClickOK(form);
  });
  EXPECT_TRUE(Started(0));
  EXPECT_FALSE(LineRuns(first_, QStringLiteral("OLD PORT")));
  EXPECT_TRUE(LineRuns(second_, QStringLiteral("NEW PORT")));
  EXPECT_EQ(t_.Executed(), (QStringList{"SERIAL START", "HOTKEY START", "PAD START", "PAD STOP", "NEW PORT"}));
}

}  // namespace
}  // namespace velora
