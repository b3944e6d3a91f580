/*
 * Turns one shared ALSA input into a configured record device. The constructor reads rate,
 * channels and sample format from the section chosen by the fixed number, AfterConstruction
 * registers the logical device, and OpenRequest later describes to the base class how the card is
 * to be opened. The setters change the same fields under the lock, so a later request carries the
 * new values.
 */
#include "engine/devices/shared_input_device.h"

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/text_format.h"

namespace velora {

namespace {
constexpr int kDefaultSampleRate = 44100;
constexpr int kDefaultChannels = 2;
// Recorded audio is delivered in periods of this length.
constexpr int kRecordPeriodMs = 10;

QString SectionName(int number) { return QStringLiteral("Record Device %1").arg(number); }
}  // namespace

// The position in this list is the device number, so reordering it would attach stored settings
// and identifiers to other devices.
const std::vector<QString>& SharedInputDeviceNames() {
  static const std::vector<QString> names = {QStringLiteral("default"), QStringLiteral("pulse"),
                                             QStringLiteral("pipewire"), QStringLiteral("dsnoop")};
  return names;
}

// The whole name must match, including case: "dsnoop" gives 3, "dsnoop:0" gives -1.
int SharedInputDeviceNumber(const QString& alsaName) {
  const auto& names = SharedInputDeviceNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == alsaName) return int(i);
  return -1;
}

TBassNativeRecordDevice::TBassNativeRecordDevice(const Ref<IInstanceData>& instance, int number,
                                                 QString cardID, QString deviceName)
    : TBaseSoundCardInput(instance),
      fDevice(number),
      fCardID(std::move(cardID)),
      fDeviceName(std::move(deviceName)) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  // Without services the device keeps its initial fields: 44100 Hz, two channels and no options,
  // not even the float option that a missing setting would turn on.
  if (!services) return;
  Ref<IConfiguration> config = services->GetConfig();
  const QString section = SectionName(number);
  // A rate of 0 (or less) stored by an older page means the default, not a recording at 0 Hz.
  fSampleRate =
      config->ReadInteger(ccBASS, section, QStringLiteral("Samplerate"), kDefaultSampleRate);
  if (fSampleRate <= 0) fSampleRate = kDefaultSampleRate;
  fChannels = config->ReadInteger(ccBASS, section, QStringLiteral("Channels"), kDefaultChannels);
  if (fChannels <= 0) fChannels = kDefaultChannels;
  if (config->ReadOnOff(ccBASS, section, QStringLiteral("SampleFloat"), true))
    fOptions.Include(bnrdoSampleFloat);
}

TBassNativeRecordDevice::~TBassNativeRecordDevice() { MarkDeleting(); }

void TBassNativeRecordDevice::AfterConstruction() {
  TBaseSoundCardInput::AfterConstruction();
  // Registered here and not in the constructor, with the channel count and summary as they stand
  // now. For "pulse", number 1, the identifier is "BASS:1".
  RegisterRecordDevice(
      fChannels, QStringLiteral("BASS"), QStringLiteral("BASS:%1").arg(fDevice),
      FillS(QStringLiteral("%s: %s"), {QStringLiteral("DirectSound"), fDeviceName}), GetSummary());
}

int TBassNativeRecordDevice::GetSampleRate() { return GetLocked(fSampleRate); }
void TBassNativeRecordDevice::SetSampleRate(int value) { SetLocked(fSampleRate, value); }
int TBassNativeRecordDevice::GetChannels() { return GetLocked(fChannels); }
void TBassNativeRecordDevice::SetChannels(int value) { SetLocked(fChannels, value); }
TBassNativeRecordDeviceOptions TBassNativeRecordDevice::GetOptions() { return GetLocked(fOptions); }
void TBassNativeRecordDevice::SetOptions(TBassNativeRecordDeviceOptions value) {
  SetLocked(fOptions, value);
}

// The options are read through the locked getter because a setter can change them; the name is set
// once, in the constructor, and needs no lock.
QString TBassNativeRecordDevice::GetSummary() {
  return FillS(QStringLiteral("%s, Options=%s"),
               {fDeviceName, TEnumSet<TBassNativeRecordDeviceOptions>::ToString(GetOptions())});
}

// The call name and the device name only label the request, for instance "BASS_RecordInit(1)"; the
// card is chosen by cardID.
TBaseSoundCardInput::TOpenRequest TBassNativeRecordDevice::OpenRequest() {
  TOpenRequest request;
  request.cardID = fCardID.toStdString();
  request.sampleRate = fSampleRate;
  request.channels = fChannels;
  request.options.periodMs = kRecordPeriodMs;
  request.callName = QStringLiteral("BASS_RecordInit(%1)").arg(fDevice);
  request.deviceName =
      FillS(QStringLiteral("%s: %s"), {QStringLiteral("DirectSound"), fDeviceName});
  return request;
}

}  // namespace velora
