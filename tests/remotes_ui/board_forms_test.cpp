// The forms of the K8055 and IO-Warrior boards and of the Pellox console on the offscreen
// platform, opened through the factory, used with real mouse and key events. The IO-Warrior boards
// are listed by a HID layer of the test's; the Pellox network interfaces come from the stand-in
// protocol library (tests/remotes/stand_in).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "command_cells.h"
#include "open_form.h"
#include "gui/gui_test_support.h"
#include "remotes/core_remote_module.h"
#include "remotes/hid.h"
#include "remotes/io_warrior.h"
#include "remotes/k8055.h"
#include "remotes/pellox.h"
#include "remotes/remote_test_support.h"
#include "remotes_ui/board_forms.h"
#include "remotes_ui/remotes_gui_module.h"

namespace velora {
namespace {

using test::Find;

// Lists boards; none can be opened (the forms never open one).
class TListedBoards final : public IHidSystem {
public:
  // Empty unless a test fills it, and a form then finds no board to offer.
  std::vector<THidDeviceInfo> devices;
  std::vector<THidDeviceInfo> Devices() override { return devices; }
  std::unique_ptr<IHidDevice> Open(const THidDeviceInfo&) override { throw EMessage(QStringLiteral("not here")); }
};

// `inputLength` counts the report's identifier byte: 5 means 4 data bytes and so 32 pins. The
// boards share one vendor number, so the product number decides whether the form lists one as an
// IO-Warrior.
THidDeviceInfo Board(uint16_t product, int inputLength, const QString& serial) {
  THidDeviceInfo d;
  d.vendorId = 0x07C0;
  d.productId = product;
  d.interfaceNumber = 0;
  d.serialNumber = serial;
  d.inputReportLength = d.outputReportLength = inputLength;
  return d;
}

// Puts the listed boards in place of the process's HID layer and takes a test from a section to a
// remote, to its form and back to the saved values.
class BoardForms : public ::testing::Test {
protected:
  BoardForms()
      : t_({&TCoreRemoteModule::ModuleClass(), &TPelloxModule::ModuleClass(), &TRemotesGUIModule::ModuleClass()}) {
    SetHidSystem(&boards_);
  }
  // Takes the pointer back while `boards_` still exists, as members are destroyed after this body
  // has run.
  ~BoardForms() override { SetHidSystem(nullptr); }

  Ref<IRemote> Load(const QStringList& section) {
    t_.LoadRemotes({section});
    // Takes the last item, so that the remote just loaded is found even if earlier ones are still
    // there.
    return t_.controller->GetItem(t_.controller->GetCount() - 1);
  }
  std::unique_ptr<TBaseConfigForm> Open(const Ref<IInterface>& object) { return test::OpenConfigForm(t_.env.instance, object); }
  // Gives the whole configuration as one text, so one comparison also covers keys that a test does
  // not name.
  static QString Section(const Ref<IRemote>& remote) {
    return std::dynamic_pointer_cast<IBaseConfigObject>(remote)->GetConfig()->GetCommaText();
  }
  // Opening the form and saving it at once leaves the section as it was.
  void ExpectUnchangedBySave(const QStringList& section) {
    Ref<IRemote> remote = Load(section);
    // Taken from the remote rather than from `section`, as its configuration may hold keys that
    // were not given.
    const QString before = Section(remote);
    auto form = Open(remote);
    ASSERT_NE(form, nullptr);
    form->Save();
    EXPECT_EQ(Section(remote).toStdString(), before.toStdString());
  }

  TListedBoards boards_;
  test::TRemoteTestEnvironment t_;
};

TEST_F(BoardForms, K8055FormShowsTheInputsAndSavesThem) {
  Ref<IRemote> remote = Load({"Type=K8055", "DeviceAddress=2", "UpdateInterval=120", "Port3on=PLAYER 1-1 START",
                              "Port5off=PLAYER 1-1 STOP"});
  auto form = Open(remote);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "Configure K8055 Remote");
  auto* address = Find<QSpinBox>(form.get(), "seDeviceAddress");
  auto* interval = Find<QSpinBox>(form.get(), "seUpdateInterval");
  auto* on = Find<QTableWidget>(form.get(), "vleOn");
  auto* off = Find<QTableWidget>(form.get(), "vleOff");
  ASSERT_TRUE(address && interval && on && off);
  EXPECT_EQ(address->value(), 2);
  EXPECT_EQ(address->maximum(), 3);
  EXPECT_EQ(interval->value(), 120);
  EXPECT_EQ(interval->singleStep(), 10);
  // Inputs count from 1 and table rows from 0, so Port3on is found in row 2.
  ASSERT_EQ(on->rowCount(), 5);
  EXPECT_EQ(on->item(0, 0)->text(), "Input 1");
  EXPECT_EQ(off->item(4, 0)->text(), "Input 5");
  EXPECT_EQ(on->item(2, 1)->text(), "PLAYER 1-1 START");
  EXPECT_EQ(off->item(4, 1)->text(), "PLAYER 1-1 STOP");

