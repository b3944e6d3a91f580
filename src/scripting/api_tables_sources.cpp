// The native tables of the audio sources a player or source control hands out, of the file items'
// tag handlers and of the instance's playout layout. The device-array methods have no script form and are no entries; the
// handler's SetItem stays unbound: the handler keeps the item it is given without a count, so a
// script could leave it with an item that is gone.
#include "application/instance_services.h"
#include "model/audio_source.h"
#include "model/file_type_handler.h"
#include "scripting/api_binding.h"

namespace velora::scripting {

void RegisterSourceAndTagTables() {
  BindInterface<IAudioSource>("IAudioSource");
  Bind("IAudioSource", "GetItem", &IAudioSource::GetItem);
  Bind("IAudioSource", "GetRegion", &IAudioSource::GetRegion);
  Bind("IAudioSource", "SetRegion", &IAudioSource::SetRegion);
  Bind("IAudioSource", "GetCapabilities", &IAudioSource::GetCapabilities);
  Bind("IAudioSource", "GetOptions", &IAudioSource::GetOptions);
  Bind("IAudioSource", "SetOptions", &IAudioSource::SetOptions);
  Bind("IAudioSource", "GetAmplification", &IAudioSource::GetAmplification);
  Bind("IAudioSource", "SetAmplification", &IAudioSource::SetAmplification);
  Bind("IAudioSource", "GetVolume", &IAudioSource::GetVolume);
  Bind("IAudioSource", "SetVolume", &IAudioSource::SetVolume);
  Bind("IAudioSource", "GetIsPlaying", &IAudioSource::GetIsPlaying);
  Bind("IAudioSource", "Start", &IAudioSource::Start);
  Bind("IAudioSource", "Pause", &IAudioSource::Pause);
  Bind("IAudioSource", "Stop", &IAudioSource::Stop);
  Bind("IAudioSource", "FadeOut", &IAudioSource::FadeOut);
  Bind("IAudioSource", "Reset", &IAudioSource::Reset);
  Bind("IAudioSource", "SetCueData", &IAudioSource::SetCueData);
  Bind("IAudioSource", "GetDuration", &IAudioSource::GetDuration);
  Bind("IAudioSource", "GetPosition", &IAudioSource::GetPosition);
  Bind("IAudioSource", "SetPosition", &IAudioSource::SetPosition);
  Bind("IAudioSource", "GetPitch", &IAudioSource::GetPitch);
  Bind("IAudioSource", "SetPitch", &IAudioSource::SetPitch);
  Bind("IAudioSource", "GetTempo", &IAudioSource::GetTempo);
  Bind("IAudioSource", "SetTempo", &IAudioSource::SetTempo);
  Bind("IAudioSource", "SetVolumeEnvelope", &IAudioSource::SetVolumeEnvelope);
  Bind("IAudioSource", "GetDynamicTitle", &IAudioSource::GetDynamicTitle);
  Bind("IAudioSource", "IsCueable", &IAudioSource::IsCueable);
  Bind("IAudioSource", "IsGrowing", &IAudioSource::IsGrowing);
  Bind("IAudioSource", "CueModeOn", &IAudioSource::CueModeOn);
  Bind("IAudioSource", "CueModeOff", &IAudioSource::CueModeOff);

  BindInterface<IFileTypeHandler>("IFileTypeHandler");
  Bind("IFileTypeHandler", "GetCapabilities", &IFileTypeHandler::GetCapabilities);
  Bind("IFileTypeHandler", "ReadDuration", &IFileTypeHandler::ReadDuration);
  Bind("IFileTypeHandler", "ReadTags", &IFileTypeHandler::ReadTags);
  Bind("IFileTypeHandler", "WriteTags", &IFileTypeHandler::WriteTags);
  Bind("IFileTypeHandler", "ReadNativeTags", &IFileTypeHandler::ReadNativeTags);
  Bind("IFileTypeHandler", "ReadNativeTagsEx", &IFileTypeHandler::ReadNativeTagsEx);
  Bind("IFileTypeHandler", "GetTagData", &IFileTypeHandler::GetTagData);

  // The record's fields in their declared order, the players per control as an array.
  BindCode<IInstanceServices>("IInstanceData", "GetPlayoutConfig", [](IInstanceServices& services, script::NativeCall& c) {
    const TPlayoutConfig config = services.GetPlayoutConfig();
    auto* fields = new script::ArrObj;
    fields->v.push_back(script::Value::Int(config.PlaybackControlCount));
    fields->v.push_back(TApiConv<std::vector<int>>::Make(config.PlayerCount));
    fields->v.push_back(script::Value::Int(config.CartPlayerCount));
    c.Result() = script::Value::Own(fields);
  });
}

}  // namespace velora::scripting
