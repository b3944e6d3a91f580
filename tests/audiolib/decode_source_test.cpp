// Decoding from user file procedures, from a file that is still being written, and the error
// codes of files that cannot be decoded.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "audiolib/decode_test_util.h"
#include "common/returns_promptly.h"

#include <sys/stat.h>
#include <unistd.h>

namespace velora::audio {
namespace {

using decodetest::ReadAll;
using fixtures::Format;

// A caller's data stream held in memory, as the procedures see it.
struct MemoryStream {
  std::vector<uint8_t> bytes;
  uint64_t position = 0;
  size_t available = SIZE_MAX;  // bytes downloaded so far
  bool failReads = false;
  bool throwOnRead = false;
  int closed = 0;

  FileProcs Procs() {
    FileProcs p;
    p.length = [this] { return static_cast<uint64_t>(bytes.size()); };
    p.read = [this](void* buffer, int64_t n) -> int64_t {
      if (throwOnRead) throw std::runtime_error("stream lost");
      if (failReads) return -1;
      const size_t end = std::min(bytes.size(), available);
      const int64_t left = static_cast<int64_t>(end - std::min<uint64_t>(position, end));
      n = std::min(n, left);
      std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(n));
      position += static_cast<uint64_t>(n);
      return n;
    };
    p.seek = [this](uint64_t offset) {
      if (offset > bytes.size()) return false;
      position = offset;
      return true;
    };
    p.close = [this] { ++closed; };
    return p;
  }
};

std::string WavHeader(int rate, int channels, int bits, uint16_t formatTag, uint32_t dataSize) {
  auto put = [](std::string& s, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string h = "RIFF";
  put(h, dataSize ? 36 + dataSize : 0, 4);
  h += "WAVEfmt ";
  put(h, 16, 4);
  put(h, formatTag, 2);
  put(h, channels, 2);
  put(h, rate, 4);
  put(h, rate * channels * bits / 8, 4);
  put(h, channels * bits / 8, 2);
  put(h, bits, 2);
  h += "data";
  put(h, dataSize, 4);
  return h;
}

std::string Pcm16(int64_t firstFrame, int64_t frames, int channels) {
  std::string s;
  for (int64_t i = firstFrame; i < firstFrame + frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const int16_t v = static_cast<int16_t>(((i * 7 + c * 1000) % 20000) - 10000);
      s += static_cast<char>(v & 0xFF);
      s += static_cast<char>((v >> 8) & 0xFF);
    }
  }
  return s;
}

float Pcm16Value(int64_t frame, int channel) {
  return static_cast<float>(((frame * 7 + channel * 1000) % 20000) - 10000) / 32768.0f;
}

void WriteBytes(const std::string& path, const std::string& bytes, bool append) {
  std::ofstream f(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(DecodeUserProcs, MemoryStreamDecodesLikeTheFile) {
  fixtures::TempDir dir;
  const std::string path = dir.File("m.flac");
  fixtures::SineSpec spec;
  spec.seconds = 2.5;
  VELORA_MAKE_FIXTURE(path, Format::Flac, spec);
  auto fromFile = OpenFileDecoder(path, {});
  const std::vector<float> expected = ReadAll(*fromFile);

  MemoryStream stream;
  stream.bytes = fixtures::ReadFileBytes(path);
  {
    auto d = OpenUserDecoder(stream.Procs(), {});
    EXPECT_EQ(d->Type(), StreamType::Flac);
    EXPECT_EQ(d->LengthFrames(), fromFile->LengthFrames());
    EXPECT_EQ(ReadAll(*d), expected);
    d->Seek(44100);
    std::vector<float> buf(2 * 100);
    ASSERT_EQ(d->Read(buf.data(), 100), 100);
    EXPECT_EQ(0, std::memcmp(buf.data(), expected.data() + 2 * 44100, buf.size() * sizeof(float)));
    EXPECT_EQ(stream.closed, 0);
  }
  EXPECT_EQ(stream.closed, 1);  // the procedures' close runs once, with the decoder
}

// The procedures are the caller's code: a failing or throwing read never throws out of Read;
// the audio simply ends there.
TEST(DecodeUserProcs, FailingProceduresEndTheAudioWithoutThrowing) {
  fixtures::TempDir dir;
  const std::string path = dir.File("f.wav");
  fixtures::SineSpec spec;
  spec.seconds = 3;
  VELORA_MAKE_FIXTURE(path, Format::Wav, spec);
  for (bool throwing : {false, true}) {
    MemoryStream stream;
    stream.bytes = fixtures::ReadFileBytes(path);
    auto d = OpenUserDecoder(stream.Procs(), {});
    std::vector<float> buf(2 * 1000);
    ASSERT_EQ(d->Read(buf.data(), 1000), 1000);
    (throwing ? stream.throwOnRead : stream.failReads) = true;
    int64_t total = 0;
    for (int64_t n; (n = d->Read(buf.data(), 1000)) > 0;) total += n;
    EXPECT_LT(total, 3 * 44100) << (throwing ? "throwing" : "failing") << " reads";
  }
  MemoryStream dead;
  dead.bytes = fixtures::ReadFileBytes(path);
  dead.failReads = true;
  try {
    OpenUserDecoder(dead.Procs(), {});
    ADD_FAILURE() << "opened a stream that cannot be read";
  } catch (const AudioError& e) {
    EXPECT_EQ(e.Code(), ErrorCode::CannotOpenFile);
  }
}

// A recorder writes a WAV in pieces: the decoder opened on the first piece reads every later
// piece, and its length follows the file. Both ways recorders write headers: no size until the
// end, or the size rewritten after every piece.
TEST(DecodeGrowingFile, ReadsPastTheLengthKnownAtOpen) {
  for (bool headerUpdated : {false, true}) {
    SCOPED_TRACE(headerUpdated ? "header rewritten after each piece" : "header without size");
    fixtures::TempDir dir;
    const std::string path = dir.File("rec.wav");
    const int channels = 2;
    const int64_t piece = 22050;
    WriteBytes(path, WavHeader(44100, channels, 16, 1, headerUpdated ? piece * 4 : 0) +
                         Pcm16(0, piece, channels),
               false);
    DecoderOptions options;
    options.growingFile = true;
    auto d = OpenFileDecoder(path, options);
    EXPECT_EQ(d->LengthFrames(), piece);

    std::vector<float> got;
    std::vector<float> buf(4096 * channels);
    for (int round = 1; round <= 4; ++round) {
      for (int64_t n; (n = d->Read(buf.data(), 4096)) > 0;) {
        got.insert(got.end(), buf.begin(), buf.begin() + n * channels);
      }
      ASSERT_EQ(static_cast<int64_t>(got.size()), round * piece * channels) << "round " << round;
      EXPECT_EQ(d->Read(buf.data(), 4096), 0);  // nothing yet, not the end
      // The next piece, in two writes that split a frame in the middle.
      const std::string more = Pcm16(round * piece, piece, channels);
      WriteBytes(path, more.substr(0, 1001), true);
      if (headerUpdated) {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        const uint32_t size = static_cast<uint32_t>((round + 1) * piece * 4);
        f.seekp(40);
        for (int i = 0; i < 4; ++i) f.put(static_cast<char>((size >> (8 * i)) & 0xFF));
      }
      for (int64_t n; (n = d->Read(buf.data(), 4096)) > 0;) {
        got.insert(got.end(), buf.begin(), buf.begin() + n * channels);
      }
      WriteBytes(path, more.substr(1001), true);
      EXPECT_GE(d->LengthFrames(), (round + 1) * piece);
    }
    for (int64_t n; (n = d->Read(buf.data(), 4096)) > 0;) {
      got.insert(got.end(), buf.begin(), buf.begin() + n * channels);
    }
    ASSERT_EQ(static_cast<int64_t>(got.size()), 5 * piece * channels);
    for (int64_t i = 0; i < 5 * piece; i += 997) {
      ASSERT_EQ(got[i * channels + 1], Pcm16Value(i, 1)) << "frame " << i;
    }
    // Seeking back into what was written later works too.
    d->Seek(4 * piece + 10);
    ASSERT_EQ(d->Read(buf.data(), 1), 1);
    EXPECT_EQ(buf[0], Pcm16Value(4 * piece + 10, 0));
  }
}

// A download being cached: the procedures know the whole length, but data arrives bit by bit and
// a read past what has arrived gives 0. The decoder waits at the gap and goes on once it fills.
TEST(DecodeGrowingFile, UserDataStillDownloadingIsReadAsItArrives) {
  fixtures::TempDir dir;
  for (Format format : {Format::Wav, Format::Mp3Cbr}) {
    const std::string path = dir.File(std::string("d") + fixtures::FormatExtension(format));
    fixtures::SineSpec spec;
    spec.seconds = 4;
    VELORA_MAKE_FIXTURE(path, format, spec);
    auto whole = OpenFileDecoder(path, {});
    const std::vector<float> expected = ReadAll(*whole);

    MemoryStream stream;
    stream.bytes = fixtures::ReadFileBytes(path);
    stream.available = stream.bytes.size() / 5;
    DecoderOptions options;
    options.growingFile = true;
    auto d = OpenUserDecoder(stream.Procs(), options);
    std::vector<float> got;
    std::vector<float> buf(4096 * 2);
    for (int step = 0; step < 8; ++step) {
      const size_t before = got.size();
      for (int64_t n; (n = d->Read(buf.data(), 4096)) > 0;) {
        got.insert(got.end(), buf.begin(), buf.begin() + n * 2);
      }
      if (stream.available < stream.bytes.size()) {
        EXPECT_GT(got.size(), before) << fixtures::FormatName(format) << " step " << step;
      }
      stream.available += stream.bytes.size() / 5;
    }
    // Every gap is crossed sample-exactly. A growing source is never padded to a declared length,
    // so the MP3 ends with its audio (4 s), before the encoder padding.
    ASSERT_EQ(got.size(), size_t{4 * 44100 * 2}) << fixtures::FormatName(format);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << fixtures::FormatName(format);
  }
}

// Without the option, the length is the one known at open.
TEST(DecodeGrowingFile, WithoutTheOptionTheLengthStaysAsOpened) {
  fixtures::TempDir dir;
  const std::string path = dir.File("fixed.wav");
  WriteBytes(path, WavHeader(44100, 1, 16, 1, 1000 * 2) + Pcm16(0, 1000, 1), false);
  auto d = OpenFileDecoder(path, {});
  WriteBytes(path, Pcm16(1000, 5000, 1), true);
  EXPECT_EQ(d->LengthFrames(), 1000);
  EXPECT_EQ(ReadAll(*d).size(), 1000u);
}

// A copy broken off midway: the header promises more than the file holds. The length is first
// the promised one (as ffprobe says; for the MP3 the whole audio its info frame declares), and
// the audio ends where the data ends, without seconds of silence after it.
TEST(DecodeTruncated, FileEndsWithItsDataNotWithItsHeader) {
  if (!fixtures::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  fixtures::TempDir dir;
  for (Format format : {Format::Wav, Format::Mp3Cbr, Format::Flac}) {
    const std::string path = dir.File(std::string("t") + fixtures::FormatExtension(format));
    fixtures::SineSpec spec;
    spec.seconds = 5;
    VELORA_MAKE_FIXTURE(path, format, spec);
    std::vector<uint8_t> bytes = fixtures::ReadFileBytes(path);
    bytes.resize(bytes.size() * 2 / 5);
    WriteBytes(path, std::string(bytes.begin(), bytes.end()), false);

    auto d = OpenFileDecoder(path, {});
    const double promised =
        format == Format::Mp3Cbr ? 5 * 44100 : fixtures::ProbeDurationSeconds(path) * 44100;
    EXPECT_NEAR(static_cast<double>(d->LengthFrames()), promised, 0.51)
        << fixtures::FormatName(format);
    const int64_t frames = static_cast<int64_t>(ReadAll(*d).size()) / 2;
    EXPECT_GT(frames, 44100 * 3 / 2) << fixtures::FormatName(format);
    EXPECT_LT(frames, 44100 * 5 / 2) << fixtures::FormatName(format);
    EXPECT_EQ(d->LengthFrames(), frames) << fixtures::FormatName(format);
  }
}

struct ErrorCase {
  const char* name;
  ErrorCode code;
};

TEST(DecodeErrors, FilesThatCannotBeDecodedGiveTheirCodes) {
  fixtures::TempDir dir;
  WriteBytes(dir.File("empty.wav"), "", false);
  WriteBytes(dir.File("text.mp3"), std::string(4000, 'x') + "no audio in here\n", false);
  WriteBytes(dir.File("unknown-codec.wav"), WavHeader(44100, 2, 16, 0x7777, 4000) + std::string(4000, '\1'), false);
  std::filesystem::create_directory(dir.File("folder.wav"));
  const bool haveFfmpeg = fixtures::HaveProgram("ffmpeg");
  if (haveFfmpeg) {
    fixtures::RunChecked("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                    "color=c=red:s=32x32", "-frames:v", "1", dir.File("picture.png")});
  }
  const ErrorCase cases[] = {{"missing.wav", ErrorCode::CannotOpenFile},
                             {"folder.wav", ErrorCode::CannotOpenFile},
                             {"empty.wav", ErrorCode::UnsupportedFileFormat},
                             {"text.mp3", ErrorCode::UnsupportedFileFormat},
                             {"unknown-codec.wav", ErrorCode::CodecNotAvailable},
                             {"picture.png", ErrorCode::UnsupportedFileFormat}};
  for (const auto& c : cases) {
    if (!haveFfmpeg && std::string(c.name) == "picture.png") continue;
    try {
      OpenFileDecoder(dir.File(c.name), {});
      ADD_FAILURE() << c.name << " opened";
    } catch (const AudioError& e) {
      EXPECT_EQ(e.Code(), c.code) << c.name << ": " << e.what();
    }
  }
}

// A named pipe nobody writes to and a link to an endless device: refused at once, never waited
// on or read.
TEST(DecodeErrors, WhatIsNoRegularFileIsRefusedAtOnce) {
  fixtures::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("pipe.mp3").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.File("zero.mp3").c_str()), 0);
  for (const char* name : {"pipe.mp3", "zero.mp3"}) {
    const ErrorCode code = velora::test::ReturnsPromptly([&] {
      try {
        OpenFileDecoder(dir.File(name), {});
      } catch (const AudioError& e) {
        return e.Code();
      }
      return ErrorCode::Ok;
    });
    EXPECT_EQ(code, ErrorCode::CannotOpenFile) << name;
  }
}

// A playlist-like file must not make the decoder open other files.
TEST(DecodeErrors, FileNamingOtherFilesIsNotFollowed) {
  fixtures::TempDir dir;
  const std::string target = dir.File("real.wav");  // named relatively below, as a list would
  fixtures::WriteWav(target, std::vector<float>(2000, 0.25f), 44100, 1);
  WriteBytes(dir.File("list.ffconcat"), "ffconcat version 1.0\nfile 'real.wav'\n", false);
  WriteBytes(dir.File("list.m3u8"), std::string("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1.0,\nreal.wav") +
                                        "\n#EXT-X-ENDLIST\n", false);
  for (const char* name : {"list.ffconcat", "list.m3u8"}) {
    try {
      OpenFileDecoder(dir.File(name), {});
      ADD_FAILURE() << name << " opened " << target;
    } catch (const AudioError& e) {
      EXPECT_TRUE(e.Code() == ErrorCode::UnsupportedFileFormat || e.Code() == ErrorCode::CannotOpenFile)
          << name << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace velora::audio
