// The remotes' configuration forms on the offscreen platform, opened through the factory as the
// "Remote Control" page opens them, used with real mouse and key events: hot keys, serial port,
// joystick and the TCP form base.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <linux/input.h>

#include "command_cells.h"
#include "open_form.h"
#include "gui/gui_test_support.h"
#include "remotes/core_remote_module.h"
#include "remotes/morvak.h"
#include "remotes/remote_test_support.h"
#include "remotes/serial_remote.h"
#include "remotes/tcp_remote.h"
#include "remotes_ui/hotkey_remotes.h"
#include "remotes_ui/remote_forms.h"
#include "remotes_ui/remotes_gui_module.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

// Each test gets its own environment through the member t_, so remotes loaded by one test do not
// reach the next.
class RemoteForms : public ::testing::Test {
protected:
  RemoteForms()
      : t_({&TCoreRemoteModule::ModuleClass(), &TMorvakModule::ModuleClass(), &TRemotesGUIModule::ModuleClass()}) {}

  Ref<IRemote> Load(const QStringList& section) {
    t_.LoadRemotes({section});
    // Takes the last remote, so that a test that loads several in turn gets the one just loaded.
    return t_.controller->GetItem(t_.controller->GetCount() - 1);
  }
  std::unique_ptr<TBaseConfigForm> Open(const Ref<IInterface>& object) { return test::OpenConfigForm(t_.env.instance, object); }
  // Clicks `button`; the texts of the message boxes it opened (each answered with OK).
  static QStringList ClickAnswering(QPushButton* button) {
    QStringList texts;
    TModalResponder responder({[&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      texts << (box ? box->text() : modal->windowTitle());
      modal->close();
    }});
    // The click is posted because a modal box may keep the click from returning until it is
    // closed; the responder has to be in place before that.
    QTimer::singleShot(0, [button] { QTest::mouseClick(button, Qt::LeftButton); });
    test::RunEventsUntil([&] { return responder.Answered() > 0; }, 1500);
    return texts;
  }

  test::TRemoteTestEnvironment t_;
};

TEST_F(RemoteForms, HotkeyFormAddsSelectsDeletesAndSavesEntries) {
  // 16496 is 0x4070: 0x4000 for Ctrl plus 0x70, the key code of F1. The form shows it as
  // "Ctrl+F1".
  Ref<IRemote> remote = Load({QStringLiteral("Type=Hotkeys"), QStringLiteral("Key0=16496"),
                              QStringLiteral("Action0=PLAYER 1-1 START")});
  auto form = Open(remote);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Hotkey Configuration"));
  EXPECT_EQ(Find<QLabel>(form.get(), QStringLiteral("lblX11Only")), nullptr);
  auto* table = Find<QTableWidget>(form.get(), QStringLiteral("vleHotkeys"));
  auto* capture = Find<THotkeyEdit>(form.get(), QStringLiteral("hkShortcut"));
  auto* add = Find<QPushButton>(form.get(), QStringLiteral("btnAdd"));
  auto* remove = Find<QPushButton>(form.get(), QStringLiteral("btnDelete"));
  ASSERT_TRUE(table && capture && add && remove);
  ASSERT_EQ(table->rowCount(), 1);
  EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("Ctrl+F1"));
  EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("PLAYER 1-1 START"));

  // Nothing has been captured yet, so the form answers with a message and adds no row.
  EXPECT_EQ(ClickAnswering(add), QStringList{QStringLiteral("Select a key first.")});
  EXPECT_EQ(table->rowCount(), 1);

  // The capture field turns the key event itself into a combination; "Add" then makes a row of it
  // and moves the current row there, ready for its command.
  QTest::keyClick(capture, Qt::Key_F2, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(capture->text(), QStringLiteral("Ctrl+Shift+F2"));
  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(table->currentRow(), 1);
  // The new row's command, typed into its cell.
  ASSERT_NO_FATAL_FAILURE(test::TypeIntoCommandCell(table, 1, 1, QStringLiteral("PLAYER 1-2 START")));

  // A combination already listed selects its row.
  QTest::keyClick(capture, Qt::Key_F1, Qt::ControlModifier);
  QTest::mouseClick(add, Qt::LeftButton);
  EXPECT_EQ(table->rowCount(), 2);
  EXPECT_EQ(table->currentRow(), 0);
  EXPECT_TRUE(table->selectionModel()->isRowSelected(0, {}));
  // Removes the selected Ctrl+F1 row, the one loaded from the settings. What remains is the row
  // added in the form, so the saved list shows both the addition and the deletion.
  QTest::mouseClick(remove, Qt::LeftButton);
  ASSERT_EQ(table->rowCount(), 1);

  form->Save();
  Ref<IStrings> saved = std::dynamic_pointer_cast<IBaseHotkeyRemote>(remote)->GetShortcuts();
  ASSERT_EQ(saved->GetCount(), 1);
  // Each saved entry holds the command as its text and the key code as its data; 0x71 is F2, one
  // above the 0x70 of F1.
  EXPECT_EQ(saved->GetData(0), uint32_t(kShortcutCtrl + kShortcutShift + 0x71));
  EXPECT_EQ(saved->GetItem(0), QStringLiteral("PLAYER 1-2 START"));
}

