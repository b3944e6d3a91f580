// The aircheck recorder: a screen object that records one of eight dedicated inputs
// ("Aircheck_Input1" .. "8") into an encoded file. A file is opened paused, recording starts and
// pauses at will, and closing finishes the file. The input plays into a mixer of the recorder's
// own, which the no-audio output pulls in real time (no sound card needed) and on which the file
// encoder sits, so pausing the encoder leaves a gap-free file. Driven by its toolbar, by text
// commands after its Remote ID, and by four actions that send those commands; the hidden module
// "AircheckRecorder" declares the inputs and registers the window, the actions and their dialogs.
#pragma once

#include <memory>

#include "application/module.h"
#include "editors/actions/action_config_forms.h"
#include "engine/encoder/file_encoder_settings.h"
#include "framework/enum_helpers.h"
#include "gui/tool_window.h"
#include "model/action.h"

class QLabel;
class QLineEdit;
class QTimer;

namespace velora::audio {
class Encoder;
class Mixer;
}  // namespace velora::audio

namespace velora {

class IAudioSource;
class IBassMixer;
class TALButtonToolbarController;
class TPeakmeter;

VELORA_ENUM(TAircheckState, "as", (asNotInitialized, asPaused, asActive), ("No file", "Paused", "Recording"))
VELORA_ENUM(TAircheckRecorderToolbarButton, "artb", (artbRecord, artbPause, artbOpen, artbClose),
            ("Record", "Pause", "Open", "Close"))

inline constexpr int kAircheckInputCount = 8;
// The device node of input `number` (1 .. 8).
QString AircheckInputNode(int number);

class TAircheckRecorderToolWindowForm : public TBaseToolWindowForm {
 public:
  TAircheckRecorderToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                                  const TClassInfo& info = ClassInfo());
  ~TAircheckRecorderToolWindowForm() override;
  static const TClassInfo& ClassInfo();

  int GetCapabilities() const override { return TBaseToolWindowForm::GetCapabilities() | twcapRemote; }
  TBaseToolWindowConfigForm* GetConfigForm(QWidget* owner) override;
  Ref<IConfigValues> GetConfig() const override;
  void SetConfig(const Ref<IConfigValues>& config) override;

  // Opens `filename` (placeholders filled in for the instance's corrected time) paused; only
  // without an open file. Failures leave no file open and pass on to the caller.
  void SetupMixerAndRecording(const QString& filename);
  // Asks for the file in a save dialog, then opens it; only without an open file.
  void SetupMixerAndRecordingInteractive();
  void StartRecording();
  void PauseRecording();
  // Pauses first while recording; then finishes the file.
  void CloseRecording();

  TAircheckState State() const { return fState; }
  int InputNumber() const { return fInputNumber; }
  void SetInputNumber(int value);
  QString DefaultFolder() const { return fDefaultFolder; }
  void SetDefaultFolder(const QString& value) { fDefaultFolder = value; }
  QString FilenameFormat() const { return fFilenameFormat; }
  void SetFilenameFormat(const QString& value) { fFilenameFormat = value; }
  const Ref<IBassFileEncoderSettings>& EncoderSettings() const { return fEncoderSettings; }
  QString CurrentFilename() const { return fCurrentFilename; }
  // Seconds of input the encoder has taken (0 without a file).
  double RecordedSeconds() const;
  // The file panel's text: "(<recorded time>) <file name>", empty without a file.
  QString DisplayText() const;

  TALButtonToolbarController* Toolbar() const { return fToolbar.get(); }
  TPeakmeter* Meter() const { return fMeter; }
  QLabel* FilePanel() const { return pnlFile_; }
  // Sets the buttons' enables and active marks for the state, and the file panel.
  void UpdateToolbar();
  void UpdateDisplay();

 protected:
  void DoExecuteCommand(const QString& command) override;

 private:
  void ToolbarClick(int button);
  void ReleaseRecording();
  QString ExpandedName(const QString& pattern) const;

  int fInputNumber = 1;
  Ref<IBassFileEncoderSettings> fEncoderSettings;
  QString fDefaultFolder;
  QString fFilenameFormat = QStringLiteral("%Y%M%D-%h%m%s");
  Ref<IBassMixer> fNoAudioMixer;
  std::shared_ptr<audio::Mixer> fMixerChannel;
  Ref<IBassMixer> fMixerInterface;
  Ref<IAudioSource> fRecordSource;
  std::shared_ptr<audio::Encoder> fEncoder;
  int64_t fEncoderBytesPerSecond = 0;
  TAircheckState fState = asNotInitialized;
  QString fCurrentFilename, fCurrentFilenameOnly;

  std::unique_ptr<TALButtonToolbarController> fToolbar;
  TPeakmeter* fMeter;
  QLabel* pnlFile_;
  QTimer* timDisplay_;
};

class TAircheckRecorderToolWindowConfigForm : public TBaseToolWindowConfigForm {
 public:
  TAircheckRecorderToolWindowConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                        void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  const Ref<IBassFileEncoderSettings>& Settings() const { return fSettings; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  void ChangeFormatClick();
  void BrowseFolderClick();

  Ref<IBassFileEncoderSettings> fSettings;  // a copy, assigned on OK
  QLabel* lblFormat_;
  QComboBox* cbInput_;
  QLineEdit* edFolder_;
  QLineEdit* edFilenameFormat_;
};

// --- actions ---------------------------------------------------------------------------------

class IAircheckRecorderAction : public virtual IAction {
 public:
  static constexpr const char* IID = "{7D2E4B19-C6A3-4F80-9B5E-2A1C8D3F6E47}";
  virtual QString GetRemoteID() = 0;
  virtual void SetRemoteID(const QString& value) = 0;
};

// Sends the Remote ID followed by the kind's command word to every screen object.
class TBaseAircheckRecorderAction : public TBaseAction, public virtual IAircheckRecorderAction {
 public:
  using TBaseAction::TBaseAction;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetRemoteID() override { return GetLocked(fRemoteID); }
  void SetRemoteID(const QString& value) override { SetLocked(fRemoteID, value); }

 protected:
  virtual QString CommandWord() const = 0;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;

 private:
  QString fRemoteID;  // the field table gives it its default, "AIRCHECK"
};

#define VELORA_AIRCHECK_ACTION(Class)                                                      \
  class Class final : public TBaseAircheckRecorderAction {                                 \
   public:                                                                                 \
    using TBaseAircheckRecorderAction::TBaseAircheckRecorderAction;                        \
    static const TClassInfo& ClassInfo();                                                  \
    const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }               \
    static const TPersistentClass& PersistentClass();                                      \
    const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); } \
                                                                                           \
   protected:                                                                              \
    QString CommandWord() const override;                                                  \
  };
VELORA_AIRCHECK_ACTION(TAircheckRecorderOpenAction)
VELORA_AIRCHECK_ACTION(TAircheckRecorderResumeAction)
VELORA_AIRCHECK_ACTION(TAircheckRecorderPauseAction)
VELORA_AIRCHECK_ACTION(TAircheckRecorderCloseAction)
#undef VELORA_AIRCHECK_ACTION

class TBaseAircheckRecorderActionConfigForm : public TActionTabConfigForm {
 public:
  TBaseAircheckRecorderActionConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                        void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
};

// --- module ----------------------------------------------------------------------------------

class TAircheckRecorderModule : public TModule {
 public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  // Declares the eight inputs, then registers the classes.
  void Initialize() override;
};

}  // namespace velora
