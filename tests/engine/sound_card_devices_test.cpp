// The engine's sound-card devices against real servers: a JACK server with its dummy driver (four
// ports each way) for the JACK device and its channel groups, and a PulseAudio server with a null
// output for the shared outputs, whose monitor shows what was played. Each test starts its own
// server under a private name or socket.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "application/audio_device_config.h"
#include "application/device_lists.h"
#include "application/instance_services.h"
#include "audiolib/devices/sound_card.h"
#include "audiolib/jack_server.h"
#include "audiolib/mixer.h"
#include "audiolib/peer_process.h"
#include "audiolib/pulse_server.h"
#include "audiolib/split_stream.h"
#include "engine/devices/device_loss.h"
#include "engine/devices/jack_device.h"
#include "engine/devices/shared_output_device.h"
#include "engine/record_device.h"
#include "framework/message_queue.h"
#include "model/simple_items.h"
#include "source_test_support.h"

namespace velora {
namespace {

using audio::test::PeerProcess;
using audio::test::WaitUntil;
namespace fixtures = audio::fixtures;

Ref<IInstanceServices> Services(test::TEngineFixture& env) {
  return std::dynamic_pointer_cast<IInstanceServices>(env.instance);
}

// The identifiers of a device list's devices of one class, in list order.
template <class List>
QStringList IDsOfClass(const Ref<List>& list, const QString& deviceClass) {
  QStringList ids;
  for (int i = 0; i < list->GetCount(); ++i)
    if (list->GetItem(i)->GetDeviceClass() == deviceClass) ids << list->GetItem(i)->GetID();
  return ids;
}

QStringList PlaybackIDs(test::TEngineFixture& env, const QString& deviceClass) {
  return IDsOfClass(Services(env)->GetPlaybackDevices(), deviceClass);
}

QStringList RecordIDs(test::TEngineFixture& env, const QString& deviceClass) {
  return IDsOfClass(Services(env)->GetRecordDevices(), deviceClass);
}

// A sound server of the test's own (JACK or PulseAudio) and a real-time engine with the audio part
// on it, started after the test's settings.
template <class Server>
class TEngineOnSoundServer : public ::testing::Test {
protected:
  // `section` of category "bass" gets `settings`.
  explicit TEngineOnSoundServer(QString section) : section_(std::move(section)) {}
  void TearDown() override {
    env_.reset();
    server_.Stop();
  }

  // A new engine (the last one goes first) after `settings` of the fixture's section.
  test::TEngineFixture& Start(const std::vector<std::pair<QString, QString>>& settings) {
    env_.reset();
    env_ = std::make_unique<test::TEngineFixture>(false);
    for (const auto& [key, value] : settings) env_->WriteSetting(ccBASS, section_, key, value);
    env_->Start({icpAudio});
    return *env_;
  }

  const QString section_;
  Server server_;
  std::unique_ptr<test::TEngineFixture> env_;
};

std::shared_ptr<audio::ProcedureChannel> LeftTone(int rate) {
  return audio::ProcedureChannel::Create(rate, 2, [rate](float* out, int64_t n, int64_t pos) {
    for (int64_t f = 0; f < n; ++f) {
      out[f * 2] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(pos + f) / rate));
      out[f * 2 + 1] = 0.0f;
    }
    return n;
  });
}

// Half a second of a four-channel reader's audio, once its third channel carries a tone: `each`
// sees every frame. False when that much did not come within 30 s.
bool TakeToneOnThirdChannel(audio::SplitChannel& reader, const std::function<void(const float* frame)>& each) {
  std::vector<float> block(4800 * 4);
  int64_t taken = 0;
  return WaitUntil(
      [&] {
        while (reader.PendingFrames() >= 4800) {
          if (reader.GetData(block.data(), 4800 * 16) != 4800 * 16) return false;
          float tone = 0;
          for (int64_t f = 0; f < 4800; ++f) tone = std::max(tone, std::fabs(block[size_t(f) * 4 + 2]));
          if (tone < 0.25f && taken == 0) continue;
          for (int64_t f = 0; f < 4800; ++f) each(&block[size_t(f) * 4]);
          taken += 4800;
        }
        return taken >= 24000;
      },
      30);
}

// ---- JACK

// Settings of section "ASIO Device 0".
class JackServer : public TEngineOnSoundServer<audio::test::JackTestServer> {
protected:
  JackServer() : TEngineOnSoundServer(QStringLiteral("ASIO Device 0")) {}
  // Four ports each way.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(server_.Start("veloraengine", 4)); }

  std::vector<std::string> Ports(const std::string& part) { return server_.ClientPorts(part); }
};

