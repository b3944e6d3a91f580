// Channels on their own: data pulls, seeks, play states, attributes, DSP order, effects, tempo,
// settings and the error codes every failure carries.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "audio_test_util.h"
#include "audiolib/effects.h"
#include "audiolib/library.h"
#include "audiolib/mixer.h"
#include "audiolib/tempo_channel.h"

namespace velora::audio {
namespace {

using test::BytesOf;
using test::RampValue;

constexpr int kRate = 44100;

// Turns the thrown AudioError into its code, so that failures can be compared in tables; a call
// that returns normally counts as Ok. An exception of another type passes through and fails the
// test.
ErrorCode CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const AudioError& e) {
    return e.Code();
  }
  return ErrorCode::Ok;
}

// Pulls up to `frames` frames and shrinks the result to what came. GetData counts in bytes and a
// sample is a 4-byte float, so the vector's size shows a short read. Errors such as ChannelEnded
// go on to the caller.
std::vector<float> Pull(Channel& c, int64_t frames) {
  std::vector<float> out(static_cast<size_t>(frames) * c.ChannelCount());
  const int64_t got = c.GetData(out.data(), BytesOf(c, frames));
  out.resize(static_cast<size_t>(got / 4));
  return out;
}

TEST(DecodingChannel, GetDataDeliversTheFileAndSeeksAreSampleExact) {
  fixtures::TempDir dir;
  const int64_t frames = 70000;
  auto ch = test::RampFile(dir, "ramp.wav", kRate, 2, frames);
  EXPECT_EQ(ch->Info().sampleRate, kRate);
  EXPECT_EQ(ch->Info().channels, 2);
  EXPECT_EQ(ch->Info().type, StreamType::Wave);
  // Positions and lengths are bytes of float output: two channels of 4 bytes make 8 per frame.
  EXPECT_EQ(ch->LengthBytes(), frames * 8);
  EXPECT_DOUBLE_EQ(ch->BytesToSeconds(ch->LengthBytes()), static_cast<double>(frames) / kRate);
  EXPECT_EQ(ch->SecondsToBytes(2.5), int64_t{110250} * 8);

  auto first = Pull(*ch, 3000);
  ASSERT_EQ(first.size(), 6000u);
  // Checks the second channel, whose values lie 0.25 above the first, so swapped channels would
  // fail as well as shifted frames.
  for (int64_t f = 0; f < 3000; ++f) ASSERT_EQ(first[f * 2 + 1], RampValue(f, 1)) << f;
  EXPECT_EQ(ch->PositionBytes(), BytesOf(*ch, 3000));

  // The targets jump forwards and backwards and include the last frame, 69999. Since each ramp
  // frame has its own value, a seek that lands one frame off gives a wrong sample.
  for (int64_t at : {int64_t{0}, int64_t{12345}, int64_t{69999}, int64_t{1}, int64_t{44100}}) {
    ch->SetPositionBytes(BytesOf(*ch, at));
    EXPECT_EQ(ch->PositionBytes(), BytesOf(*ch, at));
    auto got = Pull(*ch, 1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], RampValue(at, 0)) << at;
  }
  // The end: a short read, then ChannelEnded; a seek brings it back.
  ch->SetPositionBytes(BytesOf(*ch, frames - 10));
  // Ten frames are left, so a pull of 100 gives 10 x 2 = 20 samples. That short read already puts
  // the channel in the Stopped state; it is the next pull that throws.
  EXPECT_EQ(Pull(*ch, 100).size(), 20u);
  EXPECT_EQ(ch->IsActive(), PlayState::Stopped);
  EXPECT_EQ(CodeOf([&] { Pull(*ch, 1); }), ErrorCode::ChannelEnded);
  ch->SetPositionBytes(0);
  EXPECT_EQ(ch->IsActive(), PlayState::Playing);
  EXPECT_EQ(Pull(*ch, 1)[0], RampValue(0, 0));
}

