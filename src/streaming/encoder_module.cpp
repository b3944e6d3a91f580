/*
 * Makes the streaming mixer available to the rest of an instance. The module class announces the
 * actions, connection kinds and script plugins, and initialization declares the device slots the
 * mixer uses. Only an instance with the audio part then gets the mixer itself, whose inputs are
 * registered as playback devices and whose master signals as record devices. The mixer must exist
 * before its devices are registered, and they are removed before it is released.
 */
#include "streaming/encoder_module.h"
#include "streaming/encoder_script_plugin.h"

#include "application/audio_device_config.h"
#include "application/device_lists.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "engine/mixer_playback_device.h"
#include "engine/record_device.h"
#include "framework/translate.h"
#include "framework/strings.h"
#include "streaming/aircheck_connection.h"
#include "streaming/encoder_actions.h"
#include "streaming/internal_server_connection.h"
#include "streaming/local_audio_connection.h"
#include "streaming/shoutcast_connection.h"
#include "streaming/streaming_encoder.h"

namespace velora {

namespace {
// Every device registered here carries this class, and Finalize deletes by it; a device added
// under another class would stay in the list after the module is gone.
const QString kDeviceClass = QStringLiteral("Encoder");
}

const TClassInfo& TEncoderModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEncoderModule>(
      {ClassIDAttribute(QStringLiteral("Encoder")), ClassDescriptionAttribute(QStringLiteral("Streaming encoder"))});
  return info;
}

// Each class is listed under the identifier of the interface it is offered for. The table is built
// once, on the first call, so a new action or connection kind has to be added here to be offered
// by this module.
const TModuleClass& TEncoderModule::ModuleClass() {
  const QString connection = QString::fromLatin1(IEncoderConnection::IID);
  const QString action = QString::fromLatin1(IAction::IID);
  static const TModuleClass cls =
      TModuleClass::Declare<TEncoderModule>({ProvidesClassAttribute<TEncoderConnectAction>(action, 0),
                                             ProvidesClassAttribute<TEncoderDisconnectAction>(action, 0),
                                             ProvidesClassAttribute<TEncoderSwitchInputAction>(action, 0),
                                             ProvidesClassAttribute<TEncoderLocalOutputEnableAction>(action, 0),
                                             ProvidesClassAttribute<TEncoderLocalOutputDisableAction>(action, 0),
                                             ProvidesClassAttribute<TAircheckEncoderConnection>(connection, 0),
                                             ProvidesClassAttribute<TInternalServerEncoderConnection>(connection, 0),
                                             ProvidesClassAttribute<TLocalAudioEncoderConnection>(connection, 0),
                                             ProvidesClassAttribute<TShoutcastEncoderConnection>(connection, 0),
                                             ProvidesClassAttribute<TIcecastEncoderConnection>(connection, 0),
                                             ProvidesClassAttribute<TEncoderScriptPlugin>(QString::fromLatin1(IScriptPlugin::IID), 0),
                                             ProvidesClassAttribute<TEncoderNotificationScriptPlugin>(
                                                 QString::fromLatin1(INotificationScriptPlugin::IID), 0)});
  return cls;
}

void TEncoderModule::DeclareDeviceSlots() {
  Ref<IAudioDeviceConfig> config = Supports<IInstanceServices>(GetInstance())->GetDeviceConfig();
  // Each slot has its own try block, so one that exists already does not keep the following ones
  // from being declared. New slots start on the no-audio device.
  auto declare = [&](TAudioDeviceType type, const QString& id, const QString& path, const char* filter) {
    try {
      config->AddNode(type, 3, id, kNoAudioDeviceID, Tr("Encoder") + QStringLiteral("\\") + path,
                      QString::fromLatin1(filter), false, false);
    } catch (const EListError&) {
      // Declared already.
    }
  };
  declare(adtPlayback, QStringLiteral("Encoder"), Tr("Playback device"), IBassMixerPlaybackDevice::IID);
  for (TEncoderInput input : {TEncoderInput::eiMic, TEncoderInput::eiLine, TEncoderInput::eiAux})
    declare(adtRecording, FillS(QStringLiteral("Encoder_%s"), {EncoderInputKey(input)}),
            Tr(EncoderInputCaption(input).toLatin1().constData()), IBassRecordDevice::IID);
}

