// Start-up of the audio module: version check, library settings, devices, extensions and the
// live-feed inputs.
#include <gtest/gtest.h>

#include "application/audio_device_config.h"
#include "application/device_lists.h"
#include "application/factory.h"
#include "audiolib/library.h"
#include "audiolib/net/http_download.h"
#include "base/version_config.h"
#include "engine/record_device.h"
#include "engine_test_support.h"
#include "framework/strings.h"

namespace velora {
namespace {

// Starts the engine fixture with chosen settings and instance parts, then reads back what the
// audio module has set up in the library, the device lists, the factory and the device
// configuration. Settings are written before Start, because the module takes them while starting.
// Small helpers turn device and extension lists into string lists, so that one comparison catches
// a missing, extra or misplaced entry. The version check needs no engine and is called directly.
QStringList DeviceNames(IAudioDeviceList& list) {
  QStringList names;
  for (int i = 0; i < list.GetCount(); ++i) names << list.GetAudioDevice(i)->GetDisplayName();
  return names;
}

// The factory keeps its extensions sorted.
QStringList Extensions(const Ref<TInstanceData>& instance) {
  Ref<IStrings> list = instance->GetFactory()->GetAudioFileExtensions();
  QStringList texts;
  for (int i = 0; i < list->GetCount(); ++i) texts << list->GetItem(i);
  return texts;
}
QStringList Sorted(QStringList list) {
  list.sort();
  return list;
}

TEST(BassVersion, OnlyTwoPointFourPasses) {
  EXPECT_NO_THROW(CheckBassVersion(kBassCallSetVersion));
  EXPECT_NO_THROW(CheckBassVersion(BassGetVersion()));
  // Only the upper 16 bits count: 0x02040F11 has 0x0204 there, and the lower 0x0F11 may be
  // anything.
  EXPECT_NO_THROW(CheckBassVersion(0x02040F11));
  struct Case {
    uint32_t version;
    const char* text;
  };
  // One minor version below and one above, so neither older nor newer passes. The message shows
  // the numbers in hex with a blank in place of the leading zero, hence the double spaces:
  // 0x02030000 becomes " 2030000".
  for (const Case& c : {Case{0x02030000, "Invalid BASS version: expected  204, got  2030000"},
                        Case{0x02050102, "Invalid BASS version: expected  204, got  2050102"}}) {
    try {
      CheckBassVersion(c.version);
      // Does not end the test, so the second case still runs when the first one wrongly passes.
      ADD_FAILURE() << std::hex << c.version << " passed";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), QString::fromLatin1(c.text));
    }
  }
}

TEST(BassAudioModule, LibrarySettingsFromSectionGeneral) {
  test::TEngineFixture env;
  env.WriteSetting(ccBASS, "General", "UpdatePeriod", "abc");
  env.WriteSetting(ccBASS, "General", "NetworkBuffer", "5000");
  env.Start();
  // "abc" is not a number, so the period stays at 10, while the valid 5000 from the same section
  // is still taken.
  EXPECT_EQ(audio::UpdatePeriodMs(), 10);
  EXPECT_EQ(audio::NetDefaults().bufferMs, 5000);
  EXPECT_EQ(audio::NetDefaults().userAgent,
            QStringLiteral("Velora/%1.%2.%3").arg(VELORA_VERSION_MAJOR).arg(VELORA_VERSION_MINOR).arg(VELORA_VERSION_RELEASE).toStdString());
}

// Each of the seven keys: a negative value warns naming the key and keeps the library's value;
// the instance keeps its audio.
TEST(BassAudioModule, ANegativeLibrarySettingWarnsAndKeepsTheLibrarysValue) {
  const char* keys[] = {"NetworkBuffer", "NetworkPreBuffer", "NetworkConnectionTimeout", "NetworkReadTimeout",
                        "UpdatePeriod",  "UpdateThreads",    "AsyncFileBuffer"};
  // Copied before the engine starts, so the comparisons below hold whatever values the library has
  // at this point.
  const audio::NetOptions net = audio::NetDefaults();
  const int threads = audio::UpdateThreads(), readAhead = audio::ReadAheadMs();
  test::TEngineFixture env;
  for (const char* key : keys) env.WriteSetting(ccBASS, "General", key, "-5");
  env.Start();
  const QStringList warnings = env.LogLines().filter(QStringLiteral("is ignored"));
  // Must stop the test on a wrong count, as the loop below indexes warnings 0 to 6.
  ASSERT_EQ(warnings.size(), 7) << warnings.join('\n').toStdString();
  // The warnings have to come in the order of the keys array, so a change in the order the module
  // reads the keys needs the same change there. The quotes make the whole key match, not a part of
  // a longer name.
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(warnings[i].contains(QStringLiteral("\"%1\"").arg(keys[i]))) << warnings[i].toStdString();
  EXPECT_EQ(audio::NetDefaults().bufferMs, net.bufferMs);
  EXPECT_EQ(audio::NetDefaults().prebufferPercent, net.prebufferPercent);
  EXPECT_EQ(audio::NetDefaults().connectTimeoutMs, net.connectTimeoutMs);
  EXPECT_EQ(audio::NetDefaults().readTimeoutMs, net.readTimeoutMs);
  EXPECT_EQ(audio::UpdatePeriodMs(), 10);
  EXPECT_EQ(audio::UpdateThreads(), threads);
  EXPECT_EQ(audio::ReadAheadMs(), readAhead);
  EXPECT_NE(env.module->GetNoPlaybackDevice(), nullptr);
}

