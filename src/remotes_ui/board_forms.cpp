/*
 * Builds the settings dialogs of three remotes and carries values between their widgets and the
 * remote object. The constructors lay out the widgets, DoLoad fills them from fObject and DoSave
 * writes them back; both stop after the base form's part when fObject is not the expected kind of
 * remote. Table rows stand for inputs, pins or actuators, so a row number and the remote's index
 * differ by a fixed shift at most. The IO-Warrior form also edits working copies of its command
 * lists, because the rows in sight follow the chosen board.
 */
#include "remotes_ui/board_forms.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "application/text_format.h"
#include "framework/error_log.h"
#include "framework/translate.h"
#include "gui/config_page_controls.h"
#include "gui/gui_layout.h"
#include "remotes/hid.h"
#include "remotes/io_warrior.h"
#include "remotes/k8055.h"
#include "remotes/pellox.h"
#include "remotes_ui/remote_forms.h"

namespace velora {

namespace {
// Sets the command column of an existing row.
void SetCommandCell(QTableWidget* table, int row, const QString& command) {
  // The table owns its items and deletes the one it replaces, so a cell can be filled again on a
  // later load. The row has to exist before this call.
  table->setItem(row, 1, new QTableWidgetItem(command));
}
}  // namespace

// --- K8055 ---------------------------------------------------------------------------------------

const TClassInfo& TK8055RemoteConfigForm::ClassInfo() {
  // Built at the first call and kept for the rest of the process, so the returned reference stays
  // valid and does not depend on the order in which source files set up their statics.
  static const TClassInfo info = TClassInfo::Make<TK8055RemoteConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<IK8055Remote>(), ClassDescriptionAttribute(QStringLiteral("Velleman K8055/K8055N"))});
  return info;
}

// The header gives the widget pointers no initial value, so they are all set here, before DoLoad
// or DoSave can use them. The Qt parents own the widgets.
TK8055RemoteConfigForm::TK8055RemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                               void* data, const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setWindowTitle(Tr("Configure K8055 Remote"));
  auto* general = Named(new QGroupBox(Tr("General"), MainPanel()), "gbGeneral");
  auto* form = new QFormLayout(general);
  seDeviceAddress_ = Named(new QSpinBox(general), "seDeviceAddress");
  seDeviceAddress_->setRange(0, 3);
  seUpdateInterval_ = Named(new QSpinBox(general), "seUpdateInterval");
  // The range has to be in place before DoLoad sets a value, because a spin box clamps what it is
  // given: with Qt's default maximum of 99, an interval of 500 would show as 99.
  seUpdateInterval_->setRange(0, 1000);
  seUpdateInterval_->setSingleStep(10);
  form->addRow(Tr("Device address:"), seDeviceAddress_);
  form->addRow(Tr("Update interval:"), seUpdateInterval_);
  MainLayout()->addWidget(general);
  // Builds the table for one switching direction. Both tables come out with the same rows, which
  // lets DoLoad and DoSave walk them in one loop.
  const auto inputGroup = [this](const QString& title, const char* groupName, const char* listName) {
    auto* group = Named(new QGroupBox(title, MainPanel()), groupName);
    auto* layout = new QVBoxLayout(group);
    QTableWidget* list = CommandValueList(this, group, listName, Tr("Port"));
    list->setRowCount(IK8055Remote::kInputs);
    // Inputs count from 1 and rows from 0, so input 1 sits in row 0. DoLoad and DoSave use the
    // same shift.
    for (int input = 1; input <= IK8055Remote::kInputs; ++input)
      list->setItem(input - 1, 0, ReadOnlyCell(FillS(Tr("Input %d"), {QString::number(input)})));
    // All five rows in sight; on a small screen the page scrolls instead.
    list->setMinimumHeight(list->horizontalHeader()->sizeHint().height() +
                           IK8055Remote::kInputs * list->verticalHeader()->defaultSectionSize() + 2 * list->frameWidth());
    layout->addWidget(list);
    // Both groups get stretch 1, so they share spare height equally while the general group keeps
    // its own.
    MainLayout()->addWidget(group, 1);
    return list;
  };
  vleOn_ = inputGroup(Tr("Command when Digital Input Goes ON"), "gbOn", "vleOn");
  vleOff_ = inputGroup(Tr("Command when Digital Input Goes OFF"), "gbOff", "vleOff");
  FitToScreen(this, QSize(480, 560));
}

