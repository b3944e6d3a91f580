// The names of hardware inputs: the card number in PortAudio's "(hw:N,M)" ending changes with
// the order in which cards are found, so the endpoint is named by the card's ALSA ID.
#include <gtest/gtest.h>

#include "application/device_lists.h"
#include "audiolib/devices/alsa_cards.h"
#include "engine/devices/hardware_input_device.h"
#include "engine/record_device.h"
#include "engine_test_support.h"

namespace velora {
namespace {

TEST(HardwareInput, TheHardwareEndingIsParsedAndEverythingElseRefused) {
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

TEST(HardwareInput, EndpointsOfHardwareAndLoopbackInputs) {
  audio::SoundCardInfo hw;
  hw.id = "ALSA:USB Audio CODEC: USB Audio (hw:7,1)";
  hw.name = "USB Audio CODEC: USB Audio (hw:7,1)";
  hw.hostApi = "ALSA";
  hw.kind = audio::DeviceKind::Exclusive;
  // This machine has no card 7: its number stands in for the ID.
  EXPECT_EQ(HardwareInputEndpointID(hw),
            QStringLiteral("CARD=%1,DEV=1").arg(QString::fromStdString(audio::AlsaCardID(7))));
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

// Exclusive mode takes the configured format; without a channel count it keeps the endpoint's
// own with a warning naming the device, rather than registering an input of no channels.
TEST(HardwareInput, ExclusiveModeTakesTheConfiguredFormat) {
  audio::SoundCardInfo card;
  card.id = "PulseAudio:studio.monitor";
  card.name = "Monitor of Studio";
  card.hostApi = "PulseAudio";
  card.isLoopback = true;
  card.inputChannels = 2;
  card.defaultSampleRate = 48000;
  struct Case {
    const char *mode, *rate, *channels;
    bool exclusive;
    int effectiveRate, effectiveChannels;
    bool warned;
  } cases[] = {
      {"", "", "", false, 48000, 2, false},
      {"Exclusive", "96000", "4", true, 96000, 4, false},
      {"Exclusive", "44100", "0", true, 44100, 2, true},
      {"Nonsense", "96000", "4", false, 48000, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.rate << " " << c.channels);
    test::TEngineFixture env;
    const QString section = QStringLiteral("WASAPI Record Device studio.monitor");
    if (*c.mode) env.WriteSetting(ccBASS, section, "Mode", c.mode);
    if (*c.rate) env.WriteSetting(ccBASS, section, "SampleRate", c.rate);
    if (*c.channels) env.WriteSetting(ccBASS, section, "Channels", c.channels);
    env.Start();
    auto input = CreateObject<TBassWASAPIPhysicalRecordDevice>(env.instance, 0, card);
    EXPECT_EQ(input->IsExclusive(), c.exclusive);
    EXPECT_EQ(input->GetEffectiveSampleRate(), c.effectiveRate);
    EXPECT_EQ(input->GetEffectiveChannels(), c.effectiveChannels);
    auto device =
        env.instance->GetRecordDevices()->FindByID(QStringLiteral("WASAPI:studio.monitor"));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<TBassRecordDevice>(device)->GetChannelCount(),
              c.effectiveChannels);
    EXPECT_EQ(
        env.LogLines().filter(QStringLiteral("has no channel count for exclusive mode")).size(),
        c.warned ? 1 : 0);
    env.instance->GetRecordDevices()->DeleteByDeviceClass(QStringLiteral("WASAPI"));
  }
}

}  // namespace
}  // namespace velora
