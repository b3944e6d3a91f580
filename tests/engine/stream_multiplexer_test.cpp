// The multiplexer and the multi-item source on the no-audio output rendered offline: entries heard
// at their places on the time line, seeks, the duration, failsafe playback of unreadable entries,
// the dynamic title and the neighbouring entry starts; the source played directly on a shared
// output, on its speaker pair, holding the output open while it lives.
#include <gtest/gtest.h>

#include <QFile>
#include <atomic>
#include <memory>

#include "audiolib/mixer.h"
#include "engine/devices/shared_output_device.h"
#include "engine/stream_multiplexer.h"
#include "source_test_support.h"

namespace velora {
namespace {

using test::FileItem;
using test::FrameOn;
using test::NoAudioDevice;
using test::RenderFrames;

// The render runs at this rate and the ramp files are written at it, so one output frame takes one
// file frame. A product such as 10 * R is the frame at 10 s, and R / 4, R / 2 and R / 10 divide
// without a remainder.
constexpr int64_t R = 44100;

struct TMultiEnv {
  // The fixture has to start first, since the device comes from its module and the playlist from
  // its instance. The members are declared in that order too, so on destruction the playlist and
  // the device let go before the fixture does.
  TMultiEnv() {
    env.Start();
    device = NoAudioDevice(env);
    playlist = CreateObject<TMultiPlaylist>(env.instance);
  }
  // The offset is where frame 0 of the file lies on the time line, not where the entry starts to
  // sound: offset 10 with cue-in 2 is heard from 12 s. A cue-in of 0 sets no cue position. The
  // item is returned so that a test can go on setting it up before it builds the source.
  Ref<TFilePlaylistItem> Add(const std::string& path, double offset, double cueIn = 0, uint8_t region = 0) {
    auto item = FileItem(env, path);
    if (cueIn > 0) item->SetCuePosition(ptCueIn, cueIn);
    playlist->AddItem(item, offset, false, region, 0, nullptr);
    return item;
  }
  // By default the entries of all regions are played, and an entry that cannot be decoded fails
  // the build.
  Ref<TBassMultiAudioSource> Build(bool failsafe = false, TSetOfByte regions = FullByteSet()) {
    return std::dynamic_pointer_cast<TBassMultiAudioSource>(device->BuildMultiSource(nullptr, playlist, regions, failsafe));
  }
  test::TEngineFixture env;
  Ref<TBassMixerPlaybackDevice> device;
  Ref<TMultiPlaylist> playlist;
};

TEST(StreamMultiplexer, EntriesAreHeardAtOffsetPlusCueInAndASeekPlaysEachFromItsOwnPlace) {
  TMultiEnv m;
  // Each file is a ramp on a channel of its own, so where the two overlap the mix still tells the
  // frame of each. The 15 s of the first reach past the 12 s rendered below, so it is still
  // playing when the second joins.
  m.Add(test::MakeChannelRamp(m.env.TempFile("a.wav"), 15.0, 0), 0, 2.0);
  m.Add(test::MakeChannelRamp(m.env.TempFile("b.wav"), 5.0, 1), 10);
  auto source = m.Build();
  source->Start();
  const std::vector<float> out = RenderFrames(m.env, 12 * R);
  // The first from 2 s on, its file from 2 s; the second from 10 s, its file from 0.
  EXPECT_EQ(FrameOn(out, 2 * R - 1, 0), 0);
  EXPECT_EQ(FrameOn(out, 2 * R, 0), 2 * R);
  EXPECT_EQ(FrameOn(out, 5 * R, 0), 5 * R);
  EXPECT_EQ(FrameOn(out, 10 * R - 1, 1), 0);
  // Frame 0 of a ramp has the value 0 and cannot be told from silence, so the start is checked one
  // frame later.
  EXPECT_EQ(FrameOn(out, 10 * R + 1, 1), 1);
  EXPECT_EQ(FrameOn(out, 11 * R, 0), 11 * R);
  EXPECT_EQ(FrameOn(out, 11 * R, 1), R);
  // At 11 s the first entry is at 11 s of its file (offset 0), the second at 11 - 10 = 1 s of its
  // own.
  source->SetPosition(11.0);
  EXPECT_NEAR(source->GetPosition(), 11.0, 1e-9);
  const std::vector<float> after = RenderFrames(m.env, 10);
  EXPECT_EQ(FrameOn(after, 0, 0), 11 * R);
  EXPECT_EQ(FrameOn(after, 0, 1), R);
  // The position follows the frames rendered: 10 frames at 44100 Hz are about 0.23 ms.
  EXPECT_NEAR(source->GetPosition(), 11.0 + 10.0 / R, 1e-9);
}

TEST(StreamMultiplexer, AnEntryIsHeardFromCueInToPlayUntilAndEndsTheSource) {
  TMultiEnv m;
  auto item = m.Add(test::MakeChannelRamp(m.env.TempFile("a.wav"), 35.0, 0), 10, 2.0);
  // The cue-out is a place in the file: offset 10 + 30 = 40 s on the time line, which is also the
  // duration expected. The 5 s of file behind it must not be heard.
  item->SetCuePosition(ptCueOut, 30.0);
  auto source = m.Build();
  EXPECT_DOUBLE_EQ(source->GetDuration(), 40.0);
  test::TSourceProbe probe(m.env, source);
  source->Start();
  // One second more than the source lasts, so that the end is reached and the silence after it can
  // be checked.
  const std::vector<float> out = RenderFrames(m.env, 41 * R);
  EXPECT_EQ(FrameOn(out, 12 * R - 1, 0), 0);
  EXPECT_EQ(FrameOn(out, 12 * R, 0), 2 * R);
  EXPECT_EQ(FrameOn(out, 40 * R - 1, 0), 30 * R - 1);
  EXPECT_EQ(FrameOn(out, 40 * R, 0), 0);
  const auto ends = probe.Seen(MSG_AUDIOSOURCE_EOF);
  ASSERT_EQ(ends.size(), 1u);
  // The probe takes the sample from the clock when it handles the message, not from the audio
  // itself, hence a tolerance of 1024 frames, about 23 ms.
  EXPECT_NEAR(double(ends[0].sample), 40.0 * R, 1024);
  EXPECT_FALSE(source->GetIsPlaying());
}

TEST(StreamMultiplexer, AnEntryOfARegionNotPlayedTakesNoChannelButLengthensTheDuration) {
  TMultiEnv m;
  m.Add(test::MakeChannelRamp(m.env.TempFile("a.wav"), 3.0, 0), 0);
  auto b = m.Add(test::MakeChannelRamp(m.env.TempFile("b.wav"), 5.0, 1), 4, 0, 1);
  // Set by hand, so the 4 + 5 = 9 s expected below do not rest on the file of an entry that is not
  // played.
  b->SetDuration(5.0);
  auto source = m.Build(false, ByteSet({0}));
  EXPECT_DOUBLE_EQ(source->GetDuration(), 9.0);
  // The entry left out keeps its index in the list; only its channel is null.
  EXPECT_EQ(source->Multiplexer().GetItemInfo(1).Channel, nullptr);
  EXPECT_NE(source->Multiplexer().GetItemInfo(0).Channel, nullptr);
  // No later entry start: the total duration less the lead.
  EXPECT_DOUBLE_EQ(source->FindNextOffset(0, 1.0), 3.0);
}

TEST(StreamMultiplexer, AnEmptyPlaylistIsRefused) {
  TMultiEnv m;
  // The exception is caught by hand because its text is checked too. FAIL() returns from the test
  // and throws nothing, so the handler below cannot swallow it.
  try {
    m.Build();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Playlist must not be empty."));
  }
}

TEST(StreamMultiplexer, AnUndecodableEntryPlaysAsSilenceWithFailsafeAndFailsTheSourceWithout) {
  TMultiEnv m;
  const std::string text = m.env.TempFile("text.wav");
  {
    // The block closes the file at its end, so all the bytes are written before an entry opens it.
    QFile file(QString::fromStdString(text));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("this is not audio, only some text bytes\n").repeated(200));
  }
  auto bad = m.Add(text, 0);
  // Text gives no length of its own; this one is the length the silence must take with failsafe
  // on.
  bad->SetDuration(2.0);
  m.Add(test::MakeChannelRamp(m.env.TempFile("b.wav"), 1.0, 1), 0.5);
  const QString summary = bad->GetSummary();
  try {
    // The same playlist is built twice, so a refused build must leave it usable for the failsafe
    // build below.
    m.Build(false);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot handle item \"%1\": ").arg(summary))) << e.Message().toStdString();
  }
  auto source = m.Build(true);
  EXPECT_DOUBLE_EQ(source->Multiplexer().GetItemInfo(0).Duration, 2.0);
  source->Start();
  const std::vector<float> out = RenderFrames(m.env, R);
  EXPECT_EQ(FrameOn(out, R / 4, 0), 0);
  // The good entry keeps its place beside the silent one: it starts at 0.5 s, so 10 frames later
  // its frame 10 is heard.
  EXPECT_EQ(FrameOn(out, R / 2 + 10, 1), 10);
  const QString warning = QStringLiteral("Error opening item \"%1\": ").arg(summary);
  bool warned = false;
  // Only the start and the end of the line are compared; the decoder's reason stands between them.
  for (const QString& line : m.env.LogLines())
    if (line.startsWith(warning) && line.endsWith(QStringLiteral(". Playing silence instead."))) warned = true;
  EXPECT_TRUE(warned);
}

