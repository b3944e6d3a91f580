// A cast to a streaming server that takes the source and then stops reading: the sending thread
// is not held for ever, and Close never waits behind it.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "audiolib/encode/caster.h"
#include "stalling_server.h"

namespace velora::audio::test {
namespace {

CastOptions StalledCast(const StallingServer& server, int writeTimeoutMs) {
  CastOptions options;
  options.host = "127.0.0.1";
  options.port = server.Port();
  options.mount = "/live";
  options.password = "secret";
  options.writeTimeoutMs = writeTimeoutMs;
  return options;
}

// Silent MPEG-1 layer III frames (128 kbit/s, 44100 Hz: 417 bytes each), which libshout passes
// on as a stream.
std::vector<uint8_t> Mp3Frames(int count) {
  std::vector<uint8_t> frames(static_cast<size_t>(count) * 417, 0);
  for (int i = 0; i < count; ++i) {
    const uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};
    std::copy(std::begin(header), std::end(header), frames.begin() + i * 417);
  }
  return frames;
}

void BlockSigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Bytes pushed as fast as Send takes them: once the socket is full the send waits, and after the
// time-out without progress the connection is dead for good, saying why.
TEST(Caster, ASendTheServerDoesNotTakeTimesOut) {
  BlockSigpipe();
  StallingServer server;
  auto caster = Caster::Open(StalledCast(server, 300));
  ASSERT_TRUE(caster->Connected());
  const std::vector<uint8_t> block = Mp3Frames(40);
  int64_t sends = 0;
  // A bound far above what the kernel buffers can hold, so that a fault fails instead of hanging.
  while (caster->Send(block.data(), block.size()) && sends < 100000) ++sends;
  EXPECT_GT(sends, 0) << "the first bytes go out";
  EXPECT_LT(sends, 100000) << "the server reads nothing: the sends must stall";
  EXPECT_FALSE(caster->Connected());
  EXPECT_TRUE(caster->TimedOut());
  EXPECT_NE(caster->LastError().find("timed out"), std::string::npos) << caster->LastError();
  EXPECT_FALSE(caster->Send(block.data(), block.size())) << "dead for good";
  caster->Close();
  EXPECT_FALSE(caster->Connected());
}

// Close from another thread while a Send waits for the stalled server: both return at once, long
// before the (here long) time-out.
TEST(Caster, CloseDoesNotWaitBehindAStalledSend) {
  BlockSigpipe();
  StallingServer server;
  auto caster = Caster::Open(StalledCast(server, 600000));
  std::atomic<int64_t> sends{0};
  auto pusher = std::async(std::launch::async, [&] {
    BlockSigpipe();
    const std::vector<uint8_t> block = Mp3Frames(40);
    while (caster->Send(block.data(), block.size())) sends.fetch_add(1);
  });
  // Stalled once no Send came back for a while.
  for (int64_t seen = -1; seen != sends.load();) {
    seen = sends.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  auto closer = std::async(std::launch::async, [&] { caster->Close(); });
  ASSERT_EQ(closer.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "Close waits behind the Send";
  ASSERT_EQ(pusher.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the Send goes on waiting after Close";
  EXPECT_FALSE(caster->Connected());
  EXPECT_FALSE(caster->TimedOut());
}

}  // namespace
}  // namespace velora::audio::test