TEST_F(JackServer, IgnoredUntilSwitchedOnThenOneDevicePerChannelGroup) {
  {
    auto& env = Start({});
    ASSERT_EQ(env.module->GetASIODeviceCount(), 1);
    auto device = env.module->GetASIODevice(0);
    EXPECT_TRUE(device->IsIgnored());
    EXPECT_EQ(device->GetDeviceName(), QStringLiteral("system (ignored)"));
    EXPECT_TRUE(PlaybackIDs(env, QStringLiteral("ASIO")).isEmpty());
  }
  auto& env = Start({{QStringLiteral("IgnoreDevice"), QStringLiteral("off")}});
  EXPECT_EQ(PlaybackIDs(env, QStringLiteral("ASIO")), (QStringList{"ASIO:0:1/2", "ASIO:0:3/4"}));
  EXPECT_EQ(RecordIDs(env, QStringLiteral("ASIO")), (QStringList{"ASIO:0:1/2", "ASIO:0:3/4"}));
  auto device = Services(env)->GetPlaybackDevices()->FindByID(QStringLiteral("ASIO:0:3/4"));
  EXPECT_EQ(device->GetDisplayName(), QStringLiteral("ASIO: system (system:playback_3, system:playback_4)"));
  EXPECT_EQ(device->GetSummary(), QStringLiteral("system, SampleRate=44100, Channels=4, BufferSize=0, Options=SampleFloat"));
  auto input = Services(env)->GetRecordDevices()->FindByID(QStringLiteral("ASIO:0:1/2"));
  EXPECT_EQ(input->GetDisplayName(), QStringLiteral("ASIO: system (system:capture_1, system:capture_2)"));
}

TEST_F(JackServer, BadGroupTextsAreLoggedAndKeepTheGroupsBeforeThem) {
  struct Case {
    const char* outputs;
    const char* inputs;
    const char* logged;
    QStringList playback, record;
  };
  const Case cases[] = {
      {"1,2;2,3", "", "Error initializing ASIO device 0: Channel 2 is used twice in output configuration", {}, {}},
      {"-", "1,2;5,6", "Error initializing ASIO device 0: Invalid channel 5 in input configuration", {}, {}},
      {"1,2,3,4", "-", nullptr, {"ASIO:0:1/2/3/4"}, {}},
      {"4", "2", nullptr, {"ASIO:0:4"}, {"ASIO:0:2"}},
  };
  for (const auto& c : cases) {
    auto& env = Start({{QStringLiteral("IgnoreDevice"), QStringLiteral("off")},
                       {QStringLiteral("OutputChannelGroups"), QString::fromLatin1(c.outputs)},
                       {QStringLiteral("InputChannelGroups"), QString::fromLatin1(c.inputs)}});
    EXPECT_EQ(PlaybackIDs(env, QStringLiteral("ASIO")), c.playback) << c.outputs;
    EXPECT_EQ(RecordIDs(env, QStringLiteral("ASIO")), c.record) << c.inputs;
    if (c.logged) { EXPECT_TRUE(env.LogLines().contains(QString::fromLatin1(c.logged))) << env.LogLines().join("\n").toStdString(); }
  }
}

// Output groups 3,4;1,2: the first group's mixer channels go to ports 3 and 4. The device's
// outputs are wired back to its inputs, which one record device takes all four of: a tone on the
// left of ASIO:0:3/4 comes back on the third channel only.
TEST_F(JackServer, GroupsRouteAsWrittenAndAnInputDeliversItsChannels) {
  auto& env = Start({{QStringLiteral("IgnoreDevice"), QStringLiteral("off")},
                     {QStringLiteral("OutputChannelGroups"), QStringLiteral("3,4;1,2")},
                     {QStringLiteral("InputChannelGroups"), QStringLiteral("1,2,3,4")}});
  auto jack = std::dynamic_pointer_cast<TBassASIOPhysicalDevice>(env.module->GetASIODevice(0));
  ASSERT_NE(jack, nullptr);
  EXPECT_EQ(jack->EnabledOutputChannels(), (QList<int>{2, 3, 0, 1}));
  auto output = std::dynamic_pointer_cast<TBassMixerPlaybackDevice>(
      Services(env)->GetPlaybackDevices()->FindByID(QStringLiteral("ASIO:0:3/4")));
  auto input = std::dynamic_pointer_cast<IBassRecordDevice>(
      Services(env)->GetRecordDevices()->FindByID(QStringLiteral("ASIO:0:1/2/3/4")));
  ASSERT_NE(output, nullptr);
  ASSERT_NE(input, nullptr);

  Ref<IBassMixer> mixer = output->GetMixer(0);
  EXPECT_EQ(jack->UseCount(), 1);
  const audio::Handle stream = input->CreateClientStream(0);
  EXPECT_EQ(jack->UseCount(), 2) << "both directions share one running device";
  EXPECT_EQ(input->GetSamplerate(), 48000) << "the server's rate";
  auto reader = std::dynamic_pointer_cast<audio::SplitChannel>(audio::Channel::FromHandle(stream));
  ASSERT_NE(reader, nullptr);
  mixer->GetMixerChannel()->AddSource(LeftTone(48000));

  const auto outs = Ports("out"), ins = Ports("in");
  ASSERT_EQ(outs.size(), 4u) << server_.ListPorts();
  ASSERT_EQ(ins.size(), 4u);
  for (size_t i = 0; i < 4; ++i) ASSERT_TRUE(server_.Connect(outs[i], ins[i]));

  // Half a second of what came back, once the tone is there.
  std::vector<float> peaks(4, 0.0f);
  ASSERT_TRUE(TakeToneOnThirdChannel(*reader, [&](const float* frame) {
    for (int c = 0; c < 4; ++c) peaks[size_t(c)] = std::max(peaks[size_t(c)], std::fabs(frame[c]));
  }))
      << "no tone came back";
  EXPECT_NEAR(peaks[2], 0.5f, 0.01f);
  EXPECT_EQ(peaks[0], 0.0f);
  EXPECT_EQ(peaks[1], 0.0f);
  EXPECT_EQ(peaks[3], 0.0f);

  input->FreeClientStream(stream);
  mixer.reset();
  EXPECT_EQ(jack->UseCount(), 0);
  EXPECT_FALSE(jack->IsRunning());
}

