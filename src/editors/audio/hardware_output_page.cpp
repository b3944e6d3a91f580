/*
 * Edits working copies of the settings of hardware playback and record endpoints. The constructor
 * builds the controls, connects them and loads the devices; LoadDevices then runs TabChange,
 * DeviceChange and ApplyMode in turn, narrowing from category to endpoint to mode. Control
 * handlers write into the entry that Current() finds through fCurrentDeviceCategory and
 * fCurrentIndex, so both must be set before a control is filled. Save hands the copies to the
 * endpoints, and SavePermanently stores what the endpoints report, not the copies.
 */
#include "editors/audio/hardware_output_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/standard_actions.h"
#include "editors/tools/device_meter_panel.h"
#include "engine/devices/hardware_input_device.h"
#include "engine/mixer_playback_device.h"
#include "engine/record_device.h"
#include "framework/conversions.h"
#include "framework/translate.h"
#include "gui/check_list_sets.h"

namespace velora {

VELORA_CONFIG_PAGE_CLASS(TBassWASAPIConfigPageForm, RuntimeConfigPageAttribute())

QString TBassWASAPIConfigPageForm::GetPath() {
  // The sound cards' own ALSA devices ("hw:"), without a sound server in between.
  return Tr("Audio Settings") + QLatin1Char('\\') + Tr("ALSA Hardware Devices");
}

TBassWASAPIConfigPageForm::TBassWASAPIConfigPageForm(QWidget* owner, Ref<IInstanceData> instance,
                                                     bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  QWidget* panel = MainPanel();
  tcMain_ = new QTabBar(panel);
  tcMain_->setObjectName(QStringLiteral("tcMain"));
  tcMain_->addTab(Tr("Playback Devices"));
  tcMain_->addTab(Tr("Record Devices"));
  MainLayout()->addWidget(tcMain_);
  // The controls of the chosen device; a tab without a device shows a note in their place.
  QVBoxLayout* devices = nullptr;
  // The call hands back the layout in `devices` and the note in lblNoDevice_; the rows below go
  // into that layout. The note starts without text because DeviceChange words it for the selected
  // tab.
  pnlDevice_ = DeviceControlsPanel(panel, MainLayout(), "pnlDevice", devices, "lblNoDevice", QString(), lblNoDevice_);
  auto* deviceRow = new QHBoxLayout();
  cbDevice_ = new QComboBox(pnlDevice_);
  cbDevice_->setObjectName(QStringLiteral("cbDevice"));
  deviceRow->addWidget(cbDevice_, 1);
  btnDeviceInfo_ = new QPushButton(Tr("Info..."), pnlDevice_);  // the endpoints tell nothing more
  btnDeviceInfo_->setObjectName(QStringLiteral("btnDeviceInfo"));
  deviceRow->addWidget(btnDeviceInfo_);
  devices->addLayout(deviceRow);

  auto* settings = new QGroupBox(Tr("Settings"), pnlDevice_);
  auto* form = new QFormLayout(settings);
  auto* modeRow = new QHBoxLayout();
  rbModeShared_ = new QRadioButton(Tr("shared"), settings);
  rbModeShared_->setObjectName(QStringLiteral("rbModeShared"));
  rbModeExclusive_ = new QRadioButton(Tr("exclusive"), settings);
  rbModeExclusive_->setObjectName(QStringLiteral("rbModeExclusive"));
  modeRow->addWidget(rbModeShared_);
  modeRow->addWidget(rbModeExclusive_);
  modeRow->addStretch(1);
  form->addRow(Tr("Mode:"), modeRow);
  edSampleRate_ = new QLineEdit(settings);
  edSampleRate_->setObjectName(QStringLiteral("edSampleRate"));
  form->addRow(Tr("Sample rate:"), edSampleRate_);
  udChannels_ = UpDownEdit(settings, "edChannels", "udChannels", 0, 64, 2);
  form->addRow(Tr("Channel count:"), WithUnit(settings, udChannels_, QString()));
  udBufferSize_ = UpDownEdit(settings, "edBufferSize", "udBufferSize", 0, 32767, 10);
  form->addRow(Tr("Buffer size:"), WithUnit(settings, udBufferSize_, Tr("ms")));
  udUpdatePeriod_ = UpDownEdit(settings, "edUpdatePeriod", "udUpdatePeriod", 0, 32767, 100);
  form->addRow(Tr("Update period:"), WithUnit(settings, udUpdatePeriod_, Tr("ms (0 = default)")));
  devices->addWidget(settings);
  auto* options = new QGroupBox(Tr("Options"), pnlDevice_);
  auto* optionsLayout = new QVBoxLayout(options);
  clbOptions_ = new QListWidget(options);
  clbOptions_->setObjectName(QStringLiteral("clbOptions"));
  // Fills the list with nothing ticked. The itemChanged handler is not connected yet, so this
  // writes to no entry.
  TGUIEnumSet<TWASAPIOption>::ToCheckListBox(clbOptions_, {});
  optionsLayout->addWidget(clbOptions_);
  devices->addWidget(options, 1);
  pnlPeakmeter_ =
      new TDeviceMeterPanel(pnlDevice_, Instance(), QStringLiteral("pnlPeakmeter"),
                            Tr("Peakmeter is only available when the device is active."));
  devices->addWidget(pnlPeakmeter_);


  // Signals are connected only once the controls exist. Adding the first tab already made the tab
  // bar emit currentChanged, and TabChange at that point would have used cbDevice_ before it was
  // set.
  connect(tcMain_, &QTabBar::currentChanged, this, [this] { TabChange(); });
  connect(cbDevice_, &QComboBox::currentIndexChanged, this, [this] { DeviceChange(); });
  // The radio buttons use clicked, not toggled: setChecked in DeviceChange then does not start
  // ApplyMode halfway through filling the page, and DeviceChange calls it once itself at the end.
  connect(rbModeShared_, &QRadioButton::clicked, this, [this] { ApplyMode(); });
  connect(rbModeExclusive_, &QRadioButton::clicked, this, [this] { ApplyMode(); });
  // The edits write through whenever their text changes, also when the page sets it.
  connect(edSampleRate_, &QLineEdit::textChanged, this, [this](const QString& text) {
    int value = 0;
    // Text that does not convert to a number, such as an edit being retyped, leaves the last rate
    // in the entry instead of storing 0.
    if (TWASAPIDeviceSettings* entry = Current(); entry && TryStrToInt(text, value))
      entry->SampleRate = value;
  });
  // QSpinBox sends valueChanged only when the number really changes. If two endpoints both have 2
  // channels, switching between them does not get here, which is why ApplyMode also stores the
  // count itself.
  connect(udChannels_, &QSpinBox::valueChanged, this, [this](int value) {
    if (TWASAPIDeviceSettings* entry = Current()) entry->Channels = value;
  });
  connect(udBufferSize_, &QSpinBox::valueChanged, this, [this](int value) {
    if (TWASAPIDeviceSettings* entry = Current()) entry->BufferSize = value;
  });
  connect(udUpdatePeriod_, &QSpinBox::valueChanged, this, [this](int value) {
    if (TWASAPIDeviceSettings* entry = Current()) entry->UpdatePeriod = value;
  });
  connect(clbOptions_, &QListWidget::itemChanged, this, [this] {
    // The flag matters because itemChanged arrives for single rows. Reading the list in the middle
    // of a fill would store a mix of the new endpoint's ticks and the rows not yet updated.
    if (TWASAPIDeviceSettings* entry = Current(); entry && !fFillingOptions)
      entry->Options = TGUIEnumSet<TWASAPIOption>::FromCheckListBox(clbOptions_);
  });

  // The module may be absent. Both lists then stay empty and the page shows its note instead of
  // the controls.
  fModule = GetModule<IBassAudioModule>(Instance(), false);
  std::vector<Ref<IBassWASAPIPhysicalDevice>> playback, record;
  if (fModule) {
    for (int i = 0; i < fModule->GetWASAPIPhysicalPlaybackDeviceCount(); ++i)
      playback.push_back(fModule->GetWASAPIPhysicalPlaybackDevice(i));
    for (int i = 0; i < fModule->GetWASAPIPhysicalRecordDeviceCount(); ++i)
      record.push_back(fModule->GetWASAPIPhysicalRecordDevice(i));
  }
  // Comes last because it fills the controls, and the rate and channel edits pass their values on
  // through the handlers connected above.
  LoadDevices(playback, record);
}

// Replaces the copies of both categories, so edits not yet passed on by Save are lost. The devices
// must not be null, since each one is queried here at once. The tab stays as it is, but the
// selection returns to the first endpoint of that tab.
void TBassWASAPIConfigPageForm::LoadDevices(
    const std::vector<Ref<IBassWASAPIPhysicalDevice>>& playback,
    const std::vector<Ref<IBassWASAPIPhysicalDevice>>& record) {
  for (auto [category, devices] :
       {std::pair{dcPlayback, &playback}, std::pair{dcRecord, &record}}) {
    // Pointers obtained from Current() before this point are invalid afterwards, because they
    // point into these vectors.
    fSettings[category].clear();
    for (const Ref<IBassWASAPIPhysicalDevice>& device : *devices) {
      TWASAPIDeviceSettings entry;
      entry.Mode = device->GetMode();
      entry.SampleRate = device->GetSampleRate();
      entry.Channels = device->GetChannels();
      entry.BufferSize = device->GetBufferSize();
      entry.UpdatePeriod = device->GetUpdatePeriod();
      entry.Options = device->GetOptions();
      // The entry keeps the endpoint itself next to the copied values, so Save knows where to
      // deliver them and ApplyMode can ask for the shared format.
      entry.Device = device;
      fSettings[category].push_back(entry);
    }
  }
  TabChange();
}

// Returns a pointer into the vector of the current category, or null when nothing is selected. The
// upper bound counts as much as the -1 check: index 3 left over from one tab must not reach into
// another tab with 2 entries. Callers fetch the pointer anew instead of storing it.
TBassWASAPIConfigPageForm::TWASAPIDeviceSettings* TBassWASAPIConfigPageForm::Current() {
  TWASAPIDeviceSettingsArray& entries = fSettings[fCurrentDeviceCategory];
  return fCurrentIndex >= 0 && fCurrentIndex < int(entries.size()) ? &entries[size_t(fCurrentIndex)]
                                                                   : nullptr;
}

void TBassWASAPIConfigPageForm::TabChange() {
  // The tab order must match TDeviceCategory: tab 0 is dcPlayback, tab 1 is dcRecord. A tab bar
  // without a current tab reports -1, which max turns into playback.
  fCurrentDeviceCategory = TDeviceCategory(std::max(0, tcMain_->currentIndex()));
  {
    // Clearing and refilling would otherwise emit currentIndexChanged along the way and run
    // DeviceChange on a half-built list. The explicit call after this block does the work once.
    const QSignalBlocker blocker(cbDevice_);
    cbDevice_->clear();
    for (const TWASAPIDeviceSettings& entry : fSettings[fCurrentDeviceCategory])
      cbDevice_->addItem(entry.Device->GetDeviceName());
    cbDevice_->setCurrentIndex(cbDevice_->count() > 0 ? 0 : -1);
  }
  DeviceChange();
}

void TBassWASAPIConfigPageForm::DeviceChange() {
  // The index is set before any control changes. The setters below trigger the write-through
  // handlers, and with the old index those would put this endpoint's values into the previously
  // selected entry.
  fCurrentIndex = cbDevice_->currentIndex();
  TWASAPIDeviceSettings* entry = Current();
  // This enables the rate and channel edits regardless of mode; ApplyMode, called on both ways
  // out, turns them off again unless the mode is exclusive.
  for (QWidget* control : std::initializer_list<QWidget*>{
           btnDeviceInfo_, rbModeShared_, rbModeExclusive_, edSampleRate_, udChannels_,
           udBufferSize_, udUpdatePeriod_, clbOptions_})
    control->setEnabled(entry != nullptr);
  const bool any = !fSettings[fCurrentDeviceCategory].empty();
  lblNoDevice_->setText(fCurrentDeviceCategory == dcRecord
                            ? Tr("No ALSA hardware input was found (no sound card offers a capture "
                                 "device to this program).")
                            : Tr("No ALSA hardware output was found (no sound card offers a playback "
                                 "device to this program)."));
  ShowDeviceControls(pnlDevice_, lblNoDevice_, any);
  if (!entry) {
    // Detaches the meter from the endpoint shown before. ApplyMode then finds no entry, disables
    // the two format edits and returns.
    pnlPeakmeter_->SetLevelInfo(nullptr);
    ApplyMode();
    return;
  }
  (entry->Mode == wmExclusive ? rbModeExclusive_ : rbModeShared_)->setChecked(true);
  // The handlers write these values straight back into the same entry, so no guard is needed here,
  // unlike for the option list.
  udBufferSize_->setValue(entry->BufferSize);
  udUpdatePeriod_->setValue(entry->UpdatePeriod);
  fFillingOptions = true;
  TGUIEnumSet<TWASAPIOption>::ToCheckListBox(clbOptions_, entry->Options);
  fFillingOptions = false;
  Ref<ILevelInfo> level;
  // The meter follows the direction of the tab. If the endpoint does not offer the matching access
  // interface, `level` stays null and the meter gets no source.
  if (fCurrentDeviceCategory == dcRecord) {
    if (auto access = std::dynamic_pointer_cast<IRecordDeviceAccess>(entry->Device))
      level = access->GetRecordLevelInfo(0);
  } else if (auto access = std::dynamic_pointer_cast<IPlaybackDeviceAccess>(entry->Device)) {
    level = access->GetPlaybackLevelInfo(0);
  }
  pnlPeakmeter_->SetLevelInfo(level);
  ApplyMode();
}

// Takes the mode from the radio buttons into the entry and shows the matching format. Example: an
// entry is exclusive at 96000 and the endpoint's shared rate is 48000. Clicking shared stores
// 48000 in the entry; clicking exclusive again reads that entry and so starts at 48000, not at
// 96000.
void TBassWASAPIConfigPageForm::ApplyMode() {
  TWASAPIDeviceSettings* entry = Current();
  const bool exclusive = entry && rbModeExclusive_->isChecked();
  edSampleRate_->setEnabled(exclusive);
  udChannels_->setEnabled(exclusive);
  if (!entry) return;
  // Shared mode shows the endpoint's own format, and the entry takes it over (the edits write
  // through), so that exclusive mode chosen later starts from it.
  entry->Mode = exclusive ? wmExclusive : wmShared;
  const int rate = exclusive ? entry->SampleRate : entry->Device->GetSharedSampleRate();
  const int channels = exclusive ? entry->Channels : entry->Device->GetSharedChannels();
  edSampleRate_->setText(QString::number(rate));
  udChannels_->setValue(channels);
  // The write-through of an edit whose text did not change.
  entry->SampleRate = rate;
  // Read back from the spin box rather than from `channels`, so a count outside the box's range is
  // stored as the limited number the user sees.
  entry->Channels = udChannels_->value();
}

// Covers both categories, so edits made on the tab that is now hidden are applied as well.
void TBassWASAPIConfigPageForm::Save() {
  TBaseConfigPageForm::Save();
  for (const TWASAPIDeviceSettingsArray& entries : fSettings)
    for (const TWASAPIDeviceSettings& entry : entries) {
      entry.Device->SetMode(entry.Mode);
      entry.Device->SetSampleRate(entry.SampleRate);
      entry.Device->SetChannels(entry.Channels);
      entry.Device->SetBufferSize(entry.BufferSize);
      entry.Device->SetUpdatePeriod(entry.UpdatePeriod);
      entry.Device->SetOptions(entry.Options);
    }
}

void TBassWASAPIConfigPageForm::SavePermanently() {
  TBaseConfigPageForm::SavePermanently();
  IConfiguration* config = Config();
  if (!config) return;
  for (const TWASAPIDeviceSettingsArray& entries : fSettings)
    for (const TWASAPIDeviceSettings& entry : entries) {
      const Ref<IBassWASAPIPhysicalDevice>& device = entry.Device;
      const QString section = device->GetConfigSectionName();
      // The mode decides which keys exist. With 96000 stored from an earlier exclusive setup, a
      // change to shared must delete SampleRate and Channels, or the old numbers would remain in
      // the section beside Mode=Shared.
      if (device->GetMode() == wmExclusive) {
        config->WriteString(ccBASS, section, QStringLiteral("Mode"), QStringLiteral("Exclusive"));
        config->WriteInteger(ccBASS, section, QStringLiteral("SampleRate"),
                             device->GetSampleRate());
        config->WriteInteger(ccBASS, section, QStringLiteral("Channels"), device->GetChannels());
      } else {
        // The next start takes the endpoint's own format.
        config->WriteString(ccBASS, section, QStringLiteral("Mode"), QStringLiteral("Shared"));
        config->DeleteKey(ccBASS, section, QStringLiteral("SampleRate"));
        config->DeleteKey(ccBASS, section, QStringLiteral("Channels"));
      }
      config->WriteInteger(ccBASS, section, QStringLiteral("BufferSize"), device->GetBufferSize());
      config->WriteInteger(ccBASS, section, QStringLiteral("UpdatePeriod"),
                           device->GetUpdatePeriod());
      TEnumSet<TWASAPIOptions>::ToConfig(*config, ccBASS, section, device->GetOptions());
    }
}

void RegisterWASAPIConfigPage(const Ref<IInstanceData>& instance) {
  FactoryOf(instance).RegisterClass(IID_IConfigPageAdapter,
                                    CreateConfigPageAdapter<TBassWASAPIConfigPageForm>(), 138);
}

}  // namespace velora
