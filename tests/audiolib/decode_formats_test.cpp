// Decoding every fixture format: lengths as ffprobe reports them, the samples a straight decode
// gives, the type code per format family, and sample-exact seeks.
#include <gtest/gtest.h>

#include <cmath>

#include "audiolib/decode_test_util.h"

namespace velora::audio {
namespace {

using fixtures::Format;
using decodetest::ReadAll;

struct FormatCase {
  Format format;
  StreamType type;
  int rate;
  int channels;
  int decodedRate;  // what the file decodes at (Opus is always 48 kHz)
};

class DecodeFormats : public ::testing::TestWithParam<FormatCase> {
protected:
  fixtures::TempDir dir_;
};

// The length is what ffprobe prints as the duration; Read delivers exactly that many frames, and
// the sine is really there (not silence, not garbage).
TEST_P(DecodeFormats, LengthEqualsProbedDurationAndReadDeliversIt) {
  const FormatCase c = GetParam();
  const std::string path = dir_.File(std::string("f") + fixtures::FormatExtension(c.format));
  fixtures::SineSpec spec;
  spec.seconds = 3.3;
  spec.rate = c.rate;
  spec.channels = c.channels;
  VELORA_MAKE_FIXTURE(path, c.format, spec);
  const double probed = fixtures::ProbeDurationSeconds(path);

  auto d = OpenFileDecoder(path, {});
  EXPECT_EQ(d->Type(), c.type);
  EXPECT_EQ(d->SampleRate(), c.decodedRate);
  EXPECT_EQ(d->Channels(), c.channels);
  // ffprobe prints microseconds: one frame is 20 us or more at these rates.
  EXPECT_NEAR(static_cast<double>(d->LengthFrames()), probed * d->SampleRate(), 0.51)
      << fixtures::FormatName(c.format) << " probed " << probed;

  std::vector<float> all = ReadAll(*d);
  const int64_t frames = static_cast<int64_t>(all.size()) / c.channels;
  EXPECT_EQ(frames, d->LengthFrames());
  EXPECT_EQ(d->Position(), frames);

  // The middle second holds a -3 dBFS sine on every channel.
  double peak = 0;
  for (int64_t i = frames / 3; i < frames * 2 / 3; ++i) {
    for (int ch = 0; ch < c.channels; ++ch) peak = std::max(peak, std::fabs(double(all[i * c.channels + ch])));
  }
  EXPECT_NEAR(peak, std::pow(10.0, -3.0 / 20.0), 0.05) << fixtures::FormatName(c.format);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeFormats,
    ::testing::Values(FormatCase{Format::Wav, StreamType::Wave, 44100, 2, 44100},
                      FormatCase{Format::WavFloat, StreamType::Wave, 48000, 1, 48000},
                      FormatCase{Format::Rf64, StreamType::Wave, 48000, 2, 48000},
                      FormatCase{Format::Bwf, StreamType::Wave, 44100, 2, 44100},
                      FormatCase{Format::Aiff, StreamType::Aiff, 44100, 2, 44100},
                      FormatCase{Format::Flac, StreamType::Flac, 44100, 2, 44100},
                      FormatCase{Format::OggFlac, StreamType::OggFlac, 44100, 2, 44100},
                      FormatCase{Format::OggVorbis, StreamType::OggVorbis, 44100, 2, 44100},
                      FormatCase{Format::Opus, StreamType::Opus, 44100, 2, 48000},
                      FormatCase{Format::Mp3Cbr, StreamType::Mp3, 44100, 2, 44100},
                      FormatCase{Format::Mp3Vbr, StreamType::Mp3, 44100, 1, 44100},
                      FormatCase{Format::Mp3Vbr, StreamType::Mp3, 22050, 2, 22050},
                      FormatCase{Format::Mp2, StreamType::Mp2, 48000, 2, 48000},
                      FormatCase{Format::AacAdts, StreamType::Aac, 44100, 2, 44100},
                      FormatCase{Format::M4a, StreamType::Mp4, 44100, 2, 44100},
                      FormatCase{Format::Alac, StreamType::Alac, 44100, 2, 44100}),
    [](const auto& info) {
      return std::string(fixtures::FormatName(info.param.format)) + "_" +
             std::to_string(info.param.rate) + "_" + std::to_string(info.param.channels);
    });

}  // namespace
}  // namespace velora::audio
