/*
 * Shows the shared outputs and inputs on two tabs and keeps one record of settings per device.
 * Selecting a device loads its record into the controls; editing a control writes into the
 * selected record, and fUpdating keeps the loading from being taken for an edit. Save hands the
 * records to the devices, and SavePermanently writes to the configuration what it reads back from
 * the devices, so an edit gets there by way of Save. Output records count from 1 and input records
 * from 0, and the index steps between combo boxes, vectors and loops rest on that.
 */
#include "editors/audio/shared_output_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "editors/tools/device_meter_panel.h"
#include "engine/mixer_playback_device.h"
#include "framework/conversions.h"
#include "framework/translate.h"
#include "gui/check_list_sets.h"

namespace velora {

namespace {

// The extra initialisation flag that has the library measure an output's latency.
constexpr uint32_t BASS_DEVICE_LATENCY = 0x100;

QString YesNo(bool value) { return value ? Tr("yes") : Tr("no"); }

// A sample-rate edit: the text as a number, the value unchanged when it is none.
void ReadRate(const QString& text, int& value) {
  // Runs on each change of the text, so typing 480 over an empty field stores 4, then 48, then
  // 480. Parsing into a local keeps a failed attempt from touching the stored rate.
  int parsed = 0;
  if (TryStrToInt(text, parsed)) value = parsed;
}

// The object name lets the edit be found with findChild and addressed by style sheets.
QLineEdit* NamedEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

}  // namespace

VELORA_CONFIG_PAGE_CLASS(TBassNativeConfigPageForm, RuntimeConfigPageAttribute())

QString TBassNativeConfigPageForm::GetPath() {
  // The system's shared outputs: ALSA's "default" device, which PulseAudio or PipeWire serve.
  return Tr("Audio Settings") + QLatin1Char('\\') + Tr("Shared Outputs (ALSA/PulseAudio)");
}

// Works in a fixed order: build the controls, fill records and combo boxes from the module,
// connect the signals, load the first devices. Connecting after the filling means that adding
// entries runs none of the handlers.
TBassNativeConfigPageForm::TBassNativeConfigPageForm(QWidget* owner, Ref<IInstanceData> instance,
                                                     bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  auto* pcMain = new QTabWidget(MainPanel());
  pcMain->setObjectName(QStringLiteral("pcMain"));
  MainLayout()->addWidget(pcMain);

  // Outputs.
  auto* playback = new QWidget(pcMain);
  pcMain->addTab(playback, Tr("Playback Devices"));
  // Set by DeviceControlsPanel through a reference; the rows below go into this layout, so the
  // call must come before them.
  QVBoxLayout* playbackLayout = nullptr;
  pnlPlaybackDevice_ = DeviceControlsPanel(
      playback, new QVBoxLayout(playback), "pnlPlaybackDevice", playbackLayout, "lblNoPlaybackDevice",
      Tr("No shared output was found: neither ALSA's \"default\" device nor a PulseAudio or "
         "PipeWire server offers one to this program."),
      lblNoPlaybackDevice_);
  auto* playbackRow = new QHBoxLayout();
  cbPlaybackDevice_ = new QComboBox(playback);
  cbPlaybackDevice_->setObjectName(QStringLiteral("cbPlaybackDevice"));
  playbackRow->addWidget(cbPlaybackDevice_, 1);
  btnPlaybackDeviceInfo_ = new QPushButton(Tr("Info..."), playback);
  btnPlaybackDeviceInfo_->setObjectName(QStringLiteral("btnPlaybackDeviceInfo"));
  playbackRow->addWidget(btnPlaybackDeviceInfo_);
  playbackLayout->addLayout(playbackRow);
  auto* playbackSettings = new QGroupBox(Tr("Settings"), playback);
  auto* playbackForm = new QFormLayout(playbackSettings);
  edPlaybackDeviceSampleRate_ = NamedEdit(playbackSettings, "edPlaybackDeviceSampleRate");
  playbackForm->addRow(Tr("Sample rate:"), edPlaybackDeviceSampleRate_);
  udPlaybackDeviceBufferSize_ = UpDownEdit(playbackSettings, "edPlaybackDeviceBufferSize",
                                           "udPlaybackDeviceBufferSize", 0, 32767, 10);
  playbackForm->addRow(Tr("Hardware buffer size:"),
                       WithUnit(playbackSettings, udPlaybackDeviceBufferSize_, Tr("ms")));
  udPlaybackDeviceMixerBufferSize_ = UpDownEdit(playbackSettings, "edPlaybackDeviceMixerBufferSize",
                                                "udPlaybackDeviceMixerBufferSize", 0, 32767, 10);
  playbackForm->addRow(Tr("Mixer buffer size:"),
                       WithUnit(playbackSettings, udPlaybackDeviceMixerBufferSize_, Tr("ms")));
  // An entry's position is the numeric value of its mode: PlaybackDeviceChange selects by
  // int(Mode) and the change handler casts the index back. The captions therefore have to come in
  // enum order.
  cbMode_ = new QComboBox(playbackSettings);
  cbMode_->setObjectName(QStringLiteral("cbMode"));
  for (const QString& caption : TEnumSet<TBassNativePlaybackDeviceModes>::Captions())
    cbMode_->addItem(caption);
  playbackForm->addRow(Tr("Mode:"), cbMode_);
  playbackLayout->addWidget(playbackSettings);
  auto* playbackOptions = new QGroupBox(Tr("Options"), playback);
  auto* playbackOptionsLayout = new QVBoxLayout(playbackOptions);
  clbPlaybackDeviceOptions_ = new QListWidget(playbackOptions);
  clbPlaybackDeviceOptions_->setObjectName(QStringLiteral("clbPlaybackDeviceOptions"));
  // No device is known yet, so the list starts from the empty set; PlaybackDeviceChange fills it
  // again with the options of the selected record.
  TGUIEnumSet<TBassNativePlaybackDeviceOption>::ToCheckListBox(clbPlaybackDeviceOptions_, {});
  playbackOptionsLayout->addWidget(clbPlaybackDeviceOptions_);
  playbackLayout->addWidget(playbackOptions, 1);
  pnlPlaybackPeakmeter_ = new TDeviceMeterPanel(
      playback, Instance(), QStringLiteral("pnlPlaybackPeakmeter"),
      Tr("Peakmeter is only available when the device is active in software mixing mode."));
  playbackLayout->addWidget(pnlPlaybackPeakmeter_);

  // Inputs.
  auto* record = new QWidget(pcMain);
  pcMain->addTab(record, Tr("Record Devices"));
  QVBoxLayout* recordLayout = nullptr;
  pnlRecordDevice_ = DeviceControlsPanel(
      record, new QVBoxLayout(record), "pnlRecordDevice", recordLayout, "lblNoRecordDevice",
      Tr("No shared input was found: neither ALSA's \"default\" device nor a PulseAudio or "
         "PipeWire server offers one to this program."),
      lblNoRecordDevice_);
  auto* recordRow = new QHBoxLayout();
  cbRecordDevice_ = new QComboBox(record);
  cbRecordDevice_->setObjectName(QStringLiteral("cbRecordDevice"));
  recordRow->addWidget(cbRecordDevice_, 1);
  auto* recordInfo = new QPushButton(Tr("Info..."), record);
  recordInfo->setObjectName(QStringLiteral("btnRecordDeviceInfo"));
  recordInfo->setVisible(false);
  recordRow->addWidget(recordInfo);
  recordLayout->addLayout(recordRow);
  auto* recordSettings = new QGroupBox(Tr("Settings"), record);
  auto* recordForm = new QFormLayout(recordSettings);
  edRecordDeviceSampleRate_ = NamedEdit(recordSettings, "edRecordDeviceSampleRate");
  recordForm->addRow(Tr("Sample rate:"), edRecordDeviceSampleRate_);
  recordLayout->addWidget(recordSettings);
  auto* recordOptions = new QGroupBox(Tr("Options"), record);
  auto* recordOptionsLayout = new QVBoxLayout(recordOptions);
  clbRecordDeviceOptions_ = new QListWidget(recordOptions);
  clbRecordDeviceOptions_->setObjectName(QStringLiteral("clbRecordDeviceOptions"));
  TGUIEnumSet<TBassNativeRecordDeviceOption>::ToCheckListBox(clbRecordDeviceOptions_, {});
  recordOptionsLayout->addWidget(clbRecordDeviceOptions_);
  recordLayout->addWidget(recordOptions, 1);
  pnlRecordPeakmeter_ =
      new TDeviceMeterPanel(record, Instance(), QStringLiteral("pnlRecordPeakmeter"),
                            Tr("Peakmeter is only available when the device is active."));
  recordLayout->addWidget(pnlRecordPeakmeter_);

  // The constructor's own `instance` was moved into the base class, so the module is asked for
  // through Instance().
  fModule = GetModule<IBassAudioModule>(Instance(), false);
  // Entry 0 has a null Device, which is why the loops that use Device start at 1.
  fPlaybackDeviceInfo.resize(1);  // outputs count from 1
  // Without an audio module both counts are 0; the lists then stay empty and the calls at the end
  // disable the controls.
  const int outputs = fModule ? fModule->GetPlaybackDeviceCount() : 0;
  // Record and combo entry are added together, which ties row n of the box to record n + 1: the
  // first output is row 0 and record 1. Skipping one of the two for a device would shift the
  // devices after it.
  for (int i = 1; i <= outputs; ++i) {
    TPlaybackDeviceInfo info;
    info.Device = fModule->GetPlaybackDevice(i);
    info.Mode = info.Device->GetMode();
    info.Options = info.Device->GetOptions();
    info.Samplerate = info.Device->GetSampleRate();
    info.BufferSize = info.Device->GetBufferSize();
    info.MixerBufferSize = info.Device->GetMixerBufferSize();
    cbPlaybackDevice_->addItem(info.Device->GetDeviceName());
    fPlaybackDeviceInfo.push_back(info);
  }
  const int inputs = fModule ? fModule->GetRecordDeviceCount() : 0;
  // Inputs count from 0 in the module, the combo box and the vector alike, so no offset is needed
  // here.
  for (int j = 0; j < inputs; ++j) {
    TRecordDeviceInfo info;
    info.Device = fModule->GetRecordDevice(j);
    info.Samplerate = info.Device->GetSampleRate();
    info.Options = info.Device->GetOptions();
    cbRecordDevice_->addItem(info.Device->GetDeviceName());
    fRecordDeviceInfo.push_back(info);
  }

  connect(cbPlaybackDevice_, &QComboBox::currentIndexChanged, this,
          [this] { PlaybackDeviceChange(); });
  connect(cbRecordDevice_, &QComboBox::currentIndexChanged, this, [this] { RecordDeviceChange(); });
  connect(btnPlaybackDeviceInfo_, &QPushButton::clicked, this,
          [this] { PlaybackDeviceInfoClick(); });
  // The edit changes the record of the selected output and leaves the device alone until Save.
  // With no device selected CurrentPlayback gives null and the text is ignored.
  connect(edPlaybackDeviceSampleRate_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (TPlaybackDeviceInfo* info = CurrentPlayback(); info && !fUpdating)
      ReadRate(text, info->Samplerate);
  });
  // A spin box clamps what setValue gives it to its range. The fUpdating test keeps such a clamped
  // value out of the record, so a device value outside the range survives unless the operator
  // changes the field.
  connect(udPlaybackDeviceBufferSize_, &QSpinBox::valueChanged, this, [this](int value) {
    if (TPlaybackDeviceInfo* info = CurrentPlayback(); info && !fUpdating) info->BufferSize = value;
  });
  connect(udPlaybackDeviceMixerBufferSize_, &QSpinBox::valueChanged, this, [this](int value) {
    if (TPlaybackDeviceInfo* info = CurrentPlayback(); info && !fUpdating)
      info->MixerBufferSize = value;
  });
  // The combo box reports -1 when nothing is selected, and that must not be cast to a mode.
  connect(cbMode_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (TPlaybackDeviceInfo* info = CurrentPlayback(); info && !fUpdating && index >= 0)
      info->Mode = TBassNativePlaybackDeviceMode(index);
  });
  // The signal comes per item, and the handler reads the whole list again. While
  // PlaybackDeviceChange is still ticking the items, that reading would see a half-filled list and
  // could overwrite the record's options, hence the fUpdating test.
  connect(clbPlaybackDeviceOptions_, &QListWidget::itemChanged, this, [this] {
    if (TPlaybackDeviceInfo* info = CurrentPlayback(); info && !fUpdating)
      info->Options =
          TGUIEnumSet<TBassNativePlaybackDeviceOption>::FromCheckListBox(clbPlaybackDeviceOptions_);
  });
  connect(edRecordDeviceSampleRate_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (TRecordDeviceInfo* info = CurrentRecord(); info && !fUpdating)
      ReadRate(text, info->Samplerate);
  });
  connect(clbRecordDeviceOptions_, &QListWidget::itemChanged, this, [this] {
    if (TRecordDeviceInfo* info = CurrentRecord(); info && !fUpdating)
      info->Options =
          TGUIEnumSet<TBassNativeRecordDeviceOption>::FromCheckListBox(clbRecordDeviceOptions_);
  });

  // A combo box selects its first entry itself when one is added to an empty box. That happened
  // before the signals were connected, so no change is reported here and the two direct calls
  // below do the first loading. They also run with empty lists, to disable the controls.
  if (cbPlaybackDevice_->count() > 0) cbPlaybackDevice_->setCurrentIndex(0);
  if (cbRecordDevice_->count() > 0) cbRecordDevice_->setCurrentIndex(0);
  PlaybackDeviceChange();
  RecordDeviceChange();
}

