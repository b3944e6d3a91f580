// Inputs on a real sound server: a PulseAudio server with a null output started by the test.
// The audio module finds ALSA's shared "default" and "pulse" inputs and the output's monitor as a
// loopback input; what a player sends to the output is recorded by each of them, into a file and
// into a live source playing on the no-audio output.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "application/audio_device_config.h"
#include "application/device_lists.h"
#include "application/file_manager_stores.h"
#include "audiolib/pulse_server.h"
#include "engine/devices/hardware_input_device.h"
#include "engine/devices/shared_input_device.h"
#include "engine/file_recorder.h"
#include "engine/record_device.h"
#include "engine/record_stream_data.h"
#include "model/simple_items.h"
#include "source_test_support.h"

namespace velora {
namespace {

using audio::test::PeerProcess;
using audio::test::WaitUntil;

// The inputs against a PulseAudio server of their own (the outputs have the suite SoundServer).
class SoundServerInputs : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(server_.Start()); }
  void TearDown() override { server_.Stop(); }

  static Ref<TBassRecordDevice> Input(test::TEngineFixture& env, const QString& id) {
    return std::dynamic_pointer_cast<TBassRecordDevice>(
        env.instance->GetRecordDevices()->FindByID(id));
  }

  audio::test::PulseServer server_;
};

// The first whole second of a 1 kHz tone at -6 dBFS in interleaved stereo: its peak and its zero
// crossings over 0.8 s; -1 when no second of the tone is there.
struct TToneCheck {
  float peak = -1;
  int crossings = -1;
};
TToneCheck FindTone(const std::vector<float>& samples, int rate) {
  const size_t block = size_t(rate / 10) * 2;
  size_t start = 0, run = 0;
  for (size_t b = 0; b + block <= samples.size(); b += block) {
    float peak = 0;
    for (size_t i = b; i < b + block; ++i) peak = std::max(peak, std::fabs(samples[i]));
    if (peak > 0.25f) {
      if (run++ == 0) start = b;
      if (run == 10) break;
    } else {
      run = 0;
    }
  }
  TToneCheck check;
  if (run < 10) return check;
  check.peak = 0;
  check.crossings = 0;
  // Inside the second, away from its edges: 0.1 s .. 0.9 s.
  for (size_t i = start + block; i + 2 < start + 9 * block; i += 2) {
    check.peak = std::max(check.peak, std::fabs(samples[i]));
    if ((samples[i] < 0) != (samples[i + 2] < 0)) ++check.crossings;
    EXPECT_NEAR(samples[i], samples[i + 1], 1e-3f);
  }
  return check;
}

TEST_F(SoundServerInputs, SharedAndLoopbackInputsAreFoundWithStableIdentifiers) {
  test::TEngineFixture env;
  env.WriteSetting(ccBASS, "Record Device 1", "Samplerate", "0");
  env.WriteSetting(ccBASS, "Record Device 1", "Channels", "1");
  env.Start({icpAudio});

  ASSERT_EQ(env.module->GetRecordDeviceCount(), 2);
  auto shared = env.module->GetRecordDevice(0);
  EXPECT_EQ(shared->GetNumber(), 0);
  EXPECT_EQ(shared->GetDeviceName(), "default");
  EXPECT_EQ(shared->GetSampleRate(), 44100);
  EXPECT_EQ(shared->GetChannels(), 2);
  EXPECT_EQ(shared->GetOptions(), TBassNativeRecordDeviceOptions{bnrdoSampleFloat});
  auto pulse = env.module->GetRecordDevice(1);
  EXPECT_EQ(pulse->GetNumber(), 1);
  EXPECT_EQ(pulse->GetSampleRate(), 44100) << "a stored rate of 0 is the default";
  EXPECT_EQ(pulse->GetChannels(), 1);
  EXPECT_THROW(env.module->GetRecordDevice(2), ERangeError);

  ASSERT_EQ(env.module->GetWASAPIPhysicalRecordDeviceCount(), 1);
  auto monitor = env.module->GetWASAPIPhysicalRecordDevice(0);
  EXPECT_EQ(monitor->GetDeviceID(), "velora_null.monitor");
  EXPECT_TRUE(monitor->GetDeviceName().endsWith(" (loopback)"))
      << monitor->GetDeviceName().toStdString();
  EXPECT_EQ(monitor->GetConfigSectionName(), "WASAPI Record Device velora_null.monitor");
  EXPECT_FALSE(monitor->IsExclusive());
  EXPECT_EQ(monitor->GetEffectiveSampleRate(), 48000);
  EXPECT_EQ(monitor->GetEffectiveChannels(), 2);

  struct Expected {
    QString id, displayName, summary;
    int channels;
  } expected[] = {
      {"BASS:0", "DirectSound: default", "default, Options=All", 2},
      {"BASS:1", "DirectSound: pulse", "pulse, Options=All", 1},
      {"WASAPI:velora_null.monitor", "WASAPI: " + monitor->GetDeviceName(),
       monitor->GetDeviceName() +
           ", Mode=Shared, SampleRate=48000, Channels=0, BufferSize=1000, Options=-",
       2},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.id.toStdString());
    auto device = Input(env, e.id);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetDisplayName(), e.displayName);
    EXPECT_EQ(device->GetSummary(), e.summary);
    EXPECT_EQ(device->GetChannelCount(), e.channels);
    EXPECT_EQ(device->GetDeviceClass(), e.id.section(':', 0, 0));
  }
  EXPECT_EQ(env.instance->GetRecordDevices()->GetCount(), 4) << "with the no-audio input";
}