void TK8055RemoteConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  auto remote = std::dynamic_pointer_cast<IK8055Remote>(fObject);
  if (!remote) return;
  seDeviceAddress_->setValue(remote->GetDeviceAddress());
  seUpdateInterval_->setValue(remote->GetUpdateInterval());
  for (int input = 1; input <= IK8055Remote::kInputs; ++input) {
    SetCommandCell(vleOn_, input - 1, remote->GetCommand(input, true));
    SetCommandCell(vleOff_, input - 1, remote->GetCommand(input, false));
  }
}

void TK8055RemoteConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto remote = std::dynamic_pointer_cast<IK8055Remote>(fObject);
  if (!remote) return;
  // Text in a cell that is still being edited lives in the editor, not in the table item, so open
  // edits are ended before CellText reads the cells.
  EndCellEdit(vleOn_);
  EndCellEdit(vleOff_);
  remote->SetDeviceAddress(seDeviceAddress_->value());
  remote->SetUpdateInterval(seUpdateInterval_->value());
  for (int input = 1; input <= IK8055Remote::kInputs; ++input) {
    remote->SetCommand(input, true, CellText(vleOn_, input - 1, 1));
    remote->SetCommand(input, false, CellText(vleOff_, input - 1, 1));
  }
}

// --- IO-Warrior ----------------------------------------------------------------------------------

const TClassInfo& TIOWarriorRemoteConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TIOWarriorRemoteConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<IIOWarriorRemote>(), ClassDescriptionAttribute(QStringLiteral("IO-Warrior"))});
  return info;
}

TIOWarriorRemoteConfigForm::TIOWarriorRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                       Ref<IInterface> object, void* data, const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setWindowTitle(Tr("IO-Warrior Configuration"));
  auto* group = Named(new QGroupBox(Tr("Device"), MainPanel()), "gbDevice");
  auto* groupLayout = new QHBoxLayout(group);
  cbDevice_ = Named(new QComboBox(group), "cbDevice");
  groupLayout->addWidget(cbDevice_);
  MainLayout()->addWidget(group);
  auto* pages = Named(new QTabWidget(MainPanel()), "pcPorts");
  vlePortOn_ = CommandValueList(this, pages, "vlePortOn", Tr("Port"));
  vlePortOff_ = CommandValueList(this, pages, "vlePortOff", Tr("Port"));
  pages->addTab(vlePortOn_, Tr("Port On"));
  pages->addTab(vlePortOff_, Tr("Port Off"));
  MainLayout()->addWidget(pages, 1);
  FitToScreen(this, QSize(480, 520));
  // Connected last, when both tables exist, since ShowRows fills them.
  connect(cbDevice_, &QComboBox::currentIndexChanged, this, [this] { ShowRows(); });
}

// Copies the rows in sight into the working lists. The smaller of row count and list length bounds
// the copy: with 16 rows and a list of 32, entries 16 to 31 keep the commands they had.
void TIOWarriorRemoteConfigForm::TakeRows() {
  // The pairs hold pointers to the lists, so the loop changes the members themselves and not
  // copies.
  for (auto [table, commands] : {std::pair{vlePortOn_, &fPortOn}, std::pair{vlePortOff_, &fPortOff}}) {
    EndCellEdit(table);
    for (int r = 0; r < table->rowCount() && r < commands->size(); ++r) (*commands)[r] = CellText(table, r, 1);
  }
}

// Rebuilds both tables for the chosen board. When the combo box reports a change its index is
// already the new one, but the tables still hold the previous board's rows.
void TIOWarriorRemoteConfigForm::ShowRows() {
  // Saves what was typed for the previous board before its rows go. After a load fRowsShown is
  // false, and the old cells must not overwrite the lists just read.
  if (fRowsShown) TakeRows();
  fRowsShown = true;
  // The index is -1 when no board is chosen; the pin count is then 0 and both tables end up empty.
  const int board = cbDevice_->currentIndex();
  // A board's pins: its data bytes (the report less its identifier byte) times eight.
  const int pins = board < 0 ? 0 : fBoards[size_t(board)].pins;
  for (auto [table, commands] : {std::pair{vlePortOn_, &fPortOn}, std::pair{vlePortOff_, &fPortOff}}) {
    // Going through zero rows discards the old items, so no cell of the previous board is left
    // over.
    table->setRowCount(0);
    table->setRowCount(pins);
    for (int p = 0; p < pins; ++p) {
      table->setItem(p, 0, ReadOnlyCell(QString::number(p)));
      // value() gives an empty string past the end of the list, so a board with more pins than
      // stored commands still gets a full set of rows.
      SetCommandCell(table, p, commands->value(p));
    }
  }
}

void TIOWarriorRemoteConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  auto remote = std::dynamic_pointer_cast<IIOWarriorRemote>(fObject);
  if (!remote) return;
  fPortOn = remote->GetPortOn();
  fPortOff = remote->GetPortOff();
  fBoards.clear();
  // Clearing the box, adding its first item and setting the index all emit currentIndexChanged.
  // Unblocked, ShowRows would run halfway through and could store old cells over the lists read
  // above.
  QSignalBlocker block(cbDevice_);
  cbDevice_->clear();
  const QString serial = remote->GetSerial();
  int selected = -1;
  for (const THidDeviceInfo& device : HidSystem().Devices()) {
    if (!IsIOWarriorBoard(device)) continue;
    // A report of 5 bytes has 4 data bytes and so gives 32 pins; kPins is the upper limit.
    const int pins = std::min((device.inputReportLength - 1) * 8, int(IIOWarriorRemote::kPins));
    // Taken before the push, so the current size is the index this board is about to get. If two
    // boards report the same serial, the later one wins.
    if (device.serialNumber == serial) selected = int(fBoards.size());
    fBoards.push_back({device.serialNumber, pins});
    // One box item is added per entry in fBoards, which lets the box's index address fBoards
    // directly.
    cbDevice_->addItem(FillS(QStringLiteral("IO-Warrior%d (%s)"), {QString::number(pins), device.serialNumber}));
  }
  // Set even when it is -1, because the box selects its first item by itself. A remote whose board
  // is not attached thus shows no board instead of a wrong one.
  cbDevice_->setCurrentIndex(selected);
  fRowsShown = false;
  // Called by hand because the box's signals are still blocked here.
  ShowRows();
}

void TIOWarriorRemoteConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto remote = std::dynamic_pointer_cast<IIOWarriorRemote>(fObject);
  if (!remote) return;
  const int board = cbDevice_->currentIndex();
  if (board < 0) {
    // No board attached (or none chosen): the commands stay for when it is back.
    remote->SetSerial(QString());
    return;
  }
  // Commands typed since the last change of board exist only in the tables until now.
  TakeRows();
  remote->SetSerial(fBoards[size_t(board)].serial);
  // Both lists go over whole, including entries for pins that the chosen board does not show.
  if (auto io = std::dynamic_pointer_cast<TIOWarriorRemote>(fObject)) io->SetPortCommands(fPortOn, fPortOff);
}

// --- Pellox --------------------------------------------------------------------------------------

const TClassInfo& TPelloxRemoteConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPelloxRemoteConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<IPelloxRemote>(), ClassDescriptionAttribute(QStringLiteral("T&B VOSTRIM (Pellox)"))});
  return info;
}

