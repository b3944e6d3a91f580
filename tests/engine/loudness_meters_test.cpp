// The loudness and true-peak meters against libebur128 (integrated, sample-peak and true-peak
// modes), which they replace in the loudness analysis: the same figures to the bit, whatever the
// rate, the channels' roles and the sizes of the pieces the audio arrives in.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "engine/analysis/loudness_meter.h"
#include "engine/analysis/true_peak_meter.h"
#include "engine/true_peak_meter_unoptimised.h"

using namespace velora;

namespace {

struct TStateDeleter {
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using TReference = std::unique_ptr<ebur128_state, TStateDeleter>;

struct TCase {
  const char* name;
  int channels, rate;
  double seconds;
  size_t piece;  // frames per call
  bool oddValues;
};

size_t Frames(const TCase& c) { return size_t(c.seconds * c.rate); }

TReference NewReference(const TCase& c, int mode) {
  TReference reference(ebur128_init(unsigned(c.channels), unsigned(c.rate), mode));
  if (!reference) throw std::runtime_error("ebur128_init failed");
  return reference;
}

// The same audio to the reference and to a meter, in pieces of the case's size.
template <class TMeter>
void FeedBoth(const TCase& c, const std::vector<float>& audio, ebur128_state* reference, TMeter& meter) {
  const size_t frames = Frames(c);
  for (size_t done = 0; done < frames; done += c.piece) {
    const size_t count = std::min(c.piece, frames - done);
    const float* piece = audio.data() + done * size_t(c.channels);
    ASSERT_EQ(ebur128_add_frames_float(reference, piece, count), EBUR128_SUCCESS);
    meter.Add(piece, count);
  }
}

// Interleaved test audio: per channel tones and noise at a level of its own, loud and quiet
// stretches taking turns every 0.7 s (so both gates drop blocks), and where asked a low
// frequency rumble, denormal samples and full-scale clipping.
std::vector<float> MakeProgram(int channels, int rate, size_t frames, unsigned seed, bool oddValues) {
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<float> audio(frames * size_t(channels));
  for (size_t n = 0; n < frames; ++n) {
    const double t = double(n) / rate;
    const double stretch = int(t / 0.7) % 3 == 0 ? 0.0003 : int(t / 0.7) % 3 == 1 ? 0.00001 : 1.0;
    for (int c = 0; c < channels; ++c) {
      const double tone = std::sin(2 * M_PI * (220.0 * (c + 1)) * t) + 0.3 * std::sin(2 * M_PI * 3500.0 * t);
      float v = float(stretch * (0.4 / (c + 1)) * (tone + 0.2 * noise(random)));
      if (oddValues) {
        v += float(0.2 * std::sin(2 * M_PI * 20.0 * t));
        if (n % 1009 == 0) v = 1e-41f;
        if (n % 4001 == 0) v = c % 2 ? -1.0f : 1.0f;
      }
      audio[n * size_t(channels) + size_t(c)] = v;
    }
  }
  return audio;
}

// Interleaved test audio: per channel a tone at a quarter of the rate, its samples at 45 degrees
// (so they miss the crests: the true peak is about 3 dB above the sample peak), different in
// level per channel, plus noise; with NaN, denormals and full-scale clipping where asked.
std::vector<float> MakeQuarterRateTone(int channels, int rate, size_t frames, unsigned seed, bool oddValues) {
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, 0.005f);
  std::vector<float> audio(frames * size_t(channels));
  for (size_t n = 0; n < frames; ++n)
    for (int c = 0; c < channels; ++c) {
      const double level = 0.9 / (c + 1);
      float v = float(level * std::sin(2 * M_PI * (rate / 4.0) * double(n) / rate + M_PI / 4)) + noise(random);
      if (oddValues && n % 997 == 0) v = std::nanf("");
      if (oddValues && n % 1009 == 0) v = 1e-41f;
      if (oddValues && n % 4001 == 0) v = c % 2 ? -1.0f : 1.0f;
      audio[n * size_t(channels) + size_t(c)] = v;
    }
  return audio;
}

}  // namespace