TEST(DecodingChannel, ReadAheadByTheWorkersDeliversTheSameAudio) {
  fixtures::TempDir dir;
  const int64_t frames = 3 * kRate;
  StreamOptions options;
  options.asyncRead = true;
  auto ch = test::RampFile(dir, "ahead.wav", kRate, 2, frames, options);
  EXPECT_TRUE(ch->ReadsAhead());
  std::vector<float> all;
  // 132300 frames in pulls of 777 make 170 full parts and a last one of 210 frames, and that short
  // part ends the loop.
  for (;;) {
    auto part = Pull(*ch, 777);
    all.insert(all.end(), part.begin(), part.end());
    if (part.size() < 777 * 2) break;
  }
  ASSERT_EQ(all.size(), static_cast<size_t>(frames * 2));
  for (int64_t f = 0; f < frames; ++f) ASSERT_EQ(all[f * 2], RampValue(f, 0)) << f;
  // A seek drops what was decoded ahead.
  ch->SetPositionBytes(BytesOf(*ch, 5000));
  EXPECT_EQ(Pull(*ch, 1)[0], RampValue(5000, 0));
}

TEST(ChannelErrors, FailuresCarryTheirCodes) {
  fixtures::TempDir dir;
  auto ramp = test::RampFile(dir, "e.wav", kRate, 1, 1000);
  auto proc = test::Ramp(kRate, 1, 1000);
  struct Case {
    const char* name;
    std::function<void()> call;
    ErrorCode code;
  };
  // Each row is one failing call with the code it must carry. The ramp is mono with 1000 frames,
  // so frame 1001 is byte 4004, one frame past the end at 4000. The position -4 is a whole frame,
  // so it is refused for its sign and not for its alignment.
  const Case cases[] = {
      {"seek beyond the end", [&] { ramp->SetPositionBytes(BytesOf(*ramp, 1001)); },
       ErrorCode::InvalidPosition},
      {"negative position", [&] { ramp->SetPositionBytes(-4); }, ErrorCode::InvalidPosition},
      {"unknown sync", [&] { ramp->RemoveSync(999); }, ErrorCode::InvalidHandle},
      {"unknown DSP", [&] { ramp->RemoveDsp(999); }, ErrorCode::InvalidHandle},
      {"tempo on a plain channel", [&] { ramp->SetAttribute(Attribute::Tempo, 10); },
       ErrorCode::IllegalType},
      {"pitch slide", [&] { ramp->SlideAttribute(Attribute::Pitch, 1, 100); },
       ErrorCode::IllegalType},
      {"negative volume", [&] { ramp->SetAttribute(Attribute::Volume, -1); },
       ErrorCode::IllegalParameter},
      {"negative slide time", [&] { ramp->SlideAttribute(Attribute::Volume, 1, -5); },
       ErrorCode::IllegalParameter},
      {"update period", [] { SetUpdatePeriodMs(1); }, ErrorCode::IllegalParameter},
      {"update threads", [] { SetUpdateThreads(0); }, ErrorCode::IllegalParameter},
      {"read-ahead", [] { SetReadAheadMs(5); }, ErrorCode::IllegalParameter},
      {"sample rate", [] { ProcedureChannel::CreateSilence(0, 2); }, ErrorCode::IllegalSampleRate},
      {"tempo on six channels",
       [] { TempoChannel::Create(test::Constant(kRate, std::vector<float>(6, 0.0f))); },
       ErrorCode::UnsupportedSampleFormat},
      {"missing file", [&] { DecodeChannel::OpenFile(dir.File("none.wav")); },
       ErrorCode::CannotOpenFile},
      {"no decoder", [] { DecodeChannel::FromDecoder(nullptr); }, ErrorCode::IllegalParameter},
  };
  for (const auto& c : cases) EXPECT_EQ(CodeOf(c.call), c.code) << c.name;

  // Play states: pausing twice, pausing a stopped channel.
  EXPECT_EQ(CodeOf([&] { proc->Pause(); }), ErrorCode::Ok);
  EXPECT_EQ(proc->IsActive(), PlayState::Paused);
  // Pausing a paused channel is reported as an error of its own, distinct from pausing a stopped
  // one below.
  EXPECT_EQ(CodeOf([&] { proc->Pause(); }), ErrorCode::AlreadyDone);
  proc->Stop();
  EXPECT_EQ(CodeOf([&] { proc->Pause(); }), ErrorCode::NotPlaying);
  EXPECT_EQ(CodeOf([&] { proc->Levels(0.02); }), ErrorCode::NotPlaying);
  proc->Play();
  EXPECT_EQ(proc->IsActive(), PlayState::Playing);
  EXPECT_EQ(LibraryVersion(), kLibraryVersion);
}

