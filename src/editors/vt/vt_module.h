// The voice-tracking module ("VT"): what the voice-track recorder needs beyond one window. It
// keeps the recorder options, the folder and format of saved voice tracks, the effect chain
// applied to every recording and the progress-bar options of the recorder's players (all in
// category "VoiceTracking"), counts the open recorders ("VT_START" when the first opens,
// "VT_STOP" when the last closes, to its observers and as a broadcast), declares the four audio
// nodes of voice tracking, offers the page "Voice Tracking" and lists the recorder's commands.
// A remote command "NOVT <command>" runs <command> only while no recorder is open.
#pragma once

#include <QStringList>

#include "application/module.h"
#include "editors/vt/vt_options.h"
#include "gui/progress_bar_drawing.h"

namespace velora {

class IBassFileEncoderSettings;
class IFileEncoderSettings;

VELORA_ENUM(TVTOption, "vto", (vtoShowTitle, vtoAdjustPlayerVolume, vtoAutoFadeOutPlayerA, vtoCartwall),
            ("Show artist and title of item A and B", "Adjust player volume", "Auto fadeout player A at Fade Out",
             "Use cartwall (requires VTCartwall module)"))
using TVTOptionSet = TSet<TVTOption>;
inline constexpr TVTOptionSet kDefaultVTOptions{vtoShowTitle, vtoAdjustPlayerVolume, vtoCartwall};
// The recorder shows the first four progress-bar options only.
inline constexpr TProgressBarOptions kVTProgressBarOptionFilter{pboEnabled, pboRamp, pboSplit, pboNearestRamp};
inline constexpr TProgressBarOptions kDefaultVTProgressBarOptions{pboEnabled, pboRamp, pboSplit};

inline const QString kVTCategory = QStringLiteral("VoiceTracking");
inline constexpr int kDefaultVTPreroll = 10;

// The four flags of a snapshot as a set, and back.
TVTOptionSet VTOptionSet(const TVTOptions& options);
void ApplyVTOptionSet(TVTOptions& options, TVTOptionSet set);

// The recorder's commands in the order the command list shows them.
QStringList VTCommandList();

class IVTModule : public virtual IModule {
 public:
  static constexpr const char* IID = "{9C4B2E71-3A58-4D06-B1F7-6E2D8A0C5B93}";
  // A snapshot: the flags, the preroll (read now from "Recorder"/"Preroll"), the output folder
  // and the effect chain object.
  virtual TVTOptions GetOptions() = 0;
  // Stores the four flags; a change is announced at the end of the update.
  virtual void SetOptions(const TVTOptions& iOptions) = 0;
  virtual QString GetOutputFolder() = 0;
  virtual void SetOutputFolder(const QString& iFolder) = 0;
  // The settings object itself; callers change it in place.
  virtual Ref<IBassFileEncoderSettings> GetFileEncoderSettings() = 0;
  virtual TProgressBarOptions GetProgressBarOptions() = 0;
  virtual void SetProgressBarOptions(TProgressBarOptions iOptions) = 0;
  // The chain object itself.
  virtual Ref<IBassFileDSPPluginList> GetDefaultEffects() = 0;
  // A recorder window opened / closed.
  virtual void VTStarted() = 0;
  virtual void VTStopped() = 0;
  virtual bool IsStarted() = 0;
};

// Change flags of the module.
inline constexpr uint32_t cdVTOptions = 0x1;
inline constexpr uint32_t cdVTProgressBarOptions = 0x2;

class TVTModule : public TModule, public virtual IVTModule {
 public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  // Registers the classes, reads category "VoiceTracking", adds the device nodes and starts
  // listening to remote commands.
  void Initialize() override;
  void Finalize() override;
  Ref<IStrings> GetCommandList() override;

  TVTOptions GetOptions() override;
  void SetOptions(const TVTOptions& iOptions) override;
  QString GetOutputFolder() override;
  void SetOutputFolder(const QString& iFolder) override;
  Ref<IBassFileEncoderSettings> GetFileEncoderSettings() override;
  TProgressBarOptions GetProgressBarOptions() override;
  void SetProgressBarOptions(TProgressBarOptions iOptions) override;
  Ref<IBassFileDSPPluginList> GetDefaultEffects() override;
  void VTStarted() override;
  void VTStopped() override;
  bool IsStarted() override;

 protected:
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override { return NewDefaultQueue(); }
  void HandleMessage(const Ref<IBaseMessage>& message) override;

 private:
  int fVTCount = 0;
  TVTOptionSet fOptions = kDefaultVTOptions;
  QString fOutputFolder;
  Ref<IBassFileEncoderSettings> fFileEncoderSettings;
  TProgressBarOptions fProgressBarOptions = kDefaultVTProgressBarOptions;
  Ref<IBassFileDSPPluginList> fDefaultEffects;
  bool fObservingRemotes = false;
};

// The instance's voice-tracking module; nullptr when it is not loaded.
Ref<IVTModule> FindVTModule(const Ref<IInstanceData>& iInstance);
// The same for callers that cannot work without it: EMessage when it is not loaded.
Ref<IVTModule> RequireVTModule(const Ref<IInstanceData>& iInstance);

}  // namespace velora