// The server goes while a tone plays and an input records: the loss is logged once, the device
// keeps its users, nothing spins; when a server is back both directions open again, the tone goes
// on from where it stopped and the input's reader gets new audio.
TEST_F(JackServer, ALostServerIsLoggedOnceAndTheDeviceOpensAgainWhenItReturns) {
  auto& env = Start({{QStringLiteral("IgnoreDevice"), QStringLiteral("off")}});
  auto jack = std::dynamic_pointer_cast<TBassASIOPhysicalDevice>(env.module->GetASIODevice(0));
  auto output = std::dynamic_pointer_cast<TBassMixerPlaybackDevice>(
      Services(env)->GetPlaybackDevices()->FindByID(QStringLiteral("ASIO:0:1/2")));
  auto input = std::dynamic_pointer_cast<IBassRecordDevice>(
      Services(env)->GetRecordDevices()->FindByID(QStringLiteral("ASIO:0:1/2")));
  ASSERT_NE(jack, nullptr);
  ASSERT_NE(output, nullptr);
  ASSERT_NE(input, nullptr);
  Ref<IBassMixer> mixer = output->GetMixer(0);
  auto tone = LeftTone(48000);
  mixer->GetMixerChannel()->AddSource(tone);
  const audio::Handle stream = input->CreateClientStream(0);
  auto reader = std::dynamic_pointer_cast<audio::SplitChannel>(audio::Channel::FromHandle(stream));
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return tone->PositionBytes() > 24000 * 8 && reader->PendingFrames() > 4800; }, 30));

  const QString lost = QStringLiteral("Audio device system was lost; it is opened again when it returns");
  const QString back = QStringLiteral("Audio device system is back");
  server_.Kill();
  ASSERT_TRUE(WaitUntil([&] { return env.LogLines().contains(lost); }, 30)) << "the loss was not noticed";
  EXPECT_TRUE(jack->IsLost());
  EXPECT_FALSE(jack->IsRunning());
  EXPECT_EQ(jack->UseCount(), 2) << "the users keep the device";
  const int64_t stalled = tone->PositionBytes();

  ASSERT_NO_FATAL_FAILURE(server_.Launch());
  ASSERT_TRUE(WaitUntil([&] { return env.LogLines().contains(back); }, 60)) << "the device did not open again";
  EXPECT_TRUE(jack->IsRunning());
  EXPECT_FALSE(jack->IsLost());
  EXPECT_TRUE(WaitUntil([&] { return tone->PositionBytes() > stalled + 24000 * 8; }, 30)) << "the tone does not go on";
  std::vector<float> drain(4800 * 2);
  while (reader->PendingFrames() >= 4800) reader->GetData(drain.data(), 4800 * 8);
  EXPECT_TRUE(WaitUntil([&] { return reader->PendingFrames() >= 4800; }, 30)) << "the input records no more";
  EXPECT_EQ(env.LogLines().count(lost), 1);

  input->FreeClientStream(stream);
  mixer.reset();
  EXPECT_EQ(jack->UseCount(), 0);
  EXPECT_FALSE(jack->IsRunning());
}

