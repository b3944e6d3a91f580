// Gapless decoding of program-like material: a file encoded from a WAV decodes to the WAV's own
// frames, as many of them and aligned from the first to the last, because the encoder delay and
// padding the file declares (an MP3's info frame, Opus pre-skip, MP4 priming) are left out of the
// audio and of the length. A channel over such a file ends with its last real sample.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "audiolib/audio_test_util.h"
#include "audiolib/decode_test_util.h"

namespace velora::audio {
namespace {

using decodetest::ReadAll;
using fixtures::Format;

// Mono sum of frames [from, from + n) of interleaved audio.
std::vector<double> MonoSum(const std::vector<float>& all, int channels, int64_t from, int64_t n) {
  std::vector<double> mono(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    double sum = 0;
    for (int c = 0; c < channels; ++c) sum += all[static_cast<size_t>((from + i) * channels + c)];
    mono[static_cast<size_t>(i)] = sum;
  }
  return mono;
}

struct Match {
  int lag = 0;              // the shift of `got` against `ref` that fits best
  double correlation = 0;   // normalised, at that shift
};

// Where a window of the decoded audio fits the original best, within +-maxLag frames.
Match BestLag(const std::vector<float>& ref, const std::vector<float>& got, int channels,
              int64_t from, int64_t n, int maxLag) {
  const std::vector<double> r = MonoSum(ref, channels, from, n);
  const std::vector<double> g = MonoSum(got, channels, from - maxLag, n + 2 * maxLag);
  double rr = 0;
  for (double v : r) rr += v * v;
  Match best{0, -2};
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double rg = 0, gg = 0;
    for (int64_t i = 0; i < n; ++i) {
      const double v = g[static_cast<size_t>(i + maxLag + lag)];
      rg += r[static_cast<size_t>(i)] * v;
      gg += v * v;
    }
    const double c = rg / std::sqrt(rr * gg + 1e-30);
    if (c > best.correlation) best = {lag, c};
  }
  return best;
}

double Rms(const std::vector<float>& all, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(all[i]) * all[i];
  return std::sqrt(sum / double(to - from));
}

struct GaplessCase {
  const char* name;
  Format format;
  int rate;  // of the WAV, which the encoder keeps
  bool prescan;
};

class DecodeGaplessProgram : public ::testing::TestWithParam<GaplessCase> {
protected:
  fixtures::TempDir dir_;
};

TEST_P(DecodeGaplessProgram, DecodesToTheFramesOfTheWavItWasMadeFrom) {
  const GaplessCase c = GetParam();
  fixtures::ProgramSpec spec;
  spec.seconds = 4.321;  // no whole number of codec frames
  spec.rate = c.rate;
  spec.variant = 3;
  const std::string wav = dir_.File("source.wav");
  const std::string path = dir_.File(std::string("coded") + fixtures::FormatExtension(c.format));
  fixtures::MakeProgramWav(wav, spec);
  fixtures::EncodeWav(wav, path, c.format);

  auto original = OpenFileDecoder(wav, {});
  const std::vector<float> ref = ReadAll(*original);
  const int64_t frames = original->LengthFrames();
  ASSERT_EQ(frames, std::lround(spec.seconds * c.rate));

  DecoderOptions options;
  options.prescan = c.prescan;
  auto d = OpenFileDecoder(path, options);
  ASSERT_EQ(d->SampleRate(), c.rate);
  EXPECT_EQ(d->LengthFrames(), frames) << "the length at open is the audio's own";
  const std::vector<float> got = ReadAll(*d);
  ASSERT_EQ(static_cast<int64_t>(got.size()), frames * 2) << "exactly the WAV's frames";

  // Aligned at the start, in the middle and at the very end (a delay left in, or padding
  // counted in the length, shifts one of them by hundreds of frames).
  const int64_t window = c.rate / 4;
  const int64_t starts[] = {2048, frames / 2, frames - window - 2048};
  for (int64_t from : starts) {
    const Match m = BestLag(ref, got, 2, from, window, 2048);
    EXPECT_EQ(m.lag, 0) << c.name << " at frame " << from;
    EXPECT_GT(m.correlation, 0.95) << c.name << " at frame " << from;
  }
  // The last frames are audio, not silence added after it.
  const size_t tail = static_cast<size_t>(c.rate / 50) * 2;
  EXPECT_GT(Rms(got, got.size() - tail, got.size()), 0.5 * Rms(ref, ref.size() - tail, ref.size()))
      << c.name;

  // Seeks stay on the audio's own frames, into the last codec frames too: the frames of a
  // straight decode (the same values where seeks are sample-exact, else within the error of a
  // decoder restarted a little before the target, AAC's noise substitution included; peaks are
  // near 0.35). MP3 without a prescan seeks by estimate.
  if (c.format == Format::Mp3Cbr && !c.prescan) return;
  std::vector<float> buf(4096 * 2);
  for (int64_t target : {frames - 3000, frames - c.rate / 10, frames / 2 + 7}) {
    d->Seek(target);
    const int64_t want = std::min<int64_t>(4096, frames - target);
    ASSERT_EQ(d->Read(buf.data(), 4096), want) << c.name << " at " << target;
    double worst = 0;
    for (size_t i = 0; i < static_cast<size_t>(want * 2); ++i) {
      worst = std::max(worst, double(std::fabs(buf[i] - got[static_cast<size_t>(target * 2) + i])));
    }
    if (c.prescan) {
      EXPECT_EQ(worst, 0.0) << c.name << " after a seek to " << target;
    } else {
      EXPECT_LT(worst, 0.1) << c.name << " after a seek to " << target;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeGaplessProgram,
    ::testing::Values(GaplessCase{"Mp3Cbr", Format::Mp3Cbr, 44100, false},
                      GaplessCase{"Mp3CbrPrescan", Format::Mp3Cbr, 44100, true},
                      GaplessCase{"Mp3VbrPrescan", Format::Mp3Vbr, 44100, true},
                      GaplessCase{"Mp3Vbr22050", Format::Mp3Vbr, 22050, false},
                      GaplessCase{"Opus", Format::Opus, 48000, false},
                      GaplessCase{"M4a", Format::M4a, 44100, false},
                      GaplessCase{"OggVorbis", Format::OggVorbis, 44100, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A 44.1 kHz stereo WAV of program material in `dir`.
std::string ProgramWav(const fixtures::TempDir& dir, double seconds) {
  fixtures::ProgramSpec spec;
  spec.seconds = seconds;
  const std::string wav = dir.File("source.wav");
  fixtures::MakeProgramWav(wav, spec);
  return wav;
}

// The encoder's info frame is found behind ID3v2 tags (padded, and two of them in a row).
TEST(DecodeGaplessMp3, InfoFrameBehindId3Tags) {
  fixtures::TempDir dir;
  const std::string wav = ProgramWav(dir, 2.5);
  const std::string mp3 = dir.File("tagged.mp3");
  fixtures::RunChecked("lame", {"--quiet", "-b", "160", "--add-id3v2", "--pad-id3v2-size", "5000",
                                "--tt", "Tagged", wav, mp3});
  EXPECT_EQ(OpenFileDecoder(mp3, {})->LengthFrames(), 110250);
  // A second tag in front of the first.
  std::vector<uint8_t> bytes = fixtures::ReadFileBytes(mp3);
  std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
  tag.resize(30, 0);
  bytes.insert(bytes.begin(), tag.begin(), tag.end());
  const std::string twice = dir.File("twice.mp3");
  {
    std::ofstream f(twice, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  auto d = OpenFileDecoder(twice, {});
  EXPECT_EQ(d->LengthFrames(), 110250);
  EXPECT_EQ(static_cast<int64_t>(ReadAll(*d).size()), 110250 * 2);
}

// A channel over a lame-made MP3 ends with the WAV's last frame: its End sync fires there, and a
// point one second before the end lies one second before the last real sample.
TEST(DecodeGaplessChannel, EndsWithTheLastRealSample) {
  fixtures::TempDir dir;
  const std::string wav = ProgramWav(dir, 3.0);
  const std::string mp3 = dir.File("coded.mp3");
  fixtures::EncodeWav(wav, mp3, Format::Mp3Cbr, 192);
  const int64_t frames = 3 * 44100;

  auto channel = DecodeChannel::OpenFile(mp3);
  EXPECT_EQ(channel->LengthBytes(), test::BytesOf(*channel, frames));
  EXPECT_DOUBLE_EQ(channel->BytesToSeconds(channel->LengthBytes()), 3.0);
  int64_t endAt = -1;
  int64_t oneSecondBefore = -1;
  OfflineRender render(channel);
  channel->SetSync(SyncKind::End, 0, [&](const SyncEvent& e) { endAt = e.positionBytes; });
  channel->SetSync(SyncKind::Position, channel->LengthBytes() - channel->SecondsToBytes(1.0),
                   [&](const SyncEvent& e) { oneSecondBefore = e.positionBytes; });
  std::vector<float> out;
  EXPECT_EQ(render.Render(frames + 44100,
                          [&](const float* s, int64_t n) { out.insert(out.end(), s, s + n * 2); }),
            frames);
  EXPECT_EQ(endAt, test::BytesOf(*channel, frames));
  EXPECT_GT(Rms(out, out.size() - 1764, out.size()), 0.01) << "audio up to the last frame";
  EXPECT_EQ(oneSecondBefore, test::BytesOf(*channel, frames - 44100));
}

}  // namespace
}  // namespace velora::audio