// Turns the selected row into a record: row 0 gives record 1, and no selection (-1) gives 0, which
// is refused. The pointer stays valid because the vector does not grow after the constructor.
TBassNativeConfigPageForm::TPlaybackDeviceInfo* TBassNativeConfigPageForm::CurrentPlayback() {
  const int index = cbPlaybackDevice_->currentIndex() + 1;
  return index >= 1 && index < int(fPlaybackDeviceInfo.size()) ? &fPlaybackDeviceInfo[size_t(index)]
                                                               : nullptr;
}

// Row and record have the same index here, so no selection (-1) fails the first test and gives
// null.
TBassNativeConfigPageForm::TRecordDeviceInfo* TBassNativeConfigPageForm::CurrentRecord() {
  const int index = cbRecordDevice_->currentIndex();
  return index >= 0 && index < int(fRecordDeviceInfo.size()) ? &fRecordDeviceInfo[size_t(index)]
                                                             : nullptr;
}

// Loads the selected output's record into the controls. The settings come from the record and not
// from the device, so edits not yet saved are still there after switching to another output and
// back.
void TBassNativeConfigPageForm::PlaybackDeviceChange() {
  TPlaybackDeviceInfo* info = CurrentPlayback();
  // The element type is spelled out because the controls are pointers to different widget classes,
  // from which a plain braced list could not deduce one.
  for (QWidget* control : std::initializer_list<QWidget*>{
           btnPlaybackDeviceInfo_, edPlaybackDeviceSampleRate_, udPlaybackDeviceBufferSize_,
           udPlaybackDeviceMixerBufferSize_, cbMode_, clbPlaybackDeviceOptions_})
    control->setEnabled(info != nullptr);
  // The outputs count from 1: entry 0 is no device.
  ShowDeviceControls(pnlPlaybackDevice_, lblNoPlaybackDevice_, fPlaybackDeviceInfo.size() > 1);
  // With no record the controls keep their contents, disabled, and the meter loses its source.
  if (!info) {
    pnlPlaybackPeakmeter_->SetLevelInfo(nullptr);
    return;
  }
  // The setters below emit the same signals as an operator's edit. The flag must be cleared again
  // before returning, or later edits would no longer reach the record.
  fUpdating = true;
  edPlaybackDeviceSampleRate_->setText(QString::number(info->Samplerate));
  udPlaybackDeviceBufferSize_->setValue(info->BufferSize);
  udPlaybackDeviceMixerBufferSize_->setValue(info->MixerBufferSize);
  // Relies on the combo entries standing in enum order, as they were added in the constructor.
  cbMode_->setCurrentIndex(int(info->Mode));
  TGUIEnumSet<TBassNativePlaybackDeviceOption>::ToCheckListBox(clbPlaybackDeviceOptions_,
                                                               info->Options);
  fUpdating = false;
  // Only the shared mixer of a running output in software mixing has a level to show.
  auto access = std::dynamic_pointer_cast<IPlaybackDeviceAccess>(info->Device);
  // A device without the access interface makes the cast null, and the panel then gets the same
  // null as with no device selected.
  pnlPlaybackPeakmeter_->SetLevelInfo(access ? access->GetPlaybackLevelInfo(0) : nullptr);
}

