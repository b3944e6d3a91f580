/*
 * Starts and stops the audio engine for one instance. Initialize reads the settings of category
 * ccBASS, hands them to the audio library, builds the no-audio output and input and, when the
 * instance includes audio, fills the lists of physical devices; Finalize takes these down again.
 * In between, the index getters serve those lists unchanged, while the options and the prebuffer
 * length can still be altered. GetCreateFlags joins the global options with those of one playlist
 * item. The read-ahead size sits outside the module in a process-wide atomic, so several modules
 * share it.
 */
#include "engine/bass_audio_module.h"

#include "application/text_format.h"

#include <QStringList>
#include <algorithm>
#include <atomic>

#include "application/audio_device_config.h"
#include "application/device_lists.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "audiolib/decoder.h"
#include "audiolib/library.h"
#include "audiolib/net/http_download.h"
#include "base/version_config.h"
#include "engine/analysis/auto_cue_engine.h"
#include "engine/analysis/loudness_analyzer.h"
#include "engine/analysis/peak_analyzer.h"
#include "engine/audio_device_base.h"
#include "engine/bass_helpers.h"
#include "engine/devices/hardware_input_device.h"
#include "engine/devices/input_enumeration.h"
#include "engine/devices/shared_input_device.h"
#include "engine/devices/device_enumeration.h"
#include "engine/devices/hardware_output_device.h"
#include "engine/devices/jack_device.h"
#include "engine/devices/shared_output_device.h"
#include "engine/dsp/builtin_dsp_plugins.h"
#include "engine/record_device.h"
#include "engine/tags/generic_file_type_handler.h"
#include "engine/tags/mpeg_file_type_handler.h"
#include "framework/strings.h"
#include "model/playlist_item.h"
#include "framework/translate.h"

namespace velora {

uint32_t BassOptionsToStreamFlags(TBassOptions options) {
  uint32_t flags = 0;
  // Only these two options become stream flags; boPitching and boCacheRemoteFiles add nothing
  // here.
  if (options.Contains(boStreamPrescan)) flags |= BASS_STREAM_PRESCAN;
  if (options.Contains(boAsyncFileReading)) flags |= BASS_ASYNCFILE;
  return flags;
}

uint32_t BassGetVersion() { return kBassCallSetVersion; }

void CheckBassVersion(uint32_t version) {
  // The high word holds major and minor, so 0x02040000 and 0x02040C00 both give 0x0204 and pass,
  // whereas 0x02050000 gives 0x0205 and throws. The low word is not looked at.
  if ((version >> 16) != 0x0204)
    throw Exception(QStringLiteral("Invalid BASS version: expected %1, got %2")
                        .arg(QString::number(0x204, 16).toUpper(), 4, QLatin1Char(' '))
                        .arg(QString::number(version, 16).toUpper(), 8, QLatin1Char(' ')));
}

const QStringList& StandardAudioFileExtensions() {
  // Built once, on the first call; later calls return a reference to the same list.
  static const QStringList list = {"mp3", "mp2", "mus", "00",  "01",  "02",  "03",  "mpa",
                                   "ogg", "wav", "aif", "aiff", "m4a", "m4b", "aac", "3gp"};
  return list;
}

QStringList DecodedAudioFileExtensions() {
  QStringList found;
  const std::vector<audio::DecoderFormat> formats = audio::DecoderFormats();
  // Compares exactly, so an extension counts only in the spelling the decoder formats use. The
  // extension fla is not probed itself: it follows flac.
  auto has = [&](const char* extension) {
    for (const auto& format : formats)
      for (const auto& e : format.extensions)
        if (e == extension) return true;
    return false;
  };
  // As the add-ons' format lists would give them: "*.flac;*.fla", "*.opus", "*.wma".
  if (has("flac")) found << QStringLiteral("flac") << QStringLiteral("fla");
  if (has("opus")) found << QStringLiteral("opus");
  if (has("wma")) found << QStringLiteral("wma");
  return found;
}

namespace {

Ref<IInstanceServices> Services(const Ref<IInstanceData>& instance) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  // Initialize and Finalize cannot work without the services, so a bare instance stops them here
  // instead of failing on a null pointer later.
  if (!services) throw EAssertionFailed(QStringLiteral("The audio module needs a full instance"));
  return services;
}

const QString kGeneral = QStringLiteral("General");

// One library setting of section "General": an integer is passed on, anything else leaves the
// library's value. A negative number or one the library refuses is reported and left out: the
// instance must not lose its audio over one bad value.
void ApplyLibrarySetting(const Ref<IInstanceData>& instance, IConfiguration& config, const QString& key,
                         const std::function<void(int)>& apply) {
  const QString text = config.ReadString(ccBASS, kGeneral, key, QString());
  bool ok = false;
  // A missing key reads as an empty string, which toInt rejects like other non-numeric text, so
  // both cases end silently at the return below. Surrounding blanks do no harm: " 12 " gives 12.
  const int value = text.trimmed().toInt(&ok);
  if (!ok) return;
  QString problem;
  if (value < 0) {
    problem = Tr("a negative value");
  } else {
    try {
      apply(value);
      // Leaves before the warning. Only a negative value or an AudioError from apply gets that
      // far; other exceptions pass through to the caller.
      return;
    } catch (const audio::AudioError& e) {
      problem = QString::fromUtf8(e.what());
    }
  }
  EngineSystemLog(instance, lcWarning,
                  FillS(Tr("The audio setting \"%s\" = %s is ignored (%s); the audio library keeps its value"),
                        {key, text, problem}));
}

}  // namespace