TEST(LoudnessMeter, GivesLibebur128sFiguresToTheBit) {
  const TCase cases[] = {
      {"mono 44.1 kHz in one piece", 1, 44100, 6.0, 1 << 30, false},
      {"stereo 44.1 kHz in pieces of 16384", 2, 44100, 9.0, 16384, false},
      {"stereo 48 kHz in pieces of one frame", 2, 48000, 2.5, 1, false},
      {"stereo 44.1 kHz in pieces of 4409 (across the 100 ms steps)", 2, 44100, 5.0, 4409, true},
      {"three channels 32 kHz (a half-empty pair)", 3, 32000, 4.0, 1000, false},
      {"four channels with surround weights", 4, 48000, 4.0, 4800, false},
      {"five channels with centre and surround", 5, 48000, 4.0, 7000, true},
      {"six channels, the fourth (LFE) unused", 6, 48000, 4.0, 12345, false},
      {"eight channels, none beyond six counted", 8, 44100, 3.0, 8192, false},
      {"11025 Hz (100 ms rounded up)", 2, 11025, 5.0, 999, false},
      {"44104 Hz (the kept audio longer than a block)", 2, 44104, 5.0, 3000, false},
      {"96 kHz", 2, 96000, 3.0, 50000, false},
  };
  unsigned seed = 7;
  for (const TCase& c : cases) {
    const std::vector<float> audio = MakeProgram(c.channels, c.rate, Frames(c), seed++, c.oddValues);
    const auto reference = NewReference(c, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
    TLoudnessMeter meter(c.channels, c.rate);
    FeedBoth(c, audio, reference.get(), meter);
    double loudness = 0, samplePeak = 0;
    ASSERT_EQ(ebur128_loudness_global(reference.get(), &loudness), EBUR128_SUCCESS);
    for (int ch = 0; ch < c.channels; ++ch) {
      double value = 0;
      ASSERT_EQ(ebur128_sample_peak(reference.get(), unsigned(ch), &value), EBUR128_SUCCESS);
      samplePeak = std::max(samplePeak, value);
    }
    EXPECT_TRUE(std::isfinite(loudness)) << c.name;
    EXPECT_EQ(meter.IntegratedLoudness(), loudness) << c.name;
    EXPECT_EQ(meter.SamplePeak(), samplePeak) << c.name;
  }
}

// The unused channel and channels beyond six do not count, surround channels count more: the
// same tone gives a louder figure on a surround channel than on the left one.
TEST(LoudnessMeter, ChannelRolesWeighTheirEnergy) {
  const int rate = 48000;
  const size_t frames = 3 * rate;
  auto loudnessOn = [&](int channel) {
    std::vector<float> audio(frames * 8, 0.0f);
    for (size_t n = 0; n < frames; ++n)
      audio[n * 8 + size_t(channel)] = float(0.3 * std::sin(2 * M_PI * 1000.0 * n / rate));
    TLoudnessMeter meter(8, rate);
    meter.Add(audio.data(), frames);
    return meter.IntegratedLoudness();
  };
  EXPECT_TRUE(std::isfinite(loudnessOn(0)));
  EXPECT_NEAR(loudnessOn(4) - loudnessOn(0), 10 * std::log10(1.41), 1e-9);
  EXPECT_EQ(loudnessOn(3), -HUGE_VAL);
  EXPECT_EQ(loudnessOn(6), -HUGE_VAL);
}

TEST(LoudnessMeter, SilenceAndTooLittleAudioHaveNoLoudness) {
  const int rate = 44100;
  TLoudnessMeter empty(2, rate);
  EXPECT_EQ(empty.IntegratedLoudness(), -HUGE_VAL);
  EXPECT_EQ(empty.SamplePeak(), 0.0);

  const std::vector<float> silence(2 * size_t(rate) * 2, 0.0f);
  TLoudnessMeter silent(2, rate);
  silent.Add(silence.data(), silence.size() / 2);
  EXPECT_EQ(silent.IntegratedLoudness(), -HUGE_VAL);

  // 399 ms of a loud tone: no 400 ms block is complete.
  const size_t frames = size_t(rate) * 399 / 1000;
  std::vector<float> tone(frames * 2);
  for (size_t n = 0; n < frames; ++n)
    tone[2 * n] = tone[2 * n + 1] = float(0.5 * std::sin(2 * M_PI * 1000.0 * n / rate));
  TLoudnessMeter shortOne(2, rate);
  shortOne.Add(tone.data(), frames);
  EXPECT_EQ(shortOne.IntegratedLoudness(), -HUGE_VAL);
  EXPECT_NEAR(shortOne.SamplePeak(), 0.5, 1e-3);
}

TEST(TruePeakMeter, GivesLibebur128sFigureToTheBit) {
  const TCase cases[] = {
      {"mono 44.1 kHz in one piece", 1, 44100, 1.2, 1 << 30, false},
      {"stereo 44.1 kHz in pieces of one frame", 2, 44100, 0.07, 1, false},
      {"stereo 48 kHz in pieces of 7", 2, 48000, 0.42, 7, false},
      {"stereo 44.1 kHz in pieces across the meter's block", 2, 44100, 2.3, 1500, false},
      {"six channels 48 kHz with NaN, denormals and clipping", 6, 48000, 0.63, 4410, true},
      {"stereo 96 kHz (twofold)", 2, 96000, 0.42, 9600, false},
      {"stereo 192 kHz (no oversampling)", 2, 192000, 0.21, 9600, false},
  };
  unsigned seed = 1;
  for (const TCase& c : cases) {
    const std::vector<float> audio = MakeQuarterRateTone(c.channels, c.rate, Frames(c), seed++, c.oddValues);
    const auto reference = NewReference(c, EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK);
    TTruePeakMeter meter(c.channels, c.rate);
    FeedBoth(c, audio, reference.get(), meter);
    // The same source built without optimisation, where no helper is inlined unless it must be.
    const std::vector<double> unoptimised = test::UnoptimisedTruePeaks(c.channels, c.rate, audio, c.piece);
    for (int ch = 0; ch < c.channels; ++ch) {
      double expected = 0, samplePeak = 0;
      ASSERT_EQ(ebur128_true_peak(reference.get(), unsigned(ch), &expected), EBUR128_SUCCESS);
      ASSERT_EQ(ebur128_sample_peak(reference.get(), unsigned(ch), &samplePeak), EBUR128_SUCCESS);
      EXPECT_EQ(std::max(meter.Peak(ch), samplePeak), expected) << c.name << ", channel " << ch;
      EXPECT_EQ(unoptimised[size_t(ch)], meter.Peak(ch)) << c.name << ", channel " << ch << ", unoptimised";
      // The oversampling finds the crests between the samples (where there is any).
      if (c.rate < 192000 && !c.oddValues) {
        EXPECT_GT(meter.Peak(ch), samplePeak * 1.2) << c.name << ", channel " << ch;
      }
      if (c.rate >= 192000) {
        EXPECT_EQ(meter.Peak(ch), 0.0) << c.name;
      }
    }
  }
}

TEST(TruePeakMeter, SilenceAndNothingGiveZero) {
  TTruePeakMeter meter(2, 44100);
  EXPECT_EQ(meter.Peak(0), 0.0);
  meter.Add(nullptr, 0);
  const std::vector<float> silence(2 * 5000, 0.0f);
  meter.Add(silence.data(), 5000);
  EXPECT_EQ(meter.Peak(0), 0.0);
  EXPECT_EQ(meter.Peak(1), 0.0);
}