TEST(StreamMultiplexer, AMissingFileFailsInItsFileDataEvenWithFailsafe) {
  TMultiEnv m;
  auto missing = m.Add(m.env.TempFile("missing.wav"), 0);
  // With a duration given, the missing file is what is left to refuse the build.
  missing->SetDuration(2.0);
  try {
    m.Build(true);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot handle item \"%1\": ").arg(missing->GetSummary())));
  }
  EXPECT_TRUE(m.env.LogLines().filter(QStringLiteral("Playing silence instead")).isEmpty());
}

TEST(MultiAudioSource, TheDynamicTitleIsTheEntryHeardLastAndPauseKeepsThePlace) {
  TMultiEnv m;
  auto a = m.Add(test::MakeChannelRamp(m.env.TempFile("a.wav"), 2.0, 0), 0);
  a->SetTitle(QStringLiteral("First"));
  auto b = m.Add(test::MakeChannelRamp(m.env.TempFile("b.wav"), 2.0, 1), 1.0);
  b->SetTitle(QStringLiteral("Second"));
  auto source = m.Build();
  EXPECT_TRUE(source->GetCapabilities().Contains(ascDynamicTitle));
  // Before the start no entry has been heard, so there is no title yet.
  EXPECT_EQ(source->GetDynamicTitle(), QString());
  source->Start();
  RenderFrames(m.env, R / 2);
  EXPECT_EQ(source->GetDynamicTitle(), GetItemDisplayName(a));
  // Now at 1.5 s both entries sound, and the title goes to the second, which began later, at 1.0
  // s.
  RenderFrames(m.env, R);
  EXPECT_EQ(source->GetDynamicTitle(), GetItemDisplayName(b));
  source->Pause();
  EXPECT_NEAR(source->GetPosition(), 1.5, 1e-9);
  // Rendering goes on for 0.1 s during the pause; a source that still ran would move to 1.6 s.
  RenderFrames(m.env, R / 10);
  EXPECT_NEAR(source->GetPosition(), 1.5, 1e-9);
  source->Start();
  const std::vector<float> out = RenderFrames(m.env, 1);
  // Back at 1.5 s: the first is at frame 66150 of its file, the second at 1.5 - 1.0 = 0.5 s, frame
  // 22050.
  EXPECT_EQ(FrameOn(out, 0, 0), 3 * R / 2);
  EXPECT_EQ(FrameOn(out, 0, 1), R / 2);
  // From just past 1.5 s the previous entry start is 1.0 s, and the lead of 0.25 s is taken off
  // it. Forward there is no further start, so the answer is the end, 1.0 + 2.0 = 3.0 s.
  EXPECT_DOUBLE_EQ(source->FindPreviousOffset(0, 0.25), 0.75);
  EXPECT_DOUBLE_EQ(source->FindNextOffset(0, 0), 3.0);
}

