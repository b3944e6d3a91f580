// Split streams: independent readers of one source, restarts behind the source, channel maps,
// slave readers, fed sources and the pre-buffer of a new reader.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio_test_util.h"
#include "audiolib/library.h"
#include "audiolib/split_stream.h"

namespace velora::audio::test {
namespace {

std::vector<float> Pull(Channel& c, int64_t frames) {
  std::vector<float> out(static_cast<size_t>(frames) * c.ChannelCount());
  const int64_t got = c.GetData(out.data(), frames * c.BytesPerFrame());
  out.resize(static_cast<size_t>(got / 4));
  return out;
}

void ExpectRamp(const std::vector<float>& got, int channels, int64_t firstFrame,
                const std::vector<int>& map = {}) {
  const int outChannels = map.empty() ? channels : static_cast<int>(map.size());
  for (size_t i = 0; i < got.size(); ++i) {
    const int64_t frame = firstFrame + static_cast<int64_t>(i) / outChannels;
    const int c = map.empty() ? static_cast<int>(i % outChannels) : map[i % outChannels];
    ASSERT_EQ(got[i], RampValue(frame, c)) << "sample " << i;
  }
}

TEST(SplitStream, ReadersOfOneSourceEachGetEverySampleInOrder) {
  auto source = Ramp(44100, 2, 100000);
  auto hub = SplitSource::Of(source);
  EXPECT_EQ(SplitSource::Of(source), hub) << "one split source per channel";
  auto a = hub->CreateSplit();
  auto b = hub->CreateSplit();
  // A pulls ahead in one go; B follows in smaller steps and still gets the same samples.
  ExpectRamp(Pull(*a, 3000), 2, 0);
  auto b1 = Pull(*b, 1000);
  auto b2 = Pull(*b, 2000);
  ExpectRamp(b1, 2, 0);
  ExpectRamp(b2, 2, 1000);
  EXPECT_EQ(hub->WrittenFrames(), 3072) << "the source is pulled in whole blocks, once";
}

TEST(SplitStream, ReaderRestartsGivenBytesBehindTheSource) {
  auto source = Ramp(44100, 2, 100000);
  auto hub = SplitSource::Of(source);
  auto a = hub->CreateSplit();
  Pull(*a, 5120);
  a->ResetBehind(1000 * 8);  // 1000 frames of stereo float
  ExpectRamp(Pull(*a, 100), 2, 4120);
  // Further back than the buffer holds: a write block after the oldest buffered frame (the next
  // write replaces the oldest block).
  SetSplitBufferMs(100);
  auto small = SplitSource::Of(Ramp(1000, 1, 100000));
  auto r = small->CreateSplit();
  Pull(*r, 5000);
  r->ResetBehind(int64_t{1000000} * 4);
  const int64_t oldest = small->WrittenFrames() - small->CapacityFrames();
  ExpectRamp(Pull(*r, 10), 1, oldest + kBlockFrames);
  SetSplitBufferMs(2000);
}

TEST(SplitStream, ChannelMapDeliversAGroupOfTheSourceChannels) {
  struct Case {
    std::vector<int> map;
  };
  for (const Case& c : {Case{{2, 3}}, Case{{3, 0}}, Case{{1}}}) {
    auto hub = SplitSource::Of(Ramp(48000, 4, 10000));
    auto split = hub->CreateSplit({c.map, false});
    EXPECT_EQ(split->ChannelCount(), static_cast<int>(c.map.size()));
    ExpectRamp(Pull(*split, 500), 4, 0, c.map);
  }
  auto hub = SplitSource::Of(Ramp(48000, 2, 100));
  EXPECT_THROW(hub->CreateSplit({{2}, false}), AudioError);
}

TEST(SplitStream, SlaveReaderOnlyReadsWhatOthersPulledAndStallsMeanwhile) {
  auto source = Ramp(44100, 1, 100000);
  auto hub = SplitSource::Of(source);
  auto master = hub->CreateSplit();
  auto slave = hub->CreateSplit({{}, true});
  auto silent = Pull(*slave, 256);
  ASSERT_EQ(silent.size(), 256u);
  for (float v : silent) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(slave->IsActive(), PlayState::Stalled);
  EXPECT_EQ(hub->WrittenFrames(), 0) << "a slave never pulls the source";
  Pull(*master, 2048);
  ExpectRamp(Pull(*slave, 2048), 1, 0);
  EXPECT_EQ(slave->IsActive(), PlayState::Playing);
}

// A tap that moves hands the pulling from one reader to another while both play: the new puller
// drives the source, the old one only follows what is there.
TEST(SplitStream, SlaveFlagChangesWhileTheReaderPlays) {
  auto hub = SplitSource::Of(Ramp(44100, 1, 100000));
  auto a = hub->CreateSplit();
  auto b = hub->CreateSplit({{}, true});
  ExpectRamp(Pull(*a, 1024), 1, 0);
  EXPECT_EQ(hub->WrittenFrames(), 1024);

  a->SetSlave(true);
  b->SetSlave(false);
  EXPECT_TRUE(a->IsSlave());
  EXPECT_FALSE(b->IsSlave());
  const auto stalled = Pull(*a, 512);
  for (float v : stalled) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(hub->WrittenFrames(), 1024) << "a reader made a slave no longer pulls";
  ExpectRamp(Pull(*b, 4096), 1, 0);
  EXPECT_GE(hub->WrittenFrames(), 4096) << "the new puller drives the source";
  ExpectRamp(Pull(*a, 2048), 1, 1024);
}

TEST(SplitStream, ReadersEndWithTheSourceAndFireTheirEndSync) {
  auto hub = SplitSource::Of(Ramp(8000, 1, 3000));
  auto a = hub->CreateSplit();
  int ends = 0;
  a->SetSync(SyncKind::End, 0, [&](const SyncEvent&) { ++ends; });
  auto got = Pull(*a, 5000);
  EXPECT_EQ(got.size(), 3000u);
  ExpectRamp(got, 1, 0);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(hub->Ended());
}

TEST(SplitStream, FedSourceReadersStartAtTheNewestDataOrWithThePrebuffer) {
  auto hub = SplitSource::CreateFed(1000, 2);
  std::vector<float> block(100 * 2);
  for (int64_t start = 0; start < 500; start += 100) {
    for (int64_t f = 0; f < 100; ++f)
      for (int c = 0; c < 2; ++c) block[f * 2 + c] = RampValue(start + f, c);
    hub->FeedFrames(block.data(), 100);
  }
  EXPECT_EQ(hub->AvailableBytes(), 500 * 8);
  auto late = hub->CreateSplit({{}, true});
  EXPECT_EQ(late->PendingFrames(), 0) << "a new reader starts at the source's position";
  auto prebuffered = hub->CreateSplit({{}, true});
  ResetSplitWithPrebuffer(*prebuffered, 200);
  EXPECT_EQ(prebuffered->PendingFrames(), 200);
  ExpectRamp(Pull(*prebuffered, 200), 2, 300);
  // A source that delivers nothing: the wait gives up and still resets the reader.
  auto idle = SplitSource::CreateFed(1000, 1);
  auto r = idle->CreateSplit({{}, true});
  ResetSplitWithPrebuffer(*r, 20);
  EXPECT_EQ(r->PendingFrames(), 0);
}

// A reader kept at the oldest frame of the ring, one write away from being lapped: whatever it
// delivers is what the source had at those frames, never a mix of two laps. Every frame carries
// its own number (and the number plus a half on the second channel), so a frame taken from a
// later lap shows as a step back.
TEST(SplitStream, ReaderLappedByTheWriterNeverDeliversOverwrittenFrames) {
  auto hub = SplitSource::CreateFed(8000, 2, StreamType::Push, 1000);
  const int64_t capacity = hub->CapacityFrames();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::vector<float> block(256 * 2);
    for (int64_t next = 0; !done && next < (int64_t{1} << 23); next += 256) {
      for (int64_t f = 0; f < 256; ++f) {
        block[f * 2] = static_cast<float>(next + f + 1);
        block[f * 2 + 1] = static_cast<float>(next + f + 1) + 0.5f;
      }
      hub->FeedFrames(block.data(), 256);
    }
  });
  auto reader = hub->CreateSplit({{}, true});
  std::vector<float> out(512 * 2);
  int bad = 0;
  for (int round = 0; round < 4000 && bad == 0; ++round) {
    reader->ResetBehind(capacity * 8);  // at the oldest frame the ring holds
    const int64_t got = reader->GetData(out.data(), 512 * 8) / 8;
    float last = 0;
    for (int64_t f = 0; f < got; ++f) {
      const float v = out[f * 2];
      if (v == 0) continue;  // silence: nothing (safe) to read
      if (out[f * 2 + 1] != v + 0.5f || v <= last) ++bad;
      last = v;
    }
  }
  done = true;
  writer.join();
  EXPECT_EQ(bad, 0);
}

