/*
 * Defines the built-in sound effects and lists which of them serve streams and which serve files.
 * A parameter-driven plugin declares its parameters with ranges and defaults, creates an
 * audio-library effect, and fills that effect from a record of cells. The downmix plugins use no
 * such record: they install a channel-mix effect themselves and feed it one bit mask per channel.
 * The normalizer needs a measuring pass first: DoPreprocess stores the peak, and
 * AdjustParameterValue then turns the target level into a gain factor.
 */
#include "engine/dsp/builtin_dsp_plugins.h"

#include <algorithm>

#include "application/text_format.h"
#include "audiolib/channel.h"
#include "engine/bass_helpers.h"
#include "framework/error_log.h"
#include "framework/exception.h"
#include "framework/translate.h"

namespace velora {

namespace {

// The numbers are in the unit of the type: for ptDB and ptDBAsLinear, range and default are both
// written in dB, such as -200 to 60 with a default of 0 for the volume.
TDSPParameter Param(const char* name, const QString& description, TDSPParameterType type, double min, double max,
                    double def) {
  return {QString::fromLatin1(name), description, type, min, max, def};
}

// The record's cells in order, as the effect reads them.
float F(const std::vector<TFXCell>& record, size_t i) { return record.at(i).Float; }
// Both readers use at(), so a record shorter than the effect expects throws std::out_of_range
// instead of reading past its end. The caller must choose the reader that matches the cell's
// content.
int I(const std::vector<TFXCell>& record, size_t i) { return record.at(i).Integer; }

// A cast to a reference throws std::bad_cast on a mismatch, so a plugin's CreateEffect and
// SetEffectParameters must name the same effect class.
template <class T>
T& As(audio::Effect& effect) {
  return dynamic_cast<T&>(effect);
}

// Gives a plugin its class info and its persistent class, each a function-local static built once,
// on the first call. The empty lambda declares no persistent fields. The attributes are variadic
// because a plugin may add a category to its ID and description.
#define VELORA_DSP_PLUGIN_INFO(T, Parent, ...)                                                           \
  const TClassInfo& T::ClassInfo() {                                                                     \
    static const TClassInfo info = TClassInfo::Make<T>({__VA_ARGS__});                                   \
    return info;                                                                                         \
  }                                                                                                      \
  const TPersistentClass& T::PersistentClass() {                                                         \
    static const TPersistentClass cls = TPersistentClass::Declare<T>(&Parent::PersistentClass(), [](TFieldTable<T>&) {}); \
    return cls;                                                                                          \
  }

}  // namespace

// These expansions stand outside the unnamed namespace because they define members of classes that
// belong to velora itself.
VELORA_DSP_PLUGIN_INFO(TAmplificationDSPPlugin, TBaseBassDSPPlugin, ClassIDAttribute(QStringLiteral("Amplification")),
                       ClassDescriptionAttribute(QStringLiteral("Amplification")))
VELORA_DSP_PLUGIN_INFO(TDynamicAmplificationDSPPlugin, TBaseBassDSPPlugin,
                       ClassIDAttribute(QStringLiteral("DynamicAmplification")),
                       ClassDescriptionAttribute(QStringLiteral("Dynamic amplification (AGC)")))
VELORA_DSP_PLUGIN_INFO(TCompressorDSPPlugin, TBaseBassDSPPlugin, ClassIDAttribute(QStringLiteral("Compressor")),
                       ClassDescriptionAttribute(QStringLiteral("Compressor")))
VELORA_DSP_PLUGIN_INFO(TAdvancedCompressorDSPPlugin, TBaseBassDSPPlugin,
                       ClassIDAttribute(QStringLiteral("AdvancedCompressor")),
                       ClassDescriptionAttribute(QStringLiteral("Advanced Compressor")))
VELORA_DSP_PLUGIN_INFO(TEchoDelayDSPPlugin, TBaseBassDSPPlugin, ClassIDAttribute(QStringLiteral("EchoDelay")),
                       ClassDescriptionAttribute(QStringLiteral("Echo/Delay")))
VELORA_DSP_PLUGIN_INFO(TNormalizeDSPPlugin, TBaseBassDSPPlugin, ClassIDAttribute(QStringLiteral("Normalize")),
                       ClassDescriptionAttribute(QStringLiteral("Normalize")))
VELORA_DSP_PLUGIN_INFO(TLeftChannelOnlyDSPPlugin, TBaseBassDSPPlugin, ClassIDAttribute(QStringLiteral("LeftChannelOnly")),
                       ClassCategoryAttribute(QStringLiteral("Downmix")),
                       ClassDescriptionAttribute(QStringLiteral("Stereo to mono (left channel only)")))
VELORA_DSP_PLUGIN_INFO(TRightChannelOnlyDSPPlugin, TBaseBassDSPPlugin,
                       ClassIDAttribute(QStringLiteral("RightChannelOnly")),
                       ClassCategoryAttribute(QStringLiteral("Downmix")),
                       ClassDescriptionAttribute(QStringLiteral("Stereo to mono (right channel only)")))
VELORA_DSP_PLUGIN_INFO(TStereoToMonoDSPPlugin, TBaseBassDSPPlugin, ClassIDAttribute(QStringLiteral("StereoToMono")),
                       ClassCategoryAttribute(QStringLiteral("Downmix")),
                       ClassDescriptionAttribute(QStringLiteral("Stereo to mono (left + right)")))
VELORA_DSP_PLUGIN_INFO(TCustomDownmixDSPPlugin, TBaseBassDSPPlugin, ClassIDAttribute(QStringLiteral("CustomDownmix")),
                       ClassCategoryAttribute(QStringLiteral("Downmix")),
                       ClassDescriptionAttribute(QStringLiteral("Custom downmix/remap")))

// ---- amplification

TAmplificationDSPPlugin::TAmplificationDSPPlugin(Ref<IInstanceData> instance)
    : TStreamAndFileDSPPluginKind(std::move(instance), {Param("Volume", Tr("Volume"), ptDBAsLinear, -200, 60, 0)}, 0) {}

std::shared_ptr<audio::Effect> TAmplificationDSPPlugin::CreateEffect() { return std::make_shared<audio::AmplifyEffect>(); }

// The number that ends the constructor's argument list matches the index of the integer cell that
// is not a parameter. Here it is 0, so the volume moves to cell 1; where it is 5, as in the echo,
// the parameters fill cells 0 to 4.
void TAmplificationDSPPlugin::SetEffectParameters(audio::Effect& effect, const std::vector<TFXCell>& r) {
  As<audio::AmplifyEffect>(effect).SetParams({F(r, 1), I(r, 0)});
}

// ---- dynamic amplification

TDynamicAmplificationDSPPlugin::TDynamicAmplificationDSPPlugin(Ref<IInstanceData> instance)
    : TStreamDSPPluginKind(std::move(instance),
                           {Param("Target", Tr("Target level"), ptDBAsLinear, -200, 0, -0.5),
                            Param("Quiet", Tr("Quiet level"), ptDBAsLinear, -200, 0, -30),
                            Param("Rate", Tr("Adjustment rate"), ptLinear, 0, 1, 0.01),
                            Param("Gain", Tr("Amplification level"), ptDBAsLinear, -200, 60, 0),
                            Param("Delay", Tr("Delay"), ptLinear, 0, 10, 0.35)},
                           5) {}

std::shared_ptr<audio::Effect> TDynamicAmplificationDSPPlugin::CreateEffect() {
  return std::make_shared<audio::DynamicAmpEffect>();
}

// The cells follow the order of the constructor's parameter list. Moving or inserting a parameter
// there shifts the cells, and the indexes here must change with it.
void TDynamicAmplificationDSPPlugin::SetEffectParameters(audio::Effect& effect, const std::vector<TFXCell>& r) {
  As<audio::DynamicAmpEffect>(effect).SetParams({F(r, 0), F(r, 1), F(r, 2), F(r, 3), F(r, 4), I(r, 5)});
}

// ---- compressors

TCompressorDSPPlugin::TCompressorDSPPlugin(Ref<IInstanceData> instance)
    : TStreamAndFileDSPPluginKind(std::move(instance),
                                  {Param("Threshold", Tr("Threshold"), ptDBAsLinear, -200, 0, -15),
                                   Param("Attack", Tr("Attack"), ptLinear, 0, 1000, 10),
                                   Param("Release", Tr("Release"), ptLinear, 0, 5000, 50)},
                                  3) {}

std::shared_ptr<audio::Effect> TCompressorDSPPlugin::CreateEffect() { return std::make_shared<audio::CompressorEffect>(); }

// Both compressor plugins drive the same CompressorEffect. This one has three parameters and lets
// Plain build the effect's full set from them; its threshold is declared ptDBAsLinear, while the
// advanced one declares ptDB, so the two thresholds are not interchangeable.
void TCompressorDSPPlugin::SetEffectParameters(audio::Effect& effect, const std::vector<TFXCell>& r) {
  As<audio::CompressorEffect>(effect).SetParams(audio::CompressorEffect::Plain(F(r, 0), F(r, 1), F(r, 2), I(r, 3)));
}

TAdvancedCompressorDSPPlugin::TAdvancedCompressorDSPPlugin(Ref<IInstanceData> instance)
    : TStreamAndFileDSPPluginKind(std::move(instance),
                                  {Param("Gain", Tr("Gain"), ptDB, -60, 60, 0),
                                   Param("Threshold", Tr("Threshold"), ptDB, -200, 0, -15),
                                   Param("Ratio", Tr("Ratio"), ptLinear, 1, 100, 3),
                                   Param("Attack", Tr("Attack"), ptLinear, 0.01, 1000, 10),
                                   Param("Release", Tr("Release"), ptLinear, 0.01, 5000, 50)},
                                  5) {}

std::shared_ptr<audio::Effect> TAdvancedCompressorDSPPlugin::CreateEffect() {
  return std::make_shared<audio::CompressorEffect>();
}

// Gain and ratio are parameters here, so the effect's set is filled directly, without Plain.
void TAdvancedCompressorDSPPlugin::SetEffectParameters(audio::Effect& effect, const std::vector<TFXCell>& r) {
  As<audio::CompressorEffect>(effect).SetParams({F(r, 0), F(r, 1), F(r, 2), F(r, 3), F(r, 4), I(r, 5)});
}

// ---- echo (its descriptions are shown as written)

TEchoDelayDSPPlugin::TEchoDelayDSPPlugin(Ref<IInstanceData> instance)
    : TStreamAndFileDSPPluginKind(std::move(instance),
                                  {Param("DryMix", QStringLiteral("Dry Mix"), ptLinear, -2, 2, 0),
                                   Param("WetMix", QStringLiteral("Wet Mix"), ptLinear, -2, 2, 1),
                                   Param("Feedback", QStringLiteral("Feedback"), ptLinear, -1, 1, 0),
                                   Param("Delay", QStringLiteral("Delay"), ptLinear, 0, 60, 2),
                                   {QStringLiteral("Stereo"), QStringLiteral("Stereo link"), ptBool, {}, {}, false}},
                                  5) {}

// Unlike the other effects here, the echo is built with the channel's sample rate and channel
// count, so fAttachedChannelInfo must be filled in before this runs. The effect starts with
// default parameters and gets the plugin's values through SetEffectParameters.
std::shared_ptr<audio::Effect> TEchoDelayDSPPlugin::CreateEffect() {
  return std::make_shared<audio::EchoEffect>(audio::EchoEffect::Params{}, fAttachedChannelInfo.sampleRate,
                                             fAttachedChannelInfo.channels);
}

// The stereo link is a ptBool parameter read from an integer cell, where any value other than 0
// means on.
void TEchoDelayDSPPlugin::SetEffectParameters(audio::Effect& effect, const std::vector<TFXCell>& r) {
  As<audio::EchoEffect>(effect).SetParams({F(r, 0), F(r, 1), F(r, 2), F(r, 3), I(r, 4) != 0, I(r, 5)});
}

// ---- normalizer

TNormalizeDSPPlugin::TNormalizeDSPPlugin(Ref<IInstanceData> instance)
    : TFileDSPPluginKind(std::move(instance), {Param("TargetLevel", Tr("Target level"), ptDB, -200, 0, 0)}, 0) {}

std::shared_ptr<audio::Effect> TNormalizeDSPPlugin::CreateEffect() { return std::make_shared<audio::AmplifyEffect>(); }

// Cell 1 is meant to hold the factor worked out by AdjustParameterValue, not the target in dB; the
// amplifier then applies it like a volume.
void TNormalizeDSPPlugin::SetEffectParameters(audio::Effect& effect, const std::vector<TFXCell>& r) {
  As<audio::AmplifyEffect>(effect).SetParams({F(r, 1), I(r, 0)});
}

// Turns the target level into the gain that lifts the measured peak to it. With a target of 0 dB,
// which is 1.0 linear, and a peak of 0.5, the factor is 1.0 / 0.5 = 2. The index counts parameters
// and not cells, so the target is 0 here although it sits in cell 1 of the record.
void TNormalizeDSPPlugin::AdjustParameterValue(int index, double& value) {
  if (index != 0) return;
  // Silence measures a peak of 0: no factor brings it to the target, so it passes unchanged.
  value = fPeakLevel > 0 ? DBToLinear(value) / double(fPeakLevel) : 1.0;
}

void TNormalizeDSPPlugin::DoPreprocess(audio::Handle iChannel, const Ref<IProgressIndicator>& iProgressIndicator) {
  const Ref<IProgressIndicator> progress =
      iProgressIndicator ? iProgressIndicator : std::make_shared<TDummyProgressIndicator>();
  std::shared_ptr<audio::Channel> channel = audio::Channel::FromHandle(iChannel);
  // Raised before the progress starts, so there is nothing to stop or rewind yet.
  if (!channel) RaiseBassError(QStringLiteral("BASS_ChannelGetLength"), int(audio::ErrorCode::InvalidHandle));
  const int64_t length = channel->LengthBytes();
  progress->SetTitle(Tr("Processing..."));
  progress->SetMax(1000);
  progress->StartProgress();
  float peak = 0;
  // Shared by the normal end and the error path, so the progress display is closed and the channel
  // rewound either way.
  auto finish = [&] {
    progress->StopProgress();
    BassCall("BASS_ChannelSetPosition", [&] { channel->SetPositionBytes(0); });
  };
  try {
    for (;;) {
      // EAbort passes through the catch below like an error, so cancelling also stops the progress
      // and rewinds.
      if (progress->WasCanceled()) throw EAbort();
      std::vector<float> levels;
      try {
        levels = channel->NextLevels(0.02);
      } catch (const audio::AudioError& e) {
        // Reaching the end is reported as an error code, and this is the loop's normal way out;
        // other codes are raised.
        if (e.Code() == audio::ErrorCode::ChannelEnded) break;
        RaiseBassError(QStringLiteral("BASS_ChannelGetLevel"), e.CodeValue());
      }
      for (float level : levels) peak = std::max(peak, level);
      // Progress runs in thousandths: 2,500,000 of 10,000,000 bytes gives 250, shown as 25.0%.
      // When the length is not positive, it stays at 0 instead of dividing by it.
      int64_t position = length > 0 ? qRound64(double(channel->PositionBytes()) * 1000.0 / double(length)) : 0;
      position = std::clamp<int64_t>(position, 0, 1000);
      progress->SetPosition(position);
      progress->SetCurrentItem(QString::asprintf("%.1f", position / 10.0) + QLatin1Char('%'));
    }
  } catch (...) {
    // A second failure while cleaning up is swallowed, so that the rethrow below reports the error
    // that ended the pass.
    try {
      finish();
    } catch (...) {
    }
    throw;
  }
  // Outside the try block, so a failed rewind is raised from here, without running finish twice,
  // and the peak is then not stored.
  finish();
  // Storing the peak under cdDSPParameters marks it as a parameter change, since the gain depends
  // on it.
  SetLocked(fPeakLevel, peak, cdDSPParameters);
}

// ---- downmix

TBaseDownmixDSPPlugin::TBaseDownmixDSPPlugin(Ref<IInstanceData> instance, const TInternalDownmixMatrix& matrix)
    : TBaseBassDSPPlugin(std::move(instance)), fMatrix(matrix) {}

// Installs the mix effect directly, at the attached priority. The handle kept in fDSP is what
// DoUpdate later checks to see whether an effect is in place.
void TBaseDownmixDSPPlugin::DoConnect() {
  std::shared_ptr<audio::Channel> channel = AttachedChannel("BASS_ChannelSetFX");
  fEffect = std::make_shared<audio::ChannelMixEffect>(fMatrix);
  fDSP = BassCall("BASS_ChannelSetFX", [&] { return channel->SetEffect(fEffect, fAttachedPriority); });
  ApplyMasks();
}

void TBaseDownmixDSPPlugin::DoDisconnect() {
  // The effect is taken off the channel before this object drops its own reference. With fEffect
  // empty, ApplyMasks does nothing.
  RemoveInstalledDSP();
  fEffect.reset();
}

// Hands the current masks to the effect. A failure is logged with the plugin's description and not
// passed on, so a rejected mask does not break off the connect or update that called this.
void TBaseDownmixDSPPlugin::ApplyMasks() {
  if (!fEffect) return;
  try {
    BassCall("BASS_FXSetParameters", [&] { fEffect->SetMasks(fMatrix); });
  } catch (const std::exception& error) {
    LogError(FillS(QStringLiteral("%s (%s)"), {ErrorText(error), GetDescription()}));
  }
}

void TBaseDownmixDSPPlugin::DoUpdate() {
  TBaseBassDSPPlugin::DoUpdate();
  // Checked after the base class has done its update. Without an installed effect nothing is lost:
  // DoConnect reads fMatrix when it creates one.
  if ((fChanged & cdDSPParameters) != 0 && fDSP != 0) ApplyMasks();
}

TLeftChannelOnlyDSPPlugin::TLeftChannelOnlyDSPPlugin(Ref<IInstanceData> instance)
    : TStreamAndFileDSPPluginKind(std::move(instance), audio::ChannelMixEffect::LeftOnly()) {}
TRightChannelOnlyDSPPlugin::TRightChannelOnlyDSPPlugin(Ref<IInstanceData> instance)
    : TStreamAndFileDSPPluginKind(std::move(instance), audio::ChannelMixEffect::RightOnly()) {}
TStereoToMonoDSPPlugin::TStereoToMonoDSPPlugin(Ref<IInstanceData> instance)
    : TStreamAndFileDSPPluginKind(std::move(instance), audio::ChannelMixEffect::StereoToMono()) {}
// Starts from the identity matrix, which passes each channel to itself, until SetMatrix or
// DoSetConfig replaces the masks.
TCustomDownmixDSPPlugin::TCustomDownmixDSPPlugin(Ref<IInstanceData> instance)
    : TStreamAndFileDSPPluginKind(std::move(instance), audio::ChannelMixEffect::Identity()) {}

// Unpacks the masks: matrix[k][n] is bit n of fMatrix[k]. The shift binds tighter than the &, so a
// mask of 5 gives true for n = 0 and n = 2 and false for the rest.
TDownmixMatrix TCustomDownmixDSPPlugin::GetMatrix() {
  TReadScope read(*this);
  TDownmixMatrix matrix{};
  for (int k = 0; k < 30; ++k)
    for (int n = 0; n < 30; ++n) matrix[k][n] = (fMatrix[k] >> n & 1u) != 0;
  return matrix;
}

// Packs each row into one mask, the reverse of GetMatrix: a row that is true at 0 and 2 becomes 1
// + 4 = 5. With 30 columns the highest bit is 29, so the largest mask is 1073741823, which still
// fits a positive 32-bit integer when DoGetConfig writes it.
void TCustomDownmixDSPPlugin::SetMatrix(const TDownmixMatrix& iValue) {
  TUpdateScope update(*this);
  for (int k = 0; k < 30; ++k) {
    uint32_t mask = 0;
    for (int n = 0; n < 30; ++n)
      if (iValue[k][n]) mask |= 1u << n;
    fMatrix[k] = mask;
  }
  // This flag is what makes DoUpdate pass the new masks to an installed effect.
  fChanged |= cdDSPParameters;
}

Ref<IConfigValues> TCustomDownmixDSPPlugin::DoGetConfig() {
  Ref<IConfigValues> values = TBaseDownmixDSPPlugin::DoGetConfig();
  // The keys count from 1 while the array counts from 0: fMatrix[0] is stored as Channel1 and
  // fMatrix[29] as Channel30.
  for (int k = 0; k < 30; ++k) values->WriteInteger(QStringLiteral("Channel%1").arg(k + 1), int32_t(fMatrix[k]));
  return values;
}

void TCustomDownmixDSPPlugin::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseDownmixDSPPlugin::DoSetConfig(config);
  // Values are read into a copy, so an invalid one throws before any mask of the plugin has
  // changed. A missing key falls back to the current mask.
  TInternalDownmixMatrix matrix = fMatrix;
  for (int k = 0; k < 30; ++k) {
    const int32_t value = config->ReadInteger(QStringLiteral("Channel%1").arg(k + 1), int32_t(matrix[k]));
    // A negative number would have the top bit set once it is converted to unsigned, a bit that
    // SetMatrix never produces.
    if (value < 0)
      throw ERangeError(FillS(QStringLiteral("Invalid downmix mask %d for channel %d"),
                              {QString::number(value), QString::number(k + 1)}));
    matrix[k] = uint32_t(value);
  }
  fMatrix = matrix;
  fChanged |= cdDSPParameters;
}