TEST(ChannelDsp, HigherPrioritiesRunFirstAndDspsComeAndGoWhilePlaying) {
  auto ch = test::Constant(kRate, {1.0f});
  std::vector<int> order;
  // Builds a DSP that logs its id and also appends it to the sample as a decimal digit, so both
  // the log and the output spell out the order of the calls. The loop treats frames as samples,
  // which holds because the channel is mono.
  auto tag = [&](int id) {
    return [&order, id](float* s, int frames, int) {
      order.push_back(id);
      for (int i = 0; i < frames; ++i) s[i] = s[i] * 10 + static_cast<float>(id);
    };
  };
  ch->SetDsp(tag(1), 0);
  const DspId two = ch->SetDsp(tag(2), 5);
  ch->SetDsp(tag(3), -999);
  ch->SetDsp(tag(4), 5);  // same priority as 2: after it
  auto out = Pull(*ch, 10);
  // One entry for each DSP: the ten frames went through the chain as a single block. Priorities 5,
  // 5, 0 and -999 run from high to low.
  EXPECT_EQ(order, (std::vector<int>{2, 4, 1, 3}));
  EXPECT_FLOAT_EQ(out[0], 12413.0f);  // (((1*10+2)*10+4)*10+1)*10+3
  order.clear();
  // The id returned by SetDsp is the handle for removal; the other DSPs keep their order.
  ch->RemoveDsp(two);
  Pull(*ch, 10);
  EXPECT_EQ(order, (std::vector<int>{4, 1, 3}));
}

TEST(ChannelEffects, VolumeAndEnvelopeFollowTheChannelPosition) {
  auto ch = test::Constant(kRate, {1.0f, 1.0f});
  // Both effects are attached to the same channel, so their gains multiply. The test keeps the
  // shared pointer to change the gain later, while the channel is using the effect.
  auto volume = std::make_shared<VolumeEffect>(0.5f);
  auto envelope = std::make_shared<VolumeEnvelopeEffect>();
  // Silent up to 1 s, rising to full at 2 s (a fade-in after the cue-in).
  envelope->SetNodes({{0.0, 0.0f}, {1.0, 0.0f}, {2.0, 1.0f}});
  ch->SetEffect(volume, 0);
  const DspId env = ch->SetEffect(envelope, 0);
  EXPECT_EQ(Pull(*ch, 1)[0], 0.0f);
  ch->SetPositionBytes(ch->SecondsToBytes(1.5));
  // At 1.5 s the envelope is halfway up, so 0.5 x 0.5 = 0.25.
  EXPECT_NEAR(Pull(*ch, 1)[0], 0.25f, 1e-4);
  ch->SetPositionBytes(ch->SecondsToBytes(3.0));
  // After the last node, at 2 s, the envelope holds its value of 1, which leaves the volume's 0.5.
  EXPECT_FLOAT_EQ(Pull(*ch, 1)[1], 0.5f);
  volume->SetGain(1.0f);
  EXPECT_FLOAT_EQ(Pull(*ch, 1)[1], 1.0f);
  ch->RemoveDsp(env);
  ch->SetPositionBytes(0);
  // At position 0 the envelope would give silence, so full level shows that it is gone.
  EXPECT_FLOAT_EQ(Pull(*ch, 1)[0], 1.0f);
  EXPECT_THROW(volume->SetGain(-1), AudioError);
}