TBassAudioModule::TBassAudioModule(const Ref<IInstanceData>& instance) : TModule(instance) {}

// The body runs before the fields are destroyed, so the object is marked while they are still
// intact.
TBassAudioModule::~TBassAudioModule() { MarkDeleting(); }

const TClassInfo& TBassAudioModule::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBassAudioModule>({ClassIDAttribute(QStringLiteral("BassAudio"))});
  return info;
}

const TModuleClass& TBassAudioModule::ModuleClass() {
  // The tag handlers and analyzers: MPEG audio by its own handlers (score 2), everything else by
  // the generic one (score 1). Then the built-in DSP plug-ins, which are the audio module's
  // classes too.
  auto handler = [](auto adapter) {
    return TModuleAttribute{TModuleAttributeKind::ProvidesClass, QString::fromLatin1(IFileTypeHandler::IID), adapter,
                            nullptr, 0};
  };
  // The attribute list is assembled by a lambda called on the spot, once, when the static is first
  // initialised. The built-in DSP plug-ins are appended last, after the handlers and analyzers.
  static const TModuleClass cls = TModuleClass::Declare<TBassAudioModule>([&] {
    std::vector<TModuleAttribute> attributes{
        handler(&CreateFileTypeHandlerAdapter<TMP3FileTypeHandler>),
        handler(&CreateFileTypeHandlerAdapter<TMP2FileTypeHandler>),
        handler(&CreateFileTypeHandlerAdapter<TBassFileTypeHandler>),
        ProvidesClassAttribute<TBassPeakAnalyzer>(QString::fromLatin1(IPeakAnalyzer::IID), 0),
        ProvidesClassAttribute<TBassLoudnessAnalyzer>(QString::fromLatin1(ILoudnessAnalyzer::IID), 0),
        ProvidesClassAttribute<TBassAutoCueEngine>(QString::fromLatin1(IAutoCueEngine::IID), 0),
    };
    for (auto& a : BuiltInDSPPluginAttributes()) attributes.push_back(a);
    return attributes;
  }());
  return cls;
}

namespace {

// Bytes per second of the library's read-ahead: float stereo at 44.1 kHz.
constexpr int64_t kReadAheadBytesPerSecond = 44100 * 2 * 4;
// -1: never set; the library's own read-ahead is reported.
std::atomic<int> gAsyncFileBufferBytes{-1};

}  // namespace