// A live-feed item on the JACK input ASIO:0:1/2 plays through the JACK output ASIO:0:3/4. The
// device's outputs are wired back to its inputs: a tone on the left of ASIO:0:1/2 comes in on
// input 1/2, whose meter reads it; the feed sends it out on 3/4, and it comes back on input 3/4,
// left only, a 1 kHz tone at the level it was played.
TEST_F(JackServer, ALiveFeedPlaysAJackInputThroughAJackOutputAndTheInputsMeterReadsIt) {
  env_ = std::make_unique<test::TEngineFixture>(false);
  env_->WriteSetting(ccBASS, QStringLiteral("ASIO Device 0"), QStringLiteral("IgnoreDevice"), QStringLiteral("off"));
  // The feed starts a little behind the recording, as a studio sets it up: the output never waits
  // for the period the input is still recording.
  env_->WriteSetting(ccBASS, QStringLiteral("General"), QStringLiteral("DefaultRecordingPrebufferLength"),
                     QStringLiteral("100"));
  env_->Start({icpAudio});
  auto& env = *env_;
  auto toneOut = std::dynamic_pointer_cast<TBassMixerPlaybackDevice>(
      Services(env)->GetPlaybackDevices()->FindByID(QStringLiteral("ASIO:0:1/2")));
  auto feedOut = std::dynamic_pointer_cast<IPlaybackDevice>(
      Services(env)->GetPlaybackDevices()->FindByID(QStringLiteral("ASIO:0:3/4")));
  auto feedIn = std::dynamic_pointer_cast<TBassRecordDevice>(
      Services(env)->GetRecordDevices()->FindByID(QStringLiteral("ASIO:0:1/2")));
  auto backIn = std::dynamic_pointer_cast<IBassRecordDevice>(
      Services(env)->GetRecordDevices()->FindByID(QStringLiteral("ASIO:0:3/4")));
  ASSERT_TRUE(toneOut && feedOut && feedIn && backIn);

  Ref<IBassMixer> mixer = toneOut->GetMixer(0);
  mixer->GetMixerChannel()->AddSource(LeftTone(48000));
  const audio::Handle back = backIn->CreateClientStream(0);
  auto reader = std::dynamic_pointer_cast<audio::SplitChannel>(audio::Channel::FromHandle(back));
  ASSERT_NE(reader, nullptr);
  const auto outs = Ports("out"), ins = Ports("in");
  ASSERT_EQ(outs.size(), 4u) << server_.ListPorts();
  ASSERT_EQ(ins.size(), 4u) << server_.ListPorts();
  for (size_t i = 0; i < 4; ++i) ASSERT_TRUE(server_.Connect(outs[i], ins[i]));

  feedIn->Acquire();  // the input runs before the feed starts
  TLevelArray levels;
  EXPECT_TRUE(WaitUntil(
      [&] {
        feedIn->GetLevels(levels);
        return levels.size() == 2 && levels[0] > 0.45f;
      },
      30))
      << "the input's meter does not read the tone";
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_LE(levels[0], 0.51f);
  EXPECT_EQ(levels[1], 0.0f);

  Ref<IAudioDeviceConfig> config = Services(env)->GetDeviceConfig();
  config->SetSingleAssignment(adtRecording, QStringLiteral("LiveFeed_Input2"), QStringLiteral("ASIO:0:1/2"));
  config->UpdateDevices();
  auto item = CreateObject<TInfiniteLiveFeedPlaylistItem>(env.instance);
  item->SetRecordDeviceIndex(2);
  Ref<IAudioSource> source = item->BuildSource({feedOut});
  source->Start();

  // A second of what came back on input 3/4, once the tone is there, in blocks of 0.1 s, each of
  // which holds 100 periods of 1 kHz. On a loaded machine a client may miss a JACK cycle, which
  // breaks the tone in that block (silence, a jump): most blocks must be whole.
  std::vector<float> block(4800 * 2);
  float peaks[2] = {0, 0};
  int blocks = 0, whole = 0;
  bool begun = false;
  ASSERT_TRUE(WaitUntil(
      [&] {
        while (reader->PendingFrames() >= 4800) {
          if (reader->GetData(block.data(), 4800 * 8) != 4800 * 8) return false;
          float tone = 0;
          for (int64_t f = 0; f < 4800; ++f) tone = std::max(tone, std::fabs(block[size_t(f) * 2]));
          // The block where the tone begins is left out: only whole blocks of it are counted.
          if (!begun) {
            begun = tone >= 0.25f;
            continue;
          }
          int crossings = 0;
          for (int64_t f = 0; f < 4800; ++f) {
            const float left = block[size_t(f) * 2];
            peaks[0] = std::max(peaks[0], std::fabs(left));
            peaks[1] = std::max(peaks[1], std::fabs(block[size_t(f) * 2 + 1]));
            if (f > 0 && (left < 0) != (block[size_t(f - 1) * 2] < 0)) ++crossings;
          }
          ++blocks;
          if (std::abs(crossings - 200) <= 2) ++whole;
        }
        return blocks >= 10;
      },
      30))
      << "the feed did not come back";
  EXPECT_NEAR(peaks[0], 0.5f, 0.01f);
  EXPECT_EQ(peaks[1], 0.0f);
  EXPECT_GE(whole, 6) << "the feed is not a 1 kHz tone, or keeps breaking off";

  source->Stop();
  source.reset();
  feedIn->Release();
  backIn->FreeClientStream(back);
  mixer.reset();
  auto jack = std::dynamic_pointer_cast<TBassASIOPhysicalDevice>(env.module->GetASIODevice(0));
  EXPECT_EQ(jack->UseCount(), 0);
}

