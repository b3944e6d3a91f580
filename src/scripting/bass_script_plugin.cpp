/*
 * Makes the audio engine's interfaces and types available to scripts. When a plug-in is created
 * for a script, it registers the native entries and then hands the script two declaration units,
 * each built once and shared by later scripts. The entries tie the interface and method names of
 * the declaration text to C++ member functions, so text and table have to be changed together.
 */
#include "scripting/bass_script_plugin.h"

#include "engine/bass_audio_module.h"
#include "engine/bass_mixer.h"
#include "engine/devices/jack_device.h"
#include "engine/devices/shared_input_device.h"
#include "engine/devices/shared_output_device.h"
#include "engine/dsp/dsp_plugin.h"
#include "engine/encoder/file_encoder.h"
#include "engine/mixer_playback_device.h"
#include "engine/no_audio_device.h"
#include "engine/record_device.h"
#include "engine/stream_data.h"
#include "framework/class_attributes.h"
#include "scripting/api_binding.h"
#include "scripting/api_unit_texts.h"
#include "scripting/api_units.h"

namespace velora::scripting {

// ParseModuleUnit records the unit, its text and its messages on every call, so the static is what
// keeps them from being listed twice. The text is parsed over the shared API's units, which are
// therefore parsed by this call if they were not before.
std::shared_ptr<const script::Unit> TPSImport_BassInterfaces::Get() {
  static const auto unit = ParseModuleUnit("TPSImport_BassInterfaces", kBassInterfacesText);
  return unit;
}

std::shared_ptr<const script::Unit> TPSImport_BassTypes::Get() {
  // No further units are passed, so these declarations can build on the shared types unit but not
  // on the engine's interfaces. A declaration that needs one of those would have to name that unit
  // in the third argument.
  static const auto unit = BuildModuleTypesUnit("TPSImport_BassTypes", kBassTypesText);
  return unit;
}

const TClassInfo& TBassAudioScriptPlugin::ClassInfo() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid for callers that hold on to it.
  static const TClassInfo info = TClassInfo::Make<TBassAudioScriptPlugin>(
      {ClassIDAttribute(QStringLiteral("BassAudioScriptPlugin")), ClassDescriptionAttribute(QStringLiteral("Audio engine script API"))});
  return info;
}

// Runs for each script the plug-in is created for, while the work behind it is shared. The native
// entries are registered before the script receives the declarations that refer to them. A unit
// that came back null is left out and the other is still added, so a failed text shows in
// SharedApiUnitMessages and not as an error here.
void TBassAudioScriptPlugin::OnCreate(const Ref<IScript>& iScript) {
  RegisterBassApiTables();
  if (auto unit = TPSImport_BassInterfaces::Get()) iScript->AddPSPlugin(unit);
  if (auto unit = TPSImport_BassTypes::Get()) iScript->AddPSPlugin(unit);
}

