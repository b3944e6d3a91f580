// ALSA hardware devices as PortAudio names them ("HDA Intel PCH: ALC892 Analog (hw:0,0)"). The card
// number in such a name follows the order in which the system found its cards; the card's ID
// ("PCH", "USB"), which ALSA derives from the card itself, stays the same when another card is
// plugged in, so stored settings are keyed by it.
#pragma once

#include <string>

namespace velora::audio {

struct AlsaHardwareName {
  int card = -1;
  int device = -1;
  std::string label;  // the name without its " (hw:N,M)" ending
};

// Parses the "(hw:N,M)" ending of a device name; false for any other name.
bool ParseAlsaHardwareName(const std::string& name, AlsaHardwareName* parsed);
// The ID of ALSA card `card`; the card number as text when the card cannot be asked.
std::string AlsaCardID(int card);

}  // namespace velora::audio
