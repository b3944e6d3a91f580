/*
 * Edits working copies of the settings of JACK devices, one TASIOConfig per device. The
 * constructor adds combo box items and copies in the same order, so the combo index alone picks
 * the copy in Current(). DeviceChange fills the controls while fUpdating is set, which keeps the
 * handlers from writing back. Output and input channels share their code: each method gets the
 * controls of one direction and a member pointer to the group text it edits. Save passes the
 * copies to the devices and also runs after an option is ticked; SavePermanently stores what the
 * devices report.
 */
#include "editors/audio/jack_config_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "audiolib/library.h"
#include "editors/tools/device_meter_panel.h"
#include "engine/bass_helpers.h"
#include "framework/conversions.h"
#include "framework/exception.h"
#include "framework/translate.h"
#include "gui/check_list_sets.h"
#include "gui/peak_meter.h"

namespace velora {

namespace {

// The ticked pairs of a group text over `pairs` pairs: each group must be one whole pair
// (channels 2k+1 and 2k+2). False when the text does not parse or any group is not such a pair.
bool StereoPairsOf(const QString& text, int pairs, std::vector<bool>& ticked) {
  // Sized before parsing, so the caller can index every pair even after a false result. On false
  // some pairs may already be marked, so the marks count only together with a true result.
  ticked.assign(size_t(pairs), false);
  QList<QList<int>> groups;
  try {
    ParseChannelGroups(text, groups);
  } catch (const Exception&) {
    return false;
  }
  for (const QList<int>& group : groups) {
    // The parsed channel numbers count from 0. With 2 pairs, "3,4" arrives as {2, 3}: the start is
    // even, the second follows it, and 2 / 2 = 1 marks the second pair. {1, 2} fails on its odd
    // start, and {4, 5} fails because pair 2 does not exist. The size test must stay first, as the
    // others read both elements.
    if (group.size() != 2 || group[0] % 2 != 0 || group[1] != group[0] + 1 || group[0] / 2 >= pairs)
      return false;
    ticked[size_t(group[0] / 2)] = true;
  }
  // A text that yields no groups also ends here, with all pairs unticked.
  return true;
}

// The JACK library's version as the label shows it.
QString JackVersionLabel() {
  for (const audio::LinkedLibrary& library : audio::LinkedLibraries())
    if (library.name == "libjack")
      return QString::asprintf("libjack Version %d.%d.%d.%d", library.version[0],
                               library.version[1], library.version[2], library.version[3]);
  // Without a matching library entry the label stays empty.
  return {};
}

}  // namespace

VELORA_CONFIG_PAGE_CLASS(TBassASIOConfigPageForm, RuntimeConfigPageAttribute())

QString TBassASIOConfigPageForm::GetPath() {
  // The professional multi-channel layer of this system: a JACK server's ports.
  return Tr("Audio Settings") + QLatin1Char('\\') + Tr("JACK");
}

// Builds one direction's tab and stores its widgets in `controls`, which the constructor later
// connects and ShowChannels fills. `prefix` goes into the object names: "Output" gives
// rbOutputChannelsStereo and clbOutputChannels.
QWidget* TBassASIOConfigPageForm::CreateChannelTab(QWidget* parent, TChannelControls& controls,
                                                   const QString& prefix,
                                                   const QString& stereoCaption,
                                                   const QString& manualCaption,
                                                   const QString& meterName) {
  auto* tab = new QWidget(parent);
  auto* layout = new QVBoxLayout(tab);
  // Both radio buttons of a direction have the tab as parent. Qt makes sibling radio buttons
  // exclude each other, so the choice for outputs stays independent of the one for inputs.
  controls.rbStereo = new QRadioButton(stereoCaption, tab);
  controls.rbStereo->setObjectName(QStringLiteral("rb%1ChannelsStereo").arg(prefix));
  controls.rbStereo->setChecked(true);
  layout->addWidget(controls.rbStereo);
  controls.clbChannels = new QListWidget(tab);
  controls.clbChannels->setObjectName(QStringLiteral("clb%1Channels").arg(prefix));
  layout->addWidget(controls.clbChannels, 1);
  controls.rbManual = new QRadioButton(manualCaption, tab);
  controls.rbManual->setObjectName(QStringLiteral("rb%1ChannelsManual").arg(prefix));
  layout->addWidget(controls.rbManual);
  controls.edGroups = new QLineEdit(tab);
  controls.edGroups->setObjectName(QStringLiteral("ed%1ChannelGroups").arg(prefix));
  layout->addWidget(controls.edGroups);
  controls.pnlMeter = new TDeviceMeterPanel(
      tab, Instance(), meterName, Tr("Peakmeter is only available when the device is active."));
  layout->addWidget(controls.pnlMeter);
  return tab;
}

TBassASIOConfigPageForm::TBassASIOConfigPageForm(QWidget* owner, Ref<IInstanceData> instance,
                                                 bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  auto* pcMain = new QTabWidget(MainPanel());
  pcMain->setObjectName(QStringLiteral("pcMain"));
  MainLayout()->addWidget(pcMain);
  auto* options = new QWidget(pcMain);
  pcMain->addTab(options, Tr("Device Options"));
  auto* layout = new QVBoxLayout(options);

  lblVersion_ = new QLabel(JackVersionLabel(), options);
  lblVersion_->setObjectName(QStringLiteral("lblVersion"));
  layout->addWidget(lblVersion_);
  // The chosen device's controls; without a device a note says so in their place.
  QVBoxLayout* devices = nullptr;
  // The call hands back the layout in `devices`, which takes the rows that follow, and the note in
  // lblNoDevice_.
  pnlDevice_ = DeviceControlsPanel(options, layout, "pnlDevice", devices, "lblNoDevice",
                                   Tr("No JACK server was found. Start one (jackd, or a sound server "
                                      "that offers JACK) before this program to play or record through it."),
                                   lblNoDevice_);
  auto* deviceRow = new QHBoxLayout();
  cbDevice_ = new QComboBox(pnlDevice_);
  cbDevice_->setObjectName(QStringLiteral("cbDevice"));
  deviceRow->addWidget(cbDevice_, 1);
  btnDeviceInfo_ = new QPushButton(Tr("Info..."), pnlDevice_);
  btnDeviceInfo_->setObjectName(QStringLiteral("btnDeviceInfo"));
  deviceRow->addWidget(btnDeviceInfo_);
  btnControlPanel_ = new QPushButton(Tr("Config..."), pnlDevice_);
  btnControlPanel_->setObjectName(QStringLiteral("btnControlPanel"));
  btnControlPanel_->setVisible(false);  // a JACK server has no control panel of its own
  deviceRow->addWidget(btnControlPanel_);
  devices->addLayout(deviceRow);
  lblIgnored_ = new QLabel(
      Tr("The device is currently being ignored. In order to use this device, uncheck \"Ignore "
         "this device\" in the options list below, then restart the software."),
      pnlDevice_);
  lblIgnored_->setObjectName(QStringLiteral("lblIgnored"));
  lblIgnored_->setWordWrap(true);
  // Hidden until DeviceChange selects a device that was ignored when the page loaded.
  lblIgnored_->setVisible(false);
  devices->addWidget(lblIgnored_);

  auto* pcDevice = new QTabWidget(pnlDevice_);
  pcDevice->setObjectName(QStringLiteral("pcDevice"));
  devices->addWidget(pcDevice, 1);
  auto* general = new QWidget(pcDevice);
  pcDevice->addTab(general, Tr("General"));
  auto* generalLayout = new QVBoxLayout(general);
  auto* settings = new QGroupBox(Tr("Settings"), general);
  auto* form = new QFormLayout(settings);
  edDeviceSampleRate_ = new QLineEdit(settings);
  edDeviceSampleRate_->setObjectName(QStringLiteral("edDeviceSampleRate"));
  form->addRow(Tr("Sample rate:"), edDeviceSampleRate_);
  auto* bufferRow = new QHBoxLayout();
  udDeviceBufferSize_ =
      UpDownEdit(settings, "edDeviceBufferSize", "udDeviceBufferSize", 0, 32767, 32);
  bufferRow->addWidget(udDeviceBufferSize_);
  bufferRow->addWidget(new QLabel(Tr("samples (0=default)"), settings));
  bufferRow->addStretch(1);
  form->addRow(Tr("Buffer size:"), bufferRow);
  generalLayout->addWidget(settings);
  auto* optionsGroup = new QGroupBox(Tr("Options"), general);
  auto* optionsLayout = new QVBoxLayout(optionsGroup);
  clbDeviceOptions_ = new QListWidget(optionsGroup);
  clbDeviceOptions_->setObjectName(QStringLiteral("clbDeviceOptions"));
  // Filled before its handler is connected. That handler calls Save, which must not run while the
  // page is still being built.
  TGUIEnumSet<TBassASIODeviceOption>::ToCheckListBox(clbDeviceOptions_, {});
  optionsLayout->addWidget(clbDeviceOptions_);
  generalLayout->addWidget(optionsGroup, 1);
  pcDevice->addTab(CreateChannelTab(pcDevice, fOutputs, QStringLiteral("Output"),
                                    Tr("Make the following stereo pairs available for playback:"),
                                    Tr("Manual configuration of output channel groups:"),
                                    QStringLiteral("pnlOutputPeakmeter")),
                   Tr("Outputs"));
  pcDevice->addTab(CreateChannelTab(pcDevice, fInputs, QStringLiteral("Input"),
                                    Tr("Make the following stereo pairs available for recording:"),
                                    Tr("Manual configuration of input channel groups:"),
                                    QStringLiteral("pnlInputPeakmeter")),
                   Tr("Inputs"));


  fModule = GetModule<IBassAudioModule>(Instance(), false);
  // Without the module the count is 0, no copies are made, and DeviceChange shows the note.
  const int count = fModule ? fModule->GetASIODeviceCount() : 0;
  for (int i = 0; i < count; ++i) {
    Ref<IBassASIOPhysicalDevice> device = fModule->GetASIODevice(i);
    // The combo item and the copy are added in the same pass. Current() uses the combo index for
    // fConfig, and SavePermanently uses the position in its section names, so neither list may be
    // sorted or filtered alone.
    cbDevice_->addItem(device->GetDeviceName());
    TASIOConfig config;
    // A snapshot from loading. Ticking the ignore option changes Options, not this flag, so the
    // label goes on describing the state the device was loaded with.
    config.IsIgnored = device->IsIgnored();
    config.Samplerate = device->GetSampleRate();
    config.BufferSize = device->GetBufferSize();
    config.Options = device->GetOptions();
    config.OutputChannelNames = device->GetOutputChannelNames();
    config.OutputChannelGroups = device->GetOutputChannelGroups();
    config.InputChannelNames = device->GetInputChannelNames();
    config.InputChannelGroups = device->GetInputChannelGroups();
    config.Device = device;
    fConfig.push_back(config);
  }

  connect(cbDevice_, &QComboBox::currentIndexChanged, this, [this] { DeviceChange(); });
  connect(btnDeviceInfo_, &QPushButton::clicked, this, [this] { DeviceInfoClick(); });
  connect(edDeviceSampleRate_, &QLineEdit::textChanged, this, [this](const QString& text) {
    int value = 0;
    // Rejects changes made by DeviceChange itself, and text that is not a number; in the latter
    // case the last valid rate stays in the copy.
    if (TASIOConfig* config = Current(); config && !fUpdating && TryStrToInt(text, value))
      config->Samplerate = value;
  });
  connect(udDeviceBufferSize_, &QSpinBox::valueChanged, this, [this](int value) {
    if (TASIOConfig* config = Current(); config && !fUpdating) config->BufferSize = value;
  });
  connect(clbDeviceOptions_, &QListWidget::itemChanged, this, [this] {
    TASIOConfig* config = Current();
    // Without the fUpdating test, merely selecting a device would read a partly filled list and
    // save it.
    if (!config || fUpdating) return;
    // The Save that follows passes on the copies of all devices. Pending edits to rate, buffer
    // size and channel groups therefore reach the devices together with the ticked option.
    config->Options = TGUIEnumSet<TBassASIODeviceOption>::FromCheckListBox(clbDeviceOptions_);
    // Options take effect on the devices at once (the ignore flag from the next start).
    Save();
  });
  for (const auto& direction : {std::pair{&fOutputs, &TASIOConfig::OutputChannelGroups},
                                std::pair{&fInputs, &TASIOConfig::InputChannelGroups}}) {
    // Copied into locals because the lambdas outlive the loop variable. The pointer leads to
    // fOutputs or fInputs, which live as long as the page.
    TChannelControls* controls = direction.first;
    QString TASIOConfig::*groups = direction.second;
    // A tick and a click on the stereo button both rebuild the text from the ticks, while the
    // manual button and its edit both take the typed text. Switching between the two buttons thus
    // changes the stored groups at once.
    connect(controls->clbChannels, &QListWidget::itemChanged, this,
            [this, controls, groups] { ChannelsClickCheck(*controls, groups); });
    connect(controls->rbStereo, &QRadioButton::clicked, this,
            [this, controls, groups] { ChannelsClickCheck(*controls, groups); });
    connect(controls->rbManual, &QRadioButton::clicked, this,
            [this, controls, groups] { ChannelGroupsChange(*controls, groups); });
    connect(controls->edGroups, &QLineEdit::textChanged, this,
            [this, controls, groups] { ChannelGroupsChange(*controls, groups); });
  }
  // The first addItem already made index 0 current, so this normally emits no signal. The direct
  // call below is what fills the controls, and it is also needed when there is no device.
  if (!fConfig.empty()) cbDevice_->setCurrentIndex(0);
  DeviceChange();
}

// Looks the copy up afresh from the combo box and returns null at index -1. The pointer stays
// valid after construction, because fConfig is not resized again.
TBassASIOConfigPageForm::TASIOConfig* TBassASIOConfigPageForm::Current() {
  const int index = cbDevice_->currentIndex();
  return index >= 0 && index < int(fConfig.size()) ? &fConfig[size_t(index)] : nullptr;
}

void TBassASIOConfigPageForm::DeviceChange() {
  TASIOConfig* config = Current();
  for (QWidget* control :
       std::initializer_list<QWidget*>{btnDeviceInfo_, btnControlPanel_, edDeviceSampleRate_,
                                       udDeviceBufferSize_, clbDeviceOptions_})
    control->setEnabled(config != nullptr);
  ShowDeviceControls(pnlDevice_, lblNoDevice_, !fConfig.empty());
  // Leaves before fUpdating is set. The meters are detached so that they do not keep a source
  // without a device.
  if (!config) {
    lblIgnored_->setVisible(false);
    fOutputs.pnlMeter->SetLevelInfo(nullptr);
    fInputs.pnlMeter->SetLevelInfo(nullptr);
    return;
  }
  // Held across all the setters below, as each can emit a change signal that ends in a handler. A
  // return added before the flag is cleared would leave the page ignoring every later edit.
  fUpdating = true;
  lblIgnored_->setVisible(config->IsIgnored);
  edDeviceSampleRate_->setText(QString::number(config->Samplerate));
  udDeviceBufferSize_->setValue(config->BufferSize);
  TGUIEnumSet<TBassASIODeviceOption>::ToCheckListBox(clbDeviceOptions_, config->Options);
  ShowChannels(fOutputs, config->OutputChannelNames, config->OutputChannelGroups);
  ShowChannels(fInputs, config->InputChannelNames, config->InputChannelGroups);
  fUpdating = false;
  // A device may offer playback, recording or both. A failed cast gives null, and the meter of
  // that direction then gets no source.
  auto playback = std::dynamic_pointer_cast<IPlaybackDeviceAccess>(config->Device);
  auto record = std::dynamic_pointer_cast<IRecordDeviceAccess>(config->Device);
  fOutputs.pnlMeter->SetLevelInfo(playback ? playback->GetPlaybackLevelInfo(ASIO_SUBDEVICE_PLAYBACK)
                                           : nullptr);
  fInputs.pnlMeter->SetLevelInfo(record ? record->GetRecordLevelInfo(ASIO_SUBDEVICE_RECORD)
                                        : nullptr);
}

// Rebuilds one direction's list and chooses between the stereo and the manual view. Call it only
// with fUpdating set: the check state changes emit itemChanged, and ChannelsClickCheck would
// otherwise overwrite the stored groups with half-finished ticks.
void TBassASIOConfigPageForm::ShowChannels(TChannelControls& controls, const QStringList& names,
                                           const QString& groups) {
  controls.clbChannels->clear();
  // Integer division drops an unpaired last channel: 5 names give 2 rows, and the fifth channel
  // can be named only in the manual text.
  const int pairs = int(names.size()) / 2;
  for (int i = 0; i < pairs; ++i) {
    auto* item = new QListWidgetItem(
        FillS(QStringLiteral("%s + %s"), {names[2 * i], names[2 * i + 1]}), controls.clbChannels);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // An item shows a check box only once it has a check state, so the unticked state must be set
    // explicitly.
    item->setCheckState(Qt::Unchecked);
  }
  std::vector<bool> ticked;
  // Empty text means the default grouping and ticks every pair, the counterpart of
  // GroupsOfTickedPairs returning empty text. With 4 channels, "3,4" ticks only the second row,
  // while "1,2,3" is no stereo pair and selects the manual view. With no channel names at all,
  // "1,2" also goes to the manual view, so the text stays visible.
  const bool stereo = groups.isEmpty() ? (ticked.assign(size_t(pairs), true), true)
                                       : StereoPairsOf(groups, pairs, ticked);
  for (int i = 0; i < pairs; ++i)
    controls.clbChannels->item(i)->setCheckState(stereo && ticked[size_t(i)] ? Qt::Checked
                                                                             : Qt::Unchecked);
  controls.rbStereo->setChecked(stereo);
  controls.rbManual->setChecked(!stereo);
  controls.edGroups->setText(stereo ? QString() : groups);
}

// Turns the ticks back into group text with channels counted from 1. With 3 rows, ticks on the
// first and third give "1,2;5,6", all three give empty text, and none gives "-". The "-" is needed
// because empty text already means every pair.
QString TBassASIOConfigPageForm::GroupsOfTickedPairs(const TChannelControls& controls) const {
  QStringList pairs;
  const int count = controls.clbChannels->count();
  for (int i = 0; i < count; ++i)
    if (controls.clbChannels->item(i)->checkState() == Qt::Checked)
      pairs << QStringLiteral("%1,%2").arg(2 * i + 1).arg(2 * i + 2);
  // Tested before the empty case on purpose: a list without rows has 0 of 0 ticked and so keeps
  // the default instead of switching all channels off with "-".
  if (pairs.size() == count) return {};  // every pair: the default grouping
  if (pairs.isEmpty()) return QStringLiteral("-");
  return pairs.join(QLatin1Char(';'));
}

void TBassASIOConfigPageForm::ChannelsClickCheck(TChannelControls& controls,
                                                 QString TASIOConfig::*groups) {
  TASIOConfig* config = Current();
  // While the manual view is active the ticks are ignored, so they cannot replace the typed
  // groups.
  if (!config || fUpdating || !controls.rbStereo->isChecked()) return;
  config->*groups = GroupsOfTickedPairs(controls);
}

void TBassASIOConfigPageForm::ChannelGroupsChange(TChannelControls& controls,
                                                  QString TASIOConfig::*groups) {
  TASIOConfig* config = Current();
  // The mirror image of the test in ChannelsClickCheck: text counts only in the manual view.
  if (!config || fUpdating || !controls.rbManual->isChecked()) return;
  // Stored as typed, without parsing. If the text happens to describe whole pairs, such as "1,2",
  // ShowChannels presents it as ticks the next time the device is selected.
  config->*groups = controls.edGroups->text();
}

void TBassASIOConfigPageForm::DeviceInfoClick() {
  TASIOConfig* config = Current();
  if (!config) return;
  // CardInfo is called on the concrete class, not through the interface held in the copy. A device
  // of another class shows no dialog.
  auto device = std::dynamic_pointer_cast<TBassASIOPhysicalDevice>(config->Device);
  if (!device) return;
  // The card data is read between InitDevice and FreeDevice and kept by value, so the lines below
  // can use it after the device is released.
  config->Device->InitDevice();
  const audio::SoundCardInfo card = device->CardInfo();
  config->Device->FreeDevice();
  // The server's period stands for all three buffer lengths: a JACK server runs at one.
  const int period = int(std::lround(card.minBufferMs * card.defaultSampleRate / 1000.0));
  int jackVersion = 0;
  // Packs the first three parts into one number, two digits each for the second and third: 1.2.3
  // becomes 10203. It stays 0 if the library is not listed.
  for (const audio::LinkedLibrary& library : audio::LinkedLibraries())
    if (library.name == "libjack")
      jackVersion = library.version[0] * 10000 + library.version[1] * 100 + library.version[2];
  const QStringList lines{
      FillS(Tr("Device name: %s"), {QString::fromStdString(card.name)}),
      FillS(Tr("Version: %d"), {QString::number(jackVersion)}),
      FillS(Tr("Outputs: %d"), {QString::number(card.outputChannels)}),
      FillS(Tr("Inputs: %d"), {QString::number(card.inputChannels)}),
      FillS(Tr("Minimum buffer length: %d samples"), {QString::number(period)}),
      FillS(Tr("Maximum buffer length: %d samples"), {QString::number(period)}),
      FillS(Tr("Default buffer length: %d samples"), {QString::number(period)}),
  };
  QMessageBox box(QMessageBox::Information, windowTitle(), lines.join(QLatin1Char('\n')),
                  QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("DeviceInfo"));
  // Blocks until the user closes the box, which may therefore live on the stack.
  box.exec();
}

// Reached from the option list's handler as well as through the page's own saving, so it must cope
// with repeated calls while the user is still editing. It covers every device, not just the
// selected one.
void TBassASIOConfigPageForm::Save() {
  TBaseConfigPageForm::Save();
  for (const TASIOConfig& config : fConfig) {
    config.Device->SetSampleRate(config.Samplerate);
    config.Device->SetBufferSize(config.BufferSize);
    config.Device->SetOptions(config.Options);
    config.Device->SetOutputChannelGroups(config.OutputChannelGroups);
    config.Device->SetInputChannelGroups(config.InputChannelGroups);
  }
}

void TBassASIOConfigPageForm::SavePermanently() {
  TBaseConfigPageForm::SavePermanently();
  IConfiguration* config = Config();
  if (!config) return;
  for (int i = 0; i < int(fConfig.size()); ++i) {
    // The device is read, not the copy beside it, so an edit is stored only after Save has passed
    // it on.
    const Ref<IBassASIOPhysicalDevice>& device = fConfig[size_t(i)].Device;
    // The section is named by position: the first device is "ASIO Device 0". Skipping an entry or
    // changing the order of fConfig would put settings under another device's section.
    const QString section = QStringLiteral("ASIO Device %1").arg(i);
    config->WriteInteger(ccBASS, section, QStringLiteral("Samplerate"), device->GetSampleRate());
    config->WriteInteger(ccBASS, section, QStringLiteral("BufferSize"), device->GetBufferSize());
    TEnumSet<TBassASIODeviceOptions>::ToConfig(*config, ccBASS, section, device->GetOptions());
    // Written even when empty, so a return to the default grouping replaces groups stored earlier.
    config->WriteString(ccBASS, section, QStringLiteral("OutputChannelGroups"),
                        device->GetOutputChannelGroups());
    config->WriteString(ccBASS, section, QStringLiteral("InputChannelGroups"),
                        device->GetInputChannelGroups());
  }
}

void RegisterASIOConfigPage(const Ref<IInstanceData>& instance) {
  FactoryOf(instance).RegisterClass(IID_IConfigPageAdapter,
                                    CreateConfigPageAdapter<TBassASIOConfigPageForm>(), 137);
}

}  // namespace velora