// The input side of PlaybackDeviceChange, with the same use of fUpdating. Since inputs have no
// empty entry 0, a vector that is not empty already means there is a device, and the level comes
// from the device without a cast.
void TBassNativeConfigPageForm::RecordDeviceChange() {
  TRecordDeviceInfo* info = CurrentRecord();
  edRecordDeviceSampleRate_->setEnabled(info != nullptr);
  clbRecordDeviceOptions_->setEnabled(info != nullptr);
  ShowDeviceControls(pnlRecordDevice_, lblNoRecordDevice_, !fRecordDeviceInfo.empty());
  if (!info) {
    pnlRecordPeakmeter_->SetLevelInfo(nullptr);
    return;
  }
  fUpdating = true;
  edRecordDeviceSampleRate_->setText(QString::number(info->Samplerate));
  TGUIEnumSet<TBassNativeRecordDeviceOption>::ToCheckListBox(clbRecordDeviceOptions_,
                                                             info->Options);
  fUpdating = false;
  pnlRecordPeakmeter_->SetLevelInfo(info->Device->GetRecordLevelInfo(0));
}

// Collects what the selected output reports and shows it in a modal box. Nothing in the records
// changes.
void TBassNativeConfigPageForm::PlaybackDeviceInfoClick() {
  TPlaybackDeviceInfo* info = CurrentPlayback();
  if (!info) return;
  // Latency and card data belong to the concrete class and not to the interface the record holds;
  // for another implementation the click does nothing.
  auto device = std::dynamic_pointer_cast<TBassNativePhysicalPlaybackDevice>(info->Device);
  if (!device) return;
  // Declared outside the block so that the value outlives the locker. The locker goes at the
  // closing brace, before the dialog opens; otherwise it would be held for as long as the box is
  // on screen.
  int latency = 0;
  {
    // The card opens for the question when nothing holds it yet (an error goes to the dialog).
    Ref<IInterface> locker = info->Device->CreateLocker(BASS_DEVICE_LATENCY);
    latency = device->LatencyMs();
  }
  const audio::SoundCardInfo& card = device->CardInfo();
  // "Continuous" is derived from the two limits: 8000 to 48000 gives yes, 48000 to 48000 gives no.
  // The buffer size is rounded to the nearest millisecond, halves away from zero, so 21.5 shows as
  // 22.
  const QStringList lines{
      // Shared devices are the sound system's software layers, never the hardware itself.
      FillS(Tr("Emulated: %s"), {YesNo(true)}),
      FillS(Tr("Sound system: %s"), {QString::fromStdString(card.hostApi)}),
      FillS(Tr("Speakers: %d"), {QString::number(device->GetSpeakers())}),
      FillS(Tr("Minimum sample rate: %d"), {QString::number(card.minSampleRate)}),
      FillS(Tr("Maximum sample rate: %d"), {QString::number(card.maxSampleRate)}),
      FillS(Tr("Continuous sample rate: %s"), {YesNo(card.maxSampleRate > card.minSampleRate)}),
      FillS(Tr("Minimum recommended buffer size: %d ms"),
            {QString::number(std::lround(card.minBufferMs))}),
      FillS(Tr("Latency: %d ms"), {QString::number(latency)}),
  };
  QMessageBox box(QMessageBox::Information, windowTitle(), lines.join(QLatin1Char('\n')),
                  QMessageBox::Ok, this);
  // Must be set before exec(), which does not return until the box is closed.
  box.setObjectName(QStringLiteral("DeviceInfo"));
  box.exec();
}

