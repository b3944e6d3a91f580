/*
 * Puts sound processors on audio channels and runs whole files through them. A plug-in that is
 * turned on builds and installs its effect when it is attached, and its parameter values are
 * converted into effect cells on connecting and again after a change. A chain's own Attach merely
 * records the channel and raises a change flag; its DoUpdate then attaches the plug-ins at falling
 * priorities. For files, ProcessFile clones the enabled plug-ins into stages and pulls the sound
 * through one stage after another, each result held in memory as the input of the next. State
 * changes happen inside update scopes, reads inside read scopes.
 */
#include "engine/dsp/dsp_plugin.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

#include "application/file_manager_stores.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "application/virtual_wav.h"
#include "audiolib/decode_channel.h"
#include "engine/audio_device_base.h"
#include "engine/bass_helpers.h"
#include "engine/dsp/external_dsp.h"
#include "engine/file_data_stream.h"
#include "engine/level_info.h"
#include "framework/error_log.h"
#include "framework/translate.h"

namespace velora {

// Amplitude decibels: 0 gives 1.0, 20 gives 10.0 and -6 gives about 0.501. From -999 downwards the
// result is exactly zero, so that value works as silence instead of a tiny remaining factor.
double DBToLinear(double dB) { return dB <= -999.0 ? 0.0 : std::pow(10.0, dB / 20.0); }

// ---- TBaseBassDSPPlugin

TBaseBassDSPPlugin::~TBaseBassDSPPlugin() {
  // A descendant that holds more than an effect stops itself in its own destructor; here only the
  // installed DSP is left to remove, so that nothing of a gone plug-in stays on a channel.
  if (fDSP != 0) {
    if (auto channel = audio::Channel::FromHandle(fAttachedChannel)) {
      // Destructors are noexcept by default, so an exception leaving this one would end the
      // program; a failed removal is therefore dropped, whatever its type.
      try {
        channel->RemoveDsp(fDSP);
      } catch (...) {
      }
    }
  }
}

const TPersistentClass& TBaseBassDSPPlugin::PersistentClass() {
  // A function-local static is built once, on the first call, even when several threads arrive
  // together.
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseBassDSPPlugin>(
      &TConfigObject::PersistentClass(),
      [](TFieldTable<TBaseBassDSPPlugin>& f) { f.XMLNodeName(QStringLiteral("DSPPlugin")); });
  return cls;
}

TBassDSPPluginCapabilities TBaseBassDSPPlugin::GetCapabilities() {
  TReadScope read(*this);
  return DoGetCapabilities();
}

// Being attached is not enough: a plug-in that is turned off keeps its channel but has no DSP
// handle, and this returns false.
bool TBaseBassDSPPlugin::IsInstalled() {
  TReadScope read(*this);
  return fDSP != 0;
}

// Raises an invalid-handle error under the given call name when the channel is gone, so callers
// use the result without a null test.
std::shared_ptr<audio::Channel> TBaseBassDSPPlugin::AttachedChannel(const char* callName) const {
  std::shared_ptr<audio::Channel> channel = audio::Channel::FromHandle(fAttachedChannel);
  if (!channel) RaiseBassError(QString::fromLatin1(callName), int(audio::ErrorCode::InvalidHandle));
  return channel;
}

void TBaseBassDSPPlugin::LogError(const QString& text) { EngineSystemLog(GetInstance(), lcError, text); }

// Connects if a channel was remembered while the plug-in was off; without one, turning on sets
// just the flag and a later Attach does the connecting.
void TBaseBassDSPPlugin::DoActivate() {
  fIsTurnedOn = true;
  if (fAttachedChannel != 0) {
    try {
      DoConnect();
    } catch (...) {
      // DoConnect may have created the effect before failing. Disconnecting and clearing the flag
      // returns the plug-in to the turned-off state before the error reaches the caller.
      DoDisconnect();
      fIsTurnedOn = false;
      throw;
    }
  }
}

// The channel stays remembered, so the next activation can connect to it again.
void TBaseBassDSPPlugin::DoDeactivate() {
  fIsTurnedOn = false;
  if (fAttachedChannel != 0) DoDisconnect();
}

void TBaseBassDSPPlugin::RemoveInstalledDSP() {
  if (fDSP != 0) {
    if (auto channel = audio::Channel::FromHandle(fAttachedChannel)) {
      try {
        channel->RemoveDsp(fDSP);
      } catch (const audio::AudioError&) {
        // Already gone with its channel.
      }
    }
  }
  // Cleared even when the channel no longer exists. IsInstalled then reports false, and a second
  // call finds nothing to remove.
  fDSP = 0;
}

// With no DSP installed there is nothing to reorder, and the channel is not even looked up.
void TBaseBassDSPPlugin::DoSetPriority(int priority) {
  if (fDSP == 0) return;
  std::shared_ptr<audio::Channel> channel = AttachedChannel("BASS_FXSetPriority");
  BassCall("BASS_FXSetPriority", [&] { channel->SetDspPriority(fDSP, priority); });
}

// While the plug-in is off, this merely remembers channel and priority for DoActivate. While it is
// on, a different channel means disconnecting and connecting anew, and handle 0 ends after the
// disconnect.
void TBaseBassDSPPlugin::Attach(audio::Handle iChannel, int iPriority) {
  TUpdateScope update(*this);
  if (fAttachedChannel != 0 && fIsTurnedOn) {
    if (iChannel == fAttachedChannel) {
      // On the same channel the installed effect stays in place and changes its position only. The
      // new priority is recorded after the call, so a failure leaves the old value on record.
      DoSetPriority(iPriority);
      fAttachedPriority = iPriority;
      return;
    }
    // Has to come before the new handle is stored, because RemoveInstalledDSP finds the channel
    // through fAttachedChannel and would otherwise look for the DSP on the wrong one.
    DoDisconnect();
  }
  fAttachedChannel = iChannel;
  fAttachedPriority = iPriority;
  if (iChannel != 0 && fIsTurnedOn) {
    // Fetched ahead of DoConnect so that an override can rely on the format of the new channel. It
    // stands outside the try because nothing has been installed yet.
    fAttachedChannelInfo = AttachedChannel("BASS_ChannelGetInfo")->Info();
    try {
      DoConnect();
    } catch (...) {
      // Nothing half-installed stays behind; the plug-in stays attached and is installed at the
      // next turn-on or attach.
      DoDisconnect();
      throw;
    }
  }
}

// Disconnecting comes first for the same reason as in Attach: the old handle is needed to find the
// DSP. Calling this on an unattached plug-in does no harm.
void TBaseBassDSPPlugin::Detach() {
  TUpdateScope update(*this);
  if (fAttachedChannel != 0 && fIsTurnedOn) DoDisconnect();
  fAttachedChannel = 0;
}

// BASS runs DSPs from high to low priority, so one step above the plug-in sees its input. Returns
// null while unattached.
Ref<ILevelInfo> TBaseBassDSPPlugin::GetLevelBefore() {
  TReadScope read(*this);
  if (fAttachedChannel == 0) return nullptr;
  return CreateObject<TBassLevelInfo>(GetInstance(), fAttachedChannel, fAttachedPriority + 1);
}

// One step below sees the output. Chains space plug-ins by 3: the first sits at 0 with its output
// tap at -1, the second's input tap is at -2 and the second itself at -3, so no two share a
// priority.
Ref<ILevelInfo> TBaseBassDSPPlugin::GetLevelAfter() {
  TReadScope read(*this);
  if (fAttachedChannel == 0) return nullptr;
  return CreateObject<TBassLevelInfo>(GetInstance(), fAttachedChannel, fAttachedPriority - 1);
}

// ---- TBaseParameterizedDSPPlugin

TBaseParameterizedDSPPlugin::TBaseParameterizedDSPPlugin(Ref<IInstanceData> instance, TDSPParameterList parameters)
    : TBaseBassDSPPlugin(std::move(instance)), fParameterList(std::move(parameters)) {
  // Keeps the values parallel to the descriptions: the same index addresses both lists everywhere
  // below, so neither may grow or shrink alone.
  for (const TDSPParameter& parameter : fParameterList) fParameters << parameter.DefaultValue;
}

TDSPParameterList TBaseParameterizedDSPPlugin::GetParameterList() { return GetLocked(fParameterList); }

QVariant TBaseParameterizedDSPPlugin::GetParameter(int iIndex) {
  TReadScope read(*this);
  if (iIndex < 0 || iIndex >= fParameters.size())
    throw ERangeError(FillS(QStringLiteral("Parameter index out of range (%d)"), {QString::number(iIndex)}));
  return fParameters[iIndex];
}

// Expects the caller to hold the update scope. An equal value returns before the flag is raised,
// so it does not cause the effect to be set again.
void TBaseParameterizedDSPPlugin::StoreParameter(int index, const QVariant& value) {
  if (index < 0 || index >= fParameters.size())
    throw ERangeError(FillS(QStringLiteral("Parameter index out of range (%d)"), {QString::number(index)}));
  if (fParameters[index] == value) return;
  fParameters[index] = value;
  fChanged |= cdDSPParameters;
}

void TBaseParameterizedDSPPlugin::SetParameter(int iIndex, const QVariant& iValue) {
  TUpdateScope update(*this);
  StoreParameter(iIndex, iValue);
}

TDSPParameterValues TBaseParameterizedDSPPlugin::GetAllParameters() { return GetLocked(fParameters); }

void TBaseParameterizedDSPPlugin::SetAllParameters(const TDSPParameterValues& iValue) {
  TUpdateScope update(*this);
  // Checked before anything is stored, so a list that is too short changes nothing. Surplus values
  // are ignored: with three parameters, five values use the first three and two values raise an
  // error naming index 2, the first one missing.
  if (iValue.size() < fParameters.size())
    throw ERangeError(FillS(QStringLiteral("Parameter index out of range (%d)"), {QString::number(iValue.size())}));
  for (int i = 0; i < fParameters.size(); ++i) StoreParameter(i, iValue[i]);
}

void TBaseParameterizedDSPPlugin::DoUpdate() {
  TBaseBassDSPPlugin::DoUpdate();
  // Reapplies the whole set once per update, however many values changed. If no effect is
  // installed the call has no result, and DoConnect applies the values later.
  if ((fChanged & cdDSPParameters) != 0) ApplyParameters();
}

Ref<IConfigValues> TBaseParameterizedDSPPlugin::DoGetConfig() {
  Ref<IConfigValues> values = TBaseBassDSPPlugin::DoGetConfig();
  // Entries are keyed by parameter name, not by position, so renaming a parameter cuts it off from
  // saved settings while reordering does not.
  for (int i = 0; i < fParameterList.size(); ++i) {
    const TDSPParameter& parameter = fParameterList[i];
    if (parameter.ParamType == ptBool)
      values->WriteOnOff(parameter.Name, fParameters[i].toBool());
    else
      values->WriteFloat(parameter.Name, fParameters[i].toFloat());
  }
  return values;
}

void TBaseParameterizedDSPPlugin::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseBassDSPPlugin::DoSetConfig(config);
  // The current value is handed over as the fallback for each entry, and going through
  // StoreParameter means that loading identical settings raises no parameter change.
  for (int i = 0; i < fParameterList.size(); ++i) {
    const TDSPParameter& parameter = fParameterList[i];
    QVariant value;
    if (parameter.ParamType == ptBool)
      value = config->ReadOnOff(parameter.Name, fParameters[i].toBool());
    else
      value = double(config->ReadFloat(parameter.Name, fParameters[i].toFloat()));
    StoreParameter(i, value);
  }
}

