// Mixers: placement of sources on channels (regions, matrices, the up/down-mix table), delays,
// lengths, pauses, moves, envelopes, nesting, resampling, heard positions, levels, activity.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio_test_util.h"
#include "audiolib/channel_matrix.h"
#include "audiolib/mixer.h"
#include "audiolib/decode_channel.h"
#include "audiolib/fixtures.h"

namespace velora::audio {
namespace {

using test::BytesOf;
using test::RampValue;

constexpr int kMixerRate = 44100;

// A stereo source on region 1 of a 6-channel mixer with 3 regions: the matrix puts source
// channel 1 on mixer channel 3 and source channel 2 on mixer channel 4, and the samples arrive
// there bit for bit; the other regions stay silent.
TEST(MixerPlacement, StereoSourceOnRegionOneLandsBitExactlyOnChannelsThreeAndFour) {
  const int M = 6, regions = 3, N = M / regions, S = 2, region = 1;
  std::vector<float> matrix(M * S, 0.0f);
  for (int o = 0; o < N; ++o) matrix[(region * N + o) * S + o] = 1.0f;
  auto mixer = Mixer::Create(kMixerRate, M);
  auto source = test::Ramp(kMixerRate, S, 5000);
  SourceOptions options;
  options.matrix = true;
  mixer->AddSource(source, options);
  mixer->SetSourceMatrix(*source, matrix);
  OfflineRender render(mixer);
  const auto out = test::RenderAll(render, M, 5000);
  for (int64_t f = 0; f < 5000; ++f) {
    for (int c = 0; c < M; ++c) {
      const float expected = (c == 2 || c == 3) ? RampValue(f, c - 2) : 0.0f;
      ASSERT_EQ(out[f * M + c], expected) << "frame " << f << " channel " << c + 1;
    }
  }
}

struct TableCase {
  int S, N;
  // Expected gains, N rows of S, from the up/down-mix table.
  std::vector<float> gains;
};

constexpr float kA = 0.4142136f, kB = 0.5857865f, kC = 0.2928932f, kD = 0.2071068f,
                kE = 0.8284271f;

const std::vector<TableCase>& TableCases() {
  static const std::vector<TableCase> cases = {
      {2, 2, {1, 0, 0, 1}},
      {1, 2, {1, 1}},
      {1, 5, {1, 0, 0, 0, 0}},
      {1, 6, {1, 1, 1, 1, 1, 1}},
      {2, 4, {1, 0, 0, 1, 1, 0, 0, 1}},
      {2, 6, {1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1}},
      {2, 3, {1, 0, 0, 1, 0, 0}},
      {2, 1, {0.5f, 0.5f}},
      {3, 1, {kA, kA, kB}},
      {4, 1, {kA, kA, kC, kC}},
      {5, 1, {kC, kC, kA, kD, kD}},
      {8, 1, {kC, kC, kA, kB, kD, kD, 0, 0}},
      {3, 2, {kE, 0, kB, 0, kE, kB}},
      {4, 2, {kE, 0, kB, 0, 0, kE, 0, kB}},
      {5, 2, {kB, 0, kA, kA, 0, 0, kB, kA, 0, kA}},
      {6, 2, {kB, 0, kA, kB, kA, 0, 0, kB, kA, kB, 0, kA}},
      {6, 4, {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
  };
  return cases;
}

// Each source channel carries its own constant; every mixer channel must be the table's
// weighted sum of them.
std::vector<float> MixConstants(const TableCase& c, const SourceOptions& options,
                                const std::vector<float>* matrix) {
  std::vector<float> values(c.S);
  for (int s = 0; s < c.S; ++s) values[s] = 0.01f * static_cast<float>(s + 1) * (s % 2 ? -1.0f : 1.0f);
  auto mixer = Mixer::Create(kMixerRate, c.N);
  auto source = test::Constant(kMixerRate, values);
  mixer->AddSource(source, options);
  if (matrix) mixer->SetSourceMatrix(*source, *matrix);
  OfflineRender render(mixer);
  auto out = test::RenderAll(render, c.N, 64);
  std::vector<float> frame(out.end() - c.N, out.end());
  return frame;
}

std::vector<float> Expected(const TableCase& c) {
  std::vector<float> out(c.N, 0.0f);
  for (int o = 0; o < c.N; ++o)
    for (int s = 0; s < c.S; ++s)
      out[o] += c.gains[o * c.S + s] * 0.01f * static_cast<float>(s + 1) * (s % 2 ? -1.0f : 1.0f);
  return out;
}

TEST(MixerPlacement, UpAndDownMixGainsOfTheTableAreWhatTheMixerApplies) {
  for (const auto& c : TableCases()) {
    SCOPED_TRACE(std::to_string(c.S) + " source channels on " + std::to_string(c.N));
    // The library's table agrees with the one written here...
    const auto table = StandardMixMatrix(c.S, c.N);
    ASSERT_EQ(table.size(), c.gains.size());
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i], c.gains[i]) << i;
    // ...and a matrix built from it is applied as given.
    SourceOptions options;
    options.matrix = true;
    const auto got = MixConstants(c, options, &c.gains);
    const auto want = Expected(c);
    for (int o = 0; o < c.N; ++o) EXPECT_NEAR(got[o], want[o], 1e-7) << "output " << o + 1;
  }
}

TEST(MixerPlacement, DownmixOptionFoldsWideSourcesIntoMonoAndStereoMixers) {
  for (const auto& c : TableCases()) {
    if (!(c.S > c.N && c.N <= 2)) continue;
    SCOPED_TRACE(std::to_string(c.S) + " source channels on " + std::to_string(c.N));
    SourceOptions options;
    options.downmix = true;
    const auto got = MixConstants(c, options, nullptr);
    const auto want = Expected(c);
    for (int o = 0; o < c.N; ++o) EXPECT_NEAR(got[o], want[o], 1e-7) << "output " << o + 1;
  }
  // Without options: channel c on channel c, the rest dropped.
  SourceOptions none;
  const auto got = MixConstants({6, 2, {}}, none, nullptr);
  EXPECT_FLOAT_EQ(got[0], 0.01f);
  EXPECT_FLOAT_EQ(got[1], -0.02f);
}

TEST(MixerSources, StartDelayAndLengthPlaceTheSourceOnTheTimeline) {
  auto mixer = Mixer::Create(kMixerRate, 1);
  auto source = test::Ramp(kMixerRate, 1, 100000);
  SourceOptions options;
  const int64_t delay = 1500, length = 2600;
  options.startDelayBytes = BytesOf(*mixer, delay);
  options.lengthBytes = BytesOf(*mixer, length);
  mixer->AddSource(source, options);
  int ends = 0;
  mixer->SetSourceSync(*source, SyncKind::End, 0, [&](const SyncEvent&) { ++ends; });
  OfflineRender render(mixer);
  const auto out = test::RenderAll(render, 1, 6000);
  for (int64_t f = 0; f < 6000; ++f) {
    const float expected = (f >= delay && f < delay + length) ? RampValue(f - delay, 0) : 0.0f;
    ASSERT_EQ(out[f], expected) << f;
  }
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(mixer->ActiveSourceCount(), 0);
}

TEST(MixerSources, PausedSourceKeepsItsPlaceAndMovedSourceItsPosition) {
  auto a = Mixer::Create(kMixerRate, 1);
  auto b = Mixer::Create(kMixerRate, 1);
  auto source = test::Ramp(kMixerRate, 1, 100000);
  a->AddSource(source);
  OfflineRender ra(a), rb(b);
  ra.Render(1000);
  a->SetSourcePaused(*source, true);
  auto silent = test::RenderAll(ra, 1, 500);
  for (float v : silent) ASSERT_EQ(v, 0.0f);
  a->SetSourcePaused(*source, false);
  auto resumed = test::RenderAll(ra, 1, 10);
  EXPECT_EQ(resumed[0], RampValue(1000, 0));
  // Moved to another mixer, it carries on where it was.
  a->MoveSource(source, *b);
  EXPECT_FALSE(a->HasSource(*source));
  auto moved = test::RenderAll(rb, 1, 10);
  EXPECT_EQ(moved[0], RampValue(1010, 0));
  auto left = test::RenderAll(ra, 1, 10);
  EXPECT_EQ(left[0], 0.0f);
  // A source belongs to one mixer at a time; removing an unknown one is an error.
  EXPECT_THROW(
      {
        try {
          a->AddSource(source);
        } catch (const AudioError& e) {
          EXPECT_EQ(e.Code(), ErrorCode::AlreadyDone);
          throw;
        }
      },
      AudioError);
  EXPECT_THROW(a->RemoveSource(*source), AudioError);
  EXPECT_THROW(b->AddSource(b), AudioError);
  // A source taken by a mixer cannot be pulled by anyone else.
  std::vector<float> buf(64);
  try {
    source->GetData(buf.data(), 64 * 4);
    ADD_FAILURE() << "GetData on a mixer source";
  } catch (const AudioError& e) {
    EXPECT_EQ(e.Code(), ErrorCode::DataNotAvailable);
  }
}

TEST(MixerSources, VolumeEnvelopeFollowsTheEnvelopePosition) {
  auto mixer = Mixer::Create(kMixerRate, 1);
  auto source = test::Constant(kMixerRate, {1.0f});
  mixer->AddSource(source);
  // Silent to 1000, rising to full at 2000, back to half at 3000.
  mixer->SetSourceEnvelope(*source, {{BytesOf(*mixer, 1000), 0.0f},
                                     {BytesOf(*mixer, 2000), 1.0f},
                                     {BytesOf(*mixer, 3000), 0.5f}});
  mixer->SetSourceEnvelopePosition(*source, BytesOf(*mixer, 500));
  OfflineRender render(mixer);
  const auto out = test::RenderAll(render, 1, 4000);
  EXPECT_EQ(out[0], 0.0f);    // envelope position 500
  EXPECT_EQ(out[499], 0.0f);  // 999
  EXPECT_NEAR(out[1000], 0.5f, 1e-6);  // 1500
  EXPECT_NEAR(out[1500], 1.0f, 1e-6);  // 2000
  EXPECT_NEAR(out[2000], 0.75f, 1e-6);
  EXPECT_NEAR(out[3999], 0.5f, 1e-6);
  mixer->SetSourceEnvelope(*source, {});
  EXPECT_EQ(test::RenderAll(render, 1, 1)[0], 1.0f);
}

TEST(MixerNesting, SubMixerCarvesItsChannelsOutOfTheParent) {
  auto parent = Mixer::Create(kMixerRate, 6);
  auto sub = CreateSubMixer(parent, 2, 2);
  EXPECT_EQ(sub->ChannelCount(), 2);
  EXPECT_EQ(sub->SampleRate(), kMixerRate);
  auto source = test::Ramp(kMixerRate, 2, 10000);
  sub->AddSource(source);
  OfflineRender render(parent);
  const auto out = test::RenderAll(render, 6, 3000);
  for (int64_t f = 0; f < 3000; ++f)
    for (int c = 0; c < 6; ++c)
      ASSERT_EQ(out[f * 6 + c], (c == 2 || c == 3) ? RampValue(f, c - 2) : 0.0f) << f << "/" << c;
  EXPECT_THROW(CreateSubMixer(parent, 5, 2), AudioError);
  // The sub-mixer never ends by itself: the parent keeps it as an active source.
  EXPECT_EQ(parent->ActiveSourceCount(), 1);
}

TEST(MixerNesting, SourceAtAnotherRateIsResampled) {
  auto mixer = Mixer::Create(kMixerRate, 1, MixerOptions{true});
  const int srcRate = 48000;
  const double freq = 1000.0;
  auto sine = ProcedureChannel::Create(
      srcRate, 1,
      [&](float* out, int64_t n, int64_t pos) -> int64_t {
        for (int64_t i = 0; i < n; ++i)
          out[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * freq * (pos + i) / srcRate));
        return n;
      },
      srcRate);  // one second
  mixer->AddSource(sine);
  OfflineRender render(mixer);
  const auto out = test::RenderAll(render, 1, 2 * kMixerRate);
  EXPECT_NEAR(static_cast<double>(out.size()), kMixerRate, 100);
  int crossings = 0;
  for (size_t i = 1000; i + 1000 < out.size(); ++i)
    if ((out[i - 1] < 0) != (out[i] < 0)) ++crossings;
  const double seconds = (out.size() - 2000.0) / kMixerRate;
  EXPECT_NEAR(crossings / seconds, 2 * freq, 4);
}

// A fade begun between two blocks from outside any callback (as a message handler begins one) on
// a resampled source gives the same output however the output was cut into blocks (the fade runs
// on the resampler's output from the frame where it was begun, and where the resampler's input
// stands depends on the output frame alone): an offline render, whose blocks end wherever the
// clock's due times fall, repeats to the bit.
TEST(MixerNesting, ResampledSourceTakesAChangeAtTheSameFrameWhateverTheBlocks) {
  fixtures::TempDir dir;
  const std::string wav = dir.File("program.wav"), flac = dir.File("program.flac");
  fixtures::MakeProgramWav(wav, {.seconds = 1.0, .rate = 44100});
  fixtures::EncodeWav(wav, flac, fixtures::Format::Flac);
  constexpr int kRate = 48000;
  constexpr int64_t kFadeAt = kRate / 2, kTotal = kRate * 3 / 4;
  auto render = [&](const std::vector<int64_t>& pattern) {
    auto mixer = Mixer::Create(kRate, 2);
    auto source = DecodeChannel::OpenFile(flac);
    mixer->AddSource(source);
    OfflineRender offline(mixer);
    std::vector<float> out;
    auto sink = [&](const float* s, int64_t n) { out.insert(out.end(), s, s + n * 2); };
    size_t next = 0;
    for (int64_t done = 0; done < kTotal;) {
      if (done == kFadeAt) source->SlideAttribute(Attribute::Volume, 0.0f, 100);
      const int64_t end = done < kFadeAt ? kFadeAt : kTotal;
      const int64_t n = std::min(pattern[next++ % pattern.size()], end - done);
      offline.Render(n, sink);
      done += n;
    }
    return out;
  };
  const std::vector<float> whole = render({1024});
  for (const auto& pattern : std::vector<std::vector<int64_t>>{{1, 658, 333, 1024, 77}, {4410}, {7, 2048}}) {
    const std::vector<float> cut = render(pattern);
    ASSERT_EQ(cut.size(), whole.size());
    int64_t differs = -1;
    for (size_t i = 0; i < whole.size() && differs < 0; ++i)
      if (cut[i] != whole[i]) differs = static_cast<int64_t>(i / 2);
    EXPECT_EQ(differs, -1) << "blocks of " << pattern.front() << "...: the renders part at frame " << differs;
  }
}

TEST(MixerPositions, HeardPositionAllowsForTheBufferAfterTheMixer) {
  auto mixer = Mixer::Create(kMixerRate, 2);
  auto source = test::Ramp(kMixerRate, 2, 10 * kMixerRate);
  mixer->AddSource(source);
  OfflineRender render(mixer);
  render.Render(kMixerRate);
  EXPECT_EQ(mixer->SourcePositionBytes(*source), BytesOf(*source, kMixerRate));
  mixer->SetOutputLatencyFrames(4410);
  EXPECT_EQ(mixer->SourcePositionBytes(*source), BytesOf(*source, kMixerRate - 4410));
  // A nested mixer adds its parent's buffer.
  auto parent = Mixer::Create(kMixerRate, 2);
  parent->SetOutputLatencyFrames(1000);
  parent->AddSource(mixer);
  EXPECT_EQ(mixer->OutputLatencyFrames(), 5410);
  mixer->SetSourcePositionBytes(*source, BytesOf(*source, 100));
  EXPECT_EQ(mixer->SourcePositionBytes(*source), BytesOf(*source, 100));
}

// A resampled source is read ahead of its output by what the resampler holds (up to a chunk of
// input and the filter's look-ahead): the position heard is where the output stands, whatever
// blocks the output was cut into, and after a reposition it counts on from the new place.
TEST(MixerPositions, HeardPositionOfAResampledSourceIsWhereItsOutputStands) {
  constexpr int kOut = 48000;
  auto mixer = Mixer::Create(kOut, 2);
  auto source = test::Ramp(kMixerRate, 2, 10 * kMixerRate);
  mixer->AddSource(source);
  OfflineRender render(mixer);
  const auto heardAt = [&](int64_t outputFrames) { return outputFrames * kMixerRate / kOut; };
  int64_t rendered = 0;
  for (const int64_t block : {1, 700, 1024, 333, 4096, 4410, 17, 9000}) {
    render.Render(block);
    rendered += block;
    SCOPED_TRACE(rendered);
    const int64_t position = mixer->SourcePositionBytes(*source) / source->BytesPerFrame();
    EXPECT_NEAR(double(position), double(heardAt(rendered)), 1.0);
    // The decoding itself stands further on.
    EXPECT_GE(source->PositionBytes() / source->BytesPerFrame(), position);
  }
  mixer->SetSourcePositionBytes(*source, BytesOf(*source, 5 * kMixerRate));
  EXPECT_EQ(mixer->SourcePositionBytes(*source), BytesOf(*source, 5 * kMixerRate));
  render.Render(2400);
  EXPECT_NEAR(double(mixer->SourcePositionBytes(*source) / source->BytesPerFrame()),
              double(5 * kMixerRate + heardAt(2400)), 1.0);
  mixer->SetOutputLatencyFrames(480);
  EXPECT_NEAR(double(mixer->SourcePositionBytes(*source) / source->BytesPerFrame()),
              double(5 * kMixerRate + heardAt(1920)), 1.0);
}

TEST(MixerLevels, SineAtMinusSixDecibelsReadsHalfScale) {
  fixtures::TempDir dir;
  const std::string path = dir.File("sine.wav");
  fixtures::SineSpec spec;
  spec.seconds = 1.0;
  spec.frequency = 1000;
  spec.gainDb = -6.0206;
  fixtures::MakeSine(path, fixtures::Format::WavFloat, spec);
  auto mixer = Mixer::Create(kMixerRate, 2);
  auto source = DecodeChannel::OpenFile(path);
  mixer->AddSource(source);
  OfflineRender render(mixer);
  render.Render(kMixerRate / 2);
  for (double window : {0.01, 0.02}) {
    SCOPED_TRACE(window);
    for (float v : mixer->SourceLevels(*source, window)) EXPECT_NEAR(v, 0.5f, 0.01f);
    for (float v : mixer->Levels(window)) EXPECT_NEAR(v, 0.5f, 0.01f);
  }
  // A source that no longer plays has no level to read.
  mixer->SetSourcePaused(*source, true);
  EXPECT_THROW(mixer->SourceLevels(*source, 0.02), AudioError);
}

TEST(MixerActivity, CountAndCallbackFollowSourcesStartingAndEnding) {
  auto mixer = Mixer::Create(kMixerRate, 1);
  std::vector<bool> calls;
  mixer->SetActivityCallback([&](bool active) { calls.push_back(active); });
  auto a = test::Ramp(kMixerRate, 1, 1000);
  auto b = test::Ramp(kMixerRate, 1, 3000);
  mixer->AddSource(a);
  mixer->AddSource(b);
  EXPECT_EQ(mixer->ActiveSourceCount(), 2);
  OfflineRender render(mixer);
  render.Render(2000);
  EXPECT_EQ(mixer->ActiveSourceCount(), 1);
  mixer->SetSourcePaused(*b, true);
  EXPECT_EQ(mixer->ActiveSourceCount(), 0);
  mixer->SetSourcePaused(*b, false);
  render.Render(2000);
  EXPECT_EQ(mixer->ActiveSourceCount(), 0);
  EXPECT_EQ(calls, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace velora::audio
