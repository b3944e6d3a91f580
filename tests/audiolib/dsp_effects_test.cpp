// The effects of the DSP chain on known signals: amplification, echo, dynamic amplification,
// compressors and channel mixing, each set on a channel as the chain sets them.
#include <gtest/gtest.h>

#include <cmath>

#include "audio_test_util.h"
#include "audiolib/effects/dsp_effects.h"

namespace velora::audio::test {
namespace {

// Renders `frames` of a constant `value` per channel through `effect` set on the channel.
std::vector<float> Through(const std::shared_ptr<Effect>& effect, int rate,
                           std::vector<float> values, int64_t frames) {
  // The number of entries in values sets the channel count, which the size of the output buffer
  // below relies on.
  auto channel = Constant(rate, values, frames);
  channel->SetEffect(effect, 0);
  std::vector<float> out(static_cast<size_t>(frames) * values.size());
  // GetData takes its length in bytes, hence the factor 4 for each float sample: 100 stereo frames
  // are 200 samples and 800 bytes.
  channel->GetData(out.data(), static_cast<int64_t>(out.size()) * 4);
  return out;
}

// Renders an impulse (1 at frame 0 on the channels given) through `effect`.
std::vector<float> Impulse(Effect& effect, int rate, int channels, std::vector<int> hot,
                           int frames) {
  std::vector<float> s(static_cast<size_t>(frames) * channels, 0.0f);
  // Samples are interleaved, so the first entries of the buffer are frame 0 and a channel number
  // is directly a sample index.
  for (int c : hot) s[c] = 1.0f;
  // The effect is called directly, without a channel, and works in place: the buffer is input and
  // output at once. All frames go through in one call, so every delay tested has to fit into it.
  effect.Process(s.data(), frames, channels, rate, 0);
  return s;
}

TEST(DspEffects, AmplificationScalesTheSelectedChannels) {
  struct Case {
    float volume;
    int mask;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {1.0f, kAllChannels, {0.5f, -0.25f}},
      {2.0f, kAllChannels, {1.0f, -0.5f}},
      {0.0f, kAllChannels, {0.0f, 0.0f}},
      {0.5f, 0b10, {0.5f, -0.125f}},
  };
  for (const auto& c : cases) {
    auto out = Through(std::make_shared<AmplifyEffect>(AmplifyEffect::Params{c.volume, c.mask}),
                       44100, {0.5f, -0.25f}, 100);
    // 198 and 199 are left and right of the last of 100 frames (99 * 2). With mask 0b10 only the
    // right channel is scaled: -0.25 * 0.5 = -0.125, while the left stays 0.5. These factors give
    // exact floats, so exact comparison works.
    EXPECT_EQ(out[198], c.expected[0]) << c.volume;
    EXPECT_EQ(out[199], c.expected[1]) << c.volume;
  }
  EXPECT_THROW(AmplifyEffect(AmplifyEffect::Params{-1.0f}), AudioError);
}

TEST(DspEffects, EchoRepeatsWithFeedbackAfterTheDelay) {
  EchoEffect::Params p;
  p.dryMix = 1.0f;
  p.wetMix = 0.5f;
  p.feedback = 0.5f;
  p.delay = 0.01f;  // 10 frames at 1000 Hz
  EchoEffect echo(p, 1000, 1);
  auto out = Impulse(echo, 1000, 1, {0}, 40);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  // The first echo is the impulse times wetMix, 0.5. Each further pass through the delay is halved
  // by the feedback, giving 0.25 at frame 20 and 0.125 at frame 30; between the echoes the output
  // is zero.
  EXPECT_FLOAT_EQ(out[10], 0.5f);
  EXPECT_FLOAT_EQ(out[20], 0.25f);
  EXPECT_FLOAT_EQ(out[30], 0.125f);
  EXPECT_FLOAT_EQ(out[5], 0.0f);
  // The default echo is a pure delay line of 2 s.
  EchoEffect plain(EchoEffect::Params{}, 100, 1);
  // At 100 Hz the 2 s delay is 200 frames, so the buffer needs more than 200 frames to show the
  // impulse coming out.
  auto delayed = Impulse(plain, 100, 1, {0}, 300);
  EXPECT_FLOAT_EQ(delayed[0], 0.0f);
  EXPECT_FLOAT_EQ(delayed[200], 1.0f);
}

TEST(DspEffects, StereoLinkedEchoFeedsBackAcrossThePair) {
  EchoEffect::Params p;
  p.dryMix = 0;
  p.wetMix = 1;
  p.feedback = 1;
  p.delay = 0.01f;
  p.stereo = true;
  EchoEffect echo(p, 1000, 2);
  auto out = Impulse(echo, 1000, 2, {0}, 40);
  // The index is frame * 2 + channel. Only the left input is hot, and with feedback 1 the echo
  // keeps its full level while it changes sides every 10 frames: left, right, left.
  EXPECT_FLOAT_EQ(out[10 * 2 + 0], 1.0f);  // left echo
  EXPECT_FLOAT_EQ(out[10 * 2 + 1], 0.0f);
  EXPECT_FLOAT_EQ(out[20 * 2 + 1], 1.0f);  // its feedback comes back on the right
  EXPECT_FLOAT_EQ(out[20 * 2 + 0], 0.0f);
  EXPECT_FLOAT_EQ(out[30 * 2 + 0], 1.0f);
}

TEST(DspEffects, DynamicAmplificationHoldsPeaksAtTheTargetAndRaisesQuietAudio) {
  DynamicAmpEffect::Params p;  // target -0.5 dB, quiet -30 dB, rate 0.01, gain 1, delay 0.35
  auto loud = std::make_shared<DynamicAmpEffect>(p);
  auto out = Through(loud, 8000, {1.0f}, 8000);
  EXPECT_NEAR(out.back(), p.target, 1e-4);
  auto quiet = std::make_shared<DynamicAmpEffect>(p);
  // 0.1 is -20 dB, above the quiet level of -30 dB, so it may be raised. Ten seconds leave time
  // for the slow rise, while frame 100 is only 12.5 ms in, well before the 0.35 s delay has
  // passed.
  out = Through(quiet, 8000, {0.1f}, 8000 * 10);
  EXPECT_FLOAT_EQ(out[100], 0.1f) << "nothing is raised before the delay";
  EXPECT_GT(out.back(), 0.2f) << "raised towards the target";
  EXPECT_LE(out.back(), p.target + 1e-4);
  auto silent = std::make_shared<DynamicAmpEffect>(p);
  // 0.01 is -40 dB, under the -30 dB quiet level, so five seconds must leave it unchanged.
  out = Through(silent, 8000, {0.01f}, 8000 * 5);
  EXPECT_FLOAT_EQ(out.back(), 0.01f) << "below the quiet level nothing is raised";
  p.rate = 2;
  EXPECT_THROW(DynamicAmpEffect{p}, AudioError);
}

TEST(DspEffects, CompressorReducesWhatLiesAboveTheThreshold) {
  struct Case {
    CompressorEffect::Params params;
    float input;
    float expected;
  };
  // Attack and release are a few milliseconds, so the envelope has settled long before the end of
  // the half second rendered (4000 frames at 8000 Hz). The last sample then shows the steady gain.
  auto make = [](float gainDb, float thresholdDb, float ratio) {
    CompressorEffect::Params p;
    p.gainDb = gainDb;
    p.thresholdDb = thresholdDb;
    p.ratio = ratio;
    p.attackMs = 1;
    p.releaseMs = 10;
    return p;
  };
  // Third case in numbers: 0.4 is about -8 dB, 12 dB above the threshold; ratio 2 leaves 6 dB,
  // which is -14 dB or 0.2. In the last case 1.0 lies 20 dB above 0.1, and the expected value
  // keeps only 0.2 dB of that, since 10^(0.2/20) = 10^0.01.
  const Case cases[] = {
      {make(0, -20, 1), 0.5f, 0.5f},                     // ratio 1: untouched
      {make(6.0206f, -20, 1), 0.25f, 0.5f},              // make-up gain only
      {make(0, -20, 2), 0.4f, 0.2f},                     // 12 dB over -> 6 dB over
      {make(0, -6.0206f, 4), 0.25f, 0.25f},              // below the threshold
      {CompressorEffect::Plain(0.1f, 1, 10), 1.0f, 0.1f * std::pow(10.0f, 0.01f)},
  };
  for (const auto& c : cases) {
    auto out = Through(std::make_shared<CompressorEffect>(c.params), 8000, {c.input}, 4000);
    EXPECT_NEAR(out.back(), c.expected, 1e-3) << c.params.thresholdDb << " " << c.params.ratio;
  }
  CompressorEffect::Params bad;
  bad.ratio = 0.5f;
  EXPECT_THROW(CompressorEffect{bad}, AudioError);
}

TEST(DspEffects, ChannelMixingSumsTheMaskedInputs) {
  struct Case {
    ChannelMixEffect::Masks masks;
    std::vector<float> expected;
  };
  const std::vector<float> in{1, 2, 3, 4, 5, 6};
  // Entry i of the masks holds the input bits summed into output i, without averaging: stereo to
  // mono gives 1 + 2 = 3 on both sides. In the last case output 0 takes input 2, output 2 sums
  // inputs 0 and 1, and outputs with an empty mask are silent.
  const Case cases[] = {
      {ChannelMixEffect::Identity(), {1, 2, 3, 4, 5, 6}},
      {ChannelMixEffect::LeftOnly(), {1, 1, 3, 3, 5, 5}},
      {ChannelMixEffect::RightOnly(), {2, 2, 4, 4, 6, 6}},
      {ChannelMixEffect::StereoToMono(), {3, 3, 7, 7, 11, 11}},
      {ChannelMixEffect::Masks{0b100, 0, 0b11}, {3, 0, 3, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto out = Through(std::make_shared<ChannelMixEffect>(c.masks), 44100, in, 200);
    const std::vector<float> last(out.end() - 6, out.end());
    EXPECT_EQ(last, c.expected);
  }
  EXPECT_EQ(ChannelMixEffect::Identity()[2], 4u);
}

}  // namespace
}  // namespace velora::audio::test