// ---- TBaseBassFXDSPPlugin

TBaseBassFXDSPPlugin::TBaseBassFXDSPPlugin(Ref<IInstanceData> instance, TDSPParameterList parameters,
                                           int channelParamPos)
    : TBaseParameterizedDSPPlugin(std::move(instance), std::move(parameters)), fChannelParamPos(channelParamPos) {}

TBaseBassFXDSPPlugin::~TBaseBassFXDSPPlugin() = default;

// The channel is looked up first, so a dead handle fails before an effect is built.
// ApplyParameters comes last because it returns at once unless both the DSP handle and the effect
// are set.
void TBaseBassFXDSPPlugin::DoConnect() {
  std::shared_ptr<audio::Channel> channel = AttachedChannel("BASS_ChannelSetFX");
  fEffect = BassCall("BASS_ChannelSetFX", [&] { return CreateEffect(); });
  fDSP = BassCall("BASS_ChannelSetFX", [&] { return channel->SetEffect(fEffect, fAttachedPriority); });
  ApplyParameters();
}

// The DSP leaves the channel before this object's reference to the effect is dropped. Both steps
// tolerate a connection that was only half made.
void TBaseBassFXDSPPlugin::DoDisconnect() {
  RemoveInstalledDSP();
  fEffect.reset();
}