TEST(MultiAudioSource, APauseKeepsTheEntriesLogTicketsAndAResumeOpensNone) {
  TMultiEnv m;
  m.Add(test::MakeChannelRamp(m.env.TempFile("a.wav"), 2.0, 0), 0);
  m.Add(test::MakeChannelRamp(m.env.TempFile("b.wav"), 2.0, 1), 0.5);
  auto source = m.Build();
  source->SetOptions({asoLogging});
  // This probe watches the logger, not the source, so it sees the start and stop messages of the
  // single entries.
  test::TSourceProbe log(m.env, m.env.instance->GetLogger());
  auto count = [&](const char* type) { return log.Seen(QString::fromLatin1(type)).size(); };
  source->Start();
  RenderFrames(m.env, R);
  // The messages come through a queue, so the count is waited for and not read straight after the
  // render.
  ASSERT_TRUE(test::PumpUntil([&] { return count("ITEM_START") == 2; }));
  source->Pause();
  RenderFrames(m.env, R / 10);
  source->Start();
  RenderFrames(m.env, R / 10);
  m.env.LogLines();  // everything the logger sent so far has arrived
  EXPECT_EQ(count("ITEM_START"), 2u);
  EXPECT_EQ(count("ITEM_STOP"), 0u);
  // Each entry's play ends once, where it ends.
  RenderFrames(m.env, 2 * R);
  ASSERT_TRUE(test::PumpUntil([&] { return count("ITEM_STOP") == 2; }));
  EXPECT_EQ(count("ITEM_START"), 2u);
  EXPECT_FALSE(source->GetIsPlaying());
}

