// The page "Audio Settings\ASIO": the JACK server's device (docs/audiolib.md). Per device the
// sample rate, the buffer length in samples and the options (among them whether the device is
// ignored), and which output and input channels the program offers: stereo pairs ticked in a
// list, or channel groups typed as a group text ("1,2;5,6"). Peak meters show the outputs and
// inputs while the device runs. The page edits copies; Save applies them to the devices and
// SavePermanently writes what the devices then hold. JACK has no control panel: "Config..." stays
// hidden.
#pragma once

#include <QStringList>
#include <vector>

#include "engine/bass_audio_module.h"
#include "engine/devices/jack_device.h"
#include "gui/config_page_form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace velora {

class TDeviceMeterPanel;

class TBassASIOConfigPageForm : public TBaseConfigPageForm {
 public:
  TBassASIOConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();

  void Save() override;
  void SavePermanently() override;
  // "Info...": the server's name, port counts and period.
  void DeviceInfoClick();

  struct TASIOConfig {
    bool IsIgnored = false;
    TBassASIODeviceOptions Options;
    int Samplerate = 0;
    int BufferSize = 0;
    QStringList OutputChannelNames;
    QString OutputChannelGroups;
    QStringList InputChannelNames;
    QString InputChannelGroups;
    Ref<IBassASIOPhysicalDevice> Device;
  };
  const std::vector<TASIOConfig>& Configs() const { return fConfig; }

 private:
  // One direction's controls: the pair list, the two mode buttons and the manual edit.
  struct TChannelControls {
    QRadioButton* rbStereo = nullptr;
    QRadioButton* rbManual = nullptr;
    QListWidget* clbChannels = nullptr;
    QLineEdit* edGroups = nullptr;
    TDeviceMeterPanel* pnlMeter = nullptr;
  };
  QWidget* CreateChannelTab(QWidget* parent, TChannelControls& controls, const QString& prefix,
                            const QString& stereoCaption, const QString& manualCaption,
                            const QString& meterName);
  TASIOConfig* Current();
  void DeviceChange();
  void ShowChannels(TChannelControls& controls, const QStringList& names, const QString& groups);
  // The group text of the ticked pairs: "" all, "-" none.
  QString GroupsOfTickedPairs(const TChannelControls& controls) const;
  void ChannelsClickCheck(TChannelControls& controls, QString TASIOConfig::*groups);
  void ChannelGroupsChange(TChannelControls& controls, QString TASIOConfig::*groups);

  Ref<IBassAudioModule> fModule;
  std::vector<TASIOConfig> fConfig;
  bool fUpdating = false;
  QLabel* lblVersion_;
  QLabel* lblIgnored_;
  QWidget* pnlDevice_;
  QLabel* lblNoDevice_;
  QComboBox* cbDevice_;
  QPushButton* btnDeviceInfo_;
  QPushButton* btnControlPanel_;
  QLineEdit* edDeviceSampleRate_;
  QSpinBox* udDeviceBufferSize_;
  QListWidget* clbDeviceOptions_;
  TChannelControls fOutputs, fInputs;
};

// Registers the page (priority 137).
void RegisterASIOConfigPage(const Ref<IInstanceData>& instance);

}  // namespace velora