void SetAsyncFileBufferBytes(int bytes) {
  // The 64-bit product matters: more than 2147483 bytes times 1000 would overflow an int. 65536
  // bytes give 65536000 / 352800 = 185 ms, 0 is raised to 20 ms, and from 3528000 bytes up the
  // result stays at 10000 ms.
  const int64_t ms = std::clamp<int64_t>(int64_t{std::max(0, bytes)} * 1000 / kReadAheadBytesPerSecond, 20, 10000);
  audio::SetReadAheadMs(int(ms));
  // Kept as given, apart from negatives, which become 0. It is stored only after the library call,
  // so an exception from that call leaves the old figure in place.
  gAsyncFileBufferBytes = std::max(0, bytes);
}

int AsyncFileBufferBytes() {
  // Read once into a local so that the test and the result use the same value. With no size
  // stored, the library's figure is converted back: 500 ms give 500 * 352800 / 1000 = 176400
  // bytes.
  const int bytes = gAsyncFileBufferBytes;
  return bytes >= 0 ? bytes : int(int64_t{audio::ReadAheadMs()} * kReadAheadBytesPerSecond / 1000);
}

void TBassAudioModule::Initialize() {
  TModule::Initialize();
  const Ref<IInstanceData> instance = GetInstance();
  const Ref<IInstanceServices> services = Services(instance);
  Ref<IConfiguration> config = services->GetConfig();

  CheckBassVersion(BassGetVersion());
  // Comes before the settings so that a valid UpdatePeriod key can override these 10 ms.
  audio::SetUpdatePeriodMs(10);

  // The library's settings (they take effect at the next start).
  audio::NetOptions net = audio::NetDefaults();
  // The four network settings only change this local copy; they are handed over together in
  // SetNetDefaults below, once the user agent is filled in as well. A setting that is left out
  // keeps the value NetDefaults gave.
  ApplyLibrarySetting(instance, *config, QStringLiteral("NetworkBuffer"), [&](int v) { net.bufferMs = v; });
  ApplyLibrarySetting(instance, *config, QStringLiteral("NetworkPreBuffer"),
                      [&](int v) { net.prebufferPercent = v; });
  ApplyLibrarySetting(instance, *config, QStringLiteral("NetworkConnectionTimeout"),
                      [&](int v) { net.connectTimeoutMs = v; });
  ApplyLibrarySetting(instance, *config, QStringLiteral("NetworkReadTimeout"), [&](int v) { net.readTimeoutMs = v; });
  ApplyLibrarySetting(instance, *config, QStringLiteral("UpdatePeriod"), [](int v) { audio::SetUpdatePeriodMs(v); });
  ApplyLibrarySetting(instance, *config, QStringLiteral("UpdateThreads"), [](int v) { audio::SetUpdateThreads(v); });
  ApplyLibrarySetting(instance, *config, QStringLiteral("AsyncFileBuffer"), [](int v) { SetAsyncFileBufferBytes(v); });
  int major = 0, minor = 0, release = 0, build = 0;
  QString beta;
  services->GetProductVersion(major, minor, release, build, beta);
  // Build and beta are fetched but not used: a version of 3, 2, 1 gives "Velora/3.2.1".
  net.userAgent = QStringLiteral("Velora/%1.%2.%3").arg(major).arg(minor).arg(release).toStdString();
  audio::SetNetDefaults(net);

  {
    TUpdateScope scope(*this);
    TBassOptions options;
    const auto& info = DescribeEnum(boPitching);
    // The bound must match the number of members of TBassOption; a fifth member would not be read
    // from the configuration until it is raised. Missing keys count as off.
    for (int m = 0; m < 4; ++m) {
      const QString key = info.Name(m).mid(2);  // "boPitching" -> "Pitching"
      if (config->ReadOnOff(ccBASS, QStringLiteral("Options"), key, false)) options.Include(TBassOption(m));
    }
    fOptions = options;
    fDefaultRecordingPrebufferLength =
        config->ReadInteger(ccBASS, kGeneral, QStringLiteral("DefaultRecordingPrebufferLength"), 0);
  }
  auto encoderSettings = CreateObject<TBassFileEncoderSettings>(instance);
  // The settings object is filled from its section before the field refers to it, so the getter
  // does not hand out a half-configured one.
  encoderSettings->SetConfig(config->ReadSectionValues(ccBASS, QStringLiteral("DefaultFileFormat")));
  fDefaultFileEncoderSettings = encoderSettings;

  IFactory* factory = services->GetFactory();
  for (const QString& extension : StandardAudioFileExtensions()) factory->RegisterAudioFileExtension(extension);

  // The no-audio output and input exist in every instance.
  const QString noAudio = QStringLiteral("NoAudio");
  // The mixer is made first because the output device is constructed on it; likewise the record
  // access below precedes its record device. Both pairs must stay above the icpAudio test, which
  // would otherwise skip them.
  fNoAudioMixer = CreateObject<TBassNoAudioMixer>(instance, config->ReadInteger(ccBASS, noAudio, QStringLiteral("BufferSize"), 500),
                                                  config->ReadInteger(ccBASS, noAudio, QStringLiteral("UpdateInterval"), 100));
  fNoPlaybackDevice = CreateObject<TBassMixerPlaybackDevice>(
      instance, fNoAudioMixer, 0, 0, 2, 1, kNoAudioDeviceID, kNoAudioDeviceID, Tr("No audio output"), QString());
  services->GetPlaybackDevices()->Add(fNoPlaybackDevice);
  fNoRecordPhysicalDevice = CreateObject<TBassNoRecordDeviceAccess>(instance, 44100);
  fNoRecordDevice = CreateObject<TBassRecordDevice>(instance, fNoRecordPhysicalDevice, 0, 0, 2, 1, false,
                                                    kNoAudioDeviceID, kNoAudioDeviceID, Tr("No audio input"), QString());
  services->GetRecordDevices()->Add(fNoRecordDevice);

  // The live-feed inputs, which only record devices of this engine can serve.
  Ref<IAudioDeviceConfig> deviceConfig = services->GetDeviceConfig();
  for (int i = 1; i <= 8; ++i) {
    // The try sits inside the loop so that one input registered earlier does not keep the
    // remaining ones from being added.
    try {
      deviceConfig->AddNode(adtRecording, 10, QStringLiteral("LiveFeed_Input%1").arg(i), kNoAudioDeviceID,
                            Tr("Live Feed") + QStringLiteral("\\") + FillS(Tr("Live Feed Input %d"), {QString::number(i)}),
                            QString::fromLatin1(IBassRecordDevice::IID), false, false);
    } catch (const EListError&) {
      // Registered already (a second audio module).
    }
  }

  // An instance without the audio part ends here with empty device lists. The getters need no
  // special case for it: the counts are 0 and any index raises ERangeError.
  if (!services->GetConfigParts().Contains(icpAudio)) return;
  // The sound cards, sorted into the three families of outputs.
  const TSoundCardFamilies cards = EnumerateEngineSoundCards(instance);
  CreateSharedOutputs(instance, cards, fPlaybackDevices);
  CreateHardwareOutputs(instance, cards, fWASAPIPhysicalPlaybackDevices);
  CreateJackDevices(instance, cards, fASIOPhysicalDevices);
  fWASAPIPhysicalRecordDevices = CreateHardwareInputs(instance);
  // Formats the decoders read beyond the standard list, in place of the add-ons of other systems.
  for (const QString& extension : DecodedAudioFileExtensions()) factory->RegisterAudioFileExtension(extension);
  fRecordDevices = CreateSharedInputs(instance);
}

