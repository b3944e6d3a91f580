// The streaming mixer, rendered offline on the silent device: its settings, the routing of its
// inputs through the four mixers, ducking under the microphone, the fade below the high-priority
// input, connecting with the on-air link, the silence detector and the local monitor's tap.
#include <gtest/gtest.h>

#include "application/audio_device_config.h"
#include "application/device_lists.h"
#include "audiolib/decode_channel.h"
#include "audiolib/mixer.h"
#include "audiolib/split_stream.h"
#include "engine/level_info.h"
#include "engine/record_device.h"
#include "model/item_test_support.h"
#include "streaming/streaming_encoder.h"
#include "streaming_test_support.h"

namespace velora::test {
namespace {

// Two frequencies far apart, so that the level of each tone can be measured on its own in a mix
// that holds both.
constexpr double kPlayerHz = 440.0, kHighHz = 1000.0;

// SetUp() starts the instance but builds no encoder: each test calls Create() itself, so that it
// can write settings first. Sound then moves only through Render(), while messages move only
// through pumping; a test that needs both has to do both.
class StreamingEncoderTest : public ::testing::Test {
protected:
  void SetUp() override { fx.StartStreaming(); }
  void TearDown() override {
    // The DSPs come off before the encoder is released. The pairs in `taps` share ownership of
    // their channels, so a channel is still there to remove its DSP from.
    for (auto& [channel, id] : taps) channel->RemoveDsp(id);
    encoder.reset();
  }
  // Call this before Create(): the region test writes the value first and expects the encoder
  // built afterwards to have it.
  void Setting(const QString& section, const QString& key, const QString& value) {
    fx.instance->GetConfig()->WriteString(QStringLiteral("encoder"), section, key, value);
  }
  void Create() { encoder = CreateObject<TBassStreamingEncoder>(fx.instance); }

  // A stereo sine of -6 dBFS, 20 s long, played into `mixer`.
  void Play(const std::shared_ptr<audio::Mixer>& mixer, double frequency) {
    VELORA_REQUIRE_SOX();
    // The name takes the whole-number part of the frequency, 440.0 giving sine440.wav. Two sounds
    // playing at the same time therefore need frequencies that differ in it, or the second would
    // overwrite the file of the first.
    const std::string path = fx.TempFile("sine" + std::to_string(int(frequency)) + ".wav");
    audio::fixtures::MakeSine(path, audio::fixtures::Format::Wav, {20.0, 44100, 2, frequency, -6.0});
    mixer->AddSource(audio::DecodeChannel::OpenFile(path));
  }
  std::shared_ptr<audio::Mixer> Mixer(TBassStreamingMixer m) { return encoder->GetMixerInterface(m)->GetMixerChannel(); }

  // Records what a channel produces (after all its DSPs) from now on.
  struct Tap {
    // Shared with the DSP callback, so copies of a Tap, such as the one Listen() returns, still
    // see what is recorded later.
    std::shared_ptr<std::vector<float>> samples = std::make_shared<std::vector<float>>();
    int channels = 2;
    double Level(double frequency) const { return ToneLevel(*samples, channels, 0, frequency, 44100); }
    double Rms() const {
      double sum = 0;
      for (float v : *samples) sum += double(v) * v;
      // An empty capture gives 0 instead of a division by zero.
      return samples->empty() ? 0 : std::sqrt(sum / double(samples->size()));
    }
    // Const although it empties the capture, because only the vector behind the pointer changes.
    // The callback goes on appending to that same vector, so a later measurement covers just what
    // is rendered after this call.
    void Clear() const { samples->clear(); }
  };
  Tap Listen(const std::shared_ptr<audio::Channel>& channel) {
    Tap tap;
    tap.channels = channel->ChannelCount();
    // Entered in `taps` so that TearDown() removes the DSP again. The priority of -100000 puts the
    // capture behind DSPs of higher priority, such as one at 0. The callback holds its own
    // reference to the samples and stays valid when the Tap is gone.
    taps.emplace_back(channel, channel->SetDsp(
                                   [s = tap.samples](float* samples, int frames, int channels) {
                                     // The samples are interleaved, so a block holds frames times
                                     // channels floats: 100 stereo frames append 200 values.
                                     s->insert(s->end(), samples, samples + size_t(frames) * channels);
                                   },
                                   -100000));
    return tap;
  }
  // A master DSP that halves what the master gets.
  void HalveMaster() {
    taps.emplace_back(Mixer(TBassStreamingMixer::smMaster),
                      Mixer(TBassStreamingMixer::smMaster)->SetDsp(
                          [](float* samples, int frames, int channels) {
                            // A sine of about 0.5 leaves the master at about 0.25, which lets a
                            // test tell a point before the master's DSP from one after it.
                            for (int k = 0; k < frames * channels; ++k) samples[k] *= 0.5f;
                          },
                          0));
  }
  // What the silent device renders over `ms` (the master pull is at volume 0: only the monitor).
  std::vector<float> Render(int64_t ms) {
    // Rendering also drives the mixers, so the taps, fades and silence clock advance by `ms` even
    // where the caller drops the result. The device delivers stereo, hence two floats per frame.
    std::vector<float> out;
    fx.NoAudio().RenderMs(ms, [&](const float* samples, int64_t frames) { out.insert(out.end(), samples, samples + frames * 2); });
    return out;
  }

