// Which sound cards the engine offers, under which numbers and identifiers. The three families of
// physical outputs map onto Linux as follows:
// - shared outputs ("BASS:%d"): the system's shared devices that several programs play on at once,
//   ALSA's "default", "pulse", "pipewire", "dmix" and "sysdefault". Each has a fixed number
//   (default 1, pulse 2, pipewire 3, dmix 4, sysdefault 5), so a stored assignment keeps its device
//   whatever else is plugged in or missing;
// - hardware outputs ("WASAPI:%s"): ALSA hardware devices, identified by the card's ID and the
//   device number ("PCH,0", the ALSA address without "hw:"), never by the card number, which
//   follows the order in which cards were found;
// - the JACK server ("ASIO:0:..."): its system ports are the driver's channels. A process reaches
//   one JACK server, so it is always device 0.
// Loopback inputs and other inputs are not outputs and are left out here.
#pragma once

#include <QList>
#include <QString>
#include <vector>

#include "audiolib/devices/sound_card.h"
#include "framework/interface.h"

namespace velora {

class IInstanceData;
class IInstanceServices;
class TBassNativePhysicalPlaybackDevice;
class TBassWASAPIPhysicalPlaybackDevice;
class TBassASIOPhysicalDevice;

// The number of a shared output (1 .. 5), 0 for a card that is none.
int SharedOutputNumber(const audio::SoundCardInfo& card);
// The endpoint identifier of a hardware output ("PCH,0"); empty for a card that is none.
QString HardwareEndpointID(const audio::SoundCardInfo& card);
// Whether the card is a JACK server's system ports.
bool IsJackSystemDevice(const audio::SoundCardInfo& card);

struct TSharedOutputCard {
  int number = 0;
  audio::SoundCardInfo card;
};
struct THardwareOutputCard {
  QString endpointID;
  audio::SoundCardInfo card;
};

// The cards of each family: shared outputs by number, hardware outputs by identifier, JACK
// devices in the order found (at most one).
struct TSoundCardFamilies {
  QList<TSharedOutputCard> sharedOutputs;
  QList<THardwareOutputCard> hardwareOutputs;
  QList<audio::SoundCardInfo> jackDevices;
};
TSoundCardFamilies SortSoundCards(const std::vector<audio::SoundCardInfo>& cards);

// The sound cards present now, sorted; none when the audio layer cannot start (logged).
TSoundCardFamilies EnumerateEngineSoundCards(const Ref<IInstanceData>& instance);

// Start-up steps of the audio module. Each creates the physical devices of its family, which
// register their logical devices with the instance, and appends them to `devices`.
// Shared outputs: a device whose key "BASS:%d" in section "IgnoreDevice" of category "devices" is
// on is left out; one that fails is logged ("Error initializing native audio device %d: %s").
void CreateSharedOutputs(const Ref<IInstanceData>& instance, const TSoundCardFamilies& cards,
                         QList<Ref<TBassNativePhysicalPlaybackDevice>>& devices);
// Hardware outputs; one that fails is logged ("Error initializing WASAPI device %d: %s").
void CreateHardwareOutputs(const Ref<IInstanceData>& instance, const TSoundCardFamilies& cards,
                           QList<Ref<TBassWASAPIPhysicalPlaybackDevice>>& devices);
// JACK devices; an exception ends the module's start.
void CreateJackDevices(const Ref<IInstanceData>& instance, const TSoundCardFamilies& cards,
                       QList<Ref<TBassASIOPhysicalDevice>>& devices);

}  // namespace velora
