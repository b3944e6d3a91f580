/*
 * Keeps the settings for voice tracking, announces when voice tracking begins and ends, and passes
 * on remote commands meant for the time in between. Initialize loads the settings from the
 * configuration, declares the audio device nodes and subscribes to the remote controller; Finalize
 * ends the subscription. The setters change only the running module, and TVTConfigPageForm writes
 * the configuration. The encoder settings and the effect chain are handed out as shared objects,
 * so they can be changed without a setter.
 */
#include "editors/vt/vt_module.h"
#include "editors/vt/vt_script_plugin.h"

#include "application/audio_device_config.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/remote_controller.h"
#include "editors/vt/vt_config_page.h"
#include "editors/vt/vt_main_window.h"
#include "engine/dsp/dsp_plugin.h"
#include "engine/encoder/file_encoder_settings.h"
#include "engine/mixer_playback_device.h"
#include "engine/record_device.h"
#include "framework/message.h"
#include "framework/paths.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "gui/core_config_pages.h"

namespace velora {

namespace {

// These names, apart from Recorder, are repeated as literals in
// TVTConfigPageForm::SavePermanently; a change on one side alone would keep saved settings from
// being found again.
const QString kRecorderSection = QStringLiteral("Recorder");
const QString kOptionsSection = QStringLiteral("Options");
const QString kOutputSection = QStringLiteral("Output");
const QString kProgressBarSection = QStringLiteral("ProgressBar");
const QString kEffectPrefix = QStringLiteral("DefaultEffect");
// Commands with this prefix act only while nobody is voice-tracking.
const QString kNoVTPrefix = QStringLiteral("NOVT ");

// Gives null when the instance is null or offers no services, so the callers test the result
// before using it.
IInstanceServices* ServicesOf(const Ref<IInstanceData>& instance) {
  return dynamic_cast<IInstanceServices*>(instance.get());
}

}  // namespace

// This function and ApplyVTOptionSet have to list the same flags: an option missing from either
// would be lost between the struct, the set and the configuration. Preroll, the folder and the
// effect chain are not flags and are left out.
TVTOptionSet VTOptionSet(const TVTOptions& options) {
  TVTOptionSet set;
  if (options.ShowTitle) set.Include(vtoShowTitle);
  if (options.AdjustPlayerVolume) set.Include(vtoAdjustPlayerVolume);
  if (options.AutoFadeOutPlayerA) set.Include(vtoAutoFadeOutPlayerA);
  if (options.Cartwall) set.Include(vtoCartwall);
  return set;
}

void ApplyVTOptionSet(TVTOptions& options, TVTOptionSet set) {
  options.ShowTitle = set.Contains(vtoShowTitle);
  options.AdjustPlayerVolume = set.Contains(vtoAdjustPlayerVolume);
  options.AutoFadeOutPlayerA = set.Contains(vtoAutoFadeOutPlayerA);
  options.Cartwall = set.Contains(vtoCartwall);
}

QStringList VTCommandList() {
  return {QStringLiteral("VT PLAYER A START"), QStringLiteral("VT PLAYER A FADEOUT"),
          QStringLiteral("VT PLAYER A STOP"),  QStringLiteral("VT PLAYER A VOLUME"),
          QStringLiteral("VT PLAYER B START"), QStringLiteral("VT PLAYER B FADEOUT"),
          QStringLiteral("VT PLAYER B STOP"),  QStringLiteral("VT PLAYER B VOLUME"),
          QStringLiteral("VT RECORD START"),   QStringLiteral("VT RECORD STOP"),
          QStringLiteral("VT RECORD CANCEL"),  QStringLiteral("VT OPEN"),
          QStringLiteral("VT SAVE"),           QStringLiteral("VT CANCEL"),
          QStringLiteral("VT EDIT")};
}

const TClassInfo& TVTModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TVTModule>(
      {ClassIDAttribute(QStringLiteral("VT")), ClassDescriptionAttribute(QStringLiteral("Voice Tracking"))});
  return info;
}

const TModuleClass& TVTModule::ModuleClass() {
  static const TModuleClass cls = TModuleClass::Declare<TVTModule>(
      {ProvidesClassAttribute<TVTNotificationScriptPlugin>(QString::fromLatin1(INotificationScriptPlugin::IID), 0),
       ConfigPageAttribute<TVTConfigPageForm>(80),
       ProvidesMainWindowAttribute(QStringLiteral("vt"), TVTMainWindow::WindowClass(), 0)});
  return cls;
}