  // Declared first and so destroyed last, after the encoder and the tapped channels that were made
  // on its instance.
  TStreamingFixture fx;
  Ref<TBassStreamingEncoder> encoder;
  std::vector<std::pair<std::shared_ptr<audio::Channel>, audio::DspId>> taps;
};

// With no Setting() call before Create() these are the values of an untouched configuration. Other
// tests build on them: they render 250 ms after a switch to outlast the duck speed and the fade of
// 200, and expect a duck of 12 dB.
TEST_F(StreamingEncoderTest, DefaultSettings) {
  Create();
  EXPECT_EQ(encoder->GetSamplerate(), 44100);
  EXPECT_EQ(encoder->GetDuckLevel(), -12);
  EXPECT_EQ(encoder->GetDuckSpeed(), 200);
  EXPECT_EQ(encoder->GetHighPriorityFadeDuration(), 200);
  EXPECT_EQ(encoder->GetSilenceLevel(), -12);
  EXPECT_EQ(encoder->GetRegionCount(), 0);
  EXPECT_EQ(encoder->GetOptions(), EncoderOption(TEncoderOption::eoForwardMetadata));
  EXPECT_EQ(encoder->GetState(), TEncoderState::esDisconnected);
  EXPECT_TRUE(encoder->GetLocalOutputEnabled());
}

// The configured number counts regions in addition to the main one, and each region takes two
// channels: "2" gives 2 + 1 = 3 regions and 3 * 2 = 6 channels. A negative number counts as 0,
// which leaves the main region with its stereo pair.
TEST_F(StreamingEncoderTest, RegionCountShapesEveryMixer) {
  struct Case {
    const char* regionCount;
    int regions, channels;
  } cases[] = {{"0", 1, 2}, {"-3", 1, 2}, {"2", 3, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.regionCount);
    Setting(QStringLiteral("General"), QStringLiteral("RegionCount"), QString::fromLatin1(c.regionCount));
    Create();
    EXPECT_EQ(encoder->GetEffectiveRegionCount(), c.regions);
    // Stays at 2 in every case: extra regions widen the mixers but not this count.
    EXPECT_EQ(encoder->GetEffectiveChannelCount(), 2);
    for (int m = 0; m < kStreamingMixerCount; ++m) {
      EXPECT_EQ(encoder->GetMixerInterface(TBassStreamingMixer(m))->GetChannelCount(), c.channels);
      EXPECT_EQ(encoder->GetMixerInterface(TBassStreamingMixer(m))->GetRegionCount(), c.regions);
    }
    for (int sub = 0; sub < 3; ++sub) EXPECT_EQ(encoder->GetMixer(sub)->GetChannelCount(), c.channels);
    // Released here because Create() alone would build the next encoder while the old one was
    // still held.
    encoder.reset();
  }
}

TEST_F(StreamingEncoderTest, InputsEnterTheChainWhereTheyBelong) {
  Create();
  Play(encoder->InputMixerChannel(TEncoderInput::eiPlayer), kPlayerHz);
  // The source goes straight into the audio mixer, without the SourceAdded() call that starts the
  // fade. That is why the player can still be expected at full level beside it.
  Play(encoder->InputMixerChannel(TEncoderInput::eiHighPriority), kHighHz);
  std::array<Tap, kStreamingMixerCount> at;
  for (int m = 0; m < kStreamingMixerCount; ++m) at[size_t(m)] = Listen(Mixer(TBassStreamingMixer(m)));
  Render(500);
  // -6 dBFS as an amplitude: 10^(-6/20) is about 0.501.
  const double sine = std::pow(10.0, -6.0 / 20.0);
  for (int m = 0; m < kStreamingMixerCount; ++m) {
    SCOPED_TRACE(m);
    EXPECT_NEAR(at[size_t(m)].Level(kPlayerHz), sine, 0.02) << "the player reaches every mixer";
    // Relies on the enum following the order of the chain: mixers numbered below smMasterPreDSP
    // come before the point where the high-priority input joins and must not carry its tone.
    const bool high = m >= int(TBassStreamingMixer::smMasterPreDSP);
    EXPECT_NEAR(at[size_t(m)].Level(kHighHz), high ? sine : 0.0, 0.02);
  }
}

TEST_F(StreamingEncoderTest, MicrophoneDucksThePlayersOnlyWithTheOption) {
  for (bool duck : {true, false}) {
    SCOPED_TRACE(duck);
    Create();
    if (duck) encoder->SetOptions(encoder->GetOptions() | EncoderOption(TEncoderOption::eoDuckPlayerVolumeMic));
    Play(encoder->InputMixerChannel(TEncoderInput::eiPlayer), kPlayerHz);
    Tap master = Listen(Mixer(TBassStreamingMixer::smMaster));
    Render(200);
    // The reference for both later measurements, so the result is a change in dB and does not
    // depend on the level of the sine.
    const double before = master.Rms();
    encoder->SetInputEnabled(TEncoderInput::eiMic, true);
    // Longer than the duck speed of 200, so the slide is over. Clearing the tap then keeps the
    // slide out of the measurement.
    Render(250);
    master.Clear();
    Render(200);
    // A duck of 12 dB leaves about a quarter of the amplitude: 20 * log10(0.251) is about -12.
    const double ducked = 20 * std::log10(master.Rms() / before);
    EXPECT_NEAR(ducked, duck ? -12.0 : 0.0, 0.2);

    encoder->SetInputEnabled(TEncoderInput::eiMic, false);
    Render(250);
    master.Clear();
    Render(200);
    EXPECT_NEAR(20 * std::log10(master.Rms() / before), 0.0, 0.2);
    // The second round builds a new encoder, so this round's DSPs are removed here. Emptying the
    // list keeps TearDown() from removing the same ids again.
    for (auto& [channel, id] : taps) channel->RemoveDsp(id);
    taps.clear();
    encoder.reset();
  }
}

// Nothing is rendered between the steps, so each volume read is the one set by the call itself and
// not the result of a slide over time.
TEST_F(StreamingEncoderTest, DuckSettingsApplyAtOnceWhileTheMicIsOn) {
  Create();
  Play(encoder->InputMixerChannel(TEncoderInput::eiPlayer), kPlayerHz);
  const auto player = encoder->InputMixerChannel(TEncoderInput::eiPlayer);
  encoder->SetInputEnabled(TEncoderInput::eiMic, true);
  EXPECT_FLOAT_EQ(player->GetAttribute(audio::Attribute::Volume), 1.0f) << "no duck without the option";
  encoder->SetOptions(encoder->GetOptions() | EncoderOption(TEncoderOption::eoDuckPlayerVolumeMic));
  // -12 dB is a volume of about 0.251; the -6 dB set next is about 0.501.
  EXPECT_NEAR(player->GetAttribute(audio::Attribute::Volume), std::pow(10.0, -12.0 / 20.0), 1e-4);
  encoder->SetDuckLevel(-6);
  EXPECT_NEAR(player->GetAttribute(audio::Attribute::Volume), std::pow(10.0, -6.0 / 20.0), 1e-4);
  // Takes the duck option away while the microphone stays on, which must bring the full volume
  // back.
  encoder->SetOptions(kDefaultEncoderOptions);
  EXPECT_FLOAT_EQ(player->GetAttribute(audio::Attribute::Volume), 1.0f);
}

TEST_F(StreamingEncoderTest, InputToggleIsPostedOncePerSwitch) {
  Create();
  // Made after Create(), so that it watches a finished encoder.
  TChangeWatch watch(fx.instance, *encoder);
  encoder->SetInputEnabled(TEncoderInput::eiMic, true);
  encoder->SetInputEnabled(TEncoderInput::eiMic, true);
  encoder->SetInputEnabled(TEncoderInput::eiMic, false);
  const QStringList toggles = watch.Settled().filter(ENCODER_INPUTTOGGLE);
  // Three calls but two messages, since the second call changes nothing. The text is the same for
  // on and off, so a receiver has to ask the encoder for the new state.
  EXPECT_EQ(toggles, (QStringList{ENCODER_INPUTTOGGLE + QStringLiteral(":3"), ENCODER_INPUTTOGGLE + QStringLiteral(":3")}));
}

TEST_F(StreamingEncoderTest, HighPriorityFadesEverythingBelowIt) {
  Create();
  Play(encoder->InputMixerChannel(TEncoderInput::eiPlayer), kPlayerHz);
  Tap master = Listen(Mixer(TBassStreamingMixer::smMaster));
  Render(100);
  const auto hp = encoder->InputMixerChannel(TEncoderInput::eiHighPriority);
  // Mixer 2 belongs to the high-priority input; 0 and 1 are the ones below it, which its sources
  // mute.
  const Ref<IBassMixer> hpMixer = encoder->GetMixer(2);
  Play(hp, kHighHz);
  const auto source = hp->Sources().front();
  // Play() only adds the source to the audio mixer. This call reports it to the encoder, whose
  // reaction arrives through the message loop and so has to be pumped for.
  hpMixer->SourceAdded(source->GetHandle());
  ASSERT_TRUE(PumpUntil([&] { return encoder->IsMixerMuted(0); }));
  EXPECT_TRUE(encoder->IsMixerMuted(1));
  EXPECT_FALSE(encoder->IsMixerMuted(2));
  // The muted flag is set before the sound has faded out, so the fade of 200 is rendered and
  // dropped before the level is measured.
  Render(250);
  master.Clear();
  Render(200);
  EXPECT_LT(master.Level(kPlayerHz), 0.001);
  EXPECT_GT(master.Level(kHighHz), 0.4);

  // The source itself stays in the mixer and keeps playing; the report of its removal alone has to
  // lift the mute.
  hpMixer->SourceRemoved(source->GetHandle());
  ASSERT_TRUE(PumpUntil([&] { return !encoder->IsMixerMuted(0); }));
  Render(250);
  master.Clear();
  Render(200);
  EXPECT_GT(master.Level(kPlayerHz), 0.4);
}

TEST_F(StreamingEncoderTest, ConnectOnceAndSwitchOnAirWithTheReverseLink) {
  Create();
  encoder->SetOptions(encoder->GetOptions() | EncoderOption(TEncoderOption::eoLinkOnAirReverse));
  TChangeWatch watch(fx.instance, *encoder);
  encoder->Connect(false);
  EXPECT_EQ(encoder->GetState(), TEncoderState::esConnected);
  EXPECT_TRUE(fx.instance->GetOnAir());
  EXPECT_TRUE(encoder->GetConnections()->GetActive());
  // Taken off air by hand, so that a further switch by the next Connect() would show.
  fx.instance->SetOnAir(false);
  encoder->Connect(false);  // connected already: no on-air switch either
  EXPECT_FALSE(fx.instance->GetOnAir());
  const QStringList changes = watch.Settled().filter(ENCODER_CHANGE);
  ASSERT_FALSE(changes.isEmpty());
  // The part after the colon is a number made of flag bits; the first change posted must have the
  // state bit among them.
  EXPECT_TRUE(changes.front().section(QLatin1Char(':'), 1).toUInt() & cdEncState);

  // Back on air first, so that the switch made by Disconnect() can be seen.
  fx.instance->SetOnAir(true);
  encoder->Disconnect();
  EXPECT_EQ(encoder->GetState(), TEncoderState::esDisconnected);
  EXPECT_FALSE(fx.instance->GetOnAir());
  EXPECT_FALSE(encoder->GetConnections()->GetActive());
}

TEST_F(StreamingEncoderTest, OnAirLinkConnectsAndShutdownDisconnects) {
  Create();
  encoder->SetOptions(encoder->GetOptions() | EncoderOption(TEncoderOption::eoLinkOnAir));
  fx.instance->SetOnAir(true);
  // The link works through messages, so the state follows the on-air switch only once they are
  // pumped. With the reverse link the other test reads the on-air state straight after Connect().
  ASSERT_TRUE(PumpUntil([&] { return encoder->GetState() == TEncoderState::esConnected; }));
  fx.instance->SetOnAir(false);
  ASSERT_TRUE(PumpUntil([&] { return encoder->GetState() == TEncoderState::esDisconnected; }));

  // The link has just disconnected the encoder, so it is connected by hand to give the shutdown
  // message something to end.
  encoder->Connect(false);
  fx.instance->GetMessageDispatcher()->BroadcastMessage(NewMessage(0, QStringLiteral("INSTANCE_SHUTDOWN")));
  ASSERT_TRUE(PumpUntil([&] { return encoder->GetState() == TEncoderState::esDisconnected; }));
}

// A signal during the program's start can end the instance while a device change is still on its
// way to the mixer: by then the instance has let its device configuration go.
class TEncoderUnderTest : public TBassStreamingEncoder {
public:
  using TBassStreamingEncoder::HandleMessage;
  using TBassStreamingEncoder::TBassStreamingEncoder;
};

TEST_F(StreamingEncoderTest, ADeviceChangeArrivingAfterTheInstanceEndedFindsNoDevice) {
  auto late = CreateObject<TEncoderUnderTest>(fx.instance);
  fx.instance->Finalize();
  late->BeginUpdate();
  // Calling the handler directly, without the dispatcher, makes sure that the message comes after
  // Finalize(). An exception thrown on the way would fail the test as well.
  late->HandleMessage(NewMessage(0, QStringLiteral("AUDIODEVICECONFIG_CHANGE")));
  late->EndUpdate();
  for (TEncoderInput input : {TEncoderInput::eiMic, TEncoderInput::eiLine, TEncoderInput::eiAux})
    EXPECT_FALSE(late->RecordInputSource(input));
}

TEST_F(StreamingEncoderTest, PreListenMutesTheMonitorOnlyWithTheOption) {
  Create();
  fx.instance->IncPFLCount();
  fx.instance->DecPFLCount();
  // The condition never holds, so this pumps messages for the full 200 ms and gives a reaction to
  // the count changes time to arrive before the check.
  PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(encoder->GetLocalOutputEnabled()) << "without the option PFL leaves the monitor alone";

  encoder->SetOptions(encoder->GetOptions() | EncoderOption(TEncoderOption::eoPFLMute));
  fx.instance->IncPFLCount();
  ASSERT_TRUE(PumpUntil([&] { return !encoder->GetLocalOutputEnabled(); }));
  // Muting works through the volume of the monitor's channel, which goes to 0 and returns to 1
  // when the count drops again.
  EXPECT_EQ(encoder->LocalOutputChannel()->GetAttribute(audio::Attribute::Volume), 0.0f);
  fx.instance->DecPFLCount();
  ASSERT_TRUE(PumpUntil([&] { return encoder->GetLocalOutputEnabled(); }));
  EXPECT_EQ(encoder->LocalOutputChannel()->GetAttribute(audio::Attribute::Volume), 1.0f);
}

TEST_F(StreamingEncoderTest, SilenceDurationFollowsTheRenderClock) {
  Create();
  Render(2000);
  // 2000 ms of rendered sound count as 2 s, however quickly the test gets through them.
  EXPECT_NEAR(encoder->GetSilenceDuration(), 2.0, 0.1);
  Play(encoder->InputMixerChannel(TEncoderInput::eiPlayer), kPlayerHz);
  Render(100);
  EXPECT_LT(encoder->GetSilenceDuration(), 0.05);

  // At -999 dB any sound counts: a sine far below -12 dBFS resets the duration too.
  encoder->SetSilenceLevel(-999);
  // A sine of about 0.5 at this volume peaks near 0.0005, about -66 dBFS: above -999 but well
  // below -12.
  encoder->InputMixerChannel(TEncoderInput::eiPlayer)->SetAttribute(audio::Attribute::Volume, 0.001f);
  Render(1000);
  EXPECT_LT(encoder->GetSilenceDuration(), 0.05);
  // The same faint sine now counts as silence, so the duration grows by the 1000 ms rendered next.
  encoder->SetSilenceLevel(-12);
  Render(1000);
  EXPECT_NEAR(encoder->GetSilenceDuration(), 1.0, 0.1);
}

// Without options the monitor hears the master after its DSP: 0.5 halved is 0.25 for both tones.
// The pre-DSP option moves the tap ahead of the halving, giving 0.5. The no-mic option takes the
// sound before the high-priority input joins, so that tone is missing; with both options set, the
// no-mic choice wins.
TEST_F(StreamingEncoderTest, LocalOutputTapsTheChosenMixer) {
  // The player feeds the submix, the high-priority input joins before the master DSP, and the
  // master halves what it gets.
  struct Case {
    TEncoderOptions options;
    double player, high;
  } cases[] = {{0, 0.25, 0.25},
               {EncoderOption(TEncoderOption::eoPreDSPPlayback), 0.5, 0.5},
               {EncoderOption(TEncoderOption::eoNoMicPlayback), 0.5, 0.0},
               {EncoderOption(TEncoderOption::eoNoMicPlayback) | EncoderOption(TEncoderOption::eoPreDSPPlayback), 0.5, 0.0}};
  Create();
  Play(encoder->InputMixerChannel(TEncoderInput::eiPlayer), kPlayerHz);
  Play(encoder->InputMixerChannel(TEncoderInput::eiHighPriority), kHighHz);
  HalveMaster();
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.options));
    encoder->SetOptions(c.options);
    // Rendered and dropped, so that sound from around the switch does not enter the measurement.
    Render(100);
    const std::vector<float> heard = Render(500);
    EXPECT_NEAR(ToneLevel(heard, 2, 0, kPlayerHz, 44100), c.player, 0.02);
    EXPECT_NEAR(ToneLevel(heard, 2, 0, kHighHz, 44100), c.high, 0.02);
  }

  encoder->SetLocalOutputEnabled(false);
  Render(100);
  for (float v : Render(200)) ASSERT_EQ(v, 0.0f);
  // Tapped again while switched off, the monitor stays silent.
  encoder->SetOptions(0);
  Render(100);
  for (float v : Render(200)) ASSERT_EQ(v, 0.0f);
  encoder->SetLocalOutputEnabled(true);
  Render(100);
  // The level of 0.25 belongs to the options set while the monitor was off; the last case of the
  // table, at 0.5, would still be heard if that change had been lost.
  EXPECT_NEAR(ToneLevel(Render(500), 2, 0, kPlayerHz, 44100), 0.25, 0.02);
}