void TBaseBassFXDSPPlugin::ApplyParameters() {
  if (fDSP == 0 || !fEffect) return;
  std::vector<TFXCell> record;
  QStringList texts;
  const int count = fParameters.size();
  // The exit test sits in the middle so that i also takes the value count, which lets the channel
  // cell follow the last parameter. With two parameters, position 1 gives p0, -1, p1, position 2
  // gives p0, p1, -1, and a negative position adds no cell.
  for (int i = 0;; ++i) {
    if (i == fChannelParamPos) {
      record.push_back({true, 0, -1});
      texts << QStringLiteral("-1");
    }
    if (i >= count) break;
    const TDSPParameter& parameter = fParameterList[i];
    TFXCell cell;
    if (parameter.ParamType == ptBool) {
      cell.IsInteger = true;
      cell.Integer = fParameters[i].toBool() ? 1 : 0;
      // The text shows true as -1 although the cell carries 1; the effect receives the cell, and
      // the text is for display and the log.
      texts << (cell.Integer ? QStringLiteral("-1") : QStringLiteral("0"));
    } else {
      double value = fParameters[i].toDouble();
      // The order matters for decibel parameters: raising -6 by 2 here gives -4 and then a factor
      // of about 0.631, whereas adding 2 after the conversion would give about 2.501.
      AdjustParameterValue(i, value);
      if (parameter.ParamType == ptDBAsLinear) value = DBToLinear(value);
      cell.Float = float(value);
      texts << QString::number(double(cell.Float), 'g', 7);
    }
    record.push_back(cell);
  }
  // Recorded before the effect is called, so the text describes the last attempt, including one
  // that was refused.
  fLastParameterText = texts;
  // Refused values do not propagate as an error, so DoConnect still completes and the plug-in
  // stays installed.
  try {
    BassCall("BASS_FXSetParameters", [&] { SetEffectParameters(*fEffect, record); });
  } catch (const std::exception& error) {
    // The effect keeps its previous values; the user learns from the log which ones were refused.
    LogError(FillS(QStringLiteral("%s (%s). Parameters: %s"),
                   {ErrorText(error), GetDescription(), texts.join(QLatin1Char(' '))}));
  }
}