// Nodes changed while the envelope renders: every block plays one whole set of nodes, the old
// or the new, never a copy torn between them (which would give a gain of neither).
TEST(ChannelEffects, EnvelopeNodesChangedWhileRenderingAreNeverTorn) {
  VolumeEnvelopeEffect envelope;
  // Within each set the nodes share one value, so any position gives exactly 0.25 or 0.75. The
  // sets differ in length, two nodes against three, so that a swap changes the size of the list as
  // well as its values.
  const std::vector<VolumeNode> quiet = {{0.0, 0.25f}, {1000.0, 0.25f}};
  const std::vector<VolumeNode> loud = {{0.0, 0.75f}, {500.0, 0.75f}, {1000.0, 0.75f}};
  envelope.SetNodes(quiet);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Swaps the two sets without pause until the reader is finished.
    for (int i = 0; !done; ++i) envelope.SetNodes(i % 2 ? quiet : loud);
  });
  std::vector<float> block(64);
  int bad = 0;
  // Failures are counted rather than asserted in the loop: leaving the test early would destroy a
  // thread that has not been joined, which ends the process.
  for (int round = 0; round < 200000 && bad == 0; ++round) {
    std::fill(block.begin(), block.end(), 1.0f);
    envelope.Process(block.data(), 64, 1, kRate, int64_t{kRate} * 100);
    if (block[0] != 0.25f && block[0] != 0.75f) ++bad;
    // The first and last samples must agree, which catches a change of nodes in the middle of a
    // block.
    if (block[63] != block[0]) ++bad;
  }
  // Must come before the join, because the writer loops until it sees this flag.
  done = true;
  writer.join();
  EXPECT_EQ(bad, 0);
}

TEST(TempoChannelTest, TempoShortensThePlayAndZeroPassesThrough) {
  const int64_t frames = 2 * kRate;
  // Makes a new sine channel at each call. The samples are computed from the position alone, so
  // separate channels give identical audio that can be compared exactly.
  auto sine = [&] {
    return ProcedureChannel::Create(
        kRate, 2,
        [](float* out, int64_t n, int64_t pos) -> int64_t {
          for (int64_t i = 0; i < n; ++i)
            out[i * 2] = out[i * 2 + 1] =
                0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * (pos + i) / kRate));
          return n;
        },
        frames);
  };
  // Reads to the end and returns the number of frames, keeping the samples when `keep` is given. A
  // block shorter than 4096 frames marks the end.
  auto countAll = [](Channel& c, std::vector<float>* keep) {
    int64_t total = 0;
    std::vector<float> buf(4096 * 2);
    for (;;) {
      const int64_t got = c.GetData(buf.data(), 4096 * 8) / 8;
      // Just the frames received are kept; after a short read the rest of the buffer still holds
      // the previous block.
      if (keep) keep->insert(keep->end(), buf.begin(), buf.begin() + got * 2);
      total += got;
      if (got < 4096) return total;
    }
  };
  auto faster = TempoChannel::Create(sine());
  EXPECT_EQ(faster->Info().type, StreamType::Tempo);
  faster->SetAttribute(Attribute::Tempo, 10.0f);
  EXPECT_FLOAT_EQ(faster->GetAttribute(Attribute::Tempo), 10.0f);
  // A tempo of 10 means 10 percent faster: 88200 / 1.1 is about 80182 frames, with 882 frames
  // allowed either way.
  EXPECT_NEAR(static_cast<double>(countAll(*faster, nullptr)), frames / 1.1, frames * 0.01);

  // The tempo is left untouched here, and the output must then equal the source sample for sample,
  // not just closely.
  auto same = TempoChannel::Create(sine());
  std::vector<float> through;
  EXPECT_EQ(countAll(*same, &through), frames);
  auto reference = sine();
  std::vector<float> direct;
  countAll(*reference, &direct);
  EXPECT_EQ(through, direct);
  // Positions and syncs are the source's, reported under the tempo channel's own numbers.
  auto looped = TempoChannel::Create(sine());
  SyncId seen = 0;
  // The sync lies at frame 1000 of the 2000 pulled below, so it fires during that pull. The event
  // has to carry the id that SetSync returned here.
  const SyncId id = looped->SetSync(SyncKind::Position, BytesOf(*looped, 1000),
                                    [&](const SyncEvent& e) { seen = e.sync; });
  Pull(*looped, 2000);
  EXPECT_EQ(seen, id);
  EXPECT_EQ(looped->PositionBytes(), BytesOf(*looped, 2000));
  looped->RemoveSync(id);
  // The id is no longer valid once removed, so removing it again throws.
  EXPECT_THROW(looped->RemoveSync(id), AudioError);
}

}  // namespace
}  // namespace velora::audio