TEST(MultiAudioSource, AStopEndsTheEntriesHeardAndAStartAfterTheEndOrAStopPlaysFromTheTop) {
  TMultiEnv m;
  m.Add(test::MakeChannelRamp(m.env.TempFile("a.wav"), 2.0, 0), 0, 0.5);
  m.Add(test::MakeChannelRamp(m.env.TempFile("b.wav"), 1.0, 1), 1.0);
  auto source = m.Build();
  source->SetOptions({asoLogging});
  test::TSourceProbe log(m.env, m.env.instance->GetLogger());
  auto count = [&](const char* type) { return log.Seen(QString::fromLatin1(type)).size(); };
  auto probe = std::make_unique<test::TSourceProbe>(m.env, source);
  // To the end, then again from the top: every entry at its sample both times.
  for (int play = 0; play < 2; ++play) {
    SCOPED_TRACE(play);
    source->Start();
    // Both entries end at 2.0 s, and the extra 0.1 s lets the source see its end and go back to
    // position 0.
    const std::vector<float> out = RenderFrames(m.env, 2 * R + R / 10);
    EXPECT_EQ(FrameOn(out, R / 2 - 1, 0), 0);
    EXPECT_EQ(FrameOn(out, R / 2, 0), R / 2);
    EXPECT_EQ(FrameOn(out, R + 10, 1), 10);
    EXPECT_EQ(FrameOn(out, 2 * R - 1, 0), 2 * R - 1);
    EXPECT_FALSE(source->GetIsPlaying());
    EXPECT_NEAR(source->GetPosition(), 0.0, 1e-9);
  }
  EXPECT_EQ(probe->Seen(MSG_AUDIOSOURCE_EOF).size(), 2u);
  // Two entries in each of two plays make four starts and four stops.
  ASSERT_TRUE(test::PumpUntil([&] { return count("ITEM_STOP") == 4; }));
  EXPECT_EQ(count("ITEM_START"), 4u);

  // A stop while both are heard ends both plays at once; the next start plays from the top.
  source->Start();
  // At 1.5 s both entries are sounding, which brings the starts to 4 + 2 = 6; the stop must then
  // end both.
  RenderFrames(m.env, R + R / 2);
  ASSERT_TRUE(test::PumpUntil([&] { return count("ITEM_START") == 6; }));
  source->Stop();
  ASSERT_TRUE(test::PumpUntil([&] { return count("ITEM_STOP") == 6; }));
  EXPECT_NEAR(source->GetPosition(), 0.0, 1e-9);
  EXPECT_EQ(source->GetDynamicTitle(), QString());
  source->Start();
  const std::vector<float> again = RenderFrames(m.env, R / 2 + 1);
  EXPECT_EQ(FrameOn(again, R / 2 - 1, 0), 0);
  EXPECT_EQ(FrameOn(again, R / 2, 0), R / 2);
  probe.reset();
}

