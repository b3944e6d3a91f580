// Encoders on a channel: command-line encoders fed 16-bit PCM on their standard input, WAV
// files written in process, byte limits, missing programs.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "audio_test_util.h"
#include "audiolib/encode/encoder.h"
#include "audiolib/runtime.h"

namespace velora::audio::test {
namespace {

// The phase comes from the absolute frame position and not from a running counter, so the signal
// is the same however the consumer cuts its reads. Two channels made with the same arguments
// therefore deliver identical samples, which the split test depends on.
std::shared_ptr<ProcedureChannel> Sine(int rate, int channels, double seconds) {
  return ProcedureChannel::Create(
      rate, channels,
      [rate, channels](float* out, int64_t n, int64_t pos) -> int64_t {
        for (int64_t f = 0; f < n; ++f) {
          const float v = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * (pos + f) / rate));
          for (int c = 0; c < channels; ++c) out[f * channels + c] = v;
        }
        return n;
      },
      static_cast<int64_t>(seconds * rate));
}

// Pulls the channel to its end on the calling thread, up to 4096 frames at a time. Rendering the
// channel is what feeds the encoder attached to it. The loop also stops when GetData delivers
// nothing, so it cannot spin on a channel that has run dry.
void Drain(Channel& c) {
  std::vector<float> buf(4096 * c.ChannelCount());
  while (!c.HasEnded() && c.GetData(buf.data(), static_cast<int64_t>(buf.size()) * 4) > 0) {
  }
}

TEST(Encoder, TenSecondLimitOnStereo44100StopsAtExactly1764000Bytes) {
  fixtures::TempDir dir;
  const std::string dd = fixtures::FindProgram("dd");
  ASSERT_FALSE(dd.empty());
  struct Case {
    EncoderTarget target;
    std::vector<std::string> command;
    int64_t expectedFileBytes;
  };
  const std::string raw = dir.File("limit.raw");
  const std::string wav = dir.File("limit.wav");
  // dd copies its standard input to the file unchanged, so the raw file's size is exactly what the
  // encoder handed over. The WAV target adds its 44-byte header on top.
  for (const Case& c : {Case{EncoderTarget::ProcessPcm16, {"dd", "of=" + raw, "status=none"}, 1764000},
                        Case{EncoderTarget::WavPcm16, {}, 1764000 + 44}}) {
    auto channel = Sine(44100, 2, 12.0);
    EncoderOptions options;
    options.target = c.target;
    options.command = c.command;
    options.path = wav;
    // The limit counts bytes of 16-bit PCM: 10 s * 44100 frames * 2 channels * 2 bytes = 1764000.
    // The source lasts 12 s, so the limit and not the end of input stops the encoder. Drain's
    // 4096-frame reads are 16384 bytes of PCM each, so the limit falls inside the 108th read and
    // that block has to be cut.
    options.limitBytes = 10 * 44100 * 2 * 2;
    auto encoder = Encoder::Start(channel, options);
    EXPECT_EQ(encoder->BytesPerSecond(), 176400);
    Drain(*channel);
    encoder->Stop();
    EXPECT_EQ(encoder->BytesTaken(), 1764000);
    const std::string file = c.target == EncoderTarget::WavPcm16 ? wav : raw;
    EXPECT_EQ(static_cast<int64_t>(fixtures::ReadFileBytes(file).size()), c.expectedFileBytes);
  }
  // The WAV file is left over from the second case; its header must describe the shortened length.
  EXPECT_NEAR(fixtures::ProbeDurationSeconds(wav), 10.0, 0.001);
}

