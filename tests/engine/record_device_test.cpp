// Logical record devices, their client streams and the file recorder, over an input fed by the
// test itself (a split buffer filled as a sound card's callback fills it): channel ranges, two
// consumers of one input, the pre-buffer of a new listener, the recorder's bytes, and what a
// failed opening leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "application/file_manager_stores.h"
#include "audiolib/split_stream.h"
#include "engine/devices/sound_card_input.h"
#include "engine/file_recorder.h"
#include "engine/record_device.h"
#include "engine/record_stream_data.h"
#include "engine_test_support.h"

namespace velora {
namespace {

// 48 frames last one millisecond at this rate, so a block of 960 frames is 20 ms and one of 4800
// is 100 ms.
constexpr int kRate = 48000;

// A physical input whose recording the test feeds; it can be told to fail its next opening.
class TFedInput : public TUpdateObject, public virtual IRecordDeviceAccess {
 public:
  // The fed source is made once and outlives every opening, so closing and reopening the input
  // neither loses it nor restarts the frame numbering.
  TFedInput(const Ref<IInstanceData>& instance, int channels)
      : TUpdateObject(instance), fSource(audio::SplitSource::CreateFed(kRate, channels)) {}
  audio::Handle AcquireRecordDevice(int) override {
    TUpdateScope scope(*this);
    // The failure comes before the count is raised, so a refused opening leaves nothing to undo.
    // The flag is cleared first, which lets the next attempt succeed.
    if (fFailNext) {
      fFailNext = false;
      RaiseBassError(QStringLiteral("BASS_RecordInit(9)"), int(audio::ErrorCode::NoFreeDriver));
    }
    // Only the step from 0 to 1 builds the split channel and the level info; later users raise the
    // count and get the same handle.
    if (fOpens++ == 0) {
      fChannel = fSource->CreateSplit({{}, true});
      fLevels = CreateObject<TRecordingLevelInfo>(GetInstance(), fSource);
    }
    return fChannel->GetHandle();
  }
  // Must pair with a successful acquire. Only the step from 1 to 0 drops the channel and the level
  // info, so an earlier user's release cannot take them from the others.
  void ReleaseRecordDevice(int) override {
    TUpdateScope scope(*this);
    if (--fOpens == 0) {
      fChannel.reset();
      fLevels.reset();
    }
  }
  Ref<ILevelInfo> GetRecordLevelInfo(int) override { return fLevels; }

  // Frame f of channel c holds (c + 1) / 10 + f / 2^24 (exact in float, distinct per frame).
  static float Sample(int64_t frame, int channel) {
    return float(channel + 1) / 10.0f + float(frame) / 16777216.0f;
  }
  // Frames are numbered on from fFed, so successive calls form one unbroken ramp: after Feed(960)
  // the next block starts with Sample(960, c). A lost, repeated or shifted frame therefore shows
  // up as a wrong value.
  void Feed(int64_t frames) {
    const int channels = fSource->ChannelCount();
    std::vector<float> block(size_t(frames) * size_t(channels));
    for (int64_t f = 0; f < frames; ++f)
      for (int c = 0; c < channels; ++c) block[size_t(f * channels + c)] = Sample(fFed + f, c);
    fSource->FeedFrames(block.data(), frames);
    fFed += frames;
  }
  int Opens() {
    TReadScope scope(*this);
    return fOpens;
  }

  bool fFailNext = false;

