/*
 * Builds the dialogs for a MIDI remote and its rules, and turns incoming device messages into new
 * rules. The remote's form fills its own list, fRules, on load, shares it with the embedded rule
 * page and hands the result back on save. With the monitor on, the MIDI module's messages arrive
 * through fQueue, are stored in fMessages and get one tree row each, so a row number is also an
 * index into fMessages. A double click makes a rule from that entry, has it configured and adds it
 * to fRules. The form acquires the device only while the remote itself is not running.
 */
#include "remotes_ui/midi_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "application/factory.h"
#include "application/instance_services.h"
#include "application/module.h"
#include "framework/error_log.h"
#include "framework/exception.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/translate.h"
#include "gui/config_page_controls.h"
#include "remotes/midi.h"
#include "remotes_ui/remote_forms.h"

namespace velora {

namespace {

// Keeps only the low byte, so the result has two digits for any int: 10 gives "0A", 300 (0x12C)
// gives "2C". The upper-casing is needed because arg() writes hex letters in lower case.
QString Hex2(int value) { return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); }

// Entry i is the text of the number i, so a box filled from this list has an index equal to the
// value it shows: index 144 reads "90".
QStringList HexEntries(int count) {
  QStringList entries;
  for (int i = 0; i < count; ++i) entries << Hex2(i);
  return entries;
}

// Returns the first module in list order that implements IMidiModule. Missing services, a null
// module list or no such module all give null, which the remote's form turns into an exception.
Ref<IMidiModule> MidiModuleOf(const Ref<IInstanceData>& instance) {
  auto* services = dynamic_cast<IInstanceServices*>(instance.get());
  IModuleList* modules = services ? services->GetModules() : nullptr;
  for (int i = 0; modules && i < modules->GetCount(); ++i)
    if (auto module = std::dynamic_pointer_cast<IMidiModule>(modules->GetItem(i))) return module;
  return nullptr;
}

QComboBox* ListBox(QWidget* parent, const char* name, const QStringList& items) {
  auto* box = Named(new QComboBox(parent), name);
  box->addItems(items);
  box->setMaxVisibleItems(16);
  return box;
}

}  // namespace

// The array position is the condition's numeric value, so the order here must follow the values
// the rules store. 0 gives "=", 6 gives "*", and -1 or 7 gives an empty string instead of a read
// outside the array.
QString DataConditionCaption(int condition) {
  static const char* const captions[] = {"=", "!=", "<", "<=", ">=", ">", "*"};
  return condition >= 0 && condition < 7 ? QString::fromLatin1(captions[condition]) : QString();
}

// --- the rule form -------------------------------------------------------------------------------

const TClassInfo& TMidiCommandConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TMidiCommandConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<IMidiCommand>(), ClassDescriptionAttribute(QStringLiteral("MIDI Command"))});
  return info;
}

TMidiCommandConfigForm::TMidiCommandConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                               void* data, const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setWindowTitle(Tr("MIDI Command"));
  auto* pages = Named(new QTabWidget(MainPanel()), "pcPages");
  MainLayout()->addWidget(pages);
  auto* general = Named(new QWidget(pages), "tsGeneral");
  auto* generalLayout = new QVBoxLayout(general);
  pages->addTab(general, Tr("General"));

  auto* message = Named(new QGroupBox(Tr("Message"), general), "gbMessage");
  auto* grid = new QGridLayout(message);
  QStringList conditions;
  for (int c = 0; c < 7; ++c) conditions << DataConditionCaption(c);
  // 240 entries end at EF, the last status byte of a MIDI channel message; system messages from F0
  // up cannot be picked. Data bytes have seven bits, hence 128 entries, 00 to 7F.
  cbStatus_ = ListBox(message, "cbStatus", HexEntries(240));
  cbData1_ = ListBox(message, "cbData1", HexEntries(128));
  cbData2Condition_ = ListBox(message, "cbData2Condition", conditions);
  cbData2_ = ListBox(message, "cbData2", HexEntries(128));
  const std::pair<const char*, QComboBox*> rows[] = {{"Status/Channel:", cbStatus_},
                                                     {"Data1:", cbData1_},
                                                     {"Data2 Condition:", cbData2Condition_},
                                                     {"Data2 Value:", cbData2_}};
  int row = 0;
  for (const auto& [caption, box] : rows) {
    auto* label = new QLabel(Tr(caption), message);
    label->setBuddy(box);
    grid->addWidget(label, row, 0);
    grid->addWidget(box, row++, 1);
  }
  generalLayout->addWidget(message);

  auto* command = Named(new QGroupBox(Tr("Command"), general), "gbCommand");
  auto* commandLayout = new QVBoxLayout(command);
  cbCommand_ = Named(new QComboBox(command), "cbCommand");
  cbCommand_->setEditable(true);
  cbCommand_->setInsertPolicy(QComboBox::NoInsert);
  cbCommand_->addItems(CommandVocabulary(Instance()));
  commandLayout->addWidget(cbCommand_);
  generalLayout->addWidget(command);
  generalLayout->addStretch();

  // Pairs each box with a rule property by name for the base form. This class has no code of its
  // own that copies these values, so a new box needs an entry here.
  fLinkedControls = {{cbStatus_, QStringLiteral("Status")},
                     {cbData1_, QStringLiteral("Data1")},
                     {cbData2Condition_, QStringLiteral("Data2Condition")},
                     {cbData2_, QStringLiteral("Data2")},
                     {cbCommand_, QStringLiteral("Command")}};
  connect(cbData2Condition_, &QComboBox::currentIndexChanged, this, [this] { UpdateData2(); });
}

void TMidiCommandConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  // A load that leaves the condition index as it was emits no currentIndexChanged, so the Data2
  // box is updated here explicitly, after the base has loaded.
  UpdateData2();
}

// With dcAny there is no value to compare with. The box is only disabled, so its selection is
// still there when another condition is chosen.
void TMidiCommandConfigForm::UpdateData2() { cbData2_->setEnabled(cbData2Condition_->currentIndex() != dcAny); }

// --- the rule list -------------------------------------------------------------------------------

TMidiCommandListTreeView::TMidiCommandListTreeView(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TConfigObjectListTreeView(owner, std::move(instance), runtime) {
  // The base made its own columns while it was being constructed.
  SetupColumns();
}

// Also called from the constructor: a virtual call made while the base is being constructed
// reaches the base's version and not this one.
void TMidiCommandListTreeView::SetupColumns() {
  SetColumns({Tr("St/Ch"), Tr("D1"), Tr("?"), Tr("D2"), Tr("Command")});
  header()->setVisible(true);
  header()->setStretchLastSection(true);
  const int widths[] = {64, 32, 32, 32};
  for (int c = 0; c < 4; ++c) setColumnWidth(c, widths[c]);
}

// The cases follow the column order of SetupColumns. A rule with status 0x90, Data1 0x3C,
// condition 0 and Data2 0x7F reads 90, 3C, =, 7F. Nodes that hold no TMidiCommand are left to the
// base.
QString TMidiCommandListTreeView::GetNodeText(const TListTreeNode& node, int column) const {
  auto rule = std::dynamic_pointer_cast<TMidiCommand>(node.item);
  if (!rule) return TConfigObjectListTreeView::GetNodeText(node, column);
  switch (column) {
    case 0: return Hex2(rule->GetStatus());
    case 1: return Hex2(rule->GetData1());
    case 2: return DataConditionCaption(int(rule->GetData2Condition()));
    case 3: return rule->GetData2Condition() == dcAny ? QString() : Hex2(rule->GetData2());
    default: return rule->GetCommand();
  }
}

TEditMidiCommandsForm::TEditMidiCommandsForm(QWidget* owner, Ref<IInstanceData> instance)
    : TConfigObjectListConfigPageForm(owner, std::move(instance), false, ClassInfo(),
                                      [](QWidget* parent, const Ref<IInstanceData>& inst, bool runtime) {
                                        return static_cast<TBaseListTreeView*>(
                                            new TMidiCommandListTreeView(parent, inst, runtime));
                                      }) {
  setObjectName(QStringLiteral("EditMidiCommands"));
}

// --- the remote's form ---------------------------------------------------------------------------

const TClassInfo& TMidiRemoteConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TMidiRemoteConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<IMidiRemote>(), ClassDescriptionAttribute(QStringLiteral("MIDI"))});
  return info;
}