TEST_F(RemoteForms, SystemHotkeyFormSaysX11Only) {
  // The label is looked up by the same name in the local hot key form, where it must be missing.
  auto form = Open(Load({QStringLiteral("Type=SystemHotkeys")}));
  ASSERT_NE(form, nullptr);
  auto* note = Find<QLabel>(form.get(), QStringLiteral("lblX11Only"));
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->text().contains(QStringLiteral("X11")));
}

TEST_F(RemoteForms, SerialFormSelectsThePortAndSavesTheChoice) {
  // Ports are named by their position in this list: the first path is COM1, the second COM2. The
  // paths do not exist, so the form has to work from the names without a device behind them.
  t_.UseSerialPorts({QStringLiteral("/nonexistent/a"), QStringLiteral("/nonexistent/b")});
  struct Case {
    QString stored;
    QString shown;
  };
  // A stored port that is listed is kept. One that is not, such as NOPORT, falls back to the first
  // entry, and Save() then replaces the stored name with COM1.
  for (const Case& c : {Case{QStringLiteral("COM2"), QStringLiteral("COM2")}, Case{QStringLiteral("NOPORT"), QStringLiteral("COM1")}}) {
    Ref<IRemote> remote = Load({QStringLiteral("Type=Serial"), QStringLiteral("Port=") + c.stored});
    auto form = Open(remote);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Serial Port Configuration"));
    auto* port = Find<QComboBox>(form.get(), QStringLiteral("cbPort"));
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->currentText(), c.shown);
    form->Save();
    EXPECT_EQ(std::dynamic_pointer_cast<IBaseComPortRemote>(remote)->GetPort(), c.shown);
  }
}