 private:
  std::shared_ptr<audio::SplitSource> fSource;
  std::shared_ptr<audio::SplitChannel> fChannel;
  Ref<ILevelInfo> fLevels;
  // Counts openings of the input, not client streams: two streams of one device leave it at 1.
  int fOpens = 0;
  int64_t fFed = 0;
};

struct TRecordEnv {
  explicit TRecordEnv(int channels = 4) {
    env.Start();
    input = CreateObject<TFedInput>(env.instance, channels);
  }
  // The offset counts from 0, so Device(2, 2) covers the input's channels 2 and 3, whose samples
  // start at 0.3 and 0.4.
  Ref<TBassRecordDevice> Device(int offset, int count) {
    return CreateObject<TBassRecordDevice>(env.instance, input, 0, offset, count, 1, true,
                                           QStringLiteral("TEST"), QStringLiteral("TEST:1"),
                                           QStringLiteral("Test input"), QString());
  }
  // Declared before the input, so it is destroyed after it and the engine instance outlasts the
  // object created on it.
  test::TEngineFixture env{false};
  Ref<TFedInput> input;
};

// Lengths passed to GetData are bytes, 4 for each float sample. A short read is reported as a
// failure but does not stop the test; the samples not delivered stay 0.
std::vector<float> Read(audio::Handle handle, int64_t frames, int channels) {
  auto channel = audio::Channel::FromHandle(handle);
  std::vector<float> out(size_t(frames) * size_t(channels));
  EXPECT_EQ(channel->GetData(out.data(), frames * channels * 4), frames * channels * 4);
  return out;
}

TEST(RecordDevice, AChannelRangeDeliversThoseChannelsInStreamsAndLevels) {
  TRecordEnv t;
  struct Case {
    int offset, count;
  } cases[] = {{2, 2}, {0, 4}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", count " << c.count);
    auto device = t.Device(c.offset, c.count);
    const audio::Handle stream = device->CreateClientStream(0);
    EXPECT_EQ(audio::Channel::FromHandle(stream)->ChannelCount(), c.count);
    t.input->Feed(960);
    const std::vector<float> got = Read(stream, 960, c.count);
    auto split = std::dynamic_pointer_cast<audio::SplitChannel>(audio::Channel::FromHandle(stream));
    // The source counts on through all three cases, so the first frame is derived instead of
    // assumed: a position of 1920 after reading 960 frames means the block began at frame 960.
    const int64_t first = split->SourcePosition() - 960;
    for (int64_t f = 0; f < 960; ++f)
      for (int ch = 0; ch < c.count; ++ch)
        ASSERT_EQ(got[size_t(f * c.count + ch)], TFedInput::Sample(first + f, c.offset + ch))
            << "frame " << f;
    TLevelArray levels;
    device->GetLevels(levels);
    ASSERT_EQ(int(levels.size()), c.count);
    // The frame term adds less than 2880 / 2^24, about 0.0002, over the three cases. The tolerance
    // of 0.001 covers that, yet still tells channels apart, as they differ by 0.1.
    for (int ch = 0; ch < c.count; ++ch)
      EXPECT_NEAR(levels[size_t(ch)], (c.offset + ch + 1) / 10.0, 0.001);
    device->FreeClientStream(stream);
    EXPECT_EQ(device->UseCount(), 0);
    EXPECT_EQ(t.input->Opens(), 0);
  }
}

TEST(RecordDevice, TwoConsumersGetTheSameSamplesWithoutTakingFromEachOther) {
  TRecordEnv t(2);
  auto device = t.Device(0, 2);
  const audio::Handle a = device->CreateClientStream(0);
  const audio::Handle b = device->CreateClientStream(0);
  EXPECT_EQ(device->UseCount(), 2);
  EXPECT_EQ(t.input->Opens(), 1) << "one opening of the input for both";
  // Fed only once both streams exist, so each must hold the whole block from frame 0. Stream a is
  // then emptied before b is read; if they shared one read position, b would come up short.
  t.input->Feed(4800);
  const std::vector<float> first = Read(a, 4800, 2);
  const std::vector<float> second = Read(b, 4800, 2);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first[0], TFedInput::Sample(0, 0));
  device->FreeClientStream(a);
  device->FreeClientStream(a);  // a second time: unknown now, changes nothing
  device->FreeClientStream(12345);
  // Of the three calls above only the first may count. Had the repeat lowered the count as well,
  // it would be 0 here and b would have lost its input.
  EXPECT_EQ(device->UseCount(), 1);
  device->FreeClientStream(b);
  EXPECT_EQ(device->UseCount(), 0);
}