// A reader the writer laps restarts where the writer's next blocks do not reach at once: with a
// writer that never waits, the reads after a restart still carry audio (the frames in order),
// not silence.
TEST(SplitStream, ReaderLappedByAnUnpacedWriterGetsAudioAfterItsRestart) {
  auto hub = SplitSource::CreateFed(8000, 2, StreamType::Push, 1000);
  const int64_t capacity = hub->CapacityFrames();
  // Frame n as (n mod 2^20) + 1 on the left, n / 2^20 + 0.5 on the right: exact in a float.
  auto frameOf = [](const float* f) { return (int64_t(f[1]) << 20) + int64_t(f[0]) - 1; };
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::vector<float> block(256 * 2);
    for (int64_t next = 0; !done; next += 256) {
      for (int64_t f = 0; f < 256; ++f) {
        block[f * 2] = static_cast<float>(((next + f) & ((1 << 20) - 1)) + 1);
        block[f * 2 + 1] = static_cast<float>((next + f) >> 20) + 0.5f;
      }
      hub->FeedFrames(block.data(), 256);
    }
  });
  auto reader = hub->CreateSplit({{}, true});
  std::vector<float> out(512 * 2);
  int lapped = 0, silent = 0, torn = 0;
  for (; lapped < 500; ++lapped) {
    // Each read waits until the writer lapped the reader.
    while (reader->PendingFrames() <= capacity + 512) std::this_thread::yield();
    const int64_t got = reader->GetData(out.data(), 512 * 8) / 8;
    if (got < 512 || out[0] == 0.0f) {
      ++silent;
      continue;
    }
    for (int64_t f = 1; f < got; ++f) {
      if (out[f * 2] == 0.0f) {
        ++silent;  // audio that broke off into silence
        break;
      }
      if (frameOf(&out[f * 2]) != frameOf(&out[f * 2 - 2]) + 1) {
        ++torn;
        break;
      }
    }
  }
  done = true;
  writer.join();
  EXPECT_EQ(torn, 0);
  EXPECT_LE(silent * 10, lapped) << silent << " of " << lapped << " reads after a restart were silent";
}

