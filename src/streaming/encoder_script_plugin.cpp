/*
 * Publishes the streaming mixer and its connections to scripts. One script unit holds types and a
 * second holds interfaces; a table extension named "Encoder" then ties method names of those
 * interfaces to C++ member functions. The API plugin registers the extension and adds both units
 * when a script is created, and supplies the function "Encoder", a script's way in to the mixer,
 * when it is compiled. The notification plugin turns the input toggle message into a script event.
 * Calls go straight to the bound interfaces, except where a lambda converts masks or checks the
 * input first.
 */
#include "streaming/encoder_script_plugin.h"

#include "application/module.h"
#include "application/standard_actions.h"
#include "engine/dsp/dsp_plugin.h"
#include "framework/class_attributes.h"
#include "framework/message.h"
#include "scripting/api_binding.h"
#include "scripting/api_units.h"
#include "scripting/bass_script_plugin.h"
#include "streaming/aircheck_connection.h"
#include "streaming/bass_enc_connection.h"
#include "streaming/encoder_actions.h"
#include "streaming/encoder_connection.h"
#include "streaming/internal_server_connection.h"
#include "streaming/local_audio_connection.h"
#include "streaming/shoutcast_connection.h"
#include "streaming/script_unit_texts.h"

namespace velora {

using scripting::Bind;
using scripting::BindCode;
using scripting::BindInterface;

namespace {

// The streaming mixer keeps its small sets as bit masks; scripts see them as sets.
void ReturnBits(script::NativeCall& c, uint32_t bits) {
  // Bit n of the mask becomes bit n of the 256-bit set that the script converter works with: a
  // mask of 5 (binary 101) gives a set of 0 and 2.
  c.Result() = scripting::TApiConv<std::bitset<256>>::Make(std::bitset<256>(bits));
}
// The way back from ReturnBits for argument i: a set of 0 and 2 gives 1 + 4 = 5. The cast keeps
// members 0 to 31, and to_ulong throws std::overflow_error for a member that does not fit an
// unsigned long.
uint32_t Bits(script::NativeCall& c, int i) {
  return static_cast<uint32_t>(scripting::TApiConv<std::bitset<256>>::From(c, i).to_ulong());
}

// Called for each script that is created, so it has to bear repeated calls.
void RegisterEncoderApiTables() {
  // The result is dropped on purpose: the call has the interface unit built before the extension
  // that refers to its interfaces is handed over.
  TPSImport_EncoderInterfaces::Get();
  // The lambda captures nothing, so it does not depend on the plugin or script that happened to
  // register it.
  scripting::TApiTables::Get().Extend("Encoder", [] {
    // The names given here are the ones the method bindings below use as their first argument, so
    // the two must agree. Four interfaces, such as IIcecastEncoderConnection, get no method
    // bindings of their own in this table.
    BindInterface<IEncoderConnection>("IEncoderConnection");
    BindInterface<IEncoderConnectionList>("IEncoderConnectionList");
    BindInterface<IBassEncEncoderConnection>("IBassEncEncoderConnection");
    BindInterface<IBaseShoutcastEncoderConnection>("IBaseShoutcastEncoderConnection");
    BindInterface<IShoutcastEncoderConnection>("IShoutcastEncoderConnection");
    BindInterface<IIcecastEncoderConnection>("IIcecastEncoderConnection");
    BindInterface<IInternalServerEncoderConnection>("IInternalServerEncoderConnection");
    BindInterface<IAircheckEncoderConnection>("IAircheckEncoderConnection");
    BindInterface<ILocalAudioEncoderConnection>("ILocalAudioEncoderConnection");
    BindInterface<IBassStreamingEncoder>("IBassStreamingEncoder");
    BindInterface<IEncoderModule>("IEncoderModule");
    BindInterface<IEncoderSwitchInputAction>("IEncoderSwitchInputAction");

    // The member pointers dispatch virtually, so a script reaches the override of the concrete
    // connection. The compiler does not check the name strings: renaming a C++ method leaves the
    // script name as it is.
    Bind("IEncoderConnection", "GetEncoderStream", &IEncoderConnection::GetEncoderStream);
    Bind("IEncoderConnection", "SetEncoderStream", &IEncoderConnection::SetEncoderStream);
    Bind("IEncoderConnection", "GetCustomCaption", &IEncoderConnection::GetCustomCaption);
    Bind("IEncoderConnection", "SetCustomCaption", &IEncoderConnection::SetCustomCaption);
    Bind("IEncoderConnection", "GetRegions", &IEncoderConnection::GetRegions);
    Bind("IEncoderConnection", "SetRegions", &IEncoderConnection::SetRegions);
    Bind("IEncoderConnection", "GetDSPPlugins", &IEncoderConnection::GetDSPPlugins);
    Bind("IEncoderConnection", "GetState", &IEncoderConnection::GetState);
    Bind("IEncoderConnection", "GetListeners", &IEncoderConnection::GetListeners);
    Bind("IEncoderConnection", "SetStreamTitle", &IEncoderConnection::SetStreamTitle);
    Bind("IEncoderConnection", "ItemStarted", &IEncoderConnection::ItemStarted);
    Bind("IEncoderConnectionList", "GetItem", &IEncoderConnectionList::GetItem);
    Bind("IEncoderConnectionList", "GetEncoderStream", &IEncoderConnectionList::GetEncoderStream);
    Bind("IEncoderConnectionList", "SetEncoderStream", &IEncoderConnectionList::SetEncoderStream);
    Bind("IEncoderConnectionList", "SetStreamTitle", &IEncoderConnectionList::SetStreamTitle);
    Bind("IEncoderConnectionList", "ItemStarted", &IEncoderConnectionList::ItemStarted);
    // Bound by code because the C++ method returns a bit mask, which a script should see as a set.
    // A Shoutcast connection, for example, returns the bits of sfMP3 and sfCustom.
    BindCode<IBassEncEncoderConnection>("IBassEncEncoderConnection", "GetAllowedAudioFormats",
                                        [](IBassEncEncoderConnection& o, script::NativeCall& c) { ReturnBits(c, o.GetAllowedAudioFormats()); });
    // The item type filter is already a set type in C++, so it needs no mask conversion.
    Bind("IBaseShoutcastEncoderConnection", "GetIncludeItemTypes", &IBaseShoutcastEncoderConnection::GetIncludeItemTypes);
    Bind("IBaseShoutcastEncoderConnection", "SetIncludeItemTypes", &IBaseShoutcastEncoderConnection::SetIncludeItemTypes);
    Bind("IAircheckEncoderConnection", "GetDirectory", &IAircheckEncoderConnection::GetDirectory);
    Bind("IAircheckEncoderConnection", "SetDirectory", &IAircheckEncoderConnection::SetDirectory);
    Bind("IAircheckEncoderConnection", "GetFilenameFormat", &IAircheckEncoderConnection::GetFilenameFormat);
    Bind("IAircheckEncoderConnection", "SetFilenameFormat", &IAircheckEncoderConnection::SetFilenameFormat);
    Bind("IAircheckEncoderConnection", "GetSplitDuration", &IAircheckEncoderConnection::GetSplitDuration);
    Bind("IAircheckEncoderConnection", "SetSplitDuration", &IAircheckEncoderConnection::SetSplitDuration);
    Bind("IAircheckEncoderConnection", "GetEncoderSettings", &IAircheckEncoderConnection::GetEncoderSettings);
    Bind("ILocalAudioEncoderConnection", "GetPlaybackDevice", &ILocalAudioEncoderConnection::GetPlaybackDevice);
    Bind("ILocalAudioEncoderConnection", "SetPlaybackDevice", &ILocalAudioEncoderConnection::SetPlaybackDevice);
    using E = IBassStreamingEncoder;
    Bind("IBassStreamingEncoder", "GetSamplerate", &E::GetSamplerate);
    Bind("IBassStreamingEncoder", "SetSamplerate", &E::SetSamplerate);
    Bind("IBassStreamingEncoder", "GetDuckLevel", &E::GetDuckLevel);
    Bind("IBassStreamingEncoder", "SetDuckLevel", &E::SetDuckLevel);
    Bind("IBassStreamingEncoder", "GetDuckSpeed", &E::GetDuckSpeed);
    Bind("IBassStreamingEncoder", "SetDuckSpeed", &E::SetDuckSpeed);
    Bind("IBassStreamingEncoder", "GetSilenceLevel", &E::GetSilenceLevel);
    Bind("IBassStreamingEncoder", "SetSilenceLevel", &E::SetSilenceLevel);
    Bind("IBassStreamingEncoder", "GetHighPriorityFadeDuration", &E::GetHighPriorityFadeDuration);
    Bind("IBassStreamingEncoder", "SetHighPriorityFadeDuration", &E::SetHighPriorityFadeDuration);
    Bind("IBassStreamingEncoder", "GetInputEnabled", &E::GetInputEnabled);
    Bind("IBassStreamingEncoder", "SetInputEnabled", &E::SetInputEnabled);
    Bind("IBassStreamingEncoder", "GetLocalOutputEnabled", &E::GetLocalOutputEnabled);
    Bind("IBassStreamingEncoder", "SetLocalOutputEnabled", &E::SetLocalOutputEnabled);
    BindCode<E>("IBassStreamingEncoder", "GetOptions", [](E& o, script::NativeCall& c) { ReturnBits(c, o.GetOptions()); });
    // The mask is built from the script's set alone. A script that wants to change one option
    // therefore reads the set, alters it and passes the whole of it back.
    BindCode<E>("IBassStreamingEncoder", "SetOptions",
                [](E& o, script::NativeCall& c) { o.SetOptions(static_cast<TEncoderOptions>(Bits(c, 0))); });
    Bind("IBassStreamingEncoder", "GetState", &E::GetState);
    Bind("IBassStreamingEncoder", "Connect", &E::Connect);
    Bind("IBassStreamingEncoder", "Disconnect", &E::Disconnect);
    Bind("IBassStreamingEncoder", "GetConnections", &E::GetConnections);
    Bind("IBassStreamingEncoder", "GetEffectiveChannelCount", &E::GetEffectiveChannelCount);
    Bind("IBassStreamingEncoder", "GetEffectiveRegionCount", &E::GetEffectiveRegionCount);
    Bind("IBassStreamingEncoder", "GetRegionCount", &E::GetRegionCount);
    Bind("IBassStreamingEncoder", "GetMixerInterface", &E::GetMixerInterface);
    Bind("IBassStreamingEncoder", "GetMixerLevelInfo", &E::GetMixerLevelInfo);
    Bind("IBassStreamingEncoder", "GetDSPPlugins", &E::GetDSPPlugins);
    Bind("IBassStreamingEncoder", "GetInputDSPPlugins", &E::GetInputDSPPlugins);
    Bind("IBassStreamingEncoder", "GetListeners", &E::GetListeners);
    Bind("IBassStreamingEncoder", "GetSilenceDuration", &E::GetSilenceDuration);
    // Only the three mixer inputs have a meter: asking for another is an error, not a fault.
    BindCode<E>("IBassStreamingEncoder", "GetInputLevelInfo", [](E& o, script::NativeCall& c) {
      // The enum value is formed before the check but not used until the raw number has passed.
      // The || chain stops at its first true term, so IsMixerInput sees just 0 to
      // kEncoderInputCount - 1; -1 is refused by the first term.
      const auto input = static_cast<TEncoderInput>(c.Int(0));
      if (c.Int(0) < 0 || c.Int(0) >= kEncoderInputCount || !IsMixerInput(input))
        throw script::NativeError{"Range check error", "ERangeError"};
      c.ReturnObject(scripting::Wrap(o.GetInputLevelInfo(input)));
    });
    Bind("IEncoderModule", "GetEncoder", &IEncoderModule::GetEncoder);
  });
}

}  // namespace

// The static is built on the first call, which C++ makes safe against concurrent callers; later
// calls share the same constant unit.
std::shared_ptr<const script::Unit> TPSImport_EncoderTypes::Get() {
  static const auto unit = scripting::BuildModuleTypesUnit("TPSImport_EncoderTypes", kEncoderTypesText);
  return unit;
}

// Fetching the two units this one builds on, as arguments, makes sure they exist first, whatever
// order callers use. Whatever the first parse returns is kept for later calls, a null included.
std::shared_ptr<const script::Unit> TPSImport_EncoderInterfaces::Get() {
  static const auto unit = scripting::ParseModuleUnit(
      "TPSImport_EncoderInterfaces", kEncoderInterfacesText,
      {scripting::TPSImport_BassInterfaces::Get(), TPSImport_EncoderTypes::Get()});
  return unit;
}

const TClassInfo& TEncoderScriptPlugin::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEncoderScriptPlugin>(
      {ClassIDAttribute(QStringLiteral("EncoderScriptPlugin")), ClassDescriptionAttribute(QStringLiteral("Encoder script API"))});
  return info;
}

