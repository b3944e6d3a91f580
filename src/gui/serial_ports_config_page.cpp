/*
 * Edits the settings of the serial ports, one tab per port, in memory until the page is saved. The
 * constructor reads a record for each port the manager lists; names, records and tabs share one
 * index. ShowPort copies a record into the controls, and the controls' signals write each edit
 * back into the record that Current returns. While ShowPort fills the controls, fShowing blocks
 * that way back. SavePermanently then writes all the records, not just the one shown.
 */
#include "gui/serial_ports_config_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabBar>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/serial_ports.h"
#include "framework/conversions.h"
#include "framework/strings.h"
#include "framework/translate.h"

namespace velora {

namespace {
// Lies in the same category as the ports, whose section names are the port names.
const QString kOptions = QStringLiteral("Options");
constexpr int kDefaultBaudRate = 9600;
// What a cleared or unreadable buffer field stores (more than the key's default of 4096).
constexpr int kClearedBufferSize = 10240;

QComboBox* NamedBox(QWidget* parent, const char* name, const QStringList& items, bool editable = false) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setEditable(editable);
  box->addItems(items);
  return box;
}

// The entry holding exactly `text`, else the first.
void SelectOrFirst(QComboBox* box, const QString& text) { box->setCurrentIndex(std::max(0, box->findText(text))); }
}  // namespace

// Comparing exactly is fine here, since 1.5 and 2 have exact binary forms. Every other value is
// written as "1", matching how the constructor reads unknown text.
QString StopBitsText(double stopBits) {
  if (stopBits == 2) return QStringLiteral("2");
  if (stopBits == 1.5) return QStringLiteral("1.5");
  return QStringLiteral("1");
}

VELORA_CONFIG_PAGE_CLASS(TSerialPortsConfigPageForm)
QString TSerialPortsConfigPageForm::GetPath() { return ConfigPagePath({"Miscellaneous", "Serial Ports"}); }

TSerialPortsConfigPageForm::TSerialPortsConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  tcComPorts = new QTabBar(MainPanel());
  tcComPorts->setObjectName(QStringLiteral("tcComPorts"));
  gbSettings = new QGroupBox(Tr("Settings"), MainPanel());
  auto* form = new QFormLayout(gbSettings);
  cbBaudRate = NamedBox(gbSettings, "cbBaudRate",
                        {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}, true);
  cbByteSize = NamedBox(gbSettings, "cbByteSize", {"7", "8"});
  cbParity = NamedBox(gbSettings, "cbParity", {"N", "E", "O", "M", "S"});
  // The handler and ShowPort map these entries by position (0 is 1, 1 is 1.5, 2 is 2), so their
  // order must not change on its own.
  cbStopBits = NamedBox(gbSettings, "cbStopBits", {"1", "1.5", "2"});
  edRxBuffer = new QLineEdit(gbSettings);
  edRxBuffer->setObjectName(QStringLiteral("edRxBuffer"));
  edTxBuffer = new QLineEdit(gbSettings);
  edTxBuffer->setObjectName(QStringLiteral("edTxBuffer"));
  form->addRow(Tr("Baud rate:"), cbBaudRate);
  form->addRow(Tr("Byte size:"), cbByteSize);
  form->addRow(Tr("Parity:"), cbParity);
  form->addRow(Tr("Stop bits:"), cbStopBits);
  form->addRow(Tr("Receive Buffer:"), edRxBuffer);
  form->addRow(Tr("Transmit Buffer:"), edTxBuffer);
  cbShowAllPorts = new QCheckBox(Tr("Show all ports (requires restart)"), MainPanel());
  cbShowAllPorts->setObjectName(QStringLiteral("cbShowAllPorts"));
  MainLayout()->addWidget(tcComPorts);
  MainLayout()->addWidget(gbSettings);
  MainLayout()->addWidget(cbShowAllPorts);
  MainLayout()->addStretch();

  IInstanceServices* services = Services();
  IConfiguration* config = Config();
  Ref<ISerialPortManager> manager = services ? services->GetSerialPortManager() : nullptr;
  // Without a manager or a configuration no port is read, and the page shows only the check box.
  if (manager && config) {
    const Ref<IStrings> list = manager->GetPortList();
    for (int i = 0; i < list->GetCount(); ++i) {
      const QString name = list->GetItem(i);
      TComPortConfig port;
      port.BaudRate = config->ReadInteger(ccSerial, name, QStringLiteral("BaudRate"), kDefaultBaudRate);
      port.ByteSize = config->ReadInteger(ccSerial, name, QStringLiteral("ByteSize"), 8);
      const QString parity = config->ReadString(ccSerial, name, QStringLiteral("Parity"), QStringLiteral("N"));
      // Only the first character counts, so "Even" would give E. The empty text is handled apart
      // because it has no first character.
      port.Parity = parity.isEmpty() ? QLatin1Char('N') : parity.at(0);
      const QString stopBits = config->ReadString(ccSerial, name, QStringLiteral("StopBits"), QStringLiteral("1"));
      port.StopBits = stopBits == QLatin1String("2") ? 2 : stopBits == QLatin1String("1.5") ? 1.5 : 1;
      port.RxBuffer = config->ReadInteger(ccSerial, name, QStringLiteral("RxBuffer"), 4096);
      port.TxBuffer = config->ReadInteger(ccSerial, name, QStringLiteral("TxBuffer"), 4096);
      fNames << name;
      fPorts.push_back(port);
      tcComPorts->addTab(name);
    }
  }
  if (config) cbShowAllPorts->setChecked(config->ReadOnOff(ccSerial, kOptions, QStringLiteral("ShowAllPorts"), false));
  // With no ports the tabs and settings vanish, but the check box stays usable.
  tcComPorts->setVisible(!fPorts.empty());
  gbSettings->setVisible(!fPorts.empty());
  // Called directly because the tab signal is connected only below, so adding the first tab did
  // not fill the controls.
  if (!fPorts.empty()) ShowPort(0);

  connect(tcComPorts, &QTabBar::currentChanged, this, [this](int index) { ShowPort(index); });
  // Each change goes straight into the record of the port shown.
  connect(cbBaudRate, &QComboBox::editTextChanged, this, [this](const QString& text) {
    // Fires for typed text as well as for a picked entry, since the box is editable. Text that is
    // not a number stores 9600: clearing the field gives 9600 at once, though the field stays
    // empty.
    if (TComPortConfig* port = Current()) port->BaudRate = StrToIntSafe(text.trimmed(), kDefaultBaudRate);
  });
  connect(cbByteSize, &QComboBox::currentIndexChanged, this, [this] {
    if (TComPortConfig* port = Current()) port->ByteSize = cbByteSize->currentText().toInt();
  });
  connect(cbParity, &QComboBox::currentIndexChanged, this, [this] {
    if (TComPortConfig* port = Current()) port->Parity = cbParity->currentText().at(0);
  });
  connect(cbStopBits, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (TComPortConfig* port = Current()) port->StopBits = index == 2 ? 2 : index == 1 ? 1.5 : 1;
  });
  // textEdited reports only the user's typing, not the setText calls in ShowPort.
  connect(edRxBuffer, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (TComPortConfig* port = Current()) port->RxBuffer = StrToIntSafe(text.trimmed(), kClearedBufferSize);
  });
  connect(edTxBuffer, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (TComPortConfig* port = Current()) port->TxBuffer = StrToIntSafe(text.trimmed(), kClearedBufferSize);
  });
}