// Also works without a configuration: the format is then linear, the folder is the default one and
// the options keep their initial values.
void TVTModule::Initialize() {
  TModule::Initialize();
  IInstanceServices* services = ServicesOf(GetInstance());
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  const QString root = services ? services->GetRootFolder() : QString();
  // The encoder's own module registers no settings class with the factory: the recorder's format
  // is the file encoder's settings object, as the other recorders keep it.
  auto settings = CreateObject<TBassFileEncoderSettings>(GetInstance());
  Ref<IBassFileDSPPluginList> effects = CreateObject<TBassFileDSPPluginList>(GetInstance());
  {
    TUpdateScope update(*this);
    fFileEncoderSettings = settings;
    fDefaultEffects = effects;
    QString folder = QStringLiteral("$DATAFOLDER\\VoiceTracks");
    if (config) {
      Ref<IConfigValues> output = config->ReadSectionValues(kVTCategory, kOutputSection);
      settings->SetConfig(output);
      // Reading the values gives a missing format the encoder's own default (MP3), so the
      // preference for uncompressed voice tracks holds where no format was chosen.
      if (!output || output->IndexOfName(QStringLiteral("AudioFormat")) < 0) settings->PreferLinear();
      fOptions = TEnumSet<TVTOptionSet>::FromConfig(*config, kVTCategory, kOptionsSection, kDefaultVTOptions);
      folder = config->ReadString(kVTCategory, kOutputSection, QStringLiteral("Folder"), folder);
      fProgressBarOptions = TEnumSet<TProgressBarOptions>::FromConfigFiltered(
          *config, kVTCategory, kProgressBarSection, kDefaultVTProgressBarOptions, {}, {},
          kVTProgressBarOptionFilter);
      effects->SetConfig(config->ReadMultiSectionValues(kVTCategory, kEffectPrefix));
    } else {
      settings->PreferLinear();
    }
    // The member holds the expanded path; the placeholder belongs to the configuration, and
    // SavePermanently goes back to it through CollapseDataFolder.
    fOutputFolder = ExpandDataFolder(root, folder);
  }

  if (Ref<IAudioDeviceConfig> devices = services ? services->GetDeviceConfig() : nullptr) {
    struct TNode {
      TAudioDeviceType Type;
      int Priority;
      QString ID;
      const char* Caption;
      const char* Filter;
      bool Regions;
    };
    // The microphone's ID appears twice, once as a recording node and once as a playback node,
    // since its monitor is an output.
    const TNode nodes[] = {
        {adtPlayback, 7, kVTPlayerANode, "Player A", IPlaybackDevice::IID, true},
        {adtPlayback, 7, kVTPlayerBNode, "Player B", IPlaybackDevice::IID, true},
        {adtRecording, 9, kVTMicNode, "Mic Input", IBassRecordDevice::IID, false},
        {adtPlayback, 9, kVTMicNode, "Mic Monitor", IBassMixerPlaybackDevice::IID, false},
    };
    for (const TNode& node : nodes) {
      // The try stands inside the loop so that a node declared earlier does not keep the remaining
      // ones from being added.
      try {
        devices->AddNode(node.Type, node.Priority, node.ID, kDefaultDeviceNode,
                         Tr("Voice Tracking") + QStringLiteral("\\") + Tr(node.Caption),
                         QString::fromLatin1(node.Filter), node.Regions, node.Regions);
      } catch (const EListError&) {
        // Declared already.
      }
    }
  }

  // Observing needs the module's message queue, as remote commands arrive through HandleMessage.
  // The flag tells Finalize that there is an observer to remove.
  if (Ref<IRemoteController> remotes = services ? services->GetRemoteController() : nullptr;
      remotes && GetMessageQueue()) {
    remotes->AddObserver(GetMessageHandle());
    fObservingRemotes = true;
  }
}

// Undoes only what Initialize did; with the flag cleared, a second call does nothing.
void TVTModule::Finalize() {
  if (!fObservingRemotes) return;
  fObservingRemotes = false;
  IInstanceServices* services = ServicesOf(GetInstance());
  if (Ref<IRemoteController> remotes = services ? services->GetRemoteController() : nullptr)
    remotes->RemoveObserver(GetMessageHandle());
}

Ref<IStrings> TVTModule::GetCommandList() { return TStringsAdapter::FromList(VTCommandList()); }