  // An ASSERT inside the helper only leaves the helper; this wrapper stops the test as well.
  ASSERT_NO_FATAL_FAILURE(test::TypeIntoCommandCell(off, 0, 1, "CARTWALL 1 CLICK"));
  // Without the selection the 1 would join the 2 already there, and the maximum is 3.
  address->selectAll();
  QTest::keyClicks(address, "1");
  // One step of 10 takes 120 to 130.
  QTest::keyClick(interval, Qt::Key_Up);
  form->Save();
  auto k8055 = std::dynamic_pointer_cast<IK8055Remote>(remote);
  EXPECT_EQ(k8055->GetDeviceAddress(), 1);
  EXPECT_EQ(k8055->GetUpdateInterval(), 130);
  EXPECT_EQ(k8055->GetCommand(1, false), "CARTWALL 1 CLICK");
  EXPECT_EQ(k8055->GetCommand(3, true), "PLAYER 1-1 START");
}

// A board's rows are its pins: the report's data bytes (not its identifier byte) times eight.
TEST_F(BoardForms, IOWarriorFormShowsOneRowPerPinOfTheChosenBoard) {
  // Lengths 3 and 5 give (3 - 1) * 8 = 16 and (5 - 1) * 8 = 32 pins. The third board has a product
  // number that is no IO-Warrior's, so it must not be listed.
  boards_.devices = {Board(0x1501, 3, "S1"), Board(0x1500, 5, "S2"), Board(0x1234, 3, "NOT-ONE")};
  Ref<IRemote> remote = Load({"Type=IOWarrior", "Serial=S2", "On3=THREE ON", "Off20=TWENTY OFF"});
  auto form = Open(remote);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "IO-Warrior Configuration");
  auto* device = Find<QComboBox>(form.get(), "cbDevice");
  auto* on = Find<QTableWidget>(form.get(), "vlePortOn");
  auto* off = Find<QTableWidget>(form.get(), "vlePortOff");
  ASSERT_TRUE(device && on && off);
  ASSERT_EQ(device->count(), 2);
  EXPECT_EQ(device->itemText(0), "IO-Warrior16 (S1)");
  EXPECT_EQ(device->itemText(1), "IO-Warrior32 (S2)");
  // The board is found by its serial S2, not by its place in the list.
  EXPECT_EQ(device->currentIndex(), 1);
  EXPECT_EQ(on->rowCount(), 32);
  EXPECT_EQ(off->rowCount(), 32);
  // Pins count from 0, so On3 is in row 3, unlike the K8055's inputs.
  EXPECT_EQ(on->item(3, 1)->text(), "THREE ON");
  EXPECT_EQ(off->item(20, 1)->text(), "TWENTY OFF");
  EXPECT_EQ(off->item(31, 0)->text(), "31");

  ASSERT_NO_FATAL_FAILURE(test::TypeIntoCommandCell(on, 5, 1, "FIVE ON"));
  // Row 5 exists on both boards, row 20 only on the larger one; the commands of both have to
  // survive the smaller table.
  device->setCurrentIndex(0);
  EXPECT_EQ(on->rowCount(), 16);
  EXPECT_EQ(on->item(5, 1)->text(), "FIVE ON");  // kept across the change of board
  form->Save();
  auto io = std::dynamic_pointer_cast<IIOWarriorRemote>(remote);
  EXPECT_EQ(io->GetSerial(), "S1");
  EXPECT_EQ(io->GetPortOn()[5], "FIVE ON");
  EXPECT_EQ(io->GetPortOn()[3], "THREE ON");
  EXPECT_EQ(io->GetPortOff()[20], "TWENTY OFF");  // beyond the chosen board's 16 pins: kept
}

TEST_F(BoardForms, IOWarriorFormWithoutABoardShowsNoRowsAndKeepsTheCommands) {
  // No board is listed, so S9 cannot be found. Saving then empties the serial, as nothing is
  // chosen, but the commands do not depend on the rows shown.
  Ref<IRemote> remote = Load({"Type=IOWarrior", "Serial=S9", "On3=THREE ON"});
  auto form = Open(remote);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(Find<QComboBox>(form.get(), "cbDevice")->count(), 0);
  EXPECT_EQ(Find<QTableWidget>(form.get(), "vlePortOn")->rowCount(), 0);
  EXPECT_EQ(Find<QTableWidget>(form.get(), "vlePortOff")->rowCount(), 0);
  form->Save();
  auto io = std::dynamic_pointer_cast<IIOWarriorRemote>(remote);
  EXPECT_EQ(io->GetSerial(), QString());
  EXPECT_EQ(io->GetPortOn()[3], "THREE ON");
}