// Gives the record that an edit belongs to, or null when nothing may be written: while ShowPort is
// filling the controls, or when no tab is current. Each handler must test the result.
TComPortConfig* TSerialPortsConfigPageForm::Current() {
  const int index = tcComPorts->currentIndex();
  if (fShowing || index < 0 || size_t(index) >= fPorts.size()) return nullptr;
  return &fPorts[size_t(index)];
}

// An index without a record, such as the -1 a tab bar reports when it has no tabs, leaves the
// controls as they are.
void TSerialPortsConfigPageForm::ShowPort(int index) {
  if (index < 0 || size_t(index) >= fPorts.size()) return;
  const TComPortConfig& port = fPorts[size_t(index)];
  // The tab bar has already switched when this runs, so without the flag the change signals would
  // write into the very record being shown. A stored byte size of 6, for example, is not in the
  // list and shows as 7; the flag keeps the 6 in the record, and saving writes 6 back unless the
  // user picks another entry.
  fShowing = true;
  cbBaudRate->setEditText(QString::number(port.BaudRate));
  SelectOrFirst(cbByteSize, QString::number(port.ByteSize));
  SelectOrFirst(cbParity, QString(port.Parity));
  cbStopBits->setCurrentIndex(port.StopBits == 1.5 ? 1 : port.StopBits == 2 ? 2 : 0);
  edRxBuffer->setText(QString::number(port.RxBuffer));
  edTxBuffer->setText(QString::number(port.TxBuffer));
  fShowing = false;
}

void TSerialPortsConfigPageForm::SavePermanently() {
  IConfiguration* config = Config();
  if (!config) return;
  // Each listed port gets all six keys, even if it had none before and still holds the defaults.
  // Sections of ports that are not listed stay untouched.
  for (size_t i = 0; i < fPorts.size(); ++i) {
    const QString& name = fNames[int(i)];
    const TComPortConfig& port = fPorts[i];
    config->WriteInteger(ccSerial, name, QStringLiteral("BaudRate"), port.BaudRate);
    config->WriteInteger(ccSerial, name, QStringLiteral("ByteSize"), port.ByteSize);
    config->WriteString(ccSerial, name, QStringLiteral("Parity"), QString(port.Parity));
    config->WriteString(ccSerial, name, QStringLiteral("StopBits"), StopBitsText(port.StopBits));
    config->WriteInteger(ccSerial, name, QStringLiteral("RxBuffer"), port.RxBuffer);
    config->WriteInteger(ccSerial, name, QStringLiteral("TxBuffer"), port.TxBuffer);
  }
  // Stored even when no port is listed, so the choice can still be made then.
  config->WriteOnOff(ccSerial, kOptions, QStringLiteral("ShowAllPorts"), cbShowAllPorts->isChecked());
}

}  // namespace velora