TMidiRemoteConfigForm::TMidiRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                             void* data, const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setWindowTitle(Tr("MIDI Configuration"));
  fModule = MidiModuleOf(Instance());
  // The module supplies the device names and opens the devices, so without it construction stops
  // before the form adds its own widgets.
  if (!fModule) throw EMessage(Tr("Module not found"));
  fRules = TConfigObjectList::CreatePassive<TMidiCommandList>(Instance());

  auto* pages = Named(new QTabWidget(MainPanel()), "pcPages");
  MainLayout()->addWidget(pages, 1);
  auto* general = Named(new QWidget(pages), "tsGeneral");
  auto* generalLayout = new QVBoxLayout(general);
  pages->addTab(general, Tr("General"));

  auto* device = Named(new QGroupBox(Tr("Device"), general), "gbDevice");
  auto* deviceLayout = new QVBoxLayout(device);
  cbDevice_ = Named(new QComboBox(device), "cbDevice");
  Ref<IStrings> names = fModule->GetInputDevices();
  // The order of the names gives the device numbers: the box index is passed to AcquireInputDevice
  // and saved with SetDevice, so the names must not be sorted or filtered here.
  for (int i = 0; i < names->GetCount(); ++i) cbDevice_->addItem(names->GetItem(i));
  deviceLayout->addWidget(cbDevice_);
  generalLayout->addWidget(device);

  auto* monitor = Named(new QGroupBox(Tr("Monitor"), general), "gbMonitor");
  auto* monitorLayout = new QVBoxLayout(monitor);
  monitorLayout->addWidget(new QLabel(Tr("Double-click a message to add it to the command list."), monitor));
  cbEnableMonitor_ = Named(new QCheckBox(Tr("Enable Monitor"), monitor), "cbEnableMonitor");
  monitorLayout->addWidget(cbEnableMonitor_);
  lvMonitor_ = Named(new QTreeWidget(monitor), "lvMonitor");
  lvMonitor_->setHeaderLabels({Tr("Status/Channel"), Tr("Data1"), Tr("Data2")});
  lvMonitor_->setRootIsDecorated(false);
  lvMonitor_->setColumnWidth(0, 100);
  lvMonitor_->setColumnWidth(1, 64);
  lvMonitor_->header()->setStretchLastSection(true);
  monitorLayout->addWidget(lvMonitor_, 1);
  generalLayout->addWidget(monitor, 1);

  auto* commands = Named(new QWidget(pages), "tsCommands");
  auto* commandsLayout = new QVBoxLayout(commands);
  fCommandsForm = new TEditMidiCommandsForm(commands, Instance());
  // The page gets the same list object that MonitorDoubleClicked adds to, so both ways of making a
  // rule end up in one list.
  fCommandsForm->SetList(fRules);
  commandsLayout->addWidget(fCommandsForm);
  pages->addTab(commands, Tr("Commands"));
  // No larger than the screen: at a large scale factor the buttons stay in reach.
  FitToScreen(this, QSize(520, 440));

  // Without a dispatcher fQueue stays null and the monitor stays empty.
  if (IMessageDispatcher* dispatcher = Instance()->GetMessageDispatcher()) {
    fQueue = std::make_unique<TVCLMessageQueue>(*dispatcher, QStringLiteral("TMidiRemoteConfigForm"));
    fQueue->SetHandlers([this](const Ref<IBaseMessage>& message) { Received(message); }, nullptr);
    fQueue->BeginObserve(std::dynamic_pointer_cast<IObservable>(fModule));
  }
  // Connected after the names were added, because the first item put into an empty box moves its
  // index from -1 to 0 and would already call DeviceChanged.
  connect(cbDevice_, &QComboBox::currentIndexChanged, this, [this] { DeviceChanged(); });
  connect(cbEnableMonitor_, &QCheckBox::toggled, this, [this](bool on) { MonitorToggled(on); });
  connect(lvMonitor_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { MonitorDoubleClicked(lvMonitor_->indexOfTopLevelItem(item)); });
}

TMidiRemoteConfigForm::~TMidiRemoteConfigForm() {
  // Gives back a device the monitor opened; the remote's own opening stays.
  fQueue.reset();
  if (!fRemoteRuns && fMonitorDevice >= 0) {
    // An exception leaving a destructor would end the program, so a failing release is swallowed.
    try {
      fModule->ReleaseInputDevice(fMonitorDevice);
    } catch (...) {
    }
  }
}

void TMidiRemoteConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  auto remote = std::dynamic_pointer_cast<IMidiRemote>(fObject);
  if (!remote) return;
  const int device = remote->GetDevice();
  {
    QSignalBlocker block(cbDevice_);
    // A stored number beyond the attached devices selects the last one: 5 with three devices gives
    // index 2. With no devices count() - 1 is -1, which means no selection.
    cbDevice_->setCurrentIndex(device >= cbDevice_->count() ? cbDevice_->count() - 1 : device);
  }
  fRules->SetConfig(remote->GetCommands()->GetConfig());
  auto config = std::dynamic_pointer_cast<IConfigObject>(fObject);
  // Running means both active and enabled. The flag decides who holds the device open, the remote
  // or the monitor, and MonitorToggled and the destructor leave the device alone when it is set.
  fRemoteRuns = config && config->GetActive() && config->GetEnabled();
  if (fRemoteRuns) {
    // The remote holds the device open: the monitor shows its messages without opening it again.
    cbDevice_->setEnabled(false);
    QSignalBlocker block(cbEnableMonitor_);
    cbEnableMonitor_->setChecked(true);
    cbEnableMonitor_->setEnabled(false);
  } else {
    cbEnableMonitor_->setEnabled(cbDevice_->currentIndex() >= 0);
  }
}

void TMidiRemoteConfigForm::DeviceChanged() {
  if (!fRemoteRuns) cbEnableMonitor_->setEnabled(cbDevice_->currentIndex() >= 0);
}