TEST(Encoder, ASplitGoesOnIntoTheNextTargetWithoutLosingInput) {
  fixtures::TempDir dir;
  ASSERT_FALSE(fixtures::FindProgram("dd").empty());
  // One second of 16-bit stereo, 176400 bytes.
  constexpr int64_t kSecond = 44100 * 2 * 2;
  for (const EncoderTarget kind : {EncoderTarget::ProcessPcm16, EncoderTarget::WavPcm16}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const bool wav = kind == EncoderTarget::WavPcm16;
    const size_t header = wav ? 44 : 0;
    auto name = [&](const std::string& tag, int n) { return dir.File(tag + std::to_string(n) + (wav ? ".wav" : ".raw")); };
    auto targetOf = [&](const std::string& path) {
      EncoderSwitchTarget t;
      // A WAV target is given by its path and a process target by its command; the other field
      // stays empty.
      if (wav) t.path = path; else t.command = {"dd", "of=" + path, "status=none"};
      return t;
    };
    // The whole run in one target, to compare with.
    {
      // This run uses its own channel, since draining consumes it. The split run below gets an
      // equal one, so the two outputs can be compared byte by byte.
      auto channel = Sine(44100, 2, 3.5);
      EncoderOptions options;
      options.target = kind;
      options.command = targetOf(name("whole", 0)).command;
      options.path = targetOf(name("whole", 0)).path;
      auto encoder = Encoder::Start(channel, options);
      Drain(*channel);
      encoder->Stop();
    }
    auto channel = Sine(44100, 2, 3.5);
    EncoderOptions options;
    options.target = kind;
    options.command = targetOf(name("part", 0)).command;
    options.path = targetOf(name("part", 0)).path;
    // With 3.5 s of input and a limit of one second, the encoder fills three parts and leaves half
    // a second for the fourth.
    options.limitBytes = kSecond;
    std::vector<int64_t> splitsAt;
    // Part 0 is the starting target. The size after the push is the number of the next part, so
    // the first split opens part 1. The vector has no lock and is read only after Stop.
    options.nextTarget = [&](int64_t taken) -> std::optional<EncoderSwitchTarget> {
      splitsAt.push_back(taken);
      return targetOf(name("part", int(splitsAt.size())));
    };
    auto encoder = Encoder::Start(channel, options);
    Drain(*channel);
    encoder->Stop();
    // The count passed to nextTarget is the running total over all targets; it does not start
    // again at zero after a split.
    EXPECT_EQ(splitsAt, (std::vector<int64_t>{kSecond, 2 * kSecond, 3 * kSecond}));
    std::vector<uint8_t> joined;
    // Parts 0 to 2 hold a full second and part 3 the remaining 88200 bytes. Each WAV part has its
    // own header, which is cut off before joining so that only samples are compared.
    for (int i = 0; i < 4; ++i) {
      const std::vector<uint8_t> part = fixtures::ReadFileBytes(name("part", i));
      EXPECT_EQ(part.size(), header + size_t(i < 3 ? kSecond : kSecond / 2)) << i;
      if (part.size() > header) joined.insert(joined.end(), part.begin() + long(header), part.end());
    }
    const std::vector<uint8_t> whole = fixtures::ReadFileBytes(name("whole", 0));
    ASSERT_GT(whole.size(), header);
    EXPECT_TRUE(joined == std::vector<uint8_t>(whole.begin() + long(header), whole.end()));
  }
}