// The speaker-pair devices of a shared output with four speakers: ALSA's "default" is made a
// four-channel device of the JACK server (the jack plugin), which plays into the JACK device's
// input (its four ports record every channel). A stereo source on the pair 3/4 (software mixing:
// BASS:1:3/4, direct access: BASS:1:2) arrives on channels 3 and 4 as it was played, left and
// right in place, and channels 1 and 2 stay silent.
TEST_F(JackServer, SpeakerPairDevicesPlayOnTheirTwoOfFourChannels) {
  const std::string alsaConfig = server_.Dir().File("alsa.conf");
  {
    std::ofstream out(alsaConfig);
    out << "</usr/share/alsa/alsa.conf>\n"
           "pcm.!default {\n"
           "  type jack\n"
           "  playback_ports { 0 \"Velora Input:in_1\" 1 \"Velora Input:in_2\" 2 \"Velora Input:in_3\" "
           "3 \"Velora Input:in_4\" }\n"
           "}\n";
  }
  setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
  struct TUnset {
    ~TUnset() { unsetenv("ALSA_CONFIG_PATH"); }
  } unset;
  struct Case {
    const char* mode;
    const char* id;
  };
  for (const Case c : {Case{"SoftwareMixing", "BASS:1:3/4"}, Case{"HardwareMixing", "BASS:1:2"}}) {
    SCOPED_TRACE(c.mode);
    env_.reset();
    env_ = std::make_unique<test::TEngineFixture>(false);
    for (const auto& [key, value] : std::vector<std::pair<QString, QString>>{
             {"IgnoreDevice", "off"}, {"OutputChannelGroups", "-"}, {"InputChannelGroups", "1,2,3,4"}})
      env_->WriteSetting(ccBASS, QStringLiteral("ASIO Device 0"), key, value);
    for (const auto& [key, value] : std::vector<std::pair<QString, QString>>{
             {"Mode", c.mode}, {"ForceMultichannel", "on"}, {"Samplerate", "48000"}, {"MixerBufferSize", "200"}})
      env_->WriteSetting(ccBASS, QStringLiteral("Device 1"), key, value);
    env_->Start({icpAudio});
    auto& env = *env_;
    auto input = std::dynamic_pointer_cast<IBassRecordDevice>(
        Services(env)->GetRecordDevices()->FindByID(QStringLiteral("ASIO:0:1/2/3/4")));
    ASSERT_NE(input, nullptr);
    auto pair = std::dynamic_pointer_cast<IBassMixerPlaybackDevice>(
        Services(env)->GetPlaybackDevices()->FindByID(QString::fromLatin1(c.id)));
    ASSERT_NE(pair, nullptr) << PlaybackIDs(env, QStringLiteral("BASS")).join(' ').toStdString();
    EXPECT_EQ(env.module->GetPlaybackDevice(1)->GetDeviceName(), QStringLiteral("default"));

    // The recording runs before the output opens, so that the plugin finds its ports.
    const audio::Handle stream = input->CreateClientStream(0);
    auto reader = std::dynamic_pointer_cast<audio::SplitChannel>(audio::Channel::FromHandle(stream));
    ASSERT_NE(reader, nullptr);
    Ref<IBassMixer> mixer = pair->GetMixer(0);
    // Left a 1 kHz tone, right the same at half the level.
    mixer->GetMixerChannel()->AddSource(audio::ProcedureChannel::Create(48000, 2, [](float* out, int64_t n, int64_t pos) {
      for (int64_t f = 0; f < n; ++f) {
        out[f * 2] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(pos + f) / 48000));
        out[f * 2 + 1] = 0.5f * out[f * 2];
      }
      return n;
    }));

    float peaks[4] = {0, 0, 0, 0};
    float worst = 0;
    ASSERT_TRUE(TakeToneOnThirdChannel(*reader, [&](const float* frame) {
      for (int ch = 0; ch < 4; ++ch) peaks[ch] = std::max(peaks[ch], std::fabs(frame[ch]));
      worst = std::max(worst, std::fabs(frame[3] - 0.5f * frame[2]));
    }))
        << "nothing came from the pair";
    EXPECT_NEAR(peaks[2], 0.5f, 0.01f);
    EXPECT_NEAR(peaks[3], 0.25f, 0.005f);
    EXPECT_EQ(peaks[0], 0.0f);
    EXPECT_EQ(peaks[1], 0.0f);
    EXPECT_LT(worst, 1e-6f) << "left and right of each frame as they were played";

    mixer.reset();
    input->FreeClientStream(stream);
  }
}

