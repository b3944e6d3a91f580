// The names of hardware inputs: the card number in PortAudio's "(hw:N,M)" ending changes with
// the order in which cards are found, so the endpoint is named by the card's ALSA ID.
#include <gtest/gtest.h>

#include "audiolib/devices/alsa_cards.h"
#include "engine/devices/hardware_input_device.h"

namespace velora {
namespace {

TEST(HardwareInputNames, TheHardwareEndingIsParsedAndEverythingElseRefused) {
  struct Case {
    const char* name;
    bool ok;
    int card, device;
    const char* label;
  } cases[] = {
      {"HDA Intel PCH: ALC892 Analog (hw:0,0)", true, 0, 0, "HDA Intel PCH: ALC892 Analog"},
      {"USB Audio CODEC: USB Audio (hw:3,1)", true, 3, 1, "USB Audio CODEC: USB Audio"},
      {"pulse", false, -1, -1, ""},
      {"Card (hw:1)", false, -1, -1, ""},
      {"Card (hw:1,2) extra", false, -1, -1, ""},
      {"Card (hw:-1,0)", false, -1, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    audio::AlsaHardwareName parsed;
    ASSERT_EQ(audio::ParseAlsaHardwareName(c.name, &parsed), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(parsed.card, c.card);
    EXPECT_EQ(parsed.device, c.device);
    EXPECT_EQ(parsed.label, c.label);
  }
}

TEST(HardwareInputNames, EndpointsOfHardwareAndLoopbackInputs) {
  audio::SoundCardInfo hw;
  hw.id = "ALSA:USB Audio CODEC: USB Audio (hw:7,1)";
  hw.name = "USB Audio CODEC: USB Audio (hw:7,1)";
  hw.hostApi = "ALSA";
  hw.kind = audio::DeviceKind::Exclusive;
  // This machine has no card 7: its number stands in for the ID.
  EXPECT_EQ(HardwareInputEndpointID(hw), QStringLiteral("CARD=%1,DEV=1").arg(QString::fromStdString(audio::AlsaCardID(7))));
  EXPECT_EQ(HardwareInputName(hw), "USB Audio CODEC: USB Audio");

  audio::SoundCardInfo monitor;
  monitor.id = "PulseAudio:studio.monitor";
  monitor.name = "Monitor of Studio";
  monitor.hostApi = "PulseAudio";
  monitor.isLoopback = true;
  EXPECT_EQ(HardwareInputEndpointID(monitor), "studio.monitor");
  EXPECT_EQ(HardwareInputName(monitor), "Monitor of Studio (loopback)");

  audio::SoundCardInfo shared;
  shared.id = "ALSA:pulse";
  shared.name = "pulse";
  shared.hostApi = "ALSA";
  EXPECT_EQ(HardwareInputEndpointID(shared), "");
}

}  // namespace
}  // namespace velora