TEST_F(RemoteForms, MorvakFormShowsPortChannelsAndOnAirSignalsAndSavesThem) {
  t_.UseSerialPorts({QStringLiteral("/nonexistent/a"), QStringLiteral("/nonexistent/b")});
  // One command of the last channel and one of the second signal are stored, so that an offset in
  // the rows or a swap of on and off would show.
  Ref<IRemote> remote = Load({QStringLiteral("Type=Morvak"), QStringLiteral("Port=NOPORT"),
                              QStringLiteral("Channel16Off=SIXTEEN OFF"), QStringLiteral("OnAir2On=AIR2 ON")});
  auto form = Open(remote);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("T&B Morvak Configuration"));
  auto* pages = Find<QTabWidget>(form.get(), QStringLiteral("pcPages"));
  auto* channels = Find<QTableWidget>(form.get(), QStringLiteral("tvChannels"));
  auto* onAir = Find<QTableWidget>(form.get(), QStringLiteral("tvOnAir"));
  ASSERT_TRUE(pages && channels && onAir);
  EXPECT_EQ(pages->count(), 3);
  EXPECT_EQ(pages->tabText(0), QStringLiteral("Communication"));
  EXPECT_EQ(pages->tabText(1), QStringLiteral("Channels"));
  EXPECT_EQ(pages->tabText(2), QStringLiteral("On Air"));
  // A port that is no longer there: the first one is selected.
  EXPECT_EQ(Find<QComboBox>(form.get(), QStringLiteral("cbPort"))->currentText(), QStringLiteral("COM1"));
  // Row index is channel number minus one, so row 15 is channel 16. Column 0 holds the label,
  // column 1 the "on" command and column 2 the "off" command; the on-air table uses the same
  // columns.
  ASSERT_EQ(channels->rowCount(), 16);
  EXPECT_EQ(channels->item(15, 0)->text(), QStringLiteral("16"));
  EXPECT_EQ(channels->item(15, 2)->text(), QStringLiteral("SIXTEEN OFF"));
  ASSERT_EQ(onAir->rowCount(), 2);
  EXPECT_EQ(onAir->item(1, 0)->text(), QStringLiteral("ON AIR 2"));
  EXPECT_EQ(onAir->item(1, 1)->text(), QStringLiteral("AIR2 ON"));

  // The cell editor needs a visible table, so the page is brought to the front and its pending
  // events are handled before typing.
  pages->setCurrentIndex(1);
  QCoreApplication::processEvents();
  ASSERT_NO_FATAL_FAILURE(test::TypeIntoCommandCell(channels, 0, 1, QStringLiteral("PLAYER 1-1 START")));
  pages->setCurrentIndex(2);
  QCoreApplication::processEvents();
  ASSERT_NO_FATAL_FAILURE(test::TypeIntoCommandCell(onAir, 0, 2, QStringLiteral("AIR1 OFF")));
  EXPECT_EQ(channels->item(0, 1)->text(), QStringLiteral("PLAYER 1-1 START"));
  EXPECT_EQ(onAir->item(0, 2)->text(), QStringLiteral("AIR1 OFF"));
  form->Save();
  auto morvak = std::dynamic_pointer_cast<IMorvakRemote>(remote);
  EXPECT_EQ(morvak->GetPort(), QStringLiteral("COM1"));
  // The remote counts channels and signals from 1, and the flag is true for "on": cell (0, 1)
  // comes back as channel 1, true. The commands loaded from the settings must survive the save
  // beside the typed ones.
  EXPECT_EQ(morvak->GetChannelCommand(1, true), QStringLiteral("PLAYER 1-1 START"));
  EXPECT_EQ(morvak->GetChannelCommand(16, false), QStringLiteral("SIXTEEN OFF"));
  EXPECT_EQ(morvak->GetOnAirCommand(1, false), QStringLiteral("AIR1 OFF"));
  EXPECT_EQ(morvak->GetOnAirCommand(2, true), QStringLiteral("AIR2 ON"));
}

// A remote of the TCP kind, which the system itself does not have.
class TTestTCPRemote final : public TConfigObject, public virtual ITCPRemote {
public:
  using TConfigObject::TConfigObject;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestTCPRemote>();
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  // Only the host is declared as a stored field; the port lives in memory alone, which is enough
  // for a form that works through the getters and setters.
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TTestTCPRemote>(
        &TConfigObject::PersistentClass(),
        [](TFieldTable<TTestTCPRemote>& f) { f.String(QStringLiteral("Host"), &TTestTCPRemote::fHost); });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetHost() override { return GetLocked(fHost); }
  void SetHost(const QString& iValue) override { ChangeSetting(fHost, iValue); }
  int GetPort() override { return fPort; }
  void SetPort(int iValue) override { fPort = iValue; }
  void SendString(const QByteArray&) override {}
  void WriteLine(const QString&) override {}

  // The starting values matter to the test: 4000 is the port that must still be there after "abc"
  // was typed.
  QString fHost = QStringLiteral("studio");
  int fPort = 4000;
};

TEST_F(RemoteForms, TCPFormBaseKeepsThePortForTextThatIsNoNumberAndNoModuleRegistersIt) {
  auto remote = CreateObject<TTestTCPRemote>(t_.env.instance);
  // With no adapter registered there is nothing for the factory to open, so the form is
  // constructed directly below.
  EXPECT_EQ(FindConfigFormAdapter(t_.env.instance, remote), nullptr);
  // Both passes use the same remote, so their order counts: "abc" must leave the initial 4000
  // alone before "4711" replaces it.
  for (const auto& [typed, port] : {std::pair{QStringLiteral("abc"), 4000}, std::pair{QStringLiteral("4711"), 4711}}) {
    TBaseTCPRemoteConfigForm form(nullptr, t_.env.instance, remote, nullptr);
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Configure Remote Control"));
    auto* host = Find<QLineEdit>(&form, QStringLiteral("edHost"));
    auto* edit = Find<QLineEdit>(&form, QStringLiteral("edPort"));
    ASSERT_TRUE(host && edit);
    EXPECT_EQ(host->text(), remote->GetHost());
    // Selecting everything makes the typed text replace the old value instead of being added to
    // it.
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    host->selectAll();
    QTest::keyClicks(host, QStringLiteral("air"));
    form.Save();
    EXPECT_EQ(remote->GetPort(), port) << typed.toStdString();
    EXPECT_EQ(remote->GetHost(), QStringLiteral("air"));
  }
}