TEST_F(SoundServerInputs, InputsRecordWhatTheOutputPlays) {
  test::TEngineFixture env(false);
  env.Start({icpAudio});
  auto pulse = Input(env, "BASS:1");
  auto monitor = Input(env, "WASAPI:velora_null.monitor");
  ASSERT_NE(pulse, nullptr);
  ASSERT_NE(monitor, nullptr);

  auto file = std::make_shared<TMemoryFileData>();
  Ref<IFileDataRecorder> recorder = pulse->RecordToFileData(file);
  EXPECT_EQ(recorder->GetSamplerate(), 44100);
  auto data = CreateObject<TBassRecordStreamData>(env.instance, monitor);
  const audio::Handle stream = data->GetClientStream(0);
  EXPECT_EQ(monitor->GetSamplerate(), 48000);
  EXPECT_EQ(env.module->GetWASAPIPhysicalRecordDevice(0)->UseCount(), 1)
      << "one opening for both users";

  PeerProcess player;
  ASSERT_NO_FATAL_FAILURE(server_.PlayTone(player, 3));
  std::vector<float> recorded;
  std::vector<float> block(4800 * 2);
  auto split = std::dynamic_pointer_cast<audio::SplitChannel>(audio::Channel::FromHandle(stream));
  TToneCheck live;
  ASSERT_TRUE(WaitUntil(
      [&] {
        while (split->PendingFrames() >= 4800) {
          if (split->GetData(block.data(), 4800 * 8) != 4800 * 8) return false;
          recorded.insert(recorded.end(), block.begin(), block.end());
        }
        live = FindTone(recorded, 48000);
        return live.peak >= 0;
      },
      60));
  EXPECT_NEAR(live.peak, 0.501f, 0.02f);
  EXPECT_NEAR(live.crossings, 2 * 800, 8) << "0.8 s of 1 kHz";

  // The recorder's file holds the same tone at its own rate, and nothing but whole frames.
  TToneCheck filed;
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::vector<float> samples(size_t(file->GetSize() / 4));
        file->Read(0, samples.data(), int(samples.size() * 4));
        filed = FindTone(samples, 44100);
        return filed.peak >= 0;
      },
      60));
  EXPECT_NEAR(filed.peak, 0.501f, 0.02f);
  EXPECT_NEAR(filed.crossings, 2 * 800, 8);
  EXPECT_EQ(recorder->GetBytesWritten() % 8, 0);
  data->FreeClientStream(stream);
  data.reset();
  recorder.reset();
  EXPECT_EQ(pulse->UseCount(), 0);
  EXPECT_EQ(env.module->GetRecordDevice(1)->UseCount(), 0);
  EXPECT_FALSE(env.module->GetWASAPIPhysicalRecordDevice(0)->IsOpen());
}

