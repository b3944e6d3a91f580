// A remote file whose server stops sending half-way: while the channel's reader waits for the
// network (up to its read time-out), control calls on the channel go through at once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "audio_test_util.h"
#include "audiolib/net/network_stream.h"
#include "peer_process.h"

namespace velora::audio::test {
namespace {

// Sends the first half of the file, notes that it stalls, then sends nothing more until it is
// told to go on (a file "go" appears), and then the rest.
constexpr const char* kStallingServer = R"py(
import os, sys, time, http.server
root, port = sys.argv[1], int(sys.argv[2])
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args): pass
    def do_GET(self):
        data = open(root + "/www/" + self.path.lstrip("/"), "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "audio/wav")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        half = len(data) // 2
        self.wfile.write(data[:half]); self.wfile.flush()
        open(root + "/stalled", "w").close()
        while not os.path.exists(root + "/go"): time.sleep(0.01)
        self.wfile.write(data[half:]); self.wfile.flush()
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
)py";

TEST(NetworkStall, ControlCallsDoNotWaitForAStalledRead) {
  ASSERT_FALSE(fixtures::FindProgram("python3").empty()) << "python3 is needed (scripts/setup)";
  fixtures::TempDir dir;
  mkdir(dir.File("www").c_str(), 0755);
  std::ofstream(dir.File("server.py")) << kStallingServer;
  const int64_t frames = 4 * 44100;
  std::vector<float> samples(frames * 2);
  for (int64_t f = 0; f < frames; ++f)
    for (int c = 0; c < 2; ++c) samples[f * 2 + c] = RampValue(f, c);
  fixtures::WriteWav(dir.File("www/stall.wav"), samples, 44100, 2, true);
  const int port = FreeLoopbackPort();
  PeerProcess server;
  ASSERT_TRUE(server.Start("python3", {dir.File("server.py"), dir.Path(), std::to_string(port)},
                           dir.File("server.out")));
  ASSERT_TRUE(WaitUntil([&] { return PortAccepts(port); }, 60));

  NetOptions options;
  options.readTimeoutMs = 120000;  // the stall lasts until the test ends it
  auto channel = OpenRemoteFileChannel(
      "http://127.0.0.1:" + std::to_string(port) + "/stall.wav", {}, options);
  ASSERT_TRUE(WaitUntil([&] { return std::ifstream(dir.File("stalled")).good(); }, 60));
  // The consumer reads everything: it gets the first half, then waits for the network.
  std::atomic<bool> consumerDone{false};
  std::vector<float> got(samples.size());
  std::thread consumer([&] {
    channel->GetData(got.data(), frames * 8);
    consumerDone = true;
  });
  const int64_t half = frames / 2;
  ASSERT_TRUE(WaitUntil([&] { return channel->PositionBytes() >= (half - 4096) * 8; }, 60));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // well inside the read by now
  ASSERT_FALSE(consumerDone.load());

  // Every one of these returns while the read still waits.
  const SyncId sync = channel->SetSync(SyncKind::Position, 10 * 8, [](const SyncEvent&) {});
  channel->RemoveSync(sync);
  const DspId dsp = channel->SetDsp([](float*, int, int) {}, 0);
  channel->RemoveDsp(dsp);
  (void)channel->Tags();
  EXPECT_FALSE(consumerDone.load()) << "a control call waited for the stalled read";

  // The read goes on; the seek asked for meanwhile takes effect at the consumer's next pull.
  channel->SetPositionBytes(1000 * 8);
  EXPECT_FALSE(consumerDone.load()) << "the seek waited for the stalled read";
  std::ofstream(dir.File("go")).put('x');
  consumer.join();
  // What the consumer got: the file from its start, then (where the seek took effect) the file
  // from frame 1000 on, unbroken.
  int64_t k = 0;
  while (k < frames && got[k * 2] == RampValue(k, 0)) ++k;
  EXPECT_GE(k, half - 4096);
  ASSERT_LT(k, frames);
  for (int64_t f = k; f < frames; ++f)
    ASSERT_EQ(got[f * 2], RampValue(1000 + f - k, 0)) << "frame " << f << ", seek at " << k;
  server.Stop();
}

}  // namespace
}  // namespace velora::audio::test