// A prebuffer as long as the ring ends as soon as the ring is full, and puts the reader a write
// block short of the ring's oldest frame: that frame is the next write's. One that can never fit
// fails at once, and an ended source ends the wait.
TEST(SplitStream, PrebufferAsLongAsTheRingEndsWhenItIsThere) {
  auto hub = SplitSource::CreateFed(8000, 1, StreamType::Push, 1000);
  ASSERT_EQ(hub->CapacityFrames(), 8000);
  std::vector<float> block(8000);
  for (int64_t f = 0; f < 8000; ++f) block[f] = RampValue(f, 0);
  for (int64_t f = 0; f < 8000; f += 100) hub->FeedFrames(block.data() + f, 100);
  auto reader = hub->CreateSplit({{}, true});
  EXPECT_TRUE(ResetSplitWithPrebuffer(*reader, 1000));
  EXPECT_EQ(reader->PendingFrames(), 8000 - kBlockFrames);
  ExpectRamp(Pull(*reader, 100), 1, kBlockFrames);
  EXPECT_THROW(ResetSplitWithPrebuffer(*reader, 1001), AudioError);
  auto ended = SplitSource::CreateFed(8000, 1, StreamType::Push, 1000);
  ended->FeedFrames(block.data(), 100);
  ended->EndOfData();
  auto late = ended->CreateSplit({{}, true});
  EXPECT_FALSE(ResetSplitWithPrebuffer(*late, 500));
  EXPECT_EQ(late->PendingFrames(), 100);
}

}  // namespace
}  // namespace velora::audio::test