namespace velora::audio {
namespace {

// A decoder that fails part-way, as a damaged file would.
class FailingDecoder final : public Decoder {
public:
  explicit FailingDecoder(int64_t failAt) : failAt_(failAt) {}
  int SampleRate() const override { return 44100; }
  int Channels() const override { return 1; }
  StreamType Type() const override { return StreamType::Mp3; }
  // The promised length lies beyond the point of failure used below, so the channel expects more
  // audio than it can get.
  int64_t LengthFrames() const override { return 100000; }
  int64_t Read(float* out, int64_t frames) override {
    // Reads are cut at the failure point and the exception comes with the next call. With failAt
    // 5000, all 5000 good frames are handed over first.
    if (pos_ >= failAt_) throw AudioError(ErrorCode::UnsupportedFileFormat, "damaged frame");
    const int64_t n = std::min(frames, failAt_ - pos_);
    for (int64_t i = 0; i < n; ++i) out[i] = 0.25f;
    pos_ += n;
    return n;
  }
  int64_t Position() const override { return pos_; }
  void Seek(int64_t frame) override { pos_ = frame; }

private:
  int64_t failAt_;
  int64_t pos_ = 0;
};

struct Reported {
  uint32_t channel;
  ErrorCode code;
  std::string what;
};

TEST(ChannelErrors, SwallowedFailuresReachTheReporterAndThePlayGoesOn) {
  std::vector<Reported> reports;
  // The reporter is set for the whole library, not for one channel, so reports from both channels
  // of this test collect in the same list.
  SetErrorReporter([&](uint32_t ch, ErrorCode code, const std::string& what) {
    reports.push_back({ch, code, what});
  });
  auto decoded = DecodeChannel::FromDecoder(std::make_unique<FailingDecoder>(5000));
  std::vector<float> buf(8000);
  // 8000 mono frames are asked for and 5000 arrive, at 4 bytes each. The decoder's exception does
  // not reach the caller; it shows up in LastError and in the reporter.
  EXPECT_EQ(decoded->GetData(buf.data(), 8000 * 4), 5000 * 4);  // ends where the damage is
  EXPECT_EQ(decoded->LastError(), ErrorCode::UnsupportedFileFormat);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].channel, decoded->GetHandle());
  EXPECT_EQ(reports[0].code, ErrorCode::UnsupportedFileFormat);

  auto ch = test::Constant(44100, {1.0f});
  // Byte 400 is frame 100, inside the pull below. This callback and the DSP throw exceptions that
  // are not AudioErrors, yet the pull still has to deliver all 1000 frames with the samples
  // unchanged.
  ch->SetSync(SyncKind::Position, 400, [](const SyncEvent&) { throw std::runtime_error("x"); });
  ch->SetDsp([](float*, int, int) { throw std::runtime_error("y"); }, 0);
  EXPECT_EQ(ch->GetData(buf.data(), 1000 * 4), 1000 * 4);
  EXPECT_EQ(buf[999], 1.0f);
  // One report from the decoder, one from the sync and one from the DSP; the lower bound leaves
  // room for a DSP that is called for more than one block.
  EXPECT_GE(reports.size(), 3u);
  // The reporter refers to the local `reports`, so it is taken out before that goes out of scope.
  SetErrorReporter({});
}

}  // namespace
}  // namespace velora::audio