// Preroll is read from the configuration on each call, before the read scope opens, so a changed
// value counts at the next call. The other values are read in one scope and so belong together.
// EffectChain is the module's own list, not a copy.
TVTOptions TVTModule::GetOptions() {
  TVTOptions options;
  IInstanceServices* services = ServicesOf(GetInstance());
  if (Ref<IConfiguration> config = services ? services->GetConfig() : nullptr)
    options.Preroll = config->ReadInteger(kVTCategory, kRecorderSection, QStringLiteral("Preroll"), kDefaultVTPreroll);
  TReadScope read(*this);
  ApplyVTOptionSet(options, fOptions);
  options.OutputFolder = fOutputFolder;
  options.EffectChain = fDefaultEffects;
  return options;
}

// Takes only the four flags; a different Preroll, OutputFolder or EffectChain in iOptions is
// ignored.
void TVTModule::SetOptions(const TVTOptions& iOptions) { SetLocked(fOptions, VTOptionSet(iOptions), cdVTOptions); }

QString TVTModule::GetOutputFolder() { return GetLocked(fOutputFolder); }

void TVTModule::SetOutputFolder(const QString& iFolder) { SetLocked(fOutputFolder, iFolder); }

Ref<IBassFileEncoderSettings> TVTModule::GetFileEncoderSettings() { return GetLocked(fFileEncoderSettings); }

TProgressBarOptions TVTModule::GetProgressBarOptions() { return GetLocked(fProgressBarOptions); }

void TVTModule::SetProgressBarOptions(TProgressBarOptions iOptions) {
  // Intersecting with the filter drops options outside it, whatever the caller passes.
  SetLocked(fProgressBarOptions, iOptions * kVTProgressBarOptionFilter, cdVTProgressBarOptions);
}

Ref<IBassFileDSPPluginList> TVTModule::GetDefaultEffects() { return GetLocked(fDefaultEffects); }

// Only the first of several open recorders is announced: with two, the count runs 0, 1, 2, 1, 0,
// and VT_START goes out at the first step, VT_STOP at the last. Each call needs its VTStopped, or
// the count stays above 0 and NOVT commands remain blocked.
void TVTModule::VTStarted() {
  TUpdateScope update(*this);
  if (fVTCount++ == 0) PostChangeMessage(QStringLiteral("VT_START"));
}

void TVTModule::VTStopped() {
  TUpdateScope update(*this);
  if (fVTCount <= 0) return;  // a close without its open changes nothing
  if (fVTCount-- == 1) PostChangeMessage(QStringLiteral("VT_STOP"));
}

bool TVTModule::IsStarted() { return GetLocked(fVTCount) > 0; }

// "NOVT PLAYER STOP" is executed as "PLAYER STOP" while no recorder is open. While one is open the
// command is dropped, not kept for later. The prefix includes its space, and its case matters.
void TVTModule::HandleMessage(const Ref<IBaseMessage>& message) {
  TModule::HandleMessage(message);
  if (IsDeleting() || message->GetMessageType() != QStringLiteral("EXECUTE") || message->GetDataCount() == 0) return;
  const QString command = message->GetData(0).toString();
  if (!command.startsWith(kNoVTPrefix) || fVTCount > 0) return;
  IInstanceServices* services = ServicesOf(GetInstance());
  if (Ref<IRemoteController> remotes = services ? services->GetRemoteController() : nullptr)
    remotes->ExecuteCommand(command.mid(kNoVTPrefix.size()));
}

// Finds the module by the interface it implements, not by its class, and returns the first match.
// Null means that there is no such module or no services; code that cannot go on without it calls
// RequireVTModule.
Ref<IVTModule> FindVTModule(const Ref<IInstanceData>& iInstance) {
  IInstanceServices* services = ServicesOf(iInstance);
  IModuleList* modules = services ? services->GetModules() : nullptr;
  for (int i = 0; modules && i < modules->GetCount(); ++i)
    if (auto module = std::dynamic_pointer_cast<IVTModule>(modules->GetItem(i))) return module;
  return nullptr;
}

Ref<IVTModule> RequireVTModule(const Ref<IInstanceData>& iInstance) {
  if (Ref<IVTModule> module = FindVTModule(iInstance)) return module;
  throw EMessage(QStringLiteral("The voice-tracking module is not loaded."));
}

}  // namespace velora
