// Library-based sources on the no-audio output rendered offline: cue point syncs at their exact
// samples, re-arming, fades, stale sync messages, loops, cue mode and the fade-in ramp.
#include <gtest/gtest.h>

#include <QFile>

#include "application/instance_services.h"
#include "framework/message_dispatcher.h"
#include "source_test_support.h"

namespace velora {
namespace {

using test::FileItem;
using test::NoAudioDevice;
using test::RenderFrames;
using test::SourceFrame;

// A mixer file source that lets a test see its sync bookkeeping.
class TProbeSource : public TBassMixCueableSource {
public:
  using TBassMixCueableSource::TBassMixCueableSource;
  audio::SyncId MarkerSync(TCuePositionType type) {
    TReadScope read(*this);
    return fMarkerSyncInfo[size_t(type)].Sync;
  }
  int64_t FadeToken() {
    TReadScope read(*this);
    return fFadeToken;
  }
  int64_t PlayEpoch() { return fCallbackInfo->PlayEpoch.load(); }
};

struct TSourceEnv {
  TSourceEnv() {
    env.Start();
    device = NoAudioDevice(env);
  }
  Ref<TProbeSource> Build(const Ref<IPlaylistItem>& item) {
    auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(item);
    return TBassMixCueableSource::CreateFromURL<TProbeSource>(env.instance, item, device->GetID(), file->GetFilename(),
                                                              device->GetMixer(0));
  }
  void Post(const Ref<IAudioSource>& source, const QString& type, QVariantList data) {
    env.instance->GetMessageDispatcher()->PostMessage(source->GetMessageHandle(), NewMessage(0, type, data));
  }
  test::TEngineFixture env;
  Ref<TBassMixerPlaybackDevice> device;
};

TEST(BassSourceSyncs, EveryCuePointReachesTheObserverAtItsExactSampleAndNoneAtZero) {
  TSourceEnv s;
  auto item = FileItem(s.env, test::MakeRamp(s.env.TempFile("ramp.wav"), 3.0));
  const std::vector<std::pair<TCuePositionType, double>> points = {
      {ptCueIn, 0.0}, {ptFadeIn, 0.25}, {ptRamp1, 0.5}, {ptHookIn, 1.0}, {ptOutro, 1.5}, {ptFadeOut, 2.0}, {ptCueOut, 2.75}};
  for (const auto& [type, at] : points) item->SetCuePosition(type, at);
  auto source = s.Build(item);
  test::TSourceProbe probe(s.env, source);
  source->Start();
  RenderFrames(s.env, 3 * 44100);
  std::vector<std::pair<int, int64_t>> seen;
  for (const auto& m : probe.Seen(MSG_AUDIOSOURCE_MARKER)) seen.push_back({m.value, m.sample});
  std::vector<std::pair<int, int64_t>> expected;
  for (const auto& [type, at] : points)
    if (at > 0) expected.push_back({int(type), std::llround(at * 44100)});
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(source->MarkerSync(ptCueIn), 0u);
}

TEST(BassSourceSyncs, MovingOnePointReArmsOnlyItsSyncsANewCueOffsetAll) {
  TSourceEnv s;
  auto item = FileItem(s.env, test::MakeRamp(s.env.TempFile("ramp.wav"), 3.0));
  item->SetCuePosition(ptFadeIn, 0.5);
  item->SetCuePosition(ptHookIn, 1.0);
  item->SetCuePosition(ptLoopOut, 2.0);
  auto source = s.Build(item);
  const audio::SyncId fadeIn = source->MarkerSync(ptFadeIn), hookIn = source->MarkerSync(ptHookIn),
                      loopOut = source->MarkerSync(ptLoopOut);
  ASSERT_NE(fadeIn, 0u);
  item->SetCuePosition(ptHookIn, 1.25);
  ASSERT_TRUE(test::PumpUntil([&] { return source->MarkerSync(ptHookIn) != hookIn; }));
  EXPECT_EQ(source->MarkerSync(ptFadeIn), fadeIn);
  EXPECT_EQ(source->MarkerSync(ptLoopOut), loopOut);
  source->SetCueOffset(0.1);
  EXPECT_NE(source->MarkerSync(ptFadeIn), fadeIn);
  EXPECT_NE(source->MarkerSync(ptLoopOut), loopOut);
  // The moved point is heard where it now lies, less the offset.
  test::TSourceProbe probe(s.env, source);
  source->Start();
  RenderFrames(s.env, 44100 * 3 / 2);
  std::vector<std::pair<int, int64_t>> seen;
  for (const auto& m : probe.Seen(MSG_AUDIOSOURCE_MARKER)) seen.push_back({m.value, m.sample});
  EXPECT_EQ(seen, (std::vector<std::pair<int, int64_t>>{{int(ptFadeIn), std::llround(0.4 * 44100)},
                                                        {int(ptHookIn), std::llround(1.15 * 44100)}}));
}

TEST(BassSourceFades, AFadeEndsOnceAfterItsLengthAndAStopDuringItGivesNone) {
  TSourceEnv s;
  auto item = FileItem(s.env, test::MakeRamp(s.env.TempFile("ramp.wav"), 6.0));
  auto source = s.Build(item);
  test::TSourceProbe probe(s.env, source);
  source->Start();
  RenderFrames(s.env, 44100);
  source->FadeOut(2.5);
  RenderFrames(s.env, 4 * 44100);
  const auto ends = probe.Seen(MSG_AUDIOSOURCE_ENDOFFADE);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_NEAR(double(ends[0].sample), 3.5 * 44100, 1024);  // within the block the slide ended in
  EXPECT_FALSE(source->GetIsPlaying());

  probe.Clear();
  source->Start();
  RenderFrames(s.env, 44100 / 2);
  source->FadeOut(1.0);
  RenderFrames(s.env, 44100 / 2);
  source->Stop();
  RenderFrames(s.env, 2 * 44100);
  EXPECT_TRUE(probe.Seen(MSG_AUDIOSOURCE_ENDOFFADE).empty());
  EXPECT_FALSE(source->GetIsPlaying());
}

// Plays a steady level (0.5 on both channels) and fades it out `fades` times in one render, each
// fade ended by its own sync (whose handler takes the source out of the mixer while the render
// goes on); plays before the fades and fade lengths vary so that the fade ends fall all over the
// render's blocks. Gives the whole render and a line for each fade not heard to its end.
struct TFadeRun {
  std::vector<float> out;
  std::vector<std::string> faults;
};

TFadeRun RenderFadeEnds(int fades) {
  TSourceEnv s;
  const std::string path = s.env.TempFile("dc.wav");
  audio::fixtures::WriteWav(path, std::vector<float>(size_t(44100) * 2, 0.5f), 44100, 2, true);
  auto source = s.Build(FileItem(s.env, path));
  test::TSourceProbe probe(s.env, source);
  TFadeRun run;
  for (int i = 0; i < fades; ++i) {
    source->SetPosition(0.0);
    source->Start();
    RenderFrames(s.env, 300 + 97 * (i % 11));
    const int ms = 20 + 3 * (i % 13);
    const int64_t length = int64_t{ms} * 44100 / 1000;
    source->FadeOut(ms / 1000.0);
    const std::vector<float> out = RenderFrames(s.env, length + 2048);
    run.out.insert(run.out.end(), out.begin(), out.end());
    // Frame k of the fade is heard at 0.5 x (1 - k / length), down to its last frame; then the
    // source is gone.
    for (int64_t k = 0; k < length + 2048; ++k) {
      const double expected = k < length ? 0.5 * (1.0 - double(k) / double(length)) : 0.0;
      if (std::abs(out[size_t(k) * 2] - expected) > 1e-4 || out[size_t(k) * 2 + 1] != out[size_t(k) * 2]) {
        run.faults.push_back("fade " + std::to_string(i) + " of " + std::to_string(length) + " frames: frame " +
                             std::to_string(k) + " is " + std::to_string(out[size_t(k) * 2]) + ", not " +
                             std::to_string(expected));
        break;
      }
    }
    if (source->GetIsPlaying()) run.faults.push_back("fade " + std::to_string(i) + " did not end the play");
  }
  if (probe.Seen(MSG_AUDIOSOURCE_ENDOFFADE).size() != size_t(fades)) run.faults.push_back("an end of fade is missing");
  return run;
}

TEST(BassSourceFades, EveryFadeIsHeardToItsLastFrameAndTheRenderRepeatsExactly) {
  const TFadeRun first = RenderFadeEnds(200);
  EXPECT_EQ(first.faults, std::vector<std::string>{});
  const TFadeRun second = RenderFadeEnds(200);
  EXPECT_EQ(second.faults, std::vector<std::string>{});
  EXPECT_TRUE(first.out == second.out) << "two renders of the same fades differ";
}

TEST(BassSourceFades, AnEndMessageOnItsWayWhenThePlayStoppedDoesNotEndTheNextPlay) {
  TSourceEnv s;
  auto item = FileItem(s.env, test::MakeRamp(s.env.TempFile("ramp.wav"), 6.0));
  auto source = s.Build(item);
  test::TSourceProbe probe(s.env, source);
  source->Start();
  RenderFrames(s.env, 4410);
  source->FadeOut(0.5);
  const int64_t fade = source->FadeToken();
  const int64_t epoch = source->PlayEpoch();
  ASSERT_NE(fade, 0);
  // The fade's end and the file's end fired just before the stop; their messages arrive after
  // the next start.
  source->Stop();
  source->Start();
  s.Post(source, MSG_BASS_ENDOFFADE, {qint64(fade)});
  s.Post(source, MSG_BASS_EOF, {qint64(epoch)});
  RenderFrames(s.env, 4410);
  EXPECT_TRUE(source->GetIsPlaying());
  EXPECT_TRUE(probe.Seen(MSG_AUDIOSOURCE_ENDOFFADE).empty());
  EXPECT_TRUE(probe.Seen(MSG_AUDIOSOURCE_EOF).empty());
  // The live ones still act.
  s.Post(source, MSG_BASS_EOF, {qint64(source->PlayEpoch())});
  RenderFrames(s.env, 4410);
  EXPECT_FALSE(source->GetIsPlaying());
  EXPECT_EQ(probe.Seen(MSG_AUDIOSOURCE_EOF).size(), 1u);
}

// The file frames a render played, from the first on.
std::vector<int64_t> PlayedFrames(const std::vector<float>& out) {
  std::vector<int64_t> frames;
  for (int64_t i = 0; i < int64_t(out.size() / 2); ++i) frames.push_back(SourceFrame(out, i));
  return frames;
}

std::vector<int64_t> Concat(std::initializer_list<std::pair<int64_t, int64_t>> ranges) {
  std::vector<int64_t> frames;
  for (const auto& [from, to] : ranges)
    for (int64_t f = from; f < to; ++f) frames.push_back(f);
  return frames;
}

TEST(BassSourceLoops, TheThreeLoopCasesPlayTheExpectedConcatenation) {
  struct Case {
    const char* name;
    double loopIn, loopOut, cueOut;
    int64_t renderFrames;
    std::vector<int64_t> expected;
    bool cueOutMarker;
  };
  const int64_t R = 44100;
  const std::vector<Case> cases = {
      // No loop-out: the end jumps back to the loop-in point, no end is reported.
      {"end to loop-in", 0.25, 0, 0, R + R / 2, Concat({{0, R}, {R / 4, R / 4 + R / 2}}), false},
      // A cue-out point is where the jump happens, and its marker is not reported.
      {"cue-out to loop-in", 0.25, 0, 0.5, R, Concat({{0, R / 2}, {R / 4, R / 2}, {R / 4, R / 2}}), false},
      // Loop-in and loop-out: the jump happens at loop-out.
      {"loop-out to loop-in", 0.5, 0.75, 0, R + R / 4, Concat({{0, 3 * R / 4}, {R / 2, 3 * R / 4}, {R / 2, 3 * R / 4}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSourceEnv s;
    auto item = FileItem(s.env, test::MakeRamp(s.env.TempFile("ramp.wav"), 1.0));
    item->SetCuePosition(ptLoopIn, c.loopIn);
    if (c.loopOut > 0) item->SetCuePosition(ptLoopOut, c.loopOut);
    if (c.cueOut > 0) item->SetCuePosition(ptCueOut, c.cueOut);
    auto source = s.Build(item);
    source->SetOptions({asoLoop});
    test::TSourceProbe probe(s.env, source);
    source->Start();
    const std::vector<int64_t> played = PlayedFrames(RenderFrames(s.env, c.renderFrames));
    EXPECT_EQ(played, c.expected);
    EXPECT_TRUE(probe.Seen(MSG_AUDIOSOURCE_EOF).empty());
    for (const auto& m : probe.Seen(MSG_AUDIOSOURCE_MARKER)) EXPECT_NE(m.value, int(ptCueOut));
    EXPECT_TRUE(source->GetIsPlaying());
    if (c.loopOut > 0) {
      // Past the loop-out point the channel's end still ends the play.
      source->SetPosition(0.9);
      RenderFrames(s.env, R / 5);
      EXPECT_EQ(probe.Seen(MSG_AUDIOSOURCE_EOF).size(), 1u);
    }
  }
}

TEST(BassSourceCueMode, CueModeRepeatsTheTenthAfterThePointAndIgnoresSeeks) {
  TSourceEnv s;
  auto item = FileItem(s.env, test::MakeRamp(s.env.TempFile("ramp.wav"), 12.0));
  auto source = s.Build(item);
  source->CueModeOn(10.0);
  source->SetPosition(3.0);
  EXPECT_DOUBLE_EQ(source->GetPosition(), 10.0);
  const int64_t R = 44100;
  const std::vector<int64_t> played = PlayedFrames(RenderFrames(s.env, R / 10 * 3));
  EXPECT_EQ(played, Concat({{10 * R, 10 * R + R / 10}, {10 * R, 10 * R + R / 10}, {10 * R, 10 * R + R / 10}}));
  source->CueModeOff();
  source->Stop();
}

TEST(BassSourceEnvelopes, TheFadeInRampRisesLinearlyFromCueInToFadeIn) {
  TSourceEnv s;
  const int64_t R = 44100;
  // A steady level: every frame 0.5 on both channels.
  const std::string path = s.env.TempFile("dc.wav");
  audio::fixtures::WriteWav(path, std::vector<float>(size_t(2 * R) * 2, 0.5f), 44100, 2, true);
  auto item = FileItem(s.env, path);
  item->SetCuePosition(ptCueIn, 0.5);
  item->SetCuePosition(ptFadeIn, 1.5);
  auto source = s.Build(item);
  source->Start();
  const std::vector<float> out = RenderFrames(s.env, 2 * R);
  for (double t : {0.1, 0.45, 0.5, 0.75, 1.0, 1.25, 1.49, 1.6, 1.9}) {
    SCOPED_TRACE(t);
    const double gain = t <= 0.5 ? 0.0 : t >= 1.5 ? 1.0 : (t - 0.5) / 1.0;
    EXPECT_NEAR(out[size_t(std::llround(t * R)) * 2], 0.5 * gain, 1e-3);
  }
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

// Appends the MPEG frames of `more` (a file made the same way) to `path`.
void AppendFile(const std::string& path, const std::string& more) {
  QFile in(QString::fromStdString(more)), out(QString::fromStdString(path));
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  ASSERT_TRUE(out.open(QIODevice::Append));
  out.write(in.readAll());
}

TEST(BassSourceGrowingFiles, AGrowingCbrMp3LengthensItsItemEverySecondAnUnchangedFileNever) {
  VELORA_REQUIRE_SOX();
  if (!audio::fixtures::HaveProgram("lame")) GTEST_SKIP() << "lame missing";
  TSourceEnv s;
  auto services = std::dynamic_pointer_cast<IInstanceServices>(s.env.instance);
  TGlobalOptions options = services->GetOptions();
  options.Include(goHandleGrowingFiles);
  services->SetOptions(options);
  // Raw CBR frames without an info frame, so that appended frames simply continue the stream.
  auto mp3 = [&](const std::string& name, double seconds) {
    const std::string wav = s.env.TempFile(name + ".wav"), path = s.env.TempFile(name + ".mp3");
    test::MakeMultiSine(wav, 2, seconds);
    audio::fixtures::RunChecked("lame", {"--quiet", "-t", "--cbr", "-b", "128", wav, path});
    return path;
  };
  // Two seconds at first; a second more before every second played.
  const std::string growing = mp3("growing", 2.0), part = mp3("part", 1.0), steady = mp3("steady", 2.0);

  auto growingItem = FileItem(s.env, growing);
  growingItem->SetDuration(2.0);
  auto steadyItem = FileItem(s.env, steady);
  steadyItem->SetDuration(2.0);
  auto growingSource = s.Build(growingItem);
  auto steadySource = s.Build(steadyItem);
  growingSource->Start();
  steadySource->Start();
  AppendFile(growing, part);
  RenderFrames(s.env, 44100 * 3 / 2);
  std::vector<double> durations;
  for (int second = 0; second < 4; ++second) {
    AppendFile(growing, part);
    RenderFrames(s.env, 44100);
    durations.push_back(growingItem->GetDuration());
  }
  EXPECT_TRUE(growingSource->IsGrowing());
  EXPECT_FALSE(steadySource->IsGrowing());
  EXPECT_DOUBLE_EQ(steadyItem->GetDuration(), 2.0);
  for (size_t i = 1; i < durations.size(); ++i)
    EXPECT_GT(durations[i], durations[i - 1]) << i;
  EXPECT_GE(durations.back(), 5.0);
}

}  // namespace
}  // namespace velora
