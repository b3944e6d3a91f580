// The true-peak meter against libebur128's true-peak mode, which it replaces in the loudness
// analysis: the same figure to the bit for every channel, whatever the rate, the channel count
// and the sizes of the pieces the audio arrives in.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/analysis/true_peak_meter.h"

using namespace velora;

namespace {

struct TStateDeleter {
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

// Interleaved test audio: per channel a tone at a quarter of the rate, its samples at 45 degrees
// (so they miss the crests: the true peak is about 3 dB above the sample peak), different in
// level per channel, plus noise; with NaN, denormals and full-scale clipping where asked.
std::vector<float> MakeAudio(int channels, int rate, size_t frames, unsigned seed, bool oddValues) {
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

struct TCase {
  const char* name;
  int channels, rate;
  size_t frames, piece;
  bool oddValues;
};

}  // namespace

TEST(TruePeakMeter, GivesLibebur128sFigureToTheBit) {
  const TCase cases[] = {
      {"mono 44.1 kHz in one piece", 1, 44100, 50000, 50000, false},
      {"stereo 44.1 kHz in pieces of one frame", 2, 44100, 3000, 1, false},
      {"stereo 48 kHz in pieces of 7", 2, 48000, 20000, 7, false},
      {"stereo 44.1 kHz in pieces across the meter's block", 2, 44100, 100000, 1500, false},
      {"six channels 48 kHz with NaN, denormals and clipping", 6, 48000, 30000, 4410, true},
      {"stereo 96 kHz (twofold)", 2, 96000, 40000, 9600, false},
      {"stereo 192 kHz (no oversampling)", 2, 192000, 40000, 9600, false},
  };
  unsigned seed = 1;
  for (const TCase& c : cases) {
    const std::vector<float> audio = MakeAudio(c.channels, c.rate, c.frames, seed++, c.oddValues);
    std::unique_ptr<ebur128_state, TStateDeleter> reference(
        ebur128_init(unsigned(c.channels), unsigned(c.rate), EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK));
    ASSERT_TRUE(reference);
    TTruePeakMeter meter(c.channels, c.rate);
    for (size_t done = 0; done < c.frames; done += c.piece) {
      const size_t count = std::min(c.piece, c.frames - done);
      const float* piece = audio.data() + done * size_t(c.channels);
      ASSERT_EQ(ebur128_add_frames_float(reference.get(), piece, count), EBUR128_SUCCESS);
      meter.Add(piece, count);
    }
    for (int ch = 0; ch < c.channels; ++ch) {
      double expected = 0, samplePeak = 0;
      ASSERT_EQ(ebur128_true_peak(reference.get(), unsigned(ch), &expected), EBUR128_SUCCESS);
      ASSERT_EQ(ebur128_sample_peak(reference.get(), unsigned(ch), &samplePeak), EBUR128_SUCCESS);
      EXPECT_EQ(std::max(meter.Peak(ch), samplePeak), expected) << c.name << ", channel " << ch;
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
