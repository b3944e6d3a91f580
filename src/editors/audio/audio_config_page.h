// The configuration page "Audio Settings\General": the audio library's buffers and timeouts, the
// engine's options, the default recording pre-buffer and file format, and the versions of the
// libraries the engine uses. Save applies the values to the running engine; SavePermanently writes
// what the library and the module now hold.
#pragma once

#include <vector>

#include "engine/bass_audio_module.h"
#include "gui/config_page_form.h"

class QLineEdit;
class QListWidget;
class QSpinBox;

namespace velora {

class TBassAudioConfigPageForm : public TBaseConfigPageForm {
 public:
  TBassAudioConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();

  void Save() override;
  void SavePermanently() override;
  // "...": the default recording format in its dialog (on a working copy until Save).
  void FileFormatClick();

  // The Info tab's library lines: name and version (major, minor, release, build).
  struct TLibraryVersion {
    QString Name;
    int Version[4] = {0, 0, 0, 0};
  };
  static std::vector<TLibraryVersion> LibraryVersions();

 private:
  Ref<IBassAudioModule> fModule;
  Ref<TBassFileEncoderSettings> fDefaultFileEncoderSettings;
  std::vector<QSpinBox*> fValues;  // in the order of the settings table
  QListWidget* clbOptions_;
  QLineEdit* edFileFormat_;
  QListWidget* lbInfo_;
};

// Registers the page (priority 140) with the audio engine's other dialogs.
void RegisterAudioConfigPage(const Ref<IInstanceData>& instance);

}  // namespace velora