// Needs fEncoder, since the channel and region counts come from it. With 2 channels and 3 regions,
// each of the three inputs gets one device of 6 channels at offset 0, then a device of 2 channels
// at offset 2 for region 1 and another at offset 4 for region 2.
void TEncoderModule::RegisterDevices() {
  const Ref<IInstanceServices> services = Supports<IInstanceServices>(GetInstance());
  const int channels = fEncoder->GetEffectiveChannelCount();
  const int regions = fEncoder->GetEffectiveRegionCount();
  const Ref<IStrings> regionNames = services->GetEffectiveRegionNames(true);
  // With a single region the device name carries no suffix, as there is nothing to tell apart.
  const QString allRegions = regions > 1 ? QStringLiteral(" - ") + Tr("all regions") : QString();
  struct Input {
    QString id, name;
  } const inputs[] = {{QStringLiteral("Encoder"), Tr("Encoder")},
                      {QStringLiteral("Encoder_Secondary"), Tr("Encoder") + QStringLiteral(" - ") + Tr("Secondary Input")},
                      {QStringLiteral("Encoder_HighPriority"),
                       Tr("Encoder") + QStringLiteral(" - ") + Tr("High Priority Input")}};
  const Ref<IBassMixerProvider> provider = fEncoder;
  for (int sub = 0; sub < 3; ++sub) {
    const Input& input = inputs[sub];
    services->GetPlaybackDevices()->Add(CreateObject<TBassMixerPlaybackDevice>(
        GetInstance(), provider, sub, 0, channels * regions, regions, kDeviceClass, input.id, input.name + allRegions,
        QString()));
    // Counting starts at 1, so region 0 gets no device of its own, and with one region the loop
    // adds nothing.
    for (int r = 1; r < regions; ++r)
      services->GetPlaybackDevices()->Add(CreateObject<TBassMixerPlaybackDevice>(
          GetInstance(), provider, sub, channels * r, channels, 1, kDeviceClass,
          QStringLiteral("%1_Region%2").arg(input.id).arg(r),
          input.name + QStringLiteral(" - ") + regionNames->GetItem(r), QString()));
  }
  // The record devices reach the mixer through a different interface than the playback devices,
  // and the enum value tells it which signal to deliver, before or after the DSP chain.
  const Ref<IRecordDeviceAccess> access = fEncoder;
  services->GetRecordDevices()->Add(CreateObject<TBassRecordDevice>(
      GetInstance(), access, int(TBassStreamingMixer::smMasterPreDSP), 0, channels, 1, false, kDeviceClass,
      QStringLiteral("Encoder_MasterPreDSP"), Tr("Encoder") + QStringLiteral(" - ") + Tr("Master (Pre-DSP)"), QString()));
  services->GetRecordDevices()->Add(CreateObject<TBassRecordDevice>(
      GetInstance(), access, int(TBassStreamingMixer::smMaster), 0, channels, 1, false, kDeviceClass,
      QStringLiteral("Encoder_Master"), Tr("Encoder") + QStringLiteral(" - ") + Tr("Master"), QString()));
  // Called last, once both device lists hold the new entries.
  services->GetDeviceConfig()->UpdateDevices();
}

// The slots are declared even without the audio part, so they can be configured there too. In that
// case the method returns early, fEncoder stays null and no devices appear.
void TEncoderModule::Initialize() {
  TModule::Initialize();
  DeclareDeviceSlots();
  const Ref<IInstanceServices> services = Supports<IInstanceServices>(GetInstance());
  if (!services->GetConfigParts().Contains(icpAudio)) return;
  fEncoder = CreateObject<TBassStreamingEncoder>(GetInstance());
  RegisterDevices();
}

// The devices were given the mixer as their provider or access, so they leave the lists before the
// module drops its own reference. Either list may be null by now, and without the audio part there
// is simply nothing to delete.
void TEncoderModule::Finalize() {
  const Ref<IInstanceServices> services = Supports<IInstanceServices>(GetInstance());
  if (auto list = services->GetPlaybackDevices()) list->DeleteByDeviceClass(kDeviceClass);
  if (auto list = services->GetRecordDevices()) list->DeleteByDeviceClass(kDeviceClass);
  fEncoder.reset();
  TModule::Finalize();
}

// Null in an instance without the audio part, and again after Finalize, so callers must check the
// result.
Ref<IBassStreamingEncoder> TEncoderModule::GetEncoder() { return GetLocked(fEncoder); }

// The list does not depend on the mixer, so the commands are offered even where none was created.
Ref<IStrings> TEncoderModule::GetCommandList() { return TStringsAdapter::FromList(EncoderCommandList()); }

}  // namespace velora