TEST_F(BoardForms, PelloxFormListsTheInterfacesAndSavesTheTransport) {
  Ref<IRemote> remote = Load({"Type=Pellox", "CommunicationMode=UDP", "IP=192.0.2.4", "Port=4001",
                              "EthernetDevice=studio1", "ActuatorOn3=THREE ON", "ActuatorOff63=LAST OFF"});
  auto form = Open(remote);
  ASSERT_NE(form, nullptr);
  auto* device = Find<QComboBox>(form.get(), "cbDevice");
  auto* commands = Find<QTableWidget>(form.get(), "tvCommands");
  auto* ip = Find<QLineEdit>(form.get(), "edIP");
  auto* port = Find<QLineEdit>(form.get(), "edPort");
  ASSERT_TRUE(device && commands && ip && port);
  ASSERT_EQ(device->count(), 2);
  EXPECT_EQ(device->itemText(0), "00:1b:21:0a:bc:de");
  // The list shows hardware addresses while the section holds a device name; studio1 is the name
  // of the second entry.
  EXPECT_EQ(device->currentIndex(), 1);
  EXPECT_TRUE(Find<QRadioButton>(form.get(), "rbUDP")->isChecked());
  EXPECT_EQ(ip->text(), "192.0.2.4");
  EXPECT_EQ(port->text(), "4001");
  // One row per object, 0 to 63, with the number, the on command and the off command as columns.
  ASSERT_EQ(commands->rowCount(), 64);
  EXPECT_EQ(commands->item(63, 0)->text(), "63");
  EXPECT_EQ(commands->item(3, 1)->text(), "THREE ON");
  EXPECT_EQ(commands->item(63, 2)->text(), "LAST OFF");

  QTest::mouseClick(Find<QRadioButton>(form.get(), "rbEthernet"), Qt::LeftButton);
  device->setCurrentIndex(0);
  auto* pages = Find<QTabWidget>(form.get(), "pcPages");
  ASSERT_NE(pages, nullptr);
  // The command table is on the second page, which has to be in front for the table to take real
  // mouse and key events.
  QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(1).center());
  ASSERT_EQ(pages->currentIndex(), 1);
  ASSERT_NO_FATAL_FAILURE(test::TypeIntoCommandCell(commands, 0, 2, "ZERO OFF"));
  form->Save();
  auto pellox = std::dynamic_pointer_cast<TPelloxRemote>(remote);
  EXPECT_EQ(pellox->GetCommunicationMode(), TCommunicationMode::cmEthernet);
  // Entry 0 is shown as 00:1b:21:0a:bc:de but saved under its name.
  EXPECT_EQ(pellox->GetEthernetDevice(), "eth0");
  EXPECT_EQ(pellox->GetActuatorCommand(0, false), "ZERO OFF");
  EXPECT_EQ(pellox->GetActuatorCommand(3, true), "THREE ON");
}

TEST_F(BoardForms, PelloxFormShowsTheLibrarysTextWhenItListsNoInterfaces) {
  // A library is loaded once per process, so this handle reaches the same switch that the form's
  // request for the interfaces reads.
  void* library = dlopen("libpellox.so", RTLD_NOW);
  ASSERT_NE(library, nullptr) << dlerror();
  auto setNoList = reinterpret_cast<void (*)(int)>(dlsym(library, "standIn_SetNoInterfaceList"));
  ASSERT_NE(setNoList, nullptr);
  setNoList(1);
  Ref<IRemote> remote = Load({"Type=Pellox", "EthernetDevice=eth0"});
  QStringList texts;
  // Set up before the form opens, as a modal box waits until it is closed. Some other dialog would
  // be recorded by its title and fail the comparison.
  test::TModalResponder responder({[&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    texts << (box ? box->text() : modal->windowTitle());
    modal->close();
  }});
  auto form = Open(remote);
  // The box may come up only after Open has returned, so events run until it has been answered.
  test::RunEventsUntil([&] { return responder.Answered() > 0; }, 3000);
  // Reset before the checks: the switch lives in the library, and a failed ASSERT would leave it
  // on for later tests.
  setNoList(0);
  dlclose(library);
  EXPECT_EQ(texts, QStringList{"packet capture is not available"});
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(Find<QComboBox>(form.get(), "cbDevice")->count(), 0);
  form->Save();
  // With no interface to choose, saving empties the device name, although the section gave eth0.
  EXPECT_EQ(std::dynamic_pointer_cast<TPelloxRemote>(remote)->GetEthernetDevice(), QString());
}

TEST_F(BoardForms, SectionsAreSavedBackUnchanged) {
  // 8 bytes give (8 - 1) * 8 = 56 pins, so Off55 below is in the last row.
  boards_.devices = {Board(0x1503, 8, "S3")};
  for (const QStringList& section :
       {QStringList{"Type=K8055", "DeviceAddress=3", "UpdateInterval=70", "Port2on=B", "Port4off=D"},
        QStringList{"Type=IOWarrior", "Serial=S3", "FetchState=off", "On0=A", "Off55=Z", "On40=M"},
        QStringList{"Type=Pellox", "CommunicationMode=Ethernet", "EthernetDevice=studio1", "IP=192.0.2.1",
                    "Port=9", "NodeAddress=7", "NodeName=B", "ActuatorOn1=A", "ActuatorOff62=Y"}}) {
    SCOPED_TRACE(section.join(',').toStdString());
    ExpectUnchangedBySave(section);
  }
}

}  // namespace
}  // namespace velora