// ---- chains

TBaseBassDSPPluginList::TBaseBassDSPPluginList(Ref<IInstanceData> instance) : TConfigObjectList(std::move(instance)) {
  SetActive(true);
}

TBaseBassDSPPluginList::~TBaseBassDSPPluginList() = default;

const TPersistentClass& TBaseBassDSPPluginList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseBassDSPPluginList>(
      &TConfigObjectList::PersistentClass(),
      [](TFieldTable<TBaseBassDSPPluginList>& f) { f.XMLNodeName(QStringLiteral("DSPPlugins")); });
  return cls;
}

const TPersistentClass& TBassStreamDSPPluginList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBassStreamDSPPluginList>(
      &TBaseBassDSPPluginList::PersistentClass(),
      [](TFieldTable<TBassStreamDSPPluginList>& f) { f.XMLNodeName(QStringLiteral("StreamDSPPlugins")); });
  return cls;
}

const TPersistentClass& TBassFileDSPPluginList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBassFileDSPPluginList>(
      &TBaseBassDSPPluginList::PersistentClass(),
      [](TFieldTable<TBassFileDSPPluginList>& f) { f.XMLNodeName(QStringLiteral("FileDSPPlugins")); });
  return cls;
}

// The new list is passive, and DoUpdate and BeforeRemove skip their channel work for passive
// lists. Filling or emptying such a copy therefore leaves the channels alone.
Ref<IBaseList> TBassStreamDSPPluginList::CreateEmpty() {
  return CreatePassive<TBassStreamDSPPluginList>(GetInstance());
}

Ref<IBaseList> TBassFileDSPPluginList::CreateEmpty() { return CreatePassive<TBassFileDSPPluginList>(GetInstance()); }

// No plug-in is touched here. The flag lets DoUpdate do the attaching, in the same place that
// handles changes to the list's content; repeating the current handle is ignored.
void TBaseBassDSPPluginList::Attach(audio::Handle iChannel) {
  TUpdateScope update(*this);
  if (fChannel == iChannel) return;
  fChannel = iChannel;
  fChanged |= cdDSPParameters;
}

