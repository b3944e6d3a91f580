/*
 * Turns a sound card's description into a record device with an identifier, a display name and
 * configured settings. The constructor rejects cards that are no usable input, reads the settings
 * from the section named after the identifier, and derives the effective mode, sample rate and
 * channel count from them. AfterConstruction then registers the device, and OpenRequest describes
 * to the base class how the card is to be opened. The setters write the configured fields, not the
 * effective ones; buffer size and update period are read anew for each open request.
 */
#include "engine/devices/hardware_input_device.h"

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "audiolib/devices/alsa_cards.h"
#include "engine/audio_device_base.h"
#include "framework/exception.h"
#include "framework/translate.h"

namespace velora {

namespace {
constexpr const char* kLoopbackPrefix = "PulseAudio:";
// Recorded audio is delivered in periods of this length unless the endpoint has its own.
constexpr int kDefaultPeriodMs = 10;
}  // namespace

QString HardwareInputEndpointID(const audio::SoundCardInfo& card) {
  // A loopback's identifier is the card's ID less the 11 characters of the prefix:
  // "PulseAudio:abc" gives "abc". The prefix is cut by its length, not compared.
  if (card.isLoopback)
    return QString::fromStdString(card.id.substr(std::string(kLoopbackPrefix).size()));
  audio::AlsaHardwareName hw;
  if (card.hostApi != "ALSA" || !audio::ParseAlsaHardwareName(card.name, &hw)) return {};
  // The card part of the name is exchanged for the card's ID: ID "PCH" with device 0 gives
  // "CARD=PCH,DEV=0". Hardware outputs use another form, "PCH,0", so the two are not
  // interchangeable.
  return QStringLiteral("CARD=%1,DEV=%2")
      .arg(QString::fromStdString(audio::AlsaCardID(hw.card)))
      .arg(hw.device);
}

QString HardwareInputName(const audio::SoundCardInfo& card) {
  // The suffix tells a loopback apart from an ordinary input in the names shown to the user.
  if (card.isLoopback) return QString::fromStdString(card.name) + QStringLiteral(" (loopback)");
  audio::AlsaHardwareName hw;
  if (audio::ParseAlsaHardwareName(card.name, &hw)) return QString::fromStdString(hw.label);
  // A name that does not parse as an ALSA hardware name is shown unchanged.
  return QString::fromStdString(card.name);
}

TBassWASAPIPhysicalRecordDevice::TBassWASAPIPhysicalRecordDevice(const Ref<IInstanceData>& instance,
                                                                 int deviceIndex,
                                                                 audio::SoundCardInfo card)
    : TBaseSoundCardInput(instance), fDeviceIndex(deviceIndex), fCard(std::move(card)) {
  // Set before anything else: the check below, the configuration section's name and the registered
  // device ID are all built from it.
  fDeviceID = HardwareInputEndpointID(fCard);
  // An empty identifier means the card is neither a loopback nor an ALSA hardware device. The
  // exception leaves the constructor, so no such device comes into being.
  if (fDeviceID.isEmpty() || fCard.inputChannels <= 0)
    throw EAssertionFailed(QStringLiteral("Not a hardware or loopback input: %1")
                               .arg(QString::fromStdString(fCard.id)));
  fDeviceName = HardwareInputName(fCard);
  // The card's own format: shared mode records in it, and exclusive mode falls back on it.
  fSharedSampleRate = int(fCard.defaultSampleRate);
  fSharedChannels = fCard.inputChannels;

  // Without these services the settings keep the values they had before this block, and the
  // effective format below is derived from those.
  if (auto services = std::dynamic_pointer_cast<IInstanceServices>(instance)) {
    Ref<IConfiguration> config = services->GetConfig();
    const QString section = GetConfigSectionName();
    const QString mode =
        config->ReadString(ccBASS, section, QStringLiteral("Mode"), QStringLiteral("Shared"));
    fMode = mode == QStringLiteral("Exclusive") ? wmExclusive : wmShared;  // any other key: shared
    // A missing key gives the card's own rate, while the other numbers fall back on what their
    // fields already hold.
    fSampleRate =
        config->ReadInteger(ccBASS, section, QStringLiteral("SampleRate"), fSharedSampleRate);
    fChannels = config->ReadInteger(ccBASS, section, QStringLiteral("Channels"), fChannels);
    fBufferSize = config->ReadInteger(ccBASS, section, QStringLiteral("BufferSize"), fBufferSize);
    fUpdatePeriod =
        config->ReadInteger(ccBASS, section, QStringLiteral("UpdatePeriod"), fUpdatePeriod);
    fOptions = TEnumSet<TWASAPIOptions>::FromConfig(*config, ccBASS, section, TWASAPIOptions{});
  }
  fEffectiveExclusive = fMode == wmExclusive;
  if (fEffectiveExclusive) {
    // A configured rate of 0 or less means the card's own: with 0 configured on a 44100 Hz card,
    // 44100 is requested.
    fEffectiveSampleRate = fSampleRate > 0 ? fSampleRate : fSharedSampleRate;
    fEffectiveChannels = fChannels;
    if (fEffectiveChannels <= 0) {
      // No channel count for exclusive mode: rather than an input nobody can assign, record in
      // the endpoint's own channel count and say so.
      fEffectiveChannels = fSharedChannels;
      EngineSystemLog(instance, lcWarning,
                      FillS(Tr("WASAPI record device %s has no channel count for exclusive mode; "
                               "using %d channels"),
                            {fDeviceName, QString::number(fSharedChannels)}));
    }
  } else {
    // Shared mode passes over the configured rate and channel count: with 48000 configured on a
    // 44100 Hz card, the request still says 44100.
    fEffectiveSampleRate = fSharedSampleRate;
    fEffectiveChannels = fSharedChannels;
  }
}

TBassWASAPIPhysicalRecordDevice::~TBassWASAPIPhysicalRecordDevice() { MarkDeleting(); }

QString TBassWASAPIPhysicalRecordDevice::GetConfigSectionName() {
  return QStringLiteral("WASAPI Record Device %1").arg(fDeviceID);
}

QString TBassWASAPIPhysicalRecordDevice::GetSummary() {
  // One scope covers all the fields; separate calls of the getters could mix values from before
  // and after a change.
  TReadScope scope(*this);
  return FillS(QStringLiteral("%s, Mode=%s, SampleRate=%d, Channels=%d, BufferSize=%d, Options=%s"),
               {fDeviceName, TEnum<TWASAPIMode>::ToKey(fMode), QString::number(fSampleRate),
                QString::number(fChannels), QString::number(fBufferSize),
                TEnumSet<TWASAPIOptions>::ToString(fOptions)});
}

TWASAPIMode TBassWASAPIPhysicalRecordDevice::GetMode() { return GetLocked(fMode); }
void TBassWASAPIPhysicalRecordDevice::SetMode(TWASAPIMode value) { SetLocked(fMode, value); }
int TBassWASAPIPhysicalRecordDevice::GetSampleRate() { return GetLocked(fSampleRate); }
void TBassWASAPIPhysicalRecordDevice::SetSampleRate(int value) { SetLocked(fSampleRate, value); }
int TBassWASAPIPhysicalRecordDevice::GetChannels() { return GetLocked(fChannels); }
void TBassWASAPIPhysicalRecordDevice::SetChannels(int value) { SetLocked(fChannels, value); }
int TBassWASAPIPhysicalRecordDevice::GetBufferSize() { return GetLocked(fBufferSize); }
void TBassWASAPIPhysicalRecordDevice::SetBufferSize(int value) { SetLocked(fBufferSize, value); }
int TBassWASAPIPhysicalRecordDevice::GetUpdatePeriod() { return GetLocked(fUpdatePeriod); }
void TBassWASAPIPhysicalRecordDevice::SetUpdatePeriod(int value) {
  SetLocked(fUpdatePeriod, value);
}
TWASAPIOptions TBassWASAPIPhysicalRecordDevice::GetOptions() { return GetLocked(fOptions); }
void TBassWASAPIPhysicalRecordDevice::SetOptions(TWASAPIOptions value) {
  SetLocked(fOptions, value);
}

void TBassWASAPIPhysicalRecordDevice::AfterConstruction() {
  TBaseSoundCardInput::AfterConstruction();
  // The effective channel count is registered, since the configured one may be 0 or less. The
  // identifier in the device ID also names the configuration section, so both stay tied to the
  // same endpoint.
  RegisterRecordDevice(fEffectiveChannels, QStringLiteral("WASAPI"),
                       QStringLiteral("WASAPI:%1").arg(fDeviceID),
                       FillS(QStringLiteral("WASAPI: %s"), {fDeviceName}), GetSummary());
}

TBaseSoundCardInput::TOpenRequest TBassWASAPIPhysicalRecordDevice::OpenRequest() {
  TOpenRequest request;
  request.cardID = fCard.id;
  request.sampleRate = fEffectiveSampleRate;
  request.channels = fEffectiveChannels;
  // Negative sizes are passed on as 0, whereas a period of 0 or less becomes the default: an
  // update period of -1 asks for 10 ms, one of 20 for 20 ms.
  request.options.bufferMs = fBufferSize > 0 ? fBufferSize : 0;
  request.options.periodMs = fUpdatePeriod > 0 ? fUpdatePeriod : kDefaultPeriodMs;
  // Shared mode records the device's own format through ALSA's converting layer ("plughw:"),
  // exclusive mode the device itself; a loopback input is a sound server's and converts anyway.
  request.options.convert = !fEffectiveExclusive && fCard.kind == audio::DeviceKind::Exclusive;
  request.callName = QStringLiteral("BASS_WASAPI_Init");
  request.deviceName = FillS(QStringLiteral("WASAPI: %s"), {fDeviceName});
  return request;
}

}  // namespace velora
