// Remote files over FTP against a local pyftpdlib server: played through to the end sample for
// sample while they arrive, and a missing file refused with the library's error.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "audio_test_util.h"
#include "audiolib/net/network_stream.h"
#include "peer_process.h"

namespace velora::audio::test {
namespace {

// Anonymous users see <root>/pub, "studio" sees <root>/home. Files are sent at about 200 KB/s,
// so a larger one is still arriving while the test reads it.
constexpr const char* kFtpServer = R"py(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
root, port = sys.argv[1], int(sys.argv[2])
class Slow(ThrottledDTPHandler):
    write_limit = 200 * 1024
class H(FTPHandler):
    dtp_handler = Slow
a = DummyAuthorizer(); a.add_anonymous(root + "/pub")
a.add_user("studio", "s3cret", root + "/home", perm="elr")
H.authorizer = a
H.auth_failed_timeout = 0.1
FTPServer(("127.0.0.1", port), H).serve_forever()
)py";

// The server runs under the system's Python, which has pyftpdlib (scripts/setup installs it).
constexpr const char* kSystemPython = "/usr/bin/python3";

class FtpRemoteFile : public ::testing::Test {
protected:
  void SetUp() override {
    if (fixtures::FindProgram(kSystemPython).empty()) GTEST_SKIP() << "python3 is not installed";
    if (fixtures::Run(kSystemPython, {"-c", "import pyftpdlib"}).exitCode != 0) {
      GTEST_SKIP() << "pyftpdlib is not installed (scripts/setup installs it)";
    }
    mkdir(dir_.File("pub").c_str(), 0755);
    mkdir(dir_.File("home").c_str(), 0755);
    std::ofstream(dir_.File("server.py")) << kFtpServer;
    port_ = FreeLoopbackPort();
    ASSERT_TRUE(server_.Start(kSystemPython, {dir_.File("server.py"), dir_.Path(), std::to_string(port_)},
                              dir_.File("ftp.out")));
    ASSERT_TRUE(WaitUntil([&] { return PortAccepts(port_); }, 60));
  }
  std::string Url(const std::string& path, const std::string& user = {}) const {
    return "ftp://" + (user.empty() ? "" : user + "@") + "127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<float> MakeRamp(const std::string& path, int64_t frames) {
    std::vector<float> samples(frames * 2);
    for (int64_t f = 0; f < frames; ++f)
      for (int c = 0; c < 2; ++c) samples[f * 2 + c] = RampValue(f, c);
    fixtures::WriteWav(dir_.File(path), samples, 44100, 2, true);
    return samples;
  }
  // Everything the channel gives until it ends.
  static std::vector<float> PlayToEnd(Channel& channel, int64_t limitFloats) {
    std::vector<float> all;
    std::vector<float> block(4096 * 2);
    while (!channel.HasEnded() && static_cast<int64_t>(all.size()) < limitFloats) {
      const int64_t got = channel.GetData(block.data(), static_cast<int64_t>(block.size() * sizeof(float)));
      if (got <= 0) break;
      all.insert(all.end(), block.begin(), block.begin() + got / static_cast<int64_t>(sizeof(float)));
    }
    return all;
  }

  fixtures::TempDir dir_;
  int port_ = 0;
  PeerProcess server_;
};

TEST_F(FtpRemoteFile, PlaysThroughToTheEndWithItsLengthWhileItArrives) {
  const int64_t frames = 44100 * 3;  // about 1 MB: five seconds on the throttled line
  const auto samples = MakeRamp("pub/slow-ramp.wav", frames);
  auto file = RemoteFile::Open(Url("/slow-ramp.wav"));
  auto channel = DecodeChannel::OpenUser(file->Procs());
  EXPECT_FALSE(file->Complete()) << "the test needs a file that is still arriving";
  EXPECT_EQ(channel->LengthBytes(), frames * 8) << "the length is known from the start";
  const auto played = PlayToEnd(*channel, frames * 4);
  ASSERT_EQ(played.size(), samples.size()) << "the whole file, and nothing after it";
  EXPECT_EQ(played, samples) << "no silence or gap where data had not arrived yet";
  // The last bytes can be read a moment before the transfer has closed.
  EXPECT_TRUE(WaitUntil([&] { return file->Complete(); }, 60));
}

TEST_F(FtpRemoteFile, AccountFileIsSeekableWithItsLength) {
  const int64_t frames = 20000;
  MakeRamp("home/ramp.wav", frames);
  auto channel = OpenRemoteFileChannel(Url("/ramp.wav", "studio:s3cret"));
  EXPECT_EQ(channel->LengthBytes(), frames * 8);
  channel->SetPositionBytes(12345 * 8);
  std::vector<float> got(100 * 2);
  ASSERT_EQ(channel->GetData(got.data(), 100 * 8), 100 * 8);
  for (int64_t f = 0; f < 100; ++f) ASSERT_EQ(got[f * 2], RampValue(12345 + f, 0));
  const auto rest = PlayToEnd(*channel, frames * 4);
  EXPECT_EQ(static_cast<int64_t>(rest.size()), (frames - 12445) * 2);
}

TEST_F(FtpRemoteFile, MissingFileFailsToOpen) {
  MakeRamp("pub/ramp.wav", 1000);
  const struct {
    std::string url;
    ErrorCode code;
  } cases[] = {
      {Url("/nothing.wav"), ErrorCode::CannotOpenFile},
      {Url("/ramp.wav", "studio:wrong"), ErrorCode::AccessDenied},
  };
  for (const auto& [url, code] : cases) {
    try {
      OpenRemoteFileChannel(url);
      ADD_FAILURE() << "opened " << url;
    } catch (const AudioError& e) {
      EXPECT_EQ(e.Code(), code) << e.what();
      EXPECT_EQ(std::string(e.what()).find("wrong"), std::string::npos) << "password in the message: " << e.what();
    }
  }
}

}  // namespace
}  // namespace velora::audio::test
