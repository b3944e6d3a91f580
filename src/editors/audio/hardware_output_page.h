// The page "Audio Settings\WASAPI": the hardware outputs and the hardware and loopback inputs
// (docs/audiolib.md). Per endpoint shared or exclusive mode, the sample rate and channel count
// (exclusive mode; shared mode shows the endpoint's own), the buffer size, the update period and
// the options; a meter shows the endpoint's level while it runs. Both tabs keep their copies
// while the other is shown. Save applies the copies to the devices, SavePermanently writes what
// the devices then hold; mode, rate and channel count take effect at the next start.
#pragma once

#include <array>
#include <vector>

#include "engine/bass_audio_module.h"
#include "engine/devices/hardware_output_device.h"
#include "gui/config_page_form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabBar;

namespace velora {

class TDeviceMeterPanel;

class TBassWASAPIConfigPageForm : public TBaseConfigPageForm {
 public:
  enum TDeviceCategory { dcPlayback, dcRecord };
  struct TWASAPIDeviceSettings {
    TWASAPIMode Mode = wmShared;
    int SampleRate = 0;
    int Channels = 0;
    int BufferSize = 0;
    int UpdatePeriod = 0;
    TWASAPIOptions Options;
    Ref<IBassWASAPIPhysicalDevice> Device;
  };
  using TWASAPIDeviceSettingsArray = std::vector<TWASAPIDeviceSettings>;

  // Edits the audio module's hardware outputs and inputs.
  TBassWASAPIConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();

  // Edits these endpoints instead (the page's own start fills them from the module).
  void LoadDevices(const std::vector<Ref<IBassWASAPIPhysicalDevice>>& playback,
                   const std::vector<Ref<IBassWASAPIPhysicalDevice>>& record);
  const TWASAPIDeviceSettingsArray& Settings(TDeviceCategory category) const {
    return fSettings[category];
  }

  void Save() override;
  void SavePermanently() override;

 private:
  TWASAPIDeviceSettings* Current();
  void TabChange();
  void DeviceChange();
  void ApplyMode();

  Ref<IBassAudioModule> fModule;
  std::array<TWASAPIDeviceSettingsArray, 2> fSettings;
  TDeviceCategory fCurrentDeviceCategory = dcPlayback;
  int fCurrentIndex = -1;
  bool fFillingOptions = false;
  QTabBar* tcMain_;
  QWidget* pnlDevice_;
  QLabel* lblNoDevice_;
  QComboBox* cbDevice_;
  QPushButton* btnDeviceInfo_;
  QRadioButton* rbModeShared_;
  QRadioButton* rbModeExclusive_;
  QLineEdit* edSampleRate_;
  QSpinBox* udChannels_;
  QSpinBox* udBufferSize_;
  QSpinBox* udUpdatePeriod_;
  QListWidget* clbOptions_;
  TDeviceMeterPanel* pnlPeakmeter_;
};

// Registers the page (priority 138).
void RegisterWASAPIConfigPage(const Ref<IInstanceData>& instance);

}  // namespace velora