void TBassAudioModule::Finalize() {
  const Ref<IInstanceServices> services = Services(GetInstance());
  // Devices leave the instance's lists before the module drops its own references to the matching
  // physical ones, so the order of these lines matters. Each list is fetched anew and tested,
  // because a null list is simply skipped.
  if (auto list = services->GetRecordDevices()) list->DeleteByDeviceClass(QStringLiteral("WASAPI"));
  fWASAPIPhysicalRecordDevices.clear();
  if (auto list = services->GetRecordDevices()) list->DeleteByDeviceClass(QStringLiteral("BASS"));
  if (auto list = services->GetPlaybackDevices()) list->DeleteByDeviceClass(QStringLiteral("ASIO"));
  if (auto list = services->GetRecordDevices()) list->DeleteByDeviceClass(QStringLiteral("ASIO"));
  fASIOPhysicalDevices.clear();
  if (auto list = services->GetPlaybackDevices()) list->DeleteByDeviceClass(QStringLiteral("WASAPI"));
  fWASAPIPhysicalPlaybackDevices.clear();
  if (auto list = services->GetPlaybackDevices()) list->DeleteByDeviceClass(QStringLiteral("BASS"));
  fPlaybackDevices.clear();
  if (auto list = services->GetPlaybackDevices()) list->DeleteByDeviceClass(kNoAudioDeviceID);
  if (auto list = services->GetRecordDevices()) list->DeleteByDeviceClass(kNoAudioDeviceID);
  fRecordDevices.clear();
  // Users go before what they were built on: the playback device before its mixer, the record
  // device before its physical access. The base class finishes last, mirroring Initialize, which
  // calls it first.
  fNoPlaybackDevice.reset();
  fNoRecordDevice.reset();
  fNoRecordPhysicalDevice.reset();
  fNoAudioMixer.reset();
  TModule::Finalize();
}