TEST(RecordDevice, FormatQueriesNeedTheDeviceOpen) {
  TRecordEnv t(2);
  auto device = t.Device(0, 2);
  auto notOpen = [&](const std::function<void()>& call) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Device is not open"));
    }
  };
  notOpen([&] { device->GetSamplerate(); });
  notOpen([&] { device->GetSampleFormat(); });
  // Unlike the rate and the format, the channel count is answered while the device is closed.
  EXPECT_EQ(device->GetChannelCount(), 2);
  device->Acquire();
  EXPECT_EQ(device->GetSamplerate(), kRate);
  EXPECT_EQ(device->GetSampleFormat(), sfFloat);
  device->Release();
  notOpen([&] { device->GetSamplerate(); });
  EXPECT_THROW(device->Release(), EAssertionFailed);
}

TEST(RecordDevice, AFailedOpeningLeavesNothingAcquiredAndTheNextTryOpens) {
  TRecordEnv t(2);
  auto device = t.Device(0, 2);
  t.input->fFailNext = true;
  try {
    device->CreateClientStream(0);
    FAIL() << "no error";
  } catch (const EBassAudio& e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("BASS_RecordInit(9): ")))
        << e.Message().toStdString();
  }
  EXPECT_EQ(device->UseCount(), 0);
  EXPECT_EQ(t.input->Opens(), 0);
  const audio::Handle stream = device->CreateClientStream(0);
  EXPECT_EQ(device->UseCount(), 1);
  device->FreeClientStream(stream);
  // A client stream over channels the recording lacks fails without keeping the input.
  auto beyond = t.Device(1, 2);
  // Offset 1 with count 2 needs channels 1 and 2, but this recording has only 0 and 1. The fed
  // input itself does not refuse here, so the counts below show that an opening made on the way
  // was given back.
  EXPECT_THROW(beyond->CreateClientStream(0), EBassAudio);
  EXPECT_EQ(beyond->UseCount(), 0);
  EXPECT_EQ(t.input->Opens(), 0);
}

TEST(RecordDevice, ASoundCardInputThatCannotOpenCountsNothingAndNamesItsCall) {
  // JACK's client library reads this variable and then does not launch a server by itself. It
  // stays set for the rest of the process.
  setenv("JACK_NO_START_SERVER", "1", 1);
  class TMissingCard : public TBaseSoundCardInput {
   public:
    using TBaseSoundCardInput::TBaseSoundCardInput;

   protected:
    TOpenRequest OpenRequest() override {
      TOpenRequest request;
      request.cardID = "ALSA:no such card";
      request.sampleRate = 44100;
      request.channels = 2;
      request.callName = QStringLiteral("BASS_RecordInit(3)");
      return request;
    }
  };
  TRecordEnv t(2);
  auto input = CreateObject<TMissingCard>(t.env.instance);
  // The second attempt shows that the first left no state behind: it must fail in the same way,
  // with the same call name, and not find a half-open input.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      input->AcquireRecordDevice(0);
      FAIL() << "no error";
    } catch (const EBassAudio& e) {
      EXPECT_TRUE(e.Message().startsWith(QStringLiteral("BASS_RecordInit(3): ")))
          << e.Message().toStdString();
    }
    EXPECT_EQ(input->UseCount(), 0);
    EXPECT_FALSE(input->IsOpen());
  }
  EXPECT_EQ(input->GetRecordLevelInfo(0), nullptr);
  EXPECT_THROW(input->ReleaseRecordDevice(0), EAssertionFailed);
  EXPECT_THROW(input->AcquireRecordDevice(1), EAssertionFailed);
}