// ---- PulseAudio

// Settings of section "Device 2" (the shared output "pulse").
class SoundServer : public TEngineOnSoundServer<audio::test::PulseServer> {
protected:
  SoundServer() : TEngineOnSoundServer(QStringLiteral("Device 2")) {}
  // The null output takes what the shared output plays as it is (44.1 kHz float), so that its
  // monitor can be compared sample for sample.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(server_.Start("rate=44100 channels=2 format=float32le")); }
  void StartServer() { ASSERT_NO_FATAL_FAILURE(server_.Launch()); }
  fixtures::TempDir& Logs() { return server_.Logs(); }
};

std::vector<float> ReadFloats(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

TEST_F(SoundServer, SharedOutputsAreNumberedAndOfferTheirLogicalDevices) {
  {
    auto& env = Start({});
    // "default" goes to the sound server while one runs; both are stereo.
    EXPECT_EQ(PlaybackIDs(env, QStringLiteral("BASS")), (QStringList{"BASS:1:0", "BASS:2:0"}));
    ASSERT_GE(env.module->GetPlaybackDeviceCount(), 2);
    EXPECT_EQ(env.module->GetPlaybackDevice(2)->GetDeviceIndex(), 2);
    EXPECT_EQ(Services(env)->GetPlaybackDevices()->FindByID(QStringLiteral("BASS:2:0"))->GetDisplayName(),
              QStringLiteral("DirectSound: pulse"));
    EXPECT_EQ(env.module->GetPlaybackDevice(2)->GetSummary(),
              QStringLiteral("pulse, SampleRate=44100, BufferSize=500, MixerBufferSize=100, Options=SampleFloat"));
  }
  {
    // A stored 0 gives the defaults; forced multichannel shows the device's speakers as pairs.
    auto& env = Start({{QStringLiteral("Mode"), QStringLiteral("SoftwareMixing")},
                       {QStringLiteral("Samplerate"), QStringLiteral("0")},
                       {QStringLiteral("MixerBufferSize"), QStringLiteral("0")},
                       {QStringLiteral("ForceMultichannel"), QStringLiteral("on")}});
    const QStringList ids = PlaybackIDs(env, QStringLiteral("BASS"));
    EXPECT_TRUE(ids.contains(QStringLiteral("BASS:2"))) << ids.join(' ').toStdString();
    EXPECT_TRUE(ids.contains(QStringLiteral("BASS:2:7/8"))) << ids.join(' ').toStdString();
    EXPECT_EQ(env.module->GetPlaybackDevice(2)->GetSampleRate(), 44100);
    EXPECT_EQ(env.module->GetPlaybackDevice(2)->GetMixerBufferSize(), 100);
  }
  {
    env_.reset();
    env_ = std::make_unique<test::TEngineFixture>(false);
    env_->WriteSetting(ccDevices, QStringLiteral("IgnoreDevice"), QStringLiteral("BASS:1"), QStringLiteral("on"));
    env_->Start({icpAudio});
    EXPECT_EQ(PlaybackIDs(*env_, QStringLiteral("BASS")), (QStringList{"BASS:2:0"}));
    EXPECT_EQ(env_->module->GetPlaybackDevice(1)->GetDeviceIndex(), 2);
  }
}

// A file item on the shared output "pulse" in each mode; what the null output's monitor recorded
// holds the file's samples after the device's latency, found by cross-correlation.
TEST_F(SoundServer, AFileItemPlaysOntoTheServersOutputSampleForSample) {
  const std::string wav = Logs().File("program.wav");
  fixtures::MakeProgramWav(wav, {2.0, 44100, 2, 3});
  const std::string raw = Logs().File("program.f32");
  fixtures::RunChecked("sox", {wav, "-t", "raw", "-e", "floating-point", "-b", "32", raw});
  const std::vector<float> file = ReadFloats(raw);
  const int64_t fileFrames = int64_t(file.size() / 2);
  ASSERT_EQ(fileFrames, 88200);

  // Where the file starts in a recording: the lag that correlates best, first over a tenth of a
  // second at every lag, then over a whole second around the best.
  auto align = [&](const std::vector<float>& heard, double& best) {
    const int64_t heardFrames = int64_t(heard.size() / 2);
    auto correlate = [&](int64_t lag, int64_t frames) {
      double dot = 0, a = 0, b = 0;
      for (int64_t n = 0; n < frames; ++n) {
        const double x = heard[size_t(lag + n) * 2], y = file[size_t(n) * 2];
        dot += x * y;
        a += x * x;
        b += y * y;
      }
      return dot / std::sqrt(a * b + 1e-30);
    };
    int64_t bestLag = 0;
    best = -1;
    for (int64_t lag = 0; lag + 44100 <= heardFrames; ++lag) {
      const double r = correlate(lag, 4410);
      if (r > best) {
        best = r;
        bestLag = lag;
      }
    }
    best = correlate(bestLag, 44100);
    return bestLag;
  };

  for (const char* mode : {"SoftwareMixing", "HardwareMixing"}) {
    SCOPED_TRACE(mode);
    // Buffers that ride out a loaded machine: the comparison is of samples, not of timing.
    auto& env = Start({{QStringLiteral("Mode"), QString::fromLatin1(mode)}, {QStringLiteral("MixerBufferSize"), QStringLiteral("500")}});
    const QString id = QString::fromLatin1(mode) == QStringLiteral("SoftwareMixing") ? QStringLiteral("BASS:2")
                                                                                       : QStringLiteral("BASS:2:0");
    auto device = std::dynamic_pointer_cast<IPlaybackDevice>(Services(env)->GetPlaybackDevices()->FindByID(id));
    ASSERT_NE(device, nullptr);

    // A recording cut by the machine's scheduling (an underrun of the sound server or of the
    // recorder) is taken again; the samples themselves must be exact every time they arrive.
    double best = -1;
    float worst = 1;
    int64_t bestLag = -1;
    for (int attempt = 0; attempt < 3 && !(best > 0.9999 && worst < 1e-4f); ++attempt) {
      const std::string recording = Logs().File(std::string("monitor-") + mode + std::to_string(attempt) + ".f32");
      PeerProcess recorder;
      ASSERT_TRUE(recorder.Start("sh", {"-c", "exec parec --latency-msec=20 -d velora_null.monitor --raw --format=float32le "
                                              "--rate=44100 --channels=2 > '" + recording + "'"},
                                 Logs().File("parec.log")));
      Ref<IAudioSource> source = device->BuildFileSource(test::FileItem(env, wav), QString::fromStdString(wav));
      source->Start();
      const int64_t wanted = (fileFrames + 44100) * 8;
      ASSERT_TRUE(WaitUntil(
          [&] {
            struct stat st {};
            return ::stat(recording.c_str(), &st) == 0 && st.st_size >= wanted;
          },
          60))
          << "the monitor recorded too little";
      recorder.Stop();
      source.reset();
      const std::vector<float> heard = ReadFloats(recording);
      bestLag = align(heard, best);
      const int64_t compared = std::min(fileFrames, int64_t(heard.size() / 2) - bestLag);
      worst = compared > 44100 ? 0.0f : 1.0f;
      for (int64_t n = 0; n < compared * 2; ++n)
        worst = std::max(worst, std::fabs(heard[size_t(bestLag * 2 + n)] - file[size_t(n)]));
    }
    EXPECT_GT(best, 0.9999) << "at lag " << bestLag;
    EXPECT_LT(worst, 1e-4f) << "the samples differ after the latency of " << bestLag << " frames";
  }
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

// The card opens with the first user and closes with the last, unless it is to stay open; an
// open that fails (the server is gone) leaves no user behind, so the next one opens it.
TEST_F(SoundServer, UseCountsKeepTheCardOpenAndAFailedOpenIsTriedAgain) {
  for (bool keepOpen : {false, true}) {
    SCOPED_TRACE(keepOpen ? "KeepOpen" : "closes");
    auto& env = Start({{QStringLiteral("Mode"), QStringLiteral("SoftwareMixing")},
                       {QStringLiteral("KeepOpen"), keepOpen ? QStringLiteral("on") : QStringLiteral("off")}});
    auto output = std::dynamic_pointer_cast<TBassNativePhysicalPlaybackDevice>(env.module->GetPlaybackDevice(2));
    ASSERT_NE(output, nullptr);
    auto device = std::dynamic_pointer_cast<TBassMixerPlaybackDevice>(
        Services(env)->GetPlaybackDevices()->FindByID(QStringLiteral("BASS:2")));
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(output->IsCardOpen());
    EXPECT_EQ(output->GetPlaybackLevelInfo(0), nullptr);
    Ref<IBassMixer> first = device->GetMixer(0);
    Ref<IBassMixer> second = device->GetMixer(0);
    EXPECT_TRUE(output->IsCardOpen());
    EXPECT_EQ(output->UseCount(), 1) << "the shared mixer holds the card once";
    EXPECT_NE(output->GetPlaybackLevelInfo(0), nullptr);
    first.reset();
    EXPECT_TRUE(output->IsCardOpen());
    second.reset();
    EXPECT_EQ(output->UseCount(), 0);
    EXPECT_EQ(output->GetPlaybackLevelInfo(0), nullptr);
    EXPECT_EQ(output->IsCardOpen(), keepOpen);
  }

  auto& env = Start({});
  auto output = std::dynamic_pointer_cast<TBassNativePhysicalPlaybackDevice>(env.module->GetPlaybackDevice(2));
  ASSERT_NE(output, nullptr);
  audio::ReleaseSoundCards();
  server_.Kill();
  try {
    output->Acquire(0);
    ADD_FAILURE() << "opened a card whose server is gone";
    output->Release();
  } catch (const EBassAudio& e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("BASS_Init(2,44100): "))) << e.Message().toStdString();
  }
  EXPECT_EQ(output->UseCount(), 0);
  StartServer();
  output->Acquire(0);
  EXPECT_EQ(output->UseCount(), 1);
  EXPECT_TRUE(output->IsCardOpen());
  output->Release();
  EXPECT_FALSE(output->IsCardOpen());
}