TEST_F(SoundServerInputs, ALiveFeedPlaysTheInputThroughAnOutput) {
  test::TEngineFixture env;  // the no-audio output rendered offline
  env.Start({icpAudio});
  auto monitor = Input(env, "WASAPI:velora_null.monitor");
  ASSERT_NE(monitor, nullptr);
  auto physical = env.module->GetWASAPIPhysicalRecordDevice(0);
  monitor->Acquire();  // the input runs before the feed starts
  PeerProcess player;
  ASSERT_NO_FATAL_FAILURE(server_.PlayTone(player, 8));
  ASSERT_TRUE(WaitUntil(
      [&] {
        TLevelArray levels;
        monitor->GetLevels(levels);
        return levels.size() == 2 && levels[0] > 0.4f;
      },
      60))
      << "the tone did not reach the input";

  // A live-feed item on input 2, which the device assignment gives to the monitor.
  Ref<IAudioDeviceConfig> config = env.instance->GetDeviceConfig();
  config->SetSingleAssignment(adtRecording, QStringLiteral("LiveFeed_Input2"),
                              QStringLiteral("WASAPI:velora_null.monitor"));
  config->UpdateDevices();
  auto item = CreateObject<TInfiniteLiveFeedPlaylistItem>(env.instance);
  item->SetRecordDeviceIndex(2);
  Ref<IAudioSource> source = item->BuildSource({test::NoAudioDevice(env)});
  source->Start();
  const int64_t from = physical->FramesRecorded();
  ASSERT_TRUE(WaitUntil([&] { return physical->FramesRecorded() >= from + 24000; }, 60));
  const std::vector<float> out = test::RenderFrames(env, 44100 * 3 / 10);
  float peak = 0;
  int crossings = 0;
  for (size_t i = 4410 * 2; i + 2 < out.size(); i += 2) {
    peak = std::max(peak, std::fabs(out[i]));
    if ((out[i] < 0) != (out[i + 2] < 0)) ++crossings;
  }
  EXPECT_NEAR(peak, 0.501f, 0.03f);
  EXPECT_NEAR(crossings, 2 * 200, 6) << "0.2 s of 1 kHz";
  source->Stop();
  source.reset();
  monitor->Release();
  EXPECT_FALSE(physical->IsOpen());
}

// A sound server that goes while an input records: one line in the log, the recorder waits
// (it writes nothing, no silence either), and when the server is back the input records again
// into the same consumers.
TEST_F(SoundServerInputs, ALostInputIsLoggedOnceAndRecordsAgainWhenItsServerReturns) {
  test::TEngineFixture env(false);
  env.Start({icpAudio});
  auto monitor = Input(env, "WASAPI:velora_null.monitor");
  ASSERT_NE(monitor, nullptr);
  auto physical = env.module->GetWASAPIPhysicalRecordDevice(0);
  auto file = std::make_shared<TMemoryFileData>();
  Ref<IFileDataRecorder> recorder = monitor->RecordToFileData(file);
  ASSERT_TRUE(WaitUntil([&] { return physical->FramesRecorded() > 4800; }, 60));

  server_.Kill();
  ASSERT_TRUE(WaitUntil([&] { return physical->IsLost(); }, 60)) << "the loss was not seen";
  const auto lost = [&] {
    return env.LogLines()
        .filter(QStringLiteral("was lost; it is opened again when it returns"))
        .size();
  };
  ASSERT_TRUE(WaitUntil([&] { return lost() == 1; }, 60));
  const int64_t frames = physical->FramesRecorded();
  const int64_t bytes = recorder->GetBytesWritten();
  // A few reopening attempts (one a second) while the server is away.
  WaitUntil([] { return false; }, 2.5);
  EXPECT_TRUE(physical->IsLost());
  EXPECT_EQ(lost(), 1) << "logged once";
  EXPECT_EQ(physical->FramesRecorded(), frames);
  EXPECT_EQ(recorder->GetBytesWritten(), bytes) << "nothing recorded while the input is away";

  ASSERT_NO_FATAL_FAILURE(server_.Launch());
  ASSERT_TRUE(WaitUntil([&] { return !physical->IsLost(); }, 60))
      << "the input was not opened again";
  EXPECT_EQ(env.LogLines().filter(QStringLiteral("records again")).size(), 1);
  PeerProcess player;
  ASSERT_NO_FATAL_FAILURE(server_.PlayTone(player, 3));
  TToneCheck filed;
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::vector<float> samples(size_t(file->GetSize() / 4));
        file->Read(0, samples.data(), int(samples.size() * 4));
        filed = FindTone(samples, 48000);
        return filed.peak >= 0;
      },
      60))
      << "the recorder got nothing after the server returned";
  EXPECT_NEAR(filed.crossings, 2 * 800, 8);
  recorder.reset();
  EXPECT_FALSE(physical->IsOpen());
}

}  // namespace
}  // namespace velora