// An empty answer from nextTarget makes the split an end: the encoder closes after one second
// although the source has two more, and what it has written stays a valid file.
TEST(Encoder, ASplitWithNowhereToGoEndsTheEncoderAndSaysSo) {
  fixtures::TempDir dir;
  auto channel = Sine(44100, 2, 3.0);
  EncoderOptions options;
  options.target = EncoderTarget::WavPcm16;
  options.path = dir.File("first.wav");
  options.limitBytes = 44100 * 2 * 2;
  options.nextTarget = [](int64_t) -> std::optional<EncoderSwitchTarget> { return std::nullopt; };
  std::atomic<int> ended{0};
  // The callback may run on another thread than the test's, hence the atomic counter. Counting
  // instead of setting a flag shows a notification that comes twice.
  options.notify = [&](int code) { if (code == kEncoderNotifyEnded) ++ended; };
  auto encoder = Encoder::Start(channel, options);
  Drain(*channel);
  // The end may come after Drain has returned, so this polls for up to 5 s (500 * 10 ms). It
  // happens before Stop, to show that the encoder ended by itself.
  for (int i = 0; i < 500 && encoder->IsActive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(encoder->IsActive());
  encoder->Stop();
  // Checked after Stop, so a second notification caused by stopping would be counted too.
  EXPECT_EQ(ended.load(), 1);
  EXPECT_NEAR(fixtures::ProbeDurationSeconds(dir.File("first.wav")), 1.0, 0.001);
}

TEST(Encoder, RoundTripsThroughCommandLineEncodersKeepTheDuration) {
  fixtures::TempDir dir;
  struct Case {
    const char* program;
    const char* file;
    std::vector<std::string> args;  // the file name is appended where "@" stands
  };
  const std::vector<Case> cases = {
      {"lame", "a.mp3", {"-r", "-s", "44.1", "--bitwidth", "16", "-m", "j", "-b", "128", "-", "@"}},
      {"flac", "a.flac", {"--force-raw-format", "--endian=little", "--sign=signed", "--channels=2",
                          "--bps=16", "--sample-rate=44100", "-s", "-o", "@", "-"}},
      {"oggenc", "a.ogg", {"-r", "-C", "2", "-R", "44100", "-b", "128", "-Q", "-o", "@", "-"}},
      {"opusenc", "a.opus", {"--raw", "--raw-bits", "16", "--raw-rate", "44100", "--raw-chan", "2",
                             "--bitrate", "96", "--quiet", "-", "@"}},
  };
  for (const Case& c : cases) {
    // A missing program fails the test instead of skipping it, but the remaining encoders still
    // get their turn.
    if (!fixtures::HaveProgram(c.program)) {
      ADD_FAILURE() << c.program << " is not installed (scripts/setup installs it)";
      continue;
    }
    SCOPED_TRACE(c.program);
    const std::string out = dir.File(c.file);
    EncoderOptions options;
    options.command.push_back(c.program);
    // Only a lone "@" is replaced; "-" is passed on and tells the program to read its standard
    // input.
    for (const auto& a : c.args) options.command.push_back(a == "@" ? out : a);
    auto channel = Sine(44100, 2, 3.0);
    auto encoder = Encoder::Start(channel, options);
    Drain(*channel);
    encoder->Stop();
    EXPECT_EQ(encoder->ExitCode(), 0);
    // This counts the PCM fed in, 3 s * 176400 = 529200 bytes, not the size of the encoded file.
    EXPECT_EQ(encoder->BytesTaken(), 3 * 176400);
    // Lossy formats code whole frames and add padding, so the duration may differ a little; an MP3
    // frame alone is 1152 samples, about 26 ms.
    EXPECT_NEAR(fixtures::ProbeDurationSeconds(out), 3.0, 0.06);
  }
}

// The float target needs no conversion to 16 bits, so after decoding the samples must equal the
// generated ones exactly, without a tolerance.
TEST(Encoder, FloatWavHoldsTheChannelsOwnSamples) {
  fixtures::TempDir dir;
  auto channel = Ramp(48000, 2, 5000);
  EncoderOptions options;
  options.target = EncoderTarget::WavFloat;
  options.path = dir.File("f.wav");
  auto encoder = Encoder::Start(channel, options);
  Drain(*channel);
  encoder->Stop();
  auto back = DecodeChannel::OpenFile(options.path);
  ASSERT_EQ(back->SampleRate(), 48000);
  std::vector<float> got(5000 * 2);
  // A frame is two floats, 8 bytes. The full count is required before the samples are compared.
  ASSERT_EQ(back->GetData(got.data(), 5000 * 8), 5000 * 8);
  for (int64_t f = 0; f < 5000; ++f)
    for (int c = 0; c < 2; ++c) ASSERT_EQ(got[f * 2 + c], RampValue(f, c));
}

// 16-bit output: x32768, clamped to the 16-bit range, rounded to the nearest with ties to even,
// NaN as silence; the same for samples converted in blocks and those left over at a block's end.
TEST(Encoder, SixteenBitSamplesRoundAndSaturate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // One step of the 16-bit scale. It is a power of two, so products such as 32767.5f * lsb are
  // exact and the ties in the table are real ties.
  const float lsb = 1.0f / 32768;
  // Ties go to the even neighbour: 0.5 steps give 0, 1.5 and 2.5 both give 2. At the top the clamp
  // matters: 32767.5 would round to 32768, which does not fit into int16_t, so it has to end at
  // 32767.
  const std::vector<std::pair<float, int16_t>> table = {
      {0.0f, 0},           {-0.0f, 0},          {1.0f, 32767},          {-1.0f, -32768},
      {1.0001f, 32767},    {-1.0001f, -32768},  {32766.5f * lsb, 32766}, {32767.5f * lsb, 32767},
      {-32767.5f * lsb, -32768}, {-32768.5f * lsb, -32768}, {0.5f * lsb, 0}, {1.5f * lsb, 2},
      {2.5f * lsb, 2},     {-0.5f * lsb, 0},    {-1.5f * lsb, -2},      {-2.5f * lsb, -2},
      {0.49f * lsb, 0},    {0.51f * lsb, 1},    {1e-40f, 0},            {3e9f, 32767},
      {-3e9f, -32768},     {inf, 32767},        {-inf, -32768},         {nan, 0},
      {-nan, 0},           {0.25f, 8192},       {-0.75f, -24576}};
  std::vector<float> input;
  std::vector<int16_t> expected;
  // Every edge value at each place of a block of eight, and at the tail.
  for (int shift = 0; shift < 8; ++shift) {
    // Filler that moves the table along by a different amount in each round; 0.125 * 32768 is
    // exactly 4096, so it involves no rounding.
    for (int i = 0; i < shift; ++i) {
      input.push_back(0.125f);
      expected.push_back(4096);
    }
    for (const auto& [in, out] : table) {
      input.push_back(in);
      expected.push_back(out);
    }
  }
  // And a long run of values on and between the steps, within and beyond full scale.
  uint32_t seed = 12345;
  // The generator starts from a fixed seed, so a failing index stays the same from run to run. Its
  // unsigned arithmetic wraps by definition.
  for (int i = 0; i < 20011; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const int step = static_cast<int>(seed >> 16) % 73000 - 36500;
    // Odd indexes land exactly halfway between two steps and test ties; even ones add a fraction
    // in 256ths. Both forms fit a float without loss.
    const float v = (i % 2 ? step + 0.5f : step + (seed & 0xff) / 256.0f) * lsb;
    input.push_back(v);
    // The reference clamps in double before it rounds, so the cast to int16_t is always in range.
    // nearbyint follows the current rounding mode, by default to nearest with ties to even.
    const double scaled = std::nearbyint(std::clamp(double(v) * 32768, -32768.0, 32767.0));
    expected.push_back(static_cast<int16_t>(scaled));
  }
  // Mono, so frames and samples are the same number. There are 20255 of them, seven more than a
  // multiple of eight, so the conversion cannot end on a full block of eight.
  const int64_t frames = static_cast<int64_t>(input.size());
  auto channel = ProcedureChannel::Create(
      8000, 1,
      [&input](float* out, int64_t n, int64_t pos) -> int64_t {
        std::copy_n(input.begin() + pos, n, out);
        return n;
      },
      frames);
  fixtures::TempDir dir;
  EncoderOptions options;
  options.target = EncoderTarget::WavPcm16;
  options.path = dir.File("edges.wav");
  auto encoder = Encoder::Start(channel, options);
  Drain(*channel);
  encoder->Stop();
  const auto file = fixtures::ReadFileBytes(options.path);
  ASSERT_EQ(file.size(), 44 + 2 * input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    // WAV stores the low byte first, and the samples start right after the 44-byte header.
    const auto got = static_cast<int16_t>(file[44 + 2 * i] | file[45 + 2 * i] << 8);
    ASSERT_EQ(got, expected[i]) << "sample " << i << " = " << input[i];
  }
}

// Input that passes during a pause is gone for the encoder; it is not caught up on after resuming.
TEST(Encoder, PausedEncoderTakesNothingUntilResumed) {
  fixtures::TempDir dir;
  auto channel = Sine(8000, 1, 2.0);
  EncoderOptions options;
  options.target = EncoderTarget::WavPcm16;
  options.path = dir.File("p.wav");
  options.paused = true;
  auto encoder = Encoder::Start(channel, options);
  std::vector<float> buf(8000);
  // Pulls one second (8000 mono frames) while paused; the channel renders as usual but the encoder
  // counts nothing.
  channel->GetData(buf.data(), 8000 * 4);
  EXPECT_EQ(encoder->BytesTaken(), 0);
  encoder->SetPaused(false);
  channel->GetData(buf.data(), 8000 * 4);
  encoder->Stop();
  // Only the second pull counts: 8000 frames * 2 bytes.
  EXPECT_EQ(encoder->BytesTaken(), 16000);
}

TEST(Encoder, MissingProgramIsItsOwnError) {
  auto channel = Sine(44100, 2, 1.0);
  EncoderOptions options;
  options.command = {"velora-no-such-encoder", "-"};
  try {
    // Start itself has to throw. A missing program must not look like an encoder that started and
    // then ended.
    Encoder::Start(channel, options);
    FAIL() << "started a program that does not exist";
  } catch (const EncoderNotFound& e) {
    EXPECT_EQ(e.Code(), ErrorCode::CannotOpenFile);
    // The exception carries the name as it was given in the command, so a caller can say which
    // program is missing.
    EXPECT_EQ(e.Program(), "velora-no-such-encoder");
  }
  // A name with a slash that is not absolute is refused with the same error as a program that was
  // not found.
  options.command = {"relative/lame"};
  EXPECT_THROW(Encoder::Start(channel, options), EncoderNotFound) << "no relative paths";
  options.command = {};
  // An empty command names no program at all; here any AudioError is enough.
  EXPECT_THROW(Encoder::Start(channel, options), AudioError);
}

TEST(Encoder, CommandLinesSplitIntoArgumentsWithoutAShell) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  // Blanks separate arguments and runs of them count once; double quotes keep blanks inside an
  // argument and are removed. Shell syntax has no meaning, so $(...) and ;ls|cat arrive as plain
  // text. An empty pair of quotes is still an argument, while a blank line gives none.
  const std::vector<Case> cases = {
      {R"(lame -m j -r -s 44.1 -b 128  - "/tmp/a b.mp3")",
       {"lame", "-m", "j", "-r", "-s", "44.1", "-b", "128", "-", "/tmp/a b.mp3"}},
      {R"q(x "$(rm -rf /)" ;ls|cat)q", {"x", "$(rm -rf /)", ";ls|cat"}},
      {R"(a "" b)", {"a", "", "b"}},
      {"  ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
  // A program that is found comes back as an absolute path, one that is not as an empty string.
  EXPECT_EQ(ResolveProgram("sh").front(), '/');
  EXPECT_EQ(ResolveProgram("velora-no-such-encoder"), "");
}

// The WAV data size its header declares.
uint32_t DeclaredDataBytes(const std::vector<uint8_t>& file) {
  // A file too short for its header gives a value that cannot match the real size of a small file,
  // so the comparison fails instead of reading past the end.
  if (file.size() < 44) return UINT32_MAX;
  uint32_t v = 0;
  // The data size is the last field of the 44-byte header, at offset 40. The copy avoids an
  // unaligned read and takes the bytes in the machine's order, which equals the file's on a
  // little-endian host.
  std::memcpy(&v, file.data() + 40, 4);
  return v;
}

// Pulled by a real-time consumer, an encoder that reaches its limit closes by itself (the
// rendering thread only leaves it the data), and one dropped while the consumer renders is
// stopped by whoever dropped it: when the drop returns, the file is complete.
TEST(Encoder, RealtimeConsumerNeverStopsTheEncoderItself) {
  fixtures::TempDir dir;
  {
    auto channel = Sine(44100, 2, 60.0);
    EncoderOptions options;
    options.target = EncoderTarget::WavPcm16;
    options.path = dir.File("limited.wav");
    // A tenth of a second: 17640 bytes or 4410 frames. The 20 pulls of 1024 frames below reach it
    // during the fifth.
    options.limitBytes = 44100 * 4 / 10;
    auto encoder = Encoder::Start(channel, options);
    std::vector<float> buf(1024 * 2);
    {
      // The inner scope limits real-time mode to the pulls; the waiting and checking afterwards
      // happen outside it.
      detail::ScopedRenderMode realtime(detail::RenderMode::Realtime);
      for (int i = 0; i < 20; ++i) channel->GetData(buf.data(), 1024 * 8);
    }
    // A real-time consumer does not wait for the writer, so input may be dropped when the queue is
    // full. Dropped bytes count towards the limit as well, so the sum is exact however the threads
    // were scheduled.
    EXPECT_EQ(encoder->BytesTaken() + encoder->DroppedBytes(), options.limitBytes);
    // A generous deadline for slow machines; the loop leaves as soon as the encoder has closed.
    // Stop is not called here, because the encoder must get there alone.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (encoder->IsActive() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(encoder->IsActive());
    const auto file = fixtures::ReadFileBytes(options.path);
    EXPECT_EQ(file.size(), 44 + static_cast<size_t>(encoder->BytesTaken()));
    // The header has to declare the bytes really written, which are fewer than the limit if any
    // were dropped.
    EXPECT_EQ(DeclaredDataBytes(file), static_cast<uint32_t>(encoder->BytesTaken()));
  }
  // Repeated because the outcome depends on where the rendering thread is at the moment of the
  // drop; each round may meet another interleaving.
  for (int round = 0; round < 20; ++round) {
    auto channel = Sine(44100, 2, 600.0);
    EncoderOptions options;
    options.target = EncoderTarget::WavPcm16;
    options.path = dir.File("dropped.wav");
    auto encoder = Encoder::Start(channel, options);
    std::atomic<bool> done{false};
    // Plays the part of an audio device, rendering without pause while the test thread drops the
    // encoder. It uses the round's locals by reference, so it must be joined before they go out of
    // scope.
    std::thread device([&] {
      detail::ScopedRenderMode realtime(detail::RenderMode::Realtime);
      std::vector<float> buf(256 * 2);
      while (!done) channel->GetData(buf.data(), 256 * 8);
    });
    while (encoder->BytesTaken() == 0) std::this_thread::yield();
    // The file is read directly after this and before done is set, so the drop must finish the
    // file while the channel is still being rendered.
    encoder.reset();
    const auto file = fixtures::ReadFileBytes(options.path);
    done = true;
    device.join();
    ASSERT_GE(file.size(), 44u);
    // A header that was not brought up to date, or data written after it was, would make the two
    // sizes differ.
    EXPECT_EQ(DeclaredDataBytes(file), file.size() - 44) << "round " << round;
  }
}

// The writer sleeps until there is work: nothing wakes it while no input comes, a real-time
// consumer wakes it once a block (kEncoderWakeFrames) has come, not for each of its smaller
// periods, and the block then reaches the file.
TEST(Encoder, ARealTimeConsumerWakesTheWriterOnlyForWholeBlocks) {
  constexpr int kPeriod = 256, kPeriods = kEncoderWakeFrames / kPeriod;
  // Without an exact division the periods pulled below would not add up to whole blocks, and the
  // expected wakes and file sizes would be off.
  static_assert(kEncoderWakeFrames % kPeriod == 0);
  // A frame in the file is two 16-bit samples, 4 bytes.
  constexpr size_t kBlockBytes = size_t{kEncoderWakeFrames} * 4;
  fixtures::TempDir dir;
  auto channel = Sine(44100, 2, 60.0);
  EncoderOptions options;
  options.target = EncoderTarget::WavPcm16;
  options.path = dir.File("blocks.wav");
  auto encoder = Encoder::Start(channel, options);
  // Reads the file from disk, so it sees what the writer has put out and not what is still queued;
  // 44 bytes mean the header alone.
  const auto fileBytes = [&] { return fixtures::ReadFileBytes(options.path).size(); };
  const auto waitFor = [](const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  // Each pull is one device period in real-time mode, taken on the test's own thread so that the
  // number of frames delivered is known exactly.
  const auto pull = [&](int frames) {
    detail::ScopedRenderMode realtime(detail::RenderMode::Realtime);
    std::vector<float> buf(static_cast<size_t>(frames) * 2);
    channel->GetData(buf.data(), static_cast<int64_t>(buf.size()) * 4);
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(encoder->WriterWakes(), 0) << "woken without input";
  // A device's periods, one frame short of a block: nothing to wake for yet.
  for (int i = 0; i < kPeriods - 1; ++i) pull(kPeriod);
  // Together with the loop above this makes one frame less than kEncoderWakeFrames; the single
  // frame pulled later completes the block.
  pull(kPeriod - 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(encoder->WriterWakes(), 0) << "woken for less than a block";
  EXPECT_EQ(fileBytes(), 44u);
  pull(1);
  EXPECT_TRUE(waitFor([&] { return fileBytes() == 44u + kBlockBytes; })) << fileBytes();
  // One completed block gives one wake, however many pulls it took to fill.
  EXPECT_EQ(encoder->WriterWakes(), 1);
  // Ten blocks in periods: ten wakes at most, and all of it written at the stop.
  for (int i = 0; i < 10 * kPeriods; ++i) pull(kPeriod);
  encoder->Stop();
  // One wake from before, at most ten for the new blocks and one for the stop. It is an upper
  // bound, since a writer that is still busy can find several blocks at once.
  EXPECT_LE(encoder->WriterWakes(), 1 + 10 + 1);
  // Eleven blocks in all: the one completed first and the ten after it.
  EXPECT_EQ(fileBytes(), 44u + 11 * kBlockBytes);
  EXPECT_EQ(encoder->DroppedBytes(), 0);
}

// What an encoder hands out: its program's output and its notifications, with the threads they
// came on.
struct Received {
  // Guards the output, the notes and the thread flag, which the callbacks change while the test
  // may be reading them.
  std::mutex mutex;
  std::vector<uint8_t> output;
  std::vector<int> notes;
  // Once set it stays set, so a single callback on the wrong thread is still visible at the end of
  // the test.
  bool onCallerThread = false;
  // Taken when the object is made, so it has to be created on the thread that later starts, drains
  // and stops the encoder.
  std::thread::id caller = std::this_thread::get_id();
  // The callbacks keep a pointer to this object, so it must outlive the encoder; the tests declare
  // it before the encoder for that reason. Without withOutput no sink is set and only
  // notifications are recorded.
  void Attach(EncoderOptions& options, bool withOutput) {
    if (withOutput)
      options.output = [this](const uint8_t* data, size_t bytes) {
        std::lock_guard lock(mutex);
        onCallerThread |= std::this_thread::get_id() == caller;
        output.insert(output.end(), data, data + bytes);
      };
    options.notify = [this](int code) {
      std::lock_guard lock(mutex);
      onCallerThread |= std::this_thread::get_id() == caller;
      notes.push_back(code);
    };
  }
  // Returns a copy made under the lock, so callers can search or compare it while more notes
  // arrive.
  std::vector<int> Notes() {
    std::lock_guard lock(mutex);
    return notes;
  }
  // Searches everything received so far, so a note that came before the call counts too. It gives
  // up after two minutes and returns false, which the tests assert on.
  bool WaitForNote(int code) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < until) {
      const auto seen = Notes();
      if (std::find(seen.begin(), seen.end(), code) != seen.end()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

// The streams a server sends on: the encoder's standard output, complete and in order.
TEST(Encoder, TheProgramsOutputGoesToTheSinkAndDecodes) {
  fixtures::TempDir dir;
  struct Case {
    const char* file;
    std::vector<std::string> command;
  } const cases[] = {
      {"out.mp3", {"lame", "-m", "j", "-r", "-s", "44100", "-b", "128", "-", "-"}},
      {"out.ogg", {"oggenc", "-Q", "-r", "-R", "44100", "-m", "96", "-M", "96", "-"}},
      {"out.opus",
       {"opusenc", "--quiet", "--raw", "--raw-bits", "16", "--raw-rate", "44100", "--raw-chan", "2", "--bitrate", "96",
        "-", "-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0]);
    if (!fixtures::HaveProgram(c.command[0])) {
      ADD_FAILURE() << c.command[0] << " is not installed (scripts/setup installs it)";
      continue;
    }
    Received received;
    EncoderOptions options;
    options.command = c.command;
    received.Attach(options, true);
    auto channel = Sine(44100, 2, 3.0);
    auto encoder = Encoder::Start(channel, options);
    Drain(*channel);
    // Stop returns only after the program's remaining output has been handed over, so the output
    // can be read below without the lock.
    encoder->Stop();
    EXPECT_EQ(encoder->ExitCode(), 0);
    EXPECT_TRUE(received.Notes().empty()) << "an end after Stop is no news";
    EXPECT_FALSE(received.onCallerThread);
    const std::string path = dir.File(c.file);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // file is probed.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(received.output.data()), std::streamsize(received.output.size()));
    EXPECT_NEAR(fixtures::ProbeDurationSeconds(path), 3.0, 0.08);
  }
}

// A program that quits at once: the end is reported once, from the encoder's own thread, whether
// the encoder reads the program's output or not; a callback installed after the start still
// hears of an end that came before it.
TEST(Encoder, AProgramThatEndsByItselfIsReportedOnce) {
  enum Variant { kNoOutput, kWithOutput, kNotifyInstalledLater };
  for (Variant variant : {kNoOutput, kWithOutput, kNotifyInstalledLater}) {
    SCOPED_TRACE(variant);
    Received received;
    EncoderOptions options;
    // Exits with status 1 and reads nothing, so the encoder loses its program while input is still
    // coming.
    options.command = {"/bin/false"};
    received.Attach(options, variant == kWithOutput);
    if (variant == kNotifyInstalledLater) options.notify = nullptr;
    auto channel = Sine(44100, 2, 5.0);
    auto encoder = Encoder::Start(channel, options);
    Drain(*channel);
    if (variant == kNotifyInstalledLater) {
      // Gives the program time to end before the callback is installed, so the end has to be
      // remembered and delivered late.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      encoder->SetNotify([&received](int code) {
        std::lock_guard lock(received.mutex);
        received.notes.push_back(code);
      });
    }
    ASSERT_TRUE(received.WaitForNote(kEncoderNotifyEnded));
    encoder->Stop();
    EXPECT_EQ(encoder->ExitCode(), 1);
    // Compared after Stop as one whole list, so a repeated end or any other note fails the test.
    EXPECT_EQ(received.Notes(), std::vector<int>{kEncoderNotifyEnded});
    EXPECT_FALSE(received.onCallerThread);
  }
}

// A real-time consumer outruns a program that reads nothing: the drops are reported, not from
// the rendering thread.
TEST(Encoder, DroppedInputIsReportedAsAnOverflow) {
  Received received;
  EncoderOptions options;
  // Stays alive for a second without reading, so the queue fills up: 10 s of input are 1764000
  // bytes.
  options.command = {"sleep", "1"};
  received.Attach(options, false);
  auto channel = Sine(44100, 2, 10.0);
  auto encoder = Encoder::Start(channel, options);
  {
    detail::ScopedRenderMode realtime(detail::RenderMode::Realtime);
    // In real-time mode the pulls do not wait for room in the queue, which is why input gets lost
    // here; offline the same loop would be held back by the writer.
    Drain(*channel);
  }
  EXPECT_GT(encoder->DroppedBytes(), 0);
  ASSERT_TRUE(received.WaitForNote(kEncoderNotifyQueueOverflow));
  encoder->Stop();
  EXPECT_FALSE(received.onCallerThread);
}

// Living child processes of this test started with `args` (the program as the encoder resolves
// it; NUL-separated in /proc).
int ChildrenRunning(const std::vector<std::string>& args) {
  // /proc shows a command line as its arguments, each followed by a NUL. For sleep 61.0 that is
  // the resolved path, NUL, 61.0, NUL, and the whole text has to match.
  std::string wanted = ResolveProgram(args[0]) + '\0';
  for (size_t i = 1; i < args.size(); ++i) wanted += args[i] + '\0';
  int count = 0;
  DIR* dir = ::opendir("/proc");
  // -1 equals none of the counts the tests expect, so an unreadable /proc fails them instead of
  // passing as no children.
  if (!dir) return -1;
  while (dirent* entry = ::readdir(dir)) {
    const std::string pid = entry->d_name;
    // Only directories named by digits alone are processes.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    // The second field is the program's name in parentheses and may itself contain blanks or a
    // closing parenthesis. Searching from the end finds the real close, after which the state and
    // the parent's id follow.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    // A zombie has already ended and only waits to be reaped, so it does not count as running.
    if (parent != ::getpid() || state == 'Z') continue;
    std::ifstream cmdline("/proc/" + pid + "/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(cmdline)), {});
    if (text == wanted) ++count;
  }
  ::closedir(dir);
  return count;
}

// A program that never reads its input: once input has waited for the write time-out the
// program is killed and the encoder ends, with one time-out notification, whether the encoder
// is stopped after that or while it still hands over the last input. With nothing waiting at
// Stop the program gets the time-out to exit after its input's end and is then killed, without
// news.
TEST(Encoder, AProgramThatTakesNoInputIsTimedOutAndKilled) {
  enum Variant { kStopAfterTheNote, kStopAtOnce, kNothingWaits };
  for (Variant variant : {kStopAfterTheNote, kStopAtOnce, kNothingWaits}) {
    SCOPED_TRACE(variant);
    // The variant makes the argument unique (61.0, 61.1, 61.2), so a child left over from one
    // round is not counted in another. Sleeping for over a minute also means that the program does
    // not exit by itself within the time-out.
    const std::vector<std::string> command = {"sleep", "61." + std::to_string(variant)};
    Received received;
    EncoderOptions options;
    options.command = command;
    options.writeTimeoutMs = 300;
    received.Attach(options, true);
    // A tenth of a second is 17640 bytes of PCM, which a default Linux pipe of 64 KiB takes in
    // whole even if nobody reads it. A full second, 176400 bytes, does not fit, so input is left
    // waiting.
    auto channel = Sine(44100, 2, variant == kNothingWaits ? 0.1 : 10.0);
    auto encoder = Encoder::Start(channel, options);
    EXPECT_EQ(ChildrenRunning(command), 1);
    if (variant == kStopAfterTheNote) {
      Drain(*channel);  // offline: waits for the writer until the encoder ends
      ASSERT_TRUE(received.WaitForNote(kEncoderNotifyWriteTimeout));
      EXPECT_FALSE(encoder->IsActive());
    } else {
      // One second waits beyond what the pipe holds; a tenth fits into it.
      std::vector<float> buffer(static_cast<size_t>(variant == kStopAtOnce ? 44100 * 2 : 44100 * 2 / 10));
      channel->GetData(buffer.data(), static_cast<int64_t>(buffer.size() * sizeof(float)));
    }
    encoder->Stop();
    // Death by a signal is reported as 128 plus its number, here 137, which shows that the program
    // was killed and did not exit by itself.
    EXPECT_EQ(encoder->ExitCode(), 128 + SIGKILL);
    // When Stop returns the child must already be gone.
    EXPECT_EQ(ChildrenRunning(command), 0);
    EXPECT_FALSE(received.onCallerThread);
    if (variant == kNothingWaits)
      EXPECT_TRUE(received.Notes().empty());
    else
      EXPECT_EQ(received.Notes(), std::vector<int>{kEncoderNotifyWriteTimeout});
  }
}

// Input that comes slowly, with pauses far longer than the time-out, never times out a program
// that reads it: the time-out counts only while input waits.
TEST(Encoder, SlowButMovingInputIsNeverTimedOut) {
  if (!fixtures::HaveProgram("lame")) GTEST_FAIL() << "lame is not installed (scripts/setup installs it)";
  Received received;
  EncoderOptions options;
  options.command = {"lame", "--quiet", "-r", "-s", "44100", "-b", "128", "-", "-"};
  // Each pause below is three times this long, so a time-out that also ran while no input was
  // waiting would kill the program in the first one.
  options.writeTimeoutMs = 100;
  received.Attach(options, true);
  auto channel = Sine(44100, 2, 2.0);
  auto encoder = Encoder::Start(channel, options);
  // A quarter of a second in stereo; the eight pieces together make up the two seconds of the
  // source.
  std::vector<float> buffer(44100 * 2 / 4);
  for (int piece = 0; piece < 8; ++piece) {
    channel->GetData(buffer.data(), static_cast<int64_t>(buffer.size() * sizeof(float)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // Checked after the last pause and before Stop: even with the source used up, the encoder stays
  // open until it is told to stop.
  EXPECT_TRUE(encoder->IsActive());
  encoder->Stop();
  EXPECT_EQ(encoder->ExitCode(), 0);
  EXPECT_TRUE(received.Notes().empty());
  fixtures::TempDir dir;
  const std::string path = dir.File("slow.mp3");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(received.output.data()),
             std::streamsize(received.output.size()));
  // The complete duration shows that no piece was lost between the pauses.
  EXPECT_NEAR(fixtures::ProbeDurationSeconds(path), 2.0, 0.08);
}

}  // namespace
}  // namespace velora::audio::test
