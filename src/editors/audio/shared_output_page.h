// The page "Audio Settings\DirectSound": the shared outputs and inputs (the system's shared sound
// devices, docs/audiolib.md). Per output the sample rate, the two buffer sizes, the mixing mode
// and the options; per input the sample rate and the options. A live meter shows the selected
// output while it runs in software mixing (direct access has no mix to meter) and the selected
// input while it records; "Info..." shows what the sound card says of itself. The page edits
// copies; Save applies them to the devices and SavePermanently writes what the devices then hold.
#pragma once

#include <vector>

#include "engine/bass_audio_module.h"
#include "engine/devices/shared_input_device.h"
#include "engine/devices/shared_output_device.h"
#include "gui/config_page_form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace velora {

class TDeviceMeterPanel;

class TBassNativeConfigPageForm : public TBaseConfigPageForm {
 public:
  TBassNativeConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();

  void Save() override;
  void SavePermanently() override;
  // "Info...": the selected output's capabilities, with the card open meanwhile.
  void PlaybackDeviceInfoClick();

  struct TPlaybackDeviceInfo {
    TBassNativePlaybackDeviceMode Mode = bndmHardwareMixing;
    TBassNativePlaybackDeviceOptions Options;
    int Samplerate = 0;
    int BufferSize = 0;
    int MixerBufferSize = 0;
    Ref<IBassNativePhysicalPlaybackDevice> Device;
  };
  struct TRecordDeviceInfo {
    int Samplerate = 0;
    TBassNativeRecordDeviceOptions Options;
    Ref<TBassNativeRecordDevice> Device;
  };
  // Indexed like the module's outputs, from 1 (entry 0 stays empty).
  const std::vector<TPlaybackDeviceInfo>& PlaybackDeviceInfo() const { return fPlaybackDeviceInfo; }
  const std::vector<TRecordDeviceInfo>& RecordDeviceInfo() const { return fRecordDeviceInfo; }

 private:
  TPlaybackDeviceInfo* CurrentPlayback();
  TRecordDeviceInfo* CurrentRecord();
  void PlaybackDeviceChange();
  void RecordDeviceChange();

  Ref<IBassAudioModule> fModule;
  std::vector<TPlaybackDeviceInfo> fPlaybackDeviceInfo;
  std::vector<TRecordDeviceInfo> fRecordDeviceInfo;
  bool fUpdating = false;
  QWidget* pnlPlaybackDevice_;
  QLabel* lblNoPlaybackDevice_;
  QWidget* pnlRecordDevice_;
  QLabel* lblNoRecordDevice_;
  QComboBox* cbPlaybackDevice_;
  QPushButton* btnPlaybackDeviceInfo_;
  QLineEdit* edPlaybackDeviceSampleRate_;
  QSpinBox* udPlaybackDeviceBufferSize_;
  QSpinBox* udPlaybackDeviceMixerBufferSize_;
  QComboBox* cbMode_;
  QListWidget* clbPlaybackDeviceOptions_;
  TDeviceMeterPanel* pnlPlaybackPeakmeter_;
  QComboBox* cbRecordDevice_;
  QLineEdit* edRecordDeviceSampleRate_;
  QListWidget* clbRecordDeviceOptions_;
  TDeviceMeterPanel* pnlRecordPeakmeter_;
};

// Registers the page (priority 139).
void RegisterNativeConfigPage(const Ref<IInstanceData>& instance);

}  // namespace velora
