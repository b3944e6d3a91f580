/*
 * Connects a physical output to its logical devices and keeps its mixer in step with the card.
 * Registration hands out this object as mixer provider, so the logical devices play through the
 * one output mixer that a derived output sets and frees. Callers and the watch thread meet on the
 * object's update lock. The watch moves between two states held in fLost: card running, where a
 * stop is looked for, and card lost, where reopening is tried.
 */
#include "engine/devices/physical_output_device.h"

#include "application/device_lists.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "audiolib/mixer.h"
#include "engine/bass_helpers.h"
#include "engine/devices/card_watch.h"
#include "engine/devices/device_loss.h"
#include "framework/exception.h"
#include "framework/message.h"

namespace velora {

namespace {
constexpr auto kWatchPeriod = std::chrono::milliseconds(250);
// Opening is tried again every this many watch periods while the card is away.
constexpr int kReopenTicks = 4;
// The device meters sit after every other DSP of the mixer.
constexpr int kMeterPriority = -999;
}  // namespace

Ref<IInstanceServices> SoundCardServicesOf(const Ref<IInstanceData>& instance) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  if (!services) throw EAssertionFailed(QStringLiteral("Sound-card devices need a full instance"));
  return services;
}

TBassPhysicalOutputDevice::TBassPhysicalOutputDevice(const Ref<IInstanceData>& instance, int playbackSubDevice,
                                                     QString wrongSubDevice)
    : TUpdateObject(instance), fPlaybackSubDevice(playbackSubDevice), fWrongSubDevice(std::move(wrongSubDevice)) {}

// The watch calls back into this object. A derived output stops it earlier, in its own destructor,
// because its overrides no longer exist once this one runs.
TBassPhysicalOutputDevice::~TBassPhysicalOutputDevice() { fWatch.reset(); }

void TBassPhysicalOutputDevice::CheckPlaybackSubDevice(int subDevice) const {
  if (subDevice != fPlaybackSubDevice) throw EAssertionFailed(fWrongSubDevice);
}

// Six channels give one device over all six and pairs at offsets 0, 2 and 4, shown as 1/2, 3/4 and
// 5/6. With five channels there are two pairs, and the fifth is reachable through the multichannel
// device only.
void TBassPhysicalOutputDevice::RegisterChannelPairDevices(const QString& deviceClass, const QString& label,
                                                           const QString& id, const QString& name, int channels,
                                                           const QString& summary) {
  const Ref<IInstanceData> instance = GetInstance();
  Ref<IPlaybackDeviceList> list = SoundCardServicesOf(instance)->GetPlaybackDevices();
  // shared_from_this needs an object that a shared pointer already owns, so registration cannot
  // run from a constructor.
  auto self = std::dynamic_pointer_cast<IBassMixerProvider>(shared_from_this());
  auto add = [&](const QString& deviceID, const QString& displayName, int count, int offset) {
    list->Add(CreateObject<TBassMixerPlaybackDevice>(instance, self, fPlaybackSubDevice, offset, count, 1, deviceClass,
                                                     deviceID, displayName, summary));
  };
  if (channels > 2) {
    add(id, FillS(QStringLiteral("%s: %s (multichannel)"), {label, name}), channels, 0);
    for (int p = 0; p < channels / 2; ++p) {
      const QString first = QString::number(2 * p + 1), second = QString::number(2 * p + 2);
      add(QStringLiteral("%1:%2/%3").arg(id, first, second), FillS(QStringLiteral("%s: %s (%d/%d)"), {label, name, first, second}),
          2, 2 * p);
    }
  } else {
    add(id, FillS(QStringLiteral("%s: %s"), {label, name}), channels, 0);
  }
}

void TBassPhysicalOutputDevice::SetOutputMixer(std::shared_ptr<audio::Mixer> mixer) {
  fMixerChannel = std::move(mixer);
  fMixerInterface = CreateObject<TBassMixer>(GetInstance(), fMixerChannel, 1);
}

// The meter and the interface were made on the mixer, so they go before it.
void TBassPhysicalOutputDevice::FreeOutputMixer() {
  fLevelInfo.reset();
  fMixerInterface.reset();
  fMixerChannel.reset();
}

Ref<ILevelInfo> TBassPhysicalOutputDevice::GetPlaybackLevelInfo(int subDevice) {
  CheckPlaybackSubDevice(subDevice);
  TUpdateScope scope(*this);
  if (!fLevelInfo && fMixerChannel)
    fLevelInfo = CreateObject<TBassLevelInfo>(GetInstance(), fMixerChannel->GetHandle(), kMeterPriority);
  return fLevelInfo;
}

Ref<IBassMixer> TBassPhysicalOutputDevice::GetMixer(int subDevice) {
  CheckPlaybackSubDevice(subDevice);
  TUpdateScope scope(*this);
  // The locker is made before fMixerInterface is read: where the first acquisition creates the
  // mixer, the interface is empty until then.
  Ref<IInterface> locker = std::make_shared<TPlaybackDeviceAccessLocker>(
      std::dynamic_pointer_cast<IPlaybackDeviceAccess>(shared_from_this()), fPlaybackSubDevice);
  return CreateObject<TBassSlaveMixer>(GetInstance(), fMixerInterface, locker);
}

void TBassPhysicalOutputDevice::WatchCard() {
  fLost = false;
  if (!fWatch) fWatch = std::make_unique<TCardWatch>([this] { CheckCard(); }, kWatchPeriod);
}

// A caller may hold the update lock here: a check waiting for it gives up after 50 ms.
void TBassPhysicalOutputDevice::StopWatch() {
  fWatch.reset();  // its check takes our lock only with a timeout
  fLost = false;
}

// A round that cannot get the lock is skipped and counts no tick. DropCard runs before fLost is
// set, so if it throws, the next round finds the card gone again. While lost, rounds 1 to 3 only
// count and round 4 tries to open; a failed try starts the count anew.
void TBassPhysicalOutputDevice::CheckCard() {
  if (!BeginUpdateWithTimeout(50)) return;
  try {
    if (!fLost && CardGone()) {
      DropCard();
      fLost = true;
      fReopenTicks = 0;
      const QString name = LossName();
      EngineSystemLog(GetInstance(), lcError, DeviceLostLogText(name));
      NotifyObservers(NewMessage(GetObjectID(), MSG_AUDIODEVICE_LOST, {DeviceLostReason(name)}));
    } else if (fLost && CanReopen() && ++fReopenTicks >= kReopenTicks) {
      fReopenTicks = 0;
      if (ReopenCard()) {
        fLost = false;
        EngineSystemLog(GetInstance(), lcInfo, DeviceBackLogText(LossName()));
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

}  // namespace velora