TEST_F(StreamingEncoderTest, LevelMetersReadTheMixersAndTheMixerInputs) {
  Create();
  Play(encoder->InputMixerChannel(TEncoderInput::eiPlayer), kPlayerHz);
  HalveMaster();
  const Ref<ILevelInfo> master = encoder->GetMixerLevelInfo(TBassStreamingMixer::smMaster);
  const Ref<ILevelInfo> preDsp = encoder->GetMixerLevelInfo(TBassStreamingMixer::smMasterPreDSP);
  const Ref<ILevelInfo> player = encoder->GetInputLevelInfo(TEncoderInput::eiPlayer);
  const Ref<ILevelInfo> high = encoder->GetInputLevelInfo(TEncoderInput::eiHighPriority);
  EXPECT_EQ(encoder->GetMixerLevelInfo(TBassStreamingMixer::smMaster), master) << "made once";
  // The devices registered on the mixer read the same meters.
  EXPECT_EQ(encoder->GetPlaybackLevelInfo(0), player);
  EXPECT_EQ(encoder->GetRecordLevelInfo(int(TBassStreamingMixer::smMaster)), master);
  EXPECT_THROW(encoder->GetInputLevelInfo(TEncoderInput::eiMic), EAssertionFailed) << "a record input has no mixer";
  // The region test asks for mixers 0 to 2; 3 is the first number beyond them.
  EXPECT_THROW(encoder->GetPlaybackLevelInfo(3), EAssertionFailed);
  Render(300);
  struct Case {
    const char* name;
    Ref<ILevelInfo> info;
    // The sine of about 0.5 shows unchanged at the player and before the master's DSP, and halved
    // to 0.25 after it. Nothing plays into the high-priority input, so its meter reads 0.
    float peak;
  } cases[] = {{"master, after its DSP", master, 0.25f}, {"pre-DSP", preDsp, 0.5f}, {"player", player, 0.5f},
               {"high priority", high, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLevelArray levels;
    c.info->GetLevels(levels);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_NEAR(levels[0], c.peak, 0.01f);
    EXPECT_NEAR(levels[1], c.peak, 0.01f);
  }
}

// A sound card input that is gone: it cannot be opened.
class TUnpluggedInput final : public IRecordDeviceAccess {
public:
  // The text of this exception must turn up in the log line that the test waits for.
  audio::Handle AcquireRecordDevice(int) override { throw Exception(QStringLiteral("input unplugged")); }
  void ReleaseRecordDevice(int) override {}
  Ref<ILevelInfo> GetRecordLevelInfo(int) override { return nullptr; }
};

// Not built on the fixture class, because the instance has to be started with other arguments than
// SetUp() uses.
TEST(StreamingRecordInputs, OnlyAUsableDeviceInAPlayoutInstanceGivesASource) {
  TStreamingFixture fx;
  fx.StartStreaming({}, true);
  fx.instance->GetRecordDevices()->Add(CreateObject<TBassRecordDevice>(
      fx.instance, std::make_shared<TUnpluggedInput>(), 0, 0, 2, 1, false, QStringLiteral("Test"),
      QStringLiteral("BrokenMic"), QStringLiteral("Broken mic"), QString()));
  // Has the configuration take in the device just added, before the assignment below refers to it
  // by its id.
  fx.instance->GetDeviceConfig()->UpdateDevices();
  auto encoder = CreateObject<TBassStreamingEncoder>(fx.instance);
  for (TEncoderInput input : {TEncoderInput::eiMic, TEncoderInput::eiLine, TEncoderInput::eiAux})
    EXPECT_FALSE(encoder->RecordInputSource(input)) << "the silent input builds nothing";

  fx.instance->GetDeviceConfig()->SetSingleAssignment(adtRecording, QStringLiteral("Encoder_Line"),
                                                       QStringLiteral("BrokenMic"));
  QStringList lines;
  // The encoder reacts to the assignment through messages, so they are pumped until the error is
  // logged. The 20 s are an upper limit and not a fixed wait.
  ASSERT_TRUE(PumpUntil([&] {
    lines = fx.LogLines().filter(QStringLiteral("Unable to start recording on Broken mic: "));
    return !lines.isEmpty();
  }, std::chrono::seconds(20)));
  EXPECT_TRUE(lines.front().contains(QStringLiteral("input unplugged"))) << lines.front().toStdString();
  // The failed start must not leave a half-built source behind.
  EXPECT_FALSE(encoder->RecordInputSource(TEncoderInput::eiLine));
  encoder.reset();
}

// A sound card that is gone: its mixer cannot be had.
class TUnpluggedCard final : public IBassMixerProvider {
public:
  // Fails only when the mixer is asked for, so the card can be listed and assigned like a working
  // one.
  Ref<IBassMixer> GetMixer(int) override { throw Exception(QStringLiteral("card unplugged")); }
  bool IsMixerMuted(int) override { return false; }
};

TEST_F(StreamingEncoderTest, AFailingMonitorDeviceIsLoggedAndTheSilentDeviceTakesOver) {
  Create();
  Play(encoder->InputMixerChannel(TEncoderInput::eiPlayer), kPlayerHz);
  fx.instance->GetPlaybackDevices()->Add(CreateObject<TBassMixerPlaybackDevice>(
      fx.instance, std::make_shared<TUnpluggedCard>(), 0, 0, 2, 1, QStringLiteral("Test"), QStringLiteral("Broken"),
      QStringLiteral("Broken card"), QString()));
  fx.instance->GetDeviceConfig()->UpdateDevices();
  // The assignment's change message sets the monitor up again.
  fx.instance->GetDeviceConfig()->SetSingleAssignment(adtPlayback, QStringLiteral("Encoder"), QStringLiteral("Broken"));
  QStringList lines;
  ASSERT_TRUE(PumpUntil([&] {
    lines = fx.LogLines().filter(QStringLiteral("Error starting encoder output on Broken card: "));
    return !lines.isEmpty();
  }, std::chrono::seconds(20)));
  EXPECT_TRUE(lines.front().contains(QStringLiteral("card unplugged"))) << lines.front().toStdString();
  Render(100);
  // Nothing halves the master in this test, so the player is heard at its full 0.5.
  EXPECT_NEAR(ToneLevel(Render(500), 2, 0, kPlayerHz, 44100), 0.5, 0.02) << "the monitor plays on the silent device";
}

}  // namespace
}  // namespace velora::test