namespace velora::audio {
namespace {

TEST(PushChannelTest, PlaysWhatIsPutAndSilenceWhenStarved) {
  auto ch = PushChannel::Create(44100, 2, 1000);
  EXPECT_EQ(ch->Info().type, StreamType::Push);
  std::vector<float> in(600 * 2);
  // Samples count from 1 to 1200, so a value tells its place in the put and none is mistaken for
  // silence.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i + 1);
  EXPECT_EQ(ch->Put(in.data(), 600), 600);
  // Put returns the number of frames it accepted: 1024 - 600 = 424. The other 176 are not queued.
  EXPECT_EQ(ch->Put(in.data(), 600), 424);  // the queue holds 1024 frames
  std::vector<float> out(800 * 2);
  // Takes the 600 frames of the first put and 200 of the second, leaving 224 in the queue.
  EXPECT_EQ(ch->GetData(out.data(), 800 * 8), 800 * 8);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1199], 1200.0f);
  EXPECT_EQ(out[1200], 1.0f);  // the second put starts again at the first sample
  EXPECT_EQ(ch->GetData(out.data(), 800 * 8), 800 * 8);  // 224 frames left, then silence
  EXPECT_EQ(out[224 * 2], 0.0f);
  // Running dry still gives the full byte count, padded with silence, and shows as Stalled; data
  // put later is played on.
  EXPECT_EQ(ch->IsActive(), PlayState::Stalled);
  ch->Put(in.data(), 10);
  ch->EndOfData();
  // After EndOfData the missing frames are no longer padded: the pull returns the 10 real frames
  // and the channel stops.
  EXPECT_EQ(ch->GetData(out.data(), 800 * 8), 10 * 8);
  EXPECT_EQ(ch->IsActive(), PlayState::Stopped);
}

TEST(DecodingChannel, TagsOfTheFilePassThrough) {
  fixtures::TempDir dir;
  const std::string path = dir.File("bwf.wav");
  // Writing this format takes an external program, so the test is skipped where it is not
  // installed.
  if (!fixtures::HaveProgram(fixtures::ToolFor(fixtures::Format::Bwf)))
    GTEST_SKIP() << "no tool for broadcast WAV";
  fixtures::MakeSine(path, fixtures::Format::Bwf, {});
  auto ch = DecodeChannel::OpenFile(path);
  bool bext = false;
  for (const auto& block : ch->Tags()) bext = bext || block.kind == TagKind::Bext;
  EXPECT_TRUE(bext);
}

}  // namespace
}  // namespace velora::audio

namespace velora::audio {
namespace {

// User file procedures over data held in memory (a file still being fetched, a database blob).
TEST(DecodingChannel, PlaysThroughUserFileProcedures) {
  fixtures::TempDir dir;
  // Opened for its side effect of writing the WAV to disk, whose bytes are then loaded into
  // memory.
  auto file = test::RampFile(dir, "mem.wav", 44100, 2, 5000);
  auto bytes = std::make_shared<std::vector<uint8_t>>(fixtures::ReadFileBytes(dir.File("mem.wav")));
  // The data and the read position are shared pointers captured by value, so the three procedures
  // work on one position and keep both alive as long as they exist.
  auto at = std::make_shared<uint64_t>(0);
  FileProcs procs;
  procs.length = [bytes] { return static_cast<uint64_t>(bytes->size()); };
  procs.read = [bytes, at](void* buffer, int64_t n) -> int64_t {
    // Near the end this gives fewer bytes than asked for, and 0 at the end. The unsigned
    // subtraction cannot wrap, because the seek procedure refuses offsets beyond the size.
    const auto take = std::min<uint64_t>(static_cast<uint64_t>(n), bytes->size() - *at);
    std::memcpy(buffer, bytes->data() + *at, take);
    *at += take;
    return static_cast<int64_t>(take);
  };
  procs.seek = [bytes, at](uint64_t offset) {
    // An offset equal to the size is accepted and leaves nothing to read; a larger one is refused
    // and the position stays where it was.
    if (offset > bytes->size()) return false;
    *at = offset;
    return true;
  };
  auto ch = DecodeChannel::OpenUser(procs);
  EXPECT_EQ(ch->LengthBytes(), 5000 * 8);
  ch->SetPositionBytes(test::BytesOf(*ch, 4000));
  std::vector<float> out(2);
  ASSERT_EQ(ch->GetData(out.data(), 8), 8);
  // The second sample of frame 4000 shows that the seek through the procedures landed on the exact
  // frame.
  EXPECT_EQ(out[1], test::RampValue(4000, 1));
}

}  // namespace
}  // namespace velora::audio
