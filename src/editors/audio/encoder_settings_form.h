// The dialog that edits one set of file encoder settings ("Configure Output File Format"): the
// format, then the bit rate, stereo mode, extra encoder options and file extension, the bit rate
// and options offered only where the chosen format's encoder takes them.
#pragma once

#include "gui/config_form.h"

class QComboBox;
class QLineEdit;
class QLabel;

namespace velora {

class TBassFileEncoderSettingsConfigForm : public TBaseConfigForm {
 public:
  TBassFileEncoderSettingsConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data);
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;

 private:
  // Bit rate for the lossy formats; options for those and the custom command.
  void FormatChanged();

  QComboBox* cbAudioFormat_;
  QComboBox* cbBitrate_;
  QComboBox* cbMode_;
  QLineEdit* edEncoderOptions_;
  QLineEdit* edFileExtension_;
  QLabel* lblBitrate_;
  QLabel* lblEncoderOptions_;
};

// Registers the audio engine's dialogs with the factory (the GUI side of the audio module): the
// encoder settings, the built-in DSP plug-ins and the "Audio Settings" pages.
void RegisterAudioEngineForms(const Ref<IInstanceData>& instance);

}  // namespace velora