void TMidiRemoteConfigForm::MonitorToggled(bool on) {
  if (fRemoteRuns) return;
  if (on) {
    // Both are emptied together, because tree rows and fMessages must keep the same numbering.
    fMessages.clear();
    lvMonitor_->clear();
    const int device = cbDevice_->currentIndex();
    try {
      fModule->AcquireInputDevice(device);
    } catch (const std::exception& error) {
      // Blocked so that unchecking does not enter this method again. fMonitorDevice is still -1
      // here, so the failed device is not released later.
      QSignalBlocker block(cbEnableMonitor_);
      cbEnableMonitor_->setChecked(false);
      QMessageBox::critical(this, windowTitle(), ErrorText(error));
      return;
    }
    fMonitorDevice = device;
    // Received compares messages with the selected index, so the selection is locked while the
    // device is open.
    cbDevice_->setEnabled(false);
  } else if (fMonitorDevice >= 0) {
    const int device = fMonitorDevice;
    // Cleared before the release, so a release that throws is not repeated by the destructor.
    fMonitorDevice = -1;
    fModule->ReleaseInputDevice(device);
    cbDevice_->setEnabled(true);
  }
}

void TMidiRemoteConfigForm::Received(const Ref<IBaseMessage>& message) {
  // Item 0 is the device number; messages from other devices, or arriving with the monitor off,
  // are dropped. A MIDI_MESSAGE carries the status and two data bytes in items 1 to 3, a
  // MIDI_SYSEX its raw bytes in item 1. A MIDI_MESSAGE with fewer than four items ends in the last
  // branch and is ignored.
  if (!cbEnableMonitor_->isChecked() || message->GetDataCount() < 2 ||
      message->GetData(0).toInt() != cbDevice_->currentIndex())
    return;
  TMidiMessage entry;
  if (message->GetMessageType() == QStringLiteral("MIDI_MESSAGE") && message->GetDataCount() >= 4) {
    entry.Status = uint8_t(message->GetData(1).toInt());
    entry.Data1 = uint8_t(message->GetData(2).toInt());
    entry.Data2 = uint8_t(message->GetData(3).toInt());
  } else if (message->GetMessageType() == QStringLiteral("MIDI_SYSEX")) {
    entry.SysEx = true;
    entry.SysExData = message->GetData(1).toByteArray();
  } else {
    return;
  }
  fMessages.push_back(entry);
  AddRow(entry);
}

void TMidiRemoteConfigForm::AddRow(const TMidiMessage& message) {
  QStringList cells;
  if (message.SysEx) {
    QStringList bytes;
    for (char b : message.SysExData) bytes << Hex2(uint8_t(b));
    // The empty middle cell puts the bytes into the last, stretched column, where F0, 7E and F7
    // read "F0 7E F7".
    cells << QStringLiteral("SYSEX") << QString() << bytes.join(u' ');
  } else {
    cells << Hex2(message.Status) << Hex2(message.Data1) << Hex2(message.Data2);
  }
  lvMonitor_->addTopLevelItem(new QTreeWidgetItem(cells));
}

void TMidiRemoteConfigForm::MonitorDoubleClicked(int row) {
  if (row < 0 || row >= int(fMessages.size())) return;
  TMidiMessage& message = fMessages[size_t(row)];
  if (message.SysEx) {
    QMessageBox::information(this, windowTitle(), Tr("SYSEX messages cannot be used for commands."));
    return;
  }
  auto rule = std::dynamic_pointer_cast<TMidiCommand>(
      FactoryOf(Instance()).CreateObjectByClassID(QString::fromLatin1(IMidiCommand::IID), QStringLiteral("MidiCommand")));
  if (!rule) return;
  rule->SetStatus(message.Status);
  rule->SetData1(message.Data1);
  rule->SetData2(message.Data2);
  // The rule starts as an exact match for the clicked message; the configuration that follows lets
  // the user loosen it.
  rule->SetData2Condition(dcEquals);
  Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(Instance(), rule);
  // Leaving here drops the new rule, since fRules has not been touched yet.
  if (!adapter || !adapter->ConfigureObject(Instance(), rule, nullptr)) return;
  fRules->Add(rule);
  message.WasAdded = true;
  if (QTreeWidgetItem* item = lvMonitor_->topLevelItem(row))
    item->setIcon(0, style()->standardIcon(QStyle::SP_DialogApplyButton));
}

void TMidiRemoteConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto remote = std::dynamic_pointer_cast<IMidiRemote>(fObject);
  if (!remote) return;
  // Without a selected device (none attached) the remote keeps the one it had.
  if (cbDevice_->currentIndex() >= 0) remote->SetDevice(cbDevice_->currentIndex());
  remote->GetCommands()->SetConfig(fRules->GetConfig());
}

}  // namespace velora
