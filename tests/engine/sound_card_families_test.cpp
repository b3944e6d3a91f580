// How sound cards become the engine's devices: the families and their stable numbers and
// identifiers, the channel-group texts of the JACK device, and the formats an exclusive hardware
// output accepts. The cards are described as the audio layer lists them.
#include <gtest/gtest.h>

#include "engine/bass_helpers.h"
#include "engine/devices/device_enumeration.h"
#include "engine/devices/hardware_output_device.h"
#include "engine/devices/jack_device.h"
#include "engine/devices/shared_output_device.h"
#include "audiolib/library.h"
#include "engine_test_support.h"

namespace velora {
namespace {

// Builds one entry as the audio layer would list it. The rate range is fixed at 44100 to 96000 Hz,
// and the exclusive format test depends on those limits. The ALSA card ID and device fields stay
// at their defaults here; HardwareCard fills them in.
audio::SoundCardInfo Card(const std::string& hostApi, const std::string& name, audio::DeviceKind kind, int outputs,
                          int inputs = 0) {
  audio::SoundCardInfo card;
  card.hostApi = hostApi;
  card.name = name;
  card.id = hostApi + ":" + name;
  card.kind = kind;
  card.outputChannels = outputs;
  card.inputChannels = inputs;
  card.defaultSampleRate = 48000;
  card.minSampleRate = 44100;
  card.maxSampleRate = 96000;
  return card;
}

// The card number goes only into the display name, while the card ID and device also get fields of
// their own. HardwareCard("PCH", 2, 0, 2) is named "Card PCH: PCM (hw:2,0)" but has alsaCardId
// "PCH" and alsaDevice 0, so a test can renumber a card without changing its identity.
audio::SoundCardInfo HardwareCard(const std::string& cardId, int cardNumber, int device, int outputs) {
  auto card = Card("ALSA", "Card " + cardId + ": PCM (hw:" + std::to_string(cardNumber) + "," + std::to_string(device) + ")",
                   audio::DeviceKind::Exclusive, outputs);
  card.alsaCardId = cardId;
  card.alsaDevice = device;
  return card;
}

TEST(SoundCardFamilies, SharedOutputsKeepTheirNumbersWhateverElseIsThere) {
  using audio::DeviceKind;
  const std::vector<audio::SoundCardInfo> some = {
      Card("ALSA", "pulse", DeviceKind::Shared, 32, 32), Card("ALSA", "default", DeviceKind::Shared, 32, 32),
      Card("JACK", "system", DeviceKind::Pro, 2, 2)};
  std::vector<audio::SoundCardInfo> more = {Card("ALSA", "front", DeviceKind::Shared, 2),
                                            Card("ALSA", "dmix", DeviceKind::Shared, 2)};
  // The shared cards go in backwards and behind two new ones, so a numbering taken from list order
  // would give "default" and "pulse" other numbers than the first list does.
  more.insert(more.end(), some.rbegin(), some.rend());
  more.push_back(Card("ALSA", "pipewire", DeviceKind::Shared, 64, 64));
  // A loopback source with no output channels, which must not turn up among the shared outputs.
  auto monitor = Card("PulseAudio", "Monitor of Null Output", DeviceKind::Shared, 0, 2);
  monitor.isLoopback = true;
  more.push_back(monitor);

  // Keeps the order of sharedOutputs, so the comparisons below check the sorting as well as the
  // numbers.
  auto numbers = [](const TSoundCardFamilies& f) {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& s : f.sharedOutputs) out.emplace_back(s.number, s.card.name);
    return out;
  };
  using Numbers = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(numbers(SortSoundCards(some)), (Numbers{{1, "default"}, {2, "pulse"}}));
  // "default" and "pulse" keep 1 and 2 although "dmix" is listed before them. "front" and the
  // monitor get no entry and leave no gap in the numbers.
  EXPECT_EQ(numbers(SortSoundCards(more)), (Numbers{{1, "default"}, {2, "pulse"}, {3, "pipewire"}, {4, "dmix"}}));
  EXPECT_EQ(SortSoundCards(more).jackDevices.size(), 1);
  EXPECT_TRUE(SortSoundCards(more).hardwareOutputs.isEmpty());
}

TEST(SoundCardFamilies, HardwareOutputsAreNamedByCardIDNotByCardNumber) {
  // The same two cards, found in the other order after a third was plugged in.
  const std::vector<audio::SoundCardInfo> before = {HardwareCard("PCH", 0, 0, 2), HardwareCard("USB", 1, 0, 8)};
  const std::vector<audio::SoundCardInfo> after = {HardwareCard("Dock", 0, 3, 2), HardwareCard("USB", 1, 0, 8),
                                                   HardwareCard("PCH", 2, 0, 2)};
  auto ids = [](const TSoundCardFamilies& f) {
    QStringList out;
    for (const auto& h : f.hardwareOutputs) out << h.endpointID;
    return out;
  };
  EXPECT_EQ(ids(SortSoundCards(before)), (QStringList{"PCH,0", "USB,0"}));
  // PCH has moved from card 0 to card 2 and is still "PCH,0". The figure after the comma is the
  // device, not the card number: Dock is card 0, device 3, hence "Dock,3". The expected list is in
  // order of ID, not of detection.
  EXPECT_EQ(ids(SortSoundCards(after)), (QStringList{"Dock,3", "PCH,0", "USB,0"}));
  // A hardware input only, or a card whose ID could not be read, is no hardware output.
  auto input = HardwareCard("Mic", 3, 0, 0);
  // Each of the two cards fails on one point only: the first has an ID but no outputs, this one
  // has outputs but an empty ID.
  auto unknown = HardwareCard("", 4, 0, 2);
  EXPECT_TRUE(SortSoundCards({input, unknown}).hardwareOutputs.isEmpty());
}

TEST(SoundCardFamilies, OnlyTheJackServersSystemPortsAreTheJackDevice) {
  using audio::DeviceKind;
  const auto families = SortSoundCards({Card("JACK", "PortAudio", DeviceKind::Pro, 2, 2),
                                        Card("JACK", "system", DeviceKind::Pro, 4, 4)});
  // Must be an ASSERT, because the next line reads element 0 and may not run on an empty list.
  ASSERT_EQ(families.jackDevices.size(), 1);
  EXPECT_EQ(families.jackDevices[0].name, "system");
}

TEST(JackChannelGroups, GroupTextsGiveTheChannelsInGroupOrder) {
  struct Case {
    const char* text;
    int channels;
    QList<QList<int>> groups;
  };
  // Texts count channels from 1, results from 0. An empty text gives stereo pairs, and an odd last
  // channel is left out: 3 channels yield only {0, 1}. A lone "-" gives no groups at all. Groups
  // stay in the order written, so "3,4;1,2" puts {2, 3} first.
  const Case cases[] = {
      {"", 8, {{0, 1}, {2, 3}, {4, 5}, {6, 7}}},
      {"", 3, {{0, 1}}},
      {"-", 8, {}},
      {"1,2,3,4,5,6", 8, {{0, 1, 2, 3, 4, 5}}},
      {"3,4;1,2", 4, {{2, 3}, {0, 1}}},
      {" 1 , 2 ; 5,6 ", 8, {{0, 1}, {4, 5}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckedChannelGroups(QString::fromLatin1(c.text), c.channels, QStringLiteral("output")), c.groups) << c.text;
}

TEST(JackChannelGroups, ChannelsUsedTwiceOrOutsideTheDeviceAreRefusedByNumber) {
  struct Case {
    const char* text;
    int channels;
    const char* direction;
    const char* message;
  };
  // Messages quote channels as typed, counted from 1, and name the first offender: "9,10" on 8
  // channels reports 9. A repeat is refused both across groups ("1,2;2,3") and within one ("1,1").
  // The direction text is passed through into the range and duplicate messages, but the parse
  // error quotes the whole configuration instead.
  const Case cases[] = {
      {"1,2;2,3", 8, "output", "Channel 2 is used twice in output configuration"},
      {"9,10", 8, "output", "Invalid channel 9 in output configuration"},
      {"0,1", 8, "output", "Invalid channel 0 in output configuration"},
      {"-1,2", 8, "input", "Invalid channel -1 in input configuration"},
      {"1,1", 2, "input", "Channel 1 is used twice in input configuration"},
      {"1,x", 2, "input", "Error parsing channel group configuration \"1,x\": 'x' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    try {
      CheckedChannelGroups(QString::fromLatin1(c.text), c.channels, QString::fromLatin1(c.direction));
      // Reached only when nothing was thrown. ADD_FAILURE is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message().toStdString(), c.message) << c.text;
    }
  }
}

TEST(HardwareOutputFormat, ExclusiveModeTakesOnlyWhatTheCardPlaysAsItIs) {
  const auto card = HardwareCard("PCH", 0, 0, 2);  // 44100 .. 96000 Hz, 2 channels
  struct Case {
    int rate, channels;
    bool ok;
  };
  // Both ends of the rate range are tried, 44100 and 96000, and both count as inside. Fewer
  // channels than the card has are accepted, as with mono on this stereo card, but zero or more
  // than two are refused.
  const Case cases[] = {{44100, 2, true}, {96000, 1, true}, {32000, 2, false}, {192000, 2, false},
                        {48000, 4, false}, {48000, 0, false}};
  for (const auto& c : cases) {
    if (c.ok) {
      EXPECT_NO_THROW(CheckExclusiveFormat(card, c.rate, c.channels)) << c.rate << "/" << c.channels;
      continue;
    }
    try {
      CheckExclusiveFormat(card, c.rate, c.channels);
      ADD_FAILURE() << c.rate << "/" << c.channels << " was accepted";
    } catch (const EBassAudio& e) {
      // A bad rate and a bad channel count give the same message, so one expected text serves
      // every refused case.
      EXPECT_EQ(e.Message().toStdString(), "BASS_WASAPI_Init: unsupported sample format (BASS error 6)");
    }
  }
}

// A buffer not above the library's update period halves the period, and the device still gets
// the length it asked for.
TEST(SharedOutputBuffer, ASmallBufferHalvesTheUpdatePeriodAndIsUsedAsAsked) {
  test::TEngineFixture env;
  env.Start();
  // The update period belongs to the library, not to the fixture, so it is saved here and put back
  // at the end. The checks in between are EXPECTs, because a fatal one would return early and
  // leave the changed period to later tests.
  const int period = audio::UpdatePeriodMs();
  audio::SetUpdatePeriodMs(40);
  EXPECT_EQ(UseBufferSizeFor(env.instance, 3, 100), 100);
  EXPECT_EQ(audio::UpdatePeriodMs(), 40);
  // 30 is not above the period of 40, so the period drops to half the buffer, 30 / 2 = 15. The
  // call before, with 100, left it alone.
  EXPECT_EQ(UseBufferSizeFor(env.instance, 3, 30), 30);
  EXPECT_EQ(audio::UpdatePeriodMs(), 15);
  // Starts from the 15 left by the previous call, so the order of these calls matters. Half of 6
  // would be 3, but the period stops at 5.
  EXPECT_EQ(UseBufferSizeFor(env.instance, 3, 6), 6);
  EXPECT_EQ(audio::UpdatePeriodMs(), 5) << "not below the library's smallest period";
  audio::SetUpdatePeriodMs(period);
  // The log line carries the period before the change, 40, together with the requested 30 and
  // device 3, so it comes from the second call.
  EXPECT_TRUE(env.LogLines().contains(
      QStringLiteral("BASS update period (40) is too large for buffer size (30) for device (3) - decreasing")));
}

}  // namespace
}  // namespace velora
