// Decoding every fixture format: lengths (the audio's own, or ffprobe's where the file declares
// no encoder delay), the samples a straight decode
// gives, the type code per format family, and sample-exact seeks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "audiolib/decode_channel.h"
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

// The length is the source's own frame count (encoder delay and padding left out), or what
// ffprobe prints as the duration where the file declares no encoder delay (raw AAC, MP2); Read
// delivers exactly that many frames, and the sine is really there (not silence, not garbage).
TEST_P(DecodeFormats, LengthEqualsProbedDurationAndReadDeliversIt) {
  const FormatCase c = GetParam();
  const std::string path = dir_.File(std::string("f") + fixtures::FormatExtension(c.format));
  fixtures::SineSpec spec;
  spec.seconds = 3.3;
  spec.rate = c.rate;
  spec.channels = c.channels;
  if (!fixtures::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  VELORA_MAKE_FIXTURE(path, c.format, spec);
  const double probed = fixtures::ProbeDurationSeconds(path);

  auto d = OpenFileDecoder(path, {});
  EXPECT_EQ(d->Type(), c.type);
  EXPECT_EQ(d->SampleRate(), c.decodedRate);
  EXPECT_EQ(d->Channels(), c.channels);
  if (c.format == Format::Mp2 || c.format == Format::AacAdts) {
    // ffprobe prints microseconds: one frame is 20 us or more at these rates.
    EXPECT_NEAR(static_cast<double>(d->LengthFrames()), probed * d->SampleRate(), 0.51)
        << fixtures::FormatName(c.format) << " probed " << probed;
  } else {
    EXPECT_EQ(d->LengthFrames(), std::lround(spec.seconds * c.decodedRate))
        << fixtures::FormatName(c.format) << " probed " << probed;
  }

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


// Lossy formats decode gaplessly: the encoder's delay, pre-skip or priming is gone, so the sine is
// in phase with the original from the first frame; anything a length delivers past the sine's end
// is silence (the program-material test checks that lengths end with the audio itself).
TEST(DecodeGapless, LossyFormatsStartInPhaseAndPadWithSilence) {
  const Format formats[] = {Format::Mp3Cbr, Format::Mp3Vbr, Format::OggVorbis, Format::Opus,
                            Format::M4a};
  fixtures::TempDir dir;
  std::string missing;
  for (Format f : formats) {
    if (!fixtures::HaveProgram(fixtures::ToolFor(f))) {
      missing += std::string(" ") + fixtures::ToolFor(f);
      continue;
    }
    const std::string path = dir.File(std::string("g") + fixtures::FormatExtension(f));
    fixtures::SineSpec spec;
    spec.seconds = 2.0;
    spec.rate = 48000;
    spec.channels = 1;
    spec.frequency = 441;
    fixtures::MakeSine(path, f, spec);
    auto d = OpenFileDecoder(path, {});
    const std::vector<float> all = ReadAll(*d);
    ASSERT_EQ(static_cast<int64_t>(all.size()), d->LengthFrames());
    ASSERT_GE(all.size(), 96000u) << fixtures::FormatName(f);
    // The error against the original is smallest with no shift at all.
    const double amplitude = std::pow(10.0, -3.0 / 20.0);
    int bestLag = 99;
    double best = 1e9;
    for (int lag = -3; lag <= 3; ++lag) {
      double sum = 0;
      for (int i = 4800; i < 91200; ++i) {
        const double e = all[i] - amplitude * std::sin(2 * M_PI * 441.0 * (i + lag) / 48000.0);
        sum += e * e;
      }
      if (sum < best) {
        best = sum;
        bestLag = lag;
      }
    }
    EXPECT_EQ(bestLag, 0) << fixtures::FormatName(f);
    EXPECT_LT(std::sqrt(best / 86400), 0.05) << fixtures::FormatName(f);  // silence: 0.5
    double tail = 0;
    for (size_t i = 96000 + 64; i < all.size(); ++i) tail = std::max(tail, double(std::fabs(all[i])));
    EXPECT_LT(tail, 0.01) << fixtures::FormatName(f) << " after the end of the audio";
  }
  if (!missing.empty()) GTEST_SKIP() << "not installed:" << missing;
}

// Without an info frame (or in raw AAC and MP2) the length is first an estimate; a prescan counts
// the packets, and the count matches what FFmpeg's own decoding gives.
TEST(DecodePrescan, GivesTheExactLengthWhereTheFileOnlyAllowsAnEstimate) {
  if (!fixtures::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  fixtures::TempDir dir;
  for (Format f : {Format::Mp3VbrNoInfo, Format::AacAdts, Format::Mp2}) {
    if (!fixtures::HaveProgram(fixtures::ToolFor(f))) continue;
    const std::string path = dir.File(std::string("p") + fixtures::FormatExtension(f));
    fixtures::SineSpec spec;
    spec.seconds = 7.7;
    spec.frequency = 1234;
    fixtures::MakeSine(path, f, spec);
    // FFmpeg's own decode of every packet, counted in frames of 16-bit stereo.
    const std::string pcm = fixtures::RunChecked(
        "ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-ac", "2", "-"});
    const int64_t decodedByTool = static_cast<int64_t>(pcm.size() / 4);

    DecoderOptions prescan;
    prescan.prescan = true;
    auto d = OpenFileDecoder(path, prescan);
    EXPECT_EQ(d->LengthFrames(), decodedByTool) << fixtures::FormatName(f);
    EXPECT_EQ(static_cast<int64_t>(ReadAll(*d).size()) / 2, decodedByTool);

    auto estimated = OpenFileDecoder(path, {});
    const int64_t estimate = estimated->LengthFrames();
    EXPECT_EQ(static_cast<int64_t>(ReadAll(*estimated).size()) / 2, decodedByTool);
    // Once the end has been reached, the estimate has given way to the count.
    EXPECT_EQ(estimated->LengthFrames(), decodedByTool) << "estimate was " << estimate;
  }
}

// A damaged stretch in the middle of a file costs the audio there, not the rest of the file.
TEST(DecodeDamage, DecodingGoesOnAfterADamagedStretch) {
  fixtures::TempDir dir;
  std::string missing;
  struct Damage {
    Format format;
    uint32_t noiseSeed;
    size_t shift;  // bytes past two fifths of the file
  };
  // (FFmpeg's Ogg demuxer gives up at a page with a bad checksum: Ogg ends there, cleanly.)
  const Damage cases[] = {
      {Format::Mp3Cbr, 12345, 0},
      {Format::Mp2, 12345, 0},
      {Format::Flac, 12345, 0},
      {Format::M4a, 12345, 0},
      // Noise that the AAC decoder reads as a channel configuration of 28 channels, which it
      // would keep for every later frame.
      {Format::M4a, 12345u * 57, 741},
  };
  for (const Damage& c : cases) {
    const Format f = c.format;
    if (!fixtures::HaveProgram(fixtures::ToolFor(f))) {
      missing += std::string(" ") + fixtures::ToolFor(f);
      continue;
    }
    const std::string path = dir.File(std::string("d") + fixtures::FormatExtension(f));
    fixtures::SineSpec spec;
    spec.seconds = 6;
    spec.channels = 1;
    fixtures::MakeSine(path, f, spec);
    std::vector<uint8_t> bytes = fixtures::ReadFileBytes(path);
    uint32_t noise = c.noiseSeed;
    const size_t start = bytes.size() * 2 / 5 + c.shift;
    for (size_t i = start; i < start + 3000; ++i) {
      noise = noise * 1103515245 + 12345;
      bytes[i] = static_cast<uint8_t>(noise >> 16);
    }
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    auto d = OpenFileDecoder(path, {});
    ASSERT_EQ(d->Channels(), 1);
    const std::vector<float> all = ReadAll(*d);
    const std::string what = std::string(fixtures::FormatName(f)) + " seed " +
                             std::to_string(c.noiseSeed);
    ASSERT_GT(all.size(), size_t{5 * 44100}) << what;
    // Every half second from the fourth second to the end still holds the sine.
    for (size_t from = 4 * 44100; from + 22050 <= 6 * 44100 - 4096; from += 22050) {
      double peak = 0;
      for (size_t i = from; i < from + 22050; ++i) peak = std::max(peak, double(std::fabs(all[i])));
      EXPECT_GT(peak, 0.5) << what << " at " << from;
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "not installed:" << missing;
}

// Every PCM sample format reaches float with its exact value: a 16-bit signal widened to 24 or
// 32 bits, or stored as float or double, decodes to the very same floats; 8-bit within its step.
TEST(DecodeSampleFormats, PcmWidthsDecodeToTheSameValues) {
  if (!fixtures::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
  fixtures::TempDir dir;
  const int channels = 6;  // beyond stereo, in no speaker order
  std::vector<float> samples(4000 * channels);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>(static_cast<int>((i * 2654435761u) % 65536) - 32768) / 32768.0f;
  }
  const std::string source = dir.File("s16.wav");
  fixtures::WriteWav(source, samples, 48000, channels);
  auto reference = OpenFileDecoder(source, {});
  const std::vector<float> expected = ReadAll(*reference);
  ASSERT_EQ(expected, samples);

  // How the file stores them is in the channel info: integer PCM or float, and the width.
  EXPECT_EQ(reference->Samples().encoding, SampleEncoding::Integer);
  EXPECT_EQ(reference->Samples().bits, 16);
  constexpr auto kInt = SampleEncoding::Integer;
  constexpr auto kFloat = SampleEncoding::Float;
  struct Width {
    const char* name;
    std::vector<std::string> encoding;
    float tolerance;
    SourceSamples stored;
  };
  const Width widths[] = {{"s24.wav", {"-b", "24"}, 0, {kInt, 24}},
                          {"s32.wav", {"-b", "32"}, 0, {kInt, 32}},
                          {"f32.wav", {"-e", "floating-point", "-b", "32"}, 0, {kFloat, 32}},
                          {"f64.wav", {"-e", "floating-point", "-b", "64"}, 0, {kFloat, 64}},
                          {"s24.aiff", {"-b", "24"}, 0, {kInt, 24}},
                          {"s24.flac", {"-b", "24"}, 0, {kInt, 24}},
                          {"u8.wav", {"-b", "8", "-e", "unsigned-integer"}, 1.0f / 128, {kInt, 8}}};
  for (const auto& w : widths) {
    std::vector<std::string> args = {"-q", "-D", source};
    args.insert(args.end(), w.encoding.begin(), w.encoding.end());
    args.push_back(dir.File(w.name));
    fixtures::RunChecked("sox", args);
    auto d = OpenFileDecoder(dir.File(w.name), {});
    ASSERT_EQ(d->Channels(), channels) << w.name;
    const std::vector<float> got = ReadAll(*d);
    ASSERT_EQ(got.size(), expected.size()) << w.name;
    float worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - expected[i]));
    EXPECT_LE(worst, w.tolerance) << w.name;
    const SourceSamples stored = DecodeChannel::OpenFile(dir.File(w.name))->Info().source;
    EXPECT_EQ(stored.encoding, w.stored.encoding) << w.name;
    EXPECT_EQ(stored.bits, w.stored.bits) << w.name;
  }
  // Lossy files are lossy whatever they decode to.
  const std::string mp3 = dir.File("lossy.mp3");
  VELORA_MAKE_FIXTURE(mp3, Format::Mp3Cbr, fixtures::SineSpec{});
  EXPECT_EQ(DecodeChannel::OpenFile(mp3)->Info().source.encoding, SampleEncoding::Lossy);
}

// The list of formats names every fixture format's extension under the type its files report,
// extensions in lower case without the dot.
TEST(DecoderFormatList, NamesTheExtensionsUnderTheTypeTheFilesReport) {
  const std::vector<DecoderFormat> formats = DecoderFormats();
  auto listed = [&](const std::string& extension, StreamType type) {
    for (const auto& f : formats) {
      if (f.type == type &&
          std::find(f.extensions.begin(), f.extensions.end(), extension) != f.extensions.end()) {
        return true;
      }
    }
    return false;
  };
  struct Expected {
    Format format;
    StreamType type;
  };
  const Expected expected[] = {
      {Format::Wav, StreamType::Wave},         {Format::Aiff, StreamType::Aiff},
      {Format::Flac, StreamType::Flac},        {Format::OggFlac, StreamType::OggFlac},
      {Format::OggVorbis, StreamType::OggVorbis}, {Format::Opus, StreamType::Opus},
      {Format::Mp3Cbr, StreamType::Mp3},       {Format::Mp2, StreamType::Mp2},
      {Format::AacAdts, StreamType::Aac},      {Format::M4a, StreamType::Mp4},
      {Format::Alac, StreamType::Alac}};
  for (const auto& e : expected) {
    const std::string extension = fixtures::FormatExtension(e.format) + 1;
    EXPECT_TRUE(listed(extension, e.type)) << extension << " for " << fixtures::FormatName(e.format);
  }
  EXPECT_TRUE(listed("wma", StreamType::Wma));
  for (const auto& f : formats) {
    EXPECT_FALSE(f.name.empty());
    ASSERT_FALSE(f.extensions.empty()) << f.name;
    for (const auto& x : f.extensions) {
      EXPECT_FALSE(x.empty() || x[0] == '.' || x.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ*;") !=
                                                   std::string::npos)
          << f.name << ": " << x;
    }
  }
}

}  // namespace
}  // namespace velora::audio