// A shared output of `channels` channels: a real mixer of the audio library that plays into the
// no-audio output, which hears the output's speaker pair `heardPair` (channels 2p-1 and 2p).
class TTestOutput : public TUpdateObject, public virtual IBassNativePhysicalPlaybackDevice {
public:
  TTestOutput(test::TEngineFixture& env, int channels, int heardPair)
      : TUpdateObject(env.instance), fMixer(audio::Mixer::Create(44100, channels)) {
    audio::SourceOptions options;
    options.matrix = true;
    // Two rows, one for each side of the no-audio output, with a column for each channel of this
    // mixer. With 4 channels and pair 2 the ones are at index 2 (row 0, channel 3) and index 7
    // (row 1, channel 4).
    std::vector<float> matrix(size_t(2 * channels), 0.0f);
    matrix[size_t(2 * heardPair - 2)] = 1.0f;                   // left <- channel 2p-1
    matrix[size_t(channels + 2 * heardPair - 1)] = 1.0f;        // right <- channel 2p
    auto noAudio = env.NoAudio().MixerChannel();
    noAudio->AddSource(fMixer, options);
    noAudio->SetSourceMatrix(*fMixer, matrix);
  }

  int GetDeviceIndex() override { return 3; }
  int GetSampleRate() override { return 44100; }
  // Each locker counts itself in when made and out when destroyed, so the number tells how many
  // openings are still held.
  Ref<IInterface> CreateLocker(uint32_t) override { return std::make_shared<TLocker>(Lockers); }
  // A null mixer is how this output shows that it is closed.
  std::shared_ptr<audio::Mixer> GetOutputMixer() override { return Open ? fMixer : nullptr; }
  // The rest of a shared output's face plays no part in direct play.
  QString GetDeviceName() override { return QStringLiteral("test output"); }
  QString GetSummary() override { return {}; }
  TBassNativePlaybackDeviceMode GetMode() override { return {}; }
  void SetMode(TBassNativePlaybackDeviceMode) override {}
  void SetSampleRate(int) override {}
  int GetBufferSize() override { return 0; }
  void SetBufferSize(int) override {}
  int GetMixerBufferSize() override { return 0; }
  void SetMixerBufferSize(int) override {}
  TBassNativePlaybackDeviceOptions GetOptions() override { return {}; }
  void SetOptions(TBassNativePlaybackDeviceOptions) override {}
  void Acquire(uint32_t) override {}
  void Release() override {}
  // Direct play must go to the output's own mixer; a call that asks for the shared one fails the
  // test by this exception.
  audio::Handle GetMixerChannel() override { throw EAssertionFailed(QStringLiteral("no shared mixer")); }

  std::atomic<int> Lockers{0};
  bool Open = true;

private:
  struct TLocker : IInterface {
    explicit TLocker(std::atomic<int>& count) : count(count) { ++count; }
    ~TLocker() override { --count; }
    // A reference into the output, so the output must outlive its lockers.
    std::atomic<int>& count;
  };
  std::shared_ptr<audio::Mixer> fMixer;
};

// The multi-item source played directly on a shared output of its own.
struct TDirectEnv : TMultiEnv {
  // The base is constructed first, so the fixture has started by the time the output adds its
  // mixer to the no-audio output.
  explicit TDirectEnv(int channels = 4, int heardPair = 2)
      : output(CreateObject<TTestOutput>(env, channels, heardPair)) {}
  // Hides the Build of the base: the source is made straight on the output, without the mixer
  // device. Speakers 0 is the default placement, and from 1 on the number names a channel pair.
  Ref<TBassMultiAudioSource> Build(int speakers) {
    return TBassMultiAudioSource::CreateNative(env.instance, nullptr, QStringLiteral("BASS:3"), playlist,
                                               FullByteSet(), output, speakers, BASS_SAMPLE_FLOAT, false);
  }
  Ref<TTestOutput> output;
};