// A class that serves both kinds is listed twice, once under each interface ID, in line with the
// base its constructor names. Dynamic amplification is listed for streams only. The normalizer is
// listed for files only, as it has to read the whole channel before it knows its gain. A new
// plugin needs its entry here as well as its class info above.
std::vector<TModuleAttribute> BuiltInDSPPluginAttributes() {
  const QString stream = QString::fromLatin1(IBassStreamDSPPlugin::IID);
  const QString file = QString::fromLatin1(IBassFileDSPPlugin::IID);
  return {ProvidesClassAttribute<TAmplificationDSPPlugin>(stream, 0),
          ProvidesClassAttribute<TDynamicAmplificationDSPPlugin>(stream, 0),
          ProvidesClassAttribute<TCompressorDSPPlugin>(stream, 0),
          ProvidesClassAttribute<TAdvancedCompressorDSPPlugin>(stream, 0),
          ProvidesClassAttribute<TEchoDelayDSPPlugin>(stream, 0),
          ProvidesClassAttribute<TLeftChannelOnlyDSPPlugin>(stream, 0),
          ProvidesClassAttribute<TRightChannelOnlyDSPPlugin>(stream, 0),
          ProvidesClassAttribute<TStereoToMonoDSPPlugin>(stream, 0),
          ProvidesClassAttribute<TCustomDownmixDSPPlugin>(stream, 0),
          ProvidesClassAttribute<TAmplificationDSPPlugin>(file, 0),
          ProvidesClassAttribute<TCompressorDSPPlugin>(file, 0),
          ProvidesClassAttribute<TAdvancedCompressorDSPPlugin>(file, 0),
          ProvidesClassAttribute<TEchoDelayDSPPlugin>(file, 0),
          ProvidesClassAttribute<TLeftChannelOnlyDSPPlugin>(file, 0),
          ProvidesClassAttribute<TRightChannelOnlyDSPPlugin>(file, 0),
          ProvidesClassAttribute<TStereoToMonoDSPPlugin>(file, 0),
          ProvidesClassAttribute<TCustomDownmixDSPPlugin>(file, 0),
          ProvidesClassAttribute<TNormalizeDSPPlugin>(file, 0)};
}

}  // namespace velora
