#include "streaming/local_audio_connection.h"

#include "application/device_lists.h"
#include "application/instance_services.h"
#include "engine/bass_helpers.h"
#include "engine/mixer_playback_device.h"
#include "application/logger.h"
#include "application/text_format.h"

namespace velora {

namespace {
// How far behind the master the local output plays: two and a half passes of the silent output.
constexpr int kLocalOutputDelayMs = 250;
}  // namespace

TLocalAudioEncoderConnection::TLocalAudioEncoderConnection(Ref<IInstanceData> instance)
    : TBaseEncoderConnection(std::move(instance)) {
  fMuteChannel = false;
}

TLocalAudioEncoderConnection::~TLocalAudioEncoderConnection() { StopBeforeDestruction(); }

const TClassInfo& TLocalAudioEncoderConnection::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TLocalAudioEncoderConnection>(
      {ClassIDAttribute(QStringLiteral("LocalAudio")),
       ClassDescriptionAttribute(QStringLiteral("Additional local audio output"))});
  return info;
}

const TPersistentClass& TLocalAudioEncoderConnection::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TLocalAudioEncoderConnection>(
      &TBaseEncoderConnection::PersistentClass(), [](TFieldTable<TLocalAudioEncoderConnection>&) {});
  return cls;
}

QString TLocalAudioEncoderConnection::GetPlaybackDevice() { return GetLocked(fPlaybackDevice); }

void TLocalAudioEncoderConnection::SetPlaybackDevice(const QString& iValue) {
  TUpdateScope update(*this);
  if (fPlaybackDevice == iValue) return;
  fPlaybackDevice = iValue;
  fChanged |= fDefaultChangedDetails;
}

Ref<IConfigValues> TLocalAudioEncoderConnection::DoGetConfig() {
  Ref<IConfigValues> values = TBaseEncoderConnection::DoGetConfig();
  values->WriteString(QStringLiteral("PlaybackDevice"), fPlaybackDevice);
  return values;
}

void TLocalAudioEncoderConnection::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseEncoderConnection::DoSetConfig(config);
  SetPlaybackDevice(config->ReadString(QStringLiteral("PlaybackDevice"), QString()));
}

void TLocalAudioEncoderConnection::Connect() {
  try {
    Ref<IAudioDevice> found = GetInstance() ? Supports<IInstanceServices>(GetInstance())
                                                  ->GetPlaybackDevices()->FindByID(fPlaybackDevice)
                                            : nullptr;
    if (!found) throw Exception(FillS(QStringLiteral("Unknown playback device: %s"), {fPlaybackDevice}));
    Ref<IBassMixerPlaybackDevice> device = Supports<IBassMixerPlaybackDevice>(found);
    if (!device) throw EIntfCastError();
    PlugDownmixInto(device->GetMixer(0));
    // The down-mix only follows the master, which the silent output pulls in passes of up to a
    // tenth of a second (or another card, on its own clock). Read at the newest frame, the
    // device ran dry whenever a pass came a little late: gaps of 50-60 ms on a loaded machine.
    DelayDownmix(kLocalOutputDelayMs);
    SetState(TEncoderConnectionState::ecsConnected);
  } catch (const Exception& e) {
    Failed(e.Message());
  } catch (const std::exception& e) {
    Failed(QString::fromUtf8(e.what()));
  }
}

void TLocalAudioEncoderConnection::Failed(const QString& text) {
  EngineSystemLog(GetInstance(), lcError, text);
  PlugDownmixInto(NoAudioMixer());
  SetState(TEncoderConnectionState::ecsError);
}

void TLocalAudioEncoderConnection::Disconnect() { PlugDownmixInto(NoAudioMixer()); }

}  // namespace velora