void RegisterBassApiTables() {
  // The result is dropped on purpose: the call puts the unit where DeclaredGuid looks for
  // interface GUIDs and its text where DeclaredMethods looks for headers, before the entries are
  // handed over. Both see only modules that have been parsed.
  TPSImport_BassInterfaces::Get();
  TApiTables::Get().Extend("BassAudio", [] {
    // Each interface is announced with its C++ type and its script name. Eight of them, such as
    // IBassNativeRecordDevice and IBassFileEncoder, have no method entries below.
    BindInterface<IBassMixer>("IBassMixer");
    BindInterface<IBassMixerProvider>("IBassMixerProvider");
    BindInterface<IPlaybackDeviceAccess>("IPlaybackDeviceAccess");
    BindInterface<IRecordDeviceAccess>("IRecordDeviceAccess");
    BindInterface<IBassNativePhysicalPlaybackDevice>("IBassNativePhysicalPlaybackDevice");
    BindInterface<IBassNativeDirectPlaybackDevice>("IBassNativeDirectPlaybackDevice");
    BindInterface<IBassNativeRecordDevice>("IBassNativeRecordDevice");
    BindInterface<IBassMixerPlaybackDevice>("IBassMixerPlaybackDevice");
    BindInterface<IBassAudioModule>("IBassAudioModule");
    BindInterface<IBassStreamData>("IBassStreamData");
    BindInterface<IBassHTTPStreamData>("IBassHTTPStreamData");
    BindInterface<IBassDSPPlugin>("IBassDSPPlugin");
    BindInterface<IBassDSPPluginList>("IBassDSPPluginList");
    BindInterface<IBassStreamDSPPlugin>("IBassStreamDSPPlugin");
    BindInterface<IBassStreamDSPPluginList>("IBassStreamDSPPluginList");
    BindInterface<IBassFileDSPPlugin>("IBassFileDSPPlugin");
    BindInterface<IBassFileDSPPluginList>("IBassFileDSPPluginList");
    BindInterface<IParameterizedDSPPlugin>("IParameterizedDSPPlugin");
    BindInterface<IBassFileEncoder>("IBassFileEncoder");
    BindInterface<IBassRecordDevice>("IBassRecordDevice");

    // The compiler checks the member pointer but not the two strings. A method renamed in the
    // declaration text still builds here under its old name, so the string has to follow by hand.
    Bind("IBassMixer", "GetChannel", &IBassMixer::GetChannel);
    Bind("IBassMixer", "GetChannelCount", &IBassMixer::GetChannelCount);
    Bind("IBassMixer", "GetSamplerate", &IBassMixer::GetSamplerate);
    Bind("IBassMixer", "GetRegionCount", &IBassMixer::GetRegionCount);
    Bind("IBassMixer", "SourceAdded", &IBassMixer::SourceAdded);
    Bind("IBassMixer", "SourceRemoved", &IBassMixer::SourceRemoved);
    Bind("IBassMixerProvider", "GetMixer", &IBassMixerProvider::GetMixer);
    Bind("IBassMixerProvider", "IsMixerMuted", &IBassMixerProvider::IsMixerMuted);
    Bind("IPlaybackDeviceAccess", "AcquirePlaybackDevice", &IPlaybackDeviceAccess::AcquirePlaybackDevice);
    Bind("IPlaybackDeviceAccess", "ReleasePlaybackDevice", &IPlaybackDeviceAccess::ReleasePlaybackDevice);
    Bind("IPlaybackDeviceAccess", "GetPlaybackLevelInfo", &IPlaybackDeviceAccess::GetPlaybackLevelInfo);
    Bind("IRecordDeviceAccess", "AcquireRecordDevice", &IRecordDeviceAccess::AcquireRecordDevice);
    Bind("IRecordDeviceAccess", "ReleaseRecordDevice", &IRecordDeviceAccess::ReleaseRecordDevice);
    Bind("IRecordDeviceAccess", "GetRecordLevelInfo", &IRecordDeviceAccess::GetRecordLevelInfo);
    // The same method name can stand under several interfaces, as GetMixer does here and for
    // IBassMixerProvider, because each entry names its interface too.
    Bind("IBassMixerPlaybackDevice", "GetMixer", &IBassMixerPlaybackDevice::GetMixer);
    Bind("IBassAudioModule", "GetOptions", &IBassAudioModule::GetOptions);
    Bind("IBassAudioModule", "SetOptions", &IBassAudioModule::SetOptions);
    Bind("IBassAudioModule", "GetDefaultRecordingPrebufferLength", &IBassAudioModule::GetDefaultRecordingPrebufferLength);
    Bind("IBassAudioModule", "SetDefaultRecordingPrebufferLength", &IBassAudioModule::SetDefaultRecordingPrebufferLength);
    Bind("IBassAudioModule", "GetPlaybackDeviceCount", &IBassAudioModule::GetPlaybackDeviceCount);
    Bind("IBassAudioModule", "GetPlaybackDevice", &IBassAudioModule::GetPlaybackDevice);
    Bind("IBassAudioModule", "GetRecordDeviceCount", &IBassAudioModule::GetRecordDeviceCount);
    Bind("IBassAudioModule", "GetRecordDevice", &IBassAudioModule::GetRecordDevice);
    Bind("IBassAudioModule", "GetPlugins", &IBassAudioModule::GetPlugins);
    Bind("IBassAudioModule", "GetCreateFlags", &IBassAudioModule::GetCreateFlags);
    Bind("IBassAudioModule", "GetDefaultFileEncoderSettings", &IBassAudioModule::GetDefaultFileEncoderSettings);
    Bind("IBassAudioModule", "GetWASAPIPhysicalPlaybackDeviceCount", &IBassAudioModule::GetWASAPIPhysicalPlaybackDeviceCount);
    Bind("IBassAudioModule", "GetWASAPIPhysicalRecordDeviceCount", &IBassAudioModule::GetWASAPIPhysicalRecordDeviceCount);
    Bind("IBassAudioModule", "GetASIODeviceCount", &IBassAudioModule::GetASIODeviceCount);
    Bind("IBassAudioModule", "GetASIODevice", &IBassAudioModule::GetASIODevice);
    Bind("IBassStreamData", "GetDescription", &IBassStreamData::GetDescription);
    Bind("IBassStreamData", "GetClientStream", &IBassStreamData::GetClientStream);
    Bind("IBassStreamData", "FreeClientStream", &IBassStreamData::FreeClientStream);
    Bind("IBassStreamData", "HasDynamicTitle", &IBassStreamData::HasDynamicTitle);
    Bind("IBassStreamData", "GetDynamicTitle", &IBassStreamData::GetDynamicTitle);
    Bind("IBassHTTPStreamData", "GetURL", &IBassHTTPStreamData::GetURL);
    Bind("IBassDSPPlugin", "GetCapabilities", &IBassDSPPlugin::GetCapabilities);
    Bind("IBassDSPPlugin", "Attach", &IBassDSPPlugin::Attach);
    Bind("IBassDSPPlugin", "Detach", &IBassDSPPlugin::Detach);
    Bind("IBassDSPPlugin", "GetLevelBefore", &IBassDSPPlugin::GetLevelBefore);
    Bind("IBassDSPPlugin", "GetLevelAfter", &IBassDSPPlugin::GetLevelAfter);
    Bind("IBassDSPPluginList", "Attach", &IBassDSPPluginList::Attach);
    Bind("IBassDSPPluginList", "Detach", &IBassDSPPluginList::Detach);
    Bind("IBassDSPPluginList", "GetLevelBefore", &IBassDSPPluginList::GetLevelBefore);
    Bind("IBassDSPPluginList", "GetLevelAfter", &IBassDSPPluginList::GetLevelAfter);
    // Here the script's name differs from the C++ one: a script calls GetItem and reaches
    // GetPlugin. Using the C++ name in the string would leave the script's GetItem without this
    // entry.
    Bind("IBassDSPPluginList", "GetItem", &IBassDSPPluginList::GetPlugin);
    Bind("IParameterizedDSPPlugin", "GetParameter", &IParameterizedDSPPlugin::GetParameter);
    Bind("IParameterizedDSPPlugin", "SetParameter", &IParameterizedDSPPlugin::SetParameter);
    // The engine's record devices are the system's only ones: the operations the script unit
    // declares on IRecordDevice are theirs.
    Bind("IRecordDevice", "Acquire", &IBassRecordDevice::Acquire);
    // As with Acquire, the string names the general interface while the pointer belongs to the
    // engine's class. An object of another class behind IRecordDevice would not fit these four
    // entries, so a second kind of record device would need them bound differently.
    Bind("IRecordDevice", "Release", &IBassRecordDevice::Release);
    Bind("IRecordDevice", "GetSamplerate", &IBassRecordDevice::GetSamplerate);
    Bind("IRecordDevice", "GetChannelCount", &IBassRecordDevice::GetChannelCount);
    // From here the script name and the C++ class agree again: the client stream calls are entries
    // of the engine's own interface, not of IRecordDevice.
    Bind("IBassRecordDevice", "CreateClientStream", &IBassRecordDevice::CreateClientStream);
    Bind("IBassRecordDevice", "FreeClientStream", &IBassRecordDevice::FreeClientStream);
  });
}

}  // namespace velora::scripting
