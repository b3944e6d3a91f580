// Seeks land on the very sample a straight decode gives at that frame: PCM and FLAC always, MPEG
// audio once prescanned (VBR included). Out-of-range seeks fail with InvalidPosition. (AAC and MP2
// land on the right sample too, but their decoders' noise and dither state make the values differ
// slightly from a straight decode, so they are not in this table.)
#include <gtest/gtest.h>

#include <cstring>

#include "audiolib/decode_test_util.h"

namespace velora::audio {
namespace {

using decodetest::ReadAll;
using fixtures::Format;

struct SeekCase {
  Format format;
  bool prescan;
  int rate;
  int channels;
};

class DecodeSeek : public ::testing::TestWithParam<SeekCase> {
protected:
  fixtures::TempDir dir_;
};

TEST_P(DecodeSeek, SeekGivesTheSamplesOfAStraightDecode) {
  const SeekCase c = GetParam();
  const std::string path = dir_.File(std::string("s") + fixtures::FormatExtension(c.format));
  fixtures::SineSpec spec;
  spec.seconds = 6.1;
  spec.rate = c.rate;
  spec.channels = c.channels;
  spec.frequency = 997;  // no period that divides a frame: every offset has its own samples
  VELORA_MAKE_FIXTURE(path, c.format, spec);
  DecoderOptions options;
  options.prescan = c.prescan;

  auto straight = OpenFileDecoder(path, options);
  const std::vector<float> all = ReadAll(*straight);
  const int64_t length = straight->LengthFrames();
  ASSERT_EQ(static_cast<int64_t>(all.size()), length * c.channels);

  auto d = OpenFileDecoder(path, options);
  // Forward and backward, near the start, inside frames and packets, near and at the end.
  const int64_t targets[] = {c.rate * 4 + 777, 12345, 0, 1,     length / 2 + 3, 1151,
                             1152,             1153,  length - 1, c.rate * 2 + 1, length - 4000};
  std::vector<float> buf(4096 * c.channels);
  for (int64_t target : targets) {
    d->Seek(target);
    EXPECT_EQ(d->Position(), target);
    const int64_t want = std::min<int64_t>(4096, length - target);
    ASSERT_EQ(d->Read(buf.data(), 4096), want) << "at " << target;
    EXPECT_EQ(0, std::memcmp(buf.data(), all.data() + target * c.channels,
                             static_cast<size_t>(want) * c.channels * sizeof(float)))
        << fixtures::FormatName(c.format) << " differs after a seek to " << target;
  }
  // At the end: nothing more to read; past it: an error, and the position stays usable.
  d->Seek(length);
  EXPECT_EQ(d->Read(buf.data(), 16), 0);
  try {
    d->Seek(length + 1);
    ADD_FAILURE() << "seek past the end succeeded";
  } catch (const AudioError& e) {
    EXPECT_EQ(e.Code(), ErrorCode::InvalidPosition);
  }
  try {
    d->Seek(-1);
    ADD_FAILURE() << "seek before the start succeeded";
  } catch (const AudioError& e) {
    EXPECT_EQ(e.Code(), ErrorCode::InvalidPosition);
  }
  d->Seek(100);
  ASSERT_EQ(d->Read(buf.data(), 10), 10);
  EXPECT_EQ(0, std::memcmp(buf.data(), all.data() + 100 * c.channels, 10 * c.channels * sizeof(float)));
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeSeek,
                         ::testing::Values(SeekCase{Format::Wav, false, 44100, 2},
                                           SeekCase{Format::WavFloat, false, 48000, 1},
                                           SeekCase{Format::Rf64, false, 48000, 2},
                                           SeekCase{Format::Aiff, false, 44100, 2},
                                           SeekCase{Format::Flac, false, 44100, 2},
                                           SeekCase{Format::Flac, false, 96000, 1},
                                           SeekCase{Format::Mp3Vbr, true, 44100, 2},
                                           SeekCase{Format::Mp3VbrNoInfo, true, 44100, 2},
                                           SeekCase{Format::Mp3Vbr, false, 44100, 2},
                                           SeekCase{Format::Mp3Cbr, true, 48000, 1},
                                           SeekCase{Format::Mp3Vbr, true, 22050, 1},
                                           // Exact as well, through the same timestamp rule:
                                           SeekCase{Format::OggFlac, false, 44100, 2},
                                           SeekCase{Format::Alac, false, 44100, 2},
                                           SeekCase{Format::OggVorbis, false, 44100, 2},
                                           SeekCase{Format::Opus, false, 48000, 2}),
                         [](const auto& info) {
                           return std::string(fixtures::FormatName(info.param.format)) +
                                  (info.param.prescan ? "_Prescan_" : "_") +
                                  std::to_string(info.param.rate) + "_" +
                                  std::to_string(info.param.channels);
                         });

}  // namespace
}  // namespace velora::audio
