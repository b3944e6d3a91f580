// Error texts, channel groups, captions and the region matrices, the matrices applied by a real
// mixer to a sox-made file and compared sample by sample with the gains they stand for.
#include <gtest/gtest.h>

#include "audiolib/channel_matrix.h"
#include "audiolib/decode_channel.h"
#include "audiolib/devices.h"
#include "audiolib/mixer.h"
#include "engine/bass_helpers.h"
#include "engine/bass_mixer.h"
#include "engine_test_support.h"

namespace velora {
namespace {

using test::MakeMultiSine;

// A code that has a text gives that text with the number in parentheses; one without gives only
// the number, as 0 and 10 do here.
TEST(BassErrorText, KnownCodesCarryTheirTextAndOthersTheNumber) {
  EXPECT_EQ(BassErrorText(0), "BASS error 0");
  EXPECT_EQ(BassErrorText(10), "BASS error 10");
  EXPECT_EQ(BassErrorText(4001), "BPM/Beat detection is in use (BASS error 4001)");
  EXPECT_EQ(BassErrorText(38), "the channel is a \"decoding channel\" (BASS error 38)");
  EXPECT_EQ(BassErrorText(5), "invalid handle (BASS error 5)");
}

// BassCall turns the library's AudioError into an EBassAudio whose message joins the call's name
// with the text of the error code. InvalidHandle yields the text of code 5, and the thrown detail
// "gone" does not appear in the message.
TEST(BassCall, ALibraryFailureNamesTheCallAndTheText) {
  try {
    BassCall("BASS_ChannelGetInfo", []() -> int {
      throw audio::AudioError(audio::ErrorCode::InvalidHandle, "gone");
    });
    // FAIL returns from the test instead of throwing, so the handler below cannot swallow it.
    FAIL() << "no exception";
  } catch (const EBassAudio& e) {
    EXPECT_EQ(e.Message(), "BASS_ChannelGetInfo: invalid handle (BASS error 5)");
  }
}

TEST(SpeakerHelpers, CaptionsFlagsAndMasks) {
  EXPECT_EQ(SpeakerPairCaption(0), "default");
  EXPECT_EQ(SpeakerPairCaption(3), "sub/center (5/6)");
  EXPECT_EQ(SpeakerPairCaption(4), "7/8");
  // The value equals 2 shifted left by 24 bits, which puts the pair number in the top byte.
  EXPECT_EQ(SpeakerFlags(2), 0x02000000u);
  // Channels count from 1, so channel n gives the bit n - 1: channel 4 gives 1 << 3 = 8. Channel 0
  // would need a negative shift and raises a range error.
  EXPECT_EQ(ChannelMask(1), 1u);
  EXPECT_EQ(ChannelMask(4), 8u);
  EXPECT_THROW(ChannelMask(0), ERangeError);
}

TEST(ParseChannelGroups, DashTextsAndFailures) {
  // The list starts filled so that the dash is seen to empty it, not merely to leave it alone.
  QList<QList<int>> groups{{7}};
  ParseChannelGroups(QStringLiteral("-"), groups);
  EXPECT_TRUE(groups.isEmpty());
  ParseChannelGroups(QStringLiteral("1, 2 ;3"), groups);
  // Commas part channels and semicolons part groups, with blanks around both ignored. The text
  // counts channels from 1 and the result from 0, so "1, 2 ;3" becomes {0, 1} and {2}.
  EXPECT_EQ(groups, (QList<QList<int>>{{0, 1}, {2}}));
  ParseChannelGroups(QStringLiteral("1,2; 3,4"), groups);
  EXPECT_EQ(groups, (QList<QList<int>>{{0, 1}, {2, 3}}));
  try {
    ParseChannelGroups(QStringLiteral("a"), groups);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.Message().startsWith("Error parsing channel group configuration \"a\": ")) << e.Message().toStdString();
  }
}

// One placement of a source on a mixer split into equal regions. The region index starts at 0, so
// an index equal to the region count lies just past the last one.
struct MatrixCase {
  const char* name;
  int mixerChannels, regions, sourceChannels, region;
  uint32_t flags;  // expected add flags (0xDEAD: the caller's value stays)
};

class MixerMatrixTest : public ::testing::TestWithParam<MatrixCase> {};

// What region placement means: the region's rows hold the standard gains, every other row is 0.
std::vector<float> ExpectedGains(int M, int regions, int S, int region) {
  // The gains lie row by row, one row for each mixer output and one column for each source
  // channel: output o and source s meet at o * S + s.
  std::vector<float> g(static_cast<size_t>(M) * S, 0.0f);
  if (region >= regions) return g;
  const int N = M / regions;
  const std::vector<float> standard = audio::StandardMixMatrix(S, N);
  // The region's first row is region * N. For region 1 of a four-channel mixer with two regions, N
  // is 2, so a stereo source fills entries 4 to 7 and leaves 0 to 3 at zero.
  for (int o = 0; o < N; ++o)
    for (int s = 0; s < S; ++s) g[static_cast<size_t>(region * N + o) * S + s] = standard[static_cast<size_t>(o) * S + s];
  return g;
}

TEST_P(MixerMatrixTest, TheMixerPlacesTheSourceOnItsRegionOnly) {
  VELORA_REQUIRE_SOX();
  const MatrixCase c = GetParam();
  test::TEngineFixture env(false);
  const std::string file = MakeMultiSine(env.TempFile("src.wav"), c.sourceChannels, 0.05);
  auto instance = test::NewTestInstance();
  auto mixerChannel = audio::Mixer::Create(44100, c.mixerChannels);
  auto mixer = CreateObject<TBassMixer>(instance, mixerChannel, c.regions);
  auto source = audio::DecodeChannel::OpenFile(file);

  // The marker shows whether GetMixerMatrix wrote the flags at all.
  uint32_t flags = 0xDEAD;
  std::vector<float> matrix;
  GetMixerMatrix(*mixer, source->GetHandle(), c.region, flags, matrix);
  EXPECT_EQ(flags, c.flags);
  ASSERT_EQ(matrix.size(), size_t(c.mixerChannels) * c.sourceChannels);
  // For a region past the count the function leaves the flags alone and hands back a matrix of
  // zeros, so there is nothing to add to the mixer.
  if (flags == 0xDEAD) {
    EXPECT_EQ(matrix, std::vector<float>(matrix.size(), 0.0f));
    return;
  }
  // With the other flags the library mixes by itself, so the gains are then judged only by the
  // rendered sound below.
  if (flags == BASS_MIXER_CHAN_MATRIX) {
    EXPECT_EQ(matrix, ExpectedGains(c.mixerChannels, c.regions, c.sourceChannels, c.region));
  }

  AddSourceWithFlags(*mixerChannel, source, flags, matrix);
  std::vector<float> out;
  audio::OfflineRender render(mixerChannel);
  render.Render(2205, [&](const float* s, int64_t frames) { out.insert(out.end(), s, s + frames * c.mixerChannels); });

  // A second channel on the same file has its own read position; the first one has been consumed
  // by the mixer.
  auto reference = audio::DecodeChannel::OpenFile(file);
  std::vector<float> in(size_t(2205) * c.sourceChannels);
  // Lengths are in bytes, four to a float. The 0.05 s of the file are 2205 frames at 44100 Hz.
  ASSERT_EQ(reference->GetData(in.data(), int64_t(in.size()) * 4), int64_t(in.size()) * 4);
  const std::vector<float> gains = ExpectedGains(c.mixerChannels, c.regions, c.sourceChannels, c.region);
  ASSERT_EQ(out.size(), size_t(2205) * c.mixerChannels);
  for (int64_t f = 0; f < 2205; ++f)
    for (int o = 0; o < c.mixerChannels; ++o) {
      float expected = 0;
      for (int s = 0; s < c.sourceChannels; ++s)
        expected += gains[size_t(o) * c.sourceChannels + s] * in[size_t(f) * c.sourceChannels + s];
      ASSERT_NEAR(out[size_t(f) * c.mixerChannels + o], expected, 1e-5) << "frame " << f << " channel " << o + 1;
    }
}

// A stereo source filling a stereo mixer expects no flag, and six channels on a single stereo
// region are left to the library's down-mix. With two regions, or mono on five or six channels, a
// matrix is expected.
INSTANTIATE_TEST_SUITE_P(
    Regions, MixerMatrixTest,
    ::testing::Values(MatrixCase{"StereoOnStereo", 2, 1, 2, 0, 0},
                      MatrixCase{"StereoOnSecondRegion", 4, 2, 2, 1, BASS_MIXER_CHAN_MATRIX},
                      MatrixCase{"SixOnStereo", 2, 1, 6, 0, BASS_MIXER_CHAN_DOWNMIX},
                      MatrixCase{"SixOnSecondRegion", 4, 2, 6, 1, BASS_MIXER_CHAN_MATRIX},
                      // The library's down-mix would spread it over region 1 too.
                      MatrixCase{"SixOnFirstOfTwoRegions", 4, 2, 6, 0, BASS_MIXER_CHAN_MATRIX},
                      MatrixCase{"MonoOnFiveChannels", 5, 1, 1, 0, BASS_MIXER_CHAN_MATRIX},
                      MatrixCase{"MonoOnSixChannels", 6, 1, 1, 0, BASS_MIXER_CHAN_MATRIX},
                      MatrixCase{"RegionBeyondTheCount", 2, 1, 2, 1, 0xDEAD}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FillChannelMatrix, ClearsOtherRegionsAndKeepsTheGainsOfTheTable) {
  // The fill of 9 would show in any entry the function failed to write.
  std::vector<float> m(4 * 2, 9.0f);
  FillChannelMatrix(2, 2, 1 * 2 * 2, m);  // region 1 of a 4-channel mixer
  EXPECT_EQ(m, (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 1}));
  std::vector<float> down(2 * 6);
  FillChannelMatrix(6, 2, 0, down);
  EXPECT_FLOAT_EQ(down[0], 0.5857865f);
  EXPECT_FLOAT_EQ(down[2], 0.4142136f);
  // Each row is six wide, so 6 + 5 is the sixth source channel's gain in the second output.
  EXPECT_FLOAT_EQ(down[6 + 5], 0.4142136f);
}

TEST(CreateSubMixer, ANewMixerFeedsItsGroupOfTheParent) {
  auto parent = audio::Mixer::Create(44100, 4);
  auto sub = velora::CreateSubMixer(parent, 2, 2);
  EXPECT_EQ(sub->ChannelCount(), 2);
  EXPECT_TRUE(parent->HasSource(*sub));
  EXPECT_THROW(velora::CreateSubMixer(parent, 3, 2), EAssertionFailed);
}

}  // namespace
}  // namespace velora