TEST(RecordStreamData, ANewListenerStartsWithThePrebuffer) {
  TRecordEnv t(2);
  // Set before the device and its stream data are created. At 48 frames per millisecond, 100 ms
  // make the 4800 pending frames expected below.
  t.env.module->SetDefaultRecordingPrebufferLength(100);
  auto device = t.Device(0, 2);
  auto data = CreateObject<TBassRecordStreamData>(t.env.instance, device);
  EXPECT_EQ(device->UseCount(), 1) << "the stream data keeps the input running";
  t.input->Feed(kRate / 2);
  const audio::Handle stream = data->GetClientStream(0);
  auto split = std::dynamic_pointer_cast<audio::SplitChannel>(audio::Channel::FromHandle(stream));
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(split->PendingFrames(), kRate / 10);
  const std::vector<float> got = Read(stream, kRate / 10, 2);
  // Of the 24000 frames fed before the listener came, it gets the newest 4800, so its first sample
  // is frame 19200.
  EXPECT_EQ(got[0], TFedInput::Sample(kRate / 2 - kRate / 10, 0));
  EXPECT_EQ(data->GetDescription(), QStringLiteral("Test input"));
  data->FreeClientStream(stream);
  EXPECT_EQ(device->UseCount(), 1);
  data.reset();
  EXPECT_EQ(device->UseCount(), 0);
}

TEST(FileDataRecorder, WritesTheInputsSamplesAtItsByteRate) {
  TRecordEnv t(2);
  auto device = t.Device(0, 2);
  auto file = std::make_shared<TMemoryFileData>();
  // 20 ms recorded before the recorder starts: it takes them as its pre-buffer.
  t.input->Feed(960);
  Ref<IFileDataRecorder> recorder = device->RecordToFileData(file);
  EXPECT_EQ(recorder->GetSamplerate(), kRate);
  EXPECT_EQ(recorder->GetChannelCount(), 2);
  EXPECT_EQ(recorder->GetSampleFormat(), sfFloat);
  // 960 + 98 * 480 is exactly 48000 frames, one second, so the remainder fed after the loop is 0
  // with these sizes.
  for (int block = 0; block < 98; ++block) t.input->Feed(480);
  t.input->Feed(kRate - 960 - 98 * 480);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The bytes arrive in the file some time after the feeding, hence the polling. One second is
  // 48000 frames * 2 channels * 4 bytes = 384000 bytes; the deadline only bounds a run that fails.
  while (recorder->GetBytesWritten() < 384000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(recorder->GetBytesWritten(), 384000);
  EXPECT_DOUBLE_EQ(recorder->GetDuration(), 1.0);
  recorder.reset();
  EXPECT_EQ(device->UseCount(), 0);
  ASSERT_EQ(file->GetSize(), 384000);
  std::vector<float> written(kRate * 2);
  ASSERT_EQ(file->Read(0, written.data(), 384000), 384000);
  // Comparing from frame 0 proves that the pre-buffer was written first and joins the later blocks
  // without a gap.
  for (int64_t f = 0; f < kRate; ++f)
    for (int c = 0; c < 2; ++c)
      ASSERT_EQ(written[size_t(f * 2 + c)], TFedInput::Sample(f, c)) << "frame " << f;
}

TEST(FileDataRecorder, RecordsTheSilentInputAtTheClocksPace) {
  test::TEngineFixture env(false);
  env.Start();
  auto device = env.module->GetNoRecordDevice();
  auto file = std::make_shared<TMemoryFileData>();
  Ref<IFileDataRecorder> recorder = device->RecordToFileData(file);
  EXPECT_EQ(recorder->GetSamplerate(), 44100);
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(60);
  // 44100 * 8 / 10 is 35280 bytes, a tenth of a second at 8 bytes per frame. Nothing is fed here,
  // so the loop ends only if the silent device delivers by itself.
  while (recorder->GetBytesWritten() < 44100 * 8 / 10 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The time is taken after the recorder has stopped, so a test thread held up between the two
  // cannot see more written than the time it measured.
  recorder.reset();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(file->GetSize(), 44100 * 8 / 10);
  // What it wrote never runs ahead of the time that passed (plus its pre-buffer and one block).
  EXPECT_LE(double(file->GetSize()) / (44100 * 8), elapsed + 0.1);
  EXPECT_EQ(device->UseCount(), 0);
}

}  // namespace
}  // namespace velora