void TBaseBassDSPPluginList::Detach() {
  TUpdateScope update(*this);
  // When DoUpdate hands this zero on, a plug-in's Attach disconnects from its old channel and
  // installs nothing.
  fChannel = 0;
  fChanged |= fDefaultChangedDetails;
}

Ref<ILevelInfo> TBaseBassDSPPluginList::GetLevelBefore() {
  TReadScope read(*this);
  if (fChannel == 0) return nullptr;
  // The first plug-in has priority 0, so 1 lies ahead of the whole chain.
  return CreateObject<TBassLevelInfo>(GetInstance(), fChannel, 1);
}

Ref<ILevelInfo> TBaseBassDSPPluginList::GetLevelAfter() {
  TReadScope read(*this);
  if (fChannel == 0) return nullptr;
  // Lies behind the chain as long as it has at most 333 plug-ins: the last of them, index 332,
  // sits at -996.
  return CreateObject<TBassLevelInfo>(GetInstance(), fChannel, -999);
}

// Gives null for an item without the interface, which is why the loops below test the result.
Ref<IBassDSPPlugin> TBaseBassDSPPluginList::GetPlugin(int iIndex) { return Supports<IBassDSPPlugin>(GetItem(iIndex)); }

QStringList TBaseBassDSPPluginList::ExternalCodeOf(const Ref<IConfigValues>& iEntry) {
  return ExternalDSPCodeOf(GetInstance(), iEntry);
}

void TBaseBassDSPPluginList::BeforeRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index,
                                          bool clearing) {
  TConfigObjectList::BeforeRemove(item, metadata, index, clearing);
  if (IsPassive()) return;
  // The plug-in may live on after leaving the list, so its DSP has to be taken off the channel
  // now; DoUpdate will no longer reach it.
  if (auto plugin = Supports<IBassDSPPlugin>(item)) plugin->Detach();
}

void TBaseBassDSPPluginList::DoUpdate() {
  TConfigObjectList::DoUpdate();
  // A content change matters as much as a new channel, since inserting, removing or moving an item
  // shifts the priorities of those behind it.
  if (IsPassive() || (fChanged & (CHANGE_LIST_CONTENT | cdDSPParameters)) == 0) return;
  const int count = GetCount();
  for (int n = 0; n < count; ++n) {
    Ref<IBassDSPPlugin> plugin = GetPlugin(n);
    if (!plugin) continue;
    // Caught per plug-in, so one that fails is logged and the rest of the chain is still attached.
    try {
      // Gives 0, -3, -6 and so on, so list order is processing order. A plug-in already running on
      // this channel is merely moved to its new priority.
      plugin->Attach(fChannel, -3 * n);
    } catch (const std::exception& error) {
      EngineSystemLog(GetInstance(), lcError,
                      FillS(Tr("Error initializing sound processing plugin %s: %s"),
                            {plugin->GetCaption(), ErrorText(error)}));
    }
  }
}

