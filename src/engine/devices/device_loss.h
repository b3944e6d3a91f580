// A sound card can go away while it plays (its sound server stopped, a USB card pulled). The
// physical output that notices says so once in the system log, tells its observers with
// MSG_AUDIODEVICE_LOST (data: the reason, a text for the user), and opens the card again by
// itself when it is back. Players observe the physical outputs behind their logical devices.
#pragma once

#include <QString>

#include "application/audio_device.h"
#include "framework/update_object.h"

namespace velora {

inline const QString MSG_AUDIODEVICE_LOST = QStringLiteral("AUDIODEVICE_LOST");

// The physical output behind a logical output (its mixer's provider, or the output a direct
// device plays on); empty for devices on no physical output (encoders).
Ref<IObservable> PhysicalOutputOf(const Ref<IPlaybackDevice>& device);

// What an output logs and tells its observers when its card `deviceName` went away: the system
// log's line and the reason for the players.
QString DeviceLostLogText(const QString& deviceName);
QString DeviceLostReason(const QString& deviceName);
QString DeviceBackLogText(const QString& deviceName);

}  // namespace velora
