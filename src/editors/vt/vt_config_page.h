// The page "Voice Tracking": where saved voice tracks go and in which format, the recorder's
// options, the progress-bar options of its players, and the effect chain applied to every
// recording. A runtime page: it edits the running voice-tracking module (the chain in place) and
// writes category "VoiceTracking" when the host saves permanently.
#pragma once

#include "editors/vt/vt_module.h"
#include "gui/config_page_form.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;

namespace velora {

class IBassFileEncoderSettings;
class IVTModule;
class TConfigObjectListConfigPageForm;

class TVTConfigPageForm : public TBaseConfigPageForm {
 public:
  // EMessage when the voice-tracking module is not loaded.
  TVTConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();

  void Save() override;
  void SavePermanently() override;
  void RevertSave() override;

  QTabWidget* Pages() const { return pcPages_; }
  QLineEdit* OutputFolderEdit() const { return edOutputFolder_; }
  QLabel* FileFormatLabel() const { return lblFileFormat_; }
  QListWidget* OptionsList() const { return clbOptions_; }
  QListWidget* ProgressBarOptionsList() const { return clbProgressBarOptions_; }
  TConfigObjectListConfigPageForm* EffectsPage() const { return fEffectsPage; }
  // The page's own copy of the format, assigned to the module on Save.
  const Ref<IBassFileEncoderSettings>& FileEncoderSettings() const { return fFileEncoderSettings; }

  // The "..." buttons.
  void BrowseFolderClick();
  void ChangeFormatClick();

 private:
  Ref<IVTModule> fModule;
  Ref<IBassFileEncoderSettings> fFileEncoderSettings;
  // What Save replaced, for RevertSave.
  struct TSaved {
    bool Valid = false;
    QString Folder;
    Ref<IConfigValues> Format;
    TVTOptions Options;
    TProgressBarOptions ProgressBar;
  } fBeforeSave;

  QTabWidget* pcPages_;
  QLineEdit* edOutputFolder_;
  QLabel* lblFileFormat_;
  QListWidget* clbOptions_;
  QListWidget* clbProgressBarOptions_;
  TConfigObjectListConfigPageForm* fEffectsPage;
};

}  // namespace velora