namespace {

// Reads a decoding stream through the stage's plug-ins into memory; EAbort when cancelled.
Ref<IFileData> RunStage(const Ref<IInstanceData>& instance, TBassFileDSPPluginList& stage,
                        const Ref<IFileData>& input, const Ref<IProgressIndicator>& progress) {
  std::shared_ptr<audio::DecodeChannel> stream = OpenFileDataStream(input);
  const audio::ChannelInfo info = stream->Info();
  const int64_t length = stream->LengthBytes();
  // Looking at the first plug-in is enough, because ProcessFile begins a new stage at each one
  // that needs preprocessing.
  Ref<IBassFileDSPPlugin> first = Supports<IBassFileDSPPlugin>(stage.GetPlugin(0));
  bool started = false;
  // Shared by the normal and the failing exit. Progress is stopped only if it was started, since
  // preprocessing can throw before that point.
  auto cleanUp = [&] {
    stage.Detach();
    if (started) progress->StopProgress();
  };
  auto data = std::make_shared<TMemoryFileData>();
  try {
    if (first && first->GetCapabilities().Contains(pcNeedsPreprocessing)) {
      // Runs while no DSP of this stage is on the stream, so the measurement sees the stage's
      // unprocessed input. The rewind after it is needed because reading would otherwise go on
      // from where measuring stopped.
      first->Preprocess(stream->GetHandle(), progress);
      BassCall("BASS_ChannelSetPosition", [&] { stream->SetPositionBytes(0); });
    }
    stage.SetActive(true);
    // On a decoding channel the DSPs work as data is pulled, so they must be attached before the
    // first GetData for the start of the file to be processed.
    stage.Attach(stream->GetHandle());
    progress->SetTitle(Tr("Processing..."));
    progress->SetMax(1000);
    progress->StartProgress();
    started = true;
    // The size is in bytes for GetData but in floats for the vector: 131072 bytes are 32768
    // samples, or 16384 stereo frames.
    std::vector<float> buffer(131072 / sizeof(float));
    for (;;) {
      // Polled once per block; the exception passes through the cleanup below and drops the
      // partial result.
      if (progress->WasCanceled()) throw EAbort();
      if (stream->IsActive() != audio::PlayState::Playing) break;
      int64_t got = 0;
      try {
        got = stream->GetData(buffer.data(), 131072);
      } catch (const audio::AudioError& e) {
        // Reaching the end is reported as an error code but is the normal way out; other codes are
        // raised.
        if (e.Code() == audio::ErrorCode::ChannelEnded) break;
        RaiseBassError(QStringLiteral("BASS_ChannelGetData"), e.CodeValue());
      }
      if (got <= 0) break;
      data->Append(buffer.data(), int(got));
      // Progress in thousandths: a quarter of the way through gives 250, shown as 25.0%. An
      // unknown length stays at 0 rather than dividing by it, and the clamp covers a position
      // beyond the stated length.
      int64_t position = length > 0 ? int64_t(double(stream->PositionBytes()) * 1000.0 / double(length)) : 0;
      position = std::clamp<int64_t>(position, 0, 1000);
      progress->SetPosition(position);
      progress->SetCurrentItem(QString::asprintf("%.1f", position / 10.0) + QLatin1Char('%'));
    }
  } catch (...) {
    cleanUp();
    throw;
  }
  cleanUp();
  // The buffer holds bare float samples; wrapping it with the stream's rate and channel count lets
  // the next stage open it like any other file. The whole result stays in memory, about 21 MB per
  // minute for 44100 Hz stereo.
  return CreateObject<TVirtualWAVFile>(instance, info.sampleRate, info.channels, sfFloat, data);
}

}  // namespace

// Returns the input object itself when no enabled plug-in is found. Otherwise each stage decodes
// the previous result in full before the next one starts.
Ref<IFileData> TBassFileDSPPluginList::ProcessFile(const Ref<IFileData>& iFile,
                                                   const Ref<IProgressIndicator>& iProgressIndicator) {
  const Ref<IProgressIndicator> progress =
      iProgressIndicator ? iProgressIndicator : std::make_shared<TDummyProgressIndicator>();
  std::vector<Ref<TBassFileDSPPluginList>> stages;
  {
    // The scope covers just the copying. Processing then runs on clones outside it, so a long file
    // neither holds the chain nor disturbs its own plug-ins.
    TReadScope read(*this);
    Ref<TBassFileDSPPluginList> current;
    for (int i = 0; i < GetCount(); ++i) {
      Ref<IBassDSPPlugin> plugin = GetPlugin(i);
      if (!plugin) continue;
      // Amplifier, normalizer, compressor become two stages, [amplifier] and [normalizer,
      // compressor], so the peak is measured on the amplified sound.
      if (!current || plugin->GetCapabilities().Contains(pcNeedsPreprocessing)) {
        current = CreateObject<TBassFileDSPPluginList>(GetInstance());
        stages.push_back(current);
      }
      // A disabled plug-in is left out after the stage decision, so it can still open a stage,
      // which may stay empty.
      if (plugin->GetEnabled()) current->Add(plugin->Clone());
    }
  }
  Ref<IFileData> result = iFile;
  for (const Ref<TBassFileDSPPluginList>& stage : stages) {
    // Skipping an empty stage avoids a decoding pass that would change nothing.
    if (stage->GetCount() == 0) continue;
    result = RunStage(GetInstance(), *stage, result, progress);
  }
  return result;
}

}  // namespace velora