// Discovery of one 12-button pad; the form never reads its events.
class TDescribedPad final : public IJoystickSystem {
public:
  // The description is complete before the object registers itself as the joystick system, and the
  // destructor unregisters it, so no pointer to a destroyed pad stays behind.
  TDescribedPad() {
    pad.guid = QStringLiteral("{6F1D2B61-D5A0-4C4E-9C3A-1F2E3D4C5B6A}");
    pad.name = QStringLiteral("Test pad");
    for (int i = 0; i < 12; ++i) pad.buttons.push_back(BTN_TRIGGER + i);
    SetJoystickSystem(this);
  }
  ~TDescribedPad() override { SetJoystickSystem(nullptr); }
  std::vector<TJoystickDescription> Devices() override { return {pad}; }
  // Fails the way a missing device does, with -1 and errno set, so a remote gets the pad's
  // description but no events from it.
  int Open(const TJoystickDescription&) override {
    errno = ENODEV;
    return -1;
  }
  std::vector<int> HeldKeys(int) override { return {}; }
  TJoystickDescription pad;
};

TEST_F(RemoteForms, JoystickFormShowsOneRowPerButtonAndSavesTheCommands) {
  // Declared before the remote and the form, so the pad is known when they are created and
  // outlives both of these locals.
  TDescribedPad pad;
  Ref<IRemote> remote = Load({QStringLiteral("Type=Joystick"), QStringLiteral("Down13=KEEP"),
                              QStringLiteral("Up1=PLAYER 1-1 STOP")});
  auto form = Open(remote);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Joystick/Gamepad Configuration"));
  auto* device = Find<QComboBox>(form.get(), QStringLiteral("cbDevice"));
  auto* table = Find<QTableWidget>(form.get(), QStringLiteral("sgButtons"));
  ASSERT_TRUE(device && table);
  ASSERT_EQ(device->count(), 2);
  EXPECT_EQ(device->itemText(0), QStringLiteral("(First available device)"));
  // While no particular pad is chosen the table offers 256 rows. Down13 appears in row 12, column
  // 1, and Up1 in row 0, column 2.
  EXPECT_EQ(table->rowCount(), 256);
  EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("PLAYER 1-1 STOP"));
  EXPECT_EQ(table->item(12, 1)->text(), QStringLiteral("KEEP"));

  // Choosing the pad cuts the table to its 12 buttons, so the row with KEEP disappears from view
  // before the save.
  device->setCurrentIndex(1);
  ASSERT_EQ(table->rowCount(), 12);
  EXPECT_EQ(table->item(11, 0)->text(), QStringLiteral("12"));
  ASSERT_NO_FATAL_FAILURE(test::TypeIntoCommandCell(table, 0, 1, QStringLiteral("PLAYER 1-1 START")));

  form->Save();
  auto joystick = std::dynamic_pointer_cast<IJoystickRemote>(remote);
  EXPECT_EQ(joystick->GetGUID(), pad.pad.guid);
  const IJoystickRemote::TButtonCommands commands = joystick->GetCommands();
  // The second index is 1 for pressed and 0 for released, unlike the table, where pressed is
  // column 1 and released column 2.
  EXPECT_EQ(commands[0][1], QStringLiteral("PLAYER 1-1 START"));
  EXPECT_EQ(commands[0][0], QStringLiteral("PLAYER 1-1 STOP"));
  EXPECT_EQ(commands[12][1], QStringLiteral("KEEP"));  // a button the pad lacks keeps its line
}

}  // namespace
}  // namespace velora