void TEncoderScriptPlugin::OnCreate(const Ref<IScript>& iScript) {
  RegisterEncoderApiTables();
  // The types go in before the interfaces that are built on them. A unit that is null is skipped,
  // and the script goes on without it.
  for (const auto& unit : {TPSImport_EncoderTypes::Get(), TPSImport_EncoderInterfaces::Get()})
    if (unit) iScript->AddPSPlugin(unit);
}

void TEncoderScriptPlugin::OnCompile(const Ref<IScript>& iScript) {
  // The function captures the instance, not the plugin, so calling it does not depend on the
  // plugin still being there.
  Ref<IInstanceData> instance = GetInstance();
  iScript->AddFunction([instance](script::NativeCall& c) {
    // The module is looked up at each call, not at compile time, so the script gets the mixer as
    // it is at that moment. Without a module the script receives a null object instead of an
    // error.
    Ref<IEncoderModule> module = GetModule<IEncoderModule>(instance, false);
    c.ReturnObject(scripting::Wrap(module ? module->GetEncoder() : nullptr));
  }, QStringLiteral("function Encoder: IBassStreamingEncoder;"));
}

const TClassInfo& TEncoderNotificationScriptPlugin::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEncoderNotificationScriptPlugin>(
      {ClassIDAttribute(QStringLiteral("EncoderNotificationScriptPlugin")),
       ClassDescriptionAttribute(QStringLiteral("Encoder script events"))});
  return info;
}

// An entry joins a message type, the script procedure's name and a converter from message data to
// arguments. The order of the returned values is the order of the procedure's parameters: input 2
// switched on arrives as (2, 1), switched off as (2, 0).
std::vector<TEncoderNotificationScriptPlugin::TEvent> TEncoderNotificationScriptPlugin::Events() const {
  return {{ENCODER_INPUTTOGGLE, QStringLiteral("ONENCODERINPUTTOGGLE"), [](const IBaseMessage& m) {
             return std::vector<script::Value>{script::Value::Int(scripting::MessageData(m, 0).toLongLong()),
                                               script::Value::Int(scripting::MessageData(m, 1).toBool() ? 1 : 0)};
           }}};
}

}  // namespace velora