// Hands over the records of all the devices, changed or not, and not just of the selected ones.
void TBassNativeConfigPageForm::Save() {
  TBaseConfigPageForm::Save();
  for (size_t i = 1; i < fPlaybackDeviceInfo.size(); ++i) {
    const TPlaybackDeviceInfo& info = fPlaybackDeviceInfo[i];
    info.Device->SetMode(info.Mode);
    info.Device->SetSampleRate(info.Samplerate);
    info.Device->SetBufferSize(info.BufferSize);
    info.Device->SetMixerBufferSize(info.MixerBufferSize);
    info.Device->SetOptions(info.Options);
  }
  for (const TRecordDeviceInfo& info : fRecordDeviceInfo) {
    info.Device->SetSampleRate(info.Samplerate);
    info.Device->SetOptions(info.Options);
  }
}

// Reads the values from the devices and not from the records. Where a device holds something else
// than the record, the device's value is what gets written.
void TBassNativeConfigPageForm::SavePermanently() {
  TBaseConfigPageForm::SavePermanently();
  IConfiguration* config = Config();
  // The scope below dereferences the module, so this test has to come first. The scope lasts until
  // the method returns and thus spans both loops.
  if (!config || !fModule) return;
  TUpdateScope scope(*fModule);
  for (size_t i = 1; i < fPlaybackDeviceInfo.size(); ++i) {
    const Ref<IBassNativePhysicalPlaybackDevice>& device = fPlaybackDeviceInfo[i].Device;
    // The section is named after the device's own index and not the loop counter: an index of 2
    // gives "Device 2".
    const QString section = QStringLiteral("Device %1").arg(device->GetDeviceIndex());
    // Stored as the enum's key text, so the entry does not depend on the mode's position in the
    // combo box.
    config->WriteString(ccBASS, section, QStringLiteral("Mode"),
                        TEnum<TBassNativePlaybackDeviceMode>::ToKey(device->GetMode()));
    config->WriteInteger(ccBASS, section, QStringLiteral("Samplerate"), device->GetSampleRate());
    config->WriteInteger(ccBASS, section, QStringLiteral("BufferSize"), device->GetBufferSize());
    config->WriteInteger(ccBASS, section, QStringLiteral("MixerBufferSize"),
                         device->GetMixerBufferSize());
    TEnumSet<TBassNativePlaybackDeviceOptions>::ToConfig(*config, ccBASS, section,
                                                         device->GetOptions());
  }
  // Each input under its own fixed number, which differs from its place in the list when a
  // device before it is missing.
  for (const TRecordDeviceInfo& info : fRecordDeviceInfo) {
    // For example, the input with number 3 writes "Record Device 3" even when it stands second in
    // the list.
    const QString section = QStringLiteral("Record Device %1").arg(info.Device->GetNumber());
    config->WriteInteger(ccBASS, section, QStringLiteral("Samplerate"),
                         info.Device->GetSampleRate());
    // The page has no control for the channel count and Save does not set it; the device's present
    // value is written.
    config->WriteInteger(ccBASS, section, QStringLiteral("Channels"), info.Device->GetChannels());
    TEnumSet<TBassNativeRecordDeviceOptions>::ToConfig(*config, ccBASS, section,
                                                       info.Device->GetOptions());
  }
}

// Makes the page available from the instance's factory under the configuration page kind.
void RegisterNativeConfigPage(const Ref<IInstanceData>& instance) {
  FactoryOf(instance).RegisterClass(IID_IConfigPageAdapter,
                                    CreateConfigPageAdapter<TBassNativeConfigPageForm>(), 139);
}

}  // namespace velora