// The options and the prebuffer length go through GetLocked and SetLocked because they may change
// while the instance runs, unlike the device lists, which stay as Initialize left them until
// Finalize.
TBassOptions TBassAudioModule::GetOptions() { return GetLocked(fOptions); }
void TBassAudioModule::SetOptions(TBassOptions value) { SetLocked(fOptions, value, 0); }
int TBassAudioModule::GetDefaultRecordingPrebufferLength() { return GetLocked(fDefaultRecordingPrebufferLength); }
void TBassAudioModule::SetDefaultRecordingPrebufferLength(int value) {
  SetLocked(fDefaultRecordingPrebufferLength, value, 0);
}

Ref<IBassNativePhysicalPlaybackDevice> TBassAudioModule::GetPlaybackDevice(int index) {
  // Counts from 1, unlike the getters after it: 1 returns element 0, and 0 is out of range.
  if (index < 1 || index > fPlaybackDevices.size()) throw ERangeError();
  return fPlaybackDevices[index - 1];
}

Ref<IBassWASAPIPhysicalDevice> TBassAudioModule::GetWASAPIPhysicalPlaybackDevice(int index) {
  if (index < 0 || index >= fWASAPIPhysicalPlaybackDevices.size()) throw ERangeError();
  return fWASAPIPhysicalPlaybackDevices[index];
}

Ref<IBassASIOPhysicalDevice> TBassAudioModule::GetASIODevice(int index) {
  if (index < 0 || index >= fASIOPhysicalDevices.size()) throw ERangeError();
  return fASIOPhysicalDevices[index];
}

Ref<TBassNativeRecordDevice> TBassAudioModule::GetRecordDevice(int index) {
  // The negative test comes first, so the conversion to size_t never sees a negative index.
  if (index < 0 || index >= int(fRecordDevices.size())) throw ERangeError();
  return fRecordDevices[size_t(index)];
}

Ref<TBassWASAPIPhysicalRecordDevice> TBassAudioModule::GetWASAPIPhysicalRecordDevice(int index) {
  if (index < 0 || index >= int(fWASAPIPhysicalRecordDevices.size())) throw ERangeError();
  return fWASAPIPhysicalRecordDevices[size_t(index)];
}
// An empty list instead of null lets callers walk it without a special case.
Ref<IStrings> TBassAudioModule::GetPlugins() { return TStringsAdapter::Create(); }
Ref<IPlaybackDevice> TBassAudioModule::GetNoPlaybackDevice() { return fNoPlaybackDevice; }

uint32_t TBassAudioModule::GetCreateFlags(const Ref<IPlaylistItem>& item) {
  // Starts from the global options and only adds: an item with pioVBR gets the prescan even when
  // boStreamPrescan is off, and an item without it does not switch the global one off. A null item
  // yields the global flags alone.
  uint32_t flags = BassOptionsToStreamFlags(GetOptions());
  if (item && item->GetOptions().Contains(pioVBR)) flags |= BASS_STREAM_PRESCAN;
  return flags;
}

}  // namespace velora