TEST(DirectMultiAudioSource, EntriesAreHeardAtTheirSamplesAndSeeksPausesAndTheEndFollowThem) {
  TDirectEnv d;
  d.Add(test::MakeChannelRamp(d.env.TempFile("a.wav"), 4.0, 0), 0, 1.0);
  d.Add(test::MakeChannelRamp(d.env.TempFile("b.wav"), 2.0, 1), 3.0);
  auto source = d.Build(2);
  // The output is held from the build on, before anything plays.
  EXPECT_EQ(d.output->Lockers.load(), 1);
  EXPECT_DOUBLE_EQ(source->GetDuration(), 5.0);
  auto probe = std::make_unique<test::TSourceProbe>(d.env, source);
  source->Start();
  const std::vector<float> out = RenderFrames(d.env, 4 * R);
  // The first from 1 s on (its file from 1 s), the second from 3 s (its file from 0).
  EXPECT_EQ(FrameOn(out, R - 1, 0), 0);
  EXPECT_EQ(FrameOn(out, R, 0), R);
  EXPECT_EQ(FrameOn(out, 3 * R - 1, 1), 0);
  EXPECT_EQ(FrameOn(out, 3 * R + 1, 1), 1);
  EXPECT_EQ(FrameOn(out, 3 * R + 100, 0), 3 * R + 100);
  EXPECT_NEAR(source->GetPosition(), 4.0, 1e-9);

  source->Pause();
  const std::vector<float> paused = RenderFrames(d.env, R / 10);
  // Read in the middle of the paused stretch, 0.05 s in.
  EXPECT_EQ(FrameOn(paused, R / 20, 0), 0);
  EXPECT_NEAR(source->GetPosition(), 4.0, 1e-9);

  // A seek during the pause decides where the next start plays: the first entry from 2 s of its
  // file, the second after one more second, at 3 s.
  source->SetPosition(2.0);
  source->Start();
  const std::vector<float> after = RenderFrames(d.env, 3 * R + R / 10);
  EXPECT_EQ(FrameOn(after, 0, 0), 2 * R);
  EXPECT_EQ(FrameOn(after, R + 10, 1), 10);
  EXPECT_EQ(FrameOn(after, 2 * R, 0), 0);  // the first ended at 4 s
  EXPECT_EQ(FrameOn(after, 2 * R, 1), R);
  const auto ends = probe->Seen(MSG_AUDIOSOURCE_EOF);
  ASSERT_EQ(ends.size(), 1u);
  // The probe's clock also runs through the pause: 4 s played, 0.1 s paused, then the 3 s from 2 s
  // to the end at 5 s.
  EXPECT_NEAR(double(ends[0].sample), (4.0 + 0.1 + 3.0) * R, 1024);
  EXPECT_FALSE(source->GetIsPlaying());

  // The probe holds a reference to the source, so it has to go first; otherwise the reset below
  // would not free the source and the output would stay held.
  probe.reset();
  source.reset();
  EXPECT_EQ(d.output->Lockers.load(), 0);
}

TEST(DirectMultiAudioSource, TheSourcePlaysOnItsSpeakerPair) {
  struct TCase {
    int speakers, heardPair;
    bool heard;
  };
  const TCase cases[] = {
      {0, 1, true},   // the default placement: the output's first channels
      {0, 2, false},
      {1, 1, true},
      {1, 2, false},
      {2, 2, true},
      {2, 1, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "speakers " << c.speakers << ", heard pair " << c.heardPair);
    // A new output for each case, since the pair that is heard is fixed when the output is made.
    TDirectEnv d(4, c.heardPair);
    d.Add(test::MakeChannelRamp(d.env.TempFile("a.wav"), 1.0, 0), 0);
    d.Add(test::MakeChannelRamp(d.env.TempFile("b.wav"), 1.0, 1), 0);
    auto source = d.Build(c.speakers);
    source->Start();
    const std::vector<float> out = RenderFrames(d.env, R / 2);
    // Frame 1000 is far enough from 0 to tell the ramp from silence on either side.
    EXPECT_EQ(FrameOn(out, 1000, 0), c.heard ? 1000 : 0);
    EXPECT_EQ(FrameOn(out, 1000, 1), c.heard ? 1000 : 0);
  }
}

TEST(DirectMultiAudioSource, AClosedOutputOrAMissingPairIsRefusedAndLeavesTheOutputFree) {
  TDirectEnv d(4, 1);
  d.Add(test::MakeChannelRamp(d.env.TempFile("a.wav"), 1.0, 0), 0);
  try {
    // Pair 3 would need channels 5 and 6, and this output has 4.
    d.Build(3);
    FAIL() << "no error";
  } catch (const EBassAudio& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("BASS_Mixer_StreamCreate: ") + BassErrorText(42));
  }
  // The exception must not leave a locker behind, or the output would be held by a source that was
  // never made.
  EXPECT_EQ(d.output->Lockers.load(), 0);
  d.output->Open = false;
  try {
    // Pair 1 exists here, so the closed output is the only reason left to refuse.
    d.Build(1);
    FAIL() << "no error";
  } catch (const EBassAudio& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("BASS_SetDevice: error 8 (device 3)"));
    EXPECT_EQ(e.Code(), 8);
  }
  EXPECT_EQ(d.output->Lockers.load(), 0);
}

}  // namespace
}  // namespace velora