// The server goes while a tone plays: the loss is logged once and told once to the output's
// observers (whoever plays on its logical devices finds it behind them), nothing else happens,
// and when the server is back the output opens again and the tone goes on from where it was.
TEST_F(SoundServer, ALostServerIsLoggedOnceAndTheOutputOpensAgainWhenItReturns) {
  auto& env = Start({{QStringLiteral("Mode"), QStringLiteral("SoftwareMixing")}});
  auto output = std::dynamic_pointer_cast<TBassNativePhysicalPlaybackDevice>(env.module->GetPlaybackDevice(2));
  auto device = Services(env)->GetPlaybackDevices()->FindByID(QStringLiteral("BASS:2"));
  auto mixerDevice = std::dynamic_pointer_cast<TBassMixerPlaybackDevice>(device);
  ASSERT_NE(mixerDevice, nullptr);
  EXPECT_EQ(PhysicalOutputOf(mixerDevice), std::dynamic_pointer_cast<IObservable>(output));
  std::mutex mutex;
  QStringList reasons;
  TThreadMessageQueue observer(*env.instance->GetMessageDispatcher(), QStringLiteral("LossObserver"));
  observer.SetHandlers(
      [&](const Ref<IBaseMessage>& message) {
        std::lock_guard lock(mutex);
        if (message->GetMessageType() == MSG_AUDIODEVICE_LOST) reasons << message->GetData(0).toString();
      },
      {});
  output->AddObserver(observer.GetHandle());
  const auto told = [&] {
    std::lock_guard lock(mutex);
    return reasons;
  };
  Ref<IBassMixer> mixer = mixerDevice->GetMixer(0);
  auto tone = LeftTone(44100);
  mixer->GetMixerChannel()->AddSource(tone);
  ASSERT_TRUE(WaitUntil([&] { return tone->PositionBytes() > 44100 * 8; }, 30));

  const QString lost = QStringLiteral("Audio device pulse was lost; it is opened again when it returns");
  const QString back = QStringLiteral("Audio device pulse is back");
  audio::ReleaseSoundCards();
  server_.Kill();
  ASSERT_TRUE(WaitUntil([&] { return env.LogLines().contains(lost); }, 30)) << "the loss was not noticed";
  EXPECT_FALSE(output->IsCardOpen());
  EXPECT_EQ(output->UseCount(), 1) << "the sources keep the output";
  const int64_t stalled = tone->PositionBytes();

  StartServer();
  ASSERT_TRUE(WaitUntil([&] { return env.LogLines().contains(back); }, 60)) << "the output did not open again";
  EXPECT_TRUE(output->IsCardOpen());
  EXPECT_TRUE(WaitUntil([&] { return tone->PositionBytes() > stalled + 44100 * 8; }, 30)) << "the tone does not go on";
  EXPECT_EQ(env.LogLines().count(lost), 1);
  EXPECT_EQ(told(), QStringList{QStringLiteral("Audio device pulse was lost")});
  output->RemoveObserver(observer.GetHandle());
  mixer.reset();
  EXPECT_FALSE(output->IsCardOpen());
}

}  // namespace
}  // namespace velora