TPelloxRemoteConfigForm::TPelloxRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                                 void* data, const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setWindowTitle(Tr("T&B VOSTRIM (Pellox) Configuration"));
  auto* pages = Named(new QTabWidget(MainPanel()), "pcPages");
  MainLayout()->addWidget(pages, 1);

  auto* general = new QWidget(pages);
  auto* generalLayout = new QVBoxLayout(general);
  auto* communication = Named(new QGroupBox(Tr("Communication"), general), "gbCommunication");
  auto* grid = new QGridLayout(communication);
  rbTCP_ = Named(new QRadioButton(Tr("TCP"), communication), "rbTCP");
  rbUDP_ = Named(new QRadioButton(Tr("UDP"), communication), "rbUDP");
  rbEthernet_ = Named(new QRadioButton(Tr("Ethernet"), communication), "rbEthernet");
  // The group makes the three buttons exclusive, so checking one clears the others.
  auto* modes = new QButtonGroup(communication);
  modes->addButton(rbTCP_);
  modes->addButton(rbUDP_);
  modes->addButton(rbEthernet_);
  auto* ip = Named(new QLineEdit(communication), "edIP");
  auto* port = Named(new QLineEdit(communication), "edPort");
  cbDevice_ = Named(new QComboBox(communication), "cbDevice");
  grid->addWidget(rbTCP_, 0, 0);
  grid->addWidget(rbUDP_, 1, 0);
  grid->addWidget(new QLabel(Tr("IP:"), communication), 0, 1);
  grid->addWidget(ip, 0, 2);
  grid->addWidget(new QLabel(Tr("Port:"), communication), 1, 1);
  grid->addWidget(port, 1, 2);
  grid->addWidget(rbEthernet_, 2, 0);
  grid->addWidget(new QLabel(Tr("Device:"), communication), 2, 1);
  grid->addWidget(cbDevice_, 2, 2);
  grid->setColumnStretch(2, 1);
  generalLayout->addWidget(communication);
  generalLayout->addStretch();
  pages->addTab(general, Tr("General"));
  // DoLoad and DoSave below leave these two edits alone; they are registered in the inherited list
  // under the names given here.
  fLinkedControls.push_back({ip, QStringLiteral("IP")});
  fLinkedControls.push_back({port, QStringLiteral("Port")});

  QStringList actuators;
  // Actuators count from 0, so the row number is the actuator number without a shift.
  for (int n = 0; n < IPelloxRemote::kActuators; ++n) actuators << QString::number(n);
  tvCommands_ = CommandPairTable(this, pages, Tr("Commands"), "tvCommands", Tr("Actuator"), actuators);
  FitToScreen(this, QSize(520, 480));

  // The network interfaces as the library sees them, by hardware address.
  try {
    // The list shows the hardware address, but the name at the same position is what DoSave
    // stores.
    for (const TPelloxRemote::TEthernetInterface& entry : TPelloxRemote::EthernetInterfaces(Instance())) {
      fInterfaceNames << entry.name;
      QStringList bytes;
      // Each byte becomes two hex digits with a leading zero, so 0, 26, 255 reads 00:1a:ff.
      for (uint8_t byte : entry.address) bytes << QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
      cbDevice_->addItem(bytes.join(u':'));
    }
  } catch (const std::exception& error) {
    // The text is copied out because the exception is gone by the time the queued call runs.
    const QString text = ErrorText(error);
    // Queued so that the message appears from the event loop, after the constructor has finished.
    // With the form as context, Qt drops the call if the form is destroyed first.
    QMetaObject::invokeMethod(this, [this, text] { QMessageBox::critical(this, windowTitle(), text); }, Qt::QueuedConnection);
  }
}

void TPelloxRemoteConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  auto remote = std::dynamic_pointer_cast<TPelloxRemote>(fObject);
  if (!remote) return;
  switch (remote->GetCommunicationMode()) {
    case TCommunicationMode::cmTCP: rbTCP_->setChecked(true); break;
    case TCommunicationMode::cmUDP: rbUDP_->setChecked(true); break;
    // Any mode other than TCP and UDP shows as Ethernet, which mirrors the last branch in DoSave.
    default: rbEthernet_->setChecked(true); break;
  }
  const qsizetype device = fInterfaceNames.indexOf(remote->GetEthernetDevice());
  // A stored name that is not in the list selects the first interface; an empty list leaves the
  // index at -1.
  cbDevice_->setCurrentIndex(device >= 0 ? int(device) : (cbDevice_->count() > 0 ? 0 : -1));
  for (int n = 0; n < IPelloxRemote::kActuators; ++n) {
    tvCommands_->setItem(n, 1, new QTableWidgetItem(remote->GetActuatorCommand(n, true)));
    tvCommands_->setItem(n, 2, new QTableWidgetItem(remote->GetActuatorCommand(n, false)));
  }
}

void TPelloxRemoteConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto remote = std::dynamic_pointer_cast<TPelloxRemote>(fObject);
  if (!remote) return;
  EndCellEdit(tvCommands_);
  remote->SetCommunicationMode(rbTCP_->isChecked()   ? TCommunicationMode::cmTCP
                               : rbUDP_->isChecked() ? TCommunicationMode::cmUDP
                                                     : TCommunicationMode::cmEthernet);
  const int device = cbDevice_->currentIndex();
  // With no interface selected an empty name is stored.
  remote->SetEthernetDevice(device >= 0 ? fInterfaceNames.value(device) : QString());
  for (int n = 0; n < IPelloxRemote::kActuators; ++n) {
    remote->SetActuatorCommand(n, true, CellText(tvCommands_, n, 1));
    remote->SetActuatorCommand(n, false, CellText(tvCommands_, n, 2));
  }
}

}  // namespace velora
