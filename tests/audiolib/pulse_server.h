// A PulseAudio server for tests: a null output (sink) "velora_null" (48 kHz stereo unless told
// otherwise) on a private socket, reached by this process through PULSE_SERVER. Run as root, the server runs system-wide
// as its own user, which must own the socket folder.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audiolib/devices/sound_card.h"
#include "peer_process.h"

namespace velora::audio::test {

class PulseServer {
 public:
  // Call with ASSERT_NO_FATAL_FAILURE. The tools are installed by scripts/setup (pulseaudio,
  // pulseaudio-utils, libasound2-plugins); a missing one fails. `sinkFormat` gives the null
  // output's format as module arguments ("rate=44100 channels=2 format=float32le").
  void Start(const std::string& sinkFormat = "rate=48000 channels=2") {
    sinkFormat_ = sinkFormat;
    for (const char* tool : {"pulseaudio", "paplay", "parec", "pactl", "sox"}) {
      ASSERT_TRUE(fixtures::HaveProgram(tool)) << tool << " is not installed";
    }
    // System-wide servers share the user pulse's state: every test with a sound server of its
    // own takes its turn (each takes seconds).
    lock_ = ::open("/tmp/velora-pulse-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(lock_, 0);
    ASSERT_EQ(::flock(lock_, LOCK_EX), 0);
    // PortAudio looks for JACK too: it must not start a JACK server of its own.
    setenv("JACK_NO_START_SERVER", "1", 1);
    const bool root = getuid() == 0;
    if (root) {
      const passwd* pulse = getpwnam("pulse");
      ASSERT_NE(pulse, nullptr) << "no user pulse";
      ASSERT_EQ(chown(dir_.Path().c_str(), pulse->pw_uid, pulse->pw_gid), 0);
    }
    socket_ = dir_.Path() + "/native";
    setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(Launch());
  }
  // Stops the server process only (a server that goes away under its clients).
  void Kill() { server_.Stop(); }
  // Starts it again on the same socket.
  void Launch() {
    const bool root = getuid() == 0;
    std::vector<std::string> args;
    if (root) args.push_back("--system");
    args.insert(args.end(), {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                             "--use-pid-file=no", "--log-target=stderr", "-L",
                             "module-null-sink sink_name=velora_null " + sinkFormat_, "-L",
                             "module-native-protocol-unix auth-anonymous=1 socket=" + socket_});
    ASSERT_TRUE(server_.Start("pulseaudio", args, logs_.File("pulseaudio.log")));
    // pactl is a client of the server too: one that hangs on a server still starting is stopped.
    ASSERT_TRUE(WaitUntil([] { return fixtures::Run("pactl", {"info"}, 20).exitCode == 0; }, 60))
        << "the sound server did not start";
  }
  // Lets the sound cards go first: a stopped server must not leave PortAudio holding it.
  void Stop() {
    ReleaseSoundCards();
    unsetenv("PULSE_SERVER");
    server_.Stop();
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
  }
  ~PulseServer() { Stop(); }

  // Plays a 1 kHz tone at -6 dBFS of `seconds` into the null output with the server's own player.
  void PlayTone(PeerProcess& player, double seconds) {
    const std::string tone = logs_.File("tone.wav");
    fixtures::RunChecked("sox", {"-q", "-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth",
                                 std::to_string(seconds), "sine", "1000", "gain", "-6"});
    ASSERT_TRUE(player.Start("paplay", {"--device=velora_null", tone}, logs_.File("paplay.log")));
  }

  // Records the null output's monitor (float, stereo, `rate` Hz) into `path` with the server's
  // own recorder until `recorder` is stopped.
  bool RecordMonitor(PeerProcess& recorder, const std::string& path, int rate = 44100) {
    return recorder.Start("sh",
                          {"-c",
                           "exec parec --latency-msec=20 -d velora_null.monitor --raw "
                           "--format=float32le --rate=" +
                               std::to_string(rate) + " --channels=2 > '" + path + "'"},
                          logs_.File("parec.log"));
  }
  // Bytes recorded so far into `path` (0 before the file exists).
  static int64_t RecordedBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : int64_t(0);
  }

  fixtures::TempDir& Logs() { return logs_; }

 private:
  fixtures::TempDir dir_;   // the server's socket
  fixtures::TempDir logs_;  // ours
  std::string socket_;
  std::string sinkFormat_;
  PeerProcess server_;
  int lock_ = -1;
};

}  // namespace velora::audio::test