TEST(BassAudioModule, WithoutAudioPartOnlyTheNoAudioDevicesAndTheStandardExtensions) {
  test::TEngineFixture env;
  // An empty set of parts starts the instance without icpAudio; the module still registers its two
  // placeholder devices.
  env.Start({});
  EXPECT_EQ(DeviceNames(*env.instance->GetPlaybackDevices()), QStringList{"No audio output"});
  EXPECT_EQ(DeviceNames(*env.instance->GetRecordDevices()), QStringList{"No audio input"});
  EXPECT_EQ(Extensions(env.instance), Sorted(StandardAudioFileExtensions()));
  EXPECT_EQ(env.module->GetPlugins()->GetCount(), 0);
  EXPECT_EQ(env.module->GetNoPlaybackDevice()->GetID(), "NOAUDIO");
  EXPECT_EQ(env.module->GetNoPlaybackDevice()->GetDeviceClass(), "NOAUDIO");
  EXPECT_TRUE(env.LogLines().filter(QStringLiteral("plugin")).isEmpty());
}

TEST(BassAudioModule, WithAudioPartTheDecodedFormatsFollowTheStandardExtensions) {
  test::TEngineFixture env;
  env.Start({icpAudio});
  const QStringList decoded = DecodedAudioFileExtensions();
  // The factory's list is sorted, so the joined list is sorted too and this compares content only.
  // The order of the decoded formats is checked on the unsorted list below.
  EXPECT_EQ(Extensions(env.instance), Sorted(StandardAudioFileExtensions() + decoded));
  // FFmpeg always has FLAC; the others only where it has their decoders, in this order.
  ASSERT_GE(decoded.size(), 2);
  EXPECT_EQ(decoded.mid(0, 2), (QStringList{"flac", "fla"}));
  QStringList allowed{"flac", "fla", "opus", "wma"};
  // Each known extension strikes out one entry, while an unknown or repeated one strikes out
  // nothing and leaves too many. With flac, fla and opus, one entry is left and 4 - 3 = 1 matches;
  // with flac, fla and an unknown third, two are left and the check fails.
  for (const QString& e : decoded) allowed.removeOne(e);
  EXPECT_EQ(allowed.size(), 4 - decoded.size());
  EXPECT_EQ(env.module->GetPlugins()->GetCount(), 0);
}

TEST(BassAudioModule, EightLiveFeedInputsDefaultToTheNoAudioInput) {
  test::TEngineFixture env;
  env.Start();
  Ref<IAudioDeviceConfig> config = env.instance->GetDeviceConfig();
  config->UpdateDevices();
  for (int i = 1; i <= 8; ++i) {
    Ref<IRecordDevice> device = config->GetRecordDevice(QStringLiteral("LiveFeed_Input%1").arg(i));
    // Ends the test on a missing input, because the next line uses the device.
    ASSERT_NE(device, nullptr) << i;
    EXPECT_EQ(device->GetDisplayName(), "No audio input");
  }
  // The loop has just found LiveFeed_Input8, so the name is taken and adding a second node under
  // it must throw.
  EXPECT_THROW(config->AddNode(adtRecording, 10, "LiveFeed_Input8", "NOAUDIO", "x", "", false, false), EListError);
}

TEST(BassAudioModule, OptionsAndCreateFlags) {
  test::TEngineFixture env;
  env.WriteSetting(ccBASS, "Options", "StreamPrescan", "on");
  env.WriteSetting(ccBASS, "General", "DefaultRecordingPrebufferLength", "300");
  env.Start();
  // Equality with the full set also shows that options without a setting stay off.
  EXPECT_EQ(env.module->GetOptions(), TBassOptions{boStreamPrescan});
  EXPECT_EQ(env.module->GetDefaultRecordingPrebufferLength(), 300);
  EXPECT_EQ(env.module->GetCreateFlags(nullptr), BASS_STREAM_PRESCAN);
  // Replaces the whole set instead of adding to it: the prescan flag is gone from the next result,
  // which also shows that the flags follow the current options and not those read at start-up.
  env.module->SetOptions({boAsyncFileReading});
  EXPECT_EQ(env.module->GetCreateFlags(nullptr), BASS_ASYNCFILE);
}

TEST(BassAudioModule, FinalizeTakesTheNoAudioDevicesAway) {
  test::TEngineFixture env;
  env.Start();
  // Both lists are fetched before Finalize, so the references held here can still be counted
  // afterwards.
  Ref<IPlaybackDeviceList> playback = env.instance->GetPlaybackDevices();
  Ref<IRecordDeviceList> record = env.instance->GetRecordDevices();
  env.module->Finalize();
  EXPECT_EQ(playback->GetCount(), 0);
  EXPECT_EQ(record->GetCount(), 0);
}

}  // namespace
}  // namespace velora
