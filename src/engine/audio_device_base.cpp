/*
 * Supplies the fallbacks for playback devices and small services for engine objects: GetLocker
 * turns an exception from CreateLocker into a warning sent through EngineSystemLog and still
 * returns a locker, and CheckRegionCount throws on a bad layout.
 */
#include "engine/audio_device_base.h"

#include "application/text_format.h"

#include "application/instance_services.h"
#include "application/logger.h"
#include "framework/exception.h"
#include "framework/translate.h"

namespace velora {

Ref<IInterface> TBasePlaybackDevice::CreateLocker() { return std::make_shared<TPlainLocker>(); }

Ref<IInterface> TBasePlaybackDevice::GetLocker() {
  TReadScope scope(*this);
  try {
    return CreateLocker();
  } catch (const std::exception& e) {
    EngineSystemLog(GetInstance(), lcWarning,
                    FillS(Tr("Error opening audio device %s: %s"), {GetDisplayName(), QString::fromUtf8(e.what())}));
    return std::make_shared<TPlainLocker>();
  }
}

Ref<IAudioSource> TBasePlaybackDevice::BuildMultiRegionSource(const Ref<IPlaylistItem>&, const Ref<IMultiPlaylist>&,
                                                              bool) {
  throw Exception(QStringLiteral("Not supported."));
}

void CheckRegionCount(int channelCount, int regionCount) {
  // Testing for less than 1 first keeps the modulo from dividing by zero; 8 channels in 4 regions
  // pass, 6 in 4 leave 2 over and throw.
  if (regionCount < 1 || channelCount % regionCount != 0)
    throw EAssertionFailed(
        QStringLiteral("%1 channels cannot be divided into %2 regions").arg(channelCount).arg(regionCount));
}

void EngineSystemLog(const Ref<IInstanceData>& instance, int category, const QString& text) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  // An instance without these services, or a null one, drops the message silently.
  if (!services) return;
  if (Ref<ILogger> logger = services->GetLogger())
    logger->SystemLog(static_cast<TLogCategory>(category), text);
}

}  // namespace velora
